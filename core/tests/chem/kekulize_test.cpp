#include "chem/kekulize.h"

#include <gtest/gtest.h>

#include "graph_builder.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "chem/formula.h"
#include "chem/valence.h"
#include "formats/smiles.h"

namespace {

using kelvane::AtomId;
using kelvane::BondId;
using kelvane::BondOrder;
using kelvane::Molecule;

constexpr BondOrder S = BondOrder::Single;
constexpr BondOrder A = BondOrder::Aromatic;

using kelvane::testing::Bonds;
using kelvane::testing::build;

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
  EXPECT_EQ(kelvane::kekulize::kekulize(m), std::nullopt);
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
  // Three aromatic three-rings hung on one atom: taking that atom away
  // leaves three groups of three, so no pairing exists.
  Bonds triangles = {{0, 1, A}, {0, 4, A}, {0, 7, A}};
  for (int t : {1, 4, 7})
    for (auto b : Bonds{{t, t + 1, A}, {t + 1, t + 2, A}, {t + 2, t, A}}) triangles.push_back(b);
  const std::vector<Case> cases = {
      {"pyrrole without hydrogen", {6, 6, 6, 7, 6}, aromatic_ring(5)},
      // Odd cycles with an odd number of atoms to pair.
      {"three-ring", {6, 6, 6}, aromatic_ring(3)},
      {"three-rings on one atom", std::vector<int>(10, 6), triangles},
      {"odd chain", {6, 6, 6}, {{0, 1, A}, {1, 2, A}}},
      // A needing atom without a candidate bond: its only aromatic neighbour is an NH.
      {"unmatched atom", {6, 7, 6, 6}, {{0, 1, A}, {1, 2, A}, {2, 3, A}, {3, 0, S}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Molecule m = build(c.elements, c.bonds);
    if (std::string_view(c.name) == "unmatched atom") m.atom_mut(AtomId{1, 0})->hydrogens = 1;
    const auto before = orders(m);
    // An atom left without a double bond is named.
    const std::optional<AtomId> unpaired = kelvane::kekulize::kekulize(m);
    ASSERT_TRUE(unpaired.has_value());
    EXPECT_TRUE(kelvane::valence::takes_aromatic_double(m, *unpaired));
    EXPECT_EQ(orders(m), before);
  }
}

TEST(Kekulize, AromaticSystemsWithHeteroatomsAndOddRings) {
  // Read from SMILES (which kekulizes); what must come out is a structure
  // without aromatic bonds and the formula chemists give it.
  struct Case {
    const char* name;
    const char* smiles;
    const char* hill;
  };
  const std::vector<Case> cases = {
      {"phosphinine", "c1ccpcc1", "C5H5P"},
      {"arsinine", "c1cc[as]cc1", "C5H5As"},
      {"pyrylium", "c1cc[o+]cc1", "C5H5O+"},
      {"thiopyrylium", "c1cc[s+]cc1", "C5H5S+"},
      {"boratabenzene", "c1cc[bH-]cc1", "C5H6B-"},
      {"silabenzene", "[siH]1ccccc1", "C5H6Si"},
      {"azulene", "c1ccc2cccc2cc1", "C10H8"},
      {"cyanidin", "Oc1cc(O)c2cc(O)c(-c3ccc(O)c(O)c3)[o+]c2c1", "C15H11O6+"},
      {"fullerene",
       "c12c3c4c5c1c1c6c7c2c2c8c3c3c9c4c4c%10c5c5c1c1c6c6c%11c7c2c2c7c8c3c3c8c9c4c4c9c%10c5c5c1c1c6c6c%11c2c2c7c3c3c8"
       "c4c4c9c5c1c1c6c2c3c41",
       "C60"},
      // A lone pair or an empty orbital takes no double bond.
      {"furan", "o1cccc1", "C4H4O"},
      {"phosphole", "[pH]1cccc1", "C4H5P"},
      {"borole", "b1cccc1", "C4H5B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto m = kelvane::formats::smiles::read(c.smiles);
    ASSERT_TRUE(m);
    const auto o = orders(*m);
    EXPECT_EQ(std::count(o.begin(), o.end(), A), 0);
    EXPECT_EQ(kelvane::formula::formula(*m).hill(), c.hill);
  }
}

TEST(Kekulize, AtomsThatMayTakeADoubleBondLeaveTheRingAromatic) {
  // Five carbons cannot pair among themselves, but with an atom that may or
  // may not take a double bond some Kekule structure exists: which one is
  // not for the text to say, so the bonds stay as written and nothing is
  // refused.
  struct Case {
    const char* name;
    const char* smiles;
    std::size_t aromatic;
  };
  const std::vector<Case> cases = {
      {"an unspecified atom, written aromatic", "*:1:ccccc1", 6},
      {"an unspecified atom, written plain", "*1ccccc1", 4},
      {"one inside the ring", "c1cc*cc1", 4},
      {"selenium below its highest valence", "c1cc[se]cc1", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto m = kelvane::formats::smiles::read(c.smiles);
    ASSERT_TRUE(m) << kelvane::formats::smiles::message(m.error());
    const auto o = orders(*m);
    EXPECT_EQ(static_cast<std::size_t>(std::count(o.begin(), o.end(), A)), c.aromatic);
  }
}

TEST(Kekulize, AThiopheneSulfurTakesTwoDoubleBondsOrNone) {
  // A neutral sulfur with two bonds and no hydrogen would be left at valence
  // 3 by one double bond: the rings below need that to fit a Kekule
  // structure because they have lost a hydrogen (2-mercaptobenzothiazole,
  // 2-iminothiazoline and benzothiazolone without their N-H, a
  // thiopyran written aromatic), and are refused at an atom left without a
  // double bond. A sulfur that takes two (thieno[3,4-c]thiophene's), one
  // with a third bond or a hydrogen, a selenium, and the rings that pair
  // without any of them read as before.
  struct Case {
    const char* smiles;
    std::optional<std::size_t> refused_at;
    const char* hill;
  };
  const std::vector<Case> cases = {
      {"S=c1sc2ccccc2n1", 13, ""},
      {"O=c1sc2ccccc2n1", 13, ""},
      {"N=c1nccs1", 6, ""},
      {"S=c1sccn1", 7, ""},
      {"N=c1sccc1", 7, ""},
      {"c1ccscc1", 4, ""},
      {"c1ccsc1", std::nullopt, "C4H4S"},
      {"c1ccc2sccc2c1", std::nullopt, "C8H6S"},
      {"c1cscn1", std::nullopt, "C3H3NS"},
      {"c1nncs1", std::nullopt, "C2H2N2S"},
      {"c1nsnc1", std::nullopt, "C2H2N2S"},
      {"[se]1cccc1", std::nullopt, "C4H4Se"},
      {"S=c1[nH]c2ccccc2s1", std::nullopt, "C7H5NS2"},
      {"N=c1[nH]ccs1", std::nullopt, "C3H4N2S"},
      {"O=c1[nH]c2ccccc2s1", std::nullopt, "C7H5NOS"},
      {"c1c2cscc2cs1", std::nullopt, "C6H4S2"},
      {"C[s]1ccccc1", std::nullopt, "C6H8S"},
      {"c1cc[sH]cc1", std::nullopt, "C5H6S"},
      {"c1cc[s+]cc1", std::nullopt, "C5H5S+"},
      {"c1cc[se]cc1", std::nullopt, "C5H5Se"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    const auto m = kelvane::formats::smiles::read(c.smiles);
    if (c.refused_at) {
      ASSERT_FALSE(m);
      EXPECT_EQ(m.error(), kelvane::formats::smiles::SmilesError::unkekulizable(*c.refused_at));
      continue;
    }
    ASSERT_TRUE(m) << kelvane::formats::smiles::message(m.error());
    EXPECT_EQ(kelvane::formula::formula(*m).hill(), c.hill);
  }
}

// Whether some bond of the atom is Double.
bool has_double(const Molecule& m, AtomId a) {
  for (BondId b : m.bonds_of(a))
    if (m.bond(b)->order == Db) return true;
  return false;
}

TEST(Kekulize, TheRingDecidesForABoronOrAnAtomBoundToAMetal) {
  // A boron with room, or an atom single-bonded to a metal that would need a
  // double bond were that bond dative, takes one exactly where its ring
  // cannot pair without it, and the structure is drawn so: the formula is
  // that of the Kekule spelling. Atoms are named by their place in the text.
  struct Case {
    const char* name;
    const char* smiles;
    const char* hill;
    std::vector<std::uint32_t> doubled;  // atoms of the kind given a double bond
    std::vector<std::uint32_t> single;   // atoms of the kind left without one
  };
  const std::vector<Case> cases = {
      {"borabenzene", "c1ccbcc1", "C5H5B", {3}, {}},
      {"borabenzene, boron first", "b1ccccc1", "C5H5B", {0}, {}},
      {"methylborabenzene", "Cc1ccbcc1", "C6H7B", {4}, {}},
      {"1-boranaphthalene", "c1ccc2bcccc2c1", "C9H7B", {4}, {}},
      {"borole, which pairs without its boron", "b1cccc1", "C4H5B", {}, {0}},
      {"borabenzene beside a borole", "b1cccc1.c1ccbcc1", "C9H10B2", {8}, {0}},
      {"bis(pyridine)platinum", "Cl[Pt](Cl)(n1ccccc1)n1ccccc1", "C10H10Cl2N2Pt", {3, 9}, {}},
      {"bis(pyridine)platinum, rings first", "c1ccn(cc1)[Pt](Cl)(Cl)n1ccccc1", "C10H10Cl2N2Pt", {3, 9}, {}},
      {"bipyridine chelate", "Cl[Pt]1(Cl)n2ccccc2-c2ccccn12", "C10H8Cl2N2Pt", {3, 14}, {}},
      {"imidazole bound through N3", "c1c[nH]cn1[Zn](Cl)(Cl)n1cc[nH]c1", "C6H8Cl2N4Zn", {4, 8}, {2, 11}},
      {"pyrrolides, which pair without their nitrogens", "[Zn](n1cccc1)n1cccc1", "C8H8N2Zn", {}, {1, 6}},
      {"imidazolide bound through N1", "[Cu]n1ccnc1", "C3H3CuN2", {4}, {1}},
      {"pyrazolate beside a pyrazole", "Cl[Pd](Cl)(n1cccn1)n1ccc[nH]1", "C6H7Cl2N4Pd", {7, 8}, {3, 12}},
      {"zinc porphyrinate", "c15ccc6cc7ccc8cc9ccc%11cc%12ccc%13c1.n56[Zn](n78)(n9%11)n%12%13", "C20H12N4Zn", {},
       {20, 22, 23, 24}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto m = kelvane::formats::smiles::read(c.smiles);
    ASSERT_TRUE(m) << kelvane::formats::smiles::message(m.error());
    const auto o = orders(*m);
    EXPECT_EQ(std::count(o.begin(), o.end(), A), 0);
    EXPECT_EQ(kelvane::formula::formula(*m).hill(), c.hill);
    for (std::uint32_t a : c.doubled) {
      EXPECT_NE(m->atom(AtomId{a, 0})->element.number, 6) << a;
      EXPECT_TRUE(has_double(*m, AtomId{a, 0})) << a;
    }
    for (std::uint32_t a : c.single) {
      EXPECT_NE(m->atom(AtomId{a, 0})->element.number, 6) << a;
      EXPECT_FALSE(has_double(*m, AtomId{a, 0})) << a;
    }
  }
  // The Kekule spelling of the first platinum complex reads alike.
  const auto kekule = kelvane::formats::smiles::read("Cl[Pt](Cl)(N1=CC=CC=C1)N1=CC=CC=C1");
  ASSERT_TRUE(kekule);
  EXPECT_EQ(kelvane::formula::formula(*kekule).hill(), "C10H10Cl2N2Pt");
}

TEST(Kekulize, DrawnRingsKeepTheirAromaticBondsUnlessABoronDecides) {
  // A drawing's aromatic bonds stay as drawn where the atoms' own rules (or
  // an atom bound to a metal) give them a Kekule structure; a borabenzene is
  // rewritten, so that its boron takes no hydrogen; a pyrrole without its
  // N-H is refused as kekulization refuses it.
  Bonds pyridine_pt = aromatic_ring(6);  // n0 c1..c5, Pt 6
  pyridine_pt.push_back({0, 6, S});
  // A borabenzene beside a benzene of its own: only the boron's ring is
  // rewritten.
  Bonds two_rings = aromatic_ring(6);
  for (const auto& [a, b, order] : aromatic_ring(6)) two_rings.push_back({a + 6, b + 6, order});
  struct Case {
    const char* name;
    std::vector<int> elements;
    Bonds bonds;
    std::size_t aromatic_after;
    bool refused;
    const char* hill;
  };
  const std::vector<Case> cases = {
      {"benzene", {6, 6, 6, 6, 6, 6}, aromatic_ring(6), 6, false, "C6H6"},
      {"pyridine bound to platinum", {7, 6, 6, 6, 6, 6, 78}, pyridine_pt, 6, false, "C5H5NPt"},
      {"borabenzene", {5, 6, 6, 6, 6, 6}, aromatic_ring(6), 0, false, "C5H5B"},
      {"borabenzene beside a benzene", {5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6}, two_rings, 6, false, "C11H11B"},
      {"unspecified atom", {0, 6, 6, 6, 6, 6}, aromatic_ring(6), 6, false, "C5H5"},
      {"pyrrole without its N-H", {6, 6, 6, 7, 6}, aromatic_ring(5), 5, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Molecule m = build(c.elements, c.bonds);
    const std::optional<AtomId> misfit = kelvane::kekulize::settle_drawn(m);
    EXPECT_EQ(misfit.has_value(), c.refused);
    const auto o = orders(m);
    EXPECT_EQ(static_cast<std::size_t>(std::count(o.begin(), o.end(), A)), c.aromatic_after);
    if (!c.refused) {
      EXPECT_EQ(kelvane::formula::formula(m).hill(), c.hill);
    }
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
  EXPECT_TRUE(kelvane::kekulize::kekulize(m).has_value());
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

// The matching done the plain recursive way, for comparison on small inputs.
// It gives up on an odd cycle among the atoms that need a double bond, and
// says so in `odd_cycle`.
struct Reference {
  const Molecule& m;
  std::vector<BondId> aromatic;
  std::vector<bool> candidate;
  std::vector<std::optional<AtomId>> partner;
  std::vector<AtomId> needing;
  bool odd_cycle = false;

  std::vector<AtomId> neighbours(AtomId a) const {
    std::vector<AtomId> out;
    for (BondId b : m.bonds_of(a))
      if (candidate[b.index]) out.push_back(m.bond(b)->other(a));
    return out;
  }
  bool augment(AtomId u, std::vector<AtomId>& visited) {
    for (AtomId v : neighbours(u)) {
      if (std::find(visited.begin(), visited.end(), v) != visited.end()) continue;
      if (!kelvane::valence::takes_aromatic_double(m, v)) continue;
      visited.push_back(v);
      if (!partner[v.index] || augment(*partner[v.index], visited)) {
        partner[u.index] = v;
        partner[v.index] = u;
        return true;
      }
    }
    return false;
  }
  // The bond orders after kekulization, or the input orders on failure.
  std::vector<BondOrder> run() {
    std::vector<BondOrder> before = orders(m);
    for (BondId b : m.bond_ids())
      if (m.bond(b)->order == BondOrder::Aromatic) aromatic.push_back(b);
    std::vector<AtomId> atoms;
    for (BondId b : aromatic)
      for (AtomId a : {m.bond(b)->first, m.bond(b)->second})
        if (std::find(atoms.begin(), atoms.end(), a) == atoms.end()) atoms.push_back(a);
    std::vector<bool> needs(m.atom_slots(), false);
    for (AtomId a : atoms)
      if (kelvane::valence::takes_aromatic_double(m, a)) {
        needing.push_back(a);
        needs[a.index] = true;
      }
    candidate.assign(m.bond_slots(), false);
    for (BondId b : aromatic) candidate[b.index] = needs[m.bond(b)->first.index] && needs[m.bond(b)->second.index];
    std::vector<int> side(m.atom_slots(), -1);
    for (AtomId s : needing) {
      if (side[s.index] >= 0) continue;
      side[s.index] = 1;
      std::vector<AtomId> st{s};
      while (!st.empty()) {
        AtomId x = st.back();
        st.pop_back();
        for (AtomId y : neighbours(x)) {
          if (side[y.index] < 0) {
            side[y.index] = 1 - side[x.index];
            st.push_back(y);
          } else if (side[y.index] == side[x.index]) {
            odd_cycle = true;
            return before;
          }
        }
      }
    }
    partner.assign(m.atom_slots(), std::nullopt);
    for (AtomId u : needing) {
      if (side[u.index] != 1) continue;
      std::vector<AtomId> visited;
      if (!augment(u, visited)) return before;
    }
    for (AtomId a : needing)
      if (!partner[a.index]) return before;
    std::vector<BondOrder> out = before;
    const auto ids = m.bond_ids();
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const auto& b = *m.bond(ids[i]);
      if (b.order != BondOrder::Aromatic) continue;
      out[i] = partner[b.first.index] == b.second ? BondOrder::Double : BondOrder::Single;
    }
    return out;
  }
};

// Whether the needing atoms can all be paired along candidate bonds, by
// trying every pairing of the first unpaired atom; a connected group of
// unpaired atoms of odd size ends a branch early.
bool has_perfect_matching(const Reference& ref, std::vector<bool>& paired) {
  const auto first = std::find_if(ref.needing.begin(), ref.needing.end(), [&](AtomId a) { return !paired[a.index]; });
  if (first == ref.needing.end()) return true;
  std::vector<bool> seen(paired.size(), false);
  for (AtomId s : ref.needing) {
    if (paired[s.index] || seen[s.index]) continue;
    std::size_t size = 0;
    std::vector<AtomId> st{s};
    seen[s.index] = true;
    while (!st.empty()) {
      const AtomId x = st.back();
      st.pop_back();
      ++size;
      for (AtomId y : ref.neighbours(x))
        if (!paired[y.index] && !seen[y.index]) {
          seen[y.index] = true;
          st.push_back(y);
        }
    }
    if (size % 2 == 1) return false;
  }
  paired[first->index] = true;
  for (AtomId v : ref.neighbours(*first)) {
    if (paired[v.index]) continue;
    paired[v.index] = true;
    if (has_perfect_matching(ref, paired)) return true;
    paired[v.index] = false;
  }
  paired[first->index] = false;
  return false;
}

// A Kekulé structure: no aromatic bond left, and every atom that needs a
// double bond got exactly one of the formerly aromatic bonds as Double, the
// others none.
bool is_kekule(const Molecule& before, const Molecule& after, const Reference& ref) {
  std::vector<int> doubles(before.atom_slots(), 0);
  for (BondId b : after.bond_ids()) {
    if (after.bond(b)->order == BondOrder::Aromatic) return false;
    if (before.bond(b)->order == BondOrder::Aromatic && after.bond(b)->order == Db) {
      ++doubles[after.bond(b)->first.index];
      ++doubles[after.bond(b)->second.index];
    }
  }
  std::vector<bool> needs(before.atom_slots(), false);
  for (AtomId a : ref.needing) needs[a.index] = true;
  for (AtomId a : before.atom_ids())
    if (doubles[a.index] != (needs[a.index] ? 1 : 0)) return false;
  return true;
}

// Numbers below n from a fixed seed: the same random graphs on every run.
struct Draws {
  std::uint64_t seed;
  std::uint32_t operator()(std::uint32_t n) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>((seed >> 33) % n);
  }
};

TEST(Kekulize, SameResultAsThePlainSearch) {
  // Random aromatic graphs: ladders, grids and chains with extra bonds, atoms
  // and bonds in scrambled orders, some nitrogens with hydrogens. Where the
  // plain search applies (no odd cycle) the result is the same bond for
  // bond; with an odd cycle it succeeds exactly when a pairing exists.
  Draws next{7};
  int succeeded = 0, failed = 0, odd_succeeded = 0, odd_failed = 0;
  for (int trial = 0; trial < 1500; ++trial) {
    const int w = 2 + static_cast<int>(next(6)), h = 1 + static_cast<int>(next(6));
    std::vector<std::pair<int, int>> edges;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int i = y * w + x;
        if (x + 1 < w) edges.push_back({i, i + 1});
        if (y + 1 < h && next(3) != 0) edges.push_back({i, i + w});
      }
    const int n = w * h;
    for (int k = 0, extra = static_cast<int>(next(3)); k < extra; ++k)
      edges.push_back({static_cast<int>(next(n)), static_cast<int>(next(n))});
    for (std::size_t i = edges.size(); i > 1; --i) std::swap(edges[i - 1], edges[next(static_cast<std::uint32_t>(i))]);
    std::vector<int> elements(n, 6);
    Molecule m = build({}, {});
    for (int i = 0; i < n; ++i) {
      kelvane::Atom a;
      a.element = kelvane::Element(next(8) == 0 ? 7 : 6);
      if (a.element.number == 7 && next(2) == 0) a.hydrogens = 1;
      m.add_atom(a);
    }
    for (auto [a, b] : edges)
      m.add_bond(AtomId{static_cast<std::uint32_t>(a), 0}, AtomId{static_cast<std::uint32_t>(b), 0},
                 next(10) == 0 ? S : A);
    Reference ref{m, {}, {}, {}, {}};
    const std::vector<BondOrder> want = ref.run();
    Molecule got = m;
    const std::optional<AtomId> unpaired = kelvane::kekulize::kekulize(got);
    if (!ref.odd_cycle) {
      ASSERT_EQ(orders(got), want) << "trial " << trial;
      const bool kept = want == orders(m) && !ref.aromatic.empty();
      ASSERT_EQ(unpaired.has_value(), kept) << "trial " << trial;
      (kept ? failed : succeeded)++;
      continue;
    }
    std::vector<bool> paired(m.atom_slots(), false);
    const bool possible = has_perfect_matching(ref, paired);
    ASSERT_EQ(unpaired.has_value(), !possible) << "trial " << trial;
    if (possible) {
      ASSERT_TRUE(is_kekule(m, got, ref)) << "trial " << trial;
      ++odd_succeeded;
    } else {
      ASSERT_EQ(orders(got), orders(m)) << "trial " << trial;
      ++odd_failed;
    }
  }
  EXPECT_GT(succeeded, 200);
  EXPECT_GT(failed, 200);
  EXPECT_GT(odd_succeeded, 50);
  EXPECT_GT(odd_failed, 50);
}


// Whether the atoms that need a double bond can all be paired when atoms
// that may take one (an unspecified atom, a boron with room) may be used too:
// every pairing of the first unpaired needing atom is tried.
bool pairs_with_undecided(const Molecule& m, const std::vector<AtomId>& needing, const std::vector<bool>& undecided,
                          std::vector<bool>& paired) {
  const auto first = std::find_if(needing.begin(), needing.end(), [&](AtomId a) { return !paired[a.index]; });
  if (first == needing.end()) return true;
  paired[first->index] = true;
  for (BondId id : m.bonds_of(*first)) {
    const kelvane::Bond& b = *m.bond(id);
    const AtomId v = b.other(*first);
    const bool star = m.atom(v)->element.number == 0;
    if (b.order != A && !(b.order == S && star)) continue;
    const bool needs = std::find(needing.begin(), needing.end(), v) != needing.end();
    if (paired[v.index] || !(needs || undecided[v.index])) continue;
    paired[v.index] = true;
    if (pairs_with_undecided(m, needing, undecided, paired)) return true;
    paired[v.index] = false;
  }
  paired[first->index] = false;
  return false;
}

TEST(Kekulize, RefusesExactlyWhenNoPairingExists) {
  // Small random graphs of carbons, N-H, borons (room for one double bond
  // when they have two bonds) and unspecified atoms: kekulization names an
  // atom exactly when no pairing exists, even with the atoms that may take
  // a double bond; otherwise it gives none, whether it rewrote the bonds or
  // left them.
  Draws next{11};
  int refused = 0, left = 0, rewritten = 0;
  for (int trial = 0; trial < 600; ++trial) {
    const int w = 2 + static_cast<int>(next(3)), h = 1 + static_cast<int>(next(3));
    const int n = w * h;
    Molecule m = build({}, {});
    for (int i = 0; i < n; ++i) {
      kelvane::Atom a;
      const std::uint32_t kind = next(10);
      a.element = kelvane::Element(kind == 0 ? 0 : kind == 1 ? 5 : kind == 2 ? 7 : 6);
      if (kind == 2) a.hydrogens = 1;
      m.add_atom(a);
    }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int i = y * w + x;
        auto bond = [&](int j) {
          const bool star = m.atom(AtomId{static_cast<std::uint32_t>(i), 0})->element.number == 0 ||
                            m.atom(AtomId{static_cast<std::uint32_t>(j), 0})->element.number == 0;
          m.add_bond(AtomId{static_cast<std::uint32_t>(i), 0}, AtomId{static_cast<std::uint32_t>(j), 0},
                     star && next(2) == 0 ? S : A);
        };
        if (x + 1 < w) bond(i + 1);
        if (y + 1 < h && next(3) != 0) bond(i + w);
      }
    std::vector<AtomId> needing;
    std::vector<bool> undecided(m.atom_slots(), false);
    for (AtomId a : m.atom_ids()) {
      const int z = m.atom(a)->element.number;
      if (kelvane::valence::takes_aromatic_double(m, a)) {
        bool aromatic = false;
        for (BondId b : m.bonds_of(a)) aromatic = aromatic || m.bond(b)->order == A;
        if (aromatic) needing.push_back(a);
      }
      undecided[a.index] = z == 0 || (z == 5 && m.bonds_of(a).size() < 3);
    }
    std::vector<bool> paired(m.atom_slots(), false);
    const bool possible = pairs_with_undecided(m, needing, undecided, paired);
    Molecule got = m;
    const std::optional<AtomId> unpaired = kelvane::kekulize::kekulize(got);
    ASSERT_EQ(unpaired.has_value(), !possible) << "trial " << trial;
    if (unpaired) {
      ASSERT_NE(std::find(needing.begin(), needing.end(), *unpaired), needing.end()) << "trial " << trial;
      ++refused;
    } else {
      (orders(got) == orders(m) ? left : rewritten)++;
      // Rewritten (with a boron's help where the ring needs it), every atom
      // that needs a double bond has exactly one, and no atom has two.
      if (orders(got) != orders(m))
        for (AtomId a : got.atom_ids()) {
          const auto bonds = got.bonds_of(a);
          const auto doubles =
              std::count_if(bonds.begin(), bonds.end(), [&](BondId b) { return got.bond(b)->order == Db; });
          const bool needs = std::find(needing.begin(), needing.end(), a) != needing.end();
          ASSERT_EQ(doubles, needs ? 1 : std::min<std::ptrdiff_t>(doubles, 1)) << "trial " << trial;
        }
    }
  }
  EXPECT_GT(refused, 50);
  EXPECT_GT(left, 50);
  EXPECT_GT(rewritten, 50);
}

}  // namespace
