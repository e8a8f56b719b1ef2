#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kolvar/io/declared_setting.h"
#include "kolvar/io/model_reader.h"
#include "kolvar/io/parameter_dict.h"
#include "kolvar/layers/conv1d.h"
#include "kolvar/layers/layer_norm.h"
#include "kolvar/layers/linear.h"
#include "kolvar/model/abstract_vocoder.h"

namespace tts::model {

// Vocos settings, from the "vocoder2" configuration.
struct VocosConfig {
  int input_channels = 128;   // mel channels in
  int dim = 512;              // backbone width
  int intermediate_dim = 1536;  // width inside each block
  int num_layers = 8;         // ConvNeXt blocks
  std::optional<float> layer_scale_init_value;  // training only; the scales are stored weights
  int kernel_size = 3;        // odd, so convolutions keep the frame count
  int n_fft = 1024;           // even; the head's transform length
  int hop_length = 256;       // samples per frame, at most n_fft / 2
  bool center = true;         // must be true
  std::string act = "silu";   // must be "silu"
  int overlap = 2;            // mel frames shared by consecutive chunks

  // The first width, count or transform length out of range (not positive,
  // or with products beyond int); empty when there is none. The activation,
  // "center", the parities and hop_length are left to the parts that use them.
  std::string validate() const;
  // The numeric keys with their ranges, bounds of ours well above any
  // vocoder: 1024 mel channels, width 8192 (32768 inside a block), 256 blocks,
  // kernel 1023, n_fft 32768, hop 16384, overlap up to 10^6 frames and a layer
  // scale within +-10^6.
  static io::SettingTable settings();
};

// Depthwise conv, layer norm, pointwise expansion with SiLU, pointwise
// projection, per-channel scale, residual.
class ConvNeXtBlock {
 public:
  ConvNeXtBlock(int dim, int intermediate_dim, int kernel_size, const std::string& act);
  layers::Matrix forward(const layers::Matrix& x) const;
  void load(io::ParameterDict& parameters, const std::string& prefix);

 private:
  std::shared_ptr<layers::Conv1D> dwconv_;
  std::shared_ptr<layers::LayerNorm> norm_;
  std::shared_ptr<layers::Linear> pwconv1_;
  std::shared_ptr<layers::Linear> pwconv2_;
  std::string act_;
  layers::Vector gamma_;
};

class VocosBackbone {
 public:
  // TTSException for an even kernel_size (the residual sums would misalign)
  // or an activation other than "silu". The blocks are left to load().
  VocosBackbone(int input_channels, int dim, int intermediate_dim, int num_layers,
                std::optional<float> layer_scale_init_value, int kernel_size, const std::string& act);
  // [T x input_channels] -> [T x dim].
  layers::Matrix forward(const layers::Matrix& mel) const;
  // Builds each block only once its weights are found: "Parameter not found."
  // for a count the file does not back, before that block is allocated.
  void load(io::ParameterDict& parameters);

 private:
  int dim_;
  int intermediate_dim_;
  int num_layers_;
  int kernel_size_;
  std::string act_;
  std::shared_ptr<layers::Conv1D> embed_;
  std::shared_ptr<layers::LayerNorm> norm_;
  std::vector<ConvNeXtBlock> blocks_;
  std::shared_ptr<layers::LayerNorm> final_layer_norm_;
};

// Features to a magnitude and phase spectrum per frame, then the inverse
// short-time transform (dense bases, periodic Hann window, centred frames).
class ISTFTHead {
 public:
  // Leaves the n_fft x n_fft bases to load(), which builds them after the
  // weights are bound.
  struct BasesOnLoad {};

  // std::invalid_argument "center must be true", then "n_fft must be even";
  // TTSException when n_fft is below 2 or its bases would exceed int, or
  // hop_length is not in [1, n_fft / 2]. Builds the bases: 2 n_fft^2 floats.
  ISTFTHead(int dim, int n_fft, int hop_length, bool center);
  ISTFTHead(int dim, int n_fft, int hop_length, bool center, BasesOnLoad);
  // [T x dim] -> [T hop_length x 1].
  layers::Matrix forward(const layers::Matrix& features) const;
  // The inverse transform alone, from the one-sided spectrum [T x n_fft / 2 + 1];
  // std::invalid_argument for another shape, std::logic_error before the
  // bases are built.
  layers::Matrix istft(const layers::Matrix& re, const layers::Matrix& im) const;
  // "head.out."; then the bases when they were left to it.
  void load(io::ParameterDict& parameters);

 private:
  void build_bases();

  int n_fft_;
  int hop_length_;
  std::shared_ptr<layers::Linear> out_;
  layers::Matrix cos_basis_;
  layers::Matrix sin_basis_;
  layers::Vector window_;
};

class Vocos : public AbstractVocoder {
 public:
  // Reads directory + "/config.json" (name "vocoder2") and "/model.safetensors".
  static std::shared_ptr<Vocos> load(const io::ModelReader& reader, const std::string& directory);
  // Refuses weights whose input convolution does not have the configured
  // width, which sizes the layers the constructor builds.
  static void check_weight_shapes(const VocosConfig& config, const io::ParameterDict& parameters);

  // TTSException with the first problem validate() finds, then the parts'
  // own checks. The weights, and the head's bases after them, come with
  // load_weights(); forward() before it is std::logic_error.
  explicit Vocos(const VocosConfig& config);
  void load_weights(io::ParameterDict& parameters);

  layers::Matrix forward(const layers::Matrix& mel) const override;
  int mel_channels() const override { return config_.input_channels; }

 private:
  std::shared_ptr<VocosBackbone> backbone_;
  std::shared_ptr<ISTFTHead> head_;
  VocosConfig config_;
};

}  // namespace tts::model
