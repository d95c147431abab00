/*
 * Builds small molecules from lists of atom pairs, runs ring perception on them and checks the
 * rings that come back. Known structures are compared by ring size, and many shuffled or random
 * graphs are compared with a slow reference procedure kept here. A seeded generator makes the
 * random cases the same on each run. The per-slot ring marks for bonds and atoms are then held
 * against a direct walk over the ring list.
 */
#include "chem/rings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace {

using kelvane::AtomId;
using kelvane::BondId;
using kelvane::BondOrder;
using kelvane::Molecule;
using kelvane::Ring;

using Edges = std::vector<std::pair<int, int>>;

// Atoms of a fresh molecule are addressed as slot 0, 1, 2 and so on with a second id field of 0,
// so the pairs can be plain integers. The order of the pairs is the order in which bonds are
// added, which the order tests rely on.
Molecule graph(int atoms, const Edges& edges, int element = 6) {
  Molecule m;
  kelvane::Atom a;
  a.element = kelvane::Element(static_cast<std::uint8_t>(element));
  for (int i = 0; i < atoms; ++i) m.add_atom(a);
  for (auto [x, y] : edges)
    m.add_bond(AtomId{static_cast<std::uint32_t>(x), 0}, AtomId{static_cast<std::uint32_t>(y), 0});
  return m;
}

// Keeps the order of the ring list, so comparing sizes also checks that smaller rings come first.
std::vector<std::size_t> sizes(const std::vector<Ring>& rings) {
  std::vector<std::size_t> out;
  for (const Ring& r : rings) out.push_back(r.atoms.size());
  return out;
}

// Every ring is a cycle of the molecule: distinct atoms, consecutive ones
// bonded, the last bonded to the first.
void expect_cycles(const Molecule& m, const std::vector<Ring>& rings) {
  for (const Ring& r : rings) {
    std::set<AtomId> distinct(r.atoms.begin(), r.atoms.end());
    EXPECT_EQ(distinct.size(), r.atoms.size());
    for (std::size_t i = 0; i < r.atoms.size(); ++i)
      EXPECT_TRUE(m.bond_between(r.atoms[i], r.atoms[(i + 1) % r.atoms.size()]).has_value());
  }
}

