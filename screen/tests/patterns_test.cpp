#include "patterns.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "chem/substructure.h"
#include "formats/smiles.h"
#include "rules.h"

namespace kelvane_screen {
namespace {

kelvane::Molecule aromatized(std::string_view smiles) {
  auto m = kelvane::formats::smiles::read(smiles);
  EXPECT_TRUE(m.has_value()) << smiles;
  if (!m) return {};
  aromatize(*m);
  return std::move(*m);
}

// Otherwise a rule whose pattern did not read would be skipped without a
// word.
TEST(Patterns, EveryRuleReadsToAtLeastOneAtom) {
  ASSERT_EQ(rules().size(), 24u);
  ASSERT_EQ(patterns().size(), rules().size());
  std::set<std::string_view> ids;
  for (std::size_t i = 0; i < rules().size(); ++i) {
    const Rule& rule = rules()[i];
    SCOPED_TRACE(rule.id);
    EXPECT_TRUE(ids.insert(rule.id).second) << "repeated id";
    EXPECT_FALSE(rule.source.empty());
    ASSERT_TRUE(patterns()[i].has_value());
    EXPECT_GE(patterns()[i]->atom_count(), 1u);
  }
  EXPECT_EQ(&patterns(), &patterns()) << "built once";
}

// Each pattern, screened as a target, meets its own rule and no refusing
// rule of another family when it is only a notice.
TEST(Patterns, EachRuleCatchesItsOwnPattern) {
  for (const Rule& rule : rules()) {
    SCOPED_TRACE(rule.id);
    EXPECT_EQ(assess(aromatized(rule.pattern)), rule.action == kNotice ? Decision::Notice : Decision::Refuse);
  }
}

TEST(Patterns, AromatizeMakesKekuleAndAromaticDrawingsAlike) {
  struct Case {
    std::string_view kekule, aromatic;
    std::size_t aromatic_bonds;
  };
  const Case cases[] = {
      {"C1=CC=CC=C1", "c1ccccc1", 6},
      {"C1=CC=C2C=CC=CC2=C1", "c1ccc2ccccc2c1", 11},
      {"C1=CC=NC=C1", "c1ccncc1", 6},
      {"CC1=CC=CC=C1O", "Cc1ccccc1O", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kekule);
    const kelvane::Molecule k = aromatized(c.kekule), a = aromatized(c.aromatic);
    std::size_t n = 0;
    for (kelvane::BondId b : k.bond_ids()) n += k.bond(b)->order == kelvane::BondOrder::Aromatic;
    EXPECT_EQ(n, c.aromatic_bonds);
    // Each form finds the other, whichever side is the pattern.
    EXPECT_TRUE(kelvane::substructure::find(k, a));
    EXPECT_TRUE(kelvane::substructure::find(a, k));
  }
  // Rings that are not aromatic keep their bonds.
  const kelvane::Molecule diene = aromatized("C1=CC=CCC1");
  for (kelvane::BondId b : diene.bond_ids()) EXPECT_NE(diene.bond(b)->order, kelvane::BondOrder::Aromatic);
}

TEST(Patterns, DecisionWords) {
  struct Case {
    Decision d;
    std::string_view word;
    bool blocked;
  };
  const Case cases[] = {{Decision::Clear, "clear", false},
                        {Decision::Refuse, "refuse", true},
                        {Decision::Notice, "notice", false},
                        {Decision::Unreadable, "unreadable", true}};
  for (const Case& c : cases) {
    EXPECT_EQ(word(c.d), c.word);
    EXPECT_EQ(blocked(c.d), c.blocked) << c.word;
  }
}

}  // namespace
}  // namespace kelvane_screen
