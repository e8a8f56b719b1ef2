// The legacy "vad_nn" processor: its keys, the segment decisions over
// scripted score rows (a stand-in network that answers each row as it is:
// voice when the second value exceeds the first), the hand-out of frames
// and first-frame indices in the task modes, and the same decisions through
// the voice-activity network of tools/legacy_nn/make_legacy_net_proc_fixtures.py
// (rows PyTorch scores as voice or no voice).

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sonaro/core/exceptions.h"
#include "sorvik0/nn/vad_decision_window.h"
#include "sorvik0/nn/vad_nn_proc.h"
#include "sorvik0/nn/tests/legacy_net_proc_fixture.h"

namespace sonaro {
namespace {

using legacy_net_proc_test::message;
using legacy_net_proc_test::npy_rows;
using legacy_net_proc_test::recording_net_t;
using legacy_net_proc_test::rows_of;
using legacy_net_proc_test::rows_t;
using legacy_net_proc_test::slice;
using legacy_net_proc_test::start_of;

// Scored rows from a script: 'v' voice, 's' no voice; row i is {i, i ± 0.5},
// so every frame is told apart by its first value.
rows_t scored(const std::string& script, int first = 0) {
  rows_t rows;
  for (char c : script) {
    const auto i = static_cast<float>(first + static_cast<int>(rows.size()));
    rows.push_back({i, c == 'v' ? i + 0.5f : i - 0.5f});
  }
  return rows;
}

std::string times(int n, char c) { return std::string(static_cast<size_t>(n), c); }

class LegacyVadNnProc : public legacy_net_proc_test::net_proc_test_t {
 protected:
  // A processor of `mode` with the prefixed `settings` over the scripted
  // stand-in (answers its input rows), reset as before a task.
  std::shared_ptr<vad_nn_proc_t> scripted(const std::string& mode, const std::string& settings,
                                          const arg_map_t& args = {}) {
    auto proc = std::make_shared<vad_nn_proc_t>(model_with(mode, settings));
    EXPECT_TRUE(prepare(*proc, 2, 0.01f, false));
    net_ = std::make_shared<recording_net_t>();
    net_->answer = [](const rows_t& rows) { return rows; };
    proc->net = net_;
    EXPECT_TRUE(proc->set_params(proc->model->get_config(), args));
    proc->reset();
    return proc;
  }

  // W 10 frames, tail 5 frames.
  std::shared_ptr<vad_nn_proc_t> small(const std::string& mode, const std::string& more = "") {
    return scripted(mode, R"("final_timeout": 0.1, "tail": 0.05)" + more);
  }

