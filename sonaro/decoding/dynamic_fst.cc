#include "sonaro/decoding/dynamic_fst.h"

namespace sonaro {

template <int Order, typename WordId, int CacheLimit>
dynamic_fst_t<Order, WordId, CacheLimit>::dynamic_fst_t(std::shared_ptr<lm_base_t> lm_)
    : lm(std::move(lm_)), state_map_(8), arcs_(8) {
  state_map_.max_load_factor(1.0f);
  arcs_.max_load_factor(1.0f);
  reset(true);
}

template <int Order, typename WordId, int CacheLimit>
int dynamic_fst_t<Order, WordId, CacheLimit>::state_id(lm_context_t context) {
  const key_t key{context.last, context.prev};
  auto it = state_map_.find(key);
  if (it != state_map_.end()) return it->second;
  const int id = static_cast<int>(states_.size());
  states_.push_back(context);
  state_map_.emplace(key, id);
  return id;
}

template <int Order, typename WordId, int CacheLimit>
fst_arc_t dynamic_fst_t<Order, WordId, CacheLimit>::arc(int state, WordId word) {
  if (arcs_.size() > static_cast<size_t>(CacheLimit)) arcs_.clear();
  const key_t key{state, static_cast<int32_t>(word)};
  auto it = arcs_.find(key);
  if (it != arcs_.end()) return it->second;
  lm_context_t next;
  int order = 0;
  const float p = lm->score(context(state), static_cast<int>(word), next, order);
  const fst_arc_t a{state_id(next), p};
  arcs_.emplace(key, a);
  return a;
}

template <int Order, typename WordId, int CacheLimit>
void dynamic_fst_t<Order, WordId, CacheLimit>::reset(bool all) {
  arcs_.clear();
  if (!all) return;
  state_map_.clear();
  states_.clear();
  state_id(kLmStartContext);
}

template class dynamic_fst_t<3, int, 16384>;

}  // namespace sonaro
