/*
 * Checks ring aromaticity, heavy-neighbour counts and amide recognition on small molecules written
 * as tables of atomic numbers and bonds. An atom's place in the element list is the index used in
 * the bond table and in AtomId. The aromaticity tests perceive the rings first, then pass the ring
 * list together with one ring's atoms, so both describe the molecule as it was at that moment.
 */
#include "chem/descriptors.h"

#include <gtest/gtest.h>

#include "graph_builder.h"

#include <cstdint>
#include <tuple>
#include <vector>

#include "chem/rings.h"

namespace {

using kelvane::AtomId;
using kelvane::BondOrder;
using kelvane::Molecule;

constexpr BondOrder S = BondOrder::Single;
constexpr BondOrder D = BondOrder::Double;
constexpr BondOrder T = BondOrder::Triple;
constexpr BondOrder A = BondOrder::Aromatic;

using kelvane::testing::Bonds;
using kelvane::testing::build;

TEST(Descriptors, AromaticRingTable) {
  struct Case {
    const char* name;
    std::vector<int> elements;
    Bonds bonds;
    bool aromatic;
  };
  // A ring passes when the electrons its atoms give sum to 4n + 2. Benzene has 6 x 1 = 6;
  // cyclobutadiene has 4 and cyclooctatetraene 8, so both fail. Furan's oxygen adds 2 to the
  // carbons' 4, again 6, while the saturated carbon of cyclopentadiene has nothing to give.
  const std::vector<Case> cases = {
      {"Kekule benzene", {6, 6, 6, 6, 6, 6}, {{0, 1, D}, {1, 2, S}, {2, 3, D}, {3, 4, S}, {4, 5, D}, {5, 0, S}}, true},
      {"aromatic benzene", {6, 6, 6, 6, 6, 6}, {{0, 1, A}, {1, 2, A}, {2, 3, A}, {3, 4, A}, {4, 5, A}, {5, 0, A}}, true},
      {"cyclobutadiene", {6, 6, 6, 6}, {{0, 1, D}, {1, 2, S}, {2, 3, D}, {3, 0, S}}, false},
      {"cyclooctatetraene", {6, 6, 6, 6, 6, 6, 6, 6},
       {{0, 1, D}, {1, 2, S}, {2, 3, D}, {3, 4, S}, {4, 5, D}, {5, 6, S}, {6, 7, D}, {7, 0, S}}, false},
      {"furan", {8, 6, 6, 6, 6}, {{0, 1, S}, {1, 2, D}, {2, 3, S}, {3, 4, D}, {4, 0, S}}, true},
      {"thiophene", {16, 6, 6, 6, 6}, {{0, 1, S}, {1, 2, D}, {2, 3, S}, {3, 4, D}, {4, 0, S}}, true},
      {"selenophene", {34, 6, 6, 6, 6}, {{0, 1, S}, {1, 2, D}, {2, 3, S}, {3, 4, D}, {4, 0, S}}, true},
      {"cyclopentadiene", {6, 6, 6, 6, 6}, {{0, 1, S}, {1, 2, D}, {2, 3, S}, {3, 4, D}, {4, 0, S}}, false},
      {"cyclohexadienone", {6, 6, 6, 6, 6, 6, 8},
       {{0, 1, S}, {1, 2, D}, {2, 3, S}, {3, 4, D}, {4, 5, S}, {5, 0, S}, {0, 6, D}}, false},
      // The sulfur would count 2 but for its exocyclic triple bond.
      {"triple bond at a ring atom", {16, 6, 6, 6, 6, 6},
       {{0, 1, S}, {1, 2, D}, {2, 3, S}, {3, 4, D}, {4, 0, S}, {0, 5, T}}, false},
      {"benzyne", {6, 6, 6, 6, 6, 6}, {{0, 1, T}, {1, 2, S}, {2, 3, D}, {3, 4, S}, {4, 5, D}, {5, 0, S}}, false},
      // Aromatic only part of the way: the nitrogen counts 2, the rest 1.
      {"partly aromatic pyrrole", {7, 6, 6, 6, 6}, {{0, 1, A}, {1, 2, D}, {2, 3, S}, {3, 4, D}, {4, 0, A}}, true},
      {"partly aromatic cyclopentadiene", {6, 6, 6, 6, 6}, {{0, 1, A}, {1, 2, D}, {2, 3, S}, {3, 4, D}, {4, 0, A}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Molecule m = build(c.elements, c.bonds);
    const auto rings = kelvane::rings::perceive(m);
    ASSERT_FALSE(rings.empty());
    EXPECT_EQ(kelvane::descriptors::is_aromatic_ring(m, rings, rings[0].atoms), c.aromatic);
  }
}

TEST(Descriptors, DoubleBondToAnotherRingCounts) {
  // Naphthalene drawn Kekule: the shared-edge double bond joins ring atoms.
  const Molecule m = build({6, 6, 6, 6, 6, 6, 6, 6, 6, 6},
                           {{0, 1, D}, {1, 2, S}, {2, 3, D}, {3, 4, S}, {4, 5, D}, {5, 0, S},
                            {4, 6, S}, {6, 7, D}, {7, 8, S}, {8, 9, D}, {9, 5, S}});
  // Both rings contain 4=5: one alternates 0=1, 2=3, 4=5 and the other 4=5, 6=7, 8=9, so both
  // count six electrons.
  const auto rings = kelvane::rings::perceive(m);
  ASSERT_EQ(rings.size(), 2u);
  EXPECT_TRUE(kelvane::descriptors::is_aromatic_ring(m, rings, rings[0].atoms));
  EXPECT_TRUE(kelvane::descriptors::is_aromatic_ring(m, rings, rings[1].atoms));
  // Without the ring list the partner of 4=5 counts as exocyclic.
  EXPECT_FALSE(kelvane::descriptors::is_aromatic_ring(m, {}, rings[0].atoms));
}

TEST(Descriptors, BrokenOrStaleRings) {
  Molecule m = build({6, 6, 6, 6, 6, 6}, {{0, 1, D}, {1, 2, S}, {2, 3, D}, {3, 4, S}, {4, 5, D}, {5, 0, S}});
  const auto rings = kelvane::rings::perceive(m);
  // Atoms not consecutive in the molecule.
  std::vector<AtomId> scrambled = rings[0].atoms;
  // In a ring of six this puts the atom from position 0 next to the one from position 3, which
  // lies opposite and is not bonded to it.
  std::swap(scrambled[0], scrambled[2]);
  EXPECT_FALSE(kelvane::descriptors::is_aromatic_ring(m, rings, scrambled));
  // The ring list was made before the removal and still names atom 3, whose id no longer refers to
  // an atom.
  m.remove_atom(AtomId{3, 0});
  EXPECT_FALSE(kelvane::descriptors::is_aromatic_ring(m, rings, rings[0].atoms));
}

TEST(Descriptors, HeavyNeighbors) {
  // C0 bonded to C1, H2, R3 (element 0) and O4.
  Molecule m = build({6, 6, 1, 0, 8}, {{0, 1, S}, {0, 2, S}, {0, 3, S}, {0, 4, S}});
  // The third argument is a neighbour to leave out. Without C1, the element 0 atom and O4 remain
  // and the hydrogen is ignored, giving 2. Atom 9 does not exist, so the next call leaves nothing
  // out and C1 counts too.
  EXPECT_EQ(kelvane::descriptors::heavy_neighbors(m, AtomId{0, 0}, AtomId{1, 0}), 2u);
  EXPECT_EQ(kelvane::descriptors::heavy_neighbors(m, AtomId{0, 0}, AtomId{9, 0}), 3u);
  // Slot 0 is in use, but the second number of the id does not match, so no atom is found.
  EXPECT_EQ(kelvane::descriptors::heavy_neighbors(m, AtomId{0, 1}, AtomId{9, 0}), 0u);
}

TEST(Descriptors, IsAmide) {
  // C0(=O1)N2, C3(=S4)N5, C6(-O7)N8.
  const Molecule m = build({6, 8, 7, 6, 16, 7, 6, 8, 7},
                           {{0, 1, D}, {0, 2, S}, {3, 4, D}, {3, 5, S}, {6, 7, S}, {6, 8, S}});
  EXPECT_TRUE(kelvane::descriptors::is_amide(m, AtomId{0, 0}, AtomId{2, 0}));
  EXPECT_TRUE(kelvane::descriptors::is_amide(m, AtomId{0, 0}, AtomId{5, 0}));  // the C-N bond is not looked at
  // The order matters: carbon first, nitrogen second. C=S or a single C-O bond does not qualify
  // the carbon, nor does an oxygen pass as the second atom.
  EXPECT_FALSE(kelvane::descriptors::is_amide(m, AtomId{2, 0}, AtomId{0, 0}));
  EXPECT_FALSE(kelvane::descriptors::is_amide(m, AtomId{3, 0}, AtomId{5, 0}));
  EXPECT_FALSE(kelvane::descriptors::is_amide(m, AtomId{6, 0}, AtomId{8, 0}));
  EXPECT_FALSE(kelvane::descriptors::is_amide(m, AtomId{0, 0}, AtomId{1, 0}));
}

}  // namespace
