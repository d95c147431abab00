// Reading, writing and encoding large CDXML: each must stay linear in the
// atoms (a 10,000-atom file is read well under a second).
#include <benchmark/benchmark.h>

#include <string>

#include "document/annotation.h"
#include "formats/cdx.h"
#include "formats/cdxml.h"

namespace {

// A chain of `n` carbons with a charge every tenth atom, a double bond every
// third bond and a labelled end, as CDXML text.
kelvane::Molecule labelled_chain(int n) {
  kelvane::Molecule m;
  kelvane::AtomId prev{};
  for (int i = 0; i < n; ++i) {
    kelvane::Atom a;
    a.element = kelvane::Element(6);
    a.x = 16.6 * i;
    a.y = (i % 2) * 9.6;
    if (i % 10 == 0) a.charge = -1;
    if (i == n - 1) a.label = "Ph";
    const kelvane::AtomId id = m.add_atom(a);
    if (i) m.add_bond(prev, id, i % 3 ? kelvane::BondOrder::Single : kelvane::BondOrder::Double);
    prev = id;
  }
  return m;
}

std::string chain_cdxml(int n) {
  return kelvane::formats::cdxml::write_document(labelled_chain(n), kelvane::Annotations{});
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
