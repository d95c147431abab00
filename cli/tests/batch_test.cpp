#include "batch.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "formats/molfile.h"
#include "load.h"
#include "run.h"
#include "temp_dir.h"
#include "write.h"

namespace kelvane_cli {
namespace {

using testing::fixture;
using testing::TempDir;

TEST(Batch, SkipsTheTargetFormatAndReportsFailures) {
  TempDir dir;
  const std::string in = dir.path.string();
  dir.put("a.mol", fixture("cli/ethanol.mol"));          // the target format: skipped
  dir.put("b.SDF", fixture("molfile/two_records.sdf"));  // a molfile too: skipped
  dir.put("c.smi", "C1CC\n");                            // fails to load
  dir.put("d.smi", "\n\n");                              // fails to load
  dir.put("notes.txt", "not a structure");               // no known extension: skipped
  dir.put("sub/e.smi", "C1CC");                          // subfolders are not entered

  const Outcome o = run({"batch", in, "--to", "mol"}, "");
  EXPECT_EQ(o.out, "failed\t" + in + "/c.smi\tring bond 1 was never closed\n" +
                       "failed\t" + in + "/d.smi\tThere is no SMILES in that.\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.code, 1);
  // Nothing was written: no output and no temporary file.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path)) ++entries;
  EXPECT_EQ(entries, 6u);
}

TEST(Batch, ConvertsFilesAndCarriesOnAfterAFailure) {
  TempDir dir;
  const std::string in = dir.path.string();
  dir.put("a.smi", "CCO ethanol\n");
  dir.put("b.smi", "C1CC\n");
  dir.put("c.mol", fixture("cli/ethanol.mol"));
  const Outcome o = batch({in, "--to", "mol"});
  EXPECT_EQ(o.out, "ok\t" + in + "/a.smi\t" + in + "/a.mol\n" + "failed\t" + in + "/b.smi\tring bond 1 was never closed\n");
  EXPECT_EQ(o.code, 1);
  const auto a = kelvane::formats::molfile::read(dir.get("a.mol"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->title, "a");
  EXPECT_EQ(a->molecule.atom_count(), 3u);
  // Run again: a.mol is now a file this run did not write, so it stays as
  // it is, and it is never read back as an input.
  dir.put("a.smi", "CCCO\n");
  const Outcome again = batch({in, "--to", "mol"});
  EXPECT_EQ(again.out, "failed\t" + in + "/a.smi\t" + in + "/a.smi: would overwrite " + in +
                           "/a.mol, which was already there\n" + "failed\t" + in +
                           "/b.smi\tring bond 1 was never closed\n");
  EXPECT_EQ(again.code, 1);
  EXPECT_EQ(kelvane::formats::molfile::read(dir.get("a.mol"))->molecule.atom_count(), 3u);
  // Once the old output is gone the input converts again.
  std::filesystem::remove(dir.path / "a.mol");
  EXPECT_EQ(batch({in, "--to", "mol"}).out, o.out);
  EXPECT_EQ(kelvane::formats::molfile::read(dir.get("a.mol"))->molecule.atom_count(), 4u);
}

// Standard output keeps its one line per file; the readers' notes go to
// standard error, each naming its file.
TEST(Batch, NotesNameTheirFile) {
  TempDir dir;
  const std::string in = dir.path.string();
  dir.put("a.mol", fixture("molfile/query_bonds.mol"));
  dir.put("b.xyz", fixture("space/ethene_two_frames.xyz"));
  dir.put("c.smi", "CCO\n");
  dir.put("d.sdf", fixture("molfile/three_records_rdkit.sdf"));
  const Outcome o = batch({in, "--to", "cml"});
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.out, "ok\t" + in + "/a.mol\t" + in + "/a.cml\n" + "ok\t" + in + "/b.xyz\t" + in + "/b.cml\n" +
                       "ok\t" + in + "/c.smi\t" + in + "/c.cml\n" + "ok\t" + in + "/d.sdf\t" + in + "/d.cml\n");
  EXPECT_EQ(o.err, "note: " + in + "/a.mol: line 9: bond type 5 (single or double) was read as a single bond\n" +
                       "note: " + in + "/a.mol: line 10: bond type 6 (single or aromatic) was read as a single bond\n" +
                       "note: " + in + "/a.mol: line 11: bond type 7 (double or aromatic) was read as a double bond\n" +
                       "note: " + in + "/a.mol: line 12: bond type 8 (any bond) was read as a single bond\n" +
                       "note: " + in + "/b.xyz: This file holds 2 frames; the first was read.\n" +
                       "note: " + in + "/d.sdf: This file holds 3 records; the first was read.\n");
}

// What a 3D model does not show is noted after the file's reading notes.
TEST(Batch, ModelNotesNameTheirFile) {
  TempDir dir;
  const std::string in = dir.path.string();
  dir.put("b.smi", "CCN(CC)S(=O)(=O)C[C@@]12CC[C@H](C[C@H]1OC(=O)[C@@]1(Sc3ccccc3)CN1)C2(C)C\nCCO\n");
  const Outcome o = batch({in, "--to", "xyz"});
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.out, "ok\t" + in + "/b.smi\t" + in + "/b.xyz\n");
  EXPECT_EQ(o.err, "note: " + in + "/b.smi: This file holds 2 SMILES; the first was read.\n" + "note: " + in +
                       "/b.smi: Kelvane could not build a 3D model that reads back as drawn (1 of the stated "
                       "configurations not shown: C13).\n");
}

TEST(Batch, NeverReplacesAFileItDidNotWrite) {
  // Whatever already holds an output's name, in the input folder or in
  // another output folder, is left as it was, and that input fails.
  enum class There { File, Folder, Link };
  struct Case {
    const char* what;
    std::string out;  // the output folder, inside the test's folder
    There there;      // what holds the name x.smi before the run
  };
  const std::vector<Case> cases = {
      {"the user's file beside the input", "in", There::File},
      {"a file in another output folder", "out", There::File},
      {"a folder of that name", "out", There::Folder},
      {"a link to nowhere", "out", There::Link},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.put("in/x.mol", fixture("cli/ethanol.mol"));
    dir.put("in/y.mol", fixture("cli/ethanol.mol"));
    const auto taken = dir.path / c.out / "x.smi";
    std::filesystem::create_directories(dir.path / c.out);
    switch (c.there) {
      case There::File: dir.put(c.out + "/x.smi", "CCCCCC\n"); break;
      case There::Folder: std::filesystem::create_directories(taken); break;
      case There::Link: std::filesystem::create_symlink(dir.path / "nowhere", taken); break;
    }
    const std::string in = (dir.path / "in").string(), out = (dir.path / c.out).string();
    const Outcome o = batch({in, "--to", "smi", "--out", out});
    EXPECT_EQ(o.out, "failed\t" + in + "/x.mol\t" + in + "/x.mol: would overwrite " + out +
                         "/x.smi, which was already there\n" + "ok\t" + in + "/y.mol\t" + out + "/y.smi\n");
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(dir.get(c.out + "/y.smi"), "CCO\n");
    switch (c.there) {
      case There::File: EXPECT_EQ(dir.get(c.out + "/x.smi"), "CCCCCC\n"); break;
      case There::Folder: EXPECT_TRUE(std::filesystem::is_directory(taken)); break;
      case There::Link: EXPECT_TRUE(std::filesystem::is_symlink(taken)); break;
    }
  }
}

TEST(Batch, RefusedTargetFailsEveryEligibleFile) {
  TempDir dir;
  const std::string in = (dir.path / "in").string();
  dir.put("in/a.mol", fixture("cli/ethanol.mol"));
  dir.put("in/b.sdf", fixture("molfile/two_records.sdf"));
  dir.put("in/c.smi", "C1CC");
  const std::string out = (dir.path / "deep/er/out").string();
  const Outcome o = batch({in, "--out", out, "--to", ".CIF"});
  const std::string refused = "Writing CIF is not supported: it is a crystal format, and a drawing has no cell.\n";
  EXPECT_EQ(o.out, "failed\t" + in + "/a.mol\t" + refused + "failed\t" + in + "/b.sdf\t" + refused + "failed\t" +
                       in + "/c.smi\tring bond 1 was never closed\n");
  EXPECT_EQ(o.code, 1);
  // The output folder is made with its parents even when every file fails.
  EXPECT_TRUE(std::filesystem::is_directory(out));
  EXPECT_TRUE(std::filesystem::is_empty(out));
}

TEST(Batch, AnOutputWrittenInThisRunIsNeverReplaced) {
  // Inputs that map to one output: the first in path order that converts
  // writes it, every later one fails without touching it.
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // name, content
    std::string target;
    std::vector<std::string> lines;  // with {in} and {out} for the folders
    std::string output;              // the name of the shared output
    std::string smiles;              // what it holds, read back
  };
  const std::vector<Case> cases = {
      {"three spellings of one name",
       {{"x.smi", "CCO\n"}, {"x.SMI", "CCN\n"}, {"x.smiles", "CCC\n"}},
       "mol",
       {"ok\t{in}/x.SMI\t{out}/x.mol",
        "failed\t{in}/x.smi\t{in}/x.smi: would overwrite {out}/x.mol, written from {in}/x.SMI",
        "failed\t{in}/x.smiles\t{in}/x.smiles: would overwrite {out}/x.mol, written from {in}/x.SMI"},
       "x.mol",
       "CCN"},
      {"a molfile and an SD file",
       {{"x.mol", fixture("cli/ethanol.mol")}, {"x.sdf", fixture("molfile/two_records.sdf")}},
       "smi",
       {"ok\t{in}/x.mol\t{out}/x.smi",
        "failed\t{in}/x.sdf\t{in}/x.sdf: would overwrite {out}/x.smi, written from {in}/x.mol"},
       "x.smi",
       "CCO"},
      {"the first one fails, so the next may write",
       {{"x.smi", "C1CC\n"}, {"x.smiles", "CCO\n"}},
       "mol",
       {"failed\t{in}/x.smi\tring bond 1 was never closed", "ok\t{in}/x.smiles\t{out}/x.mol"},
       "x.mol",
       "CCO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string in = (dir.path / "in").string();
    const std::string out = (dir.path / "out").string();
    for (const auto& [name, content] : c.files) dir.put("in/" + name, content);
    const Outcome o = batch({in, "--to", c.target, "-o", out});
    std::string want;
    for (std::string line : c.lines) {
      for (std::size_t at; (at = line.find("{in}")) != std::string::npos;) line.replace(at, 4, in);
      for (std::size_t at; (at = line.find("{out}")) != std::string::npos;) line.replace(at, 5, out);
      want += line + "\n";
    }
    EXPECT_EQ(o.out, want);
    EXPECT_EQ(o.code, want.find("failed") == std::string::npos ? 0 : 1);
    // Read the output back through the loader and write it as SMILES.
    const auto bytes = dir.get("out/" + c.output);
    const auto doc = load(bytes, *format_from_path(c.output));
    ASSERT_TRUE(doc);
    const auto smiles = write(*doc, Format::Smiles, "x");
    ASSERT_TRUE(smiles);
    EXPECT_EQ(*smiles, c.smiles + "\n");
  }
}

TEST(Batch, WholeBatchFailures) {
  TempDir dir;
  const std::string in = dir.path.string();
  EXPECT_EQ(batch({}).err, "Give a folder.\n");
  EXPECT_EQ(batch({in}).err, "Say what to write: --to format.\n");
  EXPECT_EQ(batch({in, "--to", "png"}).err,
            "Kelvane does not write png; it writes smi, mol, cdxml, cdx, mrv, cml, xyz, pdb and kelvane.\n");
  EXPECT_EQ(batch({in, "--to", "png"}).code, 2);
  const std::string missing = in + "/nowhere";
  const Outcome gone = batch({missing, "--to", "mol", "--out", in});
  EXPECT_EQ(gone.err, missing + ": No such file or directory\n");
  EXPECT_EQ(gone.code, 2);
  // Without --out the output folder is the folder itself: a missing folder
  // is still an error, and nothing is created.
  const Outcome typo = batch({missing, "--to", "mol"});
  EXPECT_EQ(typo.err, missing + ": No such file or directory\n");
  EXPECT_EQ(typo.code, 2);
  EXPECT_FALSE(std::filesystem::exists(missing));
  // The output folder cannot be made below a plain file.
  dir.put("file", "x");
  const Outcome blocked = batch({in, "--to", "mol", "--out", in + "/file/out"});
  EXPECT_EQ(blocked.err.rfind(in + "/file/out: ", 0), 0u) << blocked.err;
  EXPECT_EQ(blocked.code, 2);
}

TEST(Batch, EmptyFolder) {
  TempDir dir;
  const Outcome empty = batch({dir.path.string(), "--to", "mol"});
  EXPECT_EQ(empty.out, "");
  EXPECT_EQ(empty.err, "");
  EXPECT_EQ(empty.code, 0);
}

TEST(Batch, ListsRegularFilesOnly) {
  TempDir dir;
  dir.put("a.mol", "");
  dir.put("sub/b.mol", "");
  std::filesystem::create_symlink(dir.path / "a.mol", dir.path / "link.mol");
  std::filesystem::create_symlink(dir.path / "missing.mol", dir.path / "dangling.mol");
  auto files = batch_files(dir.path);
  ASSERT_TRUE(files);
  std::sort(files->begin(), files->end());
  EXPECT_EQ(*files, (std::vector<std::filesystem::path>{dir.path / "a.mol", dir.path / "link.mol"}));
  EXPECT_FALSE(batch_files(dir.path / "none"));
}

}  // namespace
}  // namespace kelvane_cli
