#include "space/embed3d.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "graph_builder.h"
#include "space/embed3d_parts.h"
#include "stereo/axial.h"
#include "stereo_drawing.h"

namespace kelvane::embed3d {
namespace {

using testing::build;
using testing::id;

constexpr double kTetrahedral = 1.9106119321581925;
constexpr double kDeg = 0.017453292519943295;

double distance(P3 a, P3 b) { return norm(a - b); }

double angle_at(P3 centre, P3 a, P3 b) {
  const P3 u = a - centre, v = b - centre;
  return std::acos(dot(u, v) / (norm(u) * norm(v))) / kDeg;
}

bool all_finite(const std::vector<P3>& points) {
  for (const P3& p : points)
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
  return true;
}

// Atoms on a zigzag so that no drawing is degenerate.
Molecule drawn(const std::vector<int>& elements, const testing::Bonds& bonds) {
  Molecule m = build(elements, bonds);
  testing::place(m);
  return m;
}

TEST(BondLength, RadiiOrdersAndConjugation) {
  const Molecule m = build({6, 6, 7, 1, 8, 17, 0}, {});
  ConjugatedPairs none;
  ConjugatedPairs ring;
  ring.add(id(1), id(0));
  ring.seal();
  struct Case {
    AtomId a, b;
    BondOrder order;
    const ConjugatedPairs& conjugated;
    double expected;
  };
  const Case cases[] = {
      {id(0), id(1), BondOrder::Single, none, 1.52},
      {id(0), id(1), BondOrder::Double, none, 1.52 * 0.87},
      {id(0), id(1), BondOrder::Triple, none, 1.52 * 0.78},
      {id(0), id(1), BondOrder::Aromatic, none, 1.52 * 0.91},
      {id(0), id(1), BondOrder::Quadruple, none, 1.52},
      {id(0), id(1), BondOrder::Hydrogen, none, 1.52},
      {id(0), id(1), BondOrder::Single, ring, 1.52 * 0.91},  // either direction
      {id(1), id(0), BondOrder::Double, ring, 1.52 * 0.91},
      {id(0), id(2), BondOrder::Triple, none, (0.76 + 0.71) * 0.78},
      {id(3), id(4), BondOrder::Single, none, 0.31 + 0.66},
      {id(5), id(6), BondOrder::Single, none, 1.02 + 0.76},  // element 0 takes carbon's radius
      {id(0), AtomId{40, 0}, BondOrder::Single, none, 1.52},  // so does a stale atom
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a.index << "-" << c.b.index << " order " << int(c.order));
    EXPECT_DOUBLE_EQ(bond_length(m, c.a, c.b, c.order, c.conjugated), c.expected);
  }
  EXPECT_EQ(vdw_radius(14), 2.1);
  EXPECT_EQ(vdw_radius(6), 1.7);
  EXPECT_EQ(vdw_radius(26), 1.7);
}

TEST(Steric, CountsAndIdealAngles) {
  struct Case {
    const char* smiles;
    std::uint32_t atom;
    std::size_t attached;
    std::uint8_t lone_pairs;
    double angle;
  };
  const Case cases[] = {
      {"C", 0, 4, 0, kTetrahedral},
      {"N", 0, 3, 1, 107.0 * kDeg},
      {"O", 0, 2, 2, 104.5 * kDeg},
      {"C=O", 0, 3, 0, 2.0 * std::numbers::pi / 3.0},
      {"C=O", 1, 1, 2, 2.0 * std::numbers::pi / 3.0},
      {"O=C=O", 1, 2, 0, std::numbers::pi},
      {"CC#N", 2, 1, 1, std::numbers::pi},
      {"[NH4+]", 0, 4, 0, kTetrahedral},
      {"[CH3-]", 0, 3, 1, 107.0 * kDeg},
      {"FS(F)(F)(F)(F)F", 1, 6, 0, kTetrahedral},
      {"c1ccccc1", 0, 3, 0, 2.0 * std::numbers::pi / 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    const auto m = formats::smiles::read(c.smiles);
    ASSERT_TRUE(m);
    const Steric s = steric(*m, id(c.atom));
    EXPECT_EQ(s.attached, c.attached);
    EXPECT_EQ(s.lone_pairs, c.lone_pairs);
    EXPECT_DOUBLE_EQ(ideal_angle(*m, id(c.atom)), c.angle);
  }
  const Molecule empty;
  EXPECT_EQ(steric(empty, id(0)).attached, 0u);
  EXPECT_EQ(ideal_angle(empty, id(0)), kTetrahedral);
}

TEST(Steric, HydrogenBondsAreNotCounted) {
  // Water whose oxygen also accepts a hydrogen bond from a second water.
  Molecule m = build({8, 8, 1}, {{1, 2, BondOrder::Single}, {2, 0, BondOrder::Hydrogen}});
  const Steric s = steric(m, id(0));
  EXPECT_EQ(s.attached, 2u);
  EXPECT_EQ(s.lone_pairs, 2);
  EXPECT_DOUBLE_EQ(ideal_angle(m, id(0)), 104.5 * kDeg);
}

TEST(CumuleneEnd, WalksCumulatedDoubleBonds) {
  // C0=C1=C2=C3-C4, and an allene closed into a ring that must not loop.
  const Molecule chain = build({6, 6, 6, 6, 6}, {{0, 1, BondOrder::Double},
                                                 {1, 2, BondOrder::Double},
                                                 {2, 3, BondOrder::Double},
                                                 {3, 4, BondOrder::Single}});
  const Chain c = cumulene_end(chain, id(0), id(1));
  EXPECT_EQ(c.end, id(3));
  EXPECT_EQ(c.double_bonds, 3u);
  EXPECT_EQ(c.atoms, testing::ids({0, 1, 2, 3}));
  const Chain back = cumulene_end(chain, id(1), id(0));
  EXPECT_EQ(back.end, id(0));
  EXPECT_EQ(back.double_bonds, 1u);

  const Molecule ring = build({6, 6, 6}, {{0, 1, BondOrder::Double}, {1, 2, BondOrder::Double}, {2, 0, BondOrder::Double}});
  const Chain r = cumulene_end(ring, id(0), id(1));
  EXPECT_EQ(r.atoms, testing::ids({0, 1, 2}));
  EXPECT_EQ(r.end, id(2));
}

TEST(SignedTorsion, SignAndRange) {
  const std::vector<P3> p = {{1, 0, 0}, {0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {0, -1, 1}, {-1, 0, 1}};
  EXPECT_NEAR(signed_torsion(p, 0, 1, 2, 3), 0.0, 1e-12);
  EXPECT_NEAR(signed_torsion(p, 0, 1, 2, 4), 90.0, 1e-12);
  EXPECT_NEAR(signed_torsion(p, 0, 1, 2, 5), -90.0, 1e-12);
  EXPECT_NEAR(signed_torsion(p, 0, 1, 2, 6), 180.0, 1e-12);
}

TEST(PullChiral, LeavesOnlyLargeVolumesOfTheWantedSign) {
  // V = 1 * 1 * 1 with the centre at the origin.
  const std::vector<P3> unit = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  std::vector<P3> p = unit;
  pull_chiral(p, {0, 1, 2, 3, true}, 1.0);
  EXPECT_NE(p, unit);  // the right sign, but smaller than 2
  EXPECT_NEAR(detail::volume_of(p, {0, 1, 2, 3, true}) , 2.0, 0.5);

  std::vector<P3> big = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0, 2}};
  const std::vector<P3> before = big;
  pull_chiral(big, {0, 1, 2, 3, true}, 1.0);
  EXPECT_EQ(big, before);
  pull_chiral(big, {0, 1, 2, 3, false}, 0.4);
  EXPECT_LT(detail::volume_of(big, {0, 1, 2, 3, false}), 8.0);

  // A flat record has no gradient: only the centre is lifted.
  std::vector<P3> flat = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  pull_chiral(flat, {0, 1, 2, 3, true}, 0.4);
  EXPECT_EQ(flat[0], (P3{0, 0, 0.01}));
  EXPECT_EQ(flat[1], (P3{0, 0, 0}));
}

TEST(Embed, EmptyLoneAndPairedAtoms) {
  EXPECT_TRUE(embed(Molecule{}).empty());
  const std::vector<P3> one = embed(build({6}, {}));
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], (P3{0, 0, 0}));

  const Molecule pair = drawn({6, 8}, {{0, 1, BondOrder::Single}});
  const std::vector<P3> p = embed(pair);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_NEAR(distance(p[0], p[1]), 0.76 + 0.66, 1e-12);
  EXPECT_NEAR(p[0].x, -p[1].x, 1e-12);
  EXPECT_NEAR(p[0].y, -p[1].y, 1e-12);
  EXPECT_NEAR(p[0].z, -p[1].z, 1e-12);
}

