/*
 * Ties names to structures by shared atoms: a lookup or a change takes the molecule's present
 * component and compares it with the atoms each record stored, so a name outlives edits while one
 * recorded atom remains in the structure.
 */
#include "document/names.h"

#include <algorithm>

#include "text/text.h"

namespace kelvane {

namespace {

// `component` is sorted ascending, as the molecule returns it.
bool shares_atom(const NameRecord& record, const std::vector<AtomId>& component) {
  return std::any_of(record.atoms.begin(), record.atoms.end(), [&](AtomId a) {
    return std::binary_search(component.begin(), component.end(), a);
  });
}

}  // namespace

std::optional<std::string> Names::of(const Molecule& molecule, AtomId atom) const {
  const std::vector<AtomId> component = molecule.component(atom);
  if (component.empty()) return std::nullopt;
  for (const NameRecord& r : records)
    if (shares_atom(r, component)) return r.name;
  return std::nullopt;
}

void Names::set(const Molecule& molecule, AtomId atom, std::string_view name) {
  std::vector<AtomId> component = molecule.component(atom);
  // Erasing precedes the blank check, so a blank name still clears the old one.
  std::erase_if(records, [&](const NameRecord& r) { return shares_atom(r, component); });
  const std::string_view trimmed = text::trim(name);
  if (trimmed.empty()) return;
  records.push_back(NameRecord{std::string(trimmed), std::move(component)});
}

}  // namespace kelvane
