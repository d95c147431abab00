/*
 * Checks three things: that CDXML text becomes the expected Molecule, that a Molecule with
 * Annotations becomes the expected text, and that written text reads back as the same structure.
 * Read tests pass a fragment body through doc and then read, usually by way of read_ok. Write
 * tests go through written, and body_lines strips the fixed frame so that only the interesting
 * lines are compared. One bond length is 19.2 units in the model and 14.4 in a written file, so
 * written coordinates are three quarters of the model's. The tests share only constants and may
 * run in any order.
 */
#include "formats/cdxml.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <numbers>
#include <sstream>

#include <gtest/gtest.h>

#include "chem/formula.h"
#include "formats/cdx.h"
#include "formats/smiles.h"
#include "cdxml_drawings.h"

namespace kelvane::formats::cdxml {
namespace {

using testing::add_atom;

// The root attributes are pasted straight after the tag name, so a caller that passes some must
// begin them with a space. Attributes are written with single quotes by the callers to avoid
// escapes in C++ strings.
std::string doc(const std::string& body, const std::string& root_attrs = "") {
  return "<CDXML" + root_attrs + "><page><fragment>" + body + "</fragment></page></CDXML>";
}

Molecule read_ok(const std::string& text) {
  // A failed read is recorded with its message and the text, but the test goes on with an empty
  // Molecule. Callers therefore assert the atom count first where they index several atoms.
  auto r = read(text);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message()) << "\n" << text;
  return r ? std::move(*r) : Molecule{};
}

// Looks an atom up by its place in atom_ids(), which for a read molecule follows the order of the
// nodes in the text. The index is bounds-checked by at(). Use the reference only while the
// molecule is alive.
const Atom& nth_atom(const Molecule& m, std::size_t i) { return *m.atom(m.atom_ids().at(i)); }
const Bond& nth_bond(const Molecule& m, std::size_t i) { return *m.bond(m.bond_ids().at(i)); }

// Opened in binary mode so that line endings arrive unchanged, because the golden tests compare
// whole files byte for byte. A file that cannot be opened records a failure and gives an empty
// string.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(KELVANE_TESTDATA) + "/cdxml/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// ---- Reading ----------------------------------------------------------------

TEST(CdxmlRead, Positions) {
  // A read coordinate is the file's number times 19.2 / BondLength. With BondLength 30 the factor
  // is 0.64, so "30 60" becomes 19.2 and 38.4; with no length, 14.4 is assumed and the factor 4/3
  // gives 40 and 80.
  struct Case {
    std::string root, p;
    double x, y;
  };
  // The rows also fix that a third coordinate is ignored, that tabs and stray spaces separate
  // numbers, and that the BondLength attribute is found in lower case too.
  const std::vector<Case> cases = {
      {" BondLength='30'", "30 60", 19.2, 38.4},
      {"", "30 60", 40.0, 80.0},
      {" BondLength='0'", "30 60", 40.0, 80.0},
      {" BondLength='-5'", "30 60", 40.0, 80.0},
      // Unusable lengths fall back as none does.
      {" BondLength='nan'", "30 60", 40.0, 80.0},
      {" BondLength='inf'", "30 60", 40.0, 80.0},
      {" BondLength='1e-9'", "30 60", 40.0, 80.0},
      {" bondlength=' 30 '", "30 60", 19.2, 38.4},
      {" BondLength='30'", "1 2 3", 0.64, 1.28},
      {" BondLength='30'", " 1\t2 ", 0.64, 1.28},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root + " p=" + c.p);
    const Molecule m = read_ok(doc("<n id='1' p='" + c.p + "'/>", c.root));
    ASSERT_EQ(m.atom_count(), 1u);
    EXPECT_NEAR(nth_atom(m, 0).x, c.x, 1e-12);
    EXPECT_NEAR(nth_atom(m, 0).y, c.y, 1e-12);
  }
  // A node without a position is drawn at the origin.
  const Molecule m = read_ok(doc("<n id='1'/>"));
  EXPECT_EQ(nth_atom(m, 0).x, 0.0);
  EXPECT_EQ(nth_atom(m, 0).y, 0.0);
}

TEST(CdxmlRead, Errors) {
  struct Case {
    // The whole message is compared, so a change of wording in the reader has to be made here as
    // well.
    std::string text, message;
  };
  // When both ends of a bond are unknown, the begin node is the one reported, hence 98 and not 99.
  // The opening tag takes seven bytes, so byte 8 in the last two rows leads to the markup right
  // after it. In the unterminated tag the quote is never closed, which makes the following '>'
  // part of the value.
  const std::vector<Case> cases = {
      {doc("<n id='1' p='1 x'/>"), "attribute p is not a number: \"x\""},
      {doc("<n id='1' p='inf 2'/>"), "attribute p is not a number: \"inf\""},
      {doc("<n id='1' p='1 NaN'/>"), "attribute p is not a number: \"NaN\""},
      {doc("<n id='1'/>", " BondLength='wide'"), "attribute BondLength is not a number: \"wide\""},
      {doc("<n id='1'/><b B='1' E='99'/>"), "a bond refers to node 99, which the file never defines"},
      {doc("<n id='1'/><b B='98' E='99'/>"), "a bond refers to node 98, which the file never defines"},
      {"<CDXML/>", "the file holds no structure"},
      {"<CDXML><page></page></CDXML>", "the file holds no structure"},
      {"<foo/>", CdxmlError::not_cdxml().message()},
      {"", CdxmlError::not_cdxml().message()},
      {"<CDXML><n id='1' p='1 2></CDXML>", "malformed XML at byte 8: unterminated tag"},
      {"<CDXML><!-- x", "malformed XML at byte 8: unterminated comment"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = read(c.text);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), c.message);
  }
}

TEST(CdxmlRead, EmptyFragmentIsAnEmptyStructure) {
  // A fragment with nothing in it is a valid empty structure, unlike a page without any fragment,
  // which the Errors test expects to fail with "the file holds no structure".
  EXPECT_EQ(read_ok("<CDXML><page><fragment/></page></CDXML>").atom_count(), 0u);
}

TEST(CdxmlRead, ElementsAndNodeTypes) {
  struct Case {
    std::string attrs;
    int element;
  };
  // Element 0 stands for an unspecified atom. The generic node types give it whatever their letter
  // case, and an explicit Element='0' is accepted beside such a type, though
  // BrokenValuesAreRefused expects it to fail on an ordinary node. Nodes with no Element and no
  // generic type are carbon, including Fragment and Nickname.
  const std::vector<Case> cases = {
      {"Element='8'", 8},
      {"Element='+8'", 8},
      {"Element=' 8 '", 8},
      {"Element='0' NodeType='Generic'", 0},
      {"NodeType='generic'", 0},
      {"NodeType='GENERICNICKNAME'", 0},
      {"NodeType='AnonymousAlternativeGroup'", 0},
      {"NodeType='Fragment'", 6},
      {"NodeType='Nickname'", 6},
      {"", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attrs);
    // The molecule is a temporary that lives to the end of the full expression, so the atom must
    // be used right here and not kept in a reference.
    EXPECT_EQ(nth_atom(read_ok(doc("<n id='1' " + c.attrs + "/>")), 0).element, Element(c.element));
  }
}

