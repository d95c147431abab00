/*
 * Tests the lookup of group labels such as "Ph" or "CO2Me": the SMILES text a label expands to,
 * its element counts, and the mapping of left-facing spellings to canonical ones. Tables of labels
 * and formulas drive the built-in checks; a small parser here turns each formula into counts per
 * element, and the lookup results are summed the same way before the two are compared. The later
 * tests fill the user table, either directly with store or through define, which validates its
 * input first. That table is kept per thread and no test clears it, so a new test should choose
 * labels the others do not rely on.
 */
#include "chem/abbrev.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "chem/formula.h"
#include "chem/substructure.h"
#include "formats/smiles.h"
#include "model/element.h"
#include "model/molecule.h"

namespace kelvane::abbrev {
namespace {

using Counts = std::map<std::uint8_t, std::uint32_t>;

// A composition may name one element in several terms, so the counts are added rather than
// assigned. For NHAc the terms H1 and H3 give 4 hydrogens; plain assignment would leave 3.
Counts summed(Composition comp) {
  Counts out;
  for (const Term& t : comp) out[t.element] += t.count;
  return out;
}

// Element counts of a formula text such as "C6H5" or "C3H5NOSe".
Counts parse(std::string_view text) {
  // Each round reads one symbol and its count. In "C3H5NOSe" the lowercase "e" is pulled into
  // "Se", while "N" followed by "O" ends at once, so the result is C 3, H 5, N 1, O 1, Se 1.
  Counts out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = i + 1;
    while (j < text.size() && text[j] >= 'a' && text[j] <= 'z') ++j;
    const auto e = Element::from_symbol(text.substr(i, j - i));
    // Zero stands for "no digits were read" and is counted as 1 below, so a formula cannot state a
    // count of zero.
    std::uint32_t n = 0;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') n = n * 10 + static_cast<std::uint32_t>(text[j++] - '0');
    if (e) out[e->number] += n == 0 ? 1 : n;
    else ADD_FAILURE() << "bad formula " << text;
    // The end index is at least one past the start, so the loop moves on even over a character
    // that is no element symbol; that case is recorded as a failure and parsing continues.
    i = j;
  }
  return out;
}

// The composition summed per element, or an empty map as "none".
Counts counts_of(std::optional<Composition> comp) { return comp ? summed(*comp) : Counts{}; }

// Pairs a label with the formula expected for it. The composition-only labels and the residues
// further down use it too.
struct Label {
  std::string_view label;
  std::string_view formula;
};

// Every canonical label that expands, with the formula of its group.
const std::vector<Label> kExpanding = {
    {"Me", "CH3"},          {"CH3", "CH3"},         {"Et", "C2H5"},         {"Pr", "C3H7"},
    {"nPr", "C3H7"},        {"n-Pr", "C3H7"},       {"iPr", "C3H7"},        {"i-Pr", "C3H7"},
    {"Bu", "C4H9"},         {"nBu", "C4H9"},        {"n-Bu", "C4H9"},       {"tBu", "C4H9"},
    {"t-Bu", "C4H9"},       {"CF3", "CF3"},         {"CN", "CN"},           {"CHO", "CHO"},
    {"COOH", "CHO2"},       {"CO2H", "CHO2"},       {"CO2Me", "C2H3O2"},    {"CO2Et", "C3H5O2"},
    {"CO2tBu", "C5H9O2"},   {"Boc", "C5H9O2"},      {"CO2Bn", "C8H7O2"},    {"Cbz", "C8H7O2"},
    {"CONH2", "CH2NO"},     {"Ac", "C2H3O"},        {"Bz", "C7H5O"},        {"Fmoc", "C15H11O2"},
    {"Bn", "C7H7"},         {"PMB", "C8H9O"},       {"MOM", "C2H5O"},       {"THP", "C5H9O"},
    {"Ph", "C6H5"},         {"OH", "HO"},           {"OMe", "CH3O"},        {"MeO", "CH3O"},
    {"OEt", "C2H5O"},       {"EtO", "C2H5O"},       {"OAc", "C2H3O2"},      {"OBn", "C7H7O"},
    {"BnO", "C7H7O"},       {"OBz", "C7H5O2"},      {"BzO", "C7H5O2"},      {"OMOM", "C2H5O2"},
    {"MOMO", "C2H5O2"},     {"OPMB", "C8H9O2"},     {"PMBO", "C8H9O2"},     {"OTHP", "C5H9O2"},
    {"THPO", "C5H9O2"},     {"OMs", "CH3O3S"},      {"OTs", "C7H7O3S"},     {"OTf", "CF3O3S"},
    {"OTMS", "C3H9OSi"},    {"OTBS", "C6H15OSi"},   {"OTBDMS", "C6H15OSi"}, {"OTIPS", "C9H21OSi"},
    {"NH2", "H2N"},         {"NHMe", "CH4N"},       {"NMe2", "C2H6N"},      {"NHAc", "C2H4NO"},
    {"NHBoc", "C5H10NO2"},  {"NHCbz", "C8H8NO2"},   {"NHFmoc", "C15H12NO2"}, {"NHTs", "C7H8NO2S"},
    {"N3", "N3"},           {"NCO", "CNO"},         {"NCS", "CNS"},         {"NO2", "NO2"},
    {"SH", "HS"},           {"SMe", "CH3S"},        {"SO3H", "HO3S"},       {"Ms", "CH3O2S"},
    {"Ts", "C7H7O2S"},      {"Tf", "CF3O2S"},       {"TMS", "C3H9Si"},      {"TBS", "C6H15Si"},
    {"TBDMS", "C6H15Si"},   {"TIPS", "C9H21Si"},    {"SiH3", "H3Si"},       {"PH2", "H2P"},
    {"BH2", "BH2"},         {"MgBr", "BrMg"},       {"D", "H"},
};

// Left-facing spelling first, canonical label second. Each canonical label here must also stand in
// the table above, because the first test checks a reversed form only by comparing it with its
// canonical one.
const std::vector<std::pair<std::string_view, std::string_view>> kReversed = {
    {"HO", "OH"},       {"HS", "SH"},         {"NC", "CN"},         {"H3C", "CH3"},       {"H2N", "NH2"},
    {"F3C", "CF3"},     {"O2N", "NO2"},       {"H2P", "PH2"},       {"H2B", "BH2"},       {"OHC", "CHO"},
    {"AcO", "OAc"},     {"MsO", "OMs"},       {"TsO", "OTs"},       {"TfO", "OTf"},       {"MeS", "SMe"},
    {"H3Si", "SiH3"},   {"HOOC", "COOH"},     {"HO2C", "CO2H"},     {"HO3S", "SO3H"},     {"BrMg", "MgBr"},
    {"AcHN", "NHAc"},   {"TsHN", "NHTs"},     {"TBSO", "OTBS"},     {"TMSO", "OTMS"},     {"MeO2C", "CO2Me"},
    {"H2NOC", "CONH2"}, {"BocHN", "NHBoc"},   {"CbzHN", "NHCbz"},   {"TIPSO", "OTIPS"},   {"EtO2C", "CO2Et"},
    {"BnO2C", "CO2Bn"}, {"FmocHN", "NHFmoc"}, {"TBDMSO", "OTBDMS"}, {"tBuO2C", "CO2tBu"},
};

// Canonical labels are checked against written formulas, then reversed ones against their
// canonical label, so an error in a canonical entry shows in the first loop and an error in the
// mapping shows in the second.
TEST(Abbrev, HundredSeventeenLabelsExpandWithTheirGroupsComposition) {
  // Collects the distinct spellings, so a text listed twice, or in both tables, makes the total
  // fall short of 83 + 34 = 117.
  std::set<std::string_view> texts;
  for (const Label& l : kExpanding) {
    texts.insert(l.label);
    const auto e = expansion(l.label);
    // The fatal form is needed because the next line dereferences the result.
    ASSERT_TRUE(e) << l.label;
    EXPECT_FALSE(e->head.empty()) << l.label;
    EXPECT_EQ(facing_right(l.label), l.label);
    EXPECT_EQ(counts_of(composition(l.label)), parse(l.formula)) << l.label;
    EXPECT_EQ(counts_of(builtin_composition(l.label)), parse(l.formula)) << l.label;
  }
  for (const auto& [reversed, canonical] : kReversed) {
    texts.insert(reversed);
    EXPECT_EQ(facing_right(reversed), canonical);
    // Compares the expansion texts themselves, so the reversed spelling must give the same head
    // and tail and not merely the same atoms.
    EXPECT_EQ(expansion(reversed), expansion(canonical)) << reversed;
    EXPECT_EQ(counts_of(composition(reversed)), counts_of(composition(canonical))) << reversed;
  }
  EXPECT_EQ(kExpanding.size(), 83u);
  EXPECT_EQ(texts.size(), 117u);
}

// The head is the attachment atom, with any ring opening on it, and the tail hangs the rest on
// that atom as parenthesised branches. After "c%90" and "(ccccc%90)" the SMILES text is back at
// the first carbon, so whatever follows bonds to the attachment atom and not to the end of the
// group.
TEST(Abbrev, ExpansionTexts) {
  struct Case {
    std::string_view label, head, tail;
  };
  for (const Case& c : std::vector<Case>{
           {"HO", "O", ""},
           {"OH", "O", ""},
           {"MeO2C", "C", "(=O)(OC)"},
           {"Ph", "c%90", "(ccccc%90)"},
           {"Bu", "C", "(CCC)"},
           {"nBu", "C", "(CCC)"},
           {"n-Bu", "C", "(CCC)"},
           {"tBu", "C", "(C)(C)(C)"},
           {"THP", "C%90", "(CCCCO%90)"},
           {"NO2", "[N+]", "(=O)([O-])"},
           {"O2N", "[N+]", "(=O)([O-])"},
           {"D", "[2H]", ""},
           {"SiH3", "[SiH3]", ""},
           {"MgBr", "[Mg]", "(Br)"},
           {"NHFmoc", "N", "(C(=O)OCC%90c%91ccccc%91-c%92ccccc%92%90)"},
           {"OTIPS", "O", "([Si](C(C)C)(C(C)C)C(C)C)"},
       }) {
    const auto e = expansion(c.label);
    ASSERT_TRUE(e) << c.label;
    EXPECT_EQ(e->head, c.head) << c.label;
    EXPECT_EQ(e->tail, c.tail) << c.label;
  }
}

// Built-in groups are spliced into other SMILES text, so their ring bonds
// must use only %90, %91 and %92, each opened and closed.
TEST(Abbrev, ExpansionsUseOnlyHighRingNumbersInPairs) {
  for (const Label& l : kExpanding) {
    const auto e = expansion(l.label);
    ASSERT_TRUE(e);
    const std::string text = std::string(e->head) + std::string(e->tail);
    std::map<std::string, int> rings;
    // Digits inside brackets are hydrogen counts or isotopes, as in "[SiH3]" and "[2H]", and must
    // not be taken for ring numbers.
    bool bracket = false;
    // Must never drop below zero and must end at zero: a stray parenthesis would change the
    // branching of the text the group is spliced into.
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char ch = text[i];
      if (ch == '[') bracket = true;
      if (ch == ']') bracket = false;
      if (ch == '(') ++depth;
      if (ch == ')') --depth;
      EXPECT_GE(depth, 0) << l.label;
      if (ch == '%') {
        // Two characters must follow the percent sign, since a ring number written this way has
        // exactly two digits.
        ASSERT_LE(i + 2, text.size() - 1) << l.label;
        ++rings[text.substr(i + 1, 2)];
        // Lands on the second digit, and the loop's own step then passes it. Without the skip,
        // both digits would be reported as bare ring digits.
        i += 2;
      } else if (!bracket && ch >= '0' && ch <= '9') {
        ADD_FAILURE() << l.label << ": bare ring digit in " << text;
      }
    }
    EXPECT_EQ(depth, 0) << l.label;
    for (const auto& [number, uses] : rings) {
      EXPECT_TRUE(number == "90" || number == "91" || number == "92") << l.label << " %" << number;
      // An even count means that each opening has its closing. NHFmoc uses %90, %91 and %92 twice
      // each.
      EXPECT_EQ(uses % 2, 0) << l.label << " %" << number;
    }
  }
}

