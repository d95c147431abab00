#include "stereo/cip.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "chem/valence.h"
#include "stereo/stereo.h"

namespace kelvane::cip {
namespace {

constexpr double kEpsilon = 2.220446049250313e-16;
constexpr unsigned kMaxLevels = 20;

thread_local std::uint32_t g_node_cap = kDefaultNodeCap;

bool is_wedge_type(BondStereo s) {
  return s == BondStereo::Wedge || s == BondStereo::Hash || s == BondStereo::HollowWedge;
}

unsigned implicit_h(const Molecule& m, AtomId a) { return valence::implicit_hydrogens(m, a).value_or(0); }

std::uint16_t mass_of(const Atom& a) { return a.isotope.value_or(0); }

std::strong_ordering to_ordering(int r) {
  return r < 0 ? std::strong_ordering::less : r > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

Handedness fold(Handedness h) { return static_cast<Handedness>(static_cast<std::uint8_t>(h) & 1); }

template <class D>
std::uint32_t key_geometry(const D& n) {
  if (auto g = n.aux.geometry()) return *g == Geometry::Cis ? 2 : 1;
  return 0;
}
// 2 for `high`, 1 for `low`, otherwise 0 (handedness values only).
template <class D>
std::uint32_t handedness_key(const D& n, Handedness high, Handedness low) {
  const auto h = n.aux.handedness();
  return !h ? 0 : *h == high ? 2 : *h == low ? 1 : 0;
}
template <class D>
std::uint32_t key_pseudo(const D& n) { return handedness_key(n, Handedness::PseudoR, Handedness::PseudoS); }
template <class D>
std::uint32_t key_rs(const D& n) { return handedness_key(n, Handedness::R, Handedness::S); }

// Duplicate nodes a bond of this order adds for its far atom.
int duplicates_of(BondOrder order) {
  switch (order) {
    case BondOrder::Double: return 1;
    case BondOrder::Triple: return 2;
    case BondOrder::Quadruple: return 3;
    default: return 0;
  }
}

// Digraphs come in two layouts: nested `Node`s (the public form) and a flat
// arena (the form rankings are built in, free of per-node allocation). The
// comparisons are written once over an accessor.
struct NestedAccess {
  using Ref = const Node*;
  const Node& data(Ref r) const { return *r; }
  std::size_t count(Ref r) const { return r->children.size(); }
  Ref child(Ref r, std::size_t i) const { return &r->children[i]; }
};

struct FlatNode {
  std::uint32_t first = 0;  // children are arena.kids[first, first + count)
  std::uint32_t count = 0;
  Descriptor aux;
  std::uint16_t atomic_number = 0;
  std::uint16_t mass = 0;
  bool stereo_below = false;
  // The branch's reference descriptor, found once when the node is finished:
  // its level below this node (kNoReference when none within reach).
  std::uint8_t reference_level = 0;
  Handedness reference = Handedness::R;
};

constexpr std::uint8_t kNoReference = 255;

struct Arena {
  std::vector<FlatNode> nodes;
  std::vector<std::uint32_t> kids;
  std::vector<std::uint32_t> scratch;  // children of the nodes being built
  void clear() {
    nodes.clear();
    kids.clear();
    scratch.clear();
  }
};

// The thread's reusable arena, or a fresh one while that is in use.
class ArenaLease {
 public:
  ArenaLease() : shared_(!busy_) {
    if (shared_) busy_ = true;
    get().clear();
  }
  ~ArenaLease() {
    if (shared_) busy_ = false;
  }
  ArenaLease(const ArenaLease&) = delete;
  ArenaLease& operator=(const ArenaLease&) = delete;
  Arena& get() { return shared_ ? shared_arena_ : own_; }

 private:
  static thread_local Arena shared_arena_;
  static thread_local bool busy_;
  bool shared_;
  Arena own_;
};
thread_local Arena ArenaLease::shared_arena_;
thread_local bool ArenaLease::busy_ = false;

struct FlatAccess {
  using Ref = std::uint32_t;
  const Arena* arena;
  const FlatNode& data(Ref r) const { return arena->nodes[r]; }
  std::size_t count(Ref r) const { return arena->nodes[r].count; }
  Ref child(Ref r, std::size_t i) const { return arena->kids[arena->nodes[r].first + i]; }
};

// Scratch lists reused across calls; a nested call gets its own.
template <class T>
struct Scratch {
  std::vector<T>* current;
  std::vector<T>* next;
  std::vector<T> own_current, own_next;
  bool* busy;
  bool shared;
  Scratch(std::vector<T>& c, std::vector<T>& n, bool& b) : busy(&b), shared(!b) {
    current = shared ? &c : &own_current;
    next = shared ? &n : &own_next;
    *busy = true;
  }
  ~Scratch() {
    if (shared) *busy = false;
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
};

// Sphere-by-sphere comparison under one key. Negative: a ranks higher.
template <class Access, class Key>
int sphere(const Access& acc, typename Access::Ref a, typename Access::Ref b, Key key) {
  {
    const std::uint32_t x = key(acc.data(a)), y = key(acc.data(b));
    if (x != y) return x > y ? -1 : 1;
  }
  using Pair = std::pair<typename Access::Ref, typename Access::Ref>;
  thread_local std::vector<Pair> shared_current, shared_next;
  thread_local bool busy = false;
  Scratch<Pair> lists(shared_current, shared_next, busy);
  auto* current = lists.current;
  auto* next = lists.next;
  current->clear();
  current->emplace_back(a, b);
  for (unsigned level = 0; level < kMaxLevels && !current->empty(); ++level) {
    next->clear();
    for (const auto& [x, y] : *current) {
      const std::size_t nx = acc.count(x), ny = acc.count(y);
      for (std::size_t i = 0; i < std::max(nx, ny); ++i) {
        const std::uint32_t kx = i < nx ? key(acc.data(acc.child(x, i))) : 0;
        const std::uint32_t ky = i < ny ? key(acc.data(acc.child(y, i))) : 0;
        if (kx != ky) return kx > ky ? -1 : 1;
        if (i < nx && i < ny) next->emplace_back(acc.child(x, i), acc.child(y, i));
      }
    }
    std::swap(current, next);
  }
  return 0;
}

std::optional<Handedness> reference_in(const FlatAccess& acc, FlatAccess::Ref root) {
  const FlatNode& n = acc.data(root);
  if (n.reference_level == kNoReference) return std::nullopt;
  return n.reference;
}

template <class Access>
std::optional<Handedness> reference_in(const Access& acc, typename Access::Ref root) {
  std::vector<typename Access::Ref> level{root}, next;
  for (unsigned depth = 0; depth < kMaxLevels && !level.empty(); ++depth) {
    next.clear();
    for (auto r : level) {
      if (auto h = acc.data(r).aux.handedness()) return fold(*h);
      for (std::size_t i = 0; i < acc.count(r); ++i) next.push_back(acc.child(r, i));
    }
    std::swap(level, next);
  }
  return std::nullopt;
}

// The keys of one node under every rule, in rule order: atomic number, mass,
// geometry, like/unlike against the side's reference, r/s, R/S.
constexpr std::size_t kKeys = 6;
constexpr std::uint8_t kRuleOfKey[kKeys] = {kRuleConstitution, kRuleConstitution, kRuleGeometry,
                                            kRuleLikeUnlike,   kRuleHandedness,   kRuleHandedness};

struct SideKeys {
  std::optional<Handedness> reference;
  bool stereo = false;
  template <class D>
  void fill(const D* n, std::uint32_t* k) const {
    if (!n) {
      std::fill(k, k + kKeys, 0u);
      return;
    }
    k[0] = n->atomic_number;
    k[1] = n->mass;
    if (!stereo) return;
    k[2] = key_geometry(*n);
    const auto h = n->aux.handedness();
    k[3] = h && reference ? (fold(*h) == *reference ? 2 : 1) : 0;
    k[4] = key_pseudo(*n);
    k[5] = key_rs(*n);
  }
};

// Every key walks the same pairs in the same order, so one walk finds the
// first difference under each key; an atomic-number difference ends it.
template <class Access>
Comparison compare_full(const Access& acc, typename Access::Ref a, typename Access::Ref b) {
  using Ref = typename Access::Ref;
  const bool stereo = acc.data(a).stereo_below || acc.data(b).stereo_below;
  SideKeys side_a{std::nullopt, stereo}, side_b{std::nullopt, stereo};
  bool like_unlike = false;
  if (stereo) {
    side_a.reference = reference_in(acc, a);
    side_b.reference = reference_in(acc, b);
    like_unlike = side_a.reference || side_b.reference;
  }
  const std::size_t keys = stereo ? kKeys : 2;
  int first[kKeys] = {};
  std::uint32_t ka[kKeys] = {}, kb[kKeys] = {};
  auto judge = [&](const auto* x, const auto* y) -> bool {
    side_a.fill(x, ka);
    side_b.fill(y, kb);
    if (ka[0] != kb[0]) {
      first[0] = ka[0] > kb[0] ? -1 : 1;
      return true;
    }
    for (std::size_t i = 1; i < keys; ++i)
      if (first[i] == 0 && ka[i] != kb[i]) first[i] = ka[i] > kb[i] ? -1 : 1;
    return false;
  };

  using Pair = std::pair<Ref, Ref>;
  thread_local std::vector<Pair> shared_current, shared_next;
  thread_local bool busy = false;
  bool decided = judge(&acc.data(a), &acc.data(b));
  {
    Scratch<Pair> lists(shared_current, shared_next, busy);
    auto* current = lists.current;
    auto* next = lists.next;
    current->clear();
    current->emplace_back(a, b);
    using D = std::remove_cvref_t<decltype(acc.data(a))>;
    for (unsigned level = 0; !decided && level < kMaxLevels && !current->empty(); ++level) {
      next->clear();
      for (const auto& [x, y] : *current) {
        const std::size_t nx = acc.count(x), ny = acc.count(y);
        const std::size_t n = std::max(nx, ny);
        for (std::size_t i = 0; i < n && !decided; ++i) {
          const D* cx = i < nx ? &acc.data(acc.child(x, i)) : nullptr;
          const D* cy = i < ny ? &acc.data(acc.child(y, i)) : nullptr;
          decided = judge(cx, cy);
          if (cx && cy) next->emplace_back(acc.child(x, i), acc.child(y, i));
        }
        if (decided) break;
      }
      std::swap(current, next);
    }
  }
  for (std::size_t i = 0; i < keys; ++i) {
    if (i == 2 && !stereo) break;
    if (i == 3 && !like_unlike) continue;
    if (first[i] != 0) return {to_ordering(first[i]), kRuleOfKey[i]};
  }
  return {std::strong_ordering::equal, kRuleNone};
}

// Stable sort; child lists are short, so insertion sort without a buffer.
template <class It, class Less>
void stable_small_sort(It begin, It end, Less less) {
  if (end - begin > 16) {
    std::stable_sort(begin, end, less);
    return;
  }
  for (It i = begin + (begin != end); i < end; ++i) {
    if (!less(*i, *(i - 1))) continue;
    auto item = std::move(*i);
    It j = i;
    while (j > begin && less(item, *(j - 1))) {
      *j = std::move(*(j - 1));
      --j;
    }
    *j = std::move(item);
  }
}

std::uint32_t add_leaf(Arena& arena, std::uint16_t z, std::uint16_t mass, Descriptor aux = {}) {
  const auto index = static_cast<std::uint32_t>(arena.nodes.size());
  FlatNode n;
  n.atomic_number = z;
  n.mass = mass;
  n.aux = aux;
  n.stereo_below = aux.has_value();
  if (auto h = aux.handedness()) n.reference = fold(*h);
  else n.reference_level = kNoReference;
  arena.nodes.push_back(n);
  return index;
}

// Makes arena.scratch[start, end) the sorted children of `self`. The
// reference is the shallowest handedness below, the earliest child first on
// equal levels: what a breadth-first search in child order meets first.
void finish_node(Arena& arena, std::uint32_t self, std::size_t start) {
  const FlatAccess acc{&arena};
  auto begin = arena.scratch.begin() + static_cast<std::ptrdiff_t>(start);
  stable_small_sort(begin, arena.scratch.end(),
                    [&](std::uint32_t x, std::uint32_t y) { return compare_full(acc, x, y).order < 0; });
  FlatNode n = arena.nodes[self];
  for (auto it = begin; it != arena.scratch.end(); ++it) {
    const FlatNode& c = arena.nodes[*it];
    n.stereo_below = n.stereo_below || c.stereo_below;
    if (c.reference_level != kNoReference && c.reference_level + 1 < n.reference_level) {
      n.reference_level = static_cast<std::uint8_t>(c.reference_level + 1);
      n.reference = c.reference;
    }
  }
  if (n.reference_level != kNoReference && n.reference_level >= kMaxLevels) n.reference_level = kNoReference;
  n.first = static_cast<std::uint32_t>(arena.kids.size());
  n.count = static_cast<std::uint32_t>(arena.scratch.size() - start);
  arena.nodes[self] = n;
  arena.kids.insert(arena.kids.end(), begin, arena.scratch.end());
  arena.scratch.resize(start);
}

// Builds one branch digraph into the arena, depth first.
struct FlatGrower {
  const Molecule& molecule;
  const Lookup& lookup;
  AtomId centre;
  Arena& arena;
  std::vector<char>& on_path;  // per atom slot
  std::uint32_t cap = kDefaultNodeCap;
  std::size_t count = 0;
  bool capped = false;
  bool pending = false;

  std::uint32_t leaf(std::uint16_t z, std::uint16_t mass, Descriptor aux = {}) {
    return add_leaf(arena, z, mass, aux);
  }

  std::uint32_t grow(AtomId atom, AtomId parent, unsigned depth) {
    const Atom* a = molecule.atom(atom);
    ++count;
    if (!a) return leaf(0, 0);
    const std::uint32_t self = leaf(a->element.number, mass_of(*a), lookup.descriptors[atom.index]);
    if (depth > 19 || count >= cap) {
      capped = true;
      return self;
    }
    on_path[atom.index] = 1;
    const std::size_t start = arena.scratch.size();
    for (BondId bid : molecule.bonds_of(atom)) {
      const Bond* b = molecule.bond(bid);
      if (!b) continue;
      const AtomId other = b->other(atom);
      if (!pending && !b->has(centre)) {
        const bool first_free = !lookup.descriptors[b->first.index].has_value();
        const bool second_free = !lookup.descriptors[b->second.index].has_value();
        if (is_wedge_type(b->stereo) && first_free && second_free) pending = true;
        if (b->order == BondOrder::Double && !lookup.ring_bond[bid.index] && first_free && second_free)
          pending = true;
      }
      const Atom* o = molecule.atom(other);
      const int duplicates = duplicates_of(b->order);
      if (b->order == BondOrder::Aromatic) capped = true;
      if (o) {
        for (int i = 0; i < duplicates; ++i) {
          ++count;
          arena.scratch.push_back(leaf(o->element.number, mass_of(*o)));
        }
      }
      if (other == parent) continue;
      if (o && on_path[other.index]) {
        ++count;  // ring closure
        arena.scratch.push_back(leaf(o->element.number, mass_of(*o)));
        continue;
      }
      const std::uint32_t child = grow(other, atom, depth + 1);
      arena.scratch.push_back(child);
    }
    on_path[atom.index] = 0;
    for (unsigned i = 0; i < lookup.hydrogens[atom.index]; ++i) {
      ++count;
      arena.scratch.push_back(leaf(1, 0));
    }

    finish_node(arena, self, start);
    return self;
  }
};

Node to_nested(const Arena& arena, std::uint32_t index) {
  const FlatNode& f = arena.nodes[index];
  Node n;
  n.aux = f.aux;
  n.atomic_number = f.atomic_number;
  n.mass = f.mass;
  n.stereo_below = f.stereo_below;
  n.children.reserve(f.count);
  for (std::uint32_t i = 0; i < f.count; ++i) n.children.push_back(to_nested(arena, arena.kids[f.first + i]));
  return n;
}

}  // namespace

// ---- Aux and node cap ------------------------------------------------------------

Descriptor Aux::at(AtomId atom) const {
  if (auto it = handedness.find(atom); it != handedness.end()) return Descriptor::of(it->second);
  if (auto it = geometry.find(atom); it != geometry.end()) return Descriptor::of(it->second);
  return {};
}

std::uint32_t node_cap() { return g_node_cap; }

NodeCapGuard::NodeCapGuard(std::uint32_t cap) : previous_(g_node_cap) { g_node_cap = cap; }
NodeCapGuard::~NodeCapGuard() { g_node_cap = previous_; }

// ---- Comparison ----------------------------------------------------------------

std::strong_ordering compare_on(const Node& a, const Node& b, NodeKey key) {
  return to_ordering(sphere(NestedAccess{}, &a, &b, key));
}

std::optional<Handedness> reference_of(const Node& node) { return reference_in(NestedAccess{}, &node); }

Comparison cmp_full(const Node& a, const Node& b) { return compare_full(NestedAccess{}, &a, &b); }

// ---- Lookup and growth --------------------------------------------------------

Lookup Lookup::build(const Molecule& m, const std::vector<Ring>& rings, const Aux& aux) {
  Lookup out;
  out.hydrogens.assign(m.atom_slots(), 0);
  out.descriptors.assign(m.atom_slots(), Descriptor{});
  for (AtomId id : m.atom_ids()) {
    out.hydrogens[id.index] = valence::implicit_hydrogens(m, id).value_or(0);
    if (!aux.empty()) out.descriptors[id.index] = aux.at(id);
  }
  out.ring_bond.assign(m.bond_slots(), 0);
  for (const Ring& ring : rings) {
    const std::size_t n = ring.atoms.size();
    for (std::size_t i = 0; i < n; ++i)
      if (auto b = m.bond_between(ring.atoms[i], ring.atoms[(i + 1) % n])) out.ring_bond[b->index] = 1;
  }
  // Rings per atom, so each double bond finds its smallest ring without
  // scanning every ring.
  out.smallest_ring.assign(m.bond_slots(), 0);
  std::vector<std::vector<std::uint32_t>> rings_of(m.atom_slots());
  for (std::uint32_t r = 0; r < rings.size(); ++r)
    for (AtomId a : rings[r].atoms)
      if (a.index < rings_of.size() && (rings_of[a.index].empty() || rings_of[a.index].back() != r))
        rings_of[a.index].push_back(r);
  for (BondId bid : m.bond_ids()) {
    const Bond& b = *m.bond(bid);
    if (b.order != BondOrder::Double || !out.ring_bond[bid.index]) continue;
    const auto& ra = rings_of[b.first.index];
    const auto& rb = rings_of[b.second.index];
    std::uint32_t smallest = 0;
    for (std::size_t i = 0, j = 0; i < ra.size() && j < rb.size();) {
      if (ra[i] < rb[j]) {
        ++i;
      } else if (rb[j] < ra[i]) {
        ++j;
      } else {
        const auto size = static_cast<std::uint32_t>(rings[ra[i]].atoms.size());
        if (smallest == 0 || size < smallest) smallest = size;
        ++i;
        ++j;
      }
    }
    out.smallest_ring[bid.index] = smallest;
  }
  return out;
}

Node Grower::grow(AtomId atom, AtomId parent, std::vector<AtomId>& path, unsigned depth) {
  Arena arena;
  std::vector<char> on_path(molecule.atom_slots(), 0);
  for (AtomId p : path)
    if (molecule.is_live(p)) on_path[p.index] = 1;
  FlatGrower g{molecule, lookup, centre, arena, on_path, node_cap(), count, capped, pending};
  const std::uint32_t root = g.grow(atom, parent, depth);
  count = g.count;
  capped = g.capped;
  pending = g.pending;
  return to_nested(arena, root);
}

Ranking rank_with(const Molecule& m, const Lookup& lookup, AtomId centre, const std::vector<AtomId>& neighbors) {
  if (neighbors.empty()) return Ranking::tie();
  ArenaLease lease;
  Arena& arena = lease.get();
  std::vector<char> on_path(m.atom_slots(), 0);
  if (m.is_live(centre)) on_path[centre.index] = 1;

  struct Entry {
    AtomId atom;
    std::uint32_t root;
    bool pending;
  };
  std::vector<Entry> entries;
  entries.reserve(neighbors.size());
  bool any_capped = false;
  const std::uint32_t cap = node_cap();
  for (AtomId n : neighbors) {
    FlatGrower g{m, lookup, centre, arena, on_path, cap};
    const std::uint32_t root = g.grow(n, centre, 1);
    any_capped = any_capped || g.capped;
    entries.push_back({n, root, g.pending});
  }
  const FlatAccess acc{&arena};
  stable_small_sort(entries.begin(), entries.end(),
                    [&](const Entry& a, const Entry& b) { return compare_full(acc, a.root, b.root).order < 0; });
  Ranking result;
  bool tied = false;
  for (std::size_t i = 0; i + 1 < entries.size() && !tied; ++i) {
    const Entry& x = entries[i];
    const Entry& y = entries[i + 1];
    if (compare_full(acc, x.root, y.root).order == 0) {
      result = x.pending || y.pending || any_capped ? Ranking::undecided() : Ranking::tie();
      tied = true;
    }
  }
  if (!tied) {
    std::vector<AtomId> order;
    order.reserve(entries.size());
    for (const Entry& e : entries) order.push_back(e.atom);
    result = Ranking::ranked(std::move(order));
  }
  return result;
}

Ranking rank_full(const Molecule& m, const std::vector<Ring>& rings, const Aux& aux, AtomId centre,
                  const std::vector<AtomId>& neighbors) {
  if (neighbors.empty()) return Ranking::tie();
  const Lookup lookup = Lookup::build(m, rings, aux);
  return rank_with(m, lookup, centre, neighbors);
}

// ---- Re-rootable tree -------------------------------------------------------------

std::size_t Tree::push(AtomId atom, std::uint16_t atomic_number, std::uint16_t mass, bool is_duplicate,
                       bool is_implied, unsigned depth, bool link, std::size_t parent) {
  const std::size_t index = atoms.size();
  atoms.push_back(atom);
  atomic_numbers.push_back(atomic_number);
  masses.push_back(mass);
  duplicate.push_back(is_duplicate);
  implied.push_back(is_implied);
  depths.push_back(depth);
  adjacency.emplace_back();
  if (link && parent < index) {
    adjacency[parent].push_back(index);
    adjacency[index].push_back(parent);
  }
  return index;
}

void Tree::grow(const Molecule& m, AtomId atom, AtomId parent_atom, std::size_t parent_index,
                std::vector<AtomId>& path) {
  const Atom* a = m.atom(atom);
  if (!a || (capped && stop_when_capped)) return;
  const unsigned depth = depths[parent_index] + 1;
  const std::size_t self = push(atom, a->element.number, mass_of(*a), false, false, depth, true, parent_index);
  if (depth > 19 || atoms.size() >= node_cap()) {
    capped = true;
    return;
  }
  path.push_back(atom);
  for (BondId bid : m.bonds_of(atom)) {
    const Bond* b = m.bond(bid);
    if (!b) continue;
    const AtomId other = b->other(atom);
    const Atom* o = m.atom(other);
    const int duplicates = duplicates_of(b->order);
    if (b->order == BondOrder::Aromatic) capped = true;
    if (o)
      for (int i = 0; i < duplicates; ++i)
        push(other, o->element.number, mass_of(*o), true, true, depth + 1, true, self);
    if (other == parent_atom) continue;
    if (std::find(path.begin(), path.end(), other) != path.end()) {
      if (o) push(other, o->element.number, mass_of(*o), true, false, depth + 1, true, self);
      continue;
    }
    grow(m, other, atom, self, path);
  }
  path.pop_back();
  const unsigned h = hydrogens ? (*hydrogens)[atom.index] : implicit_h(m, atom);
  for (unsigned i = 0; i < h; ++i) push(atom, 1, 0, true, true, depth + 1, true, self);
}

namespace {

// The tree seen from `node` with `from` as its parent, built into the arena.
std::uint32_t view_into(const Tree& tree, Arena& arena, std::size_t node, std::size_t from,
                        const Tree::Labels& labels, const Aux& aux) {
  Descriptor d;
  if (!tree.duplicate[node]) {
    if (labels[node]) d = Descriptor::of(*labels[node]);
    else if (auto it = aux.geometry.find(tree.atoms[node]); it != aux.geometry.end()) d = Descriptor::of(it->second);
  }
  const std::uint32_t self = add_leaf(arena, tree.atomic_numbers[node], tree.masses[node], d);
  const std::size_t start = arena.scratch.size();
  for (std::size_t next : tree.adjacency[node]) {
    if (next == from) continue;
    const std::uint32_t child = view_into(tree, arena, next, node, labels, aux);
    arena.scratch.push_back(child);
  }
  finish_node(arena, self, start);
  return self;
}

}  // namespace

Node Tree::view(std::size_t node, std::size_t from, const Labels& labels, const Aux& aux) const {
  Arena arena;
  return to_nested(arena, view_into(*this, arena, node, from, labels, aux));
}

Tree::Label Tree::label(const Molecule& m, std::size_t node, const Labels& labels, const Aux& aux) const {
  if (adjacency[node].size() != 4) return {};
  ArenaLease lease;
  Arena& arena = lease.get();
  struct View {
    std::size_t index;
    std::uint32_t root;
  };
  std::vector<View> views;
  for (std::size_t next : adjacency[node]) views.push_back({next, view_into(*this, arena, next, node, labels, aux)});
  const FlatAccess acc{&arena};
  stable_small_sort(views.begin(), views.end(),
                    [&](const View& a, const View& b) { return compare_full(acc, a.root, b.root).order < 0; });
  bool pseudo = false, tie = false;
  for (std::size_t i = 0; i + 1 < views.size() && !tie; ++i) {
    const Comparison c = compare_full(acc, views[i].root, views[i + 1].root);
    if (c.order == 0) tie = true;
    if (c.rule == kRuleHandedness) pseudo = true;
  }
  if (tie) return {true, std::nullopt};
  std::vector<std::optional<AtomId>> list;
  std::size_t open = 0;
  for (const View& v : views) {
    if (implied[v.index]) {
      list.emplace_back(std::nullopt);
      ++open;
    } else {
      list.emplace_back(atoms[v.index]);
    }
  }
  if (open > 1) return {};
  const std::uint8_t parity = stereo::drawn_parity(m, atoms[node], list);
  if (parity > 1) return {};
  return {false, static_cast<Handedness>(parity + (pseudo ? 2 : 0))};
}

std::uint8_t strict(const Molecule& m, const Aux& aux, AtomId centre) {
  const Atom* c = m.atom(centre);
  if (!c) return kStrictUnranked;
  Tree tree;
  // A cut tree gives 6 however much more of it is built.
  tree.stop_when_capped = true;
  // Hydrogens are counted per visited atom: the tree is bounded by the node
  // cap, while counting every atom would cost the molecule's size per call.
  tree.push(centre, c->element.number, mass_of(*c), false, false, 0, false, 0);
  std::vector<AtomId> path{centre};
  for (AtomId n : m.neighbors(centre)) tree.grow(m, n, centre, 0, path);
  const unsigned h = implicit_h(m, centre);
  for (unsigned i = 0; i < h; ++i) tree.push(centre, 1, 0, true, true, 1, true, 0);
  if (tree.capped) return kStrictUnranked;

  // Nested candidates are judged once per atom.
  std::vector<std::int8_t> nested(m.atom_slots(), -1);
  auto is_nested = [&](AtomId a) {
    std::int8_t& v = nested[a.index];
    if (v < 0) v = nested_candidate(m, a) ? 1 : 0;
    return v == 1;
  };

  Tree::Labels labels(tree.size());
  std::vector<std::size_t> candidates;
  for (std::size_t i = 1; i < tree.size(); ++i)
    if (!tree.duplicate[i] && is_nested(tree.atoms[i])) candidates.push_back(i);
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&](std::size_t a, std::size_t b) { return tree.depths[a] > tree.depths[b]; });

