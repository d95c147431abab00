/*
 * Checks a slot store whose entries are named by index and generation. Some cases fill it through
 * add, while others write items, generations and free directly to reach states that would take
 * many steps otherwise, then look at what add, ids, iter and get make of them. The lists run in
 * parallel: a slot's generation sits at the same index as its item, and free holds the indexes of
 * slots to use again. Each test builds its own store, so the tests share no state.
 */
#include "document/annotation.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

Annotation caption(std::string body) {
  annotation::Text t;
  t.text = std::move(body);
  return t;
}

std::string text_of(const Annotations& store, AnnotationId id) {
  const Annotation* a = store.get(id);
  if (!a) return "<none>";
  const auto* t = std::get_if<annotation::Text>(a);
  return t ? t->text : "<not text>";
}

TEST(Annotations, AppendsInSlotOrderAtGenerationZero) {
  Annotations store;
  store.add(caption("a"));
  store.add(annotation::Arrow{});
  store.add(caption("c"));
  EXPECT_EQ(store.ids(), (std::vector<AnnotationId>{{0, 0}, {1, 0}, {2, 0}}));
  EXPECT_EQ(text_of(store, {0, 0}), "a");
  EXPECT_EQ(text_of(store, {2, 0}), "c");
  ASSERT_NE(store.get({1, 0}), nullptr);
  const auto& arrow = std::get<annotation::Arrow>(*store.get({1, 0}));
  // A fresh arrow: no anchors or colour, unit settings, filled head.
  EXPECT_FALSE(arrow.from || arrow.to || arrow.color);
  EXPECT_EQ(arrow.head_size, 1.0);
  EXPECT_TRUE(arrow.head_filled);
  EXPECT_FALSE(arrow.head_hollow || arrow.dashed);
}

TEST(Annotations, ReusesMostRecentlyFreedSlotWithRaisedGeneration) {
  Annotations store;
  store.items = {std::nullopt, caption("kept"), std::nullopt};
  store.generations = {4, 0, 7};
  // The list is taken from its back: slot 0 goes first and rises from generation 4 to 5, then slot
  // 2 from 7 to 8. With the list used up, the third caption is appended as slot 3 at generation 0.
  store.free = {2, 0};

  struct Step {
    std::string body;
    AnnotationId expected;
  };
  const std::vector<Step> steps = {{"first", {0, 5}}, {"second", {2, 8}}, {"third", {3, 0}}};
  for (const Step& s : steps) {
    store.add(caption(s.body));
    EXPECT_EQ(text_of(store, s.expected), s.body) << s.body;
  }
  EXPECT_TRUE(store.free.empty());
  EXPECT_EQ(store.generations, (std::vector<std::uint32_t>{5, 0, 8, 0}));
  EXPECT_EQ(store.ids(), (std::vector<AnnotationId>{{0, 5}, {1, 0}, {2, 8}, {3, 0}}));
  // The identifiers of the slots' former occupants stay stale.
  EXPECT_EQ(store.get({0, 4}), nullptr);
  EXPECT_EQ(store.get({2, 7}), nullptr);
}

TEST(Annotations, GenerationWrapsOnReuse) {
  Annotations store;
  store.items = {std::nullopt};
  // Generations are unsigned 32-bit numbers, so raising the largest one gives 0 and the reused
  // slot answers to {0, 0}.
  store.generations = {UINT32_MAX};
  store.free = {0};
  store.add(caption("x"));
  EXPECT_EQ(store.ids(), (std::vector<AnnotationId>{{0, 0}}));
}