TEST(CdxmlRead, AtomProperties) {
  const Molecule m = read_ok(doc(
      "<n id='1' Charge='-2' Isotope='13' NumHydrogens='2' EnhancedStereoType='And' EnhancedStereoGroupNum='3'"
      " Radical='DOUBLET'/>"
      // A hydrogen count that cannot be read is worked out instead; a group
      // number only an "And" or "Or" group uses is not looked at.
      "<n id='2' NumHydrogens='-1' EnhancedStereoType='Or' Radical='none'/>"
      "<n id='3' EnhancedStereoType='Absolute' EnhancedStereoGroupNum='x' Isotope='0'/>"
      "<n id='4' EnhancedStereoType='and' Charge=' +1 '/>"));
  ASSERT_EQ(m.atom_count(), 4u);
  const Atom& a = nth_atom(m, 0);
  EXPECT_EQ(a.charge, -2);
  EXPECT_EQ(a.isotope, 13);
  EXPECT_EQ(a.hydrogens, 2);
  // The number from EnhancedStereoGroupNum is carried over as the group's number.
  EXPECT_EQ(a.stereo_group, StereoGroup::and_group(3));
  // Radical words are matched without regard to case, unlike EnhancedStereoType, where the
  // lower-case 'and' on node 4 gives no group at all.
  EXPECT_EQ(a.radical, Radical::Doublet);
  const Atom& b = nth_atom(m, 1);
  EXPECT_EQ(b.charge, 0);
  // A missing Isotope stays empty and does not become 0. Node 3 is the counterpart: its written
  // Isotope='0' is kept as a value of 0, so the two cases remain distinct.
  EXPECT_FALSE(b.isotope.has_value());
  EXPECT_FALSE(b.hydrogens.has_value());
  // An "Or" or "And" group without a number falls back to group 1.
  EXPECT_EQ(b.stereo_group, StereoGroup::or_group(1));
  EXPECT_EQ(b.radical, Radical::None);
  EXPECT_EQ(nth_atom(m, 2).stereo_group, StereoGroup::absolute());
  EXPECT_EQ(nth_atom(m, 2).isotope, 0);
  EXPECT_FALSE(nth_atom(m, 3).stereo_group.has_value());
  EXPECT_EQ(nth_atom(m, 3).charge, 1);
}

TEST(CdxmlRead, Labels) {
  struct Case {
    std::string node;
    // Empty when the drawn text adds nothing the atom does not already say, or when the text is
    // blank.
    std::optional<std::string> label;
  };
  // The runs of one text are joined before they are judged, so "N" and "+" count as "N+". The
  // first text that has content of its own decides: a blank run in it hides the later "Ph", while
  // a bare <t/> is passed over. Surrounding spaces are trimmed and character entities decoded. The
  // bytes after "Cl" are the UTF-8 form of the minus sign U+2212.
  const std::vector<Case> cases = {
      {"<n id='1' Element='7'><t><s>N</s><s>+</s></t></n>", std::nullopt},
      {"<n id='1' Element='7'><t><s>NH</s></t></n>", std::nullopt},
      {"<n id='1'><t><s>OMe</s></t></n>", "OMe"},
      {"<n id='1' Element='8'><t><s> OH </s></t></n>", "OH"},
      {"<n id='1'><t><s>  </s></t><t><s>Ph</s></t></n>", std::nullopt},
      {"<n id='1'><t/><t><s>Ph</s></t></n>", "Ph"},
      {"<n id='1' Element='17'><t><s>Cl\xE2\x88\x92</s></t></n>", std::nullopt},
      {"<n id='1'><t><s>R&amp;D</s></t></n>", "R&D"},
      // An R-group number on an unspecified atom is the point of the label.
      {"<n id='1' NodeType='Generic'><t><s>R1</s></t></n>", "R1"},
      {"<n id='1' NodeType='Generic'><t><s>R</s></t></n>", std::nullopt},
      // Ids are numbers however they are written.
      {"<n id='007'><t><s>OMe</s></t></n>", "OMe"},
      {"<n id='+7'><t><s>OMe</s></t></n>", "OMe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.node);
    const Molecule m = read_ok(doc(c.node));
    ASSERT_EQ(m.atom_count(), 1u);
    EXPECT_EQ(nth_atom(m, 0).label, c.label);
  }
}

TEST(CdxmlRead, LabelNodeHidesItsInnerFragment) {
  // Nodes 10, 11, 12 and 30 and bonds 13 and 14 lie in a fragment inside node 2. They spell out
  // what the label abbreviates, so counting them would add the same atoms a second time. Only
  // nodes 1 and 2 and the bond between them belong to the structure.
  const Molecule m = read_ok(doc(
      "<n id='1' p='0 0'/>"
      "<n id='2' p='14.4 0' NodeType='Fragment'><fragment id='9'>"
      "<n id='10' p='20 0'><fragment><n id='30'/></fragment></n><n id='11' p='30 0' Element='8'/>"
      "<n id='12' p='14.4 0' NodeType='ExternalConnectionPoint'/>"
      "<b id='13' B='10' E='11'/><b id='14' B='12' E='10'/></fragment>"
      "<t p='14.4 0'><s>CO2Me</s></t></n>"
      "<b B='1' E='2'/>"));
  ASSERT_EQ(m.atom_count(), 2u);
  ASSERT_EQ(m.bond_count(), 1u);
  EXPECT_EQ(nth_atom(m, 1).label, "CO2Me");
  // No BondLength is given, so 14.4 in the file is exactly one model bond length, 19.2.
  EXPECT_EQ(nth_atom(m, 1).x, 19.2);
}

// Tags that do not match make the label pass fail: the atoms stay, the
// labels go.
TEST(CdxmlRead, MismatchedTagsLoseOnlyLabels) {
  // The <fragment> is still open when </page> arrives. The outer <CDXML> is closed, though, and
  // that is what separates this file from the cut one in HostileInput, which is refused.
  const Molecule m = read_ok("<CDXML><page><fragment><n id='1'><t><s>OMe</s></t></n><n id='2'/></page></CDXML>");
  ASSERT_EQ(m.atom_count(), 2u);
  EXPECT_FALSE(nth_atom(m, 0).label.has_value());
}

TEST(CdxmlRead, Bonds) {
  struct Case {
    // Placed on a bond from node 1 to node 2.
    std::string attrs;
    BondOrder order;
    BondStereo stereo;
    DoublePlacement placement;
    // True when the bond is stored from E to B. The model keeps the narrow end of a wedge at the
    // first atom, so the "End" displays swap the two atoms.
    bool reversed;
  };
  // Swapping the atoms also mirrors the sides, so a double bond drawn 'Right' with WedgedHashEnd
  // is stored as Left. DoublePosition counts only for double bonds, which is why the aromatic row
  // keeps Default, and its words are case-sensitive. The display 'Hash' is not a stereo mark; only
  // the WedgedHash words give BondStereo::Hash.
  const std::vector<Case> cases = {
      {"", BondOrder::Single, BondStereo::Plain, DoublePlacement::Default, false},
      {"Order='2'", BondOrder::Double, BondStereo::Plain, DoublePlacement::Default, false},
      {"Order='3'", BondOrder::Triple, BondStereo::Plain, DoublePlacement::Default, false},
      {"Order='4'", BondOrder::Quadruple, BondStereo::Plain, DoublePlacement::Default, false},
      {"Order='1.5'", BondOrder::Aromatic, BondStereo::Plain, DoublePlacement::Default, false},
      {"Order='dative'", BondOrder::Dative, BondStereo::Plain, DoublePlacement::Default, false},
      {"Order='hydrogen'", BondOrder::Hydrogen, BondStereo::Plain, DoublePlacement::Default, false},
      {"Order='ionic'", BondOrder::Single, BondStereo::Plain, DoublePlacement::Default, false},
      {"Display='WedgeBegin'", BondOrder::Single, BondStereo::Wedge, DoublePlacement::Default, false},
      {"Display='WedgeEnd'", BondOrder::Single, BondStereo::Wedge, DoublePlacement::Default, true},
      {"Display='WedgedHashBegin'", BondOrder::Single, BondStereo::Hash, DoublePlacement::Default, false},
      {"Display='HollowWedgeEnd'", BondOrder::Single, BondStereo::HollowWedge, DoublePlacement::Default, true},
      {"Display='Wavy'", BondOrder::Single, BondStereo::Wavy, DoublePlacement::Default, false},
      {"Display='Bold'", BondOrder::Single, BondStereo::Bold, DoublePlacement::Default, false},
      {"Display='Hash'", BondOrder::Single, BondStereo::Plain, DoublePlacement::Default, false},
      {"Order='2' DoublePosition='Right'", BondOrder::Double, BondStereo::Plain, DoublePlacement::Right, false},
      {"Order='2' DoublePosition='Center'", BondOrder::Double, BondStereo::Plain, DoublePlacement::Center, false},
      {"Order='2' DoublePosition='Right' Display='WedgedHashEnd'", BondOrder::Double, BondStereo::Hash,
       DoublePlacement::Left, true},
      {"Order='1.5' DoublePosition='Right'", BondOrder::Aromatic, BondStereo::Plain, DoublePlacement::Default, false},
      {"Order='2' DoublePosition='right'", BondOrder::Double, BondStereo::Plain, DoublePlacement::Default, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attrs);
    // The bond comes first: bonds are joined once every node is known.
    const Molecule m = read_ok(doc("<b B='1' E='2' " + c.attrs + "/><n id='1'/><n id='2'/>"));
    ASSERT_EQ(m.bond_count(), 1u);
    const Bond& b = nth_bond(m, 0);
    EXPECT_EQ(b.order, c.order);
    EXPECT_EQ(b.stereo, c.stereo);
    EXPECT_EQ(b.placement, c.placement);
    // The nodes are numbered in text order, so index 0 is node 1 and index 1 is node 2. Checking
    // the first atom is enough to tell the direction.
    EXPECT_EQ(b.first, m.atom_ids()[c.reversed ? 1 : 0]);
  }
}

// A value the reader cannot take as written is refused, never read as some
// other structure; the message names the node or bond.
TEST(CdxmlRead, BrokenValuesAreRefused) {
  // A sound pair of nodes, so that in the rows built on it the only thing wrong is what the row
  // adds.
  const std::string two = "<n id='1' p='0 0'/><n id='2' p='14.4 0' Element='8'/>";
  struct Case {
    std::string body, message;
  };
  // Bond messages name the nodes as the file writes them, B then E, even where Display='WedgeEnd'
  // would store them the other way round. A second bond between the same nodes is refused in
  // either direction and with any order, and its own B and E are the ones named. An empty Order is
  // an error, while a missing one means a single bond.
  const std::vector<Case> cases = {
      // A node reusing an id would take over the other's bonds.
      {two + "<n id='1' p='28.8 0' Element='17'/><b B='1' E='2'/>", "two nodes have the id 1"},
      {two + "<n id='2' NodeType='MultiAttachment' Attachments='1'/>", "two nodes have the id 2"},
      {"<n id='1' Element='abc'/>", "node 1: Element \"abc\" is not an atomic number"},
      {"<n id='1' Element='999'/>", "node 1: Element \"999\" is not an atomic number"},
      {"<n id='1' Element='7x'/>", "node 1: Element \"7x\" is not an atomic number"},
      {"<n id='1' Element='119'/>", "node 1: Element \"119\" is not an atomic number"},
      {"<n id='1' Element='0'/>", "node 1: Element \"0\" is not an atomic number"},
      {"<n id='1' Element='119' NodeType='GenericNickname'/>", "node 1: Element \"119\" is not an atomic number"},
      {"<n Element='-6'/>", "a node without an id: Element \"-6\" is not an atomic number"},
      {"<n id='1' Charge='x'/>", "node 1: Charge \"x\" is not a charge"},
      {"<n id='1' Charge='200'/>", "node 1: Charge \"200\" is not a charge"},
      {"<n id='1' Charge='1.0'/>", "node 1: Charge \"1.0\" is not a charge"},
      {"<n id='1' Isotope='-13'/>", "node 1: Isotope \"-13\" is not a mass number"},
      {"<n id='1' Isotope='13.0'/>", "node 1: Isotope \"13.0\" is not a mass number"},
      {"<n id='1' Isotope='70000'/>", "node 1: Isotope \"70000\" is not a mass number"},
      {"<n id='1' Radical='Quartet'/>", "node 1: Radical \"Quartet\" is not a radical"},
      {"<n id='1' EnhancedStereoType='And' EnhancedStereoGroupNum='x'/>",
       "node 1: EnhancedStereoGroupNum \"x\" is not a group number"},
      // A y of 0 in place of a missing one can turn a wedge round.
      {"<n id='1' p='20'/>", "node 1: p \"20\" is not an x and a y"},
      {"<n id='1' p=''/>", "node 1: p \"\" is not an x and a y"},
      {"<n id='1' p='1e308 0'/>", "node 1: p \"1e308 0\" is too large to draw"},
      {"<n id='1' p='0 -1e308'/>", "node 1: p \"0 -1e308\" is too large to draw"},
      {two + "<b B='1' E='2' Order='2.0'/>", "the bond from node 1 to node 2: Order \"2.0\" is not a bond order"},
      {two + "<b B='1' E='2' Order='X'/>", "the bond from node 1 to node 2: Order \"X\" is not a bond order"},
      {two + "<b B='1' E='2' Order='9'/>", "the bond from node 1 to node 2: Order \"9\" is not a bond order"},
      {two + "<b B='1' E='2' Order=''/>", "the bond from node 1 to node 2: Order \"\" is not a bond order"},
      {two + "<b B='1' E='2' Order='1 x'/>", "the bond from node 1 to node 2: Order \"1 x\" is not a bond order"},
      {two + "<b B='1' E='2' Order='Double'/>",
       "the bond from node 1 to node 2: Order \"Double\" is not a bond order"},
      {two + "<b B='1' E='2' Order='x' Display='WedgeEnd'/>",
       "the bond from node 1 to node 2: Order \"x\" is not a bond order"},
      {two + "<b B='1' E='1'/>", "the bond from node 1 to node 1 joins a node to itself"},
      {two + "<b B='1' E='2'/><b B='2' E='1' Order='2'/>", "nodes 2 and 1 are joined by two bonds"},
      {two + "<b B='1'/>", "a bond from node 1 has no E"},
      {two + "<b E='2'/>", "a bond to node 2 has no B"},
      {two + "<b Order='2'/>", "a bond has no B and no E"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto r = read(doc(c.body));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), c.message);
  }
}

