// SMILES reading and writing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/molecule.h"
#include "stereo/geom_ez.h"
#include "stereo/stereo.h"

namespace kelvane::formats::smiles {

// The stereo configurations stated in a text, apart from any drawing.
struct Stereochemistry {
  std::vector<geom_ez::Constraint> constraints;
  std::vector<stereo::Chirality> chiralities;
};

// Why a SMILES text could not be read. Positions count characters of the
// text after surrounding white space was removed.
struct SmilesError {
  enum class Kind : std::uint8_t {
    Unexpected,       // position, character
    UnclosedBranch,   // position
    UnopenedBranch,   // position
    UnclosedRing,     // ring
    UnknownElement,   // position, text
    UnclosedBracket,  // position
    Empty,
    OutOfRange,            // position, text: the field and its value as written
    UnsupportedChirality,  // position, text: the class as written
    RingBondToItself,      // position, ring
    RepeatedRingBond,      // position, ring
    RingBondConflict,      // position, ring
    UnclosedSuffix,        // position of the suffix's '|'
    BadStereoGroup,        // position, text: a stereo-group key as written ("&x")
    BadSuffixAtom,         // position, text: an atom number of a stereo group as written
    MissingSuffixAtom,     // position, text: an atom number naming no atom
    Unkekulizable,         // position of an aromatic atom left without its double bond
  };
  Kind kind = Kind::Empty;
  std::size_t position = 0;
  char32_t character = 0;
  std::string text;
  std::uint8_t ring = 0;

  static SmilesError unexpected(std::size_t position, char32_t c) { return {Kind::Unexpected, position, c, {}, 0}; }
  static SmilesError unclosed_branch(std::size_t position) { return {Kind::UnclosedBranch, position, 0, {}, 0}; }
  static SmilesError unopened_branch(std::size_t position) { return {Kind::UnopenedBranch, position, 0, {}, 0}; }
  static SmilesError unclosed_ring(std::uint8_t ring) { return {Kind::UnclosedRing, 0, 0, {}, ring}; }
  static SmilesError unknown_element(std::size_t position, std::string text) {
    return {Kind::UnknownElement, position, 0, std::move(text), 0};
  }
  static SmilesError unclosed_bracket(std::size_t position) { return {Kind::UnclosedBracket, position, 0, {}, 0}; }
  static SmilesError empty() { return {Kind::Empty, 0, 0, {}, 0}; }
  static SmilesError out_of_range(std::size_t position, std::string text) {
    return {Kind::OutOfRange, position, 0, std::move(text), 0};
  }
  static SmilesError unsupported_chirality(std::size_t position, std::string text) {
    return {Kind::UnsupportedChirality, position, 0, std::move(text), 0};
  }
  static SmilesError ring_bond_to_itself(std::size_t position, std::uint8_t ring) {
    return {Kind::RingBondToItself, position, 0, {}, ring};
  }
  static SmilesError repeated_ring_bond(std::size_t position, std::uint8_t ring) {
    return {Kind::RepeatedRingBond, position, 0, {}, ring};
  }
  static SmilesError ring_bond_conflict(std::size_t position, std::uint8_t ring) {
    return {Kind::RingBondConflict, position, 0, {}, ring};
  }
  static SmilesError unclosed_suffix(std::size_t position) { return {Kind::UnclosedSuffix, position, 0, {}, 0}; }
  static SmilesError bad_stereo_group(std::size_t position, std::string text) {
    return {Kind::BadStereoGroup, position, 0, std::move(text), 0};
  }
  static SmilesError bad_suffix_atom(std::size_t position, std::string text) {
    return {Kind::BadSuffixAtom, position, 0, std::move(text), 0};
  }
  static SmilesError missing_suffix_atom(std::size_t position, std::string text) {
    return {Kind::MissingSuffixAtom, position, 0, std::move(text), 0};
  }
  static SmilesError unkekulizable(std::size_t position) { return {Kind::Unkekulizable, position, 0, {}, 0}; }

  friend bool operator==(const SmilesError&, const SmilesError&) = default;
};

// The sentence shown to the user, e.g. "position 2: '(' was never closed".
std::string message(const SmilesError& e);

struct ReadResult {
  Molecule molecule;
  Stereochemistry stereo;
};

// Reads SMILES text, with an optional enhanced-stereo suffix after " |".
// The n-th atom of the text is atom slot n; coordinates are all 0.
std::expected<ReadResult, SmilesError> read_with_geometry(std::string_view text);
std::expected<Molecule, SmilesError> read(std::string_view text);

// One atom as written: the atom and how many SMILES atoms it became (more
// than 1 for an abbreviation label written out as its group).
struct Emitted {
  AtomId atom{};
  std::uint32_t count = 1;
  friend bool operator==(const Emitted&, const Emitted&) = default;
};

// The atoms the last writes on this thread emitted, in writing order.
// `write` clears the list first; `write_component` and `write_group` append.
const std::vector<Emitted>& emitted();

// Bond directions of single bonds next to drawn double bonds: for a single
// bond written from x to y, true is '/' and false is '\'.
using Directions = std::map<std::pair<AtomId, AtomId>, bool>;

// Why a structure could not be written as SMILES.
enum class WriteError : std::uint8_t {
  TooManyOpenRings,  // more ring bonds open at one point than SMILES can number
};
std::string message(WriteError e);

// The whole molecule: its components joined by ".", drawn double-bond
// geometry as '/' and '\', drawn centres as '@' and '@@', and the
// enhanced-stereo suffix (" |a:0,&1:2,4|"), followed by a newline; empty
// text for a molecule without atoms. Dative bonds are written as charged
// single bonds; hydrogen bonds are not written.
std::expected<std::string, WriteError> write(const Molecule& m);

// The component of `start` (hydrogen bonds do not join atoms here), written
// from `start`, or from the atom it hangs on when `start` carries a
// user-defined label whose group text would otherwise come first.
std::expected<std::string, WriteError> write_component(const Molecule& m, AtomId start, const Directions& directions);

// The anchor's component written as a piece to splice into other SMILES: the
// text must end in the attachment "*", which is dropped, and ring numbers 1
// to 9 become %91 to %99. None when the text does not end in "*" or already
// uses ring numbers of 10 or more.
std::optional<std::string> write_group(const Molecule& m, AtomId anchor);

// "=", "#", "$" for Double, Triple, Quadruple; empty for every other order.
std::string_view bond_symbol(BondOrder order);

// Some live bond of the atom is Aromatic.
bool is_aromatic_atom(const Molecule& m, AtomId atom);

}  // namespace kelvane::formats::smiles
