// Legacy model and component loading through the legacy engine.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "sonaro/core/config_base.h"
#include "sonaro/core/log.h"
#include "sonaro/core/tests/archive_fixture.h"
#include "sonaro/engine/create_asr_engine.h"
#include "sonaro/engine/engine_base.h"
#include "sonaro/engine/engine_status.h"
#include "sorvik0/tests/legacy_test_procs.h"

namespace {

// Both pipelines of the default load list are present. Leaving out "streamer_pipeline" would fail
// the load, as AMissingBasePipelineFailsTheLoad shows.
const char* const kBaseModel = R"({"version": "0.5.0",
  "components": {"base": {"dec_pipeline": {"bd": {"type": "step_fail"}}}},
  "pipeline": {"front": {"type": "step_fail"}, "dec_pipeline": {"type": "dec_pipeline"}},
  "streamer_pipeline": {"front": {"type": "step_fail"}}})";

// A component archive that names its own load list, "pipeline" alone, in place of the default
// pair. The decoder type decides the outcome: one that is not registered makes loading fail.
std::string component_config(const char* version, const char* decoder_type) {
  return std::string(R"({"version": ")") + version + R"(", "pipelines_for_load": "pipeline",
      "dec_pipeline": {"d": {"type": ")" + decoder_type + R"("}}})";
}

class LegacyModel : public ::testing::Test {
 protected:
  void SetUp() override {
    sonaro::log_t::instance().level = 3;
    base_ = sonaro::testing::make_archive("base.zarc", {{"config.json", kBaseModel}});
    // The tests need load_component and the model, so the engine is cast to its base class. A
    // failed ASSERT in SetUp skips the test body, so no test runs on a null engine.
    engine_ = std::dynamic_pointer_cast<sonaro_sdk::engine_base_t>(sonaro_sdk::create_asr_engine(1));
    ASSERT_NE(engine_, nullptr);
  }
  void TearDown() override {
    // The log outlives the test, so its handler and level are set for the tests that follow.
    sonaro::log_t::instance().set_handler(nullptr);
    sonaro::log_t::instance().level = 2;
  }
  std::string component(const std::string& name, const char* version, const char* decoder_type) {
    return sonaro::testing::make_archive(name, {{"config.json", component_config(version, decoder_type)}});
  }

  // Declared before engine_ on purpose: members are destroyed in reverse order, so the engine and
  // its model go while the test types are still registered. It is also constructed before SetUp
  // runs, ahead of any loading.
  sorvik0_test::scoped_legacy_procs_t procs_;
  std::string base_;
  std::shared_ptr<sonaro_sdk::engine_base_t> engine_;
};

TEST_F(LegacyModel, OldVersionsLoadWithTheLegacyBanner) {
  // The capture has to exist before initialize(), which writes the lines looked for below.
  sonaro::testing::captured_log_t log;
  ASSERT_EQ(engine_->initialize(base_, 1, nullptr), sonaro_sdk::ENGINE_OK);
  const auto& lines = log.lines();
  const auto has = [&](const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.second == text; });
  };
  EXPECT_TRUE(has("Speech recognition engine: Sonaro ASR Library v.0.11.6"));
  // The default list and the empty pipeline name after it.
  EXPECT_TRUE(has("Component will be created. Pipelines: pipeline,streamer_pipeline,."));
  // rfind with position 0 tests for a prefix: no line may begin with "Model version", whatever
  // follows it.
  EXPECT_FALSE(std::any_of(lines.begin(), lines.end(),
                           [](const auto& l) { return l.second.rfind("Model version", 0) == 0; }));
  EXPECT_EQ(engine_->load_component(component("c.zarc", "0.9.0", "script_dec"), "lmx", "dec"),
            sonaro_sdk::ENGINE_OK);
}

TEST_F(LegacyModel, AMissingBasePipelineFailsTheLoad) {
  const std::string path = sonaro::testing::make_archive(
      "nostream.zarc", {{"config.json", R"({"components": {"base": {}}, "pipeline": {"a": {"type": "null"}}})"}});
  EXPECT_EQ(engine_->initialize(path, 1, nullptr), sonaro_sdk::ENGINE_NOT_FOUND);
}

TEST_F(LegacyModel, AFailedComponentCanBeLoadedAgainUnderItsName) {
  ASSERT_EQ(engine_->initialize(base_, 1, nullptr), sonaro_sdk::ENGINE_OK);
  const std::string failing = component("late.zarc", "0.9.0", "late_type");
  // The failure must leave no trace. A section left under "components/lmx" would keep the name
  // taken, and the second attempt below, with the same archive and name, would be refused.
  EXPECT_EQ(engine_->load_component(failing, "lmx", "dec"), sonaro_sdk::ENGINE_NOT_FOUND);
  EXPECT_FALSE(engine_->model->get_config()->has("components/lmx"));
  // Registers the type only until the end of this test, so the very archive that failed can now
  // load.
  sorvik0_test::scoped_extra_types_t late({"late_type"});
  EXPECT_EQ(engine_->load_component(failing, "lmx", "dec"), sonaro_sdk::ENGINE_OK);
  // Now the name is taken, and the configuration stays as it was.
  const std::string before = engine_->model->get_config()->get_string("components/lmx", "");
  EXPECT_EQ(engine_->load_component(component("other.zarc", "1.2.0", "step_fail"), "lmx", "dec"),
            sonaro_sdk::ENGINE_REFUSED);
  EXPECT_EQ(engine_->model->get_config()->get_string("components/lmx", ""), before);
}

}  // namespace
