#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chem/rings.h"
#include "druglike.h"
#include "formats/smiles.h"
#include "layout/cleanup.h"
#include "layout_graphs.h"

namespace kelvane::cleanup {
namespace {

using namespace layout_test;

void put(G& g, int i, double x, double y) {
  g.m.atom_mut(g.id[i])->x = x;
  g.m.atom_mut(g.id[i])->y = y;
}

Defects defects(const Molecule& m) {
  const std::vector<AtomId> ids = m.atom_ids();
  return defects_of(m, ids, Clash::make(m, ids), nullptr);
}

TEST(Repair, DefectsOfADrawing) {
  struct Case {
    const char* name;
    double x;  // where the free atom 4 stands; the bonds 0-1 and 2-3 are fixed
    double y;
    Defects want;
  };
  // Bond 0-1 from (0, 0) to (38.4, 0); bond 2-3 far away unless crossed.
  const Case cases[] = {
      {"clear", 19.2, 30.0, {}},
      {"half a bond from an end", 47.0, 0.0, {1, 0, 0, 0}},
      {"a fifth of a bond from an end", 42.24, 0.0, {1, 1, 0, 0}},
      {"on the bond", 19.2, 1.0, {0, 0, 0, 1}},
      {"beside the bond", 19.2, 2.0, {0, 0, 0, 0}},
      {"near an end of it", 4.0, 1.0, {1, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    G g = graph("CCCCC", {{0, 1, 1}, {2, 3, 1}, {3, 4, 1}});
    put(g, 0, 0.0, 0.0);
    put(g, 1, 38.4, 0.0);
    put(g, 2, 200.0, 200.0);
    put(g, 3, 219.2, 200.0);
    put(g, 4, c.x, c.y);
    const Defects d = defects(g.m);
    EXPECT_EQ(d.close, c.want.close);
    EXPECT_EQ(d.touching, c.want.touching);
    EXPECT_EQ(d.crossings, c.want.crossings);
    EXPECT_EQ(d.on_bonds, c.want.on_bonds);
  }
  // An X of two bonds; the weight counts crossings and atoms on bonds twice
  // and three times.
  G x = graph("CCCC", {{0, 1, 1}, {2, 3, 1}});
  put(x, 0, 0.0, 0.0);
  put(x, 1, 19.2, 19.2);
  put(x, 2, 0.0, 19.2);
  put(x, 3, 19.2, 0.0);
  const Defects d = defects(x.m);
  EXPECT_EQ(d.crossings, 1u);
  EXPECT_EQ(d.weight(), 2u);
  EXPECT_EQ((Defects{1, 1, 1, 1}).weight(), 8u);
}

// A regular polygon of n atoms about (cx, cy), first at angle `phase`
// (radians), as (x, y) pairs.
std::vector<Point> polygon(int n, double r, double cx, double cy, double phase) {
  std::vector<Point> out;
  for (int k = 0; k < n; ++k) {
    const double t = phase + 2.0 * std::numbers::pi * k / n;
    out.push_back({cx + r * std::cos(t), cy + r * std::sin(t)});
  }
  return out;
}

TEST(Repair, FaultsOfADrawing) {
  struct Case {
    const char* name;
    std::string letters;
    BondList bonds;
    std::vector<Point> points;
    Faults want;
  };
  const auto rings = [](int a, int b) {
    BondList out = ring_bonds(0, a);
    for (const auto& bond : ring_bonds(a, b)) out.push_back(bond);
    return out;
  };
  const auto points = [](std::vector<Point> a, const std::vector<Point>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const double r6 = 19.2, r12 = 19.2 / (2.0 * std::sin(std::numbers::pi / 12.0));
  const Case cases[] = {
      {"a chain end within 0.3 bond of its start", "CCCC", {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}},
       {{0, 0}, {19.2, 0}, {19.2, 19.2}, {0, 4.0}}, {1, 0, 0, 0}},
      {"the same end 0.35 bond off", "CCCC", {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}},
       {{0, 0}, {19.2, 0}, {19.2, 19.2}, {0, 6.72}}, {}},
      {"two bonds crossing", "CCCC", {{0, 1, 1}, {2, 3, 1}}, {{0, 0}, {19.2, 19.2}, {0, 19.2}, {19.2, 0}},
       {0, 1, 0, 0}},
      {"an atom on a bond", "CCCC", {{0, 1, 1}, {2, 3, 1}}, {{0, 0}, {38.4, 0}, {19.2, 1.0}, {19.2, 20.2}},
       {0, 0, 1, 0}},
      {"a ring over a ring", "CCCCCCCCCCCC", rings(6, 6),
       points(polygon(6, r6, 0, 0, 0), polygon(6, r6, 0, 0, std::numbers::pi / 6.0)), {0, 12, 0, 1}},
      {"a small ring in the hole of a large one", "CCCCCCCCCCCCCCC", rings(12, 3),
       points(polygon(12, r12, 0, 0, 0), polygon(3, 11.085, 12.0, 0, 0)), {}},
      {"a small ring over the middle of a large one", "CCCCCCCCCCCCCCC", rings(12, 3),
       points(polygon(12, r12, 0, 0, 0), polygon(3, 11.085, 0, 0, 0)), {0, 0, 0, 1}},
      {"two rings side by side", "CCCCCCCCCCCC", rings(6, 6),
       points(polygon(6, r6, 0, 0, 0), polygon(6, r6, 60.0, 0, 0)), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    G g = graph(c.letters, c.bonds);
    for (std::size_t k = 0; k < c.points.size(); ++k) put(g, static_cast<int>(k), c.points[k].x, c.points[k].y);
    const Faults f = faults_of(g.m, g.id, Clash::make(g.m, g.id));
    EXPECT_EQ(f.close, c.want.close);
    EXPECT_EQ(f.crossings, c.want.crossings);
    EXPECT_EQ(f.on_bonds, c.want.on_bonds);
    EXPECT_EQ(f.overlaps, c.want.overlaps);
  }
  // Rings of one system (two sharing an atom) drawn over each other are no
  // rings over rings: their crossings tell.
  BondList spiro = ring_bonds(0, 6);
  spiro.insert(spiro.end(), {{0, 6, 1}, {6, 7, 1}, {7, 8, 1}, {8, 9, 1}, {9, 10, 1}, {10, 0, 1}});
  G g = graph("CCCCCCCCCCC", spiro);
  const std::vector<Point> a = polygon(6, r6, 0, 0, 0), b = polygon(6, r6, 8.0, 0, 0.4);
  for (int k = 0; k < 6; ++k) put(g, k, a[k].x, a[k].y);
  for (int k = 1; k < 6; ++k) put(g, 5 + k, b[k].x, b[k].y);
  const Faults f = faults_of(g.m, g.id, Clash::make(g.m, g.id));
  EXPECT_EQ(f.overlaps, 0u);
  EXPECT_GT(f.crossings, 0u);
  // A kind grows when there is more of it, whatever the others do.
  EXPECT_TRUE((Faults{0, 1, 0, 0}).grows_from(Faults{2, 0, 0, 0}));
  EXPECT_FALSE((Faults{0, 1, 0, 0}).grows_from(Faults{0, 1, 1, 0}));
  EXPECT_EQ((Faults{1, 2, 3, 4}).total(), 10u);
}

// Ethylbenzene with its methyl turned about the CH2 onto the ring's first
// atom, and but-2-ene with one methyl turned onto the other.
G spoiled_ethylbenzene() {
  auto r = formats::smiles::read("CCc1ccccc1");
  G g{std::move(*r), {}};
  g.id = g.m.atom_ids();
  lay_out(g.m);
  const Point ch2 = at(g, 1), ipso = at(g, 2);
  put(g, 0, ch2.x + (ipso.x - ch2.x) * std::cos(0.3) - (ipso.y - ch2.y) * std::sin(0.3),
      ch2.y + (ipso.x - ch2.x) * std::sin(0.3) + (ipso.y - ch2.y) * std::cos(0.3));
  return g;
}

TEST(Repair, SpinsASideOffTheAtomsItCovers) {
  G g = spoiled_ethylbenzene();
  const std::vector<double> lengths = bond_lengths(g.m);
  ASSERT_GT(defects(g.m).weight(), 0u);
  const Clash clash = Clash::make(g.m, g.id);
  EXPECT_GE(repair(g.m, g.id, clash, {}), 1u);
  EXPECT_EQ(defects(g.m).weight(), 0u);
  // Only rigid moves: every bond keeps its length.
  const std::vector<double> after = bond_lengths(g.m);
  ASSERT_EQ(after.size(), lengths.size());
  for (std::size_t i = 0; i < after.size(); ++i) EXPECT_NEAR(after[i], lengths[i], 1e-9);
}

TEST(Repair, NeverTurnsAboutAKeptDoubleBond) {
  // The second methyl of but-2-ene is turned next to the first double-bond
  // carbon: spinning it back about its own carbon would change the bond's
  // geometry, so with the bond kept nothing moves; without, it is spun clear.
  G g = graph("CCCC", {{0, 1, 1}, {1, 2, 2}, {2, 3, 1}});
  put(g, 1, 0.0, 0.0);
  put(g, 2, 19.2, 0.0);
  put(g, 0, -9.6, 19.2 * std::sqrt(3.0) / 2.0);
  put(g, 3, 19.2 + 19.2 * std::cos(2.8), 19.2 * std::sin(2.8));
  ASSERT_GT(defects(g.m).weight(), 0u);
  const Clash clash = Clash::make(g.m, g.id);
  const std::vector<Point> before = positions(g.m);
  EXPECT_EQ(repair(g.m, g.id, clash, {{g.id[2], g.id[1]}}), 0u);
  EXPECT_EQ(positions(g.m), before);
  EXPECT_GE(repair(g.m, g.id, clash, {}), 1u);
  EXPECT_EQ(defects(g.m).weight(), 0u);
  for (double l : bond_lengths(g.m)) EXPECT_NEAR(l, 19.2, 1e-9);
}

TEST(Repair, DrawingsWithoutDefectsAreLeftAlone) {
  std::size_t clean = 0;
  for (const std::string& smiles : kelvane::testing::drug_like_smiles()) {
    auto r = formats::smiles::read(smiles);
    ASSERT_TRUE(r) << smiles;
    Molecule& m = *r;
    lay_out(m);
    const std::vector<AtomId> ids = m.atom_ids();
    const Clash clash = Clash::make(m, ids);
    if (defects_of(m, ids, clash, nullptr).weight() != 0) continue;
    const std::vector<Point> before = positions(m);
    EXPECT_EQ(repair(m, ids, clash, {}), 0u) << smiles;
    EXPECT_EQ(positions(m), before) << smiles;
    ++clean;
  }
  EXPECT_GT(clean, 100u);
}

// The closest two atoms of a drawing that are not bonded.
double closest_unbonded(const Molecule& m) {
  double best = 1e300;
  const std::vector<AtomId> ids = m.atom_ids();
  for (std::size_t i = 0; i < ids.size(); ++i)
    for (std::size_t j = i + 1; j < ids.size(); ++j)
      if (!m.bond_between(ids[i], ids[j]))
        best = std::min(best, dist({m.atom(ids[i])->x, m.atom(ids[i])->y}, {m.atom(ids[j])->x, m.atom(ids[j])->y}));
  return best;
}

TEST(Repair, SeparatePartsAtomsOnTopOfEachOther) {
  // Two branches of atom 1 end on one point, 3 on 5; a ring of four
  // (6-7-8-9) is folded so that 7 lies on 9, which no turn of a side parts.
  G g = graph("CCCCCCCCCC", {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {1, 4, 1}, {4, 5, 1}, {0, 6, 1}, {6, 7, 1}, {7, 8, 1},
                             {8, 9, 1}, {9, 6, 1}});
  put(g, 1, 0.0, 0.0);
  put(g, 2, 19.2, 0.0);
  put(g, 3, 19.2, 19.2);
  put(g, 4, 0.0, 19.2);
  put(g, 5, 19.2, 19.2);
  put(g, 0, -13.6, -13.6);
  put(g, 6, -13.6, -32.8);
  put(g, 7, -32.8, -32.8);
  put(g, 8, -32.8, -52.0);
  put(g, 9, -32.8, -32.8);
  const std::vector<double> lengths = bond_lengths(g.m);
  const Clash clash = Clash::make(g.m, g.id);
  // With the bonds from atom 1 kept, nothing turns about it.
  const std::vector<Point> before = positions(g.m);
  EXPECT_EQ(separate(g.m, g.id, clash, {{g.id[1], g.id[2]}, {g.id[4], g.id[1]}}), 0u);
  EXPECT_EQ(positions(g.m), before);
  EXPECT_GE(separate(g.m, g.id, clash, {}), 1u);
  EXPECT_GE(dist(at(g, 3), at(g, 5)), kApart);
  EXPECT_EQ(dist(at(g, 7), at(g, 9)), 0.0);
  // Only rigid moves: every bond keeps its length.
  const std::vector<double> after = bond_lengths(g.m);
  ASSERT_EQ(after.size(), lengths.size());
  for (std::size_t i = 0; i < after.size(); ++i) EXPECT_NEAR(after[i], lengths[i], 1e-9);
  // A drawing with no pair that close is left as it is.
  G clean = graph("CCCC", {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}});
  lay_out(clean.m);
  const std::vector<Point> laid = positions(clean.m);
  EXPECT_EQ(separate(clean.m, clean.id, Clash::make(clean.m, clean.id), {}), 0u);
  EXPECT_EQ(positions(clean.m), laid);
  EXPECT_GT(closest_unbonded(clean.m), kApart);
}

// Whether q lies inside the convex hull of the points by more than a tenth
// of a bond.
bool inside_hull(std::vector<Point> pts, Point q) {
  if (pts.size() < 3) return false;
  std::sort(pts.begin(), pts.end(), [](Point a, Point b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
  const auto turn = [](Point o, Point a, Point b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); };
  std::vector<Point> hull;
  for (int pass = 0; pass < 2; ++pass) {
    const std::size_t base = hull.size();
    for (const Point& p : pts) {
      while (hull.size() >= base + 2 && turn(hull[hull.size() - 2], hull.back(), p) <= 0) hull.pop_back();
      hull.push_back(p);
    }
    hull.pop_back();
    std::reverse(pts.begin(), pts.end());
  }
  for (std::size_t i = 0; i < hull.size(); ++i) {
    const Point a = hull[i], b = hull[(i + 1) % hull.size()];
    if (turn(a, b, q) / dist(a, b) < 1.92) return false;
  }
  return hull.size() >= 3;
}

// A structure of testdata/crowded.smi by name.
std::string crowded(const std::string& name) {
  for (const auto& [smiles, n] : kelvane::testing::crowded_smiles())
    if (n == name) return smiles;
  ADD_FAILURE() << name << " is not in crowded.smi";
  return "C";
}

TEST(Repair, CagesAndCrowdedStructuresDrawClean) {
  // No atom on a bond, none within a quarter bond of another, no crossing
  // bonds, and in a cage no atom outside its frame drawn inside it.
  struct Case {
    const char* name;
    bool cage;
  };
  for (const Case c : {Case{"memantine", true}, Case{"amantadine", true}, Case{"1-chloroadamantane", true},
                       Case{"rimantadine", true}, Case{"adamantane", true}, Case{"bicyclo[2.2.2]octane", true},
                       Case{"[2.2]paracyclophane", true}, Case{"norbornane", true}, Case{"camphor", true},
                       Case{"quinuclidine", true}, Case{"DABCO", true}, Case{"cubane", true},
                       Case{"methenamine", true}, Case{"hexakis(benzoyloxy)triphenylene", false},
                       Case{"hexakis(4-nitrobenzoyloxy)triphenylene", false}, Case{"cocaine", false},
                       Case{"artemisinin", false}, Case{"paclitaxel", false}}) {
    SCOPED_TRACE(c.name);
    auto r = formats::smiles::read(crowded(c.name));
    ASSERT_TRUE(r);
    Molecule& m = *r;
    clean_up(m);
    const Defects d = defects(m);
    EXPECT_EQ(d.on_bonds, 0u);
    EXPECT_EQ(d.touching, 0u);
    EXPECT_EQ(d.crossings, 0u);
    if (!c.cage) continue;
    // A cage frame: the atoms of rings that share more than two atoms.
    const std::vector<Ring> rings = rings::perceive(m);
    std::vector<AtomId> frame;
    for (std::size_t i = 0; i < rings.size(); ++i)
      for (std::size_t j = i + 1; j < rings.size(); ++j) {
        std::size_t shared = 0;
        for (AtomId a : rings[i].atoms)
          shared += std::count(rings[j].atoms.begin(), rings[j].atoms.end(), a);
        if (shared <= 2) continue;
        frame.insert(frame.end(), rings[i].atoms.begin(), rings[i].atoms.end());
        frame.insert(frame.end(), rings[j].atoms.begin(), rings[j].atoms.end());
      }
    std::sort(frame.begin(), frame.end());
    frame.erase(std::unique(frame.begin(), frame.end()), frame.end());
    std::vector<Point> pts;
    for (AtomId a : frame) pts.push_back({m.atom(a)->x, m.atom(a)->y});
    for (AtomId a : m.atom_ids()) {
      if (std::binary_search(frame.begin(), frame.end(), a)) continue;
      EXPECT_FALSE(inside_hull(pts, {m.atom(a)->x, m.atom(a)->y})) << "atom " << a.index;
    }
  }
}

}  // namespace
}  // namespace kelvane::cleanup
