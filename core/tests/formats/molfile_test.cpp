#include "formats/molfile.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "chem/formula.h"
#include "chem/valence.h"
#include "formats/smiles.h"
#include "text/text.h"

namespace kelvane::formats::molfile {
namespace {

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// A V2000 text: title, program, comment, counts, atom lines, bond lines,
// property lines, "M  END". Atom i is line 4 + i.
std::string v2000(const std::vector<std::string>& atoms, const std::vector<std::string>& bonds,
                  const std::vector<std::string>& props = {}) {
  std::vector<std::string> l = {"title", "  prog", ""};
  char counts[64];
  std::snprintf(counts, sizeof counts, "%3zu%3zu  0  0  0  0  0  0  0  0999 V2000", atoms.size(), bonds.size());
  l.push_back(counts);
  l.insert(l.end(), atoms.begin(), atoms.end());
  l.insert(l.end(), bonds.begin(), bonds.end());
  l.insert(l.end(), props.begin(), props.end());
  l.push_back("M  END");
  return join_lines(l);
}

std::string atom2(double x, double y, const char* sym, int charge_code = 0) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%10.4f%10.4f%10.4f %-3s 0%3d  0  0  0  0  0  0  0  0  0  0", x, y, 0.0, sym,
                charge_code);
  return buf;
}

// A V2000 atom line with every column: mass difference, charge code and the
// atom-map number (the fourteenth field).
std::string atom_full(const char* sym, int difference, int charge_code, int map) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%10.4f%10.4f%10.4f %-3s%2d%3d  0  0  0  0  0  0  0%3d  0  0", 0.0, 0.0, 0.0, sym,
                difference, charge_code, map);
  return buf;
}

// A V2000 atom line at the origin whose valence field (bytes 49-51) is `v`.
std::string atom_valence(const char* sym, int v) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%10.4f%10.4f%10.4f %-3s 0  0  0  0  0%3d  0  0  0  0  0  0", 0.0, 0.0, 0.0, sym, v);
  return buf;
}

// A V3000 text; atom i is line 7 + i, bond j is line 9 + atoms + j. Bond
// entries beginning "M " continue the bond before them.
std::string v3000(const std::vector<std::string>& atoms, const std::vector<std::string>& bonds,
                  const std::vector<std::string>& tail = {}) {
  const auto nb = std::count_if(bonds.begin(), bonds.end(), [](const std::string& b) { return !b.starts_with("M "); });
  std::vector<std::string> l = {"title", "  prog", "", "  0  0  0     0  0            999 V3000", "M  V30 BEGIN CTAB",
                                "M  V30 COUNTS " + std::to_string(atoms.size()) + " " + std::to_string(nb) + " 0 0 0",
                                "M  V30 BEGIN ATOM"};
  for (const auto& a : atoms) l.push_back("M  V30 " + a);
  l.push_back("M  V30 END ATOM");
  l.push_back("M  V30 BEGIN BOND");
  for (const auto& b : bonds) l.push_back(b.starts_with("M ") ? b : "M  V30 " + b);
  l.push_back("M  V30 END BOND");
  l.insert(l.end(), tail.begin(), tail.end());
  l.push_back("M  V30 END CTAB");
  l.push_back("M  END");
  return join_lines(l);
}

Molecule read_ok(const std::string& text) {
  auto r = read(text);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message()) << "\n" << text;
  return r ? std::move(r->molecule) : Molecule{};
}

const Atom& nth_atom(const Molecule& m, std::size_t i) { return *m.atom(m.atom_ids().at(i)); }
const Bond& nth_bond(const Molecule& m, std::size_t i) { return *m.bond(m.bond_ids().at(i)); }

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(KELVANE_TESTDATA) + "/molfile/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// ---- errors ---------------------------------------------------------------

TEST(MolfileRead, EveryErrorWithItsLine) {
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
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().message(), c.message) << c.name;
  }
}

// The V3000 text `v3000` makes, with its COUNTS line replaced.
std::string with_counts(std::string text, const std::string& counts) {
  const std::size_t at = text.find("M  V30 COUNTS ");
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
    EXPECT_EQ(write_v3000(read_ok(k.text), "t"), write_v3000(read_ok(k.plain), "t"));
  }
}

