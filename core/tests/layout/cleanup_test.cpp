#include "layout/cleanup.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>

#include <gtest/gtest.h>

#include "chem/rings.h"
#include "druglike.h"
#include "formats/smiles.h"
#include "generated_structures.h"
#include "layout/bridged.h"
#include "layout_graphs.h"
#include "stereo/geom_ez.h"
#include "stereo/stereo.h"
#include "text/text.h"

namespace kelvane::cleanup {
namespace {

using namespace layout_test;

constexpr double kPi = 3.141592653589793;

// Angle a-b-c in degrees.
double angle(Point a, Point b, Point c) {
  const double ux = a.x - b.x, uy = a.y - b.y, vx = c.x - b.x, vy = c.y - b.y;
  return std::acos((ux * vx + uy * vy) / (std::hypot(ux, uy) * std::hypot(vx, vy))) * 180.0 / kPi;
}

// Side of point q relative to the line a->b.
double side(Point a, Point b, Point q) { return (b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x); }

void expect_standard_bonds(const Molecule& m, const char* what) {
  for (BondId b : m.bond_ids()) {
    const Bond* bond = m.bond(b);
    const Atom* p = m.atom(bond->first);
    const Atom* q = m.atom(bond->second);
    EXPECT_NEAR(std::hypot(p->x - q->x, p->y - q->y), 19.2, 1e-6) << what << " bond " << bond->first.index << "-"
                                                                  << bond->second.index;
  }
}

// ---- Clash model ----

TEST(Clash, RadiusRule) {
  // Methanol: the carbon sits on a heteroatom, so its CH3 text counts.
  G methanol = graph("CO", {{0, 1, 1}});
  const Clash c1 = Clash::make(methanol.m, methanol.id);
  EXPECT_DOUBLE_EQ(c1.radii[0], 21.7344);
  EXPECT_DOUBLE_EQ(c1.radii[1], 16.32);  // OH
  G ethane = chain(2);
  EXPECT_DOUBLE_EQ(Clash::make(ethane.m, ethane.id).radii[0], 1.536);

  G ketone = graph("CCO", {{0, 1, 1}, {1, 2, 2}});
  const Clash c2 = Clash::make(ketone.m, ketone.id);
  EXPECT_DOUBLE_EQ(c2.radii[2], 7.296);  // O without hydrogen
  EXPECT_DOUBLE_EQ(c2.radius_of(ketone.id[2]), 7.296);
  EXPECT_DOUBLE_EQ(c2.radius_of(AtomId{99, 0}), 1.536);

  G labelled = graph("CC", {{0, 1, 1}});
  labelled.m.atom_mut(labelled.id[0])->label = "Ab1";
  labelled.m.atom_mut(labelled.id[1])->label = "";
  const Clash c3 = Clash::make(labelled.m, labelled.id);
  EXPECT_DOUBLE_EQ(c3.radii[0], 21.7344);
  EXPECT_DOUBLE_EQ(c3.radii[1], 7.296);

  // An isolated carbon is drawn as CH4: one letter, H, and one digit.
  G lone = graph("C", {});
  EXPECT_DOUBLE_EQ(Clash::make(lone.m, lone.id).radii[0], (1.6 * 0.47 + 0.38) * 19.2);

  // A carbon straight between two heteroatoms shows its text; bent, it does not.
  G straight = graph("OCO", {{0, 1, 2}, {1, 2, 2}});
  straight.m.atom_mut(straight.id[0])->x = -19.2;
  straight.m.atom_mut(straight.id[2])->x = 19.2;
  EXPECT_DOUBLE_EQ(Clash::make(straight.m, straight.id).radii[1], 7.296);
  straight.m.atom_mut(straight.id[2])->y = 19.2;
  EXPECT_DOUBLE_EQ(Clash::make(straight.m, straight.id).radii[1], 1.536);

  G ring = graph("CCC", {{0, 1, 1}, {1, 2, 1}, {2, 0, 1}});
  for (double r : Clash::make(ring.m, ring.id).radii) EXPECT_DOUBLE_EQ(r, 1.536);
  EXPECT_DOUBLE_EQ(Clash::make(ring.m, {}).cell, 21.12);
}

TEST(Clash, PairThresholdsDependOnBondDistance) {
  G g = chain(5);
  const Clash c = Clash::make(g.m, g.id);
  // Atoms 0 and 2: two bonds apart, allowed 0.75 of a bond.
  g.m.atom_mut(g.id[2])->x = 10.0;
  EXPECT_DOUBLE_EQ(c.pair(g.m, g.id, 0, 2), (14.399999999999999 / 10.0) * (14.399999999999999 / 10.0));
  // Atoms 0 and 4: four bonds apart, allowed 1.1 bonds.
  g.m.atom_mut(g.id[2])->x = 0.0;
  g.m.atom_mut(g.id[4])->x = 10.0;
  EXPECT_DOUBLE_EQ(c.pair(g.m, g.id, 0, 4), (21.12 / 10.0) * (21.12 / 10.0));
  // Coincident atoms: the cap of 400; bonded atoms never clash.
  g.m.atom_mut(g.id[4])->x = 0.0;
  EXPECT_DOUBLE_EQ(c.pair(g.m, g.id, 0, 4), 400.0);
  EXPECT_DOUBLE_EQ(c.pair(g.m, g.id, 0, 1), 0.0);
  // Far enough: nothing.
  g.m.atom_mut(g.id[4])->x = 21.2;
  EXPECT_DOUBLE_EQ(c.pair(g.m, g.id, 0, 4), 0.0);
}

TEST(Clash, ScoreCountsEveryPairOnceAndCollects) {
  // Three unbonded atoms at one point: three pairs of 400.
  G g = graph("CCC", {});
  const Clash c = Clash::make(g.m, g.id);
  std::vector<AtomId> seen;
  EXPECT_DOUBLE_EQ(c.score_into(g.m, g.id, &seen), 1200.0);
  EXPECT_EQ(seen.size(), 6u);
  // Spread over neighbouring cells, pairs across cell borders count too.
  G h = graph("CCCC", {});
  const double xs[] = {0.0, 15.0, 30.0, 45.0};
  for (int i = 0; i < 4; ++i) h.m.atom_mut(h.id[i])->x = xs[i];
  const Clash ch = Clash::make(h.m, h.id);
  double expected = 0.0;
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) expected += ch.pair(h.m, h.id, i, j);
  EXPECT_GT(expected, 0.0);
  EXPECT_DOUBLE_EQ(ch.score(h.m, h.id), expected);
}

TEST(Clash, FarApartAndNonFiniteCoordinatesAreSafe) {
  G g = graph("CCCC", {});
  g.m.atom_mut(g.id[0])->x = 1e300;
  g.m.atom_mut(g.id[1])->x = -1e300;
  g.m.atom_mut(g.id[2])->y = 1e300;
  g.m.atom_mut(g.id[3])->y = std::nan("");
  const Clash c = Clash::make(g.m, g.id);
  EXPECT_EQ(cell_of(std::nan(""), 21.12), 0);
  EXPECT_GT(cell_of(1e300, 21.12), 0);
  EXPECT_LT(cell_of(-1e300, 21.12), 0);
  EXPECT_EQ(cell_of(-0.5, 21.12), -1);
  (void)c.score(g.m, g.id);  // must neither allocate a huge grid nor overflow
  (void)c.tangles(g.m, nullptr);
  const CellGrid grid = CellGrid::build(g.m, g.id, c.cell);
  EXPECT_EQ(grid.entries.size(), 4u);
}

TEST(Clash, Crossings) {
  // Two separate bonds as an X.
  G x = graph("CCCC", {{0, 1, 1}, {2, 3, 1}});
  const Point px[] = {{0, 0}, {20, 20}, {0, 20}, {20, 0}};
  for (int i = 0; i < 4; ++i) {
    x.m.atom_mut(x.id[i])->x = px[i].x;
    x.m.atom_mut(x.id[i])->y = px[i].y;
  }
  const Clash cx = Clash::make(x.m, x.id);
  std::vector<AtomId> atoms;
  EXPECT_EQ(cx.tangles(x.m, &atoms), 1u);
  EXPECT_EQ(atoms, (std::vector<AtomId>{x.id[0], x.id[1], x.id[2], x.id[3]}));
  // Touching at an end does not count.
  x.m.atom_mut(x.id[2])->x = 10;
  x.m.atom_mut(x.id[2])->y = 10;
  EXPECT_EQ(cx.tangles(x.m, nullptr), 0u);
  // Bonds sharing an atom never cross.
  G v = graph("CCC", {{0, 1, 1}, {1, 2, 1}});
  v.m.atom_mut(v.id[1])->x = 20;
  v.m.atom_mut(v.id[2])->x = -5;
  EXPECT_EQ(Clash::make(v.m, v.id).tangles(v.m, nullptr), 0u);
}

TEST(Clash, ReflectMirrorsAcrossTheLine) {
  G g = chain(3);
  g.m.atom_mut(g.id[2])->x = 5;
  g.m.atom_mut(g.id[2])->y = 3;
  reflect(g.m, std::vector<AtomId>{g.id[2]}, {0, 0}, {10, 0});
  EXPECT_NEAR(at(g, 2).x, 5, 1e-12);
  EXPECT_NEAR(at(g, 2).y, -3, 1e-12);
  reflect(g.m, std::vector<AtomId>{g.id[2]}, {0, 0}, {0, 1e-12});  // degenerate line: nothing
  EXPECT_NEAR(at(g, 2).y, -3, 1e-12);
}

TEST(Clash, Hinges) {
  // Hexane: only the middle bonds have two atoms or more on the side, and a
  // side may hold at most half the chain.
  G hexane = chain(6);
  const auto hs = hinges_of(hexane.m, hexane.id, {});
  ASSERT_EQ(hs.size(), 2u);
  EXPECT_EQ(hs[0].fixed, hexane.id[2]);
  EXPECT_EQ(hs[0].side, (std::vector<AtomId>{hexane.id[3], hexane.id[4], hexane.id[5]}));
  EXPECT_EQ(hs[1].fixed, hexane.id[3]);
  EXPECT_EQ(hs[1].side.size(), 2u);
  // A kept bond is never a hinge, in either order of its atoms.
  EXPECT_EQ(hinges_of(hexane.m, hexane.id, {{hexane.id[3], hexane.id[2]}}).size(), 1u);
  // Ring bonds never are.
  G ring = graph("CCCCCCCC", {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 5, 1}, {5, 0, 1}, {0, 6, 1}, {6, 7, 1}});
  for (const Hinge& h : hinges_of(ring.m, ring.id, {})) EXPECT_FALSE(h.fixed.index < 6 && h.moving.index < 6);
}

// Octane folded back so that its ends overlap.
G folded_octane() {
  G g = chain(8);
  const Point p[] = {{0, 0}, {19.2, 0}, {28.8, 16.63}, {19.2, 33.26}, {0, 33.26}, {-9.6, 16.63}, {1, 2}, {19.2, 2}};
  for (int i = 0; i < 8; ++i) {
    g.m.atom_mut(g.id[i])->x = p[i].x;
    g.m.atom_mut(g.id[i])->y = p[i].y;
  }
  return g;
}

TEST(Clash, RelaxCollisionsMirrorsAClashingSide) {
  G g = folded_octane();
  const Clash c = Clash::make(g.m, g.id);
  const double before = c.score(g.m, g.id);
  ASSERT_GT(before, 0.0);
  std::vector<double> lengths;
  for (int i = 1; i < 8; ++i) lengths.push_back(dist(at(g, i - 1), at(g, i)));
  const std::size_t n = relax_collisions(g.m, g.id, c, {});
  EXPECT_GE(n, 1u);
  EXPECT_LE(n, 12u);
  EXPECT_LT(c.score(g.m, g.id), before);
  // Mirrors keep every bond length.
  for (int i = 1; i < 8; ++i) EXPECT_NEAR(dist(at(g, i - 1), at(g, i)), lengths[i - 1], 1e-9);

  // Keeping every hinge bond: nothing may move.
  G k = folded_octane();
  KeepList keep;
  for (int i = 1; i < 8; ++i) keep.emplace_back(k.id[i - 1], k.id[i]);
  const std::vector<Point> start = positions(k.m);
  EXPECT_EQ(relax_collisions(k.m, k.id, Clash::make(k.m, k.id), keep), 0u);
  EXPECT_EQ(positions(k.m), start);

  // A drawing without clashes is left alone.
  G z = chain(4);
  grow(z.m, z.id);
  const std::vector<Point> zs = positions(z.m);
  EXPECT_EQ(relax_collisions(z.m, z.id, Clash::make(z.m, z.id), {}), 0u);
  EXPECT_EQ(positions(z.m), zs);
}

TEST(Clash, RelaxCollisionsWithinABudget) {
  // No budget: nothing is judged and nothing moves. A budget of one side
  // allows one mirror at most, and a large one changes nothing against the
  // unbounded relief.
  G none = folded_octane();
  const std::vector<Point> start = positions(none.m);
  EXPECT_EQ(relax_collisions(none.m, none.id, Clash::make(none.m, none.id), {}, 0), 0u);
  EXPECT_EQ(positions(none.m), start);

  G one = folded_octane();
  const Clash c = Clash::make(one.m, one.id);
  const double before = c.score(one.m, one.id);
  EXPECT_LE(relax_collisions(one.m, one.id, c, {}, 4), 1u);
  EXPECT_LE(c.score(one.m, one.id), before);

  G bounded = folded_octane(), free = folded_octane();
  const std::size_t a = relax_collisions(bounded.m, bounded.id, Clash::make(bounded.m, bounded.id), {}, 1000000);
  const std::size_t b = relax_collisions(free.m, free.id, Clash::make(free.m, free.id), {});
  EXPECT_EQ(a, b);
  EXPECT_EQ(positions(bounded.m), positions(free.m));
}

TEST(Clash, CrossPenaltyPredictsTheScoreAfterAMirror) {
  // Mirroring moves a side rigidly, so only pairs across the side's border
  // change: score after = score before - cross before + cross after.
  G g = folded_octane();
  const Clash c = Clash::make(g.m, g.id);
  for (const Hinge& h : hinges_of(g.m, g.id, {})) {
    const double before = c.score(g.m, g.id);
    const CellGrid grid = CellGrid::build(g.m, g.id, c.cell);
    std::vector<std::uint8_t> moved(g.id.size(), 0);
    for (AtomId a : h.side) moved[a.index] = 1;
    const double cross_before = c.cross(g.m, g.id, grid, moved);
    reflect(g.m, h.side, at(g, static_cast<int>(h.fixed.index)), at(g, static_cast<int>(h.moving.index)));
    const double cross_after = c.cross(g.m, g.id, grid, moved);
    EXPECT_NEAR(c.score(g.m, g.id), before - cross_before + cross_after, 1e-9);
  }
}

TEST(Clash, UntangleRemovesACrossing) {
  // Hexane drawn with its last bond crossing the second.
  G g = chain(6);
  const Point p[] = {{0, 0}, {20, 0}, {20, 20}, {40, 20}, {30, -20}, {10, 10}};
  for (int i = 0; i < 6; ++i) {
    g.m.atom_mut(g.id[i])->x = p[i].x;
    g.m.atom_mut(g.id[i])->y = p[i].y;
  }
  const Clash c = Clash::make(g.m, g.id);
  const std::size_t before = c.tangles(g.m, nullptr);
  ASSERT_GE(before, 1u);
  EXPECT_GT(untangle(g.m, g.id, c, {}), 0u);
  EXPECT_LT(c.tangles(g.m, nullptr), before);

  // Three atoms are never untangled.
  G t = chain(3);
  EXPECT_EQ(untangle(t.m, t.id, Clash::make(t.m, t.id), {}), 0u);
}

TEST(Clash, RelaxKeepingSkipsLargeComponents) {
  G big = chain(151);
  for (int i = 0; i < 151; ++i) big.m.atom_mut(big.id[i])->x = 0.1 * i;  // everything crowded
  const std::vector<Point> before = positions(big.m);
  relax_keeping(big.m, {});
  EXPECT_EQ(positions(big.m), before);

  G small = folded_octane();
  const double s0 = Clash::make(small.m, small.id).score(small.m, small.id);
  relax_keeping(small.m, {});
  EXPECT_LT(Clash::make(small.m, small.id).score(small.m, small.id), s0);
}

// ---- Ring placement ----

TEST(RingPlacement, FreeStandingRingStartsAboveTheOldCentre) {
  G g = graph("CCCCCC", {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 5, 1}, {5, 0, 1}});
  for (int i = 0; i < 6; ++i) g.m.atom_mut(g.id[i])->x = 10.0 * i;  // centre (25, 0)
  PlacedSet placed;
  place_ring(g.m, g.id, placed, std::nullopt);
  EXPECT_NEAR(at(g, 0).x, 25.0, 1e-9);
  EXPECT_NEAR(at(g, 0).y, -19.2, 1e-9);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(dist(at(g, i), at(g, (i + 1) % 6)), 19.2, 1e-9);
  EXPECT_GT(at(g, 1).x, at(g, 0).x);  // clockwise on screen
  EXPECT_EQ(placed.size(), 6u);
  // A second call moves nothing.
  const std::vector<Point> before = positions(g.m);
  place_ring(g.m, g.id, placed, std::nullopt);
  EXPECT_EQ(positions(g.m), before);
}

TEST(RingPlacement, FusedRingLandsOnTheFarSide) {
  // Naphthalene: the second ring shares atoms 4 and 5 with the first.
  G g = graph("CCCCCCCCCC", {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 5, 1}, {5, 0, 1},
                             {4, 6, 1}, {6, 7, 1}, {7, 8, 1}, {8, 9, 1}, {9, 5, 1}});
  PlacedSet placed;
  place_ring(g.m, {g.id[0], g.id[1], g.id[2], g.id[3], g.id[4], g.id[5]}, placed, std::nullopt);
  const Point first_centre = centroid(g.m, std::vector<AtomId>(g.id.begin(), g.id.begin() + 6));
  const Point a4 = at(g, 4), a5 = at(g, 5);
  place_ring(g.m, {g.id[4], g.id[6], g.id[7], g.id[8], g.id[9], g.id[5]}, placed, std::nullopt);
  EXPECT_EQ(at(g, 4), a4);
  EXPECT_EQ(at(g, 5), a5);
  const std::vector<AtomId> second{g.id[4], g.id[6], g.id[7], g.id[8], g.id[9], g.id[5]};
  for (int i = 0; i < 6; ++i)
    EXPECT_NEAR(dist(at(g, static_cast<int>(second[i].index)), at(g, static_cast<int>(second[(i + 1) % 6].index))),
                19.2, 1e-9);
  const Point c2 = centroid(g.m, second);
  EXPECT_LT(side(a4, a5, first_centre) * side(a4, a5, c2), 0.0);
  EXPECT_NEAR(dist(first_centre, c2), 19.2 * std::sqrt(3.0), 1e-9);
}

TEST(RingPlacement, FusedRingGoesAwayFromTheGivenCentre) {
  // Naphthalene, and a long chain placed beyond the shared bond 4-5: the
  // centroid of everything placed lies on the far side, so by default the
  // second ring lands on the first. Given the first ring's centre, it lands
  // beside it.
  const auto placed_with_chain = [](G& g, PlacedSet& placed) {
    place_ring(g.m, {g.id[0], g.id[1], g.id[2], g.id[3], g.id[4], g.id[5]}, placed, std::nullopt);
    for (int i = 10; i < 30; ++i) {
      g.m.atom_mut(g.id[i])->x = at(g, 4).x + 200.0 * (at(g, 4).x - at(g, 1).x);
      g.m.atom_mut(g.id[i])->y = at(g, 4).y + 200.0 * (at(g, 4).y - at(g, 1).y);
      placed.insert(g.id[i]);
    }
  };
  std::string letters(30, 'C');
  BondList bonds = {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 5, 1}, {5, 0, 1},
                    {4, 6, 1}, {6, 7, 1}, {7, 8, 1}, {8, 9, 1}, {9, 5, 1}};
  for (int i = 10; i < 29; ++i) bonds.emplace_back(i, i + 1, 1);
  for (const bool given : {false, true}) {
    SCOPED_TRACE(given);
    G g = graph(letters, bonds);
    PlacedSet placed;
    placed_with_chain(g, placed);
    const std::vector<AtomId> first(g.id.begin(), g.id.begin() + 6);
    const Point centre = centroid(g.m, first);
    const std::vector<AtomId> second{g.id[4], g.id[6], g.id[7], g.id[8], g.id[9], g.id[5]};
    place_ring(g.m, second, placed, std::nullopt, given ? std::optional(centre) : std::nullopt);
    const double sides = side(at(g, 4), at(g, 5), centre) * side(at(g, 4), at(g, 5), centroid(g.m, second));
    if (given) EXPECT_LT(sides, 0.0);
    else EXPECT_GT(sides, 0.0);
  }
}

TEST(RingPlacement, AnchoredRingGrowsStraightOutward) {
  // Atoms 0-1 placed; a ring of five anchored at atom 2 one bond beyond 1.
  G g = graph("CCCCCCC", {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 5, 1}, {5, 6, 1}, {6, 2, 1}});
  g.m.atom_mut(g.id[1])->x = 19.2;
  PlacedSet placed;
  placed.insert(g.id[0]);
  placed.insert(g.id[1]);
  const Point p{19.2 + 19.2 * std::cos(kPi / 6), -19.2 * std::sin(kPi / 6)};
  const std::vector<AtomId> ring{g.id[2], g.id[3], g.id[4], g.id[5], g.id[6]};
  place_ring(g.m, ring, placed, Anchor{g.id[2], p});
  EXPECT_NEAR(at(g, 2).x, p.x, 1e-9);
  EXPECT_NEAR(at(g, 2).y, p.y, 1e-9);
  const Point c = centroid(g.m, ring);
  const double radius = 19.2 / (2 * std::sin(kPi / 5));
  EXPECT_NEAR(dist(c, p), radius, 1e-9);
  // The centre lies on the line from the placed centroid (9.6, 0) through p.
  EXPECT_NEAR(side({9.6, 0}, p, c), 0.0, 1e-9);
  EXPECT_GT(dist({9.6, 0}, c), dist({9.6, 0}, p));
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(dist(at(g, 2 + i), at(g, 2 + (i + 1) % 5)), 19.2, 1e-9);

  // Given an outward heading, the centre lies that way from p instead:
  // straight up (90 degrees, y-up) from it.
  G h = graph("CCCCCCC", {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 5, 1}, {5, 6, 1}, {6, 2, 1}});
  h.m.atom_mut(h.id[1])->x = 19.2;
  PlacedSet again;
  again.insert(h.id[0]);
  again.insert(h.id[1]);
  const std::vector<AtomId> up{h.id[2], h.id[3], h.id[4], h.id[5], h.id[6]};
  place_ring(h.m, up, again, Anchor{h.id[2], p, 90.0});
  const Point cu = centroid(h.m, up);
  EXPECT_NEAR(at(h, 2).x, p.x, 1e-9);
  EXPECT_NEAR(cu.x, p.x, 1e-9);
  EXPECT_NEAR(cu.y, p.y - radius, 1e-9);
}

TEST(RingPlacement, PathToRoot) {
  ParentMap parents;
  const AtomId a{0, 0}, b{1, 0}, c{2, 0};
  EXPECT_EQ(path_to_root(parents, a), std::vector<AtomId>{a});
  parents.set(c, b);
  parents.set(b, a);
  EXPECT_EQ(path_to_root(parents, c), (std::vector<AtomId>{c, b, a}));
  EXPECT_FALSE(parents.get(AtomId{2, 1}));  // another generation of the slot
  // A long chain of parents is cut after 512 steps.
  ParentMap chain_map;
  for (std::uint32_t i = 1; i < 1000; ++i) chain_map.set(AtomId{i, 0}, AtomId{i - 1, 0});
  EXPECT_EQ(path_to_root(chain_map, AtomId{999, 0}).size(), 513u);
}

// ---- Growth ----

TEST(Growth, FirstAtomsFollowTheConvention) {
  G g = chain(3);
  grow(g.m, g.id);
  EXPECT_EQ(at(g, 0), (Point{0, 0}));
  EXPECT_NEAR(at(g, 1).x, 19.2, 1e-12);
  EXPECT_NEAR(at(g, 1).y, 0.0, 1e-12);
  // Heading 60 from the second atom (the larger sine of 300 and 60).
  EXPECT_NEAR(at(g, 2).x, 19.2 + 9.6, 1e-9);
  EXPECT_NEAR(at(g, 2).y, -19.2 * std::sin(kPi / 3), 1e-9);
}

TEST(Growth, TinyListsChangeNothing) {
  G g = chain(2);
  g.m.atom_mut(g.id[0])->x = 5;
  grow(g.m, {});
  grow(g.m, {g.id[0]});
  EXPECT_EQ(at(g, 0), (Point{5, 0}));
  const Grown r = grow(g.m, g.id);
  EXPECT_NEAR(r.saved_centroid.x, 2.5, 1e-12);
  ASSERT_EQ(r.saved.size(), 2u);
  EXPECT_EQ(*r.saved[0], (Point{5, 0}));
}

TEST(Growth, RemovedAtomsInTheListAreSkipped) {
  G g = chain(5);
  const AtomId gone = g.id[4];
  g.m.remove_atom(gone);
  grow(g.m, g.id);
  EXPECT_EQ(g.m.atom(gone), nullptr);
  expect_standard_bonds(g.m, "chain with a removed atom");
  // A removed first atom: growth seeds nothing there and still lays out the rest.
  G h = chain(4);
  h.m.remove_atom(h.id[0]);
  grow(h.m, h.id);
  expect_standard_bonds(h.m, "removed first atom");
}

TEST(Growth, ChainsZigzag) {
  G g = chain(10);
  grow(g.m, g.id);
  for (int i = 1; i + 1 < 10; ++i) EXPECT_NEAR(angle(at(g, i - 1), at(g, i), at(g, i + 1)), 120.0, 1e-9) << i;
  // Each new atom falls on the other side of the line through the two
  // before it than the atom before those.
  for (int i = 1; i + 2 < 10; ++i)
    EXPECT_LT(side(at(g, i), at(g, i + 1), at(g, i - 1)) * side(at(g, i), at(g, i + 1), at(g, i + 2)), 0.0) << i;
}

