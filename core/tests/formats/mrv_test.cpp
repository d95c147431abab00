/*
 * Checks the two lower stages of reading Marvin files: parse, which turns text into a tree of
 * elements, and take_molecule, which turns a molecule element into a record of raw atoms, bonds
 * and groups. Most tests hand in a small XML text and compare either the fields of the result or
 * the exact error message. The helpers chain the stages and pass on the first failure, so a
 * message may come from either one. Records keep much of the text as written, and element_of,
 * tested last, gives an atom's type its meaning.
 */
#include "formats/mrv.h"

#include <string>

#include <gtest/gtest.h>

namespace kelvane::formats::mrv {
namespace {

// Success also becomes a string, so a text that should have failed shows up as a readable mismatch
// in the comparison.
std::string parse_error(const std::string& text) {
  const auto r = parse(text);
  return r ? "(parsed)" : r.error();
}

// The record of a molecule element, or the failure.
std::expected<RawMol, std::string> record_of(const std::string& xml, Phrases* phrases = nullptr) {
  // A failure at either stage is returned as the error, so callers compare one message wherever it
  // arose. Callers that do not care about the phrases leave the pointer null, and these then go to
  // a local that is dropped.
  const auto root = parse(xml);
  if (!root) return std::unexpected(root.error());
  std::vector<RawMol> records;
  Phrases local;
  // Reactant is an arbitrary role that differs from Standalone; the nested group test checks that
  // it reaches the record.
  const auto done = take_molecule(*root, Role::Reactant, records, phrases ? *phrases : local);
  if (!done) return std::unexpected(done.error());
  // One top-level molecule gives one record however many molecules are nested in it. If there were
  // none, at(0) would throw rather than read past the end.
  EXPECT_EQ(records.size(), 1u);
  return records.at(0);
}

// The id a1 is supplied here, so messages can name the atom; the case of a missing id has to be
// written out in full.
std::expected<RawAtom, std::string> atom_of(const std::string& attrs) {
  const auto r = record_of("<molecule><atomArray><atom id='a1' " + attrs + "/></atomArray></molecule>");
  if (!r) return std::unexpected(r.error());
  EXPECT_EQ(r->atoms.size(), 1u);
  return r->atoms.at(0);
}

TEST(MrvTree, Failures) {
  struct Case {
    std::string text, message;
  };
  // A file with only text, comments or declarations has no element and counts as empty. The
  // DOCTYPE case ends at a ">" that closes the ENTITY inside the brackets, so the declaration
  // itself is still open. An element left open is reported by its own name, even when its children
  // are complete.
  const Case cases[] = {
      {"", "the file holds no XML"},
      {"only text", "the file holds no XML"},
      {"<!-- a comment --><?pi x?><!DOCTYPE x>", "the file holds no XML"},
      {"<a><b></a>", "</a> closes <b>"},
      {"</a>", "</a> closes nothing"},
      {"<a>", "<a> is never closed"},
      {"<a><b/>", "<a> is never closed"},
      {"<a x=1/>", "attribute x has an unquoted value"},
      {"<a x=/>", "attribute x has an unquoted value"},
      {"<a x='1>", "the file ends inside a tag"},
      {"<a 'x=' y>", "attribute 'x is never closed"},
      // A stray "<" or "&" would otherwise pass as a name and hide what
      // follows it (a bond read as part of a name).
      {"<a><& <b c='1'/></a>", "invalid element name \"&\""},
      {"<a><b <c d='1'/></b></a>", "invalid attribute name \"<c d\""},
      {"<a><![CDATA[ never", "the file ends inside a CDATA section"},
      {"<a><!-- never", "the file ends inside a comment"},
      {"<?xml version='1.0'", "the file ends inside a declaration"},
      {"<!DOCTYPE x [ <!ENTITY e 'v'> ", "the file ends inside a declaration"},
      {"<a></a", "the file ends inside a closing tag"},
      {"<a>x<", "the file ends inside a tag"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_error(c.text), c.message) << c.text;
}

TEST(MrvTree, NamesAttributesAndText) {
  // The prefixes cml: and xlink: are cut off without any declaration of them. A ">" inside quotes
  // does not end the tag, &#65; becomes A, and the unknown &ent; stays as it is written.
  const auto root = parse("<?xml version='1.0'?><!-- c --><cml:molecule molID='m1' xlink:href=\"u\" t='1>2' "
                          "e='&lt;&amp;&#65;&ent;'/>");
  ASSERT_TRUE(root) << root.error();
  EXPECT_EQ(root->name, "molecule");
  // Compared as a list, so the attributes must also keep the order of the file.
  const std::vector<std::pair<std::string, std::string>> attrs = {
      {"molID", "m1"}, {"href", "u"}, {"t", "1>2"}, {"e", "<&A&ent;"}};
  EXPECT_EQ(root->attrs, attrs);

  // A bare word after the last attribute is no error; attributes need no
  // space between them.
  const auto loose = parse("<a x = '1' junk></a>");
  ASSERT_TRUE(loose);
  EXPECT_EQ(loose->attrs.size(), 1u);
  const auto tight = parse("<a x='1'y=\"2\"/>");
  ASSERT_TRUE(tight);
  EXPECT_EQ(tight->attrs.size(), 2u);

  // Character data is kept whole and unescaped, CDATA as written; white
  // space between elements is dropped; a child's text is its own.
  const auto texts = parse("<a>  A &amp; B  <b>in b</b>\n <![CDATA[ {x} &amp;]]></a  >");
  ASSERT_TRUE(texts) << texts.error();
  EXPECT_EQ(texts->text, "  A & B   {x} &amp;");
  ASSERT_EQ(texts->children.size(), 1u);
  EXPECT_EQ(texts->children[0].text, "in b");

  // The first named top-level element is the root; the rest is dropped.
  const auto two = parse("lead <first/><second/>");
  ASSERT_TRUE(two);
  EXPECT_EQ(two->name, "first");

  // An internal subset does not end the declaration early; no entity it
  // defines is ever expanded.
  const auto dtd = parse("<!DOCTYPE a [ <!ENTITY big 'xxxx'> ]><a v='&big;'>&big;</a>");
  ASSERT_TRUE(dtd) << dtd.error();
  EXPECT_EQ(*dtd->attr("v"), "&big;");
  EXPECT_EQ(dtd->text, "&big;");
}

TEST(MrvTree, NestingLimit) {
  // Builds `depth` open elements round `inner`, so the number passed is the depth itself.
  const auto nested = [](int depth, const std::string& inner) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "<e>";
    s += inner;
    for (int i = 0; i < depth; ++i) s += "</e>";
    return s;
  };
  EXPECT_TRUE(parse(nested(64, "")));
  // The empty leaf sits below 64 open elements and is still accepted, while a 65th element with a
  // separate closing tag is refused.
  EXPECT_TRUE(parse(nested(64, "<leaf/>")));
  EXPECT_EQ(parse_error(nested(65, "")), "the XML is nested too deeply");
  // Far deeper input fails the same way, without recursion.
  EXPECT_EQ(parse_error(nested(100000, "")), "the XML is nested too deeply");
}

TEST(MrvTree, Lookups) {
  // The attribute `a` is given twice on purpose: a repeat is no error, and a lookup returns the
  // first. Names are matched with their case, so "A" finds nothing.
  const auto root = parse("<m a='1' a='2'><x id='1'/><y/><x id='2'/></m>");
  ASSERT_TRUE(root);
  EXPECT_EQ(*root->attr("a"), "1");
  EXPECT_EQ(root->attr("A"), nullptr);
  EXPECT_EQ(*root->child("x")->attr("id"), "1");
  EXPECT_EQ(root->child("z"), nullptr);
  // Both x elements are found although y stands between them, in the order of the file; child()
  // above returns just the first.
  ASSERT_EQ(root->kids("x").size(), 2u);
  EXPECT_EQ(*root->kids("x")[1]->attr("id"), "2");
  // Everything up to the last colon is cut, not just the first prefix.
  EXPECT_EQ(local("a:b:c"), "c");
  EXPECT_EQ(local("plain"), "plain");
}

TEST(MrvRecords, AtomAttributes) {
  // Mixes values that are read with placeholders that count as not given: isotope 0, map 0 and a
  // pseudo label of "-". None of them may turn into an error or a stored value.
  const auto a = atom_of(
      "elementType=' C ' x2='1.5' y2='-2' formalCharge='+1' isotope='0' isotopeNumber='13' radical='monovalent' "
      "mrvValence='3' hydrogenCount='x' mrvAlias=' Me ' mrvPseudo='-' mrvMap='0' mrvStereoGroup=' and1 ' "
      "rgroupRef='2' sgroupRef='sg1' mrvQueryProps='L,C:' sgroupAttachmentPoint='1'");
  ASSERT_TRUE(a) << a.error();
  // The type and the alias keep their blanks, while the stereo group below is trimmed. Code that
  // uses the type has to trim it itself, as element_of does.
  EXPECT_EQ(a->element_type, " C ");
  EXPECT_EQ(a->x2, 1.5);
  EXPECT_EQ(a->y2, -2.0);
  EXPECT_FALSE(a->x3);
  EXPECT_EQ(a->formal_charge, 1);
  EXPECT_EQ(a->isotope, 13);  // "0" is not stated, so isotopeNumber counts
  EXPECT_EQ(a->radical, "monovalent");
  EXPECT_EQ(a->valence, 3);
  // An unreadable hydrogen count is dropped without an error, unlike an unreadable charge or
  // valence, which refuses the atom.
  EXPECT_FALSE(a->hydrogen_count);
  EXPECT_EQ(a->alias, " Me ");
  EXPECT_FALSE(a->pseudo);
  EXPECT_FALSE(a->map);
  EXPECT_EQ(a->stereo_group, "and1");
  EXPECT_EQ(a->rgroup_ref, 2u);
  EXPECT_EQ(a->sgroup_ref, "sg1");
  EXPECT_EQ(a->query_props, "L,C:");
  EXPECT_TRUE(a->attachment_point);
  EXPECT_FALSE(a->parity);

  // A lone "-" means "not given": the charge falls back to 0 and the valence stays empty, even
  // with blanks round it. A hydrogen count of 0 is a real statement and is kept, whereas a map
  // number of 0 is not.
  const auto plain = atom_of("elementType='O' formalCharge='-' mrvValence=' - ' hydrogenCount='0' mrvMap='7'");
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(plain->formal_charge, 0);
  EXPECT_FALSE(plain->valence);
  EXPECT_EQ(plain->hydrogen_count, 0);
  EXPECT_EQ(plain->map, 7);
  EXPECT_FALSE(plain->radical);

  // The references and the value are stored as raw text, blanks included. An empty atomParity
  // still gives a parity entry, so "present but empty" can be told from "absent", as for the plain
  // atom above.
  const auto parity = record_of(
      "<molecule><atomArray><atom id='a1' elementType='C'><atomParity atomRefs4='a2 a3 a4 a1'> -1 </atomParity>"
      "</atom><atom id='a2' elementType='C'><atomParity/></atom></atomArray></molecule>");
  ASSERT_TRUE(parity);
  ASSERT_TRUE(parity->atoms[0].parity);
  EXPECT_EQ(parity->atoms[0].parity->refs, "a2 a3 a4 a1");
  EXPECT_EQ(parity->atoms[0].parity->value, " -1 ");
  ASSERT_TRUE(parity->atoms[1].parity);
  EXPECT_EQ(parity->atoms[1].parity->refs, "");
}

TEST(MrvRecords, AtomFailures) {
  struct Case {
    std::string attrs, message;
  };
  // The first case also lacks y2, so the missing type is reported first. A bad coordinate is
  // quoted as written, blanks included, while a bad isotope is trimmed. A charge of 200 is a whole
  // number but beyond the range accepted, and gets the same message. For incomplete positions the
  // message names the first coordinate given and the first one missing, with the 2D and 3D sets
  // judged separately: x2 and y2 do not complete z3.
  const Case cases[] = {
      {"x2='0'", "atom a1 has no elementType"},
      {"elementType='C' x2='1,5'", "atom a1: x2 is not a number (\"1,5\")"},
      {"elementType='C' y3=' '", "atom a1: y3 is not a number (\" \")"},
      // Positions that are not finite cannot be drawn.
      {"elementType='C' x2='inf' y2='0'", "atom a1: x2 is not a number (\"inf\")"},
      {"elementType='C' x2='0' y2='-Infinity'", "atom a1: y2 is not a number (\"-Infinity\")"},
      {"elementType='C' z3='NaN'", "atom a1: z3 is not a number (\"NaN\")"},
      {"elementType='C' x2='1e999'", "atom a1: x2 is not a number (\"1e999\")"},
      {"elementType='C' formalCharge='1.0'", "atom a1: formalCharge \"1.0\" is not a whole number"},
      {"elementType='C' formalCharge='+'", "atom a1: formalCharge \"+\" is not a whole number"},
      {"elementType='C' formalCharge='200'", "atom a1: formalCharge \"200\" is not a whole number"},
      {"elementType='C' isotope=' 12a '", "atom a1: isotope \"12a\" is not a mass number"},
      {"elementType='C' mrvValence='x'", "atom a1: mrvValence \"x\" is not a number"},
      {"elementType='C' mrvValence='-1'", "atom a1: mrvValence \"-1\" is not a number"},
      {"elementType='R' rgroupRef='x'", "atom a1: rgroupRef \"x\" is not a number"},
      // A position needs its pair: alone it would be no position at all.
      {"elementType='C' x2='1'", "atom a1 gives x2 without y2"},
      {"elementType='C' y2='1'", "atom a1 gives y2 without x2"},
      {"elementType='C' x3='1' y3='1'", "atom a1 gives x3 without z3"},
      {"elementType='C' x2='0' y2='0' z3='1'", "atom a1 gives z3 without x3"},
      // A position whose distances to the others would overflow.
      {"elementType='C' x2='1e308' y2='0'", "atom a1: x2 is too large to place (\"1e308\")"},
      {"elementType='C' x3='0' y3='0' z3='-9.5e306'", "atom a1: z3 is too large to place (\"-9.5e306\")"},
  };
  for (const Case& c : cases) {
    const auto a = atom_of(c.attrs);
    // Stops before error() is called on an atom that was accepted after all.
    ASSERT_FALSE(a) << c.attrs;
    EXPECT_EQ(a.error(), c.message) << c.attrs;
  }
  // Written without atom_of, which would add the id. With no id to quote, the message can only be
  // general.
  EXPECT_EQ(record_of("<molecule><atomArray><atom elementType='C'/></atomArray></molecule>").error(),
            "an atom has no id");
}

TEST(MrvRecords, AtomColumns) {
  // Words at the same position in each column belong to one atom: the second words make a2 an O at
  // x 1 with charge -1. Atoms written as child elements are added after those of the columns.
  const auto r = record_of(
      "<molecule><atomArray atomID='a1 a2' elementType='C O' x2='0 1' y2='0 0' formalCharge='0 -1'>"
      "<atom id='a3' elementType='N'/></atomArray></molecule>");
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->atoms.size(), 3u);
  EXPECT_EQ(r->atoms[0].id, "a1");
  EXPECT_EQ(r->atoms[1].element_type, "O");
  EXPECT_EQ(r->atoms[1].x2, 1.0);
  EXPECT_EQ(r->atoms[1].formal_charge, -1);
  EXPECT_EQ(r->atoms[2].id, "a3");

