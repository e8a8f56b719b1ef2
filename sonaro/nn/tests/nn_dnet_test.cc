// The network object and the factories, in every build this machine runs.

#include <gtest/gtest.h>

#include "sonaro/core/exceptions.h"
#include "sonaro/nn/tests/nn_test_support.h"

namespace sonaro {
namespace {

using rows_t = std::vector<std::vector<float>>;

// Every TEST_P below runs once for each instruction-set level given by the instantiation near the
// end, and builds its layers and networks for that level so that the kinds match.
class Dnet : public ::testing::TestWithParam<int> {
 protected:
  int level() const { return GetParam(); }
  // The factory fills the pointer passed to it. The network has no layers bound, which is enough
  // for convert() but not for forward() or output_size().
  std::shared_ptr<dnet_base_t> empty_net() const {
    std::shared_ptr<dnet_base_t> net;
    make_dnet_for_level(level(), net, 0);
    return net;
  }
};

TEST_P(Dnet, ConvertBetweenKinds) {
  auto net = empty_net();
  auto rows = nn_test::rows_of({{1, 2, 3}, {4, 5, 6}});
  auto dense = net->convert(rows, MATRIX_DENSE);
  ASSERT_TRUE(dense);
  EXPECT_EQ(dense->kind(), MATRIX_DENSE);
  EXPECT_EQ(dense->rows(), 2);
  EXPECT_EQ(dense->cols(), 3);
  auto back = std::dynamic_pointer_cast<float_matrix_t>(net->convert(dense, MATRIX_ROWS));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->data, rows->data);
  EXPECT_EQ(back->data[1][0], 4.0f);
  // Comparing shared pointers compares addresses: a matrix already of the wanted kind comes back
  // as the same object, so the caller shares it with the source.
  EXPECT_EQ(net->convert(rows, MATRIX_ROWS), rows);
  EXPECT_EQ(net->convert(dense, MATRIX_DENSE), dense);

