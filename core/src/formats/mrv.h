// MRV (Marvin documents) and CML input, first stage: a small XML tree parser
// of its own, and the records that hold one molecule element as the file
// states it (atom ids, element words, order and stereo words as texts).
// Nothing chemical is decided here beyond what an attribute's syntax needs;
// `element_of` decides an atom's element and label for both later stages.
//
// Namespace prefixes are dropped from element and attribute names. Failures
// are one-line messages without positions. At most 64 elements may be open
// at once, so walking the tree recursively stays shallow.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/element.h"
#include "model/molecule.h"

namespace kelvane::formats::mrv {

// One element: its local name, attributes in file order (local names,
// unescaped values, duplicates kept), child elements, and its own character
// data (runs that are not all white space, unescaped and kept whole, and
// CDATA sections as written, in file order).
struct Node {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attrs;
  std::vector<Node> children;
  std::string text;

  // The first attribute or child with exactly this name (case-sensitive).
  const std::string* attr(std::string_view n) const;
  const Node* child(std::string_view n) const;
  std::vector<const Node*> kids(std::string_view n) const;
};

// Which part of a reaction a structure belongs to; Standalone is every
// structure outside a reaction's lists.
enum class Role : std::uint8_t { Standalone = 0, Reactant = 1, Agent = 2, Product = 3 };

struct RawAtom {
  std::string id;
  std::string element_type;
  std::optional<double> x2, y2;      // file units, y up
  std::optional<double> x3, y3, z3;
  std::int8_t formal_charge = 0;
  std::optional<std::uint16_t> isotope;
  std::optional<std::string> radical;
  std::optional<std::uint32_t> spin_multiplicity;  // CML's radicals: 1 singlet, 2 doublet, 3 triplet
  std::optional<std::uint8_t> valence;
  std::optional<std::uint8_t> hydrogen_count;
  std::optional<std::string> alias;
  std::optional<std::string> pseudo;
  std::optional<std::uint16_t> map;  // never 0
  std::optional<std::string> stereo_group;
  std::optional<std::uint32_t> rgroup_ref;
  std::optional<std::string> sgroup_ref;
  std::optional<std::string> query_props;
  bool attachment_point = false;
  // The atomParity child as written: its atomRefs4 and its text.
  struct Parity {
    std::string refs;
    std::string value;
  };
  std::optional<Parity> parity;
};

struct RawBond {
  std::string atom1, atom2;  // atom ids as written
  std::optional<std::string> id;
  std::optional<std::string> order;
  std::optional<std::string> convention;
  std::optional<std::string> stereo;
  bool query = false;  // a "queryType" attribute is present
  bool bold = false;   // mrvBold="true"
};

// A contracted abbreviation: the atoms read from inside its S-group and the
// points (atom id, optional bond id) where it is bonded to the rest.
struct Superatom {
  std::string id;
  std::string title;
  std::vector<std::string> atoms;
  std::vector<std::pair<std::string, std::optional<std::string>>> attachments;
};

// One top-level molecule element with the S-group molecules nested in it:
// their atoms and bonds follow the parent's, depth first.
struct RawMol {
  std::string id;
  std::vector<RawAtom> atoms;
  std::vector<RawBond> bonds;
  std::vector<Superatom> superatoms;
  std::optional<std::string> title;
  std::optional<Role> role;  // set by the first read into the record
};

// What a reading left out, sorted by bytes, each once.
using Phrases = std::set<std::string>;

// The root element of the document, or why the text is not well-formed XML.
std::expected<Node, std::string> parse(std::string_view text);

// The part of a name after its last ":" (the whole name without one).
std::string_view local(std::string_view name);

// Appends a run of character data to the innermost open node's text, unless
// the run is only white space or there is no open node.
void push_text(std::vector<Node>& stack, std::string_view run);

// Reads a molecule element into a new record appended to `records`; on
// failure nothing is appended.
std::expected<void, std::string> take_molecule(const Node& molecule, Role role, std::vector<RawMol>& records,
                                               Phrases& left_out);

// Adds the element's atoms, bonds and nested S-groups to the record. Nested
// S-groups other than contracted abbreviations add a phrase to `left_out`;
// their atoms and bonds are kept as ordinary ones.
std::expected<void, std::string> read_molecule(const Node& molecule, Role role, RawMol& record, Phrases& left_out);

// The atoms of an "atomArray": its column form first, then its atom children.
std::expected<std::vector<RawAtom>, std::string> read_atoms(const Node& array);

// Looks up one attribute of an atom by name.
using AttrLookup = std::function<std::optional<std::string_view>(std::string_view)>;

// One atom from its attributes; the first unreadable attribute ends it.
std::expected<RawAtom, std::string> atom_from(std::string_view id, const AttrLookup& lookup);

// A coordinate: absent stays absent; otherwise a finite number, or the
// message naming the atom and the attribute.
std::expected<std::optional<double>, std::string> num(std::optional<std::string_view> value, std::string_view name,
                                                      std::string_view atom_id);

// The trimmed value, or absent when it is absent, blank, "0" or "-".
std::optional<std::string_view> stated(std::optional<std::string_view> value);

// The hydrogens an atom states beyond the hydrogen atoms the file bonds to
// it: its mrvValence less `bond_orders` (the sum of `valence::order_number`
// over its bonds) rounded up, limited to 0..255; else its hydrogenCount,
// which counts every hydrogen, less those hydrogen atoms. Absent when the
// atom states neither.
std::optional<std::uint8_t> stated_hydrogens(const RawAtom& atom, double bond_orders, std::size_t hydrogen_atoms);

// A bond's id as messages show it, "?" when it has none.
std::string bond_name(const RawBond& bond);

// The refusal of aromatic bonds that no Kekule structure fits, at an atom
// they leave without a double bond.
std::string unkekulizable(std::string_view atom_id);

// The order a bond's order word states: "1" to "4", the letters S, D and T,
// or "A" or "a" for aromatic, trimmed; none when the bond gives no order; the
// message naming the bond for any other word.
std::expected<std::optional<BondOrder>, std::string> stated_order(const RawBond& bond);

// An atom's radical from its radical word: "monovalent" a doublet,
// "divalent1" a singlet, "divalent" and "divalent3" a triplet; without a
// word, from its spin multiplicity: 2 a doublet, 3 a triplet, 1 a singlet;
// none without either; the message naming the atom for any other word or
// multiplicity.
std::expected<Radical, std::string> radical_of(const RawAtom& atom);

// An atom's element and label. Element 0 stands for anything that is not
// one element ("*", R-groups, atom lists, "A", "Q", ...), with its label.
struct ElementLabel {
  Element element{};
  std::optional<std::string> label;
};
std::expected<ElementLabel, std::string> element_of(const RawAtom& atom);

}  // namespace kelvane::formats::mrv
