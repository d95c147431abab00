/*
 * Matches a molecule against the rule table and reduces the matches to one verdict. The rule
 * patterns are read and aromatized once, then kept in table order; assess walks patterns and rules
 * side by side by index. Targets must go through aromatize before assess, or their ring bonds
 * would be compared in a different form from the patterns'.
 */
#include "patterns.h"

#include "chem/descriptors.h"
#include "chem/rings.h"
#include "chem/substructure.h"
#include "formats/smiles.h"
#include "rules.h"

namespace kelvane_screen {

std::string_view word(Decision d) {
  switch (d) {
    case Decision::Clear: return "clear";
    case Decision::Refuse: return "refuse";
    case Decision::Notice: return "notice";
    case Decision::Unreadable: return "unreadable";
  }
  return "unreadable";
}

// Refuse (1) and Unreadable (3) block, Clear (0) and Notice (2) do not, so the number given to a
// new verdict decides this.
bool blocked(Decision d) { return (static_cast<std::uint8_t>(d) & 1) != 0; }

void aromatize(kelvane::Molecule& m) {
  const std::vector<kelvane::Ring> rings = kelvane::rings::perceive(m);
  // Collected first: a ring judged aromatic must not change how a later
  // ring sharing its bonds is judged.
  std::vector<kelvane::BondId> aromatic;
  for (const kelvane::Ring& ring : rings) {
    if (!kelvane::descriptors::is_aromatic_ring(m, rings, ring.atoms)) continue;
    const std::size_t n = ring.atoms.size();
    // The remainder closes the ring by pairing the last atom with the first.
    for (std::size_t i = 0; i < n; ++i)
      if (const auto b = m.bond_between(ring.atoms[i], ring.atoms[(i + 1) % n])) aromatic.push_back(*b);
  }
  for (kelvane::BondId b : aromatic) m.bond_mut(b)->order = kelvane::BondOrder::Aromatic;
}

const std::vector<std::optional<kelvane::Molecule>>& patterns() {
  static const std::vector<std::optional<kelvane::Molecule>> cache = [] {
    std::vector<std::optional<kelvane::Molecule>> out;
    out.reserve(rules().size());
    for (const Rule& rule : rules()) {
      auto read = kelvane::formats::smiles::read(rule.pattern);
      if (!read) {
        // An empty entry holds the rule's place; without it, later patterns would be paired with
        // the wrong rule's action.
        out.emplace_back();
        continue;
      }
      aromatize(*read);
      out.emplace_back(std::move(*read));
    }
    return out;
  }();
  return cache;
}

Decision assess(const kelvane::Molecule& target) {
  const auto& compiled = patterns();
  const auto table = rules();
  bool notice = false;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const std::optional<kelvane::Molecule>& pattern = compiled[i];
    if (!pattern || pattern->atom_count() == 0) continue;
    // A notice already due needs no second match of another notice rule.
    if (notice && table[i].action == kNotice) continue;
    if (!kelvane::substructure::find(*pattern, target)) continue;
    // Returns even when a notice is already due, so a refusal outranks a notice wherever the two
    // stand.
    if (table[i].action != kNotice) return Decision::Refuse;
    notice = true;
  }
  return notice ? Decision::Notice : Decision::Clear;
}

}  // namespace kelvane_screen
