// Nuclide masses and natural isotopes: monoisotopic (exact) mass and the
// isotope pattern of a formula. Masses are in unified atomic mass units.
// Every element with a natural isotopic composition has isotope data (those
// with a standard atomic weight); the others have none, though their
// nuclides still have masses for atoms labelled with a mass number.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "chem/formula.h"

namespace kelvane::isotopes {

// One peak of an isotope pattern.
struct Peak {
  double mass = 0.0;      // unified atomic mass units
  double relative = 0.0;  // percent of the highest peak
  friend bool operator==(const Peak&, const Peak&) = default;
};

// The mass of one nuclide; absent for a mass number the tables do not list.
std::optional<double> nuclide_mass(std::uint8_t element, std::uint16_t mass_number);

// Sum over the elements in ascending atomic number: unlabelled atoms at the
// monoisotopic mass (the most abundant natural isotope), labelled ones at
// their nuclide's mass. Absent when an element (count 0 included) has
// unlabelled atoms and no natural isotopes, or a label names an unknown
// nuclide.
std::optional<double> exact_mass(const Formula& f);

// The mass number of the element's most abundant natural isotope (12 for
// carbon, 35 for chlorine); absent without isotope data.
std::optional<std::uint16_t> most_abundant_mass_number(std::uint8_t element);

// The mass numbers of the element's natural isotopes averaged by abundance
// (1.000115 for hydrogen, 16.0045 for oxygen); absent without isotope data.
std::optional<double> mean_mass_number(std::uint8_t element);

// Peaks by nominal mass, each at least 0.1 % of the highest; labelled atoms
// count as their one nuclide. Absent when the formula is uncertain or empty,
// or for the same reasons as the exact mass.
std::optional<std::vector<Peak>> pattern(const Formula& f);

}  // namespace kelvane::isotopes
