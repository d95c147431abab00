/*
 * Feeds CIF text to the block splitter and single strings to the value readers, and compares the
 * results with expected data. The block tests go through blocks and then look at values, loops,
 * get and table on what it returns. The value tests are tables of input and expected result, where
 * nullopt means the reader refuses the string. No state passes from one test to the next.
 */
#include "formats/cif_blocks.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kelvane::formats::cif {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// A quote closes only where white space follows it, so the quotes inside 'O'Brien's salt' stay in
// the value. In the same way a # starts a comment only at the start of a token: a#b is kept whole.
TEST(CifBlocks, TagsValuesAndQuotes) {
  const std::vector<Block> b = blocks(
      "_before_any 1\n"
      "data_first\n"
      "_Cell_Length_A 10.5(2) # a comment\n"
      "_name 'O'Brien's salt'\n"
      "_other \"two words\"trailing\" \n"
      "_hash a#b\n"
      "_empty ''\n"
      "_tag_then_tag _next\n"
      "_repeated 1\n"
      "_repeated 2\n"
      "_unclosed 'runs to the end\n"
      "_crlf value\r\n"
      "stray\n"
      "Data_mixed\n"
      "DATA_second\n"
      "_last");
  // Values before the first header get a block of their own with an empty name. DATA_second opens
  // a block but Data_mixed does not, which leaves three.
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[0].name, "");
  EXPECT_EQ(b[0].get("_before_any"), "1");
  EXPECT_EQ(b[1].name, "first");
  const std::map<std::string, std::string, std::less<>> want = {
      {"_cell_length_a", "10.5(2)"},
      {"_name", "O'Brien's salt"},
      {"_other", "two words\"trailing"},
      {"_hash", "a#b"},
      {"_empty", ""},
      {"_tag_then_tag", "_next"},
      {"_repeated", "2"},
      {"_unclosed", "runs to the end"},
      {"_crlf", "value"},
  };
  // Comparing the whole map also proves that stray and Data_mixed left nothing behind, and that
  // the later of two equal tags wins.
  EXPECT_EQ(b[1].values, want);
  EXPECT_EQ(b[1].get("_next"), std::nullopt);
  EXPECT_EQ(b[2].name, "second");
  // A tag that is the last token has an empty value.
  EXPECT_EQ(b[2].get("_last"), "");
}

// A semicolon opens or closes a field only as the first character of a line, so the one inside the
// second line is text. The line break before the closing semicolon is not part of the value, and
// neither is the last one of a field that runs to the end of the text.
TEST(CifBlocks, TextFields) {
  const std::vector<Block> b = blocks(
      "data_t\n"
      "_field\n"
      ";first line\n"
      "second ; 'not' a token\n"
      "third\n"
      "; anything here is dropped\n"
      "_after x\n"
      "_never_ends\n"
      ";one\n"
      "two\n");
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].get("_field"), "first line\nsecond ; 'not' a token\nthird");
  EXPECT_EQ(b[0].get("_after"), "x");
  EXPECT_EQ(b[0].get("_never_ends"), "one\ntwo");
}

TEST(CifBlocks, Loops) {
  const std::vector<Block> b = blocks(
      "data_l\n"
      "loop_\n"
      "_A _b _c\n"
      "1 2 3 4 5 6 7\n"
      "_single after\n"
      "LOOP_ _x _y\n"
      "'' b\n"
      ";field\n"
      ";\n"
      "d\n"
      "Data_x\n"
      "loop_ _no_values\n"
      "loop_\n"
      "orphan values\n"
      "loop_ _z\n"
      "loop_ _w 1 2 data_next _u\n"
      "q\n");
  ASSERT_EQ(b.size(), 2u);
  // A reference, not a copy: the checks on table below compare addresses inside this block.
  const std::vector<Loop>& loops = b[0].loops;
  ASSERT_EQ(loops.size(), 5u);
  EXPECT_EQ(loops[0].tags, (std::vector<std::string>{"_a", "_b", "_c"}));
  // Seven values make two rows; the last is dropped.
  EXPECT_EQ(loops[0].rows, (Rows{{"1", "2", "3"}, {"4", "5", "6"}}));
  EXPECT_EQ(b[0].get("_single"), "after");
  // The quoted empty string and the text field each count as one value, so four values fill two
  // rows. Data_x opens no block and shows up in no row.
  EXPECT_EQ(loops[1].rows, (Rows{{"", "b"}, {"field", "d"}}));
  // A loop without values stays; one without tags is dropped with its values.
  EXPECT_EQ(loops[2].tags, (std::vector<std::string>{"_no_values"}));
  EXPECT_TRUE(loops[2].rows.empty());
  EXPECT_EQ(b[0].get("orphan"), std::nullopt);
  EXPECT_EQ(loops[3].tags, (std::vector<std::string>{"_z"}));
  EXPECT_EQ(loops[4].rows, (Rows{{"1"}, {"2"}}));
  EXPECT_EQ(b[1].get("_u"), "q");
  // table finds the first loop with the exact tag; get never looks in loops.
  EXPECT_EQ(b[0].table("_b"), &loops[0]);
  EXPECT_EQ(b[0].table("_y"), &loops[1]);
  // Tags are stored in lower case and the name asked for is not folded, so callers must ask in
  // lower case.
  EXPECT_EQ(b[0].table("_B"), nullptr);
  EXPECT_EQ(b[0].get("_b"), std::nullopt);
}

