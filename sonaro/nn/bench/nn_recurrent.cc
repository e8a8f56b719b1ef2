// Sequence layers on blocks of 100 frames, per instruction-set build: a
// bidirectional LSTM (H = 256 and 512, input H, direction threads off and on),
// a bidirectional GRU (H = 256), and a streamed 256-channel convolution of
// kernel 3. Reference: tools/bench/nn_recurrent_ref.py (PyTorch, one thread).

#include <benchmark/benchmark.h>

#include <cmath>

#include "sonaro/nn/bench/nn_bench_support.h"

namespace sonaro::nn_bench {
namespace {

std::shared_ptr<nn_layer_t> conv1d(int level, int channels, int kernel, std::mt19937& rng) {
  std::shared_ptr<nn_layer_t> layer;
  make_layer_for_level(level, layer, 10);
  const std::string c = std::to_string(channels);
  layer->set_params({{"isize", c}, {"size", c}, {"kernel", std::to_string(kernel)}, {"stride", "1"},
                     {"padding", "1"}, {"dilation", "1"}, {"groups", "1"}});
  // The fan-in is channels times kernel: 256 * 3 = 768 gives a scale of about 0.036.
  const float scale = 1.0f / std::sqrt(static_cast<float>(channels * kernel));
  // The kernel is flattened into the second dimension, so the weight record is two-dimensional,
  // 256 x 768 for the benchmark below, and is followed by one bias per channel.
  const std::string tensors =
      record(shape({channels, kernel * channels}),
             random_values(static_cast<size_t>(channels) * kernel * channels, scale, rng)) +
      record(shape({channels}), random_values(channels, 0.1f, rng));
  layer->load(std::make_shared<memory_reader_t>(tensors));
  return layer;
}

// The timed part shared by the benchmarks here. The caller builds the network first and passes the
// same generator on, so one seed fixes both weights and input.
void time_blocks(benchmark::State& state, dnet_base_t& net, int width, std::mt19937& rng) {
  auto input = random_frames(100, width, rng);
  dnet_forward_opts_t opts;  // dense result, not final: steady streaming
  // Reset once before timing and not between iterations, so any state the network carries runs on
  // from block to block.
  net.reset();
  for (auto _ : state) benchmark::DoNotOptimize(net.forward(input, opts));
  // The rate divides by the measured time: 100 frames in 2 ms would show as 50000 frames/s.
  state.counters["frames/s"] = benchmark::Counter(100.0 * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_BiLstm(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  const int h = static_cast<int>(state.range(1));
  if (!level_runnable(state, level)) return;
  std::mt19937 rng(1);
  std::shared_ptr<dnet_base_t> net;
  make_dnet_for_level(level, net, 0);
  // Four gates stack into each weight record, so H = 256 gives 1024 x 256 matrices, one set per
  // direction. Input width equals H, which is why h is also the frame width passed to
  // time_blocks().
  net->set_layers({recurrent(level, 2, 4, h, h, true, rng)});
  net->set_options(state.range(2) ? "multithread_pass=1" : "multithread_pass=0");
  time_blocks(state, *net, h, rng);
}
// The argument order matches range(0) to range(2) in the body; the product makes 3 * 2 * 2 = 12
// runs.
BENCHMARK(BM_BiLstm)
    ->ArgNames({"level", "H", "threads"})
    ->ArgsProduct({{1, 2, 3}, {256, 512}, {0, 1}})
    ->UseRealTime()  // the direction threads work off the timing thread
    ->Unit(benchmark::kMillisecond);

void BM_BiGru256(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  if (!level_runnable(state, level)) return;
  std::mt19937 rng(2);
  std::shared_ptr<dnet_base_t> net;
  make_dnet_for_level(level, net, 0);
  // Three gates here, so each direction's matrices are 768 x 256.
  net->set_layers({recurrent(level, 3, 3, 256, 256, true, rng)});
  time_blocks(state, *net, 256, rng);
}
BENCHMARK(BM_BiGru256)->ArgNames({"level"})->DenseRange(1, 3)->Unit(benchmark::kMillisecond);

void BM_Conv1dK3C256(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  if (!level_runnable(state, level)) return;
  std::mt19937 rng(3);
  std::shared_ptr<dnet_base_t> net;
  make_dnet_for_level(level, net, 0);
  net->set_layers({conv1d(level, 256, 3, rng)});
  time_blocks(state, *net, 256, rng);
}
BENCHMARK(BM_Conv1dK3C256)->ArgNames({"level"})->DenseRange(1, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sonaro::nn_bench

BENCHMARK_MAIN();
