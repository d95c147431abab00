/*
 * Feeds SMILES text to the reader and checks what comes out: errors with their positions, atoms,
 * bonds, rings, and stereo records. Nearly every test is a table of inputs with expected results,
 * walked by one loop that names the input in a trace. must_read gives the molecule alone, while
 * must_read_geometry also gives the chirality and double-bond records that are kept beside it.
 * Expected values refer to atoms by zero-based place in the text, turned into ids by at(), so they
 * rest on the rule that AtomsTakeSlotsInTextOrder checks.
 */
#include "formats/smiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <tuple>
#include <optional>
#include <string>
#include <vector>

#include "chem/rings.h"
#include "chem/valence.h"
#include "smiles_reads.h"
#include "text/text.h"

namespace {

using kelvane::AtomId;
using kelvane::BondId;
using kelvane::BondOrder;
using kelvane::Molecule;
using kelvane::StereoGroup;
namespace smiles = kelvane::formats::smiles;
using kelvane::testing::at;
using kelvane::testing::drug_like;
using kelvane::testing::must_read;
using kelvane::testing::must_read_geometry;

// An empty result means the two atoms are not bonded, which lets BondTable expect the absence of a
// bond in the same way as an order.
std::optional<BondOrder> order(const Molecule& m, std::uint32_t a, std::uint32_t b) {
  const auto id = m.bond_between(at(a), at(b));
  if (!id) return std::nullopt;
  return m.bond(*id)->order;
}

// Pins the full message for each kind of bad input, position included, so a change in wording or
// in which error is found first shows up here.
TEST(SmilesReader, ErrorTexts) {
  struct Case {
    std::string input;
    std::string message;
  };
  // Positions are zero-based and count ring digits and brackets as well as atoms: in "c1ccc[nH]c1"
  // the last carbon is at 9. With several branches open the outermost is named, as in "C(C(C" at
  // 1, and with several rings open the lowest number is named, not the first opened, as in
  // "C2CC1C". Text that ends after '%' is reported as an unexpected space one past the end. A
  // charge too long to hold is quoted with its first 40 digits only.
  const std::vector<Case> cases = {
      {"", "empty SMILES"},
      {"   ", "empty SMILES"},
      {"CC(C", "position 2: '(' was never closed"},
      {"CC((C)", "position 2: '(' was never closed"},
      {"C(C(C", "position 1: '(' was never closed"},
      {"CC)C", "position 2: ')' with no '('"},
      {"(C)", "position 0: unexpected '('"},
      {"C1CC", "ring bond 1 was never closed"},
      {"C2CC1C", "ring bond 1 was never closed"},
      {"C%42CC", "ring bond 42 was never closed"},
      {"1CC", "position 0: unexpected '1'"},
      {"%12CC", "position 0: unexpected '%'"},
      {"C.1C", "position 2: unexpected '1'"},
      // Two bond symbols in a row: one of them would be dropped.
      {"F/C=#C/F", "position 4: unexpected '#'"},
      {"N==C", "position 2: unexpected '='"},
      {"CC(=#O)O", "position 4: unexpected '#'"},
      {"C/=C", "position 2: unexpected '='"},
      {"C=/C", "position 2: unexpected '/'"},
      {"c1c=-cccc1", "position 4: unexpected '-'"},
      {"C$$C", "position 2: unexpected '$'"},
      {"C%", "position 2: unexpected ' '"},
      {"C%x", "position 2: unexpected 'x'"},
      {"CXC", "position 1: unknown element \"X\""},
      {"CHC", "position 1: unknown element \"H\""},
      {"Cl" "l", "position 2: unknown element \"l\""},
      {"C[Xx]", "position 1: unknown element \"Xx\""},
      {"[Xx]CC", "position 0: unknown element \"Xx\""},
      {"[Q]", "position 0: unknown element \"Q\""},
      {"[+a]", "position 0: unknown element \"+\""},
      {"C[]", "position 1: unknown element \"\""},
      {"C[13]", "position 1: unknown element \"\""},
      {"C[C", "position 1: '[' was never closed"},
      {"C]", "position 1: unexpected ']'"},
      {"C C", "position 1: unexpected ' '"},
      {"C\tC", "position 1: unexpected '\\t'"},
      {"C'C", "position 1: unexpected '\\''"},
      {"C\"", "position 1: unexpected '\"'"},
      // Positions count characters of the trimmed text, not bytes.
      {"  CC(C  ", "position 2: '(' was never closed"},
      {"\xc2\xa0" "CC(C", "position 2: '(' was never closed"},
      {"[Na\xc3\xa9]C(", "position 3: unexpected '\xc3\xa9'"},
      {"CC\xc3\xa9", "position 2: unexpected '\xc3\xa9'"},
      {"[\xc3\xa9]", "position 0: unknown element \"\xc3\xa9\""},
      // The suffix is not part of the body.
      {"C( |a:0|", "position 1: '(' was never closed"},
      // A stereo group that cannot be read as written would lose the group
      // and leave its centres absolute.
      {"C[C@H](O)F |&1:x|", "position 15: \"x\" is not an atom number"},
      {"C[C@H](O)F |&1:-1|", "position 15: \"-1\" is not an atom number"},
      {"C[C@H](O)F |&1:4|", "position 15: stereo group names atom 4, which does not exist"},
      {"C[C@H](O)F |&1:1", "position 11: '|' was never closed"},
      {"C[C@H](O)F |c:1,&1:1 name", "position 11: '|' was never closed"},
      {"CC |&x:1|", "position 4: \"&x\" is not a stereo group"},
      {"CC |o300:1|", "position 4: \"o300\" is not a stereo group"},
      {"CC |a:0,1x|", "position 8: \"1x\" is not an atom number"},
      {"CC |a:0,1,|", "position 10: \"\" is not an atom number"},
      // A bond needs an atom on each side: one that the text, a branch or a
      // component ends after, or that nothing stands before, is an error
      // at its place, never a bond dropped.
      {"C=", "position 1: unexpected '='"},
      {"CC#", "position 2: unexpected '#'"},
      {"C-:", "position 2: unexpected ':'"},
      {"F/C=C/", "position 5: unexpected '/'"},
      {"C\\", "position 1: unexpected '\\\\'"},
      {"C= |a:0|", "position 1: unexpected '='"},
      {"C1CC=", "position 4: unexpected '='"},
      {"C=.C", "position 1: unexpected '='"},
      {"C(C=)C", "position 3: unexpected '='"},
      {"-", "position 0: unexpected '-'"},
      {"-o", "position 0: unexpected '-'"},
      {"C.=C", "position 2: unexpected '='"},
      {"=O", "position 0: unexpected '='"},
      {"/C=C/F", "position 0: unexpected '/'"},
      // Inside brackets every character is read: what is not a field of
      // the atom, a field given twice, or a sign run that changes sign is
      // an error at its place, never skipped.
      {"[Cx]", "position 0: unknown element \"Cx\""},
      {"[Uuo]", "position 0: unknown element \"Uuo\""},
      {"CC[nx]", "position 2: unknown element \"nx\""},
      {"[C,N]CC", "position 2: unexpected ','"},
      {"[Fe+2x]", "position 5: unexpected 'x'"},
      {"[C?;x]", "position 2: unexpected '?'"},
      {"[C H4]", "position 2: unexpected ' '"},
      {"[C13]", "position 2: unexpected '1'"},
      {"[C+-]", "position 3: unexpected '-'"},
      {"[N-+]", "position 3: unexpected '+'"},
      {"[Fe+2+3]", "position 5: unexpected '+'"},
      {"[C++2]", "position 4: unexpected '2'"},
      {"[CH2H]", "position 4: unexpected 'H'"},
      {"[CH3:1:2]", "position 6: unexpected ':'"},
      {"[C:]", "position 3: unexpected ']'"},
      {"[C:x]", "position 3: unexpected 'x'"},
      {"[C@@@]", "position 4: unexpected '@'"},
      {"[C@H@]", "position 4: unexpected '@'"},
      {"[C@1]", "position 3: unexpected '1'"},
      {"[C@@TH1]", "position 4: unexpected 'T'"},
      {"[C@TH3](F)(Cl)(Br)I", "position 5: unexpected '3'"},
      {"[C@TH12](F)(Cl)(Br)I", "position 5: unexpected '1'"},
      {"[C@TH](F)(Cl)(Br)I", "position 5: unexpected ']'"},
      {"[C@XY1]", "position 3: unexpected 'X'"},
      {"[C@SP]", "position 5: unexpected ']'"},
      // Classes the model has no configuration for.
      {"[C@SP1](F)(Cl)(Br)I", "position 2: chirality \"@SP1\" is not supported"},
      {"F[Pt@SP3](F)(Cl)Cl", "position 4: chirality \"@SP3\" is not supported"},
      {"C=[C@AL1]=C", "position 4: chirality \"@AL1\" is not supported"},
      {"S[As@TB12](F)(Cl)(Br)N", "position 4: chirality \"@TB12\" is not supported"},
      {"[Co@OH25](F)(Cl)(Br)(I)(N)O", "position 3: chirality \"@OH25\" is not supported"},
      // Values beyond what the atom can hold.
      {"[C+200]", "position 2: charge +200 is out of range"},
      {"[C-128]", "position 2: charge -128 is out of range"},
      {"[C" + std::string(128, '+') + "]", "position 2: charge +128 is out of range"},
      {"[70000C]", "position 1: mass number 70000 is out of range"},
      {"[CH256]", "position 2: hydrogen count 256 is out of range"},
      {"[NH4:70000+]", "position 4: atom class 70000 is out of range"},
      {"[C+" + std::string(60, '9') + "]", "position 2: charge +" + std::string(40, '9') + " is out of range"},
      // A ring bond that would close on its own atom, repeat a bond, or
      // that its two ends give different orders.
      {"C11", "position 2: ring bond 1 joins an atom to itself"},
      {"CC%10%10", "position 5: ring bond 10 joins an atom to itself"},
      {"C12CC12", "position 6: ring bond 2 joins two atoms already bonded"},
      {"C12C12", "position 4: ring bond 1 joins two atoms already bonded"},
      {"C1C1", "position 3: ring bond 1 joins two atoms already bonded"},
      {"CC1(C1)", "position 5: ring bond 1 joins two atoms already bonded"},
      {"C=1CCCCC-1", "position 9: ring bond 1 has a different bond at each end"},
      {"c:1ccccc=1", "position 9: ring bond 1 has a different bond at each end"},
      // Aromatic atoms no Kekule structure fits: the position is one of those
      // left without a double bond.
      {"c1cccn1", "position 5: the aromatic atoms cannot be given alternating single and double bonds"},
      {"c1cccc1", "position 5: the aromatic atoms cannot be given alternating single and double bonds"},
      {"c1ccnc1", "position 5: the aromatic atoms cannot be given alternating single and double bonds"},
      {"c1ccc[nH]c1", "position 9: the aromatic atoms cannot be given alternating single and double bonds"},
      {"O=c1ccccc1", "position 8: the aromatic atoms cannot be given alternating single and double bonds"},
      {"ccc", "position 2: the aromatic atoms cannot be given alternating single and double bonds"},
      {"c1ccccc1.C1=CC=CN1.c1cccc1C",
       "position 24: the aromatic atoms cannot be given alternating single and double bonds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const auto r = smiles::read(c.input);
    // This has to stop the test when an input reads successfully, because error() may not be
    // called on a result that holds a value.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(smiles::message(r.error()), c.message);
  }
}

// Compares the error objects themselves, so code that branches on kind, position or payload is
// covered apart from the message text.
TEST(SmilesReader, ErrorValues) {
  EXPECT_EQ(smiles::read("CC)C").error(), smiles::SmilesError::unopened_branch(2));
  EXPECT_EQ(smiles::read("C%x").error(), smiles::SmilesError::unexpected(2, U'x'));
  EXPECT_EQ(smiles::read("C[Xx]").error(), smiles::SmilesError::unknown_element(1, "Xx"));
  // Five ring atoms that each need a double bond cannot be paired off. The one left over is the
  // nitrogen, the sixth character, hence position 5.
  EXPECT_EQ(smiles::read("c1cccn1").error(), smiles::SmilesError::unkekulizable(5));
  // Rings 1 and 2 are both open at the end; only the lower number is reported.
  EXPECT_EQ(smiles::read("C1CC2").error(), smiles::SmilesError::unclosed_ring(1));
  EXPECT_EQ(smiles::read(" ").error(), smiles::SmilesError::empty());
}

// What the reader takes as written gives exactly the structure of the plain
// spelling: the same atoms and bonds, and the same stereo records.
TEST(SmilesReader, SpellingsOfOneStructure) {
  // Each pair holds a variant and its plain form. Ring digits are mere labels: in "C21CC2C1" label
  // 2 joins atoms 0 and 2 and label 1 joins 0 and 3, just as labels 1 and 2 do in "C12CC1C2".
  // Class 0 counts as no class, leading zeros in a mass drop out, and a bond symbol repeated at
  // both ends of a ring bond says nothing new.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[C@TH1](F)(Cl)(Br)I", "[C@](F)(Cl)(Br)I"},
      {"[C@TH2](F)(Cl)(Br)I", "[C@@](F)(Cl)(Br)I"},
      {"F[C@TH2H](Cl)Br", "F[C@@H](Cl)Br"},
      {"N[C@TH1H](C)C(=O)O", "N[C@H](C)C(=O)O"},
      {"F[C+@H](Cl)Br", "F[C@H+](Cl)Br"},
      {"[Fe+++]", "[Fe+3]"},
      {"[O--]", "[O-2]"},
      {"[N+H4]", "[NH4+]"},
      {"[NH4+:0]", "[NH4+]"},
      {"[013CH4]", "[13CH4]"},
      {"[CH4+0]", "[CH4]"},
      {"[C-0]", "[C]"},
      {"C=1CCCCC=1", "C=1CCCCC1"},
      {"C-1CCCCC-1", "C1CCCCC1"},
      {"c:1ccccc:1", "c1ccccc1"},
      {"C1.C1", "CC"},
      {"C21CC2C1", "C12CC1C2"},
  };
  for (const auto& [input, plain] : cases) {
    SCOPED_TRACE(input);
    const auto a = must_read_geometry(input);
    const auto b = must_read_geometry(plain);
    // Writing both molecules back gives one comparison that covers atoms and bonds. The chirality
    // records sit outside the molecule, so they are compared field by field below.
    EXPECT_EQ(smiles::write(a.molecule), smiles::write(b.molecule));
    // Must stop on a mismatch, since the loop indexes both lists by the length of the first.
    ASSERT_EQ(a.stereo.chiralities.size(), b.stereo.chiralities.size());
    for (std::size_t i = 0; i < a.stereo.chiralities.size(); ++i) {
      EXPECT_EQ(a.stereo.chiralities[i].centre, b.stereo.chiralities[i].centre);
      EXPECT_EQ(a.stereo.chiralities[i].neighbors, b.stereo.chiralities[i].neighbors);
      EXPECT_EQ(a.stereo.chiralities[i].parity, b.stereo.chiralities[i].parity);
    }
  }
}

TEST(SmilesReader, AtomTable) {
  // The optional fields separate absent from zero: "[0C]" has isotope 0 and "C" has none, while
  // "[CH3:0]" has no map number at all.
  struct Case {
    std::string input;
    std::uint32_t atom;
    int element;
    int charge;
    std::optional<std::uint16_t> isotope;
    // Empty for an atom written without brackets, whose hydrogens are left to the valence rules. A
    // bracket atom always has a count, and that count is 0 when no H is written.
    std::optional<std::uint8_t> hydrogens;  // explicit count
    std::optional<std::uint16_t> map;
    // For a bracket atom this equals the written count, even an odd one such as 255. For a bare
    // atom it comes from its bonds: the N of "OCN" has one single bond and gets 2. A bare "*" has
    // no answer, so the field is empty.
    std::optional<std::uint8_t> implicit;   // valence::implicit_hydrogens
  };
  // The large values sit on the last accepted step: charges of 127 either way, 65535 for isotope
  // and class, 255 for hydrogens. ErrorTexts holds values beyond these limits.
  const std::vector<Case> cases = {
      {"C", 0, 6, 0, {}, {}, {}, 4},
      {"CCl", 1, 17, 0, {}, {}, {}, 0},
      {"BrC", 0, 35, 0, {}, {}, {}, 0},
      {"OCN", 2, 7, 0, {}, {}, {}, 2},
      {"[NH4+]", 0, 7, 1, {}, 4, {}, 4},
      {"[Fe+++]", 0, 26, 3, {}, 0, {}, 0},
      {"[Fe+3]", 0, 26, 3, {}, 0, {}, 0},
      {"[O-2]", 0, 8, -2, {}, 0, {}, 0},
      {"[O--]", 0, 8, -2, {}, 0, {}, 0},
      {"[C" + std::string(5, '-') + "]", 0, 6, -5, {}, 0, {}, 0},
      {"[C" + std::string(127, '-') + "]", 0, 6, -127, {}, 0, {}, 0},
      {"[C" + std::string(127, '+') + "]", 0, 6, 127, {}, 0, {}, 0},
      {"[C+127]", 0, 6, 127, {}, 0, {}, 0},
      {"[C-127]", 0, 6, -127, {}, 0, {}, 0},
      {"[CH3:0]", 0, 6, 0, {}, 3, {}, 3},
      {"[CH3:7]", 0, 6, 0, {}, 3, 7, 3},
      {"[CH3:65535]", 0, 6, 0, {}, 3, 65535, 3},
      {"[13CH4]", 0, 6, 0, 13, 4, {}, 4},
      {"[65535C]", 0, 6, 0, 65535, 0, {}, 0},
      {"[0C]", 0, 6, 0, 0, 0, {}, 0},
      {"[00012C]", 0, 6, 0, 12, 0, {}, 0},
      {"[CH255]", 0, 6, 0, {}, 255, {}, 255},
      {"[C@TH1H]", 0, 6, 0, {}, 1, {}, 1},
      {"[C@TH2H3]", 0, 6, 0, {}, 3, {}, 3},
      // Charge, hydrogens, chirality and class in any order.
      {"[13N+@H:4]", 0, 7, 1, 13, 1, 4, 1},
      {"[H]", 0, 1, 0, {}, 0, {}, 0},
      {"[2H]", 0, 1, 0, 2, 0, {}, 0},
      {"[Sc]", 0, 21, 0, {}, 0, {}, 0},
      {"[Se]", 0, 34, 0, {}, 0, {}, 0},
      {"[se]1cccc1", 0, 34, 0, {}, 0, {}, 0},
      {"[as]", 0, 33, 0, {}, 0, {}, 0},
      {"[te]", 0, 52, 0, {}, 0, {}, 0},
      {"[nH]1cccc1", 0, 7, 0, {}, 1, {}, 1},
      {"*", 0, 0, 0, {}, {}, {}, {}},
      {"[*]", 0, 0, 0, {}, 0, {}, 0},
      {"[13*]", 0, 0, 0, 13, 0, {}, 0},
      {"C[N+](C)(C)C", 1, 7, 1, {}, 0, {}, 0},
      {"[Na+].[Cl-]", 1, 17, -1, {}, 0, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const Molecule m = must_read(c.input);
    const kelvane::Atom* a = m.atom(at(c.atom));
    // The pointer is dereferenced on the following lines, so a missing atom has to end the test
    // here.
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->element.number, c.element);
    EXPECT_EQ(a->charge, c.charge);
    EXPECT_EQ(a->isotope, c.isotope);
    EXPECT_EQ(a->hydrogens, c.hydrogens);
    EXPECT_EQ(a->map, c.map);
    EXPECT_EQ(kelvane::valence::implicit_hydrogens(m, at(c.atom)), c.implicit);
    // Reading assigns no layout, so both coordinates stay at zero.
    EXPECT_EQ(a->x, 0.0);
    EXPECT_EQ(a->y, 0.0);
  }
}

TEST(SmilesReader, BondTable) {
  constexpr auto S = BondOrder::Single;
  constexpr auto D = BondOrder::Double;
  constexpr auto T = BondOrder::Triple;
  constexpr auto Q = BondOrder::Quadruple;
  struct Case {
    std::string input;
    // Two atoms and the expected order between them; an empty order says they must not be bonded.
    // Long inputs list only the bonds of interest.
    std::vector<std::tuple<std::uint32_t, std::uint32_t, std::optional<BondOrder>>> bonds;
    // Covers the whole molecule, so that an extra or missing bond is caught even where the list
    // above is partial.
    std::size_t bond_count;
  };
  // '%' takes exactly two digits, so "C%123CC%12C3" opens rings 12 and 3 on atom 0. Ring 12 closes
  // on atom 2 and ring 3 on atom 3, and with the three chain bonds that makes five. A digit is
  // free again once closed, as in "C1CC1C1CC1". A ring bond's order may stand at either end.
  // Aromatic input is expected as fixed single and double bonds.
  const std::vector<Case> cases = {
      {"CC", {{0, 1, S}}, 1},
      {"C=C", {{0, 1, D}}, 1},
      {"C#N", {{0, 1, T}}, 1},
      {"[Mo]$[Mo]", {{0, 1, Q}}, 1},
      {"C-C", {{0, 1, S}}, 1},
      {"CC(C)=O", {{0, 1, S}, {1, 2, S}, {1, 3, D}}, 3},
      {"CC(=O)O", {{1, 2, D}, {1, 3, S}}, 3},
      {"C.C", {{0, 1, std::nullopt}}, 0},
      {"C1.C1", {{0, 1, S}}, 1},
      {"C=1CCCCC1", {{0, 5, D}}, 6},
      {"C=1CCCCC=1", {{0, 5, D}}, 6},
      {"C-1CCCCC-1", {{0, 5, S}}, 6},
      {"C1CCCCC=1", {{0, 5, D}}, 6},
      {"C1CC1C1CC1", {{0, 2, S}, {3, 5, S}, {2, 3, S}}, 7},
      {"C%10CC%10", {{0, 2, S}}, 3},
      {"C%123CC%12C3", {{0, 2, S}, {0, 3, S}}, 5},
      {"c1ccccc1", {{0, 1, S}, {1, 2, D}, {2, 3, S}, {3, 4, D}, {4, 5, S}, {5, 0, D}}, 6},
      {"c1cc[nH]c1", {{0, 1, S}, {1, 2, D}, {2, 3, S}, {3, 4, S}, {4, 0, D}}, 5},
      // Azulene pairs up despite its odd rings; the shared bond is single
      // in either structure.
      {"c1ccc2cccc2cc1", {{3, 7, S}}, 11},
      {"c1ccccc1-c1ccccc1", {{5, 6, S}}, 13},
      {"c1ccccc1c1ccccc1", {{5, 6, S}}, 13},
      {"cc", {{0, 1, D}}, 1},
      {"C:C", {{0, 1, D}}, 1},
      {"c*c", {{0, 1, S}, {1, 2, S}}, 2},
      {"o1cccc1", {{0, 1, S}, {1, 2, D}, {2, 3, S}, {3, 4, D}, {4, 0, S}}, 5},
      {"C(C)(C)(C)C", {{0, 1, S}, {0, 2, S}, {0, 3, S}, {0, 4, S}}, 4},
      {"C/C=C\\C", {{0, 1, S}, {1, 2, D}, {2, 3, S}}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const Molecule m = must_read(c.input);
    EXPECT_EQ(m.bond_count(), c.bond_count);
    // The ring-closing bond is asked for as {0, 5} in some cases and {5, 0} in others, so the
    // lookup must not depend on which end comes first.
    for (auto [a, b, o] : c.bonds) EXPECT_EQ(order(m, a, b), o) << a << "-" << b;
    // Holds for "C/C=C\C" too: direction marks do not become bond stereo on the molecule, but feed
    // the constraints checked in DoubleBondConstraints.
    for (BondId id : m.bond_ids()) EXPECT_EQ(m.bond(id)->stereo, kelvane::BondStereo::Plain);
  }
}

TEST(SmilesReader, KekulizedAromaticsKeepTheirHydrogens) {
  const Molecule benzene = must_read("c1ccccc1");
  // Each carbon has one single and one double ring bond, three of its four valences, which leaves
  // one hydrogen.
  for (AtomId a : benzene.atom_ids()) EXPECT_EQ(kelvane::valence::implicit_hydrogens(benzene, a), 1);
  const Molecule labelled = must_read("[13cH]1ccccc1");
  EXPECT_EQ(labelled.atom(at(0))->isotope, 13);
  for (std::uint32_t i = 1; i < 6; ++i) EXPECT_EQ(labelled.atom(at(i))->isotope, std::nullopt);
  // The orders are collected in bond order from both molecules, so equality means that the bracket
  // and the isotope did not shift which bonds became double.
  std::vector<BondOrder> a, b;
  for (BondId id : benzene.bond_ids()) a.push_back(benzene.bond(id)->order);
  for (BondId id : labelled.bond_ids()) b.push_back(labelled.bond(id)->order);
  EXPECT_EQ(a, b);
  // Pyridine: the nitrogen takes a double bond and no hydrogen.
  const Molecule pyridine = must_read("n1ccccc1");
  EXPECT_EQ(kelvane::valence::implicit_hydrogens(pyridine, at(0)), 0);
  int doubles = 0;
  // The comparison adds 0 or 1. Three double bonds among six ring atoms mean that every atom is in
  // exactly one, the nitrogen included.
  for (BondId id : pyridine.bond_ids()) doubles += pyridine.bond(id)->order == BondOrder::Double;
  EXPECT_EQ(doubles, 3);
}

TEST(SmilesReader, RingCounts) {
  struct Case {
    std::string input;
    // Compared in the order that perceive returns the rings, so the order matters as well as the
    // sizes; the mixed cases list the smaller ring first.
    std::vector<std::size_t> sizes;
  };
  // The number of rings is bonds minus atoms plus the number of separate parts. The eight-atom
  // cage has 12 bonds, so 12 - 8 + 1 = 5 four-membered rings are expected although it has six
  // faces. The four-atom cage has 6 bonds and gives 6 - 4 + 1 = 3.
  const std::vector<Case> cases = {
      {"c1ccccc1", {6}},
      {"c1ccc2ccccc2c1", {6, 6}},
      {"C12C3C4C1C5C2C3C45", {4, 4, 4, 4, 4}},
      {"C1CCC2(CC1)CCCC2", {5, 6}},
      {"CCCCCC", {}},
      {"C.C.C", {}},
      {"c1ccccc1.c1ccccc1", {6, 6}},
      {"C1CC2CCC1C2", {5, 5}},
      {"C1CC2CC1C2", {4, 5}},
      {"C12C3C1C23", {3, 3, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const Molecule m = must_read(c.input);
    std::vector<std::size_t> got;
    for (const kelvane::Ring& r : kelvane::rings::perceive(m)) got.push_back(r.atoms.size());
    EXPECT_EQ(got, c.sizes);
  }
}

// The expected indices in the other tables depend on this: atoms are numbered as they appear in
// the text, branches included, and a freshly read molecule has every id at generation 0.
TEST(SmilesReader, AtomsTakeSlotsInTextOrder) {
  const Molecule m = must_read("OC(N)(S)P");
  std::vector<int> elements;
  for (AtomId a : m.atom_ids()) {
    EXPECT_EQ(a.generation, 0u);
    elements.push_back(m.atom(a)->element.number);
  }
  EXPECT_EQ(elements, (std::vector<int>{8, 6, 7, 16, 15}));
}

// Any negative number becomes an empty entry, which stands for the hydrogen written inside the
// bracket and so has no atom id.
std::vector<std::optional<AtomId>> list(std::initializer_list<int> xs) {
  std::vector<std::optional<AtomId>> out;
  for (int x : xs) out.push_back(x < 0 ? std::nullopt : std::optional<AtomId>(at(static_cast<std::uint32_t>(x))));
  return out;
}

TEST(SmilesReader, Chiralities) {
  struct Case {
    std::string input;
    // When this is empty, the neighbours and parity of the case are not looked at.
    std::optional<std::uint32_t> centre;  // absent: no record
    std::vector<std::optional<AtomId>> neighbors;
    std::uint8_t parity;
  };
  // Neighbours are listed as the text meets them: the preceding atom, the bracket hydrogen, ring
  // digits, then branches and chain. In "F[C@]1(Cl)CCC1Br" the digit comes before the chlorine, so
  // its partner, atom 5, precedes atom 2 and the list is 0, 5, 2, 3. One '@' gives parity 1 and
  // two give 0. A centre with only three neighbours, or with two hydrogens, leaves no record.
  const std::vector<Case> cases = {
      {"F[C@H](Cl)Br", 1, list({0, -1, 2, 3}), 1},
      {"F[C@@H](Cl)Br", 1, list({0, -1, 2, 3}), 0},
      {"[C@@H](F)(Cl)Br", 0, list({-1, 1, 2, 3}), 0},
      {"F[C@H]1CCCC1", 1, list({0, -1, 5, 2}), 1},
      {"C1CCC[C@@H]1F", 4, list({3, -1, 0, 5}), 0},
      {"F[C@]1(Cl)CCC1Br", 1, list({0, 5, 2, 3}), 1},
      {"[C@H](F)Cl", {}, {}, 0},
      {"F[C@H2]Cl", {}, {}, 0},
      // The tetrahedral class written out.
      {"F[C@TH1H](Cl)Br", 1, list({0, -1, 2, 3}), 1},
      {"F[C@TH2H](Cl)Br", 1, list({0, -1, 2, 3}), 0},
      {"[C@TH1](F)(Cl)(Br)I", 0, list({1, 2, 3, 4}), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const auto r = must_read_geometry(c.input);
    if (!c.centre) {
      EXPECT_TRUE(r.stereo.chiralities.empty());
      continue;
    }
    // Stops the test before element 0 of a possibly empty list is read.
    ASSERT_EQ(r.stereo.chiralities.size(), 1u);
    const auto& ch = r.stereo.chiralities[0];
    EXPECT_EQ(ch.centre, at(*c.centre));
    EXPECT_EQ(ch.neighbors, c.neighbors);
    EXPECT_EQ(ch.parity, c.parity);
  }
  // Two centres are listed in atom order.
  const auto two = must_read_geometry("N[C@@H](C)[C@H](O)C");
  ASSERT_EQ(two.stereo.chiralities.size(), 2u);
  EXPECT_EQ(two.stereo.chiralities[0].centre, at(1));
  EXPECT_EQ(two.stereo.chiralities[1].centre, at(3));
  EXPECT_EQ(two.stereo.chiralities[1].neighbors, list({1, -1, 4, 5}));
}

TEST(SmilesReader, DoubleBondConstraints) {
  struct Case {
    std::string input;
    std::vector<std::array<std::uint32_t, 4>> atoms;  // first, second, first_ref, second_ref
    // Runs parallel to atoms, one entry per constraint, and says whether the two reference atoms
    // lie on the same side.
    std::vector<bool> cis;
  };
  // A mark is read in the direction of the text, so its place matters. "F/C=C/F" has the fluorines
  // on opposite sides, but in "C(/F)=C/F" the first mark leads away from the double-bond atom, and
  // the same slashes mean the same side. One mark can serve two double bonds: in "F/C=C/C=C\F" the
  // second slash sets atom 3 as a reference for the first and atom 2 for the second. The
  // seven-membered ring gets no record either.
  const std::vector<Case> cases = {
      {"F/C=C/F", {{1, 2, 0, 3}}, {false}},
      {"F/C=C\\F", {{1, 2, 0, 3}}, {true}},
      {"C(/F)=C/F", {{0, 2, 1, 3}}, {true}},
      {"F\\C=C\\F", {{1, 2, 0, 3}}, {false}},
      {"CC=CC", {}, {}},
      {"F/C=C", {}, {}},
      // Inside a six-membered ring: no record; inside an eight-membered one: kept.
      {"F/C1=C/CCCC1", {}, {}},
      {"F/C1=C/CCCCC1", {}, {}},
      {"F/C1=C/CCCCCC1", {{1, 2, 0, 3}}, {false}},
      // Marks on ring bonds: at the opening digit, then at the closing one.
      {"F/C=C/1.Br1", {{1, 2, 0, 3}}, {false}},
      {"F/C=C1.Br\\1", {{1, 2, 0, 3}}, {false}},
      // The first mark touching each end decides; a mark on the far side of
      // a neighbour is ignored.
      {"F/C=C/C/C=C/F", {{1, 2, 0, 3}, {4, 5, 3, 6}}, {false, false}},
      {"F/C=C/C=C\\F", {{1, 2, 0, 3}, {3, 4, 2, 5}}, {false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const auto r = must_read_geometry(c.input);
    // Checks that no unexpected constraint was made, and guards the indexing below.
    ASSERT_EQ(r.stereo.constraints.size(), c.atoms.size());
    for (std::size_t i = 0; i < c.atoms.size(); ++i) {
      const auto& k = r.stereo.constraints[i];
      EXPECT_EQ(k.first, at(c.atoms[i][0]));
      EXPECT_EQ(k.second, at(c.atoms[i][1]));
      EXPECT_EQ(k.first_ref, at(c.atoms[i][2]));
      EXPECT_EQ(k.second_ref, at(c.atoms[i][3]));
      EXPECT_EQ(k.cis, c.cis[i]);
    }
  }
}

TEST(SmilesReader, EnhancedStereoSuffix) {
  struct Case {
    std::string input;
    // One entry per atom, so its length doubles as the expected atom count; an empty entry means
    // the atom is in no group.
    std::vector<std::optional<StereoGroup>> groups;
  };
  const auto abs = StereoGroup::absolute();
  // Atom numbers in the suffix are zero-based, and a group runs over the following numbers until
  // another piece begins. In "a:0,zz,2" the unknown piece ends the group, so atom 2 stays without
  // one. Blanks around numbers are ignored. An unclosed suffix is passed over when it holds no
  // stereo group, as in "|foo", whereas ErrorTexts expects an error once one is present.
  const std::vector<Case> cases = {
      {"CC |a:0,1|", {abs, abs}},
      {"CC |&1:1|", {{}, StereoGroup::and_group(1)}},
      {"CC |x:1|", {{}, {}}},
      // The suffix ends at its second bar; a name may follow.
      {"CC |a:0| name", {abs, {}}},
      {"CC   |o+3:1|", {{}, StereoGroup::or_group(3)}},
      {"CCCCC |a:0,1,&1:2,3,o2:4|", {abs, abs, StereoGroup::and_group(1), StereoGroup::and_group(1),
                                      StereoGroup::or_group(2)}},
      // Pieces of other features are passed over and end the current group;
      // a number outside a group is passed over too.
      {"CCC |a:0,zz,2,c:1,2|", {abs, {}, {}}},
      {"CCC |(0,0,;1,0,;2,0,),&1:1,2,$;;$|", {{}, StereoGroup::and_group(1), StereoGroup::and_group(1)}},
      {"CCC |a: 1, 2 |", {{}, abs, abs}},
      {"CC |1|", {{}, {}}},
      {"CC |foo", {{}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const Molecule m = must_read(c.input);
    ASSERT_EQ(m.atom_count(), c.groups.size());
    for (std::uint32_t i = 0; i < c.groups.size(); ++i) EXPECT_EQ(m.atom(at(i))->stereo_group, c.groups[i]) << i;
  }
}

// Guards against cost or stack use that grows badly with input size: a reader that recursed once
// per open branch could run out of stack at this depth.
TEST(SmilesReader, DeepAndLongInputs) {
  // Twenty thousand nested branches.
  const int n = 20000;
  std::string deep;
  for (int i = 0; i < n; ++i) deep += "C(";
  // One innermost atom follows the n opened branches, which gives n + 1 atoms joined by n bonds
  // and no ring.
  deep += "C" + std::string(n, ')');
  const Molecule nested = must_read(deep);
  EXPECT_EQ(nested.atom_count(), static_cast<std::size_t>(n + 1));
  EXPECT_EQ(nested.bond_count(), static_cast<std::size_t>(n));
  EXPECT_TRUE(kelvane::rings::perceive(nested).empty());
  // A long aromatic chain of para-linked rings kekulizes completely.
  std::string chain;
  // The branch holds the last two atoms of each ring, so the next unit attaches to the fourth
  // atom, opposite the first. Ring digit 1 is closed and reused in every unit.
  for (int i = 0; i < 3000; ++i) chain += "c1ccc(cc1)";
  const Molecule rings = must_read(chain);
  EXPECT_EQ(kelvane::rings::perceive(rings).size(), 3000u);
  // Asserts rather than expects, so that a failure is reported once and not for thousands of
  // bonds.
  for (BondId id : rings.bond_ids()) ASSERT_NE(rings.bond(id)->order, BondOrder::Aromatic);
}

TEST(SmilesReader, DrugLikeSetReads) {
  int count = 0;
  for (const std::string& line : drug_like()) {
    SCOPED_TRACE(line);
    const auto r = smiles::read(line);
    ASSERT_TRUE(r.has_value()) << smiles::message(r.error());
    // Every drug in the set kekulizes fully.
    for (BondId id : r->bond_ids()) EXPECT_NE(r->bond(id)->order, BondOrder::Aromatic);
    ++count;
  }
  // Makes sure that the set was really loaded, since an empty or shortened list would otherwise
  // pass the loop without testing much.
  EXPECT_GE(count, 100);
}

}  // namespace
