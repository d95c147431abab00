/*
 * Turns a drawn molecule into atom positions in space. The drawing is lifted off its plane as a
 * start, the bond graph is read into target distances, signed volumes, templates and linear
 * centres in one Constraints object, and detail::relax_and_finish then works on the points with
 * them. Positions in Frame::ids index the points and every constraint. The order of stages
 * matters: flat_rings settles the conjugated pairs that bond lengths depend on, cumulenes turns
 * some of the points before allene_records measures them, and the excluded pairs are gathered once
 * the distances are in. A start that ends in non-finite points is tried once more at another
 * scale.
 */
#include "space/embed3d.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

#include "chem/rings.h"
#include "chem/valence.h"
#include "space/embed3d_parts.h"
#include "stereo/axial.h"
#include "stereo/stereo.h"

namespace kelvane::embed3d {

namespace {

using detail::Constraints;

constexpr double kAngstromPerUnit = 0.078125;  // 1.5 Angstrom per 19.2-unit drawn bond
// The fractional parts of this value's multiples spread evenly over [0, 1) without repeating soon,
// which gives start_points distinct heights without random numbers.
constexpr double kGolden = 0.6180339887499;
constexpr double kDegree = 0.017453292519943295;
// Radians, as are the other angles here except the torsions of signed_torsion and the targets
// compared with them, which are in degrees.
constexpr double kTetrahedral = 1.9106119321581925;
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// Dative bonds count as covalent; only hydrogen bonds are left out of lengths, angles and electron
// counts.
bool is_covalent(BondOrder order) { return order != BondOrder::Hydrogen; }

// An atom's far ends and bond orders over its live covalent bonds, in
// adjacency order.
struct Link {
  AtomId atom{};
  BondOrder order = BondOrder::Single;
};
// The order is relied on: fit_template fills its slots in this order and angle_distances reads
// them back with the same indexes i and j.
std::vector<Link> covalent_links(const Molecule& m, AtomId a) {
  std::vector<Link> out;
  for (const BondId bid : m.bonds_of(a))
    if (const Bond* b = m.bond(bid); b && is_covalent(b->order)) out.push_back({b->other(a), b->order});
  return out;
}

// Atoms without a bond between them read as singly bonded, so a length can be asked for any pair.
BondOrder order_between(const Molecule& m, AtomId a, AtomId b) {
  const auto bid = m.bond_between(a, b);
  return bid ? m.bond(*bid)->order : BondOrder::Single;
}

// The graph facts every stage looks up: positions by slot, rings by atom.
struct Frame {
  // Held by reference, so the molecule must outlive the Frame and keep its atoms and bonds
  // unchanged while the Frame is in use.
  const Molecule& m;
  std::vector<AtomId> ids;
  std::vector<std::size_t> position;  // per atom slot; kNone for free slots
  std::vector<Ring> rings;
  std::vector<std::vector<std::size_t>> rings_of;  // per position, ring indexes ascending

  // An atom's place in ids becomes its position, the index used for points, elements and
  // constraints alike. Slots without a live atom keep kNone, so pos reports them as absent.
  explicit Frame(const Molecule& mol) : m(mol), ids(mol.atom_ids()), position(mol.atom_slots(), kNone) {
    for (std::size_t j = 0; j < ids.size(); ++j) position[ids[j].index] = j;
    rings = rings::perceive(mol);
    rings_of.resize(ids.size());
    // Going through the rings by rising index leaves each rings_of list sorted, which the binary
    // search in in_ring needs.
    for (std::size_t r = 0; r < rings.size(); ++r)
      for (const AtomId a : rings[r].atoms)
        if (const auto p = pos(a)) rings_of[*p].push_back(r);
  }

  // Found by slot index alone, as a sorted (slot, position) list would be.
  std::optional<std::size_t> pos(AtomId a) const {
    if (a.index >= position.size() || position[a.index] == kNone) return std::nullopt;
    return position[a.index];
  }

  bool in_ring(std::size_t ring, AtomId a) const {
    const auto p = pos(a);
    return p && std::binary_search(rings_of[*p].begin(), rings_of[*p].end(), ring);
  }
  bool in_any_ring(AtomId a) const {
    const auto p = pos(a);
    return p && !rings_of[*p].empty();
  }
  // Some ring holds both atoms.
  bool share_ring(AtomId a, AtomId b) const {
    // Only a's rings are walked; an unknown b fails inside in_ring, so either atom may be absent
    // and the answer is false.
    const auto p = pos(a);
    if (!p) return false;
    return std::any_of(rings_of[*p].begin(), rings_of[*p].end(), [&](std::size_t r) { return in_ring(r, b); });
  }
  // The size of the smallest ring holding all three atoms; 0 for none.
  std::size_t smallest_ring(AtomId a, AtomId b, AtomId c) const {
    const auto p = pos(a);
    if (!p) return 0;
    std::size_t best = 0;
    for (const std::size_t r : rings_of[*p])
      if (in_ring(r, b) && in_ring(r, c) && (best == 0 || rings[r].atoms.size() < best)) best = rings[r].atoms.size();
    return best;
  }
};

// A triple product, six times the signed volume of the tetrahedron. With the centre at the origin
// and a, b, c on the x, y and z axes at distance 1 it gives +1; swapping two of them gives -1, and
// four points in one plane give 0. Handedness is therefore stored as the sign of this value for a
// fixed order of atoms.
double volume(const std::vector<P3>& p, std::size_t centre, std::size_t a, std::size_t b, std::size_t c) {
  return dot(cross(p[a] - p[centre], p[b] - p[centre]), p[c] - p[centre]);
}

// ---- Stage 1: the drawing lifted into space (detail::start_points) ----------

double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }

bool all_finite(const std::vector<P3>& points) {
  return std::all_of(points.begin(), points.end(),
                     [](const P3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); });
}

