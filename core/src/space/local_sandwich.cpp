// Rings bonded to a metal through all their atoms, and a half-sandwich's
// other ligands, set in their places before the model gets its hydrogens.
// The embedding takes such a metal for a centre of many bonds at
// tetrahedral angles and cannot fit a flat ring at its bond lengths around
// it: a ring atom may settle on the metal's side of its ring, its hydrogen
// inside the sandwich, or a carbonyl against the ring, where no later
// refinement can pull them through.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <utility>
#include <vector>

#include "space/embed3d.h"
#include "space/local_geometry.h"
#include "space/local_geometry_parts.h"
#include "space/refinement.h"

namespace kelvane::formats::coords3d {

namespace {

using embed3d::P3;
using embed3d::cross;
using embed3d::dot;
using embed3d::norm;
using namespace local;

P3 unit_or(P3 v, P3 otherwise) {
  const double length = norm(v);
  return length > 1e-9 ? v / length : otherwise;
}

// Some unit vector perpendicular to the unit vector d.
P3 across(P3 d) {
  const P3 h = std::abs(d.x) < 0.9 ? P3{1, 0, 0} : P3{0, 1, 0};
  return unit_or(cross(d, h), P3{0, 0, 1});
}

// The least turn that takes the unit vector `from` onto the unit vector
// `to`; half a turn about some perpendicular when they are opposite.
struct Turn {
  P3 axis;
  double angle = 0.0;
};
Turn turn_between(P3 from, P3 to) {
  const P3 axis = cross(from, to);
  return {unit_or(axis, across(from)), std::atan2(norm(axis), dot(from, to))};
}

P3 centroid(const std::vector<P3>& p, const std::vector<std::size_t>& ring) {
  P3 sum{};
  for (const std::size_t a : ring) sum = sum + p[a];
  return sum / static_cast<double>(ring.size());
}

// The ring's normal by Newell's sum, whose sense follows the ring's order.
P3 normal(const std::vector<P3>& p, const std::vector<std::size_t>& ring) {
  const P3 centre = centroid(p, ring);
  P3 sum{};
  for (std::size_t q = 0; q < ring.size(); ++q)
    sum = sum + cross(p[ring[q]] - centre, p[ring[(q + 1) % ring.size()]] - centre);
  return sum;
}

// Where each ring of a metal bonded to nothing else lies from it, as unit
// directions: two rings face each other across it; one ring, or each of
// more, keeps the side it was built on.
std::vector<P3> ring_sides(const std::vector<P3>& p, std::size_t metal,
                           const std::vector<const Graph::Hapto*>& rings) {
  std::vector<P3> sides;
  for (const Graph::Hapto* h : rings)
    sides.push_back(unit_or(centroid(p, h->ring) - p[metal], unit_or(normal(p, h->ring), P3{0, 0, 1})));
  if (rings.size() == 2) {
    const P3 axis = unit_or(sides[0] - sides[1], sides[0]);
    sides = {axis, -axis};
  }
  return sides;
}

// The atoms reachable from `from` without passing the ring's atoms or its
// metal, and whether they reach the metal or another of its rings some
// other way (a bridge between two rings): such a part stays where it is.
struct Part {
  std::vector<std::size_t> atoms;
  std::vector<std::size_t> ring_atoms;  // the ring's atoms it is bonded to, with repeats
  bool bridged = false;
};

Part part_from(const Graph& g, std::size_t from, std::size_t metal, const std::vector<char>& in_ring,
               std::vector<char>& seen) {
  Part part;
  part.atoms.push_back(from);
  seen[from] = 1;
  for (std::size_t k = 0; k < part.atoms.size(); ++k) {
    const std::size_t a = part.atoms[k];
    if (g.hapto_pair(a, metal)) part.bridged = true;
    for (const Link& l : g.links[a]) {
      if (l.atom == metal) {
        part.bridged = true;
        continue;
      }
      if (in_ring[l.atom]) {
        part.ring_atoms.push_back(l.atom);
        continue;
      }
      if (seen[l.atom]) continue;
      seen[l.atom] = 1;
      part.atoms.push_back(l.atom);
    }
  }
  return part;
}

// The ring as a regular polygon at its ideal bond lengths, its centre on
// the line from the metal along `side` at the height its bonds to the
// metal leave; each ring atom keeps its place round the ring. The ring's
// substituents go with it: one atom's single substituent turns as a whole
// to point straight out from the ring, in its plane; parts bonded to
// several ring atoms (a fused ring) move as those atoms do on average.
void place_ring(const Graph& g, std::size_t metal, const Graph::Hapto& h, P3 side, std::vector<P3>& p) {
  const HaptoSize size = hapto_size(g, h);
  if (!(size.height > 0.0)) return;
  const std::vector<std::size_t>& ring = h.ring;
  const std::size_t count = ring.size();
  const P3 old_centre = centroid(p, ring);
  const P3 centre = p[metal] + side * size.height;
  const P3 first = p[ring[0]] - old_centre;
  const P3 e1 = unit_or(first - side * dot(first, side), across(side));
  const P3 e2 = cross(side, e1);
  const double sense = dot(normal(p, ring), side) < 0.0 ? -1.0 : 1.0;
  std::vector<P3> moved(count);
  for (std::size_t q = 0; q < count; ++q) {
    const double angle = sense * 2.0 * std::numbers::pi * static_cast<double>(q) / static_cast<double>(count);
    moved[q] = centre + (e1 * std::cos(angle) + e2 * std::sin(angle)) * size.radius;
  }

  std::vector<char> in_ring(g.links.size(), 0), seen(g.links.size(), 0);
  std::vector<std::size_t> at(g.links.size(), 0);
  for (std::size_t q = 0; q < count; ++q) {
    in_ring[ring[q]] = 1;
    at[ring[q]] = q;
  }
  for (std::size_t q = 0; q < count; ++q)
    for (const Link& l : g.links[ring[q]]) {
      if (l.atom == metal || in_ring[l.atom] || seen[l.atom]) continue;
      const Part part = part_from(g, l.atom, metal, in_ring, seen);
      if (part.bridged) continue;
      if (part.ring_atoms.size() == 1) {
        // Turned as a whole onto the outward line, so that a stated centre
        // in it keeps its sense.
        const P3 bond = p[l.atom] - p[ring[q]];
        const P3 out = unit_or(moved[q] - centre, e1);
        const P3 from = p[l.atom], to = moved[q] + out * norm(bond);
        const Turn t = turn_between(unit_or(bond, out), out);
        for (const std::size_t a : part.atoms) p[a] = to + embed3d::turn(p[a] - from, t.axis, t.angle);
        continue;
      }
      P3 shift{};
      for (const std::size_t r : part.ring_atoms) shift = shift + (moved[at[r]] - p[r]);
      shift = shift / static_cast<double>(part.ring_atoms.size());
      for (const std::size_t a : part.atoms) p[a] = p[a] + shift;
    }
  for (std::size_t q = 0; q < count; ++q) p[ring[q]] = moved[q];
}

// The atoms reachable from the metal's ligand atom without passing the
// metal; empty when they reach the metal some other way (a chelate, a ring
// tied to the ligand) or another metal.
std::vector<std::size_t> ligand_part(const Graph& g, std::size_t metal, std::size_t ligand, std::vector<char>& seen) {
  std::vector<std::size_t> atoms{ligand};
  seen[ligand] = 1;
  bool closed = false;
  for (std::size_t k = 0; k < atoms.size() && !closed; ++k) {
    const std::size_t a = atoms[k];
    if (g.kinds[a].metal) closed = true;
    for (const Link& l : g.links[a]) {
      if (l.atom == metal) {
        closed = closed || k > 0;
        continue;
      }
      closed = closed || g.hapto_pair(l.atom, metal);
      if (seen[l.atom]) continue;
      seen[l.atom] = 1;
      atoms.push_back(l.atom);
    }
  }
  if (closed) atoms.clear();
  return atoms;
}

// The half-angle of the cone about the metal, opposite its ring, on which
// its other ligands stand as the legs of a piano stool, by their number:
// two or three at right angles to each other, four at 77 degrees.
constexpr double kLegs[] = {0.0, 0.0, 45.0, 54.735610317245346, 62.0};

// One ring on a metal with one to four other ligands: the ring away from
// them, they evenly round a cone on the other side in the order they stand
// round it, each ligand turned as a whole about the metal. Nothing moves
// when a ligand is tied to another or to the ring.
void place_piano_stool(const Graph& g, std::size_t metal, const Graph::Hapto& ring, std::vector<P3>& p) {
  std::vector<std::size_t> legs;
  for (const Link& l : g.links[metal])
    if (!g.hapto_pair(l.atom, metal)) legs.push_back(l.atom);
  if (legs.empty() || legs.size() >= std::size(kLegs)) return;
  std::vector<char> seen(g.links.size(), 0);
  seen[metal] = 1;
  for (const std::size_t a : ring.ring) seen[a] = 1;
  std::vector<std::vector<std::size_t>> parts;
  for (const std::size_t leg : legs) {
    parts.push_back(ligand_part(g, metal, leg, seen));
    if (parts.back().empty()) return;
  }
  const P3 o = p[metal];
  P3 away{};
  for (const std::size_t leg : legs) away = away + unit_or(p[leg] - o, P3{});
  const P3 towards = unit_or(centroid(p, ring.ring) - o, unit_or(normal(p, ring.ring), P3{0, 0, 1}));
  const P3 side = unit_or(towards - unit_or(away, P3{}), towards);
  // The legs in the order they stand round the cone's axis, from the first.
  const P3 first = p[legs[0]] - o;
  const P3 e1 = unit_or(first - side * dot(first, side), across(side));
  const P3 e2 = cross(e1, side);
  std::vector<std::pair<double, std::size_t>> round{{0.0, 0}};
  for (std::size_t k = 1; k < legs.size(); ++k) {
    const P3 d = p[legs[k]] - o;
    const double angle = std::atan2(dot(d, e2), dot(d, e1));
    round.emplace_back(angle < 0.0 ? angle + 2.0 * std::numbers::pi : angle, k);
  }
  std::sort(round.begin(), round.end());
  const double cone = kLegs[legs.size()] * std::numbers::pi / 180.0;
  for (std::size_t q = 0; q < round.size(); ++q) {
    const std::size_t k = round[q].second;
    const double angle = 2.0 * std::numbers::pi * static_cast<double>(q) / static_cast<double>(legs.size());
    const P3 target = -side * std::cos(cone) + (e1 * std::cos(angle) + e2 * std::sin(angle)) * std::sin(cone);
    const Turn t = turn_between(unit_or(p[legs[k]] - o, target), target);
    for (const std::size_t a : parts[k]) p[a] = o + embed3d::turn(p[a] - o, t.axis, t.angle);
  }
  place_ring(g, metal, ring, side, p);
}

}  // namespace

void place_rings_on_metals(const Molecule& m, Conformer& model) {
  const bool metal = std::any_of(model.atoms.begin(), model.atoms.end(), [](const Placed& a) {
    return a.element > 0 && a.element <= kMaxElement && Element(a.element).is_metal();
  });
  if (!metal) return;
  const Graph g = graph_of(m, model);
  if (g.hapto.empty()) return;
  std::vector<P3> p = points_of(model);
  for (std::size_t c = 0; c < g.molecule_atoms; ++c) {
    const std::vector<const Graph::Hapto*> rings = rings_alone_on(g, c);
    if (rings.empty()) {
      const Graph::Hapto* only = nullptr;
      std::size_t count = 0;
      for (const Graph::Hapto& h : g.hapto)
        if (h.metal == c) {
          only = &h;
          ++count;
        }
      if (count == 1) place_piano_stool(g, c, *only, p);
      continue;
    }
    const std::vector<P3> sides = ring_sides(p, c, rings);
    for (std::size_t k = 0; k < rings.size(); ++k) place_ring(g, c, *rings[k], sides[k], p);
  }
  if (!std::all_of(p.begin(), p.end(), [](P3 v) { return std::isfinite(v.x + v.y + v.z); })) return;
  for (std::size_t i = 0; i < p.size(); ++i) {
    model.atoms[i].x = p[i].x;
    model.atoms[i].y = p[i].y;
    model.atoms[i].z = p[i].z;
  }
}

}  // namespace kelvane::formats::coords3d
