// BPE encoder: the worked examples of the model format, edge cases, and
// random models and texts against the naive BPE of
// tools/lm/make_bpe_fixtures.py (bpe_rand_*.bpe / .json).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "sonaro/core/exceptions.h"
#include "sonaro/lm/bpe/bpe_base_encoder.h"
#include "support/lm_test_files.h"

namespace bpe {
namespace {

using ids_t = std::vector<int16_t>;

// Loading happens in the constructor, so a bad model throws out of this call; the load failure
// tests depend on that.
base_encoder_t model_from(const std::string& text) { return base_encoder_t(sonaro::lm_test::reader_over(text, "m.bpe")); }

// Word marker 4, "a" 5, "b" 6, rule 5 + 6 -> 7; unknown 1, pad 0, begin 2, end 3.
const char* const kExample = "3 1\n9601 4\n97 5\n98 6\n5 6 7\n1 0 2 3\n";

TEST(BpeEncoder, WorkedExample) {
  const base_encoder_t enc = model_from(kExample);
  // Three characters, one merge result and the four special tokens of the last line.
  EXPECT_EQ(enc.vocab_size(), 8);
  const ids_t ids = enc.encode("ab ba", false, false, false, 0.0);
  // "ab" is 4 5 6 and the rule turns 5 6 into 7. In "ba" the pair is 6 5, which no rule names, so
  // order within a pair matters.
  EXPECT_EQ(ids, (ids_t{4, 7, 4, 6, 5}));
  EXPECT_EQ(enc.encode_sentence("ab ba", {}, output_type_t::pieces).pieces,
            (std::vector<std::string>{"\u2581", "ab", "\u2581", "b", "a"}));
  EXPECT_EQ(enc.decode(ids, {}), "ab ba");
  EXPECT_EQ(enc.encode("ac", false, false, false, 0.0), (ids_t{4, 5, 1}));
  // Pieces keep the input's own "c", although the ids hold just the unknown id 1 for it.
  EXPECT_EQ(enc.encode_sentence("ac", {}, output_type_t::pieces).pieces,
            (std::vector<std::string>{"\u2581", "a", "c"}));
  EXPECT_EQ(enc.id_to_subword(7, false), "ab");
  EXPECT_EQ(enc.id_to_subword(4, false), "\u2581");
  // With the second argument set the marker is shown as the space it stands for.
  EXPECT_EQ(enc.id_to_subword(4, true), " ");
  EXPECT_EQ(enc.id_to_subword(1, true), "<UNK>");
  try {
    enc.id_to_subword(8, false);
    FAIL() << "no range error";
  } catch (const sonaro::incorrect_use_exception& e) {
    EXPECT_STREQ(e.what(), "id must be in the range [0, vocab_size - 1]. Current value: vocab_size = 8; id=8;");
  }
  // One id past the vocabulary fails the whole call, even after a good one.
  EXPECT_THROW(enc.decode({4, 9}, {}), sonaro::incorrect_use_exception);
  EXPECT_EQ(enc.subword_to_id("ab"), 7);
  EXPECT_EQ(enc.subword_to_id("<EOS>"), 3);
  EXPECT_EQ(enc.subword_to_id("zz"), 1);
}

TEST(BpeEncoder, WhitespaceAndSpecialTokens) {
  const base_encoder_t enc = model_from(kExample);
  EXPECT_EQ(enc.encode("  ab \t\n ba  ", false, false, false, 0.0), (ids_t{4, 7, 4, 6, 5}));
  // A marker typed in the text counts as whitespace, so no word is left and just the begin and end
  // ids come out.
  EXPECT_EQ(enc.encode(" \t \u2581 ", true, true, false, 0.0), (ids_t{2, 3}));
  EXPECT_EQ(enc.encode("", false, false, false, 0.0), ids_t{});
  // Reversal comes after the begin and end ids are added: 2 4 7 3 turns into 3 7 4 2, with the end
  // id in front.
  EXPECT_EQ(enc.encode("ab", true, true, true, 0.0), (ids_t{3, 7, 4, 2}));
  EXPECT_EQ(enc.encode("a\xff" "b", false, false, false, 0.0), (ids_t{4, 7}));  // invalid byte dropped
  // The second argument lists ids to skip, here padding and unknown. The space of the first marker
  // is not part of the result.
  EXPECT_EQ(enc.decode({0, 4, 7, 1}, {0, 1}), "ab");
}

TEST(BpeEncoder, MissingBeginAndEndTokens) {
  // The line of special ids may be left out: the model loads, the vocabulary is the three
  // characters plus one rule, and the unknown id reads as -1.
  const base_encoder_t enc = model_from("3 1\n9601 0\n97 1\n98 2\n1 2 3\n");
  try {
    // Both tokens are asked for and the begin token is reported first; the later call asks for the
    // end token alone to reach its own check.
    enc.encode("ab", true, true, false, 0.0);
    FAIL() << "no error";
  } catch (const sonaro::incorrect_use_exception& e) {
    EXPECT_STREQ(e.what(), "BPE: Can't add <BOS> token. Model was trained without it.");
  }
  EXPECT_THROW(enc.encode("ab", false, true, false, 0.0), sonaro::incorrect_use_exception);
  EXPECT_EQ(enc.vocab_size(), 4);
  EXPECT_EQ(enc.unk_id(), -1);
}

TEST(BpeEncoder, RepeatedRuleUsesTheLaterPriority) {
  // a+b first at priority 0 and again at 2; b+c at 1 therefore wins.
  const base_encoder_t enc = model_from("4 3\n9601 4\n97 5\n98 6\n99 7\n5 6 8\n6 7 9\n5 6 10\n0 1 2 3\n");
  EXPECT_EQ(enc.encode("abc", false, false, false, 0.0), (ids_t{4, 5, 9}));
  // The later rule replaces the result as well as the priority, so the pair gives 10 and never 8.
  EXPECT_EQ(enc.encode("ab", false, false, false, 0.0), (ids_t{4, 10}));
}

TEST(BpeEncoder, RealSubwordsWithIdZeroAreKept) {
  // The word marker has id 0 and a merge yields another id-0-free chain.
  const base_encoder_t enc = model_from("3 2\n9601 0\n97 1\n98 2\n1 2 3\n0 3 4\n5 6 7 8\n");
  // "ab" goes 0 1 2, then 0 3, then 4, while "b" stays 0 2. An id of 0 is a real subword here and
  // must not be taken for an emptied slot.
  EXPECT_EQ(enc.encode("ab b", false, false, false, 0.0), (ids_t{4, 0, 2}));
  EXPECT_EQ(enc.decode({4, 0, 2}, {}), "ab b");
  // A merge result of id 0 stays too.
  const base_encoder_t zero = model_from("3 1\n9601 1\n97 2\n98 3\n2 3 0\n4 5 6 7\n");
  EXPECT_EQ(zero.encode("ab", false, false, false, 0.0), (ids_t{1, 0}));
}

TEST(BpeEncoder, Dropout) {
  const base_encoder_t enc = model_from("4 3\n9601 4\n97 5\n98 6\n99 7\n5 6 8\n8 7 9\n4 9 10\n0 1 2 3\n");
  // The rules chain: a+b gives 8, 8+c gives 9, marker+9 gives 10, so a full merge leaves one id
  // for each word.
  EXPECT_EQ(enc.encode("abc abc", false, false, false, 0.0), (ids_t{10, 10}));
  // At 1.0 no merge survives and the characters remain; a negative value, next, acts like no
  // dropout.
  EXPECT_EQ(enc.encode("abc", false, false, false, 1.0), (ids_t{4, 5, 6, 7}));
  EXPECT_EQ(enc.encode("abc", false, false, false, -0.5), (ids_t{10}));
  std::set<ids_t> seen;
  for (int i = 0; i < 200; ++i) {
    const ids_t ids = enc.encode("abc", false, false, false, 0.5);
    // Dropout may change where a word is split but not the text it decodes to.
    ASSERT_EQ(enc.decode(ids, {}), "abc");
    seen.insert(ids);
  }
  // The chain can stop at four places: 4 5 6 7, 4 8 7, 4 9 or 10. Asking for three leaves room for
  // chance.
  EXPECT_GE(seen.size(), 3u);
  // One candidate merge survives a pop with probability 1 - p.
  const base_encoder_t one = model_from(kExample);
  for (const double p : {0.2, 0.5, 0.9}) {
    int merged = 0;
    constexpr int kTrials = 4000;
    // Two ids mean that the merge happened (marker, "ab"); without it there are three.
    for (int i = 0; i < kTrials; ++i) merged += one.encode("ab", false, false, false, p).size() == 2;
    // For 4000 trials the standard deviation is at most about 0.008, so the tolerance is some five
    // deviations wide and a chance failure is very unlikely.
    EXPECT_NEAR(merged / static_cast<double>(kTrials), 1.0 - p, 0.04) << p;
  }
}

TEST(BpeEncoder, LoadFailures) {
  struct case_t {
    const char* text;
    const char* message;
  };
  // The first four are cut short. Then come ids that don't fit the 16-bit ids of the encoder, and
  // last, models that parse but don't hold together. In the "-1 0 -1 -1" case the padding shares
  // id 0 with the marker, so the vocabulary counts three entries while nothing owns id 2.
  const case_t cases[] = {
      {"3\n", "Can not parse file with BPE model"},
      {"2 0\n9601 4\n97\n", "Can not parse file with BPE model"},
      {"2 1\n9601 4\n97 5\n4 5\n", "Can not parse file with BPE model"},
      {"2 0\n9601 4\n", "Can not parse file with BPE model"},
      {"1 0\n9601 32768\n", "BPE model id out of range [0, 32767]: 32768"},
      {"2 1\n9601 4\n97 5\n4 5 40000\n", "BPE model id out of range [0, 32767]: 40000"},
      {"1 0\n9601 4\n40000 -1 -1 -1\n", "BPE model id out of range [0, 32767]: 40000"},
      {"1 0\n9601 -3\n", "BPE model id out of range [0, 32767]: -3"},
      // Models the encoder could not use: words start with the marker, and
      // decode() takes exactly the ids below the vocabulary size.
      {"1 0\n97 0\n", "BPE model has no word marker U+2581"},
      {"2 0\n9601 0\n97 2\n", "BPE model id 2 is outside its vocabulary of 2"},
      {"2 1\n9601 0\n97 1\n0 1 3\n", "BPE model id 3 is outside its vocabulary of 3"},
      {"1 0\n9601 0\n5 -1 -1 -1\n", "BPE model id 5 is outside its vocabulary of 2"},
      {"2 0\n9601 0\n97 1\n-1 0 -1 -1\n", "BPE model id 2 is neither a character nor a merge result"},
      {"2 0\n9601 0\n97 0\n", "BPE model id 1 is neither a character nor a merge result"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      model_from(c.text);
      ADD_FAILURE() << "loaded";
    } catch (const sonaro::model_not_found_exception& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // Text where a number belongs gives the standard exception and not the model one.
  EXPECT_THROW(model_from("2 x\n"), std::invalid_argument);
  try {
    base_encoder_t enc(std::make_shared<sonaro::if_t>("missing.bpe"));
    ADD_FAILURE() << "loaded";
  } catch (const sonaro::model_not_found_exception& e) {
    EXPECT_STREQ(e.what(), "Can not open file with BPE model");
  }
}

TEST(BpeEncoder, MergeChainsThatDoubleTheSpellingAreRefused) {
  // Rule i: i followed by i gives i + 1, so subword 40 spells 2^40 markers.
  std::string text = "1 40\n9601 0\n";
  for (int i = 0; i < 40; ++i) text += std::to_string(i) + " " + std::to_string(i) + " " + std::to_string(i + 1) + "\n";
  text += "-1 -1 -1 -1\n";
  try {
    model_from(text);
    ADD_FAILURE() << "loaded";
  } catch (const sonaro::model_not_found_exception& e) {
    EXPECT_STREQ(e.what(), "BPE model spells its subwords with more than 2097152 characters");
  }
  // Twenty doublings spell a million characters: still a usable model.
  text = "1 20\n9601 0\n";
  for (int i = 0; i < 20; ++i) text += std::to_string(i) + " " + std::to_string(i) + " " + std::to_string(i + 1) + "\n";
  // The 21 spellings take 1 + 2 + ... + 2^20 = 2097151 characters together, one below the limit
  // named in the message above.
  EXPECT_EQ(model_from(text).vocab_size(), 21);
}

TEST(BpeEncoder, RandomModelsMatchNaiveBpe) {
  for (int k = 0; k < 3; ++k) {
    const std::string name = "bpe_rand_" + std::to_string(k);
    SCOPED_TRACE(name);
    // Model and expected results share a stem, so the two fixture files have to be generated
    // together.
    const base_encoder_t enc(sonaro::lm_test::open_reader(sonaro::lm_test::data_path(name + ".bpe")));
    std::ifstream in(sonaro::lm_test::data_path(name + ".json"));
    const nlohmann::json data = nlohmann::json::parse(in);
    EXPECT_EQ(enc.vocab_size(), data["vocab_size"].get<int>());
    for (const auto& c : data["cases"]) {
      const std::string text = c["text"].get<std::string>();
      const ids_t ids = enc.encode(text, false, false, false, 0.0);
      ASSERT_EQ(ids, c["ids"].get<ids_t>()) << text;
      ASSERT_EQ(enc.encode_sentence(text, {}, output_type_t::pieces).pieces, c["pieces"].get<std::vector<std::string>>())
          << text;
      // Compared with the fixture and not with the input, because runs of whitespace are not
      // restored by decoding.
      ASSERT_EQ(enc.decode(ids, {}), c["decoded"].get<std::string>()) << text;
    }
  }
}

}  // namespace
}  // namespace bpe
