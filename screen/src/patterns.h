// The compiled side of the safety screen: the rule patterns read once per
// process, the aromatic form both sides are compared in, and the rule loop.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "model/molecule.h"

namespace kelvane_screen {

// The verdict; bit 0 set means generation is blocked.
enum class Decision : std::uint8_t { Clear = 0, Refuse = 1, Notice = 2, Unreadable = 3 };

std::string_view word(Decision d);
bool blocked(Decision d);

// One entry per rule in table order: its pattern read and aromatized, or
// nothing when the pattern text does not read (that rule never matches).
// Built on first use and read-only afterwards.
const std::vector<std::optional<kelvane::Molecule>>& patterns();

// Sets every bond of every aromatic ring to Aromatic, rings judged on the
// molecule as given, so Kekulé and aromatic drawings compare alike.
void aromatize(kelvane::Molecule& m);

// Runs the rules over an aromatized target: Refuse at the first matching
// refusing rule, else Notice when a notice rule matched, else Clear.
Decision assess(const kelvane::Molecule& target);

}  // namespace kelvane_screen
