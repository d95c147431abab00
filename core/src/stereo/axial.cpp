/*
 * Works out from a flat drawing which way the groups at the two ends of an axis are twisted. Each
 * end is reduced to one reference point: its higher ranked substituent, or its only one, placed in
 * the drawing plane and raised or lowered by nearby wedge and hash marks. The sign of the torsion
 * between the two points gives helicity 0 or 1, and 2 means undecided. The scan over a molecule
 * shares one ranker among its candidates, while the single-axis entry points make their own.
 */
#include "stereo/axial.h"

#include <algorithm>
#include <cmath>

#include "chem/rings.h"
#include "chem/valence.h"
#include "stereo/cip.h"
#include "stereo/geom_ez.h"

namespace kelvane::axial {
namespace {

// Rings and auxiliary descriptors for the rankings of one call, made on
// first use: several axis ends of one molecule share them.
struct Ranker {
  // Held by reference, and the cached members below are never refreshed, so the molecule must
  // outlive the ranker and stay unchanged while it is in use.
  const Molecule& m;
  std::optional<std::vector<Ring>> rings;
  std::optional<cip::Aux> aux;

  const std::vector<Ring>& ring_list() {
    if (!rings) rings = rings::perceive(m);
    return *rings;
  }
  cip::Ranking rank(AtomId centre, const std::vector<AtomId>& neighbors) {
    const std::vector<Ring>& r = ring_list();
    if (!aux) aux = cip::auxiliary(m, r);
    return cip::rank_full(m, r, *aux, centre, neighbors);
  }
};

int mark_sign(BondStereo s) {
  if (s == BondStereo::Wedge) return 1;
  if (s == BondStereo::Hash) return -1;
  return 0;
}

// Depth of substituent g of end e, from the mark on e-g or, failing that,
// the marks that start at g. Marks that start at an atom with four
// substituents state that atom's own configuration, not the axis's.
int substituent_depth(const Molecule& m, AtomId e, AtomId g) {
  if (auto bid = m.bond_between(e, g)) {
    const Bond& b = *m.bond(*bid);
    // A mark starts at the bond's first atom: a wedge from e raises g (+1), while one drawn from g
    // raises e and so leaves g lower (-1). A plain or wavy bond falls through to the marks at g.
    if (const int s = mark_sign(b.stereo)) return b.first == e ? s : -s;
  }
  if (m.neighbors(g).size() + valence::implicit_hydrogens(m, g).value_or(0) >= 4) return 0;
  int sum = 0;
  for (BondId bid : m.bonds_of(g)) {
    const Bond* b = m.bond(bid);
    if (!b || b->first != g || b->has(e)) continue;
    sum += mark_sign(b->stereo);
  }
  // Only the direction counts: two wedges sum to 2 and give 1, while a wedge and a hash cancel to
  // 0, the same as no mark.
  return (sum > 0) - (sum < 0);
}

std::optional<TopGroup> top_group_with(Ranker& ranker, AtomId end, AtomId partner) {
  const Molecule& m = ranker.m;
  std::vector<AtomId> list = geom_ez::neighbors_except(m, end, partner);
  const unsigned h = valence::implicit_hydrogens(m, end).value_or(0);
  // Demands two substituents besides the partner, at most one an implicit hydrogen, so `list[0]`
  // exists below. The oxygens of O=C=O fail here.
  if (h >= 2 || list.size() + h != 2) return std::nullopt;
  if (list.size() == 2) {
    cip::Ranking r = ranker.rank(end, list);
    if (!r.is_ranked()) return std::nullopt;
    list = std::move(r.order);
  }
  const Atom* e = m.atom(end);
  const Atom* p = m.atom(partner);
  if (!e || !p) return std::nullopt;

  std::vector<int> depths;
  for (AtomId g : list) depths.push_back(substituent_depth(m, end, g));
  if (depths.size() == 2) {
    // The two substituents lie on opposite sides of the plane, so one mark settles both: {0, 1}
    // becomes {-1, 1}.
    if (depths[0] == 0 && depths[1] != 0) depths[0] = -depths[1];
    else if (depths[1] == 0 && depths[0] != 0) depths[1] = -depths[0];
    else if (depths[0] != 0 && depths[0] == depths[1]) return std::nullopt;  // contradictory marks
  }
  const double dx = p->x - e->x, dy = p->y - e->y;
  // Taking the depth from the length of the end-partner bond keeps the result independent of the
  // drawing's scale. The floor keeps it above zero when both atoms coincide.
  const double len = std::max(std::sqrt(dx * dx + dy * dy), 1e-9);
  const Atom* top = m.atom(list[0]);
  if (!top) return std::nullopt;
  const bool any = std::any_of(depths.begin(), depths.end(), [](int d) { return d != 0; });
  return TopGroup{top->x, -top->y, len * depths[0], any};
}

std::uint8_t helix_with(Ranker& ranker, AtomId a, AtomId partner_a, AtomId b, AtomId partner_b) {
  const Molecule& m = ranker.m;
  const auto pa = top_group_with(ranker, a, partner_a);
  if (!pa) return 2;
  const auto pb = top_group_with(ranker, b, partner_b);
  if (!pb || (!pa->has_depth && !pb->has_depth)) return 2;
  const Atom* at_a = m.atom(a);
  const Atom* at_b = m.atom(b);
  if (!at_a || !at_b) return 2;
  const double ax = at_a->x, ay = -at_a->y, bx = at_b->x, by = -at_b->y;
  const double u[3] = {pb->x - bx, pb->y - by, pb->depth};
  const double w[3] = {ax - pa->x, ay - pa->y, -pa->depth};
  const double axis[3] = {bx - ax, by - ay, 0.0};
  auto len = [](const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); };
  const double n = len(u) * len(axis) * len(w);
  // Zero when the two ends coincide or a reference point falls on its own end; no torsion exists
  // then.
  if (!std::isfinite(n) || n == 0.0) return 2;
  const double cx = axis[1] * u[2] - axis[2] * u[1];
  const double cy = axis[2] * u[0] - axis[0] * u[2];
  const double cz = axis[0] * u[1] - axis[1] * u[0];
  // Triple product w · (axis × u), whose sign is the same whichever end is called a. With a (0,0),
  // b (2,0), pa (-1,1) at depth 0 and pb (3,1) at depth 1, w is (1,-1,0), u is (1,1,1) and t is 2,
  // giving 1; with pb at depth -1, t is -2, giving 0.
  const double t = w[0] * cx + w[1] * cy + w[2] * cz;
  // The limit scales with the vector lengths, so it rejects nearly flat arrangements at any
  // drawing size.
  if (!std::isfinite(t) || std::abs(t) < 0.001 * n) return 2;
  return t > 0.0 ? 1 : 0;
}

bool share_ring(const std::vector<Ring>& rings, AtomId a, AtomId b) {
  return std::any_of(rings.begin(), rings.end(), [&](const Ring& r) {
    return std::find(r.atoms.begin(), r.atoms.end(), a) != r.atoms.end() &&
           std::find(r.atoms.begin(), r.atoms.end(), b) != r.atoms.end();
  });
}

}  // namespace

