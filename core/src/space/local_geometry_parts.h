// What the two source files of the last refinement share: the terms the
// molecule asks of its model (local_geometry.cpp) and the descent that meets
// them (local_refinement.cpp). Internal to the refinement; other modules use
// local_geometry.h. Atoms are referred to by their index in the model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "model/molecule.h"
#include "space/conformer.h"
#include "space/embed3d.h"
#include "space/refinement.h"

namespace kelvane::formats::coords3d::local {

struct Stretch {
  std::size_t a = 0, b = 0;
  double length = 0.0;
  double k = 0.0;
};
struct Bend {
  std::size_t a = 0, centre = 0, b = 0;
  double cosine = 0.0;  // of the ideal angle
  double k = 0.0;
  bool linear = false;  // 1 + cos, whose minimum is straight
};
// The angles x-centre-a and x-centre-b kept equal: k (cos - cos)^2.
struct Even {
  std::size_t x = 0, centre = 0, a = 0, b = 0;
  double k = 0.0;
};
// Centre in the plane of a, b, c.
struct Plane {
  std::size_t centre = 0, a = 0, b = 0, c = 0;
  double k = 0.0;
};
// x-a-b-y: k (1 - sign cos phi) with one fold (sign +1 holds it cis, -1
// trans); k sin^2 phi with two (either).
struct Twist {
  std::size_t x = 0, a = 0, b = 0, y = 0;
  double k = 0.0;
  double sign = 0.0;  // 0 for two folds
};
// The volume (a - o) . ((b - o) x (c - o)) times `sign` kept above `floor`.
struct Handed {
  std::size_t o = 0, a = 0, b = 0, c = 0;
  double sign = 1.0;
  double floor = 0.0;
  double k = 0.0;
};
// Atoms three or more bonds apart pushed apart when closer than `reach`.
struct Contact {
  std::size_t a = 0, b = 0;
  double reach = 0.0;
  double k = 0.0;
};

// An amide C-N bond outside rings: its carbonyl oxygen, and the nitrogen's
// reference neighbour (a heavy one when it has one).
struct Amide {
  std::size_t carbon = 0, nitrogen = 0, oxygen = 0, reference = 0;
  bool secondary = false;  // the nitrogen's one other heavy neighbour: best trans to the carbonyl
};

struct Field {
  std::vector<Stretch> stretches;
  std::vector<Bend> bends;
  std::vector<Plane> planes;
  std::vector<Twist> twists;
  std::vector<Handed> handed;
  std::vector<Even> evens;
  // Pairs two bonds apart kept out of each other's reach, always.
  std::vector<Contact> guards;
  std::vector<Amide> amides;
  // Per atom, the atoms one to three bonds away above it, with the number of
  // bonds, ascending.
  std::vector<std::vector<std::pair<std::size_t, std::uint8_t>>> near;
  std::vector<double> vdw;  // per atom, van der Waals radius
  std::vector<char> heavy;  // per atom, not a hydrogen
  // The contact list and the points it was made for; kept by the descent.
  std::vector<Contact> contacts;
  std::vector<embed3d::P3> listed_at;
};

// The volume a . (b x c).
inline double triple(embed3d::P3 a, embed3d::P3 b, embed3d::P3 c) { return embed3d::dot(a, embed3d::cross(b, c)); }

// The terms for the model of `m`, read at the model's present points `p`
// (points_of the model); contacts are left to the descent.
Field field_of(const Molecule& m, const Conformer& model, const std::vector<embed3d::P3>& p, const Targets& t);

}  // namespace kelvane::formats::coords3d::local
