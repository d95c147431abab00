// Reading MRV: the tree and the records must stay linear in the atoms (a
// 10,000-atom drawing is read well under a second); a file without
// coordinates adds the layout; a 3D file with hydrogen counts is built from
// its own bonds, counts and positions, without a layout; a 2D file with an
// atomParity per centre draws the configurations its wedges do not show.
#include <benchmark/benchmark.h>

#include <string>

#include <fmt/format.h>

#include "formats/mrv_document.h"

namespace {

// A zigzag chain of `n` carbons as an MRV document, every tenth atom an
// oxygen with a charge; with `placed`, 2D positions 1.54 apart.
std::string chain_mrv(int n, bool placed) {
  std::string s = "<?xml version=\"1.0\"?>\n<cml><MDocument><MChemicalStruct><molecule molID=\"m1\">\n<atomArray>\n";
  for (int i = 0; i < n; ++i) {
    s += fmt::format("<atom id=\"a{}\" elementType=\"{}\"", i + 1, i % 10 == 9 ? "O" : "C");
    if (i % 10 == 9) s += " formalCharge=\"-1\"";
    if (placed) s += fmt::format(" x2=\"{:.4f}\" y2=\"{:.4f}\"", i * 1.3337, i % 2 == 0 ? 0.0 : 0.77);
    s += "/>\n";
  }
  s += "</atomArray>\n<bondArray>\n";
  for (int i = 1; i < n; ++i)
    s += fmt::format("<bond id=\"b{}\" atomRefs2=\"a{} a{}\" order=\"{}\"/>\n", i, i, i + 1, i % 3 == 0 ? 2 : 1);
  s += "</bondArray>\n</molecule></MChemicalStruct></MDocument></cml>\n";
  return s;
}

// A zigzag chain of `n` carbons in space as RDKit writes CML: letter orders,
// every atom's hydrogen count, no hydrogen atoms.
std::string chain_cml_3d(int n) {
  std::string s = "<?xml version=\"1.0\"?>\n<cml><molecule id=\"m1\">\n<atomArray>\n";
  for (int i = 0; i < n; ++i)
    s += fmt::format("<atom id=\"a{}\" elementType=\"C\" hydrogenCount=\"{}\" x3=\"{:.4f}\" y3=\"{:.4f}\" z3=\"0\"/>\n",
                     i, i == 0 || i == n - 1 ? 3 : 2, i * 1.2574, i % 2 == 0 ? 0.0 : 0.889);
  s += "</atomArray>\n<bondArray>\n";
  for (int i = 1; i < n; ++i) s += fmt::format("<bond id=\"b{}\" atomRefs2=\"a{} a{}\" order=\"S\"/>\n", i, i - 1, i);
  s += "</bondArray>\n</molecule></cml>\n";
  return s;
}

// A zigzag chain of `n` carbons in 2D as RDKit writes CML, each inner carbon
// a stereocentre with a methyl: the methyl's wedge listed from the methyl,
// an atomParity naming the implicit hydrogen by the first atom, signs
// alternating so that half the centres are drawn again.
std::string chain_cml_parities(int n) {
  std::string s = "<?xml version=\"1.0\"?>\n<cml><molecule id=\"m1\">\n<atomArray>\n";
  for (int i = 0; i < n; ++i) {
    const double y = i % 2 == 0 ? 0.0 : 0.77;
    s += fmt::format("<atom id=\"a{}\" elementType=\"C\" x2=\"{:.4f}\" y2=\"{:.4f}\"", i, i * 1.3337, y);
    if (i == 0 || i == n - 1) {
      s += "/>\n";
      continue;
    }
    s += fmt::format("><atomParity atomRefs4=\"a{} a{} m{} a0\">{}</atomParity></atom>\n", i - 1, i + 1, i,
                     i % 4 < 2 ? 1 : -1);
    s += fmt::format("<atom id=\"m{}\" elementType=\"C\" x2=\"{:.4f}\" y2=\"{:.4f}\"/>\n", i, i * 1.3337,
                     i % 2 == 0 ? -1.54 : 2.31);
  }
  s += "</atomArray>\n<bondArray>\n";
  for (int i = 1; i < n; ++i) s += fmt::format("<bond atomRefs2=\"a{} a{}\" order=\"S\"/>\n", i - 1, i);
  for (int i = 1; i + 1 < n; ++i)
    s += fmt::format("<bond atomRefs2=\"m{} a{}\" order=\"S\" bondStereo=\"{}\"/>\n", i, i, i % 3 == 0 ? "H" : "W");
  s += "</bondArray>\n</molecule></cml>\n";
  return s;
}

void BM_MrvParse(benchmark::State& state) {
  const std::string text = chain_mrv(static_cast<int>(state.range(0)), true);
  for (auto _ : state) {
    auto root = kelvane::formats::mrv::parse(text);
    if (!root) state.SkipWithError("the chain did not parse");
    benchmark::DoNotOptimize(root);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_MrvParse)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_MrvRead(benchmark::State& state) {
  const std::string text = chain_mrv(static_cast<int>(state.range(0)), true);
  for (auto _ : state) {
    auto content = kelvane::formats::mrv::read(text);
    if (!content) state.SkipWithError("the chain did not read");
    benchmark::DoNotOptimize(content);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_MrvRead)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_MrvReadWithoutCoordinates(benchmark::State& state) {
  const std::string text = chain_mrv(static_cast<int>(state.range(0)), false);
  for (auto _ : state) {
    auto content = kelvane::formats::mrv::read(text);
    if (!content) state.SkipWithError("the chain did not read");
    benchmark::DoNotOptimize(content);
  }
}
BENCHMARK(BM_MrvReadWithoutCoordinates)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_CmlRead3DWithCounts(benchmark::State& state) {
  const std::string text = chain_cml_3d(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto content = kelvane::formats::mrv::read(text);
    if (!content) state.SkipWithError("the chain did not read");
    benchmark::DoNotOptimize(content);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CmlRead3DWithCounts)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_CmlRead2DWithParities(benchmark::State& state) {
  const std::string text = chain_cml_parities(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto content = kelvane::formats::mrv::read(text);
    if (!content) state.SkipWithError("the chain did not read");
    benchmark::DoNotOptimize(content);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CmlRead2DWithParities)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
