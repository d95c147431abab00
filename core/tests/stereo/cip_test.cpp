#include "stereo/cip.h"

#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "chem/rings.h"
#include "formats/smiles.h"
#include "stereo/axial.h"
#include "stereo/geom_ez.h"
#include "stereo/stereo.h"
#include "stereo_drawing.h"

namespace kelvane::cip {
namespace {

using testing::Drawing;

std::optional<Handedness> descriptor_of(const Molecule& m, AtomId atom) {
  for (const auto& [id, h] : descriptors(m))
    if (id == atom) return h;
  return std::nullopt;
}

Ranking rank_plain(const Molecule& m, AtomId centre, const std::vector<AtomId>& nbrs) {
  return rank_full(m, rings::perceive(m), Aux{}, centre, nbrs);
}

// A straight chain of `n` carbons hanging from `from`, heading right.
AtomId chain(Drawing& d, AtomId from, int n, double y) {
  AtomId prev = from;
  AtomId first{};
  for (int i = 0; i < n; ++i) {
    const AtomId c = d.atom(6, 20.0 * (i + 1), y + (i % 2) * 10.0);
    if (i == 0) first = c;
    d.bond(prev, c);
    prev = c;
  }
  return first;
}

TEST(CipRank, BromochlorofluoromethaneByAtomicNumber) {
  Drawing d;
  const AtomId c = d.atom(6, 0, 0);
  const AtomId h = d.atom(1, 0, 19.2);
  const AtomId f = d.atom(9, 19.2, 0);
  const AtomId cl = d.atom(17, -19.2, 0);
  const AtomId br = d.atom(35, 0, -19.2);
  for (AtomId a : {h, f, cl, br}) d.bond(c, a);
  const Ranking r = rank_plain(d.m, c, {h, f, cl, br});
  ASSERT_TRUE(r.is_ranked());
  EXPECT_EQ(r.order, (std::vector<AtomId>{br, cl, f, h}));
  EXPECT_EQ(rank_plain(d.m, c, {}), Ranking::tie());
}

TEST(CipRank, UnlabelledAtomsRankAtTheirNaturalMass) {
  // An atom without a mass number is the natural mixture: 1H < H < 2H and
  // 12C < C < 13C.
  struct Case {
    int z;
    std::uint16_t light, heavy;
  };
  for (const Case& k : std::vector<Case>{{1, 1, 2}, {6, 12, 13}, {8, 16, 18}}) {
    SCOPED_TRACE(k.z);
    Drawing d;
    const AtomId c = d.atom(6, 0, 0);
    const AtomId plain = d.atom(k.z, 0, 19.2);
    const AtomId light = d.isotope(k.z, k.light, 19.2, 0);
    const AtomId heavy = d.isotope(k.z, k.heavy, -19.2, 0);
    const AtomId f = d.atom(9, 0, -19.2);
    for (AtomId a : {plain, light, heavy, f}) d.bond(c, a);
    const Ranking r = rank_plain(d.m, c, {light, plain, f, heavy});
    ASSERT_TRUE(r.is_ranked());
    EXPECT_EQ(r.order, (std::vector<AtomId>{f, heavy, plain, light}));
  }
}

TEST(CipRank, MultipleBondsAddDuplicates) {
  // Vinyl outranks isopropyl, ethynyl outranks tert-butyl: the duplicated
  // carbons win at the third sphere.
  Drawing d;
  const AtomId c = d.atom(6, 0, 0);
  const AtomId vinyl = d.atom(6, 19.2, 0);
  d.dbl(vinyl, d.atom(6, 38.4, 0));
  const AtomId iso = d.atom(6, -19.2, 0);
  d.bond(iso, d.atom(6, -38.4, 10));
  d.bond(iso, d.atom(6, -38.4, -10));
  const AtomId ethynyl = d.atom(6, 0, 19.2);
  d.bond(ethynyl, d.atom(6, 0, 38.4), BondOrder::Triple);
  const AtomId tbu = d.atom(6, 0, -19.2);
  for (int i = 0; i < 3; ++i) d.bond(tbu, d.atom(6, -10.0 + 10 * i, -38.4));
  for (AtomId a : {vinyl, iso, ethynyl, tbu}) d.bond(c, a);
  const Ranking r = rank_plain(d.m, c, {iso, vinyl, tbu, ethynyl});
  ASSERT_TRUE(r.is_ranked());
  EXPECT_EQ(r.order, (std::vector<AtomId>{ethynyl, tbu, vinyl, iso}));

  // The digraph of vinyl: the CH2 carries one duplicate of its partner and
  // the partner one of the CH2.
  std::vector<AtomId> path{c};
  const std::vector<Ring> no_rings;
  const Aux no_aux;
  const Lookup lookup = Lookup::build(d.m, no_rings, no_aux);
  Grower grower{d.m, no_rings, no_aux, lookup, c};
  const Node node = grower.grow(vinyl, c, path, 1);
  ASSERT_EQ(node.children.size(), 3u);  // CH2, duplicate C, H
  EXPECT_EQ(node.children[0].children.size(), 3u);  // duplicate C, H, H
  EXPECT_TRUE(node.children[1].children.empty());
  EXPECT_EQ(node.children[1].atomic_number, 6 * kAtomicScale);
}

// A carbinol centre C(OH)(H) with two substituents built by `side`.
template <class Side>
std::pair<Drawing, AtomId> carbinol(Side side, std::vector<AtomId>& branches) {
  Drawing d;
  const AtomId c = d.atom(6, 0, 0);
  d.bond(c, d.atom(8, 0, -19.2));
  branches = {side(d, c, -1.0), side(d, c, 1.0)};
  return {std::move(d), c};
}

TEST(CipRank, TiesAndUndecidedTies) {
  std::vector<AtomId> b;
  {
    auto [d, c] = carbinol([](Drawing& d, AtomId c, double s) {
      const AtomId me = d.atom(6, 16.6 * s, 9.6);
      d.bond(c, me);
      return me;
    }, b);
    EXPECT_EQ(rank_plain(d.m, c, d.m.neighbors(c)), Ranking::tie());
  }
  {
    // Two phenyl groups drawn with aromatic bonds: the digraphs are capped.
    auto [d, c] = carbinol([](Drawing& d, AtomId c, double s) {
      std::vector<AtomId> ring;
      for (int i = 0; i < 6; ++i) ring.push_back(d.atom(6, s * (30 + 10 * i), 10.0 * (i % 3)));
      for (int i = 0; i < 6; ++i) d.bond(ring[i], ring[(i + 1) % 6], BondOrder::Aromatic);
      d.bond(c, ring[0]);
      return ring[0];
    }, b);
    EXPECT_EQ(rank_plain(d.m, c, d.m.neighbors(c)), Ranking::undecided());
  }
  {
    // Two identical long chains are followed to their ends: a true tie. The
    // node cap alone bounds the search.
    auto [d, c] = carbinol([](Drawing& d, AtomId c, double s) { return chain(d, c, 25, s * 20); }, b);
    EXPECT_EQ(rank_plain(d.m, c, d.m.neighbors(c)), Ranking::tie());
    NodeCapGuard guard(10);
    EXPECT_EQ(rank_plain(d.m, c, d.m.neighbors(c)), Ranking::undecided());
  }
  {
    // A difference 25 bonds from the centre is seen.
    auto [d, c] = carbinol([](Drawing& d, AtomId c, double s) { return chain(d, c, 24, s * 20); }, b);
    const std::vector<AtomId> nbrs = d.m.neighbors(c);
    AtomId last = b[1];
    for (AtomId n = b[1];;) {
      last = n;
      AtomId next{};
      bool found = false;
      for (AtomId x : d.m.neighbors(n))
        if (x.index > n.index) next = x, found = true;
      if (!found) break;
      n = next;
    }
    d.bond(last, d.atom(17, 600, 0));
    const Ranking r = rank_plain(d.m, c, nbrs);
    ASSERT_TRUE(r.is_ranked());
    EXPECT_EQ(r.order, (std::vector<AtomId>{nbrs[0], b[1], b[0]}));
  }
  {
    // Short identical chains tie for good; a short difference ranks.
    auto [d, c] = carbinol([](Drawing& d, AtomId c, double s) { return chain(d, c, 5, s * 20); }, b);
    EXPECT_EQ(rank_plain(d.m, c, d.m.neighbors(c)), Ranking::tie());
  }
}

TEST(CipNodeCap, GuardLowersAndRestoresOnEveryPath) {
  ASSERT_EQ(node_cap(), kDefaultNodeCap);
  std::vector<AtomId> b;
  auto [d, c] = carbinol([](Drawing& d, AtomId c, double s) { return chain(d, c, 8, s * 20); }, b);
  const auto nbrs = d.m.neighbors(c);
  EXPECT_EQ(rank_plain(d.m, c, nbrs), Ranking::tie());
  {
    NodeCapGuard guard(5);
    EXPECT_EQ(node_cap(), 5u);
    EXPECT_EQ(rank_plain(d.m, c, nbrs), Ranking::undecided());
    // Branches that differ near the root still rank under a low cap.
    const Ranking r = rank_plain(d.m, c, {b[0], nbrs[0]});
    ASSERT_TRUE(r.is_ranked());
    EXPECT_EQ(r.order[0], nbrs[0]);  // the oxygen
    {
      NodeCapGuard inner(3);
      EXPECT_EQ(node_cap(), 3u);
    }
    EXPECT_EQ(node_cap(), 5u);
  }
  EXPECT_EQ(node_cap(), kDefaultNodeCap);
  EXPECT_EQ(rank_plain(d.m, c, nbrs), Ranking::tie());

  try {
    NodeCapGuard guard(2000);
    throw std::runtime_error("leave the scope early");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(node_cap(), kDefaultNodeCap);
  auto early = [&]() -> int {
    NodeCapGuard guard(5);
    if (node_cap() == 5) return 1;
    return 0;
  };
  EXPECT_EQ(early(), 1);
  EXPECT_EQ(node_cap(), kDefaultNodeCap);
}

// Prop-1-enyl on each side of a carbinol, drawn cis or trans.
AtomId propenyl(Drawing& d, AtomId c, double s, bool cis) {
  const AtomId a = d.atom(6, 16.6 * s, 9.6);
  const AtomId b = d.atom(6, 33.2 * s, 0);
  const AtomId me = cis ? d.atom(6, 33.2 * s, -19.2) : d.atom(6, 49.8 * s, 9.6);
  d.bond(c, a);
  d.dbl(a, b);
  d.bond(b, me);
  return a;
}

TEST(CipRank, DoubleBondGeometryRanksCisFirst) {
  for (bool left_cis : {true, false}) {
    std::vector<AtomId> b;
    auto [d, c] = carbinol([&](Drawing& d, AtomId c, double s) { return propenyl(d, c, s, (s < 0) == left_cis); }, b);
    const auto nbrs = d.m.neighbors(c);
    const Ranking r = rank(d.m, c, nbrs);
    ASSERT_TRUE(r.is_ranked());
    EXPECT_EQ(r.order[1], left_cis ? b[0] : b[1]);
    // Without the auxiliary geometries the double bonds leave it pending.
    EXPECT_EQ(rank_plain(d.m, c, nbrs), Ranking::undecided());
  }
  // Both cis: a true tie.
  std::vector<AtomId> b;
  auto [d, c] = carbinol([&](Drawing& d, AtomId c, double s) { return propenyl(d, c, s, true); }, b);
  EXPECT_EQ(rank(d.m, c, d.m.neighbors(c)), Ranking::tie());
}

TEST(CipCompare, SphereComparisonAndRuleCodes) {
  auto leaf = [](std::uint16_t z) {
    Node n;
    n.atomic_number = z;
    return n;
  };
  Node a = leaf(6), b = leaf(6);
  a.children = {leaf(8), leaf(1)};
  b.children = {leaf(7), leaf(7), leaf(7)};
  EXPECT_EQ(compare_on(a, b, [](const Node& n) -> std::uint32_t { return n.atomic_number; }),
            std::strong_ordering::less);
  EXPECT_EQ(cmp_full(a, b).rule, kRuleConstitution);
  // A missing child is a phantom atom (0).
  Node c = leaf(6);
  c.children = {leaf(8)};
  EXPECT_EQ(cmp_full(a, c).order, std::strong_ordering::less);
  // Equal constitution, no stereo below: equal under rule code 4.
  EXPECT_EQ(cmp_full(a, a).order, std::strong_ordering::equal);
  EXPECT_EQ(cmp_full(a, a).rule, kRuleNone);

  Node r = leaf(6), s = leaf(6);
  r.aux = Descriptor::of(Handedness::R);
  s.aux = Descriptor::of(Handedness::S);
  r.stereo_below = s.stereo_below = true;
  EXPECT_EQ(cmp_full(r, s).order, std::strong_ordering::less);
  EXPECT_EQ(cmp_full(r, s).rule, kRuleHandedness);
  Node pr = r, ps = s;
  pr.aux = Descriptor::of(Handedness::PseudoR);
  ps.aux = Descriptor::of(Handedness::PseudoS);
  EXPECT_EQ(cmp_full(ps, pr).order, std::strong_ordering::greater);
  Node cis = leaf(6), trans = leaf(6);
  cis.aux = Descriptor::of(Geometry::Cis);
  trans.aux = Descriptor::of(Geometry::Trans);
  cis.stereo_below = trans.stereo_below = true;
  EXPECT_EQ(cmp_full(trans, cis).order, std::strong_ordering::greater);
  EXPECT_EQ(cmp_full(trans, cis).rule, kRuleGeometry);

  // Like before unlike: (R with an R below) beats (R with an S below).
  Node like = r, unlike = r;
  like.children = {r};
  unlike.children = {s};
  EXPECT_EQ(cmp_full(like, unlike).order, std::strong_ordering::less);
  EXPECT_EQ(cmp_full(like, unlike).rule, kRuleLikeUnlike);
  EXPECT_EQ(reference_of(unlike), Handedness::R);
  Node deep = leaf(6);
  deep.children = {leaf(1), ps};
  EXPECT_EQ(reference_of(deep), Handedness::S);
  EXPECT_EQ(reference_of(leaf(6)), std::nullopt);
}

// L-alanine drawn with the methyl up, N lower left, the carboxyl lower right.
struct Alanine {
  Drawing d;
  AtomId ca, n, me, co, o1, o2;
  BondId to_me, to_n;
  Alanine() {
    ca = d.atom(6, 0, 0);
    n = d.atom(7, -16.6, 9.6);
    me = d.atom(6, 0, -19.2);
    co = d.atom(6, 16.6, 9.6);
    o1 = d.atom(8, 33.2, 0);
    o2 = d.atom(8, 16.6, 28.8);
    to_n = d.bond(ca, n);
    to_me = d.wedge(ca, me);
    d.bond(ca, co);
    d.dbl(co, o1);
    d.bond(co, o2);
  }
};

TEST(CipDescriptors, AlanineAndItsMirror) {
  {
    Alanine a;
    EXPECT_EQ(descriptor_of(a.d.m, a.ca), Handedness::S);
    EXPECT_EQ(descriptors(a.d.m).size(), 1u);
  }
  {
    Alanine a;
    a.d.m.bond_mut(a.to_me)->stereo = BondStereo::Hash;
    EXPECT_EQ(descriptor_of(a.d.m, a.ca), Handedness::R);
  }
  {
    // The mark moved to another bond, same configuration.
    Alanine a;
    a.d.m.bond_mut(a.to_me)->stereo = BondStereo::Plain;
    a.d.m.bond_mut(a.to_n)->stereo = BondStereo::Wedge;
    EXPECT_EQ(descriptor_of(a.d.m, a.ca), Handedness::S);
    // A wedge drawn from the neighbour does not speak for the centre.
    std::swap(a.d.m.bond_mut(a.to_n)->first, a.d.m.bond_mut(a.to_n)->second);
    EXPECT_EQ(descriptor_of(a.d.m, a.ca), std::nullopt);
  }
  {
    // Depth instead of marks: the methyl toward the viewer.
    Alanine a;
    a.d.m.bond_mut(a.to_me)->stereo = BondStereo::Plain;
    a.d.atom_at(a.me).depth = 10.0;
    EXPECT_EQ(descriptor_of(a.d.m, a.ca), Handedness::S);
    a.d.atom_at(a.me).depth = -10.0;
    EXPECT_EQ(descriptor_of(a.d.m, a.ca), Handedness::R);
    a.d.atom_at(a.n).x = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(descriptor_of(a.d.m, a.ca), std::nullopt);
  }
}

TEST(CipDescriptors, BromochlorofluoromethaneImplicitAndExplicitHydrogen) {
  for (bool explicit_h : {false, true}) {
    for (BondStereo mark : {BondStereo::Wedge, BondStereo::Hash}) {
      Drawing d;
      const AtomId c = d.atom(6, 0, 0);
      const AtomId br = d.atom(35, 0, -19.2);
      const AtomId cl = d.atom(17, 16.6, 9.6);
      const AtomId f = d.atom(9, -16.6, 9.6);
      d.bond(c, br, BondOrder::Single, mark);
      d.bond(c, cl);
      d.bond(c, f);
      if (explicit_h) {
        // The hydrogen drawn between F and Cl, pointing against the mark.
        d.bond(c, d.atom(1, 0, 19.2), BondOrder::Single, mark == BondStereo::Wedge ? BondStereo::Hash : BondStereo::Wedge);
      }
      EXPECT_EQ(descriptor_of(d.m, c), mark == BondStereo::Wedge ? Handedness::R : Handedness::S)
          << explicit_h << static_cast<int>(mark);
    }
  }
}

// Pentane-2,3,4-triol in a zigzag; `marks` are the marks on the O of C2, C3, C4.
struct Triol {
  Drawing d;
  AtomId c[5];
  explicit Triol(std::array<BondStereo, 3> marks) {
    for (int i = 0; i < 5; ++i) c[i] = d.atom(6, 16.6 * i, i % 2 ? -9.6 : 0.0);
    for (int i = 0; i < 4; ++i) d.bond(c[i], c[i + 1]);
    for (int i = 1; i <= 3; ++i) {
      const double y = i % 2 ? -28.8 : 19.2;
      d.bond(c[i], d.atom(8, 16.6 * i, y), BondOrder::Single, marks[i - 1]);
    }
  }
};

TEST(CipDescriptors, PseudoasymmetricCentres) {
  using enum BondStereo;
  struct Case {
    std::array<BondStereo, 3> marks;
    std::optional<Handedness> c2, c3, c4;
  };
  for (const Case& k : std::vector<Case>{
           {{Wedge, Wedge, Wedge}, Handedness::R, Handedness::PseudoR, Handedness::S},
           {{Wedge, Hash, Wedge}, Handedness::R, Handedness::PseudoS, Handedness::S},
           {{Hash, Wedge, Hash}, Handedness::S, Handedness::PseudoS, Handedness::R},
           // Like configurations at both ends: C3 is no stereocentre.
           {{Wedge, Wedge, Hash}, Handedness::R, std::nullopt, Handedness::R},
           {{Hash, Hash, Wedge}, Handedness::S, std::nullopt, Handedness::S},
       }) {
    Triol t(k.marks);
    SCOPED_TRACE(static_cast<int>(k.marks[0]) * 100 + static_cast<int>(k.marks[1]) * 10 + static_cast<int>(k.marks[2]));
    EXPECT_EQ(descriptor_of(t.d.m, t.c[1]), k.c2);
    EXPECT_EQ(descriptor_of(t.d.m, t.c[2]), k.c3);
    EXPECT_EQ(descriptor_of(t.d.m, t.c[3]), k.c4);
    const Aux aux = auxiliary(t.d.m, {});
    ASSERT_TRUE(aux.ranking.contains(t.c[2]));
    EXPECT_EQ(aux.ranking.at(t.c[2]).kind, Ranking::Kind::Undecided);  // the marks leave it pending
    EXPECT_EQ(strict(t.d.m, aux, t.c[2]), k.c3 ? static_cast<std::uint8_t>(*k.c3) : kStrictTie);
  }
}

TEST(CipStrict, UnlabelledNestedCentreAndTrivialCases) {
  // C3 carries two isopropyl-like branches whose own centres tie (two methyls
  // each), each marked: nothing can label them, so C3 stays unranked.
  Drawing d;
  const AtomId c3 = d.atom(6, 0, 0);
  d.bond(c3, d.atom(8, 0, 19.2), BondOrder::Single, BondStereo::Wedge);
  for (double s : {-1.0, 1.0}) {
    const AtomId n = d.atom(6, 16.6 * s, -9.6);
    d.bond(c3, n);
    d.bond(n, d.atom(6, 33.2 * s, 0), BondOrder::Single, BondStereo::Wedge);
    d.bond(n, d.atom(6, 16.6 * s, -28.8));
  }
  const Aux aux = auxiliary(d.m, {});
  EXPECT_EQ(strict(d.m, aux, c3), kStrictUnranked);
  EXPECT_EQ(descriptor_of(d.m, c3), std::nullopt);
  EXPECT_EQ(strict(d.m, aux, AtomId{77, 0}), kStrictUnranked);

  // No marks at all: the auxiliary set is empty; a centre with four
  // different substituents has no drawn descriptor (4), two methyls tie (5).
  Drawing flat;
  const AtomId c = flat.atom(6, 0, 0);
  flat.bond(c, flat.atom(9, 19.2, 0));
  flat.bond(c, flat.atom(17, -19.2, 0));
  const AtomId me = flat.atom(6, 0, 19.2);
  flat.bond(c, me);
  EXPECT_TRUE(auxiliary(flat.m, {}).empty());
  EXPECT_EQ(strict(flat.m, Aux{}, c), kStrictNone);
  EXPECT_TRUE(descriptors(flat.m).empty());
  const AtomId c2 = flat.atom(6, 50, 0);
  flat.bond(c2, flat.atom(9, 69.2, 0));
  flat.bond(c2, flat.atom(6, 50, 19.2));
  flat.bond(c2, flat.atom(6, 50, -19.2));
  EXPECT_EQ(strict(flat.m, Aux{}, c2), kStrictTie);

  // Two identical chains followed to their ends tie; under a node cap they
  // are too long to tell, and the tree is capped.
  std::vector<AtomId> b;
  auto [ch, centre] = carbinol([](Drawing& d, AtomId c, double s) { return chain(d, c, 25, s * 20); }, b);
  EXPECT_EQ(strict(ch.m, Aux{}, centre), kStrictTie);
  NodeCapGuard guard(10);
  EXPECT_EQ(strict(ch.m, Aux{}, centre), kStrictUnranked);
}

TEST(CipCandidates, HydrogensAndResonance) {
  struct Case {
    const char* what;
    int extra_h;  // explicit hydrogen neighbours (plain or deuterium)
    bool deuterium;
    int heavy;    // heavy neighbours besides the carbon's own
    bool want;
  };
  for (const Case& k : std::vector<Case>{{"D and implicit H", 1, true, 2, true},
                                         {"two implicit H", 0, false, 2, false},
                                         {"explicit H and implicit H", 1, false, 2, false},
                                         {"one implicit H", 0, false, 3, true},
                                         {"quaternary", 0, false, 4, true}}) {
    Drawing d;
    const AtomId c = d.atom(6, 0, 0);
    for (int i = 0; i < k.heavy; ++i) d.bond(c, d.atom(9 + 8 * i, 19.2 * i, 10));
    for (int i = 0; i < k.extra_h; ++i) {
      const AtomId h = k.deuterium ? d.isotope(1, 2, -19.2, 0) : d.atom(1, -19.2, 0);
      d.bond(c, h);
    }
    EXPECT_EQ(stereocentre_candidate(d.m, c), k.want) << k.what;
  }

  // A phosphate with O= and O- is resonance-tied; with O= and OMe it is not.
  for (bool charged : {true, false}) {
    Drawing d;
    const AtomId p = d.atom(15, 0, 0);
    d.dbl(p, d.atom(8, 0, -19.2));
    const AtomId o = d.atom(8, 19.2, 0);
    d.bond(p, o);
    if (charged) d.atom_at(o).charge = -1;
    else d.bond(o, d.atom(6, 38.4, 0));
    const AtomId e1 = d.atom(8, -19.2, 0);
    d.bond(p, e1);
    d.bond(e1, d.atom(6, -38.4, 0));
    const AtomId e2 = d.atom(8, 0, 19.2);
    d.bond(p, e2);
    d.bond(e2, d.atom(6, 0, 38.4));
    d.bond(e2, d.atom(6, 10, 38.4));
    EXPECT_EQ(resonance_tied(d.m, p), charged);
  }
  // A sulfonic acid: O= and OH.
  Drawing s;
  const AtomId sa = s.atom(16, 0, 0);
  s.dbl(sa, s.atom(8, 0, -19.2));
  s.dbl(sa, s.atom(8, 0, 19.2));
  s.bond(sa, s.atom(8, 19.2, 0));
  s.bond(sa, s.atom(6, -19.2, 0));
  EXPECT_TRUE(resonance_tied(s.m, sa));
  EXPECT_FALSE(stereocentre_candidate(s.m, sa));
}

// But-2-ene with the first methyl at a chosen place.
struct Butene {
  Drawing d;
  AtomId c1, c2, c3, c4;
  BondId db;
  Butene(double x1, double y1, bool cis) {
    c2 = d.atom(6, 0, 0);
    c3 = d.atom(6, 19.2, 0);
    c1 = d.atom(6, x1, y1);
    c4 = d.atom(6, 28.8, cis ? 16.6 : -16.6);
    d.bond(c1, c2);
    db = d.dbl(c2, c3);
    d.bond(c3, c4);
  }
};

TEST(CipGeometries, ButeneAndItsExclusions) {
  {
    Butene b(-9.6, 16.6, true);
    EXPECT_EQ(geometries(b.d.m), (std::vector<BondGeometry>{{b.c2, b.c3, Geometry::Cis}}));
  }
  {
    Butene b(-9.6, 16.6, false);
    EXPECT_EQ(geometries(b.d.m), (std::vector<BondGeometry>{{b.c2, b.c3, Geometry::Trans}}));
  }
  {
    // The methyl close to the bond's line: |c| < 0.05 L^2.
    Butene b(-19.2, 0.9, true);
    EXPECT_TRUE(geometries(b.d.m).empty());
    EXPECT_EQ(geometry_with(b.d.m, {}, Aux{}, b.c2, b.c3), 2);
  }
  {
    // Wavy: absent from the list, present in the auxiliary geometries.
    Butene b(-9.6, 16.6, true);
    b.d.m.bond_mut(b.db)->stereo = BondStereo::Wavy;
    EXPECT_TRUE(geometries(b.d.m).empty());
    const Aux aux = auxiliary(b.d.m, {});
    EXPECT_EQ(aux.geometry.at(b.c2), Geometry::Cis);
    EXPECT_EQ(aux.geometry.at(b.c3), Geometry::Cis);
  }
  {
    // Non-finite coordinates give no geometry.
    Butene b(-9.6, 16.6, true);
    b.d.atom_at(b.c4).y = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(geometries(b.d.m).empty());
    EXPECT_EQ(geometry_with(b.d.m, {}, Aux{}, b.c2, b.c3), 2);
  }
  {
    Butene b(-9.6, 16.6, true);
    EXPECT_EQ(geometry_with(b.d.m, {}, Aux{}, b.c1, b.c2), 2);  // not a double bond
  }
}

TEST(CipGeometries, TwoSubstituentsAtOneEndUseTheHigherRanked) {
  // 1-chloro-1-fluoro... : Cl outranks the methyl, so the geometry is judged
  // against the chlorine.
  Drawing d;
  const AtomId a = d.atom(6, 0, 0);
  const AtomId b = d.atom(6, 19.2, 0);
  d.dbl(a, b);
  const AtomId cl = d.atom(17, -9.6, 16.6);
  d.bond(a, cl);
  d.bond(a, d.atom(6, -9.6, -16.6));
  d.bond(b, d.atom(6, 28.8, 16.6));
  EXPECT_EQ(geometries(d.m), (std::vector<BondGeometry>{{a, b, Geometry::Cis}}));
  d.atom_at(cl).element = Element(6);
  // Two methyls tie: no geometry.
  EXPECT_TRUE(geometries(d.m).empty());
}

std::vector<AtomId> polygon(Drawing& d, int n, double cx) {
  std::vector<AtomId> ring;
  const double r = 19.2 / (2 * std::sin(3.141592653589793 / n));
  for (int i = 0; i < n; ++i) {
    const double a = 2 * 3.141592653589793 * i / n;
    ring.push_back(d.atom(6, cx + r * std::cos(a), r * std::sin(a)));
  }
  for (int i = 0; i < n; ++i) d.bond(ring[i], ring[(i + 1) % n], i == 0 ? BondOrder::Double : BondOrder::Single);
  return ring;
}

TEST(CipGeometries, RingsAndCumulatedBonds) {
  Drawing six;
  polygon(six, 6, 0);
  EXPECT_TRUE(geometries(six.m).empty());
  Drawing seven;
  polygon(seven, 7, 0);
  EXPECT_TRUE(geometries(seven.m).empty());
  Drawing eight;
  const auto ring = polygon(eight, 8, 0);
  // In a regular polygon both ring neighbours lie on the inner side: cis.
  EXPECT_EQ(geometries(eight.m), (std::vector<BondGeometry>{{ring[0], ring[1], Geometry::Cis}}));

  // Penta-2,3-diene: cumulated, no geometry.
  Drawing allene;
  const AtomId c2 = allene.atom(6, 0, 0);
  const AtomId c3 = allene.atom(6, 19.2, 0);
  const AtomId c4 = allene.atom(6, 38.4, 0);
  allene.dbl(c2, c3);
  allene.dbl(c3, c4);
  allene.bond(c2, allene.atom(6, -9.6, 16.6));
  allene.bond(c4, allene.atom(6, 48, 16.6));
  EXPECT_TRUE(geometries(allene.m).empty());
}

}  // namespace
}  // namespace kelvane::cip

namespace kelvane::cip {
namespace {

// A SMILES text drawn as the loader draws it: placed, double bonds no record
// states marked unknown, then the recorded sides and wedges put on.
Molecule drawn(std::string_view smiles) {
  auto read = formats::smiles::read_with_geometry(smiles);
  EXPECT_TRUE(read.has_value()) << smiles;
  if (!read) return {};
  Molecule m = std::move(read->molecule);
  testing::place(m);
  geom_ez::mark_unstated(m, read->stereo.constraints);
  geom_ez::apply(m, read->stereo.constraints);
  for (const auto& c : read->stereo.constraints)
    EXPECT_EQ(geom_ez::drawn_cis(m, c), c.cis ? 1 : 0) << smiles;
  stereo::apply(m, read->stereo.chiralities, rings::perceive(m));
  for (const auto& c : read->stereo.chiralities)
    EXPECT_EQ(stereo::drawn_parity(m, c.centre, c.neighbors), c.parity) << smiles;
  return m;
}

std::string labels(const Molecule& m) {
  std::string out;
  for (const auto& [id, h] : descriptors(m)) {
    out += std::to_string(id.index);
    out += "RSrs"[static_cast<int>(h)];
    out += ' ';
  }
  for (const auto& g : geometries(m)) {
    out += std::to_string(g.first.index) + "=" + std::to_string(g.second.index);
    out += g.geometry == Geometry::Cis ? "Z " : "E ";
  }
  if (!out.empty()) out.pop_back();
  return out;
}

TEST(CipWellKnown, DescriptorsOfSmilesStructures) {
  struct Case {
    const char* smiles;
    const char* want;  // atom index and descriptor, then double bonds
  };
  for (const Case& k : std::vector<Case>{
           {"N[C@@H](C)C(=O)O", "1S"},               // L-alanine
           {"N[C@H](C)C(=O)O", "1R"},                // D-alanine
           {"N[C@@H](CS)C(=O)O", "1R"},              // L-cysteine: the sulfur wins
           {"F[C@H](Cl)Br", "1R"},                   // (R)-bromochlorofluoromethane
           {"[H][C@@](F)(Cl)Br", "1R"},              // the same with an explicit H
           {"[H][C@](F)(Cl)Br", "1S"},               // and its mirror image
           {"O=C[C@H](O)CO", "2R"},                  // D-glyceraldehyde
           {"C([C@H](C=O)O)O", "1R"},                // the same, written otherwise
           {"CC[C@@H](C)O", "2R"},                   // (R)-butan-2-ol
           {"O[C@H](C(=O)O)[C@@H](O)C(=O)O", "1S 5R"},  // meso-tartaric acid
           {"O[C@@H](C(=O)O)[C@@H](O)C(=O)O", "1R 5R"},  // L-tartaric acid
           {"[2H][C@@H](C)O", "1S"},                 // deuterium above hydrogen
           {"C/C=C/C", "1=2E"},
           {"C/C=C\\C", "1=2Z"},
           {"F/C=C/F", "1=2E"},
           {"C/C(F)=C/C", "1=3Z"},                   // F outranks the methyl
           {"CC=CC", ""},                            // nothing stated, nothing drawn
           {"[13CH3][C@H](O)C", "1R"},               // a stated isotope outranks none
           {"CC/C=C\\C/C=C\\C/C=C\\CCCCCCCC(=O)O", "2=3Z 5=6Z 8=9Z"},  // linolenic acid
           {"C/C=C/C=C/C(=O)O", "1=2E 3=4E"},        // sorbic acid
           {"F/C(Cl)=C(/Br)I", "1=3E"},              // four different substituents
           // Ring systems: menthol, beta-D-glucopyranose, cholesterol, cocaine.
           {"CC(C)[C@@H]1CC[C@@H](C)C[C@H]1O", "3S 6R 9R"},
           {"OC[C@H]1O[C@@H](O)[C@H](O)[C@@H](O)[C@@H]1O", "2R 4R 6R 8S 10S"},
           {"C[C@H](CCCC(C)C)[C@H]1CC[C@@H]2[C@@]1(CC[C@H]3[C@H]2CC=C4[C@@]3(CC[C@@H](C4)O)C)C",
            "1R 8R 11S 12R 15S 16S 20R 23S"},
           {"CN1[C@H]2CC[C@@H]1[C@H]([C@H](C2)OC(=O)c1ccccc1)C(=O)OC", "2S 5R 6R 7S"},
           // Paclitaxel and erythromycin A: many centres in ring systems.
           {"CC1=C2[C@@]([C@]([C@H]([C@@H]3[C@]4([C@H](OC4)C[C@@H]([C@]3(C(=O)[C@@H]2OC(=O)C)C)O)OC(=O)C)OC(=O)c5ccccc5)(C[C@@H]1OC(=O)[C@H](O)[C@@H](NC(=O)c6ccccc6)c7ccccc7)O)(C)C",
            "4S 5S 6R 7S 8R 12S 13S 16R 37S 41R 43S"},
           {"CC[C@@H]1[C@@]([C@@H]([C@H](C(=O)[C@@H](C[C@@]([C@@H]([C@H]([C@@H]([C@H](C(=O)O1)C)O[C@H]2C[C@@]([C@H]([C@@H](O2)C)O)(C)OC)C)O[C@H]3[C@@H]([C@H](C[C@H](O3)C)N(C)C)O)(C)O)C)C)O)(C)O",
            "2R 3S 4R 5R 8R 10R 11R 12S 13S 14R 20R 22R 23S 24S 33S 34R 35S 37R"},
           // 1,4-Dimethylcyclohexane: pseudoasymmetric ring carbons, cis (1s,4s)
           // and trans (1r,4r).
           {"C[C@H]1CC[C@@H](C)CC1", "1s 4s"},
           {"C[C@H]1CC[C@H](C)CC1", "1r 4r"},
       }) {
    SCOPED_TRACE(k.smiles);
    EXPECT_EQ(labels(drawn(k.smiles)), k.want);
  }
}

TEST(CipWellKnown, PseudoasymmetricCarbonFromSmiles) {
  // Pentane-2,3,4-triol: between unlike outer centres the middle carbon is
  // r or s; between like ones it has no descriptor.
  EXPECT_EQ(labels(drawn("C[C@@H](O)[C@@H](O)[C@@H](O)C")), "1R 3s 5S");
  EXPECT_EQ(labels(drawn("C[C@@H](O)[C@H](O)[C@@H](O)C")), "1R 3r 5S");
  EXPECT_EQ(labels(drawn("C[C@@H](O)[C@H](O)[C@H](O)C")), "1R 5R");
  EXPECT_EQ(labels(drawn("C[C@H](O)[C@H](O)[C@@H](O)C")), "1S 5S");
}

TEST(CipWellKnown, StatedUnitsBesideACageAsBesideAMethyl) {
  // A cage of 180 carbons, every one a candidate centre with no mark of its
  // own, ahead of a stated double bond and a wedged centre: the stated units
  // get the labels they get after a plain methyl.
  std::string cage;
  for (int rep = 0; rep < 2; ++rep)
    for (int k = 10; k < 100; ++k) cage += "C%" + std::to_string(k);
  const std::uint32_t shift = 179;
  for (const char* tail : {"C(/C=C/C)[C@@H](F)Br", "C(/C=C\\C)[C@H](F)Br", "C(/C=C/C)C(F)Br"}) {
    SCOPED_TRACE(tail);
    const Molecule small = drawn(std::string("C") + tail);
    const Molecule big = drawn(cage + tail);
    auto moved = [&](AtomId a) { return AtomId{a.index + shift, a.generation}; };
    std::vector<std::pair<AtomId, Handedness>> want_centres;
    for (const auto& [id, h] : descriptors(small)) want_centres.emplace_back(moved(id), h);
    std::vector<BondGeometry> want_bonds;
    for (BondGeometry g : geometries(small)) {
      g.first = moved(g.first);
      g.second = moved(g.second);
      want_bonds.push_back(g);
    }
    ASSERT_EQ(want_bonds.size(), 1u);
    EXPECT_EQ(want_centres.size(), std::string_view(tail).find('@') == std::string_view::npos ? 0u : 1u);
    EXPECT_EQ(descriptors(big), want_centres);
    EXPECT_EQ(geometries(big), want_bonds);
  }
}

TEST(CipWellKnown, LikeBranchesOutrankUnlikeOnes) {
  // Heptane-2,3,4,5,6-pentol with the middle carbon C5 (atom 5) marked, in
  // every configuration of the other four. Identical sides leave C5 without
  // a descriptor; mirror-image sides make it pseudoasymmetric (r/s); a like
  // pair against an unlike pair decides it as R or S.
  struct Case {
    const char* smiles;
    const char* want;
  };
  for (const Case& k : std::vector<Case>{
           {"C[C@H](O)[C@H](O)[C@@H](O)[C@H](O)[C@H](O)C", "1S 3S 5r 7R 9R"},
           {"C[C@@H](O)[C@H](O)[C@@H](O)[C@H](O)[C@H](O)C", "1R 3S 5R 7R 9R"},
           {"C[C@H](O)[C@@H](O)[C@@H](O)[C@H](O)[C@H](O)C", "1S 3R 5R 7R 9R"},
           {"C[C@@H](O)[C@@H](O)[C@@H](O)[C@H](O)[C@H](O)C", "1R 3R 7R 9R"},
           {"C[C@H](O)[C@H](O)[C@@H](O)[C@@H](O)[C@H](O)C", "1S 3S 5S 7S 9R"},
           {"C[C@@H](O)[C@H](O)[C@@H](O)[C@@H](O)[C@H](O)C", "1R 3S 7S 9R"},
           {"C[C@H](O)[C@@H](O)[C@@H](O)[C@@H](O)[C@H](O)C", "1S 3R 5s 7S 9R"},
           {"C[C@@H](O)[C@@H](O)[C@@H](O)[C@@H](O)[C@H](O)C", "1R 3R 5S 7S 9R"},
           {"C[C@H](O)[C@H](O)[C@@H](O)[C@H](O)[C@@H](O)C", "1S 3S 5S 7R 9S"},
           {"C[C@@H](O)[C@H](O)[C@@H](O)[C@H](O)[C@@H](O)C", "1R 3S 5r 7R 9S"},
           {"C[C@H](O)[C@@H](O)[C@@H](O)[C@H](O)[C@@H](O)C", "1S 3R 7R 9S"},
           {"C[C@@H](O)[C@@H](O)[C@@H](O)[C@H](O)[C@@H](O)C", "1R 3R 5S 7R 9S"},
           {"C[C@H](O)[C@H](O)[C@@H](O)[C@@H](O)[C@@H](O)C", "1S 3S 7S 9S"},
           {"C[C@@H](O)[C@H](O)[C@@H](O)[C@@H](O)[C@@H](O)C", "1R 3S 5R 7S 9S"},
           {"C[C@H](O)[C@@H](O)[C@@H](O)[C@@H](O)[C@@H](O)C", "1S 3R 5R 7S 9S"},
           {"C[C@@H](O)[C@@H](O)[C@@H](O)[C@@H](O)[C@@H](O)C", "1R 3R 5s 7S 9S"},
       }) {
    SCOPED_TRACE(k.smiles);
    EXPECT_EQ(labels(drawn(k.smiles)), k.want);
  }
}

// Labels as the published CIP validation suite writes them: 1-based atom
// numbers in ascending order, both atoms of a double bond and both ends of
// an axis; e and z for a geometry that follows a handedness.
std::string suite_labels(const Molecule& m) {
  std::map<std::uint32_t, char> by_atom;
  for (const auto& [id, h] : descriptors(m)) by_atom[id.index + 1] = "RSrs"[static_cast<int>(h)];
  for (const auto& g : geometries(m)) {
    const char c = g.geometry == Geometry::Cis ? (g.pseudo ? 'z' : 'Z') : (g.pseudo ? 'e' : 'E');
    by_atom[g.first.index + 1] = c;
    by_atom[g.second.index + 1] = c;
  }
  for (const auto& a : axial::axes(m)) {
    by_atom[a.first.index + 1] = a.helicity == 1 ? 'P' : 'M';
    by_atom[a.second.index + 1] = a.helicity == 1 ? 'P' : 'M';
  }
  std::string out;
  for (const auto& [atom, c] : by_atom) out += std::to_string(atom) + c + ' ';
  if (!out.empty()) out.pop_back();
  return out;
}

TEST(CipValidationSuite, EntriesOfEachMendedFault) {
  // Entries of the published suite (its number in the comment) and the
  // labels its authors agreed on.
  struct Case {
    const char* smiles;
    const char* want;
  };
  for (const Case& k : std::vector<Case>{
           // An axis takes its helicity from marks on the axis, never from a
           // neighbouring centre's wedge.
           {"CC=C=C[C@H](O)CC", "5R"},
           {"BrC=[C@@]=C([C@H](S)CC)[C@H](CC)S", "5R 9S"},  // VS243, allene unread
           // Every Kekule form of a ring ranks alike.
           {"O[C@H](/C=N\\C)C1=NC=CC=C1", "2S 3Z 4Z"},  // VS032
           {"O[C@H](/C=N\\C)C=1N=CC=CC1", "2S 3Z 4Z"},  // VS033
           {"O[C@@H](C=1C=CC=C[13CH]1)C=2[13CH]=CC=CC2", ""},  // VS007: no centre
           // P=O and S=O rank as the single bond of the charge-separated form.
           {"CC(C)O[P@](C)(F)=O", "5R"},  // VS038
           {"CC(C)O[P@+](C)(F)[O-]", "5R"},
           {"O=[S@@](=S)(C=1C=CC=CC1)OC", "2S"},  // VS130
           // Unlabelled atoms at their natural mass; isotopes alone make a centre.
           {"[2H]/C=C/[1H]", "2Z 3Z"},           // VS185
           {"O/C(/[16OH])=C(\\[18OH])/O", "2Z 4Z"},  // VS176
           {"O[C@@H](C[125I])CI", "2S"},         // VS179
           {"[18O-][P@@](=O)(OC)[17O-]", "2S"},  // VS177
           // Rules 4a to 5: like/unlike, pseudoasymmetry in ring chains.
           {"C[C@@H]1CC[C@@H](CC1)[C@@H]2CC[C@@H](CC2)C", "2s 5s 8s 11s"},  // VS206
           {"C[C@@H]([C@@]([C@@H](C)Cl)(C[C@@H](C)Br)C[C@H](C)Br)Cl", "2S 3S 4R 8R 12S"},  // VS244
           {"C/C=C(/[C@H](Cl)C)\\[C@H](C)Cl", "2e 3e 4R 7S"},  // VS229
           {"CC[C@@H]1CC/C(/CC1)=C\\2/CC[C@H](CC2)CC", "3s 6E 9E 12s"},  // VS214
           // Rule 1b: duplicates of atoms nearer the root first.
           {"O[C@@H](C(CCC1CC1)(CCC2CC2)CCC3CC3)C45CCC(CC4)CC5", "2S"},  // VS171
           {"O[C@@H](C(/C=C\\C1C=C1)(/C=C\\C2C=C2)/C=C\\C3C=C3)[C@@]45C=C[C@@H](C=C4)C=C5",
            "2S 4Z 5Z 9Z 10Z 14Z 15Z"},  // VS173
           // No sphere limit: a difference 20 bonds out still ranks.
           {"O[C@H](CCCCCCCCCCCCCCCCCCCCC)CCCCCCCCCCCCCCCCCCCCF", "2R"},
       }) {
    SCOPED_TRACE(k.smiles);
    EXPECT_EQ(suite_labels(testing::laid_out(k.smiles)), k.want);
  }
}

TEST(CipTree, ViewsFromTheCentreMatchTheGrownBranches) {
  // The re-rootable tree seen from the centre and the ranking digraphs are
  // two builds of one digraph.
  for (const char* text : {"N[C@@H](C)C(=O)O", "C[C@H]1CC[C@@H](C)CC1", "OC1(C#N)C=CC2CCCC2C1"}) {
    SCOPED_TRACE(text);
    const Molecule m = drawn(text);
    const AtomId centre{1, 0};
    Tree tree;
    tree.push(centre, m.atom(centre)->element.number, 0, false, false, 0, false, 0);
    std::vector<AtomId> path{centre};
    for (AtomId n : m.neighbors(centre)) tree.grow(m, n, centre, 0, path);
    const Tree::Labels labels(tree.size());
    const std::vector<Ring> no_rings;
    const Aux no_aux;
    const Lookup lookup = Lookup::build(m, no_rings, no_aux);
    std::size_t k = 0;
    for (std::size_t next : tree.adjacency[0]) {
      const AtomId n = m.neighbors(centre)[k++];
      ASSERT_EQ(tree.atoms[next], n);
      Grower g{m, no_rings, no_aux, lookup, centre};
      std::vector<AtomId> gpath{centre};
      const Node grown = g.grow(n, centre, gpath, 1);
      const Node viewed = tree.view(next, 0, labels, no_aux);
      std::vector<std::pair<const Node*, const Node*>> stack{{&grown, &viewed}};
      std::size_t nodes = 0;
      while (!stack.empty()) {
        auto [x, y] = stack.back();
        stack.pop_back();
        ++nodes;
        ASSERT_EQ(x->atomic_number, y->atomic_number);
        ASSERT_EQ(x->children.size(), y->children.size());
        for (std::size_t i = 0; i < x->children.size(); ++i) stack.emplace_back(&x->children[i], &y->children[i]);
      }
      EXPECT_EQ(nodes, g.count);
      EXPECT_EQ(cmp_full(grown, viewed).order, std::strong_ordering::equal);
    }
  }
}

}  // namespace
}  // namespace kelvane::cip
