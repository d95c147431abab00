// What the bridged-system layout's source files share: the frame of springs
// a system is relaxed on (bridged_springs.cpp), the faults a drawing of it is
// ranked by (bridged_faults.cpp), and the search for a better drawing from
// nested starts (bridged_starts.cpp). Internal to the layout; other modules
// use bridged.h.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "chem/rings.h"
#include "layout/bridged.h"
#include "model/molecule.h"

namespace kelvane::bridged::detail {

inline constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
inline constexpr int kRounds = 240;

struct Spring {
  std::uint32_t i, j;
  double rest;
  double stiffness;
};

// Sorted index of each atom of a system, kNone for others.
inline std::uint32_t index_in(const std::vector<AtomId>& sorted, AtomId a) {
  const auto it = std::lower_bound(sorted.begin(), sorted.end(), a);
  return it != sorted.end() && *it == a ? static_cast<std::uint32_t>(it - sorted.begin()) : kNone;
}

// The springs and exclusions of one bridged system, built once and relaxed
// from any start.
struct Frame {
  std::size_t n = 0;
  std::vector<std::vector<std::uint32_t>> partners;  // bond and ring-pair partners, for exclusion
  std::vector<Spring> springs;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> bonds;  // sorted

  bool paired(std::uint32_t a, std::uint32_t b) const {
    return std::find(partners[a].begin(), partners[a].end(), b) != partners[a].end();
  }
  void pair(std::uint32_t a, std::uint32_t b) {
    partners[a].push_back(b);
    partners[b].push_back(a);
  }
};

// The frame of a system: a spring per bond and per pair of atoms two apart
// in a ring, the ring springs weaker.
Frame frame_of(const Molecule& m, const std::vector<AtomId>& system, std::span<const Ring> rings,
               std::span<const std::uint32_t> members);

// 240 rounds of springs, atom repulsion and atom-bond repulsion, the atom
// repulsion fading out over the last 80; or only rounds first .. end - 1 of
// them, so that a relaxation can be stopped and taken up again. With
// `flat`, the relaxation stops before the first round that makes two bonds
// cross, keeping the drawing of the round before.
void relax(const Frame& f, std::vector<P>& pts, bool flat = false, int first = 0, int end = kRounds);

// Rounds of `relax` that never cross two bonds: the atoms of bonds that a
// round would make cross stay where they were for that round.
void walk(const Frame& f, std::vector<P>& pts, int first = 0, int end = kRounds);

// Whether two bonds of the system cross.
bool crossed(const Frame& f, const std::vector<P>& pts);

// A bond from a system atom to an atom outside the system, and where that
// atom stood from it at the start.
struct Stub {
  std::uint32_t at;
  AtomId atom;
  P offset;
};

// The stubs of the system's atoms, with their offsets at `start`.
std::vector<Stub> stubs_of(const Molecule& m, const std::vector<AtomId>& system, const std::vector<P>& start);

// The mean of the points: each divided by their number, then summed, the
// rounding every drawing was made with; (0, 0) for none.
P mean_of(const std::vector<P>& pts);

// The stubs' far ends: carried along with their atom, or aimed one bond out
// from the middle of the system through their atom (two or more on one
// atom 60 degrees apart).
std::vector<P> stub_ends(const std::vector<Stub>& stubs, const std::vector<P>& pts, bool aimed);

// What is wrong with a drawing of the system. `broken` counts pairs of
// system atoms closer than a quarter bond (bonded or not), with `aimed` the
// first atoms of groups around the system (stub ends) that close to a
// system atom or to each other, and bonds longer than 1.75 bonds: a drawing
// with any of those never wins over one without.
// `weight` is how tangled it is: 2 per pair of crossing bonds (the stubs to
// the atoms around included), 1 per pair of unbonded system atoms closer
// than half a bond and 2 more when closer than a quarter, 3 per atom lying on
// a bond, 1 when some bond is more than a fifth off a bond length (a cube
// drawn flat cannot help it; per bond it would outweigh the crossings a
// flat cube avoids), and with `inside`, 2 per atom with a stub that lies
// inside the system. `crowding` is the part of the weight that comes from
// crowded pairs.
struct Faults {
  std::size_t broken = 0;
  std::size_t weight = 0;
  std::size_t crowding = 0;

  // Fewer broken, then less weight, then less of it from anything but
  // crowding.
  bool better_than(const Faults& o) const {
    if (broken != o.broken) return broken < o.broken;
    if (weight != o.weight) return weight < o.weight;
    return weight - crowding < o.weight - o.crowding;
  }
  // Nothing wrong but crowding.
  bool only_crowded() const { return broken == 0 && weight == crowding; }
};

// Whether every bond of the system is within a fifth of a bond length.
bool even_bonds(const Frame& f, const std::vector<P>& pts);

Faults faults_of(const Frame& f, const std::vector<P>& pts, const std::vector<Stub>& stubs, bool aimed, bool inside);

// Scales a drawing about the centre so that its longest and its shortest
// bond are as far from 19.2 as each other.
void scale_bonds(const Frame& f, std::vector<P>& pts, P centre);

// A drawing of a tangled system from nested starts about `centre` that
// fares better than `now`, the faults of the drawing the springs left; none
// when no start does better. Cycles through every atom with a stub go first
// (those atoms end on the outside); springs that fold every nested start
// over (a cube) are tried again stopping short of the fold; a drawing whose
// only fault is crowding ends the search, and so do a few starts in a row
// that do no better.
std::optional<std::vector<P>> nested_redraw(const std::vector<AtomId>& system, const Frame& f,
                                            std::span<const Ring> rings, std::span<const std::uint32_t> members,
                                            const std::vector<Stub>& stubs, P centre, Faults now, bool tangled);

}  // namespace kelvane::bridged::detail
