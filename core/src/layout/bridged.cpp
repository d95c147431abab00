#include "layout/bridged.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <numbers>
#include <optional>

#include "layout/cage.h"

namespace kelvane::bridged {

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
constexpr double kGolden = 2.399963229728653;
constexpr double kNudge = 0.01;
constexpr double kRepelReach = 23.04;
constexpr double kBondReach = 8.64;
constexpr double kQuarter = 0.25 * geometry::kBond;
// Atoms this close read as one.
constexpr double kTouch = 0.1 * geometry::kBond;
// Above this many atoms the all-pairs repulsions take their candidates from a
// grid built at the start of each step instead of from every pair. Atoms move
// little within one step, but a pair that comes into reach during the step is
// only seen in the next one, so results can differ slightly from the
// all-pairs procedure. Below it the procedure is exact.
constexpr std::size_t kExactLimit = 500;
constexpr int kRounds = 240;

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

// The springs and exclusions of one bridged system, built once and relaxed
// from any start.
struct Frame {
  std::size_t n = 0;
  std::vector<std::vector<std::uint32_t>> partners;  // bond and ring-pair partners, for exclusion
  std::vector<Spring> springs;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> bonds;  // sorted

  bool paired(std::uint32_t a, std::uint32_t b) const {
    return std::find(partners[a].begin(), partners[a].end(), b) != partners[a].end();
  }
  void pair(std::uint32_t a, std::uint32_t b) {
    partners[a].push_back(b);
    partners[b].push_back(a);
  }
};

Frame frame_of(const Molecule& m, const std::vector<AtomId>& system, std::span<const Ring> rings,
               std::span<const std::uint32_t> members) {
  Frame f;
  f.n = system.size();
  f.partners.resize(f.n);
  for (std::uint32_t i = 0; i < f.n; ++i)
    for (AtomId nb : m.neighbors(system[i])) {
      const std::uint32_t j = index_in(system, nb);
      if (j == kNone || j <= i || f.paired(i, j)) continue;
      f.pair(i, j);
      f.bonds.emplace_back(i, j);
      f.springs.push_back({i, j, 19.2, 1.0});
    }
  std::sort(f.bonds.begin(), f.bonds.end());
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
      if (f.paired(lo, hi)) continue;
      f.pair(lo, hi);
      f.springs.push_back({lo, hi, rest, 0.05});
    }
  }
  return f;
}

bool crossed(const Frame& f, const std::vector<P>& pts);

