/*
 * Answers small structural questions about a molecule's atoms and rings. The two public ring tests
 * share one electron count and differ only in how they learn that an atom lies on a ring, by
 * searching a ring list or by reading a per-atom mark. Atoms that do not resolve are skipped or
 * make the answer false.
 */
#include "chem/descriptors.h"

namespace kelvane::descriptors {
namespace {

bool in_any_ring(const std::vector<Ring>& rings, AtomId a) {
  for (const Ring& r : rings)
    for (AtomId x : r.atoms)
      if (x == a) return true;
  return false;
}

// The Hückel test, with `in_ring` telling whether an atom lies on a ring.
template <class InRing>
bool aromatic_ring(const Molecule& m, const std::vector<AtomId>& ring, InRing in_ring) {
  const std::size_t n = ring.size();
  if (n <= 4) return false;

  bool all_aromatic = true;
  for (std::size_t i = 0; i < n; ++i) {
    // The modulo closes the cycle: in a six-membered ring the last pair is ring[5] and ring[0].
    const auto bond = m.bond_between(ring[i], ring[(i + 1) % n]);
    if (!bond) return false;
    if (m.bond(*bond)->order != BondOrder::Aromatic) all_aromatic = false;
  }
  if (all_aromatic) return true;

  unsigned electrons = 0;
  for (AtomId a : ring) {
    const Atom* atom = m.atom(a);
    if (atom == nullptr) return false;
    std::optional<AtomId> double_partner;
    for (BondId id : m.bonds_of(a)) {
      const Bond* b = m.bond(id);
      if (b == nullptr) continue;
      if (b->order == BondOrder::Triple) return false;
      if (b->order == BondOrder::Double) double_partner = b->other(a);
    }
    // Each end of a double bond adds one electron, so benzene drawn with double bonds reaches 6.
    // The partner may sit in a fused neighbouring ring, but a double bond to a non-ring atom, as
    // in C=O, rules the ring out.
    if (double_partner) {
      if (!in_ring(*double_partner)) return false;
      electrons += 1;
      continue;
    }
    // Without a double bond only a lone pair can contribute: furan's oxygen adds 2 to the 4 from
    // its carbons.
    switch (atom->element.number) {
      case 7:   // N
      case 8:   // O
      case 16:  // S
      case 34:  // Se
        electrons += 2;
        break;
      default:
        return false;
    }
  }
  return electrons % 2 == 1 || electrons % 4 == 2;
}

}  // namespace

bool is_aromatic_ring(const Molecule& m, const std::vector<Ring>& rings, const std::vector<AtomId>& ring) {
  return aromatic_ring(m, ring, [&](AtomId a) { return in_any_ring(rings, a); });
}

bool is_aromatic_ring_marked(const Molecule& m, const std::vector<char>& ring_atoms, const std::vector<AtomId>& ring) {
  return aromatic_ring(m, ring, [&](AtomId a) { return a.index < ring_atoms.size() && ring_atoms[a.index] != 0; });
}

std::uint32_t heavy_neighbors(const Molecule& m, AtomId atom, AtomId except) {
  std::uint32_t count = 0;
  for (AtomId nb : m.neighbors(atom)) {
    if (nb == except) continue;
    const Atom* a = m.atom(nb);
    if (a != nullptr && a->element.number != 1) ++count;
  }
  return count;
}

// Whether c and n are bonded to each other is not tested here.
bool is_amide(const Molecule& m, AtomId c, AtomId n) {
  const Atom* ca = m.atom(c);
  const Atom* na = m.atom(n);
  if (ca == nullptr || na == nullptr || ca->element.number != 6 || na->element.number != 7) return false;
  for (BondId id : m.bonds_of(c)) {
    const Bond* b = m.bond(id);
    if (b == nullptr || b->order != BondOrder::Double) continue;
    const Atom* o = m.atom(b->other(c));
    if (o != nullptr && o->element.number == 8) return true;
  }
  return false;
}

}  // namespace kelvane::descriptors
