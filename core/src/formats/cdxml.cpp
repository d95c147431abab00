#include "formats/cdxml.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "chem/abbrev.h"
#include "chem/kekulize.h"
#include "chem/query.h"
#include "formats/cdx.h"
#include "formats/expand.h"
#include "formats/positions.h"
#include "layout/geometry.h"
#include "text/text.h"

namespace kelvane::formats::cdxml {

namespace {

using geometry::kBond;

// CDXML points per standard bond when a file states none (or nonsense).
constexpr double kDefaultBondLength = 14.4;

// ---- Labels ---------------------------------------------------------------

// The text drawn on a node, from the tree of the whole text: its first "t"
// with a text, trimmed; none when that text is blank.
struct NodeLabel {
  std::uint32_t id = 0;  // the node's id as the tree reads it, 0 for none
  std::optional<std::string> text;
};

std::optional<std::string> label_of(const cdx::Object& node) {
  for (const cdx::Object& c : node.children) {
    if (c.name != "t") continue;
    const auto text_attr = std::find_if(c.attrs.begin(), c.attrs.end(), [](const auto& a) { return a.first == "Text"; });
    if (text_attr == c.attrs.end()) continue;
    const std::string_view label = text::trim(std::get<std::string>(text_attr->second));
    if (label.empty()) return std::nullopt;
    return std::string(label);
  }
  return std::nullopt;
}

// The labels of the nodes the reading takes, in file order: nodes inside a
// label's inner fragment are passed over, as reading passes them over. A
// text the tree cannot read gives no labels at all. Labels go by order, not
// by id, so that a node without an id keeps its label too; the ids are kept
// to check that both passes saw the same nodes.
std::vector<NodeLabel> node_labels(std::string_view text) {
  std::vector<NodeLabel> out;
  const auto root = tree(text);
  if (!root) return out;
  struct Visit {
    const cdx::Object* object;
    bool in_node;
  };
  std::vector<Visit> stack{{&*root, false}};
  while (!stack.empty()) {
    const Visit v = stack.back();
    stack.pop_back();
    if (v.in_node && v.object->name == "fragment") continue;
    const bool node = v.object->name == "n";
    if (node) out.push_back({v.object->id, label_of(*v.object)});
    const std::vector<cdx::Object>& children = v.object->children;
    for (auto c = children.rbegin(); c != children.rend(); ++c) stack.push_back({&*c, v.in_node || node});
  }
  return out;
}

// The label with charge, hydrogen, digit and dash marks removed: what is left
// says whether the text names more than the node's own element.
std::string skeleton(std::string_view label) {
  std::string out;
  std::size_t pos = 0;
  while (pos < label.size()) {
    const std::size_t start = pos;
    const char32_t c = text::next_char(label, pos);
    const bool mark = (c >= U'0' && c <= U'9') || c == U' ' || c == U'+' || c == U'-' || c == U'H' ||
                      c == U'\u00b7' || c == U'\u2013' || c == U'\u2022' || c == U'\u2212';
    if (!mark) out.append(label.substr(start, pos - start));
  }
  return out;
}

// Whether a node keeps the text drawn on it as its label. A text that only
// restates the element ("N+", "NH") is dropped unless it is a known
// abbreviation ("OH"); an R-group number on an unspecified atom is kept.
bool keeps_label(const std::string& label, Element element) {
  const std::string bare = skeleton(label);
  if (!bare.empty() && bare != element.symbol()) return true;
  if (abbrev::composition(label)) return true;
  if (element.number == 0) {
    const auto q = query::parse(label);
    return q && q->kind == Query::Kind::RGroup;
  }
  return false;
}

// ---- Reading --------------------------------------------------------------

struct BondRecord {
  std::string first;
  std::string second;
  BondStereo stereo = BondStereo::Plain;
  BondOrder order = BondOrder::Single;
  DoublePlacement placement = DoublePlacement::Default;
  bool reversed = false;                 // first is the file's E
  std::optional<std::string> read_as;   // an Order read approximately, as written
  std::optional<std::string> drawn_as;  // a Display this reader has no mark for, as written
};

struct MultiRecord {
  AtomId centre{};
  BondOrder order = BondOrder::Single;
  std::vector<AtomId> members;
};

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// How messages name a node.
std::string node_name(const std::string* id) {
  return id ? "node " + text::shown(*id) : std::string("a node without an id");
}

std::string bond_name(const BondRecord& r) {
  const std::string& b = r.reversed ? r.second : r.first;
  const std::string& e = r.reversed ? r.first : r.second;
  return "the bond from node " + text::shown(b) + " to node " + text::shown(e);
}

CdxmlError bad_value(std::string_view where, std::string_view name, std::string_view value, std::string_view what) {
  return CdxmlError::bad_value(
      fmt::format("{}: {} {} is not {}", where, name, text::debug(text::clipped(value)), what));
}

// An integer attribute, white space around it allowed; none when absent or
// not an integer of the type.
template <typename T>
std::optional<T> int_attr(const Attrs& attrs, std::string_view name) {
  const std::string* v = attr(attrs, name);
  return v ? text::parse_int<T>(text::trim(*v)) : std::nullopt;
}

// An integer attribute that changes the structure: none when absent, an
// error when present and not an integer of the type.
template <typename T>
std::expected<std::optional<T>, CdxmlError> strict_int(const Attrs& attrs, std::string_view name,
                                                       std::string_view where, std::string_view what) {
  const std::string* v = attr(attrs, name);
  if (v == nullptr) return std::nullopt;
  if (const auto n = text::parse_int<T>(text::trim(*v))) return n;
  return std::unexpected(bad_value(where, name, *v, what));
}

struct ReadState {
  std::vector<NodeLabel> labels;
  std::unordered_map<std::string, AtomId> nodes;
  std::unordered_map<std::string, std::vector<std::string>> multi_nodes;
  std::vector<BondRecord> bonds;
  // Per node read, in file order, its atom (none for a multi-attachment
  // node), to be given its label once the whole text is read.
  std::vector<std::optional<AtomId>> node_atoms;
  bool labels_agree = true;  // the label pass saw the nodes this pass sees
  double bond_length = kDefaultBondLength;
  Molecule molecule;
  std::vector<std::string> notes;
};

std::expected<void, CdxmlError> read_bond_length(ReadState& s, const Attrs& attrs) {
  const std::string* v = attr(attrs, "BondLength");
  if (v == nullptr) return {};
  const auto length = parse_num(*v, "BondLength");
  if (!length) return std::unexpected(length.error());
  // A length too small to divide by is as unusable as none. It only scales
  // the drawing, so it never changes the structure.
  s.bond_length = std::isfinite(*length) && *length >= 1e-6 ? *length : kDefaultBondLength;
  return {};
}

// The element of a node: its atomic number, else its node type (an
// unspecified atom for the generic types, carbon for the others). Element 0
// is taken only from a generic node.
std::expected<Element, CdxmlError> node_element(const Attrs& attrs, std::string_view where) {
  const auto z = strict_int<std::uint8_t>(attrs, "Element", where, "an atomic number");
  if (!z) return std::unexpected(z.error());
  if (*z && **z >= 1 && **z <= kMaxElement) return Element(**z);
  bool generic = false;
  if (const std::string* type = attr(attrs, "NodeType")) {
    const std::string t = lower_ascii(*type);
    generic = t == "generic" || t == "genericnickname" || t == "anonymousalternativegroup";
  }
  if (*z && (**z != 0 || !generic))
    return std::unexpected(bad_value(where, "Element", *attr(attrs, "Element"), "an atomic number"));
  return Element(generic ? 0 : 6);
}

std::expected<std::optional<StereoGroup>, CdxmlError> node_stereo_group(const Attrs& attrs, std::string_view where) {
  const std::string* type = attr(attrs, "EnhancedStereoType");
  if (type == nullptr) return std::nullopt;
  if (*type == "Absolute") return StereoGroup::absolute();
  if (*type != "And" && *type != "Or") return std::nullopt;
  const auto number = strict_int<std::uint8_t>(attrs, "EnhancedStereoGroupNum", where, "a group number");
  if (!number) return std::unexpected(number.error());
  return *type == "And" ? StereoGroup::and_group(number->value_or(1)) : StereoGroup::or_group(number->value_or(1));
}

std::expected<Radical, CdxmlError> node_radical(const Attrs& attrs, std::string_view where) {
  const std::string* r = attr(attrs, "Radical");
  if (r == nullptr) return Radical::None;
  const std::string w = lower_ascii(text::trim(*r));
  if (w == "none") return Radical::None;
  if (w == "singlet") return Radical::Singlet;
  if (w == "doublet") return Radical::Doublet;
  if (w == "triplet") return Radical::Triplet;
  return std::unexpected(bad_value(where, "Radical", *r, "a radical"));
}

// The position of a node in drawing units: (0, 0) without a "p"; an x
// without a y, or a position too far out to compute with, is an error.
std::expected<std::array<double, 2>, CdxmlError> node_position(const ReadState& s, const Attrs& attrs,
                                                               std::string_view where) {
  std::array<double, 2> xy = {0.0, 0.0};
  const std::string* p = attr(attrs, "p");
  if (p == nullptr) return xy;
  const std::vector<std::string_view> tokens = text::split_white(*p);
  for (std::size_t i = 0; i < 2 && i < tokens.size(); ++i) {
    const auto v = parse_num(tokens[i], "p");
    if (!v) return std::unexpected(v.error());
    if (!std::isfinite(*v)) return std::unexpected(CdxmlError::bad_number("p", tokens[i]));
    xy[i] = *v * kBond / s.bond_length;
    if (!std::isfinite(xy[i]))
      return std::unexpected(CdxmlError::bad_value(
          fmt::format("{}: p {} is too large to draw", where, text::debug(text::clipped(*p)))));
  }
  if (tokens.size() < 2) return std::unexpected(bad_value(where, "p", *p, "an x and a y"));
  return xy;
}

std::expected<void, CdxmlError> read_node(ReadState& s, const Attrs& attrs) {
  const std::string* id = attr(attrs, "id");
  if (id != nullptr && (s.nodes.contains(*id) || s.multi_nodes.contains(*id)))
    return std::unexpected(CdxmlError::bad_value("two nodes have the id " + text::shown(*id)));
  // Ids are numbers to the label pass: "007" and "7" are one node there.
  const std::uint32_t number = id ? text::parse_int<std::uint32_t>(*id).value_or(0) : 0;
  if (s.node_atoms.size() >= s.labels.size() || s.labels[s.node_atoms.size()].id != number) s.labels_agree = false;
  const std::string* type = attr(attrs, "NodeType");
  if (type != nullptr && lower_ascii(*type) == "multiattachment") {
    s.node_atoms.emplace_back();
    // Nothing can bond to one without an id: it is no part of the structure.
    if (id == nullptr) return {};
    std::vector<std::string> members;
    if (const std::string* list = attr(attrs, "Attachments"))
      for (const std::string_view t : text::split_white(*list)) members.emplace_back(t);
    s.multi_nodes[*id] = std::move(members);
    return {};
  }
  const std::string where = node_name(id);
  const auto xy = node_position(s, attrs, where);
  if (!xy) return std::unexpected(xy.error());
  Atom atom;
  const auto element = node_element(attrs, where);
  if (!element) return std::unexpected(element.error());
  atom.element = *element;
  const auto charge = strict_int<std::int8_t>(attrs, "Charge", where, "a charge");
  if (!charge) return std::unexpected(charge.error());
  atom.charge = charge->value_or(0);
  const auto isotope = strict_int<std::uint16_t>(attrs, "Isotope", where, "a mass number");
  if (!isotope) return std::unexpected(isotope.error());
  atom.isotope = *isotope;
  // A count that cannot be read is worked out from the valence instead.
  atom.hydrogens = int_attr<std::uint8_t>(attrs, "NumHydrogens");
  const auto group = node_stereo_group(attrs, where);
  if (!group) return std::unexpected(group.error());
  atom.stereo_group = *group;
  const auto radical = node_radical(attrs, where);
  if (!radical) return std::unexpected(radical.error());
  atom.radical = *radical;
  atom.x = (*xy)[0];
  atom.y = (*xy)[1];
  const AtomId added = s.molecule.add_atom(std::move(atom));
  s.node_atoms.emplace_back(added);
  if (id != nullptr) s.nodes.emplace(*id, added);
  return {};
}

// Labels are given once every node is read, and only when the label pass
// saw the same nodes in the same order; otherwise none are.
void give_labels(ReadState& s) {
  if (!s.labels_agree || s.labels.size() != s.node_atoms.size()) return;
  for (std::size_t k = 0; k < s.node_atoms.size(); ++k) {
    if (!s.node_atoms[k] || !s.labels[k].text) continue;
    Atom* a = s.molecule.atom_mut(*s.node_atoms[k]);
    if (a != nullptr && keeps_label(*s.labels[k].text, a->element)) a->label = *s.labels[k].text;
  }
}

// The order an "Order" text gives: one value, or several for a query bond.
// Values the model has no order for are read as single, and said to be
// approximate; a text that is no CDXML bond order is none.
struct OrderReading {
  BondOrder order = BondOrder::Single;
  bool exact = true;
};

std::optional<OrderReading> bond_order(std::string_view text) {
  static constexpr std::pair<std::string_view, BondOrder> kExact[] = {
      {"1", BondOrder::Single},      {"2", BondOrder::Double},     {"3", BondOrder::Triple},
      {"4", BondOrder::Quadruple},   {"1.5", BondOrder::Aromatic}, {"dative", BondOrder::Dative},
      {"hydrogen", BondOrder::Hydrogen},
  };
  static constexpr std::string_view kOther[] = {"5", "6", "0.5", "2.5", "3.5", "4.5", "5.5", "ionic", "threecenter"};
  const std::vector<std::string_view> words = text::split_white(text);
  if (words.empty()) return std::nullopt;
  for (const std::string_view w : words)
    if (std::ranges::find(kOther, w) == std::end(kOther) &&
        std::ranges::find(kExact, w, &std::pair<std::string_view, BondOrder>::first) == std::end(kExact))
      return std::nullopt;
  if (words.size() == 1)
    for (const auto& [word, order] : kExact)
      if (words[0] == word) return OrderReading{order, true};
  return OrderReading{BondOrder::Single, false};
}

std::expected<void, CdxmlError> read_bond(ReadState& s, const Attrs& attrs) {
  const std::string* b = attr(attrs, "B");
  const std::string* e = attr(attrs, "E");
  if (b == nullptr && e == nullptr) return std::unexpected(CdxmlError::bad_value("a bond has no B and no E"));
  if (b == nullptr) return std::unexpected(CdxmlError::bad_value("a bond to node " + text::shown(*e) + " has no B"));
  if (e == nullptr) return std::unexpected(CdxmlError::bad_value("a bond from node " + text::shown(*b) + " has no E"));
  BondRecord r;
  r.first = *b;
  r.second = *e;
  if (const std::string* order = attr(attrs, "Order")) {
    const auto reading = bond_order(*order);
    if (!reading) return std::unexpected(bad_value(bond_name(r), "Order", *order, "a bond order"));
    r.order = reading->order;
    if (!reading->exact) r.read_as = *order;
  }
  if (const std::string* d = attr(attrs, "Display")) {
    struct Mark {
      std::string_view word;
      BondStereo stereo;
      bool reversed;
    };
    static constexpr Mark kMarks[] = {
        {"WedgeBegin", BondStereo::Wedge, false},          {"WedgeEnd", BondStereo::Wedge, true},
        {"WedgedHashBegin", BondStereo::Hash, false},      {"WedgedHashEnd", BondStereo::Hash, true},
        {"HollowWedgeBegin", BondStereo::HollowWedge, false}, {"HollowWedgeEnd", BondStereo::HollowWedge, true},
        {"Wavy", BondStereo::Wavy, false},                 {"Bold", BondStereo::Bold, false},
    };
    // Line styles that mark no stereo.
    static constexpr std::string_view kPlain[] = {"Solid", "Dash", "Hash", "Dot", "DashDot"};
    const auto mark = std::ranges::find(kMarks, *d, &Mark::word);
    if (mark != std::end(kMarks)) {
      r.stereo = mark->stereo;
      r.reversed = mark->reversed;
    } else if (std::ranges::find(kPlain, *d) == std::end(kPlain)) {
      r.drawn_as = *d;
    }
  }
  if (r.order == BondOrder::Double)
    if (const std::string* p = attr(attrs, "DoublePosition")) {
      if (*p == "Left") r.placement = r.reversed ? DoublePlacement::Right : DoublePlacement::Left;
      else if (*p == "Center") r.placement = DoublePlacement::Center;
      else if (*p == "Right") r.placement = r.reversed ? DoublePlacement::Left : DoublePlacement::Right;
    }
  // A mark whose narrow end is at E is stored from E.
  if (r.reversed) std::swap(r.first, r.second);
  s.bonds.push_back(std::move(r));
  return {};
}

std::optional<std::vector<AtomId>> resolve(const ReadState& s, std::span<const std::string> ids) {
  std::vector<AtomId> out;
  for (const std::string& id : ids) {
    const auto it = s.nodes.find(id);
    if (it == s.nodes.end()) return std::nullopt;
    out.push_back(it->second);
  }
  return out;
}

// Joins the bonds once every node is known, so a bond may come before its
// nodes; bonds to multi-attachment nodes become multi-centre bonds. A bond
// from a node to itself, or a second bond between two nodes, is an error:
// which of two bonds the file means cannot be told.
std::expected<void, CdxmlError> join_bonds(ReadState& s) {
  std::vector<MultiRecord> multis;
  for (const BondRecord& r : s.bonds) {
    const std::string* multi = nullptr;
    const std::string* other = nullptr;
    if (s.multi_nodes.contains(r.second)) {
      multi = &r.second;
      other = &r.first;
    } else if (s.multi_nodes.contains(r.first)) {
      multi = &r.first;
      other = &r.second;
    }
    if (multi != nullptr) {
      const std::vector<std::string>& ids = s.multi_nodes.at(*multi);
      // Some files put the metal itself first in the list.
      auto members = resolve(s, ids);
      if (!members && !ids.empty()) members = resolve(s, std::span(ids).subspan(1));
      const auto centre = s.nodes.find(*other);
      if (members && centre != s.nodes.end()) multis.push_back({centre->second, r.order, std::move(*members)});
      continue;
    }
    const auto first = s.nodes.find(r.first);
    if (first == s.nodes.end()) return std::unexpected(CdxmlError::unknown_node(r.first));
    const auto second = s.nodes.find(r.second);
    if (second == s.nodes.end()) return std::unexpected(CdxmlError::unknown_node(r.second));
    if (first->second == second->second)
      return std::unexpected(CdxmlError::bad_value(bond_name(r) + " joins a node to itself"));
    if (s.molecule.bond_between(first->second, second->second))
      return std::unexpected(CdxmlError::bad_value("nodes " + text::shown(r.first) + " and " + text::shown(r.second) +
                                                   " are joined by two bonds"));
    if (const auto b = s.molecule.add_bond(first->second, second->second, r.order, r.stereo))
      s.molecule.bond_mut(*b)->placement = r.placement;
    if (r.read_as)
      s.notes.push_back(fmt::format("{}: Order {} was read as a single bond", bond_name(r),
                                    text::debug(text::clipped(*r.read_as))));
    if (r.drawn_as)
      s.notes.push_back(fmt::format("{}: Display {} was read as a plain bond", bond_name(r),
                                    text::debug(text::clipped(*r.drawn_as))));
  }
  for (const MultiRecord& m : multis) {
    const bool three_centre = m.members.size() == 2 && !s.molecule.bond_between(m.members[0], m.members[1]) &&
                              m.order != BondOrder::Dative;
    s.molecule.add_multi(m.centre, m.members, three_centre);
  }
  return {};
}

}  // namespace

std::expected<Molecule, CdxmlError> read(std::string_view text, std::vector<std::string>* notes) {
  ReadState s;
  s.labels = node_labels(text);
  Reader reader(text);
  std::size_t depth = 0, open_nodes = 0, skip_depth = 0;
  bool skipping = false, saw_cdxml = false, saw_fragment = false, cdxml_open = false;
  while (true) {
    auto e = reader.next();
    if (!e) return std::unexpected(std::move(e.error()));
    if (e->kind == Event::Kind::End) {
      // A file cut short would read as the part of the drawing before the
      // cut; tags that do not match inside a whole file are let pass.
      if (cdxml_open) return std::unexpected(CdxmlError::malformed(reader.pos, "<CDXML> is never closed"));
      break;
    }
    if (e->kind == Event::Kind::Close) {
      if (e->name == "CDXML") cdxml_open = false;
      if (e->name == "n" && !skipping && open_nodes > 0) --open_nodes;
      if (depth > 0) --depth;
      if (skipping && depth <= skip_depth) skipping = false;
      continue;
    }
    if (!e->self_closing) ++depth;
    if (skipping && depth > skip_depth) continue;
    if (e->name == "n" && !e->self_closing) ++open_nodes;
    if (e->name == "CDXML") {
      saw_cdxml = true;
      cdxml_open = !e->self_closing;
      if (auto r = read_bond_length(s, e->attrs); !r) return std::unexpected(r.error());
    } else if (e->name == "fragment") {
      saw_fragment = true;
      // A fragment inside a node spells out the node's label: not read.
      if (!e->self_closing && open_nodes > 0) {
        skipping = true;
        skip_depth = depth - 1;
      }
    } else if (e->name == "n") {
      if (auto r = read_node(s, e->attrs); !r) return std::unexpected(r.error());
    } else if (e->name == "b") {
      if (auto r = read_bond(s, e->attrs); !r) return std::unexpected(r.error());
    }
  }
  if (!saw_cdxml) return std::unexpected(CdxmlError::not_cdxml());
  if (auto r = join_bonds(s); !r) return std::unexpected(r.error());
  if (!saw_fragment && s.molecule.atom_count() == 0) return std::unexpected(CdxmlError::no_structure());
  give_labels(s);
  // Aromatic bonds that no Kekule structure fits state no structure (a
  // pyrrole without its N-H): refused at a node they leave without a double bond.
  if (const auto misfit = kekulize::settle_drawn(s.molecule)) {
    const std::string* id = nullptr;
    for (const auto& [name, atom] : s.nodes)
      if (atom == *misfit) id = &name;
    return std::unexpected(CdxmlError::bad_value(
        node_name(id) + ": the aromatic atoms cannot be given alternating single and double bonds"));
  }
  if (notes != nullptr) notes->insert(notes->end(), s.notes.begin(), s.notes.end());
  return std::move(s.molecule);
}

}  // namespace kelvane::formats::cdxml