  std::shared_ptr<recording_net_t> net_;
};

TEST(VadDecisionWindow, KeepsTheLastDecisionsAndTheirSum) {
  vad_decision_window_t w;
  w.refill(4);
  EXPECT_EQ(w.size(), 4);
  EXPECT_EQ(w.sum(), 4);
  struct step_t {
    bool voice;
    int64_t sum;
  };
  for (const step_t& s : {step_t{false, 3}, step_t{false, 2}, step_t{true, 2}, step_t{false, 1}, step_t{false, 1},
                          step_t{false, 1}, step_t{false, 0}}) {
    w.push(s.voice);
    EXPECT_EQ(w.size(), 4);
    EXPECT_EQ(w.sum(), s.sum);
  }
  // A long window costs nothing until decisions arrive.
  w.refill(2000000000);
  EXPECT_EQ(w.size(), 2000000000);
  w.push(false);
  EXPECT_EQ(w.sum(), 1999999999);
  w.clear();
  w.push(true);
  EXPECT_EQ(w.size(), 1);
  w.refill(0);
  w.push(true);
  EXPECT_EQ(w.size(), 0);
}

TEST_F(LegacyVadNnProc, DefaultsAtTenMilliseconds) {
  legacy_nn_test::log_recorder_t log;
  auto proc = scripted("STREAMER", "");
  EXPECT_EQ(proc->tail, 50);
  EXPECT_EQ(proc->window, 50);
  EXPECT_EQ(proc->min_bsize, 0);
  EXPECT_FALSE(proc->rescoring);
  EXPECT_EQ(proc->mode, 3);
  EXPECT_TRUE(log.has("2 VAD_NN: win/voiced, unvoiced threshold: 50/0.2,0.9"));
  EXPECT_EQ(net_->options.back(), ";multithread_pass=0;lstm_fade=1.000000");
  // Request arguments win for the window and the network options, not "extra".
  proc->set_params(proc->model->get_config(),
                   {{"final_timeout", "0.2"}, {"lstm_fade", "0.5"}, {"multithread_pass", "yes"}, {"extra", "flip=1"}});
  EXPECT_EQ(proc->window, 20);
  EXPECT_EQ(proc->decisions.size(), 20);
  EXPECT_EQ(net_->options.back(), ";multithread_pass=1;lstm_fade=0.500000");
}

TEST_F(LegacyVadNnProc, InitReadsItsKeys) {
  auto proc = scripted("VAD", R"("tail": 0.2, "voiced_th": 0.3, "unvoiced_th": 0.7, "min_bsize": 0.04,
                                 "rescoring": "True", "final_timeout": 0.25)");
  EXPECT_EQ(proc->mode, 1);
  EXPECT_EQ(proc->tail, 20);
  EXPECT_FLOAT_EQ(proc->voiced_threshold, 0.3f);
  EXPECT_FLOAT_EQ(proc->unvoiced_threshold, 0.7f);
  EXPECT_EQ(proc->min_bsize, 4);
  EXPECT_TRUE(proc->rescoring);
  EXPECT_EQ(proc->window, 25);
}

TEST_F(LegacyVadNnProc, SettingsThatGiveNoFrameCountAreRefused) {
  struct case_t {
    const char* settings;
    const char* error;
  };
  for (const case_t& c : {
           case_t{R"("final_timeout": 0.001)", "vad_nn_proc_t: final_timeout must hold at least one frame but gives 0"},
           case_t{R"("final_timeout": -1)",
                  "\"processors/net/final_timeout\": \"-1\" is outside 0 .. 3600, what this processor can use"},
           case_t{R"("tail": -1)", "vad_nn_proc_t: tail of -1.000000 s is no frame count at a frame shift of 0.010000 s"},
           case_t{R"("tail": 30000000)",
                  "\"processors/net/tail\": \"30000000\" is outside -3600 .. 3600, what this processor can use"},
           case_t{R"("min_bsize": "x")", "\"processors/net/min_bsize\": \"x\" is not a decimal number (digits with an "
                                         "optional point, no exponent); the range is -3600 .. 3600"}}) {
    auto proc = std::make_shared<vad_nn_proc_t>(model_with("STREAMER", c.settings));
    legacy_net_proc_test::expect_error(
        [&] {
          if (prepare(*proc, 2, 0.01f, false)) proc->set_params(proc->model->get_config(), {});
        },
        c.error, c.settings);
  }
}

TEST_F(LegacyVadNnProc, PassesThroughInFileAndSwStreamerModes) {
  for (const char* mode : {"FILE", "SW_STREAMER"}) {
    auto proc = small(mode);
    auto in = message(MSG_DATA, scored("vvs"), 7);
    EXPECT_EQ(proc->process(in), in) << mode;
    EXPECT_TRUE(net_->calls.empty());
  }
}

// Right after reset the processor is in speech with a window of voice: the
// first frames go out whatever their decisions, and the utterance ends once
// 45 of the last 50 decisions are no voice.
TEST_F(LegacyVadNnProc, AfterResetTheFirstFramesAreSpeech) {
  auto proc = scripted("STREAMER", "");
  auto first = proc->process(message(MSG_DATA, scored(times(10, 's'))));
  EXPECT_EQ(first->flags, MSG_DATA | MSG_NO_DATA);
  EXPECT_EQ(rows_of(first), scored(times(10, 's')));
  EXPECT_EQ(start_of(first), 0);
  for (int i = 10; i < 45; ++i) {
    auto out = proc->process(message(MSG_DATA, scored("s", i)));
    ASSERT_EQ(out->flags & MSG_FINAL, i == 44 ? MSG_FINAL : 0) << "frame " << i;
    EXPECT_EQ(rows_of(out), scored("s", i));
    EXPECT_EQ(start_of(out), i);
  }
  EXPECT_FALSE(proc->in_speech);
}

// 120 frames run, 20 of them not handed out, at the end: 20 rows from frame
// 100, flag 4; bit 8 only when nothing stays pending.
TEST_F(LegacyVadNnProc, StreamerUtteranceEndHandsOutTheRest) {
  for (const std::string& extra : {std::string(""), std::string("vvv")}) {
    SCOPED_TRACE(extra);
    auto proc = small("STREAMER");
    auto open = proc->process(message(MSG_DATA, scored(times(100, 'v'))));
    EXPECT_EQ(rows_of(open).size(), 100u);
    // 11 of voice, then the ninth of no voice leaves 1 of 10 in the window.
    const rows_t rest = scored(times(11, 'v') + times(9, 's') + extra, 100);
    auto end = proc->process(message(MSG_DATA, rest));
    EXPECT_EQ(rows_of(end), slice(rest, 0, 20));
    EXPECT_EQ(start_of(end), 100);
    EXPECT_EQ(end->flags, MSG_DATA | MSG_FINAL | (extra.empty() ? MSG_NO_DATA : 0));
    EXPECT_EQ(proc->frame_counter, 120);
    EXPECT_EQ(proc->pending.size(), extra.size());
    EXPECT_EQ(net_->calls.size(), 120u);
  }
}

TEST_F(LegacyVadNnProc, StreamEndCarriesTheWholeUtterance) {
  auto proc = small("STREAM");
  const rows_t frames = scored(times(6, 'v') + times(9, 's'));
  auto during = proc->process(message(MSG_DATA, slice(frames, 0, 6)));
  EXPECT_EQ(rows_of(during), slice(frames, 0, 6));
  auto end = proc->process(message(MSG_DATA, slice(frames, 6, 9)));
  EXPECT_EQ(rows_of(end), frames);
  EXPECT_EQ(start_of(end), 0);
  EXPECT_TRUE(end->flags & MSG_FINAL);
  EXPECT_TRUE(proc->speech.empty());
}

TEST_F(LegacyVadNnProc, VadModeEndsWithoutRowsUnlessRescoring) {
  for (bool rescoring : {false, true}) {
    SCOPED_TRACE(rescoring);
    auto proc = small("VAD", rescoring ? R"(, "rescoring": "yes")" : "");
    const rows_t frames = scored(times(4, 'v') + times(9, 's'));
    EXPECT_EQ(rows_of(proc->process(message(MSG_DATA, slice(frames, 0, 4)))), slice(frames, 0, 4));
    auto end = proc->process(message(MSG_DATA, slice(frames, 4, 9)));
    EXPECT_TRUE(end->flags & MSG_FINAL);
    EXPECT_EQ(start_of(end), 0);
    // With rescoring the end repeats every frame handed out before it.
    EXPECT_EQ(rows_of(end), rescoring ? slice(frames, 0, 4) : rows_t{});
    EXPECT_TRUE(proc->rescoring_rows.empty());
  }
}

TEST_F(LegacyVadNnProc, RescoringEndGathersTheUtterance) {
  auto proc = small("STREAMER", R"(, "rescoring": "yes")");
  const rows_t frames = scored(times(5, 'v') + times(9, 's'));
  proc->process(message(MSG_DATA, slice(frames, 0, 5)));
  auto end = proc->process(message(MSG_DATA, slice(frames, 5, 9)));
  EXPECT_EQ(rows_of(end), frames);
  EXPECT_EQ(start_of(end), 5);  // of the rows that were new
}

// Out of speech one voice decision of 10 opens it (voiced 0.1); only a
// window of no voice ends it (unvoiced 1). The lead-in is the history of up
// to 15 frames, cut to W = 10 at the last end.
TEST_F(LegacyVadNnProc, SpeechOpensWithTheHistory) {
  auto proc = scripted("STREAMER", R"("final_timeout": 0.1, "tail": 0.15, "voiced_th": 0.1, "unvoiced_th": 1)");
  const rows_t frames = scored(times(5, 'v') + times(10, 's') + "vs");
  auto end = proc->process(message(MSG_DATA, slice(frames, 0, 15)));
  ASSERT_TRUE(end->flags & MSG_FINAL);  // frame 14: 10 of 10 no voice
  EXPECT_EQ(proc->history.size(), 10u);
  auto open = proc->process(message(MSG_DATA, slice(frames, 15, 2)));
  // Frame 15 opens with frames 5 to 14 before it; frame 16 follows.
  EXPECT_EQ(rows_of(open), slice(frames, 5, 12));
  EXPECT_EQ(start_of(open), 5);
  EXPECT_TRUE(proc->in_speech);

  // Without voice nothing opens and nothing goes out.
  auto quiet = small("STREAMER");
  quiet->process(message(MSG_DATA, scored(times(9, 's'))));  // ends at frame 8
  auto none = quiet->process(message(MSG_DATA, scored(times(20, 's'), 9)));
  EXPECT_TRUE(rows_of(none).empty());
  EXPECT_EQ(start_of(none), 29);
  EXPECT_EQ(none->flags, MSG_DATA | MSG_NO_DATA);
}

TEST_F(LegacyVadNnProc, MinBlockHoldsBackSmallMessages) {
  auto proc = small("STREAMER", R"(, "min_bsize": 0.04)");
  auto few = proc->process(message(MSG_DATA, scored("vvv")));
  EXPECT_TRUE(rows_of(few).empty());
  EXPECT_EQ(start_of(few), 0);
  auto enough = proc->process(message(MSG_DATA, scored("v", 3)));
  EXPECT_EQ(rows_of(enough), scored("vvvv"));
  EXPECT_EQ(start_of(enough), 0);
}

// The end of the input collects the pending frames without running them.
TEST_F(LegacyVadNnProc, FinalTakesThePendingFramesUnrun) {
  auto proc = small("STREAMER");
  const rows_t frames = scored(times(9, 's') + "vvvv");
  auto out = proc->process(message(MSG_DATA | MSG_END, frames, 0));
  EXPECT_EQ(net_->calls.size(), 9u);  // frame 8 ends the utterance
  EXPECT_EQ(rows_of(out), frames);
  EXPECT_EQ(out->flags, MSG_DATA | MSG_END | MSG_FINAL | MSG_NO_DATA);
  EXPECT_TRUE(proc->pending.empty());
  EXPECT_EQ(start_of(out), 0);
}

// A task left open leaves nothing behind for the next one.
TEST_F(LegacyVadNnProc, ResetStartsAfreshInSpeech) {
  auto proc = small("STREAM");
  proc->process(message(MSG_DATA, scored("vvvvv")));
  proc->process(message(MSG_DATA, scored(times(9, 's'))));
  proc->process(message(MSG_DATA, scored("vvv")));  // opens again, collected
  EXPECT_FALSE(proc->speech.empty());
  EXPECT_EQ(proc->reset(), 0);
  EXPECT_TRUE(proc->in_speech);
  EXPECT_EQ(proc->decisions.sum(), 10);
  EXPECT_EQ(proc->frame_counter, 0);
  EXPECT_GE(net_->resets, 1);
  auto end = proc->process(message(MSG_DATA | MSG_END, scored("s", 50)));
  EXPECT_EQ(rows_of(end), scored("s", 50));
  EXPECT_EQ(start_of(end), 0);
}

struct vad_foreign_msg_t : msg_t {
  int size() const override { return 0; }
};

TEST_F(LegacyVadNnProc, InputsItCannotRunAreErrors) {
  auto proc = small("STREAMER");
  EXPECT_THROW(proc->process(nullptr), incorrect_use_exception);
  legacy_net_proc_test::expect_error([&] { proc->process(std::make_shared<vad_foreign_msg_t>()); },
                                     "vad_nn_proc_t msg casting fail", "another message");
  // A network answer of one value: the frames run before it stay counted.
  int answered = 0;
  net_->answer = [&answered](const rows_t& rows) {
    return ++answered == 3 ? rows_t{{1.0f}} : rows;
  };
  EXPECT_THROW(proc->process(message(MSG_DATA, scored("vvvvv"))), runtime_exception);
  EXPECT_EQ(proc->frame_counter, 2);
  EXPECT_EQ(proc->pending.size(), 3u);
  net_->answer = [](const rows_t&) { return rows_t{}; };
  EXPECT_THROW(proc->process(message(MSG_DATA, {})), runtime_exception);
  auto unbound = std::make_shared<vad_nn_proc_t>(model_with("STREAMER", ""));
  ASSERT_TRUE(prepare(*unbound, 2, 0.01f, false));
  EXPECT_THROW(unbound->process(message(MSG_DATA, scored("v"))), incorrect_use_exception);
  EXPECT_TRUE(unbound->pending.empty());
}

// The same decisions through the voice-activity network: rows PyTorch
// scores as voice or no voice.
TEST_F(LegacyVadNnProc, TheNetworkDecides) {
  auto proc = std::make_shared<vad_nn_proc_t>(model_with("STREAMER", R"("name": "vad", "final_timeout": 0.1, "tail": 0.05)"));
  ASSERT_TRUE(prepare(*proc, 3, 0.01f));
  EXPECT_EQ(proc->describe(), "vad:nn(base_vad:3)");
  EXPECT_EQ(proc->input_size(), 3);
  proc->reset();
  const rows_t voice = npy_rows("proc_vad_voice.npy");
  const rows_t silence = npy_rows("proc_vad_silence.npy");
  // 3 of voice, then no voice: the ninth leaves 1 of 10 and ends.
  rows_t frames = slice(voice, 0, 3);
  for (int i = 0; i < 9; ++i) frames.push_back(silence[static_cast<size_t>(i % 8)]);
  auto during = proc->process(message(MSG_DATA, slice(frames, 0, 11)));
  EXPECT_EQ(rows_of(during), slice(frames, 0, 11));
  EXPECT_FALSE(during->flags & MSG_FINAL);
  auto end = proc->process(message(MSG_DATA, slice(frames, 11, 1)));
  EXPECT_TRUE(end->flags & MSG_FINAL);
  EXPECT_EQ(rows_of(end), slice(frames, 11, 1));
  EXPECT_EQ(start_of(end), 11);
  // Out of speech, 2 of voice in the window open it again with the history.
  rows_t again = {voice[3], silence[0], voice[4]};
  auto open = proc->process(message(MSG_DATA, again));
  EXPECT_TRUE(proc->in_speech);
  EXPECT_EQ(rows_of(open).size(), 5u);  // the tail of 5 frames, the opener last
  EXPECT_EQ(rows_of(open).back(), voice[4]);
}

}  // namespace
}  // namespace sonaro
