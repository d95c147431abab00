#include "naming/acyclic.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <optional>
#include <tuple>

#include "naming/name_text.h"
#include "naming/stereo_prefix.h"
#include "naming/substituents.h"

namespace kelvane::naming {

namespace {

// At most this many candidates are assembled before the search gives up.
constexpr std::size_t kCandidateCap = 200;

std::optional<std::size_t> position(std::span<const AtomId> numbering, AtomId atom) {
  const auto it = std::find(numbering.begin(), numbering.end(), atom);
  if (it == numbering.end()) return std::nullopt;
  return static_cast<std::size_t>(it - numbering.begin());
}

// The 1-based locants of the group carbons that lie in the numbering,
// sorted.
std::vector<std::size_t> group_locants(std::span<const Group> groups, std::span<const AtomId> numbering) {
  std::vector<std::size_t> out;
  for (const Group& g : groups)
    if (const auto p = position(numbering, g.carbon)) out.push_back(*p + 1);
  std::sort(out.begin(), out.end());
  return out;
}

// The retained names of one- and two-carbon parents with one group.
std::optional<std::string_view> retained_word(std::uint8_t kind, std::size_t length) {
  constexpr std::array<std::array<std::string_view, 2>, 5> kWords = {{
      {"formic acid", "acetic acid"},
      {"formate", "acetate"},
      {"formamide", "acetamide"},
      {"", "acetonitrile"},
      {"formaldehyde", "acetaldehyde"},
  }};
  if (kind >= kWords.size() || length < 1 || length > 2) return std::nullopt;
  const std::string_view word = kWords[kind][length - 1];
  if (word.empty()) return std::nullopt;
  return word;
}

bool starts_with_vowel(std::string_view text) {
  return !text.empty() && std::string_view("aeiou").find(text.front()) != std::string_view::npos;
}

// One candidate parent chain: its seniority key, the path as walked and the
// numbering chosen for it.
struct Candidate {
  Key key;
  std::vector<AtomId> path;
  Numbering numbering;
};

// The cheap front of the chain key: most groups on the path, then the
// longest path, then the most multiple bonds. Larger wins, so complements.
Key class_key(const Molecule& m, std::span<const Group> groups, std::span<const AtomId> path) {
  std::size_t g = 0;
  for (const Group& group : groups) g += contains(path, group.carbon) ? 1 : 0;
  return Key{~static_cast<std::uint64_t>(g), ~static_cast<std::uint64_t>(path.size()),
             ~static_cast<std::uint64_t>(unsaturation(m, path).size())};
}

// The path's numbering (reversed when that numbers lower, or, on equal
// keys, when its stereo bytes are smaller) and the rest of its chain key.
Candidate numbered(const Molecule& m, const Rings& rings, std::span<const Group> groups,
                   const std::vector<AtomId>& path, Key key) {
  const std::vector<AtomId> reversed(path.rbegin(), path.rend());
  const NumberingKey walked_key = numbering_key(m, rings, path, groups, path, false);
  const NumberingKey reversed_key = numbering_key(m, rings, path, groups, reversed, false);
  bool use_reversed = reversed_key < walked_key;
  if (reversed_key == walked_key) use_reversed = stereo_order(m, reversed) < stereo_order(m, path);
  const NumberingKey& chosen = use_reversed ? reversed_key : walked_key;
  key.insert(key.end(), chosen.groups.begin(), chosen.groups.end());
  key.push_back(kKeyMax);
  key.insert(key.end(), chosen.bonds.begin(), chosen.bonds.end());
  key.push_back(kKeyMax);
  key.push_back(~static_cast<std::uint64_t>(chosen.prefixes.size()));
  key.insert(key.end(), chosen.prefixes.begin(), chosen.prefixes.end());
  return Candidate{std::move(key), path, use_reversed ? reversed : path};
}

// The paths that may be the parent: with groups, a path must hold one, and
// for acids to aldehydes (whose carbon ends every chain it is on) one at an
// end.
bool may_be_parent(std::span<const Group> groups, std::uint8_t top, const std::vector<AtomId>& path) {
  if (groups.empty()) return true;
  bool holds = false;
  bool at_end = false;
  for (const Group& g : groups) {
    if (!contains(path, g.carbon)) continue;
    holds = true;
    at_end = at_end || g.carbon == path.front() || g.carbon == path.back();
  }
  return holds && (top > kAldehyde || at_end);
}

// The candidates in order of seniority, as many as the assembler may try.
// Numbering a path costs two prefix collections, so only the seniority
// classes (groups, length, multiple bonds) that reach the first
// kCandidateCap places are numbered; sorting by class and then stably by the
// whole key orders them as one stable sort by the whole key would.
std::vector<Candidate> ranked(const Molecule& m, const Rings& rings, std::span<const Group> groups, std::uint8_t top,
                              const std::vector<std::vector<AtomId>>& paths) {
  std::vector<std::size_t> kept;
  std::vector<Key> classes(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (!may_be_parent(groups, top, paths[i])) continue;
    classes[i] = class_key(m, groups, paths[i]);
    kept.push_back(i);
  }
  std::stable_sort(kept.begin(), kept.end(), [&](std::size_t a, std::size_t b) { return classes[a] < classes[b]; });
  std::size_t needed = 0;
  while (needed < kept.size() && (needed < kCandidateCap || classes[kept[needed]] == classes[kept[needed - 1]]))
    ++needed;
  std::vector<Candidate> out;
  out.reserve(needed);
  for (std::size_t k = 0; k < needed; ++k) out.push_back(numbered(m, rings, groups, paths[kept[k]], classes[kept[k]]));
  std::stable_sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) { return a.key < b.key; });
  if (out.size() > kCandidateCap) out.resize(kCandidateCap);
  return out;
}

}  // namespace

