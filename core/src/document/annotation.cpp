#include "document/annotation.h"

#include <algorithm>

namespace kelvane {

void Annotations::add(Annotation annotation) {
  const std::size_t before = items.size();
  const std::uint32_t s = slot_insert(items, generations, free, std::move(annotation)).first;
  if (s >= before) return;
  // A reused slot starts without the side entries of its former occupant;
  // lists that do not reach the slot are left as they are.
  if (s < uids.size()) uids[s].reset();
  if (s < hidden.size()) hidden[s] = false;
  if (s < styles.size()) styles[s].reset();
}

std::vector<AnnotationId> Annotations::ids() const {
  std::vector<AnnotationId> out;
  for (std::size_t s = 0, n = std::min(items.size(), generations.size()); s < n; ++s)
    if (items[s]) out.push_back({static_cast<std::uint32_t>(s), generations[s]});
  return out;
}

std::vector<std::pair<AnnotationId, const Annotation*>> Annotations::iter() const {
  std::vector<std::pair<AnnotationId, const Annotation*>> out;
  for (std::size_t s = 0, n = std::min(items.size(), generations.size()); s < n; ++s)
    if (items[s]) out.emplace_back(AnnotationId{static_cast<std::uint32_t>(s), generations[s]}, &*items[s]);
  return out;
}

}  // namespace kelvane
