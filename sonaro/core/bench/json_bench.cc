// Reading and writing a model-sized configuration document, with
// nlohmann-json reading the same text in the same run for comparison.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "sonaro/core/json_node.h"

namespace {

// About 100 KB: pipelines and processors with the usual kinds of settings.
std::string configuration_document() {
  std::string s = "{\n  \"version\": \"v.1.0.0\",\n  \"cpu_arch\": \"avx2\",\n  \"processors\": {\n";
  for (int p = 0; p < 340; ++p) {
    // The comma goes before each entry but the first, because JSON allows none after the last.
    if (p) s += ",\n";
    const std::string n = std::to_string(p);
    s += "    \"proc" + n + "\": {\"type\": \"dnet\", \"name\": \"am_" + n + "\", \"nthread\": " + n +
         ", \"threshold\": 0.75, \"buf_duration\": 1.25, \"freq\": [133.33, 6855.5],\n"
         "      \"weights\": [0.1, 0.2, 0.3, 0.4, 0.5], \"enabled\": true, \"comment\": \"C:\\\\models\\\\m" + n +
         " \\u00e9\\n\", \"extra\": null, \"args\": {\"beam\": 12.5, \"mode\": \"STREAM\"}}";
  }
  s += "\n  },\n  \"pipelines\": {\n";
  for (int p = 0; p < 40; ++p) {
    if (p) s += ",\n";
    s += "    \"pipeline" + std::to_string(p) +
         "\": {\"mode\": \"STREAM\", \"am\": {\"type\": \"am_pipeline\"}, \"dec\": {\"type\": \"dec_pipeline\"}}";
  }
  return s + "\n  }\n}\n";
}

// Built once and then shared, so the benchmarks all read the same bytes.
const std::string& document() {
  static const std::string text = configuration_document();
  return text;
}

void BM_JsonNodeParse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(sonaro::json_node_t::parse(document()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}

void BM_JsonNodeParseToText(benchmark::State& state) {
  for (auto _ : state) {
    const sonaro::json_node_t root = sonaro::json_node_t::parse(document());
    benchmark::DoNotOptimize(root.to_text(""));
  }
  // Counts the bytes of the input, not of the text written back, so the rate compares directly
  // with the parse-only benchmark.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}

void BM_NlohmannParse(benchmark::State& state) {
  // ordered_json keeps keys in document order, where plain nlohmann::json would sort them.
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::ordered_json::parse(document()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}

}  // namespace

BENCHMARK(BM_JsonNodeParse);
BENCHMARK(BM_JsonNodeParseToText);
BENCHMARK(BM_NlohmannParse);
BENCHMARK_MAIN();
