/*
 * Turns a decoder trace into word alternatives by following back-pointers from word ends. build
 * takes the best path's words in time order, files each through add and expands its end frame,
 * where start_expansion picks competitors and step traces each back to earlier words. These walks
 * share slots_, which merges duplicate words, and visited_, which keeps a trace-back from
 * reopening word ends already filed. finish_lists must run last, since its cutting and sorting
 * make the list positions in slots_ stale.
 */
#include "sorvik0/post/lattice_builder.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sonaro/core/log.h"
#include "sonaro/lm/lm_base.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

namespace {

constexpr float kMinusInf = -std::numeric_limits<float>::infinity();

// A NaN score ranks below every other, so the sorts keep a strict order.
float rank(float score) { return std::isnan(score) ? kMinusInf : score; }

// The order of one list's cut: best-path entries, then by score.
bool better(const rec_alternative_t& a, const rec_alternative_t& b) {
  if (a.best_path != b.best_path) return a.best_path;
  return rank(a.score) > rank(b.score);
}

// One level down the beam shrinks to at most 1 (0 below a beam of 2).
int nested_beam(int beam) { return static_cast<int>(std::min(0.7 * beam, 1.0)); }

}  // namespace

// One expansion in progress: its frame's kept candidates and where the
// trace-back of the current one stands.
struct lattice_builder_t::expansion_t {
  int frame = 0;
  int beam = 0;
  std::vector<std::pair<int, float>> candidates;  // token index, score
  size_t next = 0;
  bool tracing = false;
  int w = 0;  // trace-back position: frame
  int v = 0;  // and token
  std::vector<entry_t> path;
};

lattice_builder_t::lattice_builder_t(const decoder_trace_t& trace,
                                     const std::vector<std::shared_ptr<lm_base_t>>& models,
                                     const lattice_settings_t& settings)
    : trace_(trace), models_(models), settings_(settings) {
  // Both limits are later cast to size_t, where -1 would become a huge count and switch the cut
  // off.
  settings_.branch_topn = std::max(settings_.branch_topn, 0);
  settings_.path_topn = std::max(settings_.path_topn, 0);
}

size_t lattice_builder_t::slot_hash_t::operator()(const slot_key_t& k) const {
  const uint64_t a = (static_cast<uint64_t>(static_cast<uint32_t>(k.start)) << 32) | static_cast<uint32_t>(k.end);
  return std::hash<uint64_t>()(a * 0x9E3779B97F4A7C15ull ^ static_cast<uint32_t>(k.word));
}

uint64_t lattice_builder_t::key(const entry_t& e) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(e.first)) << 32) | static_cast<uint32_t>(e.second);
}

const frame_token_t* lattice_builder_t::token(int frame, int index) const {
  if (frame < 0 || static_cast<size_t>(frame) >= trace_.frames.size()) return nullptr;
  const auto& f = trace_.frames[static_cast<size_t>(frame)];
  if (!f || index < 0 || static_cast<size_t>(index) >= f->tokens.size()) return nullptr;
  return &f->tokens[static_cast<size_t>(index)];
}

bool lattice_builder_t::in_use(const frame_token_t& t) const {
  // A model absent from lm_indices is left out quietly; one listed there but lacking in models_
  // also raises foreign_model_, which build reports once.
  if (trace_.lm_indices.count(t.lm_index) == 0) return false;
  if (t.lm_index < 0 || static_cast<size_t>(t.lm_index) >= models_.size() || !models_[static_cast<size_t>(t.lm_index)]) {
    foreign_model_ = true;
    return false;
  }
  return true;
}

bool lattice_builder_t::best_path(std::vector<entry_t>& path) const {
  path.clear();
  if (trace_.last_frame < 0 || trace_.best_token < 0) return false;
  int t = trace_.best_token;
  // `back` is an index into the preceding frame, so f and t must move together. Tokens without a
  // positive word only carry the link.
  for (int f = trace_.last_frame; f >= 0; --f) {
    const frame_token_t* tok = token(f, t);
    if (tok == nullptr) {
      SONARO_LOG(LOG_ERROR) << "lattice_proc_t: the best path leaves the trace at frame " << f << " token " << t;
      path.clear();
      return false;
    }
    if (tok->word > 0) path.emplace_back(f, t);
    t = tok->back;
  }
  std::reverse(path.begin(), path.end());
  return true;
}

void lattice_builder_t::add(int start, const entry_t& e, bool best) {
  const frame_token_t& t = *token(e.first, e.second);
  std::vector<rec_alternative_t>& list = lists_[static_cast<size_t>(start)];
  // A new slot records the list's size before the push, which is the entry's position. It stays
  // valid because lists only grow until finish_lists.
  const auto [slot, fresh] = slots_.try_emplace(slot_key_t{start, t.word, e.first}, list.size());
  if (!fresh) {
    const rec_alternative_t& held = list[slot->second];
    // A held best-path entry stays, while a best-path newcomer replaces a plain one even at a
    // lower score. Between plain ones -4 replaces -5, and a tie keeps the first.
    if (held.best_path || (!best && rank(held.score) >= rank(t.score))) return;
  }
  rec_alternative_t a;
  a.score = t.score;
  a.word_id = t.word;
  a.start_frame = start;
  a.end_frame = e.first;
  a.best_path = best;
  a.text = models_[static_cast<size_t>(t.lm_index)]->word(t.word);
  a.score2 = 0.0f;  // no second score is computed; the client gets a defined 0
  a.path_score = t.score + trace_.frames[static_cast<size_t>(e.first)]->score_offset;
  if (fresh) {
    list.push_back(std::move(a));
  } else {
    list[slot->second] = std::move(a);
  }
}

