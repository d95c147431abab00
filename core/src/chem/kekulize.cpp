#include "chem/kekulize.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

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

// Neighbour lists of vertices 0..n-1: those of vertex v are `adj[start[v]]`
// up to `adj[start[v + 1]]`.
struct Adjacency {
  std::vector<std::uint32_t> start{0};
  std::vector<std::uint32_t> adj;
};

// Matching in a graph with odd cycles (azulene, a fullerene), where the
// alternating search above can miss a matching that exists: Edmonds'
// search, which shrinks each odd cycle it meets (a blossom) into one vertex.
// A greedy pass pairs most vertices; then every vertex still alone that is
// not optional must find an augmenting path, or an alternating path to a
// paired optional vertex, which is left alone instead. A vertex that finds
// neither stays alone in every matching that keeps the vertices paired
// before it, so the first such vertex ends the search.
class GeneralMatching {
 public:
  GeneralMatching(Adjacency graph, std::vector<std::uint8_t> optional)
      : n_(static_cast<std::uint32_t>(graph.start.size() - 1)), start_(std::move(graph.start)),
        adj_(std::move(graph.adj)), optional_(std::move(optional)), match_(n_, kNone), parent_(n_, kNone),
        base_(n_), phase_of_(n_, 0), blossom_of_(n_, 0), lca_of_(n_, 0) {}

  // None when every vertex that is not optional is paired; else the first
  // one that cannot be.
  std::optional<std::uint32_t> pair_all() {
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
      if (match_[v] == kNone && !optional_[v] && !augment(v)) return v;
    return std::nullopt;
  }