TEST(MolfileRead, ParseHelpers) {
  EXPECT_EQ(parse_uint(std::nullopt, 3).error(), MolError::ended_early());
  EXPECT_EQ(parse_uint("+12", 3).value(), 12u);
  EXPECT_EQ(parse_uint("+", 3).error(), MolError::bad_number(3, "+"));
  EXPECT_EQ(parse_uint("-", 3).error(), MolError::bad_number(3, "-"));
  EXPECT_EQ(parse_uint("-1", 4).error(), MolError::bad_number(4, "-1"));
  EXPECT_EQ(parse_f64("-1.5e1", 0).value(), -15.0);
  EXPECT_EQ(parse_f64("inf", 2).error(), MolError::bad_number(2, "inf"));
  EXPECT_EQ(strip_v30("  M  V30 1 C 0 0 0 0  "), "1 C 0 0 0 0");
  EXPECT_EQ(strip_v30("M V30 BEGIN ATOM"), "BEGIN ATOM");
  EXPECT_EQ(strip_v30("M   V30 x"), "M   V30 x");
  EXPECT_EQ(strip_v30("\t hello "), "hello");
}

// ---- V2000 ---------------------------------------------------------------

TEST(MolfileReadV2000, CountsLineForms) {
  const std::string c = atom2(0, 0, "C");
  const std::string body = c + "\n" + c + "\n" + c + "\n  1  2  1  0\n  2  3  1  0\nM  END\n";
  const Molecule fixed = read_ok("t\n\n\n  3  2  0  0  0  0  0  0  0  0999 V2000\n" + body);
  EXPECT_EQ(fixed.atom_count(), 3u);
  EXPECT_EQ(fixed.bond_count(), 2u);
  const Molecule spaced = read_ok("t\n\n\n3 2\n" + body);
  EXPECT_EQ(spaced.atom_count(), 3u);
  EXPECT_EQ(spaced.bond_count(), 2u);
  // Fields that do not parse in fixed columns fall back to tokens.
  const Molecule wide = read_ok("t\n\n\n3 2 0 0 0 0 V2000\n" + body);
  EXPECT_EQ(wide.bond_count(), 2u);
  // A missing bond count reads as no bonds; bond lines after the atoms
  // then disagree with it.
  const Molecule atoms_only = read_ok("t\n\n\n3\n" + c + "\n" + c + "\n" + c + "\nM  END\n");
  EXPECT_EQ(atoms_only.atom_count(), 3u);
  EXPECT_EQ(atoms_only.bond_count(), 0u);
  EXPECT_EQ(read("t\n\n\n3\n" + body).error().message(), "line 7: more bonds than the counts line says");
}

TEST(MolfileReadV2000, TitleCoordinatesAndSymbols) {
  const auto r = read(v2000({atom2(1, 1, "C"), atom2(-0.5, 2, "A"), atom2(0, 0, "R#"), atom2(0, 0, "*"),
                             atom2(0, 0, "R"), atom2(0, 0, "Q"), atom2(0, 0, "Cl"), atom2(0, 0, "X"),
                             atom2(0, 0, "M")},
                            {}));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->title, "title");
  const Molecule& m = r->molecule;
  EXPECT_DOUBLE_EQ(nth_atom(m, 0).x, 19.2);
  EXPECT_DOUBLE_EQ(nth_atom(m, 0).y, -19.2);
  EXPECT_EQ(nth_atom(m, 0).depth, 0.0);
  EXPECT_DOUBLE_EQ(nth_atom(m, 1).x, -9.6);
  const std::vector<std::pair<int, std::optional<std::string>>> want = {
      {6, std::nullopt}, {0, "A"}, {0, std::nullopt}, {0, std::nullopt}, {0, std::nullopt},
      {0, "Q"},          {17, std::nullopt}, {0, "X"}, {0, "M"}};
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(nth_atom(m, i).element.number, want[i].first) << i;
    EXPECT_EQ(nth_atom(m, i).label, want[i].second) << i;
  }
}

TEST(MolfileRead, ZBecomesDepthInThreeDimensionalFiles) {
  // Depth is z on the scale of x, growing toward the viewer as z does.
  const std::vector<double> want = {9.6, 0.0, -4.8};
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
    EXPECT_FALSE(std::signbit(nth_atom(flat, i).depth));
  }
}

