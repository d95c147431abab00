// Fuzz target: a .kelvane document file (ZIP archive, molfiles, document and
// comment JSON), opened as the commands open it and taken through them.
#include "exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kelvane_fuzz::load_and_exercise(data, size, kelvane_cli::Format::Container);
  return 0;
}
