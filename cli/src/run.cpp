#include "run.h"

#include <algorithm>
#include <filesystem>

#include "batch.h"
#include "files.h"
#include "load.h"
#include "name.h"
#include "properties.h"
#include "screen.h"
#include "text/text.h"
#include "write.h"

namespace kelvane_cli {

const std::string_view kUsage =
    "kelvane: chemistry on the command line, with the engine the app runs.\n"
    "\n"
    "Usage:\n"
    "  kelvane convert <input> (-o <file> | --to <format>) [--from <format>]\n"
    "  kelvane name <input> [--from <format>]\n"
    "  kelvane info <input> [--from <format>]\n"
    "  kelvane check <input> [--from <format>]\n"
    "  kelvane screen <smiles>\n"
    "  kelvane batch <folder> --to <format> [--out <folder>]\n"
    "  kelvane mcp            run as a local MCP server over stdio\n"
    "  kelvane --version\n"
    "\n"
    "<input> is a file, - for stdin, or a SMILES string.\n"
    "Formats: smi, mol (sdf reads its first record), cdxml, cdx (write), mrv, cml, xyz, pdb (write), cif (read), "
    "kelvane.\n"
    "Exit status: 0 done, 1 the chemistry has errors (check) or was refused (screen), 2 the command failed.\n";

const std::string_view kVersion = "kelvane 0.1.0\n";

std::optional<std::string> flag(const std::vector<std::string>& args, std::string_view long_name,
                                std::string_view short_name) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == long_name || args[i] == short_name) return args[i + 1];
  return std::nullopt;
}

