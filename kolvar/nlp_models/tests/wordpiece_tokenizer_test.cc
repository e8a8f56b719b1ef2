// The BERT tokenizer against a reference written on Python's unicodedata
// (wordpiece_cases.json from tools/kolvar/make_text_model_fixtures.py), and
// its configuration and special-token failures.

#include <algorithm>
#include <stdexcept>

#include <gtest/gtest.h>

#include "kolvar/io/tts_exception.h"
#include "kolvar/nlp_models/bert_tokenizer.h"
#include "text_model_fixture.h"

namespace tts::nlp {
namespace {

using testing::read_json;

// Takes the vocabulary from the fixture and leaves the special tokens and the length limit at
// their defaults, so the fixture has to agree with those defaults.
BertTokenizerConfig reference_config(bool chinese) {
  BertTokenizerConfig config;
  config.vocab = read_json("wordpiece_cases.json").at("vocab").get<std::unordered_map<std::string, int>>();
  config.tokenize_chinese_chars = chinese;
  return config;
}

// Keeps the order of the pieces and includes the special tokens, so expected lists must hold
// "[CLS]" and "[SEP]" too.
std::vector<std::string> texts_of(const BertEncoding& encoding) {
  std::vector<std::string> texts;
  for (const TokenPiece& piece : encoding.pieces) texts.push_back(piece.text);
  return texts;
}

// The Chinese-character switch is fixed when a tokenizer is built, so both variants are made once
// and each case picks its own. Texts and ids are compared separately: a right cut with a wrong id
// lookup fails only the second check.
TEST(BertTokenizerTest, MatchesPythonReference) {
  const BertTokenizer with_cjk(reference_config(true)), without_cjk(reference_config(false));
  const nlohmann::json reference = read_json("wordpiece_cases.json");
  for (const auto& c : reference.at("cases")) {
    const std::string text = c.at("text");
    SCOPED_TRACE(text);
    const BertEncoding encoding = (c.at("chinese").get<bool>() ? with_cjk : without_cjk).tokenize({text});
    EXPECT_EQ(texts_of(encoding), c.at("pieces").get<std::vector<std::string>>());
    std::vector<int> ids;
    for (const TokenPiece& piece : encoding.pieces) ids.push_back(piece.id);
    EXPECT_EQ(ids, c.at("ids").get<std::vector<int>>());
  }
}

// Several strings go in as one call, and each piece must carry the index of the string it was cut
// from. The special tokens belong to no string and carry -1, as the empty call below shows.
TEST(BertTokenizerTest, PiecesRememberTheirString) {
  const auto multi = read_json("wordpiece_cases.json").at("multi");
  const BertEncoding encoding = BertTokenizer(reference_config(true)).tokenize(multi.at("words"));
  EXPECT_EQ(encoding.words, multi.at("words").get<std::vector<std::string>>());
  EXPECT_EQ(texts_of(encoding), multi.at("pieces").get<std::vector<std::string>>());
  std::vector<int> indices;
  for (const TokenPiece& piece : encoding.pieces) indices.push_back(piece.word_index);
  EXPECT_EQ(indices, multi.at("word_index").get<std::vector<int>>());

  // No strings still gives a framed sequence: the two special tokens and nothing between them.
  const BertEncoding empty = BertTokenizer(reference_config(true)).tokenize({});
  ASSERT_EQ(empty.pieces.size(), 2u);
  EXPECT_EQ(empty.pieces[0].text, "[CLS]");
  EXPECT_EQ(empty.pieces[0].word_index, -1);
  EXPECT_EQ(empty.pieces[1].text, "[SEP]");
  EXPECT_EQ(empty.pieces[1].word_index, -1);
}

TEST(WordpieceTokenizerTest, LongestMatchFirstOrUnknown) {
  // The length limit is kept, never applied: nine-byte tokens are still cut.
  const WordpieceTokenizer wordpiece({"un", "u", "##n", "##aff", "##a", "##ff", "##able"}, "[UNK]", 3);
  EXPECT_EQ(wordpiece.max_input_chars_per_word(), 3);
  struct Case {
    std::string token;
    std::vector<std::string> pieces;
  };
  // For "unaffable" the cut takes "un", then at byte 2 tries four bytes ("##affa", no entry)
  // before three ("##aff"), and at byte 5 takes the four bytes of "##able". With "unaffablex" the
  // same three pieces fit, but "##x" is no entry, so they are all dropped for "[UNK]".
  const Case cases[] = {
      {"unaffable", {"un", "##aff", "##able"}},  // "un" before "u" + "##n", "##aff" before "##a" + "##ff"
      {"una", {"un", "##a"}},
      {"unaffablex", {"[UNK]"}},  // no partial cut
      {"", {"[UNK]"}},
      {"xun", {"[UNK]"}},
  };
  for (const Case& c : cases) EXPECT_EQ(wordpiece.tokenize(c.token), c.pieces) << c.token;
}

TEST(WordpieceTokenizerTest, ContinuationMarkBelongsToTheEntry) {
  // A "##" entry can also be a token's first piece; the bare mark never
  // continues one, since a later piece holds at least one byte of the token.
  const WordpieceTokenizer wordpiece({"##", "##a", "ab", "a", "###"}, "[UNK]", 100);
  struct MarkCase {
    std::string token;
    std::vector<std::string> pieces;
  };
  // In "a#" the second piece is looked up as the mark plus "#", which is the entry "###". In "a#b"
  // that piece fits as well, but "##b" is missing, so the whole token becomes unknown.
  const MarkCase cases[] = {
      {"##", {"##"}},
      {"##a", {"##a"}},
      {"a#", {"a", "###"}},
      {"aa", {"a", "##a"}},
      {"ab", {"ab"}},
      {"a#b", {"[UNK]"}},  // no partial cut after the mark either
  };
  for (const MarkCase& c : cases) EXPECT_EQ(wordpiece.tokenize(c.token), c.pieces) << c.token;
}

TEST(WordpieceTokenizerTest, LongTokenIsCutWhole) {
  // A fuzzing find: every piece used to retry every longer candidate, cubic
  // in the token's length, so a long word stalled the synthesis.
  const WordpieceTokenizer wordpiece({"a", "##a", "##bc"}, "[UNK]", 100);
  // The continuation entries have only two distinct lengths, 2 and 1, so each later piece costs at
  // most two lookups however long the token is.
  const std::string token(20000, 'a');
  const std::vector<std::string> pieces = wordpiece.tokenize(token);
  ASSERT_EQ(pieces.size(), token.size());
  EXPECT_EQ(pieces.front(), "a");
  EXPECT_EQ(std::count(pieces.begin(), pieces.end(), "##a"), 19999);
  EXPECT_EQ(wordpiece.tokenize(token + "bc").back(), "##bc");
  // The failure comes at the very last byte, after 20000 pieces were already found; none of them
  // may be returned.
  EXPECT_EQ(wordpiece.tokenize(token + "b"), std::vector<std::string>{"[UNK]"});

  BertTokenizerConfig config;
  config.vocab = {{"[UNK]", 0}, {"[CLS]", 1}, {"[SEP]", 2}, {"a", 3}, {"##a", 4}};
  // The three extra pieces are "[CLS]", the "[UNK]" that stands for "x", and "[SEP]".
  EXPECT_EQ(BertTokenizer(config).tokenize({"x " + token}).pieces.size(), token.size() + 3);
}

TEST(BertTokenizerTest, ConfigurationFile) {
  // The id 3.0 checks that a floating-point number is accepted and converted to an int. The absent
  // "unk_token" and length limit must fall back to their defaults, and the unrelated key "other"
  // must not cause an error.
  const std::string good =
      R"({"name": "bert", "vocab": {"[UNK]": 0, "[CLS]": 1, "[SEP]": 2, "a": 3.0},
          "cls_token": "[CLS]", "tokenize_chinese_chars": false, "other": [1]})";
  const BertTokenizerConfig config = parse_bert_tokenizer_config({good.begin(), good.end()});
  EXPECT_EQ(config.vocab.at("a"), 3);
  EXPECT_FALSE(config.tokenize_chinese_chars);
  EXPECT_EQ(config.unk_token, "[UNK]");
  EXPECT_EQ(config.max_input_chars_per_word, 100);

