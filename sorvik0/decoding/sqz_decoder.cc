/*
 * Narrows the lattice search to one model and reads the result back from the trace. Each row is
 * checked and bounded, then the inherited acoustic step leaves its tokens in tokens_, from which
 * the word-end step makes the frame's second record. A result is built from the trace's last frame
 * and best token, as words without a joined text.
 */
#include "sorvik0/decoding/sqz_decoder.h"

#include "sonaro/core/exceptions.h"
#include "sonaro/decoding/make_sqz_decoder.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

namespace {

// Runs in the constructor's initialiser list, so an empty list throws before the base class is
// built.
const decoder_source_t& first_of(const std::vector<decoder_source_t>& sources) {
  // The stream decoder never passes an empty list; a caller that does gets
  // an error rather than a read past the end.
  if (sources.empty()) throw incorrect_use_exception("Can't create decoder without LM component");
  return sources.front();
}

}  // namespace

std::shared_ptr<decoder_base_t> make_sqz_decoder(const std::vector<decoder_source_t>& sources) {
  return std::make_shared<sqz_decoder_t>(sources);
}

sqz_decoder_t::sqz_decoder_t(const std::vector<decoder_source_t>& sources) : lattice_decoder_t(single_model_t{}, first_of(sources)) {}

void sqz_decoder_t::set_params(const decoder_params_t& params) {
  lattice_decoder_t::set_params(params);
  // Has to follow the base call, which takes the whole block: a boost of 2 given by the caller
  // reads back as 0.
  params_.add_dict_boost = 0.0f;
}

void sqz_decoder_t::decode_frame(const std::vector<float>& row, int frame) {
  check_row(row);
  bound_row(row);
  acoustic_step(row, frame);
  word_end_step(row, frame);
}

void sqz_decoder_t::word_end_step(const std::vector<float>& row, int frame) {
  // Tokens pass on unchanged (a step of 0).
  begin_candidates(0.0f);
  decoder_lm_t& e = lms_.front();
  for (size_t i = 0; i < tokens_.size(); ++i) {
    prefetch_node(i);
    const decoder_token_t& t = tokens_[i];
    pass_on(t);
    const lextree_node_t& n = e.lextree->nodes[static_cast<size_t>(t.node)];
    // The bonus counts before the beam test: with a threshold of -30, a token at -30.3 becomes
    // -29.8 and may still end its word.
    const float ended = t.score + kWordEndBonus;
    if (n.word < 1 || ended < threshold_) continue;
    const fst_arc_t a = e.fst->arc(t.state, n.word);
    // Taken whatever the new score; only the ended token's is tested.
    const float score = (a.prob - n.weight) * params_.lm_scale + ended + params_.word_pen;
    // An arc scored minus infinity adds no token. Otherwise the new token starts at node 0 in the
    // arc's next state, beside the unchanged one passed on above.
    if (score > -kInf) store({0, a.next, score, n.word, t.back, -1, t.lm_index});
  }
  prune_tokens(row, frame, false);
}

void sqz_decoder_t::best_path_hypothesis(rec_hypo_t& h) {
  // The caller's hypothesis may be a reused one, so old words and times are cleared even when
  // there is no path.
  h = rec_hypo_t{};
  if (trace_.frames.empty() || trace_.last_frame < 0 || trace_.best_token < 0) return;
  best_path_.walk(trace_.frames, trace_.last_frame, trace_.best_token, word_frame_fn_);
  const lm_base_t& lm = *lms_.front().fst->lm;
  for (const path_word_t& pw : best_path_.words()) {
    const frame_token_t& r = trace_.frames[static_cast<size_t>(pw.frame)]->tokens[static_cast<size_t>(pw.token)];
    if (r.word == eos_id_) {
      // A sentence end before the first word has nothing to mark and is just skipped.
      if (!h.words.empty()) h.words.back().segment_end = true;
      continue;
    }
    rec_word_t w;
    w.word = lm.word(r.word);
    // Takes off one trailing underscore at most, so "ab_" becomes "ab".
    if (!w.word.empty() && w.word.back() == '_') w.word.pop_back();
    w.word_id = static_cast<float>(r.word);
    w.start = static_cast<float>(pw.start);
    w.end = static_cast<float>(pw.end);
    w.score = r.score;
    h.words.push_back(std::move(w));
  }
  // Holds the sentence ends too, so it can be longer than h.words and must not be indexed
  // alongside it.
  h.word_ends = best_path_.words();
  if (!h.words.empty()) {
    h.words.back().segment_end = true;
    // The stream decoder keeps the latest end as the speech it has seen.
    h.start = h.words.front().start;
    h.end = h.words.back().end;
  }
  const auto& last = trace_.frames[static_cast<size_t>(trace_.last_frame)]->tokens;
  // Set even for a path without words. The stored score alone is not the path's score until
  // raw_best_ is added.
  h.path_score = last[static_cast<size_t>(trace_.best_token)].score + raw_best_;
}

void sqz_decoder_t::get_result_into(rec_result_t& result, decoder_trace_t& trace) {
  candidates_.clear();
  share_trace(trace);
  result.text.clear();
  result.alternatives.clear();
  // Keeps one hypothesis object in a reused result; best_path_hypothesis resets its contents.
  result.hypotheses.resize(1);
  best_path_hypothesis(result.hypotheses.front());
}

rec_result_t sqz_decoder_t::get_result(decoder_trace_t& trace) {
  rec_result_t result;
  get_result_into(result, trace);
  return result;
}

SONARO_PROFILE_END
}  // namespace sonaro
