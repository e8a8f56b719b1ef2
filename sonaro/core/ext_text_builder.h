#pragma once
// The extended text of one hypothesis position ("#score:" and the words
// with their scores and times), kept from one result to the next: only the
// words from the first that differs from the previous result's are written
// again, so a result costs what changed, not the utterance.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sonaro/core/copy_over.h"
#include "sonaro/core/rec_hypo.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class ext_text_builder_t {
 public:
  // Words `hypo` is known to share with the hypothesis stamped `stamp`.
  struct shared_t {
    uint64_t stamp = 0;
    size_t words = 0;
  };
  // Writes the extended text of `hypo` into `out`: "#score:" and the score,
  // a blank, then per word its text, ":score" with `scores`, ":start:end"
  // with `times`, and a blank; each number with two decimals. Where the
  // last build was of the hypothesis `shared` names, its shared words are
  // not compared again.
  void build(const rec_hypo_t& hypo, bool scores, bool times, std::string& out, shared_t shared);
  void build(const rec_hypo_t& hypo, bool scores, bool times, std::string& out);
  void clear();
  // Words written by the last build that the build before it had not.
  size_t words_written() const { return written_; }

 private:
  struct word_t {
    std::string text;
    float score = 0.0f;
    float start = 0.0f;
    float end = 0.0f;
  };
  static bool same(const word_t& kept, const rec_word_t& w) {
    return kept.score == w.score && kept.start == w.start && kept.end == w.end && same_bytes(kept.text, w.word);
  }

  std::vector<word_t> words_;
  std::vector<size_t> ends_;  // length of body_ after each word
  std::string body_;
  bool scores_ = false;
  bool times_ = false;
  size_t written_ = 0;
  uint64_t built_ = 0;  // the revision stamp of the last hypothesis built
};

SONARO_PROFILE_END
}  // namespace sonaro