// ---- Writing ----------------------------------------------------------------

namespace kelvane::formats::cdxml {

namespace {

using geometry::kBond;

// Neutral: the address names the format, not a maker. Readers do not fetch it.
constexpr std::string_view kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE CDXML SYSTEM \"http://www.example.org/xml/cdxml.dtd\">\n"
    "<CDXML CreationProgram=\"kelvane\" BondLength=\"14.4\" LabelFont=\"3\" CaptionFont=\"4\">\n"
    " <colortable>\n"
    "  <color r=\"1\" g=\"1\" b=\"1\"/>\n"
    "  <color r=\"0\" g=\"0\" b=\"0\"/>\n"
    " </colortable>\n"
    " <page BoundingBox=\"0 0 540 720\">\n"
    "  <fragment>\n";
constexpr std::string_view kFooter = "  </fragment>\n";
constexpr std::string_view kEnd = " </page>\n</CDXML>\n";

// Label fragments number their elements from here, apart from the document's.
constexpr std::uint32_t kLabelIds = 1'000'000;

// A drawing coordinate in CDXML points; zero is always positive zero.
double points(double v) {
  const double p = v / kBond * 14.4;
  return p == 0.0 ? 0.0 : p;
}

// `{:.4}`, with zero never written with a sign.
std::string num4(double v) { return text::fixed(v == 0.0 ? 0.0 : v, 4); }

struct Writer {
  const Molecule& m;
  std::string out;
  std::vector<std::uint32_t> number;  // by atom slot; 0 for none
  std::uint32_t next_id = 0;          // shared by multi-centre bonds and annotations
  std::uint32_t label_id = kLabelIds;
  // Some number written was not finite (a position that is none, or one so
  // far out that a mean or an arc overflowed): the document is refused.
  bool overflow = false;

