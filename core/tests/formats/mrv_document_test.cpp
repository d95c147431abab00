/*
 * Runs Marvin MRV and CML texts through read() and checks the drawing, the notes about what was
 * left out, or the error message. Builders such as mdoc(), mol() and centre_record() put the texts
 * together; drawing_of() unwraps a drawing, error_of() a message, and structure_of() turns a
 * drawing or 3D points into SMILES. The reader scales a drawing so that its median bond becomes
 * 19.2 units and turns y over, which is why expected numbers hold 19.2 / 1.54 and minus signs.
 * Notes are mostly compared as whole lists, so their wording, number and order count.
 */
#include "formats/mrv_document.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "chem/formula.h"
#include "formats/mrv_points.h"
#include "formats/smiles.h"
#include "stereo/stereo.h"

namespace kelvane::formats::mrv {
namespace {

// When both notes appear, this one comes first; the tests compare the lists in order.
const char* const kNoCoordinates = "The file carries no coordinates, so the layout is Kelvane's, not the file's.";
const char* const kStereoNotRead = "Stereochemistry it states without coordinates was not read.";

// An MRV document: structures inside one MChemicalStruct, graphics beside it.
std::string mdoc(const std::string& structures, const std::string& graphics = "") {
  return "<cml><MDocument><MChemicalStruct>" + structures + "</MChemicalStruct>" + graphics + "</MDocument></cml>";
}

// A molecule from atom and bond elements.
std::string mol(const std::string& atoms, const std::string& bonds = "", const std::string& attrs = "") {
  // attrs goes straight after the tag name, so a value has to begin with a blank, as in "
  // molID='m1'".
  return "<molecule" + attrs + "><atomArray>" + atoms + "</atomArray><bondArray>" + bonds + "</bondArray></molecule>";
}

// Two carbons 1.54 apart in 2D, joined by a bond with these attributes.
std::string pair_2d(const std::string& bond) {
  return mdoc(mol("<atom id='a1' elementType='C' x2='0' y2='0'/><atom id='a2' elementType='C' x2='1.54' y2='0'/>",
                  "<bond id='b1' atomRefs2='a1 a2' " + bond + "/>"));
}

// A failed read or 3D points count as test failures here, but the caller goes on with an empty
// drawing. A test that then looks up an atom by position needs a check of the count first, or at()
// throws.
MrvContent::Drawing drawing_of(const std::string& text) {
  auto r = read(text);
  EXPECT_TRUE(r) << (r ? "" : r.error()) << "\n" << text;
  if (!r) return {};
  auto* d = std::get_if<MrvContent::Drawing>(&r->value);
  EXPECT_TRUE(d) << "3D points instead of a drawing";
  return d ? std::move(*d) : MrvContent::Drawing{};
}

// A text that reads gives "(read)", so an unexpected success shows up in the comparison and does
// not look like an empty message.
std::string error_of(const std::string& text) {
  const auto r = read(text);
  return r ? "(read)" : r.error();
}

// The reference points into m, so m has to be an object that outlives it. at() throws on a
// position past the end.
const Atom& nth_atom(const Molecule& m, std::size_t i) { return *m.atom(m.atom_ids().at(i)); }
const Bond& nth_bond(const Molecule& m, std::size_t i) { return *m.bond(m.bond_ids().at(i)); }

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(KELVANE_TESTDATA) + "/mrv/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(MrvRead, Roots) {
  // The root name is compared with its case, so CML is refused while cml passes.
  EXPECT_EQ(error_of("<foo/>"), "this is not a Marvin document: its root is <foo>, not <cml>.");
  EXPECT_EQ(error_of("<CML/>"), "this is not a Marvin document: its root is <CML>, not <cml>.");
  // These three get past the check of the root: a namespace prefix is dropped, and MDocument and
  // molecule may be roots themselves. They fail later, for being empty.
  for (const char* empty : {"<cml:cml/>", "<MDocument/>", "<molecule/>"})
    EXPECT_EQ(error_of(empty), "the file holds no structure.") << empty;
  // An empty reaction is laid out as a scheme: its arrow alone.
  const auto arrow_only = drawing_of("<reaction/>");
  ASSERT_EQ(arrow_only.annotations.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<annotation::Arrow>(arrow_only.annotations[0]));
  // Tree failures pass through.
  EXPECT_EQ(error_of("<cml>"), "<cml> is never closed");
  // A bare molecule or a CML root without MDocument is its own container.
  for (const std::string& text : {mol("<atom id='a1' elementType='C'/>"),
                                  "<cml>" + mol("<atom id='a1' elementType='C'/>") + "</cml>"}) {
    const auto d = drawing_of(text);
    EXPECT_EQ(d.molecule.atom_count(), 1u) << text;
  }
}

TEST(MrvRead, ScaleFromTheMedianBond) {
  struct Case {
    std::vector<double> lengths;
    double reference;
  };
  // The reference is the length that becomes 19.2. Of three lengths it is the middle one, 1.4; of
  // two the longer, 2.0, not the mean 1.5; without bonds it is 1.54.
  const Case cases[] = {{{1.0, 1.4, 1.6}, 1.4}, {{1.0, 2.0}, 2.0}, {{}, 1.54}};
  for (const Case& c : cases) {
    // Separate two-atom molecules along x, one per bond length.
    std::string body;
    int k = 0;
    for (const double len : c.lengths) {
      // Rows 3 apart keep the molecules from lying on each other. Each reuses the ids a1 and a2,
      // which is allowed in separate molecules.
      const std::string y = std::to_string(3 * k++);
      body += mol("<atom id='a1' elementType='C' x2='0' y2='" + y + "'/><atom id='a2' elementType='C' x2='" +
                      std::to_string(len) + "' y2='" + y + "'/>",
                  "<bond atomRefs2='a1 a2' order='1'/>");
    }
    // A probe without bonds, so it does not change the median. Added last, it is found as the last
    // atom. With a reference of 1.4 its x becomes 1.54 * 19.2 / 1.4 = 21.12 and its y about
    // -13.71.
    body += mol("<atom id='z' elementType='O' x2='1.54' y2='1'/>");
    const auto d = drawing_of(mdoc(body));
    const Atom& o = nth_atom(d.molecule, d.molecule.atom_count() - 1);
    EXPECT_NEAR(o.x, 1.54 * 19.2 / c.reference, 1e-9);
    EXPECT_NEAR(o.y, -19.2 / c.reference, 1e-9);  // y up in the file, down in the drawing
    EXPECT_TRUE(d.notes.empty());
  }
}

TEST(MrvRead, CoordinateModes) {
  // Atom a3 has a 3D position alone while the others have 2D ones. Such a mix is refused with the
  // atom's name rather than filled in.
  EXPECT_EQ(error_of(mdoc(mol("<atom id='a1' elementType='C' x2='0' y2='0'/><atom id='a2' elementType='C' "
                              "x2='1' y2='0'/><atom id='a3' elementType='C' x3='2' y3='0' z3='0'/>"))),
            "atom a3 has no 2D coordinates while others do, so the drawing cannot be placed.");

  // Without coordinates the drawing is laid out here; a stated wedge cannot
  // be read.
  const auto flat = drawing_of(mdoc(mol("<atom id='a1' elementType='C'/><atom id='a2' elementType='C'/>"
                                        "<atom id='a3' elementType='O'/>",
                                        "<bond atomRefs2='a1 a2' order='1'><bondStereo>W</bondStereo></bond>"
                                        "<bond atomRefs2='a2 a3' order='1'/>")));
  EXPECT_EQ(flat.notes, (std::vector<std::string>{kNoCoordinates, kStereoNotRead}));
  // The wedge is dropped, not kept on a layout it was not drawn for: its sense depends on where
  // the neighbours stand.
  EXPECT_EQ(nth_bond(flat.molecule, 0).stereo, BondStereo::Plain);
  const Atom &a = nth_atom(flat.molecule, 0), &b = nth_atom(flat.molecule, 1);
  EXPECT_NEAR(std::hypot(a.x - b.x, a.y - b.y), 19.2, 0.5);

  // An atomParity counts as stated stereochemistry just as the wedge did, and a file with neither
  // gets the first note alone.
  const auto parity = drawing_of(mdoc(mol("<atom id='a1' elementType='C'><atomParity>1</atomParity></atom>")));
  EXPECT_EQ(parity.notes, (std::vector<std::string>{kNoCoordinates, kStereoNotRead}));
  const auto plain = drawing_of(mdoc(mol("<atom id='a1' elementType='C'/>")));
  EXPECT_EQ(plain.notes, std::vector<std::string>{kNoCoordinates});

  // 3D positions only: points for the document to lay out, not in a reaction.
  const std::string atoms3 = "<atom id='a1' elementType='C' x3='0' y3='0' z3='0'/>"
                             "<atom id='a2' elementType='O' x3='1.2' y3='0' z3='0'/>";
  // 3D input comes back as another alternative of the result, so drawing_of() would fail on it.
  const auto points = read(mdoc(mol(atoms3, "<bond atomRefs2='a1 a2' order='2'/>")));
  ASSERT_TRUE(points);
  ASSERT_TRUE(std::holds_alternative<coords3d::LoadedPoints>(points->value));
  EXPECT_EQ(error_of(mdoc("<reaction><reactantList>" + mol(atoms3) + "</reactantList></reaction>")),
            "this Marvin reaction is in 3D only; save it in 2D from Marvin to open it here.");
  // 2D positions win over 3D ones, which are ignored.
  const auto both = drawing_of(mdoc(mol("<atom id='a1' elementType='C' x2='1.54' y2='0' x3='5' y3='5' z3='5'/>")));
  // No bond sets the scale, so 1.54 is the reference and an x2 of 1.54 gives 19.2. Had x3 been
  // used, the result would be about 62.3.
  EXPECT_NEAR(nth_atom(both.molecule, 0).x, 19.2, 1e-9);
  EXPECT_EQ(nth_atom(both.molecule, 0).depth, 0.0);
}

TEST(MrvRead, BondOrders) {
  struct Case {
    std::string bond;
    BondOrder order;
  };
  // Blanks around the value are dropped. The letter A works in both cases, D in capitals alone, as
  // the refusal of d below shows. A known convention decides before order, so cxn:hydrogen turns
  // an order of 2 into a hydrogen bond; an unknown one is passed over and the order stands.
  const Case cases[] = {
      {"order='1'", BondOrder::Single},
      {"order=' 2 '", BondOrder::Double},
      {"order='3'", BondOrder::Triple},
      {"order='4'", BondOrder::Quadruple},
      {"order='A'", BondOrder::Aromatic},
      {"order='a'", BondOrder::Aromatic},
      // CML's own words for the orders.
      {"order='S'", BondOrder::Single},
      {"order=' D '", BondOrder::Double},
      {"order='T'", BondOrder::Triple},
      {"convention='cxn:coord'", BondOrder::Dative},
      {"order='2' convention='cxn:hydrogen'", BondOrder::Hydrogen},
      {"order='2' convention='cxn:other'", BondOrder::Double},
  };
  for (const Case& c : cases) {
    const auto d = drawing_of(pair_2d(c.bond));
    ASSERT_EQ(d.molecule.bond_count(), 1u) << c.bond;
    EXPECT_EQ(nth_bond(d.molecule, 0).order, c.order) << c.bond;
    EXPECT_TRUE(d.notes.empty()) << c.bond;
  }
  // With a queryType the missing order is no error: the bond is read as single and a note tells of
  // it. Without one, the last line of this test shows the refusal.
  const auto query = drawing_of(pair_2d("queryType='Any'"));
  EXPECT_EQ(nth_bond(query.molecule, 0).order, BondOrder::Single);
  EXPECT_EQ(query.notes, std::vector<std::string>{"Left out: query bond types, read as their drawn order. The atoms are all here."});

  EXPECT_EQ(error_of(pair_2d("order='1.5'")), "bond b1 has an order Kelvane cannot read: \"1.5\"");
  EXPECT_EQ(error_of(pair_2d("order='d'")), "bond b1 has an order Kelvane cannot read: \"d\"");
  // A blank order is an unreadable one and is quoted without its blanks; an order that is absent
  // gets a message of its own.
  EXPECT_EQ(error_of(pair_2d("order=' '")), "bond b1 has an order Kelvane cannot read: \"\"");
  EXPECT_EQ(error_of(pair_2d("")), "bond b1 has no order");
}

TEST(MrvRead, BondStereo) {
  struct Case {
    std::string inner;
    std::string attrs;
    BondStereo stereo;
    std::string unknown;  // a mark read as none, named in the note
  };
  // A mark can come as text, as dictRef, as an MDL number or as an attribute of the bond. 1 is a
  // wedge, 6 a hash, 4 wavy and 0 none. W is known, but w is not. mrvBold works with the word true
  // but not with 1, and it still applies beside an unknown word, which is then named in the note
  // as well.
  const Case cases[] = {
      {"<bondStereo>W</bondStereo>", "", BondStereo::Wedge, ""},
      {"<bondStereo dictRef='cml:H'/>", "", BondStereo::Hash, ""},
      {"<bondStereo conventionValue='1'/>", "", BondStereo::Wedge, ""},
      {"<bondStereo conventionValue='6'/>", "", BondStereo::Hash, ""},
      {"<bondStereo conventionValue='4'/>", "", BondStereo::Wavy, ""},
      {"<bondStereo conventionValue='0'/>", "", BondStereo::Plain, ""},
      // Cis and trans, which the drawn double bond shows.
      {"<bondStereo>C</bondStereo>", "", BondStereo::Plain, ""},
      {"<bondStereo>T</bondStereo>", "", BondStereo::Plain, ""},
      {"<bondStereo>w</bondStereo>", "", BondStereo::Plain, "w"},
      {"<bondStereo>Q</bondStereo>", "", BondStereo::Plain, "Q"},
      {"<bondStereo conventionValue='2'/>", "", BondStereo::Plain, "MDL2"},
      {"<bondStereo>X</bondStereo>", " mrvBold='true'", BondStereo::Bold, "X"},
      {"", " mrvBold='true'", BondStereo::Bold, ""},
      {"", " mrvBold='1'", BondStereo::Plain, ""},
      // The word as an attribute of the bond, as RDKit writes it; a child wins.
      {"", " bondStereo='W'", BondStereo::Wedge, ""},
      {"", " bondStereo=' H '", BondStereo::Hash, ""},
      {"<bondStereo>H</bondStereo>", " bondStereo='W'", BondStereo::Hash, ""},
  };
  const std::string atoms =
      "<atom id='a1' elementType='C' x2='0' y2='0'/><atom id='a2' elementType='C' x2='1.54' y2='0'/>";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inner + c.attrs);
    // The bond names a2 before a1, against the order of the atoms, so the check on its first atom
    // below cannot pass by chance.
    const auto d = drawing_of(mdoc(mol(atoms, "<bond atomRefs2='a2 a1' order='1'" + c.attrs + ">" + c.inner + "</bond>")));
    const Bond& b = nth_bond(d.molecule, 0);
    EXPECT_EQ(b.stereo, c.stereo);
    // The narrow end is the first atom the bond names.
    EXPECT_EQ(b.first, d.molecule.atom_ids()[1]);
    if (c.unknown.empty()) {
      EXPECT_TRUE(d.notes.empty());
    } else {
      EXPECT_EQ(d.notes, std::vector<std::string>{"Left out: bond stereo \"" + c.unknown +
                                                  "\" (drawn as a plain bond). The atoms are all here."});
    }
  }
  // Value 3 on a double bond says that its geometry is open. It is drawn plain and gets a note
  // with its own wording.
  const auto crossed = drawing_of(mdoc(mol(atoms, "<bond atomRefs2='a1 a2' order='2'><bondStereo "
                                                  "conventionValue='3'/></bond>")));
  EXPECT_EQ(nth_bond(crossed.molecule, 0).stereo, BondStereo::Plain);
  EXPECT_EQ(crossed.notes, std::vector<std::string>{"Left out: crossed (either) double bonds, drawn as plain double "
                                                    "bonds. The atoms are all here."});
}

