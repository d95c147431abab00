/*
 * Checks the JSON form of the annotation store by writing stores to text, reading them back and
 * giving the reader bad input. Round trips go through write, json_pretty and parse in that order,
 * so the text itself is covered; the layout tests look at the written keys and at those left out.
 * Items are addressed by slot and generation, so the items, generations and free lists must agree,
 * and parse refuses a store where they do not. Its errors carry a line and column, which are
 * compared too.
 */
#include "document/annotation_json.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "text/text.h"

namespace kelvane {
namespace {

std::string pretty(const Annotations& store) { return text::json_pretty(annotation_json::write(store)); }

// Keys of the one variant object of slot `slot` in the written store.
std::vector<std::string> variant_keys(const Annotations& store, std::size_t slot) {
  const nlohmann::ordered_json j = annotation_json::write(store);
  std::vector<std::string> keys;
  // An item is an object with one key, the variant name, so front() is its field object.
  // ordered_json keeps the order of writing, which lets the tests check that too. The slot must
  // hold an item, since a null has no front element.
  for (const auto& [k, v] : j["items"][slot].front().items()) keys.push_back(k);
  return keys;
}

// A store with every variant and every optional field filled, free slots and
// all side lists.
Annotations full_store() {
  annotation::Text t;
  t.x = 1.5;
  t.y = -2.25;
  // Quotes, a line break and a character outside ASCII have to survive escaping.
  t.text = "Reflux, \"2 h\"\n\u00e9";
  t.role = TextRole::Conditions;
  t.align = Align::End;
  t.rotation = 0.1;
  t.size = 1.25;
  t.bold = true;
  t.italic = true;
  t.color = "#ff0000";
  t.gradient = TextGradient{GradientKind::Radial, 45.0, {{0.0, "#000000"}, {0.5, "#123456"}, {1.0, "#ffffff"}}};
  t.bend = -0.5;
  t.effect = TextEffect{TextEffectKind::Glow, "#00ff00", 3.0};
  t.attach = annotation::Attachment{AtomId{7, 2}, 19.2, -38.4};

  annotation::Image img{0.0, 1.0, 100.0, 51.0, "pic.png", 90.0, "opacity:0.5"};

  annotation::Shape s;
  s.x1 = -1.0;
  s.y1 = -2.0;
  s.x2 = 3.0;
  s.y2 = 4.0;
  s.kind = ShapeKind::Vector;
  s.label = "NFPA";
  s.serif = 0.5;
  s.rotation = 30.0;
  s.color = "blue";
  s.flip = true;
  s.attach = annotation::Attachment{AtomId{1, 0}, 0.0, 0.0};

  annotation::Arrow a;
  a.x1 = 10.0;
  a.y1 = 20.0;
  a.x2 = 30.0;
  a.y2 = 40.0;
  a.kind = ArrowKind::Dipole;
  // 255 is the largest lone pair number that fits; 256 is refused further down.
  a.from = Anchor::to_lone_pair(AtomId{3, 1}, 255);
  a.to = Anchor::to_bond(BondId{4, 9});
  a.bow = 0.3;
  a.top = 2.0;
  a.bottom = 3.0;
  a.head_top = 4.0;
  a.head_bottom = 5.0;
  a.head_size = 6.0;
  a.head_filled = false;
  a.head_inset = 0.25;
  a.head_rounding = 0.75;
  a.head_hollow = true;
  a.dashed = true;
  a.color = "#abcdef";

  annotation::Arrow plain;
  plain.from = Anchor::to_atom(AtomId{0, 0});

  Annotations store;
  // Slots 1 and 4 are empty and are exactly the ones listed in free. generations has an entry for
  // each slot, empty or not, here up to the largest 32-bit value.
  store.items = {t, std::nullopt, img, s, std::nullopt, a, plain};
  store.generations = {0, 3, 1, 0, 7, 2, 4294967295u};
  store.free = {4, 1};
  // The side lists may be shorter than items: 3 uids and 4 hidden flags stand against 7 slots, and
  // they must come back at the same length.
  store.uids = {"u0", std::nullopt, "u2"};
  store.hidden = {false, false, true, true};
  store.styles = {std::nullopt, std::nullopt, "bold"};
  store.named_styles = {{"s1", "Heading", "{\"size\":2}"}, {"s2", "", ""}};
  return store;
}

TEST(AnnotationJson, EveryFieldSurvivesWritingAndReading) {
  const Annotations store = full_store();
  auto back = annotation_json::parse(pretty(store));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->items, store.items);
  EXPECT_EQ(back->generations, store.generations);
  EXPECT_EQ(back->free, store.free);
  EXPECT_EQ(back->uids, store.uids);
  EXPECT_EQ(back->hidden, store.hidden);
  EXPECT_EQ(back->styles, store.styles);
  EXPECT_EQ(back->named_styles, store.named_styles);
  // The store stays usable: the next add takes the last free slot.
  back->add(annotation::Text{});
  // free is used from its end, so {4, 1} gives slot 1. Its generation goes from 3 to 4, which
  // keeps an id of the former item from matching the new one. Slot 0 is live and comes first in
  // ids(), so the new id is second.
  EXPECT_EQ(back->ids()[1], (AnnotationId{1, 4}));
}

TEST(AnnotationJson, EmptyStoreLayout) {
  EXPECT_EQ(pretty(Annotations{}),
            "{\n  \"items\": [],\n  \"generations\": [],\n  \"free\": [],\n  \"uids\": [],\n  \"hidden\": []\n}");
  // The lists beside these three may be left out and read as empty.
  auto read = annotation_json::parse(R"({"items": [], "generations": [], "free": []})");
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(read->items.empty() && read->uids.empty() && read->hidden.empty() && read->styles.empty() &&
              read->named_styles.empty());
}

TEST(AnnotationJson, WrittenKeysFollowThePresenceRules) {
  Annotations store;
  store.items = {annotation::Text{}, annotation::Shape{}, annotation::Image{}, annotation::Arrow{}};
  store.generations = {0, 0, 0, 0};
  store.styles = {std::nullopt, std::nullopt};

  using Keys = std::vector<std::string>;
  // An unset gradient, bend, effect or attach leaves no key in a Text, while an unset color is
  // still written. A Shape writes its attach even when unset, as null.
  EXPECT_EQ(variant_keys(store, 0),
            (Keys{"x", "y", "text", "role", "align", "rotation", "size", "bold", "italic", "color"}));
  EXPECT_EQ(variant_keys(store, 1),
            (Keys{"x1", "y1", "x2", "y2", "kind", "label", "serif", "rotation", "color", "flip", "attach"}));
  EXPECT_EQ(variant_keys(store, 2), (Keys{"x1", "y1", "x2", "y2", "asset", "rotation"}));
  EXPECT_EQ(variant_keys(store, 3).size(), 19u);
  const nlohmann::ordered_json j = annotation_json::write(store);
  EXPECT_TRUE(j["items"][1]["Shape"]["attach"].is_null());
  EXPECT_TRUE(j["items"][3]["Arrow"]["from"].is_null());
  EXPECT_FALSE(j.contains("styles"));  // only nulls
  EXPECT_FALSE(j.contains("named_styles"));

  // Negative zero is no bend either.
  std::get<annotation::Text>(*store.items[0]).bend = -0.0;
  EXPECT_EQ(variant_keys(store, 0).size(), 10u);

  // Both untied forms read back as no tie; nulls in "styles" leave no entries.
  auto back = annotation_json::parse(pretty(store));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->items, store.items);
  EXPECT_TRUE(back->styles.empty());
}

