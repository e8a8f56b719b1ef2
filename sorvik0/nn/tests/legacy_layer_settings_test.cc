// The legacy generation's layer types walk their declared numeric keys and
// run-time options as the current ones do: each value outside a key's range
// makes set_params refuse with one line naming the layer, the key and the
// value as written, an option throws that line, and so do the network's
// layer index lists. The list of types is checked against the factory.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/tests/refused_setting_values.h"
#include "sonaro/nn/nn_layer_settings.h"
#include "sorvik0/nn/isa/nn_dnet_settings.h"
#include "sorvik0/nn/tests/legacy_nn_test_support.h"

namespace sonaro {
namespace {

std::string refusal_start(const std::string& who, const std::string& key, const std::string& value) {
  return who + ": \"" + key + "\": \"" + value.substr(0, 40);
}

// `set` must throw sonaro::runtime_exception starting with `start`.
template <typename Set>
void expect_thrown_refusal(Set&& set, const std::string& start, const std::string& where) {
  try {
    set();
    ADD_FAILURE() << where << " taken";
  } catch (const runtime_exception& e) {
    const std::string text = e.what();
    EXPECT_EQ(text.rfind(start, 0), 0u) << where << ": " << text;
    EXPECT_NE(text.find(" .. "), std::string::npos) << where << ": " << text;
  }
}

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
        EXPECT_TRUE(log.has_starting("1 " + refusal_start(type.layer, key, value))) << where;
      }
    }
}

TEST(LegacyLayerSettings, EveryDeclaredOptionOutsideItsRangeIsRefusedByName) {
  for (const layer_settings_t& type : kLayerSettings)
    for (const numeric_setting_t& setting : type.options) {
      const std::string key(setting.key);
      for (const std::string& value : testing::refused_setting_values(setting)) {
        std::shared_ptr<nn_layer_t> layer;
        make_layer(layer, static_cast<uint32_t>(type.type_id));
        ASSERT_TRUE(layer);
        expect_thrown_refusal([&] { layer->set_options({{key, value}}); }, refusal_start(type.layer, key, value),
                              std::string(type.layer) + " option " + key + "=" + value);
      }
    }
}

// Each index of "flip" and "iflip", alone or after a good one.
TEST(LegacyLayerSettings, NetworkLayerIndicesOutsideTheirRangeAreRefusedByName) {
  for (const numeric_setting_t& setting : kLegacyDnetOptions) {
    const std::string key(setting.key);
    for (const std::string& value : testing::refused_setting_values(setting))
      for (const std::string& list : {value, "1," + value}) {
        std::shared_ptr<dnet_base_t> net;
        make_dnet(net, 0);
        legacy_nn_test::log_recorder_t log;
        expect_thrown_refusal([&] { net->set_options(key + "=" + list); }, refusal_start("DNET_T", key, value),
                              key + "=" + list);
      }
  }
}

TEST(LegacyLayerSettings, EveryLayerTypeOfTheFactoryIsWalked) {
  int made = 0;
  for (uint32_t id = 0; id < 256; ++id) {
    legacy_nn_test::log_recorder_t log;
    std::shared_ptr<nn_layer_t> layer;
    try {
      make_layer(layer, id);
    } catch (const incorrect_use_exception&) {
      continue;
    }
    ++made;
    int entries = 0;
    for (const layer_settings_t& type : kLayerSettings) entries += type.type_id == static_cast<int>(id);
    EXPECT_EQ(entries, 1) << "layer type " << id << " (" << layer->name() << ")";
  }
  EXPECT_EQ(made, static_cast<int>(std::size(kLayerSettings)));
}

}  // namespace
}  // namespace sonaro
