// Whole commands through the runner, as the program runs them.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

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

// A cage written with ring closures %10 to %99, repeated so that every
// closure is closed (`atoms` a multiple of 180), then a stated double bond:
// every cage carbon is a candidate centre that nothing marks.
std::string cage_smiles(int atoms) {
  std::string out;
  for (int rep = 0; rep < atoms / 90; ++rep)
    for (int k = 10; k < 100; ++k) out += "C%" + std::to_string(k);
  return out + "/C=C/C";
}

void BM_ConvertCageWithStatedDoubleBond(benchmark::State& state) {
  const std::string text = cage_smiles(static_cast<int>(state.range(0)));
  const std::vector<std::string> args{"convert", "-", "--from", "smi", "--to", "smi"};
  for (auto _ : state) {
    const kelvane_cli::Outcome o = kelvane_cli::run(args, text);
    benchmark::DoNotOptimize(o.out.data());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ConvertCageWithStatedDoubleBond)
    ->Arg(180)
    ->Arg(1800)
    ->Arg(3960)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

// `copies` separate copies of a 30-atom drug-like structure.
std::string fragments_smiles(int copies) {
  std::string out;
  for (int i = 0; i < copies; ++i) {
    if (i > 0) out += '.';
    out += "Clc1cccc(N2CCN(CCCCOc3ccc4CCC(=O)Nc4c3)CC2)c1Cl";
  }
  return out;
}

// Each structure is laid out, spread and checked on its own: doubling the
// copies doubles the time.
void BM_ManySeparateStructures(benchmark::State& state, std::vector<std::string> args) {
  const std::string text = fragments_smiles(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const kelvane_cli::Outcome o = kelvane_cli::run(args, text);
    benchmark::DoNotOptimize(o.out.data());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK_CAPTURE(BM_ManySeparateStructures, convert_smi,
                  std::vector<std::string>{"convert", "-", "--from", "smi", "--to", "smi"})
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ManySeparateStructures, check, std::vector<std::string>{"check", "-", "--from", "smi"})
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);
// The properties report adds the isotope pattern of the whole formula,
// which grows with the formula as well as with the count of structures.
BENCHMARK_CAPTURE(BM_ManySeparateStructures, info, std::vector<std::string>{"info", "-", "--from", "smi"})
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond);

// An SD file of `records` copies of a 30-atom chain (about 2 KB each).
std::string sd_file(int records) {
  const std::string record = chain_molfile(30) + "$$$$\n";
  std::string out;
  out.reserve(record.size() * static_cast<std::size_t>(records));
  for (int i = 0; i < records; ++i) out += record;
  return out;
}

// Only the first record is read; the others are counted as the file goes
// by, so the time grows with the file's size but no more memory is held
// than one record (measure that with /usr/bin/time -v on such a file).
void BM_FirstRecordOfSdFile(benchmark::State& state) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("kelvane_bench_" + std::to_string(::getpid()) + ".sdf");
  const std::size_t size = [&] {
    const std::string text = sd_file(static_cast<int>(state.range(0)));
    std::ofstream(path, std::ios::binary) << text;
    return text.size();
  }();
  const std::vector<std::string> args{"info", path.string()};
  for (auto _ : state) {
    const kelvane_cli::Outcome o = kelvane_cli::run(args, "");
    if (o.code != 0) state.SkipWithError(o.err.c_str());
    benchmark::DoNotOptimize(o.out.data());
  }
  std::filesystem::remove(path);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FirstRecordOfSdFile)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// The same from standard input, which the program holds whole.
void BM_FirstRecordOfSdStdin(benchmark::State& state) {
  const std::string text = sd_file(static_cast<int>(state.range(0)));
  const std::vector<std::string> args{"info", "-"};
  for (auto _ : state) {
    const kelvane_cli::Outcome o = kelvane_cli::run(args, text);
    if (o.code != 0) state.SkipWithError(o.err.c_str());
    benchmark::DoNotOptimize(o.out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FirstRecordOfSdStdin)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace
