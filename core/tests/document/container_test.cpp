/*
 * Saves drawings to the ZIP-based container and opens them again, comparing the result with what
 * went in. The round trips run through save and reopen; the other cases build archives by hand or
 * alter saved bytes to reach states that saving does not produce. Inside a file, atoms and bonds
 * are named by structure number and position in that structure, so the checks also cover the way
 * from slots to such pairs and back. Opening has two outcomes for bad input: damage to the archive
 * or its main parts refuses the file, while single references that lead nowhere are dropped.
 */
#include "document/container.h"

#include <cmath>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "chem/abbrev.h"
#include "document/bridge.h"
#include "document/zip.h"
#include "drawn_chain.h"
#include "formats/molfile.h"
#include "text/text.h"

namespace kelvane {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Atom atom(int element, double x, double y) {
  Atom a;
  a.element = Element(static_cast<std::uint8_t>(element));
  a.x = x;
  a.y = y;
  return a;
}

// Uses EXPECT because ASSERT cannot return from a function that has a result. A failed save is
// recorded and gives an empty string.
std::string save(const Document& d, std::string_view title = "Drawing") {
  auto bytes = d.to_container(title);
  EXPECT_TRUE(bytes);
  return bytes ? *bytes : std::string();
}

// Opens into a fresh document, so anything found in the result came from the file. If opening
// fails, the failure is recorded and the document stays empty.
Document reopen(const Document& d) {
  auto opened = container::open(save(d));
  EXPECT_TRUE(opened) << opened.error().message();
  Document out;
  if (opened) out.adopt_opened(std::move(*opened));
  return out;
}

// A file that opens gives a marker that matches none of the expected messages, so a missing
// refusal shows up as a failed comparison.
std::string open_error(std::string_view bytes) {
  auto opened = container::open(bytes);
  return opened ? std::string("<opened>") : opened.error().message();
}

// An archive of hand-made entries.
std::string archive(const std::vector<std::pair<std::string, std::string>>& entries) {
  // Names go into the archive as given, including odd and repeated ones, which the tests of
  // refused names and replaced entries depend on. If writing fails the result is empty.
  std::vector<zip::Entry> list;
  for (const auto& [name, data] : entries) list.push_back({name, data});
  return zip::write(list).value_or("");
}

// The smallest document that opens. Its first 13 characters are the opening brace and the version
// member; the case of a newer version cuts them off and puts its own in front.
const std::string kEmptyDocument =
    R"({"version": 1, "name": "", "preset": "", "annotations": {"items": [], "generations": [], "free": []}, "structures": []})";

// A drawing with every kind of object and every per-atom and per-bond
// detail. The structures take consecutive slots, so the reopened drawing
// numbers its atoms and annotations the same way.
Document rich_drawing() {
  Document d;
  // A reference into the document, so the atoms and bonds below are added to the drawing itself.
  Molecule& m = d.molecule;
  // Structure 1: atoms 0-5.
  Atom a0 = atom(6, 0.0, 0.0);
  a0.isotope = 13;
  a0.map = 3;
  a0.depth = 2.5;
  a0.color = "#ff0000";
  a0.uid = "a0";
  a0.locked = true;
  a0.hidden = true;
  a0.electrons = Electrons{true, 1, -1};
  a0.mark_angles = MarkAngles{0.5f, std::nullopt, {1.25f, std::nullopt}};
  a0.hidden_findings = {"C has 5 bonds", "Unusual charge"};
  m.add_atom(a0);
  Atom a1 = atom(6, 16.6, -9.6);
  a1.charge = 1;
  a1.label = "Ph";
  // An empty string is set on purpose, here and for the uid of a4, to show that such a value comes
  // back as it was.
  a1.color = "";
  a1.stereo_group = StereoGroup::and_group(2);
  m.add_atom(a1);
  Atom a2 = atom(6, 33.2, 0.0);
  a2.query = QueryProps{3, 1, 2, 2};
  m.add_atom(a2);
  Atom a3 = atom(6, 49.8, -9.6);
  // The first value is absent and the others are zero. The round trip has to return just that and
  // not drop the query as blank.
  a3.query = QueryProps{std::nullopt, 0, 0, 0};
  m.add_atom(a3);
  Atom a4 = atom(8, 66.4, 0.0);
  a4.radical = Radical::Doublet;
  a4.uid = "";
  m.add_atom(a4);
  Atom a5 = atom(7, 16.6, -28.8);
  a5.isotope = 15;
  m.add_atom(a5);
  // Structure 2: atoms 6-8, with a query atom.
  m.add_atom(atom(5, 100.0, 0.0));
  m.add_atom(atom(6, 119.2, 0.0));
  Atom query = atom(0, 138.4, 0.0);
  query.label = "A";
  m.add_atom(query);
  // Structure 3: atoms 9-11, a metal held to a bond by a multi-centre bond.
  m.add_atom(atom(26, 200.0, 0.0));
  m.add_atom(atom(6, 190.0, -19.2));
  m.add_atom(atom(6, 210.0, -19.2));

  // The placement is set afterwards because add_bond takes only the order and the stereo mark. Its
  // result is used without a check, so each pair must name two atoms that are not bonded yet.
  const auto bond = [&](std::uint32_t a, std::uint32_t b, BondOrder o, BondStereo s = BondStereo::Plain,
                        DoublePlacement p = DoublePlacement::Default) {
    const auto id = m.add_bond(AtomId{a, 0}, AtomId{b, 0}, o, s);
    m.bond_mut(*id)->placement = p;
  };
  bond(0, 1, BondOrder::Single, BondStereo::Wedge);
  bond(1, 2, BondOrder::Double, BondStereo::Plain, DoublePlacement::Left);
  bond(2, 3, BondOrder::Single, BondStereo::HollowWedge);
  bond(3, 4, BondOrder::Single, BondStereo::Bold);
  bond(1, 5, BondOrder::Quadruple);
  bond(0, 5, BondOrder::Triple, BondStereo::Hash);
  bond(6, 7, BondOrder::Dative);
  // A placement on a bond that is not double: it is written to the file, but opening puts it back
  // to the default.
  bond(7, 8, BondOrder::Aromatic, BondStereo::Wavy, DoublePlacement::Right);
  bond(10, 11, BondOrder::Single);
  // This is the one tie between atom 9 and the pair 10 and 11. It is enough to make the three a
  // single structure, so the file gets three molfiles and not four.
  m.add_multi(AtomId{9, 0}, {AtomId{10, 0}, AtomId{11, 0}}, false);

  annotation::Text caption;
  caption.text = "Step 1";
  caption.role = TextRole::Conditions;
  caption.gradient = TextGradient{GradientKind::Radial, 10.0, {{0.0, "#000000"}, {1.0, "#ffffff"}}};
  caption.effect = TextEffect{TextEffectKind::Shadow, "#777777", 2.0};
  // The stored position is wrong on purpose: atom 1 is at (16.6, -9.6). Opening takes the position
  // from the atom, which the comparison relies on.
  caption.attach = annotation::Attachment{AtomId{1, 0}, 0.0, 0.0};
  annotation::Shape beaker;
  beaker.kind = ShapeKind::Beaker;
  beaker.attach = annotation::Attachment{AtomId{4, 0}, 1.0, 1.0};
  annotation::Shape bracket;
  bracket.kind = ShapeKind::Bracket;
  // Unlike the other two, this tie is expected to be gone after opening.
  bracket.attach = annotation::Attachment{AtomId{0, 0}, 0.0, 0.0};
  annotation::Image image{0.0, 0.0, 50.0, 50.0, "x.png", 0.0, ""};
  annotation::Arrow push;
  push.kind = ArrowKind::ElectronPair;
  push.from = Anchor::to_lone_pair(AtomId{4, 0}, 2);
  push.to = Anchor::to_bond(BondId{2, 0});
  annotation::Arrow forward;
  forward.from = Anchor::to_atom(AtomId{6, 0});
  Annotations& notes = d.annotations;
  // The lists are written directly, to get a vacant last slot with generation 2 on the free list.
  // The side lists are shorter than items, and have to come back with the same lengths.
  notes.items = {caption, beaker, bracket, image, push, forward, std::nullopt};
  notes.generations = {0, 0, 0, 0, 0, 0, 2};
  notes.free = {6};
  notes.uids = {"n0"};
  notes.hidden = {false, true};
  notes.styles = {std::nullopt, "s"};
  notes.named_styles = {{"id", "name", "props"}};

  // insert takes a whole group, parent included, where add takes members. The identifier is kept
  // because the next group names this one as its parent.
  const GroupId left = d.groups.insert({{AtomId{0, 0}, AtomId{1, 0}}, {}, "left", std::nullopt, std::nullopt});
  d.groups.insert({{AtomId{2, 0}}, {AnnotationId{0, 0}}, std::nullopt, "C1CC1", left});
  d.groups.insert({});  // no members and no children: not saved
  d.groups.insert({{AtomId{9, 0}}, {}, std::nullopt, std::nullopt, GroupId{40, 0}});  // its parent is gone

  const comment::Attachment pdf{"notes.pdf", "application/pdf", 1234, "doc.pdf", ""};
  // The body is trimmed and the pins sorted on adding, so the stored comment already has the form
  // that opening will give.
  const CommentId c = *d.comments.add(" Check this ", {AtomId{5, 0}, AtomId{0, 0}}, {AnnotationId{3, 0}}, 1700000000);
  Comment& first = *d.comments.get_mut(c);
  first.author = "ana";
  first.resolved = true;
  first.replies = {Reply{"Done", "bo", 1700000100, {comment::Attachment{"s.png", "image/png", 9, "", "https://x"}}}};
  first.region = std::array<double, 4>{1.0, 2.0, 30.0, 40.0};
  first.files = {pdf};
  const CommentId second = *d.comments.add("Loose", {}, {}, 5);
  // The comment has no pins that could be lost, so the flag can only come back if the file carries
  // it.
  d.comments.get_mut(second)->orphaned = true;

  d.names.set(m, AtomId{2, 0}, "first");
  d.names.set(m, AtomId{9, 0}, "iron");
  // The vacant first slot is not saved. After opening, this cycle moves from slot 1 to slot 0.
  d.cycles = {std::nullopt, Cycle{10.0, 20.0, 30.0, true,
                                   {{{AtomId{0, 0}}, 1.0, 2.0}, {{AtomId{6, 0}, AtomId{7, 0}}, -1.0, 0.0}},
                                   {{true, "oxidation"}, {false, ""}}}};
  // These entries cover the cases of a side file: named by an image or a comment, fixed by name,
  // placed under "assets/", or referred to by nothing, which keeps "orphan.txt" out of the file.
  d.assets = {{"x.png", "PNG"},          {"doc.pdf", "%PDF"},       {"thumbnail.png", "T"},
              {"layout.json", "{}"},     {"assets/y.bin", "Y"},     {"orphan.txt", "never saved"}};
  d.kind = "reaction";
  d.story = "a story";
  return d;
}

TEST(Container, EveryObjectAndDetailSurvivesSavingAndOpening) {
  const Document d = rich_drawing();
  const Document r = reopen(d);
  // The name comes from the title given to save, not from the document. The preset was left empty
  // and is read back as "acs".
  EXPECT_EQ(r.name, "Drawing");
  EXPECT_EQ(r.preset, "acs");
  EXPECT_EQ(r.kind, "reaction");
  EXPECT_EQ(r.story, "a story");
  EXPECT_TRUE(r.undo.empty() && r.redo.empty());

  // Atoms: the molfile keeps coordinates to four decimals of a bond.
  ASSERT_EQ(r.molecule.atom_slots(), d.molecule.atom_slots());
  for (const AtomId id : d.molecule.atom_ids()) {
    SCOPED_TRACE(id.index);
    const Atom& want = *d.molecule.atom(id);
    const Atom* got = r.molecule.atom(id);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->element, want.element);
    EXPECT_EQ(got->charge, want.charge);
    EXPECT_EQ(got->isotope, want.isotope);
    EXPECT_EQ(got->map, want.map);
    EXPECT_EQ(got->radical, want.radical);
    EXPECT_EQ(got->stereo_group, want.stereo_group);
    // The coordinates are kept as parts of a bond, so a rounding of 0.00005 becomes about 0.001 at
    // a bond length of 19.2. Depth is compared exactly below.
    EXPECT_NEAR(got->x, want.x, 0.001);
    EXPECT_NEAR(got->y, want.y, 0.001);
    EXPECT_EQ(got->depth, want.depth);
    EXPECT_EQ(got->label, want.label);
    EXPECT_EQ(got->color, want.color);
    EXPECT_EQ(got->uid, want.uid);
    EXPECT_EQ(got->query, want.query);
    EXPECT_EQ(got->locked, want.locked);
    EXPECT_EQ(got->hidden, want.hidden);
    EXPECT_EQ(got->electrons, want.electrons);
    EXPECT_EQ(got->mark_angles, want.mark_angles);
    EXPECT_EQ(got->hidden_findings, want.hidden_findings);
  }
  // Bonds, with bold and hollow wedges and quadruple bonds that the molfile
  // cannot tell apart; a placement only stays on a double bond.
  ASSERT_EQ(r.molecule.bond_count(), d.molecule.bond_count());
  for (const BondId id : d.molecule.bond_ids()) {
    const Bond& want = *d.molecule.bond(id);
    SCOPED_TRACE(std::to_string(want.first.index) + "-" + std::to_string(want.second.index));
    // Bonds are looked up by their ends, so the test does not need them to keep their slots. The
    // first atom is compared as well, because a wedge has a direction.
    const auto found = r.molecule.bond_between(want.first, want.second);
    ASSERT_TRUE(found);
    const Bond& got = *r.molecule.bond(*found);
    EXPECT_EQ(got.first, want.first);
    EXPECT_EQ(got.order, want.order);
    EXPECT_EQ(got.stereo, want.stereo);
    EXPECT_EQ(got.placement, want.order == BondOrder::Double ? want.placement : DoublePlacement::Default);
  }
  ASSERT_EQ(r.molecule.multis().size(), 1u);
  EXPECT_EQ(r.molecule.multis()[0]->centre, (AtomId{9, 0}));
  EXPECT_FALSE(r.molecule.multis()[0]->three_centre);

  // Annotations: ties to atoms take the atom's position; brackets stay free.
  Annotations want = d.annotations;
  // The position is taken from the reopened molecule and not from the saved one, since it has been
  // rounded by the molfile and the items are compared exactly.
  std::get<annotation::Text>(*want.items[0]).attach =
      annotation::Attachment{AtomId{1, 0}, r.molecule.atom(AtomId{1, 0})->x, r.molecule.atom(AtomId{1, 0})->y};
  std::get<annotation::Shape>(*want.items[1]).attach =
      annotation::Attachment{AtomId{4, 0}, r.molecule.atom(AtomId{4, 0})->x, r.molecule.atom(AtomId{4, 0})->y};
  std::get<annotation::Shape>(*want.items[2]).attach.reset();
  EXPECT_EQ(r.annotations.items, want.items);
  EXPECT_EQ(r.annotations.generations, want.generations);
  EXPECT_EQ(r.annotations.free, want.free);
  EXPECT_EQ(r.annotations.uids, want.uids);
  EXPECT_EQ(r.annotations.hidden, want.hidden);
  EXPECT_EQ(r.annotations.styles, want.styles);
  EXPECT_EQ(r.annotations.named_styles, want.named_styles);

  // Groups: the nesting as saved, without the empty group, and without the
  // parent that was gone.
  const auto groups = r.groups.iter();
  // Four groups went in and three come back: the one with no content is not written.
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(*groups[0].second, (group::Group{{AtomId{0, 0}, AtomId{1, 0}}, {}, "left", std::nullopt, std::nullopt}));
  // The parent is compared with the identifier the first group received on opening, not with the
  // one it had before saving.
  EXPECT_EQ(*groups[1].second,
            (group::Group{{AtomId{2, 0}}, {AnnotationId{0, 0}}, std::nullopt, "C1CC1", groups[0].first}));
  EXPECT_EQ(*groups[2].second, (group::Group{{AtomId{9, 0}}, {}, std::nullopt, std::nullopt, std::nullopt}));

