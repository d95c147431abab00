// CIP labelling, E/Z, wedge placement and axes on drawn molecules of a few
// hundred atoms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "chem/rings.h"
#include "formats/smiles.h"
#include "layout/cleanup.h"
#include "model/molecule.h"
#include "stereo/axial.h"
#include "stereo/cip.h"
#include "stereo/geom_ez.h"
#include "stereo/stereo.h"
#include "stated_double_bonds.h"
#include "stereo_drawing.h"

namespace {

using namespace kelvane;

AtomId add(Molecule& m, int z, double x, double y) { return testing::add_atom(m, z, x, y); }

// A hexagon of carbons hanging below `from`, Kekulé bonds.
void phenyl(Molecule& m, AtomId from, double x, double y) {
  std::vector<AtomId> ring;
  for (int i = 0; i < 6; ++i) {
    const double a = 3.141592653589793 / 2 + i * 3.141592653589793 / 3;
    ring.push_back(add(m, 6, x + 19.2 * std::cos(a), y + 19.2 + 19.2 * std::sin(a)));
  }
  for (int i = 0; i < 6; ++i) m.add_bond(ring[i], ring[(i + 1) % 6], i % 2 ? BondOrder::Single : BondOrder::Double);
  m.add_bond(from, ring[0]);
}

// A zigzag chain of `n` carbons. Every tenth carbon carries a marked OH (a
// drawn stereocentre), every fourth a methyl (an undrawn candidate), every
// twenty-fifth a phenyl, and every thirtieth C=C is double (E/Z).
Molecule polyketide(int n) {
  Molecule m;
  std::vector<AtomId> chain;
  for (int i = 0; i < n; ++i) {
    const double x = 16.6 * i, y = i % 2 ? -9.6 : 0.0;
    chain.push_back(add(m, 6, x, y));
    if (i > 0) {
      const bool dbl = i % 30 == 15;
      m.add_bond(chain[i - 1], chain[i], dbl ? BondOrder::Double : BondOrder::Single);
    }
  }
  for (int i = 1; i + 1 < n; ++i) {
    const double x = 16.6 * i, y = i % 2 ? -28.8 : 19.2;
    if (i % 30 == 15 || i % 30 == 14) continue;
    if (i % 10 == 5) {
      const AtomId o = add(m, 8, x, y);
      m.add_bond(chain[i], o, BondOrder::Single, (i / 10) % 2 ? BondStereo::Wedge : BondStereo::Hash);
    } else if (i % 25 == 12) {
      phenyl(m, chain[i], x, y);
    } else if (i % 4 == 2) {
      m.add_bond(chain[i], add(m, 6, x, y));
    }
  }
  return m;
}

// A run of fused cyclohexane rings (a ladder): ring closures make the
// digraphs grow quickly, so the node cap is reached.
Molecule ladder(int rings) {
  Molecule m;
  std::vector<AtomId> top, bottom;
  for (int i = 0; i <= 2 * rings; ++i) {
    top.push_back(add(m, 6, 16.6 * i, i % 2 ? -9.6 : 0.0));
    bottom.push_back(add(m, 6, 16.6 * i, i % 2 ? 28.8 : 19.2));
  }
  for (int i = 0; i < 2 * rings; ++i) {
    m.add_bond(top[i], top[i + 1]);
    m.add_bond(bottom[i], bottom[i + 1]);
  }
  for (int i = 0; i <= 2 * rings; i += 2) m.add_bond(top[i], bottom[i]);
  // Marked substituents on every other ring-fusion carbon.
  for (int i = 2; i < 2 * rings; i += 4)
    m.add_bond(top[i], add(m, 8, 16.6 * i, -19.2), BondOrder::Single, BondStereo::Wedge);
  return m;
}

// A saturated honeycomb patch of `w` x `h` hexagons: many ring paths, so
// every branch digraph runs into the node cap.
Molecule honeycomb(int w, int h) {
  Molecule m;
  std::vector<std::vector<AtomId>> grid(2 * h + 2, std::vector<AtomId>(w + 1));
  const double dx = 33.2, dy = 19.2;
  for (int r = 0; r < 2 * h + 2; ++r)
    for (int c = 0; c <= w; ++c) {
      const double shift = ((r + 1) / 2) % 2 ? 16.6 : 0.0;
      grid[r][c] = add(m, 6, c * dx + shift, r * dy * 0.75 + (r % 2) * 4.8);
    }
  for (int r = 0; r + 1 < 2 * h + 2; ++r)
    for (int c = 0; c <= w; ++c) {
      m.add_bond(grid[r][c], grid[r + 1][c]);
      if (r % 2 == 0 && c + 1 <= w) {
        const int cc = ((r / 2) % 2) ? c + 1 : c;
        if (cc <= w && cc != c) m.add_bond(grid[r + 1][c], grid[r][cc]);
        else if (c + 1 <= w) m.add_bond(grid[r][c], grid[r + 1][c + 1]);
      }
    }
  int marked = 0;
  for (AtomId a : m.atom_ids()) {
    if (m.neighbors(a).size() != 3 || marked >= 6 || a.index % 5) continue;
    const Atom at = *m.atom(a);
    m.add_bond(a, add(m, 8, at.x + 5, at.y - 19.2), BondOrder::Single, BondStereo::Wedge);
    ++marked;
  }
  return m;
}

void BM_CipDescriptorsHoneycomb(benchmark::State& state) {
  const Molecule m = honeycomb(static_cast<int>(state.range(0)), static_cast<int>(state.range(0)));
  state.counters["atoms"] = static_cast<double>(m.atom_count());
  state.counters["rings"] = static_cast<double>(rings::perceive(m).size());
  state.counters["labelled"] = static_cast<double>(cip::descriptors(m).size());
  for (auto _ : state) benchmark::DoNotOptimize(cip::descriptors(m));
}
BENCHMARK(BM_CipDescriptorsHoneycomb)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond);

