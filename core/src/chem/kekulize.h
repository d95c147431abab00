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
// the atoms that need a double bond exists, and gives none. Otherwise it
// changes nothing and gives an atom that no such matching can pair: one of
// those that cannot all be given alternating single and double bonds.
std::optional<AtomId> kekulize(Molecule& m);

// Far ends of the atom's live candidate bonds, in adjacency order.
std::vector<AtomId> aromatic_neighbors(const Molecule& m, const CandidateBonds& candidates, AtomId atom);

// Looks for an augmenting path from `atom`; on success the matching in
// `partners` grows by one pair along it.
bool augment(const Molecule& m, const CandidateBonds& candidates, AtomId atom, Visited& visited, Partners& partners);

}  // namespace kelvane::kekulize
