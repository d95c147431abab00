// Minimising a smooth function of many coordinates by limited-memory
// quasi-Newton steps (L-BFGS) with a backtracking line search. Every step is
// capped so that no point (three consecutive coordinates) moves farther than
// a set distance, which keeps a refinement from jumping between shapes. No
// random numbers: the same start always gives the same end.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace kelvane::descent {

// The value at x; fills the gradient (same size as x).
using Objective = std::function<double(const std::vector<double>& x, std::vector<double>& gradient)>;

struct Limits {
  int steps = 200;        // at most this many accepted steps
  double gradient = 1.0;  // done once no gradient component is larger
  double move = 0.2;      // the farthest one point moves in one step
};

// Moves x downhill; returns the number of steps taken. Stops early when the
// gradient is small or no step along the search direction lowers the value.
int minimise(std::vector<double>& x, const Objective& f, const Limits& limits = {});

}  // namespace kelvane::descent
