// Planar drawing of a closed polyhedral cage (every atom with three
// neighbours inside the system, fullerene-sized): one shortest cycle as the
// outer face and the rest nested inside by barycentric placement.
#pragma once

#include <cstdint>
#include <vector>

#include "model/molecule.h"

namespace kelvane::cage {

// A shortest cycle of a graph given as adjacency lists of indexes, as the
// list of its indexes in cycle order; empty when the graph has no cycle.
std::vector<std::uint32_t> shortest_cycle(const std::vector<std::vector<std::uint32_t>>& adjacency);

// Redraws the system's atoms (sorted by AtomId) around their previous
// centre with the outer face's edges 2.2 bond lengths long. Moves nothing
// else. False when there is no cycle to use as the outer face.
bool layout(Molecule& m, const std::vector<AtomId>& system);

}  // namespace kelvane::cage
