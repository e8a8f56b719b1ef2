// The "dnet" processor: binding through a model archive, the option text,
// whole and windowed passes, the rescoring disciplines, stride and
// start_frame, and pipelines ending in the stand-in decoder. The "mlp"
// description, its input and PyTorch's output come from
// tools/nn/make_nn_fixtures.py; the "window_lstm" ones from
// tools/nn/make_window_lstm_fixture.py.

#include <gtest/gtest.h>

#include <algorithm>

#include "sonaro/core/config_base.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/model.h"
#include "sonaro/core/pipeline.h"
#include "sonaro/core/tests/archive_fixture.h"
#include "sonaro/core/tests/test_procs.h"
#include "sonaro/nn/dnet_proc.h"
#include "sonaro/nn/nn_registration.h"
#include "sonaro/nn/tests/nn_proc_test_support.h"
#include "sonaro/nn/tests/nn_test_support.h"
#include "sonaro/nn/tests/nn_window_pass_check.h"

namespace sonaro {
namespace {

using rows_t = std::vector<std::vector<float>>;

using nn_test::feat_source_t;
using nn_test::file_bytes;

// A network stand-in that records its calls and answers each row plus 100.
class recording_net_t : public dnet_base_t {
 public:
  void reset() override { ++resets; }
  int output_size() override { return 1; }
  int input_size() override { return 1; }
  std::shared_ptr<matrix_t> forward(std::shared_ptr<matrix_t> input, dnet_forward_opts_t opts) override {
    auto rows = std::dynamic_pointer_cast<float_matrix_t>(input);
    EXPECT_TRUE(rows);
    // Recorded before the failure below is thrown, so a pass that fails still counts as a call.
    calls.push_back({static_cast<int>(rows->data.size()), opts.commit_frames, opts.final});
    EXPECT_EQ(opts.as_rows, 1);
    // A second owner of the input matrix outlives the call, so the processor cannot take the rows
    // back as their only holder. TheInputMessageKeepsItsRows depends on this.
    if (keep_input) kept = input;
    if (fail) throw runtime_exception("recording_net_t: told to fail");
    auto out = std::make_shared<float_matrix_t>();
    // Each row is copied before 100 is added. The input is only lent to the network, and changing
    // it in place would show up in the caller's message.
    for (auto row : rows->data) {
      for (float& v : row) v += 100;
      out->data.push_back(row);
    }
    return out;
  }
  // Keeps only the latest text, so a test reads what the last set_params() sent.
  void set_options(std::string text) override { options = std::move(text); }
  void set_threads(int) override {}
  bool set_model(std::shared_ptr<model_component_t>) override { return true; }
  int layer_output_size(int) override { return 1; }
  std::shared_ptr<matrix_t> convert(std::shared_ptr<matrix_t> m, int) override { return m; }
  bool set_layers(const std::vector<std::shared_ptr<nn_layer_t>>&) override { return true; }

  // One pass as the processor asked for it, in the order rows, commit_frames, final: {17, 12, 0}
  // is a pass over 17 rows that commits 12 and is not the last. The defaulted comparison lets
  // tests compare whole lists of calls.
  struct call_t {
    int rows, commit_frames, final;
    bool operator==(const call_t&) const = default;
  };
  std::vector<call_t> calls;
  std::string options;
  int resets = 0;
  bool keep_input = false;
  bool fail = false;
  std::shared_ptr<matrix_t> kept;
};

// Rows of one value that equals the frame's number, so a lost, doubled or swapped row is visible:
// frames(3, 2) is {3}, {4}.
rows_t frames(int first, int count) {
  rows_t rows;
  for (int i = 0; i < count; ++i) rows.push_back({static_cast<float>(first + i)});
  return rows;
}

// What recording_net_t answers for frames(first, count), because it adds 100 to each value:
// scored(3, 2) is {103}, {104}.
rows_t scored(int first, int count) { return frames(first + 100, count); }

// The reference points into the message, so it is valid only as long as somebody holds that
// message. A message of another type records a failure and gives an empty list.
const rows_t& rows_of(const std::shared_ptr<msg_t>& m) {
  auto feat = std::dynamic_pointer_cast<feat_msg_t>(m);
  EXPECT_TRUE(feat);
  // Static, because the function returns a reference and a local list would be gone by then.
  static const rows_t none;
  return feat ? feat->rows : none;
}

class DnetProcTest : public nn_test::proc_test_t {
 protected:
  // A model whose archive holds `config` and the network descriptions.
  std::shared_ptr<model_t> model_with(const std::string& config) {
    // A description made here, not read from a fixture: one text line followed by four records of
    // 512 values each. It gives the tests a network whose input and output are both 512 wide.
    const std::string bn512 = "vantor:bn1d 512\n" + nn_test::f4_record("(512,)", std::vector<float>(512, 1.0f)) +
                              nn_test::f4_record("(512,)", std::vector<float>(512, 0.0f)) +
                              nn_test::f4_record("(512,)", std::vector<float>(512, 0.0f)) +
                              nn_test::f4_record("(512,)", std::vector<float>(512, 1.0f));
    // A description is a run of layers, so two of them joined end to end make one deeper network;
    // conv_lstm is built that way. The members made here need no fixture file.
    return load_model({{"config.json", config},
                       {"mlp.numpy", file_bytes("mlp.numpy")},
                       {"relu.numpy", "vantor:act relu\n"},
                       {"am.numpy", bn512},
                       {"window_lstm.numpy", file_bytes("window_lstm.numpy")},
                       {"lstm.numpy", nn_test::lstm_description(5, 3, false)},
                       {"bilstm.numpy", nn_test::lstm_description(5, 3, true)},
                       {"conv_ordinary.numpy", file_bytes("conv_ordinary.numpy")},
                       {"conv_depthwise.numpy", file_bytes("conv_depthwise.numpy")},
                       {"splice.numpy", file_bytes("splice.numpy")},
                       {"residual_splice.numpy", file_bytes("residual_splice.numpy")},
                       {"attn_ctx.numpy", file_bytes("attn_ctx.numpy")},
                       {"conv2d_tiles.numpy", file_bytes("conv2d_tiles.numpy")},
                       {"conv_lstm.numpy", file_bytes("conv_depthwise.numpy") + nn_test::lstm_description(6, 3, false)}});
  }

