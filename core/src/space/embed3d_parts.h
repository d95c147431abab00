// What the embedding's source files share: the constraints built from the
// graph (embed3d.cpp) and the relaxation that meets them (relaxation.cpp).
// Internal to the embedding; other modules use embed3d.h.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

#include "space/embed3d.h"
#include "text/text.h"

namespace kelvane::embed3d::detail {

// Everything the relaxation works toward, positions as in embed3d.h.
struct Constraints {
  std::vector<Distance> distances;
  std::vector<std::vector<std::size_t>> flat_rings;
  std::vector<VolumeSign> volumes;
  std::vector<LinearCentre> linear;
  // Pairs already held by a distance, (smaller, larger), sorted without
  // duplicates; the van der Waals push leaves them alone.
  std::vector<std::pair<std::size_t, std::size_t>> excluded;
  std::vector<TemplateFit> templates;
  ConjugatedPairs conjugated;
  std::vector<std::size_t> allene_records;  // indexes into `volumes` of the allene axes' records
};

// The distance between the ends x and y of a chain x-a-b-y: bonds d1
// (x-a), d12 (a-b) and d2 (b-y), angles theta1 at a and theta2 at b, and the
// torsion phi, all in radians.
double one_four_distance(double d1, double theta1, double d12, double d2, double theta2, double phi);

// The far ends of the atom's live bonds other than hydrogen bonds, in
// adjacency order: the neighbours that take part in the geometry.
std::vector<AtomId> covalent_neighbors(const Molecule& m, AtomId a);

// The unit directions of the six-coordinate template (an octahedron: +z, -z,
// +x, -x, +y, -y) for a count of 6, else of the five-coordinate one (a
// trigonal bipyramid: the two axial directions, then the three equatorial).
std::vector<P3> template_directions(std::size_t count);

// The slot each of `count` directions takes, a different one each,
// minimising the summed squared differences between the cosine of every pair
// of directions (`cosines`, count x count, row by row) and that of their
// slots; the first such choice found, trying slots in order, on a tie. Empty
// when there are fewer slots than directions.
std::vector<std::size_t> assign_slots(const std::vector<double>& cosines, std::size_t count,
                                      const std::vector<P3>& slots);
// The cosines between every pair of unit directions, row by row.
std::vector<double> cosines_of(const std::vector<P3>& directions);

// Points by cell of a fixed edge, kept up to date as points move, so that
// the points near a place are found without visiting all.
struct Cells {
  using Key = std::tuple<std::int32_t, std::int32_t, std::int32_t>;
  double edge;
  std::vector<Key> key_of;                                      // per point
  std::vector<std::pair<Key, std::vector<std::size_t>>> cells;  // sorted by key

  Cells(const std::vector<P3>& points, double cell_edge) : edge(cell_edge) {
    for (const P3& p : points) key_of.push_back(key(p));
    std::vector<std::size_t> order(points.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key_of[a] < key_of[b]; });
    for (const std::size_t i : order) {
      if (cells.empty() || cells.back().first != key_of[i]) cells.push_back({key_of[i], {}});
      cells.back().second.push_back(i);
    }
  }

  Key key(P3 p) const {
    auto f = [&](double v) { return text::saturate<std::int32_t>(std::floor(v / edge)); };
    return {f(p.x), f(p.y), f(p.z)};
  }

  std::vector<std::size_t>* find(const Key& k) {
    const auto it = std::lower_bound(cells.begin(), cells.end(), k,
                                     [](const auto& cell, const Key& key) { return cell.first < key; });
    return it != cells.end() && it->first == k ? &it->second : nullptr;
  }

  void move(std::size_t point, P3 to) {
    const Key k = key(to);
    if (k == key_of[point]) return;
    std::vector<std::size_t>& old = *find(key_of[point]);
    old.erase(std::find(old.begin(), old.end(), point));
    key_of[point] = k;
    if (std::vector<std::size_t>* cell = find(k)) {
      cell->push_back(point);
      return;
    }
    const auto it = std::lower_bound(cells.begin(), cells.end(), k,
                                     [](const auto& cell, const Key& key) { return cell.first < key; });
    cells.insert(it, {k, {point}});
  }

