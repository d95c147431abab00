/*
 * Writes document and comment records to JSON and reads them back, checking values, key order,
 * omitted keys and the text of errors. full_meta supplies one record with data in its lists, whose
 * written text is compared with the text after a round trip. keys_of turns a piece of JSON into
 * its key names in written order, which shows what the writer left out. The refusal tests pin
 * complete messages, with columns counted from 1, so a change to the reader's wording or position
 * breaks them.
 */
#include "document/schema.h"

#include <limits>

#include <gtest/gtest.h>

#include "text/text.h"

namespace kelvane::schema {
namespace {

std::vector<std::string> keys_of(std::string_view json) {
  std::vector<std::string> keys;
  const auto parsed = text::parse_ordered_json(json);
  // A marker instead of an empty list, so a failed parse cannot pass for an object without keys.
  if (!parsed) return {"<unparsable>"};
  for (const auto& [k, v] : parsed->items()) keys.push_back(k);
  return keys;
}

// A record with every list filled and every optional key present.
DocumentMeta full_meta() {
  DocumentMeta m;
  m.name = "Aspirin \"draft\"";
  m.preset = "acs";
  m.kind = "reaction";
  m.story = "notes";
  m.annotations.add(annotation::Text{});
  m.structures = {"structures/0001.mol", "structures/0002.mol"};
  // Between them the two records give each optional field once set and once unset. The 0u is a set
  // value and must not read back as missing.
  m.groups = {GroupRecord{{{0, 1}, {0, 2}}, {0}, std::nullopt, "outer", "C1CC1"},
              GroupRecord{{{1, 0}}, {}, 0u, std::nullopt, std::nullopt}};
  m.cycles = {CycleRecord{1.5, -2.5, 40.0, true, {{{{0, 0}}, 1.0, 2.0}, {{}, -1.0, 0.5}}, {{true, "ox"}, {false, ""}}}};
  m.repeats = {RepeatRecord{{{{0, 1}}, {{0, 2}}, {{0, 3}}}, {{{0, 1}}, {{0, 2}}, {{0, 3}}}, Ref{0, 0}, std::nullopt}};
  m.bold_bonds = {{0, 1}};
  m.hollow_wedges = {{0, 2}};
  m.quadruple_bonds = {{1, 0}};
  m.double_placements = {{{0, 3}, "left"}};
  m.depths = {{{0, 1}, -0.25}};
  m.colors = {{{0, 0}, ""}, {{0, 1}, "#ff0000"}};
  m.labels = {{{0, 2}, "Ph"}};
  // Two flags on one atom: the list must keep both, so it cannot be read back as one flag per
  // atom.
  m.flags = {{{0, 3}, "hidden"}, {{0, 3}, "locked"}};
  m.abbreviations = {{"Xy", "*C(C)C"}};
  m.uids = {{{1, 0}, "atom-7"}};
  m.hidden_findings = {{{0, 0}, {"C has 5 bonds", "Unusual charge"}}};
  m.electrons = {{{0, 1}, 2, true, -1}};
  m.queries = {{{0, 0}, "R;a;D3"}};
  m.mark_angles = {{{0, 2}, 0.1f, std::nullopt, {1.5f, std::nullopt, -3.25f}}};
  m.attachments = {{0, {0, 1}}};
  m.anchors = std::vector<AnchorRecord>{{0, false, Ref{0, 1}, std::nullopt, 2},
                                        {0, true, std::nullopt, Ref{0, 0}, std::nullopt}};
  m.names = {{"aspirin", {{0, 0}, {0, 1}}}};
  return m;
}

TEST(DocumentMeta, EveryKeySurvivesWritingAndReading) {
  const DocumentMeta m = full_meta();
  const std::string text = m.serialize();
  auto back = DocumentMeta::deserialize(text);
  ASSERT_TRUE(back) << back.error();
  // Equal texts also cover the lists not compared one by one below, such as colors and uids. The
  // separate comparisons are still needed: a field the writer drops is missing from both texts
  // alike.
  EXPECT_EQ(back->serialize(), text);
  EXPECT_EQ(back->name, m.name);
  EXPECT_EQ(back->kind, m.kind);
  EXPECT_EQ(back->story, m.story);
  EXPECT_EQ(back->annotations.items, m.annotations.items);
  EXPECT_EQ(back->groups, m.groups);
  EXPECT_EQ(back->cycles, m.cycles);
  EXPECT_EQ(back->repeats, m.repeats);
  EXPECT_EQ(back->quadruple_bonds, m.quadruple_bonds);
  EXPECT_EQ(back->double_placements, m.double_placements);
  EXPECT_EQ(back->depths, m.depths);
  EXPECT_EQ(back->flags, m.flags);
  EXPECT_EQ(back->abbreviations, m.abbreviations);
  EXPECT_EQ(back->hidden_findings, m.hidden_findings);
  EXPECT_EQ(back->electrons, m.electrons);
  EXPECT_EQ(back->queries, m.queries);
  EXPECT_EQ(back->mark_angles, m.mark_angles);
  EXPECT_EQ(back->attachments, m.attachments);
  EXPECT_EQ(back->anchors, m.anchors);
  EXPECT_EQ(back->names, m.names);
  // A 32-bit angle is written in its own shortest digits.
  EXPECT_NE(text.find("0.1,\n"), std::string::npos) << text;
}

TEST(DocumentMeta, OptionalKeysAreLeftOutWhenEmpty) {
  DocumentMeta m;
  using Keys = std::vector<std::string>;
  // In written order. Lists in this set are written even when empty; kind, story, cycles and
  // repeats are among the keys that disappear.
  const Keys always = {"version", "name",   "preset", "annotations",   "structures", "groups",
                       "bold_bonds", "hollow_wedges", "depths", "colors", "labels", "flags",
                       "abbreviations", "uids", "electrons", "attachments", "anchors", "names"};
  EXPECT_EQ(keys_of(m.serialize()), always);
  EXPECT_NE(m.serialize().find("\"anchors\": null"), std::string::npos);
  // A list that is set but empty is not the same as none: it is written as [] and has to read back
  // as an empty vector.
  m.anchors.emplace();
  EXPECT_NE(m.serialize().find("\"anchors\": []"), std::string::npos);

  // null, a missing key and [] for the anchors.
  auto absent = DocumentMeta::deserialize(
      R"({"version": 1, "name": "", "preset": "", "annotations": {"items": [], "generations": [], "free": []}, "structures": []})");
  ASSERT_TRUE(absent) << absent.error();
  EXPECT_FALSE(absent->anchors);
  auto empty = DocumentMeta::deserialize(m.serialize());
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(empty->anchors, std::vector<AnchorRecord>{});
}

TEST(DocumentMeta, RecordLayouts) {
  DocumentMeta m;
  // An unset name gives no key, but one set to the empty string is written.
  m.groups = {GroupRecord{}, GroupRecord{{}, {}, std::nullopt, "", std::nullopt}};
  // Unlike a group's name, the step's empty string is left out, so only equilibrium remains.
  m.cycles = {CycleRecord{0, 0, 1, false, {}, {CycleStep{true, ""}}}};
  const auto j = text::parse_ordered_json(m.serialize());
  ASSERT_TRUE(j);
  EXPECT_EQ(keys_of((*j)["groups"][0].dump()), (std::vector<std::string>{"atoms", "notes"}));
  EXPECT_EQ(keys_of((*j)["groups"][1].dump()), (std::vector<std::string>{"atoms", "notes", "name"}));
  EXPECT_EQ(keys_of((*j)["cycles"][0]["steps"][0].dump()), (std::vector<std::string>{"equilibrium"}));

  CommentFile f;
  // The comment has a file and its reply has none, so the files key shows up only in the comment.
  // The attachment's two empty strings are left out.
  f.comments = {CommentRecord{"body", "", 5, false, {}, {}, false, {Reply{"re", "", 0, {}}}, std::nullopt,
                              {comment::Attachment{"a.pdf", "application/pdf", 10, "", ""}}}};
  const auto c = text::parse_ordered_json(f.serialize());
  ASSERT_TRUE(c);
  const auto& comment = (*c)["comments"][0];
  EXPECT_EQ(keys_of(comment.dump()), (std::vector<std::string>{"body", "author", "at", "resolved", "atoms", "notes",
                                                               "orphaned", "replies", "files"}));
  EXPECT_EQ(keys_of(comment["replies"][0].dump()), (std::vector<std::string>{"body", "author", "at"}));
  EXPECT_EQ(keys_of(comment["files"][0].dump()), (std::vector<std::string>{"name", "mime", "size"}));
}

TEST(CommentFile, RoundTripAndDefaults) {
  CommentFile f;
  f.comments = {CommentRecord{"Check this", "ana", -7, true, {{0, 1}}, {2}, true,
                              {Reply{"done", "bo", 9, {comment::Attachment{"x.png", "image/png", 3, "x.png", "https://e"}}}},
                              std::array<double, 4>{1, 2, 3, 4.5},
                              {}}};
  auto back = CommentFile::deserialize(f.serialize());
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->comments, f.comments);

