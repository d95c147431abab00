#include "document/bridge.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>
#include <set>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "chem/rings.h"
#include "chem/valence.h"
#include "formats/mrv_writer.h"
#include "layout/cleanup.h"
#include "naming/naming.h"
#include "stereo/geom_ez.h"
#include "stereo/stereo.h"
#include "text/text.h"

namespace kelvane {

namespace {

constexpr double kBond = 19.2;
// Gap between neighbouring structures: three bonds, as the product rounds.
constexpr double kGap = 57.599999999999994;
static_assert(kGap == 3 * kBond);
// Semi-axes of a sandwich ring: the circumradius of a regular pentagon of
// side one bond, and that radius flattened to 0.42.
constexpr double kRingAcross = 16.332495520359167;
constexpr double kRingUp = 6.85964811855085;
constexpr double kLigandFan = 1.4;       // radians
constexpr double kPieceDistance = 26.88;  // 1.4 bonds
constexpr double kPi = std::numbers::pi;

// Largest drawing the sandwich test can accept: two rings, the metal
// fragment and three other pieces of four atoms.
constexpr std::size_t kSandwichMaxAtoms = 2 * 5 + 5 + 3 * 4;

bool is_d_block(Element e) {
  const int z = e.number;
  return (z >= 21 && z <= 30) || (z >= 39 && z <= 48) || z == 57 || (z >= 72 && z <= 80);
}

std::size_t live_degree(const Molecule& m, AtomId a) {
  std::size_t n = 0;
  for (BondId b : m.bonds_of(a))
    if (const Bond* bond = m.bond(b); bond && m.is_live(bond->other(a))) ++n;
  return n;
}

bool is_bare_carbon_ring(const Molecule& m, const std::vector<AtomId>& comp) {
  if (comp.size() != 5) return false;
  for (AtomId a : comp) {
    const Atom* atom = m.atom(a);
    if (!atom || atom->element != Element(6) || live_degree(m, a) != 2) return false;
  }
  return true;
}

// The one d-block metal of a fragment of at most five atoms, if it has exactly one.
std::optional<AtomId> fragment_metal(const Molecule& m, const std::vector<AtomId>& comp) {
  if (comp.size() > 5) return std::nullopt;
  std::optional<AtomId> metal;
  for (AtomId a : comp) {
    const Atom* atom = m.atom(a);
    if (!atom || !is_d_block(atom->element)) continue;
    if (metal) return std::nullopt;
    metal = a;
  }
  return metal;
}

// The ring's atoms in walking order from its first atom, always stepping to
// the first unwalked ring neighbour; shorter than the ring when the walk
// gets stuck.
std::vector<AtomId> ring_walk(const Molecule& m, const std::vector<AtomId>& ring) {
  std::vector<AtomId> walked{ring.front()};
  for (AtomId at = ring.front();;) {
    std::optional<AtomId> next;
    for (AtomId n : m.neighbors(at)) {
      const bool in_ring = std::binary_search(ring.begin(), ring.end(), n);
      if (in_ring && std::find(walked.begin(), walked.end(), n) == walked.end()) {
        next = n;
        break;
      }
    }
    if (!next) break;
    walked.push_back(*next);
    at = *next;
  }
  return walked;
}

// The ligand and every atom reachable from it by bonds without passing
// through the metal, breadth-first. Only used inside a fragment of at most
// five atoms, so the linear membership tests stay tiny.
std::vector<AtomId> ligand_side(const Molecule& m, AtomId metal, AtomId ligand) {
  std::vector<AtomId> side{ligand};
  for (std::size_t i = 0; i < side.size(); ++i)
    for (AtomId n : m.neighbors(side[i]))
      if (n != metal && std::find(side.begin(), side.end(), n) == side.end()) side.push_back(n);
  return side;
}

// Moves the atoms by (dx, dy). An offset that is not finite would wipe out
// the atoms' coordinates, so it moves nothing.
void translate(Molecule& m, const std::vector<AtomId>& ids, double dx, double dy) {
  if (!std::isfinite(dx) || !std::isfinite(dy)) return;
  for (AtomId a : ids)
    if (Atom* atom = m.atom_mut(a)) {
      atom->x += dx;
      atom->y += dy;
    }
}

std::uint32_t find_root(std::vector<std::uint32_t>& parent, std::uint32_t i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

void unite(std::vector<std::uint32_t>& parent, std::uint32_t a, std::uint32_t b) {
  a = find_root(parent, a);
  b = find_root(parent, b);
  if (a != b) parent[std::max(a, b)] = std::min(a, b);
}

// Structure number of every live atom slot (components joined through
// multi-centre bonds), numbered in the slot order of each structure's first
// atom; dead slots get the largest value. Linear in atoms, bonds and
// multi-centre members.
std::vector<std::uint32_t> structure_numbers(const Molecule& m, std::uint32_t& count) {
  constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
  const auto slots = static_cast<std::uint32_t>(m.atom_slots());
  std::vector<std::uint32_t> parent(slots);
  std::iota(parent.begin(), parent.end(), 0u);
  for (const auto& bond : m.bonds)
    if (bond && m.is_live(bond->first) && m.is_live(bond->second))
      unite(parent, bond->first.index, bond->second.index);
  for (const auto& multi : m.multi_slots) {
    if (!multi) continue;
    std::optional<std::uint32_t> anchor;
    auto join = [&](AtomId a) {
      if (!m.is_live(a)) return;
      if (anchor)
        unite(parent, *anchor, a.index);
      else
        anchor = a.index;
    };
    join(multi->centre);
    for (AtomId a : multi->members) join(a);
  }
  // Roots are the smallest slot of their set, so a root is numbered when it
  // is met, before any other atom of its structure.
  std::vector<std::uint32_t> number(slots, none);
  count = 0;
  for (std::uint32_t i = 0; i < slots; ++i) {
    if (!m.atoms[i]) continue;
    const std::uint32_t root = find_root(parent, i);
    number[i] = root == i ? count++ : number[root];
  }
  return number;
}

// Every structure after the first goes one gap to the right of the one
// before it; y never changes. Coordinates that are not finite are left out
// of the extents, and a structure with no finite x stays where it is.
void spread_side_by_side(Molecule& m) {
  std::uint32_t count = 0;
  const std::vector<std::uint32_t> number = structure_numbers(m, count);
  struct Extent {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    double shift = 0.0;
  };
  std::vector<Extent> extents(count);
  for (std::uint32_t i = 0; i < m.atoms.size(); ++i) {
    if (!m.atoms[i] || !std::isfinite(m.atoms[i]->x)) continue;
    Extent& e = extents[number[i]];
    e.lo = std::min(e.lo, m.atoms[i]->x);
    e.hi = std::max(e.hi, m.atoms[i]->x);
  }
  std::optional<double> right;
  bool any_shift = false;
  for (Extent& e : extents) {
    if (!std::isfinite(e.lo)) continue;
    if (!right) {
      right = e.hi;
      continue;
    }
    const double d = *right + kGap - e.lo;
    if (std::abs(d) > DBL_EPSILON) {
      e.shift = d;
      any_shift = true;
    }
    right = e.hi + d;
  }
  if (!any_shift) return;
  for (std::uint32_t i = 0; i < m.atoms.size(); ++i)
    if (m.atoms[i]) m.atoms[i]->x += extents[number[i]].shift;
}

}  // namespace

namespace bridge {

bool arrange_sandwich_in(Molecule& m) {
  if (m.atom_count() > kSandwichMaxAtoms) return false;
  const std::vector<std::vector<AtomId>> comps = m.components();
  std::vector<const std::vector<AtomId>*> rings;
  std::vector<const std::vector<AtomId>*> others;
  std::optional<AtomId> metal;
  std::size_t fragments = 0;
  for (const auto& comp : comps) {
    if (is_bare_carbon_ring(m, comp)) {
      rings.push_back(&comp);
    } else if (const auto found = fragment_metal(m, comp)) {
      ++fragments;
      metal = found;
    } else {
      if (comp.size() > 4) return false;
      others.push_back(&comp);
    }
  }
  if (rings.size() != 2 || fragments != 1 || others.size() > 3) return false;

  const Atom& centre = *m.atom(*metal);
  const double mx = centre.x;
  const double my = centre.y;
  // Everything is placed around the metal; without a position there is
  // nothing to place around.
  if (!std::isfinite(mx) || !std::isfinite(my)) return false;
  const std::vector<AtomId> ligands = m.neighbors(*metal);
  const bool crowded = !others.empty() || !ligands.empty();
  const double w = crowded ? 1.3 : 1.35;
  const double v = crowded ? -15.36 : 0.0;

  for (std::size_t r = 0; r < 2; ++r) {
    const std::vector<AtomId>& ring = *rings[r];
    const std::vector<AtomId> walked = ring_walk(m, ring);
    if (walked.size() != 5) continue;
    const double s = r == 0 ? -1.0 : 1.0;  // above the metal, then below
    for (std::size_t j = 0; j < walked.size(); ++j) {
      const double a = static_cast<double>(j) * 2.0 * kPi / 5.0 + s * kPi / 2.0;
      Atom& atom = *m.atom_mut(walked[j]);
      atom.x = mx + v + kRingAcross * std::cos(a);
      atom.y = my + s * kBond * w + kRingUp * std::sin(a);
    }
    m.add_multi(*metal, ring, false);
  }

  const std::size_t n = ligands.size();
  for (std::size_t k = 0; k < n; ++k) {
    const double t =
        n == 1 ? 0.0 : (static_cast<double>(k) / static_cast<double>(n - 1) - 0.5) * kLigandFan;
    const Atom& ligand = *m.atom(ligands[k]);
    const double dx = mx + kBond * std::cos(t) - ligand.x;
    const double dy = my + kBond * std::sin(t) - ligand.y;
    translate(m, ligand_side(m, *metal, ligands[k]), dx, dy);
  }

  const std::size_t h = others.size();
  for (std::size_t k = 0; k < h; ++k) {
    const std::vector<AtomId>& piece = *others[k];
    const double t = h == 1 ? 0.0 : (static_cast<double>(k) / static_cast<double>(h - 1) - 0.5) * kPi / 2.0;
    double sx = 0.0;
    double sy = 0.0;
    for (AtomId a : piece) {
      sx += m.atom(a)->x;
      sy += m.atom(a)->y;
    }
    const double count = static_cast<double>(piece.size());
    translate(m, piece, mx + kPieceDistance * std::cos(t) - sx / count, my + kPieceDistance * std::sin(t) - sy / count);
  }
  return true;
}

}  // namespace bridge

void Document::snapshot(std::string_view label) {
  Snapshot s;
  s.molecule = molecule;
  s.annotations = annotations;
  s.groups = groups;
  s.cycles = cycles;
  s.repeats = repeats;
  s.names = names;
  if (const auto it = assets.find("layout.json"); it != assets.end()) s.layout = it->second;
  s.label = std::string(label);
  undo.push_back(std::move(s));
  redo.clear();
  while (undo.size() > undo_limit) undo.pop_front();
}

void Document::replace_molecule(Molecule replacement) {
  molecule = std::move(replacement);
  groups = {};
  cycles.clear();
  repeats = {};
  names = {};
  Comments taken = std::exchange(comments, Comments{});
  if (!undo.empty()) undo.back().comments = std::move(taken);
}

MoleculeRef Document::plain() const {
  if (!repeats.any()) return MoleculeRef::borrow(molecule);
  return MoleculeRef::own(repeat::expanded(molecule, repeats));
}

std::optional<AtomId> Document::id(std::uint32_t index) const {
  if (index >= molecule.atoms.size() || !molecule.atoms[index]) return std::nullopt;
  return AtomId{index, molecule.atom_generations[index]};
}

void Document::spread_components() {
  if (bridge::arrange_sandwich_in(molecule)) return;
  spread_side_by_side(molecule);
}

std::string Document::load_points(std::expected<formats::coords3d::LoadedPoints, std::string> reading,
                                  std::string_view label) {
  nlohmann::ordered_json report = nlohmann::ordered_json::object();
  if (!reading) {
    report["error"] = std::move(reading.error());
    return text::json_compact(report);
  }
  formats::coords3d::LoadedPoints& points = *reading;
  snapshot(label);
  replace_molecule(std::move(points.molecule));
  // Every atom is at the origin: lay the structure out, then draw the
  // configurations the reading found.
  cleanup::clean_up(molecule);
  spread_components();
  const std::vector<geom_ez::Constraint>& constraints = points.stereochemistry.constraints;
  geom_ez::mark_unstated(molecule, constraints);
  if (geom_ez::apply(molecule, constraints) != 0) {
    cleanup::KeepList keep;
    keep.reserve(constraints.size());
    for (const geom_ez::Constraint& c : constraints) keep.emplace_back(c.first, c.second);
    cleanup::relax_keeping(molecule, keep);
  }
  stereo::apply(molecule, points.stereochemistry.chiralities, rings::perceive(molecule));
  for (const auto& [atom, name] : points.names) names.set(molecule, atom, name);
  nlohmann::ordered_json notes = nlohmann::ordered_json::array();
  for (std::string& note : points.notes) notes.push_back(std::move(note));
  report["notes"] = std::move(notes);
  return text::json_compact(report);
}

namespace {

// The element symbol of a live atom of the document's own molecule, "?" for
// anything else.
std::string_view symbol_in(const Molecule& m, AtomId atom) {
  const Atom* a = m.atom(atom);
  if (!a || a->element.number > kMaxElement) return "?";
  return a->element.symbol();
}

}  // namespace

std::string Finding::title(const Document& document) const {
  return kind.title(symbol_in(document.molecule, atom));
}

std::string Document::findings_json() const {
  try {
    const MoleculeRef plain_molecule = plain();
    const std::vector<Finding> findings = valence::check(*plain_molecule);
    nlohmann::ordered_json report = nlohmann::ordered_json::array();
    for (const Finding& f : findings) {
      const std::string_view symbol = symbol_in(molecule, f.atom);
      const Atom* a = molecule.atom(f.atom);
      const std::string title = f.kind.title(symbol);
      const bool hidden =
          a && std::find(a->hidden_findings.begin(), a->hidden_findings.end(), title) != a->hidden_findings.end();
      nlohmann::ordered_json fixes = nlohmann::ordered_json::array();
      for (std::string_view fix : f.kind.fixes()) fixes.push_back(std::string(fix));
      nlohmann::ordered_json entry = nlohmann::ordered_json::object();
      entry["atom"] = f.atom.index;
      entry["severity"] = std::string(severity_word(f.severity));
      entry["title"] = title;
      entry["message"] = f.kind.message(symbol);
      entry["fixes"] = std::move(fixes);
      entry["x"] = a ? a->x : 0.0;
      entry["y"] = a ? a->y : 0.0;
      entry["hidden"] = hidden;
      report.push_back(std::move(entry));
    }
    return text::json_compact(report);
  } catch (...) {
    return "[]";
  }
}

void Document::adopt_opened(OpenedDocument opened) {
  undo.clear();
  redo.clear();
  assets = std::move(opened.assets);
  molecule = std::move(opened.molecule);
  annotations = std::move(opened.meta.annotations);
  groups = std::move(opened.groups);
  cycles = std::move(opened.cycles);
  repeats = std::move(opened.repeats);
  names = std::move(opened.names);
  comments = std::move(opened.comments);
  name = std::move(opened.meta.name);
  preset = std::move(opened.meta.preset);
  kind = std::move(opened.meta.kind);
  story = std::move(opened.meta.story);
}

std::expected<std::string, container::SaveError> Document::to_container(std::string_view title) const {
  static constexpr std::string_view kFixed[] = {"animation.json", "problems-hidden.json", "layout.json",
                                                "references.json", "helm.json",           "thumbnail.png"};
  std::map<std::string, std::string> saved;
  const auto keep = [&](std::string_view key) {
    if (const auto it = assets.find(std::string(key)); it != assets.end()) saved.insert(*it);
  };
  for (const auto& [id, a] : annotations.iter())
    if (const auto* image = std::get_if<annotation::Image>(a)) keep(image->asset);
  for (const auto& [id, c] : comments.iter()) {
    for (const comment::Attachment& f : c->files) keep(f.asset);
    for (const Reply& r : c->replies)
      for (const comment::Attachment& f : r.files) keep(f.asset);
  }
  for (const std::string_view key : kFixed) keep(key);
  for (auto it = assets.lower_bound("assets/"); it != assets.end() && it->first.starts_with("assets/"); ++it)
    saved.insert(*it);
  return container::save_with_kind(molecule, annotations, title, kind, story, saved, groups, comments, names, cycles,
                                   repeats);
}

std::string Document::to_mrv() const {
  const MoleculeRef plain = this->plain();
  stereo::Flat flat = stereo::depth_as_wedges(*plain);
  // A double bond whose drawing states no geometry is written as unknown.
  geom_ez::mark_unshown(flat);
  const Molecule& m = flat.molecule();
  formats::mrv::Writer writer(m);
  std::set<std::string> left;
  writer.out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<cml xmlns=\"http://www.chemaxon.com\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xsi:schemaLocation=\"http://www.chemaxon.com http://www.chemaxon.com/marvin/schema/mrvSchema_20_20_0.xsd\" "
      "version=\"ChemAxon file format v20.20.0, generated by Kelvane\">\n"
      "<MDocument>\n<MChemicalStruct>\n";
  for (const std::vector<AtomId>& atoms : m.components()) {
    // Finding a name walks the structure; skip it when there are none.
    const std::optional<std::string> title =
        names.records.empty() ? std::nullopt : names.of(molecule, atoms.front());
    writer.molecule(atoms, title ? std::optional<std::string_view>(*title) : std::nullopt);
  }
  writer.out += "</MChemicalStruct>\n";
  formats::mrv::graphics(writer.out, annotations, left);
  writer.out += "</MDocument>\n</cml>\n";
  if (!writer.unexpanded.empty()) {
    const bool one = writer.unexpanded.size() == 1;
    std::string labels;
    for (const std::string& l : writer.unexpanded) labels += (labels.empty() ? "" : ", ") + l;
    left.insert("what " + labels + " stand" + (one ? "s" : "") + " for: Kelvane cannot expand " +
                (one ? "it" : "them") + ", so " + (one ? "it is" : "they are") + " written as text over the atom");
  }
  nlohmann::ordered_json report = nlohmann::ordered_json::object();
  report["left"] = nlohmann::ordered_json::array();
  for (const std::string& phrase : left) report["left"].push_back(phrase);
  report["text"] = std::move(writer.out);
  return text::json_compact(report);
}

namespace {

constexpr std::string_view kRepeatUnitRefusal =
    "This is a repeating unit (a polymer). Only addition polymers, a two-carbon backbone such as "
    "poly(chloroethene), are named so far; the name of one unit would be wrong.";

// A bracket drawn around a repeating unit: a bracket shape with a label
// (its count, such as "n") that is not a mixture's.
bool is_unit_bracket(const Annotation& item) {
  const auto* shape = std::get_if<annotation::Shape>(&item);
  if (!shape || shape->kind != ShapeKind::Bracket) return false;
  const std::string_view label = text::trim(shape->label);
  return !label.empty() && !label.starts_with("mix:");
}

// Whether the atom lies in the shape's box turned by its rotation.
bool inside(const annotation::Shape& shape, const Atom& atom) {
  const double cx = (shape.x1 + shape.x2) / 2;
  const double cy = (shape.y1 + shape.y2) / 2;
  const double dx = atom.x - cx;
  const double dy = atom.y - cy;
  const double angle = -shape.rotation * kPi / 180;
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  return std::fabs(dx * c - dy * s) <= std::fabs(shape.x2 - shape.x1) / 2 &&
         std::fabs(dx * s + dy * c) <= std::fabs(shape.y2 - shape.y1) / 2;
}

std::string repeat_unit_refusal() {
  nlohmann::ordered_json report = nlohmann::ordered_json::object();
  report["error"] = std::string(kRepeatUnitRefusal);
  report["feature"] = "repeat-unit";
  return text::json_compact(report);
}

// The monomer of a two-carbon backbone unit: the unit's atoms with the bond
// between its two inner ends made double. Wavy, since the drawing says
// nothing of the monomer's geometry. Nothing when the unit is not such a
// backbone.
std::optional<Molecule> monomer(const Molecule& m, const std::vector<AtomId>& unit) {
  if (unit.size() < 2) return std::nullopt;
  std::vector<char> member(m.atom_slots(), 0);
  for (AtomId a : unit) member[a.index] = 1;
  const auto in_unit = [&](AtomId a) { return m.is_live(a) && member[a.index] != 0; };
  std::vector<AtomId> ends;
  for (BondId id : m.bond_ids()) {
    const Bond& b = *m.bond(id);
    if (in_unit(b.first) != in_unit(b.second)) ends.push_back(in_unit(b.first) ? b.first : b.second);
  }
  if (ends.size() != 2 || ends[0] == ends[1]) return std::nullopt;
  const std::optional<BondId> backbone = m.bond_between(ends[0], ends[1]);
  if (!backbone || m.bond(*backbone)->order != BondOrder::Single) return std::nullopt;
  if (m.atom(ends[0])->element.number != 6 || m.atom(ends[1])->element.number != 6) return std::nullopt;

  auto [copy, ids] = m.subgraph(unit);
  const auto copied = [&](AtomId a) -> std::optional<AtomId> {
    for (const auto& [from, to] : ids)
      if (from == a) return to;
    return std::nullopt;
  };
  const std::optional<AtomId> first = copied(ends[0]);
  const std::optional<AtomId> second = copied(ends[1]);
  if (!first || !second) return std::nullopt;
  const std::optional<BondId> bond = copy.bond_between(*first, *second);
  if (!bond) return std::nullopt;
  Bond* b = copy.bond_mut(*bond);
  b->order = BondOrder::Double;
  b->stereo = BondStereo::Wavy;
  return std::move(copy);
}

}  // namespace

std::optional<std::string> Document::addition_polymer_name() const {
  std::vector<const annotation::Shape*> brackets;
  for (const auto& [id, item] : annotations.iter())
    if (is_unit_bracket(*item)) brackets.push_back(&std::get<annotation::Shape>(*item));
  const std::vector<AtomId> atoms = molecule.atom_ids();
  const auto decides = [&](const annotation::Shape* shape) {
    return std::any_of(atoms.begin(), atoms.end(), [&](AtomId a) { return inside(*shape, *molecule.atom(a)); });
  };
  if (std::none_of(brackets.begin(), brackets.end(), decides)) return std::nullopt;

  std::vector<AtomId> unit;
  for (AtomId a : atoms)
    if (std::any_of(brackets.begin(), brackets.end(), [&](const annotation::Shape* s) { return inside(*s, *molecule.atom(a)); }))
      unit.push_back(a);
  const std::optional<Molecule> unit_monomer = monomer(molecule, unit);
  if (!unit_monomer) return repeat_unit_refusal();
  const auto name = naming::name(*unit_monomer);
  if (!name) return repeat_unit_refusal();
  nlohmann::ordered_json report = nlohmann::ordered_json::object();
  report["name"] = "poly(" + *name + ")";
  return text::json_compact(report);
}

}  // namespace kelvane
