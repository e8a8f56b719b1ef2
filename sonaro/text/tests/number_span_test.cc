/*
 * Tests the search for spoken numbers in recognized words: find_number_spans takes a dictionary
 * and a word list and returns spans with a value, a kind and a prefix. Tables pin where spans
 * split, how kind words attach and what happens beyond 32 bits. The last test closes the loop: the
 * numbers-to-words transformer spells a number, and the search must read the same value back as
 * one span over all the words.
 */
#include "sonaro/text/number_span.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sonaro/text/tests/text_dict_fixture.h"

namespace sonaro::testing {
namespace {

std::vector<rec_word_t> words_of(const std::string& text) {
  std::vector<rec_word_t> out;
  std::istringstream in(text);
  std::string w;
  while (in >> w) out.push_back(rec_word_t{w, "", 1.0f, 0.0f, 0.0f, 0.0f});
  return out;
}

// The defaults describe a plain number, so a row spells out only what differs. The range is half
// open: {2, 4, 42} covers words 2 and 3. kind_word is an index into the whole word list, not into
// the span.
struct expected_span_t {
  int begin, end;
  int32_t value;
  int kind = 0;
  int kind_word = -1;
  bool has_number = true;
  const char* prefix = "";
};

std::string describe(const std::vector<number_span_t>& spans) {
  std::ostringstream s;
  for (const auto& x : spans)
    s << "[" << x.begin << "," << x.end << ") " << x.prefix << x.value << " kind " << x.kind << " at " << x.kind_word
      << (x.has_number ? "" : " no number") << "; ";
  return s.str();
}

// Going left, a word joins the number only if it can stand before it: "миллион тысяча" is 1001000,
// but a second "тысяча" starts a new span. In "ноль пять" the zero becomes the prefix "0", while
// "ноль двадцать" gives two spans. A month attaches after its number and "номер" before it; a kind
// word left alone gets a span with value 0 and has_number false.
TEST(NumberSpans, RightToLeftDisjointSpans) {
  const auto dict = load_dict("num2words_ru.json");
  const struct {
    const char* text;
    std::vector<expected_span_t> spans;  // in the order returned: right to left
  } cases[] = {
      {"двадцать пять", {{0, 2, 25}}},
      {"две тысячи двадцать пять", {{0, 4, 2025}}},
      {"двадцать сто", {{1, 2, 100}, {0, 1, 20}}},  // a hundred admits nothing before it
      {"пять три", {{1, 2, 3}, {0, 1, 5}}},
      {"тысяча", {{0, 1, 1000}}},
      {"миллион тысяча", {{0, 2, 1001000}}},
      {"тысяча тысяча", {{1, 2, 1000}, {0, 1, 1000}}},
      {"привет мир", {}},
      {"Двадцать, пять.", {{0, 2, 25}}},
      {"четырёх", {{0, 1, 4}}},  // yo matches as ye
      {"мы видели сорок два кота", {{2, 4, 42}}},
      {"пятого пятого", {{1, 2, 5}, {0, 1, 5}}},
      // Leading zeros.
      {"ноль пять", {{0, 2, 5, 0, -1, true, "0"}}},
      {"ноль ноль пять", {{1, 3, 5, 0, -1, true, "0"}, {0, 1, 0}}},
      {"ноль двадцать", {{1, 2, 20}, {0, 1, 0}}},
      {"пять ноль", {{1, 2, 0}, {0, 1, 5}}},
      {"ноль тысяча", {{1, 2, 1000}, {0, 1, 0}}},
      // Kind words.
      {"пятого декабря", {{0, 2, 5, 1, 1}}},
      {"декабря пять", {{1, 2, 5}, {0, 1, 0, 1, 0, false}}},
      {"номер пять", {{0, 2, 5, 5, 0}}},
      {"двадцать пять процентов", {{0, 3, 25, 4, 2}}},
      {"процентов", {{0, 1, 0, 4, 0, false}}},
      {"год процентов", {{1, 2, 0, 4, 1, false}, {0, 1, 0, 2, 0, false}}},
      // Beyond 32 bits: no span, the words stay.
      {"три миллиарда пять", {}},
      {"два миллиарда сто сорок семь миллионов четыреста восемьдесят три тысячи шестьсот сорок восемь", {}},
      {"пять три миллиарда", {{0, 1, 5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<number_span_t> spans = find_number_spans(*dict, words_of(c.text));
    ASSERT_EQ(spans.size(), c.spans.size()) << describe(spans);
    for (std::size_t i = 0; i < spans.size(); ++i) {
      const auto& got = spans[i];
      const auto& want = c.spans[i];
      EXPECT_FALSE(got.closed);
      EXPECT_EQ(got.begin, want.begin) << describe(spans);
      EXPECT_EQ(got.end, want.end) << describe(spans);
      EXPECT_EQ(got.value, want.value) << describe(spans);
      EXPECT_EQ(got.kind, want.kind) << describe(spans);
      EXPECT_EQ(got.kind_word, want.kind_word) << describe(spans);
      EXPECT_EQ(got.has_number, want.has_number) << describe(spans);
      EXPECT_EQ(got.prefix, want.prefix) << describe(spans);
    }
  }
}

// Spoken words with Ё or Е alike match a dictionary that spells its forms
// with Ё.
TEST(NumberSpans, DictionaryFormsWithYo) {
  const auto dict = load_dict("yo.json");
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {{"трёх", 3}, {"трех", 3}, {"ЧЕТЫРЁХ", 4}, {"четвёртого", 4}, {"четвертая", 4}, {"трёх тысячё", 3000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<number_span_t> spans = find_number_spans(*dict, words_of(c.text));
    ASSERT_EQ(spans.size(), 1u) << describe(spans);
    EXPECT_EQ(spans[0].value, c.value) << describe(spans);
    // An end equal to the word count shows that both words of "трёх тысячё" went into the one
    // span.
    EXPECT_EQ(spans[0].end, static_cast<int>(words_of(c.text).size()));
  }
}

// Keys are upper case, with Ё turned into Е and trailing commas, full stops and exclamation marks
// gone, but a hyphen stays. The class grows at 10, 20 and 100, so 19 is in class 2 and 20 in class
// 3; a negative number gets 0.
TEST(NumberSpans, KeysAndClasses) {
  EXPECT_EQ(number_word_key("ёлка,.!"), "ЕЛКА");
  EXPECT_EQ(number_word_key("Пять-"), "ПЯТЬ-");
  EXPECT_EQ(number_word_key("..."), "");
  const struct {
    int64_t n;
    int cls;
  } classes[] = {{-1, 0}, {0, 1}, {9, 1}, {10, 2}, {19, 2}, {20, 3}, {99, 3}, {100, 4}, {2147483647, 4}};
  for (const auto& c : classes) EXPECT_EQ(number_class(c.n), c.cls) << c.n;
}

// Reading with >> swallows the doubled and trailing blanks that the spelled text contains.
std::vector<std::string> blank_words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

// Spell n, read it back: one span over all its words with the value n.
void expect_round_trip(const num_to_ru_transformer_t& t, const transforms_dict_t& dict, int32_t n) {
  const std::string spoken = t.number_text_to_words(std::to_string(n), true);
  std::vector<rec_word_t> words;
  for (auto& w : blank_words(spoken)) words.push_back(rec_word_t{std::move(w), "", 0, 0, 0, 0});
  const std::vector<number_span_t> spans = find_number_spans(dict, words);
  // A failed ASSERT leaves only this helper, so the calling loops must test HasFatalFailure to
  // stop.
  ASSERT_EQ(spans.size(), 1u) << n << ": " << spoken;
  ASSERT_EQ(spans[0].value, n) << spoken;
  ASSERT_EQ(spans[0].begin, 0) << spoken;
  ASSERT_EQ(spans[0].end, static_cast<int>(words.size())) << spoken;
}

// Every number up to 10^6 in ordinary builds; sanitizer builds (ten times
// slower) take all of 0..20000 and every 37th number above.
#ifdef SONARO_SANITIZED
constexpr int32_t round_trip_stride = 37;
constexpr int round_trip_samples = 2000;
#else
constexpr int32_t round_trip_stride = 1;
constexpr int round_trip_samples = 20000;
#endif

TEST(NumberSpans, RoundTripWithTheNumbersToWordsTransformer) {
  const auto t = ru_transformer("num2words_ru.json");
  const auto dict = load_dict("num2words_ru.json");
  // With a stride of 37 the loop ends at 999982, so 1000000 gets its own call below.
  for (int32_t n = 0; n <= 1000000; n += n < 20000 ? 1 : round_trip_stride) {
    expect_round_trip(t, *dict, n);
    if (::testing::Test::HasFatalFailure()) return;
  }
  expect_round_trip(t, *dict, 1000000);
  uint64_t x = 21;
  for (int i = 0; i < round_trip_samples; ++i) {
    // Unsigned arithmetic wraps at 64 bits by definition, and the fixed start value gives the same
    // samples in each run. The shift leaves the top 31 bits, so the cast cannot produce a negative
    // number.
    x = (x * 6364136223846793005u + 1442695040888963407u);
    expect_round_trip(t, *dict, static_cast<int32_t>((x >> 33) & 0x7fffffff));
    if (::testing::Test::HasFatalFailure()) return;
  }
  expect_round_trip(t, *dict, 2147483647);
}

}  // namespace
}  // namespace sonaro::testing
