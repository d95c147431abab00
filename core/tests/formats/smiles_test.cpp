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
#include "chem/substructure.h"
#include "chem/valence.h"
#include "druglike.h"
#include "stereo/cip.h"
#include "stereo/geom_ez.h"
#include "stereo/stereo.h"
#include "stereo_drawing.h"
#include "text/text.h"

namespace {

using kelvane::AtomId;
using kelvane::BondId;
using kelvane::BondOrder;
using kelvane::Molecule;
using kelvane::StereoGroup;
namespace smiles = kelvane::formats::smiles;

AtomId at(std::uint32_t i) { return AtomId{i, 0}; }

Molecule must_read(const std::string& s) {
  auto r = smiles::read(s);
  if (!r) ADD_FAILURE() << s << ": " << smiles::message(r.error());
  return r ? std::move(*r) : Molecule{};
}

smiles::ReadResult must_read_geometry(const std::string& s) {
  auto r = smiles::read_with_geometry(s);
  if (!r) ADD_FAILURE() << s << ": " << smiles::message(r.error());
  return r ? std::move(*r) : smiles::ReadResult{};
}

std::optional<BondOrder> order(const Molecule& m, std::uint32_t a, std::uint32_t b) {
  const auto id = m.bond_between(at(a), at(b));
  if (!id) return std::nullopt;
  return m.bond(*id)->order;
}

TEST(SmilesReader, ErrorTexts) {
  struct Case {
    std::string input;
    std::string message;
  };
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
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(smiles::message(r.error()), c.message);
  }
}

TEST(SmilesReader, ErrorValues) {
  EXPECT_EQ(smiles::read("CC)C").error(), smiles::SmilesError::unopened_branch(2));
  EXPECT_EQ(smiles::read("C%x").error(), smiles::SmilesError::unexpected(2, U'x'));
  EXPECT_EQ(smiles::read("C[Xx]").error(), smiles::SmilesError::unknown_element(1, "Xx"));
  EXPECT_EQ(smiles::read("c1cccn1").error(), smiles::SmilesError::unkekulizable(5));
  EXPECT_EQ(smiles::read("C1CC2").error(), smiles::SmilesError::unclosed_ring(1));
  EXPECT_EQ(smiles::read(" ").error(), smiles::SmilesError::empty());
}

// What the reader takes as written gives exactly the structure of the plain
// spelling: the same atoms and bonds, and the same stereo records.
TEST(SmilesReader, SpellingsOfOneStructure) {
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
    EXPECT_EQ(smiles::write(a.molecule), smiles::write(b.molecule));
    ASSERT_EQ(a.stereo.chiralities.size(), b.stereo.chiralities.size());
    for (std::size_t i = 0; i < a.stereo.chiralities.size(); ++i) {
      EXPECT_EQ(a.stereo.chiralities[i].centre, b.stereo.chiralities[i].centre);
      EXPECT_EQ(a.stereo.chiralities[i].neighbors, b.stereo.chiralities[i].neighbors);
      EXPECT_EQ(a.stereo.chiralities[i].parity, b.stereo.chiralities[i].parity);
    }
  }
}

TEST(SmilesReader, AtomTable) {
  struct Case {
    std::string input;
    std::uint32_t atom;
    int element;
    int charge;
    std::optional<std::uint16_t> isotope;
    std::optional<std::uint8_t> hydrogens;  // explicit count
    std::optional<std::uint16_t> map;
    std::optional<std::uint8_t> implicit;   // valence::implicit_hydrogens
  };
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
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->element.number, c.element);
    EXPECT_EQ(a->charge, c.charge);
    EXPECT_EQ(a->isotope, c.isotope);
    EXPECT_EQ(a->hydrogens, c.hydrogens);
    EXPECT_EQ(a->map, c.map);
    EXPECT_EQ(kelvane::valence::implicit_hydrogens(m, at(c.atom)), c.implicit);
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
    std::vector<std::tuple<std::uint32_t, std::uint32_t, std::optional<BondOrder>>> bonds;
    std::size_t bond_count;
  };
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
    for (auto [a, b, o] : c.bonds) EXPECT_EQ(order(m, a, b), o) << a << "-" << b;
    for (BondId id : m.bond_ids()) EXPECT_EQ(m.bond(id)->stereo, kelvane::BondStereo::Plain);
  }
}

