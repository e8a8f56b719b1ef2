#pragma once
// The word-lattice decoder ("word_lattice"): token passing over the lexical
// trees of its language models, n-gram scoring of completed words, beam and
// count pruning each frame, and a compact trace read back for hypotheses.
//
// Token and candidate lists are reserved once and trace records come from a
// pool, so a frame allocates only while the lists grow past their largest.
// Candidates are recombined as they are made, and the frame's count cut
// rises with them, so a crowded frame stores few more than it keeps.

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "sonaro/decoding/best_path_cache.h"
#include "sonaro/decoding/child_steps.h"
#include "sonaro/decoding/decoder_base.h"
#include "sonaro/decoding/decoder_lm.h"
#include "sonaro/decoding/decoder_path.h"
#include "sonaro/decoding/decoder_token.h"
#include "sonaro/decoding/frame_pool.h"
#include "sonaro/decoding/token_keys.h"
#include "sonaro/decoding/token_rank_floor.h"
#include "sonaro/decoding/token_recombiner.h"
#include "sonaro/decoding/trace_settler.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class lattice_decoder_t : public decoder_base_t {
 public:
  // Throws incorrect_use_exception for an empty list or an entry without
  // model or tree.
  explicit lattice_decoder_t(const std::vector<decoder_source_t>& sources);

  std::string name() const override { return "lattice_decoder_t"; }
  void set_params(const decoder_params_t& params) override;
  void set_lm(const std::vector<decoder_source_t>& sources) override;
  void reset() override { restart(false); }
  void restart(bool keep_context) override;
  void decode_frame(const std::vector<float>& row, int frame) override;
  rec_result_t get_result(decoder_trace_t& trace) override;
  // Appends only the frames `trace` lacks when it holds an earlier call's
  // copy, and reads the best path back only as far as it changed.
  void get_result_into(rec_result_t& result, decoder_trace_t& trace) override;
  void keep_whole_trace() override { keep_whole_trace_ = true; }
  // Frames below this one hold one token each: the one path every live
  // path goes through there.
  int settled_frames() const { return settled_; }

  const decoder_params_t& params() const { return params_; }
  const std::vector<decoder_lm_t>& lms() const { return lms_; }
  const std::vector<decoder_token_t>& tokens() const { return tokens_; }
  const decoder_trace_t& trace() const { return trace_; }
  int blank_id() const { return blank_id_; }

 protected:
#if SONARO_LEGACY
  struct single_model_t {};
  // The search over `only`, with no stop-words companion.
  lattice_decoder_t(single_model_t, const decoder_source_t& only);
