/*
 * Checks the SMILES reader from two sides: the plain read, which gives a molecule or an error, and
 * the read with geometry, which also gives stereo records. The tests are mostly tables whose rows
 * run under SCOPED_TRACE, so a failure shows the input that caused it. Texts expected to read
 * mostly go through helpers that record a failure and hand back an empty result, while refused
 * texts go to the reader directly so that the error can be compared. Expected atoms are written as
 * positions in the text, which works because the reader fills atom slots in text order. Hydrogen
 * counts and rings are computed from the molecule by the valence and rings code, so a change there
 * can fail tests here too.
 */
#include "formats/smiles.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <tuple>
#include <optional>
#include <string>
#include <vector>

#include "rings.h"
#include "text.h"
#include "valence.h"

namespace {

using kelvane::AtomId;
using kelvane::BondId;
using kelvane::BondOrder;
using kelvane::Molecule;
using kelvane::StereoGroup;
namespace smiles = kelvane::formats::smiles;

// Generation 0 matches only atoms in slots that were never reused, which holds for a molecule
// fresh from the reader.
AtomId at(std::uint32_t i) { return AtomId{i, 0}; }

// ADD_FAILURE does not stop the test, so after a failed read the caller goes on with an empty
// molecule; callers assert a pointer or a count before relying on it.
Molecule must_read(const std::string& s) {
  auto r = smiles::read(s);
  if (!r) ADD_FAILURE() << s << ": " << smiles::message(r.error());
  return r ? std::move(*r) : Molecule{};
}

// Needed where a test looks at chiralities or double bond constraints, since the plain read
// returns just the molecule.
smiles::ReadResult must_read_geometry(const std::string& s) {
  auto r = smiles::read_with_geometry(s);
  if (!r) ADD_FAILURE() << s << ": " << smiles::message(r.error());
  return r ? std::move(*r) : smiles::ReadResult{};
}

// No bond gives nullopt rather than a default order, so a table row can state that two atoms must
// not be joined, as "C.C" does.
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
  // With several faults open, the earliest '(' is reported ("C(C(C" gives position 1) and the
  // lowest ring number, not the first opened ("C2CC1C" gives 1). Text that ends after '%' is
  // reported as an unexpected blank. The no-break space row is split into two literals because a
  // hex escape would otherwise swallow the following "CC" as more hex digits.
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
      {"C%", "position 2: unexpected ' '"},
      {"C%x", "position 2: unexpected 'x'"},
      {"CXC", "position 1: unknown element \"X\""},
      {"CHC", "position 1: unknown element \"H\""},
      {"Cl" "l", "position 2: unknown element \"l\""},
      {"C[Xx]", "position 1: unknown element \"X\""},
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
      {"[Na\xc3\xa9]C(", "position 6: '(' was never closed"},
      {"CC\xc3\xa9", "position 2: unexpected '\xc3\xa9'"},
      {"[\xc3\xa9]", "position 0: unknown element \"\xc3\xa9\""},
      // The suffix is not part of the body.
      {"C( |a:0|", "position 1: '(' was never closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const auto r = smiles::read(c.input);
    // Must come before the call to error(), which has a meaning only for a failed read. It leaves
    // the whole test, so later rows are not tried once one row reads.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(smiles::message(r.error()), c.message);
  }
}

// Compares the error values themselves, so kind, position and payload are checked apart from the
// wording. The unexpected character is held as a char32_t, so one outside ASCII is still a single
// value.
TEST(SmilesReader, ErrorValues) {
  EXPECT_EQ(smiles::read("CC)C").error(), smiles::SmilesError::unopened_branch(2));
  EXPECT_EQ(smiles::read("C%x").error(), smiles::SmilesError::unexpected(2, U'x'));
  EXPECT_EQ(smiles::read("C[Xx]").error(), smiles::SmilesError::unknown_element(1, "X"));
  EXPECT_EQ(smiles::read("C1CC2").error(), smiles::SmilesError::unclosed_ring(1));
  EXPECT_EQ(smiles::read(" ").error(), smiles::SmilesError::empty());
}

