// Reading atoms in space (XYZ, CIF, 3D-only files) into a structure to draw:
// the input checks, the perceived bonds, their orders and charges, notes for
// the user and the molecule with the stereochemistry its positions imply.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/smiles.h"
#include "model/molecule.h"
#include "space/orders.h"
#include "space/perception.h"
#include "space/structure.h"

namespace kelvane::formats::coords3d {

// A structure read from 3D points. Every atom of the molecule is at drawing
// position (0, 0) until the caller lays it out.
struct LoadedPoints {
  Molecule molecule;
  smiles::Stereochemistry stereochemistry;
  std::vector<std::pair<AtomId, std::string>> names;  // titles keyed by one atom of their structure
  std::vector<std::string> notes;                     // what was guessed or left out, for the user
};

// At most this many atoms are read from coordinates.
inline constexpr std::size_t kMaxPoints = 2000;

// Refuses no atoms, more than kMaxPoints atoms, a coordinate that is not a
// finite number and two atoms closer than any bond; anything else is read,
// with notes where the bond orders are uncertain or fell back to single bonds.
std::expected<LoadedPoints, std::string> read_points(const std::vector<Atom3>& atoms,
                                                     std::optional<std::int32_t> stated_total_charge,
                                                     Unstated unstated = Unstated::Smallest);

}  // namespace kelvane::formats::coords3d
