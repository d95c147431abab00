#include "space/local_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <utility>

#include "chem/descriptors.h"
#include "chem/rings.h"
#include "space/embed3d.h"
#include "space/local_geometry_parts.h"
#include "space/perception.h"
#include "stereo/stereo.h"

namespace kelvane::formats::coords3d {

namespace local {

namespace {

using embed3d::P3;
using embed3d::cross;
using embed3d::dot;
using embed3d::norm;

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
constexpr double kDegree = std::numbers::pi / 180.0;

// ---- What each atom is -------------------------------------------------------------

// The arrangement of an atom's bonds. Metals, hydrogens and centres of five
// or more keep the angles the embedding gave them.
enum class Shape : std::uint8_t { Linear, Trigonal, Tetrahedral, Free };

struct Kind {
  std::uint8_t element = 0;
  std::int8_t charge = 0;
  Shape shape = Shape::Free;
  std::uint8_t lone_pairs = 0;
  bool metal = false;        // or an atom without element data: bonded by radii alone
  bool aromatic = false;     // in an aromatic ring or with an aromatic bond
  bool multiple = false;     // has a double, triple or quadruple bond
  bool hypervalent = false;  // S, Se, Te, P, As or a halogen above its lowest valence
  bool donor = false;        // a lone pair that joins a neighbouring pi system: amide N, ether O, thiophene S
  bool carbonyl = false;     // a carbon doubly bonded to O, S or N
  bool conjugated = false;   // bonded to a trigonal atom with a double or aromatic bond
};

struct Link {
  std::size_t atom = 0;
  BondOrder order = BondOrder::Single;
};

// The model as a graph, with the molecule's rings by model index.
struct Graph {
  std::size_t molecule_atoms = 0;                  // the model's first entries
  std::vector<std::vector<Link>> links;            // per model atom, in bond order
  std::vector<Kind> kinds;                         // per model atom
  std::vector<std::vector<std::size_t>> rings;     // smallest set of smallest rings, model indexes in cycle order
  std::vector<std::vector<std::size_t>> rings_of;  // per model atom, ring indexes ascending
  // Bonds of aromatic rings, (smaller, larger), sorted.
  std::vector<std::pair<std::size_t, std::size_t>> aromatic_bonds;

