#include "naming/acyclic.h"

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "formats/smiles.h"
#include "graph_builder.h"
#include "growth.h"
#include "naming/stereo_prefix.h"
#include "stereo_drawing.h"

namespace kelvane::naming {
namespace {

using testing::id;
using testing::ids;

// The chain name of a SMILES laid out as the loader lays it out, or the
// refusal's code.
std::string chain_name(std::string_view smiles) {
  const Molecule m = testing::laid_out(smiles);
  const StereoScope scope;
  const auto name = name_acyclic(m, Rings::build(m));
  return name ? *name : "refused " + name.error().code();
}

TEST(Acyclic, ChainNames) {
  struct Case {
    std::string_view smiles;
    std::string_view want;
  };
  for (const Case& c : {
           Case{"C", "methane"},
           Case{"CCC=C", "but-1-ene"},
           Case{"C=CC=C", "buta-1,3-diene"},
           // Both directions tie; the path walked from the earlier atom
           // numbers the chain.
           Case{"C=CC#C", "but-1-en-3-yne"},
           Case{"C#CC=C", "but-3-en-1-yne"},
           Case{"OCC(O)C", "propane-1,2-diol"},
           Case{"OC(=O)CCC(=O)O", "butanedioic acid"},
           Case{"C#N", "methanenitrile"},
           Case{"ClCC(=O)O", "2-chloroacetic acid"},
           Case{"CCCl", "chloroethane"},
           Case{"ClCCCl", "1,2-dichloroethane"},
           Case{"ClC=C", "chloroethene"},
           Case{"CC(=O)NC", "N-methylacetamide"},
           Case{"CCCCCCCCCCCCCCCCCCCC", "icosane"},
           // For an acid the longest chain ending in its carbon wins; for an
           // alcohol any chain holding its carbon.
           Case{"CCCCC(CC)C(=O)O", "2-ethylhexanoic acid"},
           Case{"CCCCC(CO)CCCCCC", "2-butyloctan-1-ol"},
           Case{"CCC(O)(CC)CCCC", "3-ethylheptan-3-ol"},
           // The esters whose carbon is in the chain are the ester words;
           // one hanging off it is a prefix, and is not counted again.
           Case{"COC(=O)CC(O)(CC(=O)OC)C(=O)OC", "dimethyl 3-hydroxy-3-(methoxycarbonyl)pentanedioate"},
           Case{"C1CCCCC1", "refused group:no carbon skeleton"},
           Case{"CC(=O)OC[Si](C)(C)C", "refused group:an ester this engine cannot name"},
           Case{"CC(C)[Si](C)(C)C", "refused group:a substituent"},
       }) {
    SCOPED_TRACE(c.smiles);
    EXPECT_EQ(chain_name(c.smiles), c.want);
  }
}

TEST(Acyclic, ChainsPastTheStemTable) {
  // A parent is never shorter than the longest chain it could be: past 20
  // carbons the search ends with the first candidate too long to name,
  // rather than naming a 20-carbon chain with the rest as prefixes.
  EXPECT_EQ(chain_name(std::string(21, 'C')), "refused too-big");
  EXPECT_EQ(chain_name(std::string(33, 'C')), "refused too-big");
  EXPECT_EQ(chain_name(std::string(34, 'C')), "refused too-big");
  EXPECT_EQ(chain_name(std::string(21, 'C') + "O"), "refused too-big");
  EXPECT_EQ(chain_name("CC(C)" + std::string(19, 'C')), "refused too-big");
  // 21 carbons whose longest chain has 20.
  EXPECT_EQ(chain_name("CC(C)" + std::string(18, 'C')), "2-methylicosane");
}

TEST(Acyclic, StereoDecidesBetweenEqualNumberings) {
  // The same name whichever end the SMILES starts from: on equal keys, R
  // before S and Z before E.
  EXPECT_EQ(chain_name("C[C@@H](O)[C@@H](O)C"), "(2R,3S)-butane-2,3-diol");
  EXPECT_EQ(chain_name("C[C@H](O)[C@H](O)C"), "(2R,3S)-butane-2,3-diol");
  EXPECT_EQ(chain_name("C/C=C/C=C\\C"), "(2Z,4E)-hexa-2,4-diene");
  EXPECT_EQ(chain_name("C/C=C\\C=C\\C"), "(2Z,4E)-hexa-2,4-diene");
}

TEST(Acyclic, NumberingKeyAndUnsaturation) {
  const Molecule m = testing::laid_out("C=CC(Cl)C#C");
  const Rings rings = Rings::build(m);
  const std::vector<AtomId> chain = ids({0, 1, 2, 4, 5});
  EXPECT_EQ(unsaturation(m, chain), (std::vector<Unsaturation>{{0, 1}, {3, 2}}));
  const std::vector<AtomId> reversed(chain.rbegin(), chain.rend());
  EXPECT_EQ(unsaturation(m, reversed), (std::vector<Unsaturation>{{0, 2}, {3, 1}}));
  const NumberingKey key = numbering_key(m, rings, chain, {}, chain, false);
  EXPECT_EQ(key, (NumberingKey{{}, {1, 4}, {3}}));

  // Aromatic bonds are no multiple bonds.
  const Molecule aromatic = testing::build({6, 6, 6}, {{0, 1, BondOrder::Aromatic}, {1, 2, BondOrder::Aromatic}});
  EXPECT_TRUE(unsaturation(aromatic, aromatic.atom_ids()).empty());

  // Group locants and nitrogen prefixes by their primes.
  const Molecule amide = testing::laid_out("CC(=O)N(C)C");
  const Rings none = Rings::build(amide);
  const auto groups = principal(amide, {});
  ASSERT_TRUE(groups.has_value());
  EXPECT_EQ(numbering_key(amide, none, ids({0, 1}), *groups, ids({0, 1}), false), (NumberingKey{{2}, {}, {0, 0}}));
}

TEST(Acyclic, AssembleRefusesBondsLeftAromatic) {
  // A chain written with aromatic bonds that no kekulization resolved.
  const Molecule m = testing::build({6, 6, 6}, {{0, 1, BondOrder::Aromatic}, {1, 2, BondOrder::Aromatic}});
  const Rings rings = Rings::build(m);
  const StereoScope scope;
  const auto name = assemble(m, rings, ids({0, 1, 2}), ids({0, 1, 2}), {}, kNoGroup, false, 0);
  ASSERT_FALSE(name.has_value());
  EXPECT_EQ(name.error(), NameError::ring_system());
  // The same chain with plain bonds is propane.
  const Molecule plain = testing::build({6, 6, 6}, {{0, 1, BondOrder::Single}, {1, 2, BondOrder::Single}});
  EXPECT_EQ(assemble(plain, Rings::build(plain), ids({0, 1, 2}), ids({0, 1, 2}), {}, kNoGroup, false, 0), "propane");
}

TEST(Acyclic, AssembleInRingMode) {
  const Molecule m = testing::laid_out("CC1CCC=CC1");
  const Rings rings = Rings::build(m);
  const StereoScope scope;
  // Numbered from the double bond towards the methyl, and the other way.
  EXPECT_EQ(assemble(m, rings, rings.rings[0], ids({4, 5, 6, 1, 2, 3}), {}, kNoGroup, true, 6),
            "4-methylcyclohex-1-ene");
  EXPECT_EQ(assemble(m, rings, rings.rings[0], ids({5, 4, 3, 2, 1, 6}), {}, kNoGroup, true, 6),
            "5-methylcyclohex-1-ene");
}

// Every simple path of a tree, from both ends: n single atoms and one path
// per ordered pair of distinct atoms.
TEST(Acyclic, WalkRecordsEveryPathFromBothEnds) {
  const Molecule m = testing::laid_out("CC(C)C(C)(C)CC");
  const std::vector<AtomId> atoms = m.atom_ids();
  std::vector<std::vector<AtomId>> paths;
  for (AtomId a : atoms) chains::walk(m, atoms, {a}, paths);
  const std::size_t n = atoms.size();
  EXPECT_EQ(paths.size(), n * n);
  const std::set<std::vector<AtomId>> distinct(paths.begin(), paths.end());
  EXPECT_EQ(distinct.size(), paths.size());
  for (const auto& p : paths) {
    std::vector<AtomId> back(p.rbegin(), p.rend());
    EXPECT_TRUE(distinct.contains(back));
    for (std::size_t i = 0; i + 1 < p.size(); ++i) EXPECT_TRUE(m.bond_between(p[i], p[i + 1]).has_value());
  }
  // Atoms outside the allowed set are never entered.
  std::vector<std::vector<AtomId>> some;
  chains::walk(m, ids({0, 1, 2}), {id(0)}, some);
  EXPECT_EQ(some, (std::vector<std::vector<AtomId>>{{id(0)}, {id(0), id(1)}, {id(0), id(1), id(2)}}));
}

TEST(Acyclic, WalkStopsAtThePathCap) {
  // Allowed to run round the rings of a long ladder, the walk would find
  // millions of paths; it records exactly the cap and returns, so a ladder
  // twice as long costs about the same (the paths are longer, no more).
  const auto ladder = [](int rungs) {
    testing::Bonds bonds;
    for (int i = 0; i < rungs; ++i) {
      bonds.emplace_back(2 * i, 2 * i + 1, BondOrder::Single);
      if (i + 1 < rungs) {
        bonds.emplace_back(2 * i, 2 * i + 2, BondOrder::Single);
        bonds.emplace_back(2 * i + 1, 2 * i + 3, BondOrder::Single);
      }
    }
    return testing::build(std::vector<int>(2 * rungs, 6), bonds);
  };
  const auto walk_all = [](const Molecule& m) {
    return [&m] {
      const std::vector<AtomId> atoms = m.atom_ids();
      std::vector<std::vector<AtomId>> paths;
      for (AtomId a : atoms) chains::walk(m, atoms, {a}, paths);
      EXPECT_EQ(paths.size(), chains::kPathCap);
    };
  };
  const Molecule short_ladder = ladder(25), long_ladder = ladder(50);
  EXPECT_LT(testing::growth(walk_all(short_ladder), walk_all(long_ladder)), 16.0);
}

TEST(Acyclic, BranchedSixtyCarbonsNamedQuickly) {
  // Hundreds of longest chains tie; only the seniority classes that reach
  // the first 200 candidates are numbered. Tetra-tert-butylmethane, the
  // same shape one level smaller, has 108 tied chains of 17 carbons; here
  // 972 tie among 60 carbons, which costs about 20 times as much. A search
  // that grew faster than the ties would cost hundreds of times.
  const std::string smiles =
      "C(C(C(C)(C)C)(C(C)(C)C)C(C)(C)C)(C(C(C)(C)C)(C(C)(C)C)C(C)(C)C)(C(C(C)(C)C)(C(C)(C)C)C(C)(C)C)"
      "C(C(C)(C)C)(C(C)(C)C)C(C)(C)C";
  const std::string small = "C(C(C)(C)C)(C(C)(C)C)(C(C)(C)C)C(C)(C)C";
  const auto named = [](std::string_view smiles, std::string_view want) {
    return [m = testing::laid_out(smiles), want] {
      const StereoScope scope;
      const auto name = name_acyclic(m, Rings::build(m));
      ASSERT_TRUE(name.has_value()) << name.error().code();
      EXPECT_EQ(*name, want);
    };
  };
  EXPECT_LT(testing::growth(named(small, "2,2,4,4-tetramethyl-3,3-bis(2-methylpropan-2-yl)pentane"),
                            named(smiles, "2,2,6,6-tetramethyl-3,3,5,5-tetrakis(2-methylpropan-2-yl)-4,4-bis[2,2,4,4-"
                                          "tetramethyl-3-(2-methylpropan-2-yl)pentan-3-yl]heptane"),
                            1),
            150.0);
}

}  // namespace
}  // namespace kelvane::naming
