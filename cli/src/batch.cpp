#include "batch.h"

#include <algorithm>
#include <map>
#include <system_error>

#include "files.h"
#include "load.h"
#include "run.h"
#include "text/text.h"
#include "write.h"

namespace kelvane_cli {

std::expected<std::vector<std::filesystem::path>, std::string> batch_files(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(ec.message());
  std::vector<std::filesystem::path> files;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code kind;
    if (std::filesystem::is_regular_file(it->path(), kind)) files.push_back(it->path());
  }
  return files;
}

Outcome batch(const std::vector<std::string>& args) {
  if (args.empty()) return Outcome::fail("Give a folder.");
  const std::optional<std::string> to = flag(args, "--to", "-t");
  const std::optional<Format> target = to ? format_from_name(*to) : std::nullopt;
  if (!target && to && !kelvane::text::is_blank(*to)) return Outcome::fail(not_written(*to));
  if (!target) return Outcome::fail("Say what to write: --to format.");
  const std::filesystem::path folder(args[0]);
  const std::filesystem::path out_dir(flag(args, "--out", "-o").value_or(args[0]));
  // A mistyped folder must not be created as an empty output folder and
  // reported as a successful run.
  {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
      const std::error_code why = ec ? ec : std::make_error_code(std::filesystem::exists(folder, ec)
                                                                      ? std::errc::not_a_directory
                                                                      : std::errc::no_such_file_or_directory);
      return Outcome::fail(args[0] + ": " + why.message());
    }
  }
  {
    std::error_code ec;
    std::filesystem::create_directories(out_dir, ec);
    if (ec) return Outcome::fail(path_text(out_dir) + ": " + ec.message());
  }
  auto listed = batch_files(folder);
  if (!listed) return Outcome::fail(args[0] + ": " + listed.error());
  std::vector<std::filesystem::path> files = std::move(*listed);
  std::sort(files.begin(), files.end());

  Outcome outcome;
  auto failed = [&](const std::filesystem::path& path, std::string_view message) {
    outcome.out += "failed\t" + path_text(path) + "\t";
    outcome.out += message;
    outcome.out += "\n";
    outcome.code = 1;
  };
  // Outputs written in this run, with the input each came from: inputs that
  // differ only in their extension (x.smi, x.SMI) would share one output.
  std::map<std::filesystem::path, std::filesystem::path> written;
  for (const auto& path : files) {
    const std::optional<Format> format = format_from_path(path.string());
    if (!format || *format == *target) continue;
    const std::string title = utf8_stem(path).value_or("structure");
    const std::filesystem::path out_path = out_dir / (title + "." + std::string(format_extension(*target)));
    if (const auto earlier = written.find(out_path); earlier != written.end()) {
      failed(path, path_text(path) + ": would overwrite " + path_text(out_path) + ", written from " +
                       path_text(earlier->second));
      continue;
    }
    // A file this run did not write may be the user's own (x.smi beside
    // x.mol, skipped as an input): it is never replaced.
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(out_path, ec))) {
      failed(path, path_text(path) + ": would overwrite " + path_text(out_path) + ", which was already there");
      continue;
    }
    Notes notes;
    std::expected<kelvane::Document, std::string> doc = std::unexpected(std::string());
    if (*format == Format::Molfile) {
      // Only the first record of an SD file is read; the rest is counted.
      auto first = read_first_record(path);
      if (!first) {
        failed(path, first.error());
        continue;
      }
      doc = load_first_record(*first, &notes);
    } else {
      auto bytes = read_file(path);
      if (!bytes) {
        failed(path, bytes.error());
        continue;
      }
      doc = load(*bytes, *format, &notes);
    }
    if (!doc) {
      failed(path, doc.error());
      continue;
    }
    // Standard output keeps one line per file; the notes name their file.
    outcome.err += note_lines(notes, path_text(path));
    Notes model_notes;
    auto converted = write(*doc, *target, title, &model_notes);
    if (!converted) {
      failed(path, converted.error());
      continue;
    }
    outcome.err += note_lines(model_notes, path_text(path));
    if (auto saved = write_file(out_path, *converted); !saved) {
      failed(path, saved.error());
      continue;
    }
    written.emplace(out_path, path);
    outcome.out += "ok\t" + path_text(path) + "\t" + path_text(out_path) + "\n";
  }
  return outcome;
}

}  // namespace kelvane_cli
