#include "naming/substituents.h"

#include <gtest/gtest.h>

#include "graph_builder.h"
#include "growth.h"
#include "naming/stereo_prefix.h"

#include "formats/smiles.h"
#include "stereo_drawing.h"

namespace kelvane::naming {
namespace {

using testing::id;

using testing::ids;

struct BranchCase {
  std::string_view smiles;
  std::optional<std::string_view> name;  // none: the branch has no name
  bool complex = false;
};

// The branch that starts at the second atom of the SMILES, entered from the
// first, which is the whole parent.
void expect_branch(const BranchCase& c) {
  SCOPED_TRACE(c.smiles);
  const Molecule m = testing::laid_out(c.smiles);
  ASSERT_GT(m.atom_count(), 1u);
  const Rings rings = Rings::build(m);
  const std::optional<Prefix> p = branch_name(m, rings, id(1), id(0), AtomSet{id(0)}, AtomSet{});
  ASSERT_EQ(p.has_value(), c.name.has_value()) << (p ? p->name : "");
  if (!p) return;
  EXPECT_EQ(p->name, *c.name);
  EXPECT_EQ(p->complex, c.complex);
  EXPECT_EQ(p->locant, 0u);
  EXPECT_FALSE(p->nitrogen);
}

TEST(Substituents, BranchNames) {
  for (const BranchCase& c : {
           BranchCase{"CF", "fluoro"},
           BranchCase{"CCl", "chloro"},
           BranchCase{"CBr", "bromo"},
           BranchCase{"CI", "iodo"},
           BranchCase{"CO", "hydroxy"},
           BranchCase{"C=O", "oxo"},
           BranchCase{"CC", "methyl"},
           BranchCase{"CCC", "ethyl"},
           BranchCase{"CCCC", "propyl"},
           BranchCase{"CC(C)C", "propan-2-yl", true},
           BranchCase{"CC(C)CC", "butan-2-yl", true},
           BranchCase{"CC(CC)CC", "pentan-3-yl", true},
           BranchCase{"CC(C)(C)C", "2-methylpropan-2-yl", true},
           BranchCase{"CC(F)(F)F", "trifluoromethyl", true},
           BranchCase{"CCCCl", "2-chloroethyl", true},
           BranchCase{"CC=C", "ethenyl"},
           BranchCase{"CC#C", "ethynyl"},
           BranchCase{"CCC=C", "prop-2-en-1-yl", true},
           BranchCase{"CC=CC=C", "buta-1,3-dien-1-yl", true},
           BranchCase{"CC=CC#C", "but-1-en-3-yn-1-yl", true},
           BranchCase{"CCC1CC1", "cyclopropylmethyl", true},
           BranchCase{"C=C", "methylidene"},
           BranchCase{"C=CC", "ethylidene"},
           BranchCase{"C=C(C)C", "propan-2-ylidene", true},
           BranchCase{"COC", "methoxy"},
           BranchCase{"COCC", "ethoxy"},
           BranchCase{"COC(C)C", "(propan-2-yl)oxy", true},
           BranchCase{"COc1ccccc1", "phenoxy"},
           BranchCase{"COC(C)=O", "acetyloxy"},
           BranchCase{"COC(=O)OC", "methoxycarbonyloxy", true},
           BranchCase{"CN", "amino"},
           BranchCase{"CNC", "methylamino", true},
           BranchCase{"CN(C)C", "dimethylamino", true},
           BranchCase{"CN(C)CC", "ethyl-methylamino", true},
           BranchCase{"CN(C(C)C)C(C)C", "bis(propan-2-yl)amino", true},
           BranchCase{"CNC(C)=O", "acetamido"},
           BranchCase{"CNC=O", "formamido"},
           BranchCase{"CNC(=O)c1ccccc1", "benzamido"},
           BranchCase{"CNC(=O)CC", "propanoylamino", true},
           BranchCase{"CNC(=O)OC", "methoxycarbonylamino", true},
           // Without its own marks the ethyl would read as on the amino
           // nitrogen.
           BranchCase{"CNC(=O)N(C)CC", "[ethyl(methyl)carbamoyl]amino", true},
           BranchCase{"CNC(=O)N(C(C)C)C(C)C", "bis(propan-2-yl)carbamoylamino", true},
           BranchCase{"CNC(=O)OC(N)Cl", "(amino-chloromethoxycarbonyl)amino", true},
           BranchCase{"CN=O", "nitroso"},
           BranchCase{"C[N+](=O)[O-]", "nitro"},
           BranchCase{"CN(=O)=O", "nitro"},
           BranchCase{"CC#N", "cyano"},
           BranchCase{"CC=O", "formyl"},
           BranchCase{"CC(=O)O", "carboxy"},
           BranchCase{"CC(N)=O", "carbamoyl"},
           BranchCase{"CC(=O)OC", "methoxycarbonyl", true},
           BranchCase{"CC(=O)OC(C)C", "(propan-2-yl)oxycarbonyl", true},
           BranchCase{"CC(=O)NC", "methylcarbamoyl", true},
           BranchCase{"CC(=O)N(C)C", "dimethylcarbamoyl", true},
           BranchCase{"CC(=O)N(C)CC", "ethyl(methyl)carbamoyl", true},
           BranchCase{"CC(=O)NC(C)C", "(propan-2-yl)carbamoyl", true},
           BranchCase{"CC(=O)N(C(C)C)C(C)C", "bis(propan-2-yl)carbamoyl", true},
           // On a carbon parent a simple acyl group is an oxo-alkyl.
           BranchCase{"CC(C)=O", "1-oxoethyl", true},
           BranchCase{"CC(=O)c1ccccc1", "oxo-phenylmethyl", true},
           // On a ring nitrogen it keeps its acyl word.
           BranchCase{"N1(C(C)=O)CCCCC1", "acetyl"},
           BranchCase{"N1(C=O)CCCCC1", "formyl"},
           BranchCase{"N1(C(=O)c2ccccc2)CCCCC1", "benzoyl"},
           BranchCase{"N1(C(=O)CCC)CCCCC1", "butanoyl"},
           BranchCase{"N1(C(=O)OC)CCCCC1", "methoxycarbonyl", true},
           BranchCase{"N1(CC)CCCCC1", "ethyl"},
           // Branches that have no name here.
           BranchCase{"C#CC", std::nullopt},       // a triple bond to the parent
           BranchCase{"CN=C", std::nullopt},       // an imine
           BranchCase{"CN=NC", std::nullopt},
           BranchCase{"CS", std::nullopt},
           BranchCase{"C[Si](C)(C)C", std::nullopt},
           BranchCase{"CC[Si](C)(C)C", std::nullopt},
           BranchCase{"CNO", std::nullopt},        // a hydroxylamine
           BranchCase{"CCCCCCCCCCCCCCCCCCCCCC", std::nullopt},  // 21 carbons
       }) {
    expect_branch(c);
  }
}

TEST(Substituents, LongAmideChainWithoutANameEndsQuickly) {
  // Each amide nitrogen is tried as an acylamino group and then as an amine,
  // and each way names all that lies beyond: without remembering the acyl
  // words, 60 atoms took minutes.
  // Twice the amides may cost a few times the work; trying every way again
  // would cost a thousand times.
  const auto chain = [](int amides) {
    std::string smiles = "C";
    for (int i = 0; i < amides; ++i) smiles += "NC(=O)";
    smiles += "N=C";  // an imine: no name
    auto m = formats::smiles::read(smiles);
    EXPECT_TRUE(m.has_value());
    return m ? std::move(*m) : Molecule{};
  };
  const auto unnamed = [](const Molecule& m) {
    return [&m] {
      const Rings rings = Rings::build(m);
      EXPECT_FALSE(branch_name(m, rings, id(1), id(0), AtomSet{id(0)}, AtomSet{}).has_value());
    };
  };
  const Molecule half = chain(9), whole = chain(19);
  ASSERT_EQ(whole.atom_count(), 60u);
  EXPECT_LT(testing::growth(unnamed(half), unnamed(whole)), 64.0);
}

TEST(Substituents, TwentyCarbonChainStillHasAName) {
  expect_branch({"CCCCCCCCCCCCCCCCCCCCC", "icosyl"});
}

TEST(Substituents, StereoInBranchNames) {
  for (const BranchCase& c : {
           BranchCase{"CC/C=C/C", "(2E)-but-2-en-1-yl", true},
           BranchCase{"C/C=C/C", "(1E)-prop-1-en-1-yl", true},
           BranchCase{"C[C@@H](O)CC", "(1R)-1-hydroxypropyl", true},
           // The bond to the parent is not described by the substituent.
           BranchCase{"C=C/C=C/C", "(2E)-but-2-en-1-ylidene", true},
       }) {
    expect_branch(c);
  }
}

// Prefixes of a parent under one numbering, written as a name's front part.
std::string prefixes_text(std::string_view smiles, const std::vector<AtomId>& parent, bool carbo = false) {
  const Molecule m = testing::laid_out(smiles);
  const Rings rings = Rings::build(m);
  const auto groups = principal(m, rings.atoms());
  EXPECT_TRUE(groups.has_value());
  std::vector<Prefix> found = substituents(m, rings, parent, parent, *groups, carbo);
  const std::size_t expected = expected_substituents(m, parent, parent, *groups, carbo);
  if (found.size() != expected) return "count " + std::to_string(found.size()) + " of " + std::to_string(expected);
  sort_prefixes(found);
  return assemble_prefixes(found, false);
}

TEST(Substituents, PrefixesOfAParent) {
  struct Case {
    std::string_view smiles;
    std::vector<AtomId> parent;
    bool carbo;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"OCC(Cl)C", ids({1, 2, 4}), false, "2-chloro"},
      {"CC(=O)N(C)C", ids({0, 1}), false, "N,N-dimethyl"},
      {"CC(=O)N(C)CC", ids({0, 1}), false, "N-ethyl-N-methyl"},
      {"ClCC(=O)NC", ids({1, 2}), false, "1-chloro-N-methyl"},
      {"C(N(C)C)CC(Cl)N(C)C", ids({0, 4, 5}), false, "3-chloro-N,N,N',N'-tetramethyl"},
      {"OC(=O)c1ccc(Cl)cc1", ids({3, 4, 5, 6, 8, 9}), true, "4-chloro"},
      {"OC(=O)CC(C)C(=O)O", ids({6, 4, 3, 1}), false, "2-methyl"},
      {"C(c1ccccc1)c1ccccc1", ids({0}), false, "1,1-diphenyl"},
      {"C(c1ccc(Cl)cc1)c1ccc(Cl)cc1", ids({0}), false, "1,1-bis(4-chlorophenyl)"},
      {"OC(=O)C(N(C)C)N(C)C", ids({1, 3}), false, "2,2-bis(dimethylamino)"},
      // A branch with no name leaves the count short.
      {"CC#CC", ids({0, 1}), false, "count 0 of 1"},
      {"CC(C)[Si](C)(C)C", ids({0, 1, 2}), false, "count 0 of 1"},
      // An oxygen on a nitrile carbon is no part of the group.
      {"N#COC", ids({1}), false, "1-methoxy"},
      {"N#COC1CCC2CCCCC2C1", ids({1}), false, "count 0 of 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    EXPECT_EQ(prefixes_text(c.smiles, c.parent, c.carbo), c.want);
  }
}

TEST(Substituents, EsterWords) {
  struct Case {
    std::string_view smiles;
    std::vector<AtomId> parent;
    std::optional<std::string> want;
    std::optional<std::string> opening = std::nullopt;  // when not `want`
  };
  const std::vector<Case> cases = {
      {"CC(=O)OC", ids({0, 1}), "methyl "},
      {"COC(=O)CC(=O)OC", ids({2, 4, 5}), "dimethyl "},
      // Read backwards the chain is the same: either way round is one compound.
      {"CCOC(=O)CC(=O)OC", ids({3, 5, 6}), "ethyl methyl "},
      // Not so with a methyl on one side: the words carry the locants of the
      // numbering given.
      {"CCOC(=O)CC(C)C(=O)OC", ids({3, 5, 6, 8}), "ethyl methyl ", "1-ethyl 4-methyl "},
      {"ClCCOC(=O)CC(=O)OCCCl", ids({4, 6, 7}), "bis(2-chloroethyl) "},
      {"CC(C)OC(=O)c1ccccc1", ids({5, 6, 7, 8, 9, 10}), "propan-2-yl "},
      {"CC(=O)OC[Si](C)(C)C", ids({0, 1}), std::nullopt},  // the alcohol side has no name
      {"CC(=O)O", ids({0, 1}), std::nullopt},               // no ester at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    const Molecule m = testing::laid_out(c.smiles);
    const Rings rings = Rings::build(m);
    const StereoScope scope;
    const auto groups = principal(m, rings.atoms());
    ASSERT_TRUE(groups.has_value());
    EXPECT_EQ(ester_words(m, rings, *groups, AtomSet(c.parent)), c.want);
    // The parent read as listed, or backwards.
    const std::vector<std::vector<AtomId>> backwards = {std::vector<AtomId>(c.parent.rbegin(), c.parent.rend())};
    std::vector<AtomId> places;
    for (const Group& g : *groups)
      if (contains(c.parent, g.carbon)) places.push_back(g.carbon);
    const ParentReading reading{c.parent, c.parent, backwards, *groups, places, false, BondsRead::Chain};
    const auto opening = ester_opening(m, rings, true, *groups, reading);
    if (c.want) {
      EXPECT_EQ(opening, c.opening.value_or(*c.want));
    } else {
      ASSERT_FALSE(opening.has_value());
      EXPECT_EQ(opening.error(), NameError::group(kUnnamedEster));
    }
    EXPECT_EQ(ester_opening(m, rings, false, *groups, reading), "");
  }
}

TEST(Substituents, NitrogenSubstituentsInPrefixOrder) {
  const Molecule m = testing::laid_out("CC(=O)N(CC)C");
  const Rings rings = Rings::build(m);
  const auto subs = nitrogen_substituents(m, rings, id(1), id(3));
  ASSERT_TRUE(subs.has_value());
  EXPECT_EQ(*subs, (std::vector<std::pair<std::string, bool>>{{"ethyl", false}, {"methyl", false}}));
  const Molecule bad = testing::laid_out("CC(=O)N(S)C");
  EXPECT_FALSE(nitrogen_substituents(bad, Rings::build(bad), id(1), id(3)).has_value());
}

}  // namespace
}  // namespace kelvane::naming
