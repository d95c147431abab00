// Loading one input: bytes of a known format into a fresh document.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "document/bridge.h"
#include "format.h"

namespace kelvane_cli {

// Reads the bytes as the format into a new document with one undo entry
// labelled for the format, or returns a one-sentence message. A failed load
// leaves nothing behind.
std::expected<kelvane::Document, std::string> load(std::string_view bytes, Format format);

// The SMILES a text holds: the first token of its first non-blank line,
// together with an enhanced-stereo suffix " |...|" that follows it; a
// leading byte-order mark is skipped. Nothing when every line is blank.
std::optional<std::string> smiles_of(std::string_view text);

}  // namespace kelvane_cli
