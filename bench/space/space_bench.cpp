// Structures from 3D points: bond perception through its grid, the bounded
// bond-order search and whole XYZ readings; and the way back: embedding a
// drawing and building its explicit-hydrogen model.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "druglike.h"
#include "drawn_chain.h"
#include "formats/xyz.h"
#include "space/conformer.h"
#include "space/embed3d.h"
#include "space/orders.h"
#include "space/perception.h"
#include "space_fixtures.h"
#include "stereo_drawing.h"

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

void assign(benchmark::State& state, const std::vector<Atom3>& atoms, std::optional<std::int32_t> total = std::nullopt) {
  const auto bonds = kelvane::formats::coords3d::perceive_bonds(atoms);
  if (atoms.empty() || !bonds) {
    state.SkipWithError("the benchmark atoms must be readable");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(kelvane::formats::coords3d::assign_orders(atoms, *bonds, total));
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

// Each thiophene also fits C=S=C; the reading with the sulfur at its lowest
// valence is kept.
void BM_AssignOrdersThiophenes(benchmark::State& state) {
  assign(state, copies(kelvane::testing::xyz_atoms("thiophene"), static_cast<int>(state.range(0))));
}
BENCHMARK(BM_AssignOrdersThiophenes)->Arg(1)->Arg(8)->Arg(64);

// Listed from beside the sulfur, every copy is met raised first, and the
// search runs again allowing none.
void BM_AssignOrdersThiophenesMetRaisedFirst(benchmark::State& state) {
  assign(state, kelvane::testing::thiophenes_listed_from_beside_sulfur(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_AssignOrdersThiophenesMetRaisedFirst)->Arg(1)->Arg(8)->Arg(64);

// Tropylium ions with their stated charge: the search without carbon ions
// fails, and the one with them puts a charge in every ring; the atoms'
// reading without the statement, searched to compare its carbon ions, needs
// as many. Budgets short of one charge per ring try the seven places of each
// charge before failing, so eight copies run to the node cap and fall back.
void BM_AssignOrdersTropyliums(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  assign(state, copies(kelvane::testing::xyz_atoms("tropylium"), n), n);
}
BENCHMARK(BM_AssignOrdersTropyliums)->Arg(1)->Arg(4)->Arg(8);

// Acetones stated as dianions: a carbanion and an oxide in each, which a
// neutral reading without the statement does without.
void BM_AssignOrdersAcetonesStatedDianions(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  assign(state, copies(kelvane::testing::xyz_atoms("acetone"), n), -2 * n);
}
BENCHMARK(BM_AssignOrdersAcetonesStatedDianions)->Arg(1)->Arg(4)->Arg(8);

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

// The drug-like set drawn as the loader draws it; empty when it cannot be read.
const std::vector<kelvane::Molecule>& drug_like_drawings() {
  static const std::vector<kelvane::Molecule> drawings = [] {
    std::vector<kelvane::Molecule> out;
    for (const std::string& smiles : kelvane::testing::drug_like_smiles()) out.push_back(kelvane::testing::laid_out(smiles));
    return out;
  }();
  return drawings;
}

// The local geometry of models, over the heavy atoms so that the
// embedding's points (no hydrogens yet) and the finished models compare:
// sp2 carbons (a double or aromatic bond, three heavy neighbours) out of the
// plane of their neighbours, the twist of double bonds from planar (the
// worst pair of heavy substituents), and molecules with two heavy atoms
// three or more bonds apart closer than 2.5 Angstrom.
struct Figures {
  std::vector<double> out_of_plane, twist;
  std::int64_t crowded = 0;

  void add(const kelvane::Molecule& m, const std::vector<kelvane::embed3d::P3>& p) {
    using kelvane::BondOrder;
    namespace e3 = kelvane::embed3d;
    const std::vector<kelvane::AtomId> ids = m.atom_ids();
    std::vector<std::size_t> position(m.atom_slots(), 0);
    for (std::size_t k = 0; k < ids.size(); ++k) position[ids[k].index] = k;
    std::vector<std::vector<std::size_t>> adj(ids.size());
    for (const kelvane::BondId bid : m.bond_ids()) {
      const kelvane::Bond& b = *m.bond(bid);
      if (b.order == BondOrder::Hydrogen) continue;
      adj[position[b.first.index]].push_back(position[b.second.index]);
      adj[position[b.second.index]].push_back(position[b.first.index]);
    }
    for (std::size_t a = 0; a < ids.size(); ++a) {
      if (m.atom(ids[a])->element.number != 6 || adj[a].size() != 3) continue;
      bool sp2 = false;
      for (const kelvane::BondId bid : m.bonds_of(ids[a]))
        sp2 = sp2 || m.bond(bid)->order == BondOrder::Double || m.bond(bid)->order == BondOrder::Aromatic;
      if (!sp2) continue;
      const e3::P3 normal = e3::cross(p[adj[a][1]] - p[adj[a][0]], p[adj[a][2]] - p[adj[a][0]]);
      out_of_plane.push_back(std::abs(e3::dot(p[a] - p[adj[a][0]], normal)) / e3::norm(normal));
    }
    // A double bond beside another or a triple (an azide, an allene) has
    // no plane at its linear end.
    auto linear = [&](kelvane::AtomId a) {
      std::size_t doubles = 0;
      for (const kelvane::BondId bid : m.bonds_of(a)) {
        if (m.bond(bid)->order == BondOrder::Triple) return true;
        doubles += m.bond(bid)->order == BondOrder::Double;
      }
      return doubles >= 2;
    };
    for (const kelvane::BondId bid : m.bond_ids()) {
      const kelvane::Bond& b = *m.bond(bid);
      if (b.order != BondOrder::Double || linear(b.first) || linear(b.second)) continue;
      const std::size_t i = position[b.first.index], j = position[b.second.index];
      double worst = -1.0;
      for (const std::size_t x : adj[i])
        for (const std::size_t y : adj[j]) {
          if (x == j || y == i || x == y) continue;
          const double t = std::abs(e3::signed_torsion(p, x, i, j, y));
          worst = std::max(worst, std::min(t, 180.0 - t));
        }
      if (worst >= 0.0) twist.push_back(worst);
    }
    bool close = false;
    for (std::size_t a = 0; a < ids.size() && !close; ++a) {
      std::vector<char> within_two(ids.size(), 0);
      within_two[a] = 1;
      for (const std::size_t x : adj[a]) {
        within_two[x] = 1;
        for (const std::size_t y : adj[x]) within_two[y] = 1;
      }
      for (std::size_t b = a + 1; b < ids.size() && !close; ++b)
        close = m.atom(ids[a])->element.number != 1 && m.atom(ids[b])->element.number != 1 && !within_two[b] &&
                e3::norm(p[a] - p[b]) < 2.5;
    }
    crowded += close;
  }

  static double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
  }

  void report(benchmark::State& state) const {
    state.counters["sp2_out_of_plane_median"] = quantile(out_of_plane, 0.5);
    state.counters["sp2_out_of_plane_p95"] = quantile(out_of_plane, 0.95);
    state.counters["double_twist_median"] = quantile(twist, 0.5);
    state.counters["doubles_twisted_over_20"] =
        static_cast<double>(std::count_if(twist.begin(), twist.end(), [](double t) { return t > 20.0; }));
    state.counters["molecules_with_close_pairs"] = static_cast<double>(crowded);
  }
};

// Per molecule of the drug-like set; the figures are those of the
// embedding's points, before the hydrogens and the last refinement.
void BM_EmbedDrugLike(benchmark::State& state) {
  const auto& set = drug_like_drawings();
  if (set.empty()) return state.SkipWithError("testdata/druglike.smi must be readable");
  for (auto _ : state)
    for (const kelvane::Molecule& m : set) benchmark::DoNotOptimize(kelvane::embed3d::embed(m));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(set.size()));
  Figures figures;
  for (const kelvane::Molecule& m : set) figures.add(m, kelvane::embed3d::embed(m));
  figures.report(state);
}
BENCHMARK(BM_EmbedDrugLike)->Unit(benchmark::kMillisecond);

// The finished models: the figures after the last refinement.
void BM_ConformerDrugLike(benchmark::State& state) {
  const auto& set = drug_like_drawings();
  if (set.empty()) return state.SkipWithError("testdata/druglike.smi must be readable");
  for (auto _ : state)
    for (const kelvane::Molecule& m : set)
      benchmark::DoNotOptimize(kelvane::formats::coords3d::explicit_conformer(m));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(set.size()));
  Figures figures;
  for (const kelvane::Molecule& m : set) {
    const kelvane::formats::coords3d::Conformer model = kelvane::formats::coords3d::explicit_conformer(m);
    std::vector<kelvane::embed3d::P3> p;
    for (std::size_t k = 0; k < m.atom_count(); ++k)
      p.push_back({model.atoms[k].x, model.atoms[k].y, model.atoms[k].z});
    figures.add(m, p);
  }
  figures.report(state);
}
BENCHMARK(BM_ConformerDrugLike)->Unit(benchmark::kMillisecond);

// The cages, macrocycles and crowded structures, many of whose first models
// fail the read-back check and are built again.
void BM_ConformerCrowded(benchmark::State& state) {
  static const std::vector<kelvane::Molecule> set = [] {
    std::vector<kelvane::Molecule> out;
    for (const auto& [smiles, name] : kelvane::testing::crowded_smiles()) out.push_back(kelvane::testing::laid_out(smiles));
    return out;
  }();
  if (set.empty()) return state.SkipWithError("testdata/crowded.smi must be readable");
  for (auto _ : state)
    for (const kelvane::Molecule& m : set)
      benchmark::DoNotOptimize(kelvane::formats::coords3d::explicit_conformer(m));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(set.size()));
}
BENCHMARK(BM_ConformerCrowded)->Unit(benchmark::kMillisecond);

