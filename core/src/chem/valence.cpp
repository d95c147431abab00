/*
 * Works out valences and hydrogen counts, checks a drawn molecule for problems, and words the
 * findings. The counting functions share order_sum_with, which adds up bond orders, hydrogens and
 * three-centre shares, and compare its result with the valences that allowed_valences derives from
 * element and charge. check runs the atom, overlap, spacing and stereo passes over one const
 * molecule, collects their findings and sorts them by atom. The geometric passes use a common
 * Grid, which frame sizes and fill populates before it can be queried. The FindingKind methods at
 * the end turn a tag and its stored numbers into severity, title, message and suggestions.
 */
#include "chem/valence.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <span>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "chem/rings.h"
#include "layout/geometry.h"
#include "stereo/cip.h"
#include "stereo/stereo.h"
#include "text/text.h"

namespace kelvane::valence {

// An aromatic bond weighs 1 here; the extra unit for the atom's share of a ring double bond is
// added once per atom in order_sum_with. Dative and hydrogen bonds use up no valence.
std::int32_t order_weight(BondOrder order) {
  switch (order) {
    case BondOrder::Single: return 1;
    case BondOrder::Double: return 2;
    case BondOrder::Triple: return 3;
    case BondOrder::Quadruple: return 4;
    case BondOrder::Aromatic: return 1;
    case BondOrder::Dative: return 0;
    case BondOrder::Hydrogen: return 0;
  }
  return 0;
}

// Differs from order_weight in giving an aromatic bond 1.5, so two of them make 3.0 here but 2
// there.
double order_number(BondOrder order) {
  switch (order) {
    case BondOrder::Single: return 1.0;
    case BondOrder::Double: return 2.0;
    case BondOrder::Triple: return 3.0;
    case BondOrder::Quadruple: return 4.0;
    case BondOrder::Aromatic: return 1.5;
    case BondOrder::Dative:
    case BondOrder::Hydrogen: return 0.0;
  }
  return 0.0;
}

// Shifts the element's standard valences by the change in bonding capacity the charge causes.
// Capacity is the electron count below five electrons and 8 minus it from five up. For N+, 5 - 1 =
// 4 electrons give 4 against 3 for neutral nitrogen, so the shift is +1 and a listed 3 becomes 4;
// for N- it is -1 and 3 becomes 2. An empty result means there is no rule to apply.
std::vector<std::uint8_t> allowed_valences(Element element, std::int8_t charge) {
  const auto standard = element.valences();
  std::vector<std::uint8_t> out;
  if (standard.empty()) return out;
  const auto electrons = element.valence_electrons();
  if (charge == 0 || !electrons) return std::vector<std::uint8_t>(standard.begin(), standard.end());
  const int v = *electrons;
  const int d = v - charge;
  const int g = d < 5 ? d : 8 - d;
  // Negative when the charge takes more electrons than the atom has, or adds so many that the
  // count passes eight.
  if (g < 0) return out;
  const int base = v < 5 ? v : 8 - v;
  const int shift = g - base;
  for (std::uint8_t s : standard) {
    const int shifted = s + shift;
    if (shifted >= 0 && shifted <= 8) out.push_back(static_cast<std::uint8_t>(shifted));
  }
  return out;
}

// Adds to the shifted valences those of the neutral element with the same number of electrons: for
// N+ that is carbon (7 - 1 = 6), for B- also carbon (5 + 1 = 6). The structure check uses this
// wider list, while hydrogen counts come from allowed_valences.
std::vector<std::uint8_t> accepted_valences(Element element, std::int8_t charge) {
  std::vector<std::uint8_t> out = allowed_valences(element, charge);
  const auto electrons = element.valence_electrons();
  if (out.empty() || charge == 0 || !electrons) return out;
  // The neutral element as many places along the period as the charge has
  // electrons; across a period's end it has other valence electrons.
  const int z = element.number - charge;
  if (z < 1 || z > kMaxElement) return out;
  const Element peer(static_cast<std::uint8_t>(z));
  const auto peer_electrons = peer.valence_electrons();
  if (!peer_electrons || *peer_electrons != *electrons - charge) return out;
  for (const std::uint8_t v : peer.valences())
    if (std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
  // The added values can be out of order, and messages print the list as it stands.
  std::sort(out.begin(), out.end());
  return out;
}

namespace {

// `takes_aromatic_double` and `bond_order_sum` for a hydrogen count `h` in
// place of the atom's own; with `ligand`, single bonds to metals are taken
// as dative.
bool takes_double_with(const Molecule& m, AtomId atom, const Atom& a, int h, bool ligand = false) {
  int valence_bonds = 0;
  for (BondId id : m.bonds_of(atom)) {
    const Bond* b = m.bond(id);
    if (!b) continue;
    // An atom that already has a drawn double bond has no room for a second one from the ring.
    if (b->order == BondOrder::Double) return false;
    if (ligand && b->order == BondOrder::Single) {
      const Atom* other = m.atom(b->other(atom));
      if (other && other->element.is_metal()) continue;
    }
    // Dative and hydrogen bonds carry no valence, so a ring nitrogen bound
    // to a metal still counts as pyridine-like.
    if (b->order != BondOrder::Dative && b->order != BondOrder::Hydrogen) ++valence_bonds;
  }
  // Carbon is decided by charge alone: a neutral one takes part in a ring double bond, a charged
  // one, as in the cyclopentadienyl anion, does not.
  if (a.element.number == 6) return a.charge == 0;
  const int q = a.charge;
  // Pyridine N has 2 bonds, within the limit of 2, so it takes one. Pyrrole NH has 2 + 1 = 3 and
  // does not. Pyridinium NH+ also has 3, but its charge raises the limit to 3. For N- the charge
  // adds 1 on the left, which rules it out.
  if (a.element.number == 7) return valence_bonds + h + std::max(0, -q) <= 2 + std::max(0, q);
  // Groups 13 to 16: with four electrons the atom is carbon-like (silabenzene
  // Si, borabenzene B-) and needs a fourth bond; with five it is
  // pyridine-like (phosphinine P, pyrylium O+, thiopyrylium S+) and needs a
  // third. A lone pair (furan O, phosphole PH) or an empty orbital (borole B)
  // gives no double bond.
  const auto electrons = a.element.valence_electrons();
  if (!electrons || *electrons < 3 || *electrons > 6 || a.element.valences().empty()) return false;
  // Electrons left after the charge: O+ has 6 - 1 = 5 and B- has 3 + 1 = 4, while neutral furan O
  // keeps 6 and falls through to false.
  const int e = *electrons - q;
  if (e == 4) return valence_bonds + h <= 3;
  if (e == 5) return valence_bonds + h <= 2;
  return false;
}

// Takes the hydrogen count as a parameter so that callers can ask for the sum with the stated
// count or with none. The count also affects whether an aromatic atom gets its extra unit.
std::uint32_t order_sum_with(const Molecule& m, AtomId atom, const Atom& a, int h) {
  std::int64_t sum = 0;
  int aromatic = 0;
  for (BondId id : m.bonds_of(atom)) {
    const Bond* b = m.bond(id);
    if (!b) continue;
    sum += order_weight(b->order);
    if (b->order == BondOrder::Aromatic) ++aromatic;
  }
  // One aromatic bond alone earns no extra unit. A benzene CH gives 1 + 1 for its bonds, 1 here
  // and 1 for hydrogen, which is 4.
  if (aromatic >= 2 && takes_double_with(m, atom, a, h)) sum += 1;
  sum += h;
  std::int64_t k = 0;
  for (const auto& slot : m.multi_slots) {
    if (!slot || !slot->three_centre) continue;
    // The centre of a three-centre bond gains one per such bond.
    if (slot->centre == atom) sum += 1;
    if (std::find(slot->members.begin(), slot->members.end(), atom) != slot->members.end()) ++k;
  }
  // Members gain half their number of three-centre bonds, rounded up: 1 gives 1, 2 give 1, 3 give
  // 2. An atom with two single bonds that is a member of two such bonds therefore sums to 3.
  sum += k - k / 2;
  return static_cast<std::uint32_t>(sum);
}

// The first allowed valence at or above a bond order sum.
std::optional<std::uint8_t> first_fit(const std::vector<std::uint8_t>& allowed, std::uint32_t sum) {
  // Relies on the list being ascending. With {2, 4, 6} a sum of 3 yields 4, and a sum of 7 yields
  // nothing.
  for (std::uint8_t v : allowed)
    if (v >= sum) return v;
  return std::nullopt;
}

}  // namespace

// True for B, C, N, O, F, P, S, Cl, Br and I, the elements SMILES can write without brackets.
// valence_to_state applies a stricter test to the others.
bool agreed_valences(Element e) {
  switch (e.number) {
    case 5: case 6: case 7: case 8: case 9: case 15: case 16: case 17: case 35: case 53: return true;
    default: return false;
  }
}

// An unset hydrogen count is taken as 0, so a two-bonded aromatic nitrogen with no count reads as
// pyridine-like.
bool takes_aromatic_double(const Molecule& m, AtomId atom) {
  const Atom* a = m.atom(atom);
  if (!a) return false;
  return takes_double_with(m, atom, *a, a->hydrogens.value_or(0));
}

// Asks the same question with single bonds to metals left out. A ring nitrogen with two aromatic
// bonds and a single bond to a metal counts 3 bonds and is refused by takes_aromatic_double, but
// counts 2 here and is accepted. Without such a metal bond the answer is false.
bool takes_aromatic_double_as_ligand(const Molecule& m, AtomId atom) {
  const Atom* a = m.atom(atom);
  if (!a) return false;
  bool bound = false;
  for (BondId id : m.bonds_of(atom)) {
    const Bond* b = m.bond(id);
    if (!b || b->order != BondOrder::Single) continue;
    const Atom* other = m.atom(b->other(atom));
    bound = bound || (other && other->element.is_metal());
  }
  return bound && takes_double_with(m, atom, *a, a->hydrogens.value_or(0), true);
}

// Counts stated hydrogens but does not fill in unset ones; implicit_hydrogens builds on this sum,
// so doing that here would be circular.
std::uint32_t bond_order_sum(const Molecule& m, AtomId atom) {
  const Atom* a = m.atom(atom);
  if (!a) return 0;
  return order_sum_with(m, atom, *a, a->hydrogens.value_or(0));
}

// Singlet and triplet both leave two electrons unshared; they differ in how the spins pair, which
// does not matter for counting.
int unshared_electrons(Radical radical) {
  switch (radical) {
    case Radical::None: return 0;
    case Radical::Doublet: return 1;
    case Radical::Singlet:
    case Radical::Triplet: return 2;
  }
  return 0;
}

// The hydrogens the bonds alone would suggest: both the stated count and any radical are ignored.
// A neutral carbon with three single bonds gives 4 - 3 = 1. No value means no allowed valence
// reaches the bond sum.
std::optional<std::uint8_t> usual_hydrogens(const Molecule& m, AtomId atom) {
  const Atom* a = m.atom(atom);
  if (!a) return std::nullopt;
  const std::uint32_t s = order_sum_with(m, atom, *a, 0);
  const auto v = first_fit(allowed_valences(a->element, a->charge), s);
  if (!v) return std::nullopt;
  return static_cast<std::uint8_t>(*v - s);
}

// Returns the total valence, bonds plus hydrogens, when the stated hydrogen count does not follow
// from the usual rules, and nothing when it does. Atoms without a stated count, with element
// number 0 or with an aromatic bond are left out.
std::optional<std::uint32_t> valence_to_state(const Molecule& m, AtomId atom, int unshared) {
  const Atom* a = m.atom(atom);
  if (!a || !a->hydrogens || a->element.number == 0) return std::nullopt;
  for (BondId id : m.bonds_of(atom))
    if (const Bond* b = m.bond(id); b && b->order == BondOrder::Aromatic) return std::nullopt;
  const int h = *a->hydrogens;
  const std::uint32_t bonds = order_sum_with(m, atom, *a, 0);
  const auto allowed = allowed_valences(a->element, a->charge);
  const auto usual = first_fit(allowed, bonds);
  // A neutral carbon with two single bonds and no hydrogens would usually have 4 - 2 = 2, so its
  // valence of 2 is stated. With two unshared electrons the expected count drops to 0, matches,
  // and nothing is stated.
  bool state = usual ? std::max(0, static_cast<int>(*usual - bonds) - unshared) != h
                     : !a->element.valences().empty() || h > 0;
  // For elements outside the agreed set, a matching count is not enough. If the allowed values are
  // 2 and 4 and the bonds sum to 2, both could be meant, so the total is stated anyway; the same
  // goes for a charged atom with unshared electrons.
  if (!state && !agreed_valences(a->element)) {
    const auto fitting = std::count_if(allowed.begin(), allowed.end(), [&](std::uint8_t v) { return v >= bonds; });
    state = fitting > 1 || (a->charge != 0 && unshared > 0);
  }
  if (!state) return std::nullopt;
  return bonds + static_cast<std::uint32_t>(h);
}

// A stated count wins. No value means that no valence rule exists or that the bonds already exceed
// the allowed valences, which callers must tell apart from a count of 0.
std::optional<std::uint8_t> implicit_hydrogens(const Molecule& m, AtomId atom) {
  const Atom* a = m.atom(atom);
  if (!a) return std::nullopt;
  if (a->hydrogens) return a->hydrogens;
  const auto allowed = allowed_valences(a->element, a->charge);
  if (allowed.empty()) return std::nullopt;
  const std::uint32_t s = bond_order_sum(m, atom);
  // The unshared electrons of a radical take the place of hydrogens.
  const std::uint32_t unshared = static_cast<std::uint32_t>(unshared_electrons(a->radical));
  const auto v = first_fit(allowed, s);
  if (!v) return std::nullopt;
  // A methyl radical has 4 - 0 - 1 = 3 hydrogens. The values are unsigned, so the comparison comes
  // before the subtraction to keep a radical with no free valence at 0 instead of wrapping.
  return static_cast<std::uint8_t>(*v - s > unshared ? *v - s - unshared : 0);
}

// Joins as running text: {2, 4, 6} becomes "2, 4 or 6", and {3} stays "3".
std::string list_valences(const std::vector<std::uint8_t>& valences) {
  if (valences.empty()) return "no standard valence";
  std::string out;
  for (std::size_t i = 0; i < valences.size(); ++i) {
    if (i > 0) out += i + 1 == valences.size() ? " or " : ", ";
    out += std::to_string(valences[i]);
  }
  return out;
}

// ---- Structure check ----------------------------------------------------------

namespace {

using Tag = FindingKind::Tag;

// Drawing units: a standard bond is 19.2.
constexpr double kApart = 0.192;          // closer than this counts as the same place
constexpr double kOnLine = 1.92;          // how near a bond's line geometry::lies_on_bond looks
// Half a standard bond. Atoms of two structures nearer than this count as too close.
constexpr double kTooClose = 9.6;
// Compared with the cosine of the angle between two bonds, so directions may differ by about 10
// degrees.
constexpr double kNearParallel = 0.985;
// The gap range is 0.08 to 0.34 of a standard bond, or 1.536 to 6.528 units.
constexpr double kDoubleGapMin = 1.536;
constexpr double kDoubleGapMax = 0.34 * 19.2;
// The share of the first bond's length that the second must run alongside.
constexpr double kOverlapShare = 0.35;
// Bounds the CIP ranking work done during a check through cip::NodeCapGuard.
constexpr std::uint32_t kCheckNodeCap = 2000;

bool wedge_type(BondStereo s) {
  return s == BondStereo::Wedge || s == BondStereo::Hash || s == BondStereo::HollowWedge;
}

std::size_t live_bond_count(const Molecule& m, AtomId a) {
  std::size_t n = 0;
  for (BondId id : m.bonds_of(a))
    if (m.bond(id)) ++n;
  return n;
}

bool finite(const Atom& a) { return std::isfinite(a.x) && std::isfinite(a.y); }

// Severity is read before the kind is moved into the finding; afterwards its contents could be
// gone.
Finding finding(FindingKind kind, AtomId atom) {
  const Severity severity = kind.severity();
  return Finding{std::move(kind), atom, severity};
}

void atom_checks(const Molecule& m, std::vector<Finding>& out) {
  // Flagged in one pass beforehand, so an atom held only by a multi-centre bond, which has no
  // ordinary bond of its own, is not reported as isolated.
  std::vector<char> in_multi(m.atom_slots(), 0);
  for (const MultiBond* mb : m.multis()) {
    if (m.is_live(mb->centre)) in_multi[mb->centre.index] = 1;
    for (AtomId member : mb->members)
      if (m.is_live(member)) in_multi[member.index] = 1;
  }
  for (AtomId id : m.atom_ids()) {
    const Atom& a = *m.atom(id);
    // A mass number counts protons as well as neutrons, so carbon with mass 5 is reported and mass
    // 6 is not.
    if (a.isotope && *a.isotope < a.element.number)
      out.push_back(finding(FindingKind::impossible_isotope(*a.isotope, a.element.number), id));
    // Widened first, so -128 has a magnitude.
    if (std::abs(static_cast<int>(a.charge)) >= 5) out.push_back(finding(FindingKind::implausible_charge(a.charge), id));
    std::size_t bonds = 0;
    std::size_t aromatic = 0;
    for (BondId bid : m.bonds_of(id)) {
      const Bond* b = m.bond(bid);
      if (!b) continue;
      ++bonds;
      if (b->order == BondOrder::Aromatic) ++aromatic;
    }
    // Judged by counting and not by perceiving rings: an atom inside an aromatic ring has at least
    // two aromatic bonds, so exactly one marks a loose end.
    if (aromatic == 1) out.push_back(finding(FindingKind::of(Tag::AromaticBondOutsideRing), id));
    std::vector<std::uint8_t> allowed = accepted_valences(a.element, a.charge);
    // An empty list means there is no valence rule for this element and charge, so neither the
    // excess nor the radical test applies.
    if (!allowed.empty()) {
      const std::uint32_t sum = bond_order_sum(m, id);
      const std::uint32_t max = *std::max_element(allowed.begin(), allowed.end());
      if (sum > max) {
        // A bracket atom written without hydrogens states a count of 0;
        // only hydrogens actually written can be blamed.
        out.push_back(finding(a.hydrogens.value_or(0) > 0 ? FindingKind::too_many_explicit_hydrogens(sum, allowed)
                                                          : FindingKind::exceeded_valence(sum, allowed),
                              id));
      }
      // At or above the largest valence no place is left for an unpaired electron. A carbon with
      // four single bonds and a radical is reported; one with three is not.
      if (sum >= max && a.radical != Radical::None)
        out.push_back(finding(FindingKind::of(Tag::RadicalOnSaturatedAtom), id));
    }
    if (bonds == 0 && !in_multi[id.index]) out.push_back(finding(FindingKind::of(Tag::IsolatedAtom), id));
  }
}

// A uniform grid of cells over the finite positions of the live atoms. Cells
// are at least `min_cell` wide and grow so that there are not many more cells
// than atoms. Each cell lists items (slot numbers) in the order they went in.
struct Grid {
  double x0 = 0.0;
  double y0 = 0.0;
  double cell = 1.0;
  std::int64_t nx = 0;
  std::int64_t ny = 0;
  double reach = 0.0;  // the largest finite coordinate magnitude
  // Offsets into `items`: cell k owns the range from start[k] up to start[k + 1], so there is one
  // more entry than there are cells.
  std::vector<std::uint32_t> start;
  std::vector<std::uint32_t> items;

  // False when no atom had a finite position. Callers must test this before asking for a cell.
  bool usable() const { return nx > 0 && ny > 0; }
  std::int64_t col(double x) const { return clamp_cell((x - x0) / cell, nx); }
  std::int64_t row(double y) const { return clamp_cell((y - y0) / cell, ny); }
  std::span<const std::uint32_t> at(std::int64_t c, std::int64_t r) const {
    // Cells are stored row by row: with nx = 5, column 3 of row 2 is cell 13.
    const std::size_t k = static_cast<std::size_t>(r * nx + c);
    return std::span<const std::uint32_t>(items.data() + start[k], start[k + 1] - start[k]);
  }

  // Positions outside the frame land in the nearest edge cell. The negated comparison sends NaN to
  // cell 0, and the range is checked before the cast because converting an out-of-range double to
  // an integer is undefined.
  static std::int64_t clamp_cell(double v, std::int64_t n) {
    const double f = std::floor(v);
    if (!(f > 0.0)) return 0;
    if (f >= static_cast<double>(n - 1)) return n - 1;
    return static_cast<std::int64_t>(f);
  }
};

// Chooses the frame and cell size only; the cells stay empty until fill runs. For 100 atoms over
// 1000 by 1000 units with a minimum of 19.2, the area term gives sqrt(1000000 / 100) = 100, hence
// 11 by 11 cells. The terms with 2 * dn limit the cells along one axis when the atoms lie almost
// on a line.
Grid frame(const Molecule& m, double min_cell) {
  Grid g;
  double lo_x = std::numeric_limits<double>::infinity(), lo_y = lo_x;
  double hi_x = -lo_x, hi_y = -lo_x;
  std::size_t n = 0;
  for (const auto& slot : m.atoms) {
    if (!slot || !finite(*slot)) continue;
    ++n;
    lo_x = std::min(lo_x, slot->x);
    hi_x = std::max(hi_x, slot->x);
    lo_y = std::min(lo_y, slot->y);
    hi_y = std::max(hi_y, slot->y);
  }
  // Leaves nx and ny at 0, which is what makes the grid unusable.
  if (n == 0) return g;
  const double wx = hi_x - lo_x;
  const double wy = hi_y - lo_y;
  const double dn = static_cast<double>(n);
  const double reach = std::max({std::abs(lo_x), std::abs(hi_x), std::abs(lo_y), std::abs(hi_y)});
  // Far from the origin the rounding of coordinates grows; so does the cell.
  const double cell =
      std::max({min_cell + 1e-9 * reach, wx / (2.0 * dn), wy / (2.0 * dn), std::sqrt(wx * wy / dn)});
  g.x0 = lo_x;
  g.y0 = lo_y;
  g.reach = reach;
  if (!std::isfinite(wx) || !std::isfinite(wy) || !std::isfinite(cell)) {
    // Spans beyond the range of doubles: one cell holding everything.
    g.nx = g.ny = 1;
    return g;
  }
  g.cell = cell;
  g.nx = static_cast<std::int64_t>(std::floor(wx / cell)) + 1;
  g.ny = static_cast<std::int64_t>(std::floor(wy / cell)) + 1;
  return g;
}

// Fills the grid's cells: `cells(item, visit)` calls visit(col, row) for each
// cell an item belongs to; items go in by ascending slot.
template <typename Cells>
void fill(Grid& g, const std::vector<std::uint32_t>& slots, Cells cells) {
  // A counting sort in two passes: count the entries per cell, turn the counts into offsets, then
  // write the items. Counts of 2, 0 and 3 give offsets 0, 2, 2, 5. `cells` is called twice per
  // item and must name the same cells both times, or the offsets will not match.
  const std::size_t count = static_cast<std::size_t>(g.nx * g.ny);
  g.start.assign(count + 1, 0);
  for (std::uint32_t s : slots) cells(s, [&](std::int64_t c, std::int64_t r) { ++g.start[r * g.nx + c + 1]; });
  for (std::size_t k = 0; k < count; ++k) g.start[k + 1] += g.start[k];
  g.items.assign(g.start[count], 0);
  // A separate write cursor per cell, since advancing `start` itself would destroy the offsets.
  std::vector<std::uint32_t> next(g.start.begin(), g.start.end() - 1);
  for (std::uint32_t s : slots) cells(s, [&](std::int64_t c, std::int64_t r) { g.items[next[r * g.nx + c]++] = s; });
}

bool over_bond(const Molecule& m, AtomId p, const Atom& pa, const Bond& b) {
  // A bond's own ends lie on it by definition.
  if (b.has(p)) return false;
  if (!geometry::lies_on_bond(pa, *m.atom(b.first), *m.atom(b.second))) return false;
  // An atom bonded to either end is not reported, even where the drawing folds it back onto the
  // bond.
  return !m.bond_between(p, b.first) && !m.bond_between(p, b.second);
}

// Each atom against the bonds whose neighbourhood it lies in: a bond goes into
// every cell its box (widened past the on-line distance) touches; very long
// bonds and bonds with unusable ends are tried against every atom.
void atoms_over_bonds(const Molecule& m, std::vector<Finding>& out) {
  std::vector<std::uint32_t> bonds;
  for (std::uint32_t i = 0; i < m.bonds.size(); ++i) {
    const auto& b = m.bonds[i];
    if (b && m.is_live(b->first) && m.is_live(b->second)) bonds.push_back(i);
  }
  if (bonds.empty()) return;
  Grid g = frame(m, 19.2);
  // Wide enough for any rounding of the exact test below.
  const double margin = 2.0 * kOnLine + 1e-9 * g.reach;
  // A bond whose box covers more cells than this goes on the list tried against each atom, which
  // keeps long bonds from flooding the grid.
  constexpr std::int64_t kMaxCells = 64;
  std::vector<std::uint32_t> gridded;
  std::vector<std::uint32_t> everywhere;
  struct Box {
    std::int64_t c0, c1, r0, r1;
  };
  auto box_of = [&](std::uint32_t s) -> std::optional<Box> {
    if (!g.usable()) return std::nullopt;
    const Bond& b = *m.bonds[s];
    const Atom& a1 = *m.atom(b.first);
    const Atom& a2 = *m.atom(b.second);
    if (!finite(a1) || !finite(a2)) return std::nullopt;
    const Box box{g.col(std::min(a1.x, a2.x) - margin), g.col(std::max(a1.x, a2.x) + margin),
                  g.row(std::min(a1.y, a2.y) - margin), g.row(std::max(a1.y, a2.y) + margin)};
    if ((box.c1 - box.c0 + 1) * (box.r1 - box.r0 + 1) > kMaxCells) return std::nullopt;
    return box;
  };
  // Slots are taken in ascending order, so both lists stay sorted; the merge below depends on
  // that.
  for (std::uint32_t s : bonds) (box_of(s) ? gridded : everywhere).push_back(s);
  if (g.usable()) {
    fill(g, gridded, [&](std::uint32_t s, auto visit) {
      const Box box = *box_of(s);
      for (std::int64_t r = box.r0; r <= box.r1; ++r)
        for (std::int64_t c = box.c0; c <= box.c1; ++c) visit(c, r);
    });
  }
  for (AtomId p : m.atom_ids()) {
    const Atom& pa = *m.atom(p);
    auto passes = [&](std::uint32_t s) { return over_bond(m, p, pa, *m.bonds[s]); };
    bool hit = false;
    // Without a usable cell for the atom, the bonds are simply tried one after another.
    if (!g.usable() || !finite(pa)) {
      hit = std::any_of(bonds.begin(), bonds.end(), passes);
    } else {
      // The first passing bond by slot among the cell's list and the long ones.
      const auto near = g.at(g.col(pa.x), g.row(pa.y));
      // Merges two sorted lists: with 2 and 9 in the cell and 5 among the long ones, the bonds are
      // tried as 2, 5, 9. It stops at the first hit, so an atom is reported at most once however
      // many bonds it covers.
      std::size_t i = 0, j = 0;
      while (!hit && (i < near.size() || j < everywhere.size())) {
        const bool take_near = j == everywhere.size() || (i < near.size() && near[i] < everywhere[j]);
        hit = passes(take_near ? near[i++] : everywhere[j++]);
      }
    }
    if (hit) out.push_back(finding(FindingKind::of(Tag::AtomOverBond), p));
  }
}

// One bond drawn from its first atom to its second, with what the parallel
// test needs of it worked out once.
struct Segment {
  double x, y, x2, y2;  // ends
  double length;
  double ux, uy;        // unit direction
};

// A bond of zero length gets a NaN direction here. parallel_segments tests the length before it
// uses the direction, so that order has to stay.
Segment segment(const Molecule& m, const Bond& b) {
  const Atom& p = *m.atom(b.first);
  const Atom& q = *m.atom(b.second);
  const double length = std::sqrt((q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y));
  return Segment{p.x, p.y, q.x, q.y, length, (q.x - p.x) / length, (q.y - p.y) / length};
}

// True as soon as one pair of bonds would read as the two lines of a double bond: nearly parallel,
// the right distance apart and side by side for long enough.
bool parallel_segments(std::span<const Segment> first, std::span<const Segment> second) {
  for (const Segment& a : first) {
    // Written as a negated comparison so that a NaN length is skipped as well as a tiny one.
    if (!(a.length >= 1e-6)) continue;
    for (const Segment& b : second) {
      if (!(b.length >= 1e-6)) continue;
      // The absolute value lets bonds drawn in opposite directions count as parallel.
      if (!(std::abs(a.ux * b.ux + a.uy * b.uy) >= kNearParallel)) continue;
      const double mx = (b.x + b.x2) / 2;
      const double my = (b.y + b.y2) / 2;
      // The perpendicular distance from the middle of the second bond to the line through the
      // first.
      const double gap = std::abs(a.ux * (my - a.y) - a.uy * (mx - a.x));
      if (!(gap >= kDoubleGapMin && gap <= kDoubleGapMax)) continue;
      const double s1 = a.ux * (b.x - a.x) + a.uy * (b.y - a.y);
      const double s2 = a.ux * (b.x2 - a.x) + a.uy * (b.y2 - a.y);
      // Both ends of the second bond are projected onto the first and clipped to it. For a first
      // bond of 19.2 and projections 9.6 and 28.8, the overlap is 19.2 - 9.6 = 9.6, above the
      // required 0.35 * 19.2 = 6.72.
      const double overlap = std::min(std::max(s1, s2), a.length) - std::max(std::min(s1, s2), 0.0);
      if (overlap >= kOverlapShare * a.length) return true;
    }
  }
  return false;
}

// The bonds drawn from a structure: live bonds with live ends whose first
// atom belongs to it, by slot.
std::vector<Segment> segments_of(const Molecule& m, const std::vector<char>& member) {
  std::vector<Segment> out;
  for (const auto& b : m.bonds)
    if (b && m.is_live(b->first) && m.is_live(b->second) && member[b->first.index]) out.push_back(segment(m, *b));
  return out;
}

// For every pair of structures, their closest pair of atoms when it is nearer
// than the too-close distance. Atoms are binned in cells at least that wide,
// so only neighbouring cells can hold such pairs.
void structures_too_close(const Molecule& m, std::vector<Finding>& out) {
  const std::vector<std::vector<AtomId>> structures = m.structures();
  if (structures.size() < 2) return;
  constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  // `owner` maps an atom slot to its structure and `place` to its rank within that structure;
  // kNone marks slots that belong to no structure.
  std::vector<std::uint32_t> owner(m.atom_slots(), kNone);
  std::vector<std::uint32_t> place(m.atom_slots(), 0);
  for (std::uint32_t i = 0; i < structures.size(); ++i)
    for (std::uint32_t k = 0; k < structures[i].size(); ++k) {
      const AtomId a = structures[i][k];
      if (!m.is_live(a)) continue;
      owner[a.index] = i;
      place[a.index] = k;
    }
  // Half a unit of room for rounding in the distances.
  Grid g = frame(m, kTooClose + 0.5);
  if (!g.usable()) return;  // no finite position, so no distance below the limit
  std::vector<std::uint32_t> atoms;
  for (std::uint32_t i = 0; i < m.atoms.size(); ++i)
    if (m.atoms[i] && owner[i] != kNone && finite(*m.atoms[i])) atoms.push_back(i);
  fill(g, atoms, [&](std::uint32_t s, auto visit) { visit(g.col(m.atoms[s]->x), g.row(m.atoms[s]->y)); });

  // Structure by structure, the closest atom pair to each earlier structure;
  // the scratch row is reset through the list of entries touched.
  struct Best {
    double d = std::numeric_limits<double>::infinity();
    std::uint32_t a_place = 0, b_place = 0;
    std::uint32_t a = 0;
  };
  struct Close {
    std::uint32_t i, j, a;
  };
  std::vector<Best> best(structures.size());
  std::vector<std::uint32_t> touched;
  std::vector<Close> close;
  // Comparing with earlier structures only means a pair is looked at once, from its later member.
  for (std::uint32_t j = 1; j < structures.size(); ++j) {
    for (AtomId id : structures[j]) {
      if (!m.is_live(id) || !finite(*m.atom(id))) continue;
      const Atom& b = *m.atom(id);
      const std::int64_t c = g.col(b.x);
      const std::int64_t r = g.row(b.y);
      // Cells are wider than the limit, so a partner near enough must be in this cell or one of
      // the eight around it; the bounds cut that block off at the edges of the grid.
      for (std::int64_t rr = std::max<std::int64_t>(r - 1, 0); rr <= std::min(r + 1, g.ny - 1); ++rr)
        for (std::int64_t cc = std::max<std::int64_t>(c - 1, 0); cc <= std::min(c + 1, g.nx - 1); ++cc)
          for (std::uint32_t sa : g.at(cc, rr)) {
            const std::uint32_t i = owner[sa];
            if (i >= j) continue;
            const Atom& a = *m.atoms[sa];
            const double dx = b.x - a.x;
            const double dy = b.y - a.y;
            const double d = std::sqrt(dx * dx + dy * dy);
            if (!(d < kTooClose)) continue;
            Best& old = best[i];
            // Infinity marks an entry not used yet for this structure, so an index is listed in
            // `touched` once. The test has to come before the entry is overwritten.
            if (old.d == std::numeric_limits<double>::infinity()) touched.push_back(i);
            // The scan in structure order keeps the first of equally close pairs.
            if (std::tie(d, place[sa], place[id.index]) < std::tie(old.d, old.a_place, old.b_place))
              old = Best{d, place[sa], place[id.index], sa};
          }
    }
    for (std::uint32_t i : touched) {
      // When the closest pair lies in practically the same place, the two structures are not
      // reported here at all: a distance of 0.1 is dropped, 5 is kept.
      if (best[i].d >= kApart) close.push_back(Close{i, j, best[i].a});
      // Returned to its initial state so that the next structure starts with no leftovers, without
      // clearing the whole row.
      best[i] = Best{};
    }
    touched.clear();
  }
  // Pairs were collected by their later structure; sorting puts them in order of the earlier one.
  std::sort(close.begin(), close.end(),
            [](const Close& x, const Close& y) { return std::tie(x.i, x.j) < std::tie(y.i, y.j); });

  // The bonds drawn from each structure, gathered in one pass when needed.
  std::vector<std::vector<Segment>> segments;
  auto segments_for = [&](std::uint32_t k) -> const std::vector<Segment>& {
    // An empty vector doubles as the "not built yet" flag, which works because there are at least
    // two structures by this point.
    if (segments.empty()) {
      segments.resize(structures.size());
      for (const auto& b : m.bonds)
        if (b && m.is_live(b->first) && m.is_live(b->second) && owner[b->first.index] != kNone)
          segments[owner[b->first.index]].push_back(segment(m, *b));
    }
    return segments[k];
  };
  for (const Close& c : close) {
    const bool double_bond = parallel_segments(segments_for(c.i), segments_for(c.j));
    // The grid holds bare slot numbers, so the current generation is added to make a full id. The
    // atom named belongs to the earlier structure, and a pair yields one finding, with the double
    // bond reading taking precedence.
    const AtomId a{c.a, m.atom_generations[c.a]};
    out.push_back(finding(FindingKind::of(double_bond ? Tag::LooksLikeADoubleBond : Tag::FragmentsTooClose), a));
  }
}

// Unspecified is a centre whose configuration the drawing leaves open; Unranked is one whose
// substituents could not be put in order.
enum class Centre : std::uint8_t { Unspecified, Unranked };

// Kept in separate lists because `plain` is thinned out once the reversed wedges are known.
struct StereoFindings {
  std::vector<Finding> reversed;
  std::vector<Finding> plain;  // wedges on atoms that are not stereocentres
  std::vector<Finding> between;
  std::vector<std::pair<AtomId, Centre>> centres;
};

// Works in three steps that build on each other: wedges starting at atoms with nothing to rank,
// then atoms that could be stereocentres, then wedges judged by what lies at both ends. The last
// step needs the centres found by the second.
StereoFindings stereo_checks(const Molecule& m) {
  StereoFindings out;
  const std::size_t slots = m.atom_slots();
  // Filled on first need, so a molecule without wedges or candidate centres does not pay for ring
  // perception or ranking.
  std::optional<std::vector<Ring>> rings;
  std::optional<cip::Aux> aux;
  std::optional<cip::Lookup> lookup;        // for the wedge rankings, built once
  std::optional<cip::Lookup> constitution;  // for the tied centres, built once
  // Rings come first because the auxiliary data is computed from them. Later calls return at once.
  auto perceive = [&] {
    if (rings) return;
    rings = rings::perceive(m);
    aux = cip::auxiliary(m, *rings);
  };
  {
    const cip::NodeCapGuard cap(kCheckNodeCap);
    std::vector<char> on_plain(slots, 0);
    for (const auto& b : m.bonds) {
      if (!b || !wedge_type(b->stereo)) continue;
      const AtomId x = b->first;
      // The flag keeps an atom with several wedges from being reported more than once.
      if (!m.is_live(x) || on_plain[x.index]) continue;
      const std::vector<AtomId> nbrs = m.neighbors(x);
      if (nbrs.size() >= 2) {
        const Atom* head = m.atom(nbrs[0]);
        // True when the neighbours are one element and have no other bonds, as the fluorines of
        // CF4 do.
        const bool alike = std::all_of(nbrs.begin(), nbrs.end(), [&](AtomId n) {
          const Atom* a = m.atom(n);
          return a && head && live_bond_count(m, n) == 1 && a->element == head->element;
        });
        if (alike) {
          // Identical terminal neighbours all round leave nothing to rank.
          if (head->element.number == 1) continue;
          // With no implicit hydrogen, as in CF4, the wedge passes without a finding. CHF3 with
          // its hydrogen left implicit goes on to the ranking.
          const auto h = implicit_hydrogens(m, x);
          if (!(h && *h > 0)) continue;
        }
      }
      perceive();
      if (!lookup) lookup = cip::Lookup::build(m, *rings, *aux);
      if (nbrs.empty() || cip::rank_with(m, *lookup, x, nbrs).kind == cip::Ranking::Kind::Tie) {
        out.plain.push_back(finding(FindingKind::of(Tag::StereoBondOnPlainAtom), x));
        on_plain[x.index] = 1;
      }
    }

    for (AtomId x : m.atom_ids()) {
      const unsigned h = implicit_hydrogens(m, x).value_or(0);
      const std::vector<AtomId> nbrs = m.neighbors(x);
      // A candidate needs exactly four substituents, at most one of them an implicit hydrogen:
      // three neighbours and one hydrogen pass, two and two do not.
      if (h > 1 || nbrs.size() + h != 4) continue;
      if (cip::resonance_tied(m, x) || cip::two_hydrogens(m, x, h)) continue;
      perceive();
      const auto it = aux->ranking.find(x);
      if (it != aux->ranking.end() && it->second.is_ranked()) {
        // The implicit hydrogen has no atom id, so an empty entry stands for it. It goes last
        // because hydrogen ranks below the other substituents.
        std::vector<std::optional<AtomId>> order(it->second.order.begin(), it->second.order.end());
        if (h == 1) order.emplace_back(std::nullopt);
        if (stereo::drawn_parity(m, x, order) == 2) out.centres.emplace_back(x, Centre::Unspecified);
      } else {
        // Used for centres that the auxiliary ranking left undecided. This lookup is built with an
        // empty Aux, unlike the one for wedges, so the two must not be swapped.
        if (!constitution) constitution = cip::Lookup::build(m, *rings, cip::Aux{});
        const std::uint8_t s = cip::strict_with(m, *constitution, *aux, x);
        if (s == cip::kStrictNone) out.centres.emplace_back(x, Centre::Unspecified);
        if (s == cip::kStrictUnranked) out.centres.emplace_back(x, Centre::Unranked);
      }
    }
  }

  std::vector<char> unspecified(slots, 0);
  for (const auto& [x, c] : out.centres)
    if (c == Centre::Unspecified) unspecified[x.index] = 1;
  std::vector<const Bond*> marked;
  for (const auto& b : m.bonds)
    if (b && wedge_type(b->stereo) && m.is_live(b->first) && m.is_live(b->second) &&
        live_bond_count(m, b->second) >= 3)
      marked.push_back(&*b);
  // Without such a wedge the remaining tests cannot find anything, and the descriptors need not be
  // computed.
  if (marked.empty()) return out;

  std::vector<char> described(slots, 0);
  {
    const cip::NodeCapGuard cap(kCheckNodeCap);
    for (const auto& [x, handedness] : cip::descriptors(m))
      if (m.is_live(x)) described[x.index] = 1;
  }
  std::vector<char> reversed(slots, 0);
  for (const Bond* b : marked) {
    const std::uint32_t f = b->first.index;
    const std::uint32_t g = b->second.index;
    // The wide end is a centre with no configuration drawn, while the narrow end is neither a
    // described centre nor an undrawn one. The mark therefore describes nothing where it starts.
    if (unspecified[g] && !described[f] && !unspecified[f] && !reversed[f]) {
      out.reversed.push_back(finding(FindingKind::of(Tag::StereoBondReversed), b->first));
      reversed[f] = 1;
    }
  }
  // The reversed finding already explains the wedge, so the plain one for the same atom is
  // removed.
  std::erase_if(out.plain, [&](const Finding& fd) { return reversed[fd.atom.index] != 0; });
  std::vector<char> between(slots, 0);
  for (const Bond* b : marked) {
    const std::uint32_t f = b->first.index;
    const std::uint32_t g = b->second.index;
    // Here the narrow end has a descriptor and the wide end is a centre too, whether described or
    // not, so the mark could be read for either.
    if (described[f] && (described[g] || unspecified[g]) && !between[f]) {
      out.between.push_back(finding(FindingKind::of(Tag::StereoBondBetweenCenters), b->first));
      between[f] = 1;
    }
  }
  return out;
}

}  // namespace

// Runs the passes independently and then sorts, so the result does not depend on which pass found
// a problem first unless two findings on an atom have the same debug text.
std::vector<Finding> check(const Molecule& m) {
  std::vector<Finding> found;
  atom_checks(m, found);
  atoms_over_bonds(m, found);
  structures_too_close(m, found);
  StereoFindings stereo = stereo_checks(m);
  for (auto* part : {&stereo.reversed, &stereo.plain, &stereo.between})
    for (Finding& f : *part) found.push_back(std::move(f));
  for (const auto& [x, c] : stereo.centres)
    found.push_back(finding(FindingKind::of(c == Centre::Unspecified ? Tag::UnspecifiedStereocenter
                                                                      : Tag::UnrankedStereocenter),
                            x));

  // Built once up front, because the comparison would otherwise format the same texts again and
  // again.
  std::vector<std::string> keys;
  keys.reserve(found.size());
  for (const Finding& f : found) keys.push_back(f.kind.debug());
  std::vector<std::size_t> order(found.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Sorts indices and not findings, so that `keys` and `found` stay aligned while comparing; the
  // findings are moved only after the sort. On one atom, AtomOverBond comes before IsolatedAtom.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    const AtomId& a = found[x].atom;
    const AtomId& b = found[y].atom;
    if (a.index != b.index) return a.index < b.index;
    if (a.generation != b.generation) return a.generation < b.generation;
    return keys[x] < keys[y];
  });
  std::vector<Finding> sorted;
  sorted.reserve(found.size());
  for (std::size_t i : order) sorted.push_back(std::move(found[i]));
  return sorted;
}

// The required overlap is a share of the bonds in `first`, so exchanging the two lists can change
// the answer when their bonds differ in length. A list without bonds gives false.
bool parallel_pair_reads_as_a_double_bond(const Molecule& m, const std::vector<AtomId>& first,
                                          const std::vector<AtomId>& second) {
  std::vector<char> member(m.atom_slots(), 0);
  for (AtomId a : first)
    if (m.is_live(a)) member[a.index] = 1;
  const std::vector<Segment> a = segments_of(m, member);
  // The flags are reused, so the first structure must be cleared out before the second is marked.
  std::fill(member.begin(), member.end(), 0);
  for (AtomId b : second)
    if (m.is_live(b)) member[b.index] = 1;
  const std::vector<Segment> b = segments_of(m, member);
  return parallel_segments(a, b);
}

}  // namespace kelvane::valence

