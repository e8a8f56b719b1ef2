// Numbers spelled per second by the Russian numbers-to-words transformer,
// over the dictionary made by tools/text/make_num2words_ru.py. The peer is
// tools/bench/num2words_ref.py: the same rules in plain Python over the same
// numbers; both print the total length of the spelled texts, which must agree.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sonaro/core/log.h"
#include "sonaro/text/language_id.h"
#include "sonaro/text/num2words.h"
#include "sonaro/text/transforms_dict.h"
#include "sonaro/text/transforms_regex.h"

namespace {

// The numbers both sides spell: an LCG below 2^31 from seed 20.
std::vector<std::string> bench_numbers(int count) {
  std::vector<std::string> out;
  uint64_t x = 20;
  for (int i = 0; i < count; ++i) {
    x = (x * 1103515245u + 12345u) % 2147483648u;
    out.push_back(std::to_string(x >> (i % 31)));
  }
  return out;
}

std::shared_ptr<const sonaro::transforms_dict_t> bench_dict() {
  namespace fs = std::filesystem;
  const std::string source = std::string(SONARO_SOURCE_DIR) + "/sonaro/text/tests/data/num2words_ru.json";
  const std::string archive = (fs::current_path() / "num2words_bench.zarc").string();
  fs::remove(archive);
  const std::string command = std::string(SONARO_BINARY_DIR) + "/tools/zarc/zarc pack '" + archive +
                              "' 'num2words_ru.json=" + source + "' > /dev/null";
  if (std::system(command.c_str()) != 0) return nullptr;
  auto dict = std::make_shared<sonaro::transforms_dict_t>();
  if (!dict->load(archive, "num2words_ru.json")) return nullptr;
  return dict;
}

void BM_SpellNumbers(benchmark::State& state) {
  sonaro::log_t::instance().level = 1;
  const auto dict = bench_dict();
  if (!dict) {
    state.SkipWithError("cannot load the dictionary");
    return;
  }
  const auto words = sonaro::make_num2words_transformer(
      sonaro::lang_ru_ru, std::make_shared<const sonaro::transforms_regex_t>(), dict);
  const std::vector<std::string> numbers = bench_numbers(10000);
  std::size_t chars = 0;
  for (auto _ : state) {
    chars = 0;
    for (const auto& n : numbers) chars += words->transform(n).parts[0].size();
    benchmark::DoNotOptimize(chars);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(numbers.size()));
  state.counters["numbers/s"] =
      benchmark::Counter(static_cast<double>(numbers.size()), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["text_bytes"] = static_cast<double>(chars);
}
BENCHMARK(BM_SpellNumbers)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