// The ring-finding procedure done the plain way: one search per bond over
// the whole graph, then the GF(2) selection. The library must give the same
// rings whenever this reaches the cyclomatic number.
std::vector<std::vector<std::uint32_t>> plain_rings(const Molecule& m, std::size_t& cyclomatic) {
  // Hydrogen bonds are left out here, in the component walk and in the searches, so that the
  // expected ring count and the candidates describe the same graph.
  std::size_t e = 0, v = 0;
  for (BondId b : m.bond_ids())
    if (m.bond(b)->order != BondOrder::Hydrogen) ++e;
  v = m.atom_count();
  // Sized by slots, not by atom count, because it is indexed by slot and removed atoms can leave
  // gaps.
  std::vector<int> comp(m.atom_slots(), -1);
  std::size_t c = 0;
  for (AtomId a : m.atom_ids()) {
    if (comp[a.index] >= 0) continue;
    ++c;
    std::vector<AtomId> st{a};
    comp[a.index] = 1;
    while (!st.empty()) {
      AtomId x = st.back();
      st.pop_back();
      for (BondId b : m.bonds_of(x)) {
        if (m.bond(b)->order == BondOrder::Hydrogen) continue;
        AtomId y = m.bond(b)->other(x);
        if (comp[y.index] < 0) {
          comp[y.index] = 1;
          st.push_back(y);
        }
      }
    }
  }
  // Bonds plus components minus atoms is the number of independent rings. Cubane gives 12 + 1 - 8
  // = 5.
  cyclomatic = e + c - v;
  std::vector<std::vector<std::uint32_t>> cands;
  std::set<std::vector<std::uint32_t>> keys;
  for (BondId bid : m.bond_ids()) {
    const auto& bond = *m.bond(bid);
    if (bond.order == BondOrder::Hydrogen) continue;
    // Holds the slot each atom was reached from; -2 means not reached and -1 marks the start of
    // the search.
    std::vector<int> parent(m.atom_slots(), -2);
    std::vector<AtomId> q{bond.first};
    parent[bond.first.index] = -1;
    bool found = false;
    // The queue grows while it is read and nothing is taken out. Visiting atoms in order of
    // distance makes the path to the far end of the bond a shortest one.
    for (std::size_t i = 0; i < q.size(); ++i) {
      AtomId x = q[i];
      if (x == bond.second) {
        found = true;
        break;
      }
      for (BondId b : m.bonds_of(x)) {
        // Skipping the bond under test forces the search to go round. If the far end can't be
        // reached without it, the bond lies in no ring.
        if (b == bid || m.bond(b)->order == BondOrder::Hydrogen) continue;
        AtomId y = m.bond(b)->other(x);
        if (parent[y.index] != -2) continue;
        parent[y.index] = static_cast<int>(x.index);
        q.push_back(y);
      }
    }
    if (!found) continue;
    std::vector<std::uint32_t> path;
    // The walk runs from the second atom back to the first, so it is reversed to start at the
    // first. In benzene, bond 0-1 gives 0, 5, 4, 3, 2, 1, and the bond itself closes the ring.
    for (int a = static_cast<int>(bond.second.index); a != -1; a = parent[a]) path.push_back(a);
    std::reverse(path.begin(), path.end());
    auto key = path;
    // The sorted atoms serve only as a key. Benzene is found from six bonds but kept once, in the
    // atom order of the first find.
    std::sort(key.begin(), key.end());
    if (keys.insert(key).second) cands.push_back(path);
  }
  // The sort must be stable: rings of equal size stay in the order they were found, and the later
  // comparison is exact.
  std::stable_sort(cands.begin(), cands.end(), [](auto& a, auto& b) { return a.size() < b.size(); });
  std::vector<std::vector<std::uint32_t>> out;
  // Each entry pairs a set of bonds with its lowest bond slot, which acts as the pivot.
  std::vector<std::pair<std::uint32_t, std::set<std::uint32_t>>> basis;
  for (auto& cyc : cands) {
    if (out.size() == cyclomatic) break;
    std::set<std::uint32_t> set;
    for (std::size_t i = 0; i < cyc.size(); ++i)
      set.insert(m.bond_between(AtomId{cyc[i], 0}, AtomId{cyc[(i + 1) % cyc.size()], 0})->index);
    // Adds basis sets modulo 2 until the ring either has a lowest bond that is no pivot yet, and
    // is kept, or becomes empty, and is dropped as a sum of rings already taken. Every addition
    // cancels the lowest bond and brings in only higher ones, so the loop ends. The sixth face of
    // cubane vanishes this way, being the sum of the other five.
    while (true) {
      if (set.empty()) break;
      std::uint32_t p = *set.begin();
      auto it = std::find_if(basis.begin(), basis.end(), [&](auto& b) { return b.first == p; });
      if (it == basis.end()) {
        basis.push_back({p, set});
        out.push_back(cyc);
        break;
      }
      for (std::uint32_t x : it->second)
        if (!set.erase(x)) set.insert(x);
    }
  }
  return out;
}

// Atom order is kept, so a comparison of these lists also covers where a ring starts and which way
// it runs.
std::vector<std::vector<std::uint32_t>> slots(const std::vector<Ring>& rings) {
  std::vector<std::vector<std::uint32_t>> out;
  for (const Ring& r : rings) {
    out.emplace_back();
    for (AtomId a : r.atoms) out.back().push_back(a.index);
  }
  return out;
}

const Edges kCubane = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {0, 5}, {1, 6}, {2, 7}, {3, 4}};

// Deterministic shuffles for the order tests.
struct Lcg {
  std::uint64_t s;
  // Returns a value from 0 to n - 1, so n must not be 0. The state wraps at 64 bits, and the shift
  // discards the low bits, which repeat with short periods in a generator of this kind.
  std::uint32_t next(std::uint32_t n) {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>((s >> 33) % n);
  }
};

