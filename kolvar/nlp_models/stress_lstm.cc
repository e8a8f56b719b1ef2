/*
 * Puts "+" before the stressed vowel of words by scoring their letters with a recurrent network.
 * load() validates the configuration, compares it with the weights' shapes, and only then builds
 * and fills the layers. process() splits the text into runs of input ids; stress_word() sends
 * unmarked runs through predict() and decodes the ids with the output vocabulary. The mark's id,
 * computed once by the constructor, ties these steps together: it is recognised in the input,
 * inserted by predict() and decoded back to "+".
 */
#include "kolvar/nlp_models/stress_lstm.h"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "kolvar/io/component_config.h"
#include "kolvar/io/configured_shape.h"
#include "kolvar/io/tts_exception.h"
#include "kolvar/nlp/unicode_text.h"
#include "kolvar/nlp_models/model_weights.h"
#include "kolvar/nlp_models/symbol_runs.h"

namespace tts::model {

namespace {

StressLSTMConfig validated_stress_config(StressLSTMConfig config) {
  if (std::string problem = config.validate(); !problem.empty()) throw TTSException(problem);
  return config;
}

// Gives the mark an id that no entry of the map uses; a "+" already present counts too, so {а: 0,
// б: 1, +: 5} gives 6. The map must not be empty and its largest id must stay below the int
// maximum, which validate() ensures.
int largest_id_plus_one(const std::map<std::string, int>& vocab) {
  int largest = std::numeric_limits<int>::min();
  for (const auto& entry : vocab) largest = std::max(largest, entry.second);
  return largest + 1;
}

std::vector<std::string> letters_then_mark(const StressLSTMConfig& config) {
  std::vector<std::string> letters = config.vowels;
  letters.insert(letters.end(), config.consonats.begin(), config.consonats.end());
  letters.push_back("+");
  return letters;
}

std::unordered_map<std::string, int> as_symbol_map(const std::map<std::string, int>& vocab) {
  return {vocab.begin(), vocab.end()};
}

}  // namespace

// The layers are declared before config_, so they are made in the body, once config_ holds the
// checked values. stress_id_ is taken from in_vocab before the mark is added to it.
StressLSTM::StressLSTM(StressLSTMConfig config)
    : config_(validated_stress_config(std::move(config))),
      letter_vocabulary_(nlp::Vocabulary<std::string>::from_symbols(letters_then_mark(config_))),
      input_vocabulary_({}),
      output_vocabulary_({}),
      stress_id_(largest_id_plus_one(config_.in_vocab)) {
  // The mark is not counted: it has no embedding row of its own, and stress_word() keeps marked
  // words away from the network.
  const int letters = static_cast<int>(config_.vowels.size() + config_.consonats.size());
  emb_ = std::make_shared<layers::Embedding>(letters, config_.emb_dim);
  rnn_ = std::make_shared<layers::GRU>(config_.emb_dim, config_.emb_dim, config_.layers, true);
  linear_ = std::make_shared<layers::Linear>(2 * config_.emb_dim, 1, true);
  // The mark shares one id in and out, so a marked word decodes with its mark.
  config_.in_vocab["+"] = stress_id_;
  config_.out_vocab["+"] = stress_id_;
  // Built only now, because both maps had to gain the mark first.
  input_vocabulary_ = nlp::Vocabulary<std::string>(as_symbol_map(config_.in_vocab));
  output_vocabulary_ = nlp::Vocabulary<std::string>(as_symbol_map(config_.out_vocab));
  // These ids come from the letter list, while predict() tests in_vocab ids against them, so both
  // numberings must agree on the vowels.
  for (const std::string& vowel : config_.vowels) {
    // An empty entry names no letter.
    const auto tokens = letter_vocabulary_.tokenize(vowel).tokens;
    if (!tokens.empty()) vowel_ids_.insert(tokens.front().id);
  }
}

std::shared_ptr<StressLSTM> StressLSTM::load(const io::ModelReader& reader, const std::string& dir) {
  // The reader's own failure passes through; what the file says becomes TTSException.
  const io::JsonDocument document = io::read_component_config(reader, dir + "/config.json", "stress");
  const nlohmann::json& json = *document;
  StressLSTMConfig config;
  try {
    config = StressLSTMConfig::from_json(json);
  } catch (const std::exception& e) {
    throw TTSException(e.what());
  }
  // Has to precede the shape check, which needs layers to be at least 1 to name the last layer.
  config = validated_stress_config(std::move(config));
  io::ParameterDict dict = read_model_weights(reader, dir);
  check_weight_shapes(config, dict);
  auto model = std::make_shared<StressLSTM>(std::move(config));
  model->load_weights(dict);
  return model;
}

void StressLSTM::check_weight_shapes(const StressLSTMConfig& config, const io::ParameterDict& dict) {
  const int64_t letters = static_cast<int64_t>(config.vowels.size() + config.consonats.size());
  const io::ConfiguredDim width{config.emb_dim, "emb_dim"};
  io::check_configured_shape(dict, "emb.weight", {{letters, ""}, width});
  // The last layer of "layers" must be in the file, with the width of a
  // bidirectional layer's input, and none past it.
  const std::string last = "rnn.weight_ih_l" + std::to_string(config.layers - 1);
  if (!dict.contains(last))
    throw TTSException("\"layers\" " + std::to_string(config.layers) +
                       " is more than the weights file holds: it has no \"" + last + "\".");
  // A GRU stacks three weight blocks in this tensor: with emb_dim 128 and 2 layers,
  // rnn.weight_ih_l1 must be 384 x 256; with 1 layer, rnn.weight_ih_l0 must be 384 x 128.
  const int64_t input = config.layers == 1 ? config.emb_dim : 2 * int64_t{config.emb_dim};
  io::check_configured_shape(dict, last, {{3 * int64_t{config.emb_dim}, "emb_dim"}, {input, "layers"}});
  if (dict.contains("rnn.weight_ih_l" + std::to_string(config.layers)))
    throw TTSException("\"layers\" " + std::to_string(config.layers) + " is fewer than the weights file holds.");
}

void StressLSTM::load_weights(io::ParameterDict& dict) {
  emb_->load(dict, "emb.");
  rnn_->load(dict, "rnn.");
  linear_->load(dict, "linear.");
  if (!dict.all_used()) throw TTSException("Incompatible model.");
}

std::string StressLSTM::process(const std::string& text) const {
  if (text.empty()) return {};
  const std::string s = config_.lower_case ? nlp::to_lower(text) : text;
  // A word is a maximal run of in_vocab symbols, the mark included.
  return nlp::rewrite_symbol_runs(input_vocabulary_, s,
                                  [this](const std::vector<int>& word) { return stress_word(word); });
}

std::string StressLSTM::stress_word(const std::vector<int>& ids) const {
  // One mark anywhere in the word is enough to skip the network; decoding alone writes the word
  // back with its mark.
  if (std::find(ids.begin(), ids.end(), stress_id_) != ids.end()) return output_vocabulary_.decode(ids);
  return output_vocabulary_.decode(predict(ids));
}

std::vector<int> StressLSTM::predict(const std::vector<int>& ids) const {
  const layers::IntVector x = Eigen::Map<const Eigen::VectorXi>(ids.data(), static_cast<Eigen::Index>(ids.size()));
  // The GRU's [L x 2E] output becomes one score per letter, [L x 1].
  const layers::Matrix scores = linear_->forward(std::get<0>(rnn_->forward(emb_->forward(x))));
  // Only a positive score can choose a vowel; the first of equal scores wins.
  float threshold = std::numeric_limits<float>::min();
  // For float, min() is the smallest positive normal number, not the lowest value, so zero and
  // negative scores fail; if no vowel passes, best stays empty and the word goes unmarked.
  std::optional<size_t> best;
  for (size_t i = 0; i < ids.size(); ++i) {
    const float score = scores(static_cast<Eigen::Index>(i), 0);
    // A consonant never raises the threshold: ids {4, 0, 7, 1} with vowels 0 and 1 and scores 2.0,
    // 0.3, 1.5, 0.9 choose position 3, giving {4, 0, 7, mark, 1}.
    if (threshold < score && vowel_ids_.count(ids[i])) {
      best = i;
      threshold = score;
    }
  }
  std::vector<int> marked = ids;
  if (best) marked.insert(marked.begin() + static_cast<std::ptrdiff_t>(*best), stress_id_);
  return marked;
}

}  // namespace tts::model
