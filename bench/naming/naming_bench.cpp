// Naming over the drug-like set: whole names (or refusals), and the
// building blocks: the ring view, principal groups and ring parents, and the
// prefixes of every branch off every ring (stereo facts computed once per
// molecule, as in a naming call); and the ester words of a ring carrying
// different esters.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "druglike.h"
#include "naming/groups.h"
#include "naming/naming.h"
#include "naming/ring_parents.h"
#include "naming/stereo_prefix.h"
#include "naming/substituents.h"
#include "naming/view.h"
#include "stereo_drawing.h"

namespace {

namespace naming = kelvane::naming;

// The drug-like set laid out once, outside the timed loops.
const std::vector<kelvane::Molecule>& drawn_set() {
  static const std::vector<kelvane::Molecule> set = [] {
    std::vector<kelvane::Molecule> out;
    for (const std::string& s : kelvane::testing::drug_like_smiles()) {
      kelvane::Molecule m = kelvane::testing::laid_out(s);
      if (m.atom_count() > 0) out.push_back(std::move(m));
    }
    return out;
  }();
  return set;
}

void BM_NamingDrugLike(benchmark::State& state) {
  const auto& set = drawn_set();
  if (set.empty()) return state.SkipWithError("testdata/druglike.smi could not be read");
  std::size_t named = 0;
  for (auto _ : state)
    for (const kelvane::Molecule& m : set) named += naming::name(m).has_value();
  benchmark::DoNotOptimize(named);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * set.size()));
}
BENCHMARK(BM_NamingDrugLike)->Unit(benchmark::kMillisecond);

void BM_NamingRingSystemsDrugLike(benchmark::State& state) {
  const auto& set = drawn_set();
  if (set.empty()) return state.SkipWithError("testdata/druglike.smi could not be read");
  std::size_t found = 0;
  for (auto _ : state) {
    for (const kelvane::Molecule& m : set) {
      const naming::Rings rings = naming::Rings::build(m);
      const auto groups = naming::principal(m, rings.atoms());
      const std::vector<naming::Group> none;
      const auto& list = groups ? *groups : none;
      found += naming::fused_system(m, rings, std::nullopt).has_value();
      found += naming::senior_ring(m, rings, list).has_value();
      for (const auto& ring : rings.rings) found += naming::retained_heterocycle(m, rings, ring).has_value();
    }
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * set.size()));
}
BENCHMARK(BM_NamingRingSystemsDrugLike)->Unit(benchmark::kMicrosecond);

void BM_NamingPrefixesDrugLike(benchmark::State& state) {
  const auto& set = drawn_set();
  if (set.empty()) return state.SkipWithError("testdata/druglike.smi could not be read");
  std::size_t prefixes = 0;
  for (auto _ : state) {
    for (const kelvane::Molecule& m : set) {
      const naming::StereoScope scope;
      const naming::Rings rings = naming::Rings::build(m);
      const auto groups = naming::principal(m, rings.atoms());
      const std::vector<naming::Group> none;
      const auto& list = groups ? *groups : none;
      for (const auto& ring : rings.rings) {
        const bool carbo = naming::first_carbo_group(m, rings, list).has_value();
        prefixes += naming::substituents(m, rings, ring, ring, list, carbo).size();
        prefixes += naming::expected_substituents(m, ring, ring, list, carbo);
      }
    }
  }
  benchmark::DoNotOptimize(prefixes);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * set.size()));
}
BENCHMARK(BM_NamingPrefixesDrugLike)->Unit(benchmark::kMicrosecond);

// Tied chains: tetra-tert-butylmethane (108 longest chains tie) and the same
// shape one level larger (60 carbons, 972 tie).
void BM_NamingTiedBranchedAlkane(benchmark::State& state) {
  const char* smiles = state.range(0) == 0
                           ? "C(C(C)(C)C)(C(C)(C)C)(C(C)(C)C)C(C)(C)C"
                           : "C(C(C(C)(C)C)(C(C)(C)C)C(C)(C)C)(C(C(C)(C)C)(C(C)(C)C)C(C)(C)C)(C(C(C)(C)C)(C(C)(C)C)"
                             "C(C)(C)C)C(C(C)(C)C)(C(C)(C)C)C(C)(C)C";
  const kelvane::Molecule m = kelvane::testing::laid_out(smiles);
  for (auto _ : state) {
    auto named = naming::name(m);
    if (!named) return state.SkipWithError("the alkane was not named");
    benchmark::DoNotOptimize(named);
  }
}
BENCHMARK(BM_NamingTiedBranchedAlkane)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The branch off a methyl along a chain of amides ending in an imine, which
// has no name: every nitrogen is tried two ways, so only remembered acyl
// words keep it from growing exponentially.
void BM_NamingAmideChainWithoutAName(benchmark::State& state) {
  std::string smiles = "C";
  for (std::int64_t i = 0; i < state.range(0); ++i) smiles += "NC(=O)";
  smiles += "N=C";
  const kelvane::Molecule m = kelvane::testing::laid_out(smiles);
  const kelvane::AtomId methyl{0, 0}, nitrogen{1, 0};
  for (auto _ : state) {
    const naming::Rings rings = naming::Rings::build(m);
    auto prefix = naming::branch_name(m, rings, nitrogen, methyl, naming::AtomSet{methyl}, naming::AtomSet{});
    if (prefix) return state.SkipWithError("the imine end was named");
    benchmark::DoNotOptimize(prefix);
  }
}
BENCHMARK(BM_NamingAmideChainWithoutAName)->Arg(9)->Arg(19)->Unit(benchmark::kMillisecond);

// A benzene carrying `esters` ester groups (2 to 6), ethyl and methyl in
// turn: whether the ester words need locants is decided by reading the name
// under every numbering of the ring and counting the arrangements of the
// words over their places.
std::string mixed_ester_benzene(int esters) {
  std::string out;
  for (int i = 0; i < 6; ++i) {
    out += i == 0 || i == 5 ? "c1" : "c";
    if (i < esters) out += i % 2 == 0 ? "(C(=O)OCC)" : "(C(=O)OC)";
  }
  return out;
}

void BM_NamingMixedEsters(benchmark::State& state) {
  const kelvane::Molecule m = kelvane::testing::laid_out(mixed_ester_benzene(static_cast<int>(state.range(0))));
  if (m.atom_count() == 0) return state.SkipWithError("the ester benzene could not be read");
  std::size_t named = 0;
  for (auto _ : state) named += naming::name(m).has_value();
  benchmark::DoNotOptimize(named);
}
BENCHMARK(BM_NamingMixedEsters)->DenseRange(2, 6, 1)->Unit(benchmark::kMicrosecond);

}  // namespace
