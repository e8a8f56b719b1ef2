// The weight binders: shape checks, their messages, element order, and that a
// failed bind leaves the target as it was.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kolvar/io/parameter_dict.h"
#include "kolvar/io/tensor_binders.h"
#include "kolvar/io/tts_exception.h"

namespace tts::io {
namespace {

Tensor iota(std::vector<int64_t> shape) {
  int64_t n = 1;
  for (int64_t d : shape) n *= d;
  Tensor t{{}, std::move(shape)};
  for (int64_t i = 0; i < n; ++i) t.data.push_back(static_cast<float>(i));
  return t;
}

template <typename F>
std::string message(F bind) {
  try {
    bind();
  } catch (const TTSException& e) {
    return e.what();
  }
  return "ok";
}

TEST(TensorBindersTest, ElementOrder) {
  std::vector<float> m(6);
  // Column-major 2 x 3: M(i, j) at j * 2 + i.
  load_matrix(iota({2, 3}), {m.data(), 2, 3});
  EXPECT_EQ(m, (std::vector<float>{0, 3, 1, 4, 2, 5}));
  load_matrix_transposed(iota({3, 2}), {m.data(), 2, 3});
  EXPECT_EQ(m, (std::vector<float>{0, 1, 2, 3, 4, 5}));  // M(i, j) = T[j][i]
  // Conv weight [out 2, in 1, kernel 3] into [3 x 2]: column o is T[o].
  load_conv_weight(iota({2, 1, 3}), {m.data(), 3, 2});
  EXPECT_EQ(m, (std::vector<float>{0, 1, 2, 3, 4, 5}));
  // Transposed conv [in 2, out 1, kernel 3] into [2 x 3]: M(i, y) = T[i][y].
  load_conv_transpose_weight(iota({2, 1, 3}), {m.data(), 2, 3});
  EXPECT_EQ(m, (std::vector<float>{0, 3, 1, 4, 2, 5}));
  std::vector<float> v(4);
  load_vector(iota({4}), {v.data(), 4});
  EXPECT_EQ(v, (std::vector<float>{0, 1, 2, 3}));
}

TEST(TensorBindersTest, Mismatches) {
  std::vector<float> buffer(24, -7.0f);
  float* p = buffer.data();
  struct Case {
    std::string got, expected;
  };
  const Case cases[] = {
      {message([&] { load_vector(iota({2, 2}), {p, 4}); }), "Invalid number of ndims in tensor."},
      {message([&] { load_vector(iota({3}), {p, 4}); }), "Tensor shape mismatch [3] != [4]."},
      {message([&] { load_matrix(iota({6}), {p, 2, 3}); }), "Invalid number of ndims in tensor."},
      {message([&] { load_matrix(iota({3, 2}), {p, 2, 3}); }), "Tensor shape mismatch [3,2] != [2,3]."},
      {message([&] { load_matrix_transposed(iota({3, 2}), {p, 3, 2}); }), "Tensor shape mismatch [2,3] != [3,2]."},
      {message([&] { load_matrix_transposed(iota({3, 2}), {p, 2, 3}); }), "ok"},
      {message([&] { load_conv_weight(iota({2, 3}), {p, 3, 2}); }), "Invalid number of ndims in tensor."},
      {message([&] { load_conv_weight(iota({3, 1, 3}), {p, 3, 2}); }), "Tensor shape mismatch."},
      {message([&] { load_conv_weight(iota({2, 2, 2}), {p, 3, 2}); }), "Tensor shape mismatch."},
      {message([&] { load_conv_weight(iota({2, 3, 1}), {p, 3, 2}); }), "ok"},  // only the product counts
      {message([&] { load_conv_transpose_weight(iota({3, 1, 2}), {p, 2, 3}); }), "Tensor shape mismatch."},
      {message([&] { load_conv_transpose_weight(iota({2, 4, 1}), {p, 2, 3}); }), "Tensor shape mismatch."},
      {message([&] { load_conv_transpose_weight(iota({2, 1, 2, 1}), {p, 2, 2}); }), "Invalid number of ndims in tensor."},
      // A hand-made tensor whose data disagrees with its shape is refused, not read past.
      {message([&] { load_vector(Tensor{{1, 2}, {4}}, {p, 4}); }), "Tensor shape mismatch [4] != [4]."},
      // Products that would overflow 64 bits.
      {message([&] { load_conv_weight(Tensor{{}, {2, int64_t{1} << 62, 8}}, {p, 0, 2}); }), "Tensor shape mismatch."},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
  // Only the two binds that succeeded changed the buffer.
  int untouched = 0;
  for (size_t i = 6; i < buffer.size(); ++i) untouched += buffer[i] == -7.0f;
  EXPECT_EQ(untouched, 18);
}

TEST(TensorBindersTest, FailedBindLeavesTargetUnchanged) {
  std::vector<float> m(6, 5.0f);
  EXPECT_THROW(load_matrix(iota({2, 2}), {m.data(), 2, 3}), TTSException);
  EXPECT_THROW(load_conv_weight(iota({1, 2, 3}), {m.data(), 3, 2}), TTSException);
  EXPECT_EQ(m, std::vector<float>(6, 5.0f));
}

TEST(ParameterDictTest, GetMarkUsedAndAllUsed) {
  ParameterDict dict({{"a", iota({1})}, {"b", iota({2})}, {"c", iota({3})}});
  const Tensor& first = dict.get("a");
  const Tensor& second = dict.get("a");
  EXPECT_EQ(&first, &second);
  dict.mark_used("b");
  dict.mark_used("absent");
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(dict.all_used());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "c \n");
  EXPECT_EQ(dict.get("c").data.size(), 3u);
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(dict.all_used());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(message([&] { dict.get("d"); }), "Parameter not found.");
  EXPECT_TRUE(ParameterDict({}).all_used());
}

}  // namespace
}  // namespace tts::io
