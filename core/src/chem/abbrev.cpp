/*
 * Turns abbreviation labels into SMILES pieces and element counts. Built-in labels sit in constant
 * tables, reached through hash maps that are built on first use. The expansion and composition
 * lookups first turn a left-facing spelling around, then try the built-in tables, and last the
 * calling thread's user table. A user's group is checked, rewritten and counted by define before
 * store adds it, and replaced records are kept because callers may still hold views into them.
 */
#include "chem/abbrev.h"

#include <array>
#include <deque>
#include <functional>
#include <initializer_list>
#include <unordered_map>
#include <utility>

#include "chem/valence.h"
#include "formats/smiles.h"
#include "text/text.h"

namespace kelvane::abbrev {
namespace {

// Atomic numbers used by the tables.
constexpr std::uint8_t H = 1, Li = 3, B = 5, C = 6, N = 7, O = 8, F = 9, Na = 11, Mg = 12, Si = 14, P = 15,
                       S = 16, Cl = 17, K = 19, Se = 34, Br = 35, I = 53;

// A composition of at most six pairs held inline, so the tables are
// constant data.
struct Comp {
  std::array<Term, 6> terms{};
  std::uint8_t size = 0;

  // size doubles as the next free slot. The tables are constexpr, so a list of seven pairs would
  // run past the array during constant evaluation and fail to compile.
  constexpr Comp(std::initializer_list<Term> list) {
    for (const Term& t : list) terms[size++] = t;
  }
  // The span points into this object, so the Comp must outlive it; the static tables do.
  Composition view() const { return Composition(terms.data(), size); }
};

// The head is the attachment atom alone and the tail holds its remaining branches. A ring through
// the attachment atom opens in the head and closes in the tail: Ph is "c%90" and "(ccccc%90)", so
// neither half is complete SMILES without the other.
struct Builtin {
  std::string_view label;
  std::string_view head;
  std::string_view tail;
  // Nothing derives this list from head and tail, so it must be kept in step with them. In tBu the
  // attachment carbon has three methyls and the outside bond, so it has no hydrogen itself and the
  // methyls give H9.
  Comp comp;
};

// Every label with an expansion. The composition is that of head followed by
// tail, implicit hydrogens included, the attachment atom counting one bond to
// the outside.
constexpr Builtin kExpansions[] = {
    {"Me", "C", "", {{C, 1}, {H, 3}}},
    {"CH3", "C", "", {{C, 1}, {H, 3}}},
    {"Et", "C", "(C)", {{C, 2}, {H, 5}}},
    {"Pr", "C", "(CC)", {{C, 3}, {H, 7}}},
    {"nPr", "C", "(CC)", {{C, 3}, {H, 7}}},
    {"n-Pr", "C", "(CC)", {{C, 3}, {H, 7}}},
    {"iPr", "C", "(C)(C)", {{C, 3}, {H, 7}}},
    {"i-Pr", "C", "(C)(C)", {{C, 3}, {H, 7}}},
    {"Bu", "C", "(CCC)", {{C, 4}, {H, 9}}},
    {"nBu", "C", "(CCC)", {{C, 4}, {H, 9}}},
    {"n-Bu", "C", "(CCC)", {{C, 4}, {H, 9}}},
    {"tBu", "C", "(C)(C)(C)", {{C, 4}, {H, 9}}},
    {"t-Bu", "C", "(C)(C)(C)", {{C, 4}, {H, 9}}},
    {"CF3", "C", "(F)(F)(F)", {{C, 1}, {F, 3}}},
    {"CN", "C", "(#N)", {{C, 1}, {N, 1}}},
    {"CHO", "C", "(=O)", {{C, 1}, {H, 1}, {O, 1}}},
    {"COOH", "C", "(=O)(O)", {{C, 1}, {H, 1}, {O, 2}}},
    {"CO2H", "C", "(=O)(O)", {{C, 1}, {H, 1}, {O, 2}}},
    {"CO2Me", "C", "(=O)(OC)", {{C, 2}, {H, 3}, {O, 2}}},
    {"CO2Et", "C", "(=O)(OCC)", {{C, 3}, {H, 5}, {O, 2}}},
    {"CO2tBu", "C", "(=O)(OC(C)(C)C)", {{C, 5}, {H, 9}, {O, 2}}},
    {"Boc", "C", "(=O)(OC(C)(C)C)", {{C, 5}, {H, 9}, {O, 2}}},
    {"CO2Bn", "C", "(=O)(OCc%90ccccc%90)", {{C, 8}, {H, 7}, {O, 2}}},
    {"Cbz", "C", "(=O)(OCc%90ccccc%90)", {{C, 8}, {H, 7}, {O, 2}}},
    {"CONH2", "C", "(=O)(N)", {{C, 1}, {H, 2}, {N, 1}, {O, 1}}},
    {"Ac", "C", "(=O)(C)", {{C, 2}, {H, 3}, {O, 1}}},
    {"Bz", "C", "(=O)(c%90ccccc%90)", {{C, 7}, {H, 5}, {O, 1}}},
    {"Fmoc", "C", "(=O)(OCC%90c%91ccccc%91-c%92ccccc%92%90)", {{C, 15}, {H, 11}, {O, 2}}},
    {"Bn", "C", "(c%90ccccc%90)", {{C, 7}, {H, 7}}},
    {"PMB", "C", "(c%90ccc(OC)cc%90)", {{C, 8}, {H, 9}, {O, 1}}},
    {"MOM", "C", "(OC)", {{C, 2}, {H, 5}, {O, 1}}},
    {"THP", "C%90", "(CCCCO%90)", {{C, 5}, {H, 9}, {O, 1}}},
    {"Ph", "c%90", "(ccccc%90)", {{C, 6}, {H, 5}}},
    {"OH", "O", "", {{O, 1}, {H, 1}}},
    {"OMe", "O", "(C)", {{O, 1}, {C, 1}, {H, 3}}},
    {"MeO", "O", "(C)", {{O, 1}, {C, 1}, {H, 3}}},
    {"OEt", "O", "(CC)", {{O, 1}, {C, 2}, {H, 5}}},
    {"EtO", "O", "(CC)", {{O, 1}, {C, 2}, {H, 5}}},
    {"OAc", "O", "(C(=O)C)", {{O, 1}, {C, 2}, {H, 3}, {O, 1}}},
    {"OBn", "O", "(Cc%90ccccc%90)", {{O, 1}, {C, 7}, {H, 7}}},
    {"BnO", "O", "(Cc%90ccccc%90)", {{O, 1}, {C, 7}, {H, 7}}},
    {"OBz", "O", "(C(=O)c%90ccccc%90)", {{O, 1}, {C, 7}, {H, 5}, {O, 1}}},
    {"BzO", "O", "(C(=O)c%90ccccc%90)", {{O, 1}, {C, 7}, {H, 5}, {O, 1}}},
    {"OMOM", "O", "(COC)", {{O, 1}, {C, 2}, {H, 5}, {O, 1}}},
    {"MOMO", "O", "(COC)", {{O, 1}, {C, 2}, {H, 5}, {O, 1}}},
    {"OPMB", "O", "(Cc%90ccc(OC)cc%90)", {{O, 1}, {C, 8}, {H, 9}, {O, 1}}},
    {"PMBO", "O", "(Cc%90ccc(OC)cc%90)", {{O, 1}, {C, 8}, {H, 9}, {O, 1}}},
    {"OTHP", "O", "(C%90CCCCO%90)", {{O, 1}, {C, 5}, {H, 9}, {O, 1}}},
    {"THPO", "O", "(C%90CCCCO%90)", {{O, 1}, {C, 5}, {H, 9}, {O, 1}}},
    {"OMs", "O", "(S(=O)(=O)C)", {{O, 1}, {S, 1}, {O, 2}, {C, 1}, {H, 3}}},
    {"OTs", "O", "(S(=O)(=O)c%90ccc(C)cc%90)", {{O, 1}, {S, 1}, {O, 2}, {C, 7}, {H, 7}}},
    {"OTf", "O", "(S(=O)(=O)C(F)(F)F)", {{O, 1}, {S, 1}, {O, 2}, {C, 1}, {F, 3}}},
    {"OTMS", "O", "([Si](C)(C)C)", {{O, 1}, {Si, 1}, {C, 3}, {H, 9}}},
    {"OTBS", "O", "([Si](C)(C)C(C)(C)C)", {{O, 1}, {Si, 1}, {C, 6}, {H, 15}}},
    {"OTBDMS", "O", "([Si](C)(C)C(C)(C)C)", {{O, 1}, {Si, 1}, {C, 6}, {H, 15}}},
    {"OTIPS", "O", "([Si](C(C)C)(C(C)C)C(C)C)", {{O, 1}, {Si, 1}, {C, 9}, {H, 21}}},
    {"NH2", "N", "", {{N, 1}, {H, 2}}},
    {"NHMe", "N", "(C)", {{N, 1}, {H, 1}, {C, 1}, {H, 3}}},
    {"NMe2", "N", "(C)(C)", {{N, 1}, {C, 2}, {H, 6}}},
    {"NHAc", "N", "(C(=O)C)", {{N, 1}, {H, 1}, {C, 2}, {H, 3}, {O, 1}}},
    {"NHBoc", "N", "(C(=O)OC(C)(C)C)", {{N, 1}, {H, 1}, {C, 5}, {H, 9}, {O, 2}}},
    {"NHCbz", "N", "(C(=O)OCc%90ccccc%90)", {{N, 1}, {H, 1}, {C, 8}, {H, 7}, {O, 2}}},
    {"NHFmoc", "N", "(C(=O)OCC%90c%91ccccc%91-c%92ccccc%92%90)", {{N, 1}, {H, 1}, {C, 15}, {H, 11}, {O, 2}}},
    {"NHTs", "N", "(S(=O)(=O)c%90ccc(C)cc%90)", {{N, 1}, {H, 1}, {S, 1}, {O, 2}, {C, 7}, {H, 7}}},
    {"N3", "N", "(=[N+]=[N-])", {{N, 3}}},
    {"NCO", "N", "(=C=O)", {{N, 1}, {C, 1}, {O, 1}}},
    {"NCS", "N", "(=C=S)", {{N, 1}, {C, 1}, {S, 1}}},
    {"NO2", "[N+]", "(=O)([O-])", {{N, 1}, {O, 2}}},
    {"SH", "S", "", {{S, 1}, {H, 1}}},
    {"SMe", "S", "(C)", {{S, 1}, {C, 1}, {H, 3}}},
    {"SO3H", "S", "(=O)(=O)(O)", {{S, 1}, {O, 3}, {H, 1}}},
    {"Ms", "S", "(=O)(=O)(C)", {{S, 1}, {O, 2}, {C, 1}, {H, 3}}},
    {"Ts", "S", "(=O)(=O)(c%90ccc(C)cc%90)", {{S, 1}, {O, 2}, {C, 7}, {H, 7}}},
    {"Tf", "S", "(=O)(=O)(C(F)(F)F)", {{S, 1}, {O, 2}, {C, 1}, {F, 3}}},
    {"TMS", "[Si]", "(C)(C)(C)", {{Si, 1}, {C, 3}, {H, 9}}},
    {"TBS", "[Si]", "(C)(C)(C(C)(C)C)", {{Si, 1}, {C, 6}, {H, 15}}},
    {"TBDMS", "[Si]", "(C)(C)(C(C)(C)C)", {{Si, 1}, {C, 6}, {H, 15}}},
    {"TIPS", "[Si]", "(C(C)C)(C(C)C)(C(C)C)", {{Si, 1}, {C, 9}, {H, 21}}},
    {"SiH3", "[SiH3]", "", {{Si, 1}, {H, 3}}},
    {"PH2", "P", "", {{P, 1}, {H, 2}}},
    {"BH2", "B", "", {{B, 1}, {H, 2}}},
    {"MgBr", "[Mg]", "(Br)", {{Mg, 1}, {Br, 1}}},
    {"D", "[2H]", "", {{H, 1}}},
};

// Left-facing spellings and the label each stands for.
constexpr std::pair<std::string_view, std::string_view> kReversed[] = {
    {"HO", "OH"},         {"HS", "SH"},         {"NC", "CN"},         {"H3C", "CH3"},      {"H2N", "NH2"},
    {"F3C", "CF3"},       {"O2N", "NO2"},       {"H2P", "PH2"},       {"H2B", "BH2"},      {"OHC", "CHO"},
    {"AcO", "OAc"},       {"MsO", "OMs"},       {"TsO", "OTs"},       {"TfO", "OTf"},      {"MeS", "SMe"},
    {"H3Si", "SiH3"},     {"HOOC", "COOH"},     {"HO2C", "CO2H"},     {"HO3S", "SO3H"},    {"BrMg", "MgBr"},
    {"AcHN", "NHAc"},     {"TsHN", "NHTs"},     {"TBSO", "OTBS"},     {"TMSO", "OTMS"},    {"MeO2C", "CO2Me"},
    {"H2NOC", "CONH2"},   {"BocHN", "NHBoc"},   {"CbzHN", "NHCbz"},   {"TIPSO", "OTIPS"},  {"EtO2C", "CO2Et"},
    {"BnO2C", "CO2Bn"},   {"FmocHN", "NHFmoc"}, {"TBDMSO", "OTBDMS"}, {"tBuO2C", "CO2tBu"},
};

// Serves plain labels and residues alike, but residue counts leave two chain bonds open: Gly is
// C2H3NO, which is glycine, C2H5NO2, less one water.
struct Simple {
  std::string_view label;
  Comp comp;
};

// Labels with a composition and no expansion: single elements, "p" and
// nucleotide codes.
constexpr Simple kCompositions[] = {
    {"H", {{H, 1}}},
    {"F", {{F, 1}}},
    {"Cl", {{Cl, 1}}},
    {"Br", {{Br, 1}}},
    {"I", {{I, 1}}},
    {"Li", {{Li, 1}}},
    {"Na", {{Na, 1}}},
    {"K", {{K, 1}}},
    {"p", {{P, 1}, {O, 2}, {H, 1}}},
    {"dA", {{C, 10}, {H, 11}, {N, 5}, {O, 3}}},
    {"dC", {{C, 9}, {H, 11}, {N, 3}, {O, 4}}},
    {"dG", {{C, 10}, {H, 11}, {N, 5}, {O, 4}}},
    {"rA", {{C, 10}, {H, 11}, {N, 5}, {O, 4}}},
    {"dT", {{C, 10}, {H, 12}, {N, 2}, {O, 5}}},
    {"rC", {{C, 9}, {H, 11}, {N, 3}, {O, 5}}},
    {"rG", {{C, 10}, {H, 11}, {N, 5}, {O, 5}}},
    {"rU", {{C, 9}, {H, 10}, {N, 2}, {O, 6}}},
};

// Amino-acid residues as they sit in a chain, joined by two bonds.
constexpr Simple kResidues[] = {
    {"Ala", {{C, 3}, {H, 5}, {N, 1}, {O, 1}}},         {"Arg", {{C, 6}, {H, 12}, {N, 4}, {O, 1}}},
    {"Asn", {{C, 4}, {H, 6}, {N, 2}, {O, 2}}},         {"Asp", {{C, 4}, {H, 5}, {N, 1}, {O, 3}}},
    {"Cys", {{C, 3}, {H, 5}, {N, 1}, {O, 1}, {S, 1}}}, {"Gln", {{C, 5}, {H, 8}, {N, 2}, {O, 2}}},
    {"Glu", {{C, 5}, {H, 7}, {N, 1}, {O, 3}}},         {"Gly", {{C, 2}, {H, 3}, {N, 1}, {O, 1}}},
    {"His", {{C, 6}, {H, 7}, {N, 3}, {O, 1}}},         {"Leu", {{C, 6}, {H, 11}, {N, 1}, {O, 1}}},
    {"Ile", {{C, 6}, {H, 11}, {N, 1}, {O, 1}}},        {"Lys", {{C, 6}, {H, 12}, {N, 2}, {O, 1}}},
    {"Met", {{C, 5}, {H, 9}, {N, 1}, {O, 1}, {S, 1}}}, {"Phe", {{C, 9}, {H, 9}, {N, 1}, {O, 1}}},
    {"Pro", {{C, 5}, {H, 7}, {N, 1}, {O, 1}}},         {"Ser", {{C, 3}, {H, 5}, {N, 1}, {O, 2}}},
    {"Thr", {{C, 4}, {H, 7}, {N, 1}, {O, 2}}},         {"Trp", {{C, 11}, {H, 10}, {N, 2}, {O, 1}}},
    {"Tyr", {{C, 9}, {H, 9}, {N, 1}, {O, 2}}},         {"Val", {{C, 5}, {H, 9}, {N, 1}, {O, 1}}},
    {"Sec", {{C, 3}, {H, 5}, {N, 1}, {O, 1}, {Se, 1}}}, {"Pyl", {{C, 12}, {H, 19}, {N, 3}, {O, 2}}},
};

// The map holds pointers and string views into the table, so the table must outlive it. If a label
// occurred twice, emplace would keep the first entry and ignore the later one.
template <typename T, std::size_t N>
std::unordered_map<std::string_view, const T*> index_by_label(const T (&table)[N]) {
  std::unordered_map<std::string_view, const T*> out;
  out.reserve(N);
  for (const T& e : table) out.emplace(e.label, &e);
  return out;
}

template <typename T>
const T* find(const std::unordered_map<std::string_view, const T*>& map, std::string_view key) {
  const auto it = map.find(key);
  return it == map.end() ? nullptr : it->second;
}

const Builtin* find_expansion(std::string_view label) {
  // Built once on the first call, with the language guarding against concurrent first calls. After
  // that it is only read, so threads can share it without a lock.
  static const auto map = index_by_label(kExpansions);
  return find(map, label);
}

const Simple* find_simple(std::string_view label) {
  static const auto map = index_by_label(kCompositions);
  return find(map, label);
}

const Simple* find_residue(std::string_view code) {
  static const auto map = index_by_label(kResidues);
  return find(map, code);
}

// The user table. Records live in a deque that only grows, so the views a
// lookup hands out stay valid after the label is defined again.
struct Stored {
  // Views of these members are handed out by expansion, composition and custom, so a record must
  // not be edited once it is in the deque: assigning to a string or vector could move its buffer.
  std::string fragment;
  std::vector<Term> composition;
  std::string smiles;
};

// Together with std::equal_to<> this lets find take a string_view without building a temporary
// string. Stored keys are hashed through string_view too, so both forms of a label hash alike.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>()(s); }
};

struct UserTable {
  // by_label points at these elements. Appending to a deque leaves references to existing elements
  // valid, which a growing vector would not.
  std::deque<Stored> records;
  std::unordered_map<std::string, const Stored*, StringHash, std::equal_to<>> by_label;
};

// Each thread has its own table, so no lock is needed, and a label defined on one thread is
// unknown to the others. The views taken from it end with the thread.
UserTable& user_table() {
  thread_local UserTable table;
  return table;
}

const Stored* find_custom(std::string_view label) {
  const UserTable& t = user_table();
  const auto it = t.by_label.find(label);
  return it == t.by_label.end() ? nullptr : it->second;
}

}  // namespace

