#include "layout/bridged.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "chem/rings.h"
#include "formats/smiles.h"
#include "layout/cleanup.h"
#include "layout_graphs.h"

namespace kelvane::bridged {
namespace {

using namespace layout_test;

// Norbornane: bridgeheads 0 and 3, bridges 1-2, 4-5 and 6; a methyl (7) on 1.
G norbornane() {
  return graph("CCCCCCCC", {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {0, 4, 1}, {4, 5, 1}, {5, 3, 1}, {0, 6, 1}, {6, 3, 1},
                            {1, 7, 1}});
}

// Adamantane: bicyclo[3.3.1] frame 0..8 with the extra bridge 2-9-6.
G adamantane() {
  return graph("CCCCCCCCCC", {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 5, 1}, {5, 6, 1}, {6, 7, 1}, {7, 0, 1},
                              {0, 8, 1}, {8, 4, 1}, {2, 9, 1}, {9, 6, 1}});
}

// Cubane: atoms are the corners of a cube (three bits), bonded along edges;
// an ethyl (8-9) on corner 0.
G cubane() {
  G g = graph("CCCCCCCCCC", {{0, 8, 1}, {8, 9, 1}});
  for (int a = 0; a < 8; ++a)
    for (int bit : {1, 2, 4})
      if ((a & bit) == 0) g.m.add_bond(g.id[a], g.id[a | bit]);
  return g;
}

Ring ring_of(const G& g, std::initializer_list<int> atoms) {
  Ring r;
  for (int a : atoms) r.atoms.push_back(g.id[a]);
  return r;
}

// Grows the component, then refines it; returns the positions after growth.
std::vector<Point> grow_then_refine(G& g) {
  cleanup::grow(g.m, g.id);
  const std::vector<Point> grown = positions(g.m);
  refine(g.m, g.id);
  return grown;
}

void expect_bonds_near_standard(const G& g, double tolerance, const char* what) {
  for (double l : bond_lengths(g.m)) EXPECT_NEAR(l, 19.2, tolerance) << what;
}

void expect_apart(const G& g, double least, const char* what) {
  for (std::size_t i = 0; i < g.id.size(); ++i)
    for (std::size_t j = i + 1; j < g.id.size(); ++j)
      EXPECT_GT(dist(at(g, static_cast<int>(i)), at(g, static_cast<int>(j))), least) << what << " " << i << " " << j;
}

TEST(Bridged, FindCompressesPaths) {
  std::vector<std::uint32_t> parents{0, 0, 1, 2, 4};
  EXPECT_EQ(systems::find(parents, 3), 0u);
  EXPECT_EQ(parents, (std::vector<std::uint32_t>{0, 0, 0, 0, 4}));
  EXPECT_EQ(systems::find(parents, 4), 4u);
}

TEST(Bridged, WhichSystemsAreBridged) {
  const G g = graph(std::string(14, 'C'), {});
  const std::uint32_t pair[] = {0, 1};
  // Fused on one bond (naphthalene-like): not bridged.
  const Ring a = ring_of(g, {0, 1, 2, 3, 4, 5});
  const std::vector<Ring> fused{a, ring_of(g, {4, 6, 7, 8, 9, 5})};
  EXPECT_FALSE(is_bridged(fused, pair));
  // A plain spiro junction: not bridged.
  const std::vector<Ring> spiro{a, ring_of(g, {0, 6, 7, 8, 9})};
  EXPECT_FALSE(is_bridged(spiro, pair));
  // Two shared atoms that are not neighbours in the first ring.
  const std::vector<Ring> across{a, ring_of(g, {0, 6, 3, 7})};
  EXPECT_TRUE(is_bridged(across, pair));
  // Three shared atoms.
  const std::vector<Ring> three{a, ring_of(g, {0, 1, 2, 6, 7})};
  EXPECT_TRUE(is_bridged(three, pair));
  // An atom in three rings.
  const std::vector<Ring> triple{a, ring_of(g, {0, 1, 6, 7}), ring_of(g, {0, 5, 8, 9})};
  const std::uint32_t all3[] = {0, 1, 2};
  EXPECT_TRUE(is_bridged(triple, all3));
  // A spiro junction at a ring that is also fused to a third ring.
  const std::vector<Ring> mixed{a, ring_of(g, {3, 10, 11, 12, 13}), ring_of(g, {0, 1, 6, 7})};
  EXPECT_TRUE(is_bridged(mixed, all3));
}

TEST(Bridged, FusedAndSpiroSystemsAreLeftAlone) {
  G naph = graph("CCCCCCCCCC", {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 5, 1}, {5, 0, 1},
                                {4, 6, 1}, {6, 7, 1}, {7, 8, 1}, {8, 9, 1}, {9, 5, 1}});
  const std::vector<Point> grown = grow_then_refine(naph);
  EXPECT_EQ(positions(naph.m), grown);
  BondList spiro_bonds = ring_bonds(0, 5);
  spiro_bonds.insert(spiro_bonds.end(), {{0, 5, 1}, {5, 6, 1}, {6, 7, 1}, {7, 8, 1}, {8, 0, 1}});
  G spiro = graph("CCCCCCCCC", spiro_bonds);
  const std::vector<Point> grown2 = grow_then_refine(spiro);
  EXPECT_EQ(positions(spiro.m), grown2);
}

