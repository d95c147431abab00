/*
 * Pins down the text-building rules of names with plain strings and numbers; no molecule is built.
 * The helpers work at three levels: small pieces (stems, multipliers, elision, brackets, locant
 * lists), the keys that order prefixes, and the functions that sort, merge and join whole prefix
 * lists. Expected strings therefore often depend on several rules at once. Most tests loop over a
 * table and put the row in a scoped trace, so a failure shows which row broke. The tests share no
 * state and can run in any order.
 */
#include "naming/name_text.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kelvane::naming {
namespace {

// The complex flag is taken as given, not worked out from the name, so a test that expects
// brackets and "bis" must pass true itself.
Prefix at(std::size_t locant, std::string name, bool complex = false) { return Prefix{std::move(name), locant, false, complex}; }
// With the nitrogen flag set, the number counts primes instead of naming a position: 0 is written
// N and 1 is written N'.
Prefix on_n(std::size_t primes, std::string name, bool complex = false) {
  return Prefix{std::move(name), primes, true, complex};
}

TEST(NameText, Stems) {
  struct Case {
    std::size_t n;
    std::optional<std::string_view> want;
  };
  // Both sides of the upper bound are checked: 20 still has a stem, 21 has none. Zero has none
  // either.
  for (const Case& c : {Case{0, std::nullopt}, Case{1, "meth"}, Case{4, "but"}, Case{11, "undec"}, Case{13, "tridec"},
                        Case{20, "icos"}, Case{21, std::nullopt}, Case{1000, std::nullopt}}) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(stem(c.n), c.want);
  }
}

TEST(NameText, MultipliersRunToForty) {
  struct Case {
    std::size_t count;
    bool complex;
    std::string_view want;
  };
  // An empty result means either that one item needs no multiplier or that the count is out of
  // range (0 or 41), so a caller cannot tell these apart from the text alone. Complex names take
  // "bis" and "tris", then the plain form plus "kis": 32 gives "dotriaconta", hence
  // "dotriacontakis".
  for (const Case& c : {Case{0, false, ""},           Case{1, false, ""},
                        Case{1, true, ""},            Case{2, false, "di"},
                        Case{2, true, "bis"},         Case{3, true, "tris"},
                        Case{4, true, "tetrakis"},    Case{6, true, "hexakis"},
                        Case{7, false, "hepta"},      Case{7, true, "heptakis"},
                        Case{10, false, "deca"},      Case{11, false, "undeca"},
                        Case{11, true, "undecakis"},  Case{12, false, "dodeca"},
                        Case{14, false, "tetradeca"}, Case{19, false, "nonadeca"},
                        Case{20, false, "icosa"},     Case{20, true, "icosakis"},
                        Case{21, false, "henicosa"},  Case{22, false, "docosa"},
                        Case{23, false, "tricosa"},   Case{29, false, "nonacosa"},
                        Case{30, false, "triaconta"}, Case{31, false, "hentriaconta"},
                        Case{32, true, "dotriacontakis"}, Case{39, false, "nonatriaconta"},
                        Case{40, false, "tetraconta"}, Case{40, true, "tetracontakis"},
                        Case{41, false, ""},          Case{41, true, ""}}) {
    // The same count appears in both forms, so the trace needs the flag as well as the number.
    SCOPED_TRACE(testing::Message() << c.count << (c.complex ? " complex" : " plain"));
    EXPECT_EQ(multiplier(c.count, c.complex), c.want);
  }
}

TEST(NameText, ElevenAndMoreIdenticalPrefixesTakeAMultiplier) {
  // Perfluorohexane's fourteen fluorines.
  std::vector<Prefix> fluorines;
  for (std::size_t locant : {1, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 6}) fluorines.push_back(at(locant, "fluoro"));
  EXPECT_EQ(assemble_prefixes(fluorines, false), "1,1,1,2,2,3,3,4,4,5,5,6,6,6-tetradecafluoro");
  // Drops the three fluorines on position 6, leaving eleven.
  fluorines.resize(11);
  EXPECT_EQ(assemble_prefixes(fluorines, false), "1,1,1,2,2,3,3,4,4,5,5-undecafluoro");
  std::vector<Prefix> chains(12, at(1, "2-chloroethyl", true));
  EXPECT_EQ(group_prefixes(chains, true), "dodecakis(2-chloroethyl)");
}

