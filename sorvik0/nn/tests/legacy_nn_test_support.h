#pragma once
// Helpers of the legacy network runtime's tests: descriptions from the test
// data (written by tools/legacy_nn/make_legacy_nn_fixtures.py) loaded as
// "dnet" components at a forced instruction-set level, and networks run
// with the legacy forward options.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <mutex>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sonaro/core/cpu_info.h"
#include "sonaro/core/input_file.h"
#include "sonaro/core/log.h"
#include "sonaro/core/model_component.h"
#include "sonaro/core/tests/archive_fixture.h"
#include "sonaro/nn/nn_dnet_base.h"
#include "sonaro/nn/nn_dnet_cache.h"
#include "sonaro/nn/nn_factory.h"
#include "sonaro/nn/nn_float_matrix.h"
#include "sonaro/nn/nn_numpy_tensor.h"
#include "sonaro/nn/tests/nn_rows_near.h"

namespace sonaro::legacy_nn_test {

inline std::string data_path(const std::string& name) { return std::string(SONARO_TEST_DATA_DIR) + "/" + name; }

inline std::string file_bytes(const std::string& name) {
  std::ifstream in(data_path(name), std::ios::binary);
  EXPECT_TRUE(in.is_open()) << name;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline float_matrix_t matrix_of(std::vector<std::vector<float>> rows) {
  float_matrix_t m;
  m.data = std::move(rows);
  return m;
}

inline float_matrix_t read_rows(const std::string& file) {
  float_matrix_t m;
  auto in = std::make_shared<if_t>(data_path(file));
  EXPECT_TRUE(in->is_open()) << file;
  EXPECT_EQ(read_numpy_tensor(in, m.data), 2) << file;
  return m;
}

// The levels this machine runs, by the names the level is forced with.
inline std::vector<std::string> runnable_levels() {
  static const char* names[] = {"sse2", "avx", "avx2"};
  std::vector<std::string> levels;
  for (int level = 1; level <= cpu_info_t::instance().detected_instruction_set(); ++level)
    levels.push_back(names[level - 1]);
  return levels;
}

// Forces a level for the scope of a test.
class level_scope_t {
 public:
  explicit level_scope_t(const std::string& level) { cpu_info_t::instance().force_instruction_set(level); }
  ~level_scope_t() { cpu_info_t::instance().force_instruction_set(runnable_levels().back()); }
};

// A "dnet" component loaded from `description` (the bytes of a network
// description) at the level in force.
inline std::shared_ptr<dnet_cache_t> component_of(const std::string& description, const std::string& name = "net") {
  const std::string path = testing::make_archive(name + ".zarc", {{name + ".numpy", description}});
  return std::make_shared<dnet_cache_t>(name, path, nullptr, std::make_shared<dnet_extra_params_t>(name));
}

inline std::shared_ptr<dnet_base_t> network_of(const std::shared_ptr<dnet_cache_t>& component, int32_t type = 0) {
  std::shared_ptr<dnet_base_t> net;
  make_dnet(net, type);
  EXPECT_TRUE(net->set_model(component));
  return net;
}

inline dnet_forward_opts_t rows_opts(int32_t layer_arg = 0, bool bypass = false) {
  return {.layer_arg = layer_arg, .bypass = bypass, .mode = 0, .threshold = 0.0f, .as_rows = 1};
}

inline float_matrix_t rows_of(const std::shared_ptr<matrix_t>& m) {
  auto rows = std::dynamic_pointer_cast<float_matrix_t>(m);
  EXPECT_TRUE(rows) << "the network answered no rows";
  return rows ? *rows : float_matrix_t{};
}

inline float_matrix_t run(dnet_base_t& net, const float_matrix_t& input, dnet_forward_opts_t opts = rows_opts()) {
  return rows_of(net.forward(std::make_shared<float_matrix_t>(input), opts));
}

using nn_test::expect_rows_near;

// Records the engine log (every level) while it lives; has("1 text") asks
// for an ERROR line.
class log_recorder_t {
 public:
  log_recorder_t() : saved_level(log_t::instance().level.load()) {
    log_t::instance().level = LOG_DEBUG;
    log_t::instance().set_handler(sink);
  }
  ~log_recorder_t() {
    log_t::instance().set_handler(nullptr);
    log_t::instance().level = saved_level;
  }
  bool has(const std::string& line) const {
    std::lock_guard<std::mutex> lock(sink->mutex);
    for (const auto& l : sink->lines)
      if (l == line) return true;
    return false;
  }
  bool has_starting(const std::string& prefix) const {
    std::lock_guard<std::mutex> lock(sink->mutex);
    for (const auto& l : sink->lines)
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }

 private:
  struct sink_t : internal_log_handler_t {
    void log(int level, std::string text) override {
      std::lock_guard<std::mutex> lock(mutex);
      lines.push_back(std::to_string(level) + " " + text);
    }
    std::mutex mutex;
    std::vector<std::string> lines;
  };
  std::shared_ptr<sink_t> sink = std::make_shared<sink_t>();
  int saved_level;
};

}  // namespace sonaro::legacy_nn_test
