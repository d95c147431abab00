#include "layout/geometry.h"

#include <cmath>

#include <gtest/gtest.h>

namespace kelvane::geometry {
namespace {

TEST(Geometry, AnglesFoldIntoHalfOpenRange) {
  EXPECT_DOUBLE_EQ(normalize(-180.0), 180.0);
  EXPECT_DOUBLE_EQ(normalize(180.0), 180.0);
  EXPECT_DOUBLE_EQ(normalize(540.0), 180.0);
  EXPECT_DOUBLE_EQ(normalize(-190.0), 170.0);
  EXPECT_DOUBLE_EQ(normalize(725.0), 5.0);
  // y grows downward: a point above has a positive angle.
  EXPECT_DOUBLE_EQ(angle_of(0.0, -1.0), 90.0);
  EXPECT_DOUBLE_EQ(heading({0, 0}, {-1, 0}), 180.0);
  const Point p = at_angle({10, 10}, 2.0, 90.0);
  EXPECT_NEAR(p.x, 10.0, 1e-12);
  EXPECT_NEAR(p.y, 8.0, 1e-12);
}

TEST(Geometry, RingOnBondIsRegularAndStartsOnTheEdge) {
  for (std::size_t n : {3u, 4u, 5u, 6u, 7u, 8u}) {
    const Point a{0, 0}, b{19.2, 0};
    const auto pts = ring_on_bond(a, b, n, std::nullopt);
    ASSERT_EQ(pts.size(), n);
    EXPECT_NEAR(pts[0].x, a.x, 1e-9);
    EXPECT_NEAR(pts[1].x, b.x, 1e-9);
    EXPECT_NEAR(pts[1].y, b.y, 1e-9);
    for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(distance(pts[i], pts[(i + 1) % n]), 19.2, 1e-9) << n;
    // Without `away` the polygon lies to the left of a->b in the y-up frame.
    double cy = 0;
    for (const Point& p : pts) cy += p.y;
    EXPECT_LT(cy / static_cast<double>(n), 0.0);
  }
  EXPECT_TRUE(ring_on_bond({0, 0}, {1, 0}, 2, std::nullopt).empty());
}

TEST(Geometry, RingOnBondTurnsAwayFromAPoint) {
  const auto pts = ring_on_bond({0, 0}, {19.2, 0}, 6, Point{9.6, -30});
  double cy = 0;
  for (const Point& p : pts) cy += p.y;
  EXPECT_GT(cy / 6.0, 0.0);
}

TEST(Geometry, PreferredAngle) {
  EXPECT_DOUBLE_EQ(preferred_bond_angle_among({}, false), 0.0);
  const double zero[] = {0.0};
  EXPECT_DOUBLE_EQ(preferred_bond_angle_among(zero, false), 120.0);
  EXPECT_DOUBLE_EQ(preferred_bond_angle_among(zero, true), 180.0);
  // Both candidates of heading 90 have sine -0.5: +120 wins the tie.
  const double up[] = {90.0};
  EXPECT_DOUBLE_EQ(preferred_bond_angle_among(up, false), -150.0);
  const double back[] = {180.0};
  EXPECT_DOUBLE_EQ(preferred_bond_angle_among(back, false), 60.0);
  // Two placed: the middle of the widest gap, here the closing one.
  const double two[] = {0.0, 120.0};
  EXPECT_DOUBLE_EQ(preferred_bond_angle_among(two, false), -120.0);
  const double three[] = {100.0, -170.0, 10.0};
  EXPECT_DOUBLE_EQ(preferred_bond_angle_among(three, false), -80.0);
  // Gaps that tie up to rounding: the first still wins, so a drawing moved
  // elsewhere on the page grows the same way.
  const double tied[] = {-150.0, -30.0, 90.0 + 1e-12};
  EXPECT_NEAR(preferred_bond_angle_among(tied, false), -90.0, 1e-9);
  const double closing[] = {-120.0 + 1e-12, 0.0, 120.0};
  EXPECT_NEAR(preferred_bond_angle_among(closing, false), -60.0, 1e-9);
}

TEST(Geometry, OtherTiedGaps) {
  // Three bonds 120 degrees apart: the gaps starting at -150, -30 and 90
  // (the closing one) tie; a choice above 0 takes them in turn.
  const double tied[] = {90.0 + 1e-12, -150.0, -30.0};
  EXPECT_EQ(tied_gaps(tied), 3u);
  const double want[] = {-90.0, 30.0, 150.0, -90.0};
  for (std::size_t tie = 0; tie < 4; ++tie) {
    SCOPED_TRACE(tie);
    EXPECT_NEAR(preferred_bond_angle_among(tied, false, tie), want[tie], 1e-9);
  }
  // A gap wider than the rest by more than rounding has no rival.
  const double two[] = {0.0, 120.0};
  EXPECT_EQ(tied_gaps(two), 1u);
  EXPECT_DOUBLE_EQ(preferred_bond_angle_among(two, false, 1), -120.0);
  const double opposite[] = {0.0, 180.0};
  EXPECT_EQ(tied_gaps(opposite), 2u);
  EXPECT_DOUBLE_EQ(preferred_bond_angle_among(opposite, false, 1), -90.0);
  EXPECT_EQ(tied_gaps(std::span<const double>{}), 0u);
}

TEST(Geometry, LinearCentres) {
  Molecule m;
  Atom c;
  c.element = Element(6);
  const AtomId a = m.add_atom(c), b = m.add_atom(c), d = m.add_atom(c), e = m.add_atom(c);
  m.add_bond(a, b, BondOrder::Triple);
  m.add_bond(b, d);
  EXPECT_TRUE(is_linear_centre(m, b));
  EXPECT_FALSE(is_linear_centre(m, a));  // one neighbour
  m.add_bond(d, e, BondOrder::Double);
  EXPECT_FALSE(is_linear_centre(m, d));  // a single and a double
  const AtomId f = m.add_atom(c);
  const AtomId g = m.add_atom(c);
  const AtomId h = m.add_atom(c);
  m.add_bond(f, g, BondOrder::Double);
  m.add_bond(g, h, BondOrder::Double);
  EXPECT_TRUE(is_linear_centre(m, g));  // allene centre
}

}  // namespace
}  // namespace kelvane::geometry
