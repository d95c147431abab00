// CIF reading: splitting a file into blocks and loops, symmetry completion
// of a long chain given as half a molecule, and the whole reading.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "formats/cif.h"

namespace {

namespace cif = kelvane::formats::cif;

// A zigzag chain of `atoms` carbons (even), C-C 1.49, about an inversion
// centre at the origin of a P21/c cell wide enough that neighbouring chains
// do not touch; half the chain is listed.
std::string half_chain(int atoms) {
  const double a = 1.26 * atoms + 10.0;
  std::string s = fmt::format(
      "data_chain\n_cell_length_a {}\n_cell_length_b 10\n_cell_length_c 10\n"
      "loop_\n_symmetry_equiv_pos_as_xyz\n'x,y,z'\n'-x,y+1/2,-z+1/2'\n'-x,-y,-z'\n'x,-y+1/2,z+1/2'\n"
      "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n"
      "_atom_site_occupancy\n",
      a);
  for (int k = 0; k < atoms / 2; ++k)
    s += fmt::format("C{} C {:.6f} {:.6f} 0.0 1.0\n", k + 1, (0.63 + 1.26 * k) / a, (k % 2 == 0 ? 0.4 : -0.4) / 10.0);
  return s;
}

void BM_CifBlocks(benchmark::State& state) {
  const std::string text = half_chain(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(cif::blocks(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CifBlocks)->Arg(100)->Arg(1000)->Arg(4000);

void BM_CifCompleteChain(benchmark::State& state) {
  const std::string text = half_chain(static_cast<int>(state.range(0)));
  const std::vector<cif::Block> blocks = cif::blocks(text);
  const auto cell = cif::cell(blocks.at(0));
  if (!cell) {
    state.SkipWithError("no cell");
    return;
  }
  std::vector<cif::Symop> ops;
  for (const auto& row : blocks[0].loops.at(0).rows) ops.push_back(*cif::symop(row[0]));
  std::vector<cif::Site> half;
  for (const auto& row : blocks[0].loops.at(1).rows) {
    cif::Site s;
    s.atom.element = 6;
    s.fractional = {*cif::number(row[2]), *cif::number(row[3]), *cif::number(row[4])};
    s.atom.x = (*cell)[0][0] * s.fractional[0];
    s.atom.y = (*cell)[1][1] * s.fractional[1];
    s.atom.z = (*cell)[2][2] * s.fractional[2];
    half.push_back(s);
  }
  for (auto _ : state) {
    std::vector<cif::Site> sites = half;
    const auto done = cif::complete(sites, ops, *cell);
    if (!done || sites.size() != 2 * half.size()) {
      state.SkipWithError("the chain was not completed");
      return;
    }
    benchmark::DoNotOptimize(sites);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CifCompleteChain)->Arg(50)->Arg(200)->Arg(800)->Arg(1600)->Complexity();

void BM_CifReadChain(benchmark::State& state) {
  const std::string text = half_chain(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto read = cif::read(text);
    if (!read) {
      state.SkipWithError(read.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(read);
  }
}
BENCHMARK(BM_CifReadChain)->Arg(50)->Arg(400);

}  // namespace
