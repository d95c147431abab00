/*
 * Turns UTF-8 text into characters, words, lines and numbers, and numbers and text back into
 * printed, quoted and JSON forms. Trimming, splitting, counting, validating and quoting share one
 * decoder, next_char: each caller keeps its own byte position and loops until it reaches the end
 * of the text. The functions that return string views point into the caller's text, which must
 * outlive the result. The one thing held at file scope is a constant table of ranges that the
 * quoting functions look up.
 */
#include "text/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kelvane::text {

namespace {

struct Range {
  char32_t lo, hi;
};

// Must stay sorted by lo with no overlaps, because needs_escape does a binary search on it; both
// ends of a range are included.
constexpr Range kEscaped[] = {
#include "text/text_unicode.inc"
};

bool needs_escape(char32_t c) {
  // Finds the first range that starts after c, so only the one before it can hold c. With ranges
  // 5-8 and 12-14, c = 10 lands on 12-14, steps back to 5-8 and fails the check against 8.
  auto it = std::upper_bound(std::begin(kEscaped), std::end(kEscaped), c,
                             [](char32_t v, const Range& r) { return v < r.lo; });
  if (it == std::begin(kEscaped)) return false;
  --it;
  return c >= it->lo && c <= it->hi;
}

void append_hex_escape(std::string& out, char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
  out += buf;
}

void append_debug_char(std::string& out, char32_t c, char quote) {
  // These short forms come before the table lookup, so they win even where a range covers the same
  // character.
  switch (c) {
    case U'\t': out += "\\t"; return;
    case U'\r': out += "\\r"; return;
    case U'\n': out += "\\n"; return;
    case U'\0': out += "\\0"; return;
    case U'\\': out += "\\\\"; return;
    default: break;
  }
  // Only the quote in use is escaped: an apostrophe stays bare in debug, a double quote in
  // debug_char.
  if (c == static_cast<char32_t>(quote)) {
    out += '\\';
    out += quote;
    return;
  }
  if (needs_escape(c)) {
    append_hex_escape(out, c);
    return;
  }
  append_utf8(out, c);
}

}  // namespace

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Needs pos < s.size(), as the first byte is read unchecked. At least one byte is consumed on
// every path, which is what lets the callers' loops end. The byte that breaks a sequence is left
// for the next call: E2 82 41 gives one U+FFFD for two bytes, then 'A'.
char32_t next_char(std::string_view s, std::size_t& pos) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  // Maximal subsequence rules (Unicode 3.9): the lead byte fixes the length
  // and the allowed range of the second byte.
  int len = 0;
  char32_t cp = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 are left out because they could only start overlong forms; they fall to the last
  // branch together with stray continuation bytes.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
    // After E0 a second byte below A0 would be overlong, and after ED one above 9F would encode a
    // surrogate.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
    // After F0 a second byte below 90 would be overlong, and after F4 one above 8F would pass
    // U+10FFFF.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    ++pos;
    return 0xFFFD;
  }
  std::size_t p = pos + 1;
  for (int i = 1; i < len; ++i, ++p) {
    if (p >= s.size()) {
      pos = p;
      return 0xFFFD;
    }
    const auto b = static_cast<unsigned char>(s[p]);
    const unsigned char l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
    if (b < l || b > h) {
      pos = p;
      return 0xFFFD;
    }
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  pos = p;
  return cp;
}

std::u32string decode(std::string_view s) {
  std::u32string out;
  // A character takes at least one byte, so this is an upper bound and the loop never reallocates.
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) out.push_back(next_char(s, pos));
  return out;
}

// Picks the length by range alone and does not reject surrogates or values above U+10FFFF, so pass
// a scalar value such as next_char returns.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string encode(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) append_utf8(out, c);
  return out;
}

