// The small XML layer the XML formats share: a pull reader that hands out
// start and end tags one at a time (never character data), attribute lookup
// and number parsing for CDXML, entity unescaping for every XML reader,
// escaping for every XML writer, and `CdxmlError`, the error of every CDXML
// operation.
//
// The reader borrows the text: element and attribute names are slices of it;
// only attribute values are new text, because unescaping may change them.
// Positions are byte offsets into the whole text. Entities other than the
// five predefined ones and numeric character references are never expanded,
// so a document type declaration cannot make the reader do more work than
// the size of the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane {

// Why reading or converting CDXML failed.
struct CdxmlError {
  enum class Kind : std::uint8_t { NotCdxml, Malformed, BadNumber, UnknownNode, NoStructure, BadValue };
  Kind kind = Kind::NoStructure;
  std::size_t position = 0;  // Malformed: byte offset
  std::string text;          // Malformed: what is wrong; BadNumber: attribute name; UnknownNode: node id;
                             // BadValue: the whole message
  std::string value;         // BadNumber: the value as given

  static CdxmlError not_cdxml() { return {Kind::NotCdxml, 0, {}, {}}; }
  static CdxmlError malformed(std::size_t position, std::string what) {
    return {Kind::Malformed, position, std::move(what), {}};
  }
  static CdxmlError bad_number(std::string_view name, std::string_view value) {
    return {Kind::BadNumber, 0, std::string(name), std::string(value)};
  }
  static CdxmlError unknown_node(std::string_view id) { return {Kind::UnknownNode, 0, std::string(id), {}}; }
  static CdxmlError no_structure() { return {Kind::NoStructure, 0, {}, {}}; }
  // A value the file gives that cannot be read as written, said where it
  // is: "node 3: Element \"abc\" is not an atomic number".
  static CdxmlError bad_value(std::string message) { return {Kind::BadValue, 0, std::move(message), {}}; }

  // "malformed XML at byte 4: unterminated tag", "the file holds no structure", ...
  std::string message() const;
  friend bool operator==(const CdxmlError&, const CdxmlError&) = default;
};

}  // namespace kelvane

namespace kelvane::formats::cdxml {

// Attributes in file order: the name as written (a slice of the text) and the
// unescaped value. Duplicates are kept.
using Attrs = std::vector<std::pair<std::string_view, std::string>>;

struct Event {
  enum class Kind : std::uint8_t { Open, Close, End };
  Kind kind = Kind::End;
  std::string_view name;     // Open and Close; a Close name is trimmed
  Attrs attrs;               // Open
  bool self_closing = false;  // Open: the tag ended in "/>"
};

// A forward-only reader over a whole text. Comments, processing
// instructions, declarations, CDATA sections and character data are passed
// over. It does not check that end tags match start tags.
struct Reader {
  std::string_view text;
  std::size_t pos = 0;

  explicit Reader(std::string_view t) : text(t) {}

  // The next tag, or End when no "<" is left (the position then stays put).
  // After an error the caller stops reading.
  std::expected<Event, CdxmlError> next();
};

// Whether `s` can name an element or an attribute: not empty, without white
// space or a character that delimits markup. A stray "<" or "&" in a tag
// would otherwise pass as a name and hide what follows it. Names need not
// be strict XML names: tags of unknown CDX objects are written "0x8007".
bool is_name(std::string_view s);

// The attributes of the tag text after its name (a self-closing "/" already
// removed), or what is wrong with them. Text after the last attribute that
// holds no "=" is ignored.
std::expected<Attrs, std::string> parse_attrs(std::string_view rest);

// The value of the first attribute whose name equals `name`, ASCII letters
// compared without case.
const std::string* attr(const Attrs& attrs, std::string_view name);

// An attribute value as a number (trimmed; "inf" and "nan" are numbers), or
// BadNumber with the name and the value as given.
std::expected<double, CdxmlError> parse_num(std::string_view value, std::string_view name);

// Replaces the predefined entities and numeric character references; any
// other reference is kept as written. Replaced text is not scanned again.
std::string unescape(std::string_view s);

}  // namespace kelvane::formats::cdxml

namespace kelvane::formats::cml {

// Escapes "&", "<", ">" and the double quote for an attribute value or
// element text; everything else, the apostrophe included, is kept.
std::string esc(std::string_view s);

}  // namespace kelvane::formats::cml
