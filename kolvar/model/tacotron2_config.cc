#include "kolvar/model/tacotron2_config.h"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "kolvar/io/config_problem.h"

namespace tts::model {

void Tacotron2Config::from_json(const nlohmann::json& json, Tacotron2Config& c) {
  c.in_dim = json.value("in_dim", c.in_dim);
  c.emb_dim = json.value("emb_dim", c.emb_dim);
  if (json.contains("emb_padding")) c.emb_padding = json.at("emb_padding").get<int>();
  c.norm = json.value("norm", c.norm);
  c.encoder_dropout = json.value("encoder_dropout", c.encoder_dropout);
  c.prenet_dim = json.value("prenet_dim", c.prenet_dim);
  c.prenet_dropout = json.value("prenet_dropout", c.prenet_dropout);
  c.prenet_force_dropout = json.value("prenet_force_dropout", c.prenet_force_dropout);
  c.attn_dim = json.value("attn_dim", c.attn_dim);
  c.local_attn_dim = json.value("local_attn_dim", c.local_attn_dim);
  c.local_attn_kernel_size = json.value("local_attn_kernel_size", c.local_attn_kernel_size);
  c.attn_rnn_dim = json.value("attn_rnn_dim", c.attn_rnn_dim);
  c.dec_rnn_dim = json.value("dec_rnn_dim", c.dec_rnn_dim);
  c.speaker_dim = json.value("speaker_dim", c.speaker_dim);
  const nlohmann::json& speakers = json.at("speakers_map");
  // An array of pairs would convert to a map as well; only an object is a map here.
  if (!speakers.is_object()) {
    throw nlohmann::json::type_error::create(302, std::string("type must be object, but is ") + speakers.type_name(),
                                             &speakers);
  }
  c.speakers_map = speakers.get<std::map<std::string, int>>();
  c.reduction_factor = json.value("reduction_factor", c.reduction_factor);
  c.alphabet = json.value("alphabet", c.alphabet);
  c.limit_per_symbol = json.value("limit_per_symbol", c.limit_per_symbol);
  c.chunk_size = json.value("chunk_size", c.chunk_size);
  c.sr = json.value("sr", c.sr);
  c.use_postnet = json.value("use_postnet", c.use_postnet);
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
