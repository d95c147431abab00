#include "run.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "formats/molfile.h"
#include "screen.h"
#include "temp_dir.h"
#include "text/text.h"

namespace kelvane_cli {
namespace {

Outcome run_args(std::vector<std::string> args) { return run(args, ""); }

// The refusal of a format kelvane does not write, as standard error shows it.
std::string refusal_of(std::string_view name) {
  return "Kelvane does not write " + std::string(name) +
         "; it writes smi, mol, cdxml, cdx, mrv, cml, xyz, pdb and kelvane.\n";
}

// The refusal of an input in a format kelvane does not read.
std::string not_read_of(std::string_view name) {
  return "Kelvane does not read " + std::string(name) + "; it reads smi, mol, cdxml, mrv, cml, xyz, cif and kelvane.\n";
}

TEST(Run, UsageAndVersion) {
  EXPECT_EQ(kUsage.size(), 711u);
  for (auto args : std::vector<std::vector<std::string>>{{}, {"help"}, {"-h"}, {"--help"}}) {
    const Outcome o = run_args(args);
    EXPECT_EQ(o.out, kUsage);
    EXPECT_EQ(o.code, 0);
    EXPECT_TRUE(o.err.empty());
  }
  for (const char* v : {"version", "--version", "-V"}) {
    const Outcome o = run_args({v});
    EXPECT_EQ(o.out, "kelvane 0.1.0\n");
    EXPECT_EQ(o.code, 0);
  }
}

TEST(Run, FormatFlagComesFirst) {
  const Outcome o = run_args({"help", "--from", "xyz2"});
  EXPECT_EQ(o.err, "Unknown format: xyz2\n");
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(run_args({"frobnicate", "-f", "nope"}).err, "Unknown format: nope\n");
  EXPECT_EQ(run_args({"version", "--from", "mol"}).code, 0);
}

TEST(Run, UnknownCommand) {
  const Outcome o = run_args({"frobnicate"});
  EXPECT_EQ(o.code, 2);
  EXPECT_TRUE(o.out.empty());
  EXPECT_EQ(o.err, "Unknown command: frobnicate\n\n" + std::string(kUsage) + "\n");
}

TEST(Run, FlagTakesTheFirstValue) {
  const std::vector<std::string> args{"a", "--to", "mol", "-t", "smi", "--to"};
  EXPECT_EQ(flag(args, "--to", "-t"), "mol");
  EXPECT_EQ(flag({"x", "--to"}, "--to", "-t"), std::nullopt);
  EXPECT_EQ(flag({"-t", "--out"}, "--to", "-t"), "--out");
  EXPECT_EQ(flag({}, "--to", "-t"), std::nullopt);
}

using testing::fixture;
using testing::TempDir;
namespace molfile = kelvane::formats::molfile;

TEST(Run, InputResolution) {
  TempDir dir;
  const std::string ethanol = fixture("cli/ethanol.mol");
  EXPECT_EQ(resolve_input(std::nullopt, "", std::nullopt).error(),
            "Give an input: a file, - for stdin, or a SMILES string.");

  // "-": the stdin bytes, sniffed unless --from says otherwise.
  auto in = resolve_input(std::nullopt, ethanol, "-");
  ASSERT_TRUE(in) << in.error();
  EXPECT_EQ(in->title, "stdin");
  EXPECT_EQ(in->document.molecule.atom_count(), 3u);
  EXPECT_EQ(resolve_input(Format::Smiles, "C1CC", "-").error(), "ring bond 1 was never closed");
  EXPECT_EQ(resolve_input(Format::Molfile, "C1CC", "-").error(), "file ended early");

  // An existing file: the extension names the format, else its content.
  const auto named = dir.put("my ethanol.v1.sdf", ethanol);
  in = resolve_input(std::nullopt, "", named.string());
  ASSERT_TRUE(in) << in.error();
  EXPECT_EQ(in->title, "my ethanol.v1");
  const auto plain = dir.put("ethanol", ethanol);
  in = resolve_input(std::nullopt, "", plain.string());
  ASSERT_TRUE(in) << in.error();
  EXPECT_EQ(in->title, "ethanol");
  const auto wrong = dir.put("ring.smi", ethanol);
  EXPECT_EQ(resolve_input(std::nullopt, "", wrong.string()).error(),
            "position 0: unknown element \"e\"");  // the title line read as SMILES
  in = resolve_input(Format::Molfile, "", wrong.string());
  EXPECT_TRUE(in) << in.error();
  EXPECT_EQ(resolve_input(std::nullopt, "", (dir.path / "t\xff.mol").string()).error(),
            (dir.path / "t\xff.mol").string() + ": no such file");
  const auto bad_name = dir.put("t\xff.mol", ethanol);
  in = resolve_input(std::nullopt, "", bad_name.string());
  ASSERT_TRUE(in) << in.error();
  EXPECT_EQ(in->title, "");

  // Path-like text that names no file is missing; other text is SMILES.
  EXPECT_EQ(resolve_input(std::nullopt, "", "data/in.mol").error(), "data/in.mol: no such file");
  EXPECT_EQ(resolve_input(std::nullopt, "", "C/N(").error(), "position 3: '(' was never closed");
  EXPECT_EQ(resolve_input(std::nullopt, "", "F/C=C(/F.x").error(), "position 9: unknown element \"x\"");
  EXPECT_EQ(resolve_input(std::nullopt, "", "a/.x(").error(), "position 0: unknown element \"a\"");
  EXPECT_EQ(resolve_input(Format::Cdx, "", "data/x.mol").error(), "data/x.mol: no such file");
}

TEST(Run, AFolderGivenAsInputIsNamedAsOne) {
  // The cli tests run in a fresh folder of their own: these folders sit in
  // it, named as a user would type them.
  struct Folders {
    Folders() {
      for (const char* f : {"molecules", "C", "data.mol"}) std::filesystem::create_directory(f);
    }
    ~Folders() {
      std::error_code ec;
      for (const char* f : {"molecules", "C", "data.mol"}) std::filesystem::remove_all(f, ec);
    }
  } folders;
  std::ofstream("molecules/ethanol.smi") << "CCO\n";
  const std::string one = " is a folder; give a file, - for stdin, or a SMILES string.\n";
  const std::string many = " is a folder; kelvane batch converts the files of a folder.\n";
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
    int code;
  };
  const std::vector<Case> cases = {
      {{"convert", "molecules/", "--to", "smi"}, "", "molecules/" + many, 2},
      {{"convert", "molecules", "-o", "x.mol"}, "", "molecules" + many, 2},
      {{"info", "molecules"}, "", "molecules" + one, 2},
      {{"check", "molecules/"}, "", "molecules/" + one, 2},
      {{"check", "./molecules", "--from", "xyz"}, "", "./molecules" + one, 2},
      // Naming reports every input it cannot read with status 1.
      {{"name", "molecules"}, "", "molecules" + one, 1},
      // Path-like, with an extension: a folder, not a missing file.
      {{"info", "./data.mol"}, "", "./data.mol" + one, 2},
      // A folder's name that reads as SMILES is read as SMILES, as before.
      {{"convert", "C", "--to", "smi"}, "C\n", "", 0},
      // Batch converts the folder's files, as before.
      {{"batch", "molecules", "--to", "mol"}, "ok\tmolecules/ethanol.smi\tmolecules/ethanol.mol\n", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const Outcome o = run_args(c.args);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.code, c.code);
  }
  EXPECT_FALSE(std::filesystem::exists("x.mol"));
}

TEST(Run, MistakesUsersMake) {
  TempDir dir;
  const std::string bom = dir.put("bom.smi", "\xEF\xBB\xBF" "CCO ethanol\n").string();
  // Ethanol as Open Babel writes it in mol2, and InChI.
  const std::string mol2_text =
      "@<TRIPOS>MOLECULE\n*****\n 3 2 0 0 0\nSMALL\nGASTEIGER\n\n@<TRIPOS>ATOM\n"
      "      1 C           1.0000    0.0000    0.0000 C.3     1  UNL1       -0.0418\n"
      "      2 C           2.5000    0.0000    0.0000 C.3     1  UNL1        0.0502\n"
      "      3 O           3.0000    1.3000    0.0000 O.3     1  UNL1       -0.3941\n"
      "@<TRIPOS>BOND\n     1     1     2    1\n     2     2     3    1\n";
  const std::string mol2 = dir.put("ethanol.mol2", mol2_text).string();
  const std::string mol2_unnamed = dir.put("ethanol", mol2_text).string();
  const std::string mol2_broken = dir.put("broken.MOL2", "ethanol\n").string();
  const std::string inchi = "InChI=1S/C2H6O/c1-2-3/h3H,2H2,1H3";
  // A folder holding the user's own SMILES file beside a molfile of the
  // same stem.
  const std::string b = (dir.path / "b").string();
  dir.put("b/x.smi", "CCCCCC\n");
  dir.put("b/x.mol", fixture("cli/ethanol.mol"));
  const std::string unreadable = std::string("{\n  \"blocked\": true,\n  \"decision\": \"unreadable\",\n  \"message\": \"") +
                                 std::string(screen_message(kelvane_screen::Decision::Unreadable)) + "\"\n}\n";
  struct Case {
    std::vector<std::string> args;
    std::string stdin_bytes;
    std::string out, err;
    int code;
  };
  const std::vector<Case> cases = {
      // A file name that names no file, read as SMILES, is reported missing
      // when it ends like a file of a known format.
      {{"convert", "x.mol", "--to", "smi"}, "", "", "x.mol: no such file\n", 2},
      {{"info", "caffeine.SDF"}, "", "", "caffeine.SDF: no such file\n", 2},
      {{"check", "x.cml", "--from", "smi"}, "", "", "x.cml: no such file\n", 2},
      {{"convert", "x.txt", "--to", "smi"}, "", "", "position 0: unknown element \"x\"\n", 2},
      {{"convert", "x.mol2", "--to", "smi"}, "", "", "x.mol2: no such file\n", 2},
      // A format kelvane does not read is named, from the content or from
      // the file's extension, rather than failing as SMILES.
      {{"convert", mol2, "--to", "smi"}, "", "", not_read_of("mol2"), 2},
      {{"info", mol2_unnamed}, "", "", not_read_of("mol2"), 2},
      {{"check", "-"}, mol2_text, "", not_read_of("mol2"), 2},
      {{"convert", mol2, "--from", "smi", "--to", "smi"}, "", "", not_read_of("mol2"), 2},
      {{"convert", mol2_broken, "--to", "smi"}, "", "", not_read_of("mol2"), 2},
      {{"convert", inchi, "--to", "smi"}, "", "", not_read_of("InChI"), 2},
      {{"info", "-"}, "\n " + inchi + "\n", "", not_read_of("InChI"), 2},
      // A leading byte-order mark is not part of the SMILES.
      {{"convert", bom, "--to", "smi"}, "", "CCO\n", "", 0},
      // A flag the command does not take is refused, wherever it stands.
      {{"convert", "-h"}, "", "", "Unknown option -h.\n", 2},
      {{"convert", "CCO", "--to", "smi", "--bogus", "extra"}, "", "", "Unknown option --bogus.\n", 2},
      {{"check", "CCO", "-o", "x.mol"}, "", "", "Unknown option -o.\n", 2},
      {{"batch", dir.path.string(), "--to", "mol", "--outt", "y"}, "", "", "Unknown option --outt.\n", 2},
      {{"--version", "--verbose"}, "", "", "Unknown option --verbose.\n", 2},
      // "-" is standard input, and a flag's value is taken as it stands.
      {{"convert", "-", "--to", "smi"}, "CCO\n", "CCO\n", "", 0},
      {{"convert", "CCO", "-t", "-smi"}, "", "", refusal_of("-smi"), 2},
      // A flag the command takes, where the input belongs, is that flag and
      // never a SMILES ("-f" is no hydrogen fluoride, "-o" no oxygen).
      {{"info", "-f", "smi", "CCO"}, "", "", "Give an input: a file, - for stdin, or a SMILES string.\n", 2},
      {{"convert", "-o", "out.mol", "CCO"}, "", "", "Give an input: a file, - for stdin, or a SMILES string.\n", 2},
      {{"check", "-f", "mol", "-"}, "CCO\n", "", "Give an input: a file, - for stdin, or a SMILES string.\n", 2},
      // A bond with no atom after it is an error, not a bond dropped.
      {{"convert", "C=", "--to", "smi"}, "", "", "position 1: unexpected '='\n", 2},
      {{"convert", "CC(=)C", "--to", "smi"}, "", "", "position 3: unexpected '='\n", 2},
      // The screen clears nothing it did not read: "-" is no target.
      {{"screen", "-"}, "ClCCSCCCl\n", unreadable, "", 1},
      // Batch never replaces a file it did not write: the user's x.smi
      // stays, and the molfile that would replace it fails.
      {{"batch", b, "--to", "smi"}, "", "failed\t" + b + "/x.mol\t" + b + "/x.mol: would overwrite " + b +
                                             "/x.smi, which was already there\n", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    const Outcome o = run(c.args, c.stdin_bytes);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.code, c.code);
  }
  EXPECT_EQ(dir.get("b/x.smi"), "CCCCCC\n");
  EXPECT_FALSE(std::filesystem::exists("out.mol"));
}

TEST(Run, ConvertMolfileToMolfile) {
  TempDir dir;
  const auto file = dir.put("fluoroethanol.mol", fixture("cli/stereo_v3000.mol"));
  const Outcome o = run_args({"convert", file.string(), "--to", "mol"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_TRUE(o.out.starts_with("fluoroethanol\n  kelvane\n"));
  const auto back = molfile::read(o.out);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->molecule.atom_count(), 5u);
  EXPECT_EQ(back->molecule.atom(kelvane::AtomId{4, 0})->isotope, 15);
  EXPECT_EQ(back->molecule.atom(kelvane::AtomId{1, 0})->stereo_group, kelvane::StereoGroup::and_group(1));

  // Standard input: titled "stdin"; an empty title would give "Untitled".
  const Outcome piped = run({"convert", "-", "-t", "mol"}, fixture("cli/ethanol.mol"));
  ASSERT_EQ(piped.code, 0) << piped.err;
  EXPECT_TRUE(piped.out.starts_with("stdin\n"));
}

TEST(Run, ConvertSmilesToMolfile) {
  const Outcome o = run_args({"convert", "CCO", "--to", "mol"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_TRUE(o.out.starts_with("Untitled\n  kelvane\n"));
  const auto back = molfile::read(o.out);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->molecule.atom_count(), 3u);
  EXPECT_EQ(back->molecule.bond_count(), 2u);
  // Stated stereo and groups reach the molfile as a mark and a collection.
  const Outcome s = run_args({"convert", "C[C@H](O)F |&1:1|", "--to", "mol"});
  ASSERT_EQ(s.code, 0) << s.err;
  EXPECT_NE(s.out.find("M  V30 MDLV30/STERAC1 ATOMS=(1 2)\n"), std::string::npos) << s.out;
  EXPECT_TRUE(s.out.find(" CFG=1\n") != std::string::npos || s.out.find(" CFG=3\n") != std::string::npos) << s.out;
}

TEST(Run, SmilesRoundTripsKeepStereo) {
  // Each text comes back as it went in, directly and through a molfile.
  TempDir dir;
  const std::string mol = (dir.path / "x.mol").string();
  for (const char* smiles : {"C[C@H](O)F |&1:1|", "F/C=C\\F", "F/C=C/F", "C/C=C/C=C\\C", "C[C@@H](N)C(=O)O |a:1|",
                             "CC(C)[C@H]1CC[C@@H](C)C[C@@H]1O", "[Na+].[Cl-]", "C[C@H](O)[C@H](C)O |o1:1,3|"}) {
    const Outcome direct = run_args({"convert", std::string(smiles) + " a name", "--to", "smi"});
    EXPECT_EQ(direct.out, std::string(smiles) + "\n") << direct.err;
    ASSERT_EQ(run_args({"convert", smiles, "-o", mol}).code, 0) << smiles;
    EXPECT_EQ(run_args({"convert", mol, "--to", "smi"}).out, std::string(smiles) + "\n") << smiles;
  }
}

TEST(Run, LongAceneConvertsToSmilesAndBack) {
  // 100 fused rings, the top row of atoms numbered first: never more than
  // two ring bonds need to be open at once, so SMILES writes it, and the
  // molfile written from that SMILES writes again.
  TempDir dir;
  const Outcome smi = run_args({"convert", KELVANE_TESTDATA "/cli/acene100.mol", "--to", "smi"});
  ASSERT_EQ(smi.code, 0) << smi.err;
  EXPECT_EQ(smi.out.find('%'), std::string::npos);
  const std::string in = dir.put("acene.smi", smi.out).string();
  const Outcome mol = run_args({"convert", in, "--to", "mol"});
  ASSERT_EQ(mol.code, 0) << mol.err;
  const auto back = molfile::read(mol.out);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->molecule.atom_count(), 402u);
  EXPECT_EQ(back->molecule.bond_count(), 501u);
  const std::string again = dir.put("acene.mol", mol.out).string();
  const Outcome smi2 = run_args({"convert", again, "--to", "smi"});
  ASSERT_EQ(smi2.code, 0) << smi2.err;
  EXPECT_EQ(run_args({"convert", dir.put("again.smi", smi2.out).string(), "--to", "smi"}).out, smi2.out);
}

TEST(Run, DocumentFilesGiveTheSameDrawingBack) {
  TempDir dir;
  const std::string doc = (dir.path / "drawing.kelvane").string();
  for (const char* smiles : {"C[C@H](O)F |&1:1|", "F/C=C\\F", "CC(C)[C@H]1CC[C@@H](C)C[C@@H]1O", "[Na+].[Cl-]",
                             "c1ccccc1C(=O)[O-].[NH4+]"}) {
    SCOPED_TRACE(smiles);
    const std::string in = dir.put("x.smi", std::string(smiles) + " name\n").string();
    const Outcome saved = run_args({"convert", in, "-o", doc});
    ASSERT_EQ(saved.code, 0) << saved.err;
    EXPECT_EQ(saved.out, "");
    EXPECT_EQ(run_args({"convert", doc, "--to", "smi"}).out, run_args({"convert", in, "--to", "smi"}).out);
    // The same molfile, but for the title, which comes from the file name.
    const std::string reopened = run_args({"convert", doc, "--to", "mol"}).out;
    const std::string direct = run_args({"convert", in, "--to", "mol"}).out;
    EXPECT_TRUE(reopened.starts_with("drawing\n"));
    EXPECT_EQ(reopened.substr(reopened.find('\n')), direct.substr(direct.find('\n')));
    EXPECT_EQ(run_args({"info", doc}).out, run_args({"info", in}).out);
  }
  // Without a known extension the content tells.
  const std::string bytes = dir.get("drawing.kelvane");
  dir.put("drawing.bin", bytes);
  EXPECT_EQ(run_args({"convert", (dir.path / "drawing.bin").string(), "--to", "smi"}).out,
            run_args({"convert", (dir.path / "x.smi").string(), "--to", "smi"}).out);
  const Outcome to_stdout = run_args({"convert", "CCO", "--to", "kelvane"});
  EXPECT_EQ(to_stdout.code, 0);
  EXPECT_TRUE(to_stdout.out.starts_with("PK\x03\x04"));

  dir.put("cut.kelvane", bytes.substr(0, bytes.size() / 2));
  const Outcome cut = run_args({"convert", (dir.path / "cut.kelvane").string(), "--to", "smi"});
  EXPECT_EQ(cut.code, 2);
  EXPECT_EQ(cut.err, "the file is truncated\n");
  dir.put("not.kelvane", "CCO");
  EXPECT_EQ(run_args({"convert", (dir.path / "not.kelvane").string(), "--to", "smi"}).err,
            "this is not a .kelvane file (no ZIP signature)\n");
}

TEST(Run, ConvertPointsInSpace) {
  struct Case {
    const char* fixture;
    const char* smiles;
  };
  const Case cases[] = {
      {"space/water.xyz", "O"},
      {"space/hcn.xyz", "C#N"},
      {"space/nitromethane.xyz", "C[N+]([O-])=O"},
      {"space/ammonium_chloride.xyz", "[NH4+].[Cl-]"},
      {"space/cis_2_butene.xyz", "C/C=C\\C"},
      {"space/chfclbr_r.xyz", "F[C@H](Cl)Br"},
      {"space/chfclbr_s.xyz", "F[C@@H](Cl)Br"},
      // Sulfur keeps its lowest valence where the orders also fit C=S=C.
      {"space/thiophene.xyz", "C(C=CS1)=C1"},
      {"space/methylthiophene.xyz", "CC(=CC=C1)S1"},
      {"space/benzothiophene.xyz", "C(C=CC(SC=C1)=C12)=C2"},
      {"space/thiophene_eight.xyz",
       "C(C=CS1)=C1.C(C=CS1)=C1.C(C=CS1)=C1.C(C=CS1)=C1.C(C=CS1)=C1.C(C=CS1)=C1.C(C=CS1)=C1.C(C=CS1)=C1"},
      // 3D molfiles carry their configurations in z.
      {"cli/fluoroethanol_3d_r.mol", "C[C@H](O)F"},
      {"cli/fluoroethanol_3d_s.mol", "C[C@@H](O)F"},
      // Written by RDKit with wedges from the flat projection beside the
      // points; the hash at the ring centre reads the other way round.
      {"molfile/captopril_3d_marked.mol", "C[C@H](CS)C(=O)N1CCC[C@H]1C(=O)O"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string path = KELVANE_TESTDATA "/" + std::string(c.fixture);
    const Outcome smi = run_args({"convert", path, "--to", "smi"});
    EXPECT_EQ(smi.out, std::string(c.smiles) + "\n") << smi.err;
    // A flat molfile shows the configuration with a wedge or hash.
    const Outcome mol = run_args({"convert", path, "--to", "mol"});
    ASSERT_EQ(mol.code, 0) << mol.err;
    const bool marked = mol.out.find(" CFG=1\n") != std::string::npos || mol.out.find(" CFG=3\n") != std::string::npos;
    EXPECT_EQ(marked, std::string(c.smiles).find('@') != std::string::npos) << mol.out;
    const auto back = molfile::read(mol.out);
    ASSERT_TRUE(back);
    for (const kelvane::AtomId a : back->molecule.atom_ids()) EXPECT_EQ(back->molecule.atom(a)->depth, 0.0);
    EXPECT_EQ(run_args({"convert", mol.out, "--to", "smi", "--from", "mol"}).out, smi.out);
    // The other flat formats draw the configuration too.
    for (const char* format : {"cml", "mrv", "cdxml"}) {
      SCOPED_TRACE(format);
      const Outcome flat = run_args({"convert", path, "--to", format});
      ASSERT_EQ(flat.code, 0) << flat.err;
      EXPECT_EQ(run({"convert", "-", "--to", "smi", "--from", format}, flat.out).out, smi.out);
    }
  }
  // XYZ is recognised by its content too.
  const Outcome piped = run({"convert", "-", "--to", "smi"}, fixture("space/ethene.xyz"));
  EXPECT_EQ(piped.out, "C=C\n") << piped.err;
  const Outcome bad = run({"convert", "-", "--to", "smi"}, "2\ncomment\nC 0 0 0\n");
  EXPECT_EQ(bad.code, 2);
  EXPECT_EQ(bad.err, "it says it holds 2 atoms and has lines for 1.\n");
}

TEST(Run, ConvertMarvinAndCml) {
  struct Case {
    const char* fixture;
    const char* smiles;
    const char* err;  // the reader's notes
  };
  const Case cases[] = {
      // A reaction without coordinates: its structures, laid out in a row.
      {"mrv/esterification.mrv", "CCO.CC(=O)O.S(=O)(=O)(O)O.CCOC(C)=O",
       "note: The file carries no coordinates, so the layout is Kelvane's, not the file's.\n"},
      // The contracted phenyl comes back as a "Ph" label, written out here.
      {"mrv/acetophenone_ph.mrv", "CC(=O)c%90(ccccc%90)", ""},
      {"mrv/chfclbr_3d.mrv", "F[C@H](Cl)Br",
       "note: Read from the file's 3D coordinates: the drawing is laid out by Kelvane, the stereochemistry taken "
       "from the 3D positions.\n"},
      // Byte-order mark, declaration, namespaced root, a hashed bond.
      {"mrv/alanine_namespaced.cml", "N[C@@H](C)C(=O)O", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const Outcome smi = run_args({"convert", KELVANE_TESTDATA "/" + std::string(c.fixture), "--to", "smi"});
    EXPECT_EQ(smi.code, 0);
    EXPECT_EQ(smi.err, c.err);
    EXPECT_EQ(smi.out, std::string(c.smiles) + "\n");
  }
  // MRV is recognised by its content; the format flag picks CML.
  EXPECT_EQ(run({"convert", "-", "--to", "smi"}, fixture("mrv/chfclbr_3d.mrv")).out, "F[C@H](Cl)Br\n");
  const Outcome cml = run({"convert", "-", "--to", "smi", "--from", "cml"}, fixture("mrv/alanine_namespaced.cml"));
  EXPECT_EQ(cml.out, "N[C@@H](C)C(=O)O\n") << cml.err;
  const std::string document =
      "<MDocument><MChemicalStruct><molecule><atomArray><atom id='a1' elementType='C'/></atomArray></molecule>"
      "</MChemicalStruct></MDocument>";
  EXPECT_EQ(run({"convert", "-", "--to", "smi", "--from", "mrv"}, document).out, "C\n");
  const Outcome not_cml = run({"convert", "-", "--to", "smi", "--from", "cml"}, document);
  EXPECT_EQ(not_cml.code, 2);
  EXPECT_EQ(not_cml.err, "this is not a CML document: it does not start with <cml>, <molecule> or <reaction>.\n");
}

// What a reader read only approximately is said on standard error, one
// "note:" line each, for every command that reads a structure; standard
// output and the status are those of the same command without notes.
TEST(Run, ReadersNotesGoToStandardError) {
  const std::string path = KELVANE_TESTDATA "/molfile/query_bonds.mol";
  const std::string notes =
      "note: line 9: bond type 5 (single or double) was read as a single bond\n"
      "note: line 10: bond type 6 (single or aromatic) was read as a single bond\n"
      "note: line 11: bond type 7 (double or aromatic) was read as a double bond\n"
      "note: line 12: bond type 8 (any bond) was read as a single bond\n";
  // The same structure written out reads without notes: the plain reading.
  const Outcome plain = run_args({"convert", path, "--to", "mol"});
  ASSERT_EQ(plain.code, 0) << plain.err;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"convert", "--to", "smi"}, {"convert", "--to", "cdxml"}, {"info"}, {"check"}, {"name"}}) {
    std::vector<std::string> noted = args, quiet = args;
    noted.insert(noted.begin() + 1, path);
    quiet.insert(quiet.begin() + 1, "-");
    quiet.insert(quiet.end(), {"--from", "mol"});
    SCOPED_TRACE(args[0]);
    const Outcome with = run(noted, "");
    const Outcome without = run(quiet, plain.out);
    EXPECT_EQ(without.err.find("note:"), std::string::npos) << without.err;
    EXPECT_EQ(with.code, without.code);
    EXPECT_EQ(with.out, without.out);
    EXPECT_EQ(with.err, notes + without.err);
  }
  // A note that quotes a line break of the file stays on one line.
  const Outcome cif = run({"convert", "-", "--to", "smi", "--from", "cif"},
                          "data_w\n_chemical_formula_sum\n;\nH2 O\nN\n;\n"
                          "loop_\n_atom_site_label\n_atom_site_Cartn_x\n_atom_site_Cartn_y\n_atom_site_Cartn_z\n"
                          "O1 0 0 0\nH1 0.9572 0 0\nH2 -0.23999 0.92663 0\n");
  EXPECT_EQ(cif.out, "O\n");
  EXPECT_EQ(cif.err, "note: The file gives the formula H2 O N, and the atoms read make H2O: check the structure.\n");
  // A failed reading has nothing to note.
  EXPECT_EQ(run({"convert", "-", "--to", "smi", "--from", "xyz"}, "2\n\nO 0 0 0\nH 0.96 0 0\nH 0 0.96 0\n").err,
            "it says it holds 2 atoms, but line 5 after them is an atom too: \"H 0 0.96 0\".\n");
}

// A 3D model that does not show a stated configuration says which on
// standard error, as it does in the file, and the status stays 0.
TEST(Run, ModelThatDoesNotShowAStatedConfigurationSaysWhich) {
  const std::string camphor = "CCN(CC)S(=O)(=O)C[C@@]12CC[C@H](C[C@H]1OC(=O)[C@@]1(Sc3ccccc3)CN1)C2(C)C";
  const std::string note =
      "Kelvane could not build a 3D model that reads back as drawn (1 of the stated configurations not shown: C13).";
  const Outcome xyz = run_args({"convert", camphor, "--to", "xyz"});
  EXPECT_EQ(xyz.code, 0);
  EXPECT_EQ(xyz.err, "note: " + note + "\n");
  EXPECT_NE(xyz.out.find("\nUntitled; " + note + "\n"), std::string::npos);
  const Outcome pdb = run_args({"convert", camphor, "--to", "pdb"});
  EXPECT_EQ(pdb.code, 0);
  EXPECT_EQ(pdb.err, "note: " + note + "\n");
  EXPECT_NE(pdb.out.find("\nREMARK 999 " + note + "\n"), std::string::npos);
  // No 3D model, no note; a sound model, none either.
  EXPECT_EQ(run_args({"convert", camphor, "--to", "mol"}).err, "");
  EXPECT_EQ(run_args({"convert", "CC(=O)Nc1ccc(O)cc1", "--to", "xyz"}).err, "");
}

TEST(Run, EveryCommandSaysThatOnlyTheFirstRecordWasRead) {
  TempDir dir;
  const std::string one = dir.put("one.smi", "CCO ethanol\n").string();
  const std::string two = dir.put("two.smi", "CCO ethanol\nCC ethane\n").string();
  const std::string sdf = KELVANE_TESTDATA "/molfile/three_records_rdkit.sdf";
  const std::string records = testing::fixture("molfile/three_records_rdkit.sdf");
  const std::string first = dir.put("first.sdf", records.substr(0, records.find("$$$$"))).string();
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"convert", "--to", "smi"}, {"info"}, {"check"}, {"name"}}) {
    SCOPED_TRACE(args[0]);
    for (const auto& [many, single, note] :
         {std::tuple{two, one, "note: This file holds 2 SMILES; the first was read.\n"},
          std::tuple{sdf, first, "note: This file holds 3 records; the first was read.\n"}}) {
      std::vector<std::string> noted = args, quiet = args;
      noted.insert(noted.begin() + 1, many);
      quiet.insert(quiet.begin() + 1, single);
      const Outcome with = run_args(noted), without = run_args(quiet);
      EXPECT_EQ(with.code, without.code);
      EXPECT_EQ(with.out, without.out);
      EXPECT_EQ(with.err, note + without.err);
    }
    // Standard input, whose records are not read from a file, tells the same.
    std::vector<std::string> piped = args, named = args;
    piped.insert(piped.begin() + 1, "-");
    named.insert(named.begin() + 1, sdf);
    const Outcome from_stdin = run(piped, records), from_file = run_args(named);
    EXPECT_EQ(from_stdin.code, from_file.code);
    EXPECT_EQ(from_stdin.out, from_file.out);
    EXPECT_EQ(from_stdin.err, from_file.err);
  }
}

