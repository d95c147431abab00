// Showing stated double-bond configurations that the first pass of
// `geom_ez::apply` left unshown: a bond on a ring that a bend could not set
// or that a later bend moved back, an end crowded by its own substituents,
// a substituent on the bond's line. The drawing is changed by moves, each
// tried and undone, and the best is kept:
// - a reflection takes the atoms cut off by two atoms u and w (everything
//   reached from a start atom without passing either) across the line u-w;
//   with u an end of the bond this keeps every bond length and can change
//   the side of the end's partner;
// - a turn aims an end's substituent along the outer bisector of the end's
//   other two bonds;
// - a new arc redraws a run of ring atoms between two fixed ring atoms as a
//   path of standard bonds whose turns give every stated ring double bond
//   on it its shape: trans where the turns at its two ends differ, cis where
//   they agree. Their substituents follow, on the outer bisectors.
// A move is kept only when more configurations are shown after it than
// before; among those, one that adds no kind of fault (cleanup::Faults)
// wins over one that does, then the one that crowds the drawing least.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "layout/cleanup.h"
#include "layout/geometry.h"
#include "stereo/geom_ez_parts.h"

namespace kelvane::geom_ez::detail {
namespace {

using geometry::kBond;
using geometry::kRadPerDeg;

constexpr double kEpsilon = 2.220446049250313e-16;
// A move may not bring two atoms closer than this, unless they already
// were.
constexpr double kTooClose = 0.35 * kBond;
// Pair visits the search may spend in one call: a drawing with many unshown
// bonds in a large component gives up rather than take long.
constexpr std::size_t kWork = 4000000;
// The sharpest turn of a new arc (a bond angle of 108 degrees), and its
// substituents' spread about the outer bisector when an atom has two.
constexpr double kSharpest = 72.0 * kRadPerDeg;
constexpr double kSpread = 50.0 * kRadPerDeg;

// Whether the drawing of the double bond a=b states a geometry: a
// substituent at each end, every one off the bond's line, two at one end on
// opposite sides.
bool states_geometry(const Molecule& m, AtomId a, AtomId b) {
  for (const auto& [end, partner] : {std::pair{a, b}, std::pair{b, a}}) {
    int sides = 0, count = 0;
    for (AtomId n : m.neighbors(end)) {
      if (n == partner) continue;
      const double here = offset(m, a, b, n);
      if (std::abs(here) < kOffLine) return false;
      sides |= here > 0.0 ? 1 : 2;
      ++count;
    }
    if (count == 0 || (count == 2 && sides != 3)) return false;
  }
  return true;
}

struct Saved {
  AtomId id{};
  double x = 0.0;
  double y = 0.0;
};

void put_back(Molecule& m, const std::vector<Saved>& saved) {
  for (const Saved& s : saved)
    if (Atom* a = m.atom_mut(s.id)) {
      a->x = s.x;
      a->y = s.y;
    }
}

// One move: the atoms it takes, and the line they are reflected across
// (a, b), or the pivot a and the angle they are turned by, or their new
// places.
struct Move {
  enum class Kind : std::uint8_t { Reflect, Turn, Place };
  Kind kind = Kind::Reflect;
  std::vector<AtomId> atoms;
  AtomId a{};
  AtomId b{};
  double angle = 0.0;
  std::vector<std::pair<double, double>> to;  // Place: per atom
};

std::vector<Saved> make(Molecule& m, const Move& mv) {
  std::vector<Saved> saved;
  saved.reserve(mv.atoms.size());
  for (AtomId id : mv.atoms)
    if (const Atom* a = m.atom(id)) saved.push_back({id, a->x, a->y});
  switch (mv.kind) {
    case Move::Kind::Reflect:
      mirror_across(m, mv.atoms, mv.a, mv.b);
      break;
    case Move::Kind::Turn: {
      const Atom* p = m.atom(mv.a);
      if (!p) break;
      const double px = p->x, py = p->y, c = std::cos(mv.angle), s = std::sin(mv.angle);
      for (AtomId id : mv.atoms)
        if (Atom* a = m.atom_mut(id)) {
          const double x = a->x - px, y = a->y - py;
          a->x = px + x * c - y * s;
          a->y = py + x * s + y * c;
        }
      break;
    }
    case Move::Kind::Place:
      for (std::size_t k = 0; k < mv.atoms.size(); ++k)
        if (Atom* a = m.atom_mut(mv.atoms[k])) {
          a->x = mv.to[k].first;
          a->y = mv.to[k].second;
        }
      break;
  }
  return saved;
}

// How a set of moved atoms sits among the rest of the component: the
// crowding of unbonded pairs (1 for two atoms at one point, 0 from a bond's
// length apart), the closest such pair and the bonds that cross.
struct Crowding {
  double penalty = 0.0;
  double closest = std::numeric_limits<double>::infinity();
  std::size_t crossings = 0;
};

bool segments_cross(const Atom& p1, const Atom& p2, const Atom& q1, const Atom& q2) {
  return geometry::segments_cross({p1.x, p1.y}, {p2.x, p2.y}, {q1.x, q1.y}, {q2.x, q2.y});
}

void add_pair(Crowding& out, const Atom& p, const Atom& q) {
  const double d = std::hypot(p.x - q.x, p.y - q.y);
  out.closest = std::min(out.closest, d);
  if (d < kBond) out.penalty += (1.0 - d / kBond) * (1.0 - d / kBond);
}

// The component of a double bond, its atoms and bonds bucketed by position
// (bonds by their midpoints) in cells at least a bond long, so that a moved
// atom or bond meets only what lies near it. Drawings too wide for a grid,
// or with coordinates that are not finite, share one cell.
struct Surroundings {
  std::vector<AtomId> atoms;
  std::vector<std::pair<AtomId, AtomId>> bonds;  // each once
  double x0 = 0.0;
  double y0 = 0.0;
  double cell = kBond;
  std::int64_t width = 1;
  std::int64_t height = 1;
  std::vector<std::vector<std::uint32_t>> atom_cells;
  std::vector<std::vector<std::uint32_t>> bond_cells;

