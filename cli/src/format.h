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
