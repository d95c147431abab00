#include "space/refinement.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "space/conformer.h"
#include "space/embed3d.h"
#include "space/embed3d_parts.h"
#include "stereo_drawing.h"

namespace kelvane::formats::coords3d {
namespace {

using embed3d::P3;

P3 at(const Placed& a) { return {a.x, a.y, a.z}; }

// A sulfoxide's model is held to its sulfur's stated configuration as a
// reader of the points takes it: mirrored, or with the sulfur pressed into
// its neighbours' plane, the model does not show it, and the note names the
// sulfur. A phosphine's configuration, which no reading of points gives, is
// not checked.
TEST(Refinement, SulfurWithALonePairIsCheckedAsStated) {
  const Molecule m = testing::laid_out("C[S@](=O)c1ccc(C)cc1");
  const Conformer model = explicit_conformer(m);
  EXPECT_TRUE(model.notes.empty());
  const embed3d::detail::Embedding e = embed3d::detail::embedding(m);
  const Targets wanted = targets(m, e.constraints, model);
  ASSERT_EQ(wanted.pyramids.size(), 1u);
  EXPECT_EQ(faults(wanted, model).total(), 0u);

  Conformer mirror = model;
  for (Placed& a : mirror.atoms) a.z = -a.z;
  EXPECT_EQ(faults(wanted, mirror).stereo, 1u);
  EXPECT_EQ(unshown(m, wanted, mirror).configurations, std::vector<std::string>{"S2"});

  // The sulfur moved onto the plane through its three neighbours.
  Conformer flat = model;
  const Targets::Pyramid& s = wanted.pyramids[0];
  const P3 a = at(flat.atoms[s.q[0]]), b = at(flat.atoms[s.q[1]]), c = at(flat.atoms[s.q[2]]);
  const P3 normal = embed3d::cross(b - a, c - a) / embed3d::norm(embed3d::cross(b - a, c - a));
  const P3 onto = at(flat.atoms[s.centre]) - normal * embed3d::dot(at(flat.atoms[s.centre]) - a, normal);
  flat.atoms[s.centre].x = onto.x;
  flat.atoms[s.centre].y = onto.y;
  flat.atoms[s.centre].z = onto.z;
  EXPECT_EQ(faults(wanted, flat).stereo, 1u);

  const Molecule phosphine = testing::laid_out("C[P@](CC)c1ccccc1");
  const Conformer p_model = explicit_conformer(phosphine);
  const Targets p_wanted = targets(phosphine, embed3d::detail::embedding(phosphine).constraints, p_model);
  EXPECT_TRUE(p_wanted.pyramids.empty());
  EXPECT_TRUE(p_wanted.centres.empty());
}

}  // namespace
}  // namespace kelvane::formats::coords3d
