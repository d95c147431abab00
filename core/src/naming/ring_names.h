// Ring parents: the name of a compound on one isolated ring, a retained
// heterocycle ("pyridin-2-ol", "methyl pyridine-3-carboxylate"), a benzene
// ("phenol", "aniline", "benzoic acid", "1,2-dichlorobenzene") or another
// carbocycle ("cyclohexanol", "cyclohex-2-ene-1-carboxylic acid"); and on a
// fused bicycle of the table ("2-methylquinoline", "1H-indol-5-ol").
//
// The principal groups either sit on the ring (suffixes such as "ol") or
// hang on it through their carbon (ring-attached suffixes such as
// "carboxylic acid"), never both; the numbering with the lowest group, bond
// and prefix locants wins.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "model/molecule.h"
#include "naming/refusal.h"
#include "naming/ring_parents.h"
#include "naming/view.h"

namespace kelvane::naming {

// The name of the structure with `ring` (its atoms in cycle order) as
// parent. Refuses a ring that is neither a table heterocycle nor a
// carbocycle of 3 to 20 atoms, groups off the ring, and branches without a
// name.
std::expected<std::string, NameError> name_monocyclic(const Molecule& m, const Rings& rings,
                                                      std::span<const AtomId> ring);

// The atoms of a labelled numbering whose labels are whole numbers, in
// label order: position i has locant i + 1.
std::vector<AtomId> fused_numbering(const LabelledNumbering& numbering);

// The name of the structure with the fused bicycle as parent. Nothing may
// hang on a fusion atom.
std::expected<std::string, NameError> name_fused(const Molecule& m, const Rings& rings, const Fused& fused);

}  // namespace kelvane::naming
