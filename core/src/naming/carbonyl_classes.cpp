/*
 * Recognises acyl halides, carbamates and ureas in a molecule and builds their names without
 * choosing a parent chain or ring. The halide work is split: acyl_halide_acid checks the structure
 * and returns a modified copy, the caller has that copy named as an acid, and acyl_halide_name
 * rewrites the resulting text. carbamate_name and urea_name each do their work in one call with
 * three outcomes: no value when the structure is not of the class, an error when it is but cannot
 * be named, and otherwise the name. Both get their substituents from branch_name or
 * nitrogen_substituents.
 */
#include "naming/carbonyl_classes.h"

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

#include "naming/groups.h"
#include "naming/name_text.h"
#include "naming/substituents.h"

namespace kelvane::naming {

namespace {

bool is_single(const Molecule& m, AtomId a, AtomId b) { return order_between(m, a, b) == BondOrder::Single; }
bool is_double(const Molecule& m, AtomId a, AtomId b) { return order_between(m, a, b) == BondOrder::Double; }

// The oxygens and the nitrogens singly bonded to a carbonyl carbon.
struct AcylNeighbours {
  std::vector<AtomId> oxygens;
  std::vector<AtomId> nitrogens;
};

// The single-bonded oxygens and nitrogens of a carbon with exactly one
// double-bonded oxygen; none for any other carbon.
std::optional<AcylNeighbours> acyl_neighbours(const Molecule& m, AtomId carbon) {
  const std::vector<AtomId> around = heavy(m, carbon);
  const auto carbonyls = std::count_if(around.begin(), around.end(), [&](AtomId x) {
    return element_of(m, x) == kOxygen && is_double(m, carbon, x);
  });
  // A carbon with no =O and one with two, as in O=C=O, both end here, and carbamate_name then
  // passes over them.
  if (carbonyls != 1) return std::nullopt;
  AcylNeighbours out;
  for (AtomId x : around) {
    if (!is_single(m, carbon, x)) continue;
    if (element_of(m, x) == kOxygen) out.oxygens.push_back(x);
    // A nitro nitrogen is left out, so a carbonyl bearing an oxygen and a nitro group counts in
    // carbamate_name as another acyl oxygen, not as a carbamate.
    if (is_acyl_nitrogen(m, x)) out.nitrogens.push_back(x);
  }
  return out;
}

// One O-C(=O)-N group found by carbamate_name. The oxygen is the single-bonded one that carries
// the alkyl group; the =O is not recorded.
struct Carbamate {
  AtomId carbon{};
  AtomId oxygen{};
  AtomId nitrogen{};
};

// "N-methyl", "N,N-dimethyl", "N-ethyl-N-methyl" before "carbamate"; none
// for three or more.
std::optional<std::string> nitrogen_part(const std::vector<std::pair<std::string, bool>>& names) {
  switch (names.size()) {
    // An empty string is a success, unlike no value: a bare nitrogen gives "methyl carbamate".
    case 0: return std::string();
    case 1: return "N-" + bracketed(names[0].first, names[0].second);
    case 2:
      if (names[0].first == names[1].first)
        return names[0].second ? "N,N-bis(" + names[0].first + ")" : "N,N-di" + names[0].first;
      // Different names are written in the order they arrive, so any alphabetical order has to
      // come from the list passed in.
      return "N-" + bracketed(names[0].first, names[0].second) + "-N-" + bracketed(names[1].first, names[1].second);
    default: return std::nullopt;
  }
}

// One carbamate's name, with the number of its nitrogen prefixes.
std::expected<std::pair<std::string, std::size_t>, NameError> one_carbamate(const Molecule& m, const Rings& rings,
                                                                            const Carbamate& c) {
  // carbamate_name steps aside only when all the nitrogens are in rings, so a structure with one
  // ring carbamate and one open-chain carbamate still brings a ring nitrogen here.
  if (rings.in_ring(c.nitrogen)) return std::unexpected(NameError::group(kCarbamateNitrogen));
  // An N- prefix stands for a single bond, so a nitrogen with a double bond to a neighbour, as in
  // C=N-C(=O)-O, is refused.
  for (AtomId x : heavy(m, c.nitrogen))
    if (!is_single(m, c.nitrogen, x)) return std::unexpected(NameError::group(kCarbamateNitrogen));
  std::optional<AtomId> alkyl_atom;
  for (AtomId x : heavy(m, c.oxygen))
    if (x != c.carbon) {
      alkyl_atom = x;
      break;
    }
  // The caller has only checked that the oxygen carries no hydrogen. It may still have no second
  // heavy neighbour, or one that is not carbon, and neither gives an alkyl word to put in front of
  // "carbamate".
  if (!alkyl_atom || element_of(m, *alkyl_atom) != kCarbon) return std::unexpected(NameError::group(kCarbamate));
  AtomSet around{c.carbon, c.oxygen, c.nitrogen};
  // Adds the =O, which Carbamate does not record, so that the set covers the whole O-C(=O)-N core.
  for (AtomId x : heavy(m, c.carbon)) around.insert(x);
  const std::optional<Prefix> alkyl = branch_name(m, rings, *alkyl_atom, c.oxygen, around, AtomSet{});
  if (!alkyl) return std::unexpected(NameError::group(kCarbamate));
  const auto names = nitrogen_substituents(m, rings, c.carbon, c.nitrogen);
  if (!names) return std::unexpected(NameError::group(kCarbamate));
  const std::optional<std::string> part = nitrogen_part(*names);
  if (!part) return std::unexpected(NameError::group(kCarbamate));
  // The prefix count travels with the name because carbamate_name ranks its candidates by count
  // before it compares text.
  return std::make_pair(alkyl->name + " " + *part + "carbamate", names->size());
}

// Keyed by atomic number. Any other value gives an empty view, which acyl_halide_name turns into a
// refusal.
constexpr std::string_view halide_word(std::uint8_t halogen) {
  switch (halogen) {
    case 9: return "fluoride";
    case 17: return "chloride";
    case 35: return "bromide";
    case 53: return "iodide";
    default: return {};
  }
}

}  // namespace

std::expected<Molecule, NameError> acyl_halide_acid(const Molecule& m, std::span<const AcylHalide> pairs) {
  const auto refuse = [] { return std::unexpected(NameError::group(kAcylHalide)); };
  std::vector<AtomId> carbons;
  for (const AcylHalide& p : pairs) carbons.push_back(p.carbon);
  // The order serves twice: adjacent_find sees a repeated carbon only when the copies are
  // neighbours, and the binary search further down needs a sorted list.
  std::sort(carbons.begin(), carbons.end());
  if (std::adjacent_find(carbons.begin(), carbons.end()) != carbons.end()) return refuse();
  // The first pair sets the halogen that the others must match. The 0 for an empty list is never
  // compared, as the loop below then has no rounds.
  const std::uint8_t halogen = pairs.empty() ? 0 : element_of(m, pairs.front().halogen);
  for (const AcylHalide& p : pairs) {
    if (element_of(m, p.halogen) != halogen) return refuse();
    for (AtomId x : m.neighbors(p.carbon)) {
      if (x == p.halogen) continue;
      const std::uint8_t z = element_of(m, x);
      // Passes carbons and the =O. A single-bonded oxygen, as in Cl-C(=O)-O-CH3, or a nitrogen, as
      // in Cl-C(=O)-N, makes the halide one that cannot be named from a carboxylic acid.
      if (z != kCarbon && !(z == kOxygen && is_double(m, p.carbon, x))) return refuse();
    }
  }
  // Looks for an acid or ester elsewhere, which the acid copy would blend with the halide.
  // Cl-C(=O)-CH2-C(=O)-OH would become the same acid as the dichloride, propanedioic acid, and the
  // name could no longer tell them apart.
  for (AtomId c : skeleton(m)) {
    if (element_of(m, c) != kCarbon || std::binary_search(carbons.begin(), carbons.end(), c)) continue;
    bool double_oxygen = false;
    bool single_oxygen = false;
    for (AtomId x : heavy(m, c)) {
      if (element_of(m, x) != kOxygen) continue;
      double_oxygen = double_oxygen || is_double(m, c, x);
      single_oxygen = single_oxygen || is_single(m, c, x);
    }
    if (double_oxygen && single_oxygen) return refuse();
  }
  Molecule acid = m;
  for (const AcylHalide& p : pairs) {
    Atom* a = acid.atom_mut(p.halogen);
    a->element = Element(kOxygen);
    // A hydrogen count stored for the halogen must not stay on the new oxygen, since carbon_group
    // takes an oxygen for that of an acid only when it has a hydrogen.
    a->hydrogens.reset();
    a->label.reset();
  }
  return acid;
}

std::expected<std::string, NameError> acyl_halide_name(std::string_view acid_name, std::uint8_t halogen,
                                                       std::size_t count) {
  const auto refuse = [] { return std::unexpected(NameError::group(kAcylHalide)); };
  constexpr std::string_view kAcid = " acid";
  constexpr std::string_view kCarboxylic = "carboxylic";
  if (!acid_name.ends_with(kAcid)) return refuse();
  const std::string_view stem_text = acid_name.substr(0, acid_name.size() - kAcid.size());
  // A "carboxy" prefix is an acid group the halide word does not account for.
  std::string bare(stem_text);
  // "carboxylic" itself contains "carboxy", so it is cut out before the search.
  // "cyclohexanecarboxylic" leaves "cyclohexane" and passes; "4-carboxybenzoic" keeps its prefix
  // and is refused.
  for (std::size_t at; (at = bare.find(kCarboxylic)) != std::string::npos;) bare.erase(at, kCarboxylic.size());
  if (bare.find("carboxy") != std::string::npos) return refuse();
  std::string acyl;
  // This test has to precede the "ic" test, which "carboxylic" also satisfies and which would give
  // "carboxylyl". Whatever stands before the ending is kept, so "cyclohexane-1,2-dicarboxylic"
  // becomes "cyclohexane-1,2-dicarbonyl".
  if (stem_text.ends_with(kCarboxylic))
    acyl = std::string(stem_text.substr(0, stem_text.size() - kCarboxylic.size())) + "carbonyl";
  else if (stem_text.ends_with("ic"))
    acyl = std::string(stem_text.substr(0, stem_text.size() - 2)) + "yl";
  else
    return refuse();
  const std::string_view word = halide_word(halogen);
  if (word.empty() || count < 1 || count > 4) return refuse();
  // multiplier returns empty text for 1, so one group gives "chloride" and two give "dichloride".
  return acyl + " " + std::string(multiplier(count, false)) + std::string(word);
}

std::optional<std::expected<std::string, NameError>> carbamate_name(const Molecule& m, const Rings& rings) {
  std::vector<Carbamate> found;
  bool other_acyl_oxygen = false;
  for (AtomId c : skeleton(m)) {
    if (element_of(m, c) != kCarbon) continue;
    const std::optional<AcylNeighbours> n = acyl_neighbours(m, c);
    if (!n) continue;
    // Exactly one oxygen without hydrogen and one nitrogen make a carbamate. An acid, an ester, a
    // carbonate or a carbamic acid with its OH sets the flag instead, and one such carbon is
    // enough for the function to return no value.
    if (n->oxygens.size() == 1 && n->nitrogens.size() == 1 && hydrogens(m, n->oxygens[0]) == 0)
      found.push_back({c, n->oxygens[0], n->nitrogens[0]});
    else if (!n->oxygens.empty())
      other_acyl_oxygen = true;
  }
  const bool all_in_rings =
      std::all_of(found.begin(), found.end(), [&](const Carbamate& c) { return rings.in_ring(c.nitrogen); });
  if (found.empty() || other_acyl_oxygen || all_in_rings) return std::nullopt;

  std::optional<std::pair<std::string, std::size_t>> best;
  std::optional<NameError> first_error;
  // Each carbamate is tried in turn as the one that names the structure. A failure does not end
  // the search; only the first error is kept.
  for (const Carbamate& c : found) {
    auto candidate = one_carbamate(m, rings, c);
    if (!candidate) {
      if (!first_error) first_error = std::move(candidate.error());
      continue;
    }
    // Fewer nitrogen prefixes win whatever the text; with equal counts the smaller string wins.
    // Scan order therefore never decides between two different names.
    if (!best || std::tie(candidate->second, candidate->first) < std::tie(best->second, best->first))
      best = std::move(*candidate);
  }
  if (best) return std::move(best->first);
  // Reached only when all candidates failed. As found is not empty, first_error is set by then.
  return std::unexpected(first_error.value_or(NameError::group(kCarbamate)));
}

std::optional<std::expected<std::string, NameError>> urea_name(const Molecule& m, const Rings& rings) {
  std::optional<AtomId> urea;
  std::size_t candidates = 0;
  for (AtomId c : skeleton(m)) {
    if (element_of(m, c) != kCarbon || rings.in_ring(c)) continue;
    std::size_t oxygens = 0;
    std::size_t nitrogens = 0;
    bool other = false;
    for (AtomId x : heavy(m, c)) {
      const std::uint8_t z = element_of(m, x);
      if (z == kOxygen && is_double(m, c, x) && heavy(m, x).size() == 1)
        ++oxygens;
      else if (is_acyl_nitrogen(m, x) && is_single(m, c, x) && heavy(m, x).size() <= 3)
        ++nitrogens;
      else
        other = true;
    }
    if (oxygens == 1 && nitrogens == 2 && !other) {
      ++candidates;
      urea = c;
    }
  }
  // Biuret, H2N-C(=O)-NH-C(=O)-NH2, has two such carbons and is left to other naming.
  if (candidates != 1) return std::nullopt;
  std::vector<AtomId> nitrogens;
  for (AtomId x : heavy(m, *urea))
    if (element_of(m, x) == kNitrogen) nitrogens.push_back(x);
  // Indexing 0 and 1 relies on the candidate test, which admitted exactly two nitrogens.
  if (rings.in_ring(nitrogens[0]) || rings.in_ring(nitrogens[1])) return std::nullopt;
  const auto groups = principal(m, rings.atoms());
  // principal reports the urea carbon as an amide. An acid or ester elsewhere outranks it and a
  // second amide makes the list longer, so both end here, while a ketone or alcohol is dropped by
  // principal as less senior and does not stop the urea name.
  if (!groups || groups->size() != 1 || groups->front().carbon != *urea) return std::nullopt;

  AtomSet around{*urea};
  for (AtomId x : heavy(m, *urea)) around.insert(x);
  // Each prefix with the index of its nitrogen; its locant is set once the
  // first prefix in name order has decided which nitrogen is N.
  std::vector<std::pair<std::size_t, Prefix>> found;
  for (std::size_t i = 0; i < 2; ++i)
    for (AtomId x : heavy(m, nitrogens[i])) {
      if (x == *urea) continue;
      std::optional<Prefix> p = branch_name(m, rings, x, nitrogens[i], around, AtomSet{});
      // The class is settled by now, so a branch without a name is a refusal and no longer a
      // reason to step aside.
      if (!p) return std::unexpected(NameError::group(kSubstituent));
      found.emplace_back(i, std::move(*p));
    }
  if (found.empty()) return std::string("urea");
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return prefix_key(a.second.name) < prefix_key(b.second.name); });
  // The nitrogen bearing the first prefix in name order becomes N. With methyl on nitrogen 0 and
  // ethyl on nitrogen 1, ethyl sorts first, so first is 1 and the result is
  // "N-ethyl-N'-methylurea".
  const std::size_t first = found.front().first;
  std::vector<Prefix> prefixes;
  prefixes.reserve(found.size());
  for (auto& [index, p] : found) {
    // With this flag set, assemble_prefixes reads the locant as a number of primes: 0 is N and 1
    // is N'.
    p.nitrogen = true;
    p.locant = index == first ? 0 : 1;
    prefixes.push_back(std::move(p));
  }
  return assemble_prefixes(prefixes, false) + "urea";
}

}  // namespace kelvane::naming
