#include "naming/view.h"

#include <gtest/gtest.h>

#include "graph_builder.h"

#include "stereo_drawing.h"

namespace kelvane::naming {
namespace {

using testing::id;

TEST(NamingView, HeavyNeighboursAndHydrogens) {
  // Explicit hydrogen atoms are hidden from the adjacency but counted.
  const Molecule m = testing::laid_out("[H]C([H])(Cl)C");
  EXPECT_EQ(heavy(m, id(1)), (std::vector<AtomId>{id(3), id(4)}));
  EXPECT_EQ(hydrogens(m, id(1)), 2u);
  EXPECT_EQ(hydrogens(m, id(4)), 3u);
  EXPECT_EQ(hydrogens(m, id(3)), 0u);
  EXPECT_TRUE(heavy(m, AtomId{1, 7}).empty());
  EXPECT_EQ(hydrogens(m, AtomId{99, 0}), 0u);
  EXPECT_EQ(skeleton(m), (std::vector<AtomId>{id(1), id(3), id(4)}));
}

TEST(NamingView, BondOrders) {
  const Molecule m = testing::laid_out("C=CC#N");
  EXPECT_EQ(order_between(m, id(0), id(1)), BondOrder::Double);
  EXPECT_EQ(order_between(m, id(2), id(3)), BondOrder::Triple);
  // Unbonded atoms read as single, like a single bond.
  EXPECT_EQ(order_between(m, id(0), id(3)), BondOrder::Single);
}

TEST(NamingView, NitroGroups) {
  struct Case {
    std::string_view smiles;
    std::uint32_t nitrogen;
    bool nitro;
  };
  for (const Case& c : {Case{"C[N+](=O)[O-]", 1, true}, Case{"CN(=O)=O", 1, true},
                        Case{"CON(=O)=O", 2, true},          // a nitrate ester: the third neighbour is not examined
                        Case{"CO[N+](=O)[O-]", 2, true},
                        Case{"C[N+](C)(C)[O-]", 1, false},   // an amine N-oxide: one terminal oxygen
                        Case{"[O-][N+]([O-])=O", 1, false},  // three terminal oxygens
                        Case{"C[N+](O)[O-]", 1, false},      // no double bond to an oxygen
                        Case{"C[N+](=O)O", 1, false},        // charges do not cancel
                        Case{"CN(C)C", 1, false}}) {
    SCOPED_TRACE(c.smiles);
    const Molecule m = testing::laid_out(c.smiles);
    EXPECT_EQ(nitro_atoms(m, id(c.nitrogen)).has_value(), c.nitro);
  }
  const Molecule m = testing::laid_out("C[N+](=O)[O-]");
  EXPECT_EQ(*nitro_atoms(m, id(1)), (std::array<AtomId, 3>{id(1), id(2), id(3)}));
}

TEST(NamingView, RingsOfAFusedPairAndAnIsolatedRing) {
  // Naphthalene (atoms 0-9, fusion atoms 3 and 8) joined by a bond to a
  // cyclopropane (atoms 10-12).
  const Molecule m = testing::laid_out("c1ccc2ccccc2c1C1CC1");
  const Rings rings = Rings::build(m);
  ASSERT_EQ(rings.rings.size(), 3u);
  EXPECT_EQ(rings.shared, (std::set<AtomId>{id(3), id(8)}));
  EXPECT_EQ(rings.aromatic, (std::vector<bool>{false, true, true}));
  // A fusion atom answers the last of its rings, and no isolated ring.
  const std::vector<AtomId>* fusion_ring = rings.containing(id(3));
  ASSERT_NE(fusion_ring, nullptr);
  EXPECT_EQ(fusion_ring, &rings.rings.back());
  EXPECT_EQ(rings.isolated(id(3)), nullptr);
  EXPECT_EQ(rings.isolated(id(0)), nullptr);
  ASSERT_NE(rings.isolated(id(11)), nullptr);
  EXPECT_EQ(rings.isolated(id(11))->size(), 3u);
  EXPECT_EQ(rings.containing(AtomId{11, 1}), nullptr);
  const std::vector<AtomId> atoms = rings.atoms();
  EXPECT_EQ(atoms.size(), 13u);
  EXPECT_TRUE(std::is_sorted(atoms.begin(), atoms.end()));
}

}  // namespace
}  // namespace kelvane::naming
