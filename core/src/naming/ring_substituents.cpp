#include "naming/ring_substituents.h"

#include <algorithm>

#include "naming/ring_parents.h"
#include "naming/stereo_prefix.h"
#include "naming/substituents.h"

namespace kelvane::naming {

namespace {

// A named branch on a ring atom, before a numbering gives it a locant.
struct Branch {
  AtomId on{};
  std::string name;
  bool complex = false;
};

// The branches on the ring atoms, each named from its ring atom with the
// ring as parent; none when one has no name.
std::optional<std::vector<Branch>> branches_on(const Molecule& m, const Rings& rings, std::span<const AtomId> ring,
                                               AtomId from, const AtomSet& excluded) {
  const AtomSet ring_set(ring);
  std::vector<Branch> out;
  for (AtomId a : ring)
    for (AtomId x : heavy(m, a)) {
      if (ring_set.contains(x) || x == from || excluded.contains(x)) continue;
      std::optional<Prefix> p = branch_name(m, rings, x, a, ring_set, excluded);
      if (!p) return std::nullopt;
      out.push_back({a, std::move(p->name), p->complex});
    }
  return out;
}

// The branches as prefixes under one numbering; none when a branch sits on
// an atom without a locant.
template <typename LocantOf>
std::optional<std::vector<Prefix>> numbered(const std::vector<Branch>& branches, LocantOf locant_of) {
  std::vector<Prefix> out;
  out.reserve(branches.size());
  for (const Branch& b : branches) {
    const std::optional<std::size_t> locant = locant_of(b.on);
    if (!locant) return std::nullopt;
    out.push_back(Prefix{b.name, *locant, false, b.complex});
  }
  return out;
}

std::optional<std::size_t> position_locant(std::span<const AtomId> numbering, AtomId atom) {
  const auto it = std::find(numbering.begin(), numbering.end(), atom);
  if (it == numbering.end()) return std::nullopt;
  return static_cast<std::size_t>(it - numbering.begin()) + 1;
}

// The candidate numbering chosen for a ring entered at `atom`: the smallest
// key of attachment locant, then prefix locants ascending; the first
// candidate on ties. None when the attachment or a branch has no locant in
// some candidate.
struct Chosen {
  std::size_t index = 0;
  std::vector<Prefix> prefixes;
  std::size_t attachment = 0;
};

template <typename Candidates, typename LocantOf>
std::optional<Chosen> attachment_first(const Candidates& candidates, const std::vector<Branch>& branches, AtomId atom,
                                       LocantOf locant_of) {
  std::optional<Key> best_key;
  Chosen best;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const auto locant = [&](AtomId a) -> std::optional<std::size_t> { return locant_of(candidates[i], a); };
    const std::optional<std::size_t> at = locant(atom);
    if (!at) return std::nullopt;
    std::optional<std::vector<Prefix>> prefixes = numbered(branches, locant);
    if (!prefixes) return std::nullopt;
    Key key{*at};
    for (const Prefix& p : *prefixes) key.push_back(p.locant);
    std::sort(key.begin() + 1, key.end());
    if (!best_key || key < *best_key) {
      best_key = std::move(key);
      best = Chosen{i, std::move(*prefixes), *at};
    }
  }
  if (!best_key) return std::nullopt;
  return best;
}

std::string prefix_text(std::vector<Prefix> prefixes) {
  sort_prefixes(prefixes);
  return group_prefixes(prefixes, false);
}

// "2-methyl-1,3-dioxolan-2-yl": a parent name that begins with a locant
// takes a hyphen after the prefixes; its final "e" goes before "-yl".
std::string ring_yl(const std::string& prefixes, std::string_view parent, std::size_t attachment) {
  std::string out = prefixes;
  if (!out.empty() && !parent.empty() && parent.front() >= '0' && parent.front() <= '9') out += '-';
  out += parent.ends_with('e') ? parent.substr(0, parent.size() - 1) : parent;
  out += "-" + std::to_string(attachment) + "-yl";
  return out;
}

std::optional<Prefix> hetero_substituent(const Molecule& m, const RetainedRing& retained,
                                         const std::vector<Branch>& branches, AtomId atom, AtomId from) {
  const std::optional<Chosen> chosen = attachment_first(retained.numberings, branches, atom, position_locant);
  if (!chosen) return std::nullopt;
  const std::string text = ring_yl(prefix_text(chosen->prefixes), retained.name, chosen->attachment);
  return Prefix{stereo_prefix_from(m, retained.numberings[chosen->index], from) + text, 0, false, true};
}

std::optional<Prefix> isolated_substituent(const Molecule& m, const Rings& rings, const std::vector<AtomId>& ring,
                                           AtomId atom, AtomId from, const AtomSet& excluded) {
  const std::size_t n = ring.size();
  const std::optional<std::string_view> ring_stem = stem(n);
  if (n < 3 || !ring_stem) return std::nullopt;
  const std::optional<RetainedRing> retained = retained_heterocycle(m, rings, ring);
  if (retained) {
    const std::optional<std::vector<Branch>> branches = branches_on(m, rings, ring, from, excluded);
    if (!branches) return std::nullopt;
    return hetero_substituent(m, *retained, *branches, atom, from);
  }
  if (std::any_of(ring.begin(), ring.end(), [&](AtomId a) { return element_of(m, a) != kCarbon; }))
    return std::nullopt;
  const bool benzene = ring_is_benzene(m, ring);
  if (!benzene)
    for (std::size_t i = 0; i < n; ++i)
      if (order_between(m, ring[i], ring[(i + 1) % n]) == BondOrder::Aromatic) return std::nullopt;
  const std::optional<std::vector<Branch>> branches = branches_on(m, rings, ring, from, excluded);
  if (!branches) return std::nullopt;

  const std::size_t start = static_cast<std::size_t>(std::find(ring.begin(), ring.end(), atom) - ring.begin());
  struct Candidate {
    std::vector<AtomId> numbering;
    std::vector<Prefix> prefixes;
    std::vector<std::size_t> doubles;
    std::vector<std::size_t> triples;
    Key key;
  };
  std::vector<Candidate> candidates;
  for (const bool forward : {true, false}) {
    Candidate c;
    c.numbering = rotated(ring, start, forward);
    c.prefixes = *numbered(*branches, [&](AtomId a) { return position_locant(c.numbering, a); });
    if (!benzene)
      for (std::size_t i = 0; i < n; ++i) {
        const BondOrder o = order_between(m, c.numbering[i], c.numbering[(i + 1) % n]);
        if (o == BondOrder::Double) c.doubles.push_back(i + 1);
        if (o == BondOrder::Triple) c.triples.push_back(i + 1);
      }
    for (const Prefix& p : c.prefixes) c.key.push_back(p.locant);
    std::sort(c.key.begin(), c.key.end());
    c.key.push_back(kKeyMax);
    c.key.insert(c.key.end(), c.doubles.begin(), c.doubles.end());
    c.key.push_back(kKeyMax);
    candidates.push_back(std::move(c));
  }
  // The stereo bytes end the key; they are only worth computing on a tie.
  if (candidates[0].key == candidates[1].key)
    for (Candidate& c : candidates)
      for (std::uint8_t byte : stereo_order(m, c.numbering)) c.key.push_back(byte);
  Candidate& chosen = candidates[1].key < candidates[0].key ? candidates[1] : candidates[0];

  std::string text = prefix_text(chosen.prefixes);
  const bool unsaturated = !chosen.doubles.empty() || !chosen.triples.empty();
  if (benzene) {
    text += "phenyl";
  } else {
    text += "cyclo";
    text += *ring_stem;
    text += unsaturated ? unsaturation_infix(chosen.doubles, chosen.triples, false) + "-1-yl" : std::string("yl");
  }
  const bool complex = !chosen.prefixes.empty() || (unsaturated && has_digit(text));
  const std::string stereo = stereo_prefix_from(m, chosen.numbering, from);
  if (!stereo.empty()) return Prefix{stereo + text, 0, false, true};
  return Prefix{std::move(text), 0, false, complex};
}

// The molecule's two rings are the two benzene rings of a naphthalene.
struct NaphthaleneRings {
  std::vector<AtomId> atoms;  // the ten, sorted by slot
  AtomId first{};             // the two common atoms
  AtomId second{};
};

std::optional<NaphthaleneRings> naphthalene_rings(const Molecule& m, const Rings& rings) {
  if (rings.rings.size() != 2) return std::nullopt;
  const std::vector<AtomId>& a = rings.rings[0];
  const std::vector<AtomId>& b = rings.rings[1];
  if (a.size() != 6 || b.size() != 6 || !rings.aromatic[0] || !rings.aromatic[1]) return std::nullopt;
  std::vector<AtomId> common;
  for (AtomId x : a)
    if (contains(b, x)) common.push_back(x);
  if (common.size() != 2 || !m.bond_between(common[0], common[1])) return std::nullopt;
  NaphthaleneRings out{a, common[0], common[1]};
  out.atoms.insert(out.atoms.end(), b.begin(), b.end());
  std::sort(out.atoms.begin(), out.atoms.end());
  out.atoms.erase(std::unique(out.atoms.begin(), out.atoms.end()), out.atoms.end());
  if (out.atoms.size() != 10) return std::nullopt;
  if (std::any_of(out.atoms.begin(), out.atoms.end(), [&](AtomId x) { return element_of(m, x) != kCarbon; }))
    return std::nullopt;
  return out;
}

// The perimeter read from every start in both directions, kept when its
// 5th and 10th atoms are the fusion atoms.
std::vector<std::vector<AtomId>> naphthalene_numberings(const std::vector<AtomId>& perimeter,
                                                        const NaphthaleneRings& n) {
  std::vector<std::vector<AtomId>> out;
  const auto is_common = [&](AtomId x) { return x == n.first || x == n.second; };
  for (std::size_t s = 0; s < perimeter.size(); ++s)
    for (const bool forward : {true, false}) {
      std::vector<AtomId> order = rotated(perimeter, s, forward);
      if (is_common(order[4]) && is_common(order[9])) out.push_back(std::move(order));
    }
  return out;
}

// Locants 1 to 4 for the first four atoms and 5 to 8 for the 6th to 9th;
// the fusion atoms have none.
std::optional<std::size_t> naphthalene_locant(const std::vector<AtomId>& order, AtomId atom) {
  const auto at = std::find(order.begin(), order.end(), atom);
  const std::size_t i = static_cast<std::size_t>(at - order.begin());
  if (at == order.end() || i == 4 || i == 9) return std::nullopt;
  return i < 4 ? i + 1 : i;
}

std::optional<Prefix> naphthalene_substituent(const Molecule& m, const Rings& rings, const NaphthaleneRings& n,
                                              const std::vector<AtomId>& perimeter, AtomId atom, AtomId from,
                                              const AtomSet& excluded) {
  const std::optional<std::vector<Branch>> branches = branches_on(m, rings, n.atoms, from, excluded);
  if (!branches) return std::nullopt;
  // A branch on a fusion atom has no locant to be written with, so the
  // ring has no name then rather than a name that leaves the branch out.
  const std::optional<Chosen> chosen =
      attachment_first(naphthalene_numberings(perimeter, n), *branches, atom, naphthalene_locant);
  if (!chosen) return std::nullopt;
  return Prefix{prefix_text(chosen->prefixes) + "naphthalen-" + std::to_string(chosen->attachment) + "-yl", 0, false,
                true};
}

std::optional<Prefix> fused_substituent(const Molecule& m, const Rings& rings, AtomId atom, AtomId from,
                                        const AtomSet& excluded) {
  const std::optional<Fused> fused = fused_system(m, rings, atom);
  if (!fused) return std::nullopt;
  const std::optional<std::vector<Branch>> branches = branches_on(m, rings, fused->atoms, from, excluded);
  if (!branches) return std::nullopt;
  const std::optional<Chosen> chosen = attachment_first(fused->numberings, *branches, atom, Fused::locant);
  if (!chosen) return std::nullopt;
  const std::string parent = indicated_hydrogen(m, fused->numberings[chosen->index]) + std::string(fused->name);
  return Prefix{ring_yl(prefix_text(chosen->prefixes), parent, chosen->attachment), 0, false, true};
}

}  // namespace

std::optional<Prefix> ring_substituent(const Molecule& m, const Rings& rings, AtomId atom, AtomId from,
                                       const AtomSet& excluded) {
  if (const std::vector<AtomId>* ring = rings.isolated(atom))
    return isolated_substituent(m, rings, *ring, atom, from, excluded);
  if (const std::optional<NaphthaleneRings> n = naphthalene_rings(m, rings)) {
    const std::optional<std::vector<AtomId>> perimeter = bicycle_perimeter(m, n->atoms, n->first, n->second);
    if (perimeter) return naphthalene_substituent(m, rings, *n, *perimeter, atom, from, excluded);
  }
  return fused_substituent(m, rings, atom, from, excluded);
}

}  // namespace kelvane::naming
