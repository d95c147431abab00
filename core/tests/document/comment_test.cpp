/*
 * Checks the comment store, which keeps comments in slots named by index and generation. Bodies
 * are trimmed and pins are sorted as a comment is added, and blank bodies are turned away before
 * any list grows.
 */
#include "document/comment.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

TEST(Comments, BlankBodyAddsNothing) {
  Comments store;
  // The last body is a no-break space and an ideographic space, so trimming has to know Unicode
  // blanks. Pins are given each time to show that they do not save a blank comment.
  for (const char* body : {"", "   ", " \t\r\n ", "\u00a0\u3000"}) {
    EXPECT_EQ(store.add(body, {{1, 0}}, {{0, 0}}, 5), std::nullopt) << body;
  }
  EXPECT_TRUE(store.slots.empty());
  EXPECT_TRUE(store.generations.empty());
  EXPECT_TRUE(store.free.empty());
}

TEST(Comments, TrimsBodyAndSortsPinsWithoutRepeats) {
  Comments store;
  // Pins sort by index, then generation. The repeated {3, 0} is merged, while {1, 0} and {1, 1}
  // both stay. The inner double space of the body is kept.
  const auto id = store.add("  check this  ring\n", {{3, 0}, {1, 0}, {3, 0}, {1, 1}}, {{2, 1}, {0, 4}, {2, 1}}, -7);
  ASSERT_EQ(id, (CommentId{0, 0}));
  const Comment* c = store.get(*id);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->body, "check this  ring");
  EXPECT_EQ(c->atoms, (std::vector<AtomId>{{1, 0}, {1, 1}, {3, 0}}));
  EXPECT_EQ(c->notes, (std::vector<AnnotationId>{{0, 4}, {2, 1}}));
  EXPECT_EQ(c->at, -7);
  EXPECT_EQ(c->author, "");
  EXPECT_FALSE(c->resolved);
  EXPECT_FALSE(c->orphaned);
  EXPECT_FALSE(c->region);
  EXPECT_TRUE(c->replies.empty());
  EXPECT_TRUE(c->files.empty());
}

TEST(Comments, UnpinnedCommentsAppendAndIterInSlotOrder) {
  Comments store;
  // The later time is added first, which shows that iter follows the slots and not the times.
  EXPECT_EQ(store.add("later", {}, {}, 200), (CommentId{0, 0}));
  EXPECT_EQ(store.add("earlier", {}, {}, 100), (CommentId{1, 0}));
  const auto walked = store.iter();
  ASSERT_EQ(walked.size(), 2u);
  EXPECT_EQ(walked[0].second->body, "later");
  EXPECT_EQ(walked[1].second->body, "earlier");
  EXPECT_EQ(walked[1].first, (CommentId{1, 0}));
}

TEST(Comments, ReusesFreedSlotAndLookupIgnoresStaleIds) {
  Comments store;
  store.add("a", {}, {}, 0);
  store.add("b", {}, {}, 0);
  // A slot is freed in two steps, emptying it and listing it. The next add then reuses slot 0 at
  // generation 1.
  store.slots[0].reset();
  store.free.push_back(0);
  const auto id = store.add("c", {}, {}, 0);
  EXPECT_EQ(id, (CommentId{0, 1}));
  EXPECT_EQ(store.get({0, 0}), nullptr);
  EXPECT_EQ(store.get({5, 0}), nullptr);
  ASSERT_NE(store.get_mut(*id), nullptr);
  store.get_mut(*id)->author = "Ada";
  EXPECT_EQ(store.get(*id)->author, "Ada");
  EXPECT_EQ(store.iter().size(), 2u);
}

}  // namespace
}  // namespace kelvane
