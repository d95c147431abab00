#include "space/structure.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "chem/rings.h"
#include "chem/valence.h"
#include "stereo/cip.h"
#include "stereo/stereo.h"

namespace kelvane::formats::coords3d {

namespace {

constexpr double kDegrees = 57.29577951308232;
// Below this product of the three edge lengths the centre is degenerate.
constexpr double kDegenerate = 1e-9;
// A volume below this fraction of the edge product is too flat to tell.
constexpr double kFlat = 0.05;
// Dihedrals within this many degrees of 90 say neither cis nor trans.
constexpr double kTwisted = 25.0;

struct V3 {
  double x = 0.0, y = 0.0, z = 0.0;
};
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double length(V3 a) { return std::sqrt(dot(a, a)); }
V3 at(const Atom3& a) { return {a.x, a.y, a.z}; }

bool is_centre_element(std::uint8_t z) {
  return z == 6 || z == 7 || z == 14 || z == 15 || z == 16 || z == 32 || z == 34;
}

struct Graph {
  std::vector<std::vector<std::size_t>> neighbors;
  std::vector<char> folded;
  std::vector<std::optional<AtomId>> ids;
};

// The parity four points in list order give: 1 when the signed volume is
// negative (with right-handed coordinates, looking from the first point the
// others run anticlockwise); none when degenerate or too flat.
std::optional<std::uint8_t> parity_of(V3 e, V3 f, V3 g, V3 h) {
  const double span = length(h - e) * length(g - e) * length(f - e);
  if (!(span >= kDegenerate)) return std::nullopt;
  const double volume = dot(f - e, cross(g - e, h - e));
  if (!(std::abs(volume / span) >= kFlat)) return std::nullopt;
  return volume < 0 ? 1 : 0;
}

embed3d::P3 point(const Atom3& a) { return {a.x, a.y, a.z}; }

// Whether a centre with three neighbours in the file has its fourth
// substituent beyond it: a hydrogen the file states without a position, or
// the lone pair of a clearly pyramidal sulfur that can be a stereocentre at
// all (not one whose terminal O= and O- tie by resonance).
bool beyond_centre(const std::vector<Atom3>& atoms, const std::vector<std::size_t>& around, std::size_t a,
                   const Molecule& m, AtomId id) {
  if (valence::implicit_hydrogens(m, id) == std::optional<std::uint8_t>(1)) return true;
  return lone_pair_sulfur(m, id) && cip::stereocentre_candidate(m, id) &&
         angle_sum(point(atoms[a]), point(atoms[around[0]]), point(atoms[around[1]]), point(atoms[around[2]])) <=
             kPyramidal;
}

// Whether the only tie among the centre's neighbours is between the two
// bonds by which it lies in a ring: the two ways round the ring from it.
bool tied_in_ring(const Molecule& m, const cip::Lookup& lookup, AtomId centre) {
  const std::vector<AtomId> around = m.neighbors(centre);
  std::size_t pairs = 0;
  bool in_ring = false;
  for (std::size_t i = 0; i < around.size(); ++i)
    for (std::size_t j = i + 1; j < around.size(); ++j) {
      if (cip::rank_with(m, lookup, centre, {around[i], around[j]}).kind != cip::Ranking::Kind::Tie) continue;
      ++pairs;
      const auto bi = m.bond_between(centre, around[i]), bj = m.bond_between(centre, around[j]);
      in_ring = bi && bj && lookup.ring_bond[bi->index] && lookup.ring_bond[bj->index];
    }
  return pairs == 1 && in_ring;
}

// Per entry of `found`: a tied centre that still decides the structure, as
// the two ends of a trans-1,4-disubstituted cyclohexane, the bridgeheads of
// a decalin or the 3-position of a tropane do. None has a CIP descriptor by
// constitution, but each is tied only between its ways round a ring system
// that holds another centre, and the centres together make the ring cis or
// trans.
std::vector<char> across_rings(const Molecule& m, const cip::Lookup& lookup, const std::vector<Ring>& rings,
                               const std::vector<stereo::Chirality>& found, const std::vector<char>& tied) {
  std::vector<char> kept(found.size(), 0);
  if (std::find(tied.begin(), tied.end(), 1) == tied.end()) return kept;
  // Ring systems: rings that share an atom are one.
  std::vector<std::size_t> parent(m.atom_slots());
  for (std::size_t i = 0; i < parent.size(); ++i) parent[i] = i;
  const auto root = [&](std::size_t a) {
    while (parent[a] != a) a = parent[a] = parent[parent[a]];
    return a;
  };
  for (const Ring& r : rings)
    for (const AtomId a : r.atoms) parent[root(a.index)] = root(r.atoms.front().index);
  std::vector<char> candidate(found.size(), 0);
  std::vector<std::size_t> per_system(m.atom_slots(), 0);  // centres counted, by root
  for (std::size_t i = 0; i < found.size(); ++i) {
    candidate[i] = tied[i] && tied_in_ring(m, lookup, found[i].centre);
    if (!tied[i] || candidate[i]) ++per_system[root(found[i].centre.index)];
  }
  for (std::size_t i = 0; i < found.size(); ++i)
    kept[i] = candidate[i] && per_system[root(found[i].centre.index)] > 1;
  return kept;
}

std::vector<stereo::Chirality> centres(const std::vector<Atom3>& atoms, const Graph& g, const Molecule& m) {
  std::vector<stereo::Chirality> found;
  for (std::size_t a = 0; a < atoms.size(); ++a) {
    const std::vector<std::size_t>& around = g.neighbors[a];
    if (g.folded[a] || !is_centre_element(atoms[a].element)) continue;
    const auto folded = std::count_if(around.begin(), around.end(), [&](std::size_t b) { return g.folded[b] != 0; });
    std::optional<std::uint8_t> parity;
    stereo::Chirality c;
    if (around.size() == 4 && folded <= 1) {
      parity = parity_of(at(atoms[around[0]]), at(atoms[around[1]]), at(atoms[around[2]]), at(atoms[around[3]]));
      for (const std::size_t b : around) c.neighbors.push_back(g.folded[b] ? std::nullopt : g.ids[b]);
    } else if (around.size() == 3 && folded == 0 && beyond_centre(atoms, around, a, m, *g.ids[a])) {
      // The hydrogen the file states without a position, or the sulfur's
      // lone pair, lies beyond the centre, on the same side of its three
      // neighbours as the centre.
      parity = parity_of(at(atoms[around[0]]), at(atoms[around[1]]), at(atoms[around[2]]), at(atoms[a]));
      for (const std::size_t b : around) c.neighbors.push_back(g.ids[b]);
      c.neighbors.push_back(std::nullopt);
    }
    if (!parity) continue;
    c.centre = *g.ids[a];
    c.parity = *parity;
    found.push_back(std::move(c));
  }
  if (found.empty()) return found;
  // Ranked once against one set of rings and auxiliary descriptors.
  const std::vector<Ring> rings = rings::perceive(m);
  const cip::Lookup lookup = cip::Lookup::build(m, rings, cip::auxiliary(m, rings));
  // A sulfur counts as tied unless the rules tell its ligands apart: an
  // undecided ranking (a tie that a double bond in both ligands might yet
  // break) mostly hides two equal ligands, as in bis(4-acetamidophenyl)
  // sulfoxide.
  std::vector<char> tied(found.size(), 0);
  for (std::size_t i = 0; i < found.size(); ++i) {
    const cip::Ranking::Kind kind = cip::rank_with(m, lookup, found[i].centre, m.neighbors(found[i].centre)).kind;
    tied[i] = kind == cip::Ranking::Kind::Tie ||
              (kind == cip::Ranking::Kind::Undecided && lone_pair_sulfur(m, found[i].centre));
  }
  const std::vector<char> kept = across_rings(m, lookup, rings, found, tied);
  std::vector<stereo::Chirality> out;
  for (std::size_t i = 0; i < found.size(); ++i)
    if (!tied[i] || kept[i]) out.push_back(std::move(found[i]));
  return out;
}

// The first neighbour of `end` that is neither `other` nor a folded hydrogen.
std::optional<std::size_t> reference(const Graph& g, std::size_t end, std::size_t other) {
  for (const std::size_t n : g.neighbors[end])
    if (n != other && !g.folded[n]) return n;
  return std::nullopt;
}

std::vector<geom_ez::Constraint> double_bonds(const std::vector<Atom3>& atoms, const std::vector<BondPair>& bonds,
                                              const std::vector<BondOrder>& orders, const Graph& g) {
  std::vector<geom_ez::Constraint> out;
  for (std::size_t k = 0; k < bonds.size() && k < orders.size(); ++k) {
    if (orders[k] != BondOrder::Double) continue;
    const auto [a, b] = bonds[k];
    if (a >= g.ids.size() || b >= g.ids.size() || !g.ids[a] || !g.ids[b]) continue;
    const auto ra = reference(g, a, b), rb = reference(g, b, a);
    if (!ra || !rb) continue;
    const V3 axis = at(atoms[b]) - at(atoms[a]);
    const double len = length(axis);
    const V3 u = len < 1e-12 ? V3{} : axis * (1.0 / len);
    const V3 va = at(atoms[*ra]) - at(atoms[a]), vb = at(atoms[*rb]) - at(atoms[b]);
    const V3 pa = va - u * dot(va, u), pb = vb - u * dot(vb, u);
    const double dihedral = std::abs(std::atan2(dot(cross(pa, pb), u), dot(pa, pb))) * kDegrees;
    if (std::abs(dihedral - 90.0) < kTwisted) continue;
    out.push_back({*g.ids[a], *g.ids[b], *g.ids[*ra], *g.ids[*rb], dihedral < 90.0});
  }
  return out;
}

}  // namespace

bool lone_pair_sulfur(const Molecule& m, AtomId atom) {
  const Atom* a = m.atom(atom);
  return a && a->element.number == 16 && stereo::lone_pair_centre(m, atom);
}

double angle_sum(embed3d::P3 centre, embed3d::P3 a, embed3d::P3 b, embed3d::P3 c) {
  const auto angle = [&](embed3d::P3 x, embed3d::P3 y) {
    const embed3d::P3 u = x - centre, v = y - centre;
    return std::atan2(embed3d::norm(embed3d::cross(u, v)), embed3d::dot(u, v)) * kDegrees;
  };
  return angle(a, b) + angle(b, c) + angle(c, a);
}

Built build(const std::vector<Atom3>& atoms, const std::vector<BondPair>& bonds, const std::vector<BondOrder>& orders,
            const std::vector<std::int8_t>& charges, bool keep_counts) {
  const std::size_t n = atoms.size();
  auto charge_of = [&](std::size_t a) -> std::int8_t { return a < charges.size() ? charges[a] : 0; };
  Graph g;
  g.neighbors.resize(n);
  for (const auto& [i, j] : bonds) {
    if (i >= n || j >= n) continue;
    g.neighbors[i].push_back(j);
    g.neighbors[j].push_back(i);
  }
  g.folded.assign(n, 0);
  for (std::size_t a = 0; a < n; ++a) {
    const Atom3& h = atoms[a];
    g.folded[a] = h.element == 1 && !h.isotope && charge_of(a) == 0 && g.neighbors[a].size() == 1 &&
                  atoms[g.neighbors[a][0]].element != 1;
  }

  Built out;
  Molecule& m = out.molecule;
  std::vector<std::uint32_t> folded_count(n, 0);
  g.ids.assign(n, std::nullopt);
  for (std::size_t a = 0; a < n; ++a) {
    if (g.folded[a]) {
      ++folded_count[g.neighbors[a][0]];
      continue;
    }
    Atom atom;
    atom.element = Element(atoms[a].element);
    atom.isotope = atoms[a].isotope;
    atom.charge = charge_of(a);
    g.ids[a] = m.add_atom(std::move(atom));
  }
  for (std::size_t k = 0; k < bonds.size(); ++k) {
    const auto [i, j] = bonds[k];
    if (i >= n || j >= n || !g.ids[i] || !g.ids[j]) continue;
    m.add_bond(*g.ids[i], *g.ids[j], k < orders.size() ? orders[k] : BondOrder::Single, BondStereo::Plain);
  }
  // Counts the valence rules give anyway stay implicit.
  for (std::size_t a = 0; a < n; ++a) {
    if (!g.ids[a]) continue;
    const std::uint32_t count = folded_count[a] + atoms[a].hydrogens.value_or(0);
    const std::optional<std::uint8_t> h = valence::implicit_hydrogens(m, *g.ids[a]);
    if (!keep_counts && h && *h == count) continue;
    m.atom_mut(*g.ids[a])->hydrogens = static_cast<std::uint8_t>(std::min<std::uint32_t>(count, 255));
  }
  out.stereochemistry.chiralities = centres(atoms, g, m);
  out.stereochemistry.constraints = double_bonds(atoms, bonds, orders, g);
  out.atoms = std::move(g.ids);
  return out;
}

}  // namespace kelvane::formats::coords3d
