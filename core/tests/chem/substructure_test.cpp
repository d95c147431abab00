/*
 * Builds small molecules from atom and bond lists and checks which target atoms a pattern lands
 * on. Most tests go through find and compare the slots of its match; others call place directly
 * and own the mapping, used flags, result and Seen set. Seen carries over between calls, so
 * repeated place calls walk through the distinct atom sets one by one, while result must start
 * empty each time. PlainSearch is a simple version of that walk, and both must agree call by call
 * on random molecules.
 */
#include "chem/substructure.h"

#include <gtest/gtest.h>

namespace kelvane::substructure {
namespace {

struct B {
  int a, b;
  BondOrder order = BondOrder::Single;
};

Atom el(int z, int charge = 0) {
  Atom a;
  a.element = Element(static_cast<std::uint8_t>(z));
  a.charge = static_cast<std::int8_t>(charge);
  return a;
}

// Ids are handed out in list order, which lets the tests write expected matches as list positions.
// Bond ends index ids without a check, so both must be below the number of atoms.
Molecule build(const std::vector<Atom>& atoms, const std::vector<B>& bonds) {
  Molecule m;
  std::vector<AtomId> ids;
  for (const Atom& a : atoms) ids.push_back(m.add_atom(a));
  for (const B& b : bonds) m.add_bond(ids[b.a], ids[b.b], b.order);
  return m;
}

// Orders alternate from o1: with base 0, bonds 0-1, 2-3 and 4-5 take o1 and bonds 1-2, 3-4 and 5-0
// take o2. A base of 7 puts the same ring on atoms 7 to 12.
std::vector<B> ring6(BondOrder o1, BondOrder o2, int base = 0) {
  std::vector<B> out;
  for (int i = 0; i < 6; ++i) out.push_back({base + i, base + (i + 1) % 6, i % 2 ? o2 : o1});
  return out;
}

std::vector<Atom> carbons(int n) { return std::vector<Atom>(n, el(6)); }

// Keeps the index of each id and drops the generation. No match gives an empty list, so an
// expected {} means that nothing was found.
std::vector<std::uint32_t> slots(const std::optional<std::vector<AtomId>>& match) {
  std::vector<std::uint32_t> out;
  if (match)
    for (AtomId a : *match) out.push_back(a.index);
  return out;
}

TEST(Substructure, AromaticBondsMatchKekuleBonds) {
  const auto S = BondOrder::Single, D = BondOrder::Double, A = BondOrder::Aromatic, T = BondOrder::Triple;
  const Molecule aromatic = build(carbons(6), ring6(A, A));
  const Molecule kekule = build(carbons(6), ring6(S, D));
  const Molecule saturated = build(carbons(6), ring6(S, S));
  const Molecule triple = build(carbons(2), {{0, 1, T}});
  // Aromatic pairs with double as well as single, on either side, so both directions hold although
  // no bond has the same order.
  EXPECT_TRUE(find(aromatic, kekule));
  EXPECT_TRUE(find(kekule, aromatic));
  EXPECT_TRUE(find(aromatic, saturated));  // aromatic also pairs with single
  EXPECT_FALSE(find(kekule, saturated));   // a double bond needs a double or aromatic bond
  EXPECT_FALSE(find(build(carbons(2), {{0, 1, A}}), triple));
  EXPECT_FALSE(find(build(carbons(2), {{0, 1, D}}), build(carbons(2), {{0, 1, S}})));
  EXPECT_TRUE(find(build(carbons(2), {{0, 1, T}}), triple));
  // A six-ring pattern does not fit a five-ring target.
  std::vector<B> r5;
  for (int i = 0; i < 5; ++i) r5.push_back({i, (i + 1) % 5, A});
  EXPECT_FALSE(find(aromatic, build(carbons(5), r5)));
  // Extra target bonds are allowed: a chain of three fits the ring.
  EXPECT_EQ(slots(find(build(carbons(3), {{0, 1, S}, {1, 2, D}}), kekule)), (std::vector<std::uint32_t>{0, 1, 2}));
}

TEST(Substructure, Charges) {
  const Molecule target = build({el(6), el(6, 1), el(8, -1)}, {{0, 1}, {1, 2}});
  EXPECT_EQ(slots(find(build({el(6)}, {}), target)), (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(slots(find(build({el(6, 1)}, {}), target)), (std::vector<std::uint32_t>{1}));
  EXPECT_FALSE(find(build({el(6, -1)}, {}), target));
  EXPECT_FALSE(find(build({el(6, 1)}, {}), build({el(6)}, {})));
  // A pattern charge of 0 asks for nothing: this oxygen matches the one with charge -1. A nonzero
  // charge must be equal, as the lines above show.
  EXPECT_EQ(slots(find(build({el(8)}, {}), target)), (std::vector<std::uint32_t>{2}));
}

TEST(Substructure, HydrogenCounts) {
  // Propane: CH3-CH2-CH3.
  const Molecule propane = build(carbons(3), {{0, 1}, {1, 2}});
  // The middle carbon has 4 - 2 = 2 implicit hydrogens and the end carbons 4 - 1 = 3, so only slot
  // 1 fits a count of 2 and no slot fits 4.
  Atom ch2 = el(6);
  ch2.hydrogens = 2;
  EXPECT_EQ(slots(find(build({ch2}, {}), propane)), (std::vector<std::uint32_t>{1}));
  Atom ch4 = el(6);
  ch4.hydrogens = 4;
  EXPECT_FALSE(find(build({ch4}, {}), propane));
  // The target's explicit count wins over the implicit one.
  Atom marked = el(6);
  // By its one bond this carbon would count 3 hydrogens like its neighbour; the stated 2 makes it
  // the only fit.
  marked.hydrogens = 2;
  const Molecule target = build({el(6), marked}, {{0, 1}});
  EXPECT_EQ(slots(find(build({ch2}, {}), target)), (std::vector<std::uint32_t>{1}));
  // An atom whose count cannot be worked out counts 0.
  Atom none = el(0);
  none.hydrogens = 0;
  EXPECT_EQ(slots(find(build({none}, {}), build({el(6), el(0)}, {{0, 1}}))), (std::vector<std::uint32_t>{1}));
}

TEST(Substructure, QueryAtomsAndLabels) {
  const auto labelled = [](const char* label) {
    Atom a = el(0);
    a.label = label;
    return a;
  };
  const Molecule chloro = build({el(6), el(17)}, {{0, 1}});
  const Molecule methanol = build({el(6), el(8)}, {{0, 1}});
  const Molecule with_star = build({el(6), el(0)}, {{0, 1}});
  const auto pat = [&](const char* label) { return build({el(6), labelled(label)}, {{0, 1}}); };
  EXPECT_TRUE(find(pat("X"), chloro));
  EXPECT_FALSE(find(pat("X"), methanol));
  EXPECT_TRUE(find(pat("Q"), methanol));
  EXPECT_TRUE(find(pat("[N,O]"), methanol));
  EXPECT_FALSE(find(pat("[N,S]"), methanol));
  EXPECT_FALSE(find(pat("![O]"), methanol));
  EXPECT_TRUE(find(pat("![O]"), chloro));
  EXPECT_TRUE(find(pat("R1"), methanol));
  EXPECT_TRUE(find(pat("*"), chloro));
  // An element-0 atom without a query label matches element 0 only.
  EXPECT_FALSE(find(build({el(6), el(0)}, {{0, 1}}), methanol));
  EXPECT_TRUE(find(build({el(6), el(0)}, {{0, 1}}), with_star));
  // Ph is not read as a query label, so the element 0 rule above applies to it.
  EXPECT_FALSE(find(pat("Ph"), methanol));
  EXPECT_TRUE(find(pat("Ph"), with_star));
  // "A" takes no hydrogen but does take element 0.
  EXPECT_FALSE(find(pat("A"), build({el(6), el(1)}, {{0, 1}})));
  EXPECT_TRUE(find(pat("A"), with_star));
  // A label on a real element is ignored: the element decides.
  Atom carbon_x = el(6);
  carbon_x.label = "X";
  EXPECT_FALSE(find(build({carbon_x}, {}), build({el(17)}, {})));
}

TEST(Substructure, QueryProperties) {
  // Toluene (Kekulé ring, atoms 0-5) with its methyl at 6 on atom 0, and an
  // aromatic pyridine-like ring 7-12 joined by atom 13.
  std::vector<Atom> atoms = carbons(14);
  atoms[10] = el(7);
  std::vector<B> bonds = ring6(BondOrder::Single, BondOrder::Double);
  bonds.push_back({0, 6});
  for (const B& b : ring6(BondOrder::Aromatic, BondOrder::Aromatic, 7)) bonds.push_back(b);
  bonds.push_back({6, 13});
  bonds.push_back({13, 7});
  const Molecule target = build(atoms, bonds);
  const auto with = [](const QueryProps& p, int z = 6) {
    Atom a = el(z);
    a.query = p;
    return a;
  };
  struct Case {
    const char* name;
    QueryProps props;
    int z;
    std::vector<std::uint32_t> want;
  };
  // The first property is the degree. The second asks for aromatic (1), aliphatic (0) or either
  // (2). The third asks for no ring bond (0), some (1), exactly the number in the fourth (2) or
  // nothing (255). Where several atoms fit, the lowest slot is expected: 6 and 13 both lack ring
  // bonds, and 6 is reported. No carbon has degree 1, since the methyl is also bonded to 13.
  std::vector<Case> cases = {
      {"no ring bond", QueryProps{std::nullopt, 2, 0, 0}, 6, {6}},
      {"some ring bond", QueryProps{std::nullopt, 2, 1, 0}, 6, {0}},
      {"exactly two ring bonds", QueryProps{std::nullopt, 2, 2, 2}, 6, {0}},
      {"exactly three ring bonds", QueryProps{std::nullopt, 2, 2, 3}, 6, {}},
      {"aromatic", QueryProps{std::nullopt, 1, 255, 0}, 6, {7}},
      {"aliphatic", QueryProps{std::nullopt, 0, 255, 0}, 6, {0}},
      {"degree 3", QueryProps{3, 2, 255, 0}, 6, {0}},
      {"degree 3 aromatic", QueryProps{3, 1, 255, 0}, 6, {7}},
      {"degree 1", QueryProps{1, 2, 255, 0}, 6, {}},
      {"aromatic nitrogen in a ring", QueryProps{2, 1, 2, 2}, 7, {10}},
  };
  for (const Case& c : cases) EXPECT_EQ(slots(find(build({with(c.props, c.z)}, {}), target)), c.want) << c.name;

  const query::Facts f = facts(target);
  ASSERT_EQ(f.size(), 14u);
  const auto ids = target.atom_ids();
  EXPECT_EQ(f.at(ids[0]), (query::AtomFacts{false, 2, 3}));
  EXPECT_EQ(f.at(ids[6]), (query::AtomFacts{false, 0, 2}));
  EXPECT_EQ(f.at(ids[7]), (query::AtomFacts{true, 2, 3}));
  EXPECT_EQ(f.at(ids[13]), (query::AtomFacts{false, 0, 2}));
}

TEST(Substructure, PlaceReadsFactsOnlyForAtomsWithProperties) {
  const Molecule target = build(carbons(2), {{0, 1}});
  const query::Facts empty;
  const auto run = [&](const Molecule& pattern) {
    const auto p = pattern.atom_ids();
    const auto t = target.atom_ids();
    std::vector<std::optional<AtomId>> mapping(p.size());
    std::vector<bool> used(t.size(), false);
    std::optional<std::vector<AtomId>> result;
    Seen seen;
    place(pattern, target, p, t, placing_order(pattern, p), 0, mapping, used, empty, result, seen);
    return result.has_value();
  };
  EXPECT_TRUE(run(build({el(6)}, {})));
  Atom ringless = el(6);
  // Neither target carbon has a ring bond, so both would satisfy this if facts were given; the
  // empty facts are the only reason for the refusal.
  ringless.query.ring = 0;
  EXPECT_FALSE(run(build({ringless}, {})));  // needs facts it was not given
}

TEST(Substructure, SeenSetsAreReportedOnce) {
  // Butane and the pattern C-C: three distinct atom sets.
  const Molecule target = build(carbons(4), {{0, 1}, {1, 2}, {2, 3}});
  const Molecule pattern = build(carbons(2), {{0, 1}});
  const auto p = pattern.atom_ids();
  const auto t = target.atom_ids();
  const auto order = placing_order(pattern, p);
  std::vector<std::optional<AtomId>> mapping(p.size());
  std::vector<bool> used(t.size(), false);
  Seen seen;
  std::vector<std::vector<std::uint32_t>> found;
  // Only result is new in each call, so the search goes on to the next atom set. Placing C-C as
  // 1-0 gives the same set as 0-1 and is passed over. The fourth call finds nothing and ends the
  // loop; the limit of five leaves room for a wrong repeat to show.
  for (int call = 0; call < 5; ++call) {
    std::optional<std::vector<AtomId>> result;
    place(pattern, target, p, t, order, 0, mapping, used, {}, result, seen);
    if (!result) break;
    found.push_back(slots(result));
    // The search leaves its scratch state as it found it.
    for (const auto& m : mapping) EXPECT_FALSE(m);
    for (bool u : used) EXPECT_FALSE(u);
  }
  EXPECT_EQ(found, (std::vector<std::vector<std::uint32_t>>{{0, 1}, {1, 2}, {2, 3}}));
  EXPECT_EQ(seen.size(), 3u);
  // A result already present stops the step at once.
  std::optional<std::vector<AtomId>> held = std::vector<AtomId>{};
  place(pattern, target, p, t, order, 0, mapping, used, {}, held, seen);
  EXPECT_EQ(seen.size(), 3u);
}

TEST(Substructure, PlacingOrderAndPieces) {
  // Bonds 0-2, 2-1, 0-3: each atom after a bonded one, lowest first.
  const Molecule pattern = build(carbons(5), {{0, 2}, {2, 1}, {0, 3}});
  // From 0 the bonded candidates are 2 and 3, and 2 is lower. Then 1 and 3 are open, and 1 is
  // lower. Atom 4 has no bond and comes last.
  EXPECT_EQ(placing_order(pattern, pattern.atom_ids()), (std::vector<std::size_t>{0, 2, 1, 3, 4}));
  const Molecule chain = build(carbons(4), {{3, 2}, {2, 1}, {1, 0}});
  EXPECT_EQ(placing_order(chain, chain.atom_ids()), (std::vector<std::size_t>{0, 1, 2, 3}));
  const Molecule split = build(carbons(4), {{0, 3}, {1, 2}});
  EXPECT_EQ(placing_order(split, split.atom_ids()), (std::vector<std::size_t>{0, 3, 1, 2}));
  // Two separate pattern atoms take two different target atoms.
  const Molecule two = build({el(8), el(8)}, {});
  EXPECT_FALSE(find(two, build({el(8), el(6)}, {{0, 1}})));
  EXPECT_EQ(slots(find(two, build({el(8), el(6), el(8)}, {{0, 1}, {1, 2}}))), (std::vector<std::uint32_t>{0, 2}));
}

TEST(Substructure, EmptyPatternsDegreesAndFreedSlots) {
  const Molecule target = build(carbons(3), {{0, 1}, {1, 2}});
  // A pattern without atoms counts as no match, not as one that fits everywhere.
  EXPECT_FALSE(find(Molecule{}, target));
  EXPECT_FALSE(find(build({el(6)}, {}), Molecule{}));
  // A branched pattern atom needs a target atom with as many bonds.
  EXPECT_FALSE(find(build(carbons(4), {{0, 1}, {0, 2}, {0, 3}}), target));
  // Freed slots are skipped on both sides; the match lists live ids.
  Molecule t2 = build({el(8), el(6), el(7)}, {{1, 2}});
  t2.remove_atom(t2.atom_ids()[0]);
  Molecule p2 = build({el(9), el(7), el(6)}, {{1, 2}});
  p2.remove_atom(p2.atom_ids()[0]);
  const auto match = find(p2, t2);
  ASSERT_TRUE(match);
  // The match follows the pattern's live atoms, nitrogen then carbon, while the target lists
  // carbon then nitrogen, hence the swapped ids.
  EXPECT_EQ(*match, (std::vector<AtomId>{t2.atom_ids()[1], t2.atom_ids()[0]}));
}

// The plain search: every target atom tried at every depth, in target order.
struct PlainSearch {
  const Molecule& pattern;
  const Molecule& target;
  std::vector<AtomId> p, t;
  std::vector<std::size_t> order;
  // Runs parallel to p: mapping[k] is the target atom for p[k]. In the same way used[j] says that
  // t[j] is taken.
  std::vector<std::optional<AtomId>> mapping;
  std::vector<bool> used;
  std::optional<std::vector<AtomId>> result;
  Seen& seen;

  // Checks the element, the bond count and the bonds to atoms already placed. Bonds to unplaced
  // atoms are checked when their other end is placed. Charge, hydrogens, labels and query
  // properties are left out, because the random molecules below set none of them.
  bool fits(std::size_t pos, AtomId ta) const {
    const AtomId q = p[pos];
    if (pattern.atom(q)->element != target.atom(ta)->element) return false;
    if (pattern.bonds_of(q).size() > target.bonds_of(ta).size()) return false;
    for (std::size_t k = 0; k < p.size(); ++k) {
      if (!mapping[k]) continue;
      const auto pb = pattern.bond_between(q, p[k]);
      if (!pb) continue;
      const auto tb = target.bond_between(ta, *mapping[k]);
      if (!tb) return false;
      const BondOrder a = pattern.bond(*pb)->order, b = target.bond(*tb)->order;
      const bool ok = a == b || (a == BondOrder::Aromatic && (b == BondOrder::Single || b == BondOrder::Double)) ||
                      (b == BondOrder::Aromatic && (a == BondOrder::Single || a == BondOrder::Double));
      if (!ok) return false;
    }
    return true;
  }
  // Depth counts the atoms placed so far. The first complete mapping with an unseen atom set
  // becomes the result; for a set seen earlier, result stays empty and the callers go on to the
  // next candidate.
  void run(std::size_t depth) {
    if (result) return;
    if (depth == order.size()) {
      std::vector<AtomId> match;
      for (const auto& m : mapping) match.push_back(*m);
      std::vector<AtomId> sorted = match;
      // Sorting makes the key independent of which pattern atom took which target atom: {1, 0} and
      // {0, 1} are one set.
      std::sort(sorted.begin(), sorted.end());
      if (seen.insert(sorted).second) result = match;
      return;
    }
    const std::size_t pos = order[depth];
    for (std::size_t j = 0; j < t.size(); ++j) {
      if (used[j] || !fits(pos, t[j])) continue;
      mapping[pos] = t[j];
      used[j] = true;
      run(depth + 1);
      // The step is undone before result is tested, so the state is clear on success too.
      used[j] = false;
      mapping[pos].reset();
      if (result) return;
    }
  }
};

TEST(Substructure, SameMatchesAsThePlainSearch) {
  // A fixed seed gives the same molecules on each run. The unsigned product wraps, and the shift
  // drops the low bits, which repeat quickly in such a generator. n must not be 0.
  std::uint32_t state = 12345;
  const auto rnd = [&](std::uint32_t n) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % n;
  };
  const BondOrder orders[] = {BondOrder::Single, BondOrder::Double, BondOrder::Aromatic};
  const auto random_molecule = [&](int n, int extra) {
    std::vector<Atom> atoms;
    for (int i = 0; i < n; ++i) atoms.push_back(el(rnd(4) ? 6 : 7));
    std::vector<B> bonds;
    for (int i = 1; i < n; ++i) bonds.push_back({static_cast<int>(rnd(i)), i, orders[rnd(3)]});
    // Both ends may come out as the same atom or as a pair already bonded; nothing here filters
    // these before add_bond.
    for (int e = 0; e < extra; ++e) bonds.push_back({static_cast<int>(rnd(n)), static_cast<int>(rnd(n)), orders[rnd(3)]});
    return build(atoms, bonds);
  };
  for (int round = 0; round < 40; ++round) {
    const Molecule target = random_molecule(14, 4);
    const Molecule pattern = random_molecule(2 + round % 4, round % 2);
    const auto p = pattern.atom_ids();
    const auto t = target.atom_ids();
    const auto order = placing_order(pattern, p);
    // Each search needs its own set, since a shared one would make the second skip what the first
    // has just recorded.
    Seen seen_fast, seen_plain;
    std::vector<std::optional<AtomId>> mapping(p.size());
    std::vector<bool> used(t.size(), false);
    for (int call = 0; call < 200; ++call) {
      std::optional<std::vector<AtomId>> fast;
      place(pattern, target, p, t, order, 0, mapping, used, {}, fast, seen_fast);
      PlainSearch plain{pattern, target, p, t, order, std::vector<std::optional<AtomId>>(p.size()),
                        std::vector<bool>(t.size(), false), std::nullopt, seen_plain};
      plain.run(0);
      ASSERT_EQ(fast, plain.result) << "round " << round << " call " << call;
      if (!fast) break;
    }
  }
}

TEST(Substructure, LongChainsNeedNoDeepRecursion) {
  // Each atom is one placing depth. A search that recursed once per atom, as PlainSearch::run
  // does, would nest 3000 calls here.
  const int n = 3000;
  std::vector<B> bonds;
  for (int i = 0; i + 1 < n; ++i) bonds.push_back({i, i + 1});
  const Molecule chain = build(carbons(n), bonds);
  const auto match = find(chain, chain);
  ASSERT_TRUE(match);
  EXPECT_EQ(match->size(), static_cast<std::size_t>(n));
  EXPECT_EQ(match->front().index, 0u);
  EXPECT_EQ(match->back().index, static_cast<std::uint32_t>(n - 1));
}

}  // namespace
}  // namespace kelvane::substructure
