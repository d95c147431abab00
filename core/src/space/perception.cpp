#include "space/perception.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

#include <fmt/format.h>

#include "model/element.h"
#include "text/text.h"

namespace kelvane::formats::coords3d {

namespace {

// Elements 1 to 56 and 72 to 83; the others are set by rule.
constexpr std::array<double, 57> kRadiiTo56 = {
    1.5,                                                                    // 0
    0.31, 0.28,                                                             // H, He
    1.28, 0.96, 0.84, 0.76, 0.71, 0.66, 0.57, 0.58,                         // Li to Ne
    1.66, 1.41, 1.21, 1.11, 1.07, 1.05, 1.02, 1.06,                         // Na to Ar
    2.03, 1.76, 1.70, 1.60, 1.53, 1.39, 1.39, 1.32, 1.26, 1.24, 1.32, 1.22,  // K to Zn
    1.22, 1.20, 1.19, 1.20, 1.20, 1.16,                                     // Ga to Kr
    2.20, 1.95, 1.90, 1.75, 1.64, 1.54, 1.47, 1.46, 1.42, 1.39, 1.45, 1.44,  // Rb to Cd
    1.42, 1.39, 1.39, 1.38, 1.39, 1.40,                                     // In to Xe
    2.44, 2.15,                                                             // Cs, Ba
};
constexpr std::array<double, 12> kRadii72To83 = {
    1.75, 1.70, 1.62, 1.51, 1.44, 1.41, 1.36, 1.36, 1.32, 1.45, 1.46, 1.48,  // Hf to Bi
};
constexpr double kLanthanideRadius = 1.9;
constexpr double kOtherRadius = 1.5;

// Grid cell edge: no two atoms of cells more than one apart in every axis
// are closer than this.
constexpr double kCell = 3.0;
constexpr double kTooClose = 0.5;
constexpr double kHydrogenPair = 0.85;

struct Cell {
  std::int64_t x = 0, y = 0, z = 0;
  friend bool operator==(const Cell&, const Cell&) = default;
  friend auto operator<=>(const Cell&, const Cell&) = default;
};

struct CellHash {
  std::size_t operator()(const Cell& c) const noexcept {
    std::uint64_t h = static_cast<std::uint64_t>(c.x) * 0x9E3779B97F4A7C15ULL;
    h ^= static_cast<std::uint64_t>(c.y) + 0x7F4A7C159E3779B9ULL + (h << 6) + (h >> 2);
    h ^= static_cast<std::uint64_t>(c.z) + 0x94D049BB133111EBULL + (h << 6) + (h >> 2);
    return static_cast<std::size_t>(h);
  }
};

// Saturated to 32 bits, so that a neighbouring cell index never overflows and
// a huge or non-finite coordinate is not undefined behaviour.
std::int64_t cell_index(double v) { return text::saturate<std::int32_t>(std::floor(v / kCell)); }

// Atoms listed by cell, each cell's atoms in input order.
struct Grid {
  std::vector<Cell> cell_of;             // per atom
  std::vector<std::uint32_t> by_cell;    // atom positions grouped by cell
  std::unordered_map<Cell, std::pair<std::uint32_t, std::uint32_t>, CellHash> ranges;  // into by_cell

  explicit Grid(const std::vector<Atom3>& atoms) {
    cell_of.reserve(atoms.size());
    for (const Atom3& a : atoms) cell_of.push_back({cell_index(a.x), cell_index(a.y), cell_index(a.z)});
    by_cell.resize(atoms.size());
    for (std::uint32_t i = 0; i < by_cell.size(); ++i) by_cell[i] = i;
    std::stable_sort(by_cell.begin(), by_cell.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return cell_of[a] < cell_of[b]; });
    ranges.reserve(atoms.size());
    for (std::uint32_t k = 0; k < by_cell.size();) {
      std::uint32_t end = k + 1;
      while (end < by_cell.size() && cell_of[by_cell[end]] == cell_of[by_cell[k]]) ++end;
      ranges.emplace(cell_of[by_cell[k]], std::pair{k, end});
      k = end;
    }
  }