TEST(SmilesReader, AtomTable) {
  struct Case {
    std::string input;
    std::uint32_t atom;
    int element;
    // Clamped to -127..127. Repeated signs count up, so "[O--]" is -2, and "[N+-]" is +2 with the
    // first sign deciding. Of two numbers the last wins: "[Fe+2+3]" is 3, not 5.
    int charge;
    // Leading zeros are dropped, and a number too large for 16 bits becomes 65535.
    std::optional<std::uint16_t> isotope;
    // Empty for an atom written without brackets, whose hydrogens follow from valence. A bracket
    // atom with no H holds 0, which is a different statement: "C" has four hydrogens, "[Sc]" none.
    // Larger counts stop at 255.
    std::optional<std::uint8_t> hydrogens;  // explicit count
    // Map number 0 reads as no map at all; 99999 stops at 65535.
    std::optional<std::uint16_t> map;
    // For bracket atoms this repeats the explicit count, whatever the usual valence would allow.
    // The bare "*" has no answer, so it is empty rather than 0.
    std::optional<std::uint8_t> implicit;   // valence::implicit_hydrogens
  };
  // The chirality class rows guard against taking the H of "TH1" or "OH25" for a hydrogen:
  // "[C@OH25H]" has one, from the last H. "[C?;x]" shows that unknown characters after the element
  // are passed over.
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
      {"[N+-]", 0, 7, 2, {}, 0, {}, 0},
      {"[Fe+2+3]", 0, 26, 3, {}, 0, {}, 0},
      {"[C" + std::string(5, '-') + "]", 0, 6, -5, {}, 0, {}, 0},
      {"[C" + std::string(300, '-') + "]", 0, 6, -127, {}, 0, {}, 0},
      {"[C" + std::string(300, '+') + "]", 0, 6, 127, {}, 0, {}, 0},
      {"[C+999]", 0, 6, 127, {}, 0, {}, 0},
      {"[C-200]", 0, 6, -127, {}, 0, {}, 0},
      {"[CH3:0]", 0, 6, 0, {}, 3, {}, 3},
      {"[CH3:7]", 0, 6, 0, {}, 3, 7, 3},
      {"[CH3:99999]", 0, 6, 0, {}, 3, 65535, 3},
      {"[13CH4]", 0, 6, 0, 13, 4, {}, 4},
      {"[99999C]", 0, 6, 0, 65535, 0, {}, 0},
      {"[00012C]", 0, 6, 0, 12, 0, {}, 0},
      {"[CH300]", 0, 6, 0, {}, 255, {}, 255},
      {"[C@TH1H]", 0, 6, 0, {}, 1, {}, 1},
      {"[C@@SP3H2]", 0, 6, 0, {}, 2, {}, 2},
      {"[C@TB12H3]", 0, 6, 0, {}, 3, {}, 3},
      {"[C@OH25H]", 0, 6, 0, {}, 1, {}, 1},
      {"[C@AL2H]", 0, 6, 0, {}, 1, {}, 1},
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
      {"[C?;x]", 0, 6, 0, {}, 0, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const Molecule m = must_read(c.input);
    const kelvane::Atom* a = m.atom(at(c.atom));
    // A wrong slot or a failed read gives null here, and the lines below dereference the pointer.
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->element.number, c.element);
    EXPECT_EQ(a->charge, c.charge);
    EXPECT_EQ(a->isotope, c.isotope);
    EXPECT_EQ(a->hydrogens, c.hydrogens);
    EXPECT_EQ(a->map, c.map);
    EXPECT_EQ(kelvane::valence::implicit_hydrogens(m, at(c.atom)), c.implicit);
    // The plain read does no layout, so atoms stay at the origin.
    EXPECT_EQ(a->x, 0.0);
    EXPECT_EQ(a->y, 0.0);
  }
}

