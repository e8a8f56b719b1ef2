// Every layer against PyTorch. The fixtures ("<case>.numpy" description,
// "<case>.input.npy", "<case>.expected.npy") are written by
// tools/nn/make_nn_fixtures.py; each build of the runtime must reproduce them.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "sonaro/nn/tests/nn_test_support.h"

namespace sonaro {
namespace {


constexpr float kTolerance = 1e-5f;

const char* const kCases[] = {
    "linear_linear", "linear_sigmoid", "linear_relu", "linear_tanh", "linear_log_softmax", "linear_softmax",
    "linear_then_silu", "linear_then_glu", "mlp", "batchnorm1d", "batchnorm2d", "layernorm", "embedding",
    "ctx_window", "splice", "residual", "residual_splice",
    "conv2d", "conv2d_dilated", "conv2d_tall_pad", "conv2d_maxpool2d", "conv2d_avgpool2d",
    "conv2d_many_columns", "conv2d_many_columns_dilated",
};

// 3 x 3 convolutions on output tiles. The tile transforms scale the inputs
// and products by up to 8 before the sums cancel again, so their rounding
// error follows the size of the terms, not of the result: with outputs up to
// about 20 it reaches 1.4e-5 of max(1, |expected|) (kTolerance holds for the
// direct sum). For the same reason the builds, with and without fused
// multiply-adds, agree only as closely as each agrees with PyTorch, and the
// cases are not in AllBuildsAgree.
const char* const kTileCases[] = {"conv2d_tiles", "conv2d_tiles_uneven_pad", "conv2d_tiles_even"};
constexpr float kTileCaseTolerance = 3e-5f;

float tolerance_of_case(const std::string& name) {
  for (const char* tiled : kTileCases)
    if (name == tiled) return kTileCaseTolerance;
  return kTolerance;
}

float_matrix_t run_case(int level, const std::string& name) {
  auto net = nn_test::network(level, nn_test::read_description(level, name + ".numpy"));
  net->reset();
  return nn_test::run(*net, nn_test::read_rows(name + ".input.npy"));
}

TEST(LayerReference, EveryBuildMatchesPytorch) {
  for (int level : nn_test::runnable_levels()) {
    for (const char* name : kCases)
      nn_test::expect_rows_near(run_case(level, name), nn_test::read_rows(std::string(name) + ".expected.npy"),
                                kTolerance, std::string(name) + " level " + std::to_string(level));
    for (const char* name : kTileCases)
      nn_test::expect_rows_near(run_case(level, name), nn_test::read_rows(std::string(name) + ".expected.npy"),
                                kTileCaseTolerance, std::string(name) + " level " + std::to_string(level));
  }
}

TEST(LayerReference, AllBuildsAgree) {
  for (const char* name : kCases) {
    const float_matrix_t sse2 = run_case(1, name);
    for (int level : nn_test::runnable_levels())
      nn_test::expect_rows_near(run_case(level, name), sse2, 1e-6f, std::string(name) + " level " + std::to_string(level));
  }
}

// The linear layer applies silu and glu itself when its activation says so
// (the descriptions hold them as a separate activation layer).
TEST(LayerReference, LinearAppliesSiluAndGluItself) {
  for (int level : nn_test::runnable_levels()) {
    for (const auto& [name, id] : {std::pair{"linear_then_silu", 6}, {"linear_then_glu", 7}}) {
      auto layers = nn_test::read_description(level, std::string(name) + ".numpy");
      ASSERT_EQ(layers.size(), 2u);
      layers[0]->set_activation(static_cast<char>(id));
      auto net = nn_test::network(level, {layers[0]});
      nn_test::expect_rows_near(nn_test::run(*net, nn_test::read_rows(std::string(name) + ".input.npy")),
                                nn_test::read_rows(std::string(name) + ".expected.npy"), kTolerance,
                                std::string(name) + " level " + std::to_string(level));
    }
  }
}

// Streaming cases: random block splits (the last block final) must give the
// rows of one whole call, in order.
TEST(LayerReference, ChunkedInputEqualsOneCall) {
  std::mt19937 rng(7);
  for (int level : nn_test::runnable_levels()) {
    for (const char* name : {"splice", "residual_splice", "mlp", "batchnorm1d", "conv2d", "conv2d_dilated",
                             "conv2d_tall_pad", "conv2d_many_columns", "conv2d_many_columns_dilated",
                             "conv2d_tiles", "conv2d_tiles_uneven_pad", "conv2d_tiles_even"}) {
      const float_matrix_t input = nn_test::read_rows(std::string(name) + ".input.npy");
      const float_matrix_t expected = nn_test::read_rows(std::string(name) + ".expected.npy");
      for (int trial = 0; trial < 20; ++trial) {
        auto net = nn_test::network(level, nn_test::read_description(level, std::string(name) + ".numpy"));
        net->reset();
        float_matrix_t joined;
        size_t at = 0;
        while (true) {
          const size_t left = input.data.size() - at;
          const size_t take = std::uniform_int_distribution<size_t>(0, std::min<size_t>(left, 4))(rng);
          const bool final = take == left && std::bernoulli_distribution(0.5)(rng);
          float_matrix_t block;
          block.data.assign(input.data.begin() + at, input.data.begin() + at + take);
          at += take;
          const float_matrix_t out = nn_test::run(*net, block, final);
          joined.data.insert(joined.data.end(), out.data.begin(), out.data.end());
          if (final) break;
        }
        nn_test::expect_rows_near(joined, expected, tolerance_of_case(name),
                                  std::string(name) + " level " + std::to_string(level) + " trial " +
                                      std::to_string(trial));
      }
    }
  }
}

// Blocks of a few rows and larger blocks take different products; blocks of
// every size up to the fixture's 9 rows must match PyTorch alike.
TEST(LayerReference, LinearBlocksOfAnySizeMatchPytorch) {
  const float_matrix_t input = nn_test::read_rows("mlp.input.npy");
  const float_matrix_t expected = nn_test::read_rows("mlp.expected.npy");
  ASSERT_EQ(input.data.size(), 9u);
  for (int level : nn_test::runnable_levels()) {
    for (size_t block_rows = 1; block_rows <= input.data.size(); ++block_rows) {
      auto net = nn_test::network(level, nn_test::read_description(level, "mlp.numpy"));
      net->reset();
      float_matrix_t joined;
      for (size_t at = 0; at < input.data.size(); at += block_rows) {
        float_matrix_t block;
        block.data.assign(input.data.begin() + at,
                          input.data.begin() + std::min(at + block_rows, input.data.size()));
        const float_matrix_t out = nn_test::run(*net, block, 0);
        joined.data.insert(joined.data.end(), out.data.begin(), out.data.end());
      }
      nn_test::expect_rows_near(joined, expected, kTolerance,
                                "blocks of " + std::to_string(block_rows) + " level " + std::to_string(level));
    }
  }
}

}  // namespace
}  // namespace sonaro