  const auto comments = r.comments.iter();
  ASSERT_EQ(comments.size(), 2u);
  EXPECT_EQ(*comments[0].second, *d.comments.iter()[0].second);
  EXPECT_EQ(*comments[1].second, *d.comments.iter()[1].second);

  EXPECT_EQ(r.names.records, d.names.records);
  EXPECT_EQ(r.cycles, (std::vector<std::optional<Cycle>>{d.cycles[1]}));
  // Side files: those referred to and the fixed ones; the thumbnail is not
  // read back.
  EXPECT_EQ(r.assets, (std::map<std::string, std::string>{
                          {"x.png", "PNG"}, {"doc.pdf", "%PDF"}, {"layout.json", "{}"}, {"assets/y.bin", "Y"}}));
}

TEST(Container, EntriesOfASavedDrawing) {
  Document d = rich_drawing();
  const std::string bytes = save(d, "Aspirin");
  auto entries = zip::read(bytes);
  ASSERT_TRUE(entries);
  std::vector<std::string> names;
  for (const auto& [name, data] : *entries) names.push_back(name);
  // The map of entries is sorted by name, so this is not their order in the file. "assets/" is put
  // before each side file's key, which turns "assets/y.bin" into "assets/assets/y.bin".
  EXPECT_EQ(names, (std::vector<std::string>{"assets/assets/y.bin", "assets/doc.pdf", "assets/layout.json",
                                             "assets/x.png", "comments.json", "document.json", "mimetype",
                                             "structures/0001.mol", "structures/0002.mol", "structures/0003.mol",
                                             "thumbnail.png"}));
  EXPECT_EQ(entries->at("mimetype"), "application/vnd.durnwell.kelvane");
  EXPECT_EQ(formats::molfile::read(entries->at("structures/0002.mol"))->title, "Aspirin (2)");
  // The file starts with the "mimetype" entry, stored.
  EXPECT_EQ(bytes.substr(0, 14), std::string("PK\x03\x04\x0A\0\0\0\0\0\0\0\x21\0", 14));
  // The fixed part of a ZIP local header is 30 bytes, so the name starts there. The 14 bytes
  // checked before it include a fixed time and the earliest date the format can hold; with a clock
  // reading in their place, saving twice would give different bytes.
  EXPECT_EQ(bytes.substr(30, 8), "mimetype");

  // Saving twice gives the same bytes, and saving changes nothing.
  EXPECT_EQ(save(d, "Aspirin"), bytes);
  const auto doc = text::parse_ordered_json(entries->at("document.json"));
  ASSERT_TRUE(doc);
  // Each entry is structure, atom, flag, both numbers counted from 0.
  EXPECT_EQ((*doc)["flags"], nlohmann::ordered_json::parse(R"([[0, 0, "hidden"], [0, 0, "locked"]])"));
  // Bond 4 of structure 0 is the fifth one added, between atoms 1 and 5. The molfile cannot tell
  // it apart by its order, so it is listed here.
  EXPECT_EQ((*doc)["quadruple_bonds"], nlohmann::ordered_json::parse("[[0, 4]]"));
  EXPECT_EQ((*doc)["double_placements"], nlohmann::ordered_json::parse(R"([[0, 1, "left"], [1, 1, "right"]])"));
  // Each entry is annotation, structure, atom. The bracket, annotation 2, is listed although
  // opening leaves it free, so that rule belongs to reading and not to saving.
  EXPECT_EQ((*doc)["attachments"], nlohmann::ordered_json::parse("[[0, 0, 1], [1, 0, 4], [2, 0, 0]]"));
}

