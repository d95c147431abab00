// What each atom of a 3D model is, for the last refinement: its element,
// charge, shape and rings, read from the molecule the model was built from,
// and the shape a metal's element and oxidation state fix.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <utility>

#include "chem/descriptors.h"
#include "chem/rings.h"
#include "space/embed3d.h"
#include "space/embed3d_parts.h"
#include "space/local_geometry_parts.h"
#include "stereo/stereo.h"

namespace kelvane::formats::coords3d::local {

namespace {

// ---- What each atom is -------------------------------------------------------------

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

// ---- Metal centres -------------------------------------------------------------------

// A metal's oxidation state is its formal charge plus what its anionic
// ligands take from it, counted per ligand atom: a negative charge counts
// as it stands, unless a positive neighbour makes the ligand neutral
// ([C-]#[O+]); a neutral atom counts what its lowest valence lacks without
// its bonds to metals, shared among the metals it bridges, at most the order
// of its bond to this one (one for a halide, a hydroxide or alkoxide oxygen,
// an alkyl or aryl carbon, a hydride; two for an oxo; a half for a chloride
// bridging two metals). Neutral donors count nothing: a positive atom,
// carbon monoxide however drawn, and nitrogen and phosphorus whatever
// hydrogens they are drawn with (N[Pt] is an ammine, not an amide). So
// cisplatin is Pt(II), [PtCl4]2- too, Vaska's complex Ir(I), and each
// palladium of a chloride-bridged pair Pd(II).
double anion_electrons(const Graph& g, std::size_t ligand, BondOrder to_metal) {
  const Kind& k = g.kinds[ligand];
  if (k.metal || k.charge > 0) return 0;
  if (k.charge < 0) {
    const bool balanced = std::any_of(g.links[ligand].begin(), g.links[ligand].end(),
                                      [&](const Link& l) { return g.kinds[l.atom].charge > 0; });
    return balanced ? 0 : -k.charge;
  }
  if (k.element == 7 || k.element == 15 || k.element == 33 || k.element == 51) return 0;
  double used = 0.0;
  std::size_t others = 0, metals = 0;
  bool oxygen = false;
  for (const Link& l : g.links[ligand]) {
    if (g.kinds[l.atom].metal) {
      ++metals;
      continue;
    }
    used += valence_of(l.order);
    ++others;
    oxygen = g.kinds[l.atom].element == 8;
  }
  if (k.element == 6 && others == 1 && oxygen) return 0;
  const std::span<const std::uint8_t> valences = Element(k.element).valences();
  if (valences.empty()) return 0;
  const double lacking = std::floor(static_cast<double>(valences.front()) - used + 1e-9);
  const double shared = lacking / static_cast<double>(std::max<std::size_t>(metals, 1));
  return std::clamp(shared, 0.0, std::floor(valence_of(to_metal)));
}

// None when bridging ligands leave a fraction.
std::optional<int> oxidation_state(const Graph& g, std::size_t metal) {
  double state = g.kinds[metal].charge;
  for (const Link& l : g.links[metal]) state += anion_electrons(g, l.atom, l.order);
  const double whole = std::round(state);
  if (!(std::abs(state - whole) < 1e-6)) return std::nullopt;
  return static_cast<int>(whole);
}

// The alkali and alkaline-earth metals bond ionically, with no shape of
// their own: calcium held by EDTA's five-membered rings on an octahedron's
// right angles would squeeze its bonds and draw the ring carbons into
// bonding reach.
bool s_block(std::uint8_t element) {
  constexpr std::uint8_t kAlkaliAndAlkalineEarth[] = {3, 4, 11, 12, 19, 20, 37, 38, 55, 56, 87, 88};
  return std::find(std::begin(kAlkaliAndAlkalineEarth), std::end(kAlkaliAndAlkalineEarth), element) !=
         std::end(kAlkaliAndAlkalineEarth);
}

bool halogen(std::uint8_t element) { return element == 9 || element == 17 || element == 35 || element == 53; }

// A shape of two or four ligands the element and oxidation state fix.
enum class LowCoordination : std::uint8_t { Open, Linear, Square, Tetrahedral };

// The d8 centres Pt(II), Pd(II), Au(III), Rh(I) and Ir(I) with four ligands
// are square planar, and so is Cu(II), whose d9 shell pulls a fourfold
// centre flat; the d10 centres Zn(II), Cd(II), Hg(II), Cu(I), Ag(I), Au(I),
// Ni(0), Pd(0) and Pt(0) with four are tetrahedral, as are Ni(II), Co(II),
// Fe(II) and Mn(II) with four halides, too weak a field to pair their
// electrons; Hg(II), Zn(II), Au(I), Ag(I) and Cu(I) with two are linear.
// Ni(II) with other ligands may take either shape: open.
LowCoordination low_coordination(std::uint8_t element, std::size_t count, std::optional<int> state, bool halides) {
  const bool four = count == 4, two = count == 2;
  switch (element) {
    case 46:
    case 78:
      if (four && state == 2) return LowCoordination::Square;
      if (four && state == 0) return LowCoordination::Tetrahedral;
      break;
    case 45:
    case 77:
      if (four && state == 1) return LowCoordination::Square;
      break;
    case 79:
      if (four && state == 3) return LowCoordination::Square;
      if (two && state == 1) return LowCoordination::Linear;
      if (four && state == 1) return LowCoordination::Tetrahedral;
      break;
    case 30:
    case 80:
      if (two && state == 2) return LowCoordination::Linear;
      if (four && state == 2) return LowCoordination::Tetrahedral;
      break;
    case 48:
      if (four && state == 2) return LowCoordination::Tetrahedral;
      break;
    case 29:
      if (two && state == 1) return LowCoordination::Linear;
      if (four && state == 1) return LowCoordination::Tetrahedral;
      if (four && state == 2) return LowCoordination::Square;
      break;
    case 47:
      if (two && state == 1) return LowCoordination::Linear;
      if (four && state == 1) return LowCoordination::Tetrahedral;
      break;
    case 28:
      if (four && (state == 0 || (state == 2 && halides))) return LowCoordination::Tetrahedral;
      break;
    case 25:
    case 26:
    case 27:
      if (four && state == 2 && halides) return LowCoordination::Tetrahedral;
      break;
    default: break;
  }
  return LowCoordination::Open;
}

// A metal bonded to both ends of a ligand's bond, as the alkene of Zeise's
// salt, whose two atoms share one site.
bool shares_a_site(const Graph& g, std::size_t metal) {
  const std::vector<Link>& around = g.links[metal];
  for (std::size_t i = 0; i < around.size(); ++i)
    for (std::size_t j = i + 1; j < around.size(); ++j)
      if (g.link(around[i].atom, around[j].atom)) return true;
  return false;
}

// The shape of a metal centre where the element, its oxidation state and
// the number of ligands settle it: two and four ligands as
// low_coordination gives; five make a trigonal bipyramid and six an
// octahedron whatever the metal, but for the alkali and alkaline-earth
// metals. Elsewhere (a centre whose tetrahedral configuration is stated,
// one that shares a site, a two-coordinate centre in a ring of up to seven
// atoms) the shape is left open and the centre keeps the angles it was
// built with.
void fix_metal_shape(std::size_t metal, Graph& g) {
  Kind& k = g.kinds[metal];
  if (!Element(k.element).is_metal() || shares_a_site(g, metal)) return;
  const std::vector<Link>& around = g.links[metal];
  const std::size_t count = around.size();
  if ((count == 5 || count == 6) && !s_block(k.element)) {
    k.shape = Shape::Template;
    g.slots[metal] = embed3d::detail::template_directions(count);
    return;
  }
  if (count != 2 && count != 4) return;
  const bool halides = std::all_of(around.begin(), around.end(), [&](const Link& l) {
    return halogen(g.kinds[l.atom].element);
  });
  switch (low_coordination(k.element, count, oxidation_state(g, metal), halides)) {
    case LowCoordination::Open: break;
    case LowCoordination::Linear: {
      // A ring of up to seven atoms cannot take both bonds in a straight line.
      const bool ring = std::any_of(g.rings_of[metal].begin(), g.rings_of[metal].end(),
                                    [&](std::size_t r) { return g.rings[r].size() <= 7; });
      if (!ring) k.shape = Shape::Linear;
      break;
    }
    case LowCoordination::Square:
      k.shape = Shape::Template;
      g.slots[metal] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
      break;
    case LowCoordination::Tetrahedral: {
      constexpr double a = 0.5773502691896258;
      k.shape = Shape::Template;
      g.slots[metal] = {{a, a, a}, {a, -a, -a}, {-a, a, -a}, {-a, -a, a}};
      break;
    }
  }
}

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
      // The metal of a ring bonded to it through all its atoms takes no
      // part in the shape of the ring's atoms.
      const std::size_t metals = g.hapto_metal[k] == kNone ? 0 : 1;
      if (g.links[k].size() - metals <= 3) x.shape = Shape::Trigonal;
    }
  }
  // A stated nitrogen centre keeps its pyramid; an aziridine nitrogen cannot flatten.
  std::vector<char> stated(n, 0);
  for (const stereo::Chirality& c : stereo::snapshot(m))
    if (m.is_live(c.centre)) stated[position[c.centre.index]] = 1;
  g.slots.assign(g.links.size(), {});
  for (std::size_t k = 0; k < n; ++k)
    if (g.kinds[k].metal && !stated[k]) fix_metal_shape(k, g);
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

