// What the source files of the last refinement share: the model as a graph
// with what each atom is (local_graph.cpp), the terms the molecule asks of
// its model (local_geometry.cpp, their angles in local_angles.cpp), the
// descent that meets them (local_refinement.cpp) and the start it needs for
// rings bonded to a metal through all their atoms (local_sandwich.cpp).
// Internal to the refinement; other modules use local_geometry.h. Atoms are
// referred to by their index in the model.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "model/molecule.h"
#include "space/conformer.h"
#include "space/embed3d.h"
#include "space/local_geometry.h"
#include "space/refinement.h"

namespace kelvane::formats::coords3d::local {

inline constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();  // no atom

// ---- The model as a graph (local_graph.cpp) ----------------------------------------

// The arrangement of an atom's bonds. A metal whose element, charge and
// ligands fix its shape has a template; other metals, hydrogens and centres
// of five or more keep the angles the embedding gave them.
enum class Shape : std::uint8_t { Linear, Trigonal, Tetrahedral, Template, Free };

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
  // Per model atom of the Template shape, the directions its ligands take;
  // empty for the others.
  std::vector<std::vector<embed3d::P3>> slots;
  // Rings bonded to one metal through every one of their atoms (a
  // sandwich's cyclopentadienyls, a half-sandwich's benzene), atoms in
  // cycle order, each with its metal; and per model atom, the metal of its
  // such ring, or none. Such a ring keeps the shape it has without the
  // metal: flat, its substituents in its plane.
  struct Hapto {
    std::size_t metal = 0;
    std::vector<std::size_t> ring;
  };
  std::vector<Hapto> hapto;
  std::vector<std::size_t> hapto_metal;

  bool aromatic_bond(std::size_t a, std::size_t b) const {
    return std::binary_search(aromatic_bonds.begin(), aromatic_bonds.end(), std::pair{std::min(a, b), std::max(a, b)});
  }
  const Link* link(std::size_t a, std::size_t b) const {
    for (const Link& l : links[a])
      if (l.atom == b) return &l;
    return nullptr;
  }
  // b is the metal a's ring is bonded to through all its atoms.
  bool hapto_pair(std::size_t a, std::size_t b) const { return hapto_metal[a] == b; }
};

inline std::pair<std::size_t, std::size_t> ordered(std::size_t a, std::size_t b) {
  return {std::min(a, b), std::max(a, b)};
}

// A trigonal atom of a pi system: a double or aromatic bond.
bool pi_atom(const Kind& k);

// The model's atoms and bonds with what each atom is: its element, shape and
// ring, and a metal's fixed shape. `m` is the molecule the model was built
// from: its live atoms are the model's first entries.
Graph graph_of(const Molecule& m, const Conformer& model);

// ---- The terms (local_geometry.cpp, local_angles.cpp) and their descent (local_refinement.cpp)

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
// Two rings bonded to one metal that is bonded to nothing else, and tied
// to each other by no bridge, held facing each other across it:
// k (1 + cos) of the angle at the metal between their centres, each the
// mean of its atoms.
struct Sandwich {
  std::size_t metal = 0;
  std::vector<std::size_t> first, second;
  double k = 0.0;
};

// Atoms three or more bonds apart pushed apart when closer than `reach`;
// the same record keeps a guarded pair beyond bond-perception reach.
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
  // Secondary and no imide (the other heavy neighbour no acyl carbon,
  // whose own oxygen would want the hydrogen too): built trans, the
  // hydrogen anti to the oxygen, wherever the drawing put it.
  bool trans = false;
};

inline constexpr double kGuard = 40.0;        // per square Angstrom within a guard's reach
inline constexpr double kGuardMargin = 0.05;  // beyond the bond perception's reach

struct Field {
  std::vector<Stretch> stretches;
  std::vector<Bend> bends;
  std::vector<Plane> planes;
  std::vector<Twist> twists;
  std::vector<Handed> handed;
  std::vector<Even> evens;
  std::vector<Sandwich> sandwiches;
  // Pairs two bonds apart kept out of each other's reach, always.
  std::vector<Contact> guards;
  std::vector<Amide> amides;
  // Per atom, the atoms one to three bonds away above it, with the number of
  // bonds, ascending.
  std::vector<std::vector<std::pair<std::size_t, std::uint8_t>>> near;
  std::vector<double> vdw;  // per atom, van der Waals radius
  std::vector<char> heavy;  // per atom, not a hydrogen
  // With Guards::Metals, per atom: a metal (or an atom without element
  // data), and the bond perception's covalent radius; empty otherwise.
  std::vector<char> metal;
  std::vector<double> radius;
  // The contact list and the points it was made for; kept by the descent.
  std::vector<Contact> contacts;
  std::vector<embed3d::P3> listed_at;
};

// The volume a . (b x c).
inline double triple(embed3d::P3 a, embed3d::P3 b, embed3d::P3 c) { return embed3d::dot(a, embed3d::cross(b, c)); }

// The terms for the model of `m`, read at the model's present points `p`
// (points_of the model); contacts are left to the descent.
Field field_of(const Molecule& m, const Conformer& model, const std::vector<embed3d::P3>& p, const Targets& t,
               Guards guards);

// The length in Angstrom the refinement gives the bond i-j, drawn with the
// order `drawn`.
double ideal_length(const Graph& g, std::size_t i, std::size_t j, BondOrder drawn);

// A ring bonded to a metal through all its atoms taken as a regular polygon
// of its mean ideal bond length, the metal at its mean ideal bond length from
// each atom: the polygon's circumradius and how far the metal sits from its
// plane (0 when the bonds cannot reach that far).
struct HaptoSize {
  double radius = 0.0;
  double height = 0.0;
};
HaptoSize hapto_size(const Graph& g, const Graph::Hapto& h);

// The rings of g.hapto on the metal, in g.hapto order, when the metal is
// bonded to their atoms and to nothing else (a sandwich, not a bent
// metallocene with its chlorides nor a half-sandwich with its carbonyls);
// empty otherwise.
std::vector<const Graph::Hapto*> rings_alone_on(const Graph& g, std::size_t metal);

// Per model atom, the angles of an aromatic atom of three aromatic rings
// that cannot lie flat (a fullerene's, a corannulene's hub): each pair of
// its neighbours lies in an aromatic ring of five to seven atoms, and the
// angles of those regular polygons, in pair order, add up to less than a
// full turn. Empty for every other atom, fused flat rings included, whose
// third pair lies only on a larger ring round the outside.
std::vector<std::vector<double>> curved_atoms(const Graph& g);

// The bends at every atom with two neighbours or more, the planes of its
// trigonal atoms and the even angles round its cage corners, read at the
// points `p` where an atom keeps the angles it has; `curved` as
// curved_atoms gives.
void add_bends(const Graph& g, const std::vector<embed3d::P3>& p, const std::vector<std::vector<double>>& curved,
               Field& f);

}  // namespace kelvane::formats::coords3d::local
