#include "stereo/geom_ez.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "chem/rings.h"
#include "stereo/cip.h"
#include "stereo_drawing.h"

namespace kelvane::geom_ez {
namespace {

using testing::Drawing;

// But-2-ene: C1-C2=C3-C4, C2 at the origin and C3 to its right.
struct Butene {
  Drawing d;
  AtomId c1, c2, c3, c4;
  BondId db;
  Butene(double x1, double y1, double x4, double y4) {
    c1 = d.atom(6, x1, y1);
    c2 = d.atom(6, 0, 0);
    c3 = d.atom(6, 19.2, 0);
    c4 = d.atom(6, x4, y4);
    d.bond(c1, c2);
    db = d.dbl(c2, c3);
    d.bond(c3, c4);
  }
  static Butene cis() { return Butene(-9.6, 16.6, 28.8, 16.6); }
  static Butene trans() { return Butene(-9.6, 16.6, 28.8, -16.6); }
  Constraint constraint(bool cis) const { return {c2, c3, c1, c4, cis}; }
};

TEST(GeomEzSide, SignedSineAgainstTheLine) {
  Butene b = Butene::cis();
  EXPECT_NEAR(side(b.d.m, b.c2, b.c3, b.c1), std::sin(2 * 3.141592653589793 / 3), 1e-3);
  // Seen from C3 toward C2 the same atom lies on the other side.
  EXPECT_NEAR(side(b.d.m, b.c3, b.c2, b.c1), -19.2 * 16.6 / (std::sqrt(28.8 * 28.8 + 16.6 * 16.6) * 19.2), 1e-12);
  EXPECT_EQ(side(b.d.m, b.c2, b.c2, b.c1), 0.0);  // zero-length line
  EXPECT_EQ(side(b.d.m, b.c2, b.c3, AtomId{9, 0}), 0.0);
}

TEST(GeomEzDrawnCis, CisTransAndUndetermined) {
  EXPECT_EQ(drawn_cis(Butene::cis().d.m, Butene::cis().constraint(false)), 1);
  EXPECT_EQ(drawn_cis(Butene::trans().d.m, Butene::trans().constraint(true)), 0);
  // A reference drawn on the bond's line (180 degrees), or within 2 degrees.
  Butene straight(-19.2, 0, 28.8, 16.6);
  EXPECT_EQ(drawn_cis(straight.d.m, straight.constraint(true)), 2);
  Butene nearly(-19.2, -0.5, 28.8, 16.6);
  EXPECT_EQ(drawn_cis(nearly.d.m, nearly.constraint(true)), 2);
  Butene stale = Butene::cis();
  stale.d.m.remove_atom(stale.c4);
  EXPECT_EQ(drawn_cis(stale.d.m, stale.constraint(true)), 2);
  for (int which = 0; which < 4; ++which) {
    Butene nan = Butene::cis();
    const AtomId ids[] = {nan.c1, nan.c2, nan.c3, nan.c4};
    nan.d.atom_at(ids[which]).y = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(drawn_cis(nan.d.m, nan.constraint(true)), 2) << which;
  }
}

TEST(GeomEzSnapshot, AcyclicDoubleBondsWithSubstituentsAtBothEnds) {
  Butene b = Butene::cis();
  // A second substituent at C2 with a lower id than C1 would be preferred;
  // here C1 has the lowest id.
  b.d.bond(b.c2, b.d.atom(17, -9.6, -16.6));
  // Terminal double bond: no constraint.
  const AtomId t1 = b.d.atom(6, 100, 0);
  b.d.dbl(t1, b.d.atom(6, 119.2, 0));
  b.d.bond(t1, b.d.atom(6, 90, 16.6));
  const auto cs = snapshot(b.d.m, rings::perceive(b.d.m));
  ASSERT_EQ(cs.size(), 1u);
  EXPECT_EQ(cs[0].first, b.c2);
  EXPECT_EQ(cs[0].second, b.c3);
  EXPECT_EQ(cs[0].first_ref, b.c1);
  EXPECT_EQ(cs[0].second_ref, b.c4);
  EXPECT_TRUE(cs[0].cis);

  // A double bond in a ring is never recorded.
  Drawing ring;
  std::vector<AtomId> r;
  for (int i = 0; i < 8; ++i)
    r.push_back(ring.atom(6, 25 * std::cos(i * 0.785398), 25 * std::sin(i * 0.785398)));
  for (int i = 0; i < 8; ++i) ring.bond(r[i], r[(i + 1) % 8], i == 0 ? BondOrder::Double : BondOrder::Single);
  EXPECT_TRUE(snapshot(ring.m, rings::perceive(ring.m)).empty());
}

TEST(GeomEzHalfBeyond, ChainHalvesAndRings) {
  Butene b = Butene::cis();
  const AtomId tail = b.d.atom(6, 40, 20);
  b.d.bond(b.c4, tail);
  EXPECT_EQ(half_beyond(b.d.m, b.c2, b.c3), (std::vector<AtomId>{b.c3, b.c4, tail}));
  EXPECT_EQ(half_beyond(b.d.m, b.c3, b.c2), (std::vector<AtomId>{b.c2, b.c1}));
  b.d.bond(tail, b.c1);  // now a ring
  EXPECT_EQ(half_beyond(b.d.m, b.c2, b.c3), std::nullopt);
}

TEST(GeomEzApply, MatchingConstraintsMoveNothing) {
  Butene b = Butene::trans();
  const Molecule before = b.d.m;
  EXPECT_EQ(apply(b.d.m, {b.constraint(false)}), 0u);
  for (AtomId a : before.atom_ids()) {
    EXPECT_EQ(b.d.m.atom(a)->x, before.atom(a)->x);
    EXPECT_EQ(b.d.m.atom(a)->y, before.atom(a)->y);
  }
}

TEST(GeomEzApply, MirrorsTheHalfBeyondTheSecondAtom) {
  for (bool reversed : {false, true}) {
    Butene b = Butene::trans();
    const Atom c1 = *b.d.m.atom(b.c1);
    const Constraint c = reversed ? Constraint{b.c3, b.c2, b.c4, b.c1, true} : b.constraint(true);
    EXPECT_EQ(apply(b.d.m, {c}), 1u);
    EXPECT_EQ(drawn_cis(b.d.m, b.constraint(false)), 1);
    if (!reversed) {
      // The first atom's side never moves; C4 is reflected across the bond.
      EXPECT_EQ(b.d.m.atom(b.c1)->x, c1.x);
      EXPECT_EQ(b.d.m.atom(b.c1)->y, c1.y);
      EXPECT_NEAR(b.d.m.atom(b.c4)->x, 28.8, 1e-9);
      EXPECT_NEAR(b.d.m.atom(b.c4)->y, 16.6, 1e-9);
      EXPECT_EQ(b.d.m.atom(b.c3)->y, 0.0);
    }
  }
}

TEST(GeomEzApply, TurnsACollinearReferenceBeforeJudging) {
  for (bool cis : {true, false}) {
    Butene b(-19.2, 0, 28.8, 16.6);
    EXPECT_EQ(apply(b.d.m, {b.constraint(cis)}), cis ? 1u : 0u);
    EXPECT_EQ(drawn_cis(b.d.m, b.constraint(cis)), cis ? 1 : 0);
    // The half beyond C3 (C4 only) was turned first and still left C1 on the
    // line, so C1 was turned by 60 degrees about C2 as well.
    EXPECT_NEAR(b.d.m.atom(b.c1)->x, -9.6, 1e-9);
    EXPECT_NEAR(std::abs(b.d.m.atom(b.c1)->y), 16.627687752661224, 1e-9);
  }
  // A turned second half that settles it stops there.
  Butene b(-9.6, 16.6, 38.4, 0);
  EXPECT_EQ(apply(b.d.m, {b.constraint(true)}), 0u);
  EXPECT_EQ(b.d.m.atom(b.c1)->x, -9.6);
  EXPECT_NEAR(b.d.m.atom(b.c4)->x, 19.2 + 19.2 * 0.5000000000000001, 1e-9);
  EXPECT_NEAR(b.d.m.atom(b.c4)->y, 19.2 * 0.8660254037844386, 1e-9);
}

TEST(GeomEzApply, SecondSubstituentOnTheReferencesSideIsMirrored) {
  // C3 carries C4 and a chlorine fanned out on one side of the double bond,
  // as a crowded layout once drew it: C1 and C4 read cis as recorded, yet
  // the drawing stated no geometry, because the chlorine read the other way.
  const double h = 19.2 * 0.8660254037844386;
  for (bool crowded : {true, false}) {
    SCOPED_TRACE(crowded);
    Butene b(-9.6, h, 9.6, h);
    const AtomId cl = b.d.atom(17, 28.8, crowded ? h : -h);
    b.d.bond(b.c3, cl);
    const Molecule before = b.d.m;
    EXPECT_EQ(cip::geometries(b.d.m).empty(), crowded);
    EXPECT_EQ(apply(b.d.m, {b.constraint(true)}), crowded ? 1u : 0u);
    // Only the chlorine moved, to the far side: the chlorine and C1 are
    // trans, so the bond reads E.
    for (AtomId a : {b.c1, b.c2, b.c3, b.c4}) {
      EXPECT_EQ(b.d.m.atom(a)->x, before.atom(a)->x);
      EXPECT_EQ(b.d.m.atom(a)->y, before.atom(a)->y);
    }
    EXPECT_NEAR(b.d.m.atom(cl)->x, 28.8, 1e-9);
    EXPECT_NEAR(b.d.m.atom(cl)->y, -h, 1e-9);
    EXPECT_EQ(cip::geometries(b.d.m), (std::vector<cip::BondGeometry>{{b.c2, b.c3, cip::Geometry::Trans, false}}));
  }
  // On a ring bond the substituent is moved about its atom instead, out of
  // the ring to the far side of the bond; the ring stays as drawn.
  Drawing d;
  std::vector<AtomId> r;
  const double radius = 19.2 / (2 * std::sin(3.141592653589793 / 8));
  for (int i = 0; i < 8; ++i)
    r.push_back(d.atom(6, radius * std::cos(2 * 3.141592653589793 * i / 8),
                       radius * std::sin(2 * 3.141592653589793 * i / 8)));
  for (int i = 0; i < 8; ++i) d.bond(r[i], r[(i + 1) % 8], i == 0 ? BondOrder::Double : BondOrder::Single);
  // A methyl on r1 inside the ring, on the side of r2.
  const AtomId me = d.atom(6, 0.4 * radius * std::cos(2 * 3.141592653589793 / 8),
                           0.4 * radius * std::sin(2 * 3.141592653589793 / 8));
  d.bond(r[1], me);
  const Constraint cis{r[0], r[1], r[7], r[2], true};
  ASSERT_EQ(drawn_cis(d.m, cis), 1);
  ASSERT_TRUE(cip::geometries(d.m).empty());
  const Molecule before = d.m;
  EXPECT_EQ(apply(d.m, {cis}), 1u);
  for (AtomId a : r) {
    EXPECT_EQ(d.m.atom(a)->x, before.atom(a)->x);
    EXPECT_EQ(d.m.atom(a)->y, before.atom(a)->y);
  }
  const Atom &m1 = *d.m.atom(me), &a1 = *d.m.atom(r[1]);
  EXPECT_NEAR(std::hypot(m1.x - a1.x, m1.y - a1.y), 0.6 * radius, 1e-9);
  EXPECT_GT(std::hypot(m1.x, m1.y), radius);
  EXPECT_LT(side(d.m, r[0], r[1], me) * side(d.m, r[0], r[1], r[2]), 0.0);
  EXPECT_EQ(d.at(*d.m.bond_between(r[0], r[1])).stereo, BondStereo::Plain);
  EXPECT_EQ(cip::geometries(d.m).size(), 1u);
}

TEST(GeomEzApply, WrongRingDoubleBondBendsALargeRingOrBecomesWavy) {
  // A ring of 8 or more atoms is bent inward at the second atom of the bond:
  // drawn trans, bond lengths kept, nothing marked. A six-membered ring
  // cannot hold a trans bond: it is marked Wavy and nothing moves.
  for (int n : {6, 8, 10}) {
    SCOPED_TRACE(n);
    Drawing d;
    std::vector<AtomId> r;
    const double radius = 19.2 / (2 * std::sin(3.141592653589793 / n));
    for (int i = 0; i < n; ++i)
      r.push_back(d.atom(6, radius * std::cos(2 * 3.141592653589793 * i / n),
                         radius * std::sin(2 * 3.141592653589793 * i / n)));
    BondId db{};
    for (int i = 0; i < n; ++i) {
      const BondId b = d.bond(r[i], r[(i + 1) % n], i == 0 ? BondOrder::Double : BondOrder::Single);
      if (i == 0) db = b;
    }
    // A methyl on the bent atom goes with it.
    const AtomId me = d.atom(6, 1.6 * radius * std::cos(2 * 3.141592653589793 / n),
                             1.6 * radius * std::sin(2 * 3.141592653589793 / n));
    d.bond(r[1], me);
    const Molecule before = d.m;
    // Drawn cis (both neighbours inside), recorded trans.
    const Constraint trans{r[0], r[1], r[n - 1], r[2], false};
    const bool large = n >= 8;
    EXPECT_EQ(apply(d.m, {trans}), large ? 1u : 0u);
    EXPECT_EQ(d.at(db).stereo, large ? BondStereo::Plain : BondStereo::Wavy);
    EXPECT_EQ(drawn_cis(d.m, trans), large ? 0 : 1);
    for (int i = 0; i < n; ++i)
      if (i != 1) {
        EXPECT_EQ(d.m.atom(r[i])->x, before.atom(r[i])->x);
      }
    EXPECT_EQ(d.m.atom(r[1])->x != before.atom(r[1])->x, large);
    const auto length = [&](AtomId a, AtomId b) {
      return std::hypot(d.m.atom(a)->x - d.m.atom(b)->x, d.m.atom(a)->y - d.m.atom(b)->y);
    };
    EXPECT_NEAR(length(r[0], r[1]), 19.2, 1e-9);
    EXPECT_NEAR(length(r[1], r[2]), 19.2, 1e-9);
    EXPECT_NEAR(length(r[1], me), 0.6 * radius, 1e-9);
  }
  // Both atoms of the bond are also spiro atoms of a cyclopropane: neither
  // can be bent alone. The part cut off by an end of the bond and another
  // ring atom is mirrored across the line through the two instead, which
  // keeps every bond length.
  Drawing d;
  const double radius = 19.2 / (2 * std::sin(3.141592653589793 / 8));
  std::vector<AtomId> r;
  for (int i = 0; i < 8; ++i)
    r.push_back(d.atom(6, radius * std::cos(2 * 3.141592653589793 * i / 8),
                       radius * std::sin(2 * 3.141592653589793 * i / 8)));
  for (int i = 0; i < 8; ++i) d.bond(r[i], r[(i + 1) % 8], i == 0 ? BondOrder::Double : BondOrder::Single);
  for (int i = 0; i < 2; ++i) {
    // Copied: adding the first atom may move the molecule's atoms.
    const double x = d.m.atom(r[i])->x * 1.8, y = d.m.atom(r[i])->y * 1.8;
    const AtomId p = d.atom(6, x, y - 9.6), q = d.atom(6, x, y + 9.6);
    d.bond(r[i], p);
    d.bond(p, q);
    d.bond(q, r[i]);
  }
  const Molecule before = d.m;
  const Constraint trans{r[0], r[1], r[7], r[2], false};
  EXPECT_GT(apply(d.m, {trans}), 0u);
  EXPECT_EQ(d.at(*d.m.bond_between(r[0], r[1])).stereo, BondStereo::Plain);
  EXPECT_EQ(drawn_cis(d.m, trans), 0);
  const auto length = [](const Molecule& m, AtomId a, AtomId b) {
    return std::hypot(m.atom(a)->x - m.atom(b)->x, m.atom(a)->y - m.atom(b)->y);
  };
  for (BondId b : d.m.bond_ids())
    EXPECT_NEAR(length(d.m, d.at(b).first, d.at(b).second), length(before, d.at(b).first, d.at(b).second), 1e-9);
  const std::vector<AtomId> ids = d.m.atom_ids();
  for (std::size_t i = 0; i < ids.size(); ++i)
    for (std::size_t j = i + 1; j < ids.size(); ++j) EXPECT_GT(length(d.m, ids[i], ids[j]), 0.35 * 19.2);
}

TEST(GeomEzApply, ChainAcrossARingIsRedrawnAsAnArc) {
  // A chain of seven atoms bridging para positions of a benzene, drawn
  // straight through the ring as a crowded layout once drew it, its Z
  // double bond on the line. The chain is drawn anew as an arc of standard
  // bonds around the ring, with the bond cis; the benzene stays.
  Drawing d;
  std::vector<AtomId> h;
  for (int i = 0; i < 6; ++i)
    h.push_back(d.atom(6, 19.2 * std::cos(3.141592653589793 * i / 3), 19.2 * std::sin(3.141592653589793 * i / 3)));
  for (int i = 0; i < 6; ++i) d.bond(h[i], h[(i + 1) % 6], i % 2 ? BondOrder::Double : BondOrder::Single);
  std::vector<AtomId> c;
  for (int i = 0; i < 7; ++i) c.push_back(d.atom(6, 19.2 - 38.4 * (i + 1) / 8, 0.0));
  d.bond(h[0], c[0]);
  for (int i = 0; i + 1 < 7; ++i) d.bond(c[i], c[i + 1], i == 1 ? BondOrder::Double : BondOrder::Single);
  d.bond(c[6], h[3]);
  const Molecule before = d.m;
  const Constraint cis{c[1], c[2], c[0], c[3], true};
  EXPECT_GT(apply(d.m, {cis}), 0u);
  EXPECT_EQ(drawn_cis(d.m, cis), 1);
  EXPECT_EQ(d.at(*d.m.bond_between(c[1], c[2])).stereo, BondStereo::Plain);
  for (AtomId a : h) {
    EXPECT_EQ(d.m.atom(a)->x, before.atom(a)->x);
    EXPECT_EQ(d.m.atom(a)->y, before.atom(a)->y);
  }
  const auto length = [&](AtomId a, AtomId b) {
    return std::hypot(d.m.atom(a)->x - d.m.atom(b)->x, d.m.atom(a)->y - d.m.atom(b)->y);
  };
  EXPECT_NEAR(length(h[0], c[0]), 19.2, 1e-6);
  EXPECT_NEAR(length(c[6], h[3]), 19.2, 1e-6);
  for (int i = 0; i + 1 < 7; ++i) EXPECT_NEAR(length(c[i], c[i + 1]), 19.2, 1e-6);
  // Every chain atom lies outside the ring, clear of its atoms.
  for (AtomId a : c) {
    EXPECT_GT(std::hypot(d.m.atom(a)->x, d.m.atom(a)->y), 19.2);
    for (AtomId b : h) EXPECT_GT(length(a, b), 0.5 * 19.2);
  }
}

TEST(GeomEzMarkUnstated, MarksDeterminedBondsNoRecordCovers) {
  // Two chain double bonds; a record covers the second one, given reversed.
  Drawing d;
  const AtomId a1 = d.atom(6, 0, 0), a2 = d.atom(6, 19.2, 0);
  d.bond(d.atom(6, -9.6, 16.6), a1);
  const BondId first = d.dbl(a1, a2);
  d.bond(a2, d.atom(6, 28.8, 16.6));
  const AtomId b1 = d.atom(6, 100, 0), b2 = d.atom(6, 119.2, 0);
  const AtomId rb1 = d.atom(6, 90.4, 16.6), rb2 = d.atom(6, 128.8, -16.6);
  d.bond(rb1, b1);
  const BondId second = d.dbl(b1, b2);
  d.bond(b2, rb2);
  // A cyclohexene double bond and an allene are never marked.
  std::vector<AtomId> r;
  for (int i = 0; i < 6; ++i)
    r.push_back(d.atom(6, 200 + 19.2 * std::cos(i * 1.0471975511965976), 19.2 * std::sin(i * 1.0471975511965976)));
  BondId ring_db{};
  for (int i = 0; i < 6; ++i) {
    const BondId b = d.bond(r[i], r[(i + 1) % 6], i == 0 ? BondOrder::Double : BondOrder::Single);
    if (i == 0) ring_db = b;
  }
  const AtomId x1 = d.atom(6, 300, 0), x2 = d.atom(6, 319.2, 0), x3 = d.atom(6, 338.4, 0);
  const BondId cum1 = d.dbl(x1, x2), cum2 = d.dbl(x2, x3);
  d.bond(x1, d.atom(6, 290, 16.6));
  d.bond(x3, d.atom(6, 348, 16.6));

  Molecule all = d.m;
  mark_unstated(all, {});
  EXPECT_EQ(all.bond(first)->stereo, BondStereo::Wavy);
  EXPECT_EQ(all.bond(second)->stereo, BondStereo::Wavy);
  for (BondId b : {ring_db, cum1, cum2}) EXPECT_EQ(all.bond(b)->stereo, BondStereo::Plain);

  mark_unstated(d.m, {Constraint{b2, b1, rb2, rb1, false}});
  EXPECT_EQ(d.at(first).stereo, BondStereo::Wavy);
  EXPECT_EQ(d.at(second).stereo, BondStereo::Plain);
}

TEST(GeomEzUnshown, DoubleBondsAReaderCouldTakeAsEOrZ) {
  // One double bond per case, X=Y with X at the origin and Y to its right;
  // `at_x` and `at_y` the substituents' elements and places. The left end's
  // substituents are drawn above and below the bond's line unless the case
  // says otherwise.
  struct Sub {
    int z;
    double x, y;
  };
  struct Case {
    const char* what;
    int x, y;  // the ends' elements
    std::vector<Sub> at_x, at_y;
    bool listed;
  };
  const Case cases[] = {
      {"a trans but-2-ene states its geometry", 6, 6, {{6, -9.6, 16.6}}, {{6, 28.8, -16.6}}, false},
      {"both substituents of an end on one side: an imine of a methyl ketone, as a crowded layout draws it", 6, 7,
       {{6, -9.6, 16.6}, {8, 9.6, 16.6}}, {{7, 28.8, -16.6}}, true},
      {"a substituent on the bond's line", 6, 6, {{6, -19.2, 0.2}}, {{6, 28.8, -16.6}}, true},
      {"both on one side, but alike: no reference", 6, 7, {{6, -9.6, 16.6}, {6, 9.6, 16.6}}, {{6, 28.8, -16.6}},
       false},
      {"a terminal methylene", 6, 6, {{6, -9.6, 16.6}, {8, -9.6, -16.6}}, {}, false},
      {"a sulfilimine's S=N, charge-separated here, drawn trans", 16, 7, {{6, -9.6, 16.6}, {17, -9.6, -16.6}},
       {{6, 28.8, 16.6}}, true},
      {"the S=O of a sulfoxide: no substituent at the oxygen", 16, 8, {{6, -9.6, 16.6}, {17, -9.6, -16.6}}, {},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Drawing d;
    const AtomId x = d.atom(c.x, 0, 0), y = d.atom(c.y, 19.2, 0);
    const BondId db = d.dbl(x, y);
    for (const Sub& s : c.at_x) d.bond(x, d.atom(s.z, s.x, s.y));
    for (const Sub& s : c.at_y) d.bond(y, d.atom(s.z, s.x, s.y));
    EXPECT_EQ(unshown(d.m), c.listed ? std::vector<BondId>{db} : std::vector<BondId>{});
    // A bond already marked unknown is left as it is.
    d.m.bond_mut(db)->stereo = BondStereo::Wavy;
    EXPECT_TRUE(unshown(d.m).empty());
  }

  // Ring double bonds with a methyl drawn inside the ring, on the side of
  // its end's ring bond: one in a ring of seven atoms cannot be trans, one
  // in a ring of eight can.
  for (const int size : {7, 8}) {
    SCOPED_TRACE(size);
    Drawing d;
    std::vector<AtomId> ring;
    const double r = 19.2 / (2 * std::sin(3.141592653589793 / size));
    for (int i = 0; i < size; ++i)
      ring.push_back(d.atom(6, r * std::cos(2 * 3.141592653589793 * i / size),
                            r * std::sin(2 * 3.141592653589793 * i / size)));
    BondId db{};
    for (int i = 0; i < size; ++i) {
      const BondId b = d.bond(ring[i], ring[(i + 1) % size], i == 0 ? BondOrder::Double : BondOrder::Single);
      if (i == 0) db = b;
    }
    const double turn = 200 * 3.141592653589793 / 180;
    const double mx = d.atom_at(ring[0]).x + 19.2 * std::cos(turn), my = d.atom_at(ring[0]).y + 19.2 * std::sin(turn);
    d.bond(ring[0], d.atom(6, mx, my));
    EXPECT_EQ(unshown(d.m), size == 8 ? std::vector<BondId>{db} : std::vector<BondId>{});
  }
}

TEST(GeomEzUnshown, MarkingCopiesABorrowedMolecule) {
  Drawing d;
  const AtomId c1 = d.atom(6, 0, 0), c2 = d.atom(6, 19.2, 0);
  const BondId db = d.dbl(c1, c2);
  d.bond(c1, d.atom(6, -9.6, 16.6));
  d.bond(c1, d.atom(8, 9.6, 16.6));
  d.bond(c2, d.atom(6, 28.8, 16.6));
  stereo::Flat flat{std::nullopt, &d.m};
  mark_unshown(flat);
  ASSERT_TRUE(flat.owned);
  EXPECT_EQ(flat.molecule().bond(db)->stereo, BondStereo::Wavy);
  EXPECT_EQ(d.at(db).stereo, BondStereo::Plain);

  // Nothing to mark: the molecule stays borrowed.
  Butene trans = Butene::trans();
  stereo::Flat shown{std::nullopt, &trans.d.m};
  mark_unshown(shown);
  EXPECT_FALSE(shown.owned);
}

TEST(GeomEzMarkers, CisAndTransPairs) {
  for (bool cis : {true, false}) {
    Drawing d;
    const AtomId f1 = d.atom(9, -9.6, 16.6), c1 = d.atom(6, 0, 0), c2 = d.atom(6, 19.2, 0);
    const AtomId f2 = d.atom(9, 28.8, cis ? 16.6 : -16.6);
    d.bond(f1, c1);
    d.dbl(c1, c2);
    d.bond(c2, f2);
    const auto mk = markers(d.m);
    // Written F1 C1 = C2 F2: "/" then "\" is cis, "/" then "/" trans.
    EXPECT_TRUE(mk.at({f1, c1}));
    EXPECT_FALSE(mk.at({c1, f1}));
    EXPECT_EQ(mk.at({c2, f2}), !cis);
    EXPECT_EQ(mk.at({f2, c2}), cis);
    EXPECT_EQ(mk.size(), 4u);
  }
  // Nothing for a ring double bond or a Wavy one.
  Drawing w;
  const AtomId c1 = w.atom(6, 0, 0), c2 = w.atom(6, 19.2, 0);
  w.bond(w.atom(9, -9.6, 16.6), c1);
  w.bond(c1, c2, BondOrder::Double, BondStereo::Wavy);
  w.bond(c2, w.atom(9, 28.8, 16.6));
  EXPECT_TRUE(markers(w.m).empty());
}

TEST(GeomEzMarkers, ConjugatedDoubleBondsShareTheirSingleBond) {
  // F1-C1=C2-C3=C4-F2, all trans, drawn as a zigzag.
  for (bool forward : {true, false}) {
    Drawing d;
    const AtomId f1 = d.atom(9, 0, 0), c1 = d.atom(6, 16.6, 9.6), c2 = d.atom(6, 33.2, 0);
    const AtomId c3 = d.atom(6, 49.8, 9.6), c4 = d.atom(6, 66.4, 0), f2 = d.atom(9, 83, 9.6);
    d.bond(f1, c1);
    d.dbl(c1, c2);
    d.bond(c2, c3);
    if (forward) d.dbl(c3, c4);
    else d.dbl(c4, c3);
    d.bond(c4, f2);
    const auto mk = markers(d.m);
    EXPECT_TRUE(mk.at({f1, c1}));
    EXPECT_TRUE(mk.at({c2, c3}));
    EXPECT_FALSE(mk.at({c3, c2}));
    if (forward) {
      // F/C=C/C=C/F
      EXPECT_TRUE(mk.at({c4, f2}));
      EXPECT_EQ(mk.size(), 6u);
    } else {
      // Taken from C4 the default side contradicts the shared bond: the
      // second double bond gets no entries of its own.
      EXPECT_FALSE(mk.contains({c4, f2}));
      EXPECT_EQ(mk.size(), 4u);
    }
  }
}

}  // namespace
}  // namespace kelvane::geom_ez
