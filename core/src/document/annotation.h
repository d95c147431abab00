// Free-standing drawing annotations (texts, pictures, shapes, arrows) and the
// generational store that holds them beside a document's molecule.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "model/molecule.h"

namespace kelvane {

struct AnnotationId {
  std::uint32_t index = 0;
  std::uint32_t generation = 0;
  friend constexpr bool operator==(const AnnotationId&, const AnnotationId&) = default;
  friend constexpr auto operator<=>(const AnnotationId&, const AnnotationId&) = default;
};

enum class TextRole : std::uint8_t { Caption = 0, Conditions = 1, CompoundLabel = 2, Title = 3 };
enum class Align : std::uint8_t { Start = 0, Center = 1, End = 2 };

enum class ArrowKind : std::uint8_t {
  Forward = 0,
  Equilibrium = 1,
  EquilibriumForward = 2,
  EquilibriumBackward = 3,
  Resonance = 4,
  Retrosynthetic = 5,
  ElectronPair = 6,
  SingleElectron = 7,
  Plain = 8,
  NoReaction = 9,
  Dashed = 10,
  Dipole = 11,
};

enum class ShapeKind : std::uint8_t {
  Bracket = 0,
  Parenthesis = 1,
  Box = 2,
  Ellipse = 3,
  Orbital = 4,
  OrbitalS = 5,
  OrbitalD = 6,
  OrbitalSp3 = 7,
  OrbitalSp = 8,
  OrbitalSp2 = 9,
  OrbitalSpSet = 10,
  OrbitalSp2Set = 11,
  OrbitalSp3Set = 12,
  OrbitalPi = 13,
  OrbitalPz = 14,
  OrbitalDxy = 15,
  OrbitalDxz = 16,
  OrbitalDyz = 17,
  OrbitalDz2 = 18,
  OrbitalFz3 = 19,
  OrbitalFxyz = 20,
  OrbitalFx3 = 21,
  Nfpa = 22,
  GhsLabel = 23,
  Keycap = 24,
  Panel = 25,
  MoDiagram = 26,
  Beaker = 27,
  Erlenmeyer = 28,
  RoundBottom = 29,
  TestTube = 30,
  Cylinder = 31,
  SepFunnel = 32,
  Funnel = 33,
  Condenser = 34,
  Thermometer = 35,
  TlcPlate = 36,
  Pictogram = 37,
  Icon = 38,
  Brush = 39,
  Problem = 40,
  Equation = 41,
  Physics = 42,
  Mark = 43,
  Vector = 44,
};

enum class TextEffectKind : std::uint8_t { Shadow = 0, Glow = 1, Blur = 2 };
enum class GradientKind : std::uint8_t { Linear = 0, Radial = 1 };

// What one end of an arrow is fixed to: an atom, a bond, or a numbered lone
// pair on an atom. Only the fields of the kind in use are meaningful.
struct Anchor {
  enum class Kind : std::uint8_t { Atom = 0, Bond = 1, LonePair = 2 };
  Kind kind = Kind::Atom;
  AtomId atom{};
  BondId bond{};
  std::uint8_t pair = 0;