// "*" followed by head and tail is the group on an attachment marker: the
// marker's one neighbour is the head's first atom, and counting the read
// atoms gives the label's composition.
TEST(Abbrev, ExpansionsReadAsTheirGroupOnTheMarker) {
  std::vector<std::string_view> labels;
  for (const Label& l : kExpanding) labels.push_back(l.label);
  for (const auto& [reversed, canonical] : kReversed) labels.push_back(reversed);
  for (std::string_view label : labels) {
    const auto e = expansion(label);
    ASSERT_TRUE(e) << label;
    // With the marker written first, it takes atom slot 0 and the head's first atom takes slot 1,
    // which the identifiers below rely on.
    const std::string text = "*" + std::string(e->head) + std::string(e->tail);
    const auto m = formats::smiles::read(text);
    ASSERT_TRUE(m) << label << ": " << text;
    const AtomId marker{0, 0};
    ASSERT_EQ(m->atom(marker)->element.number, 0) << label;
    EXPECT_EQ(m->neighbors(marker), (std::vector<AtomId>{AtomId{1, 0}})) << label;
    // The formula also counts the hydrogens implied by valence, so a head or tail with a wrong
    // bond order shows up as a wrong hydrogen count even when the heavy atoms are right.
    Formula f = formula::formula(*m);
    EXPECT_TRUE(f.uncertain);  // the marker
    EXPECT_EQ(f.counts, counts_of(composition(label))) << label << ": " << text;
  }
}

