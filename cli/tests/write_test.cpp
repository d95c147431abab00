#include "write.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <expected>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cdx_decoder.h"
#include "cdxml_drawings.h"
#include "chem/abbrev.h"
#include "chem/formula.h"
#include "chem/substructure.h"
#include "files.h"
#include "formats/cdxml.h"
#include "formats/molfile.h"
#include "formats/smiles.h"
#include "load.h"
#include "stereo/stereo.h"
#include "stereo_reading.h"
#include "text/text.h"

namespace kelvane_cli {
namespace {

using kelvane::Atom;
using kelvane::AtomId;
using kelvane::Document;
using kelvane::Molecule;
namespace molfile = kelvane::formats::molfile;

Document from_file(const char* name) {
  const auto bytes = read_file(std::string(KELVANE_TESTDATA "/") + name);
  EXPECT_TRUE(bytes) << name;
  auto doc = load(bytes.value_or(""), Format::Molfile);
  EXPECT_TRUE(doc) << name;
  return doc ? std::move(*doc) : Document{};
}

// A chain of nine carbons; atoms 1-2, 3-4 and 5-6 are three units of a
// repeat between atom 0 and the tail 7-8, compressed in the document.
Document repeat_document() {
  Document d;
  std::vector<AtomId> ids;
  for (int i = 0; i < 9; ++i) {
    Atom a;
    a.element = *kelvane::Element::from_symbol("C");
    a.x = 16.6 * i;
    a.y = i % 2 ? -9.6 : 0.0;
    ids.push_back(d.molecule.add_atom(a));
    if (i > 0) d.molecule.add_bond(ids[i - 1], ids[i]);
  }
  kelvane::repeat::Run run;
  for (int u = 0; u < 3; ++u) run.units.push_back({ids[1 + 2 * u], ids[2 + 2 * u]});
  run.spines = run.units;
  run.before = ids[0];
  run.after = ids[7];
  auto g = kelvane::repeat::compress(d.molecule, run);
  EXPECT_TRUE(g);
  if (g) d.repeats.slots.push_back(std::move(*g));
  return d;
}

TEST(Write, EmptyDocumentGivesACompleteMolfile) {
  const Document empty;
  const auto text = write(empty, Format::Molfile, "Untitled");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, molfile::write_v3000(Molecule{}, "Untitled"));
  EXPECT_TRUE(text->ends_with("M  V30 END CTAB\nM  END\n"));
}

TEST(Write, MolfileRoundTripKeepsWhatTheFileStates) {
  for (const char* name : {"cli/stereo_v3000.mol", "molfile/kitchen_sink_v2000.mol", "molfile/ferrocene_v3000.mol"}) {
    const Document doc = from_file(name);
    const auto text = write(doc, Format::Molfile, "t");
    ASSERT_TRUE(text) << name;
    EXPECT_EQ(text->find("SGROUP"), std::string::npos);
    const auto back = molfile::read(*text);
    ASSERT_TRUE(back) << name << ": " << back.error().message();
    const Molecule& a = doc.molecule;
    const Molecule& b = back->molecule;
    ASSERT_EQ(a.atom_count(), b.atom_count()) << name;
    ASSERT_EQ(a.bond_count(), b.bond_count()) << name;
    ASSERT_EQ(a.multis().size(), b.multis().size()) << name;
    const auto ia = a.atom_ids(), ib = b.atom_ids();
    for (std::size_t i = 0; i < ia.size(); ++i) {
      const Atom &x = *a.atom(ia[i]), &y = *b.atom(ib[i]);
      EXPECT_EQ(x.element.number, y.element.number) << name << " atom " << i;
      EXPECT_EQ(x.charge, y.charge) << name << " atom " << i;
      EXPECT_EQ(x.isotope, y.isotope) << name << " atom " << i;
      EXPECT_EQ(x.radical, y.radical) << name << " atom " << i;
      EXPECT_EQ(x.hydrogens, y.hydrogens) << name << " atom " << i;
      EXPECT_EQ(x.stereo_group, y.stereo_group) << name << " atom " << i;
      EXPECT_EQ(x.label, y.label) << name << " atom " << i;
      EXPECT_NEAR(x.x, y.x, 0.001) << name << " atom " << i;
      EXPECT_NEAR(x.y, y.y, 0.001) << name << " atom " << i;
    }
    const auto ba = a.bond_ids(), bb = b.bond_ids();
    for (std::size_t i = 0; i < ba.size(); ++i) {
      EXPECT_EQ(a.bond(ba[i])->order, b.bond(bb[i])->order) << name << " bond " << i;
      EXPECT_EQ(a.bond(ba[i])->stereo, b.bond(bb[i])->stereo) << name << " bond " << i;
    }
  }
}

TEST(Write, RepeatingUnitsBecomeAMultipleGroup) {
  const Document doc = repeat_document();
  ASSERT_TRUE(doc.repeats.any());
  const auto text = write(doc, Format::Molfile, "chain");
  ASSERT_TRUE(text);
  const std::string block =
      "M  V30 BEGIN SGROUP\n"
      "M  V30 1 MUL 0 ATOMS=(6 2 3 4 5 6 7) PATOMS=(2 2 3) MULT=3\n"
      "M  V30 END SGROUP\n"
      "M  V30 END CTAB\n";
  EXPECT_NE(text->find(block), std::string::npos) << *text;
  EXPECT_NE(text->find("M  V30 COUNTS 9 8 1 0 0\n"), std::string::npos) << *text;
  // The units are written drawn out, and the document keeps them compressed.
  const auto back = molfile::read(*text);
  ASSERT_TRUE(back);
  for (const AtomId id : back->molecule.atom_ids()) EXPECT_FALSE(back->molecule.atom(id)->hidden);
  EXPECT_TRUE(doc.molecule.atom(AtomId{3, 0})->hidden);
  const auto plain = molfile::write_v3000(*doc.plain(), "chain");
  EXPECT_NE(plain, *text);
  EXPECT_EQ(with_mul_sgroups(plain, *doc.plain(), kelvane::repeat::Groups{}), plain);
}

TEST(Write, GroupWithoutNumberedAtomsIsLeftOut) {
  Document doc = repeat_document();
  kelvane::repeat::Group stale = *doc.repeats.slots.front();
  for (auto& unit : stale.units)
    for (auto& a : unit) a.generation += 1;
  kelvane::repeat::Groups only_stale;
  only_stale.slots.push_back(stale);
  const std::string plain = molfile::write_v3000(*doc.plain(), "x");
  EXPECT_EQ(with_mul_sgroups(plain, *doc.plain(), only_stale), plain);
  // With both, the live group is numbered 1 and the stale one not written.
  only_stale.slots.insert(only_stale.slots.begin(), *doc.repeats.slots.front());
  const std::string both = with_mul_sgroups(plain, *doc.plain(), only_stale);
  EXPECT_NE(both.find("M  V30 1 MUL 0"), std::string::npos);
  EXPECT_EQ(both.find("M  V30 2 MUL 0"), std::string::npos);
}

TEST(Write, DepthIsWrittenAsWedges) {
  // The fluoroethanol centre with its marks taken off and the oxygen raised
  // toward the viewer.
  Document doc = from_file("cli/stereo_v3000.mol");
  Molecule& m = doc.molecule;
  for (const auto b : m.bond_ids()) m.bond_mut(b)->stereo = kelvane::BondStereo::Plain;
  m.atom_mut(AtomId{2, 0})->depth = 10.0;
  const Molecule before = m;
  const auto text = write(doc, Format::Molfile, "t");
  ASSERT_TRUE(text);
  const auto back = molfile::read(*text);
  ASSERT_TRUE(back);
  std::size_t marks = 0;
  for (const auto b : back->molecule.bond_ids()) {
    const kelvane::Bond& bond = *back->molecule.bond(b);
    if (bond.stereo == kelvane::BondStereo::Wedge || bond.stereo == kelvane::BondStereo::Hash) {
      ++marks;
      EXPECT_EQ(bond.first, (AtomId{1, 0}));  // the narrow end at the centre
    }
  }
  EXPECT_EQ(marks, 1u);
  // The wedge states the configuration the depth gave.
  const auto drawn = kelvane::stereo::snapshot(before);
  const auto written = kelvane::stereo::snapshot(back->molecule);
  ASSERT_EQ(drawn.size(), 1u);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(kelvane::stereo::drawn_parity(back->molecule, written[0].centre, drawn[0].neighbors), drawn[0].parity);
  EXPECT_EQ(doc.molecule.atom(AtomId{2, 0})->depth, 10.0);  // the document is not changed
  EXPECT_EQ(doc.molecule.bond_ids(), before.bond_ids());
}

TEST(Write, BridgedCentresReadAsStatedByOtherPrograms) {
  // Centres of bridged and fused rings whose wedge used to sit where the
  // reading depends on how a program weighs bond lengths: the unmarked bonds
  // within a half plane, the nearer middle one inside the line through the
  // outer two. Other programs read those inverted. Each mark that starts at a
  // centre, read alone by direction, must give the stated configuration, and
  // our own reading of the file must agree.
  const char* cases[] = {
      "CC1(C)[C@@H]2CC[C@@]1(C)[C@H](N)C2",
      "C1C[C@@H]2[C@@H](CC3=C([C@H](C1)[C@H]2O)C(=O)OC3=O)O",
      "C[C@H]1[C@H]2CCC[C@@H]1CC2",
      "CC1(C)[C@@H]2CC[C@@]1(C)C(=O)C2",                                    // camphor
      "C[C@@H]1[C@H]2Cc3ccc(O)cc3[C@]1(C)CCN2CC=C(C)C",                    // pentazocine
      "C[C@H]1C[C@@H]2C[C@H](C)[C@@H]1C2",
      "C[C@]12CC[C@@H]3[C@@H](C[C@@H]4O[C@@H]4[C@]3(C)CC1)[C@@H]2C",
      "O[C@@H]1C[C@@H]2C[C@H]1[C@H]1C[C@@H]21",
      "C[C@@H]1C[C@@H]2CC[C@@]1(C)C2(C)C",
      "C[C@]12CC[C@H]3[C@@H](CCc4cc(O)ccc34)[C@@H]1CC[C@@H]2O",            // estradiol, right before
  };
  for (const char* smiles : cases) {
    SCOPED_TRACE(smiles);
    const auto stated = kelvane::formats::smiles::read_with_geometry(smiles);
    ASSERT_TRUE(stated);
    const auto doc = load(smiles, Format::Smiles);
    ASSERT_TRUE(doc);
    const auto text = write(*doc, Format::Molfile, "x");
    ASSERT_TRUE(text);
    const auto back = molfile::read(*text);
    ASSERT_TRUE(back);
    for (const kelvane::stereo::Chirality& r : stated->stereo.chiralities) {
      SCOPED_TRACE(r.centre.index);
      const std::vector<int> readings = kelvane::testing::readings_by_direction(back->molecule, r);
      EXPECT_FALSE(readings.empty());
      for (const int parity : readings) EXPECT_EQ(parity, r.parity);
    }
    const auto again = load(*text, Format::Molfile);
    ASSERT_TRUE(again);
    EXPECT_EQ(write(*again, Format::Smiles, "x"), write(*doc, Format::Smiles, "x"));
  }
}

TEST(Write, Smiles) {
  EXPECT_EQ(write(Document{}, Format::Smiles, "x").error(), "There was nothing to write.");
  EXPECT_EQ(*write(from_file("cli/ethanol.mol"), Format::Smiles, "x"), "CCO\n");
  // Drawn trans, so written trans.
  EXPECT_EQ(*write(from_file("cli/difluoroethene.mol"), Format::Smiles, "x"), "F/C=C/F\n");

  // The drawn centre, charge, isotope and stereo group all read back.
  const auto text = write(from_file("cli/stereo_v3000.mol"), Format::Smiles, "x");
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->ends_with("|\n")) << *text;
  EXPECT_EQ(std::count(text->begin(), text->end(), '\n'), 1);
  const auto back = kelvane::formats::smiles::read_with_geometry(*text);
  ASSERT_TRUE(back) << *text;
  EXPECT_EQ(back->stereo.chiralities.size(), 1u);
  std::size_t grouped = 0, charged = 0;
  for (const AtomId id : back->molecule.atom_ids()) {
    const Atom& a = *back->molecule.atom(id);
    if (a.stereo_group == kelvane::StereoGroup::and_group(1)) ++grouped;
    if (a.charge == 1 && a.isotope == 15 && a.element.number == 7) ++charged;
  }
  EXPECT_EQ(grouped, 1u);
  EXPECT_EQ(charged, 1u);

