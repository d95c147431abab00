// Formula, weight, exact mass and isotope pattern of large molecules.
#include <benchmark/benchmark.h>

#include "chem/formula.h"
#include "chem/isotopes.h"

namespace {

// A polyether chain with phenyl labels hung off some of its carbons.
kelvane::Molecule polymer(int n) {
  kelvane::Molecule m;
  kelvane::Atom c;
  c.element = kelvane::Element(6);
  kelvane::Atom o;
  o.element = kelvane::Element(8);
  kelvane::Atom ph = c;
  ph.label = "Ph";
  kelvane::AtomId prev = m.add_atom(c);
  for (int i = 1; i < n; ++i) {
    // Indexes 0, 1 and 2 are carbon and 3 is oxygen, then every third atom again, so no two
    // oxygens are neighbours.
    const bool oxygen = i % 3 == 0;
    const kelvane::AtomId next = m.add_atom(oxygen ? o : c);
    m.add_bond(prev, next);
    // The label atom comes on top of the n chain atoms. Indexes 10, 20 and 40 get one, 30 is an
    // oxygen and gets none; n = 2000 gives 133 labels.
    if (!oxygen && i % 10 == 0) m.add_bond(next, m.add_atom(ph));
    prev = next;
  }
  return m;
}

void BM_Formula(benchmark::State& state) {
  const kelvane::Molecule m = polymer(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(kelvane::formula::formula(m));
  // Items are chain atoms; the label atoms are left out of the rate.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Formula)->Arg(2000)->Arg(20000);

void BM_FormulaReport(benchmark::State& state) {
  const kelvane::Molecule m = polymer(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Built inside the loop, so its cost is part of the reported time.
    const kelvane::Formula f = kelvane::formula::formula(m);
    benchmark::DoNotOptimize(f.hill());
    benchmark::DoNotOptimize(f.weight());
    benchmark::DoNotOptimize(f.elemental_analysis());
    benchmark::DoNotOptimize(kelvane::isotopes::exact_mass(f));
  }
}
BENCHMARK(BM_FormulaReport)->Arg(20000);

void BM_IsotopePattern(benchmark::State& state) {
  const kelvane::Formula f = kelvane::formula::formula(polymer(static_cast<int>(state.range(0))));
  // No return is needed: once an error is set before the loop, its body never runs.
  if (f.uncertain) state.SkipWithError("the benchmark molecule must have a certain formula");
  for (auto _ : state) benchmark::DoNotOptimize(kelvane::isotopes::pattern(f));
}
BENCHMARK(BM_IsotopePattern)->Arg(200)->Arg(2000)->Arg(20000);

}  // namespace
