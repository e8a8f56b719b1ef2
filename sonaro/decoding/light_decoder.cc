#include "sonaro/decoding/light_decoder.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

namespace {

// Decoded characters of UTF-8 text; throws std::range_error for bad bytes.
int utf8_length(const std::string& s) {
  int count = 0;
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) throw std::range_error("Word text is not valid UTF-8: " + s);
    for (size_t k = 1; k < len; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) throw std::range_error("Word text is not valid UTF-8: " + s);
    }
    i += len;
    ++count;
  }
  return count;
}

}  // namespace

light_decoder_t::light_decoder_t(const std::vector<decoder_source_t>& sources) {
  if (sources.empty()) throw incorrect_use_exception("Can't create light decoder without LM components");
  for (const auto& s : sources) {
    if (s.kind == LM_KIND_BASE) throw incorrect_use_exception("Light decoder supports only ADD lm components");
  }
  if (!sources.front().stop) throw incorrect_use_exception("Light decoder can't find Stop words");
  std::vector<decoder_source_t> list = sources;
  list.push_back(*sources.front().stop);
  for (const auto& s : list) {
    if (!s.lm || !s.lextree || s.lextree->nodes.empty()) {
      throw incorrect_use_exception("Decoder LM component has no language model or lexical tree");
    }
    lms_.push_back({s.lm, s.lextree, s.kind});
    for (const auto& n : s.lextree->nodes) max_symbol_ = std::max(max_symbol_, n.symbol);
  }
  blank_id_ = list.front().dict ? list.front().dict->pad_id() : 0;
  max_symbol_ = std::max(max_symbol_, blank_id_);
  tokens_.reserve(1 << 12);
  candidates_.reserve(1 << 14);
}

void light_decoder_t::set_params(const decoder_params_t& params) { params_ = params; }

void light_decoder_t::restart(bool) {
  tokens_.assign(1, light_token_t{0, 0.0f, 0, -1, -1, 0, 0.0f});
  raw_best_ = -kInf;
  threshold_ = -kInf;
  detections_.clear();
  last_end_ = 0;
}

void light_decoder_t::decode_frame(const std::vector<float>& row, int frame) {
  if (row.size() <= static_cast<size_t>(max_symbol_)) {
    throw incorrect_use_exception("Decoder row of " + std::to_string(row.size()) + " scores is too short for symbol " +
                                  std::to_string(max_symbol_));
  }
  const float blank = row[static_cast<size_t>(blank_id_)] + params_.blank_pen;
  adjusted_.assign(row.begin(), row.end());
  const size_t arg = static_cast<size_t>(std::max_element(row.begin(), row.end()) - row.begin());
  for (size_t j = 0; j < adjusted_.size(); ++j) {
    if (j != arg) adjusted_[j] += params_.not_best_pen;
  }
  make_candidates(blank, frame);
  if (candidates_.empty() && threshold_ > -kInf) {
    // Nothing came within the beam of the previous frame's best: the frame
    // is measured from its own best instead, so the search goes on through it.
    threshold_ = -kInf;
    make_candidates(blank, frame);
  }
  prune_and_detect(frame);
}

void light_decoder_t::make_candidates(float blank, int frame) {
  candidates_.clear();
  const auto& a = adjusted_;
  const float scale = params_.lm_scale;
  for (const light_token_t& t : tokens_) {
    const float s = t.score;
    const auto& tree = lms_[static_cast<size_t>(t.lm_index)].lextree->nodes;
    if (t.symbol >= 0) {
      const float sym = a[static_cast<size_t>(tree[static_cast<size_t>(t.node)].symbol)];
      add_if({t.node, sym + s + params_.selfloop_pen, t.start, t.word, t.symbol, t.lm_index,
              t.acoustic + a[static_cast<size_t>(t.symbol)]});
      if (t.word > 0) candidates_.push_back({0, blank + s, frame, -1, -1, t.lm_index, 0.0f});
    }
    add_if({t.node, blank + s, t.node == 0 ? frame : t.start, -1, -1, t.lm_index,
            t.acoustic + a[static_cast<size_t>(blank_id_)]});
    if (t.node == 0) {
      for (size_t i = 0; i < lms_.size(); ++i) {
        const auto& nodes = lms_[i].lextree->nodes;
        const lextree_node_t& root = nodes[0];
        for (int ci = root.first_child; ci < root.first_child + root.child_count; ++ci) {
          const lextree_node_t& c = nodes[static_cast<size_t>(ci)];
          const float cs = a[static_cast<size_t>(c.symbol)];
          add_if({ci, c.weight * scale + cs + s, frame, c.word, static_cast<int16_t>(c.symbol),
                  static_cast<int16_t>(i), t.acoustic + cs});
        }
      }
    } else {
      const lextree_node_t& n = tree[static_cast<size_t>(t.node)];
      for (int ci = n.first_child; ci < n.first_child + n.child_count; ++ci) {
        const lextree_node_t& c = tree[static_cast<size_t>(ci)];
        const float cs = a[static_cast<size_t>(c.symbol)];
        add_if({ci, c.weight * scale + cs + s - scale * n.weight, t.start, c.word, static_cast<int16_t>(c.symbol),
                t.lm_index, t.acoustic + cs});
      }
    }
  }
}

