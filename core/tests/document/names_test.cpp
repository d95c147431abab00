#include "document/names.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

// Two structures: a three-atom chain and a two-atom chain.
struct Drawing {
  Molecule m;
  AtomId a, b, c, x, y;
  Drawing() {
    Atom carbon;
    carbon.element = Element(6);
    a = m.add_atom(carbon);
    x = m.add_atom(carbon);
    b = m.add_atom(carbon);
    y = m.add_atom(carbon);
    c = m.add_atom(carbon);
    m.add_bond(c, b);
    m.add_bond(b, a);
    m.add_bond(x, y);
  }
};

TEST(Names, NoRecordsNameNothing) {
  Drawing d;
  Names names;
  for (AtomId id : d.m.atom_ids()) EXPECT_EQ(names.of(d.m, id), std::nullopt);
}

TEST(Names, NameFollowsEveryAtomOfItsStructure) {
  Drawing d;
  Names names;
  names.set(d.m, d.c, "  ethanol\t");
  ASSERT_EQ(names.records.size(), 1u);
  EXPECT_EQ(names.records[0].name, "ethanol");
  EXPECT_EQ(names.records[0].atoms, (std::vector<AtomId>{d.a, d.b, d.c}));
  for (AtomId id : {d.a, d.b, d.c}) EXPECT_EQ(names.of(d.m, id), "ethanol");
  for (AtomId id : {d.x, d.y}) EXPECT_EQ(names.of(d.m, id), std::nullopt);
}

TEST(Names, SettingAgainReplacesAndMovesToTheEnd) {
  Drawing d;
  Names names;
  names.set(d.m, d.a, "first");
  names.set(d.m, d.x, "other");
  names.set(d.m, d.b, "second");
  ASSERT_EQ(names.records.size(), 2u);
  EXPECT_EQ(names.records[0].name, "other");
  EXPECT_EQ(names.records[1].name, "second");
  EXPECT_EQ(names.of(d.m, d.c), "second");

  names.set(d.m, d.c, " \n ");  // blank only clears
  ASSERT_EQ(names.records.size(), 1u);
  EXPECT_EQ(names.of(d.m, d.a), std::nullopt);
  EXPECT_EQ(names.of(d.m, d.y), "other");
}

TEST(Names, JoinedStructuresAnswerTheEarlierNameAndClearTogether) {
  Drawing d;
  Names names;
  names.set(d.m, d.x, "left");
  names.set(d.m, d.a, "right");
  d.m.add_bond(d.y, d.a);
  EXPECT_EQ(names.of(d.m, d.c), "left");
  names.set(d.m, d.b, "joined");
  ASSERT_EQ(names.records.size(), 1u);
  EXPECT_EQ(names.records[0].atoms.size(), 5u);
}

TEST(Names, StaleAtomsMatchNothing) {
  Drawing d;
  Names names;
  names.set(d.m, d.a, "chain");
  const AtomId stale{d.a.index, d.a.generation + 1};
  EXPECT_EQ(names.of(d.m, stale), std::nullopt);
  // A stale atom removes nothing and its name is kept with no atoms.
  names.set(d.m, stale, "orphan");
  ASSERT_EQ(names.records.size(), 2u);
  EXPECT_TRUE(names.records[1].atoms.empty());
  EXPECT_EQ(names.of(d.m, d.a), "chain");

  // A record keeps its identifiers: once its atom is gone and its slot
  // reused, the new atom is not named by it.
  Names one;
  one.set(d.m, d.x, "pair");
  d.m.remove_atom(d.x);
  d.m.remove_atom(d.y);
  Atom carbon;
  carbon.element = Element(6);
  const AtomId reused = d.m.add_atom(carbon);
  EXPECT_EQ(reused.index, d.y.index);
  EXPECT_EQ(one.of(d.m, reused), std::nullopt);
}

}  // namespace
}  // namespace kelvane