// Values written another way than the usual still say the same thing: the
// structure is that of the plain file.
TEST(CdxmlRead, SoundVariantsReadAsThePlainFile) {
  // Reduces a document to its SMILES, so that two spellings are compared as structures and not
  // field by field.
  const auto smiles_of = [](const std::string& text) {
    const Molecule m = read_ok(text);
    // A molecule that cannot be written gives "?", which the check of the plain document below is
    // bound to notice.
    return smiles::write(m).value_or("?");
  };
  const std::string plain = doc(
      "<n id='1' p='0 0'/><n id='2' p='14.4 0' Element='8' Charge='-1'/><n id='3' p='0 14.4' Element='7' "
      "Isotope='15'/><b B='1' E='2'/><b B='1' E='3' Order='2'/>");
  // Pins the plain result first. Without it, two documents that both failed to write would compare
  // equal as "?" and the loop would prove nothing.
  ASSERT_EQ(smiles_of(plain), "C([O-])=[15NH]\n");
  // The first variant changes only how numbers are spelled: padding, plus signs, a third
  // coordinate and an explicit Order='1'. The second changes the ids and puts the bonds ahead of
  // the nodes, while the nodes keep their order.
  const std::vector<std::string> variants = {
      doc("<n id='1' p='0 0 0'/><n id='2' p=' 14.4  0 ' Element=' 8' Charge=' -1 '/><n id='3' p='0 14.4' "
          "Element='+7' Isotope='+15'/><b B='1' E='2' Order='1'/><b B='1' E='3' Order=' 2 '/>"),
      // Ids of any spelling, bonds before their nodes.
      doc("<b B='a' E='b'/><b B='a' E='007' Order='2'/><n id='a' p='0 0'/><n id='b' p='14.4 0' Element='8' "
          "Charge='-1'/><n id='007' p='0 14.4' Element='7' Isotope='15'/>"),
  };
  for (const std::string& v : variants) {
    SCOPED_TRACE(v);
    EXPECT_EQ(smiles_of(v), smiles_of(plain));
  }
}

