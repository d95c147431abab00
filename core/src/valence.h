// Valence rules: allowed valences of charged atoms, bond order sums and
// implicit hydrogen counts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "molecule.h"

namespace kelvane::valence {

// The valence weight of a bond order (Aromatic 1, Dative and Hydrogen 0).
std::int32_t order_weight(BondOrder order);

std::vector<std::uint8_t> allowed_valences(Element element, std::int8_t charge);
std::uint32_t bond_order_sum(const Molecule& m, AtomId atom);
bool takes_aromatic_double(const Molecule& m, AtomId atom);
std::optional<std::uint8_t> implicit_hydrogens(const Molecule& m, AtomId atom);
// "no standard valence", "3", "3 or 5", "1, 3, 5 or 7".
std::string list_valences(const std::vector<std::uint8_t>& valences);

}  // namespace kelvane::valence
