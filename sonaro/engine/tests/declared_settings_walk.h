#pragma once
// Every numeric key a processor type declares, set in a model to values no
// processor can use, must be refused by name when the processor is set up.
// The keys come from the declarations themselves, so a key added to a table
// is walked without a new test. Included by the tests of both generations.

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sonaro/core/config_base.h"
#include "sonaro/core/model.h"
#include "sonaro/core/proc.h"
#include "sonaro/core/proc_factory.h"
#include "sonaro/core/tests/archive_fixture.h"
#include "sonaro/core/tests/refused_setting_values.h"

namespace sonaro::declared_settings_walk {

// The source of the processor under walk: 40 values a row, 100 rows a
// second, as a feature extractor gives them.
class walk_source_t : public proc_t {
 public:
  using proc_t::proc_t;
  int output_size() override { return 40; }
  float frame_shift() override { return 0.01f; }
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
