// Structures from 3D points: bond perception through its grid, the bounded
// bond-order search and whole XYZ readings.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/xyz.h"
#include "space/orders.h"
#include "space/perception.h"
#include "space_fixtures.h"

namespace {

using kelvane::formats::coords3d::Atom3;
using kelvane::formats::coords3d::BondPair;

using kelvane::testing::atom3;

// Water molecules on a 3.1 Angstrom grid, about n atoms.
std::vector<Atom3> water_box(int n) {
  std::vector<Atom3> atoms;
  const int side = 1 + static_cast<int>(std::cbrt(n / 3.0));
  for (int i = 0; i < side && static_cast<int>(atoms.size()) < n; ++i)
    for (int j = 0; j < side && static_cast<int>(atoms.size()) < n; ++j)
      for (int k = 0; k < side && static_cast<int>(atoms.size()) < n; ++k) {
        const double x = 3.1 * i, y = 3.1 * j, z = 3.1 * k;
        atoms.push_back(atom3(8, x, y, z));
        atoms.push_back(atom3(1, x + 0.96, y, z));
        atoms.push_back(atom3(1, x - 0.24, y + 0.93, z));
      }
  return atoms;
}

// Copies of a fixture side by side, 10 Angstrom apart.
std::vector<Atom3> copies(const std::vector<Atom3>& one, int count) {
  std::vector<Atom3> atoms;
  for (int c = 0; c < count; ++c)
    for (Atom3 a : one) {
      a.x += 10.0 * c;
      atoms.push_back(a);
    }
  return atoms;
}

void BM_PerceiveBondsWaterBox(benchmark::State& state) {
  const std::vector<Atom3> atoms = water_box(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(kelvane::formats::coords3d::perceive_bonds(atoms));
  state.SetComplexityN(static_cast<std::int64_t>(atoms.size()));
}
BENCHMARK(BM_PerceiveBondsWaterBox)->Arg(2000)->Arg(20000)->Arg(200000)->Complexity(benchmark::oN);

// Caesium contacts are longer than a grid cell, so cells two apart are
// searched as well.
void BM_PerceiveBondsCaesiumLattice(benchmark::State& state) {
  std::vector<Atom3> atoms;
  const int side = static_cast<int>(std::cbrt(static_cast<double>(state.range(0))));
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j)
      for (int k = 0; k < side; ++k) atoms.push_back(atom3(55, 4.5 * i, 4.5 * j, 4.5 * k));
  for (auto _ : state) benchmark::DoNotOptimize(kelvane::formats::coords3d::perceive_bonds(atoms));
  state.SetComplexityN(static_cast<std::int64_t>(atoms.size()));
}
BENCHMARK(BM_PerceiveBondsCaesiumLattice)->Arg(2000)->Arg(20000)->Complexity(benchmark::oN);

void assign(benchmark::State& state, const std::vector<Atom3>& atoms) {
  const auto bonds = kelvane::formats::coords3d::perceive_bonds(atoms);
  if (atoms.empty() || !bonds) {
    state.SkipWithError("the benchmark atoms must be readable");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(kelvane::formats::coords3d::assign_orders(atoms, *bonds, std::nullopt));
}

void BM_AssignOrdersPolyene(benchmark::State& state) {
  assign(state, kelvane::testing::polyene(static_cast<std::size_t>(state.range(0)), 1.25, 0.72));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_AssignOrdersPolyene)->Arg(200)->Arg(2000)->Arg(20000)->Complexity(benchmark::oN);

void BM_AssignOrdersBenzenes(benchmark::State& state) {
  assign(state, copies(kelvane::testing::xyz_atoms("benzene"), static_cast<int>(state.range(0))));
}
BENCHMARK(BM_AssignOrdersBenzenes)->Arg(1)->Arg(10)->Arg(100);

// Nitro groups need charged forms: three take budget 6, four budget 8.
void BM_AssignOrdersTrinitrotoluene(benchmark::State& state) {
  assign(state, kelvane::testing::xyz_atoms("trinitrotoluene"));
}
BENCHMARK(BM_AssignOrdersTrinitrotoluene);

void BM_AssignOrdersTetranitroethane(benchmark::State& state) {
  assign(state, kelvane::testing::xyz_atoms("tetranitroethane"));
}
BENCHMARK(BM_AssignOrdersTetranitroethane);

// Every Kekule combination of 24 rings before a radical fails: the search
// runs to its node cap.
void BM_AssignOrdersToNodeCap(benchmark::State& state) {
  std::vector<Atom3> atoms = copies(kelvane::testing::xyz_atoms("benzene"), 24);
  for (const Atom3& a : {atom3(6, -20, 0, 0), atom3(1, -18.92, 0, 0), atom3(1, -20.54, 0.94, 0), atom3(1, -20.54, -0.94, 0)})
    atoms.push_back(a);
  assign(state, atoms);
}
BENCHMARK(BM_AssignOrdersToNodeCap)->Unit(benchmark::kMillisecond);

void BM_ReadXyzTwoThousandAtoms(benchmark::State& state) {
  std::string text = "2000\nwater box\n";
  for (const Atom3& a : water_box(2000))
    text += (a.element == 8 ? "O " : "H ") + std::to_string(a.x) + " " + std::to_string(a.y) + " " +
            std::to_string(a.z) + "\n";
  for (auto _ : state) benchmark::DoNotOptimize(kelvane::formats::xyz::read(text));
}
BENCHMARK(BM_ReadXyzTwoThousandAtoms)->Unit(benchmark::kMillisecond);

}  // namespace
