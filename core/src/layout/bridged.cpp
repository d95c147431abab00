#include "layout/bridged.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "layout/cage.h"

namespace kelvane::bridged {

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
constexpr double kGolden = 2.399963229728653;
constexpr double kNudge = 0.01;
constexpr double kRepelReach = 23.04;
constexpr double kBondReach = 8.64;
// Above this many atoms the all-pairs repulsions take their candidates from a
// grid built at the start of each step instead of from every pair. Atoms move
// little within one step, but a pair that comes into reach during the step is
// only seen in the next one, so results can differ slightly from the
// all-pairs procedure. Below it the procedure is exact.
constexpr std::size_t kExactLimit = 500;

struct Spring {
  std::uint32_t i, j;
  double rest;
  double stiffness;
};

// Sorted index of each atom of a system, kNone for others.
std::uint32_t index_in(const std::vector<AtomId>& sorted, AtomId a) {
  const auto it = std::lower_bound(sorted.begin(), sorted.end(), a);
  return it != sorted.end() && *it == a ? static_cast<std::uint32_t>(it - sorted.begin()) : kNone;
}

std::vector<AtomId> shared_in_order(const Ring& a, const Ring& b) {
  std::vector<AtomId> out;
  for (AtomId x : a.atoms)
    if (std::find(b.atoms.begin(), b.atoms.end(), x) != b.atoms.end()) out.push_back(x);
  return out;
}

// Who follows whom: every atom outside the system is owned by the system atom
// through which breadth-first search from the system reaches it first.
struct Owners {
  std::vector<AtomId> order;          // owned atoms, in the order owners were assigned
  std::vector<std::uint32_t> owner;   // per entry of order: index of the system atom
};

Owners owners_of(const Molecule& m, const std::vector<AtomId>& system) {
  Owners out;
  std::vector<std::uint32_t> by_slot(m.atom_slots(), kNone);
  std::vector<std::uint8_t> in_system(m.atom_slots(), 0);
  for (AtomId a : system)
    if (a.index < in_system.size()) in_system[a.index] = 1;
  const auto claim = [&](AtomId n, std::uint32_t owner) {
    if (n.index >= by_slot.size() || in_system[n.index] || by_slot[n.index] != kNone) return;
    by_slot[n.index] = owner;
    out.order.push_back(n);
    out.owner.push_back(owner);
  };
  for (std::uint32_t i = 0; i < system.size(); ++i)
    for (AtomId n : m.neighbors(system[i])) claim(n, i);
  for (std::size_t head = 0; head < out.order.size(); ++head) {
    const std::uint32_t owner = out.owner[head];
    for (AtomId n : m.neighbors(out.order[head])) claim(n, owner);
  }
  return out;
}

void carry_owned(Molecule& m, const Owners& owners, const std::vector<P>& start, const std::vector<P>& end) {
  for (std::size_t k = 0; k < owners.order.size(); ++k) {
    const std::uint32_t o = owners.owner[k];
    const double dx = end[o].x - start[o].x, dy = end[o].y - start[o].y;
    if (std::abs(dx) < 1e-9 && std::abs(dy) < 1e-9) continue;
    if (Atom* at = m.atom_mut(owners.order[k])) {
      at->x += dx;
      at->y += dy;
    }
  }
}

P golden(std::uint32_t q) {
  const double t = static_cast<double>(q) * kGolden;
  return {std::cos(t), std::sin(t)};
}

// Candidate partners from a grid of the points at the start of a step.
struct Buckets {
  double size = 1.0;
  std::vector<std::pair<std::pair<std::int64_t, std::int64_t>, std::uint32_t>> cells;  // sorted
  static std::int64_t key(double v, double size) {
    const double q = std::floor(v / size);
    if (!(q == q)) return 0;
    return static_cast<std::int64_t>(std::clamp(q, -4.0e15, 4.0e15));
  }
  void build(const std::vector<P>& pts, double s) {
    size = s;
    cells.clear();
    for (std::uint32_t i = 0; i < pts.size(); ++i) cells.push_back({{key(pts[i].x, s), key(pts[i].y, s)}, i});
    std::sort(cells.begin(), cells.end());
  }
  // Indexes in the cells covering [x0, x1] x [y0, y1], ascending.
  void around(double x0, double y0, double x1, double y1, std::vector<std::uint32_t>& out) const {
    out.clear();
    const std::int64_t cx0 = key(x0, size), cx1 = key(x1, size), cy0 = key(y0, size), cy1 = key(y1, size);
    for (std::int64_t cx = cx0; cx <= cx1; ++cx) {
      const auto lo = std::lower_bound(cells.begin(), cells.end(), std::pair{std::pair{cx, cy0}, std::uint32_t{0}});
      for (auto it = lo; it != cells.end() && it->first.first == cx && it->first.second <= cy1; ++it)
        out.push_back(it->second);
    }
    std::sort(out.begin(), out.end());
  }
};

void spring_layout(Molecule& m, const std::vector<AtomId>& system, std::span<const Ring> rings,
                   std::span<const std::uint32_t> members) {
  const std::size_t n = system.size();
  std::vector<P> pts(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Atom* at = m.atom(system[i]);
    if (!at) return;
    pts[i] = {at->x, at->y};
  }
  const std::vector<P> start = pts;

  std::vector<std::vector<std::uint32_t>> partners(n);  // bond and ring-pair partners, for exclusion
  const auto paired = [&](std::uint32_t a, std::uint32_t b) {
    return std::find(partners[a].begin(), partners[a].end(), b) != partners[a].end();
  };
  std::vector<Spring> springs;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> bonds;
  for (std::uint32_t i = 0; i < n; ++i)
    for (AtomId nb : m.neighbors(system[i])) {
      const std::uint32_t j = index_in(system, nb);
      if (j == kNone || j <= i || paired(i, j)) continue;
      partners[i].push_back(j);
      partners[j].push_back(i);
      bonds.emplace_back(i, j);
      springs.push_back({i, j, 19.2, 1.0});
    }
  std::sort(bonds.begin(), bonds.end());
  for (std::uint32_t r : members) {
    const std::vector<AtomId>& ring = rings[r].atoms;
    const std::size_t mm = ring.size();
    if (mm < 3) continue;
    const double md = static_cast<double>(mm);
    const double rest = 38.4 * std::sin((md - 2.0) * std::numbers::pi / (2.0 * md));
    for (std::size_t t = 0; t < mm; ++t) {
      const std::uint32_t a = index_in(system, ring[t]), c = index_in(system, ring[(t + 2) % mm]);
      if (a == kNone || c == kNone || a == c) continue;
      const std::uint32_t lo = std::min(a, c), hi = std::max(a, c);
      if (paired(lo, hi)) continue;
      partners[lo].push_back(hi);
      partners[hi].push_back(lo);
      springs.push_back({lo, hi, rest, 0.05});
    }
  }

  std::vector<P> gold(n);
  for (std::uint32_t q = 0; q < n; ++q) gold[q] = golden(q);
  const bool exact = n <= kExactLimit;
  Buckets buckets;
  std::vector<std::uint32_t> candidates;
  // Squared reach with a little slack: the exact test on the distance follows.
  const double reach2 = kRepelReach * kRepelReach * (1.0 + 1e-9);

  for (int r = 0; r < 240; ++r) {
    for (const Spring& s : springs) {
      P& pi = pts[s.i];
      P& pj = pts[s.j];
      const double dx = pj.x - pi.x, dy = pj.y - pi.y;
      const double d = std::sqrt(dx * dx + dy * dy);
      if (d < 1e-9) {
        pj.x += kNudge * gold[s.j].x;
        pj.y += kNudge * gold[s.j].y;
        continue;
      }
      const double f = 0.5 * s.stiffness * (d - s.rest) / d;
      pi.x += f * dx;
      pi.y += f * dy;
      pj.x -= f * dx;
      pj.y -= f * dy;
    }

    const double w = r < 160 ? 1.0 : 1.0 - (static_cast<double>(r) - 160.0) / 80.0;
    const auto repel = [&](std::uint32_t s, std::uint32_t t) {
      const double dx = pts[t].x - pts[s].x, dy = pts[t].y - pts[s].y;
      const double d2 = dx * dx + dy * dy;
      if (d2 > reach2) return;
      const double d = std::sqrt(d2);
      if (d > kRepelReach || paired(s, t)) return;
      if (d < 1e-9) {
        pts[t].x += kNudge * gold[t].x;
        pts[t].y += kNudge * gold[t].y;
        return;
      }
      const double f = 0.5 * 0.6 * w * (d - kRepelReach) / d;
      pts[s].x += f * dx;
      pts[s].y += f * dy;
      pts[t].x -= f * dx;
      pts[t].y -= f * dy;
    };
    if (exact) {
      for (std::uint32_t s = 0; s < n; ++s)
        for (std::uint32_t t = s + 1; t < n; ++t) repel(s, t);
    } else {
      buckets.build(pts, kRepelReach);
      for (std::uint32_t s = 0; s < n; ++s) {
        buckets.around(pts[s].x - kRepelReach, pts[s].y - kRepelReach, pts[s].x + kRepelReach,
                       pts[s].y + kRepelReach, candidates);
        for (std::uint32_t t : candidates)
          if (t > s) repel(s, t);
      }
    }

    if (!exact) buckets.build(pts, kRepelReach);
    for (const auto& [a, b] : bonds) {
      const P pa = pts[a], pb = pts[b];
      const double ex = pb.x - pa.x, ey = pb.y - pa.y;
      const double len2 = ex * ex + ey * ey;
      if (len2 < 1e-12) continue;
      const double slack = kBondReach + 1e-6;
      const double x0 = std::min(pa.x, pb.x) - slack, x1 = std::max(pa.x, pb.x) + slack;
      const double y0 = std::min(pa.y, pb.y) - slack, y1 = std::max(pa.y, pb.y) + slack;
      const auto push = [&](std::uint32_t s) {
        if (s == a || s == b) return;
        P& ps = pts[s];
        // Outside the segment's box grown by the reach: too far in any case.
        if (ps.x < x0 || ps.x > x1 || ps.y < y0 || ps.y > y1) return;
        double u = ((ps.x - pa.x) * ex + (ps.y - pa.y) * ey) / len2;
        u = std::clamp(u, 0.0, 1.0);
        const double cx = pa.x + u * ex, cy = pa.y + u * ey;
        const double vx = ps.x - cx, vy = ps.y - cy;
        const double dist = std::sqrt(vx * vx + vy * vy);
        if (dist > kBondReach) return;
        if (dist < 1e-9) {
          ps.x += kNudge * gold[s].x;
          ps.y += kNudge * gold[s].y;
          return;
        }
        const double g = 0.35 * (kBondReach - dist) / dist;
        ps.x += g * vx;
        ps.y += g * vy;
        pts[a].x -= (1.0 - u) * g * vx;
        pts[a].y -= (1.0 - u) * g * vy;
        pts[b].x -= u * g * vx;
        pts[b].y -= u * g * vy;
      };
      if (exact) {
        for (std::uint32_t s = 0; s < n; ++s) push(s);
      } else {
        buckets.around(x0, y0, x1, y1, candidates);
        for (std::uint32_t s : candidates) push(s);
      }
    }
  }

  const Owners owners = owners_of(m, system);
  for (std::size_t i = 0; i < n; ++i) {
    if (std::abs(pts[i].x - start[i].x) < 1e-9 && std::abs(pts[i].y - start[i].y) < 1e-9) continue;
    if (Atom* at = m.atom_mut(system[i])) {
      at->x = pts[i].x;
      at->y = pts[i].y;
    }
  }
  carry_owned(m, owners, start, pts);
}

void cage_layout(Molecule& m, const std::vector<AtomId>& system) {
  std::vector<P> start(system.size());
  for (std::size_t i = 0; i < system.size(); ++i)
    if (const Atom* at = m.atom(system[i])) start[i] = {at->x, at->y};
  const Owners owners = owners_of(m, system);
  if (!cage::layout(m, system)) return;
  std::vector<P> end = start;
  for (std::size_t i = 0; i < system.size(); ++i)
    if (const Atom* at = m.atom(system[i])) end[i] = {at->x, at->y};
  carry_owned(m, owners, start, end);
}

}  // namespace

