/*
 * Exercises Document as a whole: the undo history, replacing the molecule, the view with repeating
 * units drawn out, naming addition polymers, loading points and writing MRV. The cases build small
 * drawings in fresh molecules, so identifiers such as {1, 0} can be written down in advance. The
 * history rules depend on order: snapshot copies the drawing first, and replace_molecule then
 * moves the comments into the newest copy. The MRV cases go through mrv_report, which splits the
 * writer's JSON into what was left out and the MRV text.
 */
#include "document/bridge.h"

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "formats/xyz.h"
#include "space_fixtures.h"
#include "stereo/cip.h"
#include "text/text.h"

namespace kelvane {
namespace {

// Builds a zigzag of n carbons. A step of 16.6 across and 9.6 up or down is about 19.2 long, the
// bond length used in the other drawings here. Atom i gets the identifier {i, 0}, which the tests
// below rely on; x0 shifts the whole chain to make it recognizable.
Molecule chain(int n, double x0 = 0.0) {
  Molecule m;
  Atom c;
  c.element = Element(6);
  AtomId prev{};
  for (int i = 0; i < n; ++i) {
    c.x = x0 + 16.6 * i;
    c.y = (i % 2) ? -9.6 : 0.0;
    const AtomId id = m.add_atom(c);
    // The first atom has no predecessor, so n atoms get n - 1 bonds.
    if (i > 0) m.add_bond(prev, id);
    prev = id;
  }
  return m;
}

annotation::Text caption(std::string body) {
  annotation::Text t;
  t.text = std::move(body);
  return t;
}

TEST(Document, StartsEmpty) {
  const Document d;
  EXPECT_EQ(d.molecule.atom_count(), 0u);
  EXPECT_TRUE(d.annotations.ids().empty());
  EXPECT_TRUE(d.comments.iter().empty());
  EXPECT_TRUE(d.groups.iter().empty());
  EXPECT_TRUE(d.cycles.empty());
  EXPECT_FALSE(d.repeats.any());
  EXPECT_TRUE(d.names.records.empty());
  EXPECT_TRUE(d.name.empty() && d.preset.empty() && d.kind.empty() && d.story.empty());
  EXPECT_TRUE(d.undo.empty() && d.redo.empty() && d.assets.empty());
}

TEST(Document, SnapshotCopiesTheDrawingButNotComments) {
  Document d;
  d.molecule = chain(3);
  d.annotations.add(caption("yield 80%"));
  d.comments.add("looks odd", {}, {}, 1);
  d.groups.add({AtomId{0, 0}}, {});
  d.cycles.push_back(Cycle{1, 2, 30, true, {{{AtomId{0, 0}}, 4, 5}, {{}, 0, 0}}, {}});
  d.names.set(d.molecule, AtomId{1, 0}, "propane");
  d.assets["layout.json"] = "{\"zoom\":2}";
  // A redo entry is put in by hand to show that taking a snapshot discards it.
  d.redo.push_back(Snapshot{});
  d.snapshot("Rename");

  ASSERT_EQ(d.undo.size(), 1u);
  EXPECT_TRUE(d.redo.empty());
  const Snapshot& s = d.undo.back();
  EXPECT_EQ(s.label, "Rename");
  // The layout is copied from the side file "layout.json", which is a string and not a part of the
  // drawing's own types.
  EXPECT_EQ(s.layout, "{\"zoom\":2}");
  // Comments stay unset, not empty, so a reader of the snapshot can tell that none were stored
  // from an empty set being stored.
  EXPECT_FALSE(s.comments);
  EXPECT_EQ(s.molecule.atom_count(), 3u);
  EXPECT_EQ(s.annotations.ids().size(), 1u);
  EXPECT_EQ(s.groups.iter().size(), 1u);
  EXPECT_EQ(s.cycles, d.cycles);
  EXPECT_EQ(s.names.records, d.names.records);

  // Deep copies: later edits do not reach the snapshot.
  d.molecule.remove_atom(AtomId{2, 0});
  d.annotations.add(caption("more"));
  d.cycles[0]->nodes.clear();
  EXPECT_EQ(s.molecule.atom_count(), 3u);
  EXPECT_EQ(s.annotations.ids().size(), 1u);
  EXPECT_EQ(s.cycles[0]->nodes.size(), 2u);

  // Without the side file the layout is an empty string; nothing is carried over from the snapshot
  // before.
  d.assets.clear();
  d.snapshot("No layout");
  EXPECT_EQ(d.undo.back().layout, "");
}

TEST(Document, HistoryKeepsTheNewest200Snapshots) {
  Document d;
  // One more than the limit, so exactly the oldest entry drops out and index i holds "step i + 2":
  // index 0 is step 2 and index 199 is step 201.
  for (int i = 1; i <= 201; ++i) d.snapshot("step " + std::to_string(i));
  ASSERT_EQ(d.undo.size(), Document::undo_limit);
  EXPECT_EQ(d.undo.front().label, "step 2");
  EXPECT_EQ(d.undo.back().label, "step 201");
  for (std::size_t i = 0; i < d.undo.size(); ++i) EXPECT_EQ(d.undo[i].label, "step " + std::to_string(i + 2));
  d.snapshot("step 202");
  EXPECT_EQ(d.undo.size(), 200u);
  EXPECT_EQ(d.undo.front().label, "step 3");
  EXPECT_TRUE(d.redo.empty());
}

TEST(Document, ReplaceMoleculeMovesCommentsIntoTheNewestSnapshot) {
  Document d;
  d.molecule = chain(2);
  d.annotations.add(caption("kept"));
  d.comments.add("first", {AtomId{0, 0}}, {}, 10);
  d.comments.add("second", {}, {}, 11);
  d.groups.add({AtomId{0, 0}}, {});
  d.cycles.push_back(Cycle{});
  d.names.set(d.molecule, AtomId{0, 0}, "ethane");
  repeat::Group r;
  // An empty group is enough here, since the test only counts the slots before and after the
  // replacement.
  d.repeats.slots.push_back(r);
  d.snapshot("older");
  d.snapshot("Load SMILES");
  // Gives the older entry a comments value that can be told from the two real comments, so a write
  // to the wrong end of the history would show.
  d.undo.front().comments = Comments{};  // an older entry is not touched

  // The shift by 100 tells the new atom {0, 0} from the old one, which had the same identifier at
  // x 0.
  d.replace_molecule(chain(5, 100.0));
  EXPECT_EQ(d.molecule.atom_count(), 5u);
  EXPECT_EQ(d.molecule.atom(AtomId{0, 0})->x, 100.0);
  // Annotations outlive the replacement. Groups, cycles, repeats and names, which refer to atoms
  // of the old molecule, are cleared along with the comments.
  EXPECT_EQ(d.annotations.ids().size(), 1u);
  EXPECT_TRUE(d.comments.iter().empty());
  // Checked besides iter, which would look just as empty if the slots were merely vacated. A reset
  // store starts again at slot 0.
  EXPECT_TRUE(d.comments.slots.empty());
  EXPECT_TRUE(d.groups.iter().empty());
  EXPECT_TRUE(d.cycles.empty());
  EXPECT_TRUE(d.repeats.slots.empty());
  EXPECT_TRUE(d.names.records.empty());

  ASSERT_TRUE(d.undo.back().comments);
  const auto moved = d.undo.back().comments->iter();
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_EQ(moved[0].second->body, "first");
  EXPECT_EQ(moved[1].second->body, "second");
  EXPECT_TRUE(d.undo.front().comments->slots.empty());
  // The snapshot still holds the drawing as it was before the load.
  EXPECT_EQ(d.undo.back().molecule.atom_count(), 2u);
  EXPECT_EQ(d.undo.back().names.records.size(), 1u);
  EXPECT_EQ(d.undo.back().repeats.slots.size(), 1u);

  // A second replacement overwrites that slot with the (now empty) comments.
  d.comments.add("third", {}, {}, 12);
  d.replace_molecule(chain(1));
  // One comment and not three: the moved comments take the place of what the snapshot held instead
  // of being added to it.
  ASSERT_EQ(d.undo.back().comments->iter().size(), 1u);
  EXPECT_EQ(d.undo.back().comments->iter()[0].second->body, "third");
}

// Replacing the molecule takes no snapshot of its own. With an empty history the comments have
// nowhere to go and are lost, so a caller that wants to keep them has to call snapshot first.
TEST(Document, ReplaceMoleculeWithoutHistoryDropsComments) {
  Document d;
  d.comments.add("gone", {}, {}, 0);
  d.replace_molecule(chain(2));
  EXPECT_TRUE(d.comments.iter().empty());
  EXPECT_TRUE(d.undo.empty());
}

TEST(Document, PlainBorrowsUnlessSomeRepeatIsOccupied) {
  Document d;
  d.molecule = chain(9);
  {
    // The view refers to the document's own molecule, so its scope ends before that molecule is
    // compressed further down.
    const MoleculeRef plain = d.plain();
    EXPECT_FALSE(plain.is_owned());
    EXPECT_EQ(&plain.get(), &d.molecule);
  }
  // Slots that exist but are all vacant count as no repeat, so nothing is copied.
  d.repeats.slots = {std::nullopt, std::nullopt};
  EXPECT_EQ(&d.plain().get(), &d.molecule);

  // Units: atoms 1-2, 3-4, 5-6 between atom 0 and the tail 7-8.
  repeat::Run run;
  for (std::uint32_t u = 0; u < 3; ++u) run.units.push_back({AtomId{1 + 2 * u, 0}, AtomId{2 + 2 * u, 0}});
  // The units have no side atoms, so each spine is the whole unit.
  run.spines = run.units;
  run.before = AtomId{0, 0};
  run.after = AtomId{7, 0};
  // Compressing hides and moves atoms in place, so the drawn positions are copied first for the
  // comparison below.
  const Molecule drawn = d.molecule;
  auto g = repeat::compress(d.molecule, run);
  ASSERT_TRUE(g);
  // The group goes into the second slot, behind a vacant one, so a check that looked at the first
  // slot alone would miss it.
  d.repeats.slots[1] = std::move(*g);
  ASSERT_TRUE(d.molecule.atom(AtomId{3, 0})->hidden);

  MoleculeRef plain = d.plain();
  EXPECT_TRUE(plain.is_owned());
  EXPECT_NE(&plain.get(), &d.molecule);
  EXPECT_EQ(plain->atom_ids(), d.molecule.atom_ids());
  for (AtomId id : drawn.atom_ids()) {
    EXPECT_FALSE(plain->atom(id)->hidden);
    EXPECT_NEAR(plain->atom(id)->x, drawn.atom(id)->x, 1e-9);
    EXPECT_NEAR(plain->atom(id)->y, drawn.atom(id)->y, 1e-9);
  }
  // An owned view stays valid when moved.
  const MoleculeRef moved = std::move(plain);
  EXPECT_EQ(moved->atom_count(), 9u);
  // Drawing the units out worked on a copy: the document itself keeps its atom hidden.
  EXPECT_TRUE(d.molecule.atom(AtomId{3, 0})->hidden);
}

// Looks up the current identifier of a bare slot number. Slot 1 is vacant after the removal and
// slot 3 is past the end, so both give nothing; once an atom is added again, slot 1 answers with
// generation 1.
TEST(Document, IdAnswersLiveSlotsWithTheirGeneration) {
  Document d;
  d.molecule = chain(3);
  d.molecule.remove_atom(AtomId{1, 0});
  EXPECT_EQ(d.id(0), (AtomId{0, 0}));
  EXPECT_EQ(d.id(1), std::nullopt);
  EXPECT_EQ(d.id(3), std::nullopt);
  Atom c;
  d.molecule.add_atom(c);
  EXPECT_EQ(d.id(1), (AtomId{1, 1}));
}

// A drawn repeating unit: backbone carbons at (0, 0) and (19.2, 0), each
// bonded through the brackets to a carbon outside, and the unit's other
// atoms as given (element, x, y, the backbone atom it hangs on).
struct UnitAtom {
  int element;
  double x, y;
  int on;  // 0 or 1: the first or second backbone carbon
};
// Draws a chain of four atoms at x -19.2, 0, 19.2 and 38.4, so the two backbone bonds that leave
// the unit end outside any bracket reaching from about 0 to 19.2. With the defaults the unit is
// that of ethene; second is the atomic number of the second backbone atom.
Document polymer(std::vector<UnitAtom> extra = {}, BondOrder backbone = BondOrder::Single, int second = 6) {
  Document d;
  const auto add = [&](int z, double x, double y) {
    Atom a;
    a.element = Element(static_cast<std::uint8_t>(z));
    a.x = x;
    a.y = y;
    return d.molecule.add_atom(a);
  };
  const AtomId before = add(6, -19.2, 0);
  std::vector<AtomId> extra_ids;
  // Extra atoms come first in slot order, so that an extra atom drawn on a
  // backbone atom's spot is met before it.
  for (const UnitAtom& u : extra) extra_ids.push_back(add(u.element, u.x, u.y));
  const AtomId first = add(6, 0, 0);
  const AtomId last = add(second, 19.2, 0);
  const AtomId after = add(6, 38.4, 0);
  d.molecule.add_bond(before, first);
  d.molecule.add_bond(first, last, backbone);
  d.molecule.add_bond(last, after);
  // These bonds come last because the extra atoms are added before the backbone atoms they hang
  // on.
  for (std::size_t i = 0; i < extra.size(); ++i) d.molecule.add_bond(extra[i].on == 0 ? first : last, extra_ids[i]);
  return d;
}

// Gives two opposite corners of the bracket before it is turned; rotation is in degrees.
annotation::Shape bracket(double x1, double y1, double x2, double y2, std::string label = "n", double rotation = 0) {
  annotation::Shape s;
  s.x1 = x1;
  s.y1 = y1;
  s.x2 = x2;
  s.y2 = y2;
  s.kind = ShapeKind::Bracket;
  s.label = std::move(label);
  s.rotation = rotation;
  return s;
}

constexpr std::string_view kRepeatUnit =
    R"j({"error":"This is a repeating unit (a polymer). Only addition polymers, a two-carbon backbone such as )j"
    R"j(poly(chloroethene), are named so far; the name of one unit would be wrong.","feature":"repeat-unit"})j";

