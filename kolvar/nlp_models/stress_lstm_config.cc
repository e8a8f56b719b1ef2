#include "kolvar/nlp_models/stress_lstm_config.h"

#include <limits>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "kolvar/io/config_problem.h"
#include "kolvar/io/json_setting.h"

namespace tts::model {

namespace {

constexpr io::DeclaredSetting kStressSettings[] = {
    {"emb_dim", io::DeclaredSetting::Kind::Integer, 1, 4096},
    {"layers", io::DeclaredSetting::Kind::Integer, 1, 64},
};

}  // namespace

io::SettingTable StressLSTMConfig::settings() { return kStressSettings; }

StressLSTMConfig StressLSTMConfig::from_json(const nlohmann::json& json) {
  StressLSTMConfig config;
  io::read_setting(json, "vowels", config.vowels);
  io::read_setting(json, "consonats", config.consonats);
  io::read_declared(json, kStressSettings, "emb_dim", config.emb_dim);
  io::read_declared(json, kStressSettings, "layers", config.layers);
  io::read_setting(json, "in_vocab", config.in_vocab);
  io::read_setting(json, "out_vocab", config.out_vocab);
  io::read_setting(json, "lower_case", config.lower_case);
  return config;
}

std::string StressLSTMConfig::validate() const {
  if (emb_dim < 1) return io::config_problem("emb_dim", emb_dim, "must be positive");
  if (layers < 1) return io::config_problem("layers", layers, "must be positive");
  // A bidirectional layer on a 2 emb_dim input holds 18 emb_dim^2 weights.
  if (!io::product_fits_int({18, emb_dim, emb_dim, layers})) {
    return io::config_problem("emb_dim", emb_dim, "makes " + std::to_string(layers) + " GRU layers too large to hold");
  }
  // The mark's id is one past the largest letter id, which an empty map lacks.
  if (in_vocab.empty()) return "\"in_vocab\" must list the model's letters.";
  const int rows = static_cast<int>(vowels.size() + consonats.size());
  if (auto it = in_vocab.find("+"); it != in_vocab.end() && it->second == std::numeric_limits<int>::max()) {
    return "\"in_vocab\" id of \"+\" leaves no id for the stress mark.";
  }
  // Input ids index the embedding; output ids must name the same letters, or
  // a letter decodes to nothing and silently drops out of the text.
  for (const auto& [key, vocab] : {std::pair{"in_vocab", &in_vocab}, std::pair{"out_vocab", &out_vocab}}) {
    for (const auto& [letter, id] : *vocab) {
      // The mark's own entry is replaced by the mark's id.
      if (letter == "+" || (id >= 0 && id < rows)) continue;
      return "\"" + std::string(key) + "\" id " + std::to_string(id) + " of \"" + letter + "\" is outside the " +
             std::to_string(rows) + " letters of \"vowels\" and \"consonats\".";
    }
  }
  return {};
}

}  // namespace tts::model
