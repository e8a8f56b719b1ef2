// Products over the few rows of a streaming push, and layers whose buffers
// are reused while the number of rows per call changes. The reference of the
// linear products is a plain double-precision loop over the same random
// weights; the reused layers are checked against fresh clones.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "sonaro/nn/tests/nn_test_support.h"

namespace sonaro {
namespace {

using nn_test::f4_record;
using nn_test::memory_reader_t;
using nn_test::uniform_values;
using rows_t = std::vector<std::vector<float>>;

std::string matrix_record(int rows, int cols, const std::vector<float>& values) {
  return f4_record("(" + std::to_string(rows) + ", " + std::to_string(cols) + ")", values);
}

std::string vector_record(int n, const std::vector<float>& values) {
  return f4_record("(" + std::to_string(n) + ",)", values);
}

rows_t random_rows(int rows, int cols, std::mt19937& rng) {
  rows_t m;
  for (int r = 0; r < rows; ++r) m.push_back(uniform_values(cols, rng));
  return m;
}

std::shared_ptr<nn_layer_t> loaded_layer(int level, uint32_t type, const nn_params_t& params,
                                         const std::string& tensors) {
  auto layer = nn_test::layer_for(level, type, params);
  EXPECT_TRUE(layer->load(std::make_shared<memory_reader_t>(tensors)));
  return layer;
}

// Widths around the panel sizes of every build (8 and 16 columns) and inner
// sizes that are not a multiple of a vector.
struct product_shape_t {
  int isize;
  int size;
};

TEST(FewRowProducts, LinearRowsMatchAPlainLoopAtEveryRowCount) {
  const product_shape_t shapes[] = {{37, 29}, {5, 17}, {64, 33}, {13, 8}, {3, 1}, {40, 48}, {1, 16}};
  for (int level : nn_test::runnable_levels()) {
    for (const product_shape_t& s : shapes) {
      std::mt19937 rng(static_cast<unsigned>(17 + s.isize * 131 + s.size));
      const std::vector<float> weight = uniform_values(static_cast<size_t>(s.size) * s.isize, rng);  // [size, isize]
      const std::vector<float> bias = uniform_values(s.size, rng);
      auto net = nn_test::network(
          level, {loaded_layer(level, 0, {{"act", "none"}},
                               matrix_record(s.size, s.isize, weight) + vector_record(s.size, bias))});
      // One network throughout: its buffers grow and shrink with the row counts.
      std::vector<int> counts;
      for (int n = 1; n <= 17; ++n) counts.push_back(n);
      for (int n = 16; n >= 1; n -= 3) counts.push_back(n);
      // Long blocks too, across the network's own block of 256 rows.
      for (int n : {31, 100, 257}) counts.push_back(n);
      for (int rows : counts) {
        const rows_t in = random_rows(rows, s.isize, rng);
        float_matrix_t expected;
        for (const auto& x : in) {
          std::vector<float> y(s.size);
          for (int j = 0; j < s.size; ++j) {
            double sum = bias[j];
            for (int k = 0; k < s.isize; ++k) sum += static_cast<double>(x[k]) * weight[j * s.isize + k];
            y[j] = static_cast<float>(sum);
          }
          expected.data.push_back(y);
        }
        nn_test::expect_rows_near(nn_test::run(*net, *nn_test::rows_of(in)), expected, 2e-5f,
                                  "level " + std::to_string(level) + " " + std::to_string(s.isize) + "->" +
                                      std::to_string(s.size) + " rows " + std::to_string(rows));
      }
    }
  }
}

// The records of a recurrent layer of `gates` blocks, input i, hidden h.
std::string recurrent_tensors(int gates, int i, int h, int directions, std::mt19937& rng) {
  std::string bytes;
  for (int d = 0; d < directions; ++d) {
    bytes += matrix_record(gates * h, i, uniform_values(static_cast<size_t>(gates) * h * i, rng));
    bytes += matrix_record(gates * h, h, uniform_values(static_cast<size_t>(gates) * h * h, rng));
    bytes += vector_record(gates * h, uniform_values(gates * h, rng));
    bytes += vector_record(gates * h, uniform_values(gates * h, rng));
  }
  return bytes;
}

// Q, K, V, OUT (weight and bias), POS, POS_BIAS_U, POS_BIAS_V of width d.
std::string attention_tensors(int d, std::mt19937& rng) {
  std::string bytes;
  for (int p = 0; p < 4; ++p)
    bytes += matrix_record(d, d, uniform_values(static_cast<size_t>(d) * d, rng)) + vector_record(d, uniform_values(d, rng));
  bytes += matrix_record(d, d, uniform_values(static_cast<size_t>(d) * d, rng));
  bytes += vector_record(d, uniform_values(d, rng)) + vector_record(d, uniform_values(d, rng));
  return bytes;
}

struct reused_case_t {
  const char* what;
  uint32_t type;
  nn_params_t params;
  int isize;
  int gates;       // recurrent layers: gate blocks; 0 otherwise
  int directions;  // recurrent layers
};

TEST(FewRowProducts, ReusedLayersAnswerLikeFreshOnesWhenTheRowCountChanges) {
  const int h = 5;
  const reused_case_t cases[] = {
      {"linear tanh", 0, {{"isize", "11"}, {"size", "21"}, {"act", "tanh"}}, 11, 0, 0},
      {"linear glu", 0, {{"isize", "11"}, {"size", "18"}, {"act", "glu"}}, 11, 0, 0},
      {"attention pooling", 15, {{"isize", "11"}, {"size", "3"}}, 11, 0, 0},
      {"lstm", 2, {{"isize", "11"}, {"size", "5"}}, 11, 4, 1},
      {"bidirectional lstm", 2, {{"isize", "11"}, {"size", "5"}, {"type", "bi"}}, 11, 4, 2},
      {"gru", 3, {{"isize", "11"}, {"size", "5"}}, 11, 3, 1},
      {"bidirectional gru", 3, {{"isize", "11"}, {"size", "5"}, {"type", "bi"}}, 11, 3, 2},
      {"self-attention", 7, {{"size", "10"}, {"n_heads", "2"}}, 10, 0, 0},
  };
  for (int level : nn_test::runnable_levels()) {
    for (const reused_case_t& c : cases) {
      std::mt19937 rng(23);
      std::string tensors;
      if (c.gates > 0) {
        tensors = recurrent_tensors(c.gates, c.isize, h, c.directions, rng);
      } else if (c.type == 7) {
        tensors = attention_tensors(c.isize, rng);
      } else {
        const int size = std::stoi(c.params[1].second);
        tensors = matrix_record(size, c.isize, uniform_values(static_cast<size_t>(size) * c.isize, rng)) +
                  vector_record(size, uniform_values(size, rng));
      }
      const auto layer = loaded_layer(level, c.type, c.params, tensors);
      auto reused = nn_test::network(level, {layer});
      for (int rows : {7, 2, 13, 1, 17}) {
        float_matrix_t in;
        in.data = random_rows(rows, c.isize, rng);
        reused->reset();
        const float_matrix_t fresh = nn_test::run(*nn_test::network(level, {layer}), in);
        ASSERT_FALSE(fresh.data.empty()) << c.what;
        nn_test::expect_rows_near(nn_test::run(*reused, in), fresh, 1e-6f,
                                  std::string(c.what) + " level " + std::to_string(level) + " rows " +
                                      std::to_string(rows));
      }
    }
  }
}

}  // namespace
}  // namespace sonaro
