#include "formats/smiles.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <unordered_map>

#include "chem/abbrev.h"
#include "chem/kekulize.h"
#include "chem/rings.h"
#include "chem/valence.h"
#include "stereo/stereo.h"
#include "text/text.h"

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
      return pos + "unknown element " + text::debug(text::clipped(e.text));
    case SmilesError::Kind::UnclosedBracket:
      return pos + "'[' was never closed";
    case SmilesError::Kind::Empty:
      return "empty SMILES";
    case SmilesError::Kind::OutOfRange:
      return pos + e.text + " is out of range";
    case SmilesError::Kind::UnsupportedChirality:
      return pos + "chirality " + text::debug(text::clipped(e.text)) + " is not supported";
    case SmilesError::Kind::RingBondToItself:
      return pos + "ring bond " + std::to_string(static_cast<int>(e.ring)) + " joins an atom to itself";
    case SmilesError::Kind::RepeatedRingBond:
      return pos + "ring bond " + std::to_string(static_cast<int>(e.ring)) + " joins two atoms already bonded";
    case SmilesError::Kind::RingBondConflict:
      return pos + "ring bond " + std::to_string(static_cast<int>(e.ring)) + " has a different bond at each end";
    case SmilesError::Kind::UnclosedSuffix:
      return pos + "'|' was never closed";
    case SmilesError::Kind::BadStereoGroup:
      return pos + text::debug(text::clipped(e.text)) + " is not a stereo group";
    case SmilesError::Kind::BadSuffixAtom:
      return pos + text::debug(text::clipped(e.text)) + " is not an atom number";
    case SmilesError::Kind::MissingSuffixAtom:
      return pos + "stereo group names atom " + e.text + ", which does not exist";
    case SmilesError::Kind::Unkekulizable:
      return pos + "the aromatic atoms cannot be given alternating single and double bonds";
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

// Reads the ASCII digits at `i`, all of them; none when their value is
// above `limit`.
std::optional<std::uint32_t> read_number(const std::u32string_view s, std::size_t& i, std::uint32_t limit) {
  std::uint32_t v = 0;
  bool over = false;
  while (i < s.size() && is_digit(s[i])) {
    const auto d = static_cast<std::uint32_t>(s[i] - U'0');
    if (v > (limit - d) / 10) over = true;
    if (!over) v = v * 10 + d;
    ++i;
  }
  if (over) return std::nullopt;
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
  bool after_atom = false;  // the text names an atom before the centre
};

struct OpenRing {
  AtomId atom{};
  bool aromatic = false;
  std::optional<BondOrder> symbol;
  std::optional<Mark> mark;
};

// The content of one bracket atom, between the '[' at `open` and its ']',
// read field by field. Errors name positions in the whole text.
struct BracketText {
  std::u32string_view s;
  std::size_t open = 0;

  std::size_t at(std::size_t i) const { return open + 1 + i; }

  // The character at `i` (the closing ']' when the content ends there) is
  // not what the atom can say there.
  std::unexpected<SmilesError> unexpected(std::size_t i) const {
    return std::unexpected(SmilesError::unexpected(at(i), i < s.size() ? s[i] : U']'));
  }

  // The digits at `i`, at most `limit`; beyond it the field that starts at
  // `field` is out of range, named `name` in the message.
  std::expected<std::uint32_t, SmilesError> number(std::size_t& i, std::uint32_t limit, std::size_t field,
                                                   std::string_view name) const {
    const std::size_t from = i;
    if (const auto v = read_number(s, i, limit)) return *v;
    const std::string digits = text::encode(s.substr(from, i - from));
    return std::unexpected(SmilesError::out_of_range(at(field), std::string(name) + std::string(text::clipped(digits))));
  }

  // The element symbol at `i`: '*', or one or two letters. Letters that
  // go on past a symbol ("Uuo", "Cx") name no element.
  std::expected<Element, SmilesError> element(std::size_t& i) const {
    const char32_t first = s[i];
    if (first == U'*') {
      ++i;
      return Element(0);
    }
    const std::size_t start = i;
    std::optional<Element> e;
    if (i + 1 < s.size() && is_lower(s[i + 1])) {
      e = element_of(to_upper(first), s[i + 1]);
      if (e) i += 2;
    }
    if (!e) {
      e = element_of(to_upper(first));
      if (!e) {
        // Named as written, with the letters that go with it ("Xx", not "X").
        std::size_t end = i + 1;
        while (is_letter(first) && end < s.size() && is_lower(s[end])) ++end;
        return std::unexpected(SmilesError::unknown_element(open, text::encode(s.substr(start, end - start))));
      }
      ++i;
    }
    if (i < s.size() && is_lower(s[i])) {
      while (i < s.size() && is_lower(s[i])) ++i;
      return std::unexpected(SmilesError::unknown_element(open, text::encode(s.substr(start, i - start))));
    }
    return *e;
  }

  // The charge at the sign at `i`: "+2", "-", or a run of one sign ("+++").
  std::expected<std::int8_t, SmilesError> charge(std::size_t& i) const {
    const std::size_t field = i;
    const char32_t sign = s[i++];
    std::uint32_t size = 1;
    if (i < s.size() && is_digit(s[i])) {
      const auto n = number(i, 127, field, sign == U'+' ? "charge +" : "charge -");
      if (!n) return std::unexpected(n.error());
      size = *n;
    } else {
      for (; i < s.size() && s[i] == sign; ++i) ++size;
      if (size > 127)
        return std::unexpected(SmilesError::out_of_range(
            at(field), std::string(sign == U'+' ? "charge +" : "charge -") + std::to_string(size)));
    }
    const auto value = static_cast<std::int32_t>(size);
    return static_cast<std::int8_t>(sign == U'+' ? value : -value);
  }