TEST(Rings, TableOfStructures) {
  struct Case {
    const char* name;
    int atoms;
    Edges edges;
    std::vector<std::size_t> sizes;
  };
  // The sizes are listed in the order the rings must come back. Norbornane has 8 bonds and 7
  // atoms, so 8 + 1 - 7 = 2 rings: the two five-membered ones, with the six-membered ring left out
  // as their sum.
  const std::vector<Case> cases = {
      {"benzene", 6, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}}, {6}},
      {"naphthalene", 10, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}, {4, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 5}}, {6, 6}},
      {"spiro[4.5]decane", 10, {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 0}}, {4, 6}},
      {"cubane", 8, kCubane, {4, 4, 4, 4, 4}},
      {"hexane", 6, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}}, {}},
      {"isolated atoms", 3, {}, {}},
      {"two benzenes apart", 12, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}, {6, 7}, {7, 8}, {8, 9}, {9, 10}, {10, 11}, {11, 6}}, {6, 6}},
      {"biphenyl", 12, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}, {0, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 10}, {10, 11}, {11, 6}}, {6, 6}},
      {"norbornane", 7, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}, {0, 5}, {5, 6}, {6, 3}}, {5, 5}},
      // Prismane-like triangular prism: 2 triangles, 3 squares, r = 4.
      {"prismane", 6, {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}, {0, 3}, {1, 4}, {2, 5}}, {3, 3, 4, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Molecule m = graph(c.atoms, c.edges);
    const auto rings = kelvane::rings::perceive(m);
    EXPECT_EQ(sizes(rings), c.sizes);
    expect_cycles(m, rings);
  }
}

TEST(Rings, RingStartsAtClosingBond) {
  // The first ring found comes from bond 0-1: it starts at 0 and ends at 1.
  const Molecule m = graph(6, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}});
  const auto rings = kelvane::rings::perceive(m);
  ASSERT_EQ(rings.size(), 1u);
  std::vector<std::uint32_t> got;
  for (AtomId a : rings[0].atoms) got.push_back(a.index);
  EXPECT_EQ(got, (std::vector<std::uint32_t>{0, 5, 4, 3, 2, 1}));
}

TEST(Rings, HydrogenBondsAreNotRingBonds) {
  // Two benzenes joined by a hydrogen bond: two rings, not three.
  Molecule m = graph(12, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}, {6, 7}, {7, 8}, {8, 9}, {9, 10}, {10, 11}, {11, 6}});
  m.add_bond(AtomId{0, 0}, AtomId{6, 0}, BondOrder::Hydrogen);
  // It takes this second link to close a cycle between the two halves. If the links counted, there
  // would be 14 + 1 - 12 = 3 rings.
  m.add_bond(AtomId{3, 0}, AtomId{9, 0}, BondOrder::Hydrogen);
  EXPECT_EQ(sizes(kelvane::rings::perceive(m)), (std::vector<std::size_t>{6, 6}));
  // A hydrogen bond across a chain closes nothing.
  Molecule chain = graph(5, {{0, 1}, {1, 2}, {2, 3}, {3, 4}});
  chain.add_bond(AtomId{0, 0}, AtomId{4, 0}, BondOrder::Hydrogen);
  EXPECT_TRUE(kelvane::rings::perceive(chain).empty());
}

TEST(Rings, DativeBondClosesChelateRing) {
  // A metal bound to two donor atoms of one ligand: a five-membered chelate.
  Molecule m = graph(5, {{0, 1}, {1, 2}, {2, 3}});
  m.add_bond(AtomId{4, 0}, AtomId{0, 0}, BondOrder::Dative);
  m.add_bond(AtomId{4, 0}, AtomId{3, 0}, BondOrder::Dative);
  EXPECT_EQ(sizes(kelvane::rings::perceive(m)), (std::vector<std::size_t>{5}));
}

