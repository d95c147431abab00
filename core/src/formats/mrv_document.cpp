#include "formats/mrv_document.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "chem/kekulize.h"
#include "chem/rings.h"
#include "chem/valence.h"
#include "formats/expand.h"
#include "formats/mrv_points.h"
#include "layout/geometry.h"
#include "stereo/stereo.h"
#include "text/text.h"

namespace kelvane::formats::mrv {

namespace {

using geometry::kBond;
using Fail = std::unexpected<std::string>;
using Point = std::pair<double, double>;

// A typical bond in the file's units, for files that give no bond to measure.
constexpr double kFileBond = 1.54;
// Texts this close above or below a reaction arrow are its conditions...
constexpr double kConditionsReach = 2.5 * kBond;
// ...and are kept at least this far off its line.
constexpr double kConditionsGap = 0.6 * kBond;

enum class Mode : std::uint8_t { Empty, TwoD, Flat };

// A number in an attribute; infinities and NaN are no positions.
std::optional<double> finite(std::string_view v) {
  const std::optional<double> d = text::parse_f64(text::trim(v));
  if (!d || !std::isfinite(*d)) return std::nullopt;
  return d;
}

std::string joined(const std::set<std::string>& items) {
  std::string out;
  for (const std::string& p : items) {
    if (!out.empty()) out += ", ";
    out += p;
  }
  return out;
}

// What the file holds, gathered before anything is built.
struct Gathered {
  std::vector<RawMol> records;
  Phrases left_out;
  bool reaction = false;
  bool has_arrow = false;                 // some reaction has an arrow element
  std::optional<std::array<double, 4>> arrow;  // x1, y1, x2, y2 in file units
  std::string arrow_type;
  std::vector<const Node*> graphics;
};

// The containers of structures and the graphics beside them.
std::vector<const Node*> containers_of(const Node& root, std::vector<const Node*>& graphics) {
  std::vector<const Node*> out;
  const auto document = [&](const Node& d) {
    for (const Node& c : d.children) (c.name == "MChemicalStruct" ? out : graphics).push_back(&c);
  };
  if (root.name == "MDocument") {
    document(root);
  } else if (root.name == "cml") {
    for (const Node* d : root.kids("MDocument")) document(*d);
    out.push_back(&root);
  } else {
    out.push_back(&root);
  }
  return out;
}

std::expected<void, std::string> read_reaction(const Node& reaction, Gathered& g) {
  g.reaction = true;
  const std::pair<const char*, Role> lists[] = {
      {"reactant", Role::Reactant}, {"agent", Role::Agent}, {"product", Role::Product}};
  for (const auto& [word, role] : lists) {
    for (const Node* list : reaction.kids(std::string(word) + "List")) {
      for (const Node* m : list->kids("molecule"))
        if (auto r = take_molecule(*m, role, g.records, g.left_out); !r) return r;
      for (const Node* member : list->kids(word))
        for (const Node* m : member->kids("molecule"))
          if (auto r = take_molecule(*m, role, g.records, g.left_out); !r) return r;
    }
  }
  if (const Node* arrow = reaction.child("arrow")) {
    g.has_arrow = true;
    const auto coord = [&](const char* name) -> std::optional<double> {
      const std::string* v = arrow->attr(name);
      return v ? finite(*v) : std::nullopt;
    };
    const auto x1 = coord("x1"), y1 = coord("y1"), x2 = coord("x2"), y2 = coord("y2");
    g.arrow.reset();
    if (x1 && y1 && x2 && y2) g.arrow = std::array<double, 4>{*x1, *y1, *x2, *y2};
    const std::string* type = arrow->attr("type");
    g.arrow_type = type ? *type : "DEFAULT";
  }
  return {};
}

std::expected<void, std::string> read_structures(const Node& container, Gathered& g) {
  std::vector<const Node*> items;
  if (container.name == "molecule" || container.name == "reaction") {
    items.push_back(&container);
  } else {
    for (const Node& c : container.children) items.push_back(&c);
  }
  for (const Node* item : items) {
    if (item->name == "molecule") {
      if (auto r = take_molecule(*item, Role::Standalone, g.records, g.left_out); !r) return r;
    } else if (item->name == "Rgroup") {
      const auto members = item->kids("molecule");
      for (const Node* m : members)
        if (auto r = take_molecule(*m, Role::Standalone, g.records, g.left_out); !r) return r;
      if (!members.empty()) g.left_out.insert("R-group definitions, whose members are drawn as separate structures");
    } else if (item->name == "RgroupBridge") {
      g.left_out.insert("R-group bridges");
    } else if (item->name == "reaction") {
      if (auto r = read_reaction(*item, g); !r) return r;
    }
  }
  return {};
}

// Whether the records have 2D positions, 3D positions only, or none; fails
// when only some atoms are placed in 2D.
std::expected<Mode, std::string> coordinate_mode(const std::vector<RawMol>& records, bool& three_d) {
  std::size_t all = 0, flat = 0, space = 0;
  const RawAtom* first_unplaced = nullptr;
  for (const RawMol& r : records)
    for (const RawAtom& a : r.atoms) {
      ++all;
      if (a.x2 && a.y2) ++flat;
      else if (!first_unplaced) first_unplaced = &a;
      if (a.x3 && a.y3 && a.z3) ++space;
    }
  three_d = false;
  if (all == 0) return Mode::Empty;
  if (flat > 0 && flat < all)
    return Fail(fmt::format("atom {} has no 2D coordinates while others do, so the drawing cannot be placed.",
                            text::shown(first_unplaced->id)));
  if (flat == all) return Mode::TwoD;
  three_d = space == all;
  return Mode::Flat;
}

// Drawing units per file unit: the upper median bond becomes a standard bond.
double drawing_scale(const std::vector<RawMol>& records) {
  std::vector<double> lengths;
  for (const RawMol& r : records) {
    std::unordered_map<std::string_view, const RawAtom*> by_id;
    for (const RawAtom& a : r.atoms) by_id[a.id] = &a;
    for (const RawBond& b : r.bonds) {
      const auto i = by_id.find(b.atom1), j = by_id.find(b.atom2);
      if (i == by_id.end() || j == by_id.end()) continue;
      const RawAtom &p = *i->second, &q = *j->second;
      if (!p.x2 || !p.y2 || !q.x2 || !q.y2) continue;
      const double d = std::hypot(*p.x2 - *q.x2, *p.y2 - *q.y2);
      if (d > 1e-6) lengths.push_back(d);
    }
  }
  if (lengths.empty()) return kBond / kFileBond;
  std::sort(lengths.begin(), lengths.end());
  return kBond / lengths[lengths.size() / 2];
}

std::optional<StereoGroup> stereo_group_of(const std::optional<std::string>& word) {
  if (!word) return std::nullopt;
  const std::string w = text::ascii_lower(*word);
  if (w == "abs") return StereoGroup::absolute();
  const auto numbered = [&](std::size_t skip) { return text::parse_int<std::uint8_t>(std::string_view(w).substr(skip)); };
  if (w.starts_with("and"))
    if (const auto n = numbered(3)) return StereoGroup::and_group(*n);
  if (w.starts_with("&"))
    if (const auto n = numbered(1)) return StereoGroup::and_group(*n);
  if (w.starts_with("or"))
    if (const auto n = numbered(2)) return StereoGroup::or_group(*n);
  return std::nullopt;
}

std::expected<BondOrder, std::string> order_of(const RawBond& b) {
  if (b.convention && *b.convention == "cxn:hydrogen") return BondOrder::Hydrogen;
  if (b.convention && *b.convention == "cxn:coord") return BondOrder::Dative;
  const auto stated = stated_order(b);
  if (!stated) return Fail(stated.error());
  if (*stated) return **stated;
  if (b.query) return BondOrder::Single;
  return Fail(fmt::format("bond {} has no order", bond_name(b)));
}

BondStereo stereo_of(const RawBond& b, Phrases& left_out) {
  if (b.stereo) {
    const std::string& s = *b.stereo;
    if (s == "W" || s == "MDL1") return BondStereo::Wedge;
    if (s == "H" || s == "MDL6") return BondStereo::Hash;
    if (s == "MDL4") return BondStereo::Wavy;
    if (s == "MDL3") {
      left_out.insert("crossed (either) double bonds, drawn as plain double bonds");
      return BondStereo::Plain;
    }
    // Cis and trans (CML) are what the drawn double bond shows; MDL0 marks
    // nothing.
    if (s != "C" && s != "T" && s != "MDL0")
      left_out.insert(fmt::format("bond stereo {} (drawn as a plain bond)", text::debug(text::clipped(s))));
  }
  return b.bold ? BondStereo::Bold : BondStereo::Plain;
}

// A configuration the file states with an atomParity: the centre, its four
// substituents in the file's order (none for the implicit hydrogen or lone
// pair), and whether the file's value is above 0.
struct StatedParity {
  AtomId centre{};
  std::vector<std::optional<AtomId>> around;
  bool positive = false;
};

// The state of building the molecule from the records.
struct Builder {
  Mode mode = Mode::Flat;
  double scale = 1.0;
  Molecule molecule;
  Phrases& left_out;
  std::set<std::string> uncontracted;
  std::unordered_map<std::string, AtomId> global;  // molID "." atom id
  std::size_t aliases = 0;
  std::vector<std::pair<AtomId, std::string>> names;
  Roles roles;
  std::vector<StatedParity> parities;

