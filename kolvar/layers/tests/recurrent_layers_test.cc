// LSTMCell, GRUCell, LSTM and GRU against nn.LSTMCell, nn.GRUCell and
// multi-layer nn.LSTM / nn.GRU (batch_first); data from
// tools/kolvar/make_layer_fixtures.py.

#include <gtest/gtest.h>

#include "kolvar/io/tts_exception.h"
#include "kolvar/layers/gru.h"
#include "kolvar/layers/gru_cell.h"
#include "kolvar/layers/lstm.h"
#include "kolvar/layers/lstm_cell.h"
#include "layer_fixture.h"

namespace tts::layers {
namespace {

using testing::expect_near;
using testing::load_fixture;
using testing::to_matrix;
using testing::to_vector;

// The element count is the product of the dimensions, so {24, 10} gives 240 values and a zero
// dimension gives none. It is computed before shape is moved into the tensor.
io::Tensor filled(std::vector<int64_t> shape, float value) {
  int64_t n = 1;
  for (int64_t d : shape) n *= d;
  return {std::vector<float>(n, value), std::move(shape)};
}

// Every tensor a cell of `gates` gates needs, all set to `value`.
void add_cell(std::unordered_map<std::string, io::Tensor>& map, const std::string& prefix,
              const std::string& suffix, int gates, int input, int hidden, float value) {
  // PyTorch stacks the gates of a cell along the rows of one matrix, so gates multiplies the
  // hidden size. With 4 gates, 3 inputs and 2 hidden units, weight_ih is 8 x 3, weight_hh is 8 x 2
  // and each bias has 8 values. The suffix follows the name because stacked layers are called
  // weight_ih_l0 and the like.
  map[prefix + "weight_ih" + suffix] = filled({gates * hidden, input}, value);
  map[prefix + "bias_ih" + suffix] = filled({gates * hidden}, value);
  map[prefix + "weight_hh" + suffix] = filled({gates * hidden, hidden}, value);
  map[prefix + "bias_hh" + suffix] = filled({gates * hidden}, value);
}

TEST(LSTMCellTest, MatchesTorch) {
  io::ParameterDict dict = load_fixture("lstm_cell");
  LSTMCell cell(5, 7);
  cell.load(dict, "layer.");
  const auto [h, c] = cell.forward(to_vector(dict.get("x")), to_vector(dict.get("h")), to_vector(dict.get("c")));
  expect_near(h, to_vector(dict.get("h_out")));
  expect_near(c, to_vector(dict.get("c_out")));
  // The fixture keeps weights and reference vectors in one dictionary, so this belongs after the
  // load and the lookups above. A weight that the loader skipped would make it fail.
  EXPECT_TRUE(dict.all_used());
}

TEST(GRUCellTest, MatchesTorch) {
  io::ParameterDict dict = load_fixture("gru_cell");
  GRUCell cell(5, 7);
  cell.load(dict, "layer.");
  expect_near(cell.forward(to_vector(dict.get("x")), to_vector(dict.get("h"))), to_vector(dict.get("h_out")));
  EXPECT_TRUE(dict.all_used());
}

// With all weights and biases zero, each gate is sigmoid(0) = 0.5 and each candidate is tanh(0) =
// 0, whatever x holds. The results then follow by hand from the previous state, with no fixture
// needed.
TEST(RecurrentCellTest, ZeroWeights) {
  std::unordered_map<std::string, io::Tensor> map;
  add_cell(map, "lstm.", "", 4, 3, 2, 0.0f);
  add_cell(map, "gru.", "", 3, 3, 2, 0.0f);
  io::ParameterDict dict(std::move(map));
  LSTMCell lstm(3, 2);
  GRUCell gru(3, 2);
  lstm.load(dict, "lstm.");
  gru.load(dict, "gru.");
  Vector x(3), h(2), c(2);
  x << 1, -2, 3;
  h << 0.5f, -4;
  c << 2, -1;
  const auto [h1, c1] = lstm.forward(x, h, c);
  for (int i = 0; i < 2; ++i) {
    // Half the old cell state is kept and half of a zero candidate is added: c = 2 gives 1 and c =
    // -1 gives -0.5. The output gate then halves tanh of that new state.
    EXPECT_FLOAT_EQ(c1[i], 0.5f * c[i]);
    EXPECT_FLOAT_EQ(h1[i], 0.5f * std::tanh(0.5f * c[i]));
  }
  // The update gate mixes half the old state with half of a zero candidate, so h = (0.5, -4)
  // becomes (0.25, -2).
  expect_near(gru.forward(x, h), 0.5f * h, 1e-7f);
  const auto [zh, zc] = lstm.zero_state();
  EXPECT_EQ(zh, Vector::Zero(2));
  EXPECT_EQ(zc, Vector::Zero(2));
  EXPECT_EQ(gru.zero_state(), Vector::Zero(2));
  // Wrong widths must be refused: here x has 4 values where the cell takes 3, and below h has 3
  // where it takes 2.
  EXPECT_THROW(lstm.forward(Vector::Zero(4), h, c), std::invalid_argument);
  EXPECT_THROW(gru.forward(x, Vector::Zero(3)), std::invalid_argument);
}

TEST(LSTMTest, MatchesTorch) {
  struct Case { const char* name; int input, hidden, layers; bool bidirectional; };
  for (const Case& c : {Case{"lstm_bidirectional", 10, 8, 2, true}, Case{"lstm_unidirectional", 4, 5, 2, false}}) {
    SCOPED_TRACE(c.name);
    io::ParameterDict dict = load_fixture(c.name);
    LSTM lstm(c.input, c.hidden, c.layers, c.bidirectional);
    lstm.load(dict, "layer.");
    const auto [out, h, cell] = lstm.forward(to_matrix(dict.get("input")));
    expect_near(out, to_matrix(dict.get("output")));
    // The final states have one row per layer and direction: 4 x 8 for the bidirectional case and
    // 2 x 5 for the other. The output covers only the last layer, with both directions side by
    // side.
    expect_near(h, to_matrix(dict.get("h_n")));
    expect_near(cell, to_matrix(dict.get("c_n")));
    EXPECT_TRUE(dict.all_used());
  }
}

TEST(GRUTest, MatchesTorch) {
  struct Case { const char* name; int input, hidden, layers; bool bidirectional; };
  for (const Case& c : {Case{"gru_bidirectional", 10, 8, 2, true}, Case{"gru_unidirectional", 4, 5, 2, false}}) {
    SCOPED_TRACE(c.name);
    io::ParameterDict dict = load_fixture(c.name);
    GRU gru(c.input, c.hidden, c.layers, c.bidirectional);
    gru.load(dict, "layer.");
    // A GRU carries no separate cell state, so there is one final state to compare.
    const auto [out, h] = gru.forward(to_matrix(dict.get("input")));
    expect_near(out, to_matrix(dict.get("output")));
    expect_near(h, to_matrix(dict.get("h_n")));
    EXPECT_TRUE(dict.all_used());
  }
}

TEST(LSTMTest, EmptyAndOneFrameSequences) {
  io::ParameterDict dict = load_fixture("lstm_bidirectional");
  LSTM lstm(10, 8, 2, true);
  lstm.load(dict, "layer.");
  // With no frames the output keeps its width of 2 x 8 = 16, and the final states stay at their
  // initial zeros, one row for each of 2 layers x 2 directions.
  const auto [empty, h0, c0] = lstm.forward(Matrix(0, 10));
  EXPECT_EQ(empty.rows(), 0);
  EXPECT_EQ(empty.cols(), 16);
  EXPECT_EQ(h0, Matrix::Zero(4, 8));
  EXPECT_EQ(c0, Matrix::Zero(4, 8));
  const Matrix frame = to_matrix(dict.get("input")).topRows(1);
  const auto [out, h, c] = lstm.forward(frame);
  // State rows go layer by layer, forward before reverse, so rows 2 and 3 belong to the last
  // layer. With a single frame, each direction's only output is also its final state, which is why
  // exact equality holds.
  EXPECT_EQ(out.row(0).head(8), h.row(2));
  EXPECT_EQ(out.row(0).tail(8), h.row(3));
  EXPECT_THROW(lstm.forward(Matrix::Zero(3, 9)), std::invalid_argument);
}

TEST(GRUTest, ReversedInputSwapsHalvesWhenDirectionsShareWeights) {
  // One weight set for both directions: only the reading order differs.
  io::ParameterDict fixture = load_fixture("gru_cell");
  std::unordered_map<std::string, io::Tensor> map;
  for (const char* name : {"weight_ih", "bias_ih", "weight_hh", "bias_hh"}) {
    // The single-cell weights are stored under both the forward and the reverse name. The GRU
    // below must therefore have the cell's sizes, 5 inputs and 7 hidden units.
    const io::Tensor& t = fixture.get(std::string("layer.") + name);
    map[std::string("g.") + name + "_l0"] = t;
    map[std::string("g.") + name + "_l0_reverse"] = t;
  }
  io::ParameterDict dict(std::move(map));
  GRU gru(5, 7, 1, true);
  gru.load(dict, "g.");
  Matrix x(4, 5);
  // The frames must differ from one another, or reversing them would prove nothing.
  for (int i = 0; i < x.size(); ++i) x.data()[i] = std::sin(0.7f * i);
  const Matrix reversed = x.colwise().reverse();
  const Matrix a = std::get<0>(gru.forward(x));
  const Matrix b = std::get<0>(gru.forward(reversed));
  // The forward pass over the reversed frames reads them in the order of the backward pass over x.
  // Row 0 of b's left half has seen only x's row 3, as has row 3 of a's right half, hence the flip
  // of rows. The tolerance is tighter than the default because both sides come from the same code.
  expect_near(b.leftCols(7), a.rightCols(7).colwise().reverse(), 1e-6f);
  expect_near(b.rightCols(7), a.leftCols(7).colwise().reverse(), 1e-6f);
}

TEST(RecurrentLoadTest, LayerWidthsAndNameOrder) {
  // Layer 1 of a bidirectional stack takes 2 x hidden inputs.
  std::unordered_map<std::string, io::Tensor> map;
  for (const char* dir : {"", "_reverse"}) {
    // For a GRU of 3 gates this makes weight_ih 24 x 10 in layer 0 and 24 x 16 in layer 1, as
    // layer 1 reads both directions of 8.
    add_cell(map, "rnn.", std::string("_l0") + dir, 3, 10, 8, 0.1f);
    add_cell(map, "rnn.", std::string("_l1") + dir, 3, 16, 8, 0.1f);
  }
  {
    // Built from map without moving it, because the blocks below start from the same tensors.
    io::ParameterDict dict(map);
    GRU gru(10, 8, 2, true);
    gru.load(dict, "rnn.");
    EXPECT_TRUE(dict.all_used());
  }
  {
    auto wrong = map;
    // This is the width of layer 0; the loader must insist on 24 x 16 for the reverse direction of
    // layer 1 too.
    wrong["rnn.weight_ih_l1_reverse"] = filled({24, 10}, 0.1f);
    io::ParameterDict dict(std::move(wrong));
    GRU gru(10, 8, 2, true);
    EXPECT_THROW(gru.load(dict, "rnn."), TTSException);
  }
  {
    // Forward names of every layer are bound before any reverse name: with
    // a reverse tensor missing, all forward tensors are already taken.
    auto missing = map;
    missing.erase("rnn.bias_hh_l0_reverse");
    io::ParameterDict dict(std::move(missing));
    GRU gru(10, 8, 2, true);
    try {
      gru.load(dict, "rnn.");
      ADD_FAILURE() << "no exception";
    } catch (const TTSException& e) {
      EXPECT_STREQ(e.what(), "Parameter not found.");
    }
    // These marks cover the reverse tensors that the aborted load may have left untaken; the
    // erased one needs none. Only a forward tensor can still be unused after them: had layer 0's
    // reverse names come before layer 1's forward names, the _l1 tensors would fail the check.
    dict.mark_used("rnn.weight_ih_l0_reverse");
    dict.mark_used("rnn.bias_ih_l0_reverse");
    dict.mark_used("rnn.weight_hh_l0_reverse");
    for (const char* n : {"weight_ih", "bias_ih", "weight_hh", "bias_hh"}) dict.mark_used(std::string("rnn.") + n + "_l1_reverse");
    EXPECT_TRUE(dict.all_used());
  }
  {
    std::unordered_map<std::string, io::Tensor> lstm_map;
    add_cell(lstm_map, "", "_l0", 4, 10, 8, 0.1f);
    // With one direction, layer 1 reads just the 8 outputs of layer 0, not 16.
    add_cell(lstm_map, "", "_l1", 4, 8, 8, 0.1f);
    io::ParameterDict dict(std::move(lstm_map));
    LSTM lstm(10, 8, 2, false);
    lstm.load(dict, "");
    EXPECT_TRUE(dict.all_used());
    const auto [h, c] = lstm.zero_state();
    // Two layers in one direction give two state rows.
    EXPECT_EQ(h.rows(), 2);
    EXPECT_EQ(c.cols(), 8);
  }
}

}  // namespace
}  // namespace tts::layers
