// Lookup cost of both n-gram model kinds on a generated model of about one
// million n-grams, binary load throughput, and BPE encoding speed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sonaro/core/input_file.h"
#include "sonaro/core/log.h"
#include "sonaro/lm/bpe/bpe_base_encoder.h"
#include "sonaro/lm/lm_fixed_arpa.h"
#include "sonaro/lm/lm_multi_arpa.h"

namespace {

namespace fs = std::filesystem;

// The three counts add up to one million n-grams. They also go into the ARPA header, so the loops
// in corpus() must write just as many lines.
constexpr int kWords = 20000;
constexpr int kBigrams = 480000;
constexpr int kTrigrams = 500000;

struct corpus_t {
  fs::path dir;
  std::string arpa, lm32, lm16, fixed;
  std::vector<std::array<int32_t, 3>> queries;  // {w, c0, c1}, half of them listed trigrams
  std::unique_ptr<sonaro::multi_arpa_t> multi;
  std::unique_ptr<sonaro::fixed_arpa_t> fixed_lm;
};

// The first three indexes are the special words; from 3 on the name is built from the index, so 17
// gives w17.
std::string word_name(int i) {
  if (i == 0) return "<unk>";
  if (i == 1) return "<s>";
  if (i == 2) return "</s>";
  std::string name(1, 'w');
  name += std::to_string(i);
  return name;
}

// Builds the data on the first call and returns the same object afterwards. The benchmarks that
// use it call it before their timed loops, so generation and the first loading are not measured.
corpus_t& corpus() {
  static corpus_t c = [] {
    sonaro::log_t::instance().level = 1;
    corpus_t c;
    // The process id keeps runs going on at once out of each other's directory.
    c.dir = fs::temp_directory_path() / ("lm_bench_" + std::to_string(::getpid()));
    fs::create_directories(c.dir);
    c.arpa = (c.dir / "model.arpa").string();
    std::mt19937 rng(7);
    // Starts at 3 so that random n-grams contain no special word.
    std::uniform_int_distribution<int> word(3, kWords - 1);
    std::uniform_real_distribution<float> prob(-6.0f, -0.1f);
    {
      // The inner block closes the stream, so the file is complete before load_arpa reads it.
      std::ofstream out(c.arpa);
      out << "\\data\\\nngram 1=" << kWords << "\nngram 2=" << kBigrams << "\nngram 3=" << kTrigrams << "\n\n";
      out << "\\1-grams:\n";
      for (int i = 0; i < kWords; ++i) out << prob(rng) << "\t" << word_name(i) << "\t-0.5\n";
      out << "\n\\2-grams:\n";
      for (int i = 0; i < kBigrams; ++i) out << prob(rng) << "\t" << word_name(word(rng)) << " " << word_name(word(rng)) << "\n";
      out << "\n\\3-grams:\n";
      for (int i = 0; i < kTrigrams; ++i) {
        const int a = word(rng), b = word(rng), w = word(rng);
        out << prob(rng) << "\t" << word_name(a) << " " << word_name(b) << " " << word_name(w) << "\n";
        // Every fourth trigram becomes a query, 125000 in all, with the nearest context word
        // first; random triples then fill the list up to 250000. The indexes serve as word ids,
        // which relies on the loaders numbering words in the order of the 1-gram section.
        if (i % 4 == 0) c.queries.push_back({w, b, a});
      }
      out << "\n\\end\\\n";
    }
    while (c.queries.size() < 250000) c.queries.push_back({word(rng), word(rng), word(rng)});
    std::shuffle(c.queries.begin(), c.queries.end(), rng);
    c.multi = std::make_unique<sonaro::multi_arpa_t>();
    c.fixed_lm = std::make_unique<sonaro::fixed_arpa_t>();
    c.multi->load_arpa(c.arpa);
    c.fixed_lm->load_arpa(c.arpa);
    c.lm32 = (c.dir / "model.lm.bin").string();
    c.lm16 = (c.dir / "model16.lm.bin").string();
    c.fixed = (c.dir / "model.arpa.bin").string();
    c.multi->save_binary(c.lm32, 32);
    c.multi->save_binary(c.lm16, 16);
    c.fixed_lm->save_binary(c.fixed, 32);
    return c;
  }();
  return c;
}

void score_loop(benchmark::State& state, const sonaro::lm_base_t& lm) {
  const auto& q = corpus().queries;
  size_t i = 0;
  float sum = 0.0f;
  for (auto _ : state) {
    const auto& k = q[i];
    i = i + 1 == q.size() ? 0 : i + 1;
    int order = 0;
    sonaro::lm_context_t next;
    // A query {w, b, a} is passed as context {b, a} and word w.
    sum += lm.score({k[1], k[2]}, k[0], next, order);
  }
  // Using the sum keeps the compiler from dropping the scoring calls as dead code.
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}

void BM_MultiArpaScore(benchmark::State& state) { score_loop(state, *corpus().multi); }
void BM_FixedArpaScore(benchmark::State& state) { score_loop(state, *corpus().fixed_lm); }

template <typename M>
void load_loop(benchmark::State& state, const std::string& path) {
  const auto bytes = static_cast<int64_t>(fs::file_size(path));
  for (auto _ : state) {
    // A fresh model each time, so every pass loads into a new object; its construction and
    // destruction are timed as well.
    M lm;
    if (!lm.load_binary(std::make_shared<sonaro::if_t>(path))) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(lm.vocab_size());
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_LoadLmBin32(benchmark::State& state) { load_loop<sonaro::multi_arpa_t>(state, corpus().lm32); }
void BM_LoadLmBin16(benchmark::State& state) { load_loop<sonaro::multi_arpa_t>(state, corpus().lm16); }
void BM_LoadArpaBin(benchmark::State& state) { load_loop<sonaro::fixed_arpa_t>(state, corpus().fixed); }

// A BPE model of the Latin letters with 400 random merges, and 2000 random words.
void BM_BpeEncodeWords(benchmark::State& state) {
  std::mt19937 rng(3);
  std::string model;
  std::vector<int> subwords;
  int next_id = 0;
  // 9601 is 0x2581, the word marker, which the encoder refuses to do without. It takes id 0 and
  // the letters 1 to 26.
  std::string chars = "9601 " + std::to_string(next_id++) + "\n";
  subwords.push_back(0);
  for (char c = 'a'; c <= 'z'; ++c) {
    chars += std::to_string(static_cast<int>(c)) + " " + std::to_string(next_id) + "\n";
    subwords.push_back(next_id++);
  }
  std::string rules;
  constexpr int kRules = 400;
  for (int r = 0; r < kRules; ++r) {
    const int x = subwords[rng() % subwords.size()];
    // Index 0 is the marker, which only starts words, so it is left out as the right half of a
    // rule.
    const int y = subwords[1 + rng() % (subwords.size() - 1)];
    rules += std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(next_id) + "\n";
    subwords.push_back(next_id++);
  }
  // The merges take ids 27 to 426, so unknown is 427 and pad 428: 27 + 400 + 2 gives the 429 ids
  // that check_ids wants filled without gaps.
  model = "27 " + std::to_string(kRules) + "\n" + chars + rules + std::to_string(next_id) + " " +
          std::to_string(next_id + 1) + " -1 -1\n";
  const fs::path path = fs::temp_directory_path() / ("bpe_bench_" + std::to_string(::getpid()) + ".bpe");
  std::ofstream(path) << model;
  const bpe::base_encoder_t enc(std::make_shared<sonaro::if_t>(path.string()));
  // The constructor has read the whole model by now.
  fs::remove(path);
  std::string text;
  constexpr int kTextWords = 2000;
  for (int i = 0; i < kTextWords; ++i) {
    const int len = 2 + static_cast<int>(rng() % 9);
    for (int k = 0; k < len; ++k) text += static_cast<char>('a' + rng() % 26);
    text += ' ';
  }
  // Argument 0 gives no dropout and the plain heap, argument 1 gives 0.1 and the dropout queue.
  for (auto _ : state) benchmark::DoNotOptimize(enc.encode(text, false, false, false, state.range(0) * 0.1));
  state.SetItemsProcessed(state.iterations() * kTextWords);
}

BENCHMARK(BM_MultiArpaScore);
BENCHMARK(BM_FixedArpaScore);
BENCHMARK(BM_LoadLmBin32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadLmBin16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadArpaBin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BpeEncodeWords)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(corpus().dir, ignored);
  return 0;
}