  Point scaled(double x, double y) const { return {x * scale, -y * scale}; }
};

using Registered = std::unordered_map<std::string_view, AtomId>;

std::expected<void, std::string> add_atoms(const RawMol& r, Builder& b, Registered& ids,
                                           const std::unordered_map<std::string_view, std::size_t>& placeholders,
                                           std::vector<AtomId>& list) {
  for (const RawAtom& a : r.atoms) {
    if (placeholders.contains(a.id)) continue;
    if (ids.contains(a.id)) return Fail(fmt::format("atom id {} is used twice in one molecule", text::shown(a.id)));
    auto el = element_of(a);
    if (!el) return Fail(std::move(el.error()));
    if (el->element.number != 0 && a.alias) ++b.aliases;
    const auto radical = radical_of(a);
    if (!radical) return Fail(radical.error());
    Atom atom;
    atom.element = el->element;
    atom.label = std::move(el->label);
    atom.charge = a.formal_charge;
    atom.isotope = a.isotope;
    atom.map = a.map;
    atom.radical = *radical;
    atom.stereo_group = stereo_group_of(a.stereo_group);
    if (b.mode == Mode::TwoD) {
      std::tie(atom.x, atom.y) = b.scaled(*a.x2, *a.y2);
      // Scaled by a tiny bond, a far atom would leave the number range.
      if (!std::isfinite(atom.x) || !std::isfinite(atom.y))
        return Fail(fmt::format("atom {} lies too far from the rest of the drawing to be placed.", text::shown(a.id)));
    }
    const AtomId id = b.molecule.add_atom(std::move(atom));
    ids.emplace(a.id, id);
    b.global[r.id + "." + a.id] = id;
    list.push_back(id);
  }
  return {};
}

// The atom a bond end names: a registered atom, or, for the placeholder of a
// contracted abbreviation, the group atom it is attached through.
std::expected<AtomId, std::string> resolve_end(const std::string& end, const RawBond& bond, const RawMol& r,
                                               const Registered& ids,
                                               const std::unordered_map<std::string_view, std::size_t>& placeholders) {
  if (const auto p = placeholders.find(end); p != placeholders.end()) {
    const Superatom& s = r.superatoms[p->second];
    const std::pair<std::string, std::optional<std::string>>* at = nullptr;
    if (bond.id)
      for (const auto& point : s.attachments)
        if (point.second && *point.second == *bond.id) {
          at = &point;
          break;
        }
    if (!at && s.attachments.size() == 1) at = &s.attachments.front();
    if (!at) return Fail(fmt::format("the abbreviation {} has a bond with no attachment point", text::shown(s.title)));
    const auto it = ids.find(at->first);
    if (it == ids.end())
      return Fail(fmt::format("the abbreviation {} attaches at atom {}, which it does not hold", text::shown(s.title),
                              text::shown(at->first)));
    return it->second;
  }
  const auto it = ids.find(end);
  if (it == ids.end()) return Fail(fmt::format("a bond names atom {}, which the file never defines", text::shown(end)));
  return it->second;
}

// Whether the bond's wedge or hash speaks for its second atom: some writers
// (RDKit) give each stereocentre an atomParity but list the two atoms of its
// wedge in their own order, so a wedge whose first atom states no parity
// belongs to a second atom that does.
bool speaks_for_second(const RawBond& bond, BondStereo stereo, const std::unordered_set<std::string_view>& stated) {
  return (stereo == BondStereo::Wedge || stereo == BondStereo::Hash) && !stated.contains(bond.atom1) &&
         stated.contains(bond.atom2);
}

std::expected<void, std::string> add_bonds(const RawMol& r, Builder& b, const Registered& ids,
                                           const std::unordered_map<std::string_view, std::size_t>& placeholders) {
  std::unordered_set<std::string_view> stated;
  for (const RawAtom& a : r.atoms)
    if (a.parity) stated.insert(a.id);
  for (const RawBond& bond : r.bonds) {
    const auto first = resolve_end(bond.atom1, bond, r, ids, placeholders);
    if (!first) return Fail(first.error());
    const auto second = resolve_end(bond.atom2, bond, r, ids, placeholders);
    if (!second) return Fail(second.error());
    const auto order = order_of(bond);
    if (!order) return Fail(order.error());
    if (bond.query) b.left_out.insert("query bond types, read as their drawn order");
    const BondStereo stereo = b.mode == Mode::TwoD ? stereo_of(bond, b.left_out) : BondStereo::Plain;
    if (b.molecule.bond_between(*first, *second))
      return Fail(fmt::format("atoms {} and {} are bonded twice", text::shown(bond.atom1), text::shown(bond.atom2)));
    const bool turned = b.mode == Mode::TwoD && speaks_for_second(bond, stereo, stated);
    if (!b.molecule.add_bond(turned ? *second : *first, turned ? *first : *second, *order, stereo))
      return Fail(fmt::format("bond {} could not be made", bond_name(bond)));
  }
  return {};
}

// A stated valence or hydrogen count fixes the atom's hydrogens beside the
// hydrogen atoms drawn on it.
void apply_counts(const RawMol& r, Molecule& m, const Registered& ids) {
  for (const RawAtom& a : r.atoms) {
    if (!a.valence && !a.hydrogen_count) continue;
    const auto it = ids.find(a.id);
    if (it == ids.end()) continue;
    double sum = 0.0;
    std::size_t hydrogen_atoms = 0;
    for (const BondId bid : m.bonds_of(it->second)) {
      const Bond* bond = m.bond(bid);
      if (!bond) continue;
      sum += valence::order_number(bond->order);
      const Atom* other = m.atom(bond->first == it->second ? bond->second : bond->first);
      if (bond->order != BondOrder::Hydrogen && other && other->element.number == 1) ++hydrogen_atoms;
    }
    m.atom_mut(it->second)->hydrogens = stated_hydrogens(a, sum, hydrogen_atoms);
  }
}

// The centre's substituents in the order of an atomParity's four atom
// references, or none when they do not name them: four distinct neighbours,
// or the three neighbours of a centre with one implicit hydrogen (or a lone
// pair) and, in the hydrogen's place, one other reference. Writers name that
// hydrogen differently: the centre itself, a repeated neighbour, or (RDKit)
// an atom elsewhere.
std::optional<std::vector<std::optional<AtomId>>> parity_neighbours(const Molecule& m, AtomId centre,
                                                                     std::string_view refs, const Registered& ids) {
  const std::vector<std::string_view> words = text::split_white(refs);
  if (words.size() != 4) return std::nullopt;
  const std::vector<AtomId> near = m.neighbors(centre);
  const bool hydrogen = near.size() == 3 && (valence::implicit_hydrogens(m, centre) == std::optional<std::uint8_t>(1) ||
                                             stereo::lone_pair_centre(m, centre));
  if (near.size() != 4 && !hydrogen) return std::nullopt;
  std::vector<std::optional<AtomId>> around;
  bool placed_hydrogen = false;
  for (const std::string_view w : words) {
    const auto it = ids.find(w);
    const bool neighbour = it != ids.end() && std::find(near.begin(), near.end(), it->second) != near.end();
    if (neighbour && std::find(around.begin(), around.end(), std::optional(it->second)) == around.end()) {
      around.emplace_back(it->second);
    } else if (hydrogen && !placed_hydrogen) {
      around.emplace_back(std::nullopt);
      placed_hydrogen = true;
    } else {
      return std::nullopt;
    }
  }
  return around;
}

// The configurations the record's atoms state with an atomParity that can
// be read: a value that is a number other than 0, and references that name
// the centre's substituents.
void collect_parities(const RawMol& r, Builder& b, const Registered& ids) {
  for (const RawAtom& a : r.atoms) {
    if (!a.parity) continue;
    const auto it = ids.find(a.id);
    if (it == ids.end() || !b.molecule.is_live(it->second)) continue;
    const std::optional<double> value = finite(a.parity->value);
    if (!value || *value == 0.0) continue;
    auto around = parity_neighbours(b.molecule, it->second, a.parity->refs, ids);
    if (around) b.parities.push_back({it->second, std::move(*around), *value > 0.0});
  }
}

// Draws the configurations the file states with atomParity where its wedges
// do not already show them. By the CML convention a positive parity is a
// positive signed volume of the four substituents with y upward; RDKit
// writes the opposite sign. A file whose own wedges bear out the opposite
// sign more often than the convention is read in that sense.
void draw_parities(Molecule& m, const std::vector<StatedParity>& parities) {
  if (parities.empty()) return;
  std::vector<std::uint8_t> drawn;
  std::size_t agree = 0, disagree = 0;
  for (const StatedParity& p : parities) {
    drawn.push_back(stereo::drawn_parity(m, p.centre, p.around));
    // Drawing coordinates run y downward, so the convention's positive
    // volume is parity 0 here.
    const std::uint8_t by_convention = p.positive ? 0 : 1;
    if (drawn.back() == by_convention) ++agree;
    else if (drawn.back() != 2) ++disagree;
  }
  const bool opposite = disagree > agree;
  std::vector<stereo::Chirality> redraw;
  for (std::size_t i = 0; i < parities.size(); ++i) {
    const StatedParity& p = parities[i];
    const std::uint8_t parity = p.positive == opposite ? 1 : 0;
    if (drawn[i] != parity) redraw.push_back({p.around, p.centre, parity});
  }
  if (redraw.empty()) return;
  stereo::clear(m, redraw);
  stereo::apply(m, redraw, rings::perceive(m));
}

void contract_groups(const RawMol& r, Builder& b, const Registered& ids) {
  for (const Superatom& s : r.superatoms) {
    if (s.title.empty()) continue;
    std::vector<AtomId> group;
    for (const std::string& id : s.atoms)
      if (const auto it = ids.find(id); it != ids.end() && b.molecule.is_live(it->second)) group.push_back(it->second);
    if (!expand::contract(b.molecule, group, s.title)) b.uncontracted.insert(s.title);
  }
}

// The id the file gives an atom, for messages.
std::string_view atom_name(const std::vector<RawMol>& records, const Builder& b, AtomId atom) {
  for (const RawMol& r : records)
    for (const RawAtom& a : r.atoms)
      if (const auto it = b.global.find(r.id + "." + a.id); it != b.global.end() && it->second == atom) return a.id;
  return "?";
}

std::expected<void, std::string> build_record(const RawMol& r, Builder& b) {
  // The first superatom with each id; an atom naming it from outside the
  // group is the placeholder drawn in the group's place.
  std::unordered_map<std::string_view, std::size_t> first_with_id;
  for (std::size_t i = 0; i < r.superatoms.size(); ++i) first_with_id.emplace(r.superatoms[i].id, i);
  std::unordered_map<std::string_view, std::size_t> placeholders;
  for (const RawAtom& a : r.atoms) {
    if (!a.sgroup_ref) continue;
    const auto s = first_with_id.find(*a.sgroup_ref);
    if (s == first_with_id.end()) continue;
    const auto& inside = r.superatoms[s->second].atoms;
    if (std::find(inside.begin(), inside.end(), a.id) == inside.end()) placeholders.emplace(a.id, s->second);
  }

  Registered ids;
  std::vector<AtomId> list;
  if (auto done = add_atoms(r, b, ids, placeholders, list); !done) return done;
  if (auto done = add_bonds(r, b, ids, placeholders); !done) return done;
  apply_counts(r, b.molecule, ids);
  contract_groups(r, b, ids);
  if (b.mode == Mode::TwoD) collect_parities(r, b, ids);

  std::erase_if(list, [&](AtomId a) { return !b.molecule.is_live(a); });
  if (r.title) {
    const std::string_view title = text::trim(*r.title);
    if (!title.empty() && !list.empty()) b.names.emplace_back(list.front(), std::string(title));
  }
  b.roles.emplace_back(r.role.value_or(Role::Standalone), std::move(list));
  return {};
}

annotation::Text caption(Point at, std::string text) {
  annotation::Text t;
  t.x = at.first;
  t.y = at.second;
  t.text = std::move(text);
  t.role = TextRole::Caption;
  t.align = Align::Center;
  return t;
}

annotation::Arrow arrow(Point from, Point to, ArrowKind kind) {
  annotation::Arrow a;
  a.x1 = from.first;
  a.y1 = from.second;
  a.x2 = to.first;
  a.y2 = to.second;
  a.kind = kind;
  return a;
}

// The text of a text box's "text" field (or its first unnamed field).
std::string field_text(const Node& box) {
  for (const Node& c : box.children) {
    if (c.name != "Field") continue;
    const std::string* name = c.attr("name");
    if (!name || *name == "text") return plain_text(c.text);
  }
  return {};
}

// Whether every position of the annotation is a finite number.
bool placeable(const Annotation& a) {
  if (const auto* t = std::get_if<annotation::Text>(&a)) return std::isfinite(t->x) && std::isfinite(t->y);
  if (const auto* r = std::get_if<annotation::Arrow>(&a))
    return std::isfinite(r->x1) && std::isfinite(r->y1) && std::isfinite(r->x2) && std::isfinite(r->y2);
  return true;
}

void read_graphic(const Node& g, Builder& b, std::vector<Annotation>& out) {
  const std::vector<Point> pts = points(g);
  if (g.name == "MPolyline") {
    if (pts.size() != 2) {
      b.left_out.insert("lines of more than two points");
      return;
    }
    const auto positive = [&](const char* name) {
      const std::string* v = g.attr(name);
      const auto d = v ? text::parse_f64(text::trim(*v)) : std::nullopt;
      return d && *d > 0.0;
    };
    const ArrowKind kind = positive("headLength") || positive("headWidth") ? ArrowKind::Forward : ArrowKind::Plain;
    out.emplace_back(arrow(b.scaled(pts[0].first, pts[0].second), b.scaled(pts[1].first, pts[1].second), kind));
    if (const std::string* arc = g.attr("arcAngle"))
      if (const auto d = text::parse_f64(*arc); d && std::abs(*d) > 1e-6)
        b.left_out.insert("the bend of curved arrows (drawn straight)");
  } else if (g.name == "MTextBox" || g.name == "MNameTextBox") {
    std::string t = field_text(g);
    const auto c = center(pts);
    if (!t.empty() && c) out.emplace_back(caption(b.scaled(c->first, c->second), std::move(t)));
  } else if (g.name == "MReactionSign") {
    const auto c = center(pts);
    if (b.mode != Mode::TwoD || !c) return;
    const Node* field = g.child("Field");
    std::string t = field ? plain_text(field->text) : std::string();
    out.emplace_back(caption(b.scaled(c->first, c->second), t.empty() ? "+" : std::move(t)));
  } else if (g.name == "MElectronContainer") {
    std::vector<const std::string*> refs;
    for (const Node* e : g.kids("MElectron"))
      if (const std::string* r = e->attr("atomRefs")) refs.push_back(r);
    if (refs.size() != 2 || *refs[0] != *refs[1]) return;
    const auto it = b.global.find(*refs[0]);
    if (it == b.global.end()) return;
    if (Atom* atom = b.molecule.atom_mut(it->second))
      if (atom->electrons.lone_pairs < 255) ++atom->electrons.lone_pairs;
  } else if (g.name == "MEFlow") {
    b.left_out.insert("electron-flow arrows");
  } else if (g.name == "MBracket") {
    b.left_out.insert("brackets");
  } else if (g.name == "MRectangle" || g.name == "MRoundedRectangle" || g.name == "MEllipse") {
    b.left_out.insert("shapes");
  }
}

// Texts near the file's reaction arrow are its conditions, moved off its line.
void mark_conditions(std::vector<Annotation>& annotations) {
  const annotation::Arrow* a = nullptr;
  for (const Annotation& x : annotations)
    if (const auto* arrow = std::get_if<annotation::Arrow>(&x); arrow && arrow->kind != ArrowKind::Plain) {
      a = arrow;
      break;
    }
  if (!a) return;
  const double lo = std::min(a->x1, a->x2), hi = std::max(a->x1, a->x2), mid = (a->y1 + a->y2) / 2.0;
  for (Annotation& x : annotations) {
    auto* t = std::get_if<annotation::Text>(&x);
    if (!t || text::trim(t->text) == "+" || t->x < lo || t->x > hi || !(std::abs(t->y - mid) < kConditionsReach))
      continue;
    t->role = TextRole::Conditions;
    t->y = t->y < mid ? std::min(t->y, mid - kConditionsGap) : std::max(t->y, mid + kConditionsGap);
  }
}

}  // namespace

std::optional<ArrowKind> arrow_kind(std::string_view word) {
  const std::string w = [&] {
    std::string s(text::trim(word));
    for (char& c : s)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
  }();
  if (w.empty() || w == "DEFAULT") return ArrowKind::Forward;
  if (w == "EQUILIBRIUM") return ArrowKind::Equilibrium;
  if (w == "RESONANCE") return ArrowKind::Resonance;
  if (w == "RETROSYNTHETIC") return ArrowKind::Retrosynthetic;
  return std::nullopt;
}

std::vector<Point> points(const Node& graphic) {
  std::vector<Point> out;
  for (const Node* p : graphic.kids("MPoint")) {
    const std::string *x = p->attr("x"), *y = p->attr("y");
    if (!x || !y) continue;
    const auto px = finite(*x), py = finite(*y);
    if (px && py) out.emplace_back(*px, *py);
  }
  return out;
}

std::optional<Point> center(const std::vector<Point>& pts) {
  if (pts.empty()) return std::nullopt;
  double lx = pts[0].first, hx = lx, ly = pts[0].second, hy = ly;
  for (const auto& [x, y] : pts) {
    lx = std::min(lx, x);
    hx = std::max(hx, x);
    ly = std::min(ly, y);
    hy = std::max(hy, y);
  }
  return Point{(lx + hx) / 2.0, (ly + hy) / 2.0};
}

std::string plain_text(std::string_view s) {
  std::string out;
  std::size_t depth = 0;
  for (const char c : s) {
    if (c == '{') ++depth;
    else if (c == '}' && depth > 0) --depth;
    else if (depth == 0) out += c;
  }
  return std::string(text::trim(out));
}

std::expected<MrvContent, std::string> read(std::string_view text) {
  auto tree = parse(text);
  if (!tree) return Fail(std::move(tree.error()));
  const Node& root = *tree;
  if (root.name != "cml" && root.name != "MDocument" && root.name != "molecule" && root.name != "reaction")
    return Fail(fmt::format("this is not a Marvin document: its root is <{}>, not <cml>.", text::shown(root.name)));

  Gathered g;
  for (const Node* container : containers_of(root, g.graphics))
    if (auto r = read_structures(*container, g); !r) return Fail(std::move(r.error()));

  bool three_d = false;
  const auto mode = coordinate_mode(g.records, three_d);
  if (!mode) return Fail(mode.error());
  if (three_d) {
    if (g.reaction) return Fail("this Marvin reaction is in 3D only; save it in 2D from Marvin to open it here.");
    auto points3 = read_3d(g.records, g.left_out);
    if (!points3) return Fail(std::move(points3.error()));
    return MrvContent{std::move(*points3)};
  }

  MrvContent::Drawing drawing;
  if (*mode == Mode::Flat) {
    drawing.notes.push_back("The file carries no coordinates, so the layout is Kelvane's, not the file's.");
    const bool stated = std::any_of(g.records.begin(), g.records.end(), [](const RawMol& r) {
      return std::any_of(r.atoms.begin(), r.atoms.end(), [](const RawAtom& a) { return a.parity.has_value(); }) ||
             std::any_of(r.bonds.begin(), r.bonds.end(), [](const RawBond& b) { return b.stereo.has_value(); });
    });
    if (stated) drawing.notes.push_back("Stereochemistry it states without coordinates was not read.");
  }

  Builder b{*mode, drawing_scale(g.records), {}, g.left_out, {}, {}, 0, {}, {}, {}};
  for (const RawMol& r : g.records)
    if (auto done = build_record(r, b); !done) return Fail(std::move(done.error()));
  // Aromatic bonds that no Kekule structure fits state no structure (a
  // pyrrole without its N-H): refused at an atom they leave without a double bond.
  if (const auto misfit = kekulize::settle_drawn(b.molecule))
    return Fail(unkekulizable(atom_name(g.records, b, *misfit)));
  draw_parities(b.molecule, b.parities);
  if (b.aliases > 0) {
    const bool many = b.aliases > 1;
    drawing.notes.push_back(fmt::format("{} atom alias{} (text Marvin draws over an atom) shown as the element{} underneath.",
                                        b.aliases, many ? "es" : "", many ? "s" : ""));
  }

  std::vector<Annotation>& annotations = drawing.annotations;
  bool file_arrow = false;
  if (g.has_arrow) {
    std::optional<ArrowKind> kind = arrow_kind(g.arrow_type);
    if (!kind) {
      kind = ArrowKind::Forward;
      g.left_out.insert("the reaction arrow's own style (drawn as a plain reaction arrow)");
    }
    if (g.arrow && b.mode == Mode::TwoD) {
      const auto& [x1, y1, x2, y2] = *g.arrow;
      Annotation a = arrow(b.scaled(x1, y1), b.scaled(x2, y2), *kind);
      file_arrow = placeable(a);
      if (file_arrow) annotations.push_back(std::move(a));
    }
  }
  for (const Node* graphic : g.graphics) read_graphic(*graphic, b, annotations);
  // A graphic far outside the drawing's scale has no place in it.
  std::erase_if(annotations, [](const Annotation& a) { return !placeable(a); });
  if (file_arrow) mark_conditions(annotations);

  if (b.mode != Mode::TwoD) {
    lay_out_flat(b.molecule, annotations, b.roles, g.reaction);
  } else if (g.reaction && !file_arrow) {
    if (auto a = arrow_between(b.molecule, b.roles)) annotations.emplace_back(*a);
  }

  if (b.molecule.atom_count() == 0 && annotations.empty()) return Fail("the file holds no structure.");
  if (!b.uncontracted.empty())
    drawing.notes.push_back(
        fmt::format("Shown as their atoms: {}, abbreviations that could not be put back as labels.", joined(b.uncontracted)));
  if (!g.left_out.empty())
    drawing.notes.push_back(fmt::format("Left out: {}. The atoms are all here.", joined(g.left_out)));
  drawing.molecule = std::move(b.molecule);
  drawing.names = std::move(b.names);
  return MrvContent{std::move(drawing)};
}

}  // namespace kelvane::formats::mrv
