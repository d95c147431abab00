// Writing MRV and CML documents: both must stay linear in the atoms, for one
// long structure and for a drawing of many small ones; and labels spelled
// out in CML and molfiles.
#include <benchmark/benchmark.h>

#include <string>

#include "document/bridge.h"
#include "drawn_chain.h"
#include "formats/cml_writer.h"
#include "write.h"

namespace {

// A chain of `n` carbons with a charge every tenth atom, a double bond every
// third bond, an explicit hydrogen count every fifth atom and a phenyl label
// at its end (one expansion).
kelvane::Document labelled_chain(int n) {
  kelvane::Document d;
  d.molecule = kelvane::testing::drawn_chain(n);
  for (const kelvane::AtomId a : d.molecule.atom_ids()) {
    if (a.index % 10 == 0) d.molecule.atom_mut(a)->charge = -1;
    if (a.index % 5 == 0) d.molecule.atom_mut(a)->hydrogens = 1;
  }
  for (const kelvane::BondId b : d.molecule.bond_ids())
    if ((b.index + 1) % 3 == 0) d.molecule.bond_mut(b)->order = kelvane::BondOrder::Double;
  if (n > 0) d.molecule.atom_mut(d.molecule.atom_ids().back())->label = "Ph";
  return d;
}

// `n` separate water molecules in a row.
kelvane::Document waters(int n) {
  kelvane::Document d;
  for (int i = 0; i < n; ++i) {
    kelvane::Atom o;
    o.element = kelvane::Element(8);
    o.x = 38.4 * i;
    d.molecule.add_atom(o);
  }
  return d;
}

void BM_MrvWriteChain(benchmark::State& state) {
  const kelvane::Document d = labelled_chain(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(d.to_mrv());
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_MrvWriteChain)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_MrvWriteManyStructures(benchmark::State& state) {
  const kelvane::Document d = waters(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(d.to_mrv());
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_MrvWriteManyStructures)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_CmlWriteChain(benchmark::State& state) {
  const kelvane::Document d = labelled_chain(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(kelvane::formats::cml::write(d));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CmlWriteChain)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_CmlWriteManyStructures(benchmark::State& state) {
  const kelvane::Document d = waters(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(kelvane::formats::cml::write(d));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CmlWriteManyStructures)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

// `n` toluenes drawn as a methyl and a "Ph" label, in a row.
kelvane::Document labelled_toluenes(int n) {
  kelvane::Document d;
  for (int i = 0; i < n; ++i) {
    kelvane::Atom c;
    c.element = kelvane::Element(6);
    c.x = 76.8 * i;
    const kelvane::AtomId methyl = d.molecule.add_atom(c);
    c.x += 19.2;
    c.label = "Ph";
    d.molecule.add_bond(methyl, d.molecule.add_atom(c));
  }
  return d;
}

// Each label is expanded against the whole drawing so far (it is turned away
// from crowded places): the cost grows with labels times atoms.
void BM_CmlWriteLabels(benchmark::State& state) {
  const kelvane::Document d = labelled_toluenes(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(kelvane::formats::cml::write(d));
}
BENCHMARK(BM_CmlWriteLabels)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_MolfileWriteLabels(benchmark::State& state) {
  const kelvane::Document d = labelled_toluenes(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(kelvane_cli::write(d, kelvane_cli::Format::Molfile, "x"));
}
BENCHMARK(BM_MolfileWriteLabels)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
