#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kolvar/io/declared_setting.h"
#include "kolvar/io/model_reader.h"
#include "kolvar/io/parameter_dict.h"
#include "kolvar/layers/conv1d.h"
#include "kolvar/layers/conv_transpose1d.h"
#include "kolvar/model/abstract_vocoder.h"

namespace tts::model {

// HiFi-GAN generator settings, from the "vocoder" configuration.
struct HIFIConfig {
  int upsample_initial_channel = 512;  // channels after the input convolution; halved per stage
  int prenet_channels = 80;            // mel channels in
  std::vector<int> ups = {8, 8, 2, 2};  // upsampling rates; their product is the hop length
  std::vector<int> upsample_kernel_sizes = {16, 16, 4, 4};  // one per rate
  std::vector<int> resblock_kernel_sizes = {3, 7, 11};      // residual blocks per stage
  std::vector<std::vector<int>> resblock_dilation_sizes = {{1, 3, 5}, {1, 3, 5}, {1, 3, 5}};
  float lrelu_slope = 0.1f;
  int overlap = 2;  // mel frames shared by consecutive chunks

  // The first setting the generator cannot be built or run with: lists of
  // different lengths, a rate or kernel out of range, an even residual
  // kernel, or sizes whose products do not fit in int. Empty when sound.
  std::string validate() const;
  // The numeric keys with their ranges (each item of a list), bounds of ours
  // well above any vocoder: 8192 initial channels, 1024 mel channels, rates
  // and dilations up to 1024, kernels up to 4096 (residual ones 1023),
  // "lrelu_slope" 0..1 and an overlap of up to 10^6 frames.
  static io::SettingTable settings();
};

// Dilated residual block: per dilation, leaky ReLU, dilated conv, leaky ReLU,
// plain conv, added to the running sum.
class ResBlock {
 public:
  // Holds the shape only: the convolutions are built by load.
  ResBlock(int channels, int kernel_size, const std::vector<int>& dilations, float slope);
  layers::Matrix forward(const layers::Matrix& x) const;
  // prefix + "convs1." m + "." and prefix + "convs2." m + "." for every
  // dilation m; each pair is built only once both weights are found, so a
  // dilation list the file does not back costs nothing before "Parameter not found.".
  void load(io::ParameterDict& parameters, const std::string& prefix);

 private:
  int channels_, kernel_size_;
  std::vector<int> dilations_;
  std::vector<layers::Conv1D> convs1_;
  std::vector<layers::Conv1D> convs2_;
  float slope_;
};

class HIFI : public AbstractVocoder {
 public:
  // Reads directory + "/config.json" (name "vocoder") and "/model.safetensors".
  static std::shared_ptr<HIFI> load(const io::ModelReader& reader, const std::string& directory);
  // Refuses weights whose input convolution does not have the configured
  // width, which sizes every layer the constructor builds.
  static void check_weight_shapes(const HIFIConfig& config, const io::ParameterDict& parameters);

  // TTSException with the first problem validate() finds.
  explicit HIFI(const HIFIConfig& config);
  void load_weights(io::ParameterDict& parameters);

  // [T x prenet_channels] -> [T hop_length x 1], samples in [-1, 1].
  layers::Matrix forward(const layers::Matrix& mel) const override;
  int mel_channels() const override { return config_.prenet_channels; }

 private:
  std::shared_ptr<layers::Conv1D> conv_pre_;
  std::vector<layers::ConvTranspose1D> ups_;
  // Stage-major: stage i owns i K .. i K + K - 1. Built by load_weights, each
  // block once its weights are found: the kernel list alone may ask for many.
  std::vector<ResBlock> resblocks_;
  std::shared_ptr<layers::Conv1D> conv_post_;
  HIFIConfig config_;
};

}  // namespace tts::model
