#include "layout/cleanup.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "layout/cleanup_parts.h"

namespace kelvane::cleanup {

using namespace detail;

// ---- Growth ----

DepthFirst detail::depth_first(const Molecule& m, const std::vector<AtomId>& atoms, const ListIndex& index) {
  DepthFirst out;
  const std::size_t n = atoms.size();
  out.disc.assign(n, kNone);
  out.low.assign(n, kNone);
  out.parent.assign(n, kNone);
  struct Frame {
    std::uint32_t v;
    std::uint32_t next = 0;
    bool parent_skipped = false;
  };
  std::vector<Frame> stack;
  for (std::uint32_t root = 0; root < n; ++root) {
    if (out.disc[root] != kNone) continue;
    out.disc[root] = out.low[root] = static_cast<std::uint32_t>(out.order.size());
    out.order.push_back(atoms[root]);
    stack.push_back({root});
    while (!stack.empty()) {
      Frame& fr = stack.back();
      const std::vector<BondId>& bonds = m.bonds_of(atoms[fr.v]);
      if (fr.next < bonds.size()) {
        const Bond* b = m.bond(bonds[fr.next++]);
        if (!b) continue;
        const std::uint32_t w = index.find(b->other(atoms[fr.v]));
        if (w == kNone) continue;
        if (w == out.parent[fr.v] && !fr.parent_skipped) {
          fr.parent_skipped = true;
          continue;
        }
        if (out.disc[w] == kNone) {
          out.disc[w] = out.low[w] = static_cast<std::uint32_t>(out.order.size());
          out.order.push_back(atoms[w]);
          out.parent[w] = fr.v;
          stack.push_back({w});  // fr is invalid from here on
        } else {
          out.low[fr.v] = std::min(out.low[fr.v], out.disc[w]);
        }
      } else {
        const std::uint32_t c = fr.v;
        stack.pop_back();
        if (!stack.empty()) {
          const std::uint32_t p = stack.back().v;
          out.low[p] = std::min(out.low[p], out.low[c]);
          out.finished.emplace_back(p, c);
        }
      }
    }
  }
  return out;
}

std::vector<AtomId> find_rings(const Molecule& m, const std::vector<AtomId>& atoms) {
  const ListIndex index(m, atoms);
  const DepthFirst dfs = depth_first(m, atoms, index);
  std::vector<AtomId> out;
  // A child whose subtree reaches no higher than its parent closes a cycle
  // through both (its low is final once it has finished).
  for (const auto& [p, c] : dfs.finished)
    if (dfs.disc[p] >= dfs.low[c]) {
      out.push_back(atoms[p]);
      out.push_back(atoms[c]);
    }
  sort_unique(out);
  return out;
}

std::vector<std::vector<AtomId>> ring_list(const Molecule& m, const std::vector<AtomId>& atoms,
                                           const std::vector<AtomId>& ring_atoms) {
  std::vector<std::vector<AtomId>> rings;
  std::set<std::vector<AtomId>> kept;
  const std::size_t slots = m.atom_slots();
  Marks visited(slots);
  std::vector<std::uint32_t> depth(slots, 0);
  ParentMap parents;
  parents.has.assign(slots, 0);
  parents.parent.resize(slots);
  parents.child.resize(slots);
  std::vector<AtomId> queue, touched, best, cycle;
  for (AtomId r : atoms) {
    if (!sorted_contains(ring_atoms, r) || !m.is_live(r)) continue;
    visited.reset();
    for (AtomId t : touched) parents.has[t.index] = 0;
    touched.clear();
    queue.assign(1, r);
    visited.set(r);
    depth[r.index] = 0;
    best.clear();
    for (std::size_t head = 0; head < queue.size(); ++head) {
      const AtomId a = queue[head];
      const std::uint32_t da = depth[a.index];
      // Every later closing is at least 2 x depth long; paths longer than
      // the parent walk's cap are left to the plain rule.
      const bool prune = da <= 500;
      if (prune && !best.empty() && 2 * static_cast<std::size_t>(da) >= best.size()) break;
      const std::optional<AtomId> pa = parents.get(a);
      for_each_neighbor(m, a, [&](AtomId w) {
        if (pa && w == *pa) return;
        if (!visited.test(w)) {
          if (w.index >= depth.size()) return;
          visited.set(w);
          depth[w.index] = da + 1;
          parents.set(w, a);
          touched.push_back(w);
          queue.push_back(w);
          return;
        }
        if (prune && depth[w.index] <= 500 && !best.empty() &&
            static_cast<std::size_t>(da) + depth[w.index] + 1 >= best.size())
          return;
        std::vector<AtomId> path_a = path_to_root(parents, a);
        std::vector<AtomId> path_w = path_to_root(parents, w);
        std::reverse(path_a.begin(), path_a.end());
        std::reverse(path_w.begin(), path_w.end());
        std::size_t k = 0;
        while (k < path_a.size() && k < path_w.size() && path_a[k] == path_w[k]) ++k;
        const std::size_t mm = k > 0 ? k - 1 : 0;
        cycle.assign(path_a.begin() + static_cast<std::ptrdiff_t>(mm), path_a.end());
        for (std::size_t q = path_w.size(); q > k; --q) cycle.push_back(path_w[q - 1]);
        if (cycle.size() <= 2 || std::find(cycle.begin(), cycle.end(), r) == cycle.end()) return;
        std::vector<AtomId> sorted = cycle;
        std::sort(sorted.begin(), sorted.end());
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return;
        if (best.empty() || cycle.size() < best.size()) best = cycle;
      });
    }
    if (best.empty()) continue;
    std::vector<AtomId> key = best;
    std::sort(key.begin(), key.end());
    if (kept.insert(std::move(key)).second) rings.push_back(best);
  }
  std::stable_sort(rings.begin(), rings.end(),
                   [](const std::vector<AtomId>& a, const std::vector<AtomId>& b) { return a.size() < b.size(); });
  return rings;
}

namespace {

constexpr double kOnLine = 0.00036864;  // 1e-6 x 19.2 squared
// Steered growth keeps the atoms of a new ring this far from placed ones
// where it can.
constexpr double kClear = 0.5 * geometry::kBond;
// Steered growth turns a zigzag to its other side only for this much more
// room.
constexpr double kSideMargin = 0.1 * geometry::kBond;
// Turns tried for a steered ring, in degrees from the bond it hangs on.
constexpr double kRingTurns[] = {0.0, 30.0, -30.0, 60.0, -60.0};

// Whether the bond a-b of the listed atoms lies on a cycle: it closes one
// unless it is a tree bond whose lower side reaches no higher than itself.
bool on_cycle(const DepthFirst& dfs, const ListIndex& index, AtomId a, AtomId b) {
  const std::uint32_t ia = index.find(a), ib = index.find(b);
  if (ia == kNone || ib == kNone) return false;
  if (dfs.parent[ib] == ia) return dfs.low[ib] <= dfs.disc[ia];
  if (dfs.parent[ia] == ib) return dfs.low[ia] <= dfs.disc[ib];
  return true;
}

struct Grower {
  Molecule& m;
  const std::vector<AtomId>& atoms;
  const ListIndex index;
  std::vector<std::vector<AtomId>> rings;
  std::vector<std::uint32_t> ring_of;  // by slot: first ring of the list holding the atom
  // The rings holding each atom, in list order: ring_items[ring_starts[slot]
  // .. ring_starts[slot + 1]].
  std::vector<std::uint32_t> ring_starts;
  std::vector<std::uint32_t> ring_items;
  PlacedSet placed;
  ParentMap parents;
  Marks marks;
  // Which of the widest gaps that tie a new bond takes (0: the first), and
  // the most gaps that tied for one bond.
  std::size_t tie = 0;
  std::size_t ties = 0;

