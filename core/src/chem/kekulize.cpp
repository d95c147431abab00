#include "chem/kekulize.h"

#include <algorithm>

#include "chem/valence.h"

namespace kelvane::kekulize {
namespace {

// Candidate neighbours of every atom, flattened, with the double-bond test
// cached per atom.
struct Graph {
  std::vector<std::uint32_t> start;  // per atom slot + 1
  std::vector<AtomId> nb;
  std::vector<std::int8_t> takes;  // -1 unknown, 0, 1

  Graph(const Molecule& m, const CandidateBonds& c) : start(m.atom_slots() + 1, 0), takes(m.atom_slots(), -1) {
    for (std::uint32_t a = 0; a < m.atom_slots(); ++a) {
      start[a] = static_cast<std::uint32_t>(nb.size());
      if (!m.atoms[a].has_value()) continue;
      for (BondId id : m.adjacency[a]) {
        if (!c.contains(id)) continue;
        const Bond* b = m.bond(id);
        if (b == nullptr) continue;
        nb.push_back(b->first.index == a ? b->second : b->first);
      }
    }
    start[m.atom_slots()] = static_cast<std::uint32_t>(nb.size());
  }
  std::uint32_t begin(AtomId a) const { return a.index + 1 < start.size() ? start[a.index] : 0; }
  std::uint32_t end(AtomId a) const { return a.index + 1 < start.size() ? start[a.index + 1] : 0; }
  bool takes_double(const Molecule& m, AtomId a) {
    if (a.index >= takes.size()) return false;
    if (takes[a.index] < 0) takes[a.index] = valence::takes_aromatic_double(m, a) ? 1 : 0;
    return takes[a.index] == 1;
  }
};

// Atoms known to reach no unmatched atom along alternating paths. Such an
// atom stays dead while the matching grows (an augmenting path never meets
// the alternating reach of a dead atom), so searches may skip it: its search
// would fail and only mark atoms that lead nowhere.
struct DeadSet {
  std::vector<std::uint8_t> dead;          // per atom slot
  std::vector<std::uint32_t> visit_time;   // per atom slot, valid while visited
  std::uint32_t clock = 0;
};

// Depth-first search for an augmenting path, with an explicit stack so that
// long alternating paths cannot exhaust the call stack. With `ds`, dead atoms
// are skipped and atoms whose whole search failed without leaning on an atom
// outside it are marked dead; the path found is the same either way.
bool augment_in(const Molecule& m, Graph& g, AtomId root, Visited& visited, Partners& partners,
                DeadSet* ds = nullptr) {
  struct Frame {
    AtomId u;
    std::uint32_t pos;
    std::uint32_t end;
    AtomId v;
    std::uint32_t start;  // visit time of the atom through which u was entered
    std::uint32_t low;    // earliest visit time of a live atom outside reach that blocked the search
  };
  std::vector<Frame> stack;
  const std::uint32_t never = UINT32_MAX;
  stack.push_back({root, g.begin(root), g.end(root), {}, 0, never});
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.pos >= f.end) {
      const Frame done = f;
      stack.pop_back();
      if (ds != nullptr && !stack.empty()) {
        if (done.low >= done.start) ds->dead[done.u.index] = 1;
        stack.back().low = std::min(stack.back().low, done.low);
      }
      continue;
    }
    const AtomId v = g.nb[f.pos++];
    if (visited.contains(v)) {
      if (ds != nullptr) {
        const std::optional<AtomId> w = partners.get(v);
        if (!w || !ds->dead[w->index]) f.low = std::min(f.low, ds->visit_time[v.index]);
      }
      continue;
    }
    if (!g.takes_double(m, v)) continue;
    visited.add(v);
    f.v = v;
    const std::optional<AtomId> w = partners.get(v);
    if (!w) {
      for (auto it = stack.rbegin(); it != stack.rend(); ++it) partners.set(it->u, it->v);
      return true;
    }
    if (ds != nullptr) {
      ds->visit_time[v.index] = ds->clock++;
      if (ds->dead[w->index]) continue;
      stack.push_back({*w, g.begin(*w), g.end(*w), {}, ds->visit_time[v.index], never});
    } else {
      stack.push_back({*w, g.begin(*w), g.end(*w), {}, 0, never});
    }
  }
  return false;
}

