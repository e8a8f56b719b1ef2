// The legacy "dnet" processor: binding, its keys and option text, the plain
// and window passes over the tiny networks of
// tools/legacy_nn/make_legacy_net_proc_fixtures.py and
// tools/nn/make_window_lstm_fixture.py (PyTorch's rows), the
// forward options it hands over, the rescoring disciplines and the
// utterance ends of the task modes.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "sonaro/core/exceptions.h"
#include "sorvik0/nn/dnet_proc.h"
#include "sorvik0/nn/tests/legacy_net_proc_fixture.h"

namespace sonaro {
namespace {

using legacy_net_proc_test::counting;
using legacy_net_proc_test::message;
using legacy_net_proc_test::npy_rows;
using legacy_net_proc_test::recording_net_t;
using legacy_net_proc_test::rows_of;
using legacy_net_proc_test::rows_t;
using legacy_net_proc_test::slice;
using legacy_net_proc_test::start_of;
using call_t = recording_net_t::call_t;

class LegacyDnetProc : public legacy_net_proc_test::net_proc_test_t {
 protected:
  // A processor of `mode` with the prefixed `settings`, bound to its network.
  std::shared_ptr<dnet_proc_t> bound(const std::string& mode, const std::string& settings, int size = 4) {
    auto proc = std::make_shared<dnet_proc_t>(
        model_with(mode, settings));
    EXPECT_TRUE(prepare(*proc, size, 0.01f));
    return proc;
  }

  // The same over the recording stand-in instead of a network.
  std::shared_ptr<dnet_proc_t> recorded(const std::string& mode, const std::string& settings) {
    auto proc = std::make_shared<dnet_proc_t>(
        model_with(mode, settings));
    EXPECT_TRUE(prepare(*proc, 1, 0.01f, false));
    net_ = std::make_shared<recording_net_t>();
    proc->net = net_;
    EXPECT_TRUE(proc->set_params(proc->model->get_config(), {}));
    return proc;
  }

