#include "stereo/axial.h"

#include <array>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "stereo_drawing.h"

namespace kelvane::axial {
namespace {

using testing::Drawing;

// Penta-2,3-diene drawn straight along C2=C3=C4 with C1 and C5 below.
struct Pentadiene {
  Drawing d;
  AtomId c1, c2, c3, c4, c5;
  BondId b12;
  explicit Pentadiene(BondStereo mark, bool from_c1 = false) {
    c1 = d.atom(6, -9.6, 16.6);
    c2 = d.atom(6, 0, 0);
    c3 = d.atom(6, 19.2, 0);
    c4 = d.atom(6, 38.4, 0);
    c5 = d.atom(6, 48, 16.6);
    b12 = from_c1 ? d.bond(c1, c2, BondOrder::Single, mark) : d.bond(c2, c1, BondOrder::Single, mark);
    d.dbl(c2, c3);
    d.dbl(c3, c4);
    d.bond(c4, c5);
  }
};

TEST(AxialAllene, HelicityFromOneMark) {
  struct Case {
    BondStereo mark;
    bool from_c1;
    std::optional<std::uint8_t> want;
  };
  for (const Case& k : std::vector<Case>{{BondStereo::Wedge, false, 1},
                                         {BondStereo::Hash, false, 0},
                                         // Drawn from the substituent: the opposite sign.
                                         {BondStereo::Wedge, true, 0},
                                         {BondStereo::Hash, true, 1},
                                         // Only wedge and hash count.
                                         {BondStereo::HollowWedge, false, std::nullopt},
                                         {BondStereo::Plain, false, std::nullopt}}) {
    Pentadiene p(k.mark, k.from_c1);
    const auto list = axes(p.d.m);
    SCOPED_TRACE(static_cast<int>(k.mark) * 10 + k.from_c1);
    if (!k.want) {
      EXPECT_TRUE(list.empty());
      EXPECT_EQ(helix(p.d.m, p.c2, p.c3, p.c4, p.c3), 2);
      continue;
    }
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].kind, kAllene);
    EXPECT_EQ(list[0].centre, p.c3);
    EXPECT_EQ(list[0].first, p.c2);
    EXPECT_EQ(list[0].second, p.c4);
    EXPECT_EQ(list[0].helicity, *k.want);
  }
}

TEST(AxialAllene, TopGroupsOfTheEnds) {
  Pentadiene p(BondStereo::Wedge);
  // One substituent and one implicit hydrogen: the substituent, toward the viewer.
  const auto top = top_group(p.d.m, p.c2, p.c3);
  ASSERT_TRUE(top.has_value());
  EXPECT_EQ(top->x, -9.6);
  EXPECT_EQ(top->y, -16.6);
  EXPECT_EQ(top->depth, 19.2);
  EXPECT_TRUE(top->has_depth);
  const auto plain = top_group(p.d.m, p.c4, p.c3);
  ASSERT_TRUE(plain.has_value());
  EXPECT_FALSE(plain->has_depth);
  EXPECT_EQ(top_group_atom(p.d.m, p.c2, p.c3), p.c1);

  // A terminal =CH2 end has two implicit hydrogens: no top group.
  Drawing d;
  const AtomId a = d.atom(6, 0, 0), b = d.atom(6, 19.2, 0), c = d.atom(6, 38.4, 0);
  d.dbl(a, b);
  d.dbl(b, c);
  d.bond(c, d.atom(6, 48, 16.6), BondOrder::Single, BondStereo::Wedge);
  EXPECT_FALSE(top_group(d.m, a, b).has_value());
  EXPECT_TRUE(axes(d.m).empty());

  // Non-finite coordinates never give a helicity.
  Pentadiene n(BondStereo::Wedge);
  n.d.atom_at(n.c5).x = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(helix(n.d.m, n.c2, n.c3, n.c4, n.c3), 2);
  EXPECT_TRUE(axes(n.d.m).empty());
}

