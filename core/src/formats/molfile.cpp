#include "formats/molfile.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "chem/isotopes.h"
#include "chem/query.h"
#include "chem/valence.h"
#include "text/text.h"

namespace kelvane {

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
  std::string_view what;
  switch (type) {
    case 5: what = "5 (single or double) was read as a single bond"; break;
    case 6: what = "6 (single or aromatic) was read as a single bond"; break;
    case 7: what = "7 (double or aromatic) was read as a double bond"; break;
    case 8: what = "8 (any bond) was read as a single bond"; break;
    default: return;
  }
  notes.push_back(fmt::format("line {}: bond type {}", ln, what));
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

// The coordinates of an atom line in file units. One too large to scale to
// drawing units is refused: it would otherwise become infinite and be written
// back as 0.
std::expected<Position, MolError> read_xyz(Tokens& t, std::size_t ln) {
  Position p;
  for (double* v : {&p.x, &p.y, &p.z}) {
    const auto token = t.next();
    const auto parsed = parse_f64(token, ln);
    if (!parsed) return std::unexpected(parsed.error());
    if (!std::isfinite(19.2 * *parsed)) return std::unexpected(MolError::bad_number(ln, *token));
    *v = *parsed;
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

// ---- V2000 ---------------------------------------------------------------

// The trimmed unsigned field at bytes [from, from + len) of a line.
template <typename T>
std::optional<T> field(std::string_view line, std::size_t from, std::size_t len) {
  if (line.size() < from) return std::nullopt;
  return text::parse_int<T>(text::trim(line.substr(from, len)));
}

// "M  CHG", "M  ISO", "M  RAD": a count, then up to that many pairs of atom
// number and value. The first incomplete or malformed pair ends the line.
template <typename V, typename Apply>
void property_pairs(std::string_view rest, std::size_t atom_count, Apply apply) {
  Tokens t(rest);
  const auto count_token = t.next();
  if (!count_token) return;
  const auto count = text::parse_int<std::uint64_t>(*count_token);
  if (!count) return;
  for (std::uint64_t i = 0; i < *count; ++i) {
    const auto atom_token = t.next();
    const auto value_token = t.next();
    if (!atom_token || !value_token) return;
    const auto atom = text::parse_int<std::uint64_t>(*atom_token);
    const auto value = text::parse_int<V>(*value_token);
    if (!atom || !value) return;
    if (*atom >= 1 && *atom <= atom_count) apply(static_cast<std::size_t>(*atom - 1), *value);
  }
}

// The old mass-difference column counts from the element's most abundant
// isotope, as other readers take it; "M  ISO" lines still win.
std::optional<std::uint16_t> isotope_of_difference(Element element, std::optional<std::string_view> token) {
  if (!token || element.number == 0) return std::nullopt;
  const auto difference = text::parse_int<std::int32_t>(*token);
  if (!difference || *difference == 0) return std::nullopt;
  const auto base = isotopes::most_abundant_mass_number(element.number);
  if (!base) return std::nullopt;
  const std::int32_t mass = static_cast<std::int32_t>(*base) + *difference;
  if (mass < 1 || mass > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(mass);
}

// Whether an atom line keeps the fixed columns: x, y and z ten bytes wide
// each, then a space.
bool fixed_atom_columns(std::string_view line) {
  if (line.size() < 31 || line[30] != ' ') return false;
  for (std::size_t at = 0; at < 30; at += 10)
    if (!text::parse_f64(text::trim(line.substr(at, 10)))) return false;
  return true;
}

// The atom-map number: bytes 61-63 of a line in fixed columns (a three-digit
// number touches the column before it), else the fourteenth field. `t` has
// read up to the charge code.
std::optional<std::uint16_t> atom_map_v2000(std::string_view line, Tokens t) {
  if (line.size() >= 63 && fixed_atom_columns(line)) return field<std::uint16_t>(line, 60, 3);
  // Parity, hydrogen count, stereo care, valence, H0 and two unused fields
  // come first.
  std::optional<std::string_view> token;
  for (int skipped = 0; skipped < 8; ++skipped) token = t.next();
  if (!token) return std::nullopt;
  return text::parse_int<std::uint16_t>(*token);
}

// An atom list of V2000: the atom stands for one of the members, or, when
// negated, for any element but them.
struct AtomList {
  bool negated = false;
  std::vector<Element> members;
};

// "M  ALS": an atom number, a member count, "T" for a negated list (else
// "F"), then the members' symbols. Lines for one atom add up; a line for an
// atom not drawn as "L", or one that does not parse, is passed over.
std::expected<void, MolError> read_atom_list(std::string_view rest, std::size_t ln, const std::vector<char>& is_list,
                                             std::map<std::size_t, AtomList>& lists) {
  Tokens t(rest);
  const auto atom_token = t.next(), count_token = t.next(), flag = t.next();
  if (!atom_token || !count_token || !flag) return {};
  const auto atom = text::parse_int<std::uint64_t>(*atom_token);
  const auto count = text::parse_int<std::uint64_t>(*count_token);
  if (!atom || !count || *atom < 1 || *atom > is_list.size() || !is_list[*atom - 1]) return {};
  AtomList& list = lists[static_cast<std::size_t>(*atom - 1)];
  list.negated = *flag == "T";
  for (std::uint64_t k = 0; k < *count; ++k) {
    const auto symbol = t.next();
    if (!symbol) break;
    const auto e = Element::from_symbol(*symbol);
    if (!e || e->number == 0) return std::unexpected(MolError::unknown_element(ln, *symbol));
    list.members.push_back(*e);
  }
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

std::expected<void, MolError> read_v2000(const Lines& ls, Molecule& m, Notes& notes) {
  const std::string_view counts = ls[3];
  std::uint64_t na = 0, nb = 0;
  bool fixed_counts = false;
  if (counts.size() >= 6) {
    const auto a = field<std::uint64_t>(counts, 0, 3);
    const auto b = field<std::uint64_t>(counts, 3, 3);
    if (a && b) {
      na = *a;
      nb = *b;
      fixed_counts = true;
    }
  }
  if (!fixed_counts) {
    Tokens t(counts);
    const auto a = t.next();
    if (!a) return std::unexpected(MolError::no_counts_line());
    const auto av = text::parse_int<std::uint64_t>(*a);
    if (!av) return std::unexpected(MolError::no_counts_line());
    na = *av;
    const auto b = t.next();
    nb = b ? text::parse_int<std::uint64_t>(*b).value_or(0) : 0;
  }

  static constexpr std::int8_t kChargeOfCode[8] = {0, 3, 2, 1, 0, -1, -2, -3};
  std::vector<AtomId> ids;
  std::vector<char> is_list;
  for (std::uint64_t i = 0; i < na; ++i) {
    const std::size_t ln = 4 + static_cast<std::size_t>(i);
    if (ln >= ls.size()) return std::unexpected(MolError::ended_early());
    Tokens t(ls[ln]);
    const auto position = read_xyz(t, ln);
    if (!position) return std::unexpected(position.error());
    const auto symbol = t.next();
    if (!symbol) return std::unexpected(MolError::ended_early());
    const auto difference = t.next();
    std::int8_t charge = 0;
    if (const auto code_token = t.next()) {
      const auto code = text::parse_int<std::int64_t>(*code_token);
      if (code && *code >= 0 && *code <= 7) charge = kChargeOfCode[*code];
    }
    Atom a;
    if (const auto map = atom_map_v2000(ls[ln], t); map && *map != 0) a.map = *map;
    const std::string_view sym = *symbol;
    if (sym == "*" || sym == "R") {
      a.element = Element(0);
    } else if (sym == "A" || sym == "M" || sym == "Q" || sym == "X") {
      a.element = Element(0);
      a.label = std::string(sym);
    } else if (sym.starts_with("R#") || sym == "L") {
      // "L" is an atom list, whose members an "M  ALS" line gives.
      a.element = Element(0);
    } else if (const auto e = Element::from_symbol(sym)) {
      a.element = *e;
    } else {
      return std::unexpected(MolError::unknown_element(ln, sym));
    }
    a.charge = charge;
    a.isotope = isotope_of_difference(a.element, difference);
    place(a, *position);
    ids.push_back(m.add_atom(std::move(a)));
    is_list.push_back(sym == "L");
  }

  const std::size_t bond_start = 4 + ids.size();
  for (std::uint64_t j = 0; j < nb; ++j) {
    const std::size_t ln = bond_start + static_cast<std::size_t>(j);
    if (ln >= ls.size()) return std::unexpected(MolError::ended_early());
    const std::string_view line = ls[ln];
    std::optional<std::uint64_t> first, second;
    std::uint8_t type = 1;
    bool fixed_form = false;
    if (line.size() >= 9) {
      first = field<std::uint64_t>(line, 0, 3);
      second = field<std::uint64_t>(line, 3, 3);
      const auto ty = field<std::uint8_t>(line, 6, 3);
      if (first && second && ty) {
        type = *ty;
        fixed_form = true;
      }
    }
    if (!fixed_form) {
      Tokens t(line);
      const auto ft = t.next();
      first = ft ? text::parse_int<std::uint64_t>(*ft) : std::nullopt;
      if (!first) return std::unexpected(MolError::ended_early());
      const auto st = t.next();
      second = st ? text::parse_int<std::uint64_t>(*st) : std::nullopt;
      if (!second) return std::unexpected(MolError::ended_early());
      const auto tt = t.next();
      type = tt ? text::parse_int<std::uint8_t>(*tt).value_or(1) : 1;
    }
    const std::uint8_t stereo = line.size() >= 12 ? field<std::uint8_t>(line, 9, 3).value_or(0) : 0;
    const bool bad_first = *first == 0 || *first > na;
    const bool bad_second = *second == 0 || *second > na;
    if (bad_first || bad_second) {
      const std::uint64_t missing = bad_first && bad_second ? std::max(*first, *second) : bad_first ? *first : *second;
      return std::unexpected(MolError::bad_atom_reference(ln, missing));
    }
    BondOrder order = order_of_type(type);
    BondStereo mark = BondStereo::Plain;
    if (type == 2 && stereo == 3) {
      order = BondOrder::Double;
      mark = BondStereo::Wavy;
    } else if (stereo == 1) {
      mark = BondStereo::Wedge;
    } else if (stereo == 4) {
      mark = BondStereo::Wavy;
    } else if (stereo == 6) {
      mark = BondStereo::Hash;
    }
    if (m.add_bond(ids[*first - 1], ids[*second - 1], order, mark)) note_query_bond(type, ln, notes);
  }

  // Property lines run to the first "M  END"; in an SD file what follows
  // belongs to later records.
  std::map<std::size_t, AtomList> lists;
  for (std::size_t ln = bond_start + static_cast<std::size_t>(nb); ln < ls.size(); ++ln) {
    const std::string_view line = ls[ln];
    if (line.starts_with("M  END")) break;
    if (line.starts_with("M  ALS")) {
      if (auto r = read_atom_list(line.substr(6), ln, is_list, lists); !r) return r;
    }
    if (line.starts_with("M  CHG")) {
      property_pairs<std::int8_t>(line.substr(6), ids.size(),
                                  [&](std::size_t i, std::int8_t v) { m.atom_mut(ids[i])->charge = v; });
    } else if (line.starts_with("M  ISO")) {
      property_pairs<std::uint16_t>(line.substr(6), ids.size(),
                                    [&](std::size_t i, std::uint16_t v) { m.atom_mut(ids[i])->isotope = v; });
    } else if (line.starts_with("M  RAD")) {
      property_pairs<std::uint16_t>(line.substr(6), ids.size(),
                                    [&](std::size_t i, std::uint16_t v) { m.atom_mut(ids[i])->radical = radical_of_code(v); });
    } else if (line.starts_with("M  RGP")) {
      // The R-group number is kept as the label, as V3000's RGROUPS is.
      property_pairs<std::uint32_t>(line.substr(6), ids.size(),
                                    [&](std::size_t i, std::uint32_t v) { m.atom_mut(ids[i])->label = "R" + std::to_string(v); });
    }
  }
  apply_atom_lists(lists, ids, m);
  return {};
}

// ---- V3000 ---------------------------------------------------------------

using IndexMap = std::unordered_map<std::uint64_t, AtomId>;

// A value that must fit one byte; anything else is malformed.
std::optional<std::uint8_t> byte_value(std::int64_t v) {
  if (v < 0 || v > 255) return std::nullopt;
  return static_cast<std::uint8_t>(v);
}

std::expected<void, MolError> read_atom_v3000(std::string_view raw, std::size_t ln, Molecule& m, IndexMap& index) {
  const std::string_view s = strip_v30(raw);
  Tokens t(s);
  const auto idx = parse_uint(t.next(), ln);
  if (!idx) return std::unexpected(idx.error());
  const auto symbol = t.next();
  if (!symbol) return std::unexpected(MolError::ended_early());
  const auto position = read_xyz(t, ln);
  if (!position) return std::unexpected(position.error());
  Atom a;
  if (const auto map_token = t.next()) {
    const std::uint16_t map = text::parse_int<std::uint16_t>(*map_token).value_or(0);
    if (map != 0) a.map = map;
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
  } else if (const auto e = Element::from_symbol(sym)) {
    a.element = *e;
  } else {
    return std::unexpected(MolError::unknown_element(ln, sym));
  }

  for (auto tok = t.next(); tok; tok = t.next()) {
    const std::size_t eq = tok->find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = tok->substr(0, eq);
    const std::string_view value = tok->substr(eq + 1);
    if (key == "CHG") {
      a.charge = text::parse_int<std::int8_t>(value).value_or(0);
    } else if (key == "RAD") {
      a.radical = value == "1" ? Radical::Singlet : value == "2" ? Radical::Doublet : value == "3" ? Radical::Triplet : Radical::None;
    } else if (key == "MASS") {
      a.isotope = text::parse_int<std::uint16_t>(value);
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
    if (const auto second = rt.next())
      if (const auto n = text::parse_int<std::uint32_t>(*second)) a.label = "R" + std::to_string(*n);
  }

  // Bonds and collections name atoms by index: a repeated one would leave
  // the earlier atom unreachable.
  if (index.contains(*idx)) return std::unexpected(MolError::repeated_atom_index(ln, *idx));
  place(a, *position);
  index[*idx] = m.add_atom(std::move(a));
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

std::expected<void, MolError> read_bond_v3000(std::string_view s, std::size_t ln, Molecule& m, const IndexMap& index,
                                              std::vector<PendingMulti>& pending, Notes& notes) {
  Tokens t(s);
  const auto idx = parse_uint(t.next(), ln);
  if (!idx) return std::unexpected(idx.error());
  const auto type_token = t.next();
  if (!type_token) return std::unexpected(MolError::ended_early());
  const auto type = text::parse_int<std::uint8_t>(*type_token);
  if (!type) return std::unexpected(MolError::bad_number(ln, *type_token));
  const auto first = parse_uint(t.next(), ln);
  if (!first) return std::unexpected(first.error());
  const auto second = parse_uint(t.next(), ln);
  if (!second) return std::unexpected(second.error());
  std::uint8_t cfg = 0;
  for (auto tok = t.next(); tok; tok = t.next())
    if (tok->starts_with("CFG=")) cfg = text::parse_int<std::uint8_t>(tok->substr(4)).value_or(0);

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
    std::string_view inside = s.substr(endpts + 8);
    inside = inside.substr(0, inside.find(')'));
    Tokens mt(inside);
    mt.next();  // the count
    std::vector<AtomId> members;
    bool all_found = true;
    for (auto tok = mt.next(); tok; tok = mt.next()) {
      const auto n = text::parse_int<std::uint64_t>(*tok);
      if (!n) continue;
      const auto it = index.find(*n);
      if (it == index.end()) {
        all_found = false;
        continue;
      }
      members.push_back(it->second);
    }
    const bool star_a = is_star(m, a);
    const bool star_b = is_star(m, b);
    if ((star_a || star_b) && members.size() >= 2 && all_found) {
      const bool centre_is_a = !star_a || star_b;
      pending.push_back(PendingMulti{a, b, centre_is_a ? a : b, centre_is_a ? b : a, *type, cfg, std::move(members)});
      return {};
    }
  }
  if (m.bond_between(a, b)) return std::unexpected(MolError::repeated_bond(ln, *first, *second));
  m.add_bond(a, b, order_of_type(*type), stereo_of_cfg(cfg));
  note_query_bond(*type, ln, notes);
  return {};
}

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

void add_pending_multis(Molecule& m, const std::vector<PendingMulti>& pending, IndexMap& index) {
  bool removed = false;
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
      if (m.bonds_of(p.star).empty() && m.remove_atom(p.star)) removed = true;
    } else if (!same_multi_exists(m, p.centre, p.members)) {
      // Keep what the line says as an ordinary bond rather than lose it.
      m.add_bond(p.first, p.second, order_of_type(p.type), stereo_of_cfg(p.cfg));
    }
  }
  // Collections name atoms by index: a removed star must never be reached.
  if (removed) std::erase_if(index, [&](const auto& entry) { return !m.atom(entry.second); });
}

std::optional<StereoGroup> group_of_name(std::string_view name) {
  if (name == "STEABS") return StereoGroup::absolute();
  if (name.starts_with("STERAC"))
    if (const auto n = text::parse_int<std::uint8_t>(name.substr(6))) return StereoGroup::and_group(*n);
  if (name.starts_with("STEREL"))
    if (const auto n = text::parse_int<std::uint8_t>(name.substr(6))) return StereoGroup::or_group(*n);
  return std::nullopt;
}

void read_collection_entry(std::string_view entry, Molecule& m, const IndexMap& index) {
  entry = text::trim(entry);
  if (!entry.starts_with("MDLV30/") || entry.size() < 7) return;
  const std::string_view after = entry.substr(7);
  const std::size_t space = after.find(' ');
  const std::string_view name = after.substr(0, space);
  const std::string_view rest = space == std::string_view::npos ? std::string_view() : text::trim(after.substr(space + 1));
  const auto group = group_of_name(name);
  if (!group) return;
  if (!rest.starts_with("ATOMS=(") || !rest.ends_with(")") || rest.size() < 8) return;
  Tokens t(rest.substr(7, rest.size() - 8));
  t.next();  // the count
  for (auto tok = t.next(); tok; tok = t.next()) {
    const auto n = text::parse_int<std::uint64_t>(*tok);
    if (!n) continue;
    const auto it = index.find(*n);
    if (it == index.end()) continue;
    if (Atom* atom = m.atom_mut(it->second)) atom->stereo_group = *group;
  }
}

std::expected<void, MolError> read_v3000(const Lines& ls, Molecule& m, Notes& notes) {
  const std::size_t n = ls.size();
  std::size_t ln = 4;
  while (ln < n && !contains(ls[ln], "BEGIN ATOM")) ++ln;
  if (ln >= n) return std::unexpected(MolError::unclosed_block("ATOM"));
  IndexMap index;
  for (++ln;; ++ln) {
    if (ln >= n) return std::unexpected(MolError::unclosed_block("ATOM"));
    if (contains(ls[ln], "END ATOM")) break;
    if (auto r = read_atom_v3000(ls[ln], ln, m, index); !r) return r;
  }

  for (++ln; ln < n; ++ln) {
    if (contains(ls[ln], "BEGIN BOND")) break;
    if (contains(ls[ln], "END CTAB")) return {};
  }
  // Neither bonds nor the end of the table: the file was cut short.
  if (ln >= n) return std::unexpected(MolError::unclosed_block("BOND"));

  std::vector<PendingMulti> pending;
  std::string joined;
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
    if (auto r = read_bond_v3000(s, ln, m, index, pending, notes); !r) return r;
  }
  add_pending_multis(m, pending, index);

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
    read_collection_entry(buffer, m, index);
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

std::expected<Read, MolError> read(std::string_view input) {
  const Lines ls = text::lines(input);
  if (ls.size() < 4) return std::unexpected(MolError::ended_early());
  Read out;
  out.title = std::string(text::trim(ls[0]));
  const auto r = contains(ls[3], "V3000") ? read_v3000(ls, out.molecule, out.notes)
                                          : read_v2000(ls, out.molecule, out.notes);
  if (!r) return std::unexpected(r.error());
  return out;
}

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

int unshared_electrons(Radical r) {
  switch (r) {
    case Radical::None: return 0;
    case Radical::Doublet: return 1;
    case Radical::Singlet:
    case Radical::Triplet: return 2;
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
    s.valence = valence::valence_to_state(m, id, unshared_electrons(s.radical != Radical::None ? s.radical : a.radical));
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
