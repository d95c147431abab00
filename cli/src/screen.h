// The safety screen of a synthesis target given as SMILES: whether
// generation is blocked, the decision word and the sentence for the user.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "patterns.h"

namespace kelvane_cli {

// Targets larger than this are not screened (and so blocked as unreadable).
inline constexpr std::size_t kScreenMaxAtoms = 400;

// The fixed sentence of a decision ("" for a clear target).
std::string_view screen_message(kelvane_screen::Decision d);

// {"blocked", "decision", "message"} for the SMILES, surrounding white space
// ignored. Never fails: text that does not read is "unreadable".
nlohmann::json screen(std::string_view smiles);

}  // namespace kelvane_cli
