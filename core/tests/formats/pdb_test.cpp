#include "formats/pdb.h"

#include <string>

#include <gtest/gtest.h>

namespace kelvane::formats::pdb {
namespace {

coords3d::Placed placed(std::uint8_t element, double x, double y, double z) {
  coords3d::Placed a;
  a.x = x, a.y = y, a.z = z;
  a.element = element;
  a.isotope = element == 1 ? std::optional<std::uint16_t>(2) : std::nullopt;  // not shown
  return a;
}

TEST(WritePdb, AtomsAndConnections) {
  // A carbon with four neighbours: one CONECT line lists all of them.
  coords3d::Conformer model;
  model.atoms = {placed(6, 0, 0, 0),          placed(17, 1.7654, -1.0005, 0.25), placed(1, -1234.5, 0, 0),
                 placed(0, 0, 0, 0),          placed(120, 0, 0, 0)};
  model.bonds = {{0, 1, BondOrder::Single}, {0, 2, BondOrder::Single}, {3, 0, BondOrder::Double},
                 {0, 4, BondOrder::Single}};
  EXPECT_EQ(write(model),
            "COMPND    kelvane\n"
            "HETATM    1 C    UNL A   1       0.000   0.000   0.000  1.00  0.00           C\n"
            "HETATM    2 Cl   UNL A   1       1.765  -1.000   0.250  1.00  0.00          Cl\n"
            "HETATM    3 H    UNL A   1    -1234.500   0.000   0.000  1.00  0.00           H\n"  // wider, never cut
            "HETATM    4 R    UNL A   1       0.000   0.000   0.000  1.00  0.00           R\n"
            "HETATM    5 ?    UNL A   1       0.000   0.000   0.000  1.00  0.00           ?\n"
            "CONECT    1    2    3    4    5\n"
            "CONECT    2    1\n"
            "CONECT    3    1\n"
            "CONECT    4    1\n"
            "CONECT    5    1\n"
            "END\n");
  EXPECT_EQ(write(coords3d::Conformer{}), "COMPND    kelvane\nEND\n");
  // A model that does not read back as drawn says so in a remark per note.
  coords3d::Conformer noted;
  noted.notes = {"First.", "Second."};
  EXPECT_EQ(write(noted), "COMPND    kelvane\nREMARK 999 First.\nREMARK 999 Second.\nEND\n");
}

}  // namespace
}  // namespace kelvane::formats::pdb