// ---- Findings and their texts ---------------------------------------------------

namespace kelvane {

Severity FindingKind::severity() const {
  switch (tag) {
    case Tag::ExceededValence:
    case Tag::TooManyExplicitHydrogens:
    case Tag::ImpossibleIsotope:
    case Tag::AromaticBondOutsideRing:
      return Severity::Error;
    case Tag::IsolatedAtom:
    case Tag::UnrankedStereocenter:
      return Severity::Note;
    // A tag not listed above is a warning, which includes one added later without a case here.
    default:
      return Severity::Warning;
  }
}

std::string_view severity_word(Severity severity) {
  switch (severity) {
    case Severity::Error: return "error";
    case Severity::Warning: return "warning";
    case Severity::Note: return "note";
  }
  return "warning";
}

namespace {

// These names begin the debug texts that check sorts by, so renaming one can change the order of
// findings on an atom.
std::string_view tag_name(FindingKind::Tag tag) {
  using Tag = FindingKind::Tag;
  switch (tag) {
    case Tag::ExceededValence: return "ExceededValence";
    case Tag::ImplausibleCharge: return "ImplausibleCharge";
    case Tag::TooManyExplicitHydrogens: return "TooManyExplicitHydrogens";
    case Tag::IsolatedAtom: return "IsolatedAtom";
    case Tag::ImpossibleIsotope: return "ImpossibleIsotope";
    case Tag::RadicalOnSaturatedAtom: return "RadicalOnSaturatedAtom";
    case Tag::AromaticBondOutsideRing: return "AromaticBondOutsideRing";
    case Tag::UnspecifiedStereocenter: return "UnspecifiedStereocenter";
    case Tag::AtomOverBond: return "AtomOverBond";
    case Tag::StereoBondOnPlainAtom: return "StereoBondOnPlainAtom";
    case Tag::FragmentsTooClose: return "FragmentsTooClose";
    case Tag::LooksLikeADoubleBond: return "LooksLikeADoubleBond";
    case Tag::UnrankedStereocenter: return "UnrankedStereocenter";
    case Tag::StereoBondReversed: return "StereoBondReversed";
    case Tag::StereoBondBetweenCenters: return "StereoBondBetweenCenters";
  }
  return "";
}

std::string list_debug(const std::vector<std::uint8_t>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(values[i]);
  }
  return out + "]";
}

}  // namespace

