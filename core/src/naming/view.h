// How the naming engine reads a molecule: heavy neighbours, hydrogen counts,
// bond orders, the nitro group and the ring set, all without editing it.
// Hydrogen atoms and bond records stay hidden behind these queries; a stale
// identifier gives the empty or absent answer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "model/molecule.h"

namespace kelvane::naming {

inline constexpr std::uint8_t kHydrogen = 1;
inline constexpr std::uint8_t kCarbon = 6;
inline constexpr std::uint8_t kNitrogen = 7;
inline constexpr std::uint8_t kOxygen = 8;

// The atomic number of a live atom; 0 for a stale identifier.
std::uint8_t element_of(const Molecule& m, AtomId atom);

// The atom's neighbours in `Molecule::neighbors` order, hydrogen atoms left
// out: the adjacency all naming code uses.
std::vector<AtomId> heavy(const Molecule& m, AtomId atom);

// Hydrogen-atom neighbours plus the implicit hydrogens (none when the valence
// rules give no count).
std::size_t hydrogens(const Molecule& m, AtomId atom);

// The order of the bond joining a and b; Single when none joins them.
BondOrder order_between(const Molecule& m, AtomId a, AtomId b);

// The nitrogen and its two oxygens (in neighbour order) when `atom` is the
// nitrogen of a nitro group, drawn charge-separated or with two double bonds.
std::optional<std::array<AtomId, 3>> nitro_atoms(const Molecule& m, AtomId atom);

// The non-hydrogen atoms in slot order.
std::vector<AtomId> skeleton(const Molecule& m);

// Whether `atom` is one of `atoms`. Naming works on structures of at most 60
// atoms, where a scan beats hashing.
bool contains(std::span<const AtomId> atoms, AtomId atom);

// Extends `path` from its last atom by every simple path, depth first in
// `heavy` order, with a stack of its own (so any depth is safe): a neighbour
// not yet on the path for which `enter(x)` holds is appended, `visit(path)`
// is called, and the walk goes on from it, unless `visit` answered false,
// which ends the whole walk. `path` is as given when this returns.
template <typename Enter, typename Visit>
void extend_paths(const Molecule& m, std::vector<AtomId>& path, Enter enter, Visit visit) {
  if (path.empty()) return;
  struct Frame {
    std::vector<AtomId> around;
    std::size_t next = 0;
  };
  const std::size_t base = path.size();
  std::vector<Frame> stack;
  stack.push_back({heavy(m, path.back()), 0});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.around.size()) {
      stack.pop_back();
      if (path.size() > base) path.pop_back();
      continue;
    }
    const AtomId x = top.around[top.next++];
    if (contains(path, x) || !enter(x)) continue;
    path.push_back(x);
    if (!visit(static_cast<const std::vector<AtomId>&>(path))) {
      path.resize(base);
      return;
    }
    stack.push_back({heavy(m, x), 0});
  }
}

// A small set of atoms that only answers membership: the parent and
// exclusion sets of the substituent namers.
struct AtomSet {
  std::vector<AtomId> atoms;

  AtomSet() = default;
  AtomSet(std::initializer_list<AtomId> list) : atoms(list) {}
  explicit AtomSet(std::span<const AtomId> list) : atoms(list.begin(), list.end()) {}
  bool contains(AtomId atom) const { return naming::contains(atoms, atom); }
  void insert(AtomId atom) {
    if (!contains(atom)) atoms.push_back(atom);
  }
};

// The naming view of the ring set, built once per naming call.
struct Rings {
  std::vector<std::vector<AtomId>> rings;  // `rings::perceive` order, atoms in cycle order
  std::vector<bool> aromatic;              // per ring, `descriptors::is_aromatic_ring`
  std::map<AtomId, std::size_t> ring_of;   // every ring atom to the last ring holding it
  std::set<AtomId> shared;                 // atoms of two or more rings (fusion atoms)

  static Rings build(const Molecule& m);

  bool in_ring(AtomId atom) const { return ring_of.contains(atom); }
  // Every ring atom, sorted by slot: the ring-atom list the principal-group
  // search is given by the entry and the chain namer.
  std::vector<AtomId> atoms() const;
  // The ring recorded for the atom (the last that holds it); null when none.
  const std::vector<AtomId>* containing(AtomId atom) const;
  // That ring when none of its atoms is shared with another ring; null
  // otherwise.
  const std::vector<AtomId>* isolated(AtomId atom) const;
};

}  // namespace kelvane::naming
