// Text given to the homograph model's tokenizer: one string a line (empty
// lines count as strings), cut by the basic stage and WordPiece with the
// vocabulary of a homograph model directory and, without CJK splitting, the
// Latin and CJK vocabulary of the tokenizer's reference cases.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_support.h"
#include "kolvar/nlp/unicode_text.h"
#include "kolvar/nlp_models/bert_tokenizer.h"

namespace {

// A file that cannot be opened gives an empty vector without an error here; it is left to whoever
// parses the bytes to notice.
std::vector<char> bert_source_file(const std::string& relative) {
  std::ifstream in(std::string(SONARO_SOURCE_DIR) + "/" + relative, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Aborts instead of throwing, because it is also called inside the target's try block, where a
// thrown std::runtime_error could be taken for the tokenizer's own refusal.
[[noreturn]] void bert_fault(const char* what) {
  std::fprintf(stderr, "bert_tokenizer: %s\n", what);
  std::abort();
}

// Each configuration is kept beside its tokenizer because check_encoding() needs the vocabulary
// and special tokens to judge the pieces.
struct bert_tokenizers_t {
  tts::nlp::BertTokenizerConfig homograph_config;
  tts::nlp::BertTokenizerConfig latin_config;
  tts::nlp::BertTokenizer homograph;
  tts::nlp::BertTokenizer latin;
};

tts::nlp::BertTokenizerConfig latin_config_of(const std::vector<char>& cases) {
  tts::nlp::BertTokenizerConfig config;
  config.vocab = nlohmann::json::parse(cases.begin(), cases.end()).at("vocab").get<std::unordered_map<std::string, int>>();
  config.tokenize_chinese_chars = false;
  return config;
}

// Built once: the vocabularies are model data shared by every input.
const bert_tokenizers_t& bert_tokenizers() {
  static const bert_tokenizers_t tokenizers = [] {
    auto homograph = tts::nlp::parse_bert_tokenizer_config(
        bert_source_file("kolvar/nlp_models/tests/data/homograph_small/tokenizer.json"));
    auto latin = latin_config_of(bert_source_file("kolvar/nlp_models/tests/data/wordpiece_cases.json"));
    // The values must follow the order in which the struct declares its members.
    return bert_tokenizers_t{homograph, latin, tts::nlp::BertTokenizer(homograph), tts::nlp::BertTokenizer(latin)};
  }();
  return tokenizers;
}

// Cuts at each newline and always adds the rest, so the result is never empty: "a\n\nb" gives
// {"a", "", "b"}, "a\n" gives {"a", ""} and an empty text gives {""}.
std::vector<std::string> bert_lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
    lines.push_back(text.substr(from, at - from));
    from = at + 1;
  }
  lines.push_back(text.substr(from));
  return lines;
}

// One string that fails to convert makes the whole input invalid, which matches how the target
// judges a call to tokenize() on all strings at once.
bool bert_is_utf8(const std::vector<std::string>& words) {
  try {
    for (const std::string& w : words) (void)tts::nlp::utf8_to_u32(w);
  } catch (const std::runtime_error&) {
    return false;
  }
  return true;
}

// The frame, the string indices and the ids each piece must carry.
void check_encoding(const tts::nlp::BertEncoding& encoding, const tts::nlp::BertTokenizerConfig& config,
                    const std::vector<std::string>& words) {
  if (encoding.words != words) bert_fault("the words are not the input");
  const auto& pieces = encoding.pieces;
  if (pieces.size() < 2) bert_fault("no frame");
  if (pieces.front().text != config.cls_token || pieces.front().word_index != -1) bert_fault("no cls piece first");
  if (pieces.back().text != config.sep_token || pieces.back().word_index != -1) bert_fault("no sep piece last");
  int previous = 0;
  // The frame pieces at both ends are skipped. An index may repeat, when a string is cut into
  // several pieces, or jump ahead, when a string yields none, but it may not fall; starting at 0
  // also rules out -1 here.
  for (size_t i = 1; i + 1 < pieces.size(); ++i) {
    const tts::nlp::TokenPiece& p = pieces[i];
    if (p.word_index < previous || p.word_index >= static_cast<int>(words.size())) bert_fault("string index out of order");
    previous = p.word_index;
    if (p.text.empty()) bert_fault("empty piece");
    const auto it = config.vocab.find(p.text);
    // A text outside the vocabulary must carry the id of the unknown token.
    const int id = it != config.vocab.end() ? it->second : config.vocab.at(config.unk_token);
    if (p.id != id) bert_fault("piece id is not its vocabulary id");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bert_tokenizers_t& t = bert_tokenizers();
  const std::vector<std::string> words = bert_lines_of(sonaro::fuzz::as_text(data, size));
  const bool valid = bert_is_utf8(words);
  for (const auto* pair : {&t.homograph, &t.latin}) {
    const auto& config = pair == &t.homograph ? t.homograph_config : t.latin_config;
    try {
      check_encoding(pair->tokenize(words), config, words);
      // Reached only when tokenize() returned normally, which it must not do for invalid input.
      if (!valid) bert_fault("invalid UTF-8 accepted");
    } catch (const std::runtime_error& e) {
      // A refusal counts as correct only for invalid input and with exactly this message; any
      // other std::runtime_error is a fault.
      if (valid || std::string(e.what()) != "Invalid UTF-8 sequence") bert_fault(e.what());
    }
  }
  return 0;
}