  // Whether new atoms and rings are steered clear of placed ones, and the
  // rings of geminal diaryl centres fanned apart; whether some atom carries
  // rings to fan.
  bool steer = false;
  bool fan = false;
  bool fans = false;

  Grower(Molecule& mol, const std::vector<AtomId>& list, std::size_t tie_choice, Steering steering)
      : m(mol), atoms(list), index(mol, list), ring_of(mol.atom_slots(), kNone), marks(mol.atom_slots()),
        tie(tie_choice), steer(steering != Steering::None), fan(steering == Steering::Fanned) {
    placed.flags.assign(mol.atom_slots(), 0);
    placed.ids.resize(mol.atom_slots());
  }

  std::optional<std::uint32_t> ring_index(AtomId a) const {
    if (a.index >= ring_of.size() || ring_of[a.index] == kNone) return std::nullopt;
    const std::uint32_t r = ring_of[a.index];
    return std::find(rings[r].begin(), rings[r].end(), a) != rings[r].end() ? std::optional(r) : std::nullopt;
  }

  bool all_placed(const std::vector<AtomId>& ring) const {
    return std::all_of(ring.begin(), ring.end(), [&](AtomId x) { return placed.contains(x); });
  }

  // Whether two cyclically consecutive atoms of a ring are placed, so that
  // it fuses onto their bond.
  bool has_placed_bond(const std::vector<AtomId>& ring) const {
    const std::size_t k = ring.size();
    for (std::size_t i = 1; i <= k; ++i)
      if (placed.contains(ring[i - 1]) && placed.contains(ring[i % k])) return true;
    return false;
  }

