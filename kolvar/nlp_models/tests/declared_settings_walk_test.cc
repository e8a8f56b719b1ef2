// Every declared numeric key of the text models, walked with hostile values.

#include <gtest/gtest.h>

#include "kolvar/io/tests/declared_setting_walk.h"
#include "kolvar/nlp_models/bert_config.h"
#include "kolvar/nlp_models/bert_for_token_classification.h"
#include "kolvar/nlp_models/bert_tokenizer.h"
#include "kolvar/nlp_models/phonemizer.h"
#include "kolvar/nlp_models/phonemizer_config.h"
#include "kolvar/nlp_models/stress_lstm.h"
#include "kolvar/nlp_models/stress_lstm_config.h"

namespace tts::model {
namespace {

std::string fixture(const std::string& name) { return std::string(SONARO_TEST_DATA_DIR) + "/" + name; }

TEST(DeclaredSettingsWalk, EveryTextModelKeyIsRefusedByNameOrLoadsWithinBounds) {
  // Each entry pairs a fixture directory with its declared settings and the loader that reads
  // them. The lists come from the models' own settings functions, so a key added there reaches the
  // walk without an edit here, while a new model needs its own entry.
  const io::testing::WalkedModel models[] = {
      {fixture("stress_small"), StressLSTMConfig::settings(),
       [](const io::ModelReader& reader, const std::string& dir) { StressLSTM::load(reader, dir); }},
      {fixture("g2p_small"), PhonemizerConfig::settings(),
       [](const io::ModelReader& reader, const std::string& dir) { Phonemizer::load(reader, dir); }},
      {fixture("homograph_small"), bert_settings(),
       [](const io::ModelReader& reader, const std::string& dir) { BertForTokenClassification::load(reader, dir); }},
      {fixture("homograph_small"), nlp::bert_tokenizer_settings(),
       [](const io::ModelReader& reader, const std::string& dir) {
         // Only the tokenizer's parser runs here, no weights are loaded. homograph_small is listed
         // twice because its tokenizer settings live in tokenizer.json, which the last field
         // names; the other entries leave that field at its default.
         nlp::parse_bert_tokenizer_config(reader.read(dir + "/tokenizer.json"));
       },
       "tokenizer.json"},
  };
  for (const auto& model : models) io::testing::walk_declared_settings(model);
}

}  // namespace
}  // namespace tts::model
