#include "formats/cif.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "chem/formula.h"
#include "formats/xyz.h"
#include "text/text.h"

namespace kelvane::formats::cif {

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
// An occupancy below this is partial.
constexpr double kWholeOccupancy = 0.99;
// An image closer than this to an atom is that atom.
constexpr double kSamePlace = 0.3;
// Added to the two covalent radii for the longest bond an image may make.
constexpr double kBondSlack = 0.45;
// A completion may add at least this many atoms before it counts as endless.
constexpr std::size_t kNetworkMargin = 50;
// Images a completion may test. A pass over the most atoms and operations a
// reading takes tests about a fifth of this; only operations that add atoms
// one by one, pass after pass, come near it.
constexpr std::size_t kMaxImageTests = 50'000'000;
// How far apart two stated counts of a formula may be and still match.
constexpr double kCountTolerance = 0.01;
// No crystal's cell is longer, in Angstrom; a longer one is a mistake, and
// far longer ones overflow the arithmetic.
constexpr double kMaxCellLength = 10'000.0;

constexpr std::string_view kMacromolecular =
    "this is a macromolecular CIF (mmCIF, the Protein Data Bank's format). Kelvane reads small-molecule CIF; open a "
    "protein in the 3D viewer from its PDB entry instead.";
constexpr std::string_view kNoStructure = "it has no atom positions (_atom_site_fract_x).";
constexpr std::string_view kNoColumn = "its atom positions are missing a coordinate column.";
constexpr std::string_view kNoCell = "it has no unit cell (_cell_length_a, _b, _c).";
constexpr std::string_view kImpossibleCell = "its unit cell is not a real cell (check the lengths and angles).";
constexpr std::string_view kNoAtoms = "it lists no atoms.";
constexpr std::string_view kNetwork =
    "it is an extended network (a polymer or a salt lattice) rather than discrete molecules, so it has no molecule to "
    "draw.";
constexpr std::string_view kUnsettled =
    "its symmetry operations keep adding atoms pass after pass without completing a molecule, so it has no molecule "
    "to draw.";

std::unexpected<std::string> failure(std::string_view message) { return std::unexpected(std::string(message)); }

bool is_macromolecular_tag(std::string_view tag) {
  return tag.starts_with("_atom_site.") || tag.starts_with("_entity") || tag.starts_with("_pdbx_");
}

bool is_macromolecular(const std::vector<Block>& blocks) {
  for (const Block& block : blocks) {
    for (const auto& [tag, value] : block.values)
      if (is_macromolecular_tag(tag)) return true;
    for (const Loop& loop : block.loops)
      for (const std::string& tag : loop.tags)
        if (is_macromolecular_tag(tag)) return true;
  }
  return false;
}

bool has_sites(const Block& block) {
  return block.table("_atom_site_fract_x") != nullptr || block.table("_atom_site_cartn_x") != nullptr;
}

std::optional<std::size_t> column(const Loop& loop, std::string_view tag) {
  const auto it = std::find(loop.tags.begin(), loop.tags.end(), tag);
  if (it == loop.tags.end()) return std::nullopt;
  return static_cast<std::size_t>(it - loop.tags.begin());
}

// The columns of the atom-site loop that the reader uses.
struct Columns {
  std::array<std::size_t, 3> position{};
  std::optional<std::size_t> calc, disorder, occupancy, type, label;
};

std::optional<Columns> columns_of(const Loop& loop, bool fractional) {
  const char* const tags[2][3] = {{"_atom_site_cartn_x", "_atom_site_cartn_y", "_atom_site_cartn_z"},
                                  {"_atom_site_fract_x", "_atom_site_fract_y", "_atom_site_fract_z"}};
  Columns cols;
  for (std::size_t k = 0; k < 3; ++k) {
    const std::optional<std::size_t> c = column(loop, tags[fractional ? 1 : 0][k]);
    if (!c) return std::nullopt;
    cols.position[k] = *c;
  }
  cols.calc = column(loop, "_atom_site_calc_flag");
  cols.disorder = column(loop, "_atom_site_disorder_group");
  cols.occupancy = column(loop, "_atom_site_occupancy");
  cols.type = column(loop, "_atom_site_type_symbol");
  cols.label = column(loop, "_atom_site_label");
  return cols;
}

std::array<double, 3> times(const Matrix& m, const std::array<double, 3>& v) {
  std::array<double, 3> out{};
  for (std::size_t r = 0; r < 3; ++r) out[r] = m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2];
  return out;
}

