/*
 * Parses JSON text in a single forward pass, checking the grammar and decoding values as the
 * caller asks for them. The only state is the text and the byte offset pos, which no step moves
 * back, so after a failure the reader stands partway through the input. The typed reads hand a
 * value of another kind to type_error, which parses it far enough to name it, while broken syntax
 * is reported at the byte where it stops making sense. The read_into overloads at the end carry
 * results into record fields.
 */
#include "text/json_reader.h"

#include <cmath>

namespace kelvane::json_reader {

namespace detail {

// Reader::integer uses this when a token is a whole number by its grammar but parse_int has no
// value of the wanted type for it, as with -1 read as u32. The caller adds the place.
std::string invalid_number(std::string_view token, std::string_view name) {
  return "invalid value: integer `" + std::string(token) + "`, expected " + std::string(name);
}

}  // namespace detail

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string Reader::error_at(std::string_view what, std::size_t at) const {
  // Callers may pass one more than a start offset, which can lie past the end of the text; the
  // clamp keeps the scan inside it.
  const std::size_t end = std::min(at, src.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < end; ++i)
    if (src[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  return std::string(what) + " at line " + std::to_string(line) + " column " + std::to_string(end - line_start);
}

std::string Reader::error(std::string_view what) const { return error_at(what, pos); }

void Reader::skip_white() {
  while (pos < src.size() && (src[pos] == ' ' || src[pos] == '\t' || src[pos] == '\n' || src[pos] == '\r')) ++pos;
}

// White space is consumed even when the answer is false, so a caller may then look at src[pos]
// directly to tell a wrong byte from the end of the text.
bool Reader::take(char c) {
  skip_white();
  if (pos < src.size() && src[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

Result<std::string> Reader::key() {
  skip_white();
  if (pos >= src.size()) return std::unexpected(error("EOF while parsing an object"));
  if (src[pos] != '"') {
    // Stepping over the offending byte first makes the reported column point at it, since error
    // counts the bytes read. The other syntax failures do the same.
    ++pos;
    return std::unexpected(error("key must be a string"));
  }
  auto k = string();
  if (!k) return k;
  if (auto colon = expect_colon(); !colon) return std::unexpected(std::move(colon.error()));
  return k;
}

Result<void> Reader::expect_colon() {
  skip_white();
  if (pos >= src.size()) return std::unexpected(error("EOF while parsing an object"));
  if (src[pos] != ':') {
    ++pos;
    return std::unexpected(error("expected `:`"));
  }
  ++pos;
  return {};
}

bool Reader::null() {
  skip_white();
  // Near the end of the text substr is merely shorter and compares unequal. What follows the word
  // is not checked here: for nullx the x stays for the next step to refuse.
  if (src.substr(pos, 4) != "null") return false;
  pos += 4;
  return true;
}

std::optional<bool> Reader::literal_bool() {
  skip_white();
  if (src.substr(pos, 4) == "true") {
    pos += 4;
    return true;
  }
  if (src.substr(pos, 5) == "false") {
    pos += 5;
    return false;
  }
  return std::nullopt;
}

Result<bool> Reader::boolean() {
  // The condition tests whether a literal was found, not its value, so false is returned as a
  // result and not taken for a type error.
  if (const std::optional<bool> b = literal_bool()) return *b;
  return std::unexpected(type_error("a boolean"));
}

// Checks the grammar only and returns a view into src, with no conversion and no range check. At
// least one digit is required before a point, after it and in an exponent.
Result<std::string_view> Reader::number_token() {
  skip_white();
  const std::size_t start = pos;
  const auto digits = [&] {
    const std::size_t from = pos;
    while (pos < src.size() && is_digit(src[pos])) ++pos;
    return pos > from;
  };
  const auto fail = [&]() -> Result<std::string_view> {
    if (pos >= src.size()) return std::unexpected(error("EOF while parsing a value"));
    ++pos;
    return std::unexpected(error("invalid number"));
  };
  if (pos < src.size() && src[pos] == '-') ++pos;
  if (pos < src.size() && src[pos] == '0') {
    ++pos;
    // A leading zero must stand alone: 01 fails at column 2, while 0, 0.5 and -0 pass.
    if (pos < src.size() && is_digit(src[pos])) return fail();
  } else if (!digits()) {
    return fail();
  }
  if (pos < src.size() && src[pos] == '.') {
    ++pos;
    if (!digits()) return fail();
  }
  if (pos < src.size() && (src[pos] == 'e' || src[pos] == 'E')) {
    ++pos;
    if (pos < src.size() && (src[pos] == '+' || src[pos] == '-')) ++pos;
    if (!digits()) return fail();
  }
  return src.substr(start, pos - start);
}

Result<double> Reader::f64() {
  skip_white();
  // The first byte is checked before the token is read so that, say, a string gives a type error
  // and not "invalid number".
  if (pos >= src.size() || !(src[pos] == '-' || is_digit(src[pos]))) return std::unexpected(type_error("f64"));
  auto token = number_token();
  if (!token) return std::unexpected(token.error());
  // The token has JSON's grammar, which the shared parser accepts whole.
  const std::optional<double> v = text::parse_f64(*token);
  // Covers a parser that gives nothing as well as one that gives infinity for a token such as
  // 1e999.
  if (!v || !std::isfinite(*v)) return std::unexpected(error("number out of range"));
  return *v;
}

Result<std::string> Reader::string() {
  skip_white();
  if (pos >= src.size() || src[pos] != '"') return std::unexpected(type_error("a string"));
  ++pos;
  std::string out;
  for (;;) {
    // Copy the plain run up to the next quote, backslash or control byte.
    const std::size_t run = pos;
    // The cast matters where char is signed: bytes from 0x80 up would be negative and count as
    // control characters. The three kinds of stop byte are all ASCII, so a run never ends inside a
    // valid multi-byte character.
    while (pos < src.size() && src[pos] != '"' && src[pos] != '\\' && static_cast<unsigned char>(src[pos]) >= 0x20)
      ++pos;
    const std::string_view plain = src.substr(run, pos - run);
    if (!text::valid_utf8(plain)) {
      // Point at the first byte that breaks the encoding.
      std::size_t at = 0;
      while (at < plain.size()) {
        const std::size_t before = at;
        // U+FFFD marks a broken sequence but may also be written in the text itself, as the bytes
        // EF BF BD; only the first case is an error.
        if (text::next_char(plain, at) == U'\uFFFD' && plain.substr(before, 3) != "\xEF\xBF\xBD") {
          at = before;
          break;
        }
      }
      // The reader is already past the whole run, so the place is computed from the run's start
      // instead of pos.
      return std::unexpected(error_at("invalid unicode code point", run + at + 1));
    }
    out += plain;
    if (pos >= src.size()) return std::unexpected(error("EOF while parsing a string"));
    const char c = src[pos++];
    if (c == '"') return out;
    if (c != '\\') return std::unexpected(error("control character (\\u0000-\\u001F) found while parsing a string"));
    if (pos >= src.size()) return std::unexpected(error("EOF while parsing a string"));
    const char e = src[pos++];
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        const auto hex4 = [&]() -> Result<char32_t> {
          char32_t v = 0;
          for (int i = 0; i < 4; ++i) {
            if (pos >= src.size()) return std::unexpected(error("EOF while parsing a string"));
            const int h = hex_value(src[pos++]);
            if (h < 0) return std::unexpected(error("invalid escape"));
            v = v * 16 + static_cast<char32_t>(h);
          }
          return v;
        };
        auto first = hex4();
        if (!first) return std::unexpected(first.error());
        char32_t cp = *first;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return std::unexpected(error("lone leading surrogate in hex escape"));
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (src.substr(pos, 2) != "\\u") {
            // The step over the unexpected byte is clamped because the text may end right after
            // the first half.
            pos = std::min(pos + 1, src.size());
            return std::unexpected(error("unexpected end of hex escape"));
          }
          pos += 2;
          auto second = hex4();
          if (!second) return std::unexpected(second.error());
          if (*second < 0xDC00 || *second > 0xDFFF) return std::unexpected(error("lone leading surrogate in hex escape"));
          cp = 0x10000 + ((cp - 0xD800) << 10) + (*second - 0xDC00);
        }
        text::append_utf8(out, cp);
        break;
      }
      default: return std::unexpected(error("invalid escape"));
    }
  }
}

// The outer loop reads the start of one value, the inner loop what may follow it. For [1,{"a":2}]
// the comma after 1 returns to the outer loop, the brace and its key are taken, and after 2 the
// inner loop closes both containers and returns.
Result<void> Reader::skip() {
  // Containers are tracked on an explicit stack, so any depth is skipped
  // without recursion.
  std::vector<char> open;
  for (;;) {
    skip_white();
    if (pos >= src.size()) return std::unexpected(error("EOF while parsing a value"));
    const char c = src[pos];
    bool value_done = true;
    if (c == '{' || c == '[') {
      ++pos;
      const char close = c == '{' ? '}' : ']';
      // An empty container is a complete value at once and never goes on the stack.
      if (!take(close)) {
        open.push_back(c);
        value_done = false;
        if (c == '{') {
          // The key and its colon are consumed here, so the next round starts at the member's
          // value.
          if (auto k = key(); !k) return std::unexpected(k.error());
        }
      }
    } else if (c == '"') {
      if (auto s = string(); !s) return std::unexpected(s.error());
    } else if (c == '-' || is_digit(c)) {
      // Only the grammar is checked, so a skipped 1e999 passes although f64 refuses it.
      if (auto n = number_token(); !n) return std::unexpected(n.error());
    } else if (!null() && !literal_bool()) {
      ++pos;
      return std::unexpected(error("expected value"));
    }
    if (!value_done) continue;
    // Close every container this value completes.
    for (;;) {
      if (open.empty()) return {};
      const char close = open.back() == '{' ? '}' : ']';
      if (take(close)) {
        open.pop_back();
        continue;
      }
      if (take(',')) {
        if (open.back() == '{') {
          if (auto k = key(); !k) return std::unexpected(k.error());
        }
        // A value must follow the comma, so the closing bracket in [1,] fails in the next round as
        // "expected value".
        break;
      }
      if (pos >= src.size())
        return std::unexpected(error(open.back() == '{' ? "EOF while parsing an object" : "EOF while parsing a list"));
      ++pos;
      return std::unexpected(error(open.back() == '{' ? "expected `,` or `}`" : "expected `,` or `]`"));
    }
  }
}

Result<void> Reader::finish() {
  skip_white();
  if (pos == src.size()) return {};
  ++pos;
  return std::unexpected(error("trailing characters"));
}

// Scalars are consumed to quote them in the message, and one that is itself malformed returns its
// own syntax error instead. A map or sequence is named from its opening byte alone.
std::string Reader::type_error(std::string_view expected) {
  skip_white();
  const std::size_t start = pos;
  std::string found;
  if (pos >= src.size()) return error("EOF while parsing a value");
  const char c = src[pos];
  if (c == '{') {
    found = "map";
  } else if (c == '[') {
    found = "sequence";
  } else if (c == '"') {
    auto s = string();
    if (!s) return s.error();
    found = "string " + text::debug(text::clipped(*s));
  } else if (c == '-' || is_digit(c)) {
    auto token = number_token();
    if (!token) return token.error();
    found = (token->find_first_of(".eE") == std::string_view::npos ? "integer `" : "floating point `") +
            std::string(*token) + "`";
  } else if (null()) {
    found = "null";
  } else if (const std::optional<bool> b = literal_bool()) {
    found = *b ? "boolean `true`" : "boolean `false`";
  } else {
    ++pos;
    return error("expected value");
  }
  // The place is the first byte of the value, although pos may by now be past its end.
  return error_at("invalid type: " + found + ", expected " + std::string(expected), start + 1);
}

// As in the other overloads, out is assigned only after a successful read and keeps its old value
// on failure.
Result<void> read_into(Reader& r, double& out) {
  auto v = r.f64();
  if (!v) return std::unexpected(std::move(v.error()));
  out = *v;
  return {};
}

Result<void> read_into(Reader& r, bool& out) {
  auto v = r.boolean();
  if (!v) return std::unexpected(std::move(v.error()));
  out = *v;
  return {};
}

Result<void> read_into(Reader& r, std::string& out) {
  auto v = r.string();
  if (!v) return std::unexpected(std::move(v.error()));
  out = std::move(*v);
  return {};
}

// Null empties the field, while "" stores an empty string that is present. The plain string
// overload refuses null with a type error.
Result<void> read_into(Reader& r, std::optional<std::string>& out) {
  return nullable_into(r, out, [&] { return r.string(); });
}

}  // namespace kelvane::json_reader
