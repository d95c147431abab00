#include "formats/xyz.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chem/formula.h"
#include "formats/positions.h"
#include "formats/smiles.h"
#include "space_fixtures.h"
#include "text/text.h"

namespace kelvane::formats::xyz {
namespace {

TEST(ElementOf, Labels) {
  const LabelElement carbon{Element(6), std::nullopt};
  const LabelElement deuterium{Element(1), 2};
  const LabelElement tritium{Element(1), 3};
  struct Case {
    const char* label;
    std::optional<LabelElement> want;
  };
  const Case cases[] = {
      {"C12", carbon},
      {"Cl2", LabelElement{Element(17), std::nullopt}},
      {"Na1", LabelElement{Element(11), std::nullopt}},
      {"Fe3+", LabelElement{Element(26), std::nullopt}},
      {"CA", LabelElement{Element(20), std::nullopt}},
      {"OW", std::nullopt},
      {"HETATM", std::nullopt},
      {"Xx", std::nullopt},
      {"6", carbon},
      {"+6", carbon},
      {"006", carbon},
      {"+12", LabelElement{Element(12), std::nullopt}},
      {"0012", LabelElement{Element(12), std::nullopt}},
      {"118", LabelElement{Element(118), std::nullopt}},
      {"0", std::nullopt},
      {"119", std::nullopt},
      {"-6", std::nullopt},
      {"300", std::nullopt},
      {"++6", std::nullopt},
      {"D", deuterium},
      {"d", deuterium},
      {"D1", deuterium},
      {"T", tritium},
      {"t", tritium},
      {"Dy", LabelElement{Element(66), std::nullopt}},
      {"Ti", LabelElement{Element(22), std::nullopt}},
      {"R", std::nullopt},
      {"*", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"", std::nullopt},
      {"\xc3\x89l", std::nullopt},  // a non-ASCII letter first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(element_of(c.label), c.want);
  }
}

TEST(StatedCharge, CommentLines) {
  struct Case {
    const char* comment;
    std::optional<std::int32_t> want;
  };
  const Case cases[] = {
      {"charge=2", 2},
      {"Charge: -1", -1},
      {"CHARGE = +3 mult=1", 3},
      {"charge 1.5", 1},
      {"discharge=2", 2},
      {"charge=:= 4", 4},
      {"energy -40.1 charge\t=\t-2", -2},
      {"charge= : 4", std::nullopt},
      {"charge = neutral", std::nullopt},
      {"charge=99999999999", std::nullopt},
      {"charge=2147483647", 2147483647},
      {"charge=-2147483648", -2147483648LL},
      {"charge=+", std::nullopt},
      {"charge", std::nullopt},
      {"methane", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    EXPECT_EQ(stated_charge(c.comment), c.want);
  }
}

TEST(ReadXyz, Refusals) {
  const std::string long_line = "this first line is not a count but a long title, \xc3\xa9 and all";
  std::string accents;
  for (int k = 0; k < 45; ++k) accents += "\xc3\xa9";
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"", "the file is empty."},
      {"\n \t\n\r\n", "the file is empty."},
      {"3 atoms\nwater\nO 0 0 0\nH 0.96 0 0\nH -0.24 0.93 0\n",
       "an XYZ file starts with its atom count, and the first line here is \"3 atoms\"."},
      {long_line + "\n1\nC 0 0 0\n",
       "an XYZ file starts with its atom count, and the first line here is \"this first line is not a count but a "
       "lon\"."},
      // Forty characters are quoted, not forty bytes.
      {accents + "\n1\n", "an XYZ file starts with its atom count, and the first line here is \"" + accents.substr(0, 80) +
                              "\"."},
      {"-3\n", "an XYZ file starts with its atom count, and the first line here is \"-3\"."},
      {"99999999999999999999\n", "an XYZ file starts with its atom count, and the first line here is "
                                 "\"99999999999999999999\"."},
      {"0\nempty\n", "the file says it holds no atoms."},
      {"3\nwater\nO 0 0 0\nH 0.96 0 0\n", "it says it holds 3 atoms and has lines for 2."},
      {"  3  ", "it says it holds 3 atoms and has lines for 0."},
      {"18446744073709551615\nc\nC 0 0 0\n",
       "it says it holds 18446744073709551615 atoms and has lines for 1."},
      {"2\n\nO 0 0\nH 0.96 0 0\n", "line 3 should be an element and three coordinates: \"O 0 0\"."},
      {"2\n\nO 0 0 0\n\nH 0.96 0 0\n", "line 4 should be an element and three coordinates: \"\"."},
      {"\n\n2\nc\nO 0 0 0\n  OW 0.96 0 0 \n", "line 6 names an element Kelvane does not know: \"OW\"."},
      {"2\n\nO 0 nan 0\nH 0.96 0 0\n", "line 3 has a coordinate that is not a number: \"O 0 nan 0\"."},
      {"2\n\nO 0 0 0\nH 1e999 0 0 extra\n", "line 4 has a coordinate that is not a number: \"H 1e999 0 0 extra\"."},
      {"2\n\nO 0 0 0x1\nH 0.96 0 0\n", "line 3 has a coordinate that is not a number: \"O 0 0 0x1\"."},
      {"2\n\nC 0 0 0\nC 0 0 0.1\n",
       "atoms C1 and C2 are 0.10 A apart, closer than any bond. The file places two atoms in one spot (often "
       "unresolved disorder), and Kelvane will not guess which is meant."},
      // A count that disagrees with the atom lines would read part of them.
      {"5\nmethanol\nC 0 0 0\nO 1.43 0 0\nH -0.36 1.03 0\nH -0.36 -0.51 0.89\nH -0.36 -0.51 -0.89\n"
       "H 1.75 -0.90 0\nH 9 9 9\nH 9 9 10\n",
       "it says it holds 5 atoms, but line 8 after them is an atom too: \"H 1.75 -0.90 0\"."},
      {"2\n\nO 0 0 0\nH 0.96 0 0\nH -0.24 0.93 0\n",
       "it says it holds 2 atoms, but line 5 after them is an atom too: \"H -0.24 0.93 0\"."},
      {"2\n\nO 0 0 0\nH 0.96 0 0\n\n  H -0.24 0.93 0\n",
       "it says it holds 2 atoms, but line 6 after them is an atom too: \"H -0.24 0.93 0\"."},
      {"2\n\nO 0 0 0\nH 0.96 0 0\nend\n",
       "line 5 follows the 2 atoms the file says it holds and is neither blank nor the start of a next frame: "
       "\"end\"."},
      {"2\n\nO 0 0 0\nH 0.96 0 0\nOW 1 1 1\n",
       "line 5 follows the 2 atoms the file says it holds and is neither blank nor the start of a next frame: "
       "\"OW 1 1 1\"."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = xyz::read(c.text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.message);
  }
}

TEST(ReadXyz, Fixtures) {
  struct Case {
    const char* fixture;
    std::size_t atoms;
    std::vector<int> charges;              // per atom of the molecule
    std::vector<BondOrder> orders;         // per bond of the molecule
    std::vector<std::optional<std::uint8_t>> hydrogens;  // stored counts
  };
  using enum BondOrder;
  const Case cases[] = {
      {"water", 1, {0}, {}, {std::nullopt}},
      {"ethene", 2, {0, 0}, {Double}, {std::nullopt, std::nullopt}},
      {"hcn", 2, {0, 0}, {Triple}, {std::nullopt, std::nullopt}},
      {"nitromethane", 4, {0, 1, -1, 0}, {Single, Single, Double}, {std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
      {"ammonium_chloride", 2, {1, -1}, {}, {std::nullopt, std::nullopt}},
      {"cyclohexane_carbons", 6, {0, 0, 0, 0, 0, 0}, {Single, Single, Single, Single, Single, Single}, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const auto read = xyz::read(testing::xyz_text(c.fixture));
    ASSERT_TRUE(read) << read.error();
    const Molecule& m = read->molecule;
    ASSERT_EQ(m.atom_count(), c.atoms);
    std::vector<int> charges;
    std::vector<std::optional<std::uint8_t>> hydrogens;
    for (const AtomId a : m.atom_ids()) {
      charges.push_back(m.atom(a)->charge);
      hydrogens.push_back(m.atom(a)->hydrogens);
    }
    std::vector<BondOrder> orders;
    for (const BondId b : m.bond_ids()) orders.push_back(m.bond(b)->order);
    EXPECT_EQ(charges, c.charges);
    EXPECT_EQ(orders, c.orders);
    EXPECT_EQ(hydrogens, c.hydrogens);
  }
  // Benzene alternates around its ring.
  const auto benzene = xyz::read(testing::xyz_text("benzene"));
  ASSERT_TRUE(benzene);
  int doubles = 0;
  for (const BondId b : benzene->molecule.bond_ids()) doubles += benzene->molecule.bond(b)->order == BondOrder::Double;
  EXPECT_EQ(doubles, 3);
  // The two hands of bromochlorofluoromethane give opposite parities.
  const auto r = xyz::read(testing::xyz_text("chfclbr_r"));
  const auto s = xyz::read(testing::xyz_text("chfclbr_s"));
  ASSERT_TRUE(r && s);
  ASSERT_EQ(r->stereochemistry.chiralities.size(), 1u);
  ASSERT_EQ(s->stereochemistry.chiralities.size(), 1u);
  EXPECT_NE(r->stereochemistry.chiralities[0].parity, s->stereochemistry.chiralities[0].parity);
}

TEST(ReadXyz, FramesAndStatedCharge) {
  const auto two = xyz::read(testing::xyz_text("ethene_two_frames"));
  ASSERT_TRUE(two) << two.error();
  EXPECT_EQ(two->notes, std::vector<std::string>{"This file holds 2 frames; the first was read."});
  EXPECT_EQ(two->molecule.atom_count(), 2u);

  // Blank lines between frames are skipped; an incomplete last frame is not
  // counted, nor is text that is no count.
  const std::string frame = "2\nhydrogen\nH 0 0 0\nH 0.74 0 0\n";
  EXPECT_EQ(xyz::read(frame + "\n\n" + frame + frame + "3\nshort\nH 0 0 0\nH 1 0 0\n")->notes,
            std::vector<std::string>{"This file holds 3 frames; the first was read."});
  EXPECT_TRUE(xyz::read(frame + "2\n")->notes.empty());
  EXPECT_TRUE(xyz::read(frame + "\n \n")->notes.empty());
  // Past the frame that is read, text that is no count only ends the count.
  EXPECT_EQ(xyz::read(frame + frame + "end\n" + frame)->notes,
            std::vector<std::string>{"This file holds 2 frames; the first was read."});
  // A frame's note comes before the reading's own.
  const std::string carbons = "2\n\nC 0 0 0\nC 1.54 0 0\n";
  const auto notes = xyz::read(carbons + carbons)->notes;
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0], "This file holds 2 frames; the first was read.");
  EXPECT_TRUE(notes[1].starts_with("The file has no hydrogen atoms"));

  // The comment line states the total charge the bond orders must give.
  const std::string hydroxide = "O 0 0 0\nH 0.97 0 0\n";
  const auto charged = xyz::read("2\ncharge=-1\n" + hydroxide);
  ASSERT_TRUE(charged);
  EXPECT_EQ(charged->molecule.atom(AtomId{0, 0})->charge, -1);
  EXPECT_TRUE(charged->notes.empty());
  const auto neutral = xyz::read("2\ncharge = 0\n" + hydroxide);
  ASSERT_TRUE(neutral);
  ASSERT_EQ(neutral->notes.size(), 1u);
  EXPECT_TRUE(neutral->notes[0].starts_with("No arrangement of single, double and triple bonds")) << neutral->notes[0];
  // Labels may carry isotopes and atomic numbers; CRLF line ends are fine.
  const auto heavy = xyz::read("3\r\nheavy water\r\n8 0 0 0\r\nD 0.96 0 0\r\nd -0.24 0.93 0\r\n");
  ASSERT_TRUE(heavy) << heavy.error();
  EXPECT_EQ(heavy->molecule.atom_count(), 3u);
  EXPECT_EQ(heavy->molecule.atom(AtomId{1, 0})->isotope, 2);
}

TEST(ReadXyz, TheChargeReadIsTheOneStated) {
  // Models made with RDKit, with the total charge on the comment line where
  // it is not 0. Read back, the structure has that charge; where no reading
  // of the bonds gives it, every bond is single, no atom is charged and the
  // note says so. A file that states none is neutral where some structure
  // is, else the ion that fits, named in a note.
  const std::string none_fits =
      "No arrangement of single, double and triple bonds fits these atoms with the hydrogens the file gives and a "
      "total charge of 0, so the bond orders were not worked out. Every bond is drawn single: check for a missing "
      "hydrogen, a radical or the charge, which an XYZ comment line states as charge=-1.";
  struct Case {
    const char* file;
    const char* comment;  // replaces the file's own when given
    const char* hill;
    std::vector<std::string> notes;
  };
  const Case cases[] = {
      {"tert_butyl_cation", nullptr, "C4H9+", {}},
      {"tropylium", nullptr, "C7H7+", {}},
      {"cyclopentadienide", nullptr, "C5H5-", {}},
      {"benzyl_cation", nullptr, "C7H7+",
       {"Bonds were worked out from distances, and around C1, C3, C5, C7 they fit more than one structure. One "
        "reading is drawn: check those atoms."}},
      // A radical that states its charge of 0 is not read as an anion.
      {"tempo", "tempo charge=0", "C9H18NO", {none_fits}},
      // Stating none, it fits no neutral structure, so it is read as the
      // anion, as an acetate from a program that writes no charge would be.
      {"tempo", nullptr, "C9H18NO-",
       {"The file states no charge, and no neutral structure fits its atoms, so it was read with the total charge "
        "of -1 that fits; if it is a radical, state charge=0 on the comment line.",
        "Bonds were worked out from distances, and around N10, O11 they fit more than one structure. One reading is "
        "drawn: check those atoms."}},
      // No neutral structure and no other without the stated carbon ion.
      {"tert_butyl_cation", "tert-butyl", "C4H9", {none_fits}},
      {"acetone", nullptr, "C3H6O", {}},
      {"acetate", nullptr, "C2H3O2-", {}},
      // A stated charge that only charges on carbons give, where the atoms
      // fit a structure with fewer charged carbons, is read, and the note
      // names those carbons.
      {"acetone", "acetone charge=-2", "C3H6O2-",
       {"The file states a total charge of -2, and only a charge on C2 gives it, so C2 was read charged; the atoms "
        "also fit a neutral structure. Check the charge on the comment line."}},
      {"acetate", "acetate charge=-3", "C2H3O23-",
       {"The file states a total charge of -3, and only a charge on C2 gives it, so C2 was read charged; the atoms "
        "also fit a structure with a total charge of -1. Check the charge on the comment line."}},
      {"tropylium", "tropylium charge=7", "C7H77+",
       {"The file states a total charge of 7, and only charges on C1, C2, C3, C4, C5, C6, 1 more give it, so those "
        "carbons were read charged; the atoms also fit a structure with a total charge of 1. Check the charge on the "
        "comment line."}},
      // Where no charged carbons give it either, every bond is single.
      {"acetone", "acetone charge=7", "C3H6O",
       {"No arrangement of single, double and triple bonds fits these atoms with the hydrogens the file gives and a "
        "total charge of 7, so the bond orders were not worked out. Every bond is drawn single: check for a missing "
        "hydrogen, a radical or the charge, which an XYZ comment line states as charge=-1."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.file << " with the comment line " << (c.comment ? c.comment : "as it is"));
    std::string text = testing::xyz_text(c.file);
    ASSERT_FALSE(text.empty());
    if (c.comment) {
      const std::size_t start = text.find('\n') + 1;
      text.replace(start, text.find('\n', start) - start, c.comment);
    }
    const auto r = read(text);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(formula::formula(r->molecule).hill(), c.hill);
    EXPECT_EQ(r->notes, c.notes);
  }
}

// Files from other tools: a UTF-8 byte-order mark, line ends of Windows,
// of older Mac tools (CR alone) and of Windows files converted twice.
TEST(ReadXyz, ByteOrderMarkAndLineEnds) {
  const std::string water = "3\nwater\nO 0 0 0\nH 0.96 0 0\nH -0.24 0.93 0\n";
  const std::string plain = smiles::write(xyz::read(water)->molecule).value();
  for (const std::string end : {"\n", "\r\n", "\r", "\r\r\n"})
    for (const std::string start : {"", "\xEF\xBB\xBF"}) {
      std::string text = start;
      for (const char c : water) text += c == '\n' ? end : std::string(1, c);
      SCOPED_TRACE(text::debug(text));
      const auto r = xyz::read(text);
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(smiles::write(r->molecule).value(), plain);
      EXPECT_TRUE(r->notes.empty());
    }
}

coords3d::Placed placed(std::uint8_t element, double x, double y, double z, std::int8_t charge = 0,
                       std::optional<std::uint16_t> isotope = std::nullopt) {
  coords3d::Placed a;
  a.x = x, a.y = y, a.z = z;
  a.element = element;
  a.charge = charge;
  a.isotope = isotope;
  return a;
}

TEST(WriteXyz, LinesOfTheModel) {
  coords3d::Conformer model;
  model.atoms = {placed(6, 1.5, 0, -0.25),         placed(1, -0.0000001, 12345.6789, 1e-7, 0, 2),
                 placed(1, 0, 0, 0, 0, 3),          placed(8, 0, 0, 0, -1),
                 placed(1, 0, 0, 0, 0, 1),          placed(0, 0, 0, 0),
                 placed(120, 0, 0, 0),              placed(17, -1234567.5, 0, 0)};
  EXPECT_EQ(write(model, " a\r\nb "),
            "8\n"
            "a  b charge=-1\n"
            "C      1.500000     0.000000    -0.250000\n"
            "D     -0.000000 12345.678900     0.000000\n"
            "T      0.000000     0.000000     0.000000\n"
            "O      0.000000     0.000000     0.000000\n"
            "H      0.000000     0.000000     0.000000\n"
            "R      0.000000     0.000000     0.000000\n"
            "?      0.000000     0.000000     0.000000\n"
            "Cl -1234567.500000     0.000000     0.000000\n");
  EXPECT_EQ(write(coords3d::Conformer{}, "empty"), "0\nempty\n");
  // Charges that cancel are not stated; a radical's 0 is, so that no reader
  // takes it for an ion.
  model.atoms = {placed(7, 0, 0, 0, 1), placed(8, 1, 0, 0, -1), placed(1, 2, 0, 0)};
  EXPECT_EQ(write(model, "zwitterion").value_or("").substr(0, 13), "3\nzwitterion\n");
  model.atoms = {placed(6, 0, 0, 0), placed(1, 1, 0, 0), placed(1, -1, 0, 0), placed(1, 0, 1, 0)};
  EXPECT_EQ(write(model, "methyl").value_or("").substr(0, 18), "4\nmethyl charge=0\n");
  // A model that does not read back as drawn says so after the title.
  model.atoms = {placed(8, 0, 0, 0, -1)};
  model.notes = {"First.", "Second."};
  EXPECT_EQ(write(model, "t"), "1\nt charge=-1; First.; Second.\nO      0.000000     0.000000     0.000000\n");
  // A position that is not a number is refused, never written "inf" or "NaN".
  for (const double bad : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()}) {
    for (int axis = 0; axis < 3; ++axis) {
      coords3d::Conformer broken;
      broken.atoms = {placed(6, 0, 0, 0), placed(6, axis == 0 ? bad : 1, axis == 1 ? bad : 0, axis == 2 ? bad : 0)};
      EXPECT_EQ(write(broken, "t"), std::unexpected(std::string(positions::kUnwritable))) << bad << " " << axis;
    }
  }
}

TEST(WriteXyz, ReadsBackAsTheSameAtoms) {
  const auto atoms = testing::xyz_atoms("nitromethane");
  ASSERT_FALSE(atoms.empty());
  coords3d::Conformer model;
  for (const coords3d::Atom3& a : atoms) model.atoms.push_back(placed(a.element, a.x, a.y, a.z, 0, a.isotope));
  const std::string text = write(model, "nitromethane").value_or("");
  const auto first = read(testing::xyz_text("nitromethane")), again = read(text);
  ASSERT_TRUE(first && again);
  EXPECT_EQ(formats::smiles::write(again->molecule), formats::smiles::write(first->molecule));
}

}  // namespace
}  // namespace kelvane::formats::xyz
