/*
 * Writes a drawing to a ZIP archive and reads it back: a molfile for each structure,
 * "document.json" for what is kept beside the molfiles, and "comments.json" when there are
 * comments. Both directions name atoms and bonds by a pair of structure number and position within
 * it, since slot ids do not outlive a session. Saving splits the molecule first, and the resulting
 * Positions turn ids into pairs for the record builders. Opening merges the molfiles first, and
 * Merged turns pairs back into new ids for the rebuild functions. Compressing the repeating units
 * comes last on opening, because the other steps resolve their pairs against the drawn-out
 * molecule.
 */
#include "document/container.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "chem/abbrev.h"
#include "chem/query.h"
#include "document/zip.h"
#include "formats/molfile.h"
#include "text/text.h"

namespace kelvane {

// Each case reads just the fields its kind uses. Entry names and reasons can come from the file,
// so names go through the text helpers before they are put in a sentence. The empty string at the
// end answers a kind that no case matches.
std::string ContainerError::message() const {
  switch (kind) {
    case Kind::NotAContainer: return "this is not a .kelvane file (no ZIP signature)";
    case Kind::Truncated: return "the file is truncated";
    case Kind::UnsafeEntryName: return "the file contains an unsafe entry name: " + text::debug(text::clipped(entry));
    case Kind::MissingEntry: return "the file is missing " + text::shown(entry);
    case Kind::DocumentUnreadable: return "document.json is unreadable: " + reason;
    case Kind::EntryUnreadable: return text::shown(entry) + " is unreadable: " + reason;
    case Kind::NewerFormat:
      return fmt::format(
          "this file was written by a newer version of kelvane (format {}; this build understands {}). Update, or "
          "ask for it as a .mol or .cdxml.",
          found, supported);
    case Kind::ChecksumMismatch: return text::shown(entry) + " is corrupt (checksum mismatch)";
    case Kind::CompressedEntry: return text::shown(entry) + " is compressed, which this build cannot read";
  }
  return {};
}

}  // namespace kelvane

namespace kelvane::container {

namespace {

using schema::Ref;

constexpr std::string_view kDocumentEntry = "document.json";
constexpr std::string_view kCommentsEntry = "comments.json";
// Both prefixes end in a slash because names are made and cut by plain joining and prefix length.
constexpr std::string_view kStructuresPrefix = "structures/";
constexpr std::string_view kAssetsPrefix = "assets/";
// Lives at the root of the archive, unlike the other assets. Saving leaves this key without the
// assets prefix, and opening skips an entry of this name under "assets/", so the key cannot come
// back as an ordinary asset.
constexpr std::string_view kThumbnail = "thumbnail.png";

// An empty word stands for the default placement, which fill_details never writes: it lists a bond
// only when its placement differs from the default. The words are read back by
// double_placement_from_word.
std::string_view placement_word(DoublePlacement p) {
  switch (p) {
    case DoublePlacement::Left: return "left";
    case DoublePlacement::Center: return "center";
    case DoublePlacement::Right: return "right";
    case DoublePlacement::Default: break;
  }
  return "";
}

// ---- Saving --------------------------------------------------------------

// Where each atom and bond of the working molecule was saved, by slot.
struct Positions {
  struct Place {
    Ref ref;
    // Tells the atom or bond that was saved from a later or earlier one in the same slot.
    std::uint32_t generation = 0;
    // Stays false for slots that were empty or whose item was left out, so that the zeroed ref is
    // not taken for the pair [0, 0].
    bool saved = false;
  };
  std::vector<Place> atoms;
  std::vector<Place> bonds;

