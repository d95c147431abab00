// The last stages of the embedding: sequential correction sweeps toward the
// constraints, repair of volume signs that came out wrong, exact templates
// for five- and six-coordinate centres, straight linear terminals, centring.
// Every update reads the points as the previous one left them, so list order
// is part of the result.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <tuple>
#include <unordered_map>

#include "space/embed3d_parts.h"
#include "text/text.h"

namespace kelvane::embed3d {

namespace {

using detail::Constraints;
using detail::VdwPush;
using detail::push_apart;
using detail::pull_linear;
using detail::meet_distances;
using detail::flatten_rings;
using detail::pull_volumes;
using detail::volume_of;

constexpr int kSweeps = 300;
constexpr int kPushEvery = 4;
constexpr int kRepairSweeps = 60;

// ---- Stage 9: relaxation ------------------------------------------------------

void relax(const Constraints& c, const VdwPush& push, std::vector<P3>& p) {
  for (int sweep = 0; sweep < kSweeps; ++sweep) {
    pull_linear(c.linear, p, nullptr);
    meet_distances(c.distances, p, nullptr, true);
    flatten_rings(c.flat_rings, p);
    pull_volumes(c.volumes, p, 0.4);
    if (sweep % kPushEvery == 0) push_apart(push, p);
  }
}

// ---- Stage 10: repair ------------------------------------------------------------

void repair(const Constraints& c, std::vector<P3>& p) {
  const bool wrong = std::any_of(c.volumes.begin(), c.volumes.end(), [&](const VolumeSign& v) {
    const double vol = volume_of(p, v);
    return (vol > 0.0) != v.positive && std::abs(vol) > 1e-9;
  });
  if (!wrong) return;
  for (int k = 0; k < kRepairSweeps; ++k) pull_volumes(c.volumes, p, 0.9);
  for (int k = 0; k < kRepairSweeps; ++k) {
    meet_distances(c.distances, p, nullptr, false);
    pull_volumes(c.volumes, p, 0.4);
  }
}

// ---- Stage 11: templates ------------------------------------------------------------

using Matrix3 = std::array<std::array<double, 3>, 3>;

// The rotation taking the template directions onto the current ones (Horn's
// quaternion, found by a fixed power iteration).
Matrix3 best_rotation(const Matrix3& mm) {
  const auto& M = mm;
  const double xx = M[0][0], xy = M[0][1], xz = M[0][2];
  const double yx = M[1][0], yy = M[1][1], yz = M[1][2];
  const double zx = M[2][0], zy = M[2][1], zz = M[2][2];
  const std::array<std::array<double, 4>, 4> N = {{
      {xx + yy + zz, yz - zy, zx - xz, xy - yx},
      {yz - zy, xx - yy - zz, xy + yx, zx + xz},
      {zx - xz, xy + yx, yy - xx - zz, yz + zy},
      {xy - yx, zx + xz, yz + zy, zz - xx - yy},
  }};
  double sigma = 0.0;
  for (const auto& row : M)
    for (const double v : row) sigma += std::abs(v);
  std::array<double, 4> q = {1.0, 0.1, 0.01, 0.001};
  for (int it = 0; it < 200; ++it) {
    std::array<double, 4> next{};
    for (int r = 0; r < 4; ++r) {
      double nq = 0.0;
      for (int k = 0; k < 4; ++k) nq += N[r][k] * q[k];
      next[r] = (sigma + 1.0) * q[r] + nq;
    }
    double length = 0.0;
    for (const double v : next) length += v * v;
    length = std::max(std::sqrt(length), 1e-300);
    for (int r = 0; r < 4; ++r) q[r] = next[r] / length;
  }
  const double w = q[0], x = q[1], y = q[2], z = q[3];
  return {{
      {w * w + x * x - y * y - z * z, 2.0 * (x * y - w * z), 2.0 * (w * y + x * z)},
      {2.0 * (x * y + w * z), w * w - x * x + y * y - z * z, 2.0 * (y * z - w * x)},
      {2.0 * (x * z - w * y), 2.0 * (w * x + y * z), w * w - x * x - y * y + z * z},
  }};
}

P3 apply(const Matrix3& r, P3 v) {
  return {r[0][0] * v.x + r[0][1] * v.y + r[0][2] * v.z, r[1][0] * v.x + r[1][1] * v.y + r[1][2] * v.z,
          r[2][0] * v.x + r[2][1] * v.y + r[2][2] * v.z};
}

BondOrder order_between(const Molecule& m, AtomId a, AtomId b) {
  const auto bid = m.bond_between(a, b);
  return bid ? m.bond(*bid)->order : BondOrder::Single;
}

// Terminal neighbours go exactly onto the rotated template; the others stay.
void fit_templates(const Molecule& m, const std::vector<AtomId>& ids, const Constraints& c, std::vector<P3>& p) {
  for (const TemplateFit& fit : c.templates) {
    Matrix3 corr{};
    for (const auto& [k, t] : fit.slots) {
      const P3 d = p[k] - p[fit.centre];
      const P3 u = d / std::max(norm(d), 1e-9);
      const std::array<double, 3> ta = {t.x, t.y, t.z}, ua = {u.x, u.y, u.z};
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) corr[a][b] += ta[a] * ua[b];
    }
    const Matrix3 rotation = best_rotation(corr);
    const AtomId centre = ids[fit.centre];
    for (const auto& [k, t] : fit.slots) {
      if (detail::covalent_neighbors(m, ids[k]).size() != 1) continue;
      const double length = bond_length(m, centre, ids[k], order_between(m, centre, ids[k]), c.conjugated);
      p[k] = p[fit.centre] + apply(rotation, t) * length;
    }
  }
}

// ---- Stage 12: linear terminals ------------------------------------------------------

void straighten_terminals(const Molecule& m, const std::vector<AtomId>& ids, const Constraints& c,
                          std::vector<P3>& p) {
  std::vector<std::size_t> position(m.atom_slots(), 0);
  for (std::size_t j = 0; j < ids.size(); ++j) position[ids[j].index] = j;
  for (std::size_t j = 0; j < ids.size(); ++j) {
    const AtomId x = ids[j];
    const std::vector<AtomId> nbrs = detail::covalent_neighbors(m, x);
    if (nbrs.size() != 2 || ideal_angle(m, x) < std::numbers::pi - 1e-6) continue;
    std::size_t t;
    if (detail::covalent_neighbors(m, nbrs[1]).size() == 1)
      t = 1;
    else if (detail::covalent_neighbors(m, nbrs[0]).size() == 1)
      t = 0;
    else
      continue;
    const std::size_t pt = position[nbrs[t].index], po = position[nbrs[1 - t].index];
    const P3 u = p[j] - p[po];
    const double length = norm(u);
    if (length < 1e-9) continue;
    p[pt] = p[j] + (u / length) * bond_length(m, x, nbrs[t], order_between(m, x, nbrs[t]), c.conjugated);
  }
}

// ---- Stage 13: centring ----------------------------------------------------------------

void centre(std::vector<P3>& p) {
  P3 sum{};
  for (const P3& v : p) sum = sum + v;
  const P3 mean = sum / static_cast<double>(p.size());
  for (P3& v : p) v = v - mean;
}

// ---- The grid of the van der Waals push ------------------------------------------------

// Below this many points every pair is simply visited.
constexpr std::size_t kGridFrom = 128;
// How far beyond the reach the grid looks: the room the points may move
// within one push before a skipped pair could come within reach.
constexpr double kRoom = 2.0;

using Cell = std::tuple<std::int32_t, std::int32_t, std::int32_t>;

struct Grid {
  std::vector<Cell> cell_of;            // per point
  std::vector<Cell> cells;              // occupied cells, sorted
  std::vector<std::size_t> cell_index;  // per point, into `cells`
  std::vector<std::size_t> from;        // per cell, into `members`; one extra entry
  std::vector<std::size_t> members;     // points grouped by cell, ascending within a cell
  std::vector<std::vector<std::size_t>> near;  // per cell, points of the 27 cells around it, ascending; built on use
  std::vector<char> built;
  // Per (x, y) column, its first cell and one past its last; only looked up.
  std::unordered_map<std::uint64_t, std::pair<std::size_t, std::size_t>> columns;

