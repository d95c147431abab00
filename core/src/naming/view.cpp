/*
 * Read-only queries on a molecule, with hydrogen atoms left out of adjacency. The free functions
 * consult the molecule on each call, while `Rings::build` takes a snapshot of the perceived rings
 * that the `Rings` lookups then answer from. That snapshot does not follow edits, so a changed
 * molecule needs a new one.
 */
#include "naming/view.h"

#include <algorithm>

#include "chem/descriptors.h"
#include "chem/rings.h"
#include "chem/valence.h"

namespace kelvane::naming {

std::uint8_t element_of(const Molecule& m, AtomId atom) {
  const Atom* a = m.atom(atom);
  return a ? a->element.number : 0;
}

std::vector<AtomId> heavy(const Molecule& m, AtomId atom) {
  std::vector<AtomId> out;
  const auto& bonds = m.bonds_of(atom);
  out.reserve(bonds.size());
  for (BondId b : bonds) {
    const Bond* bond = m.bond(b);
    if (!bond) continue;
    const AtomId other = bond->other(atom);
    if (element_of(m, other) != kHydrogen) out.push_back(other);
  }
  return out;
}

std::size_t hydrogens(const Molecule& m, AtomId atom) {
  std::size_t count = 0;
  for (BondId b : m.bonds_of(atom))
    if (const Bond* bond = m.bond(b); bond && element_of(m, bond->other(atom)) == kHydrogen) ++count;
  // The two counts are added, so the valence count must leave out hydrogens already drawn as
  // atoms: one drawn and two implied give 3.
  return count + valence::implicit_hydrogens(m, atom).value_or(0);
}

BondOrder order_between(const Molecule& m, AtomId a, AtomId b) {
  const std::optional<BondId> id = m.bond_between(a, b);
  if (!id) return BondOrder::Single;
  return m.bond(*id)->order;
}

std::optional<std::array<AtomId, 3>> nitro_atoms(const Molecule& m, AtomId atom) {
  const Atom* n = m.atom(atom);
  if (!n || n->element.number != kNitrogen) return std::nullopt;
  const std::vector<AtomId> around = heavy(m, atom);
  if (around.size() != 3) return std::nullopt;
  // An oxygen with a second heavy neighbour is passed over; three terminal oxygens, as in the
  // nitrate ion, fail the count of two below.
  std::vector<AtomId> oxygens;
  for (AtomId o : around)
    if (element_of(m, o) == kOxygen && heavy(m, o).size() == 1) oxygens.push_back(o);
  if (oxygens.size() != 2) return std::nullopt;
  // Charge-separated (+1, -1, 0) and neutral (0, 0, 0) drawings both sum to 0. The oxygen pointers
  // are not null, since `element_of` has just read them as oxygen.
  const int charge = n->charge + m.atom(oxygens[0])->charge + m.atom(oxygens[1])->charge;
  if (charge != 0) return std::nullopt;
  const bool double_bonded = order_between(m, atom, oxygens[0]) == BondOrder::Double ||
                             order_between(m, atom, oxygens[1]) == BondOrder::Double;
  if (!double_bonded) return std::nullopt;
  return std::array<AtomId, 3>{atom, oxygens[0], oxygens[1]};
}

std::vector<AtomId> skeleton(const Molecule& m) {
  std::vector<AtomId> out;
  for (AtomId a : m.atom_ids())
    if (element_of(m, a) != kHydrogen) out.push_back(a);
  return out;
}

bool contains(std::span<const AtomId> atoms, AtomId atom) {
  return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

Rings Rings::build(const Molecule& m) {
  Rings view;
  const std::vector<Ring> perceived = rings::perceive(m);
  view.rings.reserve(perceived.size());
  view.aromatic.reserve(perceived.size());
  for (std::size_t i = 0; i < perceived.size(); ++i) {
    const std::vector<AtomId>& atoms = perceived[i].atoms;
    view.rings.push_back(atoms);
    view.aromatic.push_back(descriptors::is_aromatic_ring(m, perceived, atoms));
    for (AtomId a : atoms) {
      // A later ring overwrites the index: an atom in rings 0 and 1 ends up mapped to 1, and the
      // failed insertion marks it as shared.
      auto [it, added] = view.ring_of.insert_or_assign(a, i);
      if (!added) view.shared.insert(a);
    }
  }
  return view;
}

std::vector<AtomId> Rings::atoms() const {
  std::vector<AtomId> out;
  out.reserve(ring_of.size());
  for (const auto& [atom, ring] : ring_of) out.push_back(atom);
  return out;
}

const std::vector<AtomId>* Rings::containing(AtomId atom) const {
  const auto it = ring_of.find(atom);
  // Points into `rings`, so it is valid only while this object lives and that vector is unchanged.
  return it == ring_of.end() ? nullptr : &rings[it->second];
}

const std::vector<AtomId>* Rings::isolated(AtomId atom) const {
  const std::vector<AtomId>* ring = containing(atom);
  if (!ring) return nullptr;
  // One shared atom rules out the whole ring, so every atom of naphthalene gives null, not just
  // the two fusion atoms.
  for (AtomId a : *ring)
    if (shared.contains(a)) return nullptr;
  return ring;
}

}  // namespace kelvane::naming
