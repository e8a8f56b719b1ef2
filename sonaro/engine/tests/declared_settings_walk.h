#pragma once
// Every numeric key a processor type declares, set in a model to values no
// processor can use, must be refused by name when the processor is set up.
// The keys come from the declarations themselves, so a key added to a table
// is walked without a new test. Included by the tests of both generations.

#include <gtest/gtest.h>

#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sonaro/core/config_base.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/model.h"
#include "sonaro/core/pipeline_task.h"
#include "sonaro/core/proc.h"
#include "sonaro/core/proc_factory.h"
#include "sonaro/core/tests/accepted_setting_values.h"
#include "sonaro/core/tests/archive_fixture.h"
#include "sonaro/core/tests/bounded_child.h"
#include "sonaro/core/tests/refused_setting_values.h"

namespace sonaro::declared_settings_walk {

// The source of the processor under walk: 40 values a row, 100 rows a
// second, as a feature extractor gives them; or, for a processor that reads
// a decoder's results, results without words.
class walk_source_t : public proc_t {
 public:
  walk_source_t(std::shared_ptr<model_t> model_, bool decoded = false) : proc_t(std::move(model_)), decoded_(decoded) {}
  int output_size() override { return 40; }
  float frame_shift() override { return 0.01f; }
  // A second of rows in two messages (as samples, a quarter of a second at
  // 16 kHz: a frame of the largest transform costs seconds under the
  // sanitizers), then the end of the input.
  std::shared_ptr<msg_t> pull() override {
    const int sent = sent_ < 2 ? sent_++ : 2;
    const int flags = sent == 2 ? MSG_END_EMPTY : sent == 1 ? MSG_END : MSG_DATA;
    if (decoded_) return std::make_shared<decoder_msg_t>(flags, rec_result_t{}, decoder_trace_t{});
    auto msg = std::make_shared<feat_msg_t>(flags);
    if (sent == 2) return msg;
    msg->start_frame = sent * 50;
    for (int r = 0; r < 50; ++r) {
      std::vector<float> row(40);
      for (int i = 0; i < 40; ++i) row[i] = static_cast<float>(((sent * 2000 + r * 40 + i) * 7919) % 2001 - 1000);
      msg->rows.push_back(std::move(row));
    }
    return msg;
  }

