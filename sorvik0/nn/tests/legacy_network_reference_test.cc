// The legacy layers and network options against PyTorch: each case is a
// network description with its input and the output PyTorch (numpy for the
// masking) computes, written by tools/legacy_nn/make_legacy_nn_fixtures.py.
// Every case runs in every instruction-set build this machine has, and the
// builds agree.

#include <gtest/gtest.h>

#include <algorithm>

#include <map>
#include <string>

#include "sorvik0/nn/tests/legacy_nn_test_support.h"

namespace sonaro::legacy_nn_test {
namespace {

// Runs stored network descriptions on stored input rows and compares the answers with stored
// expected rows. Most tests follow one path: a description's bytes become a component, the
// component a network, then come the options and the forward pass. Where builds are compared, a
// level scope opens before the network is made and lasts until its answer is taken. The remaining
// tests look at the matrices themselves: which kind comes back, and whether a caller's input or a
// held answer changes.
struct reference_case_t {
  // Common stem of three fixture files: .numpy for the description, .input.npy and .expected.npy
  // for the rows.
  const char* name;
  // Text for set_options; an empty one is passed on too, so set_options must accept it.
  const char* options;
};

// A name listed twice is compared with the same expected file both times, so its two option texts
// must give equal results. For flip_lstm this means that the extra index 5 and the threaded pass
// may not change the answer.
const reference_case_t kReferenceCases[] = {
    {"conv1d_k1", ""},
    {"conv1d_depthwise_s1", ""},
    {"conv1d_depthwise_s2", ""},
    {"conv1d_k3_d2_s1", ""},
    {"conv1d_k3_d1_s2", ""},
    {"conv1d_k2_d1_s1", ""},
    {"conv2d_zeros", ""},
    {"conv2d_replicate_relu", ""},
    {"conv2d_strided_dilated", ""},
    {"conv2d_replicate_wide", ""},
    {"linear_pruned", ""},
    {"residual_add_add", ""},
    {"residual_mul", ""},
    {"residual_cat", ""},
    {"flip_lstm", "flip=1;iflip=1"},
    {"flip_lstm", "flip=1,5;iflip=1;multithread_pass=1"},
    {"iflip_input", "iflip=0"},
    {"iflip_input", "iflip=0;flip=0"},
};

TEST(LegacyNetworkReference, LayersFlipsAndResidualModesMatchPyTorchInEveryBuild) {
  for (const reference_case_t& c : kReferenceCases) {
    const float_matrix_t input = read_rows(std::string(c.name) + ".input.npy");
    const float_matrix_t expected = read_rows(std::string(c.name) + ".expected.npy");
    std::map<std::string, float_matrix_t> answers;
    for (const std::string& level : runnable_levels()) {
      // Declared before the network, so it is destroyed after it and covers making, options and
      // run alike.
      level_scope_t scope(level);
      auto net = network_of(component_of(file_bytes(std::string(c.name) + ".numpy")));
      net->set_options(c.options);
      answers[level] = run(*net, input);
      expect_rows_near(answers[level], expected, 2e-5f, std::string(c.name) + " " + c.options + " in " + level);
    }
    // The check against the file alone would let two builds lie up to 4e-5 apart, one above and
    // one below; this bounds the difference to the first answer by 1e-5.
    for (const auto& [level, answer] : answers)
      expect_rows_near(answer, answers.begin()->second, 1e-5f, std::string(c.name) + ": " + level + " against sse2");
  }
}

// There is no expected file for this description, so correctness here means the layer count, the
// output shape, finite values and agreement between builds.
TEST(LegacyNetworkReference, EveryLineKindLoadsAndRunsAlikeInEveryBuild) {
  const float_matrix_t input = read_rows("all_kinds.input.npy");
  std::map<std::string, float_matrix_t> answers;
  for (const std::string& level : runnable_levels()) {
    level_scope_t scope(level);
    auto component = component_of(file_bytes("all_kinds.numpy"));
    // Checked before the run, so that a line dropped in loading fails here and not as a puzzling
    // shape later.
    ASSERT_EQ(component->layers.size(), 31u);
    auto net = network_of(component);
    answers[level] = run(*net, input);
    ASSERT_EQ(answers[level].rows(), 3) << level;  // the attention pooling's rows
    for (const auto& row : answers[level].data) {
      ASSERT_EQ(row.size(), 6u);
      for (float v : row) EXPECT_TRUE(std::isfinite(v)) << level;
    }
  }
  for (const auto& [level, answer] : answers)
    expect_rows_near(answer, answers.begin()->second, 1e-5f, "all_kinds: " + level + " against sse2");
}

// With iflip=0 the network sees the rows in reverse, and bypass puts that reversed input in front
// of each output row.
TEST(LegacyNetworkReference, BypassPrefixesTheReversedInputAndTheCallersMatrixStays) {
  const float_matrix_t input = read_rows("iflip_input.input.npy");
  const float_matrix_t expected = read_rows("iflip_input.expected.npy");
  auto net = network_of(component_of(file_bytes("iflip_input.numpy")));
  net->set_options("iflip=0");
  // The caller's matrix as the network's own dense kind, which forward takes as is.
  std::shared_ptr<matrix_t> dense = net->convert(std::make_shared<float_matrix_t>(input), MATRIX_DENSE);
  const float_matrix_t out = rows_of(net->forward(dense, rows_opts(0, true)));
  ASSERT_EQ(out.rows(), input.rows());
  for (int r = 0; r < out.rows(); ++r) {
    // Output row r belongs to input row rows - 1 - r: with 4 rows, output row 0 starts with input
    // row 3.
    const std::vector<float>& x = input.data[input.rows() - 1 - r];
    ASSERT_EQ(out.data[r].size(), x.size() + expected.data[r].size());
    // The prefix is compared exactly, the computed columns after it only within a tolerance.
    for (size_t c = 0; c < x.size(); ++c) EXPECT_EQ(out.data[r][c], x[c]) << r;
    for (size_t c = 0; c < expected.data[r].size(); ++c)
      EXPECT_NEAR(out.data[r][x.size() + c], expected.data[r][c], 2e-5f) << r;
  }
  // A reversal done in place would show here, since forward was given this very matrix.
  expect_rows_near(rows_of(net->convert(dense, MATRIX_ROWS)), input, 0.0f, "the caller's matrix");
}

TEST(LegacyNetworkReference, DenseAnswerWithoutRowsOrBypass) {
  auto net = network_of(component_of(file_bytes("conv1d_k1.numpy")));
  const float_matrix_t input = read_rows("conv1d_k1.input.npy");
  std::shared_ptr<matrix_t> out =
      net->forward(std::make_shared<float_matrix_t>(input),
                   {.layer_arg = 0, .bypass = false, .mode = 0, .threshold = 0.0f, .as_rows = 0});
  EXPECT_EQ(out->kind(), MATRIX_DENSE);
  expect_rows_near(rows_of(net->convert(out, MATRIX_ROWS)), read_rows("conv1d_k1.expected.npy"), 2e-5f, "dense");
}

// Dense answers the caller drops are reused by later passes; one it holds is
// never written again.
TEST(LegacyNetworkReference, AHeldDenseAnswerKeepsItsValuesThroughLaterPasses) {
  auto net = network_of(component_of(file_bytes("conv1d_k1.numpy")));
  const float_matrix_t input = read_rows("conv1d_k1.input.npy");
  float_matrix_t reversed = input;
  // The reversed input gives a different answer, so a later pass that wrote into the held matrix
  // would be noticed.
  std::reverse(reversed.data.begin(), reversed.data.end());
  const dnet_forward_opts_t dense{.layer_arg = 0, .bypass = false, .mode = 0, .threshold = 0.0f, .as_rows = 0};
  const auto pass = [&](const float_matrix_t& x) { return net->forward(std::make_shared<float_matrix_t>(x), dense); };
  const auto rows = [&](const std::shared_ptr<matrix_t>& m) { return rows_of(net->convert(m, MATRIX_ROWS)); };
  const float_matrix_t expected = read_rows("conv1d_k1.expected.npy");
  const std::shared_ptr<matrix_t> held = pass(input);
  // Each answer is dropped at the end of its statement and can be reused by the next pass. The
  // inequality makes sure these passes really produce other values than the held ones.
  for (int n = 0; n < 3; ++n) ASSERT_NE(rows(pass(reversed)).data, expected.data);
  expect_rows_near(rows(held), expected, 2e-5f, "held");
  expect_rows_near(rows(pass(input)), expected, 2e-5f, "again");
}

}  // namespace
}  // namespace sonaro::legacy_nn_test