// A ring of carbons made aromatic by a charged carbon (the cyclopentadienide
// anion, the tropylium cation), which the plain test does not count: every
// other atom has its double bond inside the ring, and the charged carbons
// (two pi electrons for an anion, none for a cation) bring the count to a
// Hückel number.
bool aromatic_ring_ion(const Molecule& m, const std::vector<AtomId>& ring) {
  std::size_t electrons = 0;
  bool charged = false;
  for (const AtomId a : ring) {
    const Atom& atom = *m.atom(a);
    std::optional<AtomId> partner;
    for (const BondId bid : m.bonds_of(a)) {
      const Bond& b = *m.bond(bid);
      if (b.order == BondOrder::Double) partner = b.other(a);
      if (b.order == BondOrder::Triple || b.order == BondOrder::Aromatic || b.order == BondOrder::Quadruple)
        return false;
    }
    if (partner) {
      if (std::find(ring.begin(), ring.end(), *partner) == ring.end()) return false;
      ++electrons;
      continue;
    }
    if (atom.element.number != 6 || (atom.charge != -1 && atom.charge != 1)) return false;
    charged = true;
    electrons += atom.charge == -1 ? 2 : 0;
  }
  return charged && electrons % 4 == 2;
}

// The rings of g.hapto: per metal atom of the molecule, the atoms it is
// bonded to that are not metals, taken as a graph by their bonds to each
// other; each part of that graph in which every atom has exactly two such
// bonds is a ring bonded to the metal through all its atoms. A ligand bonded
// at two or three atoms (an alkene, an allyl) makes no ring and is left out.
void find_hapto_rings(const Molecule& m, const std::vector<AtomId>& ids, Graph& g) {
  const std::size_t n = g.molecule_atoms;
  g.hapto_metal.assign(g.links.size(), kNone);
  auto metal = [&](std::size_t a) { return a < n && m.atom(ids[a])->element.is_metal(); };
  std::vector<char> member(g.links.size(), 0), seen(g.links.size(), 0);
  for (std::size_t c = 0; c < n; ++c) {
    if (!metal(c)) continue;
    std::vector<std::size_t> ligands;
    for (const Link& l : g.links[c])
      if (l.atom < n && !metal(l.atom)) ligands.push_back(l.atom);
    for (const std::size_t a : ligands) member[a] = 1;
    auto degree = [&](std::size_t a) {
      return std::count_if(g.links[a].begin(), g.links[a].end(), [&](const Link& l) { return member[l.atom] != 0; });
    };
    for (const std::size_t start : ligands) {
      if (seen[start]) continue;
      std::vector<std::size_t> ring{start};
      seen[start] = 1;
      bool cycle = degree(start) == 2;
      for (std::size_t at = start, before = kNone;;) {
        std::size_t next = kNone;
        for (const Link& l : g.links[at])
          if (member[l.atom] && l.atom != before && (next == kNone || !seen[l.atom])) next = l.atom;
        if (next == kNone || next == start) break;
        if (seen[next]) {
          cycle = false;
          break;
        }
        seen[next] = 1;
        cycle = cycle && degree(next) == 2;
        ring.push_back(next);
        before = at;
        at = next;
      }
      if (!cycle || ring.size() < 3) continue;
      for (const std::size_t a : ring) g.hapto_metal[a] = c;
      g.hapto.push_back({c, std::move(ring)});
    }
    for (const std::size_t a : ligands) member[a] = seen[a] = 0;
  }
}

}  // namespace

