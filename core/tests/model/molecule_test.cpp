/*
 * Exercises the molecule graph as it is edited: atoms and bonds live in slots named by an index
 * and a generation, and removing one frees its slot for reuse under a raised generation. An id
 * kept across a removal therefore stops resolving instead of reaching the new occupant. On top of
 * that the tests check adjacency order, bonds from one centre to several atoms, the two ways of
 * splitting a molecule into connected groups, copying, and the JSON form of ids.
 */
#include "model/molecule.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

// Atoms called fe or metal in the tests are carbons too, so the graph rules are checked without
// help from the element.
Atom carbon() {
  Atom a;
  a.element = Element(6);
  return a;
}

TEST(Molecule, SlotReuseOrderAndStaleIds) {
  Molecule m;
  const AtomId p = m.add_atom(carbon()), q = m.add_atom(carbon()), r = m.add_atom(carbon());
  ASSERT_TRUE(m.add_bond(p, q));
  ASSERT_TRUE(m.remove_atom(q));
  const AtomId s = m.add_atom(carbon());
  // q held slot 1 at generation 0; its removal frees the slot, so s gets index 1, generation 1,
  // rather than a fourth slot.
  EXPECT_EQ(s, (AtomId{1, 1}));
  EXPECT_EQ(m.atom(q), nullptr);
  EXPECT_TRUE(m.neighbors(q).empty());
  EXPECT_TRUE(m.bonds_of(q).empty());
  EXPECT_FALSE(m.bond_between(q, p));
  EXPECT_FALSE(m.remove_atom(q));
  EXPECT_TRUE(m.neighbors(p).empty());  // the bond to q went with it

  // Free slots are a stack: the slot freed last is reused first.
  m.remove_atom(s);
  m.remove_atom(r);
  // Slot 1 was freed first and slot 2 last, so 2 comes back first. Slot 1 has now been freed
  // twice, hence generation 2.
  EXPECT_EQ(m.add_atom(carbon()), (AtomId{2, 1}));
  EXPECT_EQ(m.add_atom(carbon()), (AtomId{1, 2}));
  EXPECT_EQ(m.atom_count(), 3u);
}

TEST(Molecule, BondRefusalsLeaveTheGraphUnchanged) {
  Molecule m;
  const AtomId a = m.add_atom(carbon()), b = m.add_atom(carbon()), c = m.add_atom(carbon());
  EXPECT_FALSE(m.add_bond(a, a));
  const auto ab = m.add_bond(a, b, BondOrder::Double);
  ASSERT_TRUE(ab);
  EXPECT_FALSE(m.add_bond(a, b, BondOrder::Single));
  // The pair is unordered, and asking for another order is a refusal, not an update of the
  // existing bond.
  EXPECT_FALSE(m.add_bond(b, a, BondOrder::Triple));
  m.remove_atom(c);
  EXPECT_FALSE(m.add_bond(a, c));
  EXPECT_EQ(m.bond_count(), 1u);
  EXPECT_EQ(m.bond(*ab)->placement, DoublePlacement::Default);
}

TEST(Molecule, AdjacencyOrderSurvivesRemoval) {
  Molecule m;
  const AtomId c = m.add_atom(carbon());
  std::vector<AtomId> n;
  std::vector<BondId> b;
  for (int i = 0; i < 4; ++i) {
    n.push_back(m.add_atom(carbon()));
    b.push_back(*m.add_bond(c, n.back()));
  }
  const BondId extra = *m.add_bond(n[1], n[2]);
  m.remove_bond(b[1]);
  // Removal has to close the gap in place: moving the last entry into it would give b[0], b[3],
  // b[2].
  EXPECT_EQ(m.bonds_of(c), (std::vector<BondId>{b[0], b[2], b[3]}));
  EXPECT_EQ(m.neighbors(c), (std::vector<AtomId>{n[0], n[2], n[3]}));
  EXPECT_EQ(m.bonds_of(n[1]), (std::vector<BondId>{extra}));
  // A reused bond slot carries a raised generation; the old id stays stale.
  const BondId again = *m.add_bond(n[0], n[1]);
  EXPECT_EQ(again, (BondId{b[1].index, 1}));
  EXPECT_EQ(m.bond(b[1]), nullptr);
  // This takes both bonds of n[2] with it, b[2] to the centre and extra to n[1], leaving n[1] with
  // only the bond just added.
  m.remove_atom(n[2]);
  EXPECT_EQ(m.bonds_of(c), (std::vector<BondId>{b[0], b[3]}));
  EXPECT_EQ(m.bonds_of(n[1]), (std::vector<BondId>{again}));
}