  // The ring growth builds when it reaches an atom: in a plainly fused
  // system the first ring holding it that fuses onto a placed bond (a
  // smaller ring built on the atom as if the bond that reached it were
  // acyclic would leave the ring of that bond no room to close), else the
  // first ring holding it.
  std::optional<std::uint32_t> ring_to_build(AtomId a) const {
    const std::optional<std::uint32_t> first = ring_index(a);
    if (!first || !plain[*first]) return first;
    for (std::uint32_t k = ring_starts[a.index]; k < ring_starts[a.index + 1]; ++k)
      if (has_placed_bond(rings[ring_items[k]])) return ring_items[k];
    return first;
  }

  // Per ring of the list, whether its ring system is fused plainly and the
  // list holds all of it: any two rings share one bond or nothing, no atom
  // lies in three rings, the system has as many rings as independent
  // cycles, and no bond on a cycle leads out of it (the list, which holds
  // the smallest ring through each atom, can miss a ring that joins two
  // systems into one). Growth builds the rings of any other system (bridged,
  // joined at a spiro atom, or held in part) one by one as it reaches them:
  // a bridged one is redrawn after growth from where growth put it, and
  // drawing it whole at once gives that no better start.
  std::vector<std::uint8_t> plain;
  void find_plain_systems(const std::vector<AtomId>& cycle_atoms) {
    const std::uint32_t count = static_cast<std::uint32_t>(rings.size());
    std::vector<std::uint32_t> root(count);
    for (std::uint32_t r = 0; r < count; ++r) root[r] = r;
    const auto find = [&](std::uint32_t r) {
      while (root[r] != r) r = root[r] = root[root[r]];
      return r;
    };
    // The atoms held by two rings, by the pair of rings; a ring of each
    // system found bridged.
    std::vector<std::pair<std::pair<std::uint32_t, std::uint32_t>, AtomId>> shared;
    std::vector<std::uint32_t> bridging;
    for (std::uint32_t r = 0; r < count; ++r)
      for (AtomId a : rings[r]) {
        if (a.index >= ring_of.size()) continue;
        const std::uint32_t b = ring_starts[a.index], e = ring_starts[a.index + 1];
        if (ring_items[b] != r) continue;  // each atom once, from its first ring
        for (std::uint32_t k = b + 1; k < e; ++k) root[find(ring_items[k])] = find(r);
        if (e - b == 2) shared.push_back({{r, ring_items[b + 1]}, a});
        else if (e - b > 2) bridging.push_back(r);
      }
    std::sort(shared.begin(), shared.end());
    for (std::size_t k = 0; k < shared.size();) {
      std::size_t e = k + 1;
      while (e < shared.size() && shared[e].first == shared[k].first) ++e;
      if (e - k != 2 || !m.bond_between(shared[k].second, shared[k + 1].second))
        bridging.push_back(shared[k].first.first);
      k = e;
    }
    std::vector<std::uint8_t> bridged(count, 0);
    for (std::uint32_t r : bridging) bridged[find(r)] = 1;
    // Per system: its rings, less its independent cycles (bonds less atoms
    // plus one, counted over the atoms of its rings); by atom slot, its
    // system.
    std::vector<std::int64_t> surplus(count, -1);
    std::vector<std::uint32_t> system_of(ring_of.size(), kNone);
    for (std::uint32_t r = 0; r < count; ++r) {
      const std::uint32_t s = find(r);
      ++surplus[s];
      for (AtomId a : rings[r])
        if (a.index < system_of.size() && system_of[a.index] == kNone) {
          system_of[a.index] = s;
          ++surplus[s];
        }
    }
    std::optional<DepthFirst> dfs;
    for (std::uint32_t r = 0; r < count; ++r)
      for (AtomId a : rings[r]) {
        if (a.index >= system_of.size() || ring_items[ring_starts[a.index]] != r) continue;
        const std::uint32_t s = system_of[a.index];
        for_each_neighbor(m, a, [&](AtomId b) {
          if (b.index < system_of.size() && system_of[b.index] == s) {
            if (a.index < b.index) --surplus[s];
          } else if (!bridged[s] && sorted_contains(cycle_atoms, b)) {
            if (!dfs) dfs = depth_first(m, atoms, index);
            if (on_cycle(*dfs, index, a, b)) bridged[s] = 1;
          }
        });
      }
    for (std::uint32_t r = 0; r < count; ++r)
      if (surplus[find(r)] != 0) bridged[find(r)] = 1;
    plain.resize(count);
    for (std::uint32_t r = 0; r < count; ++r) plain[r] = !bridged[find(r)];
  }

