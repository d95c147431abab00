/*
 * Feeds lists of atoms to read_points and checks what comes back: a refusal with its exact text,
 * or a molecule with its notes. The lists hold only elements and positions, so each case steers
 * the result through distances alone. Labels such as C3 or O2 in the expected texts are the
 * element plus the one-based place in the input list, hydrogens counted, so reordering a list
 * changes those strings. Cases about notes alone mostly go through notes_of; the others also look
 * into the molecule.
 */
#include "formats/coords3d.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "space_fixtures.h"

namespace kelvane::formats::coords3d {
namespace {

Atom3 at(std::uint8_t element, double x, double y = 0.0, double z = 0.0) { return testing::atom3(element, x, y, z); }

// The function returns a value, so it cannot use ASSERT. A refused list is recorded as a failure,
// and the "(failed)" entry then makes the caller's comparison fail too, without reading a result
// that is not there.
std::vector<std::string> notes_of(const std::vector<Atom3>& atoms) {
  const auto read = read_points(atoms, std::nullopt);
  EXPECT_TRUE(read) << read.error();
  return read ? read->notes : std::vector<std::string>{"(failed)"};
}

// Methane copies on a 10 Angstrom grid.
std::vector<Atom3> methanes(std::size_t count) {
  std::vector<Atom3> atoms;
  for (std::size_t k = 0; k < count; ++k) {
    // Twenty molecules to a row: k = 399 lands at x = 190, y = 190. The C-H distance is about 1.09
    // (0.63 times the root of 3), far below the grid step, so neighbours stay separate.
    const double x = 10.0 * static_cast<double>(k % 20), y = 10.0 * static_cast<double>(k / 20);
    for (const Atom3& a : {at(6, 0), at(1, 0.63, 0.63, 0.63), at(1, -0.63, -0.63, 0.63), at(1, -0.63, 0.63, -0.63),
                           at(1, 0.63, -0.63, -0.63)})
      atoms.push_back(at(a.element, a.x + x, a.y + y, a.z));
  }
  return atoms;
}

TEST(ReadPoints, Refusals) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<Atom3> atoms;
    std::string message;
  };
  std::vector<Atom3> third_nan = {at(8, 0), at(1, 0.96), at(6, 5, 0, nan)};
  // Two bad atoms, the infinite y on atom 2 and the NaN z on atom 3: the refusal has to name the
  // earlier one.
  std::vector<Atom3> second_inf = {at(8, 0), at(1, 0.96, std::numeric_limits<double>::infinity()), at(6, 5, 0, nan)};
  std::vector<Atom3> too_many = methanes(400);
  // 400 methanes of five atoms are 2000, so this single extra atom takes the list just over the
  // limit.
  too_many.push_back(at(18, -10));
  const Case cases[] = {
      {"nothing", {}, "the file holds no atoms."},
      {"2001 atoms", too_many,
       "it has 2001 atoms, and Kelvane reads molecules of up to 2000 from coordinates. A protein or a crystal lattice "
       "belongs in the 3D viewer."},
      {"not a number", third_nan, "atom C3 has a coordinate that is not a number."},
      {"infinite, and first", second_inf, "atom H2 has a coordinate that is not a number."},
      {"atoms in one spot", {at(6, 0), at(6, 0.2)},
       "atoms C1 and C2 are 0.20 A apart, closer than any bond. The file places two atoms in one spot (often "
       "unresolved disorder), and Kelvane will not guess which is meant."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto read = read_points(c.atoms, std::nullopt);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.message);
  }
  // Exactly 2000 input atoms still pass. The limit counts hydrogens, while the molecule keeps only
  // the 400 carbons.
  const auto full = read_points(methanes(400), std::nullopt);
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->molecule.atom_count(), 400u);
  EXPECT_TRUE(full->notes.empty());
}

TEST(ReadPoints, WaterIsOneOxygenWithItsHydrogens) {
  const auto read = read_points(testing::xyz_atoms("water"), std::nullopt);
  ASSERT_TRUE(read) << read.error();
  const Molecule& m = read->molecule;
  ASSERT_EQ(m.atom_count(), 1u);
  EXPECT_EQ(m.atom(AtomId{0, 0})->element, Element(8));
  // No count is stored, so the two hydrogens are left to the valence rules; the fall-back in Notes
  // stores an explicit 0 instead.
  EXPECT_EQ(m.atom(AtomId{0, 0})->hydrogens, std::nullopt);
  EXPECT_TRUE(read->notes.empty());
  EXPECT_TRUE(read->names.empty());
}

