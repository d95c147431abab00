// Drawn double-bond geometry: recorded configurations of double bonds, read
// from a 2D drawing and put back after the atoms have moved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "chem/rings.h"
#include "model/molecule.h"
#include "stereo/stereo.h"

namespace kelvane::geom_ez {

// A recorded double-bond configuration: whether `first_ref` (a neighbour of
// `first`) and `second_ref` (a neighbour of `second`) lie on the same side.
struct Constraint {
  AtomId first{};
  AtomId second{};
  AtomId first_ref{};
  AtomId second_ref{};
  bool cis = false;
};

// The atom's neighbours without `except`, in adjacency order.
std::vector<AtomId> neighbors_except(const Molecule& m, AtomId atom, AtomId except);

// Signed sine of the angle from origin->line to origin->point (x, y only);
// 0 when an atom is stale or a distance is 0.
double side(const Molecule& m, AtomId origin, AtomId line, AtomId point);

// 1 cis, 0 trans, 2 undetermined (a reference near the bond's line, a stale
// atom, a non-finite coordinate). The constraint's `cis` is ignored.
std::uint8_t drawn_cis(const Molecule& m, const Constraint& c);

// Every drawn acyclic double bond with a substituent at both ends.
std::vector<Constraint> snapshot(const Molecule& m, const std::vector<Ring>& rings);

// The atoms reachable from `start` without passing `from`, `start` first;
// none when the two lie on a ring.
std::optional<std::vector<AtomId>> half_beyond(const Molecule& m, AtomId from, AtomId start);

// Moves atoms until each constraint holds: the half beyond a chain double
// bond is mirrored; a ring of 8 or more atoms is bent inward at one end of
// its double bond. A chain substituent drawn on the same side as its end's
// reference is mirrored across the bond, so that the drawing states the
// geometry. A configuration that the drawing then still does not show to
// every reader (another bend moved it back, an end is crowded, a
// substituent lies on the bond's line) is searched for with moves that keep
// every bond length: parts of the structure cut off by two atoms, one of
// them an end of the bond, mirrored across the line through the two, and
// substituents turned onto their end's outer bisector; a move that adds a
// kind of drawing fault (cleanup::Faults) is kept only when no other shows
// the configuration. A ring bond that is
// still not shown is marked Wavy. Returns how many constraints the first
// pass mirrored or bent (or cleared of a crowded end) plus how many moves the
// search kept; a 60 degree turn alone is not counted.
std::size_t apply(Molecule& m, const std::vector<Constraint>& constraints);

// Marks Wavy every double bond with a determined drawn geometry that no
// stated constraint covers.
void mark_unstated(Molecule& m, const std::vector<Constraint>& stated);

// The plain double bonds, in bond slot order, that a reader taking E or Z
// from the drawing could read as one while the drawing states none here: an
// end's substituents drawn on one side of the bond or one near its line, and
// the S=N of a sulfilimine and the like, which has no geometry here (its
// sulfur is the centre) but is a double bond like any other to readers that
// do not take it as charge-separated. Such a bond has a reference at both
// ends (one substituent, or two that differ), is cumulated with no other
// double bond and lies in no ring of up to seven atoms.
std::vector<BondId> unshown(const Molecule& m);

// Marks Wavy every bond of `unshown`, so that a file written from the
// molecule states them unknown: on the copy `flat` holds, made when it
// borrows.
void mark_unshown(stereo::Flat& flat);

// SMILES bond directions: for a single bond written from x to y, true is '/'
// and false is '\'.
std::map<std::pair<AtomId, AtomId>, bool> markers(const Molecule& m);

}  // namespace kelvane::geom_ez
