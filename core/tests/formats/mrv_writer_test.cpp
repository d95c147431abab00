/*
 * Compares the text that the MRV writer appends to a string with expected output, from single
 * numbers up to whole molecules and drawings. Small helpers cut lines and attribute values out of
 * the XML where a full comparison would say too much. The lower-level tests call the atom and bond
 * functions directly on an empty molecule, while the later ones build a molecule and pass lists of
 * atom ids to one Writer. That Writer carries its running identifiers and the set of unexpanded
 * labels from call to call, so the order of calls decides the numbers expected. Drawing
 * coordinates of 19.2 units come out as 1.54, with y turned over.
 */
#include "formats/mrv_writer.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/smiles.h"
#include "graph_builder.h"
#include "text/text.h"

namespace kelvane::formats::mrv {
namespace {

using kelvane::testing::add_atom;

// The text between the first `from` and the following `to` (exclusive).
std::string between(const std::string& s, std::string_view from, std::string_view to) {
  // A missing start text gives an empty string, which callers assert against. A missing end text
  // gives the whole rest of the string.
  const std::size_t a = s.find(from);
  if (a == std::string::npos) return {};
  const std::size_t b = s.find(to, a + from.size());
  return s.substr(a + from.size(), b == std::string::npos ? std::string::npos : b - a - from.size());
}

std::size_t count(const std::string& s, std::string_view what) {
  std::size_t n = 0;
  // The search needles for elements end in a space, as in "<atom " or "<bond ", so that
  // "<atomArray>" and "<bondArray>" are not counted.
  for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

// The value of the attribute `name` in the element line starting at `line`.
std::string attribute(std::string_view line, std::string_view name) {
  // The leading space and the trailing equals sign and quote make the match cover a whole
  // attribute name, so "x2" cannot match the tail of a longer one. The line passed in must
  // therefore still have the space before its first attribute. An absent attribute and an empty
  // one both return an empty string.
  const std::string key = " " + std::string(name) + "=\"";
  const std::size_t a = line.find(key);
  if (a == std::string_view::npos) return {};
  const std::size_t b = line.find('"', a + key.size());
  return std::string(line.substr(a + key.size(), b - a - key.size()));
}

TEST(MrvNumbers, RoundedToFourDecimalsAndShortest) {
  struct Case {
    double v;
    const char* text;
  };
  // Zero is the one whole number written with a decimal part: 2.0 gives "2" but 0.0 gives "0.0".
  // The sign goes when the rounded value is zero, so -0.00004 gives "0.0", while -0.00005 rounds
  // away from zero to "-0.0001". Trailing zeros are cut, as in "123456.789".
  const Case cases[] = {
      {0.0, "0.0"},           {-0.0, "0.0"},       {1.23456, "1.2346"},        {2.0, "2"},
      {19.2 / 19.2 * 1.54, "1.54"}, {-0.00004, "0.0"}, {0.00005, "0.0001"},  {-0.00005, "-0.0001"},
      {-1.54, "-1.54"},       {-3.0, "-3"},         {123456.78901, "123456.789"}, {0.1, "0.1"},
  };
  for (const Case& c : cases) EXPECT_EQ(f(c.v), c.text) << c.v;
  // Too large to scale by 10000: written whole, never "inf".
  for (const double v : {1e306, -1.7e308}) EXPECT_EQ(text::parse_f64(f(v)), v) << f(v);
}

TEST(MrvAtoms, ElementTypesQueriesAndAttributes) {
  struct Case {
    const char* what;
    Atom atom;
    const char* line;
  };
  // With no label the atom is described by its element number alone. For element 0 a label, where
  // there is one, decides what is written.
  const auto atom = [](int z, std::optional<std::string> label = std::nullopt) {
    Atom a;
    a.element = Element(static_cast<std::uint8_t>(z));
    a.label = std::move(label);
    return a;
  };
  // Sets all the optional attributes used in this table at once, so the expected line also fixes
  // their order. The position (19.2, 19.2) becomes x2 1.54 and y2 -1.54.
  Atom charged = atom(7);
  charged.charge = -1;
  charged.isotope = 15;
  charged.radical = Radical::Doublet;
  charged.map = 3;
  charged.stereo_group = StereoGroup::absolute();
  charged.x = 19.2;
  charged.y = 19.2;
  Atom singlet = atom(6);
  singlet.radical = Radical::Singlet;
  singlet.stereo_group = StereoGroup::and_group(2);
  Atom triplet = atom(6);
  triplet.radical = Radical::Triplet;
  triplet.stereo_group = StereoGroup::or_group(10);
  // The rows for element 0 show how the label picks the form: "R2" is split into type R and
  // reference 2, a list goes into mrvQueryProps, an excluded list goes into the element type
  // itself, and other text such as a"b& becomes an escaped alias on "*". Number 119 has no symbol
  // and gives "?".
  const Case cases[] = {
      {"carbon", atom(6), R"(<atom id="a1" elementType="C" x2="0.0" y2="0.0"/>)"},
      {"every attribute", charged,
       R"(<atom id="a1" elementType="N" x2="1.54" y2="-1.54" formalCharge="-1" isotope="15" radical="monovalent" mrvMap="3" mrvStereoGroup="abs"/>)"},
      {"singlet, and group", singlet,
       R"(<atom id="a1" elementType="C" x2="0.0" y2="0.0" radical="divalent1" mrvStereoGroup="and2"/>)"},
      {"triplet, or group", triplet,
       R"(<atom id="a1" elementType="C" x2="0.0" y2="0.0" radical="divalent3" mrvStereoGroup="or10"/>)"},
      {"past the table", atom(119), R"(<atom id="a1" elementType="?" x2="0.0" y2="0.0"/>)"},
      {"unlabelled R", atom(0), R"(<atom id="a1" elementType="*" x2="0.0" y2="0.0"/>)"},
      {"star", atom(0, "*"), R"(<atom id="a1" elementType="*" x2="0.0" y2="0.0"/>)"},
      {"alias", atom(0, "a\"b&"), R"(<atom id="a1" elementType="*" mrvAlias="a&quot;b&amp;" x2="0.0" y2="0.0"/>)"},
      {"R group", atom(0, "R2"), R"(<atom id="a1" elementType="R" rgroupRef="2" x2="0.0" y2="0.0"/>)"},
      {"atom list", atom(0, "[O,S]"), R"(<atom id="a1" elementType="L" mrvQueryProps="L,O,S:" x2="0.0" y2="0.0"/>)"},
      {"any atom", atom(0, "A"), R"(<atom id="a1" elementType="A" x2="0.0" y2="0.0"/>)"},
      {"halogen", atom(0, "X"), R"(<atom id="a1" elementType="X" x2="0.0" y2="0.0"/>)"},
      {"excluded list", atom(0, "![C,N]"), R"(<atom id="a1" elementType="NOT[C,N]" x2="0.0" y2="0.0"/>)"},
  };
  const Molecule empty;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new Writer for each case keeps out down to the one line being compared.
    Writer w(empty);
    w.atom_line(c.atom, "a1", "");
    EXPECT_EQ(w.out, std::string(c.line) + "\n");
  }
  Writer w(empty);
  // The third argument is placed as it stands before the closing "/>", so it has to bring its own
  // leading space and escaping.
  w.atom_line(atom(6), "a9", " sgroupAttachmentPoint=\"1\"");
  EXPECT_EQ(w.out, "<atom id=\"a9\" elementType=\"C\" x2=\"0.0\" y2=\"0.0\" sgroupAttachmentPoint=\"1\"/>\n");
}

TEST(MrvBonds, OrdersAndStereoMarks) {
  struct Case {
    BondOrder order;
    BondStereo stereo;
    const char* line;
  };
  // A dative bond has a convention in place of an order, whereas a hydrogen bond has both. Wedge
  // and hollow wedge give the same "W", so that difference does not survive writing. Bold is an
  // attribute of the bond, while the other marks are child elements.
  const Case cases[] = {
      {BondOrder::Single, BondStereo::Plain, R"(<bond id="b1" atomRefs2="a1 a2" order="1"/>)"},
      {BondOrder::Double, BondStereo::Plain, R"(<bond id="b1" atomRefs2="a1 a2" order="2"/>)"},
      {BondOrder::Triple, BondStereo::Plain, R"(<bond id="b1" atomRefs2="a1 a2" order="3"/>)"},
      {BondOrder::Quadruple, BondStereo::Plain, R"(<bond id="b1" atomRefs2="a1 a2" order="4"/>)"},
      {BondOrder::Aromatic, BondStereo::Plain, R"(<bond id="b1" atomRefs2="a1 a2" order="A"/>)"},
      {BondOrder::Dative, BondStereo::Plain, R"(<bond id="b1" atomRefs2="a1 a2" convention="cxn:coord"/>)"},
      {BondOrder::Hydrogen, BondStereo::Plain,
       R"(<bond id="b1" atomRefs2="a1 a2" order="1" convention="cxn:hydrogen"/>)"},
      {BondOrder::Single, BondStereo::Wedge, R"(<bond id="b1" atomRefs2="a1 a2" order="1"><bondStereo>W</bondStereo></bond>)"},
      {BondOrder::Single, BondStereo::HollowWedge,
       R"(<bond id="b1" atomRefs2="a1 a2" order="1"><bondStereo>W</bondStereo></bond>)"},
      {BondOrder::Single, BondStereo::Hash, R"(<bond id="b1" atomRefs2="a1 a2" order="1"><bondStereo>H</bondStereo></bond>)"},
      {BondOrder::Double, BondStereo::Wavy,
       R"(<bond id="b1" atomRefs2="a1 a2" order="2"><bondStereo convention="MDL" conventionValue="4"/></bond>)"},
      {BondOrder::Single, BondStereo::Bold, R"(<bond id="b1" atomRefs2="a1 a2" order="1" mrvBold="true"/>)"},
  };
  const Molecule empty;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Writer w(empty);
    // The bond function takes finished identifiers, so it can be tested without any atoms in the
    // molecule.
    w.bond("b1", "a1", "a2", c.order, c.stereo);
    EXPECT_EQ(w.out, std::string(c.line) + "\n");
  }
}

TEST(MrvMolecule, WholeStructureText) {
  Molecule m;
  const AtomId c1 = add_atom(m, 6, 0, 0);
  const AtomId c2 = add_atom(m, 6, 19.2, 19.2);
  const AtomId o = add_atom(m, 8, 38.4, 0);
  // Only this atom is given a hydrogen count, and only it gets mrvValence: 2 hydrogens plus the
  // double bond's 2 make 4. The other two atoms show that an unset count writes nothing.
  m.atom_mut(c1)->hydrogens = 2;
  m.add_bond(c1, c2, BondOrder::Double);
  m.add_bond(c2, o, BondOrder::Single, BondStereo::Wedge);
  Writer w(m);
  w.molecule({c1, c2, o}, "a<b");
  EXPECT_EQ(w.out,
            "<molecule molID=\"m1\" title=\"a&lt;b\">\n"
            "<atomArray>\n"
            "<atom id=\"a1\" elementType=\"C\" x2=\"0.0\" y2=\"0.0\" mrvValence=\"4\"/>\n"
            "<atom id=\"a2\" elementType=\"C\" x2=\"1.54\" y2=\"-1.54\"/>\n"
            "<atom id=\"a3\" elementType=\"O\" x2=\"3.08\" y2=\"0.0\"/>\n"
            "</atomArray>\n"
            "<bondArray>\n"
            "<bond id=\"b1\" atomRefs2=\"a1 a2\" order=\"2\"/>\n"
            "<bond id=\"b2\" atomRefs2=\"a2 a3\" order=\"1\"><bondStereo>W</bondStereo></bond>\n"
            "</bondArray>\n"
            "</molecule>\n");
  EXPECT_TRUE(w.unexpanded.empty());
}

TEST(MrvMolecule, IdentifiersRunOnAcrossStructuresAndBondsKeepSlotOrder) {
  Molecule m;
  const AtomId a = add_atom(m, 6, 0, 0);
  const AtomId b = add_atom(m, 8, 19.2, 0);
  const AtomId c = add_atom(m, 7, 0, 38.4);
  const AtomId d = add_atom(m, 6, 19.2, 38.4);
  const AtomId e = add_atom(m, 6, 38.4, 38.4);
  m.add_bond(a, b);
  m.add_bond(e, d);  // added before d-c: written first although its atoms come later
  m.add_bond(d, c);
  Writer w(m);
  w.molecule({a, b}, std::nullopt);
  // The second call carries on from the first, so c, d and e become a3, a4 and a5 in the order
  // they are passed.
  w.molecule({c, d, e}, std::nullopt);
  EXPECT_EQ(count(w.out, "<molecule "), 2u);
  EXPECT_NE(w.out.find("<molecule molID=\"m1\">\n"), std::string::npos);
  // If the second molecule were missing, find would return npos and substr would throw, which also
  // fails the test.
  const std::string second = w.out.substr(w.out.find("<molecule molID=\"m2\">\n"));
  EXPECT_NE(second.find("<atom id=\"a3\" elementType=\"N\""), std::string::npos);
  EXPECT_NE(second.find("<atom id=\"a5\" elementType=\"C\" x2=\"3.08\""), std::string::npos);
  // Each bond keeps the atom order it was added with: e-d is written "a5 a4", not sorted by
  // number.
  EXPECT_NE(second.find("<bond id=\"b2\" atomRefs2=\"a5 a4\" order=\"1\"/>\n"
                        "<bond id=\"b3\" atomRefs2=\"a4 a3\" order=\"1\"/>\n"),
            std::string::npos);
  // The counters hold the next free number: after five atoms, three bonds and two molecules they
  // stand at 6, 4 and 3.
  EXPECT_EQ(w.next_atom, 6u);
  EXPECT_EQ(w.next_bond, 4u);
  EXPECT_EQ(w.next_molecule, 3u);
}

TEST(MrvMolecule, IsolatedAtomHasNoBondArrayAndStaleIdsAreSkipped) {
  Molecule m;
  const AtomId gone = add_atom(m, 6, 0, 0);
  const AtomId kept = add_atom(m, 17, 0, 0);
  m.remove_atom(gone);
  Writer w(m);
  // The removed atom's id is still in the list. It must not use up a number, so the chlorine is
  // a1, and with no bonds the bondArray element is left out rather than written empty.
  w.molecule({gone, kept}, std::nullopt);
  EXPECT_EQ(w.out,
            "<molecule molID=\"m1\">\n<atomArray>\n"
            "<atom id=\"a1\" elementType=\"Cl\" x2=\"0.0\" y2=\"0.0\"/>\n"
            "</atomArray>\n</molecule>\n");
}

// The reader turns a valence back into hydrogens by taking off the bond sum
// rounded up, aromatic bonds weighing 1.5; what is written must survive that.
TEST(MrvMolecule, ValenceGivesTheHydrogenCountBack) {
  Molecule m;
  std::vector<AtomId> ring;
  for (int i = 0; i < 5; ++i) ring.push_back(add_atom(m, i == 0 ? 7 : 6, 19.2 * i, 0));
  // The modulo closes the ring by joining the fifth atom to the first.
  for (int i = 0; i < 5; ++i) m.add_bond(ring[i], ring[(i + 1) % 5], BondOrder::Aromatic);
  m.atom_mut(ring[0])->hydrogens = 1;  // pyrrole's N-H
  m.atom_mut(ring[1])->hydrogens = 1;
  const AtomId methyl = add_atom(m, 6, 19.2, 19.2);
  m.add_bond(ring[2], methyl);
  m.atom_mut(ring[2])->hydrogens = 0;  // two aromatic bonds and one single: 4
  const AtomId boron = add_atom(m, 5, 0, 19.2);
  m.add_bond(methyl, boron, BondOrder::Dative);
  m.atom_mut(boron)->hydrogens = 3;  // a dative bond weighs nothing
  m.atom_mut(methyl)->hydrogens = 3;

  Writer w(m);
  w.molecule(m.atom_ids(), std::nullopt);
  // The closing quote in the key keeps a1 from matching a10. What is returned starts at the space
  // after the identifier, as attribute needs.
  const auto line_of = [&](int number) {
    const std::string key = "<atom id=\"a" + std::to_string(number) + "\"";
    return between(w.out, key, "\n");
  };
  // Two aromatic bonds weigh 3, so one hydrogen makes 4 for the nitrogen and its neighbour. The
  // third atom reaches 4 through its single bond with no hydrogen.
  EXPECT_EQ(attribute(line_of(1), "mrvValence"), "4");
  EXPECT_EQ(attribute(line_of(2), "mrvValence"), "4");
  EXPECT_EQ(attribute(line_of(3), "mrvValence"), "4");
  // This ring atom was never given a hydrogen count, so no valence is stated for it.
  EXPECT_EQ(attribute(line_of(4), "mrvValence"), "");
  // The methyl carbon has 3 hydrogens and one single bond, which make 4. The dative bond adds
  // nothing, so the boron has just its 3 hydrogens.
  EXPECT_EQ(attribute(line_of(6), "mrvValence"), "4");
  EXPECT_EQ(attribute(line_of(7), "mrvValence"), "3");
}

// Readers of CML other than Marvin ignore mrvValence and the radical and give
// an atom the hydrogens of its usual valence; an unusual count is stated.
TEST(MrvMolecule, UnusualHydrogenCountsAreStatedForOtherReaders) {
  struct Case {
    const char* smiles;
    int atom;                  // its "a{}" number
    const char* count;         // hydrogenCount, empty for none
  };
  // Atom numbers follow the SMILES from 1, so atom 4 of "c1cc[nH]c1" is the nitrogen. "[CH3]" has
  // 3 hydrogens where a lone carbon usually has 4, so the count is stated. Four on "[NH4+]" is
  // usual for that charge, so nothing is written.
  const std::vector<Case> cases = {
      {"[Si]", 1, "0"},     {"F[P](F)(F)(F)(F)F", 2, "0"}, {"[CH3]", 1, "3"},       {"[Tl+]", 1, "0"},
      {"[PH4]", 1, "4"},    {"[NH4+]", 1, ""},              {"C[C@H](O)F", 2, ""},   {"c1cc[nH]c1", 4, ""},
      {"[Na+]", 1, ""},     {"CC", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    const auto m = smiles::read(c.smiles);
    ASSERT_TRUE(m.has_value());
    Writer w(*m);
    w.molecule(m->atom_ids(), std::nullopt);
    const std::string line = between(w.out, "<atom id=\"a" + std::to_string(c.atom) + "\"", "\n");
    // Without this check a missing atom would look like a missing attribute and would pass the
    // cases that expect none.
    ASSERT_FALSE(line.empty()) << w.out;
    EXPECT_EQ(attribute(line, "hydrogenCount"), c.count) << line;
  }
}

TEST(MrvMolecule, AbbreviationBecomesASuperatomGroup) {
  Molecule m;
  const AtomId methyl = add_atom(m, 6, 0, 0);
  const AtomId ph = add_atom(m, 6, 19.2, 0, "Ph");
  m.add_bond(methyl, ph);
  const AtomId lone = add_atom(m, 6, 0, 96, "Ph");
  const Molecule before = m;
  Writer w(m);
  w.molecule({methyl, ph}, std::nullopt);
  w.molecule({lone}, std::nullopt);
  const std::string& out = w.out;
  EXPECT_TRUE(w.unexpanded.empty());
  EXPECT_EQ(m.atom_count(), before.atom_count());  // expansion works on copies
  EXPECT_EQ(*m.atom(ph)->label, "Ph");

  EXPECT_NE(out.find("<atom id=\"a2\" elementType=\"R\" x2=\"1.54\" y2=\"0.0\" sgroupRef=\"sg1\"/>\n"),
            std::string::npos);
  EXPECT_NE(out.find("<bond id=\"b1\" atomRefs2=\"a1 a2\" order=\"1\"/>\n"), std::string::npos);
  // The group is nested inside the first molecule, so the first closing tag after its opening one
  // is its own. It takes m2, which leaves m3 for the next structure.
  const std::string group = between(out, "<molecule molID=\"m2\" id=\"sg1\" role=\"SuperatomSgroup\" title=\"Ph\">\n",
                                    "</molecule>");
  ASSERT_FALSE(group.empty()) << out;
  EXPECT_EQ(count(group, "<atom "), 6u);
  EXPECT_EQ(count(group, "elementType=\"C\""), 6u);
  // Six ring bonds, three of them double. The bond to the methyl group belongs to the outer
  // molecule and is not repeated here.
  EXPECT_EQ(count(group, "<bond "), 6u);
  EXPECT_EQ(count(group, "order=\"2\""), 3u);
  // The attachment atom stands where the label did; the ring lies beyond it.
  EXPECT_NE(group.find("<atom id=\"a3\" elementType=\"C\" x2=\"1.54\" y2=\"0.0\" sgroupAttachmentPoint=\"1\"/>\n"),
            std::string::npos);
  // The label atom is a2 and the attachment atom a3, so the other five ring atoms are a4 to a8.
  // The methyl group lies at x 0, so the ring has to extend to x values above 1.54.
  for (int n = 4; n <= 8; ++n) {
    const std::string line = between(group, "<atom id=\"a" + std::to_string(n) + "\"", "\n");
    ASSERT_FALSE(line.empty()) << n;
    EXPECT_GT(*text::parse_f64(attribute(line, "x2")), 1.54) << line;
  }
  // The outer bond has already taken b1, and the attachment point refers to it by that name, so
  // the ring's bonds begin at b2.
  EXPECT_NE(group.find("<bond id=\"b2\" atomRefs2=\"a3 "), std::string::npos);
  EXPECT_TRUE(group.ends_with(
      "<AttachmentPointArray><attachmentPoint atom=\"a3\" order=\"1\" bond=\"b1\"/></AttachmentPointArray>\n"));

  // The second structure's group takes the next S-group and molecule numbers
  // and, bonded to nothing, names no attachment point.
  const std::string second = out.substr(out.find("<molecule molID=\"m3\">"));
  // Two outer atoms and six ring atoms have used a1 to a8. The label's y of 96 gives 96 / 19.2 *
  // 1.54 = 7.7, with the sign turned.
  EXPECT_NE(second.find("<atom id=\"a9\" elementType=\"R\" x2=\"0.0\" y2=\"-7.7\" sgroupRef=\"sg2\"/>\n"),
            std::string::npos);
  EXPECT_NE(second.find("<molecule molID=\"m4\" id=\"sg2\" role=\"SuperatomSgroup\" title=\"Ph\">\n"),
            std::string::npos);
  EXPECT_EQ(second.find("AttachmentPointArray"), std::string::npos);
  // Two groups have been written, and each group also took a molecule number beside the two
  // structures, hence 3 and 5.
  EXPECT_EQ(w.next_sgroup, 3u);
  EXPECT_EQ(w.next_molecule, 5u);
}

TEST(MrvMolecule, LabelsThatCannotExpandBecomeAliases) {
  Molecule m;
  const AtomId a = add_atom(m, 6, 0, 0, "Xyz");
  m.atom_mut(a)->charge = 1;
  m.atom_mut(a)->hydrogens = 1;
  // A label bonded to two atoms cannot be expanded either.
  const AtomId left = add_atom(m, 6, 0, 19.2);
  const AtomId mid = add_atom(m, 6, 19.2, 19.2, "Ph");
  const AtomId right = add_atom(m, 6, 38.4, 19.2);
  m.add_bond(left, mid);
  m.add_bond(mid, right);
  // A label that spells its own element is no abbreviation.
  const AtomId n = add_atom(m, 7, 0, 38.4, "N");
  Writer w(m);
  w.molecule({a}, std::nullopt);
  w.molecule({left, mid, right}, std::nullopt);
  w.molecule({n}, std::nullopt);
  // The alias atom keeps its own element and charge. With no bonds its valence is just the 1
  // hydrogen, an unusual count for it, so hydrogenCount is stated too.
  EXPECT_NE(w.out.find("<atom id=\"a1\" elementType=\"C\" x2=\"0.0\" y2=\"0.0\" formalCharge=\"1\" mrvAlias=\"Xyz\" "
                       "mrvValence=\"1\" hydrogenCount=\"1\"/>\n"),
            std::string::npos)
      << w.out;
  EXPECT_NE(w.out.find("<atom id=\"a3\" elementType=\"C\" x2=\"1.54\" y2=\"-1.54\" mrvAlias=\"Ph\"/>\n"),
            std::string::npos);
  EXPECT_NE(w.out.find("<atom id=\"a5\" elementType=\"N\" x2=\"0.0\" y2=\"-3.08\"/>\n"), std::string::npos);
  EXPECT_EQ(w.out.find("SuperatomSgroup"), std::string::npos);
  // Both failed labels are collected across the three calls, while "N" is neither reported nor
  // given an alias.
  EXPECT_EQ(w.unexpanded, (std::set<std::string>{"Ph", "Xyz"}));
}

TEST(MrvGraphics, TextsAndArrowsWithWhatIsLeftOut) {
  Annotations store;
  annotation::Text ab;
  ab.text = "ab";
  store.add(ab);
  annotation::Text blank;
  // Text made only of white space is dropped without an entry in the set of things left out.
  blank.text = " \t";
  store.add(blank);
  annotation::Arrow forward;
  forward.x2 = 19.2;
  store.add(forward);
  annotation::Arrow plain;
  plain.kind = ArrowKind::Plain;
  plain.y1 = 19.2;
  store.add(plain);
  annotation::Arrow curly;
  // This arrow is not drawn at all, only reported, whereas the equilibrium arrow below is drawn
  // with an ordinary head and its lost style is reported.
  curly.kind = ArrowKind::ElectronPair;
  store.add(curly);
  annotation::Arrow equilibrium;
  equilibrium.kind = ArrowKind::Equilibrium;
  store.add(equilibrium);
  store.add(annotation::Shape{});
  annotation::Text tricky;
  // "]]>" would end a CDATA section early, so the writer splits it between two sections. The other
  // markup characters need no escaping there.
  tricky.text = "x]]>y <&>";
  tricky.x = 19.2;
  store.add(tricky);

  // Both outputs start with something in them to show that graphics adds to them and does not
  // clear them.
  std::string out = "keep\n";
  std::set<std::string> left{"earlier"};
  graphics(out, store, left);
  // Only items that are written take an "o" number, so the last text is o5 although it was the
  // eighth added. Box width is 0.24 per character around the text's position: "ab" spans -0.24 to
  // 0.24, and the nine characters of the last text span 2.16 around 1.54, from 0.46 to 2.62.
  EXPECT_EQ(out,
            "keep\n"
            "<MTextBox id=\"o1\" toption=\"NOROT\" fontScale=\"14.0\" halign=\"CENTER\" valign=\"CENTER\" "
            "autoSize=\"true\"><Field name=\"text\"><![CDATA[ab]]></Field><MPoint x=\"-0.24\" y=\"0.25\"/>"
            "<MPoint x=\"0.24\" y=\"0.25\"/><MPoint x=\"0.24\" y=\"-0.25\"/><MPoint x=\"-0.24\" y=\"-0.25\"/>"
            "</MTextBox>\n"
            "<MPolyline id=\"o2\" headLength=\"0.8\" headWidth=\"0.5\"><MPoint x=\"0.0\" y=\"0.0\"/>"
            "<MPoint x=\"1.54\" y=\"0.0\"/></MPolyline>\n"
            "<MPolyline id=\"o3\"><MPoint x=\"0.0\" y=\"-1.54\"/><MPoint x=\"0.0\" y=\"0.0\"/></MPolyline>\n"
            "<MPolyline id=\"o4\" headLength=\"0.8\" headWidth=\"0.5\"><MPoint x=\"0.0\" y=\"0.0\"/>"
            "<MPoint x=\"0.0\" y=\"0.0\"/></MPolyline>\n"
            "<MTextBox id=\"o5\" toption=\"NOROT\" fontScale=\"14.0\" halign=\"CENTER\" valign=\"CENTER\" "
            "autoSize=\"true\"><Field name=\"text\"><![CDATA[x]]]]><![CDATA[>y <&>]]></Field>"
            "<MPoint x=\"0.46\" y=\"0.25\"/><MPoint x=\"2.62\" y=\"0.25\"/><MPoint x=\"2.62\" y=\"-0.25\"/>"
            "<MPoint x=\"0.46\" y=\"-0.25\"/></MTextBox>\n");
  EXPECT_EQ(left, (std::set<std::string>{"curly arrows", "earlier", "shapes, pictures and other drawings",
                                         "the style of arrows other than the reaction arrow (written as plain "
                                         "arrows)"}));
}

}  // namespace
}  // namespace kelvane::formats::mrv
