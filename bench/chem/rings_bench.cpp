// Ring perception and kekulization over large ring systems and chains.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "chem/kekulize.h"
#include "chem/rings.h"
#include "druglike.h"
#include "formats/smiles.h"
#include "model/molecule.h"
#include "text/text.h"

namespace {

using kelvane::AtomId;
using kelvane::BondOrder;
using kelvane::Molecule;

AtomId add_carbon(Molecule& m) {
  kelvane::Atom c;
  c.element = kelvane::Element(6);
  return m.add_atom(c);
}

// Linearly fused six-membered rings (a polyacene) of about n atoms.
Molecule polyacene(int n, BondOrder order) {
  Molecule m;
  AtomId top = add_carbon(m), bottom = add_carbon(m);
  m.add_bond(top, bottom, order);
  for (int i = 2; i + 4 <= n; i += 4) {
    const AtomId a = add_carbon(m), b = add_carbon(m), c = add_carbon(m), d = add_carbon(m);
    m.add_bond(top, a, order);
    m.add_bond(a, b, order);
    m.add_bond(bottom, c, order);
    m.add_bond(c, d, order);
    m.add_bond(b, d, order);
    top = b;
    bottom = d;
  }
  return m;
}

// Benzene rings joined para to para by single bonds, about n atoms.
Molecule polyphenylene(int n) {
  Molecule m;
  std::optional<AtomId> prev;
  for (int i = 0; i + 6 <= n; i += 6) {
    AtomId r[6];
    for (auto& a : r) a = add_carbon(m);
    for (int k = 0; k < 6; ++k) m.add_bond(r[k], r[(k + 1) % 6], BondOrder::Aromatic);
    if (prev) m.add_bond(*prev, r[0]);
    prev = r[3];
  }
  return m;
}

// Five- and seven-membered rings fused in turn, like azulenes fused end to
// end, about n atoms, all bonds aromatic: one odd-ring system throughout.
Molecule azulene_ladder(int n) {
  Molecule m;
  AtomId top = add_carbon(m), bottom = add_carbon(m);
  m.add_bond(top, bottom, BondOrder::Aromatic);
  // Rings come in pairs, so the atom count stays even and can pair up.
  for (int ring = 0, atoms = 2; atoms < n || ring % 2 == 1; ++ring) {
    // Two more atoms on top; one (five-ring) or three (seven-ring) below.
    for (int k = 0; k < 2; ++k) {
      const AtomId a = add_carbon(m);
      m.add_bond(top, a, BondOrder::Aromatic);
      top = a;
    }
    for (int k = 0, below = ring % 2 == 0 ? 1 : 3; k < below; ++k) {
      const AtomId a = add_carbon(m);
      m.add_bond(bottom, a, BondOrder::Aromatic);
      bottom = a;
    }
    m.add_bond(top, bottom, BondOrder::Aromatic);
    atoms += ring % 2 == 0 ? 3 : 5;
  }
  return m;
}

Molecule alkane(int n) {
  Molecule m;
  AtomId prev = add_carbon(m);
  for (int i = 1; i < n; ++i) {
    const AtomId next = add_carbon(m);
    m.add_bond(prev, next);
    prev = next;
  }
  return m;
}

void BM_RingsPolyacene(benchmark::State& state) {
  const Molecule m = polyacene(static_cast<int>(state.range(0)), BondOrder::Single);
  for (auto _ : state) benchmark::DoNotOptimize(kelvane::rings::perceive(m));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_RingsPolyacene)->Arg(500)->Arg(2000)->Arg(8000)->Complexity();

void BM_RingsPolyphenylene(benchmark::State& state) {
  const Molecule m = polyphenylene(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(kelvane::rings::perceive(m));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_RingsPolyphenylene)->Arg(500)->Arg(2000)->Arg(8000)->Complexity();

void BM_RingsAlkane(benchmark::State& state) {
  const Molecule m = alkane(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(kelvane::rings::perceive(m));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_RingsAlkane)->Arg(2000)->Arg(8000)->Complexity();

// Times kekulizing a copy of `base`, whose size is the benchmark's argument.
void time_kekulize(benchmark::State& state, const Molecule& base) {
  for (auto _ : state) {
    Molecule m = base;
    benchmark::DoNotOptimize(kelvane::kekulize::kekulize(m));
    benchmark::DoNotOptimize(m);
  }
  state.SetComplexityN(state.range(0));
}

void BM_KekulizePolyacene(benchmark::State& state) {
  const Molecule base = polyacene(static_cast<int>(state.range(0)), BondOrder::Aromatic);
  time_kekulize(state, base);
}
BENCHMARK(BM_KekulizePolyacene)->Arg(500)->Arg(2000)->Arg(8000)->Complexity();

// Times kekulizing `base`, which no Kekule structure fits: an atom is named.
void time_refused_kekulize(benchmark::State& state, const Molecule& base, const char* kekulized) {
  Molecule m = base;
  if (!kelvane::kekulize::kekulize(m)) {
    state.SkipWithError(kekulized);
    return;
  }
  time_kekulize(state, base);
}

// A polyacene of about n atoms with one more aromatic carbon hung on its
// last atom; gives that carbon.
AtomId add_tailed_polyacene(Molecule& m, int n) {
  m = polyacene(n, BondOrder::Aromatic);
  const AtomId last{static_cast<std::uint32_t>(m.atom_slots() - 1), 0};
  const AtomId tail = add_carbon(m);
  m.add_bond(last, tail, BondOrder::Aromatic);
  return tail;
}

// A polyacene with a tail: no Kekule structure exists, so the search for one
// that atoms without a decided double bond might allow runs too, and an
// atom is named.
void BM_KekulizeRefusedPolyacene(benchmark::State& state) {
  Molecule base;
  add_tailed_polyacene(base, static_cast<int>(state.range(0)));
  time_refused_kekulize(state, base, "the polyacene with a tail kekulized");
}
BENCHMARK(BM_KekulizeRefusedPolyacene)->Arg(500)->Arg(2000)->Arg(8000)->Complexity();

// A polyacene with a tail and a thiophene-type sulfur joining the tail back
// to the first atom: the sulfur's one double bond would pair the tail, so
// the search that takes it in finds a structure, and the search in which
// it takes two or none runs too before an atom is named.
void BM_KekulizeThiaPolyacene(benchmark::State& state) {
  Molecule base;
  const AtomId tail = add_tailed_polyacene(base, static_cast<int>(state.range(0)));
  kelvane::Atom s;
  s.element = kelvane::Element(16);
  const AtomId sulfur = base.add_atom(s);
  base.add_bond(tail, sulfur, BondOrder::Aromatic);
  base.add_bond(sulfur, AtomId{0, 0}, BondOrder::Aromatic);
  time_refused_kekulize(state, base, "the thiapolyacene kekulized");
}
BENCHMARK(BM_KekulizeThiaPolyacene)->Arg(500)->Arg(2000)->Arg(8000)->Complexity();

// A polyacene whose first carbon is a boron: its other atoms cannot pair
// among themselves, so the boron takes the double bond the ring needs,
// found by the search that takes in atoms the ring decides.
void BM_KekulizeBoraPolyacene(benchmark::State& state) {
  Molecule base = polyacene(static_cast<int>(state.range(0)), BondOrder::Aromatic);
  base.atom_mut(AtomId{0, 0})->element = kelvane::Element(5);
  {
    Molecule m = base;
    if (kelvane::kekulize::kekulize(m) || m.bond(m.bond_ids().front())->order == BondOrder::Aromatic) {
      state.SkipWithError("the borapolyacene did not kekulize");
      return;
    }
  }
  time_kekulize(state, base);
}
BENCHMARK(BM_KekulizeBoraPolyacene)->Arg(500)->Arg(2000)->Arg(8000)->Complexity();

void BM_KekulizePolyphenylene(benchmark::State& state) {
  const Molecule base = polyphenylene(static_cast<int>(state.range(0)));
  time_kekulize(state, base);
}
BENCHMARK(BM_KekulizePolyphenylene)->Arg(2000)->Arg(8000)->Complexity();

void BM_KekulizeAzuleneLadder(benchmark::State& state) {
  const Molecule base = azulene_ladder(static_cast<int>(state.range(0)));
  {
    Molecule m = base;
    kelvane::kekulize::kekulize(m);
    for (const kelvane::BondId b : m.bond_ids())
      if (m.bond(b)->order == BondOrder::Aromatic) {
        state.SkipWithError("the ladder did not kekulize");
        return;
      }
  }
  time_kekulize(state, base);
}
BENCHMARK(BM_KekulizeAzuleneLadder)->Arg(500)->Arg(2000)->Arg(8000)->Complexity();

void BM_RingsDrugLike(benchmark::State& state) {
  std::vector<Molecule> mols;
  for (const std::string& line : kelvane::testing::drug_like_smiles())
    if (auto m = kelvane::formats::smiles::read(line)) mols.push_back(std::move(*m));
  for (auto _ : state)
    for (const Molecule& m : mols) benchmark::DoNotOptimize(kelvane::rings::perceive(m));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * mols.size()));
}
BENCHMARK(BM_RingsDrugLike);

}  // namespace
