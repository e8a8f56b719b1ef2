// The phonemizer against a hand-written PyTorch encoder-decoder with the
// model files' weight names and its greedy decoding (g2p_small/,
// g2p_cases.json), and two models whose output layer sees only its bias:
// g2p_tie/ (two equal best symbols) and g2p_end_first/ ("<end>" best). All
// from tools/kolvar/make_text_model_fixtures.py.

#include <gtest/gtest.h>

#include "kolvar/io/tts_exception.h"
#include "kolvar/nlp_models/phonemizer.h"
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

TEST(PhonemizerTest, GreedyDecodingMatchesTorch) {
  const auto model = Phonemizer::load(fixture_reader(), "g2p_small");
  const nlohmann::json cases = read_json("g2p_cases.json");
  bool stopped_on_end = false, stopped_on_limit = false;
  for (const auto& c : cases.at("words")) {
    SCOPED_TRACE(c.at("word").get<std::string>());
    const std::vector<int> output = model->predict(c.at("input"));
    EXPECT_EQ(output, c.at("output").get<std::vector<int>>());
    EXPECT_LE(output.size(), c.at("limit").get<size_t>());
    stopped_on_end |= output.size() < c.at("limit").get<size_t>();
    stopped_on_limit |= output.size() == c.at("limit").get<size_t>();
  }
  // The fixture exercises both stop rules.
  EXPECT_TRUE(stopped_on_end);
  EXPECT_TRUE(stopped_on_limit);
}

TEST(PhonemizerTest, ConvertsRunsAndCopiesTheRest) {
  const auto model = Phonemizer::load(fixture_reader(), "g2p_small");
  const auto cased_reader =
      scratch_copy("g2p_small", "g2p_cased", "config.json", config_with("g2p_small", "lower_case", false));
  const auto cased = Phonemizer::load(cased_reader, "g2p_cased");
  const nlohmann::json cases = read_json("g2p_cases.json");
  for (const auto& c : cases.at("texts")) {
    const std::string text = c.at("text");
    EXPECT_EQ(model->convert(text), c.at("lower").get<std::string>()) << text;
    EXPECT_EQ(cased->convert(text), c.at("cased").get<std::string>()) << text;
  }
  EXPECT_EQ(model->convert(""), "");
  EXPECT_EQ(error_of([&] { model->convert("д\xFF"); }), "Invalid UTF-8 sequence");
}

TEST(PhonemizerTest, StopRules) {
  // Symbols 5 and 9 ("dʲ" and "k") share the best logit at every step: the
  // lower index wins, until the 5 x L limit (one letter framed to L = 3).
  const auto tie = Phonemizer::load(fixture_reader(), "g2p_tie");
  EXPECT_EQ(tie->predict({2, 5, 1}), std::vector<int>(15, 5));
  EXPECT_EQ(tie->convert("и, в"), "dʲdʲdʲdʲdʲdʲdʲdʲdʲdʲdʲdʲdʲdʲdʲ, dʲdʲdʲdʲdʲdʲdʲdʲdʲdʲdʲdʲdʲdʲdʲ");
  const auto end_first = Phonemizer::load(fixture_reader(), "g2p_end_first");
  EXPECT_TRUE(end_first->predict({2, 5, 6, 1}).empty());
  EXPECT_EQ(end_first->convert("дом, дым."), ", .");
}

TEST(PhonemizerTest, LoadFailures) {
  expect_config_errors("g2p_small",
                       {
                           {"name", "G2P", "Incompatible model name."},
                           {"name", kRemoved, "Incompatible model name."},
                           {"emb_dim", "8", "[json.exception.type_error.302] type must be number, but is string"},
                           {"in_dict", nullptr, "[json.exception.type_error.302] type must be array, but is null"},
                           {"lower_case", 1, "[json.exception.type_error.302] type must be boolean, but is number"},
                           // Dictionaries without the markers would frame runs with ids outside the embedding.
                           {"in_dict", {"+", "<start>", "а"}, "\"in_dict\" must hold \"<start>\" and \"<end>\"."},
                           {"out_dict", {"<start>", "a"}, "\"out_dict\" must hold \"<start>\" and \"<end>\"."},
                           {"emb_dim", 7, "\"emb_dim\" must be even and positive, not 7."},
                           {"attn_dim", 0, "Invalid \"attn_dim\" 0: must be an integer from 1 to 4096."},
                           {"emb_dim", 6, "Tensor shape mismatch"},
                           // Widths the weights do not hold, refused before layers of them are made.
                           {"emb_dim", 4096,
                            "Tensor shape mismatch in \"k.weight\": the weights file holds [4,8], \"emb_dim\" 4096 "
                            "makes [4,4096]."},
                           {"attn_dim", 4096,
                            "Tensor shape mismatch in \"k.weight\": the weights file holds [4,8], \"attn_dim\" 4096 "
                            "makes [4096,8]."},
                           {"emb_dim", 1000000, "Invalid \"emb_dim\" 1000000: must be an integer from 2 to 4096."},
                           {"attn_dim", 1000000, "Invalid \"attn_dim\" 1000000: must be an integer from 1 to 4096."},
                       },
                       [](const io::ModelReader& reader, const std::string& dir) { Phonemizer::load(reader, dir); });
  EXPECT_EQ(error_of([] { Phonemizer::load(fixture_reader(), "g2p_missing"); }), "Parameter not found.");
  EXPECT_EQ(error_of([] { Phonemizer::load(fixture_reader(), "g2p_extra"); }), "Incompatible model.");
}

TEST(PhonemizerTest, ReaderFailuresPassThrough) {
  nlp::testing::expect_reader_failures_pass_through(
      "g2p_small", [](const io::ModelReader& reader, const std::string& dir) { Phonemizer::load(reader, dir); });
}

TEST(PhonemizerTest, FactoryBuildsTheProcessor) {
  const auto reader = scratch_copy("g2p_tie", "g2p_processor", "processor_config.json", R"({"name": "S2SProcessor"})");
  const auto processor = nlp::create_text_processor(reader, "g2p_processor");
  // Lower-cased to я, one run of L = 3, 15 outputs of the winning "dʲ".
  std::string expected;
  for (int i = 0; i < 15; ++i) expected += "dʲ";
  EXPECT_EQ(processor->process("Я!"), expected + "!");
}

}  // namespace
}  // namespace tts::model
