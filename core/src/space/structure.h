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
#include "space/embed3d.h"
#include "space/perception.h"

namespace kelvane::formats::coords3d {

struct Built {
  Molecule molecule;
  smiles::Stereochemistry stereochemistry;
  std::vector<std::optional<AtomId>> atoms;  // per input atom; none for a hydrogen counted on its neighbour
};

// A sulfur with three neighbours and a lone pair (a sulfoxide, sulfinamide,
// sulfinate ester, sulfonium ion) is read as a centre only when its three
// bond angles add up to at most this many degrees. Such a sulfur's sum
// lies between 290 and 320 in force-field models (less in a small ring)
// and a tetrahedral centre's is 328.4; within 20 degrees of flat (360) the
// points state no configuration to rely on.
inline constexpr double kPyramidal = 340.0;

// A sulfur whose lone pair stands where a fourth substituent would
// (`stereo::lone_pair_centre`): of such centres, the only ones whose
// configuration is read from points.
bool lone_pair_sulfur(const Molecule& m, AtomId atom);

// The three angles at `centre` between the directions to a, b and c added
// up, in degrees: 360 when the four points lie in one plane, less the
// farther the centre stands out of its neighbours' plane.
double angle_sum(embed3d::P3 centre, embed3d::P3 a, embed3d::P3 b, embed3d::P3 c);

// Atoms become atoms in input order, except an ordinary hydrogen (no isotope,
// charge 0, one bond, to an atom that is not hydrogen), which counts as a
// hydrogen of its neighbour, as do the hydrogens an atom states
// (`Atom3.hydrogens`). A hydrogen count is stored where the valence rules
// would not derive it, or on every atom when `keep_counts` is set.
// Tetrahedral centres (four neighbours, three and one stated hydrogen, or
// a clearly pyramidal sulfur with three and its lone pair) get a parity and
// double bonds a cis/trans constraint from the positions, unless too flat,
// twisted or tied by the CIP rules (for such a sulfur, also undecided by
// them). A centre tied only between its two ways round a ring system that
// holds another centre keeps its parity: together they make the ring cis or
// trans.
// `orders` and `charges` run parallel to `bonds` and `atoms`; every index in
// `bonds` must lie within `atoms`.
Built build(const std::vector<Atom3>& atoms, const std::vector<BondPair>& bonds, const std::vector<BondOrder>& orders,
            const std::vector<std::int8_t>& charges, bool keep_counts);

}  // namespace kelvane::formats::coords3d