// Adds the stored numbers for the tags that carry some, and gives the bare name otherwise. Doubled
// braces print as single ones: ExceededValence { found: 5, allowed: [4] }.
std::string FindingKind::debug() const {
  const std::string_view name = tag_name(tag);
  switch (tag) {
    case Tag::ExceededValence:
    case Tag::TooManyExplicitHydrogens:
      return fmt::format("{} {{ found: {}, allowed: {} }}", name, found, list_debug(allowed));
    case Tag::ImplausibleCharge:
      return fmt::format("{} {{ charge: {} }}", name, static_cast<int>(charge));
    case Tag::ImpossibleIsotope:
      return fmt::format("{} {{ mass_number: {}, atomic_number: {} }}", name, mass_number,
                         static_cast<int>(atomic_number));
    default:
      return std::string(name);
  }
}

// `found` is a sum of bond orders, not a number of lines: a carbon with two double bonds and a
// single one is titled "C has 5 bonds". The two titles about pairs of structures do not use the
// symbol.
std::string FindingKind::title(std::string_view symbol) const {
  switch (tag) {
    case Tag::ExceededValence: return fmt::format("{} has {} bonds", symbol, found);
    case Tag::ImplausibleCharge: return fmt::format("{} carries {}", symbol, text::plus(charge));
    case Tag::TooManyExplicitHydrogens: return fmt::format("{} has {} bonds with its hydrogens", symbol, found);
    case Tag::IsolatedAtom: return fmt::format("{} is not bonded", symbol);
    case Tag::ImpossibleIsotope: return fmt::format("{} cannot have mass {}", symbol, mass_number);
    case Tag::RadicalOnSaturatedAtom: return fmt::format("{} is a full radical", symbol);
    case Tag::AromaticBondOutsideRing: return fmt::format("{}'s aromatic bond is not in a ring", symbol);
    case Tag::UnspecifiedStereocenter: return fmt::format("{}'s configuration is not drawn", symbol);
    case Tag::AtomOverBond: return fmt::format("{} sits on a bond", symbol);
    case Tag::StereoBondOnPlainAtom: return fmt::format("{}'s wedge says nothing", symbol);
    case Tag::FragmentsTooClose: return "Two structures are too close";
    case Tag::LooksLikeADoubleBond: return "This reads as a double bond";
    case Tag::UnrankedStereocenter: return fmt::format("{} cannot be named R or S", symbol);
    case Tag::StereoBondReversed: return fmt::format("{}'s wedge points the wrong way", symbol);
    case Tag::StereoBondBetweenCenters: return fmt::format("{}'s wedge joins two stereocenters", symbol);
  }
  return "";
}