TEST(Run, ConvertOutputChoice) {
  TempDir dir;
  const std::string in = dir.put("e.mol", fixture("cli/ethanol.mol")).string();
  // A --to value that names nothing yields to the out path's extension.
  const std::string out = (dir.path / "out.mol").string();
  Outcome o = run_args({"convert", in, "--to", "nonsense", "-o", out});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(molfile::read(dir.get("out.mol"))->title, "e");
  // --out overwrites an existing file whole.
  dir.put("over.mol", std::string(100000, 'x'));
  o = run_args({"convert", in, "--out", (dir.path / "over.mol").string()});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(dir.get("over.mol"), dir.get("out.mol"));

  // A format kelvane does not write is named, by --to or by the extension,
  // with those it writes; nothing asked for is a request to ask.
  const std::pair<std::vector<std::string>, std::string> unwritten[] = {
      {{"--to", "inchi"}, refusal_of("inchi")},
      {{"--to", "mol2"}, refusal_of("mol2")},
      {{"-t", " MOL2 "}, refusal_of("MOL2")},
      {{"-o", "x.mol2"}, refusal_of("mol2")},
      {{"-o", "x.png"}, refusal_of("png")},
      {{"--to", "nonsense", "-o", "x.mol2"}, refusal_of("nonsense")},
      {{"--to", " ", "-o", "x.mol2"}, refusal_of("mol2")},
      {{}, "Say what to write: -o file.ext or --to format.\n"},
      {{"--to", ""}, "Say what to write: -o file.ext or --to format.\n"},
      {{"-o", "x"}, "Say what to write: -o file.ext or --to format.\n"},
  };
  for (const auto& [flags, err] : unwritten) {
    std::vector<std::string> args = {"convert", in};
    args.insert(args.end(), flags.begin(), flags.end());
    SCOPED_TRACE(flags.empty() ? "" : flags.back());
    const Outcome refused = run_args(args);
    EXPECT_EQ(refused.err, err);
    EXPECT_EQ(refused.code, 2);
  }
  EXPECT_FALSE(std::filesystem::exists("x.mol2"));
  // The input comes first: a load error is reported even without an output.
  EXPECT_EQ(run_args({"convert", "data/in.mol"}).err, "data/in.mol: no such file\n");
  EXPECT_EQ(run_args({"convert", "--to", "mol", "CCO"}).err,
            "Give an input: a file, - for stdin, or a SMILES string.\n");
  EXPECT_EQ(run_args({"convert", in, "--to", "cif"}).err,
            "Writing CIF is not supported: it is a crystal format, and a drawing has no cell.\n");

  // An output file that cannot be written names the path and the reason,
  // and leaves nothing behind.
  const std::string nowhere = (dir.path / "no/such/dir/x.mol").string();
  o = run_args({"convert", in, "-o", nowhere});
  EXPECT_EQ(o.err, nowhere + ": No such file or directory\n");
  EXPECT_EQ(o.code, 2);
  o = run_args({"convert", in, "-o", dir.path.string() + "/sub.mol/"});
  EXPECT_EQ(o.code, 2);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path)) ++entries;
  EXPECT_EQ(entries, 3u);  // e.mol, out.mol, over.mol
}