constexpr Matrix kIdentity = {{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}};

// What the rows of the atom-site loop gave.
struct Sites {
  std::vector<Site> sites;
  std::size_t minor = 0;    // rows of a minor disorder part, left out
  std::size_t partial = 0;  // atoms read with an occupancy below 0.99
};

// A row belongs to a minor part when its disorder group names one. Only a
// row of a loop that has the column can: without it nothing is disordered.
bool is_minor_part(std::string_view group) {
  group = text::trim(group);
  return group != "." && group != "?" && group != "1" && group != "-1";
}

std::expected<Sites, std::string> read_sites(const Loop& loop, const Columns& cols, const Matrix& m) {
  Sites out;
  for (const std::vector<std::string>& row : loop.rows) {
    if (cols.calc && text::ascii_lower(row[*cols.calc]) == "dum") continue;
    if (cols.disorder && is_minor_part(row[*cols.disorder])) {
      ++out.minor;
      continue;
    }
    if (cols.occupancy)
      if (const std::optional<double> occupancy = number(row[*cols.occupancy]); occupancy && *occupancy < kWholeOccupancy)
        ++out.partial;
    const std::string_view element_text = cols.type ? std::string_view(row[*cols.type])
                                          : cols.label ? std::string_view(row[*cols.label])
                                                       : std::string_view();
    const std::optional<xyz::LabelElement> element = xyz::element_of(element_text);
    if (!element)
      return std::unexpected(
          fmt::format("the atom \"{}\" is not an element Kelvane knows.", text::shown(element_text)));
    std::array<double, 3> f{};
    for (std::size_t k = 0; k < 3; ++k) {
      const std::optional<double> v = number(row[cols.position[k]]);
      if (!v)
        return std::unexpected(
            fmt::format("the atom {} has no position.",
                        text::shown(cols.label ? std::string_view(row[*cols.label]) : element_text)));
      f[k] = *v;
    }
    const std::array<double, 3> c = times(m, f);
    Site site;
    site.atom.x = c[0];
    site.atom.y = c[1];
    site.atom.z = c[2];
    site.atom.element = element->element.number;
    site.atom.isotope = element->isotope;
    site.fractional = f;
    out.sites.push_back(site);
  }
  return out;
}

// The values of a row a loop left incomplete, as a message shows them.
std::string shown_row(const std::vector<std::string>& values) {
  return text::shown(fmt::format("{}", fmt::join(values, " ")));
}

// Whether an operation can map the lattice onto itself: its matrix has
// determinant 1 or -1. One that folds space flat ("x,x,z") would stack the
// copies of the atoms on each other.
bool maps_lattice(const Symop& op) {
  const double det = op[0][0] * (op[1][1] * op[2][2] - op[1][2] * op[2][1]) -
                     op[0][1] * (op[1][0] * op[2][2] - op[1][2] * op[2][0]) +
                     op[0][2] * (op[1][0] * op[2][1] - op[1][1] * op[2][0]);
  return std::abs(std::abs(det) - 1.0) < 1e-6;
}

