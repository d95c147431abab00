// Checking a finished 3D model against the drawing it was built from, and a
// more thorough relaxation for a model that fails the check. The quick
// embedding can settle with a crowded ring fusion the wrong way round, or
// with atoms so close that the file would read back bonded; such a model is
// built again with every atom, hydrogens included, in four dimensions shrunk
// back to three, so that a centre can turn through without passing its
// neighbours. The check is the geometric one any reader applies: distances
// against the bond perception's tolerance, the signed volume of each
// centre's neighbours, the torsion across each double bond. Deterministic,
// like the embedding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/molecule.h"
#include "space/conformer.h"
#include "space/embed3d.h"

namespace kelvane::embed3d::detail {
struct Constraints;
}

namespace kelvane::formats::coords3d {

// What a model must show, by index into its atoms.
struct Targets {
  struct Centre {
    std::size_t centre = 0;
    std::size_t q[4] = {};
    std::uint8_t parity = 0;
    // Per neighbour, whether it closes a ring of three with the centre
    // (it is bonded to another of the four).
    bool in_triangle[4] = {};
  };
  // A centre whose fourth substituent is a lone pair, as at a sulfoxide's
  // sulfur: a reader puts the lone pair beyond the centre, so the centre
  // stands in for it.
  struct Pyramid {
    std::size_t centre = 0;
    std::size_t q[3] = {};
    std::uint8_t parity = 0;
  };
  struct DoubleBond {
    std::size_t first = 0, second = 0, first_ref = 0, second_ref = 0;
    bool cis = false;
    // The other substituent at each end (hydrogens of the model included);
    // none when the end has no other. A reader may take either as its
    // reference, so the bond must be flat enough for all of them to agree.
    std::optional<std::size_t> first_other, second_other;
    bool in_ring = false;
  };
  std::vector<Centre> centres;        // drawn tetrahedral configurations
  std::vector<Pyramid> pyramids;      // drawn configurations of sulfur centres with a lone pair
  std::vector<DoubleBond> doubles;    // drawn geometries of chain double bonds and of stereogenic ones in rings of 8 or more
  std::vector<embed3d::VolumeSign> axes;  // allene handedness
};

struct Faults {
  std::size_t stereo = 0;    // drawn configurations the points do not show
  std::size_t contacts = 0;  // atom pairs that would read back bonded though they are not, or the reverse
  std::size_t total() const { return stereo + contacts; }
};

// `m` is the flat molecule the model was built from: its live atoms are the
// model's first entries, in Molecule::atom_ids order.
Targets targets(const Molecule& m, const embed3d::detail::Constraints& c, const Conformer& model);

// The model's points, in atom order.
std::vector<embed3d::P3> points_of(const Conformer& model);

Faults faults(const Targets& t, const Conformer& model);

// What the faults are, each named by its atoms' element symbols and 1-based
// positions in the model, as its file lists them: the stated configurations
// the points do not show (a centre by its atom, C13; a double bond or an
// allene axis by the atoms from end to end, C3=N4), and the atom pairs that
// would read back otherwise (P3-H30), both in the order `faults` counts them.
struct Unshown {
  std::vector<std::string> configurations;
  std::vector<std::string> contacts;
};
Unshown unshown(const Molecule& m, const Targets& t, const Conformer& model);

// Where a second relaxation starts: the drawing (each added hydrogen at its
// offset in the model), the drawing's mirror image through its plane (depth
// and fourth coordinate negated, so crowded centres settle along other
// paths), the model as it stands, or the drawing's ring atoms with every
// other atom gathered on the ring atom its branch hangs from (so that where
// the drawing puts a substituent does not decide how a cage closes at the
// centres it leaves unstated).
enum class Start : std::uint8_t { Drawing = 0, Mirror = 1, Model = 2, Rings = 3 };

// Moves every atom of the model from the start, toward the embedding's
// constraints, ideal bonds and angles for the hydrogens and every face of
// each drawn centre, with a van der Waals push between all atoms that are
// not 1-2 or 1-3 neighbours. A result that is not finite leaves the model
// as it was.
void refine(const Molecule& m, const embed3d::detail::Constraints& c, const Targets& t, Start start,
            Conformer& model);

}  // namespace kelvane::formats::coords3d
