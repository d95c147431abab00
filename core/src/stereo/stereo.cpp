#include "stereo/stereo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "chem/valence.h"

namespace kelvane::stereo {
namespace {

constexpr double kEpsilon = 2.220446049250313e-16;
constexpr double kBond = 19.2;

struct Vec3 {
  double x = 0.0, y = 0.0, z = 0.0;
};

Vec3 sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double norm(const Vec3& a) { return std::sqrt(dot(a, a)); }
bool finite(const Vec3& a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }

bool is_wedge_type(BondStereo s) {
  return s == BondStereo::Wedge || s == BondStereo::Hash || s == BondStereo::HollowWedge;
}

// Mean 2D distance from the centre to its live neighbours; one bond length
// when there is none or the mean is not positive.
double reference_length(const Molecule& m, AtomId centre) {
  const Atom* c = m.atom(centre);
  double sum = 0.0;
  std::size_t n = 0;
  for (BondId bid : m.bonds_of(centre)) {
    const Bond* b = m.bond(bid);
    if (!b) continue;
    const Atom* o = m.atom(b->other(centre));
    if (!o) continue;
    const double dx = o->x - c->x, dy = o->y - c->y;
    sum += std::sqrt(dx * dx + dy * dy);
    ++n;
  }
  if (n == 0) return kBond;
  const double mean = sum / static_cast<double>(n);
  return mean > 0.0 ? mean : kBond;
}

// Signed depth a wedge-type mark from the centre gives the neighbour.
double mark_depth(const Molecule& m, AtomId centre, AtomId other, double u) {
  const auto bid = m.bond_between(centre, other);
  if (!bid) return 0.0;
  const Bond* b = m.bond(*bid);
  if (b->first != centre) return 0.0;
  switch (b->stereo) {
    case BondStereo::Wedge:
    case BondStereo::HollowWedge: return u;
    case BondStereo::Hash: return -u;
    default: return 0.0;
  }
}

unsigned implicit_h(const Molecule& m, AtomId a) { return valence::implicit_hydrogens(m, a).value_or(0); }

// 1 when P2 - P1, P3 - P1, P4 - P1 make a positive volume, 0 when negative,
// 2 when the points are too flat to tell.
std::uint8_t volume_parity(const std::array<Vec3, 4>& p) {
  for (const Vec3& q : p)
    if (!finite(q)) return 2;
  const Vec3 a = sub(p[1], p[0]);
  const Vec3 b = sub(p[2], p[0]);
  const Vec3 d = sub(p[3], p[0]);
  const double v = dot(a, cross(b, d));
  const double n = norm(a) * norm(b) * norm(d);
  if (!std::isfinite(v) || !std::isfinite(n)) return 2;
  if (n < kEpsilon || std::abs(v / n) < 0.01) return 2;
  return v > 0.0 ? 1 : 0;
}

}  // namespace

std::uint8_t drawn_parity(const Molecule& m, AtomId centre, std::span<const std::optional<AtomId>> neighbors) {
  if (neighbors.size() != 4 || !m.is_live(centre)) return 2;
  const Atom& c = *m.atom(centre);
  // A non-finite position anywhere in the question leaves it open.
  auto finite_atom = [](const Atom& a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.depth); };
  if (!finite_atom(c)) return 2;
  for (const auto& e : neighbors)
    if (e && m.is_live(*e) && !finite_atom(*m.atom(*e))) return 2;
  const double u = reference_length(m, centre);

  std::array<Vec3, 4> p{};
  std::array<bool, 4> open{};
  bool any_depth = false;
  double depth_sum = 0.0;
  for (std::size_t i = 0; i < 4; ++i) {
    if (!neighbors[i]) {
      p[i] = {c.x, c.y, 0.0};
      open[i] = true;
      continue;
    }
    const Atom* a = m.atom(*neighbors[i]);
    if (!a) return 2;
    const double d = mark_depth(m, centre, *neighbors[i], u);
    p[i] = {a->x, a->y, d};
    if (d != 0.0) {
      any_depth = true;
      depth_sum += d;
    }
  }

