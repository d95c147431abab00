// Writing a V3000 molfile: the atom block with the charges, isotopes,
// radicals, valences and queries its readers need, the bond block with
// multi-centre bonds folded across lines, and the enhanced-stereo
// collections.
#include "formats/molfile.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "chem/query.h"
#include "chem/valence.h"
#include "text/text.h"

namespace kelvane::formats::molfile {

namespace {

// A coordinate in file units with four decimals, never "-0.0000".
std::string coordinate(double v) {
  // Half a unit in the fourth decimal is 0.00005, so a value such as -0.00004 would otherwise
  // round to a signed zero. Infinities and NaN are written as zero too, because a reader needs a
  // number in this field.
  if (!std::isfinite(v) || std::fabs(v) < 0.00005) return "0.0000";
  return text::fixed(v, 4);
}

// The result may be a view into `scratch`, so it has to be used before the next call with the same
// buffer. An atom whose element has no known symbol, and one with neither element nor query, both
// come out as "*".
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
    // This moves `pos` past one whole character, so the limit counts characters, not bytes, and
    // does not split a multi-byte one. A "\r\n" pair becomes two spaces.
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
    // The prefix "M  V30 " ends in a space at index 6. Cutting there would rebuild the same line
    // and the loop would not end, so that space is ignored and the line is cut at 79 bytes, 80
    // with the "-". A 100-byte line whose last usable space is at index 75 is cut at 76, and the
    // other 24 bytes follow a new prefix as a line of 31.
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
        // With a usual count of 4, a stated 3 gives Doublet and a stated 2 gives Triplet. A larger
        // gap, or a count above the usual one, implies no radical and is left to the valence
        // below.
        const int d = std::max(0, static_cast<int>(*usual) - static_cast<int>(*a.hydrogens));
        if (d == 1) s.radical = Radical::Doublet;
        if (d == 2) s.radical = Radical::Triplet;
      }
    }
    // The valence is worked out with the radical that will be written, implied or the atom's own.
    // write_v3000 chooses its RAD value by the same rule, and the two must stay in step.
    const Radical told = s.radical != Radical::None ? s.radical : a.radical;
    s.valence = valence::valence_to_state(m, id, valence::unshared_electrons(told));
  }
  return stated;
}

}  // namespace

// Atoms take file numbers 1 to natoms in the order of `ids`. Each multi-centre bond that is kept
// adds one "*" atom after them and one bond after the ordinary ones, and the counts line, atom
// block and bond block all rely on that numbering.
std::string write_v3000(const Molecule& m, std::string_view title) {
  const std::vector<AtomId> ids = m.atom_ids();
  // File numbers per atom slot (0: not written).
  std::vector<std::size_t> number(m.atom_slots(), 0);
  for (std::size_t i = 0; i < ids.size(); ++i) number[ids[i].index] = i + 1;
  const auto number_of = [&](AtomId a) -> std::size_t { return m.is_live(a) ? number[a.index] : 0; };

  const std::vector<Stated> stated = stated_hydrogens(m, ids);

  std::vector<const MultiBond*> multis;
  // A multi-centre bond is dropped whole when its centre or one of its members is no longer live.
  // This has to happen before the counts line, which uses the size of the filtered list.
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
    // Positions are divided by 19.2 and y changes sign, so an atom at (38.4, 19.2) is written at
    // 2.0000 -1.0000. The last number is the atom map, 0 when there is none.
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
    // In RBCNT and in SUBST below, 0 means that nothing is asked, so a query for no ring bonds or
    // no neighbours has to be written as -1.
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
    // The point atom sits at the mean position of the members: two at x 0 and 38.4 place it at
    // 19.2, written 1.0000. The divisor is at least 1, so an empty member list gives the origin
    // and not a division by zero.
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
      // The number goes up only when a bond is written, so skipped bonds leave no gap, and the
      // multi-centre bonds below carry on from it.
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
      // The bond runs from the centre to the point atom written for the same `k`, and ENDPTS gives
      // the member count before the members. The line is built apart from `out` because folding
      // needs its whole length.
      std::string line = fmt::format("M  V30 {} {} {} {} ENDPTS=({}", ++bond_number, mb.three_centre ? 1 : 9,
                                     number_of(mb.centre), natoms + k + 1, mb.members.size());
      for (AtomId x : mb.members) fmt::format_to(std::back_inserter(line), " {}", number_of(x));
      line += ") ATTACH=ALL";
      append_folded(out, std::move(line));
    }
    out += "M  V30 END BOND\n";
  }

  // The map gathers each group's atoms under one name and fixes the output order by text, so
  // STERAC10 comes before STERAC2.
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

