// Abbreviation labels: the groups that built-in labels such as "Ph", "OMe"
// or "Boc" stand for, their element compositions, the reversed spellings a
// label takes on the left of a bond, residue and nucleotide codes, and the
// per-thread table of user-defined abbreviations.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::abbrev {

// One (element, count) pair of a composition. An element may occur in more
// than one pair of a list; consumers add the counts per element.
struct Term {
  std::uint8_t element = 0;
  std::uint32_t count = 0;
  friend constexpr bool operator==(const Term&, const Term&) = default;
};

// A view of a composition list. Built-in lists are constant; user lists live
// as long as the thread that defined them.
using Composition = std::span<const Term>;

// The SMILES of a group written from its attachment atom, as head then tail.
struct Expansion {
  std::string_view head;
  std::string_view tail;
  friend constexpr bool operator==(const Expansion&, const Expansion&) = default;
};

// A user-defined abbreviation. The views stay valid for the rest of the
// defining thread's life, even after the label is defined again.
struct Custom {
  std::string_view fragment;  // the group from its attachment atom; no tail
  Composition composition;    // one pair per element, ascending atomic number
  std::string_view smiles;    // the SMILES the user gave, trimmed
};

// The canonical form of a reversed built-in label ("HO" -> "OH"); any other
// text comes back unchanged.
std::string_view facing_right(std::string_view label);

// The built-in expansion of the canonical label, else the user entry's
// fragment with an empty tail.
std::optional<Expansion> expansion(std::string_view label);

// The built-in composition of a canonical label (not mapped through
// facing_right): expansion labels, single elements, nucleotide codes, "p",
// residue codes and "D-" followed by a residue code.
std::optional<Composition> builtin_composition(std::string_view label);

// builtin_composition of the canonical label, else the user entry's.
std::optional<Composition> composition(std::string_view label);

// The in-chain composition of a three-letter amino-acid code.
std::optional<Composition> residue(std::string_view code);

// The user entry stored under exactly this label.
std::optional<Custom> custom(std::string_view label);

// Stores a user abbreviation under `label` (taken as given), replacing any
// entry of that label. The only change the user table ever sees.
void store(std::string_view label, std::string fragment, std::vector<Term> composition, std::string smiles);

// Checks a user abbreviation, a one-word label and the SMILES of its group
// with one "*" marking the attachment, and stores it; a refusal leaves the
// table unchanged and says why in a sentence for the user.
std::expected<void, std::string> define(std::string_view label, std::string_view smiles);

}  // namespace kelvane::abbrev
