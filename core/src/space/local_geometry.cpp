// The terms of the last refinement of a 3D model but its angles
// (local_angles.cpp): bond lengths, pairs guarded beyond the bond
// perception's reach, torsions, handedness, contacts and amides, and the
// field that gathers them all.
#include "space/local_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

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

// ---- The terms -------------------------------------------------------------------------

constexpr double kStretch = 300.0;        // per square Angstrom
constexpr double kDouble = 50.0;          // per pair across a double bond
constexpr double kFlat = 20.0;            // per pair across an aromatic or flat-ring bond
constexpr double kAmide = 10.0;           // per pair across an amide C-N bond
constexpr double kConjugatedAmine = 3.0;  // per pair across the bond from a flat nitrogen to a pi system (aniline)
constexpr double kHanded = 20.0;          // per squared volume short of the floor
constexpr double kSandwich = 1500.0;      // per unit of 1 + cos

// ---- Guards ------------------------------------------------------------------------------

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

// Pairs across a ring of four atoms of a cage (a bicyclo[1.1.1]pentane's
// bridgeheads, its bridges) kept a little beyond the bond perception's
// reach, which the cage's angles alone would let them come within: the
// model would read back with a bond that is not there. Plain rings of four
// and those fused to larger rings (a penicillin's) hold their pairs
// farther apart and get none.
void add_cage_guards(const Graph& g, Field& f) {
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
}

// Two rings bonded to one metal through all their atoms stay parallel:
// no atom of one comes nearer the other than the two rings' heights
// above the metal (a regular polygon at its bond lengths from it) add up
// to, as the nearest pairs are when the rings lie flat one over the other.
void add_sandwich_guards(const Graph& g, Field& f) {
  for (std::size_t x = 0; x < g.hapto.size(); ++x)
    for (std::size_t y = x + 1; y < g.hapto.size(); ++y) {
      if (g.hapto[x].metal != g.hapto[y].metal) continue;
      const double apart = hapto_size(g, g.hapto[x]).height + hapto_size(g, g.hapto[y]).height;
      for (const std::size_t a : g.hapto[x].ring)
        for (const std::size_t b : g.hapto[y].ring) f.guards.push_back({std::min(a, b), std::max(a, b), apart, kGuard});
    }
}

// Some path joins the two rings without passing their metal: a bridge
// (an ansa-metallocene's) that may tilt them.
bool tied(const Graph& g, std::size_t metal, const Graph::Hapto& x, const Graph::Hapto& y) {
  std::vector<char> seen(g.links.size(), 0);
  seen[metal] = 1;
  std::vector<std::size_t> reached = x.ring;
  for (const std::size_t a : reached) seen[a] = 1;
  for (std::size_t k = 0; k < reached.size(); ++k)
    for (const Link& l : g.links[reached[k]]) {
      if (seen[l.atom]) continue;
      if (std::find(y.ring.begin(), y.ring.end(), l.atom) != y.ring.end()) return true;
      seen[l.atom] = 1;
      reached.push_back(l.atom);
    }
  return false;
}

// Two rings alone on a metal, and tied by nothing else, face each other
// across it: their guards alone leave them free to tilt as far as a
// staggered pair's offset allows.
void add_sandwiches(const Graph& g, Field& f) {
  for (std::size_t c = 0; c < g.molecule_atoms; ++c) {
    const std::vector<const Graph::Hapto*> rings = rings_alone_on(g, c);
    if (rings.size() == 2 && !tied(g, c, *rings[0], *rings[1]))
      f.sandwiches.push_back({c, rings[0]->ring, rings[1]->ring, kSandwich});
  }
}

// a, b and c lie on one ring of the smallest set.
bool ring_of_three(const Graph& g, std::size_t a, std::size_t b, std::size_t c) {
  for (const std::size_t r : g.rings_of[a])
    if (std::binary_search(g.rings_of[b].begin(), g.rings_of[b].end(), r) &&
        std::binary_search(g.rings_of[c].begin(), g.rings_of[c].end(), r))
      return true;
  return false;
}

// A metal's large radius reaches the atoms two bonds away. Where a ring
// holds all three (the middle carbon of an allyl bonded at its ends, the
// carbons beside a chelating nitrogen), closing the ring can squeeze the
// angle between: such atoms are kept beyond the metal's reach, or the
// model reads back bonded.
void add_metal_ring_guards(const Graph& g, Field& f) {
  for (std::size_t c = 0; c < g.molecule_atoms; ++c) {
    if (!g.kinds[c].metal) continue;
    for (const Link& x : g.links[c])
      for (const Link& y : g.links[x.atom]) {
        if (y.atom == c || g.link(c, y.atom) || !ring_of_three(g, c, x.atom, y.atom)) continue;
        const double reach = covalent_radius(g.kinds[c].element) + covalent_radius(g.kinds[y.atom].element) +
                             kBondTolerance + kGuardMargin;
        f.guards.push_back({std::min(c, y.atom), std::max(c, y.atom), reach, kGuard});
      }
  }
}

// Each guarded pair once, in pair order.
void add_guards(const Graph& g, Guards guards, Field& f) {
  add_cage_guards(g, f);
  add_sandwich_guards(g, f);
  if (guards == Guards::Metals) add_metal_ring_guards(g, f);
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

HaptoSize hapto_size(const Graph& g, const Graph::Hapto& h) {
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
  return {circumradius, std::sqrt(std::max(0.0, bond * bond - circumradius * circumradius))};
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

Field field_of(const Molecule& m, const Conformer& model, const std::vector<P3>& p, const Targets& t,
               Guards guards) {
  const Graph g = graph_of(m, model);
  Field f;
  for (const PlacedBond& b : model.bonds)
    f.stretches.push_back({b.first, b.second, ideal_length(g, b.first, b.second, b.order), kStretch});
  const std::vector<std::vector<double>> curved = curved_atoms(g);
  add_bends(g, p, curved, f);
  add_guards(g, guards, f);
  if (!g.hapto.empty()) add_sandwiches(g, f);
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
