// Layer behaviour on small hand-made cases; every expected value is worked
// out in the comment or the table beside it.

#include <gtest/gtest.h>

#include <cmath>

#include "sonaro/core/exceptions.h"
#include "sonaro/nn/tests/nn_test_support.h"

namespace sonaro {
namespace {

using nn_test::f4_record;
using nn_test::memory_reader_t;
using rows_t = std::vector<std::vector<float>>;

iof_t reader_of(const std::string& bytes) { return std::make_shared<memory_reader_t>(bytes); }

// A failed load is recorded but the layer is still returned: ASSERT_TRUE cannot be used in a
// function that returns a value.
std::shared_ptr<nn_layer_t> loaded(int level, uint32_t type, const nn_params_t& params, const std::string& tensors) {
  auto layer = nn_test::layer_for(level, type, params);
  EXPECT_TRUE(layer->load(reader_of(tensors)));
  return layer;
}

// Builds a new network on each call, so no stream state passes from one call to the next. Tests
// that need several calls on one stream keep their own network instead.
rows_t forward(int level, const std::vector<std::shared_ptr<nn_layer_t>>& layers, rows_t input, int final = 1) {
  auto net = nn_test::network(level, layers);
  return nn_test::run(*net, *nn_test::rows_of(std::move(input)), final).data;
}

// weight [3, 5] all zero and bias [0, 1, -1]: the output is act(bias) on every row.
std::string zero_linear_3x5() { return f4_record("(3, 5)", std::vector<float>(15, 0.0f)) + f4_record("(3,)", {0, 1, -1}); }

float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

// Each test runs once per instruction-set level. The fixture holds nothing but that level, so the
// layers and networks are built inside the tests.
class LayerBehaviour : public ::testing::TestWithParam<int> {
 protected:
  int level() const { return GetParam(); }
};

TEST_P(LayerBehaviour, LinearDefaultsToSigmoidAndReadsSizesFromItsTensors) {
  auto layer = nn_test::layer_for(level(), 0, {{"size", "3"}, {"isize", "5"}});
  EXPECT_EQ(layer->activation(), 1);
  // Before load the weight has the shape size x isize, so the answers read swapped.
  EXPECT_EQ(layer->input_size(), 3);
  EXPECT_EQ(layer->output_size(), 5);
  ASSERT_TRUE(layer->load(reader_of(zero_linear_3x5())));
  EXPECT_EQ(layer->input_size(), 5);
  EXPECT_EQ(layer->output_size(), 3);
  // The type 4 layer has no parameters and so is act(NONE), which passes values through. With zero
  // weights the input 7 must not show: the rows are sigmoid of 0, 1 and -1, about 0.5, 0.731 and
  // 0.269.
  const rows_t out = forward(level(), {layer, nn_test::layer_for(level(), 4, {})}, rows_t(2, std::vector<float>(5, 7)));
  ASSERT_EQ(out.size(), 2u);
  for (const auto& row : out) {
    ASSERT_EQ(row.size(), 3u);
    EXPECT_NEAR(row[0], 0.5f, 1e-6f);
    EXPECT_NEAR(row[1], sigmoid(1), 1e-6f);
    EXPECT_NEAR(row[2], sigmoid(-1), 1e-6f);
  }
}

TEST_P(LayerBehaviour, LinearWithoutSizesTakesThemFromTheTensors) {
  auto layer = loaded(level(), 0, {{"act", "relu"}}, zero_linear_3x5());
  EXPECT_EQ(layer->input_size(), 5);
  // No size was given, so the 3 comes from the weight's first dimension and the 5 above from its
  // second. The output is relu of the bias 0, 1, -1.
  EXPECT_EQ(layer->size, 3);
  EXPECT_EQ(forward(level(), {layer}, {{1, 2, 3, 4, 5}}), (rows_t{{0, 1, 0}}));
}

TEST_P(LayerBehaviour, Sigmoid5LeavesTheAffineValuesAndReportsTheId) {
  auto layer = loaded(level(), 0, {{"act", "sigmoid5"}}, zero_linear_3x5());
  ::testing::internal::CaptureStderr();
  const rows_t out = forward(level(), {layer}, {{1, 2, 3, 4, 5}});
  // The whole captured text is compared, so the id must be reported exactly once and nothing else
  // may reach stderr during the forward call.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error ACT=8\n");
  EXPECT_EQ(out, (rows_t{{0, 1, -1}}));
}

TEST_P(LayerBehaviour, ZeroRowsGiveZeroRowsOfTheOutputWidth) {
  auto net = nn_test::network(level(), {loaded(level(), 0, {{"act", "none"}}, zero_linear_3x5())});
  dnet_forward_opts_t opts;  // dense result, so the width is visible
  // An empty matrix has no row to take a width from, so the 3 columns have to come from the layer.
  auto out = net->forward(std::make_shared<float_matrix_t>(), opts);
  EXPECT_EQ(out->kind(), MATRIX_DENSE);
  EXPECT_EQ(out->rows(), 0);
  EXPECT_EQ(out->cols(), 3);
}

TEST_P(LayerBehaviour, InputsThatDoNotFitAreRuntimeErrors) {
  const std::string bn4 = f4_record("(4,)", {1, 1, 1, 1});
  // Most cases miss the layer's width, such as 4 values for a 5-column weight; bn2d gets 6 values,
  // which 4 features do not divide. The embedding table has rows 0 to 9, so 10 is the first id
  // past its end. NaN needs its own case because both id < 0 and id >= 10 are false for it.
  const struct {
    const char* what;
    std::shared_ptr<nn_layer_t> layer;
    rows_t input;
  } cases[] = {
      {"linear", loaded(level(), 0, {}, zero_linear_3x5()), {{1, 2, 3, 4}}},
      {"ctx window", loaded(level(), 1, {{"act", "none"}, {"isize", "5"}, {"size", "3"}, {"ctx_size", "1"}, {"stride", "1"}},
                            zero_linear_3x5()),
       {{1, 2, 3, 4, 5, 6}}},
      {"splice", nn_test::layer_for(level(), 1, {{"isize", "2"}, {"size", "0"}, {"ctx_size", "3"}, {"stride", "1"}}),
       {{1, 2, 3}}},
      {"bn1d", loaded(level(), 8, {{"num_features", "4"}}, bn4 + bn4 + bn4 + bn4), {{1, 2, 3}}},
      {"layernorm", loaded(level(), 5, {{"num_features", "4"}}, bn4 + bn4), {{1, 2, 3, 4, 5}}},
      {"bn2d", loaded(level(), 9, {{"num_features", "4"}}, bn4 + bn4 + bn4 + bn4), {{1, 2, 3, 4, 5, 6}}},
      {"embedding id 10 of 10", loaded(level(), 14, {}, f4_record("(10, 2)", std::vector<float>(20, 1))), {{10}}},
      {"embedding id -1", loaded(level(), 14, {}, f4_record("(10, 2)", std::vector<float>(20, 1))), {{-1}}},
      {"embedding id NaN", loaded(level(), 14, {}, f4_record("(10, 2)", std::vector<float>(20, 1))), {{NAN}}},
  };
  for (const auto& c : cases) {
    auto net = nn_test::network(level(), {c.layer});
    net->reset();
    EXPECT_THROW(nn_test::run(*net, *nn_test::rows_of(c.input)), runtime_exception) << c.what;
  }
}

TEST_P(LayerBehaviour, LoadRefusesTensorsOfTheWrongRank) {
  const std::string vec3 = f4_record("(3,)", {1, 2, 3});
  const std::string mat = f4_record("(3, 5)", std::vector<float>(15, 0.0f));
  // Where a case has a second tensor of the wrong rank, the first one is well formed, so the load
  // gets past it and the message must come from the later check. The linear bias case, for
  // example, reads a good [3, 5] weight before the [2, 3] bias.
  const struct {
    const char* what;
    uint32_t type;
    nn_params_t params;
    std::string tensors;
    std::string message;
  } cases[] = {
      {"linear weight 1-D", 0, {}, vec3 + vec3, "nn_linear_layer_t::load(iof_t in) size != 2;"},
      {"linear bias of two rows", 0, {}, mat + f4_record("(2, 3)", std::vector<float>(6)),
       "nn_linear_layer_t::load(iof_t in) size != 1"},
      {"ctx weight 1-D", 1, {{"isize", "5"}, {"size", "3"}, {"ctx_size", "1"}, {"stride", "1"}}, vec3,
       "nn_ctx_linear_layer_t::load(iof_t in) size != 2"},
      {"ctx bias 2-D", 1, {{"isize", "5"}, {"size", "3"}, {"ctx_size", "1"}, {"stride", "1"}},
       mat + f4_record("(3, 3)", std::vector<float>(9)), "nn_ctx_linear_layer_t::load(iof_t in) size != 1"},
      {"bn1d 2-D", 8, {{"num_features", "3"}}, vec3 + mat, "batch_norm_1d::load(iof_t in) cur_size != 1"},
      {"bn2d 2-D", 9, {{"num_features", "3"}}, mat, "BN2d::load(iof_t in) cur_size != 1"},
      {"layernorm 2-D", 5, {{"num_features", "3"}}, vec3 + mat, "layer_norm_t::load(iof_t in) cur_size != 1"},
      {"embedding 1-D", 14, {}, vec3, "nn_embedding_layer_t::load(iof_t in) size != 2"},
  };
  for (const auto& c : cases) {
    nn_test::scoped_log_t log;
    auto layer = nn_test::layer_for(level(), c.type, c.params);
    EXPECT_FALSE(layer->load(reader_of(c.tensors))) << c.what;
    EXPECT_TRUE(log.recorder->has(LOG_ERROR, c.message)) << c.what;
  }
  // Lengths that do not match the layer are refused too.
  for (const auto& [type, params, tensors] : std::vector<std::tuple<uint32_t, nn_params_t, std::string>>{
           {0, {}, mat + f4_record("(4,)", {1, 2, 3, 4})},
           {8, {{"num_features", "4"}}, vec3 + vec3 + vec3 + vec3},
       }) {
    // The ranks are right here and only the lengths differ: a bias of 4 for 3 outputs, and vectors
    // of 3 for 4 features. Just the refusal is checked, not its message.
    nn_test::scoped_log_t log;
    EXPECT_FALSE(nn_test::layer_for(level(), type, params)->load(reader_of(tensors))) << type;
  }
}

// Splice mode, ctx_size 3, stride 1, isize 2: span 3, half 1.
nn_params_t splice_3x1() { return {{"isize", "2"}, {"size", "0"}, {"ctx_size", "3"}, {"stride", "1"}, {"act", "none"}}; }

TEST_P(LayerBehaviour, SpliceStreamsWithADelayOfHalfAWindow) {
  auto net = nn_test::network(level(), {nn_test::layer_for(level(), 1, splice_3x1())});
  // The reset puts half a window, one zero row, in front of the stream. Without it the first frame
  // would never be the centre of a window; SpliceCloneWithoutResetStartsWithAnEmptyHistory shows
  // that case.
  net->reset();
  const rows_t abcd = {{1, 1}, {2, 2}, {3, 3}, {4, 4}};
  // One zero row and four frames make 5 rows, and 5 - 3 + 1 = 3 windows. Frame 4 has to wait
  // because its window needs the row after it.
  EXPECT_EQ(nn_test::run(*net, *nn_test::rows_of(abcd), 0).data,
            (rows_t{{0, 0, 1, 1, 2, 2}, {1, 1, 2, 2, 3, 3}, {2, 2, 3, 3, 4, 4}}));
  // The history kept c d; a final empty block flushes the last frame.
  EXPECT_EQ(nn_test::run(*net, float_matrix_t{}, 1).data, (rows_t{{3, 3, 4, 4, 0, 0}}));
  // After a final call the layer is back at the start of a stream.
  EXPECT_EQ(nn_test::run(*net, *nn_test::rows_of({{5, 5}}), 1).data, (rows_t{{0, 0, 5, 5, 0, 0}}));
}

TEST_P(LayerBehaviour, SpliceHoldsFramesUntilAWindowIsFull) {
  auto net = nn_test::network(level(), {nn_test::layer_for(level(), 1, splice_3x1())});
  net->reset();
  dnet_forward_opts_t opts;
  opts.as_rows = 0;
  auto out = net->forward(nn_test::rows_of({{1, 1}}), opts);
  EXPECT_EQ(out->rows(), 0);
  // No window has been formed yet, so the empty result has no width either, unlike the linear
  // layer, whose empty result keeps its 3 columns.
  EXPECT_EQ(out->cols(), 0);
  // The held rows 0 and 1, the new row 2 and one closing zero row make 4 rows, hence 4 - 3 + 1 = 2
  // windows.
  EXPECT_EQ(nn_test::run(*net, *nn_test::rows_of({{2, 2}}), 1).data,
            (rows_t{{0, 0, 1, 1, 2, 2}, {1, 1, 2, 2, 0, 0}}));
}

TEST_P(LayerBehaviour, SpliceCloneWithoutResetStartsWithAnEmptyHistory) {
  auto net = nn_test::network(level(), {nn_test::layer_for(level(), 1, splice_3x1())});
  // Without the leading zero row, four frames give 4 - 3 + 1 = 2 windows and the first output is
  // centred on frame 2.
  EXPECT_EQ(nn_test::run(*net, *nn_test::rows_of({{1, 1}, {2, 2}, {3, 3}, {4, 4}}), 0).data,
            (rows_t{{1, 1, 2, 2, 3, 3}, {2, 2, 3, 3, 4, 4}}));
}

TEST_P(LayerBehaviour, ContextLayerRefusesAnEmptyWindow) {
  nn_test::scoped_log_t log;
  // A zero or negative ctx_size and a zero stride must already fail in set_params, before any row
  // arrives. The layer is made directly so that this return value can be checked.
  for (const auto& [ctx, stride] : {std::pair{"0", "1"}, {"3", "0"}, {"-1", "1"}}) {
    std::shared_ptr<nn_layer_t> layer;
    make_layer_for_level(level(), layer, 1);
    EXPECT_FALSE(layer->set_params({{"isize", "2"}, {"size", "0"}, {"ctx_size", ctx}, {"stride", stride}}));
  }
}

TEST_P(LayerBehaviour, WindowModeAppliesOnlyActivationsUpToRelu) {
  // weight [3, 5] zero, bias [0, 1, -1]; ctx_size 1: row = x, then act(bias).
  const struct {
    // The mixed case of the names shows that case does not matter. For SILU and glu the affine
    // values stay as they are and the activation's id goes to stderr; the call itself still
    // succeeds.
    const char* act;
    std::vector<float> block;
    std::string error;
  } cases[] = {
      {"NONE", {0, 1, -1}, ""},
      {"relu", {0, 1, 0}, ""},
      {"SILU", {0, 1, -1}, "Error ACT=6\n"},
      {"glu", {0, 1, -1}, "Error ACT=7\n"},
  };
  for (const auto& c : cases) {
    auto layer = loaded(level(), 1, {{"act", c.act}, {"isize", "5"}, {"size", "3"}, {"ctx_size", "1"}, {"stride", "1"}},
                        zero_linear_3x5());
    // 5 window values (isize 5 times ctx_size 1) and 3 affine outputs. With glu the width stays 8
    // too, since nothing is gated or halved.
    EXPECT_EQ(layer->output_size(), 8);
    ::testing::internal::CaptureStderr();
    const rows_t out = forward(level(), {layer}, {{1, 2, 3, 4, 5}});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.error) << c.act;
    std::vector<float> expected = {1, 2, 3, 4, 5};
    expected.insert(expected.end(), c.block.begin(), c.block.end());
    EXPECT_EQ(out, (rows_t{expected})) << c.act;
  }
}

TEST_P(LayerBehaviour, ResidualAddNeedsTheFramesItAdds) {
  std::shared_ptr<nn_layer_t> store = nn_test::layer_for(level(), 16, {{"store", ""}});
  // The two modes are told apart by the presence of the key, here with an empty value, and show up
  // as different store flags.
  std::shared_ptr<nn_layer_t> add = nn_test::layer_for(level(), 16, {{"add", ""}});
  EXPECT_EQ(store->store_flag(), 1);
  EXPECT_EQ(add->store_flag(), 2);
  EXPECT_EQ(add->input_size(), -1);
  EXPECT_EQ(add->output_size(), -1);
  EXPECT_EQ(add->name(), "sonaro::nn_residual_layer_t");
  // Without a store before it, an add has nothing queued.
  auto net = nn_test::network(level(), {nn_test::layer_for(level(), 4, {}), add});
  // The act(NONE) layer in front passes the row on but stores nothing, so the add finds no frame
  // and must throw rather than return its input unchanged.
  EXPECT_THROW(nn_test::run(*net, *nn_test::rows_of({{1, 2}})), runtime_exception);
  // Neither mode: refused.
  nn_test::scoped_log_t log;
  std::shared_ptr<nn_layer_t> none;
  make_layer_for_level(level(), none, 16);
  // A scale alone does not choose a mode, so set_params has to fail and log the reason.
  EXPECT_FALSE(none->set_params({{"x_scale", "2"}}));
  EXPECT_TRUE(log.recorder->has(LOG_ERROR, "nn_residual_layer_t: neither store nor add"));
}

TEST_P(LayerBehaviour, NormalisationEdgeCases) {
  const std::string ones = f4_record("(2,)", {1, 1});
  const std::string zeros = f4_record("(2,)", {0, 0});
  // Weight 1, bias 0, mean 0, variance 1: every value times 1 / sqrt(1.00001).
  auto bn = loaded(level(), 8, {{"num_features", "2"}}, ones + zeros + zeros + ones);
  const rows_t scaled = forward(level(), {bn}, {{2, -4}});
  // 1.00001 is the variance 1 plus an epsilon of 1e-5. It turns 2 into about 1.99999, and the
  // tolerance of 1e-6 is tight enough to notice if the epsilon were left out.
  const double k = 1.0 / std::sqrt(1.00001);
  EXPECT_NEAR(scaled[0][0], 2 * k, 1e-6);
  EXPECT_NEAR(scaled[0][1], -4 * k, 1e-6);
  // A row of equal values becomes the bias.
  auto ln = loaded(level(), 5, {{"num_features", "2"}}, ones + f4_record("(2,)", {0.5f, -3}));
  // Both values equal the mean 7, so the centred row is zero and so is its variance. The exact
  // comparison fails if the division yields NaN instead of leaving just the bias.
  EXPECT_EQ(forward(level(), {ln}, {{7, 7}}), (rows_t{{0.5f, -3}}));
  // "scale_mode" with any value: no tensors, x * sqrt(width).
  auto scale = nn_test::layer_for(level(), 5, {{"num_features", "4"}, {"scale_mode", "0"}});
  // The stream is empty, so load has to succeed without reading a record. The width is 4, so the
  // factor below is sqrt(4) = 2.
  EXPECT_TRUE(scale->load(reader_of("")));
  EXPECT_EQ(forward(level(), {scale}, {{1, 2, 3, 4}}), (rows_t{{2, 4, 6, 8}}));
}

TEST_P(LayerBehaviour, ActivationLayer) {
  auto glu = nn_test::layer_for(level(), 4, {{"act", "GLU"}});
  EXPECT_EQ(glu->input_size(), -1);
  EXPECT_EQ(glu->name(), "sonaro::act(GLU)");
  EXPECT_EQ(nn_test::layer_for(level(), 4, {{"act", "relu"}})->name(), "sonaro::act(RELU)");
  // 5 columns: h = 2, y[j] = x[j] * sigmoid(x[2 + j]).
  const rows_t out = forward(level(), {glu}, {{1, 2, 0, 3, 9}});
  // The fifth value, 9, lies outside both halves and has no effect. The results are 1 * sigmoid(0)
  // = 0.5 and 2 * sigmoid(3), about 1.905.
  ASSERT_EQ(out[0].size(), 2u);
  EXPECT_NEAR(out[0][0], 0.5f, 1e-6f);
  EXPECT_NEAR(out[0][1], 2 * sigmoid(3), 1e-6f);
  auto s5 = nn_test::layer_for(level(), 4, {{"act", "sigmoid5"}});
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(forward(level(), {s5}, {{1, -2}}), (rows_t{{1, -2}}));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error ACT=8\n");
}

TEST_P(LayerBehaviour, EmbeddingAnswersItsIdsAndRowWidth) {
  std::vector<float> table(100 * 16);
  // Row 2 holds values on both sides of the cut to zero. The kept one is negative, so the cut has
  // to go by magnitude and not by sign.
  table[2 * 16] = 1e-25f;   // stored as 0
  table[2 * 16 + 1] = -3e-20f;  // kept
  table[2 * 16 + 2] = 5;
  // 100 ids of 16 values: "size" counts the ids, "isize" is a row's width,
  // and the layer answers them so.
  auto emb = loaded(level(), 14, {{"size", "100"}, {"isize", "16"}}, f4_record("(100, 16)", table));
  EXPECT_EQ(emb->output_size(), 100);
  EXPECT_EQ(emb->input_size(), 16);
  // Each id of an input row gives an output row of its own, so one row of two ids yields two rows.
  // The id 2.9 is truncated to 2, not rounded to 3.
  const rows_t out = forward(level(), {emb}, {{2.9f, 0}});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0][0], 0.0f);
  // The comparison above would also accept -0.0f; this one demands a positive zero.
  EXPECT_FALSE(std::signbit(out[0][0]));
  EXPECT_EQ(out[0][1], -3e-20f);
  EXPECT_EQ(out[0][2], 5.0f);
  EXPECT_EQ(out[1][2], 0.0f);
}

