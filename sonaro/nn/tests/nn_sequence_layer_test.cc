// The one-dimensional convolution, LSTM and GRU layers against PyTorch, and
// their streaming and threading behaviour. The fixtures ("<case>.numpy",
// "<case>.input.npy", "<case>.expected.npy") are written by
// tools/nn/make_nn_sequence_fixtures.py.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/tests/refused_setting_values.h"
#include "sonaro/nn/nn_conv1d_settings.h"
#include "sonaro/nn/tests/nn_test_support.h"

namespace sonaro {
namespace {

using nn_test::f4_record;
using nn_test::memory_reader_t;
using rows_t = std::vector<std::vector<float>>;

// expect_rows_near scales this by max(1, |expected|): up to magnitude 1 it is an absolute bound,
// above that a relative one, so an expected 5 may be off by 1e-4.
constexpr float kSequenceTolerance = 2e-5f;

// Each name is the stem of three fixture files and is run by the tests below in one plain call.
// bilstm_commit and lstm_fade stay out of the list because their expected rows are compared under
// a commit point or the lstm_fade option.
const char* const kSequenceCases[] = {
    "conv_k1",  "conv_depthwise", "conv_ordinary", "conv_stride2", "conv_pooled", "lstm_T1",
    "lstm_T50", "bilstm_T1",      "bilstm_T50",    "gru_T1",       "gru_T50",     "bigru_T1",
    "bigru_T50", "acoustic_stack",
    // Longer than the block of rows a network runs its layers over at once.
    "stream_stack_T700", "bilstm_T700", "gru_T700", "conv_pooled_T700", "attlinear_T700", "conv_padded_T700",
};

// Builds a new network per call, so no stream state passes from one case to the next. Empty
// options skip set_options altogether and leave the defaults in force, which the fade test uses to
// compare "option not given" with "option set to 1".
std::shared_ptr<dnet_base_t> sequence_network(int level, const std::string& name, const std::string& options = "") {
  auto net = nn_test::network(level, nn_test::read_description(level, name + ".numpy"));
  if (!options.empty()) net->set_options(options);
  net->reset();
  return net;
}

float_matrix_t input_of(const std::string& name) { return nn_test::read_rows(name + ".input.npy"); }
float_matrix_t expected_of(const std::string& name) { return nn_test::read_rows(name + ".expected.npy"); }

// Feeds one block of a stream and leaves the network's state in place for the next call. as_rows
// must be set, or the answer may come back dense and the cast would give null. A null answer is
// recorded as a failure and replaced by an empty matrix, so callers can go on without a null
// check.
float_matrix_t run_block(dnet_base_t& net, const float_matrix_t& block, int final, int commit_frames = 0) {
  dnet_forward_opts_t opts;
  opts.final = final;
  opts.commit_frames = commit_frames;
  opts.as_rows = 1;
  auto out = std::dynamic_pointer_cast<float_matrix_t>(net.forward(std::make_shared<float_matrix_t>(block), opts));
  EXPECT_TRUE(out);
  return out ? *out : float_matrix_t{};
}

std::string label(const std::string& name, int level) { return name + " level " + std::to_string(level); }

TEST(SequenceReference, EveryBuildMatchesPytorch) {
  for (int level : nn_test::runnable_levels())
    for (const char* name : kSequenceCases)
      nn_test::expect_rows_near(nn_test::run(*sequence_network(level, name), input_of(name)), expected_of(name),
                                kSequenceTolerance, label(name, level));
}

TEST(SequenceReference, AllBuildsAgree) {
  for (const char* name : kSequenceCases) {
    // Level 1 is the baseline. The bound of 1e-5 is tighter than the reference test's: two builds
    // could each lie 2e-5 from PyTorch on opposite sides, 4e-5 apart, and still pass there. For
    // level 1 itself the loop compares two separately built networks.
    const float_matrix_t sse2 = nn_test::run(*sequence_network(1, name), input_of(name));
    for (int level : nn_test::runnable_levels())
      nn_test::expect_rows_near(nn_test::run(*sequence_network(level, name), input_of(name)), sse2, 1e-5f,
                                label(name, level));
  }
}

// Random block splits, the last block final, give the rows of one whole call.
TEST(SequenceReference, ChunkedStreamEqualsTheWholeStream) {
  // The fixed seed makes a failing split repeatable. The generator runs on through all levels,
  // names and trials, so changing any of these lists also changes the splits that follow.
  std::mt19937 rng(11);
  for (int level : nn_test::runnable_levels()) {
    // Bidirectional and pooled cases cannot be in this list: their rows depend on frames that come
    // later in the input, so cutting it changes the answer.
    for (const char* name : {"conv_k1", "conv_depthwise", "conv_ordinary", "conv_stride2", "lstm_T50"}) {
      const float_matrix_t input = input_of(name);
      for (int trial = 0; trial < 20; ++trial) {
        auto net = sequence_network(level, name);
        float_matrix_t joined;
        size_t at = 0;
        while (true) {
          const size_t left = input.data.size() - at;
          // A block may be empty, and at the end of the input the final flag is left to a coin
          // toss. With 2 frames left, take = 2 may be final at once, or be followed by empty
          // blocks until the toss succeeds. This covers both a final block with frames and one
          // without.
          const size_t take = std::uniform_int_distribution<size_t>(0, std::min<size_t>(left, 4))(rng);
          const bool final = take == left && std::bernoulli_distribution(0.5)(rng);
          nn_test::append_rows(joined, run_block(*net, nn_test::slice_rows(input, at, at + take), final));
          at += take;
          if (final) break;
        }
        nn_test::expect_rows_near(joined, expected_of(name), kSequenceTolerance,
                                  label(name, level) + " trial " + std::to_string(trial));
      }
    }
  }
}

// A long input to layers that stream, as a dense matrix or rows, answered as
// either; in one final call, or in one call that is not final and an empty
// final one.
TEST(SequenceReference, LongInputAnswersAlikeInEveryForm) {
  for (int level : nn_test::runnable_levels()) {
    for (const char* name : {"stream_stack_T700", "conv_padded_T700"}) {
      const auto input = std::make_shared<float_matrix_t>(input_of(name));
      for (const bool dense_input : {false, true}) {
        auto net = sequence_network(level, name);
        const std::string what = label(name, level) + (dense_input ? " dense input" : " rows input");
        // The same matrix is fed twice below, and the rows form is shared by both passes of the
        // loop, so the comparisons rely on forward leaving its input unchanged.
        const std::shared_ptr<matrix_t> in = dense_input ? net->convert(input, MATRIX_DENSE) : input;
        // as_rows is left at its default here, and the answer must then be dense even when the
        // input was rows.
        dnet_forward_opts_t opts;
        opts.final = 1;
        const std::shared_ptr<matrix_t> dense = net->forward(in, opts);
        ASSERT_TRUE(dense) << what;
        EXPECT_EQ(dense->kind(), MATRIX_DENSE) << what;
        auto rows = std::dynamic_pointer_cast<float_matrix_t>(net->convert(dense, MATRIX_ROWS));
        ASSERT_TRUE(rows) << what;
        nn_test::expect_rows_near(*rows, expected_of(name), kSequenceTolerance, what + " dense output");

        net->reset();  // the LSTM carries its state past a final block
        // The call that is not final holds back the rows that still wait for right padding, and
        // the empty final call delivers them. Joined, the two answers must have the full row
        // count, which expect_rows_near checks first.
        opts.final = 0;
        opts.as_rows = 1;
        rows = std::dynamic_pointer_cast<float_matrix_t>(net->forward(in, opts));
        ASSERT_TRUE(rows) << what;
        nn_test::append_rows(*rows, run_block(*net, float_matrix_t{}, 1));
        nn_test::expect_rows_near(*rows, expected_of(name), kSequenceTolerance, what + " final after");
      }
    }
  }
}

// A short row late in a long input is refused before any layer moves on:
// the stream then answers as if the refused call never happened.
TEST(SequenceReference, ShortRowInALongInputLeavesTheStreamAsItWas) {
  for (int level : nn_test::runnable_levels()) {
    const float_matrix_t input = input_of("stream_stack_T700");
    float_matrix_t bad = input;
    // Row 650 lies far enough into the input that a width check made while the layers run would
    // come after they had taken the earlier rows.
    bad.data[650].pop_back();
    // There is no reset between the refused call and the good one. An LSTM state or convolution
    // buffer moved by the refused call would therefore show in the second answer.
    auto net = sequence_network(level, "stream_stack_T700");
    EXPECT_THROW(run_block(*net, bad, 1), runtime_exception);
    nn_test::expect_rows_near(run_block(*net, input, 1), expected_of("stream_stack_T700"), kSequenceTolerance,
                              label("stream_stack_T700", level));
  }
}

TEST(SequenceReference, UnidirectionalLstmInTwoBlocksEqualsOneBlock) {
  for (int level : nn_test::runnable_levels()) {
    const float_matrix_t input = input_of("lstm_T50");
    auto net = sequence_network(level, "lstm_T50");
    // The first block is not final, so the states after frame 22 must be carried into the block
    // that starts at frame 23.
    float_matrix_t joined = run_block(*net, nn_test::slice_rows(input, 0, 23), 0);
    nn_test::append_rows(joined, run_block(*net, nn_test::slice_rows(input, 23, 50), 1));
    nn_test::expect_rows_near(joined, expected_of("lstm_T50"), kSequenceTolerance, label("lstm_T50", level));
  }
}

// Blocks of 5 and 4 frames with commit point 3: the second block resumes the
// hidden and cell states after frame 2.
TEST(SequenceReference, BidirectionalLstmResumesFromTheCommitPoint) {
  for (int level : nn_test::runnable_levels()) {
    for (const char* options : {"", "multithread_pass=1"}) {
      const float_matrix_t input = input_of("bilstm_commit");
      // The two blocks do not overlap: the second starts at input frame 5 but continues from the
      // states after frame 2. The expected rows follow this scheme, not one unbroken pass over the
      // nine frames.
      auto net = sequence_network(level, "bilstm_commit", options);
      float_matrix_t joined = run_block(*net, nn_test::slice_rows(input, 0, 5), 0, 3);
      nn_test::append_rows(joined, run_block(*net, nn_test::slice_rows(input, 5, 9), 0, 3));
      nn_test::expect_rows_near(joined, expected_of("bilstm_commit"), kSequenceTolerance, label(options, level));
    }
  }
}

// The rows are compared with exact equality, since running a direction on another thread must not
// change its arithmetic. Blocks of 7 leave a short last one: 50 frames end in a block of a single
// frame, shorter than the commit point of 4, and both networks must treat that alike.
TEST(SequenceReference, ThreadedAndUnthreadedLstmAreIdentical) {
  for (int level : nn_test::runnable_levels()) {
    for (const char* name : {"lstm_T50", "bilstm_T50", "bilstm_commit"}) {
      const float_matrix_t input = input_of(name);
      auto plain = sequence_network(level, name, "multithread_pass=0");
      auto threaded = sequence_network(level, name, "multithread_pass=1");
      for (size_t at = 0; at < input.data.size(); at += 7) {
        const float_matrix_t block = nn_test::slice_rows(input, at, std::min(at + 7, input.data.size()));
        EXPECT_EQ(run_block(*threaded, block, 0, 4).data, run_block(*plain, block, 0, 4).data) << label(name, level);
      }
    }
  }
}

TEST(SequenceReference, LstmFadeScalesTheRetainedCell) {
  for (int level : nn_test::runnable_levels()) {
    const float_matrix_t input = input_of("lstm_fade");
    nn_test::expect_rows_near(nn_test::run(*sequence_network(level, "lstm_fade", "lstm_fade=0.5"), input),
                              expected_of("lstm_fade"), kSequenceTolerance, label("lstm_fade", level));
    // A factor of 1 leaves a float unchanged, so these answers must be equal bit for bit and need
    // no tolerance.
    EXPECT_EQ(nn_test::run(*sequence_network(level, "lstm_fade", "lstm_fade=1"), input).data,
              nn_test::run(*sequence_network(level, "lstm_fade"), input).data);
  }
}

// A direction that fails on its own thread reports to the caller like one on
// the calling thread, and the layer keeps working afterwards.
TEST(SequenceReference, DirectionErrorsReachTheCaller) {
  for (int level : nn_test::runnable_levels()) {
    for (const char* options : {"multithread_pass=0", "multithread_pass=1"}) {
      auto net = sequence_network(level, "bilstm_T50", options);
      // The row of three values does not fit the layer. An exception that escaped a thread's
      // function would end the whole process through std::terminate, so with multithread_pass=1 it
      // has to be carried over to the caller. The valid run that follows has no reset before it,
      // so it also shows that the failed call left no state behind.
      EXPECT_THROW(run_block(*net, *nn_test::rows_of({{1, 2, 3}}), 0), runtime_exception) << options;
      nn_test::expect_rows_near(run_block(*net, input_of("bilstm_T50"), 1), expected_of("bilstm_T50"), kSequenceTolerance,
                                label(options, level));
    }
  }
}

// The GRU keeps nothing between calls; reset changes nothing.
TEST(SequenceReference, GruCallsAreIndependent) {
  for (int level : nn_test::runnable_levels()) {
    auto net = sequence_network(level, "bigru_T50");
    const float_matrix_t first = nn_test::run(*net, input_of("bigru_T50"));
    // One network answers the same input three times, twice without a reset between, so a state
    // kept from an earlier call would break the exact equality.
    EXPECT_EQ(nn_test::run(*net, input_of("bigru_T50")).data, first.data);
    net->reset();
    EXPECT_EQ(nn_test::run(*net, input_of("bigru_T50")).data, first.data);
  }
}

class SequenceLayer : public ::testing::TestWithParam<int> {
 protected:
  int level() const { return GetParam(); }

