// The structure check: its findings on small hand-placed drawings and the
// JSON report a document gives for them.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chem/valence.h"
#include "document/bridge.h"
#include "document/repeat.h"
#include "formats/smiles.h"
#include "stereo/cip.h"
#include "druglike.h"
#include "stereo_drawing.h"
#include "text/text.h"

namespace kelvane {
namespace {

using Tag = FindingKind::Tag;
using testing::Drawing;

// (atom slot, debug text of the kind) of every finding, in report order.
std::vector<std::pair<std::uint32_t, std::string>> listed(const Molecule& m) {
  std::vector<std::pair<std::uint32_t, std::string>> out;
  for (const Finding& f : valence::check(m)) out.emplace_back(f.atom.index, f.kind.debug());
  return out;
}

bool has(const Molecule& m, Tag tag, AtomId atom) {
  for (const Finding& f : valence::check(m))
    if (f.kind.tag == tag && f.atom == atom) return true;
  return false;
}

std::size_t count(const Molecule& m, Tag tag) {
  std::size_t n = 0;
  for (const Finding& f : valence::check(m)) n += f.kind.tag == tag;
  return n;
}

// A carbon at (x, y) with `n` methyl carbons around it at one bond length.
AtomId star(Drawing& d, int z, double x, double y, int n) {
  const AtomId c = d.atom(z, x, y);
  for (int i = 0; i < n; ++i) {
    const double a = 2 * 3.141592653589793 * i / n;
    d.bond(c, d.atom(6, x + 19.2 * std::cos(a), y + 19.2 * std::sin(a)));
  }
  return c;
}

// A SMILES text drawn by the test placement, with the given bonds (by slot)
// turned into wedges from their first atom.
Molecule drawn(std::string_view smiles, std::vector<std::uint32_t> wedges = {}) {
  Molecule m = *formats::smiles::read(smiles);
  testing::place(m);
  for (std::uint32_t slot : wedges) m.bonds[slot]->stereo = BondStereo::Wedge;
  return m;
}

TEST(Check, PentavalentCarbonReportsExactJson) {
  Document doc;
  Drawing d;
  star(d, 6, 10.0, 20.0, 5);
  doc.molecule = d.m;
  EXPECT_EQ(doc.findings_json(),
            R"([{"atom":0,"severity":"error","title":"C has 5 bonds","message":"This C has 5 bonds. C takes 4. )"
            R"(Remove a bond, or add a charge if you meant an ion.","fixes":["Delete one of the bonds, or lower a )"
            R"(double bond to a single one.","Add a formal charge, if this is meant to be an ion - an N with four )"
            R"(bonds is an ammonium and needs its plus.","Check the element: a typed label can turn an O into )"
            R"(something that cannot take the bonds already on it."],"x":10.0,"y":20.0,"hidden":false}])");

  // With a hydrogen written on it as well, the count is blamed on them.
  doc.molecule.atom_mut(AtomId{0, 0})->hydrogens = 1;
  const auto report = *text::parse_ordered_json(doc.findings_json());
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0]["title"], "C has 6 bonds with its hydrogens");
  EXPECT_EQ(report[0]["message"], "This C has 6 bonds counting its explicit hydrogens. C takes 4.");
  EXPECT_EQ(report[0]["fixes"].size(), 3u);
}

TEST(Check, EmptyDocumentGivesAnEmptyReport) {
  Document doc;
  EXPECT_EQ(doc.findings_json(), "[]");
  EXPECT_TRUE(valence::check(doc.molecule).empty());
}