TEST(CifValues, Numbers) {
  const struct {
    const char* text;
    std::optional<double> want;
  } cases[] = {
      {"1.2345(5)", 1.2345}, {"-0.25", -0.25}, {"12.5(12)", 12.5}, {" 3 ", 3.0}, {"1e2", 100.0},
      {".5", 0.5},           {"?", {}},        {".", {}},          {"", {}},     {"(3)", {}},
      {"1e400", {}},         {"inf", {}},      {"nan", {}},        {"1,5", {}},  {"0x10", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(number(c.text), c.want);
  }
}

// Each row holds the factors of x, y and z and then the shift, so -x+1/2 gives -1, 0, 0, 0.5.
// Terms without a sign between them add up: xy gives 1, 1, 0, 0. A blank third part is a row of
// zeros, but there must be exactly three parts.
TEST(CifValues, SymmetryOperations) {
  using R = std::array<double, 4>;
  const struct {
    const char* text;
    std::optional<Symop> want;
  } cases[] = {
      {"x,y,z", Symop{R{1, 0, 0, 0}, R{0, 1, 0, 0}, R{0, 0, 1, 0}}},
      {"-x+1/2,y,-z", Symop{R{-1, 0, 0, 0.5}, R{0, 1, 0, 0}, R{0, 0, -1, 0}}},
      {"1/2+X, Y, Z", Symop{R{1, 0, 0, 0.5}, R{0, 1, 0, 0}, R{0, 0, 1, 0}}},
      {"2x,y,z", Symop{R{2, 0, 0, 0}, R{0, 1, 0, 0}, R{0, 0, 1, 0}}},
      {"2*x, --y, -+-z-0.25", Symop{R{2, 0, 0, 0}, R{0, 1, 0, 0}, R{0, 0, 1, -0.25}}},
      {"xy, y-x, ", Symop{R{1, 1, 0, 0}, R{-1, 1, 0, 0}, R{0, 0, 0, 0}}},
      {"x\t+ 1 / 3,y,z", Symop{R{1, 0, 0, 1.0 / 3.0}, R{0, 1, 0, 0}, R{0, 0, 1, 0}}},
      {"x,y", std::nullopt},
      {"x,y,z,", std::nullopt},
      {"x+,y,z", std::nullopt},
      {"x,y,q", std::nullopt},
      {"x,y,z*", std::nullopt},
      {"x,y,1/2/3", std::nullopt},
      {"x,y,/2", std::nullopt},
      {"x,y,.", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(symop(c.text), c.want);
  }
}

// Repeated symbols add up, so C2 and C1 make 3. Symbols are not checked against real elements and
// keep their case.
TEST(CifValues, FormulaSums) {
  using Counts = std::map<std::string, double>;
  const struct {
    const char* text;
    std::optional<Counts> want;
  } cases[] = {
      {"C6 H6 Cl", Counts{{"C", 6}, {"H", 6}, {"Cl", 1}}},
      {"C6.5 H", Counts{{"C", 6.5}, {"H", 1}}},
      {" C2 H4 C1 ", Counts{{"C", 3}, {"H", 4}}},
      {"c2 CL", Counts{{"c", 2}, {"CL", 1}}},
      {"C6 H6-", std::nullopt},
      {"C6H6", std::nullopt},
      {"   ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(counts_of(c.text), c.want);
  }
  EXPECT_EQ(hill_spaced("C6H12O6"), "C6 H12 O6");
  EXPECT_EQ(hill_spaced("CaCl2"), "Ca Cl2");
  EXPECT_EQ(hill_spaced("-"), "-");
  // counts_of refuses a formula without spaces, so one has to pass through hill_spaced first.
  EXPECT_EQ(counts_of(hill_spaced("C2H6O")), (Counts{{"C", 2}, {"H", 6}, {"O", 1}}));
}

}  // namespace
}  // namespace kelvane::formats::cif