TEST(Abbrev, PhenylOnTheMarker) {
  const auto e = expansion("Ph");
  ASSERT_TRUE(e);
  const auto m = formats::smiles::read("*" + std::string(e->head) + std::string(e->tail));
  ASSERT_TRUE(m);
  ASSERT_EQ(m->atom_count(), 7u);
  // Six ring bonds and the one to the marker. The attachment carbon therefore has three neighbours
  // and the other five carbons two each.
  EXPECT_EQ(m->bond_count(), 7u);
  for (std::uint32_t i = 1; i < 7; ++i) {
    EXPECT_EQ(m->atom(AtomId{i, 0})->element.number, 6);
    EXPECT_EQ(m->neighbors(AtomId{i, 0}).size(), i == 1 ? 3u : 2u);
  }
}

// Near misses of real labels: wrong case, a space at either end, and "D-" before something that is
// not a residue. An unknown text comes back from facing_right unchanged, not as an empty result.
TEST(Abbrev, LookupsAreExactAndCaseSensitive) {
  for (std::string_view text : {"ph", "PH", "OMe ", " OMe", "", "Xyz", "me", "L-Ala", "D-Xyz", "D-", "D-D",
                                "D-Ph", "Ala-D", "cl"}) {
    EXPECT_FALSE(expansion(text)) << text;
    EXPECT_FALSE(composition(text)) << text;
    EXPECT_EQ(facing_right(text), text);
  }
  // Left-facing forms that are labels of their own are not mapped.
  for (std::string_view text : {"MeO", "EtO", "BnO", "BzO", "MOMO", "PMBO", "THPO"})
    EXPECT_EQ(facing_right(text), text);
  // Both spellings are canonical labels in their own right, so their equal expansions come from
  // the entries and not from facing_right.
  EXPECT_EQ(expansion("MeO"), expansion("OMe"));
}