TEST(Check, AtomRulesOnChargeIsotopeRadicalAndBonds) {
  struct Case {
    const char* what;
    int z, charge, mass, bonds;
    Radical radical;
    std::vector<std::string> want;  // debug texts on the centre, sorted
    std::optional<std::uint8_t> hydrogens = std::nullopt;
  };
  const std::vector<Case> cases{
      {"pentavalent carbon", 6, 0, 0, 5, Radical::None, {"ExceededValence { found: 5, allowed: [4] }"}},
      {"methyl radical", 6, 0, 0, 3, Radical::Doublet, {}},
      {"saturated radical", 6, 0, 0, 4, Radical::Doublet, {"RadicalOnSaturatedAtom"}},
      {"over-full radical", 6, 0, 0, 5, Radical::Doublet,
       {"ExceededValence { found: 5, allowed: [4] }", "RadicalOnSaturatedAtom"}},
      {"charge +4", 26, 4, 0, 1, Radical::None, {}},
      {"charge -4", 26, -4, 0, 1, Radical::None, {}},
      {"charge +5", 26, 5, 0, 1, Radical::None, {"ImplausibleCharge { charge: 5 }"}},
      {"charge -5", 26, -5, 0, 1, Radical::None, {"ImplausibleCharge { charge: -5 }"}},
      {"charge -128", 26, -128, 0, 1, Radical::None, {"ImplausibleCharge { charge: -128 }"}},
      {"carbon 5", 6, 0, 5, 1, Radical::None, {"ImpossibleIsotope { mass_number: 5, atomic_number: 6 }"}},
      {"carbon 6", 6, 0, 6, 1, Radical::None, {}},
      {"lone sodium", 11, 0, 0, 0, Radical::None, {"IsolatedAtom"}},
      {"sulfur with seven", 16, 0, 0, 7, Radical::None, {"ExceededValence { found: 7, allowed: [2, 4, 6] }"}},
      // A bracket atom such as [Si] states no hydrogens: the plain count.
      {"silicon with six, hydrogens written as none", 14, 0, 0, 6, Radical::None,
       {"ExceededValence { found: 6, allowed: [4] }"}, 0},
      {"carbon with four and a written hydrogen", 6, 0, 0, 4, Radical::None,
       {"TooManyExplicitHydrogens { found: 5, allowed: [4] }"}, 1},
      // Anions with sulfur's electrons take its valences as well as their own.
      {"hexafluorophosphate", 15, -1, 0, 6, Radical::None, {}},
      {"hexafluoroarsenate", 33, -1, 0, 6, Radical::None, {}},
      {"hexafluoroantimonate", 51, -1, 0, 6, Radical::None, {}},
      {"hexafluorosilicate", 14, -2, 0, 6, Radical::None, {}},
      {"hexafluoroaluminate", 13, -3, 0, 6, Radical::None, {}},
      {"P- with seven", 15, -1, 0, 7, Radical::None, {"ExceededValence { found: 7, allowed: [2, 4, 6] }"}},
      {"neutral P with six", 15, 0, 0, 6, Radical::None, {"ExceededValence { found: 6, allowed: [3, 5] }"}},
      {"P- radical with four", 15, -1, 0, 4, Radical::Doublet, {}},
      {"P- radical with six", 15, -1, 0, 6, Radical::Doublet, {"RadicalOnSaturatedAtom"}},
  };
  for (const Case& c : cases) {  // iron has no standard valence to exceed
    Drawing d;
    const AtomId centre = star(d, c.z, 0.0, 0.0, c.bonds);
    Atom& a = d.atom_at(centre);
    a.charge = static_cast<std::int8_t>(c.charge);
    a.radical = c.radical;
    if (c.mass) a.isotope = static_cast<std::uint16_t>(c.mass);
    a.hydrogens = c.hydrogens;
    std::vector<std::string> got;
    for (const Finding& f : valence::check(d.m))
      if (f.atom == centre) got.push_back(f.kind.debug());
    EXPECT_EQ(got, c.want) << c.what;
  }
}

TEST(Check, SeverityFollowsTheKind) {
  EXPECT_EQ(FindingKind::exceeded_valence(5, {4}).severity(), Severity::Error);
  EXPECT_EQ(FindingKind::of(Tag::AromaticBondOutsideRing).severity(), Severity::Error);
  EXPECT_EQ(FindingKind::impossible_isotope(1, 6).severity(), Severity::Error);
  EXPECT_EQ(FindingKind::of(Tag::IsolatedAtom).severity(), Severity::Note);
  EXPECT_EQ(FindingKind::of(Tag::UnrankedStereocenter).severity(), Severity::Note);
  EXPECT_EQ(FindingKind::implausible_charge(-6).severity(), Severity::Warning);
  EXPECT_EQ(FindingKind::of(Tag::StereoBondReversed).severity(), Severity::Warning);
}

TEST(Check, MultiCentreMembersAndAromaticBonds) {
  Drawing d;
  const AtomId metal = d.atom(26, 0.0, 0.0);
  const AtomId lone = d.atom(6, 0.0, 40.0);
  const AtomId partner = d.atom(6, 19.2, 40.0);
  d.bond(lone, partner);
  const AtomId member = d.atom(6, 40.0, -40.0);
  d.m.add_multi(metal, {member, lone}, false);
  // A chain a1 - a2 - a3 whose aromatic bonds leave a1 with exactly one.
  const AtomId a1 = d.atom(6, 100.0, 0.0);
  const AtomId a2 = d.atom(6, 119.2, 0.0);
  const AtomId a3 = d.atom(6, 138.4, 0.0);
  d.bond(a1, a2, BondOrder::Aromatic);
  d.bond(a2, a3, BondOrder::Aromatic);
  EXPECT_FALSE(has(d.m, Tag::IsolatedAtom, metal));
  EXPECT_FALSE(has(d.m, Tag::IsolatedAtom, member));
  EXPECT_TRUE(has(d.m, Tag::AromaticBondOutsideRing, a1));
  EXPECT_FALSE(has(d.m, Tag::AromaticBondOutsideRing, a2));
  EXPECT_TRUE(has(d.m, Tag::AromaticBondOutsideRing, a3));
}

