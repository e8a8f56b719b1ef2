#pragma once

// Reference cases written by tools/kolvar/make_layer_fixtures.py: the PyTorch
// module's weights under "layer." with its inputs and outputs.

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kolvar/io/safetensors.h"
#include "kolvar/layers/matrix.h"

namespace tts::layers::testing {

inline io::ParameterDict load_fixture(const std::string& name) {
  const std::string path = std::string(SONARO_TEST_DATA_DIR) + "/" + name + ".safetensors";
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return io::load_safetensors(bytes.data(), bytes.size());
}

// Row-major [rows, cols] (or [n] as a column) into a matrix.
inline Matrix to_matrix(const io::Tensor& t) {
  const Eigen::Index rows = t.shape.at(0);
  const Eigen::Index cols = t.shape.size() > 1 ? t.shape[1] : 1;
  Matrix m(rows, cols);
  for (Eigen::Index i = 0; i < rows; ++i) {
    for (Eigen::Index j = 0; j < cols; ++j) m(i, j) = t.data.at(i * cols + j);
  }
  return m;
}

inline Vector to_vector(const io::Tensor& t) {
  return Eigen::Map<const Vector>(t.data.data(), static_cast<Eigen::Index>(t.data.size()));
}

// Single-precision agreement with the reference, scaled for large values.
inline void expect_near(const Matrix& actual, const Matrix& expected, float tolerance = 2e-5f) {
  ASSERT_EQ(actual.rows(), expected.rows());
  ASSERT_EQ(actual.cols(), expected.cols());
  for (Eigen::Index i = 0; i < actual.rows(); ++i) {
    for (Eigen::Index j = 0; j < actual.cols(); ++j) {
      EXPECT_NEAR(actual(i, j), expected(i, j), tolerance * (1.0f + std::abs(expected(i, j))))
          << "at (" << i << ", " << j << ")";
    }
  }
}

}  // namespace tts::layers::testing