// These labels have element counts but no SMILES text, so a caller must not take a known
// composition to mean that an expansion exists.
TEST(Abbrev, CompositionsWithoutExpansion) {
  for (const Label& l : std::vector<Label>{{"H", "H"},
                                           {"F", "F"},
                                           {"Cl", "Cl"},
                                           {"Br", "Br"},
                                           {"I", "I"},
                                           {"Li", "Li"},
                                           {"Na", "Na"},
                                           {"K", "K"},
                                           {"p", "HO2P"},
                                           {"dA", "C10H11N5O3"},
                                           {"dC", "C9H11N3O4"},
                                           {"dG", "C10H11N5O4"},
                                           {"rA", "C10H11N5O4"},
                                           {"dT", "C10H12N2O5"},
                                           {"rC", "C9H11N3O5"},
                                           {"rG", "C10H11N5O5"},
                                           {"rU", "C9H10N2O6"}}) {
    EXPECT_FALSE(expansion(l.label)) << l.label;
    EXPECT_EQ(counts_of(composition(l.label)), parse(l.formula)) << l.label;
  }
  // Element symbols outside the list are not labels.
  for (std::string_view text : {"C", "N", "O", "S", "P", "Fe", "R", "*"}) EXPECT_FALSE(composition(text)) << text;
}

