// The legacy generation's own layers at the shapes of the current layers'
// benchmarks, per instruction-set build: the 3 x 3 two-dimensional
// convolution (padding 1, stride 1, 100 frames of 80 features, 1 -> 32 and
// 32 -> 32 channels; sonaro/nn/bench/nn_conv2d.cc) and the kernel-3
// one-dimensional convolution over 100 frames of 256 channels, ordinary and
// depthwise (sonaro/nn/bench/nn_recurrent.cc). Reference and side-by-side
// ratio: tools/bench/legacy_nn_layers_ref.py (PyTorch, one thread).

#include <benchmark/benchmark.h>

#include <cmath>

#include "sonaro/nn/bench/nn_bench_support.h"
#include "sonaro/nn/nn_layer_ids.h"

namespace sonaro::nn_bench {
namespace {

constexpr int kFrames = 100;

// Builds one layer with random weights. The parameters are set before load, and the tensors are
// written as weights (out, in, 3, 3) and then one bias per output channel.
std::shared_ptr<nn_layer_t> legacy_conv2d_3x3(int level, int in_ch, int out_ch, std::mt19937& rng) {
  std::shared_ptr<nn_layer_t> layer;
  make_layer_for_level(level, layer, LAYER_CONV2D);
  const std::string in = std::to_string(in_ch), out = std::to_string(out_ch);
  layer->set_params({{"act", "linear"},
                     {"in_ch", in},
                     {"out_ch", out},
                     {"k_h", "3"},
                     {"k_w", "3"},
                     {"strd_h", "1"},
                     {"strd_w", "1"},
                     {"pad_h", "1"},
                     {"pad_w", "1"},
                     {"pad_mode", "zeros"},
                     {"dil_h", "1"},
                     {"dil_w", "1"}});
  // Each output sums 9 * in_ch products, so the weights shrink with the root of that count: 1/3
  // for one input channel, about 0.059 for 32. Output sizes then stay comparable across the
  // shapes.
  const float scale = 1.0f / std::sqrt(9.0f * in_ch);
  const std::string tensors =
      record(shape({out_ch, in_ch, 3, 3}), random_values(static_cast<size_t>(out_ch) * in_ch * 9, scale, rng)) +
      record(shape({out_ch}), random_values(out_ch, 0.1f, rng));
  layer->load(std::make_shared<memory_reader_t>(tensors));
  return layer;
}

// Depthwise means as many groups as channels, so each output channel sees only its own input
// channel.
std::shared_ptr<nn_layer_t> legacy_conv1d_k3(int level, int channels, bool depthwise, std::mt19937& rng) {
  std::shared_ptr<nn_layer_t> layer;
  make_layer_for_level(level, layer, LAYER_CONV1D);
  const std::string c = std::to_string(channels);
  layer->set_params({{"isize", c},
                     {"size", c},
                     {"kernel", "3"},
                     {"stride", "1"},
                     {"padding", "1"},
                     {"dilation", "1"},
                     {"groups", depthwise ? c : "1"}});
  // Weights per output channel: 3 when depthwise, 3 * 256 = 768 for the ordinary 256-channel
  // layer.
  const int taps = depthwise ? 3 : 3 * channels;
  const std::string tensors =
      record(shape({channels, taps}),
             random_values(static_cast<size_t>(channels) * taps, 1.0f / std::sqrt(static_cast<float>(taps)), rng)) +
      record(shape({channels}), random_values(channels, 0.1f, rng));
  layer->load(std::make_shared<memory_reader_t>(tensors));
  return layer;
}

// The input is drawn once, before the timed loop, so only the forward passes are measured.
// DoNotOptimize keeps the compiler from dropping the unused result.
void time_passes(benchmark::State& state, dnet_base_t& net, int width, std::mt19937& rng) {
  auto input = random_frames(kFrames, width, rng);
  const dnet_forward_opts_t opts{};  // dense result
  for (auto _ : state) benchmark::DoNotOptimize(net.forward(input, opts));
}

void BM_LegacyConv2d3x3(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  const int in_ch = static_cast<int>(state.range(1));
  // Checked before anything is built for the level, so a level that can't be run here ends the
  // benchmark early.
  if (!level_runnable(state, level)) return;
  // The fixed seed gives the same weights and input on every run, which keeps timings comparable.
  std::mt19937 rng(1);
  std::shared_ptr<dnet_base_t> net;
  make_dnet_for_level(level, net, 0);
  net->set_layers({legacy_conv2d_3x3(level, in_ch, 32, rng)});
  // A frame is one flat row holding 80 features for each channel, so 2560 values for 32 channels.
  time_passes(state, *net, in_ch * 80, rng);
  // A multiply and an add for each weight at each output point; padding 1 and stride 1 keep 80 x
  // 100 points. One input channel gives 4,608,000 per pass, 32 give 147,456,000. Biases are not
  // counted.
  const double flop = 2.0 * 32 * in_ch * 9 * 80 * kFrames;
  state.counters["GFLOP/s"] = benchmark::Counter(flop * state.iterations() / 1e9, benchmark::Counter::kIsRate);
}
// Argument order must match the reads above: range(0) is the level and range(1) the input
// channels, six runs in all.
BENCHMARK(BM_LegacyConv2d3x3)
    ->ArgNames({"level", "in_ch"})
    ->ArgsProduct({{1, 2, 3}, {1, 32}})
    ->Unit(benchmark::kMicrosecond);

void BM_LegacyConv1dK3C256(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  if (!level_runnable(state, level)) return;
  std::mt19937 rng(3);
  std::shared_ptr<dnet_base_t> net;
  make_dnet_for_level(level, net, 0);
  net->set_layers({legacy_conv1d_k3(level, 256, state.range(1) != 0, rng)});
  time_passes(state, *net, 256, rng);
}
BENCHMARK(BM_LegacyConv1dK3C256)
    ->ArgNames({"level", "depthwise"})
    ->ArgsProduct({{1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sonaro::nn_bench

// Defines main, so it has to stand outside the namespaces.
BENCHMARK_MAIN();
