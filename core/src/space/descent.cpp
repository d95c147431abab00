#include "space/descent.h"

#include <algorithm>
#include <cmath>

namespace kelvane::descent {

namespace {

constexpr std::size_t kMemory = 6;
constexpr int kHalvings = 12;
constexpr double kSufficient = 1e-4;  // Armijo's fraction of the predicted decrease

double dot(const std::vector<double>& a, const std::vector<double>& b) {
  double s = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}

double largest_component(const std::vector<double>& v) {
  double m = 0.0;
  for (const double x : v) m = std::max(m, std::abs(x));
  return m;
}

// The longest move of one point (three coordinates) along d.
double longest_move(const std::vector<double>& d) {
  double m = 0.0;
  for (std::size_t i = 0; i + 2 < d.size(); i += 3)
    m = std::max(m, d[i] * d[i] + d[i + 1] * d[i + 1] + d[i + 2] * d[i + 2]);
  return std::sqrt(m);
}

// The last few steps and gradient changes, in a ring of fixed buffers.
struct History {
  std::vector<std::vector<double>> s, y;
  std::vector<double> rho, alpha;
  std::size_t first = 0, count = 0;

  explicit History(std::size_t n)
      : s(kMemory, std::vector<double>(n)), y(kMemory, std::vector<double>(n)), rho(kMemory), alpha(kMemory) {}

  void clear() { count = 0; }
  // The slot of the k-th entry, oldest first.
  std::size_t slot(std::size_t k) const { return (first + k) % kMemory; }
  void push(const std::vector<double>& x0, const std::vector<double>& x1, const std::vector<double>& g0,
            const std::vector<double>& g1) {
    // Checked before anything is written: with the memory full, the slot
    // written next still holds the oldest pair in use.
    double sy = 0.0;
    for (std::size_t i = 0; i < x0.size(); ++i) sy += (x1[i] - x0[i]) * (g1[i] - g0[i]);
    if (!(sy > 1e-12)) return;  // no curvature to learn from
    const std::size_t k = count < kMemory ? slot(count) : first;
    for (std::size_t i = 0; i < x0.size(); ++i) {
      s[k][i] = x1[i] - x0[i];
      y[k][i] = g1[i] - g0[i];
    }
    rho[k] = 1.0 / sy;
    if (count < kMemory)
      ++count;
    else
      first = (first + 1) % kMemory;
  }

  // The quasi-Newton direction: minus the inverse Hessian estimate times g.
  void direction(const std::vector<double>& g, std::vector<double>& d) {
    d = g;
    for (std::size_t k = count; k-- > 0;) {
      const std::size_t j = slot(k);
      alpha[j] = rho[j] * dot(s[j], d);
      for (std::size_t i = 0; i < d.size(); ++i) d[i] -= alpha[j] * y[j][i];
    }
    if (count > 0) {
      const std::size_t j = slot(count - 1);
      const double gamma = 1.0 / (rho[j] * dot(y[j], y[j]));
      for (double& v : d) v *= gamma;
    }
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t j = slot(k);
      const double beta = rho[j] * dot(y[j], d);
      for (std::size_t i = 0; i < d.size(); ++i) d[i] += s[j][i] * (alpha[j] - beta);
    }
    for (double& v : d) v = -v;
  }
};

}  // namespace

int minimise(std::vector<double>& x, const Objective& f, const Limits& limits) {
  const std::size_t n = x.size();
  std::vector<double> g(n), trial(n), trial_g(n), d(n);
  double e = f(x, g);
  History history(n);
  int steps = 0;
  while (steps < limits.steps && std::isfinite(e) && largest_component(g) > limits.gradient) {
    history.direction(g, d);
    double slope = dot(d, g);
    if (!(slope < 0.0)) {
      history.clear();
      for (std::size_t i = 0; i < n; ++i) d[i] = -g[i];
      slope = -dot(g, g);
    }
    const double longest = longest_move(d);
    double t = longest > limits.move ? limits.move / longest : 1.0;
    bool lowered = false;
    double trial_e = e;
    for (int k = 0; k < kHalvings && !lowered; ++k, t *= 0.5) {
      for (std::size_t i = 0; i < n; ++i) trial[i] = x[i] + t * d[i];
      trial_e = f(trial, trial_g);
      lowered = trial_e <= e + kSufficient * t * slope;
    }
    if (!lowered) {
      // A stale curvature estimate can point badly; downhill once more,
      // then give up.
      if (history.count == 0) break;
      history.clear();
      continue;
    }
    history.push(x, trial, g, trial_g);
    x.swap(trial);
    g.swap(trial_g);
    e = trial_e;
    ++steps;
  }
  return steps;
}

}  // namespace kelvane::descent