  static std::uint64_t column_key(std::int32_t x, std::int32_t y) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32) | static_cast<std::uint32_t>(y);
  }

  Grid(const std::vector<P3>& p, double edge) {
    const std::size_t n = p.size();
    auto index = [&](double v) { return text::saturate<std::int32_t>(std::floor(v / edge)); };
    cell_of.reserve(n);
    for (const P3& v : p) cell_of.emplace_back(index(v.x), index(v.y), index(v.z));
    members.resize(n);
    for (std::size_t i = 0; i < n; ++i) members[i] = i;
    std::stable_sort(members.begin(), members.end(),
                     [&](std::size_t a, std::size_t b) { return cell_of[a] < cell_of[b]; });
    cell_index.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
      const Cell& c = cell_of[members[k]];
      if (cells.empty() || cells.back() != c) {
        cells.push_back(c);
        from.push_back(k);
      }
      cell_index[members[k]] = cells.size() - 1;
    }
    from.push_back(n);
    near.resize(cells.size());
    built.assign(cells.size(), 0);
    columns.reserve(cells.size());
    for (std::size_t k = 0; k < cells.size(); ++k) {
      auto [it, fresh] = columns.try_emplace(column_key(std::get<0>(cells[k]), std::get<1>(cells[k])), k, k + 1);
      if (!fresh) it->second.second = k + 1;
    }
  }

  const std::vector<std::size_t>& around(std::size_t point) {
    const std::size_t ci = cell_index[point];
    if (built[ci]) return near[ci];
    built[ci] = 1;
    const auto [x, y, z] = cells[ci];
    std::vector<std::size_t>& out = near[ci];
    auto clamped = [](std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); };
    // Cells sort by x, then y, then z: the three along z of one (x, y)
    // column lie together, and so do their points.
    for (std::int64_t dx = -1; dx <= 1; ++dx)
      for (std::int64_t dy = -1; dy <= 1; ++dy) {
        const std::int32_t cx = clamped(x + dx), cy = clamped(y + dy);
        // A saturated column may repeat; its points are then taken once.
        if ((dx != 0 && cx == x) || (dy != 0 && cy == y)) continue;
        const auto column = columns.find(column_key(cx, cy));
        if (column == columns.end()) continue;
        const auto begin = cells.begin() + static_cast<std::ptrdiff_t>(column->second.first);
        const auto stop = cells.begin() + static_cast<std::ptrdiff_t>(column->second.second);
        const auto first = std::lower_bound(begin, stop, Cell{cx, cy, clamped(z - 1)});
        const auto last = std::upper_bound(first, stop, Cell{cx, cy, clamped(z + 1)});
        if (first == last) continue;
        const auto k = static_cast<std::size_t>(first - cells.begin()), end = static_cast<std::size_t>(last - cells.begin());
        out.insert(out.end(), members.begin() + static_cast<std::ptrdiff_t>(from[k]),
                   members.begin() + static_cast<std::ptrdiff_t>(from[end]));
      }
    std::sort(out.begin(), out.end());
    return out;
  }
};

}  // namespace

