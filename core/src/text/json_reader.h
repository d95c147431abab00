// A strict pull reader of JSON text for records with a fixed set of keys.
// Unlike a value-tree parse it sees every key as it comes, so a record
// reader can refuse a repeated key instead of keeping the last one. Every
// failure is one message ending in its place, " at line L column C" (both
// counted from 1, the column in bytes), in the words of common JSON
// libraries: "missing field `name`", "duplicate field `name`",
// "invalid type: null, expected f64", "trailing characters".
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace kelvane::json_reader {

template <typename T>
using Result = std::expected<T, std::string>;

// The reader's place in the text. Each call consumes exactly one value (or
// the one syntax element it names) and leaves the reader after it.
struct Reader {
  std::string_view src;
  std::size_t pos = 0;

  // `what` followed by the place of the last byte read.
  std::string error(std::string_view what) const;
  std::string error_at(std::string_view what, std::size_t at) const;

  // Whether the next value is null; a null is consumed.
  bool null();
  Result<bool> boolean();
  Result<std::string> string();
  // Any JSON number; one too large for a double fails.
  Result<double> f64();
  // A number without fraction or exponent that fits T; `name` is the type's
  // name in messages ("u32").
  template <std::integral T>
  Result<T> integer(std::string_view name);
  // Skips one value of any kind, checking its syntax.
  Result<void> skip();
  // Nothing but white space is left.
  Result<void> finish();

  // Walks an object: `field(key)` is called for each key and must consume
  // its value. `expected` names the record in a type error.
  template <typename F>
  Result<void> members(std::string_view expected, F&& field);
  // Walks an array: `element(i)` is called for each element and must
  // consume it.
  template <typename F>
  Result<void> elements(std::string_view expected, F&& element);

  // An error for a value of the wrong kind at the reader's place, naming
  // what was found ("string \"x\"", "sequence") and what was expected.
  std::string type_error(std::string_view expected);

  // Low-level steps.
  void skip_white();
  // Consumes `c` after white space, or fails with "expected `c`" style text.
  bool take(char c);
  Result<std::string_view> number_token();
  // An object member's key and the colon after it.
  Result<std::string> key();
  Result<void> expect_colon();
  // true or false, consumed; nothing (and nothing consumed) otherwise.
  std::optional<bool> literal_bool();
};

// Reads an object of known keys. `field(i)` reads the value of keys[i];
// unknown keys are skipped with their values; a known key given twice fails;
// after the closing brace the first key of `required` (indices into `keys`,
// in declaration order) that did not occur fails.
template <typename F>
Result<void> record(Reader& r, std::string_view expected, std::span<const std::string_view> keys,
                    std::span<const std::size_t> required, F&& field);

// A list: `item()` reads one element.
template <typename T, typename F>
Result<std::vector<T>> list(Reader& r, F&& item);

// An array of exactly `n` elements: `element(i)` reads element i.
template <typename F>
Result<void> tuple(Reader& r, std::size_t n, F&& element);

// Null as nothing, else `item()`.
template <typename F>
auto nullable(Reader& r, F&& item) -> Result<std::optional<typename decltype(item())::value_type>>;

// Reads one value into a record's field: a number, a flag, a text, a text
// that may be null, or an integer of the field's type (`name` as above).
Result<void> read_into(Reader& r, double& out);
Result<void> read_into(Reader& r, bool& out);
Result<void> read_into(Reader& r, std::string& out);
Result<void> read_into(Reader& r, std::optional<std::string>& out);
template <std::integral T>
Result<void> read_into(Reader& r, T& out, std::string_view name);
// A list of `item()` results, and a value of `item()` or null, into a field.
template <typename T, typename F>
Result<void> list_into(Reader& r, std::vector<T>& out, F&& item);
template <typename T, typename F>
Result<void> nullable_into(Reader& r, std::optional<T>& out, F&& item);

// ---- Implementation -----------------------------------------------------

namespace detail {
std::string invalid_number(std::string_view token, std::string_view name);
}  // namespace detail

template <std::integral T>
Result<T> Reader::integer(std::string_view name) {
  skip_white();
  if (pos >= src.size() || !(src[pos] == '-' || (src[pos] >= '0' && src[pos] <= '9')))
    return std::unexpected(type_error(name));
  const std::size_t start = pos;
  auto token = number_token();
  if (!token) return std::unexpected(token.error());
  if (token->find_first_of(".eE") != std::string_view::npos)
    return std::unexpected(error_at("invalid type: floating point `" + std::string(*token) + "`, expected " +
                                        std::string(name),
                                    start + 1));
  const std::optional<T> v = text::parse_int<T>(*token);
  if (!v) return std::unexpected(error_at(detail::invalid_number(*token, name), start + 1));
  return *v;
}

template <typename F>
Result<void> Reader::members(std::string_view expected, F&& field) {
  skip_white();
  if (pos >= src.size() || src[pos] != '{') return std::unexpected(type_error(expected));
  ++pos;
  skip_white();
  if (take('}')) return {};
  for (;;) {
    auto name = key();
    if (!name) return std::unexpected(std::move(name.error()));
    if (auto done = field(std::string_view(*name)); !done) return done;
    skip_white();
    if (take(',')) continue;
    if (take('}')) return {};
    if (pos >= src.size()) return std::unexpected(error("EOF while parsing an object"));
    ++pos;
    return std::unexpected(error("expected `,` or `}`"));
  }
}

template <typename F>
Result<void> Reader::elements(std::string_view expected, F&& element) {
  skip_white();
  if (pos >= src.size() || src[pos] != '[') return std::unexpected(type_error(expected));
  ++pos;
  skip_white();
  if (take(']')) return {};
  for (std::size_t i = 0;; ++i) {
    if (auto done = element(i); !done) return done;
    skip_white();
    if (take(',')) continue;
    if (take(']')) return {};
    if (pos >= src.size()) return std::unexpected(error("EOF while parsing a list"));
    ++pos;
    return std::unexpected(error("expected `,` or `]`"));
  }
}

template <typename F>
Result<void> record(Reader& r, std::string_view expected, std::span<const std::string_view> keys,
                    std::span<const std::size_t> required, F&& field) {
  std::vector<char> seen(keys.size(), 0);
  auto walked = r.members(expected, [&](std::string_view key) -> Result<void> {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] != key) continue;
      if (seen[i]) return std::unexpected(r.error("duplicate field `" + std::string(key) + "`"));
      seen[i] = 1;
      return field(i);
    }
    return r.skip();
  });
  if (!walked) return walked;
  for (const std::size_t i : required)
    if (!seen[i]) return std::unexpected(r.error("missing field `" + std::string(keys[i]) + "`"));
  return {};
}