// One record of a centre a1 with one implicit hydrogen and the neighbours
// F a2, Cl a3 and C a4 (which carries O a5), ids prefixed by `p`; `parity` is
// the centre's atomParity element, `bond` the attributes of its bond to F,
// whose atoms are named F first when `f_first`.
std::string centre_record(const std::string& p, const std::string& parity, const std::string& bond = "",
                          bool f_first = false) {
  // The order is fixed: centre, F, Cl, C, O, with the bond to F first. drawn() and the bond checks
  // rely on these positions. F, Cl and C stand about 120 degrees apart around the centre, and the
  // hydrogen has no atom of its own.
  const std::string a1 = p + "1", a2 = p + "2";
  return "<molecule molID='" + p + "'><atomArray><atom id='" + a1 + "' elementType='C' x2='0' y2='0'>" + parity +
         "</atom><atom id='" + a2 + "' elementType='F' x2='1.54' y2='0'/><atom id='" + p +
         "3' elementType='Cl' x2='-0.77' y2='1.33'/><atom id='" + p + "4' elementType='C' x2='-0.77' y2='-1.33'/>" +
         "<atom id='" + p + "5' elementType='O' x2='-1.54' y2='-2.66'/></atomArray><bondArray><bond atomRefs2='" +
         (f_first ? a2 + " " + a1 : a1 + " " + a2) + "' order='1' " + bond + "/><bond atomRefs2='" + a1 + " " + p +
         "3' order='1'/><bond atomRefs2='" + a1 + " " + p + "4' order='1'/><bond atomRefs2='" + p + "4 " + p +
         "5' order='1'/></bondArray></molecule>";
}