TEST(Check, AtomOverBond) {
  struct Case {
    const char* what;
    double x, y, depth;
    int bonded_to;  // -1 none, 0 the bond's first atom, 1 its second
    bool want;
  };
  for (const Case& c : std::vector<Case>{{"over the middle", 19.2, 1.0, 0.0, -1, true},
                                         {"near the first end", 4.0, 1.0, 0.0, -1, false},
                                         {"just past the end clearance", 4.8, 1.0, 0.0, -1, true},
                                         {"beside the line", 19.2, 1.92, 0.0, -1, false},
                                         {"well in front", 19.2, 1.0, 9.7, -1, false},
                                         {"a little in front", 19.2, 1.0, 9.6, -1, true},
                                         {"bonded to the first end", 19.2, 1.0, 0.0, 0, false},
                                         {"bonded to the second end", 19.2, 1.0, 0.0, 1, false}}) {
    Drawing d;
    const AtomId a = d.atom(6, 0.0, 0.0);
    const AtomId b = d.atom(6, 38.4, 0.0);
    d.bond(a, b);
    const AtomId p = d.atom(8, c.x, c.y, c.depth);
    if (c.bonded_to == 0) d.bond(p, a);
    if (c.bonded_to == 1) d.bond(p, b);
    EXPECT_EQ(has(d.m, Tag::AtomOverBond, p), c.want) << c.what;
    EXPECT_EQ(count(d.m, Tag::AtomOverBond), c.want ? 1u : 0u) << c.what;
  }
}

TEST(Check, AtomOverBondInLargeDrawings) {
  // A grid of ethane pieces, each with an oxygen over the middle of the
  // next piece's bond, one very long bond under a row of lone atoms, and a
  // bond with an endless end that nothing can lie on.
  Drawing d;
  std::vector<AtomId> over;
  for (int row = 0; row < 30; ++row)
    for (int col = 0; col < 30; ++col) {
      const double x = col * 60.0;
      const double y = row * 60.0;
      d.bond(d.atom(6, x, y), d.atom(6, x + 38.4, y));
      if ((row + col) % 3 == 0) over.push_back(d.atom(8, x + 19.2, y - 0.5));
    }
  const AtomId far_left = d.atom(6, -100.0, 3000.0);
  const AtomId far_right = d.atom(6, 5000.0, 3000.0);
  d.bond(far_left, far_right);
  for (int i = 0; i < 20; ++i) over.push_back(d.atom(7, 100.0 + 200.0 * i, 3001.5));
  const AtomId wild = d.atom(6, 0.0, 4000.0);
  d.bond(wild, d.atom(6, std::numeric_limits<double>::infinity(), 4000.0));
  const AtomId nan_atom = d.atom(9, std::nan(""), 0.0);
  std::vector<AtomId> got;
  for (const Finding& f : valence::check(d.m))
    if (f.kind.tag == Tag::AtomOverBond) got.push_back(f.atom);
  EXPECT_EQ(got, over);
  EXPECT_FALSE(has(d.m, Tag::AtomOverBond, nan_atom));
}

// The two drawing rules checked the slow way, every atom against every bond
// and every pair of structures atom by atom.
std::vector<std::pair<std::uint32_t, std::string>> drawing_findings_by_hand(const Molecule& m) {
  std::vector<std::pair<std::uint32_t, std::string>> out;
  for (AtomId p : m.atom_ids()) {
    const Atom& pa = *m.atom(p);
    for (BondId bid : m.bond_ids()) {
      const Bond& b = *m.bond(bid);
      if (b.has(p) || m.bond_between(p, b.first) || m.bond_between(p, b.second)) continue;
      const Atom& a = *m.atom(b.first);
      const Atom& e = *m.atom(b.second);
      const double l = std::sqrt((e.x - a.x) * (e.x - a.x) + (e.y - a.y) * (e.y - a.y));
      const double ux = (e.x - a.x) / l, uy = (e.y - a.y) / l;
      const double t = ux * (pa.x - a.x) + uy * (pa.y - a.y);
      if (l >= 0.192 && std::abs(pa.depth - (a.depth + e.depth) / 2) <= 9.6 && t >= 4.8 && t <= l - 4.8 &&
          std::abs(ux * (pa.y - a.y) - uy * (pa.x - a.x)) < 1.92) {
        out.emplace_back(p.index, "AtomOverBond");
        break;
      }
    }
  }
  const auto s = m.structures();
  for (std::size_t i = 0; i < s.size(); ++i)
    for (std::size_t j = i + 1; j < s.size(); ++j) {
      double best = std::numeric_limits<double>::infinity();
      AtomId at{};
      for (AtomId a : s[i])
        for (AtomId b : s[j]) {
          const double d = std::sqrt(std::pow(m.atom(a)->x - m.atom(b)->x, 2) + std::pow(m.atom(a)->y - m.atom(b)->y, 2));
          if (d < best) best = d, at = a;
        }
      if (best >= 0.192 && best < 9.6)
        out.emplace_back(at.index, valence::parallel_pair_reads_as_a_double_bond(m, s[i], s[j]) ? "LooksLikeADoubleBond"
                                                                                              : "FragmentsTooClose");
    }
  std::stable_sort(out.begin(), out.end(), [](const auto& x, const auto& y) { return x < y; });
  return out;
}

