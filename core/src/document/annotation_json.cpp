/*
 * Turns an annotation store into an ordered JSON tree and builds one back from JSON text. Writing
 * goes down from write through item to the fields overload for the variant held, with small
 * helpers for anchors, gradients, effects and attachments. Reading mirrors it from parse or read,
 * pulling values from a single Reader that is passed by reference through the helpers, so they
 * must consume the text in order. Both directions share the word tables for enumerations, which
 * ties those tables to the enumerators' numeric values. Failures travel up as std::unexpected, and
 * a store is handed back only after its slot lists have passed check_slots.
 */
#include "document/annotation_json.h"

#include <array>
#include <cmath>

namespace kelvane::annotation_json {

namespace {

using json_reader::Reader;
using json_reader::Result;
using J = nlohmann::ordered_json;
using json_reader::list_into;
using json_reader::nullable_into;
using json_reader::read_into;

// Enumeration words, indexed by the enumeration's value.
constexpr std::array<std::string_view, 4> kTextRoles = {"Caption", "Conditions", "CompoundLabel", "Title"};
constexpr std::array<std::string_view, 3> kAligns = {"Start", "Center", "End"};
constexpr std::array<std::string_view, 12> kArrowKinds = {
    "Forward",  "Equilibrium",    "EquilibriumForward", "EquilibriumBackward", "Resonance", "Retrosynthetic",
    "ElectronPair", "SingleElectron", "Plain",          "NoReaction",          "Dashed",    "Dipole"};
constexpr std::array<std::string_view, 45> kShapeKinds = {
    "Bracket",     "Parenthesis", "Box",         "Ellipse",      "Orbital",    "OrbitalS",      "OrbitalD",
    "OrbitalSp3",  "OrbitalSp",   "OrbitalSp2",  "OrbitalSpSet", "OrbitalSp2Set", "OrbitalSp3Set", "OrbitalPi",
    "OrbitalPz",   "OrbitalDxy",  "OrbitalDxz",  "OrbitalDyz",   "OrbitalDz2", "OrbitalFz3",    "OrbitalFxyz",
    "OrbitalFx3",  "Nfpa",        "GhsLabel",    "Keycap",       "Panel",      "MoDiagram",     "Beaker",
    "Erlenmeyer",  "RoundBottom", "TestTube",    "Cylinder",     "SepFunnel",  "Funnel",        "Condenser",
    "Thermometer", "TlcPlate",    "Pictogram",   "Icon",         "Brush",      "Problem",       "Equation",
    "Physics",     "Mark",        "Vector"};
constexpr std::array<std::string_view, 3> kEffectKinds = {"Shadow", "Glow", "Blur"};
constexpr std::array<std::string_view, 2> kGradientKinds = {"Linear", "Radial"};
// Indexed by Annotation's variant index, so the order must match the alternatives of that
// std::variant: 0 is Text and 3 is Arrow. Reordering either one alone would write items under the
// wrong key.
constexpr std::array<std::string_view, 4> kVariants = {"Text", "Image", "Shape", "Arrow"};
// Used only to list the choices in read_anchor's error message; the keys themselves are spelled
// out in anchor and read_anchor, so a new kind has to be added in all three places.
constexpr std::array<std::string_view, 3> kAnchorKinds = {"Atom", "Bond", "LonePair"};
// These compare lengths only. Swapping two words still compiles but changes the meaning of stored
// data, and an enumerator added after the last one named here needs both a new word and a new name
// in the assertion.
static_assert(static_cast<std::size_t>(ShapeKind::Vector) + 1 == kShapeKinds.size());
static_assert(static_cast<std::size_t>(ArrowKind::Dipole) + 1 == kArrowKinds.size());

// The enumeration's value is used as the index with no range check, so it must be below N.
// Align::Center has value 1 and gives "Center".
template <typename E, std::size_t N>
J word(E e, const std::array<std::string_view, N>& words) {
  return J(std::string(words[static_cast<std::size_t>(e)]));
}

// Builds the list of choices for error messages, each word in backquotes and separated by a comma
// and a space. An empty list gives an empty string.
std::string one_of(std::span<const std::string_view> words) {
  std::string out;
  for (const std::string_view w : words) {
    if (!out.empty()) out += ", ";
    out += '`';
    out += w;
    out += '`';
  }
  return out;
}

// The inverse of word: finds the string by exact, case-sensitive comparison and casts its position
// to the enumeration. "Radial" is found at position 1 and becomes GradientKind::Radial; "radial"
// matches nothing and gives the error listing the valid words.
template <typename E, std::size_t N>
Result<E> read_word(Reader& r, const std::array<std::string_view, N>& words) {
  auto s = r.string();
  if (!s) return std::unexpected(std::move(s.error()));
  for (std::size_t i = 0; i < N; ++i)
    if (words[i] == *s) return static_cast<E>(i);
  return std::unexpected(r.error("unknown variant `" + *s + "`, expected one of " + one_of(words)));
}

// ---- Writing -------------------------------------------------------------

J color(const std::optional<std::string>& c) { return c ? J(*c) : J(nullptr); }

J attachment(const annotation::Attachment& a) {
  J j = J::object();
  j["atom"] = atom_id_json(a.atom);
  j["x"] = number(a.x);
  j["y"] = number(a.y);
  return j;
}

// An unset end becomes null; otherwise the result is an object with one key naming the kind. A
// lone pair needs two values, so it is a two-element array: pair number 2 on an atom is written as
// that atom's id followed by 2. read_anchor expects these same forms.
J anchor(const std::optional<Anchor>& a) {
  if (!a) return J(nullptr);
  J j = J::object();
  switch (a->kind) {
    case Anchor::Kind::Atom: j["Atom"] = atom_id_json(a->atom); break;
    case Anchor::Kind::Bond: j["Bond"] = bond_id_json(a->bond); break;
    case Anchor::Kind::LonePair: j["LonePair"] = J::array({atom_id_json(a->atom), a->pair}); break;
  }
  return j;
}

// Writes the stops and never the "from" and "to" keys that read_gradient also takes, so a gradient
// read in that short form is written back with two explicit stops.
J gradient(const TextGradient& g) {
  J stops = J::array();
  for (const GradientStop& s : g.stops) {
    J stop = J::object();
    stop["offset"] = number(s.offset);
    stop["color"] = s.color;
    stops.push_back(std::move(stop));
  }
  J j = J::object();
  j["kind"] = word(g.kind, kGradientKinds);
  j["angle"] = number(g.angle);
  j["stops"] = std::move(stops);
  return j;
}

J effect(const TextEffect& e) {
  J j = J::object();
  j["kind"] = word(e.kind, kEffectKinds);
  j["color"] = e.color;
  j["size"] = number(e.size);
  return j;
}

// The object begun with "x1", "y1", "x2" and "y2".
J corners(double x1, double y1, double x2, double y2) {
  // ordered_json keeps keys in insertion order, so whatever the caller adds to the returned object
  // follows these four.
  J j = J::object();
  j["x1"] = number(x1);
  j["y1"] = number(y1);
  j["x2"] = number(x2);
  j["y2"] = number(y2);
  return j;
}

// An unset colour is written as null, while gradient, bend, effect and attach are left out when
// unset or zero. Leaving them out loses nothing, because the matching read_fields does not require
// them and starts from a Text whose defaults are those same values.
J fields(const annotation::Text& t) {
  J j = J::object();
  j["x"] = number(t.x);
  j["y"] = number(t.y);
  j["text"] = t.text;
  j["role"] = word(t.role, kTextRoles);
  j["align"] = word(t.align, kAligns);
  j["rotation"] = number(t.rotation);
  j["size"] = number(t.size);
  j["bold"] = t.bold;
  j["italic"] = t.italic;
  j["color"] = color(t.color);
  if (t.gradient) j["gradient"] = gradient(*t.gradient);
  if (t.bend != 0.0) j["bend"] = number(t.bend);
  if (t.effect) j["effect"] = effect(*t.effect);
  if (t.attach) j["attach"] = attachment(*t.attach);
  return j;
}

// An empty style is left out; read_fields then keeps the default, which is also an empty string.
J fields(const annotation::Image& i) {
  J j = corners(i.x1, i.y1, i.x2, i.y2);
  j["asset"] = i.asset;
  j["rotation"] = number(i.rotation);
  if (!i.style.empty()) j["style"] = i.style;
  return j;
}

// Unlike the Text overload, this one writes "attach" even when there is none, as null.
J fields(const annotation::Shape& s) {
  J j = corners(s.x1, s.y1, s.x2, s.y2);
  j["kind"] = word(s.kind, kShapeKinds);
  j["label"] = s.label;
  j["serif"] = number(s.serif);
  j["rotation"] = number(s.rotation);
  j["color"] = color(s.color);
  j["flip"] = s.flip;
  j["attach"] = s.attach ? attachment(*s.attach) : J(nullptr);
  return j;
}

// Writes every field, including those still at their defaults, so stored arrows do not change if
// the defaults in annotation::Arrow are altered later.
J fields(const annotation::Arrow& a) {
  J j = corners(a.x1, a.y1, a.x2, a.y2);
  j["kind"] = word(a.kind, kArrowKinds);
  j["from"] = anchor(a.from);
  j["to"] = anchor(a.to);
  j["bow"] = number(a.bow);
  j["top"] = number(a.top);
  j["bottom"] = number(a.bottom);
  j["head_top"] = number(a.head_top);
  j["head_bottom"] = number(a.head_bottom);
  j["head_size"] = number(a.head_size);
  j["head_filled"] = a.head_filled;
  j["head_inset"] = number(a.head_inset);
  j["head_rounding"] = number(a.head_rounding);
  j["head_hollow"] = a.head_hollow;
  j["dashed"] = a.dashed;
  j["color"] = color(a.color);
  return j;
}

J item(const Annotation& a) {
  J j = J::object();
  // The variant index picks the key and std::visit picks the fields overload for the same
  // alternative. A new alternative therefore needs a word in kVariants and its own fields
  // overload, and also a read_fields overload and a branch in read_item.
  j[std::string(kVariants[a.index()])] = std::visit([](const auto& v) { return fields(v); }, a);
  return j;
}

// Unset entries are written as null instead of being skipped, since a position in the list is a
// slot number. With entries only for slots 0 and 2, the array still has three elements.
J optional_texts(const std::vector<std::optional<std::string>>& v) {
  J j = J::array();
  for (const auto& s : v) j.push_back(color(s));
  return j;
}

// ---- Reading -------------------------------------------------------------

template <typename Id>
Result<Id> read_id(Reader& r) {
  // The callback's argument is a position in kKeys, and kRequired holds such positions too. This
  // pattern recurs in the record readers below, so reordering kKeys means renumbering both
  // kRequired and the callback's cases.
  static constexpr std::array<std::string_view, 2> kKeys = {"index", "generation"};
  static constexpr std::array<std::size_t, 2> kRequired = {0, 1};
  Id id{};
  // Any type other than AtomId is reported as BondId, so using this template for a third id type
  // needs another name here.
  constexpr std::string_view kName = std::is_same_v<Id, AtomId> ? "struct AtomId" : "struct BondId";
  auto ok = json_reader::record(r, kName, kKeys, kRequired, [&](std::size_t i) -> Result<void> {
    auto n = r.integer<std::uint32_t>("u32");
    if (!n) return std::unexpected(std::move(n.error()));
    (i == 0 ? id.index : id.generation) = *n;
    return {};
  });
  if (!ok) return std::unexpected(std::move(ok.error()));
  return id;
}

// Assigns only on success; after an unknown word, out keeps the value it had.
template <typename E, std::size_t N>
Result<void> word_into(Reader& r, E& out, const std::array<std::string_view, N>& words) {
  auto v = read_word<E>(r, words);
  if (!v) return std::unexpected(std::move(v.error()));
  out = *v;
  return {};
}

Result<annotation::Attachment> read_attachment(Reader& r) {
  static constexpr std::array<std::string_view, 3> kKeys = {"atom", "x", "y"};
  static constexpr std::array<std::size_t, 3> kRequired = {0, 1, 2};
  annotation::Attachment a;
  auto ok = json_reader::record(r, "struct Attachment", kKeys, kRequired, [&](std::size_t i) -> Result<void> {
    if (i == 0) {
      auto id = read_id<AtomId>(r);
      if (!id) return std::unexpected(std::move(id.error()));
      a.atom = *id;
      return {};
    }
    // Both targets are doubles, so the conditional yields a reference to one of them and a single
    // call is enough.
    return read_into(r, i == 1 ? a.x : a.y);
  });
  if (!ok) return std::unexpected(std::move(ok.error()));
  return a;
}

// The optional does two jobs: it holds the result and records that a key has already been
// accepted, which is how an object with several keys is told from one with a single key.
Result<Anchor> read_anchor(Reader& r) {
  std::optional<Anchor> out;
  auto ok = r.members("enum Anchor", [&](std::string_view key) -> Result<void> {
    // Checked before the key's name, so a second key gives the length error even when it is also
    // unknown. The message says 2 because reading stops there, however many keys follow.
    if (out) return std::unexpected(r.error("invalid length 2, expected map with a single key"));
    if (key == "Atom" || key == "Bond") {
      if (key == "Atom") {
        auto id = read_id<AtomId>(r);
        if (!id) return std::unexpected(std::move(id.error()));
        out = Anchor::to_atom(*id);
      } else {
        auto id = read_id<BondId>(r);
        if (!id) return std::unexpected(std::move(id.error()));
        out = Anchor::to_bond(*id);
      }
      return {};
    }
    if (key != "LonePair")
      return std::unexpected(r.error("unknown variant `" + std::string(key) + "`, expected one of " +
                                     one_of(kAnchorKinds)));
    // Filled step by step by the tuple callback and copied to out only after both elements have
    // been read, so a half-read lone pair never becomes the result.
    Anchor pair = Anchor::to_lone_pair({}, 0);
    auto walked = json_reader::tuple(r, 2, [&](std::size_t i) -> Result<void> {
      if (i == 0) {
        auto id = read_id<AtomId>(r);
        if (!id) return std::unexpected(std::move(id.error()));
        pair.atom = *id;
        return {};
      }
      // Read as an 8-bit number to match Anchor::pair, which holds 0 to 255.
      auto n = r.integer<std::uint8_t>("u8");
      if (!n) return std::unexpected(std::move(n.error()));
      pair.pair = *n;
      return {};
    });
    if (!walked) return walked;
    out = pair;
    return {};
  });
  if (!ok) return std::unexpected(std::move(ok.error()));
  // For an empty object the callback never runs and no error arises there, so the missing variant
  // has to be caught here.
  if (!out) return std::unexpected(r.error("invalid length 0, expected map with a single key"));
  return *out;
}

Result<GradientStop> read_stop(Reader& r) {
  static constexpr std::array<std::string_view, 2> kKeys = {"offset", "color"};
  static constexpr std::array<std::size_t, 2> kRequired = {0, 1};
  GradientStop s;
  auto ok = json_reader::record(r, "struct GradientStop", kKeys, kRequired, [&](std::size_t i) -> Result<void> {
    // The two fields have different types, so the choice is between two calls, not between two
    // references as in read_attachment.
    return i == 0 ? read_into(r, s.offset) : read_into(r, s.color);
  });
  if (!ok) return std::unexpected(std::move(ok.error()));
  return s;
}

// Besides its stops, a gradient may be given as a "from" and a "to" colour,
// which stand for the two end stops when no stop is listed.
Result<TextGradient> read_gradient(Reader& r) {
  static constexpr std::array<std::string_view, 5> kKeys = {"kind", "angle", "stops", "from", "to"};
  TextGradient g;
  std::optional<std::string> from, to;
  // The list of required keys is empty. Keys that are absent leave a linear gradient with angle 0
  // and no stops, which the step after the walk completes.
  auto ok = json_reader::record(r, "struct TextGradientAny", kKeys, {}, [&](std::size_t i) -> Result<void> {
    switch (i) {
      case 0: return word_into(r, g.kind, kGradientKinds);
      case 1: return read_into(r, g.angle);
      case 2: {
        auto stops = json_reader::list<GradientStop>(r, [&] { return read_stop(r); });
        if (!stops) return std::unexpected(std::move(stops.error()));
        g.stops = std::move(*stops);
        return {};
      }
      case 3: return read_into(r, from);
      default: return read_into(r, to);
    }
  });
  if (!ok) return std::unexpected(std::move(ok.error()));
  // Done after the whole object has been read, so the order of the keys does not matter. With
  // "from" set to "#ff0000" and no "to", the stops are "#ff0000" at 0.0 and "#000000" at 1.0. When
  // at least one stop is listed, both end colours are ignored.
  if (g.stops.empty())
    g.stops = {GradientStop{0.0, from.value_or("#000000")}, GradientStop{1.0, to.value_or("#000000")}};
  return g;
}

Result<TextEffect> read_effect(Reader& r) {
  static constexpr std::array<std::string_view, 3> kKeys = {"kind", "color", "size"};
  static constexpr std::array<std::size_t, 3> kRequired = {0, 1, 2};
  TextEffect e;
  auto ok = json_reader::record(r, "struct TextEffect", kKeys, kRequired, [&](std::size_t i) -> Result<void> {
    switch (i) {
      case 0: return word_into(r, e.kind, kEffectKinds);
      case 1: return read_into(r, e.color);
      default: return read_into(r, e.size);
    }
  });
  if (!ok) return std::unexpected(std::move(ok.error()));
  return e;
}

// The caller passes a freshly constructed Text, so a key that is absent and not required keeps the
// default from the struct, such as 1.0 for size.
Result<void> read_fields(Reader& r, annotation::Text& t) {
  static constexpr std::array<std::string_view, 14> kKeys = {"x",    "y",      "text",     "role",   "align",
                                                             "rotation", "size", "bold",  "italic", "color",
                                                             "gradient", "bend", "effect", "attach"};
  // Covers "x" to "rotation". The keys from "size" onward may be missing, among them the four that
  // the writer sometimes leaves out.
  static constexpr std::array<std::size_t, 6> kRequired = {0, 1, 2, 3, 4, 5};
  return json_reader::record(r, "struct Text", kKeys, kRequired, [&](std::size_t i) -> Result<void> {
    switch (i) {
      case 0: return read_into(r, t.x);
      case 1: return read_into(r, t.y);
      case 2: return read_into(r, t.text);
      case 3: return word_into(r, t.role, kTextRoles);
      case 4: return word_into(r, t.align, kAligns);
      case 5: return read_into(r, t.rotation);
      case 6: return read_into(r, t.size);
      case 7: return read_into(r, t.bold);
      case 8: return read_into(r, t.italic);
      case 9: return read_into(r, t.color);
      // The optional fields go through nullable_into, with the reader for the inner value passed
      // as a callback.
      case 10: return nullable_into(r, t.gradient, [&] { return read_gradient(r); });
      case 11: return read_into(r, t.bend);
      case 12: return nullable_into(r, t.effect, [&] { return read_effect(r); });
      default: return nullable_into(r, t.attach, [&] { return read_attachment(r); });
    }
  });
}

Result<void> read_fields(Reader& r, annotation::Image& m) {
  static constexpr std::array<std::string_view, 7> kKeys = {"x1", "y1", "x2", "y2", "asset", "rotation", "style"};
  // Requires the corners and the asset; rotation and style fall back to 0.0 and an empty string.
  static constexpr std::array<std::size_t, 5> kRequired = {0, 1, 2, 3, 4};
  return json_reader::record(r, "struct Image", kKeys, kRequired, [&](std::size_t i) -> Result<void> {
    switch (i) {
      case 0: return read_into(r, m.x1);
      case 1: return read_into(r, m.y1);
      case 2: return read_into(r, m.x2);
      case 3: return read_into(r, m.y2);
      case 4: return read_into(r, m.asset);
      case 5: return read_into(r, m.rotation);
      default: return read_into(r, m.style);
    }
  });
}

Result<void> read_fields(Reader& r, annotation::Shape& s) {
  static constexpr std::array<std::string_view, 11> kKeys = {"x1",    "y1",       "x2",    "y2",   "kind",  "label",
                                                             "serif", "rotation", "color", "flip", "attach"};
  // Requires the corners, the kind and the label. Without the other keys a shape has serif 1.0, no
  // rotation, no colour, no flip and no attachment.
  static constexpr std::array<std::size_t, 6> kRequired = {0, 1, 2, 3, 4, 5};
  return json_reader::record(r, "struct Shape", kKeys, kRequired, [&](std::size_t i) -> Result<void> {
    switch (i) {
      case 0: return read_into(r, s.x1);
      case 1: return read_into(r, s.y1);
      case 2: return read_into(r, s.x2);
      case 3: return read_into(r, s.y2);
      case 4: return word_into(r, s.kind, kShapeKinds);
      case 5: return read_into(r, s.label);
      case 6: return read_into(r, s.serif);
      case 7: return read_into(r, s.rotation);
      case 8: return read_into(r, s.color);
      case 9: return read_into(r, s.flip);
      default: return nullable_into(r, s.attach, [&] { return read_attachment(r); });
    }
  });
}

Result<void> read_fields(Reader& r, annotation::Arrow& a) {
  static constexpr std::array<std::string_view, 19> kKeys = {
      "x1",        "y1",          "x2",        "y2",         "kind",          "from",        "to",
      "bow",       "top",         "bottom",    "head_top",   "head_bottom",   "head_size",   "head_filled",
      "head_inset", "head_rounding", "head_hollow", "dashed", "color"};
  // Positions 5 and 6, "from" and "to", are skipped because an arrow may have free ends, while 7,
  // "bow", is required. The line widths and head settings after it fall back to the defaults of
  // annotation::Arrow.
  static constexpr std::array<std::size_t, 6> kRequired = {0, 1, 2, 3, 4, 7};
  return json_reader::record(r, "struct Arrow", kKeys, kRequired, [&](std::size_t i) -> Result<void> {
    switch (i) {
      case 0: return read_into(r, a.x1);
      case 1: return read_into(r, a.y1);
      case 2: return read_into(r, a.x2);
      case 3: return read_into(r, a.y2);
      case 4: return word_into(r, a.kind, kArrowKinds);
      case 5: return nullable_into(r, a.from, [&] { return read_anchor(r); });
      case 6: return nullable_into(r, a.to, [&] { return read_anchor(r); });
      case 7: return read_into(r, a.bow);
      case 8: return read_into(r, a.top);
      case 9: return read_into(r, a.bottom);
      case 10: return read_into(r, a.head_top);
      case 11: return read_into(r, a.head_bottom);
      case 12: return read_into(r, a.head_size);
      case 13: return read_into(r, a.head_filled);
      case 14: return read_into(r, a.head_inset);
      case 15: return read_into(r, a.head_rounding);
      case 16: return read_into(r, a.head_hollow);
      case 17: return read_into(r, a.dashed);
      default: return read_into(r, a.color);
    }
  });
}

// An item: an object whose one key names the variant and holds its fields.
Result<Annotation> read_item(Reader& r) {
  // Empty until one variant has been read completely; as in read_anchor, it also serves to detect
  // a second key.
  std::optional<Annotation> out;
  auto ok = r.members("map with a single key", [&](std::string_view key) -> Result<void> {
    if (out) return std::unexpected(r.error("invalid length 2, expected map with a single key"));
    // Takes a default-constructed alternative by value, and its type selects the read_fields
    // overload. The value is moved into out only on success, so an item with a bad field yields
    // the error and no partly filled annotation.
    const auto fill = [&](auto v) -> Result<void> {
      if (auto done = read_fields(r, v); !done) return done;
      out = std::move(v);
      return {};
    };
    if (key == "Text") return fill(annotation::Text{});
    if (key == "Image") return fill(annotation::Image{});
    if (key == "Shape") return fill(annotation::Shape{});
    if (key == "Arrow") return fill(annotation::Arrow{});
    return std::unexpected(r.error("unknown variant `" + std::string(key) + "`, expected one of " + one_of(kVariants)));
  });
  if (!ok) return std::unexpected(std::move(ok.error()));
  if (!out) return std::unexpected(r.error("invalid length 0, expected map with a single key"));
  return std::move(*out);
}

Result<NamedStyle> read_named_style(Reader& r) {
  static constexpr std::array<std::string_view, 3> kKeys = {"id", "name", "props"};
  static constexpr std::array<std::size_t, 3> kRequired = {0, 1, 2};
  NamedStyle s;
  auto ok = json_reader::record(r, "struct NamedStyle", kKeys, kRequired, [&](std::size_t i) -> Result<void> {
    // Positions 0, 1 and 2 select id, name and props. All three are plain strings, and props is
    // stored as it stands without being parsed.
    return read_into(r, i == 0 ? s.id : i == 1 ? s.name : s.props);
  });
  if (!ok) return std::unexpected(std::move(ok.error()));
  return s;
}

// The slot rules every store operation relies on: one generation per slot,
// and every free entry an empty slot in range, listed once.
Result<void> check_slots(const Reader& r, const Annotations& a) {
  // Has to pass before the loop below means anything, since slots are addressed by the same index
  // in both lists. Annotations::ids and iter walk only up to the shorter list, so a missing
  // generation would hide a live item.
  if (a.generations.size() != a.items.size())
    return std::unexpected(r.error("invalid length " + std::to_string(a.generations.size()) +
                                   ", expected one generation for each of the " + std::to_string(a.items.size()) +
                                   " slots"));
  // One flag per slot, set when the slot is first met in the free list, so duplicates are found in
  // a single pass.
  std::vector<char> listed(a.items.size(), 0);
  for (const std::uint32_t s : a.free) {
    const std::string slot = "invalid value: free slot " + std::to_string(s);
    // The range test comes first because the two tests after it index by s. With three slots of
    // which only slot 1 is empty, a free list of 1 passes, 3 is out of range, 0 is occupied, and 1
    // listed twice fails at the second entry. An empty slot that is not listed is accepted.
    if (s >= a.items.size())
      return std::unexpected(r.error(slot + ", expected a slot below " + std::to_string(a.items.size())));
    if (a.items[s]) return std::unexpected(r.error(slot + ", expected an empty slot"));
    if (listed[s]) return std::unexpected(r.error(slot + ", expected each free slot once"));
    listed[s] = 1;
  }
  return {};
}

}  // namespace

// JSON has no form for NaN or infinity, and the library would print them as null where a number is
// expected. They are written as 0.0 instead, so such a value does not survive a round trip.
J number(double v) { return J(std::isfinite(v) ? v : 0.0); }

J write(const Annotations& store) {
  J items = J::array();
  // Empty slots stay in the array as null. Dropping them would shift later items to other indexes
  // and break the AnnotationId values, the generations and the side lists that refer to slots by
  // position.
  for (const auto& slot : store.items) items.push_back(slot ? item(*slot) : J(nullptr));
  J hidden = J::array();
  // Copies each element into a real bool, because std::vector<bool> hands out proxy objects
  // instead of references to bool.
  for (const bool h : store.hidden) hidden.push_back(h);

  J j = J::object();
  j["items"] = std::move(items);
  j["generations"] = store.generations;
  j["free"] = store.free;
  j["uids"] = optional_texts(store.uids);
  j["hidden"] = std::move(hidden);
  // A styles list with no entry set is left out altogether and reads back as an empty list. The
  // meaning is the same, because a slot past the end of a side list has no entry. The uids and
  // hidden lists are written even when empty.
  const bool some_style = std::any_of(store.styles.begin(), store.styles.end(), [](const auto& s) { return s; });
  if (some_style) j["styles"] = optional_texts(store.styles);
  if (!store.named_styles.empty()) {
    J styles = J::array();
    for (const NamedStyle& s : store.named_styles) {
      J style = J::object();
      style["id"] = s.id;
      style["name"] = s.name;
      style["props"] = s.props;
      styles.push_back(std::move(style));
    }
    j["named_styles"] = std::move(styles);
  }
  return j;
}

// Reads one store from the caller's reader and does not call finish, so more text may follow it.
// Only items, generations and free are required; the side lists and named styles stay empty when
// absent.
Result<Annotations> read(Reader& r) {
  static constexpr std::array<std::string_view, 7> kKeys = {"items",  "generations", "free",        "uids",
                                                            "hidden", "styles",      "named_styles"};
  static constexpr std::array<std::size_t, 3> kRequired = {0, 1, 2};
  Annotations a;
  // Shared by uids and styles, whose entries are each a string or null, the form that
  // optional_texts writes.
  const auto optional_text = [&] { return json_reader::nullable(r, [&] { return r.string(); }); };
  auto ok = json_reader::record(r, "struct Annotations", kKeys, kRequired, [&](std::size_t i) -> Result<void> {
    switch (i) {
      case 0: return list_into(r, a.items, [&] { return json_reader::nullable(r, [&] { return read_item(r); }); });
      case 1: return list_into(r, a.generations, [&] { return r.integer<std::uint32_t>("u32"); });
      case 2: return list_into(r, a.free, [&] { return r.integer<std::uint32_t>("u32"); });
      case 3: return list_into(r, a.uids, optional_text);
      case 4: {
        auto v = json_reader::list<bool>(r, [&] { return r.boolean(); });
        if (!v) return std::unexpected(std::move(v.error()));
        a.hidden.assign(v->begin(), v->end());
        return {};
      }
      case 5: return list_into(r, a.styles, optional_text);
      default: return list_into(r, a.named_styles, [&] { return read_named_style(r); });
    }
  });
  if (!ok) return std::unexpected(std::move(ok.error()));
  // Has to wait until the whole object has been read, because the check compares three lists and
  // their keys may come in any order.
  if (auto checked = check_slots(r, a); !checked) return std::unexpected(std::move(checked.error()));
  return a;
}

// For a text that holds a store and nothing else. An error from read is returned first, and finish
// is called only after a complete store; if it fails, its error is returned and the store is
// discarded.
Result<Annotations> parse(std::string_view text) {
  Reader r{text};
  auto store = read(r);
  if (!store) return store;
  if (auto end = r.finish(); !end) return std::unexpected(std::move(end.error()));
  return store;
}

}  // namespace kelvane::annotation_json
