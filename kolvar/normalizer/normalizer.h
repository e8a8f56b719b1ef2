#pragma once

#include <memory>
#include <string>

#include "kolvar/io/model_reader.h"

namespace tts::normalizer {

// Rewrites a sentence into speakable words with two weighted grammars of the
// model: a tagger that classifies the text into typed tokens and a verbaliser
// that writes each token out. Immutable after load(); normalize() only reads
// the grammars, so one normaliser serves any number of threads.
class Normalizer {
 public:
  Normalizer();
  ~Normalizer();
  Normalizer(const Normalizer&) = delete;
  Normalizer& operator=(const Normalizer&) = delete;

  // Reads "tokenize_and_classify.fst" and "verbalize.fst" of `directory`.
  // The reader's failure passes through; a file that is not a sound vector
  // grammar with standard arcs is TTSException, and nothing is replaced.
  void load(const io::ModelReader& reader, const std::string& directory);

  // The spoken form of `text`. A text the tagger cannot classify is logged
  // and thrown as TTSException; a token no field order of which verbalises
  // is logged and left out. Throws std::logic_error before load().
  std::string normalize(std::string text) const;

 private:
  class Grammar;

  std::unique_ptr<Grammar> tagger_;
  std::unique_ptr<Grammar> verbalizer_;
};

}  // namespace tts::normalizer