  nn_test::scoped_log_t log;
  // An unknown kind is reported by a null result and a log line, unlike the short row below, which
  // throws.
  EXPECT_EQ(net->convert(rows, 7), nullptr);
  EXPECT_TRUE(log.recorder->has(LOG_ERROR, "CONVERT NOT SUPPORTED"));
  // A row shorter than the first cannot fill its dense row.
  EXPECT_THROW(net->convert(nn_test::rows_of({{1, 2}, {3}}), MATRIX_DENSE), runtime_exception);
  // Longer rows give their first values.
  auto cut = std::dynamic_pointer_cast<float_matrix_t>(
      net->convert(net->convert(nn_test::rows_of({{1, 2}, {3, 4, 5}}), MATRIX_DENSE), MATRIX_ROWS));
  // The first row sets the width, here 2, so the 5 of the second row is lost on the way through
  // the dense matrix.
  EXPECT_EQ(cut->data, (rows_t{{1, 2}, {3, 4}}));
}

TEST_P(Dnet, ResultKinds) {
  auto net = nn_test::network(level(), {nn_test::layer_for(level(), 4, {{"act", "relu"}})});
  rows_t input(5, std::vector<float>{-1, 2, -3});
  // The same options object is changed step by step, so each check depends on the settings left by
  // the one before.
  dnet_forward_opts_t opts;
  auto dense = net->forward(nn_test::rows_of(input), opts);
  EXPECT_EQ(dense->kind(), MATRIX_DENSE);
  opts.as_rows = 1;
  EXPECT_EQ(std::dynamic_pointer_cast<float_matrix_t>(net->forward(nn_test::rows_of(input), opts))->data,
            rows_t(5, std::vector<float>({0, 2, 0})));
  // append_input: the input row, then the output row.
  opts.as_rows = 0;
  // With append_input set the result is a row matrix although as_rows is 0 again; each row is 3
  // input values followed by 3 outputs, 6 in all.
  opts.append_input = true;
  auto appended = std::dynamic_pointer_cast<float_matrix_t>(net->forward(nn_test::rows_of(input), opts));
  ASSERT_TRUE(appended);
  EXPECT_EQ(appended->data, rows_t(5, std::vector<float>({-1, 2, -3, 0, 2, 0})));
}

// The input is converted back only after the pass, so a layer working in place would show up as
// -2.83 where -2 was given.
TEST_P(Dnet, ADenseInputIsReadNotChanged) {
  // Layer normalisation (here in scale mode, x * sqrt(2)) writes its own output.
  auto net = nn_test::network(level(), {nn_test::layer_for(level(), 5, {{"num_features", "2"}, {"scale_mode", ""}})});
  auto dense = net->convert(nn_test::rows_of({{1, -2}}), MATRIX_DENSE);
  auto out = std::dynamic_pointer_cast<float_matrix_t>(net->convert(net->forward(dense, {}), MATRIX_ROWS));
  EXPECT_NEAR(out->data[0][1], -2 * std::sqrt(2.0f), 1e-6f);
  EXPECT_EQ(std::dynamic_pointer_cast<float_matrix_t>(net->convert(dense, MATRIX_ROWS))->data, (rows_t{{1, -2}}));
}

// A template layer may be bound to several networks, so the change must stay in the network's own
// copy: the template still reports activation 3 after binding and is used again for the second
// network.
TEST_P(Dnet, BindingTurnsAFinalSoftmaxIntoLogSoftmaxInTheCloneOnly) {
  auto softmax = nn_test::layer_for(level(), 4, {{"act", "softmax"}});
  auto net = nn_test::network(level(), {softmax});
  EXPECT_EQ(softmax->activation(), 3);
  const rows_t out = nn_test::run(*net, *nn_test::rows_of({{0, 0}})).data;
  // Two equal inputs get a softmax of 0.5 each, so the log form gives about -0.693 and the plain
  // form below gives 0.5.
  EXPECT_NEAR(out[0][0], std::log(0.5f), 1e-6f);
  // A softmax that is not last stays a softmax.
  auto two = nn_test::network(level(), {softmax, nn_test::layer_for(level(), 4, {})});
  EXPECT_NEAR(nn_test::run(*two, *nn_test::rows_of({{0, 0}})).data[0][0], 0.5f, 1e-6f);
}

// The splice has size 0 and puts out its window alone: 3 frames of 2 values make 6, which is what
// layer_output_size(0) reports instead of the size field.
TEST_P(Dnet, SizesComeFromTheLayers) {
  auto splice = nn_test::layer_for(level(), 1, {{"isize", "2"}, {"size", "0"}, {"ctx_size", "3"}, {"stride", "1"}});
  auto act = nn_test::layer_for(level(), 4, {});
  // Layers made directly have no loader to complete their sizes, so the activation's width is set
  // by hand to match the splice before binding.
  act->isize = act->size = 6;
  auto net = nn_test::network(level(), {splice, act});
  EXPECT_EQ(net->input_size(), 2);
  EXPECT_EQ(net->output_size(), 6);
  EXPECT_EQ(net->layer_output_size(0), 6);
  // Valid indices are 0 and 1 here, so 2 is the first one past the end.
  EXPECT_THROW(net->layer_output_size(2), incorrect_use_exception);
  auto empty = empty_net();
  EXPECT_THROW(empty->output_size(), incorrect_use_exception);
  EXPECT_THROW(empty->forward(nn_test::rows_of({{1}}), dnet_forward_opts_t{}), incorrect_use_exception);
}

// Where only one level can run, the loop skips its single entry and nothing is checked.
TEST_P(Dnet, LayersAndMatricesOfAnotherBuildAreRefused) {
  for (int other : nn_test::runnable_levels()) {
    if (other == level()) continue;
    nn_test::scoped_log_t log;
    auto foreign = nn_test::layer_for(other, 4, {});
    auto net = empty_net();
    // The layer of the right build comes first, so a binding that kept layers as it went would be
    // left with one of them; the output_size() call below would then not throw.
    EXPECT_FALSE(net->set_layers({nn_test::layer_for(level(), 4, {}), foreign}));
    EXPECT_TRUE(log.recorder->has(LOG_ERROR, "Dnet loading... Layers casting error!"));
    EXPECT_THROW(net->output_size(), incorrect_use_exception);  // no half-bound list is kept

    auto mine = nn_test::network(level(), {nn_test::layer_for(level(), 4, {})});
    auto theirs = nn_test::network(other, {nn_test::layer_for(other, 4, {})});
    // The matrix is requested as the same dense kind, so the kind alone does not tell the two
    // builds apart; forward() has to refuse it by exception.
    auto dense = theirs->convert(nn_test::rows_of({{1}}), MATRIX_DENSE);
    EXPECT_THROW(mine->forward(dense, dnet_forward_opts_t{}), runtime_exception);
  }
}

TEST_P(Dnet, FactoriesRefuseUnknownTypes) {
  // 6 lies inside the range of known ids but has no layer class, 17 is the first id after the
  // residual layer's 16, and 1000 is far outside.
  for (uint32_t type : {6u, 17u, 1000u}) {
    nn_test::scoped_log_t log;
    // The output pointer starts out holding a layer, which shows that a refused call leaves the
    // caller's object in place rather than clearing it.
    auto keep = nn_test::layer_for(level(), 4, {});
    std::shared_ptr<nn_layer_t> out = keep;
    // A try block is used because the exception's text is checked too; it omits the type number,
    // which appears only in the log line.
    try {
      make_layer_for_level(level(), out, type);
      ADD_FAILURE() << type;
    } catch (const incorrect_use_exception& e) {
      EXPECT_STREQ(e.what(), "Can't support layer type.");
    }
    EXPECT_EQ(out, keep);
    EXPECT_TRUE(log.recorder->has(LOG_ERROR, "Can't support layer type " + std::to_string(type)));
  }
  nn_test::scoped_log_t log;
  std::shared_ptr<dnet_base_t> net;
  try {
    make_dnet_for_level(level(), net, 1);
    ADD_FAILURE();
  } catch (const incorrect_use_exception& e) {
    EXPECT_STREQ(e.what(), "Can't support dnet type.");
  }
  EXPECT_FALSE(net);
  EXPECT_TRUE(log.recorder->has(LOG_ERROR, "Can't support dnet type 1"));
}

INSTANTIATE_TEST_SUITE_P(Levels, Dnet, ::testing::ValuesIn(nn_test::runnable_levels()),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // Test names must be unique within the suite; whatever is neither 1 nor
                           // 2 is named AVX2, so adding a level means extending this mapping.
                           return std::string(info.param == 1 ? "SSE2" : info.param == 2 ? "AVX" : "AVX2");
                         });

