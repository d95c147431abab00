#include "naming/naming.h"

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "chem/descriptors.h"
#include "chem/query.h"
#include "chem/rings.h"
#include "chem/valence.h"
#include "formats/expand.h"
#include "naming/acyclic.h"
#include "naming/carbonyl_classes.h"
#include "naming/groups.h"
#include "naming/ring_names.h"
#include "naming/ring_parents.h"
#include "naming/stereo_prefix.h"
#include "text/text.h"

namespace kelvane::naming {

namespace {

// Larger structures are refused before any search runs.
constexpr std::size_t kMaxAtoms = 60;
constexpr std::uint8_t kSulfur = 16;

bool is_halogen(std::uint8_t z) { return z == 9 || z == 17 || z == 35 || z == 53; }

// The most bonds (counted by order) an uncharged atom of the elements named
// here takes; none for other elements.
std::optional<std::uint32_t> valence_limit(std::uint8_t z) {
  switch (z) {
    case kHydrogen: return 1;
    case kCarbon: return 4;
    case kNitrogen: return 3;
    case kOxygen: return 2;
    case kSulfur: return 2;
    default: return std::nullopt;
  }
}

// Fewer bonds than the element needs, with the hydrogens written on the
// atom: an open valence. Only asked of uncharged C, N and O atoms whose bonds
// are all single, double or triple.
bool open_valence(const Molecule& m, AtomId id, const Atom& a) {
  const std::uint8_t z = a.element.number;
  if (!a.hydrogens || a.charge != 0 || (z != kCarbon && z != kNitrogen && z != kOxygen)) return false;
  std::uint32_t sum = *a.hydrogens;
  for (BondId b : m.bonds_of(id)) {
    const Bond* bond = m.bond(b);
    if (!bond) continue;
    switch (bond->order) {
      case BondOrder::Single: sum += 1; break;
      case BondOrder::Double: sum += 2; break;
      case BondOrder::Triple: sum += 3; break;
      case BondOrder::Quadruple:
      case BondOrder::Aromatic:
      case BondOrder::Dative:
      case BondOrder::Hydrogen: return false;
    }
  }
  return sum < *valence_limit(z);
}

// More bonds than the element takes: a five-bonded carbon has no name in
// the nomenclature this engine writes.
bool over_valence(const Molecule& m, AtomId id, const Atom& a) {
  const std::optional<std::uint32_t> limit = valence_limit(a.element.number);
  return limit && valence::bond_order_sum(m, id) > *limit;
}

// Sulfur is named only as the heteroatom of a thiophene-type ring.
bool in_thiophene_ring(const Molecule& m, const std::vector<Ring>& rings, AtomId sulfur) {
  for (const Ring& r : rings) {
    if (r.atoms.size() != 5 || !contains(r.atoms, sulfur)) continue;
    const auto others = std::count_if(r.atoms.begin(), r.atoms.end(), [&](AtomId x) { return element_of(m, x) != kCarbon; });
    if (others == 1 && descriptors::is_aromatic_ring(m, rings, r.atoms)) return true;
  }
  return false;
}

// The first atom check that fails, atom by atom in slot order: a charge
// outside a nitro group, an isotope or radical, an open valence, an element
// outside the set; then, over all atoms, an exceeded valence.
std::optional<NameError> atom_refusal(const Molecule& m) {
  std::set<AtomId> nitro;
  for (AtomId a : m.atom_ids())
    if (const auto n = nitro_atoms(m, a)) nitro.insert(n->begin(), n->end());
  std::optional<std::vector<Ring>> perceived;
  for (AtomId id : m.atom_ids()) {
    const Atom& a = *m.atom(id);
    const bool in_nitro = nitro.contains(id);
    if (a.charge != 0 && !in_nitro) return NameError::charge();
    if (a.isotope || a.radical != Radical::None) return NameError::isotope_radical_or_r_group();
    if (open_valence(m, id, a)) return NameError::isotope_radical_or_r_group();
    const std::uint8_t z = a.element.number;
    if (z == kHydrogen || z == kCarbon || z == kNitrogen || z == kOxygen || is_halogen(z)) continue;
    if (z == kSulfur) {
      if (!perceived) perceived = rings::perceive(m);
      if (in_thiophene_ring(m, *perceived, id)) continue;
    }
    return NameError::element(z <= 118 ? a.element.symbol() : std::string_view("?"));
  }
  // Once every atom is of an element named here: more bonds than the
  // element takes (a nitro nitrogen's five aside) is as unnamed as too few.
  for (AtomId id : m.atom_ids()) {
    const Atom& a = *m.atom(id);
    const bool nitro_nitrogen = a.element.number == kNitrogen && nitro.contains(id);
    if (!nitro_nitrogen && over_valence(m, id, a)) return NameError::isotope_radical_or_r_group();
  }
  return std::nullopt;
}

// The bond checks in slot order, and the acyl halides they find.
std::expected<std::vector<AcylHalide>, NameError> bond_scan(const Molecule& m) {
  std::vector<AcylHalide> pairs;
  for (BondId id : m.bond_ids()) {
    const Bond& b = *m.bond(id);
    for (const auto& [halogen, other] : {std::pair{b.first, b.second}, std::pair{b.second, b.first}}) {
      if (!is_halogen(element_of(m, halogen))) continue;
      // A halogen with a second bond, or a hydrogen written on it besides
      // this bond, is as hypervalent as one with a double bond; what lies
      // beyond it would be left out of the name.
      if (b.order != BondOrder::Single || valence::bond_order_sum(m, halogen) > 1)
        return std::unexpected(NameError::group(kHypervalentHalogen));
      if (element_of(m, other) == kCarbon && has_carbonyl_oxygen(m, other)) pairs.push_back({halogen, other});
    }
    switch (b.order) {
      case BondOrder::Quadruple: return std::unexpected(NameError::group(kQuadrupleBond));
      case BondOrder::Dative: return std::unexpected(NameError::group(kDativeBond));
      case BondOrder::Hydrogen: return std::unexpected(NameError::group(kHydrogenBond));
      case BondOrder::Single:
      case BondOrder::Double:
      case BondOrder::Triple:
      case BondOrder::Aromatic: break;
    }
  }
  return pairs;
}

// A bond coded aromatic that lies on no ring was never resolved into single
// and double bonds; chains are named on single, double and triple bonds only.
bool aromatic_off_rings(const Molecule& m, const Rings& rings) {
  for (BondId id : m.bond_ids()) {
    const Bond& b = *m.bond(id);
    if (b.order != BondOrder::Aromatic) continue;
    const bool on_ring = std::any_of(rings.rings.begin(), rings.rings.end(), [&](const std::vector<AtomId>& r) {
      for (std::size_t i = 0; i < r.size(); ++i)
        if (b.has(r[i]) && b.has(r[(i + 1) % r.size()])) return true;
      return false;
    });
    if (!on_ring) return true;
  }
  return false;
}

bool holds_nitrogen(const Molecule& m, std::span<const AtomId> atoms) {
  return std::any_of(atoms.begin(), atoms.end(), [&](AtomId x) { return element_of(m, x) == kNitrogen; });
}

// Whether a group's carbon is one of the atoms, or hangs on one of them.
bool lies_on(const Molecule& m, const Rings& rings, const Group& g, std::span<const AtomId> atoms) {
  if (contains(atoms, g.carbon)) return true;
  if (!is_carbo(m, rings, g)) return false;
  const std::vector<AtomId> around = heavy(m, g.carbon);
  return std::any_of(around.begin(), around.end(), [&](AtomId x) { return contains(atoms, x); });
}

bool any_lies_on(const Molecule& m, const Rings& rings, std::span<const Group> groups, std::span<const AtomId> atoms) {
  return std::any_of(groups.begin(), groups.end(), [&](const Group& g) { return lies_on(m, rings, g, atoms); });
}

// The fused system found again from the first fusion atom, when the
// molecule holds more rings than the bicycle: it must hold every fusion
// atom, and a ring elsewhere with a nitrogen is senior to a bicycle without,
// as the senior ring would be, unless the bicycle alone carries principal
// groups (a ring that carries one comes first).
std::optional<Fused> fused_retry(const Molecule& m, const Rings& rings, std::span<const Group> groups) {
  if (rings.shared.empty()) return std::nullopt;
  std::optional<Fused> found = fused_system(m, rings, *rings.shared.begin());
  if (!found) return std::nullopt;
  for (AtomId s : rings.shared)
    if (!contains(found->atoms, s)) return std::nullopt;
  if (!holds_nitrogen(m, found->atoms)) {
    const bool carries = any_lies_on(m, rings, groups, found->atoms);
    for (const std::vector<AtomId>& ring : rings.rings) {
      const bool apart = std::none_of(ring.begin(), ring.end(), [&](AtomId x) { return contains(found->atoms, x); });
      if (apart && holds_nitrogen(m, ring) && (!carries || any_lies_on(m, rings, groups, ring))) return std::nullopt;
    }
  }
  return found;
}

// The parent: a chain when the structure has no ring or most of its groups
// lie off the rings; else the fused bicycle that carries a group (or any,
// without groups); else the senior isolated ring.
std::expected<std::string, NameError> named_on_parent(const Molecule& m, const Rings& rings) {
  if (rings.rings.empty()) return name_acyclic(m, rings);
  const std::vector<AtomId> ring_atoms = rings.atoms();
  std::vector<Group> groups;
  if (auto found = principal(m, ring_atoms)) groups = std::move(*found);
  const auto on_rings = static_cast<std::size_t>(std::count_if(groups.begin(), groups.end(), [&](const Group& g) {
    return contains(ring_atoms, g.carbon) || is_carbo(m, rings, g);
  }));
  if (!groups.empty() && 2 * on_rings < groups.size()) return name_acyclic(m, rings);

  std::optional<Fused> fused = fused_system(m, rings, std::nullopt);
  if (!fused) fused = fused_retry(m, rings, groups);
  if (fused && (groups.empty() || any_lies_on(m, rings, groups, fused->atoms))) return name_fused(m, rings, *fused);
  const std::optional<std::vector<AtomId>> ring = senior_ring(m, rings, groups);
  if (!ring) return std::unexpected(NameError::ring_system());
  return name_monocyclic(m, rings, *ring);
}

std::expected<std::string, NameError> name_in_scope(const Molecule& m);

// The acid of the acyl halides named, and its name rewritten. The acid copy
// keeps every atom id, and its name carries the halide's configurations:
// replacing a halogen by oxygen can change the CIP ranks around it.
std::expected<std::string, NameError> name_acyl_halides(const Molecule& m, std::span<const AcylHalide> pairs) {
  auto acid = acyl_halide_acid(m, pairs);
  if (!acid) return std::unexpected(std::move(acid.error()));
  std::expected<std::string, NameError> acid_name;
  {
    const StereoScope seeded(stereo_facts(m));
    acid_name = name_in_scope(*acid);
  }
  if (!acid_name) return acid_name;
  return acyl_halide_name(*acid_name, element_of(m, pairs.front().halogen), pairs.size());
}

// One structure of at most kMaxAtoms atoms; an empty drawing is none.
std::optional<NameError> size_refusal(const Molecule& m) {
  if (m.atom_count() == 0 || m.components().size() != 1) return NameError::not_one_structure();
  if (m.atom_count() > kMaxAtoms) return NameError::too_big();
  return std::nullopt;
}

// The naming steps after the stereo slot is in place.
std::expected<std::string, NameError> name_in_scope(const Molecule& m) {
  if (auto refusal = size_refusal(m)) return std::unexpected(std::move(*refusal));
  if (auto refusal = atom_refusal(m)) return std::unexpected(std::move(*refusal));
  auto pairs = bond_scan(m);
  if (!pairs) return std::unexpected(std::move(pairs.error()));
  if (!pairs->empty()) return name_acyl_halides(m, *pairs);

  const Rings rings = Rings::build(m);
  if (aromatic_off_rings(m, rings)) return std::unexpected(NameError::ring_system());
  if (auto carbamate = carbamate_name(m, rings)) return std::move(*carbamate);
  if (auto urea = urea_name(m, rings)) return std::move(*urea);
  return named_on_parent(m, rings);
}

// What an atom's label asks of naming: nothing (no label, a blank one, or
// the atom's own element symbol), the refusals of the atom's element (a
// query or R-group label, which stands for no one structure), or its group
// put in (an abbreviation such as "Ph" or "OMe").
enum class LabelUse : std::uint8_t { Ignore, Query, Group };

LabelUse label_use(const Atom& a) {
  if (!a.label) return LabelUse::Ignore;
  const std::string_view label = text::trim(*a.label);
  if (label.empty()) return LabelUse::Ignore;
  if (const auto e = Element::from_symbol(label); e && *e == a.element) return LabelUse::Ignore;
  if (query::parse(label)) return LabelUse::Query;
  return LabelUse::Group;
}

// The molecule with every abbreviation label put in as the atoms it stands
// for (each labelled atom keeps its id and becomes the group's first atom),
// or none when no label asks for it. A query or R-group label on an atom of
// a real element is refused as the R group it is; an element-0 atom is
// refused by the element check.
std::expected<std::optional<Molecule>, NameError> with_labels_expanded(const Molecule& m) {
  std::optional<Molecule> copy;
  for (AtomId id : m.atom_ids()) {
    const Atom& a = *m.atom(id);
    switch (label_use(a)) {
      case LabelUse::Ignore: break;
      case LabelUse::Query:
        if (a.element.number != 0) return std::unexpected(NameError::isotope_radical_or_r_group());
        break;
      case LabelUse::Group:
        if (!copy) copy = m;
        if (!expand::expand(*copy, id)) return std::unexpected(NameError::group(kUnexpandableLabel));
        break;
    }
  }
  return copy;
}

}  // namespace

std::expected<std::string, NameError> name(const Molecule& m) {
  const StereoScope scope;
  // Expansion only adds atoms: a drawing refused for its size stays so.
  if (auto refusal = size_refusal(m)) return std::unexpected(std::move(*refusal));
  auto expanded = with_labels_expanded(m);
  if (!expanded) return std::unexpected(std::move(expanded.error()));
  return name_in_scope(*expanded ? **expanded : m);
}

}  // namespace kelvane::naming
