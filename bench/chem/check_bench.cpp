// The structure check on drawings of a couple of thousand atoms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "chem/valence.h"
#include "document/bridge.h"
#include "formats/smiles.h"
#include "model/molecule.h"
#include "stereo_drawing.h"

namespace {

using namespace kelvane;

// Copies of one drawn structure on a square grid of `pitch` units, so that
// neighbouring copies may come close (small pitch) or stay apart.
Molecule tiled(std::string_view smiles, int copies, double pitch, bool wedge_first) {
  Molecule one = *formats::smiles::read(smiles);
  testing::place(one);
  if (wedge_first) one.bonds[1]->stereo = BondStereo::Wedge;
  Molecule out;
  const int side = static_cast<int>(std::ceil(std::sqrt(copies)));
  for (int k = 0; k < copies; ++k) {
    const double dx = (k % side) * pitch;
    const double dy = (k / side) * pitch;
    std::vector<AtomId> ids;
    for (AtomId a : one.atom_ids()) {
      Atom atom = *one.atom(a);
      atom.x += dx;
      atom.y += dy;
      ids.push_back(out.add_atom(atom));
    }
    for (BondId b : one.bond_ids()) {
      const Bond& bond = *one.bond(b);
      out.add_bond(ids[bond.first.index], ids[bond.second.index], bond.order, bond.stereo);
    }
  }
  return out;
}

// About 2,000 atoms in 80 drug-sized structures with stereocentres, some
// drawn close enough to their neighbours to be reported.
void BM_CheckManyStructures(benchmark::State& state) {
  const Molecule m = tiled("CC(C)C[C@H](NC(=O)C(F)(Cl)c1ccccc1)C(=O)O[C@@H](C)CBr", 80,
                           static_cast<double>(state.range(0)), true);
  for (auto _ : state) benchmark::DoNotOptimize(valence::check(m));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(m.atom_count()));
}
BENCHMARK(BM_CheckManyStructures)->Arg(60)->Arg(200)->Unit(benchmark::kMillisecond);

// One connected structure of 2,000 atoms: a chain of stereocentres, each
// with a fluorine and a chlorine on alternating sides.
void BM_CheckLongChain(benchmark::State& state) {
  std::string smiles = "C";
  for (int i = 0; i < 999; ++i) smiles += "C(F)";
  smiles += "C";
  Molecule m = *formats::smiles::read(smiles);
  testing::place(m);
  for (auto _ : state) benchmark::DoNotOptimize(valence::check(m));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(m.atom_count()));
}
BENCHMARK(BM_CheckLongChain)->Unit(benchmark::kMillisecond);

// The whole report of a 2,000-atom document.
void BM_FindingsJson(benchmark::State& state) {
  Document doc;
  doc.molecule = tiled("CC(C)C[C@H](NC(=O)C(F)(Cl)c1ccccc1)C(=O)O[C@@H](C)CBr", 80, 60.0, true);
  for (auto _ : state) benchmark::DoNotOptimize(doc.findings_json());
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(doc.molecule.atom_count()));
}
BENCHMARK(BM_FindingsJson)->Unit(benchmark::kMillisecond);

}  // namespace