template <typename T, typename F>
Result<std::vector<T>> list(Reader& r, F&& item) {
  std::vector<T> out;
  auto walked = r.elements("a sequence", [&](std::size_t) -> Result<void> {
    auto v = item();
    if (!v) return std::unexpected(std::move(v.error()));
    out.push_back(std::move(*v));
    return {};
  });
  if (!walked) return std::unexpected(std::move(walked.error()));
  return out;
}

template <typename F>
Result<void> tuple(Reader& r, std::size_t n, F&& element) {
  const std::string expected = "a tuple of size " + std::to_string(n);
  std::size_t count = 0;
  auto walked = r.elements(expected, [&](std::size_t i) -> Result<void> {
    if (i >= n) return std::unexpected(r.error("invalid length, expected " + expected));
    ++count;
    return element(i);
  });
  if (!walked) return walked;
  if (count < n) return std::unexpected(r.error("invalid length " + std::to_string(count) + ", expected " + expected));
  return {};
}

template <typename F>
auto nullable(Reader& r, F&& item) -> Result<std::optional<typename decltype(item())::value_type>> {
  using T = typename decltype(item())::value_type;
  if (r.null()) return std::optional<T>{};
  auto v = item();
  if (!v) return std::unexpected(std::move(v.error()));
  return std::optional<T>{std::move(*v)};
}

template <std::integral T>
Result<void> read_into(Reader& r, T& out, std::string_view name) {
  auto v = r.integer<T>(name);
  if (!v) return std::unexpected(std::move(v.error()));
  out = *v;
  return {};
}

template <typename T, typename F>
Result<void> list_into(Reader& r, std::vector<T>& out, F&& item) {
  auto v = list<T>(r, item);
  if (!v) return std::unexpected(std::move(v.error()));
  out = std::move(*v);
  return {};
}

template <typename T, typename F>
Result<void> nullable_into(Reader& r, std::optional<T>& out, F&& item) {
  auto v = nullable(r, item);
  if (!v) return std::unexpected(std::move(v.error()));
  out = std::move(*v);
  return {};
}

}  // namespace kelvane::json_reader
