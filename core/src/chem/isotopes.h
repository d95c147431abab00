// Natural isotopes of the common elements: monoisotopic (exact) mass and the
// isotope pattern of a formula.
#pragma once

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

// Sum of count x monoisotopic mass in ascending atomic number; absent when an
// element (count 0 included) has no monoisotopic mass.
std::optional<double> exact_mass(const Formula& f);

// The mass numbers of the element's natural isotopes averaged by abundance
// (1.000115 for hydrogen, 16.0045 for oxygen); absent without isotope data.
std::optional<double> mean_mass_number(std::uint8_t element);

// Peaks by nominal mass, each at least 0.1 % of the highest; absent when the
// formula is uncertain, empty, or holds an element without isotope data.
std::optional<std::vector<Peak>> pattern(const Formula& f);

}  // namespace kelvane::isotopes
