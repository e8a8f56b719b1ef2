// Vocoder time per 20-frame chunk (a middle chunk: 2 overlap frames in front)
// at the default sizes of HiFi-GAN and Vocos, with random weights.
// Reference: tools/bench/kolvar_vocoders_ref.py (the PyTorch modules of
// tools/kolvar/make_vocoder_fixtures.py, one thread), same case names.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <unordered_map>

#include "kolvar/model/hifi.h"
#include "kolvar/model/vocos.h"

namespace tts::model {
namespace {

// Collects randomly filled tensors under the names a network looks up, then hands them over as a
// parameter dictionary. All tensors draw from one generator with a fixed seed, so runs repeat the
// same weights as long as the add calls keep their order.
class RandomWeights {
 public:
  void add(const std::string& name, std::vector<int64_t> shape, float scale = 0.05f) {
    int64_t n = 1;
    for (int64_t d : shape) n *= d;
    io::Tensor t{std::vector<float>(n), std::move(shape)};
    std::normal_distribution<float> normal(0.0f, scale);
    for (float& v : t.data) v = normal(rng_);
    map_[name] = std::move(t);
  }
  void add_conv(const std::string& prefix, int64_t out, int64_t in, int64_t kernel) {
    // The order is output channels, input channels, kernel, as PyTorch stores a plain convolution.
    // A transposed one swaps the first two and has to go through add.
    add(prefix + "weight", {out, in, kernel});
    add(prefix + "bias", {out});
  }
  void add_norm(const std::string& prefix, int64_t size) {
    add(prefix + "weight", {size}, 1.0f);
    add(prefix + "bias", {size});
  }
  io::ParameterDict dict() { return io::ParameterDict(map_); }

 private:
  std::mt19937 rng_{1};
  std::unordered_map<std::string, io::Tensor> map_;
};

layers::Matrix random_mel(Eigen::Index frames, Eigen::Index channels) {
  std::mt19937 rng(2);
  std::normal_distribution<float> normal;
  layers::Matrix m(frames, channels);
  for (Eigen::Index i = 0; i < m.size(); ++i) m.data()[i] = normal(rng);
  return m;
}

void run_middle_chunk(benchmark::State& state, const AbstractVocoder& vocoder) {
  const layers::Matrix chunk = random_mel(20, vocoder.mel_channels());
  VocoderState carry;
  layers::Matrix out;
  // Run once outside the timing to fill carry with the held-back tail and the last mel frames, so
  // each timed call takes the cross-fading path.
  vocoder.infer(out, chunk, carry, 0);
  for (auto _ : state) {
    // infer overwrites the state, so each iteration starts from a fresh copy; the copying is part
    // of the measured time.
    VocoderState s = carry;
    vocoder.infer(out, chunk, s, 0);
    benchmark::DoNotOptimize(out.data());
  }
  // The network sees 2 + 20 frames and infer holds back 2 frames' worth of samples, which leaves
  // 20 x hop_length.
  state.counters["samples"] = static_cast<double>(out.rows());
}

void BM_HIFI(benchmark::State& state) {
  const HIFIConfig config;
  HIFI vocoder(config);
  RandomWeights w;
  int c = config.upsample_initial_channel;
  w.add_conv("conv_pre.", c, config.prenet_channels, 7);
  int n = 0;
  for (size_t i = 0; i < config.ups.size(); ++i) {
    // A transposed convolution stores its input channels first, hence {c, c / 2, kernel}.
    w.add("ups." + std::to_string(i) + ".weight", {c, c / 2, config.upsample_kernel_sizes[i]});
    w.add("ups." + std::to_string(i) + ".bias", {c / 2});
    // n is not reset between stages, which matches the i * blocks + j numbering in
    // HIFI::load_weights: with three blocks a stage, stage 1 starts at 3.
    for (size_t j = 0; j < config.resblock_kernel_sizes.size(); ++j, ++n) {
      for (size_t m = 0; m < config.resblock_dilation_sizes[j].size(); ++m) {
        const std::string p = "resblocks." + std::to_string(n) + ".convs";
        w.add_conv(p + "1." + std::to_string(m) + ".", c / 2, c / 2, config.resblock_kernel_sizes[j]);
        w.add_conv(p + "2." + std::to_string(m) + ".", c / 2, c / 2, config.resblock_kernel_sizes[j]);
      }
    }
    c /= 2;
  }
  w.add_conv("conv_post.", 1, c, 7);
  io::ParameterDict dict = w.dict();
  // This also creates the residual blocks, so it has to come before the first infer.
  vocoder.load_weights(dict);
  run_middle_chunk(state, vocoder);
}

void BM_Vocos(benchmark::State& state) {
  const VocosConfig config;
  Vocos vocoder(config);
  RandomWeights w;
  w.add_conv("backbone.embed.", config.dim, config.input_channels, config.kernel_size);
  w.add_norm("backbone.norm.", config.dim);
  w.add_norm("backbone.final_layer_norm.", config.dim);
  for (int a = 0; a < config.num_layers; ++a) {
    const std::string p = "backbone.convnext." + std::to_string(a);
    // One input channel per filter: the convolution is depthwise and filters each of the dim
    // channels on its own.
    w.add_conv(p + ".dwconv.", config.dim, 1, config.kernel_size);
    w.add_norm(p + ".norm.", config.dim);
    // Linear weights are stored as output x input, so the first widens dim to intermediate_dim and
    // the second brings it back.
    w.add(p + ".pwconv1.weight", {config.intermediate_dim, config.dim});
    w.add(p + ".pwconv1.bias", {config.intermediate_dim});
    w.add(p + ".pwconv2.weight", {config.dim, config.intermediate_dim});
    w.add(p + ".pwconv2.bias", {config.dim});
    w.add(p + ".gamma", {config.dim});
  }
  // n_fft + 2 is two values for each of the n_fft / 2 + 1 bins of a real transform: 1024 would
  // give 1026 = 2 x 513.
  w.add("head.out.weight", {config.n_fft + 2, config.dim});
  w.add("head.out.bias", {config.n_fft + 2});
  io::ParameterDict dict = w.dict();
  vocoder.load_weights(dict);
  run_middle_chunk(state, vocoder);
}

BENCHMARK(BM_HIFI)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vocos)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tts::model

BENCHMARK_MAIN();
