/*
 * Times a decoder frame by frame over generated data. setup() builds the language model, the tree
 * and the rows on its first call and keeps them for the later cases, so the cases of one run share
 * the same input. BM_Decode() runs one decoder type over those rows, reading its beam and token
 * limit from the state in the order in which args() supplies them. The unnamed namespace gives
 * each including program its own copy of it all.
 */
#pragma once
// The decoders' benchmark, included by each generation's program: a
// generated 50k-word tree (random spellings over 500 subwords), a model of
// about one million n-grams and 400 rows spelling random words, and the
// per-frame timing of a decoder over them (frames per second, the 99th
// percentile of one frame's wall and thread CPU time). Compiled in the
// profile of the file that includes it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sonaro/core/log.h"
#include "sonaro/decoding/decoder_base.h"
#include "sonaro/decoding/decoder_source.h"
#include "sonaro/lm/lm_multi_arpa.h"

namespace {

namespace fs = std::filesystem;

// With the three special words the model holds 50003 + 600000 + 350000 = 1000003 n-gram lines.
constexpr int kWords = 50000;
constexpr int kBigrams = 600000;
constexpr int kTrigrams = 350000;
constexpr int kSymbols = 500;
constexpr int kFrames = 400;

// Ids 0 to 2 are the special words, so ordinary ones run from w3 to w50002; the generators and the
// tree below start at 3 to match.
std::string word_name(int i) {
  if (i == 0) return "<unk>";
  if (i == 1) return "<s>";
  if (i == 2) return "</s>";
  return "w" + std::to_string(i);
}

double thread_cpu_us() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) * 1e-3;
}

// Sorts the caller's vector in place and needs at least one value. For 400 values the index is 400
// * 99 / 100 = 396, the 397th smallest.
double p99(std::vector<double>& v) {
  std::sort(v.begin(), v.end());
  return v[v.size() * 99 / 100];
}

struct setup_t {
  sonaro::decoder_source_t source;
  std::vector<std::vector<float>> rows;
};

// The static local is built once; the fixed seed makes its random draws repeat from run to run.
setup_t& setup() {
  static setup_t s = [] {
    sonaro::log_t::instance().level = 1;
    setup_t s;
    // The process id keeps benchmarks running at the same time out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("decoding_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string arpa = (dir / "model.arpa").string();
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> word(3, kWords + 2);
    std::uniform_real_distribution<float> prob(-6.0f, -0.1f);
    {
      // The enclosing block closes the stream, so the whole model is on disk before load_arpa
      // reads it.
      std::ofstream out(arpa);
      out << "\\data\\\nngram 1=" << kWords + 3 << "\nngram 2=" << kBigrams << "\nngram 3=" << kTrigrams << "\n\n";
      out << "\\1-grams:\n";
      for (int i = 0; i < kWords + 3; ++i) out << prob(rng) << "\t" << word_name(i) << "\n";
      out << "\n\\2-grams:\n";
      // The words are drawn independently, so the same pair can occur more than once.
      for (int i = 0; i < kBigrams; ++i) out << prob(rng) << "\t" << word_name(word(rng)) << " " << word_name(word(rng)) << "\n";
      out << "\n\\3-grams:\n";
      for (int i = 0; i < kTrigrams; ++i) {
        out << prob(rng) << "\t" << word_name(word(rng)) << " " << word_name(word(rng)) << " " << word_name(word(rng))
            << "\n";
      }
      out << "\n\\end\\\n";
    }
    auto lm = std::make_shared<sonaro::multi_arpa_t>();
    lm->load_arpa(arpa);
    fs::remove_all(dir);
    std::uniform_int_distribution<int> length(2, 8);
    // Symbol 0 is left out of the spellings because the rows below use it as the gap after each
    // symbol.
    std::uniform_int_distribution<int> symbol(1, kSymbols - 1);
    std::vector<sonaro::word_transcription_t> list;
    std::vector<std::vector<int16_t>> spellings;
    for (int w = 3; w < kWords + 3; ++w) {
      std::vector<int16_t> ids(static_cast<size_t>(length(rng)));
      for (auto& id : ids) id = static_cast<int16_t>(symbol(rng));
      sonaro::lm_context_t next;
      int order = 0;
      list.push_back({ids, w, lm->score({0, 0}, w, next, order)});
      spellings.push_back(ids);
    }
    auto tree = std::make_shared<sonaro::lextree_t>();
    tree->build(list);
    tree->optimize();
    s.source = {lm, tree, nullptr, sonaro::LM_KIND_BASE, nullptr};
    // Rows that spell random words: the true symbol peaks, the rest noise.
    std::normal_distribution<float> noise(0.0f, 1.0f);
    std::uniform_int_distribution<int> pick(0, kWords - 1);
    std::vector<int> target;
    // Each symbol takes two rows and a gap, so the spelling 7, 9 becomes 7 7 0 9 9 0. Whole words
    // are added until 400 rows are reached, and those past the 400th go unused, which may cut the
    // last word short.
    while (target.size() < static_cast<size_t>(kFrames)) {
      for (int16_t id : spellings[static_cast<size_t>(pick(rng))]) {
        target.push_back(id);
        target.push_back(id);
        target.push_back(0);
      }
    }
    for (int t = 0; t < kFrames; ++t) {
      std::vector<float> row(kSymbols);
      for (auto& v : row) v = noise(rng);
      // Adding 6 before normalising multiplies the symbol's weight by e^6, about 403, so it
      // usually stands out from the noise.
      row[static_cast<size_t>(target[static_cast<size_t>(t)])] += 6.0f;
      float sum = 0.0f;
      for (float v : row) sum += std::exp(v);
      // Taking off the log of the sum turns the row into log probabilities, whose exponentials add
      // up to 1.
      for (auto& v : row) v -= std::log(sum);
      s.rows.push_back(std::move(row));
    }
    return s;
  }();
  return s;
}

