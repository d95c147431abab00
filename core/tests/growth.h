// How the work of an operation grows with its input, for tests that must
// show an operation stays linear (or bounded) without depending on how fast
// the machine is: the processor time this thread spends on a larger input is
// compared with that on a smaller one, in the same run, against a generous
// bound. Other load on the machine hardly changes a thread's own processor
// time, and the least of a few runs leaves out what it does change. Timings
// themselves belong in bench/.
#pragma once

#include <algorithm>
#include <ctime>

namespace kelvane::testing {

// The processor time this thread has used, in seconds.
inline double thread_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The least processor time of `runs` calls of `work`.
template <class Work>
double cost(Work&& work, int runs = 3) {
  double least = 0;
  for (int i = 0; i < runs; ++i) {
    const double start = thread_seconds();
    work();
    const double spent = thread_seconds() - start;
    least = i == 0 ? spent : std::min(least, spent);
  }
  return least;
}

// How many times the cost of `large` is the cost of `small`.
template <class Small, class Large>
double growth(Small&& small, Large&& large, int runs = 3) {
  const double base = cost(small, runs);
  const double grown = cost(large, runs);
  return grown / std::max(base, 1e-6);
}

}  // namespace kelvane::testing
