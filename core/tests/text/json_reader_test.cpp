/*
 * Runs the JSON reader over short literal texts and pins the values it yields, the exact wording
 * and place of its errors, and its limits on depth and integer range. Most tests go through
 * read_pair, which lets record() walk the object and call back for each known key, then asks
 * finish() that nothing but white space is left. The integer test calls Reader directly, with no
 * record around the number.
 */
#include "text/json_reader.h"

#include <gtest/gtest.h>

namespace kelvane::json_reader {
namespace {

struct Pair {
  std::string name;
  double value = 0.0;
};

// {"name": text, "value": number}, "name" required, other keys skipped.
Result<Pair> read_pair(std::string_view text) {
  static constexpr std::array<std::string_view, 2> kKeys = {"name", "value"};
  // Indexes into kKeys, not names: 0 makes "name" required, while a text without "value" leaves
  // the default 0.0.
  static constexpr std::array<std::size_t, 1> kRequired = {0};
  Reader r{text};
  Pair p;
  // The callback gets the key's index in kKeys and must take that key's value from r, so that
  // record() finds the reader at the following comma or brace. Its error ends the record and is
  // passed on unchanged.
  auto ok = record(r, "struct Pair", kKeys, kRequired, [&](std::size_t i) -> Result<void> {
    if (i == 0) {
      auto s = r.string();
      if (!s) return std::unexpected(s.error());
      p.name = *s;
      return {};
    }
    auto v = r.f64();
    if (!v) return std::unexpected(v.error());
    p.value = *v;
    return {};
  });
  if (!ok) return std::unexpected(ok.error());
  // A complete record is not enough: `{"name": "a"} {}` passes record() and fails here, at column
  // 15.
  if (auto end = r.finish(); !end) return std::unexpected(end.error());
  return p;
}

TEST(JsonReader, ReadsRecordsWithAnyKeyOrderAndSkipsUnknownKeys) {
  struct Case {
    std::string input;
    std::string name;
    double value;
  };
  // The third case hides a "name" and a quoted brace inside an unknown key and repeats that key,
  // so skipping must follow nesting and strings, and only known keys are held to be unique. In the
  // fourth, the pair d83d, de00 joins to 0x10000 + 0xF400 + 0x200 = U+1F600.
  const std::vector<Case> cases = {
      {R"({"value": -1.5e2, "name": "a"})", "a", -150.0},
      {" \n{\"name\":\"b\"}\r\n\t", "b", 0.0},
      {R"({"other": {"name": 1, "x": [true, false, null, "}"]}, "name": "c", "other": 2})", "c", 0.0},
      {R"({"name": "\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00", "value": 0})", "\"\\/\b\f\n\r\t\u00e9\U0001F600", 0.0},
      {R"({"name": "\u00e9 é", "value": 1E+2})", "\u00e9 \u00e9", 100.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto p = read_pair(c.input);
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->name, c.name);
    EXPECT_EQ(p->value, c.value);
  }
}

TEST(JsonReader, RefusesWithMessageAndPlace) {
  struct Case {
    std::string input;
    std::string message;
  };
  // Lines and columns count from 1, with column 0 for an empty text. A wrong type is placed at the
  // start of its value (column 24 for "1"), an out-of-range number at its last digit (column 28
  // for 1e400), and a duplicate key at the colon after it.
  const std::vector<Case> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {R"({"name" "a"})", "expected `:` at line 1 column 9"},
      {R"({"name": "a",})", "key must be a string at line 1 column 14"},
      {R"({"name": "a" "value": 1})", "expected `,` or `}` at line 1 column 14"},
      {R"({"name": "a", "value": 01})", "invalid number at line 1 column 25"},
      {R"({"name": "a", "value": 1.})", "invalid number at line 1 column 26"},
      {R"({"name": "a", "value": -})", "invalid number at line 1 column 25"},
      {R"({"name": "a", "value": 1e400})", "number out of range at line 1 column 28"},
      {R"({"name": "a", "value": +1})", "expected value at line 1 column 24"},
      {R"({"name": "a", "value": "1"})", "invalid type: string \"1\", expected f64 at line 1 column 24"},
      {R"({"name": "\x"})", "invalid escape at line 1 column 12"},
      {R"({"name": "\ud800x"})", "unexpected end of hex escape at line 1 column 17"},
      {R"({"name": "\udc00"})", "lone leading surrogate in hex escape at line 1 column 16"},
      {"{\"name\": \"a\tb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 12"},
      {"{\"name\": \"a\xff\"}", "invalid unicode code point at line 1 column 12"},
      {R"({"name": "a)", "EOF while parsing a string at line 1 column 11"},
      {R"({"name": "a", "name": "b"})", "duplicate field `name` at line 1 column 21"},
      {"{\n  \"value\": 2\n}", "missing field `name` at line 3 column 1"},
      {R"({"name": "a", "x": [1 2]})", "expected `,` or `]` at line 1 column 23"},
      {R"({"name": "a", "x": nul})", "expected value at line 1 column 20"},
      {R"({"name": "a"} {})", "trailing characters at line 1 column 15"},
      {R"(["a", 1])", "invalid type: sequence, expected struct Pair at line 1 column 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto p = read_pair(c.input);
    // Stops the test here on an unexpected success, since error() may not be read from a result
    // that holds a value.
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error(), c.message);
  }
}

TEST(JsonReader, SkipsDeeplyNestedValuesWithoutRecursion) {
  // Deep enough that one call frame per bracket would be likely to exhaust the stack.
  const std::size_t depth = 200000;
  const std::string nested = std::string(depth, '[') + std::string(depth, ']');
  auto p = read_pair(R"({"deep": )" + nested + R"(, "name": "z"})");
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->name, "z");
  // An unclosed one still fails.
  EXPECT_FALSE(read_pair(R"({"deep": )" + std::string(depth, '[') + R"(, "name": "z"})"));
}

TEST(JsonReader, IntegersWithinTheirType) {
  struct Case {
    std::string input;
    std::optional<std::int64_t> value;
  };
  // 1.0 and 1e2 are whole and would fit, but a fraction or exponent makes a number no integer
  // here.
  const std::vector<Case> cases = {{"0", 0}, {"-128", -128}, {"127", 127}, {"128", std::nullopt},
                                   {"-129", std::nullopt}, {"1.0", std::nullopt}, {"1e2", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Reader r{c.input};
    auto v = r.integer<std::int8_t>("i8");
    // Widened to 64 bits so that a failure prints as a number, not as a character.
    EXPECT_EQ(v ? std::optional<std::int64_t>(*v) : std::nullopt, c.value);
  }
}

}  // namespace
}  // namespace kelvane::json_reader
