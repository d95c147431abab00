#include "stereo/stereo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "chem/rings.h"
#include "formats/molfile.h"
#include "formats/smiles.h"
#include "stereo/cip.h"
#include "stereo_drawing.h"
#include "stereo_reading.h"

namespace kelvane::stereo {
namespace {

using testing::Drawing;
using Entries = std::vector<std::optional<AtomId>>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Centre at the origin with four neighbours on the axes; the first one
// carries `stereo` (drawn from the centre unless `reversed`).
struct Cross {
  Drawing d;
  AtomId c, n1, n2, n3, n4;
  BondId b1;
  explicit Cross(BondStereo stereo, bool reversed = false) {
    c = d.atom(6, 0, 0);
    n1 = d.atom(9, 19.2, 0);
    n2 = d.atom(17, 0, 19.2);
    n3 = d.atom(35, -19.2, 0);
    n4 = d.atom(53, 0, -19.2);
    b1 = reversed ? d.bond(n1, c, BondOrder::Single, stereo) : d.bond(c, n1, BondOrder::Single, stereo);
    d.bond(c, n2);
    d.bond(c, n3);
    d.bond(c, n4);
  }
};

TEST(StereoDrawnParity, WedgeOnOneNeighbourOfACross) {
  struct Case {
    BondStereo stereo;
    bool reversed;
    int order_1234, order_2134;
  };
  for (const Case& k : std::vector<Case>{{BondStereo::Wedge, false, 0, 1},
                                         {BondStereo::HollowWedge, false, 0, 1},
                                         {BondStereo::Hash, false, 1, 0},
                                         {BondStereo::Wedge, true, 2, 2},
                                         {BondStereo::Hash, true, 2, 2},
                                         {BondStereo::Bold, false, 2, 2},
                                         {BondStereo::Wavy, false, 2, 2},
                                         {BondStereo::Plain, false, 2, 2}}) {
    Cross x(k.stereo, k.reversed);
    SCOPED_TRACE(static_cast<int>(k.stereo));
    EXPECT_EQ(drawn_parity(x.d.m, x.c, Entries{x.n1, x.n2, x.n3, x.n4}), k.order_1234);
    EXPECT_EQ(drawn_parity(x.d.m, x.c, Entries{x.n2, x.n1, x.n3, x.n4}), k.order_2134);
    // A cyclic shift of the last three keeps the parity.
    EXPECT_EQ(drawn_parity(x.d.m, x.c, Entries{x.n1, x.n3, x.n4, x.n2}), k.order_1234);
  }
}

TEST(StereoDrawnParity, UndeterminedInputs) {
  Cross x(BondStereo::Wedge);
  EXPECT_EQ(drawn_parity(x.d.m, x.c, Entries{x.n1, x.n2, x.n3}), 2);
  EXPECT_EQ(drawn_parity(x.d.m, x.c, Entries{x.n1, x.n2, x.n3, x.n4, std::nullopt}), 2);
  EXPECT_EQ(drawn_parity(x.d.m, AtomId{99, 0}, Entries{x.n1, x.n2, x.n3, x.n4}), 2);
  EXPECT_EQ(drawn_parity(x.d.m, x.c, Entries{x.n1, x.n2, x.n3, AtomId{x.n4.index, 7}}), 2);
  // Non-finite coordinates never give a definite answer.
  for (int which = 0; which < 3; ++which) {
    Cross y(BondStereo::Wedge);
    Atom& a = y.d.atom_at(which == 0 ? y.c : which == 1 ? y.n2 : y.n1);
    (which == 2 ? a.y : a.x) = kNaN;
    EXPECT_EQ(drawn_parity(y.d.m, y.c, Entries{y.n1, y.n2, y.n3, y.n4}), 2) << which;
  }
  Cross z(BondStereo::Wedge);
  z.d.atom_at(z.n3).x = std::numeric_limits<double>::infinity();
  EXPECT_EQ(drawn_parity(z.d.m, z.c, Entries{z.n1, z.n2, z.n3, z.n4}), 2);
}

// CHFClBr with its implicit hydrogen: F right, Cl lower left, Br upper left;
// the bonds from the centre carry the given marks.
struct Halomethane {
  Drawing d;
  AtomId c, f, cl, br;
  BondId to_f, to_cl, to_br;
  Halomethane(BondStereo on_f, BondStereo on_cl, BondStereo on_br) {
    c = d.atom(6, 0, 0);
    f = d.atom(9, 19.2, 0);
    cl = d.atom(17, -9.6, 16.6);
    br = d.atom(35, -9.6, -16.6);
    to_f = d.bond(c, f, BondOrder::Single, on_f);
    to_cl = d.bond(c, cl, BondOrder::Single, on_cl);
    to_br = d.bond(c, br, BondOrder::Single, on_br);
  }
};

TEST(StereoDrawnParity, ImplicitHydrogenPointsAgainstTheMarks) {
  // One wedge and one hash: the depths cancel and the hydrogen goes back.
  Halomethane x(BondStereo::Wedge, BondStereo::Hash, BondStereo::Plain);
  EXPECT_EQ(drawn_parity(x.d.m, x.c, Entries{x.f, x.cl, x.br, std::nullopt}), 0);
  EXPECT_EQ(drawn_parity(x.d.m, x.c, Entries{std::nullopt, x.f, x.cl, x.br}), 1);

  // Only a hash: the hydrogen comes toward the viewer, the opposite of a
  // lone wedge on the same bond.
  Halomethane y(BondStereo::Hash, BondStereo::Plain, BondStereo::Plain);
  const Entries list{y.f, y.cl, y.br, std::nullopt};
  const std::uint8_t hashed = drawn_parity(y.d.m, y.c, list);
  y.d.m.bond_mut(y.to_f)->stereo = BondStereo::Wedge;
  const std::uint8_t wedged = drawn_parity(y.d.m, y.c, list);
  ASSERT_LE(hashed, 1);
  ASSERT_LE(wedged, 1);
  EXPECT_NE(hashed, wedged);
}

// A carbon with three heavy neighbours at tetrahedral 3D positions and the
// fourth either drawn as an explicit fluorine or left as the implicit H.
Drawing tetrahedron(bool explicit_fourth, AtomId& c, std::vector<AtomId>& n) {
  Drawing d;
  const double k = 11.0;
  c = d.atom(6, 0, 0, 0);
  n = {d.atom(17, k, k, k), d.atom(35, k, -k, -k), d.atom(53, -k, k, -k)};
  for (AtomId a : n) d.bond(c, a);
  if (explicit_fourth) {
    n.push_back(d.atom(1, -k, -k, k));
    d.bond(c, n.back());
  }
  return d;
}

TEST(StereoDrawnParity, DepthStatesTheConfiguration) {
  AtomId c;
  std::vector<AtomId> n;
  Drawing full = tetrahedron(true, c, n);
  ASSERT_TRUE(depth_claim(full.m, c));
  const std::uint8_t with_atom = drawn_parity(full.m, c, Entries{n[0], n[1], n[2], n[3]});
  ASSERT_LE(with_atom, 1);
  EXPECT_EQ(drawn_parity(full.m, c, Entries{n[1], n[0], n[2], n[3]}), 1 - with_atom);

  // The implicit hydrogen is placed opposite the other three: same answer.
  Drawing implicit = tetrahedron(false, c, n);
  ASSERT_TRUE(depth_claim(implicit.m, c));
  EXPECT_EQ(drawn_parity(implicit.m, c, Entries{n[0], n[1], n[2], std::nullopt}), with_atom);

  // A NaN depth makes it undetermined.
  implicit.atom_at(n[1]).depth = kNaN;
  EXPECT_EQ(drawn_parity(implicit.m, c, Entries{n[0], n[1], n[2], std::nullopt}), 2);
}

TEST(StereoDepthClaim, NeedsFourSubstituentsAtMostOneHydrogenAndNoWavyBond) {
  AtomId c;
  std::vector<AtomId> n;
  {
    Drawing d = tetrahedron(false, c, n);
    EXPECT_TRUE(depth_claim(d.m, c));
    EXPECT_TRUE(has_wedge(d.m, c));
    d.m.bond_mut(*d.m.bond_between(c, n[2]))->stereo = BondStereo::Wavy;
    EXPECT_FALSE(depth_claim(d.m, c));
  }
  {
    // Wavy drawn from the neighbour counts as well.
    Drawing d = tetrahedron(false, c, n);
    const BondId b = *d.m.bond_between(c, n[0]);
    std::swap(d.m.bond_mut(b)->first, d.m.bond_mut(b)->second);
    d.m.bond_mut(b)->stereo = BondStereo::Wavy;
    EXPECT_FALSE(depth_claim(d.m, c));
  }
  {
    // Two implicit hydrogens.
    Drawing d = tetrahedron(false, c, n);
    d.m.remove_atom(n[2]);
    EXPECT_FALSE(depth_claim(d.m, c));
  }
  {
    // An explicit terminal hydrogen plus the implicit one.
    Drawing d = tetrahedron(false, c, n);
    d.m.remove_atom(n[2]);
    d.bond(c, d.atom(1, -11, 11, -11));
    EXPECT_FALSE(depth_claim(d.m, c));
  }
  {
    // Flat within 0.001.
    Drawing d = tetrahedron(false, c, n);
    for (AtomId a : n) d.atom_at(a).depth = 0.0005;
    EXPECT_FALSE(depth_claim(d.m, c));
    EXPECT_FALSE(has_wedge(d.m, c));
  }
  Drawing none;
  EXPECT_FALSE(depth_claim(none.m, AtomId{0, 0}));
}

TEST(StereoHasWedge, OnlyMarksStartingAtTheAtom) {
  Cross x(BondStereo::Hash);
  EXPECT_TRUE(has_wedge(x.d.m, x.c));
  EXPECT_FALSE(has_wedge(x.d.m, x.n1));
  Cross y(BondStereo::Wedge, true);
  EXPECT_FALSE(has_wedge(y.d.m, y.c));
  EXPECT_TRUE(has_wedge(y.d.m, y.n1));
  Cross z(BondStereo::Bold);
  EXPECT_FALSE(has_wedge(z.d.m, z.c));
}

// A drawing with several centres: a chain centre, two ring centres with
// implicit hydrogens, one marked by a hash.
struct Several {
  Drawing d;
  std::vector<AtomId> ring;
  AtomId chain, f, cl, br, me;
  Several() {
    for (int i = 0; i < 6; ++i) {
      const double a = i * 3.141592653589793 / 3.0;
      ring.push_back(d.atom(6, 19.2 * std::cos(a), 19.2 * std::sin(a)));
    }
    for (int i = 0; i < 6; ++i) d.bond(ring[i], ring[(i + 1) % 6]);
    me = d.atom(6, 38.4, 0);
    d.wedge(ring[0], me);
    f = d.atom(9, -38.4, 0);
    d.hash(ring[3], f);
    chain = d.atom(6, 28.8, 33.2);
    d.bond(ring[1], chain);
    cl = d.atom(17, 48, 33.2);
    br = d.atom(35, 19.2, 50);
    d.wedge(chain, cl);
    d.bond(chain, br);
  }
};

TEST(StereoSnapshot, RecordsDrawnCentresInSlotOrder) {
  Several s;
  const auto records = snapshot(s.d.m);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].centre, s.ring[0]);
  EXPECT_EQ(records[1].centre, s.ring[3]);
  EXPECT_EQ(records[2].centre, s.chain);
  for (const Chirality& r : records) {
    ASSERT_EQ(r.neighbors.size(), 4u);
    EXPECT_FALSE(r.neighbors[3].has_value());  // the implicit hydrogen comes last
    EXPECT_TRUE(r.neighbors[0] < r.neighbors[1] && r.neighbors[1] < r.neighbors[2]);
    EXPECT_EQ(drawn_parity(s.d.m, r.centre, r.neighbors), r.parity);
  }
}