TEST(MolfileReadV2000, ChargeCodesAndPropertyLines) {
  const std::vector<std::pair<int, int>> codes = {{0, 0}, {1, 3}, {2, 2}, {3, 1}, {4, 0}, {5, -1}, {6, -2}, {7, -3}};
  std::vector<std::string> atoms;
  for (const auto& [code, _] : codes) atoms.push_back(atom2(0, 0, "C", code));
  atoms.push_back("0 0 0 N 0");  // missing code
  const Molecule m = read_ok(v2000(atoms, {}));
  for (std::size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(nth_atom(m, i).charge, codes[i].second) << codes[i].first;
  EXPECT_EQ(nth_atom(m, 8).charge, 0);

  const Molecule p = read_ok(v2000({atom2(0, 0, "C", 3), atom2(0, 0, "N"), atom2(0, 0, "O")}, {},
                                   {"M  CHG  1   1  -1", "M  RAD  3   2   2   3   0   1   1", "M  ISO  1   3  18",
                                    "M  CHG  2   2   1   3   0", "M  ISO  2   1  13   2 +15", "M  CHG  0",
                                    "M  CHG", "M  RAD  1   1   3"}));
  EXPECT_EQ(nth_atom(p, 0).charge, -1);
  EXPECT_EQ(nth_atom(p, 1).charge, 1);
  EXPECT_EQ(nth_atom(p, 1).radical, Radical::Doublet);
  EXPECT_EQ(nth_atom(p, 2).radical, Radical::None);
  EXPECT_EQ(nth_atom(p, 0).radical, Radical::Triplet);
  EXPECT_EQ(nth_atom(p, 2).isotope, 18);
  EXPECT_EQ(nth_atom(p, 0).isotope, 13);
  EXPECT_EQ(nth_atom(p, 1).isotope, 15);
  EXPECT_EQ(nth_atom(p, 2).charge, 0);
}

TEST(MolfileReadV2000, BondFormsOrdersAndMarks) {
  const std::string c = atom2(0, 0, "C");
  std::vector<std::string> atoms(12, c);
  // An oxygen needs no double bond, so the lone aromatic bond fits a Kekule structure.
  atoms[6] = atom2(0, 0, "O");
  const Molecule m = read_ok(v2000(atoms, {"  1  2  2  3",           // either double bond
                                           "  1  3  1  6",           // hash from 1
                                           "  4  1  1  1",           // wedge from 4
                                           "  1  5  1  4",           // wavy single
                                           "  1  6  3",              // short line: no stereo
                                           "  1  7  4  0",           //
                                           "  1  8  9  0",           //
                                           "  1  9 10  0",           //
                                           "  1 10  8  0",           // any bond: single
                                           "1 11 2",                 // whitespace form
                                           "1 12",                   // whitespace form, no type
                                           "2 3 1 6",                // whitespace form: stereo is the fourth
                                           "  2  4  1 1"}));         // short line: stereo still read
  ASSERT_EQ(m.bond_count(), 13u);
  struct Want {
    int a, b;
    BondOrder order;
    BondStereo stereo;
  };
  const std::vector<Want> want = {
      {0, 1, BondOrder::Double, BondStereo::Wavy},     {0, 2, BondOrder::Single, BondStereo::Hash},
      {3, 0, BondOrder::Single, BondStereo::Wedge},    {0, 4, BondOrder::Single, BondStereo::Wavy},
      {0, 5, BondOrder::Triple, BondStereo::Plain},    {0, 6, BondOrder::Aromatic, BondStereo::Plain},
      {0, 7, BondOrder::Dative, BondStereo::Plain},    {0, 8, BondOrder::Hydrogen, BondStereo::Plain},
      {0, 9, BondOrder::Single, BondStereo::Plain},    {0, 10, BondOrder::Double, BondStereo::Plain},
      {0, 11, BondOrder::Single, BondStereo::Plain},   {1, 2, BondOrder::Single, BondStereo::Hash},
      {1, 3, BondOrder::Single, BondStereo::Wedge},
  };
  const auto ids = m.atom_ids();
  for (std::size_t i = 0; i < want.size(); ++i) {
    const Bond& b = nth_bond(m, i);
    EXPECT_EQ(b.first, ids[want[i].a]) << i;
    EXPECT_EQ(b.second, ids[want[i].b]) << i;
    EXPECT_EQ(b.order, want[i].order) << i;
    EXPECT_EQ(b.stereo, want[i].stereo) << i;
  }
}

TEST(MolfileReadV2000, AtomMapMassDifferenceAndRGroups) {
  struct Case {
    std::string atom;
    std::optional<std::uint16_t> isotope, map;
    std::optional<std::string> label;
    int element;
  };
  // The mass difference counts from the most abundant isotope: 12C, 35Cl,
  // 79Br, 1H; query atoms have no mass to shift.
  const std::vector<Case> cases = {
      {atom_full("C", 1, 0, 5), 13, 5, std::nullopt, 6},
      {atom_full("Cl", -1, 0, 0), 34, std::nullopt, std::nullopt, 17},
      {atom_full("Br", 2, 5, 12), 81, 12, std::nullopt, 35},
      {atom_full("H", 1, 0, 0), 2, std::nullopt, std::nullopt, 1},
      {atom_full("Tc", 0, 0, 0), std::nullopt, std::nullopt, std::nullopt, 43},
      {atom_full("*", 1, 0, 0), std::nullopt, std::nullopt, std::nullopt, 0},
      {atom_full("N", 0, 0, 999), std::nullopt, 999, std::nullopt, 7},
      {"0 0 0 S 0 0 0 0 0 0 0 0 0 7", std::nullopt, 7, std::nullopt, 16},            // whitespace form
      {"0 0 0 O 0 0 0 0 0 0 0 0 0 x", std::nullopt, std::nullopt, std::nullopt, 8},  // malformed map
      {atom_full("R#", 0, 0, 0), std::nullopt, std::nullopt, "R3", 0},                // "M  RGP" below
      {atom_full("R#", 0, 0, 0), std::nullopt, std::nullopt, "R12", 0},
      {atom_full("O", 2, 0, 0), 15, std::nullopt, std::nullopt, 8},  // "M  ISO" wins
  };
  std::vector<std::string> atoms;
  for (const Case& c : cases) atoms.push_back(c.atom);
  const auto r = read(v2000(atoms, {}, {"M  RGP  2  10   3  11  12", "M  ISO  1  12  15"}));
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->molecule.atom_count(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Atom& a = nth_atom(r->molecule, i);
    EXPECT_EQ(a.element.number, cases[i].element) << cases[i].atom;
    EXPECT_EQ(a.isotope, cases[i].isotope) << cases[i].atom;
    EXPECT_EQ(a.map, cases[i].map) << cases[i].atom;
    EXPECT_EQ(a.label, cases[i].label) << cases[i].atom;
  }
  EXPECT_EQ(nth_atom(r->molecule, 2).charge, -1);
  // What V2000 now reads comes back unchanged through V3000.
  const Molecule again = read_ok(write_v3000(r->molecule, "t"));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(nth_atom(again, i).isotope, cases[i].isotope) << i;
    EXPECT_EQ(nth_atom(again, i).map, cases[i].map) << i;
    EXPECT_EQ(nth_atom(again, i).label, cases[i].label) << i;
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
    EXPECT_EQ(r->notes, k.notes);
    std::vector<BondOrder> orders;
    for (const BondId b : r->molecule.bond_ids()) orders.push_back(r->molecule.bond(b)->order);
    EXPECT_EQ(orders, k.orders);
  }
}