// The parity the drawing gives the centre of the record starting at atom
// `first`, for its neighbours F, Cl, C and the hydrogen in this order.
std::uint8_t drawn(const Molecule& m, std::size_t first) {
  // The empty optional stands for the hydrogen. A record has five atoms, so first is 0 for the
  // first record and 5 for a second one.
  const auto ids = m.atom_ids();
  const std::vector<std::optional<AtomId>> around = {ids.at(first + 1), ids.at(first + 2), ids.at(first + 3),
                                                     std::nullopt};
  return stereo::drawn_parity(m, ids.at(first), around);
}

TEST(MrvRead, AtomParity) {
  // By the CML convention a positive parity is a positive signed volume with
  // y upward: looking from the first atom, the other three run clockwise.
  struct Case {
    std::string parity;
    std::uint8_t expected;  // for (F, Cl, C, H); 2 when nothing is drawn
  };
  // The centre's own id stands for the hydrogen. Moving it from the last place to the first, as in
  // 'a1 a2 a3 a4', takes three swaps. Three is odd, so the sense turns and the same value 1 gives
  // 1 instead of 0. In 'a2 a2 a3 a4' the second a2 is the hydrogen; moving it to the end takes two
  // swaps, so the result stays 0.
  const Case cases[] = {
      {"<atomParity atomRefs4='a2 a3 a4 a1'>1</atomParity>", 0},
      {"<atomParity atomRefs4='a2 a3 a4 a1'>-1</atomParity>", 1},
      {"<atomParity atomRefs4=' a2  a3 a4 a1 '> +1.0 </atomParity>", 0},
      {"<atomParity atomRefs4='a1 a2 a3 a4'>1</atomParity>", 1},
      // Other ways to name the hydrogen: an atom elsewhere, one the file
      // never defines, a repeated neighbour.
      {"<atomParity atomRefs4='a2 a3 a4 a5'>1</atomParity>", 0},
      {"<atomParity atomRefs4='a2 a3 a4 a9'>-1</atomParity>", 1},
      {"<atomParity atomRefs4='a2 a3 a4 a2'>1</atomParity>", 0},
      {"<atomParity atomRefs4='a2 a2 a3 a4'>1</atomParity>", 0},
      // What cannot be read states nothing.
      {"<atomParity atomRefs4='a2 a3 a4'>1</atomParity>", 2},
      {"<atomParity atomRefs4='a2 a3 a4 a1'>0</atomParity>", 2},
      {"<atomParity atomRefs4='a2 a3 a4 a1'>x</atomParity>", 2},
      {"<atomParity atomRefs4='a2 a3 a5 a1'>1</atomParity>", 2},
      {"<atomParity atomRefs4='a2 a3 a1 a1'>1</atomParity>", 2},
      {"<atomParity>1</atomParity>", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parity);
    const auto d = drawing_of(mdoc(centre_record("a", c.parity)));
    EXPECT_EQ(drawn(d.molecule, 0), c.expected);
    if (c.expected != 2) {
      // The molecule shows a parity through its wedges, so one that was read has to leave a wedge
      // at the centre.
      EXPECT_TRUE(stereo::has_wedge(d.molecule, d.molecule.atom_ids()[0]));
    }
  }

  // A wedge stands when the parity cannot be read, and a file's own wedges
  // decide the sense of its parities: with one centre they always agree.
  const auto wedge_only = drawing_of(mdoc(centre_record("a", "", "bondStereo='W'")));
  const std::uint8_t by_wedge = drawn(wedge_only.molecule, 0);
  // Without this check two undrawn centres would compare equal at 2 and the comparisons below
  // would prove nothing.
  ASSERT_NE(by_wedge, 2);
  // Both signs must give the drawing's own result: with a wedge at the same centre, the wedge
  // settles what the sign means. The first parity, with two references, is unreadable and leaves
  // the wedge alone.
  for (const char* parity : {"<atomParity atomRefs4='a2 a3'>1</atomParity>",
                             "<atomParity atomRefs4='a2 a3 a4 a1'>1</atomParity>",
                             "<atomParity atomRefs4='a2 a3 a4 a1'>-1</atomParity>"}) {
    SCOPED_TRACE(parity);
    const auto d = drawing_of(mdoc(centre_record("a", parity, "bondStereo='W'")));
    EXPECT_EQ(drawn(d.molecule, 0), by_wedge);
    EXPECT_EQ(nth_bond(d.molecule, 0).stereo, BondStereo::Wedge);
  }
  // A wedge listed from its far atom speaks for the end that states a
  // parity.
  const auto turned =
      drawing_of(mdoc(centre_record("a", "<atomParity atomRefs4='a2 a3 a4 a1'>1</atomParity>", "bondStereo='W'", true)));
  // F is named first here, so the narrow end would lie at F. As the centre a1 states a parity and
  // F does not, the bond is turned to start at a1.
  EXPECT_EQ(nth_bond(turned.molecule, 0).first, turned.molecule.atom_ids()[0]);
  EXPECT_EQ(drawn(turned.molecule, 0), by_wedge);
  const auto unturned = drawing_of(mdoc(centre_record("a", "", "bondStereo='W'", true)));
  EXPECT_EQ(nth_bond(unturned.molecule, 0).first, unturned.molecule.atom_ids()[1]);

  // A centre without a wedge is read in the sense the file's wedges bear out
  // elsewhere: here the same configuration as the wedged one, whichever sign
  // the file writes.
  for (const char* value : {"1", "-1"}) {
    SCOPED_TRACE(value);
    const std::string stated = std::string("<atomParity atomRefs4='b2 b3 b4 b1'>") + value + "</atomParity>";
    const std::string also = std::string("<atomParity atomRefs4='c2 c3 c4 c1'>") + value + "</atomParity>";
    // Record b has a wedge and a parity, which fixes what the file means by its sign; record c has
    // the same parity value and no wedge. c must come out like b for 1 and for -1.
    const auto d = drawing_of(mdoc(centre_record("b", stated, "bondStereo='W'") + centre_record("c", also)));
    EXPECT_EQ(drawn(d.molecule, 5), drawn(d.molecule, 0));
  }

  // Without coordinates nothing is read, as the note says.
  const auto flat = drawing_of(mdoc(mol("<atom id='a1' elementType='C'><atomParity atomRefs4='a2 a3 a4 a1'>1"
                                        "</atomParity></atom><atom id='a2' elementType='F'/>",
                                        "<bond atomRefs2='a1 a2' order='1'/>")));
  EXPECT_FALSE(stereo::has_wedge(flat.molecule, flat.molecule.atom_ids()[0]));
}