// A node without an id is an atom that no bond can name, as other programs
// read it; it keeps the label drawn on it.
TEST(CdxmlRead, NodeWithoutIdIsAnAtom) {
  // Two nodes without an id stand between the two that have one. A label or bond matched by
  // counting only nodes with ids would land on the wrong atom.
  const Molecule m = read_ok(doc(
      "<n id='1' p='0 0'/><n p='14.4 0' Element='8'/><n p='0 14.4'><t><s>OMe</s></t></n>"
      "<n id='2' p='14.4 14.4'><t><s>Ph</s></t></n><b B='1' E='2'/>"));
  ASSERT_EQ(m.atom_count(), 4u);
  EXPECT_EQ(nth_atom(m, 1).element, Element(8));
  EXPECT_EQ(nth_atom(m, 1).x, 19.2);
  // The label is found although there is no id to look it up by, and the next line shows that the
  // labels after it have not shifted.
  EXPECT_EQ(nth_atom(m, 2).label, "OMe");
  EXPECT_EQ(nth_atom(m, 3).label, "Ph");
  ASSERT_EQ(m.bond_count(), 1u);
  // The bond's E='2' means the node with id 2, which is the fourth atom, and not the second node
  // in the text.
  EXPECT_EQ(nth_bond(m, 0).second, m.atom_ids()[3]);
}

