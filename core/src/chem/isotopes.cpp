#include "chem/isotopes.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace kelvane::isotopes {
namespace {

struct Isotope {
  double mass = 0.0;
  double abundance = 0.0;
};

// Natural isotopes, lightest first.
constexpr Isotope kH[] = {{1.007825032, 0.999885}, {2.014101778, 0.000115}};
constexpr Isotope kB[] = {{10.0129369, 0.199}, {11.0093054, 0.801}};
constexpr Isotope kC[] = {{12.0, 0.9893}, {13.003354835, 0.0107}};
constexpr Isotope kN[] = {{14.003074004, 0.99636}, {15.000108899, 0.00364}};
constexpr Isotope kO[] = {{15.99491462, 0.99757}, {16.999131757, 0.00038}, {17.999159613, 0.00205}};
constexpr Isotope kF[] = {{18.998403163, 1.0}};
constexpr Isotope kNa[] = {{22.98976928, 1.0}};
constexpr Isotope kSi[] = {{27.976926535, 0.92223}, {28.976494665, 0.04685}, {29.973770136, 0.03092}};
constexpr Isotope kP[] = {{30.973761998, 1.0}};
constexpr Isotope kS[] = {{31.972071174, 0.9499}, {32.97145891, 0.0075}, {33.967867004, 0.0425}, {35.96708071, 0.0001}};
constexpr Isotope kCl[] = {{34.968852682, 0.7576}, {36.965902602, 0.2424}};
constexpr Isotope kK[] = {{38.96370649, 0.932581}, {39.96399817, 0.000117}, {40.96182526, 0.067302}};
constexpr Isotope kBr[] = {{78.9183376, 0.5069}, {80.9162897, 0.4931}};
constexpr Isotope kI[] = {{126.9044719, 1.0}};

// Empty for elements without isotope data.
std::span<const Isotope> natural(std::uint8_t element) {
  switch (element) {
    case 1: return kH;
    case 5: return kB;
    case 6: return kC;
    case 7: return kN;
    case 8: return kO;
    case 9: return kF;
    case 11: return kNa;
    case 14: return kSi;
    case 15: return kP;
    case 16: return kS;
    case 17: return kCl;
    case 19: return kK;
    case 35: return kBr;
    case 53: return kI;
    default: return {};
  }
}

// The first most abundant isotope.
std::optional<double> monoisotopic_mass(std::uint8_t element) {
  const auto iso = natural(element);
  if (iso.empty()) return std::nullopt;
  const Isotope* best = &iso.front();
  for (const Isotope& it : iso)
    if (it.abundance > best->abundance) best = &it;
  return best->mass;
}

// A bin of the distribution by nominal mass shift: probability and the sum
// of probability times mass offset.
struct Bin {
  double p = 0.0;
  double w = 0.0;
};

// Convolves the distribution with one atom of the element; `next` is
// scratch space, left holding the result.
void add_atom(const std::vector<Bin>& current, std::vector<Bin>& next, std::span<const Isotope> iso) {
  next.clear();
  const double m0 = iso.front().mass;
  for (std::size_t i = 0; i < current.size(); ++i) {
    const Bin& b = current[i];
    if (b.p == 0.0) continue;
    for (const Isotope& it : iso) {
      const double d = it.mass - m0;
      const std::size_t j = i + static_cast<std::size_t>(std::max(0L, std::lround(d)));
      if (next.size() <= j) next.resize(j + 1);
      const double pa = b.p * it.abundance;
      next[j].p += pa;
      next[j].w += b.w * it.abundance + d * pa;
    }
  }
  double largest = 0.0;
  for (const Bin& b : next) largest = std::max(largest, b.p);
  while (next.size() > 1 && next.back().p < 1e-9 * largest) next.pop_back();
}

}  // namespace

std::optional<double> exact_mass(const Formula& f) {
  double sum = 0.0;
  for (const auto& [z, n] : f.counts) {
    const auto m = monoisotopic_mass(z);
    if (!m) return std::nullopt;
    sum += static_cast<double>(n) * *m;
  }
  return sum;
}

std::optional<double> mean_mass_number(std::uint8_t element) {
  const auto iso = natural(element);
  if (iso.empty()) return std::nullopt;
  double sum = 0.0, total = 0.0;
  for (const Isotope& it : iso) {
    sum += std::round(it.mass) * it.abundance;
    total += it.abundance;
  }
  return sum / total;
}

std::optional<std::vector<Peak>> pattern(const Formula& f) {
  if (f.uncertain || f.counts.empty()) return std::nullopt;
  std::vector<Bin> current{Bin{1.0, 0.0}};
  std::vector<Bin> next;
  double base = 0.0;
  for (const auto& [z, n] : f.counts) {
    if (n == 0) continue;
    const auto iso = natural(z);
    if (iso.empty()) return std::nullopt;
    for (std::uint32_t k = 0; k < n; ++k) {
      add_atom(current, next, iso);
      current.swap(next);
      base += iso.front().mass;
    }
  }
  double largest = 0.0;
  for (const Bin& b : current) largest = std::max(largest, b.p);
  if (!(largest > 0.0)) return std::nullopt;
  std::vector<Peak> peaks;
  for (const Bin& b : current)
    if (b.p >= 0.001 * largest) peaks.push_back(Peak{base + b.w / b.p, 100.0 * b.p / largest});
  return peaks;
}

}  // namespace kelvane::isotopes
