#include "space/local_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <utility>

#include "space/embed3d.h"
#include "space/embed3d_parts.h"
#include "space/local_geometry_parts.h"
#include "space/perception.h"

namespace kelvane::formats::coords3d {

namespace local {

namespace {

using embed3d::P3;
using embed3d::dot;
using embed3d::norm;

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
constexpr double kDegree = std::numbers::pi / 180.0;

// ---- Bond lengths ----------------------------------------------------------------------

constexpr double kBicyclobutaneBond = 1.50;

// Covalent radii by hybridisation for the elements of organic chemistry,
// set so that sums give the common lengths (C-C 1.53, C-N 1.47, C-O 1.43,
// C-S 1.81, C=C 1.335, C=O 1.22, aromatic C-C 1.39); every other element
// takes the bond perception's radius (Cordero et al. 2008).
double radius(const Kind& k, BondOrder order) {
  switch (k.element) {
    case 5: return 0.81;
    case 6:
      if (k.shape == Shape::Linear) return 0.70;
      if (k.shape == Shape::Trigonal) return k.aromatic ? 0.745 : 0.735;
      return 0.765;
    case 7:
      if (k.shape == Shape::Linear) return 0.655;
      if (k.shape == Shape::Trigonal) return 0.69;
      return 0.705;
    case 8: return order == BondOrder::Double ? 0.62 : 0.665;
    case 9: return 0.62;
    case 14: return 1.10;
    case 15: return k.hypervalent ? 1.05 : 1.10;
    case 16:
      if (k.hypervalent) return 1.02;
      return order == BondOrder::Double ? 1.10 : 1.045;
    case 17: return 1.02;
    case 34: return 1.17;
    case 35: return 1.18;
    case 53: return 1.38;
    default: return covalent_radius(k.element);
  }
}

// The part by which the bond's order shortens the sum of radii. A bond in
// an aromatic ring to an atom that gives the ring a lone pair (thiophene's
// sulfur, pyrrole's nitrogen) is longer than one between two ring carbons;
// a single bond from a lone pair into a pi system (amide, ester, aniline)
// is a little shorter than a plain one.
double shortening(const Kind& a, const Kind& b, BondOrder order) {
  switch (order) {
    case BondOrder::Double: return 0.092;
    case BondOrder::Triple: return 0.14;
    case BondOrder::Quadruple: return 0.17;
    case BondOrder::Aromatic: return a.donor || b.donor ? 0.04 : 0.068;
    case BondOrder::Single:
    case BondOrder::Dative:
    case BondOrder::Hydrogen:
      if ((a.carbonyl && b.donor) || (b.carbonyl && a.donor)) return 0.048;
      if ((pi_atom(a) && a.element == 6 && b.donor) || (pi_atom(b) && b.element == 6 && a.donor)) return 0.027;
      return 0.0;
  }
  return 0.0;
}

// A charge-separated bond X-O(-) beside X=O (nitro, carboxylate, sulfonate
// drawn with charges) has the length of the double bond it shares with.
BondOrder effective_order(const Graph& g, std::size_t i, std::size_t j, BondOrder order) {
  if (order != BondOrder::Single) return order;
  auto charged_oxygen = [&](std::size_t o) {
    return g.kinds[o].element == 8 && g.kinds[o].charge == -1 && g.links[o].size() == 1;
  };
  auto has_double_to_oxygen = [&](std::size_t x) {
    return std::any_of(g.links[x].begin(), g.links[x].end(),
                       [&](const Link& l) { return l.order == BondOrder::Double && g.kinds[l.atom].element == 8; });
  };
  if ((charged_oxygen(j) && has_double_to_oxygen(i)) || (charged_oxygen(i) && has_double_to_oxygen(j)))
    return BondOrder::Double;
  // The N-O of an N-oxide of an aromatic ring or of a nitrone is between
  // single and double.
  auto flat_cation = [&](std::size_t x) {
    return g.kinds[x].element == 7 && g.kinds[x].charge == 1 && pi_atom(g.kinds[x]);
  };
  if ((charged_oxygen(j) && flat_cation(i)) || (charged_oxygen(i) && flat_cation(j))) return BondOrder::Aromatic;
  return order;
}

// The bond two triangles share and no third: the central bond of a
// bicyclo[1.1.0]butane, shorter than a plain C-C bond (about 1.50 A)
// whatever the bridgeheads carry. The shared bond of a [1.1.1]propellane,
// three triangles round it, is longer; a tetrahedrane's far corners are
// bonded to each other.
bool bicyclobutane_bond(const Graph& g, std::size_t i, std::size_t j) {
  std::size_t corners[2] = {};
  std::size_t count = 0;
  for (const Link& l : g.links[i]) {
    if (l.atom == j || g.kinds[l.atom].element == 1 || !g.link(l.atom, j)) continue;
    if (count == 2) return false;
    corners[count++] = l.atom;
  }
  return count == 2 && !g.link(corners[0], corners[1]);
}

double ideal_length(const Graph& g, std::size_t i, std::size_t j, BondOrder drawn) {
  const Kind &a = g.kinds[i], &b = g.kinds[j];
  if (a.element == 1 || b.element == 1) {
    if (a.element == 1 && b.element == 1) return 0.74;
    return hydrogen_bond_length(a.element == 1 ? b.element : a.element);
  }
  // A bond to a metal is a coordination bond whatever its drawn order.
  if (a.metal || b.metal) return radius(a, BondOrder::Single) + radius(b, BondOrder::Single);
  const BondOrder order = g.aromatic_bond(i, j) ? BondOrder::Aromatic : effective_order(g, i, j, drawn);
  if (order == BondOrder::Single && a.element == 6 && b.element == 6 && bicyclobutane_bond(g, i, j))
    return kBicyclobutaneBond;
  double r = (radius(a, order) + radius(b, order)) * (1.0 - shortening(a, b, order));
  // Bonds from N, O or F to boron, silicon or an atom above its lowest
  // valence (S=O, S-N of sulfonamides, P=O) are shortened by their polarity.
  auto electronegative = [](const Kind& k) { return k.element == 7 || k.element == 8 || k.element == 9; };
  auto electropositive = [](const Kind& k) { return k.element == 5 || k.element == 14 || k.hypervalent; };
  if ((electronegative(a) && electropositive(b)) || (electronegative(b) && electropositive(a))) r -= 0.06;
  // Lone pairs on both ends lengthen N-O and O-O bonds; S-S is shorter than
  // twice a thioether's sulfur.
  if (a.element == 8 && b.element == 8) r += 0.14;
  if ((a.element == 7 && b.element == 8) || (a.element == 8 && b.element == 7)) r += 0.05;
  if (a.element == 16 && b.element == 16) r -= 0.05;
  return r;
}

// ---- Angles ----------------------------------------------------------------------------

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

// Per model atom, the angles of an aromatic atom of three aromatic rings
// that cannot lie flat (a fullerene's, a corannulene's hub): each pair of
// its neighbours lies in an aromatic ring of five to seven atoms, and the
// angles of those regular polygons, in pair order, add up to less than a
// full turn. Empty for every other atom, fused flat rings included, whose
// third pair lies only on a larger ring round the outside.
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

// ---- The terms -------------------------------------------------------------------------

constexpr double kStretch = 300.0;   // per square Angstrom
constexpr double kBend = 80.0;       // per squared difference of cosines
constexpr double kKeptBend = 40.0;   // angles kept as the embedding left them
constexpr double kPlane = 20.0;      // per squared volume, cubic Angstrom
constexpr double kLonePairPlane = 4.0;  // a nitrogen made flat by its neighbour's pi system gives way sooner
constexpr double kDouble = 50.0;     // per pair across a double bond
constexpr double kFlat = 20.0;       // per pair across an aromatic or flat-ring bond
constexpr double kAmide = 10.0;      // per pair across an amide C-N bond
constexpr double kConjugatedAmine = 3.0;  // per pair across the bond from a flat nitrogen to a pi system (aniline)
constexpr double kHanded = 20.0;     // per squared volume short of the floor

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

void add_bends(const Graph& g, const std::vector<P3>& p, const std::vector<std::vector<double>>& curved, Field& f) {
  const std::vector<std::vector<RingAngle>> in_rings = ring_angles(g);
  auto in_ring = [&](std::size_t x) { return !g.rings_of[x].empty(); };
  std::vector<Link> own;
  for (std::size_t c = 0; c < g.links.size(); ++c) {
    // An atom of a ring bonded to a metal through all its atoms takes its
    // angles as if the metal were not there.
    const bool hapto = g.hapto_metal[c] != kNone;
    if (hapto) {
      own.clear();
      for (const Link& l : g.links[c])
        if (!g.hapto_pair(c, l.atom)) own.push_back(l);
    }
    const std::vector<Link>& around = hapto ? own : g.links[c];
    const std::size_t d = around.size();
    if (d < 2) continue;
    const Kind& k = g.kinds[c];
    if (k.shape == Shape::Template) {
      add_template_bends(g, p, c, f);
      continue;
    }
    // Its metal keeps no angle between two atoms of such rings: the ring's
    // shape and the bonds to it place the metal, and two rings stay
    // parallel by their guards.
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t i = 0; i < d; ++i)
      for (std::size_t j = i + 1; j < d; ++j)
        if (!g.hapto_pair(around[i].atom, c) || !g.hapto_pair(around[j].atom, c))
          pairs.emplace_back(around[i].atom, around[j].atom);
    std::vector<double> fixed;
    std::vector<char> small;
    for (const auto& [a, b] : pairs) {
      const double angle = hapto                                   ? hapto_angle(g, c, a, b)
                           : in_ring(c) && in_ring(a) && in_ring(b) ? small_ring_angle(g, c, a, b)
                                                                    : 0.0;
      small.push_back(angle > 0.0 && !hapto);
      fixed.push_back(angle > 0.0 ? angle : ring_angle(in_rings[c], a, b));
    }
    if (!curved[c].empty()) fixed = curved[c];
    const std::size_t exit = k.shape == Shape::Tetrahedral ? cage_exit(around, pairs, small) : kNone;
    double fixed_sum = 0.0, shortfall = 0.0;
    std::size_t open = 0;
    const std::size_t hydrogens = static_cast<std::size_t>(
        std::count_if(around.begin(), around.end(), [&](const Link& l) { return g.kinds[l.atom].element == 1; }));
    const double base = k.shape == Shape::Trigonal ? 120.0 : tetrahedral_angle(k, hydrogens);
    for (const double a : fixed) {
      fixed_sum += a;
      shortfall += a > 0.0 ? std::max(0.0, base - a) : 0.0;
      open += a == 0.0;
    }
    for (std::size_t q = 0; q < pairs.size(); ++q) {
      const auto [a, b] = pairs[q];
      Bend bend{a, c, b, 0.0, kBend, false};
      if (a == exit || b == exit) continue;
      switch (k.shape) {
        case Shape::Free: {
          const P3 u = p[a] - p[c], v = p[b] - p[c];
          const double lengths = norm(u) * norm(v);
          if (!(lengths > 1e-12)) continue;
          bend.cosine = std::clamp(dot(u, v) / lengths, -1.0, 1.0);
          bend.k = kKeptBend;
          break;
        }
        case Shape::Linear: bend.linear = true; break;
        case Shape::Trigonal: {
          double degrees = fixed[q];
          // Three neighbours share what small rings leave of the full turn.
          if (degrees == 0.0)
            degrees = d == 3 && open > 0 ? std::clamp((360.0 - fixed_sum) / static_cast<double>(open), 100.0, 150.0)
                                         : 120.0;
          bend.cosine = std::cos(degrees * kDegree);
          break;
        }
        case Shape::Tetrahedral: {
          double degrees = fixed[q];
          // Bonds out of a strained ring open up.
          if (degrees == 0.0) degrees = base + (open > 0 ? 0.5 * shortfall / static_cast<double>(open) : 0.0);
          bend.cosine = std::cos(degrees * kDegree);
          break;
        }
        case Shape::Template: break;
      }
      f.bends.push_back(bend);
    }
    if (exit != kNone) {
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
        if (const std::optional<double> cosine = exit_cosine(pairs, fixed, ring))
          for (const std::size_t r : ring) f.bends.push_back({exit, c, r, *cosine, kBend, false});
    }
    // A curved atom has no plane of its own.
    if (k.shape == Shape::Trigonal && d == 3 && curved[c].empty())
      f.planes.push_back({c, around[0].atom, around[1].atom, around[2].atom,
                          k.multiple || k.aromatic || k.element != 7 ? kPlane : kLonePairPlane});
  }
}

// a and b, neighbours of c, lie in a ring of three or four atoms with it.
bool small_ring_pair(const Graph& g, std::size_t c, std::size_t a, std::size_t b) {
  if (g.link(a, b)) return true;
  return std::any_of(g.links[a].begin(), g.links[a].end(), [&](const Link& l) {
    return l.atom != c && g.kinds[l.atom].element != 1 && g.link(l.atom, b);
  });
}

// A cage's corner: three of the atom's neighbours lie pairwise in rings of
// three or four atoms with it.
bool corner(const Graph& g, std::size_t c) {
  const std::vector<Link>& around = g.links[c];
  if (around.size() < 3 || g.rings_of[c].empty()) return false;
  for (std::size_t i = 0; i < around.size(); ++i)
    for (std::size_t j = i + 1; j < around.size(); ++j) {
      if (!small_ring_pair(g, c, around[i].atom, around[j].atom)) continue;
      for (std::size_t k = j + 1; k < around.size(); ++k)
        if (small_ring_pair(g, c, around[i].atom, around[k].atom) &&
            small_ring_pair(g, c, around[j].atom, around[k].atom))
          return true;
    }
  return false;
}

// How far a metal sits from the plane of a ring bonded to it through all
// its atoms, the ring a regular polygon of its mean bond length and the
// metal at its mean bond length from each atom.
double hapto_height(const Graph& g, const Graph::Hapto& h) {
  const std::size_t size = h.ring.size();
  double side = 0.0, bond = 0.0;
  for (std::size_t q = 0; q < size; ++q) {
    const std::size_t a = h.ring[q], b = h.ring[(q + 1) % size];
    side += ideal_length(g, a, b, g.link(a, b)->order);
    bond += ideal_length(g, h.metal, a, g.link(h.metal, a)->order);
  }
  side /= static_cast<double>(size);
  bond /= static_cast<double>(size);
  const double circumradius = side / (2.0 * std::sin(std::numbers::pi / static_cast<double>(size)));
  return std::sqrt(std::max(0.0, bond * bond - circumradius * circumradius));
}

// Pairs across a ring of four atoms of a cage (a bicyclo[1.1.1]pentane's
// bridgeheads, its bridges) kept a little beyond the bond perception's
// reach, which the cage's angles alone would let them come within: the
// model would read back with a bond that is not there. Plain rings of four
// and those fused to larger rings (a penicillin's) hold their pairs
// farther apart and get none.
void add_guards(const Graph& g, Guards guards, Field& f) {
  const std::size_t n = g.molecule_atoms;
  std::vector<char> corners(n, 0);
  for (std::size_t c = 0; c < n; ++c) corners[c] = corner(g, c);
  for (std::size_t c = 0; c < n; ++c) {
    if (g.rings_of[c].empty()) continue;
    const std::vector<Link>& around = g.links[c];
    for (std::size_t i = 0; i < around.size(); ++i)
      for (std::size_t j = i + 1; j < around.size(); ++j) {
        const std::size_t a = std::min(around[i].atom, around[j].atom), b = std::max(around[i].atom, around[j].atom);
        if (a >= n || b >= n || g.link(a, b)) continue;
        const bool across = std::any_of(g.links[a].begin(), g.links[a].end(), [&](const Link& l) {
          return l.atom != c && l.atom < n && g.link(l.atom, b) && !g.link(l.atom, c) &&
                 (corners[a] || corners[b] || corners[c] || corners[l.atom]);
        });
        if (!across) continue;
        const double reach = covalent_radius(g.kinds[a].element) + covalent_radius(g.kinds[b].element) +
                             kBondTolerance + kGuardMargin;
        f.guards.push_back({a, b, reach, kGuard});
      }
  }
  // Two rings bonded to one metal through all their atoms stay parallel:
  // no atom of one comes nearer the other than the two rings' heights
  // above the metal (a regular polygon at its bond lengths from it) add up
  // to, as the nearest pairs are when the rings lie flat one over the other.
  for (std::size_t x = 0; x < g.hapto.size(); ++x)
    for (std::size_t y = x + 1; y < g.hapto.size(); ++y) {
      if (g.hapto[x].metal != g.hapto[y].metal) continue;
      const double apart = hapto_height(g, g.hapto[x]) + hapto_height(g, g.hapto[y]);
      for (const std::size_t a : g.hapto[x].ring)
        for (const std::size_t b : g.hapto[y].ring) f.guards.push_back({std::min(a, b), std::max(a, b), apart, kGuard});
    }
  // A metal's large radius reaches the atoms two bonds away. Where a ring
  // holds all three (the middle carbon of an allyl bonded at its ends, the
  // carbons beside a chelating nitrogen), closing the ring can squeeze the
  // angle between: such atoms are kept beyond the metal's reach, or the
  // model reads back bonded.
  auto ring_of_three = [&](std::size_t a, std::size_t b, std::size_t c) {
    for (const std::size_t r : g.rings_of[a])
      if (std::binary_search(g.rings_of[b].begin(), g.rings_of[b].end(), r) &&
          std::binary_search(g.rings_of[c].begin(), g.rings_of[c].end(), r))
        return true;
    return false;
  };
  for (std::size_t c = 0; c < n && guards == Guards::Metals; ++c) {
    if (!g.kinds[c].metal) continue;
    for (const Link& x : g.links[c])
      for (const Link& y : g.links[x.atom]) {
        if (y.atom == c || g.link(c, y.atom) || !ring_of_three(c, x.atom, y.atom)) continue;
        const double reach = covalent_radius(g.kinds[c].element) + covalent_radius(g.kinds[y.atom].element) +
                             kBondTolerance + kGuardMargin;
        f.guards.push_back({std::min(c, y.atom), std::max(c, y.atom), reach, kGuard});
      }
  }
  std::sort(f.guards.begin(), f.guards.end(),
            [](const Contact& x, const Contact& y) { return std::pair{x.a, x.b} < std::pair{y.a, y.b}; });
  f.guards.erase(std::unique(f.guards.begin(), f.guards.end(),
                             [](const Contact& x, const Contact& y) { return x.a == y.a && x.b == y.b; }),
                 f.guards.end());
}

// ---- Torsions ----------------------------------------------------------------------------

using Pair = std::pair<std::size_t, std::size_t>;

// Bonds of aromatic rings, and of rings of five to seven atoms that have a
// double bond at every atom (a quinone): held flat whatever their drawn
// orders. A ring closed through a lone pair that is not aromatic (the
// azepine of carbamazepine) may fold.
std::vector<Pair> flat_ring_bonds(const Graph& g) {
  std::vector<Pair> out = g.aromatic_bonds;
  for (const std::vector<std::size_t>& ring : g.rings) {
    if (ring.size() < 5 || ring.size() > 7) continue;
    if (!std::all_of(ring.begin(), ring.end(), [&](std::size_t a) { return pi_atom(g.kinds[a]); })) continue;
    for (std::size_t q = 0; q < ring.size(); ++q) out.push_back(ordered(ring[q], ring[(q + 1) % ring.size()]));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// A flat nitrogen whose lone pair no carbonyl takes (an aniline's, not an
// anilide's): its bond to a pi system is held flat, weakly.
bool amine_donor(const Graph& g, std::size_t n) {
  return g.kinds[n].element == 7 && g.kinds[n].donor &&
         std::none_of(g.links[n].begin(), g.links[n].end(), [&](const Link& l) { return g.kinds[l.atom].carbonyl; });
}

void add_twists(const Graph& g, const Conformer& model, const Targets& t, const std::vector<std::vector<double>>& curved,
                Field& f) {
  const std::size_t n = g.molecule_atoms;
  const std::vector<Pair> flat = flat_ring_bonds(g);
  std::vector<std::pair<Pair, std::size_t>> stated;  // bond -> index into t.doubles
  for (std::size_t k = 0; k < t.doubles.size(); ++k)
    stated.push_back({ordered(t.doubles[k].first, t.doubles[k].second), k});
  std::sort(stated.begin(), stated.end());
  for (const PlacedBond& bond : model.bonds) {
    const std::size_t a = bond.first, b = bond.second;
    if (a >= n || b >= n) continue;
    const Kind &ka = g.kinds[a], &kb = g.kinds[b];
    if (ka.shape == Shape::Linear || kb.shape == Shape::Linear) continue;
    // A bond of a closed cage is bent where its atoms are curved.
    if (!curved[a].empty() && !curved[b].empty()) continue;
    double k = 0.0;
    const Targets::DoubleBond* drawn = nullptr;
    const Pair key = ordered(a, b);
    // An aromatic ring holds all its bonds alike, whichever its drawn
    // double bonds are.
    if (bond.order == BondOrder::Aromatic || g.aromatic_bond(a, b)) {
      k = kFlat;
    } else if (bond.order == BondOrder::Double) {
      k = kDouble;
      const auto it = std::lower_bound(stated.begin(), stated.end(), std::pair{key, std::size_t{0}});
      if (it != stated.end() && it->first == key) drawn = &t.doubles[it->second];
    } else if (std::binary_search(flat.begin(), flat.end(), key)) {
      k = kFlat;
    } else if (bond.order == BondOrder::Single &&
               ((ka.carbonyl && kb.element == 7 && kb.donor) || (kb.carbonyl && ka.element == 7 && ka.donor))) {
      k = kAmide;
    } else if (bond.order == BondOrder::Single &&
               ((pi_atom(ka) && amine_donor(g, b)) || (pi_atom(kb) && amine_donor(g, a)))) {
      k = kConjugatedAmine;
    } else {
      continue;
    }
    for (const Link& lx : g.links[a]) {
      if (lx.atom == b || g.hapto_pair(a, lx.atom)) continue;
      for (const Link& ly : g.links[b]) {
        if (ly.atom == a || ly.atom == lx.atom || g.hapto_pair(b, ly.atom)) continue;
        Twist tw{lx.atom, a, b, ly.atom, k, 0.0};
        if (drawn) {
          // Orient the pair as the record is: x at its first atom.
          const bool same = drawn->first == a;
          const std::size_t x = same ? lx.atom : ly.atom, y = same ? ly.atom : lx.atom;
          const bool cis = (drawn->cis != (x != drawn->first_ref)) != (y != drawn->second_ref);
          tw.sign = cis ? 1.0 : -1.0;
        }
        f.twists.push_back(tw);
      }
    }
  }
}

// ---- Handedness ------------------------------------------------------------------------

// Keeps the volume's present sign when it is the wanted one. A configuration
// the model fails to show is left alone: forcing it could only distort the
// model, and the model's note says what it lacks.
void keep_handedness(const std::vector<P3>& p, std::size_t o, std::size_t a, std::size_t b, std::size_t c, double sign,
                     Field& f) {
  const P3 u = p[a] - p[o], v = p[b] - p[o], w = p[c] - p[o];
  if (sign * triple(u, v, w) > 0.0) f.handed.push_back({o, a, b, c, sign, 0.2 * norm(u) * norm(v) * norm(w), kHanded});
}

// The stated centres (their four neighbours' volume, negative for parity 1,
// as the refinement's check reads it) and allene axes.
void add_handedness(const Targets& t, const std::vector<P3>& p, Field& f) {
  for (const Targets::Centre& c : t.centres)
    keep_handedness(p, c.q[0], c.q[1], c.q[2], c.q[3], c.parity == 1 ? -1.0 : 1.0, f);
  for (const embed3d::VolumeSign& v : t.axes) keep_handedness(p, v.centre, v.a, v.b, v.c, v.positive ? 1.0 : -1.0, f);
}

// ---- Contacts ----------------------------------------------------------------------------

// The atoms one to three bonds from each, for the contacts.
void add_near(const Graph& g, Guards guards, Field& f) {
  const std::size_t count = g.links.size();
  f.near.resize(count);
  std::vector<std::size_t> stamp(count, kNone);
  std::vector<std::pair<std::size_t, std::uint8_t>> frontier, next;
  for (std::size_t i = 0; i < count; ++i) {
    stamp[i] = i;
    frontier.assign(1, {i, 0});
    for (std::uint8_t depth = 1; depth <= 3; ++depth) {
      next.clear();
      for (const auto& [a, d] : frontier)
        for (const Link& l : g.links[a]) {
          if (stamp[l.atom] == i) continue;
          stamp[l.atom] = i;
          next.push_back({l.atom, depth});
          if (l.atom > i) f.near[i].push_back({l.atom, depth});
        }
      frontier.swap(next);
    }
    std::sort(f.near[i].begin(), f.near[i].end());
  }
  for (std::size_t i = 0; i < count; ++i) {
    f.vdw.push_back(embed3d::vdw_radius(g.kinds[i].element));
    f.heavy.push_back(g.kinds[i].element != 1);
    if (guards != Guards::Metals) continue;
    f.metal.push_back(g.kinds[i].metal);
    f.radius.push_back(covalent_radius(g.kinds[i].element));
  }
}

// ---- Amides ------------------------------------------------------------------------------

// A carbon doubly bonded to oxygen or sulfur: the nitrogen between two
// such is an imide's.
bool acyl(const Graph& g, std::size_t c) {
  return g.kinds[c].element == 6 && std::any_of(g.links[c].begin(), g.links[c].end(), [&](const Link& l) {
           return l.order == BondOrder::Double && (g.kinds[l.atom].element == 8 || g.kinds[l.atom].element == 16);
         });
}

// Amide C-N bonds outside rings, for the descent to turn flat should it
// leave one twisted across.
void add_amides(const Graph& g, Field& f) {
  const std::size_t n = g.molecule_atoms;
  for (std::size_t c = 0; c < n; ++c) {
    if (!g.kinds[c].carbonyl) continue;
    std::size_t oxygen = kNone;
    for (const Link& l : g.links[c])
      if (l.order == BondOrder::Double && g.kinds[l.atom].element == 8) oxygen = l.atom;
    if (oxygen == kNone) continue;
    for (const Link& bond : g.links[c]) {
      const std::size_t a = bond.atom;
      if (bond.order != BondOrder::Single || a >= n || g.kinds[a].element != 7 || !g.kinds[a].donor) continue;
      const bool ring = std::any_of(g.rings_of[c].begin(), g.rings_of[c].end(), [&](std::size_t r) {
        return std::binary_search(g.rings_of[a].begin(), g.rings_of[a].end(), r);
      });
      if (ring) continue;
      Amide amide{c, a, oxygen, kNone, false};
      std::size_t heavy = 0;
      for (const Link& l : g.links[a]) {
        if (l.atom == c) continue;
        const bool is_heavy = g.kinds[l.atom].element != 1;
        heavy += is_heavy;
        if (amide.reference == kNone || (is_heavy && g.kinds[amide.reference].element == 1)) amide.reference = l.atom;
      }
      amide.secondary = heavy == 1;
      amide.trans = amide.secondary && !acyl(g, amide.reference);
      if (amide.reference != kNone) f.amides.push_back(amide);
    }
  }
}

}  // namespace

Field field_of(const Molecule& m, const Conformer& model, const std::vector<P3>& p, const Targets& t,
               Guards guards) {
  const Graph g = graph_of(m, model);
  Field f;
  for (const PlacedBond& b : model.bonds)
    f.stretches.push_back({b.first, b.second, ideal_length(g, b.first, b.second, b.order), kStretch});
  const std::vector<std::vector<double>> curved = curved_atoms(g);
  add_bends(g, p, curved, f);
  add_guards(g, guards, f);
  add_twists(g, model, t, curved, f);
  add_handedness(t, p, f);
  add_amides(g, f);
  add_near(g, guards, f);
  return f;
}

}  // namespace local

std::vector<double> ideal_lengths(const Molecule& m, const Conformer& model) {
  const local::Graph g = local::graph_of(m, model);
  std::vector<double> out;
  out.reserve(model.bonds.size());
  for (const PlacedBond& b : model.bonds) out.push_back(local::ideal_length(g, b.first, b.second, b.order));
  return out;
}

}  // namespace kelvane::formats::coords3d
