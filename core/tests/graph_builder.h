// Builds a small test molecule from atomic numbers and (first, second, order)
// bonds given by position.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "model/molecule.h"

namespace kelvane::testing {

using Bonds = std::vector<std::tuple<int, int, BondOrder>>;

// The n-th atom added to a fresh molecule (generation 0), and a list of them.
inline AtomId id(std::uint32_t index) { return AtomId{index, 0}; }
inline std::vector<AtomId> ids(std::initializer_list<std::uint32_t> indices) {
  std::vector<AtomId> out;
  for (std::uint32_t i : indices) out.push_back(id(i));
  return out;
}

inline Molecule build(const std::vector<int>& elements, const Bonds& bonds) {
  Molecule m;
  for (int e : elements) {
    Atom a;
    a.element = Element(static_cast<std::uint8_t>(e));
    m.add_atom(a);
  }
  for (auto [x, y, o] : bonds)
    m.add_bond(AtomId{static_cast<std::uint32_t>(x), 0}, AtomId{static_cast<std::uint32_t>(y), 0}, o);
  return m;
}

// Adds an atom of the element at (x, y), with a label when one is given.
inline AtomId add_atom(Molecule& m, int element, double x, double y, std::optional<std::string> label = std::nullopt) {
  Atom a;
  a.element = Element(static_cast<std::uint8_t>(element));
  a.x = x;
  a.y = y;
  a.label = std::move(label);
  return m.add_atom(std::move(a));
}

}  // namespace kelvane::testing
