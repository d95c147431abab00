// Internals shared by the CIP sources: the flat digraph arena, the
// sphere-by-sphere comparison under every sequence rule, and the grower that
// builds branch digraphs to a given depth. Not for use outside stereo/cip*.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "stereo/cip.h"

namespace kelvane::cip::detail {

bool is_wedge_type(BondStereo s);
unsigned implicit_h(const Molecule& m, AtomId a);
Handedness fold(Handedness h);

// Rule keys of an atom without a lookup: Z times kAtomicScale, and the
// stated mass number or else the natural mean, times kMassScale.
std::uint32_t atomic_key(const Atom& a);
std::uint32_t mass_key(const Atom& a);
// The mass key of an implicit hydrogen.
std::uint32_t hydrogen_mass_key();

// The ranked neighbours, then the implicit hydrogen or the lone pair, which
// rank lowest.
std::vector<std::optional<AtomId>> with_hydrogen(const std::vector<AtomId>& order, const Molecule& m, AtomId atom);

// Duplicate nodes a bond adds at each end: 1, 2, 3 for double, triple and
// quadruple bonds, none for a charge-separated double bond or another order.
int duplicates_of(const Lookup& lookup, BondId bid, const Bond& b);
// Keys of the duplicate a multiple bond from `atom` to `other` adds under
// `atom`: the ring-shared keys of `atom` when its double bond can move,
// else those of `other`.
std::pair<std::uint32_t, std::uint32_t> duplicate_keys(const Lookup& lookup, const Bond& b, AtomId atom,
                                                       AtomId other);

// ---- Flat digraphs -----------------------------------------------------

inline constexpr std::uint32_t kNoReference = std::numeric_limits<std::uint32_t>::max();

struct FlatNode {
  std::uint32_t first = 0;  // children are arena.kids[first, first + count)
  std::uint32_t count = 0;
  Descriptor aux;
  std::uint32_t atomic_number = 0;
  std::uint32_t mass = 0;
  std::uint32_t distance = 0;
  bool stereo_below = false;
  // The candidates for the branch's reference descriptor, found once when
  // the node is finished: the shallowest level below this node holding a
  // chiral descriptor (kNoReference when none), and the descriptors met
  // there (bit 0 R, bit 1 S).
  std::uint32_t reference_level = kNoReference;
  std::uint8_t references = 0;
};

// Child orders under one of the later rules, worked out once per node.
template <class Ref>
using Orders = std::map<std::pair<Ref, int>, std::vector<Ref>>;

struct Arena {
  std::vector<FlatNode> nodes;
  std::vector<std::uint32_t> kids;
  std::vector<std::uint32_t> scratch;  // children of the nodes being built
  // Per entry of `kids`: the child ties with the one before it under rules
  // 1a to 4a (worked out only below nodes with stereo descriptors).
  std::vector<std::uint8_t> tied;
  Orders<std::uint32_t> orders;
  void clear() {
    nodes.clear();
    kids.clear();
    scratch.clear();
    tied.clear();
    orders.clear();
  }
};

// The thread's reusable arena, or a fresh one while that is in use.
class ArenaLease {
 public:
  ArenaLease();
  ~ArenaLease();
  ArenaLease(const ArenaLease&) = delete;
  ArenaLease& operator=(const ArenaLease&) = delete;
  Arena& get() { return shared_ ? shared_arena() : own_; }

