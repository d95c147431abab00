// Substructure search over a large target: the placing order keeps each
// atom bonded to an earlier one, so misses are pruned early.
#include <benchmark/benchmark.h>

#include "chem/substructure.h"

namespace {

using kelvane::Atom;
using kelvane::AtomId;
using kelvane::BondOrder;
using kelvane::Element;
using kelvane::Molecule;

Atom el(int z) {
  Atom a;
  a.element = Element(static_cast<std::uint8_t>(z));
  return a;
}

// `rings` benzene rings (Kekulé) joined in a chain, with a nitro group on
// the last one.
Molecule ring_chain(int rings) {
  Molecule m;
  AtomId prev{};
  for (int r = 0; r < rings; ++r) {
    AtomId ids[6];
    for (auto& id : ids) id = m.add_atom(el(6));
    for (int i = 0; i < 6; ++i) m.add_bond(ids[i], ids[(i + 1) % 6], i % 2 ? BondOrder::Double : BondOrder::Single);
    if (r) m.add_bond(prev, ids[0]);
    prev = ids[3];
  }
  Atom n = el(7);
  n.charge = 1;
  Atom o = el(8);
  o.charge = -1;
  const AtomId ni = m.add_atom(n);
  m.add_bond(prev, ni);
  m.add_bond(ni, m.add_atom(el(8)), BondOrder::Double);
  m.add_bond(ni, m.add_atom(o));
  return m;
}

// Aromatic ring carrying a nitro group.
Molecule nitroarene() {
  Molecule m;
  AtomId ids[6];
  for (auto& id : ids) id = m.add_atom(el(6));
  for (int i = 0; i < 6; ++i) m.add_bond(ids[i], ids[(i + 1) % 6], BondOrder::Aromatic);
  Atom n = el(7);
  n.charge = 1;
  const AtomId ni = m.add_atom(n);
  m.add_bond(ids[0], ni);
  m.add_bond(ni, m.add_atom(el(8)), BondOrder::Double);
  m.add_bond(ni, m.add_atom(el(8)));
  return m;
}

void BM_FindNitroarene(benchmark::State& state) {
  const Molecule target = ring_chain(static_cast<int>(state.range(0)));
  const Molecule pattern = nitroarene();
  for (auto _ : state) benchmark::DoNotOptimize(kelvane::substructure::find(pattern, target));
}
BENCHMARK(BM_FindNitroarene)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_FindWithRingQuery(benchmark::State& state) {
  const Molecule target = ring_chain(static_cast<int>(state.range(0)));
  Molecule pattern = nitroarene();
  pattern.atom_mut(pattern.atom_ids()[0])->query.ring = 1;
  for (auto _ : state) benchmark::DoNotOptimize(kelvane::substructure::find(pattern, target));
}
BENCHMARK(BM_FindWithRingQuery)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