TEST(Container, EmptyDocument) {
  const std::string bytes = save(Document{}, "");
  auto entries = zip::read(bytes);
  ASSERT_TRUE(entries);
  // Just "mimetype" and "document.json": with no structures, comments or side files, no entries
  // are written for them.
  EXPECT_EQ(entries->size(), 2u);
  // Two local headers, two central records, and an end record counting two.
  const std::size_t end = bytes.size() - 22;
  // An end record without an archive comment is 22 bytes. At offset 8 it holds two 16-bit counts,
  // the entries on this disk and in total, both 2 here.
  EXPECT_EQ(bytes.substr(end, 4), "PK\x05\x06");
  EXPECT_EQ(bytes.substr(end + 8, 4), std::string("\x02\0\x02\0", 4));
  const auto doc = text::parse_ordered_json(entries->at("document.json"));
  ASSERT_TRUE(doc);
  EXPECT_EQ((*doc)["structures"], nlohmann::ordered_json::array());
  EXPECT_EQ((*doc)["anchors"], nlohmann::ordered_json::array());
  auto opened = container::open(bytes);
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(opened->molecule.atom_count(), 0u);
}

TEST(Container, RepeatingUnitsAreSavedDrawnOutAndCompressedAgain) {
  Document d;
  d.molecule = testing::drawn_chain(10);
  // Compressing changes the molecule in place, so the positions as drawn are copied before it.
  const Molecule drawn_out = d.molecule;
  repeat::Run run;
  for (std::uint32_t u = 0; u < 3; ++u) run.units.push_back({AtomId{1 + 2 * u, 0}, AtomId{2 + 2 * u, 0}});
  // Each spine is the whole unit of two atoms, and the three units cover atoms 1 to 6, between
  // atom 0 and atom 7.
  run.spines = run.units;
  run.before = AtomId{0, 0};
  run.after = AtomId{7, 0};
  d.repeats.slots.push_back(repeat::compress(d.molecule, run));
  ASSERT_TRUE(d.repeats.slots[0]);

  // The file holds the true coordinates and no hidden repeat atoms.
  auto opened = container::open(save(d));
  ASSERT_TRUE(opened) << opened.error().message();
  // Atoms hidden by a repeat must not be saved as hidden by the user, or they would stay hidden
  // once the repeat is expanded.
  EXPECT_TRUE(opened->meta.flags.empty());
  ASSERT_EQ(opened->meta.repeats.size(), 1u);
  ASSERT_EQ(opened->repeats.slots.size(), 1u);
  // Opening compresses again: the same hidden atoms and the same drawing.
  EXPECT_EQ(opened->repeats.slots[0]->hidden, d.repeats.slots[0]->hidden);
  for (const AtomId id : d.molecule.atom_ids()) {
    SCOPED_TRACE(id.index);
    EXPECT_EQ(opened->molecule.atom(id)->hidden, d.molecule.atom(id)->hidden);
    EXPECT_NEAR(opened->molecule.atom(id)->x, d.molecule.atom(id)->x, 0.01);
    EXPECT_NEAR(opened->molecule.atom(id)->y, d.molecule.atom(id)->y, 0.01);
  }
  // Expanding the reopened drawing leads back to the first coordinates, so a save in the
  // compressed state loses nothing but the molfile's rounding.
  const Molecule plain = repeat::expanded(opened->molecule, opened->repeats);
  for (const AtomId id : drawn_out.atom_ids()) EXPECT_NEAR(plain.atom(id)->x, drawn_out.atom(id)->x, 0.01);
}

