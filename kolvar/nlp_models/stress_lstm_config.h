#pragma once

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "kolvar/io/declared_setting.h"

namespace tts::model {

// The stress model's "config.json" (name "stress").
struct StressLSTMConfig {
  std::vector<std::string> vowels;       // letters that may carry the mark
  std::vector<std::string> consonats;    // the key is spelled so in the model files
  int emb_dim = 128;                     // embedding width; the GRU has as many units per direction
  int layers = 2;                        // GRU layers
  std::map<std::string, int> in_vocab;   // letter to embedding row; must not be empty
  std::map<std::string, int> out_vocab;  // id to the letter written out
  bool lower_case = true;

  // Present keys over the defaults; a key of the wrong type (null included)
  // is the JSON library's error.
  static StressLSTMConfig from_json(const nlohmann::json& json);
  // The numeric keys: "emb_dim" 1..4096 and "layers" 1..64, bounds of ours far
  // above any stress model; the weights must vouch for both as well.
  static io::SettingTable settings();
  // The first problem, naming the field, or empty: emb_dim and layers must be
  // positive with the GRU's weights within int, in_vocab must be non-empty
  // and its ids must be rows of the embedding (0 .. letters - 1).
  std::string validate() const;
};

}  // namespace tts::model
