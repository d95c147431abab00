/*
 * Checks the JSON report of a molecule, which has a formula part (masses, isotope peaks,
 * composition) and a descriptors part (counts, polar surface, Lipinski limits). Most tests turn a
 * SMILES string into a document and call properties directly; others go through the info command
 * and parse its output, which also covers loading. A value that cannot be worked out is expected
 * as null, kept distinct from a true zero.
 */
#include "properties.h"

#include <gtest/gtest.h>

#include "chem/rings.h"
#include "chem/valence.h"
#include "formats/smiles.h"
#include "run.h"
#include "text/text.h"

namespace kelvane_cli {
namespace {

using kelvane::Atom;
using kelvane::AtomId;
using kelvane::Document;
using nlohmann::json;

// A SMILES that does not parse is recorded as a failure and gives an empty document, so the caller
// still runs on. ASSERT_TRUE cannot be used here because it needs a function returning void.
Document from_smiles(std::string_view smiles) {
  auto m = kelvane::formats::smiles::read(smiles);
  EXPECT_TRUE(m) << smiles;
  Document d;
  if (m) d.molecule = std::move(*m);
  return d;
}

// Skips the info command and its loading step, so properties sees just what the SMILES reader put
// in the molecule. Results that depend on loading have to be tested through run.
json report(std::string_view smiles) { return properties(from_smiles(smiles)); }

// The same with every ring bond drawn aromatic, as molfiles may state it.
json report_aromatic(std::string_view smiles) {
  Document d = from_smiles(smiles);
  for (const kelvane::Ring& r : kelvane::rings::perceive(d.molecule))
    for (std::size_t i = 0; i < r.atoms.size(); ++i) {
      // The modulo closes the ring: in a six-membered ring i = 5 pairs the last atom with atom 0.
      // This relies on r.atoms being listed in order around the ring, so that neighbours in the
      // list are bonded. No ring is tested for aromaticity, so pass only molecules whose rings
      // should all change.
      const auto b = d.molecule.bond_between(r.atoms[i], r.atoms[(i + 1) % r.atoms.size()]);
      d.molecule.bond_mut(*b)->order = kelvane::BondOrder::Aromatic;
    }
  return properties(d);
}

TEST(Properties, InfoOfEthanolInFull) {
  const Outcome o = run({"info", KELVANE_TESTDATA "/cli/ethanol.mol"}, "");
  EXPECT_EQ(o.code, 0) << o.err;
  // The text is compared byte for byte, including key order, indentation, number digits and the
  // final newline. The analysis holds mass percentages: carbon is 2 x 12.011 / 46.069, or 52.14.
  // The empirical formula is null because C2H6O cannot be reduced further.
  EXPECT_EQ(o.out, R"({
  "descriptors": {
    "aromaticRings": 0,
    "doubleBondGeometry": 0,
    "fractionSp3": 1.0,
    "hba": 1,
    "hbd": 1,
    "heavyAtoms": 3,
    "lipinski": {
      "hbaOk": true,
      "hbdOk": true,
      "logpAvailable": false,
      "massOk": true
    },
    "rings": 0,
    "rotatable": 0,
    "stereocenters": 0,
    "tpsa": 20.23
  },
  "formula": {
    "analysis": [
      [
        "C",
        52.143523844667776
      ],
      [
        "H",
        13.12813388612733
      ],
      [
        "O",
        34.72834226920489
      ]
    ],
    "charge": 0,
    "empirical": null,
    "exact_mass": 46.041864812,
    "hill": "C2H6O",
    "isotopes": [
      {
        "mass": 46.041864812,
        "relative": 100.0
      },
      {
        "mass": 47.04532293198563,
        "relative": 2.2702461593918635
      },
      {
        "mass": 48.0462917282831,
        "relative": 0.2195602300939397
      }
    ],
    "uncertain": false,
    "weight": 46.069
  }
}
)");
}

TEST(Properties, InfoOfSmilesMatchesTheDrawnMolfile) {
  const Outcome smiles = run({"info", "CCO"}, "");
  ASSERT_EQ(smiles.code, 0) << smiles.err;
  // The whole output must match, so nothing in the report may depend on whether the input was a
  // string or a file.
  EXPECT_EQ(smiles.out, run({"info", KELVANE_TESTDATA "/cli/ethanol.mol"}, "").out);
  const json benzene = json::parse(run({"info", "c1ccccc1"}, "").out);
  EXPECT_EQ(benzene["formula"]["empirical"], "CH");
  EXPECT_EQ(benzene["descriptors"]["aromaticRings"], 1);
  const json stereo = json::parse(run({"info", "C[C@H](O)/C=C/F"}, "").out);
  EXPECT_EQ(stereo["descriptors"]["stereocenters"], 1);
  EXPECT_EQ(stereo["descriptors"]["doubleBondGeometry"], 1);
  // RDKit's molfile of the propyl radical [CH2]CC: the radical has one
  // hydrogen fewer, as the SMILES says.
  const json radical = json::parse(run({"info", KELVANE_TESTDATA "/molfile/propyl_radical.mol"}, "").out);
  EXPECT_EQ(radical["formula"]["hill"], "C3H7");
  // Compares the complete formula part, so the masses and peaks must reflect the missing hydrogen
  // as well.
  EXPECT_EQ(radical["formula"], json::parse(run({"info", "[CH2]CC"}, "").out)["formula"]);
}

TEST(Properties, SmallMolecules) {
  const json ethene = report("C=C");
  EXPECT_EQ(ethene["formula"]["empirical"], "CH2");
  EXPECT_EQ(ethene["descriptors"]["fractionSp3"], 0.0);

  const json benzene = report("c1ccccc1");
  EXPECT_EQ(benzene["formula"]["empirical"], "CH");
  EXPECT_EQ(benzene["descriptors"]["rings"], 1);
  EXPECT_EQ(benzene["descriptors"]["aromaticRings"], 1);
  EXPECT_EQ(benzene["descriptors"]["fractionSp3"], 0.0);
  EXPECT_EQ(benzene["descriptors"]["tpsa"], 0.0);

  const json methane = report("C");
  // Pins the printed digits, not just the value: 12 + 4 x 1.007825032 picks up a rounding tail in
  // double arithmetic, and adding in another order could change it.
  EXPECT_EQ(kelvane::text::json_compact(methane["formula"]["exact_mass"]), "16.031300127999998");
  const json& peaks = methane["formula"]["isotopes"];
  // Molecules with one carbon-13 or one deuterium share the second peak. Its height is about 1.08
  // + 4 x 0.0115 = 1.128, and its mass is the mean weighted by abundance.
  ASSERT_EQ(peaks.size(), 2u);
  EXPECT_NEAR(peaks[0]["mass"].get<double>(), 16.0313, 1e-4);
  EXPECT_EQ(peaks[0]["relative"], 100.0);
  EXPECT_NEAR(peaks[1]["mass"].get<double>(), 17.0348, 1e-4);
  EXPECT_NEAR(peaks[1]["relative"].get<double>(), 1.128, 1e-3);
  EXPECT_EQ(methane["descriptors"]["fractionSp3"], 1.0);
  EXPECT_EQ(methane["descriptors"]["tpsa"], 0.0);

  const json chlorine = report("ClCl");
  const json& cl = chlorine["formula"]["isotopes"];
  // The peaks hold zero, one and two chlorine-37 atoms. With a 37 to 35 ratio near 0.32 the
  // heights are 2 x 0.32 = 64% and 0.32 squared = 10.24% of the first.
  ASSERT_EQ(cl.size(), 3u);
  EXPECT_EQ(cl[0]["relative"], 100.0);
  EXPECT_NEAR(cl[1]["relative"].get<double>(), 63.99, 0.01);
  EXPECT_NEAR(cl[2]["relative"].get<double>(), 10.24, 0.01);
  EXPECT_NEAR(cl[2]["mass"].get<double>() - cl[0]["mass"].get<double>(), 4.0, 0.01);
}

TEST(Properties, MassesOfLabelledAndMetalCompounds) {
  struct Case {
    const char* smiles;
    const char* weight;  // 3 decimals
    const char* exact;   // 4 decimals
    const char* tallest;  // the mass of the tallest isotope peak, 4 decimals
  };
  // A labelled atom counts with its isotope's own mass even in the weight: 13.003 + 4 x 1.008 =
  // 17.035. The exact mass takes the most abundant isotope of each unlabelled element, which need
  // not give the tallest peak: in C[Mg]Br, bromine-81 and magnesium-26 together lift the peak two
  // units higher above it.
  const std::vector<Case> cases = {
      {"[13CH4]", "17.035", "17.0347", "17.0347"},
      {"[2H]C([2H])([2H])C(=O)[13CH3]", "62.091", "62.0640", "62.0640"},
      {"C[Mg]Br", "119.244", "117.9269", "119.9248"},
      {"C[Sn](C)(C)C", "178.850", "179.9961", "179.9962"},
      {"C[Se]C", "109.041", "109.9635", "109.9635"},
      {"[Li]C", "21.975", "22.0395", "22.0395"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    const Outcome o = run({"info", c.smiles}, "");
    ASSERT_EQ(o.code, 0) << o.err;
    const json f = json::parse(o.out)["formula"];
    // The types are checked first because get<double>() throws on null, which would hide the
    // reason for the failure.
    ASSERT_TRUE(f["weight"].is_number());
    ASSERT_TRUE(f["exact_mass"].is_number());
    ASSERT_TRUE(f["isotopes"].is_array());
    EXPECT_EQ(kelvane::text::fixed(f["weight"].get<double>(), 3), c.weight);
    EXPECT_EQ(kelvane::text::fixed(f["exact_mass"].get<double>(), 4), c.exact);
    // Points into f, so f must stay alive and unchanged while it is used. An empty peak list
    // leaves it null, which the assertion after the loop catches before the pointer is read.
    const json* tallest = nullptr;
    for (const json& p : f["isotopes"])
      if (!tallest || p["relative"].get<double>() > (*tallest)["relative"].get<double>()) tallest = &p;
    ASSERT_NE(tallest, nullptr);
    EXPECT_EQ(kelvane::text::fixed((*tallest)["mass"].get<double>(), 4), c.tallest);
  }
}

TEST(Properties, MassesThatCannotBeWorkedOut) {
  // Technetium has no natural isotopes and no standard weight.
  const json technetium = report("[Tc]C");
  EXPECT_TRUE(technetium["formula"]["exact_mass"].is_null());
  EXPECT_TRUE(technetium["formula"]["isotopes"].is_null());
  EXPECT_TRUE(technetium["formula"]["weight"].is_null());

  // An R atom is left out of the counts and makes the formula uncertain.
  const json r = report("*CO");
  const json ethanol_less = report("CO");
  EXPECT_EQ(r["formula"]["uncertain"], true);
  EXPECT_TRUE(r["formula"]["empirical"].is_null());
  EXPECT_TRUE(r["formula"]["isotopes"].is_null());
  // The bond to R still uses up a valence: CH2 and OH give CH3O, one hydrogen fewer than methanol.
  EXPECT_EQ(r["formula"]["hill"], "CH3O");
  // The masses are still given, for the known atoms alone, although the peaks are withheld.
  EXPECT_FALSE(r["formula"]["exact_mass"].is_null());
  EXPECT_FALSE(r["formula"]["weight"].is_null());
  EXPECT_EQ(r["descriptors"]["heavyAtoms"], 3);  // element 0 is heavy

  const json oxalate = report("[O-]C(=O)C(=O)[O-]");
  EXPECT_EQ(oxalate["formula"]["charge"], -2);
  EXPECT_TRUE(oxalate["formula"]["hill"].get<std::string>().ends_with("2-"));
  // C2O4 is divided by two, and the charge is left out of the reduced formula.
  EXPECT_EQ(oxalate["formula"]["empirical"], "CO2");
}

TEST(Properties, PolarSurface) {
  struct Case {
    const char* smiles;
    // Empty means the report must hold null.
    std::optional<double> tpsa;
  };
  // A failed ASSERT_TRUE leaves only this lambda, so the loops below go on to the remaining rows.
  auto expect = [](const json& report, const Case& c) {
    const json& t = report["descriptors"]["tpsa"];
    if (c.tpsa) {
      ASSERT_TRUE(t.is_number()) << c.smiles;
      EXPECT_NEAR(t.get<double>(), *c.tpsa, 1e-9) << c.smiles;
    } else {
      EXPECT_TRUE(t.is_null()) << c.smiles << ": " << t;
    }
  };
  // The surface is a sum over atoms, with values chosen by charge, bonds and hydrogens: acetate is
  // 17.07 for =O plus 23.06 for O-. One atom without an entry makes the whole result null instead
  // of a partial sum, as in CN(=O)=O, whose oxygens alone would have values.
  const Case cases[] = {
      {"CCO", 20.23},
      {"COC", 9.23},
      {"CC(=O)C", 17.07},
      {"CC#N", 23.79},
      {"CN(C)C", 3.24},
      {"C[NH3+]", 27.64},
      {"CC(=O)[O-]", 17.07 + 23.06},
      {"c1ccncc1", 12.36},  // read kekulized: one single and one double bond
      {"c1cc[nH]c1", 12.03},
      {"CCS", std::nullopt},            // any sulfur
      {"CP(C)C", std::nullopt},         // any phosphorus
      {"C[N+](=O)[O-]", 3.01 + 17.07 + 23.06},
      {"CN(=O)=O", std::nullopt},       // nitro drawn with two double bonds
      {"CC", 0.0},
  };
  for (const Case& c : cases) expect(report(c.smiles), c);
  // Aromatic bond orders have their own entries; a pyridine N-oxide drawn
  // aromatic has none.
  const Case aromatic[] = {
      {"c1ccncc1", 12.89},
      {"c1cc[nH]c1", 15.79},
      {"n1ccn(C)c1", 12.89 + 4.93},
      {"o1cccc1", 13.14},
      {"[O-][n+]1ccccc1", std::nullopt},
  };
  // Pyridine gives 12.36 through report and 12.89 here, from the same SMILES; only the ring bond
  // orders differ.
  for (const Case& c : aromatic) expect(report_aromatic(c.smiles), c);
  // A hydrogen drawn as an atom turns a hydroxyl into an ether oxygen.
  const json explicit_h = report("CO[H]");
  EXPECT_EQ(explicit_h["descriptors"]["tpsa"], 9.23);
  EXPECT_EQ(explicit_h["descriptors"]["hbd"], 0);
  // The drawn hydrogen is an atom of the molecule but not a heavy one, so only C and O count.
  EXPECT_EQ(explicit_h["descriptors"]["heavyAtoms"], 2);
}

TEST(Properties, Descriptors) {
  struct Case {
    const char* smiles;
    std::uint64_t rotatable, hba, hbd, rings;
  };
  // Donors are counted by hydrogens, not by atoms: OCCN has one on O and two on N, hence 3. In
  // CCC(=O)NCC the two end bonds and the amide bond drop out, leaving 2 rotatable bonds.
  const Case cases[] = {
      {"CCO", 0, 1, 1, 0},
      {"CCCC", 1, 0, 0, 0},           // only the middle bond: terminal methyls do not turn
      {"CC(=O)NC", 0, 2, 1, 0},       // the amide C-N bond is not rotatable
      {"CCC(=O)NCC", 2, 2, 1, 0},
      {"c1ccccc1Cc1ccccc1", 2, 0, 0, 2},  // ring bonds never
      {"OCCN", 1, 2, 3, 0},
      {"C1CC1", 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    const json d = report(c.smiles)["descriptors"];
    EXPECT_EQ(d["rotatable"], c.rotatable) << c.smiles;
    EXPECT_EQ(d["hba"], c.hba) << c.smiles;
    EXPECT_EQ(d["hbd"], c.hbd) << c.smiles;
    EXPECT_EQ(d["rings"], c.rings) << c.smiles;
  }
  EXPECT_DOUBLE_EQ(report("CC=C")["descriptors"]["fractionSp3"].get<double>(), 1.0 / 3.0);
  // Water has no carbon to divide by, so the fraction is null, whereas ethene, with carbons but
  // none sp3, gives 0.0.
  EXPECT_TRUE(report("O")["descriptors"]["fractionSp3"].is_null());
}

TEST(Properties, CarbonWithUnknownHydrogensCountsNone) {
  // A cation with four carbons and no stated hydrogen count: no valence of
  // C+ fits four bonds.
  Document d = from_smiles("C(C)(C)(C)C");
  const AtomId centre{0, 0};
  d.molecule.atom_mut(centre)->charge = 1;
  // Guards the setup: if a hydrogen count were found for the centre, the expectation below would
  // no longer exercise the unknown case.
  ASSERT_FALSE(kelvane::valence::implicit_hydrogens(d.molecule, centre));
  // Four single bonds and no hydrogens: counted as sp3 like the others.
  EXPECT_EQ(properties(d)["descriptors"]["fractionSp3"], 1.0);
}

TEST(Properties, LipinskiLimits) {
  // Five donors pass, six do not; ten acceptors pass, eleven do not.
  const json five = report("NCCNCCNCCO");
  // Two hydrogens on the end nitrogen, one on each inner nitrogen and one on oxygen make 5. Ending
  // in NH2 instead of OH adds the sixth.
  EXPECT_EQ(five["descriptors"]["hbd"], 5);
  EXPECT_EQ(five["descriptors"]["lipinski"]["hbdOk"], true);
  const json six = report("NCCNCCNCCN");
  EXPECT_EQ(six["descriptors"]["hbd"], 6);
  EXPECT_EQ(six["descriptors"]["lipinski"]["hbdOk"], false);
  const json ten = report("COCOCOCOCOCOCOCOCOCOC");
  EXPECT_EQ(ten["descriptors"]["hba"], 10);
  EXPECT_EQ(ten["descriptors"]["lipinski"]["hbaOk"], true);
  const json eleven = report("COCOCOCOCOCOCOCOCOCOCOC");
  EXPECT_EQ(eleven["descriptors"]["hba"], 11);
  EXPECT_EQ(eleven["descriptors"]["lipinski"]["hbaOk"], false);
  EXPECT_EQ(eleven["descriptors"]["lipinski"]["logpAvailable"], false);
  // A plain alkane has no donors or acceptors, so this row fails on mass alone.
  EXPECT_EQ(report("CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC")["descriptors"]["lipinski"]["massOk"], false);
  EXPECT_EQ(report("[Li]")["descriptors"]["lipinski"]["massOk"], true);
}

TEST(Properties, EmptyMoleculeGivesACompleteReport) {
  const json r = properties(Document{});
  // Sums over no atoms are zero, while values that need a division, such as the percentages and
  // the sp3 fraction, are null.
  EXPECT_EQ(r["formula"]["exact_mass"], 0.0);
  EXPECT_EQ(r["formula"]["charge"], 0);
  EXPECT_EQ(r["formula"]["uncertain"], false);
  EXPECT_TRUE(r["formula"]["empirical"].is_null());
  EXPECT_TRUE(r["formula"]["analysis"].is_null());
  EXPECT_TRUE(r["formula"]["isotopes"].is_null());
  EXPECT_TRUE(r["formula"]["weight"].is_number());
  EXPECT_EQ(r["descriptors"]["tpsa"], 0.0);
  EXPECT_TRUE(r["descriptors"]["fractionSp3"].is_null());
  // The counts must be present as 0, not null, so that a reader of the report finds the same keys
  // for an empty drawing.
  for (const char* key : {"aromaticRings", "doubleBondGeometry", "hba", "hbd", "heavyAtoms", "rings", "rotatable",
                          "stereocenters"})
    EXPECT_EQ(r["descriptors"][key], 0) << key;
}

TEST(Properties, DrawnStereoIsCounted) {
  const Outcome o = run({"info", KELVANE_TESTDATA "/cli/stereo_v3000.mol"}, "");
  ASSERT_EQ(o.code, 0) << o.err;
  const json r = json::parse(o.out);
  EXPECT_EQ(r["descriptors"]["stereocenters"], 1);
  EXPECT_EQ(r["descriptors"]["doubleBondGeometry"], 0);
  const Outcome e = run({"info", KELVANE_TESTDATA "/cli/difluoroethene.mol"}, "");
  ASSERT_EQ(e.code, 0) << e.err;
  const json ez = json::parse(e.out);
  EXPECT_EQ(ez["descriptors"]["stereocenters"], 0);
  EXPECT_EQ(ez["descriptors"]["doubleBondGeometry"], 1);
  // Without a drawing there is nothing to count.
  const json flat = report("F/C=C/F");
  // The slashes alone are not enough for properties: C[C@H](O)/C=C/F counts one double bond
  // through the info command, while a SMILES read directly by report counts none.
  EXPECT_EQ(flat["descriptors"]["doubleBondGeometry"], 0);
}

}  // namespace
}  // namespace kelvane_cli
