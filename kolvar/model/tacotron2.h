#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kolvar/io/model_reader.h"
#include "kolvar/io/parameter_dict.h"
#include "kolvar/layers/embedding.h"
#include "kolvar/model/tacotron2_config.h"
#include "kolvar/model/tacotron2_decoder.h"
#include "kolvar/model/tacotron2_encoder.h"
#include "kolvar/model/tacotron2_postnet.h"

namespace tts::model {

// The acoustic model: symbol ids to mel frames, one chunk of decoder steps
// at a time. Immutable once loaded; every sentence's state lives in the
// Tacotron2DecoderState the caller holds, so streams may share the model.
class Tacotron2 {
 public:
  // Reads directory + "/config.json" (name "acoustic") and
  // "/model.safetensors"; a complete model or TTSException (the reader's
  // own std::runtime_error when a file cannot be read). The weights are read
  // before the model is built, and a width they do not back is refused
  // first (check_tacotron2_weight_shapes), so a lying size costs nothing.
  static std::shared_ptr<Tacotron2> load(const io::ModelReader& reader, const std::string& directory);

  // TTSException naming the first setting that cannot work (Tacotron2Config::validate).
  // Allocates every layer at the configured widths: for trusted settings only.
  explicit Tacotron2(const Tacotron2Config& config);
  // Binds every weight; "Incompatible model." when the file holds more.
  void load_weights(io::ParameterDict& parameters);

  // A fresh state for `ids` (at least one). The speaker is looked up only
  // when the model embeds speakers: TTSException "Speaker not found".
  Tacotron2DecoderState encode(const std::vector<int>& ids, const std::string& speaker) const;
  // Up to chunk_size steps: [steps r x in_dim] frames, postnet added when
  // configured; sets s.finished when the gate passes 0.5 or the budget ends.
  // Does not look at s.finished.
  layers::Matrix decode_chunk(Tacotron2DecoderState& s) const;

  // Names of "speakers_map" by ascending id.
  std::vector<std::string> speakers() const;
  bool has_speaker(const std::string& name) const { return config_.speakers_map.count(name) != 0; }
  int sample_rate() const { return config_.sr; }
  const Tacotron2Config& config() const { return config_; }
  const Tacotron2Decoder& decoder() const { return *decoder_; }

 private:
  Tacotron2Config config_;
  std::shared_ptr<layers::Embedding> embedding_;
  std::shared_ptr<Tacotron2Encoder> encoder_;
  std::shared_ptr<layers::Embedding> speaker_embedding_;  // only with speaker_dim
  std::shared_ptr<Tacotron2Decoder> decoder_;
  std::shared_ptr<Tacotron2Postnet> postnet_;  // only with use_postnet
};

}  // namespace tts::model
