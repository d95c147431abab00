#include "run.h"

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

Outcome run(const std::vector<std::string>& args, std::string_view stdin_bytes) {
  (void)stdin_bytes;
  if (args.empty()) return Outcome::ok(std::string(kUsage));
  const std::string& command = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());

  // The format flag is checked before anything else, the command included.
  std::optional<Format> from;
  if (auto value = flag(rest, "--from", "-f")) {
    from = format_from_name(*value);
    if (!from) return Outcome::fail("Unknown format: " + *value);
  }

  if (command == "help" || command == "-h" || command == "--help") return Outcome::ok(std::string(kUsage));
  if (command == "version" || command == "--version" || command == "-V") return Outcome::ok(std::string(kVersion));
  return Outcome::fail("Unknown command: " + command + "\n\n" + std::string(kUsage));
}

}  // namespace kelvane_cli
