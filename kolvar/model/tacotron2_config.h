#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "kolvar/io/declared_setting.h"

namespace tts::model {

// The acoustic model's settings, from its "config.json"; every key is
// optional except "speakers_map".
struct Tacotron2Config {
  int in_dim = 80;                     // mel values per output frame
  int emb_dim = 512;                   // symbol embedding and encoder width; even
  std::optional<int> emb_padding;      // kept, unused by synthesis
  std::string norm = "bn";             // "bn", "layernorm", anything else: none
  float encoder_dropout = 0.5f;        // kept, the encoder applies no dropout
  int prenet_dim = 256;                // width of the three prenet layers
  float prenet_dropout = 0.5f;         // prenet dropout probability
  bool prenet_force_dropout = true;    // dropout during synthesis too
  int attn_dim = 128;                  // attention energy width
  int local_attn_dim = 32;             // location convolution channels
  int local_attn_kernel_size = 31;     // location convolution kernel; odd
  int attn_rnn_dim = 1024;             // attention LSTM cell size
  int dec_rnn_dim = 1024;              // decoder LSTM cell size
  int speaker_dim = 0;                 // speaker embedding width; 0: none
  std::map<std::string, int> speakers_map;  // name -> row of the speaker embedding
  int reduction_factor = 1;            // frames per decoder step; at least 1
  std::vector<std::string> alphabet;   // symbol id -> symbol
  int limit_per_symbol = 10;           // decoder steps allowed per input symbol
  int chunk_size = 20;                 // decoder steps per decode_chunk; at least 1
  int sr = 22050;                      // sample rate in Hz
  bool use_postnet = false;            // refine each chunk with the postnet

  // Applies the members of `json` over the current values; the JSON library's
  // exceptions pass through (a missing "speakers_map" among them).
  static void from_json(const nlohmann::json& json, Tacotron2Config& config);
  // The numeric keys with their ranges, bounds of ours well above any voice:
  // widths up to 1024 ("in_dim", "local_attn_dim"), 4096 ("emb_dim",
  // "prenet_dim", "attn_dim", "speaker_dim", which may be 0) and 8192 (the
  // LSTM cells); kernel up to 1023; 64 frames a step; 1000 steps a chunk and
  // a symbol; "sr" up to 384000 Hz; dropouts 0..1; "emb_padding" any int;
  // "speakers_map" ids 0 .. 10^6, each also below the map's own size (the
  // embedding's rows).
  static io::SettingTable settings();

  // The first setting the model cannot be built or run with, named with its
  // value; empty when there is none.
  std::string validate() const;
};

}  // namespace tts::model
