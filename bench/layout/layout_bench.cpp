// Layout of structures without coordinates: growth, bridged systems and
// collision relief, and the whole clean-up with its polish and retries, on
// small drug-like molecules, crowded molecules and cages, bridged systems,
// all fixtures at once, generated structures, a perifused flake, long chains
// and polymers with ring and fused-ring side groups.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/smiles.h"
#include "layout/cleanup.h"
#include "model/molecule.h"
#include "text/text.h"

// The structures and the layout sequence the tests use.
#include "druglike.h"
#include "generated_structures.h"
#include "layout_graphs.h"

namespace {

using kelvane::Molecule;
using kelvane::layout_test::lay_out;

// The drug-like set, read without coordinates.
std::vector<Molecule> drug_like() {
  std::vector<Molecule> out;
  for (const std::string& line : kelvane::testing::drug_like_smiles())
    if (auto m = kelvane::formats::smiles::read(line)) out.push_back(std::move(*m));
  return out;
}

void BM_LayoutDrugLike(benchmark::State& state) {
  const std::vector<Molecule> set = drug_like();
  for (auto _ : state)
    for (const Molecule& mol : set) {
      Molecule m = mol;
      lay_out(m);
      benchmark::DoNotOptimize(m.atoms.data());
    }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * set.size()));
}
BENCHMARK(BM_LayoutDrugLike);

void BM_LayoutFlake(benchmark::State& state) {
  const Molecule base = kelvane::layout_test::flake(10, static_cast<int>(state.range(0))).m;
  for (auto _ : state) {
    Molecule m = base;
    lay_out(m);
    benchmark::DoNotOptimize(m.atoms.data());
  }
  state.counters["atoms"] = static_cast<double>(base.atom_count());
}
BENCHMARK(BM_LayoutFlake)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);

void BM_LayoutChain(benchmark::State& state) {
  const Molecule base = kelvane::layout_test::chain(static_cast<int>(state.range(0))).m;
  for (auto _ : state) {
    Molecule m = base;
    lay_out(m);
    benchmark::DoNotOptimize(m.atoms.data());
  }
}
BENCHMARK(BM_LayoutChain)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);

// The whole clean-up of every structure of a set, per iteration.
void clean_up_each(benchmark::State& state, const std::vector<Molecule>& set) {
  for (auto _ : state)
    for (const Molecule& mol : set) {
      Molecule m = mol;
      kelvane::cleanup::clean_up(m);
      benchmark::DoNotOptimize(m.atoms.data());
    }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * set.size()));
}

void BM_CleanUpDrugLike(benchmark::State& state) { clean_up_each(state, drug_like()); }
BENCHMARK(BM_CleanUpDrugLike)->Unit(benchmark::kMillisecond);

// The structures of a "SMILES name" set, read without coordinates.
std::vector<Molecule> named(const std::vector<std::pair<std::string, std::string>>& lines) {
  std::vector<Molecule> out;
  for (const auto& [smiles, name] : lines)
    if (auto m = kelvane::formats::smiles::read(smiles)) out.push_back(std::move(*m));
  return out;
}

// Cages, macrocycles and crowded structures: the frames redrawn from nested
// starts and the repair of what the relief leaves tangled.
void BM_CleanUpCrowded(benchmark::State& state) {
  const std::vector<Molecule> set = named(kelvane::testing::crowded_smiles());
  if (set.empty()) state.SkipWithError("testdata/crowded.smi could not be read");
  clean_up_each(state, set);
}
BENCHMARK(BM_CleanUpCrowded)->Unit(benchmark::kMillisecond);

// Bridged ring systems and cages, several in more than one atom order: the
// spring relaxation and the search of nested starts.
void BM_CleanUpBridged(benchmark::State& state) {
  const std::vector<Molecule> set = named(kelvane::testing::bridged_smiles());
  if (set.empty()) state.SkipWithError("testdata/bridged.smi could not be read");
  clean_up_each(state, set);
}
BENCHMARK(BM_CleanUpBridged)->Unit(benchmark::kMillisecond);

// Every fixture structure, drug-like, crowded and bridged, one after another
// as a batch conversion lays them out.
void BM_CleanUpAllFixtures(benchmark::State& state) {
  std::vector<Molecule> set = drug_like();
  for (const auto& lines : {kelvane::testing::crowded_smiles(), kelvane::testing::bridged_smiles()}) {
    std::vector<Molecule> more = named(lines);
    if (more.empty()) state.SkipWithError("a fixture set could not be read");
    for (Molecule& m : more) set.push_back(std::move(m));
  }
  clean_up_each(state, set);
}
BENCHMARK(BM_CleanUpAllFixtures)->Unit(benchmark::kMillisecond);

// Generated structures (substituted rings, geminal diaryl centres behind
// long tails, chains with a group on every carbon, substituted bridged
// systems and cages): the drawings judged by their faults, redrawn with
// steered growth and with the rings of geminal diaryl centres fanned apart,
// the atoms parted, and the frames built at once.
void BM_CleanUpGenerated(benchmark::State& state) {
  std::vector<Molecule> set;
  for (const std::string& smiles : kelvane::testing::generated_structures())
    if (auto m = kelvane::formats::smiles::read(smiles)) set.push_back(std::move(*m));
  clean_up_each(state, set);
}
BENCHMARK(BM_CleanUpGenerated)->Unit(benchmark::kMillisecond);

// Cleans up a chain of repeated SMILES units, about `state.range(0)` atoms.
void clean_up_chain(benchmark::State& state, std::string_view unit, std::int64_t unit_atoms) {
  std::string smiles;
  for (std::int64_t k = 0; k < state.range(0) / unit_atoms; ++k) smiles += unit;
  const Molecule base = *kelvane::formats::smiles::read(smiles);
  for (auto _ : state) {
    Molecule m = base;
    kelvane::cleanup::clean_up(m);
    benchmark::DoNotOptimize(m.atoms.data());
  }
  state.counters["atoms"] = static_cast<double>(base.atom_count());
}

// Polystyrene: a chain with a phenyl on every other carbon, 8 atoms a unit.
void BM_CleanUpPolymer(benchmark::State& state) { clean_up_chain(state, "CC(c1ccccc1)", 8); }
BENCHMARK(BM_CleanUpPolymer)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond);

// A chain with a quinazolin-4-yl on every other carbon, 12 atoms a unit:
// each fused system that growth reaches drawn whole, its second ring beside
// the first.
void BM_CleanUpFusedPolymer(benchmark::State& state) { clean_up_chain(state, "CC(c1ncnc2ccccc12)", 12); }
BENCHMARK(BM_CleanUpFusedPolymer)->Arg(1200)->Arg(9600)->Unit(benchmark::kMillisecond);

void BM_ClashScore(benchmark::State& state) {
  Molecule m = kelvane::layout_test::chain(static_cast<int>(state.range(0))).m;
  const auto ids = m.atom_ids();
  kelvane::cleanup::grow(m, ids);
  const auto clash = kelvane::cleanup::Clash::make(m, ids);
  for (auto _ : state) benchmark::DoNotOptimize(clash.score(m, ids));
}
BENCHMARK(BM_ClashScore)->Arg(2000);

}  // namespace