TEST(Growth, LinearCentresStayStraight) {
  // C-C-C#C-C-C-C, and an allene C=C=C in a chain.
  G yne = graph("CCCCCCC", {{0, 1, 1}, {1, 2, 1}, {2, 3, 3}, {3, 4, 1}, {4, 5, 1}, {5, 6, 1}});
  grow(yne.m, yne.id);
  EXPECT_NEAR(angle(at(yne, 1), at(yne, 2), at(yne, 3)), 180.0, 1e-6);
  EXPECT_NEAR(angle(at(yne, 2), at(yne, 3), at(yne, 4)), 180.0, 1e-6);
  EXPECT_NEAR(angle(at(yne, 0), at(yne, 1), at(yne, 2)), 120.0, 1e-6);
  EXPECT_NEAR(angle(at(yne, 3), at(yne, 4), at(yne, 5)), 120.0, 1e-6);
  EXPECT_NEAR(angle(at(yne, 4), at(yne, 5), at(yne, 6)), 120.0, 1e-6);
  // The zigzag after the straight run steps back over the collinear atoms
  // to the atom before them: 5 lies opposite 0 across the line 1..4.
  EXPECT_LT(side(at(yne, 1), at(yne, 4), at(yne, 0)) * side(at(yne, 1), at(yne, 4), at(yne, 5)), 0.0);
  expect_standard_bonds(yne.m, "yne");

  G allene = graph("CCCCC", {{0, 1, 1}, {1, 2, 2}, {2, 3, 2}, {3, 4, 1}});
  grow(allene.m, allene.id);
  EXPECT_NEAR(angle(at(allene, 1), at(allene, 2), at(allene, 3)), 180.0, 1e-6);
}

TEST(Growth, QuaternaryCentreFormsACross) {
  // P(0)-Q(1); on Q a methyl (2), an ethyl (3-4) and a propyl (5-6-7).
  G g = graph("CCCCCCCC", {{0, 1, 1}, {1, 2, 1}, {1, 3, 1}, {3, 4, 1}, {1, 5, 1}, {5, 6, 1}, {6, 7, 1}});
  grow(g.m, g.id);
  const Point q = at(g, 1);
  EXPECT_NEAR(q.x, 19.2, 1e-9);
  // Propyl straight on, ethyl at +90 (y-up: +90 from heading 180 is 270,
  // i.e. down on screen), methyl at -90.
  EXPECT_NEAR(at(g, 5).x, 38.4, 1e-9);
  EXPECT_NEAR(at(g, 5).y, 0.0, 1e-9);
  EXPECT_NEAR(at(g, 3).x, 19.2, 1e-9);
  EXPECT_NEAR(at(g, 3).y, 19.2, 1e-9);
  EXPECT_NEAR(at(g, 2).x, 19.2, 1e-9);
  EXPECT_NEAR(at(g, 2).y, -19.2, 1e-9);

  // Equal branches: the neighbour later in adjacency order goes straight on.
  G neo = graph("CCCCC", {{0, 1, 1}, {1, 2, 1}, {1, 3, 1}, {1, 4, 1}});
  grow(neo.m, neo.id);
  EXPECT_NEAR(at(neo, 4).x, 38.4, 1e-9);
  EXPECT_NEAR(at(neo, 3).y, 19.2, 1e-9);
  EXPECT_NEAR(at(neo, 2).y, -19.2, 1e-9);
}

TEST(Growth, QuaternaryCentreReachedFromARing) {
  // Growth starts at the ring and reaches the centre (2) from the CH2 (5);
  // the ethyl toward the first listed atom is its largest branch.
  Molecule m = *formats::smiles::read("CCC(C)(C)Cc1ccccc1");
  grow(m, m.atom_ids());
  const auto p = [&](std::uint32_t i) { return Point{m.atoms[i]->x, m.atoms[i]->y}; };
  EXPECT_NEAR(angle(p(5), p(2), p(1)), 180.0, 1e-9);
  EXPECT_NEAR(angle(p(5), p(2), p(3)), 90.0, 1e-9);
  EXPECT_NEAR(angle(p(5), p(2), p(4)), 90.0, 1e-9);
  // The later methyl takes +90: counter-clockwise from the bond back to 5.
  const double back = geometry::heading(p(2), p(5));
  EXPECT_NEAR(geometry::normalize(geometry::heading(p(2), p(4)) - back), 90.0, 1e-9);
}

TEST(Growth, QuaternaryCentreAfterABranchPointGetsNoCross) {
  // The placed neighbour (1) of the quaternary centre (3) has three neighbours.
  G g = graph("CCCCCCC", {{0, 1, 1}, {1, 2, 1}, {1, 3, 1}, {3, 4, 1}, {3, 5, 1}, {3, 6, 1}});
  grow(g.m, g.id);
  std::vector<double> angles;
  for (int a : {1, 4, 5, 6})
    for (int b : {1, 4, 5, 6})
      if (a < b) angles.push_back(angle(at(g, a), at(g, 3), at(g, b)));
  // Without slots the third branch lands in a 120-degree gap: 60 apart.
  EXPECT_NEAR(*std::min_element(angles.begin(), angles.end()), 60.0, 1e-6);
  expect_standard_bonds(g.m, "branch point");
}

TEST(Growth, SecondNeighbourTakesTheWidestGap) {
  // Isobutane listed centre first: the first neighbour at heading 0, the
  // second at +120 (no zigzag reference), the third in the 240 gap (-120).
  G g = graph("CCCC", {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}});
  grow(g.m, g.id);
  EXPECT_NEAR(geometry::heading(at(g, 0), at(g, 1)), 0.0, 1e-9);
  EXPECT_NEAR(geometry::heading(at(g, 0), at(g, 2)), 120.0, 1e-9);
  EXPECT_NEAR(geometry::heading(at(g, 0), at(g, 3)), -120.0, 1e-9);
}

TEST(Growth, FindRingsMarksCycleAtoms) {
  // Two rings joined by a chain, with a tail: only the cycle atoms.
  G g = graph("CCCCCCCCC", {{0, 1, 1}, {1, 2, 1}, {2, 0, 1}, {2, 3, 1}, {3, 4, 1}, {4, 5, 1},
                            {5, 6, 1}, {6, 4, 1}, {6, 7, 1}, {7, 8, 1}});
  EXPECT_EQ(find_rings(g.m, g.id), (std::vector<AtomId>{g.id[0], g.id[1], g.id[2], g.id[4], g.id[5], g.id[6]}));
  // A very long chain needs no deep recursion; a closing bond makes it all ring.
  G long_chain = chain(20000);
  EXPECT_TRUE(find_rings(long_chain.m, long_chain.id).empty());
  long_chain.m.add_bond(long_chain.id.front(), long_chain.id.back());
  EXPECT_EQ(find_rings(long_chain.m, long_chain.id).size(), 20000u);
}

TEST(Growth, RingListSmallestCyclesShortestFirst) {
  // Indane-like: a six-ring (0-5) fused with a five-ring (4,5,6,7,8).
  G g = graph("CCCCCCCCC", {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 5, 1}, {5, 0, 1},
                            {4, 6, 1}, {6, 7, 1}, {7, 8, 1}, {8, 5, 1}});
  const auto rings = ring_list(g.m, g.id, find_rings(g.m, g.id));
  ASSERT_EQ(rings.size(), 2u);
  EXPECT_EQ(rings[0].size(), 5u);
  EXPECT_EQ(rings[1].size(), 6u);
  EXPECT_EQ(rings[1][0], g.id[0]);  // the first ring atom in the list starts its ring
  grow(g.m, g.id);
  expect_standard_bonds(g.m, "indane");
  // The five-ring stands alone with its first atom on top of it.
  std::vector<AtomId> five = rings[0];
  const Point c = centroid(g.m, five);
  EXPECT_NEAR(g.m.atom(five[0])->x, c.x, 1e-9);
  EXPECT_LT(g.m.atom(five[0])->y, c.y);
}

TEST(Growth, SpiroJunctionsKeepStandardBonds) {
  // spiro[4.5]decane and spiro[5.5]undecane, spiro atom 0.
  G a = graph("CCCCCCCCCC", {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 0, 1},
                             {0, 5, 1}, {5, 6, 1}, {6, 7, 1}, {7, 8, 1}, {8, 9, 1}, {9, 0, 1}});
  grow(a.m, a.id);
  expect_standard_bonds(a.m, "spiro[4.5]decane");
  G b = graph("CCCCCCCCCCC", {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 5, 1}, {5, 0, 1},
                              {0, 6, 1}, {6, 7, 1}, {7, 8, 1}, {8, 9, 1}, {9, 10, 1}, {10, 0, 1}});
  grow(b.m, b.id);
  expect_standard_bonds(b.m, "spiro[5.5]undecane");
  // The spiro atom listed last: the second ring is reached from a chain side.
  G c = graph("CCCCCCCCCC", {{9, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 9, 1},
                             {9, 5, 1}, {5, 6, 1}, {6, 7, 1}, {7, 8, 1}, {8, 0, 1}, {0, 9, 1}});
  grow(c.m, c.id);
  expect_standard_bonds(c.m, "spiro, other order");
}

TEST(Growth, PerifusedRingsCloseOnTheInnerSide) {
  // Phenalene skeleton: three six-rings around the central atom 0.
  G g = graph("CCCCCCCCCCCCC", {{0, 1, 1}, {0, 5, 1}, {0, 9, 1},
                                {1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 5, 1},
                                {5, 6, 1}, {6, 7, 1}, {7, 8, 1}, {8, 9, 1},
                                {9, 10, 1}, {10, 11, 1}, {11, 12, 1}, {12, 1, 1}});
  grow(g.m, g.id);
  expect_standard_bonds(g.m, "phenalene");
  const Clash c = Clash::make(g.m, g.id);
  EXPECT_DOUBLE_EQ(c.score(g.m, g.id), 0.0);
}

// Every bond 19.2, clean, and the same drawing twice.
struct Case {
  const char* name;
  std::string_view atoms;
  std::vector<std::tuple<int, int, int>> bonds;
};

G build(const Case& c) { return graph(c.atoms, c.bonds); }

TEST(Layout, StandardBondsNoClashesAndDeterminism) {
  const std::vector<Case> cases = {
      {"hexane", "CCCCCC", {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 5, 1}}},
      {"2-methylpentane", "CCCCCC", {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {1, 5, 1}}},
      {"3-ethyl-2,4-dimethylhexane", "CCCCCCCCCC",
       {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 5, 1}, {1, 6, 1}, {2, 7, 1}, {7, 8, 1}, {3, 9, 1}}},
      {"2,2-dimethylbutane", "CCCCCC", {{0, 1, 1}, {1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {4, 5, 1}}},
      {"3,3-diethylpentane", "CCCCCCCCC",
       {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {2, 5, 1}, {5, 6, 1}, {2, 7, 1}, {7, 8, 1}}},
      {"hex-2-yne", "CCCCCC", {{0, 1, 1}, {1, 2, 3}, {2, 3, 1}, {3, 4, 1}, {4, 5, 1}}},
      {"propiolonitrile", "CCCN", {{0, 1, 3}, {1, 2, 1}, {2, 3, 3}}},
      {"pentan-1-ol", "CCCCCO", {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 5, 1}}},
      {"acetic acid", "CCOO", {{0, 1, 1}, {1, 2, 2}, {1, 3, 1}}},
      {"cyclohexane", "CCCCCC", {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 5, 1}, {5, 0, 1}}},
      {"propylbenzene", "CCCCCCCCC",
       {{0, 1, 2}, {1, 2, 1}, {2, 3, 2}, {3, 4, 1}, {4, 5, 2}, {5, 0, 1}, {0, 6, 1}, {6, 7, 1}, {7, 8, 1}}},
      {"naphthalene", "CCCCCCCCCC",
       {{0, 1, 2}, {1, 2, 1}, {2, 3, 2}, {3, 4, 1}, {4, 5, 2}, {5, 0, 1}, {4, 6, 1}, {6, 7, 2}, {7, 8, 1}, {8, 9, 2},
        {9, 5, 1}}},
      {"anthracene", "CCCCCCCCCCCCCC",
       {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 5, 1}, {5, 0, 1}, {4, 6, 1}, {6, 7, 1}, {7, 8, 1}, {8, 9, 1},
        {9, 5, 1}, {8, 10, 1}, {10, 11, 1}, {11, 12, 1}, {12, 13, 1}, {13, 7, 1}}},
      {"phenanthrene", "CCCCCCCCCCCCCC",
       {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 5, 1}, {5, 0, 1}, {4, 6, 1}, {6, 7, 1}, {7, 8, 1}, {8, 9, 1},
        {9, 5, 1}, {7, 10, 1}, {10, 11, 1}, {11, 12, 1}, {12, 13, 1}, {13, 6, 1}}},
      {"indane", "CCCCCCCCC",
       {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 5, 1}, {5, 0, 1}, {4, 6, 1}, {6, 7, 1}, {7, 8, 1}, {8, 5, 1}}},
      {"spiro[4.5]decane", "CCCCCCCCCC",
       {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 0, 1}, {0, 5, 1}, {5, 6, 1}, {6, 7, 1}, {7, 8, 1}, {8, 9, 1},
        {9, 0, 1}}},
      {"biphenyl", "CCCCCCCCCCCC",
       {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 5, 1}, {5, 0, 1}, {0, 6, 1}, {6, 7, 1}, {7, 8, 1}, {8, 9, 1},
        {9, 10, 1}, {10, 11, 1}, {11, 6, 1}}},
      {"1,2-dicyclopropylethyne", "CCCCCCCC",
       {{0, 1, 1}, {1, 2, 1}, {2, 0, 1}, {0, 3, 1}, {3, 4, 3}, {4, 5, 1}, {5, 6, 1}, {6, 7, 1}, {7, 5, 1}}},
      {"cyclohexylmethylbenzene", "CCCCCCCCCCCCC",
       {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 5, 1}, {5, 0, 1}, {0, 6, 1}, {6, 7, 1}, {7, 8, 1}, {8, 9, 1},
        {9, 10, 1}, {10, 11, 1}, {11, 12, 1}, {12, 7, 1}}},
  };
  for (const Case& c : cases) {
    G g = build(c);
    lay_out(g.m);
    expect_standard_bonds(g.m, c.name);
    const Clash clash = Clash::make(g.m, g.id);
    EXPECT_DOUBLE_EQ(clash.score(g.m, g.id), 0.0) << c.name;
    EXPECT_EQ(clash.tangles(g.m, nullptr), 0u) << c.name;
    G again = build(c);
    lay_out(again.m);
    EXPECT_EQ(positions(again.m), positions(g.m)) << c.name;
  }
}

