#pragma once
// Processors for the legacy generation's tests, entered into its processor
// table through the factory's test hook. Their behaviour comes from the model
// configuration under their key prefix, so a test archive scripts them:
//   "script_dec"  one decoder message per pull from "texts" (items split at
//                 '|'; "F:" closes the utterance, "N:" flags the message as
//                 having nothing to report, "$ref" stands for the task's
//                 reference text); the comparison triple "n", "e1", "e2";
//                 the hypothesis score is the number of task samples, its
//                 start and end the first and last sample. After the script
//                 the input has ended.
//   "step_fail"   passes messages on; "reset_code", "start_code" and
//                 "init_fails" make those steps fail. Counts its instances.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "sonaro/core/config_base.h"
#include "sonaro/core/model.h"
#include "sonaro/core/msg.h"
#include "sonaro/core/proc.h"
#include "sonaro/core/proc_factory.h"
#include "sonaro/core/split_string.h"

namespace sorvik0_test {

class script_dec_t : public sonaro::proc_t {
 public:
  using proc_t::proc_t;
  bool init(std::string key_prefix, const sonaro::rec_params_t& names) override {
    proc_t::init(std::move(key_prefix), names);
    const auto config = model->get_config();
    items_ = sonaro::split_string(config->get_string(prefix + "texts", ""), "|");
    n_ = config->get_int(prefix + "n", 0);
    e1_ = config->get_int(prefix + "e1", 0);
    e2_ = config->get_int(prefix + "e2", 0);
    return true;
  }
  int reset() override {
    next_ = 0;
    return 0;
  }
  std::shared_ptr<sonaro::msg_t> pull() override {
    if (next_ >= items_.size()) {
      return std::make_shared<sonaro::decoder_msg_t>(sonaro::MSG_END_EMPTY, sonaro::rec_result_t{},
                                                     sonaro::decoder_trace_t{});
    }
    std::string item = items_[next_++];
    int flags = sonaro::MSG_DATA;
    if (item.rfind("F:", 0) == 0) {
      flags |= sonaro::MSG_FINAL;
      item.erase(0, 2);
    } else if (item.rfind("N:", 0) == 0) {
      flags |= sonaro::MSG_NO_RESULT;
      item.erase(0, 2);
    }
    return std::make_shared<sonaro::decoder_msg_t>(flags, result_for(item), sonaro::decoder_trace_t{});
  }

 private:
  sonaro::rec_result_t result_for(const std::string& item) const {
    sonaro::rec_hypo_t h;
    h.text = item == "$ref" ? reference() : item;
    h.num1 = n_;
    h.num2 = e1_;
    h.num3 = e2_;
    if (const auto* b = dynamic_cast<const sonaro::buf_task_t*>(task.get())) {
      h.score = static_cast<float>(b->samples->size());
      if (!b->samples->empty()) {
        h.start = b->samples->front();
        h.end = b->samples->back();
      }
    }
    sonaro::rec_result_t r;
    r.hypotheses.push_back(h);
    r.text = h.text;
    return r;
  }
  std::string reference() const {
    if (const auto* b = dynamic_cast<const sonaro::buf_task_t*>(task.get())) return b->reserved_text;
    if (const auto* f = dynamic_cast<const sonaro::file_task_t*>(task.get())) return f->reserved_text;
    return {};
  }

  std::vector<std::string> items_;
  size_t next_ = 0;
  int n_ = 0;
  int e1_ = 0;
  int e2_ = 0;
};

inline std::atomic<int>& step_fail_instances() {
  static std::atomic<int> count{0};
  return count;
}

class step_fail_t : public sonaro::proc_t {
 public:
  explicit step_fail_t(std::shared_ptr<sonaro::model_t> m) : proc_t(std::move(m)) { ++step_fail_instances(); }
  bool init(std::string key_prefix, const sonaro::rec_params_t& names) override {
    proc_t::init(std::move(key_prefix), names);
    const auto config = model->get_config();
    reset_code_ = config->get_int(prefix + "reset_code", 0);
    start_code_ = config->get_int(prefix + "start_code", 0);
    return !config->get_bool(prefix + "init_fails", false);
  }
  int reset() override { return reset_code_; }
  int start_task() override { return start_code_; }

 private:
  int reset_code_ = 0;
  int start_code_ = 0;
};

// Enters the test types for the lifetime of the object.
class scoped_legacy_procs_t {
 public:
  scoped_legacy_procs_t() {
    auto& f = sonaro::proc_factory_t::instance();
    f.register_type("script_dec", [](std::shared_ptr<sonaro::model_t> m) { return std::make_shared<script_dec_t>(m); });
    f.register_type("step_fail", [](std::shared_ptr<sonaro::model_t> m) { return std::make_shared<step_fail_t>(m); });
  }
  ~scoped_legacy_procs_t() {
    auto& f = sonaro::proc_factory_t::instance();
    f.unregister_type("script_dec");
    f.unregister_type("step_fail");
  }
  scoped_legacy_procs_t(const scoped_legacy_procs_t&) = delete;
  scoped_legacy_procs_t& operator=(const scoped_legacy_procs_t&) = delete;
};

// Enters `types` as "step_fail" processors for the lifetime of the object
// (replacing what they were), then removes them.
class scoped_extra_types_t {
 public:
  explicit scoped_extra_types_t(std::vector<std::string> types) : types_(std::move(types)) {
    auto& f = sonaro::proc_factory_t::instance();
    for (const std::string& t : types_) {
      f.register_type(t, [](std::shared_ptr<sonaro::model_t> m) { return std::make_shared<step_fail_t>(m); });
    }
  }
  ~scoped_extra_types_t() {
    auto& f = sonaro::proc_factory_t::instance();
    for (const std::string& t : types_) f.unregister_type(t);
  }
  scoped_extra_types_t(const scoped_extra_types_t&) = delete;
  scoped_extra_types_t& operator=(const scoped_extra_types_t&) = delete;

 private:
  std::vector<std::string> types_;
};

}  // namespace sorvik0_test