// Perfect matching of one connected part of the graph that has an odd cycle
// (azulene, a fullerene), where the alternating search above can miss a
// matching that exists: Edmonds' search, which shrinks each odd cycle it
// meets (a blossom) into one atom. Atoms are numbered by their place in
// `atoms`; a greedy pass pairs most of them, then every atom still alone
// must find an augmenting path. An atom that finds none stays alone in every
// maximum matching, so the first such atom ends the search.
class GeneralMatching {
 public:
  GeneralMatching(const Molecule& m, Graph& g, const std::vector<AtomId>& atoms, std::vector<std::uint32_t>& local)
      : n_(static_cast<std::uint32_t>(atoms.size())), match_(n_, kNone), parent_(n_, kNone), base_(n_),
        phase_of_(n_, 0), blossom_of_(n_, 0), lca_of_(n_, 0) {
    for (std::uint32_t i = 0; i < n_; ++i) local[atoms[i].index] = i;
    start_.reserve(n_ + 1);
    for (std::uint32_t i = 0; i < n_; ++i) {
      start_.push_back(static_cast<std::uint32_t>(adj_.size()));
      for (std::uint32_t k = g.begin(atoms[i]); k < g.end(atoms[i]); ++k)
        if (g.takes_double(m, g.nb[k])) adj_.push_back(local[g.nb[k].index]);
    }
    start_.push_back(static_cast<std::uint32_t>(adj_.size()));
  }

  bool perfect() {
    for (std::uint32_t v = 0; v < n_; ++v) {
      if (match_[v] != kNone) continue;
      for (std::uint32_t k = start_[v]; k < start_[v + 1]; ++k)
        if (match_[adj_[k]] == kNone && adj_[k] != v) {
          match_[v] = adj_[k];
          match_[adj_[k]] = v;
          break;
        }
    }
    for (std::uint32_t v = 0; v < n_; ++v)
      if (match_[v] == kNone && !augment(v)) return false;
    return true;
  }

  std::uint32_t partner(std::uint32_t v) const { return match_[v]; }

 private:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  // Per-search state is stamped with the search number instead of cleared.
  bool in_tree(std::uint32_t v) const { return phase_of_[v] == phase_; }
  void enter(std::uint32_t v) {
    if (in_tree(v)) return;
    phase_of_[v] = phase_;
    parent_[v] = kNone;
    base_[v] = v;
    used_.push_back(0);
    tree_.push_back(v);
    slot_[v] = static_cast<std::uint32_t>(tree_.size() - 1);
  }
  bool used(std::uint32_t v) const { return in_tree(v) && used_[slot_[v]] != 0; }
  void use(std::uint32_t v) {
    enter(v);
    used_[slot_[v]] = 1;
    queue_.push_back(v);
  }
  std::uint32_t parent(std::uint32_t v) const { return in_tree(v) ? parent_[v] : kNone; }
  std::uint32_t base(std::uint32_t v) const { return in_tree(v) ? base_[v] : v; }

  std::uint32_t common_base(std::uint32_t a, std::uint32_t b) {
    ++lca_stamp_;
    for (;;) {
      a = base(a);
      lca_of_[a] = lca_stamp_;
      if (match_[a] == kNone) break;
      a = parent(match_[a]);
    }
    for (;;) {
      b = base(b);
      if (lca_of_[b] == lca_stamp_) return b;
      b = parent(match_[b]);
    }
  }

  void mark_path(std::uint32_t v, std::uint32_t b, std::uint32_t child) {
    while (base(v) != b) {
      blossom_of_[base(v)] = blossom_stamp_;
      blossom_of_[base(match_[v])] = blossom_stamp_;
      enter(v);
      parent_[v] = child;
      child = match_[v];
      v = parent(match_[v]);
    }
  }