  // As `pair_all`, but pairing the vertices that are not optional among
  // themselves as far as they go before any optional vertex is taken, so
  // that optional vertices are paired only where some must be.
  std::optional<std::uint32_t> pair_fewest_optional() {
    for (std::uint32_t v = 0; v < n_; ++v) {
      if (match_[v] != kNone || optional_[v]) continue;
      for (std::uint32_t k = start_[v]; k < start_[v + 1]; ++k) {
        const std::uint32_t to = adj_[k];
        if (match_[to] == kNone && to != v && !optional_[to]) {
          match_[v] = to;
          match_[to] = v;
          break;
        }
      }
    }
    hide_optional_ = true;
    for (std::uint32_t v = 0; v < n_; ++v)
      if (match_[v] == kNone && !optional_[v]) augment(v);
    hide_optional_ = false;
    for (std::uint32_t v = 0; v < n_; ++v)
      if (match_[v] == kNone && !optional_[v] && !augment(v)) return v;
    return std::nullopt;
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

  // Breadth-first search from `root` for an augmenting path, or for a
  // paired optional vertex at an even distance; flips the path found.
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
        if (hide_optional_ && optional_[to]) continue;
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
            if (used(i)) continue;
            use(i);
            if (optional_[i]) {
              release(i);
              return true;
            }
          }
        } else if (parent(to) == kNone) {
          enter(to);
          parent_[to] = v;
          if (match_[to] == kNone) {
            flip(to);
            return true;
          }
          if (optional_[match_[to]]) {
            release(match_[to]);
            return true;
          }
          use(match_[to]);
        }
      }
    }
    return false;
  }

  // Leaves the paired optional vertex `y`, reached at an even distance from
  // the root, alone, and pairs the root instead: the alternating path from
  // the root to y's partner is flipped.
  void release(std::uint32_t y) {
    const std::uint32_t x = match_[y];
    match_[y] = kNone;
    flip(x);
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
  std::vector<std::uint8_t> optional_;
  std::vector<std::uint32_t> match_, parent_, base_;
  std::vector<std::uint32_t> phase_of_, blossom_of_, lca_of_, slot_;
  std::vector<std::uint8_t> used_;
  std::vector<std::uint32_t> tree_, queue_;
  std::uint32_t phase_ = 0, blossom_stamp_ = 0, lca_stamp_ = 0;
  bool hide_optional_ = false;  // searches pass over optional vertices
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

// The atoms of one part with an odd cycle, numbered by their place in
// `atoms`, with their candidate neighbours.
Adjacency part_graph(const Molecule& m, Graph& g, const std::vector<AtomId>& atoms,
                     std::vector<std::uint32_t>& local) {
  Adjacency out;
  for (std::uint32_t i = 0; i < atoms.size(); ++i) local[atoms[i].index] = i;
  out.start.reserve(atoms.size() + 1);
  for (const AtomId a : atoms) {
    for (std::uint32_t k = g.begin(a); k < g.end(a); ++k)
      if (g.takes_double(m, g.nb[k])) out.adj.push_back(local[g.nb[k].index]);
    out.start.push_back(static_cast<std::uint32_t>(out.adj.size()));
  }
  return out;
}

// Pairs every atom that needs a double bond with an aromatic neighbour that
// needs one too; false when some atom is left alone.
bool pair_needing(const Molecule& m, const std::vector<BondId>& aromatic, const std::vector<AtomId>& needing,
                  const std::vector<std::uint8_t>& needs, const std::vector<std::uint32_t>& order, Partners& partners) {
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

  partners.of.resize(m.atom_slots());
  Visited visited;
  visited.flag.assign(m.atom_slots(), 0);
  DeadSet ds;
  ds.dead.assign(m.atom_slots(), 0);
  ds.visit_time.assign(m.atom_slots(), 0);
  for (AtomId u : needing) {
    if (side[u.index] != 1 || in_odd[u.index]) continue;
    visited.clear();
    if (!augment_in(m, g, u, visited, partners, &ds)) return false;
  }
  std::vector<std::uint32_t> local(m.atom_slots(), 0);
  for (const std::vector<AtomId>& atoms : odd_parts) {
    GeneralMatching general(part_graph(m, g, atoms, local), std::vector<std::uint8_t>(atoms.size(), 0));
    if (general.pair_all()) return false;
    for (std::uint32_t i = 0; i < atoms.size(); ++i) partners.set(atoms[i], atoms[general.partner(i)]);
  }
  for (AtomId a : needing)
    if (!partners.get(a)) return false;
  return true;
}

// An atom that needs no double bond but might take one: an unspecified
// atom (SMILES never writes "*" aromatic, so its ring bonds read as single),
// or one below its highest allowed valence (borabenzene's B, a
// 1-methylthiabenzene's S). The text does not say whether it does, so it
// only decides whether some Kekule structure exists, never which.
bool may_take_double(const Molecule& m, AtomId a) {
  const Atom* atom = m.atom(a);
  if (atom == nullptr) return false;
  for (BondId id : m.bonds_of(a))
    if (const Bond* b = m.bond(id); b && b->order == BondOrder::Double) return false;
  if (atom->element.number == 0) return true;
  const std::vector<std::uint8_t> allowed = valence::allowed_valences(atom->element, atom->charge);
  return !allowed.empty() && valence::bond_order_sum(m, a) < allowed.back();
}

// The atoms that need a double bond, numbered first as in `needing`, then
// their neighbours that might take one instead (optional), with the bonds
// between them on which a double bond may stand. Two optional atoms are
// left unjoined: they pair nobody that needs a double bond.
struct NeedingGraph {
  std::vector<AtomId> vertices;
  Adjacency graph;
  std::vector<std::uint8_t> optional;
};

// `joins(bond)` says whether a double bond may stand on a bond between two
// live atoms; `may_pair(atom)` whether a neighbour that needs none is taken in.
NeedingGraph needing_graph(const Molecule& m, const std::vector<AtomId>& needing, const auto& joins,
                           const auto& may_pair) {
  constexpr std::uint32_t kOut = UINT32_MAX;
  std::vector<std::uint32_t> local(m.atom_slots(), kOut);
  NeedingGraph out;
  out.vertices = needing;
  for (std::uint32_t i = 0; i < needing.size(); ++i) local[needing[i].index] = i;
  const auto joined = [&](BondId id, AtomId from) -> std::optional<AtomId> {
    const Bond* b = m.bond(id);
    if (b == nullptr) return std::nullopt;
    const AtomId other = b->other(from);
    if (!m.is_live(other) || !joins(*b)) return std::nullopt;
    return other;
  };
  for (const AtomId a : needing)
    for (BondId id : m.bonds_of(a)) {
      const auto other = joined(id, a);
      if (!other || local[other->index] != kOut || !may_pair(*other)) continue;
      local[other->index] = static_cast<std::uint32_t>(out.vertices.size());
      out.vertices.push_back(*other);
    }
  out.graph.start.reserve(out.vertices.size() + 1);
  for (std::uint32_t i = 0; i < out.vertices.size(); ++i) {
    for (BondId id : m.bonds_of(out.vertices[i])) {
      const auto other = joined(id, out.vertices[i]);
      if (!other || local[other->index] == kOut) continue;
      if (i >= needing.size() && local[other->index] >= needing.size()) continue;
      out.graph.adj.push_back(local[other->index]);
    }
    out.graph.start.push_back(static_cast<std::uint32_t>(out.graph.adj.size()));
  }
  out.optional.assign(out.vertices.size(), 0);
  std::fill(out.optional.begin() + static_cast<std::ptrdiff_t>(needing.size()), out.optional.end(), 1);
  return out;
}

// A neutral sulfur read with two bonds and no hydrogen, thiophene's: it is
// at valence 2, and one ring double bond would leave it at 3, which sulfur
// never has. A ring that needs one there has lost a hydrogen (a
// benzothiazolethione without its N-H), so such a sulfur takes two double
// bonds (a non-classical thiophene's S(IV)) or none.
bool takes_two_or_none(const Molecule& m, AtomId a) {
  const Atom* atom = m.atom(a);
  return atom != nullptr && atom->element.number == 16 && atom->charge == 0 && atom->radical == Radical::None &&
         may_take_double(m, a) && valence::bond_order_sum(m, a) == 2 && valence::implicit_hydrogens(m, a) == 0;
}

// A double bond may stand where the text has an aromatic bond, or a single
// bond to an unspecified atom.
bool joins(const Molecule& m, const Bond& b) {
  return b.order == BondOrder::Aromatic ||
         (b.order == BondOrder::Single &&
          (m.atom(b.first)->element.number == 0 || m.atom(b.second)->element.number == 0));
}

// The graph `g` with each sulfur of `takes_two_or_none` added as two vertices
// joined to each other, each also joined to one of the sulfur's two needing
// neighbours: the two pair with each other (no double bond) or with both
// neighbours (two). A sulfur beside fewer needing atoms takes none and is
// left out.
void add_sulfur_pairs(const Molecule& m, const std::vector<AtomId>& needing, NeedingGraph& g) {
  std::vector<std::vector<std::uint32_t>> lists(g.vertices.size());
  for (std::uint32_t i = 0; i < g.vertices.size(); ++i)
    lists[i].assign(g.graph.adj.begin() + g.graph.start[i], g.graph.adj.begin() + g.graph.start[i + 1]);
  std::vector<std::uint32_t> place(m.atom_slots(), UINT32_MAX);
  for (std::uint32_t i = 0; i < needing.size(); ++i) place[needing[i].index] = i;
  std::vector<std::uint8_t> seen(m.atom_slots(), 0);
  for (const AtomId a : needing)
    for (const BondId id : m.bonds_of(a)) {
      const Bond* b = m.bond(id);
      if (b == nullptr || !joins(m, *b)) continue;
      const AtomId s = b->other(a);
      if (!m.is_live(s) || seen[s.index] || !takes_two_or_none(m, s)) continue;
      seen[s.index] = 1;
      std::vector<std::uint32_t> beside;
      for (const BondId sid : m.bonds_of(s)) {
        const Bond* sb = m.bond(sid);
        if (sb == nullptr || !joins(m, *sb)) continue;
        const AtomId other = sb->other(s);
        if (m.is_live(other) && place[other.index] != UINT32_MAX) beside.push_back(place[other.index]);
      }
      if (beside.size() != 2) continue;
      const auto first = static_cast<std::uint32_t>(lists.size());
      lists.push_back({first + 1, beside[0]});
      lists.push_back({first, beside[1]});
      lists[beside[0]].push_back(first);
      lists[beside[1]].push_back(first + 1);
      g.vertices.insert(g.vertices.end(), {s, s});
      g.optional.insert(g.optional.end(), {0, 0});
    }
  g.graph = Adjacency{};
  for (const std::vector<std::uint32_t>& list : lists) {
    g.graph.adj.insert(g.graph.adj.end(), list.begin(), list.end());
    g.graph.start.push_back(static_cast<std::uint32_t>(g.graph.adj.size()));
  }
}

// The first atom of `needing` that no Kekule structure gives a double bond,
// with the atoms that may take one (those the ring decides among them)
// taken in; none when some structure pairs them all. A thiophene-type
// sulfur is taken in only as `takes_two_or_none` allows: a misfit found
// with it free to take any number is named as before, and a ring that only
// its one double bond would complete by the first atom the stricter search
// leaves alone.
std::optional<AtomId> unpairable(const Molecule& m, const std::vector<AtomId>& needing) {
  const auto joined = [&](const Bond& b) { return joins(m, b); };
  const auto may_pair = [&](AtomId a) {
    return may_take_double(m, a) || valence::takes_aromatic_double_as_ligand(m, a);
  };
  NeedingGraph g = needing_graph(m, needing, joined, may_pair);
  bool sulfur = false;
  for (std::size_t i = needing.size(); i < g.vertices.size(); ++i)
    sulfur = sulfur || takes_two_or_none(m, g.vertices[i]);
  GeneralMatching matching(std::move(g.graph), std::move(g.optional));
  if (const auto alone = matching.pair_all()) return g.vertices[*alone];
  if (!sulfur) return std::nullopt;

  const auto may_pair_but_sulfur = [&](AtomId a) { return !takes_two_or_none(m, a) && may_pair(a); };
  NeedingGraph strict = needing_graph(m, needing, joined, may_pair_but_sulfur);
  add_sulfur_pairs(m, needing, strict);
  GeneralMatching strict_matching(std::move(strict.graph), std::move(strict.optional));
  if (const auto alone = strict_matching.pair_all()) return strict.vertices[*alone];
  return std::nullopt;
}

// An atom whose double bond the ring decides, and which takes one where the
// ring needs it: a boron with room (borabenzene's, beside five carbons), or
// an atom single-bonded to a metal that would take one were that bond dative
// (a pyridine's nitrogen bound to platinum; a pyrrolide's bound to zinc, whose
// ring pairs without it, takes none). Unlike an unspecified atom, these can
// be drawn so: the Kekule spelling reads as the same structure.
bool decided_by_ring(const Molecule& m, AtomId a) {
  const Atom* atom = m.atom(a);
  if (atom == nullptr) return false;
  if (atom->element.number == 5) return may_take_double(m, a);
  return valence::takes_aromatic_double_as_ligand(m, a);
}

// Pairs every needing atom through aromatic bonds, with atoms the ring
// decides taken in only where the needing atoms cannot pair among
// themselves; false when some needing atom is left alone, or when no atom
// the ring decides stands beside them.
bool pair_with_decided(const Molecule& m, const std::vector<AtomId>& needing, Partners& partners) {
  const auto aromatic = [](const Bond& b) { return b.order == BondOrder::Aromatic; };
  NeedingGraph g = needing_graph(m, needing, aromatic, [&](AtomId a) { return decided_by_ring(m, a); });
  if (g.vertices.size() == needing.size()) return false;
  GeneralMatching matching(std::move(g.graph), std::move(g.optional));
  if (matching.pair_fewest_optional()) return false;
  partners.of.assign(m.atom_slots(), std::nullopt);
  for (std::uint32_t i = 0; i < g.vertices.size(); ++i)
    if (const std::uint32_t p = matching.partner(i); p < g.vertices.size()) partners.set(g.vertices[i], g.vertices[p]);
  return true;
}

// What kekulization makes of a molecule's aromatic bonds.
struct Plan {
  enum class Kind : std::uint8_t {
    Paired,     // the atoms' own rules pair every atom that needs a double bond
    Decided,    // atoms the ring decides complete the pairing
    Open,       // only atoms the text leaves open (an unspecified atom) might
    Misfit,     // no Kekule structure fits
  };
  Kind kind = Kind::Paired;
  std::vector<BondId> aromatic;
  Partners partners;
  AtomId misfit{};
  bool boron_paired = false;  // Decided: a boron without a stated hydrogen count takes a double bond
};

Plan plan(const Molecule& m) {
  Plan p;
  for (std::uint32_t i = 0; i < m.bond_slots(); ++i) {
    const auto& b = m.bonds[i];
    if (b.has_value() && b->order == BondOrder::Aromatic) p.aromatic.push_back(BondId{i, m.bond_generations[i]});
  }
  if (p.aromatic.empty()) return p;

  // Aromatic atoms in order of first appearance, and those needing a double.
  std::vector<std::uint8_t> listed(m.atom_slots(), 0), needs(m.atom_slots(), 0);
  std::vector<std::uint32_t> order(m.atom_slots(), 0);  // place in `needing`
  std::vector<AtomId> needing;
  for (BondId id : p.aromatic) {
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

  if (pair_needing(m, p.aromatic, needing, needs, order, p.partners)) return p;
  if (pair_with_decided(m, needing, p.partners)) {
    p.kind = Plan::Kind::Decided;
    for (std::uint32_t i = 0; i < p.partners.of.size(); ++i) {
      const Atom* a = m.atoms[i] ? &*m.atoms[i] : nullptr;
      p.boron_paired = p.boron_paired || (a && a->element.number == 5 && !a->hydrogens && p.partners.of[i]);
    }
    return p;
  }
  if (const auto alone = unpairable(m, needing)) {
    p.kind = Plan::Kind::Misfit;
    p.misfit = *alone;
  } else {
    p.kind = Plan::Kind::Open;
  }
  return p;
}

// Rewrites the aromatic bonds `bonds` as the plan pairs their atoms.
void apply(Molecule& m, const Plan& p, const std::vector<BondId>& bonds) {
  for (BondId id : bonds) {
    Bond& b = *m.bond_mut(id);
    const auto partner = p.partners.get(b.first);
    b.order = (partner && *partner == b.second && p.partners.get(b.second) == b.first) ? BondOrder::Double
                                                                                         : BondOrder::Single;
  }
}

// The plan's aromatic bonds in the systems (atoms joined by aromatic bonds)
// that hold a paired boron without a stated hydrogen count; the other
// systems of a drawing keep the bonds they were drawn with.
std::vector<BondId> boron_systems(const Molecule& m, const Plan& p) {
  std::vector<std::uint8_t> reached(m.atom_slots(), 0), inside(m.bond_slots(), 0);
  std::vector<AtomId> stack;
  for (const AtomId a : m.atom_ids()) {
    const Atom& atom = *m.atom(a);
    if (atom.element.number != 5 || atom.hydrogens || !p.partners.get(a)) continue;
    reached[a.index] = 1;
    stack.push_back(a);
  }
  while (!stack.empty()) {
    const AtomId a = stack.back();
    stack.pop_back();
    for (const BondId id : m.bonds_of(a)) {
      const Bond* b = m.bond(id);
      if (b == nullptr || b->order != BondOrder::Aromatic) continue;
      inside[id.index] = 1;
      const AtomId other = b->other(a);
      if (!m.is_live(other) || reached[other.index]) continue;
      reached[other.index] = 1;
      stack.push_back(other);
    }
  }
  std::vector<BondId> out;
  for (const BondId id : p.aromatic)
    if (inside[id.index]) out.push_back(id);
  return out;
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

std::optional<AtomId> kekulize(Molecule& m) {
  const Plan p = plan(m);
  switch (p.kind) {
    case Plan::Kind::Paired:
    case Plan::Kind::Decided: apply(m, p, p.aromatic); return std::nullopt;
    case Plan::Kind::Open: return std::nullopt;
    case Plan::Kind::Misfit: return p.misfit;
  }
  return std::nullopt;
}

std::optional<AtomId> settle_drawn(Molecule& m) {
  const Plan p = plan(m);
  switch (p.kind) {
    case Plan::Kind::Decided:
      if (p.boron_paired) apply(m, p, boron_systems(m, p));
      return std::nullopt;
    case Plan::Kind::Paired:
    case Plan::Kind::Open: return std::nullopt;
    case Plan::Kind::Misfit: return p.misfit;
  }
  return std::nullopt;
}

}  // namespace kelvane::kekulize
