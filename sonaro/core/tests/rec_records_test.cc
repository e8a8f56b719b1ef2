// Recognition parameters, tasks and result records.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "sonaro/core/rec_params.h"
#include "sonaro/core/task_results.h"

namespace sonaro {
namespace {

// An absent key leaves its default, so the empty request gives pipeline, base, base. Keys match by
// exact spelling and case, which is why AM_MODEL and pipeline in the last case change nothing.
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
  // Each field first gets a value that is neither empty nor zero, so one that clear() resets can
  // be told from one it keeps.
  store.entries.resize(2);
  store.entries[0].final = 1;
  store.entries[0].result.hypotheses.resize(1);
  store.text = "latest text";
  store.reserved_int = 7;
  store.reserved_text = "reserved";
  store.audio_seconds = 1.5f;
  store.timings = {{"all", 2.0}, {"RTF", 0.25}, {"feat", 0.5}};

  store.clear();

  // Of the fields set above, just the entries and reserved_text are emptied. The reserved number
  // survives along with the text, the seconds and the timings, so a reused store still carries
  // them.
  EXPECT_TRUE(store.entries.empty());
  EXPECT_TRUE(store.reserved_text.empty());
  EXPECT_EQ(store.text, "latest text");
  EXPECT_EQ(store.reserved_int, 7);
  EXPECT_EQ(store.audio_seconds, 1.5f);
  EXPECT_EQ(store.timings, (std::map<std::string, double>{{"all", 2.0}, {"RTF", 0.25}, {"feat", 0.5}}));
}

}  // namespace
}  // namespace sonaro
