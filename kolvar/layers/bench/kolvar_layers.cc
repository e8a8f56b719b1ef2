// The synthesis layers at the shapes the vocoders and the acoustic model run:
// HiFi-GAN (20-frame chunks: input conv, upsampling, resblock convs), Vocos
// (embedding conv, depthwise conv, pointwise linears, head), the Tacotron2
// decoder's LSTM cells (one step, batch 1) and its bidirectional encoder LSTM.
// Reference: tools/bench/kolvar_layers_ref.py (PyTorch, one thread), which
// names the same cases.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "kolvar/layers/conv1d.h"
#include "kolvar/layers/conv_transpose1d.h"
#include "kolvar/layers/linear.h"
#include "kolvar/layers/lstm.h"
#include "kolvar/layers/lstm_cell.h"

namespace tts::layers {
namespace {

// Random weights for every name the layer asks for, sized as it asks.
class RandomWeights {
 public:
  // The element count is taken from shape before shape is moved into the tensor. Adding a name
  // again replaces its earlier tensor.
  void add(const std::string& name, std::vector<int64_t> shape) {
    int64_t n = 1;
    for (int64_t d : shape) n *= d;
    io::Tensor t{std::vector<float>(n), std::move(shape)};
    std::normal_distribution<float> normal(0.0f, 0.05f);
    for (float& v : t.data) v = normal(rng_);
    map_[name] = std::move(t);
  }
  io::ParameterDict dict() { return io::ParameterDict(map_); }

