// Hierarchical digraphs of a centre's neighbours: the per-molecule facts they
// read, their growth, their comparison under the sequence rules, and the
// ranking that grows them only as deep as its decision needs.
#include <algorithm>
#include <cmath>

#include "chem/isotopes.h"
#include "chem/valence.h"
#include "stereo/cip_parts.h"

namespace kelvane::cip {
namespace detail {

// Each thread has its own cap, so a NodeCapGuard on one thread leaves rankings on the others
// unchanged.
thread_local std::uint32_t g_node_cap = kDefaultNodeCap;

bool is_wedge_type(BondStereo s) {
  return s == BondStereo::Wedge || s == BondStereo::Hash || s == BondStereo::HollowWedge;
}

unsigned implicit_h(const Molecule& m, AtomId a) { return valence::implicit_hydrogens(m, a).value_or(0); }

// Clearing bit 1 drops the pseudoasymmetric mark and keeps the parity: PseudoR (2) becomes R (0)
// and PseudoS (3) becomes S (1).
Handedness fold(Handedness h) { return static_cast<Handedness>(static_cast<std::uint8_t>(h) & 1); }

// Carbon gives 6 * 60 = 360 and nitrogen 420, so a duplicate shared between the two can take the
// whole key 390.
std::uint32_t atomic_key(const Atom& a) { return a.element.number * kAtomicScale; }

namespace {

// An atom without a mass number is the natural mixture: the abundance-weighted
// mean of its isotopes' mass numbers, so 1H < H < 2H and 16O < O; the
// standard weight stands in for elements without isotope data.
std::uint32_t weight_key(Element e) {
  std::optional<double> w = isotopes::mean_mass_number(e.number);
  if (!w) w = e.standard_weight();
  // With neither isotope data nor a standard weight the key is 0, the lowest possible mass key.
  return w ? static_cast<std::uint32_t>(std::llround(*w * kMassScale)) : 0;
}

}  // namespace

std::uint32_t hydrogen_mass_key() { return weight_key(Element(1)); }

// An explicit mass number is used whole, so a carbon marked 13 gets 130000, while an unmarked one
// gets the fractional mean from weight_key.
std::uint32_t mass_key(const Atom& a) {
  if (a.isotope) return *a.isotope * kMassScale;
  return weight_key(a.element);
}

// A bond adds one duplicate fewer than its order at each end. Aromatic bonds fall to the default
// and add none; FlatGrower::grow flags them instead, so that a tie they touch is reported as
// undecided.
int duplicates_of(const Lookup& lookup, BondId bid, const Bond& b) {
  switch (b.order) {
    case BondOrder::Double: return lookup.separated[bid.index] ? 0 : 1;
    case BondOrder::Triple: return 2;
    case BondOrder::Quadruple: return 3;
    default: return 0;
  }
}

std::pair<std::uint32_t, std::uint32_t> duplicate_keys(const Lookup& lookup, const Bond& b, AtomId atom,
                                                       AtomId other) {
  // Testing the atom rather than the bond is enough: share_ring_doubles sets a shared key only on
  // an atom with exactly one double bond, so b must be that bond.
  if (b.order == BondOrder::Double && lookup.shared_atomic_key[atom.index] != 0)
    return {lookup.shared_atomic_key[atom.index], lookup.shared_mass_key[atom.index]};
  return {lookup.atomic_key[other.index], lookup.mass_key[other.index]};
}

// ---- Arena --------------------------------------------------------------

ArenaLease::ArenaLease() : shared_(!busy()) {
  // Only a lease that finds the arena free claims it. One opened while another is alive keeps
  // shared_ false and leaves the flag alone.
  if (shared_) busy() = true;
  get().clear();
}
ArenaLease::~ArenaLease() {
  // Clearing the flag unconditionally would let an inner lease release the arena while the outer
  // one is still using it.
  if (shared_) busy() = false;
}
// The arena lives as long as its thread and the destructor does not empty it, so the constructor
// has to clear what the last lease left.
Arena& ArenaLease::shared_arena() {
  thread_local Arena arena;
  return arena;
}
bool& ArenaLease::busy() {
  thread_local bool flag = false;
  return flag;
}

// The returned span views the vector held in the memo, whose pointers lead into r->children. The
// Node tree must therefore not be changed or moved while the memo is in use.
std::span<const NestedAccess::Ref> NestedAccess::children(Ref r) const {
  auto& memo = orders();
  const auto key = std::make_pair(r, -1);
  if (auto it = memo.find(key); it != memo.end()) return it->second;
  std::vector<Ref> out;
  for (const Node& c : r->children) out.push_back(&c);
  return memo.emplace(key, std::move(out)).first->second;
}

// Compares child i with the one before it, so i must be at least 1.
bool NestedAccess::tied(Ref r, std::size_t i) const {
  return decide_positional(*this, &r->children[i - 1], &r->children[i], true).order == 0;
}

// Returns a bit mask, 1 for R and 2 for S, from the shallowest level that holds any such
// descriptor, or 0 if none does. The level is scanned to its end before returning, so an R and an
// S at equal depth give 3.
std::uint8_t NestedAccess::references(Ref r) const {
  std::vector<Ref> level{r}, next;
  while (!level.empty()) {
    std::uint8_t found = 0;
    next.clear();
    for (Ref x : level) {
      if (auto h = like_part(x->aux)) found |= *h == Handedness::R ? 1 : 2;
      for (const Node& c : x->children) next.push_back(&c);
    }
    if (found) return found;
    std::swap(level, next);
  }
  return 0;
}

// Every node starts here, including those that later get children: finish_node fills in the child
// range afterwards. The result is an index, not a pointer, because arena.nodes may reallocate as
// it grows.
std::uint32_t add_leaf(Arena& arena, std::uint32_t z, std::uint32_t mass, std::uint32_t distance, Descriptor aux) {
  const auto index = static_cast<std::uint32_t>(arena.nodes.size());
  FlatNode n;
  n.atomic_number = z;
  n.mass = mass;
  n.distance = distance;
  n.aux = aux;
  n.stereo_below = aux.has_value();
  if (auto h = like_part(aux)) {
    n.references = *h == Handedness::R ? 1 : 2;
    // The node's own descriptor sits at level 0. Children contribute level 1 or deeper, so
    // finish_node cannot replace it with one from below.
    n.reference_level = 0;
  }
  arena.nodes.push_back(n);
  return index;
}

// The reference candidates are the chiral descriptors of the shallowest
// level below that holds any.
void finish_node(Arena& arena, std::uint32_t self, std::size_t start) {
  // The children are the indices in arena.scratch from start to its end. They must already be
  // finished, since sorting them compares their subtrees; growth ensures this by finishing the
  // deepest nodes first.
  const FlatAccess acc{&arena};
  auto begin = arena.scratch.begin() + static_cast<std::ptrdiff_t>(start);
  stable_small_sort(begin, arena.scratch.end(),
                    [&](std::uint32_t x, std::uint32_t y) { return decide(acc, x, y).order < 0; });
  FlatNode n = arena.nodes[self];
  for (auto it = begin; it != arena.scratch.end(); ++it) {
    const FlatNode& c = arena.nodes[*it];
    n.stereo_below = n.stereo_below || c.stereo_below;
    if (c.reference_level == kNoReference) continue;
    // Levels are counted from this node, hence the + 1. If two children hold references at level
    // 1, one with mask 1 and one with mask 2, this node ends with level 2 and mask 3.
    if (c.reference_level + 1 < n.reference_level) {
      n.reference_level = c.reference_level + 1;
      n.references = c.references;
    } else if (c.reference_level + 1 == n.reference_level) {
      n.references |= c.references;
    }
  }
  n.first = static_cast<std::uint32_t>(arena.kids.size());
  n.count = static_cast<std::uint32_t>(arena.scratch.size() - start);
  arena.nodes[self] = n;
  arena.kids.insert(arena.kids.end(), begin, arena.scratch.end());
  // tied runs parallel to kids, and each entry says whether a child ties with its left neighbour,
  // so a first child's entry stays 0. Where nothing below carries a descriptor the comparisons are
  // skipped, so a 0 there does not prove that the children differ.
  arena.tied.resize(arena.kids.size(), 0);
  if (n.stereo_below)
    for (std::uint32_t i = 1; i < n.count; ++i)
      arena.tied[n.first + i] =
          decide_positional(acc, arena.kids[n.first + i - 1], arena.kids[n.first + i], true).order == 0;
  // Dropping the children uncovers the siblings gathered so far for the parent, where the caller
  // then adds this node.
  arena.scratch.resize(start);
}

// Converts with an explicit stack, so a deep digraph does not consume the call stack. The tied
// flags and reference masks are not copied; NestedAccess works them out again from the nested
// nodes.
Node to_nested(const Arena& arena, std::uint32_t index) {
  auto shell = [&](std::uint32_t i) {
    const FlatNode& f = arena.nodes[i];
    Node n;
    n.aux = f.aux;
    n.atomic_number = f.atomic_number;
    n.mass = f.mass;
    n.distance = f.distance;
    n.stereo_below = f.stereo_below;
    return n;
  };
  Node root = shell(index);
  // Children are filled in place, so the stack holds nodes whose child list
  // is complete in size and never grows again.
  std::vector<std::pair<Node*, std::uint32_t>> stack{{&root, index}};
  while (!stack.empty()) {
    auto [node, i] = stack.back();
    stack.pop_back();
    const FlatNode& f = arena.nodes[i];
    node->children.reserve(f.count);
    for (std::uint32_t k = 0; k < f.count; ++k) node->children.push_back(shell(arena.kids[f.first + k]));
    for (std::uint32_t k = 0; k < f.count; ++k) stack.emplace_back(&node->children[k], arena.kids[f.first + k]);
  }
  return root;
}

// ---- Growth ------------------------------------------------------------

namespace {

// Whether the node of `atom` reached from `parent` would have children.
bool has_children(const Molecule& m, const Lookup& lookup, AtomId atom, AtomId parent) {
  // This has to agree with what FlatGrower::grow would add. A methyl group has children through
  // its hydrogens, a carbonyl oxygen through the duplicate its bond to the parent gives it, and a
  // singly bonded fluorine has none.
  if (lookup.hydrogens[atom.index] > 0) return true;
  for (BondId bid : m.bonds_of(atom)) {
    const Bond* b = m.bond(bid);
    if (!b) continue;
    if (b->other(atom) != parent || duplicates_of(lookup, bid, *b) > 0) return true;
  }
  return false;
}

// A bond that could give one of its atoms a stereo descriptor: a wedge-type
// mark that speaks for an atom other than the centre with three neighbours
// or more, or a double bond with a substituent at each end outside small
// rings.
bool stereo_bond(const Molecule& m, const Lookup& lookup, AtomId centre, BondId bid, const Bond& b) {
  // A wedge-type mark speaks for its first atom, so one that starts at the centre says nothing
  // about the digraph below.
  if (is_wedge_type(b.stereo)) return b.first != centre && m.bonds_of(b.first).size() >= 3;
  if (b.order != BondOrder::Double || lookup.separated[bid.index]) return false;
  const std::uint32_t ring = lookup.smallest_ring[bid.index];
  if (lookup.ring_bond[bid.index] && ring != 0 && ring <= 7) return false;
  // The double bond itself counts as one neighbour, so more than one means another bond or an
  // implicit hydrogen. A carbonyl oxygen fails here.
  return m.bonds_of(b.first).size() + lookup.hydrogens[b.first.index] > 1 &&
         m.bonds_of(b.second).size() + lookup.hydrogens[b.second.index] > 1;
}

}  // namespace

// Depth-first growth on an explicit stack. Each open frame owns the part of arena.scratch from its
// start onwards, where leaves and finished subtrees collect until finish_node sorts them into the
// node's child list. Returns the index of the root.
std::uint32_t FlatGrower::grow(AtomId root_atom, AtomId root_parent, unsigned root_depth) {
  struct Frame {
    AtomId atom;
    AtomId parent;
    unsigned depth;
    std::uint32_t self;
    std::size_t start;
    std::size_t next_bond;
  };
  std::vector<Frame> stack;
  const std::uint32_t h_key = kAtomicScale;
  const std::uint32_t h_mass = hydrogen_mass_key();

  // Adds the node of `atom`; returns it when it stays a leaf, or pushes a
  // frame to expand it.
  auto enter = [&](AtomId atom, AtomId parent, unsigned depth) -> std::optional<std::uint32_t> {
    const Atom* a = molecule.atom(atom);
    ++count;
    // A bond to an atom that no longer exists still yields a leaf, with zero keys, so it ranks
    // below any real atom.
    if (!a) return add_leaf(arena, 0, 0, depth);
    const std::uint32_t self = add_leaf(arena, lookup.atomic_key[atom.index], lookup.mass_key[atom.index], depth,
                                        lookup.descriptors[atom.index]);
    // Reaching the cap does not end the walk. Open frames still go through their remaining bonds
    // and each further atom stays a leaf, so every node is finished and comparable, though count
    // may end above cap.
    if (count >= cap) {
      cut = truncated = true;
      return self;
    }
    if (depth >= depth_limit) {
      // Stopping at the limit counts as truncation only if something was left out, so a digraph
      // that happens to end at this depth is still whole and its comparison final.
      if (has_children(molecule, lookup, atom, parent)) truncated = true;
      return self;
    }
    // Depth is stored plus one so that 0 can mean "not on the path". The centre is marked 1, which
    // reads back as distance 0.
    on_path[atom.index] = depth + 1;
    stack.push_back(Frame{atom, parent, depth, self, arena.scratch.size(), 0});
    return std::nullopt;
  };

  if (auto leaf = enter(root_atom, root_parent, root_depth)) return *leaf;
  for (;;) {
    // enter may push a frame and move the stack, so f must not be used after that call. next_bond
    // is advanced beforehand, and the frame resumes at the following bond once the child is done.
    Frame& f = stack.back();
    const std::vector<BondId>& bonds = molecule.bonds_of(f.atom);
    if (f.next_bond < bonds.size()) {
      const BondId bid = bonds[f.next_bond++];
      const Bond* b = molecule.bond(bid);
      if (!b) continue;
      const AtomId atom = f.atom;
      const unsigned depth = f.depth;
      const AtomId other = b->other(atom);
      // Pending needs both ends to lack a descriptor; one resolved end is enough to clear the
      // bond. The flag does not change an order, it only turns a tie into an undecided one.
      if (!pending && !b->has(centre)) {
        const bool first_free = !lookup.descriptors[b->first.index].has_value();
        const bool second_free = !lookup.descriptors[b->second.index].has_value();
        if (is_wedge_type(b->stereo) && first_free && second_free) pending = true;
        if (b->order == BondOrder::Double && !lookup.ring_bond[bid.index] && first_free && second_free)
          pending = true;
      }
      if (!stereo_atoms && stereo_bond(molecule, lookup, centre, bid, *b)) stereo_atoms = true;
      const Atom* o = molecule.atom(other);
      if (b->order == BondOrder::Aromatic) aromatic = true;
      if (o) {
        const int duplicates = duplicates_of(lookup, bid, *b);
        // This comes before the parent test because a multiple bond gives duplicates at both ends:
        // in C=O the carbon gets an oxygen duplicate and the oxygen, reached from that carbon, a
        // carbon duplicate.
        if (duplicates > 0) {
          const auto [z, mass] = duplicate_keys(lookup, *b, atom, other);
          for (int i = 0; i < duplicates; ++i) {
            ++count;
            arena.scratch.push_back(add_leaf(arena, z, mass, depth + 1));
          }
        }
      }
      if (other == f.parent) continue;
      // The closure leaf takes the distance of the atom it repeats. In a three-membered ring
      // through the centre, the atom at depth 2 meets the centre, whose mark is 1, and gets a leaf
      // with distance 0 rather than 3. If the closing bond is double, its duplicate has been added
      // as well.
      if (o && on_path[other.index]) {
        ++count;  // ring closure
        arena.scratch.push_back(add_leaf(arena, lookup.atomic_key[other.index], lookup.mass_key[other.index],
                                         on_path[other.index] - 1));
        continue;
      }
      if (auto leaf = enter(other, atom, depth + 1)) arena.scratch.push_back(*leaf);
      continue;
    }
    // Unmarking the atom lets it appear again as a full node along another path, and leaves
    // on_path as it was for the next neighbour's digraph.
    on_path[f.atom.index] = 0;
    for (unsigned i = 0; i < lookup.hydrogens[f.atom.index]; ++i) {
      ++count;
      arena.scratch.push_back(add_leaf(arena, h_key, h_mass, f.depth + 1));
    }
    // finish_node trims scratch back to f.start, so the push below lands among the parent's
    // children.
    finish_node(arena, f.self, f.start);
    const std::uint32_t self = f.self;
    stack.pop_back();
    if (stack.empty()) return self;
    arena.scratch.push_back(self);
  }
}

// ---- Ranking ------------------------------------------------------------

namespace {

// One neighbour's digraph in the current round. root is an index into the arena and goes stale at
// the next build. truncated means children were left out for either reason; cut means the node cap
// was that reason.
struct Entry {
  AtomId atom;
  std::uint32_t root = 0;
  bool truncated = false;
  bool cut = false;
  bool unsure = false;  // pending, or met an aromatic bond
  bool stereo_atoms = false;
};

}  // namespace

// Picks the next depth so that the node count roughly doubles, judging by the growth per level
// between the last two rounds. From 10 nodes at depth 2 to 20 at depth 4, doubling took two
// levels, so the next depth is 6; from 10 to 40 it took one, giving 5. Without usable history the
// depth doubles. The step is at least 1, so the rounds always advance.
unsigned next_depth(unsigned before, std::size_t nodes_before, unsigned depth, std::size_t nodes) {
  unsigned step = depth;
  if (before > 0 && nodes_before > 0 && nodes > nodes_before) {
    const double per_level =
        std::log(static_cast<double>(nodes) / static_cast<double>(nodes_before)) / static_cast<double>(depth - before);
    if (per_level > 0.0) step = static_cast<unsigned>(std::clamp(std::log(2.0) / per_level, 1.0, double(depth)));
  }
  return depth + step;
}

// Rules 1a, 1b and 2 must be exhausted over the whole digraphs before a later
// rule speaks, so a comparison of digraphs cut at some depth is final only
// when it was decided by atomic number or when neither digraph was cut. The
// depth grows by half each round; when the node cap stops a round, the
// deepest round the cap allows is the last.
RankDetail rank_lazily(const Molecule& m, const Lookup& lookup, AtomId centre, const std::vector<AtomId>& neighbors) {
  if (neighbors.empty()) return {Ranking::tie(), false};
  ArenaLease lease;
  Arena& arena = lease.get();
  std::vector<std::uint32_t> on_path(m.atom_slots(), 0);
  // The cap is read once for the ranking but applies to each neighbour's digraph separately.
  const std::uint32_t cap = node_cap();
  std::vector<Entry> entries;
  entries.reserve(neighbors.size());
  const FlatAccess acc{&arena};

  // Growth leaves the path marks as it found them: only the centre's.
  if (m.is_live(centre)) on_path[centre.index] = 1;
  // Every round regrows all digraphs from nothing, which discards the previous round's roots.
  // Returns whether the cap stopped any of them.
  auto build = [&](unsigned limit) {
    arena.clear();
    entries.clear();
    bool any_cut = false;
    for (AtomId n : neighbors) {
      FlatGrower g{m, lookup, centre, arena, on_path, cap, limit};
      const std::uint32_t root = g.grow(n, centre, 1);
      entries.push_back({n, root, g.truncated, g.cut, g.pending || g.aromatic, g.stereo_atoms});
      any_cut = any_cut || g.cut;
    }
    // Sorting puts equal digraphs side by side, so evaluate needs to compare adjacent entries
    // only. Being stable, it keeps tied neighbours in the caller's order.
    stable_small_sort(entries.begin(), entries.end(),
                      [&](const Entry& a, const Entry& b) { return decide(acc, a.root, b.root).order < 0; });
    return any_cut;
  };

  struct Outcome {
    bool settled = true;
    RankDetail detail;
  };
  auto evaluate = [&]() {
    Outcome out;
    const Entry* tied_a = nullptr;
    const Entry* tied_b = nullptr;
    for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
      const Entry& x = entries[i];
      const Entry& y = entries[i + 1];
      const Decision d = decide(acc, x.root, y.root);
      const bool whole = !x.truncated && !y.truncated;
      // Suppose two cut digraphs differ so far only by a deuterium. A chlorine further down in one
      // of them would outrank that mass difference, so the round is not settled. A difference in
      // atomic number stands whatever lies deeper.
      if (!whole && !(d.order != 0 && d.key == kKeyAtomic)) out.settled = false;
      if (d.order != 0 && d.key == kKeyHandedness) ++out.detail.by_handedness;
      // Only the first tied pair is kept, and its flags alone decide between a tie and an
      // undecided result; doubts about other neighbours do not count.
      if (d.order == 0 && !tied_a) {
        tied_a = &x;
        tied_b = &y;
      }
    }
    if (!tied_a) {
      std::vector<AtomId> order;
      order.reserve(entries.size());
      for (const Entry& e : entries) order.push_back(e.atom);
      out.detail.ranking = Ranking::ranked(std::move(order));
      return out;
    }
    // An unsettled round gets here only when the cap ended the search. Equality in digraphs that
    // were cut short is no proof of a tie, so it is reported as undecided.
    const bool sure = out.settled && !tied_a->unsure && !tied_b->unsure;
    out.detail.ranking = sure ? Ranking::tie() : Ranking::undecided();
    // A plain tie claims more than a sure one: neither digraph met a bond that could give an atom
    // a stereo descriptor.
    out.detail.plain_tie = sure && !tied_a->stereo_atoms && !tied_b->stereo_atoms;
    return out;
  };

