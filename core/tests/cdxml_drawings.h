// Small drawings written as CDXML and CDX in tests: ethanol, a labelled
// phenyl, and ferrocene with an electron-pair arrow. Coordinates are drawing
// units (a standard bond is 19.2, y down), written out so that the expected
// files do not depend on the maths library.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "document/annotation.h"
#include "graph_builder.h"
#include "model/molecule.h"

namespace kelvane::testing {

// Not "Drawing": the stereo tests' Drawing is linked into the same test
// program, and two classes of one name there break the one-definition rule.
struct AnnotatedDrawing {
  Molecule molecule;
  Annotations annotations;
};

inline AnnotatedDrawing ethanol() {
  AnnotatedDrawing d;
  Molecule& m = d.molecule;
  const AtomId c1 = add_atom(m, 6, 0, 0);
  const AtomId c2 = add_atom(m, 6, 19.2, 0);
  const AtomId o = add_atom(m, 8, 28.8, 16.6277);
  m.add_bond(c1, c2);
  m.add_bond(c2, o);
  return d;
}

// Acetophenone with its phenyl drawn as the label "Ph".
inline AnnotatedDrawing labelled_phenyl() {
  AnnotatedDrawing d;
  Molecule& m = d.molecule;
  const AtomId me = add_atom(m, 6, 0, 0);
  const AtomId co = add_atom(m, 6, 16.6277, 9.6);
  const AtomId o = add_atom(m, 8, 16.6277, 28.8);
  const AtomId ph = add_atom(m, 6, 33.2554, 0, "Ph");
  m.add_bond(me, co);
  m.add_bond(co, o, BondOrder::Double);
  m.add_bond(co, ph);
  return d;
}

// Iron(2+) between two cyclopentadienide rings, each joined to it by one
// haptic bond, and a curved arrow moving an electron pair from a ring carbon
// to the iron.
inline AnnotatedDrawing ferrocene_with_arrow() {
  // A regular pentagon of side 19.2 around (0, 0), first corner at the top.
  constexpr double kPentagon[5][2] = {
      {0.0, -16.3327}, {15.5333, -5.0471}, {9.6000, 13.2135}, {-9.6000, 13.2135}, {-15.5333, -5.0471}};
  AnnotatedDrawing d;
  Molecule& m = d.molecule;
  std::vector<AtomId> rings[2];
  for (int r = 0; r < 2; ++r) {
    const double cy = r == 0 ? -38.4 : 38.4;
    for (const auto& p : kPentagon) rings[r].push_back(add_atom(m, 6, p[0], cy + p[1]));
    for (int i = 0; i < 5; ++i)
      m.add_bond(rings[r][i], rings[r][(i + 1) % 5], i == 0 || i == 2 ? BondOrder::Double : BondOrder::Single);
    m.atom_mut(rings[r][4])->charge = -1;
  }
  const AtomId fe = add_atom(m, 26, 0, 0);
  m.atom_mut(fe)->charge = 2;
  m.add_multi(fe, rings[0], false);
  m.add_multi(fe, rings[1], false);
  annotation::Arrow arrow;
  const Atom& from = *m.atom(rings[0][4]);
  arrow.x1 = from.x;
  arrow.y1 = from.y;
  arrow.x2 = -4.8;
  arrow.y2 = -4.8;
  arrow.kind = ArrowKind::ElectronPair;
  arrow.bow = 0.3;
  arrow.from = Anchor::to_lone_pair(rings[0][4], 0);
  arrow.to = Anchor::to_atom(fe);
  d.annotations.add(arrow);
  return d;
}

}  // namespace kelvane::testing
