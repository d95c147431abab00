/*
 * Checks how V2000 molfile text becomes a Molecule, from the counts line through atom and bond
 * lines to the "M" property lines. The tests share no state: each builds its text with v2000()
 * from lists of atom, bond and property lines, spells it out, or loads a fixture. read_ok() gives
 * the molecule directly, while read() is used where the title or an error message matters. Atom
 * numbers inside the texts count from one, but nth_atom() and nth_bond() count from zero, so "M
 * CHG  1   2  -1" is checked on nth_atom(m, 1). Two tests also write the result as V3000.
 */
#include "formats/molfile.h"

#include <gtest/gtest.h>

#include "chem/valence.h"
#include "molfile_texts.h"
#include "text/text.h"

namespace kelvane::formats::molfile {
namespace {

using kelvane::testing::atom2;
using kelvane::testing::atom_full;
using kelvane::testing::fixture;
using kelvane::testing::nth_atom;
using kelvane::testing::nth_bond;
using kelvane::testing::read_ok;
using kelvane::testing::v2000;

TEST(MolfileReadV2000, CountsLineForms) {
  const std::string c = atom2(0, 0, "C");
  const std::string body = c + "\n" + c + "\n" + c + "\n  1  2  1  0\n  2  3  1  0\nM  END\n";
  const Molecule fixed = read_ok("t\n\n\n  3  2  0  0  0  0  0  0  0  0999 V2000\n" + body);
  EXPECT_EQ(fixed.atom_count(), 3u);
  EXPECT_EQ(fixed.bond_count(), 2u);
  // With a single blank between them, both counts sit in the first three columns as "3 2", so they
  // have to be split at the blank. The line also carries no version tag, and the text must still
  // be read as V2000.
  const Molecule spaced = read_ok("t\n\n\n3 2\n" + body);
  EXPECT_EQ(spaced.atom_count(), 3u);
  EXPECT_EQ(spaced.bond_count(), 2u);
  // Fields that do not parse in fixed columns fall back to tokens.
  const Molecule wide = read_ok("t\n\n\n3 2 0 0 0 0 V2000\n" + body);
  EXPECT_EQ(wide.bond_count(), 2u);
  // A missing bond count reads as no bonds; bond lines after the atoms
  // then disagree with it.
  const Molecule atoms_only = read_ok("t\n\n\n3\n" + c + "\n" + c + "\n" + c + "\nM  END\n");
  EXPECT_EQ(atoms_only.atom_count(), 3u);
  EXPECT_EQ(atoms_only.bond_count(), 0u);
  EXPECT_EQ(read("t\n\n\n3\n" + body).error().message(), "line 7: more bonds than the counts line says");
}

TEST(MolfileReadV2000, TitleCoordinatesAndSymbols) {
  const auto r = read(v2000({atom2(1, 1, "C"), atom2(-0.5, 2, "A"), atom2(0, 0, "R#"), atom2(0, 0, "*"),
                             atom2(0, 0, "R"), atom2(0, 0, "Q"), atom2(0, 0, "Cl"), atom2(0, 0, "X"),
                             atom2(0, 0, "M")},
                            {}));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->title, "title");
  const Molecule& m = r->molecule;
  // Lengths are scaled by 19.2 and y changes sign, because the file's y axis points the other way
  // from the molecule's: (1, 1) becomes (19.2, -19.2).
  EXPECT_DOUBLE_EQ(nth_atom(m, 0).x, 19.2);
  EXPECT_DOUBLE_EQ(nth_atom(m, 0).y, -19.2);
  EXPECT_EQ(nth_atom(m, 0).depth, 0.0);
  EXPECT_DOUBLE_EQ(nth_atom(m, 1).x, -9.6);
  // Each pair is the expected element number and label, in the order of the atom lines. Symbols
  // that name no element all get number 0; A, Q, X and M keep their text as the label, while R#, *
  // and R end up with none.
  const std::vector<std::pair<int, std::optional<std::string>>> want = {
      {6, std::nullopt}, {0, "A"}, {0, std::nullopt}, {0, std::nullopt}, {0, std::nullopt},
      {0, "Q"},          {17, std::nullopt}, {0, "X"}, {0, "M"}};
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(nth_atom(m, i).element.number, want[i].first) << i;
    EXPECT_EQ(nth_atom(m, i).label, want[i].second) << i;
  }
}

