// SMILES reading and writing: a drug-like set and long polymer chains.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "chem/rings.h"
#include "druglike.h"
#include "formats/smiles.h"
#include "stereo/geom_ez.h"
#include "stereo/stereo.h"
#include "stereo_drawing.h"
#include "text/text.h"

namespace {

// Texts and molecules are prepared before the timing loop, so that the loops time reading or
// writing alone. The drug-like benchmarks go through the whole set per iteration and report items
// per second; the generated chains go through run_text or write_text, which pass the requested
// size on for the complexity fit.
std::vector<std::string> drug_like() { return kelvane::testing::drug_like_smiles(); }

// Para-linked benzene rings, six atoms per unit.
std::string polyphenylene(int atoms) {
  std::string s;
  // The branch closes the ring, so the next unit bonds to the fourth atom, para to the first, and
  // digit 1 is free again. A request for 500 gives 83 units, 498 atoms.
  for (int i = 0; i + 6 <= atoms; i += 6) s += "c1ccc(cc1)";
  return s;
}

// A zigzag fused ring chain (a phenacene), four atoms per added ring.
std::string phenacene(int atoms) {
  std::string s = "c1ccc2c(c1)";
  // True while ring 2 is the open one, false while ring 1 is.
  bool odd = true;
  // Each piece opens the next ring on its third atom and closes the open one on its fourth, so the
  // two digits must alternate. The start and the tail make ten atoms, hence i = 10; a request for
  // 500 adds 122 pieces, 498 atoms.
  for (int i = 10; i + 4 <= atoms; i += 4, odd = !odd) s += odd ? "ccc1c2" : "ccc2c1";
  // The tail must close whichever digit is still open, or the ring would stay unmatched.
  s += odd ? "cccc2" : "cccc1";
  return s;
}

// Polystyrene, eight atoms per unit.
std::string polystyrene(int atoms) {
  std::string s;
  for (int i = 0; i + 8 <= atoms; i += 8) s += "CC(c1ccccc1)";
  return s;
}

// A stereo-marked polyene with a chiral centre every unit.
std::string stereo_chain(int atoms) {
  // The fluorine gives the first slash an atom to start from, so 500 asked for makes 125 units and
  // 501 atoms.
  std::string s = "F";
  for (int i = 0; i + 4 <= atoms; i += 4) s += "/C=C/[C@H](Cl)";
  return s;
}

void BM_SmilesDrugLike(benchmark::State& state) {
  const auto set = drug_like();
  std::size_t atoms = 0;
  for (auto _ : state) {
    for (const std::string& s : set) {
      auto r = kelvane::formats::smiles::read_with_geometry(s);
      atoms += r ? r->molecule.atom_count() : 0;
      benchmark::DoNotOptimize(r);
    }
  }
  // An item is one SMILES text, not an atom.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * set.size()));
  benchmark::DoNotOptimize(atoms);
}
BENCHMARK(BM_SmilesDrugLike);

void run_text(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto r = kelvane::formats::smiles::read_with_geometry(text);
    benchmark::DoNotOptimize(r);
  }
  // The fit uses the requested size, which can differ from the atoms built by a few.
  state.SetComplexityN(state.range(0));
}

void BM_SmilesPolyphenylene(benchmark::State& state) { run_text(state, polyphenylene(static_cast<int>(state.range(0)))); }
// Sizes grow fourfold: linear reading takes about four times as long per step, quadratic sixteen.
BENCHMARK(BM_SmilesPolyphenylene)->Arg(500)->Arg(2000)->Arg(8000)->Complexity();

void BM_SmilesPhenacene(benchmark::State& state) { run_text(state, phenacene(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_SmilesPhenacene)->Arg(500)->Arg(2000)->Arg(8000)->Complexity();

void BM_SmilesPolystyrene(benchmark::State& state) { run_text(state, polystyrene(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_SmilesPolystyrene)->Arg(500)->Arg(2000)->Arg(8000)->Complexity();

void BM_SmilesStereoChain(benchmark::State& state) { run_text(state, stereo_chain(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_SmilesStereoChain)->Arg(500)->Arg(2000)->Arg(8000)->Complexity();

// Writing: the drug-like set as read, and long chains.
void BM_SmilesWriteDrugLike(benchmark::State& state) {
  std::vector<kelvane::Molecule> set;
  for (const std::string& s : drug_like())
    if (auto r = kelvane::formats::smiles::read(s)) set.push_back(std::move(*r));
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const kelvane::Molecule& m : set) {
      auto text = kelvane::formats::smiles::write(m);
      bytes += text ? text->size() : 0;
      benchmark::DoNotOptimize(text);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * set.size()));
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_SmilesWriteDrugLike);

// The same set drawn as a loader draws it, so that wedges and double-bond
// sides are written too.
void BM_SmilesWriteDrugLikeDrawn(benchmark::State& state) {
  std::vector<kelvane::Molecule> set;
  for (const std::string& s : drug_like()) {
    auto r = kelvane::formats::smiles::read_with_geometry(s);
    if (!r) continue;
    // Positions come first, since the stereo read from the text is then applied to the placed
    // molecule. Rings are perceived from the molecule as the geom_ez calls leave it, and it is
    // moved into the set last.
    kelvane::testing::place(r->molecule);
    kelvane::geom_ez::mark_unstated(r->molecule, r->stereo.constraints);
    kelvane::geom_ez::apply(r->molecule, r->stereo.constraints);
    kelvane::stereo::apply(r->molecule, r->stereo.chiralities, kelvane::rings::perceive(r->molecule));
    set.push_back(std::move(r->molecule));
  }
  for (auto _ : state) {
    for (const kelvane::Molecule& m : set) {
      auto text = kelvane::formats::smiles::write(m);
      benchmark::DoNotOptimize(text);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * set.size()));
}
BENCHMARK(BM_SmilesWriteDrugLikeDrawn);

void write_text(benchmark::State& state, const std::string& text) {
  // Read once, outside the loop, so parsing does not count towards the writing time.
  const auto m = kelvane::formats::smiles::read(text);
  for (auto _ : state) {
    auto out = kelvane::formats::smiles::write(*m);
    benchmark::DoNotOptimize(out);
  }
  state.SetComplexityN(state.range(0));
}

void BM_SmilesWriteChain(benchmark::State& state) {
  // One letter is one atom here, so the size in the fit is exact.
  write_text(state, std::string(static_cast<std::size_t>(state.range(0)), 'C'));
}
BENCHMARK(BM_SmilesWriteChain)->Arg(2000)->Arg(20000)->Complexity();

void BM_SmilesWritePolystyrene(benchmark::State& state) {
  write_text(state, polystyrene(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_SmilesWritePolystyrene)->Arg(2000)->Arg(20000)->Complexity();

void BM_SmilesWritePhenacene(benchmark::State& state) { write_text(state, phenacene(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_SmilesWritePhenacene)->Arg(2000)->Arg(20000)->Complexity();

}  // namespace