std::vector<Axis> axes(const Molecule& m) {
  Ranker ranker{m, std::nullopt, std::nullopt};
  // The reference stays valid throughout because the ranker fills its ring list only once.
  const std::vector<Ring>& rings = ranker.ring_list();
  std::vector<Axis> out;

  for (AtomId c : m.atom_ids()) {
    if (m.atom(c)->element.number != 6) continue;
    const auto& bonds = m.bonds_of(c);
    std::vector<AtomId> ends;
    bool cumulated = true;
    for (BondId bid : bonds) {
      const Bond* b = m.bond(bid);
      if (!b) continue;
      if (b->order != BondOrder::Double) cumulated = false;
      ends.push_back(b->other(c));
    }
    // Both bonds of the carbon must be double, and there must be exactly two.
    if (!cumulated || ends.size() != 2) continue;
    const std::uint8_t h = helix_with(ranker, ends[0], c, ends[1], c);
    if (h <= 1) out.push_back(Axis{kAllene, c, ends[0], ends[1], h});
  }

  if (rings.empty()) return out;
  std::vector<char> in_ring(m.atom_slots(), 0);
  for (const Ring& r : rings)
    for (AtomId a : r.atoms)
      if (a.index < in_ring.size()) in_ring[a.index] = 1;
  // Both remaining neighbours of the end must share a ring with it, which makes them its ortho
  // atoms.
  auto ortho_ok = [&](AtomId end, AtomId partner) {
    const std::vector<AtomId> others = geom_ez::neighbors_except(m, end, partner);
    if (others.size() != 2) return false;
    return std::all_of(others.begin(), others.end(), [&](AtomId o) { return share_ring(rings, end, o); });
  };
  for (BondId bid : m.bond_ids()) {
    const Bond& b = *m.bond(bid);
    if (b.order != BondOrder::Single || !in_ring[b.first.index] || !in_ring[b.second.index]) continue;
    // A single bond within a ring is no axis; the two ends must belong to separate rings.
    if (share_ring(rings, b.first, b.second)) continue;
    if (!ortho_ok(b.first, b.second) || !ortho_ok(b.second, b.first)) continue;
    const std::uint8_t h = helix_with(ranker, b.first, b.second, b.second, b.first);
    if (h <= 1) out.push_back(Axis{kBiaryl, b.first, b.first, b.second, h});
  }
  return out;
}

std::uint8_t helix(const Molecule& m, AtomId a, AtomId partner_a, AtomId b, AtomId partner_b) {
  Ranker ranker{m, std::nullopt, std::nullopt};
  return helix_with(ranker, a, partner_a, b, partner_b);
}

std::optional<TopGroup> top_group(const Molecule& m, AtomId end, AtomId partner) {
  Ranker ranker{m, std::nullopt, std::nullopt};
  return top_group_with(ranker, end, partner);
}

std::optional<AtomId> top_group_atom(const Molecule& m, AtomId end, AtomId partner) {
  const std::vector<AtomId> others = geom_ez::neighbors_except(m, end, partner);
  // Hydrogens are not counted here, so a lone neighbour is returned even where `top_group` would
  // reject the end.
  if (others.size() == 1) return others[0];
  if (others.size() != 2) return std::nullopt;
  const cip::Ranking r = cip::rank(m, end, others);
  if (!r.is_ranked()) return std::nullopt;
  return r.order[0];
}

}  // namespace kelvane::axial
