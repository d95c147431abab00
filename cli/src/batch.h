// Batch conversion of the structure files of one folder.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "format.h"

namespace kelvane_cli {

// Converts every file of the folder (the first argument) whose extension
// names a format other than the "--to" format, writing "<stem>.<ext>" files
// into the "--out" folder (else the folder itself). One line per file:
// "ok\t<in>\t<out>\n" or "failed\t<in>\t<message>\n"; status 1 when any
// failed. The readers' notes go to standard error, "note: <in>: <note>".
Outcome batch(const std::vector<std::string>& args);

// The regular files of a folder (links followed), not descending into
// subfolders and skipping entries that cannot be read; or the system's error
// text when the folder cannot be listed.
std::expected<std::vector<std::filesystem::path>, std::string> batch_files(const std::filesystem::path& folder);

}  // namespace kelvane_cli
