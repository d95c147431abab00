// The ring parents the naming engine knows: 26 retained monocycles and 12
// fused aromatic bicycles, the numberings each allows, the benzene test, the
// indicated hydrogen ("1H-") and the choice of the senior isolated ring.
//
// A ring numbering lists atoms in locant order (position i has locant i + 1);
// a labelled numbering of a bicycle pairs its perimeter atoms with the
// table's labels ("1", "3a", "8a"), a label ending in "a" marking a fusion
// atom.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/molecule.h"
#include "naming/groups.h"
#include "naming/view.h"

namespace kelvane::naming {

// A heteroatom of a parent: its 1-based locant (monocycles) or 0-based label
// index (bicycles), and its element.
struct RingHetero {
  std::uint8_t place = 0;
  std::uint8_t element = 0;
};

struct Monocycle {
  std::string_view name;
  std::array<RingHetero, 2> heteros{};
  std::uint8_t hetero_count = 0;
  std::uint8_t size = 0;
  bool aromatic = false;
};

struct FusedParent {
  std::string_view name;
  bool ten = false;  // ten labels (4a, 8a) rather than nine (3a, 7a)
  std::array<RingHetero, 2> heteros{};
  std::uint8_t hetero_count = 0;
};

// The tables, searched in this order.
extern const std::array<Monocycle, 26> kMonocycles;
extern const std::array<FusedParent, 12> kFusedParents;
extern const std::array<std::string_view, 9> kNineLabels;
extern const std::array<std::string_view, 10> kTenLabels;

using LabelledNumbering = std::vector<std::pair<AtomId, std::string_view>>;

// A matched fused bicycle.
struct Fused {
  std::vector<AtomId> atoms;                   // both rings, sorted by slot, no repeats
  std::vector<LabelledNumbering> numberings;   // candidates left by the indicated-hydrogen rule
  std::string_view name;                       // the table's parent name

  // The atom's label read as a whole number; none for "4a" and for an atom
  // not in the numbering.
  static std::optional<std::size_t> locant(const LabelledNumbering& numbering, AtomId atom);
};

struct RetainedRing {
  std::vector<std::vector<AtomId>> numberings;  // every numbering putting the heteroatoms at their locants
  std::string_view name;
};

// The cycle read from position `start`, forward or backward, wrapping round.
std::vector<AtomId> rotated(std::span<const AtomId> cycle, std::size_t start, bool forward);

// The first retained monocycle that fits `ring` (atoms in cycle order), with
// its numberings in generation order; none when no row fits.
std::optional<RetainedRing> retained_heterocycle(const Molecule& m, const Rings& rings, std::span<const AtomId> ring);

// Six carbons whose bonds around the cycle are all aromatic or alternate
// double and single.
bool ring_is_benzene(const Molecule& m, std::span<const AtomId> ring);

// The ortho-fused aromatic bicycle of the table that the molecule's two rings
// form, or, with an anchor, the first fused pair holding the anchor.
std::optional<Fused> fused_system(const Molecule& m, const Rings& rings, std::optional<AtomId> anchor);

// The walk around a bicycle's outer edge (`atoms` sorted by slot, f1 and f2
// its two fusion atoms): from the first atom that is not a fusion atom, each
// step to the first heavy neighbour in the bicycle that is not the previous
// atom and does not cross the fusion bond. None when it does not close.
std::optional<std::vector<AtomId>> bicycle_perimeter(const Molecule& m, std::span<const AtomId> atoms, AtomId f1,
                                                     AtomId f2);

// "{label}H-" for the first nitrogen in numbering order that carries a
// hydrogen; empty when none does.
std::string indicated_hydrogen(const Molecule& m, const LabelledNumbering& numbering);

// The isolated ring that becomes the parent: one carrying a principal group
// first, then one holding nitrogen, then any heteroatom, then the larger, then
// the lowest atom slot. None when every ring is fused.
std::optional<std::vector<AtomId>> senior_ring(const Molecule& m, const Rings& rings, std::span<const Group> groups);

}  // namespace kelvane::naming
