// The homograph processor on a toy model whose classifier bias alone picks
// the reading (homograph_toy/: зам+ок for замок, мук+а for мука, the only
// label for замоки) and on a random model whose choices PyTorch made
// (homograph_small/, homograph_cases.json, where one case reads the same
// word two ways by its context; homograph_pieces_*.json, the same model
// with every homograph cut in two pieces); all from
// tools/kolvar/make_text_model_fixtures.py.

#include <stdexcept>

#include <gtest/gtest.h>

#include "kolvar/io/tts_exception.h"
#include "kolvar/nlp_models/homograph_processor.h"
#include "kolvar/nlp_models/text_processor_factory.h"
#include "text_model_fixture.h"

namespace tts::nlp {
namespace {

using testing::config_with;
using testing::error_of;
using testing::fixture_reader;
using testing::read_json;
using testing::scratch_copy;

TEST(HomographProcessorTest, ToyModelPicksTheBiasedReading) {
  const auto processor = create_text_processor(fixture_reader(), "homograph_toy");
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"Старый Замок стоит.", "Старый зам+ок стоит."},
      {"", ""},
      {"Нет ничего такого.", "Нет ничего такого."},
      {"замок", "зам+ок"},                 // whole text
      {"ЗАМОК и мука", "зам+ок и мук+а"},  // case-blind match, label's own spelling
      {"замок1 замок- замок, (замок)", "зам+ок1 зам+ок- зам+ок, (зам+ок)"},
      {"зазамок замокб", "зазамок замокб"},            // inside longer words
      {"замоки", "зам+оки"},                           // longest plain word first
      {"замокия", "замокия"},                          // longest is not whole: the shorter is not tried
      {"замок+ замок\u0301", "зам+ок+ зам+ок\u0301"},  // "+" and marks are no letters
      {"x замок\tмука\n", "x зам+ок\tмук+а\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(processor->process(c.text), c.expected) << c.text;
}

TEST(HomographProcessorTest, RandomModelMatchesTorch) {
  const auto processor = HomographProcessor::load(fixture_reader(), "homograph_small");
  const nlohmann::json cases = read_json("homograph_cases.json");
  for (const auto& c : cases) EXPECT_EQ(processor->process(c.at("text")), c.at("expected").get<std::string>());
}

// Under homograph_pieces_tokenizer.json every homograph is two pieces, and
// in at least one case of homograph_pieces_cases.json its second piece's
// logits would pick the other reading.
TEST(HomographProcessorTest, OnlyAHomographsFirstPieceDecides) {
  const io::DirectoryModelReader reader = fixture_reader();
  auto tokenizer =
      std::make_shared<BertTokenizer>(parse_bert_tokenizer_config(reader.read("homograph_pieces_tokenizer.json")));
  ASSERT_EQ(tokenizer->tokenize({"замок"}).pieces.size(), 4u);
  const HomographProcessor processor(tokenizer, model::BertForTokenClassification::load(reader, "homograph_small"));
  for (const auto& c : read_json("homograph_pieces_cases.json")) {
    EXPECT_EQ(processor.process(c.at("text")), c.at("expected").get<std::string>()) << c.at("text");
  }
}

TEST(HomographProcessorTest, FailuresLeaveTheProcessorUsable) {
  const auto processor = HomographProcessor::load(fixture_reader(), "homograph_toy");
  EXPECT_EQ(error_of([&] { processor->process("замок \xFF"); }), "Invalid UTF-8 sequence");
  // More pieces than the model has positions.
  std::string long_text;
  for (int i = 0; i < 30; ++i) long_text += "замок ";
  EXPECT_THROW(processor->process(long_text), TTSException);
  EXPECT_EQ(processor->process("замок"), "зам+ок");
}

TEST(HomographProcessorTest, ModelRunsOnlyForHomographs) {
  // A model that fails on every forward pass shows when one is made.
  const auto reader = scratch_copy("homograph_toy", "homograph_relu", "config.json",
                                   config_with("homograph_toy", "hidden_act", "relu"));
  const auto processor = HomographProcessor::load(reader, "homograph_relu");
  EXPECT_EQ(processor->process("Нет замков, зазамок."), "Нет замков, зазамок.");
  EXPECT_EQ(processor->process(""), "");
  EXPECT_EQ(error_of([&] { processor->process("Старый замок."); }), "Unsupported activation function: relu");
  EXPECT_EQ(processor->process("мукомол"), "мукомол");
}

TEST(HomographProcessorTest, LoadFailures) {
  const nlohmann::json removed = nlohmann::json::value_t::discarded;
  struct Case {
    std::string file;
    std::string key;
    nlohmann::json value;
    std::string error;
  };
  nlohmann::json beyond = testing::read_json("homograph_toy/tokenizer.json").at("vocab");
  beyond["!"] = 25;  // one past the 25 rows of the word embedding
  nlohmann::json negative = beyond;
  negative["!"] = -1;
  const Case cases[] = {
      {"tokenizer.json", "name", "roberta", "Incompatible model name."},
      {"config.json", "name", removed, "Incompatible model name."},
      // Piece ids index the word embedding: one beyond it would fail every sentence that uses it.
      {"tokenizer.json", "vocab", beyond,
       "\"vocab\" id 25 of \"!\" in tokenizer.json is outside the 25 rows of \"vocab_size\"."},
      {"tokenizer.json", "vocab", negative,
       "\"vocab\" id -1 of \"!\" in tokenizer.json is outside the 25 rows of \"vocab_size\"."},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string dir = "homograph" + std::to_string(n++);
    const auto reader =
        scratch_copy("homograph_toy", dir, c.file, config_with("homograph_toy", c.key, c.value, c.file));
    EXPECT_EQ(error_of([&] { HomographProcessor::load(reader, dir); }), c.error) << c.file;
  }
  const auto missing = scratch_copy("homograph_toy", "notokenizer");
  std::filesystem::remove("notokenizer/tokenizer.json");
  EXPECT_EQ(error_of([&] { HomographProcessor::load(missing, "notokenizer"); }),
            "notokenizer/tokenizer.json does not exist");
}

TEST(HomographProcessorTest, LabelsMustBeUtf8) {
  const std::string text = testing::read_json("homograph_toy/config.json").dump();
  model::BertConfig config = model::parse_bert_config({text.begin(), text.end()});
  config.id2label = {{"0", "з+амок"}, {"1", "\xD0"}};
  auto tokenizer = std::make_shared<BertTokenizer>(BertTokenizerConfig{});
  auto model = std::make_shared<model::BertForTokenClassification>(config);
  EXPECT_EQ(error_of([&] { HomographProcessor(tokenizer, model); }), "Invalid UTF-8 sequence");
}

}  // namespace
}  // namespace tts::nlp
