#pragma once
// One hypothesis's path back through an utterance's trace with the
// acoustic-model confidence of every word on it, kept from message to
// message: a new end walks back only until it meets the path kept, and only
// the words from there on are counted again, so an utterance costs time
// linear in its length however many partial results it has.
//
// Walking back from the end, the path starts counting at its last record
// with a word (id above 0); a record with an id above 2 ends a real word,
// which spans the frames after the previous one's end up to its own (the
// first from where the walk stops). A path frame whose symbol lies in its
// row adds to its word the posteriors and arg-max of its own row and of the
// row before it, and its symbol.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "sonaro/core/msg.h"
#include "sonaro/decoding/conf_frame_evidence.h"
#include "sonaro/decoding/word_conf_stats.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

struct conf_path_word_t {
  int32_t frame = 0;     // of its end record
  int32_t lm_index = 0;
  float confidence = 0.0f;
};

// 1 - min(f, g) of one word's statistics, f and g the distances of its
// normalised posterior sums and arg-max counts from its label counts over
// the symbols other than the blank that it labels (each clamped to [0, 1],
// a NaN counting 1).
float conf_word_confidence(const word_conf_stats_t& w, int blank_id);

class conf_path_t {
 public:
  // The path ending at token `token` of trace frame `end`; `evidence`
  // follows the trace up to that frame. Where the trace is not the one the
  // kept path belongs to, call clear() first.
  void update(const decoder_trace_t& trace, const conf_frame_evidence_t& evidence, int end, int token, int blank_id);
  void clear();

  // Path frames with a symbol other than the blank in their row, and those
  // of them at their row's first largest value, from where counting starts.
  size_t label_frames() const { return counted() ? labels_[static_cast<size_t>(start())] : 0; }
  size_t argmax_hits() const { return counted() ? hits_[static_cast<size_t>(start())] : 0; }
  // Its words in time order.
  const std::vector<conf_path_word_t>& words() const { return words_; }
  // Leading words the last update left as they were.
  size_t kept_words() const { return kept_words_; }
  // The language models of its words, each with its number of words.
  const std::vector<std::pair<int32_t, uint32_t>>& word_models() const { return models_; }

 private:
  int start() const { return started_[static_cast<size_t>(end_)]; }
  bool counted() const { return end_ >= lo_ && start() >= lo_; }
  void count_word(const decoder_trace_t& trace, const conf_frame_evidence_t& evidence, int from, int to);
  void add_word(const conf_path_word_t& w);
  void drop_last_word();

  int lo_ = 0, end_ = -1;          // frames on the path
  std::vector<int32_t> tokens_;    // per frame in [lo_, end_]
  std::vector<uint32_t> labels_;   // running counts over [lo_, i]
  std::vector<uint32_t> hits_;
  std::vector<int32_t> started_;   // last frame <= i with a word, or -1
  std::vector<conf_path_word_t> words_;
  size_t kept_words_ = 0;
  std::vector<std::pair<int32_t, uint32_t>> models_;
  word_conf_stats_t stats_;        // the word being counted
};

SONARO_PROFILE_END
}  // namespace sonaro
