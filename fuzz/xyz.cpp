// Fuzz target: XYZ text, turned into a structure, laid out and taken through
// the commands, then written back as XYZ (a 3D model built again).
#include "exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto doc = kelvane_cli::load(kelvane_fuzz::bytes_of(data, size), kelvane_cli::Format::Xyz);
  if (!doc) return 0;
  kelvane_fuzz::exercise(*doc);
  (void)kelvane_cli::write(*doc, kelvane_cli::Format::Xyz, "fuzz");
  return 0;
}