  if (any_depth) {
    // The hydrogen points against the marked bonds.
    for (std::size_t i = 0; i < 4; ++i)
      if (open[i]) p[i].z = depth_sum >= 0.0 ? -u : u;
  } else if (depth_claim(m, centre)) {
    Vec3 s{};
    for (std::size_t i = 0; i < 4; ++i) {
      if (open[i]) continue;
      const Atom& a = *m.atom(*neighbors[i]);
      const Vec3 d{a.x - c.x, a.y - c.y, a.depth - c.depth};
      p[i].z = d.z;
      const double len = std::max(norm(d), kEpsilon);
      s.x += d.x / len;
      s.y += d.y / len;
      s.z += d.z / len;
    }
    // The hydrogen sits opposite the other substituents.
    for (std::size_t i = 0; i < 4; ++i)
      if (open[i]) p[i] = {c.x - u * s.x, c.y - u * s.y, -u * s.z};
  } else {
    return 2;
  }

  return volume_parity(p);
}

bool lone_pair_centre(const Molecule& m, AtomId atom) {
  const Atom* a = m.atom(atom);
  if (!a || a->radical != Radical::None) return false;
  const std::uint8_t z = a->element.number;
  if (z != 7 && z != 15 && z != 16 && z != 33 && z != 34) return false;
  const std::vector<AtomId> nbrs = m.neighbors(atom);
  if (nbrs.size() != 3 || implicit_h(m, atom) != 0) return false;
  const auto electrons = a->element.valence_electrons();
  if (!electrons) return false;
  const long lone = static_cast<long>(*electrons) - a->charge - static_cast<long>(valence::bond_order_sum(m, atom));
  if (lone != 2) return false;
  if (z != 7) return true;
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = i + 1; j < 3; ++j)
      if (m.bond_between(nbrs[i], nbrs[j])) return true;
  return false;
}

bool depth_claim(const Molecule& m, AtomId atom) {
  const Atom* a = m.atom(atom);
  if (!a) return false;
  // A lone pair counts as a substituent, without a position of its own.
  const unsigned h = implicit_h(m, atom) + (lone_pair_centre(m, atom) ? 1 : 0);
  std::size_t neighbours = 0;
  unsigned hydrogens = h;
  bool differs = false;
  for (BondId bid : m.bonds_of(atom)) {
    const Bond* b = m.bond(bid);
    if (!b) continue;
    if (b->stereo == BondStereo::Wavy) return false;
    ++neighbours;
    const AtomId oid = b->other(atom);
    const Atom* o = m.atom(oid);
    if (!o) continue;
    if (o->element.number == 1 && m.neighbors(oid).size() == 1) ++hydrogens;
    if (std::abs(o->depth - a->depth) > 0.001) differs = true;
  }
  return neighbours + h == 4 && hydrogens < 2 && differs;
}

bool has_wedge(const Molecule& m, AtomId atom) {
  if (!m.is_live(atom)) return false;
  for (BondId bid : m.bonds_of(atom)) {
    const Bond* b = m.bond(bid);
    if (b && b->first == atom && is_wedge_type(b->stereo)) return true;
  }
  return depth_claim(m, atom);
}

std::vector<Chirality> snapshot(const Molecule& m) {
  std::vector<Chirality> out;
  for (AtomId id : m.atom_ids()) {
    if (!has_wedge(m, id)) continue;
    std::vector<AtomId> nbrs = m.neighbors(id);
    std::sort(nbrs.begin(), nbrs.end());
    std::vector<std::optional<AtomId>> list(nbrs.begin(), nbrs.end());
    if (valence::implicit_hydrogens(m, id) == std::optional<std::uint8_t>(1) || lone_pair_centre(m, id))
      list.emplace_back(std::nullopt);
    if (list.size() != 4) continue;
    const std::uint8_t parity = drawn_parity(m, id, list);
    if (parity > 1) continue;
    out.push_back(Chirality{std::move(list), id, parity});
  }
  return out;
}

void clear(Molecule& m, const std::vector<Chirality>& records) {
  for (const Chirality& r : records) {
    if (!m.is_live(r.centre)) continue;
    for (BondId bid : m.bonds_of(r.centre)) {
      Bond* b = m.bond_mut(bid);
      if (b && b->first == r.centre) b->stereo = BondStereo::Plain;
    }
  }
}

