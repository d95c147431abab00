// Spreading the structures of large drawings side by side.
#include <benchmark/benchmark.h>

#include "document/bridge.h"

namespace {

using namespace kelvane;

AtomId add(Molecule& m, int z, double x, double y) {
  Atom a;
  a.element = Element(static_cast<std::uint8_t>(z));
  a.x = x;
  a.y = y;
  return m.add_atom(a);
}

// Many small salts: a three-atom anion and a cation each, all drawn at the origin.
void BM_SpreadManySalts(benchmark::State& state) {
  Document d;
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    const AtomId c = add(d.molecule, 6, 0.0, 0.0);
    d.molecule.add_bond(c, add(d.molecule, 8, 16.6, 9.6));
    d.molecule.add_bond(c, add(d.molecule, 8, -16.6, 9.6));
    add(d.molecule, 11, 0.0, 0.0);
  }
  for (auto _ : state) {
    d.spread_components();
    benchmark::DoNotOptimize(d.molecule.atoms.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(d.molecule.atom_count()));
}
BENCHMARK(BM_SpreadManySalts)->Arg(250)->Arg(2500);

// Sandwich units already joined by haptic bonds: every unit is one structure
// of three components, so the grouping must follow the multi-centre bonds.
void BM_SpreadJoinedSandwiches(benchmark::State& state) {
  Document d;
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    const AtomId fe = add(d.molecule, 26, 0.0, 0.0);
    for (int r = 0; r < 2; ++r) {
      std::vector<AtomId> ring;
      for (int j = 0; j < 5; ++j) ring.push_back(add(d.molecule, 6, 10.0 * j, r * 40.0));
      for (int j = 0; j < 5; ++j) d.molecule.add_bond(ring[j], ring[(j + 1) % 5]);
      d.molecule.add_multi(fe, ring, false);
    }
  }
  for (auto _ : state) {
    d.spread_components();
    benchmark::DoNotOptimize(d.molecule.atoms.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(d.molecule.atom_count()));
}
BENCHMARK(BM_SpreadJoinedSandwiches)->Arg(100)->Arg(1000);

}  // namespace
