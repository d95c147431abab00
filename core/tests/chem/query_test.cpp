/*
 * Pins down how atom queries are read from text, written back as symbols and matched against
 * element numbers, and how extra atom properties are parsed and printed. Tables of inputs and
 * expected results feed the library functions in a loop. Text that is no query gives an empty
 * optional, while property text still gives a result when a piece can't be used. Round trips tie
 * reading and writing together.
 */
#include "chem/query.h"

#include <gtest/gtest.h>

namespace kelvane::query {
namespace {

// The numbers are not range checked, so a value that belongs to no element, such as the 200 used
// below, can be passed on purpose.
std::vector<Element> els(std::initializer_list<int> zs) {
  std::vector<Element> out;
  for (int z : zs) out.push_back(Element(static_cast<std::uint8_t>(z)));
  return out;
}

TEST(QueryParse, LabelsTable) {
  using K = Query::Kind;
  struct Case {
    const char* text;
    std::optional<Query> want;
  };
  // An empty optional marks text that must be refused. R numbers run from 1 to 99, so R01 and R#1
  // both mean R1 while R0 and R100 are refused. A plain list needs two elements or more, but a
  // negated list may hold one. Case matters, and one bad or missing entry spoils the whole list.
  const std::vector<Case> cases = {
      {"A", Query::of(K::A)},
      {"Q", Query::of(K::Q)},
      {"  X \t", Query::of(K::X)},
      {"M", Query::of(K::M)},
      {"*", Query::of(K::Star)},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"C", std::nullopt},
      {"a", std::nullopt},
      {"L", std::nullopt},
      {"R1", Query::rgroup(1)},
      {"R01", Query::rgroup(1)},
      {"R#1", Query::rgroup(1)},
      {"R12", Query::rgroup(12)},
      {"R#7", Query::rgroup(7)},
      {"R99", Query::rgroup(99)},
      {"R0", std::nullopt},
      {"R#00", std::nullopt},
      {"R100", std::nullopt},
      {"R+1", std::nullopt},
      {"R#", std::nullopt},
      {"R", std::nullopt},
      {"[C,N]", Query::list(els({6, 7}))},
      {"[ C , N ,O]", Query::list(els({6, 7, 8}))},
      {"[N,C]", Query::list(els({7, 6}))},
      {"[C]", std::nullopt},
      {"![C]", Query::not_list(els({6}))},
      {"NOT [C]", Query::not_list(els({6}))},
      {"NOT[C,N]", Query::not_list(els({6, 7}))},
      {"! [Cl,Br]", Query::not_list(els({17, 35}))},
      {"not[C,N]", std::nullopt},
      {"[C,Xx]", std::nullopt},
      {"[C,*]", std::nullopt},
      {"[C,R]", std::nullopt},
      {"[C,,N]", std::nullopt},
      {"[C,N,]", std::nullopt},
      {"[]", std::nullopt},
      {"[", std::nullopt},
      {"!", std::nullopt},
      {"NOT", std::nullopt},
      {"!A", std::nullopt},
      {"[c,n]", std::nullopt},
      {"C,N", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.text), c.want) << "text " << c.text;
}

TEST(QueryMolfileSymbol, EveryKind) {
  using K = Query::Kind;
  EXPECT_EQ(molfile_symbol(Query::of(K::A)), "A");
  EXPECT_EQ(molfile_symbol(Query::of(K::Q)), "Q");
  EXPECT_EQ(molfile_symbol(Query::of(K::X)), "X");
  EXPECT_EQ(molfile_symbol(Query::of(K::M)), "M");
  EXPECT_EQ(molfile_symbol(Query::of(K::Star)), "*");
  EXPECT_EQ(molfile_symbol(Query::list(els({7, 8}))), "[N,O]");
  EXPECT_EQ(molfile_symbol(Query::not_list(els({7, 8}))), "NOT[N,O]");
  // The group number is lost in this symbol and parse refuses a bare R#, so an R group could not
  // pass the round trip below.
  EXPECT_EQ(molfile_symbol(Query::rgroup(1)), "R#");
  EXPECT_EQ(molfile_symbol(Query::rgroup(42)), "R#");
  EXPECT_EQ(symbols(els({6, 200, 118})), "C,?,Og");
  // Parsing the written symbol gives the query back.
  for (const Query& q : {Query::list(els({6, 7})), Query::not_list(els({17})), Query::of(K::M)})
    EXPECT_EQ(parse(molfile_symbol(q)), q);
}

TEST(QueryFits, ElementTests) {
  using K = Query::Kind;
  struct Case {
    Query q;
    int z;
    bool want;
  };
  // Element number 0 passes A, Q, * and a negated list, but not M. Hydrogen fails a negated list
  // that doesn't name it, yet passes * and an R group. The M rows probe both sides of the metal
  // border: 13, 31, 50 and 84 pass, while 14, 32, 51 and 86 fail.
  const std::vector<Case> cases = {
      {Query::of(K::A), 1, false},  {Query::of(K::A), 0, true},   {Query::of(K::A), 6, true},
      {Query::of(K::Q), 6, false},  {Query::of(K::Q), 1, false},  {Query::of(K::Q), 7, true},
      {Query::of(K::Q), 0, true},   {Query::of(K::X), 9, true},   {Query::of(K::X), 17, true},
      {Query::of(K::X), 35, true},  {Query::of(K::X), 53, true},  {Query::of(K::X), 85, true},
      {Query::of(K::X), 8, false},  {Query::of(K::X), 117, false}, {Query::of(K::M), 5, false},
      {Query::of(K::M), 26, true},  {Query::of(K::M), 0, false},  {Query::of(K::M), 1, false},
      {Query::of(K::M), 14, false}, {Query::of(K::M), 13, true},  {Query::of(K::M), 32, false},
      {Query::of(K::M), 31, true},  {Query::of(K::M), 50, true},  {Query::of(K::M), 51, false},
      {Query::of(K::M), 54, false}, {Query::of(K::M), 55, true},  {Query::of(K::M), 84, true},
      {Query::of(K::M), 86, false}, {Query::of(K::M), 87, true},  {Query::of(K::Star), 1, true},
      {Query::of(K::Star), 0, true}, {Query::list(els({6, 7})), 7, true},
      {Query::list(els({6, 7})), 8, false}, {Query::not_list(els({6})), 1, false},
      {Query::not_list(els({6})), 6, false}, {Query::not_list(els({6})), 7, true},
      {Query::not_list(els({6})), 0, true}, {Query::rgroup(3), 1, true}, {Query::rgroup(3), 92, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fits(c.q, Element(static_cast<std::uint8_t>(c.z))), c.want)
        << molfile_symbol(c.q) << " with element " << c.z;
}

TEST(QueryPropsFromText, PiecesTable) {
  struct Case {
    const char* text;
    std::optional<std::uint8_t> degree;
    std::uint8_t aromatic, ring, ring_count;
  };
  // Pieces apply from left to right, so a;A ends as A. Blank text shows the values for no
  // condition: no degree, aromatic 2, ring 255. A numbered x sets ring to 2 and stores the count;
  // a later bare x resets ring but keeps the count, so x2;x ends with 255 and 2. Spaces are not
  // trimmed, which is why " a" has no effect.
  const std::vector<Case> cases = {
      {"", std::nullopt, 2, 255, 0},
      {"a;D3;x2", 3, 1, 2, 2},
      {"A", std::nullopt, 0, 255, 0},
      {"a;A", std::nullopt, 0, 255, 0},
      {"R;R0", std::nullopt, 2, 0, 0},
      {"R0;R", std::nullopt, 2, 1, 0},
      {"D3;D", std::nullopt, 2, 255, 0},
      {"D3;D+", std::nullopt, 2, 255, 0},
      {"D3;D-1", std::nullopt, 2, 255, 0},
      {"D+7", 7, 2, 255, 0},
      {"D255", 255, 2, 255, 0},
      {"D256", std::nullopt, 2, 255, 0},
      {"x999", std::nullopt, 2, 255, 0},
      {"x2;x", std::nullopt, 2, 255, 2},
      {"x0", std::nullopt, 2, 2, 0},
      {"R;x3", std::nullopt, 2, 2, 3},
      {"x3;R0", std::nullopt, 2, 0, 3},
      {" a; D3", std::nullopt, 2, 255, 0},
      {"R1;Ab;aa;Z", std::nullopt, 2, 255, 0},
      {";;a;;", std::nullopt, 1, 255, 0},
      {"\xc3\xa9;D2", 2, 2, 255, 0},
  };
  for (const Case& c : cases) {
    const QueryProps p = props_from_text(c.text);
    EXPECT_EQ(p.degree, c.degree) << c.text;
    EXPECT_EQ(p.aromatic, c.aromatic) << c.text;
    EXPECT_EQ(p.ring, c.ring) << c.text;
    EXPECT_EQ(p.ring_count, c.ring_count) << c.text;
  }
}

TEST(QueryPropsFromText, TextFormReadsBack) {
  struct Case {
    QueryProps props;
    std::string text;
  };
  // The fields are degree, aromatic, ring and ring count, but the text puts the ring piece first
  // and the degree last, so {3, 0, 2, 2} becomes x2;A;D3.
  const std::vector<Case> cases = {
      {QueryProps{}, ""},
      {QueryProps{std::nullopt, 2, 0, 0}, "R0"},
      {QueryProps{std::nullopt, 1, 1, 0}, "R;a"},
      {QueryProps{3, 0, 2, 2}, "x2;A;D3"},
      {QueryProps{0, 2, 255, 0}, "D0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(props_text(c.props), c.text);
    EXPECT_EQ(props_from_text(c.text), c.props);
  }
}

TEST(QueryPropsFromText, HasProps) {
  EXPECT_FALSE(has_props(props_from_text("")));
  // The ring count of 2 left behind must not count as a property once ring is back at 255.
  EXPECT_FALSE(has_props(props_from_text("x2;x")));
  EXPECT_TRUE(has_props(props_from_text("A")));
  EXPECT_TRUE(has_props(props_from_text("R0")));
  // Degree 0 is a real condition, unlike an empty degree.
  EXPECT_TRUE(has_props(props_from_text("D0")));
}

}  // namespace
}  // namespace kelvane::query