TEST(Container, NumbersThatAreNotFiniteStillOpen) {
  Document d;
  // JSON and molfiles have no plain notation for infinity or NaN. Written as they are, such values
  // could leave a file that does not open again.
  Atom a = atom(6, kInf, kNaN);
  a.depth = kNaN;
  a.mark_angles.first = std::numeric_limits<float>::infinity();
  a.mark_angles.more = {std::nanf("")};
  d.molecule.add_atom(a);
  Atom b = atom(6, 19.2, 0.0);
  b.depth = -kInf;
  d.molecule.add_atom(b);
  d.molecule.add_bond(AtomId{0, 0}, AtomId{1, 0});
  annotation::Arrow arrow;
  arrow.x1 = kNaN;
  arrow.bow = kInf;
  d.annotations.add(arrow);
  // Two stations, because opening drops a cycle that has just one.
  d.cycles = {Cycle{kNaN, 1.0, kInf, false, {{{AtomId{0, 0}}, kNaN, 0.0}, {{AtomId{1, 0}}, 0.0, -kInf}}, {}}};
  const CommentId c = *d.comments.add("here", {AtomId{0, 0}}, {}, 0);
  d.comments.get_mut(c)->region = std::array<double, 4>{0.0, kNaN, 1.0, 1.0};

  const Document r = reopen(d);
  ASSERT_EQ(r.molecule.atom_count(), 2u);
  // A coordinate falls back to 0. Where absence has a meaning the value becomes absent instead, as
  // with the mark angles below, whose list keeps its length.
  EXPECT_EQ(r.molecule.atom(AtomId{0, 0})->x, 0.0);
  EXPECT_EQ(r.molecule.atom(AtomId{0, 0})->y, 0.0);
  EXPECT_EQ(r.molecule.atom(AtomId{0, 0})->depth, 0.0);
  EXPECT_EQ(r.molecule.atom(AtomId{1, 0})->depth, 0.0);
  EXPECT_EQ(r.molecule.atom(AtomId{0, 0})->mark_angles, (MarkAngles{std::nullopt, std::nullopt, {std::nullopt}}));
  const auto& read = std::get<annotation::Arrow>(*r.annotations.items[0]);
  EXPECT_EQ(read.x1, 0.0);
  EXPECT_EQ(read.bow, 0.0);
  ASSERT_EQ(r.cycles.size(), 1u);
  EXPECT_EQ(r.cycles[0]->cx, 0.0);
  EXPECT_EQ(r.cycles[0]->radius, 0.0);
  EXPECT_EQ(r.cycles[0]->nodes[0].dx, 0.0);
  EXPECT_EQ(r.cycles[0]->nodes[1].dy, 0.0);
  // One bad number discards the whole region, since a corner replaced by 0 would describe a
  // different area.
  EXPECT_FALSE(r.comments.iter()[0].second->region);
}