TEST(Abbrev, NHAcKeepsItsTwoHydrogenPairs) {
  const auto c = composition("AcHN");
  ASSERT_TRUE(c);
  // Terms are pairs of element number and count, in the order of the group: N, H, then C2, H3, O.
  // The nitrogen's hydrogen stays apart from the methyl hydrogens, which a comparison of summed
  // counts could not show.
  const std::vector<Term> want{{7, 1}, {1, 1}, {6, 2}, {1, 3}, {8, 1}};
  EXPECT_EQ(std::vector<Term>(c->begin(), c->end()), want);
}

TEST(Abbrev, ResidueTable) {
  const std::vector<Label> residues = {
      {"Ala", "C3H5NO"},  {"Arg", "C6H12N4O"}, {"Asn", "C4H6N2O2"}, {"Asp", "C4H5NO3"},   {"Cys", "C3H5NOS"},
      {"Gln", "C5H8N2O2"}, {"Glu", "C5H7NO3"}, {"Gly", "C2H3NO"},   {"His", "C6H7N3O"},   {"Leu", "C6H11NO"},
      {"Ile", "C6H11NO"}, {"Lys", "C6H12N2O"}, {"Met", "C5H9NOS"},  {"Phe", "C9H9NO"},    {"Pro", "C5H7NO"},
      {"Ser", "C3H5NO2"}, {"Thr", "C4H7NO2"},  {"Trp", "C11H10N2O"}, {"Tyr", "C9H9NO2"},  {"Val", "C5H9NO"},
      {"Sec", "C3H5NOSe"}, {"Pyl", "C12H19N3O2"},
  };
  // The "D-" prefix is understood by composition but not by residue, which takes the bare
  // three-letter label. Both forms have the same formula, and neither lookup gives these labels an
  // expansion.
  for (const Label& r : residues) {
    EXPECT_EQ(counts_of(residue(r.label)), parse(r.formula)) << r.label;
    EXPECT_EQ(counts_of(composition(r.label)), parse(r.formula)) << r.label;
    const std::string d = "D-" + std::string(r.label);
    EXPECT_EQ(counts_of(composition(d)), parse(r.formula)) << d;
    EXPECT_FALSE(residue(d)) << d;
    EXPECT_FALSE(expansion(r.label)) << r.label;
  }
  for (std::string_view text : {"ala", "ALA", "Al", "Alan", "", "Xyz", "Ph"}) EXPECT_FALSE(residue(text)) << text;
}

TEST(Abbrev, UserTableStoresReplacesAndKeepsOldViews) {
  EXPECT_FALSE(custom("Hex1"));
  EXPECT_FALSE(expansion("Hex1"));
  // The terms mean five H, two C and one O, the ethoxy-like group C2H5O. The marked SMILES is
  // passed separately and handed back as given.
  store("Hex1", "CCO", {{1, 5}, {6, 2}, {8, 1}}, "*CCO");
  // Kept across the second store below, to show that replacing an entry leaves the texts and terms
  // of an earlier result intact.
  const auto first = custom("Hex1");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->fragment, "CCO");
  EXPECT_EQ(first->smiles, "*CCO");
  EXPECT_EQ(summed(first->composition), parse("C2H5O"));
  // A user group has its whole fragment as the head and an empty tail, unlike built-in groups,
  // which are split after the attachment atom.
  EXPECT_EQ(expansion("Hex1"), (Expansion{"CCO", ""}));
  EXPECT_EQ(counts_of(composition("Hex1")), parse("C2H5O"));
  EXPECT_FALSE(builtin_composition("Hex1"));

  // A second definition replaces the first; views handed out earlier stay readable.
  store("Hex1", "CN", {{1, 2}, {6, 1}, {7, 1}}, "*CN");
  EXPECT_EQ(expansion("Hex1"), (Expansion{"CN", ""}));
  EXPECT_EQ(counts_of(composition("Hex1")), parse("CH2N"));
  EXPECT_EQ(first->fragment, "CCO");
  EXPECT_EQ(summed(first->composition), parse("C2H5O"));

  // Built-in labels win over a user entry of the same text.
  store("Ph", "C", {{6, 1}, {1, 3}}, "*C");
  EXPECT_EQ(counts_of(composition("Ph")), parse("C6H5"));
  EXPECT_EQ(expansion("Ph")->head, "c%90");
  // The entry is stored and can be found through custom even though expansion and composition
  // prefer the built-in meaning. Refusing such labels is the work of define, not of store.
  EXPECT_TRUE(custom("Ph"));

  // The user table is looked up under the canonical form, exact text only.
  EXPECT_FALSE(custom("hex1"));
  EXPECT_FALSE(custom("Hex1 "));
}

