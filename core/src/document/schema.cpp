/*
 * Turns the records of a document and of its comments into JSON text and back. Writing builds an
 * ordered JSON tree from one small function per record, and the order of the assignments is the
 * order of the keys in the file. Reading builds no tree: a Reader walks the text and fills the
 * records directly, each object through a key table whose positions select the switch case and are
 * what the list of required keys refers to. Reordering a key table therefore means renumbering
 * both. The two halves must agree on array shapes and on which keys may be absent.
 */
#include "document/schema.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "document/annotation_json.h"
#include "text/text.h"

namespace kelvane::schema {

namespace {

using json_reader::list_into;
using json_reader::nullable_into;
using json_reader::read_into;
using json_reader::Reader;
using json_reader::Result;
using annotation_json::number;
using J = nlohmann::ordered_json;

// ---- Writing -------------------------------------------------------------

// A float in its own shortest digits: the double those digits spell prints
// the same way. Not finite is null.
J number_f32(std::optional<float> v) {
  // Absent and not finite both end as null, which read_f32 turns back into absent, so an infinite
  // angle does not survive a save.
  if (!v || !std::isfinite(*v)) return J(nullptr);
  char buf[64];
  // Widening 0.1f directly would store 0.10000000149011612; its shortest digits "0.1" are parsed
  // as a double instead, and 0.1 is what gets printed. 64 characters are ample for any float in
  // this form.
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, *v);
  (void)ec;
  return J(text::parse_f64(std::string_view(buf, static_cast<std::size_t>(end - buf))).value_or(0.0));
}

// A place is a bare pair, not an object: structure 1, index 4 becomes [1, 4]. read_ref takes the
// elements in the same order.
J ref(const Ref& r) { return J::array({r.structure, r.index}); }

// Absence is an explicit null here, so the key stays in the object; the group writer, by contrast,
// leaves absent keys out.
J optional_ref(const std::optional<Ref>& r) { return r ? ref(*r) : J(nullptr); }

J refs(const std::vector<Ref>& rs) {
  // An explicit empty array, because a default-made value would print null for an empty list, and
  // the list readers expect an array.
  J j = J::array();
  for (const Ref& r : rs) j.push_back(ref(r));
  return j;
}

// One flat triple for each entry, [structure, index, text], and not a nested place;
// read_text_entry counts on exactly three elements.
J text_entries(const std::vector<TextEntry>& entries) {
  J j = J::array();
  for (const TextEntry& e : entries) j.push_back(J::array({e.at.structure, e.at.index, e.text}));
  return j;
}

J group(const GroupRecord& g) {
  J j = J::object();
  j["atoms"] = refs(g.atoms);
  j["notes"] = g.notes;
  // The three optional keys appear only when set. The parent is a plain number in the file, unlike
  // the index and generation pair used in memory.
  if (g.parent) j["parent"] = *g.parent;
  if (g.name) j["name"] = *g.name;
  if (g.component) j["component"] = *g.component;
  return j;
}

J cycle(const CycleRecord& c) {
  J nodes = J::array();
  for (const CycleNodeRecord& n : c.nodes) {
    J node = J::object();
    node["atoms"] = refs(n.atoms);
    node["dx"] = number(n.dx);
    node["dy"] = number(n.dy);
    nodes.push_back(std::move(node));
  }
  J steps = J::array();
  for (const CycleStep& s : c.steps) {
    J step = J::object();
    step["equilibrium"] = s.equilibrium;
    // An unlabelled step has no "name" key; on reading, the string then simply keeps its empty
    // default.
    if (!s.name.empty()) step["name"] = s.name;
    steps.push_back(std::move(step));
  }
  J j = J::object();
  j["cx"] = number(c.cx);
  j["cy"] = number(c.cy);
  j["radius"] = number(c.radius);
  j["clockwise"] = c.clockwise;
  j["nodes"] = std::move(nodes);
  j["steps"] = std::move(steps);
  return j;
}

// Units and spines keep one inner list for each unit, so two units of two atoms become
// [[[0,1],[0,2]],[[0,3],[0,4]]]. The nesting carries the chain order and must not be flattened.
J repeat(const RepeatRecord& r) {
  const auto lists = [](const std::vector<std::vector<Ref>>& v) {
    J j = J::array();
    for (const auto& l : v) j.push_back(refs(l));
    return j;
  };
  J j = J::object();
  j["units"] = lists(r.units);
  j["spines"] = lists(r.spines);
  j["before"] = optional_ref(r.before);
  j["after"] = optional_ref(r.after);
  return j;
}

// All five keys are written, with null for what is absent. The reader demands only "note" and
// "head", so files with the other keys left out are accepted too.
J anchor(const AnchorRecord& a) {
  J j = J::object();
  j["note"] = a.note;
  j["head"] = a.head;
  j["atom"] = optional_ref(a.atom);
  j["bond"] = optional_ref(a.bond);
  j["pair"] = a.pair ? J(*a.pair) : J(nullptr);
  return j;
}

J files(const std::vector<comment::Attachment>& files) {
  J j = J::array();
  for (const comment::Attachment& f : files) {
    J file = J::object();
    file["name"] = f.name;
    file["mime"] = f.mime;
    file["size"] = f.size;
    // Empty "asset" and "remote" strings are left out, so after a round trip an empty string and a
    // missing key mean the same.
    if (!f.asset.empty()) file["asset"] = f.asset;
    if (!f.remote.empty()) file["remote"] = f.remote;
    j.push_back(std::move(file));
  }
  return j;
}

J comment_json(const CommentRecord& c) {
  J replies = J::array();
  for (const Reply& r : c.replies) {
    J reply = J::object();
    reply["body"] = r.body;
    reply["author"] = r.author;
    reply["at"] = r.at;
    // Files are written only when there are some, for replies as for comments; the reader takes a
    // missing key as an empty list.
    if (!r.files.empty()) reply["files"] = files(r.files);
    replies.push_back(std::move(reply));
  }
  J j = J::object();
  j["body"] = c.body;
  j["author"] = c.author;
  j["at"] = c.at;
  j["resolved"] = c.resolved;
  j["atoms"] = refs(c.atoms);
  j["notes"] = c.notes;
  j["orphaned"] = c.orphaned;
  j["replies"] = std::move(replies);
  // The four numbers go out in index order and read_region stores them back by the same positions.
  // Without a region the key is left out, not written as null, though the reader accepts both.
  if (c.region) j["region"] = J::array({number((*c.region)[0]), number((*c.region)[1]), number((*c.region)[2]),
                                        number((*c.region)[3])});
  if (!c.files.empty()) j["files"] = files(c.files);
  return j;
}

// Maps a list to a JSON array with the given writer, keeping its order; an empty list gives [] and
// not null.
template <typename T, typename F>
J each(const std::vector<T>& items, F&& one) {
  J j = J::array();
  for (const T& item : items) j.push_back(one(item));
  return j;
}

// ---- Reading -------------------------------------------------------------

Result<void> u32_into(Reader& r, std::uint32_t& out) { return read_into(r, out, "u32"); }

Result<Ref> read_ref(Reader& r) {
  Ref out;
  // The callback gets the element's position, 0 for the structure and 1 for the index. The record
  // is returned only if the whole array was read, so a caller never sees a half-filled one; the
  // other readers here follow the same pattern.
  auto ok = json_reader::tuple(r, 2, [&](std::size_t i) { return u32_into(r, i == 0 ? out.structure : out.index); });
  if (!ok) return std::unexpected(std::move(ok.error()));
  return out;
}

Result<void> refs_into(Reader& r, std::vector<Ref>& out) {
  return list_into(r, out, [&] { return read_ref(r); });
}

Result<void> notes_into(Reader& r, std::vector<std::uint32_t>& out) {
  return list_into(r, out, [&] { return r.integer<std::uint32_t>("u32"); });
}

// [s, i, value...]: the place first, then `rest(k)` for element k >= 2.
template <typename F>
Result<void> entry(Reader& r, std::size_t n, Ref& at, F&& rest) {
  // Serves arrays that open with a place. n counts the place as well: a single value after it
  // means n = 3.
  return json_reader::tuple(r, n, [&](std::size_t i) -> Result<void> {
    if (i < 2) return u32_into(r, i == 0 ? at.structure : at.index);
    return rest(i);
  });
}

Result<TextEntry> read_text_entry(Reader& r) {
  TextEntry e;
  auto ok = entry(r, 3, e.at, [&](std::size_t) { return read_into(r, e.text); });
  if (!ok) return std::unexpected(std::move(ok.error()));
  return e;
}

Result<void> text_entries_into(Reader& r, std::vector<TextEntry>& out) {
  return list_into(r, out, [&] { return read_text_entry(r); });
}

// The nullable counterpart of number_f32. A number such as 1e39, too large for a float, comes back
// as infinity with its sign, and not as an error.
Result<std::optional<float>> read_f32(Reader& r) {
  return json_reader::nullable(r, [&]() -> Result<float> {
    auto v = r.f64();
    if (!v) return std::unexpected(std::move(v.error()));
    // Out of the float's range is infinite (a plain conversion would be
    // undefined); the opener drops angles that are not finite.
    if (std::fabs(*v) > std::numeric_limits<float>::max())
      return *v < 0 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    return static_cast<float>(*v);
  });
}

// The array is [structure, index, first, second, [more...]]: [0, 7, 90, null, [45]] gives atom 7
// of structure 0 a first value of 90, no second one and one further value, 45.
Result<MarkAnglesEntry> read_mark_angles(Reader& r) {
  MarkAnglesEntry e;
  auto ok = entry(r, 5, e.atom, [&](std::size_t i) -> Result<void> {
    // The last element is itself a list and has to be taken before the scalar read below. Its
    // members may be null as well, and a null keeps its position in the list.
    if (i == 4) return list_into(r, e.more, [&] { return read_f32(r); });
    auto v = read_f32(r);
    if (!v) return std::unexpected(std::move(v.error()));
    (i == 2 ? e.first : e.second) = *v;
    return {};
  });
  if (!ok) return std::unexpected(std::move(ok.error()));
  return e;
}

Result<GroupRecord> read_group(Reader& r) {
  static constexpr std::array<std::string_view, 5> kKeys = {"atoms", "notes", "parent", "name", "component"};
  GroupRecord g;
  // No key is required, so {} is read as a group with no members, name or parent. Whether the
  // parent number leads anywhere is not checked at this point.
  auto ok = json_reader::record(r, "struct GroupRecord", kKeys, {}, [&](std::size_t i) -> Result<void> {
    switch (i) {
      case 0: return refs_into(r, g.atoms);
      case 1: return notes_into(r, g.notes);
      case 2: return nullable_into(r, g.parent, [&] { return r.integer<std::uint32_t>("u32"); });
      case 3: return read_into(r, g.name);
      default: return read_into(r, g.component);
    }
  });
  if (!ok) return std::unexpected(std::move(ok.error()));
  return g;
}

Result<CycleNodeRecord> read_cycle_node(Reader& r) {
  static constexpr std::array<std::string_view, 3> kKeys = {"atoms", "dx", "dy"};
  // Positions in the key table, so 1 and 2 stand for "dx" and "dy"; a node without "atoms" is
  // accepted with an empty list.
  static constexpr std::array<std::size_t, 2> kRequired = {1, 2};
  CycleNodeRecord n;
  auto ok = json_reader::record(r, "struct CycleNodeRecord", kKeys, kRequired, [&](std::size_t i) -> Result<void> {
    if (i == 0) return refs_into(r, n.atoms);
    return read_into(r, i == 1 ? n.dx : n.dy);
  });
  if (!ok) return std::unexpected(std::move(ok.error()));
  return n;
}

Result<CycleStep> read_cycle_step(Reader& r) {
  static constexpr std::array<std::string_view, 2> kKeys = {"equilibrium", "name"};
  CycleStep s;
  // Both keys may be missing; the step is then not an equilibrium and has no label.
  auto ok = json_reader::record(r, "struct CycleStep", kKeys, {}, [&](std::size_t i) -> Result<void> {
    return i == 0 ? read_into(r, s.equilibrium) : read_into(r, s.name);
  });
  if (!ok) return std::unexpected(std::move(ok.error()));
  return s;
}

Result<CycleRecord> read_cycle(Reader& r) {
  static constexpr std::array<std::string_view, 6> kKeys = {"cx", "cy", "radius", "clockwise", "nodes", "steps"};
  // The centre and the radius must be present, while missing "nodes" or "steps" leave those lists
  // empty. The two lists are read independently, and their lengths are not compared here.
  static constexpr std::array<std::size_t, 3> kRequired = {0, 1, 2};
  CycleRecord c;
  auto ok = json_reader::record(r, "struct CycleRecord", kKeys, kRequired, [&](std::size_t i) -> Result<void> {
    switch (i) {
      case 0: return read_into(r, c.cx);
      case 1: return read_into(r, c.cy);
      case 2: return read_into(r, c.radius);
      case 3: return read_into(r, c.clockwise);
      case 4: return list_into(r, c.nodes, [&] { return read_cycle_node(r); });
      default: return list_into(r, c.steps, [&] { return read_cycle_step(r); });
    }
  });
  if (!ok) return std::unexpected(std::move(ok.error()));
  return c;
}

Result<RepeatRecord> read_repeat(Reader& r) {
  static constexpr std::array<std::string_view, 4> kKeys = {"units", "spines", "before", "after"};
  static constexpr std::array<std::size_t, 2> kRequired = {0, 1};
  RepeatRecord p;
  // Reads the list of lists that the writer's lambda of the same purpose produces. Each inner list
  // is built separately, and an error inside one ends the whole read.
  const auto ref_lists = [&](std::vector<std::vector<Ref>>& out) {
    return list_into(r, out, [&]() -> Result<std::vector<Ref>> {
      std::vector<Ref> one;
      if (auto ok = refs_into(r, one); !ok) return std::unexpected(std::move(ok.error()));
      return one;
    });
  };
  // Only the shape is checked: a run with fewer than three units is read without complaint, and it
  // is repeat::compress that later refuses it.
  auto ok = json_reader::record(r, "struct RepeatRecord", kKeys, kRequired, [&](std::size_t i) -> Result<void> {
    switch (i) {
      case 0: return ref_lists(p.units);
      case 1: return ref_lists(p.spines);
      case 2: return nullable_into(r, p.before, [&] { return read_ref(r); });
      default: return nullable_into(r, p.after, [&] { return read_ref(r); });
    }
  });
  if (!ok) return std::unexpected(std::move(ok.error()));
  return p;
}

Result<AnchorRecord> read_anchor(Reader& r) {
  static constexpr std::array<std::string_view, 5> kKeys = {"note", "head", "atom", "bond", "pair"};
  static constexpr std::array<std::size_t, 2> kRequired = {0, 1};
  AnchorRecord a;
  auto ok = json_reader::record(r, "struct AnchorRecord", kKeys, kRequired, [&](std::size_t i) -> Result<void> {
    switch (i) {
      case 0: return u32_into(r, a.note);
      case 1: return read_into(r, a.head);
      case 2: return nullable_into(r, a.atom, [&] { return read_ref(r); });
      case 3: return nullable_into(r, a.bond, [&] { return read_ref(r); });
      // Read as an unsigned byte; null leaves the pair absent, which stays distinct from pair 0.
      default: return nullable_into(r, a.pair, [&] { return r.integer<std::uint8_t>("u8"); });
    }
  });
  if (!ok) return std::unexpected(std::move(ok.error()));
  return a;
}

Result<NameEntry> read_name(Reader& r) {
  static constexpr std::array<std::string_view, 2> kKeys = {"name", "atoms"};
  static constexpr std::array<std::size_t, 2> kRequired = {0, 1};
  NameEntry n;
  auto ok = json_reader::record(r, "struct NameEntry", kKeys, kRequired, [&](std::size_t i) -> Result<void> {
    return i == 0 ? read_into(r, n.name) : refs_into(r, n.atoms);
  });
  if (!ok) return std::unexpected(std::move(ok.error()));
  return n;
}

Result<comment::Attachment> read_file(Reader& r) {
  static constexpr std::array<std::string_view, 5> kKeys = {"name", "mime", "size", "asset", "remote"};
  // Only the name is required. The writer omits empty "asset" and "remote", so requiring either
  // would make its own output unreadable.
  static constexpr std::array<std::size_t, 1> kRequired = {0};
  comment::Attachment f;
  auto ok = json_reader::record(r, "struct Attachment", kKeys, kRequired, [&](std::size_t i) -> Result<void> {
    switch (i) {
      case 0: return read_into(r, f.name);
      case 1: return read_into(r, f.mime);
      case 2: return read_into(r, f.size, "u64");
      case 3: return read_into(r, f.asset);
      default: return read_into(r, f.remote);
    }
  });
  if (!ok) return std::unexpected(std::move(ok.error()));
  return f;
}

Result<Reply> read_reply(Reader& r) {
  static constexpr std::array<std::string_view, 4> kKeys = {"body", "author", "at", "files"};
  // A reply needs nothing but its body; author, time and files keep the record's defaults when
  // their keys are missing.
  static constexpr std::array<std::size_t, 1> kRequired = {0};
  Reply p;
  auto ok = json_reader::record(r, "struct Reply", kKeys, kRequired, [&](std::size_t i) -> Result<void> {
    switch (i) {
      case 0: return read_into(r, p.body);
      case 1: return read_into(r, p.author);
      case 2: return read_into(r, p.at, "i64");
      default: return list_into(r, p.files, [&] { return read_file(r); });
    }
  });
  if (!ok) return std::unexpected(std::move(ok.error()));
  return p;
}

Result<std::array<double, 4>> read_region(Reader& r) {
  std::array<double, 4> v{};
  auto ok = json_reader::tuple(r, 4, [&](std::size_t i) { return read_into(r, v[i]); });
  if (!ok) return std::unexpected(std::move(ok.error()));
  return v;
}

Result<CommentRecord> read_comment(Reader& r) {
  static constexpr std::array<std::string_view, 10> kKeys = {"body",     "author",  "at",     "resolved", "atoms",
                                                             "notes",    "orphaned", "replies", "region",  "files"};
  // Only "body" is required, so a bare {"body": "x"} is a complete comment. Keys the writer leaves
  // out when empty, "region" and "files", must never be added here.
  static constexpr std::array<std::size_t, 1> kRequired = {0};
  CommentRecord c;
  auto ok = json_reader::record(r, "struct CommentRecord", kKeys, kRequired, [&](std::size_t i) -> Result<void> {
    switch (i) {
      case 0: return read_into(r, c.body);
      case 1: return read_into(r, c.author);
      case 2: return read_into(r, c.at, "i64");
      case 3: return read_into(r, c.resolved);
      case 4: return refs_into(r, c.atoms);
      case 5: return notes_into(r, c.notes);
      case 6: return read_into(r, c.orphaned);
      case 7: return list_into(r, c.replies, [&] { return read_reply(r); });
      case 8: return nullable_into(r, c.region, [&] { return read_region(r); });
      default: return list_into(r, c.files, [&] { return read_file(r); });
    }
  });
  if (!ok) return std::unexpected(std::move(ok.error()));
  return c;
}

// Reads one complete value and then insists that the text ends. Without the finish step, a valid
// object followed by stray text would pass. An error inside the value is returned first, before
// the end is looked at.
template <typename T, typename F>
Result<T> whole(std::string_view text, F&& read) {
  Reader r{text};
  Result<T> out = read(r);
  if (!out) return out;
  if (auto end = r.finish(); !end) return std::unexpected(std::move(end.error()));
  return out;
}

// The lists of "document.json", by their index in its key table.
Result<void> read_meta_list(Reader& r, DocumentMeta& m, std::size_t key) {
  // The numbers continue those of deserialize, which handles 0 to 6 itself. A key inserted in the
  // middle of its table shifts the cases after it, and one appended at the end needs a case of its
  // own, or the default would read it as "names".
  switch (key) {
    case 7: return list_into(r, m.groups, [&] { return read_group(r); });
    case 8: return list_into(r, m.cycles, [&] { return read_cycle(r); });
    case 9: return list_into(r, m.repeats, [&] { return read_repeat(r); });
    case 10: return refs_into(r, m.bold_bonds);
    case 11: return refs_into(r, m.hollow_wedges);
    case 12: return refs_into(r, m.quadruple_bonds);
    case 13: return text_entries_into(r, m.double_placements);
    case 14:
      return list_into(r, m.depths, [&]() -> Result<DepthEntry> {
        DepthEntry e;
        auto ok = entry(r, 3, e.atom, [&](std::size_t) { return read_into(r, e.depth); });
        if (!ok) return std::unexpected(std::move(ok.error()));
        return e;
      });
    case 15: return text_entries_into(r, m.colors);
    case 16: return text_entries_into(r, m.labels);
    case 17: return text_entries_into(r, m.flags);
    case 18:
      return list_into(r, m.abbreviations, [&]() -> Result<Abbreviation> {
        Abbreviation a;
        auto ok = json_reader::tuple(r, 2, [&](std::size_t i) { return read_into(r, i == 0 ? a.label : a.definition); });
        if (!ok) return std::unexpected(std::move(ok.error()));
        return a;
      });
    case 19: return text_entries_into(r, m.uids);
    case 20:
      return list_into(r, m.hidden_findings, [&]() -> Result<FindingsEntry> {
        FindingsEntry e;
        // The titles form one nested list, [structure, index, [title, ...]], so the array has
        // three elements however many titles there are.
        auto ok = entry(r, 3, e.atom, [&](std::size_t) { return list_into(r, e.titles, [&] { return r.string(); }); });
        if (!ok) return std::unexpected(std::move(ok.error()));
        return e;
      });
    case 21:
      return list_into(r, m.electrons, [&]() -> Result<ElectronsEntry> {
        ElectronsEntry e;
        // Five flat elements, matching the order in serialize. The last is read as a signed byte,
        // as it may be negative, while the lone pair count is unsigned.
        auto ok = entry(r, 5, e.atom, [&](std::size_t i) -> Result<void> {
          if (i == 2) return read_into(r, e.lone_pairs, "u8");
          if (i == 3) return read_into(r, e.flag);
          return read_into(r, e.sign, "i8");
        });
        if (!ok) return std::unexpected(std::move(ok.error()));
        return e;
      });
    case 22: return text_entries_into(r, m.queries);
    case 23: return list_into(r, m.mark_angles, [&] { return read_mark_angles(r); });
    case 24:
      return list_into(r, m.attachments, [&]() -> Result<AttachmentEntry> {
        AttachmentEntry e;
        // Here the note comes first and the place after it, so entry, which expects the place
        // first, cannot be used: [2, 0, 5] ties note 2 to atom 5 of structure 0.
        auto ok = json_reader::tuple(r, 3, [&](std::size_t i) {
          return u32_into(r, i == 0 ? e.note : i == 1 ? e.atom.structure : e.atom.index);
        });
        if (!ok) return std::unexpected(std::move(ok.error()));
        return e;
      });
    case 25:
      // Null and an empty list are kept apart: null leaves the anchors absent, [] gives a list
      // that is present but has no anchors. serialize writes both forms.
      return nullable_into(r, m.anchors, [&] { return json_reader::list<AnchorRecord>(r, [&] { return read_anchor(r); }); });
    default: return list_into(r, m.names, [&] { return read_name(r); });
  }
}

}  // namespace