TEST(MolfileReadV2000, AtomListsReadAsV3000Lists) {
  const std::string c = atom2(0, 0, "C");
  const std::string l = atom2(0, 0, "L");
  struct Case {
    std::string name, text;
    std::uint8_t element;
    std::optional<std::string> label;
  };
  const std::vector<Case> cases = {
      // RDKit's query CC[N,O,S].
      {"list", fixture("atom_list.mol"), 0, "[N,O,S]"},
      {"negated", v2000({c, l}, {"  1  2  1  0"}, {"M  ALS   2  2 T N   O   "}), 0, "![N,O]"},
      {"over two lines", v2000({c, l}, {"  1  2  1  0"}, {"M  ALS   2  1 F N   ", "M  ALS   2  1 F Cl  "}), 0,
       "[N,Cl]"},
      {"one member", v2000({c, l}, {"  1  2  1  0"}, {"M  ALS   2  1 F N   "}), 7, std::nullopt},
      {"no list line", v2000({c, l}, {"  1  2  1  0"}), 0, std::nullopt},
      {"not an L atom", v2000({c, c}, {"  1  2  1  0"}, {"M  ALS   2  2 F N   O   "}), 6, std::nullopt},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Molecule m = read_ok(k.text);
    const Atom& a = nth_atom(m, m.atom_count() - 1);
    EXPECT_EQ(a.element.number, k.element);
    EXPECT_EQ(a.label, k.label);
  }
  const auto bad = read(v2000({c, l}, {"  1  2  1  0"}, {"M  ALS   2  2 F N   Xx  "}));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "line 7: unknown element \"Xx\"");
  // Written back as the V3000 list it now is.
  const Molecule list = read_ok(fixture("atom_list.mol"));
  EXPECT_NE(write_v3000(list, "t").find("M  V30 3 [N,O,S] 0.0000 0.0000 0.0000 0\n"), std::string::npos);
}