TEST(Layout, PerifusedFlakesStayHoneycombs) {
  // Pyrene, a 3 x 3 flake, a 100-ring flake and one of 680 atoms, whose
  // springs take their repulsions from a grid.
  for (auto [rows, cols] : {std::pair{2, 2}, std::pair{3, 3}, std::pair{10, 10}, std::pair{10, 30}}) {
    G g = flake(rows, cols);
    lay_out(g.m);
    expect_standard_bonds(g.m, "flake");
    const Clash clash = Clash::make(g.m, g.id);
    EXPECT_DOUBLE_EQ(clash.score(g.m, g.id), 0.0);
  }
}


Molecule read(const char* smiles) {
  auto m = formats::smiles::read(smiles);
  EXPECT_TRUE(m) << smiles;
  return m ? std::move(*m) : Molecule{};
}

// Angles at every atom with exactly two neighbours, against its expected
// value: 180 on a linear centre, 120 otherwise.
void expect_chain_angles(const Molecule& m, const char* what) {
  const std::vector<AtomId> ring_atoms = find_rings(m, m.atom_ids());
  for (AtomId a : m.atom_ids()) {
    const auto nb = m.neighbors(a);
    if (nb.size() != 2 || std::binary_search(ring_atoms.begin(), ring_atoms.end(), a)) continue;
    const auto p = [&](AtomId x) { return Point{m.atom(x)->x, m.atom(x)->y}; };
    const double want = geometry::is_linear_centre(m, a) ? 180.0 : 120.0;
    EXPECT_NEAR(angle(p(nb[0]), p(a), p(nb[1])), want, 1e-6) << what << " atom " << a.index;
  }
}

TEST(Layout, SmilesWithoutCoordinates) {
  const char* cases[] = {
      // chains and branched chains
      "CCCCCC", "CCCCCCCCCCCCCCCCCCCC", "OCCO", "CC(C)CCC", "CC(C)C(CC)C(C)CC", "CCC(C)CC(C)C", "CC(=O)O",
      "CCCCCO", "NCCC(=O)O",
      // quaternary centres
      "CC(C)(C)CC", "CCC(CC)(CC)CC", "CC(C)(C)CCC(C)(C)C", "CC(C)(C)CCC(C)(C)C", "CC(C)(O)CC",
      // triple bonds and a linear chain of them
      "CC#CCC", "C#CC#C", "N#CCC#N", "CC#CC#CC", "CCC#N", "C=C=CC",
      // fused rings
      "c1ccc2ccccc2c1", "c1ccc2cc3ccccc3cc2c1", "c1ccc2c(c1)ccc1ccccc12", "c1ccc2[nH]ccc2c1", "C1CCC2CCCCC2C1",
      "C1CCc2ccccc2C1", "c1ccc2c(c1)Cc1ccccc1-2",
      // spiro rings
      "C1CCCC12CCCCC2", "C1CCCCC12CCCCC2", "C1CC12CC2", "C1CCC2(C1)CCC1(CC2)CCCC1",
      // joined rings
      "c1ccc(cc1)-c1ccccc1", "C1CCC(CC1)C1CCCCC1", "c1ccc(cc1)Cc1ccccc1", "c1ccc(cc1)CCc1ccncc1",
      "C1CC1C1CC1", "c1ccc(cc1)C#Cc1ccccc1",
      // rings with chains
      "CCCCc1ccccc1", "CC(C)Cc1ccc(cc1)C(C)C(=O)O", "CC(=O)Nc1ccc(O)cc1", "OC1CCCCC1",
  };
  for (const char* smi : cases) {
    Molecule m = read(smi);
    lay_out(m);
    expect_standard_bonds(m, smi);
    expect_chain_angles(m, smi);
    const std::vector<AtomId> ids = m.atom_ids();
    const Clash clash = Clash::make(m, ids);
    EXPECT_DOUBLE_EQ(clash.score(m, ids), 0.0) << smi;
    EXPECT_EQ(clash.tangles(m, nullptr), 0u) << smi;
    Molecule again = read(smi);
    lay_out(again);
    EXPECT_EQ(positions(again), positions(m)) << smi;
  }
}

TEST(Growth, GeminalRingSubstituentsSplitTheOuterAngle) {
  // Two exocyclic bonds on one ring atom: both outside the ring, the free
  // 240 degrees split into thirds. Spiro rings are not affected.
  for (const char* smi : {"OC1(CCNCC1)c1ccccc1", "NCC1(CC(=O)O)CCCCC1", "CC1(C)CCCC1", "O=C1NC(=O)C(N1)(c1ccccc1)c1ccccc1"}) {
    Molecule m = read(smi);
    const std::vector<AtomId> ids = m.atom_ids();
    grow(m, ids);
    expect_standard_bonds(m, smi);
    // Phenytoin's two phenyls still touch at their ortho corners.
    const Clash clash = Clash::make(m, ids);
    EXPECT_LT(clash.score(m, ids), 10.0) << smi;
    // The geminal atom: the first atom with four neighbours.
    const auto hub = std::find_if(ids.begin(), ids.end(), [&](AtomId a) { return m.neighbors(a).size() == 4; });
    ASSERT_NE(hub, ids.end());
    const auto p = [&](AtomId x) { return Point{m.atom(x)->x, m.atom(x)->y}; };
    std::vector<double> angles;
    const auto nb = m.neighbors(*hub);
    for (std::size_t i = 0; i < nb.size(); ++i)
      for (std::size_t j = i + 1; j < nb.size(); ++j) angles.push_back(angle(p(nb[i]), p(*hub), p(nb[j])));
    std::sort(angles.begin(), angles.end());
    // Outside the ring three equal angles; with the ring angle they close
    // the full turn.
    EXPECT_NEAR(angles[0], angles[2], 1e-6) << smi;
    EXPECT_NEAR(3.0 * angles[0] + angles[3], 360.0, 1e-6) << smi;
  }
  Molecule spiro = read("C1CCCC12CCCCC2");
  grow(spiro, spiro.atom_ids());
  expect_standard_bonds(spiro, "spiro");
}

// Fused heteroaryls joined to azoles and aryls, several in more than one
// atom order, whose fused rings were drawn over each other: a
// pyrido[2,3-d]pyrimidin-4-yl and a quinazolin-4-yl on a phenyl
// triazolothiadiazole, a bis(chromenopyrazolone), a xanthenone on a
// thiazolone with a quinazolinylamine, a triazolobenzodiazepine on an
// indane; then phenanthridines, phenanthrenes, a purine, a carbazole,
// imidazothiazoles and triazolopyridines on other fused rings.
const std::vector<const char*> kFusedHeads = {
    "c1cnc2ncnc(-c3nnc4scc(-c5ccccc5)n34)c2c1",
    "n1c(-c2n3c(scc3-c3ccccc3)nn2)c2c(nccc2)nc1",
    "n1c2c(ccc1)c(-c1nnc3scc(n13)-c1ccccc1)ncn2",
    "c1(-c2ccccc2)csc2nnc(n21)-c1c2cccnc2ncn1",
    "c1ccc2ncnc(-c3nnc4scc(-c5ccccc5)n34)c2c1",
    "c1cccc2ncnc(c12)-c1nnc2scc(n21)-c1ccccc1",
    "n1cnc2c(cccc2)c1-c1nnc2scc(n21)-c1ccccc1",
    "C(=Cn1ncc2c(=O)oc3ccccc3c21)n1ncc2c(=O)oc3ccccc3c21",
    "O=c1oc2ccccc2c2c1cnn2C=Cn1ncc2c(=O)oc3ccccc3c21",
    "c12n(ncc2c(oc2c1cccc2)=O)C=Cn1ncc2c1c1ccccc1oc2=O",
    "Nc1ccc2c(NC3=NC(=O)SC3c3c4ccc(=O)cc-4oc4ccccc34)ncnc2c1",
    "c1(ncnc2cc(N)ccc12)NC1=NC(SC1c1c2ccccc2oc2-c1ccc(c2)=O)=O",
    "c1c(N)cc2ncnc(c2c1)NC1C(c2c3-c(cc(=O)cc3)oc3ccccc32)SC(=O)N=1",
    "C1Cc2cc(-c3nnc4n3-c3ccccc3C=NC4)ccc2C1",
    "c1c2c(CCC2)ccc1-c1n2-c3ccccc3C=NCc2nn1",
    "C1Cc2cc(ccc2C1)-c1n2c(CN=Cc3c-2cccc3)nn1",
    "c1cc2CCCc2cc1-c1nnc2n1-c1c(C=NC2)cccc1",
    "c1(Nc2c3c4c(cnc3ccc2)cccc4)c2c(-c3ccccc3C2)ccc1",
    "c1c2c(ccc1CCc1cccc3ccc4c(cccc4)c13)nccn2",
    "c1ccc(C=Cc2cccc3ncc4ccccc4c32)n2c1nnc2",
    "n1c2ccccc2[nH]c1CCc1c2c(oc(=O)c3c2[nH]nc3)ccc1",
    "c1c2c3c(cccc3CCn3c4ncncc4nc3)ncc2ccc1",
    "c1(c2c(ccc1)ccc1c2cccc1)Oc1cc2c3ccccc3[nH]c2cc1",
    "c1cccc2c1c1cc(ccc1cc2)Sn1cncn1",
    "c1cc2c(c(CCc3n4c(-c5ccccc5)csc4nn3)ccc2)c2c1cccc2",
    "c1(ccccc1)-c1csc2nnc(CCc3c4c(ccc5c4cccc5)ccc3)n12",
    "c1cc(C(Nc2cnc3sccn23)=O)c2c(cnc3ccccc23)c1",
    "c1cn2c(cnc2s1)NC(c1c2c3ccccc3ncc2ccc1)=O",
    "c12c(C=Cc3n4-c5ccccc5C=NCc4nn3)cccc1[nH]cc2",
    "c12ncncc1ncn2Cc1cc2c(cc1)-n1cnnc1CN=C2",
};

// The pairs of rings sharing one bond whose centres do not lie on opposite
// sides of it.
std::size_t rings_on_one_side(const Molecule& m) {
  const std::vector<Ring> rings = rings::perceive(m);
  std::size_t count = 0;
  for (std::size_t i = 0; i < rings.size(); ++i)
    for (std::size_t j = i + 1; j < rings.size(); ++j) {
      std::vector<AtomId> shared;
      for (AtomId a : rings[i].atoms)
        if (std::find(rings[j].atoms.begin(), rings[j].atoms.end(), a) != rings[j].atoms.end()) shared.push_back(a);
      if (shared.size() != 2 || !m.bond_between(shared[0], shared[1])) continue;
      const Point a{m.atom(shared[0])->x, m.atom(shared[0])->y}, b{m.atom(shared[1])->x, m.atom(shared[1])->y};
      if (!(side(a, b, centroid(m, rings[i].atoms)) * side(a, b, centroid(m, rings[j].atoms)) < 0.0)) ++count;
    }
  return count;
}

