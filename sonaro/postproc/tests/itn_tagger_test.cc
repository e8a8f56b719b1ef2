// The bundled model's inverse normalisation network against its rule
// engine: both "post_proc" processors of models/numbers-ru/numbers.zarc
// ("post_proc" on the rules, "post_proc_nn" on the tagging network that
// tools/asr_model/itn_tagger.py trained) rewrite the 10,000 held-out phrases
// of models/numbers-ru/itn_phrases.txt (written by the same script;
// none of them occurs in its training), and must agree on 99 % of them; the
// same for the 2,000 held-out phrases of models/numbers-ru/itn_phrases_words.txt,
// numbers with other words among them (the language model's <unk>, <s> and
// </s>, words and signs the network has no letters for, words spelled with
// the number words' letters), which must come out as they went in.

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "sonaro/postproc/post_proc_nn.h"
#include "sonaro/postproc/tests/text_net_test_support.h"

namespace sonaro::text_net_test {
namespace {

const std::string kModelDir = std::string(SONARO_SOURCE_DIR) + "/models/numbers-ru";

// Russian cardinals 0..999 in words: the phrases' independent spelling.
std::string number_words(int n) {
  static const char* ones[] = {"ноль",         "один",         "два",          "три",         "четыре",
                               "пять",         "шесть",        "семь",         "восемь",      "девять",
                               "десять",       "одиннадцать",  "двенадцать",   "тринадцать",  "четырнадцать",
                               "пятнадцать",   "шестнадцать",  "семнадцать",   "восемнадцать", "девятнадцать"};
  static const char* tens[] = {"", "", "двадцать", "тридцать", "сорок", "пятьдесят", "шестьдесят",
                               "семьдесят", "восемьдесят", "девяносто"};
  static const char* hundreds[] = {"", "сто", "двести", "триста", "четыреста", "пятьсот", "шестьсот",
                                   "семьсот", "восемьсот", "девятьсот"};
  if (n == 0) return ones[0];
  std::string text;
  const auto add = [&](const char* w) { text += (text.empty() ? "" : " ") + std::string(w); };
  if (n >= 100) add(hundreds[n / 100]);
  const int rest = n % 100;
  if (rest >= 20) {
    add(tens[rest / 10]);
    if (rest % 10) add(ones[rest % 10]);
  } else if (rest) {
    add(ones[rest]);
  }
  return text;
}

std::vector<std::string> held_out_phrases() {
  std::vector<std::string> phrases;
  std::ifstream in(kModelDir + "/itn_phrases.txt");
  for (std::string line; std::getline(in, line);) {
    std::istringstream numbers(line);
    std::string text;
    for (int n; numbers >> n;) text += (text.empty() ? "" : " ") + number_words(n);
    if (!text.empty()) phrases.push_back(text);
  }
  return phrases;
}

// The held-out phrases of several numbers with a mark glued to the last
// word of every number but the last ("пять. шесть"), the marks taken in
// turn, and how they are written: a mark ends a number, so each number is
// its own digits with its mark behind them ("5. 6").
struct marked_phrase_t {
  std::string words;
  std::string written;
};

std::vector<marked_phrase_t> held_out_phrases_with_marks(std::size_t count) {
  static const char* const marks[] = {".", ",", "?", "!", ";", ":"};
  std::vector<marked_phrase_t> phrases;
  std::ifstream in(kModelDir + "/itn_phrases.txt");
  std::size_t mark = 0;
  for (std::string line; phrases.size() < count && std::getline(in, line);) {
    std::istringstream numbers(line);
    std::vector<int> values;
    for (int n; numbers >> n;) values.push_back(n);
    if (values.size() < 2) continue;
    marked_phrase_t phrase;
    for (std::size_t i = 0; i < values.size(); ++i) {
      const std::string after = i + 1 < values.size() ? marks[mark++ % std::size(marks)] : "";
      phrase.words += (i ? " " : "") + number_words(values[i]) + after;
      phrase.written += (i ? " " : "") + std::to_string(values[i]) + after;
    }
    phrases.push_back(phrase);
  }
  return phrases;
}

std::vector<std::string> held_out_phrases_with_words() {
  std::vector<std::string> phrases;
  std::ifstream in(kModelDir + "/itn_phrases_words.txt");
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) phrases.push_back(line);
  }
  return phrases;
}

