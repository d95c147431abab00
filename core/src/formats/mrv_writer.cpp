/*
 * Turns a drawing's structures and annotations into MRV elements appended to a string. For each
 * structure, labelled atoms are expanded first, then its atoms are numbered and written, then the
 * bonds that refer to those numbers, and last a nested molecule for each expanded label. The
 * Writer's counters for atoms, bonds, molecules and groups run on from one structure to the next,
 * so ids do not repeat in its output. Arrows and text boxes are written separately with their own
 * numbering, and kinds that cannot be expressed are collected as phrases for the caller.
 */
#include "formats/mrv_writer.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <unordered_map>
#include <variant>

#include <fmt/format.h>

#include "chem/query.h"
#include "chem/valence.h"
#include "formats/expand.h"
#include "formats/xml.h"
#include "layout/geometry.h"
#include "text/text.h"

namespace kelvane::formats::mrv {

namespace {

using geometry::kBond;

// A drawing coordinate in MRV units, y turned upward.
std::string mx(double x) { return f(x / kBond * 1.54); }
// Dividing by -kBond flips the axis: y = 19.2 becomes -1.54. A y of 0 becomes -0.0, which f writes
// as 0.0.
std::string my(double y) { return f(y / -kBond * 1.54); }

// The element type of an atom and the query attribute that goes with it.
std::pair<std::string, std::string> element_type(const Atom& atom) {
  // Numbers past the element table are caught before symbol() is asked for a name. The second
  // string is either empty or starts with a space, so atom_line can insert it directly after the
  // element type.
  const std::uint8_t z = atom.element.number;
  if (z > kMaxElement) return {"?", ""};
  if (z != 0) return {std::string(atom.element.symbol()), ""};
  if (!atom.label) return {"*", ""};
  const std::string& label = *atom.label;
  const std::optional<Query> q = query::parse(label);
  // A label that is no query keeps its text as an alias on a "*" atom; an empty label or a plain
  // "*" adds nothing to the type and gets no alias.
  if (!q || q->kind == Query::Kind::Star) {
    if (label.empty() || label == "*") return {"*", ""};
    return {"*", fmt::format(" mrvAlias=\"{}\"", cml::esc(label))};
  }
  switch (q->kind) {
    case Query::Kind::List: return {"L", fmt::format(" mrvQueryProps=\"L,{}:\"", query::symbols(q->elements))};
    case Query::Kind::RGroup: return {"R", fmt::format(" rgroupRef=\"{}\"", q->number)};
    case Query::Kind::A:
    case Query::Kind::Q:
    case Query::Kind::X:
    case Query::Kind::M:
    case Query::Kind::Star:
    case Query::Kind::NotList: break;
  }
  // The kinds that break out of the switch need no extra attribute; their molfile symbol serves as
  // the element type.
  return {query::molfile_symbol(*q), ""};
}

// Gives an empty word for None, so atom_line leaves the attribute out in that case.
std::string_view radical_word(Radical r) {
  switch (r) {
    case Radical::Singlet: return "divalent1";
    case Radical::Doublet: return "monovalent";
    case Radical::Triplet: return "divalent3";
    case Radical::None: break;
  }
  return {};
}

// Each text starts with a space because it is placed straight after the atom references. A dative
// bond has only its convention and no order, a form order_3d reads back as dative; a hydrogen bond
// states both.
std::string_view order_attribute(BondOrder order) {
  switch (order) {
    case BondOrder::Single: return " order=\"1\"";
    case BondOrder::Double: return " order=\"2\"";
    case BondOrder::Triple: return " order=\"3\"";
    case BondOrder::Quadruple: return " order=\"4\"";
    case BondOrder::Aromatic: return " order=\"A\"";
    case BondOrder::Dative: return " convention=\"cxn:coord\"";
    case BondOrder::Hydrogen: return " order=\"1\" convention=\"cxn:hydrogen\"";
  }
  return {};
}

// The valence that makes the reader give back `hydrogens`: it takes the
// valence less the rounded-up bond sum, so the sum is rounded up here too
// (an aromatic N-H of pyrrole has two aromatic bonds and valence 4).
unsigned valence(const Molecule& m, AtomId a, std::uint8_t hydrogens) {
  // The total is rounded, not each bond: rounding both aromatic bonds of that pyrrole nitrogen
  // separately would give 2 + 2 + 1 = 5 instead of 4.
  double sum = 0.0;
  for (const BondId b : m.bonds_of(a))
    if (const Bond* bond = m.bond(b)) sum += valence::order_number(bond->order);
  return hydrogens + static_cast<unsigned>(std::ceil(sum));
}

// True for a real element whose label says more than its symbol. Atoms with element number 0 are
// excluded, since element_type turns their labels into query types or aliases.
bool has_foreign_label(const Atom& atom) {
  return atom.element.number != 0 && atom.label && *atom.label != atom.element.symbol();
}

// One expanded abbreviation: the fragment starts with the attachment atom
// (the former labelled atom), followed by the atoms the expansion added.
struct Superatom {
  std::string label;
  Molecule fragment;
  AtomId labelled{};
  AtomId attachment{};
  std::optional<std::string> crossing;  // identifier of the bond leaving the group
};

// Expands the label on a copy, so the drawing being written stays unchanged, and then lifts the
// group's atoms out into a molecule of their own. Gives none when the label cannot be expanded.
// The atom must exist and have a label; Writer::molecule checks this through has_foreign_label.
std::optional<Superatom> expanded(const Molecule& m, AtomId a) {
  Molecule copy = m;
  const auto added = expand::expand(copy, a);
  if (!added) return std::nullopt;
  Superatom s;
  s.label = *m.atom(a)->label;
  s.labelled = a;
  std::unordered_map<AtomId, AtomId> to_fragment;
  s.attachment = s.fragment.add_atom(*copy.atom(a));
  to_fragment.emplace(a, s.attachment);
  for (const AtomId x : *added) to_fragment.emplace(x, s.fragment.add_atom(*copy.atom(x)));
  for (const BondId b : copy.bond_ids()) {
    const Bond& bond = *copy.bond(b);
    const auto first = to_fragment.find(bond.first), second = to_fragment.find(bond.second);
    // A bond with an end outside the group belongs to the surrounding structure, which writes it
    // against the placeholder atom.
    if (first == to_fragment.end() || second == to_fragment.end()) continue;
    s.fragment.add_bond(first->second, second->second, bond.order, bond.stereo);
  }
  return s;
}

void write_text_box(std::string& out, const annotation::Text& t, std::uint32_t number) {
  const double cx = t.x / kBond * 1.54;
  const double cy = t.y / -kBond * 1.54;
  // Half the box width, estimated from the character count: 10 characters give 1.2, so a box 2.4
  // wide and 0.5 high around the centre. Empty text counts as one character.
  const double w = 0.12 * static_cast<double>(std::max<std::size_t>(1, text::char_count(t.text)));
  std::string body;
  body.reserve(t.text.size());
  for (std::size_t i = 0; i < t.text.size();) {
    // This sequence would end the CDATA section early, so the section is closed after the two
    // brackets and a new one opened that starts with the ">". A parser joins the pieces back into
    // the original text.
    if (t.text.compare(i, 3, "]]>") == 0) {
      body += "]]]]><![CDATA[>";
      i += 3;
    } else {
      body += t.text[i++];
    }
  }
  // The corners run around the box from the top left; y has already been turned upward, so adding
  // 0.25 gives the top edge.
  std::string points;
  for (const auto& [px, py] : {std::pair{cx - w, cy + 0.25}, {cx + w, cy + 0.25}, {cx + w, cy - 0.25},
                               {cx - w, cy - 0.25}})
    fmt::format_to(std::back_inserter(points), "<MPoint x=\"{}\" y=\"{}\"/>", f(px), f(py));
  fmt::format_to(std::back_inserter(out),
                 "<MTextBox id=\"o{}\" toption=\"NOROT\" fontScale=\"14.0\" halign=\"CENTER\" valign=\"CENTER\" "
                 "autoSize=\"true\"><Field name=\"text\"><![CDATA[{}]]></Field>{}</MTextBox>\n",
                 number, body, points);
}

}  // namespace

// Rounds to four decimals, so 1.23456 is written as 1.2346.
std::string f(double v) {
  // A value too large to scale has no decimals left to round.
  const double scaled = v * 10000.0;
  const double r = std::isfinite(scaled) ? std::round(scaled) / 10000.0 : v;
  // Also true for -0.0, so tiny negative values are written without a sign.
  if (r == 0.0) return "0.0";
  return text::num(r);
}

// `tail` holds further attributes and is copied as it is, so it must start with a space when not
// empty and have its values escaped already.
void Writer::atom_line(const Atom& atom, std::string_view id, std::string_view tail) {
  const auto [type, query] = element_type(atom);
  fmt::format_to(std::back_inserter(out), "<atom id=\"{}\" elementType=\"{}\"{} x2=\"{}\" y2=\"{}\"", id, type, query,
                 mx(atom.x), my(atom.y));
  if (atom.charge != 0) fmt::format_to(std::back_inserter(out), " formalCharge=\"{}\"", static_cast<int>(atom.charge));
  if (atom.isotope) fmt::format_to(std::back_inserter(out), " isotope=\"{}\"", *atom.isotope);
  if (atom.radical != Radical::None)
    fmt::format_to(std::back_inserter(out), " radical=\"{}\"", radical_word(atom.radical));
  if (atom.map) fmt::format_to(std::back_inserter(out), " mrvMap=\"{}\"", *atom.map);
  if (atom.stereo_group) {
    const StereoGroup g = *atom.stereo_group;
    switch (g.kind) {
      case StereoGroup::Kind::Absolute: out += " mrvStereoGroup=\"abs\""; break;
      case StereoGroup::Kind::And:
        fmt::format_to(std::back_inserter(out), " mrvStereoGroup=\"and{}\"", static_cast<int>(g.number));
        break;
      case StereoGroup::Kind::Or:
        fmt::format_to(std::back_inserter(out), " mrvStereoGroup=\"or{}\"", static_cast<int>(g.number));
        break;
    }
  }
  out += tail;
  out += "/>\n";
}

void Writer::bond(std::string_view id, std::string_view first, std::string_view second, BondOrder order,
                  BondStereo stereo) {
  std::string_view child;
  // A hollow wedge is written as an ordinary wedge. Bold has no child element and is marked by an
  // attribute on the bond instead.
  switch (stereo) {
    case BondStereo::Wedge:
    case BondStereo::HollowWedge: child = "<bondStereo>W</bondStereo>"; break;
    case BondStereo::Hash: child = "<bondStereo>H</bondStereo>"; break;
    case BondStereo::Wavy: child = "<bondStereo convention=\"MDL\" conventionValue=\"4\"/>"; break;
    case BondStereo::Plain:
    case BondStereo::Bold: break;
  }
  if (!child.empty()) {
    fmt::format_to(std::back_inserter(out), "<bond id=\"{}\" atomRefs2=\"{} {}\"{}>{}</bond>\n", id, first, second,
                   order_attribute(order), child);
    return;
  }
  fmt::format_to(std::back_inserter(out), "<bond id=\"{}\" atomRefs2=\"{} {}\"{}{}/>\n", id, first, second,
                 order_attribute(order), stereo == BondStereo::Bold ? " mrvBold=\"true\"" : "");
}

void Writer::molecule(const std::vector<AtomId>& atoms, std::optional<std::string_view> title) {
  const Molecule& m = *source;
  // Indexed by atom slot and only ever enlarged, so numbers given to structures written earlier
  // are kept.
  if (atom_number.size() < m.atom_slots()) atom_number.resize(m.atom_slots(), 0);
  fmt::format_to(std::back_inserter(out), "<molecule molID=\"m{}\"{}>\n", next_molecule++,
                 title ? fmt::format(" title=\"{}\"", cml::esc(*title)) : std::string());

  // Filled completely before any atom is written: the pointers superatom_of returns and the group
  // numbers taken from positions in this list rely on it not growing afterwards.
  std::vector<Superatom> superatoms;
  for (const AtomId a : atoms) {
    const Atom* atom = m.atom(a);
    if (!atom || !has_foreign_label(*atom)) continue;
    if (auto s = expanded(m, a)) superatoms.push_back(std::move(*s));
  }
  const auto superatom_of = [&](AtomId a) -> Superatom* {
    for (Superatom& s : superatoms)
      if (s.labelled == a) return &s;
    return nullptr;
  };

  // Atoms numbered from here on belong to this structure.
  const std::uint32_t first_number = next_atom;
  out += "<atomArray>\n";
  for (const AtomId a : atoms) {
    const Atom* atom = m.atom(a);
    if (!atom) continue;
    const std::uint32_t number = next_atom++;
    atom_number[a.index] = number;
    const std::string id = fmt::format("a{}", number);
    if (Superatom* s = superatoms.empty() ? nullptr : superatom_of(a)) {
      // The position in the list gives the group its id: with next_sgroup at 3, the second group
      // is sg4. The nested molecules below compute the same number, so next_sgroup must not change
      // before they are written.
      const auto k = static_cast<std::uint32_t>(s - superatoms.data());
      fmt::format_to(std::back_inserter(out), "<atom id=\"{}\" elementType=\"R\" x2=\"{}\" y2=\"{}\" sgroupRef=\"sg{}\"/>\n",
                     id, mx(atom->x), my(atom->y), next_sgroup + k);
      // The placeholder has only a position and a group reference; charge, isotope and the like
      // are written with the attachment atom inside the group.
      continue;
    }
    std::string tail;
    if (has_foreign_label(*atom)) {
      // The label could not be expanded, so it is recorded for the caller and kept as an alias,
      // while the atom keeps its real element type.
      unexpanded.insert(*atom->label);
      fmt::format_to(std::back_inserter(tail), " mrvAlias=\"{}\"", cml::esc(*atom->label));
    }
    if (atom->hydrogens) {
      fmt::format_to(std::back_inserter(tail), " mrvValence=\"{}\"", valence(m, a, *atom->hydrogens));
      // CML readers other than Marvin read neither that valence nor the
      // radical; where their usual valence would give other hydrogens, the
      // count itself is stated too.
      if (valence::valence_to_state(m, a, 0))
        fmt::format_to(std::back_inserter(tail), " hydrogenCount=\"{}\"", static_cast<int>(*atom->hydrogens));
    }
    atom_line(*atom, id, tail);
  }
  out += "</atomArray>\n";

  // The bonds among these atoms in bond slot order, found through the atoms
  // so that a document of many small structures is not rescanned each time.
  const auto numbered_here = [&](AtomId a) { return m.is_live(a) && atom_number[a.index] >= first_number; };
  std::vector<BondId> bonds;
  for (const AtomId a : atoms) {
    if (!m.is_live(a)) continue;
    for (const BondId b : m.bonds_of(a)) {
      const Bond* bond = m.bond(b);
      // A bond is taken only from its first atom, so it is not collected again from the other end.
      // A bond to an atom outside this structure is dropped, as a number from an earlier structure
      // lies below first_number.
      if (bond && bond->first == a && numbered_here(bond->second)) bonds.push_back(b);
    }
  }
  std::sort(bonds.begin(), bonds.end());
  // Needed when an atom is listed more than once in `atoms`, which would collect its bonds again.
  bonds.erase(std::unique(bonds.begin(), bonds.end()), bonds.end());
  if (!bonds.empty()) {
    out += "<bondArray>\n";
    for (const BondId b : bonds) {
      const Bond& bd = *m.bond(b);
      const std::string id = fmt::format("b{}", next_bond++);
      bond(id, fmt::format("a{}", atom_number[bd.first.index]), fmt::format("a{}", atom_number[bd.second.index]),
           bd.order, bd.stereo);
      // The group's attachment point has to name this bond, whose id is known only now; this is
      // why the groups are written after the bonds.
      if (Superatom* s = superatom_of(bd.first)) s->crossing = id;
      if (Superatom* s = superatom_of(bd.second)) s->crossing = id;
    }
    out += "</bondArray>\n";
  }

  for (std::size_t k = 0; k < superatoms.size(); ++k) {
    const Superatom& s = superatoms[k];
    fmt::format_to(std::back_inserter(out), "<molecule molID=\"m{}\" id=\"sg{}\" role=\"SuperatomSgroup\" title=\"{}\">\n",
                   next_molecule++, next_sgroup + k, cml::esc(s.label));
    out += "<atomArray>\n";
    // Fragment atoms have ids of their own, unrelated to the slots of the source molecule, so
    // their numbers are kept here and not in atom_number.
    std::unordered_map<AtomId, std::string> ids;
    const auto write_atom = [&](AtomId a, std::string_view tail) {
      const std::string id = fmt::format("a{}", next_atom++);
      atom_line(*s.fragment.atom(a), id, tail);
      ids.emplace(a, id);
    };
    // The atom that carries the outside bond is written first and marked, and the loop after it
    // skips it.
    write_atom(s.attachment, " sgroupAttachmentPoint=\"1\"");
    for (const AtomId a : s.fragment.atom_ids())
      if (a != s.attachment) write_atom(a, "");
    out += "</atomArray>\n";
    const std::vector<BondId> fragment_bonds = s.fragment.bond_ids();
    if (!fragment_bonds.empty()) {
      out += "<bondArray>\n";
      for (const BondId b : fragment_bonds) {
        const Bond& bd = *s.fragment.bond(b);
        bond(fmt::format("b{}", next_bond++), ids.at(bd.first), ids.at(bd.second), bd.order, bd.stereo);
      }
      out += "</bondArray>\n";
    }
    // A labelled atom without a bond in this structure has nothing to attach to, so the entry is
    // left out.
    if (s.crossing)
      fmt::format_to(std::back_inserter(out),
                     "<AttachmentPointArray><attachmentPoint atom=\"{}\" order=\"1\" bond=\"{}\"/>"
                     "</AttachmentPointArray>\n",
                     ids.at(s.attachment), *s.crossing);
    out += "</molecule>\n";
  }
  // Advances past the ids used here, so the next structure's groups start after them.
  next_sgroup += static_cast<std::uint32_t>(superatoms.size());
  out += "</molecule>\n";
}

// Writes the annotations that MRV can hold and adds a phrase to `left` for kinds that are dropped
// or simplified. As a set, it names each kind once however often it occurs. Only written items use
// up a number, so skipped ones leave no gap in the ids.
void graphics(std::string& out, const Annotations& annotations, std::set<std::string>& left) {
  std::uint32_t next = 1;
  for (const auto& [id, item] : annotations.iter()) {
    if (const auto* t = std::get_if<annotation::Text>(item)) {
      // Blank text is skipped without a phrase, since nothing visible is lost.
      if (text::is_blank(t->text)) continue;
      write_text_box(out, *t, next++);
    } else if (std::holds_alternative<annotation::Image>(*item) || std::holds_alternative<annotation::Shape>(*item)) {
      left.insert("shapes, pictures and other drawings");
    } else if (const auto* a = std::get_if<annotation::Arrow>(item)) {
      if (a->kind == ArrowKind::ElectronPair || a->kind == ArrowKind::SingleElectron) {
        left.insert("curly arrows");
        continue;
      }
      // These arrows are still written below, with a head like a forward arrow, so only their
      // style is reported; just the Plain kind goes without a head.
      if (a->kind != ArrowKind::Forward && a->kind != ArrowKind::Plain)
        left.insert("the style of arrows other than the reaction arrow (written as plain arrows)");
      fmt::format_to(std::back_inserter(out),
                     "<MPolyline id=\"o{}\"{}><MPoint x=\"{}\" y=\"{}\"/><MPoint x=\"{}\" y=\"{}\"/></MPolyline>\n",
                     next++, a->kind == ArrowKind::Plain ? "" : " headLength=\"0.8\" headWidth=\"0.5\"", mx(a->x1),
                     my(a->y1), mx(a->x2), my(a->y2));
    }
  }
}

}  // namespace kelvane::formats::mrv
