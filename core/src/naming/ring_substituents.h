// Ring substituent prefixes: a branch that enters a ring named as "phenyl",
// "4-chlorophenyl", "cyclohex-2-en-1-yl", "pyridin-3-yl", "piperidin-1-yl",
// "naphthalen-2-yl" or "1H-indol-3-yl". The attachment atom is numbered
// first among equals; the prefixes on the ring come from `branch_name`.
#pragma once

#include <optional>

#include "model/molecule.h"
#include "naming/name_text.h"
#include "naming/view.h"

namespace kelvane::naming {

// The prefix of the ring entered at `atom` from `from` (outside the ring);
// none when the ring, or a branch on it, cannot be named as a substituent.
std::optional<Prefix> ring_substituent(const Molecule& m, const Rings& rings, AtomId atom, AtomId from,
                                       const AtomSet& excluded);

}  // namespace kelvane::naming