  // The chirality at the '@' at `i`: '@' and "@TH1" give parity 1, "@@" and
  // "@TH2" parity 0. The other classes (allene, square planar, trigonal
  // bipyramidal, octahedral) state a configuration the model cannot keep,
  // so they are refused, not dropped.
  std::expected<std::uint8_t, SmilesError> chirality(std::size_t& i) const {
    const auto starts_class = [&](std::size_t k) { return k < s.size() && is_upper(s[k]) && s[k] != U'H'; };
    const std::size_t start = i++;
    if (i < s.size() && s[i] == U'@') {
      ++i;
      if ((i < s.size() && s[i] == U'@') || starts_class(i)) return unexpected(i);
      return 0;
    }
    if (!starts_class(i)) return 1;
    std::size_t k = i;
    while (k < s.size() && k < i + 2 && is_upper(s[k])) ++k;
    const std::u32string_view name = s.substr(i, k - i);
    const std::size_t digits = k;
    while (k < s.size() && is_digit(s[k])) ++k;
    const std::u32string_view class_number = s.substr(digits, k - digits);
    if (name == U"TH" && (class_number == U"1" || class_number == U"2")) {
      i = k;
      return class_number == U"1" ? 1 : 0;
    }
    const bool known = name == U"TH" || name == U"AL" || name == U"SP" || name == U"TB" || name == U"OH";
    if (!known) return unexpected(i);
    if (name == U"TH" || class_number.empty()) return unexpected(digits);
    return std::unexpected(SmilesError::unsupported_chirality(at(start), text::encode(s.substr(start, k - start))));
  }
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
  std::size_t pending_at = 0;  // where the last bond symbol still waiting for its atom stands
  std::vector<std::pair<AtomId, bool>> branches;
  std::vector<std::size_t> branch_positions;
  std::array<std::optional<OpenRing>, 100> open{};
  std::vector<Direction> directions;
  std::vector<Centre> centres;
  std::vector<std::int32_t> centre_of;  // per atom slot, index into centres or -1
  std::vector<std::size_t> written_at;  // per atom slot, where the text gives the atom

  Centre* centre(AtomId a) {
    if (a.index >= centre_of.size() || centre_of[a.index] < 0) return nullptr;
    return &centres[static_cast<std::size_t>(centre_of[a.index])];
  }

  void add_atom(std::size_t at, Atom atom, bool is_aromatic, std::optional<std::uint8_t> parity = std::nullopt,
                bool one_hydrogen = false) {
    const AtomId id = mol.add_atom(std::move(atom));
    centre_of.push_back(-1);
    written_at.push_back(at);
    if (parity) {
      Centre c{id, *parity, {}, current.has_value()};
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
      // A ring bond the molecule cannot take as written is an error, never
      // a bond left out.
      if (o.atom == *current) return SmilesError::ring_bond_to_itself(p, n);
      if (mol.bond_between(o.atom, *current)) return SmilesError::repeated_ring_bond(p, n);
      if (pending && o.symbol && *pending != *o.symbol) return SmilesError::ring_bond_conflict(p, n);
      open[n].reset();
      const BondOrder order = pending          ? *pending
                              : o.symbol       ? *o.symbol
                              : (o.aromatic && aromatic) ? BondOrder::Aromatic
                                                          : BondOrder::Single;
      pending.reset();
      mol.add_bond(o.atom, *current, order, BondStereo::Plain);
      if (mark)
        directions.push_back({*current, o.atom, *mark});
      else if (o.mark)
        directions.push_back({o.atom, *current, *o.mark});
      if (Centre* c = centre(o.atom)) {
        auto it = std::find_if(c->entries.begin(), c->entries.end(), [n](const Entry& e) {
          return e.kind == Entry::Kind::RingPlaceholder && e.ring == n;
        });
        if (it != c->entries.end()) *it = {Entry::Kind::Atom, *current, 0};
      }
      if (Centre* c = centre(*current)) c->entries.push_back({Entry::Kind::Atom, o.atom, 0});
      return std::nullopt;
    }
    open[n] = OpenRing{*current, aromatic, pending, mark};
    pending.reset();
    if (Centre* c = centre(*current)) c->entries.push_back({Entry::Kind::RingPlaceholder, {}, n});
    return std::nullopt;
  }

  // The content of a bracket atom opened at `p`, between '[' and ']'.
  // Isotope and element come first; charge, hydrogens, chirality and class
  // may follow in any order, each at most once. Anything else is an error at
  // its place: skipping it would read a different atom than the text gives.
  std::expected<BracketAtom, SmilesError> bracket(std::size_t p, std::u32string_view s) {
    const BracketText b{s, p};
    BracketAtom out;
    std::size_t i = 0;
    if (i < s.size() && is_digit(s[i])) {
      const auto mass = b.number(i, 65535, 0, "mass number ");
      if (!mass) return std::unexpected(mass.error());
      out.atom.isotope = static_cast<std::uint16_t>(*mass);
    }
    if (i >= s.size()) return std::unexpected(SmilesError::unknown_element(p, {}));
    out.aromatic = is_lower(s[i]);
    const auto element = b.element(i);
    if (!element) return std::unexpected(element.error());
    out.atom.element = *element;

    std::optional<std::uint8_t> hydrogens;
    bool charged = false;
    bool has_class = false;
    while (i < s.size()) {
      const char32_t c = s[i];
      const std::size_t field = i;
      if (c == U'+' || c == U'-') {
        if (charged) return b.unexpected(i);
        charged = true;
        const auto charge = b.charge(i);
        if (!charge) return std::unexpected(charge.error());
        out.atom.charge = *charge;
      } else if (c == U'H') {
        if (hydrogens) return b.unexpected(i);
        hydrogens = 1;
        if (++i < s.size() && is_digit(s[i])) {
          const auto n = b.number(i, 255, field, "hydrogen count ");
          if (!n) return std::unexpected(n.error());
          hydrogens = static_cast<std::uint8_t>(*n);
        }
      } else if (c == U'@') {
        if (out.parity) return b.unexpected(i);
        const auto parity = b.chirality(i);
        if (!parity) return std::unexpected(parity.error());
        out.parity = *parity;
      } else if (c == U':') {
        if (has_class) return b.unexpected(i);
        has_class = true;
        if (++i >= s.size() || !is_digit(s[i])) return b.unexpected(i);
        const auto cls = b.number(i, 65535, field, "atom class ");
        if (!cls) return std::unexpected(cls.error());
        if (*cls != 0) out.atom.map = static_cast<std::uint16_t>(*cls);
      } else {
        return b.unexpected(i);
      }
    }
    out.atom.hydrogens = hydrogens.value_or(0);
    return out;
  }

