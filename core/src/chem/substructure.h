// Substructure search: finding a pattern molecule, query atoms included,
// inside a target molecule by depth-first backtracking.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <vector>

#include "chem/query.h"
#include "model/molecule.h"

namespace kelvane::substructure {

// Target atom sets of matches already reported, each sorted.
using Seen = std::set<std::vector<AtomId>>;

// The first match of `pattern` in `target`: one target atom per live pattern
// atom, in slot order; nothing for an empty pattern or when there is none.
std::optional<std::vector<AtomId>> find(const Molecule& pattern, const Molecule& target);

// One backtracking step from `depth`. `pattern_atoms` and `target_atoms` are
// the live atoms in slot order, `order` the positions of `pattern_atoms` in
// placing order, `mapping` one optional target atom per pattern position and
// `used` one flag per target position. Stores in `result` the first complete
// mapping whose target atom set is not yet in `seen`, and adds that set to
// `seen`. `facts` is read only for pattern atoms with query properties.
// `mapping` and `used` are left as they were given.
void place(const Molecule& pattern, const Molecule& target, const std::vector<AtomId>& pattern_atoms,
           const std::vector<AtomId>& target_atoms, const std::vector<std::size_t>& order, std::size_t depth,
           std::vector<std::optional<AtomId>>& mapping, std::vector<bool>& used, const query::Facts& facts,
           std::optional<std::vector<AtomId>>& result, Seen& seen);

// Placing order: each connected piece of the pattern outward from its lowest
// atom, every atom after one it is bonded to where there is one.
std::vector<std::size_t> placing_order(const Molecule& pattern, const std::vector<AtomId>& pattern_atoms);

// Aromatic flag, ring-bond count and degree of every live target atom.
query::Facts facts(const Molecule& target);

}  // namespace kelvane::substructure
