#include "space/conformer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <tuple>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "chem/valence.h"
#include "space/embed3d.h"
#include "space/embed3d_parts.h"
#include "space/local_geometry.h"
#include "space/perception.h"
#include "space/refinement.h"
#include "stereo/stereo.h"
#include "text/text.h"

namespace kelvane::formats::coords3d {

namespace {

using embed3d::P3;
using embed3d::cross;
using embed3d::dot;
using embed3d::norm;
using embed3d::turn;

constexpr double kDegree = 0.017453292519943295;
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Closer than this, two atoms that are not 1-2 or 1-3 neighbours clash.
constexpr double kClash = 1.8;
// Larger models keep the branches as placed: the branch score looks at all pairs.
constexpr std::size_t kBranchReliefAtoms = 400;

P3 unit(P3 v) {
  const double length = norm(v);
  return length < 1e-12 ? P3{} : v / length;
}

P3 perpendicular(P3 v) {
  const P3 h = std::abs(v.x) < 0.9 ? P3{1, 0, 0} : P3{0, 1, 0};
  const P3 p = cross(v, h);
  const double length = norm(p);
  return length < 1e-12 ? P3{} : p / length;
}

P3 point(const Placed& a) { return {a.x, a.y, a.z}; }
void set_point(Placed& a, P3 p) {
  a.x = p.x;
  a.y = p.y;
  a.z = p.z;
}

bool is_added_hydrogen(const Placed& a) { return a.element == 1 && a.parent.has_value(); }

// ---- Hydrogen placement -----------------------------------------------------

enum class Shape : std::uint8_t { Linear, Trigonal, Tetrahedral };
enum class Reference : std::uint8_t { LonePair, FirstHydrogen, FirstOtherNeighbour };

// How an atom with one neighbour turns its hydrogens against that neighbour.
struct PairRow {
  std::uint8_t x = 0;
  std::uint8_t y = 0;
  double angle = 0.0;  // degrees
  Reference x_reference = Reference::LonePair;
  Reference y_reference = Reference::LonePair;
};

constexpr std::array<PairRow, 7> kPairs = {{
    {7, 7, 90.0, Reference::LonePair, Reference::LonePair},
    {15, 15, 90.0, Reference::LonePair, Reference::LonePair},
    {8, 8, 112.0, Reference::FirstHydrogen, Reference::FirstOtherNeighbour},
    {16, 16, 85.0, Reference::FirstHydrogen, Reference::FirstOtherNeighbour},
    {34, 34, 87.0, Reference::FirstHydrogen, Reference::FirstOtherNeighbour},
    {8, 7, 180.0, Reference::FirstHydrogen, Reference::LonePair},
    {7, 8, 180.0, Reference::LonePair, Reference::FirstOtherNeighbour},
}};

bool only_single_bonds(const Molecule& m, AtomId a) {
  for (const BondId bid : m.bonds_of(a))
    if (const Bond* b = m.bond(bid); b && b->order != BondOrder::Single) return false;
  return true;
}

Shape shape_of(const Molecule& m, AtomId x) {
  std::size_t doubles = 0;
  bool triple = false, aromatic = false;
  for (const BondId bid : m.bonds_of(x)) {
    const Bond* b = m.bond(bid);
    if (!b) continue;
    doubles += b->order == BondOrder::Double;
    triple = triple || b->order == BondOrder::Triple;
    aromatic = aromatic || b->order == BondOrder::Aromatic;
  }
  if (triple || doubles >= 2) return Shape::Linear;
  if (doubles == 1 || aromatic) return Shape::Trigonal;
  return Shape::Tetrahedral;
}

// Candidate hydrogen directions from the neighbour directions u and the
// in-plane reference p (used with one neighbour).
std::vector<P3> directions(Shape shape, const std::vector<P3>& u, P3 p) {
  std::vector<P3> d;
  if (u.empty()) {
    constexpr double a = 0.5773502691896258;
    switch (shape) {
      case Shape::Linear: d = {{1, 0, 0}, {-1, 0, 0}}; break;
      case Shape::Trigonal: d = {{1, 0, 0}, {-0.5, 0.866025, 0}, {-0.5, -0.866025, 0}}; break;
      case Shape::Tetrahedral: d = {{a, a, a}, {a, -a, -a}, {-a, a, -a}, {-a, -a, a}}; break;
    }
  } else if (shape == Shape::Linear) {
    d = {-u[0]};
  } else if (shape == Shape::Trigonal) {
    constexpr double c = -0.4999999999999998, s = 0.8660254037844387;
    if (u.size() == 1)
      d = {c * u[0] - s * p, c * u[0] + s * p};
    else
      d = {-(u[0] + u[1])};
  } else if (u.size() == 1) {
    const P3 side = cross(u[0], p);
    for (const double phi : {180.0, 300.0, 60.0}) {
      const double r = phi * kDegree;
      d.push_back(0.9428161427317179 * (std::cos(r) * p + std::sin(r) * side) - 0.33331324756823727 * u[0]);
    }
  } else if (u.size() == 2) {
    const P3 sum = u[0] + u[1];
    P3 mid = unit(-sum), w = unit(cross(u[0], u[1]));
    if (norm(sum) < 1e-12 || norm(mid) < 0.5 || norm(w) < 0.5) {
      mid = perpendicular(u[0]);
      w = unit(cross(u[0], perpendicular(u[0])));
    }
    d = {0.5773589665155304 * mid + 0.8164904309201172 * w, 0.5773589665155304 * mid - 0.8164904309201172 * w};
  } else {
    const P3 s = u[0] + u[1] + u[2];
    d = {norm(s) < 0.2 ? unit(cross(u[1] - u[0], u[2] - u[0])) : -s};
  }
  for (P3& v : d) v = unit(v);
  return d;
}

struct Placer {
  const Molecule& m;
  const std::vector<AtomId>& ids;
  Conformer& c;
  std::vector<std::size_t> index;                 // per atom slot: conformer index of a molecule atom
  std::vector<std::optional<P3>> first_hydrogen;  // per atom slot
  std::vector<char> done;                         // per atom slot
  std::vector<std::vector<std::size_t>> bonds_at;  // per conformer atom: its conformer bonds so far