// The operations of the first of the two symmetry tags that heads a loop
// column. An operation that cannot be read, or a row short of values, is an
// error: skipping an operation would leave the molecule part-completed. A
// tag given as a single value is not looked at.
std::expected<std::vector<Symop>, std::string> operations_of(const Block& block) {
  std::vector<Symop> ops;
  for (const std::string_view tag : {"_symmetry_equiv_pos_as_xyz", "_space_group_symop_operation_xyz"}) {
    const Loop* loop = block.table(tag);
    if (!loop) continue;
    if (!loop->incomplete.empty())
      return std::unexpected(fmt::format("its symmetry operations end with a row that is short of values: \"{}\".",
                                         shown_row(loop->incomplete)));
    const std::size_t col = *column(*loop, tag);
    for (const std::vector<std::string>& row : loop->rows) {
      const std::optional<Symop> op = symop(row[col]);
      if (!op || !maps_lattice(*op))
        return std::unexpected(
            fmt::format("its symmetry operation \"{}\" cannot be read.", text::shown(text::trim(row[col]))));
      ops.push_back(*op);
    }
    break;
  }
  return ops;
}

// Stated and read formulas match when the read counts are the stated ones
// times one factor, taken from carbon when the formula has carbon: several
// molecules in the asymmetric unit, or a molecule completed from half of
// it, still match.
bool formulas_match(const std::map<std::string, double>& stated, const std::map<std::string, double>& read) {
  const auto reference = stated.contains("C") ? stated.find("C") : stated.begin();
  const auto in_read = read.find(reference->first);
  const double scale = (in_read == read.end() ? 0.0 : in_read->second) / reference->second;
  if (!(scale > 0.0) || stated.size() != read.size()) return false;
  for (const auto& [symbol, count] : stated) {
    const auto it = read.find(symbol);
    const double got = it == read.end() ? 0.0 : it->second;
    if (!(std::fabs(got - count * scale) < kCountTolerance)) return false;
  }
  return true;
}

std::optional<std::string> formula_note(const Block& block, const Molecule& molecule,
                                        const std::vector<std::string>& notes) {
  const std::optional<std::string_view> sum = block.get("_chemical_formula_sum");
  if (!sum) return std::nullopt;
  const auto stated = counts_of(*sum);
  if (!stated) return std::nullopt;
  Formula formula = formula::formula(molecule);
  const std::string hill = formula.hill();
  // The charge suffix ("2-") is no element count: compare without it.
  formula.charge = 0;
  const auto read = counts_of(hill_spaced(formula.hill())).value_or(std::map<std::string, double>{});
  if (formulas_match(*stated, read)) return std::nullopt;
  // A reading without hydrogens says so already; a formula note would only
  // repeat it.
  for (const std::string& note : notes)
    if (note.find("no hydrogen atoms") != std::string::npos) return std::nullopt;
  return fmt::format("The file gives the formula {}, and the atoms read make {}: check the structure.",
                     text::trim(*sum), hill);
}

// The common name, else the systematic one ("?" and "." mean none, and a
// common name of "?" does not fall back), else the block's name.
std::optional<std::string> title_of(const Block& block) {
  std::optional<std::string_view> name = block.get("_chemical_name_common");
  if (!name) name = block.get("_chemical_name_systematic");
  if (name) {
    const std::string_view t = text::trim(*name);
    if (!t.empty() && t != "?" && t != ".") return std::string(t);
  }
  const std::string_view block_name = text::trim(block.name);
  if (block_name.empty()) return std::nullopt;
  return std::string(block_name);
}

// The atoms near a point, found through a grid of cubes as wide as the
// longest bond an image can make, so that a query looks at the 27 cubes
// around the point instead of every atom. It answers exactly what a scan of
// every atom answers. Positions far from the origin (a nonsense cell) are
// scanned one by one instead: the cube numbers would lose their precision.
class Neighbourhood {
 public:
  Neighbourhood(const std::vector<Site>& sites, double reach) : sites_(sites), size_(reach + 1e-3) {
    for (std::size_t i = 0; i < sites.size(); ++i) add(i);
  }

  // Whether an image at c is too close to an atom, and whether it bonds to
  // one: a copy of an atom of radius r (hydrogen or not).
  struct Answer {
    bool occupied = false;
    bool bonds = false;
  };

