#include "write.h"

#include <gtest/gtest.h>

#include "files.h"
#include "formats/molfile.h"
#include "load.h"

namespace kelvane_cli {
namespace {

using kelvane::Atom;
using kelvane::AtomId;
using kelvane::Document;
using kelvane::Molecule;
namespace molfile = kelvane::formats::molfile;

Document from_file(const char* name) {
  const auto bytes = read_file(std::string(KELVANE_TESTDATA "/") + name);
  EXPECT_TRUE(bytes) << name;
  auto doc = load(bytes.value_or(""), Format::Molfile);
  EXPECT_TRUE(doc) << name;
  return doc ? std::move(*doc) : Document{};
}

// A chain of nine carbons; atoms 1-2, 3-4 and 5-6 are three units of a
// repeat between atom 0 and the tail 7-8, compressed in the document.
Document repeat_document() {
  Document d;
  std::vector<AtomId> ids;
  for (int i = 0; i < 9; ++i) {
    Atom a;
    a.element = *kelvane::Element::from_symbol("C");
    a.x = 16.6 * i;
    a.y = i % 2 ? -9.6 : 0.0;
    ids.push_back(d.molecule.add_atom(a));
    if (i > 0) d.molecule.add_bond(ids[i - 1], ids[i]);
  }
  kelvane::repeat::Run run;
  for (int u = 0; u < 3; ++u) run.units.push_back({ids[1 + 2 * u], ids[2 + 2 * u]});
  run.spines = run.units;
  run.before = ids[0];
  run.after = ids[7];
  auto g = kelvane::repeat::compress(d.molecule, run);
  EXPECT_TRUE(g);
  if (g) d.repeats.slots.push_back(std::move(*g));
  return d;
}

TEST(Write, EmptyDocumentGivesACompleteMolfile) {
  const Document empty;
  const auto text = write(empty, Format::Molfile, "Untitled");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, molfile::write_v3000(Molecule{}, "Untitled"));
  EXPECT_TRUE(text->ends_with("M  V30 END CTAB\nM  END\n"));
}

TEST(Write, MolfileRoundTripKeepsWhatTheFileStates) {
  for (const char* name : {"cli/stereo_v3000.mol", "molfile/kitchen_sink_v2000.mol", "molfile/ferrocene_v3000.mol"}) {
    const Document doc = from_file(name);
    const auto text = write(doc, Format::Molfile, "t");
    ASSERT_TRUE(text) << name;
    EXPECT_EQ(text->find("SGROUP"), std::string::npos);
    const auto back = molfile::read(*text);
    ASSERT_TRUE(back) << name << ": " << back.error().message();
    const Molecule& a = doc.molecule;
    const Molecule& b = back->molecule;
    ASSERT_EQ(a.atom_count(), b.atom_count()) << name;
    ASSERT_EQ(a.bond_count(), b.bond_count()) << name;
    ASSERT_EQ(a.multis().size(), b.multis().size()) << name;
    const auto ia = a.atom_ids(), ib = b.atom_ids();
    for (std::size_t i = 0; i < ia.size(); ++i) {
      const Atom &x = *a.atom(ia[i]), &y = *b.atom(ib[i]);
      EXPECT_EQ(x.element.number, y.element.number) << name << " atom " << i;
      EXPECT_EQ(x.charge, y.charge) << name << " atom " << i;
      EXPECT_EQ(x.isotope, y.isotope) << name << " atom " << i;
      EXPECT_EQ(x.radical, y.radical) << name << " atom " << i;
      EXPECT_EQ(x.hydrogens, y.hydrogens) << name << " atom " << i;
      EXPECT_EQ(x.stereo_group, y.stereo_group) << name << " atom " << i;
      EXPECT_EQ(x.label, y.label) << name << " atom " << i;
      EXPECT_NEAR(x.x, y.x, 0.001) << name << " atom " << i;
      EXPECT_NEAR(x.y, y.y, 0.001) << name << " atom " << i;
    }
    const auto ba = a.bond_ids(), bb = b.bond_ids();
    for (std::size_t i = 0; i < ba.size(); ++i) {
      EXPECT_EQ(a.bond(ba[i])->order, b.bond(bb[i])->order) << name << " bond " << i;
      EXPECT_EQ(a.bond(ba[i])->stereo, b.bond(bb[i])->stereo) << name << " bond " << i;
    }
  }
}

TEST(Write, RepeatingUnitsBecomeAMultipleGroup) {
  const Document doc = repeat_document();
  ASSERT_TRUE(doc.repeats.any());
  const auto text = write(doc, Format::Molfile, "chain");
  ASSERT_TRUE(text);
  const std::string block =
      "M  V30 BEGIN SGROUP\n"
      "M  V30 1 MUL 0 ATOMS=(6 2 3 4 5 6 7) PATOMS=(2 2 3) MULT=3\n"
      "M  V30 END SGROUP\n"
      "M  V30 END CTAB\n";
  EXPECT_NE(text->find(block), std::string::npos) << *text;
  EXPECT_NE(text->find("M  V30 COUNTS 9 8 1 0 0\n"), std::string::npos) << *text;
  // The units are written drawn out, and the document keeps them compressed.
  const auto back = molfile::read(*text);
  ASSERT_TRUE(back);
  for (const AtomId id : back->molecule.atom_ids()) EXPECT_FALSE(back->molecule.atom(id)->hidden);
  EXPECT_TRUE(doc.molecule.atom(AtomId{3, 0})->hidden);
  const auto plain = molfile::write_v3000(*doc.plain(), "chain");
  EXPECT_NE(plain, *text);
  EXPECT_EQ(with_mul_sgroups(plain, *doc.plain(), kelvane::repeat::Groups{}), plain);
}

TEST(Write, GroupWithoutNumberedAtomsIsLeftOut) {
  Document doc = repeat_document();
  kelvane::repeat::Group stale = *doc.repeats.slots.front();
  for (auto& unit : stale.units)
    for (auto& a : unit) a.generation += 1;
  kelvane::repeat::Groups only_stale;
  only_stale.slots.push_back(stale);
  const std::string plain = molfile::write_v3000(*doc.plain(), "x");
  EXPECT_EQ(with_mul_sgroups(plain, *doc.plain(), only_stale), plain);
  // With both, the live group is numbered 1 and the stale one not written.
  only_stale.slots.insert(only_stale.slots.begin(), *doc.repeats.slots.front());
  const std::string both = with_mul_sgroups(plain, *doc.plain(), only_stale);
  EXPECT_NE(both.find("M  V30 1 MUL 0"), std::string::npos);
  EXPECT_EQ(both.find("M  V30 2 MUL 0"), std::string::npos);
}

TEST(Write, RefusedFormats) {
  const Document doc = from_file("cli/ethanol.mol");
  EXPECT_EQ(write(doc, Format::Cif, "x").error(),
            "Writing CIF is not supported: it is a crystal format, and a drawing has no cell.");
}

}  // namespace
}  // namespace kelvane_cli
