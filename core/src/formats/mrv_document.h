// Reading an MRV (Marvin) or CML document: every structure of the file in
// one molecule, its arrows, texts and reaction signs as annotations, the
// structures' titles, and notes for the user on what was left out or laid
// out here. Files with only 3D coordinates come back as 3D points instead.
//
// Drawing units (a standard bond is 19.2, y grows downward); the file's 2D
// positions are scaled so that its median bond is a standard bond. Content
// that cannot be kept (brackets, data fields, shapes, ...) is named in a note,
// never refused; the reader fails only on malformed XML, a document of another
// kind, or atoms and bonds that cannot make a structure.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "document/annotation.h"
#include "formats/coords3d.h"
#include "formats/mrv.h"
#include "model/molecule.h"

namespace kelvane {

struct MrvContent {
  struct Drawing {
    Molecule molecule;
    std::vector<Annotation> annotations;                // in the order made
    std::vector<std::pair<AtomId, std::string>> names;  // a structure's title, keyed by its first atom
    std::vector<std::string> notes;
  };
  // Drawing, or the 3D points of a file that has nothing else.
  std::variant<Drawing, formats::coords3d::LoadedPoints> value;
};

}  // namespace kelvane

namespace kelvane::formats::mrv {

// The document's content, or one sentence saying why it cannot be read.
std::expected<MrvContent, std::string> read(std::string_view text);

// "DEFAULT" (or nothing), "EQUILIBRIUM", "RESONANCE", "RETROSYNTHETIC" in any
// ASCII case, trimmed; none for any other word.
std::optional<ArrowKind> arrow_kind(std::string_view word);

// The (x, y) of the graphic's MPoint children whose coordinates are numbers.
std::vector<std::pair<double, double>> points(const Node& graphic);

// The middle of the points' bounding box; none for no points.
std::optional<std::pair<double, double>> center(const std::vector<std::pair<double, double>>& pts);

// The text without its brace groups ("{D font=SansSerif}Hello" is "Hello"),
// trimmed. Groups nest; a "}" that closes nothing is kept.
std::string plain_text(std::string_view s);

}  // namespace kelvane::formats::mrv
