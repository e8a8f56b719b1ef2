#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "kolvar/io/declared_setting.h"

#include "kolvar/nlp_models/basic_tokenizer.h"
#include "kolvar/nlp_models/wordpiece_tokenizer.h"

namespace tts::nlp {

// The homograph model's "tokenizer.json".
struct BertTokenizerConfig {
  std::unordered_map<std::string, int> vocab;  // piece text to id, ids unchecked
  std::string unk_token = "[UNK]";
  std::string sep_token = "[SEP]";
  std::string cls_token = "[CLS]";
  int max_input_chars_per_word = 100;  // kept only; no length limit is applied
  bool tokenize_chinese_chars = true;  // CJK ideographs become tokens of their own
};

// Requires "name" "bert" ("Incompatible model name."); JSON and type errors
// are TTSException with the JSON library's text.
BertTokenizerConfig parse_bert_tokenizer_config(const std::vector<char>& bytes);

// The numeric keys of "tokenizer.json": "max_input_chars_per_word", any int.
io::SettingTable bert_tokenizer_settings();

struct TokenPiece {
  std::string text;
  int id;
  int word_index;  // index of the input string, -1 for the cls and sep pieces
};

struct BertEncoding {
  std::vector<std::string> words;
  std::vector<TokenPiece> pieces;  // text order, framed by cls and sep
};

// Encodes a list of strings as one framed piece sequence that remembers which
// string each piece came from. Immutable after construction; any thread.
class BertTokenizer {
 public:
  explicit BertTokenizer(const BertTokenizerConfig& config);

  // Every string contributes all its pieces; nothing is truncated. A
  // vocabulary lacking the unk, cls or sep text fails here with
  // std::out_of_range; invalid UTF-8 with std::runtime_error.
  BertEncoding tokenize(const std::vector<std::string>& words) const;

  int max_input_chars_per_word() const { return wordpiece_.max_input_chars_per_word(); }
  const std::unordered_map<std::string, int>& vocab() const { return vocab_; }

 private:
  std::unordered_map<std::string, int> vocab_;
  std::string unk_token_;
  std::string sep_token_;
  std::string cls_token_;
  BasicTokenizer basic_;
  WordpieceTokenizer wordpiece_;
};

}  // namespace tts::nlp