// Times the models of structures laid out from SMILES, per structure.
void build_models(benchmark::State& state, const std::vector<kelvane::Molecule>& set) {
  if (std::any_of(set.begin(), set.end(), [](const kelvane::Molecule& m) { return m.atom_count() == 0; }))
    return state.SkipWithError("the structures must be laid out");
  for (auto _ : state)
    for (const kelvane::Molecule& m : set)
      benchmark::DoNotOptimize(kelvane::formats::coords3d::explicit_conformer(m));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(set.size()));
}

// Secondary amides whose turn to trans alone would crowd the model, so
// that the bonds near the crowding turn to make room: lidocaine and
// lopinavir as written, carfilzomib and a carbamate in atom orders that need
// it, and actinomycin D, whose chromophore amide turns a peptide ring.
void BM_ConformerCrowdedAmides(benchmark::State& state) {
  static const std::vector<kelvane::Molecule> set = [] {
    std::vector<kelvane::Molecule> out;
    for (const char* smiles : {
             "c1c(c(NC(=O)CN(CC)CC)c(cc1)C)C",
             "Cc1cccc(C)c1OCC(=O)N[C@@H](Cc1ccccc1)[C@@H](O)C[C@H](Cc1ccccc1)NC(=O)[C@H](C(C)C)N1CCCNC1=O",
             "O=C(N[C@H](C(=O)N[C@H](C([C@]1(OC1)C)=O)CC(C)C)Cc1ccccc1)[C@H](CC(C)C)NC(=O)[C@H](CCc1ccccc1)NC(=O)"
             "CN1CCOCC1",
             "c1(cccc(C)c1NC(=O)OC(C)(C)C)C",
             "C1(=O)N(C)C(C(C)C)C(=O)OC(C)C(C(=O)NC(C(C)C)C(N2CCCC2C(N(C)C1)=O)=O)NC(c1c(N)c(c(C)c2oc3c(c(ccc3C)"
             "C(=O)NC3C(=O)NC(C(C)C)C(N4C(C(N(C)CC(N(C(C(C)C)C(=O)OC3C)C)=O)=O)CCC4)=O)nc1-2)=O)=O"})
      out.push_back(kelvane::testing::laid_out(smiles));
    return out;
  }();
  build_models(state, set);
}
BENCHMARK(BM_ConformerCrowdedAmides)->Unit(benchmark::kMillisecond);