  // A pipeline "pipeline" of `model` after preloading and binding.
  std::shared_ptr<pipeline_t> bound(std::shared_ptr<model_t> model, int expected = 0) {
    const rec_params_t names{"pipeline", "base", "base"};
    pipeline_t preload(model);
    // Preloading has to succeed in each use of this helper; `expected` is the answer of the second
    // step only. A test that passes -5 therefore asks for a refusal while binding, not while
    // loading.
    EXPECT_EQ(preload.bind(names, "", BIND_PRELOAD, ""), 0);
    auto pipe = std::make_shared<pipeline_t>(model);
    EXPECT_EQ(pipe->bind(names, "", BIND_SET_MODEL, ""), expected);
    return pipe;
  }

  // A processor over a feat_source (size 1, 0.01 s), with a recording network.
  std::shared_ptr<dnet_proc_t> proc_with(const std::string& mode, const std::string& settings,
                                         const arg_map_t& args = {}) {
    model_ = model_with(R"({"pipeline": {"mode": ")" + mode + R"("}, "processors": {"net": {)" + settings + "}}}");
    source_ = std::make_shared<feat_source_t>(model_);
    source_->size = 1;
    auto proc = std::make_shared<dnet_proc_t>(model_);
    // The processor takes its frame shift from its source, and windows in seconds become frame
    // counts through it, so the source is attached before the settings are used.
    proc->set_parent(source_);
    EXPECT_TRUE(proc->init("processors/net/", {"pipeline", "base", "base"}));
    net_ = std::make_shared<recording_net_t>();
    // The network is put in place before set_params(), which hands it the option text; OptionText
    // reads that text from net_->options.
    proc->net = net_;
    EXPECT_TRUE(proc->set_params(model_->get_config(), args));
    return proc;
  }

  // A processor of `mode` and `settings` over a source of `size` values per
  // row, 0.01 s apart, bound to the network its "name" names.
  std::shared_ptr<dnet_proc_t> bound_proc(const std::string& mode, const std::string& settings, int size) {
    auto model = model_with(R"({"pipeline": {"mode": ")" + mode + R"("}, "processors": {"net": {)" + settings + "}}}");
    auto source = std::make_shared<feat_source_t>(model);
    source->size = size;
    auto proc = std::make_shared<dnet_proc_t>(model);
    proc->set_parent(source);
    const rec_params_t names{"pipeline", "base", "base"};
    EXPECT_TRUE(proc->init("processors/net/", names));
    // The same two steps a pipeline takes: load_model() puts the component into the model, and
    // set_model() then finds it there and binds it.
    EXPECT_TRUE(proc->load_model("", names));
    EXPECT_TRUE(proc->set_model(names));
    return proc;
  }

  std::shared_ptr<msg_t> feed(dnet_proc_t& proc, int flags, rows_t rows, int start_frame = 0) {
    auto m = std::make_shared<feat_msg_t>(flags, std::move(rows));
    m->start_frame = start_frame;
    return proc.process(m);
  }

