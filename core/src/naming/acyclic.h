// Chain parents: the name of a compound whose parent hydride is a carbon
// chain (alkanes, alkenes, alkynes with their principal group as suffix and
// everything else as prefixes), and the assembler that also writes the
// "cyclo" parents of carbocycles.
//
// The chain search enumerates simple carbon paths, numbers each from the end
// that gives the lower locants, ranks the paths by seniority (most principal
// groups, longest, most multiple bonds, lowest locants, most prefixes) and
// assembles names from the most senior until one succeeds. It is bounded: at
// most 20000 paths are recorded and 200 candidates assembled.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "model/molecule.h"
#include "naming/groups.h"
#include "naming/refusal.h"
#include "naming/view.h"

namespace kelvane::naming {

// The atoms of a parent in locant order: position i has locant i + 1.
using Numbering = std::vector<AtomId>;

// How good a numbering is: the principal-group locants, the multiple-bond
// locants and the prefix locants, each sorted ascending. Compared list by
// list, smaller first.
struct NumberingKey {
  std::vector<std::size_t> groups;
  std::vector<std::size_t> bonds;
  std::vector<std::size_t> prefixes;

  friend auto operator<=>(const NumberingKey&, const NumberingKey&) = default;
  friend bool operator==(const NumberingKey&, const NumberingKey&) = default;
};

// The key of `numbering` of the parent `parent` (principal-group carbons in
// the numbering, double and triple bonds between consecutive atoms at their
// lower end, and the locants of every prefix, nitrogen prefixes by their
// primes). `carbo` is passed on to the prefix collection.
NumberingKey numbering_key(const Molecule& m, const Rings& rings, std::span<const AtomId> parent,
                           std::span<const Group> groups, std::span<const AtomId> numbering, bool carbo);

// A multiple bond between consecutive atoms of a numbering: the 0-based
// position of its first atom and 1 for double or 2 for triple. Aromatic
// bonds do not count.
struct Unsaturation {
  std::size_t position = 0;
  std::uint8_t order = 1;
  friend bool operator==(const Unsaturation&, const Unsaturation&) = default;
};
std::vector<Unsaturation> unsaturation(const Molecule& m, std::span<const AtomId> atoms);

// The name on a parent with its numbering: prefixes, stereodescriptors,
// stem, unsaturation and the suffix of `top_kind` (kNoGroup for none) with
// the locants of the groups on the parent. With `ring` set the parent is a
// carbocycle of `ring_size` atoms, written "cyclo" with its stem, and the
// bond closing the cycle counts. Refuses when a branch has no name ("a
// substituent"), an ester's alcohol side has no word, the stem table ends,
// or a parent bond is still coded aromatic.
std::expected<std::string, NameError> assemble(const Molecule& m, const Rings& rings, std::span<const AtomId> parent,
                                               std::span<const AtomId> numbering, std::span<const Group> groups,
                                               std::uint8_t top_kind, bool ring, std::size_t ring_size);

// The name of the structure on the most senior chain of carbons outside the
// rings that yields one.
std::expected<std::string, NameError> name_acyclic(const Molecule& m, const Rings& rings);

namespace chains {

// At most this many paths are recorded by one search.
inline constexpr std::size_t kPathCap = 20000;

// Records `path` and every simple path that extends it from its last atom
// over `allowed` atoms, depth first in adjacency order (so each path is met
// from both its ends); stops once kPathCap paths are recorded.
void walk(const Molecule& m, std::span<const AtomId> allowed, std::vector<AtomId> path,
          std::vector<std::vector<AtomId>>& recorded);

}  // namespace chains

}  // namespace kelvane::naming
