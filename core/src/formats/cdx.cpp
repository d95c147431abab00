/*
 * Turns CDXML text into binary CDX in two halves that share the Object tree. cdxml::tree pulls
 * events from the XML reader, types each known attribute by its entry in the property table, and
 * hangs finished elements on their parents. write_object then walks that tree and appends each
 * object's tag, id and properties, choosing the byte layout from both the held value and the
 * property's type. Between the two, max_id and walk number the objects that came without an id;
 * the encoder writes ids as they stand, so numbering has to be done first. A value that cannot be
 * typed or encoded is dropped quietly, while broken nesting makes tree fail.
 */
#include "formats/cdx.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <span>

#include "text/text.h"

namespace kelvane::formats::cdx {

namespace {

// ---- Enumeration words ----------------------------------------------------

struct Word {
  std::string_view word;
  std::int64_t value;
};

constexpr Word kNoGo[] = {{"Unspecified", 0}, {"None", 1}, {"Cross", 2}, {"Hash", 3}};
constexpr Word kRadical[] = {{"None", 0}, {"Singlet", 1}, {"Doublet", 2}, {"Triplet", 3}};
constexpr Word kDisplay[] = {{"Solid", 0},           {"Dash", 1},           {"Hash", 2},
                             {"WedgedHashBegin", 3}, {"WedgedHashEnd", 4},  {"Bold", 5},
                             {"WedgeBegin", 6},      {"WedgeEnd", 7},       {"Wavy", 8},
                             {"HollowWedgeBegin", 9}, {"HollowWedgeEnd", 10}, {"WavyWedgeBegin", 11},
                             {"WavyWedgeEnd", 12},   {"Dot", 13},           {"DashDot", 14}};
// "Generic" is how this program's CDXML writes an unspecified atom; in binary
// that is a generic nickname, never a plain element node.
constexpr Word kNodeType[] = {{"Unspecified", 0},
                              {"Element", 1},
                              {"ElementList", 2},
                              {"ElementListNickname", 3},
                              {"Nickname", 4},
                              {"Fragment", 5},
                              {"Formula", 6},
                              {"GenericNickname", 7},
                              {"AnonymousAlternativeGroup", 8},
                              {"NamedAlternativeGroup", 9},
                              {"MultiAttachment", 10},
                              {"VariableAttachment", 11},
                              {"ExternalConnectionPoint", 12},
                              {"LinkNode", 13},
                              {"Generic", 7}};
constexpr Word kGraphicType[] = {{"Undefined", 0}, {"Line", 1},    {"Arc", 2},     {"Rectangle", 3},
                                 {"Oval", 4},      {"Orbital", 5}, {"Bracket", 6}, {"Symbol", 7}};
constexpr Word kBracketType[] = {{"RoundPair", 0}, {"SquarePair", 1}, {"CurlyPair", 2},
                                 {"Square", 3},    {"Curly", 4},      {"Round", 5}};
constexpr Word kArrowHead[] = {{"Unspecified", 0}, {"None", 1}, {"Full", 2}, {"HalfLeft", 3}, {"HalfRight", 4}};
constexpr Word kArrowHeadType[] = {{"Unspecified", 0}, {"Solid", 1}, {"Hollow", 2}, {"Angle", 3}};
constexpr Word kEnhancedStereoType[] = {{"Unspecified", 0}, {"None", 1}, {"Absolute", 2}, {"Or", 3}, {"And", 4}};
// Positions the user chose, as opposed to the automatic ones (0 to 2).
constexpr Word kDoublePosition[] = {{"Center", 0x0100}, {"Right", 0x0101}, {"Left", 0x0102}};

// Flag words: a value of several words combines their flags.
constexpr Word kOrder[] = {{"1", 0x0001},     {"2", 0x0002},     {"3", 0x0004},      {"4", 0x0008},
                           {"5", 0x0010},     {"6", 0x0020},     {"0.5", 0x0040},    {"1.5", 0x0080},
                           {"2.5", 0x0100},   {"3.5", 0x0200},   {"4.5", 0x0400},    {"5.5", 0x0800},
                           {"dative", 0x1000}, {"hydrogen", 0x4000}, {"any", -1}};
constexpr Word kArrowType[] = {{"NoHead", 0},     {"HalfHead", 1}, {"FullHead", 2},      {"Resonance", 4},
                               {"Equilibrium", 8}, {"Hollow", 16}, {"RetroSynthetic", 32}};
constexpr Word kOvalType[] = {{"Plain", 0},  {"Circle", 1}, {"Shaded", 2},   {"Filled", 4},
                              {"Dashed", 8}, {"Bold", 16},  {"Shadowed", 32}};
constexpr Word kRectangleType[] = {{"Plain", 0},   {"RoundEdge", 1}, {"Shadow", 2}, {"Shaded", 4},
                                   {"Filled", 8}, {"Dashed", 16},   {"Bold", 32}};
constexpr Word kLineType[] = {{"Solid", 0}, {"Dashed", 1}, {"Bold", 2}, {"Wavy", 4}};

// The words of a property that takes exactly one of them; an empty span means the property is not
// of this kind. Names are compared exactly, which works because make_object passes the table's own
// spelling, whatever case the file used. The spans point at static arrays, so they stay valid
// after the return.
std::span<const Word> single_words(std::string_view property) {
  if (property == "NoGo") return kNoGo;
  if (property == "Radical") return kRadical;
  if (property == "Display" || property == "Display2") return kDisplay;
  if (property == "NodeType") return kNodeType;
  if (property == "GraphicType") return kGraphicType;
  if (property == "BracketType") return kBracketType;
  if (property == "ArrowHeadHead" || property == "ArrowHeadTail") return kArrowHead;
  if (property == "ArrowHeadType") return kArrowHeadType;
  if (property == "EnhancedStereoType") return kEnhancedStereoType;
  if (property == "DoublePosition") return kDoublePosition;
  return {};
}

// The same lookup for properties whose value may list several words, each contributing its bits.
std::span<const Word> flag_words(std::string_view property) {
  if (property == "Order") return kOrder;
  if (property == "ArrowType") return kArrowType;
  if (property == "OvalType") return kOvalType;
  if (property == "RectangleType") return kRectangleType;
  if (property == "LineType") return kLineType;
  return {};
}

// The match is case-sensitive, so "solid" finds nothing where "Solid" gives 0.
std::optional<std::int64_t> word_value(std::span<const Word> words, std::string_view w) {
  for (const Word& x : words)
    if (x.word == w) return x.value;
  return std::nullopt;
}

// The number for a worded value, or none when the property has no word list or a word is unknown.
// None is not final: typed then tries the property's declared type, so a Radical written as "2"
// can still be read as a number.
std::optional<std::int64_t> enumerated(std::string_view property, std::string_view value) {
  if (const auto single = single_words(property); !single.empty()) return word_value(single, value);
  const auto flags = flag_words(property);
  if (flags.empty()) return std::nullopt;
  std::int64_t out = 0;
  for (const std::string_view w : text::split_white(value)) {
    const auto v = word_value(flags, w);
    if (!v) return std::nullopt;
    // "1 2" for Order gives 0x0001 | 0x0002 = 3. "any" is -1, with every bit set, so it absorbs
    // whatever it is combined with. One unknown word rejects the whole value, not just itself.
    out |= *v;
  }
  return out;
}

// ---- Typing ---------------------------------------------------------------

std::optional<double> finite(std::string_view s) {
  const auto v = text::parse_f64(text::trim(s));
  // Infinities and NaN are refused here because the rounding and integer conversions further on
  // need a real number.
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

// One bad token rejects the whole list, since leaving it out would shift the numbers after it into
// the wrong places. A text without tokens gives an empty list, not a failure.
std::optional<std::vector<double>> finite_list(std::string_view s) {
  std::vector<double> out;
  for (const std::string_view token : text::split_white(s)) {
    const auto v = finite(token);
    if (!v) return std::nullopt;
    out.push_back(*v);
  }
  return out;
}

// Turns an attribute's text into a Value, or none when it does not fit. Words are tried first,
// then the one property with its own scale, then the declared type.
std::optional<Value> typed(std::string_view property, Ty ty, std::string_view value) {
  if (const auto v = enumerated(property, value)) return Value{*v};
  // Held as a whole number of tenths: "90.25" becomes 902.5 and rounds to 903. The result is an
  // integer, so property_data encodes it only if the table gives the property an integer type.
  if (property == "AngularSize") {
    const auto v = finite(value);
    if (!v) return std::nullopt;
    return Value{text::saturate<std::int64_t>(std::round(*v * 10))};
  }
  switch (ty) {
    case Ty::Int:
    case Ty::UInt: {
      const auto v = finite(value);
      if (!v) return std::nullopt;
      // Fractions are cut toward zero, so "2.9" gives 2 and "-1.7" gives -1.
      return Value{text::saturate<std::int64_t>(std::trunc(*v))};
    }
    case Ty::Float64:
    case Ty::Coordinate: {
      const auto v = finite(value);
      if (!v) return std::nullopt;
      return Value{*v};
    }
    case Ty::Point2:
    case Ty::Point3:
    case Ty::Rect: {
      const auto v = finite_list(value);
      if (!v) return std::nullopt;
      if (ty == Ty::Point2 && v->size() == 2) return Value{Point{(*v)[0], (*v)[1]}};
      if (ty == Ty::Point3 && v->size() == 3) return Value{Point3{(*v)[0], (*v)[1], (*v)[2]}};
      if (ty == Ty::Rect && v->size() == 4) return Value{Rect{{(*v)[0], (*v)[1], (*v)[2], (*v)[3]}}};
      // The count must match the type exactly; a Point2 with three numbers is refused, not
      // shortened.
      return std::nullopt;
    }
    case Ty::String: return Value{std::string(value)};
    case Ty::Boolean:
    // Anything other than these two spellings counts as false, without an error. A false Implied
    // value is later left out by property_data, because that type is expressed by presence alone.
    case Ty::Implied: return Value{value == "yes" || value == "true"};
    case Ty::Ids:
    case Ty::CountedIds: {
      Ids ids;
      for (const std::string_view token : text::split_white(value)) {
        const auto id = text::parse_int<std::uint32_t>(token);
        if (!id) return std::nullopt;
        ids.ids.push_back(*id);
      }
      return Value{std::move(ids)};
    }
    case Ty::CurvePoints: {
      const auto v = finite_list(value);
      if (!v) return std::nullopt;
      Points points;
      // Numbers are taken in pairs and an odd last one is ignored: "1 2 3" gives the single point
      // (1, 2).
      for (std::size_t i = 0; i + 1 < v->size(); i += 2) points.points.push_back({(*v)[i], (*v)[i + 1]});
      return Value{std::move(points)};
    }
    case Ty::ColorTable:
    case Ty::FontTable:
    case Ty::FontStyle:
    // These have no attribute text to read. Colour and font tables are collected from their own
    // elements by cdxml::tree and attached to the root there.
    case Ty::Unformatted: return std::nullopt;
  }
  return std::nullopt;
}

// ---- Encoding -------------------------------------------------------------

void put(std::string& out, std::uint64_t v, int bytes) {
  // Lowest byte first, so 0x1234 in two bytes is 34 12. Higher bytes that do not fit are dropped,
  // so callers check the range where it matters.
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void put_fixed(std::string& out, double v) {
  // 1.5 becomes 98304 (0x00018000) and is written 00 80 01 00. The integer part has 16 bits
  // including the sign, so values outside about -32768 to 32768 are saturated instead of wrapping
  // round.
  const std::int32_t f = text::saturate<std::int32_t>(std::round(v * 65536.0));
  put(out, static_cast<std::uint32_t>(f), 4);
}

// Writes an integer in its table width, but falls back to four bytes when it does not fit: 300 in
// an unsigned one-byte property is written 2C 01 00 00. That stays readable because open_object
// records the actual data length before the data.
void put_integer(std::string& out, std::int64_t v, int width, bool is_unsigned) {
  if (width == 1 || width == 2) {
    // For one byte the bounds are 0 to 255 unsigned and -128 to 127 signed. A negative value in an
    // unsigned property therefore always takes the four-byte form.
    const std::int64_t lo = is_unsigned ? 0 : -(std::int64_t{1} << (8 * width - 1));
    const std::int64_t hi = is_unsigned ? (std::int64_t{1} << (8 * width)) - 1 : (std::int64_t{1} << (8 * width - 1)) - 1;
    if (v >= lo && v <= hi) {
      put(out, static_cast<std::uint64_t>(v), width);
      return;
    }
  }
  put(out, static_cast<std::uint64_t>(v), 4);
}

// A styled string: every character one byte, subscript and superscript digits
// and signs as plain ones with a face that says so.
void put_styled(std::string& out, std::string_view s) {
  constexpr std::uint16_t kSubscript = 0x20, kSuperscript = 0x40;
  std::string bytes;
  std::vector<std::uint16_t> faces;
  for (const char32_t c : text::decode(s)) {
    // Characters outside the first 256 code points that get no face below are written as a
    // question mark, which keeps one byte per character.
    char b = '?';
    std::uint16_t face = 0;
    if (c >= U'\u2080' && c <= U'\u2089') {
      b = static_cast<char>('0' + (c - U'\u2080'));
      face = kSubscript;
    } else if (c == U'\u2070' || (c >= U'\u2074' && c <= U'\u2079')) {
      b = static_cast<char>('0' + (c - U'\u2070'));
      // Superscript 0 and 4 to 9 sit at U+2070 plus the digit. 1, 2 and 3 lie elsewhere, below
      // 256, so their branch has to come before the general one or they would be written as plain
      // characters without a face.
      face = kSuperscript;
    } else if (c == U'\u00b9' || c == U'\u00b2' || c == U'\u00b3') {
      b = c == U'\u00b9' ? '1' : c == U'\u00b2' ? '2' : '3';
      face = kSuperscript;
    } else if (c == U'\u207a' || c == U'\u207b') {
      b = c == U'\u207a' ? '+' : '-';
      face = kSuperscript;
    } else if (c < 256) {
      b = static_cast<char>(c);
    }
    bytes += b;
    faces.push_back(face);
  }
  // Each run is the index where a face begins and the face itself; it holds until the next run.
  // "H₂O" becomes the bytes H2O with runs at 0 (plain), 1 (subscript) and 2 (plain). Character and
  // byte indexes agree because each character gave one byte.
  std::vector<std::pair<std::size_t, std::uint16_t>> runs;
  // A text with no raised or lowered character gets no runs at all, so just a zero count precedes
  // its bytes.
  if (std::any_of(faces.begin(), faces.end(), [](std::uint16_t f) { return f != 0; }))
    for (std::size_t i = 0; i < faces.size(); ++i)
      if (runs.empty() || runs.back().second != faces[i]) runs.emplace_back(i, faces[i]);
  put(out, runs.size(), 2);
  for (const auto& [offset, face] : runs) {
    put(out, offset, 2);
    put(out, 3, 2);  // font id
    put(out, face, 2);
    put(out, 200, 2);  // size, in twentieths of a point
    put(out, 0, 2);    // colour
  }
  out += bytes;
}

// A colour component: the two hexadecimal digits at `at` of "rrggbb"
// (missing or invalid digits count as 0), widened to 16 bits.
std::uint16_t component(std::string_view hex, std::size_t at) {
  auto digit = [&](std::size_t i) -> unsigned {
    if (i >= hex.size()) return 0;
    const char c = hex[i];
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    return 0;
  };
  // Multiplying by 257 repeats the byte in both halves, so ff becomes 0xFFFF and 80 becomes
  // 0x8080, and full intensity stays full.
  return static_cast<std::uint16_t>((digit(at) * 16 + digit(at + 1)) * 257);
}

// The largest number a two-byte count or length can hold. Longer lists and font names make
// property_data give up, since a truncated count would misdescribe the data after it.
constexpr std::size_t kMaxCount = 65535;

// The data of one property, or nothing when the pair of value and type has
// no encoding.
std::optional<std::string> property_data(const Value& value, Ty ty, std::string_view name, const Tables& t) {
  std::string d;
  // The held alternative picks the branch and the type must agree with it; a mismatch yields
  // nothing. An empty string is a different result from nothing: it means the property is written
  // with zero bytes of data.
  if (const auto* i = std::get_if<std::int64_t>(&value)) {
    if (ty != Ty::Int && ty != Ty::UInt) return std::nullopt;
    const auto w = t.widths.find(name);
    put_integer(d, *i, w == t.widths.end() ? 4 : w->second, ty == Ty::UInt);
  } else if (const auto* f = std::get_if<double>(&value)) {
    if (ty == Ty::Float64) {
      std::uint64_t bits = 0;
      static_assert(sizeof bits == sizeof *f);
      std::memcpy(&bits, f, sizeof bits);
      put(d, bits, 8);
    } else if (ty == Ty::Coordinate) {
      put_fixed(d, *f);
    } else {
      return std::nullopt;
    }
  } else if (const auto* b = std::get_if<bool>(&value)) {
    if (ty == Ty::Boolean) put(d, *b ? 1 : 0, 1);
    else if (ty != Ty::Implied || !*b) return std::nullopt;
  } else if (const auto* p = std::get_if<Point>(&value)) {
    if (ty != Ty::Point2) return std::nullopt;
    // Two-dimensional points go out y before x, as do curve points below, while three-dimensional
    // ones keep the order x, y, z.
    put_fixed(d, p->y);
    put_fixed(d, p->x);
  } else if (const auto* p3 = std::get_if<Point3>(&value)) {
    if (ty != Ty::Point3) return std::nullopt;
    put_fixed(d, p3->x);
    put_fixed(d, p3->y);
    put_fixed(d, p3->z);
  } else if (const auto* r = std::get_if<Rect>(&value)) {
    if (ty != Ty::Rect) return std::nullopt;
    // CDXML writes left, top, right, bottom; the binary form is top, left,
    // bottom, right.
    for (const int i : {1, 0, 3, 2}) put_fixed(d, r->v[i]);
  } else if (const auto* s = std::get_if<std::string>(&value)) {
    if (ty != Ty::String) return std::nullopt;
    put_styled(d, *s);
  } else if (const auto* ids = std::get_if<Ids>(&value)) {
    if (ty == Ty::CountedIds) {
      if (ids->ids.size() > kMaxCount) return std::nullopt;
      put(d, ids->ids.size(), 2);
    } else if (ty != Ty::Ids) {
      return std::nullopt;
    }
    for (const std::uint32_t id : ids->ids) put(d, id, 4);
  } else if (const auto* pts = std::get_if<Points>(&value)) {
    if (ty != Ty::CurvePoints || pts->points.size() > kMaxCount) return std::nullopt;
    put(d, pts->points.size(), 2);
    for (const Point& q : pts->points) {
      put_fixed(d, q.y);
      put_fixed(d, q.x);
    }
  } else if (const auto* colors = std::get_if<Colors>(&value)) {
    if (ty != Ty::ColorTable || colors->colors.size() > kMaxCount) return std::nullopt;
    put(d, colors->colors.size(), 2);
    for (std::string_view c : colors->colors) {
      while (c.starts_with('#')) c.remove_prefix(1);
      for (const std::size_t at : {0, 2, 4}) put(d, component(c, at), 2);
    }
  } else if (const auto* fonts = std::get_if<Fonts>(&value)) {
    if (ty != Ty::FontTable || fonts->fonts.size() > kMaxCount) return std::nullopt;
    put(d, 0, 2);
    put(d, fonts->fonts.size(), 2);
    for (const Font& font : fonts->fonts) {
      std::string name;
      for (const char32_t c : text::decode(font.name)) name += c < 256 ? static_cast<char>(c) : '?';
      if (name.size() > kMaxCount) return std::nullopt;
      put(d, font.id, 2);
      put(d, 0, 2);
      put(d, name.size(), 2);
      d += name;
    }
  }
  return d;
}

// The tag of an element name: from the table, or read from the name itself when it has the form
// "0x8003". None when neither works.
std::optional<std::uint16_t> object_tag(const std::string& name, const Tables& t) {
  if (const auto it = t.objects.find(name); it != t.objects.end()) return it->second;
  if (!name.starts_with("0x")) return std::nullopt;
  std::string_view hex = std::string_view(name).substr(2);
  if (hex.starts_with('+')) hex.remove_prefix(1);
  if (hex.empty()) return std::nullopt;
  std::uint32_t v = 0;
  for (const char c : hex) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    v = v * 16 + static_cast<std::uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    // Checked after each digit, so the accumulator is at most 0xFFFF before the next
    // multiplication and cannot overflow, however many digits follow.
    if (v > 0xFFFF) return std::nullopt;
  }
  return static_cast<std::uint16_t>(v);
}

// The object's tag, id and properties, or false when it has no object tag.
bool open_object(std::string& out, const Object& o, const Tables& t) {
  const auto tag = object_tag(o.name, t);
  // Decided before anything is written, so a refused object leaves the output untouched. After a
  // true result the object is still open, and the caller owes it an end marker.
  if (!tag || *tag < 0x8000) return false;
  put(out, *tag, 2);
  put(out, o.id, 4);
  for (const auto& [name, value] : o.attrs) {
    const auto p = t.properties.find(name);
    if (p == t.properties.end()) continue;
    const auto data = property_data(value, p->second.second, name, t);
    if (!data) continue;
    put(out, p->second.first, 2);
    // 0xFFFF in the length field announces a four-byte length, so data of exactly 65535 bytes must
    // take the long form as well.
    if (data->size() < 0xFFFF) {
      put(out, data->size(), 2);
    } else {
      put(out, 0xFFFF, 2);
      put(out, data->size(), 4);
    }
    out += *data;
  }
  return true;
}

}  // namespace

namespace number_objects {

std::uint32_t max_id(const Object& root) {
  std::uint32_t best = 0;
  // An explicit stack keeps deep trees off the call stack; the visiting order does not matter for
  // a maximum. A tree without ids gives 0.
  std::vector<const Object*> stack{&root};
  while (!stack.empty()) {
    const Object* o = stack.back();
    stack.pop_back();
    best = std::max(best, o->id);
    for (const Object& c : o->children) stack.push_back(&c);
  }
  return best;
}

void walk(Object& root, std::uint32_t& next) {
  std::vector<Object*> stack;
  // Children are pushed last to first so that the first is popped first, which gives preorder. The
  // pointers stay valid because the walk changes ids and leaves the child lists alone.
  for (auto it = root.children.rbegin(); it != root.children.rend(); ++it) stack.push_back(&*it);
  while (!stack.empty()) {
    Object* o = stack.back();
    stack.pop_back();
    // Nothing here checks that a number is free, so the counter should start above max_id. With a
    // largest id of 7 and a start of 8, two unnumbered objects get 8 and 9 and the counter ends at
    // 10.
    if (o->id == 0) o->id = next++;
    for (auto it = o->children.rbegin(); it != o->children.rend(); ++it) stack.push_back(&*it);
  }
}

}  // namespace number_objects

void write_object(std::string& out, const Object& object, const Tables& tables) {
  if (!open_object(out, object, tables)) return;
  // Each open object with the index of its next child; its end marker
  // follows its last child.
  std::vector<std::pair<const Object*, std::size_t>> stack{{&object, 0}};
  while (!stack.empty()) {
    auto& [o, next] = stack.back();
    if (next == o->children.size()) {
      // Two zero bytes close the object. A root with one child comes out as root, child, end of
      // child, end of root.
      put(out, 0, 2);
      stack.pop_back();
      continue;
    }
    // The index is advanced before the push below, since growing the stack may move its entries
    // and leave o and next dangling. The child itself lives in the tree, so its address holds.
    const Object& child = o->children[next++];
    // A child without a usable tag is not pushed, so its descendants are not visited and no end
    // marker is written for it.
    if (open_object(out, child, tables)) stack.emplace_back(&child, 0);
  }
}

}  // namespace kelvane::formats::cdx

namespace kelvane::formats::cdxml {

namespace {

using cdx::Object;
using cdx::Ty;

// Bounds the depth of the tree, and with it the recursion when nested Objects are destroyed.
constexpr std::size_t kMaxOpen = 64;

// Property names with ASCII letters lowered, to the canonical name and type.
const std::unordered_map<std::string, std::pair<std::string_view, Ty>>& property_lookup() {
  // Built once, on first use. The names in it are views of the table's static text, so Objects can
  // keep them. Names that differ only in case would collide, and emplace would keep just one.
  static const auto built = [] {
    std::unordered_map<std::string, std::pair<std::string_view, Ty>> m;
    for (const auto& [name, tag_ty] : cdx::tables().properties) {
      std::string lower(name);
      for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      m.emplace(std::move(lower), std::pair{name, tag_ty.second});
    }
    return m;
  }();
  return built;
}

Object make_object(const Event& e) {
  Object o;
  o.name = std::string(e.name);
  // A missing or unreadable id becomes 0, the mark for walk to number the object later.
  if (const std::string* id = attr(e.attrs, "id")) o.id = text::parse_int<std::uint32_t>(*id).value_or(0);
  const auto& lookup = property_lookup();
  std::string lower;
  for (const auto& [name, value] : e.attrs) {
    lower.assign(name);
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const auto it = lookup.find(lower);
    if (it == lookup.end()) continue;
    if (auto v = cdx::typed(it->second.first, it->second.second, value))
      o.attrs.emplace_back(it->second.first, std::move(*v));
  }
  return o;
}

// A colour table entry "#rrggbb" from components between 0 and 1.
std::string color_of(const Attrs& attrs) {
  std::string out = "#";
  for (const std::string_view key : {"r", "g", "b"}) {
    double v = 0.0;
    if (const std::string* s = attr(attrs, key))
      if (const auto x = text::parse_f64(*s); x && !std::isnan(*x)) v = std::clamp(*x, 0.0, 1.0);
    const int c = std::clamp(static_cast<int>(std::round(v * 255.0)), 0, 255);
    constexpr char kHex[] = "0123456789abcdef";
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

}  // namespace

std::expected<cdx::Object, CdxmlError> tree(std::string_view text) {
  enum class Table : std::uint8_t { None, Fonts, Colors };
  Reader reader(text);
  std::vector<Object> open;
  std::optional<Object> root;
  cdx::Colors colors;
  cdx::Fonts fonts;
  Table table = Table::None;
  // Holds a value between the start and end of a "t" element and is empty outside one, so "s"
  // elements elsewhere add no text.
  std::optional<std::string> accumulated;

  // Elements are attached when they end, not when they start. Siblings end in document order, so
  // the child lists keep that order.
  auto finish = [&](Object o) {
    if (open.empty()) root = std::move(o);
    else open.back().children.push_back(std::move(o));
  };

  while (true) {
    // The reader's place before the next event, just past the previous tag. When that event is the
    // end of an "s", the character data lies between here and the end tag.
    const std::size_t before = reader.pos;
    auto e = reader.next();
    if (!e) return std::unexpected(std::move(e.error()));
    if (e->kind == Event::Kind::End) break;
    if (e->kind == Event::Kind::Open) {
      if (open.empty() && !root && e->name != "CDXML") return std::unexpected(CdxmlError::not_cdxml());
      if (e->name == "fonttable" || e->name == "colortable") {
        // A self-closing table opens nothing: there would be no end tag to switch the mode off
        // again.
        if (!e->self_closing) table = e->name == "fonttable" ? Table::Fonts : Table::Colors;
        continue;
      }
      if (table == Table::Fonts && e->name == "font") {
        const std::string* id = attr(e->attrs, "id");
        const std::string* name = attr(e->attrs, "name");
        fonts.fonts.push_back(
            {id ? text::parse_int<std::uint16_t>(*id).value_or(0) : std::uint16_t{0}, name ? *name : std::string()});
        continue;
      }
      if (table == Table::Colors && e->name == "color") {
        colors.colors.push_back(color_of(e->attrs));
        continue;
      }
      // Counts the elements already open, so a self-closing element is refused at the limit too.
      if (open.size() >= kMaxOpen) return std::unexpected(CdxmlError::malformed(reader.pos, "nested too deeply"));
      Object o = make_object(*e);
      if (e->name == "t" && !e->self_closing) accumulated.emplace();
      if (e->self_closing) finish(std::move(o));
      else open.push_back(std::move(o));
      continue;
    }
    // An end tag.
    if (e->name == "fonttable" || e->name == "colortable") {
      table = Table::None;
      continue;
    }
    // Font and colour entries were not pushed onto the open list, so their end tags must not pop
    // an element from it.
    if (table != Table::None) continue;
    if (e->name == "s" && accumulated) {
      const std::size_t lt = text.find('<', before);
      // For <s>NH</s> this takes the text from N up to the next "<" and appends "NH". Several "s"
      // elements in one "t" are joined without a separator.
      accumulated->append(unescape(text.substr(before, lt - before)));
    }
    if (open.empty())
      return std::unexpected(CdxmlError::malformed(reader.pos, "</" + text::shown(e->name) + "> closes nothing"));
    Object o = std::move(open.back());
    open.pop_back();
    if (o.name != e->name)
      return std::unexpected(
          CdxmlError::malformed(reader.pos, "</" + text::shown(e->name) + "> closes <" + text::shown(o.name) + ">"));
    if (o.name == "t") {
      // A "t" without text gets no attribute, so readers of the tree must expect "Text" to be
      // absent.
      if (accumulated && !accumulated->empty()) o.attrs.emplace_back("Text", cdx::Value{std::move(*accumulated)});
      accumulated.reset();
    }
    finish(std::move(o));
  }
  // Text that ends with elements still open is refused, so a file cut short does not pass as a
  // smaller drawing.
  if (!open.empty()) return std::unexpected(CdxmlError::malformed(reader.pos, "a tag is never closed"));
  if (!root) return std::unexpected(CdxmlError::not_cdxml());
  // Attached last because the tables are gathered across the whole text; entries from several
  // tables of one kind end up in a single list. An empty list adds no attribute.
  if (!colors.colors.empty()) root->attrs.emplace_back("colortable", cdx::Value{std::move(colors)});
  if (!fonts.fonts.empty()) root->attrs.emplace_back("fonttable", cdx::Value{std::move(fonts)});
  return std::move(*root);
}

}  // namespace kelvane::formats::cdxml
