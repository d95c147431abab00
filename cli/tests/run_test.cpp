#include "run.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

#include <gtest/gtest.h>

namespace kelvane_cli {
namespace {

Outcome run_args(std::vector<std::string> args) { return run(args, ""); }

TEST(Run, UsageAndVersion) {
  EXPECT_EQ(kUsage.size(), 711u);
  for (auto args : std::vector<std::vector<std::string>>{{}, {"help"}, {"-h"}, {"--help"}}) {
    const Outcome o = run_args(args);
    EXPECT_EQ(o.out, kUsage);
    EXPECT_EQ(o.code, 0);
    EXPECT_TRUE(o.err.empty());
  }
  for (const char* v : {"version", "--version", "-V"}) {
    const Outcome o = run_args({v});
    EXPECT_EQ(o.out, "kelvane 0.1.0\n");
    EXPECT_EQ(o.code, 0);
  }
}

TEST(Run, FormatFlagComesFirst) {
  const Outcome o = run_args({"help", "--from", "xyz2"});
  EXPECT_EQ(o.err, "Unknown format: xyz2\n");
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(run_args({"frobnicate", "-f", "nope"}).err, "Unknown format: nope\n");
  EXPECT_EQ(run_args({"version", "--from", "mol"}).code, 0);
}

TEST(Run, UnknownCommand) {
  const Outcome o = run_args({"frobnicate"});
  EXPECT_EQ(o.code, 2);
  EXPECT_TRUE(o.out.empty());
  EXPECT_EQ(o.err, "Unknown command: frobnicate\n\n" + std::string(kUsage) + "\n");
}

TEST(Run, FlagTakesTheFirstValue) {
  const std::vector<std::string> args{"a", "--to", "mol", "-t", "smi", "--to"};
  EXPECT_EQ(flag(args, "--to", "-t"), "mol");
  EXPECT_EQ(flag({"x", "--to"}, "--to", "-t"), std::nullopt);
  EXPECT_EQ(flag({"-t", "--out"}, "--to", "-t"), "--out");
  EXPECT_EQ(flag({}, "--to", "-t"), std::nullopt);
}

#ifdef KELVANE_BINARY
struct Process {
  std::string out, err;
  int code = -1;
};

// Runs the built binary through the shell, capturing both streams.
Process run_binary(const std::string& args, const std::string& stdin_text = "") {
  const auto dir = std::filesystem::temp_directory_path() / ("kelvane_run_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto in = dir / "in", out = dir / "out", err = dir / "err";
  std::ofstream(in) << stdin_text;
  const std::string cmd = std::string("'") + KELVANE_BINARY + "' " + args + " <'" + in.string() + "' >'" +
                          out.string() + "' 2>'" + err.string() + "'";
  const int status = std::system(cmd.c_str());
  Process p;
  p.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::stringstream o, e;
  o << std::ifstream(out).rdbuf();
  e << std::ifstream(err).rdbuf();
  p.out = o.str();
  p.err = e.str();
  std::filesystem::remove_all(dir);
  return p;
}

TEST(Process, StreamsAndStatuses) {
  const Process v = run_binary("--version");
  EXPECT_EQ(v.out, "kelvane 0.1.0\n");
  EXPECT_EQ(v.err, "");
  EXPECT_EQ(v.code, 0);
  const Process u = run_binary("");
  EXPECT_EQ(u.out, kUsage);
  const Process bad = run_binary("frobnicate");
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.code, 2);
  EXPECT_EQ(bad.err.rfind("Unknown command: frobnicate\n\n", 0), 0u);
}

TEST(Process, ClosedPipeIsNotFatal) {
  // The reader has closed before the usage is written: the write fails, the
  // process still exits normally.
  const auto script = std::filesystem::temp_directory_path() / ("kelvane_pipe_" + std::to_string(::getpid()));
  std::ofstream(script) << "exec 3>&1\n"
                        << "( sleep 0.2; '" << KELVANE_BINARY << "' --help; echo $? >&3 ) | true\n";
  std::array<char, 64> buf{};
  FILE* p = ::popen(("bash '" + script.string() + "'").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string got;
  while (std::fgets(buf.data(), buf.size(), p)) got += buf.data();
  ::pclose(p);
  std::filesystem::remove(script);
  EXPECT_EQ(got, "0\n");
}
#endif

}  // namespace
}  // namespace kelvane_cli
