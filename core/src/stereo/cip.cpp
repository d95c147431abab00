// CIP descriptors of a drawing: the provisional descriptors ranked by
// constitution, tetrahedral descriptors (from the ranking by constitution
// when it decides, else inside the centre's own digraph) and double-bond
// geometries.
#include "stereo/cip.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "chem/rings.h"
#include "chem/valence.h"
#include "stereo/cip_parts.h"
#include "stereo/stereo.h"

namespace kelvane::cip {

using namespace detail;

// ---- Candidates ---------------------------------------------------------------

bool resonance_tied(const Molecule& m, AtomId atom) {
  // Terminal atoms by element and stated mass: an O= and an O- of different
  // isotopes are told apart by mass, so they do not tie.
  using Kind = std::pair<std::uint8_t, std::uint16_t>;
  std::vector<Kind> singles, doubles;
  for (BondId bid : m.bonds_of(atom)) {
    const Bond* b = m.bond(bid);
    if (!b) continue;
    const AtomId oid = b->other(atom);
    const Atom* o = m.atom(oid);
    if (!o || m.neighbors(oid).size() != 1) continue;
    const Kind kind{o->element.number, o->isotope.value_or(0)};
    if (b->order == BondOrder::Single && (o->charge < 0 || implicit_h(m, oid) > 0))
      singles.push_back(kind);
    else if (b->order == BondOrder::Double && o->charge == 0)
      doubles.push_back(kind);
  }
  for (const Kind& d : doubles)
    if (std::find(singles.begin(), singles.end(), d) != singles.end()) return true;
  return false;
}

bool two_hydrogens(const Molecule& m, AtomId atom, unsigned implicit_count) {
  unsigned count = implicit_count;
  for (AtomId n : m.neighbors(atom)) {
    const Atom* a = m.atom(n);
    if (a && a->element.number == 1 && !a->isotope && a->charge == 0 && m.neighbors(n).size() == 1) ++count;
  }
  return count > 1;
}

bool stereocentre_candidate(const Molecule& m, AtomId atom) {
  if (!m.is_live(atom)) return false;
  const unsigned h = implicit_h(m, atom);
  if (h > 1 || m.neighbors(atom).size() + h != 4) {
    if (!stereo::lone_pair_centre(m, atom)) return false;
  }
  return !resonance_tied(m, atom) && !two_hydrogens(m, atom, h);
}

namespace detail {

std::vector<std::optional<AtomId>> with_hydrogen(const std::vector<AtomId>& order, const Molecule& m, AtomId atom) {
  std::vector<std::optional<AtomId>> list(order.begin(), order.end());
  if (implicit_h(m, atom) == 1 || stereo::lone_pair_centre(m, atom)) list.emplace_back(std::nullopt);
  return list;
}

}  // namespace detail

bool nested_candidate(const Molecule& m, AtomId atom) {
  if (!m.is_live(atom)) return false;
  const std::size_t n = m.neighbors(atom).size();
  if (n < 3 || (n + implicit_h(m, atom) != 4 && !stereo::lone_pair_centre(m, atom))) return false;
  for (BondId bid : m.bonds_of(atom)) {
    const Bond* b = m.bond(bid);
    if (b && is_wedge_type(b->stereo)) return true;
  }
  return false;
}

// ---- Descriptors ---------------------------------------------------------------

namespace {

// The drawing states some stereochemistry: a wedge-type mark, an acyclic
// double bond or a depth.
bool states_stereo(const Molecule& m, const std::vector<Ring>& rings) {
  for (const auto& slot : m.atoms)
    if (slot && !(slot->depth == 0.0)) return true;
  std::vector<char> in_ring;
  for (BondId bid : m.bond_ids()) {
    const Bond& b = *m.bond(bid);
    if (is_wedge_type(b.stereo)) return true;
    if (b.order != BondOrder::Double) continue;
    if (in_ring.empty()) in_ring = rings::ring_bonds(m, rings);
    if (!in_ring[bid.index]) return true;
  }
  return false;
}

struct GeometryResult {
  std::uint8_t value = 2;  // 0 trans, 1 cis, 2 none
  bool pseudo = false;
};

// The reference substituent at `end` of the double bond to `far`: its only
// other neighbour, or the higher ranked of two. With `aux` given, a tie by
// the ranking is looked at again inside the end's own digraph.
std::optional<Reference> end_reference(const Molecule& m, const Lookup& lookup, const Aux* aux, AtomId end,
                                       AtomId far) {
  std::vector<AtomId> others;
  for (AtomId n : m.neighbors(end))
    if (n != far) others.push_back(n);
  if (others.size() == 1) {
    if (lookup.hydrogens[end.index] != 1) return Reference{others[0], false, false};
    // The one explicit substituent against the implicit hydrogen.
    const std::uint32_t z = lookup.atomic_key[others[0].index], h = kAtomicScale;
    const std::uint32_t mass = lookup.mass_key[others[0].index], h_mass = hydrogen_mass_key();
    if (z != h) return Reference{others[0], false, z < h};
    if (mass == h_mass) return std::nullopt;
    return Reference{others[0], false, mass < h_mass};
  }
  if (others.size() != 2) return std::nullopt;
  const RankDetail r = rank_lazily(m, lookup, end, others);
  if (r.ranking.is_ranked()) return Reference{r.ranking.order[0], r.by_handedness % 2 == 1, false};
  if (!aux) return std::nullopt;
  const std::optional<LabelledTree> lt = labelled_tree(m, lookup, *aux, end);
  if (!lt) return std::nullopt;
  const Tree& tree = lt->tree;
  std::vector<std::size_t> skip;
  for (std::size_t k : tree.adjacency[0])
    if (tree.atoms[k] == far) skip.push_back(k);
  const ViewRanking v = rank_views(tree, 0, lt->labels, *aux, skip);
  if (v.tie || v.order.size() != 2 || tree.implied[v.order[0]]) return std::nullopt;
  return Reference{tree.atoms[v.order[0]], v.by_handedness % 2 == 1, false};
}

// With `aux` given, the final geometry (ties looked at again in the end's own
// digraph); without it, the provisional one of the auxiliary set, which reads
// a wavy bond as drawn all the same.
GeometryResult geometry_lookup(const Molecule& m, const Lookup& lookup, const Aux* aux, AtomId a, AtomId b) {
  if (!geometry_possible(m, lookup, a, b, /*wavy_counts=*/aux == nullptr)) return {};
  const auto ra = end_reference(m, lookup, aux, a, b);
  if (!ra) return {};
  const auto rb = end_reference(m, lookup, aux, b, a);
  if (!rb) return {};
  std::uint8_t g = drawn_geometry(m, a, b, ra->atom, rb->atom);
  if (g > 1) return {};
  if (ra->opposite != rb->opposite) g = 1 - g;
  return {g, ra->by_handedness != rb->by_handedness};
}

// With `every_ranking` false only centres with a wedge or depth are ranked:
// no other centre gets a handedness, and descriptors and geometries read
// no other ranking.
Aux auxiliary_with(const Molecule& m, const std::vector<Ring>& rings, const Lookup& constitution,
                   bool every_ranking = true) {
  Aux aux;
  if (!states_stereo(m, rings)) return aux;
  for (AtomId id : m.atom_ids()) {
    if (!every_ranking && !stereo::has_wedge(m, id)) continue;
    if (!stereocentre_candidate(m, id)) continue;
    Ranking r = rank_with(m, constitution, id, m.neighbors(id));
    if (r.is_ranked()) {
      const auto list = with_hydrogen(r.order, m, id);
      const std::uint8_t parity = stereo::drawn_parity(m, id, list);
      if (parity <= 1) aux.handedness.emplace(id, static_cast<Handedness>(parity));
    }
    aux.ranking.emplace(id, std::move(r));
  }
  for (BondId bid : m.bond_ids()) {
    const Bond& b = *m.bond(bid);
    if (b.order != BondOrder::Double) continue;
    const GeometryResult g = geometry_lookup(m, constitution, nullptr, b.first, b.second);
    if (g.value > 1) continue;
    aux.geometry[b.first] = static_cast<Geometry>(g.value);
    aux.geometry[b.second] = static_cast<Geometry>(g.value);
  }
  return aux;
}

// A Lookup for `aux` that reuses the constitution facts of another.
Lookup relabel(const Lookup& constitution, const Molecule& m, const Aux& aux) {
  Lookup out = constitution;
  for (AtomId id : m.atom_ids()) out.descriptors[id.index] = aux.at(id);
  return out;
}

std::optional<Handedness> descriptor_lookup(const Molecule& m, const Lookup& lookup, const Aux& aux, AtomId atom) {
  if (!stereocentre_candidate(m, atom)) return std::nullopt;
  // Without a mark or depth at the atom no neighbour order gives a parity.
  if (!stereo::has_wedge(m, atom)) return std::nullopt;
  if (auto it = aux.ranking.find(atom); it != aux.ranking.end() && it->second.is_ranked()) {
    const auto list = with_hydrogen(it->second.order, m, atom);
    if (list.size() != 4) return std::nullopt;
    const std::uint8_t parity = stereo::drawn_parity(m, atom, list);
    if (parity > 1) return std::nullopt;
    return static_cast<Handedness>(parity);
  }
  const std::uint8_t s = strict_with(m, lookup, aux, atom);
  if (s <= 3) return static_cast<Handedness>(s);
  return std::nullopt;
}

}  // namespace

Aux auxiliary(const Molecule& m, const std::vector<Ring>& rings) {
  return auxiliary_with(m, rings, Lookup::build(m, rings, Aux{}));
}

Ranking rank(const Molecule& m, AtomId centre, const std::vector<AtomId>& neighbors) {
  const std::vector<Ring> rings = rings::perceive(m);
  const Aux aux = auxiliary(m, rings);
  return rank_full(m, rings, aux, centre, neighbors);
}

std::uint8_t geometry_with(const Molecule& m, const std::vector<Ring>& rings, const Aux& aux, AtomId a, AtomId b) {
  const auto bid = m.bond_between(a, b);
  if (!bid || m.bond(*bid)->order != BondOrder::Double) return 2;
  return geometry_lookup(m, Lookup::build(m, rings, aux), nullptr, a, b).value;
}

std::optional<Handedness> descriptor_with(const Molecule& m, const Aux& aux, AtomId atom) {
  if (!stereocentre_candidate(m, atom) || !stereo::has_wedge(m, atom)) return std::nullopt;
  return descriptor_lookup(m, Lookup::build(m, rings::perceive(m), Aux{}), aux, atom);
}

std::vector<std::pair<AtomId, Handedness>> descriptors(const Molecule& m) {
  std::vector<std::pair<AtomId, Handedness>> out;
  const std::vector<AtomId> ids = m.atom_ids();
  if (std::none_of(ids.begin(), ids.end(), [&](AtomId id) { return stereo::has_wedge(m, id); })) return out;
  const std::vector<Ring> rings = rings::perceive(m);
  const Lookup constitution = Lookup::build(m, rings, Aux{});
  const Aux aux = auxiliary_with(m, rings, constitution, /*every_ranking=*/false);
  for (AtomId id : ids)
    if (auto h = descriptor_lookup(m, constitution, aux, id)) out.emplace_back(id, *h);
  return out;
}

std::vector<BondGeometry> geometries(const Molecule& m) {
  std::vector<BondGeometry> out;
  const std::vector<BondId> bonds = m.bond_ids();
  auto listed = [&](BondId bid) {
    const Bond& b = *m.bond(bid);
    return b.order == BondOrder::Double && b.stereo != BondStereo::Wavy;
  };
  if (std::none_of(bonds.begin(), bonds.end(), listed)) return out;
  const std::vector<Ring> rings = rings::perceive(m);
  const Lookup constitution = Lookup::build(m, rings, Aux{});
  const Aux aux = auxiliary_with(m, rings, constitution, /*every_ranking=*/false);
  const Lookup lookup = relabel(constitution, m, aux);
  for (BondId bid : bonds) {
    if (!listed(bid)) continue;
    const Bond& b = *m.bond(bid);
    const GeometryResult g = geometry_lookup(m, lookup, &aux, b.first, b.second);
    if (g.value <= 1) out.push_back({b.first, b.second, static_cast<Geometry>(g.value), g.pseudo});
  }
  return out;
}

}  // namespace kelvane::cip
