// Text and number forms shared by every module: white space, integer and
// float parsing, line splitting, UTF-8 decoding, the printed number forms,
// the quoted debug form and the JSON text writer.
#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvane::text {

// ---- Characters -------------------------------------------------------

// Unicode White_Space.
bool is_white_space(char32_t c);

// Decodes one scalar value at `pos`; invalid input yields U+FFFD and consumes
// one maximal invalid subsequence. Advances `pos`.
char32_t next_char(std::string_view s, std::size_t& pos);

// UTF-8 decoding with one U+FFFD per maximal invalid subsequence.
std::u32string decode(std::string_view s);
// The same, re-encoded: always valid UTF-8.
std::string lossy(std::string_view s);
bool valid_utf8(std::string_view s);
void append_utf8(std::string& out, char32_t c);
std::string encode(std::u32string_view s);
// Number of characters (scalar values, lossily decoded).
std::size_t char_count(std::string_view s);

// ---- Splitting --------------------------------------------------------

std::string_view trim(std::string_view s);
// Only the front; the rest is not scanned, so trimming what is left of a long
// text again and again stays linear.
std::string_view trim_start(std::string_view s);
bool is_blank(std::string_view s);
std::vector<std::string_view> split_white(std::string_view s);
// Split at LF, dropping one trailing CR per line; a final LF adds no line.
// A text without any LF is split at CR instead, as files of older Mac tools
// end their lines.
std::vector<std::string_view> lines(std::string_view s);
// ASCII letters lower-cased; every other byte kept.
std::string ascii_lower(std::string_view s);

// ---- Parsing numbers --------------------------------------------------

namespace detail {
template <std::integral T>
std::optional<T> parse_integer(std::string_view s) {
  bool neg = false;
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
  } else if (!s.empty() && s.front() == '-') {
    if constexpr (std::is_unsigned_v<T>) return std::nullopt;
    neg = true;
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  // Parse the magnitude wide, then apply the sign and range-check.
  unsigned long long mag = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), mag);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  if constexpr (std::is_unsigned_v<T>) {
    if (mag > std::numeric_limits<T>::max()) return std::nullopt;
    return static_cast<T>(mag);
  } else {
    using U = std::make_unsigned_t<T>;
    const unsigned long long limit =
        neg ? static_cast<unsigned long long>(static_cast<U>(std::numeric_limits<T>::max())) + 1ULL
            : static_cast<unsigned long long>(std::numeric_limits<T>::max());
    if (mag > limit) return std::nullopt;
    if (neg) return static_cast<T>(-static_cast<long long>(mag - 1) - 1);
    return static_cast<T>(mag);
  }
}
}  // namespace detail

// "+"? digits for unsigned, [+-]? digits for signed; out of range fails.
template <std::integral T>
std::optional<T> parse_int(std::string_view s) {
  return detail::parse_integer<T>(s);
}

std::optional<double> parse_f64(std::string_view s);

// A float turned into an integer: saturating, NaN gives 0.
template <std::integral T>
T saturate(double v) {
  if (v != v) return 0;
  if (v <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  if (v >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}

// ---- Printing ---------------------------------------------------------

// `{}` of a float: shortest round-trip digits, positional, "NaN"/"inf"/"-inf".
std::string num(double v);
// `{:.N}`.
std::string fixed(double v, int decimals);
// `{:>W}` and `{:<W}` (width in characters; longer text is not cut).
std::string right(std::string_view s, std::size_t width);
std::string left(std::string_view s, std::size_t width);
// `{:+}` of an integer.
std::string plus(long long v);
// `{:?}` of a text and of a character.
std::string debug(std::string_view s);
std::string debug_char(char32_t c);

// ---- Input in messages --------------------------------------------------

// How many characters of a file's text a message quotes.
inline constexpr std::size_t kShownChars = 40;
// At most the first kShownChars characters of `s` (a byte that is not UTF-8
// counts as one), for a message that quotes input with `debug`.
std::string_view clipped(std::string_view s);
// Input text as a message shows it without quotes, so that the message stays
// one short printable line: clipped, with control characters and bytes that
// are not UTF-8 written "\x1b" and "\xff", other characters that print
// nothing (format characters, line separators, spaces other than U+0020)
// written "\u{200b}", and a backslash doubled.
std::string shown(std::string_view s);

// ---- JSON ---------------------------------------------------------------

// A float as JSON: shortest round trip with ".0" when integral, exponent
// outside 1e-5 <= |v| < 1e16, non-finite as null.
std::string json_number(double v);
void json_string(std::string& out, std::string_view s);

namespace detail {
void newline_indent(std::string& out, int indent, int depth);

template <typename J>
void json_write(std::string& out, const J& v, int indent, int depth) {
  using nlohmann::detail::value_t;
  switch (v.type()) {
    case value_t::null:
    case value_t::discarded:
      out += "null";
      return;
    case value_t::boolean:
      out += v.template get<bool>() ? "true" : "false";
      return;
    case value_t::number_integer:
      out += std::to_string(v.template get<std::int64_t>());
      return;
    case value_t::number_unsigned:
      out += std::to_string(v.template get<std::uint64_t>());
      return;
    case value_t::number_float:
      out += json_number(v.template get<double>());
      return;
    case value_t::string:
      json_string(out, v.template get_ref<const std::string&>());
      return;
    case value_t::binary:
      out += "null";
      return;
    case value_t::array: {
      if (v.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        if (indent >= 0) newline_indent(out, indent, depth + 1);
        json_write(out, e, indent, depth + 1);
      }
      if (indent >= 0) newline_indent(out, indent, depth);
      out += ']';
      return;
    }
    case value_t::object: {
      if (v.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        first = false;
        if (indent >= 0) newline_indent(out, indent, depth + 1);
        json_string(out, it.key());
        out += indent >= 0 ? ": " : ":";
        json_write(out, it.value(), indent, depth + 1);
      }
      if (indent >= 0) newline_indent(out, indent, depth);
      out += '}';
      return;
    }
  }
}
}  // namespace detail

// Compact JSON text (no spaces) of a value, numbers and strings as above.
template <typename J>
std::string json_compact(const J& v) {
  std::string out;
  detail::json_write(out, v, -1, 0);
  return out;
}

// Pretty JSON text with `indent` spaces per level (the library's layout).
template <typename J>
std::string json_pretty(const J& v, int indent = 2) {
  std::string out;
  detail::json_write(out, v, indent, 0);
  return out;
}

// Parses JSON text without letting an exception escape.
std::optional<nlohmann::json> parse_json(std::string_view s, std::string* error = nullptr);
std::optional<nlohmann::ordered_json> parse_ordered_json(std::string_view s, std::string* error = nullptr);

}  // namespace kelvane::text
