// SMILES read in tests, where a text that does not read fails the test: the
// reader's and the writer's tests share these.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "druglike.h"
#include "formats/smiles.h"
#include "model/molecule.h"

namespace kelvane::testing {

inline AtomId at(std::uint32_t i) { return AtomId{i, 0}; }

inline Molecule must_read(const std::string& s) {
  auto r = formats::smiles::read(s);
  if (!r) ADD_FAILURE() << s << ": " << formats::smiles::message(r.error());
  return r ? std::move(*r) : Molecule{};
}

inline formats::smiles::ReadResult must_read_geometry(const std::string& s) {
  auto r = formats::smiles::read_with_geometry(s);
  if (!r) ADD_FAILURE() << s << ": " << formats::smiles::message(r.error());
  return r ? std::move(*r) : formats::smiles::ReadResult{};
}

// The non-blank lines of the drug-like set.
inline std::vector<std::string> drug_like() {
  std::vector<std::string> out = kelvane::testing::drug_like_smiles();
  EXPECT_FALSE(out.empty());
  return out;
}

}  // namespace kelvane::testing