TEST(NameText, Elision) {
  struct Case {
    std::string_view first, second, want;
  };
  // A final "a" is lost before "o" or "a" but kept before "y" and before a capital. Other final
  // vowels stay, as in "diamine".
  for (const Case& c : {Case{"tetra", "ol", "tetrol"}, Case{"but", "ol", "butol"}, Case{"hexa", "yl", "hexayl"},
                        Case{"penta", "", "penta"}, Case{"penta", "Ol", "pentaOl"}, Case{"di", "amine", "diamine"},
                        Case{"tetra", "amine", "tetramine"}, Case{"", "one", "one"}}) {
    SCOPED_TRACE(std::string(c.first) + "+" + std::string(c.second));
    EXPECT_EQ(elide(c.first, c.second), c.want);
  }
}

TEST(NameText, EnclosingMarksNest) {
  struct Case {
    std::string_view text;
    bool needed;
    std::string_view want;
  };
  // Each new pair is the next kind outward from those already inside: round, square, curly, then
  // round again at the fourth level.
  for (const Case& c : {Case{"methyl", true, "(methyl)"},
                        Case{"2-(chloromethyl)propyl", true, "[2-(chloromethyl)propyl]"},
                        Case{"x[y(z)]", true, "{x[y(z)]}"},
                        Case{"a{b[c(d)]}", true, "(a{b[c(d)]})"},
                        Case{"2-(chloromethyl)propyl", false, "2-(chloromethyl)propyl"},
                        Case{"", true, "()"}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(bracketed(c.text, c.needed), c.want);
  }
}

TEST(NameText, LocantListsKeepTheirOrder) {
  // The hyphens on both sides are part of the result. Nothing is sorted, so a caller that wants
  // ascending locants must order them first.
  EXPECT_EQ(locants(std::vector<std::size_t>{1, 2, 4}), "-1,2,4-");
  EXPECT_EQ(locants(std::vector<std::size_t>{3}), "-3-");
  EXPECT_EQ(locants(std::vector<std::size_t>{2, 1}), "-2,1-");
}

TEST(NameText, StereoGroupsRemoved) {
  struct Case {
    std::string_view text, want;
  };
  // Only the group itself goes; the hyphen after it stays, which is why "(1E)-x-(2Z)-y" becomes
  // "-x--y". In nested brackets the inner descriptor is removed and the outer pair kept, and an
  // unclosed bracket is left alone.
  for (const Case& c : {Case{"(2R,3S)-x", "-x"}, Case{"(2-chloroethyl)", "(2-chloroethyl)"}, Case{"()", "()"},
                        Case{"a(b", "a(b"}, Case{"(2S)-butan-2-yl", "-butan-2-yl"},
                        Case{"((2S)-butan-2-yl)", "(-butan-2-yl)"}, Case{"(1E)-x-(2Z)-y", "-x--y"},
                        Case{"(r,s)(12)", ""}, Case{"(2R", "(2R"}, Case{"plain", "plain"}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(without_stereo(c.text), c.want);
  }
}

TEST(NameText, PrefixKeys) {
  // Letters are lower-cased and, like the numbers, skip the stereo group: its 1 is missing from 1,
  // 10, 2. The full text still holds it, and that is all that separates a (1R) name from its (1S)
  // twin.
  const PrefixKey k = prefix_key("(1R)-1-Chloro-10,2-x");
  EXPECT_EQ(k.letters, "chlorox");
  EXPECT_EQ(k.numbers, (std::vector<std::uint32_t>{1, 10, 2}));
  EXPECT_EQ(k.text, "(1R)-1-Chloro-10,2-x");
  // Digit runs far past 32 bits saturate instead of overflowing.
  EXPECT_EQ(prefix_key("99999999999999999999999-yl").numbers, (std::vector<std::uint32_t>{4294967295u}));
  // The edge of the clamp: 2^32 is one too large and is held at the maximum, while the value just
  // below the maximum comes through unchanged.
  EXPECT_EQ(prefix_key("4294967296-yl").numbers, (std::vector<std::uint32_t>{4294967295u}));
  EXPECT_EQ(prefix_key("4294967294-yl").numbers, (std::vector<std::uint32_t>{4294967294u}));
}

TEST(NameText, PrefixOrder) {
  // Each list is already in alphanumerical order; sorting a reversed copy
  // must give it back.
  const std::vector<std::vector<std::string>> orders = {
      {"chloro", "ethyl", "methyl"},
      {"chloro", "2-chloroethyl"},
      {"(1R)-1-chloroethyl", "(1S)-1-chloroethyl"},
      {"2-methylpropyl", "10-methylpropyl"},
      {"dimethylamino", "ethyl", "hydroxy"},
      {"methyl", "(propan-2-yl)oxy", "propyl"},
      {"butan-2-yl", "butyl"},
  };
  // Letters decide first, so "butan-2-yl" (butanyl) precedes "butyl". Numbers then compare by
  // value, putting 2 before 10, where plain text order would reverse them.
  for (const auto& order : orders) {
    SCOPED_TRACE(order.front());
    std::vector<Prefix> prefixes;
    // One locant for every prefix, so that only the names can decide the order.
    for (auto it = order.rbegin(); it != order.rend(); ++it) prefixes.push_back(at(1, *it));
    sort_prefixes(prefixes);
    std::vector<std::string> got;
    for (const Prefix& p : prefixes) got.push_back(p.name);
    EXPECT_EQ(got, order);
  }
}

TEST(NameText, SortingKeepsLocantOrderWithinAName) {
  std::vector<Prefix> prefixes{at(4, "methyl"), at(2, "chloro"), at(1, "methyl"), at(2, "methyl")};
  sort_prefixes(prefixes);
  // The methyls went in as 4, 1, 2, so a sort that merely kept ties in input order would fail
  // here.
  EXPECT_EQ(prefixes, (std::vector<Prefix>{at(2, "chloro"), at(1, "methyl"), at(2, "methyl"), at(4, "methyl")}));
}

TEST(NameText, AssembledPrefixes) {
  struct Case {
    std::vector<Prefix> prefixes;
    bool nitrogen_only;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{at(2, "chloro"), at(3, "chloro"), at(2, "methyl")}, false, "2,3-dichloro-2-methyl"},
      {{on_n(0, "methyl"), on_n(0, "methyl")}, false, "N,N-dimethyl"},
      {{on_n(0, "ethyl"), at(2, "ethyl")}, false, "N,2-diethyl"},
      {{at(2, "ethyl"), on_n(0, "ethyl")}, false, "N,2-diethyl"},
      {{on_n(1, "methyl"), on_n(0, "methyl"), at(10, "methyl"), at(9, "methyl")}, false, "N,N',9,10-tetramethyl"},
      {{at(1, "propan-2-yl", true), at(1, "propan-2-yl", true)}, false, "1,1-bis(propan-2-yl)"},
      {{at(1, "chloro"), at(1, "fluoro")}, true, "chloro-fluoro"},
      {{at(1, "chloro"), on_n(0, "methyl")}, true, "chloro-N-methyl"},
      {{at(3, "3-chloropropyl", true)}, false, "3-(3-chloropropyl)"},
      {{}, false, ""},
  };
  // Equal names merge under one multiplier even across nitrogen and carbon, with N locants first,
  // by primes, then numbers by value (9 before 10). With nitrogen_only set, numeric locants are
  // dropped but N stays.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(assemble_prefixes(c.prefixes, c.nitrogen_only), c.want);
  }
}