TEST(Container, RefusedFiles) {
  const std::string good = save(rich_drawing());
  std::string flipped = good;
  // The name's second occurrence is the entry's local header (the first is
  // in document.json); its data follow the name.
  const std::string second = "structures/0002.mol";
  const std::size_t data = good.find(second, good.find(second) + 1) + second.size() + 40;
  // Changes a single bit of the stored data. All sizes still agree, so the checksum is what
  // catches it.
  flipped[data] ^= 0x20;
  std::string deflated = archive({{"a", "x"}});
  // Offset 8 is the low byte of the method in the local header. The data and the central record
  // stay as they were.
  deflated[8] = 8;  // method: deflate

  struct Case {
    std::string name;
    std::string bytes;
    std::string message;
  };
  // An archive needs at least the 22 bytes of an end record, so 21 bytes do not count as a ZIP
  // even with the right signature. With 29 bytes the signature is accepted, but the 30-byte local
  // header is incomplete and the file counts as truncated. The messages are compared in full, so
  // rewording one means changing it here.
  const std::vector<Case> cases = {
      {"21 bytes", good.substr(0, 21), "this is not a .kelvane file (no ZIP signature)"},
      {"not a zip", std::string(100, 'x'), "this is not a .kelvane file (no ZIP signature)"},
      {"29 bytes", good.substr(0, 29), "the file is truncated"},
      {"cut in an entry", good.substr(0, good.find("structures/0001.mol") + 100), "the file is truncated"},
      {"flipped byte", flipped, "structures/0002.mol is corrupt (checksum mismatch)"},
      {"deflated", deflated, "a is compressed, which this build cannot read"},
      {"dots", archive({{"assets/../../etc/passwd", ""}}),
       "the file contains an unsafe entry name: \"assets/../../etc/passwd\""},
      {"backslash", archive({{"a\\b", ""}}), "the file contains an unsafe entry name: \"a\\\\b\""},
      {"drive", archive({{"C:x", ""}}), "the file contains an unsafe entry name: \"C:x\""},
      {"absolute", archive({{"/x", ""}}), "the file contains an unsafe entry name: \"/x\""},
      {"empty name", archive({{"", ""}}), "the file contains an unsafe entry name: \"\""},
      {"nul", archive({{std::string("a\0b", 3), ""}}), "the file contains an unsafe entry name: \"a\\0b\""},
      {"no document", archive({{"mimetype", "x"}}), "the file is missing document.json"},
      {"bad document", archive({{"document.json", "{\n  \"version\": 1\n}"}}),
       "document.json is unreadable: missing field `name` at line 3 column 1"},
      {"newer", archive({{"document.json", std::string(R"({"version": 2)") + kEmptyDocument.substr(13)}}),
       "this file was written by a newer version of kelvane (format 2; this build understands 1). Update, or ask "
       "for it as a .mol or .cdxml."},
      {"bad comments", archive({{"document.json", kEmptyDocument}, {"comments.json", "[]"}}),
       "comments.json is unreadable: invalid type: sequence, expected struct CommentFile at line 1 column 1"},
      {"bad molfile", archive({{"document.json", kEmptyDocument}, {"structures/x.mol", "a\nb\n"}}),
       "structures/x.mol is unreadable: file ended early"},
      // The rest would open as a drawing with part of it gone.
      {"listed structure missing",
       archive({{"document.json", std::string(R"({"version": 1, "name": "", "preset": "", "annotations": {"items": [], )"
                                              R"("generations": [], "free": []}, "structures": ["structures/0001.mol", )"
                                              R"("structures/0002.mol"]})")},
                {"structures/0001.mol", formats::molfile::write_v3000(Molecule{}, "")}}),
       "the file is missing structures/0002.mol"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(open_error(c.bytes), c.message);
  }
}

// The molfile of a chain of C, N and O atoms.
std::string chain_molfile(std::string_view elements) {
  Molecule m;
  AtomId prev{};
  for (std::size_t i = 0; i < elements.size(); ++i) {
    // Any letter other than N and O becomes carbon.
    const int z = elements[i] == 'N' ? 7 : elements[i] == 'O' ? 8 : 6;
    const AtomId id = m.add_atom(atom(z, 19.2 * static_cast<double>(i), 0.0));
    if (i > 0) m.add_bond(prev, id);
    prev = id;
  }
  return formats::molfile::write_v3000(m, "");
}

TEST(Container, StructuresAreFoundByListAndByFolder) {
  // The list names b twice (read once); the unlisted entries follow in
  // byte order; a later entry of one name replaces an earlier one.
  const std::string doc =
      R"({"version": 0, "name": "", "preset": "", "annotations": {"items": [], "generations": [], "free": []},
          "structures": ["structures/b.mol", "structures/b.mol"],
          "labels": [[0, 0, "first of b"], [2, 1, "second of a"], [1, 0, "nothing"], [3, 0, "nothing"]]})";
  // Structure numbers count the positions of the list, repeats included: 0 and 1 are both b, and a
  // is 2. So [0, 0] labels atom 0 and [2, 1] labels the second atom of a, atom 3. The label for
  // the repeat at 1 and the one for the absent structure 3 are dropped. The later a, N and O,
  // replaces the four carbons, which makes 2 + 2 atoms.
  const std::string bytes = archive({{"document.json", doc},
                                     {"structures/b.mol", chain_molfile("CC")},
                                     {"structures/a.mol", chain_molfile("CCCC")},
                                     {"structures/a.mol", chain_molfile("NO")}});
  auto opened = container::open(bytes);
  ASSERT_TRUE(opened) << opened.error().message();
  const Molecule& m = opened->molecule;
  ASSERT_EQ(m.atom_count(), 4u);
  EXPECT_EQ(m.atom(AtomId{0, 0})->label, "first of b");
  EXPECT_EQ(m.atom(AtomId{2, 0})->element, Element(7));
  EXPECT_EQ(m.atom(AtomId{3, 0})->label, "second of a");
  EXPECT_EQ(m.atom(AtomId{3, 0})->element, Element(8));
}