TEST(Growth, FusedRingsLieSideBySide) {
  // A ring fused onto a bond went to the side away from all that was placed,
  // which for a ring system reached late can be the side of the ring already
  // on that bond; and a smaller ring reached through a ring bond of a larger
  // one was built as if that bond were acyclic. In every way of growing.
  for (const char* smiles : kFusedHeads)
    for (const Steering steering : {Steering::None, Steering::Clear, Steering::Fanned}) {
      SCOPED_TRACE(std::string(smiles) + " steering " + std::to_string(static_cast<int>(steering)));
      Molecule m = read(smiles);
      ASSERT_GT(m.atom_count(), 0u);
      grow(m, m.atom_ids(), 0, steering);
      EXPECT_EQ(rings_on_one_side(m), 0u);
    }
}

// ---- Polish ----

void put(G& g, int i, double x, double y) {
  g.m.atom_mut(g.id[i])->x = x;
  g.m.atom_mut(g.id[i])->y = y;
}

// Drawing-frame direction (radians, y down) from a to b, in degrees.
double direction(Point a, Point b) { return std::atan2(b.y - a.y, b.x - a.x) * 180.0 / kPi; }

double clash_of(const Molecule& m) {
  double total = 0.0;
  for (const auto& comp : m.components()) total += Clash::make(m, comp).score(m, comp);
  return total;
}

TEST(Polish, SpinTurnsClockwiseOnScreenAndSkipsRemovedAtoms) {
  G g = graph("CCC", {});
  put(g, 0, 11.0, 5.0);
  put(g, 1, 10.0, 6.0);
  put(g, 2, 3.0, 3.0);
  g.m.remove_atom(g.id[2]);
  spin(g.m, g.id, {10.0, 5.0}, 90.0);
  EXPECT_NEAR(at(g, 0).x, 10.0, 1e-12);
  EXPECT_NEAR(at(g, 0).y, 6.0, 1e-12);
  EXPECT_NEAR(at(g, 1).x, 9.0, 1e-12);
  EXPECT_NEAR(at(g, 1).y, 5.0, 1e-12);
}

TEST(Polish, SidesAroundAHub) {
  // A ring hub: both ring neighbours lead into one side; the chain beyond
  // the ring is in it, the methyl and the ethyl are sides of their own.
  // 0 hub; ring 0-1-2-3; 3-4 chain; 0-5 methyl; 0-6-7 ethyl.
  G g = graph("CCCCCCCC", {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 0, 1}, {3, 4, 1}, {0, 5, 1}, {0, 6, 1}, {6, 7, 1}});
  const auto sides = sides_around(g.m, g.id, g.id[0]);
  ASSERT_EQ(sides.size(), 3u);
  EXPECT_EQ(sides[0], (std::vector<AtomId>{g.id[1], g.id[2], g.id[3], g.id[4]}));
  EXPECT_EQ(sides[1], (std::vector<AtomId>{g.id[5]}));
  EXPECT_EQ(sides[2], (std::vector<AtomId>{g.id[6], g.id[7]}));
  // Atoms outside the list are not walked into.
  const std::vector<AtomId> part{g.id[0], g.id[1], g.id[2], g.id[5]};
  const auto partial = sides_around(g.m, part, g.id[0]);
  ASSERT_EQ(partial.size(), 2u);
  EXPECT_EQ(partial[0], (std::vector<AtomId>{g.id[1], g.id[2]}));
}

// A hub (0) with a propyl side (1-2-3), two butyl arms (4, 11-13 and 5,
// 14-16) and a long arm (6-7-8-9-10) whose end sits on the propyl's end.
G crowded_hub() {
  G g = graph("CCCCCCCCCCCCCCCCC", {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {0, 4, 1}, {0, 5, 1}, {0, 6, 1}, {6, 7, 1},
                                    {7, 8, 1}, {8, 9, 1}, {9, 10, 1}, {4, 11, 1}, {11, 12, 1}, {12, 13, 1},
                                    {5, 14, 1}, {14, 15, 1}, {15, 16, 1}});
  put(g, 0, 0, 0);
  put(g, 1, 19.2, 0);
  put(g, 2, 28.8, 16.6);
  put(g, 3, 48.0, 16.6);
  put(g, 6, 0, 19.2);
  put(g, 7, 9.6, 35.8);
  put(g, 8, 28.8, 35.8);
  put(g, 9, 38.4, 52.4);
  put(g, 10, 48.0, 20.0);
  for (int k = 0; k < 4; ++k) {
    put(g, k == 0 ? 4 : 10 + k, 0, -19.2 * (k + 1));
    put(g, k == 0 ? 5 : 13 + k, -19.2 * (k + 1), 0);
  }
  return g;
}

TEST(Polish, SpinTurnsTheSmallestLargeSideAwayFromAClash) {
  G g = crowded_hub();
  const Clash clash = Clash::make(g.m, g.id);
  const double before = clash.score(g.m, g.id);
  ASSERT_GT(before, 0.0);
  const Point hub = at(g, 0);
  const std::vector<Point> start = positions(g.m);
  spin_sides(g.m, g.id, clash);
  EXPECT_LT(clash.score(g.m, g.id), before - 1e-9);
  // The propyl turned rigidly about the hub by a multiple of 15 degrees; the
  // rest stayed.
  const double turned = direction(hub, at(g, 1)) - direction(hub, start[1]);
  const double steps = std::remainder(turned, 360.0) / 15.0;
  EXPECT_NEAR(steps, std::round(steps), 1e-6);
  EXPECT_NE(std::round(steps), 0.0);
  EXPECT_NEAR(dist(at(g, 1), at(g, 3)), dist(start[1], start[3]), 1e-9);
  for (int i : {0, 4, 5, 6, 7, 8, 9, 10, 11, 16}) EXPECT_EQ(positions(g.m)[i], start[i]) << i;
}

TEST(Polish, SpinLeavesSmallOrCleanComponentsAndShortSides) {
  // Too few atoms: a hub with four one-atom sides and nothing else.
  G five = graph("CCCCC", {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}});
  put(five, 1, 1, 0);
  put(five, 2, 1, 0.5);
  const std::vector<Point> five_start = positions(five.m);
  spin_sides(five.m, five.id, Clash::make(five.m, five.id));
  EXPECT_EQ(positions(five.m), five_start);

  // Too many atoms: the crowded hub at the end of a 134-atom chain.
  G big = crowded_hub();
  AtomId prev = big.id[10];
  Atom c;
  c.element = Element(6);
  for (int k = 0; k < 134; ++k) {
    const AtomId a = big.m.add_atom(c);
    big.m.atom_mut(a)->x = 1000.0 + 19.2 * k;
    big.m.add_bond(prev, a);
    big.id.push_back(a);
    prev = a;
  }
  ASSERT_EQ(big.id.size(), 151u);
  const std::vector<Point> big_start = positions(big.m);
  spin_sides(big.m, big.id, Clash::make(big.m, big.id));
  EXPECT_EQ(positions(big.m), big_start);

  // A clean drawing is never spun.
  Molecule neo = read("CC(C)(C)CCC");
  const std::vector<AtomId> ids = neo.atom_ids();
  grow(neo, ids);
  const Clash clean = Clash::make(neo, ids);
  ASSERT_EQ(clean.score(neo, ids), 0.0);
  const std::vector<Point> neo_start = positions(neo);
  spin_sides(neo, ids, clean);
  EXPECT_EQ(positions(neo), neo_start);

  // The propyl cut to an ethyl is too short to spin.
  G g = crowded_hub();
  g.m.remove_bond(*g.m.bond_between(g.id[2], g.id[3]));
  g.m.add_bond(g.id[3], g.id[13]);
  const std::vector<Point> start = positions(g.m);
  const Clash clash = Clash::make(g.m, g.id);
  spin_sides(g.m, g.id, clash);
  const std::vector<Point> end = positions(g.m);
  EXPECT_EQ(end, start);
}

TEST(Polish, SpinThatHelpsNothingMakesAFullTurn) {
  // The long arm's end now clashes with a butyl's end; turning the propyl
  // cannot help.
  G g = crowded_hub();
  put(g, 7, -9.6, 35.8);
  put(g, 8, 0.0, 52.4);
  put(g, 9, -9.6, 69.0);
  put(g, 10, 3.0, -76.8);
  const Clash clash = Clash::make(g.m, g.id);
  ASSERT_GT(clash.score(g.m, g.id), 0.0);
  const std::vector<Point> start = positions(g.m);
  spin_sides(g.m, g.id, clash);
  const std::vector<Point> end = positions(g.m);
  for (std::size_t i = 0; i < start.size(); ++i) {
    EXPECT_NEAR(end[i].x, start[i].x, 1e-9) << i;
    EXPECT_NEAR(end[i].y, start[i].y, 1e-9) << i;
  }
}

TEST(Polish, AimTerminalsMovesOnlyCrowdedTerminals) {
  // B (0) with a chain atom (1, 2) and a terminal oxygen (3); an unbonded
  // carbon (4) is the obstacle.
  const auto make = [](Point obstacle) {
    G g = graph("CCCOC", {{0, 1, 1}, {1, 2, 1}, {0, 3, 1}});
    put(g, 0, 0, 0);
    put(g, 1, -19.2, 0);
    put(g, 2, -28.8, -16.6);
    put(g, 3, 9.6, 16.6);
    put(g, 4, obstacle.x, obstacle.y);
    return g;
  };
  G far = make({200.0, 200.0});
  const std::vector<Point> far_start = positions(far.m);
  aim_terminals(far.m, far.id, {});
  EXPECT_EQ(positions(far.m), far_start);

  G near = make({14.0, 30.0});
  aim_terminals(near.m, near.id, {});
  const Point b = at(near, 0), t = at(near, 3);
  EXPECT_NEAR(dist(b, t), 19.2, 1e-9);
  const double deg = direction(b, t);
  EXPECT_NEAR(std::remainder(deg, 5.0), 0.0, 1e-9);
  EXPECT_GT(dist(t, at(near, 4)), dist({9.6, 16.6}, at(near, 4)) + 1.92);
  for (int i : {0, 1, 2, 4}) EXPECT_EQ(positions(near.m)[i], positions(make({14.0, 30.0}).m)[i]);
}

TEST(Polish, AimTerminalsKeepsTwoTerminalsApart) {
  // B (0) with two terminal oxygens; an obstacle next to the second
  // pushes it, but never closer than 90 degrees to the first.
  G g = graph("COOC", {{0, 1, 2}, {0, 2, 1}});
  put(g, 0, 0, 0);
  put(g, 1, -19.2, 0);
  put(g, 2, 9.6, 16.6);
  put(g, 3, 5.0, 35.0);
  aim_terminals(g.m, g.id, {});
  const double sep = std::abs(std::remainder(direction(at(g, 0), at(g, 2)) - 180.0, 360.0));
  EXPECT_GE(sep, 90.0 - 1e-9);
  EXPECT_NE(at(g, 2), (Point{9.6, 16.6}));
}

TEST(Polish, EvenTrigonalSpreadsCarboxylatesAndCarbonates) {
  // A carboxylate-like centre: the chain bond at 180, the oxygens at 80 and
  // -50 degrees (gaps 100, 130, 130).
  G g = graph("CCOOC", {{0, 1, 1}, {1, 2, 2}, {1, 3, 1}, {0, 4, 1}});
  put(g, 0, -19.2, 0);
  put(g, 4, -28.8, 16.6);
  put(g, 1, 0, 0);
  const auto polar = [](double deg) {
    const double r = deg * kPi / 180.0;
    return Point{19.2 * std::cos(r), 19.2 * std::sin(r)};
  };
  put(g, 2, polar(80).x, polar(80).y);
  put(g, 3, polar(-50).x, polar(-50).y);
  const Clash clash = Clash::make(g.m, g.id);
  even_trigonal(g.m, g.id, clash);
  EXPECT_NEAR(angle(at(g, 0), at(g, 1), at(g, 2)), 120.0, 1e-9);
  EXPECT_NEAR(angle(at(g, 0), at(g, 1), at(g, 3)), 120.0, 1e-9);
  EXPECT_NEAR(angle(at(g, 2), at(g, 1), at(g, 3)), 120.0, 1e-9);
  EXPECT_EQ(at(g, 0), (Point{-19.2, 0}));

  // Within 8 degrees of even: left alone.
  G even = graph("CCOOC", {{0, 1, 1}, {1, 2, 2}, {1, 3, 1}, {0, 4, 1}});
  put(even, 0, -19.2, 0);
  put(even, 4, -28.8, 16.6);
  put(even, 2, polar(58).x, polar(58).y);
  put(even, 3, polar(-58).x, polar(-58).y);
  const std::vector<Point> start = positions(even.m);
  even_trigonal(even.m, even.id, Clash::make(even.m, even.id));
  EXPECT_EQ(positions(even.m), start);

  // A carbonate-like centre: all three neighbours terminal; the oxygen on
  // the double bond stays put and the others go 120 degrees from it.
  G co3 = graph("COOO", {{0, 1, 1}, {0, 2, 2}, {0, 3, 1}});
  put(co3, 1, polar(0).x, polar(0).y);
  put(co3, 2, polar(100).x, polar(100).y);
  put(co3, 3, polar(-110).x, polar(-110).y);
  even_trigonal(co3.m, co3.id, Clash::make(co3.m, co3.id));
  EXPECT_NEAR(at(co3, 2).x, polar(100).x, 1e-12);
  EXPECT_NEAR(angle(at(co3, 1), at(co3, 0), at(co3, 2)), 120.0, 1e-9);
  EXPECT_NEAR(angle(at(co3, 3), at(co3, 0), at(co3, 2)), 120.0, 1e-9);
}

