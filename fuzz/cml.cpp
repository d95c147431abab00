// Reads arbitrary bytes as a CML document the way `kelvane convert` does,
// then writes the result as SMILES and as a molfile.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "format.h"
#include "load.h"
#include "write.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto doc = kelvane_cli::load(bytes, kelvane_cli::Format::Cml);
  if (!doc) return 0;
  (void)kelvane_cli::write(*doc, kelvane_cli::Format::Smiles, "fuzz");
  (void)kelvane_cli::write(*doc, kelvane_cli::Format::Molfile, "fuzz");
  return 0;
}
