// Document objects on large drawings: grouping thousands of atoms, drawing
// out repeating units for the writers, taking undo snapshots, and saving and
// opening the document file.
#include <benchmark/benchmark.h>

#include "document/bridge.h"
#include "drawn_chain.h"

namespace {

using namespace kelvane;

Molecule chain(int n) {
  Molecule m;
  Atom c;
  c.element = Element(6);
  AtomId prev{};
  for (int i = 0; i < n; ++i) {
    c.x = 16.6 * i;
    c.y = (i % 2) ? -9.6 : 0.0;
    const AtomId id = m.add_atom(c);
    if (i > 0) m.add_bond(prev, id);
    prev = id;
  }
  return m;
}

// Groups of ten atoms, then one group over all of them.
void BM_GroupAddOverManyGroups(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  group::Groups base;
  std::vector<AtomId> all;
  for (std::uint32_t i = 0; i < n; i += 10) {
    group::Group g;
    for (std::uint32_t k = i; k < i + 10 && k < n; ++k) g.atoms.push_back(AtomId{k, 0});
    all.insert(all.end(), g.atoms.begin(), g.atoms.end());
    base.insert(std::move(g));
  }
  for (auto _ : state) {
    group::Groups groups = base;
    benchmark::DoNotOptimize(groups.add(all, {}));
  }
}
BENCHMARK(BM_GroupAddOverManyGroups)->Arg(2000)->Arg(20000);

// A three-unit repeat in the middle of a long chain, drawn out.
void BM_PlainWithRepeat(benchmark::State& state) {
  Document d;
  d.molecule = chain(static_cast<int>(state.range(0)));
  repeat::Run run;
  for (std::uint32_t u = 0; u < 3; ++u) run.units.push_back({AtomId{1 + 2 * u, 0}, AtomId{2 + 2 * u, 0}});
  run.spines = run.units;
  run.before = AtomId{0, 0};
  run.after = AtomId{7, 0};
  d.repeats.slots.push_back(repeat::compress(d.molecule, run));
  for (auto _ : state) benchmark::DoNotOptimize(d.plain());
}
BENCHMARK(BM_PlainWithRepeat)->Arg(2000)->Arg(20000);

void BM_Snapshot(benchmark::State& state) {
  Document d;
  d.molecule = chain(static_cast<int>(state.range(0)));
  for (auto _ : state) d.snapshot("Edit");
}
BENCHMARK(BM_Snapshot)->Arg(2000);

// A drawing of `atoms` atoms in pieces of `piece` atoms, each a chain laid
// out in its own row, with a caption per piece.
Document drawing(int atoms, int piece) {
  Document d;
  for (int start = 0; start < atoms; start += piece) {
    Molecule part = testing::drawn_chain(std::min(piece, atoms - start));
    AtomId first{};
    for (const AtomId a : part.atom_ids()) {
      Atom copy = *part.atom(a);
      copy.y += 40.0 * (start / piece);
      const AtomId id = d.molecule.add_atom(copy);
      if (a.index == 0) first = id;
      if (a.index > 0) d.molecule.add_bond(AtomId{id.index - 1, 0}, id);
    }
    annotation::Text caption;
    caption.text = "piece";
    caption.attach = annotation::Attachment{first, 0.0, 0.0};
    d.annotations.add(caption);
  }
  return d;
}

void BM_SaveDocumentFile(benchmark::State& state) {
  const Document d = drawing(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(d.to_container("Bench"));
}
BENCHMARK(BM_SaveDocumentFile)->Args({10000, 10000})->Args({10000, 20})->Unit(benchmark::kMillisecond);

void BM_OpenDocumentFile(benchmark::State& state) {
  const auto bytes = drawing(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))).to_container("Bench");
  if (!bytes) {
    state.SkipWithError("the drawing could not be saved");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(container::open(*bytes));
}
BENCHMARK(BM_OpenDocumentFile)->Args({10000, 10000})->Args({10000, 20})->Unit(benchmark::kMillisecond);

}  // namespace
