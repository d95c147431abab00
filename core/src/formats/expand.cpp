/*
 * Replaces an abbreviation label by the atoms it stands for, and a drawn group by its label. Both
 * directions start from fragment(), which turns a label into a small laid-out molecule whose star
 * stands for the rest of the structure and whose anchor is the atom bonded to it. expand() fits
 * that fragment onto the labelled atom, and spell_out() repeats this over a whole molecule.
 * contract() lets matches_group() prove that the selected atoms are the label's fragment, then
 * removes all but the attachment atom. expand() and contract() make their checks before the first
 * change, so a refusal leaves the molecule as it was.
 */
#include "formats/expand.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "chem/abbrev.h"
#include "chem/rings.h"
#include "chem/valence.h"
#include "formats/smiles.h"
#include "layout/cleanup.h"
#include "layout/geometry.h"

namespace kelvane::expand {

namespace {

using geometry::kBond;

// A label atom closer than this to its neighbour sits on it: its direction
// means nothing and its distance would shrink the group to a point.
constexpr double kOnTop = 1e-6;

constexpr std::string_view kNotAGroup = "those atoms are not a group Kelvane has a label for";

struct Vec {
  double x = 0.0;
  double y = 0.0;
};

Vec position(const Atom& a) { return {a.x, a.y}; }
double length(Vec v) { return std::hypot(v.x, v.y); }

// Where each fragment atom other than the star and the anchor lands, in
// fragment slot order, for one of the two mirror images.
struct Placement {
  std::vector<std::pair<AtomId, Vec>> atoms;
  std::size_t crowded = 0;
};

// Each atom is taken as an offset from the anchor, mirrored if asked, turned by theta, scaled, and
// set down relative to the label's position. The anchor itself would land exactly on the label,
// which is why it needs no entry.
Placement place(const Fragment& f, Vec label, double scale, double theta, bool mirrored) {
  const Atom& s = *f.molecule.atom(f.star);
  const Atom& a = *f.molecule.atom(f.anchor);
  const double alpha = std::atan2(a.y - s.y, a.x - s.x);
  const double c2 = std::cos(2 * alpha), s2 = std::sin(2 * alpha);
  const double ct = std::cos(theta), st = std::sin(theta);
  Placement out;
  for (const AtomId id : f.molecule.atom_ids()) {
    if (id == f.star || id == f.anchor) continue;
    const Atom& p = *f.molecule.atom(id);
    Vec d{p.x - a.x, p.y - a.y};
    // Reflection across the star-anchor line, which lies at angle alpha. With alpha at 90 degrees
    // c2 is -1 and s2 is 0, so an offset (1, 2) becomes (-1, 2). It must come before the turn, as
    // alpha is measured in the fragment's own frame.
    if (mirrored) d = {d.x * c2 + d.y * s2, d.x * s2 - d.y * c2};
    out.atoms.emplace_back(id, Vec{label.x + scale * (d.x * ct - d.y * st), label.y + scale * (d.x * st + d.y * ct)});
  }
  return out;
}

// How many placed atoms have an existing atom strictly closer than `limit`.
std::size_t crowding(const Placement& p, const std::vector<Vec>& existing, double limit) {
  // Counts placed atoms, not pairs: one atom close to three existing ones adds 1.
  std::size_t n = 0;
  for (const auto& [id, at] : p.atoms)
    if (std::any_of(existing.begin(), existing.end(),
                    [&](Vec e) { return length(Vec{e.x - at.x, e.y - at.y}) < limit; }))
      ++n;
  return n;
}

// The bonds lying on some ring of a ring set, each pair in both directions.
std::set<std::pair<AtomId, AtomId>> ring_bonds(const std::vector<Ring>& rings) {
  std::set<std::pair<AtomId, AtomId>> out;
  for (const Ring& r : rings)
    for (std::size_t i = 0; i < r.atoms.size(); ++i) {
      const AtomId x = r.atoms[i];
      // The remainder closes the ring by pairing the last atom with the first.
      const AtomId y = r.atoms[(i + 1) % r.atoms.size()];
      out.emplace(x, y);
      out.emplace(y, x);
    }
  return out;
}

// The fragment's atoms breadth-first from the anchor, never entering the star.
std::vector<AtomId> walk_from_anchor(const Fragment& f) {
  // The list is also the queue and grows while it is walked, so the outer loop goes by index.
  // Having the star in the seen set from the start keeps the walk inside the group.
  std::vector<AtomId> order{f.anchor};
  std::unordered_set<AtomId> seen{f.anchor, f.star};
  for (std::size_t i = 0; i < order.size(); ++i)
    for (const AtomId n : f.molecule.neighbors(order[i]))
      if (seen.insert(n).second) order.push_back(n);
  return order;
}

}  // namespace

std::optional<Fragment> fragment(std::string_view label) {
  const std::optional<abbrev::Expansion> e = abbrev::expansion(label);
  if (!e) return std::nullopt;
  // The star is written first and the group's attachment atom right after it, as in "*C(=O)O". The
  // code below relies on the reader numbering atoms in that order: first the star, then the
  // anchor.
  std::string smiles = "*";
  smiles += e->head;
  smiles += e->tail;
  auto read = formats::smiles::read(smiles);
  if (!read) return std::nullopt;
  Fragment f{std::move(*read), {}, {}};
  // The layout is needed because expand() measures the length and direction of the star-anchor
  // bond.
  cleanup::clean_up(f.molecule);
  const std::vector<AtomId> ids = f.molecule.atom_ids();
  if (ids.size() < 2 || f.molecule.atom(ids[0])->element.number != 0) return std::nullopt;
  f.star = ids[0];
  f.anchor = ids[1];
  return f;
}

// The labelled atom becomes the anchor and keeps its id, position and bond to its neighbour. Only
// the newly made atoms are returned, so a label standing for a single atom gives an empty list,
// not an error.
std::expected<std::vector<AtomId>, std::string> expand(Molecule& m, AtomId atom) {
  const Atom* target = m.atom(atom);
  if (target == nullptr) return std::unexpected(std::string("no such atom"));
  if (!target->label) return std::unexpected(std::string("that atom has no label"));
  const std::optional<Fragment> f = fragment(*target->label);
  if (!f) return std::unexpected(std::string("Kelvane does not know how to expand that label"));
  const std::vector<AtomId> neighbours = m.neighbors(atom);
  if (neighbours.size() >= 2)
    return std::unexpected(std::string("a label bonded to more than one atom cannot be expanded"));

  const Vec star = position(*f->molecule.atom(f->star));
  const Vec anchor = position(*f->molecule.atom(f->anchor));
  const Vec along{anchor.x - star.x, anchor.y - star.y};
  // Keeps the division below from being by zero if star and anchor share a position.
  const double t = std::max(length(along), 1e-9);
  const Vec label = position(*target);
  // Used when the label has no neighbour or sits on top of it: a standard bond length, pointing
  // along the x axis.
  double c = kBond, phi = 0.0;
  if (!neighbours.empty()) {
    const Vec from = position(*m.atom(neighbours[0]));
    const Vec d{label.x - from.x, label.y - from.y};
    if (length(d) > kOnTop) {
      c = length(d);
      phi = std::atan2(d.y, d.x);
    }
  }
  // Fits the fragment's star-anchor bond to the drawn bond. A fragment bond of 19.2 against a
  // drawn one of 38.4 gives scale 2; a fragment bond at 0 degrees against a drawn one at 90 gives
  // a quarter turn.
  const double scale = c / t;
  const double theta = phi - std::atan2(along.y, along.x);

  std::vector<Vec> existing;
  // The labelled atom is left out because it is the anchor, and its own group would otherwise
  // count as crowding it.
  for (const AtomId id : m.atom_ids())
    if (id != atom) existing.push_back(position(*m.atom(id)));
  Placement plain = place(*f, label, scale, theta, false);
  Placement mirrored = place(*f, label, scale, theta, true);
  // The mirror image is taken only when strictly less crowded, so a tie keeps the plain one. With
  // a bond of 19.2, atoms nearer than 11.52 count as crowding.
  const bool use_mirror = crowding(mirrored, existing, 0.6 * c) < crowding(plain, existing, 0.6 * c);
  const Placement& chosen = use_mirror ? mirrored : plain;

  Atom& labelled = *m.atom_mut(atom);
  const Atom& a = *f->molecule.atom(f->anchor);
  labelled.element = a.element;
  labelled.charge = a.charge;
  labelled.isotope = a.isotope;
  labelled.hydrogens = a.hydrogens;
  labelled.label.reset();

  // Maps fragment atoms to molecule atoms. The star gets no entry, so the bond loop below drops
  // its bond; the labelled atom's existing bond takes that place.
  std::unordered_map<AtomId, AtomId> image{{f->anchor, atom}};
  std::vector<AtomId> added;
  added.reserve(chosen.atoms.size());
  for (const auto& [id, at] : chosen.atoms) {
    Atom copy = *f->molecule.atom(id);
    copy.x = at.x;
    copy.y = at.y;
    const AtomId made = m.add_atom(std::move(copy));
    image.emplace(id, made);
    added.push_back(made);
  }
  for (const BondId b : f->molecule.bond_ids()) {
    const Bond& bond = *f->molecule.bond(b);
    const auto first = image.find(bond.first), second = image.find(bond.second);
    if (first != image.end() && second != image.end())
      m.add_bond(first->second, second->second, bond.order, BondStereo::Plain);
  }
  return added;
}

namespace {

// A label on an atom with element number 0 does not count, nor does an empty one.
bool carries_label(const Atom& atom) { return atom.element.number != 0 && atom.label && !atom.label->empty(); }

}  // namespace

bool has_labels(const Molecule& m) {
  for (const AtomId a : m.atom_ids())
    if (carries_label(*m.atom(a))) return true;
  return false;
}

std::vector<SpelledOut> spell_out(Molecule& m) {
  std::vector<SpelledOut> out;
  for (const AtomId a : m.atom_ids()) {
    if (!carries_label(*m.atom(a))) continue;
    const Atom* atom = m.atom(a);
    // A full copy, because expand() overwrites the atom and clears its label, and both are needed
    // afterwards.
    const Atom before = *atom;
    auto added = expand(m, a);
    if (!added) continue;
    const Atom& after = *m.atom(a);
    // Nothing was gained: a one-carbon fragment on a carbon, for instance. The atom is put back
    // with its label and hydrogens and is not reported. If the element, charge or isotope did
    // change, the label is reported with an empty list of added atoms.
    if (added->empty() && after.element == before.element && after.charge == before.charge &&
        after.isotope == before.isotope) {
      *m.atom_mut(a) = before;
      continue;
    }
    out.push_back({*before.label, a, std::move(*added)});
  }
  return out;
}

// True when every fragment atom but the star can be paired with its own selected atom, the anchor
// with the attachment. It does not notice selected atoms or bonds left over; contract() rules
// those out by comparing counts.
bool matches_group(const Fragment& f, const Molecule& m, const std::vector<AtomId>& selected, AtomId attachment) {
  const std::vector<AtomId> order = walk_from_anchor(f);
  const std::unordered_set<AtomId> in_group(selected.begin(), selected.end());
  const auto fragment_rings = ring_bonds(rings::perceive(f.molecule));
  const auto molecule_rings = ring_bonds(rings::perceive(m));
  std::unordered_map<AtomId, AtomId> image{{f.anchor, attachment}};
  std::unordered_set<AtomId> used{attachment};

  auto bonds_match = [&](AtomId fa, AtomId fb, AtomId ma, AtomId mb) {
    const auto fbond = f.molecule.bond_between(fa, fb);
    const auto mbond = m.bond_between(ma, mb);
    if (!fbond || !mbond) return false;
    if (f.molecule.bond(*fbond)->order == m.bond(*mbond)->order) return true;
    // Two ring bonds match whatever their orders, so a benzene ring drawn with its double bonds in
    // the other positions is still recognised.
    return fragment_rings.contains({fa, fb}) && molecule_rings.contains({ma, mb});
  };
  auto accepts = [&](AtomId fa, AtomId ma) {
    const Atom& x = *f.molecule.atom(fa);
    const Atom& y = *m.atom(ma);
    if (x.element != y.element || x.charge != y.charge || y.label) return false;
    if (valence::implicit_hydrogens(f.molecule, fa) != valence::implicit_hydrogens(m, ma)) return false;
    // Only neighbours already paired can be compared, so each fragment bond is checked when its
    // second end is placed. This is also what checks ring closures.
    for (const AtomId g : f.molecule.neighbors(fa)) {
      if (g == f.star) continue;
      const auto it = image.find(g);
      if (it != image.end() && !bonds_match(fa, g, ma, it->second)) return false;
    }
    return true;
  };
  auto candidates_for = [&](std::size_t k) {
    if (k == 0) return std::vector<AtomId>{attachment};
    std::vector<AtomId> out;
    // In breadth-first order every atom after the first has a neighbour already paired. One such
    // neighbour is enough to list candidates, since accepts() checks the bonds to all the others.
    for (const AtomId g : f.molecule.neighbors(order[k])) {
      const auto it = image.find(g);
      if (it == image.end()) continue;
      for (const AtomId n : m.neighbors(it->second))
        if (in_group.contains(n) && !used.contains(n)) out.push_back(n);
      break;
    }
    return out;
  };

  // Backtracking over the breadth-first order with an explicit stack: a
  // user's group may be long.
  struct Frame {
    std::vector<AtomId> candidates;
    std::size_t next = 0;
    std::optional<AtomId> chosen;
  };
  std::vector<Frame> frames;
  frames.push_back(Frame{candidates_for(0), 0, std::nullopt});
  while (!frames.empty()) {
    const std::size_t k = frames.size() - 1;
    Frame& frame = frames.back();
    // Coming back to a frame that has a choice means everything deeper failed, so the pairing is
    // undone before the next candidate. The attachment is exempt: its pairing was made before the
    // search and it has no alternative.
    if (frame.chosen && k != 0) {
      image.erase(order[k]);
      used.erase(*frame.chosen);
    }
    frame.chosen.reset();
    bool advanced = false;
    while (frame.next < frame.candidates.size()) {
      const AtomId cand = frame.candidates[frame.next++];
      if (!accepts(order[k], cand)) continue;
      image[order[k]] = cand;
      used.insert(cand);
      frame.chosen = cand;
      advanced = true;
      break;
    }
    if (!advanced) {
      frames.pop_back();
      continue;
    }
    if (k + 1 == order.size()) return true;
    // The next candidates depend on the pairing just stored. Pushing may move the frames, so the
    // reference above must not be used past this point.
    frames.push_back(Frame{candidates_for(k + 1), 0, std::nullopt});
  }
  return false;
}

std::expected<void, std::string> contract(Molecule& m, const std::vector<AtomId>& group, std::string_view label) {
  std::vector<AtomId> selected;
  std::unordered_set<AtomId> in_group;
  // Dead and repeated ids are dropped, as the size comparisons below need each atom counted once.
  for (const AtomId a : group)
    if (m.is_live(a) && in_group.insert(a).second) selected.push_back(a);
  if (selected.empty()) return std::unexpected(std::string("select the atoms of the group to contract"));

  std::vector<std::pair<AtomId, AtomId>> links;
  for (const AtomId a : selected)
    for (const AtomId n : m.neighbors(a))
      if (!in_group.contains(n)) links.emplace_back(a, n);
  // Links are counted per bond, so one atom with two outside neighbours is refused, and so is a
  // whole structure with no outside neighbour.
  if (links.size() != 1)
    return std::unexpected(std::string("a group to contract hangs off the rest of the structure by exactly one bond"));
  const auto link = m.bond_between(links[0].first, links[0].second);
  if (!link || m.bond(*link)->order != BondOrder::Single)
    return std::unexpected(std::string("a group to contract hangs off the rest of the structure by a single bond"));
  const AtomId attachment = links[0].first;

  const std::optional<Fragment> f = fragment(label);
  // The extra one is the fragment's star, which stands for the atom outside the group.
  if (!f || f->molecule.atom_count() != selected.size() + 1) return std::unexpected(std::string(kNotAGroup));
  std::size_t inner_bonds = 0;
  for (const AtomId a : selected)
    for (const AtomId n : m.neighbors(a))
      if (in_group.contains(n) && a < n) ++inner_bonds;
  std::size_t fragment_bonds = 0;
  for (const BondId b : f->molecule.bond_ids())
    if (!f->molecule.bond(b)->has(f->star)) ++fragment_bonds;
  // Equal counts close what the matching leaves open: it finds a partner for every fragment bond,
  // so with equal numbers the group can have no further bond, such as an additional ring closure.
  if (inner_bonds != fragment_bonds || walk_from_anchor(*f).size() != selected.size() ||
      !matches_group(*f, m, selected, attachment))
    return std::unexpected(std::string(kNotAGroup));

  // The attachment stays where it is, with its link to the rest, and becomes a plain carbon
  // whatever element it was. A non-zero element is also what lets has_labels() and spell_out()
  // find the label again.
  Atom& kept = *m.atom_mut(attachment);
  kept.element = Element(6);
  kept.charge = 0;
  kept.isotope.reset();
  kept.hydrogens.reset();
  kept.label = std::string(label);
  std::sort(selected.begin(), selected.end());
  for (const AtomId a : selected)
    if (a != attachment) m.remove_atom(a);
  return {};
}

}  // namespace kelvane::expand
