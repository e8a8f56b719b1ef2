// The chunker over 30-row feature messages with a source frame shift of
// 0.01 s: the expected chunk sizes, buffered rows and flags follow by hand
// from 0.5 s chunks of 50 rows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/msg.h"
#include "sonaro/core/tests/zarc_test_support.h"
#include "sonaro/nn/tests/nn_proc_test_support.h"
#include "sonaro/postproc/chunker_proc.h"
#include "sonaro/postproc/tests/postproc_test_support.h"

namespace sonaro {
namespace {

using rows_t = std::vector<std::vector<float>>;

// `count` one-value rows numbered from `first`, so the order shows.
std::shared_ptr<feat_msg_t> chunker_numbered_rows(int flags, int first, int count) {
  rows_t rows;
  // A row's value is its index in the whole input, so a caller that sends several messages passes
  // the running total as first: rows 30 to 59 follow rows 0 to 29.
  for (int i = 0; i < count; ++i) rows.push_back({static_cast<float>(first + i)});
  return std::make_shared<feat_msg_t>(flags, std::move(rows));
}

// One model for the whole suite (archives are slow to pack under the
// sanitizers): a pipeline per task mode and a processor per chunk size.
class ChunkerProc : public nn_test::proc_test_t {
 protected:
  // The model sits in a function-local static, which would otherwise live until the program exits;
  // resetting it here releases it once the last test of the suite is done.
  static void TearDownTestSuite() { shared().reset(); }
  static std::shared_ptr<model_t>& shared() {
    static std::shared_ptr<model_t> model;
    return model;
  }