TEST(Check, DrawingRulesAgreeWithTheSlowWayOnCrowdedDrawings) {
  for (const double spread : {150.0, 400.0, 4000.0}) {
    Drawing d;
    std::uint64_t state = 12345;
    auto next = [&state](double range) {  // a fixed linear congruential sequence
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      return static_cast<double>(state >> 11) / 9007199254740992.0 * range;
    };
    for (int k = 0; k < 300; ++k) {
      const double x = next(spread), y = next(spread);
      const AtomId a = d.atom(6, x, y, next(1.0) < 0.1 ? 12.0 : 0.0);
      if (next(1.0) < 0.6) {
        const double angle = next(6.283185307179586);
        const double length = k % 50 == 0 ? 300.0 : 8.0 + next(30.0);
        d.bond(a, d.atom(6, x + length * std::cos(angle), y + length * std::sin(angle)));
      }
      // Now and then a bond parallel to the last, a double bond's width off.
      if (k % 7 == 0 && d.m.bond_count() > 0) {
        const Bond& b = *d.m.bonds.back();
        const Atom p = *d.m.atom(b.first), q = *d.m.atom(b.second);
        d.bond(d.atom(8, p.x + 1.0, p.y + 3.0), d.atom(8, q.x + 1.0, q.y + 3.0));
      }
    }
    std::vector<std::pair<std::uint32_t, std::string>> got;
    for (const auto& f : listed(d.m))
      if (f.second == "AtomOverBond" || f.second == "FragmentsTooClose" || f.second == "LooksLikeADoubleBond")
        got.push_back(f);
    const auto want = drawing_findings_by_hand(d.m);
    EXPECT_EQ(got, want) << spread;
    EXPECT_GT(want.size(), 10u) << spread;
  }
}

TEST(Check, StructuresTooCloseAndParallelBonds) {
  {
    // Closest atoms 9.59 apart: reported on the atom of the first structure.
    Drawing d;
    const AtomId a = d.atom(6, 0.0, 0.0);
    d.bond(d.atom(6, -19.2, 0.0), a);
    const AtomId b = d.atom(6, 9.59, 0.0);
    d.bond(b, d.atom(6, 9.59, 19.2));
    EXPECT_EQ(listed(d.m), (std::vector<std::pair<std::uint32_t, std::string>>{{a.index, "FragmentsTooClose"}}));
    d.atom_at(b).x = 9.6;
    d.atom_at(AtomId{3, 0}).x = 9.6;
    EXPECT_TRUE(listed(d.m).empty());
  }
  {
    // Two parallel bonds 3.84 apart, overlapping fully: a phantom double
    // bond, reported on the first of the equally close atoms.
    Drawing d;
    const AtomId a1 = d.atom(6, 0.0, 0.0);
    d.bond(a1, d.atom(6, 19.2, 0.0));
    d.bond(d.atom(6, 0.0, 3.84), d.atom(6, 19.2, 3.84));
    EXPECT_EQ(listed(d.m), (std::vector<std::pair<std::uint32_t, std::string>>{{a1.index, "LooksLikeADoubleBond"}}));
    EXPECT_TRUE(valence::parallel_pair_reads_as_a_double_bond(d.m, {AtomId{0, 0}, AtomId{1, 0}},
                                                              {AtomId{2, 0}, AtomId{3, 0}}));
    // Shifted along by more than 65% of the bond, the overlap is too small.
    d.atom_at(AtomId{2, 0}).x = 12.6;
    d.atom_at(AtomId{3, 0}).x = 31.8;
    EXPECT_FALSE(valence::parallel_pair_reads_as_a_double_bond(d.m, {AtomId{0, 0}, AtomId{1, 0}},
                                                               {AtomId{2, 0}, AtomId{3, 0}}));
    EXPECT_TRUE(has(d.m, Tag::FragmentsTooClose, AtomId{1, 0}));
  }
  {
    // The upper gap bound is 0.34 bond lengths as computed in doubles.
    Drawing d;
    d.bond(d.atom(6, 0.0, 0.0), d.atom(6, 19.2, 0.0));
    d.bond(d.atom(6, 0.0, 0.34 * 19.2), d.atom(6, 19.2, 0.34 * 19.2));
    EXPECT_EQ(count(d.m, Tag::LooksLikeADoubleBond), 1u);
    d.atom_at(AtomId{2, 0}).y = std::nextafter(0.34 * 19.2, 10.0);
    d.atom_at(AtomId{3, 0}).y = std::nextafter(0.34 * 19.2, 10.0);
    EXPECT_EQ(count(d.m, Tag::LooksLikeADoubleBond), 0u);
    EXPECT_EQ(count(d.m, Tag::FragmentsTooClose), 1u);
  }
  {
    // Atoms drawn on the same spot are not reported.
    Drawing d;
    d.atom(11, 0.0, 0.0);
    d.atom(17, 0.1, 0.0);
    EXPECT_EQ(count(d.m, Tag::FragmentsTooClose), 0u);
  }
  {
    // One atom close to two later structures is reported once for each.
    Drawing d;
    const AtomId na = d.atom(11, 0.0, 0.0);
    d.atom(17, 5.0, 0.0);
    d.atom(17, -5.0, 0.0);
    EXPECT_EQ(listed(d.m), (std::vector<std::pair<std::uint32_t, std::string>>{
                               {na.index, "FragmentsTooClose"}, {na.index, "FragmentsTooClose"},
                               {na.index, "IsolatedAtom"}, {1, "IsolatedAtom"}, {2, "IsolatedAtom"}}));
  }
}