TEST(Document, AdditionPolymerName) {
  // Chlorine above the first backbone carbon, 19.2 away from it.
  const std::vector<UnitAtom> chlorine = {{17, 0, 19.2, 0}};
  struct Case {
    std::string_view what;
    Document document;
    std::vector<annotation::Shape> shapes;
    // The result has three forms: nothing when no bracket bears on the name, a JSON name, and a
    // JSON error when a bracket holds a unit that cannot be named.
    std::optional<std::string> want;  // none: the brackets do not decide
  };
  std::vector<Case> cases;
  cases.push_back({"no annotations", polymer(chlorine), {}, std::nullopt});
  // The box from -9.6 to 28.8 both ways holds (0, 0), (19.2, 0) and the chlorine at (0, 19.2), and
  // leaves -19.2 and 38.4 outside, so two bonds cross it. The raw string needs the delimiter j,
  // since the closing parenthesis of the name is followed by a quote that would end a plain one.
  cases.push_back({"chloroethene", polymer(chlorine), {bracket(-9.6, -9.6, 28.8, 28.8)},
                   R"j({"name":"poly(chloroethene)"})j"});
  cases.push_back({"a mixture's bracket", polymer(chlorine), {bracket(-9.6, -9.6, 28.8, 28.8, "mix:1")}, std::nullopt});
  cases.push_back({"a blank label", polymer(chlorine), {bracket(-9.6, -9.6, 28.8, 28.8, " ")}, std::nullopt});
  // A bracket with no atom inside gives nothing, while one that holds a single atom, as in the
  // next case, gives the error.
  cases.push_back({"a bracket around nothing", polymer(chlorine), {bracket(100, 100, 120, 120)}, std::nullopt});
  cases.push_back({"one atom", polymer(chlorine), {bracket(-5, -5, 5, 5)}, std::string(kRepeatUnit)});
  // The box now ends at y 9.6, so the chlorine at 19.2 is outside and its bond becomes the third
  // to cross.
  cases.push_back({"three crossing bonds", polymer(chlorine), {bracket(-9.6, -9.6, 28.8, 9.6)},
                   std::string(kRepeatUnit)});
  cases.push_back({"a double backbone", polymer(chlorine, BondOrder::Double), {bracket(-9.6, -9.6, 28.8, 28.8)},
                   std::string(kRepeatUnit)});
  cases.push_back({"a nitrogen in the backbone", polymer(chlorine, BondOrder::Single, 7),
                   {bracket(-9.6, -9.6, 28.8, 28.8)}, std::string(kRepeatUnit)});
  // The unit has the right shape with element 14 in place of chlorine, so the error comes from the
  // step that names the monomer.
  cases.push_back({"a monomer with no name", polymer({{14, 0, 19.2, 0}}), {bracket(-9.6, -9.6, 28.8, 28.8)},
                   std::string(kRepeatUnit)});
  // Narrow across the backbone and long along it only once turned.
  cases.push_back({"unturned", polymer(), {bracket(5.6, -15, 13.6, 15)}, std::nullopt});
  // The box is 8 wide and 30 high around (9.6, 0). Turned by 90 degrees it covers x from -5.4 to
  // 24.6 and y from -4 to 4, which takes in both backbone carbons; unturned it lies between them
  // and holds nothing.
  cases.push_back({"turned", polymer(), {bracket(5.6, -15, 13.6, 15, "n", 90)}, R"j({"name":"poly(ethene)"})j"});
  // The first bracket decides; atoms in a second one join its unit.
  cases.push_back({"two brackets", polymer(chlorine), {bracket(-5, -5, 5, 24), bracket(14, -5, 24, 5)},
                   R"j({"name":"poly(chloroethene)"})j"});
  // A unit atom drawn on the second carbon's spot does not stand in for it.
  cases.push_back({"an atom on a backbone spot", polymer({{17, 19.2, 0, 0}}), {bracket(-9.6, -9.6, 28.8, 9.6)},
                   R"j({"name":"poly(chloroethene)"})j"});
  // The drawing says nothing of the monomer's double-bond geometry.
  cases.push_back({"no E or Z", polymer({{17, 0, 19.2, 0}, {17, 19.2, 19.2, 1}}), {bracket(-9.6, -9.6, 28.8, 28.8)},
                   R"j({"name":"poly(1,2-dichloroeth-1-ene)"})j"});
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The shapes are added in the order listed, which makes the first one listed the first bracket
    // of the document.
    for (const annotation::Shape& s : c.shapes) c.document.annotations.add(s);
    EXPECT_EQ(c.document.addition_polymer_name(), c.want);
  }
}

