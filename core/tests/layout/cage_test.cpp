#include "layout/cage.h"

#include <cmath>

#include <gtest/gtest.h>

#include "layout_graphs.h"

namespace kelvane::cage {
namespace {

using namespace layout_test;

TEST(Cage, ShortestCycle) {
  // A square with a pendant triangle closed through it: 0-1-2-3-0, 1-4-2.
  const std::vector<std::vector<std::uint32_t>> adj{{1, 3}, {0, 2, 4}, {1, 3, 4}, {2, 0}, {1, 2}};
  const auto c = shortest_cycle(adj);
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c, (std::vector<std::uint32_t>{1, 2, 4}));
  // A tree has none.
  EXPECT_TRUE(shortest_cycle({{1}, {0, 2}, {1}}).empty());
}

TEST(Cage, FullereneFaceIsAPentagon) {
  G g = buckminsterfullerene();
  std::vector<std::vector<std::uint32_t>> adj(60);
  for (std::uint32_t i = 0; i < 60; ++i)
    for (AtomId n : g.m.neighbors(g.id[i])) adj[i].push_back(n.index);
  const auto face = shortest_cycle(adj);
  ASSERT_EQ(face.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_TRUE(g.m.bond_between(g.id[face[i]], g.id[face[(i + 1) % 5]]));
}

TEST(Cage, LayoutNestsTheCageAroundItsCentre) {
  G g = buckminsterfullerene();
  for (int i = 0; i < 60; ++i) {
    g.m.atom_mut(g.id[i])->x = 100.0 + i;  // centre (129.5, 50)
    g.m.atom_mut(g.id[i])->y = 50.0;
  }
  ASSERT_TRUE(layout(g.m, g.id));
  // The first face atom is at the top of the drawing.
  double top = 1e9;
  for (int i = 0; i < 60; ++i) top = std::min(top, at(g, i).y);
  EXPECT_NEAR(top, 50.0 - 42.24 / (2 * std::sin(3.141592653589793 / 5)), 1e-6);
  // Nested shells: no two atoms collapse onto one point.
  for (int i = 0; i < 60; ++i)
    for (int j = i + 1; j < 60; ++j) EXPECT_GT(dist(at(g, i), at(g, j)), 1.0);
  // A graph without cycle is refused and left untouched.
  G path = chain(3);
  EXPECT_FALSE(layout(path.m, path.id));
  EXPECT_EQ(at(path, 2), (Point{0, 0}));
}

}  // namespace
}  // namespace kelvane::cage