TEST(Check, DrawingRulesHoldBesideAtomsAtTheEndsOfTheRange) {
  Drawing d;
  d.atom(6, -1e308, 0.0);
  d.atom(6, 1e308, 1e308);
  d.atom(6, std::numeric_limits<double>::quiet_NaN(), 0.0);
  const AtomId a = d.atom(6, 0.0, 0.0);
  d.bond(a, d.atom(6, 38.4, 0.0));
  const AtomId p = d.atom(8, 19.2, 1.0);
  d.bond(p, d.atom(8, 19.2, 20.2));
  d.atom(17, 0.0, 5.0);
  EXPECT_TRUE(has(d.m, Tag::AtomOverBond, p));
  EXPECT_TRUE(has(d.m, Tag::FragmentsTooClose, a));
  EXPECT_EQ(count(d.m, Tag::FragmentsTooClose), 1u);
}

TEST(Check, ClosestPairTiesKeepTheFirstAtoms) {
  // Two atoms of the first structure equally close to a lone atom: the first
  // of them in the structure's order carries the finding.
  Drawing d;
  const AtomId p = d.atom(6, 5.0, -40.0);
  const AtomId a = d.atom(6, 0.0, 0.0);
  const AtomId b = d.atom(6, 10.0, 0.0);
  d.bond(p, b);
  d.bond(b, a);
  d.atom(8, 5.0, 3.0);
  EXPECT_TRUE(has(d.m, Tag::FragmentsTooClose, a));
  EXPECT_EQ(count(d.m, Tag::FragmentsTooClose), 1u);
  // Moved a hair nearer, the later atom wins.
  d.atom_at(b).x = std::nextafter(10.0, 0.0);
  EXPECT_TRUE(has(d.m, Tag::FragmentsTooClose, b));
  EXPECT_EQ(count(d.m, Tag::FragmentsTooClose), 1u);
}

TEST(Check, StereoFindingsOnWedgesAndCentres) {
  struct Case {
    const char* smiles;
    std::vector<std::uint32_t> wedges;
    std::vector<std::pair<std::uint32_t, std::string>> want;
  };
  for (const Case& c : std::vector<Case>{
           // Four different substituents and no mark.
           {"FC(Cl)(Br)I", {}, {{1, "UnspecifiedStereocenter"}}},
           // Two ethyls tie: not a stereocentre.
           {"FC(Cl)(CC)CC", {}, {}},
           // A wedge from a CH2 with two equal neighbours.
           {"CCC", {1}, {{1, "StereoBondOnPlainAtom"}}},
           // Tetrachloromethane: nothing to rank, nothing to say.
           {"ClC(Cl)(Cl)Cl", {1}, {}},
           // Chloroform's CH with three equal chlorines still gets ranked.
           {"ClC(Cl)Cl", {1}, {{1, "StereoBondOnPlainAtom"}}},
           // A wedge from a centre to its neighbouring unmarked centre.
           {"FC(Cl)C(Br)I", {2}, {{1, "StereoBondBetweenCenters"}, {3, "UnspecifiedStereocenter"}}},
           // A wedge from a plain CH2 to the centre it was meant for.
           {"OCC(F)(Cl)Br", {1}, {{1, "StereoBondReversed"}, {2, "UnspecifiedStereocenter"}}},
       }) {
    EXPECT_EQ(listed(drawn(c.smiles, c.wedges)), c.want) << c.smiles;
  }
}