TEST(MolfileRead, RadicalsTakeFewerImplicitHydrogens) {
  struct Case {
    std::string name, text;
    Radical radical;
    std::uint8_t hydrogens;  // on the first atom
    const char* formula;
  };
  const std::string c = atom2(0, 0, "C");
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
    EXPECT_EQ(formula::formula(m).hill(), k.formula);
  }
}

TEST(MolfileReadV2000, SdFileStopsAtFirstRecordEnd) {
  const Molecule m = read_ok(fixture("two_records.sdf"));
  EXPECT_EQ(m.atom_count(), 2u);
  EXPECT_EQ(m.bond_count(), 1u);
  EXPECT_EQ(nth_atom(m, 0).charge, 0);
  EXPECT_EQ(nth_atom(m, 1).charge, 0);
  EXPECT_FALSE(nth_atom(m, 0).isotope);
}

TEST(MolfileReadV2000, LineEnds) {
  const std::string text = v2000({atom2(0, 0, "C"), atom2(1, 0, "O")}, {"  1  2  2  0"}, {"M  CHG  1   2  -1"});
  // Windows, older Mac tools (CR alone), and Windows line ends converted
  // twice.
  for (const std::string end : {"\r\n", "\r", "\r\r\n"}) {
    SCOPED_TRACE(text::debug(end));
    std::string converted;
    for (char ch : text) converted += ch == '\n' ? end : std::string(1, ch);
    const Molecule m = read_ok(converted);
    ASSERT_EQ(m.bond_count(), 1u);
    EXPECT_EQ(nth_bond(m, 0).order, BondOrder::Double);
    EXPECT_EQ(nth_atom(m, 1).charge, -1);
  }
}

// The valence field states bonds plus hydrogens (15: none at all), so an
// atom whose usual valence would give other hydrogens keeps those stated.
TEST(MolfileRead, StatedValenceGivesTheHydrogens) {
  const std::string c = atom2(0, 0, "C");
  struct Case {
    std::string name, text;
    std::size_t atom;
    std::optional<std::uint8_t> count;  // the explicit count read
    std::uint8_t hydrogens;             // what the atom carries
  };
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
    EXPECT_EQ(m.atom(id)->hydrogens, k.count);
    EXPECT_EQ(valence::implicit_hydrogens(m, id).value_or(0), k.hydrogens);
  }
}

// RDKit writes lone atoms and ions with the valence field (V2000) or VAL
// (V3000); each record gives the hydrogens RDKit reads in a data field.
TEST(MolfileRead, RdkitLoneAtomsAndIons) {
  for (const char* name : {"rdkit_lone_atoms.sdf", "rdkit_lone_atoms_v3000.sdf"}) {
    const std::string sdf = fixture(name);
    std::size_t records = 0;
    for (std::size_t start = 0, end; (end = sdf.find("$$$$\n", start)) != std::string::npos; start = end + 5) {
      const std::string record = sdf.substr(start, end - start);
      ++records;
      SCOPED_TRACE(std::string(name) + " " + record.substr(0, record.find('\n')));
      const std::size_t field = record.find("<hydrogens>");
      ASSERT_NE(field, std::string::npos);
      const std::size_t value = record.find('\n', field) + 1;
      const auto want = text::parse_int<std::uint8_t>(record.substr(value, record.find('\n', value) - value));
      ASSERT_TRUE(want);
      const Molecule m = read_ok(record);
      ASSERT_EQ(m.atom_count(), 1u);
      EXPECT_EQ(valence::implicit_hydrogens(m, m.atom_ids().front()).value_or(0), *want);
    }
    EXPECT_EQ(records, 39u);
  }
}