void pull_chiral(std::vector<P3>& p, const VolumeSign& r, double factor) {
  P3& p0 = p[r.centre];
  const P3 va = p[r.a] - p0, vb = p[r.b] - p0, vc = p[r.c] - p0;
  const double v = dot(cross(va, vb), vc);
  if ((v > 0.0) == r.positive && std::abs(v) >= 2.0) return;
  const P3 ga = cross(vb, vc), gb = cross(vc, va), gc = cross(va, vb);
  const P3 g0 = -(ga + gb + gc);
  const double d = dot(ga, ga) + dot(gb, gb) + dot(gc, gc) + dot(g0, g0);
  if (d < 1e-12) {
    p0.z += 0.01;
    return;
  }
  const double s = factor * ((r.positive ? 2.0 : -2.0) - v) / d;
  p[r.a] = p[r.a] + s * ga;
  p[r.b] = p[r.b] + s * gb;
  p[r.c] = p[r.c] + s * gc;
  p[r.centre] = p[r.centre] + s * g0;
}

namespace detail {

void pull_linear(const std::vector<LinearCentre>& linear, std::vector<P3>& p, std::vector<double>* w) {
  for (const LinearCentre& l : linear) {
    p[l.centre] = (p[l.first] + l.fraction * (p[l.last] - p[l.first]) + p[l.centre]) / 2.0;
    if (w) (*w)[l.centre] = ((*w)[l.first] + l.fraction * ((*w)[l.last] - (*w)[l.first]) + (*w)[l.centre]) / 2.0;
  }
}

void meet_distances(const std::vector<Distance>& distances, std::vector<P3>& p, std::vector<double>* w, bool split) {
  for (const Distance& d : distances) {
    const P3 v = p[d.second] - p[d.first];
    const double dw = w ? (*w)[d.second] - (*w)[d.first] : 0.0;
    const double length = w ? std::sqrt(dot(v, v) + dw * dw) : norm(v);
    if (length < 1e-9) {
      if (split) p[d.second].z += 0.01;
      continue;
    }
    const double s = (length - d.target) / length * 0.5 * d.weight;
    p[d.first] = p[d.first] + s * v;
    p[d.second] = p[d.second] - s * v;
    if (w) {
      (*w)[d.first] += s * dw;
      (*w)[d.second] -= s * dw;
    }
  }
}

// Moves every ring point part of the way onto the ring's mean plane (Newell's
// normal), both taken before any point moves.
void flatten_rings(const std::vector<std::vector<std::size_t>>& rings, std::vector<P3>& p) {
  for (const std::vector<std::size_t>& ring : rings) {
    if (ring.size() <= 2) continue;
    P3 centroid{}, n{};
    for (std::size_t k = 0; k < ring.size(); ++k) {
      const P3 a = p[ring[k]], b = p[ring[(k + 1) % ring.size()]];
      centroid = centroid + a;
      n.x += (a.y - b.y) * (a.z + b.z);
      n.y += (a.z - b.z) * (a.x + b.x);
      n.z += (a.x - b.x) * (a.y + b.y);
    }
    centroid = centroid / static_cast<double>(ring.size());
    const double length = norm(n);
    if (length < 1e-9) continue;
    n = n / length;
    for (const std::size_t k : ring) p[k] = p[k] + (-0.35 * dot(p[k] - centroid, n)) * n;
  }
}

void pull_volumes(const std::vector<VolumeSign>& volumes, std::vector<P3>& p, double factor) {
  for (const VolumeSign& v : volumes) pull_chiral(p, v, factor);
}

double volume_of(const std::vector<P3>& p, const VolumeSign& v) {
  return dot(cross(p[v.a] - p[v.centre], p[v.b] - p[v.centre]), p[v.c] - p[v.centre]);
}

VdwPush::VdwPush(std::vector<double> radii, const std::vector<std::pair<std::size_t, std::size_t>>& excluded,
                 double scale_factor, double step_factor)
    : radius(std::move(radii)), scale(scale_factor), step(step_factor) {
  double largest = 0.0;
  for (const double r : radius) largest = std::max(largest, r);
  reach = (largest + largest) * scale;
  partner_from.assign(radius.size() + 1, 0);
  for (const auto& [i, j] : excluded) ++partner_from[i + 1];
  for (std::size_t i = 0; i < radius.size(); ++i) partner_from[i + 1] += partner_from[i];
  partners.reserve(excluded.size());
  for (const auto& pair : excluded) partners.push_back(pair.second);  // already grouped and sorted
}

bool VdwPush::excluded(std::size_t i, std::size_t j) const {
  const auto first = partners.begin() + static_cast<std::ptrdiff_t>(partner_from[i]);
  const auto last = partners.begin() + static_cast<std::ptrdiff_t>(partner_from[i + 1]);
  return std::binary_search(first, last, j);
}

void push_apart(const VdwPush& push, std::vector<P3>& p, std::vector<double>* w) {
  const std::size_t n = p.size();
  // How far each point has moved in this push, for the grid's guarantee.
  std::vector<double> moved(n, 0.0);
  double most = 0.0;
  auto visit = [&](std::size_t i, std::size_t j) {
    const double r = (push.radius[i] + push.radius[j]) * push.scale;
    const P3 d = p[j] - p[i];
    const double dw = w ? (*w)[j] - (*w)[i] : 0.0;
    const double length = w ? std::sqrt(dot(d, d) + dw * dw) : norm(d);
    // Most pairs are out of reach; only the near ones need the excluded list.
    if (length > r || length < 1e-9 || push.excluded(i, j)) return;
    const double s = (length - r) / length * 0.5 * push.step;
    p[i] = p[i] + s * d;
    p[j] = p[j] - s * d;
    if (w) {
      (*w)[i] += s * dw;
      (*w)[j] -= s * dw;
    }
    const double moved_by = std::abs(s) * length;
    moved[i] += moved_by;
    moved[j] += moved_by;
    most = std::max({most, moved[i], moved[j]});
  };
  auto visit_row = [&](std::size_t i, std::size_t from) {
    for (std::size_t j = from; j < n; ++j) visit(i, j);
  };
  if (n < kGridFrom) {
    for (std::size_t i = 0; i < n; ++i) visit_row(i, i + 1);
    return;
  }
  // A pair outside the 27 cells around a point started more than one edge
  // apart; while the two have moved less than the room between, together,
  // it is still out of reach and its visit would do nothing. Once that can
  // no longer be promised, every remaining pair is visited.
  Grid grid(p, push.reach + kRoom);
  const double room = kRoom - 1e-6;
  bool every_pair = false;
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t next = i + 1;
    if (!every_pair) {
      const std::vector<std::size_t>& near = grid.around(i);
      for (auto it = std::upper_bound(near.begin(), near.end(), i); it != near.end(); ++it) {
        if (moved[i] + most > room) {
          every_pair = true;
          break;
        }
        visit(i, *it);
        next = *it + 1;
      }
      if (moved[i] + most > room) every_pair = true;
    }
    if (every_pair) visit_row(i, next);
  }
}

void relax_and_finish(const Molecule& m, const std::vector<AtomId>& ids, const std::vector<std::uint8_t>& elements,
                      const Constraints& c, std::vector<P3>& points) {
  std::vector<double> radii;
  radii.reserve(elements.size());
  for (const std::uint8_t e : elements) radii.push_back(vdw_radius(e));
  const VdwPush push(std::move(radii), c.excluded, 0.55, 0.25);
  relax(c, push, points);
  repair(c, points);
  fit_templates(m, ids, c, points);
  straighten_terminals(m, ids, c, points);
  centre(points);
}

}  // namespace detail

}  // namespace kelvane::embed3d
