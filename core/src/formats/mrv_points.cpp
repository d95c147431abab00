/*
 * Builds a molecule from 3D coordinates, or gives one without coordinates a flat layout. For 3D
 * input, the atoms and bonds of all records are gathered into parallel lists. These go to
 * perception from distances when two or more atoms come without bonds or stated hydrogens, and
 * otherwise to a build with the stated bonds, after which aromatic bonds are settled. For flat
 * layouts, a cursor moves from left to right as structures are shifted by their bounding boxes, so
 * reactants must be placed before the arrow, and the agents measured before the products.
 */
#include "formats/mrv_points.h"

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>

#include "chem/kekulize.h"
#include "chem/valence.h"
#include "layout/cleanup.h"
#include "layout/geometry.h"
#include "space/structure.h"
#include "text/text.h"

namespace kelvane::formats::mrv {

namespace {

using geometry::kBond;

// With a standard bond of 19.2 this gap is 38.4, so a plus sign set one bond into it stands in the
// middle.
constexpr double kBetweenStructures = 2.0 * kBond;
// 76.8, the least room kept for agents; the arrow is drawn one bond longer, so at least 96.
constexpr double kShortestArrow = 4.0 * kBond;
constexpr double kBetweenAgents = kBond / 2.0;
// 15.36, the clearance between the arrow and the lower edge of the agent nearest to it.
constexpr double kAboveArrow = 0.8 * kBond;

using Fail = std::unexpected<std::string>;

std::string joined(const Phrases& phrases) {
  std::string out;
  for (const std::string& p : phrases) {
    if (!out.empty()) out += ", ";
    out += p;
  }
  return out;
}

// Applies one shift to the whole group, so distances within a structure stay as they are; ids
// without an atom are passed over.
void move_atoms(Molecule& m, const std::vector<AtomId>& atoms, double dx, double dy) {
  for (const AtomId a : atoms)
    if (Atom* atom = m.atom_mut(a)) {
      atom->x += dx;
      atom->y += dy;
    }
}

// Sits on y = 0, the line on which place_row centres the structures and lay_out_flat draws the
// arrow.
annotation::Text plus_sign(double x) {
  annotation::Text t;
  t.x = x;
  t.y = 0.0;
  t.text = "+";
  t.role = TextRole::Caption;
  t.align = Align::Center;
  return t;
}

annotation::Arrow forward(double x1, double y1, double x2, double y2) {
  annotation::Arrow a;
  a.x1 = x1;
  a.y1 = y1;
  a.x2 = x2;
  a.y2 = y2;
  a.kind = ArrowKind::Forward;
  return a;
}

// Places the structures of one role left to right from the cursor, vertically
// centred on y = 0, with a "+" between neighbours; moves the cursor past them.
void place_row(Molecule& m, std::vector<Annotation>& annotations, const Roles& roles, Role role, double& cursor) {
  bool placed = false;
  for (const auto& [r, atoms] : roles) {
    if (r != role) continue;
    // A sign is added only once a structure has been placed, so a row never starts with one.
    if (placed) {
      annotations.emplace_back(plus_sign(cursor + kBond));
      cursor += kBetweenStructures;
    }
    const std::optional<Extent> e = extent(m, atoms);
    if (!e) continue;
    // Brings the left edge to the cursor and the vertical middle to 0: a structure from y = 10 to
    // y = 30 is shifted by -20.
    move_atoms(m, atoms, cursor - e->min_x, -(e->min_y + e->max_y) / 2.0);
    cursor += e->max_x - e->min_x;
    placed = true;
  }
}

// The atoms of every structure of one role.
std::vector<AtomId> atoms_of(const Roles& roles, Role role) {
  std::vector<AtomId> out;
  for (const auto& [r, atoms] : roles)
    if (r == role) out.insert(out.end(), atoms.begin(), atoms.end());
  return out;
}

// The order a 3D file gives a bond: a multiple or aromatic order as
// stated; a single bond, or one without an order, is dative by its
// convention. An order word that names no order is refused.
std::expected<BondOrder, std::string> order_3d(const RawBond& b) {
  const auto stated = stated_order(b);
  if (!stated) return Fail(stated.error());
  // A stated order other than single wins over the convention, so a double bond marked cxn:coord
  // stays double.
  if (*stated && **stated != BondOrder::Single) return **stated;
  if (b.convention && *b.convention == "cxn:coord") return BondOrder::Dative;
  return BondOrder::Single;
}

bool states_hydrogens(const RawAtom* a) { return a->valence || a->hydrogen_count; }

// Points without bonds or hydrogen counts are read as an XYZ file's are:
// bonds from the distances and orders worked out. A charge the file states
// for an atom restricts that atom's states.
std::expected<coords3d::LoadedPoints, std::string> perceive(std::vector<coords3d::Atom3> atoms) {
  // A charge of 0 is cleared so that it leaves the atom's states open; other values stay as
  // restrictions.
  for (coords3d::Atom3& a : atoms)
    if (a.charge == 0) a.charge.reset();
  return coords3d::read_points(atoms, std::nullopt);
}

// Sets `Atom3.hydrogens` to the hydrogens each atom states beyond the
// hydrogen atoms bonded to it. In a file that lists no hydrogen atom, an
// atom that states none has those the valence rules give it.
void state_hydrogens(std::vector<coords3d::Atom3>& atoms, const std::vector<const RawAtom*>& raw,
                     const std::vector<coords3d::BondPair>& bonds, const std::vector<BondOrder>& orders) {
  // Both tallies are completed over all bonds first, because stated_hydrogens takes an atom's full
  // bond order sum and its number of hydrogen neighbours.
  std::vector<double> weights(atoms.size(), 0.0);
  std::vector<std::size_t> hydrogen_atoms(atoms.size(), 0);
  for (std::size_t k = 0; k < bonds.size(); ++k) {
    const auto [i, j] = bonds[k];
    weights[i] += valence::order_number(orders[k]);
    weights[j] += valence::order_number(orders[k]);
    if (atoms[j].element == 1) ++hydrogen_atoms[i];
    if (atoms[i].element == 1) ++hydrogen_atoms[j];
  }
  for (std::size_t i = 0; i < atoms.size(); ++i)
    atoms[i].hydrogens = stated_hydrogens(*raw[i], weights[i], hydrogen_atoms[i]);
  // One hydrogen atom anywhere in the list ends the work here, and atoms that state no count keep
  // none.
  const bool listed = std::any_of(atoms.begin(), atoms.end(), [](const coords3d::Atom3& a) { return a.element == 1; });
  if (listed) return;
  // The valence rules work on a Molecule, so a temporary one is built from the same atoms and
  // bonds. Counts are filled in only after every bond is added, since they depend on an atom's
  // bonds.
  Molecule m;
  std::vector<AtomId> ids;
  for (const coords3d::Atom3& a : atoms) {
    Atom atom;
    atom.element = Element(a.element);
    atom.charge = a.charge.value_or(0);
    ids.push_back(m.add_atom(std::move(atom)));
  }
  for (std::size_t k = 0; k < bonds.size(); ++k) m.add_bond(ids[bonds[k].first], ids[bonds[k].second], orders[k]);
  for (std::size_t i = 0; i < atoms.size(); ++i)
    if (!atoms[i].hydrogens) atoms[i].hydrogens = valence::implicit_hydrogens(m, ids[i]);
}

}  // namespace

std::optional<Extent> extent(const Molecule& m, const std::vector<AtomId>& atoms) {
  std::optional<Extent> e;
  for (const AtomId a : atoms) {
    const Atom* atom = m.atom(a);
    if (!atom) continue;
    if (!e) {
      e = Extent{atom->x, atom->y, atom->x, atom->y};
      continue;
    }
    e->min_x = std::min(e->min_x, atom->x);
    e->min_y = std::min(e->min_y, atom->y);
    e->max_x = std::max(e->max_x, atom->x);
    e->max_y = std::max(e->max_y, atom->y);
  }
  // Comparisons with NaN are false, so a NaN x in the first atom survives min and max and fails
  // this test.
  if (e && !(e->max_x >= e->min_x)) return std::nullopt;
  return e;
}

std::expected<coords3d::LoadedPoints, std::string> read_3d(const std::vector<RawMol>& records, const Phrases& left_out) {
  std::vector<coords3d::Atom3> atoms;
  std::vector<std::int8_t> charges;
  std::vector<coords3d::BondPair> bonds;
  std::vector<BondOrder> orders;
  // Points into `records` and runs index for index with `atoms` and `charges`.
  std::vector<const RawAtom*> raw;
  for (const RawMol& record : records) {
    if (!record.superatoms.empty())
      return Fail("this 3D Marvin file holds a contracted abbreviation; expand it in Marvin first.");
    // Ids are looked up within one record, while the stored index counts over all records: after a
    // first record of 5 atoms, the next record's first atom has index 5.
    std::map<std::string_view, std::size_t> index;
    for (const RawAtom& a : record.atoms) {
      auto el = element_of(a);
      if (!el) return Fail(std::move(el.error()));
      if (el->element.number == 0 || el->label)
        return Fail(fmt::format("atom {} is not an element, which a 3D structure cannot hold.", text::shown(a.id)));
      if (auto radical = radical_of(a); !radical) return Fail(std::move(radical.error()));
      coords3d::Atom3 p;
      p.x = a.x3.value_or(0.0);
      p.y = a.y3.value_or(0.0);
      p.z = a.z3.value_or(0.0);
      p.charge = a.formal_charge;
      p.isotope = a.isotope;
      p.element = el->element.number;
      // A second atom under one id would take over the first one's bonds.
      if (!index.emplace(a.id, atoms.size()).second)
        return Fail(fmt::format("atom id {} is used twice in one molecule", text::shown(a.id)));
      atoms.push_back(p);
      charges.push_back(a.formal_charge);
      raw.push_back(&a);
    }
    // Pairs are stored smaller index first, so a bond 1-2 and a later 2-1 count as the same;
    // `bonds` keeps the file's direction.
    std::set<coords3d::BondPair> joined;
    for (const RawBond& b : record.bonds) {
      const auto i1 = index.find(b.atom1), i2 = index.find(b.atom2);
      if (i1 == index.end() || i2 == index.end())
        return Fail(fmt::format("a bond names atom {}, which the file never defines",
                                text::shown(i1 == index.end() ? b.atom1 : b.atom2)));
      const auto order = order_3d(b);
      if (!order) return Fail(order.error());
      if (i1->second == i2->second)
        return Fail(fmt::format("bond {} could not be made", bond_name(b)));
      if (!joined.insert(std::minmax(i1->second, i2->second)).second)
        return Fail(fmt::format("atoms {} and {} are bonded twice", text::shown(b.atom1), text::shown(b.atom2)));
      bonds.emplace_back(i1->second, i2->second);
      orders.push_back(*order);
    }
  }
  coords3d::LoadedPoints out;
  // A lone atom takes the other branch, as it has no distance to perceive a bond from.
  if (bonds.empty() && atoms.size() > 1 && std::none_of(raw.begin(), raw.end(), states_hydrogens)) {
    auto perceived = perceive(atoms);
    if (!perceived) return Fail(std::move(perceived.error()));
    out = std::move(*perceived);
  } else {
    state_hydrogens(atoms, raw, bonds, orders);
    coords3d::Built built = coords3d::build(atoms, bonds, orders, charges, false);
    // A returned atom is one whose aromatic bonds could not be settled. Its place in `built.atoms`
    // is its index in `raw`, which leads back to the id used in the file; without a match the
    // message shows a question mark.
    if (const auto misfit = kekulize::settle_drawn(built.molecule)) {
      const auto at = std::find(built.atoms.begin(), built.atoms.end(), std::optional<AtomId>(*misfit));
      const auto k = static_cast<std::size_t>(at - built.atoms.begin());
      return Fail(unkekulizable(k < raw.size() ? std::string_view(raw[k]->id) : std::string_view("?")));
    }
    out.molecule = std::move(built.molecule);
    out.stereochemistry = std::move(built.stereochemistry);
  }
  // Goes in front of any notes that perception has already left.
  out.notes.insert(
      out.notes.begin(),
      "Read from the file's 3D coordinates: the drawing is laid out by Kelvane, the stereochemistry taken from the 3D "
      "positions.");
  if (!left_out.empty()) out.notes.push_back(fmt::format("Left out: {}.", joined(left_out)));
  return out;
}

void lay_out_flat(Molecule& m, std::vector<Annotation>& annotations, const Roles& roles, bool reaction) {
  // Must come first: the placement below measures the bounding boxes this produces, and then only
  // shifts whole structures.
  cleanup::clean_up(m);
  if (!reaction) {
    double cursor = 0.0;
    for (const auto& [role, atoms] : roles) {
      const std::optional<Extent> e = extent(m, atoms);
      if (!e) continue;
      move_atoms(m, atoms, cursor - e->min_x, -(e->min_y + e->max_y) / 2.0);
      cursor += (e->max_x - e->min_x) + kBetweenStructures;
    }
    return;
  }
  double cursor = 0.0;
  place_row(m, annotations, roles, Role::Reactant, cursor);
  const double tail = cursor + kBond;
  double length = kShortestArrow;
  double base = -kAboveArrow;
  for (const auto& [role, atoms] : roles) {
    if (role != Role::Agent) continue;
    const std::optional<Extent> e = extent(m, atoms);
    if (!e) continue;
    // Agents share a left edge at the arrow's tail and stack upward, the first one read nearest
    // the arrow. As y grows downward, max_y is the lower edge that lands on `base`, which then
    // moves up by the agent's height and a gap of 9.6.
    move_atoms(m, atoms, tail - e->min_x, base - e->max_y);
    length = std::max(length, e->max_x - e->min_x);
    base -= (e->max_y - e->min_y) + kBetweenAgents;
  }
  annotations.emplace_back(forward(tail, 0.0, tail + length + kBond, 0.0));
  // Leaves one bond between the arrow head and the products. With reactants 40 wide and no agents,
  // the tail is at 59.2, the head at 155.2 and the products start at 174.4.
  cursor = tail + length + kBetweenStructures;
  place_row(m, annotations, roles, Role::Product, cursor);
}

std::optional<annotation::Arrow> arrow_between(const Molecule& m, const Roles& roles) {
  const std::optional<Extent> r = extent(m, atoms_of(roles, Role::Reactant));
  const std::optional<Extent> p = extent(m, atoms_of(roles, Role::Product));
  if (!r || !p) return std::nullopt;
  // The mean of the two sides' vertical middles.
  const double y = (r->min_y + r->max_y + p->min_y + p->max_y) / 4.0;
  // Reactants ending at 100 and products starting at 200 give an arrow from 119.2 to 180.8. If the
  // products start at 110, the second bound applies and it ends at 138.4, so it still points right
  // even when the sides overlap.
  return forward(r->max_x + kBond, y, std::max(p->min_x - kBond, r->max_x + kBetweenStructures), y);
}

}  // namespace kelvane::formats::mrv
