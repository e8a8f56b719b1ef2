// Dense and normalisation layers against PyTorch (nn.Linear, nn.Embedding,
// nn.LayerNorm, nn.BatchNorm1d in eval mode, torch.softmax,
// torch.hann_window); data from tools/kolvar/make_layer_fixtures.py.

#include <cmath>
#include <unordered_map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kolvar/io/tts_exception.h"
#include "kolvar/layers/batch_norm.h"
#include "kolvar/layers/embedding.h"
#include "kolvar/layers/hann_window.h"
#include "kolvar/layers/layer_norm.h"
#include "kolvar/layers/linear.h"
#include "kolvar/layers/softmax.h"
#include "layer_fixture.h"

namespace tts::layers {
namespace {

using testing::expect_near;
using testing::load_fixture;
using testing::to_matrix;
using testing::to_vector;

// Takes the shape first so that calls read as shape, then values; the tensor itself holds the data
// first.
io::Tensor tensor(std::vector<int64_t> shape, std::vector<float> data) { return {std::move(data), std::move(shape)}; }

TEST(LinearTest, MatchesTorch) {
  struct Case { const char* name; int in, out; bool bias; };
  for (const Case& c : {Case{"linear_bias", 5, 7, true}, Case{"linear_nobias", 6, 3, false}}) {
    SCOPED_TRACE(c.name);
    io::ParameterDict dict = load_fixture(c.name);
    Linear layer(c.in, c.out, c.bias);
    layer.load(dict, "layer.");
    expect_near(layer.forward(to_matrix(dict.get("input"))), to_matrix(dict.get("output")));
    EXPECT_TRUE(dict.all_used());
  }
}

TEST(LinearTest, EmptyInputAndWrongWidth) {
  for (bool bias : {true, false}) {
    Linear layer(3, 2, bias);
    // Built as a plain map first because the bias entry is added only for the layer that expects
    // one.
    std::unordered_map<std::string, io::Tensor> map{{"weight", tensor({2, 3}, {1, 2, 3, 4, 5, 6})}};
    if (bias) map["bias"] = tensor({2}, {0.5f, -1});
    io::ParameterDict dict(std::move(map));
    layer.load(dict, "");
    // No rows in, no rows out, but the result still has the layer's output width of 2.
    const Matrix empty = layer.forward(Matrix(0, 3));
    EXPECT_EQ(empty.rows(), 0);
    EXPECT_EQ(empty.cols(), 2);
    // The inner handler compares the message and rethrows, so the outer macro still sees the
    // exception and checks its type.
    EXPECT_THROW(
        {
          try {
            layer.forward(Matrix::Zero(2, 4));
          } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Invalid number of rows");
            throw;
          }
        },
        std::invalid_argument);
  }
}

TEST(LinearTest, LoadWithoutBiasLeavesStoredBiasUnused) {
  // The layer without bias never asks for the stored one, and all_used reports the leftover. The
  // opposite mismatch, a layer with bias and no stored entry, fails in load.
  io::ParameterDict dict({{"l.weight", tensor({1, 2}, {1, 1})}, {"l.bias", tensor({1}, {3})}});
  Linear layer(2, 1, false);
  layer.load(dict, "l.");
  EXPECT_FALSE(dict.all_used());
  Linear missing(2, 1, true);
  io::ParameterDict no_bias({{"l.weight", tensor({1, 2}, {1, 1})}});
  EXPECT_THROW(missing.load(no_bias, "l."), TTSException);
}

TEST(EmbeddingTest, MatchesTorchAndRepeatsRows) {
  io::ParameterDict dict = load_fixture("embedding");
  Embedding layer(10, 4);
  layer.load(dict, "layer.");
  const Vector ids_f = to_vector(dict.get("ids"));
  // Fixture tensors hold floats, so the ids are cast back to integers; values this small convert
  // exactly.
  const IntVector ids = ids_f.cast<int32_t>();
  const Matrix y = layer.forward(ids);
  // Zero tolerance, as a lookup copies rows without arithmetic.
  expect_near(y, to_matrix(dict.get("output")), 0);
  EXPECT_EQ(y.row(0), y.row(3));  // id 3 twice
  EXPECT_TRUE(dict.all_used());
  // IntVector(0) is a vector of length zero, not one holding the id 0.
  EXPECT_EQ(layer.forward(IntVector(0)).rows(), 0);
  EXPECT_EQ(layer.forward(IntVector(0)).cols(), 4);
}

TEST(EmbeddingTest, RefusesIdsOutsideTheTable) {
  Embedding layer(10, 4);
  // One below the table, one just past its end and one far beyond. Each stands behind a valid id,
  // so checking only the first entry would not be enough.
  for (int32_t bad : {-1, 10, 1 << 30}) {
    IntVector ids(2);
    ids << 0, bad;
    EXPECT_THROW(layer.forward(ids), std::invalid_argument) << bad;
  }
}

TEST(LayerNormTest, MatchesTorch) {
  struct Case { const char* name; float eps; bool bias; };
  for (const Case& c : {Case{"layer_norm", 1e-5f, true}, Case{"layer_norm_nobias", 1e-3f, false}}) {
    SCOPED_TRACE(c.name);
    io::ParameterDict dict = load_fixture(c.name);
    LayerNorm layer(6, c.eps, c.bias);
    layer.load(dict, "layer.");
    expect_near(layer.forward(to_matrix(dict.get("input"))), to_matrix(dict.get("output")));
    EXPECT_TRUE(dict.all_used());
  }
}

TEST(LayerNormTest, ZeroRowGivesBiasAndWidthIsChecked) {
  io::ParameterDict dict({{"weight", tensor({3}, {2, 3, 4})}, {"bias", tensor({3}, {0.25f, -1, 7})}});
  LayerNorm layer(3, 1e-5f, true);
  layer.load(dict, "");
  // A zero row has mean 0 and variance 0; eps keeps the division at 0 / sqrt(1e-5) = 0, so the
  // weights drop out and exactly the bias remains.
  const Matrix y = layer.forward(Matrix::Zero(2, 3));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(y(i, 0), 0.25f);
    EXPECT_EQ(y(i, 1), -1.0f);
    EXPECT_EQ(y(i, 2), 7.0f);
  }
  try {
    layer.forward(Matrix::Zero(3, 4));
    // Without this the test would pass silently when nothing is thrown, since the handler below
    // would not run.
    ADD_FAILURE() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Input is invalid.");
  }
}

