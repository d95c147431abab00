// 3D embedding of a drawn molecule, without random numbers: the drawing is
// lifted into space (1.5 Angstrom per standard drawn bond, y keeping the
// drawing's downward sense, z toward the viewer), target distances, signed
// volumes, linear centres and five- and six-coordinate templates are derived
// from the graph, and the points are relaxed toward them by a fixed number of
// sequential sweeps. The same molecule always gives the same points.
//
// Atoms are referred to by position: the index of the atom in
// Molecule::atom_ids order. Implicit hydrogens shape the angles but get no
// point; hydrogen bonds (order Hydrogen) take no part in the geometry.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "model/molecule.h"

namespace kelvane::embed3d {

// A point in Angstrom.
struct P3 {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  friend bool operator==(const P3&, const P3&) = default;
  friend P3 operator+(P3 a, P3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
  friend P3 operator-(P3 a, P3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
  friend P3 operator-(P3 a) { return {-a.x, -a.y, -a.z}; }
  friend P3 operator*(P3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
  friend P3 operator*(double s, P3 a) { return {s * a.x, s * a.y, s * a.z}; }
  friend P3 operator/(P3 a, double s) { return {a.x / s, a.y / s, a.z / s}; }
};

inline double dot(P3 a, P3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline P3 cross(P3 a, P3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double norm(P3 a) { return std::sqrt(dot(a, a)); }

// A target distance between two positions; applied in list order.
struct Distance {
  std::size_t first = 0;
  std::size_t second = 0;
  double target = 0.0;
  double weight = 0.0;
};

// Asks for V = ((P[a] - P[centre]) x (P[b] - P[centre])) . (P[c] - P[centre])
// to be positive or negative.
struct VolumeSign {
  std::size_t centre = 0;
  std::size_t a = 0;
  std::size_t b = 0;
  std::size_t c = 0;
  bool positive = false;
};

// A centre that belongs on the segment first-last, at `fraction` of the way.
struct LinearCentre {
  std::size_t first = 0;
  std::size_t centre = 0;
  std::size_t last = 0;
  double fraction = 0.0;
};

// The template direction each neighbour of a five- or six-coordinate centre
// was given, in neighbour order.
struct TemplateFit {
  std::size_t centre = 0;
  std::vector<std::pair<std::size_t, P3>> slots;
};

// A torsion x-a-b-y whose present sign is kept as a volume record.
struct TorsionQuad {
  std::size_t x = 0;
  std::size_t a = 0;
  std::size_t b = 0;
  std::size_t y = 0;
};

// A run of cumulated double bonds from a start atom to `end`.
struct Chain {
  AtomId end{};
  std::size_t double_bonds = 0;
  std::vector<AtomId> atoms;  // from the start atom to `end`
};

// Bonded atom pairs of flat rings, which take the aromatic length whatever
// their drawn order. Looked up in either direction.
struct ConjugatedPairs {
  std::vector<std::pair<AtomId, AtomId>> pairs;  // each (smaller, larger), sorted

  void add(AtomId a, AtomId b);
  // Sorts and drops duplicates; call once all pairs are added.
  void seal();
  bool contains(AtomId a, AtomId b) const;
};

struct Steric {
  std::size_t attached = 0;  // covalent bonds and implicit hydrogens
  std::uint8_t lone_pairs = 0;
};

// One point per live atom in Molecule::atom_ids order, centred on their mean;
// empty for an empty molecule. Never fails and never gives a non-finite
// coordinate (non-finite drawing coordinates are read as 0).
std::vector<P3> embed(const Molecule& m);

// The embedding's own radius tables (Angstrom): carbon's 0.76 and 1.7 for
// elements they do not list.
double covalent_radius(std::uint8_t element);
double vdw_radius(std::uint8_t element);

// The ideal length of a bond between a and b: the sum of covalent radii,
// scaled 0.91 for a conjugated pair, else by order (double 0.87, triple 0.78,
// aromatic 0.91).
double bond_length(const Molecule& m, AtomId a, AtomId b, BondOrder order, const ConjugatedPairs& conjugated);

// Atoms attached (covalent bonds and implicit hydrogens) and lone pairs left
// from the valence electrons; (0, 0) for a stale atom.
Steric steric(const Molecule& m, AtomId atom);

// Radians, from the steric number: 180, 120 or tetrahedral degrees, 107 with
// one lone pair and 104.5 with more; tetrahedral for a stale atom.
double ideal_angle(const Molecule& m, AtomId atom);

// Walks cumulated double bonds from a through its neighbour b.
Chain cumulene_end(const Molecule& m, AtomId a, AtomId b);

// v turned about a unit axis by an angle in radians (Rodrigues' formula).
P3 turn(P3 v, P3 axis, double angle);

// The torsion i-j-k-l in degrees, in (-180, 180].
double signed_torsion(const std::vector<P3>& points, std::size_t i, std::size_t j, std::size_t k, std::size_t l);

// Steps the record's four points toward a volume of +2 or -2 cubic Angstrom,
// unless the volume already has the wanted sign and a size of at least 2.
void pull_chiral(std::vector<P3>& points, const VolumeSign& record, double factor);

}  // namespace kelvane::embed3d
