// A recurrent acoustic network (linear 80 -> 256 relu, two LSTMs H = 256,
// linear 256 -> 128 log-softmax) over 12 s of frames, streamed in pushes of a
// few frames and in one whole pass, both measured in the same run in thread CPU time; "ratio" is
// streamed time over whole-pass time. BM_LinearRows times one 256 -> 1024
// linear product on the few rows of a streaming push.

#include <benchmark/benchmark.h>

#include <ctime>

#include "sonaro/nn/bench/nn_bench_support.h"

namespace sonaro::nn_bench {
namespace {

constexpr int kStreamFrames = 1200;

std::shared_ptr<float_matrix_t> rows_of(const float_matrix_t& all, int first, int count) {
  auto m = std::make_shared<float_matrix_t>();
  m->data.assign(all.data.begin() + first, all.data.begin() + first + count);
  return m;
}

// Thread CPU time: on a shared machine wall time mostly measures the neighbours.
double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void BM_StreamedVsWhole(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  const int push = static_cast<int>(state.range(1));
  if (!level_runnable(state, level)) return;
  std::mt19937 rng(4);
  std::shared_ptr<dnet_base_t> net;
  make_dnet_for_level(level, net, 0);
  net->set_layers({linear(level, 80, 256, "relu", rng), recurrent(level, 2, 4, 256, 256, false, rng), recurrent(level, 2, 4, 256, 256, false, rng),
                   linear(level, 256, 128, "log_softmax", rng)});
  const auto all = random_frames(kStreamFrames, 80, rng);
  std::vector<std::shared_ptr<float_matrix_t>> pushes;
  for (int first = 0; first < kStreamFrames; first += push)
    pushes.push_back(rows_of(*all, first, std::min(push, kStreamFrames - first)));
  dnet_forward_opts_t opts;
  opts.as_rows = 1;  // what the network processors ask for
  double streamed = 0, whole = 0;
  for (auto _ : state) {
    net->reset();
    double start = thread_seconds();
    for (const auto& block : pushes) benchmark::DoNotOptimize(net->forward(block, opts));
    streamed += thread_seconds() - start;
    net->reset();
    start = thread_seconds();
    benchmark::DoNotOptimize(net->forward(all, opts));
    whole += thread_seconds() - start;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["streamed_ms"] = 1e3 * streamed / n;
  state.counters["whole_ms"] = 1e3 * whole / n;
  state.counters["ratio"] = streamed / whole;
}
BENCHMARK(BM_StreamedVsWhole)
    ->ArgNames({"level", "push"})
    ->ArgsProduct({{1, 2, 3}, {3, 10}})
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

void BM_LinearRows(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  const int rows = static_cast<int>(state.range(1));
  if (!level_runnable(state, level)) return;
  std::mt19937 rng(5);
  std::shared_ptr<dnet_base_t> net;
  make_dnet_for_level(level, net, 0);
  net->set_layers({linear(level, 256, 1024, "none", rng)});
  auto input = random_frames(rows, 256, rng);
  dnet_forward_opts_t opts;  // dense result: the layer, not the row copy, is timed
  for (auto _ : state) benchmark::DoNotOptimize(net->forward(input, opts));
  state.counters["GFLOP/s"] =
      benchmark::Counter(2.0 * rows * 256 * 1024 * state.iterations() / 1e9, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LinearRows)
    ->ArgNames({"level", "rows"})
    ->ArgsProduct({{3}, {1, 3, 5, 6, 8, 10}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sonaro::nn_bench

BENCHMARK_MAIN();
