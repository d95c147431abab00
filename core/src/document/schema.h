// The two JSON entries of a .kelvane document file: "document.json", which
// carries everything about the drawing its molfiles cannot (title,
// annotations, groups, cycles, repeating units, per-atom and per-bond
// details, names), and "comments.json". Atoms and bonds are named by their
// place in the saved molfiles, [structure, atom] or [structure, bond], and
// annotations by slot index. Written pretty with a two-space indent, keys in
// the fixed order of the fields below and optional keys left out when empty;
// read strictly (see text/json_reader.h): keys in any order, unknown keys
// skipped, a repeated or missing required key refused.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/annotation.h"
#include "document/comment.h"
#include "document/cycle.h"
#include "text/json_reader.h"

namespace kelvane::schema {

// The place of an atom (or bond) in the saved structures: the structure's
// position in "structures" and the atom's (or bond's) position in its molfile.
struct Ref {
  std::uint32_t structure = 0;
  std::uint32_t index = 0;
  friend bool operator==(const Ref&, const Ref&) = default;
};

struct GroupRecord {
  std::vector<Ref> atoms;
  std::vector<std::uint32_t> notes;
  std::optional<std::uint32_t> parent;  // position in the groups list
  std::optional<std::string> name;
  std::optional<std::string> component;
  friend bool operator==(const GroupRecord&, const GroupRecord&) = default;
};

struct CycleNodeRecord {
  std::vector<Ref> atoms;
  double dx = 0.0;
  double dy = 0.0;
  friend bool operator==(const CycleNodeRecord&, const CycleNodeRecord&) = default;
};

struct CycleRecord {
  double cx = 0.0;
  double cy = 0.0;
  double radius = 0.0;
  bool clockwise = false;
  std::vector<CycleNodeRecord> nodes;
  std::vector<CycleStep> steps;
  friend bool operator==(const CycleRecord&, const CycleRecord&) = default;
};

struct RepeatRecord {
  std::vector<std::vector<Ref>> units;
  std::vector<std::vector<Ref>> spines;
  std::optional<Ref> before;
  std::optional<Ref> after;
  friend bool operator==(const RepeatRecord&, const RepeatRecord&) = default;
};

// One end of an arrow held at an atom, a lone pair of an atom, or a bond.
struct AnchorRecord {
  std::uint32_t note = 0;
  bool head = false;  // the arrowhead end; false for the tail
  std::optional<Ref> atom;
  std::optional<Ref> bond;
  std::optional<std::uint8_t> pair;
  friend bool operator==(const AnchorRecord&, const AnchorRecord&) = default;
};

struct NameEntry {
  std::string name;
  std::vector<Ref> atoms;
  friend bool operator==(const NameEntry&, const NameEntry&) = default;
};

// [s, i, text]: colours, labels, flag words, identifiers, query texts and
// double-bond placement words.
struct TextEntry {
  Ref at;
  std::string text;
  friend bool operator==(const TextEntry&, const TextEntry&) = default;
};

struct DepthEntry {
  Ref atom;
  double depth = 0.0;
  friend bool operator==(const DepthEntry&, const DepthEntry&) = default;
};

struct FindingsEntry {
  Ref atom;
  std::vector<std::string> titles;
  friend bool operator==(const FindingsEntry&, const FindingsEntry&) = default;
};

struct ElectronsEntry {
  Ref atom;
  std::uint8_t lone_pairs = 0;
  bool flag = false;
  std::int8_t sign = 0;
  friend bool operator==(const ElectronsEntry&, const ElectronsEntry&) = default;
};

// Null angles are absent; an angle too large for a float reads as infinite.
struct MarkAnglesEntry {
  Ref atom;
  std::optional<float> first;
  std::optional<float> second;
  std::vector<std::optional<float>> more;
  friend bool operator==(const MarkAnglesEntry&, const MarkAnglesEntry&) = default;
};

struct AttachmentEntry {
  std::uint32_t note = 0;
  Ref atom;
  friend bool operator==(const AttachmentEntry&, const AttachmentEntry&) = default;
};

struct Abbreviation {
  std::string label;
  std::string definition;  // the SMILES it was defined from
  friend bool operator==(const Abbreviation&, const Abbreviation&) = default;
};

// "document.json". Fields in the order the keys are written.
struct DocumentMeta {
  static constexpr std::uint32_t kVersion = 1;

  std::uint32_t version = kVersion;
  std::string name;
  std::string preset;
  std::string kind;   // left out when empty
  std::string story;  // left out when empty
  Annotations annotations;
  std::vector<std::string> structures;  // archive entry names of the molfiles
  std::vector<GroupRecord> groups;
  std::vector<CycleRecord> cycles;   // left out when empty
  std::vector<RepeatRecord> repeats;  // left out when empty
  std::vector<Ref> bold_bonds;
  std::vector<Ref> hollow_wedges;
  // The molfile codes quadruple and aromatic bonds alike; this list tells
  // them apart. Left out when empty, so older files keep their bytes.
  std::vector<Ref> quadruple_bonds;
  std::vector<TextEntry> double_placements;  // "left", "center", "right"; left out when empty
  std::vector<DepthEntry> depths;
  std::vector<TextEntry> colors;
  std::vector<TextEntry> labels;
  std::vector<TextEntry> flags;  // "locked" or "hidden"
  std::vector<Abbreviation> abbreviations;
  std::vector<TextEntry> uids;
  std::vector<FindingsEntry> hidden_findings;  // left out when empty
  std::vector<ElectronsEntry> electrons;
  std::vector<TextEntry> queries;              // left out when empty
  std::vector<MarkAnglesEntry> mark_angles;    // left out when empty
  std::vector<AttachmentEntry> attachments;
  std::optional<std::vector<AnchorRecord>> anchors;  // null when absent
  std::vector<NameEntry> names;

  // The pretty text of "document.json"; lists are written as they come.
  std::string serialize() const;
  // One record followed only by white space, or the reader's message.
  static json_reader::Result<DocumentMeta> deserialize(std::string_view text);
};

struct CommentRecord {
  std::string body;
  std::string author;
  std::int64_t at = 0;
  bool resolved = false;
  std::vector<Ref> atoms;
  std::vector<std::uint32_t> notes;
  bool orphaned = false;
  std::vector<Reply> replies;
  std::optional<std::array<double, 4>> region;  // left out when absent
  std::vector<comment::Attachment> files;       // left out when empty
  friend bool operator==(const CommentRecord&, const CommentRecord&) = default;
};

// "comments.json".
struct CommentFile {
  std::vector<CommentRecord> comments;

  std::string serialize() const;
  static json_reader::Result<CommentFile> deserialize(std::string_view text);
};

}  // namespace kelvane::schema