// The branch beyond `from` seen from `atom`, as text: element, bond order
// and the sorted branches below; none when it leads back round a ring.
std::optional<std::string> branch_text(const Molecule& m, AtomId atom, AtomId from,
                                       std::vector<char>& seen) {
  if (seen[atom.index]) return std::nullopt;
  seen[atom.index] = 1;
  std::vector<std::string> below;
  for (BondId bid : m.bonds_of(atom)) {
    const Bond& b = *m.bond(bid);
    const AtomId next = b.other(atom);
    if (next == from) continue;
    auto t = branch_text(m, next, atom, seen);
    if (!t) return std::nullopt;
    below.push_back(std::to_string(static_cast<int>(b.order)) + *t);
  }
  std::sort(below.begin(), below.end());
  std::string out = std::string(m.atom(atom)->element.symbol()) + "(";
  for (const std::string& t : below) out += t + ",";
  return out + ")";
}

// Two substituents of the atom are the same acyclic group.
bool identical_substituents(const Molecule& m, AtomId atom) {
  std::vector<std::string> texts;
  for (BondId bid : m.bonds_of(atom)) {
    const Bond& b = *m.bond(bid);
    std::vector<char> seen(m.atom_slots(), 0);
    seen[atom.index] = 1;
    if (auto t = branch_text(m, b.other(atom), atom, seen))
      texts.push_back(std::to_string(static_cast<int>(b.order)) + *t);
  }
  std::sort(texts.begin(), texts.end());
  return std::adjacent_find(texts.begin(), texts.end()) != texts.end();
}

TEST(Check, RankingCapNeverBlamesAnAtomWithTwoIdenticalSubstituents) {
  // Under the check's lower node cap the ranking stops as soon as two
  // identical groups are seen to end equal: the isopropyl CH of cholesterol,
  // the gem-dimethyl carbons of topiramate, a sulfonyl S and a cyclohexyl CH.
  struct Case {
    const char* smiles;
    std::vector<std::uint32_t> quiet;
  };
  for (const Case& k : std::vector<Case>{
           {"C[C@H](CCCC(C)C)[C@H]1CC[C@@H]2[C@@]1(CC[C@H]3[C@H]2CC=C4[C@@]3(CC[C@@H](C4)O)C)C", {5}},
           {"CC1(C)O[C@@H]2CO[C@@]3(COS(N)(=O)=O)OC(C)(C)O[C@H]3[C@@H]2O1", {1, 15}},
           {"COc1ccc(Cl)cc1C(=O)NCCc1ccc(cc1)S(=O)(=O)NC(=O)NC1CCCCC1", {20, 27}},
       }) {
    SCOPED_TRACE(k.smiles);
    const Molecule m = testing::laid_out(k.smiles);
    for (std::uint32_t atom : k.quiet) EXPECT_FALSE(has(m, Tag::UnrankedStereocenter, AtomId{atom, 0})) << atom;
  }
  // Across the drug-like set, against a slow oracle for acyclic groups.
  const std::vector<std::string> set = testing::drug_like_smiles();
  ASSERT_FALSE(set.empty());
  for (const std::string& line : set) {
    const std::string smiles = line.substr(0, line.find_first_of(" \t"));
    const Molecule m = testing::laid_out(smiles);
    for (const Finding& f : valence::check(m)) {
      if (f.kind.tag != Tag::UnrankedStereocenter) continue;
      EXPECT_FALSE(identical_substituents(m, f.atom)) << smiles;
    }
  }
}

TEST(Check, ReversedWedgeReplacesTheEmptyWedgeFinding) {
  // The CH2 between two equal centres ties, so its wedge says nothing; but it
  // points at an unspecified centre, which is the more useful thing to say.
  const Molecule m = drawn("FC(Cl)(Br)CC(F)(Cl)Br", {4});
  ASSERT_EQ(m.bonds[4]->first, (AtomId{4, 0}));
  EXPECT_TRUE(has(m, Tag::StereoBondReversed, AtomId{4, 0}));
  EXPECT_FALSE(has(m, Tag::StereoBondOnPlainAtom, AtomId{4, 0}));
  // Marked the other way round, the CH2 is the wide end and the centre speaks.
  Molecule turned = m;
  std::swap(turned.bonds[4]->first, turned.bonds[4]->second);
  EXPECT_FALSE(has(turned, Tag::StereoBondReversed, AtomId{4, 0}));
  EXPECT_FALSE(has(turned, Tag::UnspecifiedStereocenter, AtomId{5, 0}));
}

