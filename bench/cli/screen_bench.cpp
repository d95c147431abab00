// The safety screen and the MCP server, as an assistant calls them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "druglike.h"
#include "mcp.h"
#include "screen.h"

namespace {

// One screen per drug-like structure: read, aromatize, every rule.
void BM_ScreenDrugLikeSet(benchmark::State& state) {
  const auto set = kelvane::testing::drug_like_smiles();
  if (set.empty()) {
    state.SkipWithError("testdata/druglike.smi is missing");
    return;
  }
  kelvane_cli::screen("C");  // the pattern list is built once per process
  for (auto _ : state)
    for (const std::string& smiles : set) benchmark::DoNotOptimize(kelvane_cli::screen(smiles).size());
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(set.size()));
}
BENCHMARK(BM_ScreenDrugLikeSet);

// The atom cap bounds the worst case: a 400-atom chain against every rule.
void BM_ScreenLargestTarget(benchmark::State& state) {
  const std::string chain(400, 'C');
  for (auto _ : state) benchmark::DoNotOptimize(kelvane_cli::screen(chain).size());
}
BENCHMARK(BM_ScreenLargestTarget);

// A session round: handshake, list, and one call of each tool, through the
// server loop over in-memory streams.
void BM_McpRound(benchmark::State& state) {
  std::string script =
      R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})"
      "\n"
      R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"
      "\n";
  int id = 2;
  for (const char* tool : {"convert", "name", "properties", "check", "screen"})
    script += R"({"jsonrpc":"2.0","id":)" + std::to_string(id++) +
              R"(,"method":"tools/call","params":{"name":")" + tool +
              R"(","arguments":{"structure":"CC(=O)Oc1ccccc1C(=O)O","smiles":"CC(=O)Oc1ccccc1C(=O)O","to":"mol"}}})"
              "\n";
  for (auto _ : state) {
    std::FILE* in = ::fmemopen(script.data(), script.size(), "r");
    char* buf = nullptr;
    std::size_t len = 0;
    std::FILE* out = ::open_memstream(&buf, &len);
    kelvane_cli::serve_mcp(in, out);
    std::fclose(in);
    std::fclose(out);
    benchmark::DoNotOptimize(len);
    std::free(buf);
  }
}
BENCHMARK(BM_McpRound);

}  // namespace
