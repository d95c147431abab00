#include "formats/expand.h"

#include <cmath>

#include <gtest/gtest.h>

#include "chem/formula.h"
#include "formats/smiles.h"
#include "graph_builder.h"

namespace kelvane::expand {
namespace {

using testing::add_atom;

double dist(const Molecule& m, AtomId a, AtomId b) {
  return std::hypot(m.atom(a)->x - m.atom(b)->x, m.atom(a)->y - m.atom(b)->y);
}

// Every bond of the molecule between the listed atoms (and the label atom)
// has this length.
void expect_bond_lengths(const Molecule& m, double length) {
  for (const BondId b : m.bond_ids()) {
    const Bond& bond = *m.bond(b);
    EXPECT_NEAR(dist(m, bond.first, bond.second), length, 1e-6);
  }
}

TEST(Expand, PhenylGrowsAwayFromItsNeighbour) {
  Molecule m;
  const AtomId c = add_atom(m, 6, 0, 0);
  const AtomId ph = add_atom(m, 6, 30, 0, "Ph");
  m.add_bond(c, ph);
  auto added = expand(m, ph);
  ASSERT_TRUE(added.has_value()) << added.error();
  EXPECT_EQ(added->size(), 5u);
  EXPECT_EQ(m.atom_count(), 7u);
  EXPECT_EQ(m.bond_count(), 7u);
  EXPECT_FALSE(m.atom(ph)->label.has_value());
  EXPECT_EQ(m.atom(ph)->element, Element(6));
  EXPECT_TRUE(m.bond_between(c, ph).has_value());
  // The star-anchor distance became the carbon-label distance; the ring is
  // drawn at that scale, beyond the label atom.
  expect_bond_lengths(m, 30.0);
  for (const AtomId a : *added) EXPECT_GT(m.atom(a)->x, 30.0 + 1e-9);
  EXPECT_EQ(m.atom(ph)->x, 30.0);
}

TEST(Expand, IsolatedLabelExtendsToTheRight) {
  Molecule m;
  const AtomId x = add_atom(m, 6, 5, 7, "CO2Me");
  auto added = expand(m, x);
  ASSERT_TRUE(added.has_value()) << added.error();
  EXPECT_EQ(added->size(), 3u);
  expect_bond_lengths(m, 19.2);
  double cx = 0;
  for (const AtomId a : *added) cx += m.atom(a)->x;
  EXPECT_GT(cx / added->size(), 5.0);
  EXPECT_EQ(formula::formula(m).hill(), "C2H4O2");  // methyl formate: the anchor takes the free valence
}

// A label drawn on top of its neighbour has no direction and no length: the
// group is drawn at the standard bond length rather than shrunk to a point.
TEST(Expand, LabelOnTopOfItsNeighbourUsesTheStandardBond) {
  Molecule m;
  const AtomId c = add_atom(m, 6, 4, 4);
  const AtomId ph = add_atom(m, 6, 4, 4, "Ph");
  m.add_bond(c, ph);
  auto added = expand(m, ph);
  ASSERT_TRUE(added.has_value());
  for (const BondId b : m.bond_ids()) {
    const Bond& bond = *m.bond(b);
    if (bond.has(c)) continue;
    EXPECT_NEAR(dist(m, bond.first, bond.second), 19.2, 1e-6);
  }
}

TEST(Expand, Refusals) {
  Molecule m;
  const AtomId a = add_atom(m, 6, 0, 0);
  const AtomId b = add_atom(m, 6, 19.2, 0);
  const AtomId plain = add_atom(m, 6, 40, 0);
  const AtomId unknown = add_atom(m, 6, 60, 0, "Xyzzy");
  const AtomId two = add_atom(m, 6, 10, 10, "Ph");
  m.add_bond(a, two);
  m.add_bond(b, two);
  const Molecule before = m;
  struct Case {
    AtomId atom;
    std::string message;
  };
  const std::vector<Case> cases = {
      {AtomId{99, 0}, "no such atom"},
      {plain, "that atom has no label"},
      {unknown, "Kelvane does not know how to expand that label"},
      {two, "a label bonded to more than one atom cannot be expanded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto r = expand(m, c.atom);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.message);
    EXPECT_EQ(m.atom_count(), before.atom_count());
    EXPECT_EQ(m.bond_count(), before.bond_count());
  }
}

// The ethyl's methyl lands off the neighbour-label line; an atom already
// sitting where it would land makes the mirror image the better choice, and
// atoms on both sides leave the first choice in place.
TEST(Expand, MirrorsOnlyWhenThatCrowdsLess) {
  auto base = [] {
    Molecule m;
    const AtomId c = add_atom(m, 6, 0, 0);
    const AtomId et = add_atom(m, 6, 19.2, 0, "Et");
    m.add_bond(c, et);
    return std::pair{m, et};
  };
  auto [free_m, free_et] = base();
  auto free_added = expand(free_m, free_et);
  ASSERT_TRUE(free_added.has_value());
  ASSERT_EQ(free_added->size(), 1u);
  const Atom spot = *free_m.atom(free_added->front());
  ASSERT_GT(std::abs(spot.y), 1.0);

  auto [one_m, one_et] = base();
  add_atom(one_m, 8, spot.x, spot.y);
  auto one_added = expand(one_m, one_et);
  ASSERT_TRUE(one_added.has_value());
  EXPECT_NEAR(one_m.atom(one_added->front())->x, spot.x, 1e-9);
  EXPECT_NEAR(one_m.atom(one_added->front())->y, -spot.y, 1e-9);

  auto [both_m, both_et] = base();
  add_atom(both_m, 8, spot.x, spot.y);
  add_atom(both_m, 8, spot.x, -spot.y);
  auto both_added = expand(both_m, both_et);
  ASSERT_TRUE(both_added.has_value());
  EXPECT_NEAR(both_m.atom(both_added->front())->y, spot.y, 1e-9);
}

// Every label on an atom of a real element that expands to something other
// than the atom itself is written out, in slot order, with the formula kept;
// the others stay on their atoms as they were.
TEST(SpellOut, ExpandsTheLabelsAFormatCannotCarry) {
  Molecule m;
  const AtomId methyl = add_atom(m, 6, 0, 0);
  const AtomId phenyl = add_atom(m, 6, 19.2, 0, "Ph");
  const AtomId hydroxy = add_atom(m, 6, 0, 40, "OH");  // a carbon standing for OH
  const AtomId oxygen = add_atom(m, 8, 0, 80, "OH");
  const AtomId unknown = add_atom(m, 6, 0, 120, "Xyzzy");
  const AtomId star = add_atom(m, 0, 0, 160, "Ph");
  const AtomId bridging = add_atom(m, 6, 40, 200, "Ph");
  m.add_bond(methyl, phenyl);
  m.add_bond(hydroxy, add_atom(m, 6, 19.2, 40));
  m.add_bond(oxygen, add_atom(m, 6, 19.2, 80));
  m.add_bond(bridging, add_atom(m, 6, 20, 200));
  m.add_bond(bridging, add_atom(m, 6, 60, 200));
  const std::size_t atoms = m.atom_count();
  const std::string hill = formula::formula(m).hill();
  const Molecule before = m;

  const std::vector<SpelledOut> groups = spell_out(m);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].label, "Ph");
  EXPECT_EQ(groups[0].attachment, phenyl);
  EXPECT_EQ(groups[0].added.size(), 5u);
  EXPECT_EQ(groups[1].label, "OH");
  EXPECT_EQ(groups[1].attachment, hydroxy);
  EXPECT_TRUE(groups[1].added.empty());
  EXPECT_EQ(m.atom_count(), atoms + 5);
  EXPECT_EQ(m.atom(phenyl)->label, std::nullopt);
  EXPECT_EQ(m.atom(hydroxy)->element, Element(8));
  EXPECT_EQ(m.atom(hydroxy)->label, std::nullopt);
  for (const AtomId kept : {oxygen, unknown, star, bridging}) {
    EXPECT_EQ(m.atom(kept)->label, before.atom(kept)->label);
    EXPECT_EQ(m.atom(kept)->element, before.atom(kept)->element);
  }
  EXPECT_EQ(formula::formula(m).hill(), hill);
  EXPECT_TRUE(has_labels(before));
  EXPECT_TRUE(has_labels(m));  // the ones left
  Molecule unlabelled;
  add_atom(unlabelled, 6, 0, 0);
  add_atom(unlabelled, 0, 19.2, 0, "Ph");
  EXPECT_FALSE(has_labels(unlabelled));
}

// Expanding a label and contracting what it added gives the label back with
// the same formula: the two directions agree for every kind of group.
TEST(Contract, UndoesExpansion) {
  for (const std::string label : {"Ph", "OMe", "CO2Me", "Boc", "CF3", "NO2", "THP", "Fmoc", "OTBS", "N3", "MeO2C"}) {
    SCOPED_TRACE(label);
    Molecule m;
    const AtomId c = add_atom(m, 6, 0, 0);
    const AtomId x = add_atom(m, 6, 19.2, 0, label);
    m.add_bond(c, x);
    const std::string hill = formula::formula(m).hill();
    auto added = expand(m, x);
    ASSERT_TRUE(added.has_value()) << added.error();
    EXPECT_EQ(formula::formula(m).hill(), hill);
    std::vector<AtomId> group = *added;
    group.push_back(x);
    auto r = contract(m, group, label);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(m.atom_count(), 2u);
    EXPECT_EQ(m.atom(x)->label, label);
    EXPECT_EQ(formula::formula(m).hill(), hill);
  }
}

TEST(Contract, PhenylInKekuleOrAromaticBonds) {
  for (const bool aromatic : {false, true}) {
    SCOPED_TRACE(aromatic);
    auto read = formats::smiles::read("CCc1ccccc1");
    ASSERT_TRUE(read.has_value());
    Molecule m = std::move(*read);
    if (aromatic)
      for (const BondId b : m.bond_ids())
        if (m.bond(b)->first.index >= 2 && m.bond(b)->second.index >= 2) m.bond_mut(b)->order = BondOrder::Aromatic;
    m.atom_mut(AtomId{2, 0})->x = 7.5;
    std::vector<AtomId> ring;
    for (std::uint32_t i = 2; i < 8; ++i) ring.push_back(AtomId{i, 0});
    auto r = contract(m, ring, "Ph");
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(m.atom_count(), 3u);
    const Atom& ph = *m.atom(AtomId{2, 0});
    EXPECT_EQ(ph.label, "Ph");
    EXPECT_EQ(ph.element, Element(6));
    EXPECT_EQ(ph.x, 7.5);
    EXPECT_TRUE(m.bond_between(AtomId{1, 0}, AtomId{2, 0}).has_value());
  }
}

TEST(Contract, Refusals) {
  struct Case {
    std::string smiles;
    std::vector<std::uint32_t> group;
    std::string label;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"CCO", {}, "OH", "select the atoms of the group to contract"},
      {"CCO", {7, 9}, "OH", "select the atoms of the group to contract"},
      // Bonded to the rest twice, or by a double bond.
      {"CC(C)O", {1, 3}, "OH", "a group to contract hangs off the rest of the structure by exactly one bond"},
      {"CC=O", {2}, "OH", "a group to contract hangs off the rest of the structure by a single bond"},
      {"CCCO", {2, 3}, "OMe", "those atoms are not a group Kelvane has a label for"},
      // One atom more, one bond more, an unknown label, a wrong element.
      {"CCc1ccccc1C", {2, 3, 4, 5, 6, 7, 8}, "Ph", "those atoms are not a group Kelvane has a label for"},
      {"CC12CC1CCC2", {1, 2, 3, 4, 5, 6}, "Ph", "those atoms are not a group Kelvane has a label for"},
      {"CCO", {2}, "Xyzzy", "those atoms are not a group Kelvane has a label for"},
      {"CCN", {2}, "OH", "those atoms are not a group Kelvane has a label for"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.smiles + " " + c.label);
    auto read = formats::smiles::read(c.smiles);
    ASSERT_TRUE(read.has_value());
    Molecule m = std::move(*read);
    const std::size_t atoms = m.atom_count();
    std::vector<AtomId> group;
    for (const std::uint32_t i : c.group) group.push_back(AtomId{i, 0});
    auto r = contract(m, group, c.label);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.message);
    EXPECT_EQ(m.atom_count(), atoms);
  }
}

TEST(Contract, LabelledAtomsNeverMatch) {
  auto read = formats::smiles::read("CCOC");
  ASSERT_TRUE(read.has_value());
  Molecule m = std::move(*read);
  m.atom_mut(AtomId{3, 0})->label = "Me";
  auto r = contract(m, {AtomId{2, 0}, AtomId{3, 0}}, "OMe");
  ASSERT_FALSE(r.has_value());
}

}  // namespace
}  // namespace kelvane::expand
