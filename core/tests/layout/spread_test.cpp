// Spreading the separate structures of a drawing and drawing metallocene
// sandwiches.
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "document/bridge.h"
#include "formats/smiles.h"

namespace kelvane {
namespace {

// The literal is what three bond lengths of 19.2 come to in double arithmetic, one bit pattern
// away from a plain 57.6. Tests that compare with EXPECT_EQ depend on this exact value, so
// rounding it would break them.
constexpr double kGap = 57.599999999999994;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Slots follow the order of the calls, and spreading goes by slot order, so the order in which a
// test adds its atoms is part of its setup.
AtomId add(Molecule& m, int z, double x, double y, int charge = 0) {
  Atom a;
  a.element = Element(static_cast<std::uint8_t>(z));
  a.charge = static_cast<std::int8_t>(charge);
  a.x = x;
  a.y = y;
  return m.add_atom(a);
}

// A row of carbons from x0 to x1 (at least two atoms), bonded in a chain.
std::vector<AtomId> chain(Molecule& m, double x0, double x1, double y = 0.0, int n = 2) {
  std::vector<AtomId> ids;
  for (int i = 0; i < n; ++i) {
    // Dividing by n - 1 puts the first atom at x0 and the last at x1, so the chain's span is known
    // without measuring it; n = 1 would divide zero by zero. From 5 to 30 with n = 4 the atoms
    // stand at 5, 13.33, 21.67 and 30.
    const double x = x0 + (x1 - x0) * i / (n - 1);
    // Odd atoms sit 9.6 off the row, so a chain has varied y values and a test that compares them
    // notices a change.
    ids.push_back(add(m, 6, x, y + (i % 2) * 9.6));
    if (i > 0) m.add_bond(ids[i - 1], ids[i]);
  }
  return ids;
}

// Five carbons bonded in a cycle, drawn as a rough pentagon around (cx, cy).
std::vector<AtomId> c5_ring(Molecule& m, double cx, double cy) {
  std::vector<AtomId> ids;
  // The x values run from cx to cx + 40 in steps of 10, so an unarranged ring is 40 wide. The
  // fallback test with an unplaced metal counts on that width.
  for (int j = 0; j < 5; ++j) ids.push_back(add(m, 6, cx + 10.0 * j, cy + (j % 2) * 7.0));
  // The modulo closes the cycle with a bond from atom 4 back to atom 0. The bonds run in slot
  // order here, so the walk around the ring and the slot order agree.
  for (int j = 0; j < 5; ++j) m.add_bond(ids[j], ids[(j + 1) % 5]);
  return ids;
}

struct Span {
  double lo;
  double hi;
};

// Gives the smallest and largest x of the atoms. An empty list leaves lo at +infinity and hi at
// -infinity.
Span x_span(const Molecule& m, const std::vector<AtomId>& ids) {
  Span s{kInf, -kInf};
  for (AtomId a : ids) {
    // The running value has to be the first argument: std::min and std::max return the first one
    // when a comparison with NaN is false, so an atom without an x is passed over. An infinite x
    // is not skipped and would widen the span.
    s.lo = std::min(s.lo, m.atom(a)->x);
    s.hi = std::max(s.hi, m.atom(a)->x);
  }
  return s;
}

// Every structure (found by the molecule itself) starts one gap after the
// previous one ends.
void expect_side_by_side(const Molecule& m) {
  const auto structures = m.structures();
  // Starting at 1 keeps i - 1 in range and lets a drawing with no structure or a single one pass
  // without a check. The order of structures() is taken to be the order from left to right.
  for (std::size_t i = 1; i < structures.size(); ++i)
    EXPECT_NEAR(x_span(m, structures[i]).lo - x_span(m, structures[i - 1]).hi, kGap, 1e-9) << "structure " << i;
}

// The values come in the order of atom_ids(), so two results for the same molecule can be compared
// atom by atom. Comparing them with EXPECT_EQ asks for exact equality, which a NaN coordinate
// could never meet.
std::vector<double> xs(const Molecule& m) {
  std::vector<double> out;
  for (AtomId a : m.atom_ids()) out.push_back(m.atom(a)->x);
  return out;
}
std::vector<double> ys(const Molecule& m) {
  std::vector<double> out;
  for (AtomId a : m.atom_ids()) out.push_back(m.atom(a)->y);
  return out;
}

// ---- side by side ----------------------------------------------------------

TEST(SpreadComponents, SaltIonsEndExactlyOneGapApart) {
  // Both ions start on the same point. The first keeps its x of 0 and the second lands at 0 plus
  // the gap, which is exact, so no tolerance is needed.
  Document d;
  const AtomId na = add(d.molecule, 11, 0.0, 0.0, 1);
  const AtomId cl = add(d.molecule, 17, 0.0, 0.0, -1);
  d.spread_components();
  EXPECT_EQ(d.molecule.atom(na)->x, 0.0);
  EXPECT_EQ(d.molecule.atom(cl)->x, 57.599999999999994);
  EXPECT_EQ(d.molecule.atom(cl)->y, 0.0);
  // Spreading leaves nothing on the undo stack, and a plain salt gains no multi-centre bond.
  EXPECT_TRUE(d.undo.empty());
  EXPECT_FALSE(d.molecule.has_multis());
}

// EXPECT_TRUE is used because the ASSERT macros return without a value and so work only in void
// functions. If the text can't be read, the test is marked failed and the document returned is
// empty.
Document read_smiles(const char* text) {
  Document d;
  auto read = formats::smiles::read(text);
  EXPECT_TRUE(read.has_value()) << text;
  if (read) d.molecule = std::move(*read);
  return d;
}

TEST(SpreadComponents, SaltReadFromSmilesIsSpreadByTheGap) {
  Document d = read_smiles("CC(=O)[O-].[Na+]");
  d.spread_components();
  const Molecule& m = d.molecule;
  // Atoms 0 to 3 are the acetate and atom 4 is the sodium. The acetate is first and stays, with
  // all its atoms at x = 0, so its right edge is 0 and the sodium goes to exactly one gap.
  for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(m.atom(*d.id(i))->x, 0.0);
  EXPECT_EQ(m.atom(*d.id(4))->x, 57.599999999999994);
  EXPECT_EQ(m.atom(*d.id(4))->y, 0.0);
}

TEST(SpreadComponents, SodiumAcetateIonsSitOneGapApartWithYKept) {
  Document d;
  Molecule& m = d.molecule;
  // The sodium comes first in slot order, so it stays and the acetate moves.
  const AtomId na = add(m, 11, 3.0, 40.0, 1);
  const AtomId c1 = add(m, 6, -16.6, 0.0);
  const AtomId c2 = add(m, 6, 0.0, 9.6);
  const AtomId o1 = add(m, 8, 16.6, 0.0);
  const AtomId o2 = add(m, 8, 0.0, 28.8, -1);
  m.add_bond(c1, c2);
  m.add_bond(c2, o1, BondOrder::Double);
  m.add_bond(c2, o2);
  const std::vector<double> before_y = ys(m);
  d.spread_components();
  EXPECT_EQ(m.atom(na)->x, 3.0);
  // The acetate's left edge moves from -16.6 to 3 + 57.6 = 60.6, a shift of 77.2 for all its
  // atoms. Its width of 33.2 therefore stays the same.
  EXPECT_DOUBLE_EQ(m.atom(c1)->x, 3.0 + kGap);
  EXPECT_DOUBLE_EQ(m.atom(o1)->x - m.atom(c1)->x, 33.2);
  EXPECT_EQ(ys(m), before_y);
  expect_side_by_side(m);
}

TEST(SpreadComponents, ThreeStructuresLineUpLeftToRight) {
  Molecule m;
  // The three chains overlap in x at first. The first ends at 20, so the second starts at 20 +
  // 57.6 = 77.6 and ends at 87.6; the third starts at 87.6 + 57.6 = 145.2 and, being 25 wide, ends
  // at 170.2.
  const auto a = chain(m, 0, 20);
  const auto b = chain(m, 0, 10, 50.0);
  const auto c = chain(m, 5, 30, -30.0, 4);
  Document d;
  // The document gets a copy, so m still holds the original coordinates for the y comparison at
  // the end, and the same atom ids work in both.
  d.molecule = m;
  d.spread_components();
  const struct {
    const std::vector<AtomId>& ids;
    double lo, hi;
  } expected[] = {{a, 0, 20}, {b, 77.6, 87.6}, {c, 145.2, 170.2}};
  for (const auto& e : expected) {
    const Span s = x_span(d.molecule, e.ids);
    EXPECT_DOUBLE_EQ(s.lo, e.lo);
    EXPECT_DOUBLE_EQ(s.hi, e.hi);
  }
  EXPECT_EQ(ys(d.molecule), ys(m));
}

TEST(SpreadComponents, StructuresGoInSlotOrderOfTheirFirstAtoms) {
  // The right-hand structure in the drawing owns slot 0, so it becomes the
  // leftmost and the other one moves to its right.
  Document d;
  Molecule& m = d.molecule;
  // The atoms of the two structures are added in turn, so neither owns a contiguous run of slots.
  // What decides is the lowest slot of each: 0 for the right-hand pair, 1 for the left-hand one.
  const AtomId r0 = add(m, 6, 200.0, 0.0);
  const AtomId l0 = add(m, 6, 0.0, 0.0);
  const AtomId r1 = add(m, 6, 219.2, 0.0);
  const AtomId l1 = add(m, 6, 19.2, 0.0);
  m.add_bond(r0, r1);
  m.add_bond(l0, l1);
  d.spread_components();
  EXPECT_EQ(m.atom(r0)->x, 200.0);
  EXPECT_EQ(m.atom(r1)->x, 219.2);
  EXPECT_DOUBLE_EQ(m.atom(l0)->x, 219.2 + kGap);
  EXPECT_DOUBLE_EQ(m.atom(l1)->x, 219.2 + kGap + 19.2);
}

TEST(SpreadComponents, StructureAlreadyOneGapAwayIsNotMoved) {
  Document d;
  chain(d.molecule, 0, 20);
  // The start is the same sum, 20 + kGap, that the spreading has to arrive at, so the shift is
  // zero and the x values can be compared exactly.
  chain(d.molecule, 20 + kGap, 20 + kGap + 30.0);
  const std::vector<double> before = xs(d.molecule);
  d.spread_components();
  EXPECT_EQ(xs(d.molecule), before);
}

TEST(SpreadComponents, HapticallyJoinedComponentsMoveAsOneStructure) {
  Document d;
  Molecule& m = d.molecule;
  const auto host = chain(m, 0, 10);
  const auto guest = chain(m, 100, 110, 0.0, 3);
  const auto loose = chain(m, 0, 5);
  // No ordinary bond links host and guest; only this multi-centre bond does. Were the two taken as
  // separate structures, the guest would be pulled from 100 to 10 + 57.6 = 67.6.
  ASSERT_TRUE(m.add_multi(host[0], guest, false));
  d.spread_components();
  // host and guest span [0, 110] together and stay; the loose chain follows.
  EXPECT_EQ(x_span(m, host).lo, 0.0);
  EXPECT_EQ(x_span(m, guest).lo, 100.0);
  EXPECT_DOUBLE_EQ(x_span(m, loose).lo, 110.0 + kGap);
  expect_side_by_side(m);
}

TEST(SpreadComponents, ThreeCentreBondsJoinStructuresToo) {
  Document d;
  Molecule& m = d.molecule;
  const AtomId b1 = add(m, 5, 0.0, 0.0);
  const AtomId b2 = add(m, 5, 40.0, 0.0);
  const AtomId h = add(m, 1, 20.0, 10.0);
  // The three atoms share no two-atom bond, so this entry alone holds them together. Taken apart,
  // b2 would not keep its x of 40. As one structure they end at 40, and the oxygen goes to 97.6.
  ASSERT_TRUE(m.add_multi(h, {b1, b2}, true));
  const AtomId other = add(m, 8, 0.0, 0.0);
  d.spread_components();
  EXPECT_EQ(m.atom(b2)->x, 40.0);
  EXPECT_EQ(m.atom(h)->x, 20.0);
  EXPECT_DOUBLE_EQ(m.atom(other)->x, 40.0 + kGap);
}

TEST(SpreadComponents, EmptyAndSingleStructureDrawingsStayAsTheyAre) {
  // With no structure there is no edge to measure from, and with a single one there is nothing to
  // move, so both must come through unchanged, the second to the last bit.
  Document empty;
  empty.spread_components();
  EXPECT_EQ(empty.molecule.atom_count(), 0u);

  Document one;
  const auto ids = chain(one.molecule, -40, 40, 3.0, 5);
  const std::vector<double> x = xs(one.molecule), y = ys(one.molecule);
  one.spread_components();
  EXPECT_EQ(xs(one.molecule), x);
  EXPECT_EQ(ys(one.molecule), y);
}

TEST(SpreadComponents, RemovedAtomsAreSkipped) {
  Document d;
  Molecule& m = d.molecule;
  const auto a = chain(m, 0, 20);
  const AtomId gone = add(m, 6, 500.0, 0.0);
  const auto b = chain(m, 0, 10);
  const AtomId all_gone = add(m, 8, -300.0, 0.0);
  // One removed atom was a structure between the two chains, one was the last slot and one was the
  // right end of the first chain. If the atom at 500 still counted, or the chain still ended at
  // 20, the second chain would not start at exactly one gap.
  m.remove_atom(gone);
  m.remove_atom(all_gone);
  m.remove_atom(a[1]);  // leaves a single atom at 0
  d.spread_components();
  EXPECT_EQ(m.atom(a[0])->x, 0.0);
  EXPECT_DOUBLE_EQ(x_span(m, b).lo, kGap);
  EXPECT_EQ(m.atom_count(), 3u);
}

TEST(SpreadComponents, NonFiniteCoordinatesDoNotSpreadToOtherStructures) {
  Document d;
  Molecule& m = d.molecule;
  const AtomId lost = add(m, 6, kNaN, kNaN);          // no usable x: stays, skipped
  const auto first = chain(m, 0, 20);                 // the first placed structure
  const auto odd = chain(m, 0, 10);                   // one atom at infinity
  const auto last = chain(m, 0, 30);
  // The infinite atom stays infinite under any finite shift, and its structure is placed by its
  // finite atom, which goes to 20 + 57.6 = 77.6. That atom is also the right edge for the next
  // structure, which starts at 77.6 + 57.6 = 135.2.
  m.atom_mut(odd[1])->x = kInf;
  const AtomId half = add(m, 7, kNaN, 0.0);           // joined to a finite atom
  m.add_bond(half, last[0]);
  d.spread_components();
  EXPECT_TRUE(std::isnan(m.atom(lost)->x));
  EXPECT_EQ(x_span(m, first).lo, 0.0);
  EXPECT_DOUBLE_EQ(m.atom(odd[0])->x, 20.0 + kGap);
  EXPECT_EQ(m.atom(odd[1])->x, kInf);
  // Measured from the finite atoms of the structures before it.
  EXPECT_DOUBLE_EQ(m.atom(last[0])->x, 20.0 + 2 * kGap);
  EXPECT_DOUBLE_EQ(m.atom(last[1])->x, 50.0 + 2 * kGap);
  EXPECT_TRUE(std::isnan(m.atom(half)->x));
}

// ---- sandwiches --------------------------------------------------------------

struct Ferrocene {
  // The atom ids refer to m but stay usable in a copy of it, so tests copy m into a document and
  // look up the same ids there. The unchanged m then serves as the "before" state.
  Molecule m;
  AtomId fe;
  std::vector<AtomId> top, bottom;
};

// Builds three pieces with no bonds between them. The top ring takes slots 0 to 4, the metal slot
// 5 and the bottom ring slots 6 to 10; the ring with the lower slots is the one expected above the
// metal.
Ferrocene ferrocene(double fx, double fy) {
  Ferrocene f;
  f.top = c5_ring(f.m, 0.0, 0.0);
  f.fe = add(f.m, 26, fx, fy);
  f.bottom = c5_ring(f.m, 100.0, 0.0);
  return f;
}

void expect_at(const Molecule& m, AtomId a, double x, double y) {
  EXPECT_NEAR(m.atom(a)->x, x, 1e-9) << "atom " << a.index;
  EXPECT_NEAR(m.atom(a)->y, y, 1e-9) << "atom " << a.index;
}

struct Point {
  double x, y;
};

// Each term is divided before it is added, so an empty list gives (0, 0) rather than a division by
// zero. One atom without a position makes the result NaN.
Point centroid(const Molecule& m, const std::vector<AtomId>& ids) {
  Point p{0, 0};
  for (AtomId a : ids) {
    p.x += m.atom(a)->x / ids.size();
    p.y += m.atom(a)->y / ids.size();
  }
  return p;
}

TEST(Sandwich, FerroceneFromThreePiecesBecomesASandwich) {
  Ferrocene f = ferrocene(10.0, -5.0);
  Document d;
  d.molecule = f.m;
  d.spread_components();
  const Molecule& m = d.molecule;
  expect_at(m, f.fe, 10.0, -5.0);
  // Flattened pentagons of side 19.2, 1.35 bonds above and below the iron,
  // the top ring's first atom at its top, the bottom ring's at its bottom.
  const Point top[] = {{0.0, -32.77964811855085},
                       {15.53312629199899, -28.039747844064348},
                       {9.6, -20.37042809666023},
                       {-9.6, -20.37042809666023},
                       {-15.533126291998991, -28.039747844064348}};
  // This is the top ring turned by half a circle about the iron: each x and y changes sign, so the
  // two rings run the same way round.
  const Point bottom[] = {{0.0, 32.77964811855085},
                          {-15.53312629199899, 28.039747844064348},
                          {-9.6, 20.37042809666023},
                          {9.6, 20.37042809666023},
                          {15.533126291998991, 28.039747844064348}};
  for (int j = 0; j < 5; ++j) {
    expect_at(m, f.top[j], 10.0 + top[j].x, -5.0 + top[j].y);
    expect_at(m, f.bottom[j], 10.0 + bottom[j].x, -5.0 + bottom[j].y);
  }
  const auto multis = m.multis();
  // An ASSERT is needed here because the next lines index both entries.
  ASSERT_EQ(multis.size(), 2u);
  EXPECT_EQ(multis[0]->centre, f.fe);
  EXPECT_EQ(multis[0]->members, f.top);
  EXPECT_FALSE(multis[0]->three_centre);
  EXPECT_EQ(multis[1]->centre, f.fe);
  EXPECT_EQ(multis[1]->members, f.bottom);
  EXPECT_FALSE(multis[1]->three_centre);
  EXPECT_EQ(m.structures().size(), 1u);
  // The ten bonds are those of the two rings. The iron is joined through the multi-centre entries
  // alone, which is also why the drawing counts as one structure.
  EXPECT_EQ(m.bond_count(), 10u);
  EXPECT_TRUE(d.undo.empty());
}

TEST(Sandwich, RingAtomsFollowTheBondWalkNotTheSlotOrder) {
  Ferrocene f;
  Molecule& m = f.m;
  f.fe = add(m, 26, 0.0, 0.0);
  for (int j = 0; j < 5; ++j) f.top.push_back(add(m, 6, 5.0 * j, 50.0));
  // Bonded a-c, c-e, e-b, b-d, d-a: the walk from a runs a, c, e, b, d.
  const auto& t = f.top;
  // The atoms are bonded in steps of two. Placed around the pentagon by slot, they would have
  // their bonds drawn as a five-pointed star, so the placing has to follow the bonds. Of the two
  // directions from the first atom, the walk takes the one towards t[2].
  for (auto [i, k] : {std::pair{0, 2}, {2, 4}, {4, 1}, {1, 3}, {3, 0}}) m.add_bond(t[i], t[k]);
  f.bottom = c5_ring(m, 70.0, 70.0);
  Document d;
  d.molecule = m;
  d.spread_components();
  const double top_y[] = {-32.77964811855085, -28.039747844064348, -20.37042809666023, -20.37042809666023,
                          -28.039747844064348};
  const double top_x[] = {0.0, 15.53312629199899, 9.6, -9.6, -15.533126291998991};
  const int walk[] = {0, 2, 4, 1, 3};
  for (int j = 0; j < 5; ++j) expect_at(d.molecule, t[walk[j]], top_x[j], top_y[j]);
  ASSERT_EQ(d.molecule.multis().size(), 2u);
  EXPECT_EQ(d.molecule.multis()[0]->members, f.top);  // component order, not walk order
}

TEST(Sandwich, LigandOnTheMetalShiftsTheRingsLeftAndSitsToTheRight) {
  Ferrocene f = ferrocene(40.0, 20.0);
  const AtomId cl = add(f.m, 17, -200.0, 300.0);
  f.m.add_bond(f.fe, cl);
  Document d;
  d.molecule = f.m;
  d.spread_components();
  const Molecule& m = d.molecule;
  // A regular pentagon flattened about its centre still has its centroid there, so the centroid
  // gives the ring's placing without regard to which atom comes first.
  const Point top = centroid(m, f.top), bottom = centroid(m, f.bottom);
  // With a ligand the rings move left by 0.8 of a bond, 15.36, and stand 1.3 bonds from the metal,
  // 24.96 instead of 25.92. A single ligand goes straight to the right at one bond length,
  // wherever it was drawn before.
  EXPECT_NEAR(top.x, 40.0 - 15.36, 1e-9);
  EXPECT_NEAR(top.y, 20.0 - 1.3 * 19.2, 1e-9);
  EXPECT_NEAR(bottom.x, 40.0 - 15.36, 1e-9);
  EXPECT_NEAR(bottom.y, 20.0 + 1.3 * 19.2, 1e-9);
  expect_at(m, cl, 40.0 + 19.2, 20.0);
  EXPECT_EQ(m.multis().size(), 2u);
}

TEST(Sandwich, LigandsFanOutAndCarryTheirOwnAtoms) {
  Ferrocene f = ferrocene(0.0, 0.0);
  // The carbon is bonded to the metal before the chlorine and takes the upper place at -0.7 rad,
  // about (14.68, -12.37).
  const AtomId c = add(f.m, 6, 100.0, 100.0);
  const AtomId o = add(f.m, 8, 119.2, 100.0);
  const AtomId cl = add(f.m, 17, -50.0, 0.0);
  f.m.add_bond(f.fe, c);
  f.m.add_bond(c, o, BondOrder::Triple);
  f.m.add_bond(f.fe, cl);
  Document d;
  d.molecule = f.m;
  d.spread_components();
  const Molecule& m = d.molecule;
  // Two ligands: 0.7 rad above and below the horizontal, to the right.
  expect_at(m, c, 19.2 * std::cos(-0.7), 19.2 * std::sin(-0.7));
  // The oxygen keeps its old offset of (19.2, 0) from the carbon: the ligand is shifted as a whole
  // and not turned to point away from the metal.
  expect_at(m, o, 19.2 * std::cos(-0.7) + 19.2, 19.2 * std::sin(-0.7));
  expect_at(m, cl, 19.2 * std::cos(0.7), 19.2 * std::sin(0.7));
  expect_at(m, f.fe, 0.0, 0.0);
}

TEST(Sandwich, OtherPiecesFanOutAroundTheMetalByTheirCentroids) {
  Ferrocene f = ferrocene(0.0, 0.0);
  f.m.atom_mut(f.fe)->charge = 1;
  const AtomId o = add(f.m, 8, 300.0, 300.0, -1);
  const AtomId h = add(f.m, 1, 310.0, 290.0);
  f.m.add_bond(o, h);
  const AtomId cl = add(f.m, 17, -300.0, 0.0, -1);
  Document d;
  d.molecule = f.m;
  d.spread_components();
  const Molecule& m = d.molecule;
  const double q = std::numbers::pi / 4;
  // An unbonded piece is placed by its centroid, 1.4 bonds (26.88) from the metal. The hydroxide's
  // goes from (305, 295) to about (19.01, -19.01), and the offset of (10, -10) between its atoms
  // is kept.
  const Point hydroxide = centroid(m, {o, h});
  EXPECT_NEAR(hydroxide.x, 26.88 * std::cos(-q), 1e-9);
  EXPECT_NEAR(hydroxide.y, 26.88 * std::sin(-q), 1e-9);
  EXPECT_NEAR(m.atom(h)->x - m.atom(o)->x, 10.0, 1e-9);
  EXPECT_NEAR(m.atom(h)->y - m.atom(o)->y, -10.0, 1e-9);
  expect_at(m, cl, 26.88 * std::cos(q), 26.88 * std::sin(q));
  // Other pieces push the rings left and closer, as a ligand does.
  EXPECT_NEAR(centroid(m, f.top).x, -15.36, 1e-9);
  EXPECT_NEAR(centroid(m, f.top).y, -1.3 * 19.2, 1e-9);
}

TEST(Sandwich, RerunningLeavesTheSandwichAsItIs) {
  Ferrocene f = ferrocene(3.0, 4.0);
  Document d;
  d.molecule = f.m;
  d.spread_components();
  const std::vector<double> x = xs(d.molecule), y = ys(d.molecule);
  // The second run meets rings that are already joined to the metal. It has to leave the
  // coordinates exactly equal and must not add the two multi-centre bonds again.
  d.spread_components();
  EXPECT_EQ(xs(d.molecule), x);
  EXPECT_EQ(ys(d.molecule), y);
  EXPECT_EQ(d.molecule.multis().size(), 2u);
}

TEST(Sandwich, OnlyTwoBareRingsAndOneSmallMetalFragmentMakeOne) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing. Each one changes a
    // drawing that would otherwise be arranged, so a refusal can be put down to that one change.
    void (*extra)(Ferrocene&);
  };
  const Case cases[] = {
      {"four counter-ions",
       [](Ferrocene& f) {
         // Loose pieces as such are no obstacle, since the test above arranges a drawing with two
         // of them; four are too many.
         for (int i = 0; i < 4; ++i) add(f.m, 17, 0.0, 0.0, -1);
       }},
      {"a ring with a substituent",
       [](Ferrocene& f) { f.m.add_bond(f.top[0], add(f.m, 6, 0.0, -20.0)); }},
      {"a ring with a nitrogen", [](Ferrocene& f) { f.m.atom_mut(f.bottom[2])->element = Element(7); }},
      {"a second metal fragment", [](Ferrocene& f) { add(f.m, 28, 0.0, 0.0); }},
      {"two metals in the fragment", [](Ferrocene& f) { f.m.add_bond(f.fe, add(f.m, 27, 0.0, 0.0)); }},
      {"a metal fragment of six atoms",
       [](Ferrocene& f) {
         // The five fluorines and the metal make one bonded fragment of six atoms. A fragment of
         // four, metal with C, O and Cl, is accepted above.
         for (int i = 0; i < 5; ++i) f.m.add_bond(f.fe, add(f.m, 9, 0.0, 0.0));
       }},
      {"a main-group centre", [](Ferrocene& f) { f.m.atom_mut(f.fe)->element = Element(12); }},
      {"another piece of five atoms", [](Ferrocene& f) { chain(f.m, 0, 40, 0.0, 5); }},
      {"a third ring", [](Ferrocene& f) { c5_ring(f.m, 0.0, 0.0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ferrocene f = ferrocene(0.0, 0.0);
    c.extra(f);
    Document d;
    d.molecule = f.m;
    // The direct call comes first, to show that a refusal returns false and moves nothing in x.
    // The same molecule then goes through the spreading, which must fall back to side by side and
    // change no y.
    EXPECT_FALSE(bridge::arrange_sandwich_in(d.molecule));
    EXPECT_EQ(xs(d.molecule), xs(f.m));
    d.spread_components();
    EXPECT_FALSE(d.molecule.has_multis());
    EXPECT_EQ(ys(d.molecule), ys(f.m));
    expect_side_by_side(d.molecule);
  }
}

TEST(Sandwich, MetalloceneSmilesTable) {
  const struct {
    const char* smiles;
    bool sandwich;
    std::size_t structures;
  } cases[] = {
      {"[Fe].[cH-]1cccc1.[cH-]1cccc1", true, 1},
      {"[cH-]1cccc1.[Fe+2].[cH-]1cccc1", true, 1},
      {"[Ru](Cl)Cl.[cH-]1cccc1.[cH-]1cccc1", true, 1},
      {"[Co+].[cH-]1cccc1.[cH-]1cccc1.[Cl-]", true, 2},
      {"[Fe].[cH-]1cccc1.C[c-]1cccc1", false, 3},
      {"[Fe].[cH-]1cccc1.[n-]1cccc1", false, 3},
      {"[Mg].[cH-]1cccc1.[cH-]1cccc1", false, 3},
      {"[Fe+2].[cH-]1cccc1.[cH-]1cccc1.[Cl-].[Cl-].[Cl-].[Cl-]", false, 7},
      {"[Fe].[Fe].[cH-]1cccc1.[cH-]1cccc1", false, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.smiles);
    Document d = read_smiles(c.smiles);
    d.spread_components();
    // The two entries are one for each ring. In the cobalt row the chloride is set near the metal
    // but not joined to it, hence two structures; the side-by-side check is left to the refused
    // rows, as pieces around a sandwich don't keep the gap.
    EXPECT_EQ(d.molecule.multis().size(), c.sandwich ? 2u : 0u);
    EXPECT_EQ(d.molecule.structures().size(), c.structures);
    if (!c.sandwich) expect_side_by_side(d.molecule);
  }
}

TEST(Sandwich, EveryDBlockMetalQualifies) {
  for (int z = 1; z <= 118; ++z) {
    // A fresh molecule is needed for each element, because a successful call rearranges the one it
    // is given.
    Ferrocene f = ferrocene(0.0, 0.0);
    f.m.atom_mut(f.fe)->element = Element(static_cast<std::uint8_t>(z));
    // The accepted set is 21 to 30, 39 to 48, 57 and 72 to 80. Element 71 and everything above 80
    // are expected to be refused.
    const bool d_block = (z >= 21 && z <= 30) || (z >= 39 && z <= 48) || z == 57 || (z >= 72 && z <= 80);
    EXPECT_EQ(bridge::arrange_sandwich_in(f.m), d_block) << "element " << z;
  }
}

TEST(Sandwich, MetalWithoutAPositionFallsBackToSideBySide) {
  Ferrocene f = ferrocene(kNaN, 0.0);
  Document d;
  d.molecule = f.m;
  d.spread_components();
  const Molecule& m = d.molecule;
  EXPECT_FALSE(m.has_multis());
  for (AtomId a : f.top) EXPECT_TRUE(std::isfinite(m.atom(a)->x));
  for (AtomId a : f.bottom) EXPECT_TRUE(std::isfinite(m.atom(a)->x));
  // The metal has no x to measure from, so the bottom ring follows the top one, which spans 0 to
  // 40, and starts at 97.6.
  EXPECT_DOUBLE_EQ(x_span(m, f.bottom).lo, 40.0 + kGap);
}

TEST(Sandwich, LigandWithoutAPositionKeepsItsAtomsButNotTheOthers) {
  Ferrocene f = ferrocene(0.0, 0.0);
  const AtomId lost = add(f.m, 17, kNaN, 1.0);
  const AtomId cl = add(f.m, 17, 5.0, 5.0);
  f.m.add_bond(f.fe, lost);
  f.m.add_bond(f.fe, cl);
  ASSERT_TRUE(bridge::arrange_sandwich_in(f.m));
  EXPECT_TRUE(std::isnan(f.m.atom(lost)->x));
  EXPECT_EQ(f.m.atom(lost)->y, 1.0);
  // The chlorine's angle of 0.7 shows that the unplaced ligand still takes up the first of two
  // places in the fan; as the only ligand, the chlorine would sit level with the metal. The lost
  // atom isn't moved at all, and even its finite y stays 1.
  expect_at(f.m, cl, 19.2 * std::cos(0.7), 19.2 * std::sin(0.7));
  for (AtomId a : f.top) EXPECT_TRUE(std::isfinite(f.m.atom(a)->x) && std::isfinite(f.m.atom(a)->y));
}

}  // namespace
}  // namespace kelvane
