#pragma once

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "kolvar/io/declared_setting.h"

namespace tts::model {

// The sequence-to-sequence model's "config.json" (name "g2p"). The defaults
// are Russian graphemes with the stress mark in, phoneme symbols out.
struct PhonemizerConfig {
  std::vector<std::string> in_dict;   // input symbols, id = position; must hold "<start>" and "<end>"
  std::vector<std::string> out_dict;  // output symbols, id = position; must hold "<start>" and "<end>"
  int emb_dim = 512;                  // embedding and recurrent width E; even (E / 2 per encoder direction)
  int attn_dim = 16;                  // attention width A
  bool lower_case = true;             // lower-case the text before converting

  PhonemizerConfig();

  // Fills the present keys over the current values; JSON type errors pass
  // through as the JSON library's exceptions.
  static void from_json(const nlohmann::json& json, PhonemizerConfig& config);
  // The numeric keys: "emb_dim" 2..4096 (and even) and "attn_dim" 1..4096,
  // bounds of ours far above any phonemizer; the weights vouch for both too.
  static io::SettingTable settings();
  // The first problem, naming the field, or empty.
  std::string validate() const;
};

}  // namespace tts::model
