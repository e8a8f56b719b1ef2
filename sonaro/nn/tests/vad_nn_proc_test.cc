// The "vad_nn" processor: binding, settings, the speech decision of a
// network output, and the segment tables (open, close, blocks, pre-final
// ends, cuts, start_frame and flags) on networks whose output follows the
// input rows. vad_one.numpy and vad_two.numpy come from
// tools/nn/make_vad_fixtures.py; the expected segments are worked out by hand
// from the decision windows (explained at each case).

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "sonaro/core/config_base.h"
#include "sonaro/core/cpu_info.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/model.h"
#include "sonaro/core/pipeline.h"
#include "sonaro/core/tests/archive_fixture.h"
#include "sonaro/core/tests/test_procs.h"
#include "sonaro/nn/nn_registration.h"
#include "sonaro/nn/tests/nn_proc_test_support.h"
#include "sonaro/nn/tests/nn_test_support.h"
#include "sonaro/nn/vad_nn_proc.h"

namespace sonaro {
namespace {

using nn_test::rows_t;

const rec_params_t kNames{"pipeline", "base", "base"};
const char* const kPrefix = "processors/vad/";

using nn_test::feat_source_t;
using nn_test::file_bytes;

// Rows {score, stream position, 7}: vad_one answers the score, and the
// position tells which rows a release holds.
struct run_t {
  int count;
  float score;
};

rows_t stream_of(const std::vector<run_t>& runs) {
  rows_t rows;
  for (const run_t& run : runs)
    for (int i = 0; i < run.count; ++i) rows.push_back({run.score, static_cast<float>(rows.size()), 7.0f});
  return rows;
}

std::vector<int> range(int first, int end) {
  std::vector<int> v;
  for (int i = first; i < end; ++i) v.push_back(i);
  return v;
}

std::vector<int> cat(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One released message: the stream positions of its rows, flags, start_frame.
struct release_t {
  std::vector<int> rows;
  int flags;
  int start_frame;
  bool operator==(const release_t&) const = default;
};

std::ostream& operator<<(std::ostream& os, const release_t& r) {
  os << "{rows";
  if (r.rows.empty()) os << " none";
  else os << " " << r.rows.front() << ".." << r.rows.back() << " (" << r.rows.size() << ")";
  return os << ", flags " << r.flags << ", start " << r.start_frame << "}";
}

// Consecutive blocks of `size` rows from `first` to `end`, each with `flags`.
std::vector<release_t> blocks(int first, int end, int size, int flags, int start) {
  std::vector<release_t> v;
  for (int at = first; at < end; at += size) v.push_back({range(at, std::min(at + size, end)), flags, start});
  return v;
}

std::vector<release_t> operator+(std::vector<release_t> a, const std::vector<release_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct other_msg_t : msg_t {
  int size() const override { return 0; }
};

// Flag words of the releases.
constexpr int kBlock = MSG_DATA | MSG_NO_DATA;                  // 10: a block, nothing pending
constexpr int kEndPending = MSG_FINAL | MSG_DATA;               // 6: final end, rows still pending
constexpr int kEndDone = MSG_FINAL | MSG_DATA | MSG_NO_DATA;    // 14: final end at the last row
constexpr int kPreFinalPending = MSG_NO_RESULT | MSG_DATA;      // 34: pre-final end, rows pending
constexpr int kInputEnd = MSG_FINAL | MSG_END | MSG_NO_DATA;    // 28: end of input

class VadNnProcTest : public nn_test::proc_test_t {
 protected:
  std::shared_ptr<model_t> model_with(const std::string& config) {
    return load_model({{"config.json", config}, {"vad_one.numpy", file_bytes("vad_one.numpy")},
         {"vad_two.numpy", file_bytes("vad_two.numpy")}});
  }

  static std::string config_for(const std::string& mode, const std::string& settings) {
    return R"({"pipeline": {"mode": ")" + mode + R"("}, "processors": {"vad": {)" + settings + "}}}";
  }

  // A processor over a feat_source of `width` columns, initialised, without a network.
  std::shared_ptr<vad_nn_proc_t> unbound(const std::string& mode, const std::string& settings, int width = 3) {
    model_ = model_with(config_for(mode, settings));
    source_ = std::make_shared<feat_source_t>(model_);
    source_->size = width;
    auto proc = std::make_shared<vad_nn_proc_t>(model_);
    proc->set_parent(source_);
    EXPECT_TRUE(proc->init(kPrefix, kNames));
    return proc;
  }

  // The same bound to the network `net_name` and reset, as before a task.
  std::shared_ptr<vad_nn_proc_t> bound(const std::string& mode, const std::string& settings,
                                       const std::string& net_name = "vad_one") {
    std::string all = R"("name": ")" + net_name + "\"";
    if (!settings.empty()) all += ", " + settings;
    auto proc = unbound(mode, all);
    EXPECT_TRUE(proc->load_model("", kNames));
    EXPECT_TRUE(proc->set_model(kNames));
    EXPECT_EQ(proc->reset(), 0);
    return proc;
  }

  // Feeds `rows` in messages of `chunk` rows (the last one with `last_flags`),
  // as a pipeline would: a release without flag 8 is followed by another pull,
  // which after the script gets an empty message. Answers the releases that
  // hold rows or end a segment, and checks that released rows are input rows.
  static std::vector<release_t> drive(vad_nn_proc_t& proc, const rows_t& rows, size_t chunk, int last_flags) {
    std::vector<release_t> got;
    auto record = [&](const std::shared_ptr<msg_t>& m) {
      auto out = std::dynamic_pointer_cast<feat_msg_t>(m);
      EXPECT_TRUE(out);
      if (!out) return 0;
      release_t r{{}, out->flags, out->start_frame};
      for (const auto& row : out->rows) {
        EXPECT_EQ(row.size(), 3u);
        const int at = static_cast<int>(row.at(1));
        EXPECT_EQ(row, rows.at(static_cast<size_t>(at))) << "released row " << at;
        r.rows.push_back(at);
      }
      if (!r.rows.empty() || (r.flags & (MSG_FINAL | MSG_NO_RESULT))) got.push_back(r);
      return out->flags;
    };
    int flags = 0;
    for (size_t at = 0; at < rows.size(); at += chunk) {
      const size_t end = std::min(at + chunk, rows.size());
      auto in = std::make_shared<feat_msg_t>(end == rows.size() ? last_flags : MSG_DATA,
                                             rows_t(rows.begin() + at, rows.begin() + end));
      flags = record(proc.process(in));
    }
    const int idle = (last_flags & MSG_END) ? MSG_END_EMPTY : MSG_NO_DATA;
    for (int pulls = 0; !(flags & MSG_NO_DATA) && pulls < 100; ++pulls)
      flags = record(proc.process(std::make_shared<feat_msg_t>(idle)));
    EXPECT_TRUE(flags & MSG_NO_DATA) << "rows left pending";
    return got;
  }

  std::shared_ptr<model_t> model_;
  std::shared_ptr<feat_source_t> source_;
  testing::scoped_test_procs_t procs_;
};

// --- Segment tables ---------------------------------------------------------

struct segment_case_t {
  const char* name;
  const char* mode;
  const char* settings;
  std::vector<run_t> runs;
  size_t chunk;
  int last_flags;
  std::vector<release_t> expected;
};

// With the defaults (window 50, tail 50, thresholds 0.2 / 0.9) speech from
// row 100 opens a segment at row 109 (10 of the last 50 decisions) with the
// 50 rows 60..109, so its first row, and start_frame, is 60. After the last
// speech row 159 the window at row r holds 209 - r speech decisions; 5 (45
// non-speech) first at r = 204, which ends the segment and belongs to it.
const std::vector<release_t> kOneSegment =
    std::vector<release_t>{{range(60, 110), kBlock, 60}} + blocks(110, 200, 10, kBlock, 60) +
    std::vector<release_t>{{range(200, 205), kEndPending, 60}};

const std::vector<segment_case_t> kSegmentCases = {
    {"speech opens at the tenth decision and closes at 45 of 50 non-speech", "STREAMER", "",
     {{100, 0}, {60, 1}, {100, 0}}, 10, MSG_DATA, kOneSegment},
    {"nine speech decisions open nothing", "STREAMER", "", {{100, 0}, {9, 1}, {100, 0}}, 10, MSG_DATA, {}},
    // The second burst (260..279) opens at 269 with the tail 220..269 and
    // ends at 324, where 5 of its decisions are left in the window.
    {"a second segment starts at its own first row", "STREAMER", "",
     {{100, 0}, {60, 1}, {100, 0}, {20, 1}, {60, 0}}, 10, MSG_DATA,
     kOneSegment + std::vector<release_t>{{range(220, 270), kBlock, 220}} + blocks(270, 320, 10, kBlock, 220) +
         std::vector<release_t>{{range(320, 325), kEndPending, 220}}},
    {"a pre-final timeout equal to the final timeout is off", "STREAMER", R"("pre_final_timeout": 0.5)",
     {{100, 0}, {60, 1}, {100, 0}}, 10, MSG_DATA, kOneSegment},
    // The end of input inside the segment (rows 100..129) ends it at once.
    {"end of input in STREAMER mode releases the rest", "STREAMER", "", {{100, 0}, {30, 1}}, 10, MSG_END,
     {{range(60, 110), kBlock, 60}, {range(110, 120), kBlock, 60}, {range(120, 130), kInputEnd, 60}}},
    {"end of input in VAD mode releases the rest", "VAD", "", {{100, 0}, {30, 1}}, 10, MSG_END,
     {{range(60, 110), kBlock, 60}, {range(110, 120), kBlock, 60}, {range(120, 130), kInputEnd, 60}}},
    {"end of input in STREAM mode releases the whole segment", "STREAM", "", {{100, 0}, {30, 1}}, 10, MSG_END,
     {{range(60, 110), kBlock, 60}, {range(110, 120), kBlock, 60}, {range(60, 130), kInputEnd, 60}}},
    // Other modes never see an end of input, and release nothing at a
    // segment end.
    {"another mode takes the end of input for data", "LIVE", "", {{100, 0}, {30, 1}}, 10, MSG_END,
     {{range(60, 110), kBlock, 60}, {range(110, 120), kBlock, 60},
      {range(120, 130), MSG_DATA | MSG_END | MSG_NO_DATA, 60}}},
    {"another mode releases nothing at a segment end", "LIVE", "", {{100, 0}, {60, 1}, {100, 0}}, 10, MSG_DATA,
     std::vector<release_t>{{range(60, 110), kBlock, 60}} + blocks(110, 200, 10, kBlock, 60) +
         std::vector<release_t>{{{}, kEndPending, 60}}},
    // The segment ends at row 204 inside the last message (rows 200..207).
    // STREAMER takes the unseen rows 205..207 into the end; VAD ends the
    // segment first and the input on the next pull.
    {"a segment end in the last message, STREAMER", "STREAMER", "", {{100, 0}, {60, 1}, {48, 0}}, 10, MSG_END,
     std::vector<release_t>{{range(60, 110), kBlock, 60}} + blocks(110, 200, 10, kBlock, 60) +
         std::vector<release_t>{{range(200, 208), kInputEnd, 60}}},
    {"a segment end in the last message, VAD", "VAD", "", {{100, 0}, {60, 1}, {48, 0}}, 10, MSG_END,
     std::vector<release_t>{{range(60, 110), kBlock, 60}} + blocks(110, 200, 10, kBlock, 60) +
         std::vector<release_t>{{range(200, 205), MSG_FINAL | MSG_END, 60}, {{}, kInputEnd, 60}}},
    {"a segment end in the last message, STREAM", "STREAM", "", {{100, 0}, {60, 1}, {48, 0}}, 10, MSG_END,
     std::vector<release_t>{{range(60, 110), kBlock, 60}} + blocks(110, 200, 10, kBlock, 60) +
         std::vector<release_t>{{range(60, 208), kInputEnd, 60}}},
    // Blocks wait for 20 unreleased rows.
    {"min_bsize holds blocks back", "STREAMER", R"("min_bsize": 0.2)", {{100, 0}, {60, 1}, {100, 0}}, 10,
     MSG_DATA,
     std::vector<release_t>{{range(60, 110), kBlock, 60}} + blocks(110, 190, 20, kBlock, 60) +
         std::vector<release_t>{{range(190, 205), kEndPending, 60}}},
    // Blocks of 10 rows, each starting with the last row of the one before
    // (9 new rows a block), so the end releases 150..204.
    {"fix_bsize repeats the last row of a block", "STREAMER", R"("fix_bsize": 0.1)",
     {{100, 0}, {60, 1}, {100, 0}}, 10, MSG_DATA,
     {{range(60, 70), kBlock, 60},    {range(69, 79), kBlock, 60},   {range(78, 88), kBlock, 60},
      {range(87, 97), kBlock, 60},    {range(96, 106), kBlock, 60},  {range(105, 115), kBlock, 60},
      {range(114, 124), kBlock, 60},  {range(123, 133), kBlock, 60}, {range(132, 142), kBlock, 60},
      {range(141, 151), kBlock, 60},  {range(150, 205), kEndPending, 60}}},
    {"rescoring releases the whole segment at its end", "STREAMER", R"("rescoring": true)",
     {{100, 0}, {60, 1}, {100, 0}}, 10, MSG_DATA,
     std::vector<release_t>{{range(60, 110), kBlock, 60}} + blocks(110, 200, 10, kBlock, 60) +
         std::vector<release_t>{{range(60, 205), kEndPending, 60}}},
    // Past 100 released + pending rows (row 161) the window is 25 long; it
    // holds 2 speech decisions (92% non-speech) first at row 182.
    {"warning_dur halves the window", "STREAMER", R"("warning_dur": 1.0)", {{100, 0}, {60, 1}, {100, 0}}, 10,
     MSG_DATA,
     std::vector<release_t>{{range(60, 110), kBlock, 60}} + blocks(110, 180, 10, kBlock, 60) +
         std::vector<release_t>{{range(180, 183), kEndPending, 60}}},
    // Pre-final window 30: 6 speech decisions (row 105) turn the detector on
    // and open the segment with the tail 56..105. At row 186 only 3 of the
    // last 30 are speech: a pre-final end (32) that keeps the segment open.
    // Its final end at 204 follows no renewed speech, so it releases nothing.
    {"pre-final end keeps the segment open", "STREAMER", R"("pre_final_timeout": 0.3)",
     {{100, 0}, {60, 1}, {100, 0}}, 10, MSG_DATA,
     std::vector<release_t>{{range(56, 110), kBlock, 56}} + blocks(110, 180, 10, kBlock, 56) +
         std::vector<release_t>{{range(180, 187), kPreFinalPending, 56},
                                {range(187, 200), kBlock, 56},
                                {{}, kEndPending, 56}}},
    // Cut at 1000: 940 rows are out after the message 900..999, so the
    // segment ends at row 1061 (940 + 61 > 1000) with state 4; the recent
    // rows are dropped and the ongoing speech reopens at row 1062 alone.
    {"cut_dur ends a long segment", "STREAMER", R"("cut_dur": 10)", {{100, 0}, {1100, 1}}, 100, MSG_DATA,
     std::vector<release_t>{{range(60, 200), kBlock, 60}} + blocks(200, 1000, 100, kBlock, 60) +
         std::vector<release_t>{{range(1000, 1062), kEndPending, 60}, {range(1062, 1200), kBlock, 1062}}},
    // With the pre-final detector in speech the cut is a pre-final end at
    // row 1057 (944 + 57 > 1000): state 32, the segment and its start stay.
    {"cut_dur with pre-final speech ends pre-final", "STREAMER", R"("cut_dur": 10, "pre_final_timeout": 0.3)",
     {{100, 0}, {1100, 1}}, 100, MSG_DATA,
     std::vector<release_t>{{range(56, 200), kBlock, 56}} + blocks(200, 1000, 100, kBlock, 56) +
         std::vector<release_t>{{range(1000, 1058), kPreFinalPending, 56}, {range(1058, 1200), kBlock, 56}}},
    // Cut at 200, final warning at 250 rows of segment length: the first cut
    // (row 257, length 201) is pre-final, the second (row 459, length 403)
    // is final; the speech reopens at row 460.
    {"a cut past warning_final_dur is final", "STREAMER",
     R"("cut_dur": 2, "warning_dur": 2.5, "warning_final_dur": 2.5, "pre_final_timeout": 0.3)",
     {{100, 0}, {400, 1}}, 100, MSG_DATA,
     {{range(56, 200), kBlock, 56},
      {range(200, 258), kPreFinalPending, 56},
      {range(258, 400), kBlock, 56},
      {range(400, 460), kEndPending, 56},
      {range(460, 500), kBlock, 460}}},
};

TEST_F(VadNnProcTest, SegmentTables) {
  for (const segment_case_t& c : kSegmentCases) {
    SCOPED_TRACE(c.name);
    auto proc = bound(c.mode, c.settings);
    EXPECT_EQ(drive(*proc, stream_of(c.runs), c.chunk, c.last_flags), c.expected);
  }
}

// Fed in any message sizes the rows and decisions are the same; only the
// block boundaries follow the messages. One row per message here.
TEST_F(VadNnProcTest, OneRowMessagesGiveTheSameSegment) {
  auto proc = bound("STREAMER", "");
  const std::vector<release_t> got = drive(*proc, stream_of({{100, 0}, {60, 1}, {100, 0}}), 1, MSG_DATA);
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got.front(), (release_t{range(60, 110), kBlock, 60}));
  EXPECT_EQ(got.back(), (release_t{{204}, kEndDone, 60}));
  std::vector<int> all;
  for (const release_t& r : got) all = cat(all, r.rows);
  EXPECT_EQ(all, range(60, 205));
}

TEST_F(VadNnProcTest, ResetStartsTheStreamAgain) {
  auto proc = bound("STREAMER", R"("pre_final_timeout": 0.3)");
  const rows_t rows = stream_of({{100, 0}, {60, 1}, {100, 0}});
  const std::vector<release_t> first = drive(*proc, rows, 10, MSG_DATA);
  // Stop half-way through a second pass, in an open segment with rows pending.
  proc->process(std::make_shared<feat_msg_t>(MSG_DATA, rows_t(rows.begin(), rows.begin() + 183)));
  EXPECT_TRUE(proc->segmenter.in_speech);
  EXPECT_EQ(proc->reset(), 0);
  EXPECT_TRUE(proc->pending_rows.empty());
  EXPECT_FALSE(proc->segmenter.in_speech);
  EXPECT_EQ(proc->segmenter.frame_counter, 0);
  EXPECT_EQ(proc->segmenter.decisions, std::deque<int32_t>(50, 0));
  EXPECT_EQ(proc->segmenter.pre_final_decisions, std::deque<int32_t>(30, 0));
  EXPECT_EQ(drive(*proc, rows, 10, MSG_DATA), first);
}

TEST_F(VadNnProcTest, FileModesPassMessagesThrough) {
  for (const char* mode : {"FILE", "SW_STREAMER"}) {
    auto proc = bound(mode, "");
    auto in = std::make_shared<feat_msg_t>(MSG_END, stream_of({{5, 1}}));
    in->start_frame = 12;
    EXPECT_EQ(proc->process(in), in) << mode;
    EXPECT_EQ(in->rows, stream_of({{5, 1}})) << mode;
    EXPECT_EQ(in->flags, MSG_END) << mode;
    EXPECT_TRUE(proc->pending_rows.empty()) << mode;
    auto other = std::make_shared<other_msg_t>();
    EXPECT_EQ(proc->process(other), other) << mode;
  }
}

// --- Decisions --------------------------------------------------------------

TEST(VadNnDecision, NetworkOutputs) {
  struct decision_case_t {
    rows_t output;
    bool last, expected;
  };
  const std::vector<decision_case_t> cases = {
      {{{0.5f}}, true, false},
      {{{0.500001f}}, false, true},
      {{{-3.0f}}, true, false},
      {{{0.7f, 0.7f}}, true, false},       // equal scores are non-speech
      {{{0.1f, 0.2f}}, false, true},
      {{{0.2f, 0.1f, 9.0f}}, true, false}, // only the first two count
      {{{0.9f}, {0.1f}}, false, true},     // only the first row counts
      {{}, true, true},                    // no row: the last decision
      {{}, false, false},
      {{{}}, true, true},                  // an empty row reads nothing
  };
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(vad_nn_proc_t::decision_of(cases[i].output, cases[i].last), cases[i].expected) << "case " << i;
}

// A one-frame window and tail: every row's decision shows in the output.
// Speech opens a segment of that row alone, non-speech closes it.
TEST_F(VadNnProcTest, DecisionThresholdsThroughTheNetworks) {
  struct net_case_t {
    const char* net;
    rows_t rows;
    std::vector<release_t> expected;
  };
  const std::vector<net_case_t> cases = {
      {"vad_one",
       {{0.5f, 0, 0}, {0.500001f, 0, 1}, {0.75f, 0, 2}, {0.5f, 0, 3}},
       {{{1}, kBlock, 1}, {{2}, kBlock, 1}, {{3}, kEndDone, 1}}},
      {"vad_two",
       {{0.3f, 0.3f, 0}, {0.3f, 0.30001f, 1}, {-1.0f, -0.5f, 2}, {0.4f, 0.4f, 3}},
       {{{1}, kBlock, 1}, {{2}, kBlock, 1}, {{3}, kEndDone, 1}}},
  };
  for (const net_case_t& c : cases) {
    SCOPED_TRACE(c.net);
    auto proc = bound("STREAMER", R"("final_timeout": 0.01, "tail": 0.01)", c.net);
    std::vector<release_t> got;
    for (const auto& row : c.rows) {
      auto out = std::dynamic_pointer_cast<feat_msg_t>(proc->process(std::make_shared<feat_msg_t>(MSG_DATA, rows_t{row})));
      ASSERT_TRUE(out);
      if (out->rows.empty()) continue;
      release_t r{{}, out->flags, out->start_frame};
      for (const auto& released : out->rows) {
        EXPECT_EQ(released, row);
        r.rows.push_back(static_cast<int>(released[2]));
      }
      got.push_back(r);
    }
    EXPECT_EQ(got, c.expected);
  }
}

// A network stand-in with scripted answers, recording what it is given.
class scripted_net_t : public dnet_base_t {
 public:
  void reset() override { ++resets; }
  int output_size() override { return 1; }
  int input_size() override { return 3; }
  std::shared_ptr<matrix_t> forward(std::shared_ptr<matrix_t> input, dnet_forward_opts_t opts) override {
    auto rows = std::dynamic_pointer_cast<float_matrix_t>(input);
    EXPECT_TRUE(rows);
    EXPECT_EQ(rows->data.size(), 1u);
    EXPECT_EQ(opts.commit_frames, 0);
    EXPECT_EQ(opts.final, 0);
    EXPECT_FALSE(opts.append_input);
    EXPECT_EQ(opts.as_rows, 1);
    auto out = std::make_shared<float_matrix_t>();
    if (calls < answers.size()) out->data = answers[calls];
    ++calls;
    return out;
  }
  void set_options(std::string text) override { options = std::move(text); }
  void set_threads(int) override {}
  bool set_model(std::shared_ptr<model_component_t>) override { return true; }
  int layer_output_size(int) override { return 1; }
  std::shared_ptr<matrix_t> convert(std::shared_ptr<matrix_t> m, int) override { return m; }
  bool set_layers(const std::vector<std::shared_ptr<nn_layer_t>>&) override { return true; }

