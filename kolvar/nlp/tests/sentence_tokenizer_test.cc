// Sentence and pause segmentation; expected values are the worked examples of
// the tokenizer's behaviour, written out by hand.

#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "kolvar/io/directory_model_reader.h"
#include "kolvar/io/tts_exception.h"
#include "kolvar/nlp/sentence_tokenizer.h"
#include "kolvar/nlp/split_pattern.h"
#include "sonaro/core/tests/allocation_counter.h"

namespace tts::nlp {
namespace {

// Sentences as text, marker pauses as "<N>", gaps as "~" after checking their range.
std::vector<std::string> describe(const SentenceTokenizer& tokenizer, const std::string& text) {
  std::vector<std::string> out;
  for (const auto& segment : tokenizer.tokenize(text)) {
    if (const auto t = std::dynamic_pointer_cast<TextSegment>(segment)) {
      out.push_back(t->text);
    } else if (const auto s = std::dynamic_pointer_cast<SilenceSegment>(segment)) {
      if (s->kind == SilenceSegment::kGap) {
        EXPECT_GE(s->duration_ms, tokenizer.config().minimum_sentence_gap_ms);
        EXPECT_LE(s->duration_ms, tokenizer.config().maximum_sentence_gap_ms);
        out.push_back("~");
      } else {
        EXPECT_EQ(s->kind, SilenceSegment::kMarker);
        out.push_back("<" + std::to_string(s->duration_ms) + ">");
      }
    }
  }
  return out;
}

using List = std::vector<std::string>;

SentenceTokenizerConfig with(void (*change)(SentenceTokenizerConfig&)) {
  SentenceTokenizerConfig c;
  change(c);
  return c;
}

TEST(SentenceTokenizerTest, ExampleTable) {
  struct Case { SentenceTokenizerConfig config; std::string text; List expected; };
  const SentenceTokenizerConfig plain;
  const auto mr_lower = with([](SentenceTokenizerConfig& c) { c.exceptions = {"mr."}; });
  const auto mr_upper = with([](SentenceTokenizerConfig& c) { c.exceptions = {"Mr."}; });
  const auto short10 = with([](SentenceTokenizerConfig& c) { c.max_length = 10; });
  const auto merged = with([](SentenceTokenizerConfig& c) { c.merge_sentences = true; });
  const auto breaks = with([](SentenceTokenizerConfig& c) { c.sentence_breaks = {"...", "."}; });
  const Case cases[] = {
      {plain, "", {}},
      {plain, " \t\r\n ", {}},
      {plain, "<|sil_5|><|sil_6|>", {}},
      {plain, "<|sil_500|>Hello", {"Hello."}},
      {plain, "Hello<|sil_500|>", {"Hello."}},
      {plain, "One<|sil_7000|>Two", {"One.", "<5000>", "Two."}},
      {plain, "One<|sil_100|> <|sil_200|>Two", {"One.", "<100>", "Two."}},
      {plain, "a<|sil_12|>b", {"a.", "<12>", "b."}},
      {plain, "a<|sil_|>b<|sil_x|>", {"a<|sil_|>b<|sil_x|>"}},
      {plain, "a<|sil_<|sil_0012|>b", {"a<|sil_", "<12>", "b."}},
      {plain, "One. Two? Three", {"One.", "~", "Two?", "~", "Three."}},
      {plain, "One\nTwo", {"One.", "~", "Two."}},
      {plain, "3.14 is pi", {"3.14 is pi."}},
      {plain, "One.\u00a0Two", {"One.\u00a0Two."}},
      {plain, "Hi! (3)", {"Hi!", "~", "(3)"}},
      {mr_lower, "Hello Mr. Smith. Bye", {"Hello Mr. Smith.", "~", "Bye."}},
      {mr_upper, "Hello Mr. Smith. Bye", {"Hello Mr.", "~", "Smith.", "~", "Bye."}},
      {mr_lower, "Hello,Mr. Smith", {"Hello,Mr.", "~", "Smith."}},
      {short10, "aaaa bbbb cccc", {"aaaa bbbb", "~", "cccc."}},
      {short10, "abcdefghijkl", {"abcdefghi", "~", "jkl."}},
      {short10, "abcdefgh.", {"abcdefgh."}},    // 9 code points: kept
      {short10, "abcdefghi.", {"abcdefghi", "~", "."}},  // exactly 10: cut
      {merged, "One. Two. Three.", {"One. Two. Three."}},
      {breaks, "Wait... Go", {"Wait...", "~", "Go."}},
      // An exception holds the sentence over several breaks, also over blank lines.
      {mr_lower, "Mr. Mr. Smith. Bye", {"Mr. Mr. Smith.", "~", "Bye."}},
      {mr_lower, "Mr.\n\n\nSmith", {"Mr.\n\n\nSmith."}},
      {mr_lower, "Mr\nSmith", {"Mr\nSmith."}},  // the final period comes before the test
      {mr_lower, "xMr. Smith", {"xMr.", "~", "Smith."}},
      {mr_lower, "\n\nMr. Smith", {"Mr. Smith."}},
  };
  for (const Case& c : cases) {
    const SentenceTokenizer tokenizer(c.config);
    EXPECT_EQ(describe(tokenizer, c.text), c.expected) << c.text;
  }
}

// An exception holds the pending sentence over every later break; testing a
// break looks at the sentence's end only, never copies the sentence again.
TEST(SentenceTokenizerTest, ASentenceHeldOverManyBreaksIsNotCopiedAtEach) {
  SentenceTokenizerConfig c;
  c.exceptions = {"сто."};
  c.max_length = 1 << 30;
  const SentenceTokenizer tokenizer(c);
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "сто. ";
  const uint64_t before = sonaro::testing::large_allocation_count_of_this_thread();
  const List sentences = describe(tokenizer, text);
  const uint64_t large = sonaro::testing::large_allocation_count_of_this_thread() - before;
  EXPECT_EQ(sentences, List{text.substr(0, text.size() - 1)});
  // A few copies of the whole text; a copy per break would be thousands.
  EXPECT_LT(large, 50u);
}

TEST(SentenceTokenizerTest, GapsStayWithinBounds) {
  for (auto [low, high] : {std::pair{150, 250}, std::pair{0, 1}, std::pair{40, 40}, std::pair{300, 100}}) {
    SentenceTokenizerConfig c;
    c.minimum_sentence_gap_ms = low;
    c.maximum_sentence_gap_ms = high;
    const SentenceTokenizer tokenizer(c);
    int smallest = INT_MAX, largest = INT_MIN;
    for (int i = 0; i < 200; ++i) {
      const int gap = tokenizer.draw_sentence_gap();
      smallest = std::min(smallest, gap);
      largest = std::max(largest, gap);
    }
    // A minimum above the maximum clamps to the minimum.
    EXPECT_GE(smallest, low);
    EXPECT_LE(largest, std::max(low, high));
    if (low == 150) {
      EXPECT_LT(smallest, largest);  // the gap is random
    }
  }
}

// Gaps are normal around the middle of the range with a sixth of its width
// as deviation, truncated toward zero and clamped to the range, 3 deviations
// each side: numpy's simulation of that draw gives a mean half a millisecond
// below the middle and a deviation of 0.997 of the normal's.
TEST(SentenceTokenizerTest, GapsCentreOnTheMiddleOfTheRange) {
  constexpr int kDraws = 4000;
  for (auto [low, high] : {std::pair{150, 250}, std::pair{100, 400}}) {
    SentenceTokenizerConfig c;
    c.minimum_sentence_gap_ms = low;
    c.maximum_sentence_gap_ms = high;
    const SentenceTokenizer tokenizer(c);
    double sum = 0, squares = 0;
    for (int i = 0; i < kDraws; ++i) {
      const double gap = tokenizer.draw_sentence_gap();
      sum += gap;
      squares += gap * gap;
    }
    const double mean = sum / kDraws;
    const double deviation = std::sqrt(squares / kDraws - mean * mean);
    const double sigma = (high - low) / 6.0;
    // Both bounds are more than 6 standard errors of the estimate wide.
    EXPECT_NEAR(mean, (low + high) / 2.0 - 0.5, 0.1 * sigma) << low << ".." << high;
    EXPECT_NEAR(deviation, 0.997 * sigma, 0.07 * sigma) << low << ".." << high;
  }
}

TEST(SentenceTokenizerTest, Errors) {
  const SentenceTokenizer tokenizer;
  EXPECT_THROW(tokenizer.tokenize("bad \xff byte"), std::runtime_error);
  // Long digit runs are scanned without recursion; beyond 32 bits they are refused.
  EXPECT_THROW(tokenizer.tokenize("a<|sil_99999999999|>b"), std::out_of_range);
  const std::string zeros = "a<|sil_" + std::string(200000, '0') + "7|>b";
  EXPECT_EQ(describe(tokenizer, zeros), (List{"a.", "<7>", "b."}));

  auto error_of = [](const SentenceTokenizerConfig& c) {
    try {
      SentenceTokenizer t(c);
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string("ok");
  };
  EXPECT_EQ(error_of(with([](SentenceTokenizerConfig& c) { c.max_length = 1; })),
            "Invalid \"max_length\" 1: must be at least 2.");
  EXPECT_EQ(error_of(with([](SentenceTokenizerConfig& c) { c.max_length = 2; })), "ok");
  EXPECT_EQ(error_of(with([](SentenceTokenizerConfig& c) { c.sentence_breaks = {".", ""}; })),
            "Invalid \"sentence_breaks\": an entry is empty.");
  EXPECT_EQ(error_of(with([](SentenceTokenizerConfig& c) { c.split_regex = "("; })),
            "Invalid \"split_regex\": missing ): (.");
}

// Long sentences stay whole, so that only the pattern cuts.
SentenceTokenizerConfig splitting_at(const std::string& pattern) {
  SentenceTokenizerConfig c;
  c.split_regex = pattern;
  c.max_length = 1 << 30;
  return c;
}

// Patterns and texts that make a recursive or backtracking matcher overflow
// its stack or run for minutes, and patterns whose every attempt scans on to
// the end of the text (their higher branch fails far ahead), which cost the
// square of the text unless each attempt's scan is bounded. The bytes given
// to the matcher stay within a window's worth per match and per half window
// of text, at each of two lengths.
TEST(SentenceTokenizerTest, SplitPatternsCostTimeLinearInTheText) {
  struct Case { std::string pattern, text; List expected; };
  const std::string a41(41, 'a');
  const Case cases[] = {
      {"([\\.\\?!]+\\s)|(\n)", "сто " + std::string(30000, '!'), {"сто " + std::string(30000, '!')}},
      {"([\\.\\?!]+\\s)|(\n)", "сто" + std::string(30000, '!') + " два", {"сто" + std::string(30000, '!'), "~", "два."}},
      {"[^.]*\\.", std::string(120000, 'a') + ".b", {std::string(120000, 'a') + ".", "~", "b."}},
      {"(a|aa)*b", a41, {a41 + "."}},
      {"(a|aa)*b", a41 + "b" + a41, {a41 + "b.", "~", a41 + "."}},
      // An end-of-text anchor holds at the end of the text only, not of a window.
      {"a$", std::string(5000, 'a'), {std::string(5000, 'a') + "."}},
  };
  const auto ends_and_work = [](const std::string& pattern, const std::string& text) {
    std::vector<size_t> ends;
    const size_t work = SplitPattern(pattern).for_each_match_end(text, [&](size_t end) { ends.push_back(end); });
    return std::make_pair(ends, work);
  };
  const auto bound = [](size_t bytes, size_t matches) {
    return SplitPattern::kWindowBytes * (matches + 1) + 2 * bytes;
  };
  for (const Case& c : cases) {
    const SentenceTokenizer tokenizer(splitting_at(c.pattern));
    EXPECT_EQ(describe(tokenizer, c.text), c.expected) << c.pattern;
    const auto [ends, work] = ends_and_work(c.pattern, c.text);
    EXPECT_LE(work, bound(c.text.size(), ends.size())) << c.pattern;
  }
  struct FarCase { std::string pattern, unit; size_t end_in_unit; };
  const FarCase far_cases[] = {
      {"a[^.]*\\.|a", "a", 1},
      {"b[^.]*\\.|b", "b" + std::string(99, 'a'), 1},
      {"(!+[^.]*\\.)|(!+\\s)", "!! " + std::string(500, 'x'), 3},
  };
  for (const FarCase& c : far_cases) {
    for (const size_t units : {size_t{20000} / c.unit.size(), size_t{80000} / c.unit.size()}) {
      std::string text;
      std::vector<size_t> expected;
      for (size_t i = 0; i < units; ++i) {
        expected.push_back(text.size() + c.end_in_unit);
        text += c.unit;
      }
      const auto [ends, work] = ends_and_work(c.pattern, text);
      EXPECT_EQ(ends, expected) << c.pattern << " x" << units;
      EXPECT_LE(work, bound(text.size(), ends.size())) << c.pattern << " x" << units;
    }
  }
}

// Patterns work on characters: a class may hold letters of any script, and
// an empty match moves on by a whole character, never into one.
TEST(SentenceTokenizerTest, SplitPatternsMatchCharacters) {
  struct Case { std::string pattern, text; List expected; };
  const Case cases[] = {
      {"[。！]", "一。二！三", {"一。", "~", "二！", "~", "三."}},
      {"[«»]", "а«б»в", {"а«", "~", "б»", "~", "в."}},
      {"(?i)Б\\s", "аб вБ г", {"аб.", "~", "вБ.", "~", "г."}},
      {"x*", "жя", {"ж.", "~", "я."}},
  };
  for (const Case& c : cases) {
    const SentenceTokenizer tokenizer(splitting_at(c.pattern));
    EXPECT_EQ(describe(tokenizer, c.text), c.expected) << c.pattern;
  }
}

// What RE2 does not run is refused when the tokenizer is built, naming the key.
TEST(SentenceTokenizerTest, SplitPatternsRE2CannotRunAreRefused) {
  // And what it would run on bytes, or at a cost per byte of thousands of
  // instructions.
  for (const std::string pattern : {"(a)\\1", "a(?=b)", "(?<!a)b", "a{2000}", "((a{100}){100}){100}", "[b-a]", "\\C",
                                    "a|\\C\\.", "\\Qa\\E\\C", ".{1000}", "[а-я]{200}"}) {
    std::string got = "ok";
    try {
      SentenceTokenizer tokenizer(splitting_at(pattern));
    } catch (const TTSException& e) {
      got = e.what();
    }
    EXPECT_EQ(got.rfind("Invalid \"split_regex\": ", 0), 0u) << pattern << " gave: " << got;
  }
  // A backslash and a C, and a quoted \C, are characters; 100 letters a class.
  for (const std::string pattern : {"\\\\C", "\\Q\\C\\E", "[а-я]{100}"}) {
    EXPECT_NO_THROW(SentenceTokenizer tokenizer(splitting_at(pattern))) << pattern;
  }
  const SentenceTokenizer quoted(splitting_at("\\Q\\C\\E"));
  EXPECT_EQ(describe(quoted, "а\\Cб"), (List{"а\\C.", "~", "б."}));
}

TEST(SentenceTokenizerTest, Load) {
  struct Case { std::string config; std::string expected; };
  const Case cases[] = {
      {R"({"name": "sentence_tokenizer", "max_length": 10, "exceptions": ["mr."]})", "ok"},
      {R"({"max_length": 10})", "Incompatible model name."},
      {R"({"name": "acoustic"})", "Incompatible model name."},
      {R"({"name": "sentence_tokenizer", "max_length": "10"})", "type must be number, but is string"},
      {R"({"name": "sentence_tokenizer", "exceptions": "mr."})", "type must be array, but is string"},
      {R"([1])", "cannot use value() with array"},
      {R"({"name": )", "parse error"},
      {R"({"name": "sentence_tokenizer", "max_length": 0})", "Invalid \"max_length\" 0"},
  };
  const io::DirectoryModelReader reader(".");
  int n = 0;
  for (const Case& c : cases) {
    const std::string dir = "tokenizer" + std::to_string(n++);
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/config.json") << c.config;
    std::string got = "ok";
    try {
      const SentenceTokenizer t = SentenceTokenizer::load(reader, dir);
      EXPECT_EQ(t.config().max_length, 10);
      // The exception holds "Mr. Sm." together; it stays below max_length.
      EXPECT_EQ(describe(t, "Mr. Sm. Bye"), (List{"Mr. Sm.", "~", "Bye."}));
    } catch (const TTSException& e) {
      got = e.what();
    }
    EXPECT_NE(got.find(c.expected), std::string::npos) << c.config << "\ngave: " << got;
  }
}

}  // namespace
}  // namespace tts::nlp
