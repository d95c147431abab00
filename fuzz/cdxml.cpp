// Fuzz target: CDXML text, loaded and taken through the commands.
#include "exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kelvane_fuzz::load_and_exercise(data, size, kelvane_cli::Format::Cdxml);
  return 0;
}