// The error text comes back as JSON with its quotes escaped. The failure is noticed before a
// snapshot is taken, so the history stays empty as well.
TEST(Document, LoadPointsFromAFailedReadingChangesNothing) {
  Document d;
  d.molecule = chain(3);
  const std::string report = d.load_points(std::unexpected(std::string("the file holds no \"atoms\".")), "Open an XYZ file");
  EXPECT_EQ(report, R"({"error":"the file holds no \"atoms\"."})");
  EXPECT_TRUE(d.undo.empty());
  EXPECT_EQ(d.molecule.atom_count(), 3u);
}

TEST(Document, LoadPointsLaysOutTheReadingWithItsStereoAndNames) {
  struct Case {
    const char* fixture;
    cip::Handedness hand;
  };
  // The two fixtures are mirror images. A layout that lost the handedness could satisfy one of
  // them at most.
  for (const Case c : {Case{"chfclbr_r", cip::Handedness::R}, Case{"chfclbr_s", cip::Handedness::S}}) {
    SCOPED_TRACE(c.fixture);
    auto reading = formats::xyz::read(testing::xyz_text(c.fixture));
    ASSERT_TRUE(reading) << reading.error();
    // The name is tied to atom 0 with blanks around it, and read back trimmed through atom 2 of
    // the same structure.
    reading->names.emplace_back(AtomId{0, 0}, "  halon  ");
    Document d;
    EXPECT_EQ(d.load_points(std::move(reading), "Open an XYZ file"), R"({"notes":[]})");
    ASSERT_EQ(d.undo.size(), 1u);
    EXPECT_EQ(d.undo.back().label, "Open an XYZ file");
    const Molecule& m = d.molecule;
    for (const BondId b : m.bond_ids()) {
      const Atom &x = *m.atom(m.bond(b)->first), &y = *m.atom(m.bond(b)->second);
      // The points are laid out afresh, with each bond close to the drawing's length of 19.2
      // whatever distances the file holds.
      EXPECT_NEAR(std::hypot(x.x - y.x, x.y - y.y), 19.2, 0.5);
    }
    const auto hands = cip::descriptors(m);
    ASSERT_EQ(hands.size(), 1u);
    EXPECT_EQ(hands[0].first, (AtomId{1, 0}));
    EXPECT_EQ(hands[0].second, c.hand);
    EXPECT_EQ(d.names.of(m, AtomId{2, 0}), "halon");
  }

  // A cis double bond is drawn cis, and the reading's notes come back.
  auto butene = formats::xyz::read(testing::xyz_text("cis_2_butene"));
  ASSERT_TRUE(butene) << butene.error();
  // Put in by hand, so the expected report does not depend on what the reader says about this
  // fixture.
  butene->notes = {"first", "second"};
  Document d;
  EXPECT_EQ(d.load_points(std::move(butene), "Open an XYZ file"), R"({"notes":["first","second"]})");
  const auto geometry = cip::geometries(d.molecule);
  ASSERT_EQ(geometry.size(), 1u);
  EXPECT_EQ(geometry[0].geometry, cip::Geometry::Cis);
}


