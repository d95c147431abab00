// Abbreviation labels for formats that need the atoms: expansion replaces a
// labelled atom by the atoms of its group, laid out in 2D next to the rest of
// the drawing; contraction turns a group of atoms back into one labelled atom
// when the group is exactly the label's fragment.
//
// Drawing units (a standard bond is 19.2, y grows downward). Messages are
// phrases in lower case, shown inside a caller's sentence.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/molecule.h"

namespace kelvane::expand {

// The group a label stands for, laid out: `star` is the element-0 atom that
// stands for the rest of the drawing, `anchor` the atom bonded to it.
struct Fragment {
  Molecule molecule;
  AtomId star{};
  AtomId anchor{};
};

// The label's fragment, built afresh from the abbreviation tables current on
// this thread; nothing for a label without one.
std::optional<Fragment> fragment(std::string_view label);

// Replaces the labelled atom by its fragment in place: the atom keeps its id,
// position and bonds and becomes the anchor; the other fragment atoms are
// added beyond it, away from its neighbour (mirrored when that crowds the
// drawing less). Returns the added atoms in the order added, or why not;
// a refusal changes nothing.
std::expected<std::vector<AtomId>, std::string> expand(Molecule& m, AtomId atom);

// One label written out as the atoms of its group: the formerly labelled
// atom, now the group's attachment atom, and the atoms added beyond it.
struct SpelledOut {
  std::string label;
  AtomId attachment{};
  std::vector<AtomId> added;
};

// Expands, in slot order, the label of every atom of a real element, for a
// format whose readers know no labels. A label that cannot be expanded, or
// whose group is the atom as it stands ("OH" on an oxygen), is left on its
// atom. Returns the groups written out, in that order.
std::vector<SpelledOut> spell_out(Molecule& m);

// Whether `spell_out` has a label to try: some atom of a real element
// carries one.
bool has_labels(const Molecule& m);

// Turns the group into one carbon carrying `label` at the group's attachment
// atom (the one bonded to the rest by a single bond), removing the others.
// A refusal says why and changes nothing.
std::expected<void, std::string> contract(Molecule& m, const std::vector<AtomId>& group, std::string_view label);

// Whether the selected atoms are exactly the fragment's atoms other than the
// star, with the anchor at `attachment`: same elements, charges, implicit
// hydrogen counts and bonds (a ring bond matches any ring bond, so Kekulé and
// aromatic forms agree). Atoms with a label never match.
bool matches_group(const Fragment& fragment, const Molecule& m, const std::vector<AtomId>& selected,
                   AtomId attachment);

}  // namespace kelvane::expand
