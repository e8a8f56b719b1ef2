#pragma once
// One n-gram model seen as an automaton whose states (LM contexts) are made
// on demand. Transitions are cached per (state, word) in CacheLimit slots,
// sets of four ways each dropping its least recently used entry, so a full
// cache evicts one transition at a time instead of emptying at once. The
// sentence-end score is cached per state. States live until a full reset.
// The sentence-start context is always state 0. Not thread-safe: each
// decoder owns its automata.

#include <cstdint>
#include <memory>
#include <vector>

#include "sonaro/lm/lm_base.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

struct fst_arc_t {
  int32_t next = 0;
  float prob = 0.0f;  // log10 probability of the word after the state's history
};

template <int Order, typename WordId, int CacheLimit>
class dynamic_fst_t {
  static_assert(Order == 3, "states hold a two-word history");
  static_assert(CacheLimit >= 4 && (CacheLimit & (CacheLimit - 1)) == 0, "whole sets of four ways");

 public:
  explicit dynamic_fst_t(std::shared_ptr<lm_base_t> lm_);

  // Id of the context, appended when new.
  int state_id(lm_context_t context);
  const lm_context_t& context(int state) const { return states_[static_cast<size_t>(state)]; }
  // The transition by `word` from `state`, from the cache or the model.
  fst_arc_t arc(int state, WordId word);
  // The model's sentence-end score after the state's history.
  float end_score(int state);
  // false: only the caches; true: states too (the start state comes back as 0).
  void reset(bool all);
  int state_count() const { return static_cast<int>(states_.size()); }

  std::shared_ptr<lm_base_t> lm;

 private:
  static constexpr int kWays = 4;
  struct state_slot_t {
    lm_context_t context;
    int32_t id = -1;  // -1: empty
  };
  struct arc_slot_t {
    int32_t state = -1;  // -1: empty
    int32_t word = 0;
    fst_arc_t arc;
  };
  arc_slot_t* arc_set(int state, WordId word);
  size_t state_home(lm_context_t context) const;
  void grow_states();

  std::vector<state_slot_t> state_table_;  // open addressing, at most half full
  int state_shift_ = 64;
  std::vector<lm_context_t> states_;
  std::vector<float> end_scores_;  // per state, valid where end_known_ is set
  std::vector<uint8_t> end_known_;
  std::vector<arc_slot_t> arcs_;   // CacheLimit / kWays sets, most recent way first
};

using lm_fst_t = dynamic_fst_t<3, int, 16384>;

extern template class dynamic_fst_t<3, int, 16384>;

SONARO_PROFILE_END
}  // namespace sonaro