  // The centre of a ring already drawn on the bond a ring fuses onto (its
  // first placed bond), which the ring must not be drawn over; none in a
  // bridged system or when no such ring is drawn whole.
  std::optional<Point> drawn_beside(std::uint32_t r) const {
    if (!plain[r]) return std::nullopt;
    const std::vector<AtomId>& ring = rings[r];
    const std::size_t n = ring.size();
    for (std::size_t i = 0; i < n; ++i) {
      const AtomId a = ring[i], b = ring[(i + 1) % n];
      if (!placed.contains(a) || !placed.contains(b)) continue;
      if (a.index >= ring_of.size()) return std::nullopt;
      for (std::uint32_t k = ring_starts[a.index]; k < ring_starts[a.index + 1]; ++k) {
        const std::vector<AtomId>& other = rings[ring_items[k]];
        if (ring_items[k] == r || !all_placed(other)) continue;
        const std::size_t j = static_cast<std::size_t>(std::find(other.begin(), other.end(), a) - other.begin());
        const std::size_t size = other.size();
        if (other[(j + 1) % size] == b || other[(j + size - 1) % size] == b) return centroid(m, other);
      }
      return std::nullopt;
    }
    return std::nullopt;
  }

  // Places the rings that fuse onto a ring just built in a plainly fused
  // system, and those that fuse onto them in turn, so that growth goes on
  // from a ring system drawn whole; their atoms join the queue.
  std::vector<std::uint8_t> built;  // per ring of the list
  void complete_system(std::uint32_t first, std::vector<AtomId>& queue) {
    if (!plain[first]) return;
    std::vector<std::uint32_t> todo{first};
    built[first] = 1;
    while (!todo.empty()) {
      const std::uint32_t r = todo.back();
      todo.pop_back();
      for (AtomId a : rings[r]) {
        if (a.index >= ring_of.size()) continue;
        for (std::uint32_t k = ring_starts[a.index]; k < ring_starts[a.index + 1]; ++k) {
          const std::uint32_t next = ring_items[k];
          const std::vector<AtomId>& ring = rings[next];
          if (built[next] || all_placed(ring) || !has_placed_bond(ring)) continue;
          built[next] = 1;
          place_ring(m, ring, placed, std::nullopt, drawn_beside(next));
          for (AtomId x : ring) queue.push_back(x);
          todo.push_back(next);
        }
      }
    }
  }

  // A spanning tree of the component with subtree sizes, built on first use:
  // across a bond on no cycle, the far side's size is a subtree size, so the
  // branches of many quaternary centres cost one walk in all.
  std::vector<AtomId> tree_parent;        // by slot
  std::vector<std::uint32_t> tree_size;   // by slot, 0 outside the tree
  std::vector<AtomId> cycle_atoms;        // sorted
  std::size_t tree_total = 0;
  bool tree_built = false;

