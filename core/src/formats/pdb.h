// PDB output of an explicit-hydrogen model: one HETATM record per atom (all
// in one unnamed residue) and CONECT records for the bonds. Written only.
#pragma once

#include <expected>
#include <string>

#include "space/conformer.h"

namespace kelvane::formats::pdb {

// "COMPND    kelvane", a "REMARK 999" line per note of the model, a HETATM line per atom in model order (serials from 1,
// the element symbol as atom name, residue UNL 1 of chain A, x, y, z to three
// decimals, occupancy 1.00, temperature factor 0.00, the element again, and a
// non-zero charge as "1+" or "2-" in columns 79-80), CONECT lines for each
// bonded atom listing its partners four to a line (a double bond's partner
// twice, a triple bond's three times), then "END". A model that does not fit
// the fixed columns (over 99999 atoms, a coordinate outside -999.999 to
// 9999.999, a charge beyond 9, a position that is not a number) is refused
// with a sentence saying so: readers cut the columns apart by position.
std::expected<std::string, std::string> write(const formats::coords3d::Conformer& model);

}  // namespace kelvane::formats::pdb
