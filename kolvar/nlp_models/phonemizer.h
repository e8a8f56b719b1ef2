#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kolvar/io/model_reader.h"
#include "kolvar/nlp/vocabulary.h"
#include "kolvar/nlp_models/phonemizer_config.h"
#include "kolvar/nlp_models/phonemizer_network.h"

namespace tts::model {

// Rewrites every maximal run of input-dictionary symbols with the symbols
// the network decodes for it; everything else is copied. Immutable after
// loading; the same word always gives the same output.
class Phonemizer {
 public:
  // TTSException for a configuration that validate() refuses.
  explicit Phonemizer(PhonemizerConfig config);

  // dir + "/config.json" (name "g2p") and dir + "/model.safetensors"; every
  // tensor of the file must be used ("Incompatible model.").
  static std::shared_ptr<Phonemizer> load(const io::ModelReader& reader, const std::string& dir);
  void load_weights(io::ParameterDict& dict);

  std::string convert(const std::string& text) const;
  // The output symbols of one run (at least one input id) as one text.
  std::string phonemize(const std::vector<int>& run) const;
  // Greedy decoding of framed input ids: stops before "<end>" or after
  // 5 x input length outputs, whichever comes first; "<end>" is not returned.
  std::vector<int> predict(const std::vector<int>& input) const;

 private:
  PhonemizerConfig config_;
  nlp::Vocabulary<std::string> in_vocabulary_;
  nlp::Vocabulary<std::string> out_vocabulary_;
  std::string start_marker_ = "<start>";
  std::string end_marker_ = "<end>";
  int in_start_, in_end_, out_start_, out_end_;
  std::shared_ptr<PhonemizerEncoder> encoder_;
  std::shared_ptr<layers::Linear> k_;
  std::shared_ptr<PhonemizerDecoder> decoder_;
};

}  // namespace tts::model
