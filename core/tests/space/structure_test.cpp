#include "space/structure.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "space/orders.h"
#include "space_fixtures.h"

namespace kelvane::formats::coords3d {
namespace {

Atom3 at(std::uint8_t element, double x, double y = 0.0, double z = 0.0) { return testing::atom3(element, x, y, z); }

// Bonds from the distances, all single, no charges.
Built build_single(const std::vector<Atom3>& atoms, bool keep_counts = false) {
  const auto bonds = perceive_bonds(atoms);
  EXPECT_TRUE(bonds) << bonds.error();
  const std::vector<BondPair> list = bonds ? *bonds : std::vector<BondPair>{};
  return build(atoms, list, std::vector<BondOrder>(list.size(), BondOrder::Single),
               std::vector<std::int8_t>(atoms.size(), 0), keep_counts);
}

// Bonds, orders and charges worked out from the distances.
Built build_assigned(const std::vector<Atom3>& atoms) {
  const auto bonds = perceive_bonds(atoms);
  EXPECT_TRUE(bonds) << bonds.error();
  const std::vector<BondPair> list = bonds ? *bonds : std::vector<BondPair>{};
  const OrderAssignment assigned = assign_orders(atoms, list, std::nullopt);
  std::vector<BondOrder> orders;
  for (const std::uint8_t o : assigned.orders) orders.push_back(o == 2 ? BondOrder::Double : o == 3 ? BondOrder::Triple : BondOrder::Single);
  return build(atoms, list, orders, assigned.charges, false);
}

const std::vector<Atom3> kMethane = {at(6, 0), at(1, 0.63, 0.63, 0.63), at(1, -0.63, -0.63, 0.63),
                                     at(1, -0.63, 0.63, -0.63), at(1, 0.63, -0.63, -0.63)};

TEST(Build, HydrogensFoldIntoCounts) {
  const Built methane = build_single(kMethane);
  ASSERT_EQ(methane.molecule.atom_count(), 1u);
  const Atom& c = *methane.molecule.atom(AtomId{0, 0});
  EXPECT_EQ(c.hydrogens, std::nullopt);  // the implicit count 4 matches
  EXPECT_EQ(c.x, 0.0);
  EXPECT_EQ(c.y, 0.0);
  EXPECT_EQ(c.depth, 0.0);
  EXPECT_EQ(build_single(kMethane, true).molecule.atom(AtomId{0, 0})->hydrogens, 4);

  // A methyl radical keeps its three; deuterium stays an atom with its isotope.
  std::vector<Atom3> radical(kMethane.begin(), kMethane.end() - 1);
  EXPECT_EQ(build_single(radical).molecule.atom(AtomId{0, 0})->hydrogens, 3);
  std::vector<Atom3> deuterated = kMethane;
  deuterated[2].isotope = 2;
  const Built d = build_single(deuterated);
  ASSERT_EQ(d.molecule.atom_count(), 2u);
  EXPECT_EQ(d.molecule.atom(AtomId{1, 0})->isotope, 2);
  EXPECT_EQ(d.molecule.atom(AtomId{0, 0})->hydrogens, std::nullopt);
  // Two bonded hydrogens both stay atoms; a charged one too.
  EXPECT_EQ(build_single({at(1, 0), at(1, 0.74)}).molecule.atom_count(), 2u);
  const std::vector<Atom3> hydroxide = {at(8, 0), at(1, 0.97)};
  EXPECT_EQ(build(hydroxide, {{0, 1}}, {BondOrder::Single}, {0, 1}, false).molecule.atom_count(), 2u);
}

double bond_length(std::uint8_t element) {
  switch (element) {
    case 1: return 1.09;
    case 8: return 1.43;
    case 9: return 1.35;
    case 17: return 1.77;
    default: return 1.54;
  }
}

// A centre at the origin with its neighbours in list order: tetrahedral, or
// almost square planar.
std::vector<Atom3> centre(std::uint8_t element, std::vector<std::uint8_t> around, bool flat = false) {
  const double tetrahedral[4][3] = {{0, 0, 1.0}, {0.94, 0, -0.33}, {-0.47, 0.82, -0.33}, {-0.47, -0.82, -0.33}};
  const double planar[4][3] = {{1, 0, 0.02}, {0, 1, -0.02}, {-1, 0, 0.02}, {0, -1, -0.02}};
  const auto& d = flat ? planar : tetrahedral;
  std::vector<Atom3> atoms = {at(element, 0)};
  for (std::size_t k = 0; k < around.size(); ++k) {
    const double r = bond_length(around[k]);
    atoms.push_back(at(around[k], d[k][0] * r, d[k][1] * r, d[k][2] * r));
  }
  return atoms;
}

std::vector<Atom3> mirrored(std::vector<Atom3> atoms) {
  for (Atom3& a : atoms) a.z = -a.z;
  return atoms;
}

TEST(Build, TetrahedralCentres) {
  {
    SCOPED_TRACE("bromochlorofluoromethane in both hands");
    const Built r = build_single(testing::xyz_atoms("chfclbr_r"));
    const Built s = build_single(testing::xyz_atoms("chfclbr_s"));
    ASSERT_EQ(r.stereochemistry.chiralities.size(), 1u);
    ASSERT_EQ(s.stereochemistry.chiralities.size(), 1u);
    const stereo::Chirality& c = r.stereochemistry.chiralities[0];
    EXPECT_EQ(c.centre, (AtomId{1, 0}));
    // The neighbours in list order: F, Cl, Br, then the folded hydrogen.
    EXPECT_EQ(c.neighbors, (std::vector<std::optional<AtomId>>{AtomId{0, 0}, AtomId{2, 0}, AtomId{3, 0}, std::nullopt}));
    EXPECT_EQ(c.parity + s.stereochemistry.chiralities[0].parity, 1);
  }
  {
    SCOPED_TRACE("the hydrogen holds its place in the list");
    const Built b = build_single(centre(6, {9, 1, 6, 8}));
    ASSERT_EQ(b.stereochemistry.chiralities.size(), 1u);
    const auto& n = b.stereochemistry.chiralities[0].neighbors;
    ASSERT_EQ(n.size(), 4u);
    EXPECT_TRUE(n[0] && !n[1] && n[2] && n[3]);
    // Seen from F (up the z axis), H, C and O run anticlockwise.
    EXPECT_EQ(b.stereochemistry.chiralities[0].parity, 1);
    EXPECT_EQ(build_single(mirrored(centre(6, {9, 1, 6, 8}))).stereochemistry.chiralities[0].parity, 0);
  }
  struct None {
    const char* what;
    std::vector<Atom3> atoms;
  };
  const None none[] = {
      {"two hydrogens", centre(6, {9, 1, 1, 8})},
      {"two equal substituents", centre(6, {9, 1, 17, 17})},
      {"an element that is no centre", centre(5, {9, 1, 17, 8})},
      {"almost flat", centre(6, {9, 1, 17, 8}, true)},
      {"three neighbours", centre(7, {9, 6, 17})},
  };
  for (const None& c : none) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(build_single(c.atoms).stereochemistry.chiralities.empty());
  }
}

TEST(Build, CentresTiedOnlyRoundARingSystem) {
  // Neither end of a 1,4-disubstituted cyclohexane nor a decalin bridgehead
  // has a CIP descriptor, but the pair makes the rings cis or trans; the one
  // such centre of methylcyclohexane decides nothing.
  const std::pair<const char*, std::size_t> cases[] = {
      {"trans_dimethylcyclohexane", 2}, {"trans_decalin", 2}, {"methylcyclohexane", 0}};
  for (const auto& [name, count] : cases) {
    SCOPED_TRACE(name);
    const Built b = build_single(testing::xyz_atoms(name));
    EXPECT_EQ(b.stereochemistry.chiralities.size(), count);
    // The substituted ring atoms (the bridgeheads), each with its hydrogen.
    for (const stereo::Chirality& c : b.stereochemistry.chiralities)
      EXPECT_EQ(b.molecule.neighbors(c.centre).size(), 3u);
  }
}

// A centre at the origin with three neighbours below it, 120 degrees apart
// round the z axis and tilted so that their bond angles add up to `sum`
// degrees (360 is flat). By default thionyl chloride fluoride, O=S(F)Cl: a
// sulfur with three different neighbours and a lone pair.
std::vector<Atom3> pyramid(double sum, std::uint8_t element = 16, std::vector<std::uint8_t> around = {8, 9, 17}) {
  const double bond_cos = std::cos(sum / 3.0 / 57.29577951308232);
  const double down = std::sqrt((bond_cos + 0.5) / 1.5), out = std::sqrt(1.0 - down * down);
  std::vector<Atom3> atoms = {at(element, 0)};
  for (std::size_t k = 0; k < around.size(); ++k) {
    const double turn = static_cast<double>(k) * 2.0943951023931953, r = bond_length(around[k]);
    atoms.push_back(at(around[k], r * out * std::cos(turn), r * out * std::sin(turn), -r * down));
  }
  return atoms;
}

// The first atom bonded to each other one with the orders given (by
// default the sulfinyl's S=O, then single bonds).
Built build_around(const std::vector<Atom3>& atoms,
                   std::vector<BondOrder> orders = {BondOrder::Double, BondOrder::Single, BondOrder::Single}) {
  std::vector<BondPair> bonds;
  for (std::size_t k = 1; k < atoms.size(); ++k) bonds.emplace_back(0, k);
  return build(atoms, bonds, orders, std::vector<std::int8_t>(atoms.size(), 0), false);
}

TEST(Build, PyramidalSulfurCentres) {
  // The lone pair takes the last place, where a stated hydrogen would.
  // Real sulfoxides and sulfonium ions sit between 290 and 320 degrees; from
  // 340 toward flat the points state no configuration.
  struct Case {
    double sum;
    std::optional<std::uint8_t> parity;
  };
  const Case cases[] = {{300, 0}, {328.4, 0}, {339.9, 0}, {340.1, std::nullopt}, {350, std::nullopt}, {360, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sum);
    const Built b = build_around(pyramid(c.sum));
    const Built mirror = build_around(mirrored(pyramid(c.sum)));
    if (!c.parity) {
      EXPECT_TRUE(b.stereochemistry.chiralities.empty());
      EXPECT_TRUE(mirror.stereochemistry.chiralities.empty());
      continue;
    }
    ASSERT_EQ(b.stereochemistry.chiralities.size(), 1u);
    ASSERT_EQ(mirror.stereochemistry.chiralities.size(), 1u);
    const stereo::Chirality& k = b.stereochemistry.chiralities[0];
    EXPECT_EQ(k.centre, (AtomId{0, 0}));
    EXPECT_EQ(k.neighbors, (std::vector<std::optional<AtomId>>{AtomId{1, 0}, AtomId{2, 0}, AtomId{3, 0}, std::nullopt}));
    // Seen from O, with the lone pair above the sulfur, F, Cl and the lone
    // pair run clockwise.
    EXPECT_EQ(k.parity, *c.parity);
    EXPECT_EQ(mirror.stereochemistry.chiralities[0].parity, 1 - *c.parity);
  }
  // No configuration where the ligands tie or the centre is not sulfur:
  // nitrogen and phosphorus invert too readily for a model's pyramid to
  // state one.
  const std::vector<BondOrder> singles(3, BondOrder::Single);
  struct None {
    const char* what;
    Built built;
  };
  const None none[] = {
      {"two equal neighbours", build_around(pyramid(300, 16, {8, 9, 9}))},
      {"a sulfone's two oxygens",
       build_around(centre(16, {8, 8, 9, 17}), {BondOrder::Double, BondOrder::Double, BondOrder::Single, BondOrder::Single})},
      {"a phosphine", build_around(pyramid(300, 15, {9, 17, 35}), singles)},
      {"a nitrogen", build_around(pyramid(300, 7, {9, 17, 35}), singles)},
  };
  for (const None& c : none) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(c.built.stereochemistry.chiralities.empty());
  }
}