TEST(MolfileReadV2000, ChargeCodesAndPropertyLines) {
  // Codes 1 to 7 mean a charge of 4 minus the code, so 1 gives +3 and 7 gives -3. Code 0 is the
  // exception and means no charge, not +4.
  const std::vector<std::pair<int, int>> codes = {{0, 0}, {1, 3}, {2, 2}, {3, 1}, {4, 0}, {5, -1}, {6, -2}, {7, -3}};
  std::vector<std::string> atoms;
  for (const auto& [code, _] : codes) atoms.push_back(atom2(0, 0, "C", code));
  atoms.push_back("0 0 0 N 0");  // missing code
  const Molecule m = read_ok(v2000(atoms, {}));
  for (std::size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(nth_atom(m, i).charge, codes[i].second) << codes[i].first;
  EXPECT_EQ(nth_atom(m, 8).charge, 0);

  // Property lines are applied in file order, and each entry changes only the atom it names. Atom
  // 1 starts at +1 from code 3, the first CHG line makes it -1, and the second CHG line leaves
  // that alone. Its radical is first set to 1 and then to 3 by the last line, so Triplet is
  // expected. "M  CHG  0" and the bare "M  CHG" hold no entries and must neither fail nor clear
  // anything.
  const Molecule p = read_ok(v2000({atom2(0, 0, "C", 3), atom2(0, 0, "N"), atom2(0, 0, "O")}, {},
                                   {"M  CHG  1   1  -1", "M  RAD  3   2   2   3   0   1   1", "M  ISO  1   3  18",
                                    "M  CHG  2   2   1   3   0", "M  ISO  2   1  13   2 +15", "M  CHG  0",
                                    "M  CHG", "M  RAD  1   1   3"}));
  EXPECT_EQ(nth_atom(p, 0).charge, -1);
  EXPECT_EQ(nth_atom(p, 1).charge, 1);
  EXPECT_EQ(nth_atom(p, 1).radical, Radical::Doublet);
  EXPECT_EQ(nth_atom(p, 2).radical, Radical::None);
  EXPECT_EQ(nth_atom(p, 0).radical, Radical::Triplet);
  EXPECT_EQ(nth_atom(p, 2).isotope, 18);
  EXPECT_EQ(nth_atom(p, 0).isotope, 13);
  EXPECT_EQ(nth_atom(p, 1).isotope, 15);
  EXPECT_EQ(nth_atom(p, 2).charge, 0);
}

TEST(MolfileReadV2000, BondFormsOrdersAndMarks) {
  const std::string c = atom2(0, 0, "C");
  std::vector<std::string> atoms(12, c);
  // An oxygen needs no double bond, so the lone aromatic bond fits a Kekule structure.
  atoms[6] = atom2(0, 0, "O");
  const Molecule m = read_ok(v2000(atoms, {"  1  2  2  3",           // either double bond
                                           "  1  3  1  6",           // hash from 1
                                           "  4  1  1  1",           // wedge from 4
                                           "  1  5  1  4",           // wavy single
                                           "  1  6  3",              // short line: no stereo
                                           "  1  7  4  0",           //
                                           "  1  8  9  0",           //
                                           "  1  9 10  0",           //
                                           "  1 10  8  0",           // any bond: single
                                           "1 11 2",                 // whitespace form
                                           "1 12",                   // whitespace form, no type
                                           "2 3 1 6",                // whitespace form: stereo is the fourth
                                           "  2  4  1 1"}));         // short line: stereo still read
  // A wrong count has to end the test here, since the loop below looks up a bond for every entry
  // of want.
  ASSERT_EQ(m.bond_count(), 13u);
  // a and b are positions counted from zero, one less than the atom numbers in the bond lines.
  struct Want {
    int a, b;
    BondOrder order;
    BondStereo stereo;
  };
  // The order of the two ends matters as well as the pair: "  4  1  1  1" must stay {3, 0},
  // because a wedge or hash starts at the bond's first atom. Swapping the ends would move the
  // narrow end to the other atom.
  const std::vector<Want> want = {
      {0, 1, BondOrder::Double, BondStereo::Wavy},     {0, 2, BondOrder::Single, BondStereo::Hash},
      {3, 0, BondOrder::Single, BondStereo::Wedge},    {0, 4, BondOrder::Single, BondStereo::Wavy},
      {0, 5, BondOrder::Triple, BondStereo::Plain},    {0, 6, BondOrder::Aromatic, BondStereo::Plain},
      {0, 7, BondOrder::Dative, BondStereo::Plain},    {0, 8, BondOrder::Hydrogen, BondStereo::Plain},
      {0, 9, BondOrder::Single, BondStereo::Plain},    {0, 10, BondOrder::Double, BondStereo::Plain},
      {0, 11, BondOrder::Single, BondStereo::Plain},   {1, 2, BondOrder::Single, BondStereo::Hash},
      {1, 3, BondOrder::Single, BondStereo::Wedge},
  };
  // Bonds hold atom ids rather than positions, so the expected positions are translated through
  // this list.
  const auto ids = m.atom_ids();
  for (std::size_t i = 0; i < want.size(); ++i) {
    const Bond& b = nth_bond(m, i);
    EXPECT_EQ(b.first, ids[want[i].a]) << i;
    EXPECT_EQ(b.second, ids[want[i].b]) << i;
    EXPECT_EQ(b.order, want[i].order) << i;
    EXPECT_EQ(b.stereo, want[i].stereo) << i;
  }
}

TEST(MolfileReadV2000, AtomMapMassDifferenceAndRGroups) {
  // One atom line with what it should turn into. An empty isotope means no mass was given, and an
  // empty map means the field was 0, malformed or absent.
  struct Case {
    std::string atom;
    std::optional<std::uint16_t> isotope, map;
    std::optional<std::string> label;
    int element;
  };
  // The mass difference counts from the most abundant isotope: 12C, 35Cl,
  // 79Br, 1H; query atoms have no mass to shift.
  const std::vector<Case> cases = {
      {atom_full("C", 1, 0, 5), 13, 5, std::nullopt, 6},
      {atom_full("Cl", -1, 0, 0), 34, std::nullopt, std::nullopt, 17},
      {atom_full("Br", 2, 5, 12), 81, 12, std::nullopt, 35},
      {atom_full("H", 1, 0, 0), 2, std::nullopt, std::nullopt, 1},
      {atom_full("Tc", 0, 0, 0), std::nullopt, std::nullopt, std::nullopt, 43},
      {atom_full("*", 1, 0, 0), std::nullopt, std::nullopt, std::nullopt, 0},
      {atom_full("N", 0, 0, 999), std::nullopt, 999, std::nullopt, 7},
      {"0 0 0 S 0 0 0 0 0 0 0 0 0 7", std::nullopt, 7, std::nullopt, 16},            // whitespace form
      {"0 0 0 O 0 0 0 0 0 0 0 0 0 x", std::nullopt, std::nullopt, std::nullopt, 8},  // malformed map
      {atom_full("R#", 0, 0, 0), std::nullopt, std::nullopt, "R3", 0},                // "M  RGP" below
      {atom_full("R#", 0, 0, 0), std::nullopt, std::nullopt, "R12", 0},
      {atom_full("O", 2, 0, 0), 15, std::nullopt, std::nullopt, 8},  // "M  ISO" wins
  };
  std::vector<std::string> atoms;
  for (const Case& c : cases) atoms.push_back(c.atom);
  // Atom numbers here are places in the cases table counted from one: 10 and 11 are the two R#
  // atoms, which become R3 and R12, and 12 is the last oxygen. Its mass difference of 2 alone
  // would give 18, but the ISO line sets 15.
  const auto r = read(v2000(atoms, {}, {"M  RGP  2  10   3  11  12", "M  ISO  1  12  15"}));
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->molecule.atom_count(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Atom& a = nth_atom(r->molecule, i);
    EXPECT_EQ(a.element.number, cases[i].element) << cases[i].atom;
    EXPECT_EQ(a.isotope, cases[i].isotope) << cases[i].atom;
    EXPECT_EQ(a.map, cases[i].map) << cases[i].atom;
    EXPECT_EQ(a.label, cases[i].label) << cases[i].atom;
  }
  // The bromine line also carries charge code 5, which means -1, so a mass difference and a charge
  // on the same line must both take effect.
  EXPECT_EQ(nth_atom(r->molecule, 2).charge, -1);
  // What V2000 now reads comes back unchanged through V3000.
  const Molecule again = read_ok(write_v3000(r->molecule, "t"));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(nth_atom(again, i).isotope, cases[i].isotope) << i;
    EXPECT_EQ(nth_atom(again, i).map, cases[i].map) << i;
    EXPECT_EQ(nth_atom(again, i).label, cases[i].label) << i;
  }
}

