// The name report: the systematic name of a loaded drawing, or the sentence
// that says why it has none.
#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "document/bridge.h"
#include "naming/refusal.h"

namespace kelvane_cli {

// {"name": text}, or {"error": sentence, "feature": code} for a refusal.
nlohmann::json name_report(const std::expected<std::string, kelvane::NameError>& named);

// The name of the document's structure: a drawn addition-polymer unit is
// named "poly(...)"; anything else is named as a whole, as it stands. The
// error is a sentence for the user.
std::expected<std::string, std::string> name(const kelvane::Document& doc);

}  // namespace kelvane_cli