std::string lossy(std::string_view s) {
  if (valid_utf8(s)) return std::string(s);
  std::string out;
  // Replacing one bad byte takes three, so the result can outgrow the input; the string still
  // grows if the spare bytes run out.
  out.reserve(s.size() + 8);
  std::size_t pos = 0;
  while (pos < s.size()) append_utf8(out, next_char(s, pos));
  return out;
}

bool valid_utf8(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t before = pos;
    const char32_t c = next_char(s, pos);
    if (c == 0xFFFD) {
      // A literal U+FFFD is three bytes EF BF BD; anything else was invalid.
      if (pos - before != 3 || s.substr(before, 3) != "\xEF\xBF\xBD") return false;
    }
  }
  return true;
}

std::size_t char_count(std::string_view s) {
  std::size_t n = 0, pos = 0;
  while (pos < s.size()) {
    next_char(s, pos);
    ++n;
  }
  return n;
}

std::string_view trim_start(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    // Decodes on a copy of the position, so the character that stops the loop stays in the result.
    std::size_t next = pos;
    if (!is_white_space(next_char(s, next))) break;
    pos = next;
  }
  return s.substr(pos);
}

// Scans forward once, moving end past every character that is not white space, so trailing space
// is simply never included. For "  a b " start is 2 and end is 5.
std::string_view trim(std::string_view s) {
  std::size_t pos = 0, start = s.size(), end = 0;
  bool seen = false;
  while (pos < s.size()) {
    const std::size_t before = pos;
    const char32_t c = next_char(s, pos);
    if (!is_white_space(c)) {
      if (!seen) start = before;
      seen = true;
      end = pos;
    }
  }
  // A blank text gives an empty view at the end of s, still pointing into the caller's text.
  if (!seen) return s.substr(s.size(), 0);
  return s.substr(start, end - start);
}

bool is_blank(std::string_view s) { return trim(s).empty(); }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  // Bytes of multi-byte characters are all 0x80 or above, so this cannot damage UTF-8.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::vector<std::string_view> split_white(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t pos = 0, word_start = 0;
  bool in_word = false;
  while (pos < s.size()) {
    const std::size_t before = pos;
    const char32_t c = next_char(s, pos);
    if (is_white_space(c)) {
      // Cuts at before, not pos, which is already past the white space character.
      if (in_word) out.push_back(s.substr(word_start, before - word_start));
      in_word = false;
    } else if (!in_word) {
      in_word = true;
      word_start = before;
    }
  }
  // A word that runs to the end of the text has no white space to close it.
  if (in_word) out.push_back(s.substr(word_start));
  return out;
}