  // Separate structures share one line.
  Document two;
  two.molecule = *kelvane::formats::smiles::read("CC.O");
  EXPECT_EQ(*write(two, Format::Smiles, "x"), "CC.O\n");
}

TEST(Write, WritingLeavesTheDocumentAsItWas) {
  // A dative bond is written as charged single bond; the document keeps it.
  Document doc;
  Atom n, b;
  n.element = *kelvane::Element::from_symbol("N");
  b.element = *kelvane::Element::from_symbol("B");
  const AtomId na = doc.molecule.add_atom(n), ba = doc.molecule.add_atom(b);
  doc.molecule.add_bond(na, ba, kelvane::BondOrder::Dative);
  const auto text = write(doc, Format::Smiles, "x");
  ASSERT_TRUE(text);
  EXPECT_NE(text->find('+'), std::string::npos) << *text;
  EXPECT_NE(text->find('-'), std::string::npos) << *text;
  EXPECT_EQ(doc.molecule.bond(*doc.molecule.bond_between(na, ba))->order, kelvane::BondOrder::Dative);
  EXPECT_EQ(doc.molecule.atom(na)->charge, 0);
}

TEST(Write, DocumentFileTooLargeForTheFormatIsRefused) {
  Document doc = from_file("cli/ethanol.mol");
  for (int i = 0; i < 65534; ++i) doc.assets.emplace("assets/" + std::to_string(i), "");
  EXPECT_EQ(write(doc, Format::Container, "x").error(), "this drawing is too large for a .kelvane file");
}

