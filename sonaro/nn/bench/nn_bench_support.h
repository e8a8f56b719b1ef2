#pragma once
// Networks with random weights for the benchmarks, built through the same
// factories and tensor records as a loaded model.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "sonaro/core/cpu_info.h"
#include "sonaro/core/input_file.h"
#include "sonaro/nn/nn_factory.h"
#include "sonaro/nn/nn_float_matrix.h"
#include "sonaro/nn/tests/nn_tensor_bytes.h"

namespace sonaro::nn_bench {

using nn_test::memory_reader_t;

inline std::vector<float> random_values(size_t n, float scale, std::mt19937& rng) {
  std::normal_distribution<float> dist(0.0f, scale);
  std::vector<float> v(n);
  for (float& x : v) x = dist(rng);
  return v;
}

// The shape text of a tensor record, e.g. "(4, 3, )".
inline std::string shape(std::initializer_list<int> dims) {
  std::ostringstream s;  // (GCC 12 warns falsely on string + chains here)
  s << '(';
  for (int d : dims) s << d << ", ";
  s << ')';
  return s.str();
}

// A float32 tensor record of the given shape text, e.g. "(4, 3)".
inline std::string record(const std::string& shape, const std::vector<float>& values) {
  return nn_test::f4_record(shape, values);
}

// A linear layer of the level with random [out, in] weights and bias.
inline std::shared_ptr<nn_layer_t> linear(int level, int in, int out, const char* act, std::mt19937& rng) {
  std::shared_ptr<nn_layer_t> layer;
  make_layer_for_level(level, layer, 0);
  layer->set_params({{"isize", std::to_string(in)}, {"size", std::to_string(out)}, {"act", act}});
  std::ostringstream weight_shape, bias_shape;  // (GCC 12 warns falsely on string + chains here)
  weight_shape << '(' << out << ", " << in << ')';
  bias_shape << '(' << out << ",)";
  const std::string tensors =
      record(weight_shape.str(),
             random_values(static_cast<size_t>(in) * out, 1.0f / std::sqrt(static_cast<float>(in)), rng)) +
      record(bias_shape.str(), random_values(out, 0.1f, rng));
  layer->load(std::make_shared<memory_reader_t>(tensors));
  return layer;
}

inline std::shared_ptr<float_matrix_t> random_frames(int rows, int cols, std::mt19937& rng) {
  auto m = std::make_shared<float_matrix_t>();
  for (int r = 0; r < rows; ++r) m->data.push_back(random_values(cols, 1.0f, rng));
  return m;
}

inline const char* level_name(int level) { return level == 1 ? "SSE2" : level == 2 ? "AVX" : "AVX2"; }

// Labels the run with the level; skips it where the CPU lacks the level.
inline bool level_runnable(benchmark::State& state, int level) {
  state.SetLabel(level_name(level));
  if (level <= cpu_info_t::instance().detected_instruction_set()) return true;
  state.SkipWithError("instruction set not available on this CPU");
  return false;
}

// A one-layer recurrent layer (type 2 LSTM, 3 GRU) with random weights.
inline std::shared_ptr<nn_layer_t> recurrent(int level, uint32_t type, int gates, int in, int h, bool bi,
                                             std::mt19937& rng) {
  std::shared_ptr<nn_layer_t> layer;
  make_layer_for_level(level, layer, type);
  nn_params_t params = {{"isize", std::to_string(in)}, {"size", std::to_string(h)}};
  if (bi) params.emplace_back("type", "bi");
  layer->set_params(params);
  const float scale = 1.0f / std::sqrt(static_cast<float>(h));
  std::string tensors;
  for (int d = 0; d < (bi ? 2 : 1); ++d) {
    tensors += record(shape({gates * h, in}), random_values(static_cast<size_t>(gates) * h * in, scale, rng));
    tensors += record(shape({gates * h, h}), random_values(static_cast<size_t>(gates) * h * h, scale, rng));
    tensors += record(shape({gates * h}), random_values(gates * h, scale, rng));
    tensors += record(shape({gates * h}), random_values(gates * h, scale, rng));
  }
  layer->load(std::make_shared<memory_reader_t>(tensors));
  return layer;
}

}  // namespace sonaro::nn_bench