TEST(NameText, GroupedPrefixes) {
  // Here the flag leaves out the locants altogether; without it they are written in ascending
  // order.
  EXPECT_EQ(group_prefixes(std::vector<Prefix>{at(0, "methyl"), at(0, "methyl")}, true), "dimethyl");
  EXPECT_EQ(group_prefixes(std::vector<Prefix>{at(2, "chloro"), at(1, "chloro")}, false), "1,2-dichloro");
  EXPECT_EQ(group_prefixes(std::vector<Prefix>{at(0, "methyl"), at(0, "ethyl")}, true), "ethyl-methyl");
  EXPECT_EQ(group_prefixes(std::vector<Prefix>{at(0, "propan-2-yl", true), at(0, "propan-2-yl", true)}, true),
            "bis(propan-2-yl)");
  EXPECT_EQ(group_prefixes(std::vector<Prefix>{at(1, "fluoro"), at(1, "fluoro"), at(1, "fluoro")}, true),
            "trifluoro");
  EXPECT_EQ(group_prefixes(std::vector<Prefix>{}, false), "");
}

TEST(NameText, Unsaturation) {
  using L = std::vector<std::size_t>;
  // The stem's connecting "a" comes with the infix: "but" takes "-2-en" as it is, but "a-1,3-dien"
  // before the "di".
  EXPECT_EQ(unsaturation_infix(L{2}, L{}, false), "-2-en");
  EXPECT_EQ(unsaturation_infix(L{1, 3}, L{}, false), "a-1,3-dien");
  EXPECT_EQ(unsaturation_infix(L{1}, L{3}, false), "-1-en-3-yn");
  EXPECT_EQ(unsaturation_infix(L{1}, L{3, 5}, false), "a-1-en-3,5-diyn");
  EXPECT_EQ(unsaturation_infix(L{1, 3}, L{}, true), "adien");
  EXPECT_EQ(unsaturation_infix(L{}, L{}, false), "");
}

}  // namespace
}  // namespace kelvane::naming