  // The mode picks the pipeline entry of the configuration and the name picks the entry under
  // "processors", so a new combination needs both to exist in the JSON below.
  std::shared_ptr<chunker_proc_t> chunker(const std::string& mode, const std::string& name, bool with_source = true) {
    // This must be a reference: the model built on the first call is stored through it into the
    // static, and later calls find it there and skip the packing.
    std::shared_ptr<model_t>& m = shared();
    if (!m) {
      const std::string path = testing::make_archive("chunker_model.zarc", {{"config.json", R"({
          "STREAMER": {"mode": "STREAMER"}, "FILE": {"mode": "FILE"}, "STREAM": {"mode": "STREAM"},
          "VAD": {"mode": "VAD"}, "SW_STREAMER": {"mode": "SW_STREAMER"},
          "processors": {"half": {"chunk_size": "0.5"}, "quarter": {"chunk_size": "0.25"}, "none": {},
                         "bad": {"chunk_size": "1e-1"}}})"}});
      m = std::make_shared<model_t>();
      EXPECT_EQ(m->load(path, false, "config.json"), 0);
    }
    auto p = std::make_shared<chunker_proc_t>(m);
    // The source is attached before init because the chunk size in rows depends on its frame
    // shift, and tests read chunk_rows straight after init: 0.5 s at 0.01 s per row gives 50.
    if (with_source) p->set_parent(std::make_shared<postproc_test::shift_source_t>(m, 0.01f));
    EXPECT_TRUE(p->init("processors/" + name + "/", rec_params_t{mode, "base", "base"}));
    return p;
  }
};

// One message sent and what must come back for it; left is the number of rows still buffered in
// the processor afterwards.
struct chunk_step_t {
  int flags_in;
  int rows_in;
  int rows_out;
  int flags_out;
  size_t left;
};

// Feeds the steps in order to one processor, so each step starts from the rows the previous one
// left. Two counters run apart, since output lags input while rows are buffered.
void run_chunk_steps(chunker_proc_t& p, const std::vector<chunk_step_t>& steps) {
  int sent = 0;
  int received = 0;
  for (size_t k = 0; k < steps.size(); ++k) {
    const chunk_step_t& s = steps[k];
    SCOPED_TRACE("message " + std::to_string(k));
    // The cast gives null if the processor returns another kind of message, which the assertion
    // after it turns into a clean failure.
    auto out = std::dynamic_pointer_cast<feat_msg_t>(p.process(chunker_numbered_rows(s.flags_in, sent, s.rows_in)));
    sent += s.rows_in;
    ASSERT_TRUE(out);
    ASSERT_EQ(static_cast<int>(out->rows.size()), s.rows_out);
    // Row values equal their position in the input, so comparing with received + i catches a lost,
    // repeated or reordered row even across chunk borders.
    for (int i = 0; i < s.rows_out; ++i) ASSERT_EQ(out->rows[i], std::vector<float>{float(received + i)});
    received += s.rows_out;
    EXPECT_EQ(out->flags, s.flags_out);
    EXPECT_EQ(p.rows.size(), s.left);
  }
}

TEST_F(ChunkerProc, StreamerRegroupsIntoChunks) {
  auto p = chunker("STREAMER", "half");
  EXPECT_EQ(p->task_mode, 3);
  EXPECT_EQ(p->chunk_rows, 50);
  // The buffer goes 30, then 60 less a chunk of 50 is 10, then 40, then 70 less 50 is 20. The end
  // message adds 5 and flushes all 25, although that is less than a chunk.
  run_chunk_steps(*p, {
                          {0, 30, 0, MSG_DATA | MSG_NO_DATA, 30},
                          {0, 30, 50, MSG_DATA | MSG_NO_DATA, 10},
                          {0, 30, 0, MSG_DATA | MSG_NO_DATA, 40},
                          {0, 30, 50, MSG_DATA | MSG_NO_DATA, 20},
                          {MSG_END, 5, 25, MSG_END | MSG_FINAL | MSG_NO_DATA, 0},
                      });
}

TEST_F(ChunkerProc, OneChunkPerMessageAndNoDataOnlyWhenShort) {
  auto p = chunker("STREAMER", "half");
  // The incoming MSG_NO_DATA is not copied through: the first reply lacks it because 70 rows still
  // hold a full chunk. The second message brings no rows, yet draws 50 from the buffer, and the 20
  // left bring the flag back.
  run_chunk_steps(*p, {
                          // 120 rows: one chunk leaves, 70 stay, so more can come.
                          {MSG_NO_DATA, 120, 50, MSG_DATA, 70},
                          {MSG_DATA, 0, 50, MSG_DATA | MSG_NO_DATA, 20},
                          {MSG_END, 0, 20, MSG_END | MSG_FINAL | MSG_NO_DATA, 0},
                      });
}

TEST_F(ChunkerProc, WithoutChunkSizeEverythingWaitsForTheFinalMessage) {
  auto p = chunker("STREAMER", "none");
  EXPECT_EQ(p->chunk_rows, 0);
  // With a chunk size of 0 no reply carries MSG_NO_DATA, not even the last, and the 30, 30 and 1
  // rows leave together as 61.
  run_chunk_steps(*p, {
                          {MSG_NO_DATA, 30, 0, MSG_DATA, 30},
                          {0, 30, 0, MSG_DATA, 60},
                          {MSG_END, 1, 61, MSG_END | MSG_FINAL, 0},
                      });
}

TEST_F(ChunkerProc, ResetDropsTheRowsOfTheLastTask) {
  auto p = chunker("STREAMER", "half");
  p->process(chunker_numbered_rows(0, 0, 30));
  EXPECT_EQ(p->reset(), 0);
  EXPECT_TRUE(p->rows.empty());
  // Rows kept from before the reset would make this 35 rows starting at 0 instead of 5 starting at
  // 100.
  auto out = std::dynamic_pointer_cast<feat_msg_t>(p->process(chunker_numbered_rows(MSG_END, 100, 5)));
  ASSERT_TRUE(out);
  ASSERT_EQ(out->rows.size(), 5u);
  EXPECT_EQ(out->rows[0], std::vector<float>{100.0f});
}

TEST_F(ChunkerProc, OtherModesPassEveryMessage) {
  for (const char* mode : {"FILE", "STREAM", "VAD", "SW_STREAMER"}) {
    SCOPED_TRACE(mode);
    auto p = chunker(mode, "half");
    auto feat = chunker_numbered_rows(0, 0, 30);
    // Comparing pointers shows that the very same message comes back; the row count after it shows
    // that its rows were not moved into the buffer.
    EXPECT_EQ(p->process(feat), feat);
    EXPECT_EQ(feat->rows.size(), 30u);
    auto dec = std::make_shared<decoder_msg_t>(MSG_FINAL, rec_result_t{}, decoder_trace_t{});
    EXPECT_EQ(p->process(dec), dec);
    EXPECT_TRUE(p->rows.empty());
  }
}

TEST_F(ChunkerProc, StreamerRefusesOtherMessages) {
  auto p = chunker("STREAMER", "half");
  try {
    // The same kind of message passes in the other modes; only the regrouping mode needs feature
    // rows and throws.
    p->process(std::make_shared<decoder_msg_t>(0, rec_result_t{}, decoder_trace_t{}));
    ADD_FAILURE() << "accepted a decoder message";
  } catch (const incorrect_use_exception& e) {
    EXPECT_STREQ(e.what(), "chunker_proc_t msg casting fail. chunker_proc_t need feat msg.");
  }
}

TEST_F(ChunkerProc, NoFrameShiftGivesNoChunks) {
  log_t::instance().level = LOG_INFO;
  // The capture has to start before the chunker is made, because the error is logged while it is
  // being set up, not when messages arrive.
  testing::captured_log_t log;
  // Without a source the frame shift is -1: a negative row count would
  // cut nothing sensible, so rows wait for the final message.
  auto p = chunker("STREAMER", "half", false);
  EXPECT_EQ(p->chunk_rows, 0);
  int errors = 0;
  // Each matching line adds 1; other log lines are ignored, so the count of one holds whatever
  // else is logged.
  for (const auto& [level, text] : log.lines()) errors += level == LOG_ERROR && text.find("chunk_size") != std::string::npos;
  EXPECT_EQ(errors, 1);
  run_chunk_steps(*p, {{0, 30, 0, MSG_DATA, 30}, {MSG_END, 0, 30, MSG_END | MSG_FINAL, 0}});
}

TEST_F(ChunkerProc, SizesAndDescription) {
  auto p = chunker("STREAMER", "quarter");
  EXPECT_EQ(p->chunk_rows, 25);
  EXPECT_EQ(p->input_size(), -1);
  EXPECT_EQ(p->describe(), "chunker(:0)");
  // The value is 0.1 in exponent form, which is refused with an exception rather than a false
  // result from init.
  EXPECT_THROW(chunker("STREAMER", "bad"), runtime_exception);
}

}  // namespace
}  // namespace sonaro