TEST(Embed, LinearTerminalsLieOnTheLine) {
  // Acetonitrile: the nitrogen 1.1466 from the nitrile carbon, straight on
  // from the methyl carbon.
  const Molecule m = testing::laid_out("CC#N");
  const std::vector<P3> p = embed(m);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_NEAR(distance(p[1], p[2]), (0.76 + 0.71) * 0.78, 1e-12);
  const P3 along = p[1] - p[0], on = p[2] - p[1];
  EXPECT_NEAR(norm(cross(along, on)), 0.0, 1e-9);
  EXPECT_GT(dot(along, on), 0.0);
}

TEST(Embed, SixCoordinateCentresFitTheirTemplate) {
  const Molecule m = testing::laid_out("FS(F)(F)(F)(F)F");
  const std::vector<P3> p = embed(m);
  ASSERT_EQ(p.size(), 7u);
  for (std::size_t f = 0; f < 7; ++f) {
    if (f == 1) continue;
    EXPECT_NEAR(distance(p[1], p[f]), 1.05 + 0.57, 1e-9);
    for (std::size_t g = f + 1; g < 7; ++g) {
      if (g == 1) continue;
      const double a = angle_at(p[1], p[f], p[g]);
      EXPECT_TRUE(std::abs(a - 90.0) < 1e-6 || std::abs(a - 180.0) < 1e-6) << f << "-S-" << g << " " << a;
    }
  }
}

