// Element data: symbols, standard atomic weights, standard valences,
// valence electrons and metals, indexed by atomic number.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kelvane {

struct Element {
  // Atomic number 0..118; 0 is the unspecified atom ("R", "*"). Numbers
  // above 118 carry no data: every lookup answers as for an unknown element.
  std::uint8_t number = 0;

  constexpr Element() = default;
  constexpr explicit Element(std::uint8_t z) : number(z) {}

  static std::optional<Element> from_symbol(std::string_view symbol);

  // "R" for 0; "" for numbers without data.
  std::string_view symbol() const;
  std::optional<double> standard_weight() const;
  std::span<const std::uint8_t> valences() const;
  std::optional<std::uint8_t> valence_electrons() const;
  bool is_metal() const;

  friend constexpr bool operator==(Element a, Element b) { return a.number == b.number; }
  friend constexpr auto operator<=>(Element a, Element b) { return a.number <=> b.number; }
};

inline constexpr std::uint8_t kMaxElement = 118;

}  // namespace kelvane