// Numbered placeholders let one argument appear twice, as the symbol does in the valence texts.
// There is no default case, so a compiler that warns about unhandled enumerators will point here
// when a tag is added.
std::string FindingKind::message(std::string_view symbol) const {
  switch (tag) {
    case Tag::ExceededValence:
      return fmt::format("This {0} has {1} bonds. {0} takes {2}. Remove a bond, or add a charge if you meant an ion.",
                         symbol, found, valence::list_valences(allowed));
    case Tag::ImplausibleCharge:
      return fmt::format("This {0} carries a charge of {1}. Check that is intended.", symbol, text::plus(charge));
    case Tag::TooManyExplicitHydrogens:
      return fmt::format("This {0} has {1} bonds counting its explicit hydrogens. {0} takes {2}.", symbol, found,
                         valence::list_valences(allowed));
    case Tag::IsolatedAtom:
      return fmt::format(
          "This {0} is not bonded to anything. That is fine for a counter-ion or a lone reagent; check it is not a "
          "leftover.",
          symbol);
    case Tag::ImpossibleIsotope:
      return fmt::format("Mass number {0} is below {1}'s atomic number ({2}), so this isotope cannot exist.",
                         mass_number, symbol, static_cast<int>(atomic_number));
    case Tag::RadicalOnSaturatedAtom:
      return fmt::format("This {0} has a radical but its valence is already full.", symbol);
    case Tag::AromaticBondOutsideRing:
      return fmt::format("This {0} has an aromatic bond that is not part of a ring.", symbol);
    case Tag::UnspecifiedStereocenter:
      return fmt::format(
          "This {0} has four different substituents and no wedge, so the drawing does not say which enantiomer it "
          "is. Fine for a racemate; not fine if you meant one of them.",
          symbol);
    case Tag::AtomOverBond:
      return fmt::format(
          "This {0} is drawn on top of a bond it is not part of. The structure is right and the picture is "
          "ambiguous: a reader cannot tell the crossing from a bond.",
          symbol);
    case Tag::StereoBondOnPlainAtom:
      return fmt::format(
          "This {0} carries a wedge or hash and is not a stereocenter - two of its substituents are the same, so "
          "there is nothing for the mark to distinguish. A reader will take it for stereochemistry that is not "
          "there.",
          symbol);
    // For this tag and the next, the symbol is that of the atom in the earlier structure of the
    // pair, the one structures_too_close attaches the finding to.
    case Tag::FragmentsTooClose:
      return fmt::format(
          "This {0} belongs to a structure drawn close enough to another to read as one connected molecule. Both "
          "structures are right; the picture does not say they are separate.",
          symbol);
    case Tag::LooksLikeADoubleBond:
      return fmt::format(
          "A bond on this {0}'s structure runs parallel to one on another, about a double bond's width away. A "
          "reader sees a double bond that nobody drew.",
          symbol);
    case Tag::UnrankedStereocenter:
      return fmt::format(
          "This {0} is a marked stereocenter and kelvane cannot rank its substituents, so it is drawn without a "
          "letter. The arrangement is correct either way - only the name is missing.",
          symbol);
    case Tag::StereoBondReversed:
      return fmt::format(
          "A wedge or hash starts at this {0}, which is not a stereocenter, and ends at one that is. A mark "
          "describes the atom at its narrow end, so this one says nothing about the center it was drawn for.",
          symbol);
    case Tag::StereoBondBetweenCenters:
      return fmt::format(
          "This {0}'s wedge or hash runs to another stereocenter. Kelvane reads it from its narrow end, but other "
          "programs and readers can take it for either atom, so the file can mean different things.",
          symbol);
  }
  return "";
}