  // Gives nothing for a slot out of range, an unsaved item or a stale id. With slot 3 saved at
  // generation 1, an id of index 3 and generation 2 finds nothing, although the slot is in use.
  static std::optional<Ref> find(const std::vector<Place>& places, std::uint32_t index, std::uint32_t generation) {
    if (index >= places.size() || !places[index].saved || places[index].generation != generation) return std::nullopt;
    return places[index].ref;
  }
  std::optional<Ref> atom(AtomId a) const { return find(atoms, a.index, a.generation); }
  std::optional<Ref> bond(BondId b) const { return find(bonds, b.index, b.generation); }
  // Keeps the order of the ids and skips those that were not saved, so the result can be shorter
  // than the input. Callers cannot match it to the input by position.
  std::vector<Ref> atom_list(const std::vector<AtomId>& ids) const {
    std::vector<Ref> out;
    out.reserve(ids.size());
    for (const AtomId a : ids)
      if (const auto r = atom(a)) out.push_back(*r);
    return out;
  }
};

// The two vectors run in parallel, and their index is the structure number of a Ref. A position in
// a part's ids, or in its list of bonds, is the second number.
struct Split {
  std::vector<Part> parts;
  std::vector<std::vector<BondId>> bonds;  // per part, the source of each saved bond in order
  Positions positions;
};

// The structures of the molecule as separate molecules, in the order of
// their first atoms. Bonds and multi-centre bonds are handed to their parts
// in one pass each, so many small structures cost no more than one large.
Split split(const Molecule& m) {
  Split out;
  out.positions.atoms.resize(m.atom_slots());
  out.positions.bonds.resize(m.bond_slots());
  // Indexed by slot in the source molecule, holding the id of the copy inside its part. An entry
  // means something only where positions has the atom as saved, which is why the bond and
  // multi-bond passes below ask positions first.
  std::vector<AtomId> copy_of(m.atom_slots());
  const std::vector<std::vector<AtomId>> structures = m.structures();
  out.parts.resize(structures.size());
  out.bonds.resize(structures.size());
  for (std::size_t s = 0; s < structures.size(); ++s) {
    Part& part = out.parts[s];
    part.ids.reserve(structures[s].size());
    for (const AtomId a : structures[s]) {
      copy_of[a.index] = part.molecule.add_atom(*m.atom(a));
      // The size is read before the atom is appended, so it is the atom's own position: the first
      // atom of the second structure gets [1, 0].
      out.positions.atoms[a.index] = {Ref{static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(part.ids.size())},
                                      a.generation, true};
      part.ids.push_back(a);
    }
  }
  for (const BondId b : m.bond_ids()) {
    const Bond& bond = *m.bond(b);
    const auto first = out.positions.atom(bond.first);
    const auto second = out.positions.atom(bond.second);
    // A part is a molecule of its own, so a bond can be copied only when both ends were saved into
    // the same one.
    if (!first || !second || first->structure != second->structure) continue;
    Part& part = out.parts[first->structure];
    const auto copy =
        part.molecule.add_bond(copy_of[bond.first.index], copy_of[bond.second.index], bond.order, bond.stereo);
    // A refused bond gets no position and is not counted, so the numbers follow the bonds the part
    // really holds. If the second of three is refused, the third is saved as number 1.
    if (!copy) continue;
    // The call to add_bond carries order and stereo only; the placement has to be set on the copy.
    part.molecule.bond_mut(*copy)->placement = bond.placement;
    auto& saved = out.bonds[first->structure];
    out.positions.bonds[b.index] = {Ref{first->structure, static_cast<std::uint32_t>(saved.size())}, b.generation,
                                    true};
    saved.push_back(b);
  }
  for (const MultiBond* mb : m.multis()) {
    const auto centre = out.positions.atom(mb->centre);
    if (!centre) continue;
    std::vector<AtomId> members;
    // Members outside the centre's structure are left out, while the multi-centre bond itself is
    // still added with those that remain.
    for (const AtomId x : mb->members)
      if (const auto r = out.positions.atom(x); r && r->structure == centre->structure)
        members.push_back(copy_of[x.index]);
    out.parts[centre->structure].molecule.add_multi(copy_of[mb->centre.index], members, mb->three_centre);
  }
  return out;
}

// The per-atom and per-bond lists, part by part in saved order.
void fill_details(schema::DocumentMeta& meta, const Molecule& work, const Split& split) {
  // Gathers the distinct labels over all parts, so an abbreviation used by many atoms is written
  // once, and in sorted order whatever the order of the atoms.
  std::set<std::string> labels;
  for (std::size_t s = 0; s < split.parts.size(); ++s) {
    const std::vector<AtomId>& ids = split.parts[s].ids;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const Atom& a = *work.atom(ids[i]);
      const Ref at{static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(i)};
      // A depth that is not finite would be written as null, which no reader
      // takes; leaving it out opens the atom flat.
      if (a.depth != 0.0 && std::isfinite(a.depth)) meta.depths.push_back({at, a.depth});
      if (a.color) meta.colors.push_back({at, *a.color});
      // An empty label is treated like none and is not written.
      if (a.label && !a.label->empty()) {
        meta.labels.push_back({at, *a.label});
        labels.insert(*a.label);
      }
      if (a.hidden) meta.flags.push_back({at, "hidden"});
      if (a.locked) meta.flags.push_back({at, "locked"});
      if (a.uid) meta.uids.push_back({at, *a.uid});
      if (!a.hidden_findings.empty()) meta.hidden_findings.push_back({at, a.hidden_findings});
      const Electrons& e = a.electrons;
      // Only settings that differ from the plain state are listed; an atom without a record keeps
      // what the molfile gave it on opening.
      if (e.lone_pairs != 0 || e.flag || e.sign != 0) meta.electrons.push_back({at, e.lone_pairs, e.flag, e.sign});
      if (query::has_props(a.query)) meta.queries.push_back({at, query::props_text(a.query)});
      const MarkAngles& m = a.mark_angles;
      // The record is written when at least one angle is set. The whole list goes with it, gaps
      // included, because the position of a value in it says which mark it belongs to.
      if (m.first || m.second || std::any_of(m.more.begin(), m.more.end(), [](const auto& v) { return v.has_value(); }))
        meta.mark_angles.push_back({at, m.first, m.second, m.more});
    }
    // These are the bonds in the order split added them to the part, so the loop index is the
    // second number of the pair.
    const std::vector<BondId>& bonds = split.bonds[s];
    for (std::size_t i = 0; i < bonds.size(); ++i) {
      const Bond& b = *work.bond(bonds[i]);
      const Ref at{static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(i)};
      if (b.stereo == BondStereo::Bold) meta.bold_bonds.push_back(at);
      // On opening this entry takes effect only on a bond the molfile gives as a plain wedge, and
      // the quadruple entry only on one read as aromatic.
      if (b.stereo == BondStereo::HollowWedge) meta.hollow_wedges.push_back(at);
      if (b.order == BondOrder::Quadruple) meta.quadruple_bonds.push_back(at);
      if (b.placement != DoublePlacement::Default)
        meta.double_placements.push_back({at, std::string(placement_word(b.placement))});
    }
  }
  // Labels for which abbrev has no custom definition add nothing here. The others take their
  // definition along, so that the label can be understood where it was never defined.
  for (const std::string& label : labels)
    if (const auto custom = abbrev::custom(label)) meta.abbreviations.push_back({label, std::string(custom->smiles)});
}

// Works in three passes, because a parent may sit in a later slot than its child: mark the groups
// that have children, number the groups to keep, then write them. With group 0 inside group 2 and
// group 1 empty, the kept numbers are 0 for slot 0 and 1 for slot 2, and the first record names
// parent 1.
std::vector<schema::GroupRecord> group_records(const group::Groups& groups, const Positions& at) {
  const auto all = groups.iter();
  std::vector<char> has_child(groups.slots.size(), 0);
  for (const auto& [id, g] : all)
    if (g->parent && groups.is_live(*g->parent)) has_child[g->parent->index] = 1;
  // Position of each saved group in the list, by slot.
  std::vector<std::optional<std::uint32_t>> saved(groups.slots.size());
  std::vector<std::pair<GroupId, const group::Group*>> kept;
  for (const auto& [id, g] : all) {
    // A group with no atoms or notes of its own is still kept when another group names it as
    // parent; otherwise the child's parent number would have nothing to point at.
    if (g->atoms.empty() && g->notes.empty() && !has_child[id.index]) continue;
    saved[id.index] = static_cast<std::uint32_t>(kept.size());
    kept.emplace_back(id, g);
  }
  std::vector<schema::GroupRecord> out;
  out.reserve(kept.size());
  for (const auto& [id, g] : kept) {
    schema::GroupRecord r;
    r.atoms = at.atom_list(g->atoms);
    // Only the slot number of a note is written. On opening, note_id adds the generation that the
    // store has for that slot.
    for (const AnnotationId n : g->notes) r.notes.push_back(n.index);
    // A live parent was marked in has_child above and so has a number. A parent that is gone
    // leaves the record without one.
    if (g->parent && groups.is_live(*g->parent)) r.parent = saved[g->parent->index];
    r.name = g->name;
    r.component = g->component;
    out.push_back(std::move(r));
  }
  return out;
}

// Empty slots are passed over, so cycles close up in the file. A node is written even when none of
// its atoms was saved, which keeps the number and order of the nodes beside the steps.
std::vector<schema::CycleRecord> cycle_records(const std::vector<std::optional<Cycle>>& cycles, const Positions& at) {
  std::vector<schema::CycleRecord> out;
  for (const auto& c : cycles) {
    if (!c) continue;
    schema::CycleRecord r{c->cx, c->cy, c->radius, c->clockwise, {}, c->steps};
    for (const CycleNode& n : c->nodes) r.nodes.push_back({at.atom_list(n.atoms), n.dx, n.dy});
    out.push_back(std::move(r));
  }
  return out;
}

// The ids are those of the drawn-out molecule, the one that was split. Units and spines keep their
// number even if an inner list comes out empty, and an absent atom before or after the run stays
// absent.
std::vector<schema::RepeatRecord> repeat_records(const repeat::Groups& repeats, const Positions& at) {
  const auto lists = [&](const std::vector<std::vector<AtomId>>& v) {
    std::vector<std::vector<Ref>> out;
    for (const auto& l : v) out.push_back(at.atom_list(l));
    return out;
  };
  const auto one = [&](const std::optional<AtomId>& a) { return a ? at.atom(*a) : std::nullopt; };
  std::vector<schema::RepeatRecord> out;
  for (const auto& [slot, g] : repeats.iter())
    out.push_back({lists(g->units), lists(g->spines), one(g->before), one(g->after)});
  return out;
}

// The ties of texts and shapes to atoms, and the ends of arrows held at
// atoms, lone pairs or bonds.
void fill_ties(schema::DocumentMeta& meta, const Annotations& annotations, const Positions& at) {
  // Handed over even when it is empty. The list is optional in the metadata, and one that is
  // present makes opening clear the ends of all arrows before setting them, so "no anchors" must
  // differ from "no list".
  std::vector<schema::AnchorRecord> anchors;
  for (const auto& [id, a] : annotations.iter()) {
    std::optional<annotation::Attachment> tie;
    // An annotation is one kind at a time, so at most one of these two tests sets the tie.
    if (const auto* t = std::get_if<annotation::Text>(a)) tie = t->attach;
    if (const auto* s = std::get_if<annotation::Shape>(a)) tie = s->attach;
    const std::optional<Ref> tied = tie ? at.atom(tie->atom) : std::nullopt;
    if (tied) meta.attachments.push_back({id.index, *tied});
    const auto* arrow = std::get_if<annotation::Arrow>(a);
    if (!arrow) continue;
    // An arrow can give two records, one for each held end: false is the tail in `from`, true the
    // head in `to`.
    for (const bool head : {false, true}) {
      const std::optional<Anchor>& end = head ? arrow->to : arrow->from;
      if (!end) continue;
      schema::AnchorRecord r{id.index, head, std::nullopt, std::nullopt, std::nullopt};
      switch (end->kind) {
        case Anchor::Kind::Atom: r.atom = at.atom(end->atom); break;
        case Anchor::Kind::LonePair:
          r.atom = at.atom(end->atom);
          r.pair = end->pair;
          break;
        case Anchor::Kind::Bond: r.bond = at.bond(end->bond); break;
      }
      // An end whose atom or bond was not saved gets no record, and so opens free. A lone pair
      // number alone is not enough.
      if (r.atom || r.bond) anchors.push_back(r);
    }
  }
  meta.anchors = std::move(anchors);
}

// A name survives with the atoms that were saved and is dropped once none is left.
std::vector<schema::NameEntry> name_entries(const Names& names, const Positions& at) {
  std::vector<schema::NameEntry> out;
  for (const NameRecord& n : names.records) {
    std::vector<Ref> atoms = at.atom_list(n.atoms);
    if (!atoms.empty()) out.push_back({n.name, std::move(atoms)});
  }
  return out;
}

// A comment is written even if it has no pins left, since its text and replies still matter. Notes
// go by slot number, as in the groups.
std::vector<schema::CommentRecord> comment_records(const Comments& comments, const Positions& at) {
  std::vector<schema::CommentRecord> out;
  for (const auto& [id, c] : comments.iter()) {
    schema::CommentRecord r{c->body, c->author, c->at, c->resolved, at.atom_list(c->atoms), {},
                            c->orphaned, c->replies, std::nullopt, c->files};
    for (const AnnotationId n : c->notes) r.notes.push_back(n.index);
    // A region that is not finite could not be read back; without it the
    // comment opens unpinned from an area.
    if (c->region && std::all_of(c->region->begin(), c->region->end(), [](double v) { return std::isfinite(v); }))
      r.region = c->region;
    out.push_back(std::move(r));
  }
  return out;
}

// Pads to at least four digits: 7 gives "structures/0007.mol" and 12345 gives
// "structures/12345.mol". The reading order does not rest on the padding, because the names are
// also listed in "document.json".
std::string structure_entry(std::size_t n) { return fmt::format("{}{:04}.mol", kStructuresPrefix, n); }

// ---- Opening -------------------------------------------------------------

// The structures merged into one molecule, with each structure's atoms and
// bonds in file order, for resolving [structure, atom] and [structure, bond].
struct Merged {
  Molecule molecule;
  std::vector<std::vector<AtomId>> atoms;
  // A bond that could not be copied keeps an empty place, so the bonds after it still answer to
  // their numbers in the file.
  std::vector<std::vector<std::optional<BondId>>> bonds;

