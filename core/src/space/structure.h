// A molecule from a 3D reading (atoms in space with bonds, orders and
// charges) and the stereochemistry its positions imply. The molecule gets no
// drawing: every atom is at (0, 0) with depth 0, for the caller to lay out and
// then apply the configurations to.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "formats/smiles.h"
#include "model/molecule.h"
#include "space/perception.h"

namespace kelvane::formats::coords3d {

struct Built {
  Molecule molecule;
  smiles::Stereochemistry stereochemistry;
  std::vector<std::optional<AtomId>> atoms;  // per input atom; none for a hydrogen counted on its neighbour
};

// Atoms become atoms in input order, except an ordinary hydrogen (no isotope,
// charge 0, one bond, to an atom that is not hydrogen), which counts as a
// hydrogen of its neighbour, as do the hydrogens an atom states
// (`Atom3.hydrogens`). A hydrogen count is stored where the valence rules
// would not derive it, or on every atom when `keep_counts` is set.
// Tetrahedral centres (four neighbours, or three and one stated hydrogen)
// get a parity and double bonds a cis/trans constraint from the positions,
// unless too flat, twisted or tied by the CIP rules. A centre tied only
// between its two ways round a ring system that holds another centre keeps
// its parity: together they make the ring cis or trans.
// `orders` and `charges` run parallel to `bonds` and `atoms`; every index in
// `bonds` must lie within `atoms`.
Built build(const std::vector<Atom3>& atoms, const std::vector<BondPair>& bonds, const std::vector<BondOrder>& orders,
            const std::vector<std::int8_t>& charges, bool keep_counts);

}  // namespace kelvane::formats::coords3d
