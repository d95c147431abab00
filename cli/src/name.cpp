/*
 * Finds a drawing's name by one of two routes, the polymer report or the general namer, and brings
 * both to the same JSON shape so that one piece of code reads out the name or the error.
 */
#include "name.h"

#include "naming/naming.h"
#include "text/text.h"

namespace kelvane_cli {

nlohmann::json name_report(const std::expected<std::string, kelvane::NameError>& named) {
  nlohmann::json report = nlohmann::json::object();
  if (named) {
    report["name"] = *named;
  } else {
    report["error"] = named.error().message();
    report["feature"] = named.error().code();
  }
  return report;
}

std::expected<std::string, std::string> name(const kelvane::Document& doc) {
  nlohmann::json report;
  // The polymer route is tried first; the general namer runs only when it gives nothing.
  if (const std::optional<std::string> polymer = doc.addition_polymer_name())
    report = kelvane::text::parse_json(*polymer).value_or(nlohmann::json::object());
  else
    report = name_report(kelvane::naming::name(doc.molecule));
  if (const auto it = report.find("name"); it != report.end() && it->is_string()) return it->get<std::string>();
  if (const auto it = report.find("error"); it != report.end() && it->is_string())
    return std::unexpected(it->get<std::string>());
  // Reached when the report holds neither text, as when the polymer report does not parse.
  return std::unexpected(std::string("It could not be named."));
}

}  // namespace kelvane_cli
