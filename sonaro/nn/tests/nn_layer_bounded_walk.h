#pragma once
// Every declared key and run-time option of every layer type, set to each
// value its range accepts among 0, -1 and the range's ends, in a small layer
// built here with the weights those settings ask for, and run forward over a
// few rows in a child held to a memory and a time bound: it runs, or the
// layer refuses it when set up or loaded. A key whose weights at a value
// would be beyond a few MB is not run: load compares such a size with the
// tensors before sizing anything, so the weights a model holds bound it.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/tests/accepted_setting_values.h"
#include "sonaro/core/tests/bounded_child.h"
#include "sonaro/nn/nn_layer_settings.h"

namespace sonaro::nn_layer_walk {

using values_t = std::map<std::string, double>;

// A small layer of one type: its settings at sensible values, and from the
// settings as walked, the tensors it loads (their value count first, so
// that one too large is not built) and the width of its input rows.
struct small_layer_t {
  int type_id;
  values_t settings;
  nn_params_t words = {};  // the settings that are not numbers
  // Keys that are another spelling of one of the settings: walked, both
  // take the value.
  std::map<std::string, std::string> aliases = {};
  std::function<size_t(const values_t&)> weight_count;
  std::function<std::string(const values_t&)> tensors;
  std::function<int(const values_t&)> input_width;
};

// Weights of more values than these are not built: 16 MB.
inline constexpr size_t kMaxWeights = size_t{1} << 22;

inline int whole(const values_t& v, const char* key) { return static_cast<int>(v.at(key)); }

// Set up, loaded and run over `rows` rows: 0 ran, 1 refused by the layer (set
// up or load answered false, or a runtime_exception), 2 anything else.
using layer_run_t = std::function<int(const small_layer_t&, const values_t&, const nn_params_t& options, int rows)>;

// Each value of each key of `type`, and each of its options beside the
// small layer's settings; answers how many runs went through.
inline int walk_type(const layer_settings_t& type, const small_layer_t& small, const layer_run_t& run) {
  int ran = 0;
  const auto bounded = [&](const values_t& v, const nn_params_t& options, const std::string& what,
                           std::initializer_list<int> accepted = {0, 1}) {
    const testing::child_outcome_t outcome = testing::run_in_bounded_child([&] { return run(small, v, options, 20); });
    EXPECT_EQ(testing::bounded_child_fault(outcome, accepted), "") << type.layer << " " << what;
    ran += outcome.exited && outcome.status == 0;
  };
  // The small layer itself runs, or the walk would pass on refusals alone.
  bounded(small.settings, {}, "as built", {0});
  for (const numeric_setting_t& setting : type.keys) {
    for (double value : testing::accepted_setting_numbers(setting)) {
      values_t v = small.settings;
      v[std::string(setting.key)] = value;
      if (const auto alias = small.aliases.find(std::string(setting.key)); alias != small.aliases.end())
        v[alias->second] = value;
      if (small.weight_count(v) > kMaxWeights) continue;
      bounded(v, {}, std::string(setting.key) + "=" + testing::setting_text(setting, value));
    }
  }
  for (const numeric_setting_t& setting : type.options) {
    for (double value : testing::accepted_setting_numbers(setting)) {
      const std::string text = testing::setting_text(setting, value);
      bounded(small.settings, {{std::string(setting.key), text}}, "option " + std::string(setting.key) + "=" + text);
    }
  }
  return ran;
}

// The walk over every entry of kLayerSettings; an entry without a small
// layer fails. Answers how many runs went through.
inline int walk_every_type(const std::vector<small_layer_t>& layers, const layer_run_t& run) {
  int ran = 0;
  for (const layer_settings_t& type : kLayerSettings) {
    const small_layer_t* small = nullptr;
    for (const small_layer_t& s : layers) small = s.type_id == type.type_id ? &s : small;
    if (!small) {
      ADD_FAILURE() << "no small layer of " << type.layer;
      continue;
    }
    ran += walk_type(type, *small, run);
  }
  return ran;
}

}  // namespace sonaro::nn_layer_walk
