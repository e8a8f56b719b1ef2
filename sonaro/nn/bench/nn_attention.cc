// Multi-head self-attention (d = 256, 4 heads, contexts 100 / 100) streamed
// a row at a time and in 40-row blocks, and one whole 3000-frame utterance in
// one final call; and a 3 x 3 two-dimensional convolution over 80 features
// (1 or 32 input channels, 32 output channels) on blocks of 100 frames.
// BM_AttentionFirstTouch runs the 3000-frame utterance in child processes
// (nn_first_touch.h), "ratio" being a new network's time on the normal heap
// over its time on a heap that keeps its pages.
// Reference: tools/bench/nn_attention_ref.py (PyTorch, one thread).

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "sonaro/nn/bench/nn_bench_support.h"
#include "sonaro/nn/bench/nn_first_touch.h"

namespace sonaro::nn_bench {
namespace {

std::shared_ptr<nn_layer_t> attention(int level, int d, int heads, std::mt19937& rng) {
  std::shared_ptr<nn_layer_t> layer;
  make_layer_for_level(level, layer, 7);
  layer->set_params({{"size", std::to_string(d)}, {"n_heads", std::to_string(heads)}});
  const float scale = 1.0f / std::sqrt(static_cast<float>(d));
  std::string tensors;
  for (int projection = 0; projection < 4; ++projection)  // Q, K, V, OUT
    tensors += record(shape({d, d}), random_values(static_cast<size_t>(d) * d, scale, rng)) +
               record(shape({d}), random_values(d, 0.1f, rng));
  tensors += record(shape({d, d}), random_values(static_cast<size_t>(d) * d, scale, rng));  // POS
  tensors += record(shape({d}), random_values(d, 0.1f, rng)) + record(shape({d}), random_values(d, 0.1f, rng));
  layer->load(std::make_shared<memory_reader_t>(tensors));
  return layer;
}

std::shared_ptr<nn_layer_t> conv2d(int level, int in_ch, int out_ch, std::mt19937& rng) {
  std::shared_ptr<nn_layer_t> layer;
  make_layer_for_level(level, layer, 11);
  layer->set_params({{"in_ch", std::to_string(in_ch)}, {"out_ch", std::to_string(out_ch)}, {"k_h", "3"}, {"k_w", "3"},
                     {"strd_h", "1"}, {"strd_w", "1"}, {"pad_h_left", "1"}, {"pad_h_right", "1"},
                     {"pad_w_left", "1"}, {"pad_w_right", "1"}, {"dil_h", "1"}, {"dil_w", "1"}});
  const float scale = 1.0f / std::sqrt(static_cast<float>(in_ch * 9));
  layer->load(std::make_shared<memory_reader_t>(
      record(shape({out_ch, in_ch, 3, 3}), random_values(static_cast<size_t>(out_ch) * in_ch * 9, scale, rng)) +
      record(shape({out_ch}), random_values(out_ch, 0.1f, rng))));
  return layer;
}

// Steady streaming: blocks of `rows` frames, never final (the layer keeps its
// 200 rows of context and answers `rows` rows a call once it is full).
void BM_AttentionStream(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  const int rows = static_cast<int>(state.range(1));
  if (!level_runnable(state, level)) return;
  std::mt19937 rng(1);
  std::shared_ptr<dnet_base_t> net;
  make_dnet_for_level(level, net, 0);
  net->set_layers({attention(level, 256, 4, rng)});
  auto input = random_frames(rows, 256, rng);
  dnet_forward_opts_t opts;  // dense result, not final
  for (int warm = 0; warm < 300 / rows + 1; ++warm) net->forward(input, opts);
  for (auto _ : state) benchmark::DoNotOptimize(net->forward(input, opts));
  state.counters["frames/s"] = benchmark::Counter(1.0 * rows * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AttentionStream)
    ->ArgNames({"level", "rows"})
    ->ArgsProduct({{1, 2, 3}, {1, 40}})
    ->Unit(benchmark::kMicrosecond);

// A whole utterance in one final call, as a FILE task runs it.
void BM_AttentionFile3000(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  if (!level_runnable(state, level)) return;
  std::mt19937 rng(2);
  std::shared_ptr<dnet_base_t> net;
  make_dnet_for_level(level, net, 0);
  net->set_layers({attention(level, 256, 4, rng)});
  auto input = random_frames(3000, 256, rng);
  dnet_forward_opts_t opts;
  opts.final = 1;
  for (auto _ : state) benchmark::DoNotOptimize(net->forward(input, opts));
  state.counters["frames/s"] = benchmark::Counter(3000.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AttentionFile3000)->ArgNames({"level"})->DenseRange(1, 3)->Unit(benchmark::kMillisecond);

// The child's part: the three passes over the 3000-frame utterance.
int attention_touch_child(int level) {
  std::mt19937 rng(2);
  const auto bound = [&] {
    std::shared_ptr<dnet_base_t> net;
    make_dnet_for_level(level, net, 0);
    net->set_layers({attention(level, 256, 4, rng)});
    return net;
  };
  std::shared_ptr<float_matrix_t> input;
  const auto pass = [&](std::shared_ptr<dnet_base_t>& net) {
    if (!input) input = random_frames(3000, 256, rng);
    dnet_forward_opts_t opts;
    opts.final = 1;
    return measure_pass([&] { benchmark::DoNotOptimize(net->forward(input, opts)); });
  };
  return run_touch_passes(bound, pass);
}

void BM_Conv2d3x3W80(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  const int in_ch = static_cast<int>(state.range(1));
  if (!level_runnable(state, level)) return;
  std::mt19937 rng(3);
  std::shared_ptr<dnet_base_t> net;
  make_dnet_for_level(level, net, 0);
  net->set_layers({conv2d(level, in_ch, 32, rng)});
  auto input = random_frames(100, in_ch * 80, rng);
  dnet_forward_opts_t opts;  // dense result, not final: steady streaming
  for (auto _ : state) benchmark::DoNotOptimize(net->forward(input, opts));
  state.counters["frames/s"] = benchmark::Counter(100.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Conv2d3x3W80)
    ->ArgNames({"level", "in_ch"})
    ->ArgsProduct({{1, 2, 3}, {1, 32}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sonaro::nn_bench

int main(int argc, char** argv) {
  return sonaro::nn_bench::first_touch_main(argc, argv, "BM_AttentionFirstTouch", sonaro::nn_bench::attention_touch_child);
}