  struct Case {
    std::string json;
    std::string error;
  };
  // The first two cases have a usable vocabulary, so only the name can be what refuses them; the
  // comparison is case-sensitive, as "Bert" shows.
  const Case cases[] = {
      {R"({"vocab": {}})", "Incompatible model name."},
      {R"({"name": "Bert", "vocab": {}})", "Incompatible model name."},
      {R"({"name": "bert"})", "key 'vocab' not found"},
      {R"({"name": "bert", "vocab": ["a"]})", "type must be object, but is array"},
      {R"({"name": "bert", "vocab": {"a": "1"}})", "type must be number, but is string"},
      {R"({"name": "bert", "vocab": {}, "unk_token": 5})", "type must be string, but is number"},
      {R"({"name": "bert", "vocab": {}, "tokenize_chinese_chars": null})", "type must be boolean, but is null"},
      {R"({"name": "bert", "vocab": {)", "parse error"},
  };
  for (const Case& c : cases) {
    std::string got = "ok";
    try {
      parse_bert_tokenizer_config({c.json.begin(), c.json.end()});
    } catch (const TTSException& e) {
      got = e.what();
    }
    EXPECT_NE(got.find(c.error), std::string::npos) << c.json << "\ngave: " << got;
  }
}

// A vocabulary without one of the special tokens is accepted by the constructor, and the failure
// comes with each call. Even an empty input throws, including when only "[UNK]" is missing and no
// piece would need it.
TEST(BertTokenizerTest, MissingSpecialTokensFailEveryCall) {
  for (const char* missing : {"[UNK]", "[CLS]", "[SEP]"}) {
    BertTokenizerConfig config;
    config.vocab = {{"[UNK]", 0}, {"[CLS]", 1}, {"[SEP]", 2}, {"a", 3}};
    config.vocab.erase(missing);
    const BertTokenizer tokenizer(config);
    EXPECT_THROW(tokenizer.tokenize({"a"}), std::out_of_range) << missing;
    EXPECT_THROW(tokenizer.tokenize({}), std::out_of_range) << missing;
  }
  BertTokenizerConfig config;
  config.vocab = {{"[UNK]", 0}, {"[CLS]", 1}, {"[SEP]", 2}};
  // A lone lead byte is not valid UTF-8. The vocabulary is complete here, and std::out_of_range is
  // not a std::runtime_error, so a failed token lookup could not satisfy this check.
  EXPECT_THROW(BertTokenizer(config).tokenize({"\xC3"}), std::runtime_error);
}

}  // namespace
}  // namespace tts::nlp
