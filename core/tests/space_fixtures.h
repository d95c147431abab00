// The XYZ fixtures of testdata/space and small generated point sets, for
// tests and benchmarks that start below the XYZ reader (bonds, orders, the
// molecule from a reading).
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "formats/xyz.h"
#include "space/perception.h"
#include "text/text.h"

namespace kelvane::testing {

// The bytes of testdata/space/<name>.xyz; empty when it cannot be read.
inline std::string xyz_text(std::string_view name) {
  std::ifstream in(std::string(KELVANE_TESTDATA) + "/space/" + std::string(name) + ".xyz", std::ios::binary);
  std::stringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

// The atoms of the fixture's first frame; empty when it cannot be read.
inline std::vector<formats::coords3d::Atom3> xyz_atoms(std::string_view name) {
  const std::string all = xyz_text(name);
  const std::vector<std::string_view> lines = text::lines(all);
  std::vector<formats::coords3d::Atom3> atoms;
  if (lines.empty()) return atoms;
  const auto count = text::parse_int<std::size_t>(text::trim(lines[0]));
  for (std::size_t k = 2; count && k < lines.size() && atoms.size() < *count; ++k) {
    const std::vector<std::string_view> f = text::split_white(lines[k]);
    const auto element = formats::xyz::element_of(f.at(0));
    formats::coords3d::Atom3 a;
    a.element = element ? element->element.number : 0;
    a.isotope = element ? element->isotope : std::nullopt;
    a.x = text::parse_f64(f.at(1)).value_or(0.0);
    a.y = text::parse_f64(f.at(2)).value_or(0.0);
    a.z = text::parse_f64(f.at(3)).value_or(0.0);
    atoms.push_back(a);
  }
  return atoms;
}

inline formats::coords3d::Atom3 atom3(std::uint8_t element, double x, double y = 0.0, double z = 0.0) {
  formats::coords3d::Atom3 a;
  a.element = element;
  a.x = x;
  a.y = y;
  a.z = z;
  return a;
}

// A zigzag polyene of n carbons (n even) in the xy plane, with its
// hydrogens: carbon k at (step k, 0) or (step k, rise) for odd k, its
// hydrogen beside it, a second hydrogen on each end carbon.
inline std::vector<formats::coords3d::Atom3> polyene(std::size_t n, double step, double rise) {
  std::vector<formats::coords3d::Atom3> atoms;
  for (std::size_t k = 0; k < n; ++k) {
    const double x = step * static_cast<double>(k);
    atoms.push_back(atom3(6, x, k % 2 ? rise : 0.0));
    atoms.push_back(atom3(1, x, k % 2 ? rise + 1.08 : -1.08));
  }
  atoms.push_back(atom3(1, -0.9, -0.5));
  atoms.push_back(atom3(1, step * static_cast<double>(n - 1) + 0.9, rise + 0.78));
  return atoms;
}

// Copies of the thiophene fixture 7 Angstrom apart, each listed from a
// carbon beside the sulfur (C C C C S, then the hydrogens): the bond-order
// search meets each ring first as C=S=C. Empty when the fixture is missing.
inline std::vector<formats::coords3d::Atom3> thiophenes_listed_from_beside_sulfur(int count) {
  const std::vector<formats::coords3d::Atom3> ring = xyz_atoms("thiophene");
  std::vector<formats::coords3d::Atom3> atoms;
  if (ring.size() != 9) return atoms;
  for (int copy = 0; copy < count; ++copy)
    for (const std::size_t k : {2, 1, 0, 4, 3, 5, 6, 7, 8}) {
      formats::coords3d::Atom3 a = ring[k];
      a.x += 7.0 * copy;
      a.y += 3.0 * (copy % 2);
      atoms.push_back(a);
    }
  return atoms;
}

}  // namespace kelvane::testing
