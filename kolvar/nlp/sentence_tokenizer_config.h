#pragma once

#include <string>
#include <vector>

#include "kolvar/io/declared_setting.h"

namespace tts::nlp {

// The sentence tokenizer component's "config.json".
struct SentenceTokenizerConfig {
  // RE2 expression (see kolvar/nlp/README.md) whose matches end sentences;
  // unused when sentence_breaks is given. Default: ., ? or ! before one
  // white space, or a line feed.
  std::string split_regex = "([\\.\\?!]\\s)|(\n)";
  bool merge_sentences = false;       // join neighbours shorter than max_length together
  int max_length = 300;               // code points; pieces stay below it; at least 2
  int minimum_sentence_gap_ms = 150;  // inserted pause between sentences, lower bound
  int maximum_sentence_gap_ms = 250;  // and upper bound
  std::vector<std::string> sentence_breaks;  // break symbols, none empty
  std::vector<std::string> exceptions;       // lower-case endings after which a break does not count

  // The first setting the tokenizer cannot work with; empty when none.
  std::string validate() const;
  // The numeric keys of the file: "max_length" from 2 (any int above), the
  // gaps 0..5000 ms, bounds of ours at the longest pause the pipeline counts.
  static io::SettingTable settings();
};

}  // namespace tts::nlp
