#include "formats/cdxml.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "chem/abbrev.h"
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

// Node id to the text drawn on the node, from the tree of the whole text.
// Nodes inside a label's inner fragment get none. A text the tree cannot
// read gives no labels at all.
std::unordered_map<std::uint32_t, std::string> node_labels(std::string_view text) {
  std::unordered_map<std::uint32_t, std::string> out;
  const auto root = tree(text);
  if (!root) return out;
  std::vector<const cdx::Object*> stack{&*root};
  while (!stack.empty()) {
    const cdx::Object* o = stack.back();
    stack.pop_back();
    const bool node = o->name == "n";
    if (node) {
      for (const cdx::Object& c : o->children) {
        if (c.name != "t") continue;
        const auto text_attr = std::find_if(c.attrs.begin(), c.attrs.end(), [](const auto& a) { return a.first == "Text"; });
        if (text_attr == c.attrs.end()) continue;
        const std::string_view label = text::trim(std::get<std::string>(text_attr->second));
        if (!label.empty()) out[o->id] = std::string(label);
        break;
      }
    }
    for (const cdx::Object& c : o->children)
      if (!(node && c.name == "fragment")) stack.push_back(&c);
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

template <typename T>
std::optional<T> int_attr(const Attrs& attrs, std::string_view name) {
  const std::string* v = attr(attrs, name);
  return v ? text::parse_int<T>(*v) : std::nullopt;
}

struct ReadState {
  std::unordered_map<std::uint32_t, std::string> labels;
  std::unordered_map<std::string, AtomId> nodes;
  std::unordered_map<std::string, std::vector<std::string>> multi_nodes;
  std::vector<BondRecord> bonds;
  double bond_length = kDefaultBondLength;
  Molecule molecule;
};

std::expected<void, CdxmlError> read_bond_length(ReadState& s, const Attrs& attrs) {
  const std::string* v = attr(attrs, "BondLength");
  if (v == nullptr) return {};
  const auto length = parse_num(*v, "BondLength");
  if (!length) return std::unexpected(length.error());
  // A length too small to divide by is as unusable as none.
  s.bond_length = std::isfinite(*length) && *length >= 1e-6 ? *length : kDefaultBondLength;
  return {};
}

Element node_element(const Attrs& attrs) {
  if (const auto z = int_attr<std::uint8_t>(attrs, "Element"); z && *z >= 1 && *z <= kMaxElement) return Element(*z);
  const std::string* type = attr(attrs, "NodeType");
  if (type != nullptr) {
    const std::string t = lower_ascii(*type);
    if (t == "generic" || t == "genericnickname" || t == "anonymousalternativegroup") return Element(0);
  }
  return Element(6);
}

std::optional<StereoGroup> node_stereo_group(const Attrs& attrs) {
  const std::uint8_t number = int_attr<std::uint8_t>(attrs, "EnhancedStereoGroupNum").value_or(1);
  const std::string* type = attr(attrs, "EnhancedStereoType");
  if (type == nullptr) return std::nullopt;
  if (*type == "Absolute") return StereoGroup::absolute();
  if (*type == "And") return StereoGroup::and_group(number);
  if (*type == "Or") return StereoGroup::or_group(number);
  return std::nullopt;
}

Radical node_radical(const Attrs& attrs) {
  const std::string* r = attr(attrs, "Radical");
  if (r == nullptr) return Radical::None;
  const std::string w = lower_ascii(*r);
  if (w == "singlet") return Radical::Singlet;
  if (w == "doublet") return Radical::Doublet;
  if (w == "triplet") return Radical::Triplet;
  return Radical::None;
}

std::expected<void, CdxmlError> read_node(ReadState& s, const Attrs& attrs) {
  const std::string* id = attr(attrs, "id");
  if (id == nullptr) return {};
  const std::string* type = attr(attrs, "NodeType");
  if (type != nullptr && lower_ascii(*type) == "multiattachment") {
    std::vector<std::string> members;
    if (const std::string* list = attr(attrs, "Attachments"))
      for (const std::string_view t : text::split_white(*list)) members.emplace_back(t);
    s.multi_nodes[*id] = std::move(members);
    return {};
  }
  double xy[2] = {0.0, 0.0};
  if (const std::string* p = attr(attrs, "p")) {
    const std::vector<std::string_view> tokens = text::split_white(*p);
    for (std::size_t i = 0; i < 2 && i < tokens.size(); ++i) {
      const auto v = parse_num(tokens[i], "p");
      if (!v) return std::unexpected(v.error());
      if (!std::isfinite(*v)) return std::unexpected(CdxmlError::bad_number("p", tokens[i]));
      xy[i] = *v;
    }
  }
  Atom atom;
  atom.element = node_element(attrs);
  atom.charge = int_attr<std::int8_t>(attrs, "Charge").value_or(0);
  atom.isotope = int_attr<std::uint16_t>(attrs, "Isotope");
  // Ids are numbers: "007" and "7" name the same node's label.
  if (const auto number = text::parse_int<std::uint32_t>(*id)) {
    const auto it = s.labels.find(*number);
    if (it != s.labels.end() && keeps_label(it->second, atom.element)) atom.label = it->second;
  }
  atom.hydrogens = int_attr<std::uint8_t>(attrs, "NumHydrogens");
  atom.stereo_group = node_stereo_group(attrs);
  atom.radical = node_radical(attrs);
  atom.x = xy[0] * kBond / s.bond_length;
  atom.y = xy[1] * kBond / s.bond_length;
  s.nodes[*id] = s.molecule.add_atom(std::move(atom));
  return {};
}

BondOrder bond_order(const std::string* order) {
  if (order == nullptr) return BondOrder::Single;
  if (*order == "2") return BondOrder::Double;
  if (*order == "3") return BondOrder::Triple;
  if (*order == "4") return BondOrder::Quadruple;
  if (*order == "1.5") return BondOrder::Aromatic;
  if (*order == "dative") return BondOrder::Dative;
  if (*order == "hydrogen") return BondOrder::Hydrogen;
  return BondOrder::Single;
}

void read_bond(ReadState& s, const Attrs& attrs) {
  const std::string* b = attr(attrs, "B");
  const std::string* e = attr(attrs, "E");
  if (b == nullptr || e == nullptr) return;
  const std::string* order = attr(attrs, "Order");
  BondRecord r{*b, *e, BondStereo::Plain, bond_order(order), DoublePlacement::Default};
  bool reversed = false;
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
    for (const Mark& m : kMarks)
      if (*d == m.word) {
        r.stereo = m.stereo;
        reversed = m.reversed;
      }
  }
  if (order != nullptr && *order == "2")
    if (const std::string* p = attr(attrs, "DoublePosition")) {
      if (*p == "Left") r.placement = reversed ? DoublePlacement::Right : DoublePlacement::Left;
      else if (*p == "Center") r.placement = DoublePlacement::Center;
      else if (*p == "Right") r.placement = reversed ? DoublePlacement::Left : DoublePlacement::Right;
    }
  // A mark whose narrow end is at E is stored from E.
  if (reversed) std::swap(r.first, r.second);
  s.bonds.push_back(std::move(r));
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
// nodes; bonds to multi-attachment nodes become multi-centre bonds.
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
    if (const auto b = s.molecule.add_bond(first->second, second->second, r.order, r.stereo))
      s.molecule.bond_mut(*b)->placement = r.placement;
  }
  for (const MultiRecord& m : multis) {
    const bool three_centre = m.members.size() == 2 && !s.molecule.bond_between(m.members[0], m.members[1]) &&
                              m.order != BondOrder::Dative;
    s.molecule.add_multi(m.centre, m.members, three_centre);
  }
  return {};
}

}  // namespace

std::expected<Molecule, CdxmlError> read(std::string_view text) {
  ReadState s;
  s.labels = node_labels(text);
  Reader reader(text);
  std::size_t depth = 0, open_nodes = 0, skip_depth = 0;
  bool skipping = false, saw_cdxml = false, saw_fragment = false;
  while (true) {
    auto e = reader.next();
    if (!e) return std::unexpected(std::move(e.error()));
    if (e->kind == Event::Kind::End) break;
    if (e->kind == Event::Kind::Close) {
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
      read_bond(s, e->attrs);
    }
  }
  if (!saw_cdxml) return std::unexpected(CdxmlError::not_cdxml());
  if (auto r = join_bonds(s); !r) return std::unexpected(r.error());
  if (!saw_fragment && s.molecule.atom_count() == 0) return std::unexpected(CdxmlError::no_structure());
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
