/*
 * Checks how parsed Marvin records with 3D positions become molecules, and how flat molecules are
 * measured and laid out in rows and reaction schemes. The 3D tests build XML text from fragments,
 * turn it into records with parse and take_molecule, and pass the records to read_3d together with
 * the Phrases gathered on the way, which end up in its notes. The layout tests skip XML: they
 * build a Molecule directly or from SMILES, pair its atom ids with roles, and compare the
 * positions and annotations produced with distances worked out by hand. The helpers record a
 * failed expectation and still return a value, so each test checks its own result before using it.
 */
#include "formats/mrv_points.h"

#include <cmath>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "chem/formula.h"
#include "chem/valence.h"
#include "formats/smiles.h"

namespace kelvane::formats::mrv {
namespace {

// Both steps that come before read_3d have to succeed here, so a test that expects a refusal shows
// that read_3d made it, not the parser. The checks are EXPECT, since ASSERT cannot be used in a
// function that returns a value; the return after a failed parse keeps the empty result from being
// dereferenced.
std::vector<RawMol> records_of(const std::string& xml, Phrases& phrases) {
  const auto root = parse(xml);
  EXPECT_TRUE(root) << root.error();
  std::vector<RawMol> records;
  if (!root) return records;
  const auto done = take_molecule(*root, Role::Standalone, records, phrases);
  EXPECT_TRUE(done) << done.error();
  return records;
}

// A two-atom 3D molecule with one bond described by `bond` attributes.
std::string pair_3d(const std::string& first, const std::string& second, const std::string& bond) {
  // The ids a1, a2 and b1 are fixed because the expected error messages quote them. The atoms lie
  // 1.2 apart on the x axis, and the caller's attributes are pasted in unescaped, so they must use
  // single quotes as the rest of the element does.
  return "<molecule><atomArray><atom id='a1' " + first + " x3='0' y3='0' z3='0'/><atom id='a2' " + second +
         " x3='1.2' y3='0' z3='0'/></atomArray><bondArray><bond id='b1' atomRefs2='a1 a2' " + bond +
         "/></bondArray></molecule>";
}

TEST(MrvPoints, BondOrdersIn3D) {
  struct Case {
    std::string bond;
    BondOrder order;
  };
  // Digits and letters name the same orders, and blanks round the word do not count. The
  // coordinate convention wins even over a stated order='1', and a bond that states nothing at all
  // is single.
  const Case cases[] = {
      {"order='2'", BondOrder::Double},
      {"order=' 3 '", BondOrder::Triple},
      {"order='A'", BondOrder::Aromatic},
      {"order='D'", BondOrder::Double},
      {"order='T'", BondOrder::Triple},
      {"order='S'", BondOrder::Single},
      {"order='a'", BondOrder::Aromatic},
      {"order='4'", BondOrder::Quadruple},
      {"order='1'", BondOrder::Single},
      {"convention='cxn:coord'", BondOrder::Dative},
      {"order='1' convention='cxn:coord'", BondOrder::Dative},
      {"", BondOrder::Single},
  };
  // Each case gets its own Phrases, so nothing left out in one file can show up in the notes of
  // the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bond);
    Phrases phrases;
    const auto points = read_3d(records_of(pair_3d("elementType='C'", "elementType='O'", c.bond), phrases), phrases);
    ASSERT_TRUE(points) << points.error();
    const Molecule& m = points->molecule;
    // Stops the test before the index below, which would read past the end if the bond had been
    // dropped.
    ASSERT_EQ(m.bond_count(), 1u);
    EXPECT_EQ(m.bond(m.bond_ids()[0])->order, c.order);
  }
}

TEST(MrvPoints, ChargesIsotopesAndNotes) {
  Phrases phrases;
  // The nested DataSgroup holds no atoms. It is there only to make take_molecule add a phrase,
  // which read_3d then turns into the second note.
  auto records = records_of("<molecule><atomArray><atom id='a1' elementType='N' formalCharge='1' isotope='15' "
                            "x3='0' y3='0' z3='0'/></atomArray><molecule role='DataSgroup'/></molecule>",
                            phrases);
  const auto points = read_3d(records, phrases);
  ASSERT_TRUE(points) << points.error();
  const Atom& n = *points->molecule.atom(points->molecule.atom_ids().at(0));
  EXPECT_EQ(n.charge, 1);
  EXPECT_EQ(n.isotope, 15);
  // The record carries no title, so no name may be made up for it.
  EXPECT_TRUE(points->names.empty());
  const std::vector<std::string> notes = {
      "Read from the file's 3D coordinates: the drawing is laid out by Kelvane, the stereochemistry taken from the 3D "
      "positions.",
      "Left out: data fields."};
  EXPECT_EQ(points->notes, notes);
  // The same records read without phrases keep just the note about the 3D coordinates: the "Left
  // out" line depends on the phrases passed in, not on the records.
  const auto plain = read_3d(records, {});
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->notes.size(), 1u);
}

