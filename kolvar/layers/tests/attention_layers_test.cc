// gelu and multi-head attention against PyTorch: F.gelu and
// nn.MultiheadAttention with identity projections, from
// tools/kolvar/make_layer_fixtures.py.

#include <stdexcept>

#include <gtest/gtest.h>

#include "kolvar/layers/gelu.h"
#include "kolvar/layers/scaled_dot_product_attention.h"
#include "layer_fixture.h"

namespace tts::layers {
namespace {

using testing::expect_near;
using testing::load_fixture;
using testing::to_matrix;

TEST(GeluTest, MatchesTorch) {
  io::ParameterDict dict = load_fixture("gelu");
  const Matrix x = to_matrix(dict.get("input"));
  const Matrix y = gelu(x);
  expect_near(y, to_matrix(dict.get("output")), 1e-6f);
  // Known values of the error-function form.
  EXPECT_EQ(y(0, 0), 0.0f);
  // An input of 1 gives 0.8413 and one of -1 gives -0.1587. The tanh approximation gives about
  // 0.84119 at 1, just outside this tolerance, so the two forms are told apart.
  EXPECT_NEAR(y(0, 1), 0.8413f, 1e-4f);
  EXPECT_NEAR(y(0, 2), -0.1587f, 1e-4f);
}

TEST(ScaledDotProductAttentionTest, MatchesTorch) {
  for (const char* name : {"attention_heads3", "attention_cross"}) {
    SCOPED_TRACE(name);
    io::ParameterDict dict = load_fixture(name);
    // Tensor data is float, so the head count is stored as a number and cast back.
    const int heads = static_cast<int>(dict.get("heads").data.at(0));
    const Matrix out = scaled_dot_product_attention(to_matrix(dict.get("q")), to_matrix(dict.get("k")),
                                                    to_matrix(dict.get("v")), heads);
    expect_near(out, to_matrix(dict.get("output")), 2e-5f);
  }
}

TEST(ScaledDotProductAttentionTest, ShapesAreChecked) {
  const Matrix q = Matrix::Ones(2, 6), k = Matrix::Ones(3, 6), v = Matrix::Ones(3, 6);
  // One fault per call: width 6 does not divide by 4 heads, no heads at all, keys 4 wide against
  // queries 6 wide, and 2 value rows against 3 key rows.
  EXPECT_THROW(scaled_dot_product_attention(q, k, v, 4), std::invalid_argument);
  EXPECT_THROW(scaled_dot_product_attention(q, k, v, 0), std::invalid_argument);
  EXPECT_THROW(scaled_dot_product_attention(q, Matrix::Ones(3, 4), v, 2), std::invalid_argument);
  EXPECT_THROW(scaled_dot_product_attention(q, k, Matrix::Ones(2, 6), 2), std::invalid_argument);
  // Equal keys give every value row the same weight.
  Matrix values(3, 6);
  values << Matrix::Constant(1, 6, 1.0f), Matrix::Constant(1, 6, 2.0f), Matrix::Constant(1, 6, 6.0f);
  // With d = 2 every score is 2 / sqrt(2), so each weight is 1/3 and each output is (1 + 2 + 6) /
  // 3 = 3.
  expect_near(scaled_dot_product_attention(q, k, values, 3), Matrix::Constant(2, 6, 3.0f), 1e-6f);
}

}  // namespace
}  // namespace tts::layers