TEST(Container, DanglingReferencesAreDropped) {
  // The one structure has two carbons, so of the atom pairs only [0, 0] and [0, 1] resolve; [0, 9]
  // fails in the atom and [5, 0] in the structure. Live and dead references are mixed in one
  // record where possible, to show whether the record is dropped whole or just loses the dead
  // ones.
  const std::string doc = R"({"version": 1, "name": "", "preset": "",
    "annotations": {"items": [{"Arrow": {"x1": 0, "y1": 0, "x2": 1, "y2": 1, "kind": "Forward", "bow": 0,
                                         "from": {"Atom": {"index": 0, "generation": 0}}}},
                              {"Arrow": {"x1": 0, "y1": 0, "x2": 1, "y2": 1, "kind": "Forward", "bow": 0,
                                         "to": {"Atom": {"index": 1, "generation": 0}}}}],
                    "generations": [0, 0], "free": []},
    "structures": ["structures/0001.mol"],
    "groups": [{"atoms": [[0, 0], [0, 9], [5, 0]], "notes": [0, 7], "name": "  g  "}, {"atoms": [[9, 9]]}],
    "names": [{"name": "n", "atoms": [[0, 1], [3, 3]]}, {"name": " ", "atoms": [[0, 0]]}, {"name": "x", "atoms": [[7, 0]]}],
    "mark_angles": [[0, 0, 1.5, null, [1, 2, 3, 4, 5, 6]]],
    "electrons": [[0, 1, 2, true, -5]],
    "cycles": [{"cx": 0, "cy": 0, "radius": 1, "nodes": [{"atoms": [[0, 0]], "dx": 0, "dy": 0}, {"atoms": [[4, 4]], "dx": 0, "dy": 0}]},
               {"cx": 0, "cy": 0, "radius": 1, "nodes": [{"atoms": [[0, 0]], "dx": 0, "dy": 0}]}],
    "repeats": [{"units": [[[0, 0]], [[0, 1]], [[0, 9]]], "spines": [[[0, 0]], [[0, 1]], [[0, 1]]]}],
    "anchors": [{"note": 1, "head": true, "atom": [0, 9], "bond": [0, 0]}, {"note": 0, "head": false, "bond": [0, 0]}],
    "attachments": [[5, 0, 0], [0, 0, 0]]})";
  // The four comments cover no pin left, one pin left, no pin but a region, and a blank body.
  const std::string comments = R"({"comments": [
    {"body": "lost", "atoms": [[3, 0]]},
    {"body": "kept", "atoms": [[0, 0], [3, 0]]},
    {"body": "region", "atoms": [[3, 0]], "region": [0, 0, 1, 1]},
    {"body": "  ", "atoms": [[0, 0]]}]})";
  auto opened = container::open(
      archive({{"document.json", doc}, {"structures/0001.mol", chain_molfile("CC")}, {"comments.json", comments}}));
  ASSERT_TRUE(opened) << opened.error().message();

  // Groups without parents are rebuilt from their contents.
  const auto groups = opened->groups.iter();
  // The second group has no member that resolves and is dropped. The first keeps its one live atom
  // and note, and its name is trimmed.
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(*groups[0].second, (group::Group{{AtomId{0, 0}}, {AnnotationId{0, 0}}, "g", std::nullopt, std::nullopt}));
  // The blank name and the name without a live atom are dropped; the remaining one keeps atom 1
  // and loses [3, 3].
  EXPECT_EQ(opened->names.records, (std::vector<NameRecord>{{"n", {AtomId{1, 0}}}}));
  const Atom& first = *opened->molecule.atom(AtomId{0, 0});
  // Six further angles are listed and the first four are kept.
  EXPECT_EQ(first.mark_angles, (MarkAngles{1.5f, std::nullopt, {1.0f, 2.0f, 3.0f, 4.0f}}));
  // The last value, -5, is brought up to -1.
  EXPECT_EQ(opened->molecule.atom(AtomId{1, 0})->electrons, (Electrons{true, 2, -1}));
  // A cycle keeps a station whose atoms are gone; one of a single station is dropped.
  ASSERT_EQ(opened->cycles.size(), 1u);
  EXPECT_EQ(opened->cycles[0]->nodes[0].atoms, (std::vector<AtomId>{{0, 0}}));
  EXPECT_TRUE(opened->cycles[0]->nodes[1].atoms.empty());
  // A repeat is not repaired: the third unit names an atom that is absent, so the whole repeat
  // goes and its atoms stay drawn out.
  EXPECT_TRUE(opened->repeats.slots.empty());
  // "anchors" replaces what the arrows carried; the record whose atom does
  // not resolve is skipped even though its bond does.
  const auto& tail = std::get<annotation::Arrow>(*opened->meta.annotations.items[0]);
  const auto& head = std::get<annotation::Arrow>(*opened->meta.annotations.items[1]);
  EXPECT_EQ(tail.from, Anchor::to_bond(BondId{0, 0}));
  EXPECT_FALSE(head.to);

  const auto c = opened->comments.iter();
  // The blank comment is the one that is dropped. Losing every pin marks a comment as orphaned,
  // but a region still gives it a place, so the third one is not.
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].second->body, "lost");
  EXPECT_TRUE(c[0].second->orphaned);
  EXPECT_FALSE(c[1].second->orphaned);
  EXPECT_EQ(c[1].second->atoms, (std::vector<AtomId>{{0, 0}}));
  EXPECT_FALSE(c[2].second->orphaned);
}