// Cyclohexane rings joined 1,4 into a chain, each junction marked: every
// junction ties by constitution and is labelled inside one digraph.
Molecule ring_chain(int rings) {
  Molecule m;
  AtomId prev{};
  bool has_prev = false;
  for (int r = 0; r < rings; ++r) {
    std::vector<AtomId> ring;
    const double cx = 60.0 * r;
    for (int i = 0; i < 6; ++i) {
      const double a = i * 3.141592653589793 / 3;
      ring.push_back(add(m, 6, cx + 19.2 * std::cos(a + 3.141592653589793), 19.2 * std::sin(a + 3.141592653589793)));
    }
    for (int i = 0; i < 6; ++i) m.add_bond(ring[i], ring[(i + 1) % 6]);
    if (has_prev) m.add_bond(prev, ring[0], BondOrder::Single, r % 2 ? BondStereo::Plain : BondStereo::Plain);
    // Junction marks: a wedge to an H-bearing substituent on the first ring
    // atom, a hash on the fourth.
    const AtomId o = add(m, 8, cx - 19.2, -19.2);
    m.add_bond(ring[0], o, BondOrder::Single, has_prev ? BondStereo::Wedge : BondStereo::Hash);
    prev = ring[3];
    has_prev = true;
  }
  m.add_bond(prev, add(m, 8, 60.0 * rings, 0), BondOrder::Single, BondStereo::Wedge);
  return m;
}

void BM_CipDescriptorsRingChain(benchmark::State& state) {
  const Molecule m = ring_chain(static_cast<int>(state.range(0)));
  state.counters["atoms"] = static_cast<double>(m.atom_count());
  state.counters["labelled"] = static_cast<double>(cip::descriptors(m).size());
  for (auto _ : state) benchmark::DoNotOptimize(cip::descriptors(m));
}
BENCHMARK(BM_CipDescriptorsRingChain)->Arg(2)->Arg(6)->Unit(benchmark::kMillisecond);