  std::vector<std::pair<std::size_t, Handedness>> found;
  for (std::size_t start = 0; start < candidates.size();) {
    std::size_t end = start;
    const unsigned depth = tree.depths[candidates[start]];
    while (end < candidates.size() && tree.depths[candidates[end]] == depth) ++end;
    found.clear();
    for (std::size_t i = start; i < end; ++i) {
      const Tree::Label l = tree.label(m, candidates[i], labels, aux);
      if (!l.tie && l.handedness) found.emplace_back(candidates[i], *l.handedness);
    }
    for (const auto& [index, hand] : found) labels[index] = hand;
    start = end;
  }

  const Tree::Label root = tree.label(m, 0, labels, aux);
  if (!root.tie) return root.handedness ? static_cast<std::uint8_t>(*root.handedness) : kStrictNone;
  for (std::size_t i = 1; i < tree.size(); ++i)
    if (!tree.duplicate[i] && !labels[i] && is_nested(tree.atoms[i])) return kStrictUnranked;
  return kStrictTie;
}

// ---- Candidates ---------------------------------------------------------------

bool resonance_tied(const Molecule& m, AtomId atom) {
  std::vector<std::string_view> singles, doubles;
  for (BondId bid : m.bonds_of(atom)) {
    const Bond* b = m.bond(bid);
    if (!b) continue;
    const AtomId oid = b->other(atom);
    const Atom* o = m.atom(oid);
    if (!o || m.neighbors(oid).size() != 1) continue;
    if (b->order == BondOrder::Single && (o->charge < 0 || implicit_h(m, oid) > 0))
      singles.push_back(o->element.symbol());
    else if (b->order == BondOrder::Double && o->charge == 0)
      doubles.push_back(o->element.symbol());
  }
  for (std::string_view d : doubles)
    if (std::find(singles.begin(), singles.end(), d) != singles.end()) return true;
  return false;
}

bool two_hydrogens(const Molecule& m, AtomId atom, unsigned implicit_count) {
  unsigned count = implicit_count;
  for (AtomId n : m.neighbors(atom)) {
    const Atom* a = m.atom(n);
    if (a && a->element.number == 1 && !a->isotope && a->charge == 0 && m.neighbors(n).size() == 1) ++count;
  }
  return count > 1;
}

bool stereocentre_candidate(const Molecule& m, AtomId atom) {
  if (!m.is_live(atom)) return false;
  const unsigned h = implicit_h(m, atom);
  if (h > 1 || m.neighbors(atom).size() + h != 4) return false;
  return !resonance_tied(m, atom) && !two_hydrogens(m, atom, h);
}

bool nested_candidate(const Molecule& m, AtomId atom) {
  if (!m.is_live(atom)) return false;
  const std::size_t n = m.neighbors(atom).size();
  if (n < 3 || n + implicit_h(m, atom) != 4) return false;
  for (BondId bid : m.bonds_of(atom)) {
    const Bond* b = m.bond(bid);
    if (b && is_wedge_type(b->stereo)) return true;
  }
  return false;
}

// ---- Descriptors ---------------------------------------------------------------

namespace {

bool bond_in_rings(const std::vector<Ring>& rings, AtomId a, AtomId b) {
  return std::any_of(rings.begin(), rings.end(), [&](const Ring& r) { return r.has_bond(a, b); });
}

// The drawing states some stereochemistry: a wedge-type mark, an acyclic
// double bond or a depth.
bool states_stereo(const Molecule& m, const std::vector<Ring>& rings) {
  for (const auto& slot : m.atoms)
    if (slot && !(slot->depth == 0.0)) return true;
  for (BondId bid : m.bond_ids()) {
    const Bond& b = *m.bond(bid);
    if (is_wedge_type(b.stereo)) return true;
    if (b.order == BondOrder::Double && !bond_in_rings(rings, b.first, b.second)) return true;
  }
  return false;
}

std::vector<std::optional<AtomId>> with_hydrogen(const std::vector<AtomId>& order, const Molecule& m, AtomId atom) {
  std::vector<std::optional<AtomId>> list(order.begin(), order.end());
  if (implicit_h(m, atom) == 1) list.emplace_back(std::nullopt);
  return list;
}

std::uint8_t geometry_lookup(const Molecule& m, const Lookup& lookup, AtomId a,
                             AtomId b) {
  const auto bid = m.bond_between(a, b);
  if (!bid || m.bond(*bid)->order != BondOrder::Double) return 2;
  if (lookup.ring_bond[bid->index]) {
    // Double bonds in rings of up to seven atoms cannot be trans; larger rings
    // count as chains.
    const std::uint32_t smallest = lookup.smallest_ring[bid->index];
    if (smallest != 0 && smallest <= 7) return 2;
  }
  auto cumulated = [&](AtomId end, AtomId far) {
    for (BondId x : m.bonds_of(end)) {
      const Bond* bx = m.bond(x);
      if (bx && bx->order == BondOrder::Double && bx->other(end) != far) return true;
    }
    return false;
  };
  if (cumulated(a, b) || cumulated(b, a)) return 2;

  auto reference = [&](AtomId end, AtomId far) -> std::optional<AtomId> {
    std::vector<AtomId> others;
    for (AtomId n : m.neighbors(end))
      if (n != far) others.push_back(n);
    if (others.size() == 1) return others[0];
    if (others.size() != 2) return std::nullopt;
    const Ranking r = rank_with(m, lookup, end, others);
    if (!r.is_ranked()) return std::nullopt;
    return r.order[0];
  };
  const auto ra = reference(a, b);
  if (!ra) return 2;
  const auto rb = reference(b, a);
  if (!rb) return 2;

  const Atom& pa = *m.atom(a);
  const Atom& pb = *m.atom(b);
  const Atom& qa = *m.atom(*ra);
  const Atom& qb = *m.atom(*rb);
  for (const Atom* p : {&pa, &pb, &qa, &qb})
    if (!std::isfinite(p->x) || !std::isfinite(p->y)) return 2;
  const double dx = pb.x - pa.x, dy = pb.y - pa.y;
  const double len = std::sqrt(dx * dx + dy * dy);
  if (len <= kEpsilon) return 2;
  const double ca = dx * (qa.y - pa.y) - dy * (qa.x - pa.x);
  const double cb = dx * (qb.y - pa.y) - dy * (qb.x - pa.x);
  const double limit = 0.05 * len * len;
  if (std::abs(ca) < limit || std::abs(cb) < limit) return 2;
  return (ca > 0.0) == (cb > 0.0) ? 1 : 0;
}

Aux auxiliary_with(const Molecule& m, const std::vector<Ring>& rings, const Lookup& constitution) {
  Aux aux;
  if (!states_stereo(m, rings)) return aux;
  for (AtomId id : m.atom_ids()) {
    if (!stereocentre_candidate(m, id)) continue;
    Ranking r = rank_with(m, constitution, id, m.neighbors(id));
    if (r.is_ranked()) {
      const auto list = with_hydrogen(r.order, m, id);
      const std::uint8_t parity = stereo::drawn_parity(m, id, list);
      if (parity <= 1) aux.handedness.emplace(id, static_cast<Handedness>(parity));
    }
    aux.ranking.emplace(id, std::move(r));
  }
  for (BondId bid : m.bond_ids()) {
    const Bond& b = *m.bond(bid);
    if (b.order != BondOrder::Double) continue;
    const std::uint8_t g = geometry_lookup(m, constitution, b.first, b.second);
    if (g > 1) continue;
    aux.geometry[b.first] = static_cast<Geometry>(g);
    aux.geometry[b.second] = static_cast<Geometry>(g);
  }
  return aux;
}

// A Lookup for `aux` that reuses the constitution facts of another.
Lookup relabel(const Lookup& constitution, const Molecule& m, const Aux& aux) {
  Lookup out = constitution;
  for (AtomId id : m.atom_ids()) out.descriptors[id.index] = aux.at(id);
  return out;
}

std::optional<Handedness> descriptor_lookup(const Molecule& m, const Aux& aux, AtomId atom) {
  if (!stereocentre_candidate(m, atom)) return std::nullopt;
  // Without a mark or depth at the atom no neighbour order gives a parity.
  if (!stereo::has_wedge(m, atom)) return std::nullopt;
  if (auto it = aux.ranking.find(atom); it != aux.ranking.end() && it->second.is_ranked()) {
    const auto list = with_hydrogen(it->second.order, m, atom);
    if (list.size() != 4) return std::nullopt;
    const std::uint8_t parity = stereo::drawn_parity(m, atom, list);
    if (parity > 1) return std::nullopt;
    return static_cast<Handedness>(parity);
  }
  const std::uint8_t s = strict(m, aux, atom);
  if (s <= 3) return static_cast<Handedness>(s);
  return std::nullopt;
}

}  // namespace

Aux auxiliary(const Molecule& m, const std::vector<Ring>& rings) {
  return auxiliary_with(m, rings, Lookup::build(m, rings, Aux{}));
}

Ranking rank(const Molecule& m, AtomId centre, const std::vector<AtomId>& neighbors) {
  const std::vector<Ring> rings = rings::perceive(m);
  const Aux aux = auxiliary(m, rings);
  return rank_full(m, rings, aux, centre, neighbors);
}

std::uint8_t geometry_with(const Molecule& m, const std::vector<Ring>& rings, const Aux& aux, AtomId a, AtomId b) {
  const auto bid = m.bond_between(a, b);
  if (!bid || m.bond(*bid)->order != BondOrder::Double) return 2;
  return geometry_lookup(m, Lookup::build(m, rings, aux), a, b);
}

std::optional<Handedness> descriptor_with(const Molecule& m, const Aux& aux, AtomId atom) {
  return descriptor_lookup(m, aux, atom);
}

std::vector<std::pair<AtomId, Handedness>> descriptors(const Molecule& m) {
  std::vector<std::pair<AtomId, Handedness>> out;
  const std::vector<AtomId> ids = m.atom_ids();
  if (std::none_of(ids.begin(), ids.end(), [&](AtomId id) { return stereo::has_wedge(m, id); })) return out;
  const std::vector<Ring> rings = rings::perceive(m);
  const Aux aux = auxiliary(m, rings);
  for (AtomId id : ids)
    if (auto h = descriptor_lookup(m, aux, id)) out.emplace_back(id, *h);
  return out;
}

std::vector<BondGeometry> geometries(const Molecule& m) {
  std::vector<BondGeometry> out;
  const std::vector<BondId> bonds = m.bond_ids();
  auto listed = [&](BondId bid) {
    const Bond& b = *m.bond(bid);
    return b.order == BondOrder::Double && b.stereo != BondStereo::Wavy;
  };
  if (std::none_of(bonds.begin(), bonds.end(), listed)) return out;
  const std::vector<Ring> rings = rings::perceive(m);
  const Lookup constitution = Lookup::build(m, rings, Aux{});
  const Aux aux = auxiliary_with(m, rings, constitution);
  const Lookup lookup = relabel(constitution, m, aux);
  for (BondId bid : bonds) {
    if (!listed(bid)) continue;
    const Bond& b = *m.bond(bid);
    const std::uint8_t g = geometry_lookup(m, lookup, b.first, b.second);
    if (g <= 1) out.push_back({b.first, b.second, static_cast<Geometry>(g)});
  }
  return out;
}

}  // namespace kelvane::cip