  // limit is the depth being tried and good the deepest one that stayed under the cap, 0 while
  // there is none. Neighbours stand at depth 1, so the first round already shows their
  // substituents.
  unsigned limit = 2, good = 0;
  std::size_t built = 0, built_before = 0;
  for (;;) {
    if (!build(limit)) {
      Outcome o = evaluate();
      if (o.settled) return o.detail;
      built_before = std::exchange(built, arena.nodes.size());
      const unsigned next = next_depth(good, built_before, limit, built);
      good = limit;
      limit = next;
      continue;
    }
    // The cap stopped this round: find the deepest round it allows.
    unsigned lo = good, hi = limit;
    // Bisects with lo known to fit (or 0) and hi known to be cut. With good at 6 and a cut at 10,
    // it tries 8 and then 7 or 9.
    while (hi - lo > 1) {
      const unsigned mid = lo + (hi - lo) / 2;
      if (build(mid)) hi = mid;
      else lo = mid;
    }
    // The last probe may have been another depth, so the chosen one is built again. If even depth
    // 1 was cut, lo is 0 and the cut round at limit is used as it stands.
    if (lo > 0) build(lo);
    else build(limit);
    return evaluate().detail;
  }
}

}  // namespace detail

using namespace detail;

// ---- Aux and node cap -----------------------------------------------------

