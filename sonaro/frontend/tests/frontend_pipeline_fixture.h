#pragma once
// Front-end processors in real pipelines: a model archive made with the zarc
// tool, a pipeline bound from it, and pushed audio through the pcm source.
// "sized_source" is a scripted source that reports the column count and
// frame shift of its settings "columns" and "shift", for the processors that
// take them from their source.

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sonaro/core/config_base.h"
#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/core/pipeline.h"
#include "sonaro/core/proc_factory.h"
#include "sonaro/core/tests/archive_fixture.h"
#include "sonaro/core/tests/test_procs.h"
#include "sonaro/frontend/frontend_registration.h"

namespace sonaro::test {

using rows_t = std::vector<std::vector<float>>;

struct captured_log_t : internal_log_handler_t {
  std::vector<std::string> lines;
  void log(int, std::string text) override { lines.push_back(std::move(text)); }
  int count(const std::string& part) const {
    int n = 0;
    for (const auto& l : lines) n += l.find(part) != std::string::npos;
    return n;
  }
  bool has(const std::string& part) const { return count(part) > 0; }
};

class sized_source_t : public testing::test_source_t {
 public:
  using test_source_t::test_source_t;
  bool init(std::string key_prefix, const rec_params_t& names) override {
    proc_t::init(std::move(key_prefix), names);
    columns = model->get_config()->get_int(prefix + "columns", 0);
    shift = model->get_config()->get_float(prefix + "shift", 0.01f);
    return true;
  }
  int output_size() override { return columns; }
  float frame_shift() override { return shift; }
  std::string describe() override { return "sized_source"; }
  void add(int flags, rows_t rows) { script.push_back(std::make_shared<feat_msg_t>(flags, std::move(rows))); }
  int columns = 0;
  float shift = 0.01f;
};

// Every row of a message, appended.
inline void append_rows(const std::shared_ptr<msg_t>& msg, rows_t& rows) {
  auto* feat = dynamic_cast<feat_msg_t*>(msg.get());
  ASSERT_TRUE(feat) << "not a float feature message";
  rows.insert(rows.end(), feat->rows.begin(), feat->rows.end());
}

class FrontendPipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = std::make_shared<captured_log_t>();
    log_t::instance().set_handler(log_);
    register_frontend_types(proc_factory_t::instance());
    proc_factory_t::instance().register_type(
        "sized_source", [](std::shared_ptr<model_t> m) { return std::make_shared<sized_source_t>(m); });
  }
  void TearDown() override {
    proc_factory_t::instance().unregister_type("sized_source");
    log_t::instance().set_handler(nullptr);
  }

  // Loads a model whose config.json is `config` and binds its pipeline
  // `name`; answers bind's code (the pipeline stays empty when loading fails).
  int bind(const std::string& config, const std::string& name = "p") {
    const std::string path = testing::make_archive("m.zarc", {{"config.json", config}});
    model_ = std::make_shared<model_t>();
    if (model_->load(path, true, "config.json") != 0) {
      ADD_FAILURE() << "model does not load";
      return -100;
    }
    pipeline_ = std::make_shared<pipeline_t>(model_);
    const int code = pipeline_->bind({name, "base", "base"}, "", BIND_SET_MODEL, "");
    if (code == 0) start();
    return code;
  }
  // A new pushed-audio task, as the recogniser starts one.
  void start() {
    samples_.clear();
    final_ = false;
    pipeline_->set_task(std::make_shared<buf_task_t>(1, &samples_, &final_, ""));
    ASSERT_EQ(pipeline_->reset(), 0);
    ASSERT_EQ(pipeline_->start_task(), 0);
  }
  // Pushes the chunks, one pull each, then ends the input with one more pull.
  // The output messages' flags go to `flags` when given.
  rows_t stream(std::span<const float> signal, const std::vector<std::size_t>& sizes,
                std::vector<int>* flags = nullptr) {
    rows_t rows;
    std::size_t done = 0;
    for (std::size_t s : sizes) {
      samples_.insert(samples_.end(), signal.begin() + done, signal.begin() + done + s);
      done += s;
      pull_into(rows, flags);
    }
    final_ = true;
    pull_into(rows, flags);
    return rows;
  }
  std::shared_ptr<msg_t> pull_into(rows_t& rows, std::vector<int>* flags = nullptr) {
    std::shared_ptr<msg_t> m = pipeline_->pull();
    append_rows(m, rows);
    if (flags) flags->push_back(m->flags);
    return m;
  }
  template <class T>
  std::shared_ptr<T> member(const std::string& name) {
    auto p = std::dynamic_pointer_cast<T>(pipeline_->find_proc(name));
    EXPECT_TRUE(p) << name;
    return p;
  }

  std::shared_ptr<captured_log_t> log_;
  std::shared_ptr<model_t> model_;
  std::shared_ptr<pipeline_t> pipeline_;
  std::vector<float> samples_;
  bool final_ = false;
};

}  // namespace sonaro::test