TEST(SmilesReader, KekulizedAromaticsKeepTheirHydrogens) {
  const Molecule benzene = must_read("c1ccccc1");
  for (AtomId a : benzene.atom_ids()) EXPECT_EQ(kelvane::valence::implicit_hydrogens(benzene, a), 1);
  const Molecule labelled = must_read("[13cH]1ccccc1");
  EXPECT_EQ(labelled.atom(at(0))->isotope, 13);
  for (std::uint32_t i = 1; i < 6; ++i) EXPECT_EQ(labelled.atom(at(i))->isotope, std::nullopt);
  std::vector<BondOrder> a, b;
  for (BondId id : benzene.bond_ids()) a.push_back(benzene.bond(id)->order);
  for (BondId id : labelled.bond_ids()) b.push_back(labelled.bond(id)->order);
  EXPECT_EQ(a, b);
  // Pyridine: the nitrogen takes a double bond and no hydrogen.
  const Molecule pyridine = must_read("n1ccccc1");
  EXPECT_EQ(kelvane::valence::implicit_hydrogens(pyridine, at(0)), 0);
  int doubles = 0;
  for (BondId id : pyridine.bond_ids()) doubles += pyridine.bond(id)->order == BondOrder::Double;
  EXPECT_EQ(doubles, 3);
}

TEST(SmilesReader, RingCounts) {
  struct Case {
    std::string input;
    std::vector<std::size_t> sizes;
  };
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

TEST(SmilesReader, AtomsTakeSlotsInTextOrder) {
  const Molecule m = must_read("OC(N)(S)P");
  std::vector<int> elements;
  for (AtomId a : m.atom_ids()) {
    EXPECT_EQ(a.generation, 0u);
    elements.push_back(m.atom(a)->element.number);
  }
  EXPECT_EQ(elements, (std::vector<int>{8, 6, 7, 16, 15}));
}

std::vector<std::optional<AtomId>> list(std::initializer_list<int> xs) {
  std::vector<std::optional<AtomId>> out;
  for (int x : xs) out.push_back(x < 0 ? std::nullopt : std::optional<AtomId>(at(static_cast<std::uint32_t>(x))));
  return out;
}

TEST(SmilesReader, Chiralities) {
  struct Case {
    std::string input;
    std::optional<std::uint32_t> centre;  // absent: no record
    std::vector<std::optional<AtomId>> neighbors;
    std::uint8_t parity;
  };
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
    std::vector<bool> cis;
  };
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
    std::vector<std::optional<StereoGroup>> groups;
  };
  const auto abs = StereoGroup::absolute();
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

TEST(SmilesReader, DeepAndLongInputs) {
  // Twenty thousand nested branches.
  const int n = 20000;
  std::string deep;
  for (int i = 0; i < n; ++i) deep += "C(";
  deep += "C" + std::string(n, ')');
  const Molecule nested = must_read(deep);
  EXPECT_EQ(nested.atom_count(), static_cast<std::size_t>(n + 1));
  EXPECT_EQ(nested.bond_count(), static_cast<std::size_t>(n));
  EXPECT_TRUE(kelvane::rings::perceive(nested).empty());
  // A long aromatic chain of para-linked rings kekulizes completely.
  std::string chain;
  for (int i = 0; i < 3000; ++i) chain += "c1ccc(cc1)";
  const Molecule rings = must_read(chain);
  EXPECT_EQ(kelvane::rings::perceive(rings).size(), 3000u);
  for (BondId id : rings.bond_ids()) ASSERT_NE(rings.bond(id)->order, BondOrder::Aromatic);
}

// The non-blank lines of the drug-like set.
std::vector<std::string> drug_like() {
  std::vector<std::string> out = kelvane::testing::drug_like_smiles();
  EXPECT_FALSE(out.empty());
  return out;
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
  EXPECT_GE(count, 100);
}

}  // namespace

// ---------------------------------------------------------------------------
// Writer