  // A column that shapes the structure gives one word per atom; one that
  // is short or long would put its values on other atoms, or none.
  struct Case {
    std::string array, message;
  };
  // The id column sets the number of atoms, and the others are measured against it. Placeholder
  // words count too, so isotope='13 0 0' gives three values for two atoms.
  const Case cases[] = {
      {"atomID='a1 a2' elementType='C C' x2='0 1' y2='0'", "the atom list names 2 atoms and gives y2 for 1"},
      {"atomID='a1 a2' elementType='C O N'", "the atom list names 2 atoms and gives elementType for 3"},
      {"atomID='a1 a2' elementType='C C' x3='0 1 2' y3='0 0' z3='0 0'", "the atom list names 2 atoms and gives x3 for 3"},
      {"atomID='a1 a2' elementType='C C' formalCharge='1'", "the atom list names 2 atoms and gives formalCharge for 1"},
      {"atomID='a1 a2' elementType='C C' isotope='13 0 0'", "the atom list names 2 atoms and gives isotope for 3"},
      {"atomID='a1 a2' elementType='R R' rgroupRef='1'", "the atom list names 2 atoms and gives rgroupRef for 1"},
      // Columns without the ids that would place them.
      {"elementType='C O' x2='0 1' y2='0 0'", "the atom list names 0 atoms and gives elementType for 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.array);
    const auto broken = record_of("<molecule><atomArray " + c.array + "/></molecule>");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error(), c.message);
  }
  // Columns read leniently anyway may be short: the atoms past their end
  // have no value.
  const auto short_lenient = record_of(
      "<molecule><atomArray atomID='a1 a2' elementType='C C' hydrogenCount='3' mrvMap='1' mrvAlias='Me'/></molecule>");
  ASSERT_TRUE(short_lenient) << short_lenient.error();
  EXPECT_EQ(short_lenient->atoms[0].hydrogen_count, 3);
  EXPECT_FALSE(short_lenient->atoms[1].hydrogen_count);
  EXPECT_FALSE(short_lenient->atoms[1].map);
}

TEST(MrvRecords, Bonds) {
  // The columns give the first two bonds and the four child elements the rest, in that order, so
  // the indexes below are fixed by it.
  const auto r = record_of(
      "<molecule><atomArray atomID='a1 a2 a3' elementType='C C C'/>"
      "<bondArray atomRef1='a1 a2' atomRef2='a2 a3' order='1 2' bondID='b1'>"
      "<bond id='b3' atomRefs2=' a3  a1 ' order='A' convention='cxn:coord' queryType='Any' mrvBold='true'>"
      "<bondStereo>W</bondStereo></bond>"
      "<bond atomRefs2='a1 a2'><bondStereo dictRef='cml:cml:H'/></bond>"
      "<bond atomRefs2='a1 a2'><bondStereo conventionValue=' 6 '/></bond>"
      "<bond atomRefs2='a1 a2' mrvBold='TRUE'><bondStereo/></bond>"
      "</bondArray></molecule>");
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->bonds.size(), 6u);
  EXPECT_EQ(r->bonds[0].id, "b1");
  // The id column has one word for two bonds. It only names bonds, so being short is no error, and
  // the second bond has no id.
  EXPECT_FALSE(r->bonds[1].id);
  EXPECT_EQ(r->bonds[1].order, "2");
  const RawBond& b3 = r->bonds[2];
  // The bond is written from a3 to a1 and keeps that direction; the extra blanks in atomRefs2 do
  // not matter.
  EXPECT_EQ(b3.atom1, "a3");
  EXPECT_EQ(b3.atom2, "a1");
  EXPECT_EQ(b3.order, "A");
  EXPECT_EQ(b3.convention, "cxn:coord");
  EXPECT_EQ(b3.stereo, "W");
  EXPECT_TRUE(b3.query);
  EXPECT_TRUE(b3.bold);
  // The stereo mark may come from three places: the text of the element, the part of dictRef after
  // its last colon, or conventionValue, which is trimmed and given the prefix MDL, so " 6 "
  // becomes MDL6.
  EXPECT_EQ(r->bonds[3].stereo, "H");
  EXPECT_EQ(r->bonds[4].stereo, "MDL6");
  // An empty bondStereo states nothing and counts as absent.
  EXPECT_FALSE(r->bonds[5].stereo);
  // Only the lower-case word true makes a bond bold; TRUE does not.
  EXPECT_FALSE(r->bonds[5].bold);