TEST(MrvRead, AtomFields) {
  // The group words ignore case, and "&" is another form of "and". A number is needed after "and"
  // and "or", and 0 is allowed; "and" alone, "or300" and "abs1" give no group and no error.
  const auto d = drawing_of(mdoc(mol(
      "<atom id='a1' elementType='N' x2='0' y2='0' formalCharge='1' isotope='15' mrvMap='3' hydrogenCount='2' "
      "mrvStereoGroup='abs'/>"
      "<atom id='a2' elementType='C' x2='1.54' y2='0' radical='monovalent' mrvStereoGroup='AND2'/>"
      "<atom id='a3' elementType='C' x2='3' y2='0' radical='divalent1' mrvStereoGroup='&amp;1'/>"
      "<atom id='a4' elementType='C' x2='4' y2='0' radical='divalent3' mrvStereoGroup='or0'/>"
      "<atom id='a5' elementType='C' x2='5' y2='0' radical='divalent' mrvStereoGroup='and'/>"
      "<atom id='a6' elementType='C' x2='6' y2='0' mrvStereoGroup='or300'/>"
      "<atom id='a7' elementType='C' x2='7' y2='0' mrvStereoGroup='abs1'/>"
      "<atom id='a8' elementType='Q' x2='8' y2='0'/>")));
  const Molecule& m = d.molecule;
  ASSERT_EQ(m.atom_count(), 8u);
  const Atom& n = nth_atom(m, 0);
  EXPECT_EQ(n.element.number, 7);
  EXPECT_EQ(n.charge, 1);
  EXPECT_EQ(n.isotope, 15);
  EXPECT_EQ(n.map, 3);
  EXPECT_EQ(n.hydrogens, 2);
  EXPECT_EQ(n.stereo_group, StereoGroup::absolute());
  EXPECT_EQ(nth_atom(m, 1).radical, Radical::Doublet);
  EXPECT_EQ(nth_atom(m, 1).stereo_group, StereoGroup::and_group(2));
  EXPECT_EQ(nth_atom(m, 2).radical, Radical::Singlet);
  EXPECT_EQ(nth_atom(m, 2).stereo_group, StereoGroup::and_group(1));
  EXPECT_EQ(nth_atom(m, 3).radical, Radical::Triplet);
  EXPECT_EQ(nth_atom(m, 3).stereo_group, StereoGroup::or_group(0));
  // The word divalent without a number is taken as the triplet, the same as divalent3.
  EXPECT_EQ(nth_atom(m, 4).radical, Radical::Triplet);
  for (std::size_t i : {4, 5, 6}) EXPECT_FALSE(nth_atom(m, i).stereo_group) << i;
  EXPECT_EQ(nth_atom(m, 7).element.number, 0);
  EXPECT_EQ(nth_atom(m, 7).label, "Q");

  // A radical word that cannot be drawn stops the reading, while an unusable stereo group above
  // was merely dropped.
  EXPECT_EQ(error_of(mdoc(mol("<atom id='a1' elementType='C' radical='trivalent4'/>"))),
            "atom a1 is a trivalent4 radical, which Kelvane cannot draw");
}

TEST(MrvRead, ValenceSetsHydrogens) {
  const std::string chain = "<atom id='a1' elementType='C' x2='0' y2='0'/>"
                            "<atom id='a2' elementType='C' x2='1.54' y2='0' mrvValence='3' hydrogenCount='3'/>"
                            "<atom id='a3' elementType='C' x2='3.08' y2='0'/>";
  const auto single = drawing_of(mdoc(mol(chain, "<bond atomRefs2='a1 a2' order='1'/><bond atomRefs2='a2 a3' order='1'/>")));
  // mrvValence goes before hydrogenCount: a valence of 3 less two single bonds leaves 1 hydrogen,
  // not the 3 stated beside it.
  EXPECT_EQ(nth_atom(single.molecule, 1).hydrogens, 1);
  // A fourth carbon lets the aromatic bonds alternate.
  const auto aromatic = drawing_of(mdoc(mol(chain + "<atom id='a4' elementType='C' x2='4.62' y2='0'/>",
                                            "<bond atomRefs2='a1 a2' order='A'/><bond atomRefs2='a2 a3' order='A'/>"
                                            "<bond atomRefs2='a3 a4' order='A'/>")));
  // With alternating bonds a2 has one double and one single, 3 in all, so 3 - 3 = 0.
  EXPECT_EQ(nth_atom(aromatic.molecule, 1).hydrogens, 0);
  // Two double bonds already use 4, one more than the valence of 3.
  const auto low = drawing_of(mdoc(mol(chain, "<bond atomRefs2='a1 a2' order='2'/><bond atomRefs2='a2 a3' order='2'/>")));
  EXPECT_EQ(nth_atom(low.molecule, 1).hydrogens, 0);  // never below zero
}

TEST(MrvRead, AromaticBondsThatNoKekuleStructureFitsAreRefused) {
  // A pyrrole with aromatic bonds and no hydrogen stated on its nitrogen fits
  // no Kekule structure: refused at an atom left without a double bond. With
  // a hydrogenCount (as Open Babel and RDKit write one) it reads, bonds as
  // drawn.
  const auto pyrrole = [](const std::string& nitrogen) {
    return mdoc(mol("<atom id='a1' elementType='C' x2='0' y2='0'/><atom id='a2' elementType='C' x2='1.5' y2='0'/>"
                    "<atom id='a3' elementType='C' x2='2' y2='1.4'/><atom id='a4' elementType='N' x2='0.75' y2='2.3' " +
                        nitrogen +
                        "/><atom id='a5' elementType='C' x2='-0.5' y2='1.4'/>",
                    "<bond atomRefs2='a1 a2' order='A'/><bond atomRefs2='a2 a3' order='A'/>"
                    "<bond atomRefs2='a3 a4' order='A'/><bond atomRefs2='a4 a5' order='A'/>"
                    "<bond atomRefs2='a5 a1' order='A'/>"));
  };
  // Five ring atoms can form two double bonds and leave one over; a nitrogen with a stated
  // hydrogen is allowed to be that one.
  EXPECT_EQ(error_of(pyrrole("")),
            "atom a5: the aromatic atoms cannot be given alternating single and double bonds");
  const auto read = drawing_of(pyrrole("hydrogenCount='1'"));
  EXPECT_EQ(formula::formula(read.molecule).hill(), "C4H5N");
  // Finding a Kekule structure is a check here; its single and double bonds do not replace the
  // aromatic ones in the molecule.
  for (const BondId b : read.molecule.bond_ids()) EXPECT_EQ(read.molecule.bond(b)->order, BondOrder::Aromatic);
}

TEST(MrvRead, HydrogenCountCountsDrawnHydrogens) {
  // CML's hydrogenCount counts every hydrogen, those drawn as atoms too.
  const std::string atoms =
      "<atom id='a1' elementType='O' x2='0' y2='0' hydrogenCount='1'/>"
      "<atom id='a2' elementType='C' x2='1.54' y2='0' hydrogenCount='3'/>"
      "<atom id='a3' elementType='H' x2='1.54' y2='1.54' hydrogenCount='0'/>"
      "<atom id='a4' elementType='H' x2='3.08' y2='0' hydrogenCount='0'/>";
  const auto d = drawing_of(mdoc(mol(atoms,
                                     "<bond atomRefs2='a1 a2' order='1'/><bond atomRefs2='a2 a3' order='1'/>"
                                     "<bond atomRefs2='a2 a4' order='1'/>")));
  EXPECT_EQ(nth_atom(d.molecule, 0).hydrogens, 1);
  // Three stated, two drawn as a3 and a4, leaves 1 to add. The oxygen has none drawn and keeps its
  // 1.
  EXPECT_EQ(nth_atom(d.molecule, 1).hydrogens, 1);
  EXPECT_EQ(nth_atom(d.molecule, 2).hydrogens, 0);
  // A count below the hydrogens drawn leaves none more.
  const auto low =
      drawing_of(mdoc(mol("<atom id='a1' elementType='C' x2='0' y2='0' hydrogenCount='0'/>"
                          "<atom id='a2' elementType='H' x2='1.54' y2='0'/>",
                          "<bond atomRefs2='a1 a2' order='1'/>")));
  EXPECT_EQ(nth_atom(low.molecule, 0).hydrogens, 0);
}