// 240 rounds of springs, atom repulsion and atom-bond repulsion, the atom
// repulsion fading out over the last 80; or only rounds first .. end - 1 of
// them, so that a relaxation can be stopped and taken up again. With
// `flat`, the relaxation stops before the first round that makes two bonds
// cross, keeping the drawing of the round before.
void relax(const Frame& f, std::vector<P>& pts, bool flat = false, int first = 0, int end = kRounds) {
  const std::size_t n = f.n;
  std::vector<P> gold(n);
  for (std::uint32_t q = 0; q < n; ++q) gold[q] = golden(q);
  const bool exact = n <= kExactLimit;
  Buckets buckets;
  std::vector<std::uint32_t> candidates;
  // Squared reach with a little slack: the exact test on the distance follows.
  const double reach2 = kRepelReach * kRepelReach * (1.0 + 1e-9);

  std::vector<P> last;
  for (int r = first; r < end; ++r) {
    if (flat) last = pts;
    for (const Spring& s : f.springs) {
      P& pi = pts[s.i];
      P& pj = pts[s.j];
      const double dx = pj.x - pi.x, dy = pj.y - pi.y;
      const double d = std::sqrt(dx * dx + dy * dy);
      if (d < 1e-9) {
        pj.x += kNudge * gold[s.j].x;
        pj.y += kNudge * gold[s.j].y;
        continue;
      }
      const double k = 0.5 * s.stiffness * (d - s.rest) / d;
      pi.x += k * dx;
      pi.y += k * dy;
      pj.x -= k * dx;
      pj.y -= k * dy;
    }

    const double w = r < 160 ? 1.0 : 1.0 - (static_cast<double>(r) - 160.0) / 80.0;
    const auto repel = [&](std::uint32_t s, std::uint32_t t) {
      const double dx = pts[t].x - pts[s].x, dy = pts[t].y - pts[s].y;
      const double d2 = dx * dx + dy * dy;
      if (d2 > reach2) return;
      const double d = std::sqrt(d2);
      if (d > kRepelReach || f.paired(s, t)) return;
      if (d < 1e-9) {
        pts[t].x += kNudge * gold[t].x;
        pts[t].y += kNudge * gold[t].y;
        return;
      }
      const double k = 0.5 * 0.6 * w * (d - kRepelReach) / d;
      pts[s].x += k * dx;
      pts[s].y += k * dy;
      pts[t].x -= k * dx;
      pts[t].y -= k * dy;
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
    for (const auto& [a, b] : f.bonds) {
      const P pa = pts[a], pb = pts[b];
      const double ex = pb.x - pa.x, ey = pb.y - pa.y;
      const double len2 = ex * ex + ey * ey;
      if (len2 < 1e-12) continue;
      const double slack = kBondReach + 1e-6;
      const double x0 = std::min(pa.x, pb.x) - slack, x1 = std::max(pa.x, pb.x) + slack;
      const double y0 = std::min(pa.y, pb.y) - slack, y1 = std::max(pa.y, pb.y) + slack;
      // Inlined: it runs for every bond and atom of every round.
      const auto push = [&](std::uint32_t s) __attribute__((always_inline)) {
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
    if (flat && crossed(f, pts)) {
      pts = std::move(last);
      return;
    }
  }
}

// A bond from a system atom to an atom outside the system, and where that
// atom stood from it at the start.
struct Stub {
  std::uint32_t at;
  AtomId atom;
  P offset;
};

std::vector<Stub> stubs_of(const Molecule& m, const std::vector<AtomId>& system, const std::vector<P>& start) {
  std::vector<Stub> out;
  for (std::uint32_t i = 0; i < system.size(); ++i)
    for (AtomId nb : m.neighbors(system[i])) {
      const Atom* at = m.atom(nb);
      if (!at || index_in(system, nb) != kNone) continue;
      out.push_back({i, nb, {at->x - start[i].x, at->y - start[i].y}});
    }
  return out;
}

// The mean of the points: each divided by their number, then summed, the
// rounding every drawing was made with; (0, 0) for none.
P mean_of(const std::vector<P>& pts) {
  P mid{0.0, 0.0};
  for (const P& p : pts) {
    mid.x += p.x / static_cast<double>(pts.size());
    mid.y += p.y / static_cast<double>(pts.size());
  }
  return mid;
}

// The stubs' far ends: carried along with their atom, or aimed one bond out
// from the middle of the system through their atom (two or more on one
// atom 60 degrees apart).
std::vector<P> stub_ends(const std::vector<Stub>& stubs, const std::vector<P>& pts, bool aimed) {
  std::vector<P> out;
  out.reserve(stubs.size());
  const P mid = mean_of(pts);
  for (std::size_t k = 0; k < stubs.size(); ++k) {
    const P x = pts[stubs[k].at];
    if (!aimed) {
      out.push_back({x.x + stubs[k].offset.x, x.y + stubs[k].offset.y});
      continue;
    }
    std::size_t first = k, count = 0;
    while (first > 0 && stubs[first - 1].at == stubs[k].at) --first;
    while (first + count < stubs.size() && stubs[first + count].at == stubs[k].at) ++count;
    const double base = geometry::distance(x, mid) < 1e-9 ? 0.0 : std::atan2(x.y - mid.y, x.x - mid.x);
    const double t = base + (static_cast<double>(k - first) - static_cast<double>(count - 1) / 2.0) * std::numbers::pi / 3.0;
    out.push_back({x.x + 19.2 * std::cos(t), x.y + 19.2 * std::sin(t)});
  }
  return out;
}

// Whether a point lies inside the convex hull of the points by more than a
// twentieth of a bond.
bool inside_hull(const std::vector<P>& pts, P q) {
  if (pts.size() < 3) return false;
  std::vector<P> sorted = pts;
  std::sort(sorted.begin(), sorted.end(), [](P a, P b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
  const auto turn = [](P o, P a, P b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); };
  std::vector<P> hull;
  for (int pass = 0; pass < 2; ++pass) {
    const std::size_t base = hull.size();
    for (const P& p : sorted) {
      while (hull.size() >= base + 2 && turn(hull[hull.size() - 2], hull.back(), p) <= 0) hull.pop_back();
      hull.push_back(p);
    }
    hull.pop_back();
    std::reverse(sorted.begin(), sorted.end());
  }
  if (hull.size() < 3) return false;
  for (std::size_t i = 0; i < hull.size(); ++i) {
    const P a = hull[i], b = hull[(i + 1) % hull.size()];
    const double len = geometry::distance(a, b);
    if (len < 1e-9 || turn(a, b, q) / len < 0.05 * geometry::kBond) return false;
  }
  return true;
}

// What is wrong with a drawing of the system. `broken` counts pairs of
// system atoms closer than a quarter bond (bonded or not), with `aimed` the
// first atoms of groups around the system (stub ends) that close to a
// system atom or to each other, and bonds longer than 1.75 bonds: a drawing
// with any of those never wins over one without.
// `weight` is how tangled it is: 2 per pair of crossing bonds (the stubs to
// the atoms around included), 1 per pair of unbonded system atoms closer
// than half a bond and 2 more when closer than a quarter, 3 per atom lying on
// a bond, 1 when some bond is more than a fifth off a bond length (a cube
// drawn flat cannot help it; per bond it would outweigh the crossings a
// flat cube avoids), and with `inside`, 2 per atom with a stub that lies
// inside the system. `crowding` is the part of the weight that comes from
// crowded pairs.
struct Faults {
  std::size_t broken = 0;
  std::size_t weight = 0;
  std::size_t crowding = 0;

  // Fewer broken, then less weight, then less of it from anything but
  // crowding.
  bool better_than(const Faults& o) const {
    if (broken != o.broken) return broken < o.broken;
    if (weight != o.weight) return weight < o.weight;
    return weight - crowding < o.weight - o.crowding;
  }
  // Nothing wrong but crowding.
  bool only_crowded() const { return broken == 0 && weight == crowding; }
};

// Whether every bond of the system is within a fifth of a bond length.
bool even_bonds(const Frame& f, const std::vector<P>& pts) {
  for (const auto& [a, b] : f.bonds) {
    const double len = geometry::distance(pts[a], pts[b]);
    if (!(len >= 0.8 * geometry::kBond && len <= 1.2 * geometry::kBond)) return false;
  }
  return true;
}

Faults faults_of(const Frame& f, const std::vector<P>& pts, const std::vector<Stub>& stubs, bool aimed, bool inside) {
  Faults out;
  std::size_t& weight = out.weight;
  for (std::size_t u = 0; u < f.bonds.size(); ++u)
    for (std::size_t v = u + 1; v < f.bonds.size(); ++v) {
      const auto [a, b] = f.bonds[u];
      const auto [c, d] = f.bonds[v];
      if (a == c || a == d || b == c || b == d) continue;
      if (geometry::segments_cross(pts[a], pts[b], pts[c], pts[d])) weight += 2;
    }
  const std::vector<P> ends = stub_ends(stubs, pts, aimed);
  // A group aimed onto an atom of the system or onto another group.
  for (std::size_t k = 0; k < stubs.size() && aimed; ++k) {
    for (std::uint32_t s = 0; s < f.n; ++s)
      if (s != stubs[k].at && !(geometry::distance(ends[k], pts[s]) >= kTouch)) ++out.broken;
    for (std::size_t l = k + 1; l < stubs.size(); ++l)
      if (!(geometry::distance(ends[k], ends[l]) >= kTouch)) ++out.broken;
  }
  for (std::size_t k = 0; k < stubs.size(); ++k)
    for (const auto& [a, b] : f.bonds)
      if (a != stubs[k].at && b != stubs[k].at && geometry::segments_cross(pts[a], pts[b], pts[stubs[k].at], ends[k]))
        weight += 2;
  for (std::uint32_t s = 0; s < f.n; ++s)
    for (std::uint32_t t = s + 1; t < f.n; ++t) {
      const double d = geometry::distance(pts[s], pts[t]);
      if (!(d >= kQuarter)) ++out.broken;
      if (!(d < 0.5 * geometry::kBond) || std::binary_search(f.bonds.begin(), f.bonds.end(), std::pair{s, t}))
        continue;
      const std::size_t w = d < kQuarter ? 3 : 1;
      weight += w;
      out.crowding += w;
    }
  for (const auto& [a, b] : f.bonds)
    if (!(geometry::distance(pts[a], pts[b]) <= 1.75 * geometry::kBond)) ++out.broken;
  if (!even_bonds(f, pts)) ++weight;
  // An atom lying on a bond it is not part of.
  for (const auto& [a, b] : f.bonds) {
    const double len = geometry::distance(pts[a], pts[b]);
    if (len < 0.01 * geometry::kBond) continue;
    const double ux = (pts[b].x - pts[a].x) / len, uy = (pts[b].y - pts[a].y) / len;
    for (std::uint32_t s = 0; s < f.n; ++s) {
      if (s == a || s == b) continue;
      const double t = ux * (pts[s].x - pts[a].x) + uy * (pts[s].y - pts[a].y);
      const double off = std::abs(ux * (pts[s].y - pts[a].y) - uy * (pts[s].x - pts[a].x));
      if (t >= kQuarter && t <= len - kQuarter && off < 0.1 * geometry::kBond) weight += 3;
    }
  }
  if (inside)
    for (std::size_t k = 0; k < stubs.size(); ++k)
      if ((k == 0 || stubs[k - 1].at != stubs[k].at) && inside_hull(pts, pts[stubs[k].at])) weight += 2;
  return out;
}

// Whether two bonds of the system cross.
bool crossed(const Frame& f, const std::vector<P>& pts) {
  for (std::size_t u = 0; u < f.bonds.size(); ++u)
    for (std::size_t v = u + 1; v < f.bonds.size(); ++v) {
      const auto [a, b] = f.bonds[u];
      const auto [c, d] = f.bonds[v];
      if (a == c || a == d || b == c || b == d) continue;
      if (geometry::segments_cross(pts[a], pts[b], pts[c], pts[d])) return true;
    }
  return false;
}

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

// Writes a nested drawing: the system atoms at their points, and each
// group hanging off a stub turned with it to its aimed direction and moved
// with its atom.
void write_aimed(Molecule& m, const std::vector<AtomId>& system, const std::vector<P>& start,
                 const std::vector<P>& pts, const std::vector<Stub>& stubs) {
  const std::vector<P> ends = stub_ends(stubs, pts, true);
  std::vector<std::uint8_t> taken(m.atom_slots(), 0);
  for (AtomId a : system)
    if (a.index < taken.size()) taken[a.index] = 1;
  std::vector<AtomId> group;
  for (std::size_t k = 0; k < stubs.size(); ++k) {
    if (stubs[k].atom.index >= taken.size() || taken[stubs[k].atom.index]) continue;
    const P from = start[stubs[k].at], to = pts[stubs[k].at];
    const double turn = std::atan2(ends[k].y - to.y, ends[k].x - to.x) - std::atan2(stubs[k].offset.y, stubs[k].offset.x);
    const double c = std::cos(turn), sn = std::sin(turn);
    group.assign(1, stubs[k].atom);
    taken[stubs[k].atom.index] = 1;
    for (std::size_t head = 0; head < group.size(); ++head)
      for (AtomId nb : m.neighbors(group[head]))
        if (nb.index < taken.size() && !taken[nb.index]) {
          taken[nb.index] = 1;
          group.push_back(nb);
        }
    for (AtomId a : group)
      if (Atom* at = m.atom_mut(a)) {
        const double x = at->x - from.x, y = at->y - from.y;
        at->x = to.x + c * x - sn * y;
        at->y = to.y + sn * x + c * y;
      }
  }
  for (std::size_t i = 0; i < system.size(); ++i)
    if (Atom* at = m.atom_mut(system[i])) {
      at->x = pts[i].x;
      at->y = pts[i].y;
    }
}

// Scales a drawing about the centre so that its longest and its shortest
// bond are as far from 19.2 as each other.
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

// Rounds of `relax` that never cross two bonds: the atoms of bonds that a
// round would make cross stay where they were for that round.
void walk(const Frame& f, std::vector<P>& pts, int first = 0, int end = kRounds) {
  std::vector<P> last;
  for (int r = first; r < end; ++r) {
    last = pts;
    relax(f, pts, false, r, r + 1);
    for (bool again = true; again;) {
      again = false;
      for (std::size_t u = 0; u < f.bonds.size(); ++u)
        for (std::size_t v = u + 1; v < f.bonds.size(); ++v) {
          const auto [a, b] = f.bonds[u];
          const auto [c, d] = f.bonds[v];
          if (a == c || a == d || b == c || b == d) continue;
          // Bonds whose boxes do not meet cannot cross.
          if (std::max(pts[a].x, pts[b].x) < std::min(pts[c].x, pts[d].x) ||
              std::max(pts[c].x, pts[d].x) < std::min(pts[a].x, pts[b].x) ||
              std::max(pts[a].y, pts[b].y) < std::min(pts[c].y, pts[d].y) ||
              std::max(pts[c].y, pts[d].y) < std::min(pts[a].y, pts[b].y))
            continue;
          if (!geometry::segments_cross(pts[a], pts[b], pts[c], pts[d])) continue;
          pts[a] = last[a];
          pts[b] = last[b];
          pts[c] = last[c];
          pts[d] = last[d];
          again = true;
        }
    }
  }
}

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

// Bridged systems up to this size that come out of the springs tangled are
// relaxed again from nested starts, one per ring.
constexpr std::size_t kRestartLimit = 40;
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

// A drawing of a tangled system from nested starts about `centre` that
// fares better than `now`, the faults of the drawing the springs left; none
// when no start does better. Cycles through every atom with a stub go first
// (those atoms end on the outside); springs that fold every nested start
// over (a cube) are tried again stopping short of the fold; a drawing whose
// only fault is crowding ends the search, and so do a few starts in a row
// that do no better.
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

// Writes a spring drawing: the system atoms that moved, and every other atom
// of the component moved with the system atom through which it is reached.
void write_carried(Molecule& m, const std::vector<AtomId>& system, const std::vector<P>& start,
                   const std::vector<P>& pts) {
  const Owners owners = owners_of(m, system);
  for (std::size_t i = 0; i < system.size(); ++i) {
    if (std::abs(pts[i].x - start[i].x) < 1e-9 && std::abs(pts[i].y - start[i].y) < 1e-9) continue;
    if (Atom* at = m.atom_mut(system[i])) {
      at->x = pts[i].x;
      at->y = pts[i].y;
    }
  }
  carry_owned(m, owners, start, pts);
}

void spring_layout(Molecule& m, const std::vector<AtomId>& system, std::span<const Ring> rings,
                   std::span<const std::uint32_t> members, Redrawn* redrawn) {
  const std::size_t n = system.size();
  std::vector<P> pts(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Atom* at = m.atom(system[i]);
    if (!at) return;
    pts[i] = {at->x, at->y};
  }
  const std::vector<P> start = pts;
  const std::vector<Stub> stubs = n <= kRestartLimit ? stubs_of(m, system, start) : std::vector<Stub>{};
  const P centre = mean_of(start);
  // Where growth put the system, relative to its middle.
  std::vector<P> shape(n);
  for (std::size_t i = 0; i < n; ++i) shape[i] = {start[i].x - centre.x, start[i].y - centre.y};
  const auto same_shape = [&](const std::vector<P>& other) {
    for (std::size_t i = 0; i < n; ++i)
      if (!(std::abs(other[i].x - shape[i].x) <= 1e-6 && std::abs(other[i].y - shape[i].y) <= 1e-6)) return false;
    return true;
  };
  if (redrawn)
    for (std::size_t k = 0; k < redrawn->systems.size(); ++k)
      if (redrawn->systems[k] == system && same_shape(redrawn->starts[k])) {
        for (std::size_t i = 0; i < n; ++i) pts[i] = {centre.x + redrawn->drawings[k][i].x, centre.y + redrawn->drawings[k][i].y};
        if (redrawn->nested[k]) write_aimed(m, system, start, pts, stubs);
        else write_carried(m, system, start, pts);
        return;
      }
  const Frame f = frame_of(m, system, rings, members);
  relax(f, pts);

  // Crowding alone does not call for a new drawing: crossings, an atom on a
  // bond, atoms on top of each other, a bond far off its length or a
  // substituent across the frame do.
  bool nested = false;
  if (n <= kRestartLimit && !faults_of(f, pts, stubs, false, false).only_crowded())
    if (auto drawn = nested_redraw(system, f, rings, members, stubs, centre, faults_of(f, pts, stubs, false, true),
                                   crossed(f, pts))) {
      pts = std::move(*drawn);
      nested = true;
    }
  // Bonds left far off their length, though less than half as long again
  // as each other (a crossed cage), are evened by scaling the drawing about
  // its middle, when that brings no more faults.
  if (n <= kRestartLimit && !even_bonds(f, pts)) {
    std::vector<P> scaled = pts;
    scale_bonds(f, scaled, mean_of(pts));
    if (even_bonds(f, scaled) && !faults_of(f, pts, stubs, nested, true).better_than(faults_of(f, scaled, stubs, nested, true)))
      pts = std::move(scaled);
  }
  if (nested) write_aimed(m, system, start, pts, stubs);
  else write_carried(m, system, start, pts);
  if (redrawn) {
    redrawn->systems.push_back(system);
    redrawn->starts.push_back(std::move(shape));
    for (P& p : pts) p = {p.x - centre.x, p.y - centre.y};
    redrawn->drawings.push_back(std::move(pts));
    redrawn->nested.push_back(nested ? 1 : 0);
  }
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

void refine(Molecule& m, const std::vector<AtomId>& atoms, std::span<const Ring> all_rings, Redrawn* redrawn) {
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
      spring_layout(m, sys_atoms, rings, system, redrawn);
    }
  }
}

}  // namespace kelvane::bridged
