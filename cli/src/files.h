// The file system as the commands use it: whole files in and out, with the
// operating system's error text when something fails.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane_cli {

// Whether the path names a regular file, links followed.
bool is_file(const std::filesystem::path& path);

// The whole file, or the system's error text ("No such file or directory").
std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

// Reads the file from start to end, handing each piece read (at most 64 KiB)
// to `take`; the system's error text when it cannot be read.
std::expected<void, std::string> read_in_pieces(const std::filesystem::path& path,
                                                const std::function<void(std::string_view)>& take);

// Writes the bytes to a temporary file beside `path`, then renames it over
// `path`: the file ends up whole or is left as it was. Returns the system's
// error text on failure.
std::expected<void, std::string> write_file(const std::filesystem::path& path, std::string_view bytes);

// The file name without its last extension, when it is valid UTF-8.
std::optional<std::string> utf8_stem(const std::filesystem::path& path);

// A path as text, invalid UTF-8 replaced.
std::string path_text(const std::filesystem::path& path);

}  // namespace kelvane_cli