TEST(ReadPoints, Notes) {
  const std::string no_hydrogen =
      "The file has no hydrogen atoms, so its bond orders cannot be told from the coordinates. Every bond is drawn "
      "single and no hydrogens are added: set the double bonds yourself.";
  // Carbons without hydrogens: single bonds, no hydrogens added, and no
  // long-bond note after a fall-back.
  const auto carbons = read_points(testing::xyz_atoms("cyclohexane_carbons"), std::nullopt);
  ASSERT_TRUE(carbons) << carbons.error();
  EXPECT_EQ(carbons->notes, std::vector<std::string>{no_hydrogen});
  for (const AtomId a : carbons->molecule.atom_ids()) EXPECT_EQ(carbons->molecule.atom(a)->hydrogens, 0);
  for (const BondId b : carbons->molecule.bond_ids()) EXPECT_EQ(carbons->molecule.bond(b)->order, BondOrder::Single);

  // Ethene stretched to 1.50: its double bond is as long as a single one.
  std::vector<Atom3> ethene = testing::xyz_atoms("ethene");
  ASSERT_EQ(ethene.size(), 6u);
  // Each half moves by (1.50 - 1.3352) / 2 = 0.0824: atoms 0, 2 and 3 to the left, 1, 4 and 5 to
  // the right. Hydrogens travel with their carbon, so only the C-C distance changes.
  for (std::size_t k = 0; k < ethene.size(); ++k) ethene[k].x += (k == 1 || k >= 4 ? 1 : -1) * (1.50 - 1.3352) / 2;
  EXPECT_EQ(notes_of(ethene), std::vector<std::string>{"The bond C1-C2 is drawn double but is as long as a single "
                                                       "bond in the file. A hydrogen may be missing: check it."});

  // A hexadecaene of long double bonds: four named, the rest counted.
  const std::vector<Atom3> chain = testing::polyene(16, 1.30, 0.75);
  EXPECT_EQ(notes_of(chain), std::vector<std::string>{
                                 "The bond C1-C3, C5-C7, C9-C11, C13-C15 is drawn double but is as long as a single "
                                 "bond in the file and 4 more. A hydrogen may be missing: check it."});

  // Sodium hydroxide: the bond to the metal.
  EXPECT_EQ(notes_of({at(11, 0), at(8, 2.0), at(1, 2.97)}),
            std::vector<std::string>{
                "Bonds to metals are drawn single: their orders are not something coordinates say."});
}

TEST(ReadPoints, FarApartAndCrowdedAtoms) {
  // Water and methane 5000 Angstrom apart are two structures.
  std::vector<Atom3> apart = testing::xyz_atoms("water");
  for (const Atom3& a : methanes(1)) apart.push_back(at(a.element, a.x + 5000.0, a.y - 3000.0, a.z + 4000.0));
  const auto two = read_points(apart, std::nullopt);
  ASSERT_TRUE(two) << two.error();
  EXPECT_EQ(two->molecule.atom_count(), 2u);
  EXPECT_EQ(two->molecule.bond_count(), 0u);
  EXPECT_TRUE(two->notes.empty());

  // A thousand sodium atoms in a lattice, each bonded to six others.
  std::vector<Atom3> lattice;
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 10; ++j)
      for (int k = 0; k < 10; ++k) lattice.push_back(at(11, 3.0 * i, 3.0 * j, 3.0 * k));
  const auto metal = read_points(lattice, std::nullopt);
  ASSERT_TRUE(metal) << metal.error();
  // Each of the three directions has 9 * 10 * 10 = 900 neighbouring pairs 3.0 apart. The next
  // distance, 4.24 across a face, must not bond.
  EXPECT_EQ(metal->molecule.bond_count(), 2700u);
  EXPECT_EQ(metal->notes, std::vector<std::string>{
                              "Bonds to metals are drawn single: their orders are not something coordinates say."});
}

TEST(ReadPoints, AmbiguousAtomsAreNamed) {
  // H-N-C(H)-O short of one hydrogen: the charge sits on N or on O.
  const std::vector<Atom3> anion = {at(6, 0), at(8, 1.30), at(7, -0.66, 1.14), at(1, -0.55, -0.95), at(1, -1.67, 1.10)};
  EXPECT_EQ(notes_of(anion), std::vector<std::string>{"Bonds were worked out from distances, and around O2, N3 they fit "
                                                      "more than one structure. One reading is drawn: check those "
                                                      "atoms."});
  std::vector<Atom3> four;
  // Copies of five atoms put the oxygens at 2, 7, 12, 17 and the nitrogens at 3, 8, 13, 18. Six
  // labels are written out; O17 and N18 become the "2 more".
  for (int k = 0; k < 4; ++k)
    for (const Atom3& a : anion) four.push_back(at(a.element, a.x + 8.0 * k, a.y, a.z));
  EXPECT_EQ(notes_of(four), std::vector<std::string>{"Bonds were worked out from distances, and around O2, N3, O7, N8, "
                                                     "O12, N13, 2 more they fit more than one structure. One reading "
                                                     "is drawn: check those atoms."});
}

}  // namespace
}  // namespace kelvane::formats::coords3d