TEST(Polish, CleanUpComponentKeepsTheCentroidAndCountsMovedAtoms) {
  for (const char* smi : {"CC(=O)Oc1ccccc1C(=O)O", "O=C1NC(=O)C(N1)(c1ccccc1)c1ccccc1", "CC(C)(C)NCC(O)c1ccc(O)c(CO)c1"}) {
    Molecule m = read(smi);
    const std::vector<AtomId> ids = m.atom_ids();
    for (std::size_t i = 0; i < ids.size(); ++i) {
      m.atom_mut(ids[i])->x = 100.0 + 3.0 * static_cast<double>(i);
      m.atom_mut(ids[i])->y = -50.0 + static_cast<double>(i % 5);
    }
    const Point before = centroid(m, ids);
    const Clash clash = Clash::make(m, ids);
    EXPECT_EQ(clean_up_component(m, ids, clash), ids.size()) << smi;
    const Point after = centroid(m, ids);
    EXPECT_NEAR(after.x, before.x, 1e-9) << smi;
    EXPECT_NEAR(after.y, before.y, 1e-9) << smi;
    expect_standard_bonds(m, smi);
    // A second run on its own output lands every atom where it was.
    EXPECT_EQ(clean_up_component(m, ids, clash), 0u) << smi;
  }
  // Fewer than two atoms: nothing happens.
  Molecule one = read("C");
  one.atom_mut(one.atom_ids()[0])->x = 5.0;
  EXPECT_EQ(clean_up_component(one, one.atom_ids(), Clash::make(one, one.atom_ids())), 0u);
  EXPECT_EQ(one.atom(one.atom_ids()[0])->x, 5.0);
}

TEST(Polish, PolishLowersCrowdingOnDrugLikeStructures) {
  // Aspirin's ortho ester and acid, warfarin's crowded benzylic centre and
  // haloperidol's hydroxy and aryl on one ring atom: the polish leaves less
  // crowding than growth and relief alone.
  for (const char* smi : {"CC(=O)Oc1ccccc1C(=O)O", "OC1(CCN(CCCC(=O)c2ccc(F)cc2)CC1)c1ccc(Cl)cc1",
                          "CC(=O)CC(c1ccccc1)c1c(O)c2ccccc2oc1=O"}) {
    Molecule grown = read(smi);
    lay_out(grown);
    Molecule polished = read(smi);
    clean_up(polished);
    EXPECT_LT(clash_of(polished), clash_of(grown)) << smi;
  }
}

// ---- Driver ----

formats::smiles::ReadResult read_stereo(const char* smiles) {
  auto r = formats::smiles::read_with_geometry(smiles);
  EXPECT_TRUE(r) << smiles;
  return r ? std::move(*r) : formats::smiles::ReadResult{};
}

// Lays a structure read from SMILES out and draws its stated
// configurations, as the loader does.
formats::smiles::ReadResult drawn(const char* smiles) {
  formats::smiles::ReadResult r = read_stereo(smiles);
  clean_up(r.molecule);
  geom_ez::apply(r.molecule, r.stereo.constraints);
  stereo::apply(r.molecule, r.stereo.chiralities, rings::perceive(r.molecule));
  return r;
}

TEST(Driver, DoubleBondConfigurationsSurviveTheCleanUp) {
  const std::vector<std::pair<const char*, std::uint8_t>> cases = {
      {"C/C=C/C", 0}, {"C/C=C\\C", 1}, {"CC/C=C\\CC(C)C", 1}, {"F/C=C/CCCO", 0}, {"C/C=C\\C=C\\C", 1}};
  for (const auto& [smi, cis] : cases) {
    // Growth alone draws every chain zigzag, that is E.
    formats::smiles::ReadResult plain = read_stereo(smi);
    clean_up(plain.molecule);
    for (const geom_ez::Constraint& c : plain.stereo.constraints)
      EXPECT_EQ(geom_ez::drawn_cis(plain.molecule, c), 0) << smi;

    formats::smiles::ReadResult r = drawn(smi);
    ASSERT_FALSE(r.stereo.constraints.empty()) << smi;
    for (const geom_ez::Constraint& c : r.stereo.constraints) ASSERT_EQ(geom_ez::drawn_cis(r.molecule, c), c.cis);
    EXPECT_EQ(geom_ez::drawn_cis(r.molecule, r.stereo.constraints[0]), cis) << smi;
    // The clean-up of the drawing keeps what it shows, run after run.
    for (int run = 0; run < 2; ++run) {
      clean_up(r.molecule);
      for (const geom_ez::Constraint& c : r.stereo.constraints)
        EXPECT_EQ(geom_ez::drawn_cis(r.molecule, c), c.cis) << smi << " run " << run;
      expect_standard_bonds(r.molecule, smi);
    }
  }
}

TEST(Driver, WedgedCentresKeepTheirConfiguration) {
  for (const char* smi : {"C[C@H](N)O", "C[C@@H](N)O", "N[C@@H](Cc1ccccc1)C(=O)O", "C[C@H](CS)C(=O)N1CCC[C@H]1C(=O)O",
                          "OC[C@H]1O[C@@H](O)[C@H](O)[C@@H](O)[C@@H]1O", "C/C=C/[C@H](Cl)CC"}) {
    formats::smiles::ReadResult r = drawn(smi);
    ASSERT_FALSE(r.stereo.chiralities.empty()) << smi;
    for (int run = 0; run < 2; ++run) {
      // Depth left on the atoms around a centre is replaced by a wedge.
      for (const stereo::Chirality& c : r.stereo.chiralities)
        for (AtomId n : r.molecule.neighbors(c.centre)) r.molecule.atom_mut(n)->depth = 0.0;
      clean_up(r.molecule);
      for (const stereo::Chirality& c : r.stereo.chiralities) {
        EXPECT_EQ(stereo::drawn_parity(r.molecule, c.centre, c.neighbors), c.parity) << smi << " run " << run;
        EXPECT_EQ(r.molecule.atom(c.centre)->depth, 0.0);
      }
      for (const geom_ez::Constraint& c : r.stereo.constraints) EXPECT_EQ(geom_ez::drawn_cis(r.molecule, c), c.cis);
    }
  }
}

TEST(Driver, DepthStatedCentreBecomesAWedge) {
  // A centre drawn by depth alone: after the clean-up every depth around it
  // is 0 and a wedge states the same configuration.
  formats::smiles::ReadResult r = drawn("C[C@H](N)O");
  Molecule& m = r.molecule;
  const stereo::Chirality rec = r.stereo.chiralities.at(0);
  for (BondId b : m.bond_ids()) m.bond_mut(b)->stereo = BondStereo::Plain;
  // Lift one neighbour toward the viewer or push it away so the depth
  // tells the recorded configuration.
  const AtomId lifted = *rec.neighbors[0];
  m.atom_mut(lifted)->depth = 10.0;
  if (stereo::drawn_parity(m, rec.centre, rec.neighbors) != rec.parity) m.atom_mut(lifted)->depth = -10.0;
  ASSERT_EQ(stereo::drawn_parity(m, rec.centre, rec.neighbors), rec.parity);
  clean_up(m);
  EXPECT_EQ(m.atom(lifted)->depth, 0.0);
  EXPECT_EQ(stereo::drawn_parity(m, rec.centre, rec.neighbors), rec.parity);
  bool marked = false;
  for (BondId b : m.bond_ids()) marked = marked || m.bond(b)->stereo != BondStereo::Plain;
  EXPECT_TRUE(marked);
}

TEST(Driver, ComponentsStayWhereTheyStood) {
  // Two structures are laid out each around its own old centre; the driver
  // does not move them apart.
  Molecule m = read("CCCO.NCCC(=O)O");
  const auto comps = m.components();
  ASSERT_EQ(comps.size(), 2u);
  for (std::size_t i = 0; i < comps[0].size(); ++i) m.atom_mut(comps[0][i])->x = 10.0 + static_cast<double>(i);
  for (std::size_t i = 0; i < comps[1].size(); ++i) m.atom_mut(comps[1][i])->y = -40.0 - static_cast<double>(i);
  const Point c0 = centroid(m, comps[0]), c1 = centroid(m, comps[1]);
  clean_up(m);
  EXPECT_NEAR(centroid(m, comps[0]).x, c0.x, 1e-9);
  EXPECT_NEAR(centroid(m, comps[0]).y, c0.y, 1e-9);
  EXPECT_NEAR(centroid(m, comps[1]).x, c1.x, 1e-9);
  EXPECT_NEAR(centroid(m, comps[1]).y, c1.y, 1e-9);
  expect_standard_bonds(m, "salt");
  // Empty molecules and single atoms are fine.
  Molecule empty;
  clean_up(empty);
  Molecule atom = read("[Na+]");
  atom.atom_mut(atom.atom_ids()[0])->x = 7.0;
  clean_up(atom);
  EXPECT_EQ(atom.atom(atom.atom_ids()[0])->x, 7.0);
}

// The angles from a centre's chain bond to its three terminal atoms,
// ascending.
std::vector<double> cross_angles(const Molecule& m, AtomId q) {
  const auto p = [&](AtomId x) { return Point{m.atom(x)->x, m.atom(x)->y}; };
  AtomId chain{};
  std::vector<AtomId> ends;
  for (AtomId n : m.neighbors(q)) (m.neighbors(n).size() == 1 ? ends.push_back(n) : void(chain = n));
  std::vector<double> out;
  for (AtomId e : ends) out.push_back(angle(p(chain), p(q), p(e)));
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Driver, TertButylMethylsFormARegularCross) {
  // On a ring the quaternary centre gets no cross from growth; the finishing
  // step makes one.
  Molecule m = read("CC(C)(C)c1ccccc1");
  const AtomId q = m.atom_ids()[1];
  Molecule grown = m;
  lay_out(grown);
  EXPECT_GT(std::abs(cross_angles(grown, q)[0] - 90.0), 1.0);
  clean_up(m);
  const std::vector<double> a = cross_angles(m, q);
  EXPECT_NEAR(a[0], 90.0, 1e-9);
  EXPECT_NEAR(a[1], 90.0, 1e-9);
  EXPECT_NEAR(a[2], 180.0, 1e-9);
  expect_standard_bonds(m, "tert-butylbenzene");

  // A wedge on the centre leaves it alone.
  Molecule marked = read("CC(C)(C)c1ccccc1");
  marked.bond_mut(marked.bonds_of(q)[0])->stereo = BondStereo::Wedge;
  const std::vector<AtomId> ids = marked.atom_ids();
  const Clash clash = Clash::make(marked, ids);
  clean_up_component(marked, ids, clash);
  const std::vector<Point> before = positions(marked);
  regular_crosses(marked, ids, clash);
  EXPECT_EQ(positions(marked), before);
}

TEST(Driver, LargeComponentsGetOneRunAndNoFinishing) {
  // A tert-butylbenzene with a chain on the ring, 150 and 151 atoms: the
  // larger one keeps exactly what one layout run gives.
  for (int extra : {140, 141}) {
    Molecule m = read(("CC(C)(C)c1ccc(cc1)" + std::string(static_cast<std::size_t>(extra), 'C')).c_str());
    const std::vector<AtomId> ids = m.atom_ids();
    Molecule once = m;
    clean_up_component(once, ids, Clash::make(once, ids));
    clean_up(m);
    if (ids.size() > 150) {
      EXPECT_EQ(positions(m), positions(once));
    } else {
      EXPECT_NE(positions(m), positions(once));
      EXPECT_NEAR(cross_angles(m, ids[1])[0], 90.0, 1e-9);
    }
  }
}

