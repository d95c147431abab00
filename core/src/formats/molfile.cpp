// Reading MDL molfiles: the error texts, what the V2000 reader
// (molfile_v2000.cpp) and the V3000 reader (molfile_v3000.cpp) share, and
// the entry points that tell the versions apart and refuse aromatic bonds
// no Kekule structure fits. The V3000 writer is in molfile_writer.cpp.
#include "formats/molfile.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "chem/kekulize.h"
#include "chem/valence.h"
#include "formats/molfile_parts.h"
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

using namespace detail;

namespace detail {

void note_query_bond(std::uint64_t type, std::size_t ln, Notes& notes) {
  if (const auto q = query_reading(type))
    notes.push_back(fmt::format("line {}: bond type {} was read as {}", ln, q->allows, q->read_as));
}

}  // namespace detail

namespace {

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

}  // namespace

namespace detail {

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

}  // namespace detail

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
  return detail::number_of(token, line);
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

}  // namespace kelvane::formats::molfile
