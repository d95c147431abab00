#include "space/refinement.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <tuple>

#include <fmt/format.h>

#include "chem/rings.h"
#include "space/embed3d_parts.h"
#include "space/perception.h"
#include "space/structure.h"
#include "stereo/cip.h"
#include "stereo/geom_ez.h"
#include "stereo/stereo.h"
#include "text/text.h"

namespace kelvane::formats::coords3d {

namespace {

using embed3d::Distance;
using embed3d::P3;
using embed3d::VolumeSign;
using embed3d::cross;
using embed3d::dot;
using embed3d::norm;

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
// Bond perception's rules (distance tolerance, hydrogen pairs, the closest
// two atoms may be), which a model must pass to read back as itself.
constexpr double kHydrogenPair = 0.85;
constexpr double kTooClose = 0.5;
// A bond shorter than this part of its radii is read, but no reader takes
// the model for a sound one.
constexpr double kShortBond = 0.75;
// Safety margins over what the 3D reading calls too flat or too twisted.
constexpr double kFlat = 0.1;
constexpr double kTwisted = 30.0;
constexpr double kPyramid = kPyramidal - 10.0;  // sum of a lone-pair centre's bond angles, degrees
// The least barycentric weight of a stated centre's neighbour, and of one
// that closes a ring of three with the centre.
constexpr double kInside = 0.05;
constexpr double kInsideTriangle = -0.5;

P3 point(const Placed& a) { return {a.x, a.y, a.z}; }

// The signed volume a centre's four neighbours span; negative for parity 1,
// as the embedding mirrors the drawing's axes.
double spanned(const std::vector<P3>& p, const std::size_t (&q)[4]) {
  return dot(p[q[1]] - p[q[0]], cross(p[q[2]] - p[q[0]], p[q[3]] - p[q[0]]));
}

// A centre shows its configuration when its four neighbours span the
// stated sense, clearly off flat, with the centre inside them. A bridgehead
// turned inside its bicycle, all four bonds to one side, can span the
// stated sense too, but no reader takes that for the stated centre: each
// neighbour's share of the centre's place (its barycentric weight, the
// volume with the centre in its stead over the whole) must be more than a
// sliver, as it is, a fifth or more, at any real tetrahedral centre. Two
// neighbours that close a ring of three with the centre lie only 60 degrees
// apart, so the centre sits near the face of either with the other two, or
// beyond it where the ring is strained further: about -0.27 at the
// bridgeheads of a bicyclo[1.1.0]butane, -0.15 in a trans-fused epoxide,
// which readers still take as stated. Such a neighbour's weight need only
// stay short of a bridgehead turned inside (about -0.7 and below).
bool shows_centre(const std::vector<P3>& p, const Targets::Centre& c) {
  const double span = norm(p[c.q[1]] - p[c.q[0]]) * norm(p[c.q[2]] - p[c.q[0]]) * norm(p[c.q[3]] - p[c.q[0]]);
  const double v = spanned(p, c.q);
  if (!(span > 1e-9) || !(std::abs(v) / span >= kFlat)) return false;
  if ((v < 0.0) != (c.parity == 1)) return false;
  for (std::size_t k = 0; k < 4; ++k) {
    std::array<P3, 4> corners = {p[c.q[0]], p[c.q[1]], p[c.q[2]], p[c.q[3]]};
    corners[k] = p[c.centre];
    const double part = dot(corners[1] - corners[0], cross(corners[2] - corners[0], corners[3] - corners[0]));
    if (!(part / v >= (c.in_triangle[k] ? kInsideTriangle : kInside))) return false;
  }
  return true;
}

// A lone-pair centre shows its configuration when it stands clearly out of
// its neighbours' plane on the side the stated sense puts it: the volume
// its neighbours span with it is negative for parity 1, as the reading
// takes it.
bool shows_pyramid(const std::vector<P3>& p, const Targets::Pyramid& c) {
  const P3 o = p[c.centre], a = p[c.q[0]], b = p[c.q[1]], d = p[c.q[2]];
  if (!(angle_sum(o, a, b, d) <= kPyramid)) return false;
  const double v = dot(b - a, cross(d - a, o - a));
  return v != 0.0 && (v < 0.0) == (c.parity == 1);
}

// A drawn sulfur centre whose lone pair, last in its list, takes the place
// of a fourth neighbour.
bool lone_pair_record(const Molecule& m, const stereo::Chirality& r) {
  return r.neighbors.size() == 4 && r.neighbors[0] && r.neighbors[1] && r.neighbors[2] && !r.neighbors[3] &&
         lone_pair_sulfur(m, r.centre);
}

// Each pair of substituents across the bond, with whether the drawing puts
// them on the same side: an other substituent stands opposite its end's
// reference.
struct Across {
  std::size_t x = 0, y = 0;
  bool cis = false;
};
std::vector<Across> pairs_across(const Targets::DoubleBond& d) {
  std::vector<Across> out{{d.first_ref, d.second_ref, d.cis}};
  if (d.second_other) out.push_back({d.first_ref, *d.second_other, !d.cis});
  if (d.first_other) out.push_back({*d.first_other, d.second_ref, !d.cis});
  if (d.first_other && d.second_other) out.push_back({*d.first_other, *d.second_other, d.cis});
  return out;
}

bool shows_double_bond(const std::vector<P3>& p, const Targets::DoubleBond& d) {
  for (const Across& a : pairs_across(d)) {
    const double t = std::abs(embed3d::signed_torsion(p, a.x, d.first, d.second, a.y));
    if (!(std::abs(t - 90.0) >= kTwisted) || (t < 90.0) != a.cis) return false;
  }
  return true;
}

// Per model atom, its bonded partners in ascending order.
std::vector<std::vector<std::size_t>> sorted_neighbours(const Conformer& c) {
  auto adj = neighbours_in(c);
  for (auto& list : adj) std::sort(list.begin(), list.end());
  return adj;
}

// Atom pairs that bond perception would read differently from the model's
// bonds: too close, bonded where the model has no bond, or too far apart for
// a bond the model has; and bonds squeezed far below their length. Each is
// passed to `found` as (smaller, larger) index; their number comes back.
template <class Found>
std::size_t contact_faults(const Conformer& model, const std::vector<P3>& p, Found&& found) {
  const std::size_t n = model.atoms.size();
  const auto adj = sorted_neighbours(model);
  auto bonded = [&](std::size_t i, std::size_t j) { return std::binary_search(adj[i].begin(), adj[i].end(), j); };
  auto limit = [&](std::size_t i, std::size_t j) {
    return covalent_radius(model.atoms[i].element) + covalent_radius(model.atoms[j].element) + kBondTolerance;
  };
  std::size_t count = 0;
  for (const PlacedBond& b : model.bonds) {
    const double d = norm(p[b.second] - p[b.first]);
    const double radii = covalent_radius(model.atoms[b.first].element) + covalent_radius(model.atoms[b.second].element);
    if (!(d >= std::max(kTooClose, radii * kShortBond) && d <= limit(b.first, b.second))) {
      ++count;
      found(std::min(b.first, b.second), std::max(b.first, b.second));
    }
  }
  double largest = 0.0;
  for (const Placed& a : model.atoms) largest = std::max(largest, covalent_radius(a.element));
  const double edge = largest + largest + kBondTolerance;
  embed3d::detail::Cells cells(p, edge);
  for (std::size_t i = 0; i < n; ++i)
    cells.near(p[i], [&](std::size_t j) {
      if (j <= i || bonded(i, j)) return;
      const double d = norm(p[j] - p[i]);
      const bool hydrogens = model.atoms[i].element == 1 && model.atoms[j].element == 1;
      if (d < kTooClose || (d <= limit(i, j) && (!hydrogens || d < kHydrogenPair))) {
        ++count;
        found(i, j);
      }
    });
  return count;
}

// ---- The second relaxation ----------------------------------------------------

constexpr int kFourDSweeps = 200;
constexpr int kThreeDSweeps = 100;
constexpr int kRepairSweeps = 60;
constexpr double kShrink = 0.95;  // of the fourth coordinate, per sweep
constexpr double kSpread = 2.0;   // initial fourth coordinates span this many Angstrom
constexpr double kGolden = 0.6180339887499;

struct Work {
  std::vector<Distance> distances;
  std::vector<VolumeSign> volumes;
  std::vector<std::pair<std::size_t, std::size_t>> excluded;  // 1-2 and 1-3 pairs
};

// The ideal length of the model bond between i and j.
double ideal_length(const Molecule& m, const std::vector<AtomId>& ids, const embed3d::ConjugatedPairs& conjugated,
                    const Conformer& model, std::size_t i, std::size_t j) {
  const Placed &a = model.atoms[i], &b = model.atoms[j];
  if (b.parent && !b.source) return hydrogen_bond_length(a.element);
  if (a.parent && !a.source) return hydrogen_bond_length(b.element);
  const AtomId x = ids[i], y = ids[j];
  const auto bid = m.bond_between(x, y);
  return embed3d::bond_length(m, x, y, bid ? m.bond(*bid)->order : BondOrder::Single, conjugated);
}

Work work_of(const Molecule& m, const embed3d::detail::Constraints& c, const Targets& t, const Conformer& model) {
  const std::vector<AtomId> ids = m.atom_ids();
  const std::size_t n = ids.size();
  const auto adj = sorted_neighbours(model);
  Work w;
  w.distances = c.distances;
  // Added hydrogens: their bonds and the angles they make at their atom.
  for (const PlacedBond& b : model.bonds)
    if (b.second >= n) w.distances.push_back({b.first, b.second, hydrogen_bond_length(model.atoms[b.first].element), 1.0});
  for (std::size_t x = 0; x < n; ++x) {
    const double angle = embed3d::ideal_angle(m, ids[x]);
    const std::vector<std::size_t>& around = adj[x];
    for (std::size_t a = 0; a < around.size(); ++a)
      for (std::size_t b = a + 1; b < around.size(); ++b) {
        if (around[a] < n && around[b] < n) continue;  // the embedding's own
        const double d1 = ideal_length(m, ids, c.conjugated, model, x, around[a]);
        const double d2 = ideal_length(m, ids, c.conjugated, model, x, around[b]);
        w.distances.push_back(
            {around[a], around[b], std::sqrt(std::max(0.0, d1 * d1 + d2 * d2 - 2.0 * d1 * d2 * std::cos(angle))), 0.6});
      }
  }
  // Drawn double bonds keep their side.
  for (const Targets::DoubleBond& d : t.doubles) {
    const double l2 = ideal_length(m, ids, c.conjugated, model, d.first, d.second);
    // A ring pulls its double bond out of plane: there every pair across
    // is held, which keeps the bond flat. Elsewhere the references suffice.
    const std::vector<Across> across = pairs_across(d);
    for (std::size_t k = 0; k < (d.in_ring ? across.size() : 1); ++k) {
      const Across& a = across[k];
      const double l1 = ideal_length(m, ids, c.conjugated, model, a.x, d.first);
      const double l3 = ideal_length(m, ids, c.conjugated, model, d.second, a.y);
      const double phi = a.cis ? 0.0 : std::numbers::pi;
      w.distances.push_back({a.x, a.y,
                             embed3d::detail::one_four_distance(l1, embed3d::ideal_angle(m, ids[d.first]), l2, l3,
                                                                embed3d::ideal_angle(m, ids[d.second]), phi),
                             0.3});
    }
  }
  // Every face of a drawn centre, so that no neighbour can sit on the wrong
  // side: the volume over neighbours 1, 2, 3 has the sign of the whole, and
  // leaving out each other neighbour in turn flips it.
  w.volumes = c.volumes;
  for (const Targets::Centre& centre : t.centres) {
    const bool negative = centre.parity == 1;
    const std::size_t(&q)[4] = centre.q;
    w.volumes.push_back({centre.centre, q[1], q[2], q[3], !negative});
    w.volumes.push_back({centre.centre, q[0], q[2], q[3], negative});
    w.volumes.push_back({centre.centre, q[0], q[1], q[3], !negative});
    w.volumes.push_back({centre.centre, q[0], q[1], q[2], negative});
  }
  for (std::size_t i = 0; i < adj.size(); ++i)
    for (const std::size_t a : adj[i]) {
      if (i < a) w.excluded.emplace_back(i, a);
      for (const std::size_t b : adj[a])
        if (i < b) w.excluded.emplace_back(i, b);
    }
  std::sort(w.excluded.begin(), w.excluded.end());
  w.excluded.erase(std::unique(w.excluded.begin(), w.excluded.end()), w.excluded.end());
  return w;
}

// Moves each atom on no ring to the drawn place of the nearest ring atom
// its branch reaches (its own lift out of the plane kept, so that no two
// start on one point); atoms of a structure without rings stay.
void gather_on_rings(const Molecule& m, const std::vector<AtomId>& ids, const std::vector<std::size_t>& index,
                     std::vector<P3>& p) {
  const std::vector<char> in_ring = rings::ring_atoms(m, rings::perceive(m));
  std::vector<std::size_t> anchor(ids.size(), kNone), queue;
  for (std::size_t j = 0; j < ids.size(); ++j)
    if (in_ring[ids[j].index]) {
      anchor[j] = j;
      queue.push_back(j);
    }
  for (std::size_t k = 0; k < queue.size(); ++k)
    for (const AtomId next : m.neighbors(ids[queue[k]])) {
      const std::size_t j = m.is_live(next) ? index[next.index] : kNone;
      if (j == kNone || anchor[j] != kNone) continue;
      anchor[j] = anchor[queue[k]];
      queue.push_back(j);
    }
  for (std::size_t j = 0; j < ids.size(); ++j)
    if (anchor[j] != kNone && anchor[j] != j) {
      p[j].x = p[anchor[j]].x;
      p[j].y = p[anchor[j]].y;
    }
}

// The embedding's start from the drawing, each added hydrogen at the offset
// from its atom that it has in the model; from the rings, each on its atom,
// so that the model it starts over from does not steer it back.
std::vector<P3> start_points(const Molecule& m, const Conformer& model, Start from) {
  const std::vector<AtomId> ids = m.atom_ids();
  std::vector<P3> start = embed3d::detail::start_points(m, ids);
  std::vector<std::size_t> index(m.atom_slots(), kNone);
  for (std::size_t j = 0; j < ids.size(); ++j) index[ids[j].index] = j;
  if (from == Start::Rings) gather_on_rings(m, ids, index, start);
  for (std::size_t k = ids.size(); k < model.atoms.size(); ++k) {
    const Placed& h = model.atoms[k];
    const std::size_t parent = h.parent && m.is_live(*h.parent) ? index[h.parent->index] : kNone;
    if (parent == kNone)
      start.push_back(point(h));
    else if (from == Start::Rings)
      start.push_back(start[parent]);
    else
      start.push_back(start[parent] + (point(h) - point(model.atoms[parent])));
  }
  return start;
}

bool targets_met(const Targets& t, const std::vector<P3>& p) {
  return std::all_of(t.centres.begin(), t.centres.end(), [&](const auto& c) { return shows_centre(p, c); }) &&
         std::all_of(t.pyramids.begin(), t.pyramids.end(), [&](const auto& c) { return shows_pyramid(p, c); }) &&
         std::all_of(t.doubles.begin(), t.doubles.end(), [&](const auto& d) { return shows_double_bond(p, d); }) &&
         std::all_of(t.axes.begin(), t.axes.end(),
                     [&](const auto& v) { return (embed3d::detail::volume_of(p, v) > 0.0) == v.positive; });
}

// The smallest ring holding both atoms has at least eight: a ring of that
// size can hold its double bond either way round, and a SMILES states which.
// `rings_of` lists per atom slot its rings ascending, so smallest first.
bool in_large_ring_only(const std::vector<Ring>& rings, const std::vector<std::vector<std::size_t>>& rings_of, AtomId a,
                        AtomId b) {
  const std::vector<std::size_t>&ra = rings_of[a.index], &rb = rings_of[b.index];
  for (std::size_t x = 0, y = 0; x < ra.size() && y < rb.size();) {
    if (ra[x] == rb[y]) return rings[ra[x]].atoms.size() >= 8;
    if (ra[x] < rb[y])
      ++x;
    else
      ++y;
  }
  return false;
}

// Drawn geometries of double bonds in large rings that the drawing
// determines (not wavy, a stereogenic bond), with the same references as
// geom_ez::snapshot takes for chain bonds.
std::vector<geom_ez::Constraint> ring_double_bonds(const Molecule& m, const std::vector<Ring>& rings) {
  const std::vector<char> in_ring = rings::ring_bonds(m, rings);
  std::vector<std::vector<std::size_t>> rings_of(m.atom_slots());
  for (std::size_t r = 0; r < rings.size(); ++r)
    for (const AtomId a : rings[r].atoms) rings_of[a.index].push_back(r);
  std::vector<std::pair<AtomId, AtomId>> candidates;
  for (const BondId bid : m.bond_ids()) {
    const Bond& b = *m.bond(bid);
    if (b.order == BondOrder::Double && b.stereo != BondStereo::Wavy && in_ring[bid.index] &&
        in_large_ring_only(rings, rings_of, b.first, b.second))
      candidates.emplace_back(b.first, b.second);
  }
  std::vector<geom_ez::Constraint> out;
  if (candidates.empty()) return out;  // spares the ranking below
  std::sort(candidates.begin(), candidates.end());
  for (const cip::BondGeometry& g : cip::geometries(m)) {
    if (!std::binary_search(candidates.begin(), candidates.end(), std::pair{g.first, g.second})) continue;
    const std::vector<AtomId> at_first = geom_ez::neighbors_except(m, g.first, g.second);
    const std::vector<AtomId> at_second = geom_ez::neighbors_except(m, g.second, g.first);
    if (at_first.empty() || at_second.empty()) continue;
    geom_ez::Constraint c{g.first, g.second, *std::min_element(at_first.begin(), at_first.end()),
                          *std::min_element(at_second.begin(), at_second.end()), false};
    const std::uint8_t cis = geom_ez::drawn_cis(m, c);
    if (cis == 2) continue;
    c.cis = cis == 1;
    out.push_back(c);
  }
  return out;
}

}  // namespace

std::vector<embed3d::P3> points_of(const Conformer& model) {
  std::vector<P3> p;
  p.reserve(model.atoms.size());
  for (const Placed& a : model.atoms) p.push_back(point(a));
  return p;
}

Targets targets(const Molecule& m, const embed3d::detail::Constraints& c, const Conformer& model) {
  const std::vector<AtomId> ids = m.atom_ids();
  std::vector<std::size_t> index(m.atom_slots(), kNone), first_hydrogen(m.atom_slots(), kNone);
  for (std::size_t j = 0; j < ids.size(); ++j) index[ids[j].index] = j;
  for (std::size_t k = ids.size(); k < model.atoms.size(); ++k) {
    const auto& parent = model.atoms[k].parent;
    if (parent && m.is_live(*parent) && first_hydrogen[parent->index] == kNone) first_hydrogen[parent->index] = k;
  }
  auto at = [&](AtomId a) { return m.is_live(a) ? index[a.index] : kNone; };
  const auto adj = neighbours_in(model);
  auto bonded = [&](std::size_t a, std::size_t b) {
    return std::find(adj[a].begin(), adj[a].end(), b) != adj[a].end();
  };
  Targets t;
  for (const stereo::Chirality& r : stereo::snapshot(m)) {
    if (lone_pair_record(m, r)) {
      Targets::Pyramid pyramid{at(r.centre), {at(*r.neighbors[0]), at(*r.neighbors[1]), at(*r.neighbors[2])}, r.parity};
      if (pyramid.centre != kNone && std::find(pyramid.q, pyramid.q + 3, kNone) == pyramid.q + 3)
        t.pyramids.push_back(pyramid);
      continue;
    }
    Targets::Centre centre{at(r.centre), {}, r.parity};
    bool complete = centre.centre != kNone && r.neighbors.size() == 4;
    for (std::size_t k = 0; k < 4 && complete; ++k) {
      centre.q[k] = r.neighbors[k] ? at(*r.neighbors[k]) : first_hydrogen[r.centre.index];
      complete = centre.q[k] != kNone;
    }
    if (!complete) continue;
    for (std::size_t k = 0; k < 4; ++k)
      for (std::size_t j = 0; j < 4; ++j)
        if (j != k && bonded(centre.q[k], centre.q[j])) centre.in_triangle[k] = true;
    t.centres.push_back(centre);
  }
  const std::vector<Ring> rings = rings::perceive(m);
  const std::vector<geom_ez::Constraint> chain = geom_ez::snapshot(m, rings);
  std::vector<geom_ez::Constraint> drawn = chain;
  for (const geom_ez::Constraint& d : ring_double_bonds(m, rings)) drawn.push_back(d);
  // The model neighbour of `end` that is neither `across` nor `ref`.
  auto other = [&](std::size_t end, std::size_t across, std::size_t ref) -> std::optional<std::size_t> {
    for (const std::size_t n : adj[end])
      if (n != across && n != ref) return n;
    return std::nullopt;
  };
  for (std::size_t k = 0; k < drawn.size(); ++k) {
    const geom_ez::Constraint& d = drawn[k];
    Targets::DoubleBond bond{at(d.first), at(d.second), at(d.first_ref), at(d.second_ref), d.cis, {}, {}, false};
    if (bond.first == kNone || bond.second == kNone || bond.first_ref == kNone || bond.second_ref == kNone) continue;
    bond.first_other = other(bond.first, bond.second, bond.first_ref);
    bond.second_other = other(bond.second, bond.first, bond.second_ref);
    bond.in_ring = k >= chain.size();
    t.doubles.push_back(bond);
  }
  for (const std::size_t k : c.allene_records) t.axes.push_back(c.volumes[k]);
  return t;
}

Faults faults(const Targets& t, const Conformer& model) {
  const std::vector<P3> p = points_of(model);
  Faults f;
  for (const Targets::Centre& c : t.centres) f.stereo += !shows_centre(p, c);
  for (const Targets::Pyramid& c : t.pyramids) f.stereo += !shows_pyramid(p, c);
  for (const Targets::DoubleBond& d : t.doubles) f.stereo += !shows_double_bond(p, d);
  for (const VolumeSign& v : t.axes) f.stereo += (embed3d::detail::volume_of(p, v) > 0.0) != v.positive;
  f.contacts = contact_faults(model, p, [](std::size_t, std::size_t) {});
  return f;
}

Unshown unshown(const Molecule& m, const Targets& t, const Conformer& model) {
  const std::vector<P3> p = points_of(model);
  auto name = [&](std::size_t i) {
    const std::uint8_t z = model.atoms[i].element;
    const std::string_view symbol = z <= kMaxElement ? Element(z).symbol() : std::string_view("?");
    return fmt::format("{}{}", symbol, i + 1);
  };
  // An allene's axis runs through the cumulated atoms between its ends.
  const std::vector<AtomId> ids = m.atom_ids();
  auto chain = [&](std::size_t first, std::size_t last) {
    std::string out = name(first);
    for (const AtomId next : m.neighbors(ids[first])) {
      const auto bid = m.bond_between(ids[first], next);
      if (!bid || m.bond(*bid)->order != BondOrder::Double) continue;
      const embed3d::Chain c = embed3d::cumulene_end(m, ids[first], next);
      if (c.end != ids[last]) continue;
      for (std::size_t k = 1; k + 1 < c.atoms.size(); ++k)
        out += "=" + name(static_cast<std::size_t>(std::lower_bound(ids.begin(), ids.end(), c.atoms[k]) - ids.begin()));
      break;
    }
    return out + "=" + name(last);
  };
  Unshown u;
  for (const Targets::Centre& c : t.centres)
    if (!shows_centre(p, c)) u.configurations.push_back(name(c.centre));
  for (const Targets::Pyramid& c : t.pyramids)
    if (!shows_pyramid(p, c)) u.configurations.push_back(name(c.centre));
  for (const Targets::DoubleBond& d : t.doubles)
    if (!shows_double_bond(p, d)) u.configurations.push_back(name(d.first) + "=" + name(d.second));
  for (const VolumeSign& v : t.axes)
    if ((embed3d::detail::volume_of(p, v) > 0.0) != v.positive) u.configurations.push_back(chain(v.centre, v.b));
  contact_faults(model, p, [&](std::size_t i, std::size_t j) { u.contacts.push_back(name(i) + "-" + name(j)); });
  return u;
}

void refine(const Molecule& m, const embed3d::detail::Constraints& c, const Targets& t, Start start,
            Conformer& model) {
  namespace detail = embed3d::detail;
  const Work work = work_of(m, c, t, model);
  std::vector<P3> p = start == Start::Model ? points_of(model) : start_points(m, model, start);
  std::vector<double> w(p.size());
  for (std::size_t k = 0; k < w.size(); ++k) {
    const double f = static_cast<double>(k) * kGolden;
    w[k] = ((f - std::trunc(f)) - 0.5) * kSpread;
  }
  if (start == Start::Mirror) {
    for (P3& v : p) v.z = -v.z;
    for (double& v : w) v = -v;
  }
  std::vector<double> radii;
  radii.reserve(model.atoms.size());
  for (const Placed& a : model.atoms) radii.push_back(embed3d::vdw_radius(a.element));
  const detail::VdwPush push(std::move(radii), work.excluded, 0.7, 0.5);

  auto sweep = [&](std::vector<double>* fourth, int number) {
    detail::pull_linear(c.linear, p, fourth);
    detail::meet_distances(work.distances, p, fourth, true);
    detail::flatten_rings(c.flat_rings, p);
    detail::pull_volumes(work.volumes, p, 0.4);
    if (number % 2 == 0) detail::push_apart(push, p, fourth);
  };
  for (int k = 0; k < kFourDSweeps; ++k) {
    sweep(&w, k);
    for (double& v : w) v *= kShrink;
  }
  for (int k = 0; k < kThreeDSweeps; ++k) sweep(nullptr, k);
  if (!targets_met(t, p)) {
    for (int k = 0; k < kRepairSweeps; ++k) detail::pull_volumes(work.volumes, p, 0.9);
    for (int k = 0; k < kRepairSweeps; ++k) {
      detail::meet_distances(work.distances, p, nullptr, false);
      detail::pull_volumes(work.volumes, p, 0.4);
      if (k % 2 == 0) detail::push_apart(push, p);
    }
  }
  const bool finite = std::all_of(p.begin(), p.end(), [](const P3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
  });
  if (!finite) return;
  for (std::size_t k = 0; k < p.size(); ++k) {
    model.atoms[k].x = p[k].x;
    model.atoms[k].y = p[k].y;
    model.atoms[k].z = p[k].z;
  }
}

}  // namespace kelvane::formats::coords3d
