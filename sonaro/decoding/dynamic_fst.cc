/*
 * Numbers LM contexts densely and remembers the scores asked of the model. A missed transition is
 * scored by the LM, and the context it leads to gets its id from an open-addressing table. That id
 * indexes the parallel state arrays and is what cached arcs store, so states may be dropped only
 * together with the arcs.
 */
#include "sonaro/decoding/dynamic_fst.h"

#include <algorithm>
#include <bit>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

template <int Order, typename WordId, int CacheLimit>
dynamic_fst_t<Order, WordId, CacheLimit>::dynamic_fst_t(std::shared_ptr<lm_base_t> lm_)
    : lm(std::move(lm_)), arcs_(static_cast<size_t>(CacheLimit)) {
  reset(true);
}

template <int Order, typename WordId, int CacheLimit>
size_t dynamic_fst_t<Order, WordId, CacheLimit>::state_home(lm_context_t context) const {
  const uint64_t key =
      (static_cast<uint64_t>(static_cast<uint32_t>(context.last)) << 32) | static_cast<uint32_t>(context.prev);
  // 64 slots give a shift of 58, so the top six bits pick the slot. The initial shift of 64 would
  // be undefined, so the table must have grown first.
  return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> state_shift_);
}

template <int Order, typename WordId, int CacheLimit>
void dynamic_fst_t<Order, WordId, CacheLimit>::grow_states() {
  const size_t size = std::max<size_t>(64, 2 * state_table_.size());
  state_table_.assign(size, state_slot_t{});
  state_shift_ = 64 - std::countr_zero(size);
  const size_t mask = size - 1;
  // Ids stay as they were, so cached arcs and tokens holding them remain valid.
  for (size_t i = 0; i < states_.size(); ++i) {
    size_t h = state_home(states_[i]);
    while (state_table_[h].id >= 0) h = (h + 1) & mask;
    state_table_[h] = {states_[i], static_cast<int32_t>(i)};
  }
}

template <int Order, typename WordId, int CacheLimit>
int dynamic_fst_t<Order, WordId, CacheLimit>::state_id(lm_context_t context) {
  // Growing before the probe guarantees an empty slot to end it: 64 slots hold 32 states, and the
  // next call doubles them.
  if (2 * (states_.size() + 1) > state_table_.size()) grow_states();
  const size_t mask = state_table_.size() - 1;
  for (size_t h = state_home(context);; h = (h + 1) & mask) {
    state_slot_t& s = state_table_[h];
    if (s.id < 0) {
      s = {context, static_cast<int32_t>(states_.size())};
      break;
    }
    if (s.context.last == context.last && s.context.prev == context.prev) return s.id;
  }
  const int id = static_cast<int>(states_.size());
  states_.push_back(context);
  end_scores_.push_back(0.0f);
  end_known_.push_back(0);
  return id;
}

template <int Order, typename WordId, int CacheLimit>
typename dynamic_fst_t<Order, WordId, CacheLimit>::arc_slot_t* dynamic_fst_t<Order, WordId, CacheLimit>::arc_set(
    int state, WordId word) {
  constexpr int kSetBits = std::countr_zero(static_cast<unsigned>(CacheLimit / kWays));
  const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(state)) << 32) | static_cast<uint32_t>(word);
  // A single set would need a shift by 64, which is undefined. With 4096 sets the top 12 bits
  // choose.
  const size_t set = kSetBits == 0 ? 0 : static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - kSetBits));
  return &arcs_[set * kWays];
}

template <int Order, typename WordId, int CacheLimit>
fst_arc_t dynamic_fst_t<Order, WordId, CacheLimit>::arc(int state, WordId word) {
  arc_slot_t* ways = arc_set(state, word);
  const int32_t w = static_cast<int32_t>(word);
  for (int k = 0; k < kWays; ++k) {
    if (ways[k].state == state && ways[k].word == w) {
      const arc_slot_t hit = ways[k];
      // A hit at way 2 moves ways 0 and 1 down one and leaves way 3, hence the copy taken first.
      std::copy_backward(ways, ways + k, ways + k + 1);
      ways[0] = hit;
      return hit.arc;
    }
  }
  lm_context_t next;
  int order = 0;
  const float p = lm->score(context(state), static_cast<int>(word), next, order);
  // May reallocate the states, so the reference passed to the model must be finished with by now.
  const fst_arc_t a{state_id(next), p};
  std::copy_backward(ways, ways + kWays - 1, ways + kWays);
  ways[0] = {state, w, a};
  return a;
}

template <int Order, typename WordId, int CacheLimit>
float dynamic_fst_t<Order, WordId, CacheLimit>::end_score(int state) {
  const auto s = static_cast<size_t>(state);
  if (!end_known_[s]) {
    int order = 0;
    end_scores_[s] = lm->end_score(states_[s], order);
    end_known_[s] = 1;
  }
  return end_scores_[s];
}

template <int Order, typename WordId, int CacheLimit>
void dynamic_fst_t<Order, WordId, CacheLimit>::reset(bool all) {
  std::fill(arcs_.begin(), arcs_.end(), arc_slot_t{});
  std::fill(end_known_.begin(), end_known_.end(), 0);
  // Tokens kept across a partial reset still hold valid state ids.
  if (!all) return;
  std::fill(state_table_.begin(), state_table_.end(), state_slot_t{});
  states_.clear();
  end_scores_.clear();
  end_known_.clear();
  // Must come first after clearing, to get id 0.
  state_id(kLmStartContext);
}

template class dynamic_fst_t<3, int, 16384>;

SONARO_PROFILE_END
}  // namespace sonaro
