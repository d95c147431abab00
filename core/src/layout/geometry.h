// Plane geometry shared by the 2D layout: points, the layout's angle
// convention (degrees, y-up, folded into (-180, 180]), regular polygons on an
// edge, and the choice of a new bond direction around a placed atom.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "model/molecule.h"

namespace kelvane::geometry {

// Drawing units; y grows downward.
struct Point {
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(const Point&, const Point&) = default;
};

inline constexpr double kBond = 19.2;
inline constexpr double kDegPerRad = 57.29577951308232;
inline constexpr double kRadPerDeg = 0.017453292519943295;

// fmod 360, then folded into (-180, 180].
double normalize(double degrees);

// Angle of a drawing vector (dx, dy) in the y-up frame, normalised.
double angle_of(double dx, double dy);
// Heading from a to b, normalised.
double heading(Point a, Point b);
// The point at `degrees` and distance r from c: (cx + r cos, cy - r sin).
Point at_angle(Point c, double r, double degrees);

double distance(Point a, Point b);

// Segments p1-p2 and q1-q2 cross strictly inside both: touching at an end,
// or crossing within 0.1 percent of one, does not count; nor do parallel
// segments.
bool segments_cross(Point p1, Point p2, Point q1, Point q2);

// Whether atom p sits on the bond a-b as the structure check sees it:
// within a tenth of a bond of its line, a quarter bond or more from both
// ends, and within half a bond of the bond's depth. A bond shorter than a
// hundredth of a bond has no line to sit on; anything not finite sits on
// nothing.
bool lies_on_bond(const Atom& p, const Atom& a, const Atom& b);

// The regular n-gon with a-b as one edge: point 0 is a, point 1 is b, then
// around the polygon. With `away`, the centre is the candidate farther from
// it. Fewer than three points make no polygon: the result is empty.
std::vector<Point> ring_on_bond(Point a, Point b, std::size_t n, std::optional<Point> away);

// Exactly two neighbours, and a triple bond or two double bonds to them.
bool is_linear_centre(const Molecule& m, AtomId atom);

// Heading for a new bond from an atom whose placed neighbours lie at
// `headings` (neighbour order): opposite a single one on a linear centre,
// 120 degrees off it otherwise (the larger sine), else the middle of the
// widest gap (a later gap must be wider by more than 1e-9, so rounding never
// decides a tie); 0 with no placed neighbour. With `tie` above 0, of the
// gaps within 1e-9 of the widest (ascending headings, the closing gap last)
// the one at position `tie` modulo their number.
double preferred_bond_angle_among(std::span<const double> headings, bool linear, std::size_t tie = 0);
// How many gaps between two or more headings are within 1e-9 of the widest
// (1 when none ties with it); 0 for fewer than two headings.
std::size_t tied_gaps(std::span<const double> headings);

}  // namespace kelvane::geometry