TEST(Write, CdxmlIsTheDocumentsDrawing) {
  kelvane::testing::AnnotatedDrawing d = kelvane::testing::ferrocene_with_arrow();
  Document doc;
  doc.molecule = d.molecule;
  doc.annotations = d.annotations;
  const auto text = write(doc, Format::Cdxml, "x");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, read_file(KELVANE_TESTDATA "/cdxml/ferrocene_arrow.cdxml").value_or(""));
  // An empty document still makes a whole CDXML document.
  const auto empty = write(Document{}, Format::Cdxml, "x");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->ends_with("</CDXML>\n"));
}

// CDX is the CDXML read back as objects: the header, the document with its
// font table, one page, one fragment holding a node per atom and the bonds.
TEST(Write, CdxEncodesTheCdxml) {
  const Document doc = from_file("cli/stereo_v3000.mol");
  const auto bytes = write(doc, Format::Cdx, "x");
  ASSERT_TRUE(bytes);
  ASSERT_GE(bytes->size(), 22u);
  EXPECT_EQ(bytes->substr(0, 22), std::string("VjCD0100\x04\x03\x02\x01\0\0\0\0\0\0\0\0\0\0", 22));
  std::size_t pos = 22;
  const auto root = kelvane::testing::decode_cdx_object(*bytes, pos);
  ASSERT_TRUE(root);
  EXPECT_EQ(pos, bytes->size());
  EXPECT_EQ(root->tag, 0x8000);
  EXPECT_EQ(root->id, 0u);
  ASSERT_NE(root->prop(0x0100), nullptr);  // the default font table: font 3, Arial
  EXPECT_EQ(*root->prop(0x0100), std::string("\0\0\x01\0\x03\0\0\0\x05\0Arial", 15));

  std::vector<const kelvane::testing::CdxObject*> nodes, bonds;
  root->find_all(0x8004, nodes);
  root->find_all(0x8005, bonds);
  ASSERT_EQ(nodes.size(), doc.molecule.atom_count());
  ASSERT_EQ(bonds.size(), doc.molecule.bond_count());
  // Every object has an id, none twice; bonds name their nodes by id.
  std::set<std::uint32_t> ids{root->children.at(0).id};
  for (const auto* n : nodes) EXPECT_TRUE(ids.insert(n->id).second);
  std::size_t wedges = 0;
  for (const auto* b : bonds) {
    EXPECT_TRUE(ids.contains(static_cast<std::uint32_t>(kelvane::testing::le(*b->prop(0x0604)))));
    EXPECT_TRUE(ids.contains(static_cast<std::uint32_t>(kelvane::testing::le(*b->prop(0x0605)))));
    if (const std::string* display = b->prop(0x0601)) wedges += kelvane::testing::le(*display) == 6 ? 1 : 0;
  }
  EXPECT_EQ(wedges, 1u);
  // The charged, labelled nitrogen: element, charge in one byte, isotope.
  std::size_t nitrogens = 0;
  for (const auto* n : nodes)
    if (n->prop(0x0402) && kelvane::testing::le(*n->prop(0x0402)) == 7) {
      ++nitrogens;
      EXPECT_EQ(*n->prop(0x0421), std::string("\x01"));
      EXPECT_EQ(kelvane::testing::le(*n->prop(0x0420)), 15u);
    }
  EXPECT_EQ(nitrogens, 1u);
}

TEST(Write, CdxmlAndCdxAreFlat) {
  // The fluoroethanol centre with its marks taken off and the oxygen raised
  // toward the viewer: both formats state the configuration as a wedge.
  Document doc = from_file("cli/stereo_v3000.mol");
  for (const auto b : doc.molecule.bond_ids()) doc.molecule.bond_mut(b)->stereo = kelvane::BondStereo::Plain;
  doc.molecule.atom_mut(AtomId{2, 0})->depth = 10.0;
  const auto text = write(doc, Format::Cdxml, "x");
  ASSERT_TRUE(text);
  const auto back = kelvane::formats::cdxml::read(*text);
  ASSERT_TRUE(back);
  std::size_t marks = 0;
  for (const auto b : back->bond_ids())
    if (back->bond(b)->stereo != kelvane::BondStereo::Plain) ++marks;
  EXPECT_EQ(marks, 1u);
  const auto bytes = write(doc, Format::Cdx, "x");
  ASSERT_TRUE(bytes);
  std::size_t pos = 22;
  const auto root = kelvane::testing::decode_cdx_object(*bytes, pos);
  ASSERT_TRUE(root);
  std::vector<const kelvane::testing::CdxObject*> bonds;
  root->find_all(0x8005, bonds);
  EXPECT_EQ(std::count_if(bonds.begin(), bonds.end(), [](const auto* b) { return b->prop(0x0601) != nullptr; }), 1);
  EXPECT_EQ(doc.molecule.atom(AtomId{2, 0})->depth, 10.0);
}

TEST(Write, RefusedFormats) {
  const Document doc = from_file("cli/ethanol.mol");
  EXPECT_EQ(write(doc, Format::Cif, "x").error(),
            "Writing CIF is not supported: it is a crystal format, and a drawing has no cell.");
}

std::size_t occurrences(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(Write, MrvAndCmlDrawRepeatingUnitsOutAndAlwaysGiveBytes) {
  const Document doc = repeat_document();
  // The same drawing with its units drawn out, and as compressed, both
  // without the repeat.
  Document drawn_out, compressed;
  drawn_out.molecule = *doc.plain();
  compressed.molecule = doc.molecule;
  const auto mrv = write(doc, Format::Mrv, "ignored");
  ASSERT_TRUE(mrv);
  // The bytes are the MRV document itself, not the report around it.
  EXPECT_TRUE(mrv->starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<cml xmlns=\"http://www.chemaxon.com\""));
  EXPECT_TRUE(mrv->ends_with("</MChemicalStruct>\n</MDocument>\n</cml>\n"));
  EXPECT_EQ(occurrences(*mrv, "<atom "), 9u);
  EXPECT_EQ(occurrences(*mrv, "<bond "), 8u);
  EXPECT_EQ(*mrv, write(drawn_out, Format::Mrv, "x").value_or(""));
  EXPECT_NE(*mrv, write(compressed, Format::Mrv, "x").value_or(""));
  const auto cml = write(doc, Format::Cml, "ignored");
  ASSERT_TRUE(cml);
  EXPECT_EQ(occurrences(*cml, "<atom "), 9u);
  EXPECT_EQ(*cml, write(drawn_out, Format::Cml, "x").value_or(""));
  EXPECT_NE(*cml, write(compressed, Format::Cml, "x").value_or(""));
  // Unlike SMILES, an empty drawing still makes a whole document.
  const auto empty_mrv = write(Document{}, Format::Mrv, "x");
  ASSERT_TRUE(empty_mrv);
  EXPECT_TRUE(empty_mrv->ends_with("<MChemicalStruct>\n</MChemicalStruct>\n</MDocument>\n</cml>\n"));
  const auto empty_cml = write(Document{}, Format::Cml, "x");
  ASSERT_TRUE(empty_cml);
  EXPECT_TRUE(empty_cml->ends_with(">\n</cml>\n"));
}

