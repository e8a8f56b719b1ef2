#include "sonaro/decoding/lattice_decoder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <functional>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "sonaro/core/copy_over.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/profile.h"
#include "sonaro/core/word_visits.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

namespace {

constexpr size_t kReserve = 1 << 14;
// Nodes with fewer children are scored directly: holding their steps would
// cost more than it saves.
constexpr int kSharedChildren = 8;

// Tells the traces of every decoder and utterance apart.
uint64_t next_trace_source() {
  static std::atomic<uint64_t> sources{0};
  return ++sources;
}

void check_entry(const decoder_source_t& s) {
  if (!s.lm || !s.lextree || s.lextree->nodes.empty()) {
    throw incorrect_use_exception("Decoder LM component has no language model or lexical tree");
  }
}

}  // namespace

lattice_decoder_t::lattice_decoder_t(const std::vector<decoder_source_t>& sources) {
  const std::vector<decoder_source_t> list = with_filler(sources);
  init(list);
}

#if SONARO_LEGACY
lattice_decoder_t::lattice_decoder_t(single_model_t, const decoder_source_t& only) {
  check_entry(only);
  init({only});
}
#endif

void lattice_decoder_t::init(const std::vector<decoder_source_t>& list) {
  append_entries(list);
  const decoder_source_t& first = list.front();
  blank_id_ = first.dict ? first.dict->pad_id() : 0;
  eos_id_ = first.lm ? first.lm->word_id("</s>") : -1;
  max_symbol_ = std::max(max_symbol_, blank_id_);
  start_state_ = lms_.front().fst->state_id(kLmStartContext);
  tokens_.reserve(kReserve);
  candidates_.reserve(kReserve);
  word_frame_fn_ = [this](int position, int number) { return word_frame(position, number); };
  trace_source_ = next_trace_source();
}

std::vector<decoder_source_t> lattice_decoder_t::with_filler(const std::vector<decoder_source_t>& sources) {
  if (sources.empty()) throw incorrect_use_exception("Can't create decoder without LM component");
  std::vector<decoder_source_t> list = sources;
  const bool has_base = std::any_of(list.begin(), list.end(), [](const auto& s) { return s.kind == LM_KIND_BASE; });
  if (!has_base) {
    if (list.front().stop) {
      list.push_back(*list.front().stop);
    } else {
      SONARO_LOG(LOG_INFO) << "WARNING stop words not found for additional words";
    }
  }
  for (const auto& s : list) check_entry(s);
  return list;
}

void lattice_decoder_t::append_entries(const std::vector<decoder_source_t>& sources) {
  for (const auto& s : sources) {
    lms_.push_back({std::make_shared<lm_fst_t>(s.lm), s.lextree, s.kind});
    for (const auto& n : s.lextree->nodes) max_symbol_ = std::max(max_symbol_, n.symbol);
  }
}

void lattice_decoder_t::set_params(const decoder_params_t& params) {
  if (params.max_tokens > 32767) {
    throw incorrect_use_exception("Decoder max tokens " + std::to_string(params.max_tokens) +
                                  " above 32767: trace records index tokens with 16 bits");
  }
  params_ = params;
}

void lattice_decoder_t::set_lm(const std::vector<decoder_source_t>& sources) {
  const std::vector<decoder_source_t> list = with_filler(sources);
  old_count_ = static_cast<int>(lms_.size());
  append_entries(list);
  SONARO_LOG(LOG_INFO) << "LM: soft changing lm mode is on - " << old_count_ << "->" << lms_.size();
}

void lattice_decoder_t::push_start_token() {
  start_state_ = lms_.front().fst->state_id(kLmStartContext);
  tokens_.push_back({0, start_state_, 0.0f, -1, 0, -1, 0});
}

void lattice_decoder_t::restart(bool keep_context) {
  if (old_count_ > 0) {
    lms_.erase(lms_.begin(), lms_.begin() + old_count_);
    keep_context = false;
    SONARO_LOG(LOG_INFO) << "LM: soft changing lm mode is off - " << lms_.size();
    old_count_ = 0;
  }
  if (keep_context && !tokens_.empty()) {
    for (auto& e : lms_) e.fst->reset(false);
    auto end = std::remove_if(tokens_.begin(), tokens_.end(), [](const auto& t) { return t.node != 0; });
    tokens_.erase(end, tokens_.end());
    for (auto& t : tokens_) {
      t.word = -1;
      t.back = 0;
      t.symbol = -1;
    }
  } else {
    for (auto& e : lms_) e.fst->reset(true);
    tokens_.clear();
  }
  if (tokens_.empty()) push_start_token();
  raw_best_ = -kInf;
  threshold_ = -kInf;
  frame_pool_.give_back(trace_.frames);
  trace_source_ = next_trace_source();
  settled_ = 0;
  next_settle_ = kSettleEvery;
  shared_last_ = -1;
  shared_tokens_.clear();
  forget_best();
  trace_.last_frame = -1;
  trace_.best_token = -1;
  trace_.final_tokens.clear();
}

