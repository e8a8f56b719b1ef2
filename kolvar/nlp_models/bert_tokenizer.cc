/*
 * Reads a tokenizer.json and turns a list of strings into one sequence of vocabulary pieces with
 * ids. Each string goes through the basic tokenizer, and each resulting token through the
 * wordpiece tokenizer. Every piece carries the index of its string, so a caller can trace a model
 * output row back to the string it came from.
 */
#include "kolvar/nlp_models/bert_tokenizer.h"

#include <nlohmann/json.hpp>

#include "kolvar/io/declared_setting.h"
#include "kolvar/io/json_document.h"
#include "kolvar/io/json_setting.h"
#include "kolvar/io/tts_exception.h"

namespace tts::nlp {

namespace {

// The width is kept only, so any int will do.
constexpr io::DeclaredSetting kTokenizerSettings[] = {
    {"max_input_chars_per_word", io::DeclaredSetting::Kind::Integer, -2147483648.0, 2147483647},
};

// The order is the hash map's and carries no meaning; ids are looked up again in vocab_ when
// tokenizing.
std::vector<std::string> piece_texts_of(const std::unordered_map<std::string, int>& vocab) {
  std::vector<std::string> texts;
  texts.reserve(vocab.size());
  for (const auto& entry : vocab) texts.push_back(entry.first);
  return texts;
}

}  // namespace

io::SettingTable bert_tokenizer_settings() { return kTokenizerSettings; }

BertTokenizerConfig parse_bert_tokenizer_config(const std::vector<char>& bytes) {
  try {
    const io::JsonDocument document = io::parse_json(bytes);
    const nlohmann::json& json = *document;
    if (json.value("name", std::string()) != "bert") throw TTSException("Incompatible model name.");
    BertTokenizerConfig config;
    config.vocab = io::required_setting<std::unordered_map<std::string, int>>(json, "vocab");
    io::read_setting(json, "unk_token", config.unk_token);
    io::read_setting(json, "sep_token", config.sep_token);
    io::read_setting(json, "cls_token", config.cls_token);
    io::read_declared(json, kTokenizerSettings, "max_input_chars_per_word", config.max_input_chars_per_word);
    io::read_setting(json, "tokenize_chinese_chars", config.tokenize_chinese_chars);
    return config;
  } catch (const TTSException&) {
    throw;
  } catch (const std::exception& e) {
    throw TTSException(e.what());
  }
}

BertTokenizer::BertTokenizer(const BertTokenizerConfig& config)
    : vocab_(config.vocab),
      unk_token_(config.unk_token),
      sep_token_(config.sep_token),
      cls_token_(config.cls_token),
      basic_(config.tokenize_chinese_chars),
      wordpiece_(piece_texts_of(config.vocab), config.unk_token, config.max_input_chars_per_word) {}

BertEncoding BertTokenizer::tokenize(const std::vector<std::string>& words) const {
  // Looked up before any piece is seen, so a vocabulary without the unk text fails on every call,
  // not just on the first unknown piece.
  const int unk_id = vocab_.at(unk_token_);
  BertEncoding encoding{words, {}};
  encoding.pieces.push_back({cls_token_, vocab_.at(cls_token_), -1});
  for (size_t i = 0; i < words.size(); ++i) {
    for (const std::string& token : basic_.tokenize(words[i])) {
      // If string 0 gives two pieces and string 1 gives one, the word indices read -1, 0, 0, 1,
      // -1. A string without pieces leaves a gap in the indices, and an empty list gives just cls
      // and sep.
      for (std::string& piece : wordpiece_.tokenize(token)) {
        auto it = vocab_.find(piece);
        const int id = it != vocab_.end() ? it->second : unk_id;
        // The id is taken before the text is moved out; a lookup after the move could not rely on
        // the piece's text.
        encoding.pieces.push_back({std::move(piece), id, static_cast<int>(i)});
      }
    }
  }
  encoding.pieces.push_back({sep_token_, vocab_.at(sep_token_), -1});
  return encoding;
}

}  // namespace tts::nlp
