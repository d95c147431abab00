// Document objects on large drawings: grouping thousands of atoms, drawing
// out repeating units for the writers, and taking undo snapshots.
#include <benchmark/benchmark.h>

#include "document/bridge.h"

namespace {

using namespace kelvane;

Molecule chain(int n) {
  Molecule m;
  Atom c;
  c.element = Element(6);
  AtomId prev{};
  for (int i = 0; i < n; ++i) {
    c.x = 16.6 * i;
    c.y = (i % 2) ? -9.6 : 0.0;
    const AtomId id = m.add_atom(c);
    if (i > 0) m.add_bond(prev, id);
    prev = id;
  }
  return m;
}

// Groups of ten atoms, then one group over all of them.
void BM_GroupAddOverManyGroups(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  group::Groups base;
  std::vector<AtomId> all;
  for (std::uint32_t i = 0; i < n; i += 10) {
    group::Group g;
    for (std::uint32_t k = i; k < i + 10 && k < n; ++k) g.atoms.push_back(AtomId{k, 0});
    all.insert(all.end(), g.atoms.begin(), g.atoms.end());
    base.insert(std::move(g));
  }
  for (auto _ : state) {
    group::Groups groups = base;
    benchmark::DoNotOptimize(groups.add(all, {}));
  }
}
BENCHMARK(BM_GroupAddOverManyGroups)->Arg(2000)->Arg(20000);

// A three-unit repeat in the middle of a long chain, drawn out.
void BM_PlainWithRepeat(benchmark::State& state) {
  Document d;
  d.molecule = chain(static_cast<int>(state.range(0)));
  repeat::Run run;
  for (std::uint32_t u = 0; u < 3; ++u) run.units.push_back({AtomId{1 + 2 * u, 0}, AtomId{2 + 2 * u, 0}});
  run.spines = run.units;
  run.before = AtomId{0, 0};
  run.after = AtomId{7, 0};
  d.repeats.slots.push_back(repeat::compress(d.molecule, run));
  for (auto _ : state) benchmark::DoNotOptimize(d.plain());
}
BENCHMARK(BM_PlainWithRepeat)->Arg(2000)->Arg(20000);

void BM_Snapshot(benchmark::State& state) {
  Document d;
  d.molecule = chain(static_cast<int>(state.range(0)));
  for (auto _ : state) d.snapshot("Edit");
}
BENCHMARK(BM_Snapshot)->Arg(2000);

}  // namespace