// A coordinate that fills its ten columns touches the next one; such a line
// is read by its columns, and the fields after them with it.
TEST(MolfileReadV2000, CoordinatesThatTouch) {
  const Molecule rdkit = read_ok(fixture("rdkit_touching_coordinates.mol"));
  ASSERT_EQ(rdkit.atom_count(), 3u);
  EXPECT_EQ(rdkit.bond_count(), 2u);
  EXPECT_DOUBLE_EQ(nth_atom(rdkit, 0).x, -1501.299 * 19.2);
  EXPECT_DOUBLE_EQ(nth_atom(rdkit, 0).y, 1200.25 * 19.2);
  EXPECT_DOUBLE_EQ(nth_atom(rdkit, 2).y, 1198.951 * 19.2);
  EXPECT_EQ(nth_atom(rdkit, 2).element.number, 8);

  const Molecule m = read_ok(v2000({"-1000.0000-2000.0000-3000.0000 N  -1  3  0  0  0  4  0  0  0  7  0  0"}, {}));
  const Atom& n = nth_atom(m, 0);
  EXPECT_DOUBLE_EQ(n.x, -19200.0);
  EXPECT_DOUBLE_EQ(n.y, 38400.0);
  EXPECT_EQ(n.element.number, 7);
  EXPECT_EQ(n.isotope, std::optional<std::uint16_t>(13));
  EXPECT_EQ(n.charge, 1);
  EXPECT_EQ(n.map, std::optional<std::uint16_t>(7));
  EXPECT_EQ(valence::implicit_hydrogens(m, m.atom_ids().front()), std::optional<std::uint8_t>(4));

  // A line a byte off its columns is read by its fields: the charge code
  // 3 and the valence 15 (no hydrogens) where they stand.
  const Molecule shifted =
      read_ok(v2000({"    0.0000    0.0000    0.0000 N    0  3  0  0  0 15  0  0  0  0  0  0"}, {}));
  EXPECT_EQ(nth_atom(shifted, 0).charge, 1);
  EXPECT_EQ(nth_atom(shifted, 0).hydrogens, std::optional<std::uint8_t>(0));

  // Columns that do not hold numbers still fail as the fields do.
  const auto r = read(v2000({"-1000.0000-2000.00x0    0.0000 N   0  0"}, {}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "line 4: expected a number, got \"-1000.0000-2000.00x0\"");
}

// D and T are the molfile's symbols for deuterium and tritium.
TEST(MolfileRead, DeuteriumAndTritium) {
  const Molecule v2 = read_ok(fixture("deuterium_tritium.mol"));
  const std::vector<std::pair<int, std::optional<std::uint16_t>>> want = {
      {6, std::nullopt}, {8, std::nullopt}, {1, 2}, {1, 2}, {1, 3}, {1, 2}};
  ASSERT_EQ(v2.atom_count(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(nth_atom(v2, i).element.number, want[i].first);
    EXPECT_EQ(nth_atom(v2, i).isotope, want[i].second);
  }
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
  const std::vector<std::string> ring5 = {"  1  2  4", "  2  3  4", "  3  4  4", "  4  5  4", "  5  1  4"};
  std::vector<std::string> pyridine_pt = {atom2(0, 0, "N"), atom2(0, 0, "C"), atom2(0, 0, "C"), atom2(0, 0, "C"),
                                          atom2(0, 0, "C"), atom2(0, 0, "C"), atom2(0, 0, "Pt"), atom2(0, 0, "Cl")};
  const std::vector<std::string> ring6 = {"  1  2  4", "  2  3  4", "  3  4  4", "  4  5  4", "  5  6  4", "  6  1  4"};
  std::vector<std::string> pt_bonds = ring6;
  pt_bonds.insert(pt_bonds.end(), {"  1  7  1", "  7  8  1"});
  std::vector<std::string> borabenzene(6, atom2(0, 0, "C"));
  borabenzene[3] = atom2(0, 0, "B");
  struct Case {
    std::string name, text;
    std::optional<std::size_t> refused_at;  // the line
    const char* hill;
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

// ---- V3000 ---------------------------------------------------------------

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
  const std::vector<Want> want = {{0, "![C,N]"},     {0, "R3"},         {0, "[C,N]"},  {0, "A"},
                                  {0, std::nullopt}, {0, std::nullopt}, {17, "R12"},   {0, "Q"},
                                  {0, std::nullopt}, {0, "![Cl,Br]"},   {0, std::nullopt}, {0, "R4"},
                                  {0, "R6"},         {0, "![O]"}};
  ASSERT_EQ(m.atom_count(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(nth_atom(m, i).element.number, want[i].element) << i;
    EXPECT_EQ(nth_atom(m, i).label, want[i].label) << i;
  }
  EXPECT_DOUBLE_EQ(nth_atom(m, 1).x, 19.2);
  EXPECT_DOUBLE_EQ(nth_atom(m, 1).y, -38.4);
  // "!" on its own is no query and no element.
  const auto bang = read(v3000({"7 ! 0 0 0 0"}, {}));
  ASSERT_FALSE(bang);
  EXPECT_EQ(bang.error().message(), "line 7: unknown element \"!\"");
}

TEST(MolfileReadV3000, AtomFields) {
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
  EXPECT_FALSE(nth_atom(m, 1).hydrogens);
  EXPECT_FALSE(nth_atom(m, 1).map);
  EXPECT_EQ(nth_atom(m, 2).hydrogens, 0);
  EXPECT_FALSE(nth_atom(m, 2).map);
  // A keyword where the map number belongs: the map was left out.
  EXPECT_EQ(nth_atom(m, 3).hydrogens, 2);
  EXPECT_FALSE(nth_atom(m, 3).map);
  // A hydrogen count that does not read is computed instead.
  EXPECT_FALSE(nth_atom(m, 4).hydrogens);
  EXPECT_EQ(nth_atom(m, 5).query.degree, 0);
  EXPECT_EQ(nth_atom(m, 5).query.ring, 0);
  EXPECT_EQ(nth_atom(m, 6).query.degree, 3);
  EXPECT_EQ(nth_atom(m, 6).query.ring, 2);
  EXPECT_EQ(nth_atom(m, 6).query.ring_count, 2);
  EXPECT_FALSE(nth_atom(m, 7).query.degree);
  EXPECT_EQ(nth_atom(m, 7).query.ring, 255);
  // Values that do not fit their byte are malformed, not wrapped.
  EXPECT_FALSE(nth_atom(m, 8).query.degree);
  EXPECT_EQ(nth_atom(m, 8).query.ring, 255);
  EXPECT_EQ(nth_atom(m, 8).hydrogens, 9);
  EXPECT_FALSE(nth_atom(m, 9).map);
  EXPECT_EQ(nth_atom(m, 9).charge, -3);
  const Atom& a11 = nth_atom(m, 10);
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
  const Molecule m = read_ok(v3000({"1 C 0 0 0 0", "2 C 1 0 0 0", "3 C 2 0 0 0", "4 O 3 0 0 0", "5 N 4 0 0 0"},
                                   {"1 2 1 2 CFG=3 CFG=2", "2 1 2 3 -", "M  V30 CFG=1", "3 5 3 4 CFG=0", "4 9 4 5 CFG=3",
                                    "5 10 5 1 -", "M  V30 CFG=-", "M  V30 3"}));
  ASSERT_EQ(m.bond_count(), 5u);
  EXPECT_EQ(nth_bond(m, 0).order, BondOrder::Double);
  EXPECT_EQ(nth_bond(m, 0).stereo, BondStereo::Wavy);
  EXPECT_EQ(nth_bond(m, 1).order, BondOrder::Single);
  EXPECT_EQ(nth_bond(m, 1).stereo, BondStereo::Wedge);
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
  EXPECT_EQ(m.multis()[0]->centre, ids[2]);
  EXPECT_EQ(m.atom(ids[2])->element.number, 78);
  EXPECT_EQ(m.multis()[0]->members, (std::vector<AtomId>{ids[0], ids[1]}));
  for (const AtomId a : ids) EXPECT_FALSE(m.atom(a)->stereo_group);
  // Atoms named next to the star still join the group.
  std::string text = fixture("star_in_collection_v3000.mol");
  const std::string from = "ATOMS=(1 3)";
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
    EXPECT_EQ(m.atom_count(), 5u);
  }
  // Both stars: the first atom is the centre.
  {
    const Molecule m = read_ok(v3000(atoms, {"1 1 5 4 ENDPTS=(2 1 3) ATTACH=ALL"}));
    ASSERT_EQ(m.multis().size(), 1u);
    EXPECT_EQ(m.multis()[0]->centre.index, 4u);  // file atom 5; atom 4, the star, is gone
    EXPECT_EQ(m.atom_count(), 4u);
  }
  // A single member or no star atom: an ordinary bond.
  for (const char* line : {"1 1 2 4 ENDPTS=(1 1) ATTACH=ALL",
                           "1 1 2 1 ENDPTS=(2 1 3) ATTACH=ALL", "1 1 2 4 ENDPTS=(2 1 3) ATTACH=ANY"}) {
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

// ---- writer ---------------------------------------------------------------

Atom make(int z, double x = 0, double y = 0) {
  Atom a;
  a.element = Element(static_cast<std::uint8_t>(z));
  a.x = x;
  a.y = y;
  return a;
}

TEST(MolfileWrite, EmptyMolecule) {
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
    const std::string head = "M  V30 " + std::to_string(c.atom + 1) + " ";
    const std::size_t at = text.find(head);
    ASSERT_NE(at, std::string::npos) << text;
    const std::string line = text.substr(at, text.find('\n', at) - at);
    // Number, symbol, x, y, z and map number come first.
    const std::vector<std::string_view> fields = text::split_white(line);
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
  q.query.ring = 0;
  q.query.degree = 0;
  m.add_atom(q);
  q.query.ring = 2;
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
  m.add_bond(a[1], a[2], BondOrder::Triple, BondStereo::Bold);
  m.add_bond(a[2], a[3], BondOrder::Quadruple, BondStereo::HollowWedge);
  m.add_bond(a[3], a[4], BondOrder::Aromatic, BondStereo::Hash);
  m.add_bond(a[5], a[4], BondOrder::Dative, BondStereo::Wedge);
  m.add_bond(a[5], a[6], BondOrder::Hydrogen);
  const auto gone = m.add_bond(a[6], a[7]);
  m.add_bond(a[7], a[8]);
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
  m.remove_atom(b);
  const std::string text = write_v3000(m, "t");
  EXPECT_NE(text.find("M  V30 1 C 0.0000 0.0000 0.0000 0\nM  V30 2 O 0.0000 0.0000 0.0000 0\n"), std::string::npos);
  EXPECT_NE(text.find("M  V30 1 1 1 2\n"), std::string::npos);
}

TEST(MolfileWrite, CollectionsInNameOrder) {
  Molecule m;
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
  EXPECT_EQ(write_v3000(read_ok(fixture("ferrocene_v3000.mol")), "ferrocene"), fixture("ferrocene_v3000.mol"));
  // Many members: the line folds at a space and continues after "M  V30 ".
  Molecule m;
  const AtomId fe = m.add_atom(make(26));
  std::vector<AtomId> members;
  for (int i = 0; i < 30; ++i) members.push_back(m.add_atom(make(6, 19.2 * i, 0)));
  ASSERT_TRUE(m.add_multi(fe, members, false));
  const std::string text = write_v3000(m, "t");
  const std::string want =
      "M  V30 1 9 1 32 ENDPTS=(30 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 -\n"
      "M  V30 21 22 23 24 25 26 27 28 29 30 31) ATTACH=ALL\n";
  EXPECT_NE(text.find(want), std::string::npos) << text;
  EXPECT_NE(text.find("M  V30 32 * 14.5000 0.0000 0.0000 0\n"), std::string::npos) << text;
  for (std::string_view line : text::lines(text)) EXPECT_LE(line.size(), 80u) << line;
  const Molecule back = read_ok(text);
  ASSERT_EQ(back.multis().size(), 1u);
  EXPECT_EQ(back.multis()[0]->members.size(), 30u);
  EXPECT_EQ(back.atom_count(), 31u);
}

// ---- round trips ------------------------------------------------------------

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

}  // namespace
}  // namespace kelvane::formats::molfile

namespace kelvane::formats::molfile {
namespace {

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