namespace systems {
std::uint32_t find(std::vector<std::uint32_t>& parents, std::uint32_t index) {
  std::uint32_t root = index;
  while (parents[root] != root) root = parents[root];
  while (parents[index] != root) {
    const std::uint32_t next = parents[index];
    parents[index] = root;
    index = next;
  }
  return root;
}
}  // namespace systems

bool is_bridged(std::span<const Ring> rings, std::span<const std::uint32_t> system) {
  const std::size_t s = system.size();
  // shared[a][b]: number of atoms rings a and b (system positions) share.
  std::vector<std::size_t> shared(s * s, 0);
  for (std::size_t a = 0; a < s; ++a)
    for (std::size_t b = a + 1; b < s; ++b) {
      const Ring& ra = rings[system[a]];
      const Ring& rb = rings[system[b]];
      const std::vector<AtomId> common = shared_in_order(ra, rb);
      shared[a * s + b] = shared[b * s + a] = common.size();
      if (common.size() > 2) return true;
      if (common.size() == 2) {
        const std::size_t len = ra.atoms.size();
        const auto p0 = static_cast<std::size_t>(std::find(ra.atoms.begin(), ra.atoms.end(), common[0]) - ra.atoms.begin());
        const auto p1 = static_cast<std::size_t>(std::find(ra.atoms.begin(), ra.atoms.end(), common[1]) - ra.atoms.begin());
        if ((p0 + 1) % len != p1 && (p1 + 1) % len != p0) return true;
      }
    }
  std::vector<AtomId> all;
  for (std::uint32_t r : system) {
    std::vector<AtomId> ring = rings[r].atoms;
    std::sort(ring.begin(), ring.end());
    ring.erase(std::unique(ring.begin(), ring.end()), ring.end());
    all.insert(all.end(), ring.begin(), ring.end());
  }
  std::sort(all.begin(), all.end());
  for (std::size_t i = 0; i + 2 < all.size(); ++i)
    if (all[i] == all[i + 2]) return true;
  const auto fused_elsewhere = [&](std::size_t a, std::size_t except) {
    for (std::size_t c = 0; c < s; ++c)
      if (c != a && c != except && shared[a * s + c] >= 2) return true;
    return false;
  };
  for (std::size_t a = 0; a < s; ++a)
    for (std::size_t b = a + 1; b < s; ++b)
      if (shared[a * s + b] == 1 && (fused_elsewhere(a, b) || fused_elsewhere(b, a))) return true;
  return false;
}

