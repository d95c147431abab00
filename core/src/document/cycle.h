// Reaction cycles: circular diagrams whose stations are structures of the
// drawing. They are stored, copied and saved as they are; nothing here draws
// or checks them.
#pragma once

#include <string>
#include <vector>

#include "model/molecule.h"

namespace kelvane {

struct CycleStep {
  bool equilibrium = false;
  std::string name;  // empty when the step has no label
  friend bool operator==(const CycleStep&, const CycleStep&) = default;
};

struct CycleNode {
  std::vector<AtomId> atoms;
  double dx = 0.0;
  double dy = 0.0;
  friend bool operator==(const CycleNode&, const CycleNode&) = default;
};

struct Cycle {
  double cx = 0.0;
  double cy = 0.0;
  double radius = 0.0;
  bool clockwise = false;
  std::vector<CycleNode> nodes;
  std::vector<CycleStep> steps;
  friend bool operator==(const Cycle&, const Cycle&) = default;
};

}  // namespace kelvane