  // Replaced by each call of proc_with(), so in a test that makes several processors these belong
  // to the latest one.
  std::shared_ptr<model_t> model_;
  std::shared_ptr<feat_source_t> source_;
  std::shared_ptr<recording_net_t> net_;
  testing::scoped_test_procs_t procs_;
};

TEST_F(DnetProcTest, BindsTheNamedComponent) {
  auto model = model_with(R"({"pipeline": {"mode": "FILE", "src": {"type": "feat_source"}, "net": {"type": "dnet"}},
      "processors": {"src": {"size": 512}, "net": {"name": "am", "stride": 2}}})");
  auto pipe = bound(model);
  ASSERT_EQ(pipe->procs.size(), 2u);
  EXPECT_TRUE(model->has_component("dnet", "base_am"));
  auto proc = std::dynamic_pointer_cast<dnet_proc_t>(pipe->procs[1].second);
  ASSERT_TRUE(proc);
  EXPECT_EQ(proc->describe(), "dnn(base_am:512)");
  EXPECT_EQ(proc->input_size(), 512);
  // The stride leaves the width of a row alone and stretches the time between rows: 0.01 s times 2
  // gives 0.02 s.
  EXPECT_EQ(proc->output_size(), 512);
  EXPECT_FLOAT_EQ(proc->frame_shift(), 0.02f);
  EXPECT_TRUE(proc->unload_model({"pipeline", "base", "base"}));
  // Unloading takes the component out of the model although this pipeline is still bound to it,
  // and from then on the check fails.
  EXPECT_FALSE(model->has_component("dnet", "base_am"));
  EXPECT_FALSE(proc->check_model({"pipeline", "base", "base"}));
}

TEST_F(DnetProcTest, UnboundProcessorSizes) {
  auto proc = std::make_shared<dnet_proc_t>(model_with("{}"));
  EXPECT_EQ(proc->input_size(), -1);
  EXPECT_EQ(proc->output_size(), -1);
}

TEST_F(DnetProcTest, BypassCountsTheInputSize) {
  auto model = model_with(R"({"pipeline": {"src": {"type": "feat_source"}, "net": {"type": "dnet"}},
      "processors": {"src": {"size": 7}, "net": {"name": "mlp", "bypass": true}}})");
  auto proc = std::dynamic_pointer_cast<dnet_proc_t>(bound(model)->procs[1].second);
  ASSERT_TRUE(proc);
  // The network turns 7 values into 5, and with the bypass the 7 input values count as well, which
  // makes 12.
  EXPECT_EQ(proc->output_size(), 5 + 7);
  EXPECT_EQ(proc->describe(), "dnn(base_mlp:12)");
}

TEST_F(DnetProcTest, BindingFailures) {
  nn_test::scoped_log_t log;
  // Every discipline, "final" too, needs the source's size.
  for (const char* rescoring : {"all", "final", "hypo"}) {
    auto model = model_with(R"({"pipeline": {"src": {"type": "feat_source"}, "net": {"type": "dnet"}},
        "processors": {"src": {"size": 6}, "net": {"name": "mlp", "rescoring": ")" +
                            std::string(rescoring) + R"("}}})");
    // Loading works, since the description itself is sound. Only binding compares the source's 6
    // values with the 7 the network wants, and answers -5.
    bound(model, -5);
    EXPECT_TRUE(log.recorder->has(LOG_ERROR, "feature size and asr net size are incompatible. feature_size/input_size 6/7"))
        << rescoring;
  }
  // A member that is not in the archive: preloading fails, binding finds nothing.
  auto model = model_with(R"({"pipeline": {"src": {"type": "feat_source"}, "net": {"type": "dnet"}},
      "processors": {"src": {"size": 7}, "net": {"name": "nothing"}}})");
  // The missing member is noticed when the component is created. The later bind on the same model
  // then finds no component and is refused with the same code.
  pipeline_t preload(model);
  EXPECT_EQ(preload.bind({"pipeline", "base", "base"}, "", BIND_PRELOAD, ""), -5);
  EXPECT_TRUE(log.recorder->has(LOG_ERROR, "DNET/base_nothing:DNN file not found: base_nothing"));
  pipeline_t pipe(model);
  EXPECT_EQ(pipe.bind({"pipeline", "base", "base"}, "", BIND_SET_MODEL, ""), -5);
}

TEST_F(DnetProcTest, InitReadsTheSettings) {
  nn_test::scoped_log_t log;
  auto proc = proc_with("STREAMER", R"("win": 0.4, "lookahead": 0.2, "stride": 4, "rescoring": "hypo")");
  EXPECT_TRUE(log.recorder->has(LOG_DEBUG, "DNET: win/lookahead/stride: 0.4/0.2/4"));
  // The mode arrives as text and is kept as a number: "STREAMER" is 3, and "VAD" below is 1.
  EXPECT_EQ(proc->mode, 3);
  EXPECT_EQ(proc->rescoring, "hypo");
  auto defaults = proc_with("VAD", "");
  EXPECT_EQ(defaults->mode, 1);
  EXPECT_EQ(defaults->rescoring, "all");
  EXPECT_EQ(defaults->stride, 1);
  // A window of 0 switches windowing off: rows are scored as they come, as
  // StreamFinalMessageCarriesScores shows for the streaming modes.
  EXPECT_EQ(defaults->win, 0.0f);
}

