#pragma once
// Processors for tests of pipelines and recognisers, registered through the
// processor factory's test hook:
//   "test_source"  answers scripted messages, one per pull;
//   "test_pass"    passes messages on, optionally failing a step;
//   "test_decoder" answers one hypothesis whose text is every row value seen
//                  since the last reset, joined by blanks.

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sonaro/core/msg.h"
#include "sonaro/core/proc.h"
#include "sonaro/core/proc_factory.h"

namespace sonaro::testing {

class test_source_t : public proc_t {
 public:
  using proc_t::proc_t;
  std::shared_ptr<msg_t> process(std::shared_ptr<msg_t>) override {
    if (script.empty()) return std::make_shared<feat_msg_t>(MSG_END_EMPTY);
    auto m = script.front();
    script.pop_front();
    return m;
  }
  std::string describe() override { return "test_source"; }
  int reset() override {
    ++resets;
    return reset_code;
  }
  std::deque<std::shared_ptr<msg_t>> script;
  int resets = 0;
  int reset_code = 0;
};

// Drains a buffer task's samples into one row per pull, with the source flags
// of pushed audio: 2 data, 8 nothing pending, 16 final with data, 24 over.
class test_buf_source_t : public proc_t {
 public:
  using proc_t::proc_t;
  std::shared_ptr<msg_t> process(std::shared_ptr<msg_t>) override {
    auto* bt = dynamic_cast<buf_task_t*>(task.get());
    if (!bt) return std::make_shared<feat_msg_t>(MSG_ERROR);
    const bool final = *bt->final;
    auto m = std::make_shared<feat_msg_t>(0);
    if (!bt->samples->empty()) {
      m->rows.push_back(*bt->samples);
      bt->samples->clear();
      m->flags = final ? MSG_END : MSG_DATA;
    } else {
      m->flags = final ? MSG_END_EMPTY : MSG_NO_DATA;
    }
    return m;
  }
  float processed_time() override { return 1.0f; }
  std::string describe() override { return "test_buf_source"; }
  int reset() override {
    if (on_reset) on_reset();
    return 0;
  }
  // Runs inside every reset of the source: lets a test act while a
  // recogniser prepares its next task.
  static inline std::function<void()> on_reset;
};

class test_pass_t : public proc_t {
 public:
  using proc_t::proc_t;
  bool init(std::string key_prefix, const rec_params_t& names) override {
    proc_t::init(std::move(key_prefix), names);
    return !fail_init;
  }
  bool set_params(std::shared_ptr<config_base_t>, const arg_map_t& args_) override {
    args = args_;
    return !fail_set_params;
  }
  int reset() override {
    ++resets;
    return reset_code;
  }
  std::string describe() override { return "test_pass"; }
  bool fail_init = false;
  bool fail_set_params = false;
  int reset_code = 0;
  int resets = 0;
  arg_map_t args;
};

class test_decoder_t : public proc_t {
 public:
  using proc_t::proc_t;
  // Like a streaming decoder: the hypothesis grows with every row value
  // since the last reset; no values yet means no result.
  std::shared_ptr<msg_t> process(std::shared_ptr<msg_t> in) override {
    auto feat = std::dynamic_pointer_cast<feat_msg_t>(in);
    if (!feat) return std::make_shared<decoder_msg_t>(MSG_ERROR, rec_result_t{}, decoder_trace_t{});
    for (const auto& row : feat->rows) {
      for (float v : row) {
        if (!text_.empty()) text_ += " ";
        text_ += std::to_string(static_cast<int>(v));
      }
    }
    rec_result_t result;
    int flags = feat->flags;
    if (text_.empty()) {
      flags |= MSG_NO_RESULT;
    } else {
      rec_hypo_t h;
      h.text = text_;
      h.score = 0.5f;
      result.hypotheses.push_back(h);
      result.text = text_;
    }
    return std::make_shared<decoder_msg_t>(flags, std::move(result), decoder_trace_t{});
  }
  int reset() override {
    text_.clear();
    return 0;
  }
  std::string describe() override { return "test_decoder"; }

 private:
  std::string text_;
};

// Registers the test types for the lifetime of the object.
struct scoped_test_procs_t {
  scoped_test_procs_t() {
    auto& f = proc_factory_t::instance();
    f.register_type("test_source", [](std::shared_ptr<model_t> m) { return std::make_shared<test_source_t>(m); });
    f.register_type("test_buf_source",
                    [](std::shared_ptr<model_t> m) { return std::make_shared<test_buf_source_t>(m); });
    f.register_type("test_pass", [](std::shared_ptr<model_t> m) { return std::make_shared<test_pass_t>(m); });
    f.register_type("test_decoder", [](std::shared_ptr<model_t> m) { return std::make_shared<test_decoder_t>(m); });
  }
  ~scoped_test_procs_t() {
    auto& f = proc_factory_t::instance();
    for (const char* t : {"test_source", "test_buf_source", "test_pass", "test_decoder"}) f.unregister_type(t);
  }
};

}  // namespace sonaro::testing
