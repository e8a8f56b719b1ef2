#pragma once

#include <memory>
#include <string>

#include "kolvar/io/parameter_dict.h"
#include "kolvar/layers/layer_norm.h"
#include "kolvar/layers/linear.h"
#include "kolvar/nlp_models/bert_config.h"

namespace tts::model {

// Unmasked multi-head self-attention: every piece attends to every piece.
class BertSelfAttention {
 public:
  explicit BertSelfAttention(const BertConfig& config);
  layers::Matrix forward(const layers::Matrix& x) const;  // [n x H] -> [n x A]
  void load_weights(io::ParameterDict& dict, const std::string& prefix);

 private:
  int num_attention_heads_;
  int attention_head_size_;
  int all_head_size_;
  std::shared_ptr<layers::Linear> query_;
  std::shared_ptr<layers::Linear> key_;
  std::shared_ptr<layers::Linear> value_;
};

// Projection back to H, residual and normalisation.
class BertSelfOutput {
 public:
  explicit BertSelfOutput(const BertConfig& config);
  layers::Matrix forward(const layers::Matrix& context, const layers::Matrix& input) const;
  void load_weights(io::ParameterDict& dict, const std::string& prefix);

 private:
  std::shared_ptr<layers::Linear> dense_;
  std::shared_ptr<layers::LayerNorm> layer_norm_;
};

class BertAttention {
 public:
  explicit BertAttention(const BertConfig& config);
  layers::Matrix forward(const layers::Matrix& x) const;
  void load_weights(io::ParameterDict& dict, const std::string& prefix);

 private:
  std::shared_ptr<BertSelfAttention> self_;
  std::shared_ptr<BertSelfOutput> output_;
};

// The feed-forward expansion. Only "gelu" runs; any other activation loads
// and fails on use with std::runtime_error "Unsupported activation function: ".
class BertIntermediate {
 public:
  explicit BertIntermediate(const BertConfig& config);
  layers::Matrix forward(const layers::Matrix& x) const;  // [n x H] -> [n x I]
  void load_weights(io::ParameterDict& dict, const std::string& prefix);

 private:
  std::shared_ptr<layers::Linear> dense_;
  std::string hidden_act_;
};

class BertOutput {
 public:
  explicit BertOutput(const BertConfig& config);
  layers::Matrix forward(const layers::Matrix& hidden, const layers::Matrix& input) const;
  void load_weights(io::ParameterDict& dict, const std::string& prefix);

 private:
  std::shared_ptr<layers::Linear> dense_;
  std::shared_ptr<layers::LayerNorm> layer_norm_;
};

// One encoder layer: attention, then the feed-forward block, each with its
// residual and normalisation.
class BertLayer {
 public:
  explicit BertLayer(const BertConfig& config);
  layers::Matrix forward(const layers::Matrix& x) const;  // [n x H] -> [n x H]
  void load_weights(io::ParameterDict& dict, const std::string& prefix);

 private:
  std::shared_ptr<BertAttention> attention_;
  std::shared_ptr<BertIntermediate> intermediate_;
  std::shared_ptr<BertOutput> output_;
};

}  // namespace tts::model
