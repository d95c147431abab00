/*
 * Lays out one ring as a regular polygon around whatever is already drawn, and keeps the
 * bookkeeping for it: a set of settled atoms and a child-to-parent map, both indexed by atom
 * index. place_ring picks one of four starting points: a bond whose ends are both settled, a
 * settled neighbour of the anchor, the anchor itself, or the ring's own centroid. It then moves
 * only the unsettled atoms and adds the whole ring to the set, so the order in which rings are
 * placed affects the drawing.
 */
#include "layout/cleanup.h"

#include <cmath>
#include <numbers>
#include <optional>
#include <span>
#include <vector>

#include "layout/cleanup_parts.h"

namespace kelvane::cleanup {

using namespace detail;

// ---- Ring placement ----

bool PlacedSet::insert(AtomId a) {
  if (contains(a)) return false;
  if (a.index >= flags.size()) {
    flags.resize(a.index + 1, 0);
    ids.resize(a.index + 1);
  }
  // A slot can be flagged although contains() said no, when it holds another id with the same
  // index. The new id then replaces it and count stays, matching the number of flagged slots.
  if (!flags[a.index]) ++count;
  flags[a.index] = 1;
  ids[a.index] = a;
  return true;
}

// Comes out in ascending index order, not in the order of insertion.
std::vector<AtomId> PlacedSet::members() const {
  std::vector<AtomId> out;
  out.reserve(count);
  for (std::size_t i = 0; i < flags.size(); ++i)
    if (flags[i]) out.push_back(ids[i]);
  return out;
}

// The three arrays grow together, so one size check covers them all. Setting an atom again
// overwrites its earlier parent.
void ParentMap::set(AtomId a, AtomId p) {
  if (a.index >= has.size()) {
    has.resize(a.index + 1, 0);
    parent.resize(a.index + 1);
    child.resize(a.index + 1);
  }
  has[a.index] = 1;
  parent[a.index] = p;
  child[a.index] = a;
}

// Ids without an atom are left out of both sum and divisor; an atom listed twice weighs twice.
// With none left the result is a default Point.
Point centroid(const Molecule& m, std::span<const AtomId> atoms) {
  double sx = 0.0, sy = 0.0;
  std::size_t n = 0;
  for (AtomId a : atoms)
    if (const Atom* at = m.atom(a)) {
      sx += at->x;
      sy += at->y;
      ++n;
    }
  if (n == 0) return {};
  return {sx / static_cast<double>(n), sy / static_cast<double>(n)};
}

std::vector<AtomId> path_to_root(const ParentMap& parents, AtomId start) {
  std::vector<AtomId> out{start};
  AtomId at = start;
  // The bound ends the walk even if the parents form a loop; a longer chain is cut off after 513
  // atoms, start included.
  for (int i = 0; i < 512; ++i) {
    const auto p = parents.get(at);
    if (!p) break;
    out.push_back(*p);
    at = *p;
  }
  return out;
}

Point detail::placed_centroid(const Molecule& m, const PlacedSet& placed) {
  double sx = 0.0, sy = 0.0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < placed.flags.size(); ++i) {
    if (!placed.flags[i]) continue;
    if (const Atom* at = m.atom(placed.ids[i])) {
      sx += at->x;
      sy += at->y;
      ++n;
    }
  }
  if (n == 0) return {};
  return {sx / static_cast<double>(n), sy / static_cast<double>(n)};
}

namespace {

// Reflects p across the line through a and b with the double-angle matrix. The points must differ,
// since len divides. With a = (0,0), b = (1,1), p = (2,0) the factors are 0 and 1, giving (0,2).
Point mirror_point(Point p, Point a, Point b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len = std::sqrt(dx * dx + dy * dy);
  const double c = dx / len, s = dy / len;
  return {a.x + (c * c - s * s) * (p.x - a.x) + 2 * c * s * (p.y - a.y),
          a.y + 2 * c * s * (p.x - a.x) + (s * s - c * c) * (p.y - a.y)};
}

// n points on the circle of a regular n-gon, the first at angle `start`,
// turning counter-clockwise on screen, or clockwise when `clockwise`.
std::vector<Point> polygon_around(Point centre, double radius, double start, std::size_t n, bool clockwise) {
  std::vector<Point> poly;
  poly.reserve(n);
  const double nn = static_cast<double>(n);
  for (std::size_t j = 0; j < n; ++j) {
    const double turn = static_cast<double>(j) * 360.0 / nn;
    poly.push_back(geometry::at_angle(centre, radius, geometry::normalize(clockwise ? start - turn : start + turn)));
  }
  return poly;
}

// Gives ring[(start + dir * j) mod n] point j, for the unplaced live atoms.
void assign(Molecule& m, const std::vector<AtomId>& ring, const PlacedSet& placed, const std::vector<Point>& poly,
            std::size_t start, bool backward) {
  const std::size_t n = ring.size();
  for (std::size_t j = 0; j < n && j < poly.size(); ++j) {
    // Adding n before subtracting keeps the unsigned index from wrapping: n = 6, start = 1, j = 3
    // backward gives 4.
    const std::size_t k = backward ? (start + n - j % n) % n : (start + j) % n;
    if (!placed.contains(ring[k])) move_to(m, ring[k], poly[j]);
  }
}

}  // namespace

