// Every declared numeric key of every layer type, set on its own to each
// value outside its range, makes set_params refuse with one line naming the
// layer, the key and the value as written, and every declared run-time
// option makes set_options throw that line: before, these keys were read
// with std::stoi or string_to_float, which threw bare, wrapped 2^31,
// truncated 3.5 or took any factor. The list of types is checked against
// the factory, so a new layer type is walked or fails here.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/tests/refused_setting_values.h"
#include "sonaro/nn/nn_layer_settings.h"
#include "sonaro/nn/tests/nn_test_support.h"

namespace sonaro {
namespace {

bool logged_refusal(nn_test::log_recorder_t& log, const std::string& prefix) {
  std::lock_guard<std::mutex> lock(log.mutex);
  for (const auto& [level, text] : log.lines)
    if (level == LOG_ERROR && text.rfind(prefix, 0) == 0 && text.find(" .. ") != std::string::npos) return true;
  return false;
}

std::string refusal_start(const layer_settings_t& type, const std::string& key, const std::string& value) {
  return std::string(type.layer) + ": \"" + key + "\": \"" + value.substr(0, 40);
}

TEST(LayerSettings, EveryDeclaredKeyOutsideItsRangeIsRefusedByName) {
  for (int level : nn_test::runnable_levels())
    for (const layer_settings_t& type : kLayerSettings)
      for (const numeric_setting_t& setting : type.keys) {
        const std::string key(setting.key);
        for (const std::string& value : testing::refused_setting_values(setting)) {
          const std::string where = std::string(type.layer) + " " + key + "=" + value;
          nn_test::scoped_log_t log;
          std::shared_ptr<nn_layer_t> layer;
          make_layer_for_level(level, layer, static_cast<uint32_t>(type.type_id));
          ASSERT_TRUE(layer) << where;
          // A key named in "args" (conv1d's and attention's other spelling) or on its own.
          EXPECT_FALSE(layer->set_params({{key, value}, {"args", key + "=" + value}})) << where;
          EXPECT_TRUE(logged_refusal(*log.recorder, refusal_start(type, key, value))) << where;
        }
      }
}

TEST(LayerSettings, EveryDeclaredOptionOutsideItsRangeIsRefusedByName) {
  for (int level : nn_test::runnable_levels())
    for (const layer_settings_t& type : kLayerSettings)
      for (const numeric_setting_t& setting : type.options) {
        const std::string key(setting.key);
        for (const std::string& value : testing::refused_setting_values(setting)) {
          const std::string where = std::string(type.layer) + " option " + key + "=" + value;
          std::shared_ptr<nn_layer_t> layer;
          make_layer_for_level(level, layer, static_cast<uint32_t>(type.type_id));
          ASSERT_TRUE(layer) << where;
          try {
            layer->set_options({{key, value}});
            ADD_FAILURE() << where << " taken";
          } catch (const runtime_exception& e) {
            const std::string text = e.what();
            EXPECT_EQ(text.rfind(refusal_start(type, key, value), 0), 0u) << where << ": " << text;
            EXPECT_NE(text.find(" .. "), std::string::npos) << where << ": " << text;
          }
        }
      }
}

// Every id the factory makes a layer for has its entry, under the name the
// layer's refusals use.
TEST(LayerSettings, EveryLayerTypeOfTheFactoryIsWalked) {
  for (int level : nn_test::runnable_levels()) {
    int made = 0;
    for (uint32_t id = 0; id < 256; ++id) {
      nn_test::scoped_log_t log;
      std::shared_ptr<nn_layer_t> layer;
      try {
        make_layer_for_level(level, layer, id);
      } catch (const incorrect_use_exception&) {
        continue;
      }
      ++made;
      int entries = 0;
      for (const layer_settings_t& type : kLayerSettings) entries += type.type_id == static_cast<int>(id);
      EXPECT_EQ(entries, 1) << "layer type " << id << " (" << layer->name() << ") level " << level;
      EXPECT_EQ(layer->type_id(), static_cast<int>(id)) << layer->name();
    }
    EXPECT_EQ(made, static_cast<int>(std::size(kLayerSettings))) << "level " << level;
  }
}

}  // namespace
}  // namespace sonaro
