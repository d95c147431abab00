// What the molfile readers' source files share: the lines and tokens of a
// file, the bond types, radical codes, coordinates and deuterium symbols both
// versions read alike, and the stated valences whose hydrogens are settled
// once the bonds are read. Internal to the formats; other modules use
// molfile.h.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/molfile.h"
#include "model/molecule.h"
#include "text/text.h"

namespace kelvane::formats::molfile::detail {

using Lines = std::vector<std::string_view>;

// Whitespace-separated tokens of one line, taken one at a time without
// allocating.
struct Tokens {
  std::string_view s;
  std::size_t pos = 0;

  explicit Tokens(std::string_view line) : s(line) {}

  std::optional<std::string_view> next() {
    while (pos < s.size()) {
      std::size_t p = pos;
      if (!text::is_white_space(text::next_char(s, p))) break;
      pos = p;
    }
    if (pos >= s.size()) return std::nullopt;
    const std::size_t start = pos;
    while (pos < s.size()) {
      std::size_t p = pos;
      if (text::is_white_space(text::next_char(s, p))) break;
      pos = p;
    }
    return s.substr(start, pos - start);
  }
};

inline bool contains(std::string_view line, std::string_view marker) { return line.find(marker) != std::string_view::npos; }

using Notes = std::vector<std::string>;

// Types 5 to 8 are queries the model has no bond order for: each is read as
// the first plain order it allows, and the reader says so.
void note_query_bond(std::uint64_t type, std::size_t ln, Notes& notes);

// A bond of query type 7 (double or aromatic), read as a double bond: where
// the atom's stated valence has no room for that, the bond is the cause.
struct QueryDouble {
  BondId bond;
  std::size_t line = 0;
};
using QueryDoubles = std::vector<QueryDouble>;

inline constexpr std::uint64_t kQueryDoubleType = 7;

inline void keep_query_double(std::uint64_t type, BondId bond, std::size_t ln, QueryDoubles& doubles) {
  if (type == kQueryDoubleType) doubles.push_back({bond, ln});
}

inline BondOrder order_of_type(std::uint64_t type) {
  switch (type) {
    case 2:
    case 7: return BondOrder::Double;
    case 3: return BondOrder::Triple;
    case 4: return BondOrder::Aromatic;
    case 9: return BondOrder::Dative;
    case 10: return BondOrder::Hydrogen;
    default: return BondOrder::Single;
  }
}

inline Radical radical_of_code(std::uint64_t code) {
  switch (code) {
    case 1: return Radical::Singlet;
    case 2: return Radical::Doublet;
    case 3: return Radical::Triplet;
    default: return Radical::None;
  }
}

struct Position {
  double x = 0.0, y = 0.0, z = 0.0;
};

// `parse_f64`, here so that the readers' per-coordinate calls inline it.
inline std::expected<double, MolError> number_of(std::optional<std::string_view> token, std::size_t line) {
  if (!token) return std::unexpected(MolError::ended_early());
  const auto v = text::parse_f64(*token);
  if (!v || !std::isfinite(*v)) return std::unexpected(MolError::bad_number(line, *token));
  return *v;
}

// The largest coordinate a file may give, in file units: far beyond any
// drawing, yet small enough that no scaling or squaring of it on the way to
// another format overflows.
inline constexpr double kMaxCoordinate = 1e15;

// A coordinate of an atom line in file units.
inline std::expected<double, MolError> coordinate_of(std::optional<std::string_view> token, std::size_t ln) {
  const auto parsed = number_of(token, ln);
  if (!parsed) return std::unexpected(parsed.error());
  if (std::fabs(*parsed) > kMaxCoordinate) return std::unexpected(MolError::invalid_value(ln, "coordinate", *token));
  return *parsed;
}

// The coordinates of an atom line in file units.
inline std::expected<Position, MolError> read_xyz(Tokens& t, std::size_t ln) {
  Position p;
  for (double* v : {&p.x, &p.y, &p.z}) {
    const auto c = coordinate_of(t.next(), ln);
    if (!c) return std::unexpected(c.error());
    *v = *c;
  }
  return p;
}

// A 3D file (docking output, a 3D database) has no wedges: its configurations
// are in z, which becomes depth toward the viewer on the scale of x. Flat
// files keep depth 0.
inline void place(Atom& a, const Position& p) {
  a.x = 19.2 * p.x;
  a.y = -19.2 * p.y;
  if (p.z != 0.0) a.depth = 19.2 * p.z;
}

// The molfile names deuterium and tritium by their own symbols.
inline std::optional<std::uint16_t> hydrogen_isotope(std::string_view symbol) {
  if (symbol == "D") return 2;
  if (symbol == "T") return 3;
  return std::nullopt;
}

// A valence an atom line states (bonds plus hydrogens; 0 for none at all),
// whose hydrogens follow once the atom's bonds are read.
struct StatedValence {
  AtomId atom;
  std::uint8_t valence = 0;
  std::size_t line = 0;
  std::string_view token;
};

// Gives each atom with a stated valence the hydrogens the valence leaves
// beside its bonds (see molfile.cpp); `doubles` are the query bonds read as
// double, which a valence too small may blame.
std::expected<void, MolError> apply_valences(Molecule& m, const std::vector<StatedValence>& stated,
                                             const QueryDoubles& doubles);

struct Counts {
  std::uint64_t atoms = 0, bonds = 0;
};

// The atoms, bonds and properties of a V2000 or V3000 file after its title
// lines, added to `m`.
std::expected<void, MolError> read_v2000(const Lines& ls, Molecule& m, Notes& notes);
std::expected<void, MolError> read_v3000(const Lines& ls, Molecule& m, Notes& notes);

}  // namespace kelvane::formats::molfile::detail