  std::uint32_t node(AtomId a) const { return m.is_live(a) ? number[a.index] : 0; }

  std::string number_text(double v, int decimals) {
    if (!std::isfinite(v)) overflow = true;
    return decimals == 4 ? num4(v) : text::fixed(v, decimals);
  }
  std::string point(double x, double y) { return number_text(x, 4) + " " + number_text(y, 4); }
  std::string drawn(const Atom& a) { return point(points(a.x), points(a.y)); }
};

// The inner fragment that spells out the label of `a` (non-empty, at most one
// neighbour), or nothing when expansion fails or gives the atom alone.
std::optional<std::string> label_fragment(Writer& w, AtomId a) {
  const Atom& atom = *w.m.atom(a);
  Molecule inner;
  Atom copy = atom;
  copy.element = Element(6);
  const AtomId l = inner.add_atom(std::move(copy));
  std::optional<AtomId> s;
  const std::vector<AtomId> neighbours = w.m.neighbors(a);
  if (!neighbours.empty()) {
    const auto bond = w.m.bond_between(a, neighbours[0]);
    const BondOrder order = bond ? w.m.bond(*bond)->order : BondOrder::Single;
    Atom anchor;
    anchor.element = Element(6);
    anchor.x = w.m.atom(neighbours[0])->x;
    anchor.y = w.m.atom(neighbours[0])->y;
    s = inner.add_atom(std::move(anchor));
    inner.add_bond(*s, l, order, BondStereo::Plain);
  }
  const auto added = expand::expand(inner, l);
  if (!added) return std::nullopt;
  const std::size_t own = inner.atom_count() - (s ? 1 : 0);
  if (added->size() < 2 && own < 2 && inner.is_live(l) && inner.atom(l)->element == atom.element) return std::nullopt;

  std::string f = fmt::format("<fragment id=\"{}\">", ++w.label_id);
  std::unordered_map<AtomId, std::uint32_t> ids;
  for (const AtomId id : inner.atom_ids()) {
    if (id == s) continue;
    const Atom& x = *inner.atom(id);
    ids[id] = ++w.label_id;
    fmt::format_to(std::back_inserter(f), "<n id=\"{}\" p=\"{}\"", w.label_id, w.drawn(x));
    if (x.element.number != 6) fmt::format_to(std::back_inserter(f), " Element=\"{}\"", x.element.number);
    if (x.charge != 0) fmt::format_to(std::back_inserter(f), " Charge=\"{}\"", x.charge);
    if (x.isotope) fmt::format_to(std::back_inserter(f), " Isotope=\"{}\"", *x.isotope);
    f += "/>";
  }
  if (s) {
    ids[*s] = ++w.label_id;
    fmt::format_to(std::back_inserter(f), "<n id=\"{}\" p=\"{}\" NodeType=\"ExternalConnectionPoint\"/>", w.label_id,
                   w.drawn(*inner.atom(*s)));
  }
  for (const BondId b : inner.bond_ids()) {
    const Bond& bond = *inner.bond(b);
    const auto first = ids.find(bond.first), second = ids.find(bond.second);
    if (first == ids.end() || second == ids.end()) continue;
    fmt::format_to(std::back_inserter(f), "<b id=\"{}\" B=\"{}\" E=\"{}\"", ++w.label_id, first->second,
                   second->second);
    if (bond.order == BondOrder::Double) f += " Order=\"2\"";
    else if (bond.order == BondOrder::Triple) f += " Order=\"3\"";
    else if (bond.order == BondOrder::Aromatic) f += " Order=\"1.5\"";
    f += "/>";
  }
  f += "</fragment>";
  return f;
}

void write_atom(Writer& w, AtomId a) {
  const Atom& atom = *w.m.atom(a);
  const bool labelled = atom.label && !atom.label->empty();
  std::optional<std::string> fragment;
  if (labelled && w.m.neighbors(a).size() <= 1) fragment = label_fragment(w, a);
  std::string& o = w.out;
  fmt::format_to(std::back_inserter(o), "   <n id=\"{}\" p=\"{}\"", w.node(a), w.drawn(atom));
  if (fragment) o += " NodeType=\"Fragment\"";
  else if (atom.element.number == 0) o += " NodeType=\"Generic\" GenericNickname=\"R\"";
  else if (atom.element.number != 6) fmt::format_to(std::back_inserter(o), " Element=\"{}\"", atom.element.number);
  if (atom.charge != 0) fmt::format_to(std::back_inserter(o), " Charge=\"{}\"", atom.charge);
  if (atom.isotope) fmt::format_to(std::back_inserter(o), " Isotope=\"{}\"", *atom.isotope);
  if (atom.hydrogens) fmt::format_to(std::back_inserter(o), " NumHydrogens=\"{}\"", *atom.hydrogens);
  if (atom.stereo_group) {
    switch (atom.stereo_group->kind) {
      case StereoGroup::Kind::Absolute: o += " EnhancedStereoType=\"Absolute\""; break;
      case StereoGroup::Kind::And:
        fmt::format_to(std::back_inserter(o), " EnhancedStereoType=\"And\" EnhancedStereoGroupNum=\"{}\"",
                       atom.stereo_group->number);
        break;
      case StereoGroup::Kind::Or:
        fmt::format_to(std::back_inserter(o), " EnhancedStereoType=\"Or\" EnhancedStereoGroupNum=\"{}\"",
                       atom.stereo_group->number);
        break;
    }
  }
  switch (atom.radical) {
    case Radical::None: break;
    case Radical::Singlet: o += " Radical=\"Singlet\""; break;
    case Radical::Doublet: o += " Radical=\"Doublet\""; break;
    case Radical::Triplet: o += " Radical=\"Triplet\""; break;
  }
  if (!labelled) {
    o += "/>\n";
    return;
  }
  o += '>';
  if (fragment) o += *fragment;
  fmt::format_to(std::back_inserter(o), "<t p=\"{}\"><s>{}</s></t></n>\n", w.drawn(atom), cml::esc(*atom.label));
}

std::string_view order_attr(BondOrder order) {
  switch (order) {
    case BondOrder::Single: return "";
    case BondOrder::Double: return " Order=\"2\"";
    case BondOrder::Triple: return " Order=\"3\"";
    case BondOrder::Quadruple: return " Order=\"4\"";
    case BondOrder::Aromatic: return " Order=\"1.5\"";
    case BondOrder::Dative: return " Order=\"dative\"";
    case BondOrder::Hydrogen: return " Order=\"hydrogen\"";
  }
  return "";
}

// The narrow end is always the first atom, so no "...End" display is needed.
std::string_view display_attr(BondStereo stereo) {
  switch (stereo) {
    case BondStereo::Plain: return "";
    case BondStereo::Wedge: return " Display=\"WedgeBegin\"";
    case BondStereo::Hash: return " Display=\"WedgedHashBegin\"";
    case BondStereo::Wavy: return " Display=\"Wavy\"";
    case BondStereo::Bold: return " Display=\"Bold\"";
    case BondStereo::HollowWedge: return " Display=\"HollowWedgeBegin\"";
  }
  return "";
}

std::string_view position_attr(DoublePlacement p) {
  switch (p) {
    case DoublePlacement::Default: return "";
    case DoublePlacement::Left: return " DoublePosition=\"Left\"";
    case DoublePlacement::Center: return " DoublePosition=\"Center\"";
    case DoublePlacement::Right: return " DoublePosition=\"Right\"";
  }
  return "";
}

void write_bond(Writer& w, const Bond& b) {
  fmt::format_to(std::back_inserter(w.out), "   <b B=\"{}\" E=\"{}\"{}{}{}/>\n", w.node(b.first), w.node(b.second),
                 order_attr(b.order), display_attr(b.stereo),
                 b.order == BondOrder::Double ? position_attr(b.placement) : std::string_view());
}

void write_multi(Writer& w, const MultiBond& mb) {
  if (w.node(mb.centre) == 0) return;
  double x = 0.0, y = 0.0;
  std::string members;
  for (const AtomId a : mb.members) {
    if (w.node(a) == 0) return;
    if (!members.empty()) members += ' ';
    members += std::to_string(w.node(a));
    x += w.m.atom(a)->x;
    y += w.m.atom(a)->y;
  }
  const double n = static_cast<double>(mb.members.size());
  const std::uint32_t k = w.next_id;
  w.next_id += 2;
  fmt::format_to(std::back_inserter(w.out),
                 "   <n id=\"{}\" p=\"{}\" NodeType=\"MultiAttachment\" Attachments=\"{}\"/>\n"
                 "   <b id=\"{}\" B=\"{}\" E=\"{}\"/>\n",
                 k, w.point(points(x / n), points(y / n)), members, k + 1, w.node(mb.centre), k);
}

// ---- Annotations ----

void write_caption(Writer& w, double x, double y, std::string_view s) {
  fmt::format_to(std::back_inserter(w.out), "  <t id=\"{}\" p=\"{}\"><s>{}</s></t>\n", w.next_id++, w.point(x, y),
                 cml::esc(s));
}

void write_shape(Writer& w, const annotation::Shape& s) {
  const double left = points(std::fmin(s.x1, s.x2)), right = points(std::fmax(s.x1, s.x2));
  const double top = points(std::fmin(s.y1, s.y2)), bottom = points(std::fmax(s.y1, s.y2));
  const double cx = (left + right) / 2, cy = (top + bottom) / 2;
  auto graphic = [&](double a, double b, double c, double d, std::string_view type) {
    fmt::format_to(std::back_inserter(w.out), "  <graphic id=\"{}\" BoundingBox=\"{} {}\" {}/>\n", w.next_id++,
                   w.point(a, b), w.point(c, d), type);
  };
  // Orbitals, glassware and the other drawings have no CDXML graphic.
  if (s.kind == ShapeKind::Box) {
    graphic(left, top, right, bottom, "GraphicType=\"Rectangle\" RectangleType=\"Plain\"");
  } else if (s.kind == ShapeKind::Ellipse) {
    graphic(left, top, right, bottom,
            fmt::format("GraphicType=\"Oval\" Center3D=\"{} 0\" MajorAxisEnd3D=\"{} 0\" MinorAxisEnd3D=\"{} 0\"",
                        w.point(cx, cy), w.point(right, cy), w.point(cx, bottom)));
  } else if (s.kind == ShapeKind::Bracket || s.kind == ShapeKind::Parenthesis) {
    const std::string type = fmt::format("GraphicType=\"Bracket\" BracketType=\"{}\" LipSize=\"60\"",
                                         s.kind == ShapeKind::Bracket ? "Square" : "Round");
    graphic(left, bottom, left, top, type);
    graphic(right, top, right, bottom, type);
    const std::string_view label = text::trim(s.label);
    if (!label.empty()) write_caption(w, right + 2, bottom + 4, label);
  }
}

// The arc of an electron-flow arrow in CDXML points: its centre and the
// angle it spans, from the bow (the arc's height over the chord, as a share
// of the chord).
std::string arc(Writer& w, double x1, double y1, double x2, double y2, double bow) {
  const double dx = x2 - x1, dy = y2 - y1;
  const double d = std::fmax(std::hypot(dx, dy), std::ldexp(1.0, -52));
  const double b = std::abs(bow) < 0.001 ? 0.25 : bow;
  const double h = b * d, c = d / 2;
  const double r = (h * h + c * c) / (2 * std::abs(h));
  const double k = h < 0 ? r - std::abs(h) : -(r - std::abs(h));
  const double cx = (x1 + x2) / 2 - (dy / d) * k;
  const double cy = (y1 + y2) / 2 + (dx / d) * k;
  double angle = 2 * std::asin(std::fmin(c / r, 1.0)) * geometry::kDegPerRad;
  if (c < std::abs(h)) angle = 360 - angle;
  return fmt::format(" Center3D=\"{} 0\" AngularSize=\"{}\"", w.point(cx, cy), w.number_text(angle, 2));
}

void write_arrow(Writer& w, const annotation::Arrow& a) {
  const double x1 = points(a.x1), y1 = points(a.y1), x2 = points(a.x2), y2 = points(a.y2);
  std::string_view head = "Solid";
  if (!a.head_filled) head = "Angle";
  else if (a.head_hollow) head = "Hollow";
  else if (a.kind == ArrowKind::Retrosynthetic) head = "Angle";
  std::string attrs =
      fmt::format("Head3D=\"{} 0\" Tail3D=\"{} 0\" ArrowheadType=\"{}\"", w.point(x2, y2), w.point(x1, y1), head);
  switch (a.kind) {
    case ArrowKind::Forward: attrs += " ArrowheadHead=\"Full\""; break;
    case ArrowKind::Equilibrium:
    case ArrowKind::EquilibriumForward:
    case ArrowKind::EquilibriumBackward:
      attrs += " ArrowheadHead=\"HalfLeft\" ArrowheadTail=\"HalfLeft\" ArrowShaftSpacing=\"300\"";
      break;
    case ArrowKind::Resonance: attrs += " ArrowheadHead=\"Full\" ArrowheadTail=\"Full\""; break;
    case ArrowKind::Retrosynthetic: attrs += " ArrowheadHead=\"Full\" ArrowShaftSpacing=\"300\""; break;
    case ArrowKind::ElectronPair: attrs += " ArrowheadHead=\"Full\"" + arc(w, x1, y1, x2, y2, a.bow); break;
    case ArrowKind::SingleElectron: attrs += " ArrowheadHead=\"HalfLeft\"" + arc(w, x1, y1, x2, y2, a.bow); break;
    case ArrowKind::Plain: break;
    case ArrowKind::NoReaction: attrs += " ArrowheadHead=\"Full\" NoGo=\"Cross\""; break;
    case ArrowKind::Dashed: attrs += " ArrowheadHead=\"Full\" LineType=\"Dashed\""; break;
    case ArrowKind::Dipole: attrs += " ArrowheadHead=\"Full\" Dipole=\"yes\""; break;
  }
  fmt::format_to(std::back_inserter(w.out), "  <arrow id=\"{}\" {}/>\n", w.next_id++, attrs);
}

void write_annotation(Writer& w, const Annotation& a) {
  if (const auto* t = std::get_if<annotation::Text>(&a)) {
    if (!text::is_blank(t->text)) write_caption(w, points(t->x), points(t->y), t->text);
  } else if (const auto* s = std::get_if<annotation::Shape>(&a)) {
    write_shape(w, *s);
  } else if (const auto* arrow = std::get_if<annotation::Arrow>(&a)) {
    write_arrow(w, *arrow);
  }
  // Images have no place in CDXML.
}

}  // namespace

std::expected<std::string, std::string> write_document(const Molecule& m, const Annotations& annotations) {
  Writer w{m, {}, std::vector<std::uint32_t>(m.atom_slots(), 0)};
  const std::vector<AtomId> atoms = m.atom_ids();
  w.out.reserve(90 * atoms.size() + 512);
  for (std::size_t i = 0; i < atoms.size(); ++i) w.number[atoms[i].index] = static_cast<std::uint32_t>(i + 1);
  w.next_id = static_cast<std::uint32_t>(atoms.size() + m.bond_count() + 1);
  w.out += kHeader;
  for (const AtomId a : atoms) write_atom(w, a);
  for (const BondId b : m.bond_ids()) write_bond(w, *m.bond(b));
  for (const MultiBond* mb : m.multis()) write_multi(w, *mb);
  w.out += kFooter;
  for (const auto& [id, a] : annotations.iter()) write_annotation(w, *a);
  w.out += kEnd;
  if (w.overflow) return std::unexpected(std::string(positions::kUnwritable));
  return std::move(w.out);
}

}  // namespace kelvane::formats::cdxml
