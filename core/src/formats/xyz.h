// XYZ files: a count line, a free comment line and one line per atom (a
// label and three coordinates in Angstrom). The first frame is read as 3D
// points; the comment may state the total charge. Written from an
// explicit-hydrogen model.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "formats/coords3d.h"
#include "space/conformer.h"
#include "model/element.h"

namespace kelvane::formats::xyz {

struct LabelElement {
  Element element;
  std::optional<std::uint16_t> isotope;  // 2 for D, 3 for T
  friend bool operator==(const LabelElement&, const LabelElement&) = default;
};

// The element an atom label names: an atomic number 1 to 118 ("6", "+6",
// "006"), else the label's leading ASCII letters as a symbol in any case
// ("C12", "CA", "Fe3+"), where a lone D or T is a hydrogen isotope. None for
// anything else, element 0 included.
std::optional<LabelElement> element_of(std::string_view label);

// The total charge a comment line states: the integer after the first
// "charge" in any case, past white space and "=" or ":" ("Charge: -1"). None
// when there is no such word or no integer after it.
std::optional<std::int32_t> stated_charge(std::string_view comment);

// The first frame of an XYZ text as a 3D reading, or a message (a phrase in
// lower case, lines numbered from 1). The bond orders give the total charge
// the comment line states; where it states none, 0 if some structure gives
// it, else the smallest total that fits, which a note names. A file of
// several frames says so in its first note. A count line that disagrees with the atom lines, too few of
// them or a line after them that starts no next frame, is an error.
std::expected<coords3d::LoadedPoints, std::string> read(std::string_view text);

// The model as XYZ text: the atom count; the title on one line (line breaks
// as blanks, trimmed), with " charge=N" when the model's charges do not sum
// to 0, and each of the model's notes after "; "; one line per atom, its label ("D" and "T" for hydrogen of mass 2 and
// 3, "?" past the element table) and x, y, z to six decimals. A model with a
// position that is not a finite number is refused.
std::expected<std::string, std::string> write(const coords3d::Conformer& model, std::string_view title);

}  // namespace kelvane::formats::xyz
