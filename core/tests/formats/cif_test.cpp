/*
 * Reads whole CIF texts and checks the molecule as SMILES, the notes, the name, or the exact
 * wording of a refusal. The texts are joined from fragments that each end in a line break: a block
 * header, the cell, the operations, the site columns and then the rows. Order matters there, since
 * a column added after the first row would end the loop. The last tests leave the text reader
 * aside and check the cell matrix by its geometry, and the symmetry completion against a slower
 * procedure that must give the same sites in the same order.
 */
#include "formats/cif.h"

#include <cmath>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "formats/smiles.h"
#include "text/text.h"

namespace kelvane::formats::cif {
namespace {

// The cell of the fractional fixtures, and its lines.
const std::string kMonoclinic =
    "_cell_length_a 8\n_cell_length_b 9\n_cell_length_c 10\n"
    "_cell_angle_alpha 90\n_cell_angle_beta 105\n_cell_angle_gamma 90\n";

// The identity is listed along with the inversion.
const std::string kInversion = "loop_\n_symmetry_equiv_pos_as_xyz\n'x, y, z'\n'-x, -y, -z'\n";

// Ends before the first row so that a test can add columns of its own, such as occupancy or a
// disorder group. sites_of reads its rows by this order: symbol second, then x, y and z.
const std::string kSiteColumns =
    "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n";

// Half an ethane on the inversion centre at the origin of the monoclinic cell.
const std::string kEthaneSites =
    "C1 C 0.09563 0.00000 0.00000\n"
    "H1 H 0.14104 0.11419 0.00000\n"
    "H2 H 0.17085 -0.05709 0.09214\n"
    "H3 H 0.11123 -0.05709 -0.09214\n";

// The extra lines land between the block header and the cell, so they belong to the same block.
// They must end in a line break, or the first cell tag would run into them.
std::string ethane_half(std::string_view extra = "") {
  return fmt::format("data_ethane_half\n{}{}{}{}{}", extra, kMonoclinic, kInversion, kSiteColumns, kEthaneSites);
}

// Water in Cartesian coordinates, elements from the labels.
const std::string kWater =
    "loop_\n_atom_site_label\n_atom_site_Cartn_x\n_atom_site_Cartn_y\n_atom_site_Cartn_z\n"
    "O1 0 0 0\nH1 0.95720 0 0\nH2 -0.23999 0.92663 0\n";

// A molecule that cannot be written gives a marker text instead of stopping the test, so the
// comparison at the caller fails and shows it. Trimming takes off white space around the written
// SMILES.
std::string smiles_of(const coords3d::LoadedPoints& read) {
  const auto written = smiles::write(read.molecule);
  if (!written) return "(not written)";
  return std::string(text::trim(*written));
}

// Both spellings of the operations tag must lead to the same result. None of the four sites lies
// on the inversion centre, so each gains one copy and four become eight.
TEST(ReadCif, HalfMoleculeIsCompleted) {
  for (const std::string_view tag : {"_symmetry_equiv_pos_as_xyz", "_space_group_symop_operation_xyz"}) {
    SCOPED_TRACE(tag);
    std::string text = ethane_half("_chemical_name_common ' ethane '\n_chemical_formula_sum 'C H3'\n");
    // 26 is the length of the tag being replaced. The first round swaps it for itself and so tests
    // the fixture unchanged.
    text.replace(text.find("_symmetry_equiv_pos_as_xyz"), 26, tag);
    const auto read = cif::read(text);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(smiles_of(*read), "CC");
    // Half the molecule's formula (Z' = 0.5) matches what was read.
    EXPECT_EQ(read->notes,
              std::vector<std::string>{"Symmetry completed the molecule: 8 atoms from 4 in the asymmetric unit."});
    ASSERT_EQ(read->names.size(), 1u);
    // The name hangs on the id of the molecule's first atom, and the blanks inside the quotes are
    // gone.
    EXPECT_EQ(read->names[0].first, read->molecule.atom_ids().front());
    EXPECT_EQ(read->names[0].second, "ethane");
  }
}

TEST(ReadCif, FormulaCheck) {
  struct Case {
    std::string text;
    std::string note;  // empty when the formulas match
  };
  // The formula from the file is quoted with its outer blanks trimmed, while the one counted from
  // the atoms is written without spaces.
  const std::string nitrogen = "The file gives the formula C H3 N, and the atoms read make C2H6: check the structure.";
  // Each hydrogen is 0.58312 times the square root of 3, or 1.01, from the nitrogen. No column
  // states a charge; the plus sign in the expected note comes from the reading.
  const std::string ammonium =
      "loop_\n_atom_site_type_symbol\n_atom_site_Cartn_x\n_atom_site_Cartn_y\n_atom_site_Cartn_z\n"
      "N 0 0 0\nH 0.58312 0.58312 0.58312\nH 0.58312 -0.58312 -0.58312\nH -0.58312 0.58312 -0.58312\n"
      "H -0.58312 -0.58312 0.58312\n";
  const std::string carbons =
      "loop_\n_atom_site_type_symbol\n_atom_site_Cartn_x\n_atom_site_Cartn_y\n_atom_site_Cartn_z\n"
      "C 0 0 0\nC 1.54 0 0\n";
  // Formulas are compared by ratio, since a file may count half a molecule or several. C4 H12
  // against C2H6 scales by a half and 12 hydrogens become 6, which matches. C H2 scales by 2 and
  // gives 4 hydrogens, not 6, which does not. O0.5 H also scales by 2 and becomes water.
  const Case cases[] = {
      {ethane_half("_chemical_formula_sum 'C2 H6'\n"), ""},
      {ethane_half("_chemical_formula_sum 'C4 H12'\n"), ""},
      {ethane_half("_chemical_formula_sum ' C H3 N '\n"), nitrogen},
      {ethane_half("_chemical_formula_sum 'C H2'\n"), "The file gives the formula C H2, and the atoms read make C2H6: check the structure."},
      // Unreadable or absent sums are not checked.
      {ethane_half("_chemical_formula_sum 'C H3-'\n"), ""},
      {ethane_half("_chemical_formula_sum ?\n"), ""},
      // Without carbon any element serves as the reference.
      {"data_a\n_chemical_formula_sum 'O0.5 H'\n" + std::string(kWater), ""},
      {"data_a\n_chemical_formula_sum 'O H'\n" + std::string(kWater),
       "The file gives the formula O H, and the atoms read make H2O: check the structure."},
      // The charge of the ion read is no element count.
      {"data_a\n_chemical_formula_sum 'H4 N'\n" + ammonium, ""},
      {"data_a\n_chemical_formula_sum 'N'\n" + ammonium,
       "The file gives the formula N, and the atoms read make H4N+: check the structure."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = cif::read(c.text);
    ASSERT_TRUE(read) << read.error();
    // Only the last note is examined, because the note on symmetry completion may stand before it.
    // A case with an empty note thus demands that no formula note closes the list.
    const bool noted = !read->notes.empty() && read->notes.back().starts_with("The file gives the formula");
    EXPECT_EQ(noted ? read->notes.back() : "", c.note);
  }
  // A reading without hydrogens has said so: no formula note follows.
  const auto bare = cif::read("data_a\n_chemical_formula_sum 'C2 H6'\n" + carbons);
  ASSERT_TRUE(bare) << bare.error();
  ASSERT_FALSE(bare->notes.empty());
  // A formula note would come after this one, so finding the hydrogen note last shows that the
  // check was not made.
  EXPECT_NE(bare->notes.back().find("no hydrogen atoms"), std::string::npos);
}

// Ethanol in a cubic cell of 10, with a second place for its hydroxyl group
// (O3B, H4B) that sits on a hydrogen of C2: read together, the two parts
// would put atoms in one spot.
std::string ethanol(bool disorder_column, const std::vector<std::string>& occupancy,
                    const std::vector<std::string>& group) {
  // The first nine rows are one whole ethanol and the last two the second hydroxyl. The length of
  // occupancy decides how many rows are written: nine leave the second place out, eleven include
  // it. With both in, O3B lies only 0.34 from H5. When the disorder column is on, group needs an
  // entry for each row written.
  const char* const rows[] = {
      "C1 C 0.30000 0.30000 0.30000",  "C2 C 0.45200 0.30000 0.30000",  "O3 O 0.49973 0.43480 0.30000",
      "H4 H 0.59573 0.43480 0.30000",  "H5 H 0.48838 0.24863 0.38898",  "H6 H 0.48838 0.24863 0.21102",
      "H7 H 0.26362 0.35137 0.21102",  "H8 H 0.26362 0.19725 0.30000",  "H9 H 0.26362 0.35137 0.38898",
      "O3B O 0.49973 0.23260 0.41674", "H4B H 0.59573 0.23260 0.41674",
  };
  // The identity is listed so that no note about absent operations appears; the tests compare the
  // whole list of notes.
  std::string text =
      "data_ethanol\n_cell_length_a 10\n_cell_length_b 10\n_cell_length_c 10\n"
      "loop_\n_symmetry_equiv_pos_as_xyz\nx,y,z\n" +
      std::string(kSiteColumns) + "_atom_site_occupancy\n";
  if (disorder_column) text += "_atom_site_disorder_group\n";
  for (std::size_t k = 0; k < occupancy.size(); ++k) {
    text += fmt::format("{} {}", rows[k], occupancy[k]);
    if (disorder_column) text += " " + group[k];
    text += "\n";
  }
  return text;
}

TEST(ReadCif, DisorderAndOccupancy) {
  const std::vector<std::string> whole(9, "1");
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> notes;
  };
  // In the first case the rows marked as unknown, not applicable, 1 or -1 stay, and the last two
  // leave, which gives the count of 2. In the second only 0.98 and 0.5 count as partial: 0.99
  // passes as whole, 1(2) is read as 1, and an occupancy not given is taken as full.
  const Case cases[] = {
      {"minor part left out; the partial occupancy of the major part goes unsaid",
       ethanol(true, {"1", "1", "0.7", "0.7", "1", "1", "1", "1", "1", "0.3", "0.3"},
               {".", "?", "1", "-1", " . ", ".", ".", ".", ".", "2", "''"}),
       {"The structure is disordered: the major part was read and 2 atoms of the minor part were left out."}},
      {"0.99 is whole, 0.98 is not", ethanol(false, {"0.98", "0.99", "1", "1", "1(2)", "?", ".", "0.5", "1"}, {}),
       {"2 atoms are only partly occupied in the crystal; they were read as whole atoms."}},
      // A file without the disorder column has no minor part.
      {"no disorder column", ethanol(false, whole, {}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto read = cif::read(c.text);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(smiles_of(*read), "CCO");
    // The full list is compared, so a surplus note fails the test too. That is how the first case
    // shows that the 0.7 occupancies raise nothing.
    EXPECT_EQ(read->notes, c.notes);
  }
  // The minor part, read as well, collides with the major part.
  EXPECT_FALSE(cif::read(ethanol(false, std::vector<std::string>(11, "1"), {})));
}

// Only the flag tells the dummy apart: its symbol is C and its position is complete, so it would
// otherwise be read as a carbon. It must be gone before the atoms are counted, as the note still
// says 4. The flags d and calc keep their atoms.
TEST(ReadCif, CalculatedDummiesAreSkipped) {
  const std::string text = "data_d\n" + std::string(kMonoclinic) + kInversion + std::string(kSiteColumns) +
                           "_atom_site_calc_flag\n"
                           "C1 C 0.09563 0.00000 0.00000 d\n"
                           "H1 H 0.14104 0.11419 0.00000 calc\n"
                           "H2 H 0.17085 -0.05709 0.09214 d\n"
                           "H3 H 0.11123 -0.05709 -0.09214 d\n"
                           "X1 C 0.5 0.5 0.5 DUM\n";
  const auto read = cif::read(text);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(smiles_of(*read), "CC");
  EXPECT_EQ(read->notes,
            std::vector<std::string>{"Symmetry completed the molecule: 8 atoms from 4 in the asymmetric unit."});
}

// The text has no unit cell either, and Cartesian columns need none. The operations it does list
// must leave no trace, neither in the atoms nor in the notes.
TEST(ReadCif, CartesianInputIsReadAsItIs) {
  // The operations are not applied to Cartesian positions: an inversion would
  // add a second water bonded to the first.
  const auto read = cif::read("data_water\n" + std::string(kInversion) + std::string(kWater));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(smiles_of(*read), "O");
  EXPECT_TRUE(read->notes.empty());
  ASSERT_EQ(read->names.size(), 1u);
  // Without any chemical name the title falls back to the name of the block, here from data_water.
  EXPECT_EQ(read->names[0].second, "water");
}

// Operations count only when they stand in a loop. The single value in the second case is a valid
// inversion, yet it is treated like no operations at all.
TEST(ReadCif, OperationsNotListed) {
  const std::string no_ops = "The file lists no symmetry operations, so the asymmetric unit was read as it is.";
  const std::string sites = std::string(kSiteColumns) + std::string(kEthaneSites);
  const struct {
    const char* what;
    std::string symmetry;
  } cases[] = {
      {"none", ""},
      {"single value", "_symmetry_equiv_pos_as_xyz '-x,-y,-z'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto read = cif::read("data_m\n" + std::string(kMonoclinic) + c.symmetry + sites);
    ASSERT_TRUE(read) << read.error();
    ASSERT_FALSE(read->notes.empty());
    EXPECT_EQ(read->notes.front(), no_ops);
    // Four sites give a count of one because the hydrogens on the carbon are not counted as atoms.
    // A completed molecule would have two carbons.
    EXPECT_EQ(read->molecule.atom_count(), 1u);
  }
}

TEST(ReadCif, TitleAndSeveralStructures) {
  const std::string water = std::string(kWater);
  // data_global has no atom positions, so it does not count as a structure: the note says 2 and
  // the reading starts at data_first.
  const auto two = cif::read(
      "data_global\n_journal_name_full 'Acta'\n"
      "data_first\n_chemical_name_common ?\n_chemical_name_systematic oxidane\n" +
      water + "data_second\n_chemical_name_common water\n" + water);
  ASSERT_TRUE(two) << two.error();
  EXPECT_EQ(two->notes, std::vector<std::string>{"The file holds 2 structures; the first was read."});
  // A common name of "?" does not fall back to the systematic name.
  ASSERT_EQ(two->names.size(), 1u);
  EXPECT_EQ(two->names[0].second, "first");

  // The systematic name serves only when the common name's tag is absent, and it goes before the
  // block name x.
  const auto systematic = cif::read("data_x\n_chemical_name_systematic ' oxidane '\n" + water);
  ASSERT_TRUE(systematic);
  ASSERT_EQ(systematic->names.size(), 1u);
  EXPECT_EQ(systematic->names[0].second, "oxidane");
  // Values before any block have no block name to fall back on.
  const auto unnamed = cif::read("_chemical_name_common .\n" + water);
  ASSERT_TRUE(unnamed);
  EXPECT_TRUE(unnamed->names.empty());
}

TEST(ReadCif, Refusals) {
  // One such tag anywhere refuses the whole file. The cases put it in the only block, in a block
  // after a complete ethane and in a loop before one, so a readable structure elsewhere does not
  // save the file.
  const std::string macromolecular =
      "this is a macromolecular CIF (mmCIF, the Protein Data Bank's format). Kelvane reads small-molecule CIF; open a "
      "protein in the 3D viewer from its PDB entry instead.";
  // The case with the open text field expects this message because the lone semicolon swallows the
  // complete ethane after it: none of those lines starts with a semicolon to close the field.
  const std::string no_positions = "it has no atom positions (_atom_site_fract_x).";
  // A length that is absent and one given as ? are treated alike, while text that is not a number
  // gets a message naming the tag and quoting the value.
  const std::string no_cell = "it has no unit cell (_cell_length_a, _b, _c).";
  // Angles of 30 and 30 cannot close with the third at its default of 90. One minus the squared
  // cosines of the three angles, plus twice their product, is 1 - 0.75 - 0.75 - 0 + 0 = -0.5, and
  // a real cell needs a positive value.
  const std::string impossible = "its unit cell is not a real cell (check the lengths and angles).";
  const std::string no_atoms = "it lists no atoms.";
  // In the salt case the two ions are half a body diagonal apart, 4.12 times 0.866 or 3.57. Each
  // has eight such neighbours of the other kind, so bonding never comes to an end.
  const std::string network =
      "it is an extended network (a polymer or a salt lattice) rather than discrete molecules, so it has no molecule "
      "to draw.";
  const std::string ethane = ethane_half();
  // Has no header and no cell, so that each cell case can put its own lines in front.
  const std::string sites = std::string(kInversion) + std::string(kSiteColumns) + std::string(kEthaneSites);
  // One operation more than the limit of 192. All of them can be read, so the count alone is the
  // reason for the refusal.
  std::string many_ops = "loop_\n_symmetry_equiv_pos_as_xyz\n";
  for (int k = 0; k < 193; ++k) many_ops += fmt::format("'x+{}/1000,y,z'\n", k);
  // Translations 1.5 apart along a: every copy bonds to the last, so the
  // copies would never end.
  std::string endless = "data_x\n_cell_length_a 288\n_cell_length_b 9\n_cell_length_c 10\n"
                        "loop_\n_symmetry_equiv_pos_as_xyz\n";
  // 192 operations are just allowed. They divide the edge of 288 into steps of 1.5, and the last
  // copy is again 1.5 from the first one in the next cell.
  for (int k = 0; k < 192; ++k) endless += fmt::format("'x+{}/192,y,z'\n", k);
  endless += kSiteColumns + "C1 C 0.5 0.5 0.5\n";
  std::string binary = "data_";
  // 37 is odd and so shares no factor with 256, which makes k * 37 % 256 run through every byte
  // value once, zero included. Appending character by character keeps the zero byte, where a C
  // string would end at it.
  for (int k = 0; k < 256; ++k) binary += static_cast<char>(k * 37 % 256);
  struct Case {
    const char* what;
    std::string text;
    std::string message;
  };
  // Messages quote what the user can find in the file: the text of an operation, the values of a
  // short row, or an atom's label. Without a label the symbol stands in, as in "the atom C has no
  // position", and the two clashing carbons are numbered C1 and C2. An unreadable operation or
  // short row refuses the file rather than being skipped, since the result would look complete and
  // lack atoms.
  const Case cases[] = {
      {"dotted atom-site tags", "data_1abc\nloop_\n_atom_site.group_PDB\n_atom_site.Cartn_x\nATOM 1.0\n", macromolecular},
      {"entity", ethane + "data_more\n_entity_poly.type polypeptide\n", macromolecular},
      {"pdbx", "loop_\n_pdbx_struct_oper_list.id\n1\n" + ethane, macromolecular},
      {"nothing", "", no_positions},
      {"no sites", "data_x\n_cell_length_a 5\n", no_positions},
      {"binary junk", binary, no_positions},
      {"a text field that never ends", "data_x\n;\n" + ethane, no_positions},
      {"y column missing",
       "data_x\n" + std::string(kMonoclinic) + "loop_\n_atom_site_fract_x\n_atom_site_fract_z\n0 0\n",
       "its atom positions are missing a coordinate column."},
      {"Cartesian z missing", "data_x\nloop_\n_atom_site_cartn_x\n_atom_site_cartn_y\n_atom_site_fract_z\n0 0 0\n",
       "its atom positions are missing a coordinate column."},
      {"no lengths", "data_x\n" + sites, no_cell},
      {"length not given", "data_x\n_cell_length_a 8\n_cell_length_b ?\n_cell_length_c 10\n" + sites, no_cell},
      {"length zero", "data_x\n_cell_length_a 0\n_cell_length_b 9\n_cell_length_c 10\n" + sites, impossible},
      {"length negative", "data_x\n_cell_length_a 8\n_cell_length_b -9\n_cell_length_c 10\n" + sites, impossible},
      {"angles that close no cell", "data_x\n_cell_length_a 8\n_cell_length_b 9\n_cell_length_c 10\n"
                                    "_cell_angle_alpha 30\n_cell_angle_beta 30\n" + sites, impossible},
      {"gamma zero", "data_x\n_cell_length_a 8\n_cell_length_b 9\n_cell_length_c 10\n_cell_angle_gamma 0\n" + sites,
       impossible},
      // A full turn leaves w a rounding error from 0, and the cell flat.
      {"gamma a full turn",
       "data_x\n_cell_length_a 8\n_cell_length_b 9\n_cell_length_c 10\n_cell_angle_gamma 360\n" + sites, impossible},
      {"beta a straight angle", "data_x\n_cell_length_a 8\n_cell_length_b 9\n_cell_length_c 10\n_cell_angle_beta 180\n" +
                                    sites, impossible},
      {"alpha negative", "data_x\n_cell_length_a 8\n_cell_length_b 9\n_cell_length_c 10\n_cell_angle_alpha -90\n" +
                             sites, impossible},
      // So long a cell pulls the molecule apart into atoms (or overflows).
      {"length past any crystal's", "data_x\n_cell_length_a 1e308\n_cell_length_b 9\n_cell_length_c 10\n" + sites,
       impossible},
      {"length of a million", "data_x\n_cell_length_a 8\n_cell_length_b 1e6\n_cell_length_c 10\n" + sites,
       impossible},
      {"angle not a number", "data_x\n_cell_length_a 8\n_cell_length_b 9\n_cell_length_c 10\n_cell_angle_beta abc\n" +
                                 sites, "its unit cell angle _cell_angle_beta is not a number: \"abc\"."},
      {"length not a number", "data_x\n_cell_length_a 8\n_cell_length_b 9,5\n_cell_length_c 10\n" + sites,
       "its unit cell length _cell_length_b is not a number: \"9,5\"."},
      // A skipped operation would leave half the molecule.
      {"operation unreadable", "data_x\n" + std::string(kMonoclinic) +
                                   "loop_\n_symmetry_equiv_pos_as_xyz\n'x,y,z'\n'-x,-y,-z,'\n" + kSiteColumns +
                                   std::string(kEthaneSites),
       "its symmetry operation \"-x,-y,-z,\" cannot be read."},
      {"operation of two parts", "data_x\n" + std::string(kMonoclinic) +
                                     "loop_\n_space_group_symop_operation_xyz\n'x, y'\n" + kSiteColumns +
                                     std::string(kEthaneSites),
       "its symmetry operation \"x, y\" cannot be read."},
      // Dividing by zero would send the copies to infinity; a matrix that
      // folds space flat would stack them on each other.
      {"operation dividing by zero", "data_x\n" + std::string(kMonoclinic) +
                                         "loop_\n_symmetry_equiv_pos_as_xyz\n'x,y,z'\n'1/0+x,y,z'\n" + kSiteColumns +
                                         std::string(kEthaneSites),
       "its symmetry operation \"1/0+x,y,z\" cannot be read."},
      {"operation folding space", "data_x\n" + std::string(kMonoclinic) +
                                      "loop_\n_symmetry_equiv_pos_as_xyz\n'x,y,z'\n'x, x, z'\n" + kSiteColumns +
                                      std::string(kEthaneSites),
       "its symmetry operation \"x, x, z\" cannot be read."},
      {"operation not given", "data_x\n" + std::string(kMonoclinic) +
                                  "loop_\n_space_group_symop_id\n_space_group_symop_operation_xyz\n1 x,y,z\n2 ?\n" +
                                  kSiteColumns + std::string(kEthaneSites),
       "its symmetry operation \"?\" cannot be read."},
      {"operation row short", "data_x\n" + std::string(kMonoclinic) +
                                  "loop_\n_space_group_symop_id\n_space_group_symop_operation_xyz\n1 x,y,z\n2\n" +
                                  kSiteColumns + std::string(kEthaneSites),
       "its symmetry operations end with a row that is short of values: \"2\"."},
      // The last atom one value short would be dropped.
      {"atom row short", "data_x\n" + std::string(kMonoclinic) + kInversion + kSiteColumns +
                             std::string(kEthaneSites) + "H4 H 0.1 0.2\n",
       "its atom list ends with a row that is short of values: \"H4 H 0.1 0.2\"."},
      {"no rows", "data_x\n" + std::string(kMonoclinic) + kSiteColumns + "_cell_length_c 10\n", no_atoms},
      {"every row skipped",
       "data_x\n" + std::string(kMonoclinic) + kSiteColumns + "_atom_site_disorder_group\nC1 C 0 0 0 2\n", no_atoms},
      {"unknown element", "data_x\n" + std::string(kMonoclinic) + kSiteColumns + "C1 Xx 0 0 0\n",
       "the atom \"Xx\" is not an element Kelvane knows."},
      {"no element column", "data_x\nloop_\n_atom_site_cartn_x\n_atom_site_cartn_y\n_atom_site_cartn_z\n0 0 0\n",
       "the atom \"\" is not an element Kelvane knows."},
      {"position not given", "data_x\n" + std::string(kMonoclinic) + kSiteColumns + "C1 C 0 ? 0\n",
       "the atom C1 has no position."},
      {"position without a label",
       "data_x\nloop_\n_atom_site_type_symbol\n_atom_site_cartn_x\n_atom_site_cartn_y\n_atom_site_cartn_z\nC 0 0 .\n",
       "the atom C has no position."},
      {"salt lattice",
       "data_cscl\n_cell_length_a 4.12\n_cell_length_b 4.12\n_cell_length_c 4.12\n"
       "loop_\n_symmetry_equiv_pos_as_xyz\nx,y,z\n"
       "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n"
       "Cs1 0 0 0\nCl1 0.5 0.5 0.5\n",
       network},
      {"endless copies", endless, network},
      {"more operations than a space group has", "data_x\n" + std::string(kMonoclinic) + many_ops + kSiteColumns +
                                                     std::string(kEthaneSites),
       "it lists 193 symmetry operations, more than any space group has (192)."},
      {"two atoms in one place", "data_x\nloop_\n_atom_site_type_symbol\n_atom_site_cartn_x\n_atom_site_cartn_y\n"
                                 "_atom_site_cartn_z\nC 0 0 0\nC 0 0 0.1\n",
       "atoms C1 and C2 are 0.10 A apart, closer than any bond. The file places two atoms in one spot (often "
       "unresolved disorder), and Kelvane will not guess which is meant."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto read = cif::read(c.text);
    // Has to stop the case here, because error() may only be called when there is no value.
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.message);
  }
}

TEST(ReadCif, MoreAtomsThanAReadingTakes) {
  // 2001 atoms, far apart, with operations that would bond none of them:
  // the reading's own size limit answers.
  std::string text = "data_big\n_cell_length_a 1000\n_cell_length_b 1000\n_cell_length_c 1000\n" +
                     std::string(kInversion) + std::string(kSiteColumns);
  // The atoms fill a flat grid 45 wide with steps of 0.01 of 1000, so neighbours are 10 apart. The
  // inversion moves z from 0.25 to 0.75, which puts the copies 500 from the originals.
  for (int k = 0; k < 2001; ++k)
    text += fmt::format("C{} C {} {} 0.25\n", k, 0.01 * (k % 45) + 0.2, 0.01 * (k / 45) + 0.2);
  const auto read = cif::read(text);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(),
            "it has 2001 atoms, and Kelvane reads molecules of up to 2000 from coordinates. A protein or a crystal "
            "lattice belongs in the 3D viewer.");
}

TEST(ReadCif, CompletionThatNeverSettles) {
  // One operation, listed 192 times, moves a carbon 1.5 along a: each pass
  // adds one more carbon to the end of the chain, while 1700 hydrogens (which
  // bond to no copy of themselves) make every pass long.
  std::string text = "data_slow\n_cell_length_a 150\n_cell_length_b 150\n_cell_length_c 150\n"
                     "loop_\n_symmetry_equiv_pos_as_xyz\n";
  // Repeating the operation keeps the number at 192, the most that is accepted, so the file is not
  // refused for its count. A shift of 0.01 on an edge of 150 is 1.5.
  for (int k = 0; k < 192; ++k) text += "'x+0.01,y,z'\n";
  text += "loop_\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n"
          "C 0.0 0.5 0.5\n";
  // Twelve by twelve hydrogens form a layer, and k / 144 picks the layer; 1700 fill eleven layers
  // and part of a twelfth. Steps of 0.08 on an edge of 150 keep neighbours 12 apart.
  for (int k = 0; k < 1700; ++k)
    text += fmt::format("H {:.2f} {:.2f} {:.2f}\n", 0.04 + 0.08 * (k / 144), 0.03 + 0.08 * (k / 12 % 12),
                        0.02 + 0.08 * (k % 12));
  const auto read = cif::read(text);
  ASSERT_FALSE(read);
  // This is a different refusal from the network one: it speaks of the passes made, not of the
  // kind of structure.
  EXPECT_EQ(read.error(),
            "its symmetry operations keep adding atoms pass after pass without completing a molecule, so it has no "
            "molecule to draw.");
}

// The cell's edges have the stated lengths and meet at the stated angles.
TEST(CifCell, EdgesAndAngles) {
  // The sets cover one oblique angle, three unequal angles, three of 60 and one of 120, so each
  // term of the matrix is put to use.
  const struct {
    double a, b, c, alpha, beta, gamma;
  } cells[] = {{8, 9, 10, 90, 105, 90}, {5.5, 6.25, 7, 75, 85, 95}, {3, 3, 3, 60, 60, 60}, {10, 10, 20, 90, 90, 120}};
  for (const auto& g : cells) {
    SCOPED_TRACE(fmt::format("{} {} {} {} {} {}", g.a, g.b, g.c, g.alpha, g.beta, g.gamma));
    Block block;
    // The first length carries an uncertainty in brackets, which must be dropped before the cell
    // is built.
    block.values = {{"_cell_length_a", fmt::format("{}(3)", g.a)}, {"_cell_length_b", fmt::format("{}", g.b)},
                    {"_cell_length_c", fmt::format("{}", g.c)},     {"_cell_angle_alpha", fmt::format("{}", g.alpha)},
                    {"_cell_angle_beta", fmt::format("{}", g.beta)}, {"_cell_angle_gamma", fmt::format("{}", g.gamma)}};
    const auto m = cell(block);
    ASSERT_TRUE(m) << m.error();
    // The cell vectors are the columns of the matrix, because it turns fractional into Cartesian
    // coordinates. They are copied out here as edge[0] to edge[2] for a, b and c.
    std::array<std::array<double, 3>, 3> edge{};
    for (std::size_t k = 0; k < 3; ++k)
      for (std::size_t r = 0; r < 3; ++r) edge[k][r] = (*m)[r][k];
    const auto dot = [](const auto& u, const auto& v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; };
    const auto angle = [&](const auto& u, const auto& v) {
      return std::acos(dot(u, v) / std::sqrt(dot(u, u) * dot(v, v))) * 180.0 / std::numbers::pi;
    };
    EXPECT_NEAR(std::sqrt(dot(edge[0], edge[0])), g.a, 1e-9);
    EXPECT_NEAR(std::sqrt(dot(edge[1], edge[1])), g.b, 1e-9);
    EXPECT_NEAR(std::sqrt(dot(edge[2], edge[2])), g.c, 1e-9);
    // Each angle lies between the two edges it is not named after: alpha between b and c, beta
    // between a and c, gamma between a and b.
    EXPECT_NEAR(angle(edge[1], edge[2]), g.alpha, 1e-9);
    EXPECT_NEAR(angle(edge[0], edge[2]), g.beta, 1e-9);
    EXPECT_NEAR(angle(edge[0], edge[1]), g.gamma, 1e-9);
  }
  // Angles not given, or given as unknown or inapplicable, are right angles.
  Block partial;
  // Covers the three ways an angle can be missing: alpha is unknown, gamma is inapplicable and
  // beta has no tag at all.
  partial.values = {{"_cell_length_a", "8"}, {"_cell_length_b", "9"}, {"_cell_length_c", "10"},
                    {"_cell_angle_alpha", "?"}, {"_cell_angle_gamma", "."}};
  Block right = partial;
  right.values["_cell_angle_alpha"] = "90";
  right.values["_cell_angle_beta"] = "90";
  right.values["_cell_angle_gamma"] = "90";
  ASSERT_TRUE(cell(partial));
  EXPECT_EQ(*cell(partial), *cell(right));
}

// Symmetry completion by the plain procedure: every image against every atom.
std::expected<std::vector<Site>, std::string> complete_pairwise(std::vector<Site> sites,
                                                                const std::vector<Symop>& ops, const Matrix& m) {
  const std::size_t n = sites.size();
  // The list may grow to twice the operations times the sites, but at least by 50 and never past
  // 2000. Four sites with two operations give 16, so the allowance of 4 + 50 = 54 applies.
  const std::size_t limit = std::min<std::size_t>(2000, std::max(n + 50, 2 * ops.size() * n));
  // A copy added in one pass can bond further copies in the next, so passes go on until one adds
  // nothing.
  for (bool added = true; added;) {
    added = false;
    // The loop below needs this copy, since push_back on sites may move its elements. Atoms added
    // in this pass become sources only in the next one, yet they already count in the distance
    // checks.
    const std::vector<Site> snapshot = sites;
    for (const Site& a : snapshot)
      for (const Symop& op : ops) {
        std::array<double, 3> p{};
        for (std::size_t k = 0; k < 3; ++k) {
          p[k] = op[k][0] * a.fractional[0] + op[k][1] * a.fractional[1] + op[k][2] * a.fractional[2] + op[k][3];
          // Brings each coordinate into 0 up to 1, so that one cell to each side is enough to
          // reach the neighbours. The inverted C1 goes from -0.09563 to 0.90437, and the step of
          // -1 brings it back beside C1. Images therefore always lie from -1 up to 2.
          p[k] -= std::floor(p[k]);
        }
        // The nesting of these loops fixes the order in which copies are added. The test compares
        // sites by index, so a change of order here would break it.
        for (int dx = -1; dx <= 1; ++dx)
          for (int dy = -1; dy <= 1; ++dy)
            for (int dz = -1; dz <= 1; ++dz) {
              Site image = a;
              image.fractional = {p[0] + dx, p[1] + dy, p[2] + dz};
              const auto& q = image.fractional;
              image.atom.x = m[0][0] * q[0] + m[0][1] * q[1] + m[0][2] * q[2];
              image.atom.y = m[1][0] * q[0] + m[1][1] * q[1] + m[1][2] * q[2];
              image.atom.z = m[2][0] * q[0] + m[2][1] * q[1] + m[2][2] * q[2];
              bool near = false, bonds = false;
              for (const Site& b : sites) {
                const double d = coords3d::distance(b.atom, image.atom);
                // An image within 0.3 of a site counts as that same atom. This catches the
                // identity, atoms on a symmetry element and copies added earlier.
                near = near || d < 0.3;
                // A bond is allowed up to the sum of the covalent radii plus 0.45. Two hydrogens
                // never bond, or close contacts between molecules would join them.
                bonds = bonds || (d <= coords3d::covalent_radius(a.atom.element) +
                                              coords3d::covalent_radius(b.atom.element) + 0.45 &&
                                  !(a.atom.element == 1 && b.atom.element == 1));
              }
              // Closeness outweighs bonding: an image on top of an existing atom is dropped even
              // though it is in bonding range of others.
              if (near || !bonds) continue;
              sites.push_back(image);
              added = true;
              // The text is never compared; callers look only at whether there is a value.
              if (sites.size() > limit) return std::unexpected(std::string("network"));
            }
      }
  }
  return sites;
}

// Expects rows in the order of kSiteColumns and a number in every coordinate, since the results
// are used without a check. Symbols other than H and Cl are taken as carbon. Only the element and
// the fractional position are filled in.
std::vector<Site> sites_of(const std::string& text) {
  const std::vector<Block> b = blocks(text);
  const Loop* loop = b.at(0).table("_atom_site_fract_x");
  std::vector<Site> out;
  for (const auto& row : loop->rows) {
    Site s;
    s.atom.element = row[1] == "H" ? 1 : row[1] == "Cl" ? 17 : 6;
    s.fractional = {*number(row[2]), *number(row[3]), *number(row[4])};
    out.push_back(s);
  }
  return out;
}

TEST(CifCompletion, SameAsThePlainProcedure) {
  using R = std::array<double, 4>;
  const Symop identity{R{1, 0, 0, 0}, R{0, 1, 0, 0}, R{0, 0, 1, 0}};
  const Symop inversion{R{-1, 0, 0, 0}, R{0, -1, 0, 0}, R{0, 0, -1, 0}};
  const Symop screw{R{-1, 0, 0, 0}, R{0, 1, 0, 0.5}, R{0, 0, -1, 0.5}};
  const Symop glide{R{1, 0, 0, 0}, R{0, -1, 0, 0.5}, R{0, 0, 1, 0.5}};
  const std::vector<Symop> p21c = {identity, screw, inversion, glide};
  // A chain of carbons 1.5 apart along a short axis: a polymer.
  const std::vector<Site> chain = [] {
    Site c;
    c.atom.element = 6;
    c.fractional = {0.1, 0.1, 0.1};
    Site d = c;
    d.fractional = {0.1, 0.6, 0.15};
    return std::vector<Site>{c, d};
  }();
  // Two carbons 1.53 apart about an inversion centre 200,000 from the origin.
  const std::vector<Site> far_pair = [] {
    Site c;
    c.atom.element = 6;
    // The second operation of this case maps x to 0.2 - x, so its centre is at x = 0.1, which is
    // 200,000 on an edge of 2e6. The carbon lies 0.765 beyond it and its copy 0.765 before it,
    // 1.53 apart.
    c.fractional = {0.1 + 0.765 / 2e6, 0.0, 0.0};
    return std::vector<Site>{c};
  }();
  // Only beta is given: alpha and gamma stay out of the block and so become right angles.
  const struct {
    const char* what;
    std::vector<Site> sites;
    std::vector<Symop> ops;
    double a, b, c, beta;
  } cases[] = {
      {"ethane on an inversion centre", sites_of(ethane_half()), {identity, inversion}, 8, 9, 10, 105},
      {"ethane in P21/c", sites_of(ethane_half()), p21c, 8, 9, 10, 105},
      {"a tight P21/c packing", sites_of(ethane_half()), p21c, 4, 4.5, 5, 105},
      {"a chain", chain, p21c, 8, 3, 8, 95},
      // Positions beyond the grid's reach are scanned one by one.
      {"a pair far from the origin", far_pair, {identity, Symop{R{-1, 0, 0, 0.2}, R{0, -1, 0, 0}, R{0, 0, -1, 0}}},
       2e6, 9, 10, 90},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Block block;
    block.values = {{"_cell_length_a", fmt::format("{}", c.a)},
                    {"_cell_length_b", fmt::format("{}", c.b)},
                    {"_cell_length_c", fmt::format("{}", c.c)},
                    {"_cell_angle_beta", fmt::format("{}", c.beta)}};
    // The far pair's cell is longer than the reader takes from a file; the
    // completion still answers as the plain procedure for such positions.
    const Matrix m = c.a > 1e4 ? Matrix{{{c.a, 0.0, 0.0}, {0.0, c.b, 0.0}, {0.0, 0.0, c.c}}} : *cell(block);
    // complete extends its argument in place, so each case works on its own copy and c.sites keeps
    // the starting count for the check below.
    std::vector<Site> sites = c.sites;
    // Distances are measured on the Cartesian positions, which the fixtures leave unset, so they
    // must be worked out before either procedure runs.
    for (Site& s : sites) {
      s.atom.x = m[0][0] * s.fractional[0] + m[0][1] * s.fractional[1] + m[0][2] * s.fractional[2];
      s.atom.y = m[1][0] * s.fractional[0] + m[1][1] * s.fractional[1] + m[1][2] * s.fractional[2];
      s.atom.z = m[2][0] * s.fractional[0] + m[2][1] * s.fractional[1] + m[2][2] * s.fractional[2];
    }
    // Has to run before complete, which changes sites; it takes the list by value and leaves it as
    // it was.
    const auto want = complete_pairwise(sites, c.ops, m);
    const auto done = complete(sites, c.ops, m);
    // Both must agree on whether the structure can be completed before sizes or messages are
    // compared.
    ASSERT_EQ(done.has_value(), want.has_value());
    if (!want) {
      EXPECT_EQ(done.error(),
                "it is an extended network (a polymer or a salt lattice) rather than discrete molecules, so it has no "
                "molecule to draw.");
      continue;
    }
    // Makes sure that copies were really added; two procedures that both did nothing would agree
    // as well.
    EXPECT_GT(sites.size(), c.sites.size());
    ASSERT_EQ(sites.size(), want->size());
    for (std::size_t k = 0; k < sites.size(); ++k) {
      EXPECT_EQ(sites[k].atom.element, (*want)[k].atom.element);
      // The coordinates are compared exactly, without a tolerance. A change in complete that
      // rounds differently or adds copies in another order fails here, even if the molecule is the
      // same.
      EXPECT_EQ(sites[k].fractional, (*want)[k].fractional);
    }
  }
}

}  // namespace
}  // namespace kelvane::formats::cif
