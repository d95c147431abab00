// Atoms in space and the bonds their distances imply. Coordinates are in
// Angstrom; atoms are referred to by their 0-based position in the input list,
// and messages name them by element symbol and 1-based position (C12).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvane::formats::coords3d {

// One atom of a 3D reading.
struct Atom3 {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  std::uint8_t element = 0;
  // A formal charge stated for this atom; it restricts the atom's valence
  // states when bond orders are worked out. The file readers leave it absent.
  std::optional<std::int8_t> charge;
  std::optional<std::uint16_t> isotope;  // mass number
  // Hydrogens a file with bonds states for this atom beyond the hydrogen
  // atoms it lists (CML's hydrogenCount, MRV's mrvValence); the points
  // readers leave it absent.
  std::optional<std::uint8_t> hydrogens;
};

// A bond between two positions of the atom list, first < second.
using BondPair = std::pair<std::size_t, std::size_t>;

// How far beyond their summed covalent radii two atoms are still read as
// bonded, in Angstrom.
inline constexpr double kBondTolerance = 0.45;

// Euclidean distance in Angstrom.
double distance(const Atom3& a, const Atom3& b);

// Covalent radius in Angstrom (Cordero et al. 2008; carbon sp3, low-spin
// Mn, Fe and Co; 1.9 for the lanthanides, 1.5 for element 0 and from 84 up).
double covalent_radius(std::uint8_t element);

// The element symbol and 1-based position: "C12"; "R" for element 0 and "?"
// for numbers without element data.
std::string atom_name(const std::vector<Atom3>& atoms, std::size_t index);

// The bonds the distances imply, sorted ascending: two atoms are bonded when
// they are no farther apart than their covalent radii plus 0.45 (two
// hydrogens also closer than 0.85), and each hydrogen keeps only its shortest
// bond. Two atoms closer than 0.5 are an error. Coordinates must be finite.
std::expected<std::vector<BondPair>, std::string> perceive_bonds(const std::vector<Atom3>& atoms);

}  // namespace kelvane::formats::coords3d