TEST(Abbrev, UserTableIsPerThread) {
  store("Thr1", "C", {{1, 3}, {6, 1}}, "*C");
  // Both flags start at the value that fails the test, so it cannot pass unless the thread really
  // ran and set them.
  bool seen_elsewhere = true, stored_elsewhere = false;
  std::thread t([&] {
    seen_elsewhere = custom("Thr1").has_value() || composition("Thr1").has_value();
    store("Thr2", "C", {{1, 3}, {6, 1}}, "*C");
    stored_elsewhere = custom("Thr2").has_value();
  });
  // The join must come before the flags are read, since the other thread writes them without any
  // other synchronisation.
  t.join();
  EXPECT_FALSE(seen_elsewhere);
  EXPECT_TRUE(stored_elsewhere);
  EXPECT_FALSE(custom("Thr2"));
  EXPECT_TRUE(custom("Thr1"));
}

TEST(AbbrevDefine, Refusals) {
  struct Case {
    const char* label;
    const char* smiles;
    std::string error;
  };
  // Messages are compared word for word. A label is quoted without its surrounding spaces, and the
  // ideographic space U+3000 counts as a space just as an ASCII one does. "R" and "*" are refused
  // too, although "R" and "*" have no composition.
  const std::vector<Case> cases = {
      {"OH", "*CCO", "OH already means something; choose another label"},
      {" HO ", "*CCO", "HO already means something; choose another label"},
      {"Cl", "*CCO", "Cl already means something; choose another label"},
      {"R", "*CCO", "R already means something; choose another label"},
      {"*", "*CCO", "* already means something; choose another label"},
      {"Ala", "*CCO", "Ala already means something; choose another label"},
      {"D-Ala", "*CCO", "D-Ala already means something; choose another label"},
      {"MeO2C", "*CCO", "MeO2C already means something; choose another label"},
      {"two words", "*CCO", "a label is one word with no spaces"},
      {"a\u3000b", "*CCO", "a label is one word with no spaces"},
      {" \t ", "*CCO", "a label is one word with no spaces"},
      {"", "*CCO", "a label is one word with no spaces"},
      {"Def1", "CCO", "mark the attachment with exactly one *"},
      {"Def1", "*CC*", "mark the attachment with exactly one *"},
      {"Def1", "C*C", "the * must be bonded to exactly one atom"},
      {"Def1", "*", "the * must be bonded to exactly one atom"},
      {"Def1", "*=CC", "the group must hang off a single bond"},
      {"Def1", "*CC.O", "the group must be one connected piece"},
      {"Def1", "*C(", "position 2: '(' was never closed"},
      {"Def1", "  ", "empty SMILES"},
      {"Def1", "*C(C)(C)(C)C", "an atom in the group has a hydrogen count that cannot be worked out"},
  };
  for (const Case& c : cases) {
    const auto r = define(c.label, c.smiles);
    ASSERT_FALSE(r.has_value()) << c.label << " " << c.smiles;
    EXPECT_EQ(r.error(), c.error) << c.label << " " << c.smiles;
  }
  // A refusal must leave no entry behind. This also needs "Def1" to stay undefined in the other
  // tests that run on this thread.
  EXPECT_FALSE(custom("Def1"));

  // Ten rings need ring numbers the group text cannot carry.
  std::string many = "*C";
  // The input itself needs only ring number 1, because each three-membered ring closes before the
  // next opens. The limit therefore concerns the group text that define writes, not the SMILES it
  // reads.
  for (int i = 0; i < 10; ++i) many += "C1CC1";
  EXPECT_EQ(define("Def1", many).error(), "that group is too large to write as a label");
  EXPECT_FALSE(custom("Def1"));
}

