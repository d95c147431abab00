// The command runner: usage and version texts, flags, and dispatch.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format.h"

namespace kelvane_cli {

extern const std::string_view kUsage;
extern const std::string_view kVersion;

// Runs one command over the arguments after the program name and the bytes
// of standard input (empty when not read). Touches no process stream.
Outcome run(const std::vector<std::string>& args, std::string_view stdin_bytes);

// The argument after the first occurrence of `long_name` or `short_name`.
std::optional<std::string> flag(const std::vector<std::string>& args, std::string_view long_name,
                                std::string_view short_name);

}  // namespace kelvane_cli
