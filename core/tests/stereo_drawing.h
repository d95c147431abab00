// Hand-placed drawings for the stereo tests: atoms at given drawing
// coordinates (x right, y down, depth toward the viewer), bonds with marks.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "molecule.h"

namespace kelvane::testing {

struct Drawing {
  Molecule m;

  AtomId atom(int z, double x, double y, double depth = 0.0) {
    Atom a;
    a.element = Element(static_cast<std::uint8_t>(z));
    a.x = x;
    a.y = y;
    a.depth = depth;
    return m.add_atom(a);
  }
  AtomId isotope(int z, int mass, double x, double y) {
    const AtomId id = atom(z, x, y);
    m.atom_mut(id)->isotope = static_cast<std::uint16_t>(mass);
    return id;
  }
  BondId bond(AtomId a, AtomId b, BondOrder order = BondOrder::Single, BondStereo stereo = BondStereo::Plain) {
    return *m.add_bond(a, b, order, stereo);
  }
  BondId wedge(AtomId from, AtomId to) { return bond(from, to, BondOrder::Single, BondStereo::Wedge); }
  BondId hash(AtomId from, AtomId to) { return bond(from, to, BondOrder::Single, BondStereo::Hash); }
  BondId dbl(AtomId a, AtomId b) { return bond(a, b, BondOrder::Double); }
  const Bond& at(BondId b) const { return *m.bond(b); }
  Atom& atom_at(AtomId a) { return *m.atom_mut(a); }
};

}  // namespace kelvane::testing