// The factor that makes the mean drawn bond 19.2 units, worked out on
// coordinates first shrunk below 1 so that nothing overflows; 0 when the
// drawing has no bond of some length.
double rescale_factor(const Molecule& m, const std::vector<AtomId>& ids) {
  double largest = 0.0;
  for (const AtomId a : ids) {
    const Atom& at = *m.atom(a);
    for (const double v : {at.x, at.y, at.depth}) largest = std::max(largest, std::abs(finite_or_zero(v)));
  }
  if (largest == 0.0) return 0.0;
  double sum = 0.0;
  std::size_t count = 0;
  // Bonds of every order enter the mean, and those of no length too, which lower it.
  for (const BondId bid : m.bond_ids()) {
    const Atom &a = *m.atom(m.bond(bid)->first), &b = *m.atom(m.bond(bid)->second);
    const P3 d{finite_or_zero(a.x) / largest - finite_or_zero(b.x) / largest,
               finite_or_zero(a.y) / largest - finite_or_zero(b.y) / largest,
               finite_or_zero(a.depth) / largest - finite_or_zero(b.depth) / largest};
    sum += norm(d);
    ++count;
  }
  const double mean = count > 0 ? sum / static_cast<double>(count) : 0.0;
  // Divided by one number after the other, because the product of mean and largest could itself
  // overflow. Two bonded atoms at x = 0 and x = 1e200 give largest 1e200, mean 1 and a factor of
  // 1.92e-199; start_points then puts them 1e200 * 1.92e-199 * 0.078125 = 1.5 apart.
  return mean > 0.0 ? 19.2 / mean / largest : 0.0;
}

// Stages 2 to 13 from the given start.
detail::Embedding embed_from(const Frame& f, std::vector<P3> points);

// ---- Stage 2: flat rings ------------------------------------------------------

// Every atom of the ring has exactly one double or aromatic bond inside it.
bool is_flat(const Frame& f, std::size_t r) {
  for (const AtomId a : f.rings[r].atoms) {
    std::size_t inside = 0;
    for (const BondId bid : f.m.bonds_of(a)) {
      const Bond* b = f.m.bond(bid);
      if (b && (b->order == BondOrder::Double || b->order == BondOrder::Aromatic) && f.in_ring(r, b->other(a)))
        ++inside;
    }
    if (inside != 1) return false;
  }
  return true;
}

// Collects the flat rings as positions and their bonds as conjugated pairs. It has to run before
// anything asks for a bond length, because bond_length looks at the pairs first and at the bond
// order only afterwards.
void flat_rings(const Frame& f, Constraints& c) {
  for (std::size_t r = 0; r < f.rings.size(); ++r) {
    const std::vector<AtomId>& ring = f.rings[r].atoms;
    if (ring.size() < 5 || ring.size() > 7 || !is_flat(f, r)) continue;
    std::vector<std::size_t> positions;
    for (std::size_t k = 0; k < ring.size(); ++k) {
      // The remainder joins the last atom to the first, closing the ring. Single and double bonds
      // of the ring are added alike and so end up with one common factor.
      c.conjugated.add(ring[k], ring[(k + 1) % ring.size()]);
      if (const auto p = f.pos(ring[k])) positions.push_back(*p);
    }
    c.flat_rings.push_back(std::move(positions));
  }
  // Fused rings add their shared bond twice. Sealing removes the repeat and sorts the pairs,
  // without which contains could miss entries.
  c.conjugated.seal();
}

// ---- Stage 3: bonds -------------------------------------------------------------

void bond_distances(const Frame& f, Constraints& c) {
  for (const BondId bid : f.m.bond_ids()) {
    const Bond& b = *f.m.bond(bid);
    const auto p = f.pos(b.first), q = f.pos(b.second);
    if (!p || !q || !is_covalent(b.order)) continue;
    c.distances.push_back({*p, *q, bond_length(f.m, b.first, b.second, b.order, c.conjugated), 1.0});
  }
}

// ---- Stage 4: angles and templates ------------------------------------------------

constexpr double kSqrt3Half = 0.8660254037844386;

// Unit directions around a centre, together with the order in which lone pairs claim them; bonds
// get what is left.
struct Shape {
  std::vector<P3> directions;
  std::vector<std::size_t> lone_pair_order;
};

// With six directions the first two lone pairs take +z and -z, so four bonds remain in one plane.
// With five they take the three directions around the equator first: one pair leaves a see-saw,
// two a T and three a straight line. The indexes refer to the order of template_directions, and
// the two must change together. Any number other than 6 is treated as 5, so the caller checks it
// beforehand.
Shape shape_of(std::size_t steric_number) {
  if (steric_number == 6) return {detail::template_directions(6), {0, 1, 2, 3, 4, 5}};
  return {detail::template_directions(5), {2, 3, 4, 0, 1}};
}

// Chooses which template direction each neighbour of x takes, so that the angles come as near as
// possible to those of the start points. Returns none unless x has five or six directions in all
// and at least two drawn neighbours.
std::optional<TemplateFit> fit_template(const Frame& f, const std::vector<P3>& points, AtomId x, const Steric& st,
                                        const std::vector<Link>& links) {
  const std::size_t total = st.attached + st.lone_pairs;
  // The attached count includes implicit hydrogens, which have no link, so the number of links is
  // tested separately.
  if ((total != 5 && total != 6) || st.attached <= 1 || links.size() < 2) return std::nullopt;
  const auto px = f.pos(x);
  if (!px) return std::nullopt;
  std::vector<std::size_t> neighbour_pos;
  for (const Link& l : links) {
    const auto p = f.pos(l.atom);
    if (!p) return std::nullopt;
    neighbour_pos.push_back(*p);
  }
  const Shape shape = shape_of(total);
  std::vector<char> taken(shape.directions.size(), 0);
  // Lone pairs are placed before the neighbours. Where x has implicit hydrogens more directions
  // stay free than there are links, and the search decides which remain open.
  for (std::size_t k = 0; k < st.lone_pairs && k < shape.lone_pair_order.size(); ++k)
    taken[shape.lone_pair_order[k]] = 1;
  std::vector<P3> free;
  for (std::size_t s = 0; s < shape.directions.size(); ++s)
    if (!taken[s]) free.push_back(shape.directions[s]);
  if (free.size() < links.size()) return std::nullopt;

  std::vector<P3> current;
  for (const std::size_t p : neighbour_pos) {
    const P3 d = points[p] - points[*px];
    // The lower bound keeps a neighbour drawn on top of x from dividing by zero; its direction
    // becomes the zero vector and its cosines 0.
    current.push_back(d / std::max(norm(d), 1e-9));
  }
  // Only cosines between pairs are compared, so how the drawing is turned relative to the template
  // makes no difference.
  const std::vector<std::size_t> best = detail::assign_slots(detail::cosines_of(current), current.size(), free);
  // The search comes back empty when coordinates are not numbers, as no cost then compares as
  // lower. The centre falls back to its ideal angle.
  if (best.size() != links.size()) return std::nullopt;
  TemplateFit fit{*px, {}};
  // best[k] indexes the free directions, not the full template, and slots[k] belongs to links[k].
  for (std::size_t k = 0; k < links.size(); ++k) fit.slots.emplace_back(neighbour_pos[k], free[best[k]]);
  return fit;
}

