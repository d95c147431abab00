// The last refinement of a 3D model: its atoms, hydrogens included, take the
// local geometry of the molecule. Bond lengths come from the two elements,
// their hybridisation and the bond's order; angles from each atom's shape,
// from the small ring or cage it closes where that leaves no choice, and
// from a template where a metal's element and oxidation state fix its shape;
// every trigonal centre lies in the plane of its three neighbours (but for
// the curved atoms of a fullerene); a ring bonded to a metal through all
// its atoms keeps the shape it has without the metal, and two such rings on
// a metal bonded to nothing else, tied by no bridge, stay parallel; double
// bonds, aromatic bonds, the bonds of flat rings and amide C-N bonds are
// held planar (an aniline's C-N weakly), a double bond on the side the
// drawing or the input states; atoms three or more bonds apart are kept out
// of each other's way; and the stated centres and axes keep their
// handedness. The model's overall shape is the start: a quasi-Newton
// descent of at most a few hundred steps moves the atoms no farther than
// these terms ask, and an amide it leaves turned across, or a secondary one
// it leaves cis, is turned flat and trans before it goes on (turning the
// single bonds nearby where trans would crowd the model). No random
// numbers: the same model always refines the same way.
#pragma once

#include <cstdint>
#include <vector>

#include "model/molecule.h"
#include "space/conformer.h"
#include "space/refinement.h"

namespace kelvane::formats::coords3d {

// The length in Angstrom the refinement gives each model bond, in
// Conformer::bonds order. `m` is the molecule the model was built from: its
// live atoms are the model's first entries, in Molecule::atom_ids order.
std::vector<double> ideal_lengths(const Molecule& m, const Conformer& model);

// Which atom pairs not bonded to each other the refinement keeps beyond
// the bond perception's reach, besides the van der Waals contacts: those
// across a cage's ring of four always; with Metals also every atom near a
// metal, for a model that would otherwise read back with a metal bonded
// where the drawing has no bond. A metal's radius is large, and its
// neighbours' weak contacts let such atoms come within it.
enum class Guards : std::uint8_t { Cages, Metals };

// Sets each ring bonded to a metal through all its atoms as the flat regular
// polygon the refinement gives it, at its bond lengths from the metal: two
// such rings on a metal bonded to nothing else face each other across it,
// one ring on a metal with up to four other ligands stands across the metal
// from them, and those spread round a cone like the legs of a piano stool;
// rings alone on a metal in other numbers keep their sides. Each ring's
// substituents go with it, one alone on a ring atom pointing straight out in
// the ring's plane. For a model of the molecule's atoms alone, before its
// hydrogens are placed, so that they are placed outward. A metal with two
// rings and other ligands besides (a bent metallocene), or with a ligand
// tied to its ring or to another ligand, is left as it is, as is a model
// without such a ring.
void place_rings_on_metals(const Molecule& m, Conformer& model);

// Moves the model's atoms toward that geometry. `t` are the configurations
// the model shows and must keep. A result that is not finite leaves the model
// as it was.
void refine_local_geometry(const Molecule& m, const Targets& t, Conformer& model, Guards guards = Guards::Cages);

}  // namespace kelvane::formats::coords3d