TEST(DnetDispatch, LevelBelowSse2IsRefusedBeforeAnythingIsMade) {
  const std::string text = "Can't support this CPU. Instruction set is below SSE2.";
  // Values on both sides of the supported 1 to 3 get the same refusal text. The type ids used are
  // 0, which the factories accept at a supported level, so the level alone causes the refusal.
  for (int level : {0, 4, -1}) {
    nn_test::scoped_log_t log;
    std::shared_ptr<nn_layer_t> layer;
    std::shared_ptr<dnet_base_t> net;
    uint32_t type = 0;
    int32_t net_type = 0;
    try {
      make_layer_for_level(level, layer, type);
      ADD_FAILURE();
    } catch (const incorrect_use_exception& e) {
      EXPECT_EQ(e.what(), text);
    }
    EXPECT_THROW(make_dnet_for_level(level, net, net_type), incorrect_use_exception);
    EXPECT_FALSE(layer);
    EXPECT_FALSE(net);
    EXPECT_TRUE(log.recorder->has(LOG_ERROR, text));
  }
}

// Here the factories choose the level themselves from the running processor, instead of being told
// one as in the tests above.
TEST(DnetDispatch, CurrentLevelMakesObjects) {
  EXPECT_GE(cpu_info_t::instance().detected_instruction_set(), 1);  // x86-64 always has SSE2
  std::shared_ptr<nn_layer_t> layer;
  const uint32_t residual = 16;
  make_layer(layer, residual);
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->type_id(), 16);
  // A residual layer reads no tensors, so loading from an empty reader succeeds.
  EXPECT_TRUE(layer->load(std::make_shared<nn_test::memory_reader_t>("")));
  std::shared_ptr<dnet_base_t> net;
  const int32_t plain = 0;
  EXPECT_TRUE(make_dnet(net, plain));
}

}  // namespace
}  // namespace sonaro