TEST(StereoSnapshotClearApply, RestoresEveryParity) {
  Several s;
  const auto records = snapshot(s.d.m);
  Molecule copy = s.d.m;
  clear(copy, records);
  for (BondId b : copy.bond_ids()) EXPECT_EQ(copy.bond(b)->stereo, BondStereo::Plain);
  for (const Chirality& r : records) EXPECT_EQ(drawn_parity(copy, r.centre, r.neighbors), 2);
  apply(copy, records, rings::perceive(copy));
  for (const Chirality& r : records) {
    EXPECT_EQ(drawn_parity(copy, r.centre, r.neighbors), r.parity);
    int marks = 0;
    for (BondId b : copy.bonds_of(r.centre))
      if (copy.bond(b)->first == r.centre && copy.bond(b)->stereo != BondStereo::Plain) ++marks;
    EXPECT_EQ(marks, 1);
  }
  // The opposite parities draw the other marks.
  std::vector<Chirality> flipped = records;
  for (Chirality& r : flipped) r.parity = 1 - r.parity;
  clear(copy, flipped);
  apply(copy, flipped, rings::perceive(copy));
  for (const Chirality& r : flipped) EXPECT_EQ(drawn_parity(copy, r.centre, r.neighbors), r.parity);
}

TEST(StereoApply, PrefersChainBondsAndAvoidsTheMiddleAtom) {
  Several s;
  Molecule m = s.d.m;
  const auto records = snapshot(m);
  clear(m, records);
  apply(m, records, rings::perceive(m));
  // Ring centre 0: the exocyclic methyl (score 1) wins over ring bonds (102).
  const BondId to_me = *m.bond_between(s.ring[0], s.me);
  EXPECT_NE(m.bond(to_me)->stereo, BondStereo::Plain);
  const BondId to_f = *m.bond_between(s.ring[3], s.f);
  EXPECT_NE(m.bond(to_f)->stereo, BondStereo::Plain);

  // Three neighbours within 150 degrees of each other: the middle one is
  // never chosen while another works, even though it scores lowest.
  Drawing d;
  const AtomId c = d.atom(6, 0, 0);
  const AtomId left = d.atom(6, -16.6, 9.6);
  const AtomId mid = d.atom(9, 0, 19.2);
  const AtomId right = d.atom(6, 16.6, 9.6);
  d.bond(c, left);
  d.bond(c, mid);
  d.bond(c, right);
  d.bond(left, d.atom(8, -33.2, 0));
  d.bond(right, d.atom(7, 33.2, 0));
  for (std::uint8_t parity : {0, 1}) {
    Molecule m2 = d.m;
    const std::vector<Chirality> rec{Chirality{{left, mid, right, std::nullopt}, c, parity}};
    apply(m2, rec, {});
    EXPECT_EQ(m2.bond(*m2.bond_between(c, mid))->stereo, BondStereo::Plain);
    // left and right score alike; the earlier entry is taken.
    EXPECT_NE(m2.bond(*m2.bond_between(c, left))->stereo, BondStereo::Plain);
    EXPECT_EQ(drawn_parity(m2, c, rec[0].neighbors), parity);
  }
}