TEST(Embed, RingsPuckerOrFlattenAsDrawn) {
  // Cyclohexane makes a chair: ring torsions alternate in sign.
  const std::vector<P3> chair = embed(testing::laid_out("C1CCCCC1"));
  for (std::size_t k = 0; k < 6; ++k) {
    const double t = signed_torsion(chair, k, (k + 1) % 6, (k + 2) % 6, (k + 3) % 6);
    const double next = signed_torsion(chair, (k + 1) % 6, (k + 2) % 6, (k + 3) % 6, (k + 4) % 6);
    SCOPED_TRACE(k);
    EXPECT_GT(std::abs(t), 40.0);
    EXPECT_LT(t * next, 0.0);
  }
  // Cyclobutane keeps square angles.
  const std::vector<P3> square = embed(testing::laid_out("C1CCC1"));
  for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(angle_at(square[k], square[(k + 1) % 4], square[(k + 3) % 4]), 90.0, 3.0);
  // Benzene drawn with alternating bonds is flat and evenly bonded.
  const std::vector<P3> ring = embed(testing::laid_out("c1ccccc1"));
  const P3 normal = cross(ring[1] - ring[0], ring[2] - ring[0]);
  for (std::size_t k = 0; k < 6; ++k) {
    EXPECT_NEAR(dot(ring[k] - ring[0], normal) / norm(normal), 0.0, 0.01);
    EXPECT_NEAR(distance(ring[k], ring[(k + 1) % 6]), 1.52 * 0.91, 0.01);
  }
}

