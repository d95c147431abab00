/*
 * Checks how a molecule becomes element counts, a net charge and an uncertain flag, and what is
 * derived from those: Hill text, weight, empirical formula and elemental analysis. Molecules are
 * drawn with Builder or read from SMILES, in one test with labels put on atoms afterwards. The
 * helper with() fills a Formula directly, so derived values can be tried on chosen counts, zeros
 * and extreme charges included. Counts are keyed by atomic number.
 */
#include "chem/formula.h"

#include <gtest/gtest.h>

#include "formats/smiles.h"
#include "text/text.h"

namespace kelvane {
namespace {

// Builds small molecules atom by atom.
struct Builder {
  Molecule m;

  // An unset hydrogen count leaves the hydrogens to be worked out from element, charge and bonds,
  // while a stated 0 means none. A lone atom(6) therefore counts as CH4.
  AtomId atom(int z, int charge = 0, std::optional<int> hydrogens = std::nullopt,
              std::optional<std::string> label = std::nullopt) {
    Atom a;
    a.element = Element(static_cast<std::uint8_t>(z));
    a.charge = static_cast<std::int8_t>(charge);
    if (hydrogens) a.hydrogens = static_cast<std::uint8_t>(*hydrogens);
    a.label = std::move(label);
    return m.add_atom(std::move(a));
  }
  AtomId labelled(int z, std::string label) { return atom(z, 0, std::nullopt, std::move(label)); }
  void bond(AtomId a, AtomId b, BondOrder order = BondOrder::Single) { m.add_bond(a, b, order); }
  // A chain of `n` atoms of element z joined by single bonds; returns the first.
  AtomId chain(int z, int n) {
    // Added before the loop, so n atoms get n - 1 bonds and an n of 0 or 1 still yields one atom.
    const AtomId first = atom(z);
    AtomId prev = first;
    for (int i = 1; i < n; ++i) {
      const AtomId next = atom(z);
      bond(prev, next);
      prev = next;
    }
    return first;
  }
};

Molecule ethanol() {
  Builder b;
  const AtomId c1 = b.atom(6), c2 = b.atom(6), o = b.atom(8);
  b.bond(c1, c2);
  b.bond(c2, o);
  return b.m;
}

Molecule benzene() {
  Builder b;
  std::vector<AtomId> ring;
  for (int i = 0; i < 6; ++i) ring.push_back(b.atom(6));
  // The remainder closes the ring: for i = 5 it joins atom 5 to atom 0.
  for (int i = 0; i < 6; ++i) b.bond(ring[i], ring[(i + 1) % 6], BondOrder::Aromatic);
  return b.m;
}

Formula with(std::map<std::uint8_t, std::uint32_t> counts, std::int32_t charge = 0, bool uncertain = false) {
  Formula f;
  f.counts = std::move(counts);
  f.charge = charge;
  f.uncertain = uncertain;
  return f;
}

// No atoms is a valid state whose weight is 0.0, not an absent weight. The empirical formula and
// the analysis do have no value.
TEST(Formula, EmptyMolecule) {
  const Formula f = formula::formula(Molecule{});
  EXPECT_TRUE(f.counts.empty());
  EXPECT_EQ(f.charge, 0);
  EXPECT_FALSE(f.uncertain);
  EXPECT_EQ(f.hill(), "-");
  EXPECT_EQ(f.weight(), 0.0);
  EXPECT_FALSE(f.empirical());
  EXPECT_FALSE(f.elemental_analysis());
}

// Hill order puts carbon first and hydrogen second, then the other symbols alphabetically; without
// carbon, hydrogen takes its alphabetical place too, as in BrH. The charge follows as magnitude
// then sign, with a magnitude of 1 left out: Cl- but Mg2+.
TEST(Formula, HillTextOfDrawnMolecules) {
  struct Case {
    const char* name;
    Molecule m;
    const char* hill;
  };
  std::vector<Case> cases;
  {
    Builder b;
    b.atom(6);
    cases.push_back({"methane", b.m, "CH4"});
  }
  cases.push_back({"ethanol", ethanol(), "C2H6O"});
  {
    Builder b;
    // C++ does not fix which of the two atom calls runs first, so either atom may get slot 0. The
    // formula does not depend on it.
    b.bond(b.atom(6), b.atom(8));
    cases.push_back({"methanol", b.m, "CH4O"});
  }
  {
    Builder b;
    b.atom(8);
    cases.push_back({"water", b.m, "H2O"});
  }
  {
    Builder b;
    b.atom(35);
    cases.push_back({"hydrogen bromide", b.m, "BrH"});
  }
  {
    Builder b;
    b.bond(b.atom(11), b.atom(17));
    cases.push_back({"sodium chloride", b.m, "ClNa"});
  }
  {
    // HOCH2-(CHOH)4-CHO
    Builder b;
    const AtomId first = b.chain(6, 6);
    AtomId c = first;
    for (int i = 0; i < 5; ++i) {
      b.bond(c, b.atom(8));
      // Stepping by slot number works because chain() filled slots 0 to 5 before the oxygens were
      // added. After five steps c is slot 5, the aldehyde carbon. Hydrogens: 2 + 4 + 1 on carbon
      // and 5 on the hydroxyls make 12.
      c = AtomId{c.index + 1, 0};
    }
    b.bond(c, b.atom(8), BondOrder::Double);
    cases.push_back({"glucose", b.m, "C6H12O6"});
  }
  {
    Builder b;
    b.atom(17, -1);
    cases.push_back({"chloride", b.m, "Cl-"});
  }
  {
    Builder b;
    const AtomId s = b.atom(16);
    b.bond(s, b.atom(8), BondOrder::Double);
    b.bond(s, b.atom(8), BondOrder::Double);
    b.bond(s, b.atom(8, -1));
    b.bond(s, b.atom(8, -1));
    cases.push_back({"sulfate", b.m, "O4S2-"});
  }
  {
    Builder b;
    b.atom(12, 2);
    cases.push_back({"magnesium ion", b.m, "Mg2+"});
  }
  {
    Builder b;
    // The positive charge gives nitrogen a fourth bond to fill, so four hydrogens are implied
    // instead of three.
    b.atom(7, 1);
    cases.push_back({"ammonium", b.m, "H4N+"});
  }
  cases.push_back({"benzene", benzene(), "C6H6"});
  {
    // A bracket atom with an explicit count keeps exactly those hydrogens.
    Builder b;
    b.bond(b.atom(6, 0, 1), b.atom(6, 0, 0));
    cases.push_back({"explicit hydrogens", b.m, "C2H"});
  }
  for (const Case& c : cases) {
    const Formula f = formula::formula(c.m);
    EXPECT_EQ(f.hill(), c.hill) << c.name;
    EXPECT_FALSE(f.uncertain) << c.name;
  }
}

// Bare atoms get implied hydrogens and bracket atoms keep the stated ones, so [CH2]C has 2 + 3 =
// 5. Deuterium counts as hydrogen: [2H]C has 1 + 3 = 4. The * atom adds no count, but its bond
// still takes a hydrogen from the next carbon.
TEST(Formula, FromSmiles) {
  struct Case {
    const char* smiles;
    const char* hill;
    bool uncertain;
  };
  for (const Case& c : std::vector<Case>{
           {"CO", "CH4O", false},
           {"O", "H2O", false},
           {"Br", "BrH", false},
           {"[Na+].[Cl-]", "ClNa", false},
           {"OCC(O)C(O)C(O)C(O)C=O", "C6H12O6", false},
           {"c1ccccc1", "C6H6", false},
           {"c1ccncc1", "C5H5N", false},
           {"c1cc[nH]c1", "C4H5N", false},
           {"[O-]S(=O)(=O)[O-]", "O4S2-", false},
           {"[O-]P([O-])([O-])=O", "O4P3-", false},
           {"[CH2]C", "C2H5", false},
           {"[2H]C", "CH4", false},
           {"[Fe+2]", "Fe2+", false},  // a bracket atom states its hydrogens
           {"*CC", "C2H5", true},
           {"CC(=O)[O-].[NH4+]", "C2H7NO2", false},
           {"[Mg+2].[Cl-].[Cl-]", "Cl2Mg", false},
       }) {
    const auto m = formats::smiles::read(c.smiles);
    ASSERT_TRUE(m) << c.smiles;
    const Formula f = formula::formula(*m);
    EXPECT_EQ(f.hill(), c.hill) << c.smiles;
    EXPECT_EQ(f.uncertain, c.uncertain) << c.smiles;
  }
}

TEST(Formula, HillOrderAndChargeSuffix) {
  struct Case {
    Formula f;
    const char* hill;
  };
  // A zero count writes no term, and with no terms at all the body is "-", which a charge suffix
  // still follows, as in "--". The last row has the smallest 32-bit charge: its magnitude
  // 2147483648 does not fit a signed 32-bit integer, so plain negation would overflow.
  for (const Case& c : std::vector<Case>{
           {with({{1, 2}, {6, 1}, {7, 1}, {11, 1}, {35, 1}, {17, 2}, {8, 3}}), "CH2BrCl2NNaO3"},
           {with({{6, 2}}), "C2"},
           {with({{6, 0}, {1, 4}, {7, 1}}), "H4N"},
           {with({{6, 1}, {1, 0}, {8, 1}}), "CO"},
           {with({{1, 1}, {19, 1}, {5, 1}}), "BHK"},
           {with({{6, 0}}), "-"},
           {with({{15, 1}, {8, 4}}, -3), "O4P3-"},
           {with({{26, 1}}, 3), "Fe3+"},
           {with({{26, 1}}, 2), "Fe2+"},
           {with({}, -1), "--"},
           {with({}, 1), "-+"},
           {with({{6, 1}}, -2147483647 - 1), "C2147483648-"},
       })
    EXPECT_EQ(c.f.hill(), c.hill);
  std::string s = "X";
  formula::push_term(s, "Cl", 0);
  formula::push_term(s, "Cl", 1);
  formula::push_term(s, "O", 12);
  EXPECT_EQ(s, "XClO12");
}

// Bonded or not, the atoms add up: 1 - 1 + 1 - 1 + 2 = 2.
TEST(Formula, ChargeIsTheSumOfFormalCharges) {
  Builder b;
  const AtomId n = b.atom(7, 1), o = b.atom(8, -1);
  b.bond(n, o);
  b.atom(11, 1);
  b.atom(17, -1);
  b.atom(12, 2);
  EXPECT_EQ(formula::formula(b.m).charge, 2);
}

TEST(Formula, UncertainContributions) {
  {
    // An unspecified atom counts nothing.
    Builder b;
    b.atom(0);
    const Formula f = formula::formula(b.m);
    EXPECT_TRUE(f.uncertain);
    EXPECT_TRUE(f.counts.empty());
    EXPECT_EQ(f.hill(), "-");
  }
  {
    // A transition metal counts itself without hydrogens.
    Builder b;
    b.bond(b.atom(26), b.atom(17));
    const Formula f = formula::formula(b.m);
    EXPECT_TRUE(f.uncertain);
    EXPECT_EQ(f.hill(), "ClFe");
    EXPECT_FALSE(f.empirical());
  }
  {
    // An over-bonded carbon counts itself, its neighbours still count.
    Builder b;
    const AtomId c = b.atom(6);
    // Five bonds exceed carbon's four, so no hydrogens are added for it.
    for (int i = 0; i < 5; ++i) b.bond(c, b.atom(9));
    const Formula f = formula::formula(b.m);
    EXPECT_TRUE(f.uncertain);
    EXPECT_EQ(f.hill(), "CF5");
  }
  {
    // An unknown label counts nothing, whatever the atom's element.
    Builder b;
    b.bond(b.atom(6), b.labelled(6, "Xyz"));
    const Formula f = formula::formula(b.m);
    EXPECT_TRUE(f.uncertain);
    EXPECT_EQ(f.hill(), "CH3");
  }
  {
    // "R" on an unspecified atom is that atom's own symbol.
    Builder b;
    b.bond(b.atom(6), b.labelled(0, "R"));
    const Formula f = formula::formula(b.m);
    EXPECT_TRUE(f.uncertain);
    EXPECT_EQ(f.hill(), "CH3");
  }
}

TEST(Formula, LabelledAtoms) {
  struct Case {
    const char* smiles;
    std::vector<std::pair<std::uint32_t, std::string>> labels;  // atom slot, label
    const char* hill;
  };
  // A known label brings its own composition in place of the atom's. OC=C becomes OH, the middle
  // CH and C3H5O2 from CO2Et, together C4H7O3. The residue chain is H, C3H5NO, C2H3NO and OH,
  // together C5H10N2O3.
  for (const Case& c : std::vector<Case>{
           // Toluene drawn as methyl on a "Ph" label: the label adds no hydrogens.
           {"CC", {{1, "Ph"}}, "C7H8"},
           // "Cl" on a chlorine atom is an ordinary atom with implicit hydrogens.
           {"Cl", {{0, "Cl"}}, "ClH"},
           // "Cl" on a carbon atom counts the label's composition only.
           {"CC", {{1, "Cl"}}, "CH3Cl"},
           // An empty label is no label.
           {"O", {{0, ""}}, "H2O"},
           // Reversed spelling; the atom's own bonds do not change the group.
           {"OC=C", {{0, "HO"}, {2, "CO2Et"}}, "C4H7O3"},
           // Residue labels in a chain; "H" on a hydrogen atom is that atom.
           {"[H]CCO", {{0, "H"}, {1, "Ala"}, {2, "D-Gly"}, {3, "OH"}}, "C5H10N2O3"},
       }) {
    auto m = formats::smiles::read(c.smiles);
    ASSERT_TRUE(m) << c.smiles;
    // Set after reading, so the bonds are those of the SMILES text. Slots follow the order of
    // atoms in that text, from 0.
    for (const auto& [slot, label] : c.labels) m->atom_mut(AtomId{slot, 0})->label = label;
    const Formula f = formula::formula(*m);
    EXPECT_EQ(f.hill(), c.hill) << c.smiles;
    EXPECT_FALSE(f.uncertain) << c.smiles;
  }
}

// Two bonds belong to the residue chain and cost nothing; a bond beyond them replaces a hydrogen,
// so Ala with 3 neighbours has 5 - 1 = 4. Asp and Glu lose an oxygen as well: Asp with 4
// neighbours goes from H5 O3 to H3 O1.
TEST(Formula, ResidueBranchesReplaceHydrogens) {
  struct Case {
    const char* label;
    int neighbours;
    std::map<std::uint8_t, std::uint32_t> counts;  // of the residue atom alone
  };
  for (const Case& c : std::vector<Case>{
           {"Ala", 1, {{1, 5}, {6, 3}, {7, 1}, {8, 1}}},
           {"Ala", 2, {{1, 5}, {6, 3}, {7, 1}, {8, 1}}},
           {"Ala", 3, {{1, 4}, {6, 3}, {7, 1}, {8, 1}}},
           {"D-Ala", 3, {{1, 4}, {6, 3}, {7, 1}, {8, 1}}},
           {"Asp", 4, {{1, 3}, {6, 4}, {7, 1}, {8, 1}}},
           {"Glu", 3, {{1, 6}, {6, 5}, {7, 1}, {8, 2}}},
           {"D-Glu", 3, {{1, 6}, {6, 5}, {7, 1}, {8, 2}}},
           // Subtraction stops at 0 and the element stays in the counts.
           {"Gly", 7, {{1, 0}, {6, 2}, {7, 1}, {8, 1}}},
           {"Asp", 7, {{1, 0}, {6, 4}, {7, 1}, {8, 0}}},
           // Nucleotide codes are not residues.
           {"dA", 4, {{1, 11}, {6, 10}, {7, 5}, {8, 3}}},
       }) {
    // Neighbours are fluorine atoms, which add no hydrogens of their own.
    Builder b;
    const AtomId r = b.labelled(6, c.label);
    for (int i = 0; i < c.neighbours; ++i) b.bond(r, b.atom(9));
    Formula f = formula::formula(b.m);
    EXPECT_FALSE(f.uncertain);
    ASSERT_EQ(f.counts[9], static_cast<std::uint32_t>(c.neighbours)) << c.label;
    // Map equality compares keys as well, so fluorine has to go first, and a zero entry differs
    // from an absent one.
    f.counts.erase(9);
    EXPECT_EQ(f.counts, c.counts) << c.label << " with " << c.neighbours;
  }
  // Every bond counts, a double bond once.
  Builder b;
  const AtomId r = b.labelled(6, "Ala");
  b.bond(r, b.atom(9));
  b.bond(r, b.atom(9));
  // Three bonds are one beyond the chain's two, so H5 becomes H4; counting the double bond twice
  // would give H3. The oxygen is stated to carry no hydrogens.
  b.bond(r, b.atom(8, 0, 0), BondOrder::Double);
  EXPECT_EQ(formula::formula(b.m).hill(), "C3H4F2NO2");
}

TEST(Formula, AccountAddsOneAtom) {
  Builder b;
  const AtomId c = b.atom(6), o = b.atom(8);
  b.bond(c, o);
  const AtomId r = b.atom(0);
  // Starting with one hydrogen shows that account adds to the map instead of replacing it: the
  // hydroxyl oxygen brings itself and one more hydrogen.
  std::map<std::uint8_t, std::uint32_t> counts{{1, 1}};
  bool uncertain = false;
  Formula::Labels labels;
  formula::account(b.m, o, counts, uncertain, labels);
  EXPECT_EQ(counts, (std::map<std::uint8_t, std::uint32_t>{{1, 2}, {8, 1}}));
  EXPECT_FALSE(uncertain);
  formula::account(b.m, AtomId{o.index, 7}, counts, uncertain, labels);  // stale
  EXPECT_EQ(counts.size(), 2u);
  EXPECT_FALSE(uncertain);
  formula::account(b.m, r, counts, uncertain, labels);
  EXPECT_TRUE(uncertain);
  EXPECT_EQ(counts.size(), 2u);
  EXPECT_TRUE(labels.empty());
}

TEST(Formula, RemovedAtomsDoNotCount) {
  Molecule m = ethanol();
  // Slot 2 is the oxygen, as ethanol() adds its atoms in order. Its bond goes too, so the second
  // carbon is filled up to three hydrogens again.
  m.remove_atom(AtomId{2, 0});
  EXPECT_EQ(formula::formula(m).hill(), "C2H6");
}

TEST(Formula, StandardWeight) {
  // 2 x 12.011 + 6 x 1.008 + 15.999 = 46.069.
  EXPECT_EQ(text::num(*formula::formula(ethanol()).weight()), "46.069");
  Builder methane;
  methane.atom(6);
  EXPECT_EQ(text::num(*formula::formula(methane.m).weight()), "16.043");
  // Technetium has no standard weight, even at count 0.
  EXPECT_FALSE(with({{6, 1}, {43, 1}}).weight());
  EXPECT_FALSE(with({{6, 1}, {43, 0}}).weight());
  EXPECT_FALSE(with({{0, 1}}).weight());
  EXPECT_EQ(with({{3, 2}}).weight(), 2 * 6.94);
}

// Counts are divided by their greatest common divisor, and there is no value when that is 1, as
// for ethanol's 2, 6 and 1. The charge is left out of the text. Zero counts drop out: 4, 8, 0 and
// 2 give C2H4N.
TEST(Formula, EmpiricalFormula) {
  EXPECT_EQ(formula::formula(benzene()).empirical(), "CH");
  EXPECT_FALSE(formula::formula(ethanol()).empirical());
  EXPECT_EQ(with({{6, 2}, {1, 4}}, -2).empirical(), "CH2");
  EXPECT_EQ(with({{6, 4}, {1, 8}, {8, 0}, {7, 2}}).empirical(), "C2H4N");
  EXPECT_EQ(with({{6, 6}, {1, 12}, {8, 6}}).empirical(), "CH2O");
  EXPECT_FALSE(with({{6, 2}, {1, 4}}, 0, true).empirical());
  EXPECT_FALSE(with({}).empirical());
  EXPECT_FALSE(with({{6, 0}}).empirical());
}

// An element's share is 100 x count x weight / total: for carbon 100 x 24.022 / 46.069, about
// 52.14. The long texts pin the last digits, so reordering the arithmetic can change them.
TEST(Formula, ElementalAnalysis) {
  const auto a = formula::formula(ethanol()).elemental_analysis();
  ASSERT_TRUE(a);
  ASSERT_EQ(a->size(), 3u);
  EXPECT_EQ((*a)[0].first, "C");
  EXPECT_EQ(text::json_number((*a)[0].second), "52.143523844667776");
  EXPECT_EQ((*a)[1].first, "H");
  EXPECT_EQ(text::json_number((*a)[1].second), "13.12813388612733");
  EXPECT_EQ((*a)[2].first, "O");
  EXPECT_EQ(text::json_number((*a)[2].second), "34.72834226920489");

  // Sorted by symbol text, not atomic number.
  const auto salt = with({{11, 1}, {17, 1}, {1, 0}}).elemental_analysis();
  ASSERT_TRUE(salt);
  std::vector<std::string> symbols;
  double total = 0.0;
  for (const auto& [symbol, percent] : *salt) {
    symbols.push_back(symbol);
    total += percent;
  }
  EXPECT_EQ(symbols, (std::vector<std::string>{"Cl", "H", "Na"}));
  EXPECT_EQ((*salt)[1].second, 0.0);
  EXPECT_NEAR(total, 100.0, 1e-9);

  EXPECT_FALSE(with({}).elemental_analysis());
  EXPECT_FALSE(with({{6, 0}}).elemental_analysis());
  // Technetium has no weight, so there is no total and no share for carbon either.
  EXPECT_FALSE(with({{6, 1}, {43, 1}}).elemental_analysis());
}

}  // namespace
}  // namespace kelvane
