#include "formats/molfile.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "chem/isotopes.h"
#include "chem/kekulize.h"
#include "chem/query.h"
#include "chem/valence.h"
#include "text/text.h"

namespace kelvane {

namespace {

// What a query bond type (5 to 8) allows, and the plain order the reader
// takes for it, since the model has none for the query.
struct QueryReading {
  std::string_view allows;
  std::string_view read_as;
};

std::optional<QueryReading> query_reading(std::uint64_t type) {
  switch (type) {
    case 5: return QueryReading{"5 (single or double)", "a single bond"};
    case 6: return QueryReading{"6 (single or aromatic)", "a single bond"};
    case 7: return QueryReading{"7 (double or aromatic)", "a double bond"};
    case 8: return QueryReading{"8 (any bond)", "a single bond"};
    default: return std::nullopt;
  }
}

}  // namespace

std::string MolError::message() const {
  switch (kind) {
    case Kind::NoCountsLine: return "no counts line";
    case Kind::BadNumber:
      return fmt::format("line {}: expected a number, got {}", line, text::debug(text::clipped(text)));
    case Kind::UnclosedBlock: return fmt::format("{} block never ended", text);
    case Kind::BadAtomReference:
      return fmt::format("line {}: bond references atom {}, which does not exist", line, atom);
    case Kind::UnknownElement:
      return fmt::format("line {}: unknown element {}", line, text::debug(text::clipped(text)));
    case Kind::EndedEarly: return "file ended early";
    case Kind::SelfBond: return fmt::format("line {}: bond joins atom {} to itself", line, atom);
    case Kind::RepeatedAtomIndex: return fmt::format("line {}: atom index {} is used twice", line, atom);
    case Kind::RepeatedBond: return fmt::format("line {}: atoms {} and {} are already bonded", line, atom, other);
    case Kind::InvalidValue:
      return fmt::format("line {}: invalid {} {}", line, field, text::debug(text::clipped(text)));
    case Kind::UnknownAtom: return fmt::format("line {}: atom {} does not exist", line, atom);
    case Kind::CountsDisagree: return fmt::format("line {}: {} than the counts line says", line, text);
    case Kind::Unkekulizable:
      return fmt::format("line {}: the aromatic atoms cannot be given alternating single and double bonds", line);
    case Kind::QueryBondExceedsValence: {
      const auto q = query_reading(atom).value_or(QueryReading{"", "a plain bond"});
      return fmt::format("line {}: bond type {} read as {} exceeds the valence {} of line {}", line, q.allows,
                         q.read_as, text::debug(text::clipped(text)), other);
    }
  }
  return "file ended early";
}

}  // namespace kelvane

namespace kelvane::formats::molfile {

namespace {

using Lines = std::vector<std::string_view>;

// Whitespace-separated tokens of one line, taken one at a time without
// allocating.
struct Tokens {
  std::string_view s;
  std::size_t pos = 0;

  explicit Tokens(std::string_view line) : s(line) {}

