/*
 * Checks the CML writer by building small drawings in memory or reading molfiles, writing them out
 * and examining the text. The first tests compare text exactly, down to indentation and attribute
 * order, so a change of layout in the writer shows up there. The later ones look for chosen
 * attributes and then pass the output through mrv::read, comparing radicals, hydrogens, formulas
 * or stereo configuration with the molecule that was written. Each test builds its own documents,
 * so they can run in any order; the header text is the only thing some of them share.
 */
#include "formats/cml_writer.h"

#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "chem/formula.h"
#include "chem/valence.h"
#include "formats/molfile.h"
#include "formats/mrv_document.h"
#include "graph_builder.h"
#include "stereo/stereo.h"

namespace kelvane::formats::cml {
namespace {

using kelvane::testing::add_atom;

// Expected opening of the output, compared byte for byte. It ends after the opening cml tag and
// its newline, so a test appends the molecules and the closing tag itself.
constexpr std::string_view kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<cml xmlns=\"http://www.xml-cml.org/schema\" convention=\"conventions:molecular\" "
    "xmlns:conventions=\"http://www.xml-cml.org/convention/\">\n";

// A document with no atoms must give no molecule element at all, not an empty one.
TEST(CmlWriter, EmptyDrawingGivesTheFrameAlone) {
  EXPECT_EQ(write(Document{}), std::string(kHeader) + "</cml>\n");
}

// One drawing with three unconnected groups of atoms must come out as three molecule elements,
// with atom and bond ids starting again at 1 in each. The ion is the fourth atom added, yet it is
// a1 of m2.
TEST(CmlWriter, StructuresAtomsAndBonds) {
  Document d;
  Molecule& m = d.molecule;
  const AtomId c = add_atom(m, 6, 0, 0);
  // Drawing units are divided by 19.2 and y changes sign, so (19.2, -9.6) is written as 1.0000 and
  // 0.5000. The sign change is also why a y of 0 is expected as -0.0000.
  const AtomId o = add_atom(m, 8, 19.2, -9.6);
  // Gives a value that needs rounding: -10 / 19.2 is -0.52083, written with four decimals as
  // -0.5208.
  const AtomId n = add_atom(m, 7, -10, 38.4);
  m.add_bond(c, o, BondOrder::Double);
  m.add_bond(c, n, BondOrder::Single, BondStereo::Wedge);
  // The second structure: an ion with a label, and an unknown element.
  const AtomId ion = add_atom(m, 11, 96, 0, "Na<+>");
  m.atom_mut(ion)->charge = 1;
  m.atom_mut(ion)->isotope = 23;
  // Zero is a stated count and must be written as hydrogenCount="0"; atoms whose count is left
  // unset here get no such attribute.
  m.atom_mut(ion)->hydrogens = 0;
  // Element number 0 is written as R, and a number with no known element, such as 120, as a
  // question mark.
  const AtomId r = add_atom(m, 0, 115.2, 0);
  const AtomId odd = add_atom(m, 120, 134.4, 0);
  // A hydrogen bond still joins its atoms into one molecule, so the ion and the R atom share m2,
  // and it is written with order 1.
  m.add_bond(ion, r, BondOrder::Hydrogen);
  m.add_bond(r, odd, BondOrder::Single, BondStereo::Hash);
  // A third structure: one atom whose label is its own symbol.
  const AtomId cl = add_atom(m, 17, 0, 96, "Cl");
  // The label equals the element symbol, so no title is expected on this atom, unlike the ion with
  // its Na<+> label. The stated hydrogen is written all the same.
  m.atom_mut(cl)->hydrogens = 1;
  // The name is attached through one atom but becomes the title of the whole molecule holding it.
  // The ampersand and quotes check escaping inside an attribute.
  d.names.set(m, ion, "salt & \"pepper\"");

  EXPECT_EQ(write(d), std::string(kHeader) +
                          "  <molecule id=\"m1\">\n"
                          "    <atomArray>\n"
                          "      <atom id=\"a1\" elementType=\"C\" x2=\"0.0000\" y2=\"-0.0000\"/>\n"
                          "      <atom id=\"a2\" elementType=\"O\" x2=\"1.0000\" y2=\"0.5000\"/>\n"
                          "      <atom id=\"a3\" elementType=\"N\" x2=\"-0.5208\" y2=\"-2.0000\"/>\n"
                          "    </atomArray>\n"
                          "    <bondArray>\n"
                          "      <bond id=\"b1\" atomRefs2=\"a1 a2\" order=\"2\"/>\n"
                          "      <bond id=\"b2\" atomRefs2=\"a1 a3\" order=\"1\">\n"
                          "        <bondStereo>W</bondStereo>\n"
                          "      </bond>\n"
                          "    </bondArray>\n"
                          "  </molecule>\n"
                          "  <molecule id=\"m2\" title=\"salt &amp; &quot;pepper&quot;\">\n"
                          "    <atomArray>\n"
                          "      <atom id=\"a1\" elementType=\"Na\" x2=\"5.0000\" y2=\"-0.0000\" formalCharge=\"1\" "
                          "isotopeNumber=\"23\" hydrogenCount=\"0\" title=\"Na&lt;+&gt;\"/>\n"
                          "      <atom id=\"a2\" elementType=\"R\" x2=\"6.0000\" y2=\"-0.0000\"/>\n"
                          "      <atom id=\"a3\" elementType=\"?\" x2=\"7.0000\" y2=\"-0.0000\"/>\n"
                          "    </atomArray>\n"
                          "    <bondArray>\n"
                          "      <bond id=\"b1\" atomRefs2=\"a1 a2\" order=\"1\"/>\n"
                          "      <bond id=\"b2\" atomRefs2=\"a2 a3\" order=\"1\">\n"
                          "        <bondStereo>H</bondStereo>\n"
                          "      </bond>\n"
                          "    </bondArray>\n"
                          "  </molecule>\n"
                          "  <molecule id=\"m3\">\n"
                          "    <atomArray>\n"
                          "      <atom id=\"a1\" elementType=\"Cl\" x2=\"0.0000\" y2=\"-5.0000\" hydrogenCount=\"1\"/>\n"
                          "    </atomArray>\n"
                          "  </molecule>\n"
                          "</cml>\n");
}

// Each row pairs a bond's order and mark with the exact bond element expected. Orders without a
// form of their own here, quadruple and dative, fall back to 1, and the hollow wedge and bold
// styles leave no bondStereo behind.
TEST(CmlWriter, BondOrdersAndMarks) {
  struct Case {
    BondOrder order;
    BondStereo stereo;
    const char* text;
  };
  const Case cases[] = {
      {BondOrder::Triple, BondStereo::Plain, "      <bond id=\"b1\" atomRefs2=\"a1 a2\" order=\"3\"/>\n"},
      {BondOrder::Aromatic, BondStereo::Plain, "      <bond id=\"b1\" atomRefs2=\"a1 a2\" order=\"A\"/>\n"},
      {BondOrder::Quadruple, BondStereo::Plain, "      <bond id=\"b1\" atomRefs2=\"a1 a2\" order=\"1\"/>\n"},
      {BondOrder::Dative, BondStereo::Plain, "      <bond id=\"b1\" atomRefs2=\"a1 a2\" order=\"1\"/>\n"},
      {BondOrder::Single, BondStereo::HollowWedge, "      <bond id=\"b1\" atomRefs2=\"a1 a2\" order=\"1\"/>\n"},
      {BondOrder::Single, BondStereo::Bold, "      <bond id=\"b1\" atomRefs2=\"a1 a2\" order=\"1\"/>\n"},
      {BondOrder::Double, BondStereo::Wavy,
       "      <bond id=\"b1\" atomRefs2=\"a1 a2\" order=\"2\">\n"
       "        <bondStereo convention=\"MDL\" conventionValue=\"4\"/>\n"
       "      </bond>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Document d;
    // The bond runs from the second atom to the first, as drawn.
    const AtomId a = add_atom(d.molecule, 6, 0, 0);
    const AtomId b = add_atom(d.molecule, 6, 19.2, 0);
    d.molecule.add_bond(a, b, c.order, c.stereo);
    const std::string out = write(d);
    const std::size_t start = out.find("    <bondArray>\n");
    // Has to stop the test here, since substr with npos as its start would throw.
    ASSERT_NE(start, std::string::npos);
    // Compares everything from the bond array to the end of the output, so an extra bond or a
    // stray stereo element fails as well.
    EXPECT_EQ(out.substr(start), "    <bondArray>\n" + std::string(c.text) + "    </bondArray>\n  </molecule>\n</cml>\n");
  }
}

TEST(CmlWriter, RadicalsKeepTheirSpinAndHydrogens) {
  // Molfiles with radicals (M  RAD) written by RDKit and Open Babel: the
  // radical's atom states its spin multiplicity and the hydrogen count that
  // leaves room for it, which readers that fill atoms up to their usual
  // valence would otherwise miss; no other atom states a count.
  struct Case {
    const char* file;
    std::uint32_t atom;  // 1-based, as in the CML
    const char* stated;
  };
  // The counts follow from the valence left over. The propyl radical carbon has one bond and one
  // unpaired electron, so 4 - 1 - 1 leaves 2 hydrogens; in propylidene two places are taken, so 4
  // - 1 - 2 leaves 1 for triplet and singlet alike, and only the multiplicity tells them apart.
  const Case cases[] = {
      {"propyl_radical.mol", 1, " hydrogenCount=\"2\" spinMultiplicity=\"2\"/>"},
      {"propyl_radical_v3000.mol", 1, " hydrogenCount=\"2\" spinMultiplicity=\"2\"/>"},
      {"methyl_rdkit.mol", 1, " hydrogenCount=\"3\" spinMultiplicity=\"2\"/>"},
      {"tempo_rdkit.mol", 11, " hydrogenCount=\"0\" spinMultiplicity=\"2\"/>"},
      {"propylidene_triplet.mol", 1, " hydrogenCount=\"1\" spinMultiplicity=\"3\"/>"},
      {"propylidene_singlet_obabel.mol", 1, " hydrogenCount=\"1\" spinMultiplicity=\"1\"/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::ifstream in(std::string(KELVANE_TESTDATA) + "/molfile/" + c.file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto read = molfile::read(text.str());
    ASSERT_TRUE(read) << read.error().message();
    Document d;
    d.molecule = std::move(read->molecule);
    const std::string out = write(d);
    // The closing quote and space keep a1 from also matching a10 or a11, which matters for the
    // larger molecules.
    const std::string tag = "<atom id=\"a" + std::to_string(c.atom) + "\" ";
    const std::size_t at = out.find(tag);
    ASSERT_NE(at, std::string::npos);
    // Cuts the output at the end of the atom's own line, so the stated attributes must be the last
    // ones on it.
    EXPECT_TRUE(out.substr(0, out.find('\n', at)).ends_with(c.stated)) << out;
    // First and last occurrence coincide only when a single atom states a count; the check above
    // has already shown that it is there.
    EXPECT_EQ(out.find("hydrogenCount"), out.rfind("hydrogenCount"));

    // Read back, every atom has its radical and its hydrogens.
    const auto back = mrv::read(out);
    ASSERT_TRUE(back) << back.error();
    const Molecule& again = std::get<MrvContent::Drawing>(back->value).molecule;
    ASSERT_EQ(again.atom_count(), d.molecule.atom_count());
    for (std::uint32_t i = 0; i < again.atom_count(); ++i) {
      // Atoms are paired by position, which relies on both the writer and the reader keeping their
      // order.
      const AtomId was = d.molecule.atom_ids()[i], is = again.atom_ids()[i];
      EXPECT_EQ(again.atom(is)->radical, d.molecule.atom(was)->radical) << i;
      EXPECT_EQ(valence::implicit_hydrogens(again, is), valence::implicit_hydrogens(d.molecule, was)) << i;
    }
  }
}

TEST(CmlWriter, DativeBondsKeepTheHydrogensOfTheirAtoms) {
  // A dative bond counts toward neither atom's valence here but is written
  // as a single bond, which readers count: each end states its hydrogens.
  // Cisplatin as RDKit writes it (two type 9 bonds), and an amine-borane.
  std::ifstream in(std::string(KELVANE_TESTDATA) + "/molfile/cisplatin_dative_rdkit.mol", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto cisplatin = molfile::read(text.str());
  ASSERT_TRUE(cisplatin) << cisplatin.error().message();
  Molecule borane;
  const AtomId n = add_atom(borane, 7, 0, 0), b = add_atom(borane, 5, 19.2, 0);
  borane.add_bond(n, b, BondOrder::Dative);
  // Readers take the count as all of an atom's hydrogens, those drawn as
  // atoms too: the amine-borane with one of its N-H drawn, and ethane
  // written [H][CH2]C.
  Molecule drawn_h = borane;
  // AtomId{0, 0} is the nitrogen, the first atom added, and the copy keeps its id. The copy is
  // taken before borane is moved into the table below.
  drawn_h.add_bond(AtomId{0, 0}, add_atom(drawn_h, 1, -19.2, 0), BondOrder::Single);
  Molecule ethane;
  const AtomId h = add_atom(ethane, 1, 0, 0), c1 = add_atom(ethane, 6, 19.2, 0), c2 = add_atom(ethane, 6, 38.4, 0);
  ethane.add_bond(h, c1, BondOrder::Single);
  ethane.add_bond(c1, c2, BondOrder::Single);
  // The middle carbon states 2 hydrogens besides the drawn one, so 2 + 1 = 3 is the count expected
  // in the output.
  ethane.atom_mut(c1)->hydrogens = 2;
  struct Case {
    const char* what;
    Molecule molecule;
    std::vector<const char*> stated;  // per atom, the hydrogenCount written
  };
  // In the amine-borane, a reader counting the written single bond would fill N and B only to 3 -
  // 1 = 2 hydrogens each, hence the stated 3. A null entry means the atom must carry no count.
  const Case cases[] = {
      {"cisplatin", std::move(cisplatin->molecule), {"3", nullptr, "3", nullptr, nullptr}},
      {"amine-borane", std::move(borane), {"3", "3"}},
      {"amine-borane with an N-H drawn", std::move(drawn_h), {"3", "3", nullptr}},
      {"ethane with an H drawn", std::move(ethane), {nullptr, "3", nullptr}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Document d;
    d.molecule = c.molecule;
    const std::string out = write(d);
    for (std::size_t i = 0; i < c.stated.size(); ++i) {
      const std::size_t at = out.find("<atom id=\"a" + std::to_string(i + 1) + "\" ");
      ASSERT_NE(at, std::string::npos);
      const std::string line = out.substr(at, out.find('\n', at) - at);
      // For a null entry the search is for the bare attribute name, so any count at all fails;
      // otherwise the exact value must be present. The comparison below covers both cases.
      const std::string want = c.stated[i] ? std::string(" hydrogenCount=\"") + c.stated[i] + "\"" : "hydrogenCount";
      EXPECT_EQ(line.find(want) != std::string::npos, c.stated[i] != nullptr) << line;
    }
    const auto back = mrv::read(out);
    ASSERT_TRUE(back) << back.error();
    // The formula counts drawn and implied hydrogens together, so a drawn hydrogen that was
    // counted twice or lost on the way would change it.
    EXPECT_EQ(formula::formula(std::get<MrvContent::Drawing>(back->value).molecule).hill(),
              formula::formula(d.molecule).hill());
  }
}

TEST(CmlWriter, DepthBecomesWedges) {
  // Depth without a centre leaves no mark; x and y are written, depth is not.
  Document d;
  const AtomId a = add_atom(d.molecule, 6, 0, 0);
  d.molecule.atom_mut(a)->depth = 5;
  const AtomId b = add_atom(d.molecule, 6, 19.2, 0);
  d.molecule.add_bond(a, b);
  const std::string flat = write(d);
  EXPECT_EQ(flat.find("bondStereo"), std::string::npos);
  EXPECT_NE(flat.find("<atom id=\"a2\" elementType=\"C\" x2=\"1.0000\" y2=\"-0.0000\"/>"), std::string::npos);

  // A centre stated by depth alone (CHFClBr) comes back with its
  // configuration, drawn with one mark.
  for (const double sign : {1.0, -1.0}) {
    SCOPED_TRACE(sign);
    Document c;
    const AtomId centre = add_atom(c.molecule, 6, 0, 0);
    const double k = 11.0;
    // With the carbon at the origin, the three halogens sit on corners of a regular tetrahedron,
    // (k, k, k), (-k, -k, k) and (k, -k, -k). The free corner (-k, k, -k) is left to the implied
    // hydrogen.
    for (const auto& [z, x, y, depth] : {std::array<double, 4>{9, k, k, k}, std::array<double, 4>{17, -k, -k, k},
                                         std::array<double, 4>{35, k, -k, -k}}) {
      const AtomId n = add_atom(c.molecule, static_cast<int>(z), x, y);
      c.molecule.atom_mut(n)->depth = sign * depth;
      c.molecule.add_bond(centre, n);
    }
    // Taken before writing, as the reference. Exactly one centre must be recognised from depth
    // alone, or the comparison below would have nothing to compare.
    const auto stated = stereo::snapshot(c.molecule);
    ASSERT_EQ(stated.size(), 1u);
    const std::string text = write(c);
    const std::size_t mark = text.find("<bondStereo>");
    ASSERT_NE(mark, std::string::npos) << text;
    // Searching on from just past the first mark shows that there is no second one.
    EXPECT_EQ(text.find("<bondStereo>", mark + 1), std::string::npos) << text;
    const auto back = mrv::read(text);
    ASSERT_TRUE(back) << back.error();
    const auto* drawing = std::get_if<MrvContent::Drawing>(&back->value);
    ASSERT_NE(drawing, nullptr);
    const auto read = stereo::snapshot(drawing->molecule);
    ASSERT_EQ(read.size(), 1u);
    // Parity has meaning only relative to the order of the neighbours, so that order must match
    // before equal parities show the same configuration.
    EXPECT_EQ(read[0].neighbors, stated[0].neighbors);
    EXPECT_EQ(read[0].parity, stated[0].parity);
  }
}

}  // namespace
}  // namespace kelvane::formats::cml
