/*
 * Finds one placement of a pattern molecule inside a target by iterative backtracking. find
 * collects the live atoms of both, takes a placing order from placing_order, gathers target facts
 * when a pattern atom asks for them, and hands over to place. place writes a tentative target atom
 * into mapping, descends one depth and undoes the choice when the deeper levels run out; Fit reads
 * that same mapping by reference to judge the next candidate. Atoms are addressed both by slot
 * (the index in an AtomId) and by position in a list of live atoms, so the position tables
 * translate between them.
 */
#include "chem/substructure.h"

#include <algorithm>
#include <limits>

#include "chem/rings.h"
#include "chem/valence.h"

namespace kelvane::substructure {

namespace {

// Clamps instead of letting the cast wrap: 256 would otherwise become 0 and read as "no ring
// bonds".
std::uint8_t saturate_u8(std::size_t n) {
  return static_cast<std::uint8_t>(std::min<std::size_t>(n, std::numeric_limits<std::uint8_t>::max()));
}

// Calls `f` with each live neighbour of `a` through a live bond, in bond
// order, while it returns true; false when `f` stopped the walk.
template <typename F>
bool each_neighbour(const Molecule& m, AtomId a, F f) {
  for (BondId b : m.bonds_of(a)) {
    const Bond* bond = m.bond(b);
    if (!bond || !m.is_live(bond->other(a))) continue;
    if (!f(bond->other(a), *bond)) return false;
  }
  return true;
}

// An aromatic bond on either side matches a single or double one on the other, so a Kekule drawing
// and an aromatic one find each other. Other orders match themselves only.
bool orders_match(BondOrder a, BondOrder b) {
  if (a == b) return true;
  const auto kekule = [](BondOrder o) { return o == BondOrder::Single || o == BondOrder::Double; };
  return (a == BondOrder::Aromatic && kekule(b)) || (b == BondOrder::Aromatic && kekule(a));
}

// A ring value of 0 demands no ring bond, 1 at least one, and 2 exactly ring_count; other values
// set no condition. With ring 2 and ring_count 3, an atom with two ring bonds fails.
bool props_hold(const QueryProps& p, const query::AtomFacts& f) {
  if (p.ring == 0 && f.ring_bonds != 0) return false;
  if (p.ring == 1 && f.ring_bonds == 0) return false;
  if (p.ring == 2 && f.ring_bonds != p.ring_count) return false;
  if ((p.aromatic == 0 || p.aromatic == 1) && f.aromatic != (p.aromatic == 1)) return false;
  if (p.degree && *p.degree != f.degree) return false;
  return true;
}

// Holds references only, so changes place makes to mapping are visible at the next call, and a Fit
// must not outlive the tables it was built from.
struct Fit {
  const Molecule& pattern;
  const Molecule& target;
  const std::vector<AtomId>& pattern_atoms;
  const std::vector<std::optional<AtomId>>& mapping;
  const query::Facts& facts;
  const std::vector<std::optional<Query>>& queries;
  const std::vector<std::size_t>& position;  // pattern atom slot -> position