TEST(Run, CheckPrintsFindingsAndExitsOneOnErrors) {
  const Outcome clean = run_args({"check", KELVANE_TESTDATA "/cli/ethanol.mol"});
  EXPECT_EQ(clean.out, "[]\n");
  EXPECT_EQ(clean.err, "");
  EXPECT_EQ(clean.code, 0);

  const Outcome bad = run_args({"check", KELVANE_TESTDATA "/cli/five_bonds.mol"});
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(bad.err, "");
  const auto findings = nlohmann::json::parse(bad.out);
  ASSERT_TRUE(findings.is_array());
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0]["severity"], "error");
  EXPECT_EQ(findings[0]["title"], "C has 5 bonds");
  // Pretty-printed with sorted keys and a final newline.
  EXPECT_EQ(bad.out, kelvane::text::json_pretty(findings) + "\n");
  EXPECT_TRUE(bad.out.starts_with("[\n  {\n    \"atom\": 0,\n    \"fixes\": [\n"));

  auto doc = resolve_input(std::nullopt, "", KELVANE_TESTDATA "/cli/five_bonds.mol");
  ASSERT_TRUE(doc);
  EXPECT_EQ(check(doc->document).second, 1u);
  EXPECT_EQ(run_args({"check"}).err, "Give an input: a file, - for stdin, or a SMILES string.\n");
}