std::string DocumentMeta::serialize() const {
  J j = J::object();
  j["version"] = version;
  j["name"] = name;
  j["preset"] = preset;
  // Keys behind an emptiness test vanish from the file when there is nothing to store, and must
  // stay out of the required keys of deserialize. The five required ones are written
  // unconditionally.
  if (!kind.empty()) j["kind"] = kind;
  if (!story.empty()) j["story"] = story;
  j["annotations"] = annotation_json::write(annotations);
  j["structures"] = structures;
  j["groups"] = each(groups, group);
  if (!cycles.empty()) j["cycles"] = each(cycles, cycle);
  if (!repeats.empty()) j["repeats"] = each(repeats, repeat);
  j["bold_bonds"] = refs(bold_bonds);
  j["hollow_wedges"] = refs(hollow_wedges);
  if (!quadruple_bonds.empty()) j["quadruple_bonds"] = refs(quadruple_bonds);
  if (!double_placements.empty()) j["double_placements"] = text_entries(double_placements);
  j["depths"] = each(depths, [](const DepthEntry& e) { return J::array({e.atom.structure, e.atom.index, number(e.depth)}); });
  j["colors"] = text_entries(colors);
  j["labels"] = text_entries(labels);
  j["flags"] = text_entries(flags);
  j["abbreviations"] = each(abbreviations, [](const Abbreviation& a) { return J::array({a.label, a.definition}); });
  j["uids"] = text_entries(uids);
  if (!hidden_findings.empty())
    j["hidden_findings"] =
        each(hidden_findings, [](const FindingsEntry& e) { return J::array({e.atom.structure, e.atom.index, e.titles}); });
  j["electrons"] = each(electrons, [](const ElectronsEntry& e) {
    return J::array({e.atom.structure, e.atom.index, e.lone_pairs, e.flag, e.sign});
  });
  if (!queries.empty()) j["queries"] = text_entries(queries);
  if (!mark_angles.empty())
    j["mark_angles"] = each(mark_angles, [](const MarkAnglesEntry& e) {
      // The inner list is written even when empty, because read_mark_angles expects a fifth
      // element: an atom with just a first value of 90 gives [0, 7, 90, null, []].
      return J::array({e.atom.structure, e.atom.index, number_f32(e.first), number_f32(e.second),
                       each(e.more, [](const std::optional<float>& v) { return number_f32(v); })});
    });
  j["attachments"] = each(attachments, [](const AttachmentEntry& e) {
    return J::array({e.note, e.atom.structure, e.atom.index});
  });
  // Both branches have to be of the JSON type for the conditional to work; an absent list becomes
  // null and an empty one [].
  j["anchors"] = anchors ? each(*anchors, anchor) : J(nullptr);
  j["names"] = each(names, [](const NameEntry& n) {
    J e = J::object();
    e["name"] = n.name;
    e["atoms"] = refs(n.atoms);
    return e;
  });
  return text::json_pretty(j);
}

