#include "formats/smiles.h"

#include <algorithm>
#include <array>
#include <optional>

#include "kekulize.h"
#include "rings.h"
#include "text.h"

namespace kelvane::formats::smiles {

std::string message(const SmilesError& e) {
  const std::string pos = "position " + std::to_string(e.position) + ": ";
  switch (e.kind) {
    case SmilesError::Kind::Unexpected:
      return pos + "unexpected " + text::debug_char(e.character);
    case SmilesError::Kind::UnclosedBranch:
      return pos + "'(' was never closed";
    case SmilesError::Kind::UnopenedBranch:
      return pos + "')' with no '('";
    case SmilesError::Kind::UnclosedRing:
      return "ring bond " + std::to_string(static_cast<int>(e.ring)) + " was never closed";
    case SmilesError::Kind::UnknownElement:
      return pos + "unknown element " + text::debug(e.text);
    case SmilesError::Kind::UnclosedBracket:
      return pos + "'[' was never closed";
    case SmilesError::Kind::Empty:
      return "empty SMILES";
  }
  return {};
}

namespace {

bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool is_lower(char32_t c) { return c >= U'a' && c <= U'z'; }
bool is_upper(char32_t c) { return c >= U'A' && c <= U'Z'; }
bool is_letter(char32_t c) { return is_lower(c) || is_upper(c); }
char32_t to_upper(char32_t c) { return is_lower(c) ? c - U'a' + U'A' : c; }

std::string utf8(char32_t c) {
  std::string s;
  text::append_utf8(s, c);
  return s;
}

std::optional<Element> element_of(char32_t first, std::optional<char32_t> second = std::nullopt) {
  std::string sym = utf8(first);
  if (second) text::append_utf8(sym, *second);
  return Element::from_symbol(sym);
}

// Single letters of the organic subset ("Cl" and "Br" are read as pairs).
bool organic_subset(Element e) {
  switch (e.number) {
    case 5:   // B
    case 6:   // C
    case 7:   // N
    case 8:   // O
    case 9:   // F
    case 15:  // P
    case 16:  // S
    case 53:  // I
      return true;
    default:
      return false;
  }
}

// Reads ASCII digits at `i`, accumulating with saturation at `limit`.
std::uint32_t read_number(const std::u32string_view s, std::size_t& i, std::uint32_t limit) {
  std::uint32_t v = 0;
  while (i < s.size() && is_digit(s[i])) {
    v = std::min<std::uint32_t>(limit, v * 10 + static_cast<std::uint32_t>(s[i] - U'0'));
    ++i;
  }
  return v;
}

enum class Mark : std::uint8_t { Up, Down };  // '/' and '\'

struct Direction {
  AtomId from, to;
  Mark mark;
};

// One neighbour entry of a stereocentre, in text order.
struct Entry {
  enum class Kind : std::uint8_t { Atom, Hydrogen, RingPlaceholder };
  Kind kind = Kind::Atom;
  AtomId atom{};
  std::uint8_t ring = 0;
};

struct Centre {
  AtomId atom{};
  std::uint8_t parity = 0;
  std::vector<Entry> entries;
};

struct OpenRing {
  AtomId atom{};
  bool aromatic = false;
  std::optional<BondOrder> symbol;
  std::optional<Mark> mark;
};

// What a bracket atom states beyond its element.
struct BracketAtom {
  Atom atom;
  bool aromatic = false;
  std::optional<std::uint8_t> parity;
};

struct Reader {
  std::u32string_view body;
  Molecule mol;
  std::optional<AtomId> current;
  bool aromatic = false;
  std::optional<BondOrder> pending;
  std::optional<Mark> pending_mark;
  std::vector<std::pair<AtomId, bool>> branches;
  std::vector<std::size_t> branch_positions;
  std::array<std::optional<OpenRing>, 100> open{};
  std::vector<Direction> directions;
  std::vector<Centre> centres;
  std::vector<std::int32_t> centre_of;  // per atom slot, index into centres or -1

  Centre* centre(AtomId a) {
    if (a.index >= centre_of.size() || centre_of[a.index] < 0) return nullptr;
    return &centres[static_cast<std::size_t>(centre_of[a.index])];
  }

  void add_atom(Atom atom, bool is_aromatic, std::optional<std::uint8_t> parity = std::nullopt,
                bool one_hydrogen = false) {
    const AtomId id = mol.add_atom(std::move(atom));
    centre_of.push_back(-1);
    if (parity) {
      Centre c{id, *parity, {}};
      if (current) c.entries.push_back({Entry::Kind::Atom, *current, 0});
      if (one_hydrogen) c.entries.push_back({Entry::Kind::Hydrogen, {}, 0});
      centre_of.back() = static_cast<std::int32_t>(centres.size());
      centres.push_back(std::move(c));
    }
    const std::optional<Mark> mark = pending_mark;
    pending_mark.reset();
    if (current) {
      const BondOrder order =
          pending ? *pending : (aromatic && is_aromatic ? BondOrder::Aromatic : BondOrder::Single);
      if (mol.add_bond(*current, id, order, BondStereo::Plain)) {
        if (mark) directions.push_back({*current, id, *mark});
        if (Centre* c = centre(*current)) c->entries.push_back({Entry::Kind::Atom, id, 0});
      }
    }
    pending.reset();
    current = id;
    aromatic = is_aromatic;
  }