TEST(Driver, ExocyclicBondsTurnOntoTheRingBisector) {
  // A hexagon around the origin with atom 0 at the top; a two-atom
  // substituent on atom 0 drawn `off` degrees away from straight up.
  const auto make = [](double off) {
    G g = graph("CCCCCCCC", {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 5, 1}, {5, 0, 1}, {0, 6, 1}, {6, 7, 1}});
    for (int k = 0; k < 6; ++k) {
      const double t = (-90.0 + 60.0 * k) * kPi / 180.0;
      put(g, k, 19.2 * std::cos(t), 19.2 * std::sin(t));
    }
    const double t = (-90.0 + off) * kPi / 180.0;
    put(g, 6, 19.2 * std::cos(t), -19.2 + 19.2 * std::sin(t));
    put(g, 7, 38.4 * std::cos(t), -19.2 + 38.4 * std::sin(t));
    return g;
  };
  for (double off : {160.0, 40.0, -40.0}) {
    G g = make(off);
    align_exocyclic(g.m, g.id, Clash::make(g.m, g.id));
    EXPECT_NEAR(direction(at(g, 0), at(g, 6)), -90.0, 1e-9) << off;
    EXPECT_NEAR(direction(at(g, 0), at(g, 7)), -90.0, 1e-9) << off;
    EXPECT_NEAR(dist(at(g, 0), at(g, 6)), 19.2, 1e-9);
  }
  // 30 degrees off is close enough.
  G near = make(30.0);
  const std::vector<Point> start = positions(near.m);
  align_exocyclic(near.m, near.id, Clash::make(near.m, near.id));
  EXPECT_EQ(positions(near.m), start);

  // 40 degrees off but the bisector is crowded by an atom at (x, y): the
  // turn is undone. A 160-degree turn stays even then, unless it lays an
  // atom within 0.3 bond of that one, when faults are judged.
  struct Blocked {
    double off;
    Point at;
    bool judge_faults;
    bool turned;
  };
  for (const Blocked b : {Blocked{40.0, {0.0, -40.0}, true, false}, Blocked{160.0, {9.6, -48.0}, true, true},
                          Blocked{160.0, {0.0, -40.0}, true, false}, Blocked{160.0, {0.0, -40.0}, false, true}}) {
    SCOPED_TRACE(::testing::Message() << b.off << " degrees, the atom at (" << b.at.x << ", " << b.at.y << ")"
                                      << (b.judge_faults ? ", faults judged" : ""));
    G g = make(b.off);
    Atom c;
    c.element = Element(6);
    const AtomId blocker = g.m.add_atom(c);
    g.m.atom_mut(blocker)->x = b.at.x;
    g.m.atom_mut(blocker)->y = b.at.y;
    g.id.push_back(blocker);
    const Clash clash = Clash::make(g.m, g.id);
    align_exocyclic(g.m, g.id, clash, rings::perceive(g.m), b.judge_faults);
    EXPECT_EQ(std::abs(direction(at(g, 0), at(g, 6)) + 90.0) < 1e-9, b.turned);
  }

  // In norbornane the substituent on a bridgehead-adjacent ring atom stays.
  Molecule nb = read("CC1CC2CCC1C2");
  const std::vector<AtomId> ids = nb.atom_ids();
  clean_up_component(nb, ids, Clash::make(nb, ids));
  const AtomId methyl = ids[0];
  nb.atom_mut(methyl)->x += 5.0;
  const std::vector<Point> before = positions(nb);
  align_exocyclic(nb, ids, Clash::make(nb, ids));
  EXPECT_EQ(positions(nb), before);
}

TEST(Driver, PositionsOfMarksRemovedAtoms) {
  G g = graph("CCC", {{0, 1, 1}});
  put(g, 0, 1.5, -2.0);
  g.m.remove_atom(g.id[2]);
  const std::vector<Point> p = positions_of(g.m, g.id);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0], (Point{1.5, -2.0}));
  EXPECT_TRUE(std::isnan(p[2].x) && std::isnan(p[2].y));
}

TEST(Driver, DrugLikeSetKeepsEveryConfigurationAcrossReruns) {
  std::size_t checked = 0;
  for (const std::string& smi : kelvane::testing::drug_like_smiles()) {
    formats::smiles::ReadResult r = drawn(smi.c_str());
    Molecule& m = r.molecule;
    // What the first drawing shows is what every later clean-up keeps.
    std::vector<std::uint8_t> parity, cis;
    for (const stereo::Chirality& c : r.stereo.chiralities) {
      parity.push_back(stereo::drawn_parity(m, c.centre, c.neighbors));
      EXPECT_EQ(parity.back(), c.parity) << smi << " centre " << c.centre.index;
    }
    for (const geom_ez::Constraint& c : r.stereo.constraints) {
      cis.push_back(geom_ez::drawn_cis(m, c));
      EXPECT_EQ(cis.back(), c.cis ? 1 : 0) << smi;
    }
    for (int run = 0; run < 2; ++run) {
      clean_up(m);
      for (std::size_t k = 0; k < parity.size(); ++k) {
        const stereo::Chirality& c = r.stereo.chiralities[k];
        EXPECT_EQ(stereo::drawn_parity(m, c.centre, c.neighbors), parity[k]) << smi << " centre " << c.centre.index;
      }
      for (std::size_t k = 0; k < cis.size(); ++k)
        EXPECT_EQ(geom_ez::drawn_cis(m, r.stereo.constraints[k]), cis[k]) << smi;
    }
    checked += parity.size() + cis.size();
  }
  EXPECT_GT(checked, 100u);
}

TEST(Driver, RerunChangesNothingButNoise) {
  // The clean-up of its own output draws the same picture with the same
  // configurations.
  for (const char* smi : {"CC(=O)Oc1ccccc1C(=O)O", "CC(C)Cc1ccc(cc1)C(C)C(=O)O", "C/C=C\\C[C@H](N)C(=O)O",
                          "CC(C)(C)c1ccccc1", "N[C@@H](Cc1ccc(O)c(O)c1)C(=O)O"}) {
    formats::smiles::ReadResult r = drawn(smi);
    Molecule again = r.molecule;
    clean_up(again);
    const std::vector<AtomId> ids = r.molecule.atom_ids();
    const Point c0 = centroid(r.molecule, ids), c1 = centroid(again, ids);
    for (AtomId a : ids) {
      EXPECT_NEAR(again.atom(a)->x - c1.x, r.molecule.atom(a)->x - c0.x, 1e-6) << smi;
      EXPECT_NEAR(again.atom(a)->y - c1.y, r.molecule.atom(a)->y - c0.y, 1e-6) << smi;
    }
    for (BondId b : r.molecule.bond_ids()) EXPECT_EQ(again.bond(b)->stereo, r.molecule.bond(b)->stereo) << smi;
  }
}

// In bond lengths: the closest two atoms (bonded or not), the shortest and
// the longest bond, and the number of crossing bonds.
struct Shape {
  double closest = 1e9;
  double shortest = 1e9;
  double longest = 0.0;
  std::size_t crossings = 0;
};

// Components are laid out each in place (spreading them apart comes later),
// so atoms are only compared within one.
Shape shape_of(const Molecule& m) {
  Shape out;
  for (const std::vector<AtomId>& comp : m.components()) {
    for (std::size_t i = 0; i < comp.size(); ++i)
      for (std::size_t j = i + 1; j < comp.size(); ++j) {
        const Atom* a = m.atom(comp[i]);
        const Atom* b = m.atom(comp[j]);
        out.closest = std::min(out.closest, std::hypot(a->x - b->x, a->y - b->y) / 19.2);
      }
    out.crossings += Clash::make(m, comp).tangles(m, nullptr);
  }
  for (double l : bond_lengths(m)) {
    out.shortest = std::min(out.shortest, l / 19.2);
    out.longest = std::max(out.longest, l / 19.2);
  }
  return out;
}

TEST(Driver, PlainlyWrongDrawingsAreMended) {
  // Each of these was drawn plainly wrong: memantine with two atoms at one
  // point, a paclitaxel dimer with bonds from 0.15 to 1.85 bond lengths and
  // atoms on top of each other, sildenafil with its sulfonyl group over the
  // piperazine, triptycene with a benzene folded inside the core and
  // morphine folded; the rest as noted. The bridged ones in every atom order
  // of bridged.smi.
  struct Case {
    const char* name;  // as in bridged.smi, or the SMILES itself
    double closest;    // no two atoms nearer, in bond lengths
    bool even;         // every bond within 0.8 to 1.2 bond lengths
    bool flat;         // no crossing bonds
  };
  const Case cases[] = {
      {"memantine", 0.3, true, true},
      {"memantine-reordered", 0.3, true, true},
      {"memantine-as-drawn", 0.3, true, true},
      {"memantine-scrambled", 0.3, true, true},
      {"CCCc1nn(C)c2c(=O)[nH]c(nc12)-c1cc(ccc1OCC)S(=O)(=O)N1CCN(C)CC1", 0.3, true, true},
      // One benzene can only lie inside a face of the core: flat only with
      // that face drawn wide and the benzene small.
      {"triptycene", 0.3, true, true},
      {"triptycene-reordered", 0.3, true, true},
      {"triptycene-scrambled", 0.3, true, true},
      {"morphine", 0.3, true, false},
      {"morphine-reordered", 0.3, true, false},
      {"morphine-scrambled", 0.3, true, false},
      // Its cores are mended; benzoate and acetate groups that growth packs
      // in around them are turned apart.
      {"paclitaxel-dimer", 0.3, true, false},
      // Two rings on one carbon at the end of a long chain were grown both
      // pointing away from the far end, one on the other; the short one was
      // always fine. Other groups, other atom orders.
      {"CN(C)c1ccc(/C=N/NC(=O)C(O)(c2ccccc2)c2ccccc2)o1", 0.3, true, true},
      {"CN(C)c1ccc(/C=N/NC(=O)C(C)(c2ccccc2)c2ccccc2)o1", 0.3, true, true},
      {"CN(C)c1ccc(/C=N/NC(=O)C(O)(c2ccccc2)c2ccccc2)s1", 0.3, true, true},
      {"CN(C)c1ccc(/C=N/NC(=O)C(C#N)(c2ccc(Cl)cc2)c2ccc(OC)cc2)o1", 0.3, true, true},
      {"OC(c1ccccc1)(c1ccccc1)C(=O)N/N=C/c1ccc(N(C)C)o1", 0.3, true, true},
      {"NNC(=O)C(O)(c1ccccc1)c1ccccc1", 0.3, true, true},
      // A chain with a group on every carbon curled into itself.
      {"CC(=O)OCC(OC(C)=O)C(OC(C)=O)C(OC(C)=O)C(OC(C)=O)C(OC(C)=O)C(OC(C)=O)C(N)=O", 0.3, true, true},
      {"NC(=O)C(OC(C)=O)C(OC(C)=O)C(OC(C)=O)C(OC(C)=O)C(OC(C)=O)C(OC(C)=O)COC(C)=O", 0.3, true, true},
      {"O=C(OCC(OC(=O)c1ccccc1)C(OC(=O)c1ccccc1)C(OC(=O)c1ccccc1)C(OC(=O)c1ccccc1)C(N)=O)c1ccccc1", 0.3, true,
       true},
      // Substituted triptycenes (and a triptycene quinone on a porphyrin)
      // were drawn with bonds from 0.47 to 1.65 bond lengths: the ring inside
      // a face is now put there in a drawing built at once.
      {"CC1=CC=C(C=C1)C2=C3C=CC(=C(C4=CC=C(N4)C(=C5C=CC(=N5)C(=C6C=CC2=N6)C7=CC=C(C=C7)C)C8=CC=C(C=C8)C)C9=CC="
       "C(C=C9)C1=CC(=O)C2=C(C1=O)[C@H]1C4=CC=CC=C4[C@@H]2C2=C(C=CC(=C12)OC)OC)N3",
       0.3, true, true},
      {"COc1ccc(OC)c2c1[C@@H]1C3=C(C(=O)C(c4ccc(-c5c6ccc([nH]6)c(-c6ccc(C)cc6)c6nc(c(-c7ccc(C)cc7)c7nc(c(-c8ccc(C)"
       "cc8)c8ccc5[nH]8)C=C7)C=C6)cc4)=CC3=O)[C@H]2c2ccccc21",
       0.3, true, true},
      {"COc1ccc2c(c1)C1c3ccccc3C2c2ccccc12", 0.3, true, true},
      {"Cc1cccc2c1C1c3ccccc3C2c2ccccc12", 0.3, true, true},
      {"CC12c3ccccc3C(c3ccccc31)c1ccccc12", 0.3, true, true},
      {"COc1ccc2c(c1)C1c3cc(OC)ccc3C2c2ccccc12", 0.3, true, true},
      {"N#Cc1ccc2C3c4ccccc4C(c4ccccc43)c2c1", 0.3, true, true},
      {"c12c(cccc1OC)C1c3c(C2c2c1cccc2)cccc3", 0.3, true, true},
      {"O=C1C=CC(=O)C2=C1C1c3ccccc3C2c2ccccc12", 0.3, true, true},
      {"COc1ccc(OC)c2c1C1c3ccccc3C2C2=C1C(=O)C=CC2=O", 0.3, true, true},
      // A cage whose cyano groups were aimed onto its atoms. In some atom
      // orders its bonds still range from 0.63 to 1.36 bond lengths.
      {"C1C2C3=CC=CC=C3C1C45C2=CC67C8CC(C69C4C(=C(C5(C79C#N)C#N)C#N)C#N)C1=CC=CC=C81", 0.3, true, false},
      {"C(C12C(C#N)=C(C3C45C2(C4(C2CC5c4c2cccc4)C=C2C4c5c(cccc5)C(C4)C312)C#N)C#N)#N", 0.3, true, false},
      {"N#CC1=C(C2(C#N)C34C(=CC56C7c8ccccc8C(C5(C26C#N)C13)C7)C1c2ccccc2C4C1)C#N", 0.3, false, false},
  };
  const std::vector<std::pair<std::string, std::string>> bridged = kelvane::testing::bridged_smiles();
  ASSERT_FALSE(bridged.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string smiles = c.name;
    for (const auto& [s, name] : bridged)
      if (name == c.name) smiles = s;
    const formats::smiles::ReadResult r = drawn(smiles.c_str());
    ASSERT_GT(r.molecule.atom_count(), 0u);
    const Shape s = shape_of(r.molecule);
    EXPECT_GE(s.closest, c.closest);
    if (c.even) {
      EXPECT_GE(s.shortest, 0.8);
      EXPECT_LE(s.longest, 1.2);
    }
    if (c.flat) {
      EXPECT_EQ(s.crossings, 0u);
    }
  }
}

