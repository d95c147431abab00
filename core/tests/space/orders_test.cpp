#include "space/orders.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "space_fixtures.h"

namespace kelvane::formats::coords3d {
namespace {

using Kind = OrdersOutcome::Kind;

Atom3 at(std::uint8_t element, double x, double y = 0.0, double z = 0.0) { return testing::atom3(element, x, y, z); }

struct Reading {
  std::vector<Atom3> atoms;
  std::vector<BondPair> bonds;
  OrderAssignment result;

  std::uint8_t order(std::size_t i, std::size_t j) const {
    for (std::size_t k = 0; k < bonds.size(); ++k)
      if (bonds[k] == BondPair{std::min(i, j), std::max(i, j)}) return result.orders[k];
    ADD_FAILURE() << "no bond " << i << "-" << j;
    return 0;
  }
};

Reading read(std::vector<Atom3> atoms, std::optional<std::int32_t> total = std::nullopt) {
  Reading r;
  r.atoms = std::move(atoms);
  EXPECT_FALSE(r.atoms.empty());
  auto bonds = perceive_bonds(r.atoms);
  EXPECT_TRUE(bonds) << bonds.error();
  if (bonds) r.bonds = *bonds;
  r.result = assign_orders(r.atoms, r.bonds, total);
  return r;
}

std::vector<Atom3> shifted(std::vector<Atom3> atoms, double dx, double dy = 0.0) {
  for (Atom3& a : atoms) {
    a.x += dx;
    a.y += dy;
  }
  return atoms;
}

std::vector<Atom3> joined(std::vector<Atom3> a, const std::vector<Atom3>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Nitromethane in a plane with the two N-O lengths given: C1, N2, O3, O4,
// then three hydrogens.
std::vector<Atom3> nitromethane_planar(double first_no, double second_no) {
  // The oxygens 120 degrees from the C-N bond on either side.
  const double dx = std::cos(1.0472), dy = std::sin(1.0472);
  return {at(6, 0, 0),
          at(7, 1.49, 0),
          at(8, 1.49 + first_no * dx, first_no * dy),
          at(8, 1.49 + second_no * dx, -second_no * dy),
          at(1, -0.36, 1.03),
          at(1, -0.36, -0.51, 0.89),
          at(1, -0.36, -0.51, -0.89)};
}

TEST(Candidates, Table) {
  struct Case {
    std::uint8_t element;
    std::size_t degree;
    std::optional<std::int8_t> stated;
    std::vector<Cand> want;
  };
  const Case cases[] = {
      {1, 1, {}, {{0, 0, 0}}},
      {3, 0, {}, {{0, 0, 1}}},
      {11, 1, {}, {{0, 0, 0}}},  // a bonded alkali metal: the metal rule
      {12, 0, {}, {{0, 0, 2}}},
      {5, 3, {}, {{0, 0, 0}}},
      {5, 2, {}, {{0, 1, 0}}},
      {5, 0, {}, {}},  // (0, 3, 0) cannot be reached without bonds
      {5, 4, {}, {{0, 0, -1}}},
      {5, 5, {}, {}},
      {6, 1, {}, {{1, 2, -1}}},  // the triple-bonded (0, 3, 0) exceeds 2 x 1
      {6, 2, {}, {{0, 2, 0}}},
      {6, 5, {}, {{0, 0, 0}}},
      {7, 1, {}, {{0, 2, 0}, {1, 1, -1}}},
      {7, 2, {}, {{0, 1, 0}, {1, 0, -1}, {1, 2, 1}}},
      {7, 3, {}, {{0, 0, 0}, {1, 1, 1}}},
      {7, 4, {}, {{0, 0, 1}}},
      {7, 5, {}, {}},
      {8, 1, {}, {{0, 1, 0}, {1, 0, -1}, {1, 2, 1}}},
      {8, 2, {}, {{0, 0, 0}, {1, 1, 1}}},
      {8, 3, {}, {{0, 0, 1}}},
      {8, 4, {}, {}},
      {17, 0, {}, {{0, 0, -1}}},
      {9, 1, {}, {{0, 0, 0}}},
      {9, 2, {}, {}},                           // fluorine has valence 1 only
      {17, 2, {}, {{0, 1, 0}, {0, 3, 0}}},      // chlorine 3 and 5; 7 needs 5 more
      {15, 4, {}, {{0, 1, 0}, {1, 0, 1}}},
      {16, 1, {}, {{0, 1, 0}, {1, 0, -1}}},
      {16, 3, {}, {{0, 1, 0}, {0, 3, 0}, {1, 0, 1}}},
      {34, 2, {}, {{0, 0, 0}, {0, 2, 0}, {0, 4, 0}}},
      {26, 6, {}, {{0, 0, 0}}},
      {2, 0, {}, {{0, 0, 0}}},
      {0, 3, {}, {{0, 0, 0}}},
      // A stated charge keeps its states as plain ones, or forces one.
      {7, 3, std::int8_t{1}, {{0, 1, 1}}},
      {8, 1, std::int8_t{-1}, {{0, 0, -1}}},
      {7, 4, std::int8_t{0}, {{0, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "element " << int(c.element) << " degree " << c.degree);
    EXPECT_EQ(candidates(c.element, c.degree, c.stated), c.want);
  }
}

TEST(AssignOrders, SmallMolecules) {
  {
    SCOPED_TRACE("ethene");
    const Reading r = read(testing::xyz_atoms("ethene"));
    EXPECT_EQ(r.order(0, 1), 2);
    EXPECT_EQ(r.result.outcome.kind, Kind::Settled);
    EXPECT_EQ(r.result.charges, std::vector<std::int8_t>(6, 0));
  }
  {
    SCOPED_TRACE("benzene: the other Kekule structure is the same reading");
    const Reading r = read(testing::xyz_atoms("benzene"));
    EXPECT_EQ(r.result.outcome.kind, Kind::Settled);
    EXPECT_EQ(r.result.charges, std::vector<std::int8_t>(12, 0));
    for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(r.order(k, (k + 1) % 6) + r.order((k + 1) % 6, (k + 2) % 6), 3);
  }
  {
    SCOPED_TRACE("hydrogen cyanide");
    const Reading r = read(testing::xyz_atoms("hcn"));
    EXPECT_EQ(r.order(0, 1), 3);
    EXPECT_EQ(r.result.outcome.kind, Kind::Settled);
  }
  {
    SCOPED_TRACE("ammonium chloride: neither ion counts as a charged form");
    const Reading r = read(testing::xyz_atoms("ammonium_chloride"));
    EXPECT_EQ(r.result.charges, (std::vector<std::int8_t>{1, 0, 0, 0, 0, -1}));
    EXPECT_EQ(r.result.outcome.kind, Kind::Settled);
  }
  {
    SCOPED_TRACE("lone ions beside water");
    const Reading r = read({at(8, 0), at(1, 0.96), at(1, -0.24, 0.93), at(17, 6), at(11, 12)});
    EXPECT_EQ(r.result.charges, (std::vector<std::int8_t>{0, 0, 0, -1, 1}));
    EXPECT_EQ(r.result.outcome.kind, Kind::Settled);
  }
  {
    SCOPED_TRACE("a carbon with five neighbours is left as it is");
    const Reading r = read({at(6, 0), at(1, 1.09), at(1, -1.09), at(1, 0, 1.09), at(1, 0, -1.09), at(1, 0, 0, 1.09)});
    EXPECT_EQ(r.result.outcome.kind, Kind::Settled);
  }
}

TEST(AssignOrders, NitroGroupsTakeTheirChargedForms) {
  // Budgets 0 and 1 find nothing; budget 2 finds the two mirror readings.
  const Reading fixture = read(testing::xyz_atoms("nitromethane"));
  EXPECT_EQ(fixture.result.outcome.kind, Kind::Settled);
  EXPECT_EQ(fixture.result.charges, (std::vector<std::int8_t>{0, 1, -1, 0, 0, 0, 0}));
  EXPECT_EQ(fixture.order(1, 2), 1);
  EXPECT_EQ(fixture.order(1, 3), 2);  // the shorter N-O contact

  struct Case {
    double first, second;
    std::uint8_t first_order;
  };
  for (const Case c : {Case{1.20, 1.24, 2}, Case{1.24, 1.20, 1}, Case{1.22, 1.22, 1}}) {
    SCOPED_TRACE(::testing::Message() << c.first << " " << c.second);
    const Reading r = read(nitromethane_planar(c.first, c.second));
    EXPECT_EQ(r.order(1, 2), c.first_order);
    EXPECT_EQ(r.order(1, 3), 3 - c.first_order);
    EXPECT_EQ(r.result.charges[1], 1);
    EXPECT_EQ(r.result.charges[c.first_order == 2 ? 3 : 2], -1);
    EXPECT_EQ(r.result.outcome.kind, Kind::Settled);
  }

  // Three nitro groups have 27 readings, the first found with uncharged
  // nitrogens and a total of -2; four need eight charged forms, more than
  // the first six budgets allow.
  struct Many {
    const char* fixture;
    int groups;
    int ring_doubles;
  };
  for (const Many m : {Many{"trinitrotoluene", 3, 3}, Many{"tetranitroethane", 4, 0}}) {
    SCOPED_TRACE(m.fixture);
    const Reading r = read(testing::xyz_atoms(m.fixture));
    ASSERT_EQ(r.result.outcome.kind, Kind::Settled) << r.result.outcome.message;
    int plus = 0, minus = 0, doubles = 0;
    for (std::size_t a = 0; a < r.atoms.size(); ++a) {
      plus += r.result.charges[a] == 1 && r.atoms[a].element == 7;
      minus += r.result.charges[a] == -1 && r.atoms[a].element == 8;
    }
    for (const std::uint8_t o : r.result.orders) doubles += o == 2;
    EXPECT_EQ(plus, m.groups);
    EXPECT_EQ(minus, m.groups);
    EXPECT_EQ(doubles, m.groups + m.ring_doubles);
  }
}

// The orders of the bonds at each sulfur, in bond order.
std::vector<std::vector<std::uint8_t>> sulfur_orders(const Reading& r) {
  std::vector<std::vector<std::uint8_t>> out;
  for (std::size_t a = 0; a < r.atoms.size(); ++a) {
    if (r.atoms[a].element != 16) continue;
    out.emplace_back();
    for (std::size_t k = 0; k < r.bonds.size(); ++k)
      if (r.bonds[k].first == a || r.bonds[k].second == a) out.back().push_back(r.result.orders[k]);
  }
  return out;
}

TEST(AssignOrders, SulfurStaysAtItsLowestValence) {
  // Each ring also fits C=S=C, and its C-S contacts score as well as the
  // C=C ones; a sulfone's oxygens still need its higher valence.
  using Orders = std::vector<std::vector<std::uint8_t>>;
  struct Case {
    const char* fixture;
    Orders at_sulfur;
  };
  const Case cases[] = {
      {"thiophene", {{1, 1}}},
      {"methylthiophene", {{1, 1}}},
      {"benzothiophene", {{1, 1}}},
      {"methylsulfonylthiophene", {{1, 2, 2, 1}, {1, 1}}},
      {"thiophene_eight", Orders(8, {1, 1})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const Reading r = read(testing::xyz_atoms(c.fixture));
    EXPECT_EQ(r.result.outcome.kind, Kind::Settled) << r.result.outcome.message;
    EXPECT_EQ(sulfur_orders(r), c.at_sulfur);
    EXPECT_EQ(r.result.charges, std::vector<std::int8_t>(r.atoms.size(), 0));
  }
}

TEST(AssignOrders, CopiesOfOneMoleculeReadAlike) {
  // Each copy is first found as C=S=C, and the readings kept first vary only
  // the last copies.
  const std::vector<Atom3> atoms = testing::thiophenes_listed_from_beside_sulfur(8);
  ASSERT_EQ(atoms.size(), 72u);
  const Reading r = read(atoms);
  EXPECT_EQ(r.result.outcome.kind, Kind::Settled);
  EXPECT_EQ(sulfur_orders(r), (std::vector<std::vector<std::uint8_t>>(8, {1, 1})));
  // Every copy has the orders of the first.
  const std::size_t per_copy = r.bonds.size() / 8;
  ASSERT_EQ(per_copy * 8, r.bonds.size());
  for (std::size_t k = per_copy; k < r.bonds.size(); ++k) EXPECT_EQ(r.result.orders[k], r.result.orders[k % per_copy]);

  // Beside them a methanesulfonate, whose sulfur is raised in every reading
  // though nothing short of the search shows it.
  std::vector<Atom3> with_sulfonate = atoms;
  for (const Atom3& a : {at(6, -0.875, -0.035, 0.013), at(16, 0.893, 0.036, -0.014), at(8, 1.243, 0.053, 1.405),
                         at(8, 1.161, 1.280, -0.732), at(8, 1.261, -1.184, -0.728), at(1, -1.256, 0.846, 0.534),
                         at(1, -1.243, -0.052, -1.015), at(1, -1.184, -0.943, 0.537)})
    with_sulfonate.push_back(shifted({a}, 0.0, -10.0).front());
  const Reading salt = read(with_sulfonate);
  EXPECT_EQ(salt.result.outcome.kind, Kind::Settled);
  const auto at_sulfur = sulfur_orders(salt);
  ASSERT_EQ(at_sulfur.size(), 9u);
  for (std::size_t k = 0; k < 8; ++k) EXPECT_EQ(at_sulfur[k], (std::vector<std::uint8_t>{1, 1}));
  EXPECT_EQ(at_sulfur[8][0] + at_sulfur[8][1] + at_sulfur[8][2] + at_sulfur[8][3], 6);
  int total = 0;
  for (const std::int8_t c : salt.result.charges) total += c;
  EXPECT_EQ(total, -1);
}

TEST(AssignOrders, FallBacks) {
  struct Case {
    const char* what;
    std::vector<Atom3> atoms;
    std::string message;
  };
  const std::string no_hydrogen =
      "The file has no hydrogen atoms, so its bond orders cannot be told from the coordinates. Every bond is drawn "
      "single and no hydrogens are added: set the double bonds yourself.";
  const Case cases[] = {
      {"carbon monoxide without hydrogens", {at(6, 0), at(8, 1.13)}, no_hydrogen},
      // Tetranitromethane has no hydrogen either: the test answers first.
      {"tetranitromethane", testing::xyz_atoms("tetranitromethane"), no_hydrogen},
      {"a nitrogen with five neighbours",
       {at(7, 0), at(1, 1.0), at(1, -1.0), at(1, 0, 1.0), at(1, 0, -1.0), at(1, 0, 0, 1.0)},
       "N1 has 5 bonds, more than it can carry, so the bond orders were not worked out. Every bond is drawn single."},
      {"an oxygen with four neighbours",
       {at(1, 5), at(8, 0), at(1, 0.95), at(1, -0.95), at(1, 0, 0.95), at(1, 0, -0.95)},
       "O2 has 4 bonds, more than it can carry, so the bond orders were not worked out. Every bond is drawn single."},
      {"a lone boron",
       {at(8, 0), at(1, 0.96), at(1, -0.24, 0.93), at(5, 6)},
       "B4 has 0 bonds, more than it can carry, so the bond orders were not worked out. Every bond is drawn single."},
      {"a methyl radical",
       {at(6, 0), at(1, 1.08), at(1, -0.54, 0.94), at(1, -0.54, -0.94)},
       "No arrangement of single, double and triple bonds fits these atoms with the hydrogens the file gives, so the "
       "bond orders were not worked out. Every bond is drawn single: check for a missing hydrogen or a radical."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Atom3>& atoms = c.atoms;
    const Reading r = read(atoms);
    EXPECT_EQ(r.result.outcome.kind, Kind::FellBack);
    EXPECT_EQ(r.result.outcome.message, c.message);
    EXPECT_EQ(r.result.orders, std::vector<std::uint8_t>(r.bonds.size(), 1));
    EXPECT_EQ(r.result.charges, std::vector<std::int8_t>(atoms.size(), 0));
  }
}

TEST(AssignOrders, StatedCharges) {
  // Hydroxide: the oxygen takes its charged form.
  const std::vector<Atom3> hydroxide = {at(8, 0), at(1, 0.97), at(8, 5), at(1, 5.96), at(1, 4.76, 0.93)};
  EXPECT_EQ(read(hydroxide).result.charges, (std::vector<std::int8_t>{-1, 0, 0, 0, 0}));
  EXPECT_EQ(read(hydroxide, -1).result.charges, (std::vector<std::int8_t>{-1, 0, 0, 0, 0}));
  // A total no reading has discards them all.
  EXPECT_EQ(read(hydroxide, 0).result.outcome.kind, Kind::FellBack);
  // A charge stated on an atom restricts that atom, and a fall-back keeps it.
  std::vector<Atom3> stated = hydroxide;
  stated[0].charge = 1;
  const Reading r = read(stated);
  EXPECT_EQ(r.result.outcome.kind, Kind::FellBack);
  EXPECT_EQ(r.result.charges, (std::vector<std::int8_t>{1, 0, 0, 0, 0}));
}

TEST(AssignOrders, AStatedChargeMaySitOnCarbon) {
  // Ions whose charge no heteroatom can take (models made with RDKit). A
  // stated total puts it on a carbon with three bonds; without a statement,
  // or with another total, no reading fits and the note says which total
  // was asked for. Carbons charged beyond what the atoms need (none in
  // acetone, one in tropylium) are named, with the total of the reading
  // that needs fewer.
  const std::string no_arrangement =
      "No arrangement of single, double and triple bonds fits these atoms with the hydrogens the file gives, so the "
      "bond orders were not worked out. Every bond is drawn single: check for a missing hydrogen or a radical.";
  const auto with_total = [](int total) {
    return "No arrangement of single, double and triple bonds fits these atoms with the hydrogens the file gives and "
           "a total charge of " +
           std::to_string(total) +
           ", so the bond orders were not worked out. Every bond is drawn single: check for a missing hydrogen, a "
           "radical or the charge, which an XYZ comment line states as charge=-1.";
  };
  struct Case {
    const char* file;
    std::optional<std::int32_t> total;
    Kind kind;
    std::vector<int> charged;  // the charged atoms' elements with their sign, as +6 / -6
    std::string message;
    std::vector<std::size_t> forced = {};
    std::int32_t total_without = 0;
  };
  const Case cases[] = {
      {"tert_butyl_cation", 1, Kind::Settled, {+6}, ""},
      {"tropylium", 1, Kind::Settled, {+6}, ""},  // seven copies of one reading
      {"cyclopentadienide", -1, Kind::Settled, {-6}, ""},
      // The charge on the CH2 or, with an exocyclic double bond, in the ring.
      {"benzyl_cation", 1, Kind::Ambiguous, {+6}, ""},
      {"tert_butyl_cation", std::nullopt, Kind::FellBack, {}, no_arrangement},
      {"tert_butyl_cation", 2, Kind::FellBack, {}, with_total(2)},
      {"tropylium", 0, Kind::FellBack, {}, with_total(0)},
      // A radical fits no total of 0.
      {"tempo", 0, Kind::FellBack, {}, with_total(0)},
      // A structure that reads without carbon ions reads the same.
      {"nitromethane", 0, Kind::Settled, {+7, -8}, ""},
      {"acetone", -2, Kind::Settled, {-6, -8}, "", {1}, 0},
      {"acetate", -3, Kind::Settled, {-6, -8, -8}, "", {1}, -1},
      {"tropylium", 7, Kind::Settled, {+6, +6, +6, +6, +6, +6, +6}, "", {0, 1, 2, 3, 4, 5, 6}, 1},
      {"cyclopentadienide", 1, Kind::Settled, {+6}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.file << " total " << (c.total ? std::to_string(*c.total) : "none"));
    const Reading r = read(testing::xyz_atoms(c.file), c.total);
    EXPECT_EQ(r.result.outcome.kind, c.kind);
    EXPECT_EQ(r.result.outcome.message, c.message);
    std::vector<int> charged;
    for (std::size_t a = 0; a < r.atoms.size(); ++a)
      if (r.result.charges[a] != 0) charged.push_back(r.result.charges[a] * r.atoms[a].element);
    EXPECT_EQ(charged, c.charged);
    EXPECT_EQ(r.result.forced_carbons, c.forced);
    EXPECT_EQ(r.result.total_without_statement, c.total_without);
  }
}

TEST(AssignOrders, AmbiguousReadingsNameTheirAtoms) {
  // H-N-C(H)-O with one hydrogen short: the charge sits on N or on O, two
  // readings that are no copies of each other.
  const std::vector<Atom3> atoms = {at(6, 0), at(8, 1.30), at(7, -0.66, 1.14), at(1, -0.55, -0.95),
                                    at(1, -1.67, 1.10)};
  const Reading r = read(atoms);
  EXPECT_EQ(r.result.outcome.kind, Kind::Ambiguous);
  EXPECT_EQ(r.result.outcome.atoms, (std::vector<std::size_t>{1, 2}));
  // The double bond goes to the contact shortest against its single length:
  // C-N 1.317 of 1.47 rather than C-O 1.30 of 1.42.
  EXPECT_EQ(r.order(0, 2), 2);
  EXPECT_EQ(r.result.charges, (std::vector<std::int8_t>{0, -1, 0, 0, 0}));
}

TEST(AssignOrders, SearchBeyondTheNodeCapIsTooLarge) {
  // Every combination of the benzene rings' Kekule structures is tried
  // before the radical at the end fails.
  const std::vector<Atom3> ring = testing::xyz_atoms("benzene");
  std::vector<Atom3> atoms;
  for (int k = 0; k < 24; ++k) atoms = joined(atoms, shifted(ring, 10.0 * k));
  atoms = joined(atoms, shifted({at(6, 0), at(1, 1.08), at(1, -0.54, 0.94), at(1, -0.54, -0.94)}, -20));
  const Reading r = read(atoms);
  EXPECT_EQ(r.result.outcome.kind, Kind::FellBack);
  EXPECT_EQ(r.result.outcome.message,
            "The structure is too large to settle its bond orders from the coordinates. Every bond is drawn single.");
}

TEST(AssignOrders, LongChainsNeedNoDeepStack) {
  // A polyene of 40,000 carbons: the search runs as deep as there are bonds.
  const std::size_t n = 40000;
  const std::vector<Atom3> atoms = testing::polyene(n, 1.25, 0.72);
  const Reading r = read(atoms);
  ASSERT_EQ(r.result.outcome.kind, Kind::Settled) << r.result.outcome.message;
  EXPECT_EQ(r.order(0, 2), 2);
  EXPECT_EQ(r.order(2, 4), 1);
  EXPECT_EQ(r.order(2 * n - 4, 2 * n - 2), 2);
}

}  // namespace
}  // namespace kelvane::formats::coords3d
