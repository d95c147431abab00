// Repeating units drawn compressed: the first unit stays visible, the further
// units are hidden and the tail that followed the last unit is moved to hang
// where the second unit began. Every atom stays in the molecule; a group
// records what undoes the move exactly.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "model/molecule.h"

namespace kelvane::repeat {

// A repeat as the document file describes it.
struct Run {
  std::vector<std::vector<AtomId>> units;   // chain order; units[0] stays visible
  std::vector<std::vector<AtomId>> spines;  // backbone of each unit, entry to exit
  std::optional<AtomId> before;             // outside atom bonded to the first unit
  std::optional<AtomId> after;              // outside atom bonded to the last unit
  friend bool operator==(const Run&, const Run&) = default;
};

// One compressed repeat.
struct Group {
  std::vector<AtomId> unit;
  std::vector<AtomId> spine;
  std::vector<AtomId> hidden;  // atoms of units[1..], in order, repeats kept
  std::vector<AtomId> moved;   // the tail atoms that were moved
  std::vector<std::vector<AtomId>> units;
  std::vector<std::vector<AtomId>> spines;
  AtomId joint{};  // exit atom of the last unit
  std::pair<double, double> offset{0.0, 0.0};
  double angle = 0.0;
  std::pair<double, double> centre{0.0, 0.0};
  std::optional<AtomId> before;
  std::optional<AtomId> after;
  std::size_t count = 0;
  friend bool operator==(const Group&, const Group&) = default;
};

struct Groups {
  std::vector<std::optional<Group>> slots;

  bool any() const;
  // Occupied slots in slot order.
  std::vector<std::pair<std::size_t, const Group*>> iter() const;
  friend bool operator==(const Groups&, const Groups&) = default;
};

// Hides units[1..] and moves the tail; nothing, with the molecule unchanged,
// when the run cannot be compressed.
std::optional<Group> compress(Molecule& molecule, Run run);
// The atoms reached from `start` without taking the step from `start` to
// `block`, `start` included; ascending.
std::vector<AtomId> side(const Molecule& molecule, AtomId start, AtomId block);
// A copy of the molecule with every repeat drawn out again.
Molecule expanded(const Molecule& molecule, const Groups& groups);

}  // namespace kelvane::repeat
