// What the clean-up's source files share: atom positions by id, list
// positions by slot, per-slot marks and the clash model's radius rule.
// Internal to the layout; other modules use cleanup.h.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "layout/cleanup.h"
#include "model/molecule.h"

namespace kelvane::cleanup::detail {

inline constexpr double kClose = 0.75 * 19.2;  // 14.399999999999999
inline constexpr double kFar = 21.12;
inline constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

inline Point pos_of(const Molecule& m, AtomId a) {
  const Atom* at = m.atom(a);
  return at ? Point{at->x, at->y} : Point{};
}

inline void move_to(Molecule& m, AtomId a, Point p) {
  if (Atom* at = m.atom_mut(a)) {
    at->x = p.x;
    at->y = p.y;
  }
}

inline double sq_dist(Point a, Point b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  return dx * dx + dy * dy;
}

// Calls f(far end) for every live bond of an atom: Molecule::neighbors order.
template <class F>
void for_each_neighbor(const Molecule& m, AtomId a, F&& f) {
  for (BondId id : m.bonds_of(a))
    if (const Bond* b = m.bond(id)) f(b->other(a));
}

// List positions by slot, kNone outside the list.
struct ListIndex {
  std::vector<std::uint32_t> by_slot;
  const std::vector<AtomId>* atoms = nullptr;

  ListIndex(const Molecule& m, const std::vector<AtomId>& list) : by_slot(m.atom_slots(), kNone), atoms(&list) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      const AtomId a = list[i];
      if (a.index >= by_slot.size()) by_slot.resize(a.index + 1, kNone);
      if (by_slot[a.index] == kNone) by_slot[a.index] = static_cast<std::uint32_t>(i);
    }
  }
  std::uint32_t find(AtomId a) const {
    if (a.index >= by_slot.size()) return kNone;
    const std::uint32_t p = by_slot[a.index];
    return p != kNone && (*atoms)[p] == a ? p : kNone;
  }
  bool contains(AtomId a) const { return find(a) != kNone; }
};

// Per-slot marks that reset in O(1) by bumping a stamp.
struct Marks {
  std::vector<std::uint32_t> stamp;
  std::uint32_t now = 0;
  explicit Marks(std::size_t slots) : stamp(slots, 0) {}
  void reset() {
    if (++now == 0) {
      std::fill(stamp.begin(), stamp.end(), 0);
      now = 1;
    }
  }
  bool test(AtomId a) const { return a.index < stamp.size() && stamp[a.index] == now; }
  [[gnu::always_inline]] void set(AtomId a) {
    if (a.index >= stamp.size()) stamp.resize(a.index + 1, 0);
    stamp[a.index] = now;
  }
};

inline bool sorted_contains(std::span<const AtomId> sorted, AtomId a) {
  return std::binary_search(sorted.begin(), sorted.end(), a);
}

inline void sort_unique(std::vector<AtomId>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// A depth-first walk over the listed atoms, roots in list order, each atom's
// bonds in Molecule::bonds_of order, the bond back to its parent skipped
// once: discovery numbers (preorder positions, kNone for atoms never
// reached), the lowest discovery number reachable through one back bond,
// the parent's list position, the atoms in preorder and the tree bonds as
// (parent, child) list positions in the order their children finish.
struct DepthFirst {
  std::vector<std::uint32_t> disc;
  std::vector<std::uint32_t> low;
  std::vector<std::uint32_t> parent;
  std::vector<AtomId> order;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> finished;
};
DepthFirst depth_first(const Molecule& m, const std::vector<AtomId>& atoms, const ListIndex& index);

// Turns the live listed atoms about a pivot by t radians (clockwise on
// screen for positive t).
inline void turn(Molecule& m, std::span<const AtomId> atoms, Point pivot, double t) {
  const double c = std::cos(t), s = std::sin(t);
  for (AtomId a : atoms)
    if (Atom* at = m.atom_mut(a)) {
      const double x = at->x - pivot.x, y = at->y - pivot.y;
      at->x = pivot.x + c * x - s * y;
      at->y = pivot.y + s * x + c * y;
    }
}

// Two listed atoms and how far apart they are.
struct Near {
  std::uint32_t i = kNone;
  std::uint32_t j = kNone;
  double d = 0.0;
  bool bonded = false;
};
// Every pair of live listed atoms closer than `reach` (bonded or not),
// nearest first, ties by list positions.
std::vector<Near> near_pairs(const Molecule& m, const std::vector<AtomId>& atoms, double reach);
// The distance of the closest two live listed atoms that are not bonded, or
// `reach` when no two are closer than that.
double closest_within(const Molecule& m, const std::vector<AtomId>& atoms, double reach);

// The mean position of the live placed atoms; (0, 0) when there is none.
Point placed_centroid(const Molecule& m, const PlacedSet& placed);

// The display length of a label in character widths (digits count 0.6).
double label_length(const std::string& label);
// The clash radius of an atom: from its label, or from its symbol and
// hydrogens; bare carbons get kBareRadius.
double radius_for(const Molecule& m, AtomId a, const std::vector<std::uint8_t>& in_ring);

}  // namespace kelvane::cleanup::detail