  std::shared_ptr<recording_net_t> net_;
};

TEST_F(LegacyDnetProc, BindsTheNamedComponent) {
  auto proc = bound("FILE", R"("name": "frame")");
  EXPECT_TRUE(proc->model->has_component("dnet", "base_frame"));
  EXPECT_EQ(proc->component_name, "base_frame");
  EXPECT_EQ(proc->describe(), "dnn(base_frame:3)");
  EXPECT_EQ(proc->input_size(), 4);
  EXPECT_EQ(proc->output_size(), 3);
  EXPECT_FLOAT_EQ(proc->frame_shift(), 0.01f);
  // No size check: a source of another width binds all the same.
  auto other = bound("FILE", R"("name": "frame", "bypass": "yes")", 9);
  EXPECT_EQ(other->output_size(), 3 + 4);
  EXPECT_TRUE(other->unload_model(names_));
  EXPECT_FALSE(other->check_model(names_));
}

TEST_F(LegacyDnetProc, AMissingComponentFailsSetModelQuietly) {
  legacy_nn_test::log_recorder_t log;
  auto proc = std::make_shared<dnet_proc_t>(model_with("FILE", R"("name": "absent")"));
  ASSERT_TRUE(prepare(*proc, 4, 0.01f, false));
  EXPECT_FALSE(proc->set_model(names_));
  EXPECT_FALSE(proc->net);
  EXPECT_FALSE(log.has("1 DNET base_absent not loaded."));
  EXPECT_EQ(proc->input_size(), -1);
  EXPECT_EQ(proc->output_size(), -1);
}

TEST_F(LegacyDnetProc, InitReadsItsKeys) {
  legacy_nn_test::log_recorder_t log;
  auto proc = std::make_shared<dnet_proc_t>(model_with("STREAMER", R"("win": 0.5, "lookahead": 0.1, "rescoring": "hypo", "dnet_mean": [1, 2],
                                    "dnet_var": [3])"));
  ASSERT_TRUE(prepare(*proc, 4, 0.01f, false));
  EXPECT_TRUE(log.has("3 DNET: win/lookahead: 0.5/0.1"));
  EXPECT_EQ(proc->mode, 3);
  EXPECT_EQ(proc->rescoring, "hypo");
  EXPECT_EQ(proc->dnet_mean, (std::vector<float>{1, 2}));
  EXPECT_EQ(proc->dnet_var, (std::vector<float>{3}));
  auto defaults = std::make_shared<dnet_proc_t>(model_with("", ""));
  ASSERT_TRUE(prepare(*defaults, 4, 0.01f, false));
  EXPECT_EQ(defaults->mode, 0);
  EXPECT_EQ(defaults->rescoring, "all");
  EXPECT_FALSE(defaults->bypass);
  EXPECT_EQ(defaults->win, 0.0f);
}

TEST_F(LegacyDnetProc, BadWindowSettingsFailInit) {
  struct case_t {
    const char* settings;
    std::string error;
  };
  const std::string range = " 0 .. 60";
  const std::string unit = range + ", what this processor can use";
  for (const case_t& c :
       {case_t{R"("win": "half")", "\"processors/net/win\": \"half\" is not a decimal number (digits with an optional "
                                   "point, no exponent); the range is" + range},
        case_t{R"("win": -0.5)", "\"processors/net/win\": \"-0.5\" is outside" + unit},
        case_t{R"("win": 60.5)", "\"processors/net/win\": \"60.5\" is outside" + unit},
        case_t{R"("lookahead": -1)", "\"processors/net/lookahead\": \"-1\" is outside" + unit}}) {
    auto proc = std::make_shared<dnet_proc_t>(model_with("FILE", c.settings));
    legacy_net_proc_test::expect_error([&] { prepare(*proc, 4, 0.01f, false); }, c.error, c.settings);
  }
}

TEST_F(LegacyDnetProc, OptionTextTakesRequestArguments) {
  auto proc = recorded("FILE", R"("extra": "flip=1", "final_reset": "yes")");
  EXPECT_EQ(net_->options.back(), "flip=1;multithread_pass=0;lstm_fade=1.000000");
  EXPECT_TRUE(proc->final_reset);
  // "final_reset" and "extra" take no request override; the other two do.
  proc->set_params(proc->model->get_config(),
                   {{"multithread_pass", "true"}, {"lstm_fade", "0.25"}, {"extra", "iflip=0"}, {"final_reset", "no"}});
  EXPECT_EQ(net_->options.back(), "flip=1;multithread_pass=1;lstm_fade=0.250000");
  EXPECT_TRUE(proc->final_reset);
  EXPECT_THROW(proc->set_params(proc->model->get_config(), {{"lstm_fade", "x"}}), runtime_exception);
  // The real network refuses an option it does not know, and binding fails.
  auto real = std::make_shared<dnet_proc_t>(model_with("FILE", R"("name": "frame", "extra": "bogus=1")"));
  ASSERT_TRUE(prepare(*real, 4, 0.01f, false));
  ASSERT_TRUE(real->load_model("", names_));
  EXPECT_THROW(real->set_model(names_), incorrect_use_exception);
}

// A layer index of "extra" outside its declared range fails the binding by
// name; before, std::stoi's bare errors.
TEST_F(LegacyDnetProc, LayerIndicesOutsideTheirRangeFailTheBinding) {
  const struct {
    const char* extra;
    const char* refusal;
  } cases[] = {
      {"flip=1,x", "DNET_T: \"flip\": \"x\" is not an integer in 0 .. 65535"},
      {"iflip=99999999999", "DNET_T: \"iflip\": \"99999999999\" is outside 0 .. 65535, what this processor can use"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra);
    auto real = std::make_shared<dnet_proc_t>(model_with("FILE", std::string(R"("name": "frame", "extra": ")") +
                                                                     c.extra + "\""));
    ASSERT_TRUE(prepare(*real, 4, 0.01f, false));
    ASSERT_TRUE(real->load_model("", names_));
    try {
      real->set_model(names_);
      ADD_FAILURE() << "bound";
    } catch (const runtime_exception& e) {
      EXPECT_STREQ(e.what(), c.refusal);
    }
  }
}

// FILE and VAD modes run every message whole, without a commit point.
TEST_F(LegacyDnetProc, PlainPassRunsEachMessage) {
  const rows_t input = npy_rows("proc_frame_net.input.npy");
  const rows_t expected = npy_rows("proc_frame_net.expected.npy");
  for (const char* mode : {"FILE", "VAD"}) {
    SCOPED_TRACE(mode);
    auto proc = bound(mode, R"("name": "frame", "win": 0.05)");
    float_matrix_t got;
    size_t at = 0;
    for (auto [count, flags] : {std::pair{5, MSG_DATA}, std::pair{4, MSG_FINAL}, std::pair{3, MSG_END}}) {
      auto out = proc->process(message(flags, slice(input, at, count), 70 + static_cast<int>(at)));
      EXPECT_EQ(out->flags, flags);
      EXPECT_EQ(start_of(out), 70 + static_cast<int>(at));
      for (auto& row : rows_of(out)) got.data.push_back(row);
      at += count;
    }
    legacy_nn_test::expect_rows_near(got, legacy_nn_test::matrix_of(expected), 1e-5f, mode);
  }
  auto proc = recorded("VAD", "");
  proc->process(message(MSG_DATA, counting(0, 2)));
  proc->process(message(MSG_FINAL, counting(2, 1)));
  proc->process(message(MSG_END, counting(3, 3)));
  EXPECT_EQ(net_->calls, (std::vector<call_t>{{2, 0}, {1, 0}, {3, 0}}));
}

// win 0.5 s, lookahead 0.1 s at 0.01 s: 60 frames before the first run,
// each run keeps back 10 rows and 10 frames, the end runs the rest.
TEST_F(LegacyDnetProc, WindowPassHoldsTheLookAhead) {
  auto proc = recorded("STREAMER", R"("win": 0.5, "lookahead": 0.1)");
  struct step_t {
    int flags, first, count;
    int out_first, out_count;  // out_count 0: no rows
  };
  const std::vector<step_t> steps = {
      {MSG_DATA, 0, 30, 0, 0},   {MSG_DATA, 30, 29, 0, 0},  // 59 < 60
      {MSG_DATA, 59, 6, 0, 55},                             // 65: 55 out, 10 kept
      {MSG_DATA, 65, 49, 0, 0},                             // 59
      {MSG_DATA, 114, 1, 55, 50},                           // 60: 50 out
      {MSG_END, 115, 3, 105, 13},                           // the end: all 13
  };
  for (const step_t& s : steps) {
    auto out = proc->process(message(s.flags, counting(s.first, s.count), 500 + s.first));
    EXPECT_EQ(out->flags, s.flags);
    EXPECT_EQ(rows_of(out), recording_net_t::plus_100(counting(s.out_first, s.out_count))) << "at " << s.first;
    // The index of the message that found the buffer empty.
    EXPECT_EQ(start_of(out), 500) << "at " << s.first;
  }
  // The last window commits every frame.
  EXPECT_EQ(net_->calls, (std::vector<call_t>{{65, 55}, {60, 50}, {13, 0}}));
  EXPECT_TRUE(proc->frame_buffer.empty());
  // The next utterance's first message sets the index anew.
  auto next = proc->process(message(MSG_END, counting(0, 2), 900));
  EXPECT_EQ(start_of(next), 900);
  EXPECT_EQ(rows_of(next).size(), 2u);
}

// Over a per-frame network a window pass in any split gives PyTorch's rows.
TEST_F(LegacyDnetProc, WindowPassOverTheNetworkGivesEveryRowOnce) {
  const rows_t input = npy_rows("proc_frame_net.input.npy");
  for (const char* mode : {"STREAMER", "SW_STREAMER", "STREAM"}) {
    SCOPED_TRACE(mode);
    auto proc = bound(mode, R"("name": "frame", "win": 0.03, "lookahead": 0.02)");
    float_matrix_t got;
    size_t at = 0;
    for (size_t count : {2, 1, 4, 3, 2}) {
      at += count;
      auto out = proc->process(message(at == input.size() ? MSG_END : MSG_DATA, slice(input, at - count, count)));
      for (auto& row : rows_of(out)) got.data.push_back(row);
    }
    legacy_nn_test::expect_rows_near(got, legacy_nn_test::matrix_of(npy_rows("proc_frame_net.expected.npy")), 1e-5f, mode);
  }
}

// Over a recurrent network the state after a window is the one before its
// look-ahead frames, which the next window runs again: in any window,
// look-ahead and split of the stream (the plain pass too), the forward
// direction gives the rows of one whole pass, the reverse direction those of
// one pass over the window.
TEST_F(LegacyDnetProc, WindowPassOverARecurrentNetworkEqualsOneWholePass) {
  for (const std::string name : {"lstm", "bilstm"}) {
    auto whole_proc = bound("FILE", R"("name": ")" + name + R"(")", 5);
    const auto whole = [&](rows_t rows) {
      whole_proc->reset();
      return rows_of(whole_proc->process(message(MSG_END, std::move(rows))));
    };
    const auto stream_of = [&](const std::string& mode, const std::string& settings) -> nn_test::window_stream_t {
      auto proc = bound(mode, settings, 5);
      return [proc](rows_t rows, bool last) {
        return rows_of(proc->process(message(last ? MSG_END : MSG_DATA, std::move(rows))));
      };
    };
    nn_test::expect_window_passes_whole(R"("name": ")" + name + R"(")", 5, name == "bilstm" ? 3 : -1, stream_of,
                                        whole);
  }
}

// A window shorter than one frame holds the look-ahead alone until a frame
// of its own arrives: two stacked LSTMs fed one or three rows at a time
// give PyTorch's rows of one pass, their state never run past the look-ahead.
TEST_F(LegacyDnetProc, WindowUnderOneFrameKeepsTheRecurrentState) {
  const rows_t input = npy_rows("window_lstm.input.npy");
  const float_matrix_t expected = legacy_nn_test::matrix_of(npy_rows("window_lstm.expected.npy"));
  for (const char* mode : {"STREAMER", "SW_STREAMER", "STREAM"}) {
    for (const auto& c : nn_test::window_under_one_frame_cases()) {
      const std::string label = std::string(mode) + " " + c.settings + " chunk " + std::to_string(c.chunk);
      auto proc = bound(mode, std::string(R"("name": "window_lstm", )") + c.settings);
      float_matrix_t got;
      for (size_t at = 0; at < input.size(); at += c.chunk) {
        const size_t count = std::min(c.chunk, input.size() - at);
        auto out = proc->process(message(at + count == input.size() ? MSG_END : MSG_DATA, slice(input, at, count)));
        for (auto& row : rows_of(out)) got.data.push_back(row);
      }
      legacy_nn_test::expect_rows_near(got, expected, 1e-5f, label);
    }
  }
}

TEST_F(LegacyDnetProc, FinalDisciplineRunsOnlyTheUtteranceEnd) {
  auto proc = recorded("STREAMER", R"("rescoring": "final")");
  for (int flags : {MSG_DATA, MSG_END, MSG_NO_DATA}) {
    auto in = message(flags, counting(0, 3));
    EXPECT_EQ(proc->process(in), in) << flags;
  }
  EXPECT_TRUE(net_->calls.empty());
  auto last = proc->process(message(MSG_FINAL, counting(0, 3), 12));
  EXPECT_EQ(rows_of(last), recording_net_t::plus_100(counting(0, 3)));
  EXPECT_EQ(start_of(last), 12);
  EXPECT_EQ(net_->calls, (std::vector<call_t>{{3, 0}}));
}

TEST_F(LegacyDnetProc, HypoDisciplineDropsTheUtteranceAtItsEnd) {
  auto proc = recorded("STREAMER", R"("rescoring": "hypo", "win": 0.5)");
  proc->process(message(MSG_DATA, counting(0, 3), 40));
  EXPECT_EQ(proc->frame_buffer.size(), 3u);
  auto end = message(MSG_FINAL, counting(3, 1), 77);
  EXPECT_EQ(proc->process(end), end);
  EXPECT_EQ(end->start_frame, 40);
  EXPECT_EQ(end->rows, counting(3, 1));
  EXPECT_TRUE(proc->frame_buffer.empty());
  EXPECT_EQ(net_->resets, 1);
  EXPECT_TRUE(net_->calls.empty());
  // Flag 16 without 4 is an end like any other.
  auto out = proc->process(message(MSG_END, counting(0, 2), 5));
  EXPECT_EQ(net_->calls, (std::vector<call_t>{{2, 0}}));  // the last window commits everything
  EXPECT_EQ(start_of(out), 5);
}

// The state net's LSTM carries its state from block A into block B unless
// the network is reset in between (PyTorch's rows of both).
TEST_F(LegacyDnetProc, ResetsOfTheNetworkAtAnUtteranceEnd) {
  const rows_t input = npy_rows("proc_state_net.input.npy");
  const rows_t whole = npy_rows("proc_state_net.expected.npy");
  const rows_t fresh = npy_rows("proc_state_net.fresh.npy");
  struct case_t {
    const char* mode;
    const char* settings;
    const rows_t* expected_b;
  };
  const rows_t carried = slice(whole, 5, 4);
  for (const case_t& c : {case_t{"STREAMER", R"("final_reset": "true")", &fresh},
                          case_t{"STREAMER", R"("final_reset": "false")", &carried},
                          case_t{"FILE", R"("final_reset": "true")", &carried},
                          case_t{"FILE", R"("rescoring": "hypo")", &fresh}}) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.settings);
    auto proc = bound(c.mode, std::string(R"("name": "state", )") + c.settings);
    auto a = proc->process(message(MSG_DATA, slice(input, 0, 5)));
    legacy_nn_test::expect_rows_near(legacy_nn_test::matrix_of(rows_of(a)), legacy_nn_test::matrix_of(slice(whole, 0, 5)),
                                     1e-5f, "A");
    proc->process(message(MSG_FINAL, {}));
    auto b = proc->process(message(MSG_DATA, slice(input, 5, 4)));
    legacy_nn_test::expect_rows_near(legacy_nn_test::matrix_of(rows_of(b)), legacy_nn_test::matrix_of(*c.expected_b),
                                     1e-5f, "B");
  }
}

// The utterance end hands on the network's rows in every streaming mode:
// the decoder after this processor reads them as scores.
TEST_F(LegacyDnetProc, EveryModeEndsWithTheNetworkRows) {
  for (const char* mode : {"STREAM", "STREAMER", "SW_STREAMER"}) {
    for (const char* settings : {"", R"("win": 0.02)"}) {
      SCOPED_TRACE(std::string(mode) + " " + settings);
      auto proc = recorded(mode, settings);
      auto in = message(MSG_FINAL | MSG_DATA, counting(4, 3), 9);
      auto out = proc->process(in);
      EXPECT_NE(out, in);
      EXPECT_EQ(rows_of(out), recording_net_t::plus_100(counting(4, 3)));
      EXPECT_EQ(in->rows, counting(4, 3));  // the message keeps its rows
    }
  }
}

// An end without rows has nothing to run: no network call, no rows.
TEST_F(LegacyDnetProc, AnEmptyEndSkipsTheNetwork) {
  for (const char* mode : {"FILE", "STREAMER"}) {
    for (const char* settings : {"", R"("win": 0.02)"}) {
      SCOPED_TRACE(std::string(mode) + " " + settings);
      auto proc = recorded(mode, settings);
      auto out = proc->process(message(MSG_END_EMPTY, {}, 3));
      EXPECT_TRUE(rows_of(out).empty());
      EXPECT_EQ(out->flags, MSG_END_EMPTY);
      EXPECT_TRUE(net_->calls.empty());
    }
  }
  // The real network too.
  auto proc = bound("FILE", R"("name": "state")");
  EXPECT_TRUE(rows_of(proc->process(message(MSG_END_EMPTY, {}))).empty());
  auto empty = proc->process(message(MSG_DATA, {}, 4));
  EXPECT_TRUE(rows_of(empty).empty());
  EXPECT_EQ(start_of(empty), 0);  // the stored index
}

struct foreign_msg_t : msg_t {
  int size() const override { return 0; }
};

TEST_F(LegacyDnetProc, InputsItCannotRunAreErrors) {
  auto proc = recorded("STREAMER", R"("win": 0.05)");
  EXPECT_EQ(proc->process(nullptr), nullptr);
  legacy_net_proc_test::expect_error([&] { proc->process(std::make_shared<foreign_msg_t>()); },
                                     "dnet_proc_t msg casting fail", "another message");
  auto unbound = std::make_shared<dnet_proc_t>(model_with("", ""));
  ASSERT_TRUE(prepare(*unbound, 4, 0.01f, false));
  EXPECT_THROW(unbound->process(message(MSG_DATA, counting(0, 1))), incorrect_use_exception);
  // A window cannot be counted in frames of no length.
  for (float shift : {0.0f, -0.01f}) {
    auto windowed = std::make_shared<dnet_proc_t>(
        model_with("STREAMER", R"("win": 0.05)"));
    ASSERT_TRUE(prepare(*windowed, 1, shift, false));
    windowed->net = std::make_shared<recording_net_t>();
    EXPECT_THROW(windowed->process(message(MSG_DATA, counting(0, 1))), runtime_exception) << shift;
    EXPECT_TRUE(windowed->frame_buffer.empty());
  }
  // A real network refuses rows of another width.
  auto real = bound("STREAMER", R"("name": "frame", "win": 0.01)", 2);
  EXPECT_THROW(real->process(message(MSG_DATA, {{1, 2}})), runtime_exception);
}

TEST_F(LegacyDnetProc, ResetEmptiesTheBufferAndTheIndex) {
  auto proc = recorded("STREAMER", R"("win": 0.5)");
  proc->process(message(MSG_DATA, counting(0, 3), 30));
  EXPECT_EQ(proc->stored_start_frame, 30);
  EXPECT_EQ(proc->reset(), 0);
  EXPECT_TRUE(proc->frame_buffer.empty());
  EXPECT_EQ(proc->stored_start_frame, 0);
  EXPECT_EQ(net_->resets, 1);
}

}  // namespace
}  // namespace sonaro
