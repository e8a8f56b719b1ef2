#include "kolvar/model/tacotron2_config.h"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "kolvar/io/config_problem.h"
#include "kolvar/io/json_setting.h"

namespace tts::model {

void Tacotron2Config::from_json(const nlohmann::json& json, Tacotron2Config& c) {
  io::read_setting(json, "in_dim", c.in_dim);
  io::read_setting(json, "emb_dim", c.emb_dim);
  if (json.contains("emb_padding")) c.emb_padding = io::required_setting<int>(json, "emb_padding");
  io::read_setting(json, "norm", c.norm);
  io::read_setting(json, "encoder_dropout", c.encoder_dropout);
  io::read_setting(json, "prenet_dim", c.prenet_dim);
  io::read_setting(json, "prenet_dropout", c.prenet_dropout);
  io::read_setting(json, "prenet_force_dropout", c.prenet_force_dropout);
  io::read_setting(json, "attn_dim", c.attn_dim);
  io::read_setting(json, "local_attn_dim", c.local_attn_dim);
  io::read_setting(json, "local_attn_kernel_size", c.local_attn_kernel_size);
  io::read_setting(json, "attn_rnn_dim", c.attn_rnn_dim);
  io::read_setting(json, "dec_rnn_dim", c.dec_rnn_dim);
  io::read_setting(json, "speaker_dim", c.speaker_dim);
  c.speakers_map = io::required_setting<std::map<std::string, int>>(json, "speakers_map");
  io::read_setting(json, "reduction_factor", c.reduction_factor);
  io::read_setting(json, "alphabet", c.alphabet);
  io::read_setting(json, "limit_per_symbol", c.limit_per_symbol);
  io::read_setting(json, "chunk_size", c.chunk_size);
  io::read_setting(json, "sr", c.sr);
  io::read_setting(json, "use_postnet", c.use_postnet);
}

std::string Tacotron2Config::validate() const {
  using io::config_problem;
  for (const auto& [key, value] : {std::pair{"in_dim", in_dim}, std::pair{"prenet_dim", prenet_dim},
                                   std::pair{"attn_dim", attn_dim}, std::pair{"local_attn_dim", local_attn_dim},
                                   std::pair{"attn_rnn_dim", attn_rnn_dim}, std::pair{"dec_rnn_dim", dec_rnn_dim},
                                   std::pair{"sr", sr}}) {
    if (value < 1) return config_problem(key, value, "must be positive");
  }
  // The bidirectional encoder LSTM gives emb_dim / 2 per direction.
  if (emb_dim < 2 || emb_dim % 2 != 0) return config_problem("emb_dim", emb_dim, "must be even and positive");
  // Padding kernel / 2 keeps the location term one row per symbol only for odd kernels.
  if (local_attn_kernel_size < 1 || local_attn_kernel_size % 2 == 0) {
    return config_problem("local_attn_kernel_size", local_attn_kernel_size, "must be odd and positive");
  }
  // Zero steps per chunk would never finish a sentence.
  if (chunk_size < 1) return config_problem("chunk_size", chunk_size, "must be at least 1");
  // A step must yield a frame to feed back.
  if (reduction_factor < 1) return config_problem("reduction_factor", reduction_factor, "must be at least 1");
  if (speaker_dim < 0) return config_problem("speaker_dim", speaker_dim, "must not be negative");
  // The decoder's inputs join the memory to a state; a chunk holds
  // chunk_size x reduction_factor frames of in_dim values.
  const int64_t memory = int64_t{emb_dim} + speaker_dim;
  if (!io::fits_int(memory + std::max({prenet_dim, attn_rnn_dim, dec_rnn_dim}))) {
    return config_problem("speaker_dim", speaker_dim, "with the other widths makes the decoder too wide");
  }
  if (!io::product_fits_int({chunk_size, reduction_factor, in_dim})) {
    return config_problem("chunk_size", chunk_size, "makes a chunk of frames too large to hold");
  }
  const int speakers = static_cast<int>(speakers_map.size());
  for (const auto& [name, id] : speakers_map) {
    // Ids index the speaker embedding, which has one row per entry.
    if (speaker_dim != 0 && (id < 0 || id >= speakers)) {
      return "Invalid speaker id " + std::to_string(id) + " of \"" + name + "\" in \"speakers_map\": must be below " +
             std::to_string(speakers) + ".";
    }
  }
  return {};
}

}  // namespace tts::model