// An unmapped label comes back as the caller's own view and lives only as long as the caller's
// text; a mapped one points at constant text. No canonical label is also a key, so mapping twice
// gives the same answer as mapping once.
std::string_view facing_right(std::string_view label) {
  static const std::unordered_map<std::string_view, std::string_view> map(std::begin(kReversed),
                                                                         std::end(kReversed));
  const auto it = map.find(label);
  return it == map.end() ? label : it->second;
}

// Built-in entries are tried first, so a user record stored under a built-in label is not reached
// from here.
std::optional<Expansion> expansion(std::string_view label) {
  const std::string_view canonical = facing_right(label);
  if (const Builtin* b = find_expansion(canonical)) return Expansion{b->head, b->tail};
  if (const Stored* s = find_custom(canonical)) return Expansion{s->fragment, {}};
  return std::nullopt;
}

std::optional<Composition> builtin_composition(std::string_view label) {
  if (const Builtin* b = find_expansion(label)) return b->comp.view();
  if (const Simple* s = find_simple(label)) return s->comp.view();
  if (auto r = residue(label)) return r;
  // "D-Ala" gets the counts of "Ala". A bare "D" does not come this far, because the expansion
  // table has already matched it.
  if (label.starts_with("D-")) return residue(label.substr(2));
  return std::nullopt;
}

