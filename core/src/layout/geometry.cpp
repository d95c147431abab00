/*
 * Works out headings, polygon corners and new bond directions for a drawing whose y grows downward
 * while its headings are measured with y upward. That is why atan2 receives a negated y difference
 * and at_angle subtracts the sine; changing one without the other would mirror the results. Sums
 * of headings go through normalize before they are used or returned. The bond direction chooser
 * and the tie counter share widest_gaps, so the count from one gives the number of different
 * choices the other offers.
 */
#include "layout/geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kelvane::geometry {

double normalize(double degrees) {
  // The remainder keeps its sign and stays within 360 of zero, so a single fold is enough: 270
  // becomes -90, and -540 leaves -180, which becomes 180.
  double v = std::fmod(degrees, 360.0);
  if (v <= -180.0) v += 360.0;
  if (v > 180.0) v -= 360.0;
  return v;
}

double angle_of(double dx, double dy) { return normalize(std::atan2(-dy, dx) * kDegPerRad); }

double heading(Point a, Point b) { return normalize(std::atan2(a.y - b.y, b.x - a.x) * kDegPerRad); }

Point at_angle(Point c, double r, double degrees) {
  const double t = degrees * kRadPerDeg;
  return {c.x + r * std::cos(t), c.y - r * std::sin(t)};
}

double distance(Point a, Point b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  return std::sqrt(dx * dx + dy * dy);
}

bool segments_cross(Point p1, Point p2, Point q1, Point q2) {
  const double den = (p2.x - p1.x) * (q2.y - q1.y) - (p2.y - p1.y) * (q2.x - q1.x);
  if (std::abs(den) < 1e-9) return false;
  // Here s is the fraction along q1-q2 and t the fraction along p1-p2, not the other way round.
  const double s = ((p2.y - p1.y) * (q1.x - p1.x) - (p2.x - p1.x) * (q1.y - p1.y)) / den;
  const double t = ((q1.x - p1.x) * (q2.y - q1.y) - (q1.y - p1.y) * (q2.x - q1.x)) / den;
  return s > 0.001 && s < 0.999 && t > 0.001 && t < 0.999;
}

bool lies_on_bond(const Atom& p, const Atom& a, const Atom& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length = std::sqrt(dx * dx + dy * dy);
  // The negated comparisons make NaN fail each test; rewritten as length < limit, a NaN would pass
  // through.
  if (!(length >= 0.01 * kBond)) return false;
  if (!(std::abs(p.depth - (a.depth + b.depth) / 2.0) <= 0.5 * kBond)) return false;
  const double ux = dx / length, uy = dy / length;
  // t is how far along the bond p projects, and the last line measures its offset sideways. On a
  // bond of 19.2, t must lie from 4.8 to 14.4 and the offset below 1.92.
  const double t = ux * (p.x - a.x) + uy * (p.y - a.y);
  if (!(t >= 0.25 * kBond && t <= length - 0.25 * kBond)) return false;
  return std::abs(ux * (p.y - a.y) - uy * (p.x - a.x)) < 0.1 * kBond;
}

std::vector<Point> ring_on_bond(Point a, Point b, std::size_t n, std::optional<Point> away) {
  std::vector<Point> out;
  if (n < 3) return out;
  const double nn = static_cast<double>(n);
  const double s = distance(a, b);
  const double radius = s / (2.0 * std::sin(std::numbers::pi / nn));
  const double half = s / 2.0;
  const double apothem = std::sqrt(std::max(radius * radius - half * half, 0.0));
  const double g = angle_of(b.x - a.x, b.y - a.y);
  const Point mid{(a.x + b.x) / 2.0, (a.y + b.y) / 2.0};
  const Point c1 = at_angle(mid, apothem, normalize(g + 90.0));
  const Point c2 = at_angle(mid, apothem, normalize(g - 90.0));
  Point centre = c1;
  // Equal distances keep c1, the centre on the side of heading g + 90.
  if (away && distance(c2, *away) > distance(c1, *away)) centre = c2;

  const double r = angle_of(a.x - centre.x, a.y - centre.y);
  double step = 360.0 / nn;
  const Point minus = at_angle(centre, radius, normalize(r - step));
  const Point plus = at_angle(centre, radius, normalize(r + step));
  // The corner next to a that lands nearer b sets the direction of travel, which is what makes
  // point 1 fall on b for either centre.
  if (distance(minus, b) < distance(plus, b)) step = -step;

  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    out.push_back(at_angle(centre, radius, normalize(r + static_cast<double>(i) * step)));
  return out;
}

