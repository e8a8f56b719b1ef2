// The stress model against a hand-written PyTorch module with the model
// files' weight names (stress_small/, stress_cases.json), and two models
// whose scores ignore the letters: stress_flat_positive/ (every score 1) and
// stress_flat_zero/ (every score 0). All from
// tools/kolvar/make_text_model_fixtures.py.

#include <gtest/gtest.h>

#include "kolvar/io/tts_exception.h"
#include "kolvar/nlp_models/stress_lstm.h"
#include "kolvar/nlp_models/text_processor_factory.h"
#include "text_model_fixture.h"

namespace tts::model {
namespace {

using nlp::testing::config_with;
using nlp::testing::error_of;
using nlp::testing::expect_config_errors;
using nlp::testing::fixture_reader;
using nlp::testing::kRemoved;
using nlp::testing::read_json;
using nlp::testing::scratch_copy;

TEST(StressLSTMTest, MatchesTorch) {
  const auto processor = nlp::create_text_processor(fixture_reader(), "stress_small");
  const auto cased_reader =
      scratch_copy("stress_small", "stress_cased", "config.json", config_with("stress_small", "lower_case", false));
  const auto cased = StressLSTM::load(cased_reader, "stress_cased");
  const nlohmann::json cases = read_json("stress_cases.json");
  for (const auto& c : cases) {
    const std::string text = c.at("text");
    EXPECT_EQ(processor->process(text), c.at("lower").get<std::string>()) << text;
    EXPECT_EQ(cased->process(text), c.at("cased").get<std::string>()) << text;
  }
}

TEST(StressLSTMTest, MarkRules) {
  const auto positive = StressLSTM::load(fixture_reader(), "stress_flat_positive");
  const auto zero = StressLSTM::load(fixture_reader(), "stress_flat_zero");
  struct Case {
    std::string text;
    std::string first_vowel;
    std::string unmarked;
  };
  const Case cases[] = {
      {"", "", ""},
      {"молоко", "м+олоко", "молоко"},  // equal scores: the first vowel
      {"Взгляд, СТРАУС!", "взгл+яд, стр+аус!", "взгляд, страус!"},
      {"брр тсс", "брр тсс", "брр тсс"},  // no vowel, no mark
      {"мол+око", "мол+око", "мол+око"},  // already marked
      {" + ", " + ", " + "},
      {"...!? 12", "...!? 12", "...!? 12"},
      {"домé", "д+омé", "домé"},  // a letter outside in_vocab ends the word
  };
  for (const Case& c : cases) {
    EXPECT_EQ(positive->process(c.text), c.first_vowel) << c.text;
    EXPECT_EQ(zero->process(c.text), c.unmarked) << c.text;
  }
  EXPECT_EQ(error_of([&] { positive->process("д\xFF"); }), "Invalid UTF-8 sequence");
}

TEST(StressLSTMTest, LoadFailures) {
  nlohmann::json shifted = read_json("stress_small/config.json").at("in_vocab");
  shifted["а"] = 33;  // one past the 33 rows of the embedding
  nlohmann::json negative = read_json("stress_small/config.json").at("in_vocab");
  negative["б"] = -1;
  nlohmann::json out_negative = read_json("stress_small/config.json").at("out_vocab");
  out_negative["в"] = -1;
  nlohmann::json out_huge = out_negative;
  out_huge["в"] = 1000000000;
  expect_config_errors(
      "stress_small",
      {
          {"name", "Stress", "Incompatible model name."},
          {"name", kRemoved, "Incompatible model name."},
          {"in_vocab", nullptr, "[json.exception.type_error.302] type must be object, but is null"},
          {"emb_dim", "6", "[json.exception.type_error.302] type must be number, but is string"},
          // The mark's id is one past the largest letter id: an empty map has none.
          {"in_vocab", kRemoved, "\"in_vocab\" must list the model's letters."},
          {"in_vocab", nlohmann::json::object(), "\"in_vocab\" must list the model's letters."},
          // in_vocab ids index the embedding.
          {"in_vocab", shifted,
           "\"in_vocab\" id 33 of \"а\" is outside the 33 letters of \"vowels\" and \"consonats\"."},
          {"in_vocab", negative,
           "\"in_vocab\" id -1 of \"б\" is outside the 33 letters of \"vowels\" and \"consonats\"."},
          // out_vocab ids decode the same letters: one outside them would drop its letter from the text.
          {"out_vocab", out_negative,
           "\"out_vocab\" id -1 of \"в\" is outside the 33 letters of \"vowels\" and \"consonats\"."},
          {"out_vocab", out_huge,
           "\"out_vocab\" id 1000000000 of \"в\" is outside the 33 letters of \"vowels\" and \"consonats\"."},
          {"emb_dim", 4, "Tensor shape mismatch"},
          {"emb_dim", 0, "Invalid \"emb_dim\" 0: must be an integer from 1 to 4096."},
          {"layers", -1, "Invalid \"layers\" -1: must be an integer from 1 to 64."},
          {"emb_dim", 1073741824, "Invalid \"emb_dim\" 1073741824: must be an integer from 1 to 4096."},
          {"layers", 100000000, "Invalid \"layers\" 100000000: must be an integer from 1 to 64."},
          {"emb_dim", 4096,
           "Tensor shape mismatch in \"emb.weight\": the weights file holds [33,6], \"emb_dim\" 4096 makes [33,4096]."},
          // A count the weights do not hold is refused before its layers are
          // made (a million took 3 GB and seconds before the weights said so).
          {"layers", 1000000, "Invalid \"layers\" 1000000: must be an integer from 1 to 64."},
          {"layers", 64, "\"layers\" 64 is more than the weights file holds: it has no \"rnn.weight_ih_l63\"."},
          {"layers", 3, "\"layers\" 3 is more than the weights file holds: it has no \"rnn.weight_ih_l2\"."},
          {"layers", 1, "\"layers\" 1 is fewer than the weights file holds."},
          {"in_vocab", {{"а", 0}, {"+", 2147483647}}, "\"in_vocab\" id of \"+\" leaves no id for the stress mark."},
      },
      [](const io::ModelReader& reader, const std::string& dir) { StressLSTM::load(reader, dir); });
  EXPECT_EQ(error_of([] { StressLSTM::load(fixture_reader(), "stress_extra"); }), "Incompatible model.");
}

TEST(StressLSTMTest, ReaderFailuresPassThrough) {
  nlp::testing::expect_reader_failures_pass_through(
      "stress_small", [](const io::ModelReader& reader, const std::string& dir) { StressLSTM::load(reader, dir); });
}

}  // namespace
}  // namespace tts::model
