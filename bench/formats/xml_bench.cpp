// The XML pull reader over hostile shapes: one long attribute, a run of
// ampersands (references that never end) and deep nesting. Each must stay
// linear in the size of the text: the bytes per second stay level (until the
// text outgrows the processor's cache).
#include <benchmark/benchmark.h>

#include <string>

#include "formats/xml.h"

namespace {

namespace cdxml = kelvane::formats::cdxml;

std::string attribute_of(std::size_t n, char c) {
  std::string text = "<a v='";
  text.append(n, c);
  text += "'/>";
  return text;
}

void read_tags(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    cdxml::Reader r(text);
    std::size_t events = 0;
    while (true) {
      auto e = r.next();
      if (!e) return state.SkipWithError("the text did not read");
      if (e->kind == cdxml::Event::Kind::End) break;
      ++events;
      benchmark::DoNotOptimize(e);
    }
    benchmark::DoNotOptimize(events);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_XmlLongAttribute(benchmark::State& state) {
  read_tags(state, attribute_of(static_cast<std::size_t>(state.range(0)), 'x'));
}
BENCHMARK(BM_XmlLongAttribute)->Arg(1 << 20)->Arg(1 << 24)->Arg(100'000'000)->Unit(benchmark::kMillisecond);

void BM_XmlAmpersands(benchmark::State& state) {
  read_tags(state, attribute_of(static_cast<std::size_t>(state.range(0)), '&'));
}
BENCHMARK(BM_XmlAmpersands)->Arg(1 << 20)->Arg(10'000'000)->Unit(benchmark::kMillisecond);

void BM_XmlNesting(benchmark::State& state) {
  std::string text;
  for (std::int64_t i = 0; i < state.range(0); ++i) text += "<g>";
  for (std::int64_t i = 0; i < state.range(0); ++i) text += "</g>";
  read_tags(state, text);
}
BENCHMARK(BM_XmlNesting)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