  Placer(const Molecule& mol, const std::vector<AtomId>& atom_ids, Conformer& conformer)
      : m(mol),
        ids(atom_ids),
        c(conformer),
        index(mol.atom_slots(), 0),
        first_hydrogen(mol.atom_slots()),
        done(mol.atom_slots(), 0),
        bonds_at(conformer.atoms.size()) {
    for (std::size_t j = 0; j < ids.size(); ++j) index[ids[j].index] = j;
    for (std::size_t k = 0; k < c.bonds.size(); ++k) {
      bonds_at[c.bonds[k].first].push_back(k);
      bonds_at[c.bonds[k].second].push_back(k);
    }
  }

  P3 at(AtomId a) const { return point(c.atoms[index[a.index]]); }

  std::uint8_t hydrogens(AtomId a) const { return valence::implicit_hydrogens(m, a).value_or(0); }

  std::optional<PairRow> pair_row(AtomId x) const {
    const std::vector<AtomId> nbrs = m.neighbors(x);
    if (nbrs.size() != 1 || !m.is_live(nbrs[0])) return std::nullopt;
    const AtomId y = nbrs[0];
    if (!only_single_bonds(m, x) || !only_single_bonds(m, y)) return std::nullopt;
    const std::uint8_t ex = m.atom(x)->element.number, ey = m.atom(y)->element.number;
    for (const PairRow& row : kPairs)
      if (row.x == ex && row.y == ey) return row;
    return std::nullopt;
  }

