// Substituent prefixes: every atom hanging off a parent named as a
// detachable prefix ("chloro", "hydroxy", "methyl", "propan-2-yl",
// "dimethylamino", "acetamido", "methoxycarbonyl"), the prefixes of a parent
// under one numbering with the count that checks them, and the alkyl words
// in front of an ester name.
//
// A branch is entered from an atom of its parent (`from`) and never walks
// into the parent set; atoms in the exclusion set (principal-group atoms set
// aside by the caller) are never named. An absent name means the branch
// cannot be named; the parent namer's count check then refuses the structure.
// Ring branches go to `ring_substituent`, which names the prefixes on the
// ring through `branch_name` again; the recursion ends because every walk
// leaves out its parent, and its depth is bounded by the structure's atoms
// (at most 60 once naming has accepted a structure).
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "model/molecule.h"
#include "naming/groups.h"
#include "naming/name_text.h"
#include "naming/refusal.h"
#include "naming/view.h"

namespace kelvane::naming {

// The prefix of the branch that starts at `atom`, entered from `from`. Its
// locant is 0 and its nitrogen flag clear; name and complex flag are the
// answer.
std::optional<Prefix> branch_name(const Molecule& m, const Rings& rings, AtomId atom, AtomId from,
                                  const AtomSet& parent, const AtomSet& excluded);

// The named branches on a nitrogen entered from `from`, as (name, complex)
// pairs in prefix order; none when one of them has no name.
std::optional<std::vector<std::pair<std::string, bool>>> nitrogen_substituents(const Molecule& m, const Rings& rings,
                                                                              AtomId from, AtomId nitrogen);

// Every prefix of a parent under one numbering: numbered atoms in numbering
// order with their neighbours in adjacency order, then the substituents of
// amide and amine nitrogens. `carbo` is set when the groups hang on the
// parent as ring-attached suffixes. Branches without a name are left out.
std::vector<Prefix> substituents(const Molecule& m, const Rings& rings, std::span<const AtomId> parent,
                                 std::span<const AtomId> numbering, std::span<const Group> groups, bool carbo);

// How many prefixes that parent must yield: every branch `substituents`
// tries to name, so a shorter list from it means some branch has no name
// and no atom is left out of a name unnoticed.
std::size_t expected_substituents(const Molecule& m, std::span<const AtomId> parent,
                                  std::span<const AtomId> numbering, std::span<const Group> groups, bool carbo);

// The alkyl words of the esters on a parent, each followed by a space
// ("methyl ", "ethyl methyl ", "dimethyl "); none when there is no ester on
// it or an alcohol side has no name.
std::optional<std::string> ester_words(const Molecule& m, const Rings& rings, std::span<const Group> groups,
                                       const AtomSet& parent);

// How the rest of a name reads the multiple bonds of its parent: not at all
// (rings whose bonds are one drawing of an aromatic system), between
// consecutive atoms (chains), or around a cycle.
enum class BondsRead : std::uint8_t { None = 0, Chain = 1, Cycle = 2 };

// A parent as the rest of its name reads it under the chosen numbering:
// the prefixes of `groups` with their locants, the locants of the group
// places, the multiple bonds and the stereodescriptors. `candidates` are the
// other numberings the parent allows; those that read the same tell which
// arrangements of different ester words a name without ester locants could
// mean.
struct ParentReading {
  std::span<const AtomId> parent;
  std::span<const AtomId> numbering;
  std::span<const std::vector<AtomId>> candidates;
  std::span<const Group> groups;
  std::span<const AtomId> places;
  bool carbo = false;
  BondsRead bonds = BondsRead::None;
};

// The ester words of the esters among `esters` on the parent when
// `is_ester`, else the empty text; esters whose words cannot be written are
// refused. Different words carry the locants of their places ("1-ethyl
// 4-methyl ") when some other arrangement of them would read the same.
std::expected<std::string, NameError> ester_opening(const Molecule& m, const Rings& rings, bool is_ester,
                                                    std::span<const Group> esters, const ParentReading& reading);

}  // namespace kelvane::naming
