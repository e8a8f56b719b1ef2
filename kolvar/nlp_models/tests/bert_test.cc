// The BERT token classifier against a hand-written PyTorch module with the
// same weight names (homograph_small/ and bert_io.safetensors from
// tools/kolvar/make_text_model_fixtures.py), and its load-time checks.

#include <stdexcept>

#include <gtest/gtest.h>

#include "kolvar/io/tts_exception.h"
#include "kolvar/nlp_models/bert_for_token_classification.h"
#include "sonaro/core/tests/allocation_counter.h"
#include "text_model_fixture.h"

namespace tts::model {
namespace {

using nlp::testing::config_with;
using nlp::testing::error_of;
using nlp::testing::expect_config_errors;
using nlp::testing::fixture_reader;
using nlp::testing::kRemoved;
using nlp::testing::read_tensors;
using nlp::testing::scratch_copy;

layers::Matrix row_major(const io::Tensor& t) {
  layers::Matrix m(t.shape.at(0), t.shape.at(1));
  for (Eigen::Index i = 0; i < m.rows(); ++i) {
    for (Eigen::Index j = 0; j < m.cols(); ++j) m(i, j) = t.data.at(i * m.cols() + j);
  }
  return m;
}

TEST(BertForTokenClassificationTest, MatchesTorch) {
  // The model file also holds a pooler no layer asks for: it is ignored.
  const auto model = BertForTokenClassification::load(fixture_reader(), "homograph_small");
  io::ParameterDict io = read_tensors("bert_io.safetensors");
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const io::Tensor& ids_tensor = io.get("ids_" + std::to_string(i));
    std::vector<int> ids(ids_tensor.data.begin(), ids_tensor.data.end());
    const layers::Matrix expected = row_major(io.get("logits_" + std::to_string(i)));
    const layers::Matrix logits = model->forward(ids);
    ASSERT_EQ(logits.rows(), expected.rows());
    ASSERT_EQ(logits.cols(), 5);
    EXPECT_LE((logits - expected).cwiseAbs().maxCoeff(), 2e-5f);
  }
  ASSERT_EQ(model->id2label().size(), 5u);
  EXPECT_EQ(model->id2label().at(1), "зам+ок");
}

TEST(BertForTokenClassificationTest, MorePiecesThanPositionsAreRefused) {
  const auto model = BertForTokenClassification::load(fixture_reader(), "homograph_small");
  const std::vector<int> ids(25, 4);  // the table has 24 positions
  EXPECT_EQ(error_of([&] { model->forward(ids); }), "Text too long for the homograph model: 25 pieces, at most 24.");
  EXPECT_EQ(model->forward(std::vector<int>(24, 4)).rows(), 24);
  EXPECT_THROW(model->forward({2, 99, 3}), std::invalid_argument);  // no such word row
}

TEST(BertForTokenClassificationTest, ConfigurationChecks) {
  expect_config_errors(
      "homograph_small",
      {
          {"name", "Bert", "Incompatible model name."},
          {"name", kRemoved, "Incompatible model name."},
          {"hidden_size", kRemoved, "[json.exception.out_of_range.403] key 'hidden_size' not found"},
          {"hidden_act", 3, "[json.exception.type_error.302] type must be string, but is number"},
          {"layer_norm_eps", "small", "[json.exception.type_error.302] type must be number, but is string"},
          {"id2label", {{"0", 1}}, "[json.exception.type_error.302] type must be string, but is number"},
          {"num_attention_heads", 0, "Invalid \"num_attention_heads\" 0: must be an integer from 1 to 256."},
          // Label ids index the classifier's columns: each of 0 .. L - 1 exactly once.
          {"id2label", {{"0", "a"}, {"2", "b"}}, "\"id2label\" must hold each label id from 0 to 2 - 1 exactly once."},
          {"id2label", {{"0", "a"}, {"-1", "b"}}, "\"id2label\" must hold each label id from 0 to 2 - 1 exactly once."},
          {"id2label", {{"0", "a"}, {"00", "b"}}, "\"id2label\" must hold each label id from 0 to 2 - 1 exactly once."},
          // An id is one whole number as the key writes it.
          {"id2label", {{"x", "a"}}, "Invalid label id \"x\" in \"id2label\": must be an integer from 0 to 1 - 1."},
          {"id2label", {{"0", "a"}, {"1x", "b"}},
           "Invalid label id \"1x\" in \"id2label\": must be an integer from 0 to 2 - 1."},
          {"id2label", {{"0", "a"}, {"1.5", "b"}},
           "Invalid label id \"1.5\" in \"id2label\": must be an integer from 0 to 2 - 1."},
          {"id2label", {{"0", "a"}, {"99999999999", "b"}},
           "Invalid label id \"99999999999\" in \"id2label\": must be an integer from 0 to 2 - 1."},
          {"id2label", nullptr, ""},
          {"id2label", kRemoved, ""},
          {"position_embedding_type", "relative_key", "ok"},
          // Sizes are refused with their key before a table of them is allocated.
          {"num_hidden_layers", -1, "Invalid \"num_hidden_layers\" -1: must be an integer from 0 to 256."},
          {"intermediate_size", -3, "Invalid \"intermediate_size\" -3: must be an integer from 1 to 32768."},
          {"hidden_size", 100000, "Invalid \"hidden_size\" 100000: must be an integer from 1 to 8192."},
          {"vocab_size", 300000000, "Invalid \"vocab_size\" 300000000: must be an integer from 1 to 1048576."},
          {"vocab_size", 1048576, "Tensor shape mismatch"},
          {"max_position_embeddings", 2147483647, "Invalid \"max_position_embeddings\" 2147483647: must be an integer from 1 to 65536."},
      },
      [](const io::ModelReader& reader, const std::string& dir) { BertForTokenClassification::load(reader, dir); });
}

TEST(BertForTokenClassificationTest, ActivationIsCheckedOnUse) {
  const auto reader =
      scratch_copy("homograph_small", "relu", "config.json", config_with("homograph_small", "hidden_act", "relu"));
  const auto model = BertForTokenClassification::load(reader, "relu");
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(error_of([&] { model->forward({2, 3}); }), "Unsupported activation function: relu");
  }
  // Without encoder layers the activation is never reached.
  nlohmann::json config = nlohmann::json::parse(config_with("homograph_small", "hidden_act", "relu"));
  config["num_hidden_layers"] = 0;
  const auto flat_reader = scratch_copy("homograph_small", "flat", "config.json", config.dump());
  // The file's encoder tensors are left over, which this loader allows.
  EXPECT_EQ(BertForTokenClassification::load(flat_reader, "flat")->forward({2, 3}).rows(), 2);
}