TEST(AbbrevDefine, StoresTheGroup) {
  // Spaces around both the label and the SMILES are dropped; the lookups below use the trimmed
  // forms.
  ASSERT_TRUE(define(" HOEt ", "  *CCO ").has_value());
  const auto c = custom("HOEt");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->fragment, "C(CO)");
  EXPECT_EQ(c->smiles, "*CCO");
  EXPECT_EQ(std::vector<Term>(c->composition.begin(), c->composition.end()),
            (std::vector<Term>{{1, 5}, {6, 2}, {8, 1}}));
  EXPECT_EQ(expansion("HOEt"), (Expansion{"C(CO)", ""}));
  EXPECT_EQ(counts_of(composition("HOEt")), parse("C2H5O"));

  // Ring digits move up, the attachment atom comes first, stated hydrogen
  // atoms count as hydrogen.
  ASSERT_TRUE(define("cHexF", "FC1CCC(*)CC1").has_value());
  // The text is rewritten starting from the carbon that bore the marker. One branch runs over two
  // CH2 to the carbon with fluorine and opens %91 there; the other runs over two CH2 and closes
  // it. Hydrogens: 1 + 4 × 2 + 1 = 10.
  EXPECT_EQ(custom("cHexF")->fragment, "C(CCC%91F)(CC%91)");
  EXPECT_EQ(counts_of(composition("cHexF")), parse("C6H10F"));
  ASSERT_TRUE(define("SiH", "[H][Si]([H])([H])*").has_value());
  EXPECT_EQ(counts_of(composition("SiH")), parse("SiH3"));

  // A refused definition keeps the earlier one; a new one replaces it.
  EXPECT_FALSE(define("HOEt", "*CX").has_value());
  EXPECT_EQ(custom("HOEt")->fragment, "C(CO)");
  ASSERT_TRUE(define("HOEt", "*C(C)O").has_value());
  EXPECT_EQ(custom("HOEt")->fragment, "C(C)(O)");
}

TEST(AbbrevDefine, DefinedLabelsAreWrittenAsTheirGroup) {
  // sec-Butyl on an oxygen: butan-2-ol, whichever atom comes first.
  ASSERT_TRUE(define("sBu2", "*C(C)CC").has_value());
  // The second atom added carries the stereo group, so the two rounds place it on the oxygen and
  // on the labelled atom in turn.
  for (bool label_first : {true, false}) {
    Molecule m;
    Atom label;
    label.label = "sBu2";
    Atom oxygen;
    oxygen.element = Element(8);
    const AtomId a = m.add_atom(label_first ? label : oxygen);
    const AtomId b = m.add_atom(label_first ? oxygen : label);
    m.add_bond(a, b);
    m.atom_mut(b)->stereo_group = StereoGroup::absolute();
    const auto text = formats::smiles::write(m);
    ASSERT_TRUE(text.has_value());
    const auto back = formats::smiles::read(*text);
    ASSERT_TRUE(back.has_value()) << *text;
    const auto butanol = formats::smiles::read("CC(O)CC");
    EXPECT_EQ(back->atom_count(), 5u) << *text;
    // Both molecules have five atoms, as the count above confirms, so a substructure match here
    // covers the whole molecule and not just a part of it.
    EXPECT_TRUE(substructure::find(*butanol, *back)) << *text;
    // The oxygen is written first either way; the suffix names the atom that
    // carries the group: the oxygen, or the group's first SMILES atom.
    const std::uint32_t grouped = label_first ? 0 : 1;
    // Visits every atom, so the test fails if the group is lost, lands on the wrong atom or
    // spreads to several atoms of the expanded label.
    for (AtomId id : back->atom_ids())
      EXPECT_EQ(back->atom(id)->stereo_group.has_value(), id.index == grouped) << *text << " " << id.index;
  }
}

}  // namespace
}  // namespace kelvane::abbrev
