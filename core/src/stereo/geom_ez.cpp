#include "stereo/geom_ez.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

#include "chem/rings.h"
#include "layout/geometry.h"
#include "stereo/cip.h"
#include "stereo/geom_ez_parts.h"

namespace kelvane::geom_ez {

using detail::kOffLine;
using detail::kTransRing;
using detail::mirror_across;
using detail::offset;
using detail::smallest_ring_with;

namespace {

constexpr double kEpsilon = 2.220446049250313e-16;
// A 60 degree turn.
constexpr double kCos60 = 0.5000000000000001;
constexpr double kSin60 = 0.8660254037844386;

// Turns the atoms of `half` other than `pivot` by 60 degrees about it.
void turn(Molecule& m, const std::vector<AtomId>& half, AtomId pivot) {
  const Atom* p = m.atom(pivot);
  if (!p) return;
  const double px = p->x, py = p->y;
  for (AtomId id : half) {
    if (id == pivot) continue;
    Atom* a = m.atom_mut(id);
    if (!a) continue;
    const double x = a->x - px, y = a->y - py;
    a->x = px + (x * kCos60 - y * kSin60);
    a->y = py + (x * kSin60 + y * kCos60);
  }
}

// Bends a ring inward at `end`, one atom of a double bond in `ring`: `end`
// with its acyclic substituents is mirrored across the line through its two
// ring neighbours, so the ring's two bonds at the double bond change sides.
// Returns the moved atoms with their old positions; none, with nothing
// moved, when `end` also lies on another ring.
std::optional<std::vector<std::pair<AtomId, std::pair<double, double>>>> bend_inward(Molecule& m, const Ring& ring,
                                                                                  AtomId end, AtomId partner) {
  const auto at = std::find(ring.atoms.begin(), ring.atoms.end(), end);
  if (at == ring.atoms.end()) return std::nullopt;
  const std::size_t n = ring.atoms.size(), i = static_cast<std::size_t>(at - ring.atoms.begin());
  const AtomId before = ring.atoms[(i + n - 1) % n], after = ring.atoms[(i + 1) % n];
  const AtomId other = before == partner ? after : before;
  std::vector<AtomId> moving{end};
  for (AtomId s : m.neighbors(end)) {
    if (s == partner || s == other) continue;
    const auto half = half_beyond(m, end, s);
    if (!half) return std::nullopt;
    moving.insert(moving.end(), half->begin(), half->end());
  }
  const Atom* p = m.atom(partner);
  const Atom* o = m.atom(other);
  if (!p || !o) return std::nullopt;
  const double ax = p->x, ay = p->y, dx = o->x - ax, dy = o->y - ay;
  const double len2 = dx * dx + dy * dy;
  if (len2 < 1e-9) return std::nullopt;
  std::vector<std::pair<AtomId, std::pair<double, double>>> old;
  for (AtomId id : moving)
    if (Atom* q = m.atom_mut(id)) {
      old.push_back({id, {q->x, q->y}});
      const double t = ((q->x - ax) * dx + (q->y - ay) * dy) / len2;
      q->x = 2.0 * (ax + t * dx) - q->x;
      q->y = 2.0 * (ay + t * dy) - q->y;
    }
  return old;
}

// The cross product of a->b with a->point (x, y only) and the squared
// lengths of the two; none when an atom is stale.
struct Cross {
  double cross = 0.0;
  double line2 = 0.0;
  double point2 = 0.0;
};

std::optional<Cross> cross_from(const Molecule& m, AtomId a, AtomId b, AtomId point) {
  const Atom* pa = m.atom(a);
  const Atom* pb = m.atom(b);
  const Atom* q = m.atom(point);
  if (!pa || !pb || !q) return std::nullopt;
  const double dx = pb->x - pa->x, dy = pb->y - pa->y;
  const double qx = q->x - pa->x, qy = q->y - pa->y;
  return Cross{dx * qy - dy * qx, dx * dx + dy * dy, qx * qx + qy * qy};
}

// Whether an atom moved by a bend (given with its old place) now lies
// within a tenth of a bond of an atom it is not bonded to, where it did not
// before.
bool lands_on_another(const Molecule& m, const std::vector<std::pair<AtomId, std::pair<double, double>>>& moved) {
  constexpr double kNear = 0.1 * geometry::kBond;
  const std::vector<AtomId> ids = m.atom_ids();
  for (const auto& [id, was] : moved) {
    const Atom& p = *m.atom(id);
    for (AtomId other : ids) {
      if (other == id || m.bond_between(id, other)) continue;
      const Atom& q = *m.atom(other);
      if (std::hypot(p.x - q.x, p.y - q.y) < kNear && std::hypot(was.first - q.x, was.second - q.y) >= kNear)
        return true;
    }
  }
  return false;
}

// A second substituent drawn on the same side of a chain double bond as its
// end's reference leaves the drawing stating no geometry: it reads cis
// against the one and trans against the other. The half beyond each such
// substituent is mirrored across the bond's line (the end lies on that line,
// so everything moved keeps its own geometry). Ring bonds are left as drawn.
// Returns whether anything moved.
bool clear_crowded_ends(Molecule& m, const Constraint& c) {
  bool moved = false;
  std::optional<bool> on_ring;  // asked only of a crowded drawing: it walks a half
  for (const auto& [end, partner, ref] :
       {std::tuple{c.first, c.second, c.first_ref}, std::tuple{c.second, c.first, c.second_ref}}) {
    const double ref_side = offset(m, end, partner, ref);
    for (AtomId n : neighbors_except(m, end, partner)) {
      if (n == ref) continue;
      const double here = offset(m, end, partner, n);
      if (std::abs(here) < kOffLine || (here > 0.0) != (ref_side > 0.0)) continue;
      if (!on_ring) on_ring = !half_beyond(m, c.first, c.second);
      if (*on_ring) return false;
      const auto half = half_beyond(m, end, n);
      if (half && mirror_across(m, *half, end, partner)) moved = true;
    }
  }
  return moved;
}

}  // namespace

namespace detail {

const Ring* smallest_ring_with(const std::vector<Ring>& rings, AtomId a, AtomId b) {
  const Ring* best = nullptr;
  for (const Ring& r : rings)
    if (r.has_bond(a, b) && (!best || r.atoms.size() < best->atoms.size())) best = &r;
  return best;
}

bool mirror_across(Molecule& m, const std::vector<AtomId>& atoms, AtomId a, AtomId b) {
  const Atom* pa = m.atom(a);
  const Atom* pb = m.atom(b);
  if (!pa || !pb) return false;
  const double ax = pa->x, ay = pa->y;
  const double dx = pb->x - ax, dy = pb->y - ay;
  const double len2 = dx * dx + dy * dy;
  if (len2 < 1e-9) return false;
  for (AtomId id : atoms) {
    Atom* p = m.atom_mut(id);
    if (!p) continue;
    const double t = ((p->x - ax) * dx + (p->y - ay) * dy) / len2;
    const double fx = ax + t * dx, fy = ay + t * dy;
    p->x = 2.0 * fx - p->x;
    p->y = 2.0 * fy - p->y;
  }
  return true;
}

double offset(const Molecule& m, AtomId a, AtomId b, AtomId point) {
  const std::optional<Cross> c = cross_from(m, a, b, point);
  if (!c) return 0.0;
  const double value = c->cross / c->line2;
  return std::isfinite(value) ? value : 0.0;
}

}  // namespace detail

std::vector<AtomId> neighbors_except(const Molecule& m, AtomId atom, AtomId except) {
  std::vector<AtomId> out = m.neighbors(atom);
  std::erase(out, except);
  return out;
}

double side(const Molecule& m, AtomId origin, AtomId line, AtomId point) {
  const std::optional<Cross> c = cross_from(m, origin, line, point);
  if (!c) return 0.0;
  const double n = std::sqrt(c->point2) * std::sqrt(c->line2);
  if (n < kEpsilon) return 0.0;
  return c->cross / n;
}

std::uint8_t drawn_cis(const Molecule& m, const Constraint& c) {
  const double s1 = side(m, c.first, c.second, c.first_ref);
  const double s2 = side(m, c.first, c.second, c.second_ref);
  if (!std::isfinite(s1) || !std::isfinite(s2)) return 2;
  if (std::abs(s1) < detail::kSideways || std::abs(s2) < detail::kSideways) return 2;
  return (s1 > 0.0) == (s2 > 0.0) ? 1 : 0;
}

std::vector<Constraint> snapshot(const Molecule& m, const std::vector<Ring>& rings) {
  std::vector<Constraint> out;
  const std::vector<char> in_ring = rings::ring_bonds(m, rings);
  for (BondId bid : m.bond_ids()) {
    const Bond& b = *m.bond(bid);
    if (b.order != BondOrder::Double || in_ring[bid.index]) continue;
    const std::vector<AtomId> at_first = neighbors_except(m, b.first, b.second);
    const std::vector<AtomId> at_second = neighbors_except(m, b.second, b.first);
    if (at_first.empty() || at_second.empty()) continue;
    Constraint c{b.first, b.second, *std::min_element(at_first.begin(), at_first.end()),
                 *std::min_element(at_second.begin(), at_second.end()), false};
    const std::uint8_t cis = drawn_cis(m, c);
    if (cis == 2) continue;
    c.cis = cis == 1;
    out.push_back(c);
  }
  return out;
}

std::optional<std::vector<AtomId>> half_beyond(const Molecule& m, AtomId from, AtomId start) {
  std::vector<AtomId> list{start};
  std::vector<AtomId> stack{start};
  std::vector<char> listed(m.atom_slots(), 0);
  if (start.index < listed.size()) listed[start.index] = 1;
  while (!stack.empty()) {
    const AtomId a = stack.back();
    stack.pop_back();
    for (AtomId n : m.neighbors(a)) {
      if (n == from) {
        if (a != start) return std::nullopt;
        continue;
      }
      if (listed[n.index]) continue;
      listed[n.index] = 1;
      list.push_back(n);
      stack.push_back(n);
    }
  }
  return list;
}

std::size_t apply(Molecule& m, const std::vector<Constraint>& constraints) {
  std::size_t mirrored = 0;
  std::optional<std::vector<Ring>> rings;  // topology does not change here
  for (const Constraint& c : constraints) {
    if (drawn_cis(m, c) == 2) {
      bool turned = false;
      if (auto half = half_beyond(m, c.first, c.second)) {
        turn(m, *half, c.second);
        turned = drawn_cis(m, c) != 2;
      }
      if (!turned)
        if (auto half = half_beyond(m, c.second, c.first)) turn(m, *half, c.first);
    }
    const std::uint8_t now = drawn_cis(m, c);
    if (now != 2 && (now == 1) == c.cis) {
      if (clear_crowded_ends(m, c)) ++mirrored;
      continue;
    }

    const auto half = half_beyond(m, c.first, c.second);
    if (half && mirror_across(m, *half, c.first, c.second)) {
      clear_crowded_ends(m, c);
      ++mirrored;
      continue;
    }
    if (!rings) rings = rings::perceive(m);
    const Ring* ring = smallest_ring_with(*rings, c.first, c.second);
    if (!ring) continue;
    // A ring large enough for a trans double bond is drawn with one: the
    // stated configuration is worth an unusual drawing.
    if (ring->atoms.size() >= kTransRing) {
      bool bent = false;
      for (const auto& [end, partner] : {std::pair{c.second, c.first}, std::pair{c.first, c.second}}) {
        const auto old = bend_inward(m, *ring, end, partner);
        if (!old) continue;
        // A bend that lays an atom onto another is left to the search,
        // which weighs the crowding of every way it tries.
        if (const std::uint8_t drawn = drawn_cis(m, c);
            drawn != 2 && (drawn == 1) == c.cis && !lands_on_another(m, *old)) {
          bent = true;
          break;
        }
        for (const auto& [id, xy] : *old) {
          m.atom_mut(id)->x = xy.first;
          m.atom_mut(id)->y = xy.second;
        }
      }
      if (bent) {
        ++mirrored;
        continue;
      }
    }
  }
  // A bend may have moved an earlier bond back, and a crowded end or a
  // reference near the line leaves a bond that no reader can take.
  return mirrored + detail::show_stated(m, constraints, rings);
}

void mark_unstated(Molecule& m, const std::vector<Constraint>& stated) {
  for (const cip::BondGeometry& g : cip::geometries(m)) {
    const bool covered = std::any_of(stated.begin(), stated.end(), [&](const Constraint& c) {
      return (c.first == g.first && c.second == g.second) || (c.first == g.second && c.second == g.first);
    });
    if (covered) continue;
    if (auto bid = m.bond_between(g.first, g.second)) m.bond_mut(*bid)->stereo = BondStereo::Wavy;
  }
}

namespace {

// A reader's reference at `end` of its double bond to `far`: one substituent
// (against a hydrogen or a lone pair), unless it is a plain hydrogen facing
// an implicit one, or two substituents that differ by constitution. Three or
// more leave no geometry to read.
bool has_reference(const Molecule& m, const cip::Lookup& lookup, AtomId end, AtomId far) {
  const std::vector<AtomId> others = neighbors_except(m, end, far);
  if (others.size() == 2) return cip::rank_with(m, lookup, end, others).is_ranked();
  if (others.size() != 1) return false;
  const Atom* other = m.atom(others[0]);
  return other && !(other->element.number == 1 && !other->isotope && lookup.hydrogens[end.index] == 1);
}

bool cumulated(const Molecule& m, AtomId end, AtomId far) {
  for (BondId id : m.bonds_of(end)) {
    const Bond* b = m.bond(id);
    if (b && b->order == BondOrder::Double && b->other(end) != far) return true;
  }
  return false;
}

}  // namespace

std::vector<BondId> unshown(const Molecule& m) {
  std::vector<BondId> out;
  for (BondId bid : m.bond_ids()) {
    const Bond& b = *m.bond(bid);
    if (b.order != BondOrder::Double || b.stereo != BondStereo::Plain) continue;
    if (cumulated(m, b.first, b.second) || cumulated(m, b.second, b.first)) continue;
    out.push_back(bid);
  }
  if (out.empty()) return out;
  std::set<std::pair<AtomId, AtomId>> shown;
  for (const cip::BondGeometry& g : cip::geometries(m)) shown.emplace(g.first, g.second);
  const cip::Lookup lookup = cip::Lookup::build(m, rings::perceive(m), cip::Aux{});
  std::erase_if(out, [&](BondId bid) {
    const Bond& b = *m.bond(bid);
    if (shown.contains({b.first, b.second})) return true;
    const std::uint32_t ring = lookup.smallest_ring[bid.index];
    if (lookup.ring_bond[bid.index] && ring != 0 && ring < kTransRing) return true;
    return !has_reference(m, lookup, b.first, b.second) || !has_reference(m, lookup, b.second, b.first);
  });
  return out;
}

void mark_unshown(stereo::Flat& flat) {
  const std::vector<BondId> bonds = unshown(flat.molecule());
  if (bonds.empty()) return;
  if (!flat.owned) flat.owned = *flat.borrowed;
  for (BondId bid : bonds) flat.owned->bond_mut(bid)->stereo = BondStereo::Wavy;
}

std::map<std::pair<AtomId, AtomId>, bool> markers(const Molecule& m) { return detail::markers_of(m, nullptr); }

std::map<std::pair<AtomId, AtomId>, bool> detail::markers_of(const Molecule& m, std::vector<char>* written) {
  if (written) written->assign(m.bond_slots(), 0);
  std::set<std::pair<AtomId, AtomId>> determined;
  for (const cip::BondGeometry& g : cip::geometries(m)) {
    determined.emplace(g.first, g.second);
    determined.emplace(g.second, g.first);
  }
  std::map<std::pair<AtomId, AtomId>, bool> out;
  for (BondId bid : m.bond_ids()) {
    const Bond& bond = *m.bond(bid);
    if (bond.order != BondOrder::Double || !determined.contains({bond.first, bond.second})) continue;
    const AtomId a = bond.first, b = bond.second;
    const std::vector<AtomId> at_a = neighbors_except(m, a, b);
    const std::vector<AtomId> at_b = neighbors_except(m, b, a);
    if (at_a.empty() || at_b.empty()) continue;
    auto reference = [&](const std::vector<AtomId>& list, AtomId end) {
      for (AtomId n : list)
        if (out.contains({n, end})) return n;
      return list.front();
    };
    const AtomId ref_a = reference(at_a, a);
    const AtomId ref_b = reference(at_b, b);
    const std::uint8_t cis = drawn_cis(m, Constraint{a, b, ref_a, ref_b, false});
    if (cis == 2) continue;
    const auto known_a = out.find({ref_a, a});
    const bool side_a = known_a != out.end() ? known_a->second : true;
    const bool side_b = cis == 1 ? side_a : !side_a;
    const auto known_b = out.find({ref_b, b});
    if (known_b != out.end() && known_b->second != side_b) continue;
    if (written) (*written)[bid.index] = 1;
    if (known_b == out.end()) {
      out[{ref_b, b}] = side_b;
      out[{b, ref_b}] = !side_b;
    }
    if (!out.contains({ref_a, a})) {
      out[{ref_a, a}] = side_a;
      out[{a, ref_a}] = !side_a;
    }
  }
  return out;
}

}  // namespace kelvane::geom_ez
