/*
 * Checks naming at three depths: the JSON made from a name or a refusal, the name of a whole
 * document, and the command with its exit status and both output streams. Messages are compared in
 * full, so rewording one means changing it here too. Part of the document test grows a single
 * drawing step by step, so its expectations depend on the order of the additions.
 */
#include "name.h"

#include <gtest/gtest.h>

#include "run.h"
#include "temp_dir.h"
#include "text/text.h"

namespace kelvane_cli {
namespace {

using kelvane::NameError;

TEST(NameReport, ANameOrARefusalWithItsCode) {
  EXPECT_EQ(kelvane::text::json_compact(name_report(std::string("ethanol"))), "{\"name\":\"ethanol\"}");
  // A refusal becomes an object without a name key; the element symbol shows up in the sentence
  // and again in feature.
  EXPECT_EQ(kelvane::text::json_compact(name_report(std::unexpected(NameError::element("Fe")))),
            "{\"error\":\"Fe is outside what this names: carbon, hydrogen, nitrogen, oxygen and the halogens.\","
            "\"feature\":\"element:Fe\"}");
}

TEST(NameReport, NameOfADocument) {
  auto loaded = resolve_input(std::nullopt, "", std::string("CC(Cl)=O"));
  // Stops the test on a failed load, because loaded-> below needs a value to be there.
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(name(loaded->document), "acetyl chloride");
  loaded = resolve_input(std::nullopt, "", std::string("[Fe]"));
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(name(loaded->document),
            std::unexpected(std::string("Fe is outside what this names: carbon, hydrogen, nitrogen, oxygen and the "
                                        "halogens.")));

  // A chloroethene unit between brackets is named after its monomer; the
  // same atoms without brackets are named as drawn.
  kelvane::Document d;
  // z is the atomic number: 6 makes a carbon, 17 a chlorine. The returned id is what the bonds are
  // built from.
  const auto add = [&](int z, double x, double y) {
    kelvane::Atom a;
    a.element = kelvane::Element(static_cast<std::uint8_t>(z));
    a.x = x;
    a.y = y;
    return d.molecule.add_atom(a);
  };
  const auto before = add(6, -19.2, 0), first = add(6, 0, 0), second = add(6, 19.2, 0), after = add(6, 38.4, 0);
  const auto chlorine = add(17, 0, 19.2);
  d.molecule.add_bond(before, first);
  d.molecule.add_bond(first, second);
  d.molecule.add_bond(second, after);
  d.molecule.add_bond(first, chlorine);
  EXPECT_EQ(name(d), "2-chlorobutane");
  kelvane::annotation::Shape bracket;
  bracket.kind = kelvane::ShapeKind::Bracket;
  bracket.label = "n";
  // Neighbours sit 19.2 apart, so edges at -9.6 and 28.8 cut the chain halfway along a bond: x = 0
  // and 19.2 fall inside, -19.2 and 38.4 outside. The chlorine at y = 19.2 is inside too, which
  // leaves two bonds crossing.
  bracket.x1 = -9.6;
  bracket.y1 = -9.6;
  bracket.x2 = 28.8;
  bracket.y2 = 28.8;
  d.annotations.add(bracket);
  EXPECT_EQ(name(d), "poly(chloroethene)");
  // The new carbon at y = 38.4 is past the edge at 28.8.
  d.molecule.add_bond(chlorine, add(6, 0, 38.4));  // a third bond through the brackets
  EXPECT_EQ(name(d), std::unexpected(std::string(
                         "This is a repeating unit (a polymer). Only addition polymers, a two-carbon backbone such as "
                         "poly(chloroethene), are named so far; the name of one unit would be wrong.")));
}

TEST(NameCommand, StatusesAndStreams) {
  testing::TempDir dir;
  const std::string ethanol = testing::fixture("cli/ethanol.mol");
  struct Case {
    std::vector<std::string> args;
    std::string stdin_bytes;
    std::string out, err;
    int code;
  };
  // --from overrides detection: CCO names ethanol as an argument, but the same bytes read as a
  // molfile fail.
  const std::vector<Case> cases = {
      {{"name", "CCO"}, "", "ethanol\n", "", 0},
      {{"name", "-"}, ethanol, "ethanol\n", "", 0},
      {{"name", "-", "--from", "smi"}, "OC(=O)c1ccccc1 benzoic acid\n", "benzoic acid\n", "", 0},
      {{"name", dir.put("e.mol", ethanol).string()}, "", "ethanol\n", "", 0},
      // A drawn "Ph" label stands for its phenyl group.
      {{"name", KELVANE_TESTDATA "/cdxml/labelled_phenyl.cdxml"}, "", "1-phenylethan-1-one\n", "", 0},
      // Every failure has status 1, a failed load and a missing input
      // included; nothing goes to standard output.
      {{"name", "[NH4+]"}, "", "", "This carries a charge, and naming an ion needs its own nomenclature.\n", 1},
      {{"name", "C1CC"}, "", "", "ring bond 1 was never closed\n", 1},
      {{"name", "data/in.mol"}, "", "", "data/in.mol: no such file\n", 1},
      {{"name"}, "", "", "Give an input: a file, - for stdin, or a SMILES string.\n", 1},
      {{"name", "-", "--from", "mol"}, "CCO", "", "file ended early\n", 1},
      // Mistakes on the command line itself stay status 2.
      {{"name", "CCO", "--from", "xyz2"}, "", "", "Unknown format: xyz2\n", 2},
      {{"name", "CCO", "--to", "smi"}, "", "", "Unknown option --to.\n", 2},
  };
  for (const Case& c : cases) {
    // The bare command has no second argument, so its trace falls back to the first.
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : c.args[0]);
    const Outcome o = run(c.args, c.stdin_bytes);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.code, c.code);
  }
}

}  // namespace
}  // namespace kelvane_cli
