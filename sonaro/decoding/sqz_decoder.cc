#include "sonaro/decoding/sqz_decoder.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

std::shared_ptr<decoder_base_t> make_sqz_decoder(const std::vector<decoder_source_t>& sources) {
  return std::make_shared<sqz_decoder_t>(sources);
}

void sqz_decoder_t::decode_frame(const std::vector<float>& row, int frame) {
  check_row(row);
  bound_row(row);
  acoustic_step(row, frame);
  lm_step(row, frame);
}

void sqz_decoder_t::lm_step(const std::vector<float>& row, int frame) {
  // Tokens pass on unchanged (a step of 0).
  begin_candidates(0.0f);
  for (size_t i = 0; i < tokens_.size(); ++i) {
    prefetch_node(i);
    const decoder_token_t& t = tokens_[i];
    pass_on(t);
    decoder_lm_t& e = lms_[static_cast<size_t>(t.lm_index)];
    const lextree_node_t& n = e.lextree->nodes[static_cast<size_t>(t.node)];
    if (n.word > 0 && t.score >= threshold_) {
      // Taken whatever the new score; only the token's own score is tested.
      const fst_arc_t a = e.fst->arc(t.state, n.word);
      const float score = (a.prob - n.weight) * params_.lm_scale + t.score + params_.word_pen;
      if (score > -kInf) {
        store({0, a.next, score, n.word, t.back, -1, t.lm_index});
        // The acoustic step ends no word, so no token reaches this step
        // carrying one: a sentence end made only from such tokens would never
        // be made. It is made here instead, from each word end, and keeps
        // the word id: its record is the word's only one on that path.
        if (!end_may_reach(e, score)) continue;
        const float end = e.fst->end_score(a.next);
        add_candidate({0, start_state_, score + params_.lm_scale * end, n.word, t.back, -1, t.lm_index});
      }
    }
  }
  prune_tokens(row, frame, false);
}

SONARO_PROFILE_END
}  // namespace sonaro