bool is_metal(const Molecule& m, AtomId a) {
  const Atom* atom = m.atom(a);
  return atom && atom->element.is_metal();
}

// The angle of a triangle x-a-b at x from its bond lengths, radians.
double triangle_angle(const Frame& f, AtomId x, AtomId a, AtomId b, const ConjugatedPairs& conjugated) {
  const double xa = bond_length(f.m, x, a, order_between(f.m, x, a), conjugated);
  const double xb = bond_length(f.m, x, b, order_between(f.m, x, b), conjugated);
  const double ab = bond_length(f.m, a, b, order_between(f.m, a, b), conjugated);
  return std::acos(std::clamp((xa * xa + xb * xb - ab * ab) / (2.0 * xa * xb), -1.0, 1.0));
}

// The angle at x between its ring neighbours a and b (not bonded to each
// other) that a cage asks where the smallest set of rings holds no ring of
// four through them: a ring of four closed through a common neighbour (the
// third ring of a bicyclo[1.1.1]pentane) takes 90 degrees; two triangles on
// a shared bond x-y (bicyclo[1.1.0]butane, [1.1.1]propellane) set a and b
// around that bond as evenly as x's other attachments allow. None elsewhere.
std::optional<double> cage_angle(const Frame& f, AtomId x, AtomId a, AtomId b, const ConjugatedPairs& conjugated) {
  if (!f.in_any_ring(x) || !f.in_any_ring(a) || !f.in_any_ring(b)) return std::nullopt;
  // A metal bonded to the atoms of a ring (a sandwich's cyclopentadienyl)
  // closes triangles that are no cage: the ring keeps its own angles.
  if (is_metal(f.m, x)) return std::nullopt;
  std::optional<AtomId> shared;
  for (const Link& l : covalent_links(f.m, a)) {
    // x is a neighbour of a by itself and would count as a common neighbour of a and b. Metals are
    // passed over for the same reason as a metal at x.
    if (l.atom == x || is_metal(f.m, l.atom)) continue;
    const auto to_b = f.m.bond_between(l.atom, b);
    if (!to_b || !is_covalent(f.m.bond(*to_b)->order)) continue;
    const auto to_x = f.m.bond_between(l.atom, x);
    // This neighbour of both a and b has no covalent bond to x, so x, a, b and it form a ring of
    // four. That settles the angle at once, even when a shared atom was noted earlier in the loop.
    if (!to_x || !is_covalent(f.m.bond(*to_x)->order)) return std::numbers::pi / 2.0;
    if (!shared) shared = l.atom;
  }
  if (!shared) return std::nullopt;
  const std::size_t attached = steric(f.m, x).attached;
  if (attached < 3) return std::nullopt;
  const double ta = triangle_angle(f, x, a, *shared, conjugated), tb = triangle_angle(f, x, b, *shared, conjugated);
  // The shared atom is one of the attachments; the others are spread evenly around the bond to it.
  // With four attachments, three share the full circle at 120 degrees each.
  const double around = 2.0 * std::numbers::pi / static_cast<double>(attached - 1);
  // Spherical law of cosines: a and b lean away from the shared bond by ta and tb and stand apart
  // around it by the angle above. With both at 60 degrees and 120 around, the cosine is 0.25 -
  // 0.375 = -0.125, an angle of about 97 degrees.
  return std::acos(std::clamp(std::cos(ta) * std::cos(tb) + std::sin(ta) * std::sin(tb) * std::cos(around), -1.0, 1.0));
}

// 90 degrees at x between a and b in a ring of four of the smallest set,
// else what a cage asks, else none.
std::optional<double> small_ring_angle(const Frame& f, AtomId x, AtomId a, AtomId b,
                                       const ConjugatedPairs& conjugated) {
  if (f.smallest_ring(x, a, b) == 4) return std::numbers::pi / 2.0;
  return cage_angle(f, x, a, b, conjugated);
}

// Expresses each angle at x as a distance between two of its neighbours, so that angles and bonds
// share one kind of constraint. Templates are fitted to the start points as they stand before
// cumulenes turns any of them.
void angle_distances(const Frame& f, const std::vector<P3>& points, Constraints& c) {
  for (const AtomId x : f.ids) {
    const std::vector<Link> links = covalent_links(f.m, x);
    const double ideal = ideal_angle(f.m, x);
    const std::optional<TemplateFit> fit = fit_template(f, points, x, steric(f.m, x), links);
    if (fit) c.templates.push_back(*fit);
    for (std::size_t i = 0; i < links.size(); ++i) {
      for (std::size_t j = i + 1; j < links.size(); ++j) {
        const AtomId ni = links[i].atom, nj = links[j].atom;
        const auto pi = f.pos(ni), pj = f.pos(nj);
        if (!pi || !pj) continue;
        const auto between = f.m.bond_between(ni, nj);
        // Two neighbours bonded to each other, as in a ring of three, already have their bond
        // length as target; a second distance for the pair would compete with it.
        if (between && is_covalent(f.m.bond(*between)->order)) continue;
        // Small rings and cages come first, then the template, then the ideal angle. A ring of
        // four at a centre with six directions thus takes its angle from the ring.
        double angle = ideal;
        if (const std::optional<double> ring = small_ring_angle(f, x, ni, nj, c.conjugated))
          angle = *ring;
        else if (fit)
          angle = std::acos(std::clamp(dot(fit->slots[i].second, fit->slots[j].second), -1.0, 1.0));
        const double d1 = bond_length(f.m, x, ni, links[i].order, c.conjugated);
        const double d2 = bond_length(f.m, x, nj, links[j].order, c.conjugated);
        // Law of cosines for the side opposite x. Two carbon bonds of 1.52 at the tetrahedral
        // angle give about 2.48. The lower bound of 0 guards the root against rounding when the
        // angle is close to 0.
        const double d = std::sqrt(std::max(0.0, d1 * d1 + d2 * d2 - 2.0 * d1 * d2 * std::cos(angle)));
        c.distances.push_back({*pi, *pj, d, 0.6});
      }
    }
  }
}

// ---- Stage 5: chairs -------------------------------------------------------------