 private:
  bool decoded_;
  int sent_ = 0;
};

// What the set-up steps of a processor of `type` threw, each step tried
// even when one before it threw for a reason of its own; empty when all
// were taken.
inline std::string setup_refusal(const std::string& type, const std::shared_ptr<model_t>& model) {
  const proc_factory_t::outcome_t made = proc_factory_t::instance().create("p", type, model);
  if (!made.proc) return "not created: " + made.message;
  made.proc->set_parent(std::make_shared<walk_source_t>(model));
  const rec_params_t names{"pipeline", "base", "base"};
  std::string thrown;
  const auto step = [&](const std::function<void()>& run) {
    try {
      run();
    } catch (const std::exception& e) {
      thrown += std::string(e.what()) + "\n";
    }
  };
  step([&] { made.proc->init("processors/p/", names); });
  step([&] { made.proc->set_params(model->get_config(), {}); });
  step([&] { made.proc->set_model(names); });
  return thrown;
}

inline std::shared_ptr<model_t> empty_model(const std::string& path) {
  auto model = std::make_shared<model_t>();
  EXPECT_EQ(model->load(path, false, "config.json"), 0);
  return model;
}

// How `value` is written for the setting: as it is, or for a pair as
// either element beside the range's high end (first only where it is not 0,
// which turns a warp range off).
inline std::vector<std::string> written_forms(const numeric_setting_t& setting, const std::string& value) {
  if (!is_pair(setting.kind)) return {value};
  const std::string high = testing::decimal(setting.high, takes_whole_numbers(setting.kind) ? 0 : 3);
  std::vector<std::string> forms = {"[" + high + "," + value + "]"};
  if (value != "0") forms.push_back("[" + value + "," + high + "]");
  return forms;
}

// Walks every type of the factory, each key in a model of its own whose
// value each case replaces; answers how many keys were walked.
inline int walk_every_type(const std::string& archive) {
  const std::string path = testing::make_archive(archive, {{"config.json", "{}"}});
  int keys = 0;
  for (const std::string& type : proc_factory_t::instance().types()) {
    const proc_factory_t::outcome_t made = proc_factory_t::instance().create("p", type, nullptr);
    if (!made.proc) continue;
    for (const numeric_setting_t& setting : made.proc->numeric_settings()) {
      ++keys;
      const std::string key(setting.key);
      const std::shared_ptr<model_t> model = empty_model(path);
      for (const std::string& value : testing::refused_setting_values(setting)) {
        for (const std::string& text : written_forms(setting, value)) {
          model->get_config()->set_param("processors/p/" + key, text, false, true);
          // Found too by a read of "feat/<key>" (the legacy detectors' rate).
          model->get_config()->set_param("processors/p/feat/" + key, text, false, true);
          const std::string refusal = setup_refusal(type, model);
          const std::string shown = value.substr(0, 40);
          // Named by its path, or by its key when read without the prefix.
          EXPECT_NE(refusal.find(key + "\": \""), std::string::npos)
              << type << " " << key << "=" << text << ": " << refusal;
          EXPECT_NE(refusal.find(shown), std::string::npos) << type << " " << key << "=" << text << ": " << refusal;
        }
      }
    }
  }
  return keys;
}

// A processor of `type` set up as above and given the source's stretch
// through pull(), with pushed audio of a second for an input processor:
// 0 when it ran, 1 when a step refused (a set-up step answered false or threw
// the engine's refusal, or the run threw runtime_exception), 2 for any other
// exception, 3 when it took no message of the source's kind.
inline int run_stretch(const std::string& type, const std::shared_ptr<model_t>& model, bool decoded) {
  const proc_factory_t::outcome_t made = proc_factory_t::instance().create("p", type, model);
  if (!made.proc) return 1;
  made.proc->set_parent(std::make_shared<walk_source_t>(model, decoded));
  const rec_params_t names{"pipeline", "base", "base"};
  std::vector<float> samples(16000);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>((i * 7919) % 2001) - 1000.0f;
  bool final = true;
  try {
    if (!made.proc->init("processors/p/", names) || !made.proc->set_params(model->get_config(), {}) ||
        !made.proc->set_model(names))
      return 1;
  } catch (const engine_exception_base&) {
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s set-up: %s\n", type.c_str(), e.what());
    return 2;
  }
  try {
    made.proc->set_task(std::make_shared<buf_task_t>(1, &samples, &final, ""));
    if (made.proc->start_task() != 0) return 1;
    for (int pulls = 0; pulls < 8; ++pulls) {
      const std::shared_ptr<msg_t> out = made.proc->pull();
      if (!out || (out->flags & MSG_ERROR) || ends_input(out->flags)) break;
    }
  } catch (const runtime_exception&) {
    return 1;
  } catch (const incorrect_use_exception& e) {
    if (!decoded) return 3;
    std::fprintf(stderr, "%s: %s\n", type.c_str(), e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", type.c_str(), e.what());
    return 2;
  }
  return 0;
}

// Feature rows first; decoder results for a processor that takes no rows.
inline int run_stretch(const std::string& type, const std::shared_ptr<model_t>& model) {
  const int rows = run_stretch(type, model, false);
  return rows == 3 ? run_stretch(type, model, true) : rows;
}

// Every value the tables accept among 0, -1 and the ranges' ends, set on its
// own in a model of its own and run in a bounded child: it either runs or is
// refused by name, within the bounds. Answers how many runs got through the
// set-up and ran, which a caller checks is not none.
inline int run_every_accepted_value(const std::string& archive) {
  const std::string path = testing::make_archive(archive, {{"config.json", "{}"}});
  int ran = 0;
  for (const std::string& type : proc_factory_t::instance().types()) {
    const proc_factory_t::outcome_t made = proc_factory_t::instance().create("p", type, nullptr);
    if (!made.proc) continue;
    for (const numeric_setting_t& setting : made.proc->numeric_settings()) {
      const std::string key(setting.key);
      for (const std::string& text : testing::accepted_setting_values(setting)) {
        const std::shared_ptr<model_t> model = empty_model(path);
        model->get_config()->set_param("processors/p/" + key, text, false, true);
        model->get_config()->set_param("processors/p/feat/" + key, text, false, true);
        const testing::child_outcome_t outcome = testing::run_in_bounded_child([&] { return run_stretch(type, model); });
        EXPECT_EQ(testing::bounded_child_fault(outcome, {0, 1}), "") << type << " " << key << "=" << text;
        ran += outcome.exited && outcome.status == 0;
      }
    }
  }
  return ran;
}

// The paths of the numbers read outside any declaration while a processor
// of each type is set up, as "<type>: <path>" lines; the set-up steps are
// the walk's, on a model without settings, so every default is read.
inline std::vector<std::string> undeclared_reads_of_every_type(const std::string& archive) {
  static std::vector<std::string>* seen = nullptr;
  std::vector<std::string> paths;
  std::vector<std::string> found;
  seen = &paths;
  config_base_t::undeclared_number_observer = [](const std::string& path) { seen->push_back(path); };
  const std::string path = testing::make_archive(archive, {{"config.json", "{}"}});
  for (const std::string& type : proc_factory_t::instance().types()) {
    paths.clear();
    setup_refusal(type, empty_model(path));
    for (const std::string& read : paths) found.push_back(type + ": " + read);
  }
  config_base_t::undeclared_number_observer = nullptr;
  seen = nullptr;
  return found;
}

// No number read past its processor's table anywhere in the factory.
inline void expect_every_read_declared(const std::string& archive) {
  std::string listed;
  for (const std::string& read : undeclared_reads_of_every_type(archive)) listed += read + "\n";
  EXPECT_TRUE(listed.empty()) << listed;
}

}  // namespace sonaro::declared_settings_walk
