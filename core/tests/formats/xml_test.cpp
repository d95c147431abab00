/*
 * Pins down how XML text is read and escaped for CDXML and CML by comparing exact events, byte
 * positions, decoded text, numbers and error messages. The table of small texts goes through
 * events(), which drives one Reader to its end or first error and flattens the results to strings,
 * so an error is checked together with the events before it. Escaping, attribute lookup and number
 * parsing are called directly, and a round trip ties the writer's esc to unescape. The last test
 * compares the cost of small and large inputs.
 */
#include "formats/xml.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "growth.h"

namespace kelvane::formats::cdxml {
namespace {

// Every event of a text in a compact form: "<n/ id=1 p=2 3>" for an open
// event (the "/" when self-closing), "</n>" for a close; an error ends the
// list with "!" and its message.
std::vector<std::string> events(std::string_view text) {
  std::vector<std::string> out;
  Reader r(text);
  // Bounds the number of next() calls, so a reader that stops advancing fails the test instead of
  // hanging it.
  for (int guard = 0; guard < 1000; ++guard) {
    auto e = r.next();
    if (!e) {
      out.push_back("!" + e.error().message());
      return out;
    }
    // End adds nothing to the list, and neither does text between tags, so "abc" gives an empty
    // list.
    if (e->kind == Event::Kind::End) return out;
    if (e->kind == Event::Kind::Close) {
      out.push_back("</" + std::string(e->name) + ">");
      continue;
    }
    std::string s = "<" + std::string(e->name) + (e->self_closing ? "/" : "");
    // Values arrive already unescaped: v='&lt;b&gt;' shows as v=<b>, while the unknown &e; stays
    // as written.
    for (const auto& [n, v] : e->attrs) s += " " + std::string(n) + "=" + v;
    out.push_back(s + ">");
  }
  ADD_FAILURE() << "the reader never reached the end";
  return out;
}

TEST(XmlReader, EventsOfSmallTexts) {
  struct Case {
    std::string text;
    std::vector<std::string> expected;
  };
  // Error positions count from 1 and point at the "<" that opens the bad tag, not at where
  // scanning gave up: in "abc<" it has index 3 and is reported as byte 4.
  const std::vector<Case> cases = {
      {"abc", {}},
      {"abc<", {"!malformed XML at byte 4: unterminated tag"}},
      {"<?xml version='1.0'?><!DOCTYPE x [ <!ELEMENT a (b)> ]><a/>", {"<a/>"}},
      {"<![CDATA[ <b>x</b> ]]><c>", {"<c>"}},
      // An unbalanced bracket inside CDATA must not hide the elements after it.
      {"<![CDATA[ [ ]]><c/><d/>", {"<c/>", "<d/>"}},
      {"<![CDATA[ never ends", {"!malformed XML at byte 1: unterminated declaration"}},
      {"<!-- a > b --><d/>", {"<d/>"}},
      {"<!-- never ends", {"!malformed XML at byte 1: unterminated comment"}},
      {"<!DOCTYPE x [ <!ENTITY e 'boom'> ]><a v='&e;'/>", {"<a/ v=&e;>"}},
      {"<!DOCTYPE x [ never ends", {"!malformed XML at byte 1: unterminated declaration"}},
      {"<n id='1' p='2 3' />", {"<n/ id=1 p=2 3>"}},
      {"<t a='x>y'>", {"<t a=x>y>"}},
      {"<t a=\"it's\" b='say \"hi\"'>", {"<t a=it's b=say \"hi\">"}},
      {"<a b=c>", {"!malformed XML at byte 1: attribute b has an unquoted value"}},
      {"<a b=>", {"!malformed XML at byte 1: attribute b has an unquoted value"}},
      {"<a b='c>", {"!malformed XML at byte 1: unterminated tag"}},
      // A stray "<" or "&" passed as a name would hide the tag after it.
      {"<a><& <b B='1'/>", {"<a>", "!malformed XML at byte 4: invalid element name \"&\""}},
      {"<&?xml version='1.0'?><a/>", {"!malformed XML at byte 1: invalid element name \"&?xml\""}},
      {"<a x='1' <b y='2'/>", {"!malformed XML at byte 1: invalid attribute name \"<b y\""}},
      {"<x/><a b='1'c='2'>", {"<x/>", "<a b=1 c=2>"}},
      {"<a b='1' junk>", {"<a b=1>"}},
      {"<a\u00a0b='1'>", {"<a b=1>"}},
      {"</ page >", {"</page>"}},
      {"<a></a", {"<a>", "!malformed XML at byte 4: unterminated closing tag"}},
      {"<a>text &amp; more</a>", {"<a>", "</a>"}},
      {"<a v='&lt;b&gt;'/>", {"<a/ v=<b>>"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(events(c.text), c.expected);
  }
}

TEST(XmlReader, PositionAfterEachEvent) {
  const std::string text = "<a x='1'>  <b/></a>tail";
  Reader r(text);
  // Offsets from 0, just past each tag: "<a x='1'>" ends at 9, two spaces and "<b/>" lead to 15,
  // "</a>" to 19. The fourth call finds no further tag and leaves the position at 19, before
  // "tail".
  const std::vector<std::size_t> after = {9, 15, 19, 19};
  for (const std::size_t expected : after) {
    ASSERT_TRUE(r.next().has_value());
    EXPECT_EQ(r.pos, expected);
  }
}

TEST(XmlUnescape, References) {
  struct Case {
    std::string in, out;
  };
  // Decoding is a single pass, so "&amp;lt;" becomes "&lt;" and not "<". In "&abcde&amp;" the name
  // "abcde&amp" has nine bytes and is looked up whole, so all of it stays; one letter more makes
  // ten, and the inner "&amp;" is then decoded by itself.
  const std::vector<Case> cases = {
      {"&lt;b&gt;", "<b>"},
      {"&#65;&#x42;&#X43;", "ABC"},
      {"&#+65;&#x+44;", "AD"},
      {"&#-65;", "&#-65;"},
      {"&#xD800;", "&#xD800;"},
      {"&AMP;", "&AMP;"},
      {"&verylongname;", "&verylongname;"},
      // The name before ";" may be nine bytes at most; past that the "&"
      // stays and the rest is read again.
      {"&abcde&amp;", "&abcde&amp;"},
      {"&abcdef&amp;", "&abcdef&"},
      {"&abcdefghij&lt;", "&abcdefghij<"},
      {"&#00000065;", "A"},
      {"AT&T", "AT&T"},
      {"&#1114111;", "\xF4\x8F\xBF\xBF"},
      {"&#1114112;", "&#1114112;"},
      {"&#0;", std::string(1, '\0')},
      {"&amp;lt;", "&lt;"},
      {"&a&amp;", "&a&amp;"},
      {"&;&#;&#x;", "&;&#;&#x;"},
      {"&quot;&apos;", "\"'"},
      {"&&&&", "&&&&"},
      {"plain", "plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(unescape(c.in), c.out);
  }
}

TEST(XmlEscape, WriterForms) {
  EXPECT_EQ(cml::esc("a<b"), "a&lt;b");
  EXPECT_EQ(cml::esc("AT&T"), "AT&amp;T");
  EXPECT_EQ(cml::esc("\""), "&quot;");
  EXPECT_EQ(cml::esc("x>y"), "x&gt;y");
  // An apostrophe is left alone, so escaped text fits a double-quoted attribute value but would
  // end a single-quoted one.
  EXPECT_EQ(cml::esc("it's"), "it's");
  // What the writers escape, the readers give back.
  const std::string any = "R&D <\"x\"> it's &amp;";
  // The "&amp;" already in the text must come back as itself, which needs its "&" escaped again.
  EXPECT_EQ(unescape(cml::esc(any)), any);
}

TEST(XmlAttributes, LookupIgnoresAsciiCase) {
  // Both spellings match the lookup below; the first in the text wins, giving 14.4 and not 1.
  auto attrs = parse_attrs(" bondlength='14.4' BONDLENGTH='1' id=\"3\"");
  ASSERT_TRUE(attrs.has_value());
  ASSERT_NE(attr(*attrs, "BondLength"), nullptr);
  EXPECT_EQ(*attr(*attrs, "BondLength"), "14.4");
  EXPECT_EQ(*attr(*attrs, "ID"), "3");
  // A prefix of a name is no match.
  EXPECT_EQ(attr(*attrs, "Bond"), nullptr);
}

TEST(XmlNumbers, ParseNum) {
  struct Case {
    std::string in;
    std::optional<double> value;
  };
  const std::vector<Case> cases = {
      {" 1.5e2 ", 150.0}, {"-.5", -0.5}, {"+2", 2.0}, {"1,5", std::nullopt},
      {"0x10", std::nullopt}, {"", std::nullopt}, {"  ", std::nullopt}, {"1 2", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const auto v = parse_num(c.in, "p");
    ASSERT_EQ(v.has_value(), c.value.has_value());
    // The error keeps the input exactly as given, blanks included.
    if (c.value) EXPECT_EQ(*v, *c.value);
    else EXPECT_EQ(v.error(), CdxmlError::bad_number("p", c.in));
  }
  // NaN is accepted but never equals itself, so it cannot go through the table's equality check.
  const auto nan = parse_num("NaN", "p");
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(*nan != *nan);
}

TEST(CdxmlErrorText, EveryMessage) {
  EXPECT_EQ(CdxmlError::not_cdxml().message(),
            "not a CDXML file - no <CDXML> element. A binary .cdx renamed to .cdxml will look like this; they are "
            "different formats.");
  EXPECT_EQ(CdxmlError::malformed(4, "unterminated tag").message(), "malformed XML at byte 4: unterminated tag");
  // The value is quoted with escapes, which keeps the tab and the combining accent visible in the
  // message.
  EXPECT_EQ(CdxmlError::bad_number("p", "a\"b\t\u0301").message(),
            "attribute p is not a number: \"a\\\"b\\t\\u{301}\"");
  EXPECT_EQ(CdxmlError::unknown_node("99").message(), "a bond refers to node 99, which the file never defines");
  EXPECT_EQ(CdxmlError::no_structure().message(), "the file holds no structure");
}

// Hostile shapes: a long attribute, a run of ampersands and deep nesting
// each take one linear pass. Sixteen times the input costs about sixteen
// times the work; a quadratic pass would cost 256 times. Both sizes fit in
// a processor's cache, so that a byte costs the same in each (bench/ reads
// 100 MB).
TEST(XmlReader, LargeInputsStayLinear) {
  // Lies between the 16 of a linear pass and the 256 of a quadratic one, leaving sixfold room for
  // timing noise.
  constexpr double kLinearBound = 96;
  const auto attribute = [](std::size_t n, char c) {
    // The inner function copies n and c because it runs after the outer call has returned.
    return [n, c] {
      std::string text = "<a v='";
      text.append(n, c);
      text += "'/>";
      auto e = Reader(text).next();
      ASSERT_TRUE(e.has_value());
      EXPECT_EQ(e->attrs.at(0).second.size(), n);
    };
  };
  const auto nested = [](std::size_t n) {
    return [n] {
      std::string text;
      for (std::size_t i = 0; i < n; ++i) text += "<g>";
      for (std::size_t i = 0; i < n; ++i) text += "</g>";
      Reader r(text);
      std::size_t events = 0;
      while (true) {
        auto ev = r.next();
        ASSERT_TRUE(ev.has_value());
        if (ev->kind == Event::Kind::End) break;
        ++events;
      }
      // One open and one close event for each level.
      EXPECT_EQ(events, 2 * n);
    };
  };
  EXPECT_LT(testing::growth(attribute(1 << 16, 'x'), attribute(1 << 20, 'x')), kLinearBound);
  // Each "&" could start a reference but no ";" follows, so searching to the end from every one
  // would be quadratic.
  EXPECT_LT(testing::growth(attribute(1 << 16, '&'), attribute(1 << 20, '&')), kLinearBound);
  EXPECT_LT(testing::growth(nested(1'000), nested(16'000)), kLinearBound);
}

}  // namespace
}  // namespace kelvane::formats::cdxml
