// MDL molfiles: V2000 and V3000 reading (an SD file is read as its first
// record) and V3000 writing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/molecule.h"

namespace kelvane {

// Why a molfile could not be read. Lines are zero-based (the title is 0).
struct MolError {
  enum class Kind : std::uint8_t {
    NoCountsLine,
    BadNumber,
    UnclosedBlock,
    BadAtomReference,
    UnknownElement,
    EndedEarly,
    SelfBond,
    RepeatedAtomIndex,
    RepeatedBond,
    InvalidValue,
    UnknownAtom,
    CountsDisagree,
    Unkekulizable,
    QueryBondExceedsValence,
  };
  Kind kind = Kind::EndedEarly;
  std::size_t line = 0;     // every kind but NoCountsLine, UnclosedBlock and EndedEarly
  // BadNumber, InvalidValue: the token; UnclosedBlock: the block; UnknownElement: the symbol;
  // CountsDisagree: what disagrees ("more bonds"); QueryBondExceedsValence: the valence
  std::string text;
  // BadAtomReference, SelfBond, RepeatedAtomIndex, RepeatedBond, UnknownAtom: a file atom index;
  // QueryBondExceedsValence: the bond type
  std::uint64_t atom = 0;
  std::uint64_t other = 0;  // RepeatedBond: the other atom index; QueryBondExceedsValence: the atom's line
  std::string field{};      // InvalidValue: the field ("charge code")

  static MolError no_counts_line() { return {Kind::NoCountsLine, 0, {}, 0}; }
  static MolError bad_number(std::size_t line, std::string_view token) { return {Kind::BadNumber, line, std::string(token), 0}; }
  static MolError unclosed_block(std::string_view block) { return {Kind::UnclosedBlock, 0, std::string(block), 0}; }
  static MolError bad_atom_reference(std::size_t line, std::uint64_t atom) { return {Kind::BadAtomReference, line, {}, atom}; }
  static MolError unknown_element(std::size_t line, std::string_view symbol) { return {Kind::UnknownElement, line, std::string(symbol), 0}; }
  static MolError ended_early() { return {Kind::EndedEarly, 0, {}, 0}; }
  static MolError self_bond(std::size_t line, std::uint64_t atom) { return {Kind::SelfBond, line, {}, atom}; }
  static MolError repeated_atom_index(std::size_t line, std::uint64_t atom) { return {Kind::RepeatedAtomIndex, line, {}, atom}; }
  static MolError repeated_bond(std::size_t line, std::uint64_t a, std::uint64_t b) { return {Kind::RepeatedBond, line, {}, a, b}; }
  // A number the field has no meaning for (bond type 11, charge code 9).
  static MolError invalid_value(std::size_t line, std::string_view field, std::string_view token) {
    return {Kind::InvalidValue, line, std::string(token), 0, 0, std::string(field)};
  }
  static MolError unknown_atom(std::size_t line, std::uint64_t atom) { return {Kind::UnknownAtom, line, {}, atom}; }
  // `what` is "more atoms", "fewer bonds", ...
  static MolError counts_disagree(std::size_t line, std::string_view what) {
    return {Kind::CountsDisagree, line, std::string(what), 0};
  }

  // An aromatic atom that no Kekule structure of the file's aromatic bonds
  // gives its double bond; `line` is its atom line.
  static MolError unkekulizable(std::size_t line) { return {Kind::Unkekulizable, line, {}, 0}; }
  // A query bond (`type` 5 to 8) read as a plain order that gives the atom
  // of `atom_line` more than the valence it states; `line` is the bond's.
  static MolError query_bond_exceeds_valence(std::size_t line, std::uint64_t type, std::size_t atom_line,
                                             std::string_view valence) {
    return {Kind::QueryBondExceedsValence, line, std::string(valence), type, atom_line};
  }

  // "line 7: expected a number, got \"x\"", "file ended early", ...
  std::string message() const;
  friend bool operator==(const MolError&, const MolError&) = default;
};

}  // namespace kelvane

namespace kelvane::formats::molfile {

struct Read {
  Molecule molecule;
  std::string title;               // line 0, trimmed
  std::vector<std::string> notes;  // what the molecule could not keep as the file says it, for the user
};

std::expected<Read, MolError> read(std::string_view text);
// As `read`, for a structure a document file stores: its aromatic bonds are
// taken as they were saved, without the Kekule test `read` makes (a drawing
// saved by an earlier release still opens).
std::expected<Read, MolError> read_saved(std::string_view text);

// A V3000 line without its "M  V30" (or "M V30") prefix, trimmed.
std::string_view strip_v30(std::string_view line);

// A required number of line `line`: a missing token is EndedEarly, one that
// does not parse is BadNumber. Coordinates must be finite.
std::expected<double, MolError> parse_f64(std::optional<std::string_view> token, std::size_t line);
std::expected<std::uint64_t, MolError> parse_uint(std::optional<std::string_view> token, std::size_t line);

// The V3000 molfile text of a molecule; every line ends with a line feed.
std::string write_v3000(const Molecule& m, std::string_view title);

}  // namespace kelvane::formats::molfile