void lattice_decoder_t::check_row(const std::vector<float>& row) const {
  if (row.size() <= static_cast<size_t>(max_symbol_)) {
    throw incorrect_use_exception("Decoder row of " + std::to_string(row.size()) + " scores is too short for symbol " +
                                  std::to_string(max_symbol_));
  }
}

int lattice_decoder_t::entry_state(const decoder_token_t& t, int entry) {
  return entry == t.lm_index ? t.state : lms_[static_cast<size_t>(entry)].fst->state_id(kLmStartContext);
}

void lattice_decoder_t::expand_children(const decoder_token_t& t, int entry, const std::vector<float>& row) {
  const decoder_lm_t& e = lms_[static_cast<size_t>(entry)];
  const auto& nodes = e.lextree->nodes;
  const lextree_node_t& n = nodes[static_cast<size_t>(t.node)];
  const int state = entry_state(t, entry);
  const float w = t.node == 0 ? 0.0f : n.weight;
  const float base = t.score - params_.lm_scale * w + (e.kind == LM_KIND_ADD ? params_.add_dict_boost : 0.0f);
  if (t.node == 0) {
    expand_root(t, entry, state, base, row);
    return;
  }
  // No child can beat the floor when the best step out of the node cannot:
  // the tree's weights never grow from a node to its children. The margin
  // covers a rounding the compiler may do otherwise below.
  if (params_.lm_scale >= 0.0f) {
    const float top = n.weight * params_.lm_scale + row_max_ + base;
    if (top + 1e-4f * (1.0f + std::fabs(top)) < floor_) return;
  }
  const int end = n.first_child + n.child_count;
  if (n.child_count < kSharedChildren) {
    for (int ci = n.first_child; ci < end; ++ci) {
      const lextree_node_t& c = nodes[static_cast<size_t>(ci)];
      add_child(t, entry, state, c.weight * params_.lm_scale + row[static_cast<size_t>(c.symbol)] + base, ci);
    }
    return;
  }
  if (const child_steps_t::span_t* held = child_steps_.find(entry, t.node)) {
    if (held->best + base < floor_) return;
    scan_steps(t, entry, state, base, n, child_steps_.steps(*held));
    return;
  }
  child_steps_t::span_t& made = child_steps_.add(entry, t.node, n.child_count);
  float* steps = child_steps_.steps(made);
  made.best = fill_steps(&nodes[static_cast<size_t>(n.first_child)], n.child_count, row, steps);
  // Scored apart from the floor tests, the steps make a tight loop; the
  // scan then tests four at a time, most nodes' best failing it outright.
  if (made.best + base < floor_) return;
  scan_steps(t, entry, state, base, n, steps);
}

float lattice_decoder_t::fill_steps(const lextree_node_t* children, int count, const std::vector<float>& row,
                                    float* steps) const {
  const float scale = params_.lm_scale;
  const auto step_of = [&](int i) { return children[i].weight * scale + row[static_cast<size_t>(children[i].symbol)]; };
  // Two running maxima halve the chain of dependent comparisons. Of the
  // zeros the winner's sign may differ, which no floor test can tell.
  float best_even = -kInf, best_odd = -kInf;
  int i = 0;
  for (; i + 2 <= count; i += 2) {
    const float even = step_of(i), odd = step_of(i + 1);
    steps[i] = even;
    steps[i + 1] = odd;
    if (even > best_even) best_even = even;
    if (odd > best_odd) best_odd = odd;
  }
  if (i < count) {
    steps[i] = step_of(i);
    if (steps[i] > best_even) best_even = steps[i];
  }
  return best_odd > best_even ? best_odd : best_even;
}

void lattice_decoder_t::scan_steps(const decoder_token_t& t, int entry, int state, float base,
                                   const lextree_node_t& parent, const float* steps) {
  const int count = parent.child_count;
  int i = 0;
#if defined(__SSE2__)
  // Four children a test; the floor may rise inside a group, which
  // add_child checks again.
  const __m128 shift = _mm_set1_ps(base);
  for (; i + 4 <= count; i += 4) {
    const __m128 scores = _mm_add_ps(_mm_loadu_ps(steps + i), shift);
    unsigned hits = static_cast<unsigned>(_mm_movemask_ps(_mm_cmpge_ps(scores, _mm_set1_ps(floor_))));
    while (hits != 0) {
      const int k = i + std::countr_zero(hits);
      hits &= hits - 1;
      add_child(t, entry, state, steps[k] + base, parent.first_child + k);
    }
  }
#endif
  for (; i < count; ++i) add_child(t, entry, state, steps[i] + base, parent.first_child + i);
}