void place_ring(Molecule& m, const std::vector<AtomId>& ring, PlacedSet& placed, std::optional<Anchor> anchor,
                std::optional<Point> away) {
  const std::size_t n = ring.size();
  // This exit, like the one for a dead fused atom below, leaves the ring out of placed.
  if (n < 3) return;
  const double nn = static_cast<double>(n);

  std::optional<std::size_t> fused;
  for (std::size_t i = 0; i < n; ++i)
    if (placed.contains(ring[i]) && placed.contains(ring[(i + 1) % n])) {
      fused = i;
      break;
    }

  if (fused) {
    const std::size_t i = *fused, i1 = (i + 1) % n;
    if (!m.is_live(ring[i]) || !m.is_live(ring[i1])) return;
    const Point c = away ? *away : placed_centroid(m, placed);
    const Point a = pos_of(m, ring[i]), b = pos_of(m, ring[i1]);
    std::vector<Point> poly = geometry::ring_on_bond(a, b, n, c);
    std::vector<std::size_t> others;
    for (std::size_t k = 0; k < n; ++k)
      if (k != i && k != i1 && placed.contains(ring[k])) others.push_back(k);
    if (!others.empty()) {
      // Coincident ends give no line to mirror across, so c stands in and the distance test then
      // skips the second polygon, as it does when c lies on the bond's line.
      const Point mc = sq_dist(a, b) < 1e-12 ? c : mirror_point(c, a, b);
      if (geometry::distance(mc, c) >= 1e-9) {
        const std::vector<Point> opposite = geometry::ring_on_bond(a, b, n, mc);
        // Misfit of a polygon: how far the point each placed atom would get
        // lies from where that atom already is.
        const auto misfit = [&](const std::vector<Point>& p) {
          double f = 0.0;
          for (std::size_t k : others)
            if (m.is_live(ring[k])) f += sq_dist(p[(k + n - i) % n], pos_of(m, ring[k]));
          return f;
        };
        const double f_opposite = misfit(opposite);
        // 8.2944 is 2.88 squared, so the other polygon wins only if its root-mean-square misfit is
        // at most 2.88 and it fits strictly better; a tie keeps the first.
        if (f_opposite <= 8.2944 * static_cast<double>(others.size()) && f_opposite < misfit(poly)) poly = opposite;
      }
    }
    assign(m, ring, placed, poly, i, false);
  } else {
    std::optional<std::size_t> h;
    if (anchor)
      for (std::size_t k = 0; k < n; ++k)
        if (ring[k] == anchor->atom) {
          h = k;
          break;
        }
    // Circumradius for sides of 19.2: a six-membered ring gives 19.2, a four-membered one about
    // 13.58.
    const double radius = 19.2 / (2.0 * std::sin(std::numbers::pi / nn));
    if (h) {
      const Point p = anchor->point;
      const Point c = placed_centroid(m, placed);
      // A spiro junction: the anchor was grown from a cycle neighbour that is
      // already placed. The polygon goes through that atom instead, its centre
      // straight out along the grown bond, so both of the atom's new ring
      // bonds keep their length and split the free angle evenly.
      const std::size_t prev = (*h + n - 1) % n, next = (*h + 1) % n;
      const auto grown_from = [&](std::size_t k) {
        return placed.contains(ring[k]) && m.is_live(ring[k]) &&
               std::abs(geometry::distance(pos_of(m, ring[k]), p) - geometry::kBond) <= 1e-6;
      };
      const bool from_prev = grown_from(prev);
      if (from_prev || grown_from(next)) {
        const std::size_t k = from_prev ? prev : next;
        const Point junction = pos_of(m, ring[k]);
        const Point centre = geometry::at_angle(junction, radius, geometry::heading(junction, p));
        const double v = geometry::angle_of(junction.x - centre.x, junction.y - centre.y);
        // Point 0 falls on the junction, which stays put. Walking backward from next, or forward
        // from prev, gives the anchor atom point 1 in both cases.
        assign(m, ring, placed, polygon_around(centre, radius, v, n, false), k, !from_prev);
      } else {
        const double o = anchor->outward                   ? *anchor->outward
                         : geometry::distance(c, p) < 1e-9 ? 0.0
                                                           : geometry::angle_of(p.x - c.x, p.y - c.y);
        const Point centre = geometry::at_angle(p, radius, o);
        // Looks back from the centre to p, so point 0 is p itself and goes to the anchor atom; an
        // outward angle of 0 gives 180 here.
        const double v = geometry::angle_of(p.x - centre.x, p.y - centre.y);
        assign(m, ring, placed, polygon_around(centre, radius, v, n, false), *h, false);
      }
    } else {
      assign(m, ring, placed, polygon_around(centroid(m, ring), radius, 90.0, n, true), 0, false);
    }
  }
  // Must follow assign, which reads placed to tell which atoms may still move.
  for (AtomId a : ring) placed.insert(a);
}

}  // namespace kelvane::cleanup
