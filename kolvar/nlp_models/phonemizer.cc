/*
 * Converts text by decoding runs of dictionary symbols through an attention encoder-decoder.
 * load() checks the configuration and the configured widths before building the model, then fills
 * the layers; a model built by the constructor alone needs load_weights() before convert().
 * convert() hands runs of input ids to phonemize(), which frames them with the markers, has
 * predict() choose output ids one by one and decodes these to text. The decoder state lives in
 * locals of predict(), so one word never influences the next.
 */
#include "kolvar/nlp_models/phonemizer.h"

#include <nlohmann/json.hpp>

#include "kolvar/io/component_config.h"
#include "kolvar/io/configured_shape.h"
#include "kolvar/io/tts_exception.h"
#include "kolvar/nlp/unicode_text.h"
#include "kolvar/nlp_models/model_weights.h"
#include "kolvar/nlp_models/symbol_runs.h"

namespace tts::model {

namespace {

// Passes the configuration through, so the check can run inside the initializer list before
// another member reads config_.
PhonemizerConfig validated(PhonemizerConfig config) {
  if (std::string problem = config.validate(); !problem.empty()) throw TTSException(problem);
  return config;
}

// front() needs at least one token, which is why validate() demands both markers in each
// dictionary.
int marker_id(const nlp::Vocabulary<std::string>& vocabulary, const std::string& marker) {
  return vocabulary.tokenize(marker).tokens.front().id;
}

}  // namespace

// Members initialise in declaration order: config_ is checked first, and the marker strings
// precede the ids looked up with them.
Phonemizer::Phonemizer(PhonemizerConfig config)
    : config_(validated(std::move(config))),
      in_vocabulary_(nlp::Vocabulary<std::string>::from_symbols(config_.in_dict)),
      out_vocabulary_(nlp::Vocabulary<std::string>::from_symbols(config_.out_dict)),
      in_start_(marker_id(in_vocabulary_, start_marker_)),
      in_end_(marker_id(in_vocabulary_, end_marker_)),
      out_start_(marker_id(out_vocabulary_, start_marker_)),
      out_end_(marker_id(out_vocabulary_, end_marker_)),
      encoder_(std::make_shared<PhonemizerEncoder>(static_cast<int>(config_.in_dict.size()), config_.emb_dim)),
      k_(std::make_shared<layers::Linear>(config_.emb_dim, config_.attn_dim, true)),
      decoder_(std::make_shared<PhonemizerDecoder>(static_cast<int>(config_.out_dict.size()), config_.emb_dim,
                                                   config_.attn_dim)) {}

std::shared_ptr<Phonemizer> Phonemizer::load(const io::ModelReader& reader, const std::string& dir) {
  const io::JsonDocument document = io::read_component_config(reader, dir + "/config.json", "g2p");
  const nlohmann::json& json = *document;
  PhonemizerConfig config;
  io::rethrow_json_errors([&] { PhonemizerConfig::from_json(json, config); });
  // Checked here as well as in the constructor, because the shape check below already uses both
  // widths.
  config = validated(std::move(config));
  io::ParameterDict dict = read_model_weights(reader, dir);
  // Both widths, before layers of them are made.
  io::check_configured_shape(dict, "k.weight", {{config.attn_dim, "attn_dim"}, {config.emb_dim, "emb_dim"}});
  auto model = std::make_shared<Phonemizer>(std::move(config));
  model->load_weights(dict);
  return model;
}

void Phonemizer::load_weights(io::ParameterDict& dict) {
  encoder_->load_weights(dict, "encoder.");
  k_->load(dict, "k.");
  decoder_->load_weights(dict, "decoder.");
  // Meaningful only after the three loads above: a tensor none of them took means the file belongs
  // to another network.
  if (!dict.all_used()) throw TTSException("Incompatible model.");
}

std::string Phonemizer::convert(const std::string& text) const {
  if (text.empty()) return {};
  const std::string s = config_.lower_case ? nlp::to_lower(text) : text;
  return nlp::rewrite_symbol_runs(in_vocabulary_, s, [this](const std::vector<int>& run) { return phonemize(run); });
}

std::string Phonemizer::phonemize(const std::vector<int>& run) const {
  std::vector<int> input;
  input.reserve(run.size() + 2);
  input.push_back(in_start_);
  input.insert(input.end(), run.begin(), run.end());
  input.push_back(in_end_);
  return out_vocabulary_.decode(predict(input));
}

std::vector<int> Phonemizer::predict(const std::vector<int>& input) const {
  const layers::Matrix memory = encoder_->forward(input);
  // memory stays the same for the whole word, so its keys are computed once, outside the loop.
  const layers::Matrix keys = k_->forward(memory);
  // The framing counts too: a run of 3 letters is 5 ids here and may give up to 25 outputs.
  const size_t limit = 5 * input.size();
  std::vector<int> output;
  int previous = out_start_;
  layers::Vector hidden = layers::Vector::Zero(config_.emb_dim);
  while (output.size() < limit) {
    auto [next, logits] = decoder_->step(previous, memory, keys, hidden);
    hidden = std::move(next);
    // Strict comparison: the lowest index wins ties, and NaN never wins after index 0.
    int best = 0;
    for (Eigen::Index i = 1; i < logits.size(); ++i) {
      if (logits[i] > logits[best]) best = static_cast<int>(i);
    }
    // Tested before the push, so the end marker stays out of the result; as the very first choice
    // it gives an empty output.
    if (best == out_end_) break;
    output.push_back(best);
    previous = best;
  }
  return output;
}

}  // namespace tts::model
