// The explicit-hydrogen 3D model that the 3D writers print: the molecule's
// atoms placed by the embedding, every implicit hydrogen made an atom at an
// ideal position, clashes eased by turning branches and terminal hydrogens
// about single bonds, and separate structures set side by side along x.
// Angstrom, in the embedding's axes (x right and y down as drawn, z toward
// the viewer); no random numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/molecule.h"

namespace kelvane::formats::coords3d {

// One atom of the model. An added hydrogen has element 1 and a parent; an
// atom of the molecule has a source.
struct Placed {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  std::optional<std::uint16_t> isotope;  // the molecule atom's own; none for added hydrogens
  std::optional<AtomId> source;          // the molecule atom this stands for
  std::optional<AtomId> parent;          // for an added hydrogen, the atom it is bonded to
  std::uint8_t element = 0;
  std::int8_t charge = 0;
};

// A bond between two entries of Conformer::atoms.
struct PlacedBond {
  std::size_t first = 0;
  std::size_t second = 0;
  BondOrder order = BondOrder::Single;
};

struct Conformer {
  // The molecule's live atoms in Molecule::atom_ids order, then the added
  // hydrogens in the order they were placed.
  std::vector<Placed> atoms;
  // The molecule's bonds in slot order (hydrogen bonds left out), then one
  // single bond per added hydrogen.
  std::vector<PlacedBond> bonds;
  // Sentences for the reader of the file: what the model fails to show (a
  // stated configuration, atoms apart) when no attempt could build it right.
  std::vector<std::string> notes;
};

// The length of a bond from an atom of this element to an added hydrogen
// (C 1.09, N 1.01, O 0.96, ...; covalent radius + 0.31 for elements without
// a value of their own).
double hydrogen_bond_length(std::uint8_t element);

// Per model atom, the far ends of its bonds in bond order.
std::vector<std::vector<std::size_t>> neighbours_in(const Conformer& model);

// The atoms reachable from `from` without crossing its bond to `across`,
// `from` first, with `seen` (one entry per atom, overwritten) marking them;
// `across` is among them when the bond is in a ring.
std::vector<std::size_t> side_of(const std::vector<std::vector<std::size_t>>& adjacency, std::size_t from,
                                 std::size_t across, std::vector<char>& seen);

// The model of a drawn molecule; depth in the drawing is honoured (read as
// wedges). Never fails; an empty molecule gives an empty model.
Conformer explicit_conformer(const Molecule& m);

}  // namespace kelvane::formats::coords3d
