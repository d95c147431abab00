/*
 * Answers questions about chemical elements from one constant table in which the row position is
 * the atomic number. Lookups by number go through a single bounds-checked helper that yields a
 * null pointer past the last row, and the accessors turn that null, or a negative marker in the
 * row, into an empty or false answer. Lookup by symbol scans the table instead. The table is
 * static and constant, so the views and spans handed out stay valid for the whole run.
 */
#include "model/element.h"

#include <array>

namespace kelvane {

namespace {

// One table row. The valence list has a fixed size so that the whole table can be constexpr; four
// places fit the longest list, such as 1, 3, 5, 7 for Cl, and shorter lists are padded with zeros.
struct ElementData {
  std::string_view symbol;
  double weight;  // negative: no standard weight
  std::array<std::uint8_t, 4> valences;
  // Number of leading entries in valences that count. P holds 3, 5, 0, 0 with a count of 2; a
  // count of 0 means no valence is listed.
  std::uint8_t valence_count;
  int valence_electrons;  // negative: none
  bool metal;
};

// Row z must describe atomic number z, because nothing in a row repeats its number. Dropping or
// inserting a row shifts every later element, and a row missing at the end is silently filled with
// an empty entry.
constexpr ElementData kElements[kMaxElement + 1] = {
  {"R", -1.0, {}, 0, -1, false},
  {"H", 1.008, {1}, 1, 1, false},
  {"He", 4.002602, {}, 0, 8, false},
  {"Li", 6.94, {1}, 1, 1, true},
  {"Be", 9.012183, {2}, 1, 2, true},
  {"B", 10.81, {3}, 1, 3, false},
  {"C", 12.011, {4}, 1, 4, false},
  {"N", 14.007, {3}, 1, 5, false},
  {"O", 15.999, {2}, 1, 6, false},
  {"F", 18.998403162, {1}, 1, 7, false},
  {"Ne", 20.1797, {}, 0, 8, false},
  {"Na", 22.98976928, {1}, 1, 1, true},
  {"Mg", 24.305, {2}, 1, 2, true},
  {"Al", 26.9815384, {3}, 1, 3, true},
  {"Si", 28.085, {4}, 1, 4, false},
  {"P", 30.973761998, {3,5}, 2, 5, false},
  {"S", 32.06, {2,4,6}, 3, 6, false},
  {"Cl", 35.45, {1,3,5,7}, 4, 7, false},
  {"Ar", 39.95, {}, 0, 8, false},
  {"K", 39.0983, {1}, 1, 1, true},
  {"Ca", 40.078, {2}, 1, 2, true},
  {"Sc", 44.955907, {}, 0, -1, true},
  {"Ti", 47.867, {}, 0, -1, true},
  {"V", 50.9415, {}, 0, -1, true},
  {"Cr", 51.9961, {}, 0, -1, true},
  {"Mn", 54.938043, {}, 0, -1, true},
  {"Fe", 55.845, {}, 0, -1, true},
  {"Co", 58.933194, {}, 0, -1, true},
  {"Ni", 58.6934, {}, 0, -1, true},
  {"Cu", 63.546, {}, 0, -1, true},
  {"Zn", 65.38, {}, 0, -1, true},
  {"Ga", 69.723, {3}, 1, 3, true},
  {"Ge", 72.63, {4}, 1, 4, false},
  {"As", 74.921595, {3,5}, 2, 5, false},
  {"Se", 78.971, {2,4,6}, 3, 6, false},
  {"Br", 79.904, {1,3,5,7}, 4, 7, false},
  {"Kr", 83.798, {}, 0, 8, false},
  {"Rb", 85.4678, {}, 0, 1, true},
  {"Sr", 87.62, {}, 0, 2, true},
  {"Y", 88.905838, {}, 0, -1, true},
  {"Zr", 91.222, {}, 0, -1, true},
  {"Nb", 92.90637, {}, 0, -1, true},
  {"Mo", 95.95, {}, 0, -1, true},
  {"Tc", -1.0, {}, 0, -1, true},
  {"Ru", 101.07, {}, 0, -1, true},
  {"Rh", 102.90549, {}, 0, -1, true},
  {"Pd", 106.42, {}, 0, -1, true},
  {"Ag", 107.8682, {}, 0, -1, true},
  {"Cd", 112.414, {}, 0, -1, true},
  {"In", 114.818, {3}, 1, 3, true},
  {"Sn", 118.71, {2,4}, 2, 4, true},
  {"Sb", 121.76, {3,5}, 2, 5, false},
  {"Te", 127.6, {2,4,6}, 3, 6, false},
  {"I", 126.90447, {1,3,5,7}, 4, 7, false},
  {"Xe", 131.293, {}, 0, 8, false},
  {"Cs", 132.90545196, {}, 0, 1, true},
  {"Ba", 137.327, {}, 0, 2, true},
  {"La", 138.90547, {}, 0, -1, true},
  {"Ce", 140.116, {}, 0, -1, true},
  {"Pr", 140.90766, {}, 0, -1, true},
  {"Nd", 144.242, {}, 0, -1, true},
  {"Pm", -1.0, {}, 0, -1, true},
  {"Sm", 150.36, {}, 0, -1, true},
  {"Eu", 151.964, {}, 0, -1, true},
  {"Gd", 157.249, {}, 0, -1, true},
  {"Tb", 158.925354, {}, 0, -1, true},
  {"Dy", 162.5, {}, 0, -1, true},
  {"Ho", 164.930329, {}, 0, -1, true},
  {"Er", 167.259, {}, 0, -1, true},
  {"Tm", 168.934219, {}, 0, -1, true},
  {"Yb", 173.045, {}, 0, -1, true},
  {"Lu", 174.96669, {}, 0, -1, true},
  {"Hf", 178.486, {}, 0, -1, true},
  {"Ta", 180.94788, {}, 0, -1, true},
  {"W", 183.84, {}, 0, -1, true},
  {"Re", 186.207, {}, 0, -1, true},
  {"Os", 190.23, {}, 0, -1, true},
  {"Ir", 192.217, {}, 0, -1, true},
  {"Pt", 195.084, {}, 0, -1, true},
  {"Au", 196.96657, {}, 0, -1, true},
  {"Hg", 200.592, {}, 0, -1, true},
  {"Tl", 204.38, {1,3}, 2, 3, true},
  {"Pb", 207.2, {2,4}, 2, 4, true},
  {"Bi", 208.9804, {3,5}, 2, 5, true},
  {"Po", -1.0, {}, 0, 6, true},
  {"At", -1.0, {}, 0, 7, false},
  {"Rn", -1.0, {}, 0, 8, false},
  {"Fr", -1.0, {}, 0, 1, true},
  {"Ra", -1.0, {}, 0, 2, true},
  {"Ac", -1.0, {}, 0, -1, true},
  {"Th", 232.0377, {}, 0, -1, true},
  {"Pa", 231.03588, {}, 0, -1, true},
  {"U", 238.02891, {}, 0, -1, true},
  {"Np", -1.0, {}, 0, -1, true},
  {"Pu", -1.0, {}, 0, -1, true},
  {"Am", -1.0, {}, 0, -1, true},
  {"Cm", -1.0, {}, 0, -1, true},
  {"Bk", -1.0, {}, 0, -1, true},
  {"Cf", -1.0, {}, 0, -1, true},
  {"Es", -1.0, {}, 0, -1, true},
  {"Fm", -1.0, {}, 0, -1, true},
  {"Md", -1.0, {}, 0, -1, true},
  {"No", -1.0, {}, 0, -1, true},
  {"Lr", -1.0, {}, 0, -1, true},
  {"Rf", -1.0, {}, 0, -1, true},
  {"Db", -1.0, {}, 0, -1, true},
  {"Sg", -1.0, {}, 0, -1, true},
  {"Bh", -1.0, {}, 0, -1, true},
  {"Hs", -1.0, {}, 0, -1, true},
  {"Mt", -1.0, {}, 0, -1, true},
  {"Ds", -1.0, {}, 0, -1, true},
  {"Rg", -1.0, {}, 0, -1, true},
  {"Cn", -1.0, {}, 0, -1, true},
  {"Nh", -1.0, {}, 0, -1, true},
  {"Fl", -1.0, {}, 0, -1, true},
  {"Mc", -1.0, {}, 0, -1, true},
  {"Lv", -1.0, {}, 0, -1, true},
  {"Ts", -1.0, {}, 0, -1, true},
  {"Og", -1.0, {}, 0, -1, true},
};

// An Element can hold any uint8_t, so 119 to 255 do reach this check and give null. Callers test
// the pointer before reading from it.
constexpr const ElementData* data(std::uint8_t z) { return z <= kMaxElement ? &kElements[z] : nullptr; }

}  // namespace

// Exact, case-sensitive match by linear scan: "Cl" gives 17, while "CL" gives nullopt.
std::optional<Element> Element::from_symbol(std::string_view symbol) {
  // Both spellings become 0, but symbol() answers "R" for it, so "*" does not survive a round
  // trip. The scan below can therefore start at 1.
  if (symbol == "*" || symbol == "R") return Element(0);
  for (std::uint8_t z = 1; z <= kMaxElement; ++z)
    if (kElements[z].symbol == symbol) return Element(z);
  return std::nullopt;
}

std::string_view Element::symbol() const {
  const auto* d = data(number);
  return d ? d->symbol : std::string_view();
}

std::optional<double> Element::standard_weight() const {
  const auto* d = data(number);
  // An out-of-range number and a row marked -1.0, such as Tc or the unspecified atom, give the
  // same empty result.
  if (!d || d->weight < 0) return std::nullopt;
  return d->weight;
}

std::span<const std::uint8_t> Element::valences() const {
  const auto* d = data(number);
  if (!d) return {};
  // Exposes the counted prefix only, so S yields 2, 4, 6 without the padding zero. He yields an
  // empty span, just as a number past the table does.
  return std::span<const std::uint8_t>(d->valences.data(), d->valence_count);
}

std::optional<std::uint8_t> Element::valence_electrons() const {
  const auto* d = data(number);
  // The negative marker has to be caught before the cast below, which would turn -1 into 255. Fe
  // therefore has no value, while Cl gives 7.
  if (!d || d->valence_electrons < 0) return std::nullopt;
  return static_cast<std::uint8_t>(d->valence_electrons);
}

bool Element::is_metal() const {
  const auto* d = data(number);
  // Numbers without data count as non-metals, like the unspecified atom.
  return d && d->metal;
}

}  // namespace kelvane