  // Pairs come from the file and may hold any number, so both are checked against the lists before
  // use. The test for liveness then covers an atom that was removed from the molecule after it was
  // recorded.
  std::optional<AtomId> atom_id(Ref r) const {
    if (r.structure >= atoms.size() || r.index >= atoms[r.structure].size()) return std::nullopt;
    const AtomId a = atoms[r.structure][r.index];
    return molecule.is_live(a) ? std::optional<AtomId>(a) : std::nullopt;
  }
  std::optional<BondId> bond_id(Ref r) const {
    if (r.structure >= bonds.size() || r.index >= bonds[r.structure].size()) return std::nullopt;
    const std::optional<BondId> b = bonds[r.structure][r.index];
    return b && molecule.is_live(*b) ? b : std::nullopt;
  }
  // Null when the pair leads nowhere; apply_details skips such an entry and goes on with the rest.
  Atom* atom(Ref r) {
    const auto a = atom_id(r);
    return a ? molecule.atom_mut(*a) : nullptr;
  }
  Bond* bond(Ref r) {
    const auto b = bond_id(r);
    return b ? molecule.bond_mut(*b) : nullptr;
  }
  // The atoms the references resolve to, in order; the others are dropped.
  std::vector<AtomId> atom_list(const std::vector<Ref>& refs) const {
    std::vector<AtomId> out;
    out.reserve(refs.size());
    for (const Ref r : refs)
      if (const auto a = atom_id(r)) out.push_back(*a);
    return out;
  }

