/*
 * Adds comments to a slot store and lists the occupied slots, pairing slot number and generation
 * as the id.
 */
#include "document/comment.h"

#include <algorithm>

#include "text/text.h"

namespace kelvane {

namespace {

template <typename T>
void sort_unique(std::vector<T>& v) {
  // unique drops only neighbouring repeats, so sorting comes first: 5, 2, 5 ends as 2, 5.
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

}  // namespace

std::optional<CommentId> Comments::add(std::string_view body, std::vector<AtomId> atoms,
                                       std::vector<AnnotationId> notes, std::int64_t at) {
  const std::string_view trimmed = text::trim(body);
  // A blank body is refused before any slot is taken.
  if (trimmed.empty()) return std::nullopt;
  sort_unique(atoms);
  sort_unique(notes);
  Comment c;
  c.body = std::string(trimmed);
  c.at = at;
  c.atoms = std::move(atoms);
  c.notes = std::move(notes);

  const auto [s, g] = slot_insert(slots, generations, free, std::move(c));
  return CommentId{s, g};
}

// The pointers lead into slots, not to copies, so they must not outlive the stored comments.
std::vector<std::pair<CommentId, const Comment*>> Comments::iter() const {
  std::vector<std::pair<CommentId, const Comment*>> out;
  for (std::size_t s = 0, n = std::min(slots.size(), generations.size()); s < n; ++s)
    if (slots[s]) out.emplace_back(CommentId{static_cast<std::uint32_t>(s), generations[s]}, &*slots[s]);
  return out;
}

}  // namespace kelvane
