// A fresh folder under the system's temporary folder, removed afterwards.
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace kelvane_cli::testing {

// Gives a test its own directory to fill with input files and read results from, byte for byte.
// The destructor deletes the whole tree, so a path returned by put is valid only while the object
// lives.
struct TempDir {
  std::filesystem::path path;

  TempDir() {
    static std::atomic<int> counter{0};
    // The pid separates concurrent processes and the counter separates objects within one: process
    // 4242 gets kelvane_cli_test_4242_0, then _1.
    path = std::filesystem::temp_directory_path() /
           ("kelvane_cli_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    // Pids are reused, so a killed run may have left this folder behind.
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload reports failure without throwing, which in a destructor would
    // terminate the program.
    std::filesystem::remove_all(path, ec);
  }
  // A copy would delete the folder while the other object still uses it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::filesystem::path put(const std::string& name, const std::string& bytes) const {
    const auto p = path / name;
    std::filesystem::create_directories(p.parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are flushed before
    // the path is returned.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  std::string get(const std::string& name) const {
    std::ifstream in(path / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

// A file that cannot be opened gives an empty string, not an error.
inline std::string fixture(const std::string& name) {
  std::ifstream in(std::string(KELVANE_TESTDATA "/") + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace kelvane_cli::testing
