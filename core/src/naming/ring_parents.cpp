/*
 * Recognises which named parent ring or fused bicycle a set of ring atoms forms, and lists the
 * atom orders in which that parent may be numbered. A single ring is tried against the monocycle
 * table. A bicycle goes through a chain: pick a pair of rings, check the fusion, walk the outer
 * edge, then lay each table row's labels over that walk. Both searches use the same method,
 * reading a cycle from every start in both directions and keeping the readings that put the
 * heteroatoms where the row wants them. Nothing is stored between calls; the constant tables are
 * the only shared data, and a failed match is an empty optional.
 */
#include "naming/ring_parents.h"

#include <algorithm>
#include <tuple>

namespace kelvane::naming {

namespace {

constexpr std::uint8_t kO = kOxygen;
constexpr std::uint8_t kN = kNitrogen;

constexpr Monocycle mono(std::string_view name, std::uint8_t size, bool aromatic, RingHetero first,
                         std::optional<RingHetero> second = std::nullopt) {
  // The count comes from whether a second heteroatom was passed. An absent one is stored as place
  // 0, which the matching loop must not read, because it subtracts 1 from the place to get an
  // index.
  Monocycle row{name, {first, second.value_or(RingHetero{})}, static_cast<std::uint8_t>(second ? 2 : 1), size,
                aromatic};
  return row;
}

// The count is passed by hand and must equal the number of heteroatoms given, since it bounds the
// placement test and is compared with the count in the molecule.
constexpr FusedParent fused(std::string_view name, bool ten, std::uint8_t count, RingHetero first = {},
                            RingHetero second = {}) {
  return FusedParent{name, ten, {first, second}, count};
}

// Label indices of the heteroatoms: "1" is index 0, "2" index 1, "3" index 2;
// in the ten-label rows "4" is index 3.
constexpr RingHetero at(std::uint8_t place, std::uint8_t element) { return RingHetero{place, element}; }

bool is_whole_number(std::string_view label) {
  return !label.empty() && std::all_of(label.begin(), label.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Labels are at most two digits.
std::size_t label_value(std::string_view label) {
  // Digits only: a letter would be added in as if it were a digit, so callers test is_whole_number
  // first.
  std::size_t v = 0;
  for (char c : label) v = v * 10 + static_cast<std::size_t>(c - '0');
  return v;
}

bool is_fusion_label(std::string_view label) { return label.ends_with('a'); }

// Every element except carbon counts, even one that no table row lists. Comparing this total with
// a row's count ensures that the positions the row does not mention are carbon.
std::size_t hetero_count(const Molecule& m, std::span<const AtomId> atoms) {
  return static_cast<std::size_t>(
      std::count_if(atoms.begin(), atoms.end(), [&](AtomId a) { return element_of(m, a) != kCarbon; }));
}

// The two rings of a fused pair with their atoms, or none.
struct Pair {
  std::size_t a = 0;
  std::size_t b = 0;
};

// Exactly two common atoms are required, so a spiro pair (one) and a bridged pair (three or more)
// are left out. Pairs come out in ring order, which decides what "first" means in chosen_pair.
std::vector<Pair> fusion_pairs(const Rings& rings) {
  std::vector<Pair> out;
  for (std::size_t a = 0; a < rings.rings.size(); ++a)
    for (std::size_t b = a + 1; b < rings.rings.size(); ++b) {
      const auto& ra = rings.rings[a];
      const auto common = std::count_if(ra.begin(), ra.end(), [&](AtomId x) { return contains(rings.rings[b], x); });
      if (common == 2) out.push_back({a, b});
    }
  return out;
}

std::optional<Pair> chosen_pair(const Rings& rings, std::optional<AtomId> anchor) {
  const std::vector<Pair> pairs = fusion_pairs(rings);
  if (!anchor) {
    // Without an anchor the bicycle must be the molecule's whole ring system. With one, other
    // rings may exist, and fused_system later rejects those that touch the pair.
    if (rings.rings.size() != 2 || pairs.size() != 1) return std::nullopt;
    return pairs.front();
  }
  for (const Pair& p : pairs)
    if (contains(rings.rings[p.a], *anchor) || contains(rings.rings[p.b], *anchor)) return p;
  return std::nullopt;
}

// The smallest whole-number label of a nitrogen carrying hydrogen; 0 when
// none carries any.
std::size_t indicated_key(const Molecule& m, const LabelledNumbering& numbering) {
  std::optional<std::size_t> best;
  for (const auto& [atom, label] : numbering)
    if (element_of(m, atom) == kNitrogen && is_whole_number(label) && hydrogens(m, atom) > 0) {
      const std::size_t v = label_value(label);
      if (!best || v < *best) best = v;
    }
  // Labels start at 1, so 0 cannot be confused with a real position.
  return best.value_or(0);
}

// Every labelling of the perimeter by one table row, filtered by the
// indicated-hydrogen rule.
std::vector<LabelledNumbering> row_numberings(const Molecule& m, const FusedParent& row,
                                              std::span<const AtomId> ring_walk, AtomId f1, AtomId f2) {
  // The caller has already matched the atom count to the row's label count, so labels[i] and
  // order[i] run over the same range.
  const std::span<const std::string_view> labels =
      row.ten ? std::span<const std::string_view>(kTenLabels) : std::span<const std::string_view>(kNineLabels);
  std::vector<LabelledNumbering> kept;
  std::vector<std::size_t> keys;
  for (std::size_t s = 0; s < ring_walk.size(); ++s)
    for (const bool forward : {true, false}) {
      const std::vector<AtomId> order = rotated(ring_walk, s, forward);
      bool fits = true;
      // Both fusion atoms must fall on the "a" labels and no other atom may. This also checks the
      // ring sizes: ten labels put the fusion atoms five steps apart, so a five-ring fused to a
      // seven-ring, with steps of four and six, fits no reading.
      for (std::size_t i = 0; i < order.size() && fits; ++i)
        fits = is_fusion_label(labels[i]) == (order[i] == f1 || order[i] == f2);
      for (std::size_t h = 0; h < row.hetero_count && fits; ++h)
        fits = element_of(m, order[row.heteros[h].place]) == row.heteros[h].element;
      if (!fits) continue;
      LabelledNumbering numbering;
      numbering.reserve(order.size());
      for (std::size_t i = 0; i < order.size(); ++i) numbering.emplace_back(order[i], labels[i]);
      keys.push_back(indicated_key(m, numbering));
      kept.push_back(std::move(numbering));
    }
  if (kept.empty()) return kept;
  // Only readings with the lowest NH label survive. In benzimidazole the NH can fall on "1" or
  // "3", giving keys 1 and 3, so just the reading with key 1 is kept. When no nitrogen carries
  // hydrogen all keys are 0 and every reading stays.
  const std::size_t low = *std::min_element(keys.begin(), keys.end());
  std::vector<LabelledNumbering> out;
  for (std::size_t i = 0; i < kept.size(); ++i)
    if (keys[i] == low) out.push_back(std::move(kept[i]));
  return out;
}

}  // namespace

// Rows of equal size, aromaticity and heteroatom count differ in elements or spacing, so a ring
// fits at most one of them. A new row must keep that true, or its position in the table will
// decide the name.
const std::array<Monocycle, 26> kMonocycles = {
    mono("pyridine", 6, true, at(1, kN)),
    mono("furan", 5, true, at(1, kO)),
    mono("thiophene", 5, true, at(1, 16)),
    mono("pyrrole", 5, true, at(1, kN)),
    mono("pyrimidine", 6, true, at(1, kN), at(3, kN)),
    mono("pyrazine", 6, true, at(1, kN), at(4, kN)),
    mono("pyridazine", 6, true, at(1, kN), at(2, kN)),
    mono("aziridine", 3, false, at(1, kN)),
    mono("azetidine", 4, false, at(1, kN)),
    mono("pyrrolidine", 5, false, at(1, kN)),
    mono("piperidine", 6, false, at(1, kN)),
    mono("azepane", 7, false, at(1, kN)),
    mono("oxirane", 3, false, at(1, kO)),
    mono("oxetane", 4, false, at(1, kO)),
    mono("oxolane", 5, false, at(1, kO)),
    mono("oxane", 6, false, at(1, kO)),
    mono("oxepane", 7, false, at(1, kO)),
    mono("morpholine", 6, false, at(1, kO), at(4, kN)),
    mono("piperazine", 6, false, at(1, kN), at(4, kN)),
    mono("imidazolidine", 5, false, at(1, kN), at(3, kN)),
    mono("pyrazolidine", 5, false, at(1, kN), at(2, kN)),
    mono("1,3-oxazolidine", 5, false, at(1, kO), at(3, kN)),
    mono("1,2-oxazolidine", 5, false, at(1, kO), at(2, kN)),
    mono("1,3-dioxolane", 5, false, at(1, kO), at(3, kO)),
    mono("1,4-dioxane", 6, false, at(1, kO), at(4, kO)),
    mono("1,3-dioxane", 6, false, at(1, kO), at(3, kO)),
};

// The array length must equal the number of rows. A left-over blank row would have nine labels and
// no heteroatoms, and would match a nine-atom all-carbon bicycle with an empty name.
const std::array<FusedParent, 12> kFusedParents = {
    fused("indole", false, 1, at(0, kN)),
    fused("1-benzofuran", false, 1, at(0, kO)),
    fused("benzimidazole", false, 2, at(0, kN), at(2, kN)),
    fused("indazole", false, 2, at(0, kN), at(1, kN)),
    fused("1,3-benzoxazole", false, 2, at(0, kO), at(2, kN)),
    fused("quinoline", true, 1, at(0, kN)),
    fused("isoquinoline", true, 1, at(1, kN)),
    fused("quinazoline", true, 2, at(0, kN), at(2, kN)),
    fused("quinoxaline", true, 2, at(0, kN), at(3, kN)),
    fused("cinnoline", true, 2, at(0, kN), at(1, kN)),
    fused("phthalazine", true, 2, at(1, kN), at(2, kN)),
    fused("naphthalene", true, 0),
};

// Row places index into these arrays, so order matters: the fusion labels sit at indices 3 and 8
// here, and at 4 and 9 in the ten-label array.
const std::array<std::string_view, 9> kNineLabels = {"1", "2", "3", "3a", "4", "5", "6", "7", "7a"};
const std::array<std::string_view, 10> kTenLabels = {"1", "2", "3", "4", "4a", "5", "6", "7", "8", "8a"};

std::vector<AtomId> rotated(std::span<const AtomId> cycle, std::size_t start, bool forward) {
  const std::size_t n = cycle.size();
  std::vector<AtomId> out;
  out.reserve(n);
  // Adding n before subtracting keeps the unsigned index from wrapping below zero. With n = 5 and
  // start = 1, the backward reading is 1, 0, 4, 3, 2.
  for (std::size_t i = 0; i < n; ++i) out.push_back(cycle[forward ? (start + i) % n : (start + n - i) % n]);
  return out;
}

std::optional<std::size_t> Fused::locant(const LabelledNumbering& numbering, AtomId atom) {
  for (const auto& [a, label] : numbering)
    if (a == atom) return is_whole_number(label) ? std::optional<std::size_t>(label_value(label)) : std::nullopt;
  return std::nullopt;
}

std::optional<RetainedRing> retained_heterocycle(const Molecule& m, const Rings& rings, std::span<const AtomId> ring) {
  const std::size_t n = ring.size();
  if (n == 0) return std::nullopt;
  const auto recorded = rings.ring_of.find(ring.front());
  // The first atom's entry stands for the whole ring; a ring without an entry is treated as not
  // aromatic.
  const bool aromatic = recorded != rings.ring_of.end() && rings.aromatic[recorded->second];
  // The non-aromatic rows are all saturated, so one double bond rules the ring out. The modulo
  // brings in the closing bond from last atom to first.
  if (!aromatic)
    for (std::size_t i = 0; i < n; ++i)
      if (order_between(m, ring[i], ring[(i + 1) % n]) != BondOrder::Single) return std::nullopt;
  const std::size_t heteros = hetero_count(m, ring);
  for (const Monocycle& row : kMonocycles) {
    if (row.size != n || row.aromatic != aromatic || row.hetero_count != heteros) continue;
    RetainedRing found{{}, row.name};
    for (std::size_t s = 0; s < n; ++s)
      for (const bool forward : {true, false}) {
        // Several readings can fit. With the nitrogens of a pyrimidine at ring positions 0 and 2,
        // reading forward from 0 and backward from 2 both put them at locants 1 and 3; the caller
        // chooses between them.
        std::vector<AtomId> numbering = rotated(ring, s, forward);
        bool fits = true;
        for (std::size_t h = 0; h < row.hetero_count && fits; ++h)
          fits = element_of(m, numbering[row.heteros[h].place - 1]) == row.heteros[h].element;
        if (fits && std::find(found.numberings.begin(), found.numberings.end(), numbering) == found.numberings.end())
          found.numberings.push_back(std::move(numbering));
      }
    if (!found.numberings.empty()) return found;
  }
  return std::nullopt;
}

bool ring_is_benzene(const Molecule& m, std::span<const AtomId> ring) {
  if (ring.size() != 6) return false;
  // A pyridine's bonds alternate just as a benzene's do.
  if (std::any_of(ring.begin(), ring.end(), [&](AtomId a) { return element_of(m, a) != kCarbon; })) return false;
  std::array<BondOrder, 6> orders{};
  for (std::size_t i = 0; i < 6; ++i) orders[i] = order_between(m, ring[i], ring[(i + 1) % 6]);
  if (std::all_of(orders.begin(), orders.end(), [](BondOrder o) { return o == BondOrder::Aromatic; })) return true;
  // Each bond is compared with the next, the sixth with the first, so alternation must hold all
  // the way round. A mix of aromatic and plain bonds fails here too.
  for (std::size_t i = 0; i < 6; ++i) {
    if (orders[i] != BondOrder::Single && orders[i] != BondOrder::Double) return false;
    if (orders[i] == orders[(i + 1) % 6]) return false;
  }
  return true;
}

std::optional<Fused> fused_system(const Molecule& m, const Rings& rings, std::optional<AtomId> anchor) {
  const std::optional<Pair> pair = chosen_pair(rings, anchor);
  if (!pair) return std::nullopt;
  const std::vector<AtomId>& ring_a = rings.rings[pair->a];
  const std::vector<AtomId>& ring_b = rings.rings[pair->b];

  Fused result;
  // The union counts the two common atoms once: two six-membered rings give 6 + 6 - 2 = 10. That
  // size selects the label set below.
  result.atoms = ring_a;
  result.atoms.insert(result.atoms.end(), ring_b.begin(), ring_b.end());
  std::sort(result.atoms.begin(), result.atoms.end());
  result.atoms.erase(std::unique(result.atoms.begin(), result.atoms.end()), result.atoms.end());

  // A third ring touching the bicycle, by fusion or at a single spiro atom, means the system is
  // larger than any table row.
  for (std::size_t r = 0; r < rings.rings.size(); ++r) {
    if (r == pair->a || r == pair->b) continue;
    for (AtomId x : rings.rings[r])
      if (contains(result.atoms, x)) return std::nullopt;
  }
  if (!rings.aromatic[pair->a] || !rings.aromatic[pair->b]) return std::nullopt;
  std::vector<AtomId> fusion;
  for (AtomId x : ring_a)
    if (contains(ring_b, x)) fusion.push_back(x);
  // chosen_pair only returns rings with exactly two atoms in common, so both entries exist. They
  // must also be bonded to each other to form a fusion edge.
  const AtomId f1 = fusion[0];
  const AtomId f2 = fusion[1];
  if (!m.bond_between(f1, f2)) return std::nullopt;
  // A double bond leaving the bicycle, such as a ring carbonyl, is refused because the table names
  // describe only the aromatic skeleton.
  for (AtomId x : result.atoms)
    for (AtomId y : heavy(m, x))
      if (!contains(result.atoms, y) && order_between(m, x, y) != BondOrder::Single) return std::nullopt;

  const std::optional<std::vector<AtomId>> edge = bicycle_perimeter(m, result.atoms, f1, f2);
  if (!edge) return std::nullopt;
  const std::size_t heteros = hetero_count(m, result.atoms);
  for (const FusedParent& row : kFusedParents) {
    if ((row.ten ? kTenLabels.size() : kNineLabels.size()) != result.atoms.size() || row.hetero_count != heteros)
      continue;
    result.numberings = row_numberings(m, row, *edge, f1, f2);
    if (!result.numberings.empty()) {
      result.name = row.name;
      return result;
    }
  }
  return std::nullopt;
}

std::optional<std::vector<AtomId>> bicycle_perimeter(const Molecule& m, std::span<const AtomId> atoms, AtomId f1, AtomId f2) {
  const auto is_fusion = [&](AtomId x) { return x == f1 || x == f2; };
  const auto start = std::find_if(atoms.begin(), atoms.end(), [&](AtomId x) { return !is_fusion(x); });
  if (start == atoms.end()) return std::nullopt;
  // At a fusion atom three neighbours lie in the bicycle: the one just left, the other fusion atom
  // and the way on. Skipping the first two leads the walk into the second ring instead of closing
  // the first one early.
  const auto next = [&](AtomId current, std::optional<AtomId> previous) -> std::optional<AtomId> {
    for (AtomId x : heavy(m, current)) {
      if (!contains(atoms, x) || x == previous) continue;
      if (is_fusion(current) && is_fusion(x)) continue;
      return x;
    }
    return std::nullopt;
  };
  std::vector<AtomId> path{*start};
  std::optional<AtomId> previous;
  while (path.size() < atoms.size()) {
    const std::optional<AtomId> step = next(path.back(), previous);
    if (!step) return std::nullopt;
    previous = path.back();
    path.push_back(*step);
  }
  // The path holds as many atoms as the bicycle by now; it is a cycle only if one more step
  // returns to the start.
  if (next(path.back(), previous) != *start) return std::nullopt;
  return path;
}

std::string indicated_hydrogen(const Molecule& m, const LabelledNumbering& numbering) {
  // Follows label order, so the result depends on the numbering passed in; an NH at label "1"
  // gives "1H-".
  for (const auto& [atom, label] : numbering)
    if (element_of(m, atom) == kNitrogen && hydrogens(m, atom) > 0) return std::string(label) + "H-";
  return {};
}

std::optional<std::vector<AtomId>> senior_ring(const Molecule& m, const Rings& rings, std::span<const Group> groups) {
  using RingKey = std::tuple<int, int, int, long long, std::uint32_t>;
  std::optional<std::size_t> best;
  RingKey best_key{};
  for (std::size_t i = 0; i < rings.rings.size(); ++i) {
    const std::vector<AtomId>& ring = rings.rings[i];
    if (std::any_of(ring.begin(), ring.end(), [&](AtomId x) { return rings.shared.contains(x); })) continue;
    // A group counts for a ring when its carbon is a ring atom or, for groups that is_carbo
    // accepts, when that carbon is bonded to a ring atom.
    const bool carries = std::any_of(groups.begin(), groups.end(), [&](const Group& g) {
      if (contains(ring, g.carbon)) return true;
      if (!is_carbo(m, rings, g)) return false;
      const std::vector<AtomId> around = heavy(m, g.carbon);
      return std::any_of(around.begin(), around.end(), [&](AtomId x) { return contains(ring, x); });
    });
    const bool nitrogen = std::any_of(ring.begin(), ring.end(), [&](AtomId x) { return element_of(m, x) == kNitrogen; });
    const bool hetero = hetero_count(m, ring) > 0;
    std::uint32_t lowest = ring.front().index;
    for (AtomId x : ring) lowest = std::min(lowest, x.index);
    // Smaller keys win, so each preferred property is negated. A cyclohexane carrying a group,
    // (-1, 0, 0, -6, ...), beats a pyridine without one, (0, -1, -1, -6, ...). The size is cast to
    // signed before negation because an unsigned value would wrap. The lowest slot separates rings
    // with no common atom, so the order of the ring list does not matter.
    const RingKey key{carries ? -1 : 0, nitrogen ? -1 : 0, hetero ? -1 : 0, -static_cast<long long>(ring.size()), lowest};
    if (!best || key < best_key) {
      best = i;
      best_key = key;
    }
  }
  if (!best) return std::nullopt;
  return rings.rings[*best];
}

}  // namespace kelvane::naming
