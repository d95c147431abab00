// Fuzz target: CIF text, read and completed by symmetry, laid out and taken
// through the commands (written back, checked, reported and named).
#include "exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kelvane_fuzz::load_and_exercise(data, size, kelvane_cli::Format::Cif);
  return 0;
}
