// Writing MRV: the molecule elements of one structure (atoms, bonds and the
// S-group molecules of expanded abbreviations) and the drawing's graphics.
// The document frame around them belongs to `Document::to_mrv`.
//
// MRV units: a standard bond is 1.54 and y points up, so a drawing point
// (x, y) is written as (x / 19.2 * 1.54, y / -19.2 * 1.54). Identifiers are
// unique in the whole document: atoms "a1", bonds "b1", molecules "m1",
// S-groups "sg1", numbered on for every structure one writer writes.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "document/annotation.h"
#include "model/molecule.h"

namespace kelvane::formats::mrv {

// The number form of every MRV number: rounded to four decimals (half away
// from zero), then the shortest text that reads back, without exponent or
// trailing zeros ("1.54", "2"); zero of either sign is "0.0".
std::string f(double v);

// The state of one MRV write. The molecule is borrowed and never changed;
// abbreviations are expanded on copies.
struct Writer {
  std::string out;
  const Molecule* source = nullptr;
  std::uint32_t next_atom = 1;
  std::uint32_t next_bond = 1;
  std::uint32_t next_molecule = 1;
  std::uint32_t next_sgroup = 1;
  // Labels written as alias text because they could not be expanded.
  std::set<std::string> unexpanded;
  // Per atom slot, the number of its "a{}" identifier (0: not written yet).
  std::vector<std::uint32_t> atom_number;

  explicit Writer(const Molecule& m) : source(&m), atom_number(m.atom_slots(), 0) {}

  // One `molecule` element for the structure made of `atoms` (written in
  // that order; stale ids are skipped), with an S-group molecule nested in it
  // for every abbreviation label that expands.
  void molecule(const std::vector<AtomId>& atoms, std::optional<std::string_view> title);
  // One `atom` element; `tail` goes just before the closing "/>".
  void atom_line(const Atom& atom, std::string_view id, std::string_view tail);
  // One `bond` element between the atoms with the given identifiers.
  void bond(std::string_view id, std::string_view first, std::string_view second, BondOrder order, BondStereo stereo);
};

// The texts and arrows of the drawing as MRV graphic objects "o1", "o2", ...
// Whatever the format cannot hold (pictures, shapes, curly arrows, arrow
// styles) is left out and named in `left`.
void graphics(std::string& out, const Annotations& annotations, std::set<std::string>& left);

}  // namespace kelvane::formats::mrv
