// Binary CDX without a model of its own: CDXML text is read into a tree of
// objects whose attribute values are typed by the CDX property tables, the
// objects without an id are numbered, and the tree is encoded object by
// object. The CDXML reader also uses the tree, for the texts of node labels.
//
// All multi-byte numbers of the encoding are little-endian; coordinates are
// 16.16 fixed-point numbers in CDXML points.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "formats/xml.h"

namespace kelvane::formats::cdx {

// The CDX data type of a property.
enum class Ty : std::uint8_t {
  Int = 0,          // signed integer
  UInt = 1,         // unsigned integer
  Float64 = 2,      // 8-byte float
  Coordinate = 3,   // one 16.16 number
  Point2 = 4,       // two
  Point3 = 5,       // three
  Rect = 6,         // four
  String = 7,       // styled string
  Boolean = 8,      // one byte
  Implied = 9,      // present or absent
  Ids = 10,         // object ids without count
  CountedIds = 11,  // object ids with count
  CurvePoints = 12,
  ColorTable = 13,
  FontTable = 14,
  FontStyle = 15,    // never kept in the tree
  Unformatted = 16,  // never kept in the tree
};

struct Point {
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(const Point&, const Point&) = default;
};
struct Point3 {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  friend bool operator==(const Point3&, const Point3&) = default;
};
// The four numbers in the order the attribute writes them (left, top,
// right, bottom).
struct Rect {
  double v[4] = {0.0, 0.0, 0.0, 0.0};
  friend bool operator==(const Rect&, const Rect&) = default;
};
struct Ids {
  std::vector<std::uint32_t> ids;
  friend bool operator==(const Ids&, const Ids&) = default;
};
struct Points {
  std::vector<Point> points;
  friend bool operator==(const Points&, const Points&) = default;
};
// Colour texts "#rrggbb", lower-case hexadecimal.
struct Colors {
  std::vector<std::string> colors;
  friend bool operator==(const Colors&, const Colors&) = default;
};
struct Font {
  std::uint16_t id = 0;
  std::string name;
  friend bool operator==(const Font&, const Font&) = default;
};
struct Fonts {
  std::vector<Font> fonts;
  friend bool operator==(const Fonts&, const Fonts&) = default;
};

// A typed attribute value: an integer, a float, a flag, a point, a 3D point,
// a rectangle, a text or one of the lists.
using Value = std::variant<std::int64_t, double, bool, Point, Point3, Rect, std::string, Ids, Points, Colors, Fonts>;

// One element of a CDXML text. Attribute names are the canonical spellings
// of the property table (static text); the "id" attribute is held in `id`
// alone, 0 meaning not numbered yet.
struct Object {
  std::string name;
  std::vector<std::pair<std::string_view, Value>> attrs;
  std::vector<Object> children;
  std::uint32_t id = 0;
};

// The lookups the encoder works with, built from the tables of object tags,
// properties and integer widths.
struct Tables {
  std::unordered_map<std::string_view, std::uint16_t> objects;
  std::unordered_map<std::string_view, std::pair<std::uint16_t, Ty>> properties;
  std::unordered_map<std::string_view, std::uint8_t> widths;  // bytes; absent means 4
};

// Built on first use and read-only afterwards.
const Tables& tables();

namespace number_objects {

// The largest id in the tree, the root's included.
std::uint32_t max_id(const Object& root);

// Gives every descendant whose id is 0 the counter's value and raises the
// counter, in preorder (each child before its own children). The root is not
// numbered.
void walk(Object& root, std::uint32_t& next);

}  // namespace number_objects

// Appends the encoding of the object, its properties and, in order, its
// children, each closed by its end marker. Objects without a tag of 0x8000 or
// above are skipped with everything inside them; properties the tables
// cannot encode are skipped.
void write_object(std::string& out, const Object& object, const Tables& tables);

}  // namespace kelvane::formats::cdx

namespace kelvane::formats::cdxml {

// The CDXML text as a tree of typed objects: the root is the CDXML element;
// the colour and font tables become the root's "colortable" and "fonttable"
// attributes; a "t" object gets a "Text" attribute holding the texts of its
// "s" elements. Attributes that do not type are left out. At most 64
// elements may be open at once.
std::expected<cdx::Object, CdxmlError> tree(std::string_view text);

}  // namespace kelvane::formats::cdxml
