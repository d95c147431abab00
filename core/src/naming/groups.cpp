/*
 * Sorts the carbons, nitrogens and oxygens of a structure into characteristic groups and keeps
 * those of the most senior kind. principal walks the skeleton once and hands each atom to the
 * classifier for its element; only a carbon can cause a refusal, and that ends the walk. Groups on
 * a carbonyl carbon are reported by the carbon, so the nitrogen and oxygen classifiers return
 * nothing for atoms attached to one, and no group is counted twice. The other functions look up
 * suffix text or pick from the groups already found.
 */
#include "naming/groups.h"

#include <algorithm>
#include <array>

namespace kelvane::naming {

namespace {

// The index is the kind code, from kAcid at 0 to kAmine at 7, so the entries must stay in step
// with those constants.
constexpr std::array<std::string_view, 8> kChainSuffixes = {"oic acid", "oate", "amide", "nitrile",
                                                            "al",       "one",  "ol",    "amine"};
// Ends at kAldehyde, the same limit that is_carbo applies, so the kinds from kKetone up get empty
// text.
constexpr std::array<std::string_view, 5> kRingSuffixes = {"carboxylic acid", "carboxylate", "carboxamide",
                                                           "carbonitrile", "carbaldehyde"};

// Membership of the ring-atom argument by slot, looked up once per search.
struct RingFlags {
  std::vector<char> flag;

