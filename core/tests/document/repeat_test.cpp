/*
 * Compresses runs of repeated units in small hand-drawn carbon chains, then expands them again and
 * compares coordinates and hidden flags. compress changes the molecule in place and returns a
 * group that lists what it hid, what it moved and by which turn; expanded takes that group through
 * Groups and returns a new molecule with the effect undone. Since the first call overwrites
 * positions, tests that compare old with new copy atoms or positions beforehand. Each test or case
 * builds its own fixture, so no state carries over.
 */
#include "document/repeat.h"

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

namespace kelvane::repeat {
namespace {

struct Pos {
  double x, y;
  bool hidden;
};

// The result follows atom_ids order, so two results can be compared index by index only when both
// molecules hold the same atoms.
std::vector<Pos> positions(const Molecule& m) {
  std::vector<Pos> out;
  for (AtomId id : m.atom_ids()) out.push_back({m.atom(id)->x, m.atom(id)->y, m.atom(id)->hidden});
  return out;
}

void expect_same(const std::vector<Pos>& got, const std::vector<Pos>& want, double tol) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, tol) << "atom " << i;
    EXPECT_NEAR(got[i].y, want[i].y, tol) << "atom " << i;
    EXPECT_EQ(got[i].hidden, want[i].hidden) << "atom " << i;
  }
}

AtomId put_carbon(Molecule& m, double x, double y) {
  Atom c;
  c.element = Element(6);
  c.x = x;
  c.y = y;
  return m.add_atom(c);
}

double dist(const Atom* p, const Atom* q) { return std::hypot(p->x - q->x, p->y - q->y); }

// b - [u1 v1] - [u2 v2] - [u3 v3] - a - t1 - t2, with t3 on t1: three
// two-atom units drawn along a zig-zag that bends, and a branched tail.
struct Chain {
  Molecule m;
  AtomId b, a, t1, t2, t3;
  std::vector<std::vector<AtomId>> units;

  AtomId put(double x, double y) { return put_carbon(m, x, y); }
  Chain() {
    b = put(0, 0);
    AtomId prev = b;
    const double xs[6] = {16.6, 33.2, 49.9, 66.5, 80.0, 97.1};
    const double ys[6] = {-9.6, 0, -9.6, 0, -14.0, -6.2};
    for (int u = 0; u < 3; ++u) {
      const AtomId p = put(xs[2 * u], ys[2 * u]);
      const AtomId q = put(xs[2 * u + 1], ys[2 * u + 1]);
      m.add_bond(prev, p);
      m.add_bond(p, q);
      units.push_back({p, q});
      prev = q;
    }
    a = put(110.3, 7.7);
    t1 = put(128.9, 2.1);
    t2 = put(141.0, 17.5);
    t3 = put(134.2, -16.0);
    m.add_bond(prev, a);
    m.add_bond(a, t1);
    m.add_bond(t1, t2);
    m.add_bond(t1, t3);
  }
  Run run(bool with_after = true) const {
    // The units double as spines because both atoms of each unit lie on the path from b to a.
    return Run{units, units, b, with_after ? std::optional<AtomId>(a) : std::nullopt};
  }
};

TEST(Repeat, CompressMovesTailOntoSecondUnitAndExpandRestoresIt) {
  Chain c;
  const std::vector<Pos> before = positions(c.m);
  // Copies, not pointers: compress moves the atoms that pointers would lead to.
  const Atom s_old = *c.m.atom(c.units[1][0]);
  const Atom a_old = *c.m.atom(c.a);
  const std::vector<Atom> tail_old = {*c.m.atom(c.t1), *c.m.atom(c.t2), *c.m.atom(c.t3)};

  const auto g = compress(c.m, c.run());
  ASSERT_TRUE(g);
  EXPECT_EQ(g->count, 3u);
  EXPECT_EQ(g->unit, c.units[0]);
  EXPECT_EQ(g->joint, c.units[2][1]);
  EXPECT_EQ(g->hidden, (std::vector<AtomId>{c.units[1][0], c.units[1][1], c.units[2][0], c.units[2][1]}));
  EXPECT_EQ(g->moved, (std::vector<AtomId>{c.a, c.t1, c.t2, c.t3}));

  const Atom* a = c.m.atom(c.a);
  // The after atom takes the place the second unit's entry had, (49.9, -9.6), where the bond
  // leaving the first unit used to end.
  EXPECT_NEAR(a->x, s_old.x, 1e-9);
  EXPECT_NEAR(a->y, s_old.y, 1e-9);
  const std::vector<AtomId> tail = {c.t1, c.t2, c.t3};
  for (std::size_t i = 0; i < tail.size(); ++i) {
    const Atom* t = c.m.atom(tail[i]);
    EXPECT_NEAR(dist(a, t), dist(&a_old, &tail_old[i]), 1e-9);
    const double turned = std::atan2(t->y - a->y, t->x - a->x) -
                          std::atan2(tail_old[i].y - a_old.y, tail_old[i].x - a_old.x);
    // A difference of two atan2 results can be off by a full turn: -3.1 minus 3.1 is -6.2, which
    // remainder brings to about 0.08.
    EXPECT_NEAR(std::remainder(turned - g->angle, 2 * M_PI), 0.0, 1e-9);
  }
  for (AtomId h : g->hidden) EXPECT_TRUE(c.m.atom(h)->hidden);
  for (AtomId v : c.units[0]) EXPECT_FALSE(c.m.atom(v)->hidden);

  Groups groups;
  groups.slots = {std::nullopt, *g};
  const Molecule drawn = expanded(c.m, groups);
  expect_same(positions(drawn), before, 1e-9);
  EXPECT_TRUE(c.m.atom(c.units[1][0])->hidden);  // the compressed molecule is untouched
  EXPECT_EQ(drawn.atom_ids(), c.m.atom_ids());
}

