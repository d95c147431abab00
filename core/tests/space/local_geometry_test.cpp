#include "space/local_geometry.h"

#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "space/conformer.h"
#include "space/embed3d.h"
#include "space/embed3d_parts.h"
#include "space/refinement.h"
#include "stereo_drawing.h"

namespace kelvane::formats::coords3d {
namespace {

using embed3d::P3;

// The length chosen for the model bond between two molecule atoms.
double length_between(const Molecule& m, const Conformer& model, std::size_t a, std::size_t b) {
  const std::vector<double> lengths = ideal_lengths(m, model);
  for (std::size_t k = 0; k < model.bonds.size(); ++k)
    if ((model.bonds[k].first == a && model.bonds[k].second == b) ||
        (model.bonds[k].first == b && model.bonds[k].second == a))
      return lengths[k];
  ADD_FAILURE() << "no bond " << a << "-" << b;
  return 0.0;
}

TEST(LocalGeometry, LengthsByElementsAndOrder) {
  // Measured lengths of the molecules (or of close relatives): the chosen
  // lengths must be near them, metals within a wider margin.
  struct Case {
    const char* smiles;
    std::size_t a, b;
    double angstrom, margin;
  };
  const Case cases[] = {
      {"CC", 0, 1, 1.53, 0.03},
      {"c1ccccc1", 0, 1, 1.39, 0.03},
      {"c1ccncc1", 2, 3, 1.34, 0.03},
      {"CC(C)=O", 1, 3, 1.21, 0.03},
      {"CC#N", 1, 2, 1.16, 0.03},
      {"c1ccsc1", 2, 3, 1.71, 0.03},     // thiophene C-S
      {"c1cnsc1", 2, 3, 1.65, 0.03},     // isothiazole N-S
      {"c1cc[nH]c1", 2, 3, 1.37, 0.03},  // pyrrole C-N
      {"CC(N)=S", 1, 3, 1.67, 0.03},     // thioamide C=S
      {"CC(N)=O", 1, 2, 1.34, 0.03},     // amide C-N
      {"CC(=O)OC", 1, 3, 1.34, 0.03},    // ester C-O
      {"CSSC", 1, 2, 2.04, 0.03},
      {"CS(C)(=O)=O", 1, 3, 1.44, 0.03},
      {"CS(N)(=O)=O", 1, 2, 1.63, 0.04},
      {"COP(=O)(OC)OC", 2, 3, 1.47, 0.03},
      {"c1ccccc1[N+](=O)[O-]", 6, 7, 1.22, 0.03},
      {"c1ccccc1[N+](=O)[O-]", 6, 8, 1.22, 0.03},
      {"c1cccc[n+]1[O-]", 5, 6, 1.30, 0.03},
      {"Clc1ccccc1", 0, 1, 1.74, 0.03},
      {"Brc1ccccc1", 0, 1, 1.90, 0.03},
      {"Ic1ccccc1", 0, 1, 2.10, 0.03},
      {"Fc1ccccc1", 0, 1, 1.35, 0.03},
      {"[NH3][Pt]([NH3])(Cl)Cl", 1, 3, 2.31, 0.1},
      {"[NH3][Pt]([NH3])(Cl)Cl", 0, 1, 2.05, 0.1},
      {"[NH3][Co]([NH3])([NH3])([NH3])([NH3])[NH3]", 0, 1, 1.97, 0.1},
      {"O[Ni]O", 0, 1, 1.95, 0.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.smiles << " " << c.a << "-" << c.b);
    const Molecule m = testing::laid_out(c.smiles);
    const Conformer model = explicit_conformer(m);
    EXPECT_NEAR(length_between(m, model, c.a, c.b), c.angstrom, c.margin);
  }
}

// The torsion x-a-b-y in degrees, from 0 to 180.
double torsion(const Conformer& c, std::size_t x, std::size_t a, std::size_t b, std::size_t y) {
  std::vector<P3> p;
  for (const Placed& atom : c.atoms) p.push_back({atom.x, atom.y, atom.z});
  return std::abs(embed3d::signed_torsion(p, x, a, b, y));
}

TEST(LocalGeometry, TwistedDoubleBondReturnsToItsDrawnSide) {
  // cis-2-butene's model with one end turned 70 degrees about the double
  // bond, past the middle for some hydrogens: the methyls come back cis.
  const Molecule m = testing::laid_out("C/C=C\\C");
  Conformer model = explicit_conformer(m);
  ASSERT_LT(torsion(model, 0, 1, 2, 3), 5.0);
  const embed3d::detail::Embedding e = embed3d::detail::embedding(m);
  const Targets wanted = targets(m, e.constraints, model);
  ASSERT_EQ(wanted.doubles.size(), 1u);
  const P3 pivot{model.atoms[2].x, model.atoms[2].y, model.atoms[2].z};
  const P3 axis = (pivot - P3{model.atoms[1].x, model.atoms[1].y, model.atoms[1].z}) /
                  embed3d::norm(pivot - P3{model.atoms[1].x, model.atoms[1].y, model.atoms[1].z});
  std::vector<std::size_t> end{3};
  for (std::size_t k = 4; k < model.atoms.size(); ++k)
    if (model.atoms[k].parent && (model.atoms[k].parent->index == 2 || model.atoms[k].parent->index == 3))
      end.push_back(k);
  for (const std::size_t k : end) {
    const P3 v = embed3d::turn(P3{model.atoms[k].x, model.atoms[k].y, model.atoms[k].z} - pivot, axis, 1.2217);
    model.atoms[k].x = pivot.x + v.x;
    model.atoms[k].y = pivot.y + v.y;
    model.atoms[k].z = pivot.z + v.z;
  }
  ASSERT_GT(torsion(model, 0, 1, 2, 3), 60.0);
  refine_local_geometry(m, wanted, model);
  EXPECT_LT(torsion(model, 0, 1, 2, 3), 5.0);
  EXPECT_EQ(faults(wanted, model).total(), 0u);
}

TEST(LocalGeometry, AmideTurnedAcrossComesBackFlatAndTrans) {
  // A secondary amide turned a quarter turn about its C-N bond, where the
  // torsion term hardly pulls, once with the nitrogen's side the smaller and
  // once the carbonyl's: it ends flat, the carbonyl oxygen on the side of
  // the nitrogen's carbon.
  struct Case {
    const char* smiles;
    std::size_t oxygen, carbon, nitrogen, substituent;
  };
  for (const Case& c : {Case{"CCCCCCC(=O)NC", 7, 6, 8, 9}, Case{"CC(=O)NCCCCCC", 2, 1, 3, 4}}) {
    SCOPED_TRACE(c.smiles);
    const Molecule m = testing::laid_out(c.smiles);
    Conformer model = explicit_conformer(m);
    std::vector<P3> p;
    for (const Placed& a : model.atoms) p.push_back({a.x, a.y, a.z});
    ASSERT_LT(std::abs(embed3d::signed_torsion(p, c.oxygen, c.carbon, c.nitrogen, c.substituent)), 10.0);
    const embed3d::detail::Embedding e = embed3d::detail::embedding(m);
    const Targets wanted = targets(m, e.constraints, model);
    // Everything on the nitrogen's side of the bond turns.
    const std::vector<std::vector<std::size_t>> adj = neighbours_in(model);
    std::vector<char> side(model.atoms.size(), 0);
    std::vector<std::size_t> queue{c.nitrogen};
    side[c.nitrogen] = side[c.carbon] = 1;
    for (std::size_t k = 0; k < queue.size(); ++k)
      for (const std::size_t x : adj[queue[k]])
        if (!side[x]) {
          side[x] = 1;
          queue.push_back(x);
        }
    const P3 pivot = p[c.nitrogen];
    const P3 axis = (pivot - p[c.carbon]) / embed3d::norm(pivot - p[c.carbon]);
    for (const std::size_t k : queue) {
      const P3 v = embed3d::turn(p[k] - pivot, axis, std::numbers::pi / 2.0);
      model.atoms[k].x = pivot.x + v.x;
      model.atoms[k].y = pivot.y + v.y;
      model.atoms[k].z = pivot.z + v.z;
    }
    refine_local_geometry(m, wanted, model);
    p.clear();
    for (const Placed& a : model.atoms) p.push_back({a.x, a.y, a.z});
    EXPECT_LT(std::abs(embed3d::signed_torsion(p, c.oxygen, c.carbon, c.nitrogen, c.substituent)), 5.0);
    EXPECT_EQ(faults(wanted, model).total(), 0u);
  }
}

// Guards against a crash and against a point that is not finite spreading
// to the others: its energy is not finite, so the descent takes no step and
// every coordinate comes back as it was. (The check of the result after the
// descent is not reached this way.)
TEST(LocalGeometry, ModelThatIsNotFiniteIsLeftAsItWas) {
  const Molecule m = testing::laid_out("CC=O");
  Conformer model = explicit_conformer(m);
  model.atoms[0].x = std::nan("");
  const Conformer before = model;
  refine_local_geometry(m, Targets{}, model);
  ASSERT_EQ(model.atoms.size(), before.atoms.size());
  EXPECT_TRUE(std::isnan(model.atoms[0].x));
  for (std::size_t k = 0; k < model.atoms.size(); ++k) {
    if (k > 0) {
      EXPECT_EQ(model.atoms[k].x, before.atoms[k].x);
    }
    EXPECT_EQ(model.atoms[k].y, before.atoms[k].y);
    EXPECT_EQ(model.atoms[k].z, before.atoms[k].z);
  }
}

}  // namespace
}  // namespace kelvane::formats::coords3d