namespace {

bool is_folder(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

// A command of one structure given a folder: say so, and what takes one.
std::string folder_given(const std::string& input, InputUse use) {
  switch (use) {
    case InputUse::Read: return input + " is a folder; give a file, - for stdin, or a SMILES string.";
    case InputUse::Convert: return input + " is a folder; kelvane batch converts the files of a folder.";
  }
  return input + " is a folder.";
}

}  // namespace

std::expected<Input, std::string> resolve_input(std::optional<Format> from, std::string_view stdin_bytes,
                                                const std::optional<std::string>& input, InputUse use) {
  if (!input) return std::unexpected(std::string("Give an input: a file, - for stdin, or a SMILES string."));
  std::string owned;  // file content, when the input names a file
  std::optional<FirstRecord> record;  // instead, when it names an SD file
  std::string_view content;
  Format format = Format::Smiles;
  std::string title;
  bool typed = false;  // the input text itself is the content
  const std::filesystem::path path(*input);
  if (*input == "-") {
    content = stdin_bytes;
    format = from ? *from : format_sniff(stdin_bytes);
    title = "stdin";
  } else if (is_file(path)) {
    const std::optional<Format> named = from ? from : format_from_path(*input);
    if (named == Format::Molfile) {
      // An SD file may hold many records, and only the first is read: the
      // rest is counted as it goes by.
      auto first = read_first_record(path);
      if (!first) return std::unexpected(*input + ": " + first.error());
      record = std::move(*first);
    } else {
      auto bytes = read_file(path);
      if (!bytes) return std::unexpected(*input + ": " + bytes.error());
      owned = std::move(*bytes);
      content = owned;
    }
    format = named ? *named : format_sniff(content);
    title = utf8_stem(path).value_or("");
  } else if (input->find('/') != std::string::npos && input->find('=') == std::string::npos &&
             path.has_extension()) {
    return std::unexpected(is_folder(path) ? folder_given(*input, use) : *input + ": no such file");
  } else {
    content = *input;
    format = from ? *from : Format::Smiles;
    typed = true;
  }
  std::vector<std::string> notes;
  auto doc = record ? load_first_record(*record, &notes) : load(content, format, &notes);
  if (!doc) {
    // Text that names a folder is read as SMILES only where it reads (a
    // folder may be called "C"); otherwise the folder is the news.
    if (typed && is_folder(path)) return std::unexpected(folder_given(*input, use));
    // A mistyped file name reads as SMILES and fails as chemistry; when it
    // ends like a file of a known format, the missing file is the news.
    if (typed && format == Format::Smiles && (format_from_path(*input) || unread_format_of_path(*input)))
      return std::unexpected(*input + ": no such file");
    // A file whose content named no format fails as SMILES; its name may
    // say what it is.
    if (!typed && !from && format == Format::Smiles)
      if (const auto other = unread_format_of_path(*input)) return std::unexpected(not_read(*other));
    return std::unexpected(std::move(doc.error()));
  }
  return Input{std::move(*doc), std::move(title), std::move(notes)};
}

std::pair<nlohmann::json, std::size_t> count_errors(std::string_view findings_json) {
  std::optional<nlohmann::json> parsed = kelvane::text::parse_json(findings_json);
  nlohmann::json findings = parsed && parsed->is_array() ? std::move(*parsed) : nlohmann::json::array();
  std::size_t errors = 0;
  for (const auto& f : findings) {
    if (!f.is_object()) continue;
    const auto it = f.find("severity");
    if (it == f.end() || !it->is_string()) continue;
    std::string severity = it->get<std::string>();
    for (char& c : severity)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (severity == "error") ++errors;
  }
  return {std::move(findings), errors};
}

std::pair<nlohmann::json, std::size_t> check(const kelvane::Document& doc) {
  return count_errors(doc.findings_json());
}

namespace {

// What a command that loaded its input reports, with the reader's notes on
// standard error ahead of anything else there; the status and standard
// output stay as they are.
Outcome noted(Outcome o, const Input& input) {
  o.err.insert(0, note_lines(input.notes));
  return o;
}

// The flags a command takes, each followed by its value; nothing for a
// command the runner does not know.
std::optional<std::vector<std::string_view>> flags_of(std::string_view command) {
  if (command == "convert") return std::vector<std::string_view>{"-o", "--out", "--to", "-t", "--from", "-f"};
  if (command == "batch") return std::vector<std::string_view>{"--to", "-t", "--out", "-o", "--from", "-f"};
  if (command == "info" || command == "check" || command == "name" || command == "help" || command == "-h" ||
      command == "--help" || command == "version" || command == "--version" || command == "-V")
    return std::vector<std::string_view>{"--from", "-f"};
  return std::nullopt;
}

// The first argument that looks like a flag ("-" alone is standard input)
// and is none of the command's; a flag's value is skipped, whatever it is.
std::optional<std::string> unknown_option(const std::vector<std::string>& args,
                                          const std::vector<std::string_view>& flags) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (std::find(flags.begin(), flags.end(), args[i]) != flags.end()) {
      ++i;
      continue;
    }
    if (args[i].size() > 1 && args[i][0] == '-') return args[i];
  }
  return std::nullopt;
}

Outcome convert(const std::vector<std::string>& rest, std::optional<Format> from, std::string_view stdin_bytes,
                const std::optional<std::string>& input) {
  auto loaded = resolve_input(from, stdin_bytes, input, InputUse::Convert);
  if (!loaded) return Outcome::fail(loaded.error());
  const std::optional<std::string> out_path = flag(rest, "-o", "--out");
  const std::optional<std::string> to = flag(rest, "--to", "-t");
  std::optional<Format> format = to ? format_from_name(*to) : std::nullopt;
  if (!format && out_path) format = format_from_path(*out_path);
  if (!format) {
    // A format was asked for, by name or by extension, that names none
    // kelvane writes ("mol2", "inchi"): say so, not that none was asked for.
    if (to && !kelvane::text::is_blank(*to)) return Outcome::fail(not_written(*to));
    if (out_path) {
      const std::string extension = std::filesystem::path(*out_path).extension().string();
      if (extension.size() > 1 && kelvane::text::valid_utf8(extension))
        return Outcome::fail(not_written(std::string_view(extension).substr(1)));
    }
    return Outcome::fail("Say what to write: -o file.ext or --to format.");
  }
  const std::string title = loaded->title.empty() ? std::string("Untitled") : loaded->title;
  auto bytes = write(loaded->document, *format, title, &loaded->notes);
  if (!bytes) return noted(Outcome::fail(bytes.error()), *loaded);
  if (!out_path) return noted(Outcome::ok(std::move(*bytes)), *loaded);
  if (auto written = write_file(*out_path, *bytes); !written)
    return noted(Outcome::fail(*out_path + ": " + written.error()), *loaded);
  return noted(Outcome{}, *loaded);
}