  // Builds a convolution, layer type 10, from its settings and loads it from in-memory records.
  // Pass loads = false when load has to refuse; the layer is returned either way, and a mismatch
  // is recorded without stopping the test.
  std::shared_ptr<nn_layer_t> conv(const nn_params_t& params, const std::string& tensors, bool loads = true) {
    auto layer = nn_test::layer_for(level(), 10, params);
    EXPECT_EQ(layer->load(std::make_shared<memory_reader_t>(tensors)), loads);
    return layer;
  }

  // Wraps the layer as the sole one of a network and takes over the pointer. Tests that feed
  // several blocks must keep the returned network, because the buffered frames live in it.
  std::shared_ptr<dnet_base_t> net_of(std::shared_ptr<nn_layer_t> layer) {
    auto net = nn_test::network(level(), {std::move(layer)});
    net->reset();
    return net;
  }
};

// The lock is needed because the recorder's lines are shared with whatever threads log. rfind with
// position 0 matches at the start of the line alone, so callers can leave out the variable end of
// a message, but the level must match exactly.
bool has_line_starting(nn_test::log_recorder_t& log, int level, const std::string& prefix) {
  std::lock_guard<std::mutex> lock(log.mutex);
  for (const auto& [l, text] : log.lines)
    if (l == level && text.rfind(prefix, 0) == 0) return true;
  return false;
}

// Kernel 3, padding 1, 2 channels, weight ones, no bias: each output is the
// sum of its three neighbours (zeros outside the stream).
std::string ones_kernel3_2ch() { return f4_record("(2, 6)", std::vector<float>(12, 1.0f)); }
// no_bias counts by being present, its value is empty; load then expects the weight record alone.
// A weight row holds kernel * isize = 3 * 2 = 6 values, hence the (2, 6) record above.
const nn_params_t kKernel3 = {{"isize", "2"}, {"size", "2"}, {"kernel", "3"}, {"stride", "1"},
                              {"padding", "1"}, {"dilation", "1"}, {"groups", "1"}, {"no_bias", ""}};

TEST_P(SequenceLayer, ConvStreamsWithPaddingAtBothEnds) {
  // With one zero frame on the left the first windows are (0,1,2), (1,2,3) and (2,3,4): sums 3, 6
  // and 9, doubled by the two channels. The window around frame 4 still needs a right neighbour,
  // so its row is held back.
  auto net = net_of(conv(kKernel3, ones_kernel3_2ch()));
  // Frames 1, 2, 3, 4 (both channels): sums over both channels of 3 taps.
  EXPECT_EQ(nn_test::run(*net, *nn_test::rows_of({{1, 1}, {2, 2}, {3, 3}, {4, 4}}), 0).data,
            (rows_t{{6, 6}, {12, 12}, {18, 18}}));
  // The empty final block supplies the right padding: window (3,4,0) sums to 7, doubled to 14.
  EXPECT_EQ(nn_test::run(*net, *nn_test::rows_of({}), 1).data, (rows_t{{14, 14}}));
  // The final block reset the layer: the next stream gets its left padding again.
  EXPECT_EQ(nn_test::run(*net, *nn_test::rows_of({{1, 1}, {2, 2}}), 1).data, (rows_t{{6, 6}, {6, 6}}));
}

TEST_P(SequenceLayer, ConvPaddingZeroMeansHalfTheKernel) {
  nn_params_t params = {{"isize", "1"}, {"size", "1"}, {"kernel", "5"}, {"stride", "1"},
                        {"padding", "0"}, {"dilation", "1"}, {"groups", "1"}, {"no_bias", ""}};
  // Read literally, padding 0 would give 6 - 5 + 1 = 2 rows of five, so the row count alone tells
  // the two readings apart.
  auto net = net_of(conv(params, f4_record("(1, 5)", {1, 1, 1, 1, 1})));
  // Left and right padding 2: six frames give six sums of five.
  EXPECT_EQ(nn_test::run(*net, *nn_test::rows_of({{1}, {1}, {1}, {1}, {1}, {1}}), 1).data,
            (rows_t{{3}, {4}, {5}, {5}, {4}, {3}}));
}

TEST_P(SequenceLayer, ConvWithoutBiasReadsOneRecord) {
  const std::string weight = f4_record("(256, 240)", std::vector<float>(256 * 240, 0.0f));
  // A bias-like record follows the weight on purpose. Load must leave it unread, because in a
  // description with more layers the next one reads on from this position. The weight is 80 * 3 =
  // 240 values wide.
  auto in = std::make_shared<memory_reader_t>(weight + f4_record("(256,)", std::vector<float>(256, 1.0f)));
  auto layer = nn_test::layer_for(
      level(), 10,
      {{"args", "in_channels=80;out_channels=256;kernel_size=3;stride=2;left_pad=1;right_pad=1;dilation=1;groups=1;"
                "bias=false"}});
  ASSERT_TRUE(layer->load(in));
  EXPECT_EQ(in->position(), weight.size());
  EXPECT_EQ(layer->input_size(), 80);
  EXPECT_EQ(layer->output_size(), 256);
}

TEST_P(SequenceLayer, ConvFinalBlockShorterThanTheSpanKeepsItsFrames) {
  // The span is 2 * (3 - 1) + 1 = 5. Once the fifth frame arrives, the taps fall on frames 1, 3
  // and 5: 1*1 + 3*10 + 5*100 = 531. That sum is possible only if the earlier final call did not
  // drop the four buffered frames.
  auto net = net_of(conv({{"args", "in_channels=1;out_channels=1;kernel_size=3;stride=1;left_pad=0;right_pad=0;"
                                   "dilation=2;groups=1;bias=false"}},
                         f4_record("(1, 3)", {1, 10, 100})));
  // Span 5: four frames, even final, give nothing and stay buffered.
  EXPECT_TRUE(nn_test::run(*net, *nn_test::rows_of({{1}, {2}, {3}, {4}}), 1).data.empty());
  EXPECT_EQ(nn_test::run(*net, *nn_test::rows_of({{5}}), 1).data, (rows_t{{531}}));
}

TEST_P(SequenceLayer, ConvKernelOneIgnoresTheStride) {
  // A stride of 2 would skip the middle frame and give two rows. Here each frame gives one: 1*1 +
  // 1*2 + 0.5 = 3.5, then 2 + 0.5 = 2.5, then 3*2 + 0.5 = 6.5.
  auto net = net_of(conv({{"args", "in_channels=2;out_channels=1;kernel_size=1;stride=2;left_pad=0;right_pad=0;"
                                   "dilation=1;groups=1;bias=true"}},
                         f4_record("(1, 2)", {1, 2}) + f4_record("(1,)", {0.5f})));
  EXPECT_EQ(nn_test::run(*net, *nn_test::rows_of({{1, 1}, {2, 0}, {0, 3}}), 0).data,
            (rows_t{{3.5f}, {2.5f}, {6.5f}}));
}

TEST_P(SequenceLayer, ConvPoolingOfOneFrameHasZeroDeviation) {
  // Pooling turns a stream of 2 features into one row of 4, the means followed by the deviations,
  // which is why in_channels is 4 for rows of 2. The identity weight passes these statistics
  // through unchanged. With one frame the divisor n - 1 would be 0, and the deviation must come
  // out as 0, not NaN.
  auto net = net_of(conv({{"args", "in_channels=4;out_channels=4;kernel_size=1;stride=1;left_pad=0;right_pad=0;"
                                   "dilation=1;groups=1;bias=false;pooled=true"}},
                         f4_record("(4, 4)", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})));
  EXPECT_EQ(nn_test::run(*net, *nn_test::rows_of({{3, -2}}), 1).data, (rows_t{{3, -2, 0, 0}}));
  // The means are 2 and 2, and the squared differences sum to 2 and 8. Dividing by n - 1 = 1 gives
  // the roots of 2 and 8; dividing by n would give 1 and 2.
  EXPECT_EQ(nn_test::run(*net, *nn_test::rows_of({{1, 0}, {3, 4}}), 1).data,
            (rows_t{{2, 2, std::sqrt(2.0f), std::sqrt(8.0f)}}));
}

// Geometries whose output rows read their taps straight from the held frames
// where every tap falls on one, and through zero padding at the edges; a
// stream cut into uneven blocks must give the rows of a plain double loop.
struct conv_geometry_t {
  // left and right count zero frames before and after the stream. They may differ, which the
  // single "padding" key cannot express, so the test passes them through "args".
  int isize, size, kernel, stride, left, right, dilation;
  bool bias;
};

// Takes the whole stream at once and sums in double, rounding to float once per output, so its own
// error is small beside the tolerance.
rows_t conv_reference(const conv_geometry_t& g, const rows_t& x, const std::vector<float>& w,
                      const std::vector<float>& b) {
  const long frames = static_cast<long>(x.size());
  const long span = static_cast<long>(g.dilation) * (g.kernel - 1) + 1;
  const long padded = g.left + frames + g.right;
  rows_t out;
  // The check padded >= span is needed because integer division rounds toward zero: padded 4, span
  // 5 and stride 2 give -1 / 2 = 0, and the loop would make a row that does not exist. For 100
  // frames with padding 2 and 1, span 5 and stride 3, the last index is 98 / 3 = 32, so 33 rows.
  for (long i = 0; padded >= span && i <= (padded - span) / g.stride; ++i) {
    std::vector<float> row(static_cast<size_t>(g.size));
    for (int o = 0; o < g.size; ++o) {
      double sum = g.bias ? b[static_cast<size_t>(o)] : 0.0;
      for (int k = 0; k < g.kernel; ++k) {
        // Converts a position in the padded stream to a frame index. With left = 2 the first tap
        // of row 0 gives -2; such positions, and those at or past the last frame, are zero padding
        // and add nothing.
        const long at = i * g.stride + static_cast<long>(k) * g.dilation - g.left;
        if (at < 0 || at >= frames) continue;
        for (int c = 0; c < g.isize; ++c)
          sum += static_cast<double>(w[static_cast<size_t>((o * g.kernel + k) * g.isize + c)]) *
                 x[static_cast<size_t>(at)][static_cast<size_t>(c)];
      }
      row[static_cast<size_t>(o)] = static_cast<float>(sum);
    }
    out.push_back(row);
  }
  return out;
}

TEST_P(SequenceLayer, ConvGeometriesStreamedInBlocksMatchAPlainLoop) {
  const conv_geometry_t cases[] = {
      {7, 9, 3, 1, 1, 1, 1, true},   {7, 9, 3, 1, 0, 0, 1, false}, {5, 17, 5, 3, 2, 1, 1, true},
      {5, 17, 5, 2, 4, 0, 1, true},  {3, 8, 3, 1, 1, 1, 2, true},  {6, 16, 4, 1, 0, 3, 1, false},
      {4, 33, 2, 2, 0, 0, 1, true},  {9, 5, 7, 1, 6, 6, 1, true},
  };
  // The sizes add up to 100, the number of frames fed below, so each is used once per geometry.
  // The first block of one frame is shorter than the span of each case, and those of 30 and 40
  // hold many windows at once.
  const int blocks[] = {1, 4, 2, 9, 30, 3, 40, 11};
  for (const conv_geometry_t& g : cases) {
    // Seeding from the geometry gives a case the same weights and frames at each level and
    // wherever it stands in the list.
    std::mt19937 rng(static_cast<unsigned>(g.isize * 97 + g.size * 13 + g.kernel * 7 + g.stride + g.left));
    const std::vector<float> w = nn_test::uniform_values(static_cast<size_t>(g.size * g.kernel * g.isize), rng);
    const std::vector<float> b = nn_test::uniform_values(static_cast<size_t>(g.size), rng);
    // Row o of the weight holds the kernel taps in order, each with isize channel values, the
    // layout conv_reference indexes.
    std::string tensors = f4_record("(" + std::to_string(g.size) + ", " + std::to_string(g.kernel * g.isize) + ")", w);
    if (g.bias) tensors += f4_record("(" + std::to_string(g.size) + ",)", b);
    const std::string args = "in_channels=" + std::to_string(g.isize) + ";out_channels=" + std::to_string(g.size) +
                             ";kernel_size=" + std::to_string(g.kernel) + ";stride=" + std::to_string(g.stride) +
                             ";left_pad=" + std::to_string(g.left) + ";right_pad=" + std::to_string(g.right) +
                             ";dilation=" + std::to_string(g.dilation) + ";groups=1;bias=" +
                             (g.bias ? "true" : "false");
    auto net = net_of(conv({{"args", args}}, tensors));
    rows_t x;
    for (int f = 0; f < 100; ++f) x.push_back(nn_test::uniform_values(static_cast<size_t>(g.isize), rng));
    rows_t got;
    size_t at = 0;
    for (size_t n = 0; at < x.size(); ++n) {
      const size_t count = std::min<size_t>(static_cast<size_t>(blocks[n % std::size(blocks)]), x.size() - at);
      const rows_t block(x.begin() + static_cast<long>(at), x.begin() + static_cast<long>(at + count));
      // This must come before the run, which compares at with the input's length to mark the last
      // block final. Without that flag the rows that reach into the right padding would be
      // missing.
      at += count;
      for (auto& row : nn_test::run(*net, *nn_test::rows_of(block), at == x.size() ? 1 : 0).data) got.push_back(row);
    }
    float_matrix_t expected;
    expected.data = conv_reference(g, x, w, b);
    float_matrix_t answered;
    answered.data = got;
    nn_test::expect_rows_near(answered, expected, 2e-5f, args + " level " + std::to_string(level()));
  }
}

// An unsupported groups value or an unset geometry would later pass frames
// through unconvolved at the wrong width; load refuses them.
TEST_P(SequenceLayer, ConvLoadRefusesWhatItCannotRun) {
  const std::string square = f4_record("(8, 8)", std::vector<float>(64, 0.0f));
  const std::string depthwise = f4_record("(8, 3)", std::vector<float>(24, 0.0f));
  const std::string two_rows = f4_record("(2, 8)", std::vector<float>(16, 0.0f));
  // Starts from a valid kernel of 3 and leaves no_bias out, so a bias record is expected after the
  // weight.
  auto plain = [](const char* isize, const char* size, const char* groups) {
    return nn_params_t{{"isize", isize}, {"size", size},         {"kernel", "3"},   {"stride", "1"},
                       {"padding", "1"}, {"dilation", "1"}, {"groups", groups}};
  };
  // In order: groups between 1 and the channel count; groups equal to isize but not to size;
  // left_pad missing; stride named without a value; a weight 8 wide where kernel 3 with 8 channels
  // needs 24; and a fitting depthwise weight of 8 x 3 followed by a bias with two shape entries
  // instead of one.
  const struct {
    nn_params_t params;
    std::string tensors;
    const char* message;
  } cases[] = {
      {plain("8", "8", "4"), square, "nn_conv1d_layer_t::load(iof_t in) unsupported groups 4"},
      {plain("8", "4", "8"), square, "nn_conv1d_layer_t::load(iof_t in) unsupported groups 8"},
      {{{"args", "in_channels=8;out_channels=8;kernel_size=3;stride=1;right_pad=1;dilation=1;groups=1"}}, square,
       "nn_conv1d_layer_t::load(iof_t in) geometry not set"},
      {{{"args", "in_channels=8;out_channels=8;kernel_size=3;stride;left_pad=1;right_pad=1;dilation=1;groups=1"}},
       square, "nn_conv1d_layer_t::load(iof_t in) geometry not set"},
      {plain("8", "8", "1"), square, "nn_conv1d_layer_t::load(iof_t in) weight of 8 x 8 does not fit"},
      {plain("8", "8", "8"), depthwise + two_rows, "nn_conv1d_layer_t::load(iof_t in) size != 1"},
  };
  for (const auto& c : cases) {
    // A new log per case keeps the line of an earlier refusal from satisfying this one's check.
    nn_test::scoped_log_t log;
    conv(c.params, c.tensors, false);
    EXPECT_TRUE(has_line_starting(*log.recorder, LOG_ERROR, c.message)) << c.message;
  }
}

// Every declared key of the convolution, positional or in "args", set to a
// value outside its range, is refused by name before anything is sized:
// unbounded paddings filled gigabytes, large dilations and strides gave
// empty or wrong output with success.
TEST_P(SequenceLayer, ConvSettingsOutsideTheirRangesAreRefusedByName) {
  // These keys are settings of their own; any other declared key is given inside "args".
  const std::vector<std::string> positional = {"isize", "size", "kernel", "stride", "padding", "dilation", "groups"};
  // Calls set_params directly, because the refusal is its return value. The expected line is
  // matched up to the first 40 characters of the value and without a closing quote, so it holds
  // whether or not a long value is logged in full.
  const auto refused = [&](const nn_params_t& params, const std::string& key, const std::string& value) {
    nn_test::scoped_log_t log;
    std::shared_ptr<nn_layer_t> layer;
    make_layer_for_level(level(), layer, 10);
    EXPECT_FALSE(layer->set_params(params)) << key << "=" << value;
    EXPECT_TRUE(has_line_starting(*log.recorder, LOG_ERROR,
                                  "nn_conv1d_layer_t: \"" + key + "\": \"" + value.substr(0, 40)))
        << key << "=" << value;
  };
  for (const numeric_setting_t& setting : kConv1dSettings) {
    const std::string key(setting.key);
    // The extra values are added just where the upper bound lies below 1e6, the smallest of them;
    // for a wider setting they could be in range and be accepted.
    std::vector<std::string> values = testing::refused_setting_values(setting);
    // The values of the reports: 4.1 GB of padding, an empty and a wrong result.
    if (setting.high < 1e6)
      for (const char* reported : {"10000000", "1000000000", "1000000"}) values.push_back(reported);
    for (const std::string& value : values) {
      if (std::find(positional.begin(), positional.end(), key) != positional.end()) {
        // The other keys hold valid values, so the refusal can come from the changed key alone.
        nn_params_t params{{"isize", "8"}, {"size", "8"},     {"kernel", "3"}, {"stride", "1"},
                           {"padding", "1"}, {"dilation", "1"}, {"groups", "1"}};
        for (auto& [k, v] : params)
          if (k == key) v = value;
        refused(params, key, value);
      } else {
        // The pair is appended to a complete, valid list, so a key such as kernel_size appears
        // twice. The refusal must name the later value, not stop at the valid first one.
        refused({{"args", "in_channels=8;out_channels=8;kernel_size=3;stride=1;left_pad=1;right_pad=1;dilation=1;"
                          "groups=1;" + key + "=" + value}},
                key, value);
      }
    }
  }
}

TEST_P(SequenceLayer, ZeroRowsGiveZeroRowsOfTheOutputWidth) {
  for (const char* name : {"bilstm_T1", "bigru_T1", "conv_ordinary"}) {
    auto net = sequence_network(level(), name);
    const float_matrix_t none = run_block(*net, float_matrix_t{}, 0);
    EXPECT_EQ(none.rows(), 0) << name;
  }
  // A matrix of no rows carries no width, so the width is asked of the layer itself: 10, which is
  // 5 for each of the two directions.
  auto layers = nn_test::read_description(level(), "bigru_T1.numpy");
  auto gru = std::dynamic_pointer_cast<nn_layer_t>(layers[0]);
  EXPECT_EQ(gru->output_size(), 10);
}

// ("type", "bi") doubles the output and the records read; only exactly "bi".
TEST_P(SequenceLayer, RecurrentDirectionsAndRecordCounts) {
  const struct {
    uint32_t type;
    int gates;
    const char* kind;
    int output_size;
    int records;
  } cases[] = {
      {2, 4, "bi", 512, 8}, {2, 4, "uni", 256, 4}, {3, 3, "bi", 512, 8}, {3, 3, "Bi", 256, 4}, {3, 3, "bi ", 256, 4},
  };
  // One direction is four records: input weight, recurrent weight and two biases, each with gates
  // * h rows or values. For the LSTM that is 4 * 256 = 1024, for the GRU 3 * 256 = 768.
  const int h = 256, in = 3;
  for (const auto& c : cases) {
    const std::string gates_in = "(" + std::to_string(c.gates * h) + ", " + std::to_string(in) + ")";
    const std::string gates_h = "(" + std::to_string(c.gates * h) + ", " + std::to_string(h) + ")";
    const std::string bias = "(" + std::to_string(c.gates * h) + ",)";
    const std::string direction = f4_record(gates_in, std::vector<float>(c.gates * h * in, 0.0f)) +
                                  f4_record(gates_h, std::vector<float>(c.gates * h * h, 0.0f)) +
                                  f4_record(bias, std::vector<float>(c.gates * h, 0.0f)) +
                                  f4_record(bias, std::vector<float>(c.gates * h, 0.0f));
    // Three directions are supplied though at most two are wanted, so a layer that reads too much
    // ends at a wrong position instead of failing at the end of the data.
    auto stream = std::make_shared<memory_reader_t>(direction + direction + direction);
    auto layer = nn_test::layer_for(level(), c.type, {{"isize", "3"}, {"size", "256"}, {"type", c.kind}});
    ASSERT_TRUE(layer->load(stream)) << c.kind;
    EXPECT_EQ(layer->output_size(), c.output_size) << c.kind;
    EXPECT_EQ(stream->position(), direction.size() * (c.records / 4)) << c.kind;
  }
}

TEST_P(SequenceLayer, RecurrentLoadRefusesRecordsOfTheWrongRank) {
  const struct {
    uint32_t type;
    int gates;
    bool bad_weight;
    const char* message;
  } cases[] = {
      {2, 4, true, "nn_lstm_layer_t::load(iof_t in) size != 2"},
      {2, 4, false, "nn_lstm_layer_t::load(iof_t in) size != 1"},
      {3, 3, true, "nn_gru_layer_t::load(iof_t in) size != 2"},
      {3, 3, false, "nn_gru_layer_t::load(iof_t in) size != 1"},
  };
  for (const auto& c : cases) {
    nn_test::scoped_log_t log;
    // With hidden size 2 this is 8 for the LSTM and 6 for the GRU. The faulty recurrent weight
    // holds as many values as the right one, g * 2, so its rank is the one thing wrong with it.
    // The first weight is good in each case, and so is the record not under test.
    const int g = c.gates * 2;
    const std::string weight_in = f4_record("(" + std::to_string(g) + ", 3)", std::vector<float>(g * 3, 0.0f));
    const std::string recurrent = c.bad_weight ? f4_record("(" + std::to_string(g * 2) + ",)", std::vector<float>(g * 2, 0.0f))
                                               : f4_record("(" + std::to_string(g) + ", 2)", std::vector<float>(g * 2, 0.0f));
    const std::string bias = c.bad_weight ? f4_record("(" + std::to_string(g) + ",)", std::vector<float>(g, 0.0f))
                                          : f4_record("(2, " + std::to_string(g) + ")", std::vector<float>(2 * g, 0.0f));
    auto layer = nn_test::layer_for(level(), c.type, {{"isize", "3"}, {"size", "2"}});
    EXPECT_FALSE(layer->load(std::make_shared<memory_reader_t>(weight_in + recurrent + bias + bias))) << c.message;
    EXPECT_TRUE(log.recorder->has(LOG_ERROR, c.message)) << c.message;
  }
}

TEST_P(SequenceLayer, RecurrentSizesComeFromTheTensorsWhenTheDescriptionHasNone) {
  const std::string tensors = f4_record("(8, 3)", std::vector<float>(24, 0.0f)) +
                              f4_record("(8, 2)", std::vector<float>(16, 0.0f)) +
                              f4_record("(8,)", std::vector<float>(8, 0.0f)) + f4_record("(8,)", std::vector<float>(8, 0.0f));
  // With no settings the sizes follow from the column counts: 3 in the input weight, 2 in the
  // recurrent one, and 4 gates * 2 = 8 rows agree. Without a "type" there is one direction, so the
  // output stays 2.
  auto layer = nn_test::layer_for(level(), 2, {});
  ASSERT_TRUE(layer->load(std::make_shared<memory_reader_t>(tensors)));
  EXPECT_EQ(layer->input_size(), 3);
  EXPECT_EQ(layer->output_size(), 2);
}

INSTANTIATE_TEST_SUITE_P(Levels, SequenceLayer, ::testing::ValuesIn(nn_test::runnable_levels()),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // The names must be unique within the suite, or GoogleTest rejects it.
                           // Every level other than 1 and 2 becomes "AVX2", so a further level
                           // needs a name of its own here.
                           return std::string(info.param == 1 ? "SSE2" : info.param == 2 ? "AVX" : "AVX2");
                         });

}  // namespace
}  // namespace sonaro
