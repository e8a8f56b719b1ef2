#pragma once

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "kolvar/io/model_reader.h"
#include "kolvar/nlp/sentence_tokenizer_config.h"
#include "kolvar/nlp/split_pattern.h"
#include "kolvar/nlp/speech_segment.h"
#include "kolvar/nlp/vocabulary.h"

namespace tts::nlp {

// Cuts a text into sentences and pauses: markers "<|sil_N|>" (N ms) and gaps
// of random length between the sentences of one piece of text. Immutable;
// tokenize may run on several threads at once.
class SentenceTokenizer {
 public:
  // Reads directory + "/config.json" (name "sentence_tokenizer"); TTSException
  // for JSON errors and a wrong name, the reader's failure unchanged.
  static SentenceTokenizer load(const io::ModelReader& reader, const std::string& directory);

  SentenceTokenizer();
  // TTSException for a configuration validate() refuses or a split_regex
  // RE2 cannot run; std::runtime_error for invalid UTF-8 in the lists.
  explicit SentenceTokenizer(SentenceTokenizerConfig config);

  // Segments in speaking order, never starting or ending with a pause, never
  // two pauses in a row. std::runtime_error for invalid UTF-8,
  // std::out_of_range for a marker beyond 32 bits.
  std::vector<std::shared_ptr<SpeechSegment>> tokenize(const std::string& text) const;
  // A gap within [minimum, maximum] ms, normally distributed around their middle.
  int draw_sentence_gap() const;
  const SentenceTokenizerConfig& config() const { return config_; }

 private:
  std::vector<std::u32string> split_sentences(const std::string& text) const;
  std::vector<size_t> split_by_breaks(const std::u32string& text) const;
  // Whether a candidate sentence ends with an exception, from its last
  // longest_exception_ + 1 code points (`tail`; `whole` when that is all of it).
  bool ends_with_exception(const std::u32string& tail, bool whole) const;
  std::vector<std::u32string> merge_short_sentences(const std::vector<std::u32string>& sentences) const;
  std::vector<std::u32string> enforce_max_length(const std::vector<std::u32string>& sentences) const;

  Vocabulary<std::u32string> break_vocabulary_;
  std::unordered_set<std::u32string> exception_set_;
  size_t longest_exception_ = 0;
  SentenceTokenizerConfig config_;
  SplitPattern split_expression_;
};

}  // namespace tts::nlp