void chair_distances(const Frame& f, Constraints& c) {
  std::vector<std::vector<std::size_t>> flat_six;  // atoms of six-membered flat rings, each sorted
  // Copied on purpose: sorting below must not disturb the ring order held in c.flat_rings. Sorted
  // atoms make two rings comparable whichever atom they start from.
  for (std::vector<std::size_t> ring : c.flat_rings) {
    if (ring.size() != 6) continue;
    std::sort(ring.begin(), ring.end());
    flat_six.push_back(std::move(ring));
  }
  std::sort(flat_six.begin(), flat_six.end());
  for (const Ring& ring : f.rings) {
    const std::vector<AtomId>& r = ring.atoms;
    if (r.size() != 6) continue;
    // A six-membered flat ring with the same atoms is left flat.
    std::vector<std::size_t> atoms;
    for (const AtomId a : r)
      if (const auto p = f.pos(a)) atoms.push_back(*p);
    std::sort(atoms.begin(), atoms.end());
    const bool flat = std::binary_search(flat_six.begin(), flat_six.end(), atoms);
    if (flat) continue;
    double sum = 0.0;
    // One bond of another order, or a missing one, ends the loop and leaves the ring without
    // diagonals.
    bool single = true;
    for (std::size_t k = 0; k < 6 && single; ++k) {
      const AtomId a = r[k], b = r[(k + 1) % 6];
      const auto bid = f.m.bond_between(a, b);
      single = bid && f.m.bond(*bid)->order == BondOrder::Single;
      if (single) sum += bond_length(f.m, a, b, BondOrder::Single, c.conjugated);
    }
    if (!single) continue;
    const double mean = sum / 6.0;
    for (std::size_t k = 0; k < 3; ++k) {
      const auto p = f.pos(r[k]), q = f.pos(r[k + 3]);
      // Opposite corners of a flat regular hexagon lie two sides apart, so a factor below 2 asks
      // for puckering: with sides of 1.52 the target is 2.94 instead of 3.04. One target for all
      // three diagonals suits a chair, whereas a boat has one diagonal shorter than the others.
      if (p && q) c.distances.push_back({*p, *q, mean * 1.935, 0.4});
    }
  }
}

// ---- Stage 6: torsions about chalcogen-chalcogen bonds ---------------------------

bool only_single_bonds(const Molecule& m, AtomId a) {
  for (const BondId bid : m.bonds_of(a))
    if (const Bond* b = m.bond(bid); b && b->order != BondOrder::Single) return false;
  return true;
}

// Radians: 112 degrees for oxygen, 85 for sulfur and 87 for selenium. None for another element,
// which makes the caller skip the bond.
std::optional<double> chalcogen_torsion(std::uint8_t element) {
  switch (element) {
    case 8: return 1.9547687622336491;
    case 16: return 1.4835298641951802;
    case 34: return 1.5184364492350666;
    default: return std::nullopt;
  }
}

// Holds the twist about an open-chain bond between two like chalcogens through the distance
// between their outer neighbours. Bonds inside a ring are skipped, since the ring fixes their
// torsion.
void chalcogen_torsions(const Frame& f, Constraints& c, std::vector<TorsionQuad>& quads) {
  const Molecule& m = f.m;
  for (const BondId bid : m.bond_ids()) {
    const Bond& bond = *m.bond(bid);
    const AtomId a = bond.first, b = bond.second;
    if (bond.order != BondOrder::Single || f.share_ring(a, b)) continue;
    const Atom *atom_a = m.atom(a), *atom_b = m.atom(b);
    if (!atom_a || !atom_b || atom_a->element != atom_b->element) continue;
    const std::optional<double> phi = chalcogen_torsion(atom_a->element.number);
    if (!phi || !only_single_bonds(m, a) || !only_single_bonds(m, b)) continue;
    if (steric(m, a).lone_pairs == 0 || steric(m, b).lone_pairs == 0) continue;
    const double theta_a = ideal_angle(m, a), theta_b = ideal_angle(m, b);
    std::vector<AtomId> xs, ys;
    for (const AtomId x : m.neighbors(a))
      if (x != b) xs.push_back(x);
    for (const AtomId y : m.neighbors(b))
      if (y != a) ys.push_back(y);
    const double dab = bond_length(m, a, b, bond.order, c.conjugated);
    for (const AtomId x : xs) {
      for (const AtomId y : ys) {
        const auto px = f.pos(x), py = f.pos(y);
        // An atom bonded to both ends would ask for a distance to itself.
        if (!px || !py || x == y) continue;
        const double dxa = bond_length(m, x, a, order_between(m, x, a), c.conjugated);
        const double dby = bond_length(m, b, y, order_between(m, b, y), c.conjugated);
        c.distances.push_back({*px, *py, detail::one_four_distance(dxa, theta_a, dab, dby, theta_b, *phi), 0.3});
        // The distance is the same for a twist to either side, so it cannot keep the handedness.
        // With one outer neighbour at each end the four atoms are noted, and allene_records later
        // stores the side on which they lie.
        if (xs.size() == 1 && ys.size() == 1) {
          const auto pa = f.pos(a), pb = f.pos(b);
          if (pa && pb) quads.push_back({*px, *pa, *pb, *py});
        }
      }
    }
  }
}

// ---- Stage 7: cumulenes and stereo records ----------------------------------------

struct AlleneAxis {
  AtomId end1{}, end2{}, top1{}, top2{};
  double value = 0.0;  // +1 for helicity 1, -1 for 0
  std::uint8_t helicity = 0;
};

// Some carbon has exactly two bonds, both double: only then can there be an
// allene axis, and only then are the axes worth ranking.
bool may_have_allenes(const Molecule& m) {
  for (const AtomId c : m.atom_ids()) {
    if (m.atom(c)->element.number != 6) continue;
    std::size_t doubles = 0, all = 0;
    for (const BondId bid : m.bonds_of(c))
      if (const Bond* b = m.bond(bid)) {
        ++all;
        doubles += b->order == BondOrder::Double;
      }
    if (all == 2 && doubles == 2) return true;
  }
  return false;
}

// An axis lacking a top group at either end is dropped, as its helicity could not be tied to
// particular atoms.
std::vector<AlleneAxis> allene_axes(const Molecule& m) {
  std::vector<AlleneAxis> out;
  if (!may_have_allenes(m)) return out;
  for (const axial::Axis& axis : axial::axes(m)) {
    if (axis.kind != axial::kAllene) continue;
    const auto top1 = axial::top_group_atom(m, axis.first, axis.centre);
    const auto top2 = axial::top_group_atom(m, axis.second, axis.centre);
    if (top1 && top2)
      out.push_back({axis.first, axis.second, *top1, *top2, axis.helicity == 1 ? 1.0 : -1.0, axis.helicity});
  }
  return out;
}

std::optional<AtomId> first_neighbour_except(const Molecule& m, AtomId a, AtomId except) {
  for (const AtomId n : m.neighbors(a))
    if (n != except) return n;
  return std::nullopt;
}

// Degrees folded into (-180, 180].
double wrapped(double degrees) {
  double d = std::fmod(degrees, 360.0);
  if (d > 180.0) d -= 360.0;
  if (d <= -180.0) d += 360.0;
  return d;
}