// "num_hidden_layers" is a few bytes of configuration: layers the weights do
// not hold must not be built before the first missing one is noticed.
TEST(BertForTokenClassificationTest, LayerCountBeyondTheWeightsFailsBeforeBuildingTheLayers) {
  const auto reader = scratch_copy("homograph_small", "deep", "config.json",
                                   config_with("homograph_small", "num_hidden_layers", 256));
  const uint64_t before = sonaro::testing::allocation_count();
  EXPECT_EQ(error_of([&] { BertForTokenClassification::load(reader, "deep"); }), "Parameter not found.");
  // The file's two layers take some hundreds of allocations; 256 layers, tens of thousands.
  EXPECT_LT(sonaro::testing::allocation_count() - before, 20000u);
}

// A table size the weights file does not back is refused with its setting
// before a table of that size is allocated.
TEST(BertForTokenClassificationTest, UnbackedTableSizesFailBeforeAllocating) {
  struct Case {
    const char* key;
    int value;
    const char* message;
  };
  const Case cases[] = {
      {"vocab_size", 10000,
       "\"bert.embeddings.word_embeddings.weight\": the weights file holds [25,8], \"vocab_size\" 10000 makes "
       "[10000,8]."},
      {"hidden_size", 4096,
       "\"bert.embeddings.word_embeddings.weight\": the weights file holds [25,8], \"hidden_size\" 4096 makes "
       "[25,4096]."},
      {"max_position_embeddings", 5000,
       "\"bert.embeddings.position_embeddings.weight\": the weights file holds [24,8], "
       "\"max_position_embeddings\" 5000 makes [5000,8]."},
      {"type_vocab_size", 1000,
       "\"bert.embeddings.token_type_embeddings.weight\": the weights file holds [2,8], \"type_vocab_size\" 1000 "
       "makes [1000,8]."},
      {"intermediate_size", 32768,
       "\"bert.encoder.layer.0.intermediate.dense.weight\": the weights file holds [12,8], \"intermediate_size\" "
       "32768 makes [32768,8]."},
  };
  for (const Case& c : cases) {
    const std::string dir = std::string("unbacked_") + c.key;
    const auto reader = scratch_copy("homograph_small", dir, "config.json", config_with("homograph_small", c.key, c.value));
    const uint64_t before = sonaro::testing::large_allocation_count_of_this_thread();
    const std::string error = error_of([&] { BertForTokenClassification::load(reader, dir); });
    EXPECT_EQ(sonaro::testing::large_allocation_count_of_this_thread() - before, 0u) << c.key;
    EXPECT_EQ(error, std::string("Tensor shape mismatch in ") + c.message);
  }
}

TEST(BertForTokenClassificationTest, WeightsMustMatchTheConfiguration) {
  // bert_missing lacks one LayerNorm bias of the last layer.
  EXPECT_EQ(error_of([] { BertForTokenClassification::load(fixture_reader(), "bert_missing"); }),
            "Parameter not found.");
  nlohmann::json config =
      nlohmann::json::parse(config_with("homograph_small", "id2label", {{"0", "a"}, {"1", "b"}, {"2", "c"}}));
  const auto reader = scratch_copy("homograph_small", "short", "config.json", config.dump());
  EXPECT_EQ(error_of([&] { BertForTokenClassification::load(reader, "short"); }),
            "Tensor shape mismatch [8,5] != [8,3].");
}

}  // namespace
}  // namespace tts::model
