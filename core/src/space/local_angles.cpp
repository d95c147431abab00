// The angle terms of the last refinement of a 3D model: at every atom the
// angles its shape asks, or those a small ring, a cage, a ring bonded to a
// metal through all its atoms or a metal's template fixes; every trigonal
// centre in the plane of its neighbours; and a cage corner's outward bond
// at equal angles to its ring bonds.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include "space/embed3d.h"
#include "space/embed3d_parts.h"
#include "space/local_geometry_parts.h"

namespace kelvane::formats::coords3d::local {

namespace {

using embed3d::P3;
using embed3d::dot;
using embed3d::norm;

constexpr double kDegree = std::numbers::pi / 180.0;

constexpr double kBend = 80.0;          // per squared difference of cosines
constexpr double kKeptBend = 40.0;      // angles kept as the embedding left them
constexpr double kPlane = 20.0;         // per squared volume, cubic Angstrom
constexpr double kLonePairPlane = 4.0;  // a nitrogen made flat by its neighbour's pi system gives way sooner

// ---- What rings and cages ask ------------------------------------------------------

// The angle between two ring neighbours that a ring of five atoms asks at
// one of its atoms, in degrees: the ring shares out the angle sum of a flat
// (540) or puckered (528) pentagon, heavier atoms such as thiophene's sulfur
// taking a narrow 93.
struct RingAngle {
  std::size_t a = 0, b = 0;
  double degrees = 0.0;
  std::size_t size = 0;
};

std::vector<std::vector<RingAngle>> ring_angles(const Graph& g) {
  std::vector<std::vector<RingAngle>> out(g.links.size());
  for (const std::vector<std::size_t>& ring : g.rings) {
    const std::size_t s = ring.size();
    if (s != 5) continue;
    const bool flat = std::all_of(ring.begin(), ring.end(), [&](std::size_t a) {
      return g.kinds[a].shape == Shape::Trigonal;
    });
    std::vector<double> angle(s, 0.0);
    double left = flat ? 540.0 : 528.0;
    std::size_t shared = 0;
    for (std::size_t q = 0; q < s; ++q) {
      const Kind& k = g.kinds[ring[q]];
      if (k.metal)
        angle[q] = 85.0;
      else if (k.element > 10)
        angle[q] = 93.0;
      left -= angle[q];
      shared += angle[q] == 0.0;
    }
    const double each = shared > 0 ? std::clamp(left / static_cast<double>(shared), 95.0, 118.0) : 0.0;
    for (double& a : angle)
      if (a == 0.0) a = each;
    for (std::size_t q = 0; q < s; ++q)
      out[ring[q]].push_back({ring[(q + s - 1) % s], ring[(q + 1) % s], angle[q], s});
  }
  return out;
}

// The angle of a triangle at c, between a and b, from its three bond
// lengths, in degrees.
double triangle_angle(const Graph& g, std::size_t c, std::size_t a, std::size_t b) {
  const double ca = ideal_length(g, c, a, g.link(c, a)->order), cb = ideal_length(g, c, b, g.link(c, b)->order);
  const double ab = ideal_length(g, a, b, g.link(a, b)->order);
  return std::acos(std::clamp((ca * ca + cb * cb - ab * ab) / (2.0 * ca * cb), -1.0, 1.0)) / kDegree;
}

// The angle a ring of three or four atoms asks between a and b at c, in
// degrees, or 0 when no such ring holds the three. The rings are found in
// the graph, not in the smallest set, which leaves out a ring of a cage
// (the third four-membered ring of a bicyclo[1.1.1]pentane, a face of
// cubane). A triangle's angles follow from its bond lengths. Two triangles
// on a shared bond c-d ([1.1.0] and [1.1.1] bicycles, propellanes) close no
// ring of four of their own: their far corners a and b lie around that bond
// as evenly as c's other neighbours allow. A ring of four takes 90, or 89
// when not flat.
double small_ring_angle(const Graph& g, std::size_t c, std::size_t a, std::size_t b) {
  if (g.link(a, b)) return triangle_angle(g, c, a, b);
  std::size_t across = kNone, shared = kNone;
  for (const Link& l : g.links[a]) {
    if (l.atom == c || g.kinds[l.atom].element == 1 || !g.link(l.atom, b)) continue;
    if (!g.link(l.atom, c)) {
      across = l.atom;
      break;
    }
    if (shared == kNone) shared = l.atom;
  }
  if (across != kNone) {
    const std::size_t four[] = {c, a, b, across};
    const bool flat = std::all_of(std::begin(four), std::end(four),
                                  [&](std::size_t x) { return g.kinds[x].shape == Shape::Trigonal; });
    return flat ? 90.0 : 89.0;
  }
  if (shared == kNone) return 0.0;
  const double ta = triangle_angle(g, c, a, shared) * kDegree, tb = triangle_angle(g, c, b, shared) * kDegree;
  const double around = 2.0 * std::numbers::pi / static_cast<double>(g.links[c].size() - 1);
  const double cosine = std::cos(ta) * std::cos(tb) + std::sin(ta) * std::sin(tb) * std::cos(around);
  return std::acos(std::clamp(cosine, -1.0, 1.0)) / kDegree;
}

// The number of atoms of the smallest aromatic ring through the bonds a-c
// and c-b, found by a search from a along aromatic bonds that stays off c,
// when it has at most `most` atoms; 0 otherwise. `depth` holds kNone per
// model atom and is left so.
std::size_t aromatic_ring_through(const Graph& g, std::size_t c, std::size_t a, std::size_t b, std::size_t most,
                                  std::vector<std::size_t>& depth) {
  if (!g.aromatic_bond(c, a) || !g.aromatic_bond(c, b)) return 0;
  std::vector<std::size_t> seen{a};
  depth[a] = 0;
  std::size_t found = 0;
  for (std::size_t k = 0; k < seen.size() && found == 0; ++k) {
    const std::size_t x = seen[k];
    if (depth[x] + 3 > most) break;
    for (const Link& l : g.links[x]) {
      if (l.atom == c || depth[l.atom] != kNone || !g.aromatic_bond(x, l.atom)) continue;
      depth[l.atom] = depth[x] + 1;
      seen.push_back(l.atom);
      if (l.atom == b) {
        found = depth[l.atom] + 2;
        break;
      }
    }
  }
  for (const std::size_t x : seen) depth[x] = kNone;
  return found;
}

// The smallest ring's angle between a and b at the atom, or 0.
double ring_angle(const std::vector<RingAngle>& at, std::size_t a, std::size_t b) {
  double best = 0.0;
  std::size_t size = kNone;
  for (const RingAngle& r : at)
    if (((r.a == a && r.b == b) || (r.a == b && r.b == a)) && r.size < size) {
      best = r.degrees;
      size = r.size;
    }
  return best;
}

// Degrees, for a tetrahedral centre outside small rings with this many
// hydrogens bonded: an oxygen opens from water's 104.5 to an ether's 111,
// wider still beside a pi system (esters, aryl ethers).
double tetrahedral_angle(const Kind& k, std::size_t hydrogens) {
  if (k.lone_pairs == 0) return 109.47;
  const bool second_row = k.element <= 10;
  if (!second_row) return 100.0;
  if (k.lone_pairs == 1) return 108.0;
  if (k.element == 8) {
    if (hydrogens >= 2) return 104.5;
    if (k.conjugated) return hydrogens == 1 ? 109.0 : 116.0;
    return hydrogens == 1 ? 108.5 : 111.0;
  }
  return 106.0;
}

// ---- Bends ---------------------------------------------------------------------------

// A ring of up to seven atoms of the smallest set holds the metal and both
// ligand atoms.
bool chelate(const Graph& g, std::size_t metal, std::size_t a, std::size_t b) {
  for (const std::size_t r : g.rings_of[metal])
    if (g.rings[r].size() <= 7 && std::binary_search(g.rings_of[a].begin(), g.rings_of[a].end(), r) &&
        std::binary_search(g.rings_of[b].begin(), g.rings_of[b].end(), r))
      return true;
  return false;
}

// The ligands of a metal of fixed shape take the template's directions in
// the order that best fits where they are, two that close a ring of up to
// seven atoms with the metal (a chelate) counted as at right angles, since
// such a ring cannot span a trans pair; each pair then asks the angle
// between its two directions, straight for a trans pair.
void add_template_bends(const Graph& g, const std::vector<P3>& p, std::size_t c, Field& f) {
  const std::vector<Link>& around = g.links[c];
  std::vector<P3> now;
  for (const Link& l : around) {
    const P3 d = p[l.atom] - p[c];
    now.push_back(d / std::max(norm(d), 1e-9));
  }
  std::vector<double> cosines = embed3d::detail::cosines_of(now);
  for (std::size_t i = 0; i < around.size(); ++i)
    for (std::size_t j = 0; j < around.size(); ++j)
      if (i != j && chelate(g, c, around[i].atom, around[j].atom)) cosines[i * around.size() + j] = 0.0;
  const std::vector<P3>& slots = g.slots[c];
  const std::vector<std::size_t> slot = embed3d::detail::assign_slots(cosines, around.size(), slots);
  if (slot.size() != around.size()) return;
  for (std::size_t i = 0; i < around.size(); ++i)
    for (std::size_t j = i + 1; j < around.size(); ++j) {
      const double cosine = dot(slots[slot[i]], slots[slot[j]]);
      f.bends.push_back({around[i].atom, c, around[j].atom, cosine, kBend, cosine < -0.99});
    }
}

// The one neighbour outside the rings of an atom whose other three lie
// pairwise in rings of three or four atoms (a cage's corner: a
// bicyclo[1.1.1]pentane's bridgehead, a cubane's carbon), or kNone. Its
// bond points away from the cage, at equal angles to the three ring bonds,
// whatever angles the cage's shape leaves.
std::size_t cage_exit(const std::vector<Link>& around, const std::vector<std::pair<std::size_t, std::size_t>>& pairs,
                      const std::vector<char>& small) {
  if (around.size() != 4 || std::count(small.begin(), small.end(), 1) != 3) return kNone;
  for (const Link& l : around) {
    bool in_small = false;
    for (std::size_t q = 0; q < pairs.size(); ++q)
      in_small = in_small || (small[q] && (pairs[q].first == l.atom || pairs[q].second == l.atom));
    if (!in_small) return l.atom;
  }
  return kNone;
}

// The cosine of the angle between a cage corner's outward bond and each of
// its three ring bonds, when those meet at the angles `fixed` gives their
// pairs: the one direction at equal angles to all three that points away
// from them. For unit vectors u with Gram matrix G, a direction sum_i w_i u_i
// has the cosine k with every u_i when G w = k (1, 1, 1); its length is one
// when k = -1 / sqrt(sum_i (G^-1 1)_i), negative for the outward one. None
// when the three ring bonds lie in a plane.
std::optional<double> exit_cosine(const std::vector<std::pair<std::size_t, std::size_t>>& pairs,
                                  const std::vector<double>& fixed, const std::vector<std::size_t>& ring) {
  double gram[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (std::size_t q = 0; q < pairs.size(); ++q) {
    const auto i = std::find(ring.begin(), ring.end(), pairs[q].first) - ring.begin();
    const auto j = std::find(ring.begin(), ring.end(), pairs[q].second) - ring.begin();
    if (i == 3 || j == 3) continue;
    gram[i][j] = gram[j][i] = std::cos(fixed[q] * kDegree);
  }
  // Cramer's rule on G w = (1, 1, 1).
  auto det = [](const double (&a)[3][3]) {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  };
  const double whole = det(gram);
  if (!(std::abs(whole) > 1e-9)) return std::nullopt;
  double sum = 0.0;
  for (std::size_t col = 0; col < 3; ++col) {
    double replaced[3][3];
    for (std::size_t r = 0; r < 3; ++r)
      for (std::size_t q = 0; q < 3; ++q) replaced[r][q] = q == col ? 1.0 : gram[r][q];
    sum += det(replaced) / whole;
  }
  if (!(sum > 0.0)) return std::nullopt;
  return -1.0 / std::sqrt(sum);
}

// The angle between a and b at c when all three lie in turn on a ring
// bonded to a metal through all its atoms: a regular polygon's, in degrees;
// 0 otherwise.
double hapto_angle(const Graph& g, std::size_t c, std::size_t a, std::size_t b) {
  for (const Graph::Hapto& h : g.hapto) {
    if (h.metal != g.hapto_metal[c]) continue;
    const std::size_t size = h.ring.size();
    for (std::size_t q = 0; q < size; ++q) {
      if (h.ring[q] != c) continue;
      const std::size_t before = h.ring[(q + size - 1) % size], after = h.ring[(q + 1) % size];
      if ((a == before && b == after) || (a == after && b == before))
        return 180.0 * static_cast<double>(size - 2) / static_cast<double>(size);
    }
  }
  return 0.0;
}

// The neighbours whose angles at c the refinement sets. An atom of a ring
// bonded to a metal through all its atoms takes its angles as if the metal
// were not there: its other neighbours, gathered in `own`.
const std::vector<Link>& angle_neighbours(const Graph& g, std::size_t c, std::vector<Link>& own) {
  if (g.hapto_metal[c] == kNone) return g.links[c];
  own.clear();
  for (const Link& l : g.links[c])
    if (!g.hapto_pair(c, l.atom)) own.push_back(l);
  return own;
}

// The pairs of c's neighbours that keep an angle at c, each with the angle
// in degrees that a ring, a cage or c's curve fixes, or 0 where c's shape
// decides.
struct PairAngles {
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  std::vector<double> fixed;
  std::vector<char> small;  // fixed by a ring of three or four atoms
};

PairAngles pair_angles(const Graph& g, std::size_t c, const std::vector<Link>& around,
                       const std::vector<RingAngle>& in_rings, const std::vector<double>& curved) {
  const bool hapto = g.hapto_metal[c] != kNone;
  auto in_ring = [&](std::size_t x) { return !g.rings_of[x].empty(); };
  PairAngles out;
  // A metal keeps no angle between two atoms of a ring bonded to it through
  // all its atoms: the ring's shape and the bonds to it place the metal, and
  // two rings stay parallel by their guards.
  for (std::size_t i = 0; i < around.size(); ++i)
    for (std::size_t j = i + 1; j < around.size(); ++j)
      if (!g.hapto_pair(around[i].atom, c) || !g.hapto_pair(around[j].atom, c))
        out.pairs.emplace_back(around[i].atom, around[j].atom);
  for (const auto& [a, b] : out.pairs) {
    const double angle = hapto                                   ? hapto_angle(g, c, a, b)
                         : in_ring(c) && in_ring(a) && in_ring(b) ? small_ring_angle(g, c, a, b)
                                                                  : 0.0;
    out.small.push_back(angle > 0.0 && !hapto);
    out.fixed.push_back(angle > 0.0 ? angle : ring_angle(in_rings, a, b));
  }
  if (!curved.empty()) out.fixed = curved;
  return out;
}

// What the fixed angles at an atom leave the open ones (those fixed at 0).
struct OpenAngles {
  std::size_t neighbours = 0;
  double base = 0.0;       // the angle the atom's shape asks, in degrees
  double fixed_sum = 0.0;  // of the fixed angles
  double shortfall = 0.0;  // by which the fixed angles fall short of `base`, summed
  std::size_t open = 0;
};

OpenAngles open_angles(const Graph& g, const Kind& k, const std::vector<Link>& around,
                       const std::vector<double>& fixed) {
  OpenAngles out;
  out.neighbours = around.size();
  const std::size_t hydrogens = static_cast<std::size_t>(
      std::count_if(around.begin(), around.end(), [&](const Link& l) { return g.kinds[l.atom].element == 1; }));
  out.base = k.shape == Shape::Trigonal ? 120.0 : tetrahedral_angle(k, hydrogens);
  for (const double a : fixed) {
    out.fixed_sum += a;
    out.shortfall += a > 0.0 ? std::max(0.0, out.base - a) : 0.0;
    out.open += a == 0.0;
  }
  return out;
}

// The bend between a and b at c, of shape k, whose pair a ring fixes at
// `fixed` degrees (0 where none does). A free atom keeps the angle it has,
// weakly; none when a or b sits on c.
std::optional<Bend> shape_bend(const std::vector<P3>& p, std::size_t c, const Kind& k, std::size_t a, std::size_t b,
                               double fixed, const OpenAngles& left) {
  Bend bend{a, c, b, 0.0, kBend, false};
  switch (k.shape) {
    case Shape::Free: {
      const P3 u = p[a] - p[c], v = p[b] - p[c];
      const double lengths = norm(u) * norm(v);
      if (!(lengths > 1e-12)) return std::nullopt;
      bend.cosine = std::clamp(dot(u, v) / lengths, -1.0, 1.0);
      bend.k = kKeptBend;
      break;
    }
    case Shape::Linear: bend.linear = true; break;
    case Shape::Trigonal: {
      double degrees = fixed;
      // Three neighbours share what small rings leave of the full turn.
      if (degrees == 0.0)
        degrees = left.neighbours == 3 && left.open > 0
                      ? std::clamp((360.0 - left.fixed_sum) / static_cast<double>(left.open), 100.0, 150.0)
                      : 120.0;
      bend.cosine = std::cos(degrees * kDegree);
      break;
    }
    case Shape::Tetrahedral: {
      double degrees = fixed;
      // Bonds out of a strained ring open up.
      if (degrees == 0.0)
        degrees = left.base + (left.open > 0 ? 0.5 * left.shortfall / static_cast<double>(left.open) : 0.0);
      bend.cosine = std::cos(degrees * kDegree);
      break;
    }
    case Shape::Template: break;
  }
  return bend;
}

// The outward bond of a cage corner c at equal angles to its three ring
// bonds.
void add_exit_bends(const Graph& g, std::size_t c, std::size_t exit, const std::vector<Link>& around,
                    const PairAngles& angles, Field& f) {
  std::vector<std::size_t> ring;
  for (const Link& l : around)
    if (l.atom != exit) ring.push_back(l.atom);
  f.evens.push_back({exit, c, ring[0], ring[1], kBend});
  f.evens.push_back({exit, c, ring[1], ring[2], kBend});
  f.evens.push_back({exit, c, ring[0], ring[2], kBend});
  // Equal angles have two answers, outward and into the fold between
  // two triangles; a bicyclo[1.1.0]butane's bridgehead substituent
  // settled in the fold would stretch the bond the triangles share.
  if (g.link(ring[0], ring[1]) || g.link(ring[1], ring[2]) || g.link(ring[0], ring[2]))
    if (const std::optional<double> cosine = exit_cosine(angles.pairs, angles.fixed, ring))
      for (const std::size_t r : ring) f.bends.push_back({exit, c, r, *cosine, kBend, false});
}

}  // namespace

std::vector<std::vector<double>> curved_atoms(const Graph& g) {
  std::vector<std::vector<double>> out(g.links.size());
  std::vector<std::size_t> depth(g.links.size(), kNone);
  for (std::size_t c = 0; c < g.molecule_atoms; ++c) {
    const std::vector<Link>& around = g.links[c];
    if (g.kinds[c].shape != Shape::Trigonal || !g.kinds[c].aromatic || around.size() != 3) continue;
    std::vector<double> angles;
    double sum = 0.0;
    for (const auto& [i, j] : {std::pair{0, 1}, std::pair{0, 2}, std::pair{1, 2}}) {
      const std::size_t size = aromatic_ring_through(g, c, around[i].atom, around[j].atom, 7, depth);
      if (size < 5) break;
      angles.push_back(180.0 * static_cast<double>(size - 2) / static_cast<double>(size));
      sum += angles.back();
    }
    if (angles.size() == 3 && sum < 359.0) out[c] = std::move(angles);
  }
  return out;
}


void add_bends(const Graph& g, const std::vector<P3>& p, const std::vector<std::vector<double>>& curved, Field& f) {
  const std::vector<std::vector<RingAngle>> in_rings = ring_angles(g);
  std::vector<Link> own;
  for (std::size_t c = 0; c < g.links.size(); ++c) {
    const std::vector<Link>& around = angle_neighbours(g, c, own);
    if (around.size() < 2) continue;
    const Kind& k = g.kinds[c];
    if (k.shape == Shape::Template) {
      add_template_bends(g, p, c, f);
      continue;
    }
    const PairAngles angles = pair_angles(g, c, around, in_rings[c], curved[c]);
    const std::size_t exit = k.shape == Shape::Tetrahedral ? cage_exit(around, angles.pairs, angles.small) : kNone;
    const OpenAngles left = open_angles(g, k, around, angles.fixed);
    for (std::size_t q = 0; q < angles.pairs.size(); ++q) {
      const auto [a, b] = angles.pairs[q];
      if (a == exit || b == exit) continue;
      if (const std::optional<Bend> bend = shape_bend(p, c, k, a, b, angles.fixed[q], left)) f.bends.push_back(*bend);
    }
    if (exit != kNone) add_exit_bends(g, c, exit, around, angles, f);
    // A curved atom has no plane of its own.
    if (k.shape == Shape::Trigonal && around.size() == 3 && curved[c].empty())
      f.planes.push_back({c, around[0].atom, around[1].atom, around[2].atom,
                          k.multiple || k.aromatic || k.element != 7 ? kPlane : kLonePairPlane});
  }
}

}  // namespace kelvane::formats::coords3d::local