TEST(Run, CheckAcceptsTheCommonFluoroAnions) {
  // Counter-ions with sulfur's electrons and its valences; the molfile was
  // written by Open Babel with all five and their cations.
  for (const std::string& input :
       {std::string(KELVANE_TESTDATA "/molfile/fluoro_anions.mol"), std::string("[K+].F[P-](F)(F)(F)(F)F"),
        std::string("[Na+].F[Sb-](F)(F)(F)(F)F"), std::string("[Cs+].F[As-](F)(F)(F)(F)F"),
        std::string("[Na+].[Na+].F[Si-2](F)(F)(F)(F)F"), std::string("[Na+].[Na+].[Na+].F[Al-3](F)(F)(F)(F)F")}) {
    SCOPED_TRACE(input);
    const Outcome o = run_args({"check", input});
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.err, "");
    const auto [findings, errors] = count_errors(o.out);
    EXPECT_EQ(errors, 0u);
    EXPECT_FALSE(findings.empty());  // the lone cations are noted
  }
  // Neutral, the same atom is still over its valence.
  EXPECT_EQ(run_args({"check", "FP(F)(F)(F)(F)F"}).code, 1);
}

TEST(Run, CheckCountsErrorsInAnyCase) {
  struct Case {
    std::string json;
    std::size_t errors;
    std::size_t entries;
  };
  const Case cases[] = {
      {"[]", 0, 0},
      {R"([{"severity":"error"},{"severity":"warning"},{"severity":"Error"},{"severity":"ERROR"}])", 3, 4},
      {R"([{"severity":"note"},{"severity":"errors"},{"severity":1},{"title":"x"},7])", 0, 5},
      {"not json", 0, 0},
      {R"({"severity":"error"})", 0, 0},
  };
  for (const Case& c : cases) {
    const auto [value, errors] = count_errors(c.json);
    EXPECT_EQ(errors, c.errors) << c.json;
    EXPECT_TRUE(value.is_array()) << c.json;
    EXPECT_EQ(value.size(), c.entries) << c.json;
  }
}

