/*
 * Exercises the group store through small scenarios, each on its own store. A selection of atoms
 * and annotations goes into `add`, which returns nothing, an existing group or a new one placed
 * among the groups that already hold those members. Tests that need a particular tree build it
 * with `insert`, which takes the parent as given. Results are read back through `get`, `children`
 * and `iter`, or straight from the slot, generation and free lists, since an id pairs a slot index
 * with a generation.
 */
#include "document/group.h"

#include <string>

#include <gtest/gtest.h>

#include "growth.h"

namespace kelvane::group {
namespace {

AtomId at(std::uint32_t i) { return AtomId{i, 0}; }
// Keeps order and repeats, so a test can pass an unsorted selection; expected lists must be
// written ascending.
std::vector<AtomId> atoms_of(std::initializer_list<std::uint32_t> ids) {
  std::vector<AtomId> out;
  for (auto i : ids) out.push_back(at(i));
  return out;
}

TEST(Groups, EmptySelectionMakesNothing) {
  Groups store;
  // Starts with one group so that the comparison covers existing contents as well as the absence
  // of a new slot.
  store.add(atoms_of({1}), {});
  const Groups before = store;
  EXPECT_EQ(store.add({}, {}), std::nullopt);
  EXPECT_EQ(store.slots, before.slots);
  EXPECT_EQ(store.generations, before.generations);
}

TEST(Groups, UngroupedSelectionBecomesTopLevelGroup) {
  Groups store;
  const auto id = store.add(atoms_of({5, 2, 5, 9}), {{1, 0}, {0, 0}, {1, 0}});
  ASSERT_EQ(id, (GroupId{0, 0}));
  const Group* g = store.get(*id);
  // The second 5 is dropped and the rest sorted, so {5, 2, 5, 9} is stored as {2, 5, 9};
  // annotations get the same treatment.
  EXPECT_EQ(g->atoms, atoms_of({2, 5, 9}));
  EXPECT_EQ(g->notes, (std::vector<AnnotationId>{{0, 0}, {1, 0}}));
  EXPECT_FALSE(g->parent);
  EXPECT_FALSE(g->name);
}

TEST(Groups, WholeContentOfAGroupReturnsThatGroup) {
  Groups store;
  const GroupId a = *store.add(atoms_of({3}), {});
  const GroupId b = *store.add(atoms_of({1, 2}), {});
  const GroupId outer = *store.add(atoms_of({1, 2, 3}), {});  // top level, holding a and b
  EXPECT_EQ(store.children(outer), (std::vector<GroupId>{a, b}));
  ASSERT_EQ(store.iter().size(), 3u);
  // Any order, with repeats, names the same groups.
  EXPECT_EQ(store.add(atoms_of({2, 1, 2}), {}), b);
  EXPECT_EQ(store.add(atoms_of({3, 3}), {}), a);
  // `outer` matches although its atoms sit in `a` and `b`: a group's whole content includes that
  // of its children.
  EXPECT_EQ(store.add(atoms_of({3, 2, 1}), {}), outer);
  EXPECT_EQ(store.iter().size(), 3u);
}

TEST(Groups, SubsetOfADirectGroupNestsInsideIt) {
  Groups store;
  const GroupId a = *store.add(atoms_of({1, 2, 3}), {});
  // Nesting moves the members: 1 and 2 leave `a` for `n`, so an atom is listed directly in one
  // group only.
  const GroupId n = *store.add(atoms_of({2, 1}), {});
  EXPECT_EQ(store.get(n)->parent, a);
  EXPECT_EQ(store.get(n)->atoms, atoms_of({1, 2}));
  EXPECT_EQ(store.get(a)->atoms, atoms_of({3}));
  EXPECT_EQ(store.children(a), std::vector<GroupId>{n});
}

TEST(Groups, SelectedAtomOfAChildTakesTheWholeChildAlong) {
  // A = {3} holding B = {1, 2}; selecting {1, 3}.
  Groups store;
  const GroupId a = store.insert(Group{atoms_of({3}), {}, std::string("A"), std::nullopt, std::nullopt});
  const GroupId b = store.insert(Group{atoms_of({1, 2}), {}, std::string("B"), std::nullopt, a});
  // Atom 3 is directly in A and atom 1 is below it in B, so the new group goes under A. B moves as
  // a unit, bringing unselected atom 2 along, and A stays alive with no atoms because `n` is its
  // child.
  const GroupId n = *store.add(atoms_of({1, 3}), {});
  EXPECT_EQ(store.get(n)->parent, a);
  EXPECT_EQ(store.get(n)->atoms, atoms_of({3}));
  EXPECT_EQ(store.get(b)->parent, n);
  EXPECT_EQ(store.get(b)->atoms, atoms_of({1, 2}));
  EXPECT_TRUE(store.get(a)->atoms.empty());
  EXPECT_EQ(store.children(a), std::vector<GroupId>{n});
  EXPECT_EQ(store.children(n), std::vector<GroupId>{b});
}

TEST(Groups, UnrelatedGroupsBecomeChildrenOfATopLevelGroup) {
  Groups store;
  const GroupId a = *store.add(atoms_of({1}), {});
  const GroupId b = *store.add({}, {{4, 0}});
  // The atom belongs to `a` and the annotation to `b`, with no common parent, so the new group
  // adopts both and lists no members of its own.
  const GroupId n = *store.add(atoms_of({1}), {{4, 0}});
  EXPECT_FALSE(store.get(n)->parent);
  EXPECT_TRUE(store.get(n)->atoms.empty());
  EXPECT_TRUE(store.get(n)->notes.empty());
  EXPECT_EQ(store.children(n), (std::vector<GroupId>{a, b}));
  EXPECT_EQ(store.get(a)->atoms, atoms_of({1}));
}

TEST(Groups, ReusesMostRecentlyEmptiedSlot) {
  Groups store;
  const GroupId first = *store.add(atoms_of({1}), {});
  store.add(atoms_of({2}), {});
  // Emptying the group directly leaves its slot occupied until `dissolve_stragglers` frees it.
  store.slots[0]->atoms.clear();
  store.dissolve_stragglers();
  EXPECT_EQ(store.get(first), nullptr);
  const GroupId again = *store.add(atoms_of({7}), {});
  // Slot 0 is reused with generation 1, so the old id {0, 0} still finds nothing.
  EXPECT_EQ(again, (GroupId{0, 1}));
  EXPECT_EQ(store.get(first), nullptr);
  EXPECT_EQ(store.get(again)->atoms, atoms_of({7}));
}

TEST(Groups, NamesAreTrimmedAndCut) {
  Groups store;
  const GroupId g = *store.add(atoms_of({1}), {});
  store.set_name(g, "  Linker \t");
  EXPECT_EQ(store.get(g)->name, "Linker");
  // 100 two-byte characters keep 80 characters, not 80 bytes.
  std::string long_name;
  for (int i = 0; i < 100; ++i) long_name += "\u00e9";
  store.set_name(g, " " + long_name);
  // Each character takes two bytes in UTF-8, so 80 of them make 160 bytes. The leading space must
  // go before the cut, or it would use up one of the 80.
  EXPECT_EQ(store.get(g)->name, long_name.substr(0, 160));
  // U+2003 is a space outside ASCII and is trimmed too; a name with nothing left is stored as no
  // name.
  store.set_name(g, " \n\u2003");
  EXPECT_EQ(store.get(g)->name, std::nullopt);
  store.set_name(GroupId{0, 9}, "stale");
  EXPECT_EQ(store.get(g)->name, std::nullopt);
}

TEST(Groups, ComponentKeptUntrimmedUpToTheLimit) {
  Groups store;
  const GroupId g = *store.add(atoms_of({1}), {});
  // One space, max - 2 letters and one space come to exactly the limit, so this shows that the
  // limit is inclusive and that the spaces survive.
  const std::string fits = " " + std::string(max_component_bytes - 2, 'x') + " ";
  store.set_component(g, fits);
  EXPECT_EQ(store.get(g)->component, fits);
  // One byte too many clears the component: it is neither cut to fit nor left at its earlier
  // value.
  store.set_component(g, std::string(max_component_bytes + 1, 'x'));
  EXPECT_EQ(store.get(g)->component, std::nullopt);
  // Sets a value again so that the clearing by the blank string can be seen.
  store.set_component(g, std::string("{}"));
  store.set_component(g, std::string("  "));
  EXPECT_EQ(store.get(g)->component, std::nullopt);
  store.set_component(g, std::string("{}"));
  store.set_component(g, std::nullopt);
  EXPECT_EQ(store.get(g)->component, std::nullopt);
}

TEST(Groups, DissolvingStragglersCascadesUpward) {
  Groups store;
  const GroupId top = store.insert(Group{{}, {}, std::nullopt, std::nullopt, std::nullopt});
  const GroupId mid = store.insert(Group{{}, {}, std::nullopt, std::nullopt, top});
  const GroupId leaf = store.insert(Group{{}, {}, std::nullopt, std::nullopt, mid});
  // A group without members that still has a child with members stays.
  const GroupId holder = store.insert(Group{{}, {}, std::nullopt, std::nullopt, std::nullopt});
  const GroupId kept = store.insert(Group{atoms_of({4}), {}, std::nullopt, std::nullopt, holder});
  // Removing `leaf` leaves `mid` childless, and removing `mid` does the same to `top`, so one call
  // must clear the whole chain.
  store.dissolve_stragglers();
  EXPECT_EQ(store.get(top), nullptr);
  EXPECT_EQ(store.get(mid), nullptr);
  EXPECT_EQ(store.get(leaf), nullptr);
  EXPECT_NE(store.get(holder), nullptr);
  EXPECT_NE(store.get(kept), nullptr);
  // Emptied slots keep their generation until reused, last freed first.
  EXPECT_EQ(store.generations, (std::vector<std::uint32_t>{0, 0, 0, 0, 0}));
  EXPECT_EQ(store.free, (std::vector<std::uint32_t>{2, 1, 0}));
  // Index 0 is at the back of the free list, so it is taken first, and its generation rises from 0
  // to 1 only now.
  EXPECT_EQ(store.insert(Group{}), (GroupId{0, 1}));
}

TEST(Groups, ChildrenOfAStaleIdAreNone) {
  Groups store;
  const GroupId a = *store.add(atoms_of({1, 2}), {});
  // Gives `a` a child, so the empty results below come from the ids and not from a childless
  // group.
  store.add(atoms_of({1}), {});
  EXPECT_EQ(store.children(a).size(), 1u);
  EXPECT_TRUE(store.children(GroupId{a.index, a.generation + 1}).empty());
  EXPECT_TRUE(store.children(GroupId{40, 0}).empty());
}

TEST(Groups, ParentLoopsDoNotHangTheChainWalk) {
  Groups store;
  // Slot 1 is still unfilled here; `b` takes it next with `a` as parent, which closes the loop.
  const GroupId a = store.insert(Group{atoms_of({1}), {}, std::nullopt, std::nullopt, GroupId{1, 0}});
  const GroupId b = store.insert(Group{atoms_of({2}), {}, std::nullopt, std::nullopt, a});
  // Only termination and a live result are checked; where the group lands in a loop is left open.
  const auto n = store.add(atoms_of({1, 2}), {});
  ASSERT_TRUE(n);
  EXPECT_NE(store.get(*n), nullptr);
  EXPECT_NE(store.get(b), nullptr);
}

TEST(Groups, LargeSelectionsStayFast) {
  // Thousands of atoms spread over many groups: one add must not scan every
  // group once per atom. Sixteen times the groups cost about sixteen times
  // the work; a scan per atom would cost 256 times.
  const auto select_all = [](std::uint32_t groups) {
    // Captures `groups` by value because the returned closure outlives this call.
    return [groups] {
      constexpr std::uint32_t kPer = 10;
      Groups store;
      std::vector<AtomId> all;
      for (std::uint32_t g = 0; g < groups; ++g) {
        std::vector<AtomId> members;
        // Gives each group its own range: group 3 holds atoms 30 to 39.
        for (std::uint32_t k = 0; k < kPer; ++k) members.push_back(at(g * kPer + k));
        store.insert(Group{members, {}, std::nullopt, std::nullopt, std::nullopt});
        all.insert(all.end(), members.begin(), members.end());
      }
      const GroupId top = *store.add(all, {});
      EXPECT_EQ(store.children(top).size(), groups);
      // Picking one atom out of each group nests a new group in each.
      const auto n = store.add(atoms_of({0, 1}), {});
      // Atoms 0 and 1 are both direct members of the first group, slot 0, so the new group nests
      // there.
      EXPECT_EQ(store.get(*n)->parent, (GroupId{0, 0}));
    };
  };
  // 4000 is sixteen times 250, so 96 leaves room for noise above 16 yet stays well below 256.
  EXPECT_LT(kelvane::testing::growth(select_all(250), select_all(4000)), 96.0);
}

}  // namespace
}  // namespace kelvane::group
