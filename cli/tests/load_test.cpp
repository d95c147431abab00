#include "load.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "chem/rings.h"
#include "druglike.h"
#include "files.h"
#include "formats/smiles.h"
#include "stated_double_bonds.h"
#include "stereo/cip.h"
#include "stereo/geom_ez.h"
#include "stereo/stereo.h"
#include "text/text.h"
#include "write.h"

namespace kelvane_cli {
namespace {

using kelvane::AtomId;
using kelvane::StereoGroup;

// Laid out: every bond a standard length.
void expect_laid_out(const kelvane::Molecule& m) {
  for (const auto b : m.bond_ids()) {
    const kelvane::Atom &x = *m.atom(m.bond(b)->first), &y = *m.atom(m.bond(b)->second);
    EXPECT_NEAR(std::hypot(x.x - y.x, x.y - y.y), 19.2, 0.5);
  }
}

TEST(Load, SmilesTokenIsTheFirstWordOfTheFirstNonBlankLine) {
  struct Case {
    std::string text;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"\n  \nCCO ethanol\nC\n", "CCO"},
      {"CCO\r\n", "CCO"},
      {"\tC1CC1\tcyclopropane", "C1CC1"},
      // The enhanced-stereo suffix belongs to the SMILES; the name after it does not.
      {"C[C@H](O)F |&1:1| fluoroethanol", "C[C@H](O)F |&1:1|"},
      {"C[C@H](O)F   |a:1|", "C[C@H](O)F |a:1|"},
      // A suffix that never closes goes to the reader, which refuses it
      // when it holds a stereo group.
      {"CC |a:0 name", "CC |a:0 name"},
      {"", std::nullopt},
      {" \n\t\r\n  ", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(smiles_of(c.text), c.want) << c.text;
}

TEST(Load, SuffixReachesTheReader) {
  const auto read = kelvane::formats::smiles::read_with_geometry(*smiles_of("C[C@H](O)F |&1:1| name\n"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->molecule.atom(AtomId{1, 0})->stereo_group, StereoGroup::and_group(1));
}

TEST(Load, SmilesFailures) {
  EXPECT_EQ(load("\n \n", Format::Smiles).error(), "There is no SMILES in that.");
  EXPECT_EQ(load("", Format::Smiles).error(), "There is no SMILES in that.");
  // Reader messages pass through unchanged.
  EXPECT_EQ(load("C1CC", Format::Smiles).error(), "ring bond 1 was never closed");
  EXPECT_EQ(load("\nCC(C\n", Format::Smiles).error(), "position 2: '(' was never closed");
  EXPECT_EQ(load("C[C@H](O)F |&1:1 fluoroethanol\n", Format::Smiles).error(), "position 11: '|' was never closed");
}

// What PowerShell's ">" writes: UTF-16 with a byte-order mark, little or
// big endian, or without one. Every reader of text says so, not what the
// NULs make of its format.
TEST(Load, Utf16TextIsNamed) {
  const auto utf16 = [](std::string_view text, bool big, bool mark) {
    std::string out = mark ? (big ? "\xFE\xFF" : "\xFF\xFE") : "";
    for (const char c : text) {
      if (big) out += '\0';
      out += c;
      if (!big) out += '\0';
    }
    return out;
  };
  const std::string sentence = "The file is UTF-16 text; save it as UTF-8 and open it again.";
  const std::string mol =
      "\n  x\n\n  1  0  0  0  0  0  0  0  0  0999 V2000\n    0.0000    0.0000    0.0000 C   0  0\nM  END\n";
  for (const Format f : {Format::Smiles, Format::Molfile, Format::Cdxml, Format::Mrv, Format::Cml, Format::Xyz,
                         Format::Cif})
    for (const bool big : {false, true})
      for (const bool mark : {false, true}) {
        SCOPED_TRACE(std::string(format_extension(f)) + (big ? " big" : " little") + (mark ? " mark" : ""));
        const auto r = load(utf16(f == Format::Molfile ? mol : "CCO", big, mark), f);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), sentence);
      }
  // A document file is a ZIP archive, never text.
  EXPECT_NE(load("\xFF\xFE" "C\0C\0O\0", Format::Container).error(), sentence);
}

// Another program's CML with a stereo mark this reader has no meaning for:
// the bond reads plain, and a note says so.
TEST(Load, CmlUnknownBondStereoIsNoted) {
  const std::string cml =
      "<cml><molecule><atomArray><atom id='a1' elementType='C' x2='0' y2='0'/><atom id='a2' elementType='O' "
      "x2='1.5' y2='0'/></atomArray><bondArray><bond atomRefs2='a1 a2' order='1'><bondStereo>Q</bondStereo></bond>"
      "</bondArray></molecule></cml>";
  Notes notes;
  const auto doc = load(cml, Format::Cml, &notes);
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->molecule.bond(doc->molecule.bond_ids().front())->stereo, kelvane::BondStereo::Plain);
  EXPECT_EQ(notes, Notes{"Left out: bond stereo \"Q\" (drawn as a plain bond). The atoms are all here."});
}

TEST(Load, OnlyTheFirstRecordIsReadAndTheOthersAreCounted) {
  struct Case {
    const char* what;
    std::string text;
    Format format;
    std::vector<std::string> notes;
  };
  const auto file = [](const char* name) { return read_file(std::string(KELVANE_TESTDATA) + name).value_or(""); };
  const std::string ethanol = file("/cli/ethanol.mol");
  const Case cases[] = {
      {"one SMILES", "CCO ethanol\n", Format::Smiles, {}},
      {"SMILES lines", "CCO ethanol\n\n  \nCC\r\nC\n", Format::Smiles,
       {"This file holds 3 SMILES; the first was read."}},
      {"SMILES after blank lines", "\n\nCCO\nCC", Format::Smiles, {"This file holds 2 SMILES; the first was read."}},
      {"a molfile", ethanol, Format::Molfile, {}},
      {"a molfile ended as a record", ethanol + "$$$$\n\n", Format::Molfile, {}},
      {"records written by RDKit", file("/molfile/three_records_rdkit.sdf"), Format::Molfile,
       {"This file holds 3 records; the first was read."}},
      {"records made by hand", file("/molfile/two_records.sdf"), Format::Molfile,
       {"This file holds 2 records; the first was read."}},
      // A record the reader notes something of keeps its note after the count.
      {"a query bond in the first of two", file("/molfile/query_bonds.mol") + "$$$$\n" + ethanol, Format::Molfile,
       {"This file holds 2 records; the first was read.",
        "line 9: bond type 5 (single or double) was read as a single bond",
        "line 10: bond type 6 (single or aromatic) was read as a single bond",
        "line 11: bond type 7 (double or aromatic) was read as a double bond",
        "line 12: bond type 8 (any bond) was read as a single bond"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Notes notes;
    const auto doc = load(c.text, c.format, &notes);
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ(notes, c.notes);
  }
  // The first record is the one read.
  EXPECT_EQ(*write(*load(file("/molfile/three_records_rdkit.sdf"), Format::Molfile), Format::Smiles, "x"), "CCO\n");
}

TEST(Load, SmilesIsLaidOutWithItsStereo) {
  auto doc = load("\n  \nC[C@H](O)F |&1:1| fluoroethanol\nC\n", Format::Smiles);
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_EQ(doc->undo.size(), 1u);
  EXPECT_EQ(doc->undo.front().label, "Load SMILES");
  EXPECT_TRUE(doc->redo.empty());
  const kelvane::Molecule& m = doc->molecule;
  ASSERT_EQ(m.atom_count(), 4u);
  expect_laid_out(m);
  // The stated centre is drawn with one mark, in the stated configuration.
  const auto stated = kelvane::formats::smiles::read_with_geometry("C[C@H](O)F");
  const auto drawn = kelvane::stereo::snapshot(m);
  ASSERT_EQ(drawn.size(), 1u);
  ASSERT_EQ(stated->stereo.chiralities.size(), 1u);
  const auto& want = stated->stereo.chiralities[0];
  EXPECT_EQ(kelvane::stereo::drawn_parity(m, want.centre, want.neighbors), want.parity);
  EXPECT_EQ(m.atom(AtomId{1, 0})->stereo_group, StereoGroup::and_group(1));
}

TEST(Load, SmilesDoubleBondsAreDrawnAsStated) {
  struct Case {
    const char* smiles;
    std::uint8_t cis;
  };
  for (const Case c : {Case{"F/C=C/F", 0}, Case{"F/C=C\\F", 1}, Case{"C/C=C/C=C\\C", 0}}) {
    auto doc = load(c.smiles, Format::Smiles);
    ASSERT_TRUE(doc) << doc.error();
    const auto stated = kelvane::formats::smiles::read_with_geometry(c.smiles);
    ASSERT_FALSE(stated->stereo.constraints.empty());
    for (const auto& k : stated->stereo.constraints)
      EXPECT_EQ(kelvane::geom_ez::drawn_cis(doc->molecule, k), k.cis ? 1 : 0) << c.smiles;
    EXPECT_EQ(kelvane::geom_ez::drawn_cis(doc->molecule, stated->stereo.constraints[0]), c.cis) << c.smiles;
  }
}

// The stated double bonds of a SMILES, as (trans, cis) counts.
std::pair<std::size_t, std::size_t> stated_geometry(const std::string& smiles) {
  const auto read = kelvane::formats::smiles::read_with_geometry(smiles);
  EXPECT_TRUE(read) << smiles;
  std::pair<std::size_t, std::size_t> out{0, 0};
  if (read)
    for (const auto& c : read->stereo.constraints) ++(c.cis ? out.second : out.first);
  return out;
}

TEST(Load, StatedDoubleBondsSurviveSmilesAndMolfileRoundTrips) {
  // Trans double bonds in rings of 8 or more atoms are drawn trans rather
  // than marked unknown: zearalenone, brefeldin A, (E)-cyclodecene,
  // (E)-cyclooctene, a trisubstituted one; and a cis macrocycle (civetone).
  std::vector<std::string> cases = {
      "C[C@H]1CCCC(=O)CCC/C=C/c2cc(O)cc(O)c2C(=O)O1",
      "C[C@H]1CCC/C=C/[C@@H]2C[C@H](O)C[C@H]2[C@H](O)/C=C/C(=O)O1",
      "C1CCCCCCC/C=C/1",
      "C1CCC/C=C/CC1",
      "C/C1=C\\CCCCCCC1",
      "O=C1CCCCCCC/C=C\\CCCCCCC1",
  };
  const std::vector<std::string> set = kelvane::testing::drug_like_smiles();
  ASSERT_FALSE(set.empty());
  cases.insert(cases.end(), set.begin(), set.end());
  std::size_t bonds = 0;
  for (const std::string& smiles : cases) {
    SCOPED_TRACE(smiles);
    const auto want = stated_geometry(smiles);
    bonds += want.first + want.second;
    auto doc = load(smiles, Format::Smiles);
    ASSERT_TRUE(doc) << doc.error();
    const auto text = write(*doc, Format::Smiles, "");
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(stated_geometry(*smiles_of(*text)), want) << *text;
    const auto mol = write(*doc, Format::Molfile, "");
    ASSERT_TRUE(mol) << mol.error();
    auto back = load(*mol, Format::Molfile);
    ASSERT_TRUE(back) << back.error();
    const auto again = write(*back, Format::Smiles, "");
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(stated_geometry(*smiles_of(*again)), want) << *again;
  }
  EXPECT_GT(bonds, 8u);
}

// The SMILES laid out, written as a molfile and read back, as a molfile
// reader sees the drawing; none when a step fails.
std::optional<kelvane::Document> drawn_and_read_back(const std::string& smiles) {
  auto doc = load(smiles, Format::Smiles);
  if (!doc) return std::nullopt;
  const auto mol = write(*doc, Format::Molfile, "");
  if (!mol) return std::nullopt;
  auto back = load(*mol, Format::Molfile);
  if (!back) return std::nullopt;
  return std::move(*back);
}

// Whether the drawing shows a stated configuration to a reader of
// coordinates: the bond is not marked unknown; at each end the substituents
// off the bond's line (by 0.05 of its length) agree on where the reference
// stands, the reference on its side and another one opposite; the sides
// give the stated geometry; and a substituent on the line is left only
// where the CIP reading, which picks the reference, lists the bond. A
// double bond in a ring of up to 7 atoms states nothing and passes.
bool drawing_shows(const kelvane::Molecule& m, const kelvane::geom_ez::Constraint& c) {
  for (const kelvane::Ring& r : kelvane::rings::perceive(m))
    if (r.has_bond(c.first, c.second) && r.atoms.size() <= 7) return true;
  const auto bond = m.bond_between(c.first, c.second);
  if (!bond || m.bond(*bond)->stereo == kelvane::BondStereo::Wavy) return false;
  const kelvane::Atom &a = *m.atom(c.first), &b = *m.atom(c.second);
  const double dx = b.x - a.x, dy = b.y - a.y, length2 = dx * dx + dy * dy;
  bool on_line = false;
  int sides[2] = {0, 0};
  for (int e = 0; e < 2; ++e) {
    const AtomId end = e == 0 ? c.first : c.second, partner = e == 0 ? c.second : c.first;
    const AtomId ref = e == 0 ? c.first_ref : c.second_ref;
    for (AtomId n : m.neighbors(end)) {
      if (n == partner) continue;
      const kelvane::Atom& q = *m.atom(n);
      const double off = (dx * (q.y - a.y) - dy * (q.x - a.x)) / length2;
      if (std::abs(off) < 0.05) {
        on_line = true;
        continue;
      }
      const int says = (off > 0) == (n == ref) ? 1 : -1;
      if (sides[e] != 0 && sides[e] != says) return false;
      sides[e] = says;
    }
  }
  if (sides[0] == 0 || sides[1] == 0 || (sides[0] == sides[1]) != c.cis) return false;
  if (!on_line) return true;
  const auto listed = kelvane::cip::geometries(m);
  return std::any_of(listed.begin(), listed.end(), [&](const kelvane::cip::BondGeometry& g) {
    return (g.first == c.first && g.second == c.second) || (g.first == c.second && g.second == c.first);
  });
}

// The geometry the SMILES writer states for a constraint's bond, from the
// directions it gives the single bonds written toward either end (one
// toward a second substituent stands for the other side); none when an end
// gets none.
std::optional<bool> written_cis(const kelvane::Molecule& m, const kelvane::geom_ez::Constraint& c) {
  const auto directions = kelvane::geom_ez::markers(m);
  auto toward = [&](AtomId end, AtomId partner, AtomId ref) -> std::optional<bool> {
    if (const auto it = directions.find({ref, end}); it != directions.end()) return it->second;
    for (AtomId n : m.neighbors(end))
      if (n != partner && n != ref)
        if (const auto it = directions.find({n, end}); it != directions.end()) return !it->second;
    return std::nullopt;
  };
  const auto a = toward(c.first, c.second, c.first_ref), b = toward(c.second, c.first, c.second_ref);
  if (!a || !b) return std::nullopt;
  return *a == *b;
}

// The distance between the two closest atoms, in bond lengths.
double closest_pair(const kelvane::Molecule& m) {
  const std::vector<AtomId> ids = m.atom_ids();
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < ids.size(); ++i)
    for (std::size_t j = i + 1; j < ids.size(); ++j) {
      const kelvane::Atom &p = *m.atom(ids[i]), &q = *m.atom(ids[j]);
      best = std::min(best, std::hypot(p.x - q.x, p.y - q.y) / 19.2);
    }
  return best;
}

TEST(Load, StatedDoubleBondsInRingsAndCrowdedChainsAreDrawn) {
  std::vector<std::string> cases = {
      // A Z bond in the ten-membered ring of an enediyne, once drawn straight,
      // in other atom orders, with other substituents, and drawn E.
      "C1CC2COC3(C24CCCC3(C#C/C=C\\C#CC4C1)O)CC#N",
      "N#CCC12OCC3CCCC4C#C/C=C\\C#CC1(O)CCCC432",
      "C1C2COC3(CC#N)C4(O)C#C/C=C\\C#CC(CC1)C23CCC4",
      "C(CC12C34CCCC2(O)C#C/C=C\\C#CC4CCCC3CO1)#N",
      "C1CC2COC3(C24CCCC3(C#C/C=C\\C#CC4C1)OC)CC(=O)OC",
      "C1CC2COC3(C24CCCC3(C#C/C(C)=C\\C#CC4C1)O)CC#N",
      "C1CC2COC3(C24CCCC3(C#C/C=C/C#CC4C1)O)CC#N",
      // The ansa chain of a rifamycin, whose C(C)=C bond was drawn straight,
      // in other atom orders and with an ethyl or a chlorine on that bond.
      "C[C@H]1/C=C/C=C(\\C(=O)NC2=C(C3=C(C4=C(C(=C3O)C)O[C@@](C4=O)(O/C=C/[C@@H]([C@H]([C@H]([C@@H]([C@@H]([C@@H]"
      "([C@H]1O)C)O)C)OC(=O)C)C)OC)C)C5=C2N6C=CC(=CC6=N5)C)O)/C",
      "CO[C@H]1/C=C/O[C@@]2(C)Oc3c(C)c(O)c4c(O)c(c5c(nc6cc(C)ccn65)c4c3C2=O)NC(=O)/C(C)=C\\C=C\\[C@H](C)[C@H](O)"
      "[C@@H](C)[C@@H](O)[C@@H](C)[C@H](OC(C)=O)[C@@H]1C",
      "C[C@H]1[C@@H]([C@@H]([C@@H](OC)/C=C/O[C@]2(C)C(c3c(c(c(c4c(c(c5c(nc6n5ccc(c6)C)c43)NC(=O)/C(C)=C\\C=C\\"
      "[C@@H]([C@@H]([C@H]([C@H]1O)C)O)C)O)O)C)O2)=O)C)OC(C)=O",
      "C[C@H]1/C=C/C=C(\\C(=O)NC2=C(C3=C(C4=C(C(=C3O)C)O[C@@](C4=O)(O/C=C/[C@@H]([C@H]([C@H]([C@@H]([C@@H]([C@@H]"
      "([C@H]1O)C)O)C)OC(=O)C)C)OC)C)C5=C2N6C=CC(=CC6=N5)C)O)/CC",
      "C[C@H]1/C=C/C=C(\\C(=O)NC2=C(C3=C(C4=C(C(=C3O)C)O[C@@](C4=O)(O/C=C/[C@@H]([C@H]([C@H]([C@@H]([C@@H]([C@@H]"
      "([C@H]1O)C)O)C)OC(=O)C)C)OC)C)C5=C2N6C=CC(=CC6=N5)C)O)/Cl",
      // A conjugated pair in an ansa ring: bending the second bond once
      // moved the first one back.
      "CC1=CC(=O)[C@@H](C)/C=C/C=C(C)/C(=O)NC2=CC(=O)C3=C(C2=O)C=CC=C3C1",
      // Chains across a ring, once drawn straight through it.
      "C1\\C=C/CCCCC8=CC(=O)C1=CC8=O",
      "C1/C=C/CCCCCc2ccc1cc2",
      // A tetrasubstituted bond beside a triple bond in an eleven-membered
      // ring, and crowded ends of ring and chain bonds.
      "C1CC#C/C(C(C)C)=C(c9ccccc9)/C(C(=O)C)CCNCC1",
      "C1\\C=C/C=C\\C=C/C(C(C)C)=C(c9ccccc9)\\C=C\\C(OC)=C\\C1",
      "C/C=C\\CC(Br)C(O)\\C=C/C(Cl)C(OC)C(CC)\\C=C/C(C)/C=C\\C(C(C)C)CC#N",
      "CC(C#N)C(C(=O)O)/C(C1CC1)=C/C(c1ccccc1)/C(N)=C\\C(c1ccccc1)CF",
      // Chains with several stated bonds: a retinal and a carotene.
      "CC1=C(C(C)(C)CCC1)/C=C/C(C)=C/C=C/C(C)=C/C=O",
      "CC1=C(C(C)(C)CCC1)/C=C/C(C)=C/C=C/C(C)=C/C=C/C=C(C)/C=C/C=C(C)/C=C/C2=C(C)CCCC2(C)C",
  };
  // Rings of 8 to 14 atoms with a Z or an E bond, plain, with a methyl on
  // the bond, and fused to a benzene.
  for (int n = 8; n <= 14; ++n)
    for (const char* bond : {"/C=C\\", "/C=C/", "/C(C)=C/", "/C(C)=C\\"}) {
      const std::string rest(static_cast<std::size_t>(n - 3), 'C');
      cases.push_back("C1" + std::string(bond) + rest + "1");
      if (n >= 10) cases.push_back("c1ccc2c(c1)C" + std::string(bond) + std::string(static_cast<std::size_t>(n - 5), 'C') + "2");
    }
  for (const std::string& smiles : cases) {
    SCOPED_TRACE(smiles);
    const auto stated = kelvane::formats::smiles::read_with_geometry(smiles);
    ASSERT_TRUE(stated);
    ASSERT_FALSE(stated->stereo.constraints.empty());
    const auto back = drawn_and_read_back(smiles);
    ASSERT_TRUE(back);
    for (const auto& c : stated->stereo.constraints) {
      EXPECT_TRUE(drawing_shows(back->molecule, c)) << c.first.index << "=" << c.second.index;
      // The SMILES written from the drawing states it too.
      EXPECT_EQ(written_cis(back->molecule, c), std::optional<bool>(c.cis)) << c.first.index << "=" << c.second.index;
    }
    EXPECT_GE(closest_pair(back->molecule), 0.3);
  }
}

TEST(Load, StatedDoubleBondsOfGeneratedStructuresAreDrawn) {
  // Chains, macrocycles, rings bridged across a ring, bicycles, substituted
  // rings: every stated double bond is read back from the molfile's drawing
  // and no two atoms fall together.
  const std::vector<std::string> set = kelvane::testing::stated_double_bond_smiles(2000, 40);
  std::size_t bonds = 0;
  for (const std::string& smiles : set) {
    const auto stated = kelvane::formats::smiles::read_with_geometry(smiles);
    ASSERT_TRUE(stated) << smiles;
    const auto back = drawn_and_read_back(smiles);
    ASSERT_TRUE(back) << smiles;
    for (const auto& c : stated->stereo.constraints) {
      ++bonds;
      EXPECT_TRUE(drawing_shows(back->molecule, c)) << smiles << " " << c.first.index << "=" << c.second.index;
    }
    EXPECT_GE(closest_pair(back->molecule), 0.1) << smiles;
  }
  EXPECT_GT(bonds, 4000u);
}

TEST(Load, MolfileKeepsItsDrawingAndRecordsOneUndoEntry) {
  const auto bytes = read_file(KELVANE_TESTDATA "/cli/stereo_v3000.mol");
  ASSERT_TRUE(bytes);
  auto doc = load(*bytes, Format::Molfile);
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_EQ(doc->undo.size(), 1u);
  EXPECT_EQ(doc->undo.front().label, "Open a molfile");
  EXPECT_TRUE(doc->redo.empty());
  const kelvane::Molecule& m = doc->molecule;
  ASSERT_EQ(m.atom_count(), 5u);
  // No clean-up: coordinates are the file's, scaled to drawing units.
  EXPECT_DOUBLE_EQ(m.atom(AtomId{1, 0})->x, 0.866 * 19.2);
  EXPECT_DOUBLE_EQ(m.atom(AtomId{1, 0})->y, -0.5 * 19.2);
  EXPECT_DOUBLE_EQ(m.atom(AtomId{4, 0})->x, -0.866 * 19.2);
  // Wedges stay as drawn.
  EXPECT_EQ(m.bond(*m.bond_between(AtomId{1, 0}, AtomId{2, 0}))->stereo, kelvane::BondStereo::Wedge);
  EXPECT_EQ(m.bond(*m.bond_between(AtomId{1, 0}, AtomId{3, 0}))->stereo, kelvane::BondStereo::Hash);
}

TEST(Load, CdxmlKeepsItsDrawingAndRecordsOneUndoEntry) {
  const auto bytes = read_file(KELVANE_TESTDATA "/cdxml/labelled_phenyl.cdxml");
  ASSERT_TRUE(bytes);
  auto doc = load(*bytes, Format::Cdxml);
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_EQ(doc->undo.size(), 1u);
  EXPECT_EQ(doc->undo.front().label, "Open a CDXML");
  const kelvane::Molecule& m = doc->molecule;
  ASSERT_EQ(m.atom_count(), 4u);
  // No clean-up: the file's points, scaled from its bond length of 14.4.
  EXPECT_NEAR(m.atom(AtomId{1, 0})->x, 12.4708 / 14.4 * 19.2, 1e-9);
  EXPECT_NEAR(m.atom(AtomId{1, 0})->y, 7.2 / 14.4 * 19.2, 1e-9);
  EXPECT_EQ(m.atom(AtomId{3, 0})->label, "Ph");

  EXPECT_EQ(load("<CDXML/>", Format::Cdxml).error(), "the file holds no structure");
  EXPECT_EQ(load("VjCD0100", Format::Cdxml).error(),
            "not a CDXML file - no <CDXML> element. A binary .cdx renamed to .cdxml will look like this; they are "
            "different formats.");
}

TEST(Load, XyzIsLaidOutWithItsStereo) {
  const auto bytes = read_file(KELVANE_TESTDATA "/space/chfclbr_r.xyz");
  ASSERT_TRUE(bytes);
  auto doc = load(*bytes, Format::Xyz);
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_EQ(doc->undo.size(), 1u);
  EXPECT_EQ(doc->undo.front().label, "Open an XYZ file");
  const kelvane::Molecule& m = doc->molecule;
  ASSERT_EQ(m.atom_count(), 4u);
  expect_laid_out(m);
  EXPECT_EQ(kelvane::stereo::snapshot(m).size(), 1u);
  // Reader messages pass through as they are; nothing is half loaded.
  EXPECT_EQ(load("\n\n", Format::Xyz).error(), "the file is empty.");
  EXPECT_EQ(load("1\n\nXx 0 0 0\n", Format::Xyz).error(), "line 3 names an element Kelvane does not know: \"Xx\".");
  EXPECT_EQ(load("1\n\nC 0 0 nan\n", Format::Xyz).error(), "line 3 has a coordinate that is not a number: \"C 0 0 nan\".");
}

TEST(Load, MrvBringsAnnotationsAndNames) {
  const auto bytes = read_file(KELVANE_TESTDATA "/mrv/esterification.mrv");
  ASSERT_TRUE(bytes);
  auto doc = load(*bytes, Format::Mrv);
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_EQ(doc->undo.size(), 1u);
  EXPECT_EQ(doc->undo.front().label, "Open a Marvin file");
  EXPECT_EQ(doc->molecule.atom_count(), 18u);
  // The reaction scheme's "+" and arrow, and one name per structure.
  EXPECT_EQ(doc->annotations.ids().size(), 2u);
  ASSERT_EQ(doc->names.records.size(), 4u);
  EXPECT_EQ(doc->names.records[0].name, "ethanol");
  EXPECT_EQ(doc->names.records[0].atoms.size(), 3u);
  EXPECT_EQ(doc->names.records[3].name, "ethyl acetate");
  EXPECT_EQ(load("<foo/>", Format::Mrv).error(), "this is not a Marvin document: its root is <foo>, not <cml>.");
}

TEST(Load, MrvWithOnlyPointsInSpace) {
  const auto bytes = read_file(KELVANE_TESTDATA "/mrv/chfclbr_3d.mrv");
  ASSERT_TRUE(bytes);
  auto doc = load(*bytes, Format::Mrv);
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_EQ(doc->undo.size(), 1u);
  EXPECT_EQ(doc->undo.front().label, "Open a Marvin file");
  // The hydrogen is folded into the carbon; the centre is drawn with a mark.
  ASSERT_EQ(doc->molecule.atom_count(), 4u);
  expect_laid_out(doc->molecule);
  EXPECT_EQ(kelvane::stereo::snapshot(doc->molecule).size(), 1u);
}

TEST(Load, CmlRootCheck) {
  const std::string molecule = "<molecule><atomArray><atom id='a1' elementType='C'/></atomArray></molecule>";
  const std::pair<std::string, bool> cases[] = {
      {molecule, true},
      {"\xEF\xBB\xBF<?xml version='1.0'?>\n<cml:cml xmlns:cml='u'>" + molecule + "</cml:cml>", true},
      {" \n\xEF\xBB\xBF\xEF\xBB\xBF<reaction><reactantList>" + molecule + "</reactantList></reaction>", true},
      {"<x:y:molecule>" + molecule.substr(10), true},
      {"<CML>" + molecule + "</CML>", false},
      {"<MDocument/>", false},
      {"<?xml version='1.0'?> <!-- c --><cml/>", false},
      {"<?xml no end <cml/>", false},
      {"", false},
      {"C", false},
  };
  for (const auto& [text, passes] : cases) {
    auto doc = load(text, Format::Cml);
    if (passes) {
      ASSERT_TRUE(doc) << text << ": " << doc.error();
      EXPECT_EQ(doc->undo.front().label, "Open a CML file");
    } else {
      ASSERT_FALSE(doc) << text;
      EXPECT_EQ(doc.error(), "this is not a CML document: it does not start with <cml>, <molecule> or <reaction>.")
          << text;
    }
  }
}

TEST(Load, CmlMessagesNameCml) {
  const std::string atom3 = "<atom id='a1' elementType='C' x3='0' y3='0' z3='0'/>";
  struct Case {
    std::string text, message;
  };
  const Case cases[] = {
      {"<reaction><reactantList><molecule><atomArray>" + atom3 + "</atomArray></molecule></reactantList></reaction>",
       "this CML reaction is in 3D only; save it in 2D from the program that wrote it to open it here."},
      {"<cml><molecule><atomArray>" + atom3 +
           "</atomArray><molecule role='SuperatomSgroup'><atomArray/></molecule></molecule></cml>",
       "this 3D CML file holds a contracted abbreviation; expand it in CML first."},
      {"<cml><foo/>", "<cml> is never closed"},
  };
  for (const Case& c : cases) EXPECT_EQ(load(c.text, Format::Cml).error(), c.message);
  // MRV input keeps the reader's words.
  EXPECT_EQ(load(cases[0].text, Format::Mrv).error(),
            "this Marvin reaction is in 3D only; save it in 2D from Marvin to open it here.");
}

TEST(Load, CifIsCompletedAndLaidOut) {
  const auto bytes = read_file(KELVANE_TESTDATA "/cli/dichloroethane.cif");
  ASSERT_TRUE(bytes);
  auto doc = load(*bytes, Format::Cif);
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_EQ(doc->undo.size(), 1u);
  EXPECT_EQ(doc->undo.front().label, "Open a CIF");
  const kelvane::Molecule& m = doc->molecule;
  // The two carbons and two chlorines of the whole molecule.
  ASSERT_EQ(m.atom_count(), 4u);
  expect_laid_out(m);
  EXPECT_EQ(doc->names.of(m, m.atom_ids().front()), "1,2-dichloroethane");
  // Reader messages pass through as they are.
  EXPECT_EQ(load("data_x\n_cell_length_a 5\n", Format::Cif).error(), "it has no atom positions (_atom_site_fract_x).");
  EXPECT_EQ(load("data_1abc\nloop_\n_atom_site.id\n_atom_site.Cartn_x\n1 0.0\n", Format::Cif).error(),
            "this is a macromolecular CIF (mmCIF, the Protein Data Bank's format). Kelvane reads small-molecule CIF; "
            "open a protein in the 3D viewer from its PDB entry instead.");
}

TEST(Load, MrvAndCmlWrittenHereReadBack) {
  const char* const cases[] = {
      "C[C@H](O)F |&1:1|", "c1cc[nH]c1", "C/C=C/C", "[15NH4+].[Cl-]", "C[C@@H](N)C(=O)O",
      "C1CC[C@H]2CCCC[C@@H]2C1", "[CH3]", "CC(C)(C)c1ccc(cc1)N",
  };
  for (const char* smiles : cases) {
    auto doc = load(smiles, Format::Smiles);
    ASSERT_TRUE(doc) << smiles;
    const auto want = write(*doc, Format::Smiles, "t");
    for (const Format f : {Format::Mrv, Format::Cml}) {
      SCOPED_TRACE(std::string(smiles) + " as " + std::string(format_extension(f)));
      const auto text = write(*doc, f, "t");
      ASSERT_TRUE(text) << text.error();
      auto back = load(*text, f);
      ASSERT_TRUE(back) << back.error();
      std::string expected = *want;
      // CML has no place for enhanced-stereo groups.
      if (const std::size_t bar = expected.find(" |"); f == Format::Cml && bar != std::string::npos)
        expected = expected.substr(0, bar) + "\n";
      EXPECT_EQ(*write(*back, Format::Smiles, "t"), expected);
    }
  }
  // Labels, titles and graphics survive MRV.
  for (const char* name : {"mrv/acetophenone_ph.mrv", "mrv/esterification.mrv"}) {
    SCOPED_TRACE(name);
    const auto bytes = read_file(KELVANE_TESTDATA "/" + std::string(name));
    ASSERT_TRUE(bytes);
    auto doc = load(*bytes, Format::Mrv);
    ASSERT_TRUE(doc);
    auto back = load(*write(*doc, Format::Mrv, "t"), Format::Mrv);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*write(*back, Format::Smiles, "t"), *write(*doc, Format::Smiles, "t"));
    EXPECT_EQ(back->molecule.atom_count(), doc->molecule.atom_count());
    EXPECT_EQ(back->annotations.ids().size(), doc->annotations.ids().size());
    ASSERT_EQ(back->names.records.size(), doc->names.records.size());
    for (std::size_t i = 0; i < doc->names.records.size(); ++i)
      EXPECT_EQ(back->names.records[i].name, doc->names.records[i].name);
    for (const AtomId a : doc->molecule.atom_ids())
      if (doc->molecule.atom(a)->label) {
        EXPECT_EQ(back->molecule.atom(a)->label, doc->molecule.atom(a)->label);
      }
  }
}

TEST(Load, MolfileFailuresAndRefusedFormats) {
  EXPECT_EQ(load("a\nb\n", Format::Molfile).error(), "file ended early");
  // Invalid UTF-8 is replaced, not fatal.
  EXPECT_EQ(load("\xff\xfe\n\n\n  0  0  0  0  0  0  0  0  0  0999 V2000\nM  END\n", Format::Molfile)->molecule.atom_count(),
            0u);
  EXPECT_EQ(load("VjCD", Format::Cdx).error(),
            "Reading .cdx is not supported; write it, or convert from another format.");
  EXPECT_EQ(load("ATOM", Format::Pdb).error(),
            "Reading .pdb is not supported; write it, or convert from another format.");
}

TEST(Load, CmlFromOtherProgramsReadsWhole) {
  // Written by RDKit (orders as the letters S, D, T and A, every atom's
  // hydrogen count, 2D wedges as a bond attribute) and Open Babel, from
  // C/C=C/[C@@H](O)c1ccncc1 and chlordiazepoxide. The hydrogens the files
  // count stay on their atoms, and 3D files keep the configurations their
  // coordinates hold. (Each SMILES below reads back in RDKit as the molecule
  // the file was written from.)
  struct Case {
    const char* file;
    const char* smiles;
  };
  const Case cases[] = {
      {"rdkit_2d.cml", "[CH3]/[CH]=[CH]/[C@@H]([OH])[C](=[CH][CH]=[N]1)[CH]=[CH]1"},
      {"rdkit_2d_aromatic.cml", "[CH3]/[CH]=[CH]/[C@@H]([OH])[c]([cH][cH][n][cH]1)[cH]1"},
      {"rdkit_2d_hydrogens.cml",
       "[C](/[C](=[C](/[C@@]([O][H])([C](=[C]([C](=[N]1)[H])[H])[C](=[C]1[H])[H])[H])[H])[H])([H])([H])[H]"},
      {"rdkit_3d.cml", "C/C=C/[C@@H](O)C(=CC=N1)C=C1"},
      {"rdkit_3d_hydrogens.cml", "C/C=C/[C@@H](O)C(=CC=N1)C=C1"},
      {"obabel_3d.cml", "C/C=C/[C@@H](O)C(C=CN=C1)=C1"},
      {"chlordiazepoxide_3d.cml", "CNC(=NC(=CC=C1Cl)C(=C1)C(C(=CC=C2)C=C2)=[N+]3[O-])C3"},
      // Written from molfiles of C[C@H](O)[C@@H](C)N and O=C(O)[C@H]1CCCN1:
      // RDKit lists the atoms of a wedge in its own order (the centre may
      // come second), names a centre's implicit hydrogen in its atomParity
      // by an atom elsewhere or a repeated neighbour, and gives the parity
      // the opposite sign to Open Babel, whose 2D files state the
      // configurations by atomParity alone.
      {"rdkit_2d_aminobutanol.cml", "[CH3][C@H]([OH])[C@@H]([CH3])[NH2]"},
      {"obabel_2d_aminobutanol.cml", "[CH3][C@H]([OH])[C@@H]([CH3])[NH2]"},
      {"rdkit_2d_proline.cml", "[O]=[C]([OH])[C@@H]([CH2][CH2][CH2]1)[NH]1"},
      // trans-[NH3+][C@H]1CC[C@@H](NC(C)=O)CC1 in 3D: neither ring centre has
      // a CIP descriptor, but together they make the ring trans.
      {"rdkit_3d_cyclohexane.cml", "[NH3+][C@@H](CC[C@@H](NC(=O)C)C1)C1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto bytes = read_file(KELVANE_TESTDATA "/cml/" + std::string(c.file));
    ASSERT_TRUE(bytes);
    auto doc = load(*bytes, Format::Cml);
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ(*write(*doc, Format::Smiles, "t"), std::string(c.smiles) + "\n");
  }
}

TEST(Load, MessagesQuoteInputOnOnePrintableLine) {
  struct Case {
    Format format;
    std::string text, message;
  };
  const std::string long_name(60, 'n');
  const Case cases[] = {
      {Format::Cdxml, "<CDXML><a !j\x1bt=x>", "malformed XML at byte 8: attribute !j\\x1bt has an unquoted value"},
      {Format::Cdxml, "<CDXML><n id='1'/><b B='1' E='\x01\x02'/></CDXML>",
       "a bond refers to node \\x01\\x02, which the file never defines"},
      {Format::Mrv, "<cml><a !j\x1bt=x></cml>", "attribute !j\\x1bt has an unquoted value"},
      {Format::Mrv, "<cml><molecule><atomArray><atom id='a&#27;1'/></atomArray></molecule></cml>",
       "atom a\\x1b1 has no elementType"},
      {Format::Mrv, "<" + long_name + ">", "<" + std::string(40, 'n') + "> is never closed"},
      {Format::Cml, "<cml><molecule><atomArray><atom id='a1' elementType='C&#9;\x7f'/></atomArray></molecule></cml>",
       "atom a1 has an element Kelvane does not know: \"C\\t\\u{7f}\""},
      {Format::Xyz, "\x1b[31mred\n",
       "an XYZ file starts with its atom count, and the first line here is \"\\x1b[31mred\"."},
      {Format::Xyz, "1\n\n" + long_name + " 0 0 0\n",
       "line 3 names an element Kelvane does not know: \"" + std::string(40, 'n') + "\"."},
      {Format::Molfile, "\n\n\n  1  0\n    0.0 0.0 0.0 " + long_name + "\n",
       "line 4: unknown element \"" + std::string(40, 'n') + "\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto doc = load(c.text, c.format);
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error(), c.message);
  }
}

TEST(Load, UnreadableBytesGiveOneShortPrintableLine) {
  // Bytes from a fixed generator, ended by a tag whose name holds an escape
  // character: whatever a reader quotes, its message is one short line
  // without control characters.
  std::uint32_t state = 2024;
  const auto next_byte = [&] {
    state = state * 1664525u + 1013904223u;
    return static_cast<char>(state >> 24);
  };
  for (const Format f :
       {Format::Smiles, Format::Molfile, Format::Cdxml, Format::Mrv, Format::Cml, Format::Xyz, Format::Cif}) {
    for (int k = 0; k < 30; ++k) {
      std::string bytes;
      for (int i = 0; i < 200; ++i) bytes += next_byte();
      bytes += k % 2 ? "<a !j\x1bt=x\x01>" : "\n<molecule><atom id='\x1b\xff'>";
      const auto doc = load(bytes, f);
      if (doc) continue;
      const std::string& e = doc.error();
      SCOPED_TRACE(e);
      EXPECT_LT(e.size(), 600u);
      EXPECT_TRUE(kelvane::text::valid_utf8(e));
      EXPECT_TRUE(
          std::none_of(e.begin(), e.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }));
    }
  }
}

TEST(Load, DocumentFileOpensWithoutHistory) {
  auto drawn = load("CCO", Format::Smiles);
  ASSERT_TRUE(drawn);
  const auto bytes = drawn->to_container("Ethanol");
  ASSERT_TRUE(bytes);
  auto doc = load(*bytes, Format::Container);
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_TRUE(doc->undo.empty());
  EXPECT_EQ(doc->name, "Ethanol");
  EXPECT_EQ(doc->molecule.atom_count(), 3u);
  EXPECT_EQ(load(bytes->substr(0, 40), Format::Container).error(), "the file is truncated");
}

// A document file unpacked and packed again with "zip -0 -r", which adds a
// "structures/" folder entry, opens as the file written here does.
TEST(Load, DocumentFilePackedAgainByAZipTool) {
  const auto bytes = read_file(KELVANE_TESTDATA "/cli/aspirin_rezipped.kelvane");
  ASSERT_TRUE(bytes);
  auto doc = load(*bytes, Format::Container);
  ASSERT_TRUE(doc) << doc.error();
  auto drawn = load("CC(=O)Oc1ccccc1C(=O)O", Format::Smiles);
  ASSERT_TRUE(drawn);
  EXPECT_EQ(*write(*doc, Format::Smiles, "t"), *write(*drawn, Format::Smiles, "t"));
}

}  // namespace
}  // namespace kelvane_cli