void lattice_decoder_t::store(const decoder_token_t& t) {
  if (keyed_) {
    store_keyed(t);
  } else {
    offer(t);
  }
}

void lattice_decoder_t::offer(const decoder_token_t& t) {
  float replaced = 0.0f;
  if (recombiner_.offer(candidates_, t, replaced)) note_stored(replaced, t.score);
}

void lattice_decoder_t::store_keyed(const decoder_token_t& t) {
  const int token = token_keys_.find(tokens_, t);
  if (token < 0) {
    if (lms_.size() > 1 && is_root_child(t)) {
      offer(t);
    } else {
      store_unique(t);
    }
    return;
  }
  hold(static_cast<size_t>(token), t);
}

bool lattice_decoder_t::is_root_child(const decoder_token_t& t) const {
  const lextree_node_t& root = lms_[static_cast<size_t>(t.lm_index)].lextree->nodes[0];
  return t.node >= root.first_child && t.node < root.first_child + root.child_count;
}

void lattice_decoder_t::hold(size_t token, const decoder_token_t& t) {
  int32_t& held = token_keys_.held(token);
  if (held < 0) {
    held = static_cast<int32_t>(candidates_.size());
    store_unique(t);
    return;
  }
  decoder_token_t& h = candidates_[static_cast<size_t>(held)];
  if (!(t.score > h.score)) return;
  const float from = h.score;
  h = t;
  note_stored(from, t.score);
}

void lattice_decoder_t::word_end(const decoder_token_t& t, int entry, float extra) {
  const decoder_lm_t& e = lms_[static_cast<size_t>(entry)];
  const lextree_node_t& n = e.lextree->nodes[static_cast<size_t>(t.node)];
  const int state = entry_state(t, entry);
  const float w = t.node == 0 ? 0.0f : n.weight;
  // Most word ends cannot reach the floor even at the word's best
  // probability: they cost no lookup.
  if (params_.lm_scale >= 0.0f) {
    const float top = (e.fst->lm->score_bound(n.word) - w) * params_.lm_scale + t.score + extra + params_.word_pen;
    if (top < floor_) return;
  }
  const fst_arc_t a = e.fst->arc(state, n.word);
  const float score = (a.prob - w) * params_.lm_scale + t.score + extra + params_.word_pen;
  add_candidate({0, a.next, score, n.word, t.back, -1, static_cast<int16_t>(entry)});
}

void lattice_decoder_t::begin_candidates(float step) {
  recombiner_.begin(candidates_);
  keyed_ = false;
  frame_best_ = -kInf;
  stored_best_ = -kInf;
  floor_ = threshold_;
  rank_floor_ = -kInf;
  for (const decoder_token_t& t : tokens_) {
    const float s = t.score + step;
    if (s >= threshold_ && s > frame_best_) raise_floor(s);
  }
  rank_.begin(frame_best_, params_.beam, static_cast<size_t>(std::max(params_.max_tokens, 0)));
}

void lattice_decoder_t::bound_row(const std::vector<float>& row) {
  row_max_ = -kInf;
  for (const float v : row) row_max_ = std::max(row_max_, v);
  if (std::any_of(row.begin(), row.end(), [](float v) { return std::isnan(v); })) row_max_ = kInf;
  root_steps_.resize(lms_.size());
  for (auto& r : root_steps_) r.ready = false;
  child_steps_.begin_row();
}

