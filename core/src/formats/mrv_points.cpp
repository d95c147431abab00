#include "formats/mrv_points.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "layout/cleanup.h"
#include "layout/geometry.h"
#include "space/structure.h"
#include "text/text.h"

namespace kelvane::formats::mrv {

namespace {

using geometry::kBond;

constexpr double kBetweenStructures = 2.0 * kBond;
constexpr double kShortestArrow = 4.0 * kBond;
constexpr double kBetweenAgents = kBond / 2.0;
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

void move_atoms(Molecule& m, const std::vector<AtomId>& atoms, double dx, double dy) {
  for (const AtomId a : atoms)
    if (Atom* atom = m.atom_mut(a)) {
      atom->x += dx;
      atom->y += dy;
    }
}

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
    if (placed) {
      annotations.emplace_back(plus_sign(cursor + kBond));
      cursor += kBetweenStructures;
    }
    const std::optional<Extent> e = extent(m, atoms);
    if (!e) continue;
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
  if (e && !(e->max_x >= e->min_x)) return std::nullopt;
  return e;
}

std::expected<coords3d::LoadedPoints, std::string> read_3d(const std::vector<RawMol>& records, const Phrases& left_out) {
  std::vector<coords3d::Atom3> atoms;
  std::vector<std::int8_t> charges;
  std::vector<coords3d::BondPair> bonds;
  std::vector<BondOrder> orders;
  for (const RawMol& record : records) {
    if (!record.superatoms.empty())
      return Fail("this 3D Marvin file holds a contracted abbreviation; expand it in Marvin first.");
    std::map<std::string_view, std::size_t> index;
    for (const RawAtom& a : record.atoms) {
      auto el = element_of(a);
      if (!el) return Fail(std::move(el.error()));
      if (el->element.number == 0 || el->label)
        return Fail(fmt::format("atom {} is not an element, which a 3D structure cannot hold.", a.id));
      coords3d::Atom3 p;
      p.x = a.x3.value_or(0.0);
      p.y = a.y3.value_or(0.0);
      p.z = a.z3.value_or(0.0);
      p.charge = a.formal_charge;
      p.isotope = a.isotope;
      p.element = el->element.number;
      index[a.id] = atoms.size();
      atoms.push_back(p);
      charges.push_back(a.formal_charge);
    }
    for (const RawBond& b : record.bonds) {
      const auto i1 = index.find(b.atom1), i2 = index.find(b.atom2);
      if (i1 == index.end() || i2 == index.end())
        return Fail(fmt::format("a bond names atom {}, which the file never defines",
                                i1 == index.end() ? b.atom1 : b.atom2));
      bonds.emplace_back(i1->second, i2->second);
      const std::string_view order = b.order ? text::trim(*b.order) : std::string_view();
      if (b.order && order == "2") orders.push_back(BondOrder::Double);
      else if (b.order && order == "3") orders.push_back(BondOrder::Triple);
      else if (b.order && order == "A") orders.push_back(BondOrder::Aromatic);
      else if (b.convention && *b.convention == "cxn:coord") orders.push_back(BondOrder::Dative);
      else orders.push_back(BondOrder::Single);
    }
  }
  coords3d::Built built = coords3d::build(atoms, bonds, orders, charges, false);
  coords3d::LoadedPoints out;
  out.molecule = std::move(built.molecule);
  out.stereochemistry = std::move(built.stereochemistry);
  out.notes.push_back(
      "Read from the file's 3D coordinates: the drawing is laid out by Kelvane, the stereochemistry taken from the 3D "
      "positions.");
  if (!left_out.empty()) out.notes.push_back(fmt::format("Left out: {}.", joined(left_out)));
  return out;
}

void lay_out_flat(Molecule& m, std::vector<Annotation>& annotations, const Roles& roles, bool reaction) {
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
    move_atoms(m, atoms, tail - e->min_x, base - e->max_y);
    length = std::max(length, e->max_x - e->min_x);
    base -= (e->max_y - e->min_y) + kBetweenAgents;
  }
  annotations.emplace_back(forward(tail, 0.0, tail + length + kBond, 0.0));
  cursor = tail + length + kBetweenStructures;
  place_row(m, annotations, roles, Role::Product, cursor);
}

std::optional<annotation::Arrow> arrow_between(const Molecule& m, const Roles& roles) {
  const std::optional<Extent> r = extent(m, atoms_of(roles, Role::Reactant));
  const std::optional<Extent> p = extent(m, atoms_of(roles, Role::Product));
  if (!r || !p) return std::nullopt;
  const double y = (r->min_y + r->max_y + p->min_y + p->max_y) / 4.0;
  return forward(r->max_x + kBond, y, std::max(p->min_x - kBond, r->max_x + kBetweenStructures), y);
}

}  // namespace kelvane::formats::mrv