TEST(SmilesReader, BondTable) {
  constexpr auto S = BondOrder::Single;
  constexpr auto D = BondOrder::Double;
  constexpr auto T = BondOrder::Triple;
  constexpr auto Q = BondOrder::Quadruple;
  constexpr auto A = BondOrder::Aromatic;
  struct Case {
    std::string input;
    // Pairs may be a sample of the bonds, and nullopt means the pair must not be bonded.
    std::vector<std::tuple<std::uint32_t, std::uint32_t, std::optional<BondOrder>>> bonds;
    // Catches extra or missing bonds that the sampled pairs would not show.
    std::size_t bond_count;
  };
  // A symbol at either ring digit sets the order, and when the two disagree the closing one wins:
  // "C=1CCCCC-1" is single. '%' takes exactly two digits, so "%123" opens ring 12 and ring 3. A
  // ring bond from an atom to itself ("C11") or between atoms already bonded ("C12C12") adds
  // nothing.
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
      {"C1CCCCC=1", {{0, 5, D}}, 6},
      {"C=1CCCCC-1", {{0, 5, S}}, 6},
      {"C1CC1C1CC1", {{0, 2, S}, {3, 5, S}, {2, 3, S}}, 7},
      {"C%10CC%10", {{0, 2, S}}, 3},
      {"C%123CC%12C3", {{0, 2, S}, {0, 3, S}}, 5},
      {"C11", {}, 0},
      {"C12C12", {{0, 1, S}}, 1},
      {"c1ccccc1", {{0, 1, S}, {1, 2, D}, {2, 3, S}, {3, 4, D}, {4, 5, S}, {5, 0, D}}, 6},
      {"c1cc[nH]c1", {{0, 1, S}, {1, 2, D}, {2, 3, S}, {3, 4, S}, {4, 0, D}}, 5},
      // A nitrogen without hydrogen leaves the five-ring unpaired.
      {"c1ccnc1", {{0, 1, A}, {1, 2, A}, {2, 3, A}, {3, 4, A}, {4, 0, A}}, 5},
      // Azulene: odd cycles, so every bond stays aromatic.
      {"c1ccc2cccc2cc1", {{0, 1, A}, {3, 7, A}, {0, 9, A}}, 11},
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
    // Slash marks leave no trace on the bonds, even in "C/C=C\C"; their meaning appears in the
    // constraints of the read with geometry.
    for (BondId id : m.bond_ids()) EXPECT_EQ(m.bond(id)->stereo, kelvane::BondStereo::Plain);
  }
}

TEST(SmilesReader, KekulizedAromaticsKeepTheirHydrogens) {
  const Molecule benzene = must_read("c1ccccc1");
  // A ring carbon with one single and one double bond uses three of its four valences, which
  // leaves one hydrogen.
  for (AtomId a : benzene.atom_ids()) EXPECT_EQ(kelvane::valence::implicit_hydrogens(benzene, a), 1);
  const Molecule labelled = must_read("[13cH]1ccccc1");
  EXPECT_EQ(labelled.atom(at(0))->isotope, 13);
  for (std::uint32_t i = 1; i < 6; ++i) EXPECT_EQ(labelled.atom(at(i))->isotope, std::nullopt);
  std::vector<BondOrder> a, b;
  for (BondId id : benzene.bond_ids()) a.push_back(benzene.bond(id)->order);
  for (BondId id : labelled.bond_ids()) b.push_back(labelled.bond(id)->order);
  // Writing one atom in brackets must not change which bonds become double. The lists can be
  // compared by position because both texts create their bonds in the same order.
  EXPECT_EQ(a, b);
  // Pyridine: the nitrogen takes a double bond and no hydrogen.
  const Molecule pyridine = must_read("n1ccccc1");
  EXPECT_EQ(kelvane::valence::implicit_hydrogens(pyridine, at(0)), 0);
  int doubles = 0;
  // Each comparison adds 0 or 1.
  for (BondId id : pyridine.bond_ids()) doubles += pyridine.bond(id)->order == BondOrder::Double;
  EXPECT_EQ(doubles, 3);
}

