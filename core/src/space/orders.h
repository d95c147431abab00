// Bond orders and formal charges for bonds perceived from 3D points: every
// atom is put in one of its allowed valence states by a bounded search that
// prefers the fewest charged atoms, the stated (else the smallest) total
// charge, the fewest atoms above their lowest valence, and multiple bonds on
// the shortest contacts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "space/perception.h"

namespace kelvane::formats::coords3d {

// One valence state of an atom: whether it is a charged form that counts
// against the budget of charged atoms (kind 1), the bond-order units beyond
// one per bond it must receive, and its formal charge in that state.
struct Cand {
  std::uint8_t kind = 0;
  std::uint8_t extra = 0;
  std::int8_t charge = 0;
  friend bool operator==(const Cand&, const Cand&) = default;
};

struct OrdersOutcome {
  enum class Kind : std::uint8_t { Settled = 0, Ambiguous = 1, FellBack = 2 };
  Kind kind = Kind::Settled;
  // Ambiguous: atoms whose state differs between readings that are not
  // symmetric copies of each other, ascending.
  std::vector<std::size_t> atoms;
  // FellBack: why every bond was left single, for the user.
  std::string message;
};

struct OrderAssignment {
  std::vector<std::uint8_t> orders;  // per bond: 1, 2 or 3
  std::vector<std::int8_t> charges;  // per atom
  OrdersOutcome outcome;
  // Unstated::NeutralFirst: the total taken where no neutral reading fits.
  std::optional<std::int32_t> unstated_total;
  // A stated total that only carbon ions give, where the atoms' reading
  // without the statement has fewer of them: the carbons charged for it
  // (ascending), and that reading's total charge.
  std::vector<std::size_t> forced_carbons;
  std::int32_t total_without_statement = 0;
};

// How a reading takes a total charge that its file does not state: the
// smallest any reading gives, or 0 wherever a reading gives it (an XYZ file,
// whose writers state the charge of an ion and of a radical), else the
// smallest.
enum class Unstated : std::uint8_t { Smallest = 0, NeutralFirst = 1 };

// The valence states an atom of this element and number of bonds may take,
// in order of preference; with a stated charge only the states of that charge
// (or a single state with no extra and that charge). Empty: the atom has more
// bonds than it can carry.
std::vector<Cand> candidates(std::uint8_t element, std::size_t degree, std::optional<std::int8_t> stated_charge);

// Orders for the bonds (pairs of positions in `atoms`) and a charge per atom.
// Never fails: a dead end leaves every bond single with a message, which
// names a stated total that no reading gives. A stated total that no reading
// gives otherwise may put its charge on carbons with three bonds (a
// carbocation or carbanion of the total's sign), except in a structure with
// a bonded metal; where the atoms fit fewer carbon ions without the
// statement, the carbons so charged are named in `forced_carbons`.
OrderAssignment assign_orders(const std::vector<Atom3>& atoms, const std::vector<BondPair>& bonds,
                              std::optional<std::int32_t> stated_total_charge,
                              Unstated unstated = Unstated::Smallest);

// A fingerprint of one reading (per-atom extras and charges on the bond
// graph) that a symmetry of the structure does not change.
std::vector<std::uint64_t> reading_print(const std::vector<Atom3>& atoms,
                                         const std::vector<std::vector<std::size_t>>& neighbors,
                                         const std::vector<std::uint8_t>& extras,
                                         const std::vector<std::int8_t>& charges);

}  // namespace kelvane::formats::coords3d
