// Building a large graph and counting implicit hydrogens over it.
#include <benchmark/benchmark.h>

#include "chem/valence.h"
#include "model/molecule.h"

namespace {

kelvane::Molecule chain(int n) {
  kelvane::Molecule m;
  kelvane::Atom c;
  c.element = kelvane::Element(6);
  // Added before the loop, so even n = 0 gives one atom; otherwise n atoms get n - 1 bonds.
  kelvane::AtomId prev = m.add_atom(c);
  for (int i = 1; i < n; ++i) {
    const kelvane::AtomId next = m.add_atom(c);
    m.add_bond(prev, next);
    prev = next;
  }
  return m;
}

void BM_BuildChain(benchmark::State& state) {
  // The chain is a temporary, so each pass times its destruction as well as its construction.
  for (auto _ : state) benchmark::DoNotOptimize(chain(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_BuildChain)->Arg(2000)->Arg(20000);

void BM_ImplicitHydrogens(benchmark::State& state) {
  const kelvane::Molecule m = chain(static_cast<int>(state.range(0)));
  const auto ids = m.atom_ids();
  for (auto _ : state) {
    unsigned total = 0;
    // An atom without a result counts as zero. Using the sum afterwards keeps the compiler from
    // dropping the calls.
    for (auto id : ids) total += kelvane::valence::implicit_hydrogens(m, id).value_or(0);
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_ImplicitHydrogens)->Arg(20000);

void BM_Components(benchmark::State& state) {
  const kelvane::Molecule m = chain(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(m.components());
}
BENCHMARK(BM_Components)->Arg(20000);

}  // namespace
