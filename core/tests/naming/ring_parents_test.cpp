#include "naming/ring_parents.h"

#include <gtest/gtest.h>

#include "stereo_drawing.h"
#include "graph_builder.h"

namespace kelvane::naming {
namespace {

using testing::id;

// The element symbols of a numbering, "NCCCCC".
std::string symbols(const Molecule& m, const std::vector<AtomId>& numbering) {
  std::string out;
  for (AtomId a : numbering) out += m.atom(a)->element.symbol();
  return out;
}

// "1NH 2C ...": each label with its element, "H" marking a nitrogen that
// carries hydrogen.
std::string labelled(const Molecule& m, const LabelledNumbering& numbering) {
  std::string out;
  for (const auto& [atom, label] : numbering) {
    if (!out.empty()) out += ' ';
    out += label;
    out += m.atom(atom)->element.symbol();
    if (m.atom(atom)->element.number == 7 && hydrogens(m, atom) > 0) out += 'H';
  }
  return out;
}

// "pyridine 2 NCCCCC": the retained monocycle the only ring fits, its number
// of numberings and the elements of the first; empty when none fits.
std::string monocycle(std::string_view smiles) {
  const Molecule m = testing::laid_out(smiles);
  const Rings rings = Rings::build(m);
  if (rings.rings.size() != 1) return "not one ring";
  const auto found = retained_heterocycle(m, rings, rings.rings[0]);
  if (!found) return "";
  return std::string(found->name) + " " + std::to_string(found->numberings.size()) + " " +
         symbols(m, found->numberings.front());
}

TEST(RingParents, RetainedMonocycles) {
  struct Case {
    std::string_view smiles;
    std::string_view want;
  };
  for (const Case& c : {
           Case{"c1ccncc1", "pyridine 2 NCCCCC"},
           Case{"C1CCNCC1", "piperidine 2 NCCCCC"},
           Case{"C1=CCNCC1", ""},  // one double bond, not aromatic
           Case{"C1COCCO1", "1,4-dioxane 4 OCCOCC"},
           Case{"C1OCOCC1", "1,3-dioxane 2 OCOCCC"},
           Case{"C1CCOOC1", ""},   // oxygens at 1 and 2 fit no row
           Case{"C1COCCN1", "morpholine 2 OCCNCC"},
           Case{"c1ccoc1", "furan 2 OCCCC"},
           Case{"c1ccsc1", "thiophene 2 SCCCC"},
           Case{"c1cc[nH]c1", "pyrrole 2 NCCCC"},
           Case{"c1cncnc1", "pyrimidine 2 NCNCCC"},
           Case{"C1CN1", "aziridine 2 NCC"},
           Case{"C1CCOC1", "oxolane 2 OCCCC"},
           Case{"C1OCOC1", "1,3-dioxolane 2 OCOCC"},
           Case{"C1CNOC1", "1,2-oxazolidine 1 ONCCC"},  // only one direction puts N at 2
           Case{"c1ccccc1", ""},
           Case{"C1CCCCC1", ""},
       }) {
    SCOPED_TRACE(c.smiles);
    EXPECT_EQ(monocycle(c.smiles), c.want);
  }
}

TEST(RingParents, PyridineNumbersFromNitrogenBothWays) {
  const Molecule m = testing::laid_out("c1ccncc1");
  const Rings rings = Rings::build(m);
  const auto found = retained_heterocycle(m, rings, rings.rings[0]);
  ASSERT_TRUE(found && found->numberings.size() == 2);
  const auto& forward = found->numberings[0];
  const auto& backward = found->numberings[1];
  EXPECT_EQ(forward.front(), id(3));
  EXPECT_EQ(backward.front(), id(3));
  EXPECT_TRUE(std::equal(forward.begin() + 1, forward.end(), backward.rbegin()));
}

TEST(RingParents, BenzeneTest) {
  using testing::build;
  const BondOrder S = BondOrder::Single, D = BondOrder::Double, A = BondOrder::Aromatic;
  const std::vector<int> six(6, 6);
  const auto ring = [](BondOrder a, BondOrder b, BondOrder c, BondOrder d, BondOrder e, BondOrder f) {
    return testing::Bonds{{0, 1, a}, {1, 2, b}, {2, 3, c}, {3, 4, d}, {4, 5, e}, {5, 0, f}};
  };
  const std::vector<AtomId> atoms{id(0), id(1), id(2), id(3), id(4), id(5)};
  EXPECT_TRUE(ring_is_benzene(build(six, ring(A, A, A, A, A, A)), atoms));
  EXPECT_TRUE(ring_is_benzene(build(six, ring(D, S, D, S, D, S)), atoms));
  EXPECT_TRUE(ring_is_benzene(build(six, ring(S, D, S, D, S, D)), atoms));
  EXPECT_FALSE(ring_is_benzene(build(six, ring(D, S, D, S, S, S)), atoms));
  EXPECT_FALSE(ring_is_benzene(build(six, ring(S, S, S, S, S, S)), atoms));
  EXPECT_FALSE(ring_is_benzene(build(six, ring(A, A, A, A, A, S)), atoms));
  EXPECT_FALSE(ring_is_benzene(testing::laid_out("C1CCCC1"), std::vector<AtomId>{id(0), id(1), id(2), id(3), id(4)}));
  // A pyridine's bonds alternate too.
  EXPECT_FALSE(ring_is_benzene(build({6, 6, 6, 6, 6, 7}, ring(A, A, A, A, A, A)), atoms));
  EXPECT_FALSE(ring_is_benzene(build({6, 6, 6, 6, 6, 7}, ring(D, S, D, S, D, S)), atoms));
}

// "indole 1 1NH 2C ...": the fused parent of the molecule's two rings, its
// number of numberings and the labelled atoms of the first; empty when none.
std::string bicycle(std::string_view smiles) {
  const Molecule m = testing::laid_out(smiles);
  const Rings rings = Rings::build(m);
  const auto found = fused_system(m, rings, std::nullopt);
  if (!found) return "";
  EXPECT_TRUE(std::is_sorted(found->atoms.begin(), found->atoms.end()));
  return std::string(found->name) + " " + std::to_string(found->numberings.size()) + " " +
         labelled(m, found->numberings.front());
}

TEST(RingParents, FusedBicycles) {
  struct Case {
    std::string_view smiles;
    std::string_view want;
  };
  for (const Case& c : {
           Case{"c1ccc2[nH]ccc2c1", "indole 1 1NH 2C 3C 3aC 4C 5C 6C 7C 7aC"},
           // Benzimidazole's NH takes label 1 whichever nitrogen it is.
           Case{"c1ccc2[nH]cnc2c1", "benzimidazole 1 1NH 2C 3N 3aC 4C 5C 6C 7C 7aC"},
           Case{"c1ccc2nc[nH]c2c1", "benzimidazole 1 1NH 2C 3N 3aC 4C 5C 6C 7C 7aC"},
           Case{"c1ccc2ncccc2c1", "quinoline 1 1N 2C 3C 4C 4aC 5C 6C 7C 8C 8aC"},
           Case{"c1ccc2cnccc2c1", "isoquinoline 1 1C 2N 3C 4C 4aC 5C 6C 7C 8C 8aC"},
           Case{"c1ccc2ccccc2c1", "naphthalene 4 1C 2C 3C 4C 4aC 5C 6C 7C 8C 8aC"},
           Case{"c1ccc2occc2c1", "1-benzofuran 1 1O 2C 3C 3aC 4C 5C 6C 7C 7aC"},
           Case{"c1ccc2ocnc2c1", "1,3-benzoxazole 1 1O 2C 3N 3aC 4C 5C 6C 7C 7aC"},
           Case{"c1ccc2[nH]ncc2c1", "indazole 1 1NH 2N 3C 3aC 4C 5C 6C 7C 7aC"},
           Case{"c1ccc2nccnc2c1", "quinoxaline 2 1N 2C 3C 4N 4aC 5C 6C 7C 8C 8aC"},
           Case{"c1ccc2oncc2c1", ""},       // oxygen next to nitrogen
           Case{"c1ccc2sccc2c1", ""},       // a benzothiophene
           Case{"O=c1ccc2ccccc2[nH]1", ""},  // an exocyclic C=O on the bicycle
           Case{"c1ccc2[nH]ccc2c1C1CC1", ""},  // a third ring and no anchor
           Case{"C1CCC2CCCCC2C1", ""},      // not aromatic
       }) {
    SCOPED_TRACE(c.smiles);
    EXPECT_EQ(bicycle(c.smiles), c.want);
  }
}

TEST(RingParents, AnchoredBicycle) {
  // An indole with a cyclopropyl on C4: anchored in the bicycle it is found,
  // anchored in the small ring it is not.
  const Molecule m = testing::laid_out("c1ccc2[nH]ccc2c1C1CC1");
  const Rings rings = Rings::build(m);
  const auto found = fused_system(m, rings, id(5));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->name, "indole");
  EXPECT_EQ(found->atoms.size(), 9u);
  EXPECT_FALSE(fused_system(m, rings, id(11)).has_value());
  // A third ring fused to the pair rejects it with or without an anchor.
  const Molecule anthracene = testing::laid_out("c1ccc2cc3ccccc3cc2c1");
  const Rings three = Rings::build(anthracene);
  EXPECT_FALSE(fused_system(anthracene, three, id(0)).has_value());
  EXPECT_FALSE(fused_system(anthracene, three, std::nullopt).has_value());
}

TEST(RingParents, LocantsAndIndicatedHydrogen) {
  const Molecule m = testing::laid_out("c1ccc2[nH]ccc2c1");
  const Rings rings = Rings::build(m);
  const auto found = fused_system(m, rings, std::nullopt);
  ASSERT_TRUE(found.has_value());
  const LabelledNumbering& numbering = found->numberings.front();
  EXPECT_EQ(Fused::locant(numbering, id(4)), 1u);  // the NH
  EXPECT_EQ(Fused::locant(numbering, id(6)), 3u);
  EXPECT_EQ(Fused::locant(numbering, id(3)), std::nullopt);  // 7a
  EXPECT_EQ(Fused::locant(numbering, AtomId{40, 0}), std::nullopt);
  EXPECT_EQ(indicated_hydrogen(m, numbering), "1H-");

  const Molecule q = testing::laid_out("c1ccc2ncccc2c1");
  const Rings q_rings = Rings::build(q);
  EXPECT_EQ(indicated_hydrogen(q, fused_system(q, q_rings, std::nullopt)->numberings.front()), "");
}

TEST(RingParents, SeniorRing) {
  struct Case {
    std::string_view smiles;
    std::optional<std::uint32_t> holds;  // an atom of the winning ring
  };
  for (const Case& c : {
           Case{"c1ccccc1-c1ccncc1", 6},           // nitrogen first
           Case{"C1CCCCC1c1ccccc1", 0},            // a tie: the lower atom index
           Case{"c1ccccc1C1CCCCC1", 0},
           Case{"c1ccncc1-c1ccc(O)cc1", 6},        // the ring carrying the group
           Case{"c1ccncc1-c1ccc(C(=O)O)cc1", 6},   // a carbo group counts for its ring
           Case{"C1CC1C1CCCC1", 3},                // the larger ring
           Case{"C1CC1C1CCOC1", 3},                // a heteroatom before size
           Case{"c1ccc2ccccc2c1", std::nullopt},   // every ring fused
       }) {
    SCOPED_TRACE(c.smiles);
    const Molecule m = testing::laid_out(c.smiles);
    const Rings rings = Rings::build(m);
    const auto groups = principal(m, rings.atoms());
    ASSERT_TRUE(groups.has_value());
    const auto ring = senior_ring(m, rings, *groups);
    ASSERT_EQ(ring.has_value(), c.holds.has_value());
    if (ring) {
      EXPECT_TRUE(contains(*ring, id(*c.holds)));
    }
  }
}

}  // namespace
}  // namespace kelvane::naming