  // The direction the hydrogens are set against: a substituent of the first
  // neighbour (or of the far end of a cumulene through it), a quarter turn
  // round for an even cumulene.
  std::optional<P3> reference(AtomId x, const std::vector<AtomId>& nbrs) const {
    if (nbrs.empty()) return std::nullopt;
    const AtomId y = nbrs[0];
    AtomId end = y, before = x;
    std::size_t doubles = 1;
    const auto bid = m.bond_between(x, y);
    if (bid && m.bond(*bid)->order == BondOrder::Double && m.neighbors(y).size() == 2) {
      const embed3d::Chain chain = embed3d::cumulene_end(m, x, y);
      end = chain.end;
      before = chain.atoms[chain.atoms.size() - 2];
      doubles = chain.double_bonds;
    }
    std::optional<P3> r;
    for (const AtomId z : m.neighbors(end))
      if (z != before && z != x) {
        r = at(z) - at(end);
        break;
      }
    if (!r && first_hydrogen[end.index]) r = *first_hydrogen[end.index] - at(end);
    if (r && doubles % 2 == 0) r = cross(unit(at(end) - at(x)), *r);
    return r;
  }

  // Far ends of the model's bonds at y so far, other than x.
  std::vector<P3> others_at(AtomId y, AtomId x) const {
    std::vector<P3> out;
    const std::size_t iy = index[y.index], ix = index[x.index];
    for (const std::size_t k : bonds_at[iy]) {
      const PlacedBond& b = c.bonds[k];
      const std::size_t far = b.first == iy ? b.second : b.first;
      if (far != ix) out.push_back(point(c.atoms[far]));
    }
    return out;
  }

  // Turns the directions about x-y so that the torsion between x's reference
  // and y's is the row's angle, taken negative.
  void turn_against_partner(AtomId x, const PairRow& row, P3 u0, std::vector<P3>& d, std::size_t n) const {
    const AtomId y = m.neighbors(x)[0];
    if (!(done[y.index] || hydrogens(y) == 0)) return;
    const P3 px = at(x), py = at(y);
    const P3 axis = unit(py - px);
    const std::vector<P3> w = others_at(y, x);
    P3 hx;
    if (row.x_reference == Reference::LonePair) {
      P3 sum = u0;
      for (std::size_t i = 0; i < n; ++i) sum = sum + d[i];
      hx = -sum;
    } else {
      hx = d[0];
    }
    P3 hy;
    if (row.y_reference == Reference::LonePair) {
      P3 sum = unit(px - py);
      for (const P3& o : w) sum = sum + unit(o - py);
      hy = -sum;
    } else {
      if (w.empty()) return;
      hy = w[0] - py;
    }
    const P3 flat_x = hx - dot(hx, axis) * axis, flat_y = hy - dot(hy, axis) * axis;
    if (norm(flat_x) <= 1e-6 || norm(flat_y) <= 1e-6) return;
    const P3 target = turn(unit(flat_y), axis, row.angle * kDegree);
    const P3 hat = unit(flat_x);
    const double angle = std::atan2(dot(axis, cross(hat, target)), dot(hat, target));
    for (std::size_t i = 0; i < n; ++i) d[i] = turn(d[i], axis, angle);
  }

  void place(AtomId x) {
    const std::uint8_t h = hydrogens(x);
    if (h == 0) return;
    const std::vector<AtomId> nbrs = m.neighbors(x);
    const P3 px = at(x);
    std::vector<P3> u;
    for (const AtomId n : nbrs) u.push_back(unit(at(n) - px));
    const std::optional<P3> r = reference(x, nbrs);
    P3 p{};
    if (!u.empty()) {
      if (r) p = unit(*r - dot(*r, u[0]) * u[0]);
      if (!r || norm(p) <= 0.5) p = perpendicular(u[0]);
    }
    std::vector<P3> d = directions(shape_of(m, x), u, p);
    const std::size_t n = std::min<std::size_t>(h, d.size());
    if (const auto row = pair_row(x)) turn_against_partner(x, *row, u.empty() ? P3{} : u[0], d, n);

    const Atom& atom = *m.atom(x);
    const double length = hydrogen_bond_length(atom.element.number);
    const std::size_t parent = index[x.index];
    for (std::size_t i = 0; i < n; ++i) {
      Placed hydrogen;
      set_point(hydrogen, px + d[i] * length);
      hydrogen.parent = x;
      hydrogen.element = 1;
      c.atoms.push_back(hydrogen);
      bonds_at.emplace_back();
      const std::size_t hi = c.atoms.size() - 1;
      c.bonds.push_back({parent, hi, BondOrder::Single});
      bonds_at[parent].push_back(c.bonds.size() - 1);
      bonds_at[hi].push_back(c.bonds.size() - 1);
      if (i == 0) first_hydrogen[x.index] = point(hydrogen);
    }
    done[x.index] = 1;
  }