// Ethanol's heavy atoms in space, with these attributes on C1, C2 and O,
// and `more` atoms and bonds after them.
std::string ethanol_3d(const std::string& c1, const std::string& c2, const std::string& o,
                       const std::string& more_atoms = "", const std::string& more_bonds = "", bool bonded = true) {
  // The heavy atoms are always a1, a2 and a3 in this order, so extra bonds can refer to them by id
  // and results can be compared by position. With `bonded` false the two heavy bonds are omitted,
  // and the bond list is empty unless `more_bonds` fills it.
  return "<molecule><atomArray><atom id='a1' elementType='C' " + c1 +
         " x3='-1.2' y3='-0.4' z3='0'/><atom id='a2' elementType='C' " + c2 +
         " x3='0.1' y3='0.4' z3='0'/><atom id='a3' elementType='O' " + o + " x3='1.2' y3='-0.5' z3='0'/>" + more_atoms +
         "</atomArray><bondArray>" +
         (bonded ? "<bond atomRefs2='a1 a2' order='S'/><bond atomRefs2='a2 a3' order='S'/>" : "") + more_bonds +
         "</bondArray></molecule>";
}

TEST(MrvPoints, HydrogensTheFileStates) {
  // Hydrogen atoms of an Open Babel file, placed on C1 (three) and O (one).
  const std::string hydrogens =
      "<atom id='h1' elementType='H' hydrogenCount='0' x3='-1.2' y3='-1.1' z3='0.9'/>"
      "<atom id='h2' elementType='H' hydrogenCount='0' x3='-1.2' y3='-1.1' z3='-0.9'/>"
      "<atom id='h3' elementType='H' hydrogenCount='0' x3='-2.1' y3='0.2' z3='0'/>"
      "<atom id='h4' elementType='H' hydrogenCount='0' x3='2.0' y3='0.1' z3='0'/>";
  // C2 (a2) gets no hydrogen atom on purpose: its hydrogens are known only if a count states them,
  // which separates the cases below that use both strings.
  const std::string on_them =
      "<bond atomRefs2='a1 h1' order='1'/><bond atomRefs2='a1 h2' order='1'/>"
      "<bond atomRefs2='a1 h3' order='1'/><bond atomRefs2='a3 h4' order='1'/>";
  struct Case {
    std::string name, xml;
    std::vector<std::uint8_t> want;  // hydrogens of C1, C2 and O
  };
  // A stated count includes the hydrogens drawn as atoms: C1 with hydrogenCount 3 and three
  // hydrogen atoms has 3, not 6. A stated valence leaves what the bonds do not use: 4 - 1 = 3 on
  // C1, 4 - 2 = 2 on C2 and 2 - 1 = 1 on O. In the last case C2 has no hydrogen atom while others
  // do, so it is taken to have 0 and not the usual 2.
  const Case cases[] = {
      {"counts, no hydrogen atoms",
       ethanol_3d("hydrogenCount='3'", "hydrogenCount='2'", "hydrogenCount='1'"),
       {3, 2, 1}},
      {"counts of every hydrogen, some as atoms",
       ethanol_3d("hydrogenCount='3'", "hydrogenCount='2'", "hydrogenCount='1'", hydrogens, on_them),
       {3, 2, 1}},
      {"valences", ethanol_3d("mrvValence='4'", "mrvValence='4'", "mrvValence='2'"), {3, 2, 1}},
      {"a radical the counts state",
       ethanol_3d("hydrogenCount='3'", "hydrogenCount='1'", "hydrogenCount='1'"),
       {3, 1, 1}},
      // No hydrogen atom and no count anywhere: the valence rules decide.
      {"neither", ethanol_3d("", "", ""), {3, 2, 1}},
      // Hydrogen atoms but no counts: each atom has the hydrogens it is given.
      {"hydrogen atoms only", ethanol_3d("", "", "", hydrogens, on_them), {3, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Phrases phrases;
    const auto points = read_3d(records_of(c.xml, phrases), phrases);
    ASSERT_TRUE(points) << points.error();
    const Molecule& m = points->molecule;
    // Holds also for the files with seven atoms: the four hydrogen atoms are folded into their
    // neighbours' counts and do not stay as atoms.
    ASSERT_EQ(m.atom_count(), 3u);
    std::vector<std::uint8_t> got;
    // 255 stands in for "no answer". It matches none of the wanted counts, so a missing value
    // fails the comparison instead of passing as zero.
    for (const AtomId a : m.atom_ids()) got.push_back(valence::implicit_hydrogens(m, a).value_or(255));
    EXPECT_EQ(got, c.want);
  }
}

// With no bonds and no hydrogen counts in the file, the bonds have to come from the positions. C1
// and C2 are about 1.53 apart and C2 and O about 1.42, while C1 and O are about 2.40 apart and
// must stay unbonded.
TEST(MrvPoints, PointsWithoutBondsOrCountsArePerceived) {
  const std::string hydrogens =
      "<atom id='h1' elementType='H' x3='-1.2' y3='-1.1' z3='0.9'/>"
      "<atom id='h2' elementType='H' x3='-1.2' y3='-1.1' z3='-0.9'/>"
      "<atom id='h3' elementType='H' x3='-2.1' y3='0.2' z3='0'/>"
      "<atom id='h4' elementType='H' x3='0.1' y3='1.1' z3='0.9'/>"
      "<atom id='h5' elementType='H' x3='0.1' y3='1.1' z3='-0.9'/>"
      "<atom id='h6' elementType='H' x3='2.0' y3='0.1' z3='0'/>";
  Phrases phrases;
  // The last argument drops the heavy bonds and the empty string before it adds none, so all nine
  // atoms arrive unconnected.
  const auto points = read_3d(records_of(ethanol_3d("", "", "", hydrogens, "", false), phrases), phrases);
  ASSERT_TRUE(points) << points.error();
  const Molecule& m = points->molecule;
  ASSERT_EQ(m.atom_count(), 3u);
  // Only the two heavy bonds remain, because the six hydrogens are folded away together with the
  // bonds found for them.
  EXPECT_EQ(m.bond_count(), 2u);
  // The formula shows that the folded hydrogens were not lost: three on C1, two on C2 and one on O
  // give H6.
  EXPECT_EQ(formula::formula(m).hill(), "C2H6O");
  EXPECT_EQ(
      points->notes.front(),
      "Read from the file's 3D coordinates: the drawing is laid out by Kelvane, the stereochemistry taken from the 3D "
      "positions.");
}

TEST(MrvPoints, CentreWithAStatedHydrogen) {
  // CHFClBr with its hydrogen as an atom, and with it only counted: both
  // give the centre the same configuration.
  const std::string heavy =
      "<atom id='a1' elementType='F' x3='-0.2133' y3='1.2359' z3='0.6565'/>"
      "<atom id='a2' elementType='C' hydrogenCount='1' x3='-0.0522' y3='0.1093' z3='-0.0822'/>"
      "<atom id='a3' elementType='Cl' x3='-1.3234' y3='-1.0490' z3='0.3050'/>"
      "<atom id='a4' elementType='Br' x3='1.6886' y3='-0.6656' z3='0.2632'/>";
  const std::string bonds =
      "<bond atomRefs2='a2 a1' order='1'/><bond atomRefs2='a2 a3' order='1'/>"
      "<bond atomRefs2='a2 a4' order='1'/>";
  // The carbon keeps hydrogenCount='1' here too, so its count and the hydrogen atom a5 describe
  // the same hydrogen. The bond to a5 comes last, which puts the hydrogen in the same place among
  // the neighbours in both files.
  const std::string with_atom = "<molecule><atomArray>" + heavy +
                                "<atom id='a5' elementType='H' x3='-0.0998' y3='0.3694' z3='-1.1425'/></atomArray>"
                                "<bondArray>" +
                                bonds + "<bond atomRefs2='a2 a5' order='1'/></bondArray></molecule>";
  const std::string counted =
      "<molecule><atomArray>" + heavy + "</atomArray><bondArray>" + bonds + "</bondArray></molecule>";
  std::vector<std::uint8_t> parities;
  // Parity has a meaning only relative to the order of the neighbours. Both files list F, Cl and
  // Br in the same order with the hydrogen at the end, so the two values can be compared directly.
  for (const std::string& xml : {with_atom, counted}) {
    Phrases phrases;
    const auto points = read_3d(records_of(xml, phrases), phrases);
    ASSERT_TRUE(points) << points.error();
    const auto& centres = points->stereochemistry.chiralities;
    ASSERT_EQ(centres.size(), 1u);
    // A counted hydrogen still takes a place, an empty one, so a centre with three heavy
    // neighbours has four entries either way.
    ASSERT_EQ(centres[0].neighbors.size(), 4u);
    EXPECT_FALSE(centres[0].neighbors[3]);  // the hydrogen, last as the bonds list it
    parities.push_back(centres[0].parity);
  }
  EXPECT_EQ(parities[0], parities[1]);
  // A mirror image (z negated) turns it round.
  std::string mirrored = counted;
  // `at` + 4 is the first character after the opening quote. A leading minus is erased and
  // otherwise one is inserted, so 0.6565 becomes -0.6565 and -0.0822 becomes 0.0822. The search
  // goes on from `at` + 1, so the same attribute is not found and flipped back.
  for (std::size_t at = mirrored.find("z3='"); at != std::string::npos; at = mirrored.find("z3='", at + 1)) {
    const std::size_t v = at + 4;
    if (mirrored[v] == '-')
      mirrored.erase(v, 1);
    else
      mirrored.insert(v, "-");
  }
  Phrases phrases;
  const auto mirror = read_3d(records_of(mirrored, phrases), phrases);
  ASSERT_TRUE(mirror);
  ASSERT_EQ(mirror->stereochemistry.chiralities.size(), 1u);
  // Negating one axis reflects the points, which swaps the handedness while the order of the
  // neighbours stays the same. Equal parities would mean that the positions were ignored.
  EXPECT_NE(mirror->stereochemistry.chiralities[0].parity, parities[0]);
}

TEST(MrvPoints, Refusals3D) {
  struct Case {
    std::string xml, message;
  };
  // Query symbols such as * and A get a different message from an unknown symbol such as Xx. An
  // order is trimmed before it is quoted, so a blank one shows as "". The second bond in the
  // double-bond case runs from a2 to a1 with another order and still counts as a repeat. In the
  // last case five ring atoms each need one double bond, and an odd number cannot be paired up.
  const Case cases[] = {
      {"<molecule><atomArray><atom id='a1' elementType='C' x3='0' y3='0' z3='0'/></atomArray>"
       "<molecule role='SuperatomSgroup' title='Ph'><atomArray/></molecule></molecule>",
       "this 3D Marvin file holds a contracted abbreviation; expand it in Marvin first."},
      {pair_3d("elementType='C'", "elementType='*'", ""), "atom a2 is not an element, which a 3D structure cannot hold."},
      {pair_3d("elementType='R'", "elementType='C'", ""), "atom a1 is not an element, which a 3D structure cannot hold."},
      {pair_3d("elementType='C'", "elementType='A'", ""), "atom a2 is not an element, which a 3D structure cannot hold."},
      {pair_3d("elementType='C'", "elementType='Xx'", ""), "atom a2 has an element Kelvane does not know: \"Xx\""},
      {"<molecule><atomArray><atom id='a1' elementType='C' x3='0' y3='0' z3='0'/></atomArray>"
       "<bondArray><bond atomRefs2='a1 a7'/></bondArray></molecule>",
       "a bond names atom a7, which the file never defines"},
      // What the points cannot stand in for: an order word that names no
      // order, an atom reusing an id (it would take the other's bonds), a
      // bond to itself or a second bond between two atoms.
      {pair_3d("elementType='C'", "elementType='O'", "order='X'"), "bond b1 has an order Kelvane cannot read: \"X\""},
      {pair_3d("elementType='C'", "elementType='O'", "order='9'"), "bond b1 has an order Kelvane cannot read: \"9\""},
      {pair_3d("elementType='C'", "elementType='O'", "order='2.0'"),
       "bond b1 has an order Kelvane cannot read: \"2.0\""},
      {pair_3d("elementType='C'", "elementType='O'", "order=' '"), "bond b1 has an order Kelvane cannot read: \"\""},
      {"<molecule><atomArray><atom id='a1' elementType='C' x3='0' y3='0' z3='0'/>"
       "<atom id='a1' elementType='Cl' x3='1.8' y3='0' z3='0'/></atomArray></molecule>",
       "atom id a1 is used twice in one molecule"},
      {"<molecule><atomArray><atom id='a1' elementType='C' x3='0' y3='0' z3='0'/></atomArray><bondArray>"
       "<bond id='b4' atomRefs2='a1 a1' order='1'/></bondArray></molecule>",
       "bond b4 could not be made"},
      {"<molecule><atomArray><atom id='a1' elementType='C' x3='0' y3='0' z3='0'/>"
       "<atom id='a2' elementType='O' x3='1.2' y3='0' z3='0'/></atomArray><bondArray>"
       "<bond atomRefs2='a1 a2' order='1'/><bond atomRefs2='a2 a1' order='2'/></bondArray></molecule>",
       "atoms a2 and a1 are bonded twice"},
      // Aromatic bonds that no Kekule structure fits: a pyrrole without its
      // N-H.
      {"<molecule><atomArray><atom id='a1' elementType='C' x3='0' y3='0' z3='0'/>"
       "<atom id='a2' elementType='C' x3='1.4' y3='0' z3='0'/><atom id='a3' elementType='C' x3='1.8' y3='1.3' z3='0'/>"
       "<atom id='a4' elementType='N' x3='0.7' y3='2.1' z3='0'/><atom id='a5' elementType='C' x3='-0.4' y3='1.3' z3='0'/>"
       "</atomArray><bondArray><bond atomRefs2='a1 a2' order='A'/><bond atomRefs2='a2 a3' order='A'/>"
       "<bond atomRefs2='a3 a4' order='A'/><bond atomRefs2='a4 a5' order='A'/><bond atomRefs2='a5 a1' order='A'/>"
       "</bondArray></molecule>",
       "atom a5: the aromatic atoms cannot be given alternating single and double bonds"},
  };
  for (const Case& c : cases) {
    Phrases phrases;
    const auto points = read_3d(records_of(c.xml, phrases), phrases);
    // Shows the XML on failure, since several cases differ only inside it. ASSERT is needed
    // because error() may only be called on a result that failed.
    ASSERT_FALSE(points) << c.xml;
    EXPECT_EQ(points.error(), c.message);
  }
}

// Only the coordinates are set, as the measuring tests need nothing else. The tests index
// atom_ids() by the order of this list.
Molecule placed_atoms(const std::vector<std::pair<double, double>>& at) {
  Molecule m;
  for (const auto& [x, y] : at) {
    Atom a;
    a.x = x;
    a.y = y;
    m.add_atom(a);
  }
  return m;
}

TEST(MrvPoints, Extent) {
  Molecule m = placed_atoms({{1, 2}, {-3, 5}, {4, -1}});
  const std::vector<AtomId> ids = m.atom_ids();
  // The limits come from different atoms: the second gives min_x -3 and max_y 5, the third max_x 4
  // and min_y -1.
  const auto e = extent(m, ids);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->min_x, -3);
  EXPECT_EQ(e->min_y, -1);
  EXPECT_EQ(e->max_x, 4);
  EXPECT_EQ(e->max_y, 5);
  // Takes away the atom that held min_x, so the limit moves to 1, the smaller x of the two left.
  // `ids` still names the removed atom, which is the case being tested.
  m.remove_atom(ids[1]);
  EXPECT_EQ(extent(m, ids)->min_x, 1);  // the removed atom is skipped
  // With no live atom among the ids there is no extent at all, rather than a box of zeros that
  // would look like a real position. An empty list gives the same.
  EXPECT_FALSE(extent(m, {ids[1]}));
  EXPECT_FALSE(extent(m, {}));
}

TEST(MrvPoints, ArrowBetween) {
  // Reactants from x 0 to 50, products from `start`.
  const auto arrow_to = [](double start) {
    // Reactants span y -10 to 10 and products 20 to 40, so their middles are 0 and 30 and the
    // arrow is expected level at 15.
    const Molecule m = placed_atoms({{0, -10}, {50, 10}, {start, 20}, {start + 30, 40}});
    const auto ids = m.atom_ids();
    const Roles roles = {{Role::Reactant, {ids[0], ids[1]}}, {Role::Product, {ids[2], ids[3]}}};
    return arrow_between(m, roles);
  };
  // The tail is 19.2 past the reactants: 50 + 19.2 = 69.2. Ending 19.2 before products at 60 would
  // put the head at 40.8, behind the tail, so the arrow gets a length of 19.2 instead and ends at
  // 88.4.
  const auto near = arrow_to(60);
  ASSERT_TRUE(near);
  EXPECT_DOUBLE_EQ(near->x1, 69.2);
  EXPECT_DOUBLE_EQ(near->x2, 88.4);
  EXPECT_DOUBLE_EQ(near->y1, 15.0);
  EXPECT_DOUBLE_EQ(near->y2, 15.0);
  EXPECT_EQ(near->kind, ArrowKind::Forward);
  // Here there is room: the tail stays at 69.2 and the head stops 19.2 before the products, at 200
  // - 19.2 = 180.8.
  const auto far = arrow_to(200);
  ASSERT_TRUE(far);
  EXPECT_DOUBLE_EQ(far->x1, 69.2);
  EXPECT_DOUBLE_EQ(far->x2, 180.8);

  // Reactants alone give no second side to point at, so no arrow is made.
  const Molecule m = placed_atoms({{0, 0}});
  EXPECT_FALSE(arrow_between(m, {{Role::Reactant, m.atom_ids()}}));
}

// The roles hold atom ids of `m`, so the two belong together: the ids mean nothing in another
// molecule.
struct Scheme {
  Molecule m;
  Roles roles;
};

// Separate structures from SMILES, all atoms at the origin, with roles.
Scheme scheme(const std::vector<std::pair<Role, std::string>>& parts) {
  // Every structure is copied into one molecule, but none is bonded to another. The roles keep the
  // order of `parts`, which lets the tests find a structure again by its index.
  Scheme s;
  for (const auto& [role, smiles] : parts) {
    const auto read = smiles::read(smiles);
    EXPECT_TRUE(read);
    std::vector<AtomId> atoms;
    // Maps the ids of the molecule just read to those given out by `s.m`. Both molecules number
    // their own atoms, so bonds copied with the old ids could join the wrong ones.
    std::map<AtomId, AtomId> to;
    for (const AtomId a : read->atom_ids()) {
      Atom atom = *read->atom(a);
      // Putting all atoms on one point means that any sensible position seen later was made by the
      // layout.
      atom.x = atom.y = 0;
      to[a] = s.m.add_atom(atom);
      atoms.push_back(to[a]);
    }
    for (const BondId b : read->bond_ids()) {
      const Bond& bond = *read->bond(b);
      s.m.add_bond(to[bond.first], to[bond.second], bond.order);
    }
    s.roles.emplace_back(role, atoms);
  }
  return s;
}

TEST(MrvPoints, RowWithoutReaction) {
  Scheme s = scheme({{Role::Standalone, "CCCC"}, {Role::Standalone, "C1CCCCC1"}});
  std::vector<Annotation> annotations;
  // The last argument says that this is no reaction, so the structures are only set side by side,
  // with no plus or arrow.
  lay_out_flat(s.m, annotations, s.roles, false);
  EXPECT_TRUE(annotations.empty());
  const auto a = extent(s.m, s.roles[0].second), b = extent(s.m, s.roles[1].second);
  ASSERT_TRUE(a && b);
  EXPECT_NEAR(a->min_x, 0.0, 1e-9);
  // The gap of 38.4 is twice the 19.2 bond length checked below.
  EXPECT_NEAR(b->min_x, a->max_x + 38.4, 1e-9);
  // Lowest plus highest y being zero means that the structure is centred on the line y = 0,
  // whatever its height.
  EXPECT_NEAR(a->min_y + a->max_y, 0.0, 1e-9);
  EXPECT_NEAR(b->min_y + b->max_y, 0.0, 1e-9);
  // The clean-up ran: bonds are standard.
  const Bond& bond = *s.m.bond(s.m.bond_ids()[0]);
  EXPECT_NEAR(std::hypot(s.m.atom(bond.first)->x - s.m.atom(bond.second)->x,
                         s.m.atom(bond.first)->y - s.m.atom(bond.second)->y),
              19.2, 0.5);
}

TEST(MrvPoints, ReactionScheme) {
  Scheme s = scheme({{Role::Reactant, "CCO"},
                     {Role::Reactant, "CC(=O)O"},
                     {Role::Agent, "OS(=O)(=O)O"},
                     {Role::Product, "CCOC(C)=O"}});
  std::vector<Annotation> annotations;
  lay_out_flat(s.m, annotations, s.roles, true);
  const auto r1 = extent(s.m, s.roles[0].second), r2 = extent(s.m, s.roles[1].second);
  const auto agent = extent(s.m, s.roles[2].second), p = extent(s.m, s.roles[3].second);
  ASSERT_TRUE(r1 && r2 && agent && p);
  // Two reactants need one plus between them and the reaction one arrow. The plus comes first, and
  // the lines below rely on that order.
  ASSERT_EQ(annotations.size(), 2u);
  // get_if gives null if the annotation is of another kind, which the assertion below catches
  // before either pointer is used.
  const auto* plus = std::get_if<annotation::Text>(&annotations[0]);
  const auto* arrow = std::get_if<annotation::Arrow>(&annotations[1]);
  ASSERT_TRUE(plus && arrow);

  EXPECT_NEAR(r1->min_x, 0.0, 1e-9);
  // 19.2 is half of the 38.4 gap between the reactants, so the plus sits midway.
  EXPECT_NEAR(plus->x, r1->max_x + 19.2, 1e-9);
  EXPECT_EQ(plus->y, 0.0);
  EXPECT_EQ(plus->text, "+");
  EXPECT_EQ(plus->align, Align::Center);
  EXPECT_EQ(plus->role, TextRole::Caption);
  EXPECT_NEAR(r2->min_x, r1->max_x + 38.4, 1e-9);
  EXPECT_NEAR(r2->min_y + r2->max_y, 0.0, 1e-9);

  EXPECT_NEAR(arrow->x1, r2->max_x + 19.2, 1e-9);
  EXPECT_EQ(arrow->y1, 0.0);
  EXPECT_EQ(arrow->y2, 0.0);
  // The arrow is long enough for the agent above it but at least 76.8, with another 19.2 added. An
  // agent 50 wide would thus give 76.8 + 19.2 = 96, and one 100 wide 119.2.
  const double length = std::max(76.8, agent->max_x - agent->min_x);
  EXPECT_NEAR(arrow->x2, arrow->x1 + length + 19.2, 1e-9);
  EXPECT_EQ(arrow->kind, ArrowKind::Forward);
  // The agent sits above the arrow, left-aligned with its tail.
  EXPECT_NEAR(agent->min_x, arrow->x1, 1e-9);
  // The bottom of the agent is its largest y, as y grows downwards, so a negative value lies above
  // the arrow at y = 0.
  EXPECT_NEAR(agent->max_y, -15.36, 1e-9);
  EXPECT_NEAR(p->min_x, arrow->x2 + 19.2, 1e-9);
  EXPECT_NEAR(p->min_y + p->max_y, 0.0, 1e-9);
}

// One-atom structures have no width, which makes the numbers exact: the carbon is at 0, the tail
// at 19.2, the head at 19.2 + 96 = 115.2 and the oxygen at 134.4.
TEST(MrvPoints, ReactionWithoutAgents) {
  Scheme s = scheme({{Role::Reactant, "C"}, {Role::Product, "O"}, {Role::Standalone, "N"}});
  std::vector<Annotation> annotations;
  lay_out_flat(s.m, annotations, s.roles, true);
  // The arrow is the only annotation: the standalone structure takes part in the row but gets no
  // plus.
  ASSERT_EQ(annotations.size(), 1u);
  const auto& arrow = std::get<annotation::Arrow>(annotations[0]);
  EXPECT_NEAR(arrow.x1, 19.2, 1e-9);
  EXPECT_NEAR(arrow.x2 - arrow.x1, 96.0, 1e-9);
  EXPECT_NEAR(s.m.atom(s.roles[1].second[0])->x, arrow.x2 + 19.2, 1e-9);
}

}  // namespace
}  // namespace kelvane::formats::mrv
