#pragma once
// Streaming multi-head self-attention with relative sinusoidal positions and
// learnt positional biases. Query t attends to the keys t - L .. t + R (L, R:
// left and right context); in chunk mode the frames are answered in chunks of
// R + 1, every frame seeing its whole chunk and the L frames before it. Rows
// whose look-ahead has not arrived stay pending, and keys and values are kept
// projected between calls, so a stream fed block by block gives the rows of
// one final call.
//
// Thread-safety: a layer runs on one thread at a time; its clones on other
// threads share only the read-only weights and, through their networks,
// positional tables that are never written once handed out.

#include <memory>
#include <string>
#include <vector>

#include "sonaro/nn/isa/nn_arch_forward_layer.h"
#include "sonaro/nn/isa/nn_attn_params.h"
#include "sonaro/nn/isa/nn_row_queue.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

class nn_attn_layer_t : public nn_arch_forward_layer_t {
 public:
  nn_attn_layer_t();

  std::string name() const override;
  // "size", "n_heads", or one "args" value "size=..;nheads=..;lctx=..;rctx=..;
  // att_type=..;name=.." (att_type "chunked_limited": chunk mode). A number
  // outside its declared range logs the refusal and answers false.
  bool set_params(const sonaro::nn_params_t& args) override;
  // "l_att_ctx", "r_att_ctx", "chunk_limited_att" (1: chunk mode); ignored
  // when the parameters came as "args". A value outside its declared range
  // throws sonaro::runtime_exception naming it, and is not taken.
  bool set_options(const sonaro::nn_params_t& options) override;
  // See attn_params_t::load; besides, a stated size other than the weights'
  // width is refused.
  bool load(sonaro::iof_t in) override;
  int input_size() const override;
  int output_size() const override;
  // Forgets pending rows, keys, values and the answered count.
  void reset() override;
  // Shares the weights; settings copied, empty state, no table.
  std::shared_ptr<sonaro::nn_layer_t> clone() const override;
  char activation() const override;  // stored only; not applied
  void set_activation(const char& id) override;
  int type_id() const override;  // 7
  bool answers_blocks_as_whole() const override;  // true: keys and pending rows carry over
  bool carries_state() const override;            // true
  void keep_state() override;
  void restore_state() override;
  // Answers the rows that can be answered (all pending ones when ctx.final,
  // after which the layer resets). Without a bound table it builds its own.
  // Throws sonaro::runtime_exception for an input of the wrong width.
  // Cost per call: O(Q * W * d) for Q answered rows and W = L + R + 1 keys
  // each (chunk mode: L + 2R + 1), whatever the utterance length.
  const dense_matrix_t& forward(const dense_matrix_t& in, sonaro::layer_forward_ctx_t& ctx) override;
  // Takes the network's positional table, or builds one (table_keys()) and
  // stores it there; a table grown during forward replaces the network's.
  const dense_matrix_t& forward_ctx(const dense_matrix_t& in, std::shared_ptr<dnet_matrix_t>& table,
                                    sonaro::layer_forward_ctx_t& ctx) override;

 private:
  void parse_args(const std::string& text);
  // Makes the bound table reach relative positions up to |p| = reach.
  void ensure_table(long reach);
  // Keys of a first table: as many as the contexts reach, at most
  // kRelPosTableKeys; a full table's 10 MB of fresh pages and sines would
  // outweigh a whole pass over a short utterance.
  long table_keys() const;
  // The projected positions for p_lo <= p <= p_hi, row p_hi - p.
  void project_positions(long p_lo, long p_hi);
  void attend_head(long head, long queries, long keys, long first_query, long p_lo, long p_hi);
  void add_masked_share(long head, long row, long keys, long first, long last, float share);

  char act = 0;
  int32_t l_att_ctx = 100;
  int32_t r_att_ctx = 100;
  bool chunk_mode = false;
  bool args_form = false;
  std::string layer_name;
  std::shared_ptr<attn_params_t> params;
  std::shared_ptr<dnet_matrix_t> table;

  // Streaming state.
  row_queue_t pending;   // input rows not yet answered
  row_queue_t keys;      // key projection of the rows entered so far (the last K kept)
  row_queue_t values;    // value projection of the same rows
  long entered = 0;      // leading pending rows already in keys and values
  long answered = 0;     // rows answered since the last reset
  long pos_lo = 1, pos_hi = 0;  // range of `positions` (empty when pos_lo > pos_hi)
  // keep_state's copy (`positions` is a cache of the table, not state).
  row_queue_t kept_pending, kept_keys, kept_values;
  long kept_entered = 0, kept_answered = 0;

  // Buffers, grown to the largest call and reused.
  dense_matrix_t positions;  // projected positions, row pos_hi - p
  dense_matrix_t qu, qv;     // queries plus the u and v biases
  dense_matrix_t scores;     // one query block x its keys: scores, then weights
  dense_matrix_t pos_scores; // one query block x the position range
  dense_matrix_t context;    // queries x d
  dense_vector_t masked_sum;
  std::vector<float> masked_shares;  // per query of a block
  dense_matrix_t output;
};

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