TEST_P(LayerBehaviour, ClonesShareWeightsAndOwnTheirState) {
  auto tmpl = nn_test::layer_for(level(), 1, splice_3x1());
  auto a = nn_test::network(level(), {tmpl});
  auto b = nn_test::network(level(), {tmpl});
  a->reset();
  b->reset();
  // Leaves rows 2 and 3 in a's history. The run on b comes before a is flushed, so shared state
  // would show in either result.
  nn_test::run(*a, *nn_test::rows_of({{1, 1}, {2, 2}, {3, 3}}), 0);
  // b's history is its own: its first block starts from zeros.
  EXPECT_EQ(nn_test::run(*b, *nn_test::rows_of({{7, 7}}), 1).data, (rows_t{{0, 0, 7, 7, 0, 0}}));
  EXPECT_EQ(nn_test::run(*a, float_matrix_t{}, 1).data, (rows_t{{2, 2, 3, 3, 0, 0}}));
  // reset() on a returns it to the start of a stream.
  nn_test::run(*a, *nn_test::rows_of({{1, 1}, {2, 2}}), 0);
  // Without this reset the rows 1 and 2 would still be pending, and the next call would return two
  // windows, 1 2 7 and 2 7 0, instead of the single 0 7 0.
  a->reset();
  EXPECT_EQ(nn_test::run(*a, *nn_test::rows_of({{7, 7}}), 1).data, (rows_t{{0, 0, 7, 7, 0, 0}}));
}