TEST(SmilesReader, RingCounts) {
  struct Case {
    std::string input;
    std::vector<std::size_t> sizes;
  };
  // The count is bonds - atoms + 1 for a connected molecule, not the number of faces: cubane has
  // 12 bonds and 8 atoms, so five rings of its six faces, and tetrahedrane three of four.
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
    // Order counts as well: the spiro row expects its five-ring first although the six-ring is
    // written first.
    EXPECT_EQ(got, c.sizes);
  }
}

// The other tables name atoms by position through `at`, so they rest on what is checked here:
// branches do not disturb the order, and slots start at generation 0.
TEST(SmilesReader, AtomsTakeSlotsInTextOrder) {
  const Molecule m = must_read("OC(N)(S)P");
  std::vector<int> elements;
  for (AtomId a : m.atom_ids()) {
    EXPECT_EQ(a.generation, 0u);
    elements.push_back(m.atom(a)->element.number);
  }
  EXPECT_EQ(elements, (std::vector<int>{8, 6, 7, 16, 15}));
}

// A negative number stands for the missing id that marks a hydrogen without an atom of its own in
// a neighbour list.
std::vector<std::optional<AtomId>> list(std::initializer_list<int> xs) {
  std::vector<std::optional<AtomId>> out;
  for (int x : xs) out.push_back(x < 0 ? std::nullopt : std::optional<AtomId>(at(static_cast<std::uint32_t>(x))));
  return out;
}

