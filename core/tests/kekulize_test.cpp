#include "kekulize.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <vector>

#include "valence.h"

namespace {

using kelvane::AtomId;
using kelvane::BondId;
using kelvane::BondOrder;
using kelvane::Molecule;

constexpr BondOrder S = BondOrder::Single;
constexpr BondOrder A = BondOrder::Aromatic;

using Bonds = std::vector<std::tuple<int, int, BondOrder>>;

Molecule build(const std::vector<int>& elements, const Bonds& bonds) {
  Molecule m;
  for (int e : elements) {
    kelvane::Atom a;
    a.element = kelvane::Element(static_cast<std::uint8_t>(e));
    m.add_atom(a);
  }
  for (auto [x, y, o] : bonds)
    m.add_bond(AtomId{static_cast<std::uint32_t>(x), 0}, AtomId{static_cast<std::uint32_t>(y), 0}, o);
  return m;
}

std::vector<BondOrder> orders(const Molecule& m) {
  std::vector<BondOrder> out;
  for (BondId b : m.bond_ids()) out.push_back(m.bond(b)->order);
  return out;
}

Bonds aromatic_ring(int n) {
  Bonds b;
  for (int i = 0; i < n; ++i) b.push_back({i, (i + 1) % n, A});
  return b;
}

constexpr BondOrder Sg = BondOrder::Single;
constexpr BondOrder Db = BondOrder::Double;

TEST(Kekulize, Benzene) {
  Molecule m = build({6, 6, 6, 6, 6, 6}, aromatic_ring(6));
  kelvane::kekulize::kekulize(m);
  // 0 matches 1 first; 2 then moves 0 over to 5.
  EXPECT_EQ(orders(m), (std::vector<BondOrder>{Sg, Db, Sg, Db, Sg, Db}));
  for (AtomId a : m.atom_ids()) EXPECT_EQ(kelvane::valence::implicit_hydrogens(m, a), 1);
}

TEST(Kekulize, PyrroleWithHydrogenOnNitrogen) {
  // c1cc[nH]c1: atoms c0 c1 c2 n3 c4.
  Molecule m = build({6, 6, 6, 7, 6}, aromatic_ring(5));
  m.atom_mut(AtomId{3, 0})->hydrogens = 1;
  kelvane::kekulize::kekulize(m);
  // Bonds 0-1, 1-2, 2-3, 3-4, 4-0.
  EXPECT_EQ(orders(m), (std::vector<BondOrder>{Sg, Db, Sg, Sg, Db}));
}

TEST(Kekulize, FailuresLeaveEveryAromaticBond) {
  struct Case {
    const char* name;
    std::vector<int> elements;
    Bonds bonds;
  };
  Bonds azulene = aromatic_ring(7);  // seven-ring 0..6
  for (auto b : Bonds{{0, 7, A}, {7, 8, A}, {8, 9, A}, {9, 6, A}}) azulene.push_back(b);
  const std::vector<Case> cases = {
      {"pyrrole without hydrogen", {6, 6, 6, 7, 6}, aromatic_ring(5)},
      {"azulene", std::vector<int>(10, 6), azulene},
      {"odd chain", {6, 6, 6}, {{0, 1, A}, {1, 2, A}}},
      // A needing atom without a candidate bond: its only aromatic neighbour is an NH.
      {"unmatched atom", {6, 7, 6, 6}, {{0, 1, A}, {1, 2, A}, {2, 3, A}, {3, 0, S}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Molecule m = build(c.elements, c.bonds);
    if (c.elements.size() == 4) m.atom_mut(AtomId{1, 0})->hydrogens = 1;
    const auto before = orders(m);
    kelvane::kekulize::kekulize(m);
    EXPECT_EQ(orders(m), before);
  }
}

TEST(Kekulize, NonNeedingAtomsGetSingleBonds) {
  // Benzene with an aromatic bond to a ring-external N-H that needs nothing:
  // every aromatic bond is rewritten, the bond to the N as Single.
  Bonds b = aromatic_ring(6);
  b.push_back({0, 6, A});
  Molecule m = build({6, 6, 6, 6, 6, 6, 7}, b);
  m.atom_mut(AtomId{6, 0})->hydrogens = 2;
  kelvane::kekulize::kekulize(m);
  for (BondOrder o : orders(m)) EXPECT_NE(o, BondOrder::Aromatic);
  EXPECT_EQ(m.bond(*m.bond_between(AtomId{0, 0}, AtomId{6, 0}))->order, Sg);
}

TEST(Kekulize, ExistingDoubleBondExcludesAnAtom) {
  // c0 has an exocyclic double bond to O, so it takes no aromatic double.
  // Ring 0..5 aromatic; the other five atoms cannot all pair up: fail.
  Bonds b = aromatic_ring(6);
  b.push_back({0, 6, BondOrder::Double});
  Molecule m = build({6, 6, 6, 6, 6, 6, 8}, b);
  const auto before = orders(m);
  kelvane::kekulize::kekulize(m);
  EXPECT_EQ(orders(m), before);
}

TEST(Kekulize, LongAugmentingPathsDoNotExhaustTheStack) {
  // A chain whose bonds are added so the first matches are all wrong: the
  // last atom's search must shift every pair along the chain.
  const int n = 200000;
  Molecule m;
  kelvane::Atom c;
  c.element = kelvane::Element(6);
  for (int i = 0; i < n; ++i) m.add_atom(c);
  auto id = [](int i) { return AtomId{static_cast<std::uint32_t>(i), 0}; };
  for (int i = 1; i + 1 < n - 1; i += 2) m.add_bond(id(i), id(i + 1), A);
  for (int i = 0; i + 1 < n; i += 2) m.add_bond(id(i), id(i + 1), A);
  kelvane::kekulize::kekulize(m);
  for (int i = 0; i + 1 < n; ++i) {
    const BondOrder want = i % 2 == 0 ? Db : Sg;
    ASSERT_EQ(m.bond(*m.bond_between(id(i), id(i + 1)))->order, want) << i;
  }
}

TEST(Kekulize, AugmentAndNeighbours) {
  // Path 0-1-2-3 with candidates on all three bonds; 1-2 matched first.
  const Molecule m = build({6, 6, 6, 6}, {{1, 2, A}, {0, 1, A}, {2, 3, A}});
  const kelvane::kekulize::CandidateBonds cand(m, m.bond_ids());
  EXPECT_EQ(kelvane::kekulize::aromatic_neighbors(m, cand, AtomId{1, 0}),
            (std::vector<AtomId>{AtomId{2, 0}, AtomId{0, 0}}));
  const kelvane::kekulize::CandidateBonds only_first(m, {m.bond_ids()[0]});
  EXPECT_EQ(kelvane::kekulize::aromatic_neighbors(m, only_first, AtomId{1, 0}), (std::vector<AtomId>{AtomId{2, 0}}));

  kelvane::kekulize::Partners partners;
  kelvane::kekulize::Visited visited;
  EXPECT_TRUE(kelvane::kekulize::augment(m, cand, AtomId{1, 0}, visited, partners));
  EXPECT_EQ(partners.get(AtomId{1, 0}), (AtomId{2, 0}));
  visited.clear();
  // From 3: 2 is taken by 1, which moves to 0.
  EXPECT_TRUE(kelvane::kekulize::augment(m, cand, AtomId{3, 0}, visited, partners));
  EXPECT_EQ(partners.get(AtomId{3, 0}), (AtomId{2, 0}));
  EXPECT_EQ(partners.get(AtomId{1, 0}), (AtomId{0, 0}));
  EXPECT_EQ(visited.atoms, (std::vector<AtomId>{AtomId{2, 0}, AtomId{0, 0}}));
  visited.clear();
  // Nothing left for 0's neighbours: no path.
  EXPECT_FALSE(kelvane::kekulize::augment(m, cand, AtomId{0, 0}, visited, partners));
}

}  // namespace