TEST(MrvRead, StructureFailures) {
  const std::string two = "<atom id='a1' elementType='C' x2='0' y2='0'/><atom id='a2' elementType='C' x2='1' y2='0'/>";
  struct Case {
    std::string text, message;
  };
  // The message names atoms in the order of the offending bond, so a bond a1 a2 repeated as a2 a1
  // is still found and is reported as a2 and a1. In the last row the first molecule is sound, and
  // the bad x2 of the second one still stops the whole read.
  const Case cases[] = {
      {mdoc(mol("<atom id='a1' elementType='C'/><atom id='a1' elementType='O'/>")),
       "atom id a1 is used twice in one molecule"},
      {mdoc(mol(two, "<bond atomRefs2='a1 a9' order='1'/>")), "a bond names atom a9, which the file never defines"},
      {mdoc(mol(two, "<bond atomRefs2='a1 a2' order='1'/><bond atomRefs2='a2 a1' order='2'/>")),
       "atoms a2 and a1 are bonded twice"},
      {mdoc(mol(two, "<bond id='b7' atomRefs2='a1 a1' order='1'/>")), "bond b7 could not be made"},
      {mdoc(mol("<atom id='a1' elementType='Zz'/>")), "atom a1 has an element Kelvane does not know: \"Zz\""},
      // Records are read in full before anything is built.
      {mdoc(mol("<atom id='a1' elementType='C'/>") + mol("<atom id='a1' elementType='C' x2='nan'/>")),
       "atom a1: x2 is not a number (\"nan\")"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.text;
  // The same id in two molecules is two atoms.
  const auto d = drawing_of(mdoc(mol("<atom id='a1' elementType='C'/>") + mol("<atom id='a1' elementType='O'/>")));
  EXPECT_EQ(d.molecule.atom_count(), 2u);
}

// The structure a document reads as, drawn or from its points, as SMILES;
// the message when it does not read.
std::string structure_of(const std::string& text) {
  // Accepts either kind of result, so that a text can be checked once with 2D and once with 3D
  // positions. The written SMILES ends in a line break, which the expected strings include; a
  // failed read gives "error: " and the message.
  const auto r = read(text);
  if (!r) return "error: " + r.error();
  const Molecule* m = nullptr;
  if (const auto* d = std::get_if<MrvContent::Drawing>(&r->value)) m = &d->molecule;
  if (const auto* p = std::get_if<coords3d::LoadedPoints>(&r->value)) m = &p->molecule;
  const auto written = smiles::write(*m);
  return written ? *written : "unwritable";
}

TEST(MrvRead, SpinMultiplicityGivesTheRadical) {
  // CML states a radical as the atom's spin multiplicity; Marvin's radical
  // word, when there is one too, decides.
  struct Case {
    std::string attributes;
    Radical want;
  };
  // 1 is a singlet, 2 a doublet, 3 a triplet, and 0 leaves no radical. In the last row monovalent
  // gives a doublet although the spin says 3.
  const Case cases[] = {
      {"spinMultiplicity='2'", Radical::Doublet},
      {"spinMultiplicity=' 3 '", Radical::Triplet},
      {"spinMultiplicity='1'", Radical::Singlet},
      {"spinMultiplicity='0'", Radical::None},
      {"spinMultiplicity='3' radical='monovalent'", Radical::Doublet},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    const auto d = drawing_of("<cml><molecule><atomArray><atom id='a1' elementType='C' x2='0' y2='0' " +
                              c.attributes + "/></atomArray></molecule></cml>");
    ASSERT_EQ(d.molecule.atom_count(), 1u);
    EXPECT_EQ(nth_atom(d.molecule, 0).radical, c.want);
  }
  // A file written by Open Babel, with a hydrogen count on every atom and
  // the spin beside the radical's.
  std::ifstream in(std::string(KELVANE_TESTDATA) + "/cml/obabel_propyl_radical.cml", std::ios::binary);
  std::stringstream peer;
  peer << in.rdbuf();
  const auto d = drawing_of(peer.str());
  ASSERT_EQ(d.molecule.atom_count(), 3u);
  EXPECT_EQ(nth_atom(d.molecule, 0).radical, Radical::Doublet);
  // The first carbon has two hydrogens and one bond, one short of four, which is the radical.
  EXPECT_EQ(structure_of(peer.str()), "[CH2][CH2][CH3]\n");
}

TEST(MrvRead, ValuesThatCannotBeTakenAsWritten) {
  // One value broken at a time, in a drawing and in a 3D file: each is
  // refused, never read as another structure.
  const auto document = [](bool space) {
    const auto at = [&](const char* x, const char* y, const char* z) {
      // One builder makes both documents: with space it writes x3, y3 and z3, otherwise x2 and y2,
      // and z is dropped.
      return space ? fmt::format("x3='{}' y3='{}' z3='{}'", x, y, z) : fmt::format("x2='{}' y2='{}'", x, y);
    };
    return "<cml><molecule id='m1'><atomArray><atom id='a1' elementType='C' formalCharge='0' " + at("0", "0", "0") +
           "/><atom id='a2' elementType='O' " + at("1.4", "0", "0") + "/><atom id='a3' elementType='N' " +
           at("2.1", "1.2", "0.3") +
           "/></atomArray><bondArray><bond id='b1' atomRefs2='a1 a2' order='1'/>"
           "<bond id='b2' atomRefs2='a2 a3' order='1'/></bondArray></molecule></cml>";
  };
  struct Case {
    std::string from, to, message;
  };
  // formalCharge='0' stands on a1 alone, so it also serves as the place to put other attributes.
  // order='1' occurs twice and the first find hits b1. The last four rows change positions: two
  // fit the 2D text and two the 3D text. 1e308 is still a double, whose limit is about 1.8e308, so
  // it is refused for its size and not its form.
  const Case refused[] = {
      {"elementType='C'", "elementType='abc'", "atom a1 has an element Kelvane does not know: \"abc\""},
      {"elementType='C'", "elementType='999'", "atom a1 has an element Kelvane does not know: \"999\""},
      {"elementType='C'", "elementType='7x'", "atom a1 has an element Kelvane does not know: \"7x\""},
      {"elementType='C'", "elementType='cl'", "atom a1 has an element Kelvane does not know: \"cl\""},
      {"order='1'", "order='X'", "bond b1 has an order Kelvane cannot read: \"X\""},
      {"order='1'", "order='9'", "bond b1 has an order Kelvane cannot read: \"9\""},
      {"order='1'", "order='2.0'", "bond b1 has an order Kelvane cannot read: \"2.0\""},
      {"order='1'", "order='-1'", "bond b1 has an order Kelvane cannot read: \"-1\""},
      {"formalCharge='0'", "formalCharge='x'", "atom a1: formalCharge \"x\" is not a whole number"},
      {"formalCharge='0'", "formalCharge='200'", "atom a1: formalCharge \"200\" is not a whole number"},
      {"formalCharge='0'", "formalCharge='+1.0'", "atom a1: formalCharge \"+1.0\" is not a whole number"},
      {"formalCharge='0'", "isotope='-13'", "atom a1: isotope \"-13\" is not a mass number"},
      {"formalCharge='0'", "isotopeNumber='13.0'", "atom a1: isotope \"13.0\" is not a mass number"},
      {"formalCharge='0'", "radical='quartet'", "atom a1 is a quartet radical, which Kelvane cannot draw"},
      {"formalCharge='0'", "spinMultiplicity='4'", "atom a1 has spin multiplicity 4, which Kelvane cannot draw"},
      {"formalCharge='0'", "spinMultiplicity='doublet'", "atom a1: spinMultiplicity \"doublet\" is not a whole number"},
      {"id='a3'", "id='a1'", "atom id a1 is used twice in one molecule"},
      {"atomRefs2='a2 a3'", "atomRefs2='a2 a9'", "a bond names atom a9, which the file never defines"},
      {"atomRefs2='a2 a3'", "atomRefs2='a3 a3'", "bond b2 could not be made"},
      {"atomRefs2='a2 a3'", "atomRefs2='a2 a1'", "atoms a2 and a1 are bonded twice"},
      {"x2='0' y2='0'", "x2='0'", "atom a1 gives x2 without y2"},
      {"x3='0' y3='0' z3='0'", "y3='0' z3='0'", "atom a1 gives y3 without x3"},
      {"x2='0' y2='0'", "x2='1e308' y2='0'", "atom a1: x2 is too large to place (\"1e308\")"},
      {"x3='0' y3='0' z3='0'", "x3='0' y3='1e308' z3='0'", "atom a1: y3 is too large to place (\"1e308\")"},
  };
  for (const bool space : {false, true}) {
    const std::string valid = document(space);
    // The unchanged text has to read, or the refusals below could have another cause.
    ASSERT_EQ(structure_of(valid), "CON\n") << valid;
    std::size_t tried = 0;
    for (const Case& c : refused) {
      std::string text = valid;
      const std::size_t at = text.find(c.from);
      if (at == std::string::npos) continue;  // a position of the other kind
      ++tried;
      text.replace(at, c.from.size(), c.to);
      SCOPED_TRACE(text);
      EXPECT_EQ(structure_of(text), "error: " + c.message);
    }
    // In each pass two position rows do not apply. The count catches a row whose search text no
    // longer occurs, which the continue above would pass over in silence.
    EXPECT_EQ(tried, std::size(refused) - 2);
  }
}

TEST(MrvRead, SoundVariantsReadAsTheValidFile) {
  // What does not change the structure stays lenient: blanks, sign forms,
  // the "not stated" words, an unreadable hydrogen count (computed instead)
  // or atom map, attributes the reader does not know.
  const std::string valid =
      "<cml><molecule><atomArray><atom id='a1' elementType='C' formalCharge='0' x2='0' y2='0'/>"
      "<atom id='a2' elementType='O' x2='1.4' y2='0'/></atomArray>"
      "<bondArray><bond id='b1' atomRefs2='a1 a2' order='1'/></bondArray></molecule></cml>";
  const std::string expected = structure_of(valid);
  ASSERT_EQ(expected, "CO\n");
  // A formalCharge of "-" means not stated. A hydrogen count of 300 is treated like the unreadable
  // x, and an unusable group or map number is dropped. None of these alters which atoms and bonds
  // there are, so the SMILES stays CO.
  const std::pair<std::string, std::string> variants[] = {
      {"order='1'", "order=' S '"},
      {"order='1'", "order='1' foo='bar'"},
      {"elementType='C'", "elementType=' C '"},
      {"formalCharge='0'", "formalCharge='-'"},
      {"formalCharge='0'", "formalCharge='+0'"},
      {"formalCharge='0'", "isotope='0'"},
      {"formalCharge='0'", "hydrogenCount='x'"},
      {"formalCharge='0'", "hydrogenCount='300'"},
      {"formalCharge='0'", "mrvMap='x'"},
      {"formalCharge='0'", "mrvStereoGroup='or300'"},
      {"formalCharge='0'", "spinMultiplicity='0' count='1'"},
  };
  for (const auto& [from, to] : variants) {
    std::string text = valid;
    text.replace(text.find(from), from.size(), to);
    EXPECT_EQ(structure_of(text), expected) << text;
  }
}

TEST(MrvRead, PositionsBeyondTheNumberRange) {
  // Two atoms 1e-5 apart set the scale; something 1e303 away would be drawn
  // at infinity.
  const std::string tiny = "<atom id='a1' elementType='C' x2='0' y2='0'/><atom id='a2' elementType='C' x2='1e-5' y2='0'/>";
  const std::string bond = "<bond atomRefs2='a1 a2' order='1'/>";
  // The scale is 19.2 / 1e-5 = 1.92e6. Times 1e303 that is 1.92e309, above the largest double of
  // about 1.8e308.
  EXPECT_EQ(error_of(mdoc(mol(tiny + "<atom id='a3' elementType='O' x2='1e303' y2='0'/>", bond))),
            "atom a3 lies too far from the rest of the drawing to be placed.");
  const auto d = drawing_of(mdoc("<reaction><reactantList>" + mol(tiny, bond) + "</reactantList><arrow x1='0' y1='0' "
                                 "x2='1e308' y2='0'/></reaction>",
                                 "<MTextBox><Field>far</Field><MPoint x='1e308' y='0'/></MTextBox>"
                                 "<MTextBox><Field>near</Field><MPoint x='1e-5' y='0'/></MTextBox>"));
  // An atom out of reach stops the read, but an arrow or a text out of reach is dropped. The text
  // "near" is the one annotation left: no replacement arrow is drawn either.
  ASSERT_EQ(d.annotations.size(), 1u);
  EXPECT_EQ(std::get<annotation::Text>(d.annotations[0]).text, "near");
  EXPECT_EQ(std::get<annotation::Text>(d.annotations[0]).role, TextRole::Caption);
}

TEST(MrvRead, ContractedPhenyl) {
  const auto d = drawing_of(fixture("acetophenone_ph.mrv"));
  const Molecule& m = d.molecule;
  // Acetophenone has nine heavy atoms. The six ring carbons become one atom, so 9 - 6 + 1 = 4,
  // with the label's atom last.
  ASSERT_EQ(m.atom_count(), 4u);
  ASSERT_EQ(m.bond_count(), 3u);
  const std::vector<AtomId> ids = m.atom_ids();
  const Atom& ph = *m.atom(ids[3]);
  EXPECT_EQ(ph.label, "Ph");
  EXPECT_EQ(ph.element.number, 6);
  EXPECT_TRUE(m.bond_between(ids[1], ids[3]));
  // The label stands where the group was attached, one bond from the carbonyl.
  EXPECT_NEAR(std::hypot(ph.x - m.atom(ids[1])->x, ph.y - m.atom(ids[1])->y), 19.2, 0.01);
  EXPECT_TRUE(d.notes.empty());
  ASSERT_EQ(d.names.size(), 1u);
  // A title is tied to an atom, here the first of its structure.
  EXPECT_EQ(d.names[0].first, ids[0]);
  EXPECT_EQ(d.names[0].second, "acetophenone");
}

TEST(MrvRead, AbbreviationsThatStayAtoms) {
  // A five-atom ring is no phenyl: its atoms stay, with a note.
  const std::string atoms = "<atom id='a1' elementType='C' x2='0' y2='0'/>"
                            "<atom id='a2' elementType='R' sgroupRef='sg1' x2='1' y2='0'/>";
  // The array form describes many atoms in one element: the nth word of each list belongs to the
  // nth atom, so the lists must have equal lengths. The 1 in sgroupAttachmentPoint marks r1 as the
  // atom to which the outside bond goes.
  std::string ring = "<atomArray atomID='r1 r2 r3 r4 r5' elementType='C C C C C' x2='1 2 3 2 1' y2='0 1 0 -1 -1' "
                     "sgroupAttachmentPoint='1 0 0 0 0'/><bondArray atomRef1='r1 r2 r3 r4 r5' "
                     "atomRef2='r2 r3 r4 r5 r1' order='1 1 1 1 1'/>";
  const auto group = [&](const std::string& title, const std::string& extra) {
    return mdoc("<molecule molID='m1'><atomArray>" + atoms + "</atomArray><bondArray><bond id='b1' atomRefs2='a1 a2' "
                "order='1'/></bondArray><molecule id='sg1' role='SuperatomSgroup' title='" + title + "'>" + ring +
                extra + "</molecule></molecule>");
  };
  const auto kept = drawing_of(group("Ph", ""));
  // These are a1 and the five ring atoms; a2, the placeholder that refers to sg1, is gone.
  EXPECT_EQ(kept.molecule.atom_count(), 6u);
  EXPECT_EQ(kept.notes, std::vector<std::string>{
                            "Shown as their atoms: Ph, abbreviations that could not be put back as labels."});
  // Without a title there is nothing to contract to, and no note.
  EXPECT_TRUE(drawing_of(group("", "")).notes.empty());

  // The outside bond is b1, and neither b5 nor b6 fits it. With two points to choose from the
  // reader does not guess.
  EXPECT_EQ(error_of(group("Ph", "<AttachmentPointArray><attachmentPoint atom='r1' bond='b5'/>"
                                 "<attachmentPoint atom='r2' bond='b6'/></AttachmentPointArray>")),
            "the abbreviation Ph has a bond with no attachment point");
  EXPECT_EQ(error_of(group("Ph", "<AttachmentPointArray><attachmentPoint atom='q9'/></AttachmentPointArray>")),
            "the abbreviation Ph attaches at atom q9, which it does not hold");
  // The attachment whose bond id matches is chosen.
  const auto by_bond = drawing_of(group("X", "<AttachmentPointArray><attachmentPoint atom='r3' bond='b0'/>"
                                             "<attachmentPoint atom='r4' bond='b1'/></AttachmentPointArray>"));
  const Molecule& m = by_bond.molecule;
  // Position 0 is a1 and the ring follows from 1, so position 4 is r4, the point listed for b1.
  EXPECT_TRUE(m.bond_between(m.atom_ids()[0], m.atom_ids()[4]));
}

TEST(MrvRead, AliasNote) {
  const auto one = drawing_of(mdoc(mol("<atom id='a1' elementType='C' mrvAlias='Me'/><atom id='a2' elementType='*' "
                                       "mrvAlias='X'/>")));
  // Two atoms have an alias and the note counts one: the * has no element of its own, so X becomes
  // its label, while Me over a carbon is dropped. back() is used because these atoms have no
  // coordinates either, and that note comes first.
  EXPECT_EQ(one.notes.back(), "1 atom alias (text Marvin draws over an atom) shown as the element underneath.");
  EXPECT_FALSE(nth_atom(one.molecule, 0).label);
  EXPECT_EQ(nth_atom(one.molecule, 1).label, "X");
  const auto two = drawing_of(mdoc(mol("<atom id='a1' elementType='C' mrvAlias='Me'/><atom id='a2' elementType='O' "
                                       "mrvAlias='OH'/>")));
  EXPECT_EQ(two.notes.back(), "2 atom aliases (text Marvin draws over an atom) shown as the elements underneath.");
}

// A reaction of one reactant at x 0 to 1.54 and one product at 10 to 11.54,
// with this arrow element and these graphics.
std::string reaction_2d(const std::string& arrow, const std::string& graphics = "") {
  return mdoc("<reaction><reactantList>" +
                  mol("<atom id='a1' elementType='C' x2='0' y2='0'/><atom id='a2' elementType='O' x2='1.54' y2='0'/>",
                      "<bond atomRefs2='a1 a2' order='1'/>") +
                  "</reactantList><productList>" +
                  mol("<atom id='a1' elementType='C' x2='10' y2='0'/><atom id='a2' elementType='N' x2='11.54' y2='0'/>",
                      "<bond atomRefs2='a1 a2' order='1'/>") +
                  "</productList>" + arrow + "</reaction>",
              graphics);
}

TEST(MrvRead, ReactionArrows) {
  struct Case {
    std::string type;
    ArrowKind kind;
    bool phrase;
  };
  // Case and blanks around the type do not matter, and an empty or missing type is a plain forward
  // arrow. FOO is drawn as one too, but with a note, which phrase expects.
  const Case cases[] = {
      {"", ArrowKind::Forward, false},
      {" type='DEFAULT'", ArrowKind::Forward, false},
      {" type=''", ArrowKind::Forward, false},
      {" type='equilibrium'", ArrowKind::Equilibrium, false},
      {" type='RESONANCE'", ArrowKind::Resonance, false},
      {" type='Retrosynthetic '", ArrowKind::Retrosynthetic, false},
      {" type='FOO'", ArrowKind::Forward, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const auto d = drawing_of(reaction_2d("<arrow" + c.type + " x1='3' y1='1' x2='8' y2='1'/>"));
    ASSERT_EQ(d.annotations.size(), 1u);
    const auto& a = std::get<annotation::Arrow>(d.annotations[0]);
    EXPECT_EQ(a.kind, c.kind);
    // 3 * 19.2 / 1.54 is about 37.40, and the 1 in y becomes about -12.47.
    EXPECT_NEAR(a.x1, 3 * 19.2 / 1.54, 1e-9);
    EXPECT_NEAR(a.y2, -19.2 / 1.54, 1e-9);
    EXPECT_EQ(d.notes.empty(), !c.phrase);
    if (c.phrase) {
      EXPECT_EQ(d.notes[0], "Left out: the reaction arrow's own style (drawn as a plain reaction arrow). The atoms are all here.");
    }
  }
  // Without a usable arrow, one is drawn between reactants and products.
  for (const std::string& arrow : {std::string(), std::string("<arrow x1='3' y1='x' x2='8' y2='1'/>")}) {
    const auto d = drawing_of(reaction_2d(arrow));
    ASSERT_EQ(d.annotations.size(), 1u) << arrow;
    const auto& a = std::get<annotation::Arrow>(d.annotations[0]);
    // The reactant ends at 1.54, which is 19.2 units, and the product starts at 10, about 124.68.
    // The arrow keeps 19.2 clear on each side: from 38.4 to about 105.48. One unreadable
    // coordinate, as in y1='x', is enough to get this arrow.
    EXPECT_NEAR(a.x1, 19.2 + 19.2, 1e-9);
    EXPECT_NEAR(a.x2, 10 * 19.2 / 1.54 - 19.2, 1e-9);
    EXPECT_EQ(a.kind, ArrowKind::Forward);
  }
}

TEST(MrvRead, ConditionsUnderTheArrow) {
  const std::string graphics =
      "<MTextBox><Field name='text'>{D font=SansSerif}{fg=#000000}reflux</Field><MPoint x='5' y='0.5'/>"
      "<MPoint x='6' y='0.5'/></MTextBox>"
      "<MTextBox><Field>+</Field><MPoint x='5.5' y='0.5'/></MTextBox>"
      "<MTextBox><Field>far</Field><MPoint x='5.5' y='-5'/></MTextBox>"
      "<MTextBox><Field>above</Field><MPoint x='5.5' y='1.2'/></MTextBox>";
  const auto d = drawing_of(reaction_2d("<arrow x1='3' y1='1' x2='8' y2='1'/>", graphics));
  ASSERT_EQ(d.annotations.size(), 5u);
  const double scale = 19.2 / 1.54, mid = -scale;
  const auto& reflux = std::get<annotation::Text>(d.annotations[1]);
  EXPECT_EQ(reflux.text, "reflux");
  EXPECT_EQ(reflux.role, TextRole::Conditions);
  // Two points make a box with its middle at 5.5, 0.5, below the arrow at 1. As a condition the
  // text leaves its own height and goes 11.52 under the line, with x kept.
  EXPECT_NEAR(reflux.x, 5.5 * scale, 1e-9);
  EXPECT_NEAR(reflux.y, mid + 11.52, 1e-9);
  EXPECT_EQ(reflux.align, Align::Center);
  const auto& plus = std::get<annotation::Text>(d.annotations[2]);
  // The + is as near to the arrow as reflux but stays a caption at its own place: it is a reaction
  // sign, not a condition.
  EXPECT_EQ(plus.role, TextRole::Caption);
  EXPECT_NEAR(plus.y, -0.5 * scale, 1e-9);
  const auto& far = std::get<annotation::Text>(d.annotations[3]);
  // A y of -5 is 6 file units under the arrow, too far to belong to it.
  EXPECT_EQ(far.role, TextRole::Caption);
  EXPECT_NEAR(far.y, 5 * scale, 1e-9);
  const auto& above = std::get<annotation::Text>(d.annotations[4]);
  EXPECT_EQ(above.role, TextRole::Conditions);
  // 1.2 is above the arrow, so the text goes to 11.52 over the line instead.
  EXPECT_NEAR(above.y, mid - 11.52, 1e-9);
}

TEST(MrvRead, Graphics) {
  const std::string graphics =
      "<MPolyline headLength=' 0.5 '><MPoint x='0' y='0'/><MPoint x='1.54' y='0'/></MPolyline>"
      "<MPolyline arcAngle='30'><MPoint x='0' y='0'/><MPoint x='0' y='1'/></MPolyline>"
      "<MPolyline><MPoint x='0' y='0'/><MPoint x='1' y='1'/><MPoint x='2' y='0'/></MPolyline>"
      "<MTextBox><Field name='other'>no</Field><Field>{b}{i}</Field><MPoint x='0' y='0'/></MTextBox>"
      "<MTextBox><Field>text</Field></MTextBox>"
      "<MNameTextBox><Field name='text'>name}</Field><MPoint x='1' y='2'/><MPoint x='3' y='4'/></MNameTextBox>"
      "<MReactionSign><MPoint x='0' y='0'/></MReactionSign>"
      "<MReactionSign><Field>{x}=</Field><MPoint x='0' y='0'/></MReactionSign>"
      "<MBracket/><MRectangle/><MEllipse/><MEFlow/><MSomethingElse/>"
      "<MElectronContainer><MElectron atomRefs='m1.a1'/><MElectron atomRefs='m1.a1'/></MElectronContainer>"
      "<MElectronContainer><MElectron atomRefs='m1.a1'/><MElectron atomRefs='m1.a2'/></MElectronContainer>"
      "<MElectronContainer><MElectron atomRefs='m1.a9'/><MElectron atomRefs='m1.a9'/></MElectronContainer>";
  const auto d = drawing_of(mdoc(mol("<atom id='a1' elementType='O' x2='0' y2='0'/><atom id='a2' elementType='C' "
                                     "x2='1.54' y2='0'/>",
                                     "<bond atomRefs2='a1 a2' order='1'/>", " molID='m1'"),
                                 graphics));
  // Five of the elements give annotations: two lines, the name and two signs. Dropped are the line
  // of three points, the text box whose usable field is empty once its {} codes are removed, since
  // a field named other does not count, and the box without a point to stand at.
  ASSERT_EQ(d.annotations.size(), 5u);
  const auto& head = std::get<annotation::Arrow>(d.annotations[0]);
  EXPECT_EQ(head.kind, ArrowKind::Forward);
  EXPECT_NEAR(head.x2, 19.2, 1e-9);
  EXPECT_EQ(std::get<annotation::Arrow>(d.annotations[1]).kind, ArrowKind::Plain);
  const auto& name = std::get<annotation::Text>(d.annotations[2]);
  EXPECT_EQ(name.text, "name}");
  EXPECT_NEAR(name.x, 2 * 19.2 / 1.54, 1e-9);
  EXPECT_NEAR(name.y, -3 * 19.2 / 1.54, 1e-9);
  EXPECT_EQ(std::get<annotation::Text>(d.annotations[3]).text, "+");
  EXPECT_EQ(std::get<annotation::Text>(d.annotations[4]).text, "=");
  // Two electrons on the same atom are a lone pair. A pair shared by a1 and a2 adds none, and a9,
  // which does not exist, is passed over without an error.
  EXPECT_EQ(nth_atom(d.molecule, 0).electrons.lone_pairs, 1);
  EXPECT_EQ(nth_atom(d.molecule, 1).electrons.lone_pairs, 0);
  // What was left out is joined into one note in an order that is not the document's: brackets
  // come first though the lines stand before them.
  EXPECT_EQ(d.notes, std::vector<std::string>{"Left out: brackets, electron-flow arrows, lines of more than two points, "
                                              "shapes, the bend of curved arrows (drawn straight). The atoms are all "
                                              "here."});
}

TEST(MrvRead, GraphicsWithoutStructures) {
  const auto text_only = drawing_of(mdoc("", "<MTextBox><Field>note</Field><MPoint x='1.54' y='0'/></MTextBox>"));
  EXPECT_EQ(text_only.molecule.atom_count(), 0u);
  ASSERT_EQ(text_only.annotations.size(), 1u);
  EXPECT_NEAR(std::get<annotation::Text>(text_only.annotations[0]).x, 19.2, 1e-9);
  EXPECT_TRUE(text_only.notes.empty());
  // Reaction signs need a drawing to sit in.
  EXPECT_EQ(error_of(mdoc("", "<MReactionSign><MPoint x='0' y='0'/></MReactionSign><MBracket/>")),
            "the file holds no structure.");
}

TEST(MrvRead, ReactionWithoutCoordinates) {
  const auto d = drawing_of(fixture("esterification.mrv"));
  EXPECT_EQ(d.notes, std::vector<std::string>{kNoCoordinates});
  const Molecule& m = d.molecule;
  // Heavy atoms of ethanol, acetic acid, sulfuric acid and ethyl acetate, in the order reactants,
  // agent, product. The slices taken below rely on that order.
  ASSERT_EQ(m.atom_count(), 3u + 4u + 5u + 6u);
  // Every structure keeps its title.
  std::vector<std::string> titles;
  for (const auto& [atom, title] : d.names) titles.push_back(title);
  EXPECT_EQ(titles, (std::vector<std::string>{"ethanol", "acetic acid", "sulfuric acid", "ethyl acetate"}));
  // In a row: ethanol + acetic acid, the arrow with sulfuric acid above it,
  // ethyl acetate.
  std::vector<std::vector<AtomId>> parts(4);
  const std::vector<AtomId> ids = m.atom_ids();
  const std::size_t sizes[] = {3, 4, 5, 6};
  std::size_t k = 0;
  for (std::size_t p = 0; p < 4; ++p)
    for (std::size_t i = 0; i < sizes[p]; ++i) parts[p].push_back(ids[k++]);
  const auto ethanol = extent(m, parts[0]), acid = extent(m, parts[1]), agent = extent(m, parts[2]),
             ester = extent(m, parts[3]);
  ASSERT_EQ(d.annotations.size(), 2u);
  const auto& plus = std::get<annotation::Text>(d.annotations[0]);
  const auto& arrow = std::get<annotation::Arrow>(d.annotations[1]);
  EXPECT_NEAR(ethanol->min_x, 0.0, 1e-9);
  // The row runs left to right from x 0, so each piece must end before the next begins.
  EXPECT_LT(ethanol->max_x, plus.x);
  EXPECT_LT(plus.x, acid->min_x);
  EXPECT_NEAR(arrow.x1, acid->max_x + 19.2, 1e-9);
  // y grows downward, so the lowest edge of the agent lies 15.36, or 0.8 bond lengths, above y 0.
  EXPECT_NEAR(agent->max_y, -15.36, 1e-9);
  EXPECT_NEAR(ester->min_x, arrow.x2 + 19.2, 1e-9);
  // The sulfur has four bonds.
  EXPECT_EQ(m.bonds_of(parts[2][0]).size(), 4u);
}

TEST(MrvRead, TextHelpers) {
  // Text in braces is formatting and goes, nested braces included; a closing brace with no partner
  // is kept, and blanks at the ends are trimmed.
  const std::pair<const char*, const char*> texts[] = {
      {"{D font=SansSerif}{fg=#000}Hello", "Hello"},
      {" a{b{c}d}e ", "ae"},
      {"}x{", "}x"},
      {"{only}", ""},
  };
  for (const auto& [in, out] : texts) EXPECT_EQ(plain_text(in), out) << in;
  // A word that is no known type gives an empty result rather than a forward arrow, so a caller
  // can tell the two apart.
  EXPECT_FALSE(arrow_kind("Forward"));
  EXPECT_EQ(arrow_kind(" default "), ArrowKind::Forward);
  EXPECT_FALSE(center({}));
  // The middle of the box around the points, not their mean: x is (0 + 4) / 2 = 2, where the mean
  // would be 5 / 3.
  EXPECT_EQ(center({{0, 0}, {4, 2}, {1, -2}}), (std::pair<double, double>{2, 0}));
}

}  // namespace
}  // namespace kelvane::formats::mrv
