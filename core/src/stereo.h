// Tetrahedral stereo: recorded configurations of stereocentres.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "molecule.h"

namespace kelvane::stereo {

// A recorded tetrahedral configuration. Parity 1: looking from the first
// neighbour toward the centre, the other three run anticlockwise (SMILES "@");
// 0 clockwise. An absent neighbour is the centre's implicit hydrogen.
struct Chirality {
  std::vector<std::optional<AtomId>> neighbors;
  AtomId centre{};
  std::uint8_t parity = 0;
};

}  // namespace kelvane::stereo
