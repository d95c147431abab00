// The process entry: serves MCP when asked; otherwise collects arguments,
// reads standard input when an argument asks for it, runs the command and
// writes its outcome.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "mcp.h"
#include "run.h"

namespace {

std::string read_stdin() {
  std::string bytes;
  // A file redirected to standard input says how large it is: one buffer of
  // that size holds it, where growing one would take up to three times it.
  struct stat st {};
  if (::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    const std::size_t n = std::fread(buf, 1, sizeof buf, stdin);
    bytes.append(buf, n);
    if (n < sizeof buf) break;  // end of input or a read error: keep what was read
  }
  return bytes;
}

void write_all(std::FILE* f, const std::string& bytes) {
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fflush(f);
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe must not kill the process; write errors are ignored.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "mcp") {
    kelvane_cli::serve_mcp(stdin, stdout);
    return 0;
  }
  std::string input;
  for (const auto& a : args) {
    if (a == "-") {
      input = read_stdin();
      break;
    }
  }
  const kelvane_cli::Outcome outcome = kelvane_cli::run(args, input);
  write_all(stdout, outcome.out);
  if (!outcome.err.empty()) write_all(stderr, outcome.err);
  return outcome.code;
}
