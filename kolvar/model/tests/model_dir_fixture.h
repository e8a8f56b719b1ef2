#pragma once

// Vocoder directories and reference outputs written by
// tools/kolvar/make_vocoder_fixtures.py, and scratch model directories.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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

// The committed weights of `from` with one more tensor, "unused.weight",
// that shares the first float of the data region; written as
// "<name>/model.safetensors" beside a copy of the fixture's configuration.
inline io::DirectoryModelReader scratch_model_with_extra_tensor(const std::string& name, const std::string& from) {
  namespace fs = std::filesystem;
  const std::string source = std::string(SONARO_TEST_DATA_DIR) + "/" + from;
  std::ifstream in(source + "/model.safetensors", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  uint64_t length = 0;
  for (int i = 7; i >= 0; --i) length = (length << 8) | static_cast<unsigned char>(bytes.at(i));
  nlohmann::json header = nlohmann::json::parse(bytes.substr(8, length));
  header["unused.weight"] = {{"dtype", "F32"}, {"shape", {1}}, {"data_offsets", {0, 4}}};
  const std::string text = header.dump();
  fs::create_directories(name);
  fs::copy_file(source + "/config.json", name + "/config.json", fs::copy_options::overwrite_existing);
  std::ofstream out(name + "/model.safetensors", std::ios::binary);
  for (int i = 0; i < 8; ++i) out.put(static_cast<char>((uint64_t{text.size()} >> (8 * i)) & 0xff));
  out << text << bytes.substr(8 + length);
  return io::DirectoryModelReader(".");
}

// The largest resident size this process has had, in bytes: a table that a
// load builds and drops shows here even after it is freed.
inline int64_t peak_resident_bytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return int64_t{usage.ru_maxrss} * 1024;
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
