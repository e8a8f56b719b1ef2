// The debugger's dumps on standard error. The expected texts are worked out
// by hand from the label rules: labels padded to four bytes, values in whole
// percent padded to two characters, or four decimals in the log modes.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "sonaro/core/msg.h"
#include "sonaro/nn/tests/nn_proc_test_support.h"
#include "sonaro/postproc/debugger_proc.h"
#include "sonaro/postproc/tests/postproc_test_support.h"

namespace sonaro {
namespace {

using rows_t = std::vector<std::vector<float>>;

// The debugger takes log-probabilities, so the readable values in the cases are converted here.
// Values such as 0.405 lie off the whole percent, so rounding in the log and back cannot change
// the printed 40.
rows_t logs_of(const rows_t& probabilities) {
  rows_t rows = probabilities;
  for (auto& row : rows)
    for (float& v : row) v = std::log(v);
  return rows;
}

// The fields are set directly, with no model and no init, so these tests cover the dump rules
// apart from the reading of the configuration.
std::shared_ptr<debugger_proc_t> make_debugger(double prob_thr, double log_thr, int topn, bool gready) {
  auto d = std::make_shared<debugger_proc_t>(nullptr);
  d->dictionary = std::make_shared<postproc_test::tiny_dict_t>();
  d->debug = true;
  d->prob_thr = prob_thr;
  d->log_thr = log_thr;
  d->topn = topn;
  d->gready = gready;
  return d;
}

// Captures standard error around the one process call only, and checks that the debugger hands the
// same message on.
std::string dump(debugger_proc_t& d, std::shared_ptr<msg_t> msg) {
  ::testing::internal::CaptureStderr();
  std::shared_ptr<msg_t> back = d.process(msg);
  std::string text = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(back, msg);
  return text;
}

struct rows_case_t {
  const char* what;
  double prob_thr, log_thr;
  int topn;
  bool gready;
  rows_t probabilities;
  std::string expected;
};

TEST(DebuggerProc, PerFrameDumps) {
  const std::string head = "*** TopN Labels NN ***\n";
  // Labels are printed from the best down until their sum passes the threshold or topn is reached.
  // With log_thr -0.5, ln 0.5 = -0.69 is too low, but ln 0.8 = -0.22 passes, so two labels show.
  // With both thresholds set prob_thr decides: 0.5 would already pass the log limit of -1, yet a
  // second label is needed to pass 0.6. In the second case frames 1 and 2 hold equal rows, but
  // only frame 1 gets the marker, since the best label before it is 1, an odd one.
  const rows_case_t cases[] = {
      {"0.405 does not pass 0.5, 0.71 does", 0.5, 0, 3, false, {{.405f, .305f, .205f, .105f}},
       head + "0)   <b>:40    a:30\n *** \n"},
      {"percent: 0.999 is 99, 0.078 is 7 and a space; marker after an odd best", 0, 0, 3, false,
       {{.0005f, .999f, .001f, .078f}, {.9f, .205f, .05f, .01f}, {.9f, .205f, .05f, .01f}},
       head + "0)     a:99   cd:7 \n *** \n1)   <b>:90    a:20\n *** \n2)   <b>:90    a:20\n"},
      {"topn 1", 0, 0, 1, false, {{.405f, .305f, .205f, .105f}}, head + "0)   <b>:40\n *** \n"},
      {"topn -1 runs until the sum passes", 0.95, 0, -1, false, {{.405f, .305f, .205f, .105f}},
       head + "0)   <b>:40    a:30 xyzzy:20   cd:10\n *** \n"},
      {"log_thr alone prints natural logs", 0, -0.5, 3, false, {{.5f, .3f, .15f, .05f}},
       head + "0)   <b>:-0.6931    a:-1.2040\n *** \n"},
      {"both thresholds print probabilities", 0.6, -1.0, 3, false, {{.5f, .3f, .15f, .05f}},
       head + "0)   <b>:0.5000    a:0.3000\n *** \n"},
      {"gready prints a frame when its best label changes", 0.5, 0, 3, true,
       {{.105f, .805f, .05f, .04f}, {.105f, .805f, .05f, .04f}, {.105f, .805f, .05f, .04f},
        {.105f, .805f, .05f, .04f}, {.105f, .805f, .05f, .04f}, {.1f, .1f, .705f, .095f}},
       head + "0)     a:80\n *** \n5)  xyzzy:70\n *** \n"},
      // 0.5 and 0.25 survive the log and back exactly, so the sums meet the
      // threshold exactly: meeting it is not passing it.
      {"a sum equal to the default threshold 1 goes on", 0, 0, -1, false, {{.5f, .25f, .25f, .001f}},
       head + "0)   <b>:50    a:25 xyzzy:25   cd:0 \n *** \n"},
      {"a sum equal to prob_thr goes on", 0.75, 0, -1, false, {{.5f, .25f, .25f, .001f}},
       head + "0)   <b>:50    a:25 xyzzy:25\n *** \n"},
      {"an empty row and a label the dictionary lacks", 0.5, 0, 3, false,
       {{}, {.05f, .05f, .05f, .05f, .805f}}, head + "0) \n *** \n1)   <4>:80\n"},
  };
  for (const rows_case_t& c : cases) {
    auto d = make_debugger(c.prob_thr, c.log_thr, c.topn, c.gready);
    EXPECT_EQ(dump(*d, std::make_shared<feat_msg_t>(0, logs_of(c.probabilities))), c.expected) << c.what;
  }
}

// Each token is a pair of symbol and back, where back is the index of its predecessor among the
// tokens of the frame before and -1 starts a path.
std::shared_ptr<frame_data_t> frame(std::vector<float> probabilities, std::vector<std::pair<int, int>> tokens) {
  auto f = std::make_shared<frame_data_t>();
  f->scores = logs_of({probabilities})[0];
  for (const auto& [symbol, back] : tokens) {
    frame_token_t t;
    t.symbol = static_cast<int16_t>(symbol);
    t.back = static_cast<int16_t>(back);
    f->tokens.push_back(t);
  }
  return f;
}

// The best path is read from its end: token 1 of frame 2 is symbol 7, its back 1 leads to the
// blank in frame 1, whose back 0 leads to symbol 2 in frame 0. The tokens {3, 0} and {2, 0} lie
// off this path and would show up in the dump if the wrong index were followed.
std::shared_ptr<decoder_msg_t> path_msg() {
  decoder_trace_t trace;
  trace.frames = {frame({.105f, .805f, .05f, .04f}, {{2, -1}}),
                  frame({.9f, .05f, .03f, .02f}, {{2, 0}, {0, 0}}),
                  frame({.1f, .1f, .705f, .095f}, {{3, 0}, {7, 1}})};
  trace.last_frame = 2;
  trace.best_token = 1;
  return std::make_shared<decoder_msg_t>(0, rec_result_t{}, trace);
}

TEST(DebuggerProc, BestPathDumpFollowsTheBackIndices) {
  // The decoder's label comes first on the line, then the network's labels for that frame, so
  // frame 0 shows xyzzy beside a:80. Frame numbers are kept, hence the jump from 0 to 2.
  auto d = make_debugger(0.5, 0, 3, false);
  // Frame 1's record is a blank (not printed); symbol 7 is no label of the
  // dictionary and is shown by number.
  EXPECT_EQ(dump(*d, path_msg()),
            "*** TopN Labels DEC+NN ***\n0) xyzzy    a:80\n2)  <7> xyzzy:70\n *** \n");
  // The same message now gives only the network's view: frame 1 appears although the path has a
  // blank there, and the decoder's <7> is gone.
  d->only_nn = true;
  EXPECT_EQ(dump(*d, path_msg()),
            "*** TopN Labels NN ***\n0)     a:80\n *** \n1)   <b>:90\n *** \n2)  xyzzy:70\n");
}

TEST(DebuggerProc, WritesNothingWhenThereIsNothingToShow) {
  auto d = make_debugger(0.5, 0, 3, false);
  // Without a path to follow, be it for lack of frames, best token or last frame, not even the
  // heading is written; the same goes for a feature message without rows.
  auto no_frames = std::make_shared<decoder_msg_t>(0, rec_result_t{}, decoder_trace_t{});
  EXPECT_EQ(dump(*d, no_frames), "");
  auto no_best = path_msg();
  no_best->trace.best_token = -1;
  EXPECT_EQ(dump(*d, no_best), "");
  auto no_last = path_msg();
  no_last->trace.last_frame = -1;
  EXPECT_EQ(dump(*d, no_last), "");
  EXPECT_EQ(dump(*d, std::make_shared<feat_msg_t>(0, rows_t{})), "");
  auto blanks = path_msg();
  // Taking f by reference makes the assignment at the end of the loop replace the frame inside the
  // trace; each copy keeps scores and back indices and changes only the symbols.
  for (auto& f : blanks->trace.frames) {
    auto copy = std::make_shared<frame_data_t>(*f);
    for (auto& t : copy->tokens) t.symbol = 0;
    f = copy;
  }
  // Unlike the cases above there is a valid path, so the heading is written, but each of its
  // records is a blank and adds no line.
  EXPECT_EQ(dump(*d, blanks), "*** TopN Labels DEC+NN ***\n");

  auto off = make_debugger(0.5, 0, 3, false);
  off->debug = false;
  EXPECT_EQ(dump(*off, path_msg()), "");
  // Debug is on here, yet without a dictionary nothing is written.
  auto no_dict = make_debugger(0.5, 0, 3, false);
  no_dict->dictionary.reset();
  EXPECT_EQ(dump(*no_dict, path_msg()), "");
}

// The suite needs its own name: GoogleTest does not let TEST and TEST_F share one, and the tests
// above use plain TEST.
class DebuggerBinding : public nn_test::proc_test_t {};

TEST_F(DebuggerBinding, ReadsItsKeysAndWarnsWithoutADictionary) {
  auto model = load_model({{"config.json",
                            R"({"pipeline":{"processors":{"dbg":{"debug":"true","topn":"5","prob_thr":"0.25",)"
                            R"("log_thr":"-1.5","gready":"yes"}}}})"}});
  debugger_proc_t d(model);
  ASSERT_TRUE(d.init("pipeline/processors/dbg/", rec_params_t{}));
  // Recording starts after init, so the warning checked below must come from set_model.
  nn_test::scoped_log_t log;
  ASSERT_TRUE(d.set_model(rec_params_t{}));
  EXPECT_TRUE(d.debug);
  // The configuration has no only_nn key, so this checks the default; the request below then turns
  // it on.
  EXPECT_FALSE(d.only_nn);
  EXPECT_EQ(d.topn, 5);
  EXPECT_DOUBLE_EQ(d.prob_thr, 0.25);
  EXPECT_DOUBLE_EQ(d.log_thr, -1.5);
  EXPECT_TRUE(d.gready);
  // The missing dictionary does not make set_model fail, and despite its wording the line is
  // logged at the info level.
  EXPECT_TRUE(log.recorder->has(LOG_INFO, "WARNING: Debug mode is enabled but labs file not found"));
  // A request argument wins over the configuration.
  ASSERT_TRUE(d.set_params(model->get_config(), {{"topn", "-1"}, {"only_nn", "True"}}));
  // The -1 from the request replaces the configured 5.
  EXPECT_EQ(d.topn, -1);
  EXPECT_TRUE(d.only_nn);
}

}  // namespace
}  // namespace sonaro
