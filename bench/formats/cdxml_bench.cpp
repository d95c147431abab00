// Reading, writing and encoding large CDXML: each must stay linear in the
// atoms (a 10,000-atom file is read well under a second).
#include <benchmark/benchmark.h>

#include <string>

#include "document/annotation.h"
#include "drawn_chain.h"
#include "formats/cdx.h"
#include "formats/cdxml.h"

namespace {

// A chain of `n` carbons with a charge every tenth atom, a double bond every
// third bond and a phenyl label at its end.
kelvane::Molecule labelled_chain(int n) {
  kelvane::Molecule m = kelvane::testing::drawn_chain(n);
  for (const kelvane::AtomId a : m.atom_ids())
    if (a.index % 10 == 0) m.atom_mut(a)->charge = -1;
  for (const kelvane::BondId b : m.bond_ids())
    if ((b.index + 1) % 3 == 0) m.bond_mut(b)->order = kelvane::BondOrder::Double;
  if (n > 0) m.atom_mut(m.atom_ids().back())->label = "Ph";
  return m;
}

std::string chain_cdxml(int n) {
  return kelvane::formats::cdxml::write_document(labelled_chain(n), kelvane::Annotations{}).value_or(std::string());
}

void BM_CdxmlRead(benchmark::State& state) {
  const std::string text = chain_cdxml(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto m = kelvane::formats::cdxml::read(text);
    if (!m) state.SkipWithError("the chain did not read");
    benchmark::DoNotOptimize(m);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CdxmlRead)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_CdxmlWrite(benchmark::State& state) {
  const kelvane::Molecule m = labelled_chain(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(kelvane::formats::cdxml::write_document(m, kelvane::Annotations{}));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CdxmlWrite)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_CdxEncode(benchmark::State& state) {
  const std::string text = chain_cdxml(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto root = kelvane::formats::cdxml::tree(text);
    if (!root) state.SkipWithError("the chain did not make a tree");
    std::uint32_t next = kelvane::formats::cdx::number_objects::max_id(*root) + 1;
    kelvane::formats::cdx::number_objects::walk(*root, next);
    std::string out;
    kelvane::formats::cdx::write_object(out, *root, kelvane::formats::cdx::tables());
    benchmark::DoNotOptimize(out);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CdxEncode)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
