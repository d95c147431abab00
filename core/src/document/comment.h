// Review comments pinned to atoms, annotations or an area of the drawing,
// with replies and attached files, in a generational store.
#pragma once

#include <array>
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

struct CommentId {
  std::uint32_t index = 0;
  std::uint32_t generation = 0;
  friend constexpr bool operator==(const CommentId&, const CommentId&) = default;
  friend constexpr auto operator<=>(const CommentId&, const CommentId&) = default;
};

namespace comment {

// A file attached to a comment or a reply. `asset` is the key of its bytes
// among the document's side files (empty when the document lacks them).
struct Attachment {
  std::string name;
  std::string mime;
  std::uint64_t size = 0;
  std::string asset;
  std::string remote;
  friend bool operator==(const Attachment&, const Attachment&) = default;
};

}  // namespace comment

struct Reply {
  std::string body;
  std::string author;
  std::int64_t at = 0;
  std::vector<comment::Attachment> files;
  friend bool operator==(const Reply&, const Reply&) = default;
};

struct Comment {
  std::string body;
  std::string author;
  std::int64_t at = 0;
  bool resolved = false;
  std::vector<AtomId> atoms;         // ascending, no repeats
  std::vector<AnnotationId> notes;   // ascending, no repeats
  bool orphaned = false;
  std::vector<Reply> replies;
  std::optional<std::array<double, 4>> region;
  std::vector<comment::Attachment> files;
  friend bool operator==(const Comment&, const Comment&) = default;
};

struct Comments {
  std::vector<std::optional<Comment>> slots;
  std::vector<std::uint32_t> generations;
  std::vector<std::uint32_t> free;

  // Stores a comment with the body trimmed and the pins sorted without
  // repeats; a blank body stores nothing.
  std::optional<CommentId> add(std::string_view body, std::vector<AtomId> atoms, std::vector<AnnotationId> notes,
                               std::int64_t at);

  bool is_live(CommentId id) const {
    return id.index < slots.size() && id.index < generations.size() && slots[id.index].has_value() &&
           generations[id.index] == id.generation;
  }
  const Comment* get(CommentId id) const { return is_live(id) ? &*slots[id.index] : nullptr; }
  Comment* get_mut(CommentId id) { return is_live(id) ? &*slots[id.index] : nullptr; }

  // Occupied slots in slot order.
  std::vector<std::pair<CommentId, const Comment*>> iter() const;
};

}  // namespace kelvane