Descriptor Aux::at(AtomId atom) const {
  // A geometry found here is entered as a plain one, since Aux has no mark for a pseudo geometry.
  // The ranking map is not consulted, although it counts in Aux::empty.
  if (auto it = handedness.find(atom); it != handedness.end()) return Descriptor::of(it->second);
  if (auto it = geometry.find(atom); it != geometry.end()) return Descriptor::of(it->second);
  return {};
}

std::uint32_t node_cap() { return g_node_cap; }

// The old cap is saved in the initialiser before the body overwrites it. Nested guards must
// therefore end in reverse order, on the thread that made them.
NodeCapGuard::NodeCapGuard(std::uint32_t cap) : previous_(g_node_cap) { g_node_cap = cap; }
NodeCapGuard::~NodeCapGuard() { g_node_cap = previous_; }

// ---- Comparison ---------------------------------------------------------

std::strong_ordering compare_on(const Node& a, const Node& b, NodeKey key) {
  Orders<const Node*> memo;
  const NestedAccess acc{&memo};
  {
    // The roots are compared first; the loop below looks only at children. As elsewhere, less
    // means that a ranks higher.
    const std::uint32_t x = key(a), y = key(b);
    if (x != y) return x > y ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  std::vector<std::pair<const Node*, const Node*>> current{{&a, &b}}, next;
  while (!current.empty()) {
    next.clear();
    for (const auto& [x, y] : current) {
      const std::size_t nx = acc.count(x), ny = acc.count(y);
      for (std::size_t i = 0; i < std::max(nx, ny); ++i) {
        // A missing child counts as key 0, so a surplus child decides only if its key is nonzero.
        // A surplus child with key 0 is passed over and its subtree is not visited.
        const std::uint32_t kx = i < nx ? key(*acc.child(x, i)) : 0;
        const std::uint32_t ky = i < ny ? key(*acc.child(y, i)) : 0;
        if (kx != ky) return kx > ky ? std::strong_ordering::less : std::strong_ordering::greater;
        if (i < nx && i < ny) next.emplace_back(acc.child(x, i), acc.child(y, i));
      }
    }
    std::swap(current, next);
  }
  return std::strong_ordering::equal;
}

// Stops at the first chiral descriptor in a level. Children are kept highest first, so when a
// level holds several, the one on the higher-ranked side wins; NestedAccess::references reports
// them all instead.
std::optional<Handedness> reference_of(const Node& node) {
  std::vector<const Node*> level{&node}, next;
  while (!level.empty()) {
    next.clear();
    for (const Node* x : level) {
      if (auto h = chiral_part(x->aux)) return fold(*h);
      for (const Node& c : x->children) next.push_back(&c);
    }
    std::swap(level, next);
  }
  return std::nullopt;
}

Comparison cmp_full(const Node& a, const Node& b) {
  // The memo is keyed by node addresses, so it is kept for this one call and not reused for other
  // trees.
  Orders<const Node*> memo;
  return compare_full(NestedAccess{&memo}, &a, &b);
}

// ---- Lookup ---------------------------------------------------------------

namespace {

// A double bond from a P or S beyond its plain valence to a chalcogen or a
// nitrogen: ranked as the single bond of the charge-separated form, so P=O
// and P(+)-O(-) are the same substituent.
bool charge_separated(const Molecule& m, const Bond& b) {
  if (b.order != BondOrder::Double) return false;
  auto hypervalent = [&](AtomId x) {
    const Atom* a = m.atom(x);
    if (!a) return false;
    // A sulfoxide sulfur sums to 4 and a phosphate phosphorus to 5, so their bonds to oxygen
    // qualify. A thioketone sulfur sums to 2 and keeps its ordinary double bond.
    const std::uint32_t sum = valence::bond_order_sum(m, x) + implicit_h(m, x);
    if (a->element.number == 15) return sum > 3;
    if (a->element.number == 16) return sum > 2;
    return false;
  };
  auto acceptor = [&](AtomId x) {
    const Atom* a = m.atom(x);
    if (!a) return false;
    switch (a->element.number) {
      case 7:
      case 8:
      case 16:
      case 34:
      case 52: return true;
      default: return false;
    }
  };
  return (hypervalent(b.first) && acceptor(b.second)) || (hypervalent(b.second) && acceptor(b.first));
}

// Rings with alternating bonds: an atom whose one double bond lies on a ring
// and could lie on another ring bond in some other Kekule form shares its
// duplicate among all the atoms that bond can reach. A ring single bond u-v
// can be double in another form when an alternating path leads from v's
// partner back to u's partner.
void share_ring_doubles(const Molecule& m, Lookup& out) {
  const std::size_t slots = m.atom_slots();
  constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> partner(slots, kNone);
  for (AtomId id : m.atom_ids()) {
    std::uint32_t doubles = 0, ring_partner = kNone;
    for (BondId bid : m.bonds_of(id)) {
      const Bond* b = m.bond(bid);
      if (!b || b->order != BondOrder::Double) continue;
      ++doubles;
      if (out.ring_bond[bid.index] && !out.separated[bid.index]) ring_partner = b->other(id).index;
    }
    // An atom with two double bonds, as in the middle of a cumulene, gets no partner, and neither
    // does one whose double bond is outside a ring or ranked as separated.
    if (doubles == 1) partner[id.index] = ring_partner;
  }
  // Keeps mutual pairs only. An atom whose partner was ruled out above, for example by a second
  // double bond, is dropped too, so partner can be followed in either direction below.
  for (std::size_t i = 0; i < slots; ++i)
    if (partner[i] != kNone && partner[partner[i]] != i) partner[i] = kNone;

  // Ring neighbours across single bonds, among atoms with a ring partner.
  auto others = [&](std::uint32_t x, auto&& visit) {
    const AtomId id{x, m.atom_generations[x]};
    for (BondId bid : m.bonds_of(id)) {
      const Bond* b = m.bond(bid);
      if (!b || b->order != BondOrder::Single || !out.ring_bond[bid.index]) continue;
      const std::uint32_t y = b->other(id).index;
      if (partner[y] != kNone) visit(y);
    }
  };
  std::vector<std::vector<std::uint32_t>> reach(slots);
  std::vector<std::uint32_t> seen(slots, 0), queue;
  std::uint32_t stamp = 0;
  for (std::uint32_t u = 0; u < slots; ++u) {
    if (partner[u] == kNone) continue;
    others(u, [&](std::uint32_t v) {
      // Each single bond is searched once, from its lower slot, and a hit is recorded for both
      // ends.
      if (v < u) return;
      // A new stamp makes all earlier marks stale without clearing seen. Marking u and v keeps the
      // path from running back through the bond under test.
      ++stamp;
      seen[u] = seen[v] = stamp;
      queue.assign(1, partner[v]);
      seen[partner[v]] = stamp;
      bool found = false;
      // Each step crosses a ring single bond to y and then y's double bond. In a six-ring with
      // doubles 0=1, 2=3 and 4=5, testing 1-2 starts at 3, crosses to 4, jumps to 5 and meets 0,
      // the partner of 1. So 1-2 can be double in another form.
      for (std::size_t q = 0; q < queue.size() && !found; ++q) {
        others(queue[q], [&](std::uint32_t y) {
          if (found || seen[y] == stamp || y == partner[queue[q]]) return;
          if (y == partner[u]) {
            found = true;
            return;
          }
          seen[y] = stamp;
          if (seen[partner[y]] == stamp) return;
          seen[partner[y]] = stamp;
          queue.push_back(partner[y]);
        });
      }
      if (found) {
        reach[u].push_back(v);
        reach[v].push_back(u);
      }
    });
  }
  for (std::uint32_t u = 0; u < slots; ++u) {
    if (reach[u].empty()) continue;
    // The present partner belongs in the mean too. A pyridine carbon next to the nitrogen can
    // double-bond to N (420) or C (360), so its duplicate gets (420 + 360 + 1) / 2 = 390 in either
    // drawing. Adding n / 2 rounds to nearest.
    reach[u].push_back(partner[u]);
    std::uint64_t z = 0, mass = 0;
    for (std::uint32_t v : reach[u]) {
      z += out.atomic_key[v];
      mass += out.mass_key[v];
    }
    const std::uint64_t n = reach[u].size();
    out.shared_atomic_key[u] = static_cast<std::uint32_t>((z + n / 2) / n);
    out.shared_mass_key[u] = static_cast<std::uint32_t>((mass + n / 2) / n);
  }
}

}  // namespace

// Order matters here: the smallest-ring search reads ring_bond, and share_ring_doubles reads
// ring_bond, separated and both key tables, so these are filled first.
Lookup Lookup::build(const Molecule& m, const std::vector<Ring>& rings, const Aux& aux) {
  Lookup out;
  const std::size_t slots = m.atom_slots();
  out.hydrogens.assign(slots, 0);
  out.descriptors.assign(slots, Descriptor{});
  out.atomic_key.assign(slots, 0);
  out.mass_key.assign(slots, 0);
  out.shared_atomic_key.assign(slots, 0);
  out.shared_mass_key.assign(slots, 0);
  for (AtomId id : m.atom_ids()) {
    const Atom& a = *m.atom(id);
    out.hydrogens[id.index] = valence::implicit_hydrogens(m, id).value_or(0);
    out.atomic_key[id.index] = detail::atomic_key(a);
    out.mass_key[id.index] = detail::mass_key(a);
    // With an empty set every descriptor stays none, and rankings made with this lookup rest on
    // constitution alone.
    if (!aux.empty()) out.descriptors[id.index] = aux.at(id);
  }
  out.ring_bond.assign(m.bond_slots(), 0);
  for (const Ring& ring : rings) {
    const std::size_t n = ring.atoms.size();
    for (std::size_t i = 0; i < n; ++i)
      if (auto b = m.bond_between(ring.atoms[i], ring.atoms[(i + 1) % n])) out.ring_bond[b->index] = 1;
  }
  out.separated.assign(m.bond_slots(), 0);
  for (BondId bid : m.bond_ids())
    if (charge_separated(m, *m.bond(bid))) out.separated[bid.index] = 1;
  // Rings per atom, so each double bond finds its smallest ring without
  // scanning every ring.
  out.smallest_ring.assign(m.bond_slots(), 0);
  std::vector<std::vector<std::uint32_t>> rings_of(slots);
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
    // Both lists are in ascending ring order because rings_of was filled ring by ring, so one
    // merge pass finds the rings common to both ends.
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
  share_ring_doubles(m, out);
  return out;
}

// ---- Public growth and ranking ---------------------------------------------

Node Grower::grow(AtomId atom, AtomId parent, std::vector<AtomId>& path, unsigned depth) {
  // Uses an arena of its own instead of the thread's shared one. path must run from the digraph's
  // root downwards, since position i is taken as distance i for ring closures.
  Arena arena;
  std::vector<std::uint32_t> on_path(molecule.atom_slots(), 0);
  for (std::size_t i = 0; i < path.size(); ++i)
    if (molecule.is_live(path[i])) on_path[path[i].index] = static_cast<std::uint32_t>(i + 1);
  FlatGrower g{molecule, lookup, centre, arena, on_path, node_cap()};
  // count and pending carry over from earlier calls, so the node cap covers everything grown
  // through one Grower.
  g.count = count;
  g.pending = pending;
  const std::uint32_t root = g.grow(atom, parent, depth);
  count = g.count;
  capped = capped || g.cut || g.aromatic;
  pending = g.pending;
  return to_nested(arena, root);
}

Ranking rank_with(const Molecule& m, const Lookup& lookup, AtomId centre, const std::vector<AtomId>& neighbors) {
  return rank_lazily(m, lookup, centre, neighbors).ranking;
}

Ranking rank_full(const Molecule& m, const std::vector<Ring>& rings, const Aux& aux, AtomId centre,
                  const std::vector<AtomId>& neighbors) {
  // Leaves before the lookup is built, which would otherwise scan the whole molecule for nothing.
  if (neighbors.empty()) return Ranking::tie();
  const Lookup lookup = Lookup::build(m, rings, aux);
  return rank_with(m, lookup, centre, neighbors);
}

}  // namespace kelvane::cip
