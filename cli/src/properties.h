// The properties report of a drawing: formula, masses, isotope pattern,
// elemental analysis and drug-likeness descriptors.
#pragma once

#include <nlohmann/json.hpp>

#include "document/bridge.h"

namespace kelvane_cli {

// The report of the document's molecule as stored (compressed repeating
// units keep all their atoms). Values that cannot be worked out are null.
nlohmann::json properties(const kelvane::Document& doc);

}  // namespace kelvane_cli
