// PDB output of an explicit-hydrogen model: one HETATM record per atom (all
// in one unnamed residue) and CONECT records for the bonds. Written only.
#pragma once

#include <string>

#include "space/conformer.h"

namespace kelvane::formats::pdb {

// "COMPND    kelvane", a "REMARK 999" line per note of the model, a HETATM line per atom in model order (serials from 1,
// the element symbol as atom name, residue UNL 1 of chain A, x, y, z to three
// decimals, occupancy 1.00, temperature factor 0.00, the element again), one
// CONECT line per bonded atom listing all its partners, then "END".
std::string write(const formats::coords3d::Conformer& model);

}  // namespace kelvane::formats::pdb
