// What the commands do with the bytes of an input: load it as they load it,
// then write it back, check it, report its properties and name it. A fuzz
// target asserts nothing: a crash, a hang or a sanitizer report is the finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "load.h"
#include "name.h"
#include "properties.h"
#include "run.h"
#include "write.h"

namespace kelvane_fuzz {

inline std::string_view bytes_of(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

inline void exercise(const kelvane::Document& doc) {
  using kelvane_cli::Format;
  for (const Format f : {Format::Smiles, Format::Molfile, Format::Cdxml, Format::Cdx, Format::Mrv, Format::Cml,
                         Format::Container})
    (void)kelvane_cli::write(doc, f, "fuzz");
  (void)kelvane_cli::check(doc);
  (void)kelvane_cli::properties(doc);
  (void)kelvane_cli::name(doc);
}

inline void load_and_exercise(const std::uint8_t* data, std::size_t size, kelvane_cli::Format format) {
  auto doc = kelvane_cli::load(bytes_of(data, size), format);
  if (doc) exercise(*doc);
}

}  // namespace kelvane_fuzz