TEST_F(DnetProcTest, OptionText) {
  EXPECT_EQ(dnet_proc_t::option_text("a=1", false, 1.0f, 100, 100, false),
            "a=1;multithread_pass=0;lstm_fade=1.000000;l_att_ctx=100;r_att_ctx=100;chunk_limited_att=0");
  auto plain = proc_with("FILE", R"("extra": "a=1")");
  EXPECT_EQ(net_->options, "a=1;multithread_pass=0;lstm_fade=1.000000;l_att_ctx=100;r_att_ctx=100;chunk_limited_att=0");
  auto empty = proc_with("FILE", "");
  // With no "extra" setting the text starts with the separator itself, because the fixed options
  // are appended in the same way in either case.
  EXPECT_EQ(net_->options.rfind(";multithread_pass=0;", 0), 0u);
  // Request arguments win over the configuration.
  auto requested = proc_with("FILE", R"("extra": "k=v", "l_att_ctx": 9, "lstm_fade": 0.25)",
                             {{"lstm_fade", "0.5"}, {"multithread_pass", "true"}, {"r_att_ctx", "3"},
                              {"chunk_limited_att", "true"}});
  // Each option takes the request's value first, then the configuration's, then the default.
  // lstm_fade is 0.5 and not the configured 0.25, l_att_ctx keeps the configured 9 because the
  // request does not name it, and r_att_ctx is 3 in place of 100.
  EXPECT_EQ(net_->options, "k=v;multithread_pass=1;lstm_fade=0.500000;l_att_ctx=9;r_att_ctx=3;chunk_limited_att=1");
}

TEST_F(DnetProcTest, WindowedPassHoldsTheLookAhead) {
  // 0.1 s and 0.05 s over 0.01 s frames: W 10, L 5.
  auto proc = proc_with("STREAMER", R"("win": 0.1, "lookahead": 0.05)");
  struct step_t {
    int flags, first, count;
    rows_t expected;
  };
  const std::vector<step_t> steps = {
      {MSG_DATA, 0, 4, {}},                   // 4 gathered
      {MSG_DATA, 4, 6, {}},                   // 10 < 15
      {MSG_DATA, 10, 7, scored(0, 12)},       // 17: 12 out, 5 kept
      {MSG_DATA, 17, 3, {}},                  // 8
      {MSG_END, 20, 2, scored(12, 10)},       // final: all 10
  };
  // At 17 frames the network sees all 17 and commits 12, and rows 0 to 11 come out. The 5 kept
  // frames grow to 8 and then, with the end, to 10, which are all scored because no look-ahead can
  // follow.
  for (const auto& s : steps) {
    auto out = feed(*proc, s.flags, frames(s.first, s.count));
    EXPECT_EQ(out->flags, s.flags);
    EXPECT_EQ(rows_of(out), s.expected) << "rows from " << s.first;
  }
  // The last window commits every frame and is final.
  EXPECT_EQ(net_->calls, (std::vector<recording_net_t::call_t>{{17, 12, 0}, {10, 0, 1}}));
  // Nothing may stay behind after the end, or it would be scored as the start of the next stream.
  EXPECT_TRUE(proc->window_rows.empty());
}

TEST_F(DnetProcTest, WindowedOutputEqualsOneWholePass) {
  const float_matrix_t input = nn_test::read_rows("mlp.input.npy");
  const float_matrix_t expected = nn_test::read_rows("mlp.expected.npy");
  for (const char* mode : {"FILE", "STREAMER", "STREAM"}) {
    SCOPED_TRACE(mode);
    auto model = model_with(R"({"pipeline": {"mode": ")" + std::string(mode) +
                            R"(", "src": {"type": "feat_source"}, "net": {"type": "dnet"}},
        "processors": {"src": {"size": 7}, "net": {"name": "mlp", "win": 0.03, "lookahead": 0.02}}})");
    auto pipe = bound(model);
    auto source = std::dynamic_pointer_cast<feat_source_t>(pipe->procs[0].second);
    ASSERT_TRUE(source);
    size_t at = 0;
    // The chunks add up to 9 rows. Only a chunk that stops exactly at the end of the input is sent
    // as MSG_END, so this list and the fixture's row count have to agree.
    for (size_t count : {2, 3, 1, 3}) {
      rows_t rows(input.data.begin() + at, input.data.begin() + at + count);
      at += count;
      source->add(at == input.data.size() ? MSG_END : MSG_DATA, rows);
    }
    float_matrix_t got;
    // One pull for each chunk sent. An answer may be without rows while the window fills, and the
    // rows are joined before they are compared.
    for (int i = 0; i < 4; ++i) {
      auto out = pipe->pull();
      for (const auto& row : rows_of(out)) got.data.push_back(row);
    }
    nn_test::expect_rows_near(got, expected, 1e-4f, mode);
  }
}

