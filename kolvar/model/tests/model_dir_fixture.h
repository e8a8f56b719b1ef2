#pragma once

// Vocoder directories and reference outputs written by
// tools/kolvar/make_vocoder_fixtures.py, and scratch model directories.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kolvar/io/directory_model_reader.h"
#include "kolvar/io/safetensors.h"
#include "kolvar/layers/matrix.h"

namespace tts::model::testing {

inline io::ParameterDict load_data(const std::string& file) {
  std::ifstream in(std::string(SONARO_TEST_DATA_DIR) + "/" + file, std::ios::binary);
  EXPECT_TRUE(in) << file;
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return io::load_safetensors(bytes.data(), bytes.size());
}

inline layers::Matrix to_matrix(const io::Tensor& t) {
  const Eigen::Index rows = t.shape.at(0), cols = t.shape.size() > 1 ? t.shape[1] : 1;
  layers::Matrix m(rows, cols);
  for (Eigen::Index i = 0; i < rows; ++i) {
    for (Eigen::Index j = 0; j < cols; ++j) m(i, j) = t.data.at(i * cols + j);
  }
  return m;
}

inline void expect_near(const layers::Matrix& actual, const layers::Matrix& expected, float tolerance) {
  ASSERT_EQ(actual.rows(), expected.rows());
  ASSERT_EQ(actual.cols(), expected.cols());
  EXPECT_LE((actual - expected).cwiseAbs().maxCoeff(), tolerance);
}

// A model directory in the test's working directory: "<name>/config.json"
// with the given text, and the weights of a committed fixture directory.
inline io::DirectoryModelReader scratch_model(const std::string& name, const std::string& config,
                                              const std::string& weights_from) {
  namespace fs = std::filesystem;
  fs::create_directories(name);
  std::ofstream(name + "/config.json") << config;
  if (!weights_from.empty()) {
    fs::copy_file(std::string(SONARO_TEST_DATA_DIR) + "/" + weights_from + "/model.safetensors",
                  name + "/model.safetensors", fs::copy_options::overwrite_existing);
  }
  return io::DirectoryModelReader(".");
}

template <typename F>
std::string error_of(F load) {
  try {
    load();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "ok";
}

}  // namespace tts::model::testing