  struct Case {
    std::string bonds, message;
  };
  // A bond without an id is shown as "?". These files define no atoms, so the number of names is
  // checked here without looking them up; whether a named atom exists is left to the later stage
  // that builds the molecule.
  const Case cases[] = {
      {"<bond id='b3' atomRefs2='a1'/>", "bond b3 does not name two atoms"},
      {"<bond atomRefs2='a1 a2 a3'/>", "bond ? does not name two atoms"},
      {"<bond order='1'/>", "bond ? does not name two atoms"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(record_of("<molecule><bondArray>" + c.bonds + "</bondArray></molecule>").error(), c.message);
  // A second array is read too, not dropped.
  const auto two_arrays = record_of(
      "<molecule><atomArray><atom id='a1' elementType='C'/></atomArray><atomArray atomID='a2 a3' elementType='O N'/>"
      "<bondArray><bond atomRefs2='a1 a2' order='1'/></bondArray><bondArray atomRef1='a2' atomRef2='a3' order='1'/>"
      "</molecule>");
  ASSERT_TRUE(two_arrays) << two_arrays.error();
  EXPECT_EQ(two_arrays->atoms.size(), 3u);
  ASSERT_EQ(two_arrays->bonds.size(), 2u);
  EXPECT_EQ(two_arrays->bonds[1].atom1, "a2");

  // Both atom columns and the orders, one word per bond; half a column form
  // would lose its bonds.
  for (const char* array : {"atomRef1='a1 a2' atomRef2='a2 a3'", "atomRef1='a1' order='1'", "atomRef2='a2' order='1'",
                            "order='1 2'", "atomRef1='a1 a2' atomRef2='a2 a3' order='1 2 1'"})
    EXPECT_EQ(record_of("<molecule><bondArray " + std::string(array) + "/></molecule>").error(),
              "the bond list gives its atoms and orders for different numbers of bonds")
        << array;
}

TEST(MrvRecords, NestedGroups) {
  Phrases phrases;
  // Puts each kind of nested molecule into one parent: two groups that are only decoration, one
  // without a role, two abbreviations with atoms and one without. The point names are written in
  // other cases on purpose, as they are matched without regard to case.
  const auto r = record_of(
      "<molecule molID='m1' title=' T '><atomArray atomID='a1 a2' elementType='C R' sgroupRef='0 sg1'/>"
      "<molecule role='DataSgroup'/>"
      "<molecule><atomArray atomID='a9' elementType='C'/></molecule>"
      "<molecule role='SruSgroup'/>"
      "<molecule id='sg1' role='SuperatomSgroup' title='Ph'>"
      "<atomArray atomID='a3 a4' elementType='C C' sgroupAttachmentPoint='1 0'/>"
      "<AttachmentPointArray><ATTACHMENTPOINT atom='a3' bond='b1'/><attachmentPoint bond='b2'/>"
      "</AttachmentPointArray></molecule>"
      "<molecule id='sg2' role='SuperatomSgroup'><atomArray atomID='a5 a6' elementType='C C' "
      "sgroupAttachmentPoint='1 1'/></molecule>"
      "<molecule role='SuperatomSgroup'/>"
      "</molecule>",
      &phrases);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->id, "m1");
  EXPECT_EQ(r->title, " T ");
  EXPECT_EQ(r->role, Role::Reactant);
  // All atoms land in one flat list: a1 and a2 of the parent, a9 of the molecule without a role,
  // then two from each abbreviation. That makes 2 + 1 + 2 + 2 = 7.
  ASSERT_EQ(r->atoms.size(), 7u);
  EXPECT_EQ(r->atoms[2].id, "a9");
  // The third abbreviation has no atoms, so it is not kept as one and only adds the phrase
  // "S-group decoration".
  ASSERT_EQ(r->superatoms.size(), 2u);
  const Superatom& ph = r->superatoms[0];
  EXPECT_EQ(ph.id, "sg1");
  EXPECT_EQ(ph.title, "Ph");
  EXPECT_EQ(ph.atoms, (std::vector<std::string>{"a3", "a4"}));
  // One entry and not two, as the second attachment point names no atom and is skipped. The marks
  // on the atoms are not added to the list when there is one.
  ASSERT_EQ(ph.attachments.size(), 1u);
  EXPECT_EQ(ph.attachments[0].first, "a3");
  EXPECT_EQ(ph.attachments[0].second, "b1");
  // Without an attachment-point list, the marked atoms attach.
  const Superatom& two = r->superatoms[1];
  ASSERT_EQ(two.attachments.size(), 2u);
  EXPECT_EQ(two.attachments[1].first, "a6");
  // A mark on an atom says that it attaches, but not through which bond, so the bond stays empty.
  EXPECT_FALSE(two.attachments[1].second);
  EXPECT_EQ(phrases, (Phrases{"S-group decoration", "data fields", "repeating-unit brackets"}));
}

TEST(MrvRecords, SgroupPhrases) {
  // Each group is empty, so the phrase depends on the role alone. The last role, with its small
  // first letter, ends up with the general phrase.
  const std::pair<const char*, const char*> cases[] = {
      {"CopolymerSgroup", "copolymer brackets"},
      {"MultipleSgroup", "multiple-group brackets"},
      {"MulticenterSgroup", "multicenter (haptic) bonds, kept as a bond to a point atom"},
      {"FormulationSgroup", "mixture brackets"},
      {"MerSgroup", "polymer brackets"},
      {"superatomSgroup", "S-group decoration"},
  };
  for (const auto& [role, phrase] : cases) {
    Phrases phrases;
    ASSERT_TRUE(record_of(std::string("<molecule><molecule role='") + role + "'/></molecule>", &phrases));
    // Comparing the whole collection also shows that a role adds one phrase and nothing besides
    // it.
    EXPECT_EQ(phrases, Phrases{phrase}) << role;
  }
}

TEST(MrvRecords, ElementsAndLabels) {
  struct Case {
    std::string attrs;
    std::uint8_t element;
    std::optional<std::string> label;
  };
  // Element 0 marks whatever is not a real element, and the label says what to show for it. For R
  // the group number comes first, as R2; without one the pseudo label Y beats the alias Z. An atom
  // list loses its leading L and closing colon, so "L,O,S:" becomes [O,S], and the colon may be
  // missing.
  const Case cases[] = {
      {"elementType=' C '", 6, std::nullopt},
      {"elementType='Cl'", 17, std::nullopt},
      {"elementType='*'", 0, std::nullopt},
      {"elementType='*' mrvAlias='Pol'", 0, "Pol"},
      {"elementType='Q'", 0, "Q"},
      {"elementType='A'", 0, "A"},
      {"elementType='R' rgroupRef='2'", 0, "R2"},
      {"elementType='R' mrvPseudo='Y' mrvAlias='Z'", 0, "Y"},
      {"elementType='R' mrvAlias='Z'", 0, "Z"},
      {"elementType='R'", 0, std::nullopt},
      {"elementType='L' mrvQueryProps='L,O,S:'", 0, "[O,S]"},
      {"elementType='L' mrvQueryProps='L,C,N'", 0, "[C,N]"},
  };
  for (const Case& c : cases) {
    const auto a = atom_of(c.attrs);
    ASSERT_TRUE(a) << c.attrs;
    const auto el = element_of(*a);
    ASSERT_TRUE(el) << c.attrs << ": " << el.error();
    EXPECT_EQ(el->element.number, c.element) << c.attrs;
    EXPECT_EQ(el->label, c.label) << c.attrs;
  }

  // Symbols are matched with their case, so cl is not chlorine, and D is not read as a form of
  // hydrogen. A list is refused as a whole if one entry is negated or unknown, because leaving
  // that entry out would change what the atom matches.
  const std::pair<std::string, std::string> failures[] = {
      {"elementType='cl'", "atom a1 has an element Kelvane does not know: \"cl\""},
      {"elementType='R1'", "atom a1 has an element Kelvane does not know: \"R1\""},
      {"elementType='R#2'", "atom a1 has an element Kelvane does not know: \"R#2\""},
      {"elementType='D'", "atom a1 has an element Kelvane does not know: \"D\""},
      {"elementType='L' mrvQueryProps='L,!O,S:'", "atom a1 is an atom list Kelvane cannot read (\"L,!O,S:\")"},
      {"elementType='L' mrvQueryProps='L,Xx'", "atom a1 is an atom list Kelvane cannot read (\"L,Xx\")"},
      {"elementType='L'", "atom a1 is an atom list Kelvane cannot read (\"\")"},
  };
  for (const auto& [attrs, message] : failures) {
    const auto a = atom_of(attrs);
    // The record stage accepts all of these types as plain text; the refusal comes from
    // element_of, when the type is given a meaning.
    ASSERT_TRUE(a) << attrs;
    const auto el = element_of(*a);
    ASSERT_FALSE(el) << attrs;
    EXPECT_EQ(el.error(), message);
  }
}

}  // namespace
}  // namespace kelvane::formats::mrv