TEST(MolfileReadV2000, AtomListsReadAsV3000Lists) {
  const std::string c = atom2(0, 0, "C");
  const std::string l = atom2(0, 0, "L");
  struct Case {
    std::string name, text;
    std::uint8_t element;
    std::optional<std::string> label;
  };
  // A list needs both an L atom and an ALS line. The T flag negates it, further lines for the same
  // atom add members, and a list of one plain element collapses to that element with no label.
  // Without an ALS line the L atom is left with number 0 and no label, and an ALS line that names
  // a carbon is ignored.
  const std::vector<Case> cases = {
      // RDKit's query CC[N,O,S].
      {"list", fixture("atom_list.mol"), 0, "[N,O,S]"},
      {"negated", v2000({c, l}, {"  1  2  1  0"}, {"M  ALS   2  2 T N   O   "}), 0, "![N,O]"},
      {"over two lines", v2000({c, l}, {"  1  2  1  0"}, {"M  ALS   2  1 F N   ", "M  ALS   2  1 F Cl  "}), 0,
       "[N,Cl]"},
      {"one member", v2000({c, l}, {"  1  2  1  0"}, {"M  ALS   2  1 F N   "}), 7, std::nullopt},
      {"no list line", v2000({c, l}, {"  1  2  1  0"}), 0, std::nullopt},
      {"not an L atom", v2000({c, c}, {"  1  2  1  0"}, {"M  ALS   2  2 F N   O   "}), 6, std::nullopt},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Molecule m = read_ok(k.text);
    // Every case puts the atom under test last, so one lookup serves the fixture and the built
    // texts alike.
    const Atom& a = nth_atom(m, m.atom_count() - 1);
    EXPECT_EQ(a.element.number, k.element);
    EXPECT_EQ(a.label, k.label);
  }
  const auto bad = read(v2000({c, l}, {"  1  2  1  0"}, {"M  ALS   2  2 F N   Xx  "}));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "line 7: unknown element \"Xx\"");
  // Written back as the V3000 list it now is.
  const Molecule list = read_ok(fixture("atom_list.mol"));
  EXPECT_NE(write_v3000(list, "t").find("M  V30 3 [N,O,S] 0.0000 0.0000 0.0000 0\n"), std::string::npos);
}

