// Molecular formula of a structure, implicit hydrogens and abbreviation
// labels counted in, with its Hill text, standard weight, empirical formula
// and elemental analysis.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/molecule.h"

namespace kelvane {

struct Formula {
  // Atomic number to count, ascending. A count of 0 may be present (a
  // residue label that lost more hydrogens than it had).
  std::map<std::uint8_t, std::uint32_t> counts;
  std::int32_t charge = 0;
  // Some atom's contribution could not be determined.
  bool uncertain = false;

  // Hill order: C, H, then the rest by symbol; without carbon every element
  // by symbol. "-" when nothing is written; a charge suffix such as "2-".
  std::string hill() const;
  // Sum of count x standard weight in ascending atomic number; absent when an
  // element has no standard weight.
  std::optional<double> weight() const;
  // Hill text with every count divided by their greatest common divisor;
  // absent when uncertain or when the divisor is 1.
  std::optional<std::string> empirical() const;
  // (symbol, mass percent) per element, sorted by symbol.
  std::optional<std::vector<std::pair<std::string, double>>> elemental_analysis() const;

  friend bool operator==(const Formula&, const Formula&) = default;
};

namespace formula {

Formula formula(const Molecule& m);

// Adds one atom's contribution to `counts`; sets `uncertain` when it cannot
// be determined. A stale atom adds nothing.
void account(const Molecule& m, AtomId atom, std::map<std::uint8_t, std::uint32_t>& counts, bool& uncertain);

// Appends the symbol and, when not 1, the count; nothing for a count of 0.
void push_term(std::string& out, std::string_view symbol, std::uint32_t count);

}  // namespace formula
}  // namespace kelvane
