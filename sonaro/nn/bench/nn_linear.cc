// One 512 x 512 linear layer on blocks of 100 frames, per instruction-set
// build. Reference: tools/bench/nn_linear_ref.py (PyTorch, one thread).

#include <benchmark/benchmark.h>

#include <cmath>

#include "sonaro/nn/bench/nn_bench_support.h"

namespace sonaro::nn_bench {
namespace {

void BM_Linear512(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  if (!level_runnable(state, level)) return;
  std::mt19937 rng(1);
  std::shared_ptr<dnet_base_t> net;
  make_dnet_for_level(level, net, 0);
  net->set_layers({linear(level, 512, 512, "none", rng)});
  auto input = random_frames(100, 512, rng);
  dnet_forward_opts_t opts;  // dense result: the layer, not the row copy, is timed
  for (auto _ : state) benchmark::DoNotOptimize(net->forward(input, opts));
  state.counters["frames/s"] = benchmark::Counter(100.0 * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["GFLOP/s"] =
      benchmark::Counter(2.0 * 100 * 512 * 512 * state.iterations() / 1e9, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Linear512)->DenseRange(1, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sonaro::nn_bench

BENCHMARK_MAIN();