TEST(MolfileReadV2000, SdFileStopsAtFirstRecordEnd) {
  const Molecule m = read_ok(fixture("two_records.sdf"));
  // Atom numbers start again at one in each record, so property lines read past the first record's
  // end would land on these two atoms. The charge and isotope checks below would show that.
  EXPECT_EQ(m.atom_count(), 2u);
  EXPECT_EQ(m.bond_count(), 1u);
  EXPECT_EQ(nth_atom(m, 0).charge, 0);
  EXPECT_EQ(nth_atom(m, 1).charge, 0);
  EXPECT_FALSE(nth_atom(m, 0).isotope);
}

TEST(MolfileReadV2000, LineEnds) {
  // The text has a bond and a property line so that a line end counted twice shows up: an extra
  // empty line would shift the counts line and the blocks that are found by position.
  const std::string text = v2000({atom2(0, 0, "C"), atom2(1, 0, "O")}, {"  1  2  2  0"}, {"M  CHG  1   2  -1"});
  // Windows, older Mac tools (CR alone), and Windows line ends converted
  // twice.
  for (const std::string end : {"\r\n", "\r", "\r\r\n"}) {
    // The local string called text does not hide the namespace here, because a name before :: is
    // looked up only among namespaces and types.
    SCOPED_TRACE(text::debug(end));
    std::string converted;
    for (char ch : text) converted += ch == '\n' ? end : std::string(1, ch);
    const Molecule m = read_ok(converted);
    ASSERT_EQ(m.bond_count(), 1u);
    EXPECT_EQ(nth_bond(m, 0).order, BondOrder::Double);
    EXPECT_EQ(nth_atom(m, 1).charge, -1);
  }
}

