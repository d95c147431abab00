// What the drawn double-bond geometry's source files share: the reading of
// a substituent's side, the mirror across a line, and the search that shows
// stated configurations the first pass left unshown (geom_ez_search.cpp).
// Internal to the stereo module; other modules use geom_ez.h.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "chem/rings.h"
#include "model/molecule.h"
#include "stereo/geom_ez.h"

namespace kelvane::geom_ez::detail {

// Rings of fewer atoms cannot hold a trans double bond, and readers take no
// geometry from a double bond in one.
inline constexpr std::size_t kTransRing = 8;

// Below this sine of its angle to the bond, seen from an end, a substituent
// lies on the bond's line for `drawn_cis`.
inline constexpr double kSideways = 0.035;

// From this offset on, the CIP reading of a drawn double bond counts a
// substituent as drawn on one side of the bond.
inline constexpr double kOffLine = 0.05;

// The smallest ring holding the bond a-b; none when no ring does.
const Ring* smallest_ring_with(const std::vector<Ring>& rings, AtomId a, AtomId b);

// Mirrors the atoms across the line through a and b; false, with nothing
// moved, when a or b is stale or the two coincide.
bool mirror_across(Molecule& m, const std::vector<AtomId>& atoms, AtomId a, AtomId b);

// How far `point` lies off the line through a and b, in units of the
// distance a-b, signed by its side; 0 when an atom is stale, a coordinate is
// not finite or a and b coincide.
double offset(const Molecule& m, AtomId a, AtomId b, AtomId point);

// `geom_ez::markers`; with `written`, also marks per bond slot the double
// bonds whose directions it gave (a bond it skips, drawn on its line or
// against an earlier bond's directions, gets none).
std::map<std::pair<AtomId, AtomId>, bool> markers_of(const Molecule& m, std::vector<char>* written);

// Shows the constraints that the drawing does not show to every reader
// (drawn the other way, a substituent on the bond's line or on its end's
// reference's side), with moves that keep every bond length, and marks Wavy
// a ring bond that still does not show. Rings are perceived when needed.
// Returns how many moves it kept; a drawing that shows everything is left
// as it is.
std::size_t show_stated(Molecule& m, const std::vector<Constraint>& cs, std::optional<std::vector<Ring>>& rings);

}  // namespace kelvane::geom_ez::detail
