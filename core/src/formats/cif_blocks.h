// The syntax layer of CIF files: data blocks of tag-value pairs and loops
// (tables), and the small parsers applied to single values (numbers with a
// standard uncertainty, symmetry operations, formula sums). Nothing here
// knows chemistry and nothing fails: unreadable pieces are skipped or read as
// absent, and the CIF reader decides what that means.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::formats::cif {

// One table: lower-case tag names in file order and rows of one value per tag.
struct Loop {
  std::vector<std::string> tags;
  std::vector<std::vector<std::string>> rows;
  // The values of an incomplete last row, which is not among the rows: the
  // loop's reader decides whether a row short of values matters.
  std::vector<std::string> incomplete;
};

struct Block {
  std::string name;  // what follows "data_"; empty for values met before any block
  std::vector<Loop> loops;
  std::map<std::string, std::string, std::less<>> values;  // lower-case tag to value as written; a repeated tag keeps its last

  // The value of a tag given outside loops; loops are not searched. Tags are
  // passed in lower case.
  std::optional<std::string_view> get(std::string_view tag) const;
  // The first loop that has the tag among its tags, or null.
  const Loop* table(std::string_view tag) const;
};

// Rows of x, y, z coefficients and a translation, applied to (x, y, z, 1).
using Symop = std::array<std::array<double, 4>, 3>;

// The data blocks of a CIF text, in file order. Text fields (";" at a line
// start), quoted values and "#" comments are honoured; a loop's incomplete
// last row is kept apart from its rows.
std::vector<Block> blocks(std::string_view text);

// Whether a value states nothing: empty, CIF's unknown ("?") or
// inapplicable (".") once its standard uncertainty is set aside.
bool unstated(std::string_view text);

// A value such as "1.2345(5)": the number before the standard uncertainty.
// Absent for ".", "?", the empty text and anything not a finite decimal.
std::optional<double> number(std::string_view text);

// An operation written as a coordinate triplet ("-x+1/2, y, -z"); absent
// unless it has three parts made only of signed terms in x, y and z and
// numeric translations (fractions allowed, never over zero).
std::optional<Symop> symop(std::string_view text);

// A formula sum ("C6 H12 O6") as symbol to count, symbols in the letter case
// written and counts of a repeated symbol added. Absent for no words or a word
// whose part after its letters is not a number.
std::optional<std::map<std::string, double>> counts_of(std::string_view text);

// A space before every upper-case ASCII letter but a first one: "CaCl2"
// becomes "Ca Cl2", so Hill text reads as a formula sum.
std::string hill_spaced(std::string_view text);

}  // namespace kelvane::formats::cif