  // Atoms turned against a partner come last, so that the partner has its
  // hydrogens first.
  void run() {
    for (const AtomId x : ids)
      if (!pair_row(x)) place(x);
    for (const AtomId x : ids)
      if (pair_row(x)) place(x);
  }
};

// ---- Branch clashes ---------------------------------------------------------

// The closest approach of two atoms that are neither bonded nor share a
// neighbour; infinity when there is none. Distances that are not numbers are
// ignored.
double branch_score(const Conformer& c, const std::vector<std::vector<std::size_t>>& adj,
                    std::vector<std::size_t>& stamp) {
  const std::size_t n = c.atoms.size();
  double best = kInfinity;  // squared
  for (std::size_t i = 0; i < n; ++i) {
    for (const std::size_t a : adj[i]) {
      stamp[a] = i + 1;
      for (const std::size_t b : adj[a]) stamp[b] = i + 1;
    }
    const P3 pi = point(c.atoms[i]);
    for (std::size_t j = i + 1; j < n; ++j) {
      const P3 d = point(c.atoms[j]) - pi;
      const double sq = dot(d, d);
      if (!(sq < best) || stamp[j] == i + 1) continue;
      best = sq;
    }
  }
  return best == kInfinity ? kInfinity : std::sqrt(best);
}

void relieve_branch_clashes(Conformer& c) {
  if (c.atoms.size() > kBranchReliefAtoms) return;
  const auto adj = neighbours_in(c);
  std::vector<std::size_t> stamp(c.atoms.size(), 0);
  std::vector<char> seen(c.atoms.size(), 0);
  for (int pass = 0; pass < 3; ++pass) {
    double best = branch_score(c, adj, stamp);
    if (best >= kClash) return;
    for (const PlacedBond& bond : c.bonds) {
      const std::size_t i = bond.first, j = bond.second;
      if (bond.order != BondOrder::Single || adj[i].size() < 2 || adj[j].size() < 2) continue;
      const std::vector<std::size_t> side_i = side_of(adj, i, j, seen);
      if (seen[j]) continue;  // a ring bond
      const std::vector<std::size_t> side_j = side_of(adj, j, i, seen);
      const bool turn_i = side_i.size() < side_j.size();
      const std::vector<std::size_t>& moving = turn_i ? side_i : side_j;
      const P3 pivot = point(c.atoms[turn_i ? j : i]);
      const P3 axis = turn_i ? unit(point(c.atoms[i]) - pivot) : unit(point(c.atoms[j]) - pivot);
      std::vector<P3> saved;
      for (const std::size_t k : moving) saved.push_back(point(c.atoms[k]));
      auto put = [&](int step) {
        for (std::size_t k = 0; k < moving.size(); ++k)
          set_point(c.atoms[moving[k]], pivot + turn(saved[k] - pivot, axis, step * 30.0 * kDegree));
      };
      int best_step = 0;
      for (int step = 1; step <= 11; ++step) {
        put(step);
        const double score = branch_score(c, adj, stamp);
        if (score - best > 1e-6) {
          best = score;
          best_step = step;
        }
      }
      if (best_step > 0)
        put(best_step);
      else
        for (std::size_t k = 0; k < moving.size(); ++k) set_point(c.atoms[moving[k]], saved[k]);
    }
  }
}

// ---- Hydrogen clashes ----------------------------------------------------------

// Wide enough that some other atom (one across the rotor's bond) nearly
// always lies within it, so that the grid gives the exact closest approach.
constexpr double kRotorCell = 4.0;

struct Rotor {
  std::size_t g = 0;
  std::size_t b = 0;
  std::vector<std::size_t> hydrogens;
};

// The closest approach of the rotor's hydrogens to every atom but the rotor's
// own; infinity when there is none.
double rotor_score(const Conformer& c, const Rotor& r, const std::vector<P3>& at, embed3d::detail::Cells& cells) {
  auto mine = [&](std::size_t a) {
    return a == r.g || a == r.b || std::find(r.hydrogens.begin(), r.hydrogens.end(), a) != r.hydrogens.end();
  };
  double best = kInfinity;  // squared
  auto consider = [&](P3 h, std::size_t a) {
    if (mine(a)) return;
    const P3 d = point(c.atoms[a]) - h;
    const double sq = dot(d, d);
    if (sq < best) best = sq;
  };
  for (const P3& h : at) cells.near(h, [&](std::size_t a) { consider(h, a); });
  // Nothing within one edge: the closest may lie anywhere.
  if (!(best <= kRotorCell * kRotorCell))
    for (const P3& h : at)
      for (std::size_t a = 0; a < c.atoms.size(); ++a) consider(h, a);
  return best == kInfinity ? kInfinity : std::sqrt(best);
}

void relieve_hydrogen_clashes(Conformer& c) {
  const auto adj = neighbours_in(c);
  std::vector<P3> now;
  for (const Placed& a : c.atoms) now.push_back(point(a));
  embed3d::detail::Cells cells(now, kRotorCell);
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t g = 0; g < c.atoms.size(); ++g) {
      Rotor r{g, 0, {}};
      std::size_t others = 0;
      for (const std::size_t a : adj[g]) {
        if (is_added_hydrogen(c.atoms[a]))
          r.hydrogens.push_back(a);
        else {
          r.b = a;
          ++others;
        }
      }
      if (r.hydrogens.empty() || others != 1) continue;
      std::vector<P3> saved;
      for (const std::size_t h : r.hydrogens) saved.push_back(point(c.atoms[h]));
      double best = rotor_score(c, r, saved, cells);
      if (best >= kClash) continue;
      const P3 pivot = point(c.atoms[g]);
      const P3 axis = unit(pivot - point(c.atoms[r.b]));
      std::vector<P3> trial(saved.size()), chosen = saved;
      for (int step = 1; step <= 35; ++step) {
        for (std::size_t k = 0; k < saved.size(); ++k)
          trial[k] = pivot + turn(saved[k] - pivot, axis, step * 10.0 * kDegree);
        const double score = rotor_score(c, r, trial, cells);
        if (score - best > 1e-6) {
          best = score;
          chosen = trial;
        }
      }
      for (std::size_t k = 0; k < r.hydrogens.size(); ++k) {
        cells.move(r.hydrogens[k], chosen[k]);
        set_point(c.atoms[r.hydrogens[k]], chosen[k]);
      }
    }
  }
}