TEST(AnnotationJson, NumbersThatAreNotFiniteAreWrittenSoTheFileOpens) {
  const double inf = std::numeric_limits<double>::infinity();
  annotation::Text t;
  // JSON has no way to write NaN or infinity, and the reader refuses null for a number such as
  // size. These values therefore come back as 0.0, each on its own: the attachment keeps y = 2.0
  // beside its infinite x.
  t.x = std::nan("");
  t.y = -inf;
  t.bend = inf;
  t.attach = annotation::Attachment{AtomId{0, 0}, inf, 2.0};
  Annotations store;
  store.items = {t};
  store.generations = {0};
  auto back = annotation_json::parse(pretty(store));
  ASSERT_TRUE(back) << back.error();
  const auto& read = std::get<annotation::Text>(*back->items[0]);
  EXPECT_EQ(read.x, 0.0);
  EXPECT_EQ(read.y, 0.0);
  EXPECT_EQ(read.bend, 0.0);
  EXPECT_EQ(read.attach->x, 0.0);
  EXPECT_EQ(read.attach->y, 2.0);
}

std::string store_with_item(std::string_view item) {
  // The item starts at column 12, after the 11 characters before it. The columns expected in
  // RefusedInput count on this, so a change of spacing here moves them.
  return R"({"items": [)" + std::string(item) + R"(], "generations": [0], "free": []})";
}