  RingFlags(const Molecule& m, std::span<const AtomId> ring_atoms) : flag(m.atom_slots(), 0) {
    for (AtomId a : ring_atoms)
      if (m.is_live(a)) flag[a.index] = 1;
  }
  // An index beyond the table counts as no ring atom and is not read.
  bool operator()(AtomId a) const { return a.index < flag.size() && flag[a.index] != 0; }
};

bool bonded_as(const Molecule& m, AtomId a, AtomId b, BondOrder order) { return order_between(m, a, b) == order; }

// What one carbon bears: nothing, a group, or a refusal.
std::expected<std::optional<Group>, NameError> carbon_group(const Molecule& m, const RingFlags& is_ring, AtomId c) {
  const std::vector<AtomId> around = heavy(m, c);
  std::size_t carbonyls = 0;
  for (AtomId x : around)
    if (element_of(m, x) == kOxygen && bonded_as(m, c, x, BondOrder::Double)) ++carbonyls;
  if (carbonyls >= 2) return std::unexpected(NameError::group(kTwoCarbonylOxygens));
  // Without a =O a nitrile is all that a carbon can report; alcohols and amines are found from
  // their oxygen or nitrogen.
  if (carbonyls == 0) {
    for (AtomId x : around)
      if (element_of(m, x) == kNitrogen && bonded_as(m, c, x, BondOrder::Triple)) return Group{x, c, kNitrile};
    return std::nullopt;
  }

  std::vector<AtomId> o_list;
  std::vector<AtomId> n_list;
  for (AtomId x : around) {
    if (!bonded_as(m, c, x, BondOrder::Single)) continue;
    if (element_of(m, x) == kOxygen) o_list.push_back(x);
    if (is_acyl_nitrogen(m, x)) n_list.push_back(x);
  }
  // Carbonic acid and its esters stop here. The test comes before the ring test, so a cyclic
  // carbonate is refused too and not taken for a ketone.
  if (o_list.size() >= 2) return std::unexpected(NameError::group(kTwoHydroxyls));
  // A lactone or lactam carbonyl is a ring ketone.
  if (is_ring(c))
    for (AtomId x : around)
      if (is_ring(x) && element_of(m, x) != kCarbon && bonded_as(m, c, x, BondOrder::Single))
        return Group{std::nullopt, c, kKetone};
  // A carbamate: named as a whole elsewhere.
  if (!o_list.empty() && !n_list.empty() && hydrogens(m, o_list.front()) == 0 && !is_ring(n_list.front()))
    return std::nullopt;
  // A carbamate with a ring nitrogen passes the test above, loses that nitrogen here and is then
  // read as an ester of its oxygen, as in methyl piperidine-1-carboxylate.
  std::erase_if(n_list, [&](AtomId x) { return is_ring(x); });

  if (!o_list.empty()) {
    const AtomId o1 = o_list.front();
    const std::vector<AtomId> beyond = heavy(m, o1);
    if (hydrogens(m, o1) > 0 && beyond.size() == 1) return Group{o1, c, kAcid};
    if (beyond.size() == 2) {
      // The two neighbours come in either order, so the one that is not the carbonyl carbon is
      // picked. If it is itself an acyl carbon the oxygen joins two acyl groups, and the ester
      // reading fails.
      const AtomId far = beyond[0] == c ? beyond[1] : beyond[0];
      if (element_of(m, far) == kCarbon && !has_carbonyl_oxygen(m, far)) return Group{o1, c, kEster};
    }
    // Also reached when the far atom is not carbon, and when the oxygen has neither a hydrogen nor
    // a second heavy neighbour.
    return std::unexpected(NameError::group(kAnhydride));
  }
  // A urea carbon has two nitrogens but yields one amide group, which urea_name counts on.
  if (!n_list.empty()) return Group{n_list.front(), c, kAmide};
  // An acyl group on a ring nitrogen is named as a substituent.
  for (AtomId x : around)
    if (element_of(m, x) == kNitrogen && is_ring(x)) return std::nullopt;
  const auto carbons = std::count_if(around.begin(), around.end(), [&](AtomId x) { return element_of(m, x) == kCarbon; });
  // Two carbon neighbours, as in acetone, make a ketone, and so does a place in a ring.
  if (carbons >= 2 || is_ring(c)) return Group{std::nullopt, c, kKetone};
  // An aldehyde carbon carries its hydrogen; one that carries none holds a
  // second double bond (a ketene's C=C=O), and "al" would name another
  // compound. Its oxygen is named as an oxo prefix instead.
  if (hydrogens(m, c) == 0) return std::nullopt;
  return Group{std::nullopt, c, kAldehyde};
}

// An amine nitrogen is outside rings and has only single bonds to carbons that carry no =O.
// Amides, nitriles, imines, nitro groups and N-N bonds all fail one of these tests. A tertiary
// amine gives one group, recorded on its first carbon.
std::optional<Group> nitrogen_group(const Molecule& m, const RingFlags& is_ring, AtomId n) {
  if (is_ring(n)) return std::nullopt;
  const std::vector<AtomId> around = heavy(m, n);
  if (around.empty()) return std::nullopt;
  for (AtomId x : around)
    if (element_of(m, x) != kCarbon || !bonded_as(m, n, x, BondOrder::Single) || has_carbonyl_oxygen(m, x))
      return std::nullopt;
  return Group{n, around.front(), kAmine};
}

// The hydrogen test drops ethers and carbonyl oxygens, and the =O test on the carbon drops the OH
// of an acid.
std::optional<Group> oxygen_group(const Molecule& m, AtomId o) {
  if (hydrogens(m, o) == 0) return std::nullopt;
  const std::vector<AtomId> around = heavy(m, o);
  if (around.size() != 1 || element_of(m, around.front()) != kCarbon || has_carbonyl_oxygen(m, around.front()))
    return std::nullopt;
  return Group{o, around.front(), kAlcohol};
}

}  // namespace

std::string_view chain_suffix(std::uint8_t kind) {
  return kind < kChainSuffixes.size() ? kChainSuffixes[kind] : std::string_view();
}

std::string_view ring_suffix(std::uint8_t kind) {
  return kind < kRingSuffixes.size() ? kRingSuffixes[kind] : std::string_view();
}

bool is_acyl_nitrogen(const Molecule& m, AtomId atom) {
  return element_of(m, atom) == kNitrogen && !nitro_atoms(m, atom);
}

bool has_carbonyl_oxygen(const Molecule& m, AtomId carbon) {
  for (AtomId x : heavy(m, carbon))
    if (element_of(m, x) == kOxygen && bonded_as(m, carbon, x, BondOrder::Double)) return true;
  return false;
}

std::expected<std::vector<Group>, NameError> principal(const Molecule& m, std::span<const AtomId> ring_atoms) {
  const RingFlags is_ring(m, ring_atoms);
  std::vector<Group> found;
  for (AtomId a : skeleton(m)) {
    std::optional<Group> group;
    switch (element_of(m, a)) {
      case kCarbon: {
        auto g = carbon_group(m, is_ring, a);
        // A refusal wins over any group already found, however senior.
        if (!g) return std::unexpected(std::move(g.error()));
        group = *g;
        break;
      }
      case kNitrogen: group = nitrogen_group(m, is_ring, a); break;
      case kOxygen: group = oxygen_group(m, a); break;
      default: break;
    }
    if (group) found.push_back(*group);
  }
  // min_element would return the end iterator for an empty list, which must not be dereferenced.
  if (found.empty()) return found;
  const std::uint8_t top =
      std::min_element(found.begin(), found.end(), [](const Group& x, const Group& y) { return x.kind < y.kind; })->kind;
  std::erase_if(found, [&](const Group& g) { return g.kind != top; });
  return found;
}

// Benzoic acid qualifies, its acid carbon being bonded to the ring; phenylacetic acid does not, as
// a CH2 lies between.
bool is_carbo(const Molecule& m, const Rings& rings, const Group& group) {
  if (group.kind > kAldehyde || rings.in_ring(group.carbon)) return false;
  for (AtomId x : heavy(m, group.carbon))
    if (rings.in_ring(x)) return true;
  return false;
}

// The order of the groups decides, not the order of the atoms.
std::optional<Group> first_group_in(std::span<const Group> groups, std::span<const AtomId> atoms) {
  for (const Group& g : groups)
    if (contains(atoms, g.carbon)) return g;
  return std::nullopt;
}

std::optional<Group> first_carbo_group(const Molecule& m, const Rings& rings, std::span<const Group> groups) {
  for (const Group& g : groups)
    if (is_carbo(m, rings, g)) return g;
  return std::nullopt;
}

}  // namespace kelvane::naming