  void build_tree() {
    tree_built = true;
    cycle_atoms = find_rings(m, atoms);
    const std::size_t slots = m.atom_slots();
    tree_parent.assign(slots, AtomId{kNone, kNone});
    tree_size.assign(slots, 0);
    const auto root = std::find_if(atoms.begin(), atoms.end(), [&](AtomId a) { return m.is_live(a); });
    if (root == atoms.end()) return;
    std::vector<AtomId> order{*root};
    marks.reset();
    marks.set(*root);
    for (std::size_t head = 0; head < order.size(); ++head)
      for_each_neighbor(m, order[head], [&](AtomId w) {
        if (marks.test(w)) return;
        marks.set(w);
        tree_parent[w.index] = order[head];
        order.push_back(w);
      });
    for (std::size_t k = order.size(); k-- > 0;) {
      tree_size[order[k].index] += 1;
      if (k > 0) tree_size[tree_parent[order[k].index].index] += tree_size[order[k].index];
    }
    tree_total = order.size();
  }

  // The number of atoms reached from n without passing hub (n included).
  std::size_t side_size(AtomId hub, AtomId n) {
    if (!tree_built) build_tree();
    if (!std::binary_search(cycle_atoms.begin(), cycle_atoms.end(), hub) && hub.index < tree_size.size() &&
        n.index < tree_size.size() && tree_size[hub.index] > 0 && tree_size[n.index] > 0) {
      if (tree_parent[n.index] == hub) return tree_size[n.index];
      if (tree_parent[hub.index] == n) return tree_total - tree_size[hub.index];
    }
    marks.reset();
    marks.set(hub);
    marks.set(n);
    std::vector<AtomId> queue{n};
    for (std::size_t head = 0; head < queue.size(); ++head)
      for_each_neighbor(m, queue[head], [&](AtomId w) {
        if (marks.test(w)) return;
        marks.set(w);
        queue.push_back(w);
      });
    return queue.size();
  }

  // The one placed atom of a list; none when there are more or fewer.
  std::optional<AtomId> only_placed(const std::vector<AtomId>& nbrs) const {
    std::optional<AtomId> p;
    for (AtomId n : nbrs)
      if (placed.contains(n)) {
        if (p) return std::nullopt;
        p = n;
      }
    return p;
  }

  // Whether an atom outside the rings carries rings and a third branch:
  // three or four neighbours, two or more of them ring atoms (geminal
  // diaryl, triaryl). Fanned growth fans its rings apart, each built along
  // its bond.
  bool carries_rings(AtomId a, const std::vector<AtomId>& nbrs) const {
    if (nbrs.size() < 3 || nbrs.size() > 4 || ring_index(a)) return false;
    return std::count_if(nbrs.begin(), nbrs.end(), [&](AtomId n) { return ring_index(n).has_value(); }) >= 2;
  }
  bool fans_rings(AtomId a, const std::vector<AtomId>& nbrs) const { return fan && carries_rings(a, nbrs); }

  // Slot headings for the three unplaced branches of an acyclic centre with
  // four neighbours, one of them placed: straight on from the placed
  // neighbour, then the two perpendicular, larger branches first (later
  // neighbours first among equals). Any such centre needs four single bonds
  // and a placed neighbour with at most two neighbours, unless it fans
  // rings: then its rings come first and the second slot is the
  // perpendicular with more room, so that its rings lie apart and away from
  // what is placed.
  std::vector<std::pair<AtomId, double>> quaternary_slots(AtomId a, const std::vector<AtomId>& nbrs) {
    std::vector<std::pair<AtomId, double>> out;
    if (nbrs.size() != 4 || ring_index(a)) return out;
    const bool fan = fans_rings(a, nbrs);
    std::size_t singles = 0;
    for (BondId id : m.bonds_of(a))
      if (const Bond* b = m.bond(id); b && b->order == BondOrder::Single) ++singles;
    if (!fan && (singles != 4 || m.bonds_of(a).size() != 4)) return out;
    const std::optional<AtomId> p = only_placed(nbrs);
    if (!p || (!fan && m.neighbors(*p).size() > 2)) return out;
    const Point pa = pos_of(m, a);
    const double h = geometry::heading(pa, pos_of(m, *p));
    struct Branch {
      AtomId atom;
      bool ring;
      std::size_t size;
      std::size_t i;
    };
    std::vector<Branch> branches;
    for (std::size_t i = 0; i < nbrs.size(); ++i)
      if (!placed.contains(nbrs[i]))
        branches.push_back({nbrs[i], fan && ring_index(nbrs[i]).has_value(), side_size(a, nbrs[i]), i});
    std::stable_sort(branches.begin(), branches.end(), [](const Branch& x, const Branch& y) {
      if (x.ring != y.ring) return x.ring;
      if (x.size != y.size) return x.size > y.size;
      return x.i > y.i;
    });
    double turns[3] = {180.0, 90.0, -90.0};
    if (fan && clearance(geometry::at_angle(pa, geometry::kBond, h - 90.0)) >
                   clearance(geometry::at_angle(pa, geometry::kBond, h + 90.0)) + 1e-9)
      std::swap(turns[1], turns[2]);
    for (std::size_t j = 0; j < branches.size() && j < 3; ++j)
      out.emplace_back(branches[j].atom, geometry::normalize(h + turns[j]));
    return out;
  }