std::optional<Composition> composition(std::string_view label) {
  const std::string_view canonical = facing_right(label);
  if (auto c = builtin_composition(canonical)) return c;
  if (const Stored* s = find_custom(canonical)) return Composition(s->composition);
  return std::nullopt;
}

std::optional<Composition> residue(std::string_view code) {
  if (code.size() != 3) return std::nullopt;
  if (const Simple* r = find_residue(code)) return r->comp.view();
  return std::nullopt;
}

// Unlike expansion and composition, this neither turns the label around nor looks at the built-in
// tables.
std::optional<Custom> custom(std::string_view label) {
  const Stored* s = find_custom(label);
  if (!s) return std::nullopt;
  return Custom{s->fragment, Composition(s->composition), s->smiles};
}

void store(std::string_view label, std::string fragment, std::vector<Term> composition, std::string smiles) {
  UserTable& t = user_table();
  // The record is added before the index is pointed at it. On redefinition the old record stays in
  // the deque, so memory grows with each call while earlier views keep their text.
  const Stored& record = t.records.emplace_back(Stored{std::move(fragment), std::move(composition), std::move(smiles)});
  t.by_label.insert_or_assign(std::string(label), &record);
}

// The checks build on each other: the marker count makes *marker valid, and the neighbour count
// makes front() and the bond lookup valid. Keep their order when adding one.
std::expected<void, std::string> define(std::string_view label_text, std::string_view smiles) {
  const std::string_view label = text::trim(label_text);
  if (label.empty() || text::split_white(label).size() != 1)
    return std::unexpected(std::string("a label is one word with no spaces"));
  // builtin_composition does not turn labels around, so that is done first; otherwise "HO" would
  // be accepted and then always read as "OH". The element test catches symbols the tables lack,
  // such as Zn. Existing user labels are not tested, which is what permits redefinition.
  if (builtin_composition(facing_right(label)) || Element::from_symbol(label))
    return std::unexpected(std::string(label) + " already means something; choose another label");

  auto read = formats::smiles::read(smiles);
  if (!read) return std::unexpected(formats::smiles::message(read.error()));
  const Molecule& m = *read;

  // Element number 0 is the "*" atom. The scan counts all of them instead of stopping at the
  // first, because two markers are refused just as none is.
  std::optional<AtomId> marker;
  std::size_t markers = 0;
  for (AtomId id : m.atom_ids()) {
    if (m.atom(id)->element.number != 0) continue;
    ++markers;
    marker = id;
  }
  if (markers != 1) return std::unexpected(std::string("mark the attachment with exactly one *"));
  const std::vector<AtomId> around = m.neighbors(*marker);
  if (around.size() != 1) return std::unexpected(std::string("the * must be bonded to exactly one atom"));
  const AtomId attachment = around.front();
  const BondId link = *m.bond_between(*marker, attachment);
  if (m.bond(link)->order != BondOrder::Single)
    return std::unexpected(std::string("the group must hang off a single bond"));
  // A second piece would be counted in the composition but never drawn.
  if (m.component(*marker).size() != m.atom_count())
    return std::unexpected(std::string("the group must be one connected piece"));

  // With the marker bond last at the attachment atom the marker is written
  // last, where the group writer drops it.
  Molecule copy = m;
  // The bond is moved in a copy so that m keeps its original bonds for the hydrogen count below.
  copy.remove_bond(link);
  copy.add_bond(attachment, *marker, BondOrder::Single, BondStereo::Plain);
  auto fragment = formats::smiles::write_group(copy, attachment);
  if (!fragment) return std::unexpected(std::string("that group is too large to write as a label"));

  // Indexed by element number, so the walk over the slots further down yields one term per element
  // in ascending order.
  std::array<std::uint32_t, 256> counts{};
  for (AtomId id : m.atom_ids()) {
    if (id == *marker) continue;
    ++counts[m.atom(id)->element.number];
    // Hydrogens are worked out on m, where the marker bond still takes up one valence of the
    // attachment atom. For "*CC" that gives CH2 and CH3, so the terms are {1, 5} and {6, 2}, the
    // same totals as the built-in Et.
    const auto h = valence::implicit_hydrogens(m, id);
    if (!h) return std::unexpected(std::string("an atom in the group has a hydrogen count that cannot be worked out"));
    counts[1] += *h;
  }
  std::vector<Term> composition;
  for (std::size_t z = 0; z < counts.size(); ++z)
    if (counts[z] > 0) composition.push_back({static_cast<std::uint8_t>(z), counts[z]});

  // The SMILES is kept as the user wrote it, "*" included, while the fragment is the rewritten
  // form that starts at the attachment atom.
  store(label, std::move(*fragment), std::move(composition), std::string(text::trim(smiles)));
  return {};
}

}  // namespace kelvane::abbrev
