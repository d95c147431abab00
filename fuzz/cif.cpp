// CIF input as the convert command takes it: read, completed by symmetry,
// laid out, then written as SMILES and as a molfile.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "load.h"
#include "write.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto doc = kelvane_cli::load(bytes, kelvane_cli::Format::Cif);
  if (!doc) return 0;
  (void)kelvane_cli::write(*doc, kelvane_cli::Format::Smiles, "fuzz");
  (void)kelvane_cli::write(*doc, kelvane_cli::Format::Molfile, "fuzz");
  return 0;
}