TEST(StereoApply, WedgesGoToAtomsThatAreNoCentre) {
  // The centre's cheapest bond (to a CH with three neighbours) leads to
  // another centre; a bond to a tert-butyl carbon (four) is taken instead.
  // When every bond leads to a centre, one of them still gets the mark.
  struct Case {
    const char* smiles;
    std::size_t centre;
    std::size_t marked;  // the neighbour whose bond carries the mark; 0 for any
  };
  for (const Case c : {Case{"CC(C)(C)[C@H](C(C)(C)CC)[C@@H](O)C", 4, 1},
                       Case{"C[C@H](O)[C@H]([C@H](C)O)[C@H](C)O", 3, 0}}) {
    SCOPED_TRACE(c.smiles);
    auto read = formats::smiles::read_with_geometry(c.smiles);
    ASSERT_TRUE(read);
    Molecule& m = read->molecule;
    testing::place(m);
    const std::vector<Chirality>& records = read->stereo.chiralities;
    apply(m, records, rings::perceive(m));
    const AtomId centre{static_cast<std::uint32_t>(c.centre), 0};
    for (const Chirality& r : records) {
      EXPECT_EQ(drawn_parity(m, r.centre, r.neighbors), r.parity);
      if (r.centre != centre) continue;
      std::vector<AtomId> marked;
      for (BondId b : m.bonds_of(centre))
        if (m.bond(b)->first == centre && m.bond(b)->stereo != BondStereo::Plain) marked.push_back(m.bond(b)->second);
      ASSERT_EQ(marked.size(), 1u);
      if (c.marked != 0) {
        EXPECT_EQ(marked[0], (AtomId{static_cast<std::uint32_t>(c.marked), 0}));
      }
    }
  }
}

