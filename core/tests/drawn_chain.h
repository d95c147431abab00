// A long chain of carbons drawn as a zig-zag at the standard bond spacing,
// for benchmarks that time whole files; callers change elements, charges
// and orders to suit what they time.
#pragma once

#include "model/molecule.h"

namespace kelvane::testing {

// Atom i at (16.6 i, 9.6 (i mod 2)), bonded to atom i - 1 by a single bond.
inline Molecule drawn_chain(int n) {
  Molecule m;
  AtomId prev{};
  for (int i = 0; i < n; ++i) {
    Atom a;
    a.element = Element(6);
    a.x = 16.6 * i;
    a.y = (i % 2) * 9.6;
    const AtomId id = m.add_atom(a);
    if (i) m.add_bond(prev, id);
    prev = id;
  }
  return m;
}

}  // namespace kelvane::testing