  Answer ask(const coords3d::Atom3& c, double r, bool hydrogen) const {
    Answer answer;
    const auto visit = [&](std::size_t i) {
      const coords3d::Atom3& b = sites_[i].atom;
      const double d = coords3d::distance(b, c);
      if (d < kSamePlace) answer.occupied = true;
      if (d <= r + coords3d::covalent_radius(b.element) + kBondSlack && !(hydrogen && b.element == 1))
        answer.bonds = true;
    };
    // Outside the atoms' box widened by a bond no atom is in reach.
    if (!(c.x >= lo_[0] - size_ && c.x <= hi_[0] + size_ && c.y >= lo_[1] - size_ && c.y <= hi_[1] + size_ &&
          c.z >= lo_[2] - size_ && c.z <= hi_[2] + size_))
      return answer;
    if (!grid_) {
      for (std::size_t i = 0; i < sites_.size(); ++i) visit(i);
      return answer;
    }
    const std::array<std::int64_t, 3> at = cube(c);
    for (std::int64_t dx = -1; dx <= 1; ++dx)
      for (std::int64_t dy = -1; dy <= 1; ++dy)
        for (std::int64_t dz = -1; dz <= 1; ++dz) {
          const auto it = cubes_.find(key({at[0] + dx, at[1] + dy, at[2] + dz}));
          if (it == cubes_.end()) continue;
          for (const std::uint32_t i : it->second) visit(i);
        }
    return answer;
  }

  // Takes in sites[i], which must be the last site added.
  void add(std::size_t i) {
    const coords3d::Atom3& a = sites_[i].atom;
    const double v[3] = {a.x, a.y, a.z};
    for (std::size_t k = 0; k < 3; ++k) {
      lo_[k] = i == 0 ? v[k] : std::min(lo_[k], v[k]);
      hi_[k] = i == 0 ? v[k] : std::max(hi_[k], v[k]);
    }
    if (!grid_) return;
    if (!(std::fabs(a.x) <= kGridExtent && std::fabs(a.y) <= kGridExtent && std::fabs(a.z) <= kGridExtent)) {
      grid_ = false;
      cubes_.clear();
      return;
    }
    cubes_[key(cube(a))].push_back(static_cast<std::uint32_t>(i));
  }

 private:
  // Beyond this many Angstrom from the origin the grid is not used; the cube
  // numbers then stay well inside the 21 bits per axis of a key.
  static constexpr double kGridExtent = 1e5;

  std::array<std::int64_t, 3> cube(const coords3d::Atom3& p) const {
    return {static_cast<std::int64_t>(std::floor(p.x / size_)), static_cast<std::int64_t>(std::floor(p.y / size_)),
            static_cast<std::int64_t>(std::floor(p.z / size_))};
  }

  static std::uint64_t key(const std::array<std::int64_t, 3>& c) {
    constexpr std::int64_t kOffset = std::int64_t{1} << 20;
    constexpr std::uint64_t kMask = (std::uint64_t{1} << 21) - 1;
    return (static_cast<std::uint64_t>(c[0] + kOffset) & kMask) << 42 |
           (static_cast<std::uint64_t>(c[1] + kOffset) & kMask) << 21 |
           (static_cast<std::uint64_t>(c[2] + kOffset) & kMask);
  }

  const std::vector<Site>& sites_;
  double size_;
  bool grid_ = true;
  std::array<double, 3> lo_{}, hi_{};
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> cubes_;
};

// A cell length or angle: absent when the tag is missing or its value is
// CIF's unknown ("?") or inapplicable ("."), an error when the value is
// anything else that is not a number.
std::expected<std::optional<double>, std::string> cell_value(const Block& block, std::string_view tag,
                                                             std::string_view what) {
  const std::optional<std::string_view> value = block.get(tag);
  if (!value) return std::nullopt;
  if (const std::optional<double> v = number(*value)) return v;
  if (unstated(*value)) return std::nullopt;
  return std::unexpected(
      fmt::format("its unit cell {} {} is not a number: \"{}\".", what, tag, text::shown(text::trim(*value))));
}

}  // namespace