// E and every atom reachable from it without entering the chain.
std::vector<std::size_t> moving_side(const Frame& f, const Chain& chain) {
  std::vector<char> seen(f.ids.size(), 0);
  for (const AtomId a : chain.atoms)
    if (const auto p = f.pos(a)) seen[*p] = 1;
  std::vector<std::size_t> side;
  const auto e = f.pos(chain.end);
  if (!e) return side;
  side.push_back(*e);
  seen[*e] = 1;
  // Read by index because the list grows inside the loop, which would invalidate iterators.
  for (std::size_t k = 0; k < side.size(); ++k)
    for (const AtomId n : f.m.neighbors(f.ids[side[k]]))
      if (const auto p = f.pos(n); p && !seen[*p]) {
        seen[*p] = 1;
        side.push_back(*p);
      }
  return side;
}

// Turns the far end of the chain so that the reference torsion meets its
// target; when the turn went the wrong way round, turns the other way.
void turn_chain_end(const Frame& f, std::vector<P3>& points, const Chain& chain, std::size_t pa, std::size_t pe,
                    std::size_t ref_a, std::size_t ref_e, double target) {
  const double t = signed_torsion(points, ref_a, pa, pe, ref_e);
  const double delta = (target - t) * kDegree;
  // Points that already overflowed give no usable angle; they are left for embedding to catch.
  if (!std::isfinite(delta)) return;
  const P3 along = points[pe] - points[pa];
  const P3 axis = along / std::max(norm(along), 1e-12);
  const P3 pivot = points[pe];
  const std::vector<std::size_t> side = moving_side(f, chain);
  // Both attempts start from these saved positions. Turning back from the already turned points
  // would only undo the first attempt.
  std::vector<P3> saved;
  for (const std::size_t p : side) saved.push_back(points[p]);
  auto turn_by = [&](double angle) {
    for (std::size_t k = 0; k < side.size(); ++k) points[side[k]] = pivot + turn(saved[k] - pivot, axis, angle);
  };
  turn_by(delta);
  // Wrapping makes -180 and 180 count as equal. The negated comparison also takes the second turn
  // when the torsion is not a number.
  if (!(std::abs(wrapped(signed_torsion(points, ref_a, pa, pe, ref_e) - target)) < 1.0)) turn_by(-delta);
}

// Treats a chain of adjacent double bonds as one long straight bond: turns its far end to the
// right torsion, then sets the distances between the neighbours of both ends.
void cumulene(const Frame& f, std::vector<P3>& points, const std::vector<AlleneAxis>& axes, AtomId a, AtomId nb,
              Constraints& c, std::vector<TorsionQuad>& quads) {
  const Molecule& m = f.m;
  const Chain chain = cumulene_end(m, a, nb);
  const Chain back = cumulene_end(m, nb, a);
  // The chain can be reached from either end; comparing slot indexes keeps one of the two. Walking
  // back from nb must stop at a, which rejects a start in the middle of a longer chain, and a lone
  // double bond is no cumulene.
  if (!(a.index < chain.end.index) || chain.double_bonds <= 1 || back.end != a) return;
  // An end held by a ring cannot be turned on its own, so a chain with any bond in a ring is left
  // as it is.
  for (std::size_t k = 0; k + 1 < chain.atoms.size(); ++k)
    if (f.share_ring(chain.atoms[k], chain.atoms[k + 1])) return;
  double length = 0.0;
  for (std::size_t k = 0; k + 1 < chain.atoms.size(); ++k)
    length += bond_length(m, chain.atoms[k], chain.atoms[k + 1], order_between(m, chain.atoms[k], chain.atoms[k + 1]),
                          c.conjugated);
  const AtomId e = chain.end;
  const AtomId before = chain.atoms[chain.atoms.size() - 2];
  const auto pa = f.pos(a), pe = f.pos(e);
  if (!pa || !pe) return;
  // Each further double bond turns the plane of the substituents by 90 degrees. An odd count
  // leaves both ends in one plane, as in a simple alkene; an even count sets them at right angles,
  // as in an allene.
  const bool odd = chain.double_bonds % 2 == 1;

  std::optional<AtomId> ref_a, ref_e;
  std::optional<double> sign;
  for (const AlleneAxis& axis : axes) {
    if (axis.end1 == a && axis.end2 == e) {
      ref_a = axis.top1, ref_e = axis.top2, sign = axis.value;
      break;
    }
    // The axis may list its ends the other way round. Only the atoms are swapped, not the sign,
    // because a torsion has the same value read from either end.
    if (axis.end1 == e && axis.end2 == a) {
      ref_a = axis.top2, ref_e = axis.top1, sign = axis.value;
      break;
    }
  }
  if (!ref_a) {
    // Without a ranked axis any neighbour serves as reference, since the drawing alone then
    // decides the target.
    ref_a = first_neighbour_except(m, a, chain.atoms[1]);
    ref_e = first_neighbour_except(m, e, before);
  }
  const auto pra = ref_a ? f.pos(*ref_a) : std::nullopt;
  const auto pre = ref_e ? f.pos(*ref_e) : std::nullopt;
  if (pra && pre) {
    // An odd chain snaps to the nearer planar form: 40 goes to 0 and -150 to -180. An even one
    // goes to 90 or -90, with the sign from the stereo axis if there is one and otherwise from the
    // side the start points lean to.
    const double t = signed_torsion(points, *pra, *pa, *pe, *pre);
    double target;
    if (odd)
      target = std::abs(t) > 90.0 ? std::copysign(180.0, t) : 0.0;
    else if (sign)
      target = 90.0 * *sign;
    else
      target = t >= 0.0 ? 90.0 : -90.0;
    turn_chain_end(f, points, chain, *pa, *pe, *pra, *pre, target);
  }

  const double theta_a = ideal_angle(m, a), theta_e = ideal_angle(m, e);
  bool quad_added = false;
  for (const AtomId x : m.neighbors(a)) {
    if (x == chain.atoms[1]) continue;
    for (const AtomId y : m.neighbors(e)) {
      if (y == before) continue;
      const auto px = f.pos(x), py = f.pos(y);
      if (!px || !py) continue;
      // Measured after the turn, so in an odd chain each pair gets its own cis or trans distance.
      // In an even chain every pair stands at 90 degrees.
      const double phi = odd ? std::abs(signed_torsion(points, *px, *pa, *pe, *py)) * kDegree : std::numbers::pi / 2.0;
      const double dxa = bond_length(m, x, a, order_between(m, x, a), c.conjugated);
      const double dey = bond_length(m, e, y, order_between(m, e, y), c.conjugated);
      c.distances.push_back({*px, *py, detail::one_four_distance(dxa, theta_a, length, dey, theta_e, phi), 0.3});
      // One pair is enough to hold the twist of the whole axis. Odd chains need none, since they
      // are planar and have no handedness.
      if (!odd && !quad_added) {
        quad_added = true;
        const bool known = std::any_of(quads.begin(), quads.end(),
                                       [&](const TorsionQuad& q) { return q.a == *pa && q.b == *pe; });
        if (!known) quads.push_back({*px, *pa, *pe, *py});
      }
    }
  }
}

