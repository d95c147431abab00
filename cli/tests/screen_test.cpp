#include "screen.h"

#include <string>

#include <gtest/gtest.h>

#include "druglike.h"
#include "run.h"
#include "text/text.h"

namespace kelvane_cli {
namespace {

std::string decision(std::string_view smiles) {
  const nlohmann::json v = screen(smiles);
  return v.value("decision", std::string("?"));
}

TEST(Screen, TargetsOfEachVerdict) {
  struct Case {
    std::string_view smiles, decision;
  };
  const Case cases[] = {
      // Everyday compounds.
      {"CCO", "clear"},
      {"CC(=O)Oc1ccccc1C(=O)O", "clear"},
      {"Cn1cnc2c1c(=O)n(C)c(=O)n2C", "clear"},
      {"ClCCCl", "clear"},
      // Chlorine and sulfur on a benzene ring are no mustard.
      {"NS(=O)(=O)c1cc(C(=O)O)c(NCc2ccco2)cc1Cl", "clear"},
      {"ClC1=CC=CC=C1SC", "clear"},
      // Phosphoramide mustards are medicines, not the listed amines.
      {"ClCCN(CCCl)P1(=O)NCCCO1", "clear"},
      {"CCOP(=O)(OCC)OCC", "clear"},
      // Scheduled agents, in several drawings.
      {"CC(C)OP(C)(=O)F", "refuse"},
      {"CC(C(C)(C)C)OP(C)(=O)F", "refuse"},
      {"CCOP(=O)(C#N)N(C)C", "refuse"},
      {"CCOP(C)(=O)SCCN(C(C)C)C(C)C", "refuse"},
      {"CCOP(C)(=O)SCC[NH+](C(C)C)C(C)C.[Cl-]", "refuse"},
      {"ClCCSCCCl", "refuse"},
      {"ClC=C[As](Cl)Cl", "refuse"},
      {"CN(CCCl)CCCl", "refuse"},
      {"CCN(CCCl)CCCl", "refuse"},
      {"ClCCN(CCCl)CCCl", "refuse"},
      {"ClCCSCCSCCCl", "refuse"},
      {"OC(C(=O)OC1CN2CCC1CC2)(c1ccccc1)c1ccccc1", "refuse"},
      {"CCC(=O)N(c1ccccc1)C1CCN(CCc2ccccc2)CC1", "refuse"},
      {"CCC(=O)N(C1=CC=CC=C1)C1CCN(CCC2=CC=CC=C2)CC1", "refuse"},
      // Precursors with everyday uses: shown, with a note.
      {"OCCSCCO", "notice"},
      {"COP(C)(=O)OC", "notice"},
      {"O=C(Cl)Cl", "notice"},
      {"O=P(Cl)(Cl)Cl", "notice"},
      {"OC1CN2CCC1CC2", "notice"},
      {"CC(O)C(C)(C)C", "notice"},
      // A notice does not soften a refusal found with it.
      {"OCCSCCO.CC(C)OP(C)(=O)F", "refuse"},
      {"O=C(Cl)Cl.OCCSCCO", "notice"},
      // Text that does not read, and text without a single atom: nothing
      // read is nothing cleared.
      {"C1CC", "unreadable"},
      {"", "unreadable"},
      {" \t\n", "unreadable"},
      {"-", "unreadable"},
      {".", "unreadable"},
      {"..", "unreadable"},
      {"not smiles", "unreadable"},
      {"ClCCSCCCl=", "unreadable"},
  };
  for (const Case& c : cases) EXPECT_EQ(decision(c.smiles), c.decision) << c.smiles;
}

TEST(Screen, ReportShapeAndMessages) {
  EXPECT_EQ(kelvane::text::json_compact(screen("CCO")), R"({"blocked":false,"decision":"clear","message":""})");
  EXPECT_EQ(kelvane::text::json_compact(screen("OCCSCCO")),
            R"({"blocked":false,"decision":"notice","message":"A step in this route is on a published control list. )"
            R"(It is shown in full; this note is so you know before you order anything."})");
  EXPECT_EQ(kelvane::text::json_compact(screen("ClCCSCCCl")),
            R"({"blocked":true,"decision":"refuse","message":"Route and structure generation is not available for )"
            R"(this compound. This is a limit on what kelvane will produce, not a judgment about you or your work, )"
            R"(and everything else - drawing, properties, analysis and export - is unaffected. Institutional users )"
            R"(who need this can arrange review."})");
  EXPECT_EQ(kelvane::text::json_compact(screen("C1CC")),
            R"({"blocked":true,"decision":"unreadable","message":"This structure could not be read well enough to )"
            R"(check, so generation was not run. Drawing, properties, analysis and export are unaffected."})");
}

TEST(Screen, EdgesOfTheInput) {
  // Surrounding white space, Unicode included, changes nothing.
  EXPECT_EQ(screen("  ClCCSCCCl \n"), screen("ClCCSCCCl"));
  EXPECT_EQ(screen("\u00a0CCO\t"), screen("CCO"));
  // The atom cap: 400 atoms are screened, 401 are not.
  EXPECT_EQ(decision(std::string(400, 'C')), "clear");
  EXPECT_EQ(decision(std::string(401, 'C')), "unreadable");
  EXPECT_EQ(decision(std::string(396, 'C') + "SCCCl"), "refuse");
}

// Medicines must not be turned away; of the drug-like set only fentanyl, a
// controlled substance, is refused.
TEST(Screen, DrugLikeSetIsRefusedOnlyForFentanyl) {
  const auto set = kelvane::testing::drug_like_smiles();
  ASSERT_GT(set.size(), 100u);
  std::vector<std::string> refused;
  for (const std::string& smiles : set)
    if (decision(smiles) == "refuse") refused.push_back(smiles);
  EXPECT_EQ(refused, std::vector<std::string>{"CCC(=O)N(c1ccccc1)C1CCN(CCc2ccccc2)CC1"});
}

TEST(Screen, Command) {
  struct Case {
    std::vector<std::string> args;
    std::string_view stdin_bytes;
    int code;
    std::string_view decision;  // empty when the command fails
  };
  const Case cases[] = {
      {{"screen", "CCO"}, "", 0, "clear"},
      {{"screen", "OCCSCCO"}, "", 0, "notice"},
      {{"screen", "ClCCSCCCl"}, "", 1, "refuse"},
      {{"screen", "C1CC"}, "", 1, "unreadable"},
      // The argument is the SMILES, never standard input: "-" is no target,
      // and what was not read is never cleared.
      {{"screen", "-"}, "ClCCSCCCl", 1, "unreadable"},
      {{"screen", " "}, "", 1, "unreadable"},
      {{"screen", ""}, "", 1, "unreadable"},
      // A flag where the SMILES belongs is that flag, not a target.
      {{"screen", "-f", "smi", "CCO"}, "", 2, ""},
      {{"screen"}, "", 2, ""},
      {{"screen", "--smiles", "CCO"}, "", 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : "(none)");
    const Outcome o = run(c.args, c.stdin_bytes);
    EXPECT_EQ(o.code, c.code);
    if (c.decision.empty()) {
      EXPECT_EQ(o.out, "");
      EXPECT_EQ(o.err, "Give a SMILES to screen.\n");
      continue;
    }
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out, kelvane::text::json_pretty(screen(c.args[1])) + "\n");
    EXPECT_NE(o.out.find("\"decision\": \"" + std::string(c.decision) + "\""), std::string::npos);
  }
}

}  // namespace
}  // namespace kelvane_cli
