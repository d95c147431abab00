/*
 * Checks the valence rules for an element and charge alone, then for atoms inside molecules. The
 * molecule tests mostly take an atom among carbons from centre_with and change its hydrogens,
 * radical or bonds before asking. The answers hang together: the order sum includes the ring
 * double bond an aromatic atom takes, and hydrogens fill the gap from that sum to the next
 * valence, less what a radical takes. A missing count means that none can be worked out, which
 * differs from 0.
 */
#include "chem/valence.h"

#include <gtest/gtest.h>

namespace kelvane::valence {
namespace {

Atom atom(int z, int charge = 0) {
  Atom a;
  a.element = Element(static_cast<std::uint8_t>(z));
  a.charge = static_cast<std::int8_t>(charge);
  return a;
}

// A centre with `n` single-bonded carbon neighbours.
std::pair<Molecule, AtomId> centre_with(int z, int charge, int n, BondOrder order = BondOrder::Single) {
  Molecule m;
  const AtomId c = m.add_atom(atom(z, charge));
  // The neighbours are not bonded to each other, so even an aromatic centre sits in no ring here;
  // its own bonds decide.
  for (int i = 0; i < n; ++i) m.add_bond(c, m.add_atom(atom(6)), order);
  return {std::move(m), c};
}

TEST(Valence, AllowedValencesFollowTheOctetShift) {
  struct Case {
    int z, charge;
    std::vector<std::uint8_t> want;
  };
  // Sulfur shows the shift on a whole list: {2, 4, 6} when neutral becomes {3, 5, 7} at +1.
  // Nitrogen goes from 3 to 4 at +1 and to 2 at -1, while carbon drops from 4 to 3 either way. An
  // empty list means no valence at all, as for iron or a charge too large for the element; {0}, as
  // for Na+, is a valence that allows no bond.
  for (const Case& c : std::vector<Case>{{7, 1, {4}},
                                         {8, 1, {3}},
                                         {16, 1, {3, 5, 7}},
                                         {7, -1, {2}},
                                         {8, -1, {1}},
                                         {6, -1, {3}},
                                         {6, 1, {3}},
                                         {5, -1, {4}},
                                         {11, 1, {0}},
                                         {12, 2, {0}},
                                         {9, -1, {0}},
                                         {8, -2, {0}},
                                         {1, -1, {2}},
                                         {7, 6, {}},
                                         {6, -5, {}},
                                         {26, 2, {}},
                                         {16, 0, {2, 4, 6}}})
    EXPECT_EQ(allowed_valences(Element(static_cast<std::uint8_t>(c.z)), static_cast<std::int8_t>(c.charge)), c.want)
        << c.z << " " << c.charge;
}

TEST(Valence, AcceptedValencesAddThoseOfTheNeutralElementWithAsManyElectrons) {
  struct Case {
    int z, charge;
    std::vector<std::uint8_t> want;
  };
  // The neutral partner is the element at z minus charge. Phosphorus at -1 has 3 - 1 and 5 - 1, so
  // {2, 4}, and sulfur at 15 + 1 = 16 adds {2, 4, 6}; the merged list is sorted and holds each
  // value once. Antimony at -3 points at xenon, 51 + 3 = 54, which has no valences, so its own {0,
  // 2} stay.
  for (const Case& c : std::vector<Case>{// Anions with sulfur's electrons (PF6-, AsF6-, SbF6-, SiF6 2-, AlF6 3-).
                                         {15, -1, {2, 4, 6}},
                                         {33, -1, {2, 4, 6}},
                                         {51, -1, {2, 4, 6}},
                                         {14, -2, {2, 4, 6}},
                                         {13, -3, {2, 4, 6}},
                                         // Every allowed valence stays.
                                         {16, -1, {1, 3, 5, 7}},
                                         {17, 1, {2, 4, 6, 8}},
                                         {51, 1, {2, 4, 6}},
                                         {7, 1, {4}},
                                         {5, -1, {4}},
                                         // A neighbour across the period's end, or one without valences,
                                         // adds nothing.
                                         {9, -2, {}},
                                         {11, 1, {0}},
                                         {51, -3, {0, 2}},
                                         {83, -1, {2, 4}},
                                         {1, 1, {0}},
                                         // Uncharged atoms and atoms without valences keep their own.
                                         {15, 0, {3, 5}},
                                         {54, 1, {}},
                                         {26, 2, {}}})
    EXPECT_EQ(accepted_valences(Element(static_cast<std::uint8_t>(c.z)), static_cast<std::int8_t>(c.charge)), c.want)
        << c.z << " " << c.charge;
}

TEST(Valence, ImplicitHydrogens) {
  struct Case {
    int z, charge, bonds;
    std::optional<std::uint8_t> want;
  };
  // Hydrogens go up to the lowest valence that the bonds do not exceed: sulfur with 3 bonds passes
  // 2 and reaches 4, which gives 1. With 7 bonds it is past 6 and no count can be given.
  for (const Case& c : std::vector<Case>{{6, 0, 4, 0},
                                         {6, 0, 5, std::nullopt},
                                         {6, 0, 0, 4},
                                         {16, 0, 3, 1},
                                         {16, 0, 7, std::nullopt},
                                         {7, 1, 0, 4},
                                         {8, 0, 0, 2},
                                         {11, 1, 0, 0},
                                         {26, 0, 0, std::nullopt},
                                         {0, 0, 1, std::nullopt},
                                         {2, 0, 0, std::nullopt},
                                         {200, 0, 1, std::nullopt}}) {
    auto [m, centre] = centre_with(c.z, c.charge, c.bonds);
    EXPECT_EQ(implicit_hydrogens(m, centre), c.want) << c.z << " " << c.charge << " " << c.bonds;
  }
  auto [m, c] = centre_with(6, 0, 4);
  // Five bonds alone would give no count, as in the table; the stated 0 is returned without regard
  // to them.
  m.atom_mut(c)->hydrogens = 0;
  m.add_bond(c, m.add_atom(atom(6)));
  EXPECT_EQ(implicit_hydrogens(m, c), 0);
  EXPECT_FALSE(implicit_hydrogens(m, AtomId{99, 0}));
}

TEST(Valence, RadicalsTakeFewerHydrogens) {
  struct Case {
    int z, bonds;
    Radical radical;
    std::optional<std::uint8_t> hydrogens = std::nullopt;  // stated count
    std::optional<std::uint8_t> want;
  };
  // A doublet takes one place and a singlet or triplet two. Carbon with one bond has 4 - 1 - 1 = 2
  // hydrogens as a doublet and 4 - 1 - 2 = 1 as a singlet. With three bonds a triplet would come
  // to -1, which is held at 0.
  for (const Case& c : std::vector<Case>{{6, 1, Radical::Doublet, std::nullopt, 2},
                                         {6, 2, Radical::Triplet, std::nullopt, 0},
                                         {6, 1, Radical::Singlet, std::nullopt, 1},
                                         {8, 1, Radical::Doublet, std::nullopt, 0},
                                         {7, 1, Radical::Doublet, std::nullopt, 1},
                                         {17, 0, Radical::Doublet, std::nullopt, 0},
                                         // Never below none; a sum past every valence stays undetermined.
                                         {6, 4, Radical::Doublet, std::nullopt, 0},
                                         {6, 3, Radical::Triplet, std::nullopt, 0},
                                         {6, 5, Radical::Doublet, std::nullopt, std::nullopt},
                                         // A stated count is the count.
                                         {6, 1, Radical::Doublet, 3, 3}}) {
    auto [m, centre] = centre_with(c.z, 0, c.bonds);
    m.atom_mut(centre)->radical = c.radical;
    m.atom_mut(centre)->hydrogens = c.hydrogens;
    EXPECT_EQ(implicit_hydrogens(m, centre), c.want) << c.z << " " << c.bonds << " " << static_cast<int>(c.radical);
  }
}

TEST(Valence, AromaticAtoms) {
  // Benzene-like carbon: two aromatic bonds and the double kekulization gives.
  auto [benzene, c] = centre_with(6, 0, 2, BondOrder::Aromatic);
  // Two aromatic bonds count 1 each and the double adds 1, so carbon has 4 - 3 = 1 hydrogen left.
  // The nitrogen below has the same sum but valence 3, so none.
  EXPECT_EQ(bond_order_sum(benzene, c), 3u);
  EXPECT_EQ(implicit_hydrogens(benzene, c), 1);
  auto [pyridine, n] = centre_with(7, 0, 2, BondOrder::Aromatic);
  EXPECT_EQ(implicit_hydrogens(pyridine, n), 0);
  pyridine.atom_mut(n)->hydrogens = 1;  // pyrrole-type [nH]
  // The hydrogen fills the valence, 2 + 1 = 3, and leaves no room for the double.
  EXPECT_FALSE(takes_aromatic_double(pyridine, n));
  EXPECT_EQ(implicit_hydrogens(pyridine, n), 1);
  auto [pyridinium, np] = centre_with(7, 1, 3, BondOrder::Aromatic);
  EXPECT_TRUE(takes_aromatic_double(pyridinium, np));
  auto [substituted, ns] = centre_with(7, 0, 2, BondOrder::Aromatic);
  substituted.add_bond(ns, substituted.add_atom(atom(6)));
  EXPECT_FALSE(takes_aromatic_double(substituted, ns));
  // A pyridine nitrogen bound to a metal by a dative bond stays pyridine-like.
  auto [bound, nb] = centre_with(7, 0, 2, BondOrder::Aromatic);
  bound.add_bond(bound.add_atom(atom(26)), nb, BondOrder::Dative);
  EXPECT_TRUE(takes_aromatic_double(bound, nb));
  // The dative bond adds nothing to the nitrogen's sum; counted as 1 it would bring 2 + 1 + 1 = 4,
  // past valence 3.
  EXPECT_EQ(implicit_hydrogens(bound, nb), 0);
  // A carbon with a double bond already gets no extra order.
  auto [fused, cf] = centre_with(6, 0, 2, BondOrder::Aromatic);
  fused.add_bond(cf, fused.add_atom(atom(8)), BondOrder::Double);
  EXPECT_EQ(bond_order_sum(fused, cf), 4u);
  auto [cation, cc] = centre_with(6, 1, 2, BondOrder::Aromatic);
  EXPECT_FALSE(takes_aromatic_double(cation, cc));
}

TEST(Valence, AromaticDoubleBondOfAnAtomBoundToAMetal) {
  // Taken as dative, a single bond to a metal leaves a ring nitrogen room
  // for a double bond; a hydrogen, a bond to a non-metal or a double bond
  // leaves none, and an atom not single-bonded to a metal is not a ligand.
  struct Case {
    const char* name;
    int partner;  // atomic number of the third neighbour, 0 for none
    BondOrder order;
    std::optional<std::uint8_t> hydrogens;
    // as_drawn counts the third bond as it stands; as_ligand counts a single bond to a metal as
    // dative. For platinum, 2 + 1 = 3 fills the nitrogen as drawn, and without that 1 the double
    // fits. A nitrogen with a dative bond or none gives false for as_ligand, so no row has both
    // true.
    bool as_drawn, as_ligand;
  };
  const std::vector<Case> cases = {
      {"bound to platinum", 78, BondOrder::Single, std::nullopt, false, true},
      {"bound to zinc", 30, BondOrder::Single, std::nullopt, false, true},
      {"bound by a dative bond", 78, BondOrder::Dative, std::nullopt, true, false},
      {"bound to carbon", 6, BondOrder::Single, std::nullopt, false, false},
      {"bound to platinum, with a hydrogen", 78, BondOrder::Single, std::uint8_t{1}, false, false},
      {"double-bonded to platinum", 78, BondOrder::Double, std::nullopt, false, false},
      {"unbound", 0, BondOrder::Single, std::nullopt, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [m, n] = centre_with(7, 0, 2, BondOrder::Aromatic);
    m.atom_mut(n)->hydrogens = c.hydrogens;
    if (c.partner != 0) m.add_bond(n, m.add_atom(atom(c.partner)), c.order);
    EXPECT_EQ(takes_aromatic_double(m, n), c.as_drawn);
    EXPECT_EQ(takes_aromatic_double_as_ligand(m, n), c.as_ligand);
  }
}

TEST(Valence, MultiCentreBondsInTheOrderSum) {
  // The sum for b grows as bonds are added, so the steps must stay in this order. Being a centre
  // adds 1, and n memberships together add n / 2 rounded up: 1, 1 and 2 for one, two and three.
  // The second membership therefore leaves the sum at 2.
  Molecule m;
  const AtomId b = m.add_atom(atom(5));
  std::vector<AtomId> h;
  for (int i = 0; i < 6; ++i) h.push_back(m.add_atom(atom(1)));
  const AtomId other = m.add_atom(atom(5));
  ASSERT_TRUE(m.add_multi(b, {h[0], h[1]}, true));
  EXPECT_EQ(bond_order_sum(m, b), 1u);  // centre of one
  ASSERT_TRUE(m.add_multi(other, {b, h[2]}, true));
  EXPECT_EQ(bond_order_sum(m, b), 2u);  // + member of one: ceil(1/2)
  ASSERT_TRUE(m.add_multi(h[3], {b, h[4]}, true));
  EXPECT_EQ(bond_order_sum(m, b), 2u);  // member of two: +1
  ASSERT_TRUE(m.add_multi(h[5], {b, h[4]}, true));
  EXPECT_EQ(bond_order_sum(m, b), 3u);  // member of three: +2
  ASSERT_TRUE(m.add_multi(h[0], {b, h[1], h[2]}, false));
  EXPECT_EQ(bond_order_sum(m, b), 3u);  // haptic adds nothing
}

TEST(Valence, ListValences) {
  EXPECT_EQ(list_valences({}), "no standard valence");
  // The last value is joined with "or" and earlier ones with commas; an empty list still gives
  // words, not an empty string.
  EXPECT_EQ(list_valences({3}), "3");
  EXPECT_EQ(list_valences({3, 5}), "3 or 5");
  EXPECT_EQ(list_valences({1, 3, 5, 7}), "1, 3, 5 or 7");
}

}  // namespace
}  // namespace kelvane::valence
