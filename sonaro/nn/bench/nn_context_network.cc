// A 5-layer context network streamed in blocks of 100 frames of 40 features:
// splice of 5 frames (200), linear 512 relu, linear 512 relu, linear 512 relu,
// linear 256 log-softmax. Reference: tools/bench/nn_linear_ref.py.

#include <benchmark/benchmark.h>

#include "sonaro/nn/bench/nn_bench_support.h"

namespace sonaro::nn_bench {
namespace {

void BM_ContextNetwork(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  if (!level_runnable(state, level)) return;
  std::mt19937 rng(2);
  std::shared_ptr<nn_layer_t> splice;
  make_layer_for_level(level, splice, 1);
  splice->set_params({{"act", "none"}, {"isize", "40"}, {"size", "0"}, {"ctx_size", "5"}, {"stride", "1"}});
  std::shared_ptr<dnet_base_t> net;
  make_dnet_for_level(level, net, 0);
  net->set_layers({splice, linear(level, 200, 512, "relu", rng), linear(level, 512, 512, "relu", rng),
                   linear(level, 512, 512, "relu", rng), linear(level, 512, 256, "log_softmax", rng)});
  net->reset();
  auto block = random_frames(100, 40, rng);
  dnet_forward_opts_t opts;
  opts.as_rows = 1;  // what the network processors ask for
  for (auto _ : state) benchmark::DoNotOptimize(net->forward(block, opts));
  state.counters["frames/s"] = benchmark::Counter(100.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ContextNetwork)->DenseRange(1, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sonaro::nn_bench

BENCHMARK_MAIN();