TEST(Bridged, NorbornaneRelaxesBySpringsAndCarriesItsMethyl) {
  G g = norbornane();
  const std::vector<Point> grown = grow_then_refine(g);
  for (int i = 0; i < 7; ++i) EXPECT_NE(at(g, i), grown[i]) << i;
  for (BondId b : g.m.bond_ids()) {
    const Bond* bond = g.m.bond(b);
    if (bond->second == g.id[7]) continue;
    const Atom* p = g.m.atom(bond->first);
    const Atom* q = g.m.atom(bond->second);
    EXPECT_NEAR(std::hypot(p->x - q->x, p->y - q->y), 19.2, 3.0);
  }
  // The methyl moved exactly as its ring atom did.
  EXPECT_NEAR(at(g, 7).x - grown[7].x, at(g, 1).x - grown[1].x, 1e-9);
  EXPECT_NEAR(at(g, 7).y - grown[7].y, at(g, 1).y - grown[1].y, 1e-9);
  EXPECT_NEAR(dist(at(g, 7), at(g, 1)), dist(grown[7], grown[1]), 1e-9);
  expect_apart(g, 8.0, "norbornane");
}

TEST(Bridged, AdamantaneAndCubaneUseSprings) {
  G ad = adamantane();
  grow_then_refine(ad);
  expect_bonds_near_standard(ad, 4.5, "adamantane");
  expect_apart(ad, 8.0, "adamantane");
  EXPECT_EQ(cleanup::Clash::make(ad.m, ad.id).tangles(ad.m, nullptr), 0u);

  // Cubane has 8 atoms, under the cage size: springs. A cube cannot be flat
  // with equal edges, nor without crossings once the springs have evened
  // them: it is drawn as a square in a square, no edge far off a bond, and
  // its ethyl turns out of the cube, keeping its bonds.
  G cu = cubane();
  const std::vector<Point> grown = grow_then_refine(cu);
  for (int i = 0; i < 8; ++i) EXPECT_NE(at(cu, i), grown[i]) << i;
  int edges = 0;
  for (BondId b : cu.m.bond_ids()) {
    const Bond* bond = cu.m.bond(b);
    const Atom* p = cu.m.atom(bond->first);
    const Atom* q = cu.m.atom(bond->second);
    const double l = std::hypot(p->x - q->x, p->y - q->y);
    if (bond->second.index >= 8) {
      EXPECT_NEAR(l, 19.2, 1e-9);
      continue;
    }
    EXPECT_NEAR(l, 19.2, 0.55 * 19.2);
    ++edges;
  }
  EXPECT_EQ(edges, 12);
  EXPECT_EQ(cleanup::Clash::make(cu.m, cu.id).tangles(cu.m, nullptr), 0u);
  std::vector<AtomId> cube(cu.id.begin(), cu.id.begin() + 8);
  const Point mid = cleanup::centroid(cu.m, cube);
  EXPECT_GT(dist(at(cu, 8), mid), dist(at(cu, 0), mid) + 9.6);
  expect_apart(cu, 5.0, "cubane");
}

TEST(Bridged, CoincidentAtomsAreNudgedApart) {
  G g = norbornane();
  refine(g.m, g.id);  // every atom at the origin
  for (int i = 0; i < 7; ++i)
    for (int j = i + 1; j < 7; ++j) EXPECT_GT(dist(at(g, i), at(g, j)), 1.0) << i << " " << j;
}

TEST(Bridged, SecondRunIsIdentical) {
  for (G (*make)() : {norbornane, adamantane, cubane}) {
    G a = make(), b = make();
    lay_out(a.m);
    lay_out(b.m);
    EXPECT_EQ(positions(a.m), positions(b.m));
  }
}