  // Calls visit(j) for the atoms of the cell at the offset from atom i's own.
  template <typename Visit>
  void in_cell(std::size_t i, std::int64_t dx, std::int64_t dy, std::int64_t dz, Visit&& visit) const {
    const Cell& c = cell_of[i];
    const auto it = ranges.find(Cell{c.x + dx, c.y + dy, c.z + dz});
    if (it == ranges.end()) return;
    for (std::uint32_t k = it->second.first; k < it->second.second; ++k) visit(static_cast<std::size_t>(by_cell[k]));
  }
};

struct Candidate {
  std::size_t i = 0, j = 0;
  double d = 0.0;
};

bool is_hydrogen(const Atom3& a) { return a.element == 1; }

bool within_bond(const Atom3& a, const Atom3& b, double d) {
  if (!(d <= covalent_radius(a.element) + covalent_radius(b.element) + kBondTolerance)) return false;
  return !(is_hydrogen(a) && is_hydrogen(b)) || d < kHydrogenPair;
}

std::string too_close(const std::vector<Atom3>& atoms, std::size_t i, std::size_t j, double d) {
  return fmt::format(
      "atoms {} and {} are {} A apart, closer than any bond. The file places two atoms in one spot (often "
      "unresolved disorder), and Kelvane will not guess which is meant.",
      atom_name(atoms, i), atom_name(atoms, j), text::fixed(d, 2));
}

// The pairs of neighbouring cells (offsets -1 to +1, x outermost).
std::expected<std::vector<Candidate>, std::string> near_candidates(const std::vector<Atom3>& atoms, const Grid& grid) {
  std::vector<Candidate> out;
  std::optional<std::string> error;
  for (std::size_t i = 0; i < atoms.size() && !error; ++i) {
    for (std::int64_t dx = -1; dx <= 1 && !error; ++dx)
      for (std::int64_t dy = -1; dy <= 1 && !error; ++dy)
        for (std::int64_t dz = -1; dz <= 1 && !error; ++dz)
          grid.in_cell(i, dx, dy, dz, [&](std::size_t j) {
            if (j <= i || error) return;
            const double d = distance(atoms[i], atoms[j]);
            if (d < kTooClose) {
              error = too_close(atoms, i, j, d);
            } else if (within_bond(atoms[i], atoms[j], d)) {
              out.push_back({i, j, d});
            }
          });
  }
  if (error) return std::unexpected(std::move(*error));
  return out;
}

// Bonds longer than a cell (alkali, alkaline-earth and lanthanide contacts)
// can join atoms two cells apart; without this pass they would be found only
// where the molecule happens to sit in the grid. Such atoms are more than a
// cell apart, so none is too close.
void far_candidates(const std::vector<Atom3>& atoms, const Grid& grid, std::vector<Candidate>& out) {
  double largest = 0.0;
  for (const Atom3& a : atoms) largest = std::fmax(largest, covalent_radius(a.element));
  if (!(2 * largest + kBondTolerance > kCell)) return;
  for (std::size_t i = 0; i < atoms.size(); ++i)
    for (std::int64_t dx = -2; dx <= 2; ++dx)
      for (std::int64_t dy = -2; dy <= 2; ++dy)
        for (std::int64_t dz = -2; dz <= 2; ++dz) {
          if (std::max({std::abs(dx), std::abs(dy), std::abs(dz)}) != 2) continue;
          grid.in_cell(i, dx, dy, dz, [&](std::size_t j) {
            if (j <= i) return;
            const double d = distance(atoms[i], atoms[j]);
            if (within_bond(atoms[i], atoms[j], d)) out.push_back({i, j, d});
          });
        }
}

}  // namespace

double distance(const Atom3& a, const Atom3& b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

double covalent_radius(std::uint8_t element) {
  if (element <= 56) return kRadiiTo56[element];
  if (element <= 71) return kLanthanideRadius;
  if (element >= 72 && element <= 83) return kRadii72To83[element - 72];
  return kOtherRadius;
}

std::string atom_name(const std::vector<Atom3>& atoms, std::size_t index) {
  const std::uint8_t z = index < atoms.size() ? atoms[index].element : 0;
  std::string_view symbol = Element(z).symbol();
  if (symbol.empty()) symbol = "?";
  return fmt::format("{}{}", symbol, index + 1);
}

std::expected<std::vector<BondPair>, std::string> perceive_bonds(const std::vector<Atom3>& atoms) {
  const Grid grid(atoms);
  auto found = near_candidates(atoms, grid);
  if (!found) return std::unexpected(std::move(found.error()));
  std::vector<Candidate>& candidates = *found;
  far_candidates(atoms, grid, candidates);

  // Each hydrogen keeps its shortest candidate; the first found wins a tie.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<std::size_t> best(atoms.size(), kNone);
  auto consider = [&](std::size_t atom, std::size_t k) {
    if (!is_hydrogen(atoms[atom])) return;
    if (best[atom] == kNone || candidates[k].d < candidates[best[atom]].d) best[atom] = k;
  };
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    consider(candidates[k].i, k);
    consider(candidates[k].j, k);
  }
  std::vector<BondPair> bonds;
  bonds.reserve(candidates.size());
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    const Candidate& c = candidates[k];
    if (is_hydrogen(atoms[c.i]) && best[c.i] != k) continue;
    if (is_hydrogen(atoms[c.j]) && best[c.j] != k) continue;
    bonds.emplace_back(c.i, c.j);
  }
  std::sort(bonds.begin(), bonds.end());
  return bonds;
}

}  // namespace kelvane::formats::coords3d
