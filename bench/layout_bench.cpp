// Layout of structures without coordinates: growth, bridged systems and
// collision relief, on small drug-like molecules, a perifused flake and a
// long chain.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridged.h"
#include "cleanup.h"
#include "formats/smiles.h"
#include "molecule.h"
#include "rings.h"
#include "text.h"

namespace {

using kelvane::AtomId;
using kelvane::Molecule;

// The drug-like set, read without coordinates.
std::vector<Molecule> drug_like() {
  std::ifstream in(std::string(KELVANE_TESTDATA) + "/druglike.smi");
  std::stringstream buf;
  buf << in.rdbuf();
  // Kept in a named string so that views into the text stay valid throughout the loop. A file that
  // cannot be opened leaves it empty, with no error raised here.
  const std::string all = buf.str();
  std::vector<Molecule> out;
  for (std::string_view line : kelvane::text::lines(all))
    if (auto m = kelvane::formats::smiles::read(line)) out.push_back(std::move(*m));
  return out;
}

// A parallelogram of rows x cols fused hexagons.
Molecule flake(int rows, int cols) {
  Molecule m;
  std::map<std::pair<long, long>, AtomId> at;
  kelvane::Atom c;
  c.element = kelvane::Element(6);
  const double s3 = std::sqrt(3.0);
  for (int r = 0; r < rows; ++r)
    for (int q = 0; q < cols; ++q) {
      // Hexagon sides are 1 long, so centres in a row lie sqrt(3) apart. Each row moves up 1.5 and
      // half a hexagon sideways, which makes it share edges with the row before.
      const double cx = s3 * (q + r / 2.0), cy = 1.5 * r;
      AtomId ring[6];
      for (int k = 0; k < 6; ++k) {
        const double t = (60.0 * k + 30.0) * 3.141592653589793 / 180.0;
        // Neighbouring hexagons may compute a shared corner with tiny floating-point differences,
        // so corners are matched in whole thousandths. In row 0, corner 0 of hexagon q = 0 and
        // corner 2 of q = 1 both give (866, 500) and become one atom.
        const std::pair<long, long> key{std::lround((cx + std::cos(t)) * 1000), std::lround((cy + std::sin(t)) * 1000)};
        auto it = at.find(key);
        if (it == at.end()) it = at.emplace(key, m.add_atom(c)).first;
        ring[k] = it->second;
      }
      // A shared edge comes up once from each of its hexagons, the second time with its ends
      // swapped, so a single bond there relies on add_bond not adding a duplicate.
      for (int k = 0; k < 6; ++k) m.add_bond(ring[k], ring[(k + 1) % 6]);
    }
  return m;
}

Molecule chain(int n) {
  Molecule m;
  kelvane::Atom c;
  c.element = kelvane::Element(6);
  AtomId prev = m.add_atom(c);
  for (int i = 1; i < n; ++i) {
    const AtomId next = m.add_atom(c);
    m.add_bond(prev, next);
    prev = next;
  }
  return m;
}

// Growing comes first because the later steps work on the positions it sets. The clash data is
// made after the bridged refinement and serves both remaining steps.
void lay_out(Molecule& m) {
  const std::vector<kelvane::Ring> rings = kelvane::rings::perceive(m);
  for (const auto& comp : m.components()) {
    kelvane::cleanup::grow(m, comp);
    kelvane::bridged::refine(m, comp, rings);
    const auto clash = kelvane::cleanup::Clash::make(m, comp, rings);
    kelvane::cleanup::relax_collisions(m, comp, clash, {});
    kelvane::cleanup::untangle(m, comp, clash, {});
  }
}

void BM_LayoutDrugLike(benchmark::State& state) {
  const std::vector<Molecule> set = drug_like();
  for (auto _ : state)
    for (const Molecule& mol : set) {
      // lay_out changes its argument, so each pass needs a fresh copy, whose cost is included in
      // the timing.
      Molecule m = mol;
      lay_out(m);
      benchmark::DoNotOptimize(m.atoms.data());
    }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * set.size()));
}
BENCHMARK(BM_LayoutDrugLike);

void BM_LayoutFlake(benchmark::State& state) {
  const Molecule base = flake(10, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Molecule m = base;
    lay_out(m);
    benchmark::DoNotOptimize(m.atoms.data());
  }
  // The count is 2(rows + 1)(cols + 1) - 2: 240 atoms for 10 columns, 680 for 30.
  state.counters["atoms"] = static_cast<double>(base.atom_count());
}
BENCHMARK(BM_LayoutFlake)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);

void BM_LayoutChain(benchmark::State& state) {
  const Molecule base = chain(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Molecule m = base;
    lay_out(m);
    benchmark::DoNotOptimize(m.atoms.data());
  }
}
BENCHMARK(BM_LayoutChain)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);

void BM_ClashScore(benchmark::State& state) {
  Molecule m = chain(static_cast<int>(state.range(0)));
  const auto ids = m.atom_ids();
  kelvane::cleanup::grow(m, ids);
  const auto clash = kelvane::cleanup::Clash::make(m, ids);
  for (auto _ : state) benchmark::DoNotOptimize(clash.score(m, ids));
}
BENCHMARK(BM_ClashScore)->Arg(2000);

}  // namespace