#ifdef KELVANE_BINARY
struct Process {
  std::string out, err;
  int code = -1;
};

// Runs the built binary through the shell, capturing both streams.
Process run_binary(const std::string& args, const std::string& stdin_text = "") {
  const auto dir = std::filesystem::temp_directory_path() / ("kelvane_run_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto in = dir / "in", out = dir / "out", err = dir / "err";
  std::ofstream(in) << stdin_text;
  const std::string cmd = std::string("'") + KELVANE_BINARY + "' " + args + " <'" + in.string() + "' >'" +
                          out.string() + "' 2>'" + err.string() + "'";
  const int status = std::system(cmd.c_str());
  Process p;
  p.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::stringstream o, e;
  o << std::ifstream(out).rdbuf();
  e << std::ifstream(err).rdbuf();
  p.out = o.str();
  p.err = e.str();
  std::filesystem::remove_all(dir);
  return p;
}

TEST(Process, StreamsAndStatuses) {
  const Process v = run_binary("--version");
  EXPECT_EQ(v.out, "kelvane 0.1.0\n");
  EXPECT_EQ(v.err, "");
  EXPECT_EQ(v.code, 0);
  const Process u = run_binary("");
  EXPECT_EQ(u.out, kUsage);
  const Process bad = run_binary("frobnicate");
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.code, 2);
  EXPECT_EQ(bad.err.rfind("Unknown command: frobnicate\n\n", 0), 0u);

  // A conversion: the molfile alone on standard output.
  const Process conv = run_binary("convert - --to mol", fixture("cli/ethanol.mol"));
  EXPECT_EQ(conv.code, 0);
  EXPECT_EQ(conv.err, "");
  EXPECT_TRUE(conv.out.starts_with("stdin\n  kelvane\n"));
  EXPECT_TRUE(conv.out.ends_with("M  V30 END CTAB\nM  END\n"));
  const Process smi = run_binary("convert " KELVANE_TESTDATA "/cli/ethanol.mol --to smi");
  EXPECT_EQ(smi.code, 0);
  EXPECT_EQ(smi.err, "");
  EXPECT_EQ(smi.out, "CCO\n");
  // A failure: one sentence on standard error, nothing on standard output.
  const Process fail = run_binary("convert 'C1CC' --to mol");
  EXPECT_EQ(fail.code, 2);
  EXPECT_EQ(fail.out, "");
  EXPECT_EQ(fail.err, "ring bond 1 was never closed\n");
  // The properties report: pretty JSON and a final newline, nothing else.
  const Process info = run_binary("info -", fixture("cli/ethanol.mol"));
  EXPECT_EQ(info.code, 0);
  EXPECT_EQ(info.err, "");
  EXPECT_TRUE(info.out.starts_with("{\n  \"descriptors\": {\n"));
  EXPECT_TRUE(info.out.ends_with("\n}\n"));
  const Process checked = run_binary("check -", fixture("cli/five_bonds.mol"));
  EXPECT_EQ(checked.code, 1);
  EXPECT_EQ(checked.err, "");
  EXPECT_TRUE(checked.out.starts_with("[\n"));
  // A name: one line of text; a refusal: one sentence, status 1.
  const Process named = run_binary("name 'CC(=O)O'");
  EXPECT_EQ(named.code, 0);
  EXPECT_EQ(named.err, "");
  EXPECT_EQ(named.out, "acetic acid\n");
  const Process refused = run_binary("name '[NH4+]'");
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "This carries a charge, and naming an ion needs its own nomenclature.\n");
  const Process no_input = run_binary("info");
  EXPECT_EQ(no_input.code, 2);
  EXPECT_EQ(no_input.out, "");
  EXPECT_EQ(no_input.err, "Give an input: a file, - for stdin, or a SMILES string.\n");
}

