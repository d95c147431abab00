/*
 * Pins the exact text of naming refusals: a table pairs errors built by the NameError factories
 * with literal codes and messages, and one loop compares both strings, so any rewording must be
 * repeated here.
 */
#include "naming/refusal.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

TEST(NameRefusal, CodesAndMessages) {
  struct Case {
    NameError error;
    std::string code;
    std::string message;
  };
  // Parameterized refusals put their argument into both strings: element("B") gives the code
  // "element:B" and a message opening with "B". A group phrase follows "group:" in the code and
  // "This has" in the message, so it must read well in both places.
  const std::vector<Case> cases = {
      {NameError::not_one_structure(), "not-one-structure", "Select one structure. A name is a name for one compound."},
      {NameError::charge(), "charge", "This carries a charge, and naming an ion needs its own nomenclature."},
      {NameError::isotope_radical_or_r_group(), "isotope-radical-or-r-group",
       "This has an isotope, a radical, or an R group on it, and none of those are named here."},
      {NameError::element("B"), "element:B",
       "B is outside what this names: carbon, hydrogen, nitrogen, oxygen and the halogens."},
      {NameError::ring_system(), "ring-system",
       "This has a ring system this engine cannot name. It names one ring - a cycloalkane, a cycloalkene, a benzene, "
       "or a pyridine, furan, thiophene or pyrrole - and naphthalene. Every other fused or bridged system has a "
       "retained numbering this does not carry."},
      {NameError::group(naming::kDativeBond), "group:a dative bond",
       "This has a dative bond, which this engine does not name."},
      {NameError::group(naming::kGroupsOnAndBesideRing),
       "group:principal groups both on the ring and on a carbon attached to it",
       "This has principal groups both on the ring and on a carbon attached to it, which this engine does not name."},
      {NameError::too_big(), "too-big", "This is larger than the naming search is bounded for."},
  };
  for (const Case& c : cases) {
    // The expectations are non-fatal, so later rows still run after a mismatch, and the trace
    // tells which row failed.
    SCOPED_TRACE(c.code);
    EXPECT_EQ(c.error.code(), c.code);
    EXPECT_EQ(c.error.message(), c.message);
  }
}

}  // namespace
}  // namespace kelvane
