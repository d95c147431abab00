// CDXML reading and writing.
//
// Reading takes the structure only: atoms from the node elements, bonds from
// the bond elements, multi-centre attachments and the labels drawn on nodes;
// everything else in the file is passed over. The nodes of a label's inner
// fragment are not read: the label node is one labelled atom.
//
// Writing gives one page holding one fragment with every atom and bond, then
// the texts, brackets, boxes, ovals and arrows of the drawing. A label is
// written as a fragment node carrying the label text and an inner fragment
// that spells the abbreviation out.
//
// Coordinates: a CDXML file's own BondLength maps to the standard bond of
// 19.2 drawing units (14.4 points when there is none); the writer writes
// BondLength 14.4. CDXML and the drawing both have y growing downward.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "document/annotation.h"
#include "formats/xml.h"
#include "model/molecule.h"

namespace kelvane::formats::cdxml {

// The structure of a CDXML text: atoms in the order of their nodes, bonds in
// the order of their bond elements, then the multi-centre bonds. A value
// that cannot be read as written (an element, charge, isotope, radical,
// position or bond order; a node id given twice; a bond without both ends,
// from a node to itself or repeating another) is an error naming the node or
// bond. A node without an id is an atom no bond can name. Attachments that
// cannot be resolved are passed over without a message. Bond orders the
// model has none for ("ionic", a query's list) are read as single bonds,
// and a note for the user, added to `notes` when given, says so.
std::expected<Molecule, CdxmlError> read(std::string_view text, std::vector<std::string>* notes = nullptr);

// The CDXML document of a molecule and the drawing's annotations. Labels
// that cannot be expanded are written as text on their node, annotations
// CDXML cannot hold are left out. Fails only when a number to be written is
// not finite (a position that is none, or one so far out that it overflows).
std::expected<std::string, std::string> write_document(const Molecule& m, const Annotations& annotations);

}  // namespace kelvane::formats::cdxml
