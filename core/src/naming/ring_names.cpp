#include "naming/ring_names.h"

#include <algorithm>
#include <array>
#include <optional>

#include "naming/acyclic.h"
#include "naming/groups.h"
#include "naming/name_text.h"
#include "naming/stereo_prefix.h"
#include "naming/substituents.h"

namespace kelvane::naming {

namespace {

// How the principal groups sit on a ring parent: the parent atom that
// carries each (the group carbon itself, or the parent atom a ring-attached
// group hangs on), and whether they hang on it through their carbon.
struct GroupPlaces {
  std::vector<AtomId> atoms;
  bool carbo = false;
};

std::expected<GroupPlaces, NameError> group_places(const Molecule& m, const Rings& rings, std::span<const Group> groups,
                                                   std::span<const AtomId> parent) {
  std::size_t on = 0;
  std::size_t hanging = 0;
  for (const Group& g : groups) {
    if (contains(parent, g.carbon))
      ++on;
    else if (is_carbo(m, rings, g))
      ++hanging;
  }
  if (on + hanging != groups.size()) return std::unexpected(NameError::group(kGroupOffRing));
  if (on > 0 && hanging > 0) return std::unexpected(NameError::group(kGroupsOnAndBesideRing));
  GroupPlaces out;
  out.carbo = hanging > 0;
  for (const Group& g : groups) {
    if (!out.carbo) {
      out.atoms.push_back(g.carbon);
      continue;
    }
    const std::vector<AtomId> around = heavy(m, g.carbon);
    const auto it = std::find_if(around.begin(), around.end(), [&](AtomId x) { return contains(parent, x); });
    // Hanging on another ring: it belongs to no position of this one.
    if (it == around.end()) return std::unexpected(NameError::group(kGroupOffRing));
    out.atoms.push_back(*it);
  }
  return out;
}

// The 1-based locants of `atoms` in the numbering, sorted; atoms without a
// locant are skipped.
std::vector<std::size_t> sorted_locants(std::span<const AtomId> atoms, std::span<const AtomId> numbering) {
  std::vector<std::size_t> out;
  for (AtomId a : atoms) {
    const auto it = std::find(numbering.begin(), numbering.end(), a);
    if (it != numbering.end()) out.push_back(static_cast<std::size_t>(it - numbering.begin()) + 1);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The double- and triple-bond locants around a cycle in locant order, the
// closing bond from the last atom to the first included.
void cycle_bonds(const Molecule& m, std::span<const AtomId> numbering, std::vector<std::size_t>& doubles,
                 std::vector<std::size_t>& triples) {
  const std::size_t n = numbering.size();
  for (std::size_t i = 0; i < n; ++i) {
    const BondOrder o = order_between(m, numbering[i], numbering[(i + 1) % n]);
    if (o == BondOrder::Double) doubles.push_back(i + 1);
    if (o == BondOrder::Triple) triples.push_back(i + 1);
  }
}

bool starts_with_digit(std::string_view text) { return !text.empty() && text.front() >= '0' && text.front() <= '9'; }

bool starts_with_vowel(std::string_view text) {
  return !text.empty() && std::string_view("aeiou").find(text.front()) != std::string_view::npos;
}

// The prefixes of the chosen numbering, checked against the count the
// parent must yield, in name order.
std::expected<std::vector<Prefix>, NameError> checked_prefixes(const Molecule& m, const Rings& rings,
                                                               std::span<const AtomId> parent,
                                                               std::span<const AtomId> numbering,
                                                               std::span<const Group> groups, bool carbo) {
  std::vector<Prefix> prefixes = substituents(m, rings, parent, numbering, groups, carbo);
  if (prefixes.size() != expected_substituents(m, parent, numbering, groups, carbo))
    return std::unexpected(NameError::group(kSubstituent));
  sort_prefixes(prefixes);
  return prefixes;
}

// A name on a parent with a name of its own (a retained heterocycle or a
// fused bicycle): prefixes, a hyphen when the parent begins with a locant,
// the parent, and the group locants with the suffix: on the ring, the chain
// suffix (the parent's final "e" elided before a vowel); hanging on it, the
// ester words first and the ring-attached suffix.
std::expected<std::string, NameError> named_parent_name(const Molecule& m, const Rings& rings,
                                                        std::span<const AtomId> parent, std::span<const Group> groups,
                                                        const GroupPlaces& places, std::span<const AtomId> numbering,
                                                        std::span<const std::vector<AtomId>> candidates,
                                                        const std::vector<Prefix>& prefixes, std::string_view stereo,
                                                        std::string_view parent_name) {
  std::string front(stereo);
  const std::string prefix_text = assemble_prefixes(prefixes, false);
  front += prefix_text;
  if (!prefix_text.empty() && starts_with_digit(parent_name)) front += '-';
  if (groups.empty()) return front + std::string(parent_name);

  const std::vector<std::size_t> g = sorted_locants(places.atoms, numbering);
  const std::uint8_t kind = groups.front().kind;
  if (!places.carbo) {
    const std::string suffix = elide(multiplier(g.size(), false), chain_suffix(kind));
    if (starts_with_vowel(suffix) && parent_name.ends_with('e')) parent_name.remove_suffix(1);
    return front + std::string(parent_name) + locants(g) + suffix;
  }
  const ParentReading reading{parent, numbering, candidates, groups, places.atoms, true, BondsRead::None};
  auto esters = ester_opening(m, rings, kind == kEster, groups, reading);
  if (!esters) return std::unexpected(std::move(esters.error()));
  return *esters + front + std::string(parent_name) + locants(g) +
         elide(multiplier(g.size(), false), ring_suffix(kind));
}

// A benzene whose groups sit on the ring: "benzene", "phenol", "aniline",
// "benzene-1,2-diol".
std::expected<std::string, NameError> benzene_name(std::span<const Group> groups, const std::vector<std::size_t>& g,
                                                   const std::vector<Prefix>& prefixes, const std::string& stereo) {
  if (groups.empty()) {
    const std::string prefix_text = prefixes.size() == 1 ? bracketed(prefixes[0].name, prefixes[0].complex)
                                                         : assemble_prefixes(prefixes, false);
    return stereo + prefix_text + "benzene";
  }
  const std::uint8_t kind = groups.front().kind;
  if (kind != kAlcohol && kind != kAmine) return std::unexpected(NameError::group(kUnnamedBenzeneGroup));
  const std::string front = stereo + assemble_prefixes(prefixes, false);
  if (groups.size() == 1) return front + (kind == kAlcohol ? "phenol" : "aniline");
  return front + "benzene" + locants(g) + elide(multiplier(g.size(), false), chain_suffix(kind));
}

// A benzene or another carbocycle with groups hanging on it: "benzoic acid",
// "cyclohexanecarboxylic acid", "dimethyl benzene-1,4-dicarboxylate".
std::expected<std::string, NameError> carbocycle_carbo_name(const Molecule& m, const Rings& rings,
                                                            std::span<const AtomId> ring, std::span<const Group> groups,
                                                            const std::vector<std::size_t>& g, const GroupPlaces& places,
                                                            std::span<const AtomId> numbering,
                                                            std::span<const std::vector<AtomId>> candidates,
                                                            bool benzene, const std::vector<Prefix>& prefixes,
                                                            const std::string& stereo) {
  constexpr std::array<std::string_view, 5> kBenzeneWords = {"benzoic acid", "benzoate", "benzamide", "benzonitrile",
                                                             "benzaldehyde"};
  const std::uint8_t kind = groups.front().kind;
  // A benzene's alternating bonds are one drawing of its ring; a cyclo
  // parent writes its multiple bonds.
  const ParentReading reading{ring, numbering, candidates, groups, places.atoms, true,
                              benzene ? BondsRead::None : BondsRead::Cycle};
  auto esters = ester_opening(m, rings, kind == kEster, groups, reading);
  if (!esters) return std::unexpected(std::move(esters.error()));
  const std::string front = *esters + stereo + assemble_prefixes(prefixes, false);
  if (benzene && groups.size() == 1) return front + std::string(kBenzeneWords[kind]);

  std::string parent;
  if (benzene) {
    parent = "benzene";
  } else {
    std::vector<std::size_t> doubles;
    std::vector<std::size_t> triples;
    cycle_bonds(m, numbering, doubles, triples);
    parent = "cyclo" + std::string(*stem(ring.size()));
    parent += doubles.empty() && triples.empty() ? std::string("ane") : unsaturation_infix(doubles, triples, false) + "e";
  }
  if (groups.size() == 1) return front + parent + (prefixes.empty() ? std::string() : locants(g)) + std::string(ring_suffix(kind));
  return front + parent + locants(g) + elide(multiplier(g.size(), false), ring_suffix(kind));
}

}  // namespace

std::expected<std::string, NameError> name_monocyclic(const Molecule& m, const Rings& rings,
                                                      std::span<const AtomId> ring) {
  const std::size_t n = ring.size();
  const std::optional<RetainedRing> retained = retained_heterocycle(m, rings, ring);
  bool benzene = false;
  if (!retained) {
    const bool carbons = std::all_of(ring.begin(), ring.end(), [&](AtomId a) { return element_of(m, a) == kCarbon; });
    if (!carbons || n < 3 || !stem(n)) return std::unexpected(NameError::ring_system());
    benzene = ring_is_benzene(m, ring);
    // Aromatic bonds left on another carbocycle were never resolved into
    // single and double bonds: no cyclo name says which they are.
    if (!benzene)
      for (std::size_t i = 0; i < n; ++i)
        if (order_between(m, ring[i], ring[(i + 1) % n]) == BondOrder::Aromatic)
          return std::unexpected(NameError::ring_system());
  }

  // Every ring atom counts as one: a nitrogen of another ring is that ring's
  // atom, never an amine or amide nitrogen of this parent.
  auto found = principal(m, rings.atoms());
  if (!found) return std::unexpected(std::move(found.error()));
  const std::vector<Group>& groups = *found;
  auto placed = group_places(m, rings, groups, ring);
  if (!placed) return std::unexpected(std::move(placed.error()));
  const GroupPlaces& places = *placed;

  std::vector<std::vector<AtomId>> candidates;
  if (retained) {
    candidates = retained->numberings;
  } else {
    for (std::size_t s = 0; s < n; ++s)
      for (const bool forward : {true, false}) candidates.push_back(rotated(ring, s, forward));
  }
  std::optional<Key> best_key;
  std::size_t best = 0;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    Key key;
    for (std::size_t l : sorted_locants(places.atoms, candidates[i])) key.push_back(l);
    key.push_back(kKeyMax);
    if (!retained) {
      // A benzene's alternating bonds are one drawing of its ring, not
      // multiple bonds to number.
      std::vector<std::size_t> doubles;
      std::vector<std::size_t> triples;
      if (!benzene) cycle_bonds(m, candidates[i], doubles, triples);
      doubles.insert(doubles.end(), triples.begin(), triples.end());
      std::sort(doubles.begin(), doubles.end());
      key.insert(key.end(), doubles.begin(), doubles.end());
      key.push_back(kKeyMax);
    }
    for (std::size_t l : numbering_key(m, rings, ring, groups, candidates[i], places.carbo).prefixes) key.push_back(l);
    if (!best_key || key < *best_key) {
      best_key = std::move(key);
      best = i;
    }
  }
  const std::vector<AtomId>& numbering = candidates[best];
  const std::uint8_t top = groups.empty() ? kNoGroup : groups.front().kind;
  if (!retained && !benzene && !places.carbo) return assemble(m, rings, ring, numbering, groups, top, true, n);

  auto prefixes = checked_prefixes(m, rings, ring, numbering, groups, places.carbo);
  if (!prefixes) return std::unexpected(std::move(prefixes.error()));
  const std::string stereo = stereo_prefix_from(m, numbering, std::nullopt);
  if (retained)
    return named_parent_name(m, rings, ring, groups, places, numbering, candidates, *prefixes, stereo, retained->name);
  const std::vector<std::size_t> g = sorted_locants(places.atoms, numbering);
  if (!places.carbo) return benzene_name(groups, g, *prefixes, stereo);
  return carbocycle_carbo_name(m, rings, ring, groups, g, places, numbering, candidates, benzene, *prefixes, stereo);
}

std::vector<AtomId> fused_numbering(const LabelledNumbering& numbering) {
  std::vector<std::pair<std::size_t, AtomId>> whole;
  for (const auto& [atom, label] : numbering)
    if (const auto locant = Fused::locant(numbering, atom)) whole.emplace_back(*locant, atom);
  std::sort(whole.begin(), whole.end());
  std::vector<AtomId> out;
  out.reserve(whole.size());
  for (const auto& [locant, atom] : whole) out.push_back(atom);
  return out;
}

std::expected<std::string, NameError> name_fused(const Molecule& m, const Rings& rings, const Fused& fused) {
  if (fused.numberings.empty()) return std::unexpected(NameError::ring_system());
  auto found = principal(m, rings.atoms());
  if (!found) return std::unexpected(std::move(found.error()));
  const std::vector<Group>& groups = *found;
  auto placed = group_places(m, rings, groups, fused.atoms);
  if (!placed) return std::unexpected(std::move(placed.error()));
  const GroupPlaces& places = *placed;

  // A fusion atom has no locant to write a substituent with.
  for (const auto& [atom, label] : fused.numberings.front()) {
    if (!label.ends_with('a')) continue;
    for (AtomId x : heavy(m, atom))
      if (!contains(fused.atoms, x)) return std::unexpected(NameError::ring_system());
  }

  std::optional<Key> best_key;
  std::size_t best = 0;
  std::vector<std::vector<AtomId>> plains;
  for (std::size_t i = 0; i < fused.numberings.size(); ++i) {
    const std::vector<AtomId>& plain = plains.emplace_back(fused_numbering(fused.numberings[i]));
    Key key;
    for (std::size_t l : sorted_locants(places.atoms, plain)) key.push_back(l);
    key.push_back(kKeyMax);
    std::vector<std::size_t> prefix_locants;
    for (const Prefix& p : substituents(m, rings, fused.atoms, plain, groups, places.carbo))
      if (!p.nitrogen) prefix_locants.push_back(p.locant);
    std::sort(prefix_locants.begin(), prefix_locants.end());
    key.insert(key.end(), prefix_locants.begin(), prefix_locants.end());
    if (!best_key || key < *best_key) {
      best_key = std::move(key);
      best = i;
    }
  }
  const std::vector<AtomId>& numbering = plains[best];
  auto prefixes = checked_prefixes(m, rings, fused.atoms, numbering, groups, places.carbo);
  if (!prefixes) return std::unexpected(std::move(prefixes.error()));
  const std::string parent = indicated_hydrogen(m, fused.numberings[best]) + std::string(fused.name);
  return named_parent_name(m, rings, fused.atoms, groups, places, numbering, plains, *prefixes, "", parent);
}

}  // namespace kelvane::naming