  // A bond symbol that no atom followed: the branch, the component or the
  // text ended after it.
  std::optional<SmilesError> dangling_bond() const {
    if (!pending && !pending_mark) return std::nullopt;
    return SmilesError::unexpected(pending_at, body[pending_at]);
  }

  std::optional<SmilesError> run() {
    const std::size_t n = body.size();
    std::size_t i = 0;
    while (i < n) {
      const char32_t c = body[i];
      switch (c) {
        case U'-':
        case U'=':
        case U'#':
        case U'$':
        case U':':
        case U'/':
        case U'\\':
          // A bond joins two atoms: with nothing before it, it stands for
          // nothing the text states; after another bond symbol, one of the
          // two would be dropped.
          if (!current || pending || pending_mark) return SmilesError::unexpected(i, c);
          switch (c) {
            case U'-': pending = BondOrder::Single; break;
            case U'=': pending = BondOrder::Double; break;
            case U'#': pending = BondOrder::Triple; break;
            case U'$': pending = BondOrder::Quadruple; break;
            case U':': pending = BondOrder::Aromatic; break;
            case U'/': pending_mark = Mark::Up; break;
            default: pending_mark = Mark::Down; break;
          }
          pending_at = i;
          ++i;
          continue;
        case U'(':
          if (!current) return SmilesError::unexpected(i, c);
          branches.push_back({*current, aromatic});
          branch_positions.push_back(i);
          ++i;
          continue;
        case U')':
          if (auto err = dangling_bond()) return err;
          if (branches.empty()) return SmilesError::unopened_branch(i);
          current = branches.back().first;
          aromatic = branches.back().second;
          branches.pop_back();
          branch_positions.pop_back();
          ++i;
          continue;
        case U'.':
          if (auto err = dangling_bond()) return err;
          current.reset();
          pending.reset();
          aromatic = false;
          ++i;
          continue;
        case U'*': {
          Atom a;
          add_atom(i, std::move(a), false);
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
          add_atom(i, std::move(b->atom), b->aromatic, b->parity, one_h);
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
        add_atom(i, std::move(a), false);
        i += 2;
        continue;
      }
      const auto e = element_of(to_upper(c));
      if (!e || !organic_subset(*e))
        return SmilesError::unknown_element(i, utf8(c));
      a.element = *e;
      add_atom(i, std::move(a), is_lower(c));
      ++i;
    }
    if (auto err = dangling_bond()) return err;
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
      std::vector<Entry> entries = c.entries;
      // A lone pair stands where an implicit hydrogen would: right after the
      // atom before the centre, or first.
      if (entries.size() == 3 && stereo::lone_pair_centre(mol, c.atom))
        entries.insert(entries.begin() + (c.after_atom ? 1 : 0), Entry{Entry::Kind::Hydrogen, {}, 0});
      if (entries.size() != 4) continue;
      stereo::Chirality ch;
      ch.centre = c.atom;
      ch.parity = c.parity;
      for (const Entry& e : entries) {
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

// One comma-separated piece of the suffix, trimmed, with the position of
// its first character.
struct Piece {
  std::u32string_view text;
  std::size_t position = 0;
};

// The key of a stereo-group piece ("a", "&n", "on"): the text before its
// ':', when that begins like one. Other pieces ("c:1", "$...$", "r") belong
// to other features.
bool stereo_key(std::u32string_view key) {
  return key == U"a" || (!key.empty() && (key.front() == U'&' || key.front() == U'o'));
}

// The enhanced-stereo groups of the suffix, the text after " |" whose first
// character is at `at`: "a:0,1,&1:2,3,o2:4" puts atoms 0 and 1 in the
// absolute group, 2 and 3 in And(1) and 4 in Or(2). The suffix ends at the
// next '|'. A group's key, an atom number after it (a piece that begins with
// a digit or a sign, or is empty), and a suffix that is never closed are
// errors where they would lose a group; other pieces are passed over and
// end the current group.
std::optional<SmilesError> read_suffix(Molecule& mol, std::u32string_view rest, std::size_t at) {
  const std::size_t close = rest.find(U'|');
  const std::u32string_view suffix = rest.substr(0, close);
  std::vector<Piece> pieces;
  for (std::size_t start = 0;;) {
    std::size_t end = suffix.find(U',', start);
    if (end == std::u32string_view::npos) end = suffix.size();
    std::size_t first = start, last = end;
    while (first < last && text::is_white_space(suffix[first])) ++first;
    while (last > first && text::is_white_space(suffix[last - 1])) --last;
    pieces.push_back({suffix.substr(first, last - first), at + first});
    if (end == suffix.size()) break;
    start = end + 1;
  }
  if (close == std::u32string_view::npos)
    for (const Piece& p : pieces) {
      const std::size_t colon = p.text.find(U':');
      if (colon != std::u32string_view::npos && stereo_key(p.text.substr(0, colon)))
        return SmilesError::unclosed_suffix(at - 1);
    }

  const std::vector<AtomId> ids = mol.atom_ids();
  std::optional<StereoGroup> group;
  const auto assign = [&](std::u32string_view index, std::size_t position) -> std::optional<SmilesError> {
    const std::string written = text::encode(index);
    const auto i = text::parse_int<std::size_t>(written);
    if (!i) return SmilesError::bad_suffix_atom(position, written);
    if (*i >= ids.size()) return SmilesError::missing_suffix_atom(position, written);
    mol.atom_mut(ids[*i])->stereo_group = *group;
    return std::nullopt;
  };
  for (const Piece& p : pieces) {
    const std::size_t colon = p.text.find(U':');
    if (colon == std::u32string_view::npos) {
      const bool index = p.text.empty() || is_digit(p.text.front()) || p.text.front() == U'+' || p.text.front() == U'-';
      if (group && index) {
        if (auto err = assign(p.text, p.position)) return err;
      } else {
        group.reset();
      }
      continue;
    }
    const std::u32string_view key = p.text.substr(0, colon);
    group.reset();
    if (!stereo_key(key)) continue;
    if (key == U"a") {
      group = StereoGroup::absolute();
    } else {
      const auto n = text::parse_int<std::uint8_t>(text::encode(key.substr(1)));
      if (!n) return SmilesError::bad_stereo_group(p.position, text::encode(key));
      group = key.front() == U'&' ? StereoGroup::and_group(*n) : StereoGroup::or_group(*n);
    }
    std::u32string_view index = p.text.substr(colon + 1);
    std::size_t skipped = 0;
    while (skipped < index.size() && text::is_white_space(index[skipped])) ++skipped;
    if (auto err = assign(index.substr(skipped), p.position + colon + 1 + skipped)) return err;
  }
  return std::nullopt;
}

}  // namespace

std::expected<ReadResult, SmilesError> read_with_geometry(std::string_view input) {
  const std::string_view trimmed = text::trim(input);
  if (trimmed.empty()) return std::unexpected(SmilesError::empty());
  const std::u32string chars = text::decode(trimmed);
  std::u32string_view body = chars;
  std::optional<std::u32string_view> suffix;
  std::size_t suffix_at = 0;
  for (std::size_t k = 0; k + 1 < chars.size(); ++k) {
    if (chars[k] == U' ' && chars[k + 1] == U'|') {
      body = std::u32string_view(chars).substr(0, k);
      while (!body.empty() && text::is_white_space(body.back())) body.remove_suffix(1);
      suffix = std::u32string_view(chars).substr(k + 2);
      suffix_at = k + 2;
      break;
    }
  }

  Reader r;
  r.body = body;
  if (auto err = r.run()) return std::unexpected(std::move(*err));
  // Aromatic atoms that no Kekule structure fits (c1cccn1, pyrrole without
  // its [nH]) state no structure: left aromatic, every later step would
  // guess at their bonds and hydrogens.
  if (const auto unpaired = kekulize::kekulize(r.mol))
    return std::unexpected(SmilesError::unkekulizable(r.written_at[unpaired->index]));
  ReadResult out;
  out.stereo.constraints = r.constraints();
  out.stereo.chiralities = r.chiralities();
  if (suffix)
    if (auto err = read_suffix(r.mol, *suffix, suffix_at)) return std::unexpected(std::move(*err));
  out.molecule = std::move(r.mol);
  return out;
}

std::expected<Molecule, SmilesError> read(std::string_view input) {
  auto r = read_with_geometry(input);
  if (!r) return std::unexpected(std::move(r.error()));
  return std::move(r->molecule);
}

// ---------------------------------------------------------------------------
// Writing

namespace {

thread_local std::vector<Emitted> emitted_atoms;

// Ring-bond numbers SMILES can write: 1 to 9 and %10 to %99.
constexpr std::uint8_t kLastRingNumber = 99;

// The organic subset: exactly the elements whose usual valences readers agree on.
bool organic_symbol(Element e) { return valence::agreed_valences(e); }

// The first atom of a SMILES piece is written in lower case (aromatic).
bool starts_lowercase(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && text[i] == '[') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  }
  return i < text.size() && text[i] >= 'a' && text[i] <= 'z';
}

void append_ring_number(std::string& out, std::uint8_t n) {
  if (n >= 10) out += '%';
  out += std::to_string(static_cast<int>(n));
}

using RingNumbers = std::array<std::uint8_t, kLastRingNumber + 1>;

// Copies a SMILES piece with every ring number n outside brackets written as
// map[n] (0 keeps it), and marks the numbers met in `seen`.
std::string map_ring_numbers(std::string_view piece, const RingNumbers& map, RingNumbers& seen) {
  std::string out;
  bool in_bracket = false;
  for (std::size_t i = 0; i < piece.size(); ++i) {
    const char c = piece[i];
    std::optional<std::uint8_t> n;
    if (in_bracket) {
      in_bracket = c != ']';
    } else if (c == '[') {
      in_bracket = true;
    } else if (c == '%' && i + 2 < piece.size() && piece[i + 1] >= '0' && piece[i + 1] <= '9' &&
               piece[i + 2] >= '0' && piece[i + 2] <= '9') {
      n = static_cast<std::uint8_t>((piece[i + 1] - '0') * 10 + (piece[i + 2] - '0'));
      i += 2;
    } else if (c >= '0' && c <= '9') {
      n = static_cast<std::uint8_t>(c - '0');
    }
    if (!n) {
      out += c;
      continue;
    }
    seen[*n] = 1;
    append_ring_number(out, map[*n] ? map[*n] : *n);
  }
  return out;
}

// How a labelled atom is written: its group, or "*".
struct LabelForm {
  bool star = false;  // written "*"
  std::string_view head, tail;
  std::uint32_t count = 1;
};

// One ring bond met at the atom being written.
struct Closure {
  std::uint8_t number = 0;
  BondId bond{};
  AtomId partner{};
};

struct Frame {
  AtomId atom{};
  std::size_t begin = 0, end = 0, next = 0;  // its children in `kids`
};

struct Writer {
  const Molecule& m;
  const Directions& directions;

  enum : std::uint8_t { kNone = 0, kTree = 1, kRing = 2 };
  std::vector<char> seen;               // per atom slot: in a component already
  std::vector<char> written;            // per atom slot
  std::vector<std::uint32_t> parent;    // per atom slot: union-find
  std::vector<std::uint8_t> kind;       // per bond slot
  std::vector<std::uint8_t> number;     // per bond slot: its ring number, 0 before it has one
  std::vector<char> opened;             // per bond slot
  std::array<bool, kLastRingNumber + 1> open{};
  bool numbers_on_opening = false;
  // The walk's own tree is in use: children are written smallest first.
  bool walked_tree = false;
  std::vector<std::uint32_t> below;  // per atom slot, with the walk's tree: atoms in its subtree
  std::vector<std::uint32_t> level;  // per atom slot, for the walk: distance from the far end
  std::unordered_map<std::string_view, std::uint32_t> counts;  // SMILES atoms per label

  std::vector<AtomId> atoms;
  std::vector<BondId> bonds;
  std::vector<Frame> stack;
  std::vector<AtomId> kids;
  std::vector<Closure> closures;
  std::vector<std::optional<AtomId>> around;
  std::string moved_head, moved_tail;  // a label's group with its ring numbers moved

  Writer(const Molecule& mol, const Directions& dirs)
      : m(mol),
        directions(dirs),
        seen(mol.atom_slots(), 0),
        written(mol.atom_slots(), 0),
        parent(mol.atom_slots(), 0),
        kind(mol.bond_slots(), kNone),
        number(mol.bond_slots(), 0),
        opened(mol.bond_slots(), 0) {}

  // Live bonds that SMILES writes: hydrogen bonds have no covalent form.
  const Bond* written_bond(BondId id) const {
    const Bond* b = m.bond(id);
    return b && b->order != BondOrder::Hydrogen ? b : nullptr;
  }

  std::size_t degree(AtomId a) const {
    std::size_t n = 0;
    for (BondId id : m.bonds_of(a))
      if (m.bond(id)) ++n;
    return n;
  }

  std::uint32_t count_of(std::string_view label, std::string_view head, std::string_view tail) {
    if (const auto it = counts.find(label); it != counts.end()) return it->second;
    std::string text = "*";
    text += head;
    text += tail;
    std::uint32_t n = 1;
    if (const auto r = read(text); r && r->atom_count() > 1) n = static_cast<std::uint32_t>(r->atom_count() - 1);
    counts.emplace(label, n);
    return n;
  }

  // How the atom's label is written; none for an atom without a label of
  // its own (a label naming the atom's own element is no abbreviation).
  std::optional<LabelForm> label_form(AtomId id) {
    const Atom& a = *m.atom(id);
    if (!a.label || a.label->empty()) return std::nullopt;
    if (const auto e = Element::from_symbol(*a.label); e && *e == a.element) return std::nullopt;
    LabelForm f;
    const auto x = degree(id) < 2 ? abbrev::expansion(*a.label) : std::nullopt;
    if (!x) {
      f.star = true;
      return f;
    }
    f.head = x->head;
    f.tail = x->tail;
    f.count = count_of(*a.label, x->head, x->tail);
    return f;
  }

  // The atom is aromatic, or its label's group starts with an aromatic atom.
  bool lowercase(AtomId id) {
    if (const auto f = label_form(id); f && !f->star) return starts_lowercase(f->head);
    return is_aromatic_atom(m, id);
  }

  // The atoms of the start atom's component, and its bonds.
  void gather(AtomId start) {
    atoms.clear();
    bonds.clear();
    seen[start.index] = 1;
    atoms.push_back(start);
    for (std::size_t i = 0; i < atoms.size(); ++i) {
      const AtomId a = atoms[i];
      for (BondId id : m.bonds_of(a)) {
        const Bond* b = written_bond(id);
        if (!b) continue;
        const AtomId other = b->other(a);
        if (b->first == a) bonds.push_back(id);
        if (!seen[other.index] && m.is_live(other)) {
          seen[other.index] = 1;
          atoms.push_back(other);
        }
      }
    }
  }

  std::uint32_t root(std::uint32_t x) {
    while (parent[x] != x) {
      parent[x] = parent[parent[x]];
      x = parent[x];
    }
    return x;
  }

  // Spanning tree with double and triple bonds first, then ring numbers in
  // bond slot order.
  void classify() {
    for (AtomId a : atoms) parent[a.index] = a.index;
    auto cls = [&](BondId id) {
      const BondOrder o = m.bond(id)->order;
      return o == BondOrder::Double ? 0 : o == BondOrder::Triple ? 1 : 2;
    };
    std::vector<std::pair<int, BondId>> sorted;
    sorted.reserve(bonds.size());
    for (BondId id : bonds) sorted.emplace_back(cls(id), id);
    std::sort(sorted.begin(), sorted.end());
    for (const auto& [c, id] : sorted) {
      const Bond& b = *m.bond(id);
      const std::uint32_t x = root(b.first.index), y = root(b.second.index);
      if (x == y) continue;
      parent[x] = y;
      kind[id.index] = kTree;
    }
    std::vector<BondId> ring;
    for (BondId id : bonds)
      if (kind[id.index] != kTree) ring.push_back(id);
    std::sort(ring.begin(), ring.end());
    // Up to 99 ring bonds keep a number each; beyond that a number is taken
    // when its bond opens and freed when it closes.
    numbers_on_opening = ring.size() > kLastRingNumber;
    for (std::size_t i = 0; i < ring.size(); ++i) {
      kind[ring[i].index] = kRing;
      if (!numbers_on_opening) number[ring[i].index] = static_cast<std::uint8_t>(i + 1);
    }
  }

  char direction(AtomId from, AtomId to) const {
    const auto it = directions.find({from, to});
    if (it == directions.end()) return 0;
    return it->second ? '/' : '\\';
  }

  // The atom is written in lower case: the reader takes a bond to another
  // such atom as aromatic.
  bool written_lowercase(AtomId id) {
    if (const auto f = label_form(id)) return !f->star && starts_lowercase(f->head);
    const Atom& a = *m.atom(id);
    return a.element.number != 0 && !a.element.symbol().empty() && is_aromatic_atom(m, id);
  }

  // The mark of a bond written from one atom to the next, in the tree or at
  // a ring bond's opening.
  void bond_mark(std::string& out, AtomId from, AtomId to, const Bond& b) {
    switch (b.order) {
      case BondOrder::Single:
        if (const char d = direction(from, to))
          out += d;
        else if (lowercase(from) && lowercase(to))
          out += '-';
        return;
      case BondOrder::Aromatic:
        // Only a bond between two lower-case atoms reads as aromatic unmarked.
        if (!written_lowercase(from) || !written_lowercase(to)) out += ':';
        return;
      default:
        out += bond_symbol(b.order);
        return;
    }
  }

  void atom_text(std::string& out, AtomId id, std::uint8_t parity, const std::optional<LabelForm>& label) {
    const Atom& a = *m.atom(id);
    const std::string_view symbol = a.element.symbol();
    const bool star = a.element.number == 0 || symbol.empty();
    if (label && !label->star) {
      out += label->head;
      emitted_atoms.push_back({id, label->count});
      return;
    }
    emitted_atoms.push_back({id, 1});
    // A bare "*" reads back with nothing on it, so an unspecified atom that
    // carries a charge, isotope, map number or hydrogens goes in brackets.
    // An atom of a real element written "*" for its label keeps nothing.
    const bool bare = a.charge == 0 && !a.isotope && !a.map && a.hydrogens.value_or(0) == 0;
    if ((label && !star) || (star && bare)) {
      out += '*';
      return;
    }
    const bool aromatic = is_aromatic_atom(m, id);
    auto put_symbol = [&] {
      if (!aromatic) {
        out += symbol;
        return;
      }
      for (char c : symbol) out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    };
    // Two-letter aromatic symbols ("cl", "br") only read inside brackets; a
    // radical has fewer hydrogens than a reader would give a bare symbol.
    if (parity == 2 && organic_symbol(a.element) && !(aromatic && symbol.size() > 1) && a.charge == 0 &&
        !a.isotope && !a.hydrogens && !a.map && a.radical == Radical::None) {
      put_symbol();
      return;
    }
    out += '[';
    if (a.isotope) out += std::to_string(*a.isotope);
    if (star)
      out += '*';
    else
      put_symbol();
    if (parity == 1) out += '@';
    if (parity == 0) out += "@@";
    const std::optional<std::uint8_t> h = a.hydrogens ? a.hydrogens : valence::implicit_hydrogens(m, id);
    if (h && *h > 0) {
      out += 'H';
      if (*h > 1) out += std::to_string(static_cast<int>(*h));
    }
    if (a.charge != 0) {
      out += a.charge > 0 ? '+' : '-';
      const int size = std::abs(static_cast<int>(a.charge));
      if (size > 1) out += std::to_string(size);
    }
    if (a.map) {
      out += ':';
      out += std::to_string(*a.map);
    }
    out += ']';
  }

  // Writes one atom, its ring bonds and its label's tail, and pushes its
  // frame with the tree children still to write.
  std::optional<WriteError> enter(std::string& out, AtomId id, std::optional<AtomId> from) {
    written[id.index] = 1;
    closures.clear();
    const std::size_t begin = kids.size();
    for (BondId bid : m.bonds_of(id)) {
      const Bond* b = written_bond(bid);
      if (!b) continue;
      const AtomId other = b->other(id);
      if (kind[bid.index] == kRing) {
        closures.push_back({number[bid.index], bid, other});
      } else if (kind[bid.index] == kTree && other != from && !written[other.index]) {
        kids.push_back(other);
      }
    }
    if (walked_tree)
      std::stable_sort(kids.begin() + static_cast<std::ptrdiff_t>(begin), kids.end(),
                       [&](AtomId x, AtomId y) { return below[x.index] < below[y.index]; });
    if (numbers_on_opening) {
      // Bonds closing here still hold their numbers, so an opening one never
      // takes a number that closes at the same atom.
      std::uint8_t next = 1;
      for (Closure& c : closures) {
        if (opened[c.bond.index]) continue;
        while (next <= kLastRingNumber && open[next]) ++next;
        if (next > kLastRingNumber) return WriteError::TooManyOpenRings;
        c.number = next;
        number[c.bond.index] = next;
        open[next] = true;
      }
    }
    std::sort(closures.begin(), closures.end(),
              [](const Closure& x, const Closure& y) { return x.number < y.number; });

    // Neighbours in the order a reader meets them: the atom before, the
    // implicit hydrogen or lone pair, ring partners, then the children.
    std::uint8_t parity = 2;
    if (stereo::has_wedge(m, id)) {
      around.clear();
      if (from) around.emplace_back(*from);
      if (valence::implicit_hydrogens(m, id) == std::optional<std::uint8_t>(1) || stereo::lone_pair_centre(m, id))
        around.emplace_back(std::nullopt);
      for (const Closure& c : closures) around.emplace_back(c.partner);
      for (std::size_t k = begin; k < kids.size(); ++k) around.emplace_back(kids[k]);
      parity = stereo::drawn_parity(m, id, around);
    }

    std::optional<LabelForm> label = label_form(id);
    if (label && !label->star && !free_label_numbers(*label)) return WriteError::TooManyOpenRings;
    atom_text(out, id, parity, label);

    for (const Closure& c : closures) {
      if (!opened[c.bond.index]) {
        opened[c.bond.index] = 1;
        open[c.number] = true;
        bond_mark(out, id, c.partner, *m.bond(c.bond));
      } else {
        open[c.number] = false;
      }
      append_ring_number(out, c.number);
    }
    if (label && !label->star) out += label->tail;
    stack.push_back({id, begin, kids.size(), begin});
    return std::nullopt;
  }

  // A label's group closes its own ring bonds, but must not reuse a number
  // the text around it holds open: such numbers move to free ones.
  bool free_label_numbers(LabelForm& label) {
    RingNumbers none{}, used{};
    map_ring_numbers(label.head, none, used);
    map_ring_numbers(label.tail, none, used);
    RingNumbers map{};
    std::uint8_t next = 1;
    bool moved = false;
    for (std::uint8_t k = 1; k <= kLastRingNumber; ++k) {
      if (!used[k] || !open[k]) continue;
      while (next <= kLastRingNumber && (open[next] || used[next])) ++next;
      if (next > kLastRingNumber) return false;
      map[k] = next++;
      moved = true;
    }
    if (!moved) return true;
    moved_head = map_ring_numbers(label.head, map, used);
    moved_tail = map_ring_numbers(label.tail, map, used);
    label.head = moved_head;
    label.tail = moved_tail;
    return true;
  }

  // Where the text of a component starts: `start`, unless it is a label
  // whose whole group text would come first and leave its attachment atom
  // behind; then the one atom it hangs on.
  AtomId first_atom(AtomId start) {
    const auto label = label_form(start);
    if (!label || label->star || !label->tail.empty() || label->count < 2) return start;
    for (BondId bid : m.bonds_of(start))
      if (const Bond* b = written_bond(bid)) return b->other(start);
    return start;
  }

  // A spanning tree for a component whose written tree needs more than 99
  // ring bonds open at once: a depth-first walk from `root` that steps first
  // to the neighbour nearest the root, counting that neighbour's unvisited
  // neighbours too, so that atoms left behind are picked up before the walk
  // moves on: it sweeps across the component and each ring bond closes soon
  // after it opens. Children are then written smallest subtree first.
  void classify_by_walk(AtomId root) {
    for (BondId id : bonds) {
      kind[id.index] = kRing;
      number[id.index] = 0;
    }
    numbers_on_opening = true;
    walked_tree = true;
    // Distances from the root.
    if (level.size() < m.atom_slots()) level.resize(m.atom_slots());
    for (AtomId a : atoms) level[a.index] = UINT32_MAX;
    std::vector<AtomId> queue{root};
    level[root.index] = 0;
    for (std::size_t i = 0; i < queue.size(); ++i)
      for (BondId id : m.bonds_of(queue[i])) {
        const Bond* b = written_bond(id);
        if (!b) continue;
        const AtomId o = b->other(queue[i]);
        if (!m.is_live(o) || level[o.index] != UINT32_MAX) continue;
        level[o.index] = level[queue[i].index] + 1;
        queue.push_back(o);
      }
    auto reach = [&](AtomId v) {
      std::uint32_t k = level[v.index];
      for (BondId id : m.bonds_of(v))
        if (const Bond* b = written_bond(id); b && !written[b->other(v).index]) k = std::min(k, level[b->other(v).index]);
      return k;
    };
    // `written` marks the walk's visits here and is cleared afterwards.
    std::vector<std::pair<AtomId, BondId>> path;  // atom and the bond it was reached by
    std::vector<AtomId> order, parent_of;          // atoms in visiting order, and their parents
    written[root.index] = 1;
    path.push_back({root, BondId{}});
    order.push_back(root);
    parent_of.push_back(root);
    while (!path.empty()) {
      const AtomId x = path.back().first;
      std::optional<std::pair<AtomId, BondId>> best;
      std::uint32_t best_key = 0, best_level = 0;
      for (BondId id : m.bonds_of(x)) {
        const Bond* b = written_bond(id);
        if (!b) continue;
        const AtomId v = b->other(x);
        if (!m.is_live(v) || written[v.index]) continue;
        const std::uint32_t key = reach(v), lv = level[v.index];
        if (!best || key < best_key || (key == best_key && lv < best_level)) {
          best = {v, id};
          best_key = key;
          best_level = lv;
        }
      }
      if (!best) {
        path.pop_back();
        continue;
      }
      written[best->first.index] = 1;
      kind[best->second.index] = kTree;
      path.push_back(*best);
      order.push_back(best->first);
      parent_of.push_back(x);
    }
    // Subtree sizes: children come after their parents in `order`.
    if (below.size() < m.atom_slots()) below.resize(m.atom_slots());
    for (AtomId a : atoms) below[a.index] = 1;
    for (std::size_t i = order.size(); i-- > 1;) below[parent_of[i].index] += below[order[i].index];
    for (AtomId a : atoms) written[a.index] = 0;
  }

  std::expected<std::string, WriteError> component(AtomId start) {
    std::string out;
    if (!m.is_live(start)) return out;
    gather(start);
    classify();
    walked_tree = false;
    const std::size_t emitted_before = emitted_atoms.size();
    auto result = write_tree(out, start);
    if (result || !numbers_on_opening) return result;
    // Too many ring bonds open at once in the written tree: try the walk's.
    emitted_atoms.resize(emitted_before);
    for (AtomId a : atoms) written[a.index] = 0;
    for (BondId id : bonds) opened[id.index] = 0;
    out.clear();
    classify_by_walk(first_atom(start));
    result = write_tree(out, start);
    walked_tree = false;
    return result;
  }

  std::expected<std::string, WriteError> write_tree(std::string& out, AtomId start) {
    open.fill(false);
    stack.clear();
    kids.clear();
    if (auto e = enter(out, first_atom(start), std::nullopt)) return std::unexpected(*e);
    while (!stack.empty()) {
      Frame& f = stack.back();
      // A child before the last one was written inside a branch.
      if (f.next != f.begin && f.next < f.end) out += ')';
      if (f.next == f.end) {
        kids.resize(f.begin);
        stack.pop_back();
        continue;
      }
      const AtomId atom = f.atom;
      const AtomId child = kids[f.next++];
      if (f.next < f.end) out += '(';
      bond_mark(out, atom, child, *m.bond(*m.bond_between(atom, child)));
      if (auto e = enter(out, child, atom)) return std::unexpected(*e);
    }
    return out;
  }
};

const Directions& no_directions() {
  static const Directions none;
  return none;
}

}  // namespace

const std::vector<Emitted>& emitted() { return emitted_atoms; }

std::string message(WriteError e) {
  switch (e) {
    case WriteError::TooManyOpenRings:
      return "The structure needs more than 99 ring bonds open at once in its SMILES text, more than SMILES can "
             "number.";
  }
  return {};
}

std::string_view bond_symbol(BondOrder order) {
  switch (order) {
    case BondOrder::Double: return "=";
    case BondOrder::Triple: return "#";
    case BondOrder::Quadruple: return "$";
    default: return "";
  }
}

bool is_aromatic_atom(const Molecule& m, AtomId atom) {
  if (!m.is_live(atom)) return false;
  for (BondId id : m.bonds_of(atom))
    if (const Bond* b = m.bond(id); b && b->order == BondOrder::Aromatic) return true;
  return false;
}

std::expected<std::string, WriteError> write_component(const Molecule& m, AtomId start, const Directions& directions) {
  Writer w(m, directions);
  return w.component(start);
}

std::expected<std::string, WriteError> write(const Molecule& input) {
  // Dative bonds become single bonds between charged atoms, on a copy.
  std::optional<Molecule> copy;
  for (BondId id : input.bond_ids()) {
    if (input.bond(id)->order != BondOrder::Dative) continue;
    if (!copy) copy = input;
    Bond& b = *copy->bond_mut(id);
    Atom* from = copy->atom_mut(b.first);
    Atom* to = copy->atom_mut(b.second);
    if (!from || !to || from->charge == 127 || to->charge == -128) continue;
    b.order = BondOrder::Single;
    b.stereo = BondStereo::Plain;
    ++from->charge;
    --to->charge;
  }
  const Molecule& m = copy ? *copy : input;

  emitted_atoms.clear();
  const Directions directions = geom_ez::markers(m);
  Writer w(m, directions);
  std::string text;
  bool first = true;
  for (std::uint32_t i = 0; i < m.atom_slots(); ++i) {
    if (!m.atoms[i] || w.seen[i]) continue;
    auto piece = w.component(AtomId{i, m.atom_generations[i]});
    if (!piece) return piece;
    if (!first) text += '.';
    first = false;
    text += *piece;
  }

  // Enhanced-stereo groups by key, keys in byte order, each with the
  // positions of its atoms' first SMILES atoms in writing order.
  std::map<std::string, std::vector<std::uint32_t>> groups;
  std::uint32_t position = 0;
  for (const Emitted& e : emitted_atoms) {
    if (const Atom* a = m.atom(e.atom); a && a->stereo_group) {
      const StereoGroup g = *a->stereo_group;
      std::string key = g.kind == StereoGroup::Kind::Absolute ? "a"
                        : g.kind == StereoGroup::Kind::And    ? "&" + std::to_string(static_cast<int>(g.number))
                                                              : "o" + std::to_string(static_cast<int>(g.number));
      groups[std::move(key)].push_back(position);
    }
    position += e.count;
  }
  if (!groups.empty()) {
    text += " |";
    bool first_key = true;
    for (const auto& [key, positions] : groups) {
      if (!first_key) text += ',';
      first_key = false;
      text += key;
      text += ':';
      for (std::size_t k = 0; k < positions.size(); ++k) {
        if (k > 0) text += ',';
        text += std::to_string(positions[k]);
      }
    }
    text += '|';
  }
  const std::string_view trimmed = text::trim(text);
  if (trimmed.empty()) return std::string();
  std::string out(trimmed);
  out += '\n';
  return out;
}

std::optional<std::string> write_group(const Molecule& m, AtomId anchor) {
  const auto text = write_component(m, anchor, no_directions());
  if (!text || text->empty() || text->back() != '*') return std::nullopt;
  std::string out;
  bool in_bracket = false;
  for (std::size_t i = 0; i + 1 < text->size(); ++i) {
    const char c = (*text)[i];
    if (in_bracket) {
      if (c == ']') in_bracket = false;
      out += c;
    } else if (c == '[') {
      in_bracket = true;
      out += c;
    } else if (c == '%') {
      return std::nullopt;
    } else if (c >= '0' && c <= '9') {
      out += "%9";
      out += c;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace kelvane::formats::smiles