void light_decoder_t::prune_and_detect(int frame) {
  tokens_.clear();
  float best = -kInf;
  for (const auto& c : candidates_) best = std::max(best, c.score);
  if (!candidates_.empty()) {
    const float thr = best - params_.beam;
    auto end = std::remove_if(candidates_.begin(), candidates_.end(), [thr](const auto& c) { return c.score < thr; });
    candidates_.erase(end, candidates_.end());
    for (auto& c : candidates_) c.score -= best;
    std::sort(candidates_.begin(), candidates_.end(), [](const light_token_t& x, const light_token_t& y) {
      if (x.lm_index != y.lm_index) return x.lm_index < y.lm_index;
      if (x.node != y.node) return x.node < y.node;
      return x.score > y.score;
    });
    auto uniq = std::unique(candidates_.begin(), candidates_.end(),
                            [](const auto& x, const auto& y) { return x.lm_index == y.lm_index && x.node == y.node; });
    candidates_.erase(uniq, candidates_.end());
    const size_t max_tokens = static_cast<size_t>(std::max(params_.max_tokens, 0));
    if (candidates_.size() > max_tokens) {
      std::nth_element(candidates_.begin(), candidates_.begin() + static_cast<std::ptrdiff_t>(max_tokens),
                       candidates_.end(), [](const auto& x, const auto& y) { return x.score > y.score; });
      candidates_.resize(max_tokens);
    }
  }
  bool found = false;
  light_detection_t cand{0, -kInf, 0, 0, 0, 0.0f};
  for (const light_token_t& t : candidates_) {
    const light_lm_t& e = lms_[static_cast<size_t>(t.lm_index)];
    if (t.word > 0 && t.start >= last_end_ && t.score > cand.score && e.kind != LM_KIND_STOP) {
      const float chars = static_cast<float>(utf8_length(e.lm->word(t.word)));
      const float d = static_cast<float>(frame - t.start);
      // Float division: a word of no frames or no characters fails the tests.
#if SONARO_LEGACY
      // No acoustic floor in this generation: the duration alone decides.
      if (d / chars <= params_.max_frames_per_char) {
#else
      if (t.acoustic / d > params_.min_am_per_frame && d / chars <= params_.max_frames_per_char) {
#endif
        cand = {t.word, t.score, t.start, frame, t.lm_index, t.acoustic};
        found = true;
      }
    }
    tokens_.push_back(t);
  }
  threshold_ = -params_.beam;
  raw_best_ = best;
  if (found && cand.score > params_.log_act_thr) {
    if (!detections_.empty() && cand.start < detections_.back().end) {
      if (cand.score > detections_.back().score) detections_.back() = cand;
    } else if (detections_.empty() || cand.start > detections_.back().end) {
      detections_.push_back(cand);
    }
  }
  tokens_.push_back({0, params_.delay_token_score, frame, -1, -1, 0, 0.0f});
}

rec_result_t light_decoder_t::get_result(decoder_trace_t&) {
  std::stable_sort(detections_.begin(), detections_.end(), [](const auto& x, const auto& y) { return x.end < y.end; });
  rec_hypo_t h;
  for (const light_detection_t& d : detections_) {
    rec_word_t w;
    w.word = lms_[static_cast<size_t>(d.lm_index)].lm->word(d.word);
    w.word_id = static_cast<float>(d.word);
    w.start = static_cast<float>(d.start);
    w.end = static_cast<float>(d.end);
    w.score = d.score;
    h.text += w.word + " ";
    if (h.start == 0.0f && d.start != 0) h.start = static_cast<float>(d.start);
    h.end = static_cast<float>(d.end);
    h.score = d.score;
    last_end_ = std::max(last_end_, d.end);
    h.words.push_back(std::move(w));
  }
  if (!h.text.empty()) h.text.pop_back();
  detections_.clear();
  rec_result_t result;
  result.hypotheses.push_back(std::move(h));
  return result;
}

SONARO_PROFILE_END
}  // namespace sonaro
