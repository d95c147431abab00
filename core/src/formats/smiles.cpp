// SMILES reading: the grammar (atoms, bonds, branches, ring bonds), the
// stereo records the text states, the enhanced-stereo suffix, and the
// error texts. The writer is in smiles_writer.cpp.
#include "formats/smiles.h"

#include <algorithm>
#include <array>
#include <optional>

#include "chem/kekulize.h"
#include "chem/rings.h"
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

}  // namespace kelvane::formats::smiles
