/*
 * Checks how recogniser results, notification codes and log lines reach client interfaces. One
 * filled store from sample_store feeds both the conversion test and the notifier test, so its two
 * entries explain the result count of 2 seen by the client. The client doubles only record what
 * arrives, and the tests compare those records afterwards. The log test also works on the
 * process-wide memory reserve, so the order of its log calls matters.
 */
#include <gtest/gtest.h>

#include <new>

#include "sonaro/core/memory_reserve.h"
#include "sonaro/engine/asr_log_handler.h"
#include "sonaro/engine/asr_notifier.h"
#include "sonaro/engine/make_asr_results.h"

namespace sonaro_sdk {
namespace {

// The numbers inside the hypothesis differ from one another, so a conversion that swapped two of
// them would fail the comparison.
sonaro::task_results_t sample_store() {
  sonaro::rec_hypo_t h;
  h.text = "two words";
  h.text2 = "t2";
  h.start = 0.25f;
  h.end = 1.5f;
  h.score = 0.75f;
  h.path_score = -9.0f;
  h.num1 = 11;
  h.num2 = 22;
  h.num3 = 33;
  h.num4 = 44;
  h.ext_text = "#score:0.75 ";
  // The third value of a word (3.0 and 4.0) has no counterpart in the checks; the last three
  // arrive as start, end and score.
  h.words = {{"two", "a", 3.0f, 0.25f, 0.5f, 0.9f}, {"words", "", 4.0f, 0.5f, 1.5f, 0.6f}};
  sonaro::rec_alternative_t alt;
  alt.score = 1.5f;
  alt.word_id = 77;
  alt.start_frame = 3;
  alt.end_frame = 9;
  alt.best_path = true;
  alt.text = "two";
  alt.score2 = 2.5f;
  alt.path_score = 3.5f;
  sonaro::task_result_t entry;
  entry.final = 1;
  entry.result.hypotheses = {h};
  entry.result.text = "two words";
  // The second slot stays empty on purpose of position: conversion must yield two slots, not drop
  // the empty one.
  entry.result.alternatives = {{alt}, {}};
  sonaro::task_results_t store;
  // A default entry comes first, so an entry without hypotheses must still produce a result
  // carrying the task id.
  store.entries = {sonaro::task_result_t{}, entry};
  store.text = "store text";
  store.timings["all"] = 1.0;
  return store;
}

TEST(MakeAsrResultsTest, CopiesEveryCarriedFieldAndNothingElse) {
  std::vector<asr_result_t> out(3);  // replaced, not appended to
  make_asr_results(sample_store(), 1234, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].task_id, 1234);
  EXPECT_EQ(out[0].final, 0);
  EXPECT_TRUE(out[0].hypotheses.empty());
  const asr_result_t& r = out[1];
  EXPECT_EQ(r.task_id, 1234);
  EXPECT_EQ(r.final, 1);
  EXPECT_EQ(r.text, "two words");
  ASSERT_EQ(r.hypotheses.size(), 1u);
  const asr_hypo_t& h = r.hypotheses[0];
  EXPECT_EQ(h.text, "two words");
  EXPECT_EQ(h.text2, "t2");
  EXPECT_EQ(h.start, 0.25f);
  EXPECT_EQ(h.end, 1.5f);
  EXPECT_EQ(h.score, 0.75f);
  EXPECT_EQ(h.num1, 11);
  EXPECT_EQ(h.num2, 22);
  EXPECT_EQ(h.num3, 33);
  ASSERT_EQ(h.words.size(), 2u);
  EXPECT_EQ(h.words[0].word, "two");
  EXPECT_EQ(h.words[0].text2, "a");
  EXPECT_EQ(h.words[0].start, 0.25f);
  EXPECT_EQ(h.words[0].end, 0.5f);
  EXPECT_EQ(h.words[0].score, 0.9f);
  ASSERT_EQ(r.alternatives.size(), 2u);
  ASSERT_EQ(r.alternatives[0].size(), 1u);
  EXPECT_TRUE(r.alternatives[1].empty());
  const asr_alternative_t& a = r.alternatives[0][0];
  EXPECT_EQ(a.text, "two");
  EXPECT_EQ(a.value_1, 1.5f);
  EXPECT_EQ(a.value_2, 0);  // the word id is not carried
  EXPECT_EQ(a.value_3, 3);
  EXPECT_EQ(a.value_4, 9);
  EXPECT_TRUE(a.flag);
  EXPECT_EQ(a.value_5, 2.5f);
  EXPECT_EQ(a.value_6, 3.5f);
  EXPECT_TRUE(a.texts.empty());
  EXPECT_FALSE(a.flag2);
}

struct records_client_t : client_notifier_t {
  // Keeps only the number of results, as the conversion test covers their contents.
  void notify(int task_id, int code, std::vector<asr_result_t>& results) override {
    calls.push_back({task_id, code, results.size()});
  }
  struct call_t {
    int task, code;
    size_t n;
    bool operator==(const call_t&) const = default;
  };
  std::vector<call_t> calls;
};

TEST(AsrNotifierTest, CumulativeOnlyWithoutAClient) {
  EXPECT_TRUE(asr_notifier_t(nullptr).is_cumulative());
  EXPECT_FALSE(asr_notifier_t(std::make_shared<records_client_t>()).is_cumulative());
  asr_notifier_t(nullptr).notify(1, 1, sample_store());  // nobody to tell
}

TEST(AsrNotifierTest, MapsCodesAndConvertsResults) {
  // Pairs of recogniser code and client code. For example 4 arrives as 1 and -10 as -2, while -1,
  // 2 and 0 have no mapping of their own and arrive as -1.
  const std::vector<std::pair<int, int>> table = {{1, 0}, {4, 1}, {-10, -2}, {-9, -3}, {-1, -1}, {2, -1}, {0, -1}};
  auto client = std::make_shared<records_client_t>();
  asr_notifier_t notifier(client);
  for (const auto& [code, expected] : table) notifier.notify(7, code, sample_store());
  // Unmapped codes must be forwarded too. This has to stop the test on a mismatch, because the
  // loop below indexes calls by table position.
  ASSERT_EQ(client->calls.size(), table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(client->calls[i], (records_client_t::call_t{7, table[i].second, 2})) << "code " << table[i].first;
  }
}

struct log_client_t : client_log_handler_t {
  void log(int level, std::string text) override {
    lines.emplace_back(level, text);
    // The line is recorded before the throw, and only the first one throws, so the handler's
    // out-of-memory report can still get through as line two.
    if (fail_first && lines.size() == 1) throw std::bad_alloc();
  }
  bool fail_first = false;
  std::vector<std::pair<int, std::string>> lines;
};

TEST(AsrLogHandlerTest, PassesLinesAndReportsAnAllocationFailure) {
  auto client = std::make_shared<log_client_t>();
  asr_log_handler_t handler(client);
  handler.log(3, "hello");
  ASSERT_EQ(client->lines.size(), 1u);
  EXPECT_EQ(client->lines[0], (std::pair<int, std::string>{3, "hello"}));

  client->lines.clear();
  client->fail_first = true;
  handler.log(2, "big");
  ASSERT_EQ(client->lines.size(), 2u);
  EXPECT_EQ(client->lines[1].first, 1);
  EXPECT_EQ(client->lines[1].second, "Out of memory. Please use light model. ex: std::bad_alloc");
  // Reporting an allocation failure gives up the reserve, which stays released until the next log
  // call.
  EXPECT_FALSE(sonaro::memory_reserve_t::instance().held());
  handler.log(2, "next");  // re-arms the reserve
  EXPECT_TRUE(sonaro::memory_reserve_t::instance().held());

  asr_log_handler_t silent(nullptr);
  silent.log(1, "dropped");
}

}  // namespace
}  // namespace sonaro_sdk
