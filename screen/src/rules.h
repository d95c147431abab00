// The rule table of the safety screen: structure patterns for families of
// agents and precursors named on published control lists, each with the
// list it comes from and what a match does.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kelvane_screen {

// What a matching rule does: kNotice lets the target through with a note;
// every other value refuses it.
inline constexpr std::uint8_t kRefuse = 1;
inline constexpr std::uint8_t kNotice = 2;

// The list a rule comes from; carried for readers of the table, not used by
// the screen.
inline constexpr std::uint8_t kScheduleOne = 1;
inline constexpr std::uint8_t kScheduleTwo = 2;
inline constexpr std::uint8_t kScheduleThree = 3;
inline constexpr std::uint8_t kControlledSubstance = 4;

struct Rule {
  std::string_view id;       // kebab-case
  std::string_view pattern;  // SMILES of the controlled structure or class core
  std::string_view source;   // the control list and entry
  std::uint8_t list = 0;
  std::uint8_t action = kRefuse;
};

// The table in screening order: the first matching refusing rule decides.
std::span<const Rule> rules();

}  // namespace kelvane_screen