  std::vector<rows_t> answers;
  size_t calls = 0;
  std::string options;
  int resets = 0;
};

TEST_F(VadNnProcTest, RunsTheNetworkOneRowAtATimeAndKeepsTheLastDecision) {
  auto proc = unbound("STREAMER", R"("final_timeout": 0.01, "tail": 0.01)");
  auto net = std::make_shared<scripted_net_t>();
  // Speech, two answers without rows (still speech), then non-speech.
  net->answers = {{{0.9f}}, {}, {}, {{0.1f}}};
  proc->net = net;
  EXPECT_TRUE(proc->set_params(model_->get_config(), {}));
  EXPECT_EQ(proc->reset(), 0);
  EXPECT_EQ(net->resets, 1);
  const rows_t rows = stream_of({{4, 0}});
  auto out = std::dynamic_pointer_cast<feat_msg_t>(proc->process(std::make_shared<feat_msg_t>(MSG_DATA, rows)));
  ASSERT_TRUE(out);
  EXPECT_EQ(net->calls, 4u);
  EXPECT_EQ(out->rows, rows);  // the segment 0..3 ends at row 3
  EXPECT_EQ(out->flags, kEndDone);
  EXPECT_EQ(out->start_frame, 0);
}

// --- Settings ---------------------------------------------------------------

TEST_F(VadNnProcTest, InitTurnsSecondsIntoFrames) {
  struct init_case_t {
    const char* settings;
    int tail, min_block, fixed_block, warning, cut, final_warning, final_cut;
    bool rescoring;
  };
  const std::vector<init_case_t> cases = {
      // the default final cut (90 s) is below the default cut (120 s)
      {"", 50, 0, 0, 6000, 12000, 6000, 12000, false},
      {R"("tail": 0.25, "min_bsize": 0.3, "rescoring": true)", 25, 30, 0, 6000, 12000, 6000, 12000, true},
      // a fixed block is also the minimum block
      {R"("min_bsize": 0.3, "fix_bsize": 0.1)", 50, 10, 10, 6000, 12000, 6000, 12000, false},
      {R"("cut_final_dur": 130)", 50, 0, 0, 6000, 12000, 6000, 13000, false},
      // the final limits are at least the plain ones
      {R"("warning_dur": 70, "cut_dur": 100)", 50, 0, 0, 7000, 10000, 7000, 10000, false},
      {R"("warning_final_dur": 80, "cut_final_dur": 100, "cut_dur": 10)", 50, 0, 0, 6000, 1000, 8000, 10000, false},
  };
  for (const init_case_t& c : cases) {
    SCOPED_TRACE(c.settings);
    auto proc = unbound("STREAMER", c.settings);
    const vad_nn_settings_t& s = proc->segmenter.settings;
    EXPECT_EQ(s.mode, 3);
    EXPECT_EQ(s.tail, c.tail);
    EXPECT_EQ(s.min_block, c.min_block);
    EXPECT_EQ(s.fixed_block, c.fixed_block);
    EXPECT_EQ(s.warning, c.warning);
    EXPECT_EQ(s.cut, c.cut);
    EXPECT_EQ(s.final_warning, c.final_warning);
    EXPECT_EQ(s.final_cut, c.final_cut);
    EXPECT_EQ(s.rescoring, c.rescoring);
  }
  EXPECT_EQ(unbound("LIVE", "")->segmenter.settings.mode, -1);
}

TEST_F(VadNnProcTest, SetParamsWindowsLogAndOptions) {
  struct params_case_t {
    const char* settings;
    arg_map_t args;
    const char* log_line;
    int window, pre_final;
    const char* options;
  };
  const char* const head = "VAD_NN: win/pre_final/voiced/unvoiced threshold: ";
  const std::vector<params_case_t> cases = {
      {"", {}, "50/-1/0.2/0.9", 50, -1, ";multithread_pass=0;lstm_fade=1.000000"},
      {R"("pre_final_timeout": 0.3)", {}, "50/30/0.2/0.9", 50, 30, ";multithread_pass=0;lstm_fade=1.000000"},
      {R"("pre_final_timeout": 0.6)", {}, "50/-1/0.2/0.9", 50, -1, ";multithread_pass=0;lstm_fade=1.000000"},
      {R"("pre_final_timeout": -0.1, "final_timeout": 0.4)", {}, "40/-1/0.2/0.9", 40, -1,
       ";multithread_pass=0;lstm_fade=1.000000"},
      // request arguments win for the two timeouts only
      {R"("final_timeout": 0.4, "extra": "a=1", "multithread_pass": true, "lstm_fade": 0.25)",
       {{"final_timeout", "0.8"}, {"pre_final_timeout", "0.3"}, {"lstm_fade", "0.5"}, {"extra", "b=2"}},
       "80/30/0.2/0.9", 80, 30, "a=1;multithread_pass=1;lstm_fade=0.250000"},
      {R"("voiced_th": 0.35, "unvoiced_th": 0.75)", {}, "50/-1/0.35/0.75", 50, -1,
       ";multithread_pass=0;lstm_fade=1.000000"},
  };
  for (const params_case_t& c : cases) {
    SCOPED_TRACE(c.settings);
    auto proc = unbound("STREAMER", c.settings);
    auto net = std::make_shared<scripted_net_t>();
    proc->net = net;
    nn_test::scoped_log_t log(LOG_INFO);
    EXPECT_TRUE(proc->set_params(model_->get_config(), c.args));
    EXPECT_TRUE(log.recorder->has(LOG_INFO, std::string(head) + c.log_line));
    EXPECT_EQ(proc->segmenter.window, c.window);
    EXPECT_EQ(proc->segmenter.decisions, std::deque<int32_t>(static_cast<size_t>(c.window), 0));
    EXPECT_EQ(proc->segmenter.pre_final_window, c.pre_final);
    if (c.pre_final > 0) {
      EXPECT_EQ(proc->segmenter.pre_final_decisions, std::deque<int32_t>(static_cast<size_t>(c.pre_final), 0));
    }
    EXPECT_EQ(net->options, c.options);
  }
}

// A fade the network options cannot take is refused, not passed on.
TEST_F(VadNnProcTest, SetParamsRefusesAnLstmFadeOutsideItsRange) {
  for (const char* fade : {"-0.5", "1.5"}) {
    SCOPED_TRACE(fade);
    auto proc = unbound("STREAMER", std::string(R"("lstm_fade": )") + fade);
    auto net = std::make_shared<scripted_net_t>();
    proc->net = net;
    try {
      proc->set_params(model_->get_config(), {});
      ADD_FAILURE() << "taken";
    } catch (const runtime_exception& e) {
      const std::string refusal = "lstm_fade\": \"" + std::string(fade) + "\" is outside 0 .. 1";
      EXPECT_NE(std::string(e.what()).find(refusal), std::string::npos) << e.what();
    }
    EXPECT_EQ(net->options, "");
  }
}

// Durations past an hour, and a decision window of no frame, are refused
// naming the key, before any window is filled.
TEST_F(VadNnProcTest, SetParamsRefusesWindowsItCannotKeep) {
  const struct {
    arg_map_t args;
    const char* message;  // empty: taken
  } cases[] = {
      {{{"final_timeout", "3600"}}, ""},
      {{{"final_timeout", "3600.01"}}, "\"final_timeout\": \"3600.01\" is outside 0 .. 3600, what this processor can use"},
      {{{"final_timeout", "1000000"}}, "\"final_timeout\": \"1000000\" is outside 0 .. 3600, what this processor can use"},
      {{{"final_timeout", "2147483647"}}, "\"final_timeout\": \"2147483647\" is outside 0 .. 3600, what this processor can use"},
      {{{"final_timeout", "0.001"}}, "vad_nn_proc_t: final_timeout must give 1..360000 frames but gives 0"},
      {{{"final_timeout", "-1"}}, "\"final_timeout\": \"-1\" is outside 0 .. 3600, what this processor can use"},
      {{{"pre_final_timeout", "-1"}}, ""},  // off, as below one frame
      {{{"pre_final_timeout", "3600"}}, ""},  // off: not below the final timeout
      {{{"pre_final_timeout", "1000000000000000000"}},
       "\"pre_final_timeout\": \"1000000000000000000\" is outside -3600 .. 3600, what this processor can use"},
      {{{"pre_final_timeout", "-1000000000000000000"}},
       "\"pre_final_timeout\": \"-1000000000000000000\" is outside -3600 .. 3600, what this processor can use"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.begin()->first + " " + c.args.begin()->second);
    auto proc = unbound("STREAMER", "");
    if (*c.message == '\0') {
      EXPECT_TRUE(proc->set_params(model_->get_config(), c.args));
      continue;
    }
    try {
      proc->set_params(model_->get_config(), c.args);
      ADD_FAILURE() << "taken";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(proc->segmenter.decisions.size(), 0u);
  }
}

// --- Binding and errors -----------------------------------------------------

TEST_F(VadNnProcTest, BindsThroughThePipeline) {
  auto model = model_with(R"({"pipeline": {"mode": "STREAMER", "src": {"type": "feat_source"},
      "vad": {"type": "vad_nn"}}, "processors": {"src": {"size": 3}, "vad": {"name": "vad_one"}}})");
  pipeline_t preload(model);
  ASSERT_EQ(preload.bind(kNames, "", BIND_PRELOAD, ""), 0);
  EXPECT_TRUE(model->has_component("dnet", "base_vad_one"));
  pipeline_t pipe(model);
  ASSERT_EQ(pipe.bind(kNames, "", BIND_SET_MODEL, ""), 0);
  ASSERT_EQ(pipe.procs.size(), 2u);
  auto proc = std::dynamic_pointer_cast<vad_nn_proc_t>(pipe.procs[1].second);
  ASSERT_TRUE(proc);
  EXPECT_EQ(proc->describe(), "vad:nn(base_vad_one:3)");
  EXPECT_EQ(proc->input_size(), 3);
  EXPECT_EQ(proc->output_size(), 3);
  EXPECT_FLOAT_EQ(proc->frame_shift(), 0.01f);
  EXPECT_TRUE(proc->check_model(kNames));
  EXPECT_TRUE(proc->unload_model(kNames));
  EXPECT_FALSE(model->has_component("dnet", "base_vad_one"));
  EXPECT_FALSE(proc->check_model(kNames));
}

// The source's columns, whether or not a network could be bound.
TEST_F(VadNnProcTest, DescribeNamesTheComponentAndColumns) {
  auto proc = unbound("STREAMER", R"("name": "vad_one")", 40);
  ASSERT_TRUE(proc->load_model("", kNames));
  EXPECT_EQ(proc->input_size(), -1);
  EXPECT_EQ(proc->describe(), "vad:nn(base_vad_one:40)");
}

TEST_F(VadNnProcTest, BindingFailures) {
  // A component that was never loaded: false, and nothing logged.
  auto missing = unbound("STREAMER", R"("name": "vad_one")");
  {
    nn_test::scoped_log_t quiet;
    EXPECT_FALSE(missing->set_model(kNames));
    EXPECT_TRUE(quiet.recorder->lines.empty());
  }
  EXPECT_FALSE(missing->net);
  nn_test::scoped_log_t log;
  // A network member that is not in the archive cannot be loaded either.
  auto absent = unbound("STREAMER", R"("name": "nothing")");
  EXPECT_FALSE(absent->load_model("", kNames));
  EXPECT_FALSE(absent->set_model(kNames));
  // Three feature columns for a network of three inputs, not five.
  auto wide = unbound("STREAMER", R"("name": "vad_one")", 5);
  EXPECT_TRUE(wide->load_model("", kNames));
  EXPECT_FALSE(wide->set_model(kNames));
  EXPECT_TRUE(log.recorder->has(LOG_ERROR, "feature size and VAD net size are incompatible. feature_size/input_size 5/3"));
  EXPECT_FALSE(wide->net);
  EXPECT_EQ(wide->input_size(), -1);
}

// Layers loaded for one instruction-set build cannot serve a network of
// another, which the network refuses.
TEST_F(VadNnProcTest, UnusableComponentIsNotLoaded) {
  cpu_info_t& cpu = cpu_info_t::instance();
  if (cpu.detected_instruction_set() < 2) GTEST_SKIP() << "needs a second instruction-set build";
  nn_test::scoped_log_t log;
  auto proc = unbound("STREAMER", R"("name": "vad_one")");
  ASSERT_TRUE(proc->load_model("", kNames));
  cpu.force_instruction_set("sse2");
  const bool bound_ok = proc->set_model(kNames);
  cpu.forced_level = 0;
  EXPECT_FALSE(bound_ok);
  EXPECT_TRUE(log.recorder->has(LOG_ERROR, "VAD DNET base_vad_one not loaded."));
  EXPECT_FALSE(proc->net);
}

TEST_F(VadNnProcTest, RefusesInputItCannotScore) {
  auto proc = bound("STREAMER", "");
  proc->process(std::make_shared<feat_msg_t>(MSG_DATA, stream_of({{3, 1}})));
  const int32_t seen = proc->segmenter.frame_counter;
  try {
    proc->process(std::make_shared<other_msg_t>());
    ADD_FAILURE() << "no exception";
  } catch (const incorrect_use_exception& e) {
    EXPECT_STREQ(e.what(), "vad_nn_proc_t msg casting fail");
  }
  EXPECT_THROW(proc->process(std::make_shared<feat16_msg_t>(MSG_DATA)), incorrect_use_exception);
  // A row of the wrong width refuses the whole message.
  auto narrow = std::make_shared<feat_msg_t>(MSG_DATA, stream_of({{2, 1}}));
  narrow->rows.push_back({1.0f, 2.0f});
  EXPECT_THROW(proc->process(narrow), incorrect_use_exception);
  EXPECT_EQ(proc->segmenter.frame_counter, seen);
  EXPECT_TRUE(proc->pending_rows.empty());
  // Without a network nothing can be scored.
  auto unscored = unbound("STREAMER", "");
  EXPECT_THROW(unscored->process(std::make_shared<feat_msg_t>(MSG_DATA, stream_of({{1, 1}}))),
               incorrect_use_exception);
}

}  // namespace
}  // namespace sonaro