std::vector<std::string_view> lines(std::string_view s) {
  std::vector<std::string_view> out;
  // A CR ends a line only in a text without LF; elsewhere a CR before an
  // LF, even a doubled one ("\r\r\n"), belongs to that line end.
  const char end = s.find('\n') == std::string_view::npos ? '\r' : '\n';
  std::size_t start = 0;
  // After a final line end start equals the size, so no empty line is added; an empty line in the
  // middle is kept, and an empty text gives no lines.
  while (start < s.size()) {
    std::size_t nl = s.find(end, start);
    std::string_view line = nl == std::string_view::npos ? s.substr(start) : s.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

// The whole text must match: white space or trailing characters give nullopt. Digits may be
// missing on one side of the point, but not on both.
std::optional<double> parse_f64(std::string_view s) {
  std::string_view body = s;
  bool neg = false;
  // from_chars takes no plus sign, so the sign is removed here and applied at the end. A second
  // sign then fails for lack of digits.
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    neg = body.front() == '-';
    body.remove_prefix(1);
  }
  auto lower_eq = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      char c = a[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != b[i]) return false;
    }
    return true;
  };
  if (lower_eq(body, "inf") || lower_eq(body, "infinity"))
    return neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (lower_eq(body, "nan")) return std::numeric_limits<double>::quiet_NaN();

  // Validate the grammar by hand.
  std::size_t i = 0;
  const std::size_t n = body.size();
  std::size_t int_digits = 0, frac_digits = 0;
  long long lead_int = -1;  // position estimate of the first non-zero digit
  // The value lies between 10^(mag-1) and 10^mag, before the exponent is applied: "00120" gives 5
  // - 2 = 3, "0.005" gives -2.
  long long mag = 0;        // decimal magnitude estimate of the value
  bool nonzero = false;
  while (i < n && body[i] >= '0' && body[i] <= '9') {
    if (body[i] != '0' && !nonzero) {
      nonzero = true;
      lead_int = static_cast<long long>(int_digits);
    }
    ++int_digits;
    ++i;
  }
  if (nonzero) mag = static_cast<long long>(int_digits) - lead_int;
  if (i < n && body[i] == '.') {
    ++i;
    while (i < n && body[i] >= '0' && body[i] <= '9') {
      if (body[i] != '0' && !nonzero) {
        nonzero = true;
        mag = -static_cast<long long>(frac_digits);
      }
      ++frac_digits;
      ++i;
    }
  }
  if (int_digits + frac_digits == 0) return std::nullopt;
  long long exponent = 0;
  if (i < n && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    bool eneg = false;
    if (i < n && (body[i] == '+' || body[i] == '-')) {
      eneg = body[i] == '-';
      ++i;
    }
    std::size_t exp_digits = 0;
    while (i < n && body[i] >= '0' && body[i] <= '9') {
      // Stops growing past a billion so that a long exponent cannot overflow; the remaining digits
      // are still consumed and checked.
      if (exponent < 1000000000LL) exponent = exponent * 10 + (body[i] - '0');
      ++exp_digits;
      ++i;
    }
    if (exp_digits == 0) return std::nullopt;
    if (eneg) exponent = -exponent;
  }
  if (i != n) return std::nullopt;

  double v = 0.0;
  auto [p, ec] = std::from_chars(body.data(), body.data() + n, v, std::chars_format::general);
  // from_chars reports overflow and underflow with the same error, so the estimate tells them
  // apart: "1e400" has 1 + 400 > 0 and becomes infinity, "1e-400" becomes zero.
  if (ec == std::errc::result_out_of_range) {
    v = (nonzero && mag + exponent > 0) ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc() || p != body.data() + n) {
    return std::nullopt;
  }
  return neg ? -v : v;
}

std::string num(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  // Enough for any finite double in shortest positional form, which needs fewer than 330
  // characters, so the error code can be ignored.
  char buf[400];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  (void)ec;
  return std::string(buf, p);
}

std::string fixed(double v, int decimals) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[400];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  // Many decimals can outgrow the first buffer: 1.0 with 500 decimals takes 502 characters.
  if (ec != std::errc()) {
    std::string big(4000, '\0');
    auto r = std::to_chars(big.data(), big.data() + big.size(), v, std::chars_format::fixed, decimals);
    big.resize(static_cast<std::size_t>(r.ptr - big.data()));
    return big;
  }
  return std::string(buf, p);
}

std::string right(std::string_view s, std::size_t width) {
  const std::size_t n = char_count(s);
  std::string out;
  // The test also keeps the unsigned subtraction from wrapping when the text is wider than the
  // column.
  if (n < width) out.assign(width - n, ' ');
  out += s;
  return out;
}

std::string left(std::string_view s, std::size_t width) {
  const std::size_t n = char_count(s);
  std::string out(s);
  if (n < width) out.append(width - n, ' ');
  return out;
}

std::string plus(long long v) { return (v >= 0 ? "+" : "") + std::to_string(v); }

// Invalid bytes are decoded first and so appear as U+FFFD; shown keeps their values instead.
std::string debug(std::string_view s) {
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < s.size()) append_debug_char(out, next_char(s, pos), '"');
  out += '"';
  return out;
}

std::string_view clipped(std::string_view s) {
  std::size_t pos = 0;
  // Advances by whole characters, so the cut never splits a valid sequence.
  for (std::size_t k = 0; k < kShownChars && pos < s.size(); ++k) next_char(s, pos);
  return s.substr(0, pos);
}

