// The commands read an input that names an existing file as that file, so a
// file called "CCO" in the folder the tests start from would change what
// they see: every cli test runs in a fresh, empty folder instead.
#include <filesystem>

#include "temp_dir.h"

namespace kelvane_cli::testing {
namespace {

struct InFreshFolder {
  TempDir dir;
  InFreshFolder() { std::filesystem::current_path(dir.path); }
};

const InFreshFolder in_fresh_folder;

}  // namespace
}  // namespace kelvane_cli::testing