  // Two exocyclic bonds on a placed ring atom split the free angle outside
  // the ring into thirds. Taking the middle of the widest gap one after the
  // other would put the second into the ring when the gaps tie.
  std::vector<std::pair<AtomId, double>> geminal_slots(AtomId a, const std::vector<AtomId>& nbrs) {
    std::vector<std::pair<AtomId, double>> out;
    if (!ring_index(a) || !m.is_live(a)) return out;
    std::vector<double> headings;
    std::vector<AtomId> open;
    const Point pa = pos_of(m, a);
    for (AtomId n : nbrs) {
      if (placed.contains(n)) headings.push_back(geometry::heading(pa, pos_of(m, n)));
      else if (index.contains(n)) open.push_back(n);
    }
    if (headings.size() != 2 || open.size() != 2) return out;
    for (AtomId n : open)
      for (const auto& ring : rings)
        for (std::size_t i = 0; i < ring.size(); ++i) {
          const AtomId p = ring[i], q = ring[(i + 1) % ring.size()];
          if ((p == a && q == n) || (p == n && q == a)) return out;
        }
    std::sort(headings.begin(), headings.end());
    double gap = headings[1] - headings[0], start = headings[0];
    if (headings[0] + 360.0 - headings[1] > gap) {
      gap = headings[0] + 360.0 - headings[1];
      start = headings[1];
    }
    out.emplace_back(open[0], geometry::normalize(start + gap / 3.0));
    out.emplace_back(open[1], geometry::normalize(start + 2.0 * gap / 3.0));
    return out;
  }

  // The zigzag heading: 120 degrees off the bond back to the one placed
  // neighbour, on the side away from the atom before it.
  std::optional<double> trans_slot(AtomId a, const std::vector<AtomId>& nbrs) {
    if (geometry::is_linear_centre(m, a)) return std::nullopt;
    const std::optional<AtomId> p = only_placed(nbrs);
    if (!p) return std::nullopt;
    const auto next_reference = [&](AtomId cur, AtomId prev) -> std::optional<AtomId> {
      if (const auto par = parents.get(cur); par && *par != prev) return par;
      for (AtomId n : m.neighbors(cur))
        if (placed.contains(n) && n != prev) return n;
      return std::nullopt;
    };
    std::optional<AtomId> g = next_reference(*p, a);
    if (!g) return std::nullopt;
    const Point pa = pos_of(m, a), pp = pos_of(m, *p);
    const auto cross = [&](Point q) { return (pa.x - pp.x) * (q.y - pp.y) - (pa.y - pp.y) * (q.x - pp.x); };
    double s = cross(pos_of(m, *g));
    AtomId prev = *p, cur = *g;
    for (int step = 0; std::abs(s) <= kOnLine && step < 6; ++step) {
      const std::optional<AtomId> nx = next_reference(cur, prev);
      if (!nx || !m.is_live(*nx)) break;
      prev = cur;
      cur = *nx;
      s = cross(pos_of(m, cur));
    }
    if (std::abs(s) < kOnLine) return std::nullopt;
    const double f = geometry::heading(pa, pp);
    const double up = geometry::normalize(f + 120.0);
    const Point q = geometry::at_angle(pa, geometry::kBond, up);
    const double trans = s * cross(q) < 0.0 ? up : geometry::normalize(f - 120.0);
    // Off a ring atom (or any atom not grown from a parent) the reference is
    // merely its first placed neighbour: steered growth takes the side with
    // more room.
    if (!steer || parents.get(*p)) return trans;
    const double cis = geometry::normalize(2.0 * f - trans);
    const double room = clearance(geometry::at_angle(pa, geometry::kBond, trans), a);
    return clearance(geometry::at_angle(pa, geometry::kBond, cis), a) > room + kSideMargin ? cis : trans;
  }

