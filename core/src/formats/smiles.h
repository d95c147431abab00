// SMILES reading and writing.
#pragma once

#include <vector>

#include "geom_ez.h"
#include "molecule.h"
#include "stereo.h"

namespace kelvane::formats::smiles {

// The stereo configurations stated in a text, apart from any drawing.
struct Stereochemistry {
  std::vector<geom_ez::Constraint> constraints;
  std::vector<stereo::Chirality> chiralities;
};

}  // namespace kelvane::formats::smiles
