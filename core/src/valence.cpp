/*
 * Works out how much valence an atom uses and how many hydrogens it still needs. A recorded
 * hydrogen count wins; otherwise the charge-adjusted valences are compared with the sum of bond
 * orders, and the first that is large enough decides. The molecule is only read, and an unknown
 * atom gives zero, false or nullopt.
 */
#include "valence.h"

#include <algorithm>

namespace kelvane::valence {

std::int32_t order_weight(BondOrder order) {
  switch (order) {
    case BondOrder::Single: return 1;
    case BondOrder::Double: return 2;
    case BondOrder::Triple: return 3;
    case BondOrder::Quadruple: return 4;
    // Counts one per bond; bond_order_sum adds the ring's double bond share once per atom.
    case BondOrder::Aromatic: return 1;
    case BondOrder::Dative: return 0;
    case BondOrder::Hydrogen: return 0;
  }
  return 0;
}

std::vector<std::uint8_t> allowed_valences(Element element, std::int8_t charge) {
  const auto standard = element.valences();
  std::vector<std::uint8_t> out;
  if (standard.empty()) return out;
  const auto electrons = element.valence_electrons();
  // Without an electron count the charge cannot be applied, so the standard list is returned as it
  // is.
  if (charge == 0 || !electrons) return std::vector<std::uint8_t>(standard.begin(), standard.end());
  const int v = *electrons;
  const int d = v - charge;
  // Shifts the list by the change in bonding capacity. Five electrons with charge +1 give d = 4, g
  // = 4 and base = 3, so a valence of 3 becomes 4.
  const int g = d < 5 ? d : 8 - d;
  if (g < 0) return out;
  const int base = v < 5 ? v : 8 - v;
  const int shift = g - base;
  for (std::uint8_t s : standard) {
    const int shifted = s + shift;
    if (shifted >= 0 && shifted <= 8) out.push_back(static_cast<std::uint8_t>(shifted));
  }
  return out;
}

bool takes_aromatic_double(const Molecule& m, AtomId atom) {
  const Atom* a = m.atom(atom);
  if (!a) return false;
  int valence_bonds = 0;
  for (BondId id : m.bonds_of(atom)) {
    const Bond* b = m.bond(id);
    if (!b) continue;
    if (b->order == BondOrder::Double) return false;
    // Dative and hydrogen bonds carry no valence, so a ring nitrogen bound
    // to a metal still counts as pyridine-like.
    if (b->order != BondOrder::Dative && b->order != BondOrder::Hydrogen) ++valence_bonds;
  }
  if (a->element.number == 6) return a->charge == 0;
  if (a->element.number == 7) {
    const int h = a->hydrogens.value_or(0);
    const int q = a->charge;
    // A neutral nitrogen with two ring bonds passes (2 <= 2); adding a hydrogen makes it 3 <= 2
    // and fails, unless a charge of +1 raises the limit to 3.
    return valence_bonds + h + std::max(0, -q) <= 2 + std::max(0, q);
  }
  return false;
}

std::uint32_t bond_order_sum(const Molecule& m, AtomId atom) {
  const Atom* a = m.atom(atom);
  if (!a) return 0;
  std::int64_t sum = 0;
  int aromatic = 0;
  for (BondId id : m.bonds_of(atom)) {
    const Bond* b = m.bond(id);
    if (!b) continue;
    sum += order_weight(b->order);
    if (b->order == BondOrder::Aromatic) ++aromatic;
  }
  // A neutral carbon with two aromatic bonds sums to 1 + 1 + 1 = 3, leaving room for one hydrogen
  // at valence 4.
  if (aromatic >= 2 && takes_aromatic_double(m, atom)) sum += 1;
  if (a->hydrogens) sum += *a->hydrogens;
  std::int64_t k = 0;
  for (const auto& slot : m.multi_slots) {
    if (!slot || !slot->three_centre) continue;
    if (slot->centre == atom) sum += 1;
    if (std::find(slot->members.begin(), slot->members.end(), atom) != slot->members.end()) ++k;
  }
  // Memberships count by half, rounded up: one or two add 1, three add 2.
  sum += k - k / 2;
  return static_cast<std::uint32_t>(sum);
}

std::optional<std::uint8_t> implicit_hydrogens(const Molecule& m, AtomId atom) {
  const Atom* a = m.atom(atom);
  if (!a) return std::nullopt;
  if (a->hydrogens) return a->hydrogens;
  const auto allowed = allowed_valences(a->element, a->charge);
  if (allowed.empty()) return std::nullopt;
  // Holds no hydrogens here, because a recorded count has already returned above.
  const std::uint32_t s = bond_order_sum(m, atom);
  for (std::uint8_t v : allowed)
    if (v >= s) return static_cast<std::uint8_t>(v - s);
  return std::nullopt;
}

std::string list_valences(const std::vector<std::uint8_t>& valences) {
  if (valences.empty()) return "no standard valence";
  std::string out;
  for (std::size_t i = 0; i < valences.size(); ++i) {
    // Puts " or " before the last entry only: 2, 4, 6 reads "2, 4 or 6".
    if (i > 0) out += i + 1 == valences.size() ? " or " : ", ";
    out += std::to_string(valences[i]);
  }
  return out;
}

}  // namespace kelvane::valence