  // Copies every live atom, bond and multi-centre bond of a structure read
  // from its molfile, and records them as the next structure.
  void add(const Molecule& read) {
    // Maps slots of the molecule being read to ids in the merged one. Entries of dead slots stay
    // at their default, so the bond and multi-bond loops check that an atom is live before they
    // look it up.
    std::vector<AtomId> copy_of(read.atom_slots());
    std::vector<AtomId>& copied = atoms.emplace_back();
    for (const AtomId a : read.atom_ids()) {
      copy_of[a.index] = molecule.add_atom(*read.atom(a));
      copied.push_back(copy_of[a.index]);
    }
    auto& bond_list = bonds.emplace_back();
    for (const BondId b : read.bond_ids()) {
      const Bond& bond = *read.bond(b);
      const bool ends = read.is_live(bond.first) && read.is_live(bond.second);
      // Appends exactly one place for each bond read, whether or not add_bond accepts it.
      bond_list.push_back(ends ? molecule.add_bond(copy_of[bond.first.index], copy_of[bond.second.index], bond.order,
                                                   bond.stereo)
                               : std::nullopt);
    }
    for (const MultiBond* mb : read.multis()) {
      if (!read.is_live(mb->centre)) continue;
      std::vector<AtomId> members;
      for (const AtomId x : mb->members)
        if (read.is_live(x)) members.push_back(copy_of[x.index]);
      molecule.add_multi(copy_of[mb->centre.index], members, mb->three_centre);
    }
  }