TEST(Repeat, WithoutAfterAtomOnlyHides) {
  Chain c;
  repeat::Run run = c.run(false);
  // Without an after atom the second unit's entry and the joint need not be
  // live; dead atoms of the hidden list are skipped.
  c.m.remove_atom(c.units[1][0]);
  c.m.remove_atom(c.units[2][1]);
  // Taken after the two removals, so it lists the nine atoms still live of eleven.
  const std::vector<Pos> trimmed = positions(c.m);
  const auto g = compress(c.m, run);
  ASSERT_TRUE(g);
  EXPECT_TRUE(g->moved.empty());
  EXPECT_EQ(g->offset, (std::pair<double, double>{0.0, 0.0}));
  EXPECT_EQ(g->angle, 0.0);
  for (AtomId id : c.m.atom_ids()) {
    const Atom* p = c.m.atom(id);
    const bool in_later_unit = id == c.units[1][0] || id == c.units[1][1] || id == c.units[2][0] || id == c.units[2][1];
    EXPECT_EQ(p->hidden, in_later_unit);
  }
  Groups groups;
  groups.slots.push_back(*g);
  // Tolerance zero is right here: with no after atom nothing moved, so expanding may change only
  // the flags.
  expect_same(positions(expanded(c.m, groups)), trimmed, 0.0);
}

TEST(Repeat, RefusalsLeaveTheMoleculeUnchanged) {
  struct Case {
    const char* what;
    std::function<void(Chain&, repeat::Run&)> spoil;
  };
  const std::vector<Case> cases = {
      {"two units", [](Chain&, repeat::Run& r) { r.units.pop_back(); }},
      {"one spine", [](Chain&, repeat::Run& r) { r.spines.resize(1); }},
      {"empty first spine", [](Chain&, repeat::Run& r) { r.spines[0].clear(); }},
      {"empty second spine", [](Chain&, repeat::Run& r) { r.spines[1].clear(); }},
      {"empty last spine", [](Chain&, repeat::Run& r) { r.spines[2].clear(); }},
      {"dead after atom", [](Chain& c, repeat::Run&) { c.m.remove_atom(c.a); }},
      {"dead second-unit atom", [](Chain& c, repeat::Run&) { c.m.remove_atom(c.units[1][0]); }},
      {"dead entry atom", [](Chain& c, repeat::Run&) { c.m.remove_atom(c.units[0][1]); }},
      {"dead joint", [](Chain& c, repeat::Run&) { c.m.remove_atom(c.units[2][1]); }},
      {"tail loops into the first unit", [](Chain& c, repeat::Run&) { c.m.add_bond(c.t2, c.units[0][0]); }},
      {"tail loops into a hidden unit", [](Chain& c, repeat::Run&) { c.m.add_bond(c.t3, c.units[1][1]); }},
      {"tail reaches the joint another way", [](Chain& c, repeat::Run&) { c.m.add_bond(c.t2, c.units[2][1]); }},
  };
  for (const Case& k : cases) {
    Chain c;
    repeat::Run run = c.run();
    k.spoil(c, run);
    // Recorded after spoiling, because some cases remove an atom and a refusal has to preserve
    // that spoiled state.
    const std::vector<Pos> before = positions(c.m);
    EXPECT_FALSE(compress(c.m, run)) << k.what;
    expect_same(positions(c.m), before, 0.0);
  }
}

// b - u1 - u2 - u3 - a - t: one-atom units, so the tail continues straight on
// from the before atom through the first unit.
struct Beads {
  Molecule m;
  AtomId b, u1, u2, u3, a, t;
  AtomId put(double x, double y) { return put_carbon(m, x, y); }
  // The before atom's place is a parameter so that a test can put it on u1 at (10, 5).
  Beads(double bx, double by) {
    b = put(bx, by);
    u1 = put(10, 5);
    u2 = put(25, 0);
    u3 = put(40, 6);
    a = put(52, -4);
    t = put(70, -1);
    m.add_bond(b, u1);
    m.add_bond(u1, u2);
    m.add_bond(u2, u3);
    m.add_bond(u3, a);
    m.add_bond(a, t);
  }
  Run run() const { return Run{{{u1}, {u2}, {u3}}, {{u1}, {u2}, {u3}}, b, a}; }
};