// A recurrent layer's state after a window is the one before its look-ahead
// frames, which the next window runs again: in any window, look-ahead and
// split of the stream, the forward direction gives the rows of one whole pass.
TEST_F(DnetProcTest, WindowedRecurrentPassEqualsOneWholePass) {
  for (const std::string name : {"lstm", "bilstm"}) {
    auto whole_proc = bound_proc("FILE", R"("name": ")" + name + R"(")", 5);
    const auto whole = [&](rows_t rows) {
      // The same processor serves each whole pass, so the recurrent state of the previous one has
      // to be cleared first.
      whole_proc->reset();
      return rows_of(feed(*whole_proc, MSG_END, std::move(rows)));
    };
    const auto stream_of = [&](const std::string& mode, const std::string& settings) -> nn_test::window_stream_t {
      // A new processor for each stream starts with empty windows and a fresh state. The returned
      // function holds the processor by shared pointer, so it lives as long as the stream does.
      auto proc = bound_proc(mode, settings, 5);
      return [this, proc](rows_t rows, bool last) {
        return rows_of(feed(*proc, last ? MSG_END : MSG_DATA, std::move(rows)));
      };
    };
    // A backward direction reads each window from the window's own end and not from the end of the
    // stream. For "bilstm" only the forward values, 3 of each row, can therefore match a whole
    // pass.
    nn_test::expect_window_passes_whole(R"("name": ")" + name + R"(")", 5, name == "bilstm" ? 3 : -1, stream_of,
                                        whole);
  }
}

// A window shorter than one frame holds the look-ahead alone until a frame
// of its own arrives: two stacked LSTMs fed one or three rows at a time
// give PyTorch's rows of one pass, their state never run past the look-ahead.
TEST_F(DnetProcTest, WindowUnderOneFrameKeepsTheRecurrentState) {
  const float_matrix_t input = nn_test::read_rows("window_lstm.input.npy");
  const float_matrix_t expected = nn_test::read_rows("window_lstm.expected.npy");
  for (const char* mode : {"STREAMER", "SW_STREAMER", "STREAM"}) {
    for (const auto& c : nn_test::window_under_one_frame_cases()) {
      const std::string label = std::string(mode) + " " + c.settings + " chunk " + std::to_string(c.chunk);
      // A new processor for each combination of mode, settings and chunk size, so no recurrent
      // state crosses from one case into the next.
      auto proc = bound_proc(mode, std::string(R"("name": "window_lstm", )") + c.settings, 4);
      float_matrix_t got;
      const size_t n = input.data.size();
      for (size_t at = 0; at < n; at += c.chunk) {
        // The last chunk may be shorter: 10 rows in chunks of 3 go in as 3, 3, 3 and 1.
        const size_t count = std::min(c.chunk, n - at);
        rows_t rows(input.data.begin() + static_cast<std::ptrdiff_t>(at),
                    input.data.begin() + static_cast<std::ptrdiff_t>(at + count));
        // The end flag travels with the last rows and not in a message of its own, so the frames
        // held as look-ahead have to come out with that answer.
        const auto out = feed(*proc, at + count == n ? MSG_END : MSG_DATA, std::move(rows));
        for (const auto& row : rows_of(out)) got.data.push_back(row);
      }
      nn_test::expect_rows_near(got, expected, 1e-5f, label);
    }
  }
}

// Layers that keep frames from one block for the next (convolutions,
// spliced context, a skip connection across them, attention keys, and an
// LSTM after a convolution that holds frames back) keep those
// of the frames before the look-ahead, and the last window gives out what they
// hold back: the windows give the rows of one whole pass.
TEST_F(DnetProcTest, WindowedPassOverLayersThatKeepFramesEqualsOneWholePass) {
  struct case_t {
    std::string name;
    int width;
    std::string settings;
    int input_size = 0;  // the network's, when not the width (channels of a feature map)
  };
  const std::vector<case_t> cases = {{"conv_ordinary", 5, ""},
                                     {"conv_depthwise", 6, ""},
                                     {"splice", 3, ""},
                                     {"residual_splice", 6, ""},
                                     {"attn_ctx", 6, R"(, "l_att_ctx": 5, "r_att_ctx": 2)"},
                                     {"conv2d_tiles", 104, "", 8},  // 8 channels of 13
                                     {"conv_lstm", 6, ""}};  // the commit point through a convolution
  for (const case_t& c : cases) {
    const std::string network = R"("name": ")" + c.name + R"(")" + c.settings;
    // The source has to announce what the network calls its input size. That is 8 channels for
    // conv2d_tiles, although each of its rows carries 104 values, and the plain row width for the
    // others.
    const int size = c.input_size != 0 ? c.input_size : c.width;
    auto whole_proc = bound_proc("FILE", network, size);
    const auto whole = [&](rows_t rows) {
      // Clears the frames and the recurrent state that the layers kept from the previous whole
      // pass.
      whole_proc->reset();
      return rows_of(feed(*whole_proc, MSG_END, std::move(rows)));
    };
    const auto stream_of = [&](const std::string& mode, const std::string& settings) -> nn_test::window_stream_t {
      auto proc = bound_proc(mode, settings, size);
      proc->reset();  // the start of a stream, as before every task
      return [this, proc](rows_t rows, bool last) {
        return rows_of(feed(*proc, last ? MSG_END : MSG_DATA, std::move(rows)));
      };
    };
    // The network text carries the attention contexts too, so the windowed and the whole pass are
    // built with the same settings; otherwise they would differ for a reason other than windowing.
    nn_test::expect_window_passes_whole(network, c.width, -1, stream_of, whole);
  }
}

