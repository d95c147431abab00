/*
 * Runs molfile texts in the V2000 and V3000 layouts through the reader and checks either the exact
 * error message or the molecule and notes that result. Most tests are tables: a loop reads each
 * text and compares it with the expectation beside it. Messages count lines from zero, so the
 * expected numbers follow from the layout: in V2000 the counts line is 3 and the first atom 4; in
 * texts made by v3000, COUNTS is 5 and the first atom 7. Adding an atom or bond to a case
 * therefore shifts the lines named after it. Stored values and derived ones, such as hydrogen
 * counts, are checked separately where they can differ.
 */
#include "formats/molfile.h"

#include <gtest/gtest.h>

#include "chem/formula.h"
#include "chem/valence.h"
#include "molfile_texts.h"
#include "text/text.h"

namespace kelvane::formats::molfile {
namespace {

using kelvane::testing::atom2;
using kelvane::testing::atom_full;
using kelvane::testing::atom_valence;
using kelvane::testing::fixture;
using kelvane::testing::nth_atom;
using kelvane::testing::read_ok;
using kelvane::testing::v2000;
using kelvane::testing::v3000;

// ---- errors ---------------------------------------------------------------

TEST(MolfileRead, EveryErrorWithItsLine) {
  // A well-formed atom line used as filler, so that the faulty line of a case does not come first
  // and the line in the message is shown to be counted rather than fixed.
  const std::string c = atom2(0, 0, "C");
  struct Case {
    std::string name, text, message;
  };
  const std::vector<Case> cases = {
      {"three lines", "a\nb\nc\n", "file ended early"},
      {"empty", "", "file ended early"},
      {"counts not a number", "t\n\n\nabc def\n", "no counts line"},
      {"counts empty", "t\n\n\n\n", "no counts line"},
      {"missing atom line", "t\n\n\n  2  0\n" + c + "\n", "file ended early"},
      {"bad x", v2000({c, "    1.0.0    0.0000    0.0000 C   0  0"}, {}),
       "line 5: expected a number, got \"1.0.0\""},
      {"nan coordinate", v2000({"nan 0 0 C"}, {}), "line 4: expected a number, got \"nan\""},
      {"inf coordinate", v2000({c, c, "0 0 -inf C"}, {}), "line 6: expected a number, got \"-inf\""},
      {"x too large to scale", v2000({c, "1e308 0 0 C"}, {}), "line 5: invalid coordinate \"1e308\""},
      {"y too large to scale", v2000({"0 -1.7e308 0 C"}, {}), "line 4: invalid coordinate \"-1.7e308\""},
      {"z too large to scale", v2000({"0 0 1e308 C"}, {}), "line 4: invalid coordinate \"1e308\""},
      {"missing z", v2000({"0 0"}, {}), "file ended early"},
      {"missing symbol", v2000({"0 0 0"}, {}), "file ended early"},
      {"unknown element", v2000({c, atom2(0, 0, "Xx")}, {}), "line 5: unknown element \"Xx\""},
      {"lower-case element", v2000({atom2(0, 0, "cl")}, {}), "line 4: unknown element \"cl\""},
      {"bond to atom 0", v2000({c, c}, {"  0  2  1  0"}), "line 6: bond references atom 0, which does not exist"},
      {"bond past the atoms", v2000({c, c}, {"  1  2  1  0", "  1  3  1  0"}),
       "line 7: bond references atom 3, which does not exist"},
      {"both ends missing", v2000({c, c}, {"  0  9  1  0"}), "line 6: bond references atom 9, which does not exist"},
      {"missing bond line", "t\n\n\n  2  1\n" + c + "\n" + c + "\n", "file ended early"},
      {"bond without atoms", v2000({c, c}, {"1"}), "file ended early"},
      {"v3000 no atom block", "t\n\n\n  0  0  0  0  0  0  0  0  0  0999 V3000\nM  V30 BEGIN CTAB\nM  END\n",
       "ATOM block never ended"},
      {"v3000 atom block cut", "t\n\n\nV3000\nM  V30 BEGIN ATOM\nM  V30 1 C 0 0 0 0\n", "ATOM block never ended"},
      {"v3000 nothing after atoms", "t\n\n\nV3000\nM  V30 BEGIN ATOM\nM  V30 1 C 0 0 0 0\nM  V30 END ATOM\n",
       "BOND block never ended"},
      {"v3000 bond block cut",
       "t\n\n\nV3000\nM  V30 BEGIN ATOM\nM  V30 1 C 0 0 0 0\nM  V30 2 C 0 0 0 0\nM  V30 END ATOM\n"
       "M  V30 BEGIN BOND\nM  V30 1 1 1 2\n",
       "BOND block never ended"},
      {"v3000 bad index", v3000({"1 C 0 0 0 0", "x2 C 0 0 0 0"}, {}), "line 8: expected a number, got \"x2\""},
      {"v3000 negative index", v3000({"-1 C 0 0 0 0"}, {}), "line 7: expected a number, got \"-1\""},
      {"v3000 missing z", v3000({"1 C 0 0"}, {}), "file ended early"},
      {"v3000 bad y", v3000({"1 C 0 1e 0"}, {}), "line 7: expected a number, got \"1e\""},
      {"v3000 nan", v3000({"1 C 0 0 NaN"}, {}), "line 7: expected a number, got \"NaN\""},
      {"v3000 x too large to scale", v3000({"1 C 9e307 0 0"}, {}), "line 7: invalid coordinate \"9e307\""},
      {"v3000 unknown element", v3000({"1 C 0 0 0 0", "2 C 0 0 0 0", "3 Xx 0 0 0 0"}, {}),
       "line 9: unknown element \"Xx\""},
      {"v3000 R-group symbol", v3000({"1 R1 0 0 0 0"}, {}), "line 7: unknown element \"R1\""},
      {"v3000 bad bond type", v3000({"1 C 0 0 0 0", "2 C 0 0 0 0"}, {"1 1.5 1 2"}),
       "line 11: expected a number, got \"1.5\""},
      {"v3000 bond type too big", v3000({"1 C 0 0 0 0", "2 C 0 0 0 0"}, {"1 256 1 2"}),
       "line 11: expected a number, got \"256\""},
      {"v3000 missing bond atom", v3000({"1 C 0 0 0 0", "2 C 0 0 0 0"}, {"1 1 1"}), "file ended early"},
      {"v3000 missing bond type", v3000({"1 C 0 0 0 0", "2 C 0 0 0 0"}, {"1"}), "file ended early"},
      {"v3000 bad bond atom", v3000({"1 C 0 0 0 0", "2 C 0 0 0 0"}, {"1 1 1 b"}),
       "line 11: expected a number, got \"b\""},
      {"v3000 bond to unknown index", v3000({"1 C 0 0 0 0", "2 C 0 0 0 0"}, {"1 1 1 2", "2 1 5 2"}),
       "line 12: bond references atom 5, which does not exist"},
      {"v3000 both bond ends unknown", v3000({"1 C 0 0 0 0"}, {"1 1 7 3"}),
       "line 10: bond references atom 7, which does not exist"},
      {"v3000 continued bond names its last line", v3000({"1 C 0 0 0 0"}, {"1 1 1 -", "M  V30 4"}),
       "line 11: bond references atom 4, which does not exist"},
      {"quote in a token", v2000({"0 0 \"q C"}, {}), "line 4: expected a number, got \"\\\"q\""},
      {"v3000 self-bond", v3000({"1 C 0 0 0 0", "2 C 0 0 0 0"}, {"1 1 1 2", "2 1 2 2"}),
       "line 12: bond joins atom 2 to itself"},
      {"v3000 self-bond on a star", v3000({"1 C 0 0 0 0", "2 C 0 0 0 0", "3 * 0 0 0 0"},
                                          {"1 1 3 3 ENDPTS=(2 1 2) ATTACH=ALL"}),
       "line 12: bond joins atom 3 to itself"},
      {"v3000 repeated atom index", v3000({"1 C 0 0 0 0", "2 N 0 0 0 0", "2 O 0 0 0 0"}, {}),
       "line 9: atom index 2 is used twice"},
      {"v3000 repeated bond", v3000({"1 C 0 0 0 0", "2 C 0 0 0 0"}, {"1 1 1 2", "2 2 1 2"}),
       "line 12: atoms 1 and 2 are already bonded"},
      {"v3000 repeated bond reversed", v3000({"1 C 0 0 0 0", "2 C 0 0 0 0"}, {"1 1 1 2", "2 1 2 1"}),
       "line 12: atoms 2 and 1 are already bonded"},
  };
  for (const Case& c : cases) {
    const auto r = read(c.text);
    // ASSERT ends the whole test at the first text that is read by mistake, because the next
    // statement needs an error to exist. A wrong message only fails its own case, and the loop
    // goes on.
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().message(), c.message) << c.name;
  }
}

// The V3000 text `v3000` makes, with its COUNTS line replaced.
std::string with_counts(std::string text, const std::string& counts) {
  // The text must hold a COUNTS line. If it does not, find gives npos and replace throws
  // std::out_of_range.
  const std::size_t at = text.find("M  V30 COUNTS ");
  // The replaced span stops before the newline, so the number of lines stays the same and the
  // lines named in messages still follow from the original blocks.
  text.replace(at, text.find('\n', at) - at, "M  V30 COUNTS " + counts);
  return text;
}

// A value the reader cannot take as written stops the reading with the line
// it stands on; it is never left out of an otherwise read molecule.
TEST(MolfileRead, ValuesThatCannotBeTakenAsWritten) {
  const std::string c = atom2(0, 0, "C");
  const std::string o = atom2(1, 0, "O");
  const std::string cco = c + "\n" + c + "\n" + o + "\n";
  const std::vector<std::string> v3 = {"1 C 0 0 0 0", "2 C 1 0 0 0", "3 O 2 0 0 0"};
  const std::vector<std::string> v3_bonds = {"1 1 1 2", "2 1 2 3"};
  const std::vector<std::string> v3_star = {"1 B 0 0 0 0", "2 H 0 0 0 0", "3 B 0 0 0 0", "4 * 0 0 0 0",
                                            "5 * 0 0 0 0"};
  const auto collection = [&](const std::string& entry) {
    return v3000(v3, v3_bonds, {"M  V30 BEGIN COLLECTION", "M  V30 " + entry, "M  V30 END COLLECTION"});
  };
  struct Case {
    std::string name, text, message;
  };
  // Where a query bond breaks a stated valence, the message depends on whether the bond's reading
  // is to blame. Nitrogen of valence 4 has bonds 1 + 2, and type 7 read as double makes 5: a
  // single reading would have fitted, so the bond's line is named along with the valence's. With
  // valence 2, the other bonds already make 3, so the atom's line is named alone. Without query
  // bonds, a valence is refused when it lies below the bonds drawn or would need more hydrogens
  // than the element and charge allow.
  const std::vector<Case> cases = {
      // V2000 bonds: the acetate of C.C(=O)[O-] written with a bond twice,
      // or to itself.
      {"v2000 self-bond", v2000({c, c, o}, {"  1  2  1  0", "  3  3  1  0"}), "line 8: bond joins atom 3 to itself"},
      // A valence below the bonds drawn: two bonds on a carbon of valence 1.
      {"v2000 valence below the bonds",
       v2000({c, atom_valence("C", 1), o}, {"  1  2  1  0", "  2  3  1  0"}), "line 5: invalid valence \"1\""},
      {"v3000 valence below the bonds", v3000({"1 C 0 0 0 0", "2 C 1 0 0 0 VAL=1", "3 O 2 0 0 0"}, v3_bonds),
       "line 8: invalid valence \"1\""},
      // A valence that would give hydrogens beyond any valence the element
      // takes with its charge ([ClH14], C[OH5], [NH5], [NH6+]).
      {"v2000 chlorine of valence 14", v2000({atom_valence("Cl", 14)}, {}), "line 4: invalid valence \"14\""},
      {"v2000 methanol's oxygen of valence 6", v2000({c, atom_valence("O", 6)}, {"  1  2  1  0"}),
       "line 5: invalid valence \"6\""},
      {"v3000 nitrogen of valence 5", v3000({"1 N 0 0 0 0 VAL=5"}, {}), "line 7: invalid valence \"5\""},
      {"v2000 ammonium of valence 6", v2000({atom_valence("N", 6)}, {}, {"M  CHG  1   1   1"}),
       "line 4: invalid valence \"6\""},
      // Only bonds that may be dative (to a metal or a boron) lend a valence
      // more: a trimethylamine's carbons lend none.
      {"v2000 trimethylamine nitrogen of valence 4",
       v2000({c, c, c, atom_valence("N", 4)}, {"  1  4  1  0", "  2  4  1  0", "  3  4  1  0"}),
       "line 7: invalid valence \"4\""},
      // RDKit's nitromethane with the N-O bond as query type 7: read as
      // double, it is what the nitrogen's valence has no room for.
      {"v2000 query bond beyond the valence",
       v2000({c, atom_valence("N", 4), o, o}, {"  1  2  1  0", "  2  3  2  0", "  2  4  7  0"},
             {"M  CHG  2   2   1   4  -1"}),
       "line 10: bond type 7 (double or aromatic) read as a double bond exceeds the valence \"4\" of line 5"},
      {"v3000 query bond beyond the valence",
       v3000({"1 C 0 0 0 0", "2 N 1 0 0 0 CHG=1 VAL=4", "3 O 2 0 0 0", "4 O 2 1 0 0 CHG=-1"},
             {"1 1 1 2", "2 7 2 3", "3 7 2 4"}),
       "line 14: bond type 7 (double or aromatic) read as a double bond exceeds the valence \"4\" of line 8"},
      {"v2000 over the valence whatever the query bond",
       v2000({c, atom_valence("N", 2), o, o}, {"  1  2  1  0", "  2  3  2  0", "  2  4  7  0"}),
       "line 5: invalid valence \"2\""},
      // Coordinates that touch, and a field a byte off its column: the
      // columns would lose the charge code, and the fields do not parse.
      {"v2000 fields off their columns",
       v2000({"-1501.2990-1200.2500    0.0000 N    0  3  0  0  0  0  0  0  0  0  0  0"}, {}),
       "line 4: expected a number, got \"-1501.2990-1200.2500\""},
      {"v2000 repeated pair", v2000({c, c, o}, {"  1  2  1  0", "  2  3  2  0", "  3  2  1  0"}),
       "line 9: atoms 3 and 2 are already bonded"},
      {"v2000 bond type X", v2000({c, o}, {"  1  2  X  0"}), "line 6: expected a number, got \"X\""},
      {"v2000 bond type 11", v2000({c, o}, {"  1  2 11  0"}), "line 6: invalid bond type \"11\""},
      {"v2000 bond type 0", v2000({c, o}, {"  1  2  0  0"}), "line 6: invalid bond type \"0\""},
      {"v2000 bond type -1", v2000({c, o}, {"  1  2 -1  0"}), "line 6: expected a number, got \"-1\""},
      {"v2000 loose bond type 12", v2000({c, o}, {"1 2 12"}), "line 6: invalid bond type \"12\""},
      {"v2000 bond stereo 2", v2000({c, o}, {"  1  2  1  2"}), "line 6: invalid bond stereo \"2\""},
      {"v2000 bond stereo 7", v2000({c, o}, {"  1  2  2  7"}), "line 6: invalid bond stereo \"7\""},
      {"v2000 bond stereo x", v2000({c, o}, {"  1  2  1  x"}), "line 6: expected a number, got \"x\""},
      {"v2000 loose bond stereo x", v2000({c, o}, {"1 2 1 x"}), "line 6: expected a number, got \"x\""},
      {"v2000 loose bond atom x", v2000({c, o}, {"1 x 1"}), "line 6: expected a number, got \"x\""},
      // V2000 counts that disagree with the blocks.
      {"v2000 one bond said, two follow", "t\n\n\n  3  1  0  0  0  0  0  0  0  0999 V2000\n" + cco +
                                              "  1  2  1  0\n  2  3  1  0\nM  END\n",
       "line 8: more bonds than the counts line says"},
      {"v2000 two atoms said, three follow", "t\n\n\n  2  0  0  0  0  0  0  0  0  0999 V2000\n" + cco + "M  END\n",
       "line 6: more atoms than the counts line says"},
      {"v2000 two atoms said, three and bonds follow",
       "t\n\n\n  2  2  0  0  0  0  0  0  0  0999 V2000\n" + cco + "  1  2  1  0\n  2  3  1  0\nM  END\n",
       "line 6: more atoms than the counts line says"},
      {"v2000 four atoms said, three follow", "t\n\n\n  4  1  0  0  0  0  0  0  0  0999 V2000\n" + cco +
                                                  "  1  2  1  0\nM  END\n",
       "line 7: fewer atoms than the counts line says"},
      {"v2000 four atoms said, properties follow", "t\n\n\n  4  0  0  0  0  0  0  0  0  0999 V2000\n" + cco +
                                                       "M  END\n",
       "line 7: fewer atoms than the counts line says"},
      {"v2000 three bonds said, two follow", "t\n\n\n  3  3  0  0  0  0  0  0  0  0999 V2000\n" + cco +
                                                 "  1  2  1  0\n  2  3  1  0\nM  CHG  1   3  -1\nM  END\n",
       "line 9: fewer bonds than the counts line says"},
      {"v2000 bond count x", "t\n\n\n3 x\n" + cco + "M  END\n", "line 3: expected a number, got \"x\""},
      // V2000 atom fields.
      {"v2000 charge code 8", v2000({c, atom2(0, 0, "N", 8)}, {}), "line 5: invalid charge code \"8\""},
      {"v2000 charge code -1", v2000({atom2(0, 0, "N", -1)}, {}), "line 4: invalid charge code \"-1\""},
      {"v2000 charge code x", v2000({"0 0 0 N 0 x"}, {}), "line 4: expected a number, got \"x\""},
      {"v2000 mass difference x", v2000({"0 0 0 O x 0"}, {}), "line 4: expected a number, got \"x\""},
      {"v2000 mass difference of an element without isotopes", v2000({atom_full("Tc", 1, 0, 0)}, {}),
       "line 4: invalid mass difference \"1\""},
      {"v2000 mass difference below mass 1", v2000({atom_full("H", -1, 0, 0)}, {}),
       "line 4: invalid mass difference \"-1\""},
      {"v2000 coordinate that overflows when scaled", v2000({c, "9e306 0 0 C"}, {}),
       "line 5: invalid coordinate \"9e306\""},
      {"v2000 coordinate beyond any drawing", v2000({"0 -2e15 0 C"}, {}), "line 4: invalid coordinate \"-2e15\""},
      // V2000 property lines: one bad pair refuses the line.
      {"M  CHG bad charge", v2000({c, o}, {}, {"M  CHG  2   1   1   2   x"}), "line 6: expected a number, got \"x\""},
      {"M  CHG charge 200", v2000({c, o}, {}, {"M  CHG  1   2 200"}), "line 6: expected a number, got \"200\""},
      {"M  CHG atom 3 of 2", v2000({c, o}, {}, {"M  CHG  2   2  -1   3   1"}), "line 6: atom 3 does not exist"},
      {"M  CHG atom 0", v2000({c, o}, {}, {"M  CHG  1   0   1"}), "line 6: atom 0 does not exist"},
      {"M  CHG atom x", v2000({c, o}, {}, {"M  CHG  1   x   1"}), "line 6: expected a number, got \"x\""},
      {"M  CHG fewer pairs than counted", v2000({c, o}, {}, {"M  CHG  2   2  -1"}), "line 6: invalid count \"2\""},
      {"M  CHG more pairs than counted", v2000({c, o}, {}, {"M  CHG  1   2  -1   1   1"}),
       "line 6: invalid count \"1\""},
      {"M  CHG count x", v2000({c, o}, {}, {"M  CHG  x   2  -1"}), "line 6: expected a number, got \"x\""},
      {"M  ISO mass -13", v2000({c, o}, {}, {"M  ISO  1   1 -13"}), "line 6: expected a number, got \"-13\""},
      {"M  ISO mass 13.0", v2000({c, o}, {}, {"M  ISO  1   1 13.0"}), "line 6: expected a number, got \"13.0\""},
      {"M  ISO mass 70000", v2000({c, o}, {}, {"M  ISO  1   1 70000"}), "line 6: expected a number, got \"70000\""},
      {"M  RAD 4", v2000({c, o}, {}, {"M  RAD  1   1   4"}), "line 6: invalid radical \"4\""},
      {"M  RGP x", v2000({atom2(0, 0, "R#")}, {}, {"M  RGP  1   1   x"}), "line 5: expected a number, got \"x\""},
      {"M  ALS atom 5", v2000({c, atom2(0, 0, "L")}, {}, {"M  ALS   5  1 F N   "}), "line 6: atom 5 does not exist"},
      {"M  ALS fewer members than counted", v2000({c, atom2(0, 0, "L")}, {}, {"M  ALS   2  2 F N   "}),
       "line 6: invalid count \"2\""},
      {"M  ALS flag", v2000({c, atom2(0, 0, "L")}, {}, {"M  ALS   2  1 Y N   "}),
       "line 6: invalid atom list flag \"Y\""},
      // V3000 bonds and atoms.
      {"v3000 bond type 99", v3000(v3, {"1 1 1 2", "2 99 2 3"}), "line 13: invalid bond type \"99\""},
      {"v3000 bond type 0", v3000(v3, {"1 0 1 2"}), "line 12: invalid bond type \"0\""},
      {"v3000 CFG=x", v3000(v3, {"1 1 1 2 CFG=x"}), "line 12: expected a number, got \"x\""},
      {"v3000 CFG=4", v3000(v3, {"1 1 1 2 CFG=4"}), "line 12: invalid bond stereo \"4\""},
      {"v3000 CHG=minus", v3000({"1 C 0 0 0 0", "2 O 1 0 0 0 CHG=minus"}, {}), "line 8: expected a number, got \"minus\""},
      {"v3000 CHG=200", v3000({"1 O 0 0 0 0 CHG=200"}, {}), "line 7: expected a number, got \"200\""},
      {"v3000 MASS=-13", v3000({"1 C 0 0 0 0 MASS=-13"}, {}), "line 7: expected a number, got \"-13\""},
      {"v3000 MASS=13.0", v3000({"1 C 0 0 0 0 MASS=13.0"}, {}), "line 7: expected a number, got \"13.0\""},
      {"v3000 RAD=4", v3000({"1 C 0 0 0 0 RAD=4"}, {}), "line 7: invalid radical \"4\""},
      {"v3000 RAD=x", v3000({"1 C 0 0 0 0 RAD=x"}, {}), "line 7: expected a number, got \"x\""},
      {"v3000 RGROUPS=(1 x)", v3000({"1 R# 0 0 0 0 RGROUPS=(1 x)"}, {}), "line 7: expected a number, got \"x\""},
      {"v3000 keyword without map", v3000({"1 N 0 0 0 CHG=x"}, {}), "line 7: expected a number, got \"x\""},
      {"v3000 coordinate 9e306", v3000({"1 C 0 9e306 0 0"}, {}), "line 7: invalid coordinate \"9e306\""},
      // V3000 COUNTS against the blocks.
      {"v3000 more atoms", with_counts(v3000(v3, v3_bonds), "2 2 0 0 0"),
       "line 9: more atoms than the counts line says"},
      {"v3000 fewer atoms", with_counts(v3000(v3, v3_bonds), "4 2 0 0 0"),
       "line 10: fewer atoms than the counts line says"},
      {"v3000 more bonds", with_counts(v3000(v3, v3_bonds), "3 1 0 0 0"),
       "line 13: more bonds than the counts line says"},
      {"v3000 fewer bonds", with_counts(v3000(v3, v3_bonds), "3 3 0 0 0"),
       "line 14: fewer bonds than the counts line says"},
      {"v3000 bonds said, none follow", with_counts(v3000(v3, {}), "3 1 0 0 0"),
       "line 12: fewer bonds than the counts line says"},
      {"v3000 COUNTS x", with_counts(v3000(v3, v3_bonds), "3 x 0 0 0"), "line 5: expected a number, got \"x\""},
      // Multi-centre bonds.
      {"v3000 unknown member", v3000(v3_star, {"1 1 2 4 ENDPTS=(2 1 7) ATTACH=ALL"}),
       "line 14: bond references atom 7, which does not exist"},
      {"v3000 malformed member", v3000(v3_star, {"1 1 2 4 ENDPTS=(3 1 x 3) ATTACH=ALL"}),
       "line 14: expected a number, got \"x\""},
      {"v3000 member count", v3000(v3_star, {"1 1 2 4 ENDPTS=(3 1 3) ATTACH=ALL"}), "line 14: invalid count \"3\""},
      {"v3000 member list unclosed", v3000(v3_star, {"1 1 2 4 ENDPTS=(2 1 3 ATTACH=ALL"}),
       "line 14: invalid atom list \"2 1 3 ATTACH=ALL\""},
      {"v3000 repeated multi-centre bond",
       v3000(v3_star, {"1 1 4 5", "2 1 2 4 ENDPTS=(2 1 3) ATTACH=ALL", "3 1 2 4 ENDPTS=(2 3 1) ATTACH=ALL"}),
       "line 16: atoms 2 and 4 are already bonded"},
      {"v3000 repeated multi-centre bond, a member listed twice",
       v3000(v3_star, {"1 1 2 4 ENDPTS=(2 1 3) ATTACH=ALL", "2 1 2 5 ENDPTS=(3 1 3 3) ATTACH=ALL"}),
       "line 15: atoms 2 and 5 are already bonded"},
      // Collections.
      {"v3000 collection names atom 9", collection("MDLV30/STEABS ATOMS=(2 1 9)"), "line 16: atom 9 does not exist"},
      {"v3000 collection STERACx", collection("MDLV30/STERACx ATOMS=(1 1)"),
       "line 16: invalid collection \"STERACx\""},
      {"v3000 collection STEREL256", collection("MDLV30/STEREL256 ATOMS=(1 1)"),
       "line 16: invalid collection \"STEREL256\""},
      {"v3000 collection unclosed", collection("MDLV30/STEREL7 ATOMS=(1 3"),
       "line 16: invalid collection \"MDLV30/STEREL7 ATOMS=(1 3\""},
      {"v3000 collection member x", collection("MDLV30/STEREL7 ATOMS=(2 x 3)"), "line 16: expected a number, got \"x\""},
      {"v3000 collection count", collection("MDLV30/STERAC1 ATOMS=(1 1 2)"), "line 16: invalid count \"1\""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const auto r = read(k.text);
    // The case name is already in the trace, so a text that is read by mistake is printed itself,
    // which shows the exact columns.
    ASSERT_FALSE(r.has_value()) << k.text;
    EXPECT_EQ(r.error().message(), k.message);
  }
}

// What the reader takes as written gives exactly the molecule of the plain
// spelling (compared through the V3000 text both write).
TEST(MolfileRead, SpellingsOfOneStructure) {
  const std::string c = atom2(0, 0, "C");
  const std::string o = atom2(1, 0, "O");
  const std::vector<std::string> v3 = {"1 C 0 0 0 0", "2 C 1 0 0 0", "3 O 2 0 0 0"};
  struct Case {
    std::string name, text, plain;
  };
  // The pairs mark where the reader is lenient. Fields may be separated by blanks instead of
  // standing in columns, absent trailing fields take their defaults, and several M  CHG lines add
  // up. Reading stops at $$$$, so the charge in the second record must not reach the first.
  // Unknown or lower-case V3000 keywords are passed over, a malformed map number is ignored, and
  // the contents of a HILITE collection are not parsed, which is why ATOMS=(x) does no harm there.
  const std::vector<Case> cases = {
      {"v2000 loose bond with stereo", v2000({c, o}, {"1 2 1 6"}), v2000({c, o}, {"  1  2  1  6"})},
      {"v2000 short bond line with stereo", v2000({c, o}, {"  1  2  1 1"}), v2000({c, o}, {"  1  2  1  1"})},
      {"v2000 loose bond without type", v2000({c, o}, {"1 2"}), v2000({c, o}, {"  1  2  1  0"})},
      {"v2000 stereo 3 off a double bond", v2000({c, o}, {"  1  2  1  3"}), v2000({c, o}, {"  1  2  1  0"})},
      {"v2000 counts without bonds", "t\n\n\n2\n" + c + "\n" + o + "\nM  END\n", v2000({c, o}, {})},
      {"v2000 record ends without M  END", "t\n\n\n  2  0\n" + c + "\n" + o + "\n$$$$\nt\n\n\n  2  0\n" + c + "\n" +
                                               o + "\nM  CHG  1   1   1\nM  END\n",
       v2000({c, o}, {})},
      {"v2000 mass difference on a star", v2000({c, atom_full("*", 1, 0, 0)}, {}), v2000({c, atom2(0, 0, "*")}, {})},
      {"v2000 empty property line", v2000({c, o}, {}, {"M  CHG", "M  CHG  0"}), v2000({c, o}, {})},
      {"v2000 charges on one line or two", v2000({c, o}, {}, {"M  CHG  2   1   1   2  -1"}),
       v2000({c, o}, {}, {"M  CHG  1   1   1", "M  CHG  1   2  -1"})},
      {"v3000 keywords without the map number", v3000({"1 N 0 0 0 CHG=1 MASS=15"}, {}),
       v3000({"1 N 0 0 0 0 CHG=1 MASS=15"}, {})},
      {"v3000 signed radical", v3000({"1 C 0 0 0 0 RAD=+2"}, {}), v3000({"1 C 0 0 0 0 RAD=2"}, {})},
      {"v3000 unknown keywords", v3000({"1 C 0 0 0 0 STBOX=1 CFG=2 chg=3"}, {}), v3000({"1 C 0 0 0 0"}, {})},
      {"v3000 malformed map", v3000({"1 C 0 0 0 x"}, {}), v3000({"1 C 0 0 0 0"}, {})},
      {"v3000 without COUNTS", "t\n\n\nV3000\nM  V30 BEGIN ATOM\nM  V30 1 C 0 0 0 0\nM  V30 END ATOM\n"
                               "M  V30 BEGIN BOND\nM  V30 END BOND\nM  V30 END CTAB\n",
       v3000({"1 C 0 0 0 0"}, {})},
      {"v3000 other collections", v3000(v3, {"1 1 1 2"}, {"M  V30 BEGIN COLLECTION", "M  V30 MDLV30/HILITE ATOMS=(x)",
                                                          "M  V30 END COLLECTION"}),
       v3000(v3, {"1 1 1 2"})},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Both sides are written under the same title, so a difference in the text comes from the
    // molecules. Only what write_v3000 puts out is compared: a property it leaves out would go
    // unnoticed here.
    EXPECT_EQ(write_v3000(read_ok(k.text), "t"), write_v3000(read_ok(k.plain), "t"));
  }
}

TEST(MolfileRead, ParseHelpers) {
  // The second argument is the line to report. A missing token gives the error for a file that
  // ended early, which carries no line, so the 3 is dropped.
  EXPECT_EQ(parse_uint(std::nullopt, 3).error(), MolError::ended_early());
  // One leading plus is accepted, but a sign with no digits after it is an error that quotes the
  // sign itself.
  EXPECT_EQ(parse_uint("+12", 3).value(), 12u);
  EXPECT_EQ(parse_uint("+", 3).error(), MolError::bad_number(3, "+"));
  EXPECT_EQ(parse_uint("-", 3).error(), MolError::bad_number(3, "-"));
  EXPECT_EQ(parse_uint("-1", 4).error(), MolError::bad_number(4, "-1"));
  EXPECT_EQ(parse_f64("-1.5e1", 0).value(), -15.0);
  // Infinity is a value that number parsers commonly accept by name; here it has to be an error,
  // so that it cannot enter a coordinate.
  EXPECT_EQ(parse_f64("inf", 2).error(), MolError::bad_number(2, "inf"));
  EXPECT_EQ(strip_v30("  M  V30 1 C 0 0 0 0  "), "1 C 0 0 0 0");
  EXPECT_EQ(strip_v30("M V30 BEGIN ATOM"), "BEGIN ATOM");
  // The prefix is recognised with one or two blanks after the M. With three it is not a prefix,
  // and the line comes back whole, as does a line without one, apart from outer blanks being
  // trimmed.
  EXPECT_EQ(strip_v30("M   V30 x"), "M   V30 x");
  EXPECT_EQ(strip_v30("\t hello "), "hello");
}

TEST(MolfileRead, ZBecomesDepthInThreeDimensionalFiles) {
  // Depth is z on the scale of x, growing toward the viewer as z does.
  const std::vector<double> want = {9.6, 0.0, -4.8};
  // Both layouts describe the same three atoms and share one expectation. The last number on the
  // V3000 atom lines is the map number, not a coordinate.
  for (const std::string& text : {v2000({"1 0 0.5 C", "0 0 0 C", "0 1 -0.25 O"}, {}),
                                  v3000({"1 C 1 0 0.5 0", "2 C 0 0 0 0", "3 O 0 1 -0.25 0"}, {})}) {
    const Molecule m = read_ok(text);
    ASSERT_EQ(m.atom_count(), 3u);
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_DOUBLE_EQ(nth_atom(m, i).depth, want[i]) << i;
  }
  // A flat file, negative zero included, keeps depth exactly 0.
  const Molecule flat = read_ok(v2000({"1 0 -0.0 C", "0 0 0 C"}, {}));
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(nth_atom(flat, i).depth, 0.0);
    // Negative zero compares equal to zero, so the check before this one would let it through;
    // only the sign bit tells them apart.
    EXPECT_FALSE(std::signbit(nth_atom(flat, i).depth));
  }
}

TEST(MolfileRead, QueryBondsAreReadAsAPlainOrderWithANote) {
  const std::string c = atom2(0, 0, "C");
  struct Case {
    std::string name, text;
    std::vector<BondOrder> orders;
    std::vector<std::string> notes;
  };
  const std::vector<Case> cases = {
      {"v2000",
       v2000({c, c, c}, {"  1  2  8  0", "  2  3  1  0"}),
       {BondOrder::Single, BondOrder::Single},
       {"line 7: bond type 8 (any bond) was read as a single bond"}},
      {"v3000",
       v3000({"1 C 0 0 0 0", "2 C 0 0 0 0", "3 C 0 0 0 0"}, {"1 1 1 2", "2 8 2 3"}),
       {BondOrder::Single, BondOrder::Single},
       {"line 13: bond type 8 (any bond) was read as a single bond"}},
      // RDKit's query C-,=C-,:C=,:C~C.
      {"v2000 types 5 to 8",
       fixture("query_bonds.mol"),
       {BondOrder::Single, BondOrder::Single, BondOrder::Double, BondOrder::Single},
       {"line 9: bond type 5 (single or double) was read as a single bond",
        "line 10: bond type 6 (single or aromatic) was read as a single bond",
        "line 11: bond type 7 (double or aromatic) was read as a double bond",
        "line 12: bond type 8 (any bond) was read as a single bond"}},
      {"v3000 type 7",
       v3000({"1 C 0 0 0 0", "2 C 0 0 0 0"}, {"1 7 1 2"}),
       {BondOrder::Double},
       {"line 11: bond type 7 (double or aromatic) was read as a double bond"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const auto r = read(k.text);
    ASSERT_TRUE(r) << r.error().message();
    // The lists are compared whole, so an additional note or a changed order fails as well. The
    // orders below are gathered through bond_ids, which is expected to follow the file.
    EXPECT_EQ(r->notes, k.notes);
    std::vector<BondOrder> orders;
    for (const BondId b : r->molecule.bond_ids()) orders.push_back(r->molecule.bond(b)->order);
    EXPECT_EQ(orders, k.orders);
  }
}

TEST(MolfileRead, RadicalsTakeFewerImplicitHydrogens) {
  struct Case {
    std::string name, text;
    Radical radical;
    std::uint8_t hydrogens;  // on the first atom
    const char* formula;
  };
  const std::string c = atom2(0, 0, "C");
  // The first carbon has one bond and would carry 4 - 1 = 3 hydrogens. A doublet takes one away
  // and leaves 2; a singlet and a triplet each take two and leave 1. In M  RAD the numbers are the
  // count of pairs, the atom and the code, where 1 is the singlet.
  const std::vector<Case> cases = {
      // RDKit's [CH2]CC and [CH]CC.
      {"doublet", fixture("propyl_radical.mol"), Radical::Doublet, 2, "C3H7"},
      {"triplet", fixture("propylidene_triplet.mol"), Radical::Triplet, 1, "C3H6"},
      {"v3000 doublet", fixture("propyl_radical_v3000.mol"), Radical::Doublet, 2, "C3H7"},
      {"singlet", v2000({c, c, c}, {"  1  2  1  0", "  2  3  1  0"}, {"M  RAD  1   1   1"}), Radical::Singlet, 1,
       "C3H6"},
      {"no radical", v2000({c, c, c}, {"  1  2  1  0", "  2  3  1  0"}), Radical::None, 3, "C3H8"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Molecule m = read_ok(k.text);
    const AtomId first = m.atom_ids().at(0);
    EXPECT_EQ(m.atom(first)->radical, k.radical);
    EXPECT_EQ(valence::implicit_hydrogens(m, first), k.hydrogens);
    // The formula covers the whole molecule: C3H7 instead of C3H8 shows that the radical cost
    // exactly one hydrogen and that the other two carbons kept theirs.
    EXPECT_EQ(formula::formula(m).hill(), k.formula);
  }
}

// The valence field states bonds plus hydrogens (15: none at all), so an
// atom whose usual valence would give other hydrogens keeps those stated.
TEST(MolfileRead, StatedValenceGivesTheHydrogens) {
  const std::string c = atom2(0, 0, "C");
  struct Case {
    std::string name, text;
    std::size_t atom;
    // A count is stored only when the stated valence gives other hydrogens than the usual rules
    // do. Ammonium of valence 4 has nullopt here and still carries 4.
    std::optional<std::uint8_t> count;  // the explicit count read
    std::uint8_t hydrogens;             // what the atom carries
  };
  // The hydrogens are the stated valence less the bonds: sulfur of valence 4 with two single bonds
  // keeps 2. "None" is spelled 15 in V2000 and -1 in V3000, and 0 means not stated in both. A
  // dative bond (type 9) counts for the acceptor only, so platinum has 2 + 2 = 4 and no hydrogens,
  // while a donor nitrogen of valence 3 keeps all 3. HCOUNT overrides VAL whichever comes first.
  // Unlike other keywords, a malformed VAL is ignored, and so is a valence of 99.
  const std::vector<Case> cases = {
      {"v2000 sodium, none", v2000({atom_valence("Na", 15)}, {}), 0, 0, 0},
      {"v2000 oxygen, none", v2000({atom_valence("O", 15)}, {}), 0, 0, 0},
      {"v2000 methylidyne radical", v2000({atom_valence("C", 1)}, {}, {"M  RAD  1   1   2"}), 0, 1, 1},
      {"v2000 SH2 on two carbons", v2000({c, atom_valence("S", 4), c}, {"  1  2  1  0", "  2  3  1  0"}), 1, 2, 2},
      {"v2000 none beside a bond", v2000({c, atom_valence("N", 15)}, {"  1  2  1  0"}), 1, 0, 0},
      {"v2000 ammonium", v2000({atom_valence("N", 4)}, {}, {"M  CHG  1   1   1"}), 0, std::nullopt, 4},
      {"v2000 usual valence stays implicit", v2000({c, atom_valence("O", 2)}, {"  1  2  1  0"}), 1, std::nullopt, 1},
      {"v2000 not stated", v2000({atom_valence("Na", 0)}, {}), 0, std::nullopt, 1},
      {"v2000 no such code", v2000({atom_valence("Na", 16)}, {}), 0, std::nullopt, 1},
      {"v2000 loose fields", v2000({"0 0 0 Na 0 0 0 0 0 15"}, {}), 0, 0, 0},
      {"v2000 query atom", v2000({atom_valence("A", 15)}, {}), 0, std::nullopt, 0},
      // An aromatic atom's valence depends on which ring bonds are double.
      {"v2000 aromatic", v2000({atom_valence("N", 4), c}, {"  1  2  4  0"}), 0, std::nullopt, 2},
      {"v3000 none", v3000({"1 Si 0 0 0 0 VAL=-1"}, {}), 0, 0, 0},
      {"v3000 valence", v3000({"1 Si 0 0 0 0 VAL=2"}, {}), 0, 2, 2},
      {"v3000 not stated", v3000({"1 Si 0 0 0 0 VAL=0"}, {}), 0, std::nullopt, 4},
      {"v3000 malformed", v3000({"1 Si 0 0 0 0 VAL=x"}, {}), 0, std::nullopt, 4},
      {"v3000 beyond any valence", v3000({"1 Si 0 0 0 0 VAL=99"}, {}), 0, std::nullopt, 4},
      {"v3000 a count wins", v3000({"1 Si 0 0 0 0 VAL=-1 HCOUNT=3"}, {}), 0, 3, 3},
      {"v3000 a count before it wins", v3000({"1 Si 0 0 0 0 HCOUNT=3 VAL=-1"}, {}), 0, 3, 3},
      // Cisplatin as RDKit writes it: the valence counts the dative bonds
      // the metal accepts, not those its ammonia donates.
      {"v3000 dative bonds in a metal's valence",
       v3000({"1 N 0 0 0 0", "2 Pt 1 0 0 0 VAL=4", "3 N 2 0 0 0", "4 Cl 1 1 0 0", "5 Cl 1 -1 0 0"},
             {"1 9 1 2", "2 9 3 2", "3 1 2 4", "4 1 2 5"}),
       1, std::nullopt, 0},
      {"v3000 a donor's valence", v3000({"1 N 0 0 0 0 VAL=3", "2 Fe 1 0 0 0"}, {"1 9 1 2"}), 0, std::nullopt, 3},
      // Valences beyond the element's usual ones that RDKit and Open Babel
      // write for real structures: a bond drawn single that is a dative
      // one lends one ([NH3] on a metal, H3N-BH3), a charge moves the
      // valences ([BH4-]), and elements with several take the largest.
      {"v2000 ammine on a metal", v2000({atom_valence("N", 4), atom2(1, 0, "Pt")}, {"  1  2  1  0"}), 0, 3, 3},
      {"v2000 ammonia borane's nitrogen", v2000({atom_valence("N", 4), atom_valence("B", 4)}, {"  1  2  1  0"}),
       0, 3, 3},
      {"v2000 ammonia borane's boron", v2000({atom_valence("N", 4), atom_valence("B", 4)}, {"  1  2  1  0"}), 1,
       3, 3},
      {"v2000 borohydride", v2000({atom_valence("B", 4)}, {}, {"M  CHG  1   1  -1"}), 0, std::nullopt, 4},
      {"v2000 iodine of valence 3", v2000({atom_valence("I", 3)}, {}), 0, 3, 3},
      {"v2000 sulfur of valence 6", v2000({atom_valence("S", 6)}, {}), 0, 6, 6},
      {"v3000 xenon, which has no usual valence", v3000({"1 Xe 0 0 0 0 VAL=2"}, {}), 0, 2, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Molecule m = read_ok(k.text);
    const AtomId id = m.atom_ids().at(k.atom);
    // The stored count and the effective one are checked separately, because the same number of
    // hydrogens can come from an explicit count or from the valence rules, and only the first
    // shows which.
    EXPECT_EQ(m.atom(id)->hydrogens, k.count);
    // An atom for which no number can be given, as may happen with a query atom, is counted as
    // carrying 0.
    EXPECT_EQ(valence::implicit_hydrogens(m, id).value_or(0), k.hydrogens);
  }
}

// RDKit writes lone atoms and ions with the valence field (V2000) or VAL
// (V3000); each record gives the hydrogens RDKit reads in a data field.
TEST(MolfileRead, RdkitLoneAtomsAndIons) {
  for (const char* name : {"rdkit_lone_atoms.sdf", "rdkit_lone_atoms_v3000.sdf"}) {
    const std::string sdf = fixture(name);
    std::size_t records = 0;
    // Cuts the text at each $$$$ line; the step of 5 is the length of that delimiter with its
    // newline. Anything after the last delimiter is not looked at, so a final record must be
    // closed by one.
    for (std::size_t start = 0, end; (end = sdf.find("$$$$\n", start)) != std::string::npos; start = end + 5) {
      const std::string record = sdf.substr(start, end - start);
      ++records;
      SCOPED_TRACE(std::string(name) + " " + record.substr(0, record.find('\n')));
      // The expected number is the line after the field's header. The header must be present,
      // since the offset computed from it next would otherwise point to an unrelated place.
      const std::size_t field = record.find("<hydrogens>");
      ASSERT_NE(field, std::string::npos);
      const std::size_t value = record.find('\n', field) + 1;
      const auto want = text::parse_int<std::uint8_t>(record.substr(value, record.find('\n', value) - value));
      ASSERT_TRUE(want);
      // The whole record goes in, data field included, so this also requires the reader to leave
      // the lines after the structure alone.
      const Molecule m = read_ok(record);
      ASSERT_EQ(m.atom_count(), 1u);
      EXPECT_EQ(valence::implicit_hydrogens(m, m.atom_ids().front()).value_or(0), *want);
    }
    // Without this count, a fixture that is empty or has other line ends would run the loop zero
    // times and pass. Both files hold the same number of records.
    EXPECT_EQ(records, 39u);
  }
}

// D and T are the molfile's symbols for deuterium and tritium.
TEST(MolfileRead, DeuteriumAndTritium) {
  const Molecule v2 = read_ok(fixture("deuterium_tritium.mol"));
  // Pairs of atomic number and isotope in file order. D and T give element 1 with isotope 2 or 3,
  // not elements of their own, and ordinary atoms have no isotope at all.
  const std::vector<std::pair<int, std::optional<std::uint16_t>>> want = {
      {6, std::nullopt}, {8, std::nullopt}, {1, 2}, {1, 2}, {1, 3}, {1, 2}};
  ASSERT_EQ(v2.atom_count(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(nth_atom(v2, i).element.number, want[i].first);
    EXPECT_EQ(nth_atom(v2, i).isotope, want[i].second);
  }
  // The third atom is written as D but states MASS=1. The explicit mass replaces the 2 that the
  // symbol implies, and the element stays hydrogen.
  const Molecule v3 = read_ok(v3000({"1 D 0 0 0 0", "2 T 1 0 0 0", "3 D 2 0 0 0 MASS=1"}, {}));
  EXPECT_EQ(nth_atom(v3, 0).isotope, std::optional<std::uint16_t>(2));
  EXPECT_EQ(nth_atom(v3, 1).isotope, std::optional<std::uint16_t>(3));
  EXPECT_EQ(nth_atom(v3, 2).isotope, std::optional<std::uint16_t>(1));
  EXPECT_EQ(nth_atom(v3, 2).element.number, 1);
}

TEST(MolfileRead, AromaticBondsThatNoKekuleStructureFitsAreRefused) {
  // RDKit writes a pyrrole's aromatic bonds without its N-H: no Kekule
  // structure fits, and the file is refused at the line of an atom left
  // without a double bond (as SMILES c1cccn1 is). Stated hydrogens make it
  // read, with the bonds as drawn; a borabenzene's ring is rewritten so that
  // its boron takes the double bond rather than a hydrogen; a pyridine bound
  // to platinum by a single bond reads with its bonds as drawn.
  const std::vector<std::string> pyrrole = {atom2(0, 0, "C"), atom2(0, 0, "C"), atom2(0, 0, "C"), atom2(0, 0, "N"),
                                            atom2(0, 0, "C")};
  // Five aromatic bonds (type 4) close the ring. Each of the five atoms, the nitrogen without
  // hydrogen included, would need one double bond, but double bonds cover atoms in pairs, so one
  // is left over. A hydrogen on the nitrogen takes it out of the count, and the four carbons pair
  // up.
  const std::vector<std::string> ring5 = {"  1  2  4", "  2  3  4", "  3  4  4", "  4  5  4", "  5  1  4"};
  std::vector<std::string> pyridine_pt = {atom2(0, 0, "N"), atom2(0, 0, "C"), atom2(0, 0, "C"), atom2(0, 0, "C"),
                                          atom2(0, 0, "C"), atom2(0, 0, "C"), atom2(0, 0, "Pt"), atom2(0, 0, "Cl")};
  const std::vector<std::string> ring6 = {"  1  2  4", "  2  3  4", "  3  4  4", "  4  5  4", "  5  6  4", "  6  1  4"};
  std::vector<std::string> pt_bonds = ring6;
  // Ties the ring nitrogen, atom 1, to platinum by a single bond and platinum to chlorine. These
  // two are not aromatic, which is why that case expects 6 aromatic bonds out of 8.
  pt_bonds.insert(pt_bonds.end(), {"  1  7  1", "  7  8  1"});
  std::vector<std::string> borabenzene(6, atom2(0, 0, "C"));
  borabenzene[3] = atom2(0, 0, "B");
  struct Case {
    std::string name, text;
    std::optional<std::size_t> refused_at;  // the line
    const char* hill;
    // Tells apart rings that keep their bonds as drawn from one that is rewritten: borabenzene
    // reads successfully but has 0 aromatic bonds left, while a pyrrole with its hydrogen keeps
    // all 5.
    std::size_t aromatic;  // bonds left Aromatic
  };
  const std::vector<Case> cases = {
      {"RDKit pyrrole", fixture("pyrrole_aromatic_rdkit.mol"), 8, "", 0},
      {"RDKit pyrrole, V3000", fixture("pyrrole_aromatic_rdkit_v3000.mol"), 11, "", 0},
      {"pyrrole written here", v2000(pyrrole, ring5), 8, "", 0},
      {"RDKit pyrrole with its hydrogen atoms", fixture("pyrrole_aromatic_hydrogens_rdkit.mol"), std::nullopt,
       "C4H5N", 5},
      {"pyrrole with HCOUNT",
       v3000({"1 C 0 0 0 0", "2 C 0 0 0 0", "3 C 0 0 0 0", "4 N 0 0 0 0 HCOUNT=1", "5 C 0 0 0 0"},
             {"1 4 1 2", "2 4 2 3", "3 4 3 4", "4 4 4 5", "5 4 5 1"}),
       std::nullopt, "C4H5N", 5},
      {"pyridine bound to platinum", v2000(pyridine_pt, pt_bonds), std::nullopt, "C5H5ClNPt", 6},
      {"borabenzene", v2000(borabenzene, ring6), std::nullopt, "C5H5B", 0},
      // RDKit's files of 2-mercaptobenzothiazole, 2-iminothiazoline and
      // benzothiazolone lose the N-H too; only a sulfur at valence 3 would
      // complete their rings, so they are refused as well. Thiazole, and
      // the N-H drawn, read with the bonds as drawn.
      {"RDKit mercaptobenzothiazole", fixture("mercaptobenzothiazole_aromatic_rdkit.mol"), 12, "", 0},
      {"RDKit mercaptobenzothiazole, V3000", fixture("mercaptobenzothiazole_aromatic_rdkit_v3000.mol"), 15, "", 0},
      {"RDKit iminothiazoline", fixture("iminothiazoline_aromatic_rdkit.mol"), 8, "", 0},
      {"RDKit benzothiazolone", fixture("benzothiazolone_aromatic_rdkit.mol"), 12, "", 0},
      {"RDKit iminothiazoline with its N-H", fixture("iminothiazoline_nh_aromatic_rdkit.mol"), std::nullopt,
       "C3H4N2S", 5},
      {"RDKit thiazole", fixture("thiazole_aromatic_rdkit.mol"), std::nullopt, "C3H3NS", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = read(c.text);
    if (c.refused_at) {
      ASSERT_FALSE(r);
      // Compares error values, which covers the kind of error and its line but not the wording;
      // the wording is checked once after the loop.
      EXPECT_EQ(r.error(), MolError::unkekulizable(*c.refused_at));
      continue;
    }
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(formula::formula(r->molecule).hill(), c.hill);
    std::size_t aromatic = 0;
    for (const BondId b : r->molecule.bond_ids()) aromatic += r->molecule.bond(b)->order == BondOrder::Aromatic;
    EXPECT_EQ(aromatic, c.aromatic);
  }
  EXPECT_EQ(read(fixture("pyrrole_aromatic_rdkit.mol")).error().message(),
            "line 8: the aromatic atoms cannot be given alternating single and double bonds");
  // A document file opens with what it saved.
  const auto saved = read_saved(fixture("pyrrole_aromatic_rdkit.mol"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->molecule.bond_count(), 5u);
}

}  // namespace
}  // namespace kelvane::formats::molfile