TEST(StereoApply, MarksOnlyWhereOtherProgramsReadTheSame) {
  // A bridgehead-like centre: a methyl, cheapest to mark, on one side and
  // three ring bonds in the other half plane. With the middle ring atom
  // inside the line through the outer two, a lone mark on the methyl reads
  // one way with the drawn positions and the other way by directions, as
  // other programs read it: the mark goes to the next bond instead. With the
  // middle atom beyond that line every reading agrees and the methyl keeps it.
  for (const double middle : {6.0, 19.2}) {
    for (const std::uint8_t parity : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << middle << " " << int(parity));
      Drawing d;
      const double k = 3.141592653589793 / 180.0;
      const AtomId c = d.atom(6, 0, 0);
      auto around = [&](int z, double degrees, double r) { return d.atom(z, r * std::cos(degrees * k), r * std::sin(degrees * k)); };
      const AtomId me = around(6, 100, 19.2);
      const AtomId a = around(7, -150, 19.2);
      const AtomId m = around(8, -90, middle);
      const AtomId b = around(16, -30, 19.2);
      for (const AtomId n : {me, a, m, b}) d.bond(c, n);
      for (const AtomId n : {a, m, b}) d.bond(n, d.atom(6, d.atom_at(n).x * 2, d.atom_at(n).y * 2));
      const Chirality record{{me, a, m, b}, c, parity};
      apply(d.m, {record}, {});
      EXPECT_EQ(drawn_parity(d.m, c, record.neighbors), parity);
      const std::vector<int> readings = testing::readings_by_direction(d.m, record);
      ASSERT_EQ(readings.size(), 1u);
      EXPECT_EQ(readings[0], parity);
      const bool on_methyl = d.m.bond(*d.m.bond_between(c, me))->stereo != BondStereo::Plain;
      EXPECT_EQ(on_methyl, middle > 10.0);
    }
  }
}

