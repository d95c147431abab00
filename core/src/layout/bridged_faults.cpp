// How a drawing of a bridged system is ranked: the groups around the system
// (stubs), where they point, and the faults that count against a drawing
// (crossing bonds, atoms crowded or on a bond, bonds off their length).
#include "layout/bridged.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "layout/bridged_parts.h"

namespace kelvane::bridged {

using namespace detail;

namespace {

// Pairs nearer than this count as broken and weigh 3 instead of 1. The same length is the stretch
// at each end of a bond where an atom does not count as lying on it.
constexpr double kQuarter = 0.25 * geometry::kBond;
// Atoms this close read as one.
constexpr double kTouch = 0.1 * geometry::kBond;

// Whether a point lies inside the convex hull of the points by more than a
// twentieth of a bond.
bool inside_hull(const std::vector<P>& pts, P q) {
  // Fewer than three points enclose nothing, and neither do points that coincide or lie on one
  // line, whose hull ends below three corners.
  if (pts.size() < 3) return false;
  std::vector<P> sorted = pts;
  std::sort(sorted.begin(), sorted.end(), [](P a, P b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
  const auto turn = [](P o, P a, P b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); };
  std::vector<P> hull;
  // Monotone chain: the first pass builds the lower side from left to right, the second the upper
  // side over the reversed list. `base` keeps the second pass from popping corners of the first.
  for (int pass = 0; pass < 2; ++pass) {
    const std::size_t base = hull.size();
    for (const P& p : sorted) {
      while (hull.size() >= base + 2 && turn(hull[hull.size() - 2], hull.back(), p) <= 0) hull.pop_back();
      hull.push_back(p);
    }
    // The last point of a pass is the first of the next, so it is dropped here to appear once.
    hull.pop_back();
    std::reverse(sorted.begin(), sorted.end());
  }
  if (hull.size() < 3) return false;
  for (std::size_t i = 0; i < hull.size(); ++i) {
    const P a = hull[i], b = hull[(i + 1) % hull.size()];
    const double len = geometry::distance(a, b);
    // The hull runs counterclockwise, so turn / len is the distance of q to the inner side of the
    // edge. A corner of the hull gives 0 on its own edges and is not inside.
    if (len < 1e-9 || turn(a, b, q) / len < 0.05 * geometry::kBond) return false;
  }
  return true;
}

}  // namespace

namespace detail {

// Stubs of one system atom come out next to each other, which stub_ends and faults_of rely on. An
// outside atom bonded to two system atoms gets a stub for each.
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

P mean_of(const std::vector<P>& pts) {
  P mid{0.0, 0.0};
  for (const P& p : pts) {
    mid.x += p.x / static_cast<double>(pts.size());
    mid.y += p.y / static_cast<double>(pts.size());
  }
  return mid;
}

// The result runs parallel to `stubs`. Unaimed ends keep their offset from the moved atom; aimed
// ones fan out around the direction from the middle of the drawing through the atom.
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
    // Steps of 60 degrees centred on `base`: one stub gets 0, two get -30 and +30, three get -60,
    // 0 and +60.
    const double t = base + (static_cast<double>(k - first) - static_cast<double>(count - 1) / 2.0) * std::numbers::pi / 3.0;
    out.push_back({x.x + 19.2 * std::cos(t), x.y + 19.2 * std::sin(t)});
  }
  return out;
}

bool even_bonds(const Frame& f, const std::vector<P>& pts) {
  for (const auto& [a, b] : f.bonds) {
    const double len = geometry::distance(pts[a], pts[b]);
    // Written as a negation so that a NaN length fails too.
    if (!(len >= 0.8 * geometry::kBond && len <= 1.2 * geometry::kBond)) return false;
  }
  return true;
}

// `aimed` must match how the drawing will be written, since the stub ends are judged where they
// would land. `crowding` repeats the share of `weight` that close pairs add.
Faults faults_of(const Frame& f, const std::vector<P>& pts, const std::vector<Stub>& stubs, bool aimed, bool inside) {
  Faults out;
  std::size_t& weight = out.weight;
  for (std::size_t u = 0; u < f.bonds.size(); ++u)
    for (std::size_t v = u + 1; v < f.bonds.size(); ++v) {
      const auto [a, b] = f.bonds[u];
      const auto [c, d] = f.bonds[v];
      // Bonds with a common atom meet there, which is no crossing.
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
      // Bonded pairs count here as well; only the crowding weight below leaves them out. The
      // search there needs `bonds` sorted, with the lower index first in each pair.
      if (!(d >= kQuarter)) ++out.broken;
      if (!(d < 0.5 * geometry::kBond) || std::binary_search(f.bonds.begin(), f.bonds.end(), std::pair{s, t}))
        continue;
      const std::size_t w = d < kQuarter ? 3 : 1;
      weight += w;
      out.crowding += w;
    }
  for (const auto& [a, b] : f.bonds)
    if (!(geometry::distance(pts[a], pts[b]) <= 1.75 * geometry::kBond)) ++out.broken;
  // One point in all, however many bonds are uneven.
  if (!even_bonds(f, pts)) ++weight;
  // An atom lying on a bond it is not part of.
  for (const auto& [a, b] : f.bonds) {
    const double len = geometry::distance(pts[a], pts[b]);
    if (len < 0.01 * geometry::kBond) continue;
    const double ux = (pts[b].x - pts[a].x) / len, uy = (pts[b].y - pts[a].y) / len;
    for (std::uint32_t s = 0; s < f.n; ++s) {
      if (s == a || s == b) continue;
      // `t` is how far along the bond the atom's foot falls, `off` its distance from the bond's
      // line.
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

}  // namespace detail

}  // namespace kelvane::bridged