TEST_F(DnetProcTest, FinalDisciplineHandsOnEverythingAtTheEnd) {
  auto proc = proc_with("FILE", R"("rescoring": "final", "stride": 2)");
  // Under this discipline each message is scored when it arrives, as a complete pass of its own,
  // and only the answer is held back. The rows seen here are empty, while the scores gather in
  // final_rows.
  auto first = feed(*proc, MSG_NO_RESULT, frames(0, 3), 40);
  EXPECT_TRUE(rows_of(first).empty());
  // Only the first message of the utterance sets this; the start frame 80 of the second one does
  // not replace it.
  EXPECT_EQ(proc->saved_start_frame, 40);
  auto second = feed(*proc, MSG_NO_RESULT, frames(3, 2), 80);
  EXPECT_TRUE(rows_of(second).empty());
  auto last = std::dynamic_pointer_cast<feat_msg_t>(feed(*proc, MSG_FINAL, frames(5, 1), 120));
  ASSERT_TRUE(last);
  EXPECT_EQ(last->rows, scored(0, 6));
  // The saved start of the first message is divided by the stride, 40 / 2 = 20. The last message's
  // own 120 plays no part, since the rows handed on begin at the first message.
  EXPECT_EQ(last->start_frame, 40 / 2);
  // -1 stands for nothing saved, so the next utterance records its own start again.
  EXPECT_EQ(proc->saved_start_frame, -1);
  EXPECT_TRUE(proc->final_rows.empty());
  // Three passes of 3, 2 and 1 rows, one for each message and each marked final, although only the
  // last message carried MSG_FINAL.
  EXPECT_EQ(net_->calls, (std::vector<recording_net_t::call_t>{{3, 0, 1}, {2, 0, 1}, {1, 0, 1}}));
  // A message with a result passes untouched.
  auto data = std::make_shared<feat_msg_t>(MSG_DATA, frames(0, 1));
  EXPECT_EQ(proc->process(data), data);
}

TEST_F(DnetProcTest, StrideDividesStartFrame) {
  auto proc = proc_with("FILE", R"("stride": 4)");
  EXPECT_FLOAT_EQ(proc->frame_shift(), 0.04f);
  auto out = std::dynamic_pointer_cast<feat_msg_t>(feed(*proc, MSG_DATA, frames(0, 2), 10));
  // Integer division, rounded down: 10 / 4 is 2.
  EXPECT_EQ(out->start_frame, 2);
  // The processor does not thin the rows itself. The stride says how far apart the network's
  // output rows are, so this network, which answers each row, gives two rows for two.
  EXPECT_EQ(out->rows, scored(0, 2));
  auto windowed = proc_with("STREAMER", R"("stride": 3, "win": 0.3)");
  // The window is 30 frames long, so two frames are only gathered. The empty answer still carries
  // a converted start frame, 31 / 3 = 10.
  auto empty = std::dynamic_pointer_cast<feat_msg_t>(feed(*windowed, MSG_DATA, frames(0, 2), 31));
  EXPECT_TRUE(empty->rows.empty());
  EXPECT_EQ(empty->start_frame, 10);
}

TEST_F(DnetProcTest, EmptyFileMessageSkipsTheNetwork) {
  auto proc = proc_with("FILE", "");
  auto out = feed(*proc, MSG_DATA, {});
  EXPECT_TRUE(rows_of(out).empty());
  EXPECT_EQ(out->flags, MSG_DATA);
  EXPECT_TRUE(net_->calls.empty());
  // The end of a stream is a pass of its own even with no rows, because layers may still hold
  // frames that only a final call gives out.
  feed(*proc, MSG_END_EMPTY, {});  // the end still reaches the network
  EXPECT_EQ(net_->calls, (std::vector<recording_net_t::call_t>{{0, 0, 1}}));
}

