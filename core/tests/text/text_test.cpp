/*
 * Checks the text helpers against literal results: Unicode white space and line splitting, UTF-8
 * decoding, number parsing and printing, quoted and escaped forms, and JSON output. The tests
 * share no state and can run in any order. Many expected strings are exact output formats, so a
 * change in a helper that looks cosmetic fails here.
 */
#include "text/text.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace kelvane::text {
namespace {

TEST(Text, WhiteSpaceTrimSplitAndLines) {
  EXPECT_TRUE(is_white_space(U'\u00a0'));
  EXPECT_TRUE(is_white_space(U'\u3000'));
  EXPECT_FALSE(is_white_space(U'\u200b'));  // zero-width space is not White_Space
  EXPECT_EQ(trim("\u00a0 a b\t\u2028"), "a b");
  EXPECT_EQ(trim(" \t "), "");
  EXPECT_TRUE(is_blank("\u3000\n"));
  EXPECT_EQ(split_white("  a\u00a0\u00a0bc  d "), (std::vector<std::string_view>{"a", "bc", "d"}));
  // A final line end closes the last line and does not open an empty one, while the doubled LF in
  // the middle does give an empty line.
  EXPECT_EQ(lines("a\r\nb\n\nc\n"), (std::vector<std::string_view>{"a", "b", "", "c"}));
  EXPECT_TRUE(lines("").empty());
  EXPECT_EQ(lines("x\r"), (std::vector<std::string_view>{"x"}));
  // CR alone ends lines only in a text without LF.
  EXPECT_EQ(lines("a\rb\r\rc\r"), (std::vector<std::string_view>{"a", "b", "", "c"}));
  // With an LF present, only the one CR right before it belongs to the line end: the first of the
  // two CRs stays in "a\r", and the one between b and c splits nothing.
  EXPECT_EQ(lines("a\r\r\nb\rc\n"), (std::vector<std::string_view>{"a\r", "b\rc"}));
}

TEST(Text, Utf8DecodingIsLossyPerMaximalSubsequence) {
  // E0 80 is an invalid lead/continuation pair: two replacements; F0 9F 98 is
  // a truncated 4-byte sequence: one replacement.
  EXPECT_EQ(decode("a\xE0\x80" "b"), (std::u32string{U'a', 0xFFFD, 0xFFFD, U'b'}));
  EXPECT_EQ(decode("\xF0\x9F\x98z"), (std::u32string{0xFFFD, U'z'}));
  // Counts code points, not bytes: the three characters here take 1 + 2 + 4 = 7 bytes.
  EXPECT_EQ(char_count("h\u00e9\U0001F600"), 3u);
  // A properly encoded U+FFFD is valid input, so validity cannot be judged by looking for
  // replacement characters after decoding.
  EXPECT_TRUE(valid_utf8("\xEF\xBF\xBD ok"));
  EXPECT_FALSE(valid_utf8("\xff"));
  EXPECT_EQ(lossy("a\xff"), "a\uFFFD");
}

TEST(Text, IntegerParsing) {
  EXPECT_EQ(parse_int<std::uint8_t>("+007"), 7);
  EXPECT_EQ(parse_int<std::uint8_t>("255"), 255);
  EXPECT_EQ(parse_int<std::uint8_t>("256"), std::nullopt);
  EXPECT_EQ(parse_int<std::uint8_t>("-1"), std::nullopt);
  EXPECT_EQ(parse_int<std::int8_t>("-128"), -128);
  EXPECT_EQ(parse_int<std::int8_t>("128"), std::nullopt);
  // The minimum has no positive counterpart in 64 bits, so a parser that reads the digits as a
  // positive value and then negates it would overflow.
  EXPECT_EQ(parse_int<std::int64_t>("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  // The whole text must be the number, with no space around it and at most one sign. The last
  // entry is a full-width digit one, refused because only ASCII digits count.
  for (const char* bad : {"", "+", "-", " 1", "1 ", "0x1", "1e2", "++1", "１"})
    EXPECT_EQ(parse_int<std::int32_t>(bad), std::nullopt) << bad;
}

TEST(Text, FloatParsing) {
  struct Case {
    const char* in;
    double want;
  };
  // Values beyond the range of a double are results, not failures: they become infinity with the
  // sign kept, or zero when too small. The words for infinity are read in either case.
  for (const Case& c : std::initializer_list<Case>{{"1", 1}, {"+1.5", 1.5}, {"-.5", -0.5}, {"2.", 2},
                                                   {"1e3", 1000}, {"1E-2", 0.01}, {"1e999", INFINITY},
                                                   {"-1e999", -INFINITY}, {"1e-999", 0}, {"INF", INFINITY},
                                                   {"-Infinity", -INFINITY}}) {
    auto v = parse_f64(c.in);
    ASSERT_TRUE(v) << c.in;
    EXPECT_EQ(*v, c.want) << c.in;
  }
  // Kept out of the table because NaN compares unequal even to itself.
  EXPECT_TRUE(std::isnan(*parse_f64("nan")));
  // Several of these, such as 0x10 and nan(1), are accepted by the C library's strtod, so handing
  // the text straight to it would not pass.
  for (const char* bad : {"", ".", "e1", "1e", "1e+", " 1", "1 ", "0x10", "1_0", "nan(1)", "+-1", "1,5"})
    EXPECT_EQ(parse_f64(bad), std::nullopt) << bad;
}

TEST(Text, NumberPrinting) {
  EXPECT_EQ(num(1.0), "1");
  EXPECT_EQ(num(19.2), "19.2");
  EXPECT_EQ(num(0.1), "0.1");
  // Large values are written out in full, without an exponent.
  EXPECT_EQ(num(1e21), "1000000000000000000000");
  EXPECT_EQ(num(NAN), "NaN");
  EXPECT_EQ(num(-INFINITY), "-inf");
  EXPECT_EQ(fixed(1.23456, 4), "1.2346");
  // The sign survives even when every printed digit is zero.
  EXPECT_EQ(fixed(-0.00001, 4), "-0.0000");
  EXPECT_EQ(fixed(0.125, 2), "0.12");  // ties to even on the exact binary value
  EXPECT_EQ(fixed(INFINITY, 2), "inf");
  EXPECT_EQ(right("ab", 4), "  ab");
  EXPECT_EQ(left("ab", 4), "ab  ");
  // The width is a minimum: longer text is returned whole, not cut.
  EXPECT_EQ(right("abcdef", 4), "abcdef");
  EXPECT_EQ(plus(5), "+5");
  EXPECT_EQ(plus(0), "+0");
  EXPECT_EQ(plus(-6), "-6");
}

TEST(Text, DebugForm) {
  EXPECT_EQ(debug("a\"b\\c'"), "\"a\\\"b\\\\c'\"");
  // The length is given because a view made from the bare literal would end at the NUL.
  EXPECT_EQ(debug(std::string_view("\t\r\n\0", 4)), "\"\\t\\r\\n\\0\"");
  EXPECT_EQ(debug("\x01 \u00a0\u200b\u0301\u00e9"), "\"\\u{1} \\u{a0}\\u{200b}\\u{301}\u00e9\"");
  // Each form escapes only its own quote mark: debug leaves ' alone and debug_char leaves ".
  EXPECT_EQ(debug_char(U'\''), "'\\''");
  EXPECT_EQ(debug_char(U'"'), "'\"'");
  EXPECT_EQ(debug_char(U'x'), "'x'");
}

TEST(Text, InputShownInMessages) {
  struct Case {
    std::string in;
    std::string want;
  };
  const std::string forty(40, 'x');
  // The limit of forty counts input characters before escaping, so the output can be longer: 39
  // x's and one invalid byte print as 39 + 4 = 43 characters. The cut-off sequence e2 82 shows as
  // two bytes here, where decode would give one replacement.
  const Case cases[] = {
      {"C12 é", "C12 é"},
      {"!j\x1bt", "!j\\x1bt"},
      {std::string("a\0\t\r\nb\x7f", 7), "a\\x00\\x09\\x0d\\x0ab\\x7f"},
      // Bytes that are not UTF-8 are shown one by one; a real U+FFFD prints.
      {"a\xff\xe2\x82z\xef\xbf\xbd", "a\\xff\\xe2\\x82z\xef\xbf\xbd"},
      {"a\\b \u0085\u200b\u2028\u00a0", "a\\\\b \\u{85}\\u{200b}\\u{2028}\\u{a0}"},
      {forty + "yz", forty},
      // Forty characters, not bytes: an invalid byte counts as one.
      {std::string(39, 'x') + "\xff" + "yz", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\\xff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(shown(c.in), c.want);
  }
  EXPECT_EQ(clipped(forty + "\u00e9\u00e9"), forty);
  EXPECT_EQ(clipped("\u00e9t\u00e9"), "\u00e9t\u00e9");
}

TEST(Text, JsonNumbersAndStrings) {
  struct Case {
    double v;
    const char* want;
  };
  // Whole numbers keep ".0" so that they read back as floating point, and very small or large ones
  // switch to an exponent. JSON has no infinity or NaN, so both are written as null.
  for (const Case& c : std::initializer_list<Case>{{1.0, "1.0"},
                                                   {46.041864812, "46.041864812"},
                                                   {16.031300127999998, "16.031300127999998"},
                                                   {0.0, "0.0"},
                                                   {-0.0, "-0.0"},
                                                   {0.00001, "0.00001"},
                                                   {1e-7, "1e-7"},
                                                   {1.5e-7, "1.5e-7"},
                                                   {1e16, "1e16"},
                                                   {2.5e20, "2.5e20"},
                                                   {-57.599999999999994, "-57.599999999999994"},
                                                   {INFINITY, "null"},
                                                   {NAN, "null"}})
    EXPECT_EQ(json_number(c.v), c.want);
  std::string s;
  json_string(s, "a\"\\/\b\f\n\r\t\x01\x7f\u00e9");
  EXPECT_EQ(s, "\"a\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\x7f\u00e9\"");
}

TEST(Text, JsonWriterLayout) {
  // ordered_json keeps insertion order, so "b" stays ahead of "a"; the plain json object below
  // sorts its keys.
  nlohmann::ordered_json j;
  j["b"] = 1.0;
  j["a"] = nlohmann::ordered_json::array({1, -2, "x"});
  j["e"] = nlohmann::ordered_json::object();
  j["f"] = nlohmann::ordered_json::array();
  EXPECT_EQ(json_compact(j), R"({"b":1.0,"a":[1,-2,"x"],"e":{},"f":[]})");
  EXPECT_EQ(json_pretty(j), "{\n  \"b\": 1.0,\n  \"a\": [\n    1,\n    -2,\n    \"x\"\n  ],\n  \"e\": {},\n  \"f\": []\n}");
  nlohmann::json sorted;
  sorted["z"] = nullptr;
  sorted["a"] = true;
  EXPECT_EQ(json_compact(sorted), R"({"a":true,"z":null})");
  EXPECT_FALSE(parse_json("{bad"));
  std::string err;
  // The error text is optional: the call above leaves it out, and this one checks that a failure
  // fills it.
  EXPECT_FALSE(parse_json("[1,", &err));
  EXPECT_FALSE(err.empty());
}

}  // namespace
}  // namespace kelvane::text