// ---- Separate structures ----------------------------------------------------------

std::size_t find_root(std::vector<std::size_t>& parent, std::size_t a) {
  std::size_t root = a;
  while (parent[root] != root) root = parent[root];
  while (parent[a] != root) {
    const std::size_t next = parent[a];
    parent[a] = root;
    a = next;
  }
  return root;
}

// Structures side by side along +x, 4 Angstrom apart, each centred in y and z.
void separate_components(Conformer& c) {
  const std::size_t n = c.atoms.size();
  std::vector<std::size_t> parent(n);
  for (std::size_t i = 0; i < n; ++i) parent[i] = i;
  for (const PlacedBond& b : c.bonds) parent[find_root(parent, b.first)] = find_root(parent, b.second);
  std::vector<std::size_t> slot(n, n);  // per root: its component
  std::vector<std::vector<std::size_t>> components;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t root = find_root(parent, i);
    if (slot[root] == n) {
      slot[root] = components.size();
      components.emplace_back();
    }
    components[slot[root]].push_back(i);
  }
  if (components.size() <= 1) return;
  double offset = 0.0;
  for (const std::vector<std::size_t>& comp : components) {
    double min_x = kInfinity, max_x = -kInfinity, sum_y = 0.0, sum_z = 0.0;
    for (const std::size_t i : comp) {
      min_x = std::min(min_x, c.atoms[i].x);
      max_x = std::max(max_x, c.atoms[i].x);
      sum_y += c.atoms[i].y;
      sum_z += c.atoms[i].z;
    }
    const double count = static_cast<double>(comp.size());
    const double mean_y = sum_y / count, mean_z = sum_z / count;
    for (const std::size_t i : comp) {
      c.atoms[i].x = c.atoms[i].x - min_x + offset;
      c.atoms[i].y -= mean_y;
      c.atoms[i].z -= mean_z;
    }
    offset += (max_x - min_x) + 4.0;
  }
}