  static Anchor to_atom(AtomId a) { return Anchor{Kind::Atom, a, {}, 0}; }
  static Anchor to_bond(BondId b) { return Anchor{Kind::Bond, {}, b, 0}; }
  static Anchor to_lone_pair(AtomId a, std::uint8_t n) { return Anchor{Kind::LonePair, a, {}, n}; }
  friend bool operator==(const Anchor&, const Anchor&) = default;
};

struct TextEffect {
  TextEffectKind kind = TextEffectKind::Shadow;
  std::string color;
  double size = 0.0;
  friend bool operator==(const TextEffect&, const TextEffect&) = default;
};

struct GradientStop {
  double offset = 0.0;
  std::string color;
  friend bool operator==(const GradientStop&, const GradientStop&) = default;
};

struct TextGradient {
  GradientKind kind = GradientKind::Linear;
  double angle = 0.0;
  std::vector<GradientStop> stops;
  friend bool operator==(const TextGradient&, const TextGradient&) = default;
};

struct NamedStyle {
  std::string id;
  std::string name;
  std::string props;
  friend bool operator==(const NamedStyle&, const NamedStyle&) = default;
};

namespace annotation {

// Ties a text or shape to an atom; x and y are the atom's position when the
// tie was made.
struct Attachment {
  AtomId atom{};
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(const Attachment&, const Attachment&) = default;
};

struct Text {
  double x = 0.0;
  double y = 0.0;
  std::string text;
  TextRole role = TextRole::Caption;
  Align align = Align::Start;
  double rotation = 0.0;
  double size = 1.0;
  bool bold = false;
  bool italic = false;
  std::optional<std::string> color;
  std::optional<TextGradient> gradient;
  double bend = 0.0;
  std::optional<TextEffect> effect;
  std::optional<Attachment> attach;
  friend bool operator==(const Text&, const Text&) = default;
};

struct Image {
  double x1 = 0.0;
  double y1 = 0.0;
  double x2 = 0.0;
  double y2 = 0.0;
  std::string asset;
  double rotation = 0.0;
  std::string style;
  friend bool operator==(const Image&, const Image&) = default;
};

struct Shape {
  double x1 = 0.0;
  double y1 = 0.0;
  double x2 = 0.0;
  double y2 = 0.0;
  ShapeKind kind = ShapeKind::Bracket;
  std::string label;
  double serif = 1.0;
  double rotation = 0.0;
  std::optional<std::string> color;
  bool flip = false;
  std::optional<Attachment> attach;
  friend bool operator==(const Shape&, const Shape&) = default;
};

// The defaults are those of a freshly made arrow.
struct Arrow {
  double x1 = 0.0;
  double y1 = 0.0;
  double x2 = 0.0;
  double y2 = 0.0;
  ArrowKind kind = ArrowKind::Forward;
  std::optional<Anchor> from;
  std::optional<Anchor> to;
  double bow = 0.0;
  double top = 1.0;
  double bottom = 1.0;
  double head_top = 1.0;
  double head_bottom = 1.0;
  double head_size = 1.0;
  bool head_filled = true;
  double head_inset = 0.0;
  double head_rounding = 0.0;
  bool head_hollow = false;
  bool dashed = false;
  std::optional<std::string> color;
  friend bool operator==(const Arrow&, const Arrow&) = default;
};

}  // namespace annotation

// Inserts into a generational slot list (annotations, comments, groups): the
// most recently freed slot is reused with its generation raised by one,
// otherwise a slot with generation 0 is appended. Returns (slot, generation).
// A free entry that names no empty slot, which only a damaged file can
// produce, is dropped rather than overwriting a live record.
template <typename T>
std::pair<std::uint32_t, std::uint32_t> slot_insert(std::vector<std::optional<T>>& slots,
                                                    std::vector<std::uint32_t>& generations,
                                                    std::vector<std::uint32_t>& free, T value) {
  while (!free.empty() && (free.back() >= slots.size() || free.back() >= generations.size() ||
                           slots[free.back()].has_value()))
    free.pop_back();
  if (!free.empty()) {
    const std::uint32_t s = free.back();
    free.pop_back();
    slots[s] = std::move(value);
    generations[s] += 1;  // wraps at 2^32
    return {s, generations[s]};
  }
  generations.resize(slots.size(), 0);
  slots.emplace_back(std::move(value));
  generations.push_back(0);
  return {static_cast<std::uint32_t>(slots.size() - 1), 0};
}

using Annotation = std::variant<annotation::Text, annotation::Image, annotation::Shape, annotation::Arrow>;

// Generational slot store. The side lists `uids`, `hidden` and `styles` are
// indexed by slot but may be shorter than `items`; a slot past their end has
// no entry. They and `named_styles` are kept, copied and cleared on reuse,
// never interpreted.
struct Annotations {
  std::vector<std::optional<Annotation>> items;
  std::vector<std::uint32_t> generations;
  std::vector<std::uint32_t> free;
  std::vector<std::optional<std::string>> uids;
  std::vector<bool> hidden;
  std::vector<std::optional<std::string>> styles;
  std::vector<NamedStyle> named_styles;

  // Stores the annotation in the most recently freed slot (generation raised)
  // or in a new slot with generation 0.
  void add(Annotation annotation);

  bool is_live(AnnotationId id) const {
    return id.index < items.size() && id.index < generations.size() && items[id.index].has_value() &&
           generations[id.index] == id.generation;
  }
  const Annotation* get(AnnotationId id) const { return is_live(id) ? &*items[id.index] : nullptr; }
  Annotation* get_mut(AnnotationId id) { return is_live(id) ? &*items[id.index] : nullptr; }

  // Occupied slots in slot order.
  std::vector<AnnotationId> ids() const;
  std::vector<std::pair<AnnotationId, const Annotation*>> iter() const;
};

}  // namespace kelvane

template <>
struct std::hash<kelvane::AnnotationId> {
  std::size_t operator()(const kelvane::AnnotationId& a) const noexcept {
    return std::hash<std::uint64_t>()((static_cast<std::uint64_t>(a.index) << 32) | a.generation);
  }
};
