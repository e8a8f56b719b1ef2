// Both generations in one program: the legacy names live apart from the
// current ones, so each answers with its own tables and records.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/core/proc_factory.h"
#include "sonaro/core/rec_hypo.h"
#include "sonaro/core/tests/archive_fixture.h"
#include "sonaro/engine/asr_result.h"
#include "sonaro/engine/create_asr_engine.h"
#include "sorvik0/tests/current_generation_side.h"
#include "sorvik0/tests/legacy_test_procs.h"

static_assert(SONARO_LEGACY, "the tests of this program are of the legacy generation");

namespace {

template <class T>
constexpr bool has_text2 = requires(T record) { record.text2; };

// The client and internal records of the legacy generation carry one text.
static_assert(!has_text2<sonaro::rec_hypo_t> && !has_text2<sonaro::rec_word_t>);
static_assert(!has_text2<sonaro_sdk::asr_hypo_t> && !has_text2<sonaro_sdk::asr_word_t>);

class Generations : public ::testing::Test {
 protected:
  void SetUp() override { sonaro::log_t::instance().level = 0; }
  void TearDown() override { sonaro::log_t::instance().level = 2; }
};

TEST_F(Generations, EachEngineAnswersItsOwnVersion) {
  EXPECT_EQ(sonaro_sdk::create_asr_engine(1)->supported_versions(), std::vector<std::string>{"1"});
  EXPECT_EQ(current_side::engine_versions(), std::vector<std::string>{"2"});
}

TEST_F(Generations, AModelBelowVersionOneLoadsOnlyInTheLegacyGeneration) {
  const std::string path = sonaro::testing::make_archive(
      "old.zarc", {{"config.json", R"({"version": "v.0.5.0", "components": {"base": {}},
                                       "pipeline": {"mode": "FILE"},
                                       "streamer_pipeline": {"mode": "STREAM"}})"}});
  ASSERT_FALSE(path.empty());
  auto legacy = std::make_shared<sonaro::model_t>();
  EXPECT_EQ(legacy->load(path, true, "config.json"), sonaro::MODEL_OK);
  EXPECT_EQ(current_side::load_model(path), sonaro::MODEL_DEPRECATED);
}

TEST_F(Generations, MissingModelTextIsFixedOnlyInTheLegacyGeneration) {
  for (const std::string message : {"", "no file a.nn"}) {
    EXPECT_STREQ(sonaro::model_not_found_exception(message).what(), "Vantor. Model not found.");
    EXPECT_EQ(current_side::model_not_found_text(message), message);
  }
}

TEST_F(Generations, ProcessorTablesAreSeparate) {
  // The current table refuses the types that only the legacy generation
  // runs; the legacy one knows them once their module enters them.
  EXPECT_EQ(current_side::proc_type_code("bayes"), -11);
  EXPECT_EQ(sonaro::proc_factory_t::instance().create("p", "bayes", nullptr).code, -5);
  {
    sorvik0_test::scoped_legacy_procs_t procs;
    sorvik0_test::scoped_extra_types_t bayes({"bayes"});
    EXPECT_EQ(sonaro::proc_factory_t::instance().create("p", "bayes", nullptr).code, 0);
    EXPECT_EQ(current_side::proc_type_code("bayes"), -11);
    EXPECT_EQ(current_side::proc_type_code("script_dec"), -5);
  }
}

TEST_F(Generations, LegacyHypothesisLacksTheSecondText) {
  EXPECT_EQ(current_side::hypothesis_record_size() - sizeof(sonaro::rec_hypo_t), sizeof(std::string));
}

}  // namespace