// A coordinate that fills its ten columns touches the next one; such a line
// is read by its columns, and the fields after them with it.
TEST(MolfileReadV2000, CoordinatesThatTouch) {
  // The positive y values expected below are negative in the file, since reading flips the sign.
  const Molecule rdkit = read_ok(fixture("rdkit_touching_coordinates.mol"));
  ASSERT_EQ(rdkit.atom_count(), 3u);
  EXPECT_EQ(rdkit.bond_count(), 2u);
  EXPECT_DOUBLE_EQ(nth_atom(rdkit, 0).x, -1501.299 * 19.2);
  EXPECT_DOUBLE_EQ(nth_atom(rdkit, 0).y, 1200.25 * 19.2);
  EXPECT_DOUBLE_EQ(nth_atom(rdkit, 2).y, 1198.951 * 19.2);
  EXPECT_EQ(nth_atom(rdkit, 2).element.number, 8);

  const Molecule m = read_ok(v2000({"-1000.0000-2000.0000-3000.0000 N  -1  3  0  0  0  4  0  0  0  7  0  0"}, {}));
  const Atom& n = nth_atom(m, 0);
  EXPECT_DOUBLE_EQ(n.x, -19200.0);
  // Two negatives meet here: -2000 in the file times -19.2 gives +38400.
  EXPECT_DOUBLE_EQ(n.y, 38400.0);
  EXPECT_EQ(n.element.number, 7);
  // The field holds a mass difference of -1, and nitrogen's most abundant isotope is 14, so 13 is
  // stored.
  EXPECT_EQ(n.isotope, std::optional<std::uint16_t>(13));
  EXPECT_EQ(n.charge, 1);
  EXPECT_EQ(n.map, std::optional<std::uint16_t>(7));
  // The valence field of 4 decides this number: the atom has no bonds, so all four places go to
  // hydrogens.
  EXPECT_EQ(valence::implicit_hydrogens(m, m.atom_ids().front()), std::optional<std::uint8_t>(4));

  // A line a byte off its columns is read by its fields: the charge code
  // 3 and the valence 15 (no hydrogens) where they stand.
  const Molecule shifted =
      read_ok(v2000({"    0.0000    0.0000    0.0000 N    0  3  0  0  0 15  0  0  0  0  0  0"}, {}));
  EXPECT_EQ(nth_atom(shifted, 0).charge, 1);
  EXPECT_EQ(nth_atom(shifted, 0).hydrogens, std::optional<std::uint8_t>(0));

  // Columns that do not hold numbers still fail as the fields do.
  const auto r = read(v2000({"-1000.0000-2000.00x0    0.0000 N   0  0"}, {}));
  ASSERT_FALSE(r);
  // The second column, "-2000.00x0", is no number, so the line is split at blanks instead. The two
  // touching coordinates then form one token, which the message quotes whole.
  EXPECT_EQ(r.error().message(), "line 4: expected a number, got \"-1000.0000-2000.00x0\"");
}

}  // namespace
}  // namespace kelvane::formats::molfile
