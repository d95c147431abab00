// The document facade: one drawing (its molecule and the objects beside it)
// with a bounded undo history of labelled snapshots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "document/annotation.h"
#include "document/comment.h"
#include "document/container.h"
#include "document/cycle.h"
#include "document/group.h"
#include "document/names.h"
#include "document/repeat.h"
#include "formats/coords3d.h"
#include "model/molecule.h"

namespace kelvane {

// A molecule to read that is either borrowed or owned. A borrowed one must
// not outlive what it refers to.
struct MoleculeRef {
  const Molecule* borrowed = nullptr;
  std::optional<Molecule> owned;

  static MoleculeRef borrow(const Molecule& m) { return MoleculeRef{&m, std::nullopt}; }
  static MoleculeRef own(Molecule m) { return MoleculeRef{nullptr, std::move(m)}; }
  bool is_owned() const { return owned.has_value(); }
  const Molecule& get() const { return owned ? *owned : *borrowed; }
  const Molecule& operator*() const { return get(); }
  const Molecule* operator->() const { return &get(); }
};

// The state before one change. Comments are absent when the snapshot is
// taken; replacing the molecule moves the live comments into the newest one.
struct Snapshot {
  Molecule molecule;
  Annotations annotations;
  group::Groups groups;
  std::vector<std::optional<Cycle>> cycles;
  repeat::Groups repeats;
  Names names;
  std::optional<Comments> comments;
  std::string layout;  // bytes of the "layout.json" side file, empty when absent
  std::string label;
};

struct Document {
  // The history keeps this many newest entries.
  static constexpr std::size_t undo_limit = 200;

  Molecule molecule;
  Annotations annotations;
  Comments comments;
  group::Groups groups;
  std::vector<std::optional<Cycle>> cycles;
  repeat::Groups repeats;
  Names names;
  std::string name;
  std::string preset;
  std::string kind;
  std::string story;
  std::deque<Snapshot> undo;  // oldest first
  std::vector<Snapshot> redo;
  std::map<std::string, std::string> assets;  // side files by key, without "assets/"

  // Records the current state (comments left out) under the label, empties
  // redo and drops the oldest entries beyond the limit.
  void snapshot(std::string_view label);
  // Installs the molecule: groups, cycles, repeats and names are emptied,
  // annotations kept, and the comments go into the newest undo entry (or are
  // dropped when there is none).
  void replace_molecule(Molecule molecule);
  // The molecule with every repeating unit drawn out: an owned copy when some
  // repeat exists, otherwise the molecule itself, borrowed.
  MoleculeRef plain() const;
  // The live atom in slot `index`, with that slot's generation.
  std::optional<AtomId> id(std::uint32_t index) const;
  // Places the separate pieces of a freshly laid-out drawing relative to each
  // other: a metallocene sandwich when the pieces make one, otherwise every
  // structure side by side from left to right. Takes no snapshot.
  void spread_components();
  // Fills the document from a 3D reading, under one undo entry with the
  // label: the molecule is laid out, its separate structures spread, its
  // double-bond and tetrahedral configurations drawn and its names set.
  // Answers {"notes":[...]} with the reading's notes, or {"error":message}
  // for a failed reading, which leaves the document as it was.
  std::string load_points(std::expected<formats::coords3d::LoadedPoints, std::string> reading, std::string_view label);
  // The structure check of the drawing with its repeating units drawn out, as
  // a compact JSON array: per finding the atom's slot, severity, title,
  // message, fixes, position and whether the user dismissed it there.
  std::string findings_json() const;
  // Takes over an opened document file: its molecule, objects, texts and
  // side files replace the document's, and the history starts empty.
  void adopt_opened(OpenedDocument opened);
  // The document file of the drawing under the title. Of the side files it
  // keeps those that images and comment files refer to, the fixed ones
  // ("layout.json", "thumbnail.png", ...) and keys under "assets/".
  std::expected<std::string, container::SaveError> to_container(std::string_view title) const;
  // The drawing as an MRV document, answered as compact JSON
  // {"left":[phrases],"text":document}: "left" names, sorted, what the file
  // leaves out (abbreviations it cannot expand, graphics MRV cannot hold).
  // Repeating units are drawn out and 3D depth becomes wedges.
  std::string to_mrv() const;
  // The name of an addition polymer drawn as a repeating unit between
  // bracket shapes: "poly(...)" after the unit's monomer, as a name report
  // ({"name": text}, or {"error": sentence, "feature": "repeat-unit"} when the
  // unit is not one such polymer). Nothing when no bracket shape holds an
  // atom, and the whole molecule is to be named instead.
  std::optional<std::string> addition_polymer_name() const;
};

namespace bridge {

// When the components are two bare five-membered carbon rings, one small
// fragment holding a d-block metal and at most three small other pieces,
// draws the rings as flattened pentagons above and below the metal, joins each
// to it by a haptic bond, fans out the metal's ligands and the other pieces to
// its right, and answers true. Otherwise changes nothing and answers false.
bool arrange_sandwich_in(Molecule& molecule);

}  // namespace bridge

}  // namespace kelvane
