// Sentences normalised per second with the Russian test grammar, and the
// field-order search for a token of two groups of n fields whose accepted
// order is the second variant: the lazy search beside the full variant list
// that was built before the first attempt when variants were not generated
// lazily (two groups of 7 fields: 50 million strings, about 10 GB, so that
// list is measured for 5 and 6 fields; it grows 49-fold from 6 to 7).

#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "kolvar/io/model_reader.h"
#include "kolvar/normalizer/normalizer.h"
#include "kolvar/normalizer/tests/grammar_kit.h"
#include "kolvar/normalizer/tests/russian_grammar.h"
#include "kolvar/normalizer/token_parser.h"
#include "kolvar/normalizer/token_variants.h"

namespace {

using namespace tts::normalizer;
using namespace tts::normalizer::grammar_kit;

class MemoryModelReader : public tts::io::ModelReader {
 public:
  void add(const std::string& path, const Grammar& grammar) {
    std::ostringstream out;
    if (!grammar.Write(out, fst::FstWriteOptions(path))) throw std::runtime_error("cannot write " + path);
    const std::string bytes = out.str();
    files_[path] = std::vector<char>(bytes.begin(), bytes.end());
  }
  std::vector<char> read(const std::string& path) const override { return files_.at(path); }

 private:
  std::map<std::string, std::vector<char>> files_;
};

std::shared_ptr<Normalizer> make_normalizer(const Grammar& tagger, const Grammar& verbalizer) {
  MemoryModelReader reader;
  reader.add("m/tokenize_and_classify.fst", tagger);
  reader.add("m/verbalize.fst", verbalizer);
  auto normalizer = std::make_shared<Normalizer>();
  normalizer->load(reader, "m");
  return normalizer;
}

std::string group_fields(int n, bool swap_last_two) {
  std::string text;
  for (int i = 0; i < n; ++i) {
    const int field = swap_last_two && i >= n - 2 ? (2 * n - 3 - i) : i;
    text += " f" + std::string(1, char('a' + field)) + ": \"" + std::to_string(field) + "\"";
  }
  return text;
}

std::string two_groups(int n, bool swap_last_two) {
  return "tokens { p {" + group_fields(n, false) + " } q {" + group_fields(n, swap_last_two) + " } }";
}

void BM_NormalizeRussianSentence(benchmark::State& state) {
  const auto normalizer = make_normalizer(russian_tagger(), russian_verbalizer());
  const std::string sentence = "Фестиваль 12.05.2024 соберёт 250 художников, музыкантов и т.д., а вход будет свободным.";
  for (auto _ : state) benchmark::DoNotOptimize(normalizer->normalize(sentence));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NormalizeRussianSentence)->Unit(benchmark::kMicrosecond);

void BM_FieldOrderSearchLazy(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto normalizer =
      make_normalizer(rewrite("#", two_groups(n, false)), rewrite(two_groups(n, true), "found"));
  for (auto _ : state) {
    if (normalizer->normalize("#") != "found") state.SkipWithError("not verbalised");
  }
}
BENCHMARK(BM_FieldOrderSearchLazy)->Arg(5)->Arg(6)->Arg(7)->Unit(benchmark::kMicrosecond);

void BM_FieldOrderSearchFullList(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const TokenField token = TokenParser(two_groups(n, false)).parse_tokens().at(0);
  for (auto _ : state) {
    const std::vector<std::string> variants = permute_token(token);
    benchmark::DoNotOptimize(variants.data());
    state.counters["variants"] = static_cast<double>(variants.size());
  }
}
BENCHMARK(BM_FieldOrderSearchFullList)->Arg(5)->Arg(6)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