// The inner group holds two of the outer group's four atoms. The comparison covers the parent
// identifiers too, so it also asks that the groups get the same slots on opening as they had
// before.
TEST(Container, GroupsWithParentsKeepTheirNesting) {
  Document d;
  for (int i = 0; i < 4; ++i) d.molecule.add_atom(atom(6, 19.2 * i, 0.0));
  const GroupId outer = *d.groups.add({AtomId{0, 0}, AtomId{1, 0}, AtomId{2, 0}, AtomId{3, 0}}, {});
  const GroupId inner = *d.groups.add({AtomId{1, 0}, AtomId{2, 0}}, {});
  d.groups.set_name(inner, "inner");
  const Document r = reopen(d);
  const auto groups = r.groups.iter();
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(*groups[0].second, *d.groups.get(outer));
  EXPECT_EQ(*groups[1].second, *d.groups.get(inner));
}

TEST(Container, AnchorsThatAreAbsentKeepWhatTheArrowsCarry) {
  Document d;
  annotation::Arrow arrow;
  // The molecule is empty, so this anchor names an atom that does not exist.
  arrow.to = Anchor::to_atom(AtomId{0, 0});
  d.annotations.add(arrow);
  const std::string bytes = save(d);
  auto entries = zip::read(bytes);
  ASSERT_TRUE(entries);
  const std::string doc(entries->at("document.json"));
  // Saved with no atom, the anchor is not listed: "anchors" is [] and clears
  // it; without the key the arrow keeps the anchor its JSON carries.
  ASSERT_NE(doc.find("\"anchors\": []"), std::string::npos);
  std::string without = doc;
  // The key is nine characters with its quotes. Renaming it leaves valid JSON in which "anchors"
  // is absent, and the unknown key is passed over.
  without.replace(without.find("\"anchors\""), 9, "\"ignored\"");
  for (const auto& [text, kept] : {std::pair{doc, false}, std::pair{without, true}}) {
    auto opened = container::open(archive({{"document.json", text}}));
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_EQ(std::get<annotation::Arrow>(*opened->meta.annotations.items[0]).to.has_value(), kept);
  }
}

TEST(Container, UserAbbreviationsTravelWithTheLabelsThatUseThem) {
  ASSERT_TRUE(abbrev::define("Qz", "*CC(C)(C)O"));
  // Defined but used by no label, so the file must not carry it.
  ASSERT_TRUE(abbrev::define("Qy", "*CCO"));
  Document d;
  Atom a = atom(6, 0.0, 0.0);
  a.label = "Qz";
  d.molecule.add_atom(a);
  const std::string bytes = save(d);
  auto opened = container::open(bytes);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->meta.abbreviations, (std::vector<schema::Abbreviation>{{"Qz", "*CC(C)(C)O"}}));
  // A thread that never defined it has it after opening.
  std::optional<std::string> seen;
  // Definitions belong to a thread, so a new one starts without "Qz" and can show that opening the
  // file defines it. The text is copied out for the check after join, when the thread and its
  // definitions are gone.
  std::thread([&] {
    EXPECT_FALSE(abbrev::custom("Qz"));
    (void)container::open(bytes);
    if (const auto c = abbrev::custom("Qz")) seen = std::string(c->smiles);
  }).join();
  EXPECT_EQ(seen, "*CC(C)(C)O");
}

TEST(Container, TooLargeForTheFormat) {
  Document d;
  // With "mimetype" and "document.json" this makes 65,536 entries, one more than the 16-bit counts
  // of a ZIP end record can hold. The "assets/" prefix matters: side files that nothing refers to
  // are saved under it.
  for (int i = 0; i < 65534; ++i) d.assets.emplace("assets/" + std::to_string(i), "");
  auto refused = d.to_container("x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(container::message(refused.error()), "this drawing is too large for a .kelvane file");
  // One entry fewer fits: 65,535 entries in all.
  d.assets.erase(d.assets.begin());
  auto fits = d.to_container("x");
  ASSERT_TRUE(fits);
  auto opened = container::open(*fits);
  ASSERT_TRUE(opened) << opened.error().message();
  // All side files come back: 65,535 entries less the two that are not side files.
  EXPECT_EQ(opened->assets.size(), 65533u);
}

}  // namespace
}  // namespace kelvane
