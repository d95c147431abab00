/*
 * Checks how a format is chosen from a typed name, a path or the bytes themselves, and what a
 * failed outcome holds. Names and paths may give no format, while sniffing falls back to SMILES.
 */
#include "format.h"

#include <gtest/gtest.h>

namespace kelvane_cli {
namespace {

// Case, outer blanks and leading dots are ignored, but the rest must match whole, so "xyz2" gives
// nothing. Several names can share a format: "..sdf" gives Molfile, whose own extension is "mol".
TEST(Format, Names) {
  EXPECT_EQ(format_from_name(" MOL "), Format::Molfile);
  EXPECT_EQ(format_from_name("..sdf"), Format::Molfile);
  EXPECT_EQ(format_from_name("marvin"), Format::Mrv);
  EXPECT_EQ(format_from_name("Kelvane"), Format::Container);
  EXPECT_EQ(format_from_name(""), std::nullopt);
  EXPECT_EQ(format_from_name("xyz2"), std::nullopt);
  EXPECT_EQ(format_extension(Format::Molfile), "mol");
  EXPECT_EQ(format_extension(Format::Container), "kelvane");
}

// Only the last dot of the final path component counts: "x.tar.cml" is CML, and "dir.mol/README"
// has no extension. A name that is just a dot and letters, like ".mol", has none either.
TEST(Format, Paths) {
  EXPECT_EQ(format_from_path("dir.x/a.SDF"), Format::Molfile);
  EXPECT_EQ(format_from_path("README"), std::nullopt);
  EXPECT_EQ(format_from_path("dir.mol/README"), std::nullopt);
  EXPECT_EQ(format_from_path(".mol"), std::nullopt);
  EXPECT_EQ(format_from_path("x.tar.cml"), Format::Cml);
}

// Near misses fix the limits: "<molecule" counts only at the start after blanks, an MDocument
// inside <cml> makes it Marvin, and a lone "3" without a second line is SMILES, not XYZ.
TEST(Format, Sniff) {
  struct Case {
    std::string bytes;
    Format want;
  };
  for (const Case& c : std::vector<Case>{{"PK\x03\x04", Format::Container},
                                         {"PKCCO", Format::Container},
                                         {"VjCD0100", Format::Cdx},
                                         {"  <?xml?><CDXML>", Format::Cdxml},
                                         {"<cml><MDocument/>", Format::Mrv},
                                         {"\n<molecule id='m'/>", Format::Cml},
                                         {"x <molecule", Format::Smiles},
                                         {"\n  kelvane\n\n  0  0  0     0  0            999 V2000\nM  END", Format::Molfile},
                                         {"data_x\n", Format::Cif},
                                         {"# c\n_cell_length_a 5", Format::Cif},
                                         {"3\nwater\nO 0 0 0", Format::Xyz},
                                         {" +3 \r\nx", Format::Xyz},
                                         {"3", Format::Smiles},
                                         {"", Format::Smiles},
                                         {"CCO", Format::Smiles}})
    EXPECT_EQ(format_sniff(c.bytes), c.want) << c.bytes;
}

// The newline is added by fail, so callers pass the bare sentence.
TEST(Format, OutcomeFail) {
  const Outcome o = Outcome::fail("x");
  EXPECT_EQ(o.err, "x\n");
  EXPECT_TRUE(o.out.empty());
  EXPECT_EQ(o.code, 2);
}

}  // namespace
}  // namespace kelvane_cli
