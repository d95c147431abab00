// The naming entry: the systematic name of one structure, or the refusal
// that says why it is not named.
//
// Named: one uncharged structure (a charged nitro group aside) of at most 60
// atoms of hydrogen, carbon, nitrogen, oxygen and the halogens (sulfur only
// in a thiophene-type ring), on a carbon chain, one ring (cycloalkanes and
// cycloalkenes, benzene, the retained heterocycles) or a fused bicycle of
// the table, with the most senior principal group as suffix and the rest as
// prefixes; and acyl halides, carbamates and ureas. Abbreviation labels are
// expanded into their atoms first.
#pragma once

#include <expected>
#include <string>

#include "model/molecule.h"
#include "naming/refusal.h"

namespace kelvane::naming {

// The name of the molecule, or why not. Leaves the molecule unchanged; the
// only state it touches is the thread's stereo cache, one slot per call.
std::expected<std::string, NameError> name(const Molecule& m);

}  // namespace kelvane::naming