  bool aromatic_bond(std::size_t a, std::size_t b) const {
    return std::binary_search(aromatic_bonds.begin(), aromatic_bonds.end(), std::pair{std::min(a, b), std::max(a, b)});
  }
};

std::pair<std::size_t, std::size_t> ordered(std::size_t a, std::size_t b) { return {std::min(a, b), std::max(a, b)}; }

double valence_of(BondOrder order) {
  switch (order) {
    case BondOrder::Single:
    case BondOrder::Dative: return 1.0;
    case BondOrder::Double: return 2.0;
    case BondOrder::Triple: return 3.0;
    case BondOrder::Quadruple: return 4.0;
    case BondOrder::Aromatic: return 1.5;
    case BondOrder::Hydrogen: return 0.0;
  }
  return 1.0;
}

bool is_multiple(BondOrder order) {
  return order == BondOrder::Double || order == BondOrder::Triple || order == BondOrder::Quadruple;
}

bool above_lowest_valence(std::uint8_t element, double valence, bool aromatic) {
  switch (element) {
    case 16:
    case 34:
    case 52: return valence >= 4.0 && !aromatic;
    case 15:
    case 33: return valence >= 5.0;
    case 17:
    case 35:
    case 53: return valence >= 3.0;
    default: return false;
  }
}

bool in_ring_of(const Graph& g, std::size_t atom, std::size_t size) {
  return std::any_of(g.rings_of[atom].begin(), g.rings_of[atom].end(),
                     [&](std::size_t r) { return g.rings[r].size() == size; });
}

// Element, charge, bond counts and the shape the steric number gives.
Kind first_kind(const Molecule& m, AtomId id, const std::vector<Link>& links) {
  const Atom& atom = *m.atom(id);
  Kind k;
  k.element = atom.element.number;
  k.charge = atom.charge;
  k.metal = k.element == 0 || k.element > kMaxElement || atom.element.is_metal();
  double valence = 0.0;
  for (const Link& l : links) {
    valence += valence_of(l.order);
    k.aromatic = k.aromatic || l.order == BondOrder::Aromatic;
    k.multiple = k.multiple || is_multiple(l.order);
  }
  k.hypervalent = above_lowest_valence(k.element, valence, k.aromatic);
  const embed3d::Steric st = embed3d::steric(m, id);
  k.lone_pairs = st.lone_pairs;
  const std::size_t steric_number = st.attached + st.lone_pairs, count = links.size();
  if (k.metal || k.element == 1 || steric_number >= 5 || count >= 5)
    k.shape = Shape::Free;
  else if (steric_number <= 2 && count <= 2)
    k.shape = Shape::Linear;
  else if (steric_number == 3 && count <= 3)
    k.shape = Shape::Trigonal;
  else
    k.shape = Shape::Tetrahedral;
  return k;
}

bool pi_atom(const Kind& k) { return k.shape == Shape::Trigonal && (k.multiple || k.aromatic); }

// `position` gives each live atom slot its model index.
void classify(const Molecule& m, const std::vector<AtomId>& ids, const std::vector<std::size_t>& position,
              const std::vector<char>& in_aromatic_ring, Graph& g) {
  const std::size_t n = g.molecule_atoms;
  g.kinds.assign(g.links.size(), Kind{});
  for (std::size_t k = n; k < g.links.size(); ++k) g.kinds[k].element = 1;
  for (std::size_t k = 0; k < n; ++k) {
    Kind& x = g.kinds[k];
    x = first_kind(m, ids[k], g.links[k]);
    if (in_aromatic_ring[k] && !x.metal) {
      x.aromatic = true;
      if (g.links[k].size() <= 3) x.shape = Shape::Trigonal;
    }
  }
  // A stated nitrogen centre keeps its pyramid; an aziridine nitrogen cannot flatten.
  std::vector<char> stated(n, 0);
  for (const stereo::Chirality& c : stereo::snapshot(m))
    if (m.is_live(c.centre)) stated[position[c.centre.index]] = 1;
  for (std::size_t k = 0; k < n; ++k) {
    for (const Link& l : g.links[k])
      if (l.atom < n && pi_atom(g.kinds[l.atom])) g.kinds[k].conjugated = true;
  }
  // A neutral amine nitrogen beside a pi system (amide, aniline, enamine,
  // urea) is flat.
  for (std::size_t k = 0; k < n; ++k) {
    Kind& x = g.kinds[k];
    if (x.element != 7 || x.shape != Shape::Tetrahedral || x.charge != 0 || g.links[k].size() != 3 || x.multiple ||
        x.aromatic || stated[k] || in_ring_of(g, k, 3))
      continue;
    const bool beside_pi = std::any_of(g.links[k].begin(), g.links[k].end(), [&](const Link& l) {
      const Kind& y = g.kinds[l.atom];
      return (y.element == 6 || y.element == 7) && pi_atom(y);
    });
    if (beside_pi) x.shape = Shape::Trigonal;
  }
  for (std::size_t k = 0; k < n; ++k) {
    Kind& x = g.kinds[k];
    const std::size_t count = g.links[k].size();
    if (x.element == 7)
      x.donor = x.shape == Shape::Trigonal && count == 3 && !x.multiple;
    else if (x.element == 8 || x.element == 16 || x.element == 34 || x.element == 52)
      x.donor = count == 2 && !x.multiple && !x.hypervalent;
    if (x.element == 6)
      for (const Link& l : g.links[k]) {
        const std::uint8_t e = g.kinds[l.atom].element;
        if (l.order == BondOrder::Double && (e == 7 || e == 8 || e == 16)) x.carbonyl = true;
      }
  }
}

Graph graph_of(const Molecule& m, const Conformer& model) {
  const std::vector<AtomId> ids = m.atom_ids();
  Graph g;
  g.molecule_atoms = ids.size();
  g.links.resize(model.atoms.size());
  for (const PlacedBond& b : model.bonds) {
    g.links[b.first].push_back({b.second, b.order});
    g.links[b.second].push_back({b.first, b.order});
  }
  std::vector<std::size_t> position(m.atom_slots(), kNone);
  for (std::size_t k = 0; k < ids.size(); ++k) position[ids[k].index] = k;
  g.rings_of.resize(model.atoms.size());
  const std::vector<Ring> rings = rings::perceive(m);
  const std::vector<char> ring_atoms = rings::ring_atoms(m, rings);
  std::vector<char> in_aromatic_ring(model.atoms.size(), 0);
  for (const Ring& r : rings) {
    std::vector<std::size_t> ring;
    for (const AtomId a : r.atoms) ring.push_back(position[a.index]);
    for (const std::size_t a : ring) g.rings_of[a].push_back(g.rings.size());
    // Drawn as alternating single and double bonds or as aromatic ones,
    // an aromatic ring has bonds of one kind.
    if (descriptors::is_aromatic_ring_marked(m, ring_atoms, r.atoms)) {
      for (std::size_t q = 0; q < ring.size(); ++q) {
        in_aromatic_ring[ring[q]] = 1;
        g.aromatic_bonds.push_back(ordered(ring[q], ring[(q + 1) % ring.size()]));
      }
    }
    g.rings.push_back(std::move(ring));
  }
  std::sort(g.aromatic_bonds.begin(), g.aromatic_bonds.end());
  g.aromatic_bonds.erase(std::unique(g.aromatic_bonds.begin(), g.aromatic_bonds.end()), g.aromatic_bonds.end());
  classify(m, ids, position, in_aromatic_ring, g);
  return g;
}

// ---- Bond lengths ----------------------------------------------------------------------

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

double ideal_length(const Graph& g, std::size_t i, std::size_t j, BondOrder drawn) {
  const Kind &a = g.kinds[i], &b = g.kinds[j];
  if (a.element == 1 || b.element == 1) {
    if (a.element == 1 && b.element == 1) return 0.74;
    return hydrogen_bond_length(a.element == 1 ? b.element : a.element);
  }
  // A bond to a metal is a coordination bond whatever its drawn order.
  if (a.metal || b.metal) return radius(a, BondOrder::Single) + radius(b, BondOrder::Single);
  const BondOrder order = g.aromatic_bond(i, j) ? BondOrder::Aromatic : effective_order(g, i, j, drawn);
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

// The angle between two ring neighbours that a ring of three to five atoms
// asks at one of its atoms, in degrees. A five-membered ring shares out the
// angle sum of a flat (540) or puckered (528) pentagon, heavier atoms such
// as thiophene's sulfur taking a narrow 93.
struct RingAngle {
  std::size_t a = 0, b = 0;
  double degrees = 0.0;
  std::size_t size = 0;
};

std::vector<std::vector<RingAngle>> ring_angles(const Graph& g) {
  std::vector<std::vector<RingAngle>> out(g.links.size());
  for (const std::vector<std::size_t>& ring : g.rings) {
    const std::size_t s = ring.size();
    if (s > 5) continue;
    const bool flat = std::all_of(ring.begin(), ring.end(), [&](std::size_t a) {
      return g.kinds[a].shape == Shape::Trigonal;
    });
    std::vector<double> angle(s, 0.0);
    if (s == 3) std::fill(angle.begin(), angle.end(), 60.0);
    if (s == 4) std::fill(angle.begin(), angle.end(), flat ? 90.0 : 89.0);
    if (s == 5) {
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
    }
    for (std::size_t q = 0; q < s; ++q)
      out[ring[q]].push_back({ring[(q + s - 1) % s], ring[(q + 1) % s], angle[q], s});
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

void add_bends(const Graph& g, const std::vector<P3>& p, Field& f) {
  const std::vector<std::vector<RingAngle>> in_rings = ring_angles(g);
  for (std::size_t c = 0; c < g.links.size(); ++c) {
    const std::vector<Link>& around = g.links[c];
    const std::size_t d = around.size();
    if (d < 2) continue;
    const Kind& k = g.kinds[c];
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t i = 0; i < d; ++i)
      for (std::size_t j = i + 1; j < d; ++j) pairs.emplace_back(around[i].atom, around[j].atom);
    std::vector<double> fixed;
    for (const auto& [a, b] : pairs) fixed.push_back(ring_angle(in_rings[c], a, b));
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
      }
      f.bends.push_back(bend);
    }
    if (k.shape == Shape::Trigonal && d == 3)
      f.planes.push_back({c, around[0].atom, around[1].atom, around[2].atom,
                          k.multiple || k.aromatic || k.element != 7 ? kPlane : kLonePairPlane});
  }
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

void add_twists(const Graph& g, const Conformer& model, const Targets& t, Field& f) {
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
      if (lx.atom == b) continue;
      for (const Link& ly : g.links[b]) {
        if (ly.atom == a || ly.atom == lx.atom) continue;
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
void add_near(const Graph& g, Field& f) {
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
  }
}

}  // namespace

Field field_of(const Molecule& m, const Conformer& model, const std::vector<P3>& p, const Targets& t) {
  const Graph g = graph_of(m, model);
  Field f;
  for (const PlacedBond& b : model.bonds)
    f.stretches.push_back({b.first, b.second, ideal_length(g, b.first, b.second, b.order), kStretch});
  add_bends(g, p, f);
  add_twists(g, model, t, f);
  add_handedness(t, p, f);
  add_near(g, f);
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
