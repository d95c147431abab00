// Names of the separate structures of a drawing, each tied to the atoms its
// structure had when the name was set.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/molecule.h"

namespace kelvane {

struct NameRecord {
  std::string name;
  std::vector<AtomId> atoms;  // ascending
  friend bool operator==(const NameRecord&, const NameRecord&) = default;
};

struct Names {
  std::vector<NameRecord> records;  // in the order the names were set

  // The name of the first record sharing an atom with the atom's structure.
  std::optional<std::string> of(const Molecule& molecule, AtomId atom) const;
  // Drops every record sharing an atom with the atom's structure, then, for a
  // name that is not blank, appends the trimmed name for that structure.
  void set(const Molecule& molecule, AtomId atom, std::string_view name);
};

}  // namespace kelvane
