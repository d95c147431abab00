// Layout of structures without coordinates: growth, bridged systems and
// collision relief, on small drug-like molecules, a perifused flake and a
// long chain.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "bridged.h"
#include "cleanup.h"
#include "molecule.h"
#include "rings.h"

namespace {

using kelvane::AtomId;
using kelvane::Molecule;

Molecule graph(std::string_view letters, const std::vector<std::tuple<int, int, int>>& bonds) {
  Molecule m;
  std::vector<AtomId> ids;
  for (char c : letters) {
    kelvane::Atom a;
    a.element = *kelvane::Element::from_symbol(std::string(1, c));
    ids.push_back(m.add_atom(a));
  }
  for (auto [a, b, o] : bonds)
    m.add_bond(ids[a], ids[b], o == 2 ? kelvane::BondOrder::Double
                                      : o == 3 ? kelvane::BondOrder::Triple : kelvane::BondOrder::Single);
  return m;
}

std::vector<Molecule> drug_like() {
  std::vector<Molecule> out;
  // Ibuprofen.
  out.push_back(graph("CCCCCCCCCCCCOO", {{0, 1, 1}, {1, 2, 1}, {1, 3, 1}, {3, 4, 1}, {4, 5, 2}, {5, 6, 1},
                                         {6, 7, 2}, {7, 8, 1}, {8, 9, 2}, {9, 4, 1}, {7, 10, 1}, {10, 11, 1},
                                         {10, 12, 1}, {12, 13, 2}}));
  // Caffeine.
  out.push_back(graph("CNCNCCCONCONCC", {{0, 1, 1}, {1, 2, 1}, {2, 3, 2}, {3, 4, 1}, {4, 5, 2}, {5, 1, 1},
                                          {5, 6, 1}, {6, 7, 2}, {6, 8, 1}, {8, 9, 1}, {9, 10, 2}, {9, 11, 1},
                                          {11, 4, 1}, {11, 12, 1}, {8, 13, 1}}));
  // Aspirin.
  out.push_back(graph("CCOOCCCCCCCOO", {{0, 1, 1}, {1, 2, 2}, {1, 3, 1}, {3, 4, 1}, {4, 5, 2}, {5, 6, 1},
                                        {6, 7, 2}, {7, 8, 1}, {8, 9, 2}, {9, 4, 1}, {9, 10, 1}, {10, 11, 2},
                                        {10, 12, 1}}));
  // Diazepam-like: benzodiazepine with a phenyl and chlorine.
  out.push_back(graph("CNCCONCCCCCCCFCCCCCC",
                      {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {2, 4, 2}, {3, 5, 1}, {5, 6, 2}, {6, 7, 1}, {7, 8, 2},
                       {8, 9, 1}, {9, 10, 2}, {10, 11, 1}, {11, 12, 2}, {12, 7, 1}, {12, 1, 1}, {10, 13, 1},
                       {6, 14, 1}, {14, 15, 2}, {15, 16, 1}, {16, 17, 2}, {17, 18, 1}, {18, 19, 2}, {19, 14, 1}}));
  // Norbornane carboxylic acid and adamantylamine: bridged frames.
  out.push_back(graph("CCCCCCCCOO", {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {0, 4, 1}, {4, 5, 1}, {5, 3, 1},
                                     {0, 6, 1}, {6, 3, 1}, {1, 7, 1}, {7, 8, 2}, {7, 9, 1}}));
  out.push_back(graph("CCCCCCCCCCN", {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 5, 1}, {5, 6, 1},
                                      {6, 7, 1}, {7, 0, 1}, {0, 8, 1}, {8, 4, 1}, {2, 9, 1}, {9, 6, 1},
                                      {0, 10, 1}}));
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
      const double cx = s3 * (q + r / 2.0), cy = 1.5 * r;
      AtomId ring[6];
      for (int k = 0; k < 6; ++k) {
        const double t = (60.0 * k + 30.0) * 3.141592653589793 / 180.0;
        const std::pair<long, long> key{std::lround((cx + std::cos(t)) * 1000), std::lround((cy + std::sin(t)) * 1000)};
        auto it = at.find(key);
        if (it == at.end()) it = at.emplace(key, m.add_atom(c)).first;
        ring[k] = it->second;
      }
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
      Molecule m = mol;
      lay_out(m);
      benchmark::DoNotOptimize(m.atoms.data());
    }
}
BENCHMARK(BM_LayoutDrugLike);

void BM_LayoutFlake(benchmark::State& state) {
  const Molecule base = flake(10, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Molecule m = base;
    lay_out(m);
    benchmark::DoNotOptimize(m.atoms.data());
  }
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