  std::int64_t column(double x) const { return clamp_cell((x - x0) / cell, width); }
  std::int64_t row(double y) const { return clamp_cell((y - y0) / cell, height); }
  static std::int64_t clamp_cell(double v, std::int64_t size) {
    const double c = std::floor(v);
    if (!(c >= 0.0)) return 0;  // negative or NaN
    return c < static_cast<double>(size) ? static_cast<std::int64_t>(c) : size - 1;
  }
  std::size_t index(double x, double y) const { return static_cast<std::size_t>(row(y) * width + column(x)); }
  // Calls `f` with each entry of the cells around (x, y).
  template <typename F>
  void near(const std::vector<std::vector<std::uint32_t>>& cells, double x, double y, F&& f) const {
    const std::int64_t cx = column(x), cy = row(y);
    for (std::int64_t gy = std::max<std::int64_t>(0, cy - 1); gy <= std::min(height - 1, cy + 1); ++gy)
      for (std::int64_t gx = std::max<std::int64_t>(0, cx - 1); gx <= std::min(width - 1, cx + 1); ++gx)
        for (std::uint32_t k : cells[static_cast<std::size_t>(gy * width + gx)]) f(k);
  }
};

Surroundings surroundings_of(const Molecule& m, AtomId start) {
  Surroundings s;
  if (!m.atom(start)) return s;
  std::vector<char> seen(m.atom_slots(), 0);
  seen[start.index] = 1;
  s.atoms.push_back(start);
  for (std::size_t k = 0; k < s.atoms.size(); ++k)
    for (AtomId n : m.neighbors(s.atoms[k])) {
      if (!seen[n.index]) {
        seen[n.index] = 1;
        s.atoms.push_back(n);
      }
      if (s.atoms[k] < n) s.bonds.emplace_back(s.atoms[k], n);
    }
  double x1 = -std::numeric_limits<double>::infinity(), y1 = x1;
  s.x0 = s.y0 = std::numeric_limits<double>::infinity();
  for (AtomId id : s.atoms) {
    const Atom& a = *m.atom(id);
    s.x0 = std::min(s.x0, a.x);
    s.y0 = std::min(s.y0, a.y);
    x1 = std::max(x1, a.x);
    y1 = std::max(y1, a.y);
  }
  for (const auto& [a, b] : s.bonds) {
    const Atom &p = *m.atom(a), &q = *m.atom(b);
    s.cell = std::max(s.cell, std::hypot(p.x - q.x, p.y - q.y));
  }
  const double w = (x1 - s.x0) / s.cell + 1.0, h = (y1 - s.y0) / s.cell + 1.0;
  if (std::isfinite(s.cell) && std::isfinite(w) && std::isfinite(h) &&
      w * h <= 4.0 * static_cast<double>(s.atoms.size()) + 1024.0) {
    s.width = static_cast<std::int64_t>(w);
    s.height = static_cast<std::int64_t>(h);
  } else {
    s.x0 = s.y0 = 0.0;
    s.cell = std::numeric_limits<double>::infinity();
  }
  s.atom_cells.assign(static_cast<std::size_t>(s.width * s.height), {});
  s.bond_cells.assign(s.atom_cells.size(), {});
  for (std::uint32_t k = 0; k < s.atoms.size(); ++k) {
    const Atom& a = *m.atom(s.atoms[k]);
    s.atom_cells[s.index(a.x, a.y)].push_back(k);
  }
  for (std::uint32_t k = 0; k < s.bonds.size(); ++k) {
    const Atom &p = *m.atom(s.bonds[k].first), &q = *m.atom(s.bonds[k].second);
    s.bond_cells[s.index(0.5 * (p.x + q.x), 0.5 * (p.y + q.y))].push_back(k);
  }
  return s;
}

// The crowding between the moved atoms and the rest of the component, the
// positions of the unmoved atoms being those the grid was built from; when
// the move is not rigid, the crowding among the moved atoms too. Counts its
// pair visits into `work`.
Crowding crowding(const Molecule& m, const Surroundings& s, const std::vector<char>& moved, const Move& mv,
                  std::size_t& work) {
  Crowding out;
  for (AtomId i : mv.atoms) {
    const Atom& p = *m.atom(i);
    s.near(s.atom_cells, p.x, p.y, [&](std::uint32_t k) {
      const AtomId j = s.atoms[k];
      ++work;
      if (!moved[j.index] && !m.bond_between(i, j)) add_pair(out, p, *m.atom(j));
    });
  }
  std::vector<std::pair<AtomId, AtomId>> moved_bonds;
  for (AtomId i : mv.atoms)
    for (AtomId n : m.neighbors(i)) {
      if (moved[n.index] && n < i) continue;  // each moved bond once
      moved_bonds.emplace_back(i, n);
      const Atom &p = *m.atom(i), &q = *m.atom(n);
      s.near(s.bond_cells, 0.5 * (p.x + q.x), 0.5 * (p.y + q.y), [&](std::uint32_t k) {
        const auto& [c, d] = s.bonds[k];
        ++work;
        if (moved[c.index] || moved[d.index] || c == i || c == n || d == i || d == n) return;
        if (segments_cross(p, q, *m.atom(c), *m.atom(d))) ++out.crossings;
      });
    }
  if (mv.kind != Move::Kind::Place) return out;
  for (std::size_t x = 0; x < mv.atoms.size(); ++x)
    for (std::size_t y = x + 1; y < mv.atoms.size(); ++y) {
      ++work;
      if (!m.bond_between(mv.atoms[x], mv.atoms[y])) add_pair(out, *m.atom(mv.atoms[x]), *m.atom(mv.atoms[y]));
    }
  for (std::size_t x = 0; x < moved_bonds.size(); ++x)
    for (std::size_t y = x + 1; y < moved_bonds.size(); ++y) {
      const auto& [a, b] = moved_bonds[x];
      const auto& [c, d] = moved_bonds[y];
      ++work;
      if (a == c || a == d || b == c || b == d) continue;
      if (segments_cross(*m.atom(a), *m.atom(b), *m.atom(c), *m.atom(d))) ++out.crossings;
    }
  return out;
}

// The atoms reached from `start` without passing `u` or `w`.
std::vector<AtomId> cut_off(const Molecule& m, AtomId start, AtomId u, AtomId w) {
  std::vector<AtomId> out{start};
  std::vector<char> seen(m.atom_slots(), 0);
  seen[start.index] = 1;
  for (std::size_t k = 0; k < out.size(); ++k)
    for (AtomId n : m.neighbors(out[k]))
      if (n != u && n != w && !seen[n.index]) {
        seen[n.index] = 1;
        out.push_back(n);
      }
  return out;
}

// Reflections across the bond's own line and across the lines from either
// end to the atoms of its smallest ring; of the two sides a line cuts off,
// the smaller one moves.
void add_reflections(const Molecule& m, const Constraint& c, const Ring* ring, const Surroundings& comp,
                     std::vector<Move>& out) {
  std::vector<std::pair<AtomId, AtomId>> lines{{c.first, c.second}};
  if (ring)
    for (AtomId end : {c.first, c.second})
      for (AtomId x : ring->atoms)
        if (x != c.first && x != c.second) lines.emplace_back(end, x);
  std::vector<char> seen(m.atom_slots(), 0), in_side(m.atom_slots(), 0);
  for (const auto& [u, w] : lines) {
    std::fill(seen.begin(), seen.end(), 0);
    std::vector<AtomId> starts = m.neighbors(u);
    for (AtomId n : m.neighbors(w)) starts.push_back(n);
    for (AtomId s : starts) {
      if (s == u || s == w || seen[s.index]) continue;
      std::vector<AtomId> side = cut_off(m, s, u, w);
      for (AtomId a : side) seen[a.index] = 1;
      // A side that holds everything else would only mirror the whole.
      if (side.size() + 2 >= comp.atoms.size()) continue;
      if (2 * side.size() > comp.atoms.size()) {
        for (AtomId a : side) in_side[a.index] = 1;
        std::vector<AtomId> rest;
        for (AtomId a : comp.atoms)
          if (!in_side[a.index] && a != u && a != w) rest.push_back(a);
        for (AtomId a : side) in_side[a.index] = 0;
        side = std::move(rest);
      }
      Move mv;
      mv.atoms = std::move(side);
      mv.a = u;
      mv.b = w;
      out.push_back(std::move(mv));
    }
  }
}

// The direction, in radians of drawing coordinates, of the outer bisector at
// a point between two neighbours; none when the three are in line or the
// points coincide.
std::optional<double> outer_bisector(double x, double y, double ax, double ay, double bx, double by) {
  const double la = std::hypot(ax - x, ay - y), lb = std::hypot(bx - x, by - y);
  if (la < kEpsilon || lb < kEpsilon) return std::nullopt;
  const double ox = -((ax - x) / la + (bx - x) / lb), oy = -((ay - y) / la + (by - y) / lb);
  if (std::hypot(ox, oy) < 1e-6) return std::nullopt;
  return std::atan2(oy, ox);
}

// Turns of an end's substituent with everything beyond it, or of the rest
// of the component the other way when that is smaller: a lone substituent
// to 90, 120 or 150 degrees from the bond on either side, one of two along
// the outer bisector of the end's other two bonds or 25 degrees off it,
// which puts it opposite the other one across the bond.
void add_turns(const Molecule& m, const Constraint& c, const Surroundings& comp, std::vector<Move>& out) {
  std::vector<char> in_half(m.atom_slots(), 0);
  for (const auto& [end, partner] : {std::pair{c.first, c.second}, std::pair{c.second, c.first}}) {
    const std::vector<AtomId> others = neighbors_except(m, end, partner);
    const Atom* e = m.atom(end);
    const Atom* p = m.atom(partner);
    if (others.empty() || others.size() > 2 || !e || !p) continue;
    for (std::size_t k = 0; k < others.size(); ++k) {
      auto half = half_beyond(m, end, others[k]);
      const Atom* sub = m.atom(others[k]);
      if (!half || !sub) continue;
      std::vector<double> aims;
      if (others.size() == 1) {
        const double bond = std::atan2(p->y - e->y, p->x - e->x);
        for (double off : {2.0943951023931957, 1.5707963267948966, 2.6179938779914944})
          for (double sign : {1.0, -1.0}) aims.push_back(bond + sign * off);
      } else if (const Atom* keep = m.atom(others[1 - k])) {
        if (auto aim = outer_bisector(e->x, e->y, p->x, p->y, keep->x, keep->y))
          for (double off : {0.0, 0.4363323129985824, -0.4363323129985824}) aims.push_back(*aim + off);
      }
      const bool rest = 2 * half->size() > comp.atoms.size();
      if (rest) {
        for (AtomId a : *half) in_half[a.index] = 1;
        std::vector<AtomId> others_side;
        for (AtomId a : comp.atoms)
          if (!in_half[a.index] && a != end) others_side.push_back(a);
        for (AtomId a : *half) in_half[a.index] = 0;
        half = std::move(others_side);
      }
      for (double aim : aims) {
        Move mv;
        mv.kind = Move::Kind::Turn;
        mv.atoms = *half;
        mv.a = end;
        mv.angle = (aim - std::atan2(sub->y - e->y, sub->x - e->x)) * (rest ? -1.0 : 1.0);
        out.push_back(std::move(mv));
      }
    }
  }
}

// The turn signs along a new arc of k atoms that give the stated double
// bonds on it their shapes: a bond between arc positions t and t + 1 is cis
// (its path neighbours on one side) when the turns there agree. Elsewhere the
// turns keep to one side, so the arc bulges one way with a kink at each
// trans bond.
std::vector<int> arc_signs(const std::vector<AtomId>& arc, AtomId before, AtomId after,
                           const std::vector<Constraint>& cs) {
  const std::size_t k = arc.size();
  std::vector<int> relation(k, 0);  // between t and t + 1: +1 agree, -1 differ
  auto at = [&](AtomId id) { return static_cast<std::size_t>(std::find(arc.begin(), arc.end(), id) - arc.begin()); };
  for (const Constraint& c : cs) {
    std::size_t t = at(c.first), u = at(c.second);
    AtomId ref_t = c.first_ref, ref_u = c.second_ref;
    if (t >= k || u >= k) continue;
    if (u + 1 == t) {
      std::swap(t, u);
      std::swap(ref_t, ref_u);
    }
    if (t + 1 != u) continue;
    // A reference that is not the path neighbour is the end's substituent,
    // drawn on the other side.
    const bool flip_t = ref_t != (t == 0 ? before : arc[t - 1]);
    const bool flip_u = ref_u != (u + 1 == k ? after : arc[u + 1]);
    relation[t] = (c.cis != (flip_t != flip_u)) ? 1 : -1;
  }
  std::vector<int> signs(k, 1);
  for (std::size_t t = 0; t + 1 < k; ++t) signs[t + 1] = relation[t] == 0 ? 1 : relation[t] * signs[t];
  return signs;
}

// The end-to-end length, in bonds, of a path of k + 1 standard bonds whose
// turns are `turn` radians with the given signs.
double arc_span(const std::vector<int>& signs, double turn) {
  double x = 1.0, y = 0.0, heading = 0.0;
  for (int s : signs) {
    heading += s * turn;
    x += std::cos(heading);
    y += std::sin(heading);
  }
  return std::hypot(x, y);
}

// The least turn at which the path spans `span` bonds; none when it cannot.
std::optional<double> arc_turn(const std::vector<int>& signs, double span) {
  if (arc_span(signs, 0.0) < span) return std::nullopt;
  double lo = 0.0;
  for (int step = 1; step <= 72; ++step) {
    double hi = kSharpest * step / 72.0;
    if (arc_span(signs, hi) > span) {
      lo = hi;
      continue;
    }
    for (int i = 0; i < 48; ++i) {
      const double mid = 0.5 * (lo + hi);
      if (arc_span(signs, mid) > span)
        lo = mid;
      else
        hi = mid;
    }
    return 0.5 * (lo + hi);
  }
  return std::nullopt;
}

// The move that draws `arc` (free ring atoms in ring order) anew between the
// fixed ring atoms `before` and `after`, bulging to the side `bulge` (+1 or
// -1); none when the anchors are too far apart or too close for the arc.
std::optional<Move> new_arc(const Molecule& m, const std::vector<AtomId>& arc, AtomId before, AtomId after,
                            const std::vector<Constraint>& cs, int bulge) {
  const Atom* a = m.atom(before);
  const Atom* z = m.atom(after);
  if (!a || !z) return std::nullopt;
  const double dx = z->x - a->x, dy = z->y - a->y, span = std::hypot(dx, dy);
  if (!(span > 1e-6)) return std::nullopt;
  std::vector<int> signs = arc_signs(arc, before, after, cs);
  for (int& s : signs) s *= bulge;
  const auto turn = arc_turn(signs, span / kBond);
  if (!turn) return std::nullopt;
  // The path in its own frame, then turned so that it runs from `before`
  // to `after`.
  std::vector<std::pair<double, double>> at{{0.0, 0.0}};
  double x = 0.0, y = 0.0, heading = 0.0;
  for (int s : signs) {
    x += kBond * std::cos(heading);
    y += kBond * std::sin(heading);
    at.emplace_back(x, y);
    heading += s * *turn;
  }
  x += kBond * std::cos(heading);
  y += kBond * std::sin(heading);
  const double rot = std::atan2(dy, dx) - std::atan2(y, x), c = std::cos(rot), s = std::sin(rot);
  at.emplace_back(x, y);
  for (auto& [px, py] : at) {
    const double qx = px * c - py * s, qy = px * s + py * c;
    px = a->x + qx;
    py = a->y + qy;
  }
  at.back() = {z->x, z->y};
  Move mv;
  mv.kind = Move::Kind::Place;
  for (std::size_t t = 0; t < arc.size(); ++t) {
    const AtomId id = arc[t];
    const Atom& old = *m.atom(id);
    const auto [nx, ny] = at[t + 1];
    mv.atoms.push_back(id);
    mv.to.emplace_back(nx, ny);
    const AtomId prev = t == 0 ? before : arc[t - 1], next = t + 1 == arc.size() ? after : arc[t + 1];
    std::vector<AtomId> branches = m.neighbors(id);
    std::erase_if(branches, [&](AtomId n) { return n == prev || n == next; });
    if (branches.empty()) continue;
    const auto aim = outer_bisector(nx, ny, at[t].first, at[t].second, at[t + 2].first, at[t + 2].second);
    if (!aim) return std::nullopt;
    // Substituents keep their order about the atom: spread evenly about the
    // outer bisector, each turned rigidly with everything beyond it.
    std::vector<std::pair<double, AtomId>> by_angle;
    for (AtomId b : branches) {
      const Atom& q = *m.atom(b);
      by_angle.emplace_back(std::atan2(q.y - old.y, q.x - old.x), b);
    }
    std::sort(by_angle.begin(), by_angle.end());
    const double n = static_cast<double>(by_angle.size());
    for (std::size_t j = 0; j < by_angle.size(); ++j) {
      const double target = *aim + (n > 1.0 ? kSpread * (2.0 * static_cast<double>(j) / (n - 1.0) - 1.0) : 0.0);
      const double r = target - by_angle[j].first, rc = std::cos(r), rs = std::sin(r);
      const auto half = half_beyond(m, id, by_angle[j].second);
      if (!half) return std::nullopt;
      for (AtomId h : *half) {
        const Atom& q = *m.atom(h);
        const double qx = q.x - old.x, qy = q.y - old.y;
        mv.atoms.push_back(h);
        mv.to.emplace_back(nx + qx * rc - qy * rs, ny + qx * rs + qy * rc);
      }
    }
  }
  return mv;
}

// New arcs through the bond of `c` on its smallest ring: runs of ring atoms
// whose other bonds lead only to chains, holding both ends of the bond and
// ending at two fixed ring atoms, a few lengths on either side, bulging
// either way.
void add_arcs(const Molecule& m, const Constraint& c, const Ring& ring, const std::vector<Constraint>& cs,
              std::vector<Move>& out) {
  const std::size_t n = ring.atoms.size();
  const auto it = std::find(ring.atoms.begin(), ring.atoms.end(), c.first);
  if (it == ring.atoms.end()) return;
  const std::size_t i = static_cast<std::size_t>(it - ring.atoms.begin());
  const bool forward = ring.atoms[(i + 1) % n] == c.second;
  // The ring from the bond on: cyc[0] = first, cyc[1] = second.
  std::vector<AtomId> cyc(n);
  for (std::size_t k = 0; k < n; ++k) cyc[k] = ring.atoms[forward ? (i + k) % n : (i + n - k) % n];
  auto free = [&](std::size_t k) {
    const AtomId x = cyc[k % n];
    for (AtomId y : m.neighbors(x))
      if (y != cyc[(k + 1) % n] && y != cyc[(k + n - 1) % n] && !half_beyond(m, x, y)) return false;
    return true;
  };
  if (!free(0) || !free(1)) return;
  // Free atoms before the bond (cyc[n - 1], cyc[n - 2], ...) and after it
  // (cyc[2], ...); at least two ring atoms stay fixed as anchors.
  std::size_t left = 0, right = 0;
  while (left + 4 <= n && free(n - 1 - left)) ++left;
  while (right + 4 <= n && free(2 + right)) ++right;
  std::vector<std::pair<std::size_t, std::size_t>> extents;
  for (std::size_t l : {std::size_t{0}, std::size_t{1}, std::size_t{2}, (n - 4) / 2, left})
    for (std::size_t r : {std::size_t{0}, std::size_t{1}, std::size_t{2}, (n - 4) / 2, right})
      if (l <= left && r <= right && l + r + 4 <= n &&
          std::find(extents.begin(), extents.end(), std::pair{l, r}) == extents.end())
        extents.emplace_back(l, r);
  for (const auto& [l, r] : extents) {
    std::vector<AtomId> arc;
    for (std::size_t k = l; k > 0; --k) arc.push_back(cyc[n - k]);
    for (std::size_t k = 0; k < r + 2; ++k) arc.push_back(cyc[k]);
    const AtomId before = cyc[n - 1 - l], after = cyc[(r + 2) % n];
    for (int bulge : {1, -1})
      if (auto mv = new_arc(m, arc, before, after, cs, bulge)) out.push_back(std::move(*mv));
  }
}

std::vector<Move> moves_for(const Molecule& m, const Constraint& c, const Ring* ring, const Surroundings& comp,
                            const std::vector<Constraint>& cs) {
  std::vector<Move> out;
  add_reflections(m, c, ring, comp, out);
  add_turns(m, c, comp, out);
  if (ring) add_arcs(m, c, *ring, cs, out);
  return out;
}

// How a drawing reads one constraint: shown to every reader; not shown
// (drawn the other way, an end with no substituent off the bond's line, or
// with two on one side); or shown to a reader unless the substituent it
// takes as an end's reference lies on the bond's line.
enum class Reading : std::uint8_t { Shown, Unshown, OnLine };

Reading reading(const Molecule& m, const Constraint& c) {
  Reading out = Reading::Shown;
  // Per end, the side its reference stands for: the reference's own, or the
  // opposite of the other substituent's.
  int sides[2] = {0, 0};
  int end_index = 0;
  for (const auto& [end, partner, ref] :
       {std::tuple{c.first, c.second, c.first_ref}, std::tuple{c.second, c.first, c.second_ref}}) {
    int& side = sides[end_index++];
    for (AtomId n : m.neighbors(end)) {
      if (n == partner) continue;
      // The SMILES writer reads a substituent by its angle to the bond, seen
      // from either end.
      if (std::abs(geom_ez::side(m, end, partner, n)) < kSideways ||
          std::abs(geom_ez::side(m, partner, end, n)) < kSideways)
        out = Reading::OnLine;
      const double here = offset(m, c.first, c.second, n);
      if (std::abs(here) < kOffLine) {
        out = Reading::OnLine;
        continue;
      }
      const int says = (here > 0.0) == (n == ref) ? 1 : -1;
      if (side != 0 && side != says) return Reading::Unshown;
      side = says;
    }
  }
  if (sides[0] == 0 || sides[1] == 0 || (sides[0] == sides[1]) != c.cis) return Reading::Unshown;
  return out;
}

// Whether a constraint counts as shown: a bond that the CIP reading already
// took from the drawing with a substituent on its line may keep it there.
bool counts(const Molecule& m, const Constraint& c, bool read) {
  const Reading r = reading(m, c);
  return r == Reading::Shown || (read && r == Reading::OnLine);
}

// Moves atoms until more constraints count as shown, as long as some move
// helps; `read` marks the constraints the CIP reading takes as they are.
// Returns how many moves it kept.
std::size_t search(Molecule& m, const std::vector<Constraint>& cs, const std::vector<char>& read,
                   const std::vector<Ring>& rings) {
  auto count_shown = [&] {
    std::size_t n = 0;
    for (std::size_t k = 0; k < cs.size(); ++k) n += counts(m, cs[k], read[k]) ? 1 : 0;
    return n;
  };
  // Double bonds no record covers that the drawing leaves open: no move may
  // give them a geometry nobody stated. Readers take none from small rings.
  std::vector<std::pair<AtomId, AtomId>> open;
  for (BondId bid : m.bond_ids()) {
    const Bond& b = *m.bond(bid);
    if (b.order != BondOrder::Double || b.stereo == BondStereo::Wavy) continue;
    if (const Ring* r = smallest_ring_with(rings, b.first, b.second); r && r->atoms.size() < kTransRing) continue;
    const bool covered = std::any_of(cs.begin(), cs.end(), [&](const Constraint& c) {
      return (c.first == b.first && c.second == b.second) || (c.first == b.second && c.second == b.first);
    });
    if (!covered && !states_geometry(m, b.first, b.second)) open.emplace_back(b.first, b.second);
  }
  std::size_t shown = count_shown();
  std::size_t kept = 0;
  std::vector<char> moved(m.atom_slots(), 0);
  std::size_t work = 0;
  bool progress = true;
  while (progress && shown < cs.size() && work < kWork) {
    progress = false;
    for (std::size_t k = 0; k < cs.size(); ++k) {
      const Constraint& c = cs[k];
      if (counts(m, c, read[k])) continue;
      const Ring* ring = smallest_ring_with(rings, c.first, c.second);
      // Small rings hold their double bonds cis; readers take none from them.
      if (ring && ring->atoms.size() < kTransRing) continue;
      const Surroundings around = surroundings_of(m, c.first);
      // The component's faults, found when a move first needs judging. A
      // move that adds no kind of them wins over one that does, which is
      // kept only when no other shows the configuration: a stated one left
      // unshown on a ring ends as an unknown bond, and relief after the
      // search mends what the move adds.
      std::optional<cleanup::Clash> model;
      std::optional<cleanup::Faults> faults;
      std::optional<Move> best;
      std::size_t best_shown = shown;
      double best_cost = 0.0;
      bool best_clean = false;
      for (Move& mv : moves_for(m, c, ring, around, cs)) {
        if (work >= kWork) break;
        for (AtomId a : mv.atoms) moved[a.index] = 1;
        const Crowding before = crowding(m, around, moved, mv, work);
        const std::vector<Saved> saved = make(m, mv);
        const std::size_t now = count_shown();
        work += cs.size();
        bool fit = now > shown && std::none_of(open.begin(), open.end(), [&](const auto& ab) {
                     return states_geometry(m, ab.first, ab.second);
                   });
        if (fit) {
          const Crowding after = crowding(m, around, moved, mv, work);
          const double cost = after.penalty - before.penalty +
                              (static_cast<double>(after.crossings) - static_cast<double>(before.crossings));
          fit = after.closest >= kTooClose || after.closest >= before.closest - 1e-9;
          const bool ahead = now > best_shown || (now == best_shown && cost < best_cost - 1e-9);
          if (fit && (ahead || !best_clean)) {
            if (!model) {
              put_back(m, saved);
              model = cleanup::Clash::make(m, around.atoms, rings);
              faults = cleanup::faults_of(m, around.atoms, *model);
              make(m, mv);
            }
            work += around.atoms.size();
            const bool clean = !cleanup::faults_of(m, around.atoms, *model).grows_from(*faults);
            if (clean != best_clean ? clean : ahead) {
              best_shown = now;
              best_cost = cost;
              best_clean = clean;
              best = std::move(mv);
            }
          }
        }
        put_back(m, saved);
        for (const Saved& sv : saved) moved[sv.id.index] = 0;
      }
      if (!best) continue;
      make(m, *best);
      shown = best_shown;
      ++kept;
      progress = true;
    }
  }
  return kept;
}

}  // namespace

std::size_t show_stated(Molecule& m, const std::vector<Constraint>& cs, std::optional<std::vector<Ring>>& rings) {
  std::vector<Reading> readings(cs.size());
  std::vector<char> read(cs.size(), 0);
  bool on_line = false, unshown = false;
  for (std::size_t k = 0; k < cs.size(); ++k) {
    const Reading r = readings[k] = reading(m, cs[k]);
    read[k] = r == Reading::Shown;
    on_line |= r == Reading::OnLine;
    unshown |= r == Reading::Unshown;
  }
  if (on_line) {
    // The readers pick the references: a bond that both the CIP reading and
    // the SMILES writer take from the drawing keeps it.
    std::vector<char> written;
    markers_of(m, &written);
    for (std::size_t k = 0; k < cs.size(); ++k) {
      if (readings[k] != Reading::OnLine) continue;
      const auto bid = m.bond_between(cs[k].first, cs[k].second);
      read[k] = bid && written[bid->index];
      unshown |= !read[k];
    }
  }
  if (!unshown) return 0;
  if (!rings) rings = rings::perceive(m);
  const std::size_t kept = search(m, cs, read, *rings);
  // What still does not show on a ring is marked unknown rather than left
  // drawn the other way.
  for (std::size_t k = 0; k < cs.size(); ++k) {
    const Constraint& c = cs[k];
    const Ring* ring = smallest_ring_with(*rings, c.first, c.second);
    if (!ring) continue;
    const bool lost = ring->atoms.size() < kTransRing ? drawn_cis(m, c) != (c.cis ? 1 : 0) : !counts(m, c, read[k]);
    if (lost)
      if (auto bid = m.bond_between(c.first, c.second)) m.bond_mut(*bid)->stereo = BondStereo::Wavy;
  }
  return kept;
}

}  // namespace kelvane::geom_ez::detail
