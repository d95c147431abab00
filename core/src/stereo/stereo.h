// Tetrahedral stereo: recorded configurations of stereocentres, reading them
// from wedges, hashes and depth, and drawing wedges that show them again.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "chem/rings.h"
#include "model/molecule.h"

namespace kelvane::stereo {

// A recorded tetrahedral configuration. Parity 1: looking from the first
// neighbour toward the centre, the other three run anticlockwise (SMILES "@");
// 0 clockwise. An absent neighbour is the centre's implicit hydrogen.
struct Chirality {
  std::vector<std::optional<AtomId>> neighbors;
  AtomId centre{};
  std::uint8_t parity = 0;
};

// The parity (0 or 1) the drawing gives `centre` for this order of its
// neighbours; 2 when the drawing does not tell (no marks or depth, a flat or
// degenerate arrangement, a stale atom, a non-finite coordinate). An absent
// entry stands for the implicit hydrogen.
std::uint8_t drawn_parity(const Molecule& m, AtomId centre, std::span<const std::optional<AtomId>> neighbors);

// An atom whose lone pair stands where a fourth substituent would: an S, Se,
// P or As with three neighbours, no hydrogen and one lone pair, or such an N
// in a ring of three atoms (an aziridine nitrogen inverts too slowly to lose
// its configuration). The lone pair takes the place an implicit hydrogen
// takes in a neighbour list.
bool lone_pair_centre(const Molecule& m, AtomId atom);

// The atom's configuration is stated by the depth of its neighbours.
bool depth_claim(const Molecule& m, AtomId atom);
// A wedge-type mark starts at the atom, or its depth states it.
bool has_wedge(const Molecule& m, AtomId atom);

// The drawn configurations, in atom slot order.
std::vector<Chirality> snapshot(const Molecule& m);
// Removes every mark on bonds that start at a recorded centre.
void clear(Molecule& m, const std::vector<Chirality>& records);
// Draws one Wedge or Hash per record where some bond can show it.
void apply(Molecule& m, const std::vector<Chirality>& records, const std::vector<Ring>& rings);

// Either the caller's molecule (borrowed) or a flattened copy (owned).
struct Flat {
  std::optional<Molecule> owned;
  const Molecule* borrowed = nullptr;
  const Molecule& molecule() const { return owned ? *owned : *borrowed; }
};

// The input itself when every depth is 0; otherwise a copy with all depths 0
// and the depth-stated configurations drawn as wedges.
Flat depth_as_wedges(const Molecule& m);

}  // namespace kelvane::stereo