// ---- The model ----------------------------------------------------------------------

// The molecule's atoms at the given points, its bonds, hydrogens at ideal
// places, and clashes eased.
Conformer built(const Molecule& m, const std::vector<AtomId>& ids, const std::vector<P3>& points) {
  Conformer c;
  c.atoms.reserve(ids.size());
  for (std::size_t j = 0; j < ids.size(); ++j) {
    const Atom& a = *m.atom(ids[j]);
    Placed placed;
    set_point(placed, points[j]);
    placed.isotope = a.isotope;
    placed.source = ids[j];
    placed.element = a.element.number;
    placed.charge = a.charge;
    c.atoms.push_back(placed);
  }
  std::vector<std::size_t> index(m.atom_slots(), 0);
  for (std::size_t j = 0; j < ids.size(); ++j) index[ids[j].index] = j;
  for (const BondId bid : m.bond_ids()) {
    const Bond& b = *m.bond(bid);
    if (b.order != BondOrder::Hydrogen) c.bonds.push_back({index[b.first.index], index[b.second.index], b.order});
  }
  place_rings_on_metals(m, c);
  Placer(m, ids, c).run();
  relieve_branch_clashes(c);
  relieve_hydrogen_clashes(c);
  return c;
}

// ---- Models that would read back as something else ----------------------------

// The first six items joined with ", ", and how many more there are.
std::string listed(const std::vector<std::string>& items) {
  constexpr std::size_t kNamed = 6;
  std::string out;
  for (std::size_t k = 0; k < items.size() && k < kNamed; ++k) out += (k == 0 ? "" : ", ") + items[k];
  if (items.size() > kNamed) out += fmt::format(", {} more", items.size() - kNamed);
  return out;
}

std::string unfaithful_note(const Unshown& u) {
  std::vector<std::string> what;
  if (!u.configurations.empty())
    what.push_back(fmt::format("{} of the stated configurations not shown: {}", u.configurations.size(),
                               listed(u.configurations)));
  if (!u.contacts.empty())
    what.push_back(fmt::format("{} atom pair{} bonded or apart against the drawing: {}", u.contacts.size(),
                               u.contacts.size() == 1 ? "" : "s", listed(u.contacts)));
  return fmt::format("Kelvane could not build a 3D model that reads back as drawn ({}).", fmt::join(what, "; "));
}

// The model is relaxed again, from the drawing, from its mirror image and
// from the model itself, until an attempt reads back as drawn. When none
// does, the attempt with the fewest faults is kept (the earliest on a tie,
// so the quick model when no attempt does better). Some stated structures
// cannot be built at all (a bridgehead turned inside its bicycle). Returns
// the faults of the model kept.
Faults mend(const Molecule& m, const embed3d::detail::Constraints& c, const Targets& wanted, Faults found,
            Conformer& model) {
  Conformer best = model;
  for (const Start start : {Start::Drawing, Start::Mirror, Start::Model}) {
    Conformer again = model;
    refine(m, c, wanted, start, again);
    const Faults f = faults(wanted, again);
    if (f.total() < found.total()) {
      best = std::move(again);
      found = f;
    }
    if (found.total() == 0) break;
  }
  model = std::move(best);
  return found;
}

// Whether the settled model reads back at least as well as the one before:
// no fault more of either kind, or a contact traded for a stated
// configuration that the model then does not show, which the note names.
bool no_worse(const Faults& settled, const Faults& before) {
  const bool each = settled.stereo <= before.stereo && settled.contacts <= before.contacts;
  const bool traded = settled.total() <= before.total() && settled.contacts < before.contacts;
  return each || traded;
}

