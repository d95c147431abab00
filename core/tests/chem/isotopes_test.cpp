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

Formula of_smiles(const char* smiles) { return formula::formula(*formats::smiles::read(smiles)); }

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
  // Technetium has no natural isotopes; a count of 0 still counts.
  EXPECT_FALSE(exact_mass(with({{6, 1}, {43, 1}})));
  EXPECT_FALSE(exact_mass(with({{6, 1}, {43, 0}})));
}

TEST(Isotopes, EveryElementWithAStandardWeightHasItsNaturalIsotopes) {
  // The natural isotopes of an element must average out to its standard
  // weight, and its exact mass is its tallest peak; elements without a
  // natural composition have neither. The tolerance allows for standard
  // weights revised after the compositions were published (Se, Mo and Pb
  // are off by up to 0.019); a wrong digit in the data moves the mean more.
  for (int z = 1; z <= 118; ++z) {
    const Element e(static_cast<std::uint8_t>(z));
    SCOPED_TRACE(std::string(e.symbol()));
    const Formula one = with({{static_cast<std::uint8_t>(z), 1}});
    const auto mass = exact_mass(one);
    const auto peaks = pattern(one);
    const auto weight = e.standard_weight();
    if (!weight) {
      EXPECT_FALSE(mass);
      EXPECT_FALSE(peaks);
      continue;
    }
    ASSERT_TRUE(mass);
    ASSERT_TRUE(peaks);
    double sum = 0.0, mean = 0.0;
    const Peak* tallest = &peaks->front();
    for (const Peak& p : *peaks) {
      sum += p.relative;
      mean += p.relative * p.mass;
      if (p.relative > tallest->relative) tallest = &p;
    }
    EXPECT_NEAR(tallest->mass, *mass, 1e-9);
    EXPECT_NEAR(mean / sum, *weight, 0.02);
  }
}

TEST(Isotopes, LabelledAtomsWeighAsTheirNuclide) {
  // Expected figures worked out by hand from the nuclide masses.
  struct Case {
    const char* smiles;
    std::optional<std::string> weight;  // 3 decimals
    std::optional<std::string> exact;   // 4 decimals
    std::vector<std::string> peaks;
  };
  const std::vector<Case> cases = {
      {"C", "16.043", "16.0313", {"16.0313 100.00", "17.0348 1.13"}},
      {"[13CH4]", "17.035", "17.0347", {"17.0347 100.00"}},
      // Pure carbon-12: the 13C peak is gone.
      {"[12CH4]", "16.032", "16.0313", {"16.0313 100.00"}},
      {"[14CH4]", "18.035", "18.0345", {"18.0345 100.00"}},
      {"[2H]C([2H])([2H])C(=O)[13CH3]", "62.091", "62.0640", {"62.0640 100.00", "63.0675 2.24", "64.0685 0.22"}},
      {"[2H]O[2H]", "20.027", "20.0231", {"20.0231 100.00", "22.0274 0.21"}},
      // Technetium has no natural isotopes, but a technetium-99 atom has a mass.
      {"[99Tc]", "98.906", "98.9063", {"98.9063 100.00"}},
      {"[Tc]", std::nullopt, std::nullopt, {}},
      // A mass number no nuclide has.
      {"[300C]", std::nullopt, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    const Formula f = of_smiles(c.smiles);
    const auto w = f.weight();
    EXPECT_EQ(w ? std::optional(text::fixed(*w, 3)) : std::nullopt, c.weight);
    const auto m = exact_mass(f);
    EXPECT_EQ(m ? std::optional(text::fixed(*m, 4)) : std::nullopt, c.exact);
    const auto p = pattern(f);
    EXPECT_EQ(p ? shown(*p) : std::vector<std::string>{}, c.peaks);
  }
  // The Hill text counts elements only; the analysis shares out the
  // labelled weight.
  const Formula labelled = of_smiles("[13CH4]");
  EXPECT_EQ(labelled.hill(), "CH4");
  const auto analysis = labelled.elemental_analysis();
  ASSERT_TRUE(analysis);
  EXPECT_EQ(text::fixed((*analysis)[0].second, 3), "76.332");  // 13.00335 of 17.03535
  EXPECT_EQ(text::fixed((*analysis)[1].second, 3), "23.668");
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

TEST(Isotopes, FromSmiles) {
  EXPECT_EQ(text::json_number(*exact_mass(of_smiles("C"))), "16.031300127999998");
  EXPECT_EQ(text::json_number(*exact_mass(of_smiles("CCO"))), "46.041864812");
  EXPECT_EQ(text::json_number(*exact_mass(of_smiles("OCC"))), "46.041864812");
  EXPECT_EQ(shown(*pattern(of_smiles("CCl"))),
            (std::vector<std::string>{"49.9923 100.00", "50.9958 1.12", "51.9894 32.00", "52.9928 0.36"}));
  EXPECT_EQ(pattern(of_smiles("ClC")), pattern(of_smiles("CCl")));
  EXPECT_EQ(shown(*pattern(of_smiles("[Br]"))), (std::vector<std::string>{"78.9183 100.00", "80.9163 97.28"}));
  EXPECT_FALSE(pattern(of_smiles("*C")));
  EXPECT_FALSE(pattern(of_smiles("[Tc]C")));
  EXPECT_FALSE(exact_mass(of_smiles("[Tc]C")));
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
  EXPECT_FALSE(pattern(with({{6, 1}, {43, 1}})));
  EXPECT_FALSE(pattern(formula::formula(Molecule{})));
  // Elements at count 0 are skipped, even without isotope data.
  EXPECT_TRUE(pattern(with({{6, 1}, {43, 0}})));
}

}  // namespace
}  // namespace kelvane::isotopes