// What MRV and CML hold comes back through our own reader: the same
// structure with its stereo, charges, isotopes and hydrogen counts, at the
// same place.
TEST(Write, MrvAndCmlReadBackAsTheSameStructures) {
  const char* cases[] = {
      "C[C@H](O)F |&1:1|", "F/C=C\\Cl",        "N[C@@H](C)C(=O)O",       "[NH4+].[Cl-]",
      "[13CH3][O-]",       "C[C@H]1CC[C@@H](O)CC1", "c1cc[nH]c1",       "O=C1C=CC(=O)C=C1",
  };
  for (const char* smiles : cases) {
    const auto doc = load(smiles, Format::Smiles);
    ASSERT_TRUE(doc) << smiles;
    const std::string expected = write(*doc, Format::Smiles, "x").value_or("");
    for (const Format format : {Format::Mrv, Format::Cml}) {
      SCOPED_TRACE(std::string(smiles) + " as " + std::string(format_extension(format)));
      const auto text = write(*doc, format, "x");
      ASSERT_TRUE(text);
      const auto back = load(*text, format);
      ASSERT_TRUE(back) << back.error() << "\n" << *text;
      // CML has no place for enhanced-stereo groups.
      const std::string kept =
          format == Format::Cml && expected.find(" |") != std::string::npos ? expected.substr(0, expected.find(" |")) + "\n"
                                                                            : expected;
      EXPECT_EQ(write(*back, Format::Smiles, "x").value_or(""), kept);
      const Molecule& a = doc->molecule;
      const Molecule& b = back->molecule;
      ASSERT_EQ(a.atom_count(), b.atom_count());
      // The reader takes its scale from the bonds; without any it assumes
      // MRV's bond length, which CML does not use.
      const bool placed = format == Format::Mrv || a.bond_count() > 0;
      const auto ia = a.atom_ids(), ib = b.atom_ids();
      for (std::size_t i = 0; i < ia.size(); ++i) {
        if (placed) {
          EXPECT_NEAR(a.atom(ia[i])->x, b.atom(ib[i])->x, 0.01) << i;
          EXPECT_NEAR(a.atom(ia[i])->y, b.atom(ib[i])->y, 0.01) << i;
        }
        EXPECT_EQ(a.atom(ia[i])->hydrogens, b.atom(ib[i])->hydrogens) << i;
      }
    }
  }
}

TEST(Write, AromaticRingsBoundToAMetalReadBackFromEveryFormat) {
  // Rings whose double bonds a metal-bound nitrogen or a boron completes:
  // what is written in every format reads back with the same formula.
  std::string pyridine_pt_molfile = "pyridine on platinum\n  test\n\n  8  8  0  0  0  0  0  0  0  0999 V2000\n";
  for (const char* symbol : {"N", "C", "C", "C", "C", "C", "Pt", "Cl"})
    pyridine_pt_molfile += fmt::format("{:10.4f}{:10.4f}{:10.4f} {:<3} 0  0  0  0  0  0  0  0  0  0  0  0\n", 0.0,
                                       0.0, 0.0, symbol);
  for (const char* bond : {"  1  2  4", "  2  3  4", "  3  4  4", "  4  5  4", "  5  6  4", "  6  1  4", "  1  7  1",
                           "  7  8  1"})
    pyridine_pt_molfile += std::string(bond) + "  0\n";
  pyridine_pt_molfile += "M  END\n";
  const std::vector<std::pair<std::string, Format>> inputs = {
      {"Cl[Pt](Cl)(n1ccccc1)n1ccccc1", Format::Smiles},
      {"c1ccn(cc1)[Pt](Cl)(Cl)n1ccccc1", Format::Smiles},
      {"Cl[Pt]1(Cl)n2ccccc2-c2ccccn12", Format::Smiles},
      {"c1c[nH]cn1[Zn](Cl)(Cl)n1cc[nH]c1", Format::Smiles},
      {"[Zn](n1cccc1)n1cccc1", Format::Smiles},
      {"c1ccbcc1", Format::Smiles},
      {pyridine_pt_molfile, Format::Molfile},
  };
  for (const auto& [text, from] : inputs) {
    const auto doc = load(text, from);
    ASSERT_TRUE(doc) << doc.error() << "\n" << text;
    const std::string hill = kelvane::formula::formula(doc->molecule).hill();
    for (const Format format : {Format::Smiles, Format::Molfile, Format::Cdxml, Format::Mrv, Format::Cml}) {
      SCOPED_TRACE(text.substr(0, 40) + " as " + std::string(format_extension(format)));
      const auto written = write(*doc, format, "x");
      ASSERT_TRUE(written);
      const auto back = load(*written, format);
      ASSERT_TRUE(back) << back.error() << "\n" << *written;
      EXPECT_EQ(kelvane::formula::formula(back->molecule).hill(), hill);
    }
  }
}

// Marvin's valence stands for the hydrogens the reader gives back after
// taking off the bonds, aromatic ones at 1.5 rounded up: an aromatic N-H
// keeps its hydrogen.
TEST(Write, MrvKeepsTheHydrogenOfAnAromaticNH) {
  Document doc;
  std::vector<AtomId> ring;
  for (int i = 0; i < 5; ++i) {
    Atom a;
    a.element = kelvane::Element(i == 0 ? 7 : 6);
    a.x = 19.2 * std::cos(i * 2 * 3.141592653589793 / 5);
    a.y = 19.2 * std::sin(i * 2 * 3.141592653589793 / 5);
    if (i < 2) a.hydrogens = 1;
    ring.push_back(doc.molecule.add_atom(a));
  }
  for (int i = 0; i < 5; ++i) doc.molecule.add_bond(ring[i], ring[(i + 1) % 5], kelvane::BondOrder::Aromatic);
  const auto text = write(doc, Format::Mrv, "x");
  ASSERT_TRUE(text);
  const auto back = load(*text, Format::Mrv);
  ASSERT_TRUE(back) << back.error();
  const auto ids = back->molecule.atom_ids();
  ASSERT_EQ(ids.size(), 5u);
  EXPECT_EQ(back->molecule.atom(ids[0])->hydrogens, std::optional<std::uint8_t>(1));
  EXPECT_EQ(back->molecule.atom(ids[1])->hydrogens, std::optional<std::uint8_t>(1));
  EXPECT_EQ(back->molecule.atom(ids[2])->hydrogens, std::nullopt);
  for (const kelvane::BondId b : back->molecule.bond_ids())
    EXPECT_EQ(back->molecule.bond(b)->order, kelvane::BondOrder::Aromatic);
}

