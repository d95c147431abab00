// Reading a V3000 molfile: the atom block with its keywords, the bond block
// with continuation lines and multi-centre bonds, and the enhanced-stereo
// collections. What both readers share is in molfile.cpp.
#include "formats/molfile.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "chem/query.h"
#include "formats/molfile_parts.h"
#include "text/text.h"

namespace kelvane::formats::molfile {

using namespace detail;

namespace {

// A value that must fit one byte; anything else is malformed.
std::optional<std::uint8_t> byte_value(std::int64_t v) {
  if (v < 0 || v > 255) return std::nullopt;
  return static_cast<std::uint8_t>(v);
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

}  // namespace

namespace detail {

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

}  // namespace detail

}  // namespace kelvane::formats::molfile