// The faults of every component of a drawing, added up.
Faults faults_in(const Molecule& m) {
  Faults out;
  for (const std::vector<AtomId>& comp : m.components()) {
    const Faults f = faults_of(m, comp, Clash::make(m, comp));
    out.close += f.close;
    out.crossings += f.crossings;
    out.on_bonds += f.on_bonds;
    out.overlaps += f.overlaps;
  }
  return out;
}

TEST(Driver, RingsOnOneCentreLieApart) {
  // Geminal diphenyl centres with a benzyl group were drawn with two
  // phenyls across each other (two crossings), or before that with two
  // atoms within 0.3 bond. Other groups and aryls on the centre, other atom
  // orders, a ring that is not aromatic, and triaryl centres.
  for (const char* smiles : {
           "CC(=O)C(Cc1ccccc1)(c1ccccc1)c1ccccc1",
           "CC(=O)C(CC1=CC=CC=C1)(C2=CC=CC=C2)C3=CC=CC=C3",
           "NC(=O)C(Cc1ccccc1)(c1ccccc1)c1ccccc1",
           "CC(=O)C(Cc1ccncc1)(c1ccccc1)c1ccccc1",
           "NC(=O)C(Cc1ccncc1)(c1ccccc1)c1ccccc1",
           "COC(=O)C(Cc1ccccc1)(c1ccccc1)c1ccccc1",
           "CC(=O)C(Cc1ccccc1)(c1ccc(Cl)cc1)c1ccc(Cl)cc1",
           "CC(=O)C(Cc1ccccc1)(c1ccccc1)c1ccncc1",
           "CC(=O)C(Cc1ccccc1)(c1ccsc1)c1ccsc1",
           "CC(=O)C(Cc1ccccc1)(C1CCCCC1)c1ccccc1",
           "c1ccc(cc1)C(Cc1ccccc1)(C(C)=O)c1ccccc1",
           "c1ccccc1CC(c1ccccc1)(c1ccccc1)C(N)=O",
           "OC(CN1CCCCC1)(c1ccccc1)c1ccccc1",
           "OC(c1ccccc1)(c1ccccc1)c1ccccc1",
           "NCCC(c1ccccc1)(c1ccccc1)c1ccccc1",
       }) {
    SCOPED_TRACE(smiles);
    const Faults f = faults_in(drawn(smiles).molecule);
    EXPECT_EQ(f.crossings, 0u);
    EXPECT_EQ(f.close, 0u);
    EXPECT_EQ(f.on_bonds, 0u);
  }
}

TEST(Driver, FoundDrawingsKeepAtomsApartWithoutMoreFaults) {
  // Drawings that parted two atoms by crossing more bonds or by laying an
  // atom on a bond: no two atoms within 0.3 bond, and no more crossings nor
  // atoms on bonds than given (those that are not clean yet draw no worse
  // than they did).
  struct Case {
    const char* smiles;
    std::size_t crossings;
    std::size_t on_bonds;
  };
  const Case cases[] = {
      {"C1=CC=C(C=C1)P(=O)(CP(C2=CC=CC=C2)(C3=CC=CC=C3)(C4=CC=CC=C4)P(=O)(C5=CC=CC=C5)C6=CC=CC=C6)C7=CC=CC=C7", 3, 0},
      {"CC1=CC=[N+](C=C1)[Ni](SC#N)(SC#N)([N+]2=CC=C(C)C=C2)([N+]3=CC=C(C)C=C3)[N+]4=CC=C(C)C=C4", 1, 0},
      {"CC1=CC=[N+](C=C1)[Mn](SC#N)(SC#N)([N+]2=CC=C(C)C=C2)([N+]3=CC=C(C)C=C3)[N+]4=CC=C(C)C=C4", 1, 0},
      {"CC1=CC=[N+](C=C1)[Co](SC#N)(SC#N)([N+]2=CC=C(C)C=C2)([N+]3=CC=C(C)C=C3)[N+]4=CC=C(C)C=C4", 1, 0},
      {"N[Co](N)([N+]([O-])=O)([N+]([O-])=O)([N+]([O-])=O)[N+]([O-])=O", 0, 0},
      {"CC(=O)OC1CCC2(C)C3(C1)C=CC4(C5CCC(C(C)=O)C5(C)CC6OC246)C7C3C(=O)OC7=O", 0, 0},
      // A triphenylene hexa(4-nitrobenzoate) and a tetracyano cage in three
      // atom orders.
      {"C1=CC(=CC=C1C(=O)OC2=C(C=C3C(=C2)C4=CC(=C(C=C4C5=CC(=C(C=C35)OC(=O)C6=CC=C(C=C6)[N+](=O)[O-])OC(=O)C7=CC=C(C="
       "C7)[N+](=O)[O-])OC(=O)C8=CC=C(C=C8)[N+](=O)[O-])OC(=O)C9=CC=C(C=C9)[N+](=O)[O-])OC(=O)C1=CC=C(C=C1)[N+](=O)[O-]"
       ")[N+](=O)[O-]",
       4, 0},
      {"C1C2C3=CC=CC=C3C1C45C2=CC67C8CC(C69C4C(=C(C5(C79C#N)C#N)C#N)C#N)C1=CC=CC=C81", 12, 2},
      {"C(C12C(C#N)=C(C3C45C2(C4(C2CC5c4c2cccc4)C=C2C4c5c(cccc5)C(C4)C312)C#N)C#N)#N", 5, 0},
      {"N#CC1=C(C2(C#N)C34C(=CC56C7c8ccccc8C(C5(C26C#N)C13)C7)C1c2ccccc2C4C1)C#N", 12, 0},
      // Bridged and spiro systems that crossed more bonds when growth drew
      // each whole as soon as it reached one of its rings, or took them for
      // plainly fused ones (the indane on the last cage is joined to it by a
      // ring that is no atom's smallest), in the atom orders that showed it.
      {"N1c2c([C@@]3(C(C)(C)[C@H]4[C@]5(C3)N(C(=O)[C@]3([C@@](CCN3C5)(O)C)C4)C)C1)ccc1c2OC=CC(C)(O1)C", 1, 0},
      {"C1Oc2c3c([C@]4(CN3)C(C)(C)[C@H]3[C@@]5(N(C(=O)[C@]6([C@](C)(O)CCN6C5)C3)C)C4)ccc2OC(C)(C)C=1", 1, 0},
      {"N1c2c(ccc3OC(C=COc23)(C)C)[C@]2(C1)C(C)([C@H]1[C@]3(C2)N(C(=O)[C@]2([C@](C)(O)CCN2C3)C1)C)C", 1, 0},
      {"c1(ccccc1)C1N2CC(C(C)(C)C)C(CC2)C1", 0, 0},
      {"c1c(cccc1)-c1ccc2C3(C(C)(C)C)CC(C#N)C(c4c3cccc4)c2c1", 0, 0},
      {"C1(=O)O[Zn+2]2(OC1=O)[N+]1(C(CCC1)c1ccc[n+]2c1)C.[OH+]1C(C([OH+][Zn+2]21[OH+]C(C(=O)[OH+]2)=O)=O)=O", 0, 0},
      {"C1C2c3c(C1C14C52C2C=C(C(C)(C)C)C(C15)C12C(=C4)C2CC1c1cc(-c4ccccc4)ccc12)cccc3", 9, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    const Faults f = faults_in(drawn(c.smiles).molecule);
    EXPECT_EQ(f.close, 0u);
    EXPECT_LE(f.crossings, c.crossings);
    EXPECT_LE(f.on_bonds, c.on_bonds);
  }
}

TEST(Driver, FusedHeteroarylsDrawClean) {
  for (const char* smiles : kFusedHeads) {
    SCOPED_TRACE(smiles);
    const Molecule m = drawn(smiles).molecule;
    const Faults f = faults_in(m);
    EXPECT_EQ(f.close, 0u);
    EXPECT_EQ(f.crossings, 0u);
    EXPECT_EQ(f.on_bonds, 0u);
    EXPECT_EQ(f.overlaps, 0u);
    EXPECT_EQ(rings_on_one_side(m), 0u);
  }
}

TEST(Driver, NoDrawingPutsAtomsOnTopOfEachOther) {
  // Every structure of the drug-like, crowded and bridged sets: no two
  // atoms within a quarter of a bond.
  std::vector<std::string> set = kelvane::testing::drug_like_smiles();
  const std::size_t drug_like = set.size();
  for (const auto& named : {kelvane::testing::crowded_smiles(), kelvane::testing::bridged_smiles()}) {
    ASSERT_FALSE(named.empty());
    for (const auto& [smiles, name] : named) set.push_back(smiles);
  }
  ASSERT_GT(drug_like, 100u);
  for (const std::string& smiles : set) {
    SCOPED_TRACE(smiles);
    auto r = formats::smiles::read(smiles);
    ASSERT_TRUE(r);
    clean_up(*r);
    EXPECT_GE(shape_of(*r).closest, 0.25);
  }
}

TEST(Driver, GeneratedStructuresNeverPutTwoAtomsAtOnePoint) {
  // Substituted rings, geminal diaryl centres behind tails of every length,
  // chains with a group on every carbon, and bridged systems and cages with
  // groups on every open atom, laid out as the loader does: no two atoms of
  // one structure within a tenth of a bond. And the finishing steps, run on
  // a drawing fresh from one layout run, never add a crossing or an atom on
  // a bond.
  const std::vector<std::string> set = kelvane::testing::generated_structures();
  ASSERT_GT(set.size(), 2000u);
  for (std::size_t k = 0; k < set.size(); ++k) {
    SCOPED_TRACE(set[k]);
    const formats::smiles::ReadResult r = drawn(set[k].c_str());
    ASSERT_GT(r.molecule.atom_count(), 0u);
    EXPECT_GE(shape_of(r.molecule).closest, 0.1);

    // Finishing on every third structure: each kind is generated many
    // times over, and the run stays short under sanitizers.
    if (k % 3 != 0) continue;
    Molecule m = read(set[k].c_str());
    const std::vector<AtomId> ids = m.atom_ids();
    const std::vector<Ring> rings = rings::perceive(m);
    const Clash clash = Clash::make(m, ids, rings);
    clean_up_component(m, ids, clash, rings);
    const Faults before = faults_of(m, ids, clash);
    align_exocyclic(m, ids, clash, rings);
    regular_crosses(m, ids, clash);
    regular_crosses(m, ids, clash);
    repair(m, ids, clash, {});
    separate(m, ids, clash, {});
    const Faults after = faults_of(m, ids, clash);
    EXPECT_LE(after.crossings, before.crossings);
    EXPECT_LE(after.on_bonds, before.on_bonds);
  }
}

TEST(Driver, SeparateStructuresEachGetTheirLoneLayout) {
  // Ring systems, a cage, a long chain over 150 atoms, stated double bonds
  // and a wedge, written one after another and repeated: every structure
  // lands exactly where it lands when laid out alone, stereo marks and all.
  std::string chain = "C";
  for (int i = 0; i < 160; ++i) chain += i % 7 == 3 ? "C(O)" : "C";
  const std::vector<std::string> pieces = {
      "Clc1cccc(N2CCN(CCCCOc3ccc4CCC(=O)Nc4c3)CC2)c1Cl", "C1C2CC3CC1CC(C2)C3", chain, "C/C=C/C(F)=C(\\Cl)CC",
      "N[C@@H](Cc1ccccc1)C(=O)O", "O"};
  std::string text;
  std::vector<std::size_t> order;
  for (int round = 0; round < 3; ++round)
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      if (!text.empty()) text += '.';
      text += pieces[k];
      order.push_back(k);
    }
  const formats::smiles::ReadResult all = drawn(text.c_str());
  std::uint32_t offset = 0;
  for (std::size_t k : order) {
    SCOPED_TRACE(pieces[k]);
    const formats::smiles::ReadResult alone = drawn(pieces[k].c_str());
    ASSERT_GT(alone.molecule.atom_count(), 0u);
    for (AtomId a : alone.molecule.atom_ids()) {
      const Atom& x = *alone.molecule.atom(a);
      const Atom* y = all.molecule.atom(AtomId{a.index + offset, a.generation});
      ASSERT_NE(y, nullptr);
      EXPECT_EQ(x.x, y->x);
      EXPECT_EQ(x.y, y->y);
    }
    for (BondId b : alone.molecule.bond_ids()) {
      const Bond& x = *alone.molecule.bond(b);
      const auto there = all.molecule.bond_between(AtomId{x.first.index + offset, 0}, AtomId{x.second.index + offset, 0});
      ASSERT_TRUE(there);
      EXPECT_EQ(all.molecule.bond(*there)->stereo, x.stereo);
      EXPECT_EQ(all.molecule.bond(*there)->first.index, x.first.index + offset);
    }
    offset += static_cast<std::uint32_t>(alone.molecule.atom_count());
  }
  EXPECT_EQ(offset, all.molecule.atom_count());
}

}  // namespace
}  // namespace kelvane::cleanup
