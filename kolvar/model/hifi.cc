/*
 * Turns mel frames into audio samples with a stack of upsampling stages, each followed by residual
 * blocks whose outputs are averaged. Loading reads the configuration from JSON, and the
 * constructor validates it before sizing any layer. The constructor makes the outer convolutions
 * and the upsamplers, while the residual blocks come into being in load_weights, which must
 * therefore run before forward. Shape checking, loading and forward share one flat block
 * numbering, stage times blocks per stage plus block, and all halve the channel count once per
 * stage.
 */
#include "kolvar/model/hifi.h"

#include "kolvar/io/config_problem.h"
#include "kolvar/io/configured_shape.h"
#include "kolvar/io/declared_setting.h"
#include "kolvar/io/tts_exception.h"
#include "kolvar/layers/elementwise.h"
#include "kolvar/model/vocoder_loading.h"

namespace tts::model {

using layers::Matrix;

namespace {

using HifiKind = io::DeclaredSetting::Kind;
// settings() exposes this table and HIFI::load reads each key through it, so a new key needs a row
// here as well as a read there. Conditions that tie several keys together belong in validate().
constexpr io::DeclaredSetting kHifiSettings[] = {
    {"upsample_initial_channel", HifiKind::Integer, 1, 8192},
    {"prenet_channels", HifiKind::Integer, 1, 1024},
    {"ups", HifiKind::Integer, 1, 1024},
    {"upsample_kernel_sizes", HifiKind::Integer, 1, 4096},
    {"resblock_kernel_sizes", HifiKind::Integer, 1, 1023},
    {"resblock_dilation_sizes", HifiKind::Integer, 1, 1024},
    {"lrelu_slope", HifiKind::Real, 0, 1},
    {"overlap", HifiKind::Integer, 0, 1000000},
};

// Returns its own argument so that the constructor can check the configuration inside its
// initializer list, before the base class receives a hop length.
const HIFIConfig& validated(const HIFIConfig& config) {
  if (std::string problem = config.validate(); !problem.empty()) throw TTSException(problem);
  return config;
}

// Each stage multiplies the length by its rate, so rates 8, 8, 2, 2 give 256 samples a frame. The
// int product relies on validate() having capped it at 2^20.
int hop_of(const HIFIConfig& config) {
  int hop = 1;
  for (int u : config.ups) hop *= u;
  return hop;
}

}  // namespace

io::SettingTable HIFIConfig::settings() { return kHifiSettings; }

// Reports the first problem found, or an empty string when there is none. The order matters: later
// checks index lists whose lengths the earlier ones compared, and multiply values already known to
// be positive.
std::string HIFIConfig::validate() const {
  using io::config_problem;
  using io::product_fits_int;
  // The lists index each other: every rate needs its kernel, every residual
  // kernel its dilations, and the stage output is divided by the block count.
  if (ups.size() != upsample_kernel_sizes.size()) {
    return "HiFi-GAN \"ups\" and \"upsample_kernel_sizes\" differ in length.";
  }
  if (resblock_kernel_sizes.empty()) return "HiFi-GAN has no residual blocks.";
  if (resblock_kernel_sizes.size() != resblock_dilation_sizes.size()) {
    return "HiFi-GAN \"resblock_kernel_sizes\" and \"resblock_dilation_sizes\" differ in length.";
  }
  int64_t hop = 1;
  for (int u : ups) {
    if (u < 1) return "Invalid HiFi-GAN upsampling rate.";
    // hop is at most 2^20 before each step, so multiplying by an int cannot overflow 64 bits;
    // testing only after the loop would lose that guarantee.
    hop *= u;
    if (hop > (int64_t{1} << 20)) return "Invalid HiFi-GAN upsampling rates.";
  }
  for (size_t i = 0; i < ups.size(); ++i) {
    // A shorter kernel would need negative padding and give fewer samples than the rate.
    if (upsample_kernel_sizes[i] < ups[i]) {
      return config_problem("upsample_kernel_sizes", upsample_kernel_sizes[i],
                            "must not be below its rate " + std::to_string(ups[i]));
    }
  }
  for (size_t j = 0; j < resblock_kernel_sizes.size(); ++j) {
    // An even kernel shortens the sequence, and the block adds it to its unshortened input.
    const int k = resblock_kernel_sizes[j];
    // With k = 3 and dilation 5 the padding of 5 on both sides makes up for the 10 steps spanned.
    // With k = 4 and dilation 1 the padding is 3 / 2 = 1 a side against 3 steps, one short.
    if (k < 1 || k % 2 == 0) return config_problem("resblock_kernel_sizes", k, "must be odd and positive");
    for (int d : resblock_dilation_sizes[j]) {
      if (d < 1) return config_problem("resblock_dilation_sizes", d, "must be positive");
      // ResBlock::load computes d * (k - 1) in int.
      if (!product_fits_int({d, k - 1})) {
        return config_problem("resblock_dilation_sizes", d, "spans more steps than a convolution can pad");
      }
    }
  }
  if (prenet_channels < 1) return config_problem("prenet_channels", prenet_channels, "must be positive");
  // Every stage halves the channels, and the last stage must keep one.
  if (upsample_initial_channel < 1 || ups.size() >= 31 || (upsample_initial_channel >> ups.size()) < 1) {
    // Halving rounds down: 512 survives four stages as 32, while 8 would end at 0. The stage count
    // is tested before the shift, because shifting an int by its full width or more is undefined.
    return config_problem("upsample_initial_channel", upsample_initial_channel,
                          "must keep a channel through " + std::to_string(ups.size()) + " halving stages");
  }
  const auto too_large = [this] {
    return config_problem("upsample_initial_channel", upsample_initial_channel, "makes layers too large to hold");
  };
  int64_t channels = upsample_initial_channel;
  // Counts the weights of the input convolution, 7 being its fixed kernel: 80 mel channels into
  // 512 make 286720.
  if (!product_fits_int({prenet_channels, channels, 7})) {
    return config_problem("prenet_channels", prenet_channels, "makes the input convolution too large to hold");
  }
  for (size_t i = 0; i < ups.size(); ++i) {
    const int64_t half = channels / 2;
    if (!product_fits_int({channels, half, upsample_kernel_sizes[i]})) return too_large();
    for (size_t j = 0; j < resblock_kernel_sizes.size(); ++j) {
      const int k = resblock_kernel_sizes[j];
      if (!product_fits_int({half, half, k})) return too_large();
      // A dilated convolution pads its input by d (k - 1) / 2 steps on each side.
      for (int d : resblock_dilation_sizes[j]) {
        // Counts the padding of both sides over all channels: k = 11 and d = 5 pad 25 steps a
        // side, so 50 x half values. Widening d first keeps the product out of int.
        if (!product_fits_int({int64_t{d} * (k - 1) / 2, 2, half})) {
          return config_problem("resblock_dilation_sizes", d, "pads more samples than a layer can hold");
        }
      }
    }
    channels = half;
  }
  return {};
}

// Only records the sizes. The convolutions are made in load, once their weights are known to be
// present.
ResBlock::ResBlock(int channels, int kernel_size, const std::vector<int>& dilations, float slope)
    : channels_(channels), kernel_size_(kernel_size), dilations_(dilations), slope_(slope) {}

Matrix ResBlock::forward(const Matrix& x) const {
  Matrix r = x, activated, t;
  for (size_t n = 0; n < convs1_.size(); ++n) {
    // The activation goes to a separate matrix because r must stay unactivated: it is the residual
    // that the pair's result is added to.
    layers::leaky_relu(r, slope_, activated);
    t = convs1_[n].forward(activated);
    layers::leaky_relu(t, slope_, t);
    // Adds the second convolution's output into r, which works only because both convolutions keep
    // the sequence length. The next pair then starts from the updated r, and a block without
    // dilations returns x unchanged.
    convs2_[n].forward_add(t, r);
  }
  return r;
}

void ResBlock::load(io::ParameterDict& parameters, const std::string& prefix) {
  // Clearing first lets a second load replace the layers instead of appending to them.
  convs1_.clear();
  convs2_.clear();
  const int k = kernel_size_;
  for (size_t m = 0; m < dilations_.size(); ++m) {
    const std::string first = prefix + "convs1." + std::to_string(m) + ".";
    const std::string second = prefix + "convs2." + std::to_string(m) + ".";
    // Both names are looked up before either layer is made, so a missing tensor is reported before
    // anything of the configured size is built.
    if (!parameters.contains(first + "weight") || !parameters.contains(second + "weight")) {
      throw TTSException("Parameter not found.");
    }
    const int d = dilations_[m];
    // The output has L + 2p - d (k - 1) steps, so p = d (k - 1) / 2 keeps L. The second
    // convolution has dilation 1 and needs only (k - 1) / 2.
    convs1_.emplace_back(channels_, channels_, k, 1, d * (k - 1) / 2, d, true, 1);
    convs1_.back().load(parameters, first);
    convs2_.emplace_back(channels_, channels_, k, 1, (k - 1) / 2, 1, true, 1);
    convs2_.back().load(parameters, second);
  }
}

HIFI::HIFI(const HIFIConfig& config)
    : AbstractVocoder(config.overlap, hop_of(validated(config))), config_(config) {
  // Padding 3 on both sides offsets the kernel of 7, so the frame count is unchanged.
  conv_pre_ = std::make_shared<layers::Conv1D>(config.prenet_channels, config.upsample_initial_channel, 7, 1, 3, 1,
                                               true, 1);
  int channels = config.upsample_initial_channel;
  for (size_t i = 0; i < config.ups.size(); ++i) {
    const int u = config.ups[i], k = config.upsample_kernel_sizes[i];
    // This padding makes the output u times as long: k = 16 and u = 8 give p = 4 and (L - 1) x 8 -
    // 8 + 16 = 8L samples. validate() has ruled out k < u, so it is not negative.
    ups_.emplace_back(channels, channels / 2, k, u, (k - u) / 2, true);
    channels /= 2;
  }
  conv_post_ = std::make_shared<layers::Conv1D>(channels, 1, 7, 1, 3, 1, true, 1);
}

std::shared_ptr<HIFI> HIFI::load(const io::ModelReader& reader, const std::string& directory) {
  return detail::load_vocoder<HIFI, HIFIConfig>(reader, directory, "vocoder", [](const nlohmann::json& json) {
    // Each key is read into a config that starts from the defaults of HIFIConfig. How the values
    // fit together is judged later, when the constructor validates them.
    HIFIConfig config;
    io::read_declared(json, kHifiSettings, "upsample_initial_channel", config.upsample_initial_channel);
    io::read_declared(json, kHifiSettings, "prenet_channels", config.prenet_channels);
    io::read_declared(json, kHifiSettings, "ups", config.ups);
    io::read_declared(json, kHifiSettings, "upsample_kernel_sizes", config.upsample_kernel_sizes);
    io::read_declared(json, kHifiSettings, "resblock_kernel_sizes", config.resblock_kernel_sizes);
    io::read_declared(json, kHifiSettings, "resblock_dilation_sizes", config.resblock_dilation_sizes);
    io::read_declared(json, kHifiSettings, "lrelu_slope", config.lrelu_slope);
    io::read_declared(json, kHifiSettings, "overlap", config.overlap);
    return config;
  });
}

// Needs only the configuration and the tensors, no constructed network. It walks the stages in the
// same order and with the same names as load_weights, so a change to either has to be made in
// both.
void HIFI::check_weight_shapes(const HIFIConfig& config, const io::ParameterDict& parameters) {
  io::check_configured_shape(parameters, "conv_pre.weight",
                             {{config.upsample_initial_channel, "upsample_initial_channel"},
                              {config.prenet_channels, ""},
                              {7, ""}});
  // Each kernel size makes the taps of its layers; the tensors vouch for it
  // before a layer of that size is made.
  const size_t blocks = config.resblock_kernel_sizes.size();
  int64_t channels = config.upsample_initial_channel;
  for (size_t i = 0; i < config.ups.size(); ++i) {
    const io::ConfiguredDim taps{config.upsample_kernel_sizes[i], "upsample_kernel_sizes"};
    // The upsampler changes the width, so it is checked with the channels before halving and the
    // blocks after it: starting from 512, the first stage wants {512, 256, k} and its blocks {256,
    // 256, k}.
    io::check_configured_shape(parameters, "ups." + std::to_string(i) + ".weight",
                               {{channels, ""}, {channels / 2, ""}, taps});
    channels /= 2;
    for (size_t j = 0; j < blocks; ++j) {
      const std::string prefix = "resblocks." + std::to_string(i * blocks + j) + ".";
      const io::ConfiguredDim block_taps{config.resblock_kernel_sizes[j], "resblock_kernel_sizes"};
      for (size_t m = 0; m < config.resblock_dilation_sizes[j].size(); ++m) {
        for (const char* convs : {"convs1.", "convs2."}) {
          io::check_configured_shape(parameters, prefix + convs + std::to_string(m) + ".weight",
                                     {{channels, ""}, {channels, ""}, block_taps});
        }
      }
    }
  }
}

void HIFI::load_weights(io::ParameterDict& parameters) {
  conv_pre_->load(parameters, "conv_pre.");
  conv_post_->load(parameters, "conv_post.");
  const size_t blocks = config_.resblock_kernel_sizes.size();
  // forward finds blocks by position from zero, so leftovers of an earlier load would be used in
  // place of the new ones.
  resblocks_.clear();
  int channels = config_.upsample_initial_channel;
  for (size_t i = 0; i < ups_.size(); ++i) {
    ups_[i].load(parameters, "ups." + std::to_string(i) + ".");
    channels /= 2;
    for (size_t j = 0; j < blocks; ++j) {
      // With three blocks a stage, block 1 of stage 2 is resblocks.7; forward computes the same
      // index.
      const std::string prefix = "resblocks." + std::to_string(i * blocks + j) + ".";
      resblocks_.emplace_back(channels, config_.resblock_kernel_sizes[j], config_.resblock_dilation_sizes[j],
                              config_.lrelu_slope);
      resblocks_.back().load(parameters, prefix);
    }
  }
}

// The length grows with each stage: at rates 8, 8, 2, 2, ten frames become 80, 640, 1280 and
// finally 2560 steps, while the channels halve until conv_post_ reduces them to one.
Matrix HIFI::forward(const Matrix& mel) const {
  Matrix x = conv_pre_->forward(mel);
  const size_t blocks = config_.resblock_kernel_sizes.size();
  for (size_t i = 0; i < ups_.size(); ++i) {
    layers::leaky_relu(x, config_.lrelu_slope, x);
    x = ups_[i].forward(x);
    // The first block's output starts the sum, which relies on validate() refusing a configuration
    // without blocks. The blocks of a stage all read the same x, so x may only be replaced after
    // the last of them.
    Matrix sum = resblocks_[i * blocks].forward(x);
    for (size_t j = 1; j < blocks; ++j) layers::add_to(sum, resblocks_[i * blocks + j].forward(x));
    x = sum / static_cast<float>(blocks);
  }
  // The last activation's slope is fixed by the trained generator, not configured.
  layers::leaky_relu(x, 0.01f, x);
  x = conv_post_->forward(x);
  // tanh keeps the samples between -1 and 1.
  return x.array().tanh().matrix();
}

}  // namespace tts::model
