// Every declared integer key of every layer type, set on its own to each
// value outside its range, makes set_params refuse with one line naming the
// layer, the key and the value as written: before, these keys were read with
// std::stoi, which threw bare, wrapped 2^31 or truncated 3.5.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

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
          // A key named in "args" (conv1d's other spelling) or on its own.
          EXPECT_FALSE(layer->set_params({{key, value}, {"args", key + "=" + value}})) << where;
          EXPECT_TRUE(logged_refusal(*log.recorder,
                                     std::string(type.layer) + ": \"" + key + "\": \"" + value.substr(0, 40)))
              << where;
        }
      }
}

}  // namespace
}  // namespace sonaro