TEST(StereoApply, TwoMarksWhenNoSingleBondReadsTheSame) {
  // Three neighbours in a narrow sector, the middle bond already drawn bold:
  // neither outer bond alone reads the same with drawn positions and by
  // directions, so both outer bonds get the same mark.
  Drawing d;
  const double k = 3.141592653589793 / 180.0;
  const AtomId c = d.atom(6, 0, 0);
  auto around = [&](int z, double degrees, double r) { return d.atom(z, r * std::cos(degrees * k), r * std::sin(degrees * k)); };
  const AtomId a = around(9, 30, 19.2);
  const AtomId m = around(17, 20, 9.6);
  const AtomId b = around(35, 10, 14.4);
  d.bond(c, a);
  d.bond(c, m, BondOrder::Single, BondStereo::Bold);
  d.bond(c, b);
  for (const std::uint8_t parity : {0, 1}) {
    SCOPED_TRACE(int(parity));
    Molecule copy = d.m;
    const Chirality record{{a, m, b, std::nullopt}, c, parity};
    apply(copy, {record}, {});
    EXPECT_EQ(drawn_parity(copy, c, record.neighbors), parity);
    const std::vector<int> readings = testing::readings_by_direction(copy, record);
    for (const int r : readings) EXPECT_EQ(r, parity);
    EXPECT_EQ(readings.size(), 2u);
    EXPECT_EQ(copy.bond(*copy.bond_between(c, m))->stereo, BondStereo::Bold);
  }
}