TEST(Check, FindingsOnOneAtomSortByKindText) {
  // A pentavalent carbon radical of mass 3 lying on a bond: its findings come
  // out by kind text although they were found in another order.
  Drawing d;
  const AtomId c = star(d, 6, 19.2, 1.0, 5);
  Atom& a = d.atom_at(c);
  a.isotope = 3;
  a.radical = Radical::Doublet;
  d.bond(d.atom(8, 0.0, -100.0), d.atom(8, 38.4, 100.0));
  std::vector<std::string> got;
  for (const auto& [slot, text] : listed(d.m))
    if (slot == c.index) got.push_back(text);
  const std::vector<std::string> want{"AtomOverBond", "ExceededValence { found: 5, allowed: [4] }",
                                      "ImpossibleIsotope { mass_number: 3, atomic_number: 6 }",
                                      "RadicalOnSaturatedAtom"};
  EXPECT_EQ(got, want);
}

TEST(Check, ReportTextsAndDismissedFindings) {
  Document doc;
  Drawing d;
  const AtomId n = d.atom(7, 1.5, -3.25);
  d.atom_at(n).charge = -6;
  const AtomId far = d.atom(7, 100.0, 0.0);
  d.atom_at(far).charge = 5;
  doc.molecule = d.m;
  auto report = *text::parse_ordered_json(doc.findings_json());
  ASSERT_EQ(report.size(), 4u);
  EXPECT_EQ(report[0]["title"], "N carries -6");
  EXPECT_EQ(report[0]["message"], "This N carries a charge of -6. Check that is intended.");
  EXPECT_EQ(report[0]["severity"], "warning");
  EXPECT_EQ(report[1]["title"], "N is not bonded");
  EXPECT_EQ(report[1]["severity"], "note");
  EXPECT_EQ(report[2]["title"], "N carries +5");
  EXPECT_NE(doc.findings_json().find(R"("x":1.5,"y":-3.25,"hidden":false)"), std::string::npos);

  // Only the exact title hides a finding, and only on its own atom.
  for (const char* near_miss : {"n carries -6", "N carries -6 ", "N carries +5"})
    doc.molecule.atom_mut(n)->hidden_findings.push_back(near_miss);
  report = *text::parse_ordered_json(doc.findings_json());
  EXPECT_EQ(report[0]["hidden"], false);
  doc.molecule.atom_mut(n)->hidden_findings.push_back("N carries -6");
  report = *text::parse_ordered_json(doc.findings_json());
  ASSERT_EQ(report.size(), 4u);
  EXPECT_EQ(report[0]["hidden"], true);
  EXPECT_EQ(report[1]["hidden"], false);
  EXPECT_EQ(report[2]["hidden"], false);
  const Finding first = valence::check(doc.molecule).front();
  EXPECT_EQ(first.title(doc), "N carries -6");
}

TEST(Check, TextsOfKindsWithValues) {
  struct Case {
    FindingKind kind;
    const char* symbol;
    const char* title;
    const char* message;
  };
  for (const Case& c : std::vector<Case>{
           {FindingKind::impossible_isotope(5, 6), "C", "C cannot have mass 5",
            "Mass number 5 is below C's atomic number (6), so this isotope cannot exist."},
           {FindingKind::exceeded_valence(7, {2, 4, 6}), "S", "S has 7 bonds",
            "This S has 7 bonds. S takes 2, 4 or 6. Remove a bond, or add a charge if you meant an ion."},
           {FindingKind::too_many_explicit_hydrogens(4, {3, 5}), "P", "P has 4 bonds with its hydrogens",
            "This P has 4 bonds counting its explicit hydrogens. P takes 3 or 5."},
           {FindingKind::implausible_charge(5), "N", "N carries +5",
            "This N carries a charge of +5. Check that is intended."},
           {FindingKind::of(Tag::FragmentsTooClose), "O", "Two structures are too close",
            "This O belongs to a structure drawn close enough to another to read as one connected molecule. Both "
            "structures are right; the picture does not say they are separate."},
       }) {
    EXPECT_EQ(c.kind.title(c.symbol), c.title);
    EXPECT_EQ(c.kind.message(c.symbol), c.message);
  }
}