TEST(Repeat, OneAtomSpineContinuesStraightFromTheBeforeAtom) {
  Beads k(0, 2);
  // Both lengths are measured before compress moves a and t. Here l is the hypotenuse of 12 and
  // 10, about 15.62, and a should end that far past u1, near (24.96, 9.49).
  const double l = dist(k.m.atom(k.a), k.m.atom(k.u3));
  const double tail_bond = dist(k.m.atom(k.a), k.m.atom(k.t));
  const auto g = compress(k.m, k.run());
  ASSERT_TRUE(g);
  const Atom* a = k.m.atom(k.a);
  const Atom* e = k.m.atom(k.u1);
  const Atom* b = k.m.atom(k.b);
  EXPECT_NEAR(dist(a, e), l, 1e-9);
  // On the line from b through e, beyond e.
  const double cross = (e->x - b->x) * (a->y - b->y) - (e->y - b->y) * (a->x - b->x);
  EXPECT_NEAR(cross, 0.0, 1e-9);
  // A zero cross product also holds for a point on the b side of e; the positive dot product rules
  // that out.
  EXPECT_GT((a->x - e->x) * (e->x - b->x) + (a->y - e->y) * (e->y - b->y), 0.0);
  EXPECT_NEAR(dist(a, k.m.atom(k.t)), tail_bond, 1e-9);
}

TEST(Repeat, DegenerateStraightContinuationFallsBackToSecondUnit) {
  {
    // With b on u1 there is no direction to continue in, so a goes to u2's old place, (25, 0).
    Beads k(10, 5);  // the before atom sits on the entry atom
    const Atom s = *k.m.atom(k.u2);
    ASSERT_TRUE(compress(k.m, k.run()));
    EXPECT_NEAR(k.m.atom(k.a)->x, s.x, 1e-9);
    EXPECT_NEAR(k.m.atom(k.a)->y, s.y, 1e-9);
  }
  {
    Beads k(0, 2);
    // A joint bond of length zero would put a on top of u1, so the second unit's place is used
    // instead.
    k.m.atom_mut(k.a)->x = 40;  // the after atom sits on the joint
    k.m.atom_mut(k.a)->y = 6;
    const Atom s = *k.m.atom(k.u2);
    ASSERT_TRUE(compress(k.m, k.run()));
    EXPECT_NEAR(k.m.atom(k.a)->x, s.x, 1e-9);
    EXPECT_NEAR(k.m.atom(k.a)->y, s.y, 1e-9);
  }
  {
    Beads k(0, 2);
    k.m.remove_atom(k.b);  // a dead before atom only switches it off
    const Atom s = *k.m.atom(k.u2);
    ASSERT_TRUE(compress(k.m, k.run()));
    EXPECT_NEAR(k.m.atom(k.a)->x, s.x, 1e-9);
    EXPECT_NEAR(k.m.atom(k.a)->y, s.y, 1e-9);
  }
}

TEST(Repeat, ExpandedKeepsOtherHiddenAtomsAndSkipsEmptySlots) {
  Beads k(0, 2);
  // t is hidden on its own account, outside the group's hidden list, yet it is part of the moved
  // tail: expanding returns it to x = 70 and leaves it hidden.
  k.m.atom_mut(k.t)->hidden = true;
  const auto g = compress(k.m, k.run());
  ASSERT_TRUE(g);
  Groups groups;
  groups.slots = {std::nullopt, *g, std::nullopt};
  EXPECT_TRUE(groups.any());
  ASSERT_EQ(groups.iter().size(), 1u);
  EXPECT_EQ(groups.iter()[0].first, 1u);
  const Molecule drawn = expanded(k.m, groups);
  EXPECT_TRUE(drawn.atom(k.t)->hidden);
  EXPECT_FALSE(drawn.atom(k.u2)->hidden);
  EXPECT_NEAR(drawn.atom(k.t)->x, 70.0, 1e-9);
  EXPECT_FALSE(Groups{{std::nullopt}}.any());
}

TEST(Repeat, SideStopsOnlyAtTheFirstStep) {
  Beads k(0, 2);
  EXPECT_EQ(side(k.m, k.a, k.u3), (std::vector<AtomId>{k.a, k.t}));
  EXPECT_EQ(side(k.m, k.u2, k.u1), (std::vector<AtomId>{k.u2, k.u3, k.a, k.t}));
  // Closing a ring lets the search reach the block atom another way, and
  // carry on from it.
  k.m.add_bond(k.t, k.u3);
  // From a the walk now goes through t to u3 and on to u2, u1 and b. The result is in the
  // molecule's own atom order, not in the order of the walk.
  EXPECT_EQ(side(k.m, k.a, k.u3), k.m.atom_ids());
}

}  // namespace
}  // namespace kelvane::repeat