  std::optional<std::string_view> next() {
    while (pos < s.size()) {
      std::size_t p = pos;
      if (!text::is_white_space(text::next_char(s, p))) break;
      pos = p;
    }
    if (pos >= s.size()) return std::nullopt;
    const std::size_t start = pos;
    while (pos < s.size()) {
      std::size_t p = pos;
      if (text::is_white_space(text::next_char(s, p))) break;
      pos = p;
    }
    return s.substr(start, pos - start);
  }
};

bool contains(std::string_view line, std::string_view marker) { return line.find(marker) != std::string_view::npos; }

using Notes = std::vector<std::string>;

// Types 5 to 8 are queries the model has no bond order for: each is read as
// the first plain order it allows, and the reader says so.
void note_query_bond(std::uint64_t type, std::size_t ln, Notes& notes) {
  if (const auto q = query_reading(type))
    notes.push_back(fmt::format("line {}: bond type {} was read as {}", ln, q->allows, q->read_as));
}

// A bond of query type 7 (double or aromatic), read as a double bond: where
// the atom's stated valence has no room for that, the bond is the cause.
struct QueryDouble {
  BondId bond;
  std::size_t line = 0;
};
using QueryDoubles = std::vector<QueryDouble>;

constexpr std::uint64_t kQueryDoubleType = 7;

void keep_query_double(std::uint64_t type, BondId bond, std::size_t ln, QueryDoubles& doubles) {
  if (type == kQueryDoubleType) doubles.push_back({bond, ln});
}

BondOrder order_of_type(std::uint64_t type) {
  switch (type) {
    case 2:
    case 7: return BondOrder::Double;
    case 3: return BondOrder::Triple;
    case 4: return BondOrder::Aromatic;
    case 9: return BondOrder::Dative;
    case 10: return BondOrder::Hydrogen;
    default: return BondOrder::Single;
  }
}

Radical radical_of_code(std::uint64_t code) {
  switch (code) {
    case 1: return Radical::Singlet;
    case 2: return Radical::Doublet;
    case 3: return Radical::Triplet;
    default: return Radical::None;
  }
}

struct Position {
  double x = 0.0, y = 0.0, z = 0.0;
};

// The largest coordinate a file may give, in file units: far beyond any
// drawing, yet small enough that no scaling or squaring of it on the way to
// another format overflows.
constexpr double kMaxCoordinate = 1e15;

// A coordinate of an atom line in file units.
std::expected<double, MolError> coordinate_of(std::optional<std::string_view> token, std::size_t ln) {
  const auto parsed = parse_f64(token, ln);
  if (!parsed) return std::unexpected(parsed.error());
  if (std::fabs(*parsed) > kMaxCoordinate) return std::unexpected(MolError::invalid_value(ln, "coordinate", *token));
  return *parsed;
}

// The coordinates of an atom line in file units.
std::expected<Position, MolError> read_xyz(Tokens& t, std::size_t ln) {
  Position p;
  for (double* v : {&p.x, &p.y, &p.z}) {
    const auto c = coordinate_of(t.next(), ln);
    if (!c) return std::unexpected(c.error());
    *v = *c;
  }
  return p;
}

// A 3D file (docking output, a 3D database) has no wedges: its configurations
// are in z, which becomes depth toward the viewer on the scale of x. Flat
// files keep depth 0.
void place(Atom& a, const Position& p) {
  a.x = 19.2 * p.x;
  a.y = -19.2 * p.y;
  if (p.z != 0.0) a.depth = 19.2 * p.z;
}

// Programs that write a 3D file may add wedges and hashes worked out from
// its flat projection, which can contradict the points; other readers take
// a 3D file's configurations from the points alone, and so does this one.
void drop_marks_of_3d(Molecule& m) {
  bool flat = true;
  for (AtomId id : m.atom_ids())
    if (m.atom(id)->depth != 0.0) flat = false;
  if (flat) return;
  for (BondId id : m.bond_ids()) {
    Bond& b = *m.bond_mut(id);
    if (b.stereo == BondStereo::Wedge || b.stereo == BondStereo::Hash || b.stereo == BondStereo::HollowWedge)
      b.stereo = BondStereo::Plain;
  }
}

// ---- V2000 ---------------------------------------------------------------

// The trimmed unsigned field at bytes [from, from + len) of a line.
template <typename T>
std::optional<T> field(std::string_view line, std::size_t from, std::size_t len) {
  if (line.size() < from) return std::nullopt;
  return text::parse_int<T>(text::trim(line.substr(from, len)));
}

// "M  CHG", "M  ISO", "M  RAD", "M  RGP": a count, then exactly that many
// pairs of atom number and value. A value must read as V and be at most
// `most`, else it is invalid for `field`; `apply` takes the atom's index and
// the value.
template <typename V, typename Apply>
std::expected<void, MolError> property_pairs(std::string_view rest, std::size_t ln, std::size_t atom_count,
                                             Apply apply, V most = std::numeric_limits<V>::max(),
                                             std::string_view field = {}) {
  Tokens t(rest);
  const auto count_token = t.next();
  if (!count_token) return {};  // states nothing
  const auto count = text::parse_int<std::uint64_t>(*count_token);
  if (!count) return std::unexpected(MolError::bad_number(ln, *count_token));
  for (std::uint64_t i = 0; i < *count; ++i) {
    const auto atom_token = t.next();
    const auto value_token = t.next();
    if (!atom_token || !value_token) return std::unexpected(MolError::invalid_value(ln, "count", *count_token));
    const auto atom = text::parse_int<std::uint64_t>(*atom_token);
    if (!atom) return std::unexpected(MolError::bad_number(ln, *atom_token));
    if (*atom < 1 || *atom > atom_count) return std::unexpected(MolError::unknown_atom(ln, *atom));
    const auto value = text::parse_int<V>(*value_token);
    if (!value) return std::unexpected(MolError::bad_number(ln, *value_token));
    if (*value > most) return std::unexpected(MolError::invalid_value(ln, field, *value_token));
    apply(static_cast<std::size_t>(*atom - 1), *value);
  }
  if (t.next()) return std::unexpected(MolError::invalid_value(ln, "count", *count_token));
  return {};
}

// The old mass-difference column counts from the element's most abundant
// isotope, as other readers take it; "M  ISO" lines still win. A query atom
// has no mass to shift, so its column is not read.
std::expected<std::optional<std::uint16_t>, MolError> isotope_of_difference(Element element,
                                                                            std::optional<std::string_view> token,
                                                                            std::size_t ln) {
  if (!token || element.number == 0) return std::nullopt;
  const auto difference = text::parse_int<std::int32_t>(*token);
  if (!difference) return std::unexpected(MolError::bad_number(ln, *token));
  if (*difference == 0) return std::nullopt;
  const auto base = isotopes::most_abundant_mass_number(element.number);
  const std::int32_t mass = base ? static_cast<std::int32_t>(*base) + *difference : 0;
  if (mass < 1 || mass > 0xFFFF) return std::unexpected(MolError::invalid_value(ln, "mass difference", *token));
  return static_cast<std::uint16_t>(mass);
}

// Whether the bytes [from, from + len) of a line (as many as it has) hold
// a value aligned as the column layout aligns it: left (the symbol, which
// must be there) or right (a number, or blank). A line whose fields stand a
// byte off their columns fails this, so its columns are not read.
bool fills_column(std::string_view line, std::size_t from, std::size_t len, bool left) {
  const std::string_view f = line.substr(std::min(from, line.size()), len);
  if (left) {
    const std::size_t end = f.find(' ');
    if (f.empty() || end == 0) return false;
    return end == std::string_view::npos || f.find_first_not_of(' ', end) == std::string_view::npos;
  }
  const std::size_t start = f.find_first_not_of(' ');
  return start == std::string_view::npos || f.find(' ', start) == std::string_view::npos;
}

// Whether an atom line keeps the fixed columns: x, y and z ten bytes wide
// each, then a space, the symbol from byte 31, the mass difference in two
// bytes and the other fields in three each (to byte 69, where they end).
bool fixed_atom_columns(std::string_view line) {
  if (line.size() < 31 || line[30] != ' ') return false;
  for (std::size_t at = 0; at < 30; at += 10)
    if (!text::parse_f64(text::trim(line.substr(at, 10)))) return false;
  if (!fills_column(line, 31, 3, true) || !fills_column(line, 34, 2, false)) return false;
  for (std::size_t at = 36; at < 69 && at < line.size(); at += 3)
    if (!fills_column(line, at, 3, false)) return false;
  return true;
}

// An atom list of V2000: the atom stands for one of the members, or, when
// negated, for any element but them.
struct AtomList {
  bool negated = false;
  std::vector<Element> members;
};

// "M  ALS": an atom number, a member count, "T" for a negated list (else
// "F"), then the members' symbols. Lines for one atom add up; a line for an
// atom not drawn as "L" is passed over.
std::expected<void, MolError> read_atom_list(std::string_view rest, std::size_t ln, const std::vector<char>& is_list,
                                             std::map<std::size_t, AtomList>& lists) {
  Tokens t(rest);
  const auto atom = parse_uint(t.next(), ln);
  if (!atom) return std::unexpected(atom.error());
  const auto count_token = t.next();
  const auto count = parse_uint(count_token, ln);
  if (!count) return std::unexpected(count.error());
  const auto flag = t.next();
  if (!flag) return std::unexpected(MolError::ended_early());
  if (*flag != "T" && *flag != "F") return std::unexpected(MolError::invalid_value(ln, "atom list flag", *flag));
  if (*atom < 1 || *atom > is_list.size()) return std::unexpected(MolError::unknown_atom(ln, *atom));
  std::vector<Element> members;
  for (std::uint64_t k = 0; k < *count; ++k) {
    const auto symbol = t.next();
    if (!symbol) return std::unexpected(MolError::invalid_value(ln, "count", *count_token));
    const auto e = Element::from_symbol(*symbol);
    if (!e || e->number == 0) return std::unexpected(MolError::unknown_element(ln, *symbol));
    members.push_back(*e);
  }
  if (t.next()) return std::unexpected(MolError::invalid_value(ln, "count", *count_token));
  if (!is_list[*atom - 1]) return {};
  AtomList& list = lists[static_cast<std::size_t>(*atom - 1)];
  list.negated = *flag == "T";
  list.members.insert(list.members.end(), members.begin(), members.end());
  return {};
}

// A list becomes the label V3000 gives the same list ("[N,O,S]" or
// "![N,O,S]"); a one-member list that is not negated is that element.
void apply_atom_lists(const std::map<std::size_t, AtomList>& lists, const std::vector<AtomId>& ids, Molecule& m) {
  for (const auto& [i, list] : lists) {
    if (list.members.empty()) continue;
    Atom& a = *m.atom_mut(ids[i]);
    if (!list.negated && list.members.size() == 1) {
      a.element = list.members.front();
      continue;
    }
    a.label = (list.negated ? "![" : "[") + query::symbols(list.members) + "]";
  }
}

// Whether a line has the shape of a V2000 bond line (three unsigned numbers,
// then a number or nothing) or of an atom line (three numbers and a symbol).
// They tell a counts line that disagrees with the blocks from a line that is
// merely malformed.
bool reads_as_bond_line(std::string_view line) {
  Tokens t(line);
  for (int k = 0; k < 3; ++k) {
    const auto token = t.next();
    const auto v = token ? text::parse_int<std::uint64_t>(*token) : std::nullopt;
    if (!v || *v == 0) return false;
  }
  const auto fourth = t.next();
  return !fourth || text::parse_int<std::int64_t>(*fourth);
}

bool reads_as_atom_line(std::string_view line) {
  Tokens t(line);
  bool atom_numbers = true;  // as a bond line begins
  for (int k = 0; k < 3; ++k) {
    const auto token = t.next();
    if (!token || !text::parse_f64(*token)) return false;
    const auto n = text::parse_int<std::uint64_t>(*token);
    atom_numbers = atom_numbers && n && *n != 0;
  }
  if (atom_numbers) return false;
  const auto symbol = t.next();
  if (!symbol) return false;
  const char c = symbol->front();
  return c == '*' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

struct Counts {
  std::uint64_t atoms = 0, bonds = 0;
};

std::expected<Counts, MolError> read_counts_v2000(std::string_view counts) {
  if (counts.size() >= 6) {
    const auto a = field<std::uint64_t>(counts, 0, 3);
    const auto b = field<std::uint64_t>(counts, 3, 3);
    if (a && b) return Counts{*a, *b};
  }
  Tokens t(counts);
  const auto a = t.next();
  if (!a) return std::unexpected(MolError::no_counts_line());
  const auto av = text::parse_int<std::uint64_t>(*a);
  if (!av) return std::unexpected(MolError::no_counts_line());
  const auto b = t.next();
  if (!b) return Counts{*av, 0};
  const auto bv = text::parse_int<std::uint64_t>(*b);
  if (!bv) return std::unexpected(MolError::bad_number(3, *b));
  return Counts{*av, *bv};
}

struct AtomLine {
  Atom atom;
  bool list = false;  // drawn "L": an "M  ALS" line gives its members
  std::optional<std::string_view> valence;  // the valence field, when it is not blank
};

// The fields of a V2000 atom line that are read, as text.
struct AtomFields {
  Position position;
  std::string_view symbol;
  std::optional<std::string_view> difference, charge, valence, map;
};

// The trimmed text at bytes [from, from + len) of a line; none when blank.
std::optional<std::string_view> column(std::string_view line, std::size_t from, std::size_t len) {
  if (line.size() <= from) return std::nullopt;
  const std::string_view v = text::trim(line.substr(from, len));
  if (v.empty()) return std::nullopt;
  return v;
}

// An atom line read by its fixed columns: x, y and z ten bytes each, then a
// space, the symbol in three, the mass difference in two, the charge code
// in three, the valence at bytes 49-51 and the atom-map number at 61-63.
std::expected<AtomFields, MolError> atom_columns_v2000(std::string_view line, std::size_t ln) {
  AtomFields f;
  double* xyz[3] = {&f.position.x, &f.position.y, &f.position.z};
  for (std::size_t k = 0; k < 3; ++k) {
    const auto c = coordinate_of(text::trim(line.substr(10 * k, 10)), ln);
    if (!c) return std::unexpected(c.error());
    *xyz[k] = *c;
  }
  const auto symbol = column(line, 31, 3);
  if (!symbol) return std::unexpected(MolError::ended_early());
  f.symbol = *symbol;
  f.difference = column(line, 34, 2);
  f.charge = column(line, 36, 3);
  f.valence = column(line, 48, 3);
  f.map = column(line, 60, 3);
  return f;
}

// An atom line is read as white-space separated fields. Where a coordinate
// fills its ten columns, the fields touch ("-1501.2990-1200.2500"), as the
// fixed columns allow: such a line is read by its columns. The valence and
// the atom-map number come from their columns too wherever the line keeps
// them (a three-digit number touches the field before it).
std::expected<AtomFields, MolError> atom_fields_v2000(std::string_view line, std::size_t ln) {
  const bool columns = fixed_atom_columns(line);
  Tokens t(line);
  AtomFields f;
  const auto position = read_xyz(t, ln);
  if (!position) {
    if (columns) return atom_columns_v2000(line, ln);
    return std::unexpected(position.error());
  }
  f.position = *position;
  const auto symbol = t.next();
  if (!symbol) return std::unexpected(MolError::ended_early());
  f.symbol = *symbol;
  f.difference = t.next();
  f.charge = t.next();
  // Parity, hydrogen count and stereo care come before the valence; then
  // H0 and three fields the reader does not use before the map.
  std::optional<std::string_view> token;
  for (int k = 0; k < 4; ++k) token = t.next();
  f.valence = columns && line.size() >= 51 ? column(line, 48, 3) : token;
  for (int k = 0; k < 4; ++k) token = t.next();
  f.map = columns && line.size() >= 63 ? column(line, 60, 3) : token;
  return f;
}

// The molfile names deuterium and tritium by their own symbols.
std::optional<std::uint16_t> hydrogen_isotope(std::string_view symbol) {
  if (symbol == "D") return 2;
  if (symbol == "T") return 3;
  return std::nullopt;
}

std::expected<AtomLine, MolError> read_atom_v2000(std::string_view line, std::size_t ln) {
  // Where the counts line promised an atom, the bond block or the property
  // block has begun.
  if (line.starts_with("M  ") || reads_as_bond_line(line))
    return std::unexpected(MolError::counts_disagree(ln, "fewer atoms"));
  static constexpr std::int8_t kChargeOfCode[8] = {0, 3, 2, 1, 0, -1, -2, -3};
  const auto fields = atom_fields_v2000(line, ln);
  if (!fields) return std::unexpected(fields.error());
  std::int8_t charge = 0;
  if (const auto code_token = fields->charge) {
    const auto code = text::parse_int<std::int64_t>(*code_token);
    if (!code) return std::unexpected(MolError::bad_number(ln, *code_token));
    if (*code < 0 || *code > 7) return std::unexpected(MolError::invalid_value(ln, "charge code", *code_token));
    charge = kChargeOfCode[*code];
  }
  AtomLine out;
  Atom& a = out.atom;
  if (fields->map)
    if (const auto map = text::parse_int<std::uint16_t>(*fields->map); map && *map != 0) a.map = *map;
  const std::string_view sym = fields->symbol;
  if (sym == "*" || sym == "R") {
    a.element = Element(0);
  } else if (sym == "A" || sym == "M" || sym == "Q" || sym == "X") {
    a.element = Element(0);
    a.label = std::string(sym);
  } else if (sym.starts_with("R#") || sym == "L") {
    a.element = Element(0);
  } else if (const auto e = hydrogen_isotope(sym) ? Element::from_symbol("H") : Element::from_symbol(sym)) {
    a.element = *e;
  } else {
    return std::unexpected(MolError::unknown_element(ln, sym));
  }
  a.charge = charge;
  const auto isotope = isotope_of_difference(a.element, fields->difference, ln);
  if (!isotope) return std::unexpected(isotope.error());
  a.isotope = *isotope ? *isotope : hydrogen_isotope(sym);
  place(a, fields->position);
  out.list = sym == "L";
  out.valence = fields->valence;
  return out;
}

std::expected<void, MolError> read_bond_v2000(std::string_view line, std::size_t ln, const std::vector<AtomId>& ids,
                                              Molecule& m, Notes& notes, QueryDoubles& doubles) {
  if (line.starts_with("M  ")) return std::unexpected(MolError::counts_disagree(ln, "fewer bonds"));
  if (reads_as_atom_line(line)) return std::unexpected(MolError::counts_disagree(ln, "more atoms"));
  std::optional<std::uint64_t> first, second;
  std::string_view type_token = "1";  // a bond of the loose form may leave the type out
  std::optional<std::string_view> stereo_token;
  bool fixed_form = false;
  if (line.size() >= 9) {
    first = field<std::uint64_t>(line, 0, 3);
    second = field<std::uint64_t>(line, 3, 3);
    if (first && second && field<std::uint8_t>(line, 6, 3)) {
      type_token = text::trim(line.substr(6, 3));
      if (line.size() > 9) stereo_token = text::trim(line.substr(9, 3));
      fixed_form = true;
    }
  }
  if (!fixed_form) {
    Tokens t(line);
    const auto f = parse_uint(t.next(), ln);
    if (!f) return std::unexpected(f.error());
    const auto s = parse_uint(t.next(), ln);
    if (!s) return std::unexpected(s.error());
    first = *f;
    second = *s;
    if (const auto tt = t.next()) type_token = *tt;
    stereo_token = t.next();
  }
  const auto type = text::parse_int<std::uint8_t>(type_token);
  if (!type) return std::unexpected(MolError::bad_number(ln, type_token));
  if (*type < 1 || *type > 10) return std::unexpected(MolError::invalid_value(ln, "bond type", type_token));
  std::uint8_t stereo = 0;
  if (stereo_token && !stereo_token->empty()) {
    const auto v = text::parse_int<std::uint8_t>(*stereo_token);
    if (!v) return std::unexpected(MolError::bad_number(ln, *stereo_token));
    if (*v != 0 && *v != 1 && *v != 3 && *v != 4 && *v != 6)
      return std::unexpected(MolError::invalid_value(ln, "bond stereo", *stereo_token));
    stereo = *v;
  }
  const std::size_t na = ids.size();
  const bool bad_first = *first == 0 || *first > na;
  const bool bad_second = *second == 0 || *second > na;
  if (bad_first || bad_second) {
    const std::uint64_t missing = bad_first && bad_second ? std::max(*first, *second) : bad_first ? *first : *second;
    return std::unexpected(MolError::bad_atom_reference(ln, missing));
  }
  if (*first == *second) return std::unexpected(MolError::self_bond(ln, *first));
  const AtomId a = ids[*first - 1];
  const AtomId b = ids[*second - 1];
  if (m.bond_between(a, b)) return std::unexpected(MolError::repeated_bond(ln, *first, *second));
  BondOrder order = order_of_type(*type);
  BondStereo mark = BondStereo::Plain;
  if (*type == 2 && stereo == 3) {
    order = BondOrder::Double;
    mark = BondStereo::Wavy;
  } else if (stereo == 1) {
    mark = BondStereo::Wedge;
  } else if (stereo == 4) {
    mark = BondStereo::Wavy;
  } else if (stereo == 6) {
    mark = BondStereo::Hash;
  }
  if (const auto added = m.add_bond(a, b, order, mark)) keep_query_double(*type, *added, ln, doubles);
  note_query_bond(*type, ln, notes);
  return {};
}

// A value that must fit one byte; anything else is malformed.
std::optional<std::uint8_t> byte_value(std::int64_t v) {
  if (v < 0 || v > 255) return std::nullopt;
  return static_cast<std::uint8_t>(v);
}

// A valence an atom line states (bonds plus hydrogens; 0 for none at all),
// whose hydrogens follow once the atom's bonds are read.
struct StatedValence {
  AtomId atom;
  std::uint8_t valence = 0;
  std::size_t line = 0;
  std::string_view token;
};

// V2000's valence field: 1 to 14 is the valence, 15 none at all. Blank, 0
// ("not stated") and values that do not read are passed over, as hydrogen
// counts are.
std::optional<std::uint8_t> valence_of_field(std::string_view token) {
  const auto v = text::parse_int<std::uint8_t>(token);
  if (!v || *v == 0 || *v > 15) return std::nullopt;
  return *v == 15 ? 0 : *v;
}

// V3000's VAL: -1 is none at all, 1 to 14 the valence (the range V2000's
// field has); 0 is "not stated", and other values are passed over as V2000's
// are, rather than giving an atom scores of hydrogens.
std::optional<std::uint8_t> valence_of_keyword(std::string_view token) {
  const auto v = text::parse_int<std::int32_t>(token);
  if (!v) return std::nullopt;
  if (*v == -1) return 0;
  if (*v < 1 || *v > 14) return std::nullopt;
  return static_cast<std::uint8_t>(*v);
}

// The error of an atom whose bonds exceed its stated valence. A query bond
// is double only by the reader's choice: where single ones in its place
// would fit, that bond is what the file disagrees with (the first, by line).
MolError over_valence(const Molecule& m, const StatedValence& s, double bonds, const QueryDoubles& doubles) {
  const QueryDouble* first = nullptr;
  int count = 0;
  for (const QueryDouble& q : doubles) {
    const Bond* b = m.bond(q.bond);
    if (b == nullptr || (b->first != s.atom && b->second != s.atom)) continue;
    ++count;
    if (first == nullptr) first = &q;
  }
  if (first != nullptr && bonds - count <= s.valence)
    return MolError::query_bond_exceeds_valence(first->line, kQueryDoubleType, s.line, s.token);
  return MolError::invalid_value(s.line, "valence", s.token);
}

// Whether an atom's valence (bonds plus hydrogens) is more than its element
// takes with its charge. A single bond to a metal, or one with a boron at
// either end, may stand for a dative bond drawn as single, which lends one
// more (the N and the B of H3N-BH3, an ammine on a metal, as other programs
// write them); an element without valences (a metal) takes any.
bool beyond_element(const Atom& a, int total, int lent) {
  const auto takes = valence::accepted_valences(a.element, a.charge);
  return !takes.empty() && total > *std::max_element(takes.begin(), takes.end()) + lent;
}

// Whether a bond of `atom` may be a dative one drawn as single.
bool may_be_dative(const Molecule& m, AtomId atom, const Bond& b) {
  if (b.order != BondOrder::Single) return false;
  const Atom* self = m.atom(atom);
  const Atom* other = m.atom(b.other(atom));
  if (self == nullptr || other == nullptr) return false;
  constexpr std::uint8_t kBoron = 5;
  return other->element.is_metal() || other->element.number == kBoron || self->element.number == kBoron;
}

// Gives each atom with a stated valence the hydrogens the valence leaves
// beside its bonds, as its count where they differ from those its usual
// valence gives (charges and radicals read), so that a file stating the
// usual reads as one that does not. An atom with aromatic bonds is
// passed over: which of its ring bonds are double decides its valence, so
// the ring settles its hydrogens. A valence below the bonds drawn is an
// error, and so is one that would give the atom hydrogens beyond any valence
// its element takes (a chlorine of valence 14). The programs that write a
// valence count in it each dative bond the atom accepts (a metal's), so
// those take the place of hydrogens too.
std::expected<void, MolError> apply_valences(Molecule& m, const std::vector<StatedValence>& stated,
                                             const QueryDoubles& doubles) {
  for (const StatedValence& s : stated) {
    Atom* a = m.atom_mut(s.atom);
    if (a == nullptr) continue;
    double bonds = 0.0;
    int accepted = 0;
    int lent = 0;  // single bonds that may be dative
    bool aromatic = false;
    for (const BondId id : m.bonds_of(s.atom)) {
      const Bond* b = m.bond(id);
      if (b == nullptr) continue;
      aromatic = aromatic || b->order == BondOrder::Aromatic;
      bonds += valence::order_number(b->order);
      if (b->order == BondOrder::Dative && b->second == s.atom) ++accepted;
      if (may_be_dative(m, s.atom, *b)) ++lent;
    }
    if (aromatic) continue;
    if (s.valence != 0 && bonds > s.valence) return std::unexpected(over_valence(m, s, bonds, doubles));
    const int room = s.valence - static_cast<int>(bonds) - accepted;
    if (room > 0 && beyond_element(*a, static_cast<int>(bonds) + room, lent))
      return std::unexpected(MolError::invalid_value(s.line, "valence", s.token));
    const auto h = static_cast<std::uint8_t>(s.valence == 0 ? 0 : std::max(0, room));
    // No usual valence (a metal) gives none.
    if (valence::implicit_hydrogens(m, s.atom).value_or(0) != h) a->hydrogens = h;
  }
  return {};
}

// Property lines run to the first "M  END" (or the end of the record in an
// SD file without one); what follows belongs to later records.
std::expected<void, MolError> read_properties_v2000(const Lines& ls, std::size_t from, const std::vector<AtomId>& ids,
                                                    const std::vector<char>& is_list, Molecule& m) {
  std::map<std::size_t, AtomList> lists;
  const auto atom = [&](std::size_t i) { return m.atom_mut(ids[i]); };
  for (std::size_t ln = from; ln < ls.size(); ++ln) {
    const std::string_view line = ls[ln];
    if (line.starts_with("M  END") || line.starts_with("$$$$")) break;
    const std::string_view rest = line.size() > 6 ? line.substr(6) : std::string_view();
    std::expected<void, MolError> r;
    if (line.starts_with("M  ALS")) {
      r = read_atom_list(rest, ln, is_list, lists);
    } else if (line.starts_with("M  CHG")) {
      r = property_pairs<std::int8_t>(rest, ln, ids.size(), [&](std::size_t i, std::int8_t v) { atom(i)->charge = v; });
    } else if (line.starts_with("M  ISO")) {
      r = property_pairs<std::uint16_t>(rest, ln, ids.size(),
                                        [&](std::size_t i, std::uint16_t v) { atom(i)->isotope = v; });
    } else if (line.starts_with("M  RAD")) {
      r = property_pairs<std::uint16_t>(
          rest, ln, ids.size(), [&](std::size_t i, std::uint16_t v) { atom(i)->radical = radical_of_code(v); }, 3,
          "radical");
    } else if (line.starts_with("M  RGP")) {
      // The R-group number is kept as the label, as V3000's RGROUPS is.
      r = property_pairs<std::uint32_t>(
          rest, ln, ids.size(), [&](std::size_t i, std::uint32_t v) { atom(i)->label = "R" + std::to_string(v); });
    }
    if (!r) return r;
  }
  apply_atom_lists(lists, ids, m);
  return {};
}

std::expected<void, MolError> read_v2000(const Lines& ls, Molecule& m, Notes& notes) {
  const auto counts = read_counts_v2000(ls[3]);
  if (!counts) return std::unexpected(counts.error());
  std::vector<AtomId> ids;
  std::vector<char> is_list;
  std::vector<StatedValence> valences;
  QueryDoubles doubles;
  for (std::uint64_t i = 0; i < counts->atoms; ++i) {
    const std::size_t ln = 4 + static_cast<std::size_t>(i);
    if (ln >= ls.size()) return std::unexpected(MolError::ended_early());
    auto a = read_atom_v2000(ls[ln], ln);
    if (!a) return std::unexpected(a.error());
    const bool element = a->atom.element.number != 0;
    ids.push_back(m.add_atom(std::move(a->atom)));
    is_list.push_back(a->list);
    if (a->valence && element)
      if (const auto v = valence_of_field(*a->valence)) valences.push_back({ids.back(), *v, ln, *a->valence});
  }
  const std::size_t bond_start = 4 + ids.size();
  for (std::uint64_t j = 0; j < counts->bonds; ++j) {
    const std::size_t ln = bond_start + static_cast<std::size_t>(j);
    if (ln >= ls.size()) return std::unexpected(MolError::ended_early());
    if (auto r = read_bond_v2000(ls[ln], ln, ids, m, notes, doubles); !r) return r;
  }
  // A counts line that says fewer atoms or bonds than the blocks hold would
  // leave the rest of the molecule out.
  const std::size_t after = bond_start + static_cast<std::size_t>(counts->bonds);
  if (after < ls.size()) {
    if (reads_as_atom_line(ls[after])) return std::unexpected(MolError::counts_disagree(after, "more atoms"));
    if (reads_as_bond_line(ls[after])) return std::unexpected(MolError::counts_disagree(after, "more bonds"));
  }
  if (auto r = read_properties_v2000(ls, after, ids, is_list, m); !r) return r;
  return apply_valences(m, valences, doubles);
}

// ---- V3000 ---------------------------------------------------------------

using IndexMap = std::unordered_map<std::uint64_t, AtomId>;

std::expected<void, MolError> read_atom_v3000(std::string_view raw, std::size_t ln, Molecule& m, IndexMap& index,
                                              std::vector<StatedValence>& valences) {
  const std::string_view s = strip_v30(raw);
  Tokens t(s);
  const auto idx = parse_uint(t.next(), ln);
  if (!idx) return std::unexpected(idx.error());
  const auto symbol = t.next();
  if (!symbol) return std::unexpected(MolError::ended_early());
  const auto position = read_xyz(t, ln);
  if (!position) return std::unexpected(position.error());
  Atom a;
  // The atom-map number comes next; a writer that leaves it out goes on
  // with the keywords, which are read as such.
  std::optional<std::string_view> map_token = t.next();
  if (map_token && map_token->find('=') == std::string_view::npos) {
    const std::uint16_t map = text::parse_int<std::uint16_t>(*map_token).value_or(0);
    if (map != 0) a.map = map;
    map_token.reset();
  }

  const std::string_view sym = *symbol;
  const auto q = query::parse(sym);
  if (q && q->kind != Query::Kind::RGroup) {
    a.element = Element(0);
    if (q->kind == Query::Kind::Star) {
      // a plain star: no label
    } else if (sym.size() == 1) {
      a.label = std::string(sym);
    } else if (q->kind == Query::Kind::NotList) {
      a.label = "![" + query::symbols(q->elements) + "]";
    } else {
      a.label = std::string(sym);
    }
  } else if (sym == "*" || sym == "R" || sym.starts_with("R#")) {
    a.element = Element(0);
  } else if (const auto e = hydrogen_isotope(sym) ? Element::from_symbol("H") : Element::from_symbol(sym)) {
    a.element = *e;
    a.isotope = hydrogen_isotope(sym);
  } else {
    return std::unexpected(MolError::unknown_element(ln, sym));
  }

  std::optional<std::string_view> valence;
  for (auto tok = map_token ? map_token : t.next(); tok; tok = t.next()) {
    const std::size_t eq = tok->find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = tok->substr(0, eq);
    const std::string_view value = tok->substr(eq + 1);
    // Charge, mass and radical change the structure: a value that does not
    // read is an error. The query keywords and the hydrogen count (which is
    // otherwise computed) keep their defaults.
    if (key == "CHG") {
      const auto charge = text::parse_int<std::int8_t>(value);
      if (!charge) return std::unexpected(MolError::bad_number(ln, value));
      a.charge = *charge;
    } else if (key == "RAD") {
      const auto code = text::parse_int<std::uint8_t>(value);
      if (!code) return std::unexpected(MolError::bad_number(ln, value));
      if (*code > 3) return std::unexpected(MolError::invalid_value(ln, "radical", value));
      a.radical = radical_of_code(*code);
    } else if (key == "MASS") {
      const auto mass = text::parse_int<std::uint16_t>(value);
      if (!mass) return std::unexpected(MolError::bad_number(ln, value));
      a.isotope = *mass;
    } else if (key == "VAL") {
      valence = value;
    } else if (key == "HCOUNT") {
      if (const auto v = text::parse_int<std::int32_t>(value))
        if (const auto b = byte_value(*v)) a.hydrogens = *b;
    } else if (key == "SUBST") {
      if (const auto v = text::parse_int<std::int32_t>(value)) {
        if (*v == -1) {
          a.query.degree = 0;
        } else if (*v > 0) {
          if (const auto b = byte_value(*v)) a.query.degree = *b;
        }
      }
    } else if (key == "RBCNT") {
      if (const auto v = text::parse_int<std::int32_t>(value)) {
        if (*v == -1) {
          a.query.ring = 0;
        } else if (*v > 0) {
          if (const auto b = byte_value(*v)) {
            a.query.ring = 2;
            a.query.ring_count = *b;
          }
        }
      }
    }
  }

  if (const std::size_t at = s.find("RGROUPS=("); at != std::string_view::npos) {
    std::string_view inside = s.substr(at + 9);
    inside = inside.substr(0, inside.find(')'));
    Tokens rt(inside);
    rt.next();
    if (const auto second = rt.next()) {
      const auto n = text::parse_int<std::uint32_t>(*second);
      if (!n) return std::unexpected(MolError::bad_number(ln, *second));
      a.label = "R" + std::to_string(*n);
    }
  }

  // Bonds and collections name atoms by index: a repeated one would leave
  // the earlier atom unreachable.
  if (index.contains(*idx)) return std::unexpected(MolError::repeated_atom_index(ln, *idx));
  place(a, *position);
  // A hydrogen count the file states wins over its valence.
  const bool counted = a.hydrogens.has_value() || a.element.number == 0;
  const AtomId added = m.add_atom(std::move(a));
  index[*idx] = added;
  if (valence && !counted)
    if (const auto v = valence_of_keyword(*valence)) valences.push_back({added, *v, ln, *valence});
  return {};
}

// A bond line that names a star atom and its member atoms; the star stands
// in for the centre of the members.
struct PendingMulti {
  AtomId first, second;  // as the line names them
  AtomId centre, star;
  std::uint8_t type = 1;
  std::uint8_t cfg = 0;
  std::vector<AtomId> members;
  std::size_t line = 0;
  std::uint64_t first_index = 0, second_index = 0;  // in the file
};

BondStereo stereo_of_cfg(std::uint8_t cfg) {
  switch (cfg) {
    case 1: return BondStereo::Wedge;
    case 2: return BondStereo::Wavy;
    case 3: return BondStereo::Hash;
    default: return BondStereo::Plain;
  }
}

bool is_star(const Molecule& m, AtomId a) {
  const Atom* atom = m.atom(a);
  return atom && atom->element.number == 0 && !atom->label;
}

// The atoms of a list "(n i1 i2 ...)" of `text`, which begins after the
// "(": a count, then exactly that many atom indexes. An index that names no
// atom is `missing` (the bond or collection would silently lose it), except
// the indexes of stars that were removed while reading.
using MissingAtom = MolError (*)(std::size_t, std::uint64_t);
std::expected<std::vector<AtomId>, MolError> atom_list(std::string_view text, std::size_t ln, const IndexMap& index,
                                                       const std::vector<std::uint64_t>& removed, MissingAtom missing) {
  const std::size_t close = text.find(')');
  if (close == std::string_view::npos) return std::unexpected(MolError::invalid_value(ln, "atom list", text));
  Tokens t(text.substr(0, close));
  const auto count_token = t.next();
  const auto count = parse_uint(count_token, ln);
  if (!count) return std::unexpected(count.error());
  std::vector<AtomId> out;
  std::uint64_t listed = 0;
  for (auto tok = t.next(); tok; tok = t.next()) {
    ++listed;
    const auto n = parse_uint(tok, ln);
    if (!n) return std::unexpected(n.error());
    if (const auto it = index.find(*n); it != index.end()) {
      out.push_back(it->second);
    } else if (std::find(removed.begin(), removed.end(), *n) == removed.end()) {
      return std::unexpected(missing(ln, *n));
    }
  }
  if (listed != *count) return std::unexpected(MolError::invalid_value(ln, "count", *count_token));
  return out;
}

std::expected<void, MolError> read_bond_v3000(std::string_view s, std::size_t ln, Molecule& m, const IndexMap& index,
                                              std::vector<PendingMulti>& pending, Notes& notes,
                                              QueryDoubles& doubles) {
  Tokens t(s);
  const auto idx = parse_uint(t.next(), ln);
  if (!idx) return std::unexpected(idx.error());
  const auto type_token = t.next();
  if (!type_token) return std::unexpected(MolError::ended_early());
  const auto type = text::parse_int<std::uint8_t>(*type_token);
  if (!type) return std::unexpected(MolError::bad_number(ln, *type_token));
  if (*type < 1 || *type > 10) return std::unexpected(MolError::invalid_value(ln, "bond type", *type_token));
  const auto first = parse_uint(t.next(), ln);
  if (!first) return std::unexpected(first.error());
  const auto second = parse_uint(t.next(), ln);
  if (!second) return std::unexpected(second.error());
  std::uint8_t cfg = 0;
  for (auto tok = t.next(); tok; tok = t.next()) {
    if (!tok->starts_with("CFG=")) continue;
    const std::string_view value = tok->substr(4);
    const auto v = text::parse_int<std::uint8_t>(value);
    if (!v) return std::unexpected(MolError::bad_number(ln, value));
    if (*v > 3) return std::unexpected(MolError::invalid_value(ln, "bond stereo", value));
    cfg = *v;
  }

  const auto fa = index.find(*first);
  const auto fb = index.find(*second);
  if (fa == index.end() || fb == index.end()) {
    const std::uint64_t missing =
        fa == index.end() && fb == index.end() ? std::max(*first, *second) : fa == index.end() ? *first : *second;
    return std::unexpected(MolError::bad_atom_reference(ln, missing));
  }
  if (*first == *second) return std::unexpected(MolError::self_bond(ln, *first));
  const AtomId a = fa->second;
  const AtomId b = fb->second;

  const std::size_t endpts = s.find("ENDPTS=(");
  if (endpts != std::string_view::npos && contains(s, "ATTACH=ALL")) {
    const auto members = atom_list(s.substr(endpts + 8), ln, index, {}, MolError::bad_atom_reference);
    if (!members) return std::unexpected(members.error());
    const bool star_a = is_star(m, a);
    const bool star_b = is_star(m, b);
    if ((star_a || star_b) && members->size() >= 2) {
      const bool centre_is_a = !star_a || star_b;
      pending.push_back(PendingMulti{a, b, centre_is_a ? a : b, centre_is_a ? b : a, *type, cfg, *members, ln, *first, *second});
      return {};
    }
  }
  if (m.bond_between(a, b)) return std::unexpected(MolError::repeated_bond(ln, *first, *second));
  if (const auto added = m.add_bond(a, b, order_of_type(*type), stereo_of_cfg(cfg)))
    keep_query_double(*type, *added, ln, doubles);
  note_query_bond(*type, ln, notes);
  return {};
}

// Whether the centre already has a multi-centre bond to these members (a
// member listed twice counts once, as add_multi counts it).
bool same_multi_exists(const Molecule& m, AtomId centre, std::vector<AtomId> members) {
  std::sort(members.begin(), members.end());
  members.erase(std::unique(members.begin(), members.end()), members.end());
  for (const MultiBond* mb : m.multis()) {
    if (mb->centre != centre || mb->members.size() != members.size()) continue;
    std::vector<AtomId> other = mb->members;
    std::sort(other.begin(), other.end());
    if (other == members) return true;
  }
  return false;
}

// Adds the multi-centre bonds after the bond block, and returns the file
// indexes of the stars that went with them. A line that repeats a bond is
// an error, as an ordinary bond line is.
std::expected<std::vector<std::uint64_t>, MolError> add_pending_multis(Molecule& m,
                                                                        const std::vector<PendingMulti>& pending,
                                                                        IndexMap& index) {
  // Collections name atoms by index: a removed star must never be reached.
  std::vector<std::uint64_t> gone;
  for (const PendingMulti& p : pending) {
    bool loose_member = false;
    for (AtomId x : p.members) {
      bool bonded = false;
      for (AtomId y : p.members)
        if (x != y && m.bond_between(x, y)) bonded = true;
      if (!bonded) loose_member = true;
    }
    const bool three_centre = p.type != 9 && p.members.size() == 2 && loose_member;
    if (m.add_multi(p.centre, p.members, three_centre)) {
      if (m.bonds_of(p.star).empty() && m.remove_atom(p.star)) {
        gone.push_back(p.star == p.first ? p.first_index : p.second_index);
        index.erase(gone.back());
      }
      continue;
    }
    // Keep what the line says as an ordinary bond rather than lose it.
    if (same_multi_exists(m, p.centre, p.members) ||
        !m.add_bond(p.first, p.second, order_of_type(p.type), stereo_of_cfg(p.cfg)))
      return std::unexpected(MolError::repeated_bond(p.line, p.first_index, p.second_index));
  }
  return gone;
}

// The stereo group a collection name gives; none for the collections that
// are not read. A stereo group whose number does not read is an error.
std::expected<std::optional<StereoGroup>, MolError> group_of_name(std::string_view name, std::size_t ln) {
  if (name == "STEABS") return StereoGroup::absolute();
  if (!name.starts_with("STERAC") && !name.starts_with("STEREL")) return std::nullopt;
  const auto n = text::parse_int<std::uint8_t>(name.substr(6));
  if (!n) return std::unexpected(MolError::invalid_value(ln, "collection", name));
  return name.starts_with("STERAC") ? StereoGroup::and_group(*n) : StereoGroup::or_group(*n);
}

std::expected<void, MolError> read_collection_entry(std::string_view entry, std::size_t ln, Molecule& m,
                                                    const IndexMap& index, const std::vector<std::uint64_t>& removed) {
  entry = text::trim(entry);
  if (!entry.starts_with("MDLV30/") || entry.size() < 7) return {};
  const std::string_view after = entry.substr(7);
  const std::size_t space = after.find(' ');
  const std::string_view name = after.substr(0, space);
  const std::string_view rest = space == std::string_view::npos ? std::string_view() : text::trim(after.substr(space + 1));
  const auto group = group_of_name(name, ln);
  if (!group) return std::unexpected(group.error());
  if (!*group) return {};
  if (!rest.starts_with("ATOMS=(") || !rest.ends_with(")"))
    return std::unexpected(MolError::invalid_value(ln, "collection", entry));
  const auto atoms = atom_list(rest.substr(7), ln, index, removed, MolError::unknown_atom);
  if (!atoms) return std::unexpected(atoms.error());
  for (const AtomId a : *atoms) m.atom_mut(a)->stereo_group = **group;
  return {};
}

// The COUNTS line before the atom block, when the file has one: the atom
// and bond counts, which must match the blocks.
std::expected<std::optional<Counts>, MolError> read_counts_v3000(const Lines& ls, std::size_t atom_block) {
  for (std::size_t ln = 4; ln < atom_block; ++ln) {
    const std::string_view s = strip_v30(ls[ln]);
    if (!s.starts_with("COUNTS ")) continue;
    Tokens t(s.substr(7));
    const auto atoms = parse_uint(t.next(), ln);
    if (!atoms) return std::unexpected(atoms.error());
    const auto bonds = parse_uint(t.next(), ln);
    if (!bonds) return std::unexpected(bonds.error());
    return Counts{*atoms, *bonds};
  }
  return std::nullopt;
}

std::expected<void, MolError> read_v3000(const Lines& ls, Molecule& m, Notes& notes) {
  const std::size_t n = ls.size();
  std::size_t ln = 4;
  while (ln < n && !contains(ls[ln], "BEGIN ATOM")) ++ln;
  if (ln >= n) return std::unexpected(MolError::unclosed_block("ATOM"));
  const auto counts = read_counts_v3000(ls, ln);
  if (!counts) return std::unexpected(counts.error());
  // Where the blocks hold more or fewer records than the counts say.
  const auto disagree = [&](std::uint64_t read, std::uint64_t said, std::size_t at, std::string_view what) {
    return std::unexpected(MolError::counts_disagree(at, std::string(read > said ? "more " : "fewer ") + std::string(what)));
  };
  IndexMap index;
  std::vector<StatedValence> valences;
  std::uint64_t atoms = 0;
  for (++ln;; ++ln) {
    if (ln >= n) return std::unexpected(MolError::unclosed_block("ATOM"));
    if (contains(ls[ln], "END ATOM")) break;
    if (*counts && ++atoms > (*counts)->atoms) return disagree(atoms, (*counts)->atoms, ln, "atoms");
    if (auto r = read_atom_v3000(ls[ln], ln, m, index, valences); !r) return r;
  }
  if (*counts && atoms < (*counts)->atoms) return disagree(atoms, (*counts)->atoms, ln, "atoms");

  for (++ln; ln < n; ++ln) {
    if (contains(ls[ln], "BEGIN BOND")) break;
    if (contains(ls[ln], "END CTAB")) {
      if (*counts && (*counts)->bonds > 0) return disagree(0, (*counts)->bonds, ln, "bonds");
      return apply_valences(m, valences, {});
    }
  }
  // Neither bonds nor the end of the table: the file was cut short.
  if (ln >= n) return std::unexpected(MolError::unclosed_block("BOND"));

  std::vector<PendingMulti> pending;
  QueryDoubles doubles;
  std::string joined;
  std::uint64_t bonds = 0;
  for (++ln;; ++ln) {
    if (ln >= n) return std::unexpected(MolError::unclosed_block("BOND"));
    if (contains(ls[ln], "END BOND")) break;
    std::string_view s = strip_v30(ls[ln]);
    if (s.ends_with('-') && ln + 1 < n) {
      joined.assign(s);
      while (joined.ends_with('-') && ln + 1 < n) {
        joined.pop_back();
        ++ln;
        joined += strip_v30(ls[ln]);
      }
      s = joined;
    }
    if (*counts && ++bonds > (*counts)->bonds) return disagree(bonds, (*counts)->bonds, ln, "bonds");
    if (auto r = read_bond_v3000(s, ln, m, index, pending, notes, doubles); !r) return r;
  }
  if (*counts && bonds < (*counts)->bonds) return disagree(bonds, (*counts)->bonds, ln, "bonds");
  const auto removed = add_pending_multis(m, pending, index);
  if (!removed) return std::unexpected(removed.error());
  if (auto r = apply_valences(m, valences, doubles); !r) return r;

  for (; ln < n; ++ln) {
    if (contains(ls[ln], "BEGIN COLLECTION")) break;
    if (contains(ls[ln], "END CTAB")) return {};
  }
  if (ln >= n) return {};
  std::string buffer;
  for (++ln; ln < n && !contains(ls[ln], "END COLLECTION"); ++ln) {
    const std::string_view s = strip_v30(ls[ln]);
    if (s.ends_with('-')) {
      buffer += s.substr(0, s.size() - 1);
      continue;
    }
    buffer += s;
    if (auto r = read_collection_entry(buffer, ln, m, index, *removed); !r) return r;
    buffer.clear();
  }
  return {};
}

}  // namespace

std::string_view strip_v30(std::string_view line) {
  line = text::trim_start(line);
  if (line.starts_with("M  V30")) {
    line.remove_prefix(6);
  } else if (line.starts_with("M V30")) {
    line.remove_prefix(5);
  }
  return text::trim(line);
}

std::expected<double, MolError> parse_f64(std::optional<std::string_view> token, std::size_t line) {
  if (!token) return std::unexpected(MolError::ended_early());
  const auto v = text::parse_f64(*token);
  if (!v || !std::isfinite(*v)) return std::unexpected(MolError::bad_number(line, *token));
  return *v;
}

std::expected<std::uint64_t, MolError> parse_uint(std::optional<std::string_view> token, std::size_t line) {
  if (!token) return std::unexpected(MolError::ended_early());
  const auto v = text::parse_int<std::uint64_t>(*token);
  if (!v) return std::unexpected(MolError::bad_number(line, *token));
  return *v;
}

namespace {

// Aromatic bonds that no Kekule structure fits state no structure (a
// pyrrole without its N-H), and SMILES written from them would be refused:
// refused at the atom's line. Atoms take slots in the order of their lines,
// V2000's from line 4, V3000's from the line after "BEGIN ATOM".
std::expected<void, MolError> settle_aromatic(const Lines& ls, bool v3000, Molecule& m) {
  const auto misfit = kekulize::settle_drawn(m);
  if (!misfit) return {};
  std::size_t first = 4;
  if (v3000) {
    while (first < ls.size() && !contains(ls[first], "BEGIN ATOM")) ++first;
    ++first;
  }
  return std::unexpected(MolError::unkekulizable(first + misfit->index));
}

std::expected<Read, MolError> read_molfile(std::string_view input, bool settle) {
  const Lines ls = text::lines(input);
  if (ls.size() < 4) return std::unexpected(MolError::ended_early());
  Read out;
  out.title = std::string(text::trim(ls[0]));
  const bool v3000 = contains(ls[3], "V3000");
  const auto r = v3000 ? read_v3000(ls, out.molecule, out.notes) : read_v2000(ls, out.molecule, out.notes);
  if (!r) return std::unexpected(r.error());
  if (settle)
    if (auto s = settle_aromatic(ls, v3000, out.molecule); !s) return std::unexpected(s.error());
  drop_marks_of_3d(out.molecule);
  return out;
}

}  // namespace

std::expected<Read, MolError> read(std::string_view input) { return read_molfile(input, true); }

std::expected<Read, MolError> read_saved(std::string_view input) { return read_molfile(input, false); }

// ---- V3000 writer ---------------------------------------------------------

namespace {

// A coordinate in file units with four decimals, never "-0.0000".
std::string coordinate(double v) {
  if (!std::isfinite(v) || std::fabs(v) < 0.00005) return "0.0000";
  return text::fixed(v, 4);
}

std::string_view symbol_of(const Atom& a, const std::optional<Query>& q, std::string& scratch) {
  if (a.element.number != 0) {
    const std::string_view sym = a.element.number <= kMaxElement ? a.element.symbol() : std::string_view();
    return sym.empty() ? std::string_view("*") : sym;
  }
  if (!q) return "*";
  scratch = query::molfile_symbol(*q);
  return scratch;
}

// The title on one line, at most 80 characters.
std::string title_line(std::string_view title) {
  std::string out;
  std::size_t pos = 0, count = 0;
  while (pos < title.size() && count < 80) {
    const std::size_t before = pos;
    text::next_char(title, pos);
    const std::string_view ch = title.substr(before, pos - before);
    out += ch == "\r" || ch == "\n" ? std::string_view(" ") : ch;
    ++count;
  }
  return out;
}

// Folds a line of 81 bytes or more into continuation lines ending in "-".
void append_folded(std::string& out, std::string line) {
  while (line.size() >= 81) {
    const std::size_t space = std::string_view(line).substr(0, 78).rfind(' ');
    const std::size_t cut = space == std::string::npos || space < 7 ? 79 : space + 1;
    out.append(line, 0, cut);
    out += "-\n";
    line = "M  V30 " + line.substr(cut);
  }
  out += line;
  out += '\n';
}

int radical_code(Radical r) {
  switch (r) {
    case Radical::Singlet: return 1;
    case Radical::Doublet: return 2;
    case Radical::Triplet: return 3;
    case Radical::None: return 0;
  }
  return 0;
}

// What an atom line states beside an explicit hydrogen count, which other
// programs read as a query rather than as the count.
struct Stated {
  Radical radical = Radical::None;  // implied by a count one or two below the usual one
  std::optional<std::uint32_t> valence;  // bonds plus hydrogens, where readers would give other hydrogens
};

// Per atom slot. A count one or two below what the usual valence gives is a
// radical (RAD), which readers honour; where they would still give the atom
// other hydrogens, the valence is stated too (VAL).
std::vector<Stated> stated_hydrogens(const Molecule& m, const std::vector<AtomId>& ids) {
  std::vector<Stated> stated(m.atom_slots());
  for (AtomId id : ids) {
    const Atom& a = *m.atom(id);
    if (!a.hydrogens || a.element.number == 0) continue;
    Stated& s = stated[id.index];
    if (a.radical == Radical::None) {
      if (const auto usual = valence::usual_hydrogens(m, id)) {
        const int d = std::max(0, static_cast<int>(*usual) - static_cast<int>(*a.hydrogens));
        if (d == 1) s.radical = Radical::Doublet;
        if (d == 2) s.radical = Radical::Triplet;
      }
    }
    const Radical told = s.radical != Radical::None ? s.radical : a.radical;
    s.valence = valence::valence_to_state(m, id, valence::unshared_electrons(told));
  }
  return stated;
}

}  // namespace

std::string write_v3000(const Molecule& m, std::string_view title) {
  const std::vector<AtomId> ids = m.atom_ids();
  // File numbers per atom slot (0: not written).
  std::vector<std::size_t> number(m.atom_slots(), 0);
  for (std::size_t i = 0; i < ids.size(); ++i) number[ids[i].index] = i + 1;
  const auto number_of = [&](AtomId a) -> std::size_t { return m.is_live(a) ? number[a.index] : 0; };

  const std::vector<Stated> stated = stated_hydrogens(m, ids);

  std::vector<const MultiBond*> multis;
  for (const MultiBond* mb : m.multis()) {
    bool live = m.is_live(mb->centre);
    for (AtomId x : mb->members) live = live && m.is_live(x);
    if (live) multis.push_back(mb);
  }
  const std::size_t natoms = ids.size();
  const std::size_t nbonds = m.bond_count();

  std::string out;
  out.reserve(256 + 64 * (natoms + nbonds));
  auto to = std::back_inserter(out);
  out += title_line(title);
  out += "\n  kelvane\n\n  0  0  0  0  0  0  0  0  0  0999 V3000\nM  V30 BEGIN CTAB\n";
  fmt::format_to(to, "M  V30 COUNTS {} {} 0 0 0\n", natoms + multis.size(), nbonds + multis.size());
  out += "M  V30 BEGIN ATOM\n";
  std::string scratch;
  for (std::size_t i = 0; i < natoms; ++i) {
    const Atom& a = *m.atom(ids[i]);
    const std::optional<Query> q = a.element.number == 0 && a.label ? query::parse(*a.label) : std::nullopt;
    fmt::format_to(to, "M  V30 {} {} {} {} 0.0000 {}", i + 1, symbol_of(a, q, scratch), coordinate(a.x / 19.2),
                   coordinate(a.y / -19.2), a.map.value_or(0));
    if (a.charge != 0) fmt::format_to(to, " CHG={}", static_cast<int>(a.charge));
    if (a.isotope) fmt::format_to(to, " MASS={}", *a.isotope);
    const Stated& st = stated[ids[i].index];
    const Radical rad = st.radical != Radical::None ? st.radical : a.radical;
    if (rad != Radical::None) fmt::format_to(to, " RAD={}", radical_code(rad));
    // VAL=0 would mean "not stated"; no valence at all is -1.
    if (st.valence) fmt::format_to(to, " VAL={}", *st.valence == 0 ? -1 : static_cast<std::int64_t>(*st.valence));
    if (q && q->kind == Query::Kind::RGroup) fmt::format_to(to, " RGROUPS=(1 {})", q->number);
    if (a.query.ring == 0) out += " RBCNT=-1";
    if (a.query.ring == 2) fmt::format_to(to, " RBCNT={}", static_cast<int>(a.query.ring_count));
    if (a.query.degree) fmt::format_to(to, " SUBST={}", *a.query.degree == 0 ? -1 : static_cast<int>(*a.query.degree));
    if (a.hydrogens && a.element.number != 0) fmt::format_to(to, " HCOUNT={}", static_cast<int>(*a.hydrogens));
    out += '\n';
  }
  for (std::size_t k = 0; k < multis.size(); ++k) {
    double sx = 0.0, sy = 0.0;
    std::size_t count = 0;
    for (AtomId x : multis[k]->members) {
      const Atom& a = *m.atom(x);
      sx += a.x;
      sy += a.y;
      ++count;
    }
    const double div = static_cast<double>(std::max<std::size_t>(count, 1));
    fmt::format_to(to, "M  V30 {} * {} {} 0.0000 0\n", natoms + k + 1, coordinate(sx / div / 19.2),
                   coordinate(sy / div / -19.2));
  }
  out += "M  V30 END ATOM\n";

  if (nbonds + multis.size() > 0) {
    out += "M  V30 BEGIN BOND\n";
    std::size_t bond_number = 0;
    for (BondId id : m.bond_ids()) {
      const Bond& b = *m.bond(id);
      const std::size_t first = number_of(b.first);
      const std::size_t second = number_of(b.second);
      if (first == 0 || second == 0) continue;
      int type = 1;
      switch (b.order) {
        case BondOrder::Single: type = 1; break;
        case BondOrder::Double: type = 2; break;
        case BondOrder::Triple: type = 3; break;
        case BondOrder::Quadruple: type = 4; break;
        case BondOrder::Aromatic: type = 4; break;
        case BondOrder::Dative: type = 9; break;
        case BondOrder::Hydrogen: type = 10; break;
      }
      fmt::format_to(to, "M  V30 {} {} {} {}", ++bond_number, type, first, second);
      switch (b.stereo) {
        case BondStereo::Wedge:
        case BondStereo::HollowWedge: out += " CFG=1"; break;
        case BondStereo::Hash: out += " CFG=3"; break;
        case BondStereo::Wavy: out += " CFG=2"; break;
        case BondStereo::Plain:
        case BondStereo::Bold: break;
      }
      out += '\n';
    }
    for (std::size_t k = 0; k < multis.size(); ++k) {
      const MultiBond& mb = *multis[k];
      std::string line = fmt::format("M  V30 {} {} {} {} ENDPTS=({}", ++bond_number, mb.three_centre ? 1 : 9,
                                     number_of(mb.centre), natoms + k + 1, mb.members.size());
      for (AtomId x : mb.members) fmt::format_to(std::back_inserter(line), " {}", number_of(x));
      line += ") ATTACH=ALL";
      append_folded(out, std::move(line));
    }
    out += "M  V30 END BOND\n";
  }

  std::map<std::string, std::vector<std::size_t>> collections;
  for (std::size_t i = 0; i < natoms; ++i) {
    const auto& g = m.atom(ids[i])->stereo_group;
    if (!g) continue;
    std::string name;
    switch (g->kind) {
      case StereoGroup::Kind::Absolute: name = "MDLV30/STEABS"; break;
      case StereoGroup::Kind::And: name = fmt::format("MDLV30/STERAC{}", static_cast<int>(g->number)); break;
      case StereoGroup::Kind::Or: name = fmt::format("MDLV30/STEREL{}", static_cast<int>(g->number)); break;
    }
    collections[name].push_back(i + 1);
  }
  if (!collections.empty()) {
    out += "M  V30 BEGIN COLLECTION\n";
    for (const auto& [name, atoms] : collections)
      fmt::format_to(to, "M  V30 {} ATOMS=({} {})\n", name, atoms.size(), fmt::join(atoms, " "));
    out += "M  V30 END COLLECTION\n";
  }
  out += "M  V30 END CTAB\nM  END\n";
  return out;
}

}  // namespace kelvane::formats::molfile