TEST(StereoApply, NeverReusesAMarkedBondAndTurnsTheBond) {
  Halomethane x(BondStereo::Bold, BondStereo::Wavy, BondStereo::Plain);
  Drawing& d = x.d;
  const AtomId c = x.c, a = x.f, b = x.cl, e = x.br;
  const BondId ba = x.to_f, bb = x.to_cl, be = x.to_br;
  // Drawn from the neighbour: apply turns it.
  std::swap(d.m.bond_mut(be)->first, d.m.bond_mut(be)->second);
  const std::vector<Chirality> rec{Chirality{{a, b, e, std::nullopt}, c, 1}};
  apply(d.m, rec, {});
  EXPECT_EQ(d.at(ba).stereo, BondStereo::Bold);
  EXPECT_EQ(d.at(bb).stereo, BondStereo::Wavy);
  EXPECT_EQ(d.at(be).first, c);
  EXPECT_NE(d.at(be).stereo, BondStereo::Plain);
  EXPECT_EQ(drawn_parity(d.m, c, rec[0].neighbors), 1);

  // A record with a stale neighbour, a stale centre or a short list marks nothing.
  Molecule m = d.m;
  for (BondId x : m.bond_ids()) m.bond_mut(x)->stereo = BondStereo::Plain;
  const std::vector<Chirality> bad{Chirality{{a, b, AtomId{e.index, 5}, std::nullopt}, c, 1},
                                   Chirality{{a, b, e, std::nullopt}, AtomId{40, 0}, 0},
                                   Chirality{{a, b, e}, c, 0}};
  apply(m, bad, {});
  for (BondId x : m.bond_ids()) EXPECT_EQ(m.bond(x)->stereo, BondStereo::Plain);
}

TEST(StereoDepthAsWedges, FlatMoleculesPassThrough) {
  Several s;
  const Flat flat = depth_as_wedges(s.d.m);
  EXPECT_FALSE(flat.owned.has_value());
  EXPECT_EQ(&flat.molecule(), &s.d.m);
}

TEST(StereoDepthAsWedges, ThreeDimensionalCentresBecomeWedges) {
  // Two depth-stated centres joined by a bond.
  Drawing d;
  const double k = 11.0;
  const AtomId c1 = d.atom(6, 0, 0, 0);
  const AtomId c2 = d.atom(6, 2 * k, 2 * k, 2 * k);
  d.bond(c1, c2);
  for (auto [z, x, y, depth] : std::vector<std::array<double, 4>>{{17, k, -k, -k}, {35, -k, k, -k}}) {
    d.bond(c1, d.atom(static_cast<int>(z), x, y, depth));
  }
  for (auto [z, x, y, depth] : std::vector<std::array<double, 4>>{{9, 3 * k, k, 3 * k}, {8, k, 3 * k, 3 * k}}) {
    d.bond(c2, d.atom(static_cast<int>(z), x, y, depth));
  }
  const auto before = snapshot(d.m);
  ASSERT_EQ(before.size(), 2u);

  const Flat flat = depth_as_wedges(d.m);
  ASSERT_TRUE(flat.owned.has_value());
  const Molecule& out = flat.molecule();
  for (AtomId a : out.atom_ids()) EXPECT_EQ(out.atom(a)->depth, 0.0);
  for (const Chirality& r : before) {
    int marks = 0;
    for (BondId b : out.bonds_of(r.centre)) {
      const Bond& bond = *out.bond(b);
      if (bond.first == r.centre && (bond.stereo == BondStereo::Wedge || bond.stereo == BondStereo::Hash)) ++marks;
    }
    EXPECT_EQ(marks, 1);
    EXPECT_EQ(drawn_parity(out, r.centre, r.neighbors), r.parity);
  }
  // The input is untouched.
  EXPECT_EQ(d.m.atom(c2)->depth, 2 * k);

  // A NaN depth counts as not flat.
  Drawing n;
  n.atom(6, 0, 0, kNaN);
  EXPECT_TRUE(depth_as_wedges(n.m).owned.has_value());
}

}  // namespace
}  // namespace kelvane::stereo