// The views point at string literals, so they stay valid after the finding is gone. Text built at
// run time must not be returned this way.
std::vector<std::string_view> FindingKind::fixes() const {
  switch (tag) {
    case Tag::ExceededValence:
      // Neighbouring literals without a comma join into one suggestion; a lost comma between two
      // entries would silently merge them.
      return {"Delete one of the bonds, or lower a double bond to a single one.",
              "Add a formal charge, if this is meant to be an ion - an N with four bonds is an ammonium and needs "
              "its plus.",
              "Check the element: a typed label can turn an O into something that cannot take the bonds already on "
              "it."};
    case Tag::ImplausibleCharge:
      return {"Set the charge back toward zero unless this really is what you mean.",
              "Check that the charge landed on the atom you aimed at."};
    case Tag::TooManyExplicitHydrogens:
      return {"Reduce the explicit hydrogen count on this atom.",
              "Delete a bond, so the hydrogens that are written down fit.", "Add a formal charge, if this is an ion."};
    case Tag::IsolatedAtom:
      return {"Bond it to the rest of the structure, if it was meant to be part of one.",
              "Delete it, if it is left over from an edit.",
              "Leave it: a counter-ion or a lone reagent is a perfectly ordinary thing to draw."};
    case Tag::ImpossibleIsotope:
      return {"Raise the mass number to at least the atomic number.",
              "Clear the isotope, if you did not mean to set one."};
    case Tag::RadicalOnSaturatedAtom:
      return {"Remove the radical.", "Remove a bond or a hydrogen, so there is an electron for it."};
    case Tag::AromaticBondOutsideRing:
      return {"Close the ring this bond belongs to.",
              "Set the bond to single or double: outside a ring, delocalized is not a claim that can be checked."};
    case Tag::UnspecifiedStereocenter:
      return {"Draw one of its bonds as a wedge, and the opposite one as a hash if that helps the reader.",
              "Draw a wavy bond if the mixture is what you mean: that says unspecified on purpose, which a flat "
              "drawing does not.",
              "Leave it, if this really is a racemate."};
    case Tag::AtomOverBond:
      return {"Move it, or run Clean up structure.",
              "Nothing, if the crossing is deliberate and the drawing reads the way you want it to."};
    case Tag::StereoBondOnPlainAtom:
      return {"Set the bond back to plain.", "Put the mark on the atom you meant, if it was aimed at the wrong end."};
    case Tag::FragmentsTooClose:
      return {"Move one of them away from the other.", "Run Clean up, which lays the structures out apart.",
              "Nothing, if the two really are meant to be read together - but a reader cannot tell a gap this small "
              "from a bond."};
    case Tag::LooksLikeADoubleBond:
      return {"Move one of them away from the other.", "Run Clean up, which lays the structures out apart."};
    case Tag::UnrankedStereocenter:
      return {"Nothing, on your side. Every CIP rule is implemented, and this center is one of the few where ranking "
              "it needs a descriptor worked out separately inside each branch."};
    case Tag::StereoBondReversed:
      return {"Reverse the wedge, so its narrow end is on the stereocenter."};
    case Tag::StereoBondBetweenCenters:
      return {"Make this bond plain and put the mark on another bond of the same center, one that goes to an atom "
              "that is not a stereocenter."};
  }
  return {};
}

}  // namespace kelvane