// A structure read from SMILES, laid out plainly and given the wedges of
// its recorded centres.
Molecule drawn(const std::string& text) {
  auto read = formats::smiles::read_with_geometry(text);
  Molecule m = std::move(read->molecule);
  testing::place(m);
  stereo::apply(m, read->stereo.chiralities, rings::perceive(m));
  return m;
}

// A peptide of `n` residues.
Molecule peptide(int n) {
  const char* residues[] = {"N[C@@H](C)C(=O)", "N[C@@H](CO)C(=O)", "N[C@@H](Cc1ccccc1)C(=O)",
                            "N[C@@H](C(C)C)C(=O)", "N[C@@H](CC(C)C)C(=O)", "N[C@@H]([C@H](C)CC)C(=O)"};
  std::string text;
  for (int i = 0; i < n; ++i) text += residues[i % 6];
  return drawn(text + "O");
}

// Paclitaxel (0) and erythromycin A (1).
void BM_CipDescriptorsNaturalProduct(benchmark::State& state) {
  const char* texts[] = {
      "CC1=C2[C@@]([C@]([C@H]([C@@H]3[C@]4([C@H](OC4)C[C@@H]([C@]3(C(=O)[C@@H]2OC(=O)C)C)O)OC(=O)C)OC(=O)c5ccccc5)(C[C@@H]1OC(=O)[C@H](O)[C@@H](NC(=O)c6ccccc6)c7ccccc7)O)(C)C",
      "CC[C@@H]1[C@@]([C@@H]([C@H](C(=O)[C@@H](C[C@@]([C@@H]([C@H]([C@@H]([C@H](C(=O)O1)C)O[C@H]2C[C@@]([C@H]([C@@H](O2)C)O)(C)OC)C)O[C@H]3[C@@H]([C@H](C[C@H](O3)C)N(C)C)O)(C)O)C)C)O)(C)O"};
  const Molecule m = drawn(texts[state.range(0)]);
  state.counters["atoms"] = static_cast<double>(m.atom_count());
  state.counters["labelled"] = static_cast<double>(cip::descriptors(m).size());
  for (auto _ : state) benchmark::DoNotOptimize(cip::descriptors(m));
}
BENCHMARK(BM_CipDescriptorsNaturalProduct)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CipDescriptorsPeptide(benchmark::State& state) {
  const Molecule m = peptide(static_cast<int>(state.range(0)));
  state.counters["atoms"] = static_cast<double>(m.atom_count());
  state.counters["labelled"] = static_cast<double>(cip::descriptors(m).size());
  for (auto _ : state) benchmark::DoNotOptimize(cip::descriptors(m));
}
BENCHMARK(BM_CipDescriptorsPeptide)->Arg(12)->Arg(36)->Unit(benchmark::kMillisecond);

void BM_CipDescriptorsPolyketide(benchmark::State& state) {
  const Molecule m = polyketide(static_cast<int>(state.range(0)));
  state.counters["atoms"] = static_cast<double>(m.atom_count());
  state.counters["labelled"] = static_cast<double>(cip::descriptors(m).size());
  for (auto _ : state) benchmark::DoNotOptimize(cip::descriptors(m));
}
BENCHMARK(BM_CipDescriptorsPolyketide)->Arg(120)->Arg(240)->Unit(benchmark::kMillisecond);