namespace {

// The one of three neighbours that lies between the other two when all three
// fit in one half plane; none otherwise.
std::optional<AtomId> middle_atom(const Molecule& m, const Atom& c, const Chirality& r) {
  std::array<std::pair<double, AtomId>, 3> angles{};
  std::size_t n = 0;
  for (const auto& e : r.neighbors) {
    if (!e) continue;
    const Atom* a = m.atom(*e);
    if (!a) return std::nullopt;
    const double angle = std::atan2(a->y - c.y, a->x - c.x);
    if (!std::isfinite(angle)) return std::nullopt;
    angles[n++] = {angle, *e};
  }
  if (n != 3) return std::nullopt;
  std::stable_sort(angles.begin(), angles.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const std::array<double, 3> gaps{angles[1].first - angles[0].first, angles[2].first - angles[1].first,
                                   angles[0].first + 2.0 * std::numbers::pi - angles[2].first};
  std::size_t widest = 0;
  for (std::size_t i = 1; i < 3; ++i)
    if (gaps[i] >= gaps[widest]) widest = i;
  if (gaps[widest] <= std::numbers::pi) return std::nullopt;
  // Gap i runs from angle i to angle i+1; the atom opposite it is the third.
  return angles[(widest + 2) % 3].second;
}

bool bond_in_ring(const std::vector<Ring>& rings, AtomId a, AtomId b) {
  return std::any_of(rings.begin(), rings.end(), [&](const Ring& r) { return r.has_bond(a, b); });
}

// The parity a reader gets from the mark on the bond to `marked` alone when
// it takes each neighbour by its direction from the centre, bond lengths
// ignored, and puts an implicit hydrogen opposite the others and against the
// mark, as most other programs do. drawn_parity keeps the drawn positions
// and the hydrogen on the centre instead. The two differ, for example, when
// the unmarked bonds of a centre with four neighbours lie in one half plane
// with the middle neighbour nearer than the line through the outer two, or
// when the mark is the middle one of three bonds in a half plane. 2 when the
// mark or the directions do not tell.
std::uint8_t direction_parity(const Molecule& m, const Chirality& r, AtomId marked) {
  const Atom& c = *m.atom(r.centre);
  std::array<Vec3, 4> p{};
  double sx = 0.0, sy = 0.0, mark = 0.0;
  for (std::size_t i = 0; i < 4; ++i) {
    if (!r.neighbors[i]) continue;
    const Atom* a = m.atom(*r.neighbors[i]);
    if (!a) return 2;
    const double dx = a->x - c.x, dy = a->y - c.y;
    const double len = std::sqrt(dx * dx + dy * dy);
    if (!(len > kEpsilon)) return 2;
    const double z = *r.neighbors[i] == marked ? mark_depth(m, r.centre, marked, 1.0) : 0.0;
    if (z != 0.0) mark = z;
    p[i] = {dx / len, dy / len, z};
    sx += dx / len;
    sy += dy / len;
  }
  if (mark == 0.0) return 2;
  for (std::size_t i = 0; i < 4; ++i)
    if (!r.neighbors[i]) p[i] = {-sx, -sy, -mark};
  return volume_parity(p);
}

// Each mark from the centre, read alone by direction, gives the recorded
// parity (some programs take only the first mark they meet). False when the
// centre has no mark.
bool marks_read_alike(const Molecule& m, const Chirality& r) {
  bool marked = false;
  for (const auto& e : r.neighbors) {
    if (!e || mark_depth(m, r.centre, *e, 1.0) == 0.0) continue;
    marked = true;
    if (direction_parity(m, r, *e) != r.parity) return false;
  }
  return marked;
}

// Turns the bond so that the centre is its first atom and gives it a mark.
void mark_from(Molecule& m, BondId bid, AtomId centre, BondStereo stereo) {
  Bond* b = m.bond_mut(bid);
  if (b->first != centre) std::swap(b->first, b->second);
  b->stereo = stereo;
}

constexpr std::array<BondStereo, 2> kMarks{BondStereo::Wedge, BondStereo::Hash};

// Marks one centre, trying its bonds in the given order: the first single
// mark that shows the parity both here and by direction; else the first pair
// of marks that does; else the first single mark that shows it here at
// least. A bond that already carries a mark is never used; a bond tried and
// left stays turned toward the centre.
void mark_centre(Molecule& m, const Chirality& r, std::span<const BondId> bonds) {
  std::optional<std::pair<BondId, BondStereo>> shown;
  for (const BondId bid : bonds) {
    if (m.bond(bid)->stereo != BondStereo::Plain) continue;
    for (const BondStereo mark : kMarks) {
      mark_from(m, bid, r.centre, mark);
      if (drawn_parity(m, r.centre, r.neighbors) != r.parity) continue;
      if (marks_read_alike(m, r)) return;
      if (!shown) shown = {bid, mark};
    }
    m.bond_mut(bid)->stereo = BondStereo::Plain;
  }
  if (!shown) return;

  for (std::size_t i = 0; i < bonds.size(); ++i) {
    if (m.bond(bonds[i])->stereo != BondStereo::Plain) continue;
    for (std::size_t j = i + 1; j < bonds.size(); ++j) {
      if (m.bond(bonds[j])->stereo != BondStereo::Plain) continue;
      for (const BondStereo first : kMarks)
        for (const BondStereo second : kMarks) {
          mark_from(m, bonds[i], r.centre, first);
          mark_from(m, bonds[j], r.centre, second);
          if (drawn_parity(m, r.centre, r.neighbors) == r.parity && marks_read_alike(m, r)) return;
        }
      m.bond_mut(bonds[i])->stereo = BondStereo::Plain;
      m.bond_mut(bonds[j])->stereo = BondStereo::Plain;
    }
  }
  mark_from(m, shown->first, r.centre, shown->second);
}

}  // namespace

void apply(Molecule& m, const std::vector<Chirality>& records, const std::vector<Ring>& rings) {
  // A mark between two centres reads for either end in other programs: a
  // bond to an atom that is no centre goes first.
  std::vector<AtomId> centres;
  centres.reserve(records.size());
  for (const Chirality& r : records) centres.push_back(r.centre);
  std::sort(centres.begin(), centres.end());
  std::vector<BondId> bonds;
  for (const Chirality& r : records) {
    if (r.neighbors.size() != 4 || !m.is_live(r.centre)) continue;
    const std::size_t atoms = static_cast<std::size_t>(
        std::count_if(r.neighbors.begin(), r.neighbors.end(), [](const auto& e) { return e.has_value(); }));
    const std::optional<AtomId> middle = atoms == 3 ? middle_atom(m, *m.atom(r.centre), r) : std::nullopt;

    struct Candidate {
      bool centre;
      std::size_t score;
      std::size_t position;
      BondId bond;
    };
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < 4; ++i) {
      if (!r.neighbors[i]) continue;
      const AtomId a = *r.neighbors[i];
      const auto bid = m.bond_between(r.centre, a);
      if (!bid) continue;
      std::size_t score = m.neighbors(a).size();
      if (bond_in_ring(rings, r.centre, a)) score += 100;
      if (middle && *middle == a) score += 1000;
      candidates.push_back({std::binary_search(centres.begin(), centres.end(), a), score, i, *bid});
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
      if (a.centre != b.centre) return b.centre;
      return a.score != b.score ? a.score < b.score : a.position < b.position;
    });
    bonds.clear();
    for (const Candidate& c : candidates) bonds.push_back(c.bond);
    mark_centre(m, r, bonds);
  }
}

Flat depth_as_wedges(const Molecule& m) {
  bool flat = true;
  for (const auto& slot : m.atoms)
    if (slot && !(slot->depth == 0.0)) flat = false;
  if (flat) return Flat{std::nullopt, &m};

  const std::vector<Chirality> records = snapshot(m);
  Flat out{m, &m};
  Molecule& copy = *out.owned;
  for (auto& slot : copy.atoms)
    if (slot) slot->depth = 0.0;
  const std::vector<Ring> rings = rings::perceive(copy);
  clear(copy, records);
  apply(copy, records, rings);
  return out;
}

}  // namespace kelvane::stereo
