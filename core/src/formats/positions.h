// Positions a writer can put in a file. A file holds numbers, never "inf"
// or "NaN": a drawing with a position that is not a finite number, or one
// so far out that a writer's arithmetic overflows, is refused with one
// message rather than written in a form no reader takes back.
#pragma once

#include <string_view>

#include "document/annotation.h"
#include "model/molecule.h"
#include "space/conformer.h"

namespace kelvane::formats::positions {

// The message of every writer that meets such a position.
inline constexpr std::string_view kUnwritable =
    "The structure has a position that is not a finite number or is too large to write.";

// Every live atom's x, y and depth are finite numbers.
bool finite(const Molecule& m);

// A 3D model atom's x, y and z are finite numbers.
bool finite(const coords3d::Placed& atom);

// Every annotation's corners, anchor and arrow bow are finite numbers.
bool finite(const Annotations& annotations);

}  // namespace kelvane::formats::positions
