#include "space/conformer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "druglike.h"
#include "formats/coords3d.h"
#include "formats/smiles.h"
#include "chem/rings.h"
#include "chem/valence.h"
#include "graph_builder.h"
#include "space/embed3d.h"
#include "space/local_geometry.h"
#include "stereo_drawing.h"

namespace kelvane::formats::coords3d {
namespace {

using embed3d::P3;
using testing::id;

constexpr double kA = 0.5773502691896258;

P3 at(const Placed& a) { return {a.x, a.y, a.z}; }
P3 unit(P3 v) { return v / embed3d::norm(v); }
double distance(const Placed& a, const Placed& b) { return embed3d::norm(at(a) - at(b)); }

std::vector<P3> points(const Conformer& c) {
  std::vector<P3> out;
  for (const Placed& a : c.atoms) out.push_back(at(a));
  return out;
}

// Indexes of the hydrogens added to a molecule atom, in placement order.
std::vector<std::size_t> hydrogens_of(const Conformer& c, AtomId atom) {
  std::vector<std::size_t> out;
  for (std::size_t k = 0; k < c.atoms.size(); ++k)
    if (c.atoms[k].parent == atom) out.push_back(k);
  return out;
}

void expect_at(const Placed& a, P3 want) {
  EXPECT_NEAR(a.x, want.x, 1e-9);
  EXPECT_NEAR(a.y, want.y, 1e-9);
  EXPECT_NEAR(a.z, want.z, 1e-9);
}

TEST(Conformer, LoneAtomsTakeTheTableDirections) {
  const Conformer methane = explicit_conformer(testing::build({6}, {}));
  ASSERT_EQ(methane.atoms.size(), 5u);
  const P3 tetrahedron[] = {{kA, kA, kA}, {kA, -kA, -kA}, {-kA, kA, -kA}, {-kA, -kA, kA}};
  for (std::size_t k = 0; k < 4; ++k) expect_at(methane.atoms[1 + k], tetrahedron[k] * 1.09);
  ASSERT_EQ(methane.bonds.size(), 4u);
  EXPECT_EQ(methane.bonds[0].first, 0u);
  EXPECT_EQ(methane.bonds[0].second, 1u);

  // Water's hydrogens are placed along the first two, then close to water's
  // own angle in the last refinement, still symmetric about the x axis.
  const Conformer water = explicit_conformer(testing::build({8}, {}));
  ASSERT_EQ(water.atoms.size(), 3u);
  const P3 h1 = at(water.atoms[1]) - at(water.atoms[0]), h2 = at(water.atoms[2]) - at(water.atoms[0]);
  EXPECT_NEAR(embed3d::norm(h1), 0.96, 0.005);
  EXPECT_NEAR(embed3d::norm(h2), 0.96, 0.005);
  EXPECT_NEAR(std::acos(embed3d::dot(unit(h1), unit(h2))) * 180.0 / std::numbers::pi, 104.5, 0.5);
  EXPECT_NEAR(unit(h1 + h2).x, 1.0, 1e-6);
  EXPECT_GT(h1.y, 0.0);
  EXPECT_GT(h1.z, 0.0);
}

TEST(Conformer, HydrogensAreSetAgainstTheirNeighbours) {
  // Ethane staggered: the second carbon's first hydrogen half a turn from
  // the first carbon's.
  const Conformer ethane = explicit_conformer(testing::laid_out("CC"));
  ASSERT_EQ(ethane.atoms.size(), 8u);
  auto h0 = hydrogens_of(ethane, id(0)), h1 = hydrogens_of(ethane, id(1));
  ASSERT_EQ(h0.size(), 3u);
  ASSERT_EQ(h1.size(), 3u);
  const std::vector<P3> pe = points(ethane);
  EXPECT_NEAR(std::abs(embed3d::signed_torsion(pe, h0[0], 0, 1, h1[0])), 180.0, 1e-6);
  // The last refinement leaves the lengths within a few thousandths.
  for (const std::size_t h : h1) EXPECT_NEAR(distance(ethane.atoms[1], ethane.atoms[h]), 1.09, 0.005);

  // Ethylene: all hydrogens in one plane; allene: the ends a quarter turn apart.
  const Conformer ethylene = explicit_conformer(testing::laid_out("C=C"));
  const std::vector<P3> py = points(ethylene);
  h0 = hydrogens_of(ethylene, id(0)), h1 = hydrogens_of(ethylene, id(1));
  for (const std::size_t h : h1) {
    const double t = std::abs(embed3d::signed_torsion(py, h0[0], 0, 1, h));
    EXPECT_TRUE(t < 1e-6 || std::abs(t - 180.0) < 1e-6) << t;
  }
  const Conformer allene = explicit_conformer(testing::laid_out("C=C=C"));
  const std::vector<P3> pa = points(allene);
  h0 = hydrogens_of(allene, id(0)), h1 = hydrogens_of(allene, id(2));
  ASSERT_EQ(h1.size(), 2u);
  for (const std::size_t h : h1) EXPECT_NEAR(std::abs(embed3d::signed_torsion(pa, h0[0], 0, 2, h)), 90.0, 1e-6);

  // Acetylene: one hydrogen per carbon, straight on.
  const Conformer acetylene = explicit_conformer(testing::laid_out("C#C"));
  ASSERT_EQ(acetylene.atoms.size(), 4u);
  const P3 axis = at(acetylene.atoms[1]) - at(acetylene.atoms[0]);
  const P3 out = at(acetylene.atoms[hydrogens_of(acetylene, id(1))[0]]) - at(acetylene.atoms[1]);
  EXPECT_NEAR(embed3d::dot(axis, out) / (embed3d::norm(axis) * embed3d::norm(out)), 1.0, 1e-9);
}

TEST(Conformer, PeroxideHydrogensTakeTheGaucheTorsion) {
  // The oxygen visited second turns its hydrogen against the first one's;
  // the last refinement, which sets no torsion about single bonds, leaves
  // it within a few degrees.
  const Conformer peroxide = explicit_conformer(testing::laid_out("OO"));
  ASSERT_EQ(peroxide.atoms.size(), 4u);
  const auto h0 = hydrogens_of(peroxide, id(0)), h1 = hydrogens_of(peroxide, id(1));
  ASSERT_EQ(h0.size(), 1u);
  ASSERT_EQ(h1.size(), 1u);
  EXPECT_NEAR(embed3d::signed_torsion(points(peroxide), h1[0], 1, 0, h0[0]), -112.0, 5.0);
  EXPECT_NEAR(distance(peroxide.atoms[1], peroxide.atoms[h1[0]]), 0.96, 0.005);

  // Hydrazine sets its lone pairs (opposite the sum of each nitrogen's
  // bonds) a quarter turn apart, the same way round.
  const Conformer hydrazine = explicit_conformer(testing::laid_out("NN"));
  ASSERT_EQ(hydrazine.atoms.size(), 6u);
  std::vector<P3> p = points(hydrazine);
  for (const std::uint32_t n : {0u, 1u}) {
    P3 sum{};
    const P3 centre = p[n];
    sum = sum + unit(p[1 - n] - centre);
    for (const std::size_t h : hydrogens_of(hydrazine, id(n))) sum = sum + unit(p[h] - centre);
    p.push_back(centre - sum);
  }
  EXPECT_NEAR(embed3d::signed_torsion(p, 7, 1, 0, 6), -90.0, 5.0);
}

TEST(Conformer, SeparateStructuresStandSideBySide) {
  const Conformer two = explicit_conformer(testing::laid_out("C.C"));
  ASSERT_EQ(two.atoms.size(), 10u);
  auto span = [&](AtomId carbon) {
    std::vector<std::size_t> members = hydrogens_of(two, carbon);
    members.push_back(carbon.index);
    double lo = 1e300, hi = -1e300, y = 0.0, z = 0.0;
    for (const std::size_t k : members) {
      lo = std::min(lo, two.atoms[k].x);
      hi = std::max(hi, two.atoms[k].x);
      y += two.atoms[k].y;
      z += two.atoms[k].z;
    }
    EXPECT_NEAR(y, 0.0, 1e-9);
    EXPECT_NEAR(z, 0.0, 1e-9);
    return std::pair{lo, hi};
  };
  const auto [lo0, hi0] = span(id(0));
  const auto [lo1, hi1] = span(id(1));
  EXPECT_EQ(lo0, 0.0);
  EXPECT_NEAR(lo1, hi0 + 4.0, 1e-9);
  EXPECT_GT(hi1, lo1);
}

TEST(Conformer, RecordsOfTheModel) {
  // [13CH3][NH3+] with an explicit deuterium on the carbon, and a hydrogen
  // bond from the nitrogen's drawn hydrogen to a water.
  testing::Drawing d;
  const AtomId c = d.isotope(6, 13, 0, 0), n = d.atom(7, 19.2, 0), dh = d.isotope(1, 2, -9.6, 16.6);
  const AtomId h = d.atom(1, 28.8, 16.6), o = d.atom(8, 38.4, 33.2);
  d.atom_at(n).charge = 1;
  d.bond(c, n);
  d.bond(c, dh);
  d.bond(n, h);
  d.bond(h, o, BondOrder::Hydrogen);
  const Conformer model = explicit_conformer(d.m);
  // Molecule atoms first, then 2 + 2 + 2 added hydrogens (C, N, O).
  ASSERT_EQ(model.atoms.size(), 11u);
  EXPECT_EQ(model.atoms[0].isotope, 13);
  EXPECT_EQ(model.atoms[0].source, c);
  EXPECT_EQ(model.atoms[1].charge, 1);
  EXPECT_EQ(model.atoms[2].isotope, 2);
  EXPECT_EQ(model.atoms[3].element, 1);
  EXPECT_EQ(model.atoms[3].parent, std::nullopt);  // drawn, not added
  for (std::size_t k = 5; k < 11; ++k) {
    EXPECT_EQ(model.atoms[k].element, 1);
    EXPECT_EQ(model.atoms[k].source, std::nullopt);
    EXPECT_EQ(model.atoms[k].isotope, std::nullopt);
    EXPECT_EQ(model.atoms[k].charge, 0);
    ASSERT_TRUE(model.atoms[k].parent);
  }
  // The hydrogen bond is not a model bond; the three drawn bonds come first.
  ASSERT_EQ(model.bonds.size(), 3u + 6u);
  EXPECT_EQ(model.bonds[0].first, 0u);
  EXPECT_EQ(model.bonds[0].second, 1u);
  for (const PlacedBond& b : model.bonds) EXPECT_FALSE((b.first == 3 && b.second == 4) || (b.first == 4 && b.second == 3));
  EXPECT_EQ(model.bonds[3].first, 0u);
  EXPECT_EQ(model.bonds[3].order, BondOrder::Single);
}

TEST(Conformer, EmptyMoleculeGivesEmptyModel) {
  const Conformer none = explicit_conformer(Molecule{});
  EXPECT_TRUE(none.atoms.empty());
  EXPECT_TRUE(none.bonds.empty());
}

// ---- Reading the model back ------------------------------------------------------

// A configuration in a form that does not depend on the neighbour order:
// neighbours sorted (the implicit hydrogen first) and the parity adjusted.
std::pair<std::vector<std::optional<AtomId>>, std::uint8_t> normalised(const stereo::Chirality& c) {
  std::vector<std::optional<AtomId>> n = c.neighbors;
  std::uint8_t parity = c.parity;
  for (std::size_t i = 0; i < n.size(); ++i)
    for (std::size_t j = 0; j + 1 < n.size() - i; ++j)
      if (n[j + 1] < n[j]) {
        std::swap(n[j], n[j + 1]);
        parity ^= 1;
      }
  return {n, parity};
}

std::vector<Atom3> atoms_of(const Conformer& model) {
  std::vector<Atom3> atoms;
  for (const Placed& a : model.atoms) {
    Atom3 x;
    x.x = a.x, x.y = a.y, x.z = a.z;
    x.element = a.element;
    x.isotope = a.isotope;
    atoms.push_back(x);
  }
  return atoms;
}

// ---- The geometric rule any reader of the file applies ---------------------------

// Bonds within the bond perception's tolerance (and not absurdly short), and
// no other pair close enough to be perceived as bonded.
void expect_distances_read_as_drawn(const Conformer& model) {
  const std::size_t n = model.atoms.size();
  std::vector<std::vector<char>> bonded(n, std::vector<char>(n, 0));
  auto reach = [&](std::size_t i, std::size_t j) {
    return covalent_radius(model.atoms[i].element) + covalent_radius(model.atoms[j].element);
  };
  for (const PlacedBond& b : model.bonds) {
    bonded[b.first][b.second] = bonded[b.second][b.first] = 1;
    const double d = distance(model.atoms[b.first], model.atoms[b.second]);
    EXPECT_LE(d, reach(b.first, b.second) + 0.45) << "bond " << b.first << "-" << b.second;
    EXPECT_GE(d, reach(b.first, b.second) * 0.75) << "bond " << b.first << "-" << b.second;
  }
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) {
      if (bonded[i][j]) continue;
      const double d = distance(model.atoms[i], model.atoms[j]);
      const bool hydrogens = model.atoms[i].element == 1 && model.atoms[j].element == 1;
      EXPECT_TRUE(d > reach(i, j) + 0.45 || (hydrogens && d >= 0.85)) << "contact " << i << "-" << j << " " << d;
    }
}

// The model point standing for a listed neighbour of a centre: the atom,
// else the hydrogen added to the centre, else the lone pair (opposite the
// sum of the other bond directions).
P3 neighbour_point(const Conformer& model, AtomId centre, const std::vector<std::optional<AtomId>>& listed,
                   std::size_t k) {
  if (listed[k]) return at(model.atoms[listed[k]->index]);
  const std::vector<std::size_t> h = hydrogens_of(model, centre);
  if (!h.empty()) return at(model.atoms[h[0]]);
  const P3 c = at(model.atoms[centre.index]);
  P3 sum{};
  for (const auto& other : listed)
    if (other) sum = sum + unit(at(model.atoms[other->index]) - c);
  return c - sum;
}

// Every stated centre has the stated sense (SMILES "@": seen from the first
// neighbour the others run anticlockwise, so their signed volume about the
// first is negative in a right-handed frame), clearly off flat; every stated
// double bond keeps its references on the stated side with every pair of
// substituents across it agreeing (a twisted bond reads either way).
void expect_stereo_read_as_stated(const Conformer& model, const formats::smiles::ReadResult& stated) {
  for (const stereo::Chirality& c : stated.stereo.chiralities) {
    SCOPED_TRACE(c.centre.index);
    ASSERT_EQ(c.neighbors.size(), 4u);
    P3 q[4];
    for (std::size_t k = 0; k < 4; ++k) q[k] = neighbour_point(model, c.centre, c.neighbors, k);
    const P3 a = q[1] - q[0], b = q[2] - q[0], d = q[3] - q[0];
    const double v = embed3d::dot(a, embed3d::cross(b, d)) / (embed3d::norm(a) * embed3d::norm(b) * embed3d::norm(d));
    EXPECT_GT(std::abs(v), 0.1);
    EXPECT_EQ(v < 0.0, c.parity == 1) << v;
  }
  const std::vector<P3> p = points(model);
  for (const geom_ez::Constraint& c : stated.stereo.constraints) {
    SCOPED_TRACE(::testing::Message() << c.first.index << "=" << c.second.index);
    const auto substituents = [&](AtomId end, AtomId across) {
      std::vector<std::size_t> out;
      for (const PlacedBond& b : model.bonds) {
        const std::size_t far = b.first == end.index ? b.second : b.second == end.index ? b.first : across.index;
        if (far != across.index) out.push_back(far);
      }
      return out;
    };
    const std::size_t ref_first = c.first_ref.index, ref_second = c.second_ref.index;
    for (const std::size_t x : substituents(c.first, c.second))
      for (const std::size_t y : substituents(c.second, c.first)) {
        const bool cis = c.cis == ((x == ref_first) == (y == ref_second));
        const double t = std::abs(embed3d::signed_torsion(p, x, c.first.index, c.second.index, y));
        EXPECT_TRUE(cis ? t <= 60.0 : t >= 120.0) << x << " " << y << " torsion " << t;
      }
  }
}

TEST(Conformer, BridgedCagedAndLargeRingModelsReadAsStated) {
  for (const char* smiles : {
           // bridged bicycles with stated centres
           "CC1(C)[C@@H]2CC[C@@]1(C)[C@H](N)C2",
           "C1C[C@@H]2C[C@H]1[C@H]([C@H]2NS(=O)(=O)C3=CC=CC4=C3N=S=N4)CO",
           // cages whose first models fell apart: a hydrogen inside the cage
           "ClC12CC3CC(CC(C3)C1)C2", "NC12CC3CC(CC(C3)C1)C2", "C12C3C4C1C5C2C3C45", "C1CN2CCC1CC2",
           // double bonds stated in large rings, which came out the other way or twisted
           "C1CCC/C=C/CC1", "O=C1CCCCCCC/C=C\\CCCCCCC1", "O=C1CCCCCCC/C=C/CCCCCCC1", "C1CCCCCCC/C=C/1",
           "C[C@H]1CCCC(=O)CCC/C=C/c2cc(O)cc(O)c2C(=O)O1"}) {
    SCOPED_TRACE(smiles);
    const auto stated = formats::smiles::read_with_geometry(smiles);
    ASSERT_TRUE(stated);
    const Conformer model = explicit_conformer(testing::laid_out(smiles));
    EXPECT_TRUE(model.notes.empty());
    expect_distances_read_as_drawn(model);
    expect_stereo_read_as_stated(model, *stated);
  }
}

TEST(Conformer, StructureThatCannotBeBuiltSaysSo) {
  // Both bridgeheads of a norbornane turned the same way would need one
  // inside the bicycle: no model shows every stated centre, and the note
  // names the one it does not show. The camphor ester's bridgehead used to
  // sit turned inside with its neighbours' volume of the stated sign, and
  // no note.
  struct Case {
    const char* smiles;
    const char* note;
  };
  const Case cases[] = {
      {"C1C[C@H]2C[C@H]1[C@H]([C@H]2NS(=O)(=O)C3=CC=CC4=C3N=S=N4)CO",
       "Kelvane could not build a 3D model that reads back as drawn (1 of the stated configurations not shown: C3)."},
      {"CCN(CC)S(=O)(=O)C[C@@]12CC[C@H](C[C@H]1OC(=O)[C@@]1(Sc3ccccc3)CN1)C2(C)C",
       "Kelvane could not build a 3D model that reads back as drawn (1 of the stated configurations not shown: C13)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    const Conformer model = explicit_conformer(testing::laid_out(c.smiles));
    ASSERT_EQ(model.notes.size(), 1u);
    EXPECT_EQ(model.notes[0], c.note);
  }
}

// ---- The molecule's own local geometry ----------------------------------------------

// The model's bonds looked up by atom.
struct Bonded {
  const Conformer& model;
  std::vector<std::vector<std::size_t>> adj = neighbours_in(model);

  BondOrder order(std::size_t a, std::size_t b) const {
    for (const PlacedBond& bond : model.bonds)
      if ((bond.first == a && bond.second == b) || (bond.first == b && bond.second == a)) return bond.order;
    return BondOrder::Hydrogen;
  }
  bool any_order(std::size_t a, BondOrder wanted) const {
    return std::any_of(adj[a].begin(), adj[a].end(), [&](std::size_t x) { return order(a, x) == wanted; });
  }
  // A triple bond or two double bonds: no plane to speak of.
  bool linear(std::size_t a) const {
    const auto doubles =
        std::count_if(adj[a].begin(), adj[a].end(), [&](std::size_t x) { return order(a, x) == BondOrder::Double; });
    return any_order(a, BondOrder::Triple) || doubles >= 2;
  }
  bool carbonyl(std::size_t c) const {
    return model.atoms[c].element == 6 && std::any_of(adj[c].begin(), adj[c].end(), [&](std::size_t x) {
             return (model.atoms[x].element == 8 || model.atoms[x].element == 16) && order(c, x) == BondOrder::Double;
           });
  }
  bool amide_nitrogen(std::size_t a) const {
    return model.atoms[a].element == 7 && adj[a].size() == 3 &&
           std::all_of(adj[a].begin(), adj[a].end(), [&](std::size_t x) { return order(a, x) == BondOrder::Single; }) &&
           std::any_of(adj[a].begin(), adj[a].end(), [&](std::size_t x) { return carbonyl(x); });
  }

  void expect_flat_centre(const std::vector<P3>& p, std::size_t a) const {
    const P3 normal = embed3d::cross(p[adj[a][1]] - p[adj[a][0]], p[adj[a][2]] - p[adj[a][0]]);
    EXPECT_LT(std::abs(embed3d::dot(p[a] - p[adj[a][0]], normal)) / embed3d::norm(normal), 0.05) << "centre " << a;
  }
  // Every pair of substituents across the bond within 5 degrees of one plane.
  void expect_flat_bond(const std::vector<P3>& p, std::size_t a, std::size_t b) const {
    for (const std::size_t x : adj[a])
      for (const std::size_t y : adj[b]) {
        if (x == b || y == a || x == y) continue;
        const double t = std::abs(embed3d::signed_torsion(p, x, a, b, y));
        EXPECT_LT(std::min(t, 180.0 - t), 5.0) << x << "-" << a << "-" << b << "-" << y;
      }
  }
};

// Bonds at their chosen lengths; carbons and nitrogens with a double or
// aromatic bond in the plane of their three neighbours; every pair of
// substituents across a double bond in one plane; no two heavy atoms three
// or more bonds apart closer than 2.5 Angstrom.
void expect_local_geometry(const Molecule& m, const Conformer& model) {
  const std::vector<P3> p = points(model);
  const std::vector<double> lengths = ideal_lengths(m, model);
  for (std::size_t k = 0; k < model.bonds.size(); ++k) {
    const PlacedBond& b = model.bonds[k];
    EXPECT_NEAR(embed3d::norm(p[b.first] - p[b.second]), lengths[k], 0.05) << "bond " << b.first << "-" << b.second;
  }
  const std::size_t n = m.atom_count();
  const Bonded bonded{model};
  for (std::size_t a = 0; a < n; ++a) {
    const std::uint8_t e = model.atoms[a].element;
    if ((e == 6 || e == 7) && bonded.adj[a].size() == 3 &&
        (bonded.any_order(a, BondOrder::Double) || bonded.any_order(a, BondOrder::Aromatic)))
      bonded.expect_flat_centre(p, a);
  }
  for (const PlacedBond& b : model.bonds)
    if (b.order == BondOrder::Double && b.first < n && b.second < n && !bonded.linear(b.first) &&
        !bonded.linear(b.second))
      bonded.expect_flat_bond(p, b.first, b.second);
  for (std::size_t a = 0; a < model.atoms.size(); ++a) {
    if (model.atoms[a].element == 1) continue;
    std::vector<char> within_two(model.atoms.size(), 0);
    within_two[a] = 1;
    for (const std::size_t x : bonded.adj[a]) {
      within_two[x] = 1;
      for (const std::size_t y : bonded.adj[x]) within_two[y] = 1;
    }
    for (std::size_t b = a + 1; b < model.atoms.size(); ++b) {
      if (model.atoms[b].element != 1 && !within_two[b]) {
        EXPECT_GE(embed3d::norm(p[a] - p[b]), 2.5) << "atoms " << a << " and " << b;
      }
    }
  }
}

// Amide nitrogens flat and every pair across an amide C-N bond in one
// plane: true of plain amides, not of strained ones (a fused beta-lactam).
void expect_flat_amides(const Conformer& model) {
  const std::vector<P3> p = points(model);
  const Bonded bonded{model};
  for (std::size_t a = 0; a < model.atoms.size(); ++a) {
    if (!bonded.amide_nitrogen(a)) continue;
    bonded.expect_flat_centre(p, a);
    for (const std::size_t c : bonded.adj[a])
      if (bonded.carbonyl(c)) bonded.expect_flat_bond(p, c, a);
  }
}

// The model of a SMILES, checked: no note, the molecule's local geometry,
// and read back with its bonds and its stated configurations.
Conformer expect_sound_model(const char* smiles) {
  const auto stated = formats::smiles::read_with_geometry(smiles);
  EXPECT_TRUE(stated);
  if (!stated) return {};
  const Molecule drawn = testing::laid_out(smiles);
  Conformer model = explicit_conformer(drawn);
  EXPECT_TRUE(model.notes.empty());
  expect_local_geometry(drawn, model);
  expect_distances_read_as_drawn(model);
  expect_stereo_read_as_stated(model, *stated);
  return model;
}

TEST(Conformer, ModelsHaveTheLocalGeometryOfTheMolecule) {
  for (const char* smiles : {
           "C/C=C\\C", "C/C=C/C", "F/C=C\\Cl", "OC(=O)/C=C/C(=O)O",  // Z and E alkenes
           "O=C1CCC(=O)N1", "CC(=O)N(C)C", "CC(=O)Nc1ccc(O)cc1",     // amides
           "c1ccsc1", "c1ccc(cc1)-c1cccs1", "c1ccc2sccc2c1",         // thiophenes beside benzene
           "CC(C)N(C(C)C)C(=S)/N=C\\1/N(C(=O)N(S1)C)C",            // two sulfurs a bond apart from meeting
           "[NH3][Pt]([NH3])(Cl)Cl", "[NH3][Co+3]([NH3])([NH3])([NH3])([NH3])[NH3]",  // metal complexes
           "c1ccccc1[N+](=O)[O-]", "N[C@@H](C)C(=O)O", "CS(=O)(=O)Nc1ccccc1"}) {
    SCOPED_TRACE(smiles);
    expect_flat_amides(expect_sound_model(smiles));
  }
}

// Reads a model back as 3D points and compares with the molecule it was
// built from: the same atoms, bonds and hydrogen counts, and every
// configuration the SMILES states found again with the same sense.
void expect_points_read_as_stated(const Molecule& drawn, const Conformer& model,
                                  const formats::smiles::ReadResult& stated) {
  auto read = read_points(atoms_of(model), std::nullopt);
  ASSERT_TRUE(read) << read.error();
  const Molecule& back = read->molecule;
  ASSERT_EQ(back.atom_count(), drawn.atom_count());
  ASSERT_EQ(back.bond_count(), drawn.bond_count());
  for (const AtomId a : drawn.atom_ids()) {
    SCOPED_TRACE(a.index);
    EXPECT_EQ(back.atom(a)->element, drawn.atom(a)->element);
    EXPECT_EQ(back.neighbors(a).size(), drawn.neighbors(a).size());
    EXPECT_EQ(valence::implicit_hydrogens(back, a), valence::implicit_hydrogens(drawn, a));
  }
  std::map<AtomId, std::pair<std::vector<std::optional<AtomId>>, std::uint8_t>> found;
  for (const stereo::Chirality& c : read->stereochemistry.chiralities) found[c.centre] = normalised(c);
  for (const stereo::Chirality& c : stated.stereo.chiralities) {
    SCOPED_TRACE(c.centre.index);
    ASSERT_TRUE(found.count(c.centre));
    EXPECT_EQ(found[c.centre], normalised(c));
  }
  for (const geom_ez::Constraint& c : stated.stereo.constraints) {
    const auto same = std::find_if(read->stereochemistry.constraints.begin(), read->stereochemistry.constraints.end(),
                                   [&](const geom_ez::Constraint& r) {
                                     return (r.first == c.first && r.second == c.second) ||
                                            (r.first == c.second && r.second == c.first);
                                   });
    ASSERT_NE(same, read->stereochemistry.constraints.end()) << c.first.index << "=" << c.second.index;
    // Same references: same flag; one reference swapped: the opposite.
    const bool ends_swapped = same->first != c.first;
    const AtomId ref_first = ends_swapped ? same->second_ref : same->first_ref;
    const AtomId ref_second = ends_swapped ? same->first_ref : same->second_ref;
    const bool flips = (ref_first != c.first_ref) != (ref_second != c.second_ref);
    EXPECT_EQ(same->cis != flips, c.cis);
  }
}

// The model of a SMILES: its geometry, and read back as stated.
void expect_reads_back(const std::string& smiles) {
  SCOPED_TRACE(smiles);
  const auto stated = formats::smiles::read_with_geometry(smiles);
  ASSERT_TRUE(stated);
  const Molecule drawn = testing::laid_out(smiles);
  const Conformer model = explicit_conformer(drawn);
  expect_distances_read_as_drawn(model);
  expect_stereo_read_as_stated(model, *stated);
  expect_local_geometry(drawn, model);
  expect_points_read_as_stated(drawn, model, *stated);
}

TEST(Conformer, StatedStereoReadsBack) {
  for (const char* smiles : {"N[C@@H](C)C(=O)O", "N[C@H](C)C(=O)O", "F[C@H](Cl)Br", "F[C@@H](Cl)Br", "C/C=C/C",
                             "C/C=C\\C", "C[C@@H]1CCC[C@H](O)C1", "F/C=C/C=C\\Cl",
                             "C[C@]12CC[C@H]3[C@H]([C@@H]1CC[C@@H]2O)CCC4=CC(=O)CC[C@]34C",
                             "CN1CC[C@]23[C@@H]4[C@H]1CC5=C2C(=C(C=C5)O)O[C@H]3[C@H](C=C4)O",
                             "C[C@@H]1CC[C@H]2[C@H](C)C(=O)O[C@@H]3O[C@@]4(C)CC[C@@H]1[C@]32OO4",
                             "OC[C@H]1O[C@@](CO)(O[C@H]2O[C@H](CO)[C@@H](O)[C@H](O)[C@H]2O)[C@@H](O)[C@@H]1O",
                             "C12C3C4C1C5C2C3C45"})
    expect_reads_back(smiles);
}

TEST(Conformer, DrugLikeSetReadsBack) {
  const std::vector<std::string> set = testing::drug_like_smiles();
  ASSERT_FALSE(set.empty());
  for (const std::string& smiles : set) {
    // Bonds to metals and ionic salts read back with other charges, and an
    // azide's or N-oxide's charges may land on the other atom: structures
    // whose reading from points is not unique are left to their own tests.
    if (smiles.find("Pt") != std::string::npos || smiles.find("Li+") != std::string::npos ||
        smiles.find("N=[N+]=[N-]") != std::string::npos || smiles.find("[n+]1[O-]") != std::string::npos)
      continue;
    expect_reads_back(smiles);
  }
}

// ---- Strained rings, cages and metal centres ---------------------------------------------

TEST(Conformer, StrainedRingsAndCagesKeepTheirBondLengths) {
  // The angles of small rings and cages come from their own geometry, so
  // that no bond is squeezed or stretched to meet an angle it cannot have,
  // and no pair across a ring of four comes near enough to read as bonded.
  for (const char* smiles : {
           // bicyclo[1.1.1]pentanes
           "C1C2CC1C2", "OC(=O)C12CC(C1)(C2)C(O)=O", "CC12CC(C1)(C2)C", "NC12CC(C1)(C2)c1ccccc1",
           "c1ccccc1C12CC(C1)(C2)c1ccccc1", "OC(=O)C12CC(C1)(C2)N", "CC(=O)NC12CC(C1)(C2)C(F)(F)F",
           "FC12CC(C1)(C2)Br",
           // [1.1.1]propellane, bicyclo[1.1.0]butane, cubanes, a spiro and plain small rings
           "C1C23CC12C3", "C1C2C1C2", "C12C3C4C1C5C2C3C45", "OC(=O)C12C3C4C1C5C2C3C45", "C1CC2(C1)CC2",
           "C[C@@H]1O[C@H]1C", "C[C@H]1CN1", "O=C1CCN1"}) {
    SCOPED_TRACE(smiles);
    expect_sound_model(smiles);
  }
  // The two triangles of bicyclo[1.1.0]butane fold about their shared bond
  // (about 98 degrees between the far corners), as the bond's other
  // neighbour, a hydrogen, leaves room for.
  const Conformer butane = explicit_conformer(testing::laid_out("C1C2C1C2"));
  const double fold = std::acos(embed3d::dot(unit(at(butane.atoms[0]) - at(butane.atoms[1])),
                                             unit(at(butane.atoms[3]) - at(butane.atoms[1])))) *
                      180.0 / std::numbers::pi;
  EXPECT_NEAR(fold, 98.0, 5.0);
}

TEST(Conformer, BicyclobutaneCentralBondWhateverItsBridgeheadsCarry) {
  // The bond the two triangles share is about 1.50 A. Substituents on both
  // bridgeheads settled in the fold between the triangles stretched it to
  // 1.62 A; a nitrile and a phenyl squeezed it to 1.42 A.
  struct Case {
    const char* smiles;
    std::size_t first, second;
  };
  for (const Case& c : {Case{"C1C2C1C2", 1, 2}, Case{"CC12CC1(C)C2", 1, 3}, Case{"OC(=O)C12CC1(C2)C(O)=O", 3, 5},
                        Case{"N#CC12CC1(C2)c1ccccc1", 2, 4}, Case{"CC12CC1C2", 1, 3},
                        Case{"C12(C(=O)OC)CC1(C2)C(=O)OC", 0, 6}, Case{"OC12CC1(C2)c1ccccc1", 1, 3}}) {
    SCOPED_TRACE(c.smiles);
    const Conformer model = expect_sound_model(c.smiles);
    ASSERT_GT(model.atoms.size(), c.second);
    EXPECT_NEAR(distance(model.atoms[c.first], model.atoms[c.second]), 1.50, 0.03);
  }
}

TEST(Conformer, ModelsOnceNotedAreBuiltAsDrawn) {
  // Dieldrin as stated holds a trans-fused epoxide, whose carbons sit a
  // little beyond the face of their other three neighbours: that was taken
  // for a centre turned inside, and the models built to mend it squeezed the
  // C=C to 1.43 A and two hydrogens to 1.52 A, with a note. The bridged
  // enediyne, drawn with its cyanomethyl beside the hydroxyl, closed its
  // ring onto its own bridge (79 degrees at C11, C10 1.88 A from C12) and
  // read back as a polyradical. Aztreonam's oxime came out twisted from
  // every start its drawing gave, with a note that it could not be built.
  // The bridgeheads of a bicyclo[1.1.0]butane stand beyond a face of their
  // neighbours by their nature, and a stated one was noted as not shown.
  for (const char* smiles : {"C1[C@@H]2[C@H]3[C@@H]([C@H]1[C@@H]4[C@@H]2O4)[C@]5(C(=C([C@@]3(C5(Cl)Cl)Cl)Cl)Cl)Cl",
                             "C1CC2COC3(C24CCCC3(C#C/C=C\\C#CC4C1)O)CC#N",
                             "C[C@@H]1[C@H](NC(=O)/C(=N\\OC(C)(C)C(=O)O)c2csc(N)n2)C(=O)N1S(=O)(=O)O",
                             "C[C@]12C[C@H]1C2"}) {
    SCOPED_TRACE(smiles);
    const auto stated = formats::smiles::read_with_geometry(smiles);
    ASSERT_TRUE(stated);
    const Molecule drawn = testing::laid_out(smiles);
    const Conformer model = explicit_conformer(drawn);
    EXPECT_TRUE(model.notes.empty());
    expect_distances_read_as_drawn(model);
    expect_points_read_as_stated(drawn, model, *stated);
    const auto read = read_points(atoms_of(model), std::nullopt);
    ASSERT_TRUE(read);
    for (const BondId b : drawn.bond_ids()) {
      const Bond& bond = *drawn.bond(b);
      const auto again = read->molecule.bond_between(bond.first, bond.second);
      ASSERT_TRUE(again);
      EXPECT_EQ(read->molecule.bond(*again)->order, bond.order) << bond.first.index << "-" << bond.second.index;
    }
    const Bonded bonded{model};
    const std::vector<P3> p = points(model);
    // Double bonds at their length (C=C 1.34 A, but in an aromatic ring).
    const std::vector<double> lengths = ideal_lengths(drawn, model);
    for (std::size_t k = 0; k < model.bonds.size(); ++k) {
      const PlacedBond& b = model.bonds[k];
      if (b.order == BondOrder::Double) {
        EXPECT_NEAR(embed3d::norm(p[b.first] - p[b.second]), lengths[k], 0.04) << b.first << "=" << b.second;
      }
    }
    for (std::size_t i = 0; i < p.size(); ++i)
      for (std::size_t j = i + 1; j < p.size(); ++j) {
        if (model.atoms[i].element == 1 && model.atoms[j].element == 1) {
          EXPECT_GE(embed3d::norm(p[i] - p[j]), 1.75);
        }
      }
    // No angle at a four-bonded carbon folded shut, but within a ring of
    // three or four (the CCl2 bridge of dieldrin's norbornene spans 92).
    for (std::size_t c = 0; c < drawn.atom_count(); ++c) {
      const std::vector<std::size_t>& around = bonded.adj[c];
      if (model.atoms[c].element != 6 || around.size() != 4) continue;
      for (const std::size_t a : around)
        for (const std::size_t b : around) {
          const bool small_ring =
              bonded.order(a, b) != BondOrder::Hydrogen ||
              std::any_of(bonded.adj[a].begin(), bonded.adj[a].end(),
                          [&](std::size_t x) { return x != c && bonded.order(x, b) != BondOrder::Hydrogen; });
          if (a >= b || small_ring) continue;
          const double cosine = embed3d::dot(unit(p[a] - p[c]), unit(p[b] - p[c]));
          EXPECT_GE(std::acos(cosine) * 180.0 / std::numbers::pi, 88.0) << a << "-" << c << "-" << b;
        }
    }
  }
}

TEST(Conformer, FullereneIsACurvedCageOfAromaticBonds) {
  const char* c60 =
      "c12c3c4c5c1c1c6c7c2c2c8c3c3c9c4c4c%10c5c5c1c1c6c6c%11c7c2c2c7c8c3c3c8c9c4c4c9c%10c5c5c1c1c6c6c%11c2c2c7c3c3c8c4c4"
      "c9c5c1c1c6c2c3c41";
  const Molecule drawn = testing::laid_out(c60);
  const Conformer model = explicit_conformer(drawn);
  ASSERT_EQ(model.atoms.size(), 60u);
  EXPECT_TRUE(model.notes.empty());
  const std::vector<double> lengths = ideal_lengths(drawn, model);
  for (std::size_t k = 0; k < model.bonds.size(); ++k) {
    EXPECT_NEAR(lengths[k], 1.39, 0.01);
    EXPECT_NEAR(distance(model.atoms[model.bonds[k].first], model.atoms[model.bonds[k].second]), lengths[k], 0.05);
  }
  // Every atom on one sphere, about 3.5 Angstrom from the centre.
  P3 centre{};
  for (const Placed& a : model.atoms) centre = centre + at(a) / 60.0;
  for (const Placed& a : model.atoms) EXPECT_NEAR(embed3d::norm(at(a) - centre), 3.5, 0.1);
  expect_distances_read_as_drawn(model);
}

// The angles between the ligands of the atom at `metal`, ascending.
std::vector<double> ligand_angles(const Conformer& model, std::size_t metal) {
  const std::vector<std::size_t> ligands = neighbours_in(model)[metal];
  std::vector<double> out;
  const P3 m = at(model.atoms[metal]);
  for (std::size_t i = 0; i < ligands.size(); ++i)
    for (std::size_t j = i + 1; j < ligands.size(); ++j)
      out.push_back(std::acos(std::clamp(embed3d::dot(unit(at(model.atoms[ligands[i]]) - m),
                                                      unit(at(model.atoms[ligands[j]]) - m)),
                                         -1.0, 1.0)) *
                    180.0 / std::numbers::pi);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Conformer, MetalCentresTakeTheirShapes) {
  // Square planar: two trans pairs, the rest at right angles. Linear. An
  // octahedron: three trans pairs and twelve right angles. A trigonal
  // bipyramid: one axial pair, three equatorial angles of 120 and six right
  // angles. Tetrahedral: six angles near 109.5. Open: the oxidation state,
  // the element or an alkene bonded at both ends leaves the shape to the
  // angles the model is built with, which for four ligands are not square
  // planar.
  enum class Shape { SquarePlanar, Tetrahedral, Linear, Octahedral, Bipyramid, Open };
  struct Case {
    const char* smiles;
    std::size_t metal;
    Shape shape;
  };
  const Case cases[] = {
      {"N[Pt](N)(Cl)Cl", 1, Shape::SquarePlanar},
      {"[NH3][Pt]([NH3])(Cl)Cl", 1, Shape::SquarePlanar},
      {"Cl[Pt-2](Cl)(Cl)Cl", 1, Shape::SquarePlanar},
      {"Br[Pt](Br)([NH3])[NH3]", 1, Shape::SquarePlanar},
      {"O=C1O[Pt]([NH3])([NH3])OC(=O)C12CCC2", 3, Shape::SquarePlanar},  // carboplatin: the chelate cis
      {"Cl[Pd](Cl)([P](c1ccccc1)(c1ccccc1)c1ccccc1)[P](c1ccccc1)(c1ccccc1)c1ccccc1", 1, Shape::SquarePlanar},
      {"I[Pd](I)([P](C)(C)C)[P](C)(C)C", 1, Shape::SquarePlanar},
      {"Cl[Pd]1([P](C)(C)C)[Cl][Pd](Cl)([P](C)(C)C)[Cl]1", 1, Shape::SquarePlanar},  // each bridging chloride shared
      {"O=C=[Rh]1(=C=O)[Cl][Rh](=C=O)(=C=O)[Cl]1", 2, Shape::SquarePlanar},
      {"Cl[Au-](Cl)(Cl)Cl", 1, Shape::SquarePlanar},
      {"Cl[Ir]([C-]#[O+])([P](c1ccccc1)(c1ccccc1)c1ccccc1)[P](c1ccccc1)(c1ccccc1)c1ccccc1", 1, Shape::SquarePlanar},
      {"Cl[Ir](=C=O)([P](c1ccccc1)(c1ccccc1)c1ccccc1)[P](c1ccccc1)(c1ccccc1)c1ccccc1", 1, Shape::SquarePlanar},
      {"Cl[Rh]([P](c1ccccc1)(c1ccccc1)c1ccccc1)([P](c1ccccc1)(c1ccccc1)c1ccccc1)[P](c1ccccc1)(c1ccccc1)c1ccccc1", 1,
       Shape::SquarePlanar},
      {"C[Hg]Cl", 1, Shape::Linear},
      {"Clc1ccc(cc1)[Hg]Cl", 7, Shape::Linear},
      {"CC[Zn]CC", 2, Shape::Linear},
      {"Cl[Au][P](c1ccccc1)(c1ccccc1)c1ccccc1", 1, Shape::Linear},
      {"N#C[Ag-]C#N", 2, Shape::Linear},
      {"Cl[Cu-]Cl", 1, Shape::Linear},
      {"O=C=[Mo](=C=O)(=C=O)(=C=O)(=C=O)=C=O", 2, Shape::Octahedral},
      {"O=C=[W](=C=O)(=C=O)(=C=O)(=C=O)=C=O", 2, Shape::Octahedral},
      {"N[Co+3](N)(N)(N)(N)[OH+]C(=O)C(F)(F)F.[O-][N+]([O-])=O", 1, Shape::Octahedral},
      {"O=C=[Fe](=C=O)(=C=O)(=C=O)=C=O", 2, Shape::Bipyramid},
      {"[O+]#[C-][Fe]([C-]#[O+])([C-]#[O+])([C-]#[O+])[C-]#[O+]", 2, Shape::Bipyramid},
      {"Cl[Ni](Cl)([P](C)(C)C)[P](C)(C)C", 1, Shape::Open},                        // Ni(II): either shape
      // d10 centres, and Ni(II), Co(II), Fe(II) and Mn(II) with four halides
      {"[Pd]([P](C)(C)C)([P](C)(C)C)([P](C)(C)C)[P](C)(C)C", 0, Shape::Tetrahedral},  // Pd(0)
      {"[Pt]([P](C)(C)C)([P](C)(C)C)([P](C)(C)C)[P](C)(C)C", 0, Shape::Tetrahedral},  // Pt(0)
      {"Cl[Zn-2](Cl)(Cl)Cl", 1, Shape::Tetrahedral},
      {"[NH3][Zn+2]([NH3])([NH3])[NH3]", 1, Shape::Tetrahedral},
      {"Cl[Cd-2](Cl)(Cl)Cl", 1, Shape::Tetrahedral},
      {"I[Hg-2](I)(I)I", 1, Shape::Tetrahedral},
      {"Cl[Ni-2](Cl)(Cl)Cl", 1, Shape::Tetrahedral},
      {"Cl[Co-2](Cl)(Cl)Cl", 1, Shape::Tetrahedral},
      {"Cl[Fe-2](Cl)(Cl)Cl", 1, Shape::Tetrahedral},
      {"Br[Mn-2](Br)(Br)Br", 1, Shape::Tetrahedral},
      {"O=C=[Ni](=C=O)(=C=O)=C=O", 2, Shape::Tetrahedral},
      {"[O+]#[C-][Ni]([C-]#[O+])([C-]#[O+])[C-]#[O+]", 2, Shape::Tetrahedral},
      {"CC#N[Cu+](N#CC)(N#CC)N#CC", 3, Shape::Tetrahedral},
      {"[Ag+]([P](C)(C)C)([P](C)(C)C)([P](C)(C)C)[P](C)(C)C", 0, Shape::Tetrahedral},
      // Cu(II): square planar
      {"[NH3][Cu+2]([NH3])([NH3])[NH3]", 1, Shape::SquarePlanar},
      {"CC1=CC(C)=O[Cu]2(O1)OC(C)=CC(C)=O2", 6, Shape::SquarePlanar},  // Cu(acac)2
      {"Cl[Pt](Cl)(Cl)Cl", 1, Shape::Open},                                         // Pt(IV)
      {"Cl[Pt-]1(Cl)(Cl)C=C1", 1, Shape::Open},  // Zeise's salt: the alkene's two atoms share a site
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    const Conformer model = expect_sound_model(c.smiles);
    ASSERT_GT(model.atoms.size(), c.metal);
    const std::vector<double> a = ligand_angles(model, c.metal);
    auto count = [&](double low, double high) {
      return std::count_if(a.begin(), a.end(), [&](double x) { return x >= low && x <= high; });
    };
    switch (c.shape) {
      case Shape::SquarePlanar:
        ASSERT_EQ(a.size(), 6u);
        EXPECT_EQ(count(165.0, 180.0), 2);
        EXPECT_EQ(count(80.0, 100.0), 4);
        break;
      case Shape::Tetrahedral:
        ASSERT_EQ(a.size(), 6u);
        EXPECT_EQ(count(104.5, 114.5), 6);
        break;
      case Shape::Linear:
        ASSERT_EQ(a.size(), 1u);
        EXPECT_GE(a[0], 170.0);
        break;
      case Shape::Octahedral:
        ASSERT_EQ(a.size(), 15u);
        EXPECT_EQ(count(170.0, 180.0), 3);
        EXPECT_EQ(count(85.0, 95.0), 12);
        break;
      case Shape::Bipyramid:
        ASSERT_EQ(a.size(), 10u);
        EXPECT_EQ(count(170.0, 180.0), 1);
        EXPECT_EQ(count(115.0, 125.0), 3);
        EXPECT_EQ(count(85.0, 95.0), 6);
        break;
      case Shape::Open:
        if (a.size() == 6) {
          EXPECT_LT(a.back(), 150.0);
        }
        break;
    }
  }
}

// A ring bonded to a metal through all its atoms, read from the model's
// bonds: the metal's neighbours that are bonded to two others of them, in
// cycle order.
struct MetalRing {
  std::size_t metal = 0;
  std::vector<std::size_t> ring;
};

std::vector<MetalRing> rings_on_metals(const Conformer& model) {
  const auto adj = neighbours_in(model);
  std::vector<MetalRing> out;
  for (std::size_t m = 0; m < model.atoms.size(); ++m) {
    const std::uint8_t z = model.atoms[m].element;
    if (z == 0 || z > kMaxElement || !Element(z).is_metal()) continue;
    const std::vector<std::size_t>& around = adj[m];
    auto member = [&](std::size_t a) { return std::find(around.begin(), around.end(), a) != around.end(); };
    auto ring_neighbours = [&](std::size_t a) {
      std::vector<std::size_t> out;
      for (const std::size_t b : adj[a])
        if (b != m && member(b)) out.push_back(b);
      return out;
    };
    std::vector<char> seen(model.atoms.size(), 0);
    for (const std::size_t start : around) {
      if (seen[start] || ring_neighbours(start).size() != 2) continue;
      MetalRing r{m, {start}};
      seen[start] = 1;
      for (std::size_t at = start, before = start;;) {
        const std::vector<std::size_t> next = ring_neighbours(at);
        const std::size_t step = next[0] == before ? next[1] : next[0];
        if (step == start || seen[step] || ring_neighbours(step).size() != 2) break;
        seen[step] = 1;
        r.ring.push_back(step);
        before = at;
        at = step;
      }
      out.push_back(std::move(r));
    }
  }
  return out;
}

TEST(Conformer, RingsBondedToAMetalThroughAllTheirAtomsStayFlatAndParallel) {
  // Each ring flat with its hydrogens and substituents in its plane,
  // pointing straight out from its centre; two rings on a metal bonded to
  // nothing else parallel; a half-sandwich's other ligands on the far side
  // of the metal. Ferrocene drawn with ten iron-carbon bonds came out with
  // hydrogens inside the sandwich, 0.58 A apart. The others, in the atom
  // orders given (the metal last, first or in the middle), came out with a
  // hydrogen inside the sandwich, the rings tilted 3 to 7 degrees, or a
  // half-sandwich's carbonyls pressed against its ring.
  struct Case {
    const char* smiles;
    std::size_t rings;
  };
  const Case cases[] = {
      {"[CH]1%11[CH]2[CH]3[CH]4[CH]5%11.[CH]6%12[CH]7[CH]8[CH]9[CH]%10%12.[Fe]123456789%10", 2},
      {"[CH]1%11[CH]2[CH]3[CH]4[CH]5%11.[CH]6%12[CH]7[CH]8[CH]9[CH]%10%12.[Ru]123456789%10", 2},
      {"C[C]1%11[CH]2[CH]3[CH]4[CH]5%11.[CH]6%12[CH]7[CH]8[CH]9[CH]%10%12.[Fe]123456789%10", 2},
      {"[CH]1%11[CH]2[CH]3[CH]4[CH]5%11.[Mn]12345(C#O)(C#O)C#O", 1},
      {"[CH]1%11[CH]2[CH]3[CH]4[CH]5[CH]6%11.[Cr]123456([C-]#[O+])([C-]#[O+])[C-]#[O+]", 1},
      // Bis(benzene)chromium, molybdenum and vanadium.
      {"[CH]1%11[CH]2[CH]3[CH]4[CH]5[CH]6%11.[CH]7%12[CH]8[CH]9[CH]%10[CH]%13[CH]%14%12.[Cr]123456789%10%13%14", 2},
      {"[CH]2%90[CH]3[CH]4[CH]5[CH]6[CH]1%90.[CH]%12%91[CH]%11[CH]%10[CH]9[CH]8[CH]7%91.[Cr]35269%10147%11%128", 2},
      {"[CH]4%90[CH]5[CH]6[CH]1[CH]2[CH]3%90.[Cr]%101462%123%115789.[CH]9%91[CH]8[CH]7[CH]%12[CH]%11[CH]%10%91", 2},
      {"[Cr]%101462%123%115789.[CH]4%90[CH]5[CH]6[CH]1[CH]2[CH]3%90.[CH]9%91[CH]8[CH]7[CH]%12[CH]%11[CH]%10%91", 2},
      {"C12C3C4C5C6[Cr]34789%10%1152(C16)C1C7C8C%11C9C1%10", 2},
      {"[CH]1%11[CH]2[CH]3[CH]4[CH]5[CH]6%11.[CH]7%12[CH]8[CH]9[CH]%10[CH]%13[CH]%14%12.[Mo]123456789%10%13%14", 2},
      {"[CH]4%90[CH]5[CH]6[CH]1[CH]2[CH]3%90.[Mo]%101462%123%115789.[CH]9%91[CH]8[CH]7[CH]%12[CH]%11[CH]%10%91", 2},
      {"C12C3C4C5C6[Mo]34789%10%1152(C16)C1C7C8C%11C9C1%10", 2},
      {"[CH]1%11[CH]2[CH]3[CH]4[CH]5[CH]6%11.[CH]7%12[CH]8[CH]9[CH]%10[CH]%13[CH]%14%12.[V]123456789%10%13%14", 2},
      {"C12C3C4C5[V]6789%10%11243(C1C%115)C1C%10C9C6C8C17", 2},
      // Ferrocene, ruthenocene, nickelocene, 1,1'-dimethylferrocene,
      // decamethylferrocene, a benzene and a cyclopentadienyl on iron, and
      // uranocene's rings of eight.
      {"[CH]2%90[CH]3[CH]4[CH]5[CH]1%90.[CH]%10%91[CH]9[CH]8[CH]7[CH]6%91.[Fe]37512469%108", 2},
      {"[CH]4%90[CH]5[CH]1[CH]2[CH]3%90.[Fe]215643%10789.[CH]8%91[CH]7[CH]6[CH]%10[CH]9%91", 2},
      {"C12C3C4[Ru]5678932(C2C8C7C5C26)C1C94", 2},
      {"C12C3[Ni]4567892(C(C51)C34)C1C6C7C9C81", 2},
      {"[CH]5%90[CH]4[CH]3[CH]2[CH]1%90.[CH]8%91[CH]9[CH]%10[CH]6[CH]7%91.[Ni]63827194%105", 2},
      {"CC12C3[Fe]4567892(C1C5C43)C1C9C8C6C17C", 2},
      {"C[C]1%11[C](C)2[C](C)3[C](C)4[C]5(C)%11.C[C]6%12[C](C)7[C](C)8[C](C)9[C]%10(C)%12.[Fe]123456789%10", 2},
      {"C12C3C4C5C1[Fe+]167895342C2C9C1C6C7C82", 2},
      {"[CH]1%11[CH]2[CH]3[CH]4[CH]5[CH]6[CH]7[CH]8%11.[CH]9%12[CH]%10[CH]%13[CH]%14[CH]%15[CH]%16[CH]%17[CH]%18%12."
       "[U]123456789%10%13%14%15%16%17%18",
       2},
      // Half-sandwiches with their carbonyls and chlorides.
      {"[C-]([Cr]12345([C-]#[O+])([C-]#[O+])C6C5C4C1C2C63)#[O+]", 1},
      {"Cl[Fe]1234(C#O)(C#O)C5C4C3C1C25", 1},
      {"O#C[Mo]1234(C#O)(C5C1C2C3C54)(Cl)C#O", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    const Conformer model = explicit_conformer(testing::laid_out(c.smiles));
    EXPECT_TRUE(model.notes.empty());
    expect_distances_read_as_drawn(model);
    const std::vector<P3> p = points(model);
    const auto adj = neighbours_in(model);
    const std::vector<MetalRing> found = rings_on_metals(model);
    ASSERT_EQ(found.size(), c.rings);
    std::vector<P3> normals;
    for (const MetalRing& r : found) {
      const std::vector<std::size_t>& ring = r.ring;
      ASSERT_GE(ring.size(), 5u);
      P3 centre{};
      for (const std::size_t a : ring) centre = centre + p[a] / static_cast<double>(ring.size());
      P3 normal{};
      for (std::size_t q = 0; q < ring.size(); ++q)
        normal = normal + embed3d::cross(p[ring[q]] - centre, p[ring[(q + 1) % ring.size()]] - centre);
      normal = unit(normal);
      normals.push_back(normal);
      for (const std::size_t a : ring)
        for (const std::size_t x : adj[a]) {
          if (x == r.metal) continue;
          EXPECT_LT(std::abs(embed3d::dot(p[x] - centre, normal)), 0.05) << x;
          if (std::find(ring.begin(), ring.end(), x) != ring.end()) continue;
          EXPECT_GT(embed3d::dot(unit(p[x] - p[a]), unit(p[a] - centre)), std::cos(10.0 * std::numbers::pi / 180.0))
              << x << " on " << a;
        }
      for (const std::size_t x : adj[r.metal]) {
        if (std::find(ring.begin(), ring.end(), x) != ring.end()) continue;
        const double cosine = embed3d::dot(unit(p[x] - p[r.metal]), unit(centre - p[r.metal]));
        EXPECT_LT(cosine, std::cos(110.0 * std::numbers::pi / 180.0)) << x;
      }
    }
    if (normals.size() == 2) {
      EXPECT_GT(std::abs(embed3d::dot(normals[0], normals[1])), std::cos(2.0 * std::numbers::pi / 180.0));
    }
  }
}

TEST(Conformer, MetalComplexesThatCanBeBuiltGetNoNote) {
  // Each came out with a metal within bonding reach of an atom it is not
  // bonded to: the carbons beside EDTA's nitrogens squeezed toward calcium
  // on an octahedron's right angles, the middle carbon of each allyl toward
  // its palladium, a phenyl hydrogen toward the silver of a straight Cl-Ag-P.
  for (const char* smiles :
       {"[Ca-2]%10%11%12%13%14%15.N%10(CC(=O)O%12)(CC(=O)O%13)CCN%11(CC(=O)O%14)CC(=O)O%15",
        "C1=CC[Pd]12Cl[Pd]3(Cl2)CC=C3", "Cl[Ag]P(c1ccccc1)(c1ccccc1)c1ccccc1"}) {
    SCOPED_TRACE(smiles);
    const Conformer model = explicit_conformer(testing::laid_out(smiles));
    EXPECT_TRUE(model.notes.empty());
    expect_distances_read_as_drawn(model);
  }
}

TEST(Conformer, TwoCoordinateMetalInASmallRingLeavesTheRingItsAngles) {
  // A ring of six cannot hold a metal's two bonds in a straight line: the
  // metal keeps the angle it was built with, and the ring's carbons keep
  // theirs, tetrahedral or, in a benzene ring, 120 degrees.
  for (const char* smiles : {"C1CC[Hg]CC1", "C1CC[Cu-]CC1", "c1ccc2c(c1)[Hg]c1ccccc1[Hg]2"}) {
    SCOPED_TRACE(smiles);
    const Conformer model = expect_sound_model(smiles);
    const std::vector<P3> p = points(model);
    const auto adj = neighbours_in(model);
    const std::vector<Ring> rings = rings::perceive(testing::laid_out(smiles));
    ASSERT_FALSE(rings.empty());
    for (const Ring& r : rings)
      for (std::size_t q = 0; q < r.atoms.size(); ++q) {
        const std::size_t c = r.atoms[q].index, a = r.atoms[(q + r.atoms.size() - 1) % r.atoms.size()].index,
                          b = r.atoms[(q + 1) % r.atoms.size()].index;
        if (model.atoms[c].element != 6) continue;
        const double ideal = adj[c].size() == 3 ? 120.0 : 109.47;
        const double angle = std::acos(embed3d::dot(unit(p[a] - p[c]), unit(p[b] - p[c]))) * 180.0 / std::numbers::pi;
        EXPECT_NEAR(angle, ideal, 5.0) << "at " << c;
      }
  }
}

TEST(Conformer, AromaticRingIonsAreFlat) {
  // Each cyclopentadienide ring, and the tropylium ring, in one plane with
  // its hydrogens, every ring bond aromatic.
  for (const char* smiles :
       {"[CH-]1C=CC=C1.[CH-]1C=CC=C1.[Co+2]", "[CH-]1C=CC=C1.[CH-]1C=CC=C1.[Zr+2]", "C1=CC=C[CH+]C=C1"}) {
    SCOPED_TRACE(smiles);
    const Molecule drawn = testing::laid_out(smiles);
    const Conformer model = explicit_conformer(drawn);
    const std::vector<P3> p = points(model);
    const std::vector<Ring> rings = rings::perceive(drawn);
    ASSERT_FALSE(rings.empty());
    const auto adj = neighbours_in(model);
    const std::vector<double> lengths = ideal_lengths(drawn, model);
    for (const Ring& r : rings) {
      const P3 normal = embed3d::cross(p[r.atoms[1].index] - p[r.atoms[0].index], p[r.atoms[2].index] - p[r.atoms[0].index]);
      for (const AtomId a : r.atoms)
        for (const std::size_t x : adj[a.index]) {
          EXPECT_LT(std::abs(embed3d::dot(p[x] - p[r.atoms[0].index], normal)) / embed3d::norm(normal), 0.05) << x;
        }
    }
    for (std::size_t k = 0; k < model.bonds.size(); ++k)
      if (model.atoms[model.bonds[k].first].element == 6 && model.atoms[model.bonds[k].second].element == 6) {
        EXPECT_NEAR(lengths[k], 1.39, 0.01);
      }
    expect_local_geometry(drawn, model);
  }
}

TEST(Conformer, AmidesEndFlatWhateverTheAtomOrder) {
  // The same anilide in two atom orders: one start left its amide turned
  // across, which the last refinement alone did not bring back. Both end
  // flat and trans, the carbonyl oxygen on the side of the phenyl.
  struct Case {
    const char* smiles;
    std::size_t oxygen, carbon, nitrogen, phenyl;
  };
  for (const Case& c : {Case{"OC1=CC=C(C=C1C(=O)NC2=CC=CC=C2)[N+]([O-])=O", 8, 7, 9, 10},
                        Case{"C1=CC=C(C=C1)NC(=O)C2=C(C=CC(=C2)[N+](=O)[O-])O", 8, 7, 6, 3}}) {
    SCOPED_TRACE(c.smiles);
    const Conformer model = expect_sound_model(c.smiles);
    expect_flat_amides(model);
    EXPECT_LT(std::abs(embed3d::signed_torsion(points(model), c.oxygen, c.carbon, c.nitrogen, c.phenyl)), 10.0);
  }
}

TEST(Conformer, SecondaryAmidesAreTransWhateverTheAtomOrder) {
  // An acyclic secondary amide, carbamate or urea N-H ends with its
  // hydrogen anti to the carbonyl oxygen, however the drawing put the
  // oxygen: anilides, N-isopropyl and alanine amides and the side chains of
  // a penicillin and a cephalosporin came out cis in some atom orders.
  struct Case {
    const char* smiles;
    std::size_t oxygen, carbon, nitrogen;
  };
  const Case cases[] = {
      {"CC(=O)Nc1ccc(O)cc1", 2, 1, 3},  // paracetamol
      {"Oc1ccc(NC(C)=O)cc1", 8, 6, 5},
      {"c1ccccc1NC(C)=O", 9, 7, 6},  // acetanilide
      {"CC(=O)Nc1ccccc1", 2, 1, 3},
      {"O=C(Nc1ccccc1)c1ccccc1", 0, 1, 2},  // benzanilide
      {"c1ccc(cc1)C(=O)Nc1ccccc1", 7, 6, 8},
      {"CC(C)NC(C)=O", 6, 4, 3},  // N-isopropylacetamide
      {"CC(=O)NC(C)C", 2, 1, 3},
      {"CC(=O)N[C@@H](C)C(=O)O", 2, 1, 3},  // N-acetylalanine
      {"OC(=O)[C@H](C)NC(C)=O", 8, 6, 5},
      {"CC1(C)S[C@@H]2[C@H](NC(=O)Cc3ccccc3)C(=O)N2[C@H]1C(=O)O", 8, 7, 6},  // penicillin G
      {"CC1=C(N2[C@@H]([C@@H](C2=O)NC(=O)[C@@H](c3ccccc3)N)SC1)C(=O)O", 10, 9, 8},  // cephalexin
      {"COC(=O)Nc1ccccc1", 3, 2, 4},  // a carbamate
      {"CNC(=O)Nc1ccccc1", 3, 2, 1},  // a urea, both of its N-H
      {"CNC(=O)Nc1ccccc1", 3, 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.smiles << " N" << c.nitrogen + 1);
    const Conformer model = explicit_conformer(testing::laid_out(c.smiles));
    EXPECT_TRUE(model.notes.empty());
    const std::vector<std::size_t> h = hydrogens_of(model, id(static_cast<std::uint32_t>(c.nitrogen)));
    ASSERT_EQ(h.size(), 1u);
    EXPECT_GT(std::abs(embed3d::signed_torsion(points(model), c.oxygen, c.carbon, c.nitrogen, h[0])), 170.0);
  }
}

// The N-H of each amide of a model with one hydrogen: the N-H's torsion to
// each carbonyl oxygen it sits beside, and what kind of amide it is.
struct AmideHydrogen {
  std::size_t nitrogen = 0;
  std::vector<double> torsions;  // |O=C-N-H| per carbonyl, degrees
  bool ring = false;             // a carbonyl C-N bond in a ring: a lactam
};
std::vector<AmideHydrogen> amide_hydrogens(const Conformer& model) {
  const Bonded bonded{model};
  const std::vector<P3> p = points(model);
  // Whether b can be reached from a without the bond a-b.
  auto in_ring = [&](std::size_t a, std::size_t b) {
    std::vector<char> seen(model.atoms.size(), 0);
    std::vector<std::size_t> stack{a};
    seen[a] = 1;
    while (!stack.empty()) {
      const std::size_t x = stack.back();
      stack.pop_back();
      for (const std::size_t y : bonded.adj[x]) {
        if ((x == a && y == b) || seen[y]) continue;
        if (y == b) return true;
        seen[y] = 1;
        stack.push_back(y);
      }
    }
    return false;
  };
  std::vector<AmideHydrogen> out;
  for (std::size_t n = 0; n < model.atoms.size(); ++n) {
    if (!bonded.amide_nitrogen(n)) continue;
    const auto& around = bonded.adj[n];
    const auto h = std::find_if(around.begin(), around.end(), [&](std::size_t x) { return model.atoms[x].element == 1; });
    if (h == around.end() || std::count_if(around.begin(), around.end(), [&](std::size_t x) {
                               return model.atoms[x].element == 1;
                             }) != 1)
      continue;
    AmideHydrogen found{n, {}, false};
    for (const std::size_t c : around)
      for (const std::size_t o : bonded.adj[c])
        if (model.atoms[o].element == 8 && bonded.order(c, o) == BondOrder::Double) {
          found.torsions.push_back(std::abs(embed3d::signed_torsion(p, o, c, n, *h)));
          found.ring = found.ring || in_ring(c, n);
        }
    out.push_back(found);
  }
  return out;
}

TEST(Conformer, SecondaryAmidesAreTransWhereTurningThemCrowds) {
  // Turning these amides trans about their C-N bond alone brings two atoms
  // within 1.8 Angstrom of each other, and they were left cis in the atom
  // orders marked. Each N-H ends anti to its carbonyl oxygen in a sound
  // model all the same. An imide's N-H, between two carbonyls, is anti to
  // one of them, and a lactam's stays syn, as its ring holds it.
  struct Case {
    const char* smiles;
    std::size_t trans, imides, lactams;  // N-H of each kind
  };
  const Case cases[] = {
      // lopinavir, its valine amide cis as written; its cyclic urea a lactam
      {"Cc1cccc(C)c1OCC(=O)N[C@@H](Cc1ccccc1)[C@@H](O)C[C@H](Cc1ccccc1)NC(=O)[C@H](C(C)C)N1CCCNC1=O", 2, 0, 1},
      {"CC(C)[C@H](N1CCCNC1=O)C(=O)N[C@@H](Cc1ccccc1)C[C@H](O)[C@H](Cc1ccccc1)NC(=O)COc1c(C)cccc1C", 2, 0, 1},
      // lidocaine, cis as written
      {"c1c(c(NC(=O)CN(CC)CC)c(cc1)C)C", 1, 0, 0},
      {"CCN(CC)CC(=O)Nc1c(C)cccc1C", 1, 0, 0},
      // carfilzomib, one amide cis in the first order
      {"O=C(N[C@H](C(=O)N[C@H](C([C@]1(OC1)C)=O)CC(C)C)Cc1ccccc1)[C@H](CC(C)C)NC(=O)[C@H](CCc1ccccc1)NC(=O)"
       "CN1CCOCC1",
       4, 0, 0},
      {"CC(C)C[C@@H](C(=O)[C@@]1(CO1)C)NC(=O)[C@H](Cc1ccccc1)NC(=O)[C@H](CC(C)C)NC(=O)[C@H](CCc1ccccc1)NC(=O)"
       "CN1CCOCC1",
       4, 0, 0},
      // a carbamate between a tert-butyl and a 2,6-dimethylphenyl, cis in the first three
      {"c1(cccc(C)c1NC(=O)OC(C)(C)C)C", 1, 0, 0},
      {"c1(c(NC(=O)OC(C)(C)C)c(ccc1)C)C", 1, 0, 0},
      {"c1(c(NC(=O)OC(C)(C)C)c(C)ccc1)C", 1, 0, 0},
      {"CC(C)(C)OC(=O)Nc1c(C)cccc1C", 1, 0, 0},
      // a Boc dipeptide ester, its carbamate or amide cis in both
      {"O=C(OC(C)(C)C)N[C@H](C(=O)N[C@H](C(=O)OC)Cc1ccccc1)CC(C)C", 2, 0, 0},
      {"c1ccccc1C[C@@H](C(=O)OC)NC(=O)[C@H](CC(C)C)NC(OC(C)(C)C)=O", 2, 0, 0},
      // a urea between a tert-butyl and a 2,6-dimethylphenyl
      {"CC(C)(C)NC(=O)Nc1c(C)cccc1C", 2, 0, 0},
      {"c1(C)c(NC(NC(C)(C)C)=O)c(C)ccc1", 2, 0, 0},
      // imides and lactams
      {"CC(=O)NC(C)=O", 0, 1, 0},
      {"O=C(NC(=O)c1ccccc1)c1ccccc1", 0, 1, 0},
      {"O=C1CCCCCN1", 0, 0, 1},
      {"O=C1CC[C@@H](N1)C(=O)NCc1ccccc1", 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    const Conformer model = expect_sound_model(c.smiles);
    std::size_t trans = 0, imides = 0, lactams = 0;
    for (const AmideHydrogen& a : amide_hydrogens(model)) {
      SCOPED_TRACE(::testing::Message() << "N" << a.nitrogen + 1);
      if (a.ring) {
        ++lactams;
        EXPECT_LT(*std::min_element(a.torsions.begin(), a.torsions.end()), 30.0);
      } else if (a.torsions.size() == 2) {
        ++imides;
        EXPECT_GT(*std::max_element(a.torsions.begin(), a.torsions.end()), 150.0);
      } else {
        ++trans;
        EXPECT_GT(a.torsions[0], 150.0);
      }
    }
    EXPECT_EQ(trans, c.trans);
    EXPECT_EQ(imides, c.imides);
    EXPECT_EQ(lactams, c.lactams);
  }
}

TEST(Conformer, DepthInTheDrawingIsHonoured) {
  // CHFClBr drawn with depth, no marks: the model has the drawn handedness.
  for (const double depth : {19.2, -19.2}) {
    SCOPED_TRACE(depth);
    testing::Drawing d;
    const AtomId c = d.atom(6, 0, 0), f = d.atom(9, 0, -19.2), cl = d.atom(17, 16.6, 9.6, depth);
    const AtomId br = d.atom(35, -16.6, 9.6);
    d.bond(c, f);
    d.bond(c, cl);
    d.bond(c, br);
    const std::vector<stereo::Chirality> drawn = stereo::snapshot(d.m);
    ASSERT_EQ(drawn.size(), 1u);
    auto read = read_points(atoms_of(explicit_conformer(d.m)), std::nullopt);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->stereochemistry.chiralities.size(), 1u);
    EXPECT_EQ(normalised(read->stereochemistry.chiralities[0]), normalised(drawn[0]));
  }
}

TEST(Conformer, BadInputStillGivesAModel) {
  // A metal with eight bonds, atoms without element data, a lone atom.
  Molecule m = testing::build({26, 6, 6, 6, 6, 6, 6, 6, 6, 0, 119, 7}, {});
  for (std::uint32_t k = 1; k <= 8; ++k) m.add_bond(id(0), id(k));
  m.add_bond(id(9), id(10));
  testing::place(m);
  const Conformer model = explicit_conformer(m);
  EXPECT_GT(model.atoms.size(), m.atom_count());
  for (const Placed& a : model.atoms) EXPECT_TRUE(std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z));
}

}  // namespace
}  // namespace kelvane::formats::coords3d
