#pragma once
// Reads the matrices that tools/frontend/*.py write into tests/data:
// int32 rows, int32 cols, then rows x cols float32, little-endian.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace sonaro::test {

struct matrix_t {
  int rows = 0;
  int cols = 0;
  std::vector<float> values;
  const float* row(int r) const { return values.data() + static_cast<std::size_t>(r) * cols; }
  std::vector<std::vector<float>> as_rows() const {
    std::vector<std::vector<float>> out;
    for (int r = 0; r < rows; ++r) out.emplace_back(row(r), row(r) + cols);
    return out;
  }
};

inline matrix_t read_matrix(const std::string& name) {
  const std::string path = std::string(SONARO_TEST_DATA_DIR) + "/" + name;
  std::ifstream in(path, std::ios::binary);
  matrix_t m;
  std::int32_t shape[2] = {0, 0};
  in.read(reinterpret_cast<char*>(shape), sizeof shape);
  if (!in || shape[0] < 0 || shape[1] < 0) {
    ADD_FAILURE() << "cannot read " << path;
    return m;
  }
  m.rows = shape[0];
  m.cols = shape[1];
  m.values.resize(static_cast<std::size_t>(m.rows) * m.cols);
  in.read(reinterpret_cast<char*>(m.values.data()), static_cast<std::streamsize>(m.values.size() * sizeof(float)));
  if (!in || in.peek() != std::char_traits<char>::eof()) ADD_FAILURE() << "bad length of " << path;
  return m;
}

// The speech-like test signal of tools/frontend/frontend_ref_common.py.
inline std::vector<float> test_signal() { return read_matrix("torch_feat_signal.f32m").values; }

// Split sizes for streaming tests: all `fixed`, or random in [1, max] when
// fixed is 0. The seed is printed by the caller's SCOPED_TRACE.
inline std::vector<std::size_t> chunk_sizes(std::size_t total, std::size_t fixed, unsigned seed, std::size_t max = 1500) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<std::size_t> size(1, max);
  std::vector<std::size_t> sizes;
  for (std::size_t done = 0; done < total;) {
    std::size_t s = fixed ? fixed : size(gen);
    s = std::min(s, total - done);
    sizes.push_back(s);
    done += s;
  }
  return sizes;
}

}  // namespace sonaro::test