void lattice_decoder_t::expand_root(const decoder_token_t& t, int entry, int state, float base,
                                    const std::vector<float>& row) {
  root_steps_t& r = root_steps_[static_cast<size_t>(entry)];
  if (!r.ready) {
    const auto& nodes = lms_[static_cast<size_t>(entry)].lextree->nodes;
    const lextree_node_t& root = nodes[0];
    const auto step_of = [&](const lextree_node_t& c) {
      return c.weight * params_.lm_scale + row[static_cast<size_t>(c.symbol)];
    };
    // Best step first, of equal steps the lower node: one integer key each,
    // the step's bits turned so that a higher step sorts lower.
    r.keys.clear();
    for (int ci = root.first_child; ci < root.first_child + root.child_count; ++ci) {
      const float step = step_of(nodes[static_cast<size_t>(ci)]);
      // A NaN step could never be kept.
      if (std::isnan(step)) continue;
      const uint32_t bits = std::bit_cast<uint32_t>(step + 0.0f);  // -0 sorts as 0
      const uint32_t rising = (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
      r.keys.push_back((static_cast<uint64_t>(~rising) << 32) | static_cast<uint32_t>(ci));
    }
    std::sort(r.keys.begin(), r.keys.end());
    r.steps.clear();
    for (const uint64_t key : r.keys) {
      const auto ci = static_cast<int32_t>(key & 0xFFFFFFFFu);
      const lextree_node_t& c = nodes[static_cast<size_t>(ci)];
      r.steps.push_back({step_of(c), ci, static_cast<int16_t>(c.symbol)});
    }
    r.ready = true;
  }
  for (const root_step_t& c : r.steps) {
    const float score = c.step + base;
    if (score < floor_) break;  // so are the rest, and the floor only rises
    add_candidate({c.node, state, score, -1, t.back, c.symbol, static_cast<int16_t>(entry)});
  }
}

decoder_token_t lattice_decoder_t::stay(const decoder_token_t& t, float blank_score, bool loop_first,
                                        const std::vector<float>& row) const {
  // Blank and repeat share the token's key, so only the better can survive
  // recombination; of equal scores the one added first would.
  if (t.symbol >= 0) {
    const float loop = t.score + row[static_cast<size_t>(t.symbol)] + params_.selfloop_pen;
    if (loop > blank_score || (loop_first && loop == blank_score)) {
      return {t.node, t.state, loop, -1, t.back, t.symbol, t.lm_index};
    }
  }
  return {t.node, t.state, blank_score, -1, t.back, -1, t.lm_index};
}

void lattice_decoder_t::prefetch_ahead(size_t i) const {
  // The tree is far larger than the cache and tokens sit anywhere in it:
  // fetch a later token's node, then a nearer one's children.
  constexpr size_t kNodeAhead = 16, kChildAhead = 8;
  if (i + kNodeAhead < tokens_.size()) {
    const decoder_token_t& t = tokens_[i + kNodeAhead];
    __builtin_prefetch(&lms_[static_cast<size_t>(t.lm_index)].lextree->nodes[static_cast<size_t>(t.node)]);
  }
  if (i + kChildAhead < tokens_.size()) {
    const decoder_token_t& t = tokens_[i + kChildAhead];
    const auto& nodes = lms_[static_cast<size_t>(t.lm_index)].lextree->nodes;
    const lextree_node_t& n = nodes[static_cast<size_t>(t.node)];
    if (n.child_count > 0) __builtin_prefetch(&nodes[static_cast<size_t>(n.first_child)]);
  }
}

void lattice_decoder_t::decode_frame(const std::vector<float>& row, int frame) {
  check_row(row);
  bound_row(row);
  word_candidates(row);
  if (candidates_.empty()) outlive_collapse(&lattice_decoder_t::word_candidates, row);
  prune_tokens(row, frame, true);
}

void lattice_decoder_t::word_candidates(const std::vector<float>& row) {
  const float blank = row[static_cast<size_t>(blank_id_)] + params_.blank_pen;
  begin_candidates(blank);
  const int entries = static_cast<int>(lms_.size());
  for (size_t i = 0; i < tokens_.size(); ++i) {
    prefetch_ahead(i);
    const decoder_token_t& t = tokens_[i];
    const float s = t.score;
    add_stay(t, s + blank, false, row);
    const int first = t.node == 0 ? old_count_ : t.lm_index;
    const int last = t.node == 0 ? entries : t.lm_index + 1;
    for (int e = first; e < last; ++e) {
      expand_children(t, e, row);
      if (lms_[static_cast<size_t>(e)].lextree->nodes[static_cast<size_t>(t.node)].word != -1) word_end(t, e, blank);
    }
    if (t.word >= 0 && t.word != eos_id_ && end_may_reach(lms_[static_cast<size_t>(t.lm_index)], s + blank)) {
      decoder_lm_t& e = lms_[static_cast<size_t>(t.lm_index)];
      const float end = e.fst->end_score(t.state);
      add_candidate({0, start_state_, s + blank + params_.lm_scale * end, eos_id_, t.back, -1, t.lm_index});
    }
  }
}

void lattice_decoder_t::acoustic_step(const std::vector<float>& row, int frame) {
  acoustic_candidates(row);
  if (candidates_.empty()) outlive_collapse(&lattice_decoder_t::acoustic_candidates, row);
  prune_tokens(row, frame, true);
}

void lattice_decoder_t::acoustic_candidates(const std::vector<float>& row) {
  const float blank = row[static_cast<size_t>(blank_id_)] + params_.blank_pen;
  begin_candidates(blank);
  token_keys_.begin(tokens_);
  keyed_ = true;
  const int entries = static_cast<int>(lms_.size());
  for (size_t i = 0; i < tokens_.size(); ++i) {
    prefetch_ahead(i);
    const decoder_token_t& t = tokens_[i];
    const decoder_token_t stays = stay(t, t.score + blank, true, row);
    if (reaches_floor(stays)) hold(i, stays);
    const int first = t.node == 0 ? old_count_ : t.lm_index;
    const int last = t.node == 0 ? entries : t.lm_index + 1;
    for (int e = first; e < last; ++e) expand_children(t, e, row);
  }
  keyed_ = false;
}

void lattice_decoder_t::outlive_collapse(candidates_fn step, const std::vector<float>& row) {
  if (threshold_ > -kInf) {
    // Nothing came within the beam of the previous frame's best: the frame
    // is measured from its own best instead, so the paths go on through it.
    threshold_ = -kInf;
    (this->*step)(row);
    if (!candidates_.empty()) return;
  }
  // No finite score at all (NaN or -inf everywhere): the tokens pass the
  // frame as they are, so what they have recognised stays on their paths.
  begin_candidates(0.0f);
  for (const decoder_token_t& t : tokens_) pass_on(t);
}

void lattice_decoder_t::prune_tokens(const std::vector<float>& row, int frame, bool acoustic) {
  tokens_.clear();
  trace_.final_tokens.clear();
  std::shared_ptr<frame_data_t> fd = frame_pool_.take();
  fd->frame = frame;
  fd->acoustic = acoustic;
#if SONARO_LEGACY
  // Only the step that consumed the row keeps its copy.
  if (acoustic) {
    fd->scores.assign(row.begin(), row.end());
  } else {
    fd->scores.clear();
  }
  fd->score_offset = trace_.frames.empty() ? 0.0f : trace_.frames.back()->score_offset;
#else
  fd->scores.assign(row.begin(), row.end());
#endif
  const int position = static_cast<int>(trace_.frames.size());
  if (candidates_.empty()) {
    // Only a step without tokens leaves nothing (a frame that empties
    // passes its tokens on instead): begin again at the root.
    fd->tokens.clear();
    trace_.frames.push_back(std::move(fd));
    push_start_token();
    threshold_ = -kInf;
    return;
  }
  // A key's score only rises, so the best ever stored is the best held.
  const float best = stored_best_;
  // Already recombined: what is left is the beam, then the count, whose
  // floor drops most of what cannot make it.
  const float cut = std::max(best - params_.beam, rank_.floor());
  size_t in_beam = 0;
  float lo = kInf, hi = -kInf;  // of what is left, for the count cut
  for (const decoder_token_t& c : candidates_) {
    if (c.score < cut) continue;
    decoder_token_t& kept = candidates_[in_beam++];
    kept = c;
    kept.score -= best;
    lo = std::min(lo, kept.score);
    hi = std::max(hi, kept.score);
  }
  candidates_.resize(in_beam);
  keep_best(static_cast<size_t>(std::max(params_.max_tokens, 0)), lo, hi);
#if SONARO_LEGACY
  if (!candidates_.empty()) fd->score_offset += best;
#endif
  fd->tokens.resize(candidates_.size());
  float best_root = -kInf;
  for (size_t i = 0; i < candidates_.size(); ++i) {
    decoder_token_t& c = candidates_[i];
    fd->tokens[i] = {c.score, c.word, c.symbol, c.back, c.lm_index};
    c.back = static_cast<int16_t>(i);
    if (c.node != 0) continue;
    trace_.last_frame = position;
    trace_.final_tokens.push_back(static_cast<int>(i));
    if (c.score > best_root) {
      best_root = c.score;
      trace_.best_token = static_cast<int>(i);
    }
  }
  trace_.frames.push_back(std::move(fd));
  tokens_.swap(candidates_);
  if (tokens_.empty()) {
    push_start_token();
    threshold_ = -kInf;
    return;
  }
  threshold_ = -params_.beam;
  raw_best_ = best;
}

void lattice_decoder_t::keep_best(size_t count) {
  float lo = kInf, hi = -kInf;
  for (const decoder_token_t& c : candidates_) {
    lo = std::min(lo, c.score);
    hi = std::max(hi, c.score);
  }
  keep_best(count, lo, hi);
}

void lattice_decoder_t::keep_best(size_t count, float lo, float hi) {
  if (candidates_.size() <= count) return;
  if (count == 0) {
    candidates_.clear();
    return;
  }
  size_t above = 0;
  const float last = count_th_best(count, lo, hi, above);
  // The cut keeps the order the candidates came in, and of the scores equal
  // to the last one kept, those that came first.
  size_t ties = count - above;
  size_t kept = 0;
  for (const decoder_token_t& c : candidates_) {
    if (c.score == last) {
      if (ties == 0) continue;
      --ties;
    } else if (!(c.score > last)) {
      continue;
    }
    candidates_[kept++] = c;
  }
  candidates_.resize(kept);
}

float lattice_decoder_t::count_th_best(size_t count, float lo, float hi, size_t& above) {
  // A histogram finds the bin the count-th best falls in: every score of a
  // better bin is higher than all of that bin's, so only it is selected in.
  constexpr size_t kBins = 256;
  const float inv = static_cast<float>(kBins) / (hi - lo);
  size_t rank = count;  // of the wanted score among those selected in
  size_t better = 0;    // scores of the better bins
  cut_scores_.clear();
  if (std::isfinite(inv) && inv > 0.0f) {
    std::array<uint32_t, kBins> bins{};
    // Scores lie in [lo, hi], so (hi - s) * inv is in [0, kBins]: the
    // 32-bit conversion is the shorter one.
    const auto bin = [hi, inv](float s) {
      return std::min(kBins - 1, static_cast<size_t>(static_cast<uint32_t>(static_cast<int32_t>((hi - s) * inv))));
    };
    for (const decoder_token_t& c : candidates_) ++bins[bin(c.score)];
    size_t at = 0;
    while (better + bins[at] < count) better += bins[at++];
    rank = count - better;
    for (const decoder_token_t& c : candidates_) {
      if (bin(c.score) == at) cut_scores_.push_back(c.score);
    }
  } else {
    for (const decoder_token_t& c : candidates_) cut_scores_.push_back(c.score);
  }
  const auto nth = cut_scores_.begin() + static_cast<std::ptrdiff_t>(rank - 1);
  std::nth_element(cut_scores_.begin(), nth, cut_scores_.end(), std::greater<float>());
  const float last = *nth;
  // Those before nth are at least as high; only they can be higher.
  above = better + static_cast<size_t>(std::count_if(cut_scores_.begin(), nth, [last](float s) { return s > last; }));
  return last;
}

std::vector<decoder_path_t> lattice_decoder_t::backtrace_paths() const {
  std::vector<decoder_path_t> paths;
  if (trace_.frames.empty() || trace_.last_frame < 0 || trace_.best_token < 0) return paths;
  const auto& last = trace_.frames[static_cast<size_t>(trace_.last_frame)]->tokens;
  std::vector<std::pair<float, int>> cands;
  const int topn = params_.hypo_count;
  if (topn < 2) {
    cands.emplace_back(last[static_cast<size_t>(trace_.best_token)].score + raw_best_, trace_.best_token);
  } else {
    for (int i : trace_.final_tokens) cands.emplace_back(last[static_cast<size_t>(i)].score, i);
    std::stable_sort(cands.begin(), cands.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    cands.insert(cands.begin(), {0.0f, trace_.best_token});
  }
  for (size_t i = 0; i < cands.size(); ++i) {
#if !SONARO_LEGACY
    if (i > 0 && cands[i].first < params_.hypo_thr) break;
#endif
    decoder_path_t path;
    path.score = (i > 0 && cands[i].first == 0.0f) ? -0.5f : cands[i].first;
    int c = cands[i].second;
    for (int d = trace_.last_frame; d >= 0; --d) {
      const auto& recs = trace_.frames[static_cast<size_t>(d)]->tokens;
      if (c < 0 || static_cast<size_t>(c) >= recs.size()) break;  // the search began again here
      const frame_token_t& r = recs[static_cast<size_t>(c)];
      if (r.word > 0) path.words.push_back({d, c, 0, -1});
      if (r.symbol > 0 && !path.words.empty()) {
        const int number = trace_.frames[static_cast<size_t>(d)]->frame;
        path_word_t& w = path.words.back();
        if (w.end == -1) w.end = word_frame(d, number);
        w.start = std::max(word_frame(d, number) - 1, 0);
      }
      c = r.back;
    }
    std::reverse(path.words.begin(), path.words.end());
    paths.push_back(std::move(path));
    // In 64 bits: a request may ask for up to INT_MAX hypotheses.
    if (static_cast<int64_t>(paths.size()) > 5 * static_cast<int64_t>(topn)) break;
  }
  return paths;
}

void lattice_decoder_t::append_word(const path_word_t& pw, std::vector<rec_word_t>& words, std::string& text) const {
  const frame_token_t& r = trace_.frames[static_cast<size_t>(pw.frame)]->tokens[static_cast<size_t>(pw.token)];
  const decoder_lm_t& e = lms_[static_cast<size_t>(r.lm_index)];
#if SONARO_LEGACY
  if (e.kind == LM_KIND_STOP && !words.empty()) words.back().segment_end = true;
#endif
  if (e.kind == LM_KIND_STOP || r.word == eos_id_) return;
  const std::string& word = e.fst->lm->word(r.word);
  rec_word_t w;
  w.word = word;
  w.word_id = static_cast<float>(r.word);
  w.start = static_cast<float>(pw.start);
  w.end = static_cast<float>(pw.end);
  w.score = r.score;
  words.push_back(std::move(w));
  const bool marked = !word.empty() && word.back() == '_';
  text.append(word, 0, marked ? word.size() - 1 : word.size());
  text += ' ';
}

rec_hypo_t lattice_decoder_t::make_hypothesis(const decoder_path_t& path) const {
  rec_hypo_t h;
  h.word_ends = path.words;
  for (const path_word_t& pw : path.words) append_word(pw, h.words, h.text);
  if (!h.text.empty()) h.text.pop_back();
  if (!h.words.empty()) {
    h.start = h.words.front().start;
    h.end = h.words.back().end;
#if SONARO_LEGACY
    h.words.back().segment_end = true;
#endif
  }
  return h;
}

std::vector<rec_hypo_t> lattice_decoder_t::all_hypotheses() const {
  std::vector<rec_hypo_t> hypotheses;
  for (const decoder_path_t& path : backtrace_paths()) {
    rec_hypo_t h = make_hypothesis(path);
    h.path_score = path.score;
    const bool empty_repeat = !hypotheses.empty() && h.words.empty();
    const bool same = std::any_of(hypotheses.begin(), hypotheses.end(),
                                  [&h](const rec_hypo_t& o) { return o.same_text(h); });
    if (empty_repeat || same) continue;
    hypotheses.push_back(std::move(h));
    if (static_cast<int>(hypotheses.size()) == params_.hypo_count) break;
  }
  return hypotheses;
}

void lattice_decoder_t::settle_trace(const decoder_trace_t& copy) {
  roots_.clear();
  const auto add_root = [this](int position, int token) {
    if (position >= 0 && token >= 0) roots_.emplace_back(position, token);
  };
  for (int t : shared_tokens_) add_root(shared_last_, t);
  add_root(trace_.last_frame, trace_.best_token);
  for (int t : trace_.final_tokens) add_root(trace_.last_frame, t);
  const int from = settled_;
  settled_ = settler_.settle(trace_.frames, settled_, roots_, copy.source == trace_source_ ? &copy.frames : nullptr);
  if (settled_ > from) best_path_.settle(from, settled_);
  // The next look waits as long as this one walked back: each frame is
  // walked a bounded number of times however long the paths stay apart.
  next_settle_ = trace_.frames.size() + static_cast<size_t>(std::max(settler_.walked(), kSettleEvery));
}

void lattice_decoder_t::share_trace(decoder_trace_t& trace) {
  if (!keep_whole_trace_ && trace_.frames.size() >= next_settle_) settle_trace(trace);
  const auto& from = trace_.frames;
  auto& to = trace.frames;
  // Records never change once appended but where settling changes them,
  // never above the settled frames, so an earlier copy of ours lacks the
  // frames since and those settling replaced above its settled part.
  const bool earlier_copy = trace.source == trace_source_ && to.size() <= from.size() &&
                            trace.settled_frames <= static_cast<size_t>(settled_);
  if (earlier_copy) {
    const size_t replaced = std::min(to.size(), static_cast<size_t>(settled_) + 1);
    for (size_t i = trace.settled_frames; i < replaced; ++i) {
      if (to[i] != from[i]) to[i] = from[i];
    }
    to.insert(to.end(), from.begin() + static_cast<std::ptrdiff_t>(to.size()), from.end());
  } else {
    to.assign(from.begin(), from.end());
  }
  trace.source = trace_source_;
  trace.settled_frames = static_cast<size_t>(settled_);
  // Readers walk the paths handed out again: the next settling keeps them.
  shared_last_ = trace_.last_frame;
  shared_tokens_.assign(1, trace_.best_token);
  shared_tokens_.insert(shared_tokens_.end(), trace_.final_tokens.begin(), trace_.final_tokens.end());
  trace.last_frame = trace_.last_frame;
  trace.best_token = trace_.best_token;
  trace.final_tokens = trace_.final_tokens;
  bool same_lms = true;
  size_t in_use = 0;
  for (size_t i = 0; i < lms_.size(); ++i) {
    if (lms_[i].kind == LM_KIND_STOP) continue;
    ++in_use;
    same_lms = same_lms && trace.lm_indices.count(static_cast<int>(i)) == 1;
  }
  if (same_lms && in_use == trace.lm_indices.size()) return;
  trace.lm_indices.clear();
  for (size_t i = 0; i < lms_.size(); ++i) {
    if (lms_[i].kind != LM_KIND_STOP) trace.lm_indices.insert(static_cast<int>(i));
  }
}

#if SONARO_LEGACY
bool lattice_decoder_t::stop_entry_before(const std::vector<path_word_t>& path, size_t end) const {
  for (size_t i = end; i-- > 0;) {
    const frame_token_t& r = trace_.frames[static_cast<size_t>(path[i].frame)]->tokens[static_cast<size_t>(path[i].token)];
    if (lms_[static_cast<size_t>(r.lm_index)].kind == LM_KIND_STOP) return true;
    if (r.word != eos_id_) return false;  // the word itself
  }
  return false;
}
#endif

void lattice_decoder_t::forget_best() {
  best_path_.clear();
  best_words_.clear();
  best_text_.clear();
  words_before_.assign(1, 0);
  text_before_.assign(1, 0);
  best_stamp_ = 0;
}

void lattice_decoder_t::best_hypothesis(rec_hypo_t& h) {
  const size_t kept = best_path_.walk(trace_.frames, trace_.last_frame, trace_.best_token, word_frame_fn_);
  const std::vector<path_word_t>& path = best_path_.words();
  const size_t kept_words = words_before_[kept];
  best_words_.resize(kept_words);
  best_text_.resize(text_before_[kept]);
#if SONARO_LEGACY
  // A stop entry of the dropped part may have marked the last kept word.
  if (!best_words_.empty()) best_words_.back().segment_end = stop_entry_before(path, kept);
#endif
  words_before_.resize(kept + 1);
  text_before_.resize(kept + 1);
  for (size_t i = kept; i < path.size(); ++i) {
    append_word(path[i], best_words_, best_text_);
    words_before_.push_back(best_words_.size());
    text_before_.push_back(best_text_.size());
  }
  // Where `h` still holds the last hypothesis as the pipeline left it, its
  // kept words are left as they are. The last of them may lose its segment
  // end, and the last word of before was marked one.
  const bool holds_last = best_stamp_ != 0 && h.revision.stamp == best_stamp_;
  const size_t reusable = std::min(kept_words, h.words.size());
  const size_t unchanged = holds_last ? (SONARO_LEGACY && reusable > 0 ? reusable - 1 : reusable) : 0;
  // A fresh hypothesis, in the storage `h` already has: the words it holds
  // from the previous call are compared, not copied again.
  std::vector<rec_word_t> words = std::move(h.words);
  std::string text = std::move(h.text);
  std::vector<path_word_t> ends = std::move(h.word_ends);
  h = rec_hypo_t{};
  h.words = std::move(words);
  h.text = std::move(text);
  h.word_ends = std::move(ends);
  // Grown by doubling: resizing alone would reallocate, and move every
  // word, each time the hypothesis gains one.
  if (h.words.capacity() < best_words_.size()) h.words.reserve(std::max(best_words_.size(), 2 * h.words.capacity()));
  if (h.word_ends.capacity() < path.size()) h.word_ends.reserve(std::max(path.size(), 2 * h.word_ends.capacity()));
  h.words.resize(best_words_.size());
  for (size_t i = unchanged; i < best_words_.size(); ++i) copy_over(h.words[i], best_words_[i]);
  count_word_visits(best_words_.size() - unchanged);
  h.revision = {word_revision_t::next_stamp(), best_stamp_, unchanged};
  best_stamp_ = h.revision.stamp;
  h.text.assign(best_text_, 0, best_text_.empty() ? 0 : best_text_.size() - 1);
  h.word_ends = path;
  if (!h.words.empty()) {
    h.start = h.words.front().start;
    h.end = h.words.back().end;
#if SONARO_LEGACY
    h.words.back().segment_end = true;
#endif
  }
  const auto& last = trace_.frames[static_cast<size_t>(trace_.last_frame)]->tokens;
  h.path_score = last[static_cast<size_t>(trace_.best_token)].score + raw_best_;
}

void lattice_decoder_t::get_result_into(rec_result_t& result, decoder_trace_t& trace) {
  candidates_.clear();
  share_trace(trace);
  result.text.clear();
  result.alternatives.clear();
  if (params_.hypo_count >= 2) {
    result.hypotheses = all_hypotheses();
    return;
  }
  if (trace_.frames.empty() || trace_.last_frame < 0 || trace_.best_token < 0) {
    result.hypotheses.clear();
    return;
  }
  result.hypotheses.resize(1);
  best_hypothesis(result.hypotheses.front());
}

rec_result_t lattice_decoder_t::get_result(decoder_trace_t& trace) {
  rec_result_t result;
  get_result_into(result, trace);
  return result;
}

SONARO_PROFILE_END
}  // namespace sonaro
