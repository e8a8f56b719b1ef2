#include "kolvar/model/hifi.h"

#include "kolvar/io/tts_exception.h"
#include "kolvar/layers/elementwise.h"
#include "kolvar/model/vocoder_loading.h"

namespace tts::model {

using layers::Matrix;

namespace {

int hop_of(const HIFIConfig& config) {
  int64_t hop = 1;
  for (int u : config.ups) {
    if (u < 1) throw TTSException("Invalid HiFi-GAN upsampling rate.");
    hop *= u;
    if (hop > (int64_t{1} << 20)) throw TTSException("Invalid HiFi-GAN upsampling rates.");
  }
  return static_cast<int>(hop);
}

// The lists index each other: every rate needs its kernel, every residual
// kernel its dilations, and the stage output is divided by the block count.
const HIFIConfig& validated(const HIFIConfig& config) {
  if (config.ups.size() != config.upsample_kernel_sizes.size()) {
    throw TTSException("HiFi-GAN \"ups\" and \"upsample_kernel_sizes\" differ in length.");
  }
  if (config.resblock_kernel_sizes.empty()) throw TTSException("HiFi-GAN has no residual blocks.");
  if (config.resblock_kernel_sizes.size() != config.resblock_dilation_sizes.size()) {
    throw TTSException("HiFi-GAN \"resblock_kernel_sizes\" and \"resblock_dilation_sizes\" differ in length.");
  }
  return config;
}

}  // namespace

ResBlock::ResBlock(int channels, int kernel_size, const std::vector<int>& dilations, float slope) : slope_(slope) {
  for (int d : dilations) {
    convs1_.emplace_back(channels, channels, kernel_size, 1, d * (kernel_size - 1) / 2, d, true, 1);
    convs2_.emplace_back(channels, channels, kernel_size, 1, (kernel_size - 1) / 2, 1, true, 1);
  }
}

Matrix ResBlock::forward(const Matrix& x) const {
  Matrix r = x, activated, t;
  for (size_t n = 0; n < convs1_.size(); ++n) {
    layers::leaky_relu(r, slope_, activated);
    t = convs1_[n].forward(activated);
    layers::leaky_relu(t, slope_, t);
    convs2_[n].forward_add(t, r);
  }
  return r;
}

void ResBlock::load(io::ParameterDict& parameters, const std::string& prefix) {
  for (size_t m = 0; m < convs1_.size(); ++m) {
    convs1_[m].load(parameters, prefix + "convs1." + std::to_string(m) + ".");
    convs2_[m].load(parameters, prefix + "convs2." + std::to_string(m) + ".");
  }
}

HIFI::HIFI(const HIFIConfig& config)
    : AbstractVocoder(config.overlap, hop_of(validated(config))), config_(config) {
  conv_pre_ = std::make_shared<layers::Conv1D>(config.prenet_channels, config.upsample_initial_channel, 7, 1, 3, 1,
                                               true, 1);
  int channels = config.upsample_initial_channel;
  for (size_t i = 0; i < config.ups.size(); ++i) {
    const int u = config.ups[i], k = config.upsample_kernel_sizes[i];
    ups_.emplace_back(channels, channels / 2, k, u, (k - u) / 2, true);
    for (size_t j = 0; j < config.resblock_kernel_sizes.size(); ++j) {
      resblocks_.emplace_back(channels / 2, config.resblock_kernel_sizes[j], config.resblock_dilation_sizes[j],
                              config.lrelu_slope);
    }
    channels /= 2;
  }
  conv_post_ = std::make_shared<layers::Conv1D>(channels, 1, 7, 1, 3, 1, true, 1);
}

std::shared_ptr<HIFI> HIFI::load(const io::ModelReader& reader, const std::string& directory) {
  return detail::load_vocoder<HIFI, HIFIConfig>(reader, directory, "vocoder", [](const nlohmann::json& json) {
    HIFIConfig config;
    detail::read_member(json, "upsample_initial_channel", config.upsample_initial_channel);
    detail::read_member(json, "prenet_channels", config.prenet_channels);
    detail::read_member(json, "ups", config.ups);
    detail::read_member(json, "upsample_kernel_sizes", config.upsample_kernel_sizes);
    detail::read_member(json, "resblock_kernel_sizes", config.resblock_kernel_sizes);
    detail::read_member(json, "resblock_dilation_sizes", config.resblock_dilation_sizes);
    detail::read_member(json, "lrelu_slope", config.lrelu_slope);
    detail::read_member(json, "overlap", config.overlap);
    return config;
  });
}

void HIFI::load_weights(io::ParameterDict& parameters) {
  conv_pre_->load(parameters, "conv_pre.");
  conv_post_->load(parameters, "conv_post.");
  const size_t blocks = config_.resblock_kernel_sizes.size();
  for (size_t i = 0; i < ups_.size(); ++i) {
    ups_[i].load(parameters, "ups." + std::to_string(i) + ".");
    for (size_t j = 0; j < blocks; ++j) {
      const size_t n = i * blocks + j;
      resblocks_[n].load(parameters, "resblocks." + std::to_string(n) + ".");
    }
  }
}

Matrix HIFI::forward(const Matrix& mel) const {
  Matrix x = conv_pre_->forward(mel);
  const size_t blocks = config_.resblock_kernel_sizes.size();
  for (size_t i = 0; i < ups_.size(); ++i) {
    layers::leaky_relu(x, config_.lrelu_slope, x);
    x = ups_[i].forward(x);
    Matrix sum = resblocks_[i * blocks].forward(x);
    for (size_t j = 1; j < blocks; ++j) layers::add_to(sum, resblocks_[i * blocks + j].forward(x));
    x = sum / static_cast<float>(blocks);
  }
  // The last activation's slope is fixed by the trained generator, not configured.
  layers::leaky_relu(x, 0.01f, x);
  x = conv_post_->forward(x);
  return x.array().tanh().matrix();
}

}  // namespace tts::model