  // An empty structure: references to it resolve to nothing.
  void add_missing() {
    // Both lists must grow together, or the structures that follow would be found under different
    // numbers for atoms and for bonds.
    atoms.emplace_back();
    bonds.emplace_back();
  }
};

using Entries = std::map<std::string, std::string_view>;

// Turns the archive reader's errors into the container's own, passing the entry name on where a
// kind has one. A kind that no case matches is reported as not being a container.
ContainerError from_zip(const zip::ReadError& e) {
  switch (e.kind) {
    case zip::ReadError::Kind::NotAnArchive: return ContainerError::not_a_container();
    case zip::ReadError::Kind::Truncated: return ContainerError::truncated();
    case zip::ReadError::Kind::UnsafeName: return ContainerError::unsafe_entry_name(e.name);
    case zip::ReadError::Kind::Compressed: return ContainerError::compressed_entry(e.name);
    case zip::ReadError::Kind::ChecksumMismatch: return ContainerError::checksum_mismatch(e.name);
  }
  return ContainerError::not_a_container();
}

// The listed structures, then the unlisted entries under "structures/" in
// byte order. A listed structure the archive lacks is an error: the rest
// would read as a document with part of its drawing gone. A name listed
// again is an empty structure: reading one entry many times over would let
// a small file claim any number of atoms.
std::expected<Merged, ContainerError> read_structures(const Entries& entries, const std::vector<std::string>& listed) {
  // Checked for the whole list before the first molfile is parsed, so a missing structure is
  // reported ahead of an unreadable one.
  for (const std::string& name : listed)
    if (!entries.contains(name)) return std::unexpected(ContainerError::missing_entry(name));
  std::vector<std::string_view> names(listed.begin(), listed.end());
  // Built before unlisted names are appended, and so holds the listed ones alone.
  const std::set<std::string_view> known(names.begin(), names.end());
  // The map is sorted by name, so entries sharing the prefix lie side by side: the search starts
  // at the first of them and ends at the first name without it.
  for (auto it = entries.lower_bound(std::string(kStructuresPrefix));
       it != entries.end() && it->first.starts_with(kStructuresPrefix); ++it)
    if (!known.contains(it->first)) names.push_back(it->first);
  Merged m;
  std::set<std::string_view> read_once;
  for (const std::string_view name : names) {
    // The repeat still uses up a number. With "a", "b", "a" and "c" listed, "c" stays structure 3,
    // and pairs into structure 2 resolve to nothing.
    if (!read_once.insert(name).second) {
      m.add_missing();
      continue;
    }
    // Every name is present: listed ones were checked above, the rest come
    // from the entries themselves.
    auto read = formats::molfile::read_saved(text::lossy(entries.find(std::string(name))->second));
    // One unreadable molfile fails the whole opening, for the same reason a missing one does.
    if (!read) return std::unexpected(ContainerError::entry_unreadable(std::string(name), read.error().message()));
    m.add(read->molecule);
  }
  return m;
}

// Turns an infinite or not-a-number value into an unset one, so that later drawing code meets
// either a usable angle or none.
std::optional<float> finite(std::optional<float> v) { return v && std::isfinite(*v) ? v : std::nullopt; }

// The per-atom and per-bond lists of "document.json", in their fixed order.
void apply_details(Merged& m, const schema::DocumentMeta& meta) {
  // Runs before the hollow wedges further down, which ask for a plain wedge: a bond in both lists
  // ends up bold.
  for (const Ref r : meta.bold_bonds)
    if (Bond* b = m.bond(r)) b->stereo = BondStereo::Bold;
  for (const auto& e : meta.depths)
    if (Atom* a = m.atom(e.atom)) a->depth = e.depth;
  for (const auto& e : meta.colors)
    if (Atom* a = m.atom(e.at)) a->color = e.text;
  for (const auto& e : meta.labels)
    if (Atom* a = m.atom(e.at)) a->label = e.text;
  // Goes to the abbrev module rather than into the molecule. The result is ignored, so a
  // definition that is not taken does not stop the opening.
  for (const auto& e : meta.abbreviations) (void)abbrev::define(e.label, e.definition);
  // Words other than the two known ones are ignored.
  for (const auto& e : meta.flags)
    if (Atom* a = m.atom(e.at)) {
      if (e.text == "locked") a->locked = true;
      if (e.text == "hidden") a->hidden = true;
    }
  for (const auto& e : meta.hidden_findings)
    if (Atom* a = m.atom(e.atom)) a->hidden_findings = e.titles;
  for (const auto& e : meta.queries)
    if (Atom* a = m.atom(e.at)) a->query = query::props_from_text(e.text);
  for (const auto& e : meta.uids)
    if (Atom* a = m.atom(e.at)) a->uid = e.text;
  // The sign is reduced to -1, 0 or 1 before it is narrowed to eight bits, so a stored 300 becomes
  // 1 instead of wrapping to some other value.
  for (const auto& e : meta.electrons)
    if (Atom* a = m.atom(e.atom))
      a->electrons = Electrons{e.flag, e.lone_pairs, static_cast<std::int8_t>(e.sign > 0 ? 1 : e.sign < 0 ? -1 : 0)};
  // A value that is not finite is unset but keeps its place, so the angles after it do not move to
  // another mark. At most four further angles are taken: from a list of six, the last two are
  // dropped.
  for (const auto& e : meta.mark_angles)
    if (Atom* a = m.atom(e.atom)) {
      MarkAngles angles{finite(e.first), finite(e.second), {}};
      for (std::size_t i = 0; i < e.more.size() && i < 4; ++i) angles.more.push_back(finite(e.more[i]));
      a->mark_angles = std::move(angles);
    }
  for (const Ref r : meta.hollow_wedges)
    if (Bond* b = m.bond(r); b && b->stereo == BondStereo::Wedge) b->stereo = BondStereo::HollowWedge;
  // The molfile reads a quadruple bond as aromatic.
  for (const Ref r : meta.quadruple_bonds)
    if (Bond* b = m.bond(r); b && b->order == BondOrder::Aromatic) b->order = BondOrder::Quadruple;
  // The placement applies to double bonds only; an entry for a bond the molfile read with another
  // order is skipped.
  for (const auto& e : meta.double_placements)
    if (Bond* b = m.bond(e.at); b && b->order == BondOrder::Double) b->placement = double_placement_from_word(e.text);
}

// The annotation in slot `note` when the slot is occupied.
std::optional<AnnotationId> note_id(const Annotations& store, std::uint32_t note) {
  // The slot number comes from the file, so it is checked against the store, and the id is given
  // the store's own generation to make it live there.
  if (note >= store.items.size() || !store.items[note]) return std::nullopt;
  return AnnotationId{note, store.generations[note]};
}

// Numbers that lead to no occupied slot are skipped, so the result can be shorter than the list in
// the file.
std::vector<AnnotationId> note_list(const Annotations& store, const std::vector<std::uint32_t>& notes) {
  std::vector<AnnotationId> out;
  for (const std::uint32_t n : notes)
    if (const auto id = note_id(store, n)) out.push_back(*id);
  return out;
}

// Records that name their parents are stored as they stand; without any
// parent the nesting follows from the groups' contents.
group::Groups rebuild_groups(const std::vector<schema::GroupRecord>& records, const Merged& m,
                             const Annotations& store) {
  group::Groups groups;
  // A single record with a parent is enough to take the whole list as explicitly nested.
  const bool nested = std::any_of(records.begin(), records.end(), [](const auto& r) { return r.parent.has_value(); });
  if (nested) {
    // Holds one id for each record, in the same order, because the parent numbers in the file
    // count records. Skipping a record here would shift them all.
    std::vector<GroupId> ids;
    ids.reserve(records.size());
    for (const auto& r : records)
      ids.push_back(groups.insert(group::Group{m.atom_list(r.atoms), note_list(store, r.notes), r.name, r.component,
                                               std::nullopt}));
    // Parents are set in a second pass because a record may name one that comes after it. A number
    // beyond the list, or a record naming itself, leaves the group at the top level.
    for (std::size_t i = 0; i < records.size(); ++i) {
      const auto p = records[i].parent;
      if (!p || *p >= records.size() || *p == i || !groups.is_live(ids[i])) continue;
      groups.slots[ids[i].index]->parent = ids[*p];
    }
    // Has to wait until the parents are set, since a group may hold nothing itself and exist only
    // for its children.
    groups.dissolve_stragglers();
    return groups;
  }
  for (const auto& r : records) {
    const auto id = groups.add(m.atom_list(r.atoms), note_list(store, r.notes));
    // A record the store does not accept is passed over together with its name and component.
    if (!id) continue;
    if (r.name) groups.set_name(*id, *r.name);
    if (r.component) groups.set_component(*id, r.component);
  }
  return groups;
}

Names rebuild_names(const std::vector<schema::NameEntry>& entries, const Merged& m) {
  Names names;
  for (const auto& e : entries) {
    std::vector<AtomId> atoms = m.atom_list(e.atoms);
    // Written straight into the records, so blank names and names whose atoms are all gone are
    // turned away here.
    if (!atoms.empty() && !text::is_blank(e.name)) names.records.push_back({e.name, std::move(atoms)});
  }
  return names;
}

std::expected<Comments, ContainerError> read_comments(const Entries& entries, const Merged& m,
                                                      const Annotations& store) {
  Comments comments;
  const auto found = entries.find(std::string(kCommentsEntry));
  // Saving leaves the entry out when there are no comments, so its absence is normal and gives an
  // empty store. An entry that is present but cannot be parsed fails the opening.
  if (found == entries.end()) return comments;
  auto file = schema::CommentFile::deserialize(found->second);
  if (!file) return std::unexpected(ContainerError::entry_unreadable(std::string(kCommentsEntry), file.error()));
  for (const auto& r : file->comments) {
    std::vector<AtomId> atoms = m.atom_list(r.atoms);
    std::vector<AnnotationId> notes = note_list(store, r.notes);
    // True when the file pinned the comment to something and nothing of it was found. It must be
    // worked out before the next statement moves the lists away. A comment that never had pins
    // does not count as having lost them.
    const bool lost_all = (!r.atoms.empty() || !r.notes.empty()) && atoms.empty() && notes.empty();
    const auto id = comments.add(r.body, std::move(atoms), std::move(notes), r.at);
    // The store refuses a blank body, and the record's replies and files are then dropped with it.
    if (!id) continue;
    Comment& c = *comments.get_mut(*id);
    c.author = r.author;
    c.replies = r.replies;
    c.resolved = r.resolved;
    c.files = r.files;
    if (r.region && std::all_of(r.region->begin(), r.region->end(), [](double v) { return std::isfinite(v); }))
      c.region = r.region;
    // An area keeps the comment placed on the drawing, so it overrides both the stored mark and
    // the loss of pins. Two listed atoms that both resolve to nothing make an orphan, unless a
    // finite region is there too. This line therefore has to follow the one that sets the region.
    c.orphaned = !c.region && (r.orphaned || lost_all);
  }
  return comments;
}

// Shapes drawn around or across a structure stay free of any one atom.
bool ties_to_atoms(ShapeKind kind) {
  // Kinds not named here do tie to atoms, so a new shape drawn around structures has to be added
  // to the list. The test is applied to shapes on opening; texts tie without it.
  switch (kind) {
    case ShapeKind::Bracket:
    case ShapeKind::Parenthesis:
    case ShapeKind::Box:
    case ShapeKind::Ellipse:
    case ShapeKind::Equation:
    case ShapeKind::Mark:
    case ShapeKind::Vector: return false;
    default: return true;
  }
}

void tie_annotations(Annotations& store, const Merged& m, const std::vector<schema::AttachmentEntry>& ties) {
  // Ties read along with the annotations are cleared first, because atom ids have just been given
  // out anew by the merge. Only the separate list of pairs can name the right atoms.
  for (auto& item : store.items) {
    if (!item) continue;
    if (auto* t = std::get_if<annotation::Text>(&*item)) t->attach.reset();
    if (auto* s = std::get_if<annotation::Shape>(&*item)) s->attach.reset();
  }
  for (const auto& e : ties) {
    const auto atom = m.atom_id(e.atom);
    if (!atom || !note_id(store, e.note)) continue;
    const Atom& a = *m.molecule.atom(*atom);
    // The tie takes the atom's position as it was just loaded, so it starts in step with the atom
    // and no offset is left over from the file.
    const annotation::Attachment tie{*atom, a.x, a.y};
    Annotation& item = *store.items[e.note];
    if (auto* t = std::get_if<annotation::Text>(&item)) t->attach = tie;
    if (auto* s = std::get_if<annotation::Shape>(&item); s && ties_to_atoms(s->kind)) s->attach = tie;
  }
}

void anchor_arrows(Annotations& store, const Merged& m, const std::vector<schema::AnchorRecord>& records) {
  // Both ends of every arrow are cleared for the same reason as the ties: ids stored in them would
  // not belong to the merged molecule.
  for (auto& item : store.items)
    if (item)
      if (auto* a = std::get_if<annotation::Arrow>(&*item)) {
        a->from.reset();
        a->to.reset();
      }
  for (const auto& r : records) {
    std::optional<Anchor> anchor;
    // A record with both an atom and a bond is read as an atom, and the bond is not tried even
    // when the atom leads nowhere. The pair number counts only together with an atom.
    if (r.atom) {
      const auto atom = m.atom_id(*r.atom);
      if (atom) anchor = r.pair ? Anchor::to_lone_pair(*atom, *r.pair) : Anchor::to_atom(*atom);
    } else if (r.bond) {
      if (const auto bond = m.bond_id(*r.bond)) anchor = Anchor::to_bond(*bond);
    }
    if (!anchor || !note_id(store, r.note)) continue;
    if (auto* a = std::get_if<annotation::Arrow>(&*store.items[r.note])) (r.head ? a->to : a->from) = anchor;
  }
}

std::vector<std::optional<Cycle>> rebuild_cycles(const std::vector<schema::CycleRecord>& records, const Merged& m) {
  std::vector<std::optional<Cycle>> cycles;
  for (const auto& r : records) {
    Cycle c{r.cx, r.cy, r.radius, r.clockwise, {}, r.steps};
    for (const auto& n : r.nodes) c.nodes.push_back({m.atom_list(n.atoms), n.dx, n.dy});
    // A cycle needs two nodes at least. Nodes count even if their atoms are gone, so losing atoms
    // alone does not remove a cycle.
    if (c.nodes.size() >= 2) cycles.push_back(std::move(c));
  }
  return cycles;
}

// Compresses the repeating units again; a run with a reference that leads
// nowhere, or one that cannot be compressed, is dropped.
repeat::Groups rebuild_repeats(const std::vector<schema::RepeatRecord>& records, Merged& m) {
  repeat::Groups repeats;
  // All or nothing, unlike atom_list: leaving out one atom would change a unit without notice, and
  // the units of a run have to correspond to each other.
  const auto lists = [&](const std::vector<std::vector<Ref>>& v) -> std::optional<std::vector<std::vector<AtomId>>> {
    std::vector<std::vector<AtomId>> out;
    for (const auto& l : v) {
      std::vector<AtomId>& one = out.emplace_back();
      for (const Ref r : l) {
        const auto a = m.atom_id(r);
        if (!a) return std::nullopt;
        one.push_back(*a);
      }
    }
    return out;
  };
  // An end atom that cannot be found becomes unset instead of dropping the run, so only units and
  // spines decide whether the run is tried.
  const auto one = [&](const std::optional<Ref>& r) { return r ? m.atom_id(*r) : std::nullopt; };
  for (const auto& r : records) {
    auto units = lists(r.units);
    auto spines = lists(r.spines);
    if (!units || !spines) continue;
    // Works on the merged molecule itself, one run after another. Each run is resolved just before
    // its turn, so it sees the molecule as the earlier ones left it.
    if (auto g = repeat::compress(m.molecule, repeat::Run{std::move(*units), std::move(*spines), one(r.before),
                                                          one(r.after)}))
      repeats.slots.push_back(std::move(*g));
  }
  return repeats;
}

}  // namespace

