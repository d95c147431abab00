/*
 * Turns a compile-time nuclide table into mass lookups and isotope patterns. The full table
 * answers for labelled atoms, and a filtered copy holding the rows of positive abundance answers
 * for unlabelled ones; start offsets per element cut both down to one element's rows. The exact
 * mass is a plain sum, while the pattern convolves a distribution atom by atom and then turns its
 * bins into peaks. The tables are constants, so calls share no changing state.
 */
#include "chem/isotopes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

namespace kelvane::isotopes {
namespace {

struct Nuclide {
  std::uint8_t element = 0;
  std::uint16_t mass_number = 0;
  double mass = 0.0;
  double abundance = 0.0;  // natural, as a fraction; 0 when not found in nature
};

constexpr Nuclide kNuclides[] = {
#include "chem/nuclides.inc"
};
// Element numbers 0 to 118 are valid indices; lookups reject larger ones before touching the start
// arrays.
constexpr std::size_t kElements = 119;

// Where each element's rows start in `rows` (sorted by element), with an end
// entry after the last element.
constexpr std::array<std::uint16_t, kElements + 1> starts(std::span<const Nuclide> rows) {
  std::array<std::uint16_t, kElements + 1> first{};
  // `i` carries over between elements, so one pass serves all. Rows of elements 1, 1, 2 give
  // starts 0, 0, 2, 3; an element without rows starts where the next one does, which makes its
  // range empty.
  std::size_t i = 0;
  for (std::size_t z = 0; z <= kElements; ++z) {
    while (i < rows.size() && rows[i].element < z) ++i;
    first[z] = static_cast<std::uint16_t>(i);
  }
  return first;
}

// An array size must be a constant, so the rows are counted before they are copied. The test here
// must match the one that fills `kNatural`.
constexpr std::size_t natural_count() {
  std::size_t n = 0;
  for (const Nuclide& r : kNuclides)
    if (r.abundance > 0.0) ++n;
  return n;
}

// The natural isotopes alone, lightest first within each element.
constexpr auto kNatural = [] {
  std::array<Nuclide, natural_count()> out{};
  std::size_t n = 0;
  for (const Nuclide& r : kNuclides)
    if (r.abundance > 0.0) out[n++] = r;
  return out;
}();

constexpr auto kNuclideStart = starts(kNuclides);
constexpr auto kNaturalStart = starts(kNatural);

// `starts` relies on the element order, the binary search in `nuclide_mass` on the mass number
// order, and `add_atom` on the lightest isotope coming first.
static_assert(std::is_sorted(std::begin(kNuclides), std::end(kNuclides), [](const Nuclide& a, const Nuclide& b) {
  return a.element != b.element ? a.element < b.element : a.mass_number < b.mass_number;
}));

// Empty for elements without natural isotopes.
std::span<const Nuclide> natural(std::uint8_t element) {
  if (element >= kElements) return {};
  return std::span<const Nuclide>(kNatural).subspan(kNaturalStart[element],
                                                      kNaturalStart[element + 1] - kNaturalStart[element]);
}

// The first most abundant isotope; none without natural isotopes.
const Nuclide* most_abundant(std::uint8_t element) {
  const auto iso = natural(element);
  if (iso.empty()) return nullptr;
  const Nuclide* best = &iso.front();
  for (const Nuclide& it : iso)
    if (it.abundance > best->abundance) best = &it;
  return best;
}

std::optional<double> monoisotopic_mass(std::uint8_t element) {
  const Nuclide* best = most_abundant(element);
  if (!best) return std::nullopt;
  return best->mass;
}

// The atoms of one element that carry no mass number.
std::uint32_t unlabelled(const Formula& f, std::uint8_t element, std::uint32_t count) {
  std::uint32_t labelled = 0;
  for (const auto& [key, n] : f.labels_of(element)) labelled += n;
  // Clamped at 0, since the unsigned difference would wrap if the labels outnumbered the count.
  return count > labelled ? count - labelled : 0;
}

// A bin of the distribution by nominal mass shift: probability and the sum
// of probability times mass offset.
struct Bin {
  double p = 0.0;
  double w = 0.0;
};

// Convolves the distribution with one atom of the element; `next` is
// scratch space, left holding the result.
void add_atom(const std::vector<Bin>& current, std::vector<Bin>& next, std::span<const Nuclide> iso) {
  next.clear();
  // Offsets are measured from the lightest isotope, so `iso` must not be empty; `pattern` checks
  // this before calling.
  const double m0 = iso.front().mass;
  for (std::size_t i = 0; i < current.size(); ++i) {
    const Bin& b = current[i];
    if (b.p == 0.0) continue;
    for (const Nuclide& it : iso) {
      const double d = it.mass - m0;
      // The bin index is the rounded mass offset: chlorine's heavier isotope, about 1.997 above
      // the lighter, moves two bins up and leaves an empty bin between.
      const std::size_t j = i + static_cast<std::size_t>(std::max(0L, std::lround(d)));
      if (next.size() <= j) next.resize(j + 1);
      const double pa = b.p * it.abundance;
      next[j].p += pa;
      // Carries the bin's earlier offsets over and adds this isotope's own, so that w / p stays
      // the mean offset of the bin.
      next[j].w += b.w * it.abundance + d * pa;
    }
  }
  // Trimming the negligible heavy end keeps the bins from growing with every atom; removing from
  // the back leaves the other indices unchanged.
  double largest = 0.0;
  for (const Bin& b : next) largest = std::max(largest, b.p);
  while (next.size() > 1 && next.back().p < 1e-9 * largest) next.pop_back();
}

}  // namespace

std::optional<double> nuclide_mass(std::uint8_t element, std::uint16_t mass_number) {
  if (element >= kElements) return std::nullopt;
  const Nuclide* first = kNuclides + kNuclideStart[element];
  const Nuclide* last = kNuclides + kNuclideStart[element + 1];
  const Nuclide* it =
      std::lower_bound(first, last, mass_number, [](const Nuclide& r, std::uint16_t a) { return r.mass_number < a; });
  // `lower_bound` gives the first row not below the mass number, which may be a heavier nuclide or
  // the end.
  if (it == last || it->mass_number != mass_number) return std::nullopt;
  return it->mass;
}

std::optional<double> exact_mass(const Formula& f) {
  double sum = 0.0;
  for (const auto& [z, n] : f.counts) {
    const auto labels = f.labels_of(z);
    if (labels.empty()) {
      const auto m = monoisotopic_mass(z);
      if (!m) return std::nullopt;
      sum += static_cast<double>(n) * *m;
      continue;
    }
    // A fully labelled element skips the natural lookup, so it has a mass even without natural
    // isotopes.
    if (const std::uint32_t plain = unlabelled(f, z, n); plain > 0) {
      const auto m = monoisotopic_mass(z);
      if (!m) return std::nullopt;
      sum += static_cast<double>(plain) * *m;
    }
    for (const auto& [key, c] : labels) {
      const auto m = nuclide_mass(z, key.second);
      if (!m) return std::nullopt;
      sum += static_cast<double>(c) * *m;
    }
  }
  return sum;
}

std::optional<std::uint16_t> most_abundant_mass_number(std::uint8_t element) {
  const Nuclide* best = most_abundant(element);
  if (!best) return std::nullopt;
  return best->mass_number;
}

std::optional<double> mean_mass_number(std::uint8_t element) {
  const auto iso = natural(element);
  if (iso.empty()) return std::nullopt;
  double sum = 0.0, total = 0.0;
  for (const Nuclide& it : iso) {
    sum += static_cast<double>(it.mass_number) * it.abundance;
    total += it.abundance;
  }
  // Dividing by the total keeps the mean right when the listed fractions do not add up to exactly
  // 1.
  return sum / total;
}

std::optional<std::vector<Peak>> pattern(const Formula& f) {
  if (f.uncertain || f.counts.empty()) return std::nullopt;
  // Starts as one certain bin with no offset. With abundances of 0.75 and 0.25 two bins apart, two
  // atoms give 0.5625, 0.375 and 0.0625 in bins 0, 2 and 4, or 100, 66.7 and 11.1 percent.
  std::vector<Bin> current{Bin{1.0, 0.0}};
  std::vector<Bin> next;
  double base = 0.0;
  for (const auto& [z, n] : f.counts) {
    if (n == 0) continue;
    if (const std::uint32_t plain = unlabelled(f, z, n); plain > 0) {
      const auto iso = natural(z);
      if (iso.empty()) return std::nullopt;
      for (std::uint32_t k = 0; k < plain; ++k) {
        add_atom(current, next, iso);
        current.swap(next);
        // `base` must grow by the same lightest mass that `add_atom` measures offsets from.
        base += iso.front().mass;
      }
    }
    // A labelled atom is its one nuclide: it moves every peak by its mass
    // and leaves the shape alone.
    for (const auto& [key, c] : f.labels_of(z)) {
      const auto m = nuclide_mass(z, key.second);
      if (!m) return std::nullopt;
      for (std::uint32_t k = 0; k < c; ++k) base += *m;
    }
  }
  double largest = 0.0;
  for (const Bin& b : current) largest = std::max(largest, b.p);
  // A positive maximum makes the threshold below positive too, so empty bins are dropped before
  // the division by `b.p`.
  if (!(largest > 0.0)) return std::nullopt;
  std::vector<Peak> peaks;
  for (const Bin& b : current)
    if (b.p >= 0.001 * largest) peaks.push_back(Peak{base + b.w / b.p, 100.0 * b.p / largest});
  return peaks;
}

}  // namespace kelvane::isotopes