TEST(Molecule, MultiCentreBonds) {
  Molecule m;
  const AtomId fe = m.add_atom(carbon()), a = m.add_atom(carbon()), b = m.add_atom(carbon()),
               c = m.add_atom(carbon()), d = m.add_atom(carbon());
  EXPECT_FALSE(m.add_multi(fe, {a, fe}, false));
  const AtomId gone = m.add_atom(carbon());
  m.remove_atom(gone);
  // One stale member refuses the whole call, even though a and b alone would be enough.
  EXPECT_FALSE(m.add_multi(fe, {a, gone, b}, false));
  EXPECT_FALSE(m.add_multi(fe, {a}, false));
  EXPECT_FALSE(m.add_multi(fe, {a, b, c}, true));  // three-centre needs exactly two
  // Repeated members are collapsed before storing, so a, b, a becomes a, b.
  EXPECT_TRUE(m.add_multi(fe, {a, b, a}, false));
  EXPECT_EQ(m.multis().at(0)->members, (std::vector<AtomId>{a, b}));
  // Neither member order nor the three-centre flag makes a bond distinct; only the centre and the
  // member set count.
  EXPECT_FALSE(m.add_multi(fe, {b, a}, true));  // same centre and member set
  m.add_bond(fe, d);
  EXPECT_FALSE(m.add_multi(fe, {c, d}, false));  // a member bonded to the centre
  EXPECT_TRUE(m.add_multi(fe, {a, b, c}, false));
  EXPECT_TRUE(m.add_multi(d, {a, b}, true));

  m.remove_atom(c);  // three-member haptic keeps two members
  auto multis = m.multis();
  // Losing c leaves the first two bonds with the same centre and members. Duplicates are refused
  // on adding, but shrinking does not merge them, so three remain.
  ASSERT_EQ(multis.size(), 3u);
  EXPECT_EQ(multis[1]->members, (std::vector<AtomId>{a, b}));
  m.remove_atom(a);  // two-member bonds drop
  EXPECT_TRUE(m.multis().empty());

  Molecule k;
  const AtomId centre = k.add_atom(carbon()), x = k.add_atom(carbon()), y = k.add_atom(carbon()),
               z = k.add_atom(carbon());
  ASSERT_TRUE(k.add_multi(centre, {x, y, z}, false));
  // Without its centre the bond goes, however many members are left.
  k.remove_atom(centre);
  EXPECT_TRUE(k.multis().empty());
}

TEST(Molecule, ComponentsAndStructures) {
  Molecule m;
  const AtomId metal = m.add_atom(carbon()), a = m.add_atom(carbon()), b = m.add_atom(carbon()),
               lone = m.add_atom(carbon());
  m.add_bond(a, b, BondOrder::Hydrogen);
  // With no multi-centre bond the two groupings agree, and the hydrogen bond joins a and b in
  // both.
  EXPECT_EQ(m.components(), m.structures());
  ASSERT_TRUE(m.add_multi(metal, {a, b}, false));
  EXPECT_EQ(m.components(), (std::vector<std::vector<AtomId>>{{metal}, {a, b}, {lone}}));
  // Only structures follow the multi-centre bond; components still leave the metal on its own.
  EXPECT_EQ(m.structures(), (std::vector<std::vector<AtomId>>{{metal, a, b}, {lone}}));
  EXPECT_EQ(m.structure(b), (std::vector<AtomId>{metal, a, b}));
  EXPECT_EQ(m.component(metal), (std::vector<AtomId>{metal}));
  EXPECT_TRUE(m.component(AtomId{9, 0}).empty());
}