// The exact opening of the MRV text. The cases compare it byte by byte and cut it off by its
// length, so a change to the writer's header has to be made here too.
constexpr std::string_view kMrvFrameStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<cml xmlns=\"http://www.chemaxon.com\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xsi:schemaLocation=\"http://www.chemaxon.com http://www.chemaxon.com/marvin/schema/mrvSchema_20_20_0.xsd\" "
    "version=\"ChemAxon file format v20.20.0, generated by Kelvane\">\n"
    "<MDocument>\n<MChemicalStruct>\n";

// The report's two members, in order.
std::pair<std::vector<std::string>, std::string> mrv_report(const Document& d) {
  // The order of the members is checked on the raw text and then kept by the ordered parser; a
  // plain JSON object would sort its keys.
  const std::string json = d.to_mrv();
  EXPECT_TRUE(json.starts_with("{\"left\":[")) << json;
  const auto v = text::parse_ordered_json(json);
  EXPECT_TRUE(v && v->size() == 2u) << json;
  // After a failed expectation an empty pair is returned, so the caller goes on to fail its own
  // comparisons instead of reading missing members.
  if (!v || !v->contains("left") || !v->contains("text")) return {};
  return {(*v)["left"].get<std::vector<std::string>>(), (*v)["text"].get<std::string>()};
}

