// The legacy generation's layer types walk their declared integer keys as
// the current ones do: each value outside a key's range makes set_params
// refuse with one line naming the layer, the key and the value as written.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sonaro/core/tests/refused_setting_values.h"
#include "sonaro/nn/nn_layer_settings.h"
#include "sorvik0/nn/tests/legacy_nn_test_support.h"

namespace sonaro {
namespace {

TEST(LegacyLayerSettings, EveryDeclaredKeyOutsideItsRangeIsRefusedByName) {
  for (const layer_settings_t& type : kLayerSettings)
    for (const numeric_setting_t& setting : type.keys) {
      const std::string key(setting.key);
      for (const std::string& value : testing::refused_setting_values(setting)) {
        const std::string where = std::string(type.layer) + " " + key + "=" + value;
        legacy_nn_test::log_recorder_t log;
        std::shared_ptr<nn_layer_t> layer;
        make_layer(layer, static_cast<uint32_t>(type.type_id));
        ASSERT_TRUE(layer) << where;
        EXPECT_FALSE(layer->set_params({{key, value}})) << where;
        EXPECT_TRUE(log.has_starting("1 " + std::string(type.layer) + ": \"" + key + "\": \"" + value.substr(0, 40)))
            << where;
      }
    }
}

}  // namespace
}  // namespace sonaro