  double preferred(AtomId a, const std::vector<AtomId>& nbrs) {
    std::vector<double> headings;
    const Point pa = pos_of(m, a);
    for (AtomId n : nbrs)
      if (placed.contains(n)) headings.push_back(geometry::heading(pa, pos_of(m, n)));
    ties = std::max(ties, geometry::tied_gaps(headings));
    return geometry::preferred_bond_angle_among(headings, geometry::is_linear_centre(m, a), tie);
  }

  // The neighbours of `a` with the unplaced ones of the component ordered
  // by the size of their side, largest first (stable), so that the longest
  // branch takes the zigzag and a chain does not curl into itself.
  std::vector<AtomId> largest_first(AtomId a, const std::vector<AtomId>& nbrs) {
    std::vector<std::pair<std::size_t, AtomId>> open;
    for (AtomId n : nbrs)
      if (!placed.contains(n) && index.contains(n)) open.emplace_back(side_size(a, n), n);
    std::stable_sort(open.begin(), open.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    std::vector<AtomId> out;
    for (const auto& [size, n] : open) out.push_back(n);
    return out;
  }

  // The distance from a point to the nearest placed atom (other than
  // `except`).
  double clearance(Point q, std::optional<AtomId> except = std::nullopt) const {
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < placed.flags.size(); ++i)
      if (placed.flags[i] && placed.ids[i] != except)
        if (const Atom* at = m.atom(placed.ids[i])) best = std::min(best, geometry::distance(q, {at->x, at->y}));
    return best;
  }

  // The outward heading of a ring built on the anchor point p, grown from
  // `a`: none (away from the placed atoms, as ring placement does) when
  // that ring lands clear of the placed atoms or the ring already has a
  // placed atom; else the bond a-p or a turn of it, the first that lands
  // clear, or the one with most room.
  std::optional<double> steered_ring(const std::vector<AtomId>& ring, AtomId a, Point p) const {
    if (std::any_of(ring.begin(), ring.end(), [&](AtomId x) { return placed.contains(x); })) return std::nullopt;
    const std::size_t n = ring.size();
    const double radius = geometry::kBond / (2.0 * std::sin(std::numbers::pi / static_cast<double>(n)));
    const auto room_of = [&](double o) {
      const Point centre = geometry::at_angle(p, radius, o);
      double r = std::numeric_limits<double>::infinity();
      for (std::size_t j = 1; j < n; ++j)
        r = std::min(r, clearance(geometry::at_angle(centre, radius,
                                                     o + 180.0 + 360.0 * static_cast<double>(j) / static_cast<double>(n))));
      return r;
    };
    // `a` is placed: the centroid is never the empty one.
    const Point c = placed_centroid(m, placed);
    if (geometry::distance(c, p) >= 1e-9 && room_of(geometry::angle_of(p.x - c.x, p.y - c.y)) >= kClear)
      return std::nullopt;
    const double along = geometry::heading(pos_of(m, a), p);
    double best = along, room = -1.0;
    for (const double turn : kRingTurns) {
      const double o = geometry::normalize(along + turn);
      const double r = room_of(o);
      if (r >= kClear) return o;
      if (r > room + 1e-9) {
        room = r;
        best = o;
      }
    }
    return best;
  }

