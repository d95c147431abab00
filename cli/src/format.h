// The command layer's formats and the outcome of one command.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane_cli {

enum class Format : std::uint8_t {
  Smiles = 0,
  Molfile = 1,
  Cdxml = 2,
  Cdx = 3,
  Mrv = 4,
  Cml = 5,
  Xyz = 6,
  Pdb = 7,
  Cif = 8,
  Container = 9,
};

std::optional<Format> format_from_name(std::string_view name);
std::optional<Format> format_from_path(std::string_view path);
Format format_sniff(std::string_view bytes);
std::string_view format_extension(Format f);
// Whether the writer has a branch for the format (CIF is read only).
bool format_written(Format f);
// The answer to a request for a format that names none kelvane writes
// ("mol2", "inchi"): the name as given, trimmed, and the formats it writes.
std::string not_written(std::string_view name);
// Whether the loader has a branch for the format (CDX and PDB are written
// only).
bool format_read(Format f);
// The answer to an input in a format kelvane does not read ("mol2",
// "InChI"), with the formats it reads.
std::string not_read(std::string_view name);
// The format, among those kelvane does not read, that a text is plainly in:
// "mol2" for a Tripos record ("@<TRIPOS>"), "InChI" for a line that starts
// "InChI=". Nothing for any other text.
std::optional<std::string_view> unread_format(std::string_view text);
// The same for a file name: "mol2" for a ".mol2" extension (in any case).
std::optional<std::string_view> unread_format_of_path(std::string_view path);

// The result of one command: bytes for standard output, text for standard
// error, and the exit status.
struct Outcome {
  std::string out;
  std::string err;
  std::int32_t code = 0;

  static Outcome ok(std::string bytes) { return Outcome{std::move(bytes), {}, 0}; }
  static Outcome fail(std::string_view message) { return Outcome{{}, std::string(message) + "\n", 2}; }
};

}  // namespace kelvane_cli