std::string_view message(SaveError e) {
  switch (e) {
    case SaveError::TooLarge: return "this drawing is too large for a .kelvane file";
  }
  return {};
}

std::expected<std::string, SaveError> save_with_kind(const Molecule& molecule, const Annotations& annotations,
                                                     std::string_view title, std::string_view kind,
                                                     std::string_view story,
                                                     const std::map<std::string, std::string>& assets,
                                                     const group::Groups& groups, const Comments& comments,
                                                     const Names& names, const std::vector<std::optional<Cycle>>& cycles,
                                                     const repeat::Groups& repeats) {
  // The file holds the drawing with its repeating units drawn out, and the
  // runs to compress them again.
  std::optional<Molecule> drawn_out;
  // Without repeats the molecule is used as it stands and no copy is made.
  if (repeats.any()) drawn_out = repeat::expanded(molecule, repeats);
  const Molecule& work = drawn_out ? *drawn_out : molecule;
  // The positions found here are the only link between ids and the file. All the record builders
  // below must use this one split, or their pairs would point into other structures.
  const Split parts = split(work);

  std::vector<std::string> molfiles;
  molfiles.reserve(parts.parts.size());
  schema::DocumentMeta meta;
  meta.name = std::string(title);
  meta.preset = "acs";
  meta.kind = std::string(kind);
  meta.story = std::string(story);
  meta.annotations = annotations;
  for (std::size_t s = 0; s < parts.parts.size(); ++s) {
    // Entry names count from 1 while pairs count from 0: structure 0 of a pair is
    // "structures/0001.mol".
    meta.structures.push_back(structure_entry(s + 1));
    molfiles.push_back(
        formats::molfile::write_v3000(parts.parts[s].molecule, fmt::format("{} ({})", title, s + 1)));
  }
  meta.groups = group_records(groups, parts.positions);
  meta.cycles = cycle_records(cycles, parts.positions);
  meta.repeats = repeat_records(repeats, parts.positions);
  fill_details(meta, work, parts);
  fill_ties(meta, annotations, parts.positions);
  meta.names = name_entries(names, parts.positions);
  // The text is fixed at this point, so every list that belongs in "document.json" has to be
  // filled before it.
  const std::string document = meta.serialize();

  std::string comment_text;
  const bool has_comments = !comments.iter().empty();
  if (has_comments) comment_text = schema::CommentFile{comment_records(comments, parts.positions)}.serialize();

  // Filled in the map's order. The loop that adds the assets walks the same map, so its counter
  // pairs each name with the right bytes.
  std::vector<std::string> asset_names;
  asset_names.reserve(assets.size());
  for (const auto& [key, bytes] : assets)
    asset_names.push_back(key == kThumbnail ? key : std::string(kAssetsPrefix) + key);

  std::vector<zip::Entry> entries;
  // The three are the mimetype, "document.json" and, when there are any, the comments.
  entries.reserve(3 + molfiles.size() + assets.size());
  // Goes first, as in other ZIP-based document formats, so that the type can be recognised from
  // the start of the file.
  entries.push_back({"mimetype", kMimetype});
  entries.push_back({kDocumentEntry, document});
  for (std::size_t s = 0; s < molfiles.size(); ++s) entries.push_back({meta.structures[s], molfiles[s]});
  std::size_t k = 0;
  for (const auto& [key, bytes] : assets) entries.push_back({asset_names[k++], bytes});
  if (has_comments) entries.push_back({kCommentsEntry, comment_text});
  auto archive = zip::write(entries);
  // Whatever the archive writer fails on is reported as the drawing being too large, the one kind
  // of failure saving knows.
  if (!archive) return std::unexpected(SaveError::TooLarge);
  return std::move(*archive);
}

