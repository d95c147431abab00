#include "naming/substituents.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <tuple>

#include "naming/ring_parents.h"
#include "naming/ring_substituents.h"
#include "naming/stereo_prefix.h"

namespace kelvane::naming {

namespace {

constexpr std::array<std::pair<std::uint8_t, std::string_view>, 4> kHalogens = {
    {{9, "fluoro"}, {17, "chloro"}, {35, "bromo"}, {53, "iodo"}}};

Prefix named(std::string name, bool complex) { return Prefix{std::move(name), 0, false, complex}; }

std::vector<AtomId> others_than(const Molecule& m, AtomId atom, AtomId from) {
  std::vector<AtomId> out = heavy(m, atom);
  std::erase(out, from);
  return out;
}

// The oxygens among `atoms` double-bonded to `carbon`.
std::vector<AtomId> carbonyl_oxygens(const Molecule& m, AtomId carbon, std::span<const AtomId> atoms) {
  std::vector<AtomId> out;
  for (AtomId x : atoms)
    if (element_of(m, x) == kOxygen && order_between(m, carbon, x) == BondOrder::Double) out.push_back(x);
  return out;
}

bool is_carbon(const Molecule& m, AtomId a) { return element_of(m, a) == kCarbon; }

// "propan-2-yl", "cyclohex-2-en-1-yl": a name that needs brackets before
// "oxy" so that the locant stays with the substituent.
bool ends_in_numbered_yl(std::string_view name) {
  return name.size() >= 4 && name.ends_with("-yl") && name[name.size() - 4] >= '0' && name[name.size() - 4] <= '9';
}

std::string_view without_yl(std::string_view name) { return name.ends_with("yl") ? name.substr(0, name.size() - 2) : name; }

// "ethyl(methyl)carbamoyl", "amino-chloromethoxycarbonyl": an acyl word that
// opens, past a configuration such as "(1R)-", with a bare substituent set
// off by marks or by a hyphen that is no locant's.
bool opens_with_bare_substituent(std::string_view word) {
  if (word.starts_with('(')) {
    const std::size_t close = word.find(')');
    if (close == std::string_view::npos || close + 1 >= word.size() || word[close + 1] != '-') return false;
    word.remove_prefix(close + 2);
  }
  const auto letter = [](char c) { return c >= 'a' && c <= 'z'; };
  std::size_t end = 0;
  while (end < word.size() && letter(word[end])) ++end;
  if (end == 0 || end + 1 >= word.size()) return false;
  const char next = word[end + 1];
  if (word[end] != '(' && !(word[end] == '-' && (letter(next) || next == '(' || next == '['))) return false;
  const std::string_view head = word.substr(0, end);
  for (std::size_t count = 2; !multiplier(count, true).empty(); ++count)
    if (head == multiplier(count, true) || head == multiplier(count, false)) return false;
  return true;
}

// "formyl", "acetyl" and "benzoyl" shorten to "formamido", "acetamido" and
// "benzamido" on a nitrogen; other acyl words are written "{}amino". A word
// that opens with a bare substituent is enclosed first: in
// "ethyl(methyl)carbamoylamino" or "amino-chloromethoxycarbonylamino" the
// first substituent reads as on the amino nitrogen.
std::pair<std::string, bool> acylamino_prefix(std::string_view acyl) {
  if (acyl == "formyl") return {"formamido", false};
  if (acyl == "acetyl") return {"acetamido", false};
  if (acyl == "benzoyl") return {"benzamido", false};
  return {bracketed(acyl, opens_with_bare_substituent(acyl)) + "amino", true};
}

bool acyl_is_compound(std::string_view word) {
  return word.ends_with("carbonyl") || (word.ends_with("carbamoyl") && word.size() > std::string_view("carbamoyl").size());
}

// The longest path of open-chain carbons that starts at `atom` and goes on
// through `first`, found depth first in adjacency order; the first longest
// path wins. Returned without `atom`. Open-chain carbons form a forest, so
// the walk is linear; it keeps its own stack.
std::vector<AtomId> longest_arm(const Molecule& m, const Rings& rings, const AtomSet& parent, AtomId from,
                                AtomId atom, AtomId first) {
  std::vector<AtomId> path{atom, first};
  std::vector<AtomId> best = path;
  extend_paths(
      m, path,
      [&](AtomId x) { return x != from && !parent.contains(x) && is_carbon(m, x) && !rings.in_ring(x); },
      [&](const std::vector<AtomId>& longer) {
        if (longer.size() > best.size()) best = longer;
        return true;
      });
  return std::vector<AtomId>(best.begin() + 1, best.end());
}

std::optional<Prefix> substituent_name(const Molecule& m, const Rings& rings, AtomId atom, AtomId from,
                                       const AtomSet& parent, const AtomSet& excluded);

// Acyl words depend only on the carbonyl carbon and the atom it is entered
// from, yet the branch rules ask for the same word along several paths (as an
// acyl group on a nitrogen or oxygen, then as a carbon branch, and each path
// names what lies beyond). Remembered for the length of the outermost
// `branch_name` call, a chain of amides or esters is named in polynomial
// time instead of time exponential in its length.
struct AcylWords {
  const Molecule* molecule = nullptr;
  const Rings* rings = nullptr;
  std::map<std::pair<AtomId, AtomId>, std::optional<std::string>> words;
};

AcylWords*& acyl_words() {
  thread_local AcylWords* active = nullptr;
  return active;
}

// Installs a cache for the molecule unless one is active for it already;
// restores the previous one however the call is left.
class AcylScope {
 public:
  AcylScope(const Molecule& m, const Rings& rings) : previous_(acyl_words()) {
    if (!previous_ || previous_->molecule != &m || previous_->rings != &rings) {
      own_.molecule = &m;
      own_.rings = &rings;
      acyl_words() = &own_;
    }
  }
  ~AcylScope() { acyl_words() = previous_; }
  AcylScope(const AcylScope&) = delete;
  AcylScope& operator=(const AcylScope&) = delete;

