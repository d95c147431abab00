/*
 * Counts the elements of a molecule and derives its formula text, weight, empirical formula and
 * mass percentages. Each atom is added either through its label's composition or as an element
 * with its implicit hydrogens, and what cannot be resolved sets the uncertain flag instead of
 * stopping the count. The Formula methods then work from the finished counts, with isotope labels
 * changing the masses but not the text.
 */
#include "chem/formula.h"

#include <algorithm>
#include <numeric>

#include "chem/abbrev.h"
#include "chem/isotopes.h"
#include "chem/valence.h"
#include "model/element.h"

namespace kelvane {
namespace {

constexpr std::uint8_t kHydrogen = 1;
constexpr std::uint8_t kCarbon = 6;
constexpr std::uint8_t kOxygen = 8;

using Counts = std::map<std::uint8_t, std::uint32_t>;

// Stops at zero so that the unsigned count cannot wrap. It may leave an entry of 0 behind, which
// push_term and empirical skip.
void take_one(Counts& counts, std::uint8_t element) {
  std::uint32_t& c = counts[element];
  if (c > 0) --c;
}

// A labelled atom counts through its label's composition. Returns false when
// the label is just the atom's own element symbol, which counts as an
// ordinary atom.
bool account_label(const Molecule& m, AtomId id, const Atom& atom, std::string_view label, Counts& counts,
                   bool& uncertain) {
  if (const auto e = Element::from_symbol(label); e && *e == atom.element) return false;
  const auto comp = abbrev::composition(label);
  if (!comp) {
    // An unknown label still returns true, so the underlying atom's element is not counted in its
    // place.
    uncertain = true;
    return true;
  }
  for (const abbrev::Term& t : *comp) counts[t.element] += t.count;
  // A residue's composition is the in-chain one; every bond beyond the two
  // chain bonds replaces a hydrogen (and for the acids the hydroxyl oxygen).
  std::string_view code = label;
  if (code.size() > 1 && code.starts_with("D-")) code.remove_prefix(2);
  if (abbrev::residue(code)) {
    const std::size_t degree = m.neighbors(id).size();
    const bool acid = code == "Asp" || code == "Glu";
    // Glu with three neighbours runs this once and goes from C5H7NO3 to C5H6NO2. With one or two
    // neighbours nothing is taken off.
    for (std::size_t i = 2; i < degree; ++i) {
      take_one(counts, kHydrogen);
      if (acid) take_one(counts, kOxygen);
    }
  }
  return true;
}

// Hill order with the charge suffix.
std::string hill_text(const Counts& counts, std::int32_t charge) {
  std::string out;
  const auto c = counts.find(kCarbon);
  const bool carbon = c != counts.end() && c->second > 0;
  std::vector<std::pair<std::string_view, std::uint32_t>> rest;
  rest.reserve(counts.size());
  // Without carbon, hydrogen joins the alphabetical rest, so hydrogen chloride prints as ClH.
  if (carbon) {
    formula::push_term(out, "C", c->second);
    if (const auto h = counts.find(kHydrogen); h != counts.end()) formula::push_term(out, "H", h->second);
  }
  for (const auto& [z, n] : counts) {
    if (carbon && (z == kCarbon || z == kHydrogen)) continue;
    rest.emplace_back(Element(z).symbol(), n);
  }
  std::stable_sort(rest.begin(), rest.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [symbol, n] : rest) formula::push_term(out, symbol, n);
  if (out.empty()) out = "-";
  if (charge == -1) {
    out += '-';
  } else if (charge == 1) {
    out += '+';
  } else if (charge < 0) {
    // Widened before negating, because the lowest 32-bit value has no positive counterpart.
    out += std::to_string(-static_cast<long long>(charge));
    out += '-';
  } else if (charge > 0) {
    out += std::to_string(charge);
    out += '+';
  }
  return out;
}

// The mass of one element's atoms: count x standard weight, except that
// labelled atoms weigh as their nuclide.
std::optional<double> element_mass(const Formula& f, std::uint8_t z, std::uint32_t n) {
  const auto labels = f.labels_of(z);
  if (labels.empty()) {
    const auto w = Element(z).standard_weight();
    if (!w) return std::nullopt;
    return static_cast<double>(n) * *w;
  }
  // Labelled atoms are part of n as well, so they are subtracted below. Six carbons with one
  // labelled weigh one nuclide mass plus five standard weights.
  std::uint32_t plain = n;
  double sum = 0.0;
  for (const auto& [key, c] : labels) {
    const auto m = isotopes::nuclide_mass(z, key.second);
    if (!m) return std::nullopt;
    sum += static_cast<double>(c) * *m;
    plain -= std::min(plain, c);
  }
  // When all the atoms are labelled no standard weight is needed, so an element without one can
  // still be weighed.
  if (plain > 0) {
    const auto w = Element(z).standard_weight();
    if (!w) return std::nullopt;
    sum += static_cast<double>(plain) * *w;
  }
  return sum;
}

}  // namespace

namespace formula {

Formula formula(const Molecule& m) {
  Formula f;
  for (std::uint32_t i = 0; i < m.atoms.size(); ++i) {
    if (!m.atoms[i]) continue;
    const AtomId id{i, m.atom_generations[i]};
    f.charge += m.atoms[i]->charge;
    account(m, id, f.counts, f.uncertain, f.labelled);
  }
  return f;
}

// Adds to the caller's totals without resetting them, so repeated calls build up a sum. Charge is
// not handled here but in formula.
void account(const Molecule& m, AtomId id, Counts& counts, bool& uncertain, Formula::Labels& labelled) {
  const Atom* atom = m.atom(id);
  if (!atom) return;
  if (atom->label && !atom->label->empty() && account_label(m, id, *atom, *atom->label, counts, uncertain)) return;
  if (atom->element.number == 0) {
    uncertain = true;
    return;
  }
  counts[atom->element.number] += 1;
  if (atom->isotope) labelled[{atom->element.number, *atom->isotope}] += 1;
  const auto h = valence::implicit_hydrogens(m, id);
  if (!h) {
    // The atom itself is already counted; only its hydrogens are unknown.
    uncertain = true;
  } else if (*h > 0) {
    counts[kHydrogen] += *h;
  }
}

void push_term(std::string& out, std::string_view symbol, std::uint32_t count) {
  if (count == 0) return;
  out += symbol;
  if (count != 1) out += std::to_string(count);
}

}  // namespace formula

std::string Formula::hill() const { return hill_text(counts, charge); }

std::optional<double> Formula::weight() const {
  double sum = 0.0;
  for (const auto& [z, n] : counts) {
    const auto w = element_mass(*this, z, n);
    if (!w) return std::nullopt;
    sum += *w;
  }
  return sum;
}

std::optional<std::string> Formula::empirical() const {
  if (uncertain) return std::nullopt;
  // gcd(0, n) is n, so 0 is a neutral start. C6H12O6 gives 6 and becomes CH2O. A divisor of 1
  // means the formula is already reduced, and empty counts leave 0; both return nothing.
  std::uint32_t g = 0;
  for (const auto& [z, n] : counts)
    if (n > 0) g = std::gcd(g, n);
  if (g < 2) return std::nullopt;
  Counts divided;
  for (const auto& [z, n] : counts) divided.emplace(z, n / g);
  return hill_text(divided, 0);
}

std::optional<std::vector<std::pair<std::string, double>>> Formula::elemental_analysis() const {
  const auto total = weight();
  // The negated comparison refuses NaN as well as zero, which would otherwise be the divisor
  // below.
  if (!total || !(*total > 0.0)) return std::nullopt;
  std::vector<std::pair<std::string, double>> out;
  out.reserve(counts.size());
  for (const auto& [z, n] : counts) {
    const auto w = element_mass(*this, z, n);
    if (!w) return std::nullopt;
    out.emplace_back(std::string(Element(z).symbol()), 100.0 * *w / *total);
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

}  // namespace kelvane
