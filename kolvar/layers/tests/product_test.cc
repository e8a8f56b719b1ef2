// The layers' matrix product in every instruction-set build this machine can
// run: strided and transposed operands, accumulation, degenerate shapes, and
// the layers that use it against their PyTorch fixtures
// (tools/kolvar/make_layer_fixtures.py) under each build.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kolvar/layers/conv1d.h"
#include "kolvar/layers/conv_transpose1d.h"
#include "kolvar/layers/linear.h"
#include "kolvar/layers/lstm.h"
#include "kolvar/layers/product.h"
#include "forced_build.h"
#include "layer_fixture.h"

namespace tts::layers {
namespace {

using testing::build_name;
using testing::ForcedBuild;
using testing::runnable_builds;

// Small integers keep every sum exact in single precision, so each build and
// the plain loop below must agree to the bit whatever their summation order.
Matrix integer_matrix(Eigen::Index rows, Eigen::Index cols, int seed) {
  Matrix m(rows, cols);
  // The remainder runs from 0 to 8, so entries stay between -4 and 4: with seed 1, element 0 is 13
  // % 9 - 4 = 0 and element 1 is 20 % 9 - 4 = -2. The largest inner dimension used below is 70, so
  // a sum stays within 70 x 16 + 4 = 1124, far under the 2^24 up to which a float holds each
  // integer.
  for (Eigen::Index i = 0; i < m.size(); ++i) m.data()[i] = static_cast<float>((i * 7 + seed * 13) % 9 - 4);
  return m;
}

// Reads an operand the way multiply is told to read it, so the reference loop can use one formula
// for both layouts. The double result makes that loop sum in double precision.
double element(const Matrix& m, bool transposed, Eigen::Index r, Eigen::Index c) {
  return transposed ? m(c, r) : m(r, c);
}

TEST(ProductTest, EveryBuildMatchesThePlainProduct) {
  // The left operand is read as m x k, the right as k x n, and the result is m x n. These are the
  // shapes after any transposition.
  struct Case { Eigen::Index m, k, n; };
  // Large enough for the blocked product, one-column and one-row results
  // (the vector paths), and an empty inner dimension.
  const Case cases[] = {{37, 53, 29}, {130, 70, 9}, {64, 33, 1}, {1, 40, 70}, {5, 0, 4}, {0, 6, 3}};
  for (ProductBuild build : runnable_builds()) {
    // Scoped to one pass of the loop, so the destructor lifts the override even when an ASSERT
    // below returns early from the test.
    ForcedBuild forced(build);
    for (const Case& s : cases) {
      for (int flags = 0; flags < 4; ++flags) {
        // Bit 0 transposes both operands together, since multiply refuses a mixed pair, and bit 1
        // adds to the old result. Flags 3 therefore means both transposed and accumulating.
        const bool ta = flags & 1, tb = ta, accumulate = flags & 2;
        SCOPED_TRACE(build_name(build) + " " + std::to_string(s.m) + "x" + std::to_string(s.k) + "x" + std::to_string(s.n) +
                     " flags " + std::to_string(flags));
        // Operands and result live inside larger buffers, so strides differ from heights.
        const Matrix a_buf = integer_matrix((ta ? s.k : s.m) + 3, (ta ? s.m : s.k) + 1, 1);
        const Matrix b_buf = integer_matrix((tb ? s.n : s.k) + 2, (tb ? s.k : s.n) + 1, 2);
        // These copies feed only the reference loop and supply the block sizes. The product itself
        // reads through views of the padded buffers.
        const Matrix a = a_buf.block(1, 1, ta ? s.k : s.m, ta ? s.m : s.k);
        const Matrix b = b_buf.block(2, 0, tb ? s.n : s.k, tb ? s.k : s.n);
        Matrix c_buf = integer_matrix(s.m + 4, s.n + 2, 3);
        // The snapshot serves twice: it holds the starting values for accumulation, and it shows
        // whether anything around the result was overwritten.
        const Matrix before = c_buf;
        // The offset leaves a border of two rows above and below the result and one column on
        // either side.
        auto c = c_buf.block(2, 1, s.m, s.n);
        ConstMatrixView av = view(a_buf.block(1, 1, a.rows(), a.cols()));
        ConstMatrixView bv = view(b_buf.block(2, 0, b.rows(), b.cols()));
        multiply(view_mut(c), ta ? av.t() : av, tb ? bv.t() : bv, accumulate);
        for (Eigen::Index i = 0; i < c_buf.rows(); ++i) {
          for (Eigen::Index j = 0; j < c_buf.cols(); ++j) {
            const bool inside = i >= 2 && i < 2 + s.m && j >= 1 && j < 1 + s.n;
            double expected = before(i, j);
            if (inside) {
              // Without accumulation the old contents must vanish even if there is nothing to sum:
              // the 5x0x4 case has to write a 5 x 4 block of zeros. The 0x6x3 case has no inside
              // element and checks the border alone.
              expected = accumulate ? expected : 0.0;
              for (Eigen::Index p = 0; p < s.k; ++p) {
                expected += element(a, ta, i - 2, p) * element(b, tb, p, j - 1);
              }
            }
            // Exact comparison is intended, because the operands are small integers. The first
            // mismatch ends the test.
            ASSERT_EQ(c_buf(i, j), expected) << "at (" << i << ", " << j << ")" << (inside ? "" : " outside the result");
          }
        }
      }
    }
  }
}

TEST(ProductTest, ShapesMustAgree) {
  Matrix a(3, 4), b(5, 2), c(3, 2);
  // The inner dimensions disagree: a has 4 columns and b has 5 rows.
  EXPECT_THROW(multiply(view_mut(c), view(a), view(b), false), std::invalid_argument);
  Matrix b_ok(4, 2), c_wrong(2, 3);
  // The operands agree here, but their product is 3 x 2 and the destination is 2 x 3.
  EXPECT_THROW(multiply(view_mut(c_wrong), view(a), view(b_ok), false), std::invalid_argument);
  // A transposed operand is checked by the shape it is read as.
  EXPECT_THROW(multiply(view_mut(c), view(a).t(), view(b_ok).t(), false), std::invalid_argument);
  // Shapes that agree but operands transposed unalike.
  const Matrix square = Matrix::Zero(3, 3);
  // With everything 3 x 3 no size check can fail, so a throw below can only come from the mixed
  // transposition.
  Matrix c_square(3, 3);
  EXPECT_THROW(multiply(view_mut(c_square), view(square), view(square).t(), false), std::invalid_argument);
  EXPECT_THROW(multiply(view_mut(c_square), view(square).t(), view(square), false), std::invalid_argument);
  EXPECT_NO_THROW(multiply(view_mut(c_square), view(square).t(), view(square).t(), false));
}

TEST(ProductTest, OnlyRunnableBuildsCanBeForced) {
  // Holds only while no override is active, so each earlier test must have released its forced
  // build.
  EXPECT_EQ(product_build(), best_product_build());
  // Where AVX-512 is the best build, each build is runnable and there is none to refuse.
  if (best_product_build() != ProductBuild::kAvx512) {
    EXPECT_THROW(force_product_build_for_tests(ProductBuild::kAvx512), std::invalid_argument);
    // A refused request must leave the selection as it was.
    EXPECT_EQ(product_build(), best_product_build());
  }
  {
    ForcedBuild forced(ProductBuild::kBaseline);
    EXPECT_EQ(product_build(), ProductBuild::kBaseline);
  }
  EXPECT_EQ(product_build(), best_product_build());
}

TEST(ProductTest, LayersMatchTorchUnderEveryBuild) {
  using testing::expect_near;
  using testing::load_fixture;
  using testing::to_matrix;
  for (ProductBuild build : runnable_builds()) {
    SCOPED_TRACE(build_name(build));
    // Forced before the layers are made, so construction, loading and the forward pass all run
    // under the same build.
    ForcedBuild forced(build);
    io::ParameterDict linear_dict = load_fixture("linear_bias");
    Linear linear(5, 7, true);
    linear.load(linear_dict, "layer.");
    // Real weights round differently in each build, so this uses the scaled default tolerance: an
    // expected value of 3 may be off by 2e-5 x 4 = 8e-5.
    expect_near(linear.forward(to_matrix(linear_dict.get("input"))), to_matrix(linear_dict.get("output")));

    io::ParameterDict conv_dict = load_fixture("conv_long");
    Conv1D conv(3, 2, 3, 1, 1, 1, false, 1);
    conv.load(conv_dict, "layer.");
    expect_near(conv.forward(to_matrix(conv_dict.get("input"))), to_matrix(conv_dict.get("output")));

    io::ParameterDict strided_dict = load_fixture("conv_long_strided");
    Conv1D strided(3, 2, 3, 2, 1, 1, true, 1);
    strided.load(strided_dict, "layer.");
    expect_near(strided.forward(to_matrix(strided_dict.get("input"))), to_matrix(strided_dict.get("output")));

    io::ParameterDict convt_dict = load_fixture("convt_upsample");
    // Kernel 16, stride 8 and padding 4 turn L frames into (L - 1) x 8 - 8 + 16 = 8L.
    ConvTranspose1D convt(6, 4, 16, 8, 4, true);
    convt.load(convt_dict, "layer.");
    expect_near(convt.forward(to_matrix(convt_dict.get("input"))), to_matrix(convt_dict.get("output")));

    io::ParameterDict lstm_dict = load_fixture("lstm_bidirectional");
    LSTM lstm(10, 8, 2, true);
    lstm.load(lstm_dict, "layer.");
    const auto [out, h, cell] = lstm.forward(to_matrix(lstm_dict.get("input")));
    expect_near(out, to_matrix(lstm_dict.get("output")));
    expect_near(cell, to_matrix(lstm_dict.get("c_n")));
  }
}

}  // namespace
}  // namespace tts::layers
