/*
 * Builds small conformers atom by atom, passes them to write(), and compares the text or the error
 * that comes back, whole or by column. placed() makes an atom, written() turns a conformer into
 * text, and lines_of() splits that text so that a test can pick out records. Bonds refer to atoms
 * by zero-based index, while records and error messages number them from one. The charge test also
 * reads a file under KELVANE_TESTDATA, so that directory must be there at run time.
 */
#include "formats/pdb.h"

#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "text/text.h"

namespace kelvane::formats::pdb {
namespace {

// Each hydrogen gets isotope 2, so the exact comparison in AtomsAndConnections also proves that
// the isotope leaves no trace: the record still says plain H.
coords3d::Placed placed(std::uint8_t element, double x, double y, double z, std::int8_t charge = 0) {
  coords3d::Placed a;
  a.x = x, a.y = y, a.z = z;
  a.element = element;
  a.charge = charge;
  a.isotope = element == 1 ? std::optional<std::uint16_t>(2) : std::nullopt;  // not shown
  return a;
}

// A refused model is recorded as a failure here and becomes an empty string, so the caller carries
// on. Callers that then take .at(1) of the lines get an out_of_range exception rather than a bad
// read.
std::string written(const coords3d::Conformer& model) {
  auto text = write(model);
  if (!text) ADD_FAILURE() << text.error();
  return text ? *text : std::string();
}

// The newline that ends the last record does not produce an extra empty element, so index 0 is
// COMPND and index 1 the first atom.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(WritePdb, AtomsAndConnections) {
  // A carbon with four neighbours, one of them doubly bonded and so named
  // twice: five partners, four on its first CONECT line.
  coords3d::Conformer model;
  // The coordinates exercise rounding to three decimals (1.7654 becomes 1.765) and a field filled
  // to its full width (-999.500). Element 0 is expected as R and number 120 as a question mark.
  model.atoms = {placed(6, 0, 0, 0),          placed(17, 1.7654, -1.0005, 0.25), placed(1, -999.5, 0, 0),
                 placed(0, 0, 0, 0),          placed(120, 0, 0, 0)};
  // The double bond names the centre second, unlike the others, to show that the order of a bond's
  // ends does not matter. It has to appear from both sides: atom 1 lists 4 twice and atom 4 lists
  // 1 twice.
  model.bonds = {{0, 1, BondOrder::Single}, {0, 2, BondOrder::Single}, {3, 0, BondOrder::Double},
                 {0, 4, BondOrder::Single}};
  EXPECT_EQ(written(model),
            "COMPND    kelvane\n"
            "HETATM    1 C    UNL A   1       0.000   0.000   0.000  1.00  0.00           C\n"
            "HETATM    2 Cl   UNL A   1       1.765  -1.000   0.250  1.00  0.00          Cl\n"
            "HETATM    3 H    UNL A   1    -999.500   0.000   0.000  1.00  0.00           H\n"
            "HETATM    4 R    UNL A   1       0.000   0.000   0.000  1.00  0.00           R\n"
            "HETATM    5 ?    UNL A   1       0.000   0.000   0.000  1.00  0.00           ?\n"
            "CONECT    1    2    3    4    4\n"
            "CONECT    1    5\n"
            "CONECT    2    1\n"
            "CONECT    3    1\n"
            "CONECT    4    1    1\n"
            "CONECT    5    1\n"
            "END\n");
  EXPECT_EQ(written(coords3d::Conformer{}), "COMPND    kelvane\nEND\n");
  // A model that does not read back as drawn says so in a remark per note.
  coords3d::Conformer noted;
  noted.notes = {"First.", "Second."};
  EXPECT_EQ(written(noted), "COMPND    kelvane\nREMARK 999 First.\nREMARK 999 Second.\nEND\n");
}

TEST(WritePdb, ConnectionsFourToARecordWithBondOrdersAsRepeats) {
  // A centre (atom 1) bonded to each of the other atoms by the given orders:
  // its CONECT records, four partners each, a double bond's partner named
  // twice and a triple bond's three times, as other programs read them.
  struct Case {
    const char* what;
    // orders[k] is the bond from the centre to atom index k + 1, which the records call k + 2.
    std::vector<BondOrder> orders;
    std::vector<const char*> centre;
  };
  const BondOrder single = BondOrder::Single;
  // The split at four counts repeats, not partners: a double and a triple bond give 2 2 3 3 3, so
  // the last 3 moves to a second record.
  const Case cases[] = {
      {"four single bonds", {single, single, single, single}, {"CONECT    1    2    3    4    5"}},
      {"six single bonds, as in hexafluoroantimonate",
       {single, single, single, single, single, single},
       {"CONECT    1    2    3    4    5", "CONECT    1    6    7"}},
      {"a double and a triple bond", {BondOrder::Double, BondOrder::Triple}, {"CONECT    1    2    2    3    3",
                                                                              "CONECT    1    3"}},
      {"aromatic and dative bonds, named once", {BondOrder::Aromatic, BondOrder::Dative}, {"CONECT    1    2    3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    coords3d::Conformer model;
    model.atoms.push_back(placed(51, 0, 0, 0));
    for (std::size_t k = 0; k < c.orders.size(); ++k) {
      model.atoms.push_back(placed(9, 2.0 * static_cast<double>(k + 1), 0, 0));
      model.bonds.push_back({0, k + 1, c.orders[k]});
    }
    std::vector<std::string> centre;
    // The serial is right-aligned in five columns, so this prefix matches serial 1 alone; serial
    // 10 would start with one space fewer. The records written from the other atoms' side are left
    // out.
    for (const std::string& line : lines_of(written(model)))
      if (line.starts_with("CONECT    1")) centre.push_back(line);
    EXPECT_EQ(centre, std::vector<std::string>(c.centre.begin(), c.centre.end()));
  }
}

TEST(WritePdb, ChargesInColumnsSeventyNineAndEighty) {
  // Where RDKit writes them (testdata/pdb/rdkit_charges.pdb, tetramethyl-
  // ammonium chloride with Ca2+ and O2-): the magnitude, then the sign.
  std::ifstream in(std::string(KELVANE_TESTDATA) + "/pdb/rdkit_charges.pdb");
  ASSERT_TRUE(in) << "testdata/pdb/rdkit_charges.pdb";
  std::stringstream peer;
  peer << in.rdbuf();
  std::vector<std::pair<std::string, std::string>> charged;  // element, columns 79-80
  // The length test must come before the substr calls, which throw when they start past the end of
  // a shorter line. Offset 78 is column 79, and two blanks there mean no charge.
  for (const std::string& line : lines_of(peer.str()))
    if (line.starts_with("HETATM") && line.size() >= 80 && line.substr(78, 2) != "  ")
      charged.emplace_back(text::trim(line.substr(76, 2)), line.substr(78, 2));
  // Without this count, a file in which nothing matched would let the loop below pass without
  // checking anything.
  ASSERT_EQ(charged.size(), 4u);
  // Keys are spelled as in the reference file, in capitals; at() below throws for an element
  // missing here.
  const std::map<std::string, std::pair<std::uint8_t, std::int8_t>> atoms = {
      {"N", {7, 1}}, {"CL", {17, -1}}, {"CA", {20, 2}}, {"O", {8, -2}}};
  for (const auto& [element, columns] : charged) {
    SCOPED_TRACE(element);
    const auto& [z, charge] = atoms.at(element);
    coords3d::Conformer model;
    model.atoms = {placed(z, 0, 0, 0, charge)};
    const std::string line = lines_of(written(model)).at(1);
    ASSERT_EQ(line.size(), 80u);
    EXPECT_EQ(line.substr(78, 2), columns);
  }
  // An uncharged atom's line keeps its 78 columns.
  coords3d::Conformer neutral;
  neutral.atoms = {placed(6, 0, 0, 0)};
  EXPECT_EQ(lines_of(written(neutral)).at(1).size(), 78u);
}

TEST(WritePdb, ModelsThatDoNotFitTheColumnsAreRefused) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    coords3d::Placed atom;
    const char* error;  // empty: written
  };
  // The limits apply to the rounded value. -999.9994 becomes -999.999 and fits eight columns,
  // while -999.9996 becomes -1000.000, needs nine and is refused.
  const std::vector<Case> cases = {
      {placed(6, -999.999, 9999.999, -999.9994), ""},
      {placed(6, 9999.9994, 0, 0), ""},
      {placed(6, -1123.387, 0, 0),
       "The model is too large for PDB: atom 2 (C) has x = -1123.387, outside the -999.999 to 9999.999 Angstrom that "
       "its columns hold."},
      {placed(8, 0, 10000, 0),
       "The model is too large for PDB: atom 2 (O) has y = 10000.000, outside the -999.999 to 9999.999 Angstrom that "
       "its columns hold."},
      {placed(6, 0, 0, -999.9996),
       "The model is too large for PDB: atom 2 (C) has z = -1000.000, outside the -999.999 to 9999.999 Angstrom that "
       "its columns hold."},
      {placed(6, inf, 0, 0), "The structure has a position that is not a finite number or is too large to write."},
      {placed(6, 0, nan, 0), "The structure has a position that is not a finite number or is too large to write."},
      {placed(6, 0, 0, 0, 9), ""},
      {placed(6, 0, 0, 0, -10), "PDB cannot hold the charge -10 of atom 2 (C): its charge column holds -9 to +9."},
  };
  for (const Case& c : cases) {
    coords3d::Conformer model;
    // The atom under test comes second, which is why the messages say atom 2.
    model.atoms = {placed(6, 0, 0, 0), c.atom};
    const auto text = write(model);
    SCOPED_TRACE(c.error);
    if (std::string_view(c.error).empty())
      EXPECT_TRUE(text.has_value());
    else
      EXPECT_EQ(text, std::unexpected(std::string(c.error)));
  }

  // Serial numbers and CONECT fields are five characters wide.
  coords3d::Conformer big;
  // 99999 is the largest serial five digits can hold, so one more atom must tip the same model
  // into an error.
  big.atoms.assign(99999, placed(6, 0, 0, 0));
  EXPECT_TRUE(write(big).has_value());
  big.atoms.push_back(placed(6, 0, 0, 0));
  EXPECT_EQ(write(big),
            std::unexpected(std::string("The model has 100000 atoms (hydrogens included), more than the 99999 that PDB "
                                        "numbers.")));
}

}  // namespace
}  // namespace kelvane::formats::pdb
