// Natural isotopes of the common elements: monoisotopic (exact) mass and the
// isotope pattern of a formula.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "formula.h"

namespace kelvane::isotopes {

struct Isotope {
  double mass = 0.0;
  double abundance = 0.0;
};

// One peak of an isotope pattern.
struct Peak {
  double mass = 0.0;      // unified atomic mass units
  double relative = 0.0;  // percent of the highest peak
  friend bool operator==(const Peak&, const Peak&) = default;
};

// The element's natural isotopes, lightest first; empty for elements
// without isotope data.
std::span<const Isotope> natural(std::uint8_t element);

// The mass of the element's most abundant isotope.
std::optional<double> monoisotopic_mass(std::uint8_t element);

// Sum of count x monoisotopic mass in ascending atomic number; absent when an
// element (count 0 included) has no monoisotopic mass.
std::optional<double> exact_mass(const Formula& f);

// Peaks by nominal mass, each at least 0.1 % of the highest; absent when the
// formula is uncertain, empty, or holds an element without isotope data.
std::optional<std::vector<Peak>> pattern(const Formula& f);

}  // namespace kelvane::isotopes
