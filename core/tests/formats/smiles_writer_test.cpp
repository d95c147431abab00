#include "formats/smiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chem/rings.h"
#include "chem/substructure.h"
#include "chem/valence.h"
#include "smiles_reads.h"
#include "stereo/cip.h"
#include "stereo/geom_ez.h"
#include "stereo/stereo.h"
#include "stereo_drawing.h"

namespace {

using kelvane::AtomId;
using kelvane::BondId;
using kelvane::BondOrder;
using kelvane::Molecule;
using kelvane::StereoGroup;
namespace smiles = kelvane::formats::smiles;
using kelvane::testing::at;
using kelvane::testing::drug_like;
using kelvane::testing::must_read;
using kelvane::testing::must_read_geometry;
using kelvane::Atom;
using kelvane::BondStereo;
using kelvane::Element;
namespace cip = kelvane::cip;
namespace geom_ez = kelvane::geom_ez;
namespace stereo = kelvane::stereo;
namespace valence = kelvane::valence;

std::string must_write(const Molecule& m) {
  auto r = smiles::write(m);
  if (!r) ADD_FAILURE() << smiles::message(r.error());
  return r ? *r : std::string();
}

AtomId add(Molecule& m, int z) {
  Atom a;
  a.element = Element(static_cast<std::uint8_t>(z));
  return m.add_atom(a);
}

// A chain of `n` atoms of element `z`, each bonded to the one before.
std::vector<AtomId> chain(Molecule& m, int z, int n) {
  std::vector<AtomId> out;
  for (int i = 0; i < n; ++i) {
    out.push_back(add(m, z));
    if (i > 0) m.add_bond(out[i - 1], out[i]);
  }
  return out;
}

// A six-ring with the given orders, bonds added around the ring.
std::vector<AtomId> ring6(Molecule& m, const std::array<BondOrder, 6>& orders) {
  std::vector<AtomId> a;
  for (int i = 0; i < 6; ++i) a.push_back(add(m, 6));
  for (int i = 0; i < 6; ++i) m.add_bond(a[i], a[(i + 1) % 6], orders[i]);
  return a;
}

constexpr auto kAromatic = BondOrder::Aromatic;
constexpr std::array<BondOrder, 6> kAllAromatic{kAromatic, kAromatic, kAromatic, kAromatic, kAromatic, kAromatic};

// The written atoms of the last write, with their slots in a reading of the
// text: SMILES atom n is the n-th atom written when no label expanded.
std::vector<AtomId> written_order() {
  std::vector<AtomId> out;
  for (const smiles::Emitted& e : smiles::emitted()) {
    EXPECT_EQ(e.count, 1u);
    out.push_back(e.atom);
  }
  return out;
}

// Reading `text` gives `original` back atom for atom: element, charge,
// isotope, map number, hydrogen count, stereo group and every bond with its
// order. `order` maps SMILES atom n to the original atom.
void expect_same_structure(const Molecule& original, const std::vector<AtomId>& order, const Molecule& back) {
  ASSERT_EQ(back.atom_count(), original.atom_count());
  ASSERT_EQ(order.size(), back.atom_count());
  for (std::uint32_t n = 0; n < order.size(); ++n) {
    const Atom& x = *original.atom(order[n]);
    const Atom& y = *back.atom(at(n));
    EXPECT_EQ(x.element, y.element) << n;
    EXPECT_EQ(x.charge, y.charge) << n;
    EXPECT_EQ(x.isotope, y.isotope) << n;
    EXPECT_EQ(x.map, y.map) << n;
    EXPECT_EQ(x.stereo_group, y.stereo_group) << n;
    // A count that cannot be derived is written as none and read back as 0.
    EXPECT_EQ(valence::implicit_hydrogens(original, order[n]).value_or(0),
              valence::implicit_hydrogens(back, at(n)).value_or(0))
        << n;
  }
  std::size_t covalent = 0;
  for (BondId id : original.bond_ids())
    if (original.bond(id)->order != BondOrder::Hydrogen) ++covalent;
  EXPECT_EQ(back.bond_count(), covalent);
  for (BondId id : back.bond_ids()) {
    const auto& b = *back.bond(id);
    const auto there = original.bond_between(order[b.first.index], order[b.second.index]);
    ASSERT_TRUE(there) << b.first.index << "-" << b.second.index;
    EXPECT_EQ(original.bond(*there)->order, b.order) << b.first.index << "-" << b.second.index;
  }
}

void expect_round_trip(const Molecule& m) {
  const std::string text = must_write(m);
  SCOPED_TRACE(text);
  const std::vector<AtomId> order = written_order();
  expect_same_structure(m, order, must_read(text));
}

// Lays a reading out and draws its stated configurations, as the loader does.
Molecule drawn(const smiles::ReadResult& r) {
  Molecule m = r.molecule;
  kelvane::testing::place(m);
  geom_ez::mark_unstated(m, r.stereo.constraints);
  geom_ez::apply(m, r.stereo.constraints);
  stereo::apply(m, r.stereo.chiralities, kelvane::rings::perceive(m));
  return m;
}

// Descriptors and double-bond geometries, keyed by the atoms' SMILES
// positions in `order` (the original's own slots when empty).
std::vector<std::string> stereo_labels(const Molecule& m, const std::vector<AtomId>& order) {
  std::vector<std::uint32_t> pos(m.atom_slots());
  for (std::uint32_t i = 0; i < pos.size(); ++i) pos[i] = i;
  for (std::uint32_t n = 0; n < order.size(); ++n) pos[order[n].index] = n;
  std::vector<std::string> out;
  for (const auto& [id, h] : cip::descriptors(m))
    out.push_back(std::to_string(pos[id.index]) + "RSrs"[static_cast<int>(h)]);
  for (const auto& g : cip::geometries(m)) {
    const auto [lo, hi] = std::minmax(pos[g.first.index], pos[g.second.index]);
    out.push_back(std::to_string(lo) + "=" + std::to_string(hi) + (g.geometry == cip::Geometry::Cis ? "Z" : "E"));
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(SmilesWriter, SmallMolecules) {
  Molecule ethanol;
  chain(ethanol, 6, 2);
  const AtomId o = add(ethanol, 8);
  ethanol.add_bond(at(1), o);
  EXPECT_EQ(must_write(ethanol), "CCO\n");

  // Components in the order of their lowest atoms; an empty molecule writes nothing.
  Molecule two;
  add(two, 8);
  chain(two, 6, 2);
  add(two, 7);
  two.add_bond(at(0), at(3));
  EXPECT_EQ(must_write(two), "ON.CC\n");
  EXPECT_EQ(must_write(Molecule{}), "");

  Molecule benzene;
  ring6(benzene, kAllAromatic);
  EXPECT_EQ(must_write(benzene), "c1ccccc1\n");
  Molecule kekule;
  const auto S = BondOrder::Single, D = BondOrder::Double;
  ring6(kekule, {D, S, D, S, D, S});
  EXPECT_EQ(must_write(kekule), "C1=CC=CC=C1\n");

  // Ring numbers follow bond slot order, not the order rings open in the text.
  Molecule late;
  std::array<AtomId, 3> x{}, y{};
  for (auto& id : x) id = add(late, 6);
  for (auto& id : y) id = add(late, 6);
  for (int i = 0; i < 3; ++i) late.add_bond(y[i], y[(i + 1) % 3]);
  for (int i = 0; i < 3; ++i) late.add_bond(x[i], x[(i + 1) % 3]);
  late.add_bond(x[0], y[0]);
  EXPECT_EQ(must_write(late), "C2(CC2)C1CC1\n");

  // An explicit count of no hydrogens needs brackets.
  Molecule bare;
  add(bare, 6);
  bare.atom_mut(at(0))->hydrogens = 0;
  EXPECT_EQ(must_write(bare), "[C]\n");

  // Single bonds between aromatic atoms are marked, in the tree and as ring bonds.
  Molecule biphenyl;
  const auto a = ring6(biphenyl, kAllAromatic);
  const auto b = ring6(biphenyl, kAllAromatic);
  biphenyl.add_bond(a[0], b[0]);
  EXPECT_EQ(must_write(biphenyl), "c1(ccccc1)-c2ccccc2\n");
}

TEST(SmilesWriter, AtomForms) {
  struct Case {
    int z;
    std::int8_t charge;
    std::optional<std::uint16_t> isotope, map;
    std::optional<std::uint8_t> hydrogens;
    const char* want;  // the atom on a methyl: "C" + want
    kelvane::Radical radical = kelvane::Radical::None;
  };
  const std::vector<Case> cases = {
      {7, 0, {}, {}, {}, "CN"},
      {17, 0, {}, {}, {}, "CCl"},
      {35, 0, {}, {}, {}, "CBr"},
      {14, 0, {}, {}, {}, "C[SiH3]"},
      {7, 1, {}, {}, {}, "C[NH3+]"},
      {8, -1, {}, {}, {}, "C[O-]"},
      {26, 3, {}, {}, {}, "C[Fe+3]"},
      {6, 0, 13, {}, {}, "C[13CH3]"},
      {6, 0, {}, 7, {}, "C[CH3:7]"},
      {7, 0, {}, {}, 3, "C[NH3]"},
      {8, -2, 18, 3, 0, "C[18O-2:3]"},
      // An unspecified atom is bracketed only for what would be lost.
      {0, 0, {}, {}, {}, "C*"},
      {0, 0, {}, {}, 0, "C*"},
      {0, 0, {}, 1, {}, "C[*:1]"},
      {0, 1, {}, {}, {}, "C[*+]"},
      {0, -2, {}, {}, {}, "C[*-2]"},
      {0, 0, 13, {}, {}, "C[13*]"},
      {0, 0, {}, {}, 2, "C[*H2]"},
      {0, 1, 2, 4, 1, "C[2*H+:4]"},
      // A radical has fewer hydrogens than a bare symbol would get.
      {6, 0, {}, {}, {}, "C[CH2]", kelvane::Radical::Doublet},
      {6, 0, {}, {}, {}, "C[CH]", kelvane::Radical::Triplet},
      {8, 0, {}, {}, {}, "C[O]", kelvane::Radical::Doublet},
  };
  for (const Case& c : cases) {
    Molecule m;
    add(m, 6);
    Atom a;
    a.element = Element(static_cast<std::uint8_t>(c.z));
    a.charge = c.charge;
    a.isotope = c.isotope;
    a.map = c.map;
    a.hydrogens = c.hydrogens;
    a.radical = c.radical;
    m.add_bond(at(0), m.add_atom(a));
    EXPECT_EQ(must_write(m), std::string(c.want) + "\n") << c.want;
    expect_round_trip(m);
  }
}

TEST(SmilesWriter, AromaticTwoLetterAtomsGoInBrackets) {
  Molecule m;
  const AtomId x = add(m, 17), y = add(m, 35);
  m.add_bond(x, y, BondOrder::Aromatic);
  const std::string text = must_write(m);
  EXPECT_EQ(text, "[cl][br]\n");
  const Molecule back = must_read(text);
  ASSERT_EQ(back.atom_count(), 2u);
  EXPECT_EQ(back.atom(at(0))->element, Element(17));
  EXPECT_EQ(back.atom(at(1))->element, Element(35));
}

TEST(SmilesWriter, AromaticBondsAtStarAtoms) {
  // A query atom in an aromatic ring is written "*", which the reader never
  // takes as aromatic: its aromatic bonds are marked.
  Molecule m;
  const auto ring = ring6(m, kAllAromatic);
  m.atom_mut(ring[0])->element = Element(0);
  m.atom_mut(ring[0])->label = "A";
  const std::string text = must_write(m);
  EXPECT_EQ(text, "*:1:ccccc1\n");
  const Molecule back = must_read(text);
  ASSERT_EQ(back.atom_count(), 6u);
  std::vector<BondOrder> at_star;
  for (BondId id : back.bonds_of(at(0))) at_star.push_back(back.bond(id)->order);
  ASSERT_EQ(at_star.size(), 2u);
  EXPECT_FALSE(at_star[0] == BondOrder::Single && at_star[1] == BondOrder::Single);
}

TEST(SmilesWriter, RingClosures) {
  // A single ring bond between two aromatic atoms (biphenylene's four-ring)
  // keeps its order when read back.
  Molecule m;
  const auto a = ring6(m, kAllAromatic);
  const auto b = ring6(m, kAllAromatic);
  m.add_bond(a[0], b[0]);
  const BondId closure = *m.add_bond(a[1], b[1]);
  const std::string text = must_write(m);
  const auto order = written_order();
  const Molecule back = must_read(text);
  std::vector<std::uint32_t> pos(m.atom_slots());
  for (std::uint32_t n = 0; n < order.size(); ++n) pos[order[n].index] = n;
  const auto& c = *m.bond(closure);
  const auto there = back.bond_between(at(pos[c.first.index]), at(pos[c.second.index]));
  ASSERT_TRUE(there) << text;
  EXPECT_EQ(back.bond(*there)->order, BondOrder::Single) << text;
  EXPECT_NE(text.find("-3"), std::string::npos) << text;

  // Ring numbers follow bond slot order; the tenth is written %10.
  Molecule ten;
  std::vector<AtomId> spine = chain(ten, 6, 11);
  for (int i = 0; i < 10; ++i) {
    const AtomId x = add(ten, 6);
    ten.add_bond(spine[i], x);
    ten.add_bond(x, spine[i + 1]);
  }
  const std::string t = must_write(ten);
  EXPECT_NE(t.find("%10"), std::string::npos) << t;
  expect_round_trip(ten);
}

// Two chains, a and b, joined by rungs a_i-b_i, bonds added so that every b
// chain bond becomes a ring bond: `rings` ring bonds, at most two open at once.
Molecule ladder(int rings) {
  Molecule m;
  const auto a = chain(m, 6, rings + 1);
  std::vector<AtomId> b;
  for (int i = 0; i <= rings; ++i) {
    b.push_back(add(m, 7));
    m.add_bond(a[i], b[i]);
  }
  for (int i = 0; i < rings; ++i) m.add_bond(b[i], b[i + 1]);
  return m;
}

// A chain whose every atom also bonds to one hub atom: with the hub written
// last, `spokes - 1` ring bonds are open at once.
Molecule wheel(int spokes) {
  Molecule m;
  const auto a = chain(m, 6, spokes);
  const AtomId hub = add(m, 6);
  for (AtomId x : a) m.add_bond(x, hub);
  return m;
}

// A linear acene of `rings` rings, the top row of atoms added first, then
// the bottom row, then the rungs: written along that order, every rung would
// stay open until the bottom row. Aromatic bonds, or one Kekule structure.
std::vector<AtomId> add_acene(Molecule& m, int rings, bool aromatic) {
  const int n = 2 * rings + 1;
  std::vector<AtomId> top, bottom;
  for (int i = 0; i < n; ++i) top.push_back(add(m, 6));
  for (int i = 0; i < n; ++i) bottom.push_back(add(m, 6));
  auto order = [&](int i) { return aromatic ? BondOrder::Aromatic : i % 2 == 0 ? BondOrder::Double : BondOrder::Single; };
  for (int i = 0; i + 1 < n; ++i) m.add_bond(top[i], top[i + 1], order(i));
  for (int i = 0; i + 1 < n; ++i) m.add_bond(bottom[i], bottom[i + 1], order(i));
  for (int i = 0; i < n; i += 2)
    m.add_bond(top[i], bottom[i], aromatic ? BondOrder::Aromatic : i + 1 == n ? BondOrder::Double : BondOrder::Single);
  return top;
}

Molecule acene(int rings, bool aromatic) {
  Molecule m;
  add_acene(m, rings, aromatic);
  return m;
}

TEST(SmilesWriter, LongAceneWritesWithFewRingNumbers) {
  // Never more than a few ring bonds need to be open at once, whatever
  // order the atoms were added in.
  for (int rings : {100, 150}) {
    for (bool aromatic : {true, false}) {
      SCOPED_TRACE(std::to_string(rings) + (aromatic ? " aromatic" : " kekule"));
      const Molecule m = acene(rings, aromatic);
      ASSERT_EQ(m.bond_count(), static_cast<std::size_t>(5 * rings + 1));
      const std::string text = must_write(m);
      if (!aromatic) {
        expect_round_trip(m);
        continue;
      }
      // The reader gives aromatic rings back kekulized: compare the graph.
      EXPECT_EQ(text.find('%'), std::string::npos);
      const Molecule back = must_read(text);
      EXPECT_EQ(back.atom_count(), m.atom_count());
      EXPECT_EQ(back.bond_count(), m.bond_count());
      EXPECT_EQ(kelvane::rings::perceive(back).size(), static_cast<std::size_t>(rings));
      EXPECT_EQ(back.components().size(), 1u);
    }
  }
}

TEST(SmilesWriter, LongAceneKeepsTheStereoOfItsSubstituent) {
  // A drawn centre and double bond on a chain hung on the acene: written
  // along the walk, they read back with the same descriptors.
  Molecule m = drawn(must_read_geometry("F/C=C/[C@H](Cl)C"));
  ASSERT_EQ(stereo_labels(m, {}).size(), 2u);
  const AtomId methyl{5, 0};
  ASSERT_TRUE(m.is_live(methyl));
  const std::vector<AtomId> top = add_acene(m, 120, true);
  m.add_bond(methyl, top[1]);
  const std::string text = must_write(m);
  SCOPED_TRACE(text);
  EXPECT_EQ(text.find('%'), std::string::npos);
  const std::vector<AtomId> order = written_order();
  const auto back = must_read_geometry(text);
  EXPECT_EQ(back.molecule.atom_count(), m.atom_count());
  EXPECT_EQ(stereo_labels(drawn(back), {}), stereo_labels(m, order));
}

TEST(SmilesWriter, RingNumbersAreReusedBeyondNinetyNine) {
  for (int rings : {99, 100, 250}) {
    SCOPED_TRACE(rings);
    const Molecule m = ladder(rings);
    const std::string text = must_write(m);
    // Up to 99 ring bonds keep their own numbers; beyond that, numbers are
    // reused and two suffice here.
    if (rings <= 99)
      EXPECT_NE(text.find("%99"), std::string::npos);
    else
      EXPECT_EQ(text.find_first_of("%3"), std::string::npos);
    expect_round_trip(m);
  }
  // 99 ring bonds open at once still write; 100 do not.
  const Molecule fits = wheel(100);
  expect_round_trip(fits);
  const auto too_many = smiles::write(wheel(101));
  ASSERT_FALSE(too_many.has_value());
  EXPECT_EQ(smiles::message(too_many.error()),
            "The structure needs more than 99 ring bonds open at once in its SMILES text, more than SMILES can "
            "number.");
}

TEST(SmilesWriter, DativeAndHydrogenBonds) {
  // N -> O written as charged atoms; the caller's molecule keeps the dative bond.
  Molecule oxide;
  const AtomId n = add(oxide, 7), o = add(oxide, 8);
  const BondId dative = *oxide.add_bond(n, o, BondOrder::Dative);
  for (int i = 0; i < 3; ++i) oxide.add_bond(n, add(oxide, 6));
  EXPECT_EQ(must_write(oxide), "[N+]([O-])(C)(C)C\n");
  EXPECT_EQ(oxide.bond(dative)->order, BondOrder::Dative);
  EXPECT_EQ(oxide.atom(n)->charge, 0);

  // A dative bond at an end whose charge cannot move stays as it is.
  oxide.atom_mut(n)->charge = 127;
  EXPECT_EQ(must_write(oxide), "[N+127](O)(C)(C)C\n");

  // A hydrogen bond joins nothing: water, then methanol, each its own piece;
  // the suffix counts atoms in that written order.
  Molecule pair;
  const AtomId water = add(pair, 8);
  const AtomId c = add(pair, 6), oh = add(pair, 8);
  pair.add_bond(water, oh, BondOrder::Hydrogen);
  pair.add_bond(c, oh);
  pair.atom_mut(oh)->stereo_group = StereoGroup::absolute();
  EXPECT_EQ(must_write(pair), "O.CO |a:2|\n");
  expect_round_trip(pair);
}

TEST(SmilesWriter, EnhancedStereoSuffix) {
  Molecule m;
  chain(m, 6, 5);
  m.atom_mut(at(1))->stereo_group = StereoGroup::and_group(1);
  m.atom_mut(at(4))->stereo_group = StereoGroup::and_group(1);
  m.atom_mut(at(2))->stereo_group = StereoGroup::absolute();
  EXPECT_EQ(must_write(m), "CCCCC |&1:1,4,a:2|\n");

  // Keys sort as bytes: &1 < &10 < &2 < a < o1.
  Molecule k;
  chain(k, 6, 6);
  k.atom_mut(at(0))->stereo_group = StereoGroup::and_group(2);
  k.atom_mut(at(1))->stereo_group = StereoGroup::and_group(10);
  k.atom_mut(at(2))->stereo_group = StereoGroup::absolute();
  k.atom_mut(at(3))->stereo_group = StereoGroup::or_group(1);
  k.atom_mut(at(5))->stereo_group = StereoGroup::and_group(1);
  EXPECT_EQ(must_write(k), "CCCCCC |&1:5,&10:1,&2:0,a:2,o1:3|\n");
  expect_round_trip(k);

  // An expanded label advances the count by its group's atoms: C(tBu)C.
  Molecule l;
  chain(l, 6, 1);
  const AtomId t = add(l, 0);
  l.atom_mut(t)->label = "tBu";
  const AtomId last = add(l, 6);
  l.add_bond(at(0), t);
  l.add_bond(at(0), last);
  l.atom_mut(last)->stereo_group = StereoGroup::or_group(3);
  EXPECT_EQ(must_write(l), "C(C(C)(C)(C))C |o3:5|\n");
  EXPECT_EQ(smiles::emitted(), (std::vector<smiles::Emitted>{{at(0), 1}, {t, 4}, {last, 1}}));
}

TEST(SmilesWriter, Labels) {
  struct Case {
    const char* label;
    int z;
    int neighbours;
    const char* want;
    std::int8_t charge = 0;
  };
  const std::vector<Case> cases = {
      {"Ph", 0, 1, "Cc%90(ccccc%90)"},
      {"OMe", 0, 1, "CO(C)"},
      {"HO", 0, 1, "CO"},
      {"Ph", 0, 2, "C*C"},             // a group cannot sit inside a chain
      {"Xyz", 0, 1, "C*"},             // unknown label
      {"Cl", 17, 1, "CCl"},            // the atom's own element
      {"Cl", 17, 2, "CClC"},
      {"N", 7, 1, "CN"},
      {"Br", 6, 1, "C*"},              // a label for another element
      {"A", 0, 1, "C[*+]", 1},         // a query atom keeps its charge
      {"Xyz", 6, 1, "C*", 1},          // a carbon written "*" keeps nothing
  };
  for (const Case& c : cases) {
    Molecule m;
    add(m, 6);
    const AtomId x = add(m, c.z);
    m.atom_mut(x)->label = c.label;
    m.atom_mut(x)->charge = c.charge;
    m.add_bond(at(0), x);
    if (c.neighbours > 1) m.add_bond(x, add(m, 6));
    EXPECT_EQ(must_write(m), std::string(c.want) + "\n") << c.label;
  }

  // A phenyl label on an aromatic ring keeps the bond between the rings single.
  Molecule m;
  const auto ring = ring6(m, kAllAromatic);
  const AtomId ph = add(m, 0);
  m.atom_mut(ph)->label = "Ph";
  m.add_bond(ring[0], ph);
  const std::string text = must_write(m);
  EXPECT_EQ(text, "c1(ccccc1)-c%90(ccccc%90)\n");
  auto biphenyl = must_read("c1ccccc1-c1ccccc1");
  const Molecule back = must_read(text);
  EXPECT_EQ(back.bond_count(), biphenyl.bond_count());
  EXPECT_TRUE(kelvane::substructure::find(biphenyl, back));
}

TEST(SmilesWriter, LabelRingNumbersDoNotMeetOpenOnes) {
  // With 95 ring bonds numbered in slot order, ring 90 is open where the
  // ladder's rung atom 90 is written; a phenyl label there takes another number.
  Molecule m = ladder(95);
  Molecule want = ladder(95);
  const AtomId rung = at(96 + 90);
  ASSERT_EQ(m.atom(rung)->element, Element(7));
  const AtomId ph = add(m, 0);
  m.atom_mut(ph)->label = "Ph";
  m.add_bond(rung, ph);
  const auto ring = ring6(want, kAllAromatic);
  want.add_bond(rung, ring[0]);

  const std::string text = must_write(m);
  const auto& out = smiles::emitted();
  EXPECT_NE(std::find(out.begin(), out.end(), smiles::Emitted{ph, 6}), out.end());
  const Molecule back = must_read(text);
  EXPECT_EQ(back.atom_count(), want.atom_count()) << text;
  EXPECT_EQ(back.bond_count(), want.bond_count()) << text;
  EXPECT_TRUE(kelvane::substructure::find(want, back)) << text;
}

TEST(SmilesWriter, DrawnStereo) {
  // An R centre written with its neighbours in descending CIP order is "@@";
  // its mirror image "@".
  for (const char* text : {"Br[C@@](Cl)(F)O", "Br[C@](Cl)(F)O"}) {
    const Molecule m = drawn(must_read_geometry(text));
    ASSERT_EQ(stereo_labels(m, {}), std::vector<std::string>{std::string("1") + (text[5] == '@' ? "R" : "S")});
    EXPECT_EQ(must_write(m), std::string(text) + "\n");
  }
  // Drawn double bonds take '/' and '\'; undetermined ones nothing.
  for (const char* text : {"F/C=C/F", "F/C=C\\F", "C/C=C/C=C\\C"}) {
    const Molecule m = drawn(must_read_geometry(text));
    EXPECT_EQ(must_write(m), std::string(text) + "\n");
  }
  Molecule flat;
  const auto a = chain(flat, 6, 4);
  flat.bond_mut(*flat.bond_between(a[1], a[2]))->order = BondOrder::Double;
  for (std::size_t i = 0; i < 4; ++i) flat.atom_mut(a[i])->x = 19.2 * static_cast<double>(i);
  EXPECT_EQ(must_write(flat), "CC=CC\n");
}

// read -> draw -> write -> read -> draw gives the same graph and the same
// descriptors and double-bond geometries.
void expect_stereo_round_trip(std::string_view text) {
  SCOPED_TRACE(text);
  const auto first = must_read_geometry(std::string(text));
  const Molecule m = drawn(first);
  const std::string written = must_write(m);
  SCOPED_TRACE(written);
  const std::vector<AtomId> order = written_order();
  const auto second = must_read_geometry(written);
  expect_same_structure(m, order, second.molecule);
  EXPECT_EQ(stereo_labels(drawn(second), {}), stereo_labels(m, order));
}

TEST(SmilesWriter, RoundTrips) {
  for (const char* text : {
           "CCO", "c1ccccc1", "C1=CC=CC=C1", "[NH4+].[Cl-]", "[13CH3]C(=O)[O-]", "OC(=O)C#N",
           "F/C=C/F", "F/C=C\\F", "C/C(F)=C(/Cl)Br", "N[C@@H](C)C(=O)O", "F[C@H]1CCCC[C@@H]1O",
           "O[C@H](C(=O)O)[C@@H](O)C(=O)O", "CC[C@H](C)[C@H]1CC[C@@H](C)CC1", "C[C@@]12CC[C@H](O)C[C@@H]1CC2",
           "CC |&1:1|", "C[C@H](O)[C@@H](C)O |a:1,&2:4|", "c1ccc2[nH]ccc2c1", "O=[N+]([O-])c1ccccc1",
           "[2H]C([2H])([2H])[S@@](=O)C", "C1CC2CCC1C2", "C=C=C", "[Na+].[O-]C(=O)C",
           "[C@@H](F)(Cl)Br", "C/1=C/CCCCCCCC1", "C\\1=C/CCCCCCCC1", "Cl/C=C/C=C/C=C\\C",
       })
    expect_stereo_round_trip(text);
}

TEST(SmilesWriter, DrugLikeRoundTrips) {
  const auto set = drug_like();
  EXPECT_GE(set.size(), 100u);
  for (const std::string& line : set) expect_stereo_round_trip(line);
}

TEST(SmilesWriter, LongChainsUseNoDeepRecursion) {
  // A 20,000-atom chain writes back to its own text.
  const std::string text = std::string(20000, 'C');
  EXPECT_EQ(must_write(must_read(text)), text + "\n");
  // Twenty thousand nested branches read and write back to the same graph.
  std::string deep;
  for (int i = 0; i < 10000; ++i) deep += "C(";
  deep += "C" + std::string(10000, ')') + "O";
  expect_round_trip(must_read(deep));
  expect_round_trip(ladder(10000));
}

TEST(SmilesWriter, WriteGroup) {
  // Written from the anchor the text ends in "*": drop it, move ring digits up.
  const Molecule ring = must_read("C1CCC(CC1)*");
  EXPECT_EQ(smiles::write_group(ring, at(3)), std::optional<std::string>("C(CCC%91)(CC%91)"));
  const Molecule bracket = must_read("[13CH2]1CC1C(F)*");
  EXPECT_EQ(smiles::write_group(bracket, at(3)), std::optional<std::string>("C(C%91C[13CH2]%91)(F)"));
  // The text from another atom does not end in "*".
  EXPECT_FALSE(smiles::write_group(ring, at(4)));
  // Ring numbers of 10 and more cannot be moved up.
  std::string many = "*C";
  for (int i = 0; i < 10; ++i) many += "C1CC1";
  EXPECT_FALSE(smiles::write_group(must_read(many), at(1)));
  EXPECT_EQ(smiles::bond_symbol(BondOrder::Quadruple), "$");
  EXPECT_EQ(smiles::bond_symbol(BondOrder::Aromatic), "");
}

}  // namespace