class BundledItn : public text_net_test_t {
 protected:
  void SetUp() override {
    text_net_test_t::SetUp();
    model = std::make_shared<model_t>();
    ASSERT_EQ(model->load(archive, false, "config.json"), MODEL_OK);
  }

  std::shared_ptr<post_proc_nn_t> processor(const std::string& key) {
    const auto made = proc_factory_t::instance().create(key, "post_proc", model);
    auto proc = std::dynamic_pointer_cast<post_proc_nn_t>(made.proc);
    EXPECT_TRUE(proc) << key;
    if (!proc) return proc;
    EXPECT_TRUE(proc->init("components/base/processors/" + key + "/", bundled));
    EXPECT_TRUE(proc->load_model(archive, bundled)) << key;
    EXPECT_TRUE(proc->set_model(bundled)) << key;
    return proc;
  }

  static std::string normalised(post_proc_nn_t& proc, const std::string& text) {
    auto msg = words_message(blank_words(text), 4);
    proc.process(msg);
    return msg->result.hypotheses[0].text;
  }

  // How many of `phrases` both engines write alike; shows the first misses.
  std::size_t agreement(const std::vector<std::string>& phrases) {
    const auto rules = processor("post_proc");
    const auto network = processor("post_proc_nn");
    EXPECT_TRUE(rules && network);
    if (!rules || !network) return 0;
    EXPECT_TRUE(rules->use_simple);
    EXPECT_FALSE(network->use_simple);
    std::size_t agreed = 0;
    std::size_t shown = 0;
    for (const std::string& phrase : phrases) {
      const std::string expected = normalised(*rules, phrase);
      const std::string got = normalised(*network, phrase);
      if (got == expected) {
        ++agreed;
      } else if (shown++ < 10) {
        std::cout << "'" << phrase << "': rules '" << expected << "', network '" << got << "'\n";
      }
    }
    std::cout << agreed << " of " << phrases.size() << " phrases agree\n";
    return agreed;
  }

  const std::string archive = kModelDir + "/numbers.zarc";
  rec_params_t bundled{"itn_nn_pipeline", "base", "base"};
};

TEST_F(BundledItn, NetworkAgreesWithTheRulesOnHeldOutPhrases) {
  const std::vector<std::string> phrases = held_out_phrases();
  ASSERT_EQ(phrases.size(), 10000u);
  EXPECT_GE(agreement(phrases) * 100, phrases.size() * 99);
}

// (The rules are no reference here: their span finder reads on over a mark
// where the next number word could continue the number, "сто. восемьдесят
// один" giving "181".)
TEST_F(BundledItn, NetworkEndsEachNumberAtItsMarkOnHeldOutPhrases) {
  const auto network = processor("post_proc_nn");
  ASSERT_TRUE(network);
  const std::vector<marked_phrase_t> phrases = held_out_phrases_with_marks(2000);
  ASSERT_EQ(phrases.size(), 2000u);
  std::size_t written = 0;
  std::size_t shown = 0;
  for (const marked_phrase_t& p : phrases) {
    const std::string got = normalised(*network, p.words);
    if (got == p.written) {
      ++written;
    } else if (shown++ < 10) {
      std::cout << "'" << p.words << "': '" << got << "', not '" << p.written << "'\n";
    }
  }
  std::cout << written << " of " << phrases.size() << " phrases written as their numbers\n";
  EXPECT_GE(written * 100, phrases.size() * 99);
}

