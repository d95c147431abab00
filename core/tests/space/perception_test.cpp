/*
 * Pins down how atom positions become bonds: radii, cut-offs, the refusal of coinciding atoms and
 * extreme coordinates. Small hand-placed atom lists go through bonds_of and are compared with
 * written pair lists, so the order of the pairs matters as well as the set. A pseudo-random cloud
 * is checked against all_pairs instead, a slow reference that applies the distance rules to every
 * pair.
 */
#include "space/perception.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "space_fixtures.h"

namespace kelvane::formats::coords3d {
namespace {

Atom3 at(std::uint8_t element, double x, double y = 0.0, double z = 0.0) { return testing::atom3(element, x, y, z); }

// A refusal is recorded as a test failure and then gives an empty list, so a case that wants no
// bonds cannot pass by accident.
std::vector<BondPair> bonds_of(const std::vector<Atom3>& atoms) {
  auto bonds = perceive_bonds(atoms);
  EXPECT_TRUE(bonds) << bonds.error();
  return bonds ? *bonds : std::vector<BondPair>{};
}

// Every pair compared, hydrogens then trimmed to their shortest bond.
std::vector<BondPair> all_pairs(const std::vector<Atom3>& atoms) {
  std::vector<BondPair> out;
  std::vector<double> best(atoms.size(), std::numeric_limits<double>::infinity());
  struct Pair {
    std::size_t i, j;
    double d;
  };
  std::vector<Pair> candidates;
  for (std::size_t i = 0; i < atoms.size(); ++i)
    for (std::size_t j = i + 1; j < atoms.size(); ++j) {
      const double d = distance(atoms[i], atoms[j]);
      const bool hh = atoms[i].element == 1 && atoms[j].element == 1;
      // The cut-off is inclusive: two carbons bond up to 0.76 + 0.76 + 0.45 = 1.97. Two hydrogens
      // would reach 1.07 by that sum, so they get the tighter limit of 0.85.
      if (d <= covalent_radius(atoms[i].element) + covalent_radius(atoms[j].element) + 0.45 && (!hh || d < 0.85))
        candidates.push_back({i, j, d});
    }
  for (const Pair& p : candidates)
    for (const std::size_t end : {p.i, p.j})
      if (atoms[end].element == 1) best[end] = std::min(best[end], p.d);
  for (const Pair& p : candidates) {
    // Exact comparison works because best holds a copy of one of these distances; a tie keeps both
    // bonds. With hydrogens at 0 and 0.84 and a carbon at 1.44, the H-H pair fails at the second
    // hydrogen, whose best is 0.60, and the first hydrogen's 1.44 to the carbon fails against its
    // own best of 0.84, so it ends unbonded.
    if (atoms[p.i].element == 1 && p.d != best[p.i]) continue;
    if (atoms[p.j].element == 1 && p.d != best[p.j]) continue;
    out.emplace_back(p.i, p.j);
  }
  return out;
}

TEST(CovalentRadius, Checkpoints) {
  const std::pair<std::uint8_t, double> cases[] = {
      {1, 0.31},  {2, 0.28},  {5, 0.84},  {6, 0.76},  {7, 0.71},  {8, 0.66},  {9, 0.57},  {11, 1.66},
      {14, 1.11}, {15, 1.07}, {16, 1.05}, {17, 1.02}, {25, 1.39}, {26, 1.32}, {27, 1.26}, {29, 1.32},
      {35, 1.20}, {53, 1.39}, {78, 1.36}, {83, 1.48}, {57, 1.9},  {71, 1.9},  {0, 1.5},   {84, 1.5},
      {118, 1.5}, {255, 1.5},
  };
  // The cast prints a number; a uint8_t would be streamed as a character.
  for (const auto& [z, r] : cases) EXPECT_DOUBLE_EQ(covalent_radius(z), r) << int(z);
}

TEST(AtomName, SymbolAndOneBasedPosition) {
  std::vector<Atom3> atoms(12, at(1, 0));
  atoms[11].element = 6;
  atoms[0].element = 0;
  atoms[1].element = 200;
  EXPECT_EQ(atom_name(atoms, 11), "C12");
  EXPECT_EQ(atom_name(atoms, 0), "R1");
  EXPECT_EQ(atom_name(atoms, 1), "?2");
  EXPECT_EQ(atom_name(atoms, 2), "H3");
}

TEST(PerceiveBonds, DistanceThresholds) {
  struct Case {
    const char* what;
    std::vector<Atom3> atoms;
    std::vector<BondPair> want;
  };
  const Case cases[] = {
      {"carbons at the sum of radii plus tolerance", {at(6, 0), at(6, 1.97)}, {{0, 1}}},
      {"carbons just beyond it", {at(6, 0), at(6, 1.98)}, {}},
      {"two atoms 0.5 apart are no error", {at(6, 0), at(6, 0.5)}, {{0, 1}}},
      {"hydrogens 0.84 apart", {at(1, 0), at(1, 0.84)}, {{0, 1}}},
      {"hydrogens 0.86 apart, within their radii", {at(1, 0), at(1, 0.86)}, {}},
      {"a hydrogen keeps its nearer carbon", {at(6, 0), at(1, 1.05), at(6, 2.15)}, {{0, 1}}},
      {"an H-H bond only when best for both", {at(1, 0), at(1, 0.84), at(6, 1.44)}, {{1, 2}}},
      {"sorted by first, then second", {at(6, 3.0), at(8, 1.6), at(6, 0.0)}, {{0, 1}, {1, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(bonds_of(c.atoms), c.want);
  }
}

TEST(PerceiveBonds, AtomsInOneSpotAreRefused) {
  const auto close = perceive_bonds({at(6, 0), at(8, 5), at(1, 5.49)});
  ASSERT_FALSE(close);
  EXPECT_EQ(close.error(),
            "atoms O2 and H3 are 0.49 A apart, closer than any bond. The file places two atoms in one spot (often "
            "unresolved disorder), and Kelvane will not guess which is meant.");
  // The first pair in input order is named.
  const auto stacked = perceive_bonds({at(6, 0), at(6, 10), at(7, 10), at(8, 0)});
  ASSERT_FALSE(stacked);
  // Atoms 0 and 3 coincide, and so do 1 and 2: the lower first index decides, not the lower second
  // one.
  EXPECT_TRUE(stacked.error().starts_with("atoms C1 and O4 are 0.00 A apart,")) << stacked.error();
}

TEST(PerceiveBonds, LongBondsDoNotDependOnWhereTheMoleculeSits) {
  // Two caesium atoms 4.8 apart (cut-off 5.33): wherever the pair sits in
  // the grid, also with the atoms two cells apart, it is bonded; 5.4 apart
  // it never is.
  for (double shift = -6.0; shift <= 6.0; shift += 0.37) {
    SCOPED_TRACE(shift);
    EXPECT_EQ(bonds_of({at(55, shift, 0.3 * shift, -shift), at(55, shift + 4.8, 0.3 * shift, -shift)}),
              (std::vector<BondPair>{{0, 1}}));
    // Offset by 2.9 on each axis, the atoms are about 5.02 apart, still under the cut-off, so
    // diagonal cells must be searched too.
    EXPECT_EQ(bonds_of({at(55, shift), at(55, shift + 2.9, 2.9, 2.9)}), (std::vector<BondPair>{{0, 1}}));
    EXPECT_TRUE(bonds_of({at(55, shift), at(55, shift + 5.4)}).empty());
  }
}

TEST(PerceiveBonds, SameBondsAsComparingEveryPair) {
  // A deterministic cloud of hydrogens, carbons, oxygens and potassium ions.
  std::vector<Atom3> atoms;
  std::uint64_t seed = 12345;
  auto next = [&] {
    // Relies on unsigned wrap-around. The top 53 bits divided by 2^53 give a value in [0, 1), so
    // next() * 5 indexes at most 4.
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(seed >> 11) / 9007199254740992.0;
  };
  const std::uint8_t elements[] = {1, 1, 6, 8, 19};
  while (atoms.size() < 600) {
    const Atom3 a = at(elements[static_cast<int>(next() * 5)], next() * 24 - 12, next() * 24 - 12, next() * 24 - 12);
    bool clear = true;
    // One pair that is too close would make perceive_bonds refuse the whole cloud, so such
    // candidates are dropped here.
    for (const Atom3& b : atoms) clear = clear && distance(a, b) >= 0.5;
    if (clear) atoms.push_back(a);
  }
  const std::vector<BondPair> got = bonds_of(atoms);
  EXPECT_EQ(got, all_pairs(atoms));
  // Two nearly empty lists would agree without proving much.
  EXPECT_GT(got.size(), 100u);
}

TEST(PerceiveBonds, HugeAndNonNumericCoordinatesAreHandled) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Cells saturate instead of overflowing; nothing far away is bonded.
  EXPECT_EQ(bonds_of({at(6, 1e300), at(6, -1e300), at(6, 1e300, 5), at(6, 1e300 + 1e285)}), std::vector<BondPair>{});
  // 9e18 is just below the signed 64-bit maximum; the 1.5 lies along y, where rounding does not
  // swallow it, so the far pair still bonds.
  EXPECT_EQ(bonds_of({at(6, 0), at(6, 1.5), at(6, 9e18), at(6, 9e18, 1.5)}), (std::vector<BondPair>{{0, 1}, {2, 3}}));
  // Callers refuse these first; here they just bond nothing.
  EXPECT_EQ(bonds_of({at(6, nan), at(6, inf), at(6, 0), at(6, -inf)}), std::vector<BondPair>{});
}

}  // namespace
}  // namespace kelvane::formats::coords3d