  auto empty = CommentFile::deserialize("{}");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->comments.empty());
  auto minimal = CommentFile::deserialize(R"({"comments": [{"body": "b", "replies": [{"body": "r"}]}]})");
  ASSERT_TRUE(minimal) << minimal.error();
  // Only body has to be given, for a comment and for a reply alike; the rest takes these defaults.
  EXPECT_EQ(minimal->comments[0], (CommentRecord{"b", "", 0, false, {}, {}, false, {Reply{"r", "", 0, {}}}, {}, {}}));
}

TEST(DocumentMeta, RefusedInput) {
  // Left without its closing brace so that a case can append one more key. It is 118 characters
  // long, so in the last case the brace is column 119 and the stray x column 121.
  const std::string head =
      R"({"version": 1, "name": "", "preset": "", "annotations": {"items": [], "generations": [], "free": []}, "structures": [])";
  struct Case {
    std::string input;
    std::string message;
  };
  // 256 and -129 lie one step outside the 8-bit ranges, which end at 255 and start at -128. Bad
  // numbers and nulls are reported at their first character: the 1.5 follows twelve characters,
  // hence column 13. A missing field is reported at the object's closing brace, column 2 for {}.
  const std::vector<Case> cases = {
      {"{}", "missing field `version` at line 1 column 2"},
      {R"({"version": 1, "name": ""})", "missing field `preset` at line 1 column 26"},
      {head + R"(, "names": [], "names": []})", "duplicate field `names` at line 1 column 141"},
      {R"({"version": -1})", "invalid value: integer `-1`, expected u32 at line 1 column 13"},
      {R"({"version": 1.5})", "invalid type: floating point `1.5`, expected u32 at line 1 column 13"},
      {head + R"(, "electrons": [[0, 0, 256, false, 0]]})", "invalid value: integer `256`, expected u8 at line 1 column 142"},
      {head + R"(, "electrons": [[0, 0, 1, false, -129]]})", "invalid value: integer `-129`, expected i8 at line 1 column 152"},
      {head + R"(, "anchors": [{"note": 0, "head": true, "pair": 300}]})",
       "invalid value: integer `300`, expected u8 at line 1 column 167"},
      {head + R"(, "depths": [[0, 0, null]]})", "invalid type: null, expected f64 at line 1 column 139"},
      {head + R"(, "cycles": [{"cx": null, "cy": 0, "radius": 1}]})", "invalid type: null, expected f64 at line 1 column 139"},
      {head + R"(, "colors": [[0, 0]]})", "invalid length 2, expected a tuple of size 3 at line 1 column 137"},
      {head + R"(, "groups": null})", "invalid type: null, expected a sequence at line 1 column 131"},
      {head + "} x", "trailing characters at line 1 column 121"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto read = DocumentMeta::deserialize(c.input);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.message);
  }
  auto no_body = CommentFile::deserialize(R"({"comments": [{"author": "x"}]})");
  ASSERT_FALSE(no_body);
  // Column 29 is the brace that closes the comment, not the one that ends the document.
  EXPECT_EQ(no_body.error(), "missing field `body` at line 1 column 29");
}

}  // namespace
}  // namespace kelvane::schema