  // Breadth-first search for an augmenting path from `root`; flips it.
  bool augment(std::uint32_t root) {
    ++phase_;
    tree_.clear();
    used_.clear();
    queue_.clear();
    if (slot_.empty()) slot_.assign(n_, 0);
    use(root);
    for (std::size_t head = 0; head < queue_.size(); ++head) {
      const std::uint32_t v = queue_[head];
      for (std::uint32_t k = start_[v]; k < start_[v + 1]; ++k) {
        const std::uint32_t to = adj_[k];
        if (base(v) == base(to) || match_[v] == to) continue;
        if (to == root || (match_[to] != kNone && parent(match_[to]) != kNone)) {
          const std::uint32_t b = common_base(v, to);
          ++blossom_stamp_;
          mark_path(v, b, to);
          mark_path(to, b, v);
          for (std::size_t t = 0; t < tree_.size(); ++t) {
            const std::uint32_t i = tree_[t];
            if (blossom_of_[base(i)] != blossom_stamp_) continue;
            base_[i] = b;
            if (!used(i)) use(i);
          }
        } else if (parent(to) == kNone) {
          enter(to);
          parent_[to] = v;
          if (match_[to] == kNone) {
            flip(to);
            return true;
          }
          use(match_[to]);
        }
      }
    }
    return false;
  }

  void flip(std::uint32_t v) {
    while (v != kNone) {
      const std::uint32_t pv = parent_[v];
      const std::uint32_t next = match_[pv];
      match_[v] = pv;
      match_[pv] = v;
      v = next;
    }
  }

  std::uint32_t n_;
  std::vector<std::uint32_t> start_, adj_;
  std::vector<std::uint32_t> match_, parent_, base_;
  std::vector<std::uint32_t> phase_of_, blossom_of_, lca_of_, slot_;
  std::vector<std::uint8_t> used_;
  std::vector<std::uint32_t> tree_, queue_;
  std::uint32_t phase_ = 0, blossom_stamp_ = 0, lca_stamp_ = 0;
};

// Gives every needing atom a side, one connected part at a time, and
// returns the parts in which two bonded atoms ended on the same side (an odd
// cycle), each listed in the order of `needing` (`order` is each atom's
// place there). Sides within such a part mean nothing.
std::vector<std::vector<AtomId>> two_colour(const std::vector<AtomId>& needing, const std::vector<std::uint32_t>& order,
                                            const Graph& g, std::vector<std::int8_t>& side) {
  std::vector<std::vector<AtomId>> odd_parts;
  std::vector<AtomId> stack, part;
  for (AtomId start : needing) {
    if (side[start.index] >= 0) continue;
    side[start.index] = 1;
    stack.push_back(start);
    part.clear();
    bool odd = false;
    while (!stack.empty()) {
      const AtomId x = stack.back();
      stack.pop_back();
      part.push_back(x);
      for (std::uint32_t i = g.begin(x); i < g.end(x); ++i) {
        const AtomId y = g.nb[i];
        if (side[y.index] < 0) {
          side[y.index] = static_cast<std::int8_t>(1 - side[x.index]);
          stack.push_back(y);
        } else if (side[y.index] == side[x.index]) {
          odd = true;
        }
      }
    }
    if (!odd) continue;
    std::sort(part.begin(), part.end(), [&](AtomId a, AtomId b) { return order[a.index] < order[b.index]; });
    odd_parts.push_back(part);
  }
  return odd_parts;
}

}  // namespace

CandidateBonds::CandidateBonds(const Molecule& m, std::vector<BondId> list)
    : bonds(std::move(list)), mask(m.bond_slots(), 0) {
  for (BondId b : bonds)
    if (m.is_live(b)) mask[b.index] = 1;
}

void Visited::add(AtomId a) {
  if (a.index >= flag.size()) flag.resize(a.index + 1, 0);
  flag[a.index] = 1;
  atoms.push_back(a);
}

void Visited::clear() {
  for (AtomId a : atoms) flag[a.index] = 0;
  atoms.clear();
}

