#pragma once
// Helpers of the legacy network processors' tests: a model archive holding
// the tiny networks of tools/legacy_nn/make_legacy_net_proc_fixtures.py, a
// feature source of a given size and frame shift, and a network stand-in
// that records the forward options it is called with.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sonaro/core/component_factory.h"
#include "sonaro/core/config_base.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/core/msg.h"
#include "sonaro/core/proc.h"
#include "sonaro/core/tests/archive_fixture.h"
#include "sonaro/nn/nn_dnet_base.h"
#include "sonaro/nn/nn_dnet_cache.h"
#include "sonaro/nn/nn_float_matrix.h"
#include "sonaro/nn/tests/nn_window_pass_check.h"
#include "sorvik0/nn/tests/legacy_nn_test_support.h"

namespace sonaro::legacy_net_proc_test {

using rows_t = std::vector<std::vector<float>>;

inline rows_t npy_rows(const std::string& file) { return legacy_nn_test::read_rows(file).data; }

inline rows_t slice(const rows_t& rows, size_t from, size_t count) {
  return rows_t(rows.begin() + static_cast<std::ptrdiff_t>(from),
                rows.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// The rows of a feature message (none for another kind).
inline rows_t rows_of(const std::shared_ptr<msg_t>& m) {
  auto feat = std::dynamic_pointer_cast<feat_msg_t>(m);
  EXPECT_TRUE(feat) << "not a feature message";
  return feat ? feat->rows : rows_t{};
}

inline int start_of(const std::shared_ptr<msg_t>& m) {
  auto feat = std::dynamic_pointer_cast<feat_msg_t>(m);
  return feat ? feat->start_frame : -1;
}

inline std::shared_ptr<feat_msg_t> message(int flags, rows_t rows, int start_frame = 0) {
  auto m = std::make_shared<feat_msg_t>(flags, std::move(rows));
  m->start_frame = start_frame;
  return m;
}

// One-value rows first, first + 1, ...
inline rows_t counting(int first, int count) {
  rows_t rows;
  for (int i = 0; i < count; ++i) rows.push_back({static_cast<float>(first + i)});
  return rows;
}

// Runs `step`, which must throw an engine exception with the text `error`.
template <typename Step>
void expect_error(Step step, const std::string& error, const std::string& where) {
  try {
    step();
    ADD_FAILURE() << where << ": no exception";
  } catch (const engine_exception_base& e) {
    EXPECT_EQ(std::string(e.what()), error) << where;
  }
}

// The source a processor under test pulls from: only its sizes matter.
class sized_source_t : public proc_t {
 public:
  sized_source_t(std::shared_ptr<model_t> m, int size_, float shift_) : proc_t(std::move(m)), size(size_), shift(shift_) {}
  int output_size() override { return size; }
  float frame_shift() override { return shift; }
  int size;
  float shift;
};

// Records each forward call (rows, layer argument, the other options) and
// answers every input value plus 100 (`answer` replaces that).
class recording_net_t : public dnet_base_t {
 public:
  struct call_t {
    int rows;
    int32_t layer_arg;
    bool operator==(const call_t&) const = default;
  };

  void reset() override { ++resets; }
  int output_size() override { return 1; }
  int input_size() override { return 1; }
  std::shared_ptr<matrix_t> forward(std::shared_ptr<matrix_t> input, dnet_forward_opts_t opts) override {
    auto in = std::dynamic_pointer_cast<float_matrix_t>(input);
    EXPECT_TRUE(in);
    EXPECT_FALSE(opts.bypass);
    EXPECT_EQ(opts.mode, 0);
    EXPECT_EQ(opts.threshold, 0.0f);
    EXPECT_EQ(opts.as_rows, 1);
    calls.push_back({static_cast<int>(in->data.size()), opts.layer_arg});
    auto out = std::make_shared<float_matrix_t>();
    out->data = answer(in->data);
    return out;
  }
  void set_options(std::string text) override { options.push_back(std::move(text)); }
  void set_threads(int) override {}
  bool set_caches(std::vector<std::shared_ptr<model_component_t>>) override { return true; }
  bool set_model(std::shared_ptr<model_component_t>) override { return true; }
  int layer_output_size(int) override { return 1; }
  std::shared_ptr<matrix_t> convert(std::shared_ptr<matrix_t> m, int) override { return m; }
  bool set_layers(const std::vector<std::shared_ptr<nn_layer_t>>&) override { return true; }

  static rows_t plus_100(rows_t rows) {
    for (auto& row : rows)
      for (float& v : row) v += 100;
    return rows;
  }

  std::function<rows_t(const rows_t&)> answer = plus_100;
  std::vector<call_t> calls;
  std::vector<std::string> options;
  int resets = 0;
};

// A quiet log, the "dnet" component creator, and models over archives of
// the test networks ("frame", "state", "vad", "lstm" and "bilstm") and a
// configuration.
class net_proc_test_t : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_level_ = log_t::instance().level.load();
    log_t::instance().level = 0;
    component_factory_t::register_creator("dnet", make_dnet_cache);
  }
  void TearDown() override { log_t::instance().level = saved_level_; }

  // A model over the networks' archive (written once per program) whose
  // pipeline runs in `mode` (none when empty) and whose processor "net" has
  // the settings `net_settings` (JSON members).
  std::shared_ptr<model_t> model_with(const std::string& mode, const std::string& net_settings) {
    static const std::string path = testing::make_archive(
        "legacy_net_procs.zarc", {{"config.json", "{}"},
                                  {"frame.numpy", legacy_nn_test::file_bytes("proc_frame_net.numpy")},
                                  {"state.numpy", legacy_nn_test::file_bytes("proc_state_net.numpy")},
                                  {"window_lstm.numpy", legacy_nn_test::file_bytes("window_lstm.numpy")},
                                  {"vad.numpy", legacy_nn_test::file_bytes("proc_vad_net.numpy")},
                                  {"lstm.numpy", nn_test::lstm_description(5, 3, false)},
                                  {"bilstm.numpy", nn_test::lstm_description(5, 3, true)}});
    auto m = std::make_shared<model_t>();
    EXPECT_EQ(m->load(path, false, "config.json"), 0);
    if (!mode.empty()) m->get_config()->set_node("pipeline", R"({"mode": ")" + mode + R"("})");
    m->get_config()->set_node("processors", R"({"net": {)" + net_settings + "}}");
    return m;
  }

  // `proc` over a source of `size` values per row, `shift` seconds apart,
  // initialised under "processors/net/" and, when `load`, bound to the
  // network its "name" names.
  template <typename Proc>
  bool prepare(Proc& proc, int size, float shift, bool load = true) {
    proc.set_parent(std::make_shared<sized_source_t>(proc.model, size, shift));
    if (!proc.init("processors/net/", names_)) return false;
    if (!load) return true;
    EXPECT_TRUE(proc.load_model("", names_));
    return proc.set_model(names_);
  }

  const rec_params_t names_{"pipeline", "base", "base"};

 private:
  int saved_level_ = 2;
};

}  // namespace sonaro::legacy_net_proc_test
