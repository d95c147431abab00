/*
 * Parses the SMILES, aromatizes the molecule, has the rules assess it, and reports the decision as
 * JSON. Input that fails to parse becomes a decision too, so the report has the same three fields
 * either way.
 */
#include "screen.h"

#include "formats/smiles.h"
#include "text/text.h"

namespace kelvane_cli {

using kelvane_screen::Decision;

std::string_view screen_message(Decision d) {
  switch (d) {
    case Decision::Clear: return "";
    case Decision::Refuse:
      return "Route and structure generation is not available for this compound. This is a limit on what kelvane "
             "will produce, not a judgment about you or your work, and everything else - drawing, properties, "
             "analysis and export - is unaffected. Institutional users who need this can arrange review.";
    case Decision::Notice:
      return "A step in this route is on a published control list. It is shown in full; this note is so you know "
             "before you order anything.";
    // One sentence serves three cases from decide: a failed parse, a target without atoms and one
    // over the size limit.
    case Decision::Unreadable:
      return "This structure could not be read well enough to check, so generation was not run. Drawing, "
             "properties, analysis and export are unaffected.";
  }
  // Reached only by a value outside the enumerators, which the switch leaves without a case.
  return "";
}

namespace {

// The limit is inclusive: 400 atoms are still assessed, 401 give Unreadable.
Decision decide(std::string_view smiles) {
  auto target = kelvane::formats::smiles::read(kelvane::text::trim(smiles));
  // No atom matches no rule: a target with none was not read, and must not
  // pass for clear.
  if (!target || target->atom_count() == 0 || target->atom_count() > kScreenMaxAtoms) return Decision::Unreadable;
  // Must come before assess, which judges the molecule as this call leaves it.
  kelvane_screen::aromatize(*target);
  return kelvane_screen::assess(*target);
}

}  // namespace

nlohmann::json screen(std::string_view smiles) {
  const Decision d = decide(smiles);
  nlohmann::json report = nlohmann::json::object();
  // The screen command exits with 1 unless this field is exactly false.
  report["blocked"] = kelvane_screen::blocked(d);
  report["decision"] = kelvane_screen::word(d);
  report["message"] = screen_message(d);
  return report;
}

}  // namespace kelvane_cli