// Two hexagons joined by the bond ipso_a-ipso_b. `sub` gives the element
// (0 for none) on the ortho positions a1, a2, b1, b2.
struct Biaryl {
  Drawing d;
  AtomId ipso_a, ipso_b, a1, a2, b1, b2;
  std::array<AtomId, 4> ortho{};
  std::vector<AtomId> subs{4};
  BondId axis;
  Biaryl(std::array<int, 4> sub, bool aromatic_b) {
    std::vector<AtomId> ra, rb;
    const double k = 3.141592653589793 / 3;
    for (int i = 0; i < 6; ++i) ra.push_back(d.atom(6, 19.2 * std::cos(i * k), 19.2 * std::sin(i * k)));
    for (int i = 0; i < 6; ++i) rb.push_back(d.atom(6, 57.6 - 19.2 * std::cos(i * k), 19.2 * std::sin(i * k)));
    for (int i = 0; i < 6; ++i) {
      d.bond(ra[i], ra[(i + 1) % 6], i % 2 ? BondOrder::Single : BondOrder::Double);
      d.bond(rb[i], rb[(i + 1) % 6], aromatic_b ? BondOrder::Aromatic : i % 2 ? BondOrder::Single : BondOrder::Double);
    }
    if (aromatic_b) {
      for (int i = 0; i < 6; ++i) d.atom_at(rb[i]).hydrogens = 1;
      d.atom_at(rb[0]).hydrogens = 0;
      if (sub[2]) d.atom_at(rb[1]).hydrogens = 0;
      if (sub[3]) d.atom_at(rb[5]).hydrogens = 0;
    }
    ipso_a = ra[0], a1 = ra[1], a2 = ra[5];
    ipso_b = rb[0], b1 = rb[1], b2 = rb[5];
    axis = d.bond(ipso_a, ipso_b);
    ortho = {a1, a2, b1, b2};
    for (int i = 0; i < 4; ++i) {
      if (!sub[i]) continue;
      const Atom& o = *d.m.atom(ortho[i]);
      const double cx = i < 2 ? 0.0 : 57.6;
      subs[i] = d.atom(sub[i], cx + 2 * (o.x - cx), 2 * o.y);
      d.bond(ortho[i], subs[i]);
    }
  }
  // Marks the bond from ortho atom i to its substituent, drawn from the ortho atom.
  void mark(int i, BondStereo s) {
    Bond& b = *d.m.bond_mut(*d.m.bond_between(ortho[i], subs[i]));
    b.first = ortho[i];
    b.second = subs[i];
    b.stereo = s;
  }
};

TEST(AxialBiaryl, OrthoSubstitutedBiphenyl) {
  std::optional<std::uint8_t> first;
  for (BondStereo s : {BondStereo::Wedge, BondStereo::Hash}) {
    Biaryl b({17, 0, 9, 0}, false);
    b.mark(0, s);
    const auto list = axes(b.d.m);
    ASSERT_EQ(list.size(), 1u);  // the ring bonds are never axes
    EXPECT_EQ(list[0].kind, kBiaryl);
    EXPECT_EQ(list[0].first, b.ipso_a);
    EXPECT_EQ(list[0].second, b.ipso_b);
    EXPECT_EQ(list[0].centre, b.ipso_a);
    if (first) {
      EXPECT_EQ(list[0].helicity, 1 - *first);
    }
    first = list[0].helicity;
    EXPECT_EQ(top_group_atom(b.d.m, b.ipso_a, b.ipso_b), b.a1);
  }
  // No mark: nothing drawn, nothing listed.
  Biaryl plain({17, 0, 9, 0}, false);
  EXPECT_TRUE(axes(plain.d.m).empty());
}

TEST(AxialBiaryl, TiedOrContradictoryEndsHaveNoTopGroup) {
  // Identical (unsubstituted) ortho positions on an aromatic ring: the
  // ranking is not decided.
  Biaryl tied({17, 0, 0, 0}, true);
  tied.mark(0, BondStereo::Wedge);
  EXPECT_FALSE(top_group(tied.d.m, tied.ipso_b, tied.ipso_a).has_value());
  EXPECT_EQ(top_group_atom(tied.d.m, tied.ipso_b, tied.ipso_a), std::nullopt);
  EXPECT_TRUE(axes(tied.d.m).empty());

  // Two wedges at one end contradict each other.
  Biaryl both({17, 35, 9, 0}, false);
  both.mark(0, BondStereo::Wedge);
  both.mark(1, BondStereo::Wedge);
  EXPECT_FALSE(top_group(both.d.m, both.ipso_a, both.ipso_b).has_value());
  EXPECT_TRUE(axes(both.d.m).empty());
  // A wedge and a hash agree.
  both.mark(1, BondStereo::Hash);
  EXPECT_EQ(axes(both.d.m).size(), 1u);
}

}  // namespace
}  // namespace kelvane::axial
