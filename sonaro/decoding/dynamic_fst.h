#pragma once
// One n-gram model seen as an automaton whose states (LM contexts) are made
// on demand. Transitions are cached per (state, word); the cache is emptied
// whole when it passes CacheLimit entries. States live until a full reset.
// The sentence-start context is always state 0. Not thread-safe: each
// decoder owns its automata.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sonaro/lm/lm_base.h"

namespace sonaro {

struct fst_pair_hash_t {
  size_t operator()(const std::pair<int32_t, int32_t>& p) const {
    const uint32_t h = (static_cast<uint32_t>(p.first) * 1103515245u + static_cast<uint32_t>(p.second)) * 1103515245u;
    return h;
  }
};

struct fst_arc_t {
  int32_t next = 0;
  float prob = 0.0f;  // log10 probability of the word after the state's history
};

template <int Order, typename WordId, int CacheLimit>
class dynamic_fst_t {
  static_assert(Order == 3, "states hold a two-word history");

 public:
  explicit dynamic_fst_t(std::shared_ptr<lm_base_t> lm_);

  // Id of the context, appended when new.
  int state_id(lm_context_t context);
  const lm_context_t& context(int state) const { return states_[static_cast<size_t>(state)]; }
  // The transition by `word` from `state`, from the cache or the model.
  fst_arc_t arc(int state, WordId word);
  // false: only the arc cache; true: states too (the start state comes back as 0).
  void reset(bool all);
  int state_count() const { return static_cast<int>(states_.size()); }

  std::shared_ptr<lm_base_t> lm;

 private:
  using key_t = std::pair<int32_t, int32_t>;
  std::unordered_map<key_t, int32_t, fst_pair_hash_t> state_map_;
  std::vector<lm_context_t> states_;
  std::unordered_map<key_t, fst_arc_t, fst_pair_hash_t> arcs_;
};

using lm_fst_t = dynamic_fst_t<3, int, 16384>;

extern template class dynamic_fst_t<3, int, 16384>;

}  // namespace sonaro
