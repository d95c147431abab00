// Stereogenic axes: allenes and hindered biaryl bonds, with the helicity
// their wedge and hash marks state.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "model/molecule.h"

namespace kelvane::axial {

inline constexpr std::uint8_t kBiaryl = 0;
inline constexpr std::uint8_t kAllene = 1;

struct Axis {
  std::uint8_t kind = kBiaryl;
  AtomId centre{};  // an allene's central carbon; a biaryl axis repeats `first`
  AtomId first{};
  AtomId second{};
  std::uint8_t helicity = 0;
};

// The reference point of an axis end in the mirrored frame (x, -y, depth).
struct TopGroup {
  double x = 0.0;
  double y = 0.0;
  double depth = 0.0;
  bool has_depth = false;  // some substituent of the end carries a mark
};

// Allenes in atom slot order, then biaryl axes in bond slot order; only axes
// whose helicity the drawing determines.
std::vector<Axis> axes(const Molecule& m);

// 0 or 1, or 2 when the drawing does not determine it.
std::uint8_t helix(const Molecule& m, AtomId a, AtomId partner_a, AtomId b, AtomId partner_b);

std::optional<TopGroup> top_group(const Molecule& m, AtomId end, AtomId partner);

// The end's reference substituent: its only neighbour besides the partner, or
// the higher ranked of two.
std::optional<AtomId> top_group_atom(const Molecule& m, AtomId end, AtomId partner);

}  // namespace kelvane::axial