json_reader::Result<DocumentMeta> DocumentMeta::deserialize(std::string_view text) {
  static constexpr std::array<std::string_view, 27> kKeys = {
      "version",         "name",         "preset",        "kind",           "story",           "annotations",
      "structures",      "groups",       "cycles",        "repeats",        "bold_bonds",      "hollow_wedges",
      "quadruple_bonds", "double_placements", "depths",   "colors",         "labels",          "flags",
      "abbreviations",   "uids",         "hidden_findings", "electrons",    "queries",         "mark_angles",
      "attachments",     "anchors",      "names"};
  // "version", "name", "preset", "annotations" and "structures". Any other key may be missing and
  // then leaves its member at the default, which is how the keys that serialize omits are read
  // back.
  static constexpr std::array<std::size_t, 5> kRequired = {0, 1, 2, 5, 6};
  return whole<DocumentMeta>(text, [&](Reader& r) -> Result<DocumentMeta> {
    DocumentMeta m;
    auto ok = json_reader::record(r, "struct DocumentMeta", kKeys, kRequired, [&](std::size_t i) -> Result<void> {
      switch (i) {
        // The version is only stored; this function does not compare it with a supported one, so
        // that decision rests with the caller.
        case 0: return u32_into(r, m.version);
        case 1: return read_into(r, m.name);
        case 2: return read_into(r, m.preset);
        case 3: return read_into(r, m.kind);
        case 4: return read_into(r, m.story);
        case 5: {
          // The annotation reader returns a whole value and does not fill a member in place, so
          // its error is passed on by hand and the list moved in.
          auto a = annotation_json::read(r);
          if (!a) return std::unexpected(std::move(a.error()));
          m.annotations = std::move(*a);
          return {};
        }
        case 6: return list_into(r, m.structures, [&] { return r.string(); });
        default: return read_meta_list(r, m, i);
      }
    });
    if (!ok) return std::unexpected(std::move(ok.error()));
    return m;
  });
}

std::string CommentFile::serialize() const {
  J j = J::object();
  // The key is written even without comments, as an empty array.
  j["comments"] = each(comments, comment_json);
  return text::json_pretty(j);
}

json_reader::Result<CommentFile> CommentFile::deserialize(std::string_view text) {
  static constexpr std::array<std::string_view, 1> kKeys = {"comments"};
  return whole<CommentFile>(text, [&](Reader& r) -> Result<CommentFile> {
    CommentFile f;
    // "comments" is not required, so {} is read as a file with no comments. The callback ignores
    // its index because the table has a single key; a second one would need a switch.
    auto ok = json_reader::record(r, "struct CommentFile", kKeys, {}, [&](std::size_t) {
      return list_into(r, f.comments, [&] { return read_comment(r); });
    });
    if (!ok) return std::unexpected(std::move(ok.error()));
    return f;
  });
}

}  // namespace kelvane::schema