std::expected<Matrix, std::string> cell(const Block& block) {
  double length[3];
  const char* const length_tags[3] = {"_cell_length_a", "_cell_length_b", "_cell_length_c"};
  for (std::size_t k = 0; k < 3; ++k) {
    const auto v = cell_value(block, length_tags[k], "length");
    if (!v) return std::unexpected(v.error());
    if (!*v) return failure(kNoCell);
    if (**v > kMaxCellLength) return failure(kImpossibleCell);
    length[k] = **v;
  }
  double angle_cos[3], gamma_sin = 0.0;
  const char* const angle_tags[3] = {"_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"};
  for (std::size_t k = 0; k < 3; ++k) {
    const auto v = cell_value(block, angle_tags[k], "angle");
    if (!v) return std::unexpected(v.error());
    const double degrees = v->value_or(90.0);
    // 360 degrees would pass the test of w below as a rounding error.
    if (!(degrees > 0.0 && degrees < 180.0)) return failure(kImpossibleCell);
    angle_cos[k] = std::cos(degrees * kRadiansPerDegree);
    if (k == 2) gamma_sin = std::sin(degrees * kRadiansPerDegree);
  }
  const auto [a, b, c] = length;
  const auto [ca, cb, cg] = angle_cos;
  const double w = 1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg;
  if (!(a > 0.0 && b > 0.0 && c > 0.0 && w > 0.0)) return failure(kImpossibleCell);
  const Matrix m{{{a, b * cg, c * cb},
                 {0.0, b * gamma_sin, c * (ca - cb * cg) / gamma_sin},
                 {0.0, 0.0, c * std::sqrt(w) / gamma_sin}}};
  // A gamma so close to 0 that dividing by its sine overflows: no cell
  // either.
  for (const auto& row : m)
    for (const double v : row)
      if (!std::isfinite(v)) return failure(kImpossibleCell);
  return m;
}

std::expected<void, std::string> complete(std::vector<Site>& sites, const std::vector<Symop>& operations,
                                          const Matrix& m) {
  const std::size_t n = sites.size();
  const std::size_t limit = std::min(coords3d::kMaxPoints, std::max(n + kNetworkMargin, 2 * operations.size() * n));
  double widest = 0.0;
  for (const Site& s : sites) widest = std::max(widest, coords3d::covalent_radius(s.atom.element));
  Neighbourhood near(sites, 2.0 * widest + kBondSlack);
  std::size_t tests = 0;
  for (bool added = true; added;) {
    added = false;
    // Atoms are only appended, so the pass's snapshot is its first `count`.
    const std::size_t count = sites.size();
    for (std::size_t i = 0; i < count; ++i) {
      const Site a = sites[i];
      const double r = coords3d::covalent_radius(a.atom.element);
      const bool hydrogen = a.atom.element == 1;
      const std::array<double, 3>& f = a.fractional;
      for (const Symop& op : operations) {
        tests += 27;
        if (tests > kMaxImageTests) return failure(kUnsettled);
        std::array<double, 3> p{};
        for (std::size_t k = 0; k < 3; ++k) {
          p[k] = op[k][0] * f[0] + op[k][1] * f[1] + op[k][2] * f[2] + op[k][3];
          p[k] -= std::floor(p[k]);
        }
        for (int dx = -1; dx <= 1; ++dx)
          for (int dy = -1; dy <= 1; ++dy)
            for (int dz = -1; dz <= 1; ++dz) {
              const std::array<double, 3> q = {p[0] + dx, p[1] + dy, p[2] + dz};
              const std::array<double, 3> c = times(m, q);
              Site image = a;
              image.atom.x = c[0];
              image.atom.y = c[1];
              image.atom.z = c[2];
              image.fractional = q;
              const Neighbourhood::Answer answer = near.ask(image.atom, r, hydrogen);
              if (answer.occupied || !answer.bonds) continue;
              sites.push_back(image);
              near.add(sites.size() - 1);
              added = true;
              if (sites.size() > limit) return failure(kNetwork);
            }
      }
    }
  }
  return {};
}

