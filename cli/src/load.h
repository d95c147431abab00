// Loading one input: bytes of a known format into a fresh document.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "document/bridge.h"
#include "format.h"
#include "sd_file.h"

namespace kelvane_cli {

// What a reader read only approximately or left out, one text each, for the
// user.
using Notes = std::vector<std::string>;

// Reads the bytes as the format into a new document with one undo entry
// labelled for the format, or returns a one-sentence message. A failed load
// leaves nothing behind. The reader's notes are added to `notes` when it is
// given (a failed load adds none).
std::expected<kelvane::Document, std::string> load(std::string_view bytes, Format format, Notes* notes = nullptr);

// Loads the first record of an SD file, as `read_first_record` takes it
// from the file, as `load` loads the whole file as a molfile.
std::expected<kelvane::Document, std::string> load_first_record(const FirstRecord& first, Notes* notes = nullptr);

// The notes as standard error shows them: one line each, "note: " and the
// note, with `source` (a file) and ": " in between when it is not empty.
std::string note_lines(const Notes& notes, std::string_view source = "");

// The SMILES a text holds: the first token of its first non-blank line,
// together with an enhanced-stereo suffix " |...|" that follows it (the
// rest of the line when the suffix is never closed); a leading byte-order
// mark is skipped. Nothing when every line is blank.
std::optional<std::string> smiles_of(std::string_view text);

}  // namespace kelvane_cli
