/*
 * Turns atoms in space into a molecule and the notes shown to the user. read_points first refuses
 * input it cannot use, then runs perceive_bonds, assign_orders and build in that order, each
 * working on what the earlier ones returned. Bonds and orders are parallel lists throughout: entry
 * k of one belongs to entry k of the other. The notes are put together from the finished
 * assignment before the molecule is built, and they only describe it, without changing a bond, an
 * order or a charge.
 */
#include "formats/coords3d.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace kelvane::formats::coords3d {

namespace {

// The most ambiguous atoms and long bonds a note names one by one.
constexpr std::size_t kNamedAtoms = 6;
constexpr std::size_t kNamedBonds = 4;
// A multiple bond longer than this fraction of a single one is suspect.
constexpr double kSingleLength = 0.97;

// Atomic numbers of carbon, nitrogen, oxygen and sulfur. A bond with any other element at either
// end is left out of the long-bond test.
bool is_cnos(std::uint8_t z) { return z == 6 || z == 7 || z == 8 || z == 16; }

// The atoms' names joined by ", ", the first few of a long list and a count
// of the others.
std::string atom_list(const std::vector<Atom3>& atoms, const std::vector<std::size_t>& listed) {
  std::vector<std::string> items;
  // The list holds indices into the atoms. Eight indices give six names and the item "2 more";
  // exactly six give six names and no count.
  for (std::size_t k = 0; k < listed.size() && k < kNamedAtoms; ++k) items.push_back(atom_name(atoms, listed[k]));
  if (listed.size() > kNamedAtoms) items.push_back(fmt::format("{} more", listed.size() - kNamedAtoms));
  return fmt::format("{}", fmt::join(items, ", "));
}

std::string ambiguity_note(const std::vector<Atom3>& atoms, const std::vector<std::size_t>& ambiguous) {
  return fmt::format(
      "Bonds were worked out from distances, and around {} they fit more than one structure. One reading is drawn: "
      "check those atoms.",
      atom_list(atoms, ambiguous));
}

// A stated charge that only charged carbons give, where the atoms fit a
// structure with fewer: most likely the comment line's charge is wrong.
std::string forced_carbons_note(const std::vector<Atom3>& atoms, const OrderAssignment& assigned) {
  // The stated total is not handed in but added up from the assigned charges, so the note is right
  // only while those add up to the statement. The sum is 32 bits wide because each charge has only
  // 8.
  std::int32_t stated = 0;
  for (const std::int8_t c : assigned.charges) stated += c;
  const std::string listed = atom_list(atoms, assigned.forced_carbons);
  const std::string charged =
      assigned.forced_carbons.size() == 1
          ? fmt::format("only a charge on {0} gives it, so {0} was read charged", listed)
          : fmt::format("only charges on {} give it, so those carbons were read charged", listed);
  const std::string otherwise = assigned.total_without_statement == 0
                                    ? std::string("a neutral structure")
                                    : fmt::format("a structure with a total charge of {}", assigned.total_without_statement);
  return fmt::format(
      "The file states a total charge of {}, and {}; the atoms also fit {}. Check the charge on the comment line.",
      stated, charged, otherwise);
}

// Double and triple bonds between C, N, O and S that are as long as single
// ones: a sign that a hydrogen is missing.
std::optional<std::string> long_bond_note(const std::vector<Atom3>& atoms, const std::vector<BondPair>& bonds,
                                          const std::vector<std::uint8_t>& orders) {
  std::vector<std::string> items;
  for (std::size_t k = 0; k < bonds.size(); ++k) {
    const auto [i, j] = bonds[k];
    // The orders are read by the bond's index, so they must be at least as many as the bonds.
    if (orders[k] < 2 || !is_cnos(atoms[i].element) || !is_cnos(atoms[j].element)) continue;
    // The limit follows the two elements, not the order. With two radii of 0.75 the single length
    // is 1.5, and a multiple bond longer than 1.455 is listed.
    if (distance(atoms[i], atoms[j]) > kSingleLength * (covalent_radius(atoms[i].element) + covalent_radius(atoms[j].element)))
      items.push_back(fmt::format("{}-{}", atom_name(atoms, i), atom_name(atoms, j)));
  }
  if (items.empty()) return std::nullopt;
  // Taking the smaller count keeps the joined range inside the list. Six long bonds give four
  // names and " and 2 more".
  const std::size_t shown = std::min(items.size(), kNamedBonds);
  const std::string more = items.size() > kNamedBonds ? fmt::format(" and {} more", items.size() - kNamedBonds) : "";
  return fmt::format(
      "The bond {} is drawn double but is as long as a single bond in the file{}. A hydrogen may be missing: check it.",
      fmt::join(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(shown), ", "), more);
}

std::vector<std::string> notes_of(const std::vector<Atom3>& atoms, const std::vector<BondPair>& bonds,
                                  const OrderAssignment& assigned) {
  // The order of the checks is the order the user reads: total charge first, then uncertain
  // orders, long bonds and metals.
  std::vector<std::string> notes;
  const OrdersOutcome& outcome = assigned.outcome;
  if (assigned.unstated_total)
    notes.push_back(fmt::format("The file states no charge, and no neutral structure fits its atoms, so it was read "
                                "with the total charge of {} that fits; if it is a radical, state charge=0 on the "
                                "comment line.",
                                *assigned.unstated_total));
  if (!assigned.forced_carbons.empty()) notes.push_back(forced_carbons_note(atoms, assigned));
  switch (outcome.kind) {
    case OrdersOutcome::Kind::FellBack: notes.push_back(outcome.message); break;
    case OrdersOutcome::Kind::Ambiguous: notes.push_back(ambiguity_note(atoms, outcome.atoms)); break;
    case OrdersOutcome::Kind::Settled: break;
  }
  // After a fallback the orders are not a reading of the distances, so comparing them with bond
  // lengths would say nothing.
  if (outcome.kind != OrdersOutcome::Kind::FellBack)
    if (auto note = long_bond_note(atoms, bonds, assigned.orders)) notes.push_back(std::move(*note));
  // One metal end is enough, and the note appears once however many such bonds there are.
  const bool metal_bond = std::any_of(bonds.begin(), bonds.end(), [&](const BondPair& b) {
    return Element(atoms[b.first].element).is_metal() || Element(atoms[b.second].element).is_metal();
  });
  if (metal_bond) notes.emplace_back("Bonds to metals are drawn single: their orders are not something coordinates say.");
  return notes;
}

// Everything but 2 and 3 becomes a single bond, 0 included.
BondOrder order_of(std::uint8_t n) {
  switch (n) {
    case 2: return BondOrder::Double;
    case 3: return BondOrder::Triple;
    default: return BondOrder::Single;
  }
}

}  // namespace