  std::optional<SmilesError> ring_bond(std::uint8_t n, std::size_t p) {
    const std::optional<Mark> mark = pending_mark;
    pending_mark.reset();
    if (!current) return SmilesError::unexpected(p, body[p]);
    if (open[n]) {
      const OpenRing o = *open[n];
      open[n].reset();
      const BondOrder order = pending          ? *pending
                              : o.symbol       ? *o.symbol
                              : (o.aromatic && aromatic) ? BondOrder::Aromatic
                                                          : BondOrder::Single;
      pending.reset();
      const bool added = mol.add_bond(o.atom, *current, order, BondStereo::Plain).has_value();
      if (added) {
        if (mark)
          directions.push_back({*current, o.atom, *mark});
        else if (o.mark)
          directions.push_back({o.atom, *current, *o.mark});
      }
      if (Centre* c = centre(o.atom)) {
        auto it = std::find_if(c->entries.begin(), c->entries.end(), [n](const Entry& e) {
          return e.kind == Entry::Kind::RingPlaceholder && e.ring == n;
        });
        if (it != c->entries.end()) {
          // A refused ring bond joins nothing: its place goes away.
          if (added)
            *it = {Entry::Kind::Atom, *current, 0};
          else
            c->entries.erase(it);
        }
      }
      if (added)
        if (Centre* c = centre(*current)) c->entries.push_back({Entry::Kind::Atom, o.atom, 0});
      return std::nullopt;
    }
    open[n] = OpenRing{*current, aromatic, pending, mark};
    pending.reset();
    if (Centre* c = centre(*current)) c->entries.push_back({Entry::Kind::RingPlaceholder, {}, n});
    return std::nullopt;
  }

  // The content of a bracket atom opened at `p`, between '[' and ']'.
  std::expected<BracketAtom, SmilesError> bracket(std::size_t p, std::u32string_view s) {
    BracketAtom out;
    std::size_t i = 0;
    if (i < s.size() && is_digit(s[i])) out.atom.isotope = static_cast<std::uint16_t>(read_number(s, i, 65535));
    if (i >= s.size()) return std::unexpected(SmilesError::unknown_element(p, {}));

    const char32_t first = s[i];
    if (first == U'*') {
      out.atom.element = Element(0);
      ++i;
    } else {
      std::optional<Element> e;
      if (i + 1 < s.size() && is_lower(s[i + 1])) {
        e = element_of(to_upper(first), s[i + 1]);
        if (e) i += 2;
      }
      if (!e) {
        e = element_of(to_upper(first));
        if (!e) return std::unexpected(SmilesError::unknown_element(p, utf8(first)));
        ++i;
      }
      out.atom.element = *e;
      out.aromatic = is_lower(first);
    }

    std::optional<std::uint8_t> hydrogens;
    while (i < s.size()) {
      const char32_t c = s[i];
      if (c == U'+' || c == U'-') {
        const std::int32_t sign = c == U'+' ? 1 : -1;
        std::uint32_t size = 0;
        if (i + 1 < s.size() && is_digit(s[i + 1])) {
          ++i;
          size = read_number(s, i, 127);
        } else {
          while (i < s.size() && (s[i] == U'+' || s[i] == U'-')) {
            size = std::min<std::uint32_t>(127, size + 1);
            ++i;
          }
        }
        out.atom.charge = static_cast<std::int8_t>(sign * static_cast<std::int32_t>(size));
      } else if (c == U'H') {
        ++i;
        hydrogens = (i < s.size() && is_digit(s[i])) ? static_cast<std::uint8_t>(read_number(s, i, 255)) : 1;
      } else if (c == U'@') {
        std::size_t run = 0;
        while (i < s.size() && s[i] == U'@') {
          ++run;
          ++i;
        }
        if (i < s.size() && is_letter(s[i]) && s[i] != U'H') {
          // A chirality class (TH, AL, SP, TB, OH) and its number.
          for (int k = 0; k < 2 && i < s.size() && is_letter(s[i]); ++k) ++i;
          while (i < s.size() && is_digit(s[i])) ++i;
        } else {
          out.parity = run == 1 ? 1 : 0;
        }
      } else if (c == U':') {
        ++i;
        const std::uint32_t cls = read_number(s, i, 65535);
        if (cls != 0) out.atom.map = static_cast<std::uint16_t>(cls);
      } else {
        ++i;
      }
    }
    out.atom.hydrogens = hydrogens.value_or(0);
    return out;
  }

