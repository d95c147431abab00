/*
 * Feeds small V3000 molfile texts to the reader and checks the molecule that comes out, or the
 * error message. Most texts are put together by v3000() from a list of atom lines, a list of bond
 * lines and, where needed, the lines that follow; others are written out whole or loaded by
 * fixture(). nth_atom() and nth_bond() count positions from 0, so expected values follow the order
 * of the lines and not the index numbers written in them. A star atom that stands for a
 * multi-centre bond can vanish while reading, which moves later atoms up one position.
 */
#include "formats/molfile.h"

#include <gtest/gtest.h>

#include "molfile_texts.h"

namespace kelvane::formats::molfile {
namespace {

using kelvane::testing::fixture;
using kelvane::testing::nth_atom;
using kelvane::testing::nth_bond;
using kelvane::testing::read_ok;
using kelvane::testing::v3000;

TEST(MolfileReadV3000, SymbolsAndLabels) {
  const Molecule m = read_ok(v3000({"1 NOT[C,N] 0 0 0 0", "2 R# 1 2 0 0 RGROUPS=(1 3)", "3 [C,N] 0 0 0 0",
                                    "4 A 0 0 0 0", "5 * 0 0 0 0", "6 R 0 0 0 0", "8 Cl 0 0 0 0 RGROUPS=(1 12)",
                                    "9 Q 0 0 0 0", "10 R#5 0 0 0 0", "11 ![Cl,Br] 0 0 0 0",
                                    "12 R# 0 0 0 0 RGROUPS=(0)", "13 R# 0 0 0 0 RGROUPS=(1 4) RGROUPS=(1 5)",
                                    "14 X 0 0 0 0 RGROUPS=(2 6 7)", "15 NOT[O] 0 0 0 0"},
                                   {}));
  struct Want {
    int element;
    std::optional<std::string> label;
  };
  // RGROUPS holds a count and then the numbers: (1 3) names one group and gives R3, (2 6 7) takes
  // the first of two and gives R6, even over the letter X, and (0) gives no label. When the
  // keyword comes twice the first one stands, R4 and not R5. Index 7 is skipped in the text, so
  // want[6] is the line numbered 8, a chlorine that keeps its element beside the label R12.
  const std::vector<Want> want = {{0, "![C,N]"},     {0, "R3"},         {0, "[C,N]"},  {0, "A"},
                                  {0, std::nullopt}, {0, std::nullopt}, {17, "R12"},   {0, "Q"},
                                  {0, std::nullopt}, {0, "![Cl,Br]"},   {0, std::nullopt}, {0, "R4"},
                                  {0, "R6"},         {0, "![O]"}};
  ASSERT_EQ(m.atom_count(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(nth_atom(m, i).element.number, want[i].element) << i;
    EXPECT_EQ(nth_atom(m, i).label, want[i].label) << i;
  }
  // One file unit is 19.2 drawing units and y is turned over: the atom written at 1 2 lands at
  // 19.2, -38.4.
  EXPECT_DOUBLE_EQ(nth_atom(m, 1).x, 19.2);
  EXPECT_DOUBLE_EQ(nth_atom(m, 1).y, -38.4);
  // "!" on its own is no query and no element.
  const auto bang = read(v3000({"7 ! 0 0 0 0"}, {}));
  ASSERT_FALSE(bang);
  // The 7 is the line in the text, where v3000() puts the first atom; the atom's own index merely
  // happens to be 7 too.
  EXPECT_EQ(bang.error().message(), "line 7: unknown element \"!\"");
}

TEST(MolfileReadV3000, AtomFields) {
  // After the index, symbol and coordinates comes the map number, then KEY=VALUE fields. Where a
  // field is repeated the last one counts, so CHG=2 CHG=-3 gives -3 and RAD=1 RAD=3 a triplet;
  // this is the reverse of RGROUPS.
  const Molecule m = read_ok(v3000({"1 C 0 0 0 5 CHG=-1 MASS=13 RAD=2", "2 N 0 0 0 0 HCOUNT=-1", "3 N 0 0 0 x HCOUNT=0",
                                    "4 O 0 0 0 HCOUNT=2", "5 C 0 0 0 0 HCOUNT=256 HCOUNT=x",
                                    "6 C 0 0 0 0 SUBST=-1 RBCNT=-1", "7 C 0 0 0 0 SUBST=3 RBCNT=2",
                                    "8 C 0 0 0 0 SUBST=0 RBCNT=0 SUBST=-2 RBCNT=-3",
                                    "9 C 0 0 0 0 SUBST=300 RBCNT=256 HCOUNT=9", "10 C 0 0 0 70000 CHG=2 CHG=-3",
                                    "11 C 0 0 0 0 chg=1 RAD=+1 MASS=+14 junk =3", "12 C 0 0 0 0 RAD=1 RAD=3"},
                                   {}));
  const Atom& a1 = nth_atom(m, 0);
  EXPECT_EQ(a1.map, 5);
  EXPECT_EQ(a1.charge, -1);
  EXPECT_EQ(a1.isotope, 13);
  EXPECT_EQ(a1.radical, Radical::Doublet);
  // No count and a count of 0 are different results: HCOUNT=-1 leaves the field unset, HCOUNT=0 on
  // the next atom sets it to 0. A map number of 0 means none.
  EXPECT_FALSE(nth_atom(m, 1).hydrogens);
  EXPECT_FALSE(nth_atom(m, 1).map);
  EXPECT_EQ(nth_atom(m, 2).hydrogens, 0);
  // An x for the map number loses the map but not the rest of the line: the HCOUNT=0 after it was
  // read.
  EXPECT_FALSE(nth_atom(m, 2).map);
  // A keyword where the map number belongs: the map was left out.
  EXPECT_EQ(nth_atom(m, 3).hydrogens, 2);
  EXPECT_FALSE(nth_atom(m, 3).map);
  // A hydrogen count that does not read is computed instead.
  EXPECT_FALSE(nth_atom(m, 4).hydrogens);
  // The format writes a demanded count of zero as -1, since 0 there means that nothing is asked.
  EXPECT_EQ(nth_atom(m, 5).query.degree, 0);
  EXPECT_EQ(nth_atom(m, 5).query.ring, 0);
  EXPECT_EQ(nth_atom(m, 6).query.degree, 3);
  EXPECT_EQ(nth_atom(m, 6).query.ring, 2);
  EXPECT_EQ(nth_atom(m, 6).query.ring_count, 2);
  EXPECT_FALSE(nth_atom(m, 7).query.degree);
  // RBCNT=0 and RBCNT=-3 leave the same 255 as the oversized RBCNT=256 on the next atom.
  EXPECT_EQ(nth_atom(m, 7).query.ring, 255);
  // Values that do not fit their byte are malformed, not wrapped.
  EXPECT_FALSE(nth_atom(m, 8).query.degree);
  EXPECT_EQ(nth_atom(m, 8).query.ring, 255);
  EXPECT_EQ(nth_atom(m, 8).hydrogens, 9);
  EXPECT_FALSE(nth_atom(m, 9).map);
  EXPECT_EQ(nth_atom(m, 9).charge, -3);
  const Atom& a11 = nth_atom(m, 10);
  // Keywords are matched in capitals, so chg=1 is passed over like junk; a plus sign before a
  // value is accepted.
  EXPECT_EQ(a11.charge, 0);
  EXPECT_EQ(a11.radical, Radical::Singlet);
  EXPECT_EQ(a11.isotope, 14);
  EXPECT_EQ(nth_atom(m, 11).radical, Radical::Triplet);
  for (AtomId id : m.atom_ids()) {
    EXPECT_EQ(m.atom(id)->query.aromatic, 2);
    EXPECT_EQ(m.atom(id)->depth, 0.0);
  }
}

TEST(MolfileReadV3000, BondsAndContinuation) {
  // A bond line holds index, type and two atom indices, then fields. A trailing "-" joins the next
  // line, less its "M  V30 " prefix, so these eight strings make five bonds; the last bond runs
  // over three lines.
  const Molecule m = read_ok(v3000({"1 C 0 0 0 0", "2 C 1 0 0 0", "3 C 2 0 0 0", "4 O 3 0 0 0", "5 N 4 0 0 0"},
                                   {"1 2 1 2 CFG=3 CFG=2", "2 1 2 3 -", "M  V30 CFG=1", "3 5 3 4 CFG=0", "4 9 4 5 CFG=3",
                                    "5 10 5 1 -", "M  V30 CFG=-", "M  V30 3"}));
  ASSERT_EQ(m.bond_count(), 5u);
  EXPECT_EQ(nth_bond(m, 0).order, BondOrder::Double);
  EXPECT_EQ(nth_bond(m, 0).stereo, BondStereo::Wavy);
  EXPECT_EQ(nth_bond(m, 1).order, BondOrder::Single);
  EXPECT_EQ(nth_bond(m, 1).stereo, BondStereo::Wedge);
  // Type 5 has a query meaning in the format and reads as a single bond.
  EXPECT_EQ(nth_bond(m, 2).order, BondOrder::Single);
  EXPECT_EQ(nth_bond(m, 2).stereo, BondStereo::Plain);
  EXPECT_EQ(nth_bond(m, 3).order, BondOrder::Dative);
  EXPECT_EQ(nth_bond(m, 3).stereo, BondStereo::Hash);
  EXPECT_EQ(nth_bond(m, 4).order, BondOrder::Hydrogen);
  EXPECT_EQ(nth_bond(m, 4).stereo, BondStereo::Hash);  // "CFG=" joined directly with "3"
  const auto ids = m.atom_ids();
  EXPECT_EQ(nth_bond(m, 4).first, ids[4]);
  EXPECT_EQ(nth_bond(m, 4).second, ids[0]);

  // Atom lines are never continued: the "-" is an unknown token.
  const Molecule a = read_ok(v3000({"1 C 0 0 0 0 -", "2 N 0 0 0 0"}, {}));
  EXPECT_EQ(a.atom_count(), 2u);
  EXPECT_EQ(nth_atom(a, 1).element.number, 7);
}

TEST(MolfileReadV3000, DuplicateIndexIsRefused) {
  // The bond and the collection could reach only one of the two atoms 2.
  const auto r = read(v3000({"1 C 0 0 0 0", "2 N 0 0 0 0", "2 O 0 0 0 0"}, {"1 1 1 2"},
                            {"M  V30 BEGIN COLLECTION", "M  V30 MDLV30/STEABS ATOMS=(1 2)", "M  V30 END COLLECTION"}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "line 9: atom index 2 is used twice");
}

TEST(MolfileReadV3000, RemovedStarIsNotReachedByCollections) {
  // The star of the multi-centre bond goes while reading; the collection
  // that names it must skip it.
  const auto r = read(fixture("star_in_collection_v3000.mol"));
  ASSERT_TRUE(r) << r.error().message();
  const Molecule& m = r->molecule;
  ASSERT_EQ(m.atom_count(), 3u);
  ASSERT_EQ(m.multis().size(), 1u);
  const auto ids = m.atom_ids();
  // The star is atom 3 of the file; once it is gone, the platinum that was atom 4 stands at
  // position 2.
  EXPECT_EQ(m.multis()[0]->centre, ids[2]);
  EXPECT_EQ(m.atom(ids[2])->element.number, 78);
  EXPECT_EQ(m.multis()[0]->members, (std::vector<AtomId>{ids[0], ids[1]}));
  for (const AtomId a : ids) EXPECT_FALSE(m.atom(a)->stereo_group);
  // Atoms named next to the star still join the group.
  std::string text = fixture("star_in_collection_v3000.mol");
  const std::string from = "ATOMS=(1 3)";
  // The first 3 is the count, then come the star, atom 1 and atom 4. If the fixture no longer
  // holds the searched text, find() returns npos and replace() throws.
  text.replace(text.find(from), from.size(), "ATOMS=(3 3 1 4)");
  const Molecule n = read_ok(text);
  EXPECT_EQ(nth_atom(n, 0).stereo_group, StereoGroup::absolute());
  EXPECT_FALSE(nth_atom(n, 1).stereo_group);
  EXPECT_EQ(nth_atom(n, 2).stereo_group, StereoGroup::absolute());
}

TEST(MolfileReadV3000, BlocksEndEarlyWithoutError) {
  // "END CTAB" before any bond block: atoms only.
  const Molecule m = read_ok(
      "t\n\n\nV3000\nM  V30 BEGIN ATOM\nM  V30 1 C 0 0 0 0\nM  V30 END ATOM\nM  V30 END CTAB\nM  V30 BEGIN BOND\n"
      "M  V30 1 1 1 1\n");
  EXPECT_EQ(m.atom_count(), 1u);
  // The bond line after END CTAB joins atom 1 to itself; being past the end, it gives neither a
  // bond nor an error.
  EXPECT_EQ(m.bond_count(), 0u);
  // Lines outside the blocks and S-groups are ignored; a collection block may
  // run to the end of the text.
  const Molecule n = read_ok(
      "t\n\n\n  0  0 V3000\nM  V30 BEGIN CTAB\nM  V30 COUNTS 1 0 0 0 0\njunk\nM  V30 BEGIN ATOM\nM  V30 1 C 0 0 0 0\n"
      "M  V30 END ATOM\nstuff\nM  V30 BEGIN BOND\nM  V30 END BOND\nM  V30 BEGIN SGROUP\nM  V30 END SGROUP\n"
      "M  V30 BEGIN COLLECTION\nM  V30 MDLV30/STERAC3 ATOMS=(1 1)\n");
  EXPECT_EQ(nth_atom(n, 0).stereo_group, StereoGroup::and_group(3));
}

TEST(MolfileReadV3000, EnhancedStereoCollections) {
  // STEABS makes an absolute group, STERAC an and-group and STEREL an or-group, with the number
  // taken from the end of the name. Atom 1 is named twice and the later line wins, so it ends in
  // and-group 9.
  const Molecule m = read_ok(v3000(
      {"1 C 0 0 0 0", "2 C 0 0 0 0", "3 C 0 0 0 0", "4 C 0 0 0 0", "5 C 0 0 0 0", "6 C 0 0 0 0"}, {},
      {"M  V30 BEGIN COLLECTION", "M  V30 MDLV30/STEABS ATOMS=(1 1)", "M  V30 MDLV30/STERAC2 ATOMS=(2 2 -",
       "M  V30 3)", "M  V30 MDLV30/STEREL1 ATOMS=(1 4)", "M  V30 MDLV30/FOO ATOMS=(1 6)",
       "M  V30 MDLV30/HILITE ATOMS=(x)", "M  V30 MDLV30/STERAC9 ATOMS=(1 1)", "M  V30 END COLLECTION",
       "M  V30 MDLV30/STEABS ATOMS=(1 6)"}));
  EXPECT_EQ(nth_atom(m, 0).stereo_group, StereoGroup::and_group(9));
  EXPECT_EQ(nth_atom(m, 1).stereo_group, StereoGroup::and_group(2));
  EXPECT_EQ(nth_atom(m, 2).stereo_group, StereoGroup::and_group(2));
  EXPECT_EQ(nth_atom(m, 3).stereo_group, StereoGroup::or_group(1));
  EXPECT_FALSE(nth_atom(m, 4).stereo_group);
  // Atom 6 is named under an unknown collection name and again after END COLLECTION; neither
  // counts. The unreadable list of HILITE gives no error.
  EXPECT_FALSE(nth_atom(m, 5).stereo_group);
}

TEST(MolfileReadV3000, HapticBondBecomesMultiCentre) {
  std::vector<std::string> atoms;
  for (int i = 1; i <= 5; ++i) atoms.push_back(std::to_string(i) + " C " + std::to_string(i) + " 0 0 0");
  atoms.push_back("8 * 0 0 0 0");
  atoms.push_back("9 Fe 0 0 0 0");
  const Molecule m = read_ok(v3000(atoms, {"1 1 1 2", "2 1 2 3", "3 1 3 4", "4 1 4 5", "5 1 5 1",
                                           "7 1 8 9 ENDPTS=(5 1 2 3 4 5) ATTACH=ALL"}));
  EXPECT_EQ(m.atom_count(), 6u);  // the star is gone
  EXPECT_EQ(m.bond_count(), 5u);
  const auto multis = m.multis();
  ASSERT_EQ(multis.size(), 1u);
  const auto ids = m.atom_ids();
  // The iron was the seventh atom line and moves to position 5 when the star before it is removed.
  EXPECT_EQ(multis[0]->centre, ids[5]);
  EXPECT_EQ(m.atom(ids[5])->element.number, 26);
  EXPECT_EQ(multis[0]->members, (std::vector<AtomId>{ids[0], ids[1], ids[2], ids[3], ids[4]}));
  EXPECT_FALSE(multis[0]->three_centre);
}

TEST(MolfileReadV3000, MultiCentreVariants) {
  const std::vector<std::string> atoms = {"1 B 0 0 0 0", "2 H 0 0 0 0", "3 B 0 0 0 0", "4 * 0 0 0 0",
                                          "5 * 0 0 0 0"};
  // Two unbonded members: three-centre, unless the type is 9.
  {
    // Star 4 stands for borons 1 and 3, so the other end, hydrogen 2, is the centre. The star may
    // be either end of the line: first here, second in the next block.
    const Molecule m = read_ok(v3000(atoms, {"1 1 4 2 ENDPTS=(2 1 3) ATTACH=ALL"}));
    ASSERT_EQ(m.multis().size(), 1u);
    EXPECT_TRUE(m.multis()[0]->three_centre);
    EXPECT_EQ(m.multis()[0]->centre, m.atom_ids()[1]);
    EXPECT_EQ(m.atom_count(), 4u);
  }
  {
    const Molecule m = read_ok(v3000(atoms, {"1 9 2 4 ENDPTS=(2 1 3) ATTACH=ALL"}));
    ASSERT_EQ(m.multis().size(), 1u);
    EXPECT_FALSE(m.multis()[0]->three_centre);
  }
  // Bonded members: not three-centre.
  {
    const Molecule m = read_ok(v3000(atoms, {"1 1 1 3", "2 1 2 4 ENDPTS=(2 1 3) ATTACH=ALL"}));
    ASSERT_EQ(m.multis().size(), 1u);
    EXPECT_FALSE(m.multis()[0]->three_centre);
  }
  // A star still bonded elsewhere stays.
  {
    const Molecule m = read_ok(v3000(atoms, {"1 1 4 5", "2 1 2 4 ENDPTS=(2 1 3) ATTACH=ALL"}));
    EXPECT_EQ(m.multis().size(), 1u);
    // Bond 1 ties star 4 to star 5, so removing the star would lose that bond.
    EXPECT_EQ(m.atom_count(), 5u);
  }
  // Both stars: the first atom is the centre.
  {
    const Molecule m = read_ok(v3000(atoms, {"1 1 5 4 ENDPTS=(2 1 3) ATTACH=ALL"}));
    ASSERT_EQ(m.multis().size(), 1u);
    // Removal does not renumber: the id keeps index 4 though four atoms are left.
    EXPECT_EQ(m.multis()[0]->centre.index, 4u);  // file atom 5; atom 4, the star, is gone
    EXPECT_EQ(m.atom_count(), 4u);
  }
  // A single member or no star atom: an ordinary bond.
  for (const char* line : {"1 1 2 4 ENDPTS=(1 1) ATTACH=ALL",
                           "1 1 2 1 ENDPTS=(2 1 3) ATTACH=ALL", "1 1 2 4 ENDPTS=(2 1 3) ATTACH=ANY"}) {
    // The third line has two members and a star, but it is not marked ATTACH=ALL, which the reader
    // needs.
    const Molecule m = read_ok(v3000(atoms, {line}));
    EXPECT_TRUE(m.multis().empty()) << line;
    EXPECT_EQ(m.bond_count(), 1u) << line;
    EXPECT_EQ(m.atom_count(), 5u) << line;
  }
  // A refused multi-centre bond (a member bonded to the centre) stays an
  // ordinary bond.
  {
    const Molecule m = read_ok(v3000(atoms, {"1 1 2 1", "2 1 2 4 ENDPTS=(2 1 3) ATTACH=ALL CFG=1"}));
    EXPECT_TRUE(m.multis().empty());
    ASSERT_EQ(m.bond_count(), 2u);
    const auto ids = m.atom_ids();
    EXPECT_EQ(nth_bond(m, 1).first, ids[1]);
    EXPECT_EQ(nth_bond(m, 1).second, ids[3]);
    EXPECT_EQ(nth_bond(m, 1).stereo, BondStereo::Wedge);
  }
}

}  // namespace
}  // namespace kelvane::formats::molfile
