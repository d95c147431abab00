#include "naming/carbonyl_classes.h"

#include <gtest/gtest.h>

#include "naming/groups.h"
#include "naming/stereo_prefix.h"
#include "stereo_drawing.h"

namespace kelvane::naming {
namespace {

std::string result_text(const std::expected<std::string, NameError>& name) {
  return name ? *name : "refused " + name.error().code();
}

TEST(CarbonylClasses, AcylHalideNameFromTheAcidName) {
  struct Case {
    std::string_view acid;
    std::uint8_t halogen;
    std::size_t count;
    std::string_view want;
  };
  for (const Case& c : {
           Case{"acetic acid", 17, 1, "acetyl chloride"},
           Case{"formic acid", 9, 1, "formyl fluoride"},
           Case{"benzoic acid", 35, 1, "benzoyl bromide"},
           Case{"2-methylpropanoic acid", 53, 1, "2-methylpropanoyl iodide"},
           Case{"cyclohexanecarboxylic acid", 17, 1, "cyclohexanecarbonyl chloride"},
           Case{"ethanedioic acid", 17, 2, "ethanedioyl dichloride"},
           Case{"benzene-1,3,5-tricarboxylic acid", 17, 3, "benzene-1,3,5-tricarbonyl trichloride"},
           Case{"butane-1,2,3,4-tetracarboxylic acid", 17, 4, "butane-1,2,3,4-tetracarbonyl tetrachloride"},
           // Not an acid name, an acid group left as a prefix, no acyl
           // word, and five halide groups.
           Case{"ethanol", 17, 1, "refused group:an acyl halide of this kind"},
           Case{"3-carboxypentanedioic acid", 17, 2, "refused group:an acyl halide of this kind"},
           Case{"4-carboxybenzoic acid", 17, 1, "refused group:an acyl halide of this kind"},
           Case{"benzoate acid", 17, 1, "refused group:an acyl halide of this kind"},
           Case{"pentane-1,1,2,3,3-pentacarboxylic acid", 17, 5, "refused group:an acyl halide of this kind"},
       }) {
    SCOPED_TRACE(c.acid);
    EXPECT_EQ(result_text(acyl_halide_name(c.acid, c.halogen, c.count)), c.want);
  }
}

// The acid copy's SMILES-order elements, or the refusal's code.
std::string acid_of(std::string_view smiles) {
  const Molecule m = testing::laid_out(smiles);
  std::vector<AcylHalide> pairs;
  for (AtomId a : m.atom_ids()) {
    const std::uint8_t z = m.atom(a)->element.number;
    if (z != 9 && z != 17 && z != 35 && z != 53) continue;
    for (AtomId c : m.neighbors(a))
      if (has_carbonyl_oxygen(m, c)) pairs.push_back({a, c});
  }
  auto acid = acyl_halide_acid(m, pairs);
  if (!acid) return "refused " + acid.error().code();
  std::string out;
  for (AtomId a : acid->atom_ids()) out += acid->atom(a)->element.symbol();
  return out;
}

TEST(CarbonylClasses, AcylHalideAcidCopy) {
  EXPECT_EQ(acid_of("CC(Cl)=O"), "CCOO");
  EXPECT_EQ(acid_of("ClC(=O)C(Cl)=O"), "OCOCOO");
  EXPECT_EQ(acid_of("ClC(=O)CCCl"), "OCOCCCl");  // the alkyl chlorine stays
  for (std::string_view refused : {
           "ClC(Cl)=O",           // two halogens on one carbon
           "ClC(=O)CC(Br)=O",     // mixed halogens
           "NC(Cl)=O",            // a nitrogen on the acyl carbon
           "ClC(=O)CC(=O)OC",     // an ester beside the halide
           "ClC(=O)CC(=O)O",      // an acid beside it
       }) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(acid_of(refused), "refused group:an acyl halide of this kind");
  }
}

std::string carbamate(std::string_view smiles) {
  const Molecule m = testing::laid_out(smiles);
  const StereoScope scope;
  const auto name = carbamate_name(m, Rings::build(m));
  return name ? result_text(*name) : "not a carbamate";
}

TEST(CarbonylClasses, Carbamates) {
  struct Case {
    std::string_view smiles;
    std::string_view want;
  };
  for (const Case& c : {
           Case{"COC(N)=O", "methyl carbamate"},
           Case{"CNC(=O)OC", "methyl N-methylcarbamate"},
           Case{"CCOC(=O)N(C)C", "ethyl N,N-dimethylcarbamate"},
           Case{"CCN(C)C(=O)OC", "methyl N-ethyl-N-methylcarbamate"},
           Case{"CC(C)N(C(C)C)C(=O)OC", "methyl N,N-bis(propan-2-yl)carbamate"},
           Case{"CC(C)NC(=O)OCC", "ethyl N-(propan-2-yl)carbamate"},
           Case{"CNC(=O)Oc1cccc2ccccc12", "naphthalen-1-yl N-methylcarbamate"},
           // Of two carbamates, the one with fewer nitrogen prefixes names
           // the structure, the other becoming a prefix of its alkyl word.
           Case{"CNC(=O)OCCOC(N)=O", "2-(methylcarbamoyloxy)ethyl carbamate"},
           // Not carbamates: an acid, a ring nitrogen, another acyl oxygen.
           Case{"NC(=O)O", "not a carbamate"},
           Case{"O=C1NCCO1", "not a carbamate"},
           Case{"COC(=O)N1CCCCC1", "not a carbamate"},
           Case{"COC(N)=O.CC(=O)OC", "not a carbamate"},
           Case{"CC(=O)O", "not a carbamate"},
           // Refused.
           Case{"C=NC(=O)OC", "refused group:a carbamate on this nitrogen"},
           Case{"NC(=O)ON", "refused group:a carbamate"},
           Case{"NC(=O)OC[Si](C)(C)C", "refused group:a carbamate"},
           Case{"CN([Si](C)(C)C)C(=O)OC", "refused group:a carbamate"},
       }) {
    SCOPED_TRACE(c.smiles);
    EXPECT_EQ(carbamate(c.smiles), c.want);
  }
}

std::string urea(std::string_view smiles) {
  const Molecule m = testing::laid_out(smiles);
  const StereoScope scope;
  const auto name = urea_name(m, Rings::build(m));
  return name ? result_text(*name) : "not a urea";
}

TEST(CarbonylClasses, Ureas) {
  struct Case {
    std::string_view smiles;
    std::string_view want;
  };
  for (const Case& c : {
           Case{"NC(N)=O", "urea"},
           Case{"CNC(=O)NC", "N,N'-dimethylurea"},
           Case{"CN(C)C(N)=O", "N,N-dimethylurea"},
           Case{"NC(=O)N(C)C", "N,N-dimethylurea"},
           Case{"CN(C)C(=O)N(C)C", "N,N,N',N'-tetramethylurea"},
           // Whichever nitrogen comes first, the first prefix in name order
           // sits on N.
           Case{"CCNC(=O)NC", "N-ethyl-N'-methylurea"},
           Case{"CNC(=O)NCC", "N-ethyl-N'-methylurea"},
           Case{"OCCNC(N)=O", "N-(2-hydroxyethyl)urea"},
           Case{"NC(=O)NO", "N-hydroxyurea"},
           // Not ureas: two urea carbons, a more senior acid, a ring
           // nitrogen, a ring carbon.
           Case{"CNC(=O)NC(=O)NC", "not a urea"},
           Case{"NC(=O)NCC(=O)O", "not a urea"},
           Case{"NC(=O)N1CCCCC1", "not a urea"},
           Case{"O=C1NCCN1", "not a urea"},
           Case{"NC(=O)N[Si](C)(C)C", "refused group:a substituent"},
       }) {
    SCOPED_TRACE(c.smiles);
    EXPECT_EQ(urea(c.smiles), c.want);
  }
}

}  // namespace
}  // namespace kelvane::naming
