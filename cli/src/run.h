// The command runner: usage and version texts, flags, input resolution and
// dispatch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "document/bridge.h"
#include "format.h"
#include "load.h"

namespace kelvane_cli {

extern const std::string_view kUsage;
extern const std::string_view kVersion;

// Runs one command over the arguments after the program name and the bytes
// of standard input (empty when not read). Touches no process stream.
Outcome run(const std::vector<std::string>& args, std::string_view stdin_bytes);

// The argument after the first occurrence of `long_name` or `short_name`.
std::optional<std::string> flag(const std::vector<std::string>& args, std::string_view long_name,
                                std::string_view short_name);

// A loaded input, the title it suggests ("" when it suggests none) and the
// reader's notes.
struct Input {
  kelvane::Document document;
  std::string title;
  Notes notes;
};

// What the command resolving an input does with it, which decides the advice
// given when the input names a folder: convert points to batch, which
// converts the files of a folder.
enum class InputUse : std::uint8_t { Read = 0, Convert = 1 };

// Finds and loads a command's input: "-" for standard input, an existing
// file, or SMILES text. Path-like text naming no file is reported missing,
// and a folder's name that does not read as SMILES is reported as a folder.
std::expected<Input, std::string> resolve_input(std::optional<Format> from, std::string_view stdin_bytes,
                                                const std::optional<std::string>& input,
                                                InputUse use = InputUse::Read);

// The structure-check findings of a document, parsed, and how many are
// errors.
std::pair<nlohmann::json, std::size_t> check(const kelvane::Document& doc);
// Structure-check findings given as JSON text, parsed, and how many have the
// severity "error" (any case). Text that does not parse is no findings.
std::pair<nlohmann::json, std::size_t> count_errors(std::string_view findings_json);

}  // namespace kelvane_cli
