/*
 * Saves undo snapshots of a document, swaps in a new molecule, and resolves atom ids and repeat
 * units; a snapshot has to precede a replacement, so that undo holds the outgoing state.
 */
#include "bridge.h"

#include <utility>

namespace kelvane {

void Document::snapshot(std::string_view label) {
  Snapshot s;
  s.molecule = molecule;
  s.annotations = annotations;
  s.groups = groups;
  s.cycles = cycles;
  s.repeats = repeats;
  s.names = names;
  if (const auto it = assets.find("layout.json"); it != assets.end()) s.layout = it->second;
  s.label = std::string(label);
  undo.push_back(std::move(s));
  redo.clear();
  while (undo.size() > undo_limit) undo.pop_front();
}

void Document::replace_molecule(Molecule replacement) {
  molecule = std::move(replacement);
  groups = {};
  cycles.clear();
  repeats = {};
  names = {};
  Comments taken = std::exchange(comments, Comments{});
  // Snapshots are pushed without comments, so the outgoing ones move into the newest entry here;
  // with an empty history they are dropped.
  if (!undo.empty()) undo.back().comments = std::move(taken);
}

MoleculeRef Document::plain() const {
  if (!repeats.any()) return MoleculeRef::borrow(molecule);
  return MoleculeRef::own(repeat::expanded(molecule, repeats));
}

std::optional<AtomId> Document::id(std::uint32_t index) const {
  if (index >= molecule.atoms.size() || !molecule.atoms[index]) return std::nullopt;
  return AtomId{index, molecule.atom_generations[index]};
}

}  // namespace kelvane
