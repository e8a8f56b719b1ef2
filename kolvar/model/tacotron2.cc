/*
 * Builds the acoustic model from its settings and weights, then turns symbol ids into mel frames.
 * Synthesis calls encode once per sentence, then passes the returned state to decode_chunk until
 * s.finished is set. Attention memory and step budget travel in that state, while the layers and
 * config_ are only read. Optional parts are null pointers when their setting is off, and each use
 * tests for that.
 */
#include "kolvar/model/tacotron2.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "kolvar/io/component_config.h"
#include "kolvar/io/safetensors.h"
#include "kolvar/io/tts_exception.h"
#include "kolvar/model/tacotron2_weight_shapes.h"

namespace tts::model {

namespace {
// Returns the reference it was given, so it can wrap an argument in an initializer list; the
// result lives no longer than that argument.
const Tacotron2Config& validated(const Tacotron2Config& config) {
  const std::string problem = config.validate();
  if (!problem.empty()) throw TTSException(problem);
  return config;
}

}  // namespace

std::shared_ptr<Tacotron2> Tacotron2::load(const io::ModelReader& reader, const std::string& directory) {
  const io::JsonDocument document = io::read_component_config(reader, directory + "/config.json", "acoustic");
  const nlohmann::json& json = *document;
  Tacotron2Config config;
  // The file is applied over a default-constructed config, so an optional key that is absent keeps
  // the default from the struct.
  io::rethrow_json_errors([&] { Tacotron2Config::from_json(json, config); });
  // A broken setting is named before the weights are read.
  const Tacotron2Config& settings = validated(config);
  io::ParameterDict parameters = io::read_safetensors(reader, directory + "/model.safetensors");
  // Widths come from a few bytes of text: each must be backed by the
  // weights before a layer of that width is allocated.
  check_tacotron2_weight_shapes(settings, parameters);
  std::shared_ptr<Tacotron2> model;
  try {
    model = std::make_shared<Tacotron2>(config);
  } catch (const std::invalid_argument& e) {
    // Layer sizes out of range are a property of this model's file.
    throw TTSException(e.what());
  }
  // If binding throws, the local pointer is dropped, so a caller never receives a model with only
  // some weights bound.
  model->load_weights(parameters);
  return model;
}

// config_ is declared before the layer pointers, so a bad setting throws before anything is
// allocated.
Tacotron2::Tacotron2(const Tacotron2Config& config) : config_(validated(config)) {
  const int speakers = static_cast<int>(config_.speakers_map.size());
  // The sum is taken in 64 bits so that it cannot wrap before the check. With emb_dim 512 and
  // speaker_dim 64 it is 576, the column count encode gives s.memory.
  const int memory_dim = static_cast<int>(layers::checked_size(int64_t{config_.emb_dim} + config_.speaker_dim));
  embedding_ = std::make_shared<layers::Embedding>(static_cast<int>(config_.alphabet.size()), config_.emb_dim);
  encoder_ = std::make_shared<Tacotron2Encoder>(config_.emb_dim, kTacotron2EncoderConvolutions, config_.norm);
  // With speaker_dim 0 the pointer stays null, which is how encode and load_weights know to skip
  // the speaker.
  if (config_.speaker_dim != 0) speaker_embedding_ = std::make_shared<layers::Embedding>(speakers, config_.speaker_dim);
  decoder_ = std::make_shared<Tacotron2Decoder>(config_.in_dim, memory_dim, config_.attn_rnn_dim, config_.attn_dim,
                                                config_.dec_rnn_dim, config_.local_attn_dim,
                                                config_.local_attn_kernel_size, config_.reduction_factor,
                                                config_.prenet_dim, config_.prenet_dropout,
                                                config_.prenet_force_dropout);
  if (config_.use_postnet) postnet_ = std::make_shared<Tacotron2Postnet>(config_.in_dim, config_.emb_dim, config_.norm);
}

void Tacotron2::load_weights(io::ParameterDict& parameters) {
  embedding_->load(parameters, "emb.");
  encoder_->load(parameters);
  if (speaker_embedding_) speaker_embedding_->load(parameters, "speaker_emb.");
  decoder_->load(parameters);
  if (postnet_) postnet_->load(parameters);
  // This has to come last, once every layer has claimed its weights. Speaker weights in a file
  // whose speaker_dim is 0 are claimed by nobody and end here.
  if (!parameters.all_used()) throw TTSException("Incompatible model.");
}

Tacotron2DecoderState Tacotron2::encode(const std::vector<int>& ids, const std::string& speaker) const {
  if (ids.empty()) throw TTSException("No symbols to encode.");
  Tacotron2DecoderState s = decoder_->init_state(static_cast<int>(ids.size()));
  const layers::Matrix encoded =
      encoder_->forward(embedding_->forward(Eigen::Map<const layers::IntVector>(ids.data(), ids.size())));
  if (speaker_embedding_) {
    const auto it = config_.speakers_map.find(speaker);
    if (it == config_.speakers_map.end()) throw TTSException("Speaker not found");
    // The id needs no range check here: validate() has already held it below the number of
    // embedding rows.
    const layers::Matrix row = speaker_embedding_->forward(layers::IntVector::Constant(1, it->second));
    s.memory.resize(encoded.rows(), encoded.cols() + row.cols());
    // Every symbol row gets the same speaker row appended: 7 symbols with widths 512 and 64 give a
    // 7 x 576 memory.
    s.memory << encoded, row.replicate(encoded.rows(), 1);
  } else {
    s.memory = encoded;
  }
  // Needs the finished memory, speaker columns included, because the attention's memory layer is
  // built for the joined width.
  s.processed_memory = decoder_->attention().process_memory(s.memory);
  // Widened before multiplying, so a long input cannot overflow int. 12 ids at the default 10 give
  // 120.
  s.remaining_steps = static_cast<int64_t>(ids.size()) * config_.limit_per_symbol;
  return s;
}

layers::Matrix Tacotron2::decode_chunk(Tacotron2DecoderState& s) const {
  const int r = config_.reduction_factor;
  // The budget may end the chunk early; a spent budget still runs one step.
  const int64_t steps = std::min<int64_t>(config_.chunk_size, std::max<int64_t>(s.remaining_steps + 1, 1));
  // Sized for the most steps this call can run. With 5 remaining and chunk_size 20 that is 6, as
  // the sixth step takes the counter to -1, which sets s.finished below.
  layers::Matrix frames(steps * r, config_.in_dim);
  Eigen::Index rows = 0;
  for (int64_t i = 0; i < steps; ++i) {
    const auto [gate, step_frames] = decoder_->step(s);
    frames.middleRows(rows, r) = step_frames;
    rows += r;
    --s.remaining_steps;
    // NaN compares false, so a broken gate ends only through the budget.
    if (gate > 0.5f || s.remaining_steps < 0) {
      s.finished = true;
      break;
    }
  }
  // Cuts off rows no step has filled: a gate that fires on step 3 of 20 with r = 2 keeps 6 of 40
  // rows.
  frames.conservativeResize(rows, Eigen::NoChange);
  // The postnet sees this chunk alone, and its output is a correction added to the decoder's
  // frames.
  if (postnet_) frames += postnet_->forward(frames);
  return frames;
}

std::vector<std::string> Tacotron2::speakers() const {
  std::vector<std::pair<int, std::string>> by_id;
  for (const auto& [name, id] : config_.speakers_map) by_id.emplace_back(id, name);
  // The map iterates by name, so a stable sort leaves names that share an id in alphabetical
  // order.
  std::stable_sort(by_id.begin(), by_id.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> names;
  for (auto& entry : by_id) names.push_back(std::move(entry.second));
  return names;
}

}  // namespace tts::model