TEST(Process, StarRemovedWhileReadingIsNeverReachedAgain) {
  // A multi-centre bond ends on a star atom that a stereo collection names
  // too; the star is gone once read, and every command finishes.
  const std::string file = KELVANE_TESTDATA "/molfile/star_in_collection_v3000.mol";
  struct Case {
    std::string args;
    std::vector<int> codes;  // the statuses a finished command may have
  };
  const std::vector<Case> cases = {
      {"convert " + file + " --to smi", {0}}, {"convert " + file + " --to mol", {0}}, {"info " + file, {0}},
      {"check " + file, {0, 1}},              {"name " + file, {0, 1}},
  };
  for (const Case& c : cases) {
    const Process p = run_binary(c.args);
    EXPECT_NE(std::find(c.codes.begin(), c.codes.end(), p.code), c.codes.end()) << c.args << ": " << p.err;
    EXPECT_FALSE(p.out.empty() && p.err.empty()) << c.args;
  }
}

TEST(Process, ConvertCrystal) {
  const std::string path = KELVANE_TESTDATA "/cli/dichloroethane.cif";
  const std::string completed = "note: Symmetry completed the molecule: 8 atoms from 4 in the asymmetric unit.\n";
  const Process smi = run_binary("convert '" + path + "' --to smi");
  EXPECT_EQ(smi.code, 0);
  EXPECT_EQ(smi.err, completed);
  EXPECT_EQ(smi.out, "C(Cl)CCl\n");
  const Process mol = run_binary("convert '" + path + "' --to mol");
  EXPECT_EQ(mol.code, 0);
  EXPECT_EQ(mol.err, completed);
  const auto back = molfile::read(mol.out);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->molecule.atom_count(), 4u);
  EXPECT_EQ(back->molecule.bond_count(), 3u);
  // Recognised by its content on standard input; a refusal is one sentence.
  const Process piped = run_binary("convert - --to smi", fixture("cli/dichloroethane.cif"));
  EXPECT_EQ(piped.out, smi.out);
  const Process refused = run_binary("convert - --to mol", "data_x\n_cell_length_a 5\n");
  EXPECT_EQ(refused.code, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "it has no atom positions (_atom_site_fract_x).\n");
}