TEST(Embed, CagesTakeTheAnglesOfTheirRings) {
  // The three triangles of [1.1.1]propellane share the central bond and the
  // two of bicyclo[1.1.0]butane theirs: the far corners spread about that
  // bond (97 degrees apart here), and no bond gives way to an angle of the
  // smallest set's rings alone.
  for (const char* smiles : {"C1C23CC12C3", "C1C2C1C2"}) {
    SCOPED_TRACE(smiles);
    const Molecule m = testing::laid_out(smiles);
    const std::vector<P3> p = embed(m);
    for (const BondId b : m.bond_ids())
      EXPECT_NEAR(distance(p[m.bond(b)->first.index], p[m.bond(b)->second.index]), 1.52, 0.02);
  }
  const std::vector<P3> butane = embed(testing::laid_out("C1C2C1C2"));
  EXPECT_NEAR(angle_at(butane[1], butane[0], butane[3]), 97.2, 3.0);
  // The third ring of four of bicyclo[1.1.1]pentane, left out of the
  // smallest set, asks its right angles too: the bridgeheads' distance
  // target is that of the other two rings.
  const Molecule pentane = testing::laid_out("C1C2CC1C2");
  const detail::Embedding e = detail::embedding(pentane);
  std::size_t right = 0;
  for (const Distance& d : e.constraints.distances)
    if (d.weight == 0.6) right += std::abs(d.target - 1.52 * std::sqrt(2.0)) < 1e-9;
  EXPECT_EQ(right, 9u);
}

// Penta-2,3-diene drawn along C2=C3=C4 with C1 and C5 below; the mark on
// C2-C1 states the axis.
Molecule pentadiene(BondStereo mark) {
  testing::Drawing d;
  const AtomId c1 = d.atom(6, -9.6, 16.6), c2 = d.atom(6, 0, 0), c3 = d.atom(6, 19.2, 0);
  const AtomId c4 = d.atom(6, 38.4, 0), c5 = d.atom(6, 48, 16.6);
  d.bond(c2, c1, BondOrder::Single, mark);
  d.dbl(c2, c3);
  d.dbl(c3, c4);
  d.bond(c4, c5);
  return d.m;
}

TEST(Embed, AllenesTakeTheirAxisHandedness) {
  std::vector<double> torsions;
  for (const BondStereo mark : {BondStereo::Wedge, BondStereo::Hash}) {
    SCOPED_TRACE(static_cast<int>(mark));
    const Molecule m = pentadiene(mark);
    const std::vector<axial::Axis> axes = axial::axes(m);
    ASSERT_EQ(axes.size(), 1u);
    const std::vector<P3> p = embed(m);
    // The end substituents stand at a quarter turn, the way the axis says.
    const double t = signed_torsion(p, 0, 1, 3, 4);
    EXPECT_NEAR(std::abs(t), 90.0, 15.0);
    EXPECT_EQ(t > 0.0, axes[0].helicity == 1);
    torsions.push_back(t);
  }
  EXPECT_LT(torsions[0] * torsions[1], 0.0);
}

TEST(Embed, TransCumuleneEndsStraight) {
  // F-C=C=C=C-F drawn trans, slightly bent: turning the far end to 180
  // degrees can land just past -180, which is still on target; read as a
  // miss, the turn went the other way and left the chain twisted by 17.
  testing::Drawing d;
  const double bond = 19.2, off = 66.0 * kDeg;
  const AtomId c1 = d.atom(6, 0, 0), c2 = d.atom(6, bond, 0), c3 = d.atom(6, 2 * bond, 0), c4 = d.atom(6, 3 * bond, 0);
  const AtomId f1 = d.atom(9, -bond * std::cos(off), -bond * std::sin(off));
  const AtomId f2 = d.atom(9, 3 * bond + bond * std::cos(60.0 * kDeg), bond * std::sin(60.0 * kDeg));
  d.dbl(c1, c2);
  d.dbl(c2, c3);
  d.dbl(c3, c4);
  d.bond(f1, c1);
  d.bond(c4, f2);
  const Molecule& m = d.m;
  const std::vector<P3> p = embed(m);
  EXPECT_GT(std::abs(signed_torsion(p, 4, 0, 3, 5)), 175.0);
}

TEST(Embed, HydrogenBondsHoldNoDistance) {
  // H-O...H-O-H: the hydrogen bond neither pulls its hydrogen to a covalent
  // length nor changes the acceptor's angle.
  Molecule m = build({8, 1, 8}, {{0, 1, BondOrder::Single}, {1, 2, BondOrder::Hydrogen}});
  testing::place(m);
  const std::vector<P3> p = embed(m);
  EXPECT_NEAR(distance(p[0], p[1]), 0.66 + 0.31, 0.01);
  EXPECT_GT(distance(p[1], p[2]), 1.4);
}

