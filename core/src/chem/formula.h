// Molecular formula of a structure, implicit hydrogens and abbreviation
// labels counted in, with its Hill text, standard weight, empirical formula
// and elemental analysis.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/molecule.h"

namespace kelvane {

struct Formula {
  // (atomic number, mass number) to the number of atoms so labelled.
  using Labels = std::map<std::pair<std::uint8_t, std::uint16_t>, std::uint32_t>;

  // Atomic number to count, ascending. A count of 0 may be present (a
  // residue label that lost more hydrogens than it had).
  std::map<std::uint8_t, std::uint32_t> counts;
  std::int32_t charge = 0;
  // Some atom's contribution could not be determined.
  bool uncertain = false;
  // The atoms among `counts` that carry a mass number. They weigh as their
  // nuclide; the Hill text and the empirical formula count elements only.
  Labels labelled;

  // The labels of one element, ascending mass number.
  std::ranges::subrange<Labels::const_iterator> labels_of(std::uint8_t element) const {
    return {labelled.lower_bound({element, 0}), labelled.upper_bound({element, UINT16_MAX})};
  }

  // Hill order: C, H, then the rest by symbol; without carbon every element
  // by symbol. "-" when nothing is written; a charge suffix such as "2-".
  std::string hill() const;
  // Sum of count x standard weight in ascending atomic number, labelled atoms
  // at their nuclide's mass; absent when an element with unlabelled atoms has
  // no standard weight or a label names an unknown nuclide.
  std::optional<double> weight() const;
  // Hill text with every count divided by their greatest common divisor;
  // absent when uncertain or when the divisor is 1.
  std::optional<std::string> empirical() const;
  // (symbol, mass percent) per element, sorted by symbol; each element's mass
  // as the weight counts it.
  std::optional<std::vector<std::pair<std::string, double>>> elemental_analysis() const;

  friend bool operator==(const Formula&, const Formula&) = default;
};

namespace formula {

Formula formula(const Molecule& m);

// Adds one atom's contribution to `counts`, and to `labelled` when the atom
// counts as its element and carries a mass number; sets `uncertain` when it
// cannot be determined. A stale atom adds nothing.
void account(const Molecule& m, AtomId atom, std::map<std::uint8_t, std::uint32_t>& counts, bool& uncertain,
             Formula::Labels& labelled);

// Appends the symbol and, when not 1, the count; nothing for a count of 0.
void push_term(std::string& out, std::string_view symbol, std::uint32_t count);

}  // namespace formula
}  // namespace kelvane