TEST(Annotations, ReuseClearsOnlySideEntriesThatReachTheSlot) {
  Annotations store;
  store.items = {caption("a"), std::nullopt};
  store.generations = {0, 3};
  store.free = {1};
  store.uids = {std::string("u0"), std::string("u1")};
  // One entry here means that slot 1 lies beyond the end. Reuse must leave such a short list as it
  // is, while uids, which does reach slot 1, has that entry cleared. The named styles are not kept
  // per slot.
  store.hidden = {true};
  store.named_styles = {NamedStyle{"s", "Style", "{}"}};
  store.add(caption("b"));
  EXPECT_EQ(store.uids, (std::vector<std::optional<std::string>>{std::string("u0"), std::nullopt}));
  EXPECT_EQ(store.hidden, (std::vector<bool>{true}));
  EXPECT_TRUE(store.styles.empty());
  EXPECT_EQ(store.named_styles.size(), 1u);
  EXPECT_EQ(text_of(store, {1, 4}), "b");

  // Reusing a slot that every side list reaches clears all three entries.
  store.items[0].reset();
  store.free = {0};
  // Slot 1 is set in both lists too, which shows that only the entry of the reused slot 0 is
  // reset.
  store.hidden = {true, true};
  store.styles = {std::string("bold"), std::string("thin")};
  store.add(caption("c"));
  EXPECT_EQ(store.uids[0], std::nullopt);
  EXPECT_EQ(store.hidden, (std::vector<bool>{false, true}));
  EXPECT_EQ(store.styles, (std::vector<std::optional<std::string>>{std::nullopt, std::string("thin")}));

  // Appending a new slot touches none of them.
  store.add(caption("d"));
  EXPECT_EQ(store.uids.size(), 2u);
  EXPECT_EQ(store.hidden.size(), 2u);
  EXPECT_EQ(store.styles.size(), 2u);
}

TEST(Annotations, IdsAndIterSkipEmptySlots) {
  Annotations store;
  store.items = {std::nullopt, caption("t"), std::nullopt, Annotation{annotation::Arrow{}}};
  // Empty slots have generations as well, so a walk that paired items and generations by count
  // instead of by index would report {1, 1} here.
  store.generations = {1, 6, 2, 9};
  EXPECT_EQ(store.ids(), (std::vector<AnnotationId>{{1, 6}, {3, 9}}));
  const auto walked = store.iter();
  ASSERT_EQ(walked.size(), 2u);
  EXPECT_EQ(walked[0].first, (AnnotationId{1, 6}));
  EXPECT_TRUE(std::holds_alternative<annotation::Text>(*walked[0].second));
  EXPECT_EQ(walked[1].first, (AnnotationId{3, 9}));
  EXPECT_TRUE(std::holds_alternative<annotation::Arrow>(*walked[1].second));
}

TEST(Annotations, GetAnswersOnlyLiveIdentifiers) {
  Annotations store;
  store.items = {caption("a"), std::nullopt};
  // The empty slot 1 is at generation 0, so the identifier {1, 0} matches by generation and is
  // refused for the missing item alone.
  store.generations = {2, 0};
  struct Case {
    AnnotationId id;
    bool found;
  };
  const std::vector<Case> cases = {
      {{0, 2}, true},   // live
      {{0, 1}, false},  // older generation
      {{0, 3}, false},  // newer generation
      {{1, 0}, false},  // empty slot
      {{2, 0}, false},  // beyond the end
  };
  for (const Case& c : cases)
    EXPECT_EQ(store.get(c.id) != nullptr, c.found) << c.id.index << "," << c.id.generation;
}

TEST(Annotations, DamagedFreeListNeverOverwritesALiveAnnotation) {
  Annotations store;
  store.items = {caption("live")};
  store.generations = {0};
  // Entry 9 lies beyond the end and entry 0 names a live slot. Both are dropped from the list, and
  // the new caption is appended as slot 1.
  store.free = {0, 9};  // both entries name no empty slot
  store.add(caption("new"));
  EXPECT_EQ(text_of(store, {0, 0}), "live");
  EXPECT_EQ(text_of(store, {1, 0}), "new");
  EXPECT_TRUE(store.free.empty());
}

TEST(Annotations, CopiesAreIndependent) {
  Annotations store;
  store.add(caption("a"));
  store.uids = {std::string("u")};
  Annotations copy = store;
  store.add(caption("b"));
  std::get<annotation::Text>(*store.get_mut({0, 0})).text = "changed";
  EXPECT_EQ(copy.ids().size(), 1u);
  EXPECT_EQ(text_of(copy, {0, 0}), "a");
  // Still equal after the second add, because appending leaves uids alone.
  EXPECT_EQ(copy.uids, store.uids);
}

}  // namespace
}  // namespace kelvane