  // Calls f(point) for the points of the 27 cells around p: every point
  // closer than one edge, and some farther.
  template <class F>
  void near(P3 p, F&& f) {
    const auto [x, y, z] = key(p);
    for (std::int64_t dx = -1; dx <= 1; ++dx)
      for (std::int64_t dy = -1; dy <= 1; ++dy)
        for (std::int64_t dz = -1; dz <= 1; ++dz) {
          const std::int64_t cx = x + dx, cy = y + dy, cz = z + dz;
          if (cx < INT32_MIN || cx > INT32_MAX || cy < INT32_MIN || cy > INT32_MAX || cz < INT32_MIN || cz > INT32_MAX)
            continue;
          if (const auto* cell = find({static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cy),
                                       static_cast<std::int32_t>(cz)}))
            for (const std::size_t a : *cell) f(a);
        }
  }
};

// The drawing in Angstrom times `scale`, lifted by a golden-ratio jitter
// (or by its depth, when some atom has one). Non-finite coordinates read as 0.
std::vector<P3> start_points(const Molecule& m, const std::vector<AtomId>& ids, double scale = 1.0);

// The points of `embed` together with the constraints that shaped them.
struct Embedding {
  std::vector<P3> points;
  Constraints constraints;
};
Embedding embedding(const Molecule& m);

// The van der Waals push: every pair of positions that is not excluded and
// lies closer than `scale` times its summed radii moves apart by `step` of
// the overlap, half at each end, pairs taken in ascending order.
struct VdwPush {
  std::vector<double> radius;             // per position
  std::vector<std::size_t> partner_from;  // per position, into `partners`; one extra entry at the end
  std::vector<std::size_t> partners;      // excluded larger partners, ascending per position
  double scale = 0.55;
  double step = 0.25;
  double reach = 0.0;  // the largest pair distance that is pushed

  // `excluded` holds (smaller, larger) pairs, sorted without duplicates.
  VdwPush(std::vector<double> radii, const std::vector<std::pair<std::size_t, std::size_t>>& excluded,
          double scale_factor, double step_factor);
  bool excluded(std::size_t i, std::size_t j) const;  // i < j
};

// One push over all pairs, in four dimensions when `w` holds a fourth
// coordinate per point. Pairs beyond reach are skipped through a grid of
// cells; the points move as if every pair had been visited in order.
void push_apart(const VdwPush& push, std::vector<P3>& points, std::vector<double>* w = nullptr);

// One step of each kind of sweep, in list order; `w`, when given, is a
// fourth coordinate per point that distances also measure.
// Centres pulled halfway toward their place on the segment.
void pull_linear(const std::vector<LinearCentre>& linear, std::vector<P3>& p, std::vector<double>* w);
// Each end takes half the weighted error. Coincident ends are split by
// lifting the second one, unless `split` is off.
void meet_distances(const std::vector<Distance>& distances, std::vector<P3>& p, std::vector<double>* w, bool split);
// Ring points moved part of the way onto their mean plane.
void flatten_rings(const std::vector<std::vector<std::size_t>>& rings, std::vector<P3>& p);
void pull_volumes(const std::vector<VolumeSign>& volumes, std::vector<P3>& p, double factor);
double volume_of(const std::vector<P3>& p, const VolumeSign& v);

// Stages after the constraints: relaxation sweeps, repair of wrong volume
// signs, template fitting, linear terminals and centring. `elements` holds
// the atomic number per position.
void relax_and_finish(const Molecule& m, const std::vector<AtomId>& ids, const std::vector<std::uint8_t>& elements,
                      const Constraints& c, std::vector<P3>& points);

}  // namespace kelvane::embed3d::detail