  void run() {
    const std::size_t n = atoms.size();
    const std::vector<AtomId> ring_atoms = find_rings(m, atoms);
    rings = ring_list(m, atoms, ring_atoms);
    for (std::size_t r = rings.size(); r-- > 0;)
      for (AtomId a : rings[r])
        if (a.index < ring_of.size()) ring_of[a.index] = static_cast<std::uint32_t>(r);
    ring_starts.assign(ring_of.size() + 1, 0);
    for (const auto& ring : rings)
      for (AtomId a : ring)
        if (a.index < ring_of.size()) ++ring_starts[a.index + 1];
    for (std::size_t k = 1; k < ring_starts.size(); ++k) ring_starts[k] += ring_starts[k - 1];
    ring_items.assign(ring_starts.back(), 0);
    built.assign(rings.size(), 0);
    {
      std::vector<std::uint32_t> fill(ring_starts.begin(), ring_starts.end() - 1);
      for (std::uint32_t r = 0; r < rings.size(); ++r)
        for (AtomId a : rings[r])
          if (a.index < ring_of.size()) ring_items[fill[a.index]++] = r;
    }
    find_plain_systems(ring_atoms);

    // Rings first: the first stands alone, the others fuse onto placed bonds.
    if (!rings.empty()) {
      place_ring(m, rings[0], placed, std::nullopt);
      bool changed = true;
      while (changed) {
        changed = false;
        for (std::uint32_t r = 0; r < rings.size(); ++r) {
          const std::vector<AtomId>& ring = rings[r];
          if (all_placed(ring) || !has_placed_bond(ring)) continue;
          const std::size_t before = placed.size();
          place_ring(m, ring, placed, std::nullopt, drawn_beside(r));
          if (placed.size() != before) changed = true;
        }
      }
    }

    if (placed.size() == 0) {
      // The first live atom: a removed one would start a walk that reaches
      // nothing.
      const auto seed = std::find_if(atoms.begin(), atoms.end(), [&](AtomId a) { return m.is_live(a); });
      if (seed == atoms.end()) return;
      move_to(m, *seed, {0.0, 0.0});
      placed.insert(*seed);
    }
    std::vector<AtomId> queue = placed.members();
    const std::size_t budget = 8 * n;
    std::size_t pops = 0;
    for (std::size_t head = 0; head < queue.size() && pops < budget; ++head, ++pops) {
      const AtomId a = queue[head];
      if (!m.is_live(a)) continue;
      const std::vector<AtomId> nbrs = m.neighbors(a);
      fans = fans || carries_rings(a, nbrs);
      auto slots = quaternary_slots(a, nbrs);
      if (slots.empty()) slots = geminal_slots(a, nbrs);
      const std::vector<AtomId> largest = steer ? largest_first(a, nbrs) : std::vector<AtomId>{};
      for (AtomId nb : steer ? largest : nbrs) {
        if (placed.contains(nb) || !index.contains(nb)) continue;
        double t = 0.0;
        const auto slot = std::find_if(slots.begin(), slots.end(), [&](const auto& s) { return s.first == nb; });
        if (slot != slots.end()) {
          t = slot->second;
        } else if (const auto z = trans_slot(a, nbrs)) {
          t = *z;
        } else {
          t = preferred(a, nbrs);
        }
        const Point p = geometry::at_angle(pos_of(m, a), geometry::kBond, t);
        if (const auto r = ring_to_build(nb)) {
          Anchor anchor{nb, p};
          if (fans_rings(a, nbrs)) anchor.outward = geometry::heading(pos_of(m, a), p);
          else if (steer) anchor.outward = steered_ring(rings[*r], a, p);
          place_ring(m, rings[*r], placed, anchor, drawn_beside(*r));
          for (AtomId x : rings[*r]) queue.push_back(x);
          complete_system(*r, queue);
        } else {
          move_to(m, nb, p);
          placed.insert(nb);
          parents.set(nb, a);
          queue.push_back(nb);
        }
      }
    }
  }
};

}  // namespace

Grown grow(Molecule& m, const std::vector<AtomId>& atoms, std::size_t tie, Steering steering) {
  Grown g;
  g.saved_centroid = centroid(m, atoms);
  g.saved.reserve(atoms.size());
  for (AtomId a : atoms) {
    const Atom* at = m.atom(a);
    g.saved.push_back(at ? std::optional<Point>(Point{at->x, at->y}) : std::nullopt);
  }
  if (atoms.size() < 2) return g;
  Grower grower(m, atoms, tie, steering);
  grower.run();
  g.ties = grower.ties;
  g.fans = grower.fans;
  for (std::size_t i = 0; i < atoms.size(); ++i)
    if (!grower.placed.contains(atoms[i]) && g.saved[i]) move_to(m, atoms[i], *g.saved[i]);
  return g;
}

}  // namespace kelvane::cleanup