lattice_builder_t::expansion_t lattice_builder_t::start_expansion(int frame, int beam) const {
  expansion_t e;
  e.frame = frame;
  e.beam = beam;
  if (frame < 0 || static_cast<size_t>(frame) >= trace_.frames.size() || !trace_.frames[static_cast<size_t>(frame)])
    return e;
  const auto& tokens = trace_.frames[static_cast<size_t>(frame)]->tokens;
  float best = kMinusInf;
  for (const frame_token_t& t : tokens)
    if (t.word > 0 && in_use(t)) best = std::max(best, t.score);
  // With beam 10 and a best score of -3 the threshold is -13: -12 stays, -14 goes. A NaN score
  // fails the comparison below and is dropped.
  const float threshold = best - static_cast<float>(beam);
  for (size_t i = 0; i < tokens.size(); ++i) {
    const frame_token_t& t = tokens[i];
    if (t.word > 0 && in_use(t) && t.score >= threshold) e.candidates.emplace_back(static_cast<int>(i), t.score);
  }
  const size_t keep = static_cast<size_t>(settings_.path_topn);
  if (e.candidates.size() > keep) {
    std::partial_sort(e.candidates.begin(), e.candidates.begin() + static_cast<std::ptrdiff_t>(keep),
                      e.candidates.end(), [](const auto& a, const auto& b) { return rank(a.second) > rank(b.second); });
    e.candidates.resize(keep);
  }
  return e;
}

bool lattice_builder_t::step(expansion_t& e, expansion_t& nested) {
  const entry_t candidate{e.frame, e.candidates[e.next].first};
  if (!e.tracing) {
    e.tracing = true;
    e.w = candidate.first;
    e.v = candidate.second;
    e.path.clear();
  }
  while (e.w >= 0) {
    const frame_token_t* t = token(e.w, e.v);
    if (t == nullptr || t->word == 0) break;
    const entry_t here{e.w, e.v};
    // The position moves on before a nested expansion can interrupt the walk, so the next call
    // resumes one frame earlier and does not push this word twice.
    --e.w;
    e.v = t->back;
    if (t->word <= 0 || !in_use(*t)) continue;
    e.path.push_back(here);
    // The candidate itself is excluded, as expanding its own frame again could nest without end.
    // Other words on the walk lie in earlier frames, which bounds the depth.
    if (settings_.recurs && here != candidate && visited_.count(key(here)) == 0) {
      // A beam of 10 becomes 1 here and 0 one level deeper, where only words tied with their
      // frame's best remain.
      nested = start_expansion(here.first, nested_beam(e.beam));
      return true;
    }
  }
  std::reverse(e.path.begin(), e.path.end());
  // Each word starts where the previous one ends: ends at frames 12, 30 and 47 give starts 0, 12
  // and 30.
  for (size_t k = 0; k < e.path.size(); ++k) {
    add(k == 0 ? 0 : e.path[k - 1].first, e.path[k], false);
    visited_.insert(key(e.path[k]));
  }
  e.tracing = false;
  ++e.next;
  return false;
}

void lattice_builder_t::expand(int frame, int beam) {
  std::vector<expansion_t> stack;
  stack.push_back(start_expansion(frame, beam));
  while (!stack.empty()) {
    expansion_t& top = stack.back();
    if (!top.tracing && top.next == top.candidates.size()) {
      stack.pop_back();
      continue;
    }
    // The nested expansion is built outside the stack because push_back may move the elements and
    // leave `top` dangling; `top` is not used after the push.
    expansion_t nested;
    if (step(top, nested)) stack.push_back(std::move(nested));
  }
}

void lattice_builder_t::finish_lists() {
  std::vector<char> reachable(lists_.size(), 0);
  if (!reachable.empty()) reachable[0] = 1;
  const size_t keep = static_cast<size_t>(settings_.branch_topn);
  for (auto& list : lists_) {
    if (list.size() > keep) {
      std::nth_element(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(keep), list.end(), better);
      list.resize(keep);
    }
    // Marked after the cut, so an alternative that was just dropped cannot keep the list at its
    // end frame alive.
    for (const rec_alternative_t& a : list) reachable[static_cast<size_t>(a.end_frame)] = 1;
  }
  for (size_t s = 0; s < lists_.size(); ++s) {
    auto& list = lists_[s];
    if (list.empty()) continue;
    if (!reachable[s]) {
      list.clear();
      continue;
    }
    // The best-path flag only protects an entry from the cut; the final order is by score, then by
    // earlier end.
    std::sort(list.begin(), list.end(), [](const rec_alternative_t& a, const rec_alternative_t& b) {
      if (rank(a.score) != rank(b.score)) return rank(a.score) > rank(b.score);
      return a.end_frame < b.end_frame;
    });
  }
}

lattice_t lattice_builder_t::build() {
  lists_.assign(trace_.frames.size(), {});
  visited_.clear();
  slots_.clear();
  foreign_model_ = false;
  std::vector<entry_t> path;
  // A failed walk leaves `path` empty, and the result is then one empty list per frame.
  best_path(path);
  for (size_t i = 0; i < path.size(); ++i) {
    const int prev = i == 0 ? 0 : path[i - 1].first;
    if (!in_use(*token(path[i].first, path[i].second))) continue;
    add(prev, path[i], true);
    // Marked before later words are expanded, so their trace-backs do not reopen this word end
    // with the smaller nested beam.
    visited_.insert(key(path[i]));
    expand(path[i].first, settings_.beam);
  }
  finish_lists();
  if (foreign_model_) {
    SONARO_LOG(LOG_ERROR) << "lattice_proc_t: the trace holds tokens of a language model that is not bound ("
                          << models_.size() << " bound); they are left out";
  }
  return std::move(lists_);
}

SONARO_PROFILE_END
}  // namespace sonaro