TEST(Rings, CubaneGivesFiveFacesInAnyBondOrder) {
  // This order once gave only four rings.
  const Edges hard = {{5, 4}, {4, 7}, {1, 2}, {0, 3}, {7, 6}, {3, 2}, {1, 0}, {6, 5}, {6, 1}, {3, 4}, {0, 5}, {2, 7}};
  {
    const Molecule m = graph(8, hard);
    const auto rings = kelvane::rings::perceive(m);
    // The parentheses matter: this is five entries of 4, whereas braces would give the two entries
    // 5 and 4.
    EXPECT_EQ(sizes(rings), (std::vector<std::size_t>(5, 4)));
    expect_cycles(m, rings);
  }
  Lcg rng{12345};
  for (int trial = 0; trial < 3000; ++trial) {
    Edges e = kCubane;
    // Shuffles from the back, swapping each place with itself or an earlier one. The step after it
    // flips the ends of some bonds, since a search may depend on which end it starts from.
    for (std::size_t i = e.size(); i > 1; --i) std::swap(e[i - 1], e[rng.next(static_cast<std::uint32_t>(i))]);
    for (auto& p : e)
      if (rng.next(2)) std::swap(p.first, p.second);
    const Molecule m = graph(8, e);
    const auto rings = kelvane::rings::perceive(m);
    ASSERT_EQ(sizes(rings), (std::vector<std::size_t>(5, 4))) << "trial " << trial;
    expect_cycles(m, rings);
  }
}

TEST(Rings, RemovedAtomsAndBondsAreSkipped) {
  Molecule m = graph(7, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}, {5, 6}});
  m.remove_atom(AtomId{6, 0});
  EXPECT_EQ(sizes(kelvane::rings::perceive(m)), (std::vector<std::size_t>{6}));
  m.remove_bond(*m.bond_between(AtomId{0, 0}, AtomId{1, 0}));
  EXPECT_TRUE(kelvane::rings::perceive(m).empty());
}

TEST(Rings, SameRingsAsThePlainProcedure) {
  // Fused, bridged, spiro and chain-linked systems, and random sparse graphs
  // built in scrambled orders.
  std::vector<Molecule> mols;
  mols.push_back(graph(14, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}, {4, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 5},
                            {8, 10}, {10, 11}, {11, 12}, {12, 13}, {13, 9}}));  // phenanthrene-like
  mols.push_back(graph(10, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 0}, {0, 8}, {8, 9}, {9, 4}}));
  Lcg rng{99};
  for (int g = 0; g < 300; ++g) {
    const int n = 4 + static_cast<int>(rng.next(20));
    Edges e;
    // Joins each atom to an earlier one, which gives a connected tree with no rings. Any ring must
    // therefore come from the extra pairs added next.
    for (int i = 1; i < n; ++i) e.push_back({static_cast<int>(rng.next(static_cast<std::uint32_t>(i))), i});
    const int extra = static_cast<int>(rng.next(static_cast<std::uint32_t>(n / 2 + 2)));
    // A pair may repeat or name the same atom twice, so the expected ring count is taken from the
    // finished molecule, not from the number of pairs.
    for (int k = 0; k < extra; ++k) e.push_back({static_cast<int>(rng.next(n)), static_cast<int>(rng.next(n))});
    for (std::size_t i = e.size(); i > 1; --i) std::swap(e[i - 1], e[rng.next(static_cast<std::uint32_t>(i))]);
    mols.push_back(graph(n, e));
  }
  int compared = 0;
  for (const Molecule& m : mols) {
    std::size_t r = 0;
    const auto expected = plain_rings(m, r);
    const auto rings = kelvane::rings::perceive(m);
    EXPECT_EQ(rings.size(), r);
    expect_cycles(m, rings);
    // One candidate per bond does not always yield enough independent rings. The exact comparison
    // is made only when it does, while the ring count is checked for every molecule.
    if (expected.size() == r) {
      EXPECT_EQ(slots(rings), expected);
      ++compared;
    }
  }
  // Keeps the test from passing with hardly any exact comparisons among its 302 molecules.
  EXPECT_GT(compared, 250);
}

