// Writing one document in a chosen format.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "document/bridge.h"
#include "format.h"

namespace kelvane_cli {

// The bytes of the document in the format, or a one-sentence message. The
// title names the structure where the format has a place for it. What the
// bytes do not show as drawn (a 3D model without a stated configuration)
// is added to `notes`, one sentence each, when given; the XYZ and PDB text
// carry it too. The document is not changed.
std::expected<std::string, std::string> write(const kelvane::Document& doc, Format format, std::string_view title,
                                              std::vector<std::string>* notes = nullptr);

// Inserts a multiple-group block for the document's repeating units into
// molfile text of `plain` (the molecule with its units drawn out, numbered
// as the molfile numbers its atoms), just before "M  V30 END CTAB", and
// states the number of groups on the COUNTS line. Text without a written
// group comes back unchanged.
std::string with_mul_sgroups(std::string text, const kelvane::Molecule& plain, const kelvane::repeat::Groups& repeats);

}  // namespace kelvane_cli
