/*
 * Turns CDXML text into a stream of tags, escapes text on the way out and words the errors. Each
 * call to next resumes at pos, skips what is not a tag, cuts one tag at its closing bracket and
 * hands what follows the name to parse_attrs, which passes each value through unescape. A
 * lower-level failure comes back as a plain string, and next adds the byte offset to make it a
 * CdxmlError. The reader's only state between calls is pos, so events must be pulled in order. esc
 * works alone, on the writing side.
 */
#include "formats/xml.h"

#include <charconv>

#include <fmt/format.h>

#include "text/text.h"

namespace kelvane {

std::string CdxmlError::message() const {
  switch (kind) {
    case Kind::NotCdxml:
      return "not a CDXML file - no <CDXML> element. A binary .cdx renamed to .cdxml will look like this; they are "
             "different formats.";
    case Kind::Malformed: return fmt::format("malformed XML at byte {}: {}", position, text);
    case Kind::BadNumber:
      // The member text does not hide the namespace text here, because a name before "::" is
      // looked up only among namespaces and types. Reader::next relies on the same rule.
      return fmt::format("attribute {} is not a number: {}", text, text::debug(text::clipped(value)));
    case Kind::UnknownNode:
      return fmt::format("a bond refers to node {}, which the file never defines", text::shown(text));
    case Kind::NoStructure: return "the file holds no structure";
    case Kind::BadValue: return text;
  }
  // Reached only if kind holds a value outside the enumerators; it keeps every path returning a
  // string.
  return "the file holds no structure";
}

}  // namespace kelvane

namespace kelvane::formats::cdxml {

namespace {

// Lacks the leading "<" because next compares it with the text after that character.
constexpr std::string_view kCdataOpen = "![CDATA[";

// Offset of the first white-space character of `s`, or s.size().
std::size_t first_white(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    const unsigned char b = static_cast<unsigned char>(s[pos]);
    if (b < 0x80) {
      if (text::is_white_space(b)) return pos;
      ++pos;
      continue;
    }
    // Non-ASCII white space is decoded whole. next_char moves the copy, so pos still marks the
    // first byte of the character when it is returned.
    std::size_t next = pos;
    if (text::is_white_space(text::next_char(s, next))) return pos;
    pos = next;
  }
  return s.size();
}

}  // namespace

std::expected<Event, CdxmlError> Reader::next() {
  while (true) {
    const std::size_t lt = text.find('<', pos);
    if (lt == std::string_view::npos) return Event{};
    const std::size_t p = lt + 1;
    // Moved before any check, so after an error pos stays just past the "<". Errors give this same
    // offset: an unclosed tag whose "<" is byte 3 is reported at byte 4.
    pos = p;
    const std::string_view rest = text.substr(p);
    // Comments come before the general "!" case, since a ">" or a bracket inside a comment must
    // not affect where it ends.
    if (rest.starts_with("!--")) {
      const std::size_t end = text.find("-->", p);
      if (end == std::string_view::npos) return std::unexpected(CdxmlError::malformed(p, "unterminated comment"));
      pos = end + 3;
      continue;
    }
    // Must precede the calls to front below, which are undefined on an empty view.
    if (rest.empty()) return std::unexpected(CdxmlError::malformed(p, "unterminated tag"));
    if (rest.starts_with(kCdataOpen)) {
      // A CDATA section ends at its first "]]>", whatever brackets it holds.
      const std::size_t end = text.find("]]>", p + kCdataOpen.size());
      if (end == std::string_view::npos)
        return std::unexpected(CdxmlError::malformed(p, "unterminated declaration"));
      pos = end + 3;
      continue;
    }
    if (rest.front() == '?' || rest.front() == '!') {
      // Brackets nest so that an internal subset does not end the skip early.
      long depth = 0;
      std::size_t i = p;
      // In <!DOCTYPE a [<!ENTITY b "c">]> the first ">" is met at depth 1 and passed over; the
      // last one, at depth 0, ends the skip.
      for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '[') ++depth;
        else if (c == ']') --depth;
        else if (c == '>' && depth <= 0) break;
      }
      if (i >= text.size()) return std::unexpected(CdxmlError::malformed(p, "unterminated declaration"));
      pos = i + 1;
      continue;
    }
    if (rest.front() == '/') {
      const std::size_t gt = text.find('>', p + 1);
      if (gt == std::string_view::npos) return std::unexpected(CdxmlError::malformed(p, "unterminated closing tag"));
      Event e;
      e.kind = Event::Kind::Close;
      e.name = text::trim(text.substr(p + 1, gt - p - 1));
      pos = gt + 1;
      return e;
    }
    // A start tag ends at the first ">" outside quotes.
    char quote = 0;
    std::size_t gt = p;
    // With <a b="x>y"> the ">" after x is met while quote is set, so the tag runs to the final
    // one. The other kind of quote inside a value is plain text.
    for (; gt < text.size(); ++gt) {
      const char c = text[gt];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        break;
      }
    }
    if (gt >= text.size()) return std::unexpected(CdxmlError::malformed(p, "unterminated tag"));
    std::string_view tag = text.substr(p, gt - p);
    Event e;
    e.kind = Event::Kind::Open;
    // The slash goes before the name is cut; otherwise <b/> would give the name "b/", which
    // is_name rejects.
    if (tag.ends_with('/')) {
      e.self_closing = true;
      tag.remove_suffix(1);
    }
    // White space right after "<" gives an empty name, which is refused below.
    const std::size_t name_end = first_white(tag);
    e.name = tag.substr(0, name_end);
    if (!is_name(e.name))
      return std::unexpected(CdxmlError::malformed(p, fmt::format("invalid element name {}", text::debug(text::clipped(e.name)))));
    auto attrs = parse_attrs(tag.substr(name_end));
    if (!attrs) return std::unexpected(CdxmlError::malformed(p, std::move(attrs.error())));
    e.attrs = std::move(*attrs);
    pos = gt + 1;
    return e;
  }
}