bool has_metal(const Molecule& m) {
  for (const AtomId a : m.atom_ids())
    if (m.atom(a)->element.is_metal()) return true;
  return false;
}

// The last refinement gives the model the molecule's own bond lengths,
// angles and planes. It is kept only when the model still reads back no
// worse than before; returns the faults of the model kept. When the model
// kept would read back with atoms bonded or apart against the drawing and
// holds a metal, whose large radius its neighbours' weak contacts let atoms
// come within, the refinement runs again with such atoms held beyond it.
Faults settle(const Molecule& m, const Targets& wanted, Faults found, Conformer& model) {
  const Conformer before = model;
  for (const Guards guards : {Guards::Cages, Guards::Metals}) {
    if (guards == Guards::Metals && (found.contacts == 0 || !has_metal(m))) break;
    Conformer settled = before;
    refine_local_geometry(m, wanted, settled, guards);
    const Faults f = faults(wanted, settled);
    const bool better = guards == Guards::Cages ? no_worse(f, found)
                                                : f.contacts < found.contacts && f.total() <= found.total();
    if (!better) continue;
    model = std::move(settled);
    found = f;
  }
  return found;
}

// A model that still does not read back as drawn may owe it to the drawing:
// where a substituent is drawn can set the centres it leaves unstated so
// that a cage cannot close (a bridged enediyne's ring folded onto its own
// bridge). It is built once more from the drawing's rings alone, every
// other atom gathered on them, and settled; kept when it has fewer faults.
// Models that read back as drawn never come here.
Faults rebuild_from_rings(const Molecule& m, const embed3d::detail::Constraints& c, const Targets& wanted,
                          Faults found, Conformer& model) {
  Conformer again = model;
  refine(m, c, wanted, Start::Rings, again);
  const Faults f = settle(m, wanted, faults(wanted, again), again);
  if (f.total() >= found.total()) return found;
  model = std::move(again);
  return f;
}

}  // namespace

double hydrogen_bond_length(std::uint8_t element) {
  switch (element) {
    case 5: return 1.19;
    case 6: return 1.09;
    case 7: return 1.01;
    case 8: return 0.96;
    case 14: return 1.48;
    case 15: return 1.42;
    case 16: return 1.34;
    default: return covalent_radius(element) + 0.31;
  }
}

std::vector<std::vector<std::size_t>> neighbours_in(const Conformer& model) {
  std::vector<std::vector<std::size_t>> adj(model.atoms.size());
  for (const PlacedBond& b : model.bonds) {
    adj[b.first].push_back(b.second);
    adj[b.second].push_back(b.first);
  }
  return adj;
}

std::vector<std::size_t> side_of(const std::vector<std::vector<std::size_t>>& adj, std::size_t from,
                                 std::size_t across, std::vector<char>& seen) {
  std::fill(seen.begin(), seen.end(), 0);
  std::vector<std::size_t> side{from};
  seen[from] = 1;
  for (std::size_t k = 0; k < side.size(); ++k)
    for (const std::size_t next : adj[side[k]]) {
      if (seen[next] || (side[k] == from && next == across)) continue;
      seen[next] = 1;
      side.push_back(next);
    }
  return side;
}

Conformer explicit_conformer(const Molecule& molecule) {
  const stereo::Flat flat = stereo::depth_as_wedges(molecule);
  const Molecule& m = flat.molecule();
  const std::vector<AtomId> ids = m.atom_ids();
  const embed3d::detail::Embedding embedding = embed3d::detail::embedding(m);
  Conformer c = built(m, ids, embedding.points);
  // A model that would read back as another structure is built again.
  const Targets targets_of_model = targets(m, embedding.constraints, c);
  Faults found = faults(targets_of_model, c);
  if (found.total() > 0) found = mend(m, embedding.constraints, targets_of_model, found, c);
  found = settle(m, targets_of_model, found, c);
  if (found.total() > 0) found = rebuild_from_rings(m, embedding.constraints, targets_of_model, found, c);
  if (found.total() > 0) c.notes.push_back(unfaithful_note(unshown(m, targets_of_model, c)));
  separate_components(c);
  return c;
}

}  // namespace kelvane::formats::coords3d