std::expected<LoadedPoints, std::string> read_points(const std::vector<Atom3>& atoms,
                                                     std::optional<std::int32_t> stated_total_charge,
                                                     Unstated unstated) {
  if (atoms.empty()) return std::unexpected(std::string("the file holds no atoms."));
  // Exactly kMaxPoints atoms still pass. The check stands before perception so that an oversized
  // file costs no bond search.
  if (atoms.size() > kMaxPoints)
    return std::unexpected(fmt::format(
        "it has {} atoms, and Kelvane reads molecules of up to {} from coordinates. A protein or a crystal lattice "
        "belongs in the 3D viewer.",
        atoms.size(), kMaxPoints));
  // This has to come before any distance is taken: a comparison with a NaN distance is false, so
  // such an atom would slip through tests on closeness. Infinities are refused too, and the first
  // bad atom is the one named.
  for (std::size_t a = 0; a < atoms.size(); ++a)
    if (!std::isfinite(atoms[a].x) || !std::isfinite(atoms[a].y) || !std::isfinite(atoms[a].z))
      return std::unexpected(fmt::format("atom {} has a coordinate that is not a number.", atom_name(atoms, a)));

  auto bonds = perceive_bonds(atoms);
  if (!bonds) return std::unexpected(std::move(bonds.error()));
  const OrderAssignment assigned = assign_orders(atoms, *bonds, stated_total_charge, unstated);

  LoadedPoints out;
  out.notes = notes_of(atoms, *bonds, assigned);
  std::vector<BondOrder> orders;
  orders.reserve(assigned.orders.size());
  // Converted one for one and in order, which keeps each order at the index of its bond for build.
  for (const std::uint8_t o : assigned.orders) orders.push_back(order_of(o));
  const bool fell_back = assigned.outcome.kind == OrdersOutcome::Kind::FellBack;
  Built built = build(atoms, *bonds, orders, assigned.charges, fell_back);
  // Only the molecule, its stereochemistry and the notes are filled; the names stay empty here.
  out.molecule = std::move(built.molecule);
  out.stereochemistry = std::move(built.stereochemistry);
  return out;
}

}  // namespace kelvane::formats::coords3d