void BM_CipGeometriesPolyketide(benchmark::State& state) {
  const Molecule m = polyketide(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(cip::geometries(m));
}
BENCHMARK(BM_CipGeometriesPolyketide)->Arg(240)->Unit(benchmark::kMillisecond);

// What the writers mark unknown: the chain's double bonds are drawn with a
// substituent at each end, so every one is ranked and judged.
void BM_GeomEzUnshownPolyketide(benchmark::State& state) {
  const Molecule m = polyketide(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(geom_ez::unshown(m));
}
BENCHMARK(BM_GeomEzUnshownPolyketide)->Arg(240)->Unit(benchmark::kMillisecond);

void BM_CipDescriptorsFusedRings(benchmark::State& state) {
  const Molecule m = ladder(static_cast<int>(state.range(0)));
  state.counters["atoms"] = static_cast<double>(m.atom_count());
  for (auto _ : state) benchmark::DoNotOptimize(cip::descriptors(m));
}
BENCHMARK(BM_CipDescriptorsFusedRings)->Arg(4)->Arg(12)->Unit(benchmark::kMillisecond);

void BM_CipDescriptorsFusedRingsLowCap(benchmark::State& state) {
  const Molecule m = ladder(static_cast<int>(state.range(0)));
  const cip::NodeCapGuard guard(2000);
  for (auto _ : state) benchmark::DoNotOptimize(cip::descriptors(m));
}
BENCHMARK(BM_CipDescriptorsFusedRingsLowCap)->Arg(12)->Unit(benchmark::kMillisecond);

// A carbinol between two identical chains of `n` carbons: the ranking
// follows both to their ends and finds a tie, bounded by the node cap alone.
void BM_CipRankTwinChains(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::string chain;
  for (int i = 0; i < n; ++i) chain += 'C';
  const Molecule m = drawn("O[C@H](" + chain + ")" + chain);
  const AtomId centre{1, 0};
  const std::vector<AtomId> nbrs = m.neighbors(centre);
  const std::vector<Ring> rings = rings::perceive(m);
  if (cip::rank_full(m, rings, cip::Aux{}, centre, nbrs) != cip::Ranking::tie()) {
    state.SkipWithError("the twin chains do not tie");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(cip::rank_full(m, rings, cip::Aux{}, centre, nbrs));
  state.SetComplexityN(n);
}
BENCHMARK(BM_CipRankTwinChains)->RangeMultiplier(4)->Range(16, 4096)->Complexity()->Unit(benchmark::kMillisecond);

// Esomeprazole's sulfur, a centre with a lone pair, labelled among the rest.
void BM_CipDescriptorsLonePair(benchmark::State& state) {
  const Molecule m = drawn("COc1ccc2[nH]c([S@@](=O)Cc3ncc(C)c(OC)c3C)nc2c1");
  if (cip::descriptors(m).size() != 1) {
    state.SkipWithError("the sulfur is not labelled");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(cip::descriptors(m));
}
BENCHMARK(BM_CipDescriptorsLonePair)->Unit(benchmark::kMillisecond);

void BM_StereoSnapshotClearApply(benchmark::State& state) {
  const Molecule m = polyketide(240);
  const auto records = stereo::snapshot(m);
  const auto rings = rings::perceive(m);
  for (auto _ : state) {
    Molecule copy = m;
    stereo::clear(copy, records);
    stereo::apply(copy, records, rings);
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_StereoSnapshotClearApply)->Unit(benchmark::kMillisecond);

// The same on bridged and fused ring systems as the loader lays them out,
// where more placements are held to the reading by direction: paclitaxel
// (0), strychnine (1) and artemisinin (2).
void BM_StereoSnapshotClearApplyPolycycle(benchmark::State& state) {
  const char* texts[] = {
      "CC1=C2[C@@]([C@]([C@H]([C@@H]3[C@]4([C@H](OC4)C[C@@H]([C@]3(C(=O)[C@@H]2OC(=O)C)C)O)OC(=O)C)OC(=O)c5ccccc5)(C[C@@H]1OC(=O)[C@H](O)[C@@H](NC(=O)c6ccccc6)c7ccccc7)O)(C)C",
      "O=C1C[C@@H]2OCC=C3CN4CC[C@]56[C@@H]4C[C@@H]3[C@@H]2[C@@H]5N1c1ccccc16",
      "C[C@@H]1CC[C@H]2[C@@H](C)C(=O)O[C@@H]3O[C@@]4(C)CC[C@@H]1[C@]32OO4"};
  const Molecule m = testing::laid_out(texts[state.range(0)]);
  const auto records = stereo::snapshot(m);
  const auto rings = rings::perceive(m);
  if (records.empty()) state.SkipWithError("no drawn centres");
  state.counters["centres"] = static_cast<double>(records.size());
  for (auto _ : state) {
    Molecule copy = m;
    stereo::clear(copy, records);
    stereo::apply(copy, records, rings);
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_StereoSnapshotClearApplyPolycycle)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_GeomEzSnapshotApply(benchmark::State& state) {
  const Molecule m = polyketide(240);
  const auto constraints = geom_ez::snapshot(m, rings::perceive(m));
  for (auto _ : state) {
    Molecule copy = m;
    benchmark::DoNotOptimize(geom_ez::apply(copy, constraints));
  }
}
BENCHMARK(BM_GeomEzSnapshotApply)->Unit(benchmark::kMillisecond);

// Stated double bonds drawn onto structures read from SMILES, each per
// iteration: the layout, then the configurations set by mirrors and ring
// bends and, where those leave one unshown, the search of moves and ring
// arcs.
void draw_stated_each(benchmark::State& state, const std::vector<formats::smiles::ReadResult>& set) {
  for (auto _ : state)
    for (const auto& read : set) {
      Molecule m = read.molecule;
      cleanup::clean_up(m);
      geom_ez::mark_unstated(m, read.stereo.constraints);
      benchmark::DoNotOptimize(geom_ez::apply(m, read.stereo.constraints));
    }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * set.size()));
}

// Generated chains, macrocycles, rings bridged across a ring, bicycles and
// substituted rings.
void BM_GeomEzDrawStatedGenerated(benchmark::State& state) {
  std::vector<formats::smiles::ReadResult> set;
  for (const std::string& smiles : testing::stated_double_bond_smiles(static_cast<std::size_t>(state.range(0)), 40))
    if (auto read = formats::smiles::read_with_geometry(smiles)) set.push_back(std::move(*read));
  if (set.empty()) state.SkipWithError("no structure could be read");
  draw_stated_each(state, set);
}
BENCHMARK(BM_GeomEzDrawStatedGenerated)->Arg(500)->Unit(benchmark::kMillisecond);

// The same for a ring enediyne and a rifamycin, whose ring double bonds the
// first pass leaves unshown.
void BM_GeomEzDrawStatedRingBonds(benchmark::State& state) {
  std::vector<formats::smiles::ReadResult> set;
  for (const char* smiles :
       {"C1CC2COC3(C24CCCC3(C#C/C=C\\C#CC4C1)O)CC#N",
        "C[C@H]1/C=C/C=C(\\C(=O)NC2=C(C3=C(C4=C(C(=C3O)C)O[C@@](C4=O)(O/C=C/[C@@H]([C@H]([C@H]([C@@H]([C@@H]("
        "[C@@H]([C@H]1O)C)O)C)OC(=O)C)C)OC)C)C5=C2N6C=CC(=CC6=N5)C)O)/C"})
    if (auto read = formats::smiles::read_with_geometry(smiles)) set.push_back(std::move(*read));
  if (set.size() != 2) state.SkipWithError("a structure could not be read");
  draw_stated_each(state, set);
}
BENCHMARK(BM_GeomEzDrawStatedRingBonds)->Unit(benchmark::kMillisecond);

void BM_AxialAxes(benchmark::State& state) {
  const Molecule m = polyketide(240);
  for (auto _ : state) benchmark::DoNotOptimize(axial::axes(m));
}
BENCHMARK(BM_AxialAxes)->Unit(benchmark::kMillisecond);

}  // namespace
