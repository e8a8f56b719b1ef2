// Every declared numeric key of the sentence tokenizer, walked with hostile
// values over the bundled voice's configuration.

#include <string>

#include <gtest/gtest.h>

#include "kolvar/io/tests/declared_setting_walk.h"
#include "kolvar/nlp/sentence_tokenizer.h"

namespace tts::nlp {
namespace {

TEST(DeclaredSettingsWalk, EverySentenceTokenizerKeyIsRefusedByNameOrLoadsWithinBounds) {
  io::testing::walk_declared_settings(
      {std::string(SONARO_SOURCE_DIR) + "/models/numbers-ru-voice/sentence_tokenizer",
       SentenceTokenizerConfig::settings(),
       [](const io::ModelReader& reader, const std::string& dir) { SentenceTokenizer::load(reader, dir); }});
}

}  // namespace
}  // namespace tts::nlp