// An abbreviation goes out as a superatom group and comes back as the label;
// texts and arrows come back where they were.
TEST(Write, MrvLabelsAndGraphicsComeBack) {
  Document doc;
  Atom c;
  c.element = kelvane::Element(6);
  const AtomId methyl = doc.molecule.add_atom(c);
  c.x = 19.2;
  c.label = "Ph";
  const AtomId ph = doc.molecule.add_atom(c);
  doc.molecule.add_bond(methyl, ph);
  kelvane::annotation::Text note;
  note.text = "toluene";
  note.x = 9.6;
  note.y = 38.4;
  doc.annotations.add(note);
  kelvane::annotation::Arrow arrow;
  arrow.x1 = 0;
  arrow.y1 = -38.4;
  arrow.x2 = 76.8;
  arrow.y2 = -38.4;
  doc.annotations.add(arrow);
  const auto text = write(doc, Format::Mrv, "x");
  ASSERT_TRUE(text);
  ASSERT_NE(text->find("SuperatomSgroup"), std::string::npos);
  const auto back = load(*text, Format::Mrv);
  ASSERT_TRUE(back) << back.error();
  const Molecule& m = back->molecule;
  ASSERT_EQ(m.atom_count(), 2u);
  const auto ids = m.atom_ids();
  EXPECT_EQ(m.atom(ids[1])->label, std::optional<std::string>("Ph"));
  EXPECT_NEAR(m.atom(ids[1])->x - m.atom(ids[0])->x, 19.2, 0.01);
  const auto items = back->annotations.iter();
  ASSERT_EQ(items.size(), 2u);
  const auto* t = std::get_if<kelvane::annotation::Text>(items[0].second);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->text, "toluene");
  const auto* a = std::get_if<kelvane::annotation::Arrow>(items[1].second);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->kind, kelvane::ArrowKind::Forward);
  // Positions relative to the structure survive, whatever the reader's scale.
  const double x0 = m.atom(ids[0])->x, y0 = m.atom(ids[0])->y;
  EXPECT_NEAR(t->x - x0, 9.6, 0.01);
  EXPECT_NEAR(t->y - y0, 38.4, 0.01);
  EXPECT_NEAR(a->x2 - a->x1, 76.8, 0.01);
  EXPECT_NEAR(a->y1 - y0, -38.4, 0.01);
}

