// Recognition parameters, tasks and result records.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>

#include "sonaro/core/asr_task.h"
#include "sonaro/core/pipeline_task.h"
#include "sonaro/core/rec_params.h"
#include "sonaro/core/task_results.h"

namespace sonaro {
namespace {

TEST(RecParamsTest, FromRequestStartsFromTheDefaultsAndTakesPresentKeys) {
  using request_t = std::unordered_map<std::string, std::string>;
  struct case_t {
    request_t request;
    rec_params_t expected;
  };
  const case_t cases[] = {
      {{}, {"pipeline", "base", "base"}},
      {{{"lm_model", "lm1,lm2"}, {"beam", "5"}}, {"pipeline", "base", "lm1,lm2"}},
      {{{"pipeline_name", "p2"}, {"am_model", "am2"}, {"lm_model", "lm2"}}, {"p2", "am2", "lm2"}},
      {{{"am_model", ""}}, {"pipeline", "", "base"}},  // a present key wins even when empty
      {{{"AM_MODEL", "x"}, {"pipeline", "y"}}, {"pipeline", "base", "base"}},
  };
  for (const auto& c : cases) {
    const rec_params_t params = rec_params_from_request(c.request);
    EXPECT_EQ(params.pipeline_name, c.expected.pipeline_name);
    EXPECT_EQ(params.am_model, c.expected.am_model);
    EXPECT_EQ(params.lm_model, c.expected.lm_model);
  }
  // Bindings start unbound: three empty names.
  EXPECT_EQ(rec_params_t{}, (rec_params_t{"", "", ""}));
}

TEST(TaskResultsTest, ClearKeepsTextSecondsAndTimings) {
  task_results_t store;
  store.entries.resize(2);
  store.entries[0].final = 1;
  store.entries[0].result.hypotheses.resize(1);
  store.text = "latest text";
  store.reserved_int = 7;
  store.reserved_text = "reserved";
  store.audio_seconds = 1.5f;
  store.timings = {{"all", 2.0}, {"RTF", 0.25}, {"feat", 0.5}};

  store.clear();

  EXPECT_TRUE(store.entries.empty());
  EXPECT_TRUE(store.reserved_text.empty());
  EXPECT_EQ(store.text, "latest text");
  EXPECT_EQ(store.reserved_int, 7);
  EXPECT_EQ(store.audio_seconds, 1.5f);
  EXPECT_EQ(store.timings, (std::map<std::string, double>{{"all", 2.0}, {"RTF", 0.25}, {"feat", 0.5}}));
}

TEST(PipelineTaskTest, BufTaskSeesTheEngineTaskAsItChanges) {
  auto current = std::make_shared<asr_buf_task_t>();
  current->stream = true;
  current->reserved_text = "r";
  std::shared_ptr<pipeline_task_t> task =
      std::make_shared<buf_task_t>(42, &current->samples, &current->final, current->reserved_text);
  const auto* buf = dynamic_cast<const buf_task_t*>(task.get());
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(buf->task_id, 42);
  EXPECT_EQ(buf->reserved_text, "r");
  EXPECT_TRUE(buf->samples->empty());
  EXPECT_FALSE(*buf->final);

  current->samples.insert(current->samples.end(), {1.0f, -2.0f, 32767.0f});
  current->final = true;
  EXPECT_EQ(*buf->samples, (std::vector<float>{1.0f, -2.0f, 32767.0f}));
  EXPECT_TRUE(*buf->final);

  buf->samples->clear();  // the input processor drains what it took
  EXPECT_TRUE(current->samples.empty());
}

TEST(PipelineTaskTest, KindsAreToldApartByDynamicType) {
  static_assert(std::is_abstract_v<pipeline_task_t>);
  static_assert(std::has_virtual_destructor_v<asr_base_task_t>);
  const std::shared_ptr<pipeline_task_t> tasks[] = {
      std::make_shared<file_task_t>(3, "a.wav#1.5#2", ""),
      std::make_shared<feat_task_t>(std::vector<std::vector<float>>{{1.0f, 2.0f}}),
  };
  EXPECT_EQ(dynamic_cast<file_task_t&>(*tasks[0]).path, "a.wav#1.5#2");
  EXPECT_EQ(dynamic_cast<file_task_t*>(tasks[1].get()), nullptr);
  EXPECT_EQ(dynamic_cast<feat_task_t&>(*tasks[1]).rows.size(), 1u);

  std::shared_ptr<asr_base_task_t> engine_task = std::make_shared<asr_file_task_t>();
  EXPECT_EQ(dynamic_cast<asr_buf_task_t*>(engine_task.get()), nullptr);
  EXPECT_EQ(engine_task->reserved_int, 0);
  EXPECT_FALSE(engine_task->stream);
}

TEST(RecRecordsTest, FreshRecordsAreAsTheDecodersStartThem) {
  const rec_word_t word;
  EXPECT_EQ(word.word_id, -1.0f);  // -1 marks an unset vocabulary index
  EXPECT_EQ(word.start, 0.0f);
  const rec_hypo_t hypo;
  EXPECT_EQ(hypo.num1 + hypo.num2 + hypo.num3 + hypo.num4 + hypo.num9, 0);
  EXPECT_EQ(hypo.path_score, 0.0f);
  EXPECT_TRUE(hypo.word_ends.empty());
}

}  // namespace
}  // namespace sonaro
