#include "naming/ring_names.h"

#include <gtest/gtest.h>

#include "graph_builder.h"
#include "naming/stereo_prefix.h"
#include "stereo_drawing.h"

namespace kelvane::naming {
namespace {

using testing::id;

std::string result_text(const std::expected<std::string, NameError>& name) {
  return name ? *name : "refused " + name.error().code();
}

// The name on the molecule's first ring (its only isolated ring in these
// cases), or the refusal's code.
std::string ring_name(std::string_view smiles) {
  const Molecule m = testing::laid_out(smiles);
  const Rings rings = Rings::build(m);
  if (rings.rings.empty()) return "no ring";
  const StereoScope scope;
  return result_text(name_monocyclic(m, rings, rings.rings.front()));
}

// The name on the molecule's fused bicycle.
std::string fused_name(const Molecule& m) {
  const Rings rings = Rings::build(m);
  const std::optional<Fused> fused = fused_system(m, rings, std::nullopt);
  if (!fused) return "no bicycle";
  const StereoScope scope;
  return result_text(name_fused(m, rings, *fused));
}

TEST(RingNames, Monocycles) {
  struct Case {
    std::string_view smiles;
    std::string_view want;
  };
  for (const Case& c : {
           // Retained heterocycles: groups on the ring take the chain suffix
           // (the final "e" goes before a vowel), groups hanging on it the
           // ring-attached suffix after the whole name.
           Case{"Oc1ccccn1", "pyridin-2-ol"},
           Case{"Oc1cccc(O)n1", "pyridine-2,6-diol"},
           Case{"O=C1CCNCC1", "piperidin-4-one"},
           Case{"Nc1ncccc1C", "3-methylpyridin-2-amine"},
           Case{"OC(=O)c1cccnc1", "pyridine-3-carboxylic acid"},
           Case{"COC(=O)c1cccnc1", "methyl pyridine-3-carboxylate"},
           Case{"CC1OCCO1", "2-methyl-1,3-dioxolane"},
           Case{"C1OCCO1", "1,3-dioxolane"},
           Case{"CC(=O)N1CCCCC1", "1-acetylpiperidine"},
           // Benzenes.
           Case{"c1ccccc1", "benzene"},
           Case{"Clc1ccccc1", "chlorobenzene"},
           Case{"Clc1ccccc1Cl", "1,2-dichlorobenzene"},
           // Whichever bonds the drawing makes double.
           Case{"ClC1=CC=CC=C1Cl", "1,2-dichlorobenzene"},
           Case{"ClC1=C(Cl)C=CC=C1", "1,2-dichlorobenzene"},
           Case{"CC(C)c1ccccc1", "(propan-2-yl)benzene"},
           Case{"Oc1ccc(Cl)cc1", "4-chlorophenol"},
           Case{"c1ccccc1NC", "N-methylaniline"},
           Case{"Oc1cccc(O)c1", "benzene-1,3-diol"},
           Case{"COC(=O)c1ccccc1", "methyl benzoate"},
           Case{"OC(=O)c1ccc(Cl)cc1", "4-chlorobenzoic acid"},
           Case{"COC(=O)c1ccc(C(=O)OC)cc1", "dimethyl benzene-1,4-dicarboxylate"},
           Case{"CC(=O)c1ccc(C(=O)O)cc1", "4-(1-oxoethyl)benzoic acid"},
           // Other carbocycles: on the ring through the chain assembler,
           // hanging on it with the group atom at 1, the double bond next.
           Case{"OC1CCCCC1", "cyclohexanol"},
           Case{"O=C1C=CCCC1", "cyclohex-2-en-1-one"},
           Case{"OC(=O)C1CCCCC1", "cyclohexanecarboxylic acid"},
           Case{"CC1CCC(CC1)C(=O)O", "4-methylcyclohexane-1-carboxylic acid"},
           Case{"OC(=O)C1C=CCCC1", "cyclohex-2-enecarboxylic acid"},
           Case{"OC(=O)C1C=CCCC1Cl", "6-chlorocyclohex-2-ene-1-carboxylic acid"},
           Case{"OC(=O)C1CCC(CC1)C(=O)O", "cyclohexane-1,4-dicarboxylic acid"},
           Case{"COC(=O)C1CCC(CC1)C(=O)OC", "dimethyl cyclohexane-1,4-dicarboxylate"},
           // Refusals.
           Case{"OC1CCCCC1CO", "refused group:a principal group off the ring"},
           Case{"C1CCSCC1", "refused ring-system"},
           Case{"c1ccc[nH]cc1", "refused ring-system"},
           Case{"CC(C)(C)[Si]c1ccccc1", "refused group:a substituent"},
       }) {
    SCOPED_TRACE(c.smiles);
    EXPECT_EQ(ring_name(c.smiles), c.want);
  }
}

TEST(RingNames, CarbocycleLeftAromaticIsRefused) {
  // Five ring bonds coded aromatic that kekulization could not resolve.
  testing::Bonds bonds;
  for (int i = 0; i < 5; ++i) bonds.emplace_back(i, (i + 1) % 5, BondOrder::Aromatic);
  const Molecule m = testing::build({6, 6, 6, 6, 6}, bonds);
  const Rings rings = Rings::build(m);
  const StereoScope scope;
  EXPECT_EQ(name_monocyclic(m, rings, rings.rings.front()), std::unexpected(NameError::ring_system()));
}

TEST(RingNames, FusedBicycles) {
  struct Case {
    std::string_view smiles;
    std::string_view want;
  };
  for (const Case& c : {
           Case{"Cc1c[nH]c2ccccc12", "3-methyl-1H-indole"},
           Case{"Oc1ccc2[nH]ccc2c1", "1H-indol-5-ol"},
           Case{"Cc1ccc2ccccc2n1", "2-methylquinoline"},
           Case{"Oc1cccc2cccnc12", "quinolin-8-ol"},
           Case{"Oc1ccc(O)c2ncccc12", "quinoline-5,8-diol"},
           Case{"OC(=O)c1cnc2ccccc2c1", "quinoline-3-carboxylic acid"},
           Case{"COC(=O)c1c[nH]c2ccccc12", "methyl 1H-indole-3-carboxylate"},
           Case{"c1ccc2occc2c1", "1-benzofuran"},
           Case{"Clc1ccc2occc2c1", "5-chloro-1-benzofuran"},
           // The lowest prefix locants among the table's numberings.
           Case{"Clc1ccc(Cl)c2ccccc12", "1,4-dichloronaphthalene"},
           Case{"c1ccc2c(Cl)ccc(Cl)c2c1", "1,4-dichloronaphthalene"},
           Case{"Cc1ccc2ccccc2c1", "2-methylnaphthalene"},
       }) {
    SCOPED_TRACE(c.smiles);
    EXPECT_EQ(fused_name(testing::laid_out(c.smiles)), c.want);
  }
}

TEST(RingNames, NothingOnAFusionAtom) {
  // A naphthalene (aromatic bonds) with a methyl on a fusion carbon.
  testing::Bonds bonds;
  for (int i = 0; i < 9; ++i) bonds.emplace_back(i, i + 1, BondOrder::Aromatic);
  bonds.emplace_back(9, 0, BondOrder::Aromatic);
  bonds.emplace_back(4, 9, BondOrder::Aromatic);
  bonds.emplace_back(4, 10, BondOrder::Single);
  const Molecule m = testing::build(std::vector<int>(11, 6), bonds);
  EXPECT_EQ(fused_name(m), "refused ring-system");
}

TEST(RingNames, FusedNumberingIsTheWholeNumberLabels) {
  LabelledNumbering labelled;
  for (std::uint32_t i = 0; i < kNineLabels.size(); ++i) labelled.emplace_back(id(10 + i), kNineLabels[i]);
  const std::vector<AtomId> plain = fused_numbering(labelled);
  EXPECT_EQ(plain, (std::vector<AtomId>{id(10), id(11), id(12), id(14), id(15), id(16), id(17)}));
}

}  // namespace
}  // namespace kelvane::naming