 private:
  static Arena& shared_arena();
  static bool& busy();
  bool shared_;
  Arena own_;
};

// Digraphs come in two layouts: nested `Node`s (the public form) and a flat
// arena (the form rankings are built in, free of per-node allocation). The
// comparisons are written once over an accessor.
struct NestedAccess {
  using Ref = const Node*;
  Orders<Ref>* memo;
  const Node& data(Ref r) const { return *r; }
  std::size_t count(Ref r) const { return r->children.size(); }
  Ref child(Ref r, std::size_t i) const { return &r->children[i]; }
  Orders<Ref>& orders() const { return *memo; }
  std::uint8_t references(Ref r) const;
  // The children in stored order.
  std::span<const Ref> children(Ref r) const;
  // Child i and child i - 1 tie under rules 1a to 4a.
  bool tied(Ref r, std::size_t i) const;
};

struct FlatAccess {
  using Ref = std::uint32_t;
  Arena* arena;
  const FlatNode& data(Ref r) const { return arena->nodes[r]; }
  std::size_t count(Ref r) const { return arena->nodes[r].count; }
  Ref child(Ref r, std::size_t i) const { return arena->kids[arena->nodes[r].first + i]; }
  Orders<Ref>& orders() const { return arena->orders; }
  std::uint8_t references(Ref r) const { return arena->nodes[r].references; }
  std::span<const Ref> children(Ref r) const {
    const FlatNode& n = arena->nodes[r];
    return {arena->kids.data() + n.first, n.count};
  }
  bool tied(Ref r, std::size_t i) const { return arena->tied[arena->nodes[r].first + i] != 0; }
};

// ---- Comparison --------------------------------------------------------

// The keys compared, in rule order: 1a atomic number, 1b distance, 2 mass,
// 3 geometry, 4a kind of stereo unit, 4b like/unlike, 4c r/s, 5 R/S.
inline constexpr std::size_t kKeys = 8;
inline constexpr std::size_t kKeyAtomic = 0;
inline constexpr std::size_t kKeyLikeUnlike = 5;
inline constexpr std::size_t kKeyPseudo = 6;
inline constexpr std::size_t kKeyHandedness = 7;
inline constexpr std::uint8_t kRuleOfKey[kKeys] = {kRuleConstitution, kRuleConstitution, kRuleConstitution,
                                                   kRuleGeometry,     kRuleChirality,    kRuleLikeUnlike,
                                                   kRulePseudo,       kRuleHandedness};

// A comparison's outcome: negative when a ranks higher, and the key that
// decided it (kKeys when none did).
struct Decision {
  int order = 0;
  std::size_t key = kKeys;
};

template <class D>
std::uint32_t key_geometry(const D& n) {
  if (auto g = n.aux.geometry()) return *g == Geometry::Cis ? 2 : 1;
  return 0;
}

// A descriptor as a handedness for rules 4a to 5: seqCis counts as R and
// seqTrans as S; none for plain geometries.
inline std::optional<Handedness> chiral_part(const Descriptor& d) {
  if (auto h = d.handedness()) return h;
  if (auto g = d.pseudo_geometry()) return *g == Geometry::Cis ? Handedness::R : Handedness::S;
  return std::nullopt;
}

// The descriptor as it pairs under rule 4b: chiral units only (R, S, and
// seqCis and seqTrans as R and S); a pseudoasymmetric r or s pairs with none.
inline std::optional<Handedness> like_part(const Descriptor& d) {
  const auto h = chiral_part(d);
  if (!h || (static_cast<std::uint8_t>(*h) & 2)) return std::nullopt;
  return h;
}

// Keys of rules 1a to 4a, compared position by position.
inline constexpr std::size_t kPositionalKeys = 5;

template <class D>
void positional_keys(const D* n, std::uint32_t* k, bool stereo) {
  if (!n) {
    std::fill(k, k + kPositionalKeys, 0u);
    return;
  }
  k[0] = n->atomic_number;
  k[1] = std::numeric_limits<std::uint32_t>::max() - n->distance;
  k[2] = n->mass;
  if (!stereo) return;
  k[3] = key_geometry(*n);
  const auto h = chiral_part(n->aux);
  k[4] = !h ? 0 : (static_cast<std::uint8_t>(*h) & 2) ? 1 : 2;
}

// Readings of a digraph under the later rules. Under rules 4b and 4c the
// siblings that rules 1a to 4a leave tied are read in the order the rule
// itself prefers (like before unlike relative to the branch's reference; r
// before s), so such siblings count as a set. Rule 5 reads the established
// order (kNoLike), in which two mirror-image branches differ. A variant
// also names the keys read: like/unlike, none, r/s, R/S.
enum Variant : int { kLikeR = 0, kLikeS = 1, kNoLike = 2, kPseudoFirst = 3, kHandFirst = 4 };

template <class D>
std::uint32_t variant_key(const D& n, int v) {
  switch (v) {
    case kLikeR:
    case kLikeS: {
      const auto l = like_part(n.aux);
      if (!l) return 0;
      return *l == (v == kLikeR ? Handedness::R : Handedness::S) ? 2 : 1;
    }
    case kPseudoFirst: {
      const auto h = chiral_part(n.aux);
      return !h ? 0 : *h == Handedness::PseudoR ? 2 : *h == Handedness::PseudoS ? 1 : 0;
    }
    case kHandFirst: {
      const auto h = chiral_part(n.aux);
      return !h ? 0 : *h == Handedness::R ? 2 : *h == Handedness::S ? 1 : 0;
    }
    default: return 0;
  }
}

// Pair lists reused across calls; a nested call gets its own.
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

// Rules 1a to 4a, walking both digraphs in their stored child order. Every
// key walks the same pairs, so one walk finds the first difference under
// each; an atomic-number difference ends it.
template <class Access>
Decision decide_positional(const Access& acc, typename Access::Ref a, typename Access::Ref b, bool stereo) {
  using Ref = typename Access::Ref;
  const std::size_t keys = stereo ? kPositionalKeys : 3;
  int first[kPositionalKeys] = {};
  std::uint32_t ka[kPositionalKeys] = {}, kb[kPositionalKeys] = {};
  auto judge = [&](const auto* x, const auto* y) -> bool {
    positional_keys(x, ka, stereo);
    positional_keys(y, kb, stereo);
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
    while (!decided && !current->empty()) {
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
  for (std::size_t i = 0; i < keys; ++i)
    if (first[i] != 0) return {first[i], i};
  return {};
}

template <class Access>
int compare_variant(const Access& acc, typename Access::Ref a, int va, typename Access::Ref b, int vb, int key);

// The children of `x` in the order variant `v` reads them: the stored order
// unless some run of tied children holds stereo descriptors.
template <class Access>
std::span<const typename Access::Ref> ordered_children(const Access& acc, typename Access::Ref x, int v) {
  using Ref = typename Access::Ref;
  const std::span<const Ref> stored = acc.children(x);
  const std::size_t n = stored.size();
  if (v == kNoLike || !acc.data(x).stereo_below) return stored;
  bool needed = false;
  for (std::size_t i = 1; i < n && !needed; ++i)
    needed = acc.tied(x, i) && (acc.data(stored[i - 1]).stereo_below || acc.data(stored[i]).stereo_below);
  if (!needed) return stored;
  auto& memo = acc.orders();
  const auto key = std::make_pair(x, v);
  if (auto it = memo.find(key); it != memo.end()) return it->second;
  std::vector<Ref> out(stored.begin(), stored.end());
  for (std::size_t start = 0; start < n;) {
    std::size_t end = start + 1;
    while (end < n && acc.tied(x, end)) ++end;
    if (end - start > 1)
      std::stable_sort(out.begin() + static_cast<std::ptrdiff_t>(start), out.begin() + static_cast<std::ptrdiff_t>(end),
                       [&](Ref p, Ref q) { return compare_variant(acc, p, v, q, v, v) < 0; });
    start = end;
  }
  return memo.emplace(key, std::move(out)).first->second;
}

// Sphere by sphere under one of the later rules, each side read in the
// order of its variant, the keys of `key` (the variant itself when it is
// kLikeR or kLikeS: each side's own). Negative: a ranks higher.
template <class Access>
int compare_variant(const Access& acc, typename Access::Ref a, int va, typename Access::Ref b, int vb, int key) {
  using Ref = typename Access::Ref;
  const int key_a = key == kLikeR || key == kLikeS ? va : key;
  const int key_b = key == kLikeR || key == kLikeS ? vb : key;
  {
    const std::uint32_t x = variant_key(acc.data(a), key_a), y = variant_key(acc.data(b), key_b);
    if (x != y) return x > y ? -1 : 1;
  }
  std::vector<std::pair<Ref, Ref>> current{{a, b}}, next;
  while (!current.empty()) {
    next.clear();
    for (const auto& [x, y] : current) {
      if (!acc.data(x).stereo_below && !acc.data(y).stereo_below) continue;
      const std::span<const Ref> cx = ordered_children(acc, x, va);
      const std::span<const Ref> cy = ordered_children(acc, y, vb);
      for (std::size_t i = 0; i < std::max(cx.size(), cy.size()); ++i) {
        const std::uint32_t kx = i < cx.size() ? variant_key(acc.data(cx[i]), key_a) : 0;
        const std::uint32_t ky = i < cy.size() ? variant_key(acc.data(cy[i]), key_b) : 0;
        if (kx != ky) return kx > ky ? -1 : 1;
        if (i < cx.size() && i < cy.size()) next.emplace_back(cx[i], cy[i]);
      }
    }
    std::swap(current, next);
  }
  return 0;
}

// The side's reading under rule 4b: relative to its reference, and when the
// shallowest chiral descriptors hold both R and S, relative to whichever
// reads better.
template <class Access>
int like_variant(const Access& acc, typename Access::Ref a) {
  switch (acc.references(a)) {
    case 1: return kLikeR;
    case 2: return kLikeS;
    case 3: return compare_variant(acc, a, kLikeS, a, kLikeR, kLikeR) < 0 ? kLikeS : kLikeR;
    default: return kNoLike;
  }
}

template <class Access>
Decision decide(const Access& acc, typename Access::Ref a, typename Access::Ref b) {
  const bool stereo = acc.data(a).stereo_below || acc.data(b).stereo_below;
  const Decision d = decide_positional(acc, a, b, stereo);
  if (d.order != 0 || !stereo) return d;
  const int va = like_variant(acc, a), vb = like_variant(acc, b);
  if (va != kNoLike || vb != kNoLike)
    if (const int c = compare_variant(acc, a, va, b, vb, kLikeR)) return {c, kKeyLikeUnlike};
  if (const int c = compare_variant(acc, a, kPseudoFirst, b, kPseudoFirst, kPseudoFirst)) return {c, kKeyPseudo};
  if (const int c = compare_variant(acc, a, kNoLike, b, kNoLike, kHandFirst)) return {c, kKeyHandedness};
  return {};
}

inline std::strong_ordering to_ordering(int r) {
  return r < 0 ? std::strong_ordering::less : r > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

template <class Access>
Comparison compare_full(const Access& acc, typename Access::Ref a, typename Access::Ref b) {
  const Decision d = decide(acc, a, b);
  if (d.order == 0) return {};
  return {to_ordering(d.order), kRuleOfKey[d.key]};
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

std::uint32_t add_leaf(Arena& arena, std::uint32_t z, std::uint32_t mass, std::uint32_t distance,
                       Descriptor aux = {});
// Makes arena.scratch[start, end) the sorted children of `self`.
void finish_node(Arena& arena, std::uint32_t self, std::size_t start);
Node to_nested(const Arena& arena, std::uint32_t index);

// ---- Growth ------------------------------------------------------------

inline constexpr unsigned kUnlimited = std::numeric_limits<unsigned>::max();

// Builds one branch digraph into the arena, depth first, expanding nodes up
// to `depth_limit` and stopping at the node cap.
struct FlatGrower {
  const Molecule& molecule;
  const Lookup& lookup;
  AtomId centre;
  Arena& arena;
  // Per atom slot: 1 + the depth of the atom's node while it is on the path.
  std::vector<std::uint32_t>& on_path;
  std::uint32_t cap = kDefaultNodeCap;
  unsigned depth_limit = kUnlimited;
  std::size_t count = 0;
  bool cut = false;        // the node cap stopped growth
  bool truncated = false;  // something was left unexpanded (depth limit or cap)
  bool aromatic = false;   // met an aromatic bond
  bool pending = false;
  // Some atom of the branch could carry a stereo descriptor of its own: a
  // wedge-marked atom or a double bond outside small rings.
  bool stereo_atoms = false;

  std::uint32_t grow(AtomId atom, AtomId parent, unsigned depth);
};

// ---- Ranking -----------------------------------------------------------

struct RankDetail {
  Ranking ranking;
  // A tie between two digraphs grown whole, neither holding an atom that
  // could carry a stereo descriptor: no stereo rule can break it.
  bool plain_tie = false;
  // Adjacent pairs of the order decided by R before S alone.
  unsigned by_handedness = 0;
};

// The depth of the next round of a growth by rounds: about as many levels
// more as double the nodes, judged by how the count grew from the round at
// `before` levels (0 when none) to the round at `depth`; at most twice as
// deep.
unsigned next_depth(unsigned before, std::size_t nodes_before, unsigned depth, std::size_t nodes);

// Ranks the neighbours, growing their digraphs sphere by sphere until the
// order is settled or two of them are exhausted equal.
RankDetail rank_lazily(const Molecule& m, const Lookup& lookup, AtomId centre, const std::vector<AtomId>& neighbors);

// ---- Re-rootable tree --------------------------------------------------

// The neighbours of a tree node, as seen from it, ranked.
struct ViewRanking {
  std::vector<std::size_t> order;  // tree node indices, highest priority first
  bool tie = false;
  unsigned by_handedness = 0;  // adjacent pairs decided by R before S alone
};

// Ranks the tree neighbours of `node` other than those listed in `skip`.
ViewRanking rank_views(const Tree& tree, std::size_t node, const Tree::Labels& labels, const Aux& aux,
                       const std::vector<std::size_t>& skip);

// Builds the tree of `centre` (the centre as node 0) and labels its nested
// stereo units, deepest first. Nothing when the tree was capped.
struct LabelledTree {
  Tree tree;
  Tree::Labels labels;
  std::vector<std::int8_t> nested;  // per atom slot: -1 unknown, else 0/1
};
std::optional<LabelledTree> labelled_tree(const Molecule& m, const Lookup& lookup, const Aux& aux, AtomId centre);

// The reference substituent at end `a` of the double bond a=b, ranked in the
// tree of `a`: the atom, and whether R before S alone chose it. None when the
// end's substituents tie.
struct Reference {
  AtomId atom;
  bool by_handedness = false;
  // The reference is the end's implicit hydrogen, which lies across from
  // `atom` (an explicit 1H or a dummy atom ranks below it).
  bool opposite = false;
};

// The geometry a drawing gives a=b with these references: 0 trans, 1 cis,
// 2 when a reference lies too near the bond's line, when both substituents
// of one end lie on the same side of it, or a position is not finite.
std::uint8_t drawn_geometry(const Molecule& m, AtomId a, AtomId b, AtomId ra, AtomId rb);

// Whether a=b can carry a geometry at all: a double bond outside rings of up
// to seven atoms, not cumulated, not marked wavy (unless `wavy_counts`).
bool geometry_possible(const Molecule& m, const Lookup& lookup, AtomId a, AtomId b, bool wavy_counts = false);


}  // namespace kelvane::cip::detail
