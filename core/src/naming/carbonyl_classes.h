// Three carbonyl classes named before any parent is chosen: acyl halides
// (named from the acid they come from: "acetyl chloride", "benzoyl
// bromide"), carbamates ("methyl N-methylcarbamate") and ureas
// ("N,N'-dimethylurea").
//
// An acyl halide is named in three steps, the middle one by the naming
// entry: the checks and the acid copy here, the acid's name there, and the
// rewriting of that name here.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/molecule.h"
#include "naming/refusal.h"
#include "naming/view.h"

namespace kelvane::naming {

// A halogen singly bonded to a carbon that has a double bond to an oxygen.
struct AcylHalide {
  AtomId halogen{};
  AtomId carbon{};
};

// The acid the acyl halides come from: a copy of the molecule in which each
// halogen is a plain oxygen (every atom keeps its id). Refuses two halogens
// on one carbon, mixed halogens, an acyl carbon bonded to anything but its
// oxygen, carbons and the halogen, and another carbon with both a =O and an
// -O (an acid or ester beside the halide).
std::expected<Molecule, NameError> acyl_halide_acid(const Molecule& m, std::span<const AcylHalide> pairs);

// The halide's name from the name of its acid: "acetic acid" gives "acetyl
// chloride", "cyclohexanecarboxylic acid" "cyclohexanecarbonyl chloride",
// "ethanedioic acid" with two chlorines "ethanedioyl dichloride". Refuses an
// acid name of another shape, a "carboxy" prefix left in it, and five or
// more halide groups.
std::expected<std::string, NameError> acyl_halide_name(std::string_view acid_name, std::uint8_t halogen,
                                                       std::size_t count);

// The name of a carbamate (an O-alkyl ester of a carbamic acid whose
// nitrogen is in no ring), or its refusal; nothing when the structure is not
// taken for a carbamate.
std::optional<std::expected<std::string, NameError>> carbamate_name(const Molecule& m, const Rings& rings);

// The name of a urea (one carbonyl between two open-chain nitrogens that is
// the structure's only principal group), or its refusal; nothing when the
// structure is not taken for a urea.
std::optional<std::expected<std::string, NameError>> urea_name(const Molecule& m, const Rings& rings);

}  // namespace kelvane::naming
