// The frame of springs a bridged system is relaxed on, and the relaxation:
// springs for bonds and ring angles, repulsion between atoms and between
// atoms and bonds, from a grid of the points in large systems; and the walk
// that relaxes round by round without letting bonds cross.
#include "layout/bridged.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "layout/bridged_parts.h"

namespace kelvane::bridged {

using namespace detail;

namespace {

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

}  // namespace

namespace detail {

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

void relax(const Frame& f, std::vector<P>& pts, bool flat, int first, int end) {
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

void walk(const Frame& f, std::vector<P>& pts, int first, int end) {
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

}  // namespace detail

}  // namespace kelvane::bridged