bool is_linear_centre(const Molecule& m, AtomId atom) {
  const std::vector<AtomId> nbrs = m.neighbors(atom);
  if (nbrs.size() != 2) return false;
  std::size_t doubles = 0;
  for (AtomId n : nbrs) {
    const auto id = m.bond_between(atom, n);
    if (!id) continue;
    const Bond* bond = m.bond(*id);
    if (bond->order == BondOrder::Triple) return true;
    if (bond->order == BondOrder::Double) ++doubles;
  }
  return doubles == 2;
}

namespace {

// The gaps between ascending headings within 1e-9 of the widest, each named
// by the position of the heading it starts at (the closing gap, from the
// last heading round to the first, comes last).
std::vector<std::size_t> widest_gaps(const std::vector<double>& sorted) {
  // Needs at least one heading, which both callers ensure. Headings -170 and 170 close with a gap
  // of 20.
  const double closing = sorted.front() + 360.0 - sorted.back();
  double widest = closing;
  for (std::size_t i = 0; i + 1 < sorted.size(); ++i) widest = std::max(widest, sorted[i + 1] - sorted[i]);
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i + 1 < sorted.size(); ++i)
    if (sorted[i + 1] - sorted[i] >= widest - 1e-9) out.push_back(i);
  if (closing >= widest - 1e-9) out.push_back(sorted.size() - 1);
  return out;
}

}  // namespace

double preferred_bond_angle_among(std::span<const double> headings, bool linear, std::size_t tie) {
  if (headings.empty()) return 0.0;
  if (headings.size() == 1) {
    const double f = headings[0];
    if (linear) return normalize(f + 180.0);
    const double up = normalize(f + 120.0);
    const double down = normalize(f - 120.0);
    // The larger sine points higher on screen: for f = 180 the candidates are -60 and 60, and 60
    // wins.
    return std::sin(down * kRadPerDeg) > std::sin(up * kRadPerDeg) ? down : up;
  }
  std::vector<double> sorted(headings.begin(), headings.end());
  std::sort(sorted.begin(), sorted.end());
  double best_gap = -1.0;
  double best_start = 0.0;
  for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
    const double gap = sorted[i + 1] - sorted[i];
    if (gap > best_gap + 1e-9) {
      best_gap = gap;
      best_start = sorted[i];
    }
  }
  const double closing = sorted.front() + 360.0 - sorted.back();
  if (closing > best_gap + 1e-9) {
    best_gap = closing;
    best_start = sorted.back();
  }
  if (tie > 0) {
    // For headings -120, 0 and 120 all three gaps tie: tie 0 gives -60, 1 gives 60, 2 gives 180,
    // and 3 wraps round to -60.
    const std::vector<std::size_t> tied = widest_gaps(sorted);
    const std::size_t i = tied[tie % tied.size()];
    best_start = sorted[i];
    best_gap = i + 1 < sorted.size() ? sorted[i + 1] - sorted[i] : closing;
  }
  // The middle of the closing gap can pass 180: headings 0 and 120 give 120 + 120 = 240, folded to
  // -120.
  return normalize(best_start + best_gap / 2.0);
}

std::size_t tied_gaps(std::span<const double> headings) {
  if (headings.size() < 2) return 0;
  std::vector<double> sorted(headings.begin(), headings.end());
  std::sort(sorted.begin(), sorted.end());
  return widest_gaps(sorted).size();
}

}  // namespace kelvane::geometry
