/*
 * Converts an engine result into the platform's record in place, over the previous one. The caches
 * of UTF-8 texts are resized in step with the record, so each kept text has the same indices as
 * the UTF-16 text made from it.
 */
#include "sorvik1/recognition_record_builder.h"

#include "platform/korvel/core_converter.h"
#include "sonaro/core/profile.h"

namespace sorvik1 {
SONARO_PROFILE_BEGIN

void RecognitionRecordBuilder::widen(const std::string& text, std::string& kept, vesk::BasicString<char16_t>& out) {
  if (text == kept) return;  // `out` holds its UTF-16 form
  // Kept only once widened: a text that failed is widened again next time.
  out = core::Converter::utf8().widen(text);
  kept = text;
  ++widened_;
}

const RecognitionResult& RecognitionRecordBuilder::build(const sonaro_sdk::asr_result_t& result) {
  widened_ = 0;
  record_.final = result.final != 0;
  const std::size_t count = result.hypotheses.size();
  // Resizing keeps the leading entries for reuse. If "one two" is followed by "one two three",
  // only the hypothesis text and the third word are widened, so widened_ ends at 2.
  record_.hypotheses.resize(count);
  hypothesis_texts_.resize(count);
  word_texts_.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const sonaro_sdk::asr_hypo_t& hypo = result.hypotheses[i];
    RecognitionHypothesis& h = record_.hypotheses[i];
    widen(hypo.text, hypothesis_texts_[i], h.text);
    h.score = hypo.score;
    h.start = hypo.start;
    h.end = hypo.end;
    h.words.resize(hypo.words.size());
    word_texts_[i].resize(hypo.words.size());
    for (std::size_t k = 0; k < hypo.words.size(); ++k) {
      const sonaro_sdk::asr_word_t& word = hypo.words[k];
      RecognitionWord& w = h.words[k];
      widen(word.word, word_texts_[i][k], w.text);
      w.score = word.score;
      w.start = word.start;
      w.end = word.end;
    }
  }
  return record_;
}

SONARO_PROFILE_END
}  // namespace sorvik1
