/*
 * Builds the JSON report of a molecule's formula data and structural descriptors. properties works
 * out the formula once and hands it to both halves, so the weight shown and the weight tested
 * against the mass limit come from the same formula. The descriptors come from one pass over the
 * atoms, one over the rings and one over the bonds, with a single ring list shared between them.
 * Values that cannot be worked out are reported as null rather than as zero or a partial figure.
 */
#include "properties.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "chem/descriptors.h"
#include "chem/formula.h"
#include "chem/isotopes.h"
#include "chem/rings.h"
#include "chem/valence.h"
#include "stereo/geom_ez.h"
#include "stereo/stereo.h"

namespace kelvane_cli {

using kelvane::AtomId;
using kelvane::BondOrder;
using kelvane::Molecule;
using nlohmann::json;

namespace {

constexpr std::uint8_t kHydrogen = 1, kCarbon = 6, kNitrogen = 7, kOxygen = 8, kPhosphorus = 15, kSulfur = 16;

// Polar surface of one nitrogen or oxygen by its bonding (Ertl et al.).
struct PolarKey {
  // An atom matches a row only when element, charge, the four bond counts and the implicit
  // hydrogen count all agree.
  std::uint8_t element;
  std::int8_t charge;
  std::uint8_t single, dbl, triple, aromatic, hydrogens;
  // In square ångströms, added once for each matching atom.
  double contribution;
};

// A hydroxyl oxygen has one single bond and one hydrogen and adds 20.23. A nitro group drawn with
// charges adds 3.01 for N+, 17.07 for the double-bonded oxygen and 23.06 for O-, 43.14 in all. The
// size is part of the type, so it has to change with the rows: a size too large would leave zeroed
// rows at the end.
constexpr std::array<PolarKey, 21> kPolar{{
    {kNitrogen, 0, 3, 0, 0, 0, 0, 3.24},   {kNitrogen, 0, 1, 1, 0, 0, 0, 12.36},  {kNitrogen, 0, 0, 0, 1, 0, 0, 23.79},
    {kNitrogen, 0, 2, 0, 0, 0, 1, 12.03},  {kNitrogen, 0, 0, 1, 0, 0, 1, 23.85},  {kNitrogen, 0, 1, 0, 0, 0, 2, 26.02},
    {kNitrogen, 0, 0, 0, 0, 2, 0, 12.89},  {kNitrogen, 0, 0, 0, 0, 2, 1, 15.79},  {kNitrogen, 0, 0, 0, 0, 3, 0, 4.41},
    {kNitrogen, 0, 1, 0, 0, 2, 0, 4.93},   {kNitrogen, 1, 4, 0, 0, 0, 0, 0.0},    {kNitrogen, 1, 2, 1, 0, 0, 0, 3.01},
    {kNitrogen, 1, 3, 0, 0, 0, 1, 4.44},   {kNitrogen, 1, 1, 1, 0, 0, 1, 13.97},  {kNitrogen, 1, 2, 0, 0, 0, 2, 16.61},
    {kNitrogen, 1, 1, 0, 0, 0, 3, 27.64},  {kOxygen, 0, 2, 0, 0, 0, 0, 9.23},     {kOxygen, 0, 0, 1, 0, 0, 0, 17.07},
    {kOxygen, 0, 1, 0, 0, 0, 1, 20.23},    {kOxygen, 0, 0, 0, 0, 2, 0, 13.14},    {kOxygen, -1, 1, 0, 0, 0, 0, 23.06},
}};

bool is_n_or_o(std::uint8_t z) { return z == kNitrogen || z == kOxygen; }

// Null keeps "not known" apart from a true zero.
json or_null(std::optional<double> v) { return v ? json(*v) : json(nullptr); }

// The polar surface of one N or O atom; nothing when its bonding has no entry.
std::optional<double> polar_surface(const Molecule& m, AtomId id) {
  const auto h = kelvane::valence::implicit_hydrogens(m, id);
  // The hydrogen count is part of the key, so without it no row can be chosen.
  if (!h) return std::nullopt;
  std::uint32_t counts[4] = {0, 0, 0, 0};  // single, double, triple, aromatic
  for (const kelvane::BondId b : m.bonds_of(id)) {
    switch (m.bond(b)->order) {
      case BondOrder::Single: ++counts[0]; break;
      case BondOrder::Double: ++counts[1]; break;
      case BondOrder::Triple: ++counts[2]; break;
      case BondOrder::Aromatic: ++counts[3]; break;
      // The table has no column for these orders. Leaving them uncounted could match the atom to a
      // row for different bonding.
      case BondOrder::Quadruple:
      case BondOrder::Dative:
      case BondOrder::Hydrogen: return std::nullopt;
    }
  }
  const kelvane::Atom& a = *m.atom(id);
  for (const PolarKey& k : kPolar)
    if (k.element == a.element.number && k.charge == a.charge && k.single == counts[0] && k.dbl == counts[1] &&
        k.triple == counts[2] && k.aromatic == counts[3] && k.hydrogens == *h)
      return k.contribution;
  return std::nullopt;
}

// Each key is present in the output even when its value is unknown, so a reader of the report can
// tell null from a missing member.
json formula_part(const kelvane::Formula& f) {
  json out = json::object();
  out["hill"] = f.hill();
  const auto empirical = f.empirical();
  out["empirical"] = empirical ? json(*empirical) : json(nullptr);
  out["weight"] = or_null(f.weight());
  out["exact_mass"] = or_null(kelvane::isotopes::exact_mass(f));
  out["charge"] = f.charge;
  out["uncertain"] = f.uncertain;
  if (const auto analysis = f.elemental_analysis()) {
    json rows = json::array();
    // Each row is an array of two, the symbol and then its percentage, whereas the isotope peaks
    // below are objects with named members.
    for (const auto& [symbol, percent] : *analysis) rows.push_back(json::array({symbol, percent}));
    out["analysis"] = std::move(rows);
  } else {
    out["analysis"] = nullptr;
  }
  if (const auto peaks = kelvane::isotopes::pattern(f)) {
    json rows = json::array();
    for (const auto& p : *peaks) rows.push_back(json{{"mass", p.mass}, {"relative", p.relative}});
    out["isotopes"] = std::move(rows);
  } else {
    out["isotopes"] = nullptr;
  }
  return out;
}

json descriptors_part(const Molecule& m, const kelvane::Formula& f) {
  // Perceived once and passed on, so that the ring count, aromatic rings, ring bonds and
  // double-bond geometry rest on the same rings.
  const std::vector<kelvane::Ring> rings = kelvane::rings::perceive(m);
  std::uint64_t heavy = 0, hba = 0, hbd = 0, carbons = 0, sp3 = 0;
  // Once false it stays false, and the whole surface is reported as null, since a sum that lacks
  // an atom would look like a real value.
  bool polar_known = true;
  double tpsa = 0.0;
  for (const AtomId id : m.atom_ids()) {
    const kelvane::Atom& a = *m.atom(id);
    const std::uint8_t z = a.element.number;
    if (z != kHydrogen) ++heavy;
    // The table has no rows for phosphorus or sulfur, so a molecule with either gets no polar
    // surface.
    if (z == kPhosphorus || z == kSulfur) polar_known = false;
    if (is_n_or_o(z)) {
      // Each nitrogen or oxygen counts as one acceptor, whatever its charge or bonding.
      ++hba;
      // Donors are counted by hydrogen, not by atom: an NH2 nitrogen adds 2. An unknown hydrogen
      // count adds 0.
      hbd += kelvane::valence::implicit_hydrogens(m, id).value_or(0);
      if (polar_known) {
        const auto surface = polar_surface(m, id);
        if (surface) {
          tpsa += *surface;
        } else {
          polar_known = false;
        }
      }
    }
    if (z == kCarbon) {
      ++carbons;
      const auto& bonds = m.bonds_of(id);
      const bool all_single = std::all_of(bonds.begin(), bonds.end(),
                                          [&](kelvane::BondId b) { return m.bond(b)->order == BondOrder::Single; });
      // A carbon whose hydrogens cannot be worked out counts as having none.
      const std::uint32_t h = kelvane::valence::implicit_hydrogens(m, id).value_or(0);
      // Four single-bonded partners are needed: a methyl carbon has 1 bond and 3 hydrogens and
      // counts, while a carbon with a double or aromatic bond fails all_single.
      if (all_single && bonds.size() + h == 4) ++sp3;
    }
  }

  std::uint64_t aromatic = 0;
  const std::vector<char> ring_atoms = kelvane::rings::ring_atoms(m, rings);
  for (const kelvane::Ring& r : rings)
    if (kelvane::descriptors::is_aromatic_ring_marked(m, ring_atoms, r.atoms)) ++aromatic;

  // Counts single bonds between heavy atoms, outside rings, that are not amide bonds and have a
  // further heavy atom at each end.
  std::uint64_t rotatable = 0;
  const std::vector<char> ring_bonds = kelvane::rings::ring_bonds(m, rings);
  for (const kelvane::BondId b : m.bond_ids()) {
    const kelvane::Bond& bond = *m.bond(b);
    if (bond.order != BondOrder::Single) continue;
    const kelvane::Atom *x = m.atom(bond.first), *y = m.atom(bond.second);
    if (!x || !y || x->element.number == kHydrogen || y->element.number == kHydrogen) continue;
    // The flags are looked up by the bond's own index, not by its position in this loop.
    if (ring_bonds[b.index]) continue;
    // Turning a bond with a bare end, such as a methyl, moves no heavy atom. Of butane's three C-C
    // bonds only the middle one counts.
    if (kelvane::descriptors::heavy_neighbors(m, bond.first, bond.second) == 0 ||
        kelvane::descriptors::heavy_neighbors(m, bond.second, bond.first) == 0)
      continue;
    // Asked both ways round because either end of the bond may be the one stored first.
    if (kelvane::descriptors::is_amide(m, bond.first, bond.second) ||
        kelvane::descriptors::is_amide(m, bond.second, bond.first))
      continue;
    ++rotatable;
  }

  const auto weight = f.weight();
  json out = json::object();
  out["aromaticRings"] = aromatic;
  out["doubleBondGeometry"] = static_cast<std::uint64_t>(kelvane::geom_ez::snapshot(m, rings).size());
  // Null without carbons, which also avoids dividing by zero. Propene has one sp3 carbon of three
  // and gives 0.333.
  out["fractionSp3"] =
      carbons == 0 ? json(nullptr) : json(static_cast<double>(sp3) / static_cast<double>(carbons));
  out["hba"] = hba;
  out["hbd"] = hbd;
  out["heavyAtoms"] = heavy;
  // The tests allow up to 10 acceptors, 5 donors and a weight of 500 inclusive. An unknown weight
  // makes massOk false, and logpAvailable is fixed at false because no logP is worked out here.
  out["lipinski"] = json{{"hbaOk", hba < 11}, {"hbdOk", hbd < 6}, {"logpAvailable", false},
                         {"massOk", weight && *weight <= 500.0}};
  out["rings"] = static_cast<std::uint64_t>(rings.size());
  out["rotatable"] = rotatable;
  out["stereocenters"] = static_cast<std::uint64_t>(kelvane::stereo::snapshot(m).size());
  out["tpsa"] = polar_known ? json(tpsa) : json(nullptr);
  return out;
}

}  // namespace

json properties(const kelvane::Document& doc) {
  const Molecule& m = doc.molecule;
  const kelvane::Formula f = kelvane::formula::formula(m);
  json report = json::object();
  report["formula"] = formula_part(f);
  report["descriptors"] = descriptors_part(m, f);
  return report;
}

}  // namespace kelvane_cli
