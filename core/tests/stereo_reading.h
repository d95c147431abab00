// How other programs read a wedge or hash at a stereocentre, written apart
// from the engine's own reading so that tests can hold drawings to it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

#include "model/molecule.h"
#include "stereo/stereo.h"

namespace kelvane::testing {

// The parity other programs read at a centre from one mark alone (`mark` +1
// for a wedge from the centre to neighbour `marked`, -1 for a hash): every
// neighbour taken by its direction from the centre, bond lengths ignored,
// the implicit hydrogen (an absent entry) opposite the others and against the
// mark. Points are in drawing coordinates; x right, y down and depth toward
// the viewer make a left-handed frame, where "@" (parity 1) turns the first
// neighbour's view of the other three into a positive volume. 2 when flat.
struct Point2 {
  double x = 0.0, y = 0.0;
};
inline int read_by_direction(Point2 centre, const std::vector<std::optional<Point2>>& neighbours, std::size_t marked,
                             int mark) {
  if (neighbours.size() != 4) return 2;
  double p[4][3] = {};
  double sx = 0.0, sy = 0.0;
  for (std::size_t i = 0; i < 4; ++i) {
    if (!neighbours[i]) continue;
    const double dx = neighbours[i]->x - centre.x, dy = neighbours[i]->y - centre.y;
    const double len = std::hypot(dx, dy);
    if (len == 0.0) return 2;
    p[i][0] = dx / len;
    p[i][1] = dy / len;
    p[i][2] = i == marked ? mark : 0.0;
    sx += p[i][0];
    sy += p[i][1];
  }
  for (std::size_t i = 0; i < 4; ++i)
    if (!neighbours[i]) {
      p[i][0] = -sx;
      p[i][1] = -sy;
      p[i][2] = -mark;
    }
  double a[3], b[3], c[3];
  for (int k = 0; k < 3; ++k) {
    a[k] = p[1][k] - p[0][k];
    b[k] = p[2][k] - p[0][k];
    c[k] = p[3][k] - p[0][k];
  }
  const double v = a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
  if (std::abs(v) < 1e-6) return 2;
  return v > 0.0 ? 1 : 0;
}

// The same reading of every mark that starts at the record's centre, in bond
// order; marks on bonds from a neighbour do not count.
inline std::vector<int> readings_by_direction(const Molecule& m, const stereo::Chirality& r) {
  std::vector<std::optional<Point2>> points;
  for (const auto& e : r.neighbors) {
    if (!e) {
      points.emplace_back();
      continue;
    }
    const Atom* a = m.atom(*e);
    points.emplace_back(a ? std::optional<Point2>(Point2{a->x, a->y}) : std::nullopt);
  }
  const Atom& c = *m.atom(r.centre);
  std::vector<int> out;
  for (const BondId b : m.bonds_of(r.centre)) {
    const Bond& bond = *m.bond(b);
    if (bond.first != r.centre) continue;
    const int mark = bond.stereo == BondStereo::Wedge ? 1 : bond.stereo == BondStereo::Hash ? -1 : 0;
    if (mark == 0) continue;
    const auto at = std::find(r.neighbors.begin(), r.neighbors.end(), std::optional<AtomId>(bond.second));
    if (at == r.neighbors.end()) continue;
    out.push_back(read_by_direction({c.x, c.y}, points, static_cast<std::size_t>(at - r.neighbors.begin()), mark));
  }
  return out;
}

}  // namespace kelvane::testing
