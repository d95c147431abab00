#include "formats/cml_writer.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include <fmt/format.h>

#include "chem/valence.h"
#include "formats/expand.h"
#include "formats/xml.h"
#include "layout/geometry.h"
#include "stereo/geom_ez.h"
#include "stereo/stereo.h"
#include "text/text.h"

namespace kelvane::formats::cml {

namespace {

using geometry::kBond;

std::string element_text(Element e) {
  if (e.number == 0) return "R";
  if (e.number > kMaxElement) return "?";
  return std::string(e.symbol());
}

std::string_view order_text(BondOrder order) {
  switch (order) {
    case BondOrder::Double: return "2";
    case BondOrder::Triple: return "3";
    case BondOrder::Aromatic: return "A";
    case BondOrder::Single:
    case BondOrder::Quadruple:
    case BondOrder::Dative:
    case BondOrder::Hydrogen: break;
  }
  return "1";
}

// CML's spin multiplicity of a radical: a doublet 2, a triplet 3, a singlet 1.
std::optional<int> spin_multiplicity(Radical radical) {
  switch (radical) {
    case Radical::None: return std::nullopt;
    case Radical::Singlet: return 1;
    case Radical::Doublet: return 2;
    case Radical::Triplet: return 3;
  }
  return std::nullopt;
}

// Whether readers take the bond's written order for another number of
// bonds to its atoms than it counts for here: a dative or hydrogen bond
// counts for none, a quadruple one for four, and all are written as "1".
bool written_otherwise(BondOrder order) {
  switch (order) {
    case BondOrder::Quadruple:
    case BondOrder::Dative:
    case BondOrder::Hydrogen: return true;
    case BondOrder::Single:
    case BondOrder::Double:
    case BondOrder::Triple:
    case BondOrder::Aromatic: break;
  }
  return false;
}

// The molecule as readers see its bonds: those written as "1" single. None
// when every bond is written as its own order.
std::optional<Molecule> as_read(const Molecule& m) {
  std::optional<Molecule> read;
  for (const BondId b : m.bond_ids()) {
    if (!written_otherwise(m.bond(b)->order)) continue;
    if (!read) read = m;
    read->bond_mut(b)->order = BondOrder::Single;
  }
  return read;
}

// Hydrogen atoms drawn bonded to the atom.
int hydrogen_atoms(const Molecule& m, AtomId id) {
  int count = 0;
  for (const BondId b : m.bonds_of(id)) {
    const Bond* bond = m.bond(b);
    if (bond == nullptr || bond->order == BondOrder::Hydrogen) continue;
    const Atom* other = m.atom(bond->other(id));
    if (other != nullptr && other->element.number == 1) ++count;
  }
  return count;
}

// The hydrogen count to state: an explicit one, and one that differs from
// what the element's usual valence gives with the bonds as written (`read`),
// as a radical's does, or a dative donor's, whose bond readers count. Readers
// that are not told the count fill the atom up to that valence. Readers take
// the count as all the atom's hydrogens, so those drawn as atoms are in it.
std::optional<int> stated_hydrogens(const Molecule& m, const Molecule& read, AtomId id, const Atom& atom) {
  if (atom.hydrogens) return *atom.hydrogens + hydrogen_atoms(m, id);
  const std::optional<std::uint8_t> count = valence::implicit_hydrogens(m, id);
  if (count && count != valence::usual_hydrogens(read, id)) return *count + hydrogen_atoms(m, id);
  return std::nullopt;
}

void write_atom(std::string& out, const Molecule& m, const Molecule& read, AtomId id, std::uint32_t number) {
  const Atom& atom = *m.atom(id);
  const std::string element = element_text(atom.element);
  fmt::format_to(std::back_inserter(out), "      <atom id=\"a{}\" elementType=\"{}\" x2=\"{}\" y2=\"{}\"", number, element,
                 text::fixed(atom.x / kBond, 4), text::fixed(atom.y / -kBond, 4));
  if (atom.charge != 0) fmt::format_to(std::back_inserter(out), " formalCharge=\"{}\"", static_cast<int>(atom.charge));
  if (atom.isotope) fmt::format_to(std::back_inserter(out), " isotopeNumber=\"{}\"", *atom.isotope);
  if (const auto h = stated_hydrogens(m, read, id, atom)) fmt::format_to(std::back_inserter(out), " hydrogenCount=\"{}\"", *h);
  if (const auto spin = spin_multiplicity(atom.radical))
    fmt::format_to(std::back_inserter(out), " spinMultiplicity=\"{}\"", *spin);
  if (atom.label && *atom.label != element) fmt::format_to(std::back_inserter(out), " title=\"{}\"", esc(*atom.label));
  out += "/>\n";
}

void write_bond(std::string& out, const Bond& bond, std::uint32_t number, std::uint32_t a, std::uint32_t b) {
  const std::string_view order = order_text(bond.order);
  switch (bond.stereo) {
    case BondStereo::Wedge:
    case BondStereo::Hash:
    case BondStereo::Wavy:
      fmt::format_to(std::back_inserter(out), "      <bond id=\"b{}\" atomRefs2=\"a{} a{}\" order=\"{}\">\n", number, a,
                     b, order);
      if (bond.stereo == BondStereo::Wavy)
        out += "        <bondStereo convention=\"MDL\" conventionValue=\"4\"/>\n";
      else
        // The mark belongs to the bond's own atomRefs2 order. A four-atom
        // reference naming each atom twice is no torsion, and other readers
        // then drop the centre's configuration.
        fmt::format_to(std::back_inserter(out), "        <bondStereo>{}</bondStereo>\n",
                       bond.stereo == BondStereo::Wedge ? "W" : "H");
      out += "      </bond>\n";
      return;
    case BondStereo::Plain:
    case BondStereo::Bold:
    case BondStereo::HollowWedge: break;
  }
  fmt::format_to(std::back_inserter(out), "      <bond id=\"b{}\" atomRefs2=\"a{} a{}\" order=\"{}\"/>\n", number, a, b,
                 order);
}

}  // namespace

std::string write(const Document& doc) {
  const MoleculeRef plain = doc.plain();
  // CML is written flat: 3D depth becomes wedges and hashes, and a double
  // bond whose drawing states no geometry is marked unknown.
  stereo::Flat flat = stereo::depth_as_wedges(*plain);
  geom_ez::mark_unshown(flat);
  // CML has no place for a label that other readers take back: labels are
  // written out as their atoms.
  std::optional<Molecule> spelled;
  std::vector<expand::SpelledOut> groups;
  if (expand::has_labels(flat.molecule())) {
    spelled = flat.molecule();
    groups = expand::spell_out(*spelled);
  }
  const Molecule& m = spelled ? *spelled : flat.molecule();
  const std::optional<Molecule> read = as_read(m);
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<cml xmlns=\"http://www.xml-cml.org/schema\" convention=\"conventions:molecular\" "
      "xmlns:conventions=\"http://www.xml-cml.org/convention/\">\n";

  // Per atom slot: its structure and its number within it, a written-out
  // label's atoms after the other atoms of its structure. The bonds are
  // sorted into their structures in one pass over the bond slots.
  std::vector<std::vector<AtomId>> structures = plain->components();
  std::vector<std::uint32_t> structure_of(m.atom_slots(), 0), number(m.atom_slots(), 0);
  for (std::uint32_t s = 0; s < structures.size(); ++s)
    for (const AtomId a : structures[s]) structure_of[a.index] = s;
  for (const expand::SpelledOut& g : groups) {
    std::vector<AtomId>& atoms = structures[structure_of[g.attachment.index]];
    for (const AtomId a : g.added) {
      structure_of[a.index] = structure_of[g.attachment.index];
      atoms.push_back(a);
    }
  }
  for (std::uint32_t s = 0; s < structures.size(); ++s)
    for (std::uint32_t i = 0; i < structures[s].size(); ++i) number[structures[s][i].index] = i + 1;
  std::vector<std::vector<BondId>> bonds(structures.size());
  for (const BondId b : m.bond_ids()) {
    const Bond& bond = *m.bond(b);
    if (!m.is_live(bond.first) || !m.is_live(bond.second)) continue;
    const std::uint32_t s = structure_of[bond.first.index];
    if (s == structure_of[bond.second.index]) bonds[s].push_back(b);
  }

  for (std::uint32_t s = 0; s < structures.size(); ++s) {
    const std::vector<AtomId>& atoms = structures[s];
    // Finding a name walks the structure; skip it when there are none.
    const std::optional<std::string> name =
        doc.names.records.empty() ? std::nullopt : doc.names.of(doc.molecule, atoms.front());
    fmt::format_to(std::back_inserter(out), "  <molecule id=\"m{}\"{}>\n    <atomArray>\n", s + 1,
                   name ? fmt::format(" title=\"{}\"", esc(*name)) : std::string());
    for (std::uint32_t i = 0; i < atoms.size(); ++i) write_atom(out, m, read ? *read : m, atoms[i], i + 1);
    out += "    </atomArray>\n";
    if (!bonds[s].empty()) {
      out += "    <bondArray>\n";
      std::uint32_t j = 0;
      for (const BondId b : bonds[s]) {
        const Bond& bond = *m.bond(b);
        write_bond(out, bond, ++j, number[bond.first.index], number[bond.second.index]);
      }
      out += "    </bondArray>\n";
    }
    out += "  </molecule>\n";
  }
  out += "</cml>\n";
  return out;
}

}  // namespace kelvane::formats::cml
