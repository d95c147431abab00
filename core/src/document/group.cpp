#include "document/group.h"

#include <algorithm>
#include <unordered_map>

#include "text/text.h"

namespace kelvane::group {

namespace {

constexpr std::uint32_t kNone = UINT32_MAX;

template <typename T>
void sort_unique(std::vector<T>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

template <typename T>
void remove_sorted_members(std::vector<T>& from, const std::vector<T>& sorted_gone) {
  std::erase_if(from, [&](const T& x) { return std::binary_search(sorted_gone.begin(), sorted_gone.end(), x); });
}

}  // namespace

GroupId Groups::insert(Group group) {
  const auto [s, g] = slot_insert(slots, generations, free, std::move(group));
  return GroupId{s, g};
}

std::optional<GroupId> Groups::add(const std::vector<AtomId>& atoms, const std::vector<AnnotationId>& notes) {
  if (atoms.empty() && notes.empty()) return std::nullopt;
  const std::uint32_t n = static_cast<std::uint32_t>(std::min(slots.size(), generations.size()));
  const auto id_of = [&](std::uint32_t s) { return GroupId{s, generations[s]}; };

  // The group holding each selected item directly: the first slot listing it.
  // Only the selection is indexed, so one call is linear in the members.
  std::unordered_map<AtomId, std::uint32_t> atom_holder;
  std::unordered_map<AnnotationId, std::uint32_t> note_holder;
  atom_holder.reserve(atoms.size());
  note_holder.reserve(notes.size());
  for (const AtomId a : atoms) atom_holder.try_emplace(a, kNone);
  for (const AnnotationId a : notes) note_holder.try_emplace(a, kNone);
  for (std::uint32_t s = 0; s < n; ++s) {
    if (!slots[s]) continue;
    for (const AtomId a : slots[s]->atoms)
      if (auto it = atom_holder.find(a); it != atom_holder.end() && it->second == kNone) it->second = s;
    for (const AnnotationId a : slots[s]->notes)
      if (auto it = note_holder.find(a); it != note_holder.end() && it->second == kNone) it->second = s;
  }

  // Item holders in item order: atoms first, then annotations.
  std::vector<std::uint32_t> holders;
  holders.reserve(atoms.size() + notes.size());
  for (const AtomId a : atoms) holders.push_back(atom_holder.at(a));
  for (const AnnotationId a : notes) holders.push_back(note_holder.at(a));

  // Chains (innermost first) depend only on the holder, so each is built once.
  std::vector<std::vector<std::uint32_t>> chains(n);
  std::vector<char> chain_built(n, 0);
  std::vector<std::uint32_t> in_chain(n, kNone);  // stamp: the holder whose chain holds the slot
  std::vector<std::uint32_t> distinct;            // holders in first-seen order
  bool some_unheld = false;
  for (const std::uint32_t h : holders) {
    if (h == kNone) {
      some_unheld = true;
      continue;
    }
    if (chain_built[h]) continue;
    chain_built[h] = 1;
    distinct.push_back(h);
    auto& chain = chains[h];
    chain.push_back(h);
    in_chain[h] = h;
    for (std::uint32_t cur = h;;) {
      const auto& parent = slots[cur]->parent;
      if (!parent || !is_live(*parent) || in_chain[parent->index] == h) break;
      cur = parent->index;
      chain.push_back(cur);
      in_chain[cur] = h;
    }
  }

  // The enclosing group: innermost group of the first item's chain that lies
  // in every item's chain.
  std::optional<std::uint32_t> enclosing;
  if (!some_unheld && !distinct.empty()) {
    std::vector<std::uint32_t> count(n, 0);
    for (const std::uint32_t h : distinct)
      for (const std::uint32_t g : chains[h]) ++count[g];
    for (const std::uint32_t g : chains[holders.front()])
      if (count[g] == distinct.size()) {
        enclosing = g;
        break;
      }
  }

  std::optional<GroupId> parent;
  if (enclosing) {
    // Gather the enclosing group's whole content through its descendants.
    std::vector<std::vector<std::uint32_t>> kids(n);
    for (std::uint32_t t = 0; t < n; ++t)
      if (slots[t] && slots[t]->parent && is_live(*slots[t]->parent)) kids[slots[t]->parent->index].push_back(t);
    std::vector<char> seen(n, 0);
    std::vector<std::uint32_t> stack{*enclosing};
    seen[*enclosing] = 1;
    bool covered = true;  // every gathered item is selected
    while (!stack.empty() && covered) {
      const std::uint32_t g = stack.back();
      stack.pop_back();
      for (const AtomId a : slots[g]->atoms)
        if (!atom_holder.contains(a)) covered = false;
      for (const AnnotationId a : slots[g]->notes)
        if (!note_holder.contains(a)) covered = false;
      for (const std::uint32_t k : kids[g])
        if (!seen[k]) {
          seen[k] = 1;
          stack.push_back(k);
        }
    }
    parent = covered ? slots[*enclosing]->parent : std::optional<GroupId>(id_of(*enclosing));
  }

  // Sort each item in: the outermost group of its chain below the parent
  // moves under the new group whole; an item with nothing below the parent
  // becomes a direct member.
  std::vector<std::uint32_t> moving;
  std::vector<char> is_moving(n, 0);
  std::vector<AtomId> direct_atoms;
  std::vector<AnnotationId> direct_notes;
  for (std::size_t i = 0; i < holders.size(); ++i) {
    const std::uint32_t h = holders[i];
    std::optional<std::uint32_t> outermost;
    if (h != kNone) {
      const auto& chain = chains[h];
      std::size_t cut = chain.size();
      if (parent)
        for (std::size_t k = 0; k < chain.size(); ++k)
          if (id_of(chain[k]) == *parent) {
            cut = k;
            break;
          }
      if (cut > 0) outermost = chain[cut - 1];
    }
    if (outermost) {
      if (!is_moving[*outermost]) {
        is_moving[*outermost] = 1;
        moving.push_back(*outermost);
      }
    } else if (i < atoms.size()) {
      direct_atoms.push_back(atoms[i]);
    } else {
      direct_notes.push_back(notes[i - atoms.size()]);
    }
  }
  sort_unique(direct_atoms);
  sort_unique(direct_notes);

  if (moving.size() == 1 && direct_atoms.empty() && direct_notes.empty()) return id_of(moving.front());

  if (parent && is_live(*parent)) {
    Group& p = *slots[parent->index];
    remove_sorted_members(p.atoms, direct_atoms);
    remove_sorted_members(p.notes, direct_notes);
  }
  Group fresh;
  fresh.atoms = std::move(direct_atoms);
  fresh.notes = std::move(direct_notes);
  fresh.parent = parent;
  const GroupId id = insert(std::move(fresh));
  for (const std::uint32_t g : moving)
    if (slots[g]) slots[g]->parent = id;
  return id;
}

void Groups::set_name(GroupId id, std::string_view name) {
  if (!is_live(id)) return;
  const std::string_view t = text::trim(name);
  if (t.empty()) {
    slots[id.index]->name.reset();
    return;
  }
  std::size_t pos = 0;
  for (std::size_t chars = 0; chars < max_name_chars && pos < t.size(); ++chars) text::next_char(t, pos);
  slots[id.index]->name = std::string(t.substr(0, pos));
}

void Groups::set_component(GroupId id, std::optional<std::string> component) {
  if (!is_live(id)) return;
  auto& slot = slots[id.index]->component;
  if (component && !text::is_blank(*component) && component->size() <= max_component_bytes)
    slot = std::move(component);
  else
    slot.reset();
}

void Groups::dissolve_stragglers() {
  for (;;) {
    const std::uint32_t n = static_cast<std::uint32_t>(std::min(slots.size(), generations.size()));
    std::vector<char> has_child(n, 0);
    for (std::uint32_t t = 0; t < n; ++t)
      if (slots[t] && slots[t]->parent && is_live(*slots[t]->parent)) has_child[slots[t]->parent->index] = 1;
    std::vector<std::uint32_t> stragglers;
    for (std::uint32_t s = 0; s < n; ++s)
      if (slots[s] && slots[s]->atoms.empty() && slots[s]->notes.empty() && !has_child[s]) stragglers.push_back(s);
    if (stragglers.empty()) return;
    // A straggler has no children to re-parent and no members to hand up,
    // and removing one gives no other straggler any, so dissolving it only
    // empties its slot. Its generation stays until the slot is reused.
    for (const std::uint32_t s : stragglers) {
      slots[s].reset();
      free.push_back(s);
    }
  }
}

std::vector<GroupId> Groups::children(GroupId id) const {
  std::vector<GroupId> out;
  if (!is_live(id)) return out;
  for (std::uint32_t t = 0, n = static_cast<std::uint32_t>(std::min(slots.size(), generations.size())); t < n; ++t)
    if (slots[t] && slots[t]->parent == id) out.push_back({t, generations[t]});
  return out;
}

std::vector<std::pair<GroupId, const Group*>> Groups::iter() const {
  std::vector<std::pair<GroupId, const Group*>> out;
  for (std::uint32_t s = 0, n = static_cast<std::uint32_t>(std::min(slots.size(), generations.size())); s < n; ++s)
    if (slots[s]) out.emplace_back(GroupId{s, generations[s]}, &*slots[s]);
  return out;
}

}  // namespace kelvane::group