TEST(Embed, BadDrawingsStillGiveFinitePoints) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    Molecule m;
  };
  std::vector<Case> cases;
  {
    Molecule m = testing::laid_out("CC(C)CO");
    m.atom_mut(id(1))->x = nan;
    m.atom_mut(id(3))->depth = inf;
    cases.push_back({"not a number", std::move(m)});
  }
  {
    Molecule m = testing::laid_out("CC(C)(F)CO");
    for (const AtomId a : m.atom_ids()) m.atom_mut(a)->x *= 1e300, m.atom_mut(a)->y *= -1e300;
    cases.push_back({"far apart", std::move(m)});
  }
  {
    Molecule m = build({6, 6, 6, 8, 6}, {{0, 1, BondOrder::Single}, {1, 2, BondOrder::Single}, {2, 3, BondOrder::Single}, {3, 4, BondOrder::Single}});
    cases.push_back({"all on one spot", std::move(m)});
  }
  {
    // A metal with eight bonds, atoms without element data, and a centre
    // whose wedges ask for more than a tetrahedron can give.
    Molecule m = build({26, 6, 6, 6, 6, 6, 6, 6, 6, 0, 119}, {});
    for (std::uint32_t k = 1; k <= 8; ++k) m.add_bond(id(0), id(k));
    m.add_bond(id(9), id(10));
    m.add_bond(id(10), id(1));
    testing::place(m);
    for (std::uint32_t k = 1; k <= 4; ++k) m.bond_mut(*m.bond_between(id(0), id(k)))->stereo = BondStereo::Wedge;
    cases.push_back({"crowded metal", std::move(m)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<P3> p = embed(c.m);
    ASSERT_EQ(p.size(), c.m.atom_count());
    EXPECT_TRUE(all_finite(p));
    for (const BondId b : c.m.bond_ids()) {
      const double d = distance(p[c.m.bond(b)->first.index], p[c.m.bond(b)->second.index]);
      EXPECT_GT(d, 0.5);
      EXPECT_LT(d, 5.0);
    }
  }
}

// One push visiting every pair in order, as the grid must behave.
void push_every_pair(const detail::VdwPush& push, std::vector<P3>& p) {
  for (std::size_t i = 0; i < p.size(); ++i)
    for (std::size_t j = i + 1; j < p.size(); ++j) {
      if (push.excluded(i, j)) continue;
      const double r = (push.radius[i] + push.radius[j]) * push.scale;
      const P3 d = p[j] - p[i];
      const double length = norm(d);
      if (length > r || length < 1e-9) continue;
      const double s = (length - r) / length * 0.5 * push.step;
      p[i] = p[i] + s * d;
      p[j] = p[j] - s * d;
    }
}

TEST(PushApart, SameMovesAsVisitingEveryPair) {
  // A crowded cloud, then a cloud packed so tightly that the grid must give
  // up its shortcut part of the way through.
  for (const double spacing : {1.1, 0.05}) {
    SCOPED_TRACE(spacing);
    std::vector<P3> points;
    std::vector<double> radii;
    for (std::size_t k = 0; k < 400; ++k) {
      const double f = static_cast<double>(k) * 0.6180339887499, g = static_cast<double>(k) * 0.7548776662466927;
      points.push_back({spacing * static_cast<double>(k % 9), spacing * (f - std::trunc(f)) * 9.0,
                        spacing * (g - std::trunc(g)) * 9.0});
      radii.push_back(k % 5 == 0 ? 1.2 : k % 7 == 0 ? 2.1 : 1.7);
    }
    std::vector<std::pair<std::size_t, std::size_t>> excluded;
    for (std::size_t k = 0; k + 1 < points.size(); k += 2) excluded.emplace_back(k, k + 1);
    const detail::VdwPush push(radii, excluded, 0.55, 0.25);
    std::vector<P3> fast = points, slow = points;
    for (int round = 0; round < 3; ++round) {
      detail::push_apart(push, fast);
      push_every_pair(push, slow);
    }
    EXPECT_EQ(fast, slow);
  }
}

}  // namespace
}  // namespace kelvane::embed3d