#endif
  void init(const std::vector<decoder_source_t>& list);
  // Adds the stop-words companion when no base model is listed.
  static std::vector<decoder_source_t> with_filler(const std::vector<decoder_source_t>& sources);
  void append_entries(const std::vector<decoder_source_t>& sources);
  void check_row(const std::vector<float>& row) const;
  // A candidate below the beam under the frame's best so far, or below the
  // scores of max_tokens better keys, can never be kept, so it is dropped
  // before it costs a store and a recombination.
  void add_candidate(const decoder_token_t& t) {
    if (reaches_floor(t)) store(t);
  }
  // Whether t can be kept so far; raises the floor when t is the frame's best.
  bool reaches_floor(const decoder_token_t& t) {
    if (!(t.score >= floor_ && t.score > -kInf)) return false;
    if (t.score > frame_best_) raise_floor(t.score);
    return true;
  }
  // Recombines t into the candidates whatever its score. Out of line: most
  // candidates never get here, and the loops that make them stay small.
  void store(const decoder_token_t& t);
  // Recombines t through the table. Kept out of store and store_keyed: its
  // probe loop would make every keyed store save and restore registers.
  [[gnu::noinline]] void offer(const decoder_token_t& t);
  // The acoustic step's store: only the tokens' own keys can meet twice,
  // and, with several entries, the root's children (their roots' states
  // turn into each entry's start state).
  void store_keyed(const decoder_token_t& t);
  bool is_root_child(const decoder_token_t& t) const;
  // Recombines t, which has tokens_[token]'s key, into the candidates.
  void hold(size_t token, const decoder_token_t& t);
  // Stores t, whose key no other candidate of the frame has, without a
  // recombination slot.
  void store_unique(const decoder_token_t& t) {
    recombiner_.append(candidates_, t);
    note_stored(-kInf, t.score);
  }
  // A two-step search's second step: t passes on unchanged, untested. The
  // step's other candidates all sit at the root, and the tokens' keys are
  // distinct: only those at the root can meet another.
  void pass_on(const decoder_token_t& t) {
    const decoder_token_t same{t.node, t.state, t.score, -1, t.back, t.symbol, t.lm_index};
    if (t.node == 0) {
      store(same);
    } else {
      store_unique(same);
    }
  }
  void note_stored(float from, float to) {
    if (to > stored_best_) stored_best_ = to;
    if (rank_.note(from, to)) {
      rank_floor_ = rank_.floor();
      floor_ = std::max(floor_, rank_floor_);
    }
  }
  void raise_floor(float best) {
    frame_best_ = best;
    floor_ = std::max({threshold_, best - params_.beam, rank_floor_});
  }
  // Empties the candidates; every token is sure to add one scoring at least
  // t.score + step, which sets the floor from the start.
  void begin_candidates(float step);
  // Starts a row: its best score bounds every subword step.
  void bound_row(const std::vector<float>& row);
  // The token staying at its node: on the blank, or repeating its symbol
  // (loop_first: the repeat wins a tie).
  decoder_token_t stay(const decoder_token_t& t, float blank_score, bool loop_first,
                       const std::vector<float>& row) const;
  void add_stay(const decoder_token_t& t, float blank_score, bool loop_first, const std::vector<float>& row) {
    add_candidate(stay(t, blank_score, loop_first, row));
  }
  void prefetch_ahead(size_t i) const;
  // A later token's node only, for a pass that reads no children.
  void prefetch_node(size_t i) const {
    constexpr size_t kAhead = 16;
    if (i + kAhead < tokens_.size()) {
      const decoder_token_t& t = tokens_[i + kAhead];
      __builtin_prefetch(&lms_[static_cast<size_t>(t.lm_index)].lextree->nodes[static_cast<size_t>(t.node)]);
    }
  }
  int entry_state(const decoder_token_t& t, int entry);
  // Subword steps below t's node in entry's tree.
  void expand_children(const decoder_token_t& t, int entry, const std::vector<float>& row);
  // Writes the steps of `count` children into `steps`; returns the best
  // that is not NaN, -inf when none.
  float fill_steps(const lextree_node_t* children, int count, const std::vector<float>& row, float* steps) const;
  // The children of `parent` whose step + base reaches the floor, in order.
  void scan_steps(const decoder_token_t& t, int entry, int state, float base, const lextree_node_t& parent,
                  const float* steps);
  void add_child(const decoder_token_t& t, int entry, int state, float score, int child) {
    if (score >= floor_ && score > -kInf) {
      const lextree_node_t& c = lms_[static_cast<size_t>(entry)].lextree->nodes[static_cast<size_t>(child)];
      add_candidate({child, state, score, -1, t.back, static_cast<int16_t>(c.symbol), static_cast<int16_t>(entry)});
    }
  }
  // The steps out of the root, best first: every token there takes them
  // until they fall below the floor.
  void expand_root(const decoder_token_t& t, int entry, int state, float base, const std::vector<float>& row);
  // False when a sentence end scoring base + lm_scale * its log-probability
  // cannot reach the floor, told without looking the probability up.
  bool end_may_reach(const decoder_lm_t& e, float base) const {
    const lm_base_t& lm = *e.fst->lm;
    return !(params_.lm_scale >= 0.0f && base + params_.lm_scale * lm.score_bound(lm.final_word_id()) < floor_);
  }
  // Word end at t's node into the root: (p - w) * scale + t.score + extra + word penalty.
  void word_end(const decoder_token_t& t, int entry, float extra);
  // One frame's candidates: every token stays, takes its subword steps and
  // its word and sentence ends.
  void word_candidates(const std::vector<float>& row);
  // The two-step searches' first step: every token stays or takes its
  // subword steps, no word ends; pruned into an acoustic trace frame.
  void acoustic_step(const std::vector<float>& row, int frame);
  void acoustic_candidates(const std::vector<float>& row);
  using candidates_fn = void (lattice_decoder_t::*)(const std::vector<float>&);
  // When `step` left no candidate: makes them again without the previous
  // frame's threshold, or passes the tokens on unchanged when even that
  // leaves none, so that no frame empties the token list.
  [[gnu::cold]] [[gnu::noinline]] void outlive_collapse(candidates_fn step, const std::vector<float>& row);
  // Prunes the candidates into a new trace frame; restarts from the root
  // when nothing survives.
  void prune_tokens(const std::vector<float>& row, int frame, bool acoustic);
  // Drops the trace's tokens no path can come back to; `copy` is the copy
  // of the trace about to be brought up to date.
  void settle_trace(const decoder_trace_t& copy);
  // Keeps the `count` best-scoring candidates.
  void keep_best(size_t count);
  // The same, told the lowest and highest candidate scores.
  void keep_best(size_t count, float lo, float hi);
  // The count-th best candidate score, lo and hi being the lowest and highest;
  // count is at least 1 and below the number of candidates. `above` gets how
  // many score higher.
  float count_th_best(size_t count, float lo, float hi, size_t& above);
  std::vector<decoder_path_t> backtrace_paths() const;
  // The frame a word boundary is reported at: the trace position here.
  virtual int word_frame(int position, int /*number*/) const { return position; }
  rec_hypo_t make_hypothesis(const decoder_path_t& path) const;
  // The word of a path's word end, unless it belongs to a stop-word model or
  // is "</s>"; its text and a blank go to `text`.
  void append_word(const path_word_t& pw, std::vector<rec_word_t>& words, std::string& text) const;
