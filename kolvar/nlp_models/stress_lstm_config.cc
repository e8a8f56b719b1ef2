#include "kolvar/nlp_models/stress_lstm_config.h"

#include <limits>

#include <nlohmann/json.hpp>

namespace tts::model {

StressLSTMConfig StressLSTMConfig::from_json(const nlohmann::json& json) {
  StressLSTMConfig config;
  config.vowels = json.value("vowels", config.vowels);
  config.consonats = json.value("consonats", config.consonats);
  config.emb_dim = json.value("emb_dim", config.emb_dim);
  config.layers = json.value("layers", config.layers);
  config.in_vocab = json.value("in_vocab", config.in_vocab);
  config.out_vocab = json.value("out_vocab", config.out_vocab);
  config.lower_case = json.value("lower_case", config.lower_case);
  return config;
}

std::string StressLSTMConfig::validate() const {
  // The mark's id is one past the largest letter id, which an empty map lacks.
  if (in_vocab.empty()) return "\"in_vocab\" must list the model's letters.";
  const int rows = static_cast<int>(vowels.size() + consonats.size());
  for (const auto& [letter, id] : in_vocab) {
    // The mark's own entry is replaced, but its id still counts for the mark's.
    if (letter == "+") {
      if (id == std::numeric_limits<int>::max()) return "\"in_vocab\" id of \"+\" leaves no id for the stress mark.";
      continue;
    }
    if (id < 0 || id >= rows) {
      return "\"in_vocab\" id " + std::to_string(id) + " of \"" + letter + "\" is outside the " + std::to_string(rows) +
             " letters of \"vowels\" and \"consonats\".";
    }
  }
  return {};
}

}  // namespace tts::model
