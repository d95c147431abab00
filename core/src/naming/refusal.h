// Why the naming engine will not name a structure: seven kinds of refusal,
// each with a stable code and a one-sentence message for the user. Two kinds
// carry a text: the element symbol, or a fixed phrase naming the group.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvane {

struct NameError {
  // Declaration order is the kinds' order; the values are stable.
  enum class Kind : std::uint8_t {
    NotOneStructure = 0,
    Charge = 1,
    IsotopeRadicalOrRGroup = 2,
    Element = 3,      // text: the element symbol
    RingSystem = 4,
    Group = 5,        // text: the phrase
    TooBig = 6,
  };
  Kind kind = Kind::NotOneStructure;
  std::string text;

  static NameError not_one_structure() { return {Kind::NotOneStructure, {}}; }
  static NameError charge() { return {Kind::Charge, {}}; }
  static NameError isotope_radical_or_r_group() { return {Kind::IsotopeRadicalOrRGroup, {}}; }
  static NameError element(std::string_view symbol) { return {Kind::Element, std::string(symbol)}; }
  static NameError ring_system() { return {Kind::RingSystem, {}}; }
  static NameError group(std::string_view phrase) { return {Kind::Group, std::string(phrase)}; }
  static NameError too_big() { return {Kind::TooBig, {}}; }

  // "charge", "element:B", "group:a dative bond".
  std::string code() const;
  // The sentence shown to the user, with the symbol or phrase put in.
  std::string message() const;

  friend bool operator==(const NameError&, const NameError&) = default;
};

}  // namespace kelvane

namespace kelvane::naming {

// The phrases of NameError::Group, one constant per refusing rule, so that the
// refusing code and its tests spell them once.
inline constexpr std::string_view kQuadrupleBond = "a quadruple bond";
inline constexpr std::string_view kDativeBond = "a dative bond";
inline constexpr std::string_view kHydrogenBond = "a hydrogen bond";
inline constexpr std::string_view kHypervalentHalogen = "a hypervalent halogen (lambda nomenclature)";
inline constexpr std::string_view kAcylHalide = "an acyl halide of this kind";
inline constexpr std::string_view kCarbamate = "a carbamate";
inline constexpr std::string_view kCarbamateNitrogen = "a carbamate on this nitrogen";
inline constexpr std::string_view kTwoCarbonylOxygens = "a carbon carrying two double-bonded oxygens";
inline constexpr std::string_view kTwoHydroxyls = "a carbon carrying two hydroxyls on one carbonyl";
inline constexpr std::string_view kAnhydride = "an anhydride";
inline constexpr std::string_view kNoCarbonSkeleton = "no carbon skeleton";
inline constexpr std::string_view kNoParentChain = "no chain that can be a parent";
inline constexpr std::string_view kSubstituent = "a substituent";
inline constexpr std::string_view kUnnamedEster = "an ester this engine cannot name";
inline constexpr std::string_view kGroupsOnAndBesideRing = "principal groups both on the ring and on a carbon attached to it";
inline constexpr std::string_view kGroupOffRing = "a principal group off the ring";
inline constexpr std::string_view kUnnamedBenzeneGroup = "a benzene carrying a principal group this engine has no name for";
inline constexpr std::string_view kUnexpandableLabel = "a label this engine cannot expand";

}  // namespace kelvane::naming