#if SONARO_LEGACY
  // Whether a stop-words entry follows the last word among path[0, end).
  bool stop_entry_before(const std::vector<path_word_t>& path, size_t end) const;
#endif
  std::vector<rec_hypo_t> all_hypotheses() const;
  void share_trace(decoder_trace_t& trace);
  // Brings the best hypothesis up to date and writes it into `h`.
  void best_hypothesis(rec_hypo_t& h);
  void forget_best();
  void push_start_token();

  static constexpr float kInf = std::numeric_limits<float>::infinity();

  std::vector<decoder_lm_t> lms_;
  int old_count_ = 0;
  std::vector<decoder_token_t> tokens_;
  std::vector<decoder_token_t> candidates_;
  decoder_trace_t trace_;
  token_recombiner_t recombiner_;
  token_keys_t token_keys_;  // of tokens_, while keyed_
  bool keyed_ = false;       // candidates are stored through token_keys_
  frame_pool_t frame_pool_;
  // Settling the trace: off while a later processor reads every token.
  static constexpr int kSettleEvery = 32;  // frames between looks, at least
  bool keep_whole_trace_ = false;
  trace_settler_t settler_;
  int settled_ = 0;
  size_t next_settle_ = kSettleEvery;
  uint64_t trace_source_ = 0;  // tells our copies of this utterance's trace
  int shared_last_ = -1;       // the trace position of the paths last handed out
  std::vector<int> shared_tokens_;
  std::vector<trace_settler_t::root_t> roots_;  // scratch
  decoder_params_t params_;
  float raw_best_ = -kInf;
  float threshold_ = -kInf;
  float frame_best_ = -kInf;  // best candidate of the frame being expanded
  float floor_ = -kInf;       // candidates below it are dropped
  float rank_floor_ = -kInf;  // below max_tokens better keys
  float stored_best_ = -kInf; // best candidate stored in the frame
  token_rank_floor_t rank_;
  float row_max_ = kInf;
  struct root_step_t {
    float step;  // weight * lm_scale + the row's score
    int32_t node;
    int16_t symbol;
  };
  struct root_steps_t {
    std::vector<root_step_t> steps;
    std::vector<uint64_t> keys;  // sorting scratch
    bool ready = false;  // sorted for the current row
  };
  std::vector<root_steps_t> root_steps_;  // per entry
  child_steps_t child_steps_;
  std::vector<float> cut_scores_;
  int start_state_ = 0;
  int blank_id_ = 0;
  int eos_id_ = -1;
  int max_symbol_ = 0;  // largest symbol any tree or the blank uses

  // The best path as last read back, and its hypothesis: words of stop
  // models and "</s>" left out, each text followed by a blank, and per path
  // word how many words and characters come before it.
  best_path_cache_t best_path_;
  best_path_cache_t::word_frame_fn word_frame_fn_;
  std::vector<rec_word_t> best_words_;
  std::string best_text_;
  std::vector<size_t> words_before_{0};
  std::vector<size_t> text_before_{0};
  // The revision stamp of the last best hypothesis handed out.
  uint64_t best_stamp_ = 0;
};

SONARO_PROFILE_END
}  // namespace sonaro
