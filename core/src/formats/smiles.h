// SMILES reading and writing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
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

}  // namespace kelvane::formats::smiles
