// Whole commands through the runner, as the program runs them.
#include <benchmark/benchmark.h>

#include <string>

#include "drawn_chain.h"
#include "formats/molfile.h"
#include "load.h"
#include "properties.h"
#include "run.h"

namespace {

// A zig-zag chain of `n` atoms, every fifth a nitrogen, as V3000 text.
std::string chain_molfile(int n) {
  kelvane::Molecule m = kelvane::testing::drawn_chain(n);
  for (const kelvane::AtomId a : m.atom_ids())
    if (a.index % 5 == 4) m.atom_mut(a)->element = kelvane::Element(7);
  return kelvane::formats::molfile::write_v3000(m, "chain");
}

void BM_ConvertMolfileFromStdin(benchmark::State& state) {
  const std::string text = chain_molfile(static_cast<int>(state.range(0)));
  const std::vector<std::string> args{"convert", "-", "--to", "mol"};
  for (auto _ : state) {
    const kelvane_cli::Outcome o = kelvane_cli::run(args, text);
    benchmark::DoNotOptimize(o.out.data());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ConvertMolfileFromStdin)->Arg(1000)->Arg(10000)->Complexity();

// The properties report recomputes everything, the isotope pattern included.
void BM_PropertiesOfChain(benchmark::State& state) {
  const auto doc = kelvane_cli::load(chain_molfile(static_cast<int>(state.range(0))), kelvane_cli::Format::Molfile);
  for (auto _ : state) {
    const nlohmann::json report = kelvane_cli::properties(*doc);
    benchmark::DoNotOptimize(report.size());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PropertiesOfChain)->Arg(100)->Arg(1000)->Arg(10000)->Complexity();

}  // namespace
