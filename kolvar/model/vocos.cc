/*
 * Turns mel frames into audio samples: a convolutional backbone maps each frame to a feature
 * vector, and a head maps the features to a spectrum and overlap-adds its inverse transform.
 * Loading parses and validates the settings, compares the embedding's shape with the weights file,
 * constructs the layers and then binds the weights. Blocks and transform bases are created only in
 * that last step, so the configuration alone cannot trigger the large allocations. The forward
 * methods therefore need load_weights() first.
 */
#include "kolvar/model/vocos.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "kolvar/io/config_problem.h"
#include "kolvar/io/configured_shape.h"
#include "kolvar/io/declared_setting.h"
#include "kolvar/io/tts_exception.h"
#include "kolvar/layers/activations.h"
#include "kolvar/layers/hann_window.h"
#include "kolvar/model/vocoder_loading.h"

namespace tts::model {

using layers::Matrix;
using layers::Vector;

namespace {

using VocosKind = io::DeclaredSetting::Kind;
// Ranges applied to each number as it is read, before validate() runs. Entries are looked up by
// key, so the spelling must match the calls in Vocos::load(). The largest n_fft, 32768, squares to
// 2^30 and still fits int.
constexpr io::DeclaredSetting kVocosSettings[] = {
    {"input_channels", VocosKind::Integer, 1, 1024},
    {"dim", VocosKind::Integer, 1, 8192},
    {"intermediate_dim", VocosKind::Integer, 1, 32768},
    {"num_layers", VocosKind::Integer, 0, 256},
    {"layer_scale_init_value", VocosKind::Real, -1e6, 1e6},
    {"kernel_size", VocosKind::Integer, 1, 1023},
    {"n_fft", VocosKind::Integer, 2, 32768},
    {"hop_length", VocosKind::Integer, 1, 16384},
    {"overlap", VocosKind::Integer, 0, 1000000},
};

constexpr float kNormEps = 1e-6f;
// Applied after the exponential, so every log magnitude above about 4.6 yields the same 100.
constexpr float kMaxMagnitude = 100.0f;

// The head's output layer has n_fft + 2 columns and each basis n_fft^2 values.
bool valid_n_fft(int n_fft) { return n_fft >= 2 && io::product_fits_int({n_fft, n_fft}); }

std::string n_fft_problem(int n_fft) {
  return io::config_problem("n_fft", n_fft, "must be at least 2 with n_fft x n_fft bases within int");
}

// Called by the backbone's constructor and again by each block, so a block built on its own is
// checked too.
void check_activation(const std::string& act) {
  if (act != "silu") throw TTSException("Vocos only supports silu as activation function");
}

// Returns its argument so that the check can sit inside a constructor's initializer list, ahead of
// everything that allocates.
const VocosConfig& validated(const VocosConfig& config) {
  if (std::string problem = config.validate(); !problem.empty()) throw TTSException(problem);
  return config;
}

}  // namespace

io::SettingTable VocosConfig::settings() { return kVocosSettings; }

// The sign checks come first, so the products further down multiply positive factors only.
std::string VocosConfig::validate() const {
  using io::config_problem;
  if (input_channels < 1) return config_problem("input_channels", input_channels, "must be positive");
  if (dim < 1) return config_problem("dim", dim, "must be positive");
  if (intermediate_dim < 1) return config_problem("intermediate_dim", intermediate_dim, "must be positive");
  if (num_layers < 0) return config_problem("num_layers", num_layers, "must not be negative");
  if (kernel_size < 1) return config_problem("kernel_size", kernel_size, "must be positive");
  // Odd values pass here so that "n_fft must be even" keeps its place after the activation and "center".
  if (!valid_n_fft(n_fft)) return n_fft_problem(n_fft);
  const auto too_large = [](const char* key, int value) {
    return config_problem(key, value, "makes layers too large to hold");
  };
  // Needed even when each value lies in its own range: 1024 channels x kernel 1023 x width 8192 is
  // about 8.6 billion, beyond int.
  if (!io::product_fits_int({input_channels, kernel_size, dim})) return too_large("input_channels", input_channels);
  if (!io::product_fits_int({dim, intermediate_dim})) return too_large("intermediate_dim", intermediate_dim);
  // Adding 2 cannot overflow here, because n_fft squared has already been shown to fit int.
  if (!io::product_fits_int({dim, n_fft + 2})) return too_large("dim", dim);
  return {};
}

ConvNeXtBlock::ConvNeXtBlock(int dim, int intermediate_dim, int kernel_size, const std::string& act) : act_(act) {
  check_activation(act);
  // One group per channel, with padding of half the kernel. Kernel 7 pads 3 on each side, so T + 6
  // - 7 + 1 = T frames come out, as the residual sum needs; kernel 6 would give T + 1.
  dwconv_ = std::make_shared<layers::Conv1D>(dim, dim, kernel_size, 1, kernel_size / 2, 1, true, dim);
  norm_ = std::make_shared<layers::LayerNorm>(dim, kNormEps, true);
  pwconv1_ = std::make_shared<layers::Linear>(dim, intermediate_dim, true);
  pwconv2_ = std::make_shared<layers::Linear>(intermediate_dim, dim, true);
  // Sets the size only; the values come from load(), so forward() has no meaningful scales before
  // it.
  gamma_.resize(dim);
}

Matrix ConvNeXtBlock::forward(const Matrix& x) const {
  Matrix y = pwconv1_->forward(norm_->forward(dwconv_->forward(x)));
  // SiLU, x times sigmoid(x), written out in place: 2 becomes about 1.76, while large negative
  // values go towards 0.
  y.array() *= layers::sigmoid(y.array());
  y = pwconv2_->forward(y);
  // Rows are frames and columns are channels, so every frame is multiplied by the same vector of
  // scales.
  y.array().rowwise() *= gamma_.transpose().array();
  return x + y;
}

// The prefix comes without its final dot, as in "backbone.convnext.0"; each name appended here
// supplies it.
void ConvNeXtBlock::load(io::ParameterDict& parameters, const std::string& prefix) {
  dwconv_->load(parameters, prefix + ".dwconv.");
  norm_->load(parameters, prefix + ".norm.");
  pwconv1_->load(parameters, prefix + ".pwconv1.");
  pwconv2_->load(parameters, prefix + ".pwconv2.");
  io::load_vector(parameters.get(prefix + ".gamma"), layers::target(gamma_));
}

VocosBackbone::VocosBackbone(int input_channels, int dim, int intermediate_dim, int num_layers,
                             std::optional<float> /*layer_scale_init_value*/, int kernel_size,
                             const std::string& act)
    : dim_(dim), intermediate_dim_(intermediate_dim), num_layers_(num_layers), kernel_size_(kernel_size), act_(act) {
  if (kernel_size % 2 == 0) throw TTSException("Vocos kernel_size must be odd.");
  // The blocks are built later, in load(), so a wrong activation is caught here at construction.
  // Without blocks nothing uses the activation and any name passes.
  if (num_layers > 0) check_activation(act);
  embed_ = std::make_shared<layers::Conv1D>(input_channels, dim, kernel_size, 1, kernel_size / 2, 1, true, 1);
  norm_ = std::make_shared<layers::LayerNorm>(dim, kNormEps, true);
  final_layer_norm_ = std::make_shared<layers::LayerNorm>(dim, kNormEps, true);
}

Matrix VocosBackbone::forward(const Matrix& mel) const {
  Matrix x = norm_->forward(embed_->forward(mel));
  // Each block keeps the shape [T x dim], so they chain freely; with no blocks the normalized
  // embedding goes straight to the final norm.
  for (const ConvNeXtBlock& block : blocks_) x = block.forward(x);
  return final_layer_norm_->forward(x);
}

void VocosBackbone::load(io::ParameterDict& parameters) {
  embed_->load(parameters, "backbone.embed.");
  norm_->load(parameters, "backbone.norm.");
  final_layer_norm_->load(parameters, "backbone.final_layer_norm.");
  // A few bytes of configuration can ask for millions of blocks: each is
  // built only when the file holds its weights.
  blocks_.clear();
  for (int a = 0; a < num_layers_; ++a) {
    const std::string prefix = "backbone.convnext." + std::to_string(a);
    // Gamma stands for the whole block here: it is looked up before the block's layers are
    // allocated. With three layers configured and two in the file, the loop throws at a = 2.
    if (!parameters.contains(prefix + ".gamma")) throw TTSException("Parameter not found.");
    blocks_.emplace_back(dim_, intermediate_dim_, kernel_size_, act_);
    blocks_.back().load(parameters, prefix);
  }
}

// The delegated constructor runs all the argument checks first, so no basis is allocated for a
// refused n_fft or hop_length.
ISTFTHead::ISTFTHead(int dim, int n_fft, int hop_length, bool center)
    : ISTFTHead(dim, n_fft, hop_length, center, BasesOnLoad{}) {
  build_bases();
}

ISTFTHead::ISTFTHead(int dim, int n_fft, int hop_length, bool center, BasesOnLoad)
    : n_fft_(n_fft), hop_length_(hop_length) {
  // The order of these checks decides which message a configuration with several faults gets; the
  // tests rely on it.
  if (!center) throw std::invalid_argument("center must be true");
  if (n_fft % 2 != 0) throw std::invalid_argument("n_fft must be even");
  if (!valid_n_fft(n_fft)) throw TTSException(n_fft_problem(n_fft));
  // Beyond half the transform the output would run past the centred signal
  // and divide by an empty window envelope.
  if (hop_length < 1 || hop_length > n_fft / 2) {
    throw TTSException("Vocos hop_length must be between 1 and n_fft / 2.");
  }
  // Two values per bin, magnitude and phase, for n_fft / 2 + 1 bins: an n_fft of 16 gives 2 x 9 =
  // 18.
  out_ = std::make_shared<layers::Linear>(dim, n_fft + 2, true);
}

void ISTFTHead::build_bases() {
  const int n_fft = n_fft_;
  cos_basis_.resize(n_fft, n_fft);
  sin_basis_.resize(n_fft, n_fft);
  for (int k = 0; k < n_fft; ++k) {
    for (int n = 0; n < n_fft; ++n) {
      // Evaluated from left to right in double, so k * n is never formed as an int product.
      const double angle = 2.0 * std::numbers::pi * k * n / n_fft;
      // The 1 / n_fft factor of the inverse transform is folded into both bases, so istft() needs
      // no scaling of its own.
      cos_basis_(k, n) = static_cast<float>(std::cos(angle) / n_fft);
      sin_basis_(k, n) = static_cast<float>(std::sin(angle) / n_fft);
    }
  }
  // Assigned last, because istft() and load() take a window of n_fft values as the sign that the
  // bases exist.
  window_ = layers::hann_window(n_fft, true);
}

Matrix ISTFTHead::forward(const Matrix& features) const {
  const Eigen::Index bins = n_fft_ / 2 + 1;
  const Matrix z = out_->forward(features);
  // The left half holds log magnitudes and the right half phases; the exponential keeps magnitudes
  // positive before the upper limit is applied.
  const Eigen::ArrayXXf magnitude = z.leftCols(bins).array().exp().min(kMaxMagnitude);
  const Eigen::ArrayXXf phase = z.rightCols(bins).array();
  return istft((magnitude * phase.cos()).matrix(), (magnitude * phase.sin()).matrix());
}

Matrix ISTFTHead::istft(const Matrix& re, const Matrix& im) const {
  const Eigen::Index n = n_fft_, frames_count = re.rows(), half = n / 2;
  if (window_.size() != n) throw std::logic_error("Vocos inverse transform before its bases are built");
  if (re.cols() != half + 1 || im.rows() != re.rows() || im.cols() != re.cols()) {
    throw std::invalid_argument("Invalid spectrum shape");
  }
  // Hermitian completion of the one-sided spectrum.
  Matrix full_re(frames_count, n), full_im(frames_count, n);
  full_re.leftCols(half + 1) = re;
  full_im.leftCols(half + 1) = im;
  // A real signal's upper bins are the conjugates of its lower ones. With n = 16, bins 9 to 15
  // copy bins 7 to 1 with the imaginary sign flipped; bins 0 and 8 have no partner.
  for (Eigen::Index k = half + 1; k < n; ++k) {
    full_re.col(k) = re.col(n - k);
    full_im.col(k) = -im.col(n - k);
  }
  Matrix frames(frames_count, n);
  // Only the real part of the complex product is computed, re x cos - im x sin; the completed
  // spectrum leaves no imaginary part worth keeping.
  frames.noalias() = full_re * cos_basis_;
  frames.noalias() -= full_im * sin_basis_;
  frames.array().rowwise() *= window_.transpose().array();

  // Each frame starts one hop after the previous one. Three frames with n = 16 and hop 4 span 2 x
  // 4 + 16 = 24 samples.
  const Eigen::Index length = frames_count == 0 ? 0 : (frames_count - 1) * hop_length_ + n;
  Vector signal = Vector::Zero(length), envelope = Vector::Zero(length);
  const Vector squared = window_.array().square();
  for (Eigen::Index t = 0; t < frames_count; ++t) {
    signal.segment(t * hop_length_, n) += frames.row(t).transpose();
    // Accumulates the squared window, assuming the frames were windowed once in analysis and once
    // more above; dividing by this sum undoes both.
    envelope.segment(t * hop_length_, n) += squared;
  }
  // Centred frames put the first useful sample at half. In the example above, 12 samples from
  // index 8 end at 20, within the 24; a hop of at most n / 2 guarantees this for any frame count.
  const Eigen::Index samples = frames_count * hop_length_;
  if (samples == 0) return Matrix(0, 1);
  return (signal.segment(half, samples).array() / envelope.segment(half, samples).array()).matrix();
}

// The weights are bound first, so a missing or misshapen tensor throws before the bases take 2
// n_fft^2 floats. Bases that already exist are kept when loading again.
void ISTFTHead::load(io::ParameterDict& parameters) {
  out_->load(parameters, "head.out.");
  if (window_.size() != n_fft_) build_bases();
}

// The base class is initialized first, so validated() runs before any layer is created. The
// backbone precedes the head, and its complaints therefore come first.
Vocos::Vocos(const VocosConfig& config)
    : AbstractVocoder(validated(config).overlap, config.hop_length),
      backbone_(std::make_shared<VocosBackbone>(config.input_channels, config.dim, config.intermediate_dim,
                                                config.num_layers, config.layer_scale_init_value,
                                                config.kernel_size, config.act)),
      // The bases are the largest thing the configuration alone decides; they
      // wait until every weight has been found.
      head_(std::make_shared<ISTFTHead>(config.dim, config.n_fft, config.hop_length, config.center,
                                        ISTFTHead::BasesOnLoad{})),
      config_(config) {}

std::shared_ptr<Vocos> Vocos::load(const io::ModelReader& reader, const std::string& directory) {
  return detail::load_vocoder<Vocos, VocosConfig>(reader, directory, "vocoder2", [](const nlohmann::json& json) {
    VocosConfig config;
    io::read_declared(json, kVocosSettings, "input_channels", config.input_channels);
    io::read_declared(json, kVocosSettings, "dim", config.dim);
    io::read_declared(json, kVocosSettings, "intermediate_dim", config.intermediate_dim);
    io::read_declared(json, kVocosSettings, "num_layers", config.num_layers);
    // Unlike the other settings, null is accepted here and means the same as an absent key.
    if (const auto it = json.find("layer_scale_init_value"); it != json.end() && !it->is_null()) {
      config.layer_scale_init_value = io::declared_as<float>(kVocosSettings, "layer_scale_init_value", *it);
    }
    io::read_declared(json, kVocosSettings, "kernel_size", config.kernel_size);
    io::read_declared(json, kVocosSettings, "n_fft", config.n_fft);
    io::read_declared(json, kVocosSettings, "hop_length", config.hop_length);
    detail::read_member(json, "center", config.center);
    detail::read_member(json, "act", config.act);
    io::read_declared(json, kVocosSettings, "overlap", config.overlap);
    return config;
  });
}

void Vocos::check_weight_shapes(const VocosConfig& config, const io::ParameterDict& parameters) {
  // This one tensor has the shape [dim, input_channels, kernel_size], so it tests three settings
  // at once: a file with [8,6,7] refuses a dim of 16, which would make [16,6,7].
  io::check_configured_shape(parameters, "backbone.embed.weight",
                             {{config.dim, "dim"}, {config.input_channels, ""}, {config.kernel_size, ""}});
}

// The head goes last because its load() ends by building the bases, which must wait for the
// backbone's tensors as well.
void Vocos::load_weights(io::ParameterDict& parameters) {
  backbone_->load(parameters);
  head_->load(parameters);
}

Matrix Vocos::forward(const Matrix& mel) const { return head_->forward(backbone_->forward(mel)); }

}  // namespace tts::model
