#include "naming/ring_substituents.h"

#include <gtest/gtest.h>

#include "graph_builder.h"

#include "naming/substituents.h"
#include "stereo_drawing.h"

namespace kelvane::naming {
namespace {

using testing::id;

struct RingCase {
  std::string_view smiles;
  std::optional<std::string_view> name;  // none: the ring has no name as a substituent
  bool complex = true;
};

// The ring entered at the second atom of the SMILES from the first, which is
// the whole parent; named through the branch dispatch as a parent namer does.
void expect_ring(const RingCase& c) {
  SCOPED_TRACE(c.smiles);
  const Molecule m = testing::laid_out(c.smiles);
  ASSERT_GT(m.atom_count(), 1u);
  const Rings rings = Rings::build(m);
  const std::optional<Prefix> p = branch_name(m, rings, id(1), id(0), AtomSet{id(0)}, AtomSet{});
  EXPECT_EQ(p, ring_substituent(m, rings, id(1), id(0), AtomSet{}));
  ASSERT_EQ(p.has_value(), c.name.has_value()) << (p ? p->name : "");
  if (!p) return;
  EXPECT_EQ(p->name, *c.name);
  EXPECT_EQ(p->complex, c.complex);
}

TEST(RingSubstituents, Carbocycles) {
  for (const RingCase& c : {
           RingCase{"Cc1ccccc1", "phenyl", false},
           RingCase{"Cc1ccc(Cl)cc1", "4-chlorophenyl"},
           RingCase{"Cc1cc(Cl)ccc1Cl", "2,5-dichlorophenyl"},
           RingCase{"Cc1cccc(C)c1", "3-methylphenyl"},
           RingCase{"Cc1c(F)c(F)c(F)c(F)c1F", "2,3,4,5,6-pentafluorophenyl"},
           RingCase{"CC1CCCCC1", "cyclohexyl", false},
           RingCase{"CC1CC1", "cyclopropyl", false},
           RingCase{"CC1(C)CCCCC1", "1-methylcyclohexyl"},
           RingCase{"CC1C=CCCC1", "cyclohex-2-en-1-yl"},
           RingCase{"CC1CCC=CC1", "cyclohex-3-en-1-yl"},
           RingCase{"CC1C=CCC=C1", "cyclohexa-2,5-dien-1-yl"},
           // Prefixes decide the direction before the double bond does.
           RingCase{"CC1C=CCCC1Cl", "2-chlorocyclohex-5-en-1-yl"},
           RingCase{"CC1=CCCCC1", "cyclohex-1-en-1-yl"},
           RingCase{"CC1CCCCCCCCCCCCCCCCCCC1", "cycloicosyl", false},
           RingCase{"CC1CCCCCCCCCCCCCCCCCCCC1", std::nullopt},  // 21 carbons
           RingCase{"CC1CCCCC1[Si](C)(C)C", std::nullopt},      // a branch without a name
       }) {
    expect_ring(c);
  }
}

TEST(RingSubstituents, RetainedHeterocycles) {
  for (const RingCase& c : {
           RingCase{"Cc1cccnc1", "pyridin-3-yl"},
           RingCase{"Cc1ccccn1", "pyridin-2-yl"},
           RingCase{"Cc1ccncc1", "pyridin-4-yl"},
           RingCase{"Cc1cc(Cl)cnc1", "5-chloropyridin-3-yl"},
           RingCase{"CN1CCCCC1", "piperidin-1-yl"},
           RingCase{"CN1CCOCC1", "morpholin-4-yl"},
           RingCase{"CN1CCN(C)CC1", "4-methylpiperazin-1-yl"},
           RingCase{"CC1CCCO1", "oxolan-2-yl"},
           RingCase{"Cc1ccco1", "furan-2-yl"},
           RingCase{"Cc1cccs1", "thiophen-2-yl"},
           RingCase{"Cn1cccc1", "pyrrol-1-yl"},
           RingCase{"CC1OCCO1", "1,3-dioxolan-2-yl"},
           // A hyphen before a parent that begins with a locant.
           RingCase{"CC1(C)OCCO1", "2-methyl-1,3-dioxolan-2-yl"},
           RingCase{"CC1CCNC=C1", std::nullopt},  // a dihydropyridine
           RingCase{"Cc1cscn1", std::nullopt},    // a thiazole
       }) {
    expect_ring(c);
  }
}

TEST(RingSubstituents, FusedBicycles) {
  for (const RingCase& c : {
           // Naphthalene alone takes its own branch...
           RingCase{"Cc1ccc2ccccc2c1", "naphthalen-2-yl"},
           RingCase{"Cc1cccc2ccccc12", "naphthalen-1-yl"},
           RingCase{"Cc1ccc(Cl)c2ccccc12", "4-chloronaphthalen-1-yl"},
           // ...and numbers alike through the fused tables when other rings
           // are present.
           RingCase{"C(c1ccc2ccccc2c1)C1CC1", "naphthalen-2-yl"},
           RingCase{"Cc1c[nH]c2ccccc12", "1H-indol-3-yl"},
           RingCase{"Cn1ccc2ccccc21", "indol-1-yl"},
           RingCase{"Cc1nc2ccccc2[nH]1", "1H-benzimidazol-2-yl"},
           RingCase{"Cc1ccc2ccccc2n1", "quinolin-2-yl"},
           RingCase{"Cc1ccc2ncccc2c1", "quinolin-6-yl"},
           RingCase{"Cc1cc2cc(Cl)ccc2o1", "5-chloro-1-benzofuran-2-yl"},
           // A branch on a fusion atom has no locant to be written with, in
           // either branch; it is not left out of the name.
           RingCase{"Cc1ccc2ccccc2(C)c1", std::nullopt},
           RingCase{"C(c1ccc2ccccc2(C)c1)C1CC1", std::nullopt},
           RingCase{"Cc1ccc2sccc2c1", std::nullopt},  // a benzothiophene
           RingCase{"C1CCC2CCCCC2C1", std::nullopt},  // decalin is not aromatic
       }) {
    expect_ring(c);
  }
}

TEST(RingSubstituents, AttachmentAtAFusionAtomHasNoName) {
  // An indole entered at C3a, a naphthalene at C4a.
  for (const std::string_view smiles : {"Cc12ccccc1[nH]cc2", "Cc12ccccc1cccc2"}) {
    SCOPED_TRACE(smiles);
    const Molecule m = testing::laid_out(smiles);
    const Rings rings = Rings::build(m);
    ASSERT_EQ(rings.rings.size(), 2u);
    EXPECT_FALSE(ring_substituent(m, rings, id(1), id(0), AtomSet{}).has_value());
  }
}

TEST(RingSubstituents, Stereo) {
  for (const RingCase& c : {
           RingCase{"C[C@@H]1CCCC[C@H]1C", "(1R,2R)-2-methylcyclohexyl"},
           RingCase{"C[C@@H]1CCCO1", "(2R)-oxolan-2-yl"},
           RingCase{"C[C@H]1CC[C@H](C)CC1", "(1r,4r)-4-methylcyclohexyl"},
       }) {
    expect_ring(c);
  }
}

}  // namespace
}  // namespace kelvane::naming