TEST_F(DnetProcTest, FeatBypassCarriesTheInputRows) {
  auto proc = proc_with("FILE", "", {{"feat_bypass", "true"}});
  // The answer's type changes with this setting: the scores are in `rows` as usual, and the
  // untouched input frames travel beside them in extra_rows.
  auto out = std::dynamic_pointer_cast<feat_ext_msg_t>(feed(*proc, MSG_DATA, frames(3, 2)));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->rows, scored(3, 2));
  EXPECT_EQ(out->extra_rows, frames(3, 2));
  // The windowed pass answers plain messages.
  auto windowed = proc_with("STREAMER", R"("win": 0.01, "feat_bypass": true)");
  auto plain = feed(*windowed, MSG_DATA, frames(3, 2));
  EXPECT_FALSE(std::dynamic_pointer_cast<feat_ext_msg_t>(plain));
  EXPECT_EQ(rows_of(plain), scored(3, 2));
}

// The rows are lent to the network: the message keeps them, in their own
// storage when the network let go of its input, for whoever reuses it.
TEST_F(DnetProcTest, TheInputMessageKeepsItsRows) {
  // same_storage says whether the message should get back the very buffers it lent out, or only
  // rows with equal values.
  struct case_t {
    const char* mode;
    bool keep_input, fail, same_storage;
  };
  // Only the network that keeps its input forces other storage. A failing network must give the
  // rows back as well, so the exception path counts like the normal one.
  for (const case_t& c : {case_t{"FILE", false, false, true}, case_t{"FILE", true, false, false},
                          case_t{"FILE", false, true, true}, case_t{"STREAMER", false, false, true}}) {
    SCOPED_TRACE(std::string(c.mode) + (c.keep_input ? " kept" : "") + (c.fail ? " failing" : ""));
    auto proc = proc_with(c.mode, "");
    net_->keep_input = c.keep_input;
    net_->fail = c.fail;
    auto in = std::make_shared<feat_msg_t>(MSG_END, frames(3, 4));
    // Taken before the call: comparing this address afterwards tells a returned buffer from a
    // copy, which equal values alone cannot.
    const float* storage = in->rows[0].data();
    if (c.fail) {
      EXPECT_THROW(proc->process(in), runtime_exception);
    } else {
      EXPECT_EQ(rows_of(proc->process(in)), scored(3, 4));
    }
    // The values must be intact in each case, with the same storage or not, and after an exception
    // too.
    EXPECT_EQ(in->rows, frames(3, 4));
    EXPECT_EQ(in->rows[0].data() == storage, c.same_storage);
  }
}

TEST_F(DnetProcTest, StreamFinalMessageCarriesScores) {
  for (const char* mode : {"STREAM", "STREAMER", "SW_STREAMER"}) {
    auto proc = proc_with(mode, R"("final_reset": true)");
    feed(*proc, MSG_DATA, frames(0, 2));
    // The scores of the last rows have to be taken before final_reset clears the network, and that
    // reset happens once, at the end, not after the first message.
    auto last = feed(*proc, MSG_END, frames(2, 2));
    EXPECT_EQ(rows_of(last), scored(2, 2)) << mode;
    EXPECT_EQ(net_->resets, 1) << mode;
  }
}

TEST_F(DnetProcTest, HypoDisciplinePassesMessagesThrough) {
  auto proc = proc_with("STREAMER", R"("rescoring": "hypo", "stride": 2, "win": 0.5)");
  // The window is 50 frames long, so these three are gathered without a call to the network.
  feed(*proc, MSG_DATA, frames(0, 3));
  EXPECT_EQ(proc->window_rows.size(), 3u);
  auto pending = std::make_shared<feat_msg_t>(MSG_NO_RESULT, frames(0, 1));
  pending->start_frame = 8;
  // The same object comes back, not a copy. Its start frame is rewritten in place, 8 / 2 = 4, and
  // its rows are not scored.
  EXPECT_EQ(proc->process(pending), pending);
  EXPECT_EQ(pending->start_frame, 4);
  auto final = std::make_shared<feat_msg_t>(MSG_FINAL, frames(0, 1));
  final->start_frame = 6;
  // A final message passes in the same way, with start frame 6 / 2 = 3, and also ends the stream:
  // the gathered window is dropped unscored and the network is reset.
  EXPECT_EQ(proc->process(final), final);
  EXPECT_EQ(final->start_frame, 3);
  EXPECT_EQ(final->rows, frames(0, 1));
  EXPECT_TRUE(proc->window_rows.empty());
  EXPECT_EQ(net_->resets, 1);
  EXPECT_TRUE(net_->calls.empty());
}

// A message that is neither a feature nor a decoder message, for the refusals in
// PdfFinalScoresTheGatheredFrames. It defines only what the base class demands.
struct dnet_foreign_msg_t : msg_t {
  int size() const override { return 0; }
};