// But-2-ene with the dihedral of its methyl carbons given, hydrogens left
// out (the double bond is given): C1=C2, C3 on C1, C4 on C2.
Built butene(double degrees) {
  const double t = degrees / 57.29577951308232;
  const std::vector<Atom3> atoms = {at(6, 0, 0), at(6, 1.34, 0), at(6, -0.75, 1.25),
                                    at(6, 2.09, 1.25 * std::cos(t), 1.25 * std::sin(t))};
  return build(atoms, {{0, 1}, {0, 2}, {1, 3}}, {BondOrder::Double, BondOrder::Single, BondOrder::Single},
               {0, 0, 0, 0}, false);
}

TEST(Build, DoubleBondGeometry) {
  struct Case {
    double dihedral;
    std::optional<bool> cis;
  };
  const Case cases[] = {{0, true}, {180, false}, {64.9, true}, {115.1, false}, {70, std::nullopt}, {110, std::nullopt},
                        {-30, true}, {-150, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dihedral);
    const Built b = butene(c.dihedral);
    if (!c.cis) {
      EXPECT_TRUE(b.stereochemistry.constraints.empty());
      continue;
    }
    ASSERT_EQ(b.stereochemistry.constraints.size(), 1u);
    const geom_ez::Constraint& k = b.stereochemistry.constraints[0];
    EXPECT_EQ(k.first, (AtomId{0, 0}));
    EXPECT_EQ(k.second, (AtomId{1, 0}));
    EXPECT_EQ(k.first_ref, (AtomId{2, 0}));
    EXPECT_EQ(k.second_ref, (AtomId{3, 0}));
    EXPECT_EQ(k.cis, *c.cis);
  }
  // Ethene's ends carry only hydrogens: no reference, no constraint.
  EXPECT_TRUE(build_assigned(testing::xyz_atoms("ethene")).stereochemistry.constraints.empty());
}

TEST(Build, OrdersAndChargesBecomeTheMolecule) {
  const Built nitro = build_assigned(testing::xyz_atoms("nitromethane"));
  const Molecule& m = nitro.molecule;
  ASSERT_EQ(m.atom_count(), 4u);
  EXPECT_EQ(m.atom(AtomId{1, 0})->charge, 1);
  EXPECT_EQ(m.atom(AtomId{2, 0})->charge, -1);
  EXPECT_EQ(m.bond(*m.bond_between(AtomId{1, 0}, AtomId{3, 0}))->order, BondOrder::Double);
  EXPECT_EQ(m.atom(AtomId{0, 0})->hydrogens, std::nullopt);
  for (const BondId b : m.bond_ids()) EXPECT_EQ(m.bond(b)->stereo, BondStereo::Plain);
}

}  // namespace
}  // namespace kelvane::formats::coords3d
