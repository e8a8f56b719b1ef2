// A network's dense result: the last layer's answer handed on without a copy
// and the weight products run from the packed weight, so that a pass whose
// result the caller drops allocates nothing once warm; a result the caller
// still holds is never written by a later pass.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "sonaro/core/tests/allocation_counter.h"
#include "sonaro/nn/tests/nn_test_support.h"

namespace sonaro {
namespace {

using nn_test::f4_record;
using nn_test::memory_reader_t;
using nn_test::uniform_values;
using rows_t = std::vector<std::vector<float>>;

std::string shape_text(const std::vector<int>& dims) {
  std::string s = "(";
  for (int d : dims) s += std::to_string(d) + (dims.size() == 1 ? ",)" : ", ");
  if (dims.size() > 1) s.replace(s.size() - 2, 2, ")");
  return s;
}

struct dense_case_t {
  const char* what;
  uint32_t type;
  nn_params_t params;
  std::vector<int> weight_shape;
  int outputs;  // bias length
  int rows;
  int width;  // input width
};

// A long block (a general product would repack its weight on every call)
// and a convolution whose output is the largest matrix of its pass.
const dense_case_t kCases[] = {
    {"linear 96 -> 80, 100 rows", 0, {{"act", "none"}}, {80, 96}, 80, 100, 96},
    {"linear 256 -> 256, 200 rows", 0, {{"act", "none"}}, {256, 256}, 256, 200, 256},
    {"conv2d 3x3 1 -> 8", 11,
     {{"in_ch", "1"}, {"out_ch", "8"}, {"k_h", "3"}, {"k_w", "3"}, {"strd_h", "1"}, {"strd_w", "1"},
      {"pad_h_left", "1"}, {"pad_h_right", "1"}, {"pad_w_left", "1"}, {"pad_w_right", "1"}, {"dil_h", "1"},
      {"dil_w", "1"}},
     {8, 1, 3, 3}, 8, 30, 20},
};

std::shared_ptr<dnet_base_t> network_for(int level, const dense_case_t& c, std::mt19937& rng) {
  size_t count = 1;
  for (int d : c.weight_shape) count *= static_cast<size_t>(d);
  const std::string tensors = f4_record(shape_text(c.weight_shape), uniform_values(count, rng)) +
                              f4_record(shape_text({c.outputs}), uniform_values(c.outputs, rng));
  auto layer = nn_test::layer_for(level, c.type, c.params);
  EXPECT_TRUE(layer->load(std::make_shared<memory_reader_t>(tensors))) << c.what;
  return nn_test::network(level, {layer});
}

std::shared_ptr<matrix_t> dense_input(dnet_base_t& net, int rows, int width, std::mt19937& rng) {
  auto in = std::make_shared<float_matrix_t>();
  for (int r = 0; r < rows; ++r) in->data.push_back(uniform_values(width, rng));
  return net.convert(in, MATRIX_DENSE);
}

dnet_forward_opts_t dense_opts() {
  dnet_forward_opts_t opts;
  opts.final = 1;  // each pass one whole input
  opts.as_rows = 0;
  return opts;
}

float_matrix_t rows_of(dnet_base_t& net, const std::shared_ptr<matrix_t>& m) {
  auto rows = std::dynamic_pointer_cast<float_matrix_t>(net.convert(m, MATRIX_ROWS));
  EXPECT_TRUE(rows);
  return rows ? *rows : float_matrix_t{};
}

TEST(DenseResult, APassWhoseResultIsDroppedAllocatesNothingOnceWarm) {
  for (int level : nn_test::runnable_levels()) {
    for (const dense_case_t& c : kCases) {
      std::mt19937 rng(5);
      auto net = network_for(level, c, rng);
      const auto input = dense_input(*net, c.rows, c.width, rng);
      for (int warm = 0; warm < 2; ++warm) net->forward(input, dense_opts());
      const auto before = testing::allocation_count();
      for (int pass = 0; pass < 3; ++pass) net->forward(input, dense_opts());
      EXPECT_EQ(testing::allocation_count() - before, 0u) << c.what << " level " << level;
    }
  }
}

TEST(DenseResult, AHeldResultKeepsItsValuesThroughLaterPasses) {
  for (int level : nn_test::runnable_levels()) {
    for (const dense_case_t& c : kCases) {
      std::mt19937 rng(9);
      auto net = network_for(level, c, rng);
      const auto a = dense_input(*net, c.rows, c.width, rng);
      const auto b = dense_input(*net, c.rows, c.width, rng);
      const std::string what = std::string(c.what) + " level " + std::to_string(level);
      const auto held = net->forward(a, dense_opts());
      ASSERT_TRUE(held) << what;
      const float_matrix_t first = rows_of(*net, held);
      ASSERT_EQ(first.data.size(), static_cast<size_t>(c.rows)) << what;
      const float_matrix_t other = rows_of(*net, net->forward(b, dense_opts()));
      ASSERT_NE(other.data, first.data) << what;  // b really answers differently
      // Dropped results come back as buffers; the held one must not be among them.
      for (int pass = 0; pass < 3; ++pass) net->forward(b, dense_opts());
      EXPECT_EQ(rows_of(*net, held).data, first.data) << what;
      EXPECT_EQ(rows_of(*net, net->forward(a, dense_opts())).data, first.data) << what;
    }
  }
}

}  // namespace
}  // namespace sonaro
