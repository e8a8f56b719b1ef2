// The legacy network's options, skip connections and factories, and the
// attention, squeeze and word-confidence networks on the worked rows of
// their behaviour (identity stages make the kept frames visible).

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sonaro/core/exceptions.h"
#include "sonaro/nn/tests/nn_tensor_bytes.h"
#include "sonaro/nn/tests/nn_window_pass_check.h"
#include "sorvik0/nn/tests/legacy_nn_test_support.h"

namespace sonaro::legacy_nn_test {
namespace {

using nn_test::f4_record;

// A network that passes its frames on unchanged.
std::shared_ptr<dnet_cache_t> identity(const std::string& name = "id") {
  // The description is a single line without tensors or sizes, so the same stage serves frames of
  // any width the tests feed it.
  return component_of("vantor:act none\n", name);
}

// Builds a one-layer description: the type line, then the weight record of shape (size, isize),
// then the bias record of shape (size,). For isize 3 and size 1 the line ends in "3 1", the weight
// is (1, 3) with three values and the bias (1,) with one. The caller must pass size * isize
// weights and size biases.
std::string linear_record(int isize, int size, const std::vector<float>& weight, const std::vector<float>& bias,
                          const std::string& act = "linear") {
  return "vantor:" + act + " " + std::to_string(isize) + " " + std::to_string(size) + "\n" +
         f4_record("(" + std::to_string(size) + ", " + std::to_string(isize) + ")", weight) +
         f4_record("(" + std::to_string(size) + ",)", bias);
}

// The valid flip comes first, so the text must name the key that failed and still quote the whole
// option string.
TEST(LegacyNetworkOptions, UnknownKeyIsRefusedWithTheWholeText) {
  auto net = network_of(identity());
  log_recorder_t log;
  try {
    net->set_options("flip=1;bias=2");
    FAIL() << "no exception";
  } catch (const incorrect_use_exception& e) {
    EXPECT_STREQ(e.what(), "DNET_T: unrecognized param 'bias' in 'flip=1;bias=2'");
  }
  EXPECT_TRUE(log.has("1 DNET_T: unrecognized param 'bias' in 'flip=1;bias=2'"));
  // The setting is logged even though the key is then refused.
  EXPECT_TRUE(log.has("3 DNET: set 'bias' = '2'"));
}

// Before, std::stoi's bare errors; the whole walk is LegacyLayerSettings'.
TEST(LegacyNetworkOptions, FlipIndexOutsideItsRangeIsRefusedByName) {
  auto net = network_of(identity());
  // The first case has a good index before the bad one, and the message quotes only the bad
  // element. The second is a number too large for 32 bits, which must be reported as out of range
  // and not as no integer.
  const struct {
    const char* options;
    const char* refusal;
  } cases[] = {
      {"flip=1,x", "DNET_T: \"flip\": \"x\" is not an integer in 0 .. 65535"},
      {"iflip=99999999999", "DNET_T: \"iflip\": \"99999999999\" is outside 0 .. 65535, what this processor can use"},
      {"iflip=-1", "DNET_T: \"iflip\": \"-1\" is outside 0 .. 65535, what this processor can use"},
  };
  // One network takes all the cases, so each refusal must leave it able to refuse the next.
  // ADD_FAILURE lets the loop go on where FAIL would leave the test.
  for (const auto& c : cases) {
    try {
      net->set_options(c.options);
      ADD_FAILURE() << c.options << " taken";
    } catch (const runtime_exception& e) {
      EXPECT_STREQ(e.what(), c.refusal);
    }
  }
}

TEST(LegacyNetworkOptions, LstmFadeReachesTheLayers) {
  // The faded cell of PyTorch's LSTM (tools/legacy_nn/make_legacy_nn_fixtures.py).
  const float_matrix_t input = read_rows("flip_lstm.input.npy");
  const float_matrix_t want = read_rows("flip_lstm.fade05.expected.npy");
  auto net = network_of(component_of(file_bytes("flip_lstm.numpy")));
  // Taken before any option is set; it is the reference for fade 1.0 at the end.
  const float_matrix_t plain = run(*net, input);
  for (const char* threads : {"0", "1"}) {
    net->set_options(std::string("lstm_fade=0.5;multithread_pass=") + threads);
    // The previous run leaves recurrent state in the layers; without the reset this run would
    // continue from it and miss the reference.
    net->reset();
    expect_rows_near(run(*net, input), want, 1e-6f, std::string("fade 0.5, threads ") + threads);
  }
  // The network still holds fade 0.5 here, so matching the plain answer also shows that a later
  // value replaces the earlier one.
  net->set_options("lstm_fade=1.0;multithread_pass=1");
  net->reset();
  expect_rows_near(run(*net, input), plain, 1e-6f, "fade 1 on threads");
}

TEST(LegacyResidual, StoreLayerOfTheFactoryHasModeZeroUntilSetParams) {
  std::shared_ptr<nn_layer_t> layer;
  make_layer(layer, 13);
  EXPECT_EQ(layer->type_id(), 13);
  EXPECT_EQ(layer->store_flag(), 0);
  // The keys carry empty values: the key itself selects the mode.
  EXPECT_TRUE(layer->set_params({{"add", ""}, {"mul", ""}}));
  EXPECT_EQ(layer->store_flag(), 3);  // a later key wins
  // A clone must keep the mode, not fall back to the initial 0.
  EXPECT_EQ(layer->clone()->store_flag(), 3);
}

// The add layer has no storing layer before it. set_layers still accepts the stack, so the error
// appears only when the network runs.
TEST(LegacyResidual, StackBoundByHandWithoutStoreIsRefusedAtRun) {
  std::shared_ptr<nn_layer_t> act, add;
  make_layer(act, 4);
  ASSERT_TRUE(act->set_params({{"act", "none"}}));
  make_layer(add, 13);
  ASSERT_TRUE(add->set_params({{"add", ""}}));
  std::shared_ptr<dnet_base_t> net;
  make_dnet(net, 0);
  ASSERT_TRUE(net->set_layers({act, add}));
  EXPECT_THROW(run(*net, matrix_of({{1.0f}})), runtime_exception);
}

// Each id must give a layer that reports the same id. 14 for layers and 4 for networks are the
// first values past the accepted ranges, and both must be refused in each build.
TEST(LegacyFactories, LegacyIdsAndTypesInEveryBuild) {
  for (const std::string& level : runnable_levels()) {
    level_scope_t scope(level);
    for (uint32_t id = 0; id <= 13; ++id) {
      std::shared_ptr<nn_layer_t> layer;
      make_layer(layer, id);
      ASSERT_TRUE(layer) << id;
      EXPECT_EQ(layer->type_id(), static_cast<int>(id)) << layer->name();
    }
    std::shared_ptr<nn_layer_t> layer;
    try {
      make_layer(layer, 14);
      FAIL() << "layer 14 made";
    } catch (const incorrect_use_exception& e) {
      EXPECT_STREQ(e.what(), "Can't support layer type.");
    }
    for (int32_t type = 0; type <= 3; ++type) {
      std::shared_ptr<dnet_base_t> net;
      make_dnet(net, type);
      EXPECT_TRUE(net) << type;
    }
    std::shared_ptr<dnet_base_t> net;
    try {
      make_dnet(net, 4);
      FAIL() << "network 4 made";
    } catch (const incorrect_use_exception& e) {
      EXPECT_STREQ(e.what(), "Can't support dnet type.");
    }
  }
}

// The last number of the line is the group count, 2. The weight record is sized for 3 outputs
// times 4 inputs times kernel 3, which is 36 values.
TEST(LegacyConv1d, UnsupportedGroupsWriteTheLineAndAnswerTheInput) {
  const std::string description =
      "vantor:conv1d 4 3 3 1 1 1 2\n" + f4_record("(3, 12)", std::vector<float>(36, 1)) + f4_record("(3,)", {0, 0, 0});
  auto net = network_of(component_of(description));
  const float_matrix_t input = matrix_of({{1, 2, 3, 4}, {5, 6, 7, 8}});
  ::testing::internal::CaptureStderr();
  // The capture starts after loading, so the text compared is what the run writes. The answer
  // keeps the input's 4 columns, not the 3 that the line declares.
  const float_matrix_t out = run(*net, input);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Conv1d: unsupported mode...\n");
  expect_rows_near(out, input, 0.0f, "unsupported mode");
}

// A 3 by 1 kernel of ones with one row of zero padding above and below: 0+1+2=3, 1+2+3=6, 2+3+4=9
// and 3+4+0=7. The row count is 4 + 2 - 3 + 1 = 4.
TEST(LegacyConv2d, SamePaddingKeepsTheRowCount) {
  const std::string description = "vantor:conv2d linear 1 1 3 1 1 1 1 0 zeros 1 1\n" +
                                  f4_record("(1, 1, 3, 1)", {1, 1, 1}) + f4_record("(1,)", {0});
  auto net = network_of(component_of(description));
  const float_matrix_t out = run(*net, matrix_of({{1}, {2}, {3}, {4}}));
  expect_rows_near(out, matrix_of({{3}, {6}, {9}, {7}}), 0.0f, "sums of three rows");
}

// Five identity stages: the result is, per kept frame, the frame twice (its
// encoding and its score).
std::shared_ptr<dnet_base_t> identity_attention() {
  std::shared_ptr<dnet_base_t> net;
  make_dnet(net, 2);
  auto id = identity();
  // set_caches takes exactly five components; the same one may fill every place.
  EXPECT_TRUE(net->set_caches({id, id, id, id, id}));
  return net;
}

// Finds the input frame behind each output row by comparing the first two values exactly. Input
// frames must differ in that pair, since a duplicate would add several indices for one row; a row
// without a match adds none. Rows need at least two values.
std::vector<int> kept_frames(const float_matrix_t& input, const float_matrix_t& out) {
  std::vector<int> kept;
  for (const auto& row : out.data)
    for (int t = 0; t < input.rows(); ++t)
      if (row[0] == input.data[t][0] && row[1] == input.data[t][1]) kept.push_back(t);
  return kept;
}

TEST(AttentionNetwork, FiveComponentsOrNone) {
  std::shared_ptr<dnet_base_t> net;
  make_dnet(net, 2);
  auto id = identity();
  // One too few and one too many.
  for (size_t count : {4u, 6u}) {
    try {
      net->set_caches(std::vector<std::shared_ptr<model_component_t>>(count, id));
      FAIL() << count;
    } catch (const incorrect_use_exception& e) {
      EXPECT_STREQ(e.what(), "att_dnet_t::set_caches! size not correct");
    }
  }
  // Neither call above succeeded, so the network still has no components and must refuse to run.
  EXPECT_THROW(net->forward(std::make_shared<float_matrix_t>(), {}), incorrect_use_exception);
}

TEST(AttentionNetwork, MarkedFramesKeepThemselvesAndTheirNeighboursWithTheirOwnScores) {
  // Log probabilities on either side of the threshold 0.5 used below: 0.6 leaves a frame unmarked,
  // 0.4 marks it.
  const float blank = std::log(0.6f), voiced = std::log(0.4f);
  // Frame t holds (score, t); frames 0 and 5 are marked (0 always).
  float_matrix_t input;
  // The frame number as second value makes every row unique, which kept_frames relies on.
  for (int t = 0; t < 8; ++t) input.data.push_back({t == 5 ? voiced : blank, static_cast<float>(t)});
  auto net = identity_attention();
  const dnet_forward_opts_t opts{.layer_arg = 0, .bypass = false, .mode = 2, .threshold = 0.5f, .as_rows = 0};
  const float_matrix_t out = rows_of(net->forward(std::make_shared<float_matrix_t>(input), opts));
  // Frame 0 brings in 1, and frame 5 brings in 4 and 6; frames 2, 3 and 7 have no marked neighbour
  // and are dropped.
  EXPECT_EQ(kept_frames(input, out), (std::vector<int>{0, 1, 4, 5, 6}));
  for (size_t j = 0; j < out.data.size(); ++j) {
    ASSERT_EQ(out.data[j].size(), 4u);
    EXPECT_EQ(out.data[j][2], out.data[j][0]) << j;  // the kept frame's own score
    // The frame number in the score half proves that the score was taken from the same frame as
    // the encoding.
    EXPECT_EQ(out.data[j][3], out.data[j][1]) << j;
  }
  // Empty input gives an empty answer, although frame 0 is otherwise always marked.
  EXPECT_TRUE(rows_of(net->forward(std::make_shared<float_matrix_t>(), opts)).data.empty());
}

TEST(AttentionNetwork, ModeOneAloneRunsTheSecondNetwork) {
  std::shared_ptr<dnet_base_t> net;
  make_dnet(net, 2);
  auto id = identity();
  // A network that refuses two-value frames.
  auto narrow = component_of(linear_record(3, 1, {1, 1, 1}, {0}), "narrow");
  // The narrow network wants three values per frame and gets two, so it throws as soon as it is
  // run.
  ASSERT_TRUE(net->set_caches({id, id, narrow, id, id}));
  auto input = std::make_shared<float_matrix_t>();
  input->data = {{0.0f, 1.0f}, {0.0f, 2.0f}};
  // The two calls differ only in mode: mode 2 passes, so it does not run the narrow stage, while
  // mode 1 does.
  EXPECT_NO_THROW(net->forward(input, {.layer_arg = 0, .bypass = false, .mode = 2, .threshold = 0.5f, .as_rows = 0}));
  EXPECT_THROW(net->forward(input, {.layer_arg = 0, .bypass = false, .mode = 1, .threshold = 0.5f, .as_rows = 0}),
               runtime_exception);
}

TEST(SqueezeNetwork, KeepsFramesWithinTwoOfADissimilarFrame) {
  std::shared_ptr<dnet_base_t> net;
  make_dnet(net, 3);
  // Without a model the network must refuse, even for empty input.
  EXPECT_THROW(net->forward(std::make_shared<float_matrix_t>(), {}), incorrect_use_exception);
  ASSERT_TRUE(net->set_model(identity()));
  // Large equal vectors repeat their predecessor; frame 7 turns around
  // (dot product below 0) and is marked.
  float_matrix_t input;
  // Neighbouring frames have a dot product near 9, but about -9 between 6 and 7 and again between
  // 7 and 8. The second value is small enough not to change these signs and carries the frame
  // number.
  for (int t = 0; t < 12; ++t) input.data.push_back({t == 7 ? -3.0f : 3.0f, static_cast<float>(t) * 0.01f});
  const dnet_forward_opts_t opts{.layer_arg = 0, .bypass = false, .mode = 0, .threshold = 0.5f, .as_rows = 1};
  std::shared_ptr<matrix_t> out = net->forward(std::make_shared<float_matrix_t>(input), opts);
  EXPECT_EQ(out->kind(), MATRIX_DENSE);  // whatever as_rows asks
  const float_matrix_t rows = rows_of(net->convert(out, MATRIX_ROWS));
  std::vector<int> kept;
  // Recovers the frame number from the second value; rounding is needed because 0.07f times 100
  // need not be exactly 7.
  for (const auto& row : rows.data) kept.push_back(static_cast<int>(std::lround(row[1] * 100)));
  // Frames 0 and 7 are marked; frame 8's vector is dissimilar to frame 7's as well.
  EXPECT_EQ(kept, (std::vector<int>{0, 1, 2, 5, 6, 7, 8, 9, 10}));
  for (const auto& row : rows.data) EXPECT_EQ(row.size(), 2u);
}

// The attention and squeeze networks run their inner networks with the layer
// argument -1, which is no commit point: the forward direction of a
// two-direction LSTM carries its whole state from call to call, so a second
// block's forward half is that of one pass over both blocks.
TEST(LegacyNetwork, LayerArgumentMinusOneCarriesTheRecurrentStateOn) {
  const nn_test::window_rows_t frames = nn_test::wave_frames(12, 5);
  const float_matrix_t input = matrix_of(frames);
  // The twelve frames are split into blocks of 7 and 5.
  const float_matrix_t first = matrix_of({frames.begin(), frames.begin() + 7});
  const float_matrix_t second = matrix_of({frames.begin() + 7, frames.end()});
  for (const std::string& level : runnable_levels()) {
    level_scope_t forced(level);
    auto component = component_of(nn_test::lstm_description(5, 3, true));
    // The full pass has a network of its own, so that its final state cannot reach the two-block
    // run.
    const float_matrix_t whole = run(*network_of(component), input, rows_opts(-1));
    auto net = network_of(component);
    // The answer is not needed; the call is there to leave its state for the second block.
    run(*net, first, rows_opts(-1));
    const float_matrix_t got = run(*net, second, rows_opts(-1));
    ASSERT_EQ(got.rows(), 5);
    // Row r of the second block is row r + 7 of the full pass. Only the first three columns, the
    // forward half, are compared, because the backward half depends on where a block ends.
    for (int r = 0; r < 5; ++r)
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(got.data[r][c], whole.data[r + 7][c], 1e-6f) << level << " " << r << "," << c;
  }
}

TEST(WordConfidenceNetwork, WorkedRowGivesTheFeatureRow) {
  std::shared_ptr<dnet_base_t> net;
  make_dnet(net, 1);
  ASSERT_TRUE(net->set_model(identity()));
  const float_matrix_t out =
      run(*net, matrix_of({{0.5f, 0.5f, 0.2f, 0.8f, 1.0f, 0.0f}, {0.5f, 0.5f, 0.2f, 0.8f, 1.0f, 0.0f, 9.0f}}), {});
  const std::vector<float> expected = {0, 5, 0, 8, 0, 0, 0, 0, 0, 5, 0, 0, 0, 8};
  expect_rows_near(out, matrix_of({expected, expected}), 1e-5f, "feature rows");
  // A row of two values is too short and is refused.
  EXPECT_THROW(run(*net, matrix_of({{1.0f, 2.0f}}), {}), runtime_exception);
}

// Here the features feed a stored network instead of the identity, so they are checked through its
// output.
TEST(WordConfidenceNetwork, FeaturesThroughALinearLayerMatchTheReference) {
  std::shared_ptr<dnet_base_t> net;
  make_dnet(net, 1);
  ASSERT_TRUE(net->set_model(component_of(file_bytes("conf_word.numpy"))));
  expect_rows_near(run(*net, read_rows("conf_word.input.npy"), {}), read_rows("conf_word.expected.npy"), 2e-5f,
                   "conf_word");
}

}  // namespace
}  // namespace sonaro::legacy_nn_test
