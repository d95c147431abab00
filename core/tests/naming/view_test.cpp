#include "naming/view.h"

#include <gtest/gtest.h>

#include "formats/smiles.h"

namespace kelvane::naming {
namespace {

Molecule read(std::string_view smiles) {
  auto m = formats::smiles::read(smiles);
  EXPECT_TRUE(m.has_value()) << smiles;
  return m ? std::move(*m) : Molecule{};
}

AtomId at(std::uint32_t index) { return AtomId{index, 0}; }

TEST(NamingView, HeavyNeighboursAndHydrogens) {
  // Explicit hydrogen atoms are hidden from the adjacency but counted.
  const Molecule m = read("[H]C([H])(Cl)C");
  EXPECT_EQ(heavy(m, at(1)), (std::vector<AtomId>{at(3), at(4)}));
  EXPECT_EQ(hydrogens(m, at(1)), 2u);
  EXPECT_EQ(hydrogens(m, at(4)), 3u);
  EXPECT_EQ(hydrogens(m, at(3)), 0u);
  EXPECT_TRUE(heavy(m, AtomId{1, 7}).empty());
  EXPECT_EQ(hydrogens(m, AtomId{99, 0}), 0u);
  EXPECT_EQ(skeleton(m), (std::vector<AtomId>{at(1), at(3), at(4)}));
}

TEST(NamingView, BondOrders) {
  const Molecule m = read("C=CC#N");
  EXPECT_EQ(order_between(m, at(0), at(1)), BondOrder::Double);
  EXPECT_EQ(order_between(m, at(2), at(3)), BondOrder::Triple);
  // Unbonded atoms read as single, like a single bond.
  EXPECT_EQ(order_between(m, at(0), at(3)), BondOrder::Single);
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
    const Molecule m = read(c.smiles);
    EXPECT_EQ(nitro_atoms(m, at(c.nitrogen)).has_value(), c.nitro);
  }
  const Molecule m = read("C[N+](=O)[O-]");
  EXPECT_EQ(*nitro_atoms(m, at(1)), (std::array<AtomId, 3>{at(1), at(2), at(3)}));
}

TEST(NamingView, RingsOfAFusedPairAndAnIsolatedRing) {
  // Naphthalene (atoms 0-9, fusion atoms 3 and 8) joined by a bond to a
  // cyclopropane (atoms 10-12).
  const Molecule m = read("c1ccc2ccccc2c1C1CC1");
  const Rings rings = Rings::build(m);
  ASSERT_EQ(rings.rings.size(), 3u);
  EXPECT_EQ(rings.shared, (std::set<AtomId>{at(3), at(8)}));
  EXPECT_EQ(rings.aromatic, (std::vector<bool>{false, true, true}));
  // A fusion atom answers the last of its rings, and no isolated ring.
  const std::vector<AtomId>* fusion_ring = rings.containing(at(3));
  ASSERT_NE(fusion_ring, nullptr);
  EXPECT_EQ(fusion_ring, &rings.rings.back());
  EXPECT_EQ(rings.isolated(at(3)), nullptr);
  EXPECT_EQ(rings.isolated(at(0)), nullptr);
  ASSERT_NE(rings.isolated(at(11)), nullptr);
  EXPECT_EQ(rings.isolated(at(11))->size(), 3u);
  EXPECT_EQ(rings.containing(AtomId{11, 1}), nullptr);
  const std::vector<AtomId> atoms = rings.atoms();
  EXPECT_EQ(atoms.size(), 13u);
  EXPECT_TRUE(std::is_sorted(atoms.begin(), atoms.end()));
}

}  // namespace
}  // namespace kelvane::naming
