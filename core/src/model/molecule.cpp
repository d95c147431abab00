/*
 * Keeps a molecule as a graph in slot arrays and offers editing, traversal, copying and a JSON
 * form for its ids. An id pairs a slot index with a generation: removal empties the slot, advances
 * its generation and puts it on a free list, and a later addition takes the slot over under the
 * new generation. Ordinary bonds are listed in the adjacency of both ends, whereas multi-centre
 * bonds sit in a list of their own that adjacency does not mention. Component walks thus follow
 * ordinary bonds alone, and structure walks need an extra index to cross multi-centre ones.
 */
#include "model/molecule.h"

#include <algorithm>

namespace kelvane {

namespace {

// Gives bonds_of() something to return by reference when the atom is not live.
const std::vector<BondId> kNoBonds;

// For each atom slot, the multi-centre slots that name it as centre or member,
// in slot order; built once per walk so a walk stays linear.
std::vector<std::vector<std::uint32_t>> multis_by_atom(const Molecule& m) {
  std::vector<std::vector<std::uint32_t>> by_atom(m.atoms.size());
  for (std::uint32_t i = 0; i < m.multi_slots.size(); ++i) {
    const auto& slot = m.multi_slots[i];
    if (!slot) continue;
    auto note = [&](AtomId a) {
      // Slots are visited in rising order, so comparing with the last entry is enough to keep a
      // slot from being listed twice for one atom. Only the index is checked here; walk() compares
      // the full id.
      if (a.index < by_atom.size() && (by_atom[a.index].empty() || by_atom[a.index].back() != i))
        by_atom[a.index].push_back(i);
    };
    note(slot->centre);
    for (AtomId mem : slot->members) note(mem);
  }
  return by_atom;
}

// Depth-first walk from `start` with an explicit stack; with `by_atom` the
// members and centres of multi-centre bonds count as neighbours too.
void walk(const Molecule& m, AtomId start, std::vector<char>& visited,
          const std::vector<std::vector<std::uint32_t>>* by_atom, std::vector<AtomId>& out) {
  std::vector<AtomId> stack{start};
  // Atoms are marked when pushed, not when popped, so an atom reachable by several paths, as in a
  // ring, enters the stack and the output once. The start must be live, which the callers ensure.
  visited[start.index] = 1;
  auto consider = [&](AtomId n) {
    if (m.is_live(n) && !visited[n.index]) {
      visited[n.index] = 1;
      stack.push_back(n);
    }
  };
  while (!stack.empty()) {
    const AtomId a = stack.back();
    stack.pop_back();
    out.push_back(a);
    for (BondId b : m.adjacency[a.index])
      if (const Bond* bond = m.bond(b)) consider(bond->other(a));
    if (!by_atom) continue;
    for (std::uint32_t i : (*by_atom)[a.index]) {
      const MultiBond& mb = *m.multi_slots[i];
      // The index is keyed by slot number without generation, so confirm that this very atom is
      // the centre or a member before crossing the bond.
      if (mb.centre != a && std::find(mb.members.begin(), mb.members.end(), a) == mb.members.end()) continue;
      // From one member the walk reaches the centre and all the other members; those already
      // visited, including the atom itself, are dropped by consider().
      consider(mb.centre);
      for (AtomId mem : mb.members) consider(mem);
    }
  }
  // Sorting makes the result independent of the order in which bonds were followed.
  std::sort(out.begin(), out.end());
}

}  // namespace

// Any other word falls back to Default, so a misspelt word is not reported as an error.
DoublePlacement double_placement_from_word(std::string_view word) {
  if (word == "left") return DoublePlacement::Left;
  if (word == "center") return DoublePlacement::Center;
  if (word == "right") return DoublePlacement::Right;
  return DoublePlacement::Default;
}

// Reuses the most recently freed slot first. Its generation was advanced on removal, so the new id
// differs from the one the old atom had. When a slot is appended instead, atoms, atom_generations
// and adjacency must grow together, since one index serves all three.
AtomId Molecule::add_atom(Atom atom) {
  if (!free_atoms.empty()) {
    const std::uint32_t slot = free_atoms.back();
    free_atoms.pop_back();
    atoms[slot] = std::move(atom);
    adjacency[slot].clear();
    return AtomId{slot, atom_generations[slot]};
  }
  const auto slot = static_cast<std::uint32_t>(atoms.size());
  atoms.emplace_back(std::move(atom));
  atom_generations.push_back(0);
  adjacency.emplace_back();
  return AtomId{slot, 0};
}

// Refuses a bond from an atom to itself, a bond with an end that is not live, and a second bond
// between the same pair in either direction. Nothing is changed on refusal.
std::optional<BondId> Molecule::add_bond(AtomId a, AtomId b, BondOrder order, BondStereo stereo) {
  if (a == b) return std::nullopt;
  if (!is_live(a) || !is_live(b)) return std::nullopt;
  if (bond_between(a, b)) return std::nullopt;
  BondId id;
  if (!free_bonds.empty()) {
    const std::uint32_t slot = free_bonds.back();
    free_bonds.pop_back();
    id = BondId{slot, bond_generations[slot]};
    bonds[slot] = Bond{a, b, order, stereo, DoublePlacement::Default};
  } else {
    id = BondId{static_cast<std::uint32_t>(bonds.size()), 0};
    bonds.emplace_back(Bond{a, b, order, stereo, DoublePlacement::Default});
    bond_generations.push_back(0);
  }
  // Both ends must list the bond: walks and bond_between() look only at the list of the atom they
  // stand on.
  adjacency[a.index].push_back(id);
  adjacency[b.index].push_back(id);
  return id;
}

// Repeated members are merged before the size checks, so x, y, x counts as two and is accepted for
// a three-centre bond. The centre may not be among the members nor already share an ordinary bond
// with one of them.
bool Molecule::add_multi(AtomId centre, const std::vector<AtomId>& members, bool three_centre) {
  if (!is_live(centre)) return false;
  std::vector<AtomId> merged;
  merged.reserve(members.size());
  for (AtomId m : members) {
    if (!is_live(m) || m == centre) return false;
    if (std::find(merged.begin(), merged.end(), m) == merged.end()) merged.push_back(m);
  }
  if (merged.size() < 2 || (three_centre && merged.size() != 2)) return false;
  for (AtomId m : merged)
    if (bond_between(centre, m)) return false;
  // Compare sorted copies so that the same members in another order are recognised as a duplicate,
  // while the stored bond keeps the caller's order.
  std::vector<AtomId> sorted = merged;
  std::sort(sorted.begin(), sorted.end());
  for (const auto& slot : multi_slots) {
    if (!slot || slot->centre != centre || slot->members.size() != sorted.size()) continue;
    std::vector<AtomId> other = slot->members;
    std::sort(other.begin(), other.end());
    if (other == sorted) return false;
  }
  multi_slots.emplace_back(MultiBond{std::move(merged), centre, three_centre});
  return true;
}

// Unlinks a bond from its ends and frees its slot. The end named by keep is left alone, for a
// caller that has already emptied that atom's list.
std::optional<Bond> Molecule::remove_bond_inner(BondId bond, std::optional<AtomId> keep) {
  if (!is_live(bond)) return std::nullopt;
  const Bond& b = *bonds[bond.index];
  for (AtomId end : {b.first, b.second}) {
    if (keep && end == *keep) continue;
    if (end.index >= adjacency.size()) continue;
    auto& adj = adjacency[end.index];
    adj.erase(std::remove(adj.begin(), adj.end(), bond), adj.end());
  }
  // Moving from an optional leaves it engaged, so the reset below is what really empties the slot.
  // The reference b must not be used past this point.
  std::optional<Bond> out = std::move(bonds[bond.index]);
  bonds[bond.index].reset();
  ++bond_generations[bond.index];
  free_bonds.push_back(bond.index);
  return out;
}

// Removes the atom with its ordinary bonds and repairs the multi-centre ones. Returns the removed
// atom, or nullopt if the id was not live.
std::optional<Atom> Molecule::remove_atom(AtomId atom) {
  if (!is_live(atom)) return std::nullopt;
  // The list is taken out first and the atom passed as keep, so each removal edits only the
  // neighbour's list and not the one being iterated.
  std::vector<BondId> adj = std::move(adjacency[atom.index]);
  adjacency[atom.index].clear();
  for (BondId b : adj) remove_bond_inner(b, atom);
  for (auto& slot : multi_slots) {
    if (!slot) continue;
    if (slot->centre == atom) {
      slot.reset();
      continue;
    }
    auto& mem = slot->members;
    mem.erase(std::remove(mem.begin(), mem.end(), atom), mem.end());
    // A multi-centre bond that loses a member survives only if it still meets the size rules of
    // add_multi(): five members may shrink to four, but a three-centre bond left with one is
    // dropped. Emptied slots stay in place and are not reused.
    if (mem.size() < 2 || (slot->three_centre && mem.size() != 2)) slot.reset();
  }
  std::optional<Atom> out = std::move(atoms[atom.index]);
  atoms[atom.index].reset();
  ++atom_generations[atom.index];
  free_atoms.push_back(atom.index);
  return out;
}

// Ids come in slot order, which differs from insertion order once a freed slot has been reused.
std::vector<AtomId> Molecule::atom_ids() const {
  std::vector<AtomId> out;
  out.reserve(atom_count());
  for (std::uint32_t i = 0; i < atoms.size(); ++i)
    if (atoms[i]) out.push_back(AtomId{i, atom_generations[i]});
  return out;
}

std::vector<BondId> Molecule::bond_ids() const {
  std::vector<BondId> out;
  out.reserve(bond_count());
  for (std::uint32_t i = 0; i < bonds.size(); ++i)
    if (bonds[i]) out.push_back(BondId{i, bond_generations[i]});
  return out;
}

// The pointers refer into multi_slots, so do not hold them across add_multi() or remove_atom(),
// which can move or empty the entries.
std::vector<const MultiBond*> Molecule::multis() const {
  std::vector<const MultiBond*> out;
  for (const auto& slot : multi_slots)
    if (slot) out.push_back(&*slot);
  return out;
}

// Emptied slots remain in the list, so its size alone does not tell whether a multi-centre bond
// exists.
bool Molecule::has_multis() const {
  return std::any_of(multi_slots.begin(), multi_slots.end(), [](const auto& s) { return s.has_value(); });
}

// Returns the stored list itself, not a copy. Removing a bond erases from this list, so copy it
// before removing bonds in a loop.
const std::vector<BondId>& Molecule::bonds_of(AtomId a) const {
  if (!is_live(a)) return kNoBonds;
  return adjacency[a.index];
}

std::vector<AtomId> Molecule::neighbors(AtomId a) const {
  std::vector<AtomId> out;
  if (!is_live(a)) return out;
  out.reserve(adjacency[a.index].size());
  for (BondId b : adjacency[a.index])
    if (const Bond* bond = this->bond(b)) out.push_back(a == bond->first ? bond->second : bond->first);
  return out;
}

// Searching the list of a is enough because add_bond() registers each bond with both ends; the
// ends match in either order.
std::optional<BondId> Molecule::bond_between(AtomId a, AtomId b) const {
  if (!is_live(a)) return std::nullopt;
  for (BondId id : adjacency[a.index]) {
    const Bond* bond = this->bond(id);
    if (!bond) continue;
    if ((bond->first == a && bond->second == b) || (bond->first == b && bond->second == a)) return id;
  }
  return std::nullopt;
}

std::vector<AtomId> Molecule::component(AtomId a) const {
  std::vector<AtomId> out;
  if (!is_live(a)) return out;
  std::vector<char> visited(atoms.size(), 0);
  walk(*this, a, visited, nullptr, out);
  return out;
}

// One visited array is shared by all walks, so each live atom lands in exactly one group. Groups
// are ordered by their lowest slot.
std::vector<std::vector<AtomId>> Molecule::components() const {
  std::vector<std::vector<AtomId>> out;
  std::vector<char> visited(atoms.size(), 0);
  for (std::uint32_t i = 0; i < atoms.size(); ++i) {
    if (!atoms[i] || visited[i]) continue;
    std::vector<AtomId> comp;
    walk(*this, AtomId{i, atom_generations[i]}, visited, nullptr, comp);
    out.push_back(std::move(comp));
  }
  return out;
}

// Like component(), but atoms joined only through a multi-centre bond belong together too. Without
// such bonds the results agree, and building the index is skipped.
std::vector<AtomId> Molecule::structure(AtomId a) const {
  if (!has_multis()) return component(a);
  std::vector<AtomId> out;
  if (!is_live(a)) return out;
  std::vector<char> visited(atoms.size(), 0);
  const auto by_atom = multis_by_atom(*this);
  walk(*this, a, visited, &by_atom, out);
  return out;
}

std::vector<std::vector<AtomId>> Molecule::structures() const {
  if (!has_multis()) return components();
  std::vector<std::vector<AtomId>> out;
  std::vector<char> visited(atoms.size(), 0);
  // Built once for all the walks below, since nothing changes in between.
  const auto by_atom = multis_by_atom(*this);
  for (std::uint32_t i = 0; i < atoms.size(); ++i) {
    if (!atoms[i] || visited[i]) continue;
    std::vector<AtomId> s;
    walk(*this, AtomId{i, atom_generations[i]}, visited, &by_atom, s);
    out.push_back(std::move(s));
  }
  return out;
}

// Copies the chosen atoms and the bonds among them into a new molecule, and returns old and new
// ids in the order of ids. Asking for slots 7, 2, 7 gives the pairs 7 to 0 and 2 to 1.
std::pair<Molecule, std::vector<std::pair<AtomId, AtomId>>> Molecule::subgraph(const std::vector<AtomId>& ids) const {
  Molecule out;
  std::vector<std::pair<AtomId, AtomId>> pairs;
  // Old slot -> new id, for the live atoms copied.
  std::vector<std::optional<AtomId>> map(atoms.size());
  for (AtomId id : ids) {
    // Skips ids that are not live and repeats, so an atom is copied once.
    if (!is_live(id) || map[id.index]) continue;
    const AtomId n = out.add_atom(*atoms[id.index]);
    map[id.index] = n;
    pairs.emplace_back(id, n);
  }
  for (std::uint32_t i = 0; i < bonds.size(); ++i) {
    if (!bonds[i]) continue;
    const Bond& b = *bonds[i];
    if (!is_live(b.first) || !is_live(b.second)) continue;
    const auto& f = map[b.first.index];
    const auto& s = map[b.second.index];
    // A bond is carried over only when both of its ends were copied.
    if (f && s) out.add_bond(*f, *s, b.order, b.stereo);
  }
  for (const auto& slot : multi_slots) {
    if (!slot || !is_live(slot->centre) || !map[slot->centre.index]) continue;
    std::vector<AtomId> mem;
    for (AtomId m : slot->members)
      if (is_live(m) && map[m.index]) mem.push_back(*map[m.index]);
    // Members left out are dropped from the copy. The result is ignored on purpose: if too few
    // remain, add_multi() refuses and the bond is simply absent.
    out.add_multi(*map[slot->centre.index], mem, slot->three_centre);
  }
  return {std::move(out), std::move(pairs)};
}

// ---- JSON forms -----------------------------------------------------------

namespace {

// Describes the value found, for error messages. Scalars show their content, with strings quoted
// and escaped by dump(), while arrays and objects are named by kind only.
template <typename J>
std::string type_desc(const J& v) {
  using nlohmann::detail::value_t;
  switch (v.type()) {
    case value_t::null: return "null";
    case value_t::boolean: return std::string("boolean `") + (v.template get<bool>() ? "true" : "false") + "`";
    case value_t::number_integer: return "integer `" + std::to_string(v.template get<std::int64_t>()) + "`";
    case value_t::number_unsigned: return "integer `" + std::to_string(v.template get<std::uint64_t>()) + "`";
    case value_t::number_float: return "floating point `" + v.dump() + "`";
    case value_t::string: return "string " + v.dump();
    case value_t::array: return "sequence";
    case value_t::object: return "map";
    default: return "value";
  }
}

template <typename J>
std::expected<std::uint32_t, std::string> read_u32(const J& v) {
  // Must be tested first, because is_number_integer() is also true for unsigned values. 4294967295
  // is the largest value accepted; 4294967296 is an invalid value.
  if (v.is_number_unsigned()) {
    const auto u = v.template get<std::uint64_t>();
    if (u <= 0xFFFFFFFFu) return static_cast<std::uint32_t>(u);
    return std::unexpected("invalid value: integer `" + std::to_string(u) + "`, expected u32");
  }
  // The parser stores negative numbers as signed, so -3 ends here and is reported as an invalid
  // value, not an invalid type.
  if (v.is_number_integer()) {
    return std::unexpected("invalid value: integer `" + std::to_string(v.template get<std::int64_t>()) +
                           "`, expected u32");
  }
  return std::unexpected("invalid type: " + type_desc(v) + ", expected u32");
}

// Accepts two forms of an id, [3, 1] and {"index": 3, "generation": 1}. The name is used only in
// error text. Whether the id exists in a molecule is not checked.
template <typename Id, typename J>
std::expected<Id, std::string> read_id(const J& v, const char* name) {
  const std::string expect = std::string("struct ") + name;
  if (v.is_array()) {
    if (v.size() != 2)
      return std::unexpected("invalid length " + std::to_string(v.size()) + ", expected " + expect +
                             " with 2 elements");
    auto i = read_u32(v[0]);
    if (!i) return std::unexpected(i.error());
    auto g = read_u32(v[1]);
    if (!g) return std::unexpected(g.error());
    return Id{*i, *g};
  }
  if (v.is_object()) {
    // Optionals tell a missing field from 0, which is a valid index and generation.
    std::optional<std::uint32_t> index, generation;
    for (auto it = v.begin(); it != v.end(); ++it) {
      // Other keys are ignored, so an object with extra fields still reads as an id.
      if (it.key() != "index" && it.key() != "generation") continue;
      auto n = read_u32(it.value());
      if (!n) return std::unexpected(n.error());
      (it.key() == "index" ? index : generation) = *n;
    }
    if (!index) return std::unexpected(std::string("missing field `index`"));
    if (!generation) return std::unexpected(std::string("missing field `generation`"));
    return Id{*index, *generation};
  }
  return std::unexpected("invalid type: " + type_desc(v) + ", expected " + expect);
}

}  // namespace

// Writes the object form that read_id() accepts; ordered_json keeps index ahead of generation in
// the output.
nlohmann::ordered_json atom_id_json(AtomId id) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["index"] = id.index;
  j["generation"] = id.generation;
  return j;
}

nlohmann::ordered_json bond_id_json(BondId id) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["index"] = id.index;
  j["generation"] = id.generation;
  return j;
}

// The two JSON classes are distinct types, so each has its own overload and the shared template
// does the reading.
std::expected<AtomId, std::string> atom_id_from_json(const nlohmann::json& v) { return read_id<AtomId>(v, "AtomId"); }
std::expected<BondId, std::string> bond_id_from_json(const nlohmann::json& v) { return read_id<BondId>(v, "BondId"); }
std::expected<AtomId, std::string> atom_id_from_json(const nlohmann::ordered_json& v) {
  return read_id<AtomId>(v, "AtomId");
}
std::expected<BondId, std::string> bond_id_from_json(const nlohmann::ordered_json& v) {
  return read_id<BondId>(v, "BondId");
}

}  // namespace kelvane