  // Whether pattern position p may be mapped onto target atom t.
  bool operator()(std::size_t p, AtomId t) const {
    const AtomId q = pattern_atoms[p];
    const Atom* qa = pattern.atom(q);
    const Atom* ta = target.atom(t);
    if (!qa || !ta) return false;
    // A parsed query replaces the element comparison; a position without one needs the same
    // element.
    if (queries[p]) {
      if (!query::fits(*queries[p], ta->element)) return false;
    } else if (qa->element != ta->element) {
      return false;
    }
    // A pattern charge of 0 sets no condition, so a neutral pattern nitrogen also fits N+, while a
    // pattern N+ needs a target charge of exactly +1.
    if (qa->charge != 0 && qa->charge != ta->charge) return false;
    if (query::has_props(qa->query)) {
      const auto it = facts.find(t);
      if (it == facts.end() || !props_hold(qa->query, it->second)) return false;
    }
    if (qa->hydrogens) {
      const std::uint8_t th = ta->hydrogens ? *ta->hydrogens : valence::implicit_hydrogens(target, t).value_or(0);
      if (th != *qa->hydrogens) return false;
    }
    // A cheap rejection before the bond walk: two pattern atoms never share a target atom, so an
    // atom with three pattern bonds cannot fit one with two.
    if (pattern.bonds_of(q).size() > target.bonds_of(t).size()) return false;
    // Every pattern bond to a mapped atom needs a matching target bond.
    return each_neighbour(pattern, q, [&](AtomId other, const Bond& bond) {
      const std::size_t k = position[other.index];
      // Bonds to atoms not placed yet pass here; they are tested when their other end is placed.
      if (k >= mapping.size() || !mapping[k]) return true;
      const auto tb = target.bond_between(t, *mapping[k]);
      return tb && orders_match(bond.order, target.bond(*tb)->order);
    });
  }
};

}  // namespace

query::Facts facts(const Molecule& target) {
  const std::vector<Ring> rings = rings::perceive(target);
  // Flags per bond rather than counts per ring, so a bond shared by two fused rings counts once: a
  // fusion atom of naphthalene gets 3 ring bonds, not 4.
  std::vector<bool> in_ring(target.bond_slots(), false);
  for (const Ring& r : rings) {
    const std::size_t n = r.atoms.size();
    for (std::size_t i = 0; i < n; ++i)
      if (const auto b = target.bond_between(r.atoms[i], r.atoms[(i + 1) % n])) in_ring[b->index] = true;
  }
  std::vector<std::size_t> ring_bonds(target.atom_slots(), 0);
  for (BondId id : target.bond_ids()) {
    if (!in_ring[id.index]) continue;
    const Bond& b = *target.bond(id);
    ++ring_bonds[b.first.index];
    ++ring_bonds[b.second.index];
  }
  query::Facts out;
  out.reserve(target.atom_count());
  for (AtomId id : target.atom_ids()) {
    query::AtomFacts f;
    for (BondId b : target.bonds_of(id))
      if (const Bond* bond = target.bond(b); bond && bond->order == BondOrder::Aromatic) f.aromatic = true;
    f.ring_bonds = saturate_u8(ring_bonds[id.index]);
    f.degree = saturate_u8(target.bonds_of(id).size());
    out.emplace(id, f);
  }
  return out;
}

// Picks the lowest frontier position each time. With bonds 0-2 and 2-1 the order is 0, 2, 1, so
// atom 1 is placed when its neighbour already restricts it.
std::vector<std::size_t> placing_order(const Molecule& pattern, const std::vector<AtomId>& pattern_atoms) {
  const std::size_t n = pattern_atoms.size();
  // Position of each pattern atom slot.
  std::vector<std::size_t> position(pattern.atom_slots(), n);
  for (std::size_t i = 0; i < n; ++i)
    if (pattern_atoms[i].index < position.size()) position[pattern_atoms[i].index] = i;
  std::vector<bool> placed(n, false);
  std::set<std::size_t> frontier;  // unplaced positions bonded to a placed one
  std::vector<std::size_t> order;
  order.reserve(n);
  // Only moves forward, since placed flags are not cleared. The loop condition guarantees an
  // unplaced position, which keeps the search for it in bounds.
  std::size_t lowest = 0;
  while (order.size() < n) {
    std::size_t pick;
    if (!frontier.empty()) {
      pick = *frontier.begin();
      frontier.erase(frontier.begin());
    } else {
      while (placed[lowest]) ++lowest;
      pick = lowest;
    }
    placed[pick] = true;
    order.push_back(pick);
    const AtomId a = pattern_atoms[pick];
    each_neighbour(pattern, a, [&](AtomId other, const Bond&) {
      const std::size_t pos = position[other.index];
      if (pos < n && !placed[pos]) frontier.insert(pos);
      return true;
    });
  }
  return order;
}

// Runs the whole search below `depth` with an explicit stack instead of recursion. The caller must
// already have mapped the positions order[0] to order[depth - 1].
void place(const Molecule& pattern, const Molecule& target, const std::vector<AtomId>& pattern_atoms,
           const std::vector<AtomId>& target_atoms, const std::vector<std::size_t>& order, std::size_t depth,
           std::vector<std::optional<AtomId>>& mapping, std::vector<bool>& used, const query::Facts& facts,
           std::optional<std::vector<AtomId>>& result, Seen& seen) {
  if (result) return;
  // Labels are parsed once per search, not once per candidate.
  std::vector<std::optional<Query>> queries(pattern_atoms.size());
  for (std::size_t p = 0; p < pattern_atoms.size(); ++p)
    if (const Atom* a = pattern.atom(pattern_atoms[p]); a && a->element.number == 0 && a->label)
      queries[p] = query::parse(*a->label);
  std::vector<std::size_t> position(pattern.atom_slots(), pattern_atoms.size());
  for (std::size_t p = 0; p < pattern_atoms.size(); ++p)
    if (pattern_atoms[p].index < position.size()) position[pattern_atoms[p].index] = p;
  const Fit fit{pattern, target, pattern_atoms, mapping, facts, queries, position};

  // Target position of each target atom slot.
  std::vector<std::size_t> target_position(target.atom_slots(), target_atoms.size());
  for (std::size_t j = 0; j < target_atoms.size(); ++j)
    if (target_atoms[j].index < target_position.size()) target_position[target_atoms[j].index] = j;

  // An explicit stack: per depth, the target positions to try, the next one
  // to try and the one chosen. A pattern atom bonded to a mapped one can only
  // go to a target neighbour of that atom's image, so only those are tried,
  // in target order: the same candidates the full scan would accept.
  const std::size_t end = order.size();
  // A depth equal to `end` is valid and goes straight to reporting the mapping; the extra element
  // in the stack vectors is for that level.
  if (depth > end) return;
  std::vector<std::size_t> chosen(end + 1, 0), next(end + 1, 0);
  std::vector<std::vector<std::size_t>> candidates(end + 1);
  std::vector<bool> scan_all(end + 1, true);
  const auto enter = [&](std::size_t d) {
    next[d] = 0;
    scan_all[d] = true;
    if (d >= end) return;
    const AtomId q = pattern_atoms[order[d]];
    // The first mapped neighbour narrows the candidates to its image's
    // neighbours.
    each_neighbour(pattern, q, [&](AtomId other, const Bond&) {
      const std::size_t k = position[other.index];
      if (k >= mapping.size() || !mapping[k]) return true;
      auto& list = candidates[d];
      list.clear();
      each_neighbour(target, *mapping[k], [&](AtomId t, const Bond&) {
        if (target_position[t.index] < target_atoms.size()) list.push_back(target_position[t.index]);
        return true;
      });
      // Sorting restores target order, because the neighbours arrive in bond order.
      std::sort(list.begin(), list.end());
      list.erase(std::unique(list.begin(), list.end()), list.end());
      scan_all[d] = false;
      // Stops at the first mapped neighbour. Bonds to other mapped neighbours are still checked by
      // Fit.
      return false;
    });
  };
  const auto undo = [&](std::size_t d) {
    used[chosen[d]] = false;
    mapping[order[d]].reset();
  };
  std::size_t d = depth;
  enter(d);
  while (true) {
    if (d >= end) {
      std::vector<AtomId> match;
      match.reserve(pattern_atoms.size());
      for (const auto& t : mapping) match.push_back(t.value_or(AtomId{}));
      // Sorted so that symmetric placements on the same atoms compare equal: the twelve ways of
      // laying benzene on itself are one entry in seen. A set already seen falls through to
      // backtracking.
      std::vector<AtomId> sorted = match;
      std::sort(sorted.begin(), sorted.end());
      if (seen.insert(std::move(sorted)).second) {
        result = std::move(match);
        // Releases the levels this call placed, so mapping and used go back to the caller
        // unchanged on success too.
        for (std::size_t k = depth; k < d; ++k) undo(k);
        return;
      }
    } else {
      const std::size_t p = order[d];
      const std::size_t count = scan_all[d] ? target_atoms.size() : candidates[d].size();
      bool descended = false;
      for (std::size_t i = next[d]; i < count; ++i) {
        const std::size_t j = scan_all[d] ? i : candidates[d][i];
        if (used[j] || !fit(p, target_atoms[j])) continue;
        mapping[p] = target_atoms[j];
        used[j] = true;
        chosen[d] = j;
        // Saved before descending, so that coming back to this depth resumes with the following
        // candidate.
        next[d] = i + 1;
        ++d;
        enter(d);
        descended = true;
        break;
      }
      if (descended) continue;
    }
    // Nothing is left at the starting depth, so the search is exhausted. Otherwise the level above
    // gives up its choice and tries its next one.
    if (d == depth) return;
    --d;
    undo(d);
  }
}

std::optional<std::vector<AtomId>> find(const Molecule& pattern, const Molecule& target) {
  const std::vector<AtomId> pattern_atoms = pattern.atom_ids();
  // Without this, an empty pattern would complete at depth 0 and report an empty match.
  if (pattern_atoms.empty()) return std::nullopt;
  const std::vector<AtomId> target_atoms = target.atom_ids();
  const std::vector<std::size_t> order = placing_order(pattern, pattern_atoms);
  bool any_props = false;
  for (AtomId a : pattern_atoms) any_props = any_props || query::has_props(pattern.atom(a)->query);
  // Computing facts means perceiving the target's rings, so it is skipped when no pattern atom has
  // query properties.
  const query::Facts target_facts = any_props ? facts(target) : query::Facts{};
  std::vector<std::optional<AtomId>> mapping(pattern_atoms.size());
  std::vector<bool> used(target_atoms.size(), false);
  std::optional<std::vector<AtomId>> result;
  Seen seen;
  place(pattern, target, pattern_atoms, target_atoms, order, 0, mapping, used, target_facts, result, seen);
  return result;
}

}  // namespace kelvane::substructure