TEST(Rings, RingBondsAndAtomsAgreeWithTheRingList) {
  // Fused and chain-linked systems, a hydrogen bond, removed slots and
  // random sparse graphs: the per-slot marks say what a walk over the rings
  // says.
  std::vector<Molecule> mols;
  mols.push_back(graph(14, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}, {4, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 5},
                            {8, 10}, {10, 11}, {11, 12}, {12, 13}, {13, 9}}));
  Molecule holes = graph(9, {{0, 1}, {1, 2}, {2, 0}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 3}, {6, 7}, {7, 8}});
  holes.remove_atom(AtomId{8, 0});
  // Opens the four-membered ring 3-4-5-6, which leaves the triangle 0-1-2 as the only ring.
  holes.remove_bond(*holes.bond_between(AtomId{4, 0}, AtomId{5, 0}));
  holes.add_bond(AtomId{7, 0}, AtomId{0, 0}, BondOrder::Hydrogen);
  mols.push_back(holes);
  Lcg rng{7};
  for (int g = 0; g < 100; ++g) {
    const int n = 4 + static_cast<int>(rng.next(20));
    Edges e;
    for (int i = 1; i < n; ++i) e.push_back({static_cast<int>(rng.next(static_cast<std::uint32_t>(i))), i});
    const int extra = static_cast<int>(rng.next(static_cast<std::uint32_t>(n / 2 + 2)));
    for (int k = 0; k < extra; ++k) e.push_back({static_cast<int>(rng.next(n)), static_cast<int>(rng.next(n))});
    mols.push_back(graph(n, e));
  }
  std::size_t ring_bonds = 0, chain_bonds = 0;
  for (const Molecule& m : mols) {
    const auto rings = kelvane::rings::perceive(m);
    const std::vector<char> bonds = kelvane::rings::ring_bonds(m, rings);
    const std::vector<char> atoms = kelvane::rings::ring_atoms(m, rings);
    // The marks are indexed by slot below, so a wrong size has to stop the test before any lookup.
    ASSERT_EQ(bonds.size(), m.bond_slots());
    ASSERT_EQ(atoms.size(), m.atom_slots());
    for (BondId id : m.bond_ids()) {
      const kelvane::Bond& b = *m.bond(id);
      const bool walked =
          std::any_of(rings.begin(), rings.end(), [&](const kelvane::Ring& r) { return r.has_bond(b.first, b.second); });
      EXPECT_EQ(bonds[id.index] != 0, walked);
      ++(walked ? ring_bonds : chain_bonds);
    }
    for (AtomId a : m.atom_ids()) {
      const bool walked = std::any_of(rings.begin(), rings.end(), [&](const kelvane::Ring& r) {
        return std::find(r.atoms.begin(), r.atoms.end(), a) != r.atoms.end();
      });
      EXPECT_EQ(atoms[a.index] != 0, walked);
    }
  }
  // The hydrogen bond closes a cycle 0-1-2-3-6-7 but is no ring bond.
  const BondId hydrogen = *mols[1].bond_between(AtomId{7, 0}, AtomId{0, 0});
  EXPECT_EQ(kelvane::rings::ring_bonds(mols[1], kelvane::rings::perceive(mols[1]))[hydrogen.index], 0);
  // Both kinds of bond must turn up often, or the agreement above would prove little.
  EXPECT_GT(ring_bonds, 100u);
  EXPECT_GT(chain_bonds, 100u);
}

TEST(Rings, HasBond) {
  const Ring r{{AtomId{0, 0}, AtomId{1, 0}, AtomId{2, 0}, AtomId{3, 0}}};
  EXPECT_TRUE(r.has_bond(AtomId{0, 0}, AtomId{1, 0}));
  EXPECT_TRUE(r.has_bond(AtomId{1, 0}, AtomId{0, 0}));
  EXPECT_TRUE(r.has_bond(AtomId{3, 0}, AtomId{0, 0}));
  EXPECT_TRUE(r.has_bond(AtomId{0, 0}, AtomId{3, 0}));
  EXPECT_FALSE(r.has_bond(AtomId{0, 0}, AtomId{2, 0}));
  // The slot matches, but the second id field does not, so this is a different atom.
  EXPECT_FALSE(r.has_bond(AtomId{0, 1}, AtomId{1, 0}));
  // A ring without atoms has no last atom to wrap round from and must simply answer no.
  EXPECT_FALSE(Ring{}.has_bond(AtomId{0, 0}, AtomId{0, 0}));
}

}  // namespace