  std::optional<SmilesError> run() {
    const std::size_t n = body.size();
    std::size_t i = 0;
    while (i < n) {
      const char32_t c = body[i];
      switch (c) {
        case U'-': pending = BondOrder::Single; ++i; continue;
        case U'=': pending = BondOrder::Double; ++i; continue;
        case U'#': pending = BondOrder::Triple; ++i; continue;
        case U'$': pending = BondOrder::Quadruple; ++i; continue;
        case U':': pending = BondOrder::Aromatic; ++i; continue;
        case U'/': pending_mark = Mark::Up; ++i; continue;
        case U'\\': pending_mark = Mark::Down; ++i; continue;
        case U'(':
          if (!current) return SmilesError::unexpected(i, c);
          branches.push_back({*current, aromatic});
          branch_positions.push_back(i);
          ++i;
          continue;
        case U')':
          if (branches.empty()) return SmilesError::unopened_branch(i);
          current = branches.back().first;
          aromatic = branches.back().second;
          branches.pop_back();
          branch_positions.pop_back();
          ++i;
          continue;
        case U'.':
          current.reset();
          pending.reset();
          aromatic = false;
          ++i;
          continue;
        case U'*': {
          Atom a;
          add_atom(std::move(a), false);
          ++i;
          continue;
        }
        case U'%': {
          if (i + 1 >= n) return SmilesError::unexpected(i + 1, U' ');
          if (!is_digit(body[i + 1])) return SmilesError::unexpected(i + 1, body[i + 1]);
          auto num = static_cast<std::uint8_t>(body[i + 1] - U'0');
          std::size_t next = i + 2;
          if (next < n && is_digit(body[next])) {
            num = static_cast<std::uint8_t>(num * 10 + (body[next] - U'0'));
            ++next;
          }
          if (auto err = ring_bond(num, i)) return err;
          i = next;
          continue;
        }
        case U'[': {
          std::size_t close = i + 1;
          while (close < n && body[close] != U']') ++close;
          if (close >= n) return SmilesError::unclosed_bracket(i);
          auto b = bracket(i, body.substr(i + 1, close - i - 1));
          if (!b) return b.error();
          const bool one_h = b->atom.hydrogens == 1;
          add_atom(std::move(b->atom), b->aromatic, b->parity, one_h);
          i = close + 1;
          continue;
        }
        default:
          break;
      }
      if (is_digit(c)) {
        if (auto err = ring_bond(static_cast<std::uint8_t>(c - U'0'), i)) return err;
        ++i;
        continue;
      }
      if (!is_letter(c)) return SmilesError::unexpected(i, c);
      Atom a;
      if (i + 1 < n && ((c == U'C' && body[i + 1] == U'l') || (c == U'B' && body[i + 1] == U'r'))) {
        a.element = Element(c == U'C' ? 17 : 35);
        add_atom(std::move(a), false);
        i += 2;
        continue;
      }
      const auto e = element_of(to_upper(c));
      if (!e || !organic_subset(*e))
        return SmilesError::unknown_element(i, utf8(c));
      a.element = *e;
      add_atom(std::move(a), is_lower(c));
      ++i;
    }
    if (!branch_positions.empty()) return SmilesError::unclosed_branch(branch_positions.front());
    for (std::size_t k = 0; k < open.size(); ++k)
      if (open[k]) return SmilesError::unclosed_ring(static_cast<std::uint8_t>(k));
    return std::nullopt;
  }