void cumulenes(const Frame& f, std::vector<P3>& points, const std::vector<AlleneAxis>& axes, Constraints& c,
               std::vector<TorsionQuad>& quads) {
  const Molecule& m = f.m;
  for (const AtomId a : f.ids) {
    for (const BondId bid : m.bonds_of(a)) {
      const Bond* b = m.bond(bid);
      if (!b || b->order != BondOrder::Double) continue;
      const AtomId nb = b->other(a);
      // Both directions of each double bond come past here; cumulene sorts out the repeats. An
      // atom with other than two neighbours cannot continue a chain.
      if (m.neighbors(nb).size() == 2) cumulene(f, points, axes, a, nb, c, quads);
    }
  }
}

// Has to follow every stage that adds distances, or later pairs would be absent. Storing the lower
// position first makes a pair and its reverse equal, so a pair constrained twice is listed once.
void exclude_constrained_pairs(Constraints& c) {
  c.excluded.reserve(c.distances.size());
  for (const Distance& d : c.distances) c.excluded.emplace_back(std::min(d.first, d.second), std::max(d.first, d.second));
  std::sort(c.excluded.begin(), c.excluded.end());
  c.excluded.erase(std::unique(c.excluded.begin(), c.excluded.end()), c.excluded.end());
}

void centre_records(const Frame& f, Constraints& c) {
  const Molecule& m = f.m;
  for (const AtomId x : f.ids) {
    const std::vector<AtomId> nbrs = m.neighbors(x);
    // Two neighbours cannot show a handedness, and a centre with an ideal angle of 120 degrees is
    // planar.
    if (nbrs.size() <= 2 || std::abs(ideal_angle(m, x) - 2.0 * std::numbers::pi / 3.0) < 1e-6) continue;
    std::vector<std::optional<AtomId>> list(nbrs.begin(), nbrs.end());
    // The empty fourth place stands for a neighbour that is not drawn, such as an implicit
    // hydrogen or a lone pair.
    if (list.size() == 3) list.emplace_back();
    const std::uint8_t parity = stereo::drawn_parity(m, x, list);
    // Only 0 and 1 are handednesses; a larger value means that the drawing gives none.
    if (parity > 1) continue;
    const auto px = f.pos(x), p0 = f.pos(nbrs[0]), p1 = f.pos(nbrs[1]), p2 = f.pos(nbrs[2]);
    // Three neighbours and the centre fix the sign, so a fourth neighbour is not stored.
    if (px && p0 && p1 && p2) c.volumes.push_back({*px, *p0, *p1, *p2, parity == 1});
  }
}

void allene_records(const Frame& f, const std::vector<P3>& points, const std::vector<AlleneAxis>& axes,
                    const std::vector<TorsionQuad>& quads, Constraints& c) {
  for (const AlleneAxis& axis : axes) {
    const auto e1 = f.pos(axis.end1), t1 = f.pos(axis.top1), e2 = f.pos(axis.end2), t2 = f.pos(axis.top2);
    if (!(e1 && t1 && e2 && t2)) continue;
    // The index is taken before the push, so it points at the record added next.
    c.allene_records.push_back(c.volumes.size());
    // The sign is opposite to the torsion's. With end1 at the origin, top1 at (1, 0, 0), end2 at
    // (0, 0, 1) and top2 at (0, 1, 1) the torsion is +90 and the volume -1, so helicity 0, a
    // torsion of -90, is the positive one.
    c.volumes.push_back({*e1, *t1, *e2, *t2, axis.helicity == 0});
  }
  // Twists without a stereo axis keep the side they have in the points now, after the chains were
  // turned. A volume exactly 0 counts as positive.
  for (const TorsionQuad& q : quads) {
    const bool known = std::any_of(c.volumes.begin(), c.volumes.end(),
                                   [&](const VolumeSign& v) { return v.centre == q.a && v.b == q.b; });
    if (!known) c.volumes.push_back({q.a, q.x, q.b, q.y, volume(points, q.a, q.x, q.b, q.y) >= 0.0});
  }
}

// ---- Stage 8: linear centres ----------------------------------------------------

void linear_centres(const Frame& f, Constraints& c) {
  const Molecule& m = f.m;
  for (const AtomId x : f.ids) {
    const std::vector<AtomId> nbrs = detail::covalent_neighbors(m, x);
    // Centres in a ring are left out, because the ring may have to bend them.
    if (nbrs.size() != 2 || ideal_angle(m, x) < std::numbers::pi - 1e-6 || f.in_any_ring(x)) continue;
    const auto pa = f.pos(nbrs[0]), px = f.pos(x), pb = f.pos(nbrs[1]);
    if (!pa || !px || !pb) continue;
    const double h = bond_length(m, nbrs[0], x, order_between(m, nbrs[0], x), c.conjugated);
    const double t = bond_length(m, x, nbrs[1], order_between(m, x, nbrs[1]), c.conjugated);
    // The last value is how far along the line from the first neighbour to the second x belongs.
    // For a hydrogen on a triply bonded carbon it is 1.07 / (1.07 + 1.1856), about 0.47.
    c.linear.push_back({*pa, *px, *pb, h / (h + t)});
  }
}

detail::Embedding embed_from(const Frame& f, std::vector<P3> points) {
  const Molecule& m = f.m;
  Constraints c;
  flat_rings(f, c);
  bond_distances(f, c);
  angle_distances(f, points, c);
  chair_distances(f, c);
  std::vector<TorsionQuad> quads;
  chalcogen_torsions(f, c, quads);
  const std::vector<AlleneAxis> axes = allene_axes(m);
  cumulenes(f, points, axes, c, quads);
  exclude_constrained_pairs(c);
  centre_records(f, c);
  allene_records(f, points, axes, quads, c);
  linear_centres(f, c);

  std::vector<std::uint8_t> elements;
  elements.reserve(f.ids.size());
  // Runs parallel to ids and so to points.
  for (const AtomId a : f.ids) elements.push_back(m.atom(a)->element.number);
  detail::relax_and_finish(m, f.ids, elements, c, points);
  return {std::move(points), std::move(c)};
}

}  // namespace

