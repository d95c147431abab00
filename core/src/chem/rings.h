// Ring perception: the smallest set of smallest rings.
#pragma once

#include <vector>

#include "model/molecule.h"

namespace kelvane {

// One ring of the smallest set of smallest rings, atoms in cycle order: each
// atom is bonded to the next and the last to the first. The list starts at
// the first atom of the bond that closed the ring and ends at its second atom.
struct Ring {
  std::vector<AtomId> atoms;

  // Whether a and b are consecutive in the cycle (closing pair included).
  bool has_bond(AtomId a, AtomId b) const;
};

}  // namespace kelvane

namespace kelvane::rings {

// The smallest set of smallest rings, smallest first. Hydrogen bonds are not
// part of the ring graph. The number of rings is the cyclomatic number
// (non-hydrogen bonds - atoms + components).
std::vector<Ring> perceive(const Molecule& m);

// Per bond slot: 1 when the bond joins two consecutive atoms of one of
// `rings`, found once so that asking about a bond is not a walk over every
// ring.
std::vector<char> ring_bonds(const Molecule& m, const std::vector<Ring>& rings);
// Per atom slot: 1 when the atom lies on one of `rings`.
std::vector<char> ring_atoms(const Molecule& m, const std::vector<Ring>& rings);

}  // namespace kelvane::rings