Outcome check_command(std::optional<Format> from, std::string_view stdin_bytes,
                      const std::optional<std::string>& input) {
  auto loaded = resolve_input(from, stdin_bytes, input);
  if (!loaded) return Outcome::fail(loaded.error());
  const auto [findings, errors] = check(loaded->document);
  Outcome o = Outcome::ok(kelvane::text::json_pretty(findings) + "\n");
  if (errors != 0) o.code = 1;
  return noted(std::move(o), *loaded);
}

Outcome info(std::optional<Format> from, std::string_view stdin_bytes, const std::optional<std::string>& input) {
  auto loaded = resolve_input(from, stdin_bytes, input);
  if (!loaded) return Outcome::fail(loaded.error());
  return noted(Outcome::ok(kelvane::text::json_pretty(properties(loaded->document)) + "\n"), *loaded);
}

// Every failure of naming, a failed load included, has status 1.
Outcome name_command(std::optional<Format> from, std::string_view stdin_bytes,
                     const std::optional<std::string>& input) {
  auto loaded = resolve_input(from, stdin_bytes, input);
  std::expected<std::string, std::string> named =
      loaded ? name(loaded->document) : std::unexpected(std::move(loaded.error()));
  Outcome o = named ? Outcome::ok(*named + "\n") : Outcome::fail(named.error());
  if (!named) o.code = 1;
  return loaded ? noted(std::move(o), *loaded) : o;
}

// The input is the SMILES itself, never a file or standard input.
Outcome screen_command(const std::optional<std::string>& input) {
  if (!input) return Outcome::fail("Give a SMILES to screen.");
  const nlohmann::json verdict = screen(*input);
  Outcome o = Outcome::ok(kelvane::text::json_pretty(verdict) + "\n");
  const auto it = verdict.find("blocked");
  if (it == verdict.end() || *it != false) o.code = 1;
  return o;
}

}  // namespace

Outcome run(const std::vector<std::string>& args, std::string_view stdin_bytes) {
  if (args.empty()) return Outcome::ok(std::string(kUsage));
  const std::string& command = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());

  // The format flag is checked before anything else, the command included.
  std::optional<Format> from;
  if (auto value = flag(rest, "--from", "-f")) {
    from = format_from_name(*value);
    if (!from) return Outcome::fail("Unknown format: " + *value);
  }
  // A mistyped flag must not pass for success, nor be read as the input.
  const auto flags = flags_of(command);
  if (flags)
    if (const auto unknown = unknown_option(rest, *flags)) return Outcome::fail("Unknown option " + *unknown + ".");
  // A flag the command takes, standing where the input belongs, is that flag
  // ("-o" is no SMILES), so the input is missing, as before a long flag.
  const std::vector<std::string_view> known = flags.value_or(std::vector<std::string_view>{"--from", "-f"});
  std::optional<std::string> input;
  if (!rest.empty() && !rest[0].starts_with("--") && std::find(known.begin(), known.end(), rest[0]) == known.end())
    input = rest[0];

  if (command == "convert") return convert(rest, from, stdin_bytes, input);
  if (command == "info") return info(from, stdin_bytes, input);
  if (command == "name") return name_command(from, stdin_bytes, input);
  if (command == "check") return check_command(from, stdin_bytes, input);
  if (command == "screen") return screen_command(input);
  if (command == "batch") return batch(rest);
  if (command == "help" || command == "-h" || command == "--help") return Outcome::ok(std::string(kUsage));
  if (command == "version" || command == "--version" || command == "-V") return Outcome::ok(std::string(kVersion));
  return Outcome::fail("Unknown command: " + command + "\n\n" + std::string(kUsage));
}

}  // namespace kelvane_cli
