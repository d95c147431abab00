// Valence rules: allowed valences of charged atoms, bond order sums and
// implicit hydrogen counts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/molecule.h"

namespace kelvane::valence {

// The valence weight of a bond order (Aromatic 1, Dative and Hydrogen 0).
std::int32_t order_weight(BondOrder order);
// A bond order as a number of shared pairs, as MRV's valences count them:
// Aromatic 1.5, Dative and Hydrogen 0.
double order_number(BondOrder order);

std::vector<std::uint8_t> allowed_valences(Element element, std::int8_t charge);
// The valences the structure check accepts, ascending: the allowed ones and,
// for a charged main-group atom, those of the neutral element with as many
// valence electrons, so that P-, As-, Sb-, Si2- and Al3- take sulfur's 2, 4
// and 6 (PF6-, SiF6 2-, AlF6 3-). Hydrogen counts keep to the allowed
// valences; an atom without allowed valences gets none here either.
std::vector<std::uint8_t> accepted_valences(Element element, std::int8_t charge);
// The elements whose usual valences programs agree on (B, C, N, O, F, P, S,
// Cl, Br, I): those SMILES writes without brackets. Others (tin, thallium,
// arsenic...) each program gives whichever of their valences it prefers.
bool agreed_valences(Element element);
std::uint32_t bond_order_sum(const Molecule& m, AtomId atom);
// Whether an atom of an aromatic ring gets one of the ring's double bonds:
// an uncharged carbon, a nitrogen with room for one, and other main-group
// atoms by the electrons they bring after their charge (four with at most
// three bonds, as Si or B-; five with at most two, as P, O+ or S+). Never an
// atom that already has a Double bond.
bool takes_aromatic_double(const Molecule& m, AtomId atom);
// Whether an atom single-bonded to a metal would take an aromatic double
// bond were those bonds dative: a pyridine nitrogen bound to platinum, which
// as drawn has three bonds like a pyrrolide's.
bool takes_aromatic_double_as_ligand(const Molecule& m, AtomId atom);
// The unshared electrons a radical leaves in place of hydrogens: one for a
// doublet, two for a singlet or triplet.
int unshared_electrons(Radical radical);
// The explicit count when the atom has one; otherwise what the first allowed
// valence at or above the bond order sum leaves, less one for a doublet
// radical and two for a singlet or triplet (never below 0). Absent for a
// stale atom, an element without standard valences, or a sum above them all.
std::optional<std::uint8_t> implicit_hydrogens(const Molecule& m, AtomId atom);
// The hydrogens the first allowed valence at or above the bond order sum
// leaves, the explicit count and any radical left aside: what a program
// that takes the count as a query and knows the usual valences gives the
// atom. Absent as for `implicit_hydrogens`.
std::optional<std::uint8_t> usual_hydrogens(const Molecule& m, AtomId atom);
// The valence (bond order sum plus hydrogens) to state beside an atom's
// explicit hydrogen count so that such a program gives the atom that count,
// after taking `unshared` electrons off for a radical it is told of; none
// when the usual valence already gives it. Stated where the two differ,
// where no valence fits an element that has some (or hydrogens are there),
// and, for elements outside B, C, N, O, P, S and the halogens, whose valences
// programs choose differently, where more than one valence fits or a charged
// atom carries such a radical. None for atoms without a count, unspecified
// atoms and atoms with aromatic bonds, whose ring settles their hydrogens.
std::optional<std::uint32_t> valence_to_state(const Molecule& m, AtomId atom, int unshared);
// "no standard valence", "3", "3 or 5", "1, 3, 5 or 7".
std::string list_valences(const std::vector<std::uint8_t>& valences);

}  // namespace kelvane::valence

namespace kelvane {

struct Document;

enum class Severity : std::uint8_t { Error = 0, Warning = 1, Note = 2 };

// What the structure check found, with the values the kind carries. Fields a
// kind does not carry stay at their defaults.
struct FindingKind {
  enum class Tag : std::uint8_t {
    ExceededValence = 0,
    ImplausibleCharge = 1,
    TooManyExplicitHydrogens = 2,
    IsolatedAtom = 3,
    ImpossibleIsotope = 4,
    RadicalOnSaturatedAtom = 5,
    AromaticBondOutsideRing = 6,
    UnspecifiedStereocenter = 7,
    AtomOverBond = 8,
    StereoBondOnPlainAtom = 9,
    FragmentsTooClose = 10,
    LooksLikeADoubleBond = 11,
    UnrankedStereocenter = 12,
    StereoBondReversed = 13,
    StereoBondBetweenCenters = 14,
  };
  Tag tag = Tag::IsolatedAtom;
  std::uint32_t found = 0;             // ExceededValence, TooManyExplicitHydrogens
  std::vector<std::uint8_t> allowed;   // ExceededValence, TooManyExplicitHydrogens
  std::int8_t charge = 0;              // ImplausibleCharge
  std::uint16_t mass_number = 0;       // ImpossibleIsotope
  std::uint8_t atomic_number = 0;      // ImpossibleIsotope

  static FindingKind of(Tag tag) { return FindingKind{tag, 0, {}, 0, 0, 0}; }
  static FindingKind exceeded_valence(std::uint32_t found, std::vector<std::uint8_t> allowed) {
    return FindingKind{Tag::ExceededValence, found, std::move(allowed), 0, 0, 0};
  }
  static FindingKind too_many_explicit_hydrogens(std::uint32_t found, std::vector<std::uint8_t> allowed) {
    return FindingKind{Tag::TooManyExplicitHydrogens, found, std::move(allowed), 0, 0, 0};
  }
  static FindingKind implausible_charge(std::int8_t charge) {
    return FindingKind{Tag::ImplausibleCharge, 0, {}, charge, 0, 0};
  }
  static FindingKind impossible_isotope(std::uint16_t mass_number, std::uint8_t atomic_number) {
    return FindingKind{Tag::ImpossibleIsotope, 0, {}, 0, mass_number, atomic_number};
  }

  Severity severity() const;
  // "IsolatedAtom", "ExceededValence { found: 5, allowed: [4] }".
  std::string debug() const;
  // The report texts; `symbol` is the element symbol of the finding's atom.
  std::string title(std::string_view symbol) const;
  std::string message(std::string_view symbol) const;
  std::vector<std::string_view> fixes() const;

  friend bool operator==(const FindingKind&, const FindingKind&) = default;
};

struct Finding {
  FindingKind kind;
  AtomId atom{};
  Severity severity = Severity::Warning;

  // The title with the symbol of the atom in the document's own molecule.
  std::string title(const Document& document) const;

  friend bool operator==(const Finding&, const Finding&) = default;
};

// "error", "warning", "note".
std::string_view severity_word(Severity severity);

}  // namespace kelvane

namespace kelvane::valence {

// The structure check: chemical, drawing and stereo problems of the molecule,
// sorted by atom and then by the kind's debug text. Reads the molecule only;
// the CIP node cap is lowered for its ranking work and restored afterwards.
std::vector<Finding> check(const Molecule& m);

// Two structures each contribute a bond, parallel and about a double bond's
// width apart, overlapping enough to be read as one double bond.
bool parallel_pair_reads_as_a_double_bond(const Molecule& m, const std::vector<AtomId>& first,
                                          const std::vector<AtomId>& second);

}  // namespace kelvane::valence
