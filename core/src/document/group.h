// Nested named groups of atoms and annotations. They carry no chemistry: the
// store holds identifiers only and never checks that they are live.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "document/annotation.h"
#include "model/molecule.h"

namespace kelvane {

struct GroupId {
  std::uint32_t index = 0;
  std::uint32_t generation = 0;
  friend constexpr bool operator==(const GroupId&, const GroupId&) = default;
  friend constexpr auto operator<=>(const GroupId&, const GroupId&) = default;
};

namespace group {

struct Group {
  std::vector<AtomId> atoms;        // direct members only
  std::vector<AnnotationId> notes;  // direct members only
  std::optional<std::string> name;
  std::optional<std::string> component;
  std::optional<GroupId> parent;    // absent for a top-level group
  friend bool operator==(const Group&, const Group&) = default;
};

// Longest name kept, in characters, and longest component kept, in bytes.
inline constexpr std::size_t max_name_chars = 80;
inline constexpr std::size_t max_component_bytes = 65536;

struct Groups {
  std::vector<std::optional<Group>> slots;
  std::vector<std::uint32_t> generations;
  std::vector<std::uint32_t> free;

  // Makes a group of the selection and places it in the nesting: selected
  // items that sit in a child group take that whole child group along.
  // Nothing for an empty selection; the existing group when the selection is
  // exactly its whole content.
  std::optional<GroupId> add(const std::vector<AtomId>& atoms, const std::vector<AnnotationId>& notes);
  // Stores a group as given, unchecked.
  GroupId insert(Group group);
  // Trimmed, cut to 80 characters; blank clears. Stale ids change nothing.
  void set_name(GroupId id, std::string_view name);
  // Kept untrimmed when not blank and at most 65536 bytes, else cleared.
  void set_component(GroupId id, std::optional<std::string> component);
  // Removes groups with no direct members and no children, repeatedly.
  void dissolve_stragglers();
  // Occupied slots whose parent is `id`, in slot order; empty for a stale id.
  std::vector<GroupId> children(GroupId id) const;
  std::vector<std::pair<GroupId, const Group*>> iter() const;

  bool is_live(GroupId id) const {
    return id.index < slots.size() && id.index < generations.size() && slots[id.index].has_value() &&
           generations[id.index] == id.generation;
  }
  const Group* get(GroupId id) const { return is_live(id) ? &*slots[id.index] : nullptr; }
};

}  // namespace group
}  // namespace kelvane