TEST(AnnotationJson, MissingKeysTakeTheirDefaults) {
  // bow is given because it has no default: RefusedInput shows the error without it. expected
  // leaves kind alone, so the test also holds Forward to be the default kind.
  auto arrow = annotation_json::parse(
      store_with_item(R"({"Arrow": {"x1": 1, "y1": 2, "x2": 3, "y2": 4, "kind": "Forward", "bow": 0.5}})"));
  ASSERT_TRUE(arrow) << arrow.error();
  annotation::Arrow expected;
  expected.x1 = 1;
  expected.y1 = 2;
  expected.x2 = 3;
  expected.y2 = 4;
  expected.bow = 0.5;
  EXPECT_EQ(std::get<annotation::Arrow>(*arrow->items[0]), expected);

  // An unknown key is skipped, whatever it holds.
  auto text = annotation_json::parse(store_with_item(
      R"({"Text": {"x1": [1, {"deep": [null]}], "x": 1, "y": 2, "text": "t", "role": "Title", "align": "Center", "rotation": 0}})"));
  ASSERT_TRUE(text) << text.error();
  const auto& t = std::get<annotation::Text>(*text->items[0]);
  EXPECT_EQ(t.size, 1.0);
  EXPECT_EQ(t.role, TextRole::Title);
  EXPECT_FALSE(t.bold || t.color || t.gradient || t.effect || t.attach);
}

