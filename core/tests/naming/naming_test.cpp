#include "naming/naming.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "druglike.h"
#include "graph_builder.h"
#include "growth.h"
#include "naming/stereo_prefix.h"
#include "stereo/cip.h"
#include "chem/valence.h"
#include "stereo_drawing.h"

namespace kelvane::naming {
namespace {

using testing::id;

// A structure's expected name, or the code of its refusal.
struct Golden {
  std::string_view smiles;
  std::string_view name;
  std::string_view refusal = {};
};

std::string outcome(const std::expected<std::string, NameError>& named) {
  return named ? *named : "refused " + named.error().code();
}

std::string want(const Golden& g) { return g.refusal.empty() ? std::string(g.name) : "refused " + std::string(g.refusal); }

// Every name here, read back by a name-to-structure parser, gives the
// structure it was made from.
TEST(Naming, GoldenTable) {
  for (const Golden& g : {
           // Chains: the suffix of the most senior group, locants left out where no other place exists, retained one-
           // and two-carbon names; ester words first, one per ester whose carbon is in the chain.
           Golden{"C", "methane"},
           Golden{"CC", "ethane"},
           Golden{"C=C", "ethene"},
           Golden{"CCC=C", "but-1-ene"},
           Golden{"C=CC#C", "but-1-en-3-yne"},
           Golden{"CCO", "ethanol"},
           Golden{"CC(O)C", "propan-2-ol"},
           Golden{"OCC(O)C", "propane-1,2-diol"},
           Golden{"OC(=O)CCC(=O)O", "butanedioic acid"},
           Golden{"OC=O", "formic acid"},
           Golden{"NC=O", "formamide"},
           Golden{"C=O", "formaldehyde"},
           Golden{"CC(=O)O", "acetic acid"},
           Golden{"CC(=O)OCC", "ethyl acetate"},
           Golden{"CC(N)=O", "acetamide"},
           Golden{"CC#N", "acetonitrile"},
           Golden{"CC=O", "acetaldehyde"},
           Golden{"C#N", "methanenitrile"},
           Golden{"ClCC(=O)O", "2-chloroacetic acid"},
           Golden{"CCCl", "chloroethane"},
           Golden{"ClC=C", "chloroethene"},
           Golden{"CC(=O)C", "propan-2-one"},
           Golden{"CCN(CC)CC", "N,N-diethylethanamine"},
           Golden{"CC(=O)N(C)C", "N,N-dimethylacetamide"},
           Golden{"COC(=O)CC(O)(CC(=O)OC)C(=O)OC", "dimethyl 3-hydroxy-3-(methoxycarbonyl)pentanedioate"},
           Golden{"COC(=O)CC(=O)OCC", "ethyl methyl propanedioate"},
           Golden{"C[C@@H](O)CC", "(2R)-butan-2-ol"},
           Golden{"C[C@H](N)C(=O)O", "(2S)-2-aminopropanoic acid"},
           Golden{"C/C=C/C", "(2E)-but-2-ene"},
           Golden{"C/C=C/C(=O)O", "(2E)-but-2-enoic acid"},
           Golden{"OC[C@@H](O)[C@H](O)CO", "(2R,3R)-butane-1,2,3,4-tetrol"},
           Golden{"CCCCCCCCCCCCCCCCCCCCC", "", "too-big"},
           Golden{"FC(F)(F)C(=O)O", "2,2,2-trifluoroacetic acid"},
           Golden{"CC(C)OC(C)=O", "propan-2-yl acetate"},
           Golden{"CC(=O)CC(C)=O", "pentane-2,4-dione"},
           Golden{"CC=C=O", "1-oxoprop-1-ene"},
           Golden{"C[C@H](Cl)CC", "(2S)-2-chlorobutane"},
           Golden{"F/C=C/Cl", "(1E)-2-chloro-1-fluoroeth-1-ene"},
           Golden{"C/C(Cl)=C(/C)Br", "(2E)-3-bromo-2-chlorobut-2-ene"},
           Golden{"OC(=O)[C@@H](N)Cc1ccccc1", "(2S)-2-amino-3-phenylpropanoic acid"},
           Golden{"CN(C)C=O", "N,N-dimethylformamide"},
           Golden{"CC(=O)NC(C)=O", "N-(1-oxoethyl)acetamide"},
           // Benzenes and their retained names; a nitro group drawn charge-separated or with two double bonds.
           Golden{"c1ccccc1", "benzene"},
           Golden{"Oc1ccccc1", "phenol"},
           Golden{"Nc1ccccc1", "aniline"},
           Golden{"O=Cc1ccccc1", "benzaldehyde"},
           Golden{"Clc1ccccc1Cl", "1,2-dichlorobenzene"},
           Golden{"CC(C)c1ccccc1", "(propan-2-yl)benzene"},
           Golden{"Oc1ccc(Cl)cc1", "4-chlorophenol"},
           Golden{"OC(=O)c1ccc(C(=O)O)cc1", "benzene-1,4-dicarboxylic acid"},
           Golden{"COC(=O)c1ccc(C(=O)OC)cc1", "dimethyl benzene-1,4-dicarboxylate"},
           Golden{"OC(=O)c1ccc(Cl)cc1", "4-chlorobenzoic acid"},
           Golden{"CC(=O)c1ccc(C(=O)O)cc1", "4-(1-oxoethyl)benzoic acid"},
           Golden{"c1ccc(cc1)[N+](=O)[O-]", "nitrobenzene"},
           Golden{"c1ccc(cc1)N(=O)=O", "nitrobenzene"},
           Golden{"OC(=O)Cc1ccccc1", "2-phenylacetic acid"},
           Golden{"ClC(=O)c1ccccc1Cl", "2-chlorobenzoyl chloride"},
           // Other carbocycles: on the ring through the chain assembler, hanging on it with a ring-attached suffix.
           Golden{"C1CCCCC1", "cyclohexane"},
           Golden{"CC1CCCCC1", "methylcyclohexane"},
           Golden{"O=C1C=CCCC1", "cyclohex-2-en-1-one"},
           Golden{"OC(=O)C1CCCCC1", "cyclohexanecarboxylic acid"},
           Golden{"CC1CCC(CC1)C(=O)O", "4-methylcyclohexane-1-carboxylic acid"},
           Golden{"OC(=O)C1CCC=CC1", "cyclohex-3-enecarboxylic acid"},
           Golden{"OC(=O)C1CCCCC1C(=O)O", "cyclohexane-1,2-dicarboxylic acid"},
           Golden{"OC1CCCCC1CO", "", "group:a principal group off the ring"},
           Golden{"C1CCC(CC1)C1CCCCC1", "cyclohexylcyclohexane"},
           Golden{"C[C@@H]1CCCC[C@H]1O", "(1R,2R)-2-methylcyclohexan-1-ol"},
           Golden{"CC1=CC(=O)CCC1", "3-methylcyclohex-2-en-1-one"},
           // Retained heterocycles; a lactone or lactam carbonyl is a ring ketone.
           Golden{"Oc1ccccn1", "pyridin-2-ol"},
           Golden{"Cc1ccccn1", "2-methylpyridine"},
           Golden{"Nc1ncccc1C", "3-methylpyridin-2-amine"},
           Golden{"COC(=O)c1cccnc1", "methyl pyridine-3-carboxylate"},
           Golden{"CC(=O)N1CCCCC1", "1-acetylpiperidine"},
           Golden{"O=C1CCNCC1", "piperidin-4-one"},
           Golden{"CC1OCCO1", "2-methyl-1,3-dioxolane"},
           Golden{"O=C1CCCO1", "oxolan-2-one"},
           Golden{"c1ccsc1", "thiophene"},
           // Fused bicycles.
           Golden{"Cc1c[nH]c2ccccc12", "3-methyl-1H-indole"},
           Golden{"Oc1ccc2[nH]ccc2c1", "1H-indol-5-ol"},
           Golden{"Cc1ccc2ccccc2n1", "2-methylquinoline"},
           Golden{"Oc1cccc2cccnc12", "quinolin-8-ol"},
           Golden{"OC(=O)c1cnc2ccccc2c1", "quinoline-3-carboxylic acid"},
           Golden{"COC(=O)c1c[nH]c2ccccc12", "methyl 1H-indole-3-carboxylate"},
           Golden{"Clc1ccc2occc2c1", "5-chloro-1-benzofuran"},
           Golden{"Clc1ccc(Cl)c2ccccc12", "1,4-dichloronaphthalene"},
           Golden{"CC12CCCCC1CCCC2", "", "ring-system"},
           // The parent: a chain when most groups lie off the rings, a fused system found again from its fusion atom
           // unless a nitrogen ring elsewhere is senior.
           Golden{"OC1CCC(CC1)C(O)CO", "1-(4-hydroxycyclohexyl)ethane-1,2-diol"},
           Golden{"OC1CCC(CCO)CC1", "", "group:a principal group off the ring"},
           Golden{"c1ccc2cc(-c3ccncc3)ccc2c1", "4-(naphthalen-2-yl)pyridine"},
           Golden{"c1ccc(cc1)-c1ccc2ccccc2c1", "2-phenylnaphthalene"},
           Golden{"O=C(O)c1ccc2ccccc2c1", "naphthalene-2-carboxylic acid"},
           // Acyl halides, carbamates and ureas.
           Golden{"CC(Cl)=O", "acetyl chloride"},
           Golden{"O=C(Br)c1ccccc1", "benzoyl bromide"},
           Golden{"ClC(=O)C(Cl)=O", "ethanedioyl dichloride"},
           Golden{"ClC(=O)C1CCCCC1", "cyclohexanecarbonyl chloride"},
           Golden{"ClC(=O)[C@@H](C)CCl", "(2S)-3-chloro-2-methylpropanoyl chloride"},
           Golden{"ClC(Cl)=O", "", "group:an acyl halide of this kind"},
           Golden{"ClC(=O)CC(=O)OC", "", "group:an acyl halide of this kind"},
           Golden{"CNC(=O)OC", "methyl N-methylcarbamate"},
           Golden{"CCN(C)C(=O)OC", "methyl N-ethyl-N-methylcarbamate"},
           Golden{"NC(=O)O", "aminoformic acid"},
           Golden{"O=C1NCCO1", "1,3-oxazolidin-2-one"},
           Golden{"NC(N)=O", "urea"},
           Golden{"CN(C)C(=O)N(C)C", "N,N,N',N'-tetramethylurea"},
           Golden{"CCNC(=O)NC", "N-ethyl-N'-methylurea"},
           Golden{"NC(=O)NCC(=O)O", "2-(carbamoylamino)acetic acid"},
           Golden{"CC(C)(C)OC(=O)N", "2-methylpropan-2-yl carbamate"},
           Golden{"NC(=O)N1CCCCC1", "piperidine-1-carboxamide"},
           // Refusals of the entry: ions, isotopes, radicals and open or exceeded valences, elements, bonds.
           Golden{"[NH4+]", "", "charge"},
           Golden{"[13CH4]", "", "isotope-radical-or-r-group"},
           Golden{"[CH3]", "", "isotope-radical-or-r-group"},
           Golden{"CC[Si](C)(C)C", "", "element:Si"},
           Golden{"CS(C)=O", "", "element:S"},
           Golden{"c1cscn1", "", "element:S"},
           Golden{"B(O)(O)C", "", "element:B"},
           Golden{"C[Cl]C", "", "group:a hypervalent halogen (lambda nomenclature)"},
           Golden{"ClCl", "", "group:no carbon skeleton"},
           Golden{"CC(C)(C)(C)C", "", "isotope-radical-or-r-group"},
           Golden{"C.C", "", "not-one-structure"},
           Golden{"C[N](C)(C)C", "", "isotope-radical-or-r-group"},
           Golden{"CO(C)C", "", "isotope-radical-or-r-group"},
           // Refused ring systems and carbonyl patterns.
           Golden{"C1CC2CCC1C2", "", "ring-system"},
           Golden{"c1ccc2ccc3ccccc3c2c1", "", "ring-system"},
           Golden{"O=C=O", "", "group:a carbon carrying two double-bonded oxygens"},
           Golden{"COC(=O)OC", "", "group:a carbon carrying two hydroxyls on one carbonyl"},
           Golden{"CC(=O)OC(C)=O", "", "group:an anhydride"},
           Golden{"CC(=O)OOC", "", "group:an anhydride"},
       }) {
    SCOPED_TRACE(g.smiles);
    const Molecule m = testing::laid_out(g.smiles);
    ASSERT_GT(m.atom_count(), 0u);
    EXPECT_EQ(outcome(name(m)), want(g));
  }
}

// One structure and what naming gives for it: a name, or "refused" and the
// code of the refusal. Every name here reads back, by a name-to-structure
// parser, to the structure it was made from.
struct ReadBack {
  std::string_view smiles;
  std::string_view want;
};

void expect_names(std::initializer_list<ReadBack> cases) {
  for (const ReadBack& c : cases) {
    SCOPED_TRACE(c.smiles);
    EXPECT_EQ(outcome(name(testing::laid_out(c.smiles))), c.want);
  }
}

TEST(Naming, NitroOnACarbonylIsNoAmide) {
  // Its nitrogen is no amide, carbamate or urea nitrogen: "N-hydroxy-N-oxo"
  // on an amide described another compound.
  expect_names({
      {"CC(=O)[N+](=O)[O-]", "1-nitro-1-oxoethane"},
      {"CC(=O)N(=O)=O", "1-nitro-1-oxoethane"},
      {"O=C(N)[N+](=O)[O-]", "1-nitroformamide"},
      {"COC(=O)[N+](=O)[O-]", "methyl nitroformate"},
  });
}

TEST(Naming, AmideNitrogensFollowTheirCarboxamides) {
  // N is the nitrogen of the carboxamide with the lower locant, N' of the
  // next, whatever order the atoms were drawn in.
  expect_names({
      {"CNC(=O)c1cc(C(N)=O)ccc1Cl", "6-chloro-N-methylbenzene-1,3-dicarboxamide"},
      {"NC(=O)c1ccc(Cl)c(C(=O)NC)c1", "6-chloro-N-methylbenzene-1,3-dicarboxamide"},
      {"NC(=O)c1cccc(C(=O)NC)c1", "N-methylbenzene-1,3-dicarboxamide"},
      {"CNC(=O)C1NCCC1C(=O)N(C)C", "N,N',N'-trimethylpyrrolidine-2,3-dicarboxamide"},
      {"C#C[C@H]1[C@@H](C(N)=O)NCN1C(=O)NC", "(4S,5S)-5-ethynyl-N-methylimidazolidine-1,4-dicarboxamide"},
      {"CN(C)C(=O)c1cccc2c(C(N)=O)c[nH]c12", "N',N'-dimethyl-1H-indole-3,7-dicarboxamide"},
      {"NC(=O)c1cccc2c(C(=O)N(C)C)c[nH]c12", "N,N-dimethyl-1H-indole-3,7-dicarboxamide"},
  });
}

TEST(Naming, FormamideCarbonPrefixesCarryTheirLocant) {
  // Without it a prefix on formamide reads as one on its nitrogen.
  expect_names({
      {"NC(=O)C#N", "1-cyanoformamide"},
      {"CN(C)C(=O)C#N", "1-cyano-N,N-dimethylformamide"},
      {"NC(=O)NC(N)=O", "1-amino-N-carbamoylformamide"},
      {"CN(C)C=O", "N,N-dimethylformamide"},
      // On methanamine it reads as one on the carbon.
      {"ClCNC", "chloro-N-methylmethanamine"},
  });
}

TEST(Naming, MixedEstersSayWhichAcidCarriesWhichAlkyl) {
  expect_names({
      {"CCOC(=O)CC(C)C(=O)OC", "4-ethyl 1-methyl 2-methylbutanedioate"},
      {"COC(=O)C(C)CC(=O)OCC", "4-ethyl 1-methyl 2-methylbutanedioate"},
      {"CC(C)OC(=O)CC(C)C(=O)OC", "1-methyl 4-(propan-2-yl) 2-methylbutanedioate"},
      {"CCOC(=O)[C@H](C)[C@H](C)C(=O)OC", "1-ethyl 4-methyl (2R,3S)-2,3-dimethylbutanedioate"},
      {"CCOC(=O)c1ccc(Cl)c(C(=O)OC)c1", "1-ethyl 3-methyl 4-chlorobenzene-1,3-dicarboxylate"},
      {"CCOC(=O)c1ccc(C(=O)OCC)c(C(=O)OC)c1", "1,4-diethyl 2-methyl benzene-1,2,4-tricarboxylate"},
      {"CCOC(=O)c1cccnc1C(=O)OC", "3-ethyl 2-methyl pyridine-2,3-dicarboxylate"},
      // Numberings that read the rest alike: the lowest locants for the word
      // written first, however the ring was drawn.
      {"c1(C(=O)OCC)c(C(=O)OC)c(C(=O)OCC)c(C(=O)OC)cc1", "1,3-diethyl 2,4-dimethyl benzene-1,2,3,4-tetracarboxylate"},
      {"c1(C(=O)OC)c(C(=O)OCC)c(C(=O)OC)c(C(=O)OCC)cc1", "1,3-diethyl 2,4-dimethyl benzene-1,2,3,4-tetracarboxylate"},
      // Where either way round is the same compound, no locants.
      {"CCOC(=O)C(C)C(C)C(=O)OC", "ethyl methyl 2,3-dimethylbutanedioate"},
      {"CCOC(=O)[C@H](C)[C@@H](C)C(=O)OC", "ethyl methyl (2R,3R)-2,3-dimethylbutanedioate"},
      {"CCOC(=O)c1cccc(C(=O)OC)c1", "ethyl methyl benzene-1,3-dicarboxylate"},
      {"CCOC(=O)c1cc(C(=O)OCC)cc(C(=O)OC)c1", "diethyl methyl benzene-1,3,5-tricarboxylate"},
      {"CCOC(=O)C1CCC(C(=O)OC)CC1", "ethyl methyl cyclohexane-1,4-dicarboxylate"},
  });
}

// The molecule with every implicit hydrogen drawn as an atom of its own.
Molecule with_hydrogen_atoms(Molecule m) {
  for (AtomId a : m.atom_ids()) {
    const std::uint8_t count = valence::implicit_hydrogens(m, a).value_or(0);
    for (std::uint8_t i = 0; i < count; ++i) {
      Atom h;
      h.element = Element(1);
      m.add_bond(a, m.add_atom(h));
    }
  }
  return m;
}

// Two carbons and the bond between them.
Molecule pair(int second, BondOrder order) { return testing::build({6, second}, {{0, 1, order}}); }

TEST(Naming, RefusalsOfTheEntry) {
  struct Case {
    std::string_view what;
    Molecule molecule;
    std::string want;
  };
  Molecule aromatic_ch = testing::build({6, 6, 6, 6, 6, 6}, {{0, 1, BondOrder::Aromatic},
                                                             {1, 2, BondOrder::Aromatic},
                                                             {2, 3, BondOrder::Aromatic},
                                                             {3, 4, BondOrder::Aromatic},
                                                             {4, 5, BondOrder::Aromatic},
                                                             {5, 0, BondOrder::Aromatic}});
  aromatic_ch.atom_mut(id(0))->hydrogens = 1;
  // Aromatic bonds no ring holds (SMILES refuses them; a molfile may hold them).
  testing::Bonds leaving = {{0, 1, BondOrder::Aromatic}, {1, 2, BondOrder::Aromatic}, {2, 3, BondOrder::Aromatic},
                            {3, 4, BondOrder::Aromatic}, {4, 5, BondOrder::Aromatic}, {5, 0, BondOrder::Aromatic},
                            {5, 6, BondOrder::Aromatic}, {6, 7, BondOrder::Single}};
  Molecule open_ch2 = pair(6, BondOrder::Single);
  open_ch2.atom_mut(id(0))->hydrogens = 2;
  Molecule full_ch3 = pair(6, BondOrder::Single);
  full_ch3.atom_mut(id(0))->hydrogens = 3;
  const std::vector<Case> cases = {
      {"nothing drawn", Molecule{}, "refused not-one-structure"},
      {"two structures, larger than the bound",
       testing::laid_out(std::string(35, 'C') + "." + std::string(35, 'C')), "refused not-one-structure"},
      // Atoms count with the hydrogens drawn: C19H40O has 60, C19H41N 61.
      {"60 atoms", with_hydrogen_atoms(testing::laid_out("OCCCCCCCCCCCCCCCCCCC")), "nonadecan-1-ol"},
      {"61 atoms", with_hydrogen_atoms(testing::laid_out("NCCCCCCCCCCCCCCCCCCC")), "refused too-big"},
      // Atom by atom in slot order, every check of one atom before the next.
      {"a charge, then boron", testing::laid_out("C[N+](C)(C)CB"), "refused charge"},
      {"boron, then a charge", testing::laid_out("BC[N+](C)(C)C"), "refused element:B"},
      {"an unspecified atom", testing::laid_out("*CC"), "refused element:R"},
      // Hydrogens written on a carbon: too few bonds are an open valence,
      // unless an aromatic bond makes the count unclear.
      {"CH2 on one single bond", std::move(open_ch2), "refused isotope-radical-or-r-group"},
      {"CH3 on one single bond", std::move(full_ch3), "ethane"},
      {"aromatic CH", std::move(aromatic_ch), "benzene"},
      {"an aromatic chain", testing::build({6, 6, 6}, {{0, 1, BondOrder::Aromatic}, {1, 2, BondOrder::Aromatic}}),
       "refused ring-system"},
      {"an aromatic bond leaving a ring", testing::build({6, 6, 6, 6, 6, 6, 6, 6}, leaving), "refused ring-system"},
      // Bonds.
      {"C=Cl", pair(17, BondOrder::Double), "refused group:a hypervalent halogen (lambda nomenclature)"},
      {"C:Cl", pair(17, BondOrder::Aromatic), "refused group:a hypervalent halogen (lambda nomenclature)"},
      {"quadruple", pair(6, BondOrder::Quadruple), "refused group:a quadruple bond"},
      {"dative", pair(8, BondOrder::Dative), "refused group:a dative bond"},
      {"hydrogen bond", pair(8, BondOrder::Hydrogen), "refused group:a hydrogen bond"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(outcome(name(c.molecule)), c.want);
  }
}

TEST(Naming, RefusalMessages) {
  const auto refused = name(testing::laid_out("C[Si](C)(C)C"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(),
            "Si is outside what this names: carbon, hydrogen, nitrogen, oxygen and the halogens.");
}

// The SMILES laid out, with `label` written on the atom at `index`.
Molecule labelled(std::string_view smiles, std::uint32_t index, std::string label) {
  Molecule m = testing::laid_out(smiles);
  m.atom_mut(id(index))->label = std::move(label);
  return m;
}

TEST(Naming, AbbreviationLabels) {
  struct Case {
    std::string_view what;
    Molecule molecule;
    std::string want;
  };
  Molecule big = with_hydrogen_atoms(testing::laid_out("CCCCCCCCCCCCCCCCCC"));  // 56 atoms
  big.atom_mut(id(big.atom_slots() - 1))->label = "Ph";
  std::vector<Case> cases;
  cases.push_back({"a group label", labelled("CC(=O)C", 3, "Ph"), "1-phenylethan-1-one"});
  cases.push_back({"a group starting with oxygen", labelled("CCC", 2, "OMe"), "methoxyethane"});
  cases.push_back({"its own element", labelled("CCCl", 2, "Cl"), "chloroethane"});
  cases.push_back({"blank", labelled("CCO", 2, " "), "ethanol"});
  cases.push_back({"a query label", labelled("*CC", 0, "A"), "refused element:R"});
  cases.push_back({"an R group", labelled("*CC", 0, "R1"), "refused element:R"});
  cases.push_back({"an R group on a carbon", labelled("CCC", 0, "R1"), "refused isotope-radical-or-r-group"});
  cases.push_back({"no such abbreviation", labelled("CCC", 2, "Xyz"), "refused group:a label this engine cannot expand"});
  cases.push_back({"a label between two atoms", labelled("CCC", 1, "Ph"), "refused group:a label this engine cannot expand"});
  cases.push_back({"past 60 atoms once expanded", std::move(big), "refused too-big"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(outcome(name(c.molecule)), c.want);
  }
  // The drawing keeps its label.
  const Molecule m = labelled("CC(=O)C", 3, "Ph");
  ASSERT_TRUE(name(m).has_value());
  EXPECT_EQ(m.atom(id(3))->label, "Ph");
  EXPECT_EQ(m.atom_count(), 4u);
}

TEST(Naming, StereoFactsLastOneCall) {
  // Naming one enantiomer inside an open scope leaves that scope's cache to
  // the molecule it was opened for: the mirror image reads as S afterwards.
  const Molecule r = testing::laid_out("C[C@@H](O)CC");
  const Molecule s = testing::laid_out("C[C@H](O)CC");
  const Molecule halide = testing::laid_out("ClC(=O)[C@@H](C)CCl");
  const StereoScope scope;
  EXPECT_EQ(name(r), "(2R)-butan-2-ol");
  EXPECT_EQ(name(halide), "(2S)-3-chloro-2-methylpropanoyl chloride");
  EXPECT_EQ(name(testing::laid_out("C[C@@H](O)CC.C")), std::unexpected(NameError::not_one_structure()));
  const StereoHandle facts = stereo_facts(s);
  ASSERT_EQ(facts->centres.size(), 1u);
  EXPECT_EQ(facts->centres[0].second, cip::Handedness::S);
}

TEST(Naming, OddStructures) {
  struct Case {
    std::string_view smiles;
    std::string_view want;
  };
  for (const Case& c : {
           Case{"[H][H]", "refused group:no carbon skeleton"},
           Case{"OO", "refused group:no carbon skeleton"},
           Case{"[C]", "refused isotope-radical-or-r-group"},
           // More bonds than the element takes, hydrogens written included.
           Case{"[CH5]", "refused isotope-radical-or-r-group"},
           Case{"C[H]C", "refused isotope-radical-or-r-group"},
           Case{"C[ClH]", "refused group:a hypervalent halogen (lambda nomenclature)"},
           Case{"[H]C([H])([H])[H]", "methane"},
           Case{"C=C=C", "propa-1,2-diene"},
           Case{"C=N", "refused group:a substituent"},
           Case{"CN=C=O", "refused group:a substituent"},
           Case{"CC(=O)[O-]", "refused charge"},
           Case{"C=[N+]=[N-]", "refused charge"},
           Case{"CN=O", "nitrosomethane"},
           Case{"C[N+]([O-])=O", "nitromethane"},
           Case{"FC(F)(Cl)Br", "bromo-chloro-difluoromethane"},
           Case{"C1=CC=CC=CC=C1", "cycloocta-1,3,5,7-tetraene"},
           Case{"C1CCCCCCCCCCCCCCCCCCCC1", "refused ring-system"},
           Case{"OC1=CC=CC=C1", "phenol"},
       }) {
    SCOPED_TRACE(c.smiles);
    EXPECT_EQ(outcome(name(testing::laid_out(c.smiles))), c.want);
  }
}

void expect_outcomes(std::initializer_list<Golden> table) {
  for (const Golden& g : table) {
    SCOPED_TRACE(g.smiles);
    EXPECT_EQ(outcome(name(testing::laid_out(g.smiles))), want(g));
  }
}

// A ring bonded through its own nitrogen was once taken for an amine or
// amide nitrogen of the parent, and its carbons named again as rings
// hanging on that nitrogen ("N,N-bis[1-(pyridin-3-yl)piperidin-2-yl]...").
TEST(Naming, RingNitrogenOfAnotherRingIsThatRingsAtom) {
  expect_outcomes({
      Golden{"c1cncc(c1)N1CCCCC1", "3-(piperidin-1-yl)pyridine"},
      Golden{"Nc1ccc(cc1)N1CCCCC1", "4-(piperidin-1-yl)aniline"},
      Golden{"Brc1cccnc1N1CCOCC1", "3-bromo-2-(morpholin-4-yl)pyridine"},
      Golden{"c1ccc2c(N3CCCCC3)c[nH]c2c1", "3-(piperidin-1-yl)-1H-indole"},
      Golden{"NC(=O)C1CCCCC1C(=O)N1CCOCC1", "2-[(morpholin-4-yl)-oxomethyl]cyclohexane-1-carboxamide"},
      // A lactam on another ring is that ring's ketone, not a second amide.
      Golden{"NC(=O)c1ccc(cc1)N1CCCC1=O", "4-(2-oxopyrrolidin-1-yl)benzamide"},
  });
}

// Two rings the engine has parents for, joined by a bond or through a
// nitrogen: the senior one is the parent, the other its substituent. A
// bicycle that alone carries the principal groups stays the parent beside
// a ring with a nitrogen.
TEST(Naming, TwoRingParentsJoined) {
  expect_outcomes({
      Golden{"CN1CCC[C@H]1c1cccnc1", "3-[(2S)-1-methylpyrrolidin-2-yl]pyridine"},
      Golden{"c1ccc(cc1)N1CCN(CC1)c1ccncc1", "1-phenyl-4-(pyridin-4-yl)piperazine"},
      Golden{"OC(=O)C1CCN(CC1)c1ncccc1", "1-(pyridin-2-yl)piperidine-4-carboxylic acid"},
      Golden{"O=C(Nc1cccnc1)c1cccc2ccccc12", "N-(pyridin-3-yl)naphthalene-1-carboxamide"},
      Golden{"c1ccc2c(NC3CNCCN3)cccc2c1", "N-(piperazin-2-yl)naphthalen-1-amine"},
      Golden{"OC(=O)c1ccc2ccccc2c1-c1ccncc1", "1-(pyridin-4-yl)naphthalene-2-carboxylic acid"},
      // Groups on both: no parent carries them all.
      Golden{"NC(=O)c1cncc(NC(=O)c2ccnnc2)c1", "", "group:a principal group off the ring"},
  });
}

// "Benzoyl" only for a benzene ring: a pyridine's bonds alternate as well.
TEST(Naming, BenzoylIsABenzeneRing) {
  expect_outcomes({
      Golden{"O=C(N1CCOCC1)c1ccccn1", "4-[oxo-(pyridin-2-yl)methyl]morpholine"},
      Golden{"O=C(Nc1ccccc1C(=O)O)c1ccccn1", "2-{[oxo-(pyridin-2-yl)methyl]amino}benzoic acid"},
      Golden{"O=C(c1ccccc1)N1CCOCC1", "4-benzoylmorpholine"},
      Golden{"O=C(Nc1ccccc1C(=O)O)c1ccccc1", "2-benzamidobenzoic acid"},
  });
}

// Every atom is in the name or the structure is refused: the oxygen on a
// nitrile carbon (a cyanate) is a branch like any other, once left out of
// the count of branches to name ("methanenitrile" for C11H17NO).
TEST(Naming, EveryAtomIsInTheName) {
  expect_outcomes({
      Golden{"N#COC1CCC2CCCCC2C1", "", "group:a substituent"},
      Golden{"COC#N", "methoxymethanenitrile"},
      Golden{"N#COc1ccccc1", "phenoxymethanenitrile"},
  });
}

// An acyl word that opens with a bare substituent set off by marks or a
// hyphen is enclosed before "amino": in "formyl(methyl)carbamoylamino" the
// formyl, in "amino-chloromethoxycarbonylamino" the first amino reads as on
// the amino nitrogen.
TEST(Naming, AcylAminoEnclosesAWordOpeningWithABareSubstituent) {
  expect_names({
      {"COC(=O)c1cc(NC(=O)N(C)C=O)c2ccnnc2c1", "methyl 5-{[formyl(methyl)carbamoyl]amino}cinnoline-7-carboxylate"},
      {"CCN(C)C(=O)NCCC(=O)O", "3-{[ethyl(methyl)carbamoyl]amino}propanoic acid"},
      {"CN(c1ccccc1)C(=O)Nc1ccccc1C(=O)O", "2-{[methyl(phenyl)carbamoyl]amino}benzoic acid"},
      {"NC(Cl)OC(=O)Nc1ccccc1C(=O)O", "2-[(amino-chloromethoxycarbonyl)amino]benzoic acid"},
      {"ClC(Br)OC(=O)Nc1ccccc1C(=O)O", "2-[(bromo-chloromethoxycarbonyl)amino]benzoic acid"},
      {"NC(OC(=O)Nc1ccccc1C(=O)O)N1CCCC1", "2-{[amino-(pyrrolidin-1-yl)methoxycarbonyl]amino}benzoic acid"},
      // Past a configuration of its own.
      {"N[C@@H](OC(=O)N[C@H]1CCCN[C@@H](CC(=O)O)C1)N1CCCC1",
       "2-((2R,4S)-4-{[(1R)-amino-(pyrrolidin-1-yl)methoxycarbonyl]amino}azepan-2-yl)acetic acid"},
      // Words that read right as they are stay so.
      {"CC(C)N(C(C)C)C(=O)Nc1ccccc1C(=O)O", "2-[bis(propan-2-yl)carbamoylamino]benzoic acid"},
      {"CC(C)NC(=O)Nc1ccccc1C(=O)O", "2-[(propan-2-yl)carbamoylamino]benzoic acid"},
      {"CN(C)C(=O)Nc1ccccc1C(=O)O", "2-(dimethylcarbamoylamino)benzoic acid"},
      {"CCN(C)C(=O)Oc1ccccc1C(=O)O", "2-[ethyl(methyl)carbamoyloxy]benzoic acid"},
      {"CC(Cl)(Br)OC(=O)Nc1ccccc1C(=O)O", "2-(1-bromo-1-chloroethoxycarbonylamino)benzoic acid"},
      {"C=CC(=O)Nc1ccccc1C(=O)O", "2-[(1-oxoprop-2-en-1-yl)amino]benzoic acid"},
  });
}

// Configurations inside prefixes and ester alkyl words are written with the
// prefix's own locants, however crowded the layout of the SMILES: a double
// bond whose end had both substituents fanned out on one side stated no
// geometry, and the name left it out.
TEST(Naming, ConfigurationsInsidePrefixesAreWritten) {
  expect_names({
      {"C/C=C(/C)[C@](C)(CC(N)=O)[C@H](O)C(=O)NC",
       "(2S,3S)-3-[(2Z)-but-2-en-2-yl]-2-hydroxy-N,3-dimethylpentanediamide"},
      {"C/C=C(/C)C(=O)c1c(Cl)cccc1C(=O)NC", "3-chloro-N-methyl-2-[(2Z)-2-methyl-1-oxobut-2-en-1-yl]benzamide"},
      {"CC/C(Cl)=C\\[C@H](OC(C)=O)C(=O)N(C)c1ccccc1",
       "(2S,3E)-4-chloro-1-(methyl-phenylamino)-1-oxohex-3-en-2-yl acetate"},
      {"C/C=C/C[C@H]1COC[C@](O)(/C=C(\\C)c2ccccc2)N1",
       "(3R,5S)-5-[(2E)-but-2-en-1-yl]-3-[(1E)-2-phenylprop-1-en-1-yl]morpholin-3-ol"},
      {"CC[C@@H](C)N/C(C)=C(\\C)c1c(C(=O)O)ccc2cnn(C)c12",
       "7-((2E)-3-{[(2R)-butan-2-yl]amino}but-2-en-2-yl)-1-methylindazole-6-carboxylic acid"},
      // Centres in side chains and in the alkyl of an ester.
      {"CC(=O)O[C@@H](C)CC", "(2S)-butan-2-yl acetate"},
      {"C[C@H](CC)Oc1ccccc1C(=O)O", "2-{[(2R)-butan-2-yl]oxy}benzoic acid"},
      {"C[C@H](CC)NC(=O)c1ccc(C(=O)O)cc1", "4-{[(2R)-butan-2-yl]carbamoyl}benzoic acid"},
      {"O=C(OC/C=C\\C)CCC(=O)O", "4-{[(2Z)-but-2-en-1-yl]oxy}-4-oxobutanoic acid"},
  });
}

// An "-ylidene" on an amide nitrogen leaves out the bond it hangs on, and no
// locant of the parent reaches that bond: with a stated geometry the
// structure is refused rather than named without it.
TEST(Naming, StatedGeometryOfAnImineOnANitrogenIsNotLeftOut) {
  expect_names({
      {"C/C=N/C(=O)C1CC1", "refused group:a substituent"},
      {"C/C=N\\C(=O)c1cccc2c(C=O)n[nH]c12", "refused group:a substituent"},
      {"CC=NC(=O)C1CC1", "N-ethylidenecyclopropane-1-carboxamide"},
      // On a carbon of the parent its locant carries the geometry.
      {"CC/C=C1/CCCCC1C(=O)O", "(2Z)-2-propylidenecyclohexane-1-carboxylic acid"},
  });
}

TEST(Naming, EveryDrugLikeStructureIsNamedOrRefusedQuickly) {
  const std::vector<std::string> set = testing::drug_like_smiles();
  ASSERT_FALSE(set.empty()) << "testdata/druglike.smi could not be read";
  std::size_t named = 0;
  std::size_t refused = 0;
  std::vector<Molecule> drawn;
  std::vector<double> costs;  // per structure, in processor seconds
  for (const std::string& smiles : set) {
    SCOPED_TRACE(smiles);
    const Molecule& m = drawn.emplace_back(testing::laid_out(smiles));
    ASSERT_GT(m.atom_count(), 0u);
    const double start = testing::thread_seconds();
    const auto result = name(m);
    costs.push_back(testing::thread_seconds() - start);
    if (result) {
      ++named;
      EXPECT_FALSE(result->empty());
      EXPECT_EQ(result->find("()"), std::string::npos);
    } else {
      ++refused;
      EXPECT_FALSE(result.error().message().empty());
    }
  }
  EXPECT_GT(named, 0u);
  EXPECT_GT(refused, 0u);
  // No structure costs far more than a typical one: size alone explains
  // tens of times the median, a search that blows up on one shape
  // thousands. The slowest is measured again, so that a moment when the
  // machine was busy does not count.
  std::vector<double> sorted = costs;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const double median = std::max(sorted[sorted.size() / 2], 1e-6);
  const auto slowest = static_cast<std::size_t>(std::max_element(costs.begin(), costs.end()) - costs.begin());
  const double again = testing::cost([&] { (void)name(drawn[slowest]); });
  EXPECT_LT(std::min(costs[slowest], again) / median, 200.0) << set[slowest];
}

}  // namespace
}  // namespace kelvane::naming
