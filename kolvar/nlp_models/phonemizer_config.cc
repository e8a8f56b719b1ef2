/*
 * Supplies the phonemizer's default dictionaries, lays the JSON settings over them and checks the
 * result. A symbol's id is its position in its dictionary, so the order of both lists has to match
 * the trained weights. from_json() does not look for the markers or test that emb_dim is even;
 * validate() does, and must run before layers are sized.
 */
#include "kolvar/nlp_models/phonemizer_config.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "kolvar/io/declared_setting.h"
#include "kolvar/io/json_setting.h"

namespace tts::model {

namespace {

constexpr io::DeclaredSetting kPhonemizerSettings[] = {
    {"emb_dim", io::DeclaredSetting::Kind::Integer, 2, 4096},
    {"attn_dim", io::DeclaredSetting::Kind::Integer, 1, 4096},
};

// Ids follow from the order: "+" is 0, the markers are 1 and 2, а is 3, я is 34 and ё is 35.
std::vector<std::string> default_in_dict() {
  std::vector<std::string> symbols = {"+", "<end>", "<start>"};
  // а .. я, then ё.
  for (char32_t c = 0x430; c <= 0x44F; ++c) {
    // Two-byte UTF-8: а is 0x430, so the lead byte is 0xC0 | 0x10 = 0xD0 and the second is 0x80 |
    // 0x30 = 0xB0.
    symbols.push_back({static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))});
  }
  symbols.push_back("ё");
  return symbols;
}

// The markers have other ids here than in the input list: "<end>" is 0 and "<start>" is 1.
std::vector<std::string> default_out_dict() {
  return {"<end>", "<start>", "b",  "bʲ", "d",  "dʲ", "f",  "fʲ", "j",  "k",  "kʲ", "l",  "lʲ", "m", "mʲ",
          "n",     "nʲ",      "o",  "p",  "pʲ", "r",  "rʲ", "s",  "sʲ", "t",  "ts", "tɕ", "tʲ", "v", "vʲ",
          "x",     "xʲ",      "z",  "zʲ", "ɐ",  "ɕː", "ə",  "ɛ",  "ɡ",  "ɡʲ", "ɨ",  "ɪ",  "ɵ",  "ʂ", "ʉ",
          "ʊ",     "ʐ",       "ʑː", "ˈa", "ˈe", "ˈi", "ˈo", "ˈu", "ˈæ", "ˈɛ", "ˈɨ", "ˈɵ", "ˈʉ"};
}

bool holds_markers(const std::vector<std::string>& dict) {
  return std::count(dict.begin(), dict.end(), "<start>") > 0 && std::count(dict.begin(), dict.end(), "<end>") > 0;
}

}  // namespace

io::SettingTable PhonemizerConfig::settings() { return kPhonemizerSettings; }

PhonemizerConfig::PhonemizerConfig() : in_dict(default_in_dict()), out_dict(default_out_dict()) {}

void PhonemizerConfig::from_json(const nlohmann::json& json, PhonemizerConfig& config) {
  io::read_setting(json, "in_dict", config.in_dict);
  io::read_setting(json, "out_dict", config.out_dict);
  io::read_declared(json, kPhonemizerSettings, "emb_dim", config.emb_dim);
  io::read_declared(json, kPhonemizerSettings, "attn_dim", config.attn_dim);
  io::read_setting(json, "lower_case", config.lower_case);
}

std::string PhonemizerConfig::validate() const {
  // Without a marker the framing would feed the network an id outside its embedding.
  if (!holds_markers(in_dict)) return "\"in_dict\" must hold \"<start>\" and \"<end>\".";
  if (!holds_markers(out_dict)) return "\"out_dict\" must hold \"<start>\" and \"<end>\".";
  // The encoder halves this width by integer division: 513 would give 256 units per direction and
  // an output of 512, which no longer fits the decoder.
  if (emb_dim <= 0 || emb_dim % 2 != 0)
    return "\"emb_dim\" must be even and positive, not " + std::to_string(emb_dim) + ".";
  if (attn_dim <= 0) return "\"attn_dim\" must be positive, not " + std::to_string(attn_dim) + ".";
  return {};
}

}  // namespace tts::model