TEST_F(DnetProcTest, PdfFinalScoresTheGatheredFrames) {
  auto proc = proc_with("FILE", R"("rescoring": "pdf_final")");
  auto data = std::make_shared<feat_msg_t>(MSG_DATA, frames(0, 2));
  // The message goes on to the decoder unchanged, while a copy of its rows is gathered for the
  // final pass.
  EXPECT_EQ(proc->process(data), data);
  EXPECT_EQ(proc->pdf_rows, frames(0, 2));
  // A decoder message with frames replaces the gathered rows by its scores.
  decoder_trace_t trace;
  // Three frames with the scores 10, 11 and 12. The middle one is not acoustic and must be left
  // out of the gathered rows.
  for (int i = 0; i < 3; ++i) {
    auto f = std::make_shared<frame_data_t>();
    f->acoustic = i != 1;
    f->scores = {static_cast<float>(10 + i)};
    trace.frames.push_back(f);
  }
  auto dec = std::make_shared<decoder_msg_t>(MSG_DATA, rec_result_t{}, trace);
  EXPECT_EQ(proc->process(dec), dec);
  // The rows 0 and 1 gathered from the feature message are gone: the decoder's frames replace them
  // and are not added behind them.
  EXPECT_EQ(proc->pdf_rows, (rows_t{{10}, {12}}));
  auto last = feed(*proc, MSG_FINAL, frames(5, 1));
  // The final message's own row 5 joins the two kept ones, and a single pass scores 10, 12 and 5
  // as 110, 112 and 105.
  EXPECT_EQ(rows_of(last), (rows_t{{110}, {112}, {105}}));
  EXPECT_TRUE(proc->pdf_rows.empty());
  EXPECT_THROW(proc->process(std::make_shared<dnet_foreign_msg_t>()), incorrect_use_exception);
  auto other_final = std::make_shared<dnet_foreign_msg_t>();
  // A final message takes another path than a plain one, so its refusal is checked separately and
  // with its exact text.
  other_final->flags = MSG_FINAL;
  try {
    proc->process(other_final);
    ADD_FAILURE() << "no exception";
  } catch (const incorrect_use_exception& e) {
    EXPECT_STREQ(e.what(), "dnet_proc_t msg casting fail");
  }
}

TEST_F(DnetProcTest, ResetReturnsToTheStartOfAStream) {
  auto proc = proc_with("STREAMER", R"("win": 1.0)");
  feed(*proc, MSG_DATA, frames(0, 3));
  EXPECT_EQ(proc->window_rows.size(), 3u);
  // Filled by hand, because the three lists belong to different disciplines and no single run
  // would fill them all. A list missed by reset() would leak old frames into the next stream.
  proc->final_rows = frames(0, 1);
  proc->pdf_rows = frames(0, 1);
  proc->saved_start_frame = 7;
  EXPECT_EQ(proc->reset(), 0);
  EXPECT_TRUE(proc->window_rows.empty());
  EXPECT_TRUE(proc->final_rows.empty());
  EXPECT_TRUE(proc->pdf_rows.empty());
  EXPECT_EQ(proc->saved_start_frame, -1);
  EXPECT_EQ(net_->resets, 1);
}

// Features through the network to the stand-in decoder: the decoder reads
// the network's scores (relu), the final message's too.
TEST_F(DnetProcTest, PipelineFeedsScoresToTheDecoder) {
  for (const char* mode : {"FILE", "STREAM", "STREAMER"}) {
    SCOPED_TRACE(mode);
    auto model = model_with(R"({"pipeline": {"mode": ")" + std::string(mode) +
                            R"(", "src": {"type": "feat_source"}, "net": {"type": "dnet"},
        "dec": {"type": "test_decoder"}}, "processors": {"src": {"size": 1}, "net": {"name": "relu"}}})");
    auto pipe = bound(model);
    ASSERT_EQ(pipe->procs.size(), 3u);
    auto source = std::dynamic_pointer_cast<feat_source_t>(pipe->procs[0].second);
    // The network is a plain relu, so negative values become 0 and positive ones pass: -3 and 4
    // give 0 and 4, and -1 and 7 give 0 and 7.
    source->add(MSG_DATA, {{-3}, {4}});
    source->add(MSG_END, {{-1}, {7}});
    // One pull moves one message through the chain. This first answer is not looked at, because
    // the last one carries the text of both.
    pipe->pull();
    auto last = std::dynamic_pointer_cast<decoder_msg_t>(pipe->pull());
    ASSERT_TRUE(last);
    // Holds the scores of both messages in order. Had the final message skipped the network, the
    // text would show -1 where the second 0 stands.
    EXPECT_EQ(last->result.text, "0 4 0 7");
    EXPECT_TRUE(last->flags & MSG_END);
  }
}

}  // namespace
}  // namespace sonaro
