// The structure graph: atoms and bonds in generational slot vectors, with
// per-atom adjacency in insertion order and the multi-centre bonds.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/element.h"

namespace kelvane {

// A handle to an atom slot: index picks the slot, and generation must match the slot's current one
// for the handle to be live. The default {0, 0} is no null marker, since is_live accepts it
// whenever slot 0 is filled and at generation 0. Use std::optional where an atom may be absent.
struct AtomId {
  std::uint32_t index = 0;
  std::uint32_t generation = 0;
  friend constexpr bool operator==(const AtomId&, const AtomId&) = default;
  // Compares index first and then generation, following the order of the fields, so sorted
  // identifiers come out in slot order.
  friend constexpr auto operator<=>(const AtomId&, const AtomId&) = default;
};

struct BondId {
  std::uint32_t index = 0;
  std::uint32_t generation = 0;
  friend constexpr bool operator==(const BondId&, const BondId&) = default;
  friend constexpr auto operator<=>(const BondId&, const BondId&) = default;
};

// Aromatic is an order of its own, not a mix of Single and Double. The naming code skips it when
// it collects multiple bonds, and refuses a parent that still has one between consecutive atoms.
enum class BondOrder : std::uint8_t { Single = 0, Double = 1, Triple = 2, Quadruple = 3, Aromatic = 4, Dative = 5, Hydrogen = 6 };
enum class BondStereo : std::uint8_t { Plain = 0, Wedge = 1, Hash = 2, Wavy = 3, Bold = 4, HollowWedge = 5 };
enum class DoublePlacement : std::uint8_t { Default = 0, Left = 1, Center = 2, Right = 3 };
enum class Radical : std::uint8_t { None = 0, Singlet = 1, Doublet = 2, Triplet = 3 };

// "left", "center", "right" (exact); anything else is Default.
DoublePlacement double_placement_from_word(std::string_view word);

struct StereoGroup {
  enum class Kind : std::uint8_t { Absolute = 0, And = 1, Or = 2 };
  Kind kind = Kind::Absolute;
  std::uint8_t number = 0;  // meaningful for And and Or only

  static constexpr StereoGroup absolute() { return {Kind::Absolute, 0}; }
  static constexpr StereoGroup and_group(std::uint8_t n) { return {Kind::And, n}; }
  static constexpr StereoGroup or_group(std::uint8_t n) { return {Kind::Or, n}; }
  // The number is ignored for Absolute, so {Absolute, 3} equals {Absolute, 0}. For the other kinds
  // both parts count: And 1 differs from And 2 and from Or 1.
  friend constexpr bool operator==(const StereoGroup& a, const StereoGroup& b) {
    return a.kind == b.kind && (a.kind == Kind::Absolute || a.number == b.number);
  }
};

struct QueryProps {
  std::optional<std::uint8_t> degree;
  std::uint8_t aromatic = 2;  // 0 aliphatic, 1 aromatic, 2 either
  std::uint8_t ring = 255;    // 0 none, 1 some ring bond, 2 exactly ring_count, 255 any
  std::uint8_t ring_count = 0;
  // Compares ring_count even when ring is not 2, so a leftover count makes two otherwise equal
  // queries differ.
  friend bool operator==(const QueryProps&, const QueryProps&) = default;
};

// Drawn electrons, carried for the drawing only.
struct Electrons {
  bool flag = false;
  std::uint8_t lone_pairs = 0;
  std::int8_t sign = 0;  // -1, 0 or +1
  friend bool operator==(const Electrons&, const Electrons&) = default;
};

// Angles of drawn marks, carried for the drawing only.
struct MarkAngles {
  std::optional<float> first;
  std::optional<float> second;
  std::vector<std::optional<float>> more;
  // Tests the length of the list, not its contents: a list holding one unset angle still counts as
  // not empty.
  bool empty() const { return !first && !second && more.empty(); }
  friend bool operator==(const MarkAngles&, const MarkAngles&) = default;
};

struct Atom {
  Element element{};
  std::int8_t charge = 0;
  std::optional<std::uint16_t> isotope;
  std::optional<std::uint16_t> map;
  // Unset is distinct from a stored 0, so test for presence before reading the count.
  std::optional<std::uint8_t> hydrogens;
  Radical radical = Radical::None;
  std::optional<StereoGroup> stereo_group;
  double x = 0.0;
  double y = 0.0;
  double depth = 0.0;
  std::optional<std::string> label;
  std::optional<std::string> color;
  std::optional<std::string> uid;
  QueryProps query{};
  bool locked = false;
  bool hidden = false;
  Electrons electrons{};
  MarkAngles mark_angles{};
  std::vector<std::string> hidden_findings;
};

struct Bond {
  AtomId first{};  // the narrow end of a wedge-type mark
  AtomId second{};
  BondOrder order = BondOrder::Single;
  BondStereo stereo = BondStereo::Plain;
  DoublePlacement placement = DoublePlacement::Default;