// A word with an empty text is a word of the hypothesis like any other:
// both engines keep it where it was, numbers on either side rewritten.
TEST_F(BundledItn, EmptyWordsAreKeptByBothEngines) {
  const auto rules = processor("post_proc");
  const auto network = processor("post_proc_nn");
  ASSERT_TRUE(rules && network);
  const struct {
    std::vector<std::string> words;
    std::vector<std::string> written;
  } cases[] = {
      {{"пять", "", "шесть"}, {"5", "", "6"}},
      {{"", "сто", "два"}, {"", "102"}},
      {{"двести", "сорок", "три", ""}, {"243", ""}},
      {{"hello", "", "world"}, {"hello", "", "world"}},
      {{"", ""}, {"", ""}},
  };
  for (post_proc_nn_t* proc : {rules.get(), network.get()}) {
    for (const auto& c : cases) {
      auto msg = words_message(c.words, 4);
      proc->process(msg);
      std::vector<std::string> got;
      for (const rec_word_t& w : msg->result.hypotheses[0].words) got.push_back(w.word);
      EXPECT_EQ(got, c.written) << (proc == rules.get() ? "rules" : "network") << " " << c.words.size();
    }
  }
}

TEST_F(BundledItn, NetworkAgreesWithTheRulesOnHeldOutPhrasesWithOtherWords) {
  const std::vector<std::string> phrases = held_out_phrases_with_words();
  ASSERT_EQ(phrases.size(), 2000u);
  EXPECT_GE(agreement(phrases) * 100, phrases.size() * 99);
}

// Hand-made cases: a phrase of numbers becomes one digit group per number,
// read as the rules read it (hundreds, tens, ones, each at most once).
TEST_F(BundledItn, NetworkWritesEachNumberAsOneDigitGroup) {
  const auto network = processor("post_proc_nn");
  ASSERT_TRUE(network);
  const struct {
    const char* words;
    const char* digits;
  } cases[] = {
      {"двести сорок три", "243"},
      {"сто пять", "105"},
      {"сто", "100"},
      {"девятьсот девяносто девять один", "999 1"},
      {"триста сорок", "340"},
      {"ноль", "0"},
      {"восемь шестьсот девятьсот пять ноль", "8 600 905 0"},
      {"восемьдесят семь двадцать пятьдесят четыре шесть", "87 20 54 6"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalised(*network, c.words), c.digits) << c.words;
}

// Any other word ends the number before it and comes out as it went in,
// also one spelled with the number words' letters ("стол" is "сто" and a
// letter to the network); so does a mark glued to a number word, which
// stays behind its digits.
TEST_F(BundledItn, NetworkKeepsOtherWordsAndSpecialTokens) {
  const auto network = processor("post_proc_nn");
  ASSERT_TRUE(network);
  const struct {
    const char* words;
    const char* written;
  } cases[] = {
      {"сто hello два", "100 hello 2"},
      {"триста @ один", "300 @ 1"},
      {"сто <unk> два", "100 <unk> 2"},
      {"<unk> семьдесят пять", "<unk> 75"},
      {"шестьдесят восемь </s> девять тринадцать", "68 </s> 9 13"},
      {"<s> двадцать <s> три </s>", "<s> 20 <s> 3 </s>"},
      {"сто стол два", "100 стол 2"},
      {"тристан сорок", "тристан 40"},
      {"ноль <unk> пять", "0 <unk> 5"},
      {"девятьсот год девять", "900 год 9"},
      {"пять. шесть", "5. 6"},
      {"двести сорок три, сто", "243, 100"},
      {"сто? два!", "100? 2!"},
      {"девятьсот девяносто девять! один", "999! 1"},
      {"триста сорок. пять", "340. 5"},
      {"сто, hello два.", "100, hello 2."},
  };
  for (const auto& c : cases) EXPECT_EQ(normalised(*network, c.words), c.written) << c.words;
}

}  // namespace
}  // namespace sonaro::text_net_test