// ---- Tables and geometry -------------------------------------------------------

double covalent_radius(std::uint8_t element) {
  switch (element) {
    case 1: return 0.31;
    case 5: return 0.84;
    case 7: return 0.71;
    case 8: return 0.66;
    case 9: return 0.57;
    case 14: return 1.11;
    case 15: return 1.07;
    case 16: return 1.05;
    case 17: return 1.02;
    case 35: return 1.2;
    case 53: return 1.39;
    default: return 0.76;
  }
}

// The default 1.7 likewise serves carbon and all elements not listed.
double vdw_radius(std::uint8_t element) {
  switch (element) {
    case 1: return 1.2;
    case 7: return 1.55;
    case 8: return 1.52;
    case 9: return 1.47;
    case 14: return 2.1;
    case 15: return 1.8;
    case 16: return 1.8;
    case 17: return 1.75;
    case 35: return 1.85;
    case 53: return 1.98;
    default: return 1.7;
  }
}

// Lower atom first, so that a bond is found whichever way round it is asked for. Call seal after
// the last add and before the first contains.
void ConjugatedPairs::add(AtomId a, AtomId b) { pairs.emplace_back(std::min(a, b), std::max(a, b)); }

void ConjugatedPairs::seal() {
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
}

bool ConjugatedPairs::contains(AtomId a, AtomId b) const {
  return std::binary_search(pairs.begin(), pairs.end(), std::pair{std::min(a, b), std::max(a, b)});
}

// Sum of the two covalent radii, shortened by bond order. Between carbons, 1.52 for a single bond
// becomes about 1.32 for a double and 1.19 for a triple bond.
double bond_length(const Molecule& m, AtomId a, AtomId b, BondOrder order, const ConjugatedPairs& conjugated) {
  auto radius = [&](AtomId x) {
    const Atom* at = m.atom(x);
    return at ? covalent_radius(at->element.number) : 0.76;
  };
  const double r = radius(a) + radius(b);
  // Tested before the order, so the bonds of a flat ring share one factor: between carbons about
  // 1.38, whether drawn single or double.
  if (conjugated.contains(a, b)) return r * 0.91;
  switch (order) {
    case BondOrder::Double: return r * 0.87;
    case BondOrder::Triple: return r * 0.78;
    case BondOrder::Aromatic: return r * 0.91;
    case BondOrder::Quadruple: return r * 1.0;
    case BondOrder::Single:
    case BondOrder::Dative:
    case BondOrder::Hydrogen: return r * 1.0;
  }
  return r;
}

// Counts the directions around an atom: bonded neighbours with implicit hydrogens, and lone pairs
// from the valence electrons left over. Water's oxygen has 6 - 2 = 4 left, hence two attached and
// two pairs. An atom that does not exist gives a default Steric.
Steric steric(const Molecule& m, AtomId atom) {
  const Atom* a = m.atom(atom);
  if (!a) return {};
  const int hydrogens = valence::implicit_hydrogens(m, atom).value_or(0);
  std::size_t bonds = 0;
  double electrons = 0.0;
  for (const BondId bid : m.bonds_of(atom)) {
    const Bond* b = m.bond(bid);
    // A hydrogen bond neither occupies a direction nor uses electrons.
    if (!b || !is_covalent(b->order)) continue;
    ++bonds;
    switch (b->order) {
      case BondOrder::Double: electrons += 2.0; break;
      case BondOrder::Triple: electrons += 3.0; break;
      case BondOrder::Quadruple: electrons += 4.0; break;
      case BondOrder::Aromatic: electrons += 1.5; break;
      case BondOrder::Single:
      case BondOrder::Dative:
      case BondOrder::Hydrogen: electrons += 1.0; break;
    }
  }
  const double valence_electrons = a->element.valence_electrons().value_or(4);
  // A positive charge means electrons are missing: ammonium's nitrogen has 5 - 4 - 1 = 0 left and
  // no lone pair, where ammonia's has 2 and one pair.
  const double free = valence_electrons - hydrogens - electrons - a->charge;
  // Rounded down, so a single unpaired electron takes no direction. The bounds 0 and 255 keep the
  // result within the 8-bit field it is cast to.
  const double pairs = free > 0.0 ? std::min(std::floor(free / 2.0), 255.0) : 0.0;
  return {bonds + static_cast<std::size_t>(hydrogens), static_cast<std::uint8_t>(pairs)};
}

// The angle follows from the number of directions, lone pairs included: up to two give a straight
// line, three give 120 degrees. From four on, lone pairs narrow the tetrahedral angle, so water
// with two gets 104.5. Centres with five or six directions also end here, but angle_distances
// prefers their template when one fits.
double ideal_angle(const Molecule& m, AtomId atom) {
  if (!m.is_live(atom)) return kTetrahedral;
  const Steric s = steric(m, atom);
  const std::size_t n = s.attached + s.lone_pairs;
  if (n <= 2) return std::numbers::pi;
  if (n == 3) return 2.0 * std::numbers::pi / 3.0;
  if (s.lone_pairs == 0) return kTetrahedral;
  return (s.lone_pairs == 1 ? 107.0 : 104.5) * kDegree;
}

// Follows double bonds from a through b until an atom does not have exactly two bonds, both
// double. The bond a-b is taken as double without a check, as the count starts at 1. From one end
// of C=C=C it yields three atoms, two double bonds and the other end.
Chain cumulene_end(const Molecule& m, AtomId a, AtomId b) {
  Chain chain{b, 1, {a, b}};
  AtomId previous = a, current = b;
  for (;;) {
    const std::vector<BondId>& bonds = m.bonds_of(current);
    std::vector<AtomId> nbrs;
    bool cumulated = true;
    for (const BondId bid : bonds) {
      const Bond* bond = m.bond(bid);
      if (!bond) continue;
      nbrs.push_back(bond->other(current));
      cumulated = cumulated && bond->order == BondOrder::Double;
    }
    if (nbrs.size() != 2 || !cumulated) break;
    const AtomId next = nbrs[0] == previous ? nbrs[1] : nbrs[0];
    // Meeting an atom of the chain again means the double bonds run in a circle; without this stop
    // the loop would not end.
    if (std::find(chain.atoms.begin(), chain.atoms.end(), next) != chain.atoms.end()) break;
    chain.atoms.push_back(next);
    ++chain.double_bonds;
    previous = current;
    current = next;
  }
  chain.end = current;
  return chain;
}