TEST(AnnotationJson, GradientForms) {
  struct Case {
    std::string gradient;
    TextGradient expected;
  };
  // from and to stand for stops at 0 and 1, and a missing or null colour becomes #000000. An empty
  // stops list counts as no list, which gives two black stops. A list with an entry wins over from
  // and to, and may hold a single stop.
  const std::vector<Case> cases = {
      {R"({"from": "#111111", "to": "#222222"})",
       {GradientKind::Linear, 0.0, {{0.0, "#111111"}, {1.0, "#222222"}}}},
      {R"({"stops": []})", {GradientKind::Linear, 0.0, {{0.0, "#000000"}, {1.0, "#000000"}}}},
      {R"({"kind": "Radial", "angle": 9, "to": null, "from": "#333333"})",
       {GradientKind::Radial, 9.0, {{0.0, "#333333"}, {1.0, "#000000"}}}},
      {R"({"stops": [{"offset": 0.5, "color": "#444444"}], "from": "#111111", "to": "#222222"})",
       {GradientKind::Linear, 0.0, {{0.5, "#444444"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gradient);
    auto read = annotation_json::parse(store_with_item(
        R"({"Text": {"x": 0, "y": 0, "text": "", "role": "Caption", "align": "Start", "rotation": 0, "gradient": )" +
        c.gradient + "}}"));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(std::get<annotation::Text>(*read->items[0]).gradient, c.expected);
  }
}

TEST(AnnotationJson, RefusedInput) {
  // The required Text fields, complete and valid, so that a case which adds one key fails for that
  // key alone.
  const std::string text_fields = R"("x": 0, "y": 0, "text": "", "role": "Caption", "align": "Start", "rotation": 0)";
  struct Case {
    std::string input;
    std::string message;
  };
  // Columns count from 1 and depend on the exact spacing. The Text fields fill columns 22 to 99,
  // so a bold added after them has its value at column 110, and a second x is reported at the
  // colon after its key, column 105. Rules that tie the lists together are reported at the closing
  // brace of the store: column 48 for a generation count that does not match the slots.
  const std::vector<Case> cases = {
      {store_with_item(R"({"Arrow": {"x1": 1, "y1": 2, "x2": 3, "y2": 4, "kind": "Forward"}})"),
       "missing field `bow` at line 1 column 76"},
      {store_with_item(R"({"Text": {"x": 0, "y": 0, "text": "", "role": "caption", "align": "Start", "rotation": 0}})"),
       "unknown variant `caption`, expected one of `Caption`, `Conditions`, `CompoundLabel`, `Title` at line 1 column "
       "66"},
      {store_with_item(R"({"Text": {)" + text_fields + R"(}, "Arrow": {}})"),
       "invalid length 2, expected map with a single key at line 1 column 110"},
      {store_with_item(R"("Text")"), "invalid type: string \"Text\", expected map with a single key at line 1 column 12"},
      {store_with_item(R"({"Note": {}})"),
       "unknown variant `Note`, expected one of `Text`, `Image`, `Shape`, `Arrow` at line 1 column 19"},
      {store_with_item(R"({})"), "invalid length 0, expected map with a single key at line 1 column 13"},
      {store_with_item(R"({"Text": {)" + text_fields + R"(, "x": 1}})"),
       "duplicate field `x` at line 1 column 105"},
      {store_with_item(R"({"Text": {)" + text_fields + R"(, "size": null}})"),
       "invalid type: null, expected f64 at line 1 column 110"},
      {store_with_item(R"({"Text": {)" + text_fields + R"(, "bold": 1}})"),
       "invalid type: integer `1`, expected a boolean at line 1 column 110"},
      {store_with_item(
           R"({"Arrow": {"x1": 1, "y1": 2, "x2": 3, "y2": 4, "kind": "Plain", "bow": 0, "from": {"LonePair": [{"index": 0, "generation": 0}]}}})"),
       "invalid length 1, expected a tuple of size 2 at line 1 column 137"},
      {store_with_item(
           R"({"Arrow": {"x1": 1, "y1": 2, "x2": 3, "y2": 4, "kind": "Plain", "bow": 0, "to": {"LonePair": [{"index": 0, "generation": 0}, 256]}}})"),
       "invalid value: integer `256`, expected u8 at line 1 column 137"},
      {store_with_item(
           R"({"Arrow": {"x1": 1, "y1": 2, "x2": 3, "y2": 4, "kind": "Plain", "bow": 0, "to": "Atom"}})"),
       "invalid type: string \"Atom\", expected enum Anchor at line 1 column 92"},
      {R"({"items": [], "generations": [-1], "free": []})",
       "invalid value: integer `-1`, expected u32 at line 1 column 31"},
      {R"({"items": [], "generations": [1.5], "free": []})",
       "invalid type: floating point `1.5`, expected u32 at line 1 column 31"},
      {R"({"items": [], "free": []})", "missing field `generations` at line 1 column 25"},
      {R"({"items": [null], "generations": [], "free": []})",
       "invalid length 0, expected one generation for each of the 1 slots at line 1 column 48"},
      {R"({"items": [null], "generations": [0], "free": [1]})",
       "invalid value: free slot 1, expected a slot below 1 at line 1 column 50"},
      {R"({"items": [{"Image": {"x1": 0, "y1": 0, "x2": 0, "y2": 0, "asset": ""}}], "generations": [0], "free": [0]})",
       "invalid value: free slot 0, expected an empty slot at line 1 column 106"},
      {R"({"items": [null, null], "generations": [0, 0], "free": [1, 1]})",
       "invalid value: free slot 1, expected each free slot once at line 1 column 62"},
      {R"({"items": [], "generations": [], "free": []} x)", "trailing characters at line 1 column 46"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto read = annotation_json::parse(c.input);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.message);
  }
}

}  // namespace
}  // namespace kelvane