  // The end that is not `a` (the first end when `a` is neither).
  AtomId other(AtomId a) const { return a == first ? second : first; }
  bool has(AtomId a) const { return a == first || a == second; }
};

struct MultiBond {
  std::vector<AtomId> members;
  AtomId centre{};
  bool three_centre = false;
};

// The slot vectors run in parallel: an atom's index selects its entry in both atoms and
// atom_generations, and bonds work the same way. is_live checks the index against the slot vector
// only, so the generation vector must never be shorter. The fields are public, so code that edits
// them directly has to keep this itself.
struct Molecule {
  std::vector<std::optional<Atom>> atoms;
  std::vector<std::uint32_t> atom_generations;
  // Must list each empty slot exactly once, because atom_count subtracts its length: 5 slots with
  // 2 listed here give 3 atoms.
  std::vector<std::uint32_t> free_atoms;
  std::vector<std::optional<Bond>> bonds;
  std::vector<std::uint32_t> bond_generations;
  std::vector<std::uint32_t> free_bonds;
  std::vector<std::vector<BondId>> adjacency;
  std::vector<std::optional<MultiBond>> multi_slots;

  // Building and editing.
  AtomId add_atom(Atom atom);
  std::optional<BondId> add_bond(AtomId a, AtomId b, BondOrder order = BondOrder::Single,
                                 BondStereo stereo = BondStereo::Plain);
  bool add_multi(AtomId centre, const std::vector<AtomId>& members, bool three_centre);
  std::optional<Atom> remove_atom(AtomId atom);
  std::optional<Bond> remove_bond_inner(BondId bond, std::optional<AtomId> keep = std::nullopt);
  std::optional<Bond> remove_bond(BondId bond) { return remove_bond_inner(bond, std::nullopt); }

  // Access; stale identifiers read as absent.
  bool is_live(AtomId a) const {
    // The bounds test has to come first, as it guards both lookups after it. With slot 4 filled
    // and at generation 2, {4, 1} is stale and {4, 2} is live.
    return a.index < atoms.size() && atoms[a.index].has_value() && atom_generations[a.index] == a.generation;
  }
  bool is_live(BondId b) const {
    return b.index < bonds.size() && bonds[b.index].has_value() && bond_generations[b.index] == b.generation;
  }
  // The pointer aims into the slot vector, so it dangles once that vector reallocates or the slot
  // is emptied. Keep the identifier across edits and look the atom up again.
  const Atom* atom(AtomId a) const { return is_live(a) ? &*atoms[a.index] : nullptr; }
  Atom* atom_mut(AtomId a) { return is_live(a) ? &*atoms[a.index] : nullptr; }
  const Bond* bond(BondId b) const { return is_live(b) ? &*bonds[b.index] : nullptr; }
  Bond* bond_mut(BondId b) { return is_live(b) ? &*bonds[b.index] : nullptr; }

  std::vector<AtomId> atom_ids() const;
  std::vector<BondId> bond_ids() const;
  std::vector<const MultiBond*> multis() const;
  bool has_multis() const;
  // Returns a reference where neighbors returns a new vector, so copy the list before changing
  // bonds inside a loop over it.
  const std::vector<BondId>& bonds_of(AtomId a) const;
  std::vector<AtomId> neighbors(AtomId a) const;
  std::optional<BondId> bond_between(AtomId a, AtomId b) const;

  // Counts live atoms, not slots. With gaps an index can be equal to or above this count, so it
  // must not bound a loop over slots.
  std::size_t atom_count() const { return atoms.size() - free_atoms.size(); }
  std::size_t bond_count() const { return bonds.size() - free_bonds.size(); }
  // Slot counts, for per-slot scratch arrays.
  std::size_t atom_slots() const { return atoms.size(); }
  std::size_t bond_slots() const { return bonds.size(); }

  std::vector<AtomId> component(AtomId a) const;
  std::vector<std::vector<AtomId>> components() const;
  std::vector<AtomId> structure(AtomId a) const;
  std::vector<std::vector<AtomId>> structures() const;
  std::pair<Molecule, std::vector<std::pair<AtomId, AtomId>>> subgraph(const std::vector<AtomId>& ids) const;
};

// JSON forms of identifiers: {"index": i, "generation": g}; reading also
// accepts [i, g]. Errors carry the JSON library's message.
nlohmann::ordered_json atom_id_json(AtomId id);
nlohmann::ordered_json bond_id_json(BondId id);
std::expected<AtomId, std::string> atom_id_from_json(const nlohmann::json& v);
std::expected<BondId, std::string> bond_id_from_json(const nlohmann::json& v);
// ordered_json is a different type from json, and this overload takes it without first converting
// the value.
std::expected<AtomId, std::string> atom_id_from_json(const nlohmann::ordered_json& v);
std::expected<BondId, std::string> bond_id_from_json(const nlohmann::ordered_json& v);

}  // namespace kelvane

template <>
struct std::hash<kelvane::AtomId> {
  std::size_t operator()(const kelvane::AtomId& a) const noexcept {
    // Index fills the high 32 bits and generation the low 32, so different identifiers give
    // different 64-bit keys: {1, 2} becomes 4294967298. The cast must come before the shift,
    // because shifting a 32-bit value by 32 is undefined.
    return std::hash<std::uint64_t>()((static_cast<std::uint64_t>(a.index) << 32) | a.generation);
  }
};
template <>
struct std::hash<kelvane::BondId> {
  std::size_t operator()(const kelvane::BondId& b) const noexcept {
    return std::hash<std::uint64_t>()((static_cast<std::uint64_t>(b.index) << 32) | b.generation);
  }
};