// Rodrigues' rotation about a line through the origin. The axis must have length 1 and the angle
// is in radians; callers subtract the pivot first and add it back afterwards.
P3 turn(P3 v, P3 axis, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  return v * c + cross(axis, v) * s + axis * (dot(axis, v) * (1.0 - c));
}

// Degrees from -180 to 180 about the line j-k. With i at (1, 0, 0), j at the origin, k at (0, 0,
// 1) and l at (0, 1, 1) the result is +90. When i, j and k or j, k and l lie on one line both
// arguments are 0 and so is the result.
double signed_torsion(const std::vector<P3>& p, std::size_t i, std::size_t j, std::size_t k, std::size_t l) {
  const P3 b1 = p[j] - p[i], b2 = p[k] - p[j], b3 = p[l] - p[k];
  const P3 n2 = cross(b2, b3);
  return std::atan2(norm(b2) * dot(b1, n2), dot(cross(b1, b2), n2)) * 57.29577951308232;
}

std::vector<P3> embed(const Molecule& m) { return detail::embedding(m).points; }

namespace detail {

std::vector<P3> start_points(const Molecule& m, const std::vector<AtomId>& ids, double scale) {
  // One atom with a depth other than 0 is enough for the drawing to count as having depth; a depth
  // that is not a number counts as well.
  const bool has_depth = std::any_of(ids.begin(), ids.end(), [&](AtomId a) { return !(m.atom(a)->depth == 0.0); });
  std::vector<P3> points;
  points.reserve(ids.size());
  for (std::size_t j = 0; j < ids.size(); ++j) {
    const Atom& a = *m.atom(ids[j]);
    const double f = static_cast<double>(j) * kGolden;
    // Between -0.5 and 0.5 and fixed by the atom's position: -0.5 for the first atom, about 0.118
    // for the second. Distances between points in one plane give no push out of it, so a flat
    // drawing needs these heights, up to 0.3 either way. With drawn depth they shrink to 0.025 so
    // as not to mask it.
    const double jitter = (f - std::trunc(f)) - 0.5;
    const double z =
        has_depth ? jitter * 0.05 + finite_or_zero(a.depth) * scale * kAngstromPerUnit : jitter * 0.6;
    points.push_back({finite_or_zero(a.x) * scale * kAngstromPerUnit, finite_or_zero(a.y) * scale * kAngstromPerUnit, z});
  }
  return points;
}

namespace {

// Branch-and-bound over distinct slots per direction, minimising the squared
// differences between current and template cosines of every pair.
struct SlotSearch {
  const std::vector<double>& current;  // cosines, count x count
  std::size_t count;
  const std::vector<P3>& slots;  // free slot directions
  std::vector<std::size_t> chosen;
  std::vector<char> used;
  std::vector<std::size_t> best;
  double best_cost = std::numeric_limits<double>::infinity();

  // Gives direction i a slot and goes on to the next; chosen[j] is the slot of direction j. Costs
  // only grow on the way down, since squares are added, so a branch that has reached the best cost
  // can be cut.
  void walk(std::size_t i, double cost) {
    if (i == count) {
      if (cost < best_cost) {
        best_cost = cost;
        best = chosen;
      }
      return;
    }
    for (std::size_t s = 0; s < slots.size(); ++s) {
      if (used[s]) continue;
      double next = cost;
      // Comparing only with directions placed earlier counts each pair once.
      for (std::size_t j = 0; j < i; ++j) {
        const double diff = current[i * count + j] - dot(slots[s], slots[chosen[j]]);
        next += diff * diff;
      }
      // A tie is cut too, so the first of several equal assignments wins and the result is
      // repeatable. The negated form also drops a cost that is not a number.
      if (!(next < best_cost)) continue;
      used[s] = 1;
      chosen.push_back(s);
      walk(i + 1, next);
      chosen.pop_back();
      used[s] = 0;
    }
  }
};

}  // namespace

// Puts the middle bond d12 along one axis and adds up the differences of the two outer atoms along
// three axes; phi is the twist between them. With all lengths 1 and right angles, phi = 0 gives 1
// and phi = pi gives the root of 5, about 2.24. The sign of phi has no effect.
double one_four_distance(double d1, double theta1, double d12, double d2, double theta2, double phi) {
  const double a = d1 * std::cos(theta1) - (d12 - d2 * std::cos(theta2));
  const double b = d1 * std::sin(theta1) - std::cos(phi) * d2 * std::sin(theta2);
  const double c = d2 * std::sin(theta2) * std::sin(phi);
  return std::sqrt(a * a + b * b + c * c);
}

// For five, the two poles come first and then three directions 120 degrees apart around the
// equator. shape_of refers to these by index.
std::vector<P3> template_directions(std::size_t count) {
  if (count == 6) return {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  return {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-0.5, kSqrt3Half, 0}, {-0.5, -kSqrt3Half, 0}};
}

// The result holds one index into slots per direction, no index twice. It is empty when there are
// too few slots or no assignment has a finite cost; cosines must hold count * count values, row by
// row.
std::vector<std::size_t> assign_slots(const std::vector<double>& cosines, std::size_t count,
                                      const std::vector<P3>& slots) {
  if (slots.size() < count) return {};
  SlotSearch search{cosines, count, slots, {}, std::vector<char>(slots.size(), 0), {}};
  search.walk(0, 0.0);
  return search.best;
}

std::vector<double> cosines_of(const std::vector<P3>& directions) {
  const std::size_t n = directions.size();
  std::vector<double> out(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) out[i * n + j] = dot(directions[i], directions[j]);
  return out;
}

std::vector<AtomId> covalent_neighbors(const Molecule& m, AtomId a) {
  std::vector<AtomId> out;
  for (const Link& l : covalent_links(m, a)) out.push_back(l.atom);
  return out;
}

// The single entry to all stages; embed returns only its points. An empty molecule gives an empty
// result.
Embedding embedding(const Molecule& m) {
  const Frame f(m);
  if (f.ids.empty()) return {};
  Embedding e = embed_from(f, detail::start_points(m, f.ids, 1.0));
  if (all_finite(e.points)) return e;
  // Drawing coordinates so far apart that squared distances overflow leave
  // points that are not numbers: such a drawing is read again at a scale
  // where its mean bond is a standard one.
  e = embed_from(f, detail::start_points(m, f.ids, rescale_factor(m, f.ids)));
  // Whatever is still not finite after the second run is replaced point by point, so callers need
  // not expect such values and good points are kept.
  for (P3& p : e.points)
    if (!all_finite({p})) p = P3{};
  return e;
}

}  // namespace detail

}  // namespace kelvane::embed3d
