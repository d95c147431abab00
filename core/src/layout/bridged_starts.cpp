// The search for a better drawing of a tangled bridged system: nested
// starts with one of its faces as the outer polygon, a ring that must lie
// inside a face drawn small in a wide one, and drawings of such a ring built
// at once, each relaxed and ranked against the drawing in hand.
#include "layout/bridged.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>
#include <optional>

#include "layout/bridged_parts.h"

namespace kelvane::bridged {

using namespace detail;

namespace {

// Moves every atom that is not fixed, 200 times over, to the mean of its
// neighbours.
void to_neighbour_means(const Frame& f, std::vector<P>& pts, const std::vector<std::uint8_t>& fixed) {
  std::vector<std::vector<std::uint32_t>> adjacency(f.n);
  for (const auto& [a, b] : f.bonds) {
    adjacency[a].push_back(b);
    adjacency[b].push_back(a);
  }
  for (int sweep = 0; sweep < 200; ++sweep)
    for (std::size_t i = 0; i < f.n; ++i) {
      if (fixed[i] || adjacency[i].empty()) continue;
      P sum{0.0, 0.0};
      for (std::uint32_t j : adjacency[i]) {
        sum.x += pts[j].x;
        sum.y += pts[j].y;
      }
      const double c = static_cast<double>(adjacency[i].size());
      pts[i] = {sum.x / c, sum.y / c};
    }
}

// Puts the atoms of a cycle of the system on a regular polygon about
// `centre` with sides `side` long, the first at the top and the others
// clockwise on screen, and marks them fixed.
void place_outer(const std::vector<AtomId>& system, const Ring& outer, P centre, double side, std::vector<P>& pts,
                 std::vector<std::uint8_t>& fixed) {
  const double k = static_cast<double>(outer.atoms.size());
  const double radius = side / (2.0 * std::sin(std::numbers::pi / k));
  for (std::size_t i = 0; i < outer.atoms.size(); ++i) {
    const std::uint32_t a = index_in(system, outer.atoms[i]);
    if (a == kNone) continue;
    const double t = static_cast<double>(i) * 2.0 * std::numbers::pi / k - std::numbers::pi / 2.0;
    pts[a] = {centre.x + radius * std::cos(t), centre.y + radius * std::sin(t)};
    fixed[a] = 1;
  }
}

// A start with one ring of the system as a regular outer polygon and every
// other atom at the mean of its neighbours inside it: free of crossings
// whenever that ring can be the outer face of a flat drawing.
std::vector<P> nested_start(const std::vector<AtomId>& system, const Frame& f, const Ring& outer, P centre) {
  std::vector<P> pts(f.n, centre);
  std::vector<std::uint8_t> fixed(f.n, 0);
  place_outer(system, outer, centre, 19.2, pts, fixed);
  to_neighbour_means(f, pts, fixed);
  return pts;
}

// Cycles of the system that may bound a flat drawing of it: its rings, then
// the single cycles that two or three of them form together (the fourth
// face of an adamantane is no ring of the smallest set), as atom lists in
// cycle order.
std::vector<Ring> faces_of(const std::vector<AtomId>& system, const Frame& f, std::span<const Ring> rings,
                           std::span<const std::uint32_t> members) {
  using Edges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  std::vector<Edges> edges;
  for (std::uint32_t r : members) {
    Edges e;
    const std::vector<AtomId>& ring = rings[r].atoms;
    for (std::size_t t = 0; t < ring.size(); ++t) {
      const std::uint32_t a = index_in(system, ring[t]), b = index_in(system, ring[(t + 1) % ring.size()]);
      if (a != kNone && b != kNone) e.emplace_back(std::min(a, b), std::max(a, b));
    }
    std::sort(e.begin(), e.end());
    edges.push_back(std::move(e));
  }
  std::vector<Ring> out;
  for (std::uint32_t r : members) out.push_back(rings[r]);
  // A set of edges that is one simple cycle through its atoms, in order.
  const auto cycle_of = [&](const Edges& e) -> std::optional<Ring> {
    if (e.size() < 3) return std::nullopt;
    std::vector<std::vector<std::uint32_t>> adj(f.n);
    for (const auto& [a, b] : e) {
      adj[a].push_back(b);
      adj[b].push_back(a);
    }
    Ring ring;
    std::uint32_t prev = kNone, cur = e[0].first;
    for (std::size_t step = 0; step < e.size(); ++step) {
      if (adj[cur].size() != 2) return std::nullopt;
      ring.atoms.push_back(system[cur]);
      const std::uint32_t next = adj[cur][0] != prev ? adj[cur][0] : adj[cur][1];
      prev = cur;
      cur = next;
    }
    if (cur != e[0].first) return std::nullopt;
    return ring;
  };
  const auto join = [](const Edges& a, const Edges& b) {
    Edges out;
    std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
  };
  const std::size_t k = edges.size();
  for (std::size_t i = 0; i < k && k <= 8; ++i)
    for (std::size_t j = i + 1; j < k; ++j) {
      const Edges two = join(edges[i], edges[j]);
      if (auto c = cycle_of(two)) out.push_back(std::move(*c));
      for (std::size_t l = j + 1; l < k; ++l)
        if (auto c = cycle_of(join(two, edges[l]))) out.push_back(std::move(*c));
    }
  return out;
}

// A ring that has to lie inside a face of the system (one benzene of a
// triptycene) is drawn with its bonds and angle springs aimed at this share
// of a bond and made this stiff, and the face around it at the other share.
constexpr double kSmallRing = 0.8;
constexpr double kWideFace = 1.3;
constexpr double kSmallBend = 0.3;

// A ring with no atom on the outer cycle of a nested start lies collapsed on
// the edge it shares with the rest: it is put back as a small regular
// polygon on the side of that edge where it stays clear of the other atoms
// and bonds, shrunk until it fits. Marks its atoms in `small` and those of
// the ring around it in `wide`; none when the start has no such ring.
std::optional<std::vector<P>> enclosed_start(const std::vector<AtomId>& system, const Frame& f,
                                             std::span<const Ring> rings, std::span<const std::uint32_t> members,
                                             const Ring& outer, P centre, std::vector<std::uint8_t>& small,
                                             std::vector<std::uint8_t>& wide) {
  std::vector<std::uint8_t> on_outer(f.n, 0);
  for (AtomId a : outer.atoms)
    if (const std::uint32_t i = index_in(system, a); i != kNone) on_outer[i] = 1;
  std::vector<std::uint32_t> ring;
  for (std::uint32_t r : members)
    if (std::none_of(rings[r].atoms.begin(), rings[r].atoms.end(),
                     [&](AtomId a) { return on_outer[index_in(system, a)] != 0; })) {
      for (AtomId a : rings[r].atoms) ring.push_back(index_in(system, a));
      break;
    }
  const std::size_t rn = ring.size();
  if (rn < 3) return std::nullopt;
  const std::vector<P> pts = nested_start(system, f, outer, centre);
  // A cycle that bounds no face of a flat drawing starts crossed.
  if (crossed(f, pts)) return std::nullopt;
  for (std::uint32_t i : ring) small[i] = 1;
  const auto outside = [&](std::uint32_t i) {
    for (const auto& [a, b] : f.bonds)
      if ((a == i && !small[b]) || (b == i && !small[a])) return true;
    return false;
  };
  std::size_t base = rn;
  for (std::size_t t = 0; t < rn && base == rn; ++t)
    if (outside(ring[t]) && outside(ring[(t + 1) % rn])) base = t;
  if (base == rn) return std::nullopt;
  const P u = pts[ring[base]], v = pts[ring[(base + 1) % rn]];
  const P mid{(u.x + v.x) / 2, (u.y + v.y) / 2};
  const double len = geometry::distance(u, v);
  if (len < 1e-9) return std::nullopt;
  const P dir{(v.x - u.x) / len, (v.y - u.y) / len};
  const double md = static_cast<double>(rn);
  for (double side = kSmallRing * geometry::kBond; side > 0.1 * geometry::kBond; side *= 0.85) {
    std::vector<P> found;
    double best_gap = 0.0;
    for (const double sign : {1.0, -1.0}) {
      std::vector<P> tryp = pts;
      const double rad = side / (2.0 * std::sin(std::numbers::pi / md));
      const double apo = side / (2.0 * std::tan(std::numbers::pi / md));
      const P c{mid.x - sign * dir.y * apo, mid.y + sign * dir.x * apo};
      const double a0 = std::atan2(mid.y - side / 2 * dir.y - c.y, mid.x - side / 2 * dir.x - c.x);
      const double a1 = std::atan2(mid.y + side / 2 * dir.y - c.y, mid.x + side / 2 * dir.x - c.x);
      const double step = (std::remainder(a1 - a0, 2.0 * std::numbers::pi) < 0 ? -2.0 : 2.0) * std::numbers::pi / md;
      for (std::size_t t = 0; t < rn; ++t) {
        const double ang = a0 + step * static_cast<double>(t);
        tryp[ring[(base + t) % rn]] = {c.x + rad * std::cos(ang), c.y + rad * std::sin(ang)};
      }
      if (crossed(f, tryp)) continue;
      double gap = 1e300;
      for (std::uint32_t i : ring)
        for (std::uint32_t j = 0; j < f.n; ++j)
          if (!small[j]) gap = std::min(gap, geometry::distance(tryp[i], tryp[j]));
      for (std::uint32_t i : ring)
        for (const auto& [a, b] : f.bonds) {
          if (small[a] || small[b]) continue;
          const P pa = tryp[a], pb = tryp[b], q = tryp[i];
          const double ex = pb.x - pa.x, ey = pb.y - pa.y, l2 = ex * ex + ey * ey;
          const double u = l2 < 1e-12 ? 0.0 : std::clamp(((q.x - pa.x) * ex + (q.y - pa.y) * ey) / l2, 0.0, 1.0);
          gap = std::min(gap, geometry::distance(q, P{pa.x + u * ex, pa.y + u * ey}));
        }
      if (gap < 0.3 * geometry::kBond) continue;
      if (gap > best_gap) {
        best_gap = gap;
        found = std::move(tryp);
      }
    }
    if (!found.empty()) {
      // The ring of the system through the fused edge whose polygon holds
      // the placed ring: the face to be drawn wide.
      P mid_ring{0.0, 0.0};
      for (std::uint32_t i : ring) mid_ring = {mid_ring.x + found[i].x / md, mid_ring.y + found[i].y / md};
      for (std::uint32_t r : members) {
        const std::vector<AtomId>& face = rings[r].atoms;
        const auto has = [&](std::uint32_t i) { return std::find(face.begin(), face.end(), system[i]) != face.end(); };
        if (!has(ring[base]) || !has(ring[(base + 1) % rn]) || has(ring[(base + 2) % rn])) continue;
        bool in = false;
        for (std::size_t t = 0, w = face.size() - 1; t < face.size(); w = t++) {
          const P a = found[index_in(system, face[t])], b = found[index_in(system, face[w])];
          if ((a.y > mid_ring.y) != (b.y > mid_ring.y) &&
              mid_ring.x < (b.x - a.x) * (mid_ring.y - a.y) / (b.y - a.y) + a.x)
            in = !in;
        }
        if (in) {
          for (AtomId a : face) wide[index_in(system, a)] = 1;
          break;
        }
      }
      return found;
    }
  }
  return std::nullopt;
}

// A built drawing of a ring inside a face of its system has the face's
// bonds and the ring's this long, in bonds: as far apart as a drawing with
// even bonds allows, with a hundredth to spare.
constexpr double kBuiltFace = 1.18;
constexpr double kBuiltRing = 0.82;

// The drawing a ring inside a face of its system (one benzene of a
// substituted triptycene) should end as, built at once rather than relaxed
// into: `outer` a regular polygon about `centre` with bonds kBuiltFace
// long, the rings fused onto its edges (and onto those) regular polygons
// outside it, the ring `inner` a regular polygon with bonds kBuiltRing long
// in the middle of the face, its edge that joins the rest toward one side,
// and every other atom at the mean of its neighbours. None when the inner
// ring does not hang on two placed atoms, or crosses bonds either way.
std::optional<std::vector<P>> built_start(const std::vector<AtomId>& system, const Frame& f,
                                          std::span<const Ring> rings, std::span<const std::uint32_t> members,
                                          const Ring& outer, std::uint32_t inner, P centre) {
  std::vector<P> pts(f.n, centre);
  std::vector<std::uint8_t> fixed(f.n, 0), in_inner(f.n, 0);
  place_outer(system, outer, centre, kBuiltFace * geometry::kBond, pts, fixed);
  const std::vector<AtomId>& ring = rings[inner].atoms;
  const std::size_t n = ring.size();
  for (AtomId a : ring) in_inner[index_in(system, a)] = 1;
  // Rings fused onto a placed edge, outward.
  for (bool changed = true; changed;) {
    changed = false;
    for (std::uint32_t r : members) {
      const std::vector<AtomId>& rr = rings[r].atoms;
      const std::size_t k = rr.size();
      std::size_t count = 0, edge = k;
      bool free = true;
      for (std::size_t t = 0; t < k; ++t) {
        const std::uint32_t i = index_in(system, rr[t]);
        if (fixed[i]) ++count;
        else if (in_inner[i]) free = false;
        if (fixed[i] && fixed[index_in(system, rr[(t + 1) % k])]) edge = t;
      }
      if (r == inner || !free || count != 2 || edge == k) continue;
      P placed{0.0, 0.0};
      double cnt = 0.0;
      for (std::uint32_t i = 0; i < f.n; ++i)
        if (fixed[i]) {
          placed = {placed.x + pts[i].x, placed.y + pts[i].y};
          cnt += 1.0;
        }
      const std::uint32_t u = index_in(system, rr[edge]), v = index_in(system, rr[(edge + 1) % k]);
      const std::vector<P> poly = geometry::ring_on_bond(pts[u], pts[v], k, P{placed.x / cnt, placed.y / cnt});
      for (std::size_t j = 2; j < k; ++j) {
        const std::uint32_t i = index_in(system, rr[(edge + j) % k]);
        pts[i] = poly[j];
        fixed[i] = 1;
      }
      changed = true;
    }
  }
  // The inner ring's edge whose two atoms are bonded to placed atoms.
  const auto placed_neighbour = [&](std::uint32_t i) -> std::optional<std::uint32_t> {
    for (const auto& [a, b] : f.bonds) {
      if (a == i && fixed[b] && !in_inner[b]) return b;
      if (b == i && fixed[a] && !in_inner[a]) return a;
    }
    return std::nullopt;
  };
  std::size_t base = n;
  std::optional<std::uint32_t> pu, pv;
  for (std::size_t t = 0; t < n && base == n; ++t) {
    pu = placed_neighbour(index_in(system, ring[t]));
    pv = placed_neighbour(index_in(system, ring[(t + 1) % n]));
    if (pu && pv && *pu != *pv) base = t;
  }
  if (base == n) return std::nullopt;
  const double d = geometry::distance(pts[*pu], pts[*pv]);
  if (d < 1e-9) return std::nullopt;
  const P dir{(pts[*pv].x - pts[*pu].x) / d, (pts[*pv].y - pts[*pu].y) / d};
  const double side = kBuiltRing * geometry::kBond;
  const double apothem = side / (2.0 * std::tan(std::numbers::pi / static_cast<double>(n)));
  for (std::size_t t = 0; t < n; ++t) fixed[index_in(system, ring[t])] = 1;
  const bool settled = std::all_of(fixed.begin(), fixed.end(), [](std::uint8_t x) { return x != 0; });
  std::optional<std::vector<P>> best;
  double best_gap = 0.0;
  for (const double sign : {1.0, -1.0}) {
    std::vector<P> tryp = pts;
    const P mid{centre.x + sign * apothem * dir.y, centre.y - sign * apothem * dir.x};
    const P u{mid.x - dir.x * side / 2.0, mid.y - dir.y * side / 2.0};
    const P v{mid.x + dir.x * side / 2.0, mid.y + dir.y * side / 2.0};
    const std::vector<P> poly = geometry::ring_on_bond(u, v, n, P{mid.x + sign * dir.y, mid.y - sign * dir.x});
    for (std::size_t j = 0; j < n; ++j) tryp[index_in(system, ring[(base + j) % n])] = poly[j];
    if (!settled) to_neighbour_means(f, tryp, fixed);
    if (crossed(f, tryp)) continue;
    double gap = 1e300;
    for (std::uint32_t i = 0; i < f.n; ++i)
      for (std::uint32_t j = 0; j < f.n; ++j)
        if (in_inner[i] && !in_inner[j]) gap = std::min(gap, geometry::distance(tryp[i], tryp[j]));
    if (!best || gap > best_gap) {
      best_gap = gap;
      best = std::move(tryp);
    }
  }
  return best;
}

// Real systems find their built drawing within a few dozen tries; a frame
// with thousands of rings (atoms stacked by a broken crystal file, every one
// bonded to every other) would otherwise build every pair of face and ring.
constexpr std::size_t kBuiltTries = 128;

// Each ring of the system that may lie inside a face of it (off one of
// `outer_cycles`) put there in a drawing built at once (built_start); the
// best of those replaces `drawn`, whose faults are `kept`, when it ranks
// above it: fewer broken, even bonds, fewer faults other than crowding,
// less crowding. Only even built drawings count (one that is not even is
// not the picture it was built for: nested squares of a cube), and none
// with more broken than `limit`.
void try_built(const std::vector<AtomId>& system, const Frame& f, std::span<const Ring> rings,
               std::span<const std::uint32_t> members, const std::vector<Stub>& stubs, P centre,
               std::span<const Ring> outer_cycles, std::size_t limit, std::optional<std::vector<P>>& drawn,
               Faults& kept) {
  bool kept_even = drawn && even_bonds(f, *drawn);
  const auto above = [&](const Faults& t) {
    if (t.broken != kept.broken) return t.broken < kept.broken;
    if (!kept_even) return true;
    if (t.weight - t.crowding != kept.weight - kept.crowding) return t.weight - t.crowding < kept.weight - kept.crowding;
    return t.crowding < kept.crowding;
  };
  std::size_t tries = 0;
  for (const Ring& outer : outer_cycles)
    for (std::uint32_t r : members) {
      const bool off = std::none_of(rings[r].atoms.begin(), rings[r].atoms.end(), [&](AtomId a) {
        return std::find(outer.atoms.begin(), outer.atoms.end(), a) != outer.atoms.end();
      });
      if (!off) continue;
      if (++tries > kBuiltTries) return;
      std::optional<std::vector<P>> other = built_start(system, f, rings, members, outer, r, centre);
      if (!other || !even_bonds(f, *other)) continue;
      const Faults t = faults_of(f, *other, stubs, true, true);
      if (t.broken > limit || (drawn && !above(t))) continue;
      kept = t;
      kept_even = true;
      drawn = std::move(other);
    }
}

// A search ends after this many relaxed starts in a row that did no better:
// the faces that help are found among the first few, and a system with
// dozens of candidate faces would otherwise relax every one of them.
constexpr std::size_t kIdleStarts = 8;
// The same for the starts relaxed only until they fold, which help only
// frames that fold whatever the start (a cube), and then at once.
constexpr std::size_t kIdleFolds = 3;
// The rounds after which a start that is not yet better than the drawing in
// hand is dropped.
constexpr int kTrialRounds = 30;

}  // namespace

namespace detail {

void scale_bonds(const Frame& f, std::vector<P>& pts, P centre) {
  double longest = 0.0, shortest = 0.0;
  for (const auto& [a, b] : f.bonds) {
    const double l = geometry::distance(pts[a], pts[b]);
    longest = std::max(longest, l);
    shortest = shortest == 0.0 ? l : std::min(shortest, l);
  }
  if (longest + shortest < 1e-9) return;
  const double k = 38.4 / (longest + shortest);
  for (P& p : pts) p = {centre.x + k * (p.x - centre.x), centre.y + k * (p.y - centre.y)};
}

std::optional<std::vector<P>> nested_redraw(const std::vector<AtomId>& system, const Frame& f,
                                            std::span<const Ring> rings, std::span<const std::uint32_t> members,
                                            const std::vector<Stub>& stubs, P centre, Faults now, bool tangled) {
  std::vector<Ring> outer_cycles = faces_of(system, f, rings, members);
  const auto stubs_off = [&](const Ring& r) {
    std::size_t off = 0;
    for (std::size_t k = 0; k < stubs.size(); ++k)
      if ((k == 0 || stubs[k - 1].at != stubs[k].at) &&
          std::find(r.atoms.begin(), r.atoms.end(), system[stubs[k].at]) == r.atoms.end())
        ++off;
    return off;
  };
  std::stable_sort(outer_cycles.begin(), outer_cycles.end(),
                   [&](const Ring& a, const Ring& b) { return stubs_off(a) < stubs_off(b); });
  std::optional<std::vector<P>> best;
  bool flat = false, done = false;
  for (const bool guarded : {false, true}) {
    if (guarded && flat) break;
    std::size_t idle = 0;
    for (const Ring& outer : outer_cycles) {
      if (done || idle == (guarded ? kIdleFolds : kIdleStarts)) break;
      std::vector<P> other = nested_start(system, f, outer, centre);
      // A cycle that bounds no face of a flat drawing starts crossed.
      if (crossed(f, other)) continue;
      if (guarded) scale_bonds(f, other, centre);
      ++idle;
      if (guarded) {
        relax(f, other, true);
      } else {
        // The first rounds tell which starts can do better: those that end
        // worse are nearly all worse already then, and are dropped there.
        relax(f, other, false, 0, kTrialRounds);
        if (!faults_of(f, other, stubs, true, true).better_than(now)) continue;
        relax(f, other, false, kTrialRounds, kRounds);
      }
      const Faults t = faults_of(f, other, stubs, true, true);
      if (t.better_than(now)) {
        now = t;
        idle = 0;
        flat = !crossed(f, other);
        done = t.only_crowded();
        best = std::move(other);
      }
    }
  }
  // A drawing still crossed may be so because a ring has to sit inside a
  // face (a triptycene): drawn with that face wide and the ring small, and
  // walked so that no bonds cross, an uncrossed drawing wins over a crossed
  // one.
  if (best ? !flat : tangled) {
    std::optional<std::vector<P>> enclosed;
    Faults kept;
    for (const Ring& outer : outer_cycles) {
      std::vector<std::uint8_t> small(f.n, 0), wide(f.n, 0);
      std::optional<std::vector<P>> start = enclosed_start(system, f, rings, members, outer, centre, small, wide);
      if (!start) continue;
      std::vector<P> other = std::move(*start);
      Frame g = f;
      for (Spring& s : g.springs) {
        const bool sm = small[s.i] && small[s.j], wd = wide[s.i] && wide[s.j];
        if (sm == wd) continue;
        s.rest *= sm ? kSmallRing : kWideFace;
        if (sm && s.stiffness < 1.0) s.stiffness = kSmallBend;
      }
      walk(g, other);
      walk(f, other, kRounds - 80, kRounds);
      if (crossed(f, other)) continue;
      const Faults t = faults_of(f, other, stubs, true, true);
      if (t.broken > now.broken || (enclosed && !t.better_than(kept))) continue;
      kept = t;
      enclosed = std::move(other);
      if (t.broken == 0) break;
    }
    // Walked, a ring may end uncrossed only by stretching the frame, or with
    // groups of the frame across it (a substituted triptycene); uneven bonds
    // are a fault other than crowding.
    if (!enclosed || !kept.only_crowded())
      try_built(system, f, rings, members, stubs, centre, outer_cycles, now.broken, enclosed, kept);
    if (enclosed) best = std::move(enclosed);
  } else if (best && !even_bonds(f, *best)) {
    // Flat, but with bonds far off their length (a triptycene with a group
    // on a bridgehead).
    try_built(system, f, rings, members, stubs, centre, outer_cycles, now.broken, best, now);
  }
  return best;
}

}  // namespace detail

}  // namespace kelvane::bridged