bool pi_atom(const Kind& k) { return k.shape == Shape::Trigonal && (k.multiple || k.aromatic); }

std::vector<const Graph::Hapto*> rings_alone_on(const Graph& g, std::size_t metal) {
  std::vector<const Graph::Hapto*> rings;
  std::size_t members = 0;
  for (const Graph::Hapto& h : g.hapto)
    if (h.metal == metal) {
      rings.push_back(&h);
      members += h.ring.size();
    }
  if (members != g.links[metal].size()) rings.clear();
  return rings;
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
    if (descriptors::is_aromatic_ring_marked(m, ring_atoms, r.atoms) || aromatic_ring_ion(m, r.atoms)) {
      for (std::size_t q = 0; q < ring.size(); ++q) {
        in_aromatic_ring[ring[q]] = 1;
        g.aromatic_bonds.push_back(ordered(ring[q], ring[(q + 1) % ring.size()]));
      }
    }
    g.rings.push_back(std::move(ring));
  }
  // A ring bonded to a metal through all its atoms is flat like an
  // aromatic one, whatever its drawn bonds.
  find_hapto_rings(m, ids, g);
  for (const Graph::Hapto& h : g.hapto)
    for (std::size_t q = 0; q < h.ring.size(); ++q) {
      in_aromatic_ring[h.ring[q]] = 1;
      g.aromatic_bonds.push_back(ordered(h.ring[q], h.ring[(q + 1) % h.ring.size()]));
    }
  std::sort(g.aromatic_bonds.begin(), g.aromatic_bonds.end());
  g.aromatic_bonds.erase(std::unique(g.aromatic_bonds.begin(), g.aromatic_bonds.end()), g.aromatic_bonds.end());
  classify(m, ids, position, in_aromatic_ring, g);
  return g;
}

}  // namespace kelvane::formats::coords3d::local