bool is_name(std::string_view s) {
  return !s.empty() && first_white(s) == s.size() && s.find_first_of("<>&\"'=/") == std::string_view::npos;
}

// Consumes r from the front, one name="value" pair per round. No white space is required between a
// closing quote and the next name.
std::expected<Attrs, std::string> parse_attrs(std::string_view r) {
  Attrs out;
  while (true) {
    r = text::trim_start(r);
    if (r.empty()) return out;
    const std::size_t eq = r.find('=');
    if (eq == std::string_view::npos) return out;
    const std::string_view name = text::trim(r.substr(0, eq));
    r = text::trim_start(r.substr(eq + 1));
    if (r.empty() || (r.front() != '"' && r.front() != '\''))
      return std::unexpected(fmt::format("attribute {} has an unquoted value", text::shown(name)));
    // The search starts at 1 to pass the opening quote. For "12" in quotes close is 3, so the
    // value is the 2 characters from index 1.
    const std::size_t close = r.find(r.front(), 1);
    if (close == std::string_view::npos)
      return std::unexpected(fmt::format("unterminated value for {}", text::shown(name)));
    // A bare word before an attribute, as in a b="1", ends up in the name "a b" and is refused
    // here for its white space.
    if (!is_name(name)) return std::unexpected(fmt::format("invalid attribute name {}", text::debug(text::clipped(name))));
    out.emplace_back(name, unescape(r.substr(1, close - 1)));
    r = r.substr(close + 1);
  }
}

// The result points into attrs, so it is valid only while that vector lives unchanged; it is null
// when no name matches.
const std::string* attr(const Attrs& attrs, std::string_view name) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  for (const auto& [n, v] : attrs) {
    if (n.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < n.size() && same; ++i) same = lower(n[i]) == lower(name[i]);
    if (same) return &v;
  }
  return nullptr;
}

std::expected<double, CdxmlError> parse_num(std::string_view value, std::string_view name) {
  if (const auto v = text::parse_f64(text::trim(value))) return *v;
  return std::unexpected(CdxmlError::bad_number(name, value));
}

namespace {

// The character a reference name stands for, or nothing.
std::optional<char32_t> reference(std::string_view name) {
  if (name == "amp") return U'&';
  if (name == "lt") return U'<';
  if (name == "gt") return U'>';
  if (name == "quot") return U'"';
  if (name == "apos") return U'\'';
  if (!name.starts_with('#')) return std::nullopt;
  name.remove_prefix(1);
  int base = 10;
  if (!name.empty() && (name.front() == 'x' || name.front() == 'X')) {
    base = 16;
    name.remove_prefix(1);
  }
  // from_chars does not accept a plus sign, so one is dropped first.
  if (name.starts_with('+')) name.remove_prefix(1);
  if (name.empty()) return std::nullopt;
  // from_chars stops quietly at the first bad character and would read "12z" as 12, so every
  // character is checked beforehand.
  for (const char c : name) {
    const bool digit = c >= '0' && c <= '9';
    const bool hex = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit && !(base == 16 && hex)) return std::nullopt;
  }
  // At most 8 digits fit in the name, so the value fits 64 bits.
  std::uint64_t cp = 0;
  std::from_chars(name.data(), name.data() + name.size(), cp, base);
  // Surrogates and values past the Unicode range are no characters; unescape then keeps the
  // reference as written.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return static_cast<char32_t>(cp);
}

}  // namespace

std::string unescape(std::string_view s) {
  // A reference name has at most 9 bytes, so ";" is looked for only that far:
  // a text of many "&" and no ";" stays linear.
  constexpr std::size_t kLongest = 10;
  std::string out;
  // One reservation is enough: the shortest reference takes 4 bytes and a UTF-8 character at most
  // 4, so the result never outgrows the input.
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t amp = s.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(s.substr(i));
      break;
    }
    out.append(s.substr(i, amp - i));
    const std::size_t semi = s.substr(amp + 1, kLongest).find(';');
    if (semi == std::string_view::npos) {
      out += '&';
      i = amp + 1;
      continue;
    }
    // semi counts from the byte after "&". In "a&amp;b" amp is 1 and semi is 3, so the name is 3
    // bytes long and i moves to 1 + 3 + 2 = 6, the "b".
    const std::string_view name = s.substr(amp + 1, semi);
    if (const auto c = reference(name)) text::append_utf8(out, *c);
    else out.append(s.substr(amp, semi + 2));
    i = amp + semi + 2;
  }
  return out;
}

}  // namespace kelvane::formats::cdxml

namespace kelvane::formats::cml {

// Expects raw text: "a<b" becomes "a&lt;b", but a second pass would turn that into "a&amp;lt;b".
std::string esc(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (const char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace kelvane::formats::cml
