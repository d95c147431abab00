// Reading and writing large molfiles: both must stay linear in the atoms.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "drawn_chain.h"
#include "formats/molfile.h"

namespace {

// A chain of `n` carbons with a charge and an isotope every tenth atom and
// a double bond every third bond, as V3000 text.
std::string chain_v3000(int n) {
  kelvane::Molecule m = kelvane::testing::drawn_chain(n);
  for (const kelvane::AtomId a : m.atom_ids())
    if (a.index % 10 == 0) {
      m.atom_mut(a)->charge = -1;
      m.atom_mut(a)->isotope = 13;
    }
  for (const kelvane::BondId b : m.bond_ids())
    if ((b.index + 1) % 3 == 0) m.bond_mut(b)->order = kelvane::BondOrder::Double;
  return kelvane::formats::molfile::write_v3000(m, "chain");
}

// With `far`, the chain lies far below the origin, so that every y fills its
// columns and touches x, and every atom states its valence (4).
std::string chain_v2000(int n, bool far = false) {
  std::string out = "chain\n  bench\n\n";
  char buf[128];
  std::snprintf(buf, sizeof buf, "%3d%3d  0  0  0  0  0  0  0  0999 V2000\n", n, n - 1);
  out += buf;
  for (int i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%10.4f%10.4f%10.4f C   0  0  0  0  0%3d  0  0  0  0  0  0\n", 0.866 * i,
                  (i % 2) * 0.5 - (far ? 2000.0 : 0.0), 0.0, far ? 4 : 0);
    out += buf;
  }
  for (int i = 1; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%3d%3d  1  0\n", i, i + 1);
    out += buf;
  }
  out += "M  CHG  1   1  -1\nM  END\n";
  return out;
}

void BM_ReadV3000(benchmark::State& state) {
  const std::string text = chain_v3000(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(kelvane::formats::molfile::read(text));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ReadV3000)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_ReadV2000(benchmark::State& state) {
  // The counts line holds at most 999 atoms.
  const std::string text = chain_v2000(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(kelvane::formats::molfile::read(text));
}
BENCHMARK(BM_ReadV2000)->Arg(999)->Unit(benchmark::kMillisecond);

void BM_ReadV2000ByColumnsWithValences(benchmark::State& state) {
  const std::string text = chain_v2000(static_cast<int>(state.range(0)), true);
  for (auto _ : state) benchmark::DoNotOptimize(kelvane::formats::molfile::read(text));
}
BENCHMARK(BM_ReadV2000ByColumnsWithValences)->Arg(999)->Unit(benchmark::kMillisecond);

// Benzene rings joined para to para, about `n` atoms, their bonds written
// aromatic (type 4): the reader finds a Kekule structure for them, and keeps
// them as drawn.
std::string polyphenylene_v3000(int n) {
  kelvane::Molecule m;
  std::optional<kelvane::AtomId> prev;
  for (int i = 0; i + 6 <= n; i += 6) {
    kelvane::AtomId r[6];
    for (int k = 0; k < 6; ++k) {
      kelvane::Atom c;
      c.element = kelvane::Element(6);
      c.x = 19.2 * (i + k);
      c.y = 19.2 * (k % 2);
      r[k] = m.add_atom(c);
    }
    for (int k = 0; k < 6; ++k) m.add_bond(r[k], r[(k + 1) % 6], kelvane::BondOrder::Aromatic);
    if (prev) m.add_bond(*prev, r[0]);
    prev = r[3];
  }
  return kelvane::formats::molfile::write_v3000(m, "polyphenylene");
}

void BM_ReadV3000Aromatic(benchmark::State& state) {
  const std::string text = polyphenylene_v3000(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(kelvane::formats::molfile::read(text));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ReadV3000Aromatic)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_WriteV3000(benchmark::State& state) {
  const auto m = kelvane::formats::molfile::read(chain_v3000(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(kelvane::formats::molfile::write_v3000(m->molecule, "chain"));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_WriteV3000)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
