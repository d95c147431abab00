/*
 * Turns CDXML text into a tree of typed objects and that tree into binary CDX, and checks both
 * steps. cdxml::tree parses the text, number_objects gives identifiers to objects without one, and
 * write_object appends the bytes of an object to a string. The encoding tests read those bytes
 * back with the test decoder and look at properties by tag, through encode and encoded_node. They
 * skip the numbering step, which has a test of its own.
 */
#include "formats/cdx.h"

#include <gtest/gtest.h>

#include "cdx_decoder.h"

namespace kelvane::formats::cdx {
namespace {

using testing::CdxObject;
using testing::le;
using testing::le_signed;

// On failure this records the error and hands back an empty object, since a helper that returns a
// value cannot use ASSERT.
Object tree_ok(std::string_view text) {
  auto t = cdxml::tree(text);
  EXPECT_TRUE(t.has_value()) << (t ? "" : t.error().message());
  return t ? std::move(*t) : Object{};
}

// The bytes of one object and what they decode to.
CdxObject encode(const Object& o) {
  std::string out;
  write_object(out, o, tables());
  std::size_t pos = 0;
  auto decoded = testing::decode_cdx_object(out, pos);
  EXPECT_TRUE(decoded.has_value());
  EXPECT_EQ(pos, out.size());
  return decoded ? *decoded : CdxObject{};
}

// The one node of `<CDXML><n .../></CDXML>`, encoded.
CdxObject encoded_node(const std::string& attrs) {
  const CdxObject root = encode(tree_ok("<CDXML><n " + attrs + "/></CDXML>"));
  EXPECT_EQ(root.children.size(), 1u);
  return root.children.empty() ? CdxObject{} : root.children[0];
}

// A null result means the attribute was dropped, which is how the tests below see it.
const Value* value_of(const Object& o, std::string_view name) {
  for (const auto& [n, v] : o.attrs)
    if (n == name) return &v;
  return nullptr;
}

TEST(CdxTree, ShapeAndFailures) {
  const Object root = tree_ok("<CDXML><page/></CDXML>");
  EXPECT_EQ(root.name, "CDXML");
  ASSERT_EQ(root.children.size(), 1u);
  EXPECT_EQ(root.children[0].name, "page");

  struct Case {
    std::string text, message;
  };
  // Positions are byte offsets. For a wrong closing tag they point past it: the root tag, a and
  // the wrong close take 7 + 3 + 4 = 14 bytes. The unquoted value is placed at 8, just inside the
  // tag that starts at 7.
  const std::vector<Case> cases = {
      {"<page/>", CdxmlError::not_cdxml().message()},
      {"just text", CdxmlError::not_cdxml().message()},
      {"<CDXML>", "malformed XML at byte 7: a tag is never closed"},
      {"<CDXML><a></b></CDXML>", "malformed XML at byte 14: </b> closes <a>"},
      {"<CDXML/></x>", "malformed XML at byte 12: </x> closes nothing"},
      {"<CDXML><a b=c/></CDXML>", "malformed XML at byte 8: attribute b has an unquoted value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = cdxml::tree(c.text);
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error().message(), c.message);
  }
}

TEST(CdxTree, NestingLimit) {
  auto nested = [](int depth) {
    std::string s = "<CDXML>";
    for (int i = 0; i < depth; ++i) s += "<g>";
    for (int i = 0; i < depth; ++i) s += "</g>";
    return s + "</CDXML>";
  };
  // The root counts as a level: 63 nested groups make 64 levels and pass, 64 make 65 and fail.
  EXPECT_TRUE(cdxml::tree(nested(63)).has_value());
  auto deep = cdxml::tree(nested(64));
  ASSERT_FALSE(deep.has_value());
  // The 64th nested start tag ends at byte 7 + 64 * 3.
  EXPECT_EQ(deep.error(), CdxmlError::malformed(7 + 64 * 3, "nested too deeply"));
  auto very_deep = cdxml::tree(nested(10'000));
  ASSERT_FALSE(very_deep.has_value());
}

TEST(CdxTree, TypedValues) {
  const Object root = tree_ok(
      "<CDXML bondlength='14.4' CreationProgram='k' Junk='1'>"
      "<n id='42' p='1.5 -2' Order='1 1.5' Display='WedgeBegin' NodeType='Fragment' AngularSize='106.26'"
      " Attachments='1 2 3' Visible='yes' Racemic='no' xyz='1 2' BoundingBox='1 2 3 x'/>"
      "</CDXML>");
  ASSERT_EQ(root.attrs.size(), 2u);
  EXPECT_EQ(root.attrs[0].first, "BondLength");
  EXPECT_EQ(root.attrs[0].second, Value{14.4});
  EXPECT_EQ(root.attrs[1].second, Value{std::string("k")});
  const Object& n = root.children.at(0);
  EXPECT_EQ(n.id, 42u);
  EXPECT_EQ(value_of(n, "id"), nullptr);
  EXPECT_EQ(*value_of(n, "p"), Value(Point{1.5, -2}));
  // Bond orders are bits that combine: 1 is 0x01 and 1.5 is 0x80, so both together give 0x81.
  EXPECT_EQ(*value_of(n, "Order"), Value{std::int64_t{0x81}});
  EXPECT_EQ(*value_of(n, "Display"), Value{std::int64_t{6}});
  EXPECT_EQ(*value_of(n, "NodeType"), Value{std::int64_t{5}});
  // Stored in tenths of a degree, rounded: 106.26 gives 1062.6 and then 1063.
  EXPECT_EQ(*value_of(n, "AngularSize"), Value{std::int64_t{1063}});
  EXPECT_EQ(*value_of(n, "Attachments"), Value(Ids{{1, 2, 3}}));
  EXPECT_EQ(*value_of(n, "Visible"), Value{true});
  EXPECT_EQ(*value_of(n, "Racemic"), Value{false});
  EXPECT_EQ(value_of(n, "xyz"), nullptr);          // two numbers for a 3D point
  EXPECT_EQ(value_of(n, "BoundingBox"), nullptr);  // a token that is no number
}

TEST(CdxTree, TablesAndText) {
  const Object root = tree_ok(
      "<CDXML><colortable><color r='1' g='0.5' b='0'/><color r='2' g='-1' b='nan'/></colortable>"
      "<fonttable><font id='3' name='Arial'/><font name='X'/></fonttable>"
      "<t p='0 0'><s font='3'>CH</s><s face='32'>\xE2\x82\x83</s></t><t><s>a &amp; b</s></t><t/></CDXML>");
  // Channels are limited to 0 to 1 and scaled to 255, so 0.5 gives 127.5, rounded up to 80 in hex.
  // In the second colour 2 becomes ff, while -1 and nan become 00.
  EXPECT_EQ(*value_of(root, "colortable"), Value(Colors{{"#ff8000", "#ff0000"}}));
  EXPECT_EQ(*value_of(root, "fonttable"), Value(Fonts{{{3, "Arial"}, {0, "X"}}}));
  ASSERT_EQ(root.children.size(), 3u);
  EXPECT_EQ(*value_of(root.children[0], "Text"), Value{std::string("CH\xE2\x82\x83")});
  EXPECT_EQ(*value_of(root.children[1], "Text"), Value{std::string("a & b")});
  EXPECT_EQ(value_of(root.children[2], "Text"), nullptr);
}

TEST(CdxNumbering, KeepsIdsAndNumbersTheRestInDocumentOrder) {
  Object root = tree_ok("<CDXML><page><n/><n id='42'/><fragment><n/></fragment></page><t/></CDXML>");
  // Starting above the largest identifier in use, 42, keeps new numbers from meeting an old one
  // further down.
  std::uint32_t next = number_objects::max_id(root) + 1;
  EXPECT_EQ(next, 43u);
  number_objects::walk(root, next);
  // The root keeps 0; below it each parent is numbered before its children, and the object with 42
  // uses up no number.
  EXPECT_EQ(root.id, 0u);
  const Object& page = root.children[0];
  EXPECT_EQ(page.id, 43u);
  EXPECT_EQ(page.children[0].id, 44u);
  EXPECT_EQ(page.children[1].id, 42u);
  EXPECT_EQ(page.children[2].id, 45u);
  EXPECT_EQ(page.children[2].children[0].id, 46u);
  EXPECT_EQ(root.children[1].id, 47u);
}

// Property data by tag for attribute texts on one node: the width and the
// value each encoding gives.
TEST(CdxEncode, PropertyData) {
  struct Case {
    std::string attrs;
    std::uint16_t tag;
    std::size_t bytes;
    std::int64_t value;  // read as a signed little-endian number of `bytes`
  };
  // The width can depend on the value: charge -1 fits one byte, while 300 takes four. Bond length
  // is 16.16 fixed point, so 14.4 times 65536 is 943718.4, stored as 943718.
  const std::vector<Case> cases = {
      {"Order='2'", 0x0600, 2, 2},
      {"Order='1 1.5'", 0x0600, 2, 0x81},
      {"Display='WedgeBegin'", 0x0601, 2, 6},
      {"NodeType='Fragment'", 0x0400, 2, 5},
      // An unspecified atom as this program writes it is a generic nickname.
      {"NodeType='Generic'", 0x0400, 2, 7},
      {"Charge='-1'", 0x0421, 1, -1},
      {"Charge='300'", 0x0421, 4, 300},
      {"Radical='Doublet'", 0x0422, 1, 2},
      {"Element='8'", 0x0402, 2, 8},
      {"NumHydrogens='70000'", 0x042b, 4, 70000},
      {"Isotope='13'", 0x0420, 2, 13},
      {"EnhancedStereoType='Absolute'", 0x0446, 1, 2},
      {"EnhancedStereoType='Or'", 0x0446, 1, 3},
      {"EnhancedStereoType='And'", 0x0446, 1, 4},
      {"EnhancedStereoGroupNum='2'", 0x0447, 4, 2},
      {"DoublePosition='Center'", 0x0603, 2, 0x0100},
      {"DoublePosition='Right'", 0x0603, 2, 0x0101},
      {"DoublePosition='Left'", 0x0603, 2, 0x0102},
      {"bondlength='14.4'", 0x0805, 4, 943718},
      {"Z='-3'", 0x000a, 4, -3},
      {"B='7'", 0x0604, 4, 7},
      {"AngularSize='106.26'", 0x0a21, 4, 1063},
      {"Visible='true'", 0x0011, 1, 1},
      {"ImplicitHydrogens='yes'", 0x0424, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attrs);
    const CdxObject n = encoded_node(c.attrs);
    ASSERT_EQ(n.props.size(), 1u);
    EXPECT_EQ(n.props[0].first, c.tag);
    ASSERT_EQ(n.props[0].second.size(), c.bytes);
    if (c.bytes > 0) {
      EXPECT_EQ(le_signed(n.props[0].second), c.value);
    }
  }
}

TEST(CdxEncode, DroppedProperties) {
  // A value that cannot be read costs only its own property, and the node is still written.
  // ImplicitHydrogens='no' is dropped for another reason: the property has no data and says yes by
  // being there.
  for (const std::string attrs : {"Order='quintuple'", "Charge='x'", "ImplicitHydrogens='no'", "Junk='1'",
                                  "Charge='inf'", "LabelStyle='1'", "Formula='C'", "Attachments='1 -2'"}) {
    SCOPED_TRACE(attrs);
    EXPECT_TRUE(encoded_node(attrs).props.empty());
  }
}

TEST(CdxEncode, PointsRectanglesAndLists) {
  const CdxObject n = encoded_node(
      "p='1.5 -2' Head3D='1 2 3' BoundingBox='1 2 3 4' Attachments='1 2 3' BondOrdering='1 2 3' "
      "CurvePoints='1 2 3 4 5'");
  auto words = [](const std::string& data, std::size_t width) {
    std::vector<std::int64_t> out;
    for (std::size_t i = 0; i + width <= data.size(); i += width) out.push_back(le_signed(data.substr(i, width)));
    return out;
  };
  using V = std::vector<std::int64_t>;
  EXPECT_EQ(words(*n.prop(0x0200), 4), (V{-131072, 98304}));                 // y, then x
  EXPECT_EQ(words(*n.prop(0x0207), 4), (V{65536, 131072, 196608}));         // x, y, z
  EXPECT_EQ(words(*n.prop(0x0204), 4), (V{131072, 65536, 262144, 196608}));  // top, left, bottom, right
  const std::string& counted = *n.prop(0x0432);
  EXPECT_EQ(le(counted.substr(0, 2)), 3u);
  EXPECT_EQ(words(counted.substr(2), 4), (V{1, 2, 3}));
  EXPECT_EQ(words(*n.prop(0x0431), 4), (V{1, 2, 3}));
  const std::string& curve = *n.prop(0x0a23);
  // Five numbers make two whole points, and the fifth is dropped. Within each point y comes before
  // x, so 1 2 gives 131072, 65536.
  EXPECT_EQ(le(curve.substr(0, 2)), 2u);
  EXPECT_EQ(words(curve.substr(2), 4), (V{131072, 65536, 262144, 196608}));
}

TEST(CdxEncode, StyledTextColoursAndFonts) {
  const CdxObject root = encode(tree_ok(
      "<CDXML><colortable><color r='1' g='0.5' b='0'/></colortable><fonttable><font id='3' name='Ar\xC3\xA9\xE2\x82\xAC'/>"
      "</fonttable><t><s>CH</s><s>\xE2\x82\x83</s></t><t><s>\xC3\xA9</s></t></CDXML>"));
  const std::string& colors = *root.prop(0x0300);
  // Each channel is 16 bits wide and repeats its byte, so 80 becomes 80 80. The length 8 is given
  // because the data contains zero bytes.
  EXPECT_EQ(colors, std::string("\x01\x00\xFF\xFF\x80\x80\x00\x00", 8));
  const std::string& fonts = *root.prop(0x0100);
  // The euro sign has no byte in the encoding used here and becomes a question mark. The literal
  // is split before Ar because A is a hex digit and would join the escape.
  EXPECT_EQ(fonts, std::string("\x00\x00\x01\x00\x03\x00\x00\x00\x04\x00" "Ar\xE9?", 14));
  ASSERT_EQ(root.children.size(), 2u);
  // Two runs, (0, plain) and (2, subscript), each offset, font 3, face,
  // size 200, colour 0; then one byte per character.
  const std::string styled = *root.children[0].prop(0x0700);
  // The subscript digit turns into a plain 3 with face 0x20, starting at offset 2, after CH. The
  // two-byte count and two runs of ten bytes make 22.
  const std::string expected_runs("\x02\x00"
                                  "\x00\x00\x03\x00\x00\x00\xC8\x00\x00\x00"
                                  "\x02\x00\x03\x00\x20\x00\xC8\x00\x00\x00",
                                  22);
  EXPECT_EQ(styled, expected_runs + "CH3");
  // With nothing but plain text the run count is 0 and the characters follow at once.
  EXPECT_EQ(*root.children[1].prop(0x0700), std::string("\x00\x00\xE9", 3));
}

TEST(CdxEncode, ObjectsWithoutTagsAreSkippedWithTheirInsides) {
  const CdxObject root = encode(tree_ok("<CDXML><s><n/></s><x/><0x8007/><0x12/><0xZZ/><page><n/></page></CDXML>"));
  ASSERT_EQ(root.children.size(), 2u);
  // 0x8007 is taken as a tag written out in hex. 0x12 is skipped because object tags in CDX have
  // the high bit, 0x8000, set.
  EXPECT_EQ(root.children[0].tag, 0x8007);
  EXPECT_EQ(root.children[1].tag, 0x8001);
  EXPECT_EQ(root.children[1].children.at(0).tag, 0x8004);
}

TEST(CdxEncode, LongDataTakesAFourByteLength) {
  const std::string long_text(70'000, 'a');
  const CdxObject n = encoded_node("Name='" + long_text + "'");
  ASSERT_NE(n.prop(0x0008), nullptr);
  // The value is 70002 bytes, beyond what a two-byte length can state. The two zero bytes in front
  // are an empty run count, as for plain text.
  EXPECT_EQ(*n.prop(0x0008), std::string(2, '\0') + long_text);
}

}  // namespace
}  // namespace kelvane::formats::cdx
