#include "naming/stereo_prefix.h"

#include <gtest/gtest.h>

#include "graph_builder.h"

#include "stereo_drawing.h"

namespace kelvane::naming {
namespace {

using testing::id;

using testing::ids;

TEST(StereoPrefix, FromLaidOutSmiles) {
  struct Case {
    std::string_view smiles;
    std::vector<AtomId> numbering;
    std::optional<AtomId> attachment;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"CCCC", ids({0, 1, 2, 3}), std::nullopt, ""},
      {"C[C@@H](O)[C@H](C)O", ids({0, 1, 3, 4}), std::nullopt, "(2R,3S)-"},
      {"C[C@@H](O)[C@H](C)O", ids({4, 3, 1, 0}), std::nullopt, "(2S,3R)-"},
      {"C/C=C/C", ids({0, 1, 2, 3}), std::nullopt, "(2E)-"},
      {"C/C=C\\C", ids({3, 2, 1, 0}), std::nullopt, "(2Z)-"},
      // Locant 10 sorts after 9, not between 1 and 2.
      {"CCCCCCCC[C@H](O)[C@H](O)C", ids({0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12}), std::nullopt, "(9S,10R)-"},
      // A double bond to an unnumbered atom takes the numbered end's locant,
      // unless the substituent hangs on that atom.
      {"C/C=C/[C@H](C)O", ids({2, 3}), std::nullopt, "(1E,2S)-"},
      {"C/C=C/[C@H](C)O", ids({2, 3}), id(1), "(2S)-"},
      {"C/C=C/[C@H](C)O", ids({3, 4}), std::nullopt, "(1S)-"},
      {"C/C=C/[C@H](C)O", ids({0, 1}), std::nullopt, "(2E)-"},
      {"C/C=C/[C@H](C)O", ids({0, 1}), id(2), ""},
      {"C[C@@H](O)[C@@H](O)[C@H](C)O", ids({0, 1, 3, 5, 6}), std::nullopt, "(2R,3s,4S)-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    const Molecule m = testing::laid_out(c.smiles);
    ASSERT_GT(m.atom_count(), 0u);
    EXPECT_EQ(stereo_prefix_from(m, c.numbering, c.attachment), c.want);
  }
}

TEST(StereoPrefix, OrderBytes) {
  struct Case {
    std::string_view smiles;
    std::vector<AtomId> order;
    std::vector<std::uint8_t> want;
  };
  const std::vector<Case> cases = {
      {"CCCC", ids({0, 1, 2, 3}), {2, 2, 2, 2}},
      {"C[C@@H](O)[C@H](C)O", ids({0, 1, 3, 4}), {2, 0, 1, 2}},
      // Z is preferred: its byte is 0 at the lower end; E gives 1.
      {"C/C=C\\C", ids({0, 1, 2, 3}), {2, 0, 2, 2}},
      {"C/C=C/C", ids({3, 2, 1, 0}), {2, 1, 2, 2}},
      // Only a bond with both ends listed counts.
      {"C/C=C/C", ids({0, 1}), {2, 2}},
      // Pseudoasymmetric r and s count as R and S.
      {"C[C@@H](O)[C@@H](O)[C@H](C)O", ids({0, 1, 3, 5, 6}), {2, 0, 1, 1, 2}},
      {"C[C@@H](O)[C@H](O)[C@H](C)O", ids({0, 1, 3, 5, 6}), {2, 0, 0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    const Molecule m = testing::laid_out(c.smiles);
    EXPECT_EQ(stereo_order(m, c.order), c.want);
  }
}

TEST(StereoPrefix, FactsAreComputedOncePerScope) {
  const Molecule m = testing::laid_out("C[C@@H](O)[C@H](C)O");
  // Outside a naming call every request computes them afresh.
  EXPECT_NE(stereo_facts(m), stereo_facts(m));
  StereoHandle outer_facts;
  {
    const StereoScope outer;
    outer_facts = stereo_facts(m);
    EXPECT_EQ(outer_facts->centres.size(), 2u);
    EXPECT_EQ(stereo_facts(m), outer_facts);
    {
      const StereoScope inner;
      const StereoHandle inner_facts = stereo_facts(m);
      EXPECT_NE(inner_facts, outer_facts);
      EXPECT_EQ(stereo_facts(m), inner_facts);
    }
    EXPECT_EQ(stereo_facts(m), outer_facts);
  }
  // The scope's slot is gone, but a handle taken from it stays readable.
  EXPECT_NE(stereo_facts(m), outer_facts);
  EXPECT_EQ(outer_facts->centres.size(), 2u);
}

}  // namespace
}  // namespace kelvane::naming