template <typename Decoder>
void BM_Decode(benchmark::State& state) {
  // The first case builds the data here, ahead of the timed loop, so the cost enters no
  // measurement.
  auto& s = setup();
  Decoder dec({s.source});
  sonaro::decoder_params_t p;
  p.beam = static_cast<float>(state.range(0));
  p.max_tokens = static_cast<int>(state.range(1));
  p.lm_scale = 1.0f;
  p.selfloop_pen = -0.5f;
  dec.set_params(p);
  std::vector<double> frame_us, frame_cpu_us;
  // Room for 64 passes, 25600 samples. The wall clock is read after the CPU sample is stored, so a
  // reallocation of frame_cpu_us would count as frame time.
  frame_us.reserve(static_cast<size_t>(kFrames) * 64);
  frame_cpu_us.reserve(static_cast<size_t>(kFrames) * 64);
  for (auto _ : state) {
    // Each pass numbers its frames from 0 again, so the decoder has to start afresh.
    dec.reset();
    for (int t = 0; t < kFrames; ++t) {
      const auto start = std::chrono::steady_clock::now();
      const double cpu_start = thread_cpu_us();
      dec.decode_frame(s.rows[static_cast<size_t>(t)], t);
      frame_cpu_us.push_back(thread_cpu_us() - cpu_start);
      frame_us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    sonaro::decoder_trace_t trace;
    // Fetching the result counts towards the benchmark's own time, and so frames_per_s, but
    // towards no per-frame sample.
    benchmark::DoNotOptimize(dec.get_result(trace));
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kFrames), benchmark::Counter::kIsRate);
  // p99 indexes into the vector, so it must not see an empty one.
  if (!frame_us.empty()) {
    state.counters["p99_frame_us"] = p99(frame_us);
    state.counters["p99_cpu_us"] = p99(frame_cpu_us);
  }
}

// Registers four cases, each beam with each token limit. The order in Args must match range(0) and
// range(1) in BM_Decode().
void args(benchmark::internal::Benchmark* b) {
  for (int beam : {10, 16}) {
    for (int toks : {500, 5000}) b->Args({beam, toks});
  }
  b->ArgNames({"beam", "max_toks"})->Unit(benchmark::kMillisecond);
}

}  // namespace
