#include "naming/groups.h"

#include <gtest/gtest.h>

#include "stereo_drawing.h"

namespace kelvane::naming {
namespace {

// "acid C1 O3; ..." for the groups found with every ring atom counted as a
// ring atom, or "refused: <phrase>".
std::string principal_text(std::string_view smiles) {
  const Molecule m = testing::laid_out(smiles);
  const auto groups = principal(m, Rings::build(m).atoms());
  if (!groups) return "refused: " + groups.error().text;
  static const char* const kKinds[] = {"acid", "ester", "amide", "nitrile", "aldehyde", "ketone", "alcohol", "amine"};
  std::string out;
  for (const Group& g : *groups) {
    if (!out.empty()) out += "; ";
    out += kKinds[g.kind];
    out += " C" + std::to_string(g.carbon.index);
    if (g.heteroatom) out += " " + std::string(m.atom(*g.heteroatom)->element.symbol()) + std::to_string(g.heteroatom->index);
  }
  return out;
}

TEST(PrincipalGroups, TableOfStructures) {
  struct Case {
    std::string_view smiles;
    std::string_view want;
  };
  for (const Case& c : {
           Case{"CC(=O)O", "acid C1 O3"},
           Case{"CC(=O)OC", "ester C1 O3"},
           Case{"CC(=O)OC(C)=O", "refused: an anhydride"},
           Case{"CC(=O)OOC", "refused: an anhydride"},     // a peroxy ester
           Case{"CC(=O)O[N+](=O)[O-]", "refused: an anhydride"},
           Case{"O=C=O", "refused: a carbon carrying two double-bonded oxygens"},
           Case{"COC(=O)OC", "refused: a carbon carrying two hydroxyls on one carbonyl"},
           Case{"C=O", "aldehyde C0"},
           Case{"CC=O", "aldehyde C1"},
           Case{"CC=C=O", ""},                             // a ketene carbon has no hydrogen
           Case{"CC(C)=O", "ketone C1"},
           Case{"O=C1CCCCC1", "ketone C1"},
           Case{"O=C1CCCO1", "ketone C1"},                 // a lactone is a ring ketone
           Case{"O=C1CCCN1", "ketone C1"},                 // and so is a lactam
           Case{"OCC(=O)O", "acid C2 O4"},                 // the alcohol is less senior
           Case{"CC(=O)N(C)C", "amide C1 N3"},
           Case{"CC(=O)N1CCCCC1", ""},                     // an acyl group on a ring nitrogen
           Case{"O=CN1CCCCC1", ""},
           Case{"CNC(=O)OC", ""},                          // a carbamate
           Case{"NC(=O)O", "acid C1 O3"},                  // a carbamic acid
           Case{"CCN(CC)CC", "amine C1 N2"},
           Case{"c1ccncc1", ""},
           Case{"C1CCNCC1", ""},
           Case{"NN", ""},
           Case{"NO", ""},
           Case{"CC=N", ""},
           Case{"Oc1ccccc1", "alcohol C1 O0"},
           Case{"Nc1ccccc1", "amine C1 N0"},
           Case{"CC#N", "nitrile C1 N2"},
           Case{"OCCO", "alcohol C1 O0; alcohol C2 O3"},
           Case{"NCC(=O)N", "amide C2 N4"},
           Case{"CC(=O)NC", "amide C1 N3"},
           Case{"CC(=O)[N+](=O)[O-]", ""},                 // a nitro nitrogen is no amide nitrogen
           Case{"NC(=O)[N+](=O)[O-]", "amide C1 N0"},
           Case{"OC(=O)c1ccccc1C=O", "acid C1 O0"},
           Case{"CC(=O)c1ccccc1", "ketone C1"},
           Case{"O=Cc1ccccc1", "aldehyde C1"},
       }) {
    SCOPED_TRACE(c.smiles);
    EXPECT_EQ(principal_text(c.smiles), c.want);
  }
}

TEST(PrincipalGroups, FirstRefusalInSkeletonOrderWins) {
  // The search stops at the first offending carbon in slot order.
  EXPECT_EQ(principal_text("CC(=O)OC(=O)CC(=O)=O"), "refused: an anhydride");
  EXPECT_EQ(principal_text("O=C(=O)CC(=O)OC(C)=O"), "refused: a carbon carrying two double-bonded oxygens");
}

TEST(PrincipalGroups, RingAtomsAreWhatTheCallerSays) {
  // Counted as a ring, the lactone carbonyl is a ketone; with no ring atoms
  // given it reads as an ester.
  const Molecule m = testing::laid_out("O=C1CCCO1");
  const auto as_ring = principal(m, Rings::build(m).atoms());
  const auto as_chain = principal(m, {});
  ASSERT_TRUE(as_ring && as_chain);
  EXPECT_EQ(as_ring->front().kind, kKetone);
  EXPECT_EQ(as_chain->front().kind, kEster);
}

TEST(PrincipalGroups, SuffixesAndCarboGroups) {
  EXPECT_EQ(chain_suffix(kAcid), "oic acid");
  EXPECT_EQ(chain_suffix(kAmine), "amine");
  EXPECT_EQ(ring_suffix(kAldehyde), "carbaldehyde");
  EXPECT_EQ(ring_suffix(kKetone), "");
  EXPECT_EQ(chain_suffix(kNoGroup), "");

  struct Case {
    std::string_view smiles;
    bool carbo;
  };
  for (const Case& c : {Case{"OC(=O)c1ccccc1", true}, Case{"OC(=O)Cc1ccccc1", false}, Case{"Oc1ccccc1", false},
                        Case{"OCc1ccccc1", false}, Case{"N#Cc1ccccc1", true}, Case{"CC(=O)C1CCCCC1", false},
                        Case{"O=CC1CCCCC1", true}}) {
    SCOPED_TRACE(c.smiles);
    const Molecule m = testing::laid_out(c.smiles);
    const Rings rings = Rings::build(m);
    const auto groups = principal(m, rings.atoms());
    ASSERT_TRUE(groups && groups->size() == 1);
    EXPECT_EQ(is_carbo(m, rings, groups->front()), c.carbo);
    EXPECT_EQ(first_carbo_group(m, rings, *groups).has_value(), c.carbo);
  }
}

}  // namespace
}  // namespace kelvane::naming