TEST_P(LayerBehaviour, TypeIdsAndNames) {
  const struct {
    uint32_t type;
    const char* name;
  } cases[] = {
      {0, "sonaro::nn_linear_layer_t"}, {1, "sonaro::nn_ctx_linear_layer_t"}, {4, "sonaro::act(NONE)"},
      {5, "sonaro::layer_norm_t"},      {8, "sonaro::batch_norm_1d"},         {9, "sonaro::BN2d"},
      {14, "sonaro::nn_embedding_layer_t"}, {16, "sonaro::nn_residual_layer_t"},
      {2, "sonaro::lstm_layer_t"},      {3, "sonaro::gru_layer_t"},           {10, "sonaro::nn_conv1d_layer_t"},
  };
  // The layers are used straight after creation, without set_params. That is why the activation
  // reads NONE and even the residual layer answers store flag 0: its mode is not chosen yet.
  for (const auto& c : cases) {
    std::shared_ptr<nn_layer_t> layer;
    make_layer_for_level(level(), layer, c.type);
    EXPECT_EQ(static_cast<uint32_t>(layer->type_id()), c.type);
    EXPECT_EQ(layer->name(), c.name);
    EXPECT_EQ(layer->clone()->type_id(), layer->type_id());
    EXPECT_EQ(layer->store_flag(), 0);
  }
}

// Only the levels this machine can run are instantiated, so the others do not appear as tests at
// all.
INSTANTIATE_TEST_SUITE_P(Levels, LayerBehaviour, ::testing::ValuesIn(nn_test::runnable_levels()),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // Any level other than 1 and 2 is named AVX2. A further level needs its
                           // own name here, because GoogleTest refuses duplicate test names.
                           return std::string(info.param == 1 ? "SSE2" : info.param == 2 ? "AVX" : "AVX2");
                         });

}  // namespace
}  // namespace sonaro
