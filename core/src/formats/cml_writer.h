// Writing CML: every separate structure of a drawing as one `molecule`
// element with its atoms and bonds. Coordinates are in bond lengths with y
// pointing up (x / 19.2 and y / -19.2, four decimals). Abbreviation labels
// are written out as their atoms; a label that cannot be goes into the
// atom's title, and structure names into the molecule's. Radicals are
// written as spin multiplicities, with the hydrogen count that leaves them
// room.
#pragma once

#include <string>

#include "document/bridge.h"

namespace kelvane::formats::cml {

// The CML text of the document's molecule with its repeating units drawn
// out and 3D depth turned into wedges. Never fails.
std::string write(const Document& doc);

}  // namespace kelvane::formats::cml
