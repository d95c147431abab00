// Drawn double-bond geometry: recorded configurations of double bonds.
#pragma once

#include "molecule.h"

namespace kelvane::geom_ez {

// A recorded double-bond configuration: whether `first_ref` (a neighbour of
// `first`) and `second_ref` (a neighbour of `second`) lie on the same side.
struct Constraint {
  AtomId first{};
  AtomId second{};
  AtomId first_ref{};
  AtomId second_ref{};
  bool cis = false;
};

}  // namespace kelvane::geom_ez