std::size_t lines_starting(const std::string& text, std::string_view prefix) {
  std::size_t n = 0;
  for (std::size_t at = 0; at < text.size();) {
    if (text.compare(at, prefix.size(), prefix) == 0) ++n;
    const std::size_t end = text.find('\n', at);
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return n;
}

std::size_t count_of(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// Whether the two molecules are the same graph: the same numbers of atoms
// and bonds, the same formula, and each found in the other.
bool same_structure(const Molecule& a, const Molecule& b) {
  return a.atom_count() == b.atom_count() && a.bond_count() == b.bond_count() &&
         kelvane::formula::formula(a).hill() == kelvane::formula::formula(b).hill() &&
         kelvane::substructure::find(a, b) && kelvane::substructure::find(b, a);
}

// A molfile or CML atom has no place for a label that other readers take
// back, so labels go out as their atoms, and the file reads back as the
// whole structure: the one the SMILES writer spells out. In a molfile each
// group is also a superatom, which drawing programs show as the label.
TEST(Write, LabelsAreWrittenOutInMolfilesAndCml) {
  struct Case {
    const char* fixture;
    Format from;
    std::size_t labels;
  };
  const Case cases[] = {
      {"mrv/acetophenone_ph.mrv", Format::Mrv, 1},
      {"cdxml/labelled_phenyl.cdxml", Format::Cdxml, 1},
      {"cdxml/methyl_abbreviations.cdxml", Format::Cdxml, 25},
  };
  for (const Case& c : cases) {
    const auto bytes = read_file(std::string(KELVANE_TESTDATA "/") + c.fixture);
    ASSERT_TRUE(bytes) << c.fixture;
    const auto doc = load(*bytes, c.from);
    ASSERT_TRUE(doc) << doc.error();
    std::size_t labelled = 0;
    for (const AtomId a : doc->molecule.atom_ids()) labelled += doc->molecule.atom(a)->label.has_value();
    ASSERT_EQ(labelled, c.labels) << c.fixture;
    const auto spelled = kelvane::formats::smiles::read(write(*doc, Format::Smiles, "x").value_or(""));
    ASSERT_TRUE(spelled) << c.fixture;
    for (const Format format : {Format::Molfile, Format::Cml}) {
      SCOPED_TRACE(std::string(c.fixture) + " as " + std::string(format_extension(format)));
      const auto text = write(*doc, format, "x");
      ASSERT_TRUE(text);
      const auto back = load(*text, format);
      ASSERT_TRUE(back) << back.error();
      EXPECT_TRUE(same_structure(*spelled, back->molecule)) << *text;
      for (const AtomId a : back->molecule.atom_ids()) EXPECT_FALSE(back->molecule.atom(a)->label);
      EXPECT_EQ(count_of(*text, " SUP 0 ATOMS=("), format == Format::Molfile ? c.labels : 0);
    }
  }
}

TEST(Write, SuperatomGroupsFollowTheMultipleGroups) {
  const auto acetophenone = read_file(KELVANE_TESTDATA "/mrv/acetophenone_ph.mrv");
  ASSERT_TRUE(acetophenone);
  const auto doc = load(*acetophenone, Format::Mrv);
  ASSERT_TRUE(doc);
  const std::string mol = write(*doc, Format::Molfile, "x").value_or("");
  EXPECT_NE(mol.find("M  V30 COUNTS 9 9 1 0 0\n"), std::string::npos) << mol;
  EXPECT_NE(mol.find("M  V30 END BOND\n"
                     "M  V30 BEGIN SGROUP\n"
                     "M  V30 1 SUP 0 ATOMS=(6 4 5 6 7 8 9) XBONDS=(1 3) LABEL=Ph\n"
                     "M  V30 END SGROUP\n"
                     "M  V30 END CTAB\n"),
            std::string::npos)
      << mol;

  // A label at the end of a chain with a repeating unit: one block, the
  // multiple group first, the atoms numbered as written.
  Document repeated = repeat_document();
  const auto ids = repeated.molecule.atom_ids();
  repeated.molecule.atom_mut(ids.back())->label = "CF3";
  const std::string both = write(repeated, Format::Molfile, "x").value_or("");
  EXPECT_NE(both.find("M  V30 COUNTS 12 11 2 0 0\n"), std::string::npos) << both;
  EXPECT_NE(both.find("M  V30 BEGIN SGROUP\n"
                      "M  V30 1 MUL 0 ATOMS=(6 2 3 4 5 6 7) PATOMS=(2 2 3) MULT=3\n"
                      "M  V30 2 SUP 0 ATOMS=(4 9 10 11 12) XBONDS=(1 8) LABEL=CF3\n"
                      "M  V30 END SGROUP\n"),
            std::string::npos)
      << both;

  // A label in a repeating unit brings its atoms into the unit: a chain
  // whose units each carry a phenyl (polystyrene).
  Document styrene;
  std::vector<AtomId> chain;
  kelvane::repeat::Run run;
  for (int i = 0; i < 8; ++i) {
    Atom a;
    a.element = kelvane::Element(6);
    a.x = 16.6 * i;
    a.y = i % 2 ? -9.6 : 0.0;
    chain.push_back(styrene.molecule.add_atom(a));
    if (i > 0) styrene.molecule.add_bond(chain[i - 1], chain[i]);
  }
  for (int u = 0; u < 3; ++u) {
    const AtomId spine = chain[2 + 2 * u];
    Atom ph;
    ph.element = kelvane::Element(6);
    ph.x = styrene.molecule.atom(spine)->x;
    ph.y = 19.2;
    ph.label = "Ph";
    const AtomId side = styrene.molecule.add_atom(ph);
    styrene.molecule.add_bond(spine, side);
    run.units.push_back({chain[1 + 2 * u], spine, side});
    run.spines.push_back({chain[1 + 2 * u], spine});
  }
  run.before = chain[0];
  run.after = chain[7];
  auto group = kelvane::repeat::compress(styrene.molecule, run);
  ASSERT_TRUE(group);
  styrene.repeats.slots.push_back(std::move(*group));
  const std::string polymer = write(styrene, Format::Molfile, "x").value_or("");
  EXPECT_NE(polymer.find("M  V30 1 MUL 0 ATOMS=(24 2 3 9 12 13 14 15 16 4 5 10 17 18 19 20 21 6 7 11 22 23 24 25 26) "
                         "PATOMS=(8 2 3 9 12 13 14 15 16) MULT=3\n"),
            std::string::npos)
      << polymer;
  EXPECT_EQ(count_of(polymer, " SUP 0 ATOMS=(6 "), 3u);

  // A label holding a quote is quoted, the quote doubled.
  ASSERT_TRUE(kelvane::abbrev::define("Et\"2", "*CC"));
  repeated.molecule.atom_mut(ids.back())->label = "Et\"2";
  EXPECT_NE(write(repeated, Format::Molfile, "x").value_or("").find(" LABEL=\"Et\"\"2\"\n"), std::string::npos);
}

TEST(Write, XyzAndPdbHoldTheExplicitHydrogenModel) {
  const auto doc = load("CCO", Format::Smiles);
  ASSERT_TRUE(doc);
  const auto xyz = write(*doc, Format::Xyz, "ethanol\r\n");
  ASSERT_TRUE(xyz);
  EXPECT_EQ(xyz->substr(0, 10), "9\nethanol\n");
  EXPECT_EQ(lines_starting(*xyz, "C "), 2u);
  EXPECT_EQ(lines_starting(*xyz, "O "), 1u);
  EXPECT_EQ(lines_starting(*xyz, "H "), 6u);
  const auto pdb = write(*doc, Format::Pdb, "ignored");
  ASSERT_TRUE(pdb);
  EXPECT_EQ(pdb->substr(0, 18), "COMPND    kelvane\n");
  EXPECT_EQ(lines_starting(*pdb, "HETATM"), 9u);
  EXPECT_EQ(lines_starting(*pdb, "CONECT"), 9u);
  EXPECT_EQ(pdb->substr(pdb->size() - 4), "END\n");

  // Nothing to place still gives the frame of each format.
  EXPECT_EQ(*write(Document{}, Format::Xyz, "Untitled"), "0\nUntitled\n");
  EXPECT_EQ(*write(Document{}, Format::Pdb, "Untitled"), "COMPND    kelvane\nEND\n");
}

TEST(Write, PdbCarriesChargesAndRefusesWhatItsColumnsCannotHold) {
  // Columns 79-80 hold the charge; an ion pair reads back as ions.
  for (const auto& [smiles, charges] : std::vector<std::pair<const char*, std::vector<std::string>>>{
           {"[Na+].[Cl-]", {"1+", "1-"}}, {"C[N+](C)(C)C.[Cl-]", {"1+", "1-"}}, {"[Ca+2].[O-2]", {"2+", "2-"}}}) {
    SCOPED_TRACE(smiles);
    const auto doc = load(smiles, Format::Smiles);
    ASSERT_TRUE(doc);
    const auto pdb = write(*doc, Format::Pdb, "x");
    ASSERT_TRUE(pdb) << pdb.error();
    std::vector<std::string> found;
    for (std::size_t at = pdb->find("HETATM"); at != std::string::npos; at = pdb->find("HETATM", at + 1)) {
      const std::string line = pdb->substr(at, pdb->find('\n', at) - at);
      if (line.size() == 80) found.push_back(line.substr(78));
    }
    EXPECT_EQ(found, charges);
  }
  // A chain of 2000 carbons reaches past x = -999.999, which the columns
  // cannot hold.
  const auto chain = load(std::string(2000, 'C'), Format::Smiles);
  ASSERT_TRUE(chain);
  const auto pdb = write(*chain, Format::Pdb, "x");
  ASSERT_FALSE(pdb);
  EXPECT_TRUE(pdb.error().starts_with("The model is too large for PDB: atom ")) << pdb.error();
  EXPECT_TRUE(write(*chain, Format::Xyz, "x"));
}

TEST(Write, PositionsThatAreNotNumbersAreRefused) {
  const std::string refused = "The structure has a position that is not a finite number or is too large to write.";
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  auto base = load("CCO", Format::Smiles);
  ASSERT_TRUE(base);
  struct Case {
    const char* what;
    std::function<void(Document&)> spoil;
    std::set<Format> refusing;
  };
  const std::set<Format> all = {Format::Molfile, Format::Cdxml, Format::Cdx, Format::Mrv,
                                Format::Cml,     Format::Xyz,   Format::Pdb, Format::Container};
  const std::vector<Case> cases = {
      {"an infinite x", [&](Document& d) { d.molecule.atom_mut(AtomId{0, 0})->x = inf; }, all},
      {"a NaN y", [&](Document& d) { d.molecule.atom_mut(AtomId{1, 0})->y = nan; }, all},
      {"a NaN depth", [&](Document& d) { d.molecule.atom_mut(AtomId{2, 0})->depth = nan; }, all},
      {"a text at an infinite x",
       [&](Document& d) {
         kelvane::annotation::Text t;
         t.x = -inf;
         t.text = "a";
         d.annotations.add(t);
       },
       {Format::Cdxml, Format::Cdx, Format::Mrv, Format::Container}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Document doc = *base;
    c.spoil(doc);
    for (const Format f : {Format::Smiles, Format::Molfile, Format::Cdxml, Format::Cdx, Format::Mrv, Format::Cml,
                           Format::Xyz, Format::Pdb, Format::Container}) {
      SCOPED_TRACE(format_extension(f));
      const auto out = write(doc, f, "x");
      if (c.refusing.contains(f)) {
        EXPECT_EQ(out, std::unexpected(refused));
      } else {
        ASSERT_TRUE(out) << out.error();
        EXPECT_EQ(out->find("inf"), std::string::npos);
      }
    }
  }
}

TEST(Write, XyzReadsBackWithTheSameStereo) {
  // Rings may come back written from another atom; their stereo is checked
  // where the model is made.
  for (const char* smiles : {"N[C@@H](C)C(=O)O", "N[C@H](C)C(=O)O", "F[C@H](Cl)Br", "F[C@@H](Cl)Br", "C/C=C/C",
                             "C/C=C\\C", "C[C@@H](O)[C@H](N)C(=O)O", "F/C=C/C=C\\Cl"}) {
    SCOPED_TRACE(smiles);
    const auto doc = load(smiles, Format::Smiles);
    ASSERT_TRUE(doc);
    const auto xyz = write(*doc, Format::Xyz, "x");
    ASSERT_TRUE(xyz);
    const auto back = load(*xyz, Format::Xyz);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*write(*back, Format::Smiles, "x"), *write(*doc, Format::Smiles, "x"));
  }
}

// A double bond whose configuration the input does not state is written as
// unknown, also where the layout draws it so that the drawing states none
// here but another reader takes one from it: an end's substituents on one
// side of the bond (the hydrazone, laid out crowded), or the S=N of a
// sulfilimine, which has no configuration here (its sulfur is the centre)
// but is a plain double bond to others. A stated one stays as stated.
TEST(Write, DoubleBondsWithoutAStatedGeometryAreWrittenUnknown) {
  struct Case {
    const char* smiles;
    std::vector<std::pair<int, int>> unknown;  // the ends' elements of each bond written unknown
  };
  const Case cases[] = {
      {"N(N=C(C)c1ccccc1OCC(N)=O)C(=O)c1ccc2OCOc2c1", {{7, 6}}},
      {"CS(=NC(=O)c1ccccc1)c1ccccc1", {{16, 7}}},
      {"C/C=C/C(C)=NC", {{7, 6}}},
      {"F/C=C\\Cl", {}},
  };
  for (const Case& c : cases) {
    const auto doc = load(c.smiles, Format::Smiles);
    ASSERT_TRUE(doc) << c.smiles;
    for (const Format format : {Format::Molfile, Format::Cdxml, Format::Mrv, Format::Cml}) {
      SCOPED_TRACE(std::string(c.smiles) + " as " + std::string(format_extension(format)));
      const auto text = write(*doc, format, "x");
      ASSERT_TRUE(text);
      const auto back = load(*text, format);
      ASSERT_TRUE(back) << back.error();
      const Molecule& m = back->molecule;
      std::vector<std::pair<int, int>> unknown;
      for (const kelvane::BondId b : m.bond_ids()) {
        const kelvane::Bond& bond = *m.bond(b);
        if (bond.order != kelvane::BondOrder::Double || bond.stereo != kelvane::BondStereo::Wavy) continue;
        const int x = m.atom(bond.first)->element.number, y = m.atom(bond.second)->element.number;
        unknown.emplace_back(std::max(x, y), std::min(x, y));
      }
      EXPECT_EQ(unknown, c.unknown) << *text;
      EXPECT_EQ(write(*back, Format::Smiles, "x"), write(*doc, Format::Smiles, "x"));
    }
  }
}

// The document read from SMILES and the one read back from its XYZ.
std::expected<std::pair<Document, Document>, std::string> through_xyz(const char* smiles) {
  auto doc = load(smiles, Format::Smiles);
  if (!doc) return std::unexpected(doc.error());
  const auto xyz = write(*doc, Format::Xyz, "x");
  if (!xyz) return std::unexpected(xyz.error());
  auto back = load(*xyz, Format::Xyz);
  if (!back) return std::unexpected(back.error());
  return std::pair{std::move(*doc), std::move(*back)};
}

// The drawn configurations of a document's sulfur atoms, as (atom, parity)
// with the neighbours sorted and the lone pair last (stereo::snapshot), so
// that two documents with the same atoms compare whatever their drawings.
std::vector<std::pair<std::uint32_t, std::uint8_t>> sulfur_configurations(const Molecule& m) {
  std::vector<std::pair<std::uint32_t, std::uint8_t>> out;
  for (const kelvane::stereo::Chirality& c : kelvane::stereo::snapshot(m))
    if (m.atom(c.centre)->element.number == 16) out.emplace_back(c.centre.index, c.parity);
  return out;
}

// A sulfur whose lone pair stands as its fourth substituent (a sulfinamide,
// sulfoxides, a sulfinate ester, a sulfonium ion, a sulfoxide in a ring
// made cis or trans by another centre) reads back from the XYZ of its model
// either way round, as it does from another program's model; one whose
// ligands tie, or moved flat, reads back with none.
TEST(Write, SulfurConfigurationsComeBackFromXyz) {
  const char* stated[] = {
      "CC(C)(C)[S@](=O)N", "CC(C)(C)[S@@](=O)N",
      "COc1ccc2[nH]c([S@@](=O)Cc3ncc(C)c(OC)c3C)nc2c1", "COc1ccc2[nH]c([S@](=O)Cc3ncc(C)c(OC)c3C)nc2c1",
      "NC(=O)C[S@@](=O)C(c1ccccc1)c1ccccc1", "NC(=O)C[S@](=O)C(c1ccccc1)c1ccccc1",
      "C[S@](=O)c1ccc(C)cc1", "C[S@@](=O)c1ccc(C)cc1",
      "Cc1ccc(cc1)[S@](=O)O[C@@H]1C[C@H](C)CC[C@H]1C(C)C", "Cc1ccc(cc1)[S@@](=O)O[C@@H]1C[C@H](C)CC[C@H]1C(C)C",
      "C[S@+](CC)CC(=O)[O-]", "C[S@@+](CC)CC(=O)[O-]",
      "C[C@H]1CC[S@](=O)CC1", "C[C@H]1CC[S@@](=O)CC1"};
  for (const char* smiles : stated) {
    SCOPED_TRACE(smiles);
    const auto docs = through_xyz(smiles);
    ASSERT_TRUE(docs) << docs.error();
    const auto& [written, read] = *docs;
    const auto want = sulfur_configurations(written.molecule);
    ASSERT_EQ(want.size(), 1u);
    EXPECT_EQ(sulfur_configurations(read.molecule), want);
  }
  // Ties: two equal ligands (also where a double bond in each leaves the
  // ranking undecided), a sulfone's two oxygens.
  for (const char* smiles : {"C[S@](=O)C", "C[S@+](C)CC(=O)[O-]", "CC(=O)Nc1ccc(cc1)[S@](=O)c1ccc(NC(C)=O)cc1",
                             "CC(=O)N1c2ccccc2[S@](=O)c2ccccc21", "C[S@](=O)(=O)c1ccccc1"}) {
    SCOPED_TRACE(smiles);
    const auto docs = through_xyz(smiles);
    ASSERT_TRUE(docs) << docs.error();
    EXPECT_TRUE(sulfur_configurations(docs->second.molecule).empty());
  }
  {
    // The sulfoxide's model with its sulfur moved onto the plane of its
    // three neighbours (methyl, oxygen, ring carbon: atoms 1, 3 and 4).
    SCOPED_TRACE("flat");
    const auto doc = load("C[S@](=O)c1ccc(C)cc1", Format::Smiles);
    ASSERT_TRUE(doc);
    const auto xyz = write(*doc, Format::Xyz, "x");
    ASSERT_TRUE(xyz);
    std::vector<std::string> lines;
    for (const std::string_view line : kelvane::text::lines(*xyz)) lines.emplace_back(line);
    ASSERT_GT(lines.size(), 5u);
    auto point = [&](std::size_t atom) {
      const std::vector<std::string_view> f = kelvane::text::split_white(lines[atom + 2]);
      return std::array<double, 3>{*kelvane::text::parse_f64(f.at(1)), *kelvane::text::parse_f64(f.at(2)),
                                   *kelvane::text::parse_f64(f.at(3))};
    };
    const auto a = point(0), b = point(2), c = point(3), s = point(1);
    const std::array<double, 3> u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    std::array<double, 3> n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const double off = ((s[0] - a[0]) * n[0] + (s[1] - a[1]) * n[1] + (s[2] - a[2]) * n[2]) / (len * len);
    lines[3] = fmt::format("S {:.6f} {:.6f} {:.6f}", s[0] - off * n[0], s[1] - off * n[1], s[2] - off * n[2]);
    std::string flat;
    for (const std::string& line : lines) flat += line + "\n";
    const auto read = load(flat, Format::Xyz);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(kelvane::formula::formula(read->molecule).hill(), kelvane::formula::formula(doc->molecule).hill());
    EXPECT_TRUE(sulfur_configurations(read->molecule).empty());
  }
  // Models written by another program (RDKit's embedding and force field),
  // their atoms in the order of the SMILES they were made from.
  const std::pair<const char*, const char*> others[] = {
      {"esomeprazole", "COc1ccc2[nH]c([S@@](=O)Cc3ncc(C)c(OC)c3C)nc2c1"},
      {"menthyl_toluenesulfinate", "Cc1ccc(cc1)[S@](=O)O[C@@H]1C[C@H](C)CC[C@H]1C(C)C"}};
  for (const auto& [fixture, smiles] : others) {
    SCOPED_TRACE(fixture);
    const auto bytes = read_file(std::string(KELVANE_TESTDATA "/space/") + fixture + ".xyz");
    ASSERT_TRUE(bytes);
    const auto read = load(*bytes, Format::Xyz);
    ASSERT_TRUE(read) << read.error();
    const auto doc = load(smiles, Format::Smiles);
    ASSERT_TRUE(doc);
    const auto want = sulfur_configurations(doc->molecule);
    ASSERT_EQ(want.size(), 1u);
    EXPECT_EQ(sulfur_configurations(read->molecule), want);
  }
}

// Ions and radicals written as XYZ read back with their formula and charge:
// the comment line states the charge of an ion, and 0 for a radical, which
// would otherwise fit no neutral structure and be read as an ion.
TEST(Write, XyzReadsBackWithTheSameFormulaAndCharge) {
  for (const char* smiles : {"C[C+](C)C", "[cH+]1cccccc1", "[cH-]1cccc1", "[CH2+]c1ccccc1", "CC1(C)CCCC(C)(C)N1[O]",
                             "[O]c1ccccc1", "CC(=O)[O-].[Na+]", "C[N+](C)(C)C", "[O-][N+](=O)c1ccccc1", "[CH3]"}) {
    SCOPED_TRACE(smiles);
    const auto docs = through_xyz(smiles);
    ASSERT_TRUE(docs) << docs.error();
    const auto& [written, read] = *docs;
    EXPECT_EQ(kelvane::formula::formula(read.molecule).hill(), kelvane::formula::formula(written.molecule).hill());
  }
}

// The bond orders of metal complexes read back from XYZ: a donor bonded to a
// metal (a pyridine, an ammine, an enolate oxygen, a phosphine) gives it a
// lone pair, so its ligand keeps its double bonds and the whole its charge.
// A charge that only a donor can carry (a pyridinium on the metal) stays
// there.
TEST(Write, XyzOfMetalComplexesReadsBackWithItsBondOrders) {
  auto multiple = [](const Molecule& m) {
    std::size_t count = 0;
    for (const kelvane::BondId b : m.bond_ids()) {
      const kelvane::BondOrder o = m.bond(b)->order;
      count += o == kelvane::BondOrder::Double ? 1 : o == kelvane::BondOrder::Triple ? 2 : 0;
    }
    return count;
  };
  for (const char* smiles :
       {"Cl[Pt](Cl)(n1ccccc1)n1ccccc1", "N[Pt](N)(Cl)Cl", "CC(=O)C=C(C)O[Cu]OC(C)=CC(C)=O",
        "Cl[Ag]P(c1ccccc1)(c1ccccc1)c1ccccc1", "c1cc[n+](cc1)[Pt]", "Cl[Pd]1(Cl)n2ccnc2-c2cccc[n]12"}) {
    SCOPED_TRACE(smiles);
    const auto docs = through_xyz(smiles);
    ASSERT_TRUE(docs) << docs.error();
    const auto& [written, read] = *docs;
    EXPECT_EQ(kelvane::formula::formula(read.molecule).hill(), kelvane::formula::formula(written.molecule).hill());
    EXPECT_EQ(multiple(read.molecule), multiple(written.molecule));
  }
}

}  // namespace
}  // namespace kelvane_cli
