// Fuzz target: molfile text (V2000, V3000, SD), loaded and taken through the commands.
#include "exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kelvane_fuzz::load_and_exercise(data, size, kelvane_cli::Format::Molfile);
  return 0;
}