std::vector<Unsaturation> unsaturation(const Molecule& m, std::span<const AtomId> atoms) {
  std::vector<Unsaturation> out;
  for (std::size_t i = 0; i + 1 < atoms.size(); ++i) {
    const BondOrder o = order_between(m, atoms[i], atoms[i + 1]);
    if (o == BondOrder::Double) out.push_back({i, 1});
    if (o == BondOrder::Triple) out.push_back({i, 2});
  }
  return out;
}

NumberingKey numbering_key(const Molecule& m, const Rings& rings, std::span<const AtomId> parent,
                           std::span<const Group> groups, std::span<const AtomId> numbering, bool carbo) {
  NumberingKey key;
  key.groups = group_locants(groups, numbering);
  for (const Unsaturation& u : unsaturation(m, numbering)) key.bonds.push_back(u.position + 1);
  std::sort(key.bonds.begin(), key.bonds.end());
  for (const Prefix& p : substituents(m, rings, parent, numbering, groups, carbo)) key.prefixes.push_back(p.locant);
  std::sort(key.prefixes.begin(), key.prefixes.end());
  return key;
}

std::expected<std::string, NameError> assemble(const Molecule& m, const Rings& rings, std::span<const AtomId> parent,
                                               std::span<const AtomId> numbering, std::span<const Group> groups,
                                               std::uint8_t top_kind, bool ring, std::size_t ring_size) {
  const std::size_t n = numbering.size();
  const bool closes = ring && n > 2;
  // A bond still coded aromatic was never resolved into single and double
  // bonds; reading it as single would name another compound.
  for (std::size_t i = 0; i + 1 < n || (closes && i < n); ++i)
    if (order_between(m, numbering[i], numbering[(i + 1) % n]) == BondOrder::Aromatic)
      return std::unexpected(NameError::ring_system());

  std::vector<Prefix> prefixes = substituents(m, rings, parent, numbering, groups, false);
  if (prefixes.size() != expected_substituents(m, parent, numbering, groups, false))
    return std::unexpected(NameError::group(kSubstituent));

  std::vector<std::size_t> doubles;
  std::vector<std::size_t> triples;
  for (const Unsaturation& u : unsaturation(m, numbering)) (u.order == 1 ? doubles : triples).push_back(u.position + 1);
  if (closes) {
    const BondOrder o = order_between(m, numbering[n - 1], numbering[0]);
    if (o == BondOrder::Double) doubles.push_back(n);
    if (o == BondOrder::Triple) triples.push_back(n);
  }
  const std::vector<std::size_t> g = group_locants(groups, numbering);

  const std::size_t plain_prefixes = static_cast<std::size_t>(
      std::count_if(prefixes.begin(), prefixes.end(), [](const Prefix& p) { return !p.nitrogen; }));
  const std::size_t bonds = doubles.size() + triples.size();
  const std::size_t c = plain_prefixes + bonds + g.size();
  const bool omit = n == 1 || (n == 2 && c == 1) || (n == 2 && bonds == 1 && c == 2) || (ring && c == 1);

  // A prefix on formamide without a locant is read as one on its nitrogen
  // ("cyanoformamide" is N-cyanoformamide): the carbon's locant is written.
  const bool carbon_locants = n == 1 && top_kind == kAmide;
  sort_prefixes(prefixes);
  const std::string prefix_text = omit && !carbon_locants && prefixes.size() == 1 && !prefixes[0].nitrogen
                                      ? bracketed(prefixes[0].name, prefixes[0].complex)
                                      : assemble_prefixes(prefixes, omit && !carbon_locants);

  std::string esters;
  if (top_kind == kEster) {
    // Only the esters whose carbon is in the parent are written as ester
    // words; one hanging off it is already a "(methoxycarbonyl)" prefix.
    std::vector<Group> on_parent;
    std::vector<AtomId> places;
    for (const Group& group : groups)
      if (contains(parent, group.carbon)) {
        on_parent.push_back(group);
        places.push_back(group.carbon);
      }
    // Different alcohol sides at the two ends of a chain that reads the same
    // from both ends are one compound either way round.
    const std::vector<std::vector<AtomId>> reversed = {std::vector<AtomId>(numbering.rbegin(), numbering.rend())};
    const ParentReading reading{parent, numbering, reversed, groups, places, false, BondsRead::Chain};
    auto words = ester_opening(m, rings, true, on_parent, reading);
    if (!words) return std::unexpected(std::move(words.error()));
    esters = std::move(*words);
  }
  const std::string stereo = stereo_prefix_from(m, numbering, std::nullopt);

  if (!ring && g.size() == 1 && bonds == 0)
    if (const auto word = retained_word(top_kind, n)) return esters + stereo + prefix_text + std::string(*word);

  const std::optional<std::string_view> s = stem(ring ? ring_size : n);
  if (!s) return std::unexpected(NameError::too_big());
  std::string out = esters + stereo + prefix_text;
  if (ring) out += "cyclo";
  out += *s;
  out += bonds == 0 ? std::string("an") : unsaturation_infix(doubles, triples, omit);
  if (top_kind == kNoGroup) return out + "e";
  const std::string suffix = elide(multiplier(g.size(), false), chain_suffix(top_kind));
  if (!starts_with_vowel(suffix)) out += 'e';
  if (top_kind > kAldehyde && !omit) out += locants(g);
  return out + suffix;
}

