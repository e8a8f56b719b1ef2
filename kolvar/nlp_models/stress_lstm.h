#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kolvar/io/model_reader.h"
#include "kolvar/io/parameter_dict.h"
#include "kolvar/layers/embedding.h"
#include "kolvar/layers/gru.h"
#include "kolvar/layers/linear.h"
#include "kolvar/nlp/vocabulary.h"
#include "kolvar/nlp_models/stress_lstm_config.h"

namespace tts::model {

// Marks the stressed vowel of every word with "+" before it: per letter an
// embedding, a bidirectional GRU and one score; the best positive-scoring
// vowel wins. Words already holding "+" are left as they are. Immutable
// after loading.
class StressLSTM {
 public:
  // TTSException for a configuration that validate() refuses.
  explicit StressLSTM(StressLSTMConfig config);

  // dir + "/config.json" (name "stress") and dir + "/model.safetensors";
  // every tensor of the file must be used ("Incompatible model.").
  static std::shared_ptr<StressLSTM> load(const io::ModelReader& reader, const std::string& dir);
  // Refuses an "emb_dim" or "layers" the weights do not hold before a layer
  // of that size is made (TTSException naming the tensor and the setting).
  static void check_weight_shapes(const StressLSTMConfig& config, const io::ParameterDict& dict);
  void load_weights(io::ParameterDict& dict);

  std::string process(const std::string& text) const;
  // One word of in_vocab ids, decoded through out_vocab.
  std::string stress_word(const std::vector<int>& ids) const;
  // The ids with the mark's id inserted before the chosen vowel, if any.
  std::vector<int> predict(const std::vector<int>& ids) const;

 private:
  std::shared_ptr<layers::Embedding> emb_;
  std::shared_ptr<layers::GRU> rnn_;
  std::shared_ptr<layers::Linear> linear_;
  StressLSTMConfig config_;
  nlp::Vocabulary<std::string> letter_vocabulary_;
  nlp::Vocabulary<std::string> input_vocabulary_;
  nlp::Vocabulary<std::string> output_vocabulary_;
  int stress_id_;
  std::set<int> vowel_ids_;
};

}  // namespace tts::model
