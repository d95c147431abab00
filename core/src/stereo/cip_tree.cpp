// The re-rootable digraph of one centre: nested stereo units labelled inside
// it, deepest first, and the centre labelled last against those labels.
#include <algorithm>
#include <cmath>

#include "chem/valence.h"
#include "stereo/cip_parts.h"
#include "stereo/stereo.h"

namespace kelvane::cip {

using namespace detail;

std::size_t Tree::push(AtomId atom, std::uint32_t atomic_number, std::uint32_t mass, bool is_duplicate,
                       bool is_implied, unsigned depth, bool link, std::size_t parent,
                       std::optional<unsigned> distance) {
  const std::size_t index = atoms.size();
  atoms.push_back(atom);
  atomic_numbers.push_back(atomic_number);
  masses.push_back(mass);
  duplicate.push_back(is_duplicate);
  implied.push_back(is_implied);
  depths.push_back(depth);
  distances.push_back(distance.value_or(depth));
  adjacency.emplace_back();
  if (link && parent < index) {
    adjacency[parent].push_back(index);
    adjacency[index].push_back(parent);
  }
  return index;
}

void Tree::grow(const Molecule& m, AtomId atom, AtomId parent_atom, std::size_t parent_index,
                std::vector<AtomId>& path) {
  if (!lookup && !own_lookup_) own_lookup_ = Lookup::build(m, {}, Aux{});
  const Lookup& facts = lookup ? *lookup : *own_lookup_;
  const std::uint32_t h_key = kAtomicScale;
  const std::uint32_t h_mass = hydrogen_mass_key();

  // Per atom slot: 1 + the depth of its node while it is on the path. The
  // path given ends at the parent.
  std::vector<std::uint32_t> on_path(m.atom_slots(), 0);
  for (std::size_t i = 0; i < path.size(); ++i) {
    const std::size_t up = path.size() - 1 - i;
    if (m.is_live(path[i]) && depths[parent_index] >= up)
      on_path[path[i].index] = static_cast<std::uint32_t>(depths[parent_index] - up + 1);
  }

  struct Frame {
    AtomId atom;
    AtomId parent;
    std::size_t self;
    unsigned depth;
    std::size_t next_bond;
  };
  std::vector<Frame> stack;
  auto enter = [&](AtomId x, AtomId parent, std::size_t parent_node) {
    const Atom* a = m.atom(x);
    if (!a || (capped && stop_when_capped)) return;
    const unsigned depth = depths[parent_node] + 1;
    const std::size_t self =
        push(x, facts.atomic_key[x.index], facts.mass_key[x.index], false, false, depth, true, parent_node);
    if (atoms.size() >= node_cap()) {
      capped = true;
      return;
    }
    on_path[x.index] = depth + 1;
    stack.push_back(Frame{x, parent, self, depth, 0});
  };

  enter(atom, parent_atom, parent_index);
  while (!stack.empty()) {
    if (capped && stop_when_capped) return;
    Frame& f = stack.back();
    const std::vector<BondId>& bonds = m.bonds_of(f.atom);
    if (f.next_bond < bonds.size()) {
      const BondId bid = bonds[f.next_bond++];
      const Bond* b = m.bond(bid);
      if (!b) continue;
      const AtomId x = f.atom;
      const std::size_t self = f.self;
      const unsigned depth = f.depth;
      const AtomId other = b->other(x);
      const Atom* o = m.atom(other);
      if (b->order == BondOrder::Aromatic) capped = true;
      if (o) {
        const int duplicates = duplicates_of(facts, bid, *b);
        if (duplicates > 0) {
          const auto [z, mass] = duplicate_keys(facts, *b, x, other);
          for (int i = 0; i < duplicates; ++i) push(other, z, mass, true, true, depth + 1, true, self);
        }
      }
      if (other == f.parent) continue;
      if (on_path[other.index]) {
        if (o)
          push(other, facts.atomic_key[other.index], facts.mass_key[other.index], true, false, depth + 1, true, self,
               on_path[other.index] - 1);
        continue;
      }
      enter(other, x, self);
      continue;
    }
    on_path[f.atom.index] = 0;
    for (unsigned i = 0; i < facts.hydrogens[f.atom.index]; ++i)
      push(f.atom, h_key, h_mass, true, true, f.depth + 1, true, f.self);
    stack.pop_back();
  }
}

namespace {

// The tree seen from `root` with `from` as its parent, built into the arena.
// Rule 1b distances are counted from `from`; a duplicate keeps the offset to
// the node it stands for that it has in the tree. Geometries come from the
// labels, and from `aux` only when `aux_geometry` is set (a labelled tree
// has judged every double bond in it already).
std::uint32_t view_into(const Tree& tree, Arena& arena, std::size_t root, std::size_t from,
                        const Tree::Labels& labels, const Aux& aux, bool aux_geometry,
                        unsigned depth_limit = kUnlimited, bool* truncated = nullptr) {
  auto make = [&](std::size_t node, unsigned depth) {
    Descriptor d;
    if (!tree.duplicate[node]) {
      if (labels[node].has_value()) {
        d = labels[node];
      } else if (aux_geometry) {
        if (auto it = aux.geometry.find(tree.atoms[node]); it != aux.geometry.end()) d = Descriptor::of(it->second);
      }
    }
    const unsigned offset = tree.depths[node] - std::min(tree.depths[node], tree.distances[node]);
    const unsigned distance = depth > offset ? depth - offset : 0;
    return add_leaf(arena, tree.atomic_numbers[node], tree.masses[node], distance, d);
  };
  struct Frame {
    std::size_t node;
    std::size_t from;
    std::uint32_t self;
    std::size_t start;
    std::size_t next;
    unsigned depth;
  };
  std::vector<Frame> stack;
  // The view is a neighbour of `from`: it sits one bond from the node being
  // ranked, as a branch does in a ranking.
  stack.push_back(Frame{root, from, make(root, 1), arena.scratch.size(), 0, 1});
  for (;;) {
    Frame& f = stack.back();
    const std::vector<std::size_t>& adj = tree.adjacency[f.node];
    if (f.next < adj.size()) {
      const std::size_t next = adj[f.next++];
      if (next == f.from) continue;
      if (f.depth >= depth_limit) {
        if (truncated) *truncated = true;
        f.next = adj.size();
        continue;
      }
      const unsigned depth = f.depth + 1;
      const std::size_t parent = f.node;
      stack.push_back(Frame{next, parent, make(next, depth), arena.scratch.size(), 0, depth});
      continue;
    }
    finish_node(arena, f.self, f.start);
    const std::uint32_t self = f.self;
    stack.pop_back();
    if (stack.empty()) return self;
    arena.scratch.push_back(self);
  }
}

}  // namespace

Node Tree::view(std::size_t node, std::size_t from, const Labels& labels, const Aux& aux) const {
  Arena arena;
  return to_nested(arena, view_into(*this, arena, node, from, labels, aux, true));
}

namespace detail {

// As in a ranking, the views are built only as deep as the decision needs:
// a round is final when every adjacent pair was told apart by atomic number
// or both views of the pair were whole.
ViewRanking rank_views(const Tree& tree, std::size_t node, const Tree::Labels& labels, const Aux& aux,
                       const std::vector<std::size_t>& skip) {
  ArenaLease lease;
  Arena& arena = lease.get();
  struct View {
    std::size_t index;
    std::uint32_t root;
    bool truncated;
  };
  std::vector<View> views;
  const FlatAccess acc{&arena};
  std::size_t built = 0;
  for (unsigned limit = 2, before = 0;;) {
    arena.clear();
    views.clear();
    for (std::size_t next : tree.adjacency[node]) {
      if (std::find(skip.begin(), skip.end(), next) != skip.end()) continue;
      bool truncated = false;
      const std::uint32_t root = view_into(tree, arena, next, node, labels, aux, false, limit, &truncated);
      views.push_back({next, root, truncated});
    }
    stable_small_sort(views.begin(), views.end(),
                      [&](const View& a, const View& b) { return decide(acc, a.root, b.root).order < 0; });
    ViewRanking out;
    bool settled = true;
    for (std::size_t i = 0; i + 1 < views.size(); ++i) {
      const Decision d = decide(acc, views[i].root, views[i + 1].root);
      if ((views[i].truncated || views[i + 1].truncated) && !(d.order != 0 && d.key == kKeyAtomic)) settled = false;
      if (d.order == 0) out.tie = true;
      if (d.key == kKeyHandedness) ++out.by_handedness;
    }
    if (!settled) {
      const std::size_t built_before = std::exchange(built, arena.nodes.size());
      const unsigned next = next_depth(before, built_before, limit, built);
      before = limit;
      limit = next;
      continue;
    }
    for (const View& v : views) out.order.push_back(v.index);
    return out;
  }
}

}  // namespace detail

Tree::Label Tree::label(const Molecule& m, std::size_t node, const Labels& labels, const Aux& aux) const {
  // A lone pair is a fourth substituent that ranks below everything.
  const bool lone_pair =
      adjacency[node].size() == 3 && !duplicate[node] && stereo::lone_pair_centre(m, atoms[node]);
  if (adjacency[node].size() != 4 && !lone_pair) return {};
  const ViewRanking ranked = rank_views(*this, node, labels, aux, {});
  if (ranked.tie) return {true, std::nullopt};
  // Under reflection every pair ordered by R before S alone swaps: an odd
  // number of such swaps leaves the descriptor unchanged (pseudoasymmetric).
  const bool pseudo = ranked.by_handedness % 2 == 1;
  std::vector<std::optional<AtomId>> list;
  std::size_t open = 0;
  for (std::size_t index : ranked.order) {
    if (implied[index]) {
      list.emplace_back(std::nullopt);
      ++open;
    } else {
      list.emplace_back(atoms[index]);
    }
  }
  if (lone_pair) {
    list.emplace_back(std::nullopt);
    ++open;
  }
  if (open > 1) return {};
  const std::uint8_t parity = stereo::drawn_parity(m, atoms[node], list);
  if (parity > 1) return {};
  return {false, static_cast<Handedness>(parity + (pseudo ? 2 : 0))};
}

namespace detail {

std::uint8_t drawn_geometry(const Molecule& m, AtomId a, AtomId b, AtomId ra, AtomId rb) {
  const Atom* pa = m.atom(a);
  const Atom* pb = m.atom(b);
  const Atom* qa = m.atom(ra);
  const Atom* qb = m.atom(rb);
  if (!pa || !pb || !qa || !qb) return 2;
  for (const Atom* p : {pa, pb, qa, qb})
    if (!std::isfinite(p->x) || !std::isfinite(p->y)) return 2;
  const double dx = pb->x - pa->x, dy = pb->y - pa->y;
  const double len = std::sqrt(dx * dx + dy * dy);
  if (len <= 2.220446049250313e-16) return 2;
  auto cross = [&](const Atom& q) { return dx * (q.y - pa->y) - dy * (q.x - pa->x); };
  const double ca = cross(*qa);
  const double cb = cross(*qb);
  const double limit = 0.05 * len * len;
  if (std::abs(ca) < limit || std::abs(cb) < limit) return 2;
  // A drawing with both substituents of one end on the same side of the
  // bond states no geometry: it reads cis against one and trans against the
  // other.
  auto same_side = [&](AtomId end, AtomId far, AtomId ref, double c_ref) {
    for (AtomId n : m.neighbors(end)) {
      if (n == far || n == ref) continue;
      const Atom* q = m.atom(n);
      if (!q || !std::isfinite(q->x) || !std::isfinite(q->y)) continue;
      const double c = cross(*q);
      if (std::abs(c) >= limit && (c > 0.0) == (c_ref > 0.0)) return true;
    }
    return false;
  };
  if (same_side(a, b, ra, ca) || same_side(b, a, rb, cb)) return 2;
  return (ca > 0.0) == (cb > 0.0) ? 1 : 0;
}

bool geometry_possible(const Molecule& m, const Lookup& lookup, AtomId a, AtomId b, bool wavy_counts) {
  const auto bid = m.bond_between(a, b);
  if (!bid || m.bond(*bid)->order != BondOrder::Double || lookup.separated[bid->index]) return false;
  // A wavy bond says its geometry is unknown, however it is drawn.
  if (m.bond(*bid)->stereo == BondStereo::Wavy && !wavy_counts) return false;
  if (lookup.ring_bond[bid->index]) {
    // Double bonds in rings of up to seven atoms cannot be trans; larger rings
    // count as chains.
    const std::uint32_t smallest = lookup.smallest_ring[bid->index];
    if (smallest != 0 && smallest <= 7) return false;
  }
  auto cumulated = [&](AtomId end, AtomId far) {
    for (BondId x : m.bonds_of(end)) {
      const Bond* bx = m.bond(x);
      if (bx && bx->order == BondOrder::Double && bx->other(end) != far) return true;
    }
    return false;
  };
  return !cumulated(a, b) && !cumulated(b, a);
}

namespace {

// The reference at tree node `a` of the double bond to its tree neighbour
// `b`: a's substituents other than b and b's duplicates, ranked in view.
std::optional<std::size_t> tree_reference(const Tree& tree, std::size_t a, std::size_t b, const Tree::Labels& labels,
                                          const Aux& aux, bool& by_handedness) {
  std::vector<std::size_t> skip{b}, rest;
  for (std::size_t k : tree.adjacency[a]) {
    if (k == b) continue;
    if (tree.implied[k] && tree.atoms[k] == tree.atoms[b]) skip.push_back(k);
    else rest.push_back(k);
  }
  by_handedness = false;
  if (rest.size() == 1) return tree.implied[rest[0]] ? std::nullopt : std::optional(rest[0]);
  if (rest.size() != 2) return std::nullopt;
  const ViewRanking r = rank_views(tree, a, labels, aux, skip);
  if (r.tie || tree.implied[r.order[0]]) return std::nullopt;
  by_handedness = r.by_handedness % 2 == 1;
  return r.order[0];
}

}  // namespace

std::optional<LabelledTree> labelled_tree(const Molecule& m, const Lookup& lookup, const Aux& aux, AtomId centre) {
  const Atom* c = m.atom(centre);
  if (!c) return std::nullopt;
  LabelledTree out;
  Tree& tree = out.tree;
  tree.lookup = &lookup;
  // A cut tree gives no answer however much more of it is built.
  tree.stop_when_capped = true;
  tree.push(centre, lookup.atomic_key[centre.index], lookup.mass_key[centre.index], false, false, 0, false, 0);
  std::vector<AtomId> path{centre};
  for (AtomId n : m.neighbors(centre)) tree.grow(m, n, centre, 0, path);
  for (unsigned i = 0; i < lookup.hydrogens[centre.index]; ++i)
    tree.push(centre, kAtomicScale, hydrogen_mass_key(), true, true, 1, true, 0);
  if (tree.capped) return std::nullopt;

  // Nested candidates are judged once per atom.
  out.nested.assign(m.atom_slots(), -1);
  auto is_nested = [&](AtomId a) {
    std::int8_t& v = out.nested[a.index];
    if (v < 0) v = nested_candidate(m, a) ? 1 : 0;
    return v == 1;
  };

  // Stereo units below the centre: nested centres, and double bonds between
  // a node and its parent (the parent not being the centre itself).
  struct Unit {
    std::size_t node;
    std::size_t partner;  // the parent for a double bond; the node itself for a centre
  };
  std::vector<Unit> units;
  for (std::size_t i = 1; i < tree.size(); ++i) {
    if (tree.duplicate[i]) continue;
    if (is_nested(tree.atoms[i])) units.push_back({i, i});
    const std::size_t parent = tree.adjacency[i][0];
    if (parent != 0 && !tree.duplicate[parent] && geometry_possible(m, lookup, tree.atoms[parent], tree.atoms[i]))
      units.push_back({i, parent});
  }
  std::stable_sort(units.begin(), units.end(),
                   [&](const Unit& a, const Unit& b) { return tree.depths[a.node] > tree.depths[b.node]; });

  out.labels.assign(tree.size(), Descriptor{});
  std::vector<std::pair<std::size_t, Descriptor>> found;
  for (std::size_t start = 0; start < units.size();) {
    std::size_t end = start;
    const unsigned depth = tree.depths[units[start].node];
    while (end < units.size() && tree.depths[units[end].node] == depth) ++end;
    found.clear();
    for (std::size_t i = start; i < end; ++i) {
      const Unit& u = units[i];
      if (u.partner == u.node) {
        const Tree::Label l = tree.label(m, u.node, out.labels, aux);
        if (!l.tie && l.handedness) found.emplace_back(u.node, Descriptor::of(*l.handedness));
        continue;
      }
      bool pseudo_a = false, pseudo_b = false;
      const auto ra = tree_reference(tree, u.partner, u.node, out.labels, aux, pseudo_a);
      if (!ra) continue;
      const auto rb = tree_reference(tree, u.node, u.partner, out.labels, aux, pseudo_b);
      if (!rb) continue;
      const std::uint8_t g =
          drawn_geometry(m, tree.atoms[u.partner], tree.atoms[u.node], tree.atoms[*ra], tree.atoms[*rb]);
      if (g > 1) continue;
      const Descriptor d = Descriptor::of(static_cast<Geometry>(g), pseudo_a != pseudo_b);
      found.emplace_back(u.node, d);
      found.emplace_back(u.partner, d);
    }
    for (const auto& [index, d] : found) out.labels[index] = d;
    start = end;
  }
  return out;
}

}  // namespace detail

std::uint8_t strict_with(const Molecule& m, const Lookup& lookup, const Aux& aux, AtomId centre) {
  if (!m.is_live(centre)) return kStrictUnranked;
  // Two substituents grown whole and equal, with nothing a stereo rule could
  // tell apart, tie for good: no need for the whole tree.
  const RankDetail constitution = rank_lazily(m, lookup, centre, m.neighbors(centre));
  if (constitution.ranking.kind == Ranking::Kind::Tie && constitution.plain_tie) return kStrictTie;
  // A ranking by constitution is the one the tree would give: the stereo
  // rules come after it.
  if (constitution.ranking.is_ranked()) {
    const auto list = with_hydrogen(constitution.ranking.order, m, centre);
    const std::uint8_t parity = list.size() == 4 ? stereo::drawn_parity(m, centre, list) : 2;
    return parity <= 1 ? parity : kStrictNone;
  }

  std::optional<LabelledTree> lt = labelled_tree(m, lookup, aux, centre);
  if (!lt) return kStrictUnranked;
  const Tree& tree = lt->tree;
  const Tree::Label root = tree.label(m, 0, lt->labels, aux);
  if (!root.tie) return root.handedness ? static_cast<std::uint8_t>(*root.handedness) : kStrictNone;
  for (std::size_t i = 1; i < tree.size(); ++i)
    if (!tree.duplicate[i] && !lt->labels[i].has_value() && lt->nested[tree.atoms[i].index] == 1)
      return kStrictUnranked;
  return kStrictTie;
}

std::uint8_t strict(const Molecule& m, const Aux& aux, AtomId centre) {
  if (!m.is_live(centre)) return kStrictUnranked;
  const Lookup lookup = Lookup::build(m, rings::perceive(m), Aux{});
  return strict_with(m, lookup, aux, centre);
}

}  // namespace kelvane::cip
