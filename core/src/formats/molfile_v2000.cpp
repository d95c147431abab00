// Reading a V2000 molfile: the counts line, atom lines by their columns or
// as fields, bond lines of either form, and the property lines up to
// "M  END" (charges, isotopes, radicals, R-groups, atom lists). What both
// readers share is in molfile.cpp.
#include "formats/molfile.h"

#include <algorithm>
#include <limits>
#include <map>
#include <vector>

#include "chem/isotopes.h"
#include "chem/query.h"
#include "formats/molfile_parts.h"
#include "text/text.h"

namespace kelvane::formats::molfile {

using namespace detail;

namespace {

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

// V2000's valence field: 1 to 14 is the valence, 15 none at all. Blank, 0
// ("not stated") and values that do not read are passed over, as hydrogen
// counts are.
std::optional<std::uint8_t> valence_of_field(std::string_view token) {
  const auto v = text::parse_int<std::uint8_t>(token);
  if (!v || *v == 0 || *v > 15) return std::nullopt;
  return *v == 15 ? 0 : *v;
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

}  // namespace

namespace detail {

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

}  // namespace detail

}  // namespace kelvane::formats::molfile