std::expected<std::string, NameError> name_acyclic(const Molecule& m, const Rings& rings) {
  const std::vector<AtomId> ring_atoms = rings.atoms();
  auto found = principal(m, ring_atoms);
  if (!found) return std::unexpected(std::move(found.error()));
  const std::vector<Group>& groups = *found;
  const std::uint8_t top = groups.empty() ? kNoGroup : groups.front().kind;

  std::vector<AtomId> chain_atoms;
  for (AtomId a : skeleton(m))
    if (element_of(m, a) == kCarbon && !rings.in_ring(a)) chain_atoms.push_back(a);
  if (chain_atoms.empty()) return std::unexpected(NameError::group(kNoCarbonSkeleton));

  std::vector<std::vector<AtomId>> paths;
  for (AtomId a : chain_atoms) chains::walk(m, chain_atoms, {a}, paths);
  const std::vector<Candidate> candidates = ranked(m, rings, groups, top, paths);
  if (candidates.empty()) return std::unexpected(NameError::group(kNoParentChain));

  std::optional<NameError> first_error;
  for (const Candidate& c : candidates) {
    auto name = assemble(m, rings, c.path, c.numbering, groups, top, false, 0);
    if (name) return name;
    // A chain past the stem table: every candidate after it is less senior
    // or shorter, and naming a shorter chain as the parent would leave the
    // longest one unsaid.
    const bool past_table = name.error() == NameError::too_big();
    if (!first_error) first_error = std::move(name.error());
    if (past_table) break;
  }
  return std::unexpected(std::move(*first_error));
}

namespace chains {

void walk(const Molecule& m, std::span<const AtomId> allowed, std::vector<AtomId> path,
          std::vector<std::vector<AtomId>>& recorded) {
  if (path.empty() || recorded.size() >= kPathCap) return;
  recorded.push_back(path);
  // Once the cap is reached nothing more is recorded anywhere, so the walk
  // stops outright.
  extend_paths(
      m, path, [&](AtomId x) { return contains(allowed, x); },
      [&](const std::vector<AtomId>& extended) {
        if (recorded.size() >= kPathCap) return false;
        recorded.push_back(extended);
        return true;
      });
}

}  // namespace chains

}  // namespace kelvane::naming