std::expected<coords3d::LoadedPoints, std::string> read(std::string_view input) {
  const std::vector<Block> all = blocks(input);
  if (is_macromolecular(all)) return failure(kMacromolecular);
  const auto structures = std::count_if(all.begin(), all.end(), has_sites);
  if (structures == 0) return failure(kNoStructure);
  const Block& block = *std::find_if(all.begin(), all.end(), has_sites);

  const Loop* loop = block.table("_atom_site_fract_x");
  const bool fractional = loop != nullptr;
  if (!loop) loop = block.table("_atom_site_cartn_x");
  const std::optional<Columns> cols = columns_of(*loop, fractional);
  if (!cols) return failure(kNoColumn);
  Matrix m = kIdentity;
  if (fractional) {
    auto cell_matrix = cell(block);
    if (!cell_matrix) return std::unexpected(std::move(cell_matrix.error()));
    m = *cell_matrix;
  }
  if (loop->rows.empty()) return failure(kNoAtoms);
  // A row short of values would otherwise lose its atom without a word.
  if (!loop->incomplete.empty())
    return std::unexpected(
        fmt::format("its atom list ends with a row that is short of values: \"{}\".", shown_row(loop->incomplete)));
  auto read = read_sites(*loop, *cols, m);
  if (!read) return std::unexpected(std::move(read.error()));
  std::vector<Site>& sites = read->sites;
  if (sites.empty()) return failure(kNoAtoms);

  std::vector<std::string> notes;
  if (read->minor > 0)
    notes.push_back(fmt::format(
        "The structure is disordered: the major part was read and {} atoms of the minor part were left out.",
        read->minor));
  else if (read->partial > 0)
    notes.push_back(
        fmt::format("{} atoms are only partly occupied in the crystal; they were read as whole atoms.", read->partial));

  // More atoms than a reading takes fail below whatever completion would
  // add; completing them first would only cost time.
  if (fractional && sites.size() <= coords3d::kMaxPoints) {
    const auto listed = operations_of(block);
    if (!listed) return std::unexpected(listed.error());
    const std::vector<Symop>& ops = *listed;
    if (ops.size() > kMaxOperations)
      return std::unexpected(fmt::format("it lists {} symmetry operations, more than any space group has ({}).",
                                         ops.size(), kMaxOperations));
    if (ops.empty()) {
      notes.emplace_back("The file lists no symmetry operations, so the asymmetric unit was read as it is.");
    } else {
      const std::size_t before = sites.size();
      if (auto done = complete(sites, ops, m); !done) return std::unexpected(std::move(done.error()));
      if (sites.size() > before)
        notes.push_back(fmt::format("Symmetry completed the molecule: {} atoms from {} in the asymmetric unit.",
                                    sites.size(), before));
    }
  }

  std::vector<coords3d::Atom3> atoms;
  atoms.reserve(sites.size());
  for (const Site& s : sites) atoms.push_back(s.atom);
  auto points = coords3d::read_points(atoms, std::nullopt);
  if (!points) return points;
  notes.insert(notes.end(), std::make_move_iterator(points->notes.begin()),
               std::make_move_iterator(points->notes.end()));
  if (auto note = formula_note(block, points->molecule, notes)) notes.push_back(std::move(*note));
  if (auto title = title_of(block)) {
    const std::vector<AtomId> ids = points->molecule.atom_ids();
    if (!ids.empty()) points->names.emplace_back(ids.front(), std::move(*title));
  }
  if (structures > 1)
    notes.push_back(fmt::format("The file holds {} structures; the first was read.", structures));
  points->notes = std::move(notes);
  return points;
}

}  // namespace kelvane::formats::cif