// The limit applies to input characters, so escapes can make the result longer than kShownChars.
std::string shown(std::string_view s) {
  const std::string_view part = clipped(s);
  std::string out;
  out.reserve(part.size());
  std::size_t pos = 0;
  while (pos < part.size()) {
    const std::size_t start = pos;
    const char32_t c = next_char(part, pos);
    // A replacement character the text really holds is printable; one that
    // stands for bytes that are not UTF-8 shows those bytes.
    const bool invalid = c == 0xFFFD && part.substr(start, pos - start) != "\xEF\xBF\xBD";
    if (invalid || c < 0x20 || c == 0x7F) {
      for (std::size_t k = start; k < pos; ++k) {
        char buf[8];
        // Going through unsigned char keeps bytes from 0x80 up from being sign-extended to eight
        // hex digits.
        std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(static_cast<unsigned char>(part[k])));
        out += buf;
      }
    } else if (c == U'\\') {
      out += "\\\\";
    } else if (needs_escape(c)) {
      append_hex_escape(out, c);
    } else {
      append_utf8(out, c);
    }
  }
  return out;
}

std::string debug_char(char32_t c) {
  std::string out = "'";
  append_debug_char(out, c, '\'');
  out += '\'';
  return out;
}

std::string json_number(double v) {
  if (!std::isfinite(v)) return "null";
  // Zero is below the positional range and would otherwise be printed with an exponent.
  if (v == 0.0) return std::signbit(v) ? "-0.0" : "0.0";
  const double a = std::fabs(v);
  char buf[400];
  if (a >= 1e-5 && a < 1e16) {
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    (void)ec;
    std::string out(buf, p);
    // Shortest digits drop the fraction of whole values, so 3.0 arrives as "3".
    if (out.find('.') == std::string::npos) out += ".0";
    return out;
  }
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  (void)ec;
  std::string_view sci(buf, static_cast<std::size_t>(p - buf));
  const std::size_t e = sci.find('e');
  std::string out(sci.substr(0, e));
  out += 'e';
  // Rewrites the exponent without plus sign or leading zeros: "1e+16" becomes "1e16" and "1.5e-07"
  // becomes "1.5e-7".
  std::string_view ex = sci.substr(e + 1);
  if (!ex.empty() && ex.front() == '-') {
    out += '-';
    ex.remove_prefix(1);
  } else if (!ex.empty() && ex.front() == '+') {
    ex.remove_prefix(1);
  }
  while (ex.size() > 1 && ex.front() == '0') ex.remove_prefix(1);
  out += ex;
  return out;
}

void json_string(std::string& out, std::string_view s) {
  out += '"';
  const bool ok = valid_utf8(s);
  // Declared outside the branch because s is pointed at it and read by the loop below.
  std::string fixed_text;
  if (!ok) {
    fixed_text = lossy(s);
    s = fixed_text;
  }
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

namespace detail {
// Needs indent >= 0, since a negative value would wrap in the cast; json_write checks this before
// each call.
void newline_indent(std::string& out, int indent, int depth) {
  out += '\n';
  out.append(static_cast<std::size_t>(indent) * static_cast<std::size_t>(depth), ' ');
}
}  // namespace detail

// On failure returns nullopt and fills error if given; on success error is left untouched.
std::optional<nlohmann::json> parse_json(std::string_view s, std::string* error) {
  try {
    return nlohmann::json::parse(s.begin(), s.end());
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return std::nullopt;
  }
}

// Works like parse_json, but the result keeps object keys in the order of the text.
std::optional<nlohmann::ordered_json> parse_ordered_json(std::string_view s, std::string* error) {
  try {
    return nlohmann::ordered_json::parse(s.begin(), s.end());
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return std::nullopt;
  }
}

}  // namespace kelvane::text
