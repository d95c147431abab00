/*
 * Checks symbol lookup and the per-element data at chosen atomic numbers, from 0 through the last
 * element to numbers the table does not hold.
 */
#include "model/element.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

TEST(Element, SymbolsLookups) {
  EXPECT_EQ(Element::from_symbol("*"), Element(0));
  EXPECT_EQ(Element::from_symbol("R"), Element(0));
  EXPECT_EQ(Element::from_symbol("Og"), Element(118));
  EXPECT_EQ(Element::from_symbol("Cl"), Element(17));
  // Matching is exact and case-sensitive, so "CL" and "cl" both fail although "Cl" is element 17.
  for (const char* bad : {"", "c", "CL", "Xx", "cl"}) EXPECT_FALSE(Element::from_symbol(bad)) << bad;
  EXPECT_EQ(Element(0).symbol(), "R");
  EXPECT_EQ(Element(26).symbol(), "Fe");
  EXPECT_EQ(Element(117).symbol(), "Ts");
}

TEST(Element, Tables) {
  EXPECT_EQ(Element(6).standard_weight(), 12.011);
  EXPECT_EQ(Element(92).standard_weight(), 238.02891);
  // A missing weight is an empty optional, not 0. Being radioactive is not the criterion, since
  // uranium, 92, has a weight above.
  for (int z : {0, 43, 61, 84, 85, 86, 87, 88, 89, 93, 118}) EXPECT_FALSE(Element(z).standard_weight()) << z;
  // begin and end come from two separate calls, so both calls must return views of the same
  // storage.
  EXPECT_EQ(std::vector<std::uint8_t>(Element(16).valences().begin(), Element(16).valences().end()),
            (std::vector<std::uint8_t>{2, 4, 6}));
  EXPECT_TRUE(Element(26).valences().empty());
  EXPECT_EQ(Element(8).valence_electrons(), 6);
  EXPECT_EQ(Element(86).valence_electrons(), 8);
  EXPECT_FALSE(Element(26).valence_electrons());
  EXPECT_FALSE(Element(89).valence_electrons());
  EXPECT_TRUE(Element(84).is_metal());
  for (int z : {0, 32, 33, 51, 52, 6}) EXPECT_FALSE(Element(z).is_metal()) << z;
  EXPECT_TRUE(Element(3).is_metal());
}

TEST(Element, NumbersBeyondTheTableHaveNoData) {
  for (int z : {119, 200, 255}) {
    // The number is held in eight bits, so values up to 255 can be constructed and each accessor
    // has to cope with them.
    const Element e(static_cast<std::uint8_t>(z));
    EXPECT_EQ(e.symbol(), "");
    EXPECT_FALSE(e.standard_weight());
    EXPECT_TRUE(e.valences().empty());
    EXPECT_FALSE(e.valence_electrons());
    EXPECT_FALSE(e.is_metal());
  }
}

}  // namespace
}  // namespace kelvane