std::expected<OpenedDocument, ContainerError> open(std::string_view bytes) {
  auto entries = zip::read(bytes);
  if (!entries) return std::unexpected(from_zip(entries.error()));
  const auto document = entries->find(std::string(kDocumentEntry));
  if (document == entries->end()) return std::unexpected(ContainerError::missing_entry(std::string(kDocumentEntry)));
  auto meta = schema::DocumentMeta::deserialize(document->second);
  if (!meta) return std::unexpected(ContainerError::document_unreadable(std::move(meta.error())));
  // Tested before any structure is read, so a file from a newer format is refused for its version
  // and not for an entry this build fails to parse. Older versions pass.
  if (meta->version > schema::DocumentMeta::kVersion)
    return std::unexpected(ContainerError::newer_format(meta->version, schema::DocumentMeta::kVersion));

  auto merged = read_structures(*entries, meta->structures);
  if (!merged) return std::unexpected(std::move(merged.error()));
  apply_details(*merged, *meta);

  OpenedDocument out;
  // Cuts the prefix off again, so "assets/a.png" comes back under the key "a.png". A bare
  // "assets/" entry has no key and is skipped. The bytes are copied because the entries are only
  // views.
  for (const auto& [name, data] : *entries)
    if (name.starts_with(kAssetsPrefix) && name.size() > kAssetsPrefix.size() &&
        std::string_view(name).substr(kAssetsPrefix.size()) != kThumbnail)
      out.assets.emplace(name.substr(kAssetsPrefix.size()), std::string(data));
  // Groups and comments find their notes by slot in these annotations, so this must come before
  // the metadata is moved into the result.
  out.groups = rebuild_groups(meta->groups, *merged, meta->annotations);
  out.names = rebuild_names(meta->names, *merged);
  auto comments = read_comments(*entries, *merged, meta->annotations);
  if (!comments) return std::unexpected(std::move(comments.error()));
  out.comments = std::move(*comments);
  tie_annotations(meta->annotations, *merged, meta->attachments);
  // A document without the list keeps its arrow ends as they were read with the annotations.
  if (meta->anchors) anchor_arrows(meta->annotations, *merged, *meta->anchors);
  out.cycles = rebuild_cycles(meta->cycles, *merged);
  // Has to be the last step that resolves pairs, since they count atoms of the drawn-out
  // structures and compressing works on that same molecule.
  out.repeats = rebuild_repeats(meta->repeats, *merged);
  // Leaves `merged` without its molecule, so nothing may resolve a pair after this.
  out.molecule = std::move(merged->molecule);
  out.meta = std::move(*meta);
  return out;
}

}  // namespace kelvane::container