TEST(DocumentMrv, EmptyDrawingGivesTheFrame) {
  const auto [left, mrv] = mrv_report(Document{});
  EXPECT_TRUE(left.empty());
  EXPECT_EQ(mrv, std::string(kMrvFrameStart) + "</MChemicalStruct>\n</MDocument>\n</cml>\n");
}

TEST(DocumentMrv, StructuresTitlesGraphicsAndWhatIsLeftOut) {
  Document d;
  d.molecule = chain(2);
  // The two labelled atoms are bonded to nothing, so each becomes a structure of its own after the
  // two-carbon chain: m2 and m3.
  Atom foo;
  foo.element = Element(6);
  foo.label = "Foo";
  foo.y = 96;
  d.molecule.add_atom(foo);
  foo.label = "Bar";
  foo.x = 96;
  d.molecule.add_atom(foo);
  d.names.set(d.molecule, AtomId{0, 0}, "ethane");
  d.annotations.add(caption("x"));
  d.annotations.add(annotation::Shape{});
  const auto [left, mrv] = mrv_report(d);
  // A plain caption can be written and is not reported, but the shape is. The labels are listed in
  // sorted order, Bar before Foo, although Foo was added first.
  EXPECT_EQ(left, (std::vector<std::string>{
                      "shapes, pictures and other drawings",
                      "what Bar, Foo stand for: Kelvane cannot expand them, so they are written as text over the atom"}));
  ASSERT_TRUE(mrv.starts_with(kMrvFrameStart)) << mrv;
  const std::string body = mrv.substr(kMrvFrameStart.size());
  EXPECT_TRUE(body.starts_with("<molecule molID=\"m1\" title=\"ethane\">\n")) << body;
  // The atom is at y 96, five bond lengths of 19.2. At 1.54 for a bond in the output that makes
  // 7.7, with the sign turned because the y axis points the other way.
  EXPECT_NE(body.find("<molecule molID=\"m2\">\n<atomArray>\n<atom id=\"a3\" elementType=\"C\" x2=\"0.0\" "
                      "y2=\"-7.7\" mrvAlias=\"Foo\"/>\n"),
            std::string::npos);
  EXPECT_NE(body.find("<molecule molID=\"m3\">\n<atomArray>\n<atom id=\"a4\""), std::string::npos);
  // The text box stands after the closed structure block and not inside it.
  EXPECT_NE(body.find("</molecule>\n</MChemicalStruct>\n<MTextBox id=\"o1\""), std::string::npos) << body;
  EXPECT_TRUE(body.ends_with("</MTextBox>\n</MDocument>\n</cml>\n")) << body;
}