TEST(CdxmlRead, AromaticBondsThatNoKekuleStructureFitsAreRefused) {
  // A pyrrole drawn with Order="1.5" and no hydrogen on its nitrogen fits no
  // Kekule structure: refused at a node left without a double bond. With
  // NumHydrogens on the nitrogen it reads, bonds as drawn; a borabenzene's
  // ring is rewritten so that its boron takes the double bond.
  const auto ring = [](const std::string& nodes, int n) {
    std::string body = nodes;
    // Closes the ring: with n = 5, i runs over the pairs 1-2, 2-3, 3-4 and 4-5, and at i = 5 the
    // remainder 0 plus 1 gives 5-1.
    for (int i = 1; i <= n; ++i)
      body += "<b B='" + std::to_string(i) + "' E='" + std::to_string(i % n + 1) + "' Order='1.5'/>";
    return doc(body);
  };
  // The three carbons that both rings start with. Each row adds the hetero atom as node 4 and then
  // the remaining carbons, so that the ids stay consecutive as the ring loop needs.
  const std::string carbons = "<n id='1' p='0 0'/><n id='2' p='14 0'/><n id='3' p='20 12'/>";
  const auto error = read(fixture("pyrrole_aromatic.cdxml"));
  ASSERT_FALSE(error);
  EXPECT_EQ(error.error().message(), "node 5: the aromatic atoms cannot be given alternating single and double bonds");
  struct Case {
    const char* name;
    std::string text;
    const char* hill;
    // How many bonds are still aromatic after reading.
    std::size_t aromatic;
  };
  // In the first row the hydrogen on nitrogen takes it out of the pairing, the four carbons share
  // two double bonds, and the five bonds stay aromatic. In the second, six atoms pair up into
  // three double bonds and no aromatic bond is left. The boron then has one double and one single
  // bond and no hydrogen, which gives C5H5B.
  const std::vector<Case> cases = {
      {"pyrrole with NumHydrogens",
       ring(carbons + "<n id='4' p='10 20' Element='7' NumHydrogens='1'/><n id='5' p='0 12'/>", 5), "C4H5N", 5},
      {"borabenzene",
       ring(carbons + "<n id='4' p='14 24' Element='5'/><n id='5' p='0 24'/><n id='6' p='-6 12'/>", 6), "C5H5B", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Molecule m = read_ok(c.text);
    EXPECT_EQ(formula::formula(m).hill(), c.hill);
    std::size_t aromatic = 0;
    // Each comparison adds 1 when the bond is aromatic and 0 otherwise.
    for (const BondId b : m.bond_ids()) aromatic += m.bond(b)->order == BondOrder::Aromatic;
    EXPECT_EQ(aromatic, c.aromatic);
  }
}

// Orders CDXML has and the model does not are read as single bonds, and a
// note says so.
TEST(CdxmlRead, ApproximateOrdersAreNoted) {
  const std::string two = "<n id='1' p='0 0'/><n id='2' p='14.4 0'/>";
  // Two numbers separated by a space form a list of possible orders, which is approximated like
  // the rest. BrokenValuesAreRefused has the other side of the line: "1 x" or "9" is an error and
  // not a note.
  for (const std::string order : {"5", "0.5", "ionic", "threecenter", "1 2", "2 1.5"}) {
    SCOPED_TRACE(order);
    std::vector<std::string> notes;
    auto m = read(doc(two + "<b B='1' E='2' Order='" + order + "'/>"), &notes);
    ASSERT_TRUE(m) << m.error().message();
    EXPECT_EQ(nth_bond(*m, 0).order, BondOrder::Single);
    // Exactly one note is expected, and it quotes the value as it stood in the file.
    EXPECT_EQ(notes, std::vector<std::string>{"the bond from node 1 to node 2: Order \"" + order +
                                              "\" was read as a single bond"});
  }
  std::vector<std::string> notes;
  // The opposite case: an order and a display that the model can hold leave the notes empty, even
  // when the bond is turned round.
  ASSERT_TRUE(read(doc(two + "<b B='1' E='2' Order='2' Display='WedgeEnd'/>"), &notes));
  EXPECT_TRUE(notes.empty());
}

// A Display word that marks no stereo reads plain without a word; one this
// reader does not know drops a mark it may have meant, and says so.
TEST(CdxmlRead, UnknownDisplayIsNoted) {
  const std::string two = "<n id='1' p='0 0'/><n id='2' p='14.4 0'/>";
  struct Case {
    std::string display;
    // Whether the word must leave a note. The bond reads as plain in either case.
    bool noted;
  };
  // Display words are case-sensitive, so 'wedgebegin' counts as unknown, and so does an empty
  // value, unlike an attribute that is not there.
  const Case cases[] = {{"Solid", false}, {"Dash", false}, {"Hash", false}, {"Dot", false},  {"DashDot", false},
                        {"Bogus", true},  {"wedgebegin", true}, {"WavyWedgeBegin", true}, {"", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.display);
    std::vector<std::string> notes;
    auto m = read(doc(two + "<b B='1' E='2' Display='" + c.display + "'/>"), &notes);
    ASSERT_TRUE(m) << m.error().message();
    EXPECT_EQ(nth_bond(*m, 0).stereo, BondStereo::Plain);
    // An unknown word must not swap the ends either: the bond still starts at node 1.
    EXPECT_EQ(nth_bond(*m, 0).first, m->atom_ids()[0]);
    const std::vector<std::string> want = {"the bond from node 1 to node 2: Display \"" + c.display +
                                           "\" was read as a plain bond"};
    EXPECT_EQ(notes, c.noted ? want : std::vector<std::string>{});
  }
}

TEST(CdxmlRead, MultiAttachments) {
  // Five carbons and an iron. No bonds join them here, because a row that needs a bond between
  // members adds its own.
  const std::string ring = "<n id='11'/><n id='12'/><n id='13'/><n id='14'/><n id='15'/><n id='16' Element='26'/>";
  struct Case {
    std::string body;
    std::size_t members;  // 0: no multi-centre bond
    // Two members that are not bonded to each other, joined by a single bond, make a three-centre
    // bond. A dative order, or a bond between the members as in an ordinary pi complex, makes it
    // false, and so do the five-member rows.
    bool three_centre;
  };
  // The leading 5 in the second row is the number of ids that follow and not a member. It cannot
  // be taken for an unknown id, since the 99 in the next row makes the whole bond disappear. An
  // unknown other end, 77, or a missing Attachments also drops the bond quietly, whereas an
  // ordinary bond to an unknown node is an error.
  const std::vector<Case> cases = {
      {ring + "<n id='20' NodeType='MultiAttachment' Attachments='11 12 13 14 15'/><b B='16' E='20'/>", 5, false},
      {ring + "<n id='20' NodeType='multiattachment' Attachments='5 11 12 13 14 15'/><b B='20' E='16'/>", 5, false},
      {ring + "<n id='20' NodeType='MultiAttachment' Attachments='11 99 12'/><b B='16' E='20'/>", 0, false},
      {ring + "<n id='20' NodeType='MultiAttachment' Attachments='11 12'/><b B='16' E='20' Order='1'/>", 2, true},
      {ring + "<n id='20' NodeType='MultiAttachment' Attachments='11 12'/><b B='16' E='20' Order='dative'/>", 2,
       false},
      {ring + "<b B='11' E='12'/><n id='20' NodeType='MultiAttachment' Attachments='11 12'/><b B='16' E='20'/>", 2,
       false},
      {ring + "<n id='20' NodeType='MultiAttachment' Attachments='11 12'/><b B='77' E='20'/>", 0, false},
      {ring + "<n id='20' NodeType='MultiAttachment'/><b B='16' E='20'/>", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const Molecule m = read_ok(doc(c.body));
    EXPECT_EQ(m.atom_count(), 6u);  // the multi-attachment node is no atom
    const auto multis = m.multis();
    if (c.members == 0) {
      EXPECT_TRUE(multis.empty());
      continue;
    }
    ASSERT_EQ(multis.size(), 1u);
    EXPECT_EQ(multis[0]->members.size(), c.members);
    // Index 5 is node 16, the iron. It is the centre whether the bond names it as B or as E.
    EXPECT_EQ(multis[0]->centre, m.atom_ids()[5]);
    EXPECT_EQ(multis[0]->three_centre, c.three_centre);
  }
}

// Hostile input ends in one sentence or a structure, never a crash or hang.
TEST(CdxmlRead, HostileInput) {
  // Nodes nested directly in one another, 10,000 deep. With no fragment between them they all
  // count as atoms. Work that recursed once per level would need that much stack.
  std::string deep = "<CDXML><page><fragment>";
  for (int i = 0; i < 10'000; ++i) deep += "<n id='" + std::to_string(i) + "'>";
  for (int i = 0; i < 10'000; ++i) deep += "</n>";
  deep += "</fragment></page></CDXML>";
  EXPECT_EQ(read_ok(deep).atom_count(), 10'000u);

  // Here a fragment stands between the levels, so everything inside node 1 is hidden. The id 'x'
  // occurs 5,000 times without a duplicate-id error, because hidden nodes are not part of the
  // structure.
  std::string nested_fragments = "<CDXML><page><fragment><n id='1'>";
  for (int i = 0; i < 5'000; ++i) nested_fragments += "<fragment><n id='x'>";
  for (int i = 0; i < 5'000; ++i) nested_fragments += "</n></fragment>";
  nested_fragments += "</n><n id='2'/></fragment></page></CDXML>";
  EXPECT_EQ(read_ok(nested_fragments).atom_count(), 2u);

  const std::string entities =
      "<!DOCTYPE CDXML [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>]>"
      "<CDXML><page><fragment><n id='1'><t><s>&b;&b;&b;</s></t></n></fragment></page></CDXML>";
  // Entities declared in the document are not expanded, and the reference stays in the label as
  // written. Expanding them would turn the three references into 300 letters, and each further
  // level of nesting would multiply that by ten.
  EXPECT_EQ(nth_atom(read_ok(entities), 0).label, "&b;&b;&b;");

  // A file cut short is refused rather than read as the part before the cut.
  const std::string cut = "<CDXML><page><fragment><n id='1'/><n id='2' Element='8'/><b B='1' E='2' Order='2'/>";
  const auto read_cut = cdxml::read(cut);
  ASSERT_FALSE(read_cut);
  // The text is 83 bytes long, so the position reported is its end, where the closing tag was
  // still awaited.
  EXPECT_EQ(read_cut.error().message(), "malformed XML at byte 83: <CDXML> is never closed");
  // The same text with its closing tags reads normally, which shows that the missing end was the
  // only thing wrong.
  EXPECT_EQ(read_ok(cut + "</fragment></page></CDXML>").bond_count(), 1u);
}

// ---- Writing ----------------------------------------------------------------

const std::string kFrameHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE CDXML SYSTEM \"http://www.example.org/xml/cdxml.dtd\">\n"
    "<CDXML CreationProgram=\"kelvane\" BondLength=\"14.4\" LabelFont=\"3\" CaptionFont=\"4\">\n"
    " <colortable>\n"
    "  <color r=\"1\" g=\"1\" b=\"1\"/>\n"
    "  <color r=\"0\" g=\"0\" b=\"0\"/>\n"
    " </colortable>\n"
    " <page BoundingBox=\"0 0 540 720\">\n"
    "  <fragment>\n";

// The document written, which these drawings always give.
std::string written(const Molecule& m, const Annotations& annotations) {
  // write_document gives either the text or a sentence saying why it refused. Here a refusal is
  // recorded as a failure and an empty string is returned, so the comparison in the caller fails
  // as well.
  auto text = write_document(m, annotations);
  if (!text) ADD_FAILURE() << text.error();
  return text ? *text : std::string();
}

// The lines of the written fragment, between the frame's lines.
std::vector<std::string> body_lines(const std::string& text) {
  std::vector<std::string> out;
  // A wrong frame is reported but does not stop the function, so the lines that follow are still
  // compared.
  EXPECT_TRUE(text.starts_with(kFrameHead));
  // substr throws when it starts past the end, which the smaller of the two sizes prevents for a
  // text shorter than the frame.
  std::istringstream in(text.substr(std::min(text.size(), kFrameHead.size())));
  // Only lines that equal the closing tags exactly, indentation included, are dropped. The inner
  // fragments of labels sit within the line of their node and are kept. Annotations follow the
  // fragment's closing line, so they come after the atoms and bonds in the result.
  for (std::string line; std::getline(in, line);)
    if (line != "  </fragment>" && line != " </page>" && line != "</CDXML>") out.push_back(line);
  return out;
}

TEST(CdxmlWrite, EmptyMoleculeIsTheFrame) {
  EXPECT_EQ(written(Molecule{}, Annotations{}), kFrameHead + "  </fragment>\n </page>\n</CDXML>\n");
}

TEST(CdxmlWrite, GoldenDocuments) {
  struct Case {
    std::string file;
    testing::AnnotatedDrawing drawing;
  };
  const std::vector<Case> cases = {
      {"ethanol.cdxml", testing::ethanol()},
      {"labelled_phenyl.cdxml", testing::labelled_phenyl()},
      {"ferrocene_arrow.cdxml", testing::ferrocene_with_arrow()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Compares the complete text, so any change to the writer's output, even in spacing, needs the
    // stored files to be brought into line.
    EXPECT_EQ(written(c.drawing.molecule, c.drawing.annotations), fixture(c.file));
  }
}

TEST(CdxmlWrite, AtomsAndBonds) {
  Molecule m;
  const AtomId a = add_atom(m, 6, 0, 0);
  // The y of -0.0 must come out as "0.0000"; the sign of a negative zero would otherwise show up
  // in the file.
  const AtomId b = add_atom(m, 6, 19.2, -0.0);
  const AtomId r = add_atom(m, 0, -19.2, 0);
  const AtomId n = add_atom(m, 7, 0, 19.2);
  // Taken after the last atom has been added, so that no later insertion can disturb the
  // reference.
  Atom& na = *m.atom_mut(n);
  na.charge = 1;
  na.isotope = 15;
  na.hydrogens = 3;
  na.stereo_group = StereoGroup::or_group(2);
  na.radical = Radical::Triplet;
  // The map number has no counterpart in the expected line: it is not written.
  na.map = 4;
  m.atom_mut(a)->stereo_group = StereoGroup::absolute();
  m.atom_mut(b)->stereo_group = StereoGroup::and_group(1);
  m.add_bond(a, b, BondOrder::Single, BondStereo::Wedge);
  m.bond_mut(*m.add_bond(b, r, BondOrder::Double))->placement = DoublePlacement::Right;
  // The placement is set on a bond that is not double, so no DoublePosition is expected for it.
  m.bond_mut(*m.add_bond(a, n, BondOrder::Dative, BondStereo::Hash))->placement = DoublePlacement::Left;
  m.add_bond(r, n, BondOrder::Hydrogen, BondStereo::Wavy);
  // Defaults are left out: carbon has no Element and a single bond no Order. Atoms are numbered
  // from 1 in the order they were added, and bonds refer to those numbers. An unspecified atom
  // becomes a Generic node with the nickname R.
  const std::vector<std::string> expected = {
      "   <n id=\"1\" p=\"0.0000 0.0000\" EnhancedStereoType=\"Absolute\"/>",
      "   <n id=\"2\" p=\"14.4000 0.0000\" EnhancedStereoType=\"And\" EnhancedStereoGroupNum=\"1\"/>",
      "   <n id=\"3\" p=\"-14.4000 0.0000\" NodeType=\"Generic\" GenericNickname=\"R\"/>",
      "   <n id=\"4\" p=\"0.0000 14.4000\" Element=\"7\" Charge=\"1\" Isotope=\"15\" NumHydrogens=\"3\""
      " EnhancedStereoType=\"Or\" EnhancedStereoGroupNum=\"2\" Radical=\"Triplet\"/>",
      "   <b B=\"1\" E=\"2\" Display=\"WedgeBegin\"/>",
      "   <b B=\"2\" E=\"3\" Order=\"2\" DoublePosition=\"Right\"/>",
      "   <b B=\"1\" E=\"4\" Order=\"dative\" Display=\"WedgedHashBegin\"/>",
      "   <b B=\"3\" E=\"4\" Order=\"hydrogen\" Display=\"Wavy\"/>",
  };
  EXPECT_EQ(body_lines(written(m, Annotations{})), expected);
}

TEST(CdxmlWrite, Labels) {
  Molecule m;
  const AtomId c = add_atom(m, 6, 0, 0);
  const AtomId ph = add_atom(m, 6, 19.2, 0, "Ph");
  const AtomId oh = add_atom(m, 8, 0, 19.2, "OH");
  // This atom lies between c and end. With two neighbours there is no single connection point to
  // expand the label from, so it is written as text alone.
  const AtomId mid = add_atom(m, 6, -19.2, 0, "CO2Me");
  const AtomId end = add_atom(m, 6, -38.4, 0);
  const AtomId et = add_atom(m, 6, 0, -19.2, "Et");
  const AtomId me = add_atom(m, 6, 19.2, 19.2, "Me");
  const AtomId rd = add_atom(m, 0, 40, 40, "R&D");
  m.add_bond(c, ph);
  m.add_bond(c, oh);
  m.add_bond(c, mid);
  m.add_bond(mid, end);
  m.add_bond(c, et);
  m.add_bond(c, me);
  (void)rd;
  // Atoms come first, one line each, so lines[i] belongs to the node with id i + 1.
  const std::vector<std::string> lines = body_lines(written(m, Annotations{}));
  ASSERT_GE(lines.size(), 7u);
  // Phenyl: a fragment node; its inner fragment numbered from 1000001: six
  // carbons, the connection point at the neighbour, six ring bonds and the
  // bond to the connection point.
  const std::string& ph_line = lines[1];
  // Label parts take their numbers from a range of their own above 1000000, which keeps them apart
  // from the small ids of the atoms and bonds. The block runs from 1000001 for the fragment
  // through 1000002 to 1000007 for the carbons, and the first carbon sits where the label is.
  EXPECT_TRUE(ph_line.starts_with("   <n id=\"2\" p=\"14.4000 0.0000\" NodeType=\"Fragment\"><fragment id=\"1000001\">"
                                  "<n id=\"1000002\" p=\"14.4000 0.0000\"/>"))
      << ph_line;
  EXPECT_NE(ph_line.find("<n id=\"1000008\" p=\"0.0000 0.0000\" NodeType=\"ExternalConnectionPoint\"/>"),
            std::string::npos);
  // The bond from the connection point, 1000008, to the first carbon comes before the ring bonds.
  EXPECT_NE(ph_line.find("<b id=\"1000009\" B=\"1000008\" E=\"1000002\"/><b id=\"1000010\""), std::string::npos);
  // This bond closes the ring from the last carbon to the first. With one fragment, six carbons,
  // one connection point and seven bonds the block uses 15 numbers, so the next label starts at
  // 1000016.
  EXPECT_NE(ph_line.find("<b id=\"1000015\" B=\"1000002\" E=\"1000007\" Order=\"2\"/></fragment>"), std::string::npos);
  EXPECT_TRUE(ph_line.ends_with("</fragment><t p=\"14.4000 0.0000\"><s>Ph</s></t></n>")) << ph_line;
  // An oxygen labelled OH stays an oxygen with a text.
  EXPECT_EQ(lines[2], "   <n id=\"3\" p=\"0.0000 14.4000\" Element=\"8\"><t p=\"0.0000 14.4000\"><s>OH</s></t></n>");
  // Two neighbours: only the text.
  EXPECT_EQ(lines[3], "   <n id=\"4\" p=\"-14.4000 0.0000\"><t p=\"-14.4000 0.0000\"><s>CO2Me</s></t></n>");
  // The second fragment continues the label ids: two carbons, the
  // connection point, two bonds.
  EXPECT_TRUE(lines[5].starts_with("   <n id=\"6\" p=\"0.0000 -14.4000\" NodeType=\"Fragment\"><fragment "
                                   "id=\"1000016\"><n id=\"1000017\" p=\"0.0000 -14.4000\"/><n id=\"1000018\" "))
      << lines[5];
  EXPECT_NE(lines[5].find("<n id=\"1000019\" p=\"0.0000 0.0000\" NodeType=\"ExternalConnectionPoint\"/><b "
                          "id=\"1000020\" B=\"1000019\" E=\"1000017\"/><b id=\"1000021\" B=\"1000017\" "
                          "E=\"1000018\"/></fragment><t p=\"0.0000 -14.4000\"><s>Et</s></t></n>"),
            std::string::npos)
      << lines[5];
  // A label that expands to the atom it sits on needs no fragment.
  EXPECT_EQ(lines[6], "   <n id=\"7\" p=\"14.4000 14.4000\"><t p=\"14.4000 14.4000\"><s>Me</s></t></n>");
  // An unknown label is text on a generic node, escaped.
  EXPECT_EQ(lines[7],
            "   <n id=\"8\" p=\"30.0000 30.0000\" NodeType=\"Generic\" GenericNickname=\"R\"><t p=\"30.0000 "
            "30.0000\"><s>R&amp;D</s></t></n>");
}

TEST(CdxmlWrite, MultiCentreBondsAndAnnotationIds) {
  const testing::AnnotatedDrawing d = testing::ferrocene_with_arrow();
  const std::vector<std::string> lines = body_lines(written(d.molecule, d.annotations));
  // 11 atoms and 10 bonds: the multi-attachment nodes start at 22.
  auto has = [&](const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
  };
  // The numbers continue after the atoms and bonds, 11 + 10 = 21, although ordinary bonds carry no
  // id in the text. Each multi-centre bond then takes two, one for its node and one for the bond
  // to it: 22 and 23, then 24 and 25.
  EXPECT_TRUE(has("   <n id=\"22\" p=\""));
  EXPECT_TRUE(has("   <b id=\"23\" B=\"11\" E=\"22\"/>"));
  EXPECT_TRUE(has("   <b id=\"25\" B=\"11\" E=\"24\"/>"));
  // Annotations go on from the last number used, so the arrow is 26.
  EXPECT_TRUE(has("  <arrow id=\"26\" "));
}

annotation::Text text_at(double x, double y, std::string s) {
  annotation::Text t;
  t.x = x;
  t.y = y;
  t.text = std::move(s);
  return t;
}

annotation::Shape shape(double x1, double y1, double x2, double y2, ShapeKind kind, std::string label = "") {
  annotation::Shape s;
  s.x1 = x1;
  s.y1 = y1;
  s.x2 = x2;
  s.y2 = y2;
  s.kind = kind;
  // The label is stored as given, spaces included, so that the tests can show how the writer trims
  // it.
  s.label = std::move(label);
  return s;
}

// An arrow from (0, 0) to (19.2, 0).
annotation::Arrow arrow(ArrowKind kind, bool filled = true, bool hollow = false, double bow = 0.0) {
  // Only x2 is set, and the other coordinates keep the struct's defaults. The bow is a share of
  // the arrow's length, and its sign picks the side.
  annotation::Arrow a;
  a.x2 = 19.2;
  a.kind = kind;
  a.bow = bow;
  a.head_filled = filled;
  a.head_hollow = hollow;
  return a;
}

TEST(CdxmlWrite, Annotations) {
  Annotations a;
  // A blank text is not written and uses up no id, so the next text gets id 1.
  a.add(text_at(19.2, 0, "   "));
  // Kept with its outer spaces, unlike the label of a shape, and with '<' escaped.
  a.add(text_at(19.2, -19.2, " a<b "));
  // The corners are given right to left. The writer sorts them, so the bounding box still starts
  // at the upper left.
  a.add(shape(19.2, 0, 0, 38.4, ShapeKind::Box));
  // A beaker, like the image further down, has no line in the expected output and takes no number.
  a.add(shape(0, 0, 19.2, 38.4, ShapeKind::Beaker));
  a.add(shape(0, 38.4, 19.2, 0, ShapeKind::Ellipse));
  // A pair of parentheses becomes two graphics, the left one running from y 28.8 to 0 and the
  // right one from 0 to 28.8. The label is trimmed and set off from the lower right corner by 2
  // and 4, at 16.4 and 32.8.
  a.add(shape(0, 0, 19.2, 38.4, ShapeKind::Parenthesis, " n "));
  // With a blank label only the two brackets are written, so the ids go from 7 and 8 straight to
  // the arrow's 9.
  a.add(shape(0, 0, 19.2, 38.4, ShapeKind::Bracket, " "));
  a.add(annotation::Image{});
  // The bow is 0 here, yet an electron arrow is still drawn curved, with the arc that a bow of
  // 0.25 gives. The length is 14.4 and the height of the arc 3.6, so the radius is (7.2² + 3.6²) /
  // (2 × 3.6) = 9. The centre lies 9 - 3.6 = 5.4 from the chord, and the angle is 2 × atan(7.2 /
  // 5.4) = 106.26 degrees.
  a.add(arrow(ArrowKind::ElectronPair));
  const std::vector<std::string> expected = {
      "  <t id=\"1\" p=\"14.4000 -14.4000\"><s> a&lt;b </s></t>",
      "  <graphic id=\"2\" BoundingBox=\"0.0000 0.0000 14.4000 28.8000\" GraphicType=\"Rectangle\" "
      "RectangleType=\"Plain\"/>",
      "  <graphic id=\"3\" BoundingBox=\"0.0000 0.0000 14.4000 28.8000\" GraphicType=\"Oval\" Center3D=\"7.2000 "
      "14.4000 0\" MajorAxisEnd3D=\"14.4000 14.4000 0\" MinorAxisEnd3D=\"7.2000 28.8000 0\"/>",
      "  <graphic id=\"4\" BoundingBox=\"0.0000 28.8000 0.0000 0.0000\" GraphicType=\"Bracket\" "
      "BracketType=\"Round\" LipSize=\"60\"/>",
      "  <graphic id=\"5\" BoundingBox=\"14.4000 0.0000 14.4000 28.8000\" GraphicType=\"Bracket\" "
      "BracketType=\"Round\" LipSize=\"60\"/>",
      "  <t id=\"6\" p=\"16.4000 32.8000\"><s>n</s></t>",
      "  <graphic id=\"7\" BoundingBox=\"0.0000 28.8000 0.0000 0.0000\" GraphicType=\"Bracket\" "
      "BracketType=\"Square\" LipSize=\"60\"/>",
      "  <graphic id=\"8\" BoundingBox=\"14.4000 0.0000 14.4000 28.8000\" GraphicType=\"Bracket\" "
      "BracketType=\"Square\" LipSize=\"60\"/>",
      "  <arrow id=\"9\" Head3D=\"14.4000 0.0000 0\" Tail3D=\"0.0000 0.0000 0\" ArrowheadType=\"Solid\" "
      "ArrowheadHead=\"Full\" Center3D=\"7.2000 -5.4000 0\" AngularSize=\"106.26\"/>",
  };
  EXPECT_EQ(body_lines(written(Molecule{}, a)), expected);
}

TEST(CdxmlWrite, ArrowKinds) {
  struct Case {
    annotation::Arrow arrow;
    std::string attrs;  // after the tail
  };
  // The fill picks Solid or Angle, and a hollow head wins over a filled one. Retrosynthetic arrows
  // have an Angle head even when filled, and both equilibrium kinds give the same attributes. With
  // a bow of 1.0 the arc is 14.4 high and the radius is again 9, but the centre moves to the other
  // side of the chord, so the angle is 360 - 106.26 = 253.74.
  const std::vector<Case> cases = {
      {arrow(ArrowKind::Forward), "ArrowheadType=\"Solid\" ArrowheadHead=\"Full\""},
      {arrow(ArrowKind::Forward, false), "ArrowheadType=\"Angle\" ArrowheadHead=\"Full\""},
      {arrow(ArrowKind::Forward, true, true), "ArrowheadType=\"Hollow\" ArrowheadHead=\"Full\""},
      {arrow(ArrowKind::Equilibrium),
       "ArrowheadType=\"Solid\" ArrowheadHead=\"HalfLeft\" ArrowheadTail=\"HalfLeft\" ArrowShaftSpacing=\"300\""},
      {arrow(ArrowKind::EquilibriumBackward),
       "ArrowheadType=\"Solid\" ArrowheadHead=\"HalfLeft\" ArrowheadTail=\"HalfLeft\" ArrowShaftSpacing=\"300\""},
      {arrow(ArrowKind::Resonance), "ArrowheadType=\"Solid\" ArrowheadHead=\"Full\" ArrowheadTail=\"Full\""},
      {arrow(ArrowKind::Retrosynthetic), "ArrowheadType=\"Angle\" ArrowheadHead=\"Full\" ArrowShaftSpacing=\"300\""},
      {arrow(ArrowKind::Plain), "ArrowheadType=\"Solid\""},
      {arrow(ArrowKind::NoReaction), "ArrowheadType=\"Solid\" ArrowheadHead=\"Full\" NoGo=\"Cross\""},
      {arrow(ArrowKind::Dashed), "ArrowheadType=\"Solid\" ArrowheadHead=\"Full\" LineType=\"Dashed\""},
      {arrow(ArrowKind::Dipole), "ArrowheadType=\"Solid\" ArrowheadHead=\"Full\" Dipole=\"yes\""},
      // Bowed the other way, and bowed more than a half circle.
      {arrow(ArrowKind::SingleElectron, true, false, -0.25),
       "ArrowheadType=\"Solid\" ArrowheadHead=\"HalfLeft\" Center3D=\"7.2000 5.4000 0\" AngularSize=\"106.26\""},
      {arrow(ArrowKind::ElectronPair, true, false, 1.0),
       "ArrowheadType=\"Solid\" ArrowheadHead=\"Full\" Center3D=\"7.2000 5.4000 0\" AngularSize=\"253.74\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attrs);
    Annotations a;
    a.add(c.arrow);
    EXPECT_EQ(body_lines(written(Molecule{}, a)),
              std::vector<std::string>{"  <arrow id=\"1\" Head3D=\"14.4000 0.0000 0\" Tail3D=\"0.0000 0.0000 0\" " +
                                       c.attrs + "/>"});
  }
}

TEST(CdxmlWrite, NumbersThatAreNotFiniteRefuseTheDocument) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const double huge = 1.7e308;  // finite, but a sum or square of two overflows
  struct Case {
    const char* what;
    Molecule molecule;
    Annotations annotations;
    // Whether writing must fail. False marks values that are extreme but still give finite
    // numbers.
    bool refused;
  };
  const auto atom_at = [](double x, double y) {
    Molecule m;
    Atom a;
    a.element = Element(6);
    a.x = x;
    a.y = y;
    m.add_atom(a);
    return m;
  };
  const auto haptic = [&](double x) {
    Molecule m = atom_at(0, 0);
    // The id of the first atom in a fresh molecule, spelled out because atom_at returns only the
    // molecule. It has to match the atom added there.
    const AtomId c = AtomId{0, 0};
    Atom a;
    a.element = Element(6);
    a.x = x;
    // Both members sit at the same x, so their centre is x itself, but adding the two coordinates
    // first overflows when x is huge.
    const AtomId p = m.add_atom(a), q = m.add_atom(a);
    m.add_bond(p, q);
    m.add_multi(c, {p, q}, false);
    return m;
  };
  // Wraps a single text, shape or arrow; the generic parameter lets one helper serve them all.
  const auto with = [](auto item) {
    Annotations a;
    a.add(item);
    return a;
  };
  annotation::Arrow wide = arrow(ArrowKind::ElectronPair);
  // Each end is finite by itself, but the distance between them, 3.4e308, is beyond the range of a
  // double.
  wide.x1 = -huge;
  wide.x2 = huge;
  std::vector<Case> cases;
  cases.push_back({"an infinite x", atom_at(inf, 0), {}, true});
  cases.push_back({"a NaN y", atom_at(0, nan), {}, true});
  // Scaling by 0.75 gives about 1.275e308, below the largest double of about 1.8e308. Multiplying
  // by 14.4 before dividing by 19.2 would overflow, and this row would then be refused.
  cases.push_back({"a huge x, written whole", atom_at(huge, 0), {}, false});
  cases.push_back({"a haptic bond's overflowing centre", haptic(huge), {}, true});
  // The sum of the two coordinates is 2e300, far from the limit, which shows that large values
  // alone are no reason to refuse.
  cases.push_back({"a haptic bond's large centre", haptic(1e300), {}, false});
  cases.push_back({"a text at NaN", {}, with(text_at(nan, 0, "a")), true});
  cases.push_back({"an oval's overflowing centre", {}, with(shape(huge, 0, huge, 19.2, ShapeKind::Ellipse)), true});
  cases.push_back({"a curly arrow's overflowing arc", {}, with(wide), true});
  cases.push_back({"a curly arrow bowed beyond measure", {}, with(arrow(ArrowKind::ElectronPair, true, false, 1e300)),
                   true});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto text = write_document(c.molecule, c.annotations);
    if (c.refused) {
      // Every refused row expects the same sentence, whether the bad number was given or arose in
      // a calculation.
      EXPECT_EQ(text, std::unexpected(std::string(
                          "The structure has a position that is not a finite number or is too large to write.")));
    } else {
      ASSERT_TRUE(text.has_value());
      // Looks for an infinity printed as a number, which could otherwise slip into a text that is
      // well-formed XML.
      EXPECT_EQ(text->find("inf"), std::string::npos);
      EXPECT_TRUE(tree(*text).has_value());
    }
  }
}

// What the writer writes, the reader reads back: atoms with their fields,
// bonds with their marks, labels and multi-centre bonds.
TEST(CdxmlRoundTrip, OwnDocumentsReadBack) {
  const std::vector<testing::AnnotatedDrawing> drawings = {testing::ethanol(), testing::labelled_phenyl(),
                                                           testing::ferrocene_with_arrow()};
  // Covers what the shared drawings may not: a charge, an isotope, a radical, stereo groups,
  // labels and marked bonds in one molecule.
  Molecule rich;
  const AtomId a = add_atom(rich, 7, 1.5, -2.25);
  const AtomId b = add_atom(rich, 0, 20, 3, "R1");
  const AtomId c = add_atom(rich, 6, 40, 0, "OMe");
  const AtomId d = add_atom(rich, 6, 30, 30);
  Atom& na = *rich.atom_mut(a);
  na.charge = -1;
  na.isotope = 15;
  // Zero hydrogens is a statement of its own and must not come back as an empty value.
  na.hydrogens = 0;
  na.stereo_group = StereoGroup::and_group(7);
  na.radical = Radical::Doublet;
  rich.atom_mut(d)->stereo_group = StereoGroup::absolute();
  rich.add_bond(a, b, BondOrder::Single, BondStereo::HollowWedge);
  rich.add_bond(d, c, BondOrder::Single, BondStereo::Hash);
  // Placed Left, since Default would come back the same even if the side were lost on the way.
  rich.bond_mut(*rich.add_bond(b, d, BondOrder::Double))->placement = DoublePlacement::Left;
  std::vector<testing::AnnotatedDrawing> all = drawings;
  all.push_back({rich, {}});

  for (std::size_t k = 0; k < all.size(); ++k) {
    SCOPED_TRACE(k);
    const Molecule& m = all[k].molecule;
    const std::string text = written(m, all[k].annotations);
    // Checked separately from read, because read also succeeds on some files whose tags do not
    // match.
    ASSERT_TRUE(tree(text).has_value());
    const Molecule back = read_ok(text);
    // Equal counts show that the nodes inside label fragments and the multi-attachment nodes did
    // not turn into atoms; the bond count shows the same for their bonds.
    ASSERT_EQ(back.atom_count(), m.atom_count());
    ASSERT_EQ(back.bond_count(), m.bond_count());
    for (std::size_t i = 0; i < m.atom_count(); ++i) {
      const Atom& x = nth_atom(m, i);
      const Atom& y = nth_atom(back, i);
      EXPECT_EQ(y.element, x.element);
      EXPECT_EQ(y.charge, x.charge);
      EXPECT_EQ(y.isotope, x.isotope);
      EXPECT_EQ(y.hydrogens, x.hydrogens);
      EXPECT_EQ(y.stereo_group, x.stereo_group);
      EXPECT_EQ(y.radical, x.radical);
      EXPECT_EQ(y.label, x.label);
      // Coordinates are written with four decimals, so rounding moves them by up to 0.00005 in the
      // file. Reading multiplies that by 4/3 to about 0.00007, which is within the tolerance.
      EXPECT_NEAR(y.x, x.x, 1e-4);
      EXPECT_NEAR(y.y, x.y, 1e-4);
    }
    for (std::size_t i = 0; i < m.bond_count(); ++i) {
      const Bond& x = nth_bond(m, i);
      const Bond& y = nth_bond(back, i);
      // Ends are compared by index, which works because the writer keeps the order of the atoms
      // and the reader numbers them in text order.
      EXPECT_EQ(y.first.index, x.first.index);
      EXPECT_EQ(y.second.index, x.second.index);
      EXPECT_EQ(y.order, x.order);
      EXPECT_EQ(y.stereo, x.stereo);
      EXPECT_EQ(y.placement, x.placement);
    }
    const auto mx = m.multis(), my = back.multis();
    ASSERT_EQ(my.size(), mx.size());
    for (std::size_t i = 0; i < mx.size(); ++i) {
      // Here whole ids are compared, centre and members alike, so the order of the members must
      // survive as well.
      EXPECT_EQ(my[i]->centre, mx[i]->centre);
      EXPECT_EQ(my[i]->members, mx[i]->members);
      EXPECT_EQ(my[i]->three_centre, mx[i]->three_centre);
    }
  }
}

}  // namespace
}  // namespace kelvane::formats::cdxml