TEST(BatchNormTest, MatchesTorchEval) {
  io::ParameterDict dict = load_fixture("batch_norm");
  BatchNorm layer(5, 1e-5f);
  layer.load(dict, "layer.");
  expect_near(layer.forward(to_matrix(dict.get("input"))), to_matrix(dict.get("output")));
  // The file holds num_batches_tracked; load marks it used.
  EXPECT_TRUE(dict.all_used());
}

TEST(BatchNormTest, IdentityStatisticsWithoutBatchCounter) {
  io::ParameterDict dict({{"bn.weight", tensor({2}, {1, 1})},
                          {"bn.bias", tensor({2}, {0, 0})},
                          {"bn.running_mean", tensor({2}, {0, 0})},
                          {"bn.running_var", tensor({2}, {1, 1})}});
  // With eps 0 and variance 1 the divisor is exactly 1, which allows the exact comparison below.
  // An eps of 1e-5 would move 3e7 by about 150.
  BatchNorm layer(2, 0.0f);
  layer.load(dict, "bn.");
  EXPECT_TRUE(dict.all_used());
  Matrix x(3, 2);
  x << 1.5f, -2, 0.1f, 3e7f, -0.0f, 7;
  EXPECT_EQ(layer.forward(x), x);
  EXPECT_THROW(layer.forward(Matrix::Zero(3, 3)), std::invalid_argument);
}

TEST(SoftmaxTest, MatchesTorch) {
  io::ParameterDict dict = load_fixture("softmax");
  const Matrix x = to_matrix(dict.get("input"));
  expect_near(softmax(x, 0), to_matrix(dict.get("dim0")), 1e-6f);
  expect_near(softmax(x, 1), to_matrix(dict.get("dim1")), 1e-6f);
  expect_near(softmax(to_vector(dict.get("vector"))), to_vector(dict.get("vector_out")), 1e-6f);
}

TEST(SoftmaxTest, LargeValuesAndBadDim) {
  Matrix x(2, 2);
  // exp(1000) overflows float, so the first row comes out as two halves only if the maximum is
  // subtracted first. The second row has exponentials 1 and 3, hence 1/4 and 3/4.
  x << 1000, 1000, 0, std::log(3.0f);
  const Matrix y = softmax(x, 1);
  EXPECT_FLOAT_EQ(y(0, 0), 0.5f);
  EXPECT_FLOAT_EQ(y(0, 1), 0.5f);
  EXPECT_FLOAT_EQ(y(1, 0), 0.25f);
  EXPECT_FLOAT_EQ(y(1, 1), 0.75f);
  // -1 is refused too: negative dimensions do not count from the end as they do in PyTorch.
  for (int dim : {2, -1}) {
    try {
      softmax(x, dim);
      ADD_FAILURE() << dim;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "dim must be either 0 (column-wise) or 1 (row-wise)");
    }
  }
}

TEST(HannWindowTest, MatchesTorch) {
  io::ParameterDict dict = load_fixture("hann_window");
  for (int n : {2, 5, 16, 400, 1024}) {
    SCOPED_TRACE(n);
    expect_near(hann_window(n, true), to_vector(dict.get("periodic_" + std::to_string(n))), 1e-6f);
    expect_near(hann_window(n, false), to_vector(dict.get("symmetric_" + std::to_string(n))), 1e-6f);
  }
}

TEST(HannWindowTest, SmallWindows) {
  Vector periodic(4), symmetric(4);
  // Entry i is 0.5 - 0.5 cos(2 pi i / N), with N = 4 for the periodic window and N = 3 for the
  // symmetric one. At i = 1 the cosines are 0 and -0.5, giving 0.5 and 0.75.
  periodic << 0, 0.5f, 1, 0.5f;
  symmetric << 0, 0.75f, 0.75f, 0;
  expect_near(hann_window(4, true), periodic, 1e-7f);
  expect_near(hann_window(4, false), symmetric, 1e-7f);
  // Length zero is a valid empty window; only a negative length is refused.
  EXPECT_EQ(hann_window(0, true).size(), 0);
  EXPECT_EQ(hann_window(0, false).size(), 0);
  EXPECT_THROW(hann_window(-1, true), std::invalid_argument);
}

TEST(LayerSizeTest, ImpossibleSizesAreRefused) {
  EXPECT_THROW(Linear(-1, 2, true), std::invalid_argument);
  // Each size fits an int, but the table would need 2^16 * 2^16 = 2^32 entries, as would the
  // embedding's 2^20 * 2^12.
  EXPECT_THROW(Linear(1 << 16, 1 << 16, false), std::invalid_argument);
  EXPECT_THROW(Embedding(1 << 20, 1 << 12), std::invalid_argument);
  EXPECT_THROW(LayerNorm(-3, 1e-5f, true), std::invalid_argument);
  EXPECT_THROW(BatchNorm(-3, 1e-5f), std::invalid_argument);
}

}  // namespace
}  // namespace tts::layers