// A single label takes the singular wording, which is a separate sentence and not the plural one
// with a name missing.
TEST(DocumentMrv, OneLabelLeftOut) {
  Document d;
  Atom a;
  a.element = Element(6);
  a.label = "Xyz";
  d.molecule.add_atom(a);
  const auto [left, mrv] = mrv_report(d);
  EXPECT_EQ(left, std::vector<std::string>{
                      "what Xyz stands for: Kelvane cannot expand it, so it is written as text over the atom"});
}

TEST(DocumentMrv, DepthIsDrawnAsWedges) {
  // A centre with three neighbours in the plane of the drawing and one
  // raised toward the viewer.
  Document d;
  Atom a;
  a.element = Element(6);
  const AtomId c = d.molecule.add_atom(a);
  // The fourth neighbour has the same x and y as the centre and differs in depth alone, so its
  // direction shows only once the depth has been turned into a wedge.
  for (const auto& [z, x, y, depth] :
       {std::tuple{8, 19.2, 0.0, 0.0}, {9, -9.6, 16.6, 0.0}, {17, -9.6, -16.6, 0.0}, {35, 0.0, 0.0, 19.2}}) {
    a.element = Element(static_cast<std::uint8_t>(z));
    a.x = x;
    a.y = y;
    a.depth = depth;
    d.molecule.add_bond(c, d.molecule.add_atom(a));
  }
  const auto [left, mrv] = mrv_report(d);
  EXPECT_TRUE(left.empty());
  // Which bond gets the mark, and so whether it is solid or hashed, is left open; the test asks
  // for at least one.
  EXPECT_TRUE(mrv.find("<bondStereo>W</bondStereo>") != std::string::npos ||
              mrv.find("<bondStereo>H</bondStereo>") != std::string::npos)
      << mrv;
  // The wedges belong to the written text. The document keeps its depths.
  EXPECT_EQ(d.molecule.atom(AtomId{4, 0})->depth, 19.2);
}

}  // namespace
}  // namespace kelvane
