#include "chem/isotopes.h"

#include <gtest/gtest.h>

#include "formats/smiles.h"
#include "text/text.h"

namespace kelvane::isotopes {
namespace {

Formula with(std::map<std::uint8_t, std::uint32_t> counts, bool uncertain = false) {
  Formula f;
  f.counts = std::move(counts);
  f.uncertain = uncertain;
  return f;
}

Molecule one_atom_chain(std::vector<int> elements) {
  Molecule m;
  std::optional<AtomId> prev;
  for (int z : elements) {
    Atom a;
    a.element = Element(static_cast<std::uint8_t>(z));
    const AtomId id = m.add_atom(a);
    if (prev) m.add_bond(*prev, id);
    prev = id;
  }
  return m;
}

// Peaks printed the way a report shows them: mass to 4 and relative to 2 decimals.
std::vector<std::string> shown(const std::vector<Peak>& peaks) {
  std::vector<std::string> out;
  for (const Peak& p : peaks) out.push_back(text::fixed(p.mass, 4) + " " + text::fixed(p.relative, 2));
  return out;
}

TEST(Isotopes, ExactMassToTheLastDigit) {
  EXPECT_EQ(text::json_number(*exact_mass(formula::formula(one_atom_chain({6})))), "16.031300127999998");
  EXPECT_EQ(text::json_number(*exact_mass(formula::formula(one_atom_chain({6, 6, 8})))), "46.041864812");
  EXPECT_EQ(exact_mass(formula::formula(Molecule{})), 0.0);
  // Uncertainty does not stop it.
  EXPECT_EQ(exact_mass(with({{6, 1}}, true)), 12.0);
}

TEST(Isotopes, MonoisotopicMassIsTheMostAbundantIsotope) {
  EXPECT_EQ(exact_mass(with({{5, 1}})), 11.0093054);
  EXPECT_EQ(exact_mass(with({{8, 1}})), 15.99491462);
  EXPECT_EQ(exact_mass(with({{16, 1}})), 31.972071174);
  EXPECT_EQ(exact_mass(with({{19, 1}})), 38.96370649);
  EXPECT_EQ(exact_mass(with({{53, 1}})), 126.9044719);
  // Lithium has a standard weight but no isotope data; a count of 0 still counts.
  EXPECT_FALSE(exact_mass(with({{6, 1}, {3, 1}})));
  EXPECT_FALSE(exact_mass(with({{6, 1}, {3, 0}})));
  EXPECT_TRUE(with({{3, 1}}).weight());
}

TEST(Isotopes, WorkedPatterns) {
  // Chloromethane.
  const auto cl = pattern(formula::formula(one_atom_chain({6, 17})));
  ASSERT_TRUE(cl);
  EXPECT_EQ(shown(*cl), (std::vector<std::string>{"49.9923 100.00", "50.9958 1.12", "51.9894 32.00", "52.9928 0.36"}));
  EXPECT_EQ(text::json_number((*cl)[0].mass), "49.992327777999996");
  EXPECT_EQ(text::json_number((*cl)[2].relative), "31.996153289118794");

  // A single bromine atom, no hydrogens.
  Molecule br;
  Atom a;
  a.element = Element(35);
  a.hydrogens = 0;
  br.add_atom(a);
  const auto b = pattern(formula::formula(br));
  ASSERT_TRUE(b);
  EXPECT_EQ(shown(*b), (std::vector<std::string>{"78.9183 100.00", "80.9163 97.28"}));
}

Formula of_smiles(const char* smiles) { return formula::formula(*formats::smiles::read(smiles)); }

TEST(Isotopes, FromSmiles) {
  EXPECT_EQ(text::json_number(*exact_mass(of_smiles("C"))), "16.031300127999998");
  EXPECT_EQ(text::json_number(*exact_mass(of_smiles("CCO"))), "46.041864812");
  EXPECT_EQ(text::json_number(*exact_mass(of_smiles("OCC"))), "46.041864812");
  EXPECT_EQ(shown(*pattern(of_smiles("CCl"))),
            (std::vector<std::string>{"49.9923 100.00", "50.9958 1.12", "51.9894 32.00", "52.9928 0.36"}));
  EXPECT_EQ(pattern(of_smiles("ClC")), pattern(of_smiles("CCl")));
  EXPECT_EQ(shown(*pattern(of_smiles("[Br]"))), (std::vector<std::string>{"78.9183 100.00", "80.9163 97.28"}));
  EXPECT_FALSE(pattern(of_smiles("*C")));
  EXPECT_FALSE(pattern(of_smiles("[Li]C")));
  EXPECT_FALSE(exact_mass(of_smiles("[Li]C")));
}

TEST(Isotopes, HydrocarbonPeaksAreOneMassUnitApart) {
  const auto p = pattern(with({{6, 20}, {1, 42}}));
  ASSERT_TRUE(p);
  ASSERT_GE(p->size(), 3u);
  EXPECT_EQ((*p)[0].relative, 100.0);
  for (std::size_t i = 1; i < p->size(); ++i) {
    EXPECT_NEAR((*p)[i].mass - (*p)[i - 1].mass, 1.0, 0.01);
    EXPECT_GE((*p)[i].relative, 0.1);
    EXPECT_LT((*p)[i].relative, 100.0);
  }
  EXPECT_EQ(text::fixed((*p)[0].mass, 4), text::fixed(*exact_mass(with({{6, 20}, {1, 42}})), 4));
}

TEST(Isotopes, PatternStartsBoronFromItsLighterIsotope) {
  const auto p = pattern(with({{5, 1}}));
  ASSERT_TRUE(p);
  EXPECT_EQ(shown(*p), (std::vector<std::string>{"10.0129 24.84", "11.0093 100.00"}));
}

TEST(Isotopes, HeavyIsotopesFarOutStayWhenLargeEnough) {
  // Sulfur's 36S at 0.01 % is below the 0.1 % cut; two bromines give 1:2:1.
  EXPECT_EQ(shown(*pattern(with({{16, 1}}))),
            (std::vector<std::string>{"31.9721 100.00", "32.9715 0.79", "33.9679 4.47"}));
  EXPECT_EQ(shown(*pattern(with({{35, 2}}))),
            (std::vector<std::string>{"157.8367 51.40", "159.8346 100.00", "161.8326 48.64"}));
}

TEST(Isotopes, PatternAbsent) {
  EXPECT_FALSE(pattern(with({})));
  EXPECT_FALSE(pattern(with({{6, 1}}, true)));
  EXPECT_FALSE(pattern(with({{6, 1}, {3, 1}})));
  EXPECT_FALSE(pattern(formula::formula(Molecule{})));
  // Elements at count 0 are skipped, even without isotope data.
  EXPECT_TRUE(pattern(with({{6, 1}, {3, 0}})));
}

}  // namespace
}  // namespace kelvane::isotopes