  // Double-bond configurations from the '/' and '\' marks around each
  // double bond outside small rings.
  std::vector<geom_ez::Constraint> constraints() const {
    std::vector<geom_ez::Constraint> out;
    if (directions.empty()) return out;
    // Direction records touching each atom, in creation order.
    std::vector<std::vector<std::uint32_t>> marks_at(mol.atom_slots());
    for (std::uint32_t k = 0; k < directions.size(); ++k) {
      marks_at[directions[k].from.index].push_back(k);
      marks_at[directions[k].to.index].push_back(k);
    }
    std::optional<std::vector<Ring>> rings;
    std::vector<std::vector<std::uint32_t>> rings_of;  // per atom slot, ring indices ascending
    for (std::uint32_t bi = 0; bi < mol.bond_slots(); ++bi) {
      const auto& bond = mol.bonds[bi];
      if (!bond || bond->order != BondOrder::Double) continue;
      if (!rings) {
        rings = rings::perceive(mol);
        rings_of.assign(mol.atom_slots(), {});
        for (std::uint32_t r = 0; r < rings->size(); ++r)
          for (AtomId a : (*rings)[r].atoms) rings_of[a.index].push_back(r);
      }
      // The smallest ring holding both atoms comes first in the list.
      const auto& ra = rings_of[bond->first.index];
      const auto& rb = rings_of[bond->second.index];
      std::optional<std::uint32_t> shared;
      for (std::size_t x = 0, y = 0; x < ra.size() && y < rb.size();) {
        if (ra[x] == rb[y]) {
          shared = ra[x];
          break;
        }
        if (ra[x] < rb[y])
          ++x;
        else
          ++y;
      }
      if (shared && (*rings)[*shared].atoms.size() < 8) continue;

      auto reference = [&](AtomId x, AtomId other) -> std::optional<std::pair<AtomId, int>> {
        for (std::uint32_t k : marks_at[x.index]) {
          const Direction& d = directions[k];
          if (d.from == other || d.to == other) continue;
          if (d.from == x) return std::pair{d.to, d.mark == Mark::Up ? 1 : -1};
          return std::pair{d.from, d.mark == Mark::Up ? -1 : 1};
        }
        return std::nullopt;
      };
      const auto r1 = reference(bond->first, bond->second);
      const auto r2 = reference(bond->second, bond->first);
      if (!r1 || !r2) continue;
      out.push_back({bond->first, bond->second, r1->first, r2->first, r1->second == r2->second});
    }
    return out;
  }

  std::vector<stereo::Chirality> chiralities() const {
    std::vector<stereo::Chirality> out;
    for (const Centre& c : centres) {
      if (c.entries.size() != 4) continue;
      stereo::Chirality ch;
      ch.centre = c.atom;
      ch.parity = c.parity;
      for (const Entry& e : c.entries) {
        if (e.kind == Entry::Kind::Atom)
          ch.neighbors.emplace_back(e.atom);
        else
          ch.neighbors.emplace_back(std::nullopt);
      }
      out.push_back(std::move(ch));
    }
    return out;
  }
};

// Enhanced-stereo groups: "a:0,1,&1:2,o2:4" style pieces.
void read_suffix(Molecule& mol, std::string_view suffix) {
  const std::vector<AtomId> ids = mol.atom_ids();
  std::optional<StereoGroup> group;
  auto assign = [&](std::string_view index) {
    const auto i = text::parse_int<std::size_t>(index);
    if (!i || !group || *i >= ids.size()) return;
    if (Atom* a = mol.atom_mut(ids[*i])) a->stereo_group = *group;
  };
  std::size_t start = 0;
  while (start <= suffix.size()) {
    std::size_t end = suffix.find(',', start);
    if (end == std::string_view::npos) end = suffix.size();
    const std::string_view piece = text::trim(suffix.substr(start, end - start));
    start = end + 1;
    const std::size_t colon = piece.find(':');
    if (colon == std::string_view::npos) {
      assign(piece);
      continue;
    }
    const std::string_view key = piece.substr(0, colon);
    group.reset();
    if (key == "a") {
      group = StereoGroup::absolute();
    } else if (!key.empty() && (key.front() == '&' || key.front() == 'o')) {
      if (const auto n = text::parse_int<std::uint8_t>(key.substr(1)))
        group = key.front() == '&' ? StereoGroup::and_group(*n) : StereoGroup::or_group(*n);
    }
    assign(piece.substr(colon + 1));
  }
}

}  // namespace

std::expected<ReadResult, SmilesError> read_with_geometry(std::string_view input) {
  const std::string_view trimmed = text::trim(input);
  if (trimmed.empty()) return std::unexpected(SmilesError::empty());
  const std::u32string chars = text::decode(trimmed);
  std::u32string_view body = chars;
  std::optional<std::string> suffix;
  for (std::size_t k = 0; k + 1 < chars.size(); ++k) {
    if (chars[k] == U' ' && chars[k + 1] == U'|') {
      body = std::u32string_view(chars).substr(0, k);
      while (!body.empty() && text::is_white_space(body.back())) body.remove_suffix(1);
      std::u32string_view rest = std::u32string_view(chars).substr(k + 2);
      if (!rest.empty() && rest.back() == U'|') rest.remove_suffix(1);
      suffix = text::encode(rest);
      break;
    }
  }

  Reader r;
  r.body = body;
  if (auto err = r.run()) return std::unexpected(std::move(*err));
  kekulize::kekulize(r.mol);
  ReadResult out;
  out.stereo.constraints = r.constraints();
  out.stereo.chiralities = r.chiralities();
  if (suffix) read_suffix(r.mol, *suffix);
  out.molecule = std::move(r.mol);
  return out;
}

std::expected<Molecule, SmilesError> read(std::string_view input) {
  auto r = read_with_geometry(input);
  if (!r) return std::unexpected(std::move(r.error()));
  return std::move(r->molecule);
}

}  // namespace kelvane::formats::smiles
