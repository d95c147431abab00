// What the embedding's source files share: the constraints built from the
// graph (embed3d.cpp) and the relaxation that meets them (relaxation.cpp).
// Internal to the embedding; other modules use embed3d.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "space/embed3d.h"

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

// The far ends of the atom's live bonds other than hydrogen bonds, in
// adjacency order: the neighbours that take part in the geometry.
std::vector<AtomId> covalent_neighbors(const Molecule& m, AtomId a);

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
