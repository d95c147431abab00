// Small-molecule crystal structure files (CIF), read only. The first block
// with atom sites is read in Angstrom: fractional positions go through the
// unit cell, the molecule is completed from the asymmetric unit with the
// file's symmetry operations, bonds and orders come from the distances, and
// the stated formula is checked against what was read. Macromolecular CIF
// (mmCIF) is refused.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "formats/cif_blocks.h"
#include "formats/coords3d.h"

namespace kelvane::formats::cif {

// Fractional to Cartesian, rows applied to a column (x, y, z).
using Matrix = std::array<std::array<double, 3>, 3>;

// An atom of a fractional reading with its fractional position.
struct Site {
  coords3d::Atom3 atom;
  std::array<double, 3> fractional{};
};

// A space group has at most this many operations; more is not a crystal's
// symmetry, and applying them all would take too long.
inline constexpr std::size_t kMaxOperations = 192;

// The structure of the first block with atom sites, with notes for the user,
// or a sentence that says why not (most begin in lower case).
std::expected<coords3d::LoadedPoints, std::string> read(std::string_view text);

// The cell matrix from the block's lengths and angles (an angle not given,
// or given as "?" or ".", is 90 degrees), or a sentence: no lengths, a value
// that is not a number, or lengths and angles that make no cell (a length
// past any crystal's, an angle outside 0 to 180 degrees).
std::expected<Matrix, std::string> cell(const Block& block);

// Adds to `sites` the images under the operations (and the neighbouring cell
// shifts) that bond to the atoms already there, pass after pass, until a pass
// adds nothing. Fails with the extended-network sentence once the atom count
// passes min(kMaxPoints, max(n + 50, 2 k n)) for n sites and k operations,
// and with another sentence when the passes go on so long that 50 million
// images have been tested.
std::expected<void, std::string> complete(std::vector<Site>& sites, const std::vector<Symop>& operations,
                                          const Matrix& cell);

}  // namespace kelvane::formats::cif