 private:
  AcylWords own_;
  AcylWords* previous_;
};

std::optional<std::string> acyl_word(const Molecule& m, const Rings& rings, AtomId carbon, AtomId from);

std::optional<std::string> acyl_name(const Molecule& m, const Rings& rings, AtomId carbon, AtomId from) {
  AcylWords* cache = acyl_words();
  if (!cache || cache->molecule != &m || cache->rings != &rings) return acyl_word(m, rings, carbon, from);
  const auto key = std::make_pair(carbon, from);
  if (const auto it = cache->words.find(key); it != cache->words.end()) return it->second;
  std::optional<std::string> word = acyl_word(m, rings, carbon, from);
  // The map may have grown below; insert afresh rather than through an
  // iterator taken before.
  cache->words.emplace(key, word);
  return word;
}

// The "{}oxy" word of the group beyond an ester oxygen.
std::optional<std::string> alkoxy_word(const Molecule& m, const Rings& rings, AtomId atom, AtomId oxygen,
                                       AtomId carbonyl) {
  if (!is_carbon(m, atom)) return std::nullopt;
  const std::optional<Prefix> alkyl = branch_name(m, rings, atom, oxygen, AtomSet{carbonyl, oxygen}, AtomSet{});
  if (!alkyl) return std::nullopt;
  if (ends_in_numbered_yl(alkyl->name)) return bracketed(alkyl->name, true) + "oxy";
  return std::string(without_yl(alkyl->name)) + "oxy";
}

// "methylcarbamoyl", "dimethylcarbamoyl", "ethyl(methyl)carbamoyl".
std::optional<std::string> carbamoyl_word(const Molecule& m, const Rings& rings, AtomId carbon, AtomId nitrogen) {
  if (rings.in_ring(nitrogen)) return std::nullopt;
  for (AtomId x : heavy(m, nitrogen))
    if (order_between(m, nitrogen, x) != BondOrder::Single) return std::nullopt;
  const auto subs = nitrogen_substituents(m, rings, carbon, nitrogen);
  if (!subs) return std::nullopt;
  switch (subs->size()) {
    case 0: return "carbamoyl";
    case 1: return bracketed((*subs)[0].first, (*subs)[0].second) + "carbamoyl";
    case 2: {
      const auto& [first, first_complex] = (*subs)[0];
      const auto& [second, second_complex] = (*subs)[1];
      if (first == second) return first_complex ? "bis(" + first + ")carbamoyl" : "di" + first + "carbamoyl";
      if (!first_complex && !second_complex) return first + "(" + second + ")carbamoyl";
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

// "acetyl", "propanoyl": an unbranched open chain of carbons behind the
// carbonyl.
std::optional<std::string> alkanoyl_word(const Molecule& m, const Rings& rings, AtomId carbon, AtomId next) {
  std::vector<AtomId> chain{carbon, next};
  while (true) {
    std::vector<AtomId> ahead;
    for (AtomId x : heavy(m, chain.back()))
      if (!contains(chain, x)) ahead.push_back(x);
    if (ahead.empty()) break;
    const AtomId x = ahead.front();
    if (ahead.size() != 1 || !is_carbon(m, x) || rings.in_ring(x) ||
        order_between(m, chain.back(), x) != BondOrder::Single)
      return std::nullopt;
    chain.push_back(x);
  }
  if (chain.size() == 2) return "acetyl";
  const std::optional<std::string_view> s = stem(chain.size());
  if (!s) return std::nullopt;
  return std::string(*s) + "anoyl";
}

// "benzoyl": an unsubstituted benzene ring on the carbonyl.
bool is_benzoyl_ring(const Molecule& m, const Rings& rings, AtomId carbon, AtomId ring_atom) {
  const std::vector<AtomId>* ring = rings.isolated(ring_atom);
  if (!ring || !ring_is_benzene(m, *ring)) return false;
  for (AtomId a : *ring)
    for (AtomId x : heavy(m, a))
      if (x != carbon && !contains(*ring, x)) return false;
  return true;
}

std::optional<Prefix> nitrogen_branch(const Molecule& m, const Rings& rings, AtomId atom, AtomId from,
                                      const AtomSet& parent, const AtomSet& excluded) {
  if (!parent.contains(atom) && rings.containing(atom)) return ring_substituent(m, rings, atom, from, excluded);
  if (nitro_atoms(m, atom)) return named("nitro", false);
  if (order_between(m, atom, from) == BondOrder::Triple) return std::nullopt;
  const std::vector<AtomId> around = heavy(m, atom);
  std::vector<AtomId> doubled;
  for (AtomId x : around)
    if (order_between(m, atom, x) == BondOrder::Double) doubled.push_back(x);
  if (around.size() == 2) {
    if (!doubled.empty()) {
      if (doubled.size() == 1 && element_of(m, doubled[0]) == kOxygen && heavy(m, doubled[0]).size() == 1)
        return named("nitroso", false);
      return std::nullopt;
    }
    const AtomId other = around[0] == from ? around[1] : around[0];
    if (const auto acyl = acyl_name(m, rings, other, atom)) {
      auto [text, complex] = acylamino_prefix(*acyl);
      return named(std::move(text), complex);
    }
  } else if (!doubled.empty()) {
    return std::nullopt;
  }

  const std::vector<AtomId> others = others_than(m, atom, from);
  if (others.empty()) return named("amino", false);
  std::vector<Prefix> names;
  for (AtomId x : others) {
    if (!is_carbon(m, x)) return std::nullopt;
    std::optional<Prefix> p = branch_name(m, rings, x, atom, parent, excluded);
    if (!p) return std::nullopt;
    names.push_back(std::move(*p));
  }
  return named(group_prefixes(names, true) + "amino", true);
}

std::optional<Prefix> oxygen_branch(const Molecule& m, const Rings& rings, AtomId atom, AtomId from,
                                    const AtomSet& parent, const AtomSet& excluded) {
  if (order_between(m, atom, from) == BondOrder::Double) return named("oxo", false);
  const std::vector<AtomId> others = others_than(m, atom, from);
  if (others.empty()) return named("hydroxy", false);
  const AtomId x = others.front();
  if (const auto acyl = acyl_name(m, rings, x, atom)) return named(*acyl + "oxy", acyl_is_compound(*acyl));
  if (!is_carbon(m, x)) return std::nullopt;
  const std::optional<Prefix> alkyl = substituent_name(m, rings, x, atom, parent, excluded);
  if (!alkyl) return std::nullopt;
  if (ends_in_numbered_yl(alkyl->name)) return named(bracketed(alkyl->name, true) + "oxy", true);
  std::string_view bare = alkyl->name;
  while (bare.ends_with("yl")) bare = without_yl(bare);
  return named(std::string(bare) + "oxy", alkyl->complex);
}

// Whether the drawing states the geometry (E or Z) of the double bond a-b.
bool stated_geometry(const Molecule& m, AtomId a, AtomId b) {
  const StereoHandle facts = stereo_facts(m);
  return std::any_of(facts->bonds.begin(), facts->bonds.end(), [&](const cip::BondGeometry& g) {
    return (g.first == a && g.second == b) || (g.first == b && g.second == a);
  });
}

std::optional<Prefix> carbon_branch(const Molecule& m, const Rings& rings, AtomId atom, AtomId from,
                                    const AtomSet& parent, const AtomSet& excluded) {
  const BondOrder to_parent = order_between(m, atom, from);
  if (to_parent == BondOrder::Double) {
    // An "-ylidene" leaves out the bond it hangs on. On a carbon the
    // numbering of that carbon's parent gives the bond its locant; on a
    // nitrogen (N-ethylidene) nothing would, and a stated geometry would go
    // unsaid.
    if (element_of(m, from) == kNitrogen && stated_geometry(m, atom, from)) return std::nullopt;
    std::optional<Prefix> p = substituent_name(m, rings, atom, from, parent, excluded);
    if (!p || !p->name.ends_with("yl")) return std::nullopt;
    p->name += "idene";
    return p;
  }
  if (to_parent == BondOrder::Triple) return std::nullopt;
  const std::vector<AtomId> others = others_than(m, atom, from);
  if (others.size() == 1 && element_of(m, others[0]) == kNitrogen &&
      order_between(m, atom, others[0]) == BondOrder::Triple && heavy(m, others[0]).size() == 1)
    return named("cyano", false);
  const std::vector<AtomId> oxygens = carbonyl_oxygens(m, atom, others);
  if (oxygens.size() == 1) {
    if (others.size() == 1) return named("formyl", false);
    if (others.size() == 2) {
      const AtomId x = others[0] == oxygens[0] ? others[1] : others[0];
      const std::size_t around = heavy(m, x).size();
      if (element_of(m, x) == kNitrogen && around == 1 && hydrogens(m, x) == 2) return named("carbamoyl", false);
      if (element_of(m, x) == kOxygen && around == 1 && hydrogens(m, x) >= 1) return named("carboxy", false);
    }
  }
  // Simple acyl words stay for nitrogen and oxygen; on a carbon an acetyl
  // reads "1-oxoethyl".
  if (const auto acyl = acyl_name(m, rings, atom, from); acyl && acyl_is_compound(*acyl)) return named(*acyl, true);
  return substituent_name(m, rings, atom, from, parent, excluded);
}

// The name of the chain: stem, unsaturation and the "yl" ending at the
// attachment locant.
std::string chain_ending(std::size_t length, std::size_t attachment, const std::vector<std::size_t>& doubles,
                         const std::vector<std::size_t>& triples) {
  if (doubles.empty() && triples.empty())
    return attachment == 1 ? std::string("yl") : "an-" + std::to_string(attachment) + "-yl";
  if (length == 2) return doubles.empty() ? "ynyl" : "enyl";
  return unsaturation_infix(doubles, triples, false) + "-" + std::to_string(attachment) + "-yl";
}

std::optional<Prefix> substituent_name(const Molecule& m, const Rings& rings, AtomId atom, AtomId from,
                                       const AtomSet& parent, const AtomSet& excluded) {
  if (!is_carbon(m, atom)) return std::nullopt;
  if (rings.in_ring(atom)) return ring_substituent(m, rings, atom, from, excluded);

  std::vector<std::vector<AtomId>> arms;
  for (AtomId k : heavy(m, atom))
    if (k != from && !parent.contains(k) && is_carbon(m, k) && !rings.in_ring(k))
      arms.push_back(longest_arm(m, rings, parent, from, atom, k));
  std::stable_sort(arms.begin(), arms.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  std::vector<AtomId> chain;
  std::size_t attachment = 1;
  if (arms.size() >= 2) {
    chain.assign(arms[1].rbegin(), arms[1].rend());
    attachment = arms[1].size() + 1;
  }
  chain.push_back(atom);
  if (!arms.empty()) chain.insert(chain.end(), arms[0].begin(), arms[0].end());
  // Checked before the branches are named: a chain past the stem table has
  // no name whatever hangs on it.
  const std::optional<std::string_view> chain_stem = stem(chain.size());
  if (!chain_stem) return std::nullopt;

  std::vector<std::size_t> doubles;
  std::vector<std::size_t> triples;
  for (std::size_t k = 0; k + 1 < chain.size(); ++k) {
    const BondOrder o = order_between(m, chain[k], chain[k + 1]);
    if (o == BondOrder::Double) doubles.push_back(k + 1);
    if (o == BondOrder::Triple) triples.push_back(k + 1);
  }

  const AtomSet on_chain(chain);
  std::vector<Prefix> own;
  for (std::size_t p = 0; p < chain.size(); ++p)
    for (AtomId w : heavy(m, chain[p])) {
      if (on_chain.contains(w) || w == from || parent.contains(w) || excluded.contains(w)) continue;
      std::optional<Prefix> branch = branch_name(m, rings, w, chain[p], on_chain, excluded);
      if (!branch) return std::nullopt;
      branch->locant = p + 1;
      own.push_back(std::move(*branch));
    }
  sort_prefixes(own);

  std::string text = group_prefixes(own, chain.size() == 1);
  text += *chain_stem;
  text += chain_ending(chain.size(), attachment, doubles, triples);
  const bool complex = !own.empty() || has_digit(text);
  const std::string stereo = stereo_prefix_from(m, chain, from);
  if (!stereo.empty()) return named(stereo + text, true);
  return named(std::move(text), complex);
}

struct TakenNitrogen {
  std::size_t locant = 0;
  AtomId nitrogen{};
  AtomId carbon{};
};

// The amide and amine nitrogens whose substituents are prefixes of the
// parent, in locant order, each nitrogen once. A ring-attached amide takes
// the locant of the parent atom it hangs on, so that N and N' follow the
// locants of the carboxamides rather than the order the atoms were drawn in.
std::vector<TakenNitrogen> taken_nitrogens(const Molecule& m, std::span<const AtomId> numbering,
                                           std::span<const Group> groups, const AtomSet& parent, bool carbo) {
  std::vector<TakenNitrogen> out;
  for (const Group& g : groups) {
    if ((g.kind != kAmide && g.kind != kAmine) || !g.heteroatom) continue;
    if (!carbo && !parent.contains(g.carbon)) continue;
    AtomId place = g.carbon;
    if (!parent.contains(place))
      for (AtomId x : heavy(m, g.carbon))
        if (parent.contains(x)) {
          place = x;
          break;
        }
    const auto at = std::find(numbering.begin(), numbering.end(), place);
    const std::size_t locant = at == numbering.end() ? 0 : static_cast<std::size_t>(at - numbering.begin()) + 1;
    out.push_back({locant, *g.heteroatom, g.carbon});
  }
  std::stable_sort(out.begin(), out.end(), [](const TakenNitrogen& a, const TakenNitrogen& b) {
    return std::tie(a.locant, a.nitrogen) < std::tie(b.locant, b.nitrogen);
  });
  out.erase(std::unique(out.begin(), out.end(),
                        [](const TakenNitrogen& a, const TakenNitrogen& b) { return a.nitrogen == b.nitrogen; }),
            out.end());
  return out;
}

// The atoms that are part of the principal groups on the parent and so are
// not prefixes: the heteroatoms, a ring-attached group's carbon, the
// carbonyl oxygens and an acid's hydroxyl. Nothing else is set aside, so an
// oxygen on a nitrile carbon (a cyanate's) is a branch to be named.
AtomSet group_atoms(const Molecule& m, const AtomSet& parent, std::span<const Group> groups, bool carbo) {
  AtomSet out;
  for (const Group& g : groups) {
    const bool on_parent = parent.contains(g.carbon);
    if (g.heteroatom && on_parent) out.insert(*g.heteroatom);
    if (g.kind > kKetone) continue;
    if (carbo && !on_parent) {
      const std::vector<AtomId> around = heavy(m, g.carbon);
      if (std::any_of(around.begin(), around.end(), [&](AtomId x) { return parent.contains(x); })) {
        out.insert(g.carbon);
        if (g.heteroatom) out.insert(*g.heteroatom);
      }
    }
    if (!carbo && !on_parent) continue;
    for (AtomId x : heavy(m, g.carbon)) {
      if (element_of(m, x) != kOxygen) continue;
      if (g.kind == kAcid || order_between(m, g.carbon, x) == BondOrder::Double) out.insert(x);
    }
  }
  return out;
}

// The acyl word of a C(=O) branch entered from `from`: "formyl", "acetyl",
// "propanoyl", "benzoyl", "carbamoyl", "methylcarbamoyl", "methoxycarbonyl";
// none for anything else.
std::optional<std::string> acyl_word(const Molecule& m, const Rings& rings, AtomId carbon, AtomId from) {
  if (!is_carbon(m, carbon)) return std::nullopt;
  std::vector<AtomId> rest = others_than(m, carbon, from);
  const std::vector<AtomId> oxygens = carbonyl_oxygens(m, carbon, rest);
  if (oxygens.size() != 1) return std::nullopt;
  std::erase(rest, oxygens[0]);
  if (rest.empty()) return "formyl";
  if (rest.size() != 1) return std::nullopt;
  const AtomId x = rest[0];
  switch (element_of(m, x)) {
    case kNitrogen:
      if (heavy(m, x).size() == 1 && hydrogens(m, x) == 2) return "carbamoyl";
      return carbamoyl_word(m, rings, carbon, x);
    case kOxygen: {
      const std::vector<AtomId> beyond = others_than(m, x, carbon);
      if (beyond.empty()) return std::nullopt;
      const auto alkoxy = alkoxy_word(m, rings, beyond.front(), x, carbon);
      if (!alkoxy) return std::nullopt;
      return *alkoxy + "carbonyl";
    }
    case kCarbon:
      if (rings.in_ring(x)) {
        if (is_benzoyl_ring(m, rings, carbon, x)) return "benzoyl";
        return std::nullopt;
      }
      return alkanoyl_word(m, rings, carbon, x);
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<Prefix> branch_name(const Molecule& m, const Rings& rings, AtomId atom, AtomId from,
                                  const AtomSet& parent, const AtomSet& excluded) {
  if (!m.is_live(atom)) return std::nullopt;
  const AcylScope acyl_cache(m, rings);
  const std::uint8_t z = element_of(m, atom);
  // An acyl group on a ring nitrogen keeps its acyl word (1-acetylpiperidine).
  if (z == kCarbon && element_of(m, from) == kNitrogen && rings.in_ring(from)) {
    if (const auto acyl = acyl_name(m, rings, atom, from)) return named(*acyl, acyl_is_compound(*acyl));
    return carbon_branch(m, rings, atom, from, parent, excluded);
  }
  for (const auto& [number, word] : kHalogens)
    if (z == number) return named(std::string(word), false);
  switch (z) {
    case kNitrogen: return nitrogen_branch(m, rings, atom, from, parent, excluded);
    case kOxygen: return oxygen_branch(m, rings, atom, from, parent, excluded);
    case kCarbon: return carbon_branch(m, rings, atom, from, parent, excluded);
    default: return std::nullopt;
  }
}

std::optional<std::vector<std::pair<std::string, bool>>> nitrogen_substituents(const Molecule& m, const Rings& rings,
                                                                              AtomId from, AtomId nitrogen) {
  std::vector<Prefix> found;
  const AtomSet parent{from, nitrogen};
  for (AtomId x : others_than(m, nitrogen, from)) {
    std::optional<Prefix> p = branch_name(m, rings, x, nitrogen, parent, AtomSet{});
    if (!p) return std::nullopt;
    found.push_back(std::move(*p));
  }
  sort_prefixes(found);
  std::vector<std::pair<std::string, bool>> out;
  out.reserve(found.size());
  for (Prefix& p : found) out.emplace_back(std::move(p.name), p.complex);
  return out;
}

std::vector<Prefix> substituents(const Molecule& m, const Rings& rings, std::span<const AtomId> parent_atoms,
                                 std::span<const AtomId> numbering, std::span<const Group> groups, bool carbo) {
  const AtomSet parent(parent_atoms);
  const AtomSet excluded = group_atoms(m, parent, groups, carbo);
  std::vector<Prefix> out;
  for (std::size_t i = 0; i < numbering.size(); ++i)
    for (AtomId x : heavy(m, numbering[i])) {
      if (parent.contains(x) || excluded.contains(x)) continue;
      if (std::optional<Prefix> p = branch_name(m, rings, x, numbering[i], parent, excluded)) {
        p->locant = i + 1;
        out.push_back(std::move(*p));
      }
    }
  const std::vector<TakenNitrogen> nitrogens = taken_nitrogens(m, numbering, groups, parent, carbo);
  for (std::size_t k = 0; k < nitrogens.size(); ++k) {
    const TakenNitrogen& n = nitrogens[k];
    for (AtomId x : heavy(m, n.nitrogen)) {
      if (x == n.carbon || parent.contains(x)) continue;
      if (std::optional<Prefix> p = branch_name(m, rings, x, n.nitrogen, parent, excluded)) {
        p->locant = nitrogens.size() >= 2 ? k : 0;
        p->nitrogen = true;
        out.push_back(std::move(*p));
      }
    }
  }
  return out;
}

std::size_t expected_substituents(const Molecule& m, std::span<const AtomId> parent_atoms,
                                  std::span<const AtomId> numbering, std::span<const Group> groups, bool carbo) {
  const AtomSet parent(parent_atoms);
  const AtomSet excluded = group_atoms(m, parent, groups, carbo);
  std::size_t count = 0;
  for (AtomId a : numbering)
    for (AtomId x : heavy(m, a))
      if (!parent.contains(x) && !excluded.contains(x)) ++count;
  for (const TakenNitrogen& n : taken_nitrogens(m, numbering, groups, parent, carbo))
    for (AtomId x : heavy(m, n.nitrogen))
      if (x != n.carbon && !parent.contains(x)) ++count;
  return count;
}

namespace {

// The alcohol side of one ester on a parent: its word and the parent atom
// that carries the ester (its carbonyl carbon, or the atom that carbon
// hangs on).
struct EsterWord {
  std::string name;
  bool complex = false;
  AtomId place{};
};

// The esters on a parent in group order; none when there is no ester on it
// or an alcohol side has no name.
std::optional<std::vector<EsterWord>> ester_alkyls(const Molecule& m, const Rings& rings,
                                                   std::span<const Group> groups, const AtomSet& parent) {
  std::vector<EsterWord> words;
  for (const Group& g : groups) {
    if (g.kind != kEster) continue;
    std::optional<AtomId> place;
    if (parent.contains(g.carbon)) place = g.carbon;
    for (AtomId x : heavy(m, g.carbon))
      if (!place && parent.contains(x)) place = x;
    if (!place) continue;
    if (!g.heteroatom) return std::nullopt;
    const std::vector<AtomId> beyond = others_than(m, *g.heteroatom, g.carbon);
    if (beyond.empty()) return std::nullopt;
    std::optional<Prefix> p = branch_name(m, rings, beyond.front(), *g.heteroatom, parent, AtomSet{*g.heteroatom});
    if (!p) return std::nullopt;
    words.push_back({std::move(p->name), p->complex, *place});
  }
  if (words.empty()) return std::nullopt;
  return words;
}

std::size_t place_locant(std::span<const AtomId> numbering, AtomId place) {
  return static_cast<std::size_t>(std::find(numbering.begin(), numbering.end(), place) - numbering.begin()) + 1;
}

// The words in the order they are written: by name, then by locant.
void sort_words(std::vector<EsterWord>& words, std::span<const AtomId> numbering) {
  std::sort(words.begin(), words.end(), [&](const EsterWord& a, const EsterWord& b) {
    return std::tuple(std::string_view(a.name), a.complex, place_locant(numbering, a.place)) <
           std::tuple(std::string_view(b.name), b.complex, place_locant(numbering, b.place));
  });
}

// The locants of the words under a numbering, in the order they are written.
std::vector<std::size_t> written_locants(std::vector<EsterWord> words, std::span<const AtomId> numbering) {
  sort_words(words, numbering);
  std::vector<std::size_t> out;
  for (const EsterWord& w : words) out.push_back(place_locant(numbering, w.place));
  return out;
}

// The words in front of an ester name, each followed by a space ("methyl ",
// "ethyl methyl ", "dimethyl "). With a numbering each word carries the
// locants of its places in it ("1-ethyl 4-methyl "); without, none.
std::string ester_text(std::vector<EsterWord> words, std::span<const AtomId> numbering) {
  sort_words(words, numbering);
  std::string out;
  for (std::size_t i = 0; i < words.size();) {
    std::size_t j = i;
    while (j < words.size() && words[j].name == words[i].name) ++j;
    const std::size_t run = j - i;
    const EsterWord& word = words[i];
    if (!out.empty()) out += ' ';
    if (!numbering.empty()) {
      std::vector<std::size_t> at;
      for (std::size_t k = i; k < j; ++k) at.push_back(place_locant(numbering, words[k].place));
      // "2-methylpropan-2-yl" behind a locant needs its own marks.
      out += locants(at).substr(1) + std::string(multiplier(run, word.complex)) + bracketed(word.name, word.complex);
    } else if (run == 1) {
      out += word.name;
    } else if (word.complex) {
      out += std::string(multiplier(run, true)) + "(" + word.name + ")";
    } else {
      out += std::string(multiplier(run, false)) + word.name;
    }
    i = j;
  }
  out += ' ';
  return out;
}

// What a name says about its parent under one numbering, besides the ester
// words.
struct Reading {
  std::vector<std::tuple<std::size_t, std::string, bool>> prefixes;
  std::vector<std::size_t> places;
  std::vector<std::pair<std::size_t, BondOrder>> bonds;
  std::string stereo;
  friend bool operator==(const Reading&, const Reading&) = default;
};

Reading read_under(const Molecule& m, const Rings& rings, const ParentReading& parent,
                   std::span<const AtomId> numbering) {
  Reading out;
  for (Prefix& p : substituents(m, rings, parent.parent, numbering, parent.groups, parent.carbo))
    out.prefixes.emplace_back(p.locant, std::move(p.name), p.nitrogen);
  std::sort(out.prefixes.begin(), out.prefixes.end());
  for (AtomId a : parent.places)
    out.places.push_back(static_cast<std::size_t>(std::find(numbering.begin(), numbering.end(), a) - numbering.begin()));
  std::sort(out.places.begin(), out.places.end());
  const std::size_t n = numbering.size();
  std::size_t pairs = 0;
  switch (parent.bonds) {
    case BondsRead::None: break;
    case BondsRead::Chain: pairs = n == 0 ? 0 : n - 1; break;
    case BondsRead::Cycle: pairs = n; break;
  }
  for (std::size_t i = 0; i < pairs; ++i) {
    const BondOrder o = order_between(m, numbering[i], numbering[(i + 1) % n]);
    if (o == BondOrder::Double || o == BondOrder::Triple) out.bonds.emplace_back(i, o);
  }
  out.stereo = stereo_prefix_from(m, numbering, std::nullopt);
  return out;
}

// The candidates that read the rest of the name as the chosen numbering does.
std::vector<std::vector<AtomId>> read_alike(const Molecule& m, const Rings& rings, const ParentReading& parent) {
  const Reading chosen = read_under(m, rings, parent, parent.numbering);
  std::vector<std::vector<AtomId>> out;
  for (const std::vector<AtomId>& c : parent.candidates)
    if (read_under(m, rings, parent, c) == chosen) out.push_back(c);
  return out;
}

// Whether some arrangement of the words over their places (as many on each
// place as it has) is read by none of `alike`: then a name without ester
// locants could mean another compound.
bool ester_places_matter(std::span<const EsterWord> words, std::span<const AtomId> numbering,
                         std::span<const std::vector<AtomId>> alike) {
  // A handful of esters at most reach here (the structure has at most 60
  // atoms); past this many the arrangements are not worth counting.
  constexpr std::size_t kCountedEsters = 8;
  if (words.size() > kCountedEsters) return true;
  // The places in locant order, each with how many esters it carries.
  std::vector<AtomId> places;
  for (AtomId a : numbering)
    if (std::any_of(words.begin(), words.end(), [&](const EsterWord& w) { return w.place == a; })) places.push_back(a);
  using Arrangement = std::vector<std::vector<std::string>>;
  const auto words_at = [&](AtomId a) {
    std::vector<std::string> out;
    for (const EsterWord& w : words)
      if (w.place == a) out.push_back(w.name);
    std::sort(out.begin(), out.end());
    return out;
  };
  // What each numbering that reads alike makes of the words: the words found
  // at the atom it gives each place's locant.
  std::set<Arrangement> read;
  const auto read_by = [&](std::span<const AtomId> other) {
    Arrangement a;
    for (AtomId p : places) {
      const std::size_t at = static_cast<std::size_t>(std::find(numbering.begin(), numbering.end(), p) - numbering.begin());
      a.push_back(at < other.size() ? words_at(other[at]) : std::vector<std::string>{});
    }
    read.insert(std::move(a));
  };
  read_by(numbering);
  for (const std::vector<AtomId>& other : alike) read_by(other);
  // Every arrangement of the same words over the same places, as many esters
  // on each place as it has.
  std::vector<std::size_t> counts;
  for (AtomId p : places) counts.push_back(words_at(p).size());
  std::vector<std::string> all;
  for (const EsterWord& w : words) all.push_back(w.name);
  std::sort(all.begin(), all.end());
  std::set<Arrangement> possible;
  do {
    Arrangement a;
    std::size_t next = 0;
    for (std::size_t c : counts) {
      std::vector<std::string> here(all.begin() + static_cast<std::ptrdiff_t>(next),
                                    all.begin() + static_cast<std::ptrdiff_t>(next + c));
      std::sort(here.begin(), here.end());
      a.push_back(std::move(here));
      next += c;
    }
    possible.insert(std::move(a));
  } while (std::next_permutation(all.begin(), all.end()));
  return std::any_of(possible.begin(), possible.end(), [&](const Arrangement& a) { return !read.contains(a); });
}

}  // namespace

std::optional<std::string> ester_words(const Molecule& m, const Rings& rings, std::span<const Group> groups,
                                       const AtomSet& parent) {
  std::optional<std::vector<EsterWord>> words = ester_alkyls(m, rings, groups, parent);
  if (!words) return std::nullopt;
  return ester_text(std::move(*words), {});
}

std::expected<std::string, NameError> ester_opening(const Molecule& m, const Rings& rings, bool is_ester,
                                                    std::span<const Group> esters, const ParentReading& reading) {
  if (!is_ester) return std::string();
  std::optional<std::vector<EsterWord>> words = ester_alkyls(m, rings, esters, AtomSet(reading.parent));
  if (!words) return std::unexpected(NameError::group(kUnnamedEster));
  const bool alike_words = std::all_of(words->begin(), words->end(),
                                       [&](const EsterWord& w) { return w.name == words->front().name; });
  if (alike_words) return ester_text(std::move(*words), {});
  const std::vector<std::vector<AtomId>> alike = read_alike(m, rings, reading);
  if (!ester_places_matter(*words, reading.numbering, alike)) return ester_text(std::move(*words), {});
  // The numberings that read the rest alike differ only in the ester
  // locants: the lowest, in the order the words are written, are taken, so
  // the name does not depend on the order the atoms were drawn in.
  std::span<const AtomId> numbering = reading.numbering;
  std::vector<std::size_t> lowest = written_locants(*words, numbering);
  for (const std::vector<AtomId>& other : alike)
    if (std::vector<std::size_t> here = written_locants(*words, other); here < lowest) {
      lowest = std::move(here);
      numbering = other;
    }
  return ester_text(std::move(*words), numbering);
}

}  // namespace kelvane::naming
