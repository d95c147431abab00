// MRV and CML files without a usable 2D drawing: files with only 3D
// coordinates become 3D points for the document to lay out, and files
// without coordinates are cleaned up and arranged in a row, or as a reaction
// scheme (reactants, "+" signs, an arrow with the agents above it, products).
//
// Drawing units (a standard bond is 19.2, y grows downward); 3D points keep
// the file's units.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "document/annotation.h"
#include "formats/coords3d.h"
#include "formats/mrv.h"
#include "model/molecule.h"

namespace kelvane::formats::mrv {

// Per structure read, in reading order: its role and its atoms.
using Roles = std::vector<std::pair<Role, std::vector<AtomId>>>;

struct Extent {
  double min_x = 0.0, min_y = 0.0, max_x = 0.0, max_y = 0.0;
};

// The bounding box of the live atoms among `atoms`; none when no atom is
// live or the positions are not numbers.
std::optional<Extent> extent(const Molecule& m, const std::vector<AtomId>& atoms);

// The structure the records' 3D coordinates give, with the stereochemistry
// taken from the positions and a note saying so (and what was left out).
// Contracted abbreviations and atoms that are not one element are refused.
std::expected<coords3d::LoadedPoints, std::string> read_3d(const std::vector<RawMol>& records, const Phrases& left_out);

// Lays out a drawing read without coordinates: cleans it up, then puts the
// structures side by side, or, for a reaction, as a scheme whose "+" signs
// and arrow are appended to `annotations`.
void lay_out_flat(Molecule& m, std::vector<Annotation>& annotations, const Roles& roles, bool reaction);

// A forward arrow from the reactants toward the products, at least 19.2
// long; none when either side has no live atom.
std::optional<annotation::Arrow> arrow_between(const Molecule& m, const Roles& roles);

}  // namespace kelvane::formats::mrv
