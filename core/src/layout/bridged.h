// Redrawing of bridged ring systems (rings that share more than one bond, or
// atoms shared by three rings) and closed cages, after growth has drawn every
// ring as a polygon fused onto its neighbours.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "chem/rings.h"
#include "layout/geometry.h"
#include "model/molecule.h"

namespace kelvane::bridged {

using P = geometry::Point;

// Redraws the bridged systems of one component in place: cages of 20 or more
// three-connected atoms get a nested planar drawing, other bridged systems of
// 4 or more atoms are relaxed by springs. The other atoms of the component
// move with the system atom through which they are reached. A system of up
// to 40 atoms that the springs leave with crossing bonds, an atom on a bond,
// atoms on top of each other or bonds far off their length is relaxed again
// from nested starts (one of its rings, or a cycle two or three rings form,
// as the outer polygon), and the drawing with the fewest atoms on top of
// each other, then the least tangled one, is kept; when that one still has
// crossing bonds and a ring of the system can only lie inside one of its
// faces, that ring is drawn small in a wide face without crossing, which
// wins; when that drawing (or an uncrossed one) is left with bonds far off
// their length or groups across the frame (a substituted triptycene), the
// ring is put in the middle of the face in a drawing built at once, the
// rings on the face's edges outside it; the groups around a redrawn system
// point out of it. A drawing left with bonds far off their length but
// less than half as long again as each other is scaled to even them.
void refine(Molecule& m, const std::vector<AtomId>& atoms);

// The drawings chosen for bridged systems, kept by a caller that lays one
// component out several times: a later run that grows a system the same way
// (up to where on the page) draws it the same way at once instead of
// relaxing and searching again. Points are relative to the middle of the
// system: `starts` where growth put it, `drawings` where it went; `nested`
// says whether the drawing came from a nested start (its substituents are
// aimed out of it) or from the springs alone (they move with their atoms).
struct Redrawn {
  std::vector<std::vector<AtomId>> systems;
  std::vector<std::vector<P>> starts;
  std::vector<std::vector<P>> drawings;
  std::vector<std::uint8_t> nested;
};

// The same with the molecule's rings already perceived, and optionally the
// drawings of earlier runs of the component (which it extends).
void refine(Molecule& m, const std::vector<AtomId>& atoms, std::span<const Ring> rings, Redrawn* redrawn = nullptr);

namespace systems {
// The root of an index, compressing the whole path to it.
std::uint32_t find(std::vector<std::uint32_t>& parents, std::uint32_t index);
}  // namespace systems

// Whether a ring system (ascending indexes into `rings`) needs redrawing:
// two rings sharing more than an edge, an atom in three rings, or a spiro
// junction at a ring that is also fused.
bool is_bridged(std::span<const Ring> rings, std::span<const std::uint32_t> system);

}  // namespace kelvane::bridged
