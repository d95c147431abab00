// Principal characteristic groups: the acids, esters, amides, nitriles,
// aldehydes, ketones, alcohols and amines of a structure, of which the most
// senior kind becomes the suffix of its name; and the carbonyl patterns the
// engine refuses.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "model/molecule.h"
#include "naming/refusal.h"
#include "naming/view.h"

namespace kelvane::naming {

// Group kinds; a lower code is more senior.
inline constexpr std::uint8_t kAcid = 0;
inline constexpr std::uint8_t kEster = 1;
inline constexpr std::uint8_t kAmide = 2;
inline constexpr std::uint8_t kNitrile = 3;
inline constexpr std::uint8_t kAldehyde = 4;
inline constexpr std::uint8_t kKetone = 5;
inline constexpr std::uint8_t kAlcohol = 6;
inline constexpr std::uint8_t kAmine = 7;
// The kind of a structure without principal groups.
inline constexpr std::uint8_t kNoGroup = 255;

struct Group {
  // The acid's OH oxygen, the ester's single-bonded oxygen, the nitrogen of an
  // amide, nitrile or amine, the alcohol's oxygen; absent for aldehydes and
  // ketones.
  std::optional<AtomId> heteroatom;
  // The carbonyl or nitrile carbon, the carbon bearing the OH; for an amine
  // the nitrogen's first carbon neighbour.
  AtomId carbon{};
  std::uint8_t kind = kNoGroup;

  friend bool operator==(const Group&, const Group&) = default;
};

// The suffix after a parent whose own atom bears the group: "oic acid",
// "oate", "amide", "nitrile", "al", "one", "ol", "amine"; empty for any
// other code.
std::string_view chain_suffix(std::uint8_t kind);
// The suffix of a group whose carbon hangs on a ring: "carboxylic acid",
// "carboxylate", "carboxamide", "carbonitrile", "carbaldehyde"; empty for
// ketones, alcohols, amines and any other code.
std::string_view ring_suffix(std::uint8_t kind);

// The groups of the most senior kind present, in skeleton order (possibly
// none), or the refusal of the first carbon in skeleton order that carries
// two double-bonded oxygens, two single-bonded oxygens on a carbonyl, or an
// anhydride. `ring_atoms` says which atoms count as ring atoms.
std::expected<std::vector<Group>, NameError> principal(const Molecule& m, std::span<const AtomId> ring_atoms);

// The group's kind takes a ring-attached suffix (acid to aldehyde), its carbon
// is in no ring and some heavy neighbour of that carbon is a ring atom.
bool is_carbo(const Molecule& m, const Rings& rings, const Group& group);

// The first group whose carbon is one of `atoms`.
std::optional<Group> first_group_in(std::span<const Group> groups, std::span<const AtomId> atoms);
// The first group for which `is_carbo` holds.
std::optional<Group> first_carbo_group(const Molecule& m, const Rings& rings, std::span<const Group> groups);

// Whether a nitrogen on a carbonyl carbon makes it an amide, carbamate or
// urea: any nitrogen but that of a nitro group, whose oxygens would
// otherwise be named as substituents of an amide nitrogen.
bool is_acyl_nitrogen(const Molecule& m, AtomId atom);

// Whether some heavy neighbour of `carbon` is an oxygen double-bonded to it.
bool has_carbonyl_oxygen(const Molecule& m, AtomId carbon);

}  // namespace kelvane::naming