TEST(Bridged, FullereneGetsTheCageLayout) {
  G g = buckminsterfullerene();
  // A methyl on atom 0 rides along.
  Atom c;
  c.element = Element(6);
  const AtomId methyl = g.m.add_atom(c);
  g.m.add_bond(g.id[0], methyl);
  std::vector<AtomId> all = g.id;
  all.push_back(methyl);
  cleanup::grow(g.m, all);
  double sx = 0, sy = 0;
  for (int i = 0; i < 60; ++i) {
    sx += at(g, i).x;
    sy += at(g, i).y;
  }
  const Point old_centre{sx / 60, sy / 60};
  const Point atom0 = at(g, 0);
  const Point methyl_before{g.m.atom(methyl)->x, g.m.atom(methyl)->y};
  refine(g.m, all);

  // The outer face is a pentagon with edges of 42.24 centred on the old centre.
  std::vector<double> r;
  for (int i = 0; i < 60; ++i) r.push_back(dist(at(g, i), old_centre));
  const double outer = *std::max_element(r.begin(), r.end());
  EXPECT_NEAR(outer, 42.24 / (2 * std::sin(3.141592653589793 / 5)), 1e-6);
  std::vector<int> face;
  for (int i = 0; i < 60; ++i)
    if (r[i] > outer - 1e-6) face.push_back(i);
  ASSERT_EQ(face.size(), 5u);
  Point mid{0, 0};
  for (int i : face) {
    mid.x += at(g, i).x / 5;
    mid.y += at(g, i).y / 5;
    int bonded = 0;
    for (int j : face)
      if (g.m.bond_between(g.id[i], g.id[j])) {
        ++bonded;
        EXPECT_NEAR(dist(at(g, i), at(g, j)), 42.24, 1e-6);
      }
    EXPECT_EQ(bonded, 2);
  }
  EXPECT_NEAR(mid.x, old_centre.x, 1e-6);
  EXPECT_NEAR(mid.y, old_centre.y, 1e-6);
  // Every other atom inside, none on top of another.
  expect_apart(g, 1.0, "C60");
  // The methyl follows its cage atom.
  EXPECT_NEAR(g.m.atom(methyl)->x - methyl_before.x, at(g, 0).x - atom0.x, 1e-9);
  EXPECT_NEAR(g.m.atom(methyl)->y - methyl_before.y, at(g, 0).y - atom0.y, 1e-9);
}


// Read without coordinates, laid out: the frame's bonds stay near a bond
// length, every bond leaving the frame keeps exactly one, and no two atoms
// meet.
TEST(Bridged, FramesFromSmiles) {
  struct Case {
    const char* smiles;
    std::size_t frame;  // atoms of the bridged system
    double tolerance;   // on the frame's bonds
  };
  const Case cases[] = {
      {"CC1CC2CCC1C2", 7, 3.0},                  // 2-methylnorbornane
      {"NC12CC3CC(CC(C3)C1)C2", 10, 4.5},        // amantadine
      {"CC12CC3CC(C)(C1)CC(N)(C3)C2", 10, 4.5},  // memantine
      {"CCC12C3C4C1C5C2C3C45", 8, 0.55 * 19.2},  // ethylcubane
  };
  for (const Case& c : cases) {
    auto read = formats::smiles::read(c.smiles);
    ASSERT_TRUE(read) << c.smiles;
    Molecule m = std::move(*read);
    lay_out(m);
    const std::vector<Ring> rings = rings::perceive(m);
    std::vector<AtomId> frame;
    for (const Ring& r : rings) frame.insert(frame.end(), r.atoms.begin(), r.atoms.end());
    std::sort(frame.begin(), frame.end());
    frame.erase(std::unique(frame.begin(), frame.end()), frame.end());
    ASSERT_EQ(frame.size(), c.frame) << c.smiles;
    for (BondId b : m.bond_ids()) {
      const Bond* bond = m.bond(b);
      const Atom* p = m.atom(bond->first);
      const Atom* q = m.atom(bond->second);
      const double l = std::hypot(p->x - q->x, p->y - q->y);
      const bool inside = std::binary_search(frame.begin(), frame.end(), bond->first) &&
                          std::binary_search(frame.begin(), frame.end(), bond->second);
      if (inside)
        EXPECT_NEAR(l, 19.2, c.tolerance) << c.smiles;
      else
        EXPECT_NEAR(l, 19.2, 1e-6) << c.smiles;
    }
    const std::vector<Point> pts = positions(m);
    for (std::size_t i = 0; i < pts.size(); ++i)
      for (std::size_t j = i + 1; j < pts.size(); ++j) EXPECT_GT(dist(pts[i], pts[j]), 5.0) << c.smiles;
  }
}

TEST(Bridged, FullereneFromSmiles) {
  auto read = formats::smiles::read(
      "c12c3c4c5c1c1c6c7c2c2c8c3c3c9c4c4c%10c5c5c1c1c6c6c%11c7c2c2c7c8c3c3c8c9c4c4c9c%10c5c5c1c1c6c6c%11c2c2c7c3c3c8"
      "c4c4c9c5c1c1c6c2c3c41");
  ASSERT_TRUE(read);
  Molecule m = std::move(*read);
  ASSERT_EQ(m.atom_count(), 60u);
  const std::vector<AtomId> ids = m.atom_ids();
  cleanup::grow(m, ids);
  const Point old_centre = cleanup::centroid(m, ids);
  refine(m, ids);
  std::vector<double> r;
  for (AtomId a : ids) r.push_back(dist({m.atom(a)->x, m.atom(a)->y}, old_centre));
  const double outer = *std::max_element(r.begin(), r.end());
  EXPECT_NEAR(outer, 42.24 / (2 * std::sin(3.141592653589793 / 5)), 1e-6);
  std::vector<AtomId> face;
  for (std::size_t i = 0; i < ids.size(); ++i)
    if (r[i] > outer - 1e-6) face.push_back(ids[i]);
  ASSERT_EQ(face.size(), 5u);
  const Point mid = cleanup::centroid(m, face);
  EXPECT_NEAR(mid.x, old_centre.x, 1e-6);
  EXPECT_NEAR(mid.y, old_centre.y, 1e-6);
}

}  // namespace
}  // namespace kelvane::bridged