namespace kelvane::stereo {
namespace {

TEST(StereoLonePairCentres, ReadDrawnWrittenAndLabelled) {
  // Three-neighbour S, P and ring-of-three N centres keep their stated
  // configuration, the lone pair standing where an implicit hydrogen would.
  struct Case {
    const char* smiles;
    std::uint32_t centre;
    cip::Handedness label;
  };
  for (const Case& k : std::vector<Case>{
           {"COc1ccc2[nH]c([S@@](=O)Cc3ncc(C)c(OC)c3C)nc2c1", 8, cip::Handedness::S},  // esomeprazole
           {"C[S@](=O)c1ccccc1", 1, cip::Handedness::S},
           {"[S@@](C)(=O)c1ccccc1", 0, cip::Handedness::S},  // the lone pair first
           {"C[P@@](CC)c1ccccc1", 1, cip::Handedness::S},
           {"C[N@@]1CC1C", 1, cip::Handedness::R},  // aziridine nitrogen
           {"C[Se@+](CC)c1ccccc1", 1, cip::Handedness::R},  // a selenonium ion
       }) {
    SCOPED_TRACE(k.smiles);
    const AtomId centre{k.centre, 0};
    const auto read = formats::smiles::read_with_geometry(k.smiles);
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(lone_pair_centre(read->molecule, centre));
    const auto stated = std::find_if(read->stereo.chiralities.begin(), read->stereo.chiralities.end(),
                                     [&](const Chirality& c) { return c.centre == centre; });
    ASSERT_NE(stated, read->stereo.chiralities.end());
    EXPECT_EQ(std::count(stated->neighbors.begin(), stated->neighbors.end(), std::nullopt), 1);

    // Drawn with a mark that starts at the centre, and recorded again.
    const Molecule m = testing::laid_out(k.smiles);
    EXPECT_TRUE(has_wedge(m, centre));
    const std::vector<Chirality> drawn = snapshot(m);
    EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(), [&](const Chirality& c) { return c.centre == centre; }));
    auto label_of = [&](const Molecule& x) -> std::optional<cip::Handedness> {
      for (const auto& [id, h] : cip::descriptors(x))
        if (id == centre) return h;
      return std::nullopt;
    };
    EXPECT_EQ(label_of(m), k.label);

    // Written as SMILES and as a molfile, read back: the same centre.
    const auto text = formats::smiles::write(m);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(label_of(testing::laid_out(*text)), k.label) << *text;
    const auto mol = formats::molfile::read(formats::molfile::write_v3000(m, "t"));
    ASSERT_TRUE(mol.has_value());
    EXPECT_EQ(label_of(mol->molecule), k.label);
  }
  // Not lone-pair centres: a sulfone, a phosphine oxide, an acyclic amine,
  // a sulfide.
  for (const char* text : {"CS(=O)(=O)c1ccccc1", "CP(=O)(C)c1ccccc1", "CN(C)CC", "CSc1ccccc1"}) {
    const Molecule m = *formats::smiles::read(text);
    for (AtomId id : m.atom_ids()) EXPECT_FALSE(lone_pair_centre(m, id)) << text << " " << id.index;
  }
}

}  // namespace
}  // namespace kelvane::stereo