TEST(Check, ReportNumbersAndSymbols) {
  Document doc;
  Drawing d;
  const AtomId r = d.atom(0, 1e20, std::numeric_limits<double>::infinity());
  d.atom_at(r).charge = 7;
  doc.molecule = d.m;
  const auto report = *text::parse_ordered_json(doc.findings_json());
  ASSERT_FALSE(report.empty());
  EXPECT_EQ(report[0]["title"], "R carries +7");
  EXPECT_EQ(report[0]["x"].get<double>(), 1e20);
  EXPECT_TRUE(report[0]["y"].is_null());

  // A finding about an atom the document does not hold keeps its entry.
  Finding stale{FindingKind::of(Tag::IsolatedAtom), AtomId{7, 3}, Severity::Note};
  EXPECT_EQ(stale.title(doc), "? is not bonded");
}

TEST(Check, RepeatingUnitsAreCheckedDrawnOutAndReportedWhereTheDocumentDrawsThem) {
  // A zigzag chain of nine carbons; atoms 1-2, 3-4 and 5-6 are three units
  // of a repeat, compressed so that the tail 7-8 moves up to the first unit.
  Document doc;
  for (int i = 0; i < 9; ++i) {
    const AtomId id = testing::add_atom(doc.molecule, 6, 16.6 * i, i % 2 ? -9.6 : 0.0);
    if (i > 0) doc.molecule.add_bond(AtomId{static_cast<std::uint32_t>(i - 1), 0}, id);
  }
  doc.molecule.atom_mut(AtomId{8, 0})->charge = 5;
  repeat::Run run;
  for (std::uint32_t u = 0; u < 3; ++u) run.units.push_back({AtomId{1 + 2 * u, 0}, AtomId{2 + 2 * u, 0}});
  run.spines = run.units;
  run.before = AtomId{0, 0};
  run.after = AtomId{7, 0};
  auto group = repeat::compress(doc.molecule, run);
  ASSERT_TRUE(group);
  doc.repeats.slots.push_back(std::move(*group));
  const Atom tail = *doc.molecule.atom(AtomId{8, 0});  // a copy: the sodium added below may move the atoms
  ASSERT_NE(tail.x, 16.6 * 8);  // moved in the document

  // A sodium beside the place the drawn-out tail takes, far from where the
  // document draws it: too close only in the drawn-out chain.
  const AtomId na = testing::add_atom(doc.molecule, 11, 16.6 * 8, 5.0);
  std::vector<std::string> in_document;
  for (const Finding& f : valence::check(doc.molecule)) in_document.push_back(f.kind.debug());
  EXPECT_EQ(in_document, (std::vector<std::string>{"ImplausibleCharge { charge: 5 }", "IsolatedAtom"}));

  const auto report = *text::parse_ordered_json(doc.findings_json());
  ASSERT_EQ(report.size(), 3u) << doc.findings_json();
  EXPECT_EQ(report[0]["atom"], 8);
  EXPECT_EQ(report[0]["title"], "Two structures are too close");
  EXPECT_EQ(report[0]["x"].get<double>(), tail.x);
  EXPECT_EQ(report[0]["y"].get<double>(), tail.y);
  EXPECT_EQ(report[1]["atom"], 8);
  EXPECT_EQ(report[1]["title"], "C carries +5");
  EXPECT_EQ(report[2]["atom"], na.index);
}

TEST(Check, NodeCapIsRestored) {
  const Molecule m = drawn("FC(Cl)C(Br)I", {2});
  EXPECT_EQ(cip::node_cap(), cip::kDefaultNodeCap);
  EXPECT_FALSE(valence::check(m).empty());
  EXPECT_EQ(cip::node_cap(), cip::kDefaultNodeCap);
  {
    const cip::NodeCapGuard outer(12345);
    valence::check(m);
    EXPECT_EQ(cip::node_cap(), 12345u);
  }
  EXPECT_EQ(cip::node_cap(), cip::kDefaultNodeCap);
}

TEST(Check, DebugTexts) {
  EXPECT_EQ(FindingKind::of(Tag::IsolatedAtom).debug(), "IsolatedAtom");
  EXPECT_EQ(FindingKind::exceeded_valence(5, {4}).debug(), "ExceededValence { found: 5, allowed: [4] }");
  EXPECT_EQ(FindingKind::too_many_explicit_hydrogens(2, {}).debug(),
            "TooManyExplicitHydrogens { found: 2, allowed: [] }");
  EXPECT_EQ(FindingKind::implausible_charge(-6).debug(), "ImplausibleCharge { charge: -6 }");
  EXPECT_EQ(FindingKind::impossible_isotope(1, 6).debug(), "ImpossibleIsotope { mass_number: 1, atomic_number: 6 }");
}

}  // namespace
}  // namespace kelvane
