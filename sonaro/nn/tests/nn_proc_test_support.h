#pragma once
// Helpers for the tests of the network processors: a scripted feature
// source, a network stand-in that records its calls, and the description of
// one linear layer with fixed weights.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sonaro/core/config_base.h"
#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/core/proc_factory.h"
#include "sonaro/core/tests/archive_fixture.h"
#include "sonaro/core/tests/test_procs.h"
#include "sonaro/nn/nn_dnet_base.h"
#include "sonaro/nn/nn_float_matrix.h"
#include "sonaro/nn/nn_registration.h"
#include "sonaro/nn/tests/nn_test_support.h"

namespace sonaro::nn_test {

using rows_t = std::vector<std::vector<float>>;

// Scripted feature messages with the size ("size") and frame shift
// ("shift", seconds) of its settings.
class feat_source_t : public testing::test_source_t {
 public:
  using test_source_t::test_source_t;
  bool init(std::string key_prefix, const rec_params_t& names) override {
    proc_t::init(std::move(key_prefix), names);
    size = model->get_config()->get_int(prefix + "size", 0);
    shift = model->get_config()->get_float(prefix + "shift", 0.01f);
    return true;
  }
  int output_size() override { return size; }
  float frame_shift() override { return shift; }
  void add(int flags, rows_t rows, int start_frame = 0) {
    auto m = std::make_shared<feat_msg_t>(flags, std::move(rows));
    m->start_frame = start_frame;
    script.push_back(m);
  }
  int size = 0;
  float shift = 0.01f;
};

// A network stand-in: records every forward call and answers `answer` of the
// input rows (each value plus 100 unless replaced).
class stand_in_net_t : public dnet_base_t {
 public:
  void reset() override { ++resets; }
  int output_size() override { return 1; }
  int input_size() override { return 1; }
  std::shared_ptr<matrix_t> forward(std::shared_ptr<matrix_t> input, dnet_forward_opts_t opts) override {
    auto rows = std::dynamic_pointer_cast<float_matrix_t>(input);
    EXPECT_TRUE(rows);
    calls.push_back({rows ? static_cast<int>(rows->data.size()) : -1, opts});
    auto out = std::make_shared<float_matrix_t>();
    out->data = answer(rows ? rows->data : rows_t{});
    return out;
  }
  void set_options(std::string) override {}
  void set_threads(int) override {}
  bool set_model(std::shared_ptr<model_component_t>) override { return true; }
  int layer_output_size(int) override { return 1; }
  std::shared_ptr<matrix_t> convert(std::shared_ptr<matrix_t> m, int) override { return m; }
  bool set_layers(const std::vector<std::shared_ptr<nn_layer_t>>&) override { return true; }

  static rows_t plus_100(rows_t rows) {
    for (auto& row : rows)
      for (float& v : row) v += 100;
    return rows;
  }

  struct call_t {
    int rows;
    dnet_forward_opts_t opts;
  };
  std::function<rows_t(const rows_t&)> answer = plus_100;
  std::vector<call_t> calls;
  int resets = 0;
};

// A "vantor:linear" record: y = W x + b with W given row by row (outputs ×
// inputs, the stored order) and no activation.
inline std::string linear_description(const rows_t& weight, const std::vector<float>& bias) {
  const size_t outputs = weight.size();
  const size_t inputs = weight.front().size();
  std::vector<float> values;
  for (const auto& row : weight) values.insert(values.end(), row.begin(), row.end());
  return "vantor:linear " + std::to_string(inputs) + " " + std::to_string(outputs) + "\n" +
         f4_record("(" + std::to_string(outputs) + ", " + std::to_string(inputs) + ")", values) +
         f4_record("(" + std::to_string(outputs) + ",)", bias);
}

// The network processor tests' fixture: a quiet log, this module's
// processor types and components registered, and the scripted source as
// the processor type "feat_source".
class proc_test_t : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_level_ = log_t::instance().level.load();
    log_t::instance().level = 0;
    register_nn_components();
    register_nn_types(proc_factory_t::instance());
    proc_factory_t::instance().register_type(
        "feat_source", [](std::shared_ptr<model_t> m) { return std::make_shared<feat_source_t>(m); });
  }
  void TearDown() override {
    proc_factory_t::instance().unregister_type("feat_source");
    log_t::instance().level = saved_level_;
  }

  // A model loaded from a new archive of `members` ("config.json" among them).
  std::shared_ptr<model_t> load_model(const std::map<std::string, std::string>& members) {
    const std::string path = testing::make_archive("m" + std::to_string(++archives_) + ".zarc", members);
    auto m = std::make_shared<model_t>();
    EXPECT_EQ(m->load(path, false, "config.json"), 0);
    return m;
  }

 private:
  int archives_ = 0;
  int saved_level_ = 2;
};

}  // namespace sonaro::nn_test