namespace {

using kelvane::Atom;
using kelvane::BondStereo;
using kelvane::Element;
namespace cip = kelvane::cip;
namespace geom_ez = kelvane::geom_ez;
namespace stereo = kelvane::stereo;
namespace valence = kelvane::valence;

std::string must_write(const Molecule& m) {
  auto r = smiles::write(m);
  if (!r) ADD_FAILURE() << smiles::message(r.error());
  return r ? *r : std::string();
}

AtomId add(Molecule& m, int z) {
  Atom a;
  a.element = Element(static_cast<std::uint8_t>(z));
  return m.add_atom(a);
}

// A chain of `n` atoms of element `z`, each bonded to the one before.
std::vector<AtomId> chain(Molecule& m, int z, int n) {
  std::vector<AtomId> out;
  for (int i = 0; i < n; ++i) {
    out.push_back(add(m, z));
    if (i > 0) m.add_bond(out[i - 1], out[i]);
  }
  return out;
}

// A six-ring with the given orders, bonds added around the ring.
std::vector<AtomId> ring6(Molecule& m, const std::array<BondOrder, 6>& orders) {
  std::vector<AtomId> a;
  for (int i = 0; i < 6; ++i) a.push_back(add(m, 6));
  for (int i = 0; i < 6; ++i) m.add_bond(a[i], a[(i + 1) % 6], orders[i]);
  return a;
}

constexpr auto kAromatic = BondOrder::Aromatic;
constexpr std::array<BondOrder, 6> kAllAromatic{kAromatic, kAromatic, kAromatic, kAromatic, kAromatic, kAromatic};

// The written atoms of the last write, with their slots in a reading of the
// text: SMILES atom n is the n-th atom written when no label expanded.
std::vector<AtomId> written_order() {
  std::vector<AtomId> out;
  for (const smiles::Emitted& e : smiles::emitted()) {
    EXPECT_EQ(e.count, 1u);
    out.push_back(e.atom);
  }
  return out;
}

// Reading `text` gives `original` back atom for atom: element, charge,
// isotope, map number, hydrogen count, stereo group and every bond with its
// order. `order` maps SMILES atom n to the original atom.
void expect_same_structure(const Molecule& original, const std::vector<AtomId>& order, const Molecule& back) {
  ASSERT_EQ(back.atom_count(), original.atom_count());
  ASSERT_EQ(order.size(), back.atom_count());
  for (std::uint32_t n = 0; n < order.size(); ++n) {
    const Atom& x = *original.atom(order[n]);
    const Atom& y = *back.atom(at(n));
    EXPECT_EQ(x.element, y.element) << n;
    EXPECT_EQ(x.charge, y.charge) << n;
    EXPECT_EQ(x.isotope, y.isotope) << n;
    EXPECT_EQ(x.map, y.map) << n;
    EXPECT_EQ(x.stereo_group, y.stereo_group) << n;
    // A count that cannot be derived is written as none and read back as 0.
    EXPECT_EQ(valence::implicit_hydrogens(original, order[n]).value_or(0),
              valence::implicit_hydrogens(back, at(n)).value_or(0))
        << n;
  }
  std::size_t covalent = 0;
  for (BondId id : original.bond_ids())
    if (original.bond(id)->order != BondOrder::Hydrogen) ++covalent;
  EXPECT_EQ(back.bond_count(), covalent);
  for (BondId id : back.bond_ids()) {
    const auto& b = *back.bond(id);
    const auto there = original.bond_between(order[b.first.index], order[b.second.index]);
    ASSERT_TRUE(there) << b.first.index << "-" << b.second.index;
    EXPECT_EQ(original.bond(*there)->order, b.order) << b.first.index << "-" << b.second.index;
  }
}

void expect_round_trip(const Molecule& m) {
  const std::string text = must_write(m);
  SCOPED_TRACE(text);
  const std::vector<AtomId> order = written_order();
  expect_same_structure(m, order, must_read(text));
}

// Lays a reading out and draws its stated configurations, as the loader does.
Molecule drawn(const smiles::ReadResult& r) {
  Molecule m = r.molecule;
  kelvane::testing::place(m);
  geom_ez::mark_unstated(m, r.stereo.constraints);
  geom_ez::apply(m, r.stereo.constraints);
  stereo::apply(m, r.stereo.chiralities, kelvane::rings::perceive(m));
  return m;
}

// Descriptors and double-bond geometries, keyed by the atoms' SMILES
// positions in `order` (the original's own slots when empty).
std::vector<std::string> stereo_labels(const Molecule& m, const std::vector<AtomId>& order) {
  std::vector<std::uint32_t> pos(m.atom_slots());
  for (std::uint32_t i = 0; i < pos.size(); ++i) pos[i] = i;
  for (std::uint32_t n = 0; n < order.size(); ++n) pos[order[n].index] = n;
  std::vector<std::string> out;
  for (const auto& [id, h] : cip::descriptors(m))
    out.push_back(std::to_string(pos[id.index]) + "RSrs"[static_cast<int>(h)]);
  for (const auto& g : cip::geometries(m)) {
    const auto [lo, hi] = std::minmax(pos[g.first.index], pos[g.second.index]);
    out.push_back(std::to_string(lo) + "=" + std::to_string(hi) + (g.geometry == cip::Geometry::Cis ? "Z" : "E"));
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(SmilesWriter, SmallMolecules) {
  Molecule ethanol;
  chain(ethanol, 6, 2);
  const AtomId o = add(ethanol, 8);
  ethanol.add_bond(at(1), o);
  EXPECT_EQ(must_write(ethanol), "CCO\n");

  // Components in the order of their lowest atoms; an empty molecule writes nothing.
  Molecule two;
  add(two, 8);
  chain(two, 6, 2);
  add(two, 7);
  two.add_bond(at(0), at(3));
  EXPECT_EQ(must_write(two), "ON.CC\n");
  EXPECT_EQ(must_write(Molecule{}), "");

  Molecule benzene;
  ring6(benzene, kAllAromatic);
  EXPECT_EQ(must_write(benzene), "c1ccccc1\n");
  Molecule kekule;
  const auto S = BondOrder::Single, D = BondOrder::Double;
  ring6(kekule, {D, S, D, S, D, S});
  EXPECT_EQ(must_write(kekule), "C1=CC=CC=C1\n");

  // Ring numbers follow bond slot order, not the order rings open in the text.
  Molecule late;
  std::array<AtomId, 3> x{}, y{};
  for (auto& id : x) id = add(late, 6);
  for (auto& id : y) id = add(late, 6);
  for (int i = 0; i < 3; ++i) late.add_bond(y[i], y[(i + 1) % 3]);
  for (int i = 0; i < 3; ++i) late.add_bond(x[i], x[(i + 1) % 3]);
  late.add_bond(x[0], y[0]);
  EXPECT_EQ(must_write(late), "C2(CC2)C1CC1\n");

  // An explicit count of no hydrogens needs brackets.
  Molecule bare;
  add(bare, 6);
  bare.atom_mut(at(0))->hydrogens = 0;
  EXPECT_EQ(must_write(bare), "[C]\n");

  // Single bonds between aromatic atoms are marked, in the tree and as ring bonds.
  Molecule biphenyl;
  const auto a = ring6(biphenyl, kAllAromatic);
  const auto b = ring6(biphenyl, kAllAromatic);
  biphenyl.add_bond(a[0], b[0]);
  EXPECT_EQ(must_write(biphenyl), "c1(ccccc1)-c2ccccc2\n");
}

TEST(SmilesWriter, AtomForms) {
  struct Case {
    int z;
    std::int8_t charge;
    std::optional<std::uint16_t> isotope, map;
    std::optional<std::uint8_t> hydrogens;
    const char* want;  // the atom on a methyl: "C" + want
    kelvane::Radical radical = kelvane::Radical::None;
  };
  const std::vector<Case> cases = {
      {7, 0, {}, {}, {}, "CN"},
      {17, 0, {}, {}, {}, "CCl"},
      {35, 0, {}, {}, {}, "CBr"},
      {14, 0, {}, {}, {}, "C[SiH3]"},
      {7, 1, {}, {}, {}, "C[NH3+]"},
      {8, -1, {}, {}, {}, "C[O-]"},
      {26, 3, {}, {}, {}, "C[Fe+3]"},
      {6, 0, 13, {}, {}, "C[13CH3]"},
      {6, 0, {}, 7, {}, "C[CH3:7]"},
      {7, 0, {}, {}, 3, "C[NH3]"},
      {8, -2, 18, 3, 0, "C[18O-2:3]"},
      // An unspecified atom is bracketed only for what would be lost.
      {0, 0, {}, {}, {}, "C*"},
      {0, 0, {}, {}, 0, "C*"},
      {0, 0, {}, 1, {}, "C[*:1]"},
      {0, 1, {}, {}, {}, "C[*+]"},
      {0, -2, {}, {}, {}, "C[*-2]"},
      {0, 0, 13, {}, {}, "C[13*]"},
      {0, 0, {}, {}, 2, "C[*H2]"},
      {0, 1, 2, 4, 1, "C[2*H+:4]"},
      // A radical has fewer hydrogens than a bare symbol would get.
      {6, 0, {}, {}, {}, "C[CH2]", kelvane::Radical::Doublet},
      {6, 0, {}, {}, {}, "C[CH]", kelvane::Radical::Triplet},
      {8, 0, {}, {}, {}, "C[O]", kelvane::Radical::Doublet},
  };
  for (const Case& c : cases) {
    Molecule m;
    add(m, 6);
    Atom a;
    a.element = Element(static_cast<std::uint8_t>(c.z));
    a.charge = c.charge;
    a.isotope = c.isotope;
    a.map = c.map;
    a.hydrogens = c.hydrogens;
    a.radical = c.radical;
    m.add_bond(at(0), m.add_atom(a));
    EXPECT_EQ(must_write(m), std::string(c.want) + "\n") << c.want;
    expect_round_trip(m);
  }
}

TEST(SmilesWriter, AromaticTwoLetterAtomsGoInBrackets) {
  Molecule m;
  const AtomId x = add(m, 17), y = add(m, 35);
  m.add_bond(x, y, BondOrder::Aromatic);
  const std::string text = must_write(m);
  EXPECT_EQ(text, "[cl][br]\n");
  const Molecule back = must_read(text);
  ASSERT_EQ(back.atom_count(), 2u);
  EXPECT_EQ(back.atom(at(0))->element, Element(17));
  EXPECT_EQ(back.atom(at(1))->element, Element(35));
}

TEST(SmilesWriter, AromaticBondsAtStarAtoms) {
  // A query atom in an aromatic ring is written "*", which the reader never
  // takes as aromatic: its aromatic bonds are marked.
  Molecule m;
  const auto ring = ring6(m, kAllAromatic);
  m.atom_mut(ring[0])->element = Element(0);
  m.atom_mut(ring[0])->label = "A";
  const std::string text = must_write(m);
  EXPECT_EQ(text, "*:1:ccccc1\n");
  const Molecule back = must_read(text);
  ASSERT_EQ(back.atom_count(), 6u);
  std::vector<BondOrder> at_star;
  for (BondId id : back.bonds_of(at(0))) at_star.push_back(back.bond(id)->order);
  ASSERT_EQ(at_star.size(), 2u);
  EXPECT_FALSE(at_star[0] == BondOrder::Single && at_star[1] == BondOrder::Single);
}

TEST(SmilesWriter, RingClosures) {
  // A single ring bond between two aromatic atoms (biphenylene's four-ring)
  // keeps its order when read back.
  Molecule m;
  const auto a = ring6(m, kAllAromatic);
  const auto b = ring6(m, kAllAromatic);
  m.add_bond(a[0], b[0]);
  const BondId closure = *m.add_bond(a[1], b[1]);
  const std::string text = must_write(m);
  const auto order = written_order();
  const Molecule back = must_read(text);
  std::vector<std::uint32_t> pos(m.atom_slots());
  for (std::uint32_t n = 0; n < order.size(); ++n) pos[order[n].index] = n;
  const auto& c = *m.bond(closure);
  const auto there = back.bond_between(at(pos[c.first.index]), at(pos[c.second.index]));
  ASSERT_TRUE(there) << text;
  EXPECT_EQ(back.bond(*there)->order, BondOrder::Single) << text;
  EXPECT_NE(text.find("-3"), std::string::npos) << text;

  // Ring numbers follow bond slot order; the tenth is written %10.
  Molecule ten;
  std::vector<AtomId> spine = chain(ten, 6, 11);
  for (int i = 0; i < 10; ++i) {
    const AtomId x = add(ten, 6);
    ten.add_bond(spine[i], x);
    ten.add_bond(x, spine[i + 1]);
  }
  const std::string t = must_write(ten);
  EXPECT_NE(t.find("%10"), std::string::npos) << t;
  expect_round_trip(ten);
}

// Two chains, a and b, joined by rungs a_i-b_i, bonds added so that every b
// chain bond becomes a ring bond: `rings` ring bonds, at most two open at once.
Molecule ladder(int rings) {
  Molecule m;
  const auto a = chain(m, 6, rings + 1);
  std::vector<AtomId> b;
  for (int i = 0; i <= rings; ++i) {
    b.push_back(add(m, 7));
    m.add_bond(a[i], b[i]);
  }
  for (int i = 0; i < rings; ++i) m.add_bond(b[i], b[i + 1]);
  return m;
}

// A chain whose every atom also bonds to one hub atom: with the hub written
// last, `spokes - 1` ring bonds are open at once.
Molecule wheel(int spokes) {
  Molecule m;
  const auto a = chain(m, 6, spokes);
  const AtomId hub = add(m, 6);
  for (AtomId x : a) m.add_bond(x, hub);
  return m;
}

// A linear acene of `rings` rings, the top row of atoms added first, then
// the bottom row, then the rungs: written along that order, every rung would
// stay open until the bottom row. Aromatic bonds, or one Kekule structure.
std::vector<AtomId> add_acene(Molecule& m, int rings, bool aromatic) {
  const int n = 2 * rings + 1;
  std::vector<AtomId> top, bottom;
  for (int i = 0; i < n; ++i) top.push_back(add(m, 6));
  for (int i = 0; i < n; ++i) bottom.push_back(add(m, 6));
  auto order = [&](int i) { return aromatic ? BondOrder::Aromatic : i % 2 == 0 ? BondOrder::Double : BondOrder::Single; };
  for (int i = 0; i + 1 < n; ++i) m.add_bond(top[i], top[i + 1], order(i));
  for (int i = 0; i + 1 < n; ++i) m.add_bond(bottom[i], bottom[i + 1], order(i));
  for (int i = 0; i < n; i += 2)
    m.add_bond(top[i], bottom[i], aromatic ? BondOrder::Aromatic : i + 1 == n ? BondOrder::Double : BondOrder::Single);
  return top;
}

Molecule acene(int rings, bool aromatic) {
  Molecule m;
  add_acene(m, rings, aromatic);
  return m;
}

TEST(SmilesWriter, LongAceneWritesWithFewRingNumbers) {
  // Never more than a few ring bonds need to be open at once, whatever
  // order the atoms were added in.
  for (int rings : {100, 150}) {
    for (bool aromatic : {true, false}) {
      SCOPED_TRACE(std::to_string(rings) + (aromatic ? " aromatic" : " kekule"));
      const Molecule m = acene(rings, aromatic);
      ASSERT_EQ(m.bond_count(), static_cast<std::size_t>(5 * rings + 1));
      const std::string text = must_write(m);
      if (!aromatic) {
        expect_round_trip(m);
        continue;
      }
      // The reader gives aromatic rings back kekulized: compare the graph.
      EXPECT_EQ(text.find('%'), std::string::npos);
      const Molecule back = must_read(text);
      EXPECT_EQ(back.atom_count(), m.atom_count());
      EXPECT_EQ(back.bond_count(), m.bond_count());
      EXPECT_EQ(kelvane::rings::perceive(back).size(), static_cast<std::size_t>(rings));
      EXPECT_EQ(back.components().size(), 1u);
    }
  }
}

TEST(SmilesWriter, LongAceneKeepsTheStereoOfItsSubstituent) {
  // A drawn centre and double bond on a chain hung on the acene: written
  // along the walk, they read back with the same descriptors.
  Molecule m = drawn(must_read_geometry("F/C=C/[C@H](Cl)C"));
  ASSERT_EQ(stereo_labels(m, {}).size(), 2u);
  const AtomId methyl{5, 0};
  ASSERT_TRUE(m.is_live(methyl));
  const std::vector<AtomId> top = add_acene(m, 120, true);
  m.add_bond(methyl, top[1]);
  const std::string text = must_write(m);
  SCOPED_TRACE(text);
  EXPECT_EQ(text.find('%'), std::string::npos);
  const std::vector<AtomId> order = written_order();
  const auto back = must_read_geometry(text);
  EXPECT_EQ(back.molecule.atom_count(), m.atom_count());
  EXPECT_EQ(stereo_labels(drawn(back), {}), stereo_labels(m, order));
}

TEST(SmilesWriter, RingNumbersAreReusedBeyondNinetyNine) {
  for (int rings : {99, 100, 250}) {
    SCOPED_TRACE(rings);
    const Molecule m = ladder(rings);
    const std::string text = must_write(m);
    // Up to 99 ring bonds keep their own numbers; beyond that, numbers are
    // reused and two suffice here.
    if (rings <= 99)
      EXPECT_NE(text.find("%99"), std::string::npos);
    else
      EXPECT_EQ(text.find_first_of("%3"), std::string::npos);
    expect_round_trip(m);
  }
  // 99 ring bonds open at once still write; 100 do not.
  const Molecule fits = wheel(100);
  expect_round_trip(fits);
  const auto too_many = smiles::write(wheel(101));
  ASSERT_FALSE(too_many.has_value());
  EXPECT_EQ(smiles::message(too_many.error()),
            "The structure needs more than 99 ring bonds open at once in its SMILES text, more than SMILES can "
            "number.");
}

TEST(SmilesWriter, DativeAndHydrogenBonds) {
  // N -> O written as charged atoms; the caller's molecule keeps the dative bond.
  Molecule oxide;
  const AtomId n = add(oxide, 7), o = add(oxide, 8);
  const BondId dative = *oxide.add_bond(n, o, BondOrder::Dative);
  for (int i = 0; i < 3; ++i) oxide.add_bond(n, add(oxide, 6));
  EXPECT_EQ(must_write(oxide), "[N+]([O-])(C)(C)C\n");
  EXPECT_EQ(oxide.bond(dative)->order, BondOrder::Dative);
  EXPECT_EQ(oxide.atom(n)->charge, 0);

  // A dative bond at an end whose charge cannot move stays as it is.
  oxide.atom_mut(n)->charge = 127;
  EXPECT_EQ(must_write(oxide), "[N+127](O)(C)(C)C\n");

  // A hydrogen bond joins nothing: water, then methanol, each its own piece;
  // the suffix counts atoms in that written order.
  Molecule pair;
  const AtomId water = add(pair, 8);
  const AtomId c = add(pair, 6), oh = add(pair, 8);
  pair.add_bond(water, oh, BondOrder::Hydrogen);
  pair.add_bond(c, oh);
  pair.atom_mut(oh)->stereo_group = StereoGroup::absolute();
  EXPECT_EQ(must_write(pair), "O.CO |a:2|\n");
  expect_round_trip(pair);
}

TEST(SmilesWriter, EnhancedStereoSuffix) {
  Molecule m;
  chain(m, 6, 5);
  m.atom_mut(at(1))->stereo_group = StereoGroup::and_group(1);
  m.atom_mut(at(4))->stereo_group = StereoGroup::and_group(1);
  m.atom_mut(at(2))->stereo_group = StereoGroup::absolute();
  EXPECT_EQ(must_write(m), "CCCCC |&1:1,4,a:2|\n");

  // Keys sort as bytes: &1 < &10 < &2 < a < o1.
  Molecule k;
  chain(k, 6, 6);
  k.atom_mut(at(0))->stereo_group = StereoGroup::and_group(2);
  k.atom_mut(at(1))->stereo_group = StereoGroup::and_group(10);
  k.atom_mut(at(2))->stereo_group = StereoGroup::absolute();
  k.atom_mut(at(3))->stereo_group = StereoGroup::or_group(1);
  k.atom_mut(at(5))->stereo_group = StereoGroup::and_group(1);
  EXPECT_EQ(must_write(k), "CCCCCC |&1:5,&10:1,&2:0,a:2,o1:3|\n");
  expect_round_trip(k);

  // An expanded label advances the count by its group's atoms: C(tBu)C.
  Molecule l;
  chain(l, 6, 1);
  const AtomId t = add(l, 0);
  l.atom_mut(t)->label = "tBu";
  const AtomId last = add(l, 6);
  l.add_bond(at(0), t);
  l.add_bond(at(0), last);
  l.atom_mut(last)->stereo_group = StereoGroup::or_group(3);
  EXPECT_EQ(must_write(l), "C(C(C)(C)(C))C |o3:5|\n");
  EXPECT_EQ(smiles::emitted(), (std::vector<smiles::Emitted>{{at(0), 1}, {t, 4}, {last, 1}}));
}

TEST(SmilesWriter, Labels) {
  struct Case {
    const char* label;
    int z;
    int neighbours;
    const char* want;
    std::int8_t charge = 0;
  };
  const std::vector<Case> cases = {
      {"Ph", 0, 1, "Cc%90(ccccc%90)"},
      {"OMe", 0, 1, "CO(C)"},
      {"HO", 0, 1, "CO"},
      {"Ph", 0, 2, "C*C"},             // a group cannot sit inside a chain
      {"Xyz", 0, 1, "C*"},             // unknown label
      {"Cl", 17, 1, "CCl"},            // the atom's own element
      {"Cl", 17, 2, "CClC"},
      {"N", 7, 1, "CN"},
      {"Br", 6, 1, "C*"},              // a label for another element
      {"A", 0, 1, "C[*+]", 1},         // a query atom keeps its charge
      {"Xyz", 6, 1, "C*", 1},          // a carbon written "*" keeps nothing
  };
  for (const Case& c : cases) {
    Molecule m;
    add(m, 6);
    const AtomId x = add(m, c.z);
    m.atom_mut(x)->label = c.label;
    m.atom_mut(x)->charge = c.charge;
    m.add_bond(at(0), x);
    if (c.neighbours > 1) m.add_bond(x, add(m, 6));
    EXPECT_EQ(must_write(m), std::string(c.want) + "\n") << c.label;
  }

  // A phenyl label on an aromatic ring keeps the bond between the rings single.
  Molecule m;
  const auto ring = ring6(m, kAllAromatic);
  const AtomId ph = add(m, 0);
  m.atom_mut(ph)->label = "Ph";
  m.add_bond(ring[0], ph);
  const std::string text = must_write(m);
  EXPECT_EQ(text, "c1(ccccc1)-c%90(ccccc%90)\n");
  auto biphenyl = must_read("c1ccccc1-c1ccccc1");
  const Molecule back = must_read(text);
  EXPECT_EQ(back.bond_count(), biphenyl.bond_count());
  EXPECT_TRUE(kelvane::substructure::find(biphenyl, back));
}

TEST(SmilesWriter, LabelRingNumbersDoNotMeetOpenOnes) {
  // With 95 ring bonds numbered in slot order, ring 90 is open where the
  // ladder's rung atom 90 is written; a phenyl label there takes another number.
  Molecule m = ladder(95);
  Molecule want = ladder(95);
  const AtomId rung = at(96 + 90);
  ASSERT_EQ(m.atom(rung)->element, Element(7));
  const AtomId ph = add(m, 0);
  m.atom_mut(ph)->label = "Ph";
  m.add_bond(rung, ph);
  const auto ring = ring6(want, kAllAromatic);
  want.add_bond(rung, ring[0]);

  const std::string text = must_write(m);
  const auto& out = smiles::emitted();
  EXPECT_NE(std::find(out.begin(), out.end(), smiles::Emitted{ph, 6}), out.end());
  const Molecule back = must_read(text);
  EXPECT_EQ(back.atom_count(), want.atom_count()) << text;
  EXPECT_EQ(back.bond_count(), want.bond_count()) << text;
  EXPECT_TRUE(kelvane::substructure::find(want, back)) << text;
}

TEST(SmilesWriter, DrawnStereo) {
  // An R centre written with its neighbours in descending CIP order is "@@";
  // its mirror image "@".
  for (const char* text : {"Br[C@@](Cl)(F)O", "Br[C@](Cl)(F)O"}) {
    const Molecule m = drawn(must_read_geometry(text));
    ASSERT_EQ(stereo_labels(m, {}), std::vector<std::string>{std::string("1") + (text[5] == '@' ? "R" : "S")});
    EXPECT_EQ(must_write(m), std::string(text) + "\n");
  }
  // Drawn double bonds take '/' and '\'; undetermined ones nothing.
  for (const char* text : {"F/C=C/F", "F/C=C\\F", "C/C=C/C=C\\C"}) {
    const Molecule m = drawn(must_read_geometry(text));
    EXPECT_EQ(must_write(m), std::string(text) + "\n");
  }
  Molecule flat;
  const auto a = chain(flat, 6, 4);
  flat.bond_mut(*flat.bond_between(a[1], a[2]))->order = BondOrder::Double;
  for (std::size_t i = 0; i < 4; ++i) flat.atom_mut(a[i])->x = 19.2 * static_cast<double>(i);
  EXPECT_EQ(must_write(flat), "CC=CC\n");
}

// read -> draw -> write -> read -> draw gives the same graph and the same
// descriptors and double-bond geometries.
void expect_stereo_round_trip(std::string_view text) {
  SCOPED_TRACE(text);
  const auto first = must_read_geometry(std::string(text));
  const Molecule m = drawn(first);
  const std::string written = must_write(m);
  SCOPED_TRACE(written);
  const std::vector<AtomId> order = written_order();
  const auto second = must_read_geometry(written);
  expect_same_structure(m, order, second.molecule);
  EXPECT_EQ(stereo_labels(drawn(second), {}), stereo_labels(m, order));
}

TEST(SmilesWriter, RoundTrips) {
  for (const char* text : {
           "CCO", "c1ccccc1", "C1=CC=CC=C1", "[NH4+].[Cl-]", "[13CH3]C(=O)[O-]", "OC(=O)C#N",
           "F/C=C/F", "F/C=C\\F", "C/C(F)=C(/Cl)Br", "N[C@@H](C)C(=O)O", "F[C@H]1CCCC[C@@H]1O",
           "O[C@H](C(=O)O)[C@@H](O)C(=O)O", "CC[C@H](C)[C@H]1CC[C@@H](C)CC1", "C[C@@]12CC[C@H](O)C[C@@H]1CC2",
           "CC |&1:1|", "C[C@H](O)[C@@H](C)O |a:1,&2:4|", "c1ccc2[nH]ccc2c1", "O=[N+]([O-])c1ccccc1",
           "[2H]C([2H])([2H])[S@@](=O)C", "C1CC2CCC1C2", "C=C=C", "[Na+].[O-]C(=O)C",
           "[C@@H](F)(Cl)Br", "C/1=C/CCCCCCCC1", "C\\1=C/CCCCCCCC1", "Cl/C=C/C=C/C=C\\C",
       })
    expect_stereo_round_trip(text);
}

TEST(SmilesWriter, DrugLikeRoundTrips) {
  const auto set = drug_like();
  EXPECT_GE(set.size(), 100u);
  for (const std::string& line : set) expect_stereo_round_trip(line);
}

TEST(SmilesWriter, LongChainsUseNoDeepRecursion) {
  // A 20,000-atom chain writes back to its own text.
  const std::string text = std::string(20000, 'C');
  EXPECT_EQ(must_write(must_read(text)), text + "\n");
  // Twenty thousand nested branches read and write back to the same graph.
  std::string deep;
  for (int i = 0; i < 10000; ++i) deep += "C(";
  deep += "C" + std::string(10000, ')') + "O";
  expect_round_trip(must_read(deep));
  expect_round_trip(ladder(10000));
}

TEST(SmilesWriter, WriteGroup) {
  // Written from the anchor the text ends in "*": drop it, move ring digits up.
  const Molecule ring = must_read("C1CCC(CC1)*");
  EXPECT_EQ(smiles::write_group(ring, at(3)), std::optional<std::string>("C(CCC%91)(CC%91)"));
  const Molecule bracket = must_read("[13CH2]1CC1C(F)*");
  EXPECT_EQ(smiles::write_group(bracket, at(3)), std::optional<std::string>("C(C%91C[13CH2]%91)(F)"));
  // The text from another atom does not end in "*".
  EXPECT_FALSE(smiles::write_group(ring, at(4)));
  // Ring numbers of 10 and more cannot be moved up.
  std::string many = "*C";
  for (int i = 0; i < 10; ++i) many += "C1CC1";
  EXPECT_FALSE(smiles::write_group(must_read(many), at(1)));
  EXPECT_EQ(smiles::bond_symbol(BondOrder::Quadruple), "$");
  EXPECT_EQ(smiles::bond_symbol(BondOrder::Aromatic), "");
}

}  // namespace