// Strained cages, a fullerene and metal centres of fixed shape, whose angles
// come from their rings and templates rather than from hybridisation;
// sandwiches and a half-sandwich drawn with a bond to every ring atom, set
// in place before their hydrogens, a silver complex whose
// first refinement leaves a hydrogen within the metal's reach, refined again
// with such pairs held apart, and a bridged enediyne whose drawing closes its
// cage the wrong way, built again from its rings.
void BM_ConformerCagesAndMetals(benchmark::State& state) {
  static const std::vector<kelvane::Molecule> set = [] {
    std::vector<kelvane::Molecule> out;
    for (const char* smiles : {
             "OC(=O)C12CC(C1)(C2)C(O)=O", "C1C23CC12C3", "C1C2C1C2", "C12C3C4C1C5C2C3C45",
             "c12c3c4c5c1c1c6c7c2c2c8c3c3c9c4c4c%10c5c5c1c1c6c6c%11c7c2c2c7c8c3c3c8c9c4c4c9c%10c5c5c1c1c6c6c%11c2c2c7"
             "c3c3c8c4c4c9c5c1c1c6c2c3c41",
             "N[Pt](N)(Cl)Cl", "Cl[Pd](Cl)([P](c1ccccc1)(c1ccccc1)c1ccccc1)[P](c1ccccc1)(c1ccccc1)c1ccccc1",
             "C[Hg]Cl", "O=C=[Mo](=C=O)(=C=O)(=C=O)(=C=O)=C=O", "O=C=[Fe](=C=O)(=C=O)(=C=O)=C=O",
             "[CH-]1C=CC=C1.[CH-]1C=CC=C1.[Co+2]", "CC12CC1(C)C2", "Cl[Zn-2](Cl)(Cl)Cl",
             "[CH]1%11[CH]2[CH]3[CH]4[CH]5%11.[CH]6%12[CH]7[CH]8[CH]9[CH]%10%12.[Fe]123456789%10",
             "[CH]1%11[CH]2[CH]3[CH]4[CH]5[CH]6%11.[CH]7%12[CH]8[CH]9[CH]%10[CH]%13[CH]%14%12."
             "[Cr]123456789%10%13%14",
             "[CH]1%11[CH]2[CH]3[CH]4[CH]5%11.[Mn]12345(C#O)(C#O)C#O",
             "Cl[Ag]P(c1ccccc1)(c1ccccc1)c1ccccc1", "C1CC2COC3(C24CCCC3(C#C/C=C\\C#CC4C1)O)CC#N"})
      out.push_back(kelvane::testing::laid_out(smiles));
    return out;
  }();
  build_models(state, set);
}
BENCHMARK(BM_ConformerCagesAndMetals)->Unit(benchmark::kMillisecond);

void BM_ConformerChain(benchmark::State& state) {
  const kelvane::Molecule chain = kelvane::testing::drawn_chain(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(kelvane::formats::coords3d::explicit_conformer(chain));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ConformerChain)->Arg(500)->Arg(2000)->Arg(5000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

// About 2,000 atoms: naphthalenes joined by CH(OH) links, laid out as the
// loader does.
void BM_ConformerTwoThousandAtoms(benchmark::State& state) {
  std::string smiles = "c1ccc2ccccc2c1";
  for (int k = 0; k < 166; ++k) smiles += "C(O)c1ccc2ccccc2c1";
  static const kelvane::Molecule m = kelvane::testing::laid_out(smiles);
  if (m.atom_count() < 2000) return state.SkipWithError("the structure must be laid out");
  for (auto _ : state) benchmark::DoNotOptimize(kelvane::formats::coords3d::explicit_conformer(m));
}
BENCHMARK(BM_ConformerTwoThousandAtoms)->Unit(benchmark::kMillisecond);

}  // namespace