TEST(Molecule, SubgraphCopiesInListOrder) {
  Molecule m;
  const AtomId a = m.add_atom(carbon()), b = m.add_atom(carbon()), c = m.add_atom(carbon());
  const BondId bc = *m.add_bond(b, c, BondOrder::Double);
  m.bond_mut(bc)->placement = DoublePlacement::Left;
  m.add_bond(a, b);
  const AtomId stale{7, 3};
  // The stale id is skipped and uses up no slot, so b lands in slot 1. The bond a-b is not copied
  // because a is not listed.
  auto [sub, pairs] = m.subgraph({c, stale, b});
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0], (std::pair<AtomId, AtomId>{c, AtomId{0, 0}}));
  EXPECT_EQ(pairs[1], (std::pair<AtomId, AtomId>{b, AtomId{1, 0}}));
  ASSERT_EQ(sub.bond_count(), 1u);
  const Bond& copied = *sub.bond(sub.bond_ids()[0]);
  EXPECT_EQ(copied.first, (AtomId{1, 0}));  // first and second keep their roles
  EXPECT_EQ(copied.order, BondOrder::Double);
  // The Left set above is deliberately not carried over: placement returns to Default while the
  // order is kept.
  EXPECT_EQ(copied.placement, DoublePlacement::Default);
}

TEST(Molecule, CloneKeepsSlotsAndFreeStacks) {
  Molecule m;
  const AtomId a = m.add_atom(carbon()), b = m.add_atom(carbon());
  m.add_atom(carbon());
  m.add_bond(a, b);
  m.remove_atom(b);
  Molecule copy = m;
  // Both must hand out the slot b left. A copy that lost its free stack would append a fourth slot
  // instead.
  EXPECT_EQ(copy.add_atom(carbon()), m.add_atom(carbon()));
}

TEST(Molecule, IdentifierJson) {
  EXPECT_EQ(atom_id_json(AtomId{3, 1}).dump(), R"({"index":3,"generation":1})");
  // Objects are read by key, so key order does not matter and the extra x is ignored; arrays are
  // read as index, then generation.
  EXPECT_EQ(atom_id_from_json(nlohmann::json::parse(R"({"generation":1,"index":3,"x":0})")), (AtomId{3, 1}));
  EXPECT_EQ(atom_id_from_json(nlohmann::json::parse("[3,1]")), (AtomId{3, 1}));
  const auto short_array = atom_id_from_json(nlohmann::json::parse("[3]"));
  ASSERT_FALSE(short_array);
  EXPECT_NE(short_array.error().find("expected struct AtomId with 2 elements"), std::string::npos);
  EXPECT_FALSE(atom_id_from_json(nlohmann::json::parse("[3,1,0]")));
  const auto wrong = bond_id_from_json(nlohmann::json::parse("\"x\""));
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().find("expected struct BondId"), std::string::npos);
  EXPECT_FALSE(atom_id_from_json(nlohmann::json::parse(R"({"index":3})")));
  // Both fields are required and neither may be negative.
  EXPECT_FALSE(atom_id_from_json(nlohmann::json::parse("[-1,0]")));
}

TEST(Molecule, DoublePlacementWords) {
  EXPECT_EQ(double_placement_from_word("left"), DoublePlacement::Left);
  EXPECT_EQ(double_placement_from_word("center"), DoublePlacement::Center);
  EXPECT_EQ(double_placement_from_word("right"), DoublePlacement::Right);
  // Words match case-sensitively, and an unknown one falls back to Default rather than reporting
  // an error.
  EXPECT_EQ(double_placement_from_word("Left"), DoublePlacement::Default);
  EXPECT_EQ(double_placement_from_word(""), DoublePlacement::Default);
}

TEST(Molecule, DefaultAtom) {
  const Atom a;
  EXPECT_EQ(a.element, Element(0));
  EXPECT_FALSE(a.query.degree);
  // The defaults 2 and 255 are not zero, so a zero-filled query differs from a default one.
  EXPECT_EQ(a.query.aromatic, 2);
  EXPECT_EQ(a.query.ring, 255);
  EXPECT_EQ(a.query.ring_count, 0);
  EXPECT_EQ(a.electrons, Electrons{});
  EXPECT_TRUE(a.mark_angles.empty());
}

}  // namespace
}  // namespace kelvane
