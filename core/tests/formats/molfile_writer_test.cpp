/*
 * Checks the V3000 text from write_v3000(), in places character for character, and then reads it
 * back to see that nothing was lost. Molecules are built by hand with make(), parsed from SMILES
 * or loaded from fixtures. Positions in a molecule are in drawing units with y down; the text has
 * them divided by 19.2 with y up, so an atom at x 19.2 is written as 1.0000. The round-trip tests
 * compare two molecules with expect_same(), which goes by position, so both must list atoms and
 * bonds in the same order.
 */
#include "formats/molfile.h"

#include <gtest/gtest.h>

#include "formats/smiles.h"
#include "molfile_texts.h"
#include "text/text.h"

namespace kelvane::formats::molfile {
namespace {

using kelvane::testing::fixture;
using kelvane::testing::nth_atom;
using kelvane::testing::read_ok;

// z must fit a byte, as it is cast to one. The other fields keep their defaults, so a test sets
// just those it is about.
Atom make(int z, double x = 0, double y = 0) {
  Atom a;
  a.element = Element(static_cast<std::uint8_t>(z));
  a.x = x;
  a.y = y;
  return a;
}

TEST(MolfileWrite, EmptyMolecule) {
  // With no bonds the bond block is left out, while the atom block is written even when empty.
  EXPECT_EQ(write_v3000(Molecule{}, "Untitled"),
            "Untitled\n  kelvane\n\n  0  0  0  0  0  0  0  0  0  0999 V3000\nM  V30 BEGIN CTAB\n"
            "M  V30 COUNTS 0 0 0 0 0\nM  V30 BEGIN ATOM\nM  V30 END ATOM\nM  V30 END CTAB\nM  END\n");
}

TEST(MolfileWrite, SmallMoleculeExactText) {
  Molecule m;
  Atom c = make(6, 0, 0);
  Atom o = make(8, 19.2, -9.6);
  o.charge = -1;
  o.isotope = 18;
  // 0.0004 drawing units are about 0.00002 in the file, which the four decimals round away.
  Atom n = make(7, -28.8, 0.0004);
  n.map = 3;
  n.hydrogens = 3;
  n.charge = 1;
  const AtomId ci = m.add_atom(c);
  const AtomId oi = m.add_atom(o);
  const AtomId ni = m.add_atom(n);
  m.add_bond(ci, oi, BondOrder::Single, BondStereo::Wedge);
  m.add_bond(ni, ci, BondOrder::Single, BondStereo::Hash);
  EXPECT_EQ(write_v3000(m, "a\r\nb"), fixture("small_v3000.mol"));
}

TEST(MolfileWrite, ImpliedRadicals) {
  // Each carbon has one single bond. With two hydrogens it is one short of four, a doublet, RAD=2;
  // with one it is two short, RAD=3; with three nothing is missing. With none it is three short,
  // which RAD cannot say, so VAL=1 states the single bond.
  for (const auto& [count, rad] : std::vector<std::pair<int, std::string>>{
           {2, " RAD=2 HCOUNT=2"}, {1, " RAD=3 HCOUNT=1"}, {3, " HCOUNT=3"}, {0, " VAL=1 HCOUNT=0"}}) {
    Molecule m;
    Atom c = make(6);
    c.hydrogens = static_cast<std::uint8_t>(count);
    const AtomId a = m.add_atom(c);
    m.add_bond(a, m.add_atom(make(6, 19.2)));
    const std::string text = write_v3000(m, "");
    EXPECT_NE(text.find("M  V30 1 C 0.0000 0.0000 0.0000 0" + rad + "\n"), std::string::npos) << count << text;
  }
  // An atom with its own radical keeps it; element 0 writes no count.
  Molecule m;
  Atom c = make(6);
  c.hydrogens = 2;
  // By the rule above, two hydrogens and no bonds would be two short and give RAD=3; the radical
  // set here goes first and gives RAD=1.
  c.radical = Radical::Singlet;
  m.add_atom(c);
  Atom r = make(0);
  r.hydrogens = 1;
  m.add_atom(r);
  const std::string text = write_v3000(m, "");
  EXPECT_NE(text.find("M  V30 1 C 0.0000 0.0000 0.0000 0 RAD=1 HCOUNT=2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("M  V30 2 * 0.0000 0.0000 0.0000 0\n"), std::string::npos) << text;
}

TEST(MolfileWrite, ValenceBesideAnUnusualHydrogenCount) {
  // Other programs take HCOUNT as a query and give an atom the hydrogens of
  // its usual valence; VAL (bonds plus hydrogens, -1 for none) makes them
  // see the count. Fields after the atom's map number.
  struct Case {
    const char* smiles;
    std::uint32_t atom;
    const char* fields;
  };
  const std::vector<Case> cases = {
      {"[Si]", 0, " VAL=-1 HCOUNT=0"},
      {"[Al]", 0, " VAL=-1 HCOUNT=0"},
      {"[Al-]", 0, " CHG=-1 VAL=-1 HCOUNT=0"},
      {"[SiH]", 0, " VAL=1 HCOUNT=1"},        // three short: no radical code says so
      {"F[P](F)(F)(F)(F)F", 1, " VAL=6 HCOUNT=0"},  // above every usual valence
      {"[PH4]", 0, " VAL=4 HCOUNT=4"},         // more than the usual valence gives
      {"[FeH2]", 0, " VAL=2 HCOUNT=2"},        // no usual valence, but hydrogens
      {"[Tl+]", 0, " CHG=1 VAL=-1 HCOUNT=0"},  // thallium(I) or (III): programs choose
      {"Cl[Sn]Cl", 1, " VAL=2 HCOUNT=0"},
      {"C[Si+]", 1, " CHG=1 RAD=3 VAL=1 HCOUNT=0"},
      // What readers already give alike keeps its line.
      {"[CH3]", 0, " RAD=2 HCOUNT=3"},
      {"[NH4+]", 0, " CHG=1 HCOUNT=4"},
      {"[Na+]", 0, " CHG=1 HCOUNT=0"},
      {"[Fe]", 0, " HCOUNT=0"},
      {"C[Si](C)(C)C", 1, " HCOUNT=0"},
      {"C[C@H](O)F", 1, " HCOUNT=1"},
      {"c1cc[nH]c1", 3, " HCOUNT=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    const auto m = smiles::read(c.smiles);
    ASSERT_TRUE(m.has_value());
    const std::string text = write_v3000(*m, "");
    // The blank after the number keeps atom 1 from matching 10, and the first hit is the atom,
    // since the atom block comes before the bonds.
    const std::string head = "M  V30 " + std::to_string(c.atom + 1) + " ";
    const std::size_t at = text.find(head);
    ASSERT_NE(at, std::string::npos) << text;
    const std::string line = text.substr(at, text.find('\n', at) - at);
    // Number, symbol, x, y, z and map number come first.
    const std::vector<std::string_view> fields = text::split_white(line);
    // "M" and "V30" count as fields too, so the eighth, at position 7, is the map number and the
    // optional fields start at 8.
    ASSERT_GE(fields.size(), 8u) << line;
    std::string rest;
    for (std::size_t i = 8; i < fields.size(); ++i) rest += " " + std::string(fields[i]);
    EXPECT_EQ(rest, c.fields) << line;
    // Our own reader still takes the count.
    const auto back = read(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->molecule.atom(AtomId{c.atom, 0})->hydrogens, m->atom(AtomId{c.atom, 0})->hydrogens);
  }
}

TEST(MolfileWrite, TitleIsOneLineOfAtMost80Characters) {
  std::string long_title;
  for (int i = 0; i < 85; ++i) long_title += "\xc3\xa9";  // é, two bytes
  const std::string text = write_v3000(Molecule{}, long_title);
  // 85 characters are 170 bytes; 80 of them are 160. The cut counts characters, so it neither
  // stops at 80 bytes nor splits a letter.
  EXPECT_EQ(text.substr(0, text.find('\n')), long_title.substr(0, 160));
  EXPECT_TRUE(write_v3000(Molecule{}, "a\rb\nc").starts_with("a b c\n"));
}

TEST(MolfileWrite, SymbolsAndQueryFields) {
  Molecule m;
  const auto labelled = [&](const char* label, int z = 0) {
    Atom a = make(z);
    a.label = label;
    return m.add_atom(a);
  };
  labelled("R2");
  labelled("![C,N]");
  labelled("Ph");
  labelled("[C,N]");
  labelled("Q");
  labelled("*");
  labelled("Ph", 6);
  Atom q = make(6);
  // q is changed and added again, and each add_atom() takes it as it then is, so settings carry
  // over: the third still has ring_count 3 but a ring of 1, and writes no RBCNT.
  q.query.ring = 0;
  q.query.degree = 0;
  m.add_atom(q);
  q.query.ring = 2;
  // ring_count goes before ring when both are set to a count: 3 is written, not 2.
  q.query.ring_count = 3;
  q.query.degree = 4;
  m.add_atom(q);
  q.query.ring = 1;
  q.query.degree.reset();
  q.query.aromatic = 1;
  m.add_atom(q);
  Atom big = make(200);
  m.add_atom(big);
  const std::string text = write_v3000(m, "t");
  // Labels with a V3000 form are rewritten, R2 as R# with RGROUPS and ![C,N] as NOT[C,N]. Ph has
  // none, so the element is written instead: * for 0 and C for 6. 200 is no element and becomes *
  // too. A query value of 0 is written as -1.
  const std::vector<std::string> want = {
      "M  V30 1 R# 0.0000 0.0000 0.0000 0 RGROUPS=(1 2)",
      "M  V30 2 NOT[C,N] 0.0000 0.0000 0.0000 0",
      "M  V30 3 * 0.0000 0.0000 0.0000 0",
      "M  V30 4 [C,N] 0.0000 0.0000 0.0000 0",
      "M  V30 5 Q 0.0000 0.0000 0.0000 0",
      "M  V30 6 * 0.0000 0.0000 0.0000 0",
      "M  V30 7 C 0.0000 0.0000 0.0000 0",
      "M  V30 8 C 0.0000 0.0000 0.0000 0 RBCNT=-1 SUBST=-1",
      "M  V30 9 C 0.0000 0.0000 0.0000 0 RBCNT=3 SUBST=4",
      "M  V30 10 C 0.0000 0.0000 0.0000 0",
      "M  V30 11 * 0.0000 0.0000 0.0000 0",
  };
  for (const auto& line : want) EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << line << "\n" << text;
}

TEST(MolfileWrite, BondTypesAndMarks) {
  Molecule m;
  std::vector<AtomId> a;
  for (int i = 0; i < 9; ++i) a.push_back(m.add_atom(make(6, 19.2 * i)));
  m.add_bond(a[0], a[1], BondOrder::Double, BondStereo::Wavy);
  // Bold has no CFG value and leaves the field out; the hollow wedge on the next bond is written
  // like a plain one, CFG=1.
  m.add_bond(a[1], a[2], BondOrder::Triple, BondStereo::Bold);
  m.add_bond(a[2], a[3], BondOrder::Quadruple, BondStereo::HollowWedge);
  m.add_bond(a[3], a[4], BondOrder::Aromatic, BondStereo::Hash);
  // Ends are written as given, 6 before 5, since the mark belongs to the first atom.
  m.add_bond(a[5], a[4], BondOrder::Dative, BondStereo::Wedge);
  m.add_bond(a[5], a[6], BondOrder::Hydrogen);
  const auto gone = m.add_bond(a[6], a[7]);
  m.add_bond(a[7], a[8]);
  // The removed bond must leave no gap: the next one is numbered 7, and COUNTS says 7 bonds for 9
  // atoms.
  m.remove_bond(*gone);
  const std::string text = write_v3000(m, "t");
  EXPECT_NE(text.find("M  V30 COUNTS 9 7 0 0 0\n"), std::string::npos);
  EXPECT_NE(text.find("M  V30 BEGIN BOND\n"
                      "M  V30 1 2 1 2 CFG=2\n"
                      "M  V30 2 3 2 3\n"
                      "M  V30 3 4 3 4 CFG=1\n"
                      "M  V30 4 4 4 5 CFG=3\n"
                      "M  V30 5 9 6 5 CFG=1\n"
                      "M  V30 6 10 6 7\n"
                      "M  V30 7 1 8 9\n"
                      "M  V30 END BOND\n"),
            std::string::npos)
      << text;
}

TEST(MolfileWrite, NumberingSkipsFreedSlots) {
  Molecule m;
  const AtomId a = m.add_atom(make(6));
  const AtomId b = m.add_atom(make(7));
  const AtomId c = m.add_atom(make(8));
  m.add_bond(a, c);
  // The oxygen keeps its third slot but becomes atom 2 in the text, and the bond has to follow
  // with 1 2 rather than 1 3.
  m.remove_atom(b);
  const std::string text = write_v3000(m, "t");
  EXPECT_NE(text.find("M  V30 1 C 0.0000 0.0000 0.0000 0\nM  V30 2 O 0.0000 0.0000 0.0000 0\n"), std::string::npos);
  EXPECT_NE(text.find("M  V30 1 1 1 2\n"), std::string::npos);
}

TEST(MolfileWrite, CollectionsInNameOrder) {
  Molecule m;
  // Names sort as text, so STERAC10 comes before STERAC2. The two atoms of and-group 2, the second
  // and fifth added, share one line, and the last atom, without a group, is named nowhere.
  for (auto g : {StereoGroup::or_group(1), StereoGroup::and_group(2), StereoGroup::absolute(),
                 StereoGroup::and_group(10), StereoGroup::and_group(2)}) {
    Atom a = make(6);
    a.stereo_group = g;
    m.add_atom(a);
  }
  m.add_atom(make(6));
  const std::string text = write_v3000(m, "t");
  EXPECT_NE(text.find("M  V30 END ATOM\n"
                      "M  V30 BEGIN COLLECTION\n"
                      "M  V30 MDLV30/STEABS ATOMS=(1 3)\n"
                      "M  V30 MDLV30/STERAC10 ATOMS=(1 4)\n"
                      "M  V30 MDLV30/STERAC2 ATOMS=(2 2 5)\n"
                      "M  V30 MDLV30/STEREL1 ATOMS=(1 1)\n"
                      "M  V30 END COLLECTION\n"
                      "M  V30 END CTAB\nM  END\n"),
            std::string::npos)
      << text;
}

TEST(MolfileWrite, FerroceneHapticBondsAreFolded) {
  // Reading and writing again must give the same text, so the fixture has to be kept in the
  // writer's own layout.
  EXPECT_EQ(write_v3000(read_ok(fixture("ferrocene_v3000.mol")), "ferrocene"), fixture("ferrocene_v3000.mol"));
  // Many members: the line folds at a space and continues after "M  V30 ".
  Molecule m;
  const AtomId fe = m.add_atom(make(26));
  std::vector<AtomId> members;
  for (int i = 0; i < 30; ++i) members.push_back(m.add_atom(make(6, 19.2 * i, 0)));
  ASSERT_TRUE(m.add_multi(fe, members, false));
  const std::string text = write_v3000(m, "t");
  // The iron is atom 1 and the carbons are 2 to 31; the writer adds atom 32, a star, as the far
  // end of the bond. Type 9 goes with three_centre being false.
  const std::string want =
      "M  V30 1 9 1 32 ENDPTS=(30 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 -\n"
      "M  V30 21 22 23 24 25 26 27 28 29 30 31) ATTACH=ALL\n";
  EXPECT_NE(text.find(want), std::string::npos) << text;
  // The star sits at the mean of its members: their x runs from 0 to 29 file units, so 14.5.
  EXPECT_NE(text.find("M  V30 32 * 14.5000 0.0000 0.0000 0\n"), std::string::npos) << text;
  for (std::string_view line : text::lines(text)) EXPECT_LE(line.size(), 80u) << line;
  const Molecule back = read_ok(text);
  ASSERT_EQ(back.multis().size(), 1u);
  EXPECT_EQ(back.multis()[0]->members.size(), 30u);
  EXPECT_EQ(back.atom_count(), 31u);
}

// Compares by position. The ASSERT lines leave this function when sizes differ, before an index
// runs past the shorter list, but they do not stop the calling test. Bonds are matched by the slot
// index of their ends, so both molecules must have the same slots in use.
void expect_same(const Molecule& a, const Molecule& b) {
  const auto ia = a.atom_ids();
  const auto ib = b.atom_ids();
  ASSERT_EQ(ia.size(), ib.size());
  for (std::size_t i = 0; i < ia.size(); ++i) {
    const Atom& x = *a.atom(ia[i]);
    const Atom& y = *b.atom(ib[i]);
    EXPECT_EQ(x.element, y.element) << i;
    EXPECT_EQ(x.charge, y.charge) << i;
    EXPECT_EQ(x.isotope, y.isotope) << i;
    EXPECT_EQ(x.map, y.map) << i;
    EXPECT_EQ(x.hydrogens, y.hydrogens) << i;
    EXPECT_EQ(x.radical, y.radical) << i;
    EXPECT_EQ(x.stereo_group, y.stereo_group) << i;
    EXPECT_EQ(x.label, y.label) << i;
    EXPECT_EQ(x.query, y.query) << i;
    // Four decimals are off by up to 0.00005 file units, which is 0.00096 drawing units, just
    // inside the 0.001.
    EXPECT_NEAR(x.x, y.x, 0.001) << i;
    EXPECT_NEAR(x.y, y.y, 0.001) << i;
  }
  const auto ba = a.bond_ids();
  const auto bb = b.bond_ids();
  ASSERT_EQ(ba.size(), bb.size());
  for (std::size_t i = 0; i < ba.size(); ++i) {
    const Bond& x = *a.bond(ba[i]);
    const Bond& y = *b.bond(bb[i]);
    EXPECT_EQ(x.first.index, y.first.index) << i;
    EXPECT_EQ(x.second.index, y.second.index) << i;
    EXPECT_EQ(x.order, y.order) << i;
    EXPECT_EQ(x.stereo, y.stereo) << i;
  }
  const auto ma = a.multis();
  const auto mb = b.multis();
  ASSERT_EQ(ma.size(), mb.size());
  for (std::size_t i = 0; i < ma.size(); ++i) {
    EXPECT_EQ(ma[i]->centre, mb[i]->centre);
    EXPECT_EQ(ma[i]->members, mb[i]->members);
    EXPECT_EQ(ma[i]->three_centre, mb[i]->three_centre);
  }
}

TEST(MolfileRoundTrip, V2000ThroughV3000KeepsEveryField) {
  const auto first = read(fixture("kitchen_sink_v2000.mol"));
  ASSERT_TRUE(first) << first.error().message();
  const Molecule& m = first->molecule;
  // The fixture exercises charges, isotopes, radicals, query letters and
  // every mark.
  EXPECT_EQ(first->title, "kitchen sink");
  // Both lists go by position and must have the same length, since one loop runs over charges and
  // indexes elements too. Element 0 is an atom without an element: at position 5 the letter A is
  // its label, and position 9 has none.
  const std::vector<int> charges = {-1, 1, -1, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0};
  const std::vector<int> elements = {6, 7, 8, 6, 6, 0, 0, 0, 17, 0, 0, 26, 6, 16, 0};
  for (std::size_t i = 0; i < charges.size(); ++i) {
    EXPECT_EQ(nth_atom(m, i).charge, charges[i]) << i;
    EXPECT_EQ(nth_atom(m, i).element.number, elements[i]) << i;
  }
  EXPECT_EQ(nth_atom(m, 2).isotope, 17);
  EXPECT_EQ(nth_atom(m, 8).isotope, 37);
  EXPECT_EQ(nth_atom(m, 3).radical, Radical::Doublet);
  EXPECT_EQ(nth_atom(m, 4).radical, Radical::Triplet);
  EXPECT_EQ(nth_atom(m, 13).radical, Radical::Singlet);
  EXPECT_EQ(nth_atom(m, 5).label, "A");
  EXPECT_EQ(nth_atom(m, 14).label, "M");
  EXPECT_FALSE(nth_atom(m, 9).label);
  EXPECT_EQ(m.bond_count(), 14u);
  const std::string v3 = write_v3000(m, first->title);
  const auto second = read(v3);
  ASSERT_TRUE(second) << second.error().message() << "\n" << v3;
  EXPECT_EQ(second->title, "kitchen sink");
  expect_same(m, second->molecule);
  // Writing again gives the same text.
  EXPECT_EQ(write_v3000(second->molecule, second->title), v3);
}

TEST(MolfileRoundTrip, V3000KeepsQueriesMultisAndGroups) {
  Molecule m;
  Atom fe = make(26, 0, 0);
  fe.charge = 2;
  const AtomId f = m.add_atom(fe);
  std::vector<AtomId> ring;
  for (int i = 0; i < 5; ++i) {
    Atom c = make(6, 10.0 * i, 3.5 * i);
    c.stereo_group = i % 2 ? StereoGroup::or_group(4) : StereoGroup::absolute();
    ring.push_back(m.add_atom(c));
  }
  for (int i = 0; i < 5; ++i) m.add_bond(ring[i], ring[(i + 1) % 5], i % 2 ? BondOrder::Double : BondOrder::Single);
  m.add_multi(f, ring, false);
  Atom b1 = make(5, 50, 50), b2 = make(5, 70, 50), h = make(1, 60, 40);
  const AtomId x1 = m.add_atom(b1), x2 = m.add_atom(b2), hh = m.add_atom(h);
  // The reader works three_centre out again from the bond type and the members: two borons with no
  // bond between them here, five bonded carbons above.
  m.add_multi(hh, {x1, x2}, true);
  Atom r = make(0, -5, -5);
  r.label = "R7";
  m.add_atom(r);
  Atom nl = make(0, 1, 1);
  nl.label = "![O,S]";
  m.add_atom(nl);
  Atom lst = make(0, 2, 2);
  lst.label = "[N,P]";
  lst.query.degree = 2;
  lst.query.ring = 0;
  m.add_atom(lst);
  Atom iso = make(7, 3, 3);
  iso.isotope = 15;
  iso.radical = Radical::Doublet;
  iso.hydrogens = 1;
  iso.map = 12;
  // One RBCNT has to carry both ring and ring_count, so they come back as set here because they
  // are equal.
  iso.query.ring = 2;
  iso.query.ring_count = 2;
  iso.query.degree = 0;
  iso.stereo_group = StereoGroup::and_group(1);
  m.add_atom(iso);
  for (const char* label : {"A", "Q", "X", "M"}) {
    Atom a = make(0);
    a.label = label;
    m.add_atom(a);
  }
  const std::string text = write_v3000(m, "round");
  const Molecule back = read_ok(text);
  expect_same(m, back);
}

TEST(MolfileRoundTrip, TenThousandAtoms) {
  Molecule m;
  AtomId prev{};
  for (int i = 0; i < 10000; ++i) {
    Atom a;
    a.element = Element(i % 7 ? 6 : 8);
    a.x = 16.6 * i;
    a.y = (i % 2) * 9.6;
    if (i % 50 == 0) a.charge = -1;
    const AtomId id = m.add_atom(a);
    if (i) m.add_bond(prev, id, i % 3 ? BondOrder::Single : BondOrder::Double);
    prev = id;
  }
  const std::string text = write_v3000(m, "big");
  const auto back = read(text);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->molecule.atom_count(), 10000u);
  EXPECT_EQ(back->molecule.bond_count(), 9999u);
  EXPECT_EQ(write_v3000(back->molecule, "big"), text);
}

}  // namespace
}  // namespace kelvane::formats::molfile