TEST(SmilesReader, Chiralities) {
  struct Case {
    std::string input;
    std::optional<std::uint32_t> centre;  // absent: no record
    // In the order the centre meets them: the atom before it, its hydrogen, ring digits, then
    // branches. A ring digit stands for the atom at its other end, so "F[C@H]1CCCC1" gives 0,
    // hydrogen, 5, 2.
    std::vector<std::optional<AtomId>> neighbors;
    // 1 for '@' and 0 for '@@', relative to the neighbour order above; a third '@' changes
    // nothing.
    std::uint8_t parity;
  };
  // The last four rows leave no record: a centre with only three neighbours counting its hydrogen,
  // one with two hydrogens, and two written with a named class such as TH1.
  const std::vector<Case> cases = {
      {"F[C@H](Cl)Br", 1, list({0, -1, 2, 3}), 1},
      {"F[C@@H](Cl)Br", 1, list({0, -1, 2, 3}), 0},
      {"[C@@H](F)(Cl)Br", 0, list({-1, 1, 2, 3}), 0},
      {"F[C@H]1CCCC1", 1, list({0, -1, 5, 2}), 1},
      {"C1CCC[C@@H]1F", 4, list({3, -1, 0, 5}), 0},
      {"F[C@]1(Cl)CCC1Br", 1, list({0, 5, 2, 3}), 1},
      {"N[C@@@H](C)O", 1, list({0, -1, 2, 3}), 0},
      {"[C@H](F)Cl", {}, {}, 0},
      {"F[C@H2]Cl", {}, {}, 0},
      {"F[C@TH1H](Cl)Br", {}, {}, 0},
      {"F[C@SP1](Cl)(Br)I", {}, {}, 0},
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
    // Parity means nothing without the order, since swapping two neighbours reverses the
    // handedness, so the lists are compared position by position.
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
    // True when the two reference atoms lie on the same side. A mark is read in writing direction:
    // in "C(/F)=C/F" both fluorines follow their carbon and both lie above it, so the result is
    // cis, while "F/C=C/F" is trans.
    std::vector<bool> cis;
  };
  // The seven-membered ring row also leaves no record, so the limit lies between seven and eight.
  // In the last row the single mark between the two double bonds serves both of them.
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
    // Stops before the loop indexes past the end when a record is missing.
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
    // One entry for each atom of the molecule, empty where the atom belongs to no group.
    std::vector<std::optional<StereoGroup>> groups;
  };
  const auto abs = StereoGroup::absolute();
  // The closing bar may be missing, and blanks around an index are allowed. In the row with "&300"
  // the key is refused, so atoms 1 and 2 stay without a group instead of joining the absolute one;
  // index 9 names no atom and is skipped.
  const std::vector<Case> cases = {
      {"CC |a:0,1|", {abs, abs}},
      {"CC |&1:1|", {{}, StereoGroup::and_group(1)}},
      {"CC |x:1|", {{}, {}}},
      {"CC |a:0", {abs, {}}},
      {"CC   |o+3:1|", {{}, StereoGroup::or_group(3)}},
      {"CCCCC |a:0,1,&1:2,3,o2:4|", {abs, abs, StereoGroup::and_group(1), StereoGroup::and_group(1),
                                      StereoGroup::or_group(2)}},
      // Unreadable pieces are skipped; a bad key ends the current group.
      {"CCC |a:0,zz,9,-1,&300:1,2|", {abs, {}, {}}},
      {"CCC |a:x,1, 2 |", {{}, abs, abs}},
      {"CC |1|", {{}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const Molecule m = must_read(c.input);
    // The atoms are dereferenced below without a null check, so the count has to match first.
    ASSERT_EQ(m.atom_count(), c.groups.size());
    for (std::uint32_t i = 0; i < c.groups.size(); ++i) EXPECT_EQ(m.atom(at(i))->stereo_group, c.groups[i]) << i;
  }
}

// Input size must not be limited by the call stack: one call frame per open branch could exhaust
// it at this depth.
TEST(SmilesReader, DeepAndLongInputs) {
  // Twenty thousand nested branches.
  const int n = 20000;
  std::string deep;
  for (int i = 0; i < n; ++i) deep += "C(";
  // The innermost atom brings the count to n + 1, and a tree of that many atoms has n bonds and no
  // ring.
  deep += "C" + std::string(n, ')');
  const Molecule nested = must_read(deep);
  EXPECT_EQ(nested.atom_count(), static_cast<std::size_t>(n + 1));
  EXPECT_EQ(nested.bond_count(), static_cast<std::size_t>(n));
  EXPECT_TRUE(kelvane::rings::perceive(nested).empty());
  // A long aromatic chain of para-linked rings kekulizes completely.
  std::string chain;
  // The branch closes the ring, so the next unit bonds to the fourth carbon, opposite the first.
  // Digit 1 is free again by then and can be reused in every unit.
  for (int i = 0; i < 3000; ++i) chain += "c1ccc(cc1)";
  const Molecule rings = must_read(chain);
  EXPECT_EQ(kelvane::rings::perceive(rings).size(), 3000u);
  // ASSERT rather than EXPECT, so that a failure is reported once and not for thousands of bonds.
  for (BondId id : rings.bond_ids()) ASSERT_NE(rings.bond(id)->order, BondOrder::Aromatic);
}

TEST(SmilesReader, DrugLikeSetReads) {
  std::ifstream in(std::string(KELVANE_TESTDATA) + "/druglike.smi");
  ASSERT_TRUE(in.good());
  std::stringstream buf;
  buf << in.rdbuf();
  const std::string all = buf.str();
  int count = 0;
  for (std::string_view line : kelvane::text::lines(all)) {
    // A blank line would be refused as an empty SMILES.
    if (kelvane::text::is_blank(line)) continue;
    SCOPED_TRACE(line);
    const auto r = smiles::read(line);
    ASSERT_TRUE(r.has_value()) << smiles::message(r.error());
    // Every drug in the set kekulizes fully.
    for (BondId id : r->bond_ids()) EXPECT_NE(r->bond(id)->order, BondOrder::Aromatic);
    ++count;
  }
  // Without a lower bound, an empty or cut-off data file would pass with nothing read.
  EXPECT_GE(count, 100);
}

}  // namespace
