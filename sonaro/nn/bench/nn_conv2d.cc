// A 3 x 3 two-dimensional convolution (padding 1, stride 1) over one whole
// utterance of 100 frames of 80 features, 1 -> 32 and 32 -> 32 channels, per
// instruction-set build. Reference and side-by-side ratio:
// tools/bench/nn_conv2d_ref.py (PyTorch, one thread).

#include <benchmark/benchmark.h>

#include <cmath>

#include "sonaro/nn/bench/nn_bench_support.h"

namespace sonaro::nn_bench {
namespace {

constexpr int kConvFrames = 100;
constexpr int kConvFeatures = 80;

std::shared_ptr<nn_layer_t> conv2d_3x3(int level, int in_ch, int out_ch, std::mt19937& rng) {
  std::shared_ptr<nn_layer_t> layer;
  make_layer_for_level(level, layer, 11);
  const std::string in = std::to_string(in_ch), out = std::to_string(out_ch);
  layer->set_params({{"in_ch", in}, {"out_ch", out}, {"k_h", "3"}, {"k_w", "3"}, {"strd_h", "1"},
                     {"strd_w", "1"}, {"pad_h_left", "1"}, {"pad_h_right", "1"}, {"pad_w_left", "1"},
                     {"pad_w_right", "1"}, {"dil_h", "1"}, {"dil_w", "1"}});
  // One over the root of the fan-in, nine weights per input channel, keeps output variance near
  // that of unit-variance input: 1/3 for one channel, about 0.059 for 32.
  const float scale = 1.0f / std::sqrt(9.0f * in_ch);
  // The weights come before the bias in the stream. With 32 channels on both sides they number 32
  // * 32 * 9 = 9216.
  const std::string tensors =
      record(shape({out_ch, in_ch, 3, 3}), random_values(static_cast<size_t>(out_ch) * in_ch * 9, scale, rng)) +
      record(shape({out_ch}), random_values(out_ch, 0.1f, rng));
  layer->load(std::make_shared<memory_reader_t>(tensors));
  return layer;
}

void BM_Conv2d3x3(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  const int in_ch = static_cast<int>(state.range(1));
  const int out_ch = 32;
  // Leaves before any layer is built for a level this CPU cannot run.
  if (!level_runnable(state, level)) return;
  std::mt19937 rng(1);
  std::shared_ptr<dnet_base_t> net;
  make_dnet_for_level(level, net, 0);
  net->set_layers({conv2d_3x3(level, in_ch, out_ch, rng)});
  // Each row holds one frame of all channels, so 32 channels make rows of 2560 values.
  auto input = random_frames(kConvFrames, in_ch * kConvFeatures, rng);
  dnet_forward_opts_t opts;  // dense result; each call one whole, padded utterance
  opts.final = 1;
  for (auto _ : state) benchmark::DoNotOptimize(net->forward(input, opts));
  // Counts a multiply and an add per weight at each output point; stride 1 with padding 1 keeps
  // the 100 x 80 grid. One input channel gives 2 * 32 * 9 * 8000 = 4608000 per call, and 32
  // channels give 147456000.
  const double flop = 2.0 * out_ch * in_ch * 9 * kConvFeatures * kConvFrames;
  state.counters["GFLOP/s"] = benchmark::Counter(flop * state.iterations() / 1e9, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Conv2d3x3)->ArgNames({"level", "in_ch"})->ArgsProduct({{1, 2, 3}, {1, 32}})->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sonaro::nn_bench

BENCHMARK_MAIN();
