// Kekulization: aromatic bonds rewritten as alternating single and double
// bonds.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "model/molecule.h"

namespace kelvane::kekulize {

// The bonds that may become double, with a per-slot lookup.
struct CandidateBonds {
  std::vector<BondId> bonds;
  std::vector<std::uint8_t> mask;  // per bond slot

  CandidateBonds(const Molecule& m, std::vector<BondId> list);
  bool contains(BondId b) const { return b.index < mask.size() && mask[b.index] != 0; }
};

// Atoms met by one augmenting-path search, in the order they were met.
struct Visited {
  std::vector<AtomId> atoms;
  std::vector<std::uint8_t> flag;  // per atom slot

  bool contains(AtomId a) const { return a.index < flag.size() && flag[a.index] != 0; }
  void add(AtomId a);
  void clear();
};

// The matching built so far: each atom's partner, per atom slot.
struct Partners {
  std::vector<std::optional<AtomId>> of;

  std::optional<AtomId> get(AtomId a) const { return a.index < of.size() ? of[a.index] : std::nullopt; }
  void set(AtomId a, AtomId b);
};

// Rewrites every Aromatic bond as Single or Double when a perfect matching of
// the atoms that need a double bond exists, and gives none. Where the ring
// decides whether an atom takes one (a boron with room; an atom single-bonded
// to a metal, taken as dative where the ring needs its double bond), the
// matching takes in as few of them as it can. Otherwise it changes nothing:
// it gives none when an atom the text leaves open (an unspecified atom, a
// selenium with room) might complete some matching, else an atom that no
// matching can pair: one of those that cannot all be given alternating
// single and double bonds. A neutral sulfur with two bonds and no hydrogen
// (thiophene's) may complete a matching only by taking two double bonds,
// never one.
std::optional<AtomId> kekulize(Molecule& m);

// The same test for a structure read from a drawing, whose aromatic bonds
// stay as drawn wherever the hydrogens the atoms' own rules give them are a
// Kekule structure's: where their own rules pair them, and where an atom
// bound to a metal completes the ring (as drawn it has three bonds and no
// hydrogen either way). Only the aromatic system (atoms joined by aromatic
// bonds) of a boron without a stated hydrogen count that must complete its
// ring is rewritten as `kekulize` would, since as drawn the boron would take
// a hydrogen in place of its double bond. Gives what `kekulize` gives.
std::optional<AtomId> settle_drawn(Molecule& m);

// Far ends of the atom's live candidate bonds, in adjacency order.
std::vector<AtomId> aromatic_neighbors(const Molecule& m, const CandidateBonds& candidates, AtomId atom);

// Looks for an augmenting path from `atom`; on success the matching in
// `partners` grows by one pair along it.
bool augment(const Molecule& m, const CandidateBonds& candidates, AtomId atom, Visited& visited, Partners& partners);

}  // namespace kelvane::kekulize
