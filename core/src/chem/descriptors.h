// Small structural descriptors: the aromatic-ring test, heavy neighbours and
// the amide test.
#pragma once

#include <cstdint>
#include <vector>

#include "chem/rings.h"
#include "model/molecule.h"

namespace kelvane::descriptors {

// Whether one ring (its atoms in cycle order) is aromatic: all its bonds
// Aromatic, or a Hückel count of its electrons when drawn with double bonds.
// `rings` is the molecule's ring list, used to tell ring-to-ring double bonds
// from exocyclic ones.
bool is_aromatic_ring(const Molecule& m, const std::vector<Ring>& rings, const std::vector<AtomId>& ring);
// The same with the molecule's ring atoms marked per atom slot
// (`rings::ring_atoms`), for asking about many rings of one molecule.
bool is_aromatic_ring_marked(const Molecule& m, const std::vector<char>& ring_atoms, const std::vector<AtomId>& ring);

// Live, non-hydrogen neighbours of `atom` other than `except`.
std::uint32_t heavy_neighbors(const Molecule& m, AtomId atom, AtomId except);

// Whether c is a carbon double-bonded to an oxygen and n is a nitrogen.
bool is_amide(const Molecule& m, AtomId c, AtomId n);

}  // namespace kelvane::descriptors