TEST(Process, ConvertToMrvAndCml) {
  const Process mrv = run_binary("convert 'C[C@H](O)c1ccccc1' --to mrv");
  EXPECT_EQ(mrv.code, 0);
  EXPECT_EQ(mrv.err, "");
  EXPECT_TRUE(mrv.out.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<cml ")) << mrv.out;
  EXPECT_NE(mrv.out.find("\n<MDocument>\n<MChemicalStruct>\n<molecule molID=\"m1\">\n"), std::string::npos);
  EXPECT_TRUE(mrv.out.ends_with("</molecule>\n</MChemicalStruct>\n</MDocument>\n</cml>\n"));
  EXPECT_NE(mrv.out.find("<bondStereo>"), std::string::npos);
  const Process cml = run_binary("convert 'C[C@H](O)c1ccccc1' --to cml");
  EXPECT_EQ(cml.code, 0);
  EXPECT_EQ(cml.err, "");
  EXPECT_TRUE(cml.out.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<cml ")) << cml.out;
  EXPECT_NE(cml.out.find("\n  <molecule id=\"m1\">\n    <atomArray>\n      <atom id=\"a1\" elementType=\"C\""),
            std::string::npos);
  EXPECT_NE(cml.out.find("<bondStereo>"), std::string::npos);
  EXPECT_TRUE(cml.out.ends_with("    </bondArray>\n  </molecule>\n</cml>\n"));
  // The output file's extension chooses the format too.
  const auto dir = std::filesystem::temp_directory_path() / ("kelvane_mrv_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const Process to_file = run_binary("convert 'C[C@H](O)c1ccccc1' -o '" + (dir / "x.mrv").string() + "'");
  EXPECT_EQ(to_file.code, 0);
  EXPECT_EQ(to_file.out, "");
  std::stringstream written;
  written << std::ifstream(dir / "x.mrv").rdbuf();
  EXPECT_EQ(written.str(), mrv.out);
  std::filesystem::remove_all(dir);
}

TEST(Process, ConvertsMarvinAndCml) {
  const Process mrv = run_binary("convert " KELVANE_TESTDATA "/mrv/esterification.mrv --to smi");
  EXPECT_EQ(mrv.code, 0);
  EXPECT_EQ(mrv.err, "note: The file carries no coordinates, so the layout is Kelvane's, not the file's.\n");
  EXPECT_EQ(mrv.out, "CCO.CC(=O)O.S(=O)(=O)(O)O.CCOC(C)=O\n");
  const Process cml = run_binary("convert " KELVANE_TESTDATA "/mrv/alanine_namespaced.cml --to smi");
  EXPECT_EQ(cml.code, 0);
  EXPECT_EQ(cml.err, "");
  EXPECT_EQ(cml.out, "N[C@@H](C)C(=O)O\n");
  const Process bad = run_binary("convert - --to smi --from mrv", "<cml><molecule><atomArray><atom id='a1'/>");
  EXPECT_EQ(bad.code, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "<atomArray> is never closed\n");
}

TEST(Process, ClosedPipeIsNotFatal) {
  // The reader has closed before the usage is written: the write fails, the
  // process still exits normally.
  const auto script = std::filesystem::temp_directory_path() / ("kelvane_pipe_" + std::to_string(::getpid()));
  std::ofstream(script) << "exec 3>&1\n"
                        << "( sleep 0.2; '" << KELVANE_BINARY << "' --help; echo $? >&3 ) | true\n";
  std::array<char, 64> buf{};
  FILE* p = ::popen(("bash '" + script.string() + "'").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string got;
  while (std::fgets(buf.data(), buf.size(), p)) got += buf.data();
  ::pclose(p);
  std::filesystem::remove(script);
  EXPECT_EQ(got, "0\n");
}
#endif

}  // namespace
}  // namespace kelvane_cli