void Partners::set(AtomId a, AtomId b) {
  const std::uint32_t need = std::max(a.index, b.index) + 1;
  if (of.size() < need) of.resize(need);
  of[a.index] = b;
  of[b.index] = a;
}

std::vector<AtomId> aromatic_neighbors(const Molecule& m, const CandidateBonds& candidates, AtomId atom) {
  std::vector<AtomId> out;
  for (BondId id : m.bonds_of(atom)) {
    if (!candidates.contains(id)) continue;
    if (const Bond* b = m.bond(id)) out.push_back(b->other(atom));
  }
  return out;
}

bool augment(const Molecule& m, const CandidateBonds& candidates, AtomId atom, Visited& visited, Partners& partners) {
  Graph g(m, candidates);
  return augment_in(m, g, atom, visited, partners);
}

void kekulize(Molecule& m) {
  std::vector<BondId> aromatic;
  for (std::uint32_t i = 0; i < m.bond_slots(); ++i) {
    const auto& b = m.bonds[i];
    if (b.has_value() && b->order == BondOrder::Aromatic) aromatic.push_back(BondId{i, m.bond_generations[i]});
  }
  if (aromatic.empty()) return;

  // Aromatic atoms in order of first appearance, and those needing a double.
  std::vector<std::uint8_t> listed(m.atom_slots(), 0), needs(m.atom_slots(), 0);
  std::vector<std::uint32_t> order(m.atom_slots(), 0);  // place in `needing`
  std::vector<AtomId> needing;
  for (BondId id : aromatic) {
    const Bond& b = *m.bond(id);
    for (AtomId a : {b.first, b.second}) {
      if (listed[a.index]) continue;
      listed[a.index] = 1;
      if (valence::takes_aromatic_double(m, a)) {
        needs[a.index] = 1;
        order[a.index] = static_cast<std::uint32_t>(needing.size());
        needing.push_back(a);
      }
    }
  }

  std::vector<BondId> cand;
  for (BondId id : aromatic) {
    const Bond& b = *m.bond(id);
    if (needs[b.first.index] && needs[b.second.index]) cand.push_back(id);
  }
  const CandidateBonds candidates(m, std::move(cand));
  Graph g(m, candidates);
  for (AtomId a : needing) g.takes[a.index] = 1;

  // A part with an odd cycle is matched by the general search; the others
  // by alternating paths from their atoms of one colour.
  std::vector<std::int8_t> side(m.atom_slots(), -1);
  const std::vector<std::vector<AtomId>> odd_parts = two_colour(needing, order, g, side);
  std::vector<std::uint8_t> in_odd(m.atom_slots(), 0);
  for (const std::vector<AtomId>& part : odd_parts)
    for (AtomId a : part) in_odd[a.index] = 1;

  Partners partners;
  partners.of.resize(m.atom_slots());
  Visited visited;
  visited.flag.assign(m.atom_slots(), 0);
  DeadSet ds;
  ds.dead.assign(m.atom_slots(), 0);
  ds.visit_time.assign(m.atom_slots(), 0);
  for (AtomId u : needing) {
    if (side[u.index] != 1 || in_odd[u.index]) continue;
    visited.clear();
    if (!augment_in(m, g, u, visited, partners, &ds)) return;
  }
  std::vector<std::uint32_t> local(m.atom_slots(), 0);
  for (const std::vector<AtomId>& atoms : odd_parts) {
    GeneralMatching general(m, g, atoms, local);
    if (!general.perfect()) return;
    for (std::uint32_t i = 0; i < atoms.size(); ++i) partners.set(atoms[i], atoms[general.partner(i)]);
  }
  for (AtomId a : needing)
    if (!partners.get(a)) return;

  for (BondId id : aromatic) {
    Bond& b = *m.bond_mut(id);
    const auto p = partners.get(b.first);
    b.order = (p && *p == b.second && partners.get(b.second) == b.first) ? BondOrder::Double : BondOrder::Single;
  }
}

}  // namespace kelvane::kekulize