 private:
  // The fixed seed repeats the same weights on each run of a build, while the generator moves on
  // between add calls, so tensors of equal shape still differ.
  std::mt19937 rng_{1};
  std::unordered_map<std::string, io::Tensor> map_;
};

// The generator is made anew in each call, so equal shapes give equal inputs.
Matrix random_input(Eigen::Index rows, Eigen::Index cols) {
  std::mt19937 rng(2);
  std::normal_distribution<float> normal;
  Matrix m(rows, cols);
  for (Eigen::Index i = 0; i < m.size(); ++i) m.data()[i] = normal(rng);
  return m;
}

void BM_Linear(benchmark::State& state, int in, int out, int frames) {
  RandomWeights w;
  w.add("weight", {out, in});
  w.add("bias", {out});
  Linear layer(in, out, true);
  io::ParameterDict dict = w.dict();
  // The empty prefix makes the layer ask for exactly the names added above. Loading stays outside
  // the timed loop.
  layer.load(dict, "");
  const Matrix x = random_input(frames, in);
  // DoNotOptimize keeps the unused result from being optimised away. The time includes creating
  // the returned matrix.
  for (auto _ : state) benchmark::DoNotOptimize(layer.forward(x));
}

void BM_Conv1D(benchmark::State& state, int in, int out, int kernel, int dilation, int groups, int frames) {
  RandomWeights w;
  // The second dimension counts input channels per group: 512 channels in 512 groups give a weight
  // of [512, 1, 7].
  w.add("weight", {out, in / groups, kernel});
  w.add("bias", {out});
  // With stride 1 and an odd kernel this padding keeps the frame count. Kernel 11 and dilation 5
  // pad 25 on each side and span 51 frames, so 2560 + 50 - 51 + 1 = 2560.
  Conv1D layer(in, out, kernel, 1, dilation * (kernel - 1) / 2, dilation, true, groups);
  io::ParameterDict dict = w.dict();
  layer.load(dict, "");
  const Matrix x = random_input(frames, in);
  for (auto _ : state) benchmark::DoNotOptimize(layer.forward(x));
}

void BM_ConvTranspose1D(benchmark::State& state, int in, int out, int kernel, int stride, int frames) {
  RandomWeights w;
  // Input channels come first here, the reverse of the order in BM_Conv1D.
  w.add("weight", {in, out, kernel});
  w.add("bias", {out});
  // This padding makes the output stride times as long by the usual length rule: for 20 frames,
  // kernel 16 and stride 8 it is 4, and 19 * 8 - 2 * 4 + 16 = 160.
  ConvTranspose1D layer(in, out, kernel, stride, (kernel - stride) / 2, true);
  io::ParameterDict dict = w.dict();
  layer.load(dict, "");
  const Matrix x = random_input(frames, in);
  for (auto _ : state) benchmark::DoNotOptimize(layer.forward(x));
}

void BM_LSTMCellStep(benchmark::State& state, int in, int hidden) {
  RandomWeights w;
  // The weights of the three gates and the cell candidate are stacked in one matrix, hence 4 *
  // hidden rows.
  w.add("weight_ih", {4 * hidden, in});
  w.add("bias_ih", {4 * hidden});
  w.add("weight_hh", {4 * hidden, hidden});
  w.add("bias_hh", {4 * hidden});
  LSTMCell cell(in, hidden);
  io::ParameterDict dict = w.dict();
  cell.load(dict, "");
  const Vector x = random_input(in, 1);
  auto [h, c] = cell.zero_state();
  for (auto _ : state) {
    // The new state is not fed back, so each iteration repeats the same step from the zero state
    // and the work does not depend on the iteration count.
    auto next = cell.forward(x, h, c);
    benchmark::DoNotOptimize(next);
  }
}

void BM_EncoderLSTM(benchmark::State& state, int in, int hidden, int frames) {
  RandomWeights w;
  // Each direction has its own four tensors, the backward ones under the same names with
  // "_reverse" added.
  for (const char* dir : {"", "_reverse"}) {
    w.add(std::string("weight_ih_l0") + dir, {4 * hidden, in});
    w.add(std::string("bias_ih_l0") + dir, {4 * hidden});
    w.add(std::string("weight_hh_l0") + dir, {4 * hidden, hidden});
    w.add(std::string("bias_hh_l0") + dir, {4 * hidden});
  }
  // One layer, both directions. hidden is the size of each direction, so the encoder case runs two
  // passes of 256.
  LSTM lstm(in, hidden, 1, true);
  io::ParameterDict dict = w.dict();
  lstm.load(dict, "");
  const Matrix x = random_input(frames, in);
  for (auto _ : state) benchmark::DoNotOptimize(lstm.forward(x));
}

BENCHMARK_CAPTURE(BM_Linear, vocos_pw1_512x1536_t20, 512, 1536, 20)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Linear, vocos_pw2_1536x512_t20, 1536, 512, 20)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Linear, vocos_head_512x1026_t20, 512, 1026, 20)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Conv1D, hifigan_pre_80x512_k7_t20, 80, 512, 7, 1, 1, 20)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Conv1D, hifigan_res_256_k3_d3_t160, 256, 256, 3, 3, 1, 160)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Conv1D, hifigan_res_64_k11_d5_t2560, 64, 64, 11, 5, 1, 2560)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Conv1D, vocos_embed_100x512_k7_t20, 100, 512, 7, 1, 1, 20)->Unit(benchmark::kMicrosecond);
// 512 groups equal both channel counts, which sends this case through Conv1D's depthwise loop; the
// other convolution cases have one group and go tap by tap.
BENCHMARK_CAPTURE(BM_Conv1D, vocos_dw_512_k7_t20, 512, 512, 7, 1, 512, 20)->Unit(benchmark::kMicrosecond);
// The three upsampling cases form a chain: 20 frames times 8 give the 160 of the next, and times 8
// again the 1280 of the last, while the channels halve each time.
BENCHMARK_CAPTURE(BM_ConvTranspose1D, hifigan_up1_512x256_k16_s8_t20, 512, 256, 16, 8, 20)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ConvTranspose1D, hifigan_up2_256x128_k16_s8_t160, 256, 128, 16, 8, 160)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ConvTranspose1D, hifigan_up3_128x64_k4_s2_t1280, 128, 64, 4, 2, 1280)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LSTMCellStep, tacotron_attention_768x1024, 768, 1024)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LSTMCellStep, tacotron_decoder_1536x1024, 1536, 1024)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EncoderLSTM, tacotron_encoder_512x256_bi_t100, 512, 256, 100)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tts::layers

BENCHMARK_MAIN();