void refine(Molecule& m, const std::vector<AtomId>& atoms) {
  const std::vector<Ring> rings = rings::perceive(m);
  refine(m, atoms, rings);
}

void refine(Molecule& m, const std::vector<AtomId>& atoms, std::span<const Ring> all_rings) {
  std::vector<AtomId> component = atoms;
  std::sort(component.begin(), component.end());
  std::vector<Ring> rings;
  for (const Ring& r : all_rings)
    if (std::all_of(r.atoms.begin(), r.atoms.end(),
                    [&](AtomId a) { return std::binary_search(component.begin(), component.end(), a); }))
      rings.push_back(r);
  if (rings.size() < 2) return;

  // Rings that share an atom form one system.
  std::vector<std::uint32_t> parents(rings.size());
  for (std::uint32_t i = 0; i < parents.size(); ++i) parents[i] = i;
  std::vector<std::pair<AtomId, std::uint32_t>> membership;
  for (std::uint32_t i = 0; i < rings.size(); ++i)
    for (AtomId a : rings[i].atoms) membership.emplace_back(a, i);
  std::sort(membership.begin(), membership.end());
  for (std::size_t k = 1; k < membership.size(); ++k)
    if (membership[k].first == membership[k - 1].first) {
      const std::uint32_t ri = systems::find(parents, membership[k - 1].second);
      const std::uint32_t rj = systems::find(parents, membership[k].second);
      if (ri != rj) parents[ri] = rj;
    }
  std::vector<std::vector<std::uint32_t>> groups(rings.size());
  for (std::uint32_t i = 0; i < rings.size(); ++i) groups[systems::find(parents, i)].push_back(i);
  std::vector<std::vector<std::uint32_t>> found;
  for (auto& g : groups)
    if (g.size() >= 2) found.push_back(std::move(g));
  std::sort(found.begin(), found.end());

  for (const auto& system : found) {
    if (!is_bridged(rings, system)) continue;
    std::vector<AtomId> sys_atoms;
    for (std::uint32_t r : system) sys_atoms.insert(sys_atoms.end(), rings[r].atoms.begin(), rings[r].atoms.end());
    std::sort(sys_atoms.begin(), sys_atoms.end());
    sys_atoms.erase(std::unique(sys_atoms.begin(), sys_atoms.end()), sys_atoms.end());
    const std::size_t n = sys_atoms.size();
    bool cubic = n >= 20;
    for (std::size_t i = 0; i < n && cubic; ++i) {
      std::size_t inside = 0;
      for (AtomId nb : m.neighbors(sys_atoms[i]))
        if (std::binary_search(sys_atoms.begin(), sys_atoms.end(), nb)) ++inside;
      cubic = inside == 3;
    }
    if (cubic) {
      cage_layout(m, sys_atoms);
    } else if (n >= 4) {
      spring_layout(m, sys_atoms, rings, system);
    }
  }
}

}  // namespace kelvane::bridged
