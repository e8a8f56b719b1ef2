// ARPA text loading of the legacy generation: the shared reader with the
// legacy decimal parser. Parser references: sorvik0/tests/data/
// legacy_float_cases.tsv (tools/sorvik0/make_legacy_float_cases.py, numpy).

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/string_to_float.h"
#include "sonaro/lm/lm_fixed_arpa.h"
#include "sonaro/lm/lm_multi_arpa.h"

namespace {

// A row of the reference table: a text, what the legacy parser must make of it, and optionally the
// correctly rounded float for comparison. Floats are kept as bit patterns, so no decimal
// conversion enters the expected values.
struct float_case_t {
  std::string text;
  bool throws = false;
  // Meaningful only when throws is false; a refused text leaves it at 0.
  uint32_t bits = 0;
  // False when the third column is "-", and exact_bits then stays 0 and must not be compared.
  bool has_exact = false;
  uint32_t exact_bits = 0;
};

// Reads the rows in file order. A file that cannot be opened gives an empty vector instead of an
// error, which is why the test first asks for a minimum number of cases.
std::vector<float_case_t> read_float_cases() {
  std::ifstream in(std::string(SONARO_TEST_DATA_DIR) + "/legacy_float_cases.tsv");
  std::vector<float_case_t> out;
  std::string line;
  while (std::getline(in, line)) {
    // A leading '#' marks a comment, so a case text cannot begin with that character.
    if (line.rfind("#", 0) == 0) continue;
    // The row is split from its right end: the last tab starts the exact column, the one before it
    // the legacy column, and what is left is the text. Every line that is not a comment needs both
    // tabs.
    const size_t b = line.rfind('\t');
    const size_t a = line.rfind('\t', b - 1);
    float_case_t c;
    // A tab inside the text is written as the two characters \t. For example, the column \t1.5
    // becomes a tab followed by 1.5, and the extra ++i steps over the 't'. Other characters are
    // copied as they stand, blanks included.
    for (size_t i = 0; i < a; ++i) {
      if (line.compare(i, 2, "\\t") == 0) {
        c.text += '\t';
        ++i;
      } else {
        c.text += line[i];
      }
    }
    const std::string legacy = line.substr(a + 1, b - a - 1);
    const std::string exact = line.substr(b + 1);
    c.throws = legacy == "throw";
    // The bits are hexadecimal, and only rows without "throw" hold a number here; std::stoul would
    // itself throw on that word.
    if (!c.throws) c.bits = static_cast<uint32_t>(std::stoul(legacy, nullptr, 16));
    c.has_exact = exact != "-";
    if (c.has_exact) c.exact_bits = static_cast<uint32_t>(std::stoul(exact, nullptr, 16));
    out.push_back(c);
  }
  return out;
}

TEST(LegacyFloatParser, MatchesTheDigitByDigitReference) {
  const auto cases = read_float_cases();
  // Without this guard a missing or cut table would let the loop pass with little or nothing
  // compared.
  ASSERT_GT(cases.size(), 90u);
  int off_by_rounding = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE("text '" + c.text + "'");
    // Refusal is checked by hand because the message counts too: it must repeat the text
    // unchanged, with its tabs and blanks.
    if (c.throws) {
      try {
        (void)sonaro::string_to_float(c.text);
        ADD_FAILURE() << "accepted";
      } catch (const sonaro::runtime_exception& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot convert string to float: val - '" + c.text + "'");
      }
      continue;
    }
    // Comparing bits tells -0 from +0, which a float comparison would take as equal.
    EXPECT_EQ(std::bit_cast<uint32_t>(sonaro::string_to_float(c.text)), c.bits);
    if (c.has_exact && c.exact_bits != c.bits) ++off_by_rounding;
  }
  // The table holds texts where digit-by-digit rounding leaves the
  // correctly rounded float, so the arithmetic itself is under test.
  EXPECT_GT(off_by_rounding, 5);
}

// Writes an ARPA text and loads it into a new model of type M.
template <typename M>
std::unique_ptr<M> load_text(const std::string& text, bool* ok) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // load_arpa opens the file. Binary mode keeps the "\r\n" of the callers as written. Each call
  // overwrites the same file.
  std::ofstream("case.arpa", std::ios::binary) << text;
  // When load_arpa throws, *ok keeps the caller's value and the unique_ptr frees the half-loaded
  // model.
  auto lm = std::make_unique<M>();
  *ok = lm->load_arpa("case.arpa");
  return lm;
}

// Four unigrams, to match "ngram 1=4" in the headers. Their order matters: the tests use id 0 for
// <unk> and 1 for <s>. "</s>" has no back-off column, and "-.870" has no digit before its point.
const std::string kUnigrams = "\\1-grams:\n-1 <unk>\n-0.30103 <s> -0.5\n-2.5 </s>\n-.870 a -0.25\n";

// Works on both model types through score and word_id, so one set of expected bits holds for the
// two of them. The text must contain kUnigrams and the bigram "<s> a" at -0.75.
template <typename M>
void expect_legacy_scores(const M& lm) {
  int order = 0;
  sonaro::lm_context_t next;
  // -0.30103 and -.870 round differently digit by digit (the table above):
  // the models read their columns with the legacy parser.
  EXPECT_EQ(std::bit_cast<uint32_t>(lm.score({0, 0}, 1, next, order)), 0xbe9a2099u);
  // Correct rounding of -0.87 would end in 852: 0.87 * 2^24 is 14596177.92, while the expected
  // mantissa is 14596177.
  EXPECT_EQ(std::bit_cast<uint32_t>(lm.score({0, 0}, lm.word_id("a"), next, order)), 0xbf5eb851u);
  // With <s> as history the bigram's own value is used. Backing off would instead give about -0.5
  // - 0.87 = -1.37. Since -0.75 is exact in binary, a plain comparison is enough.
  EXPECT_EQ(lm.score({1, 0}, lm.word_id("a"), next, order), -0.75f);
}

TEST(LegacyArpaText, ReadsLogProbabilitiesWithTheLegacyParser) {
  const std::string text = "\\data\\\nngram 1=4\nngram 2=1\n\n" + kUnigrams + "\\2-grams:\n-0.75 <s> a\n\\end\\\n";
  bool ok = false;
  auto multi = load_text<sonaro::multi_arpa_t>(text, &ok);
  ASSERT_TRUE(ok);
  expect_legacy_scores(*multi);
  auto fixed = load_text<sonaro::fixed_arpa_t>(text, &ok);
  ASSERT_TRUE(ok);
  expect_legacy_scores(*fixed);
}

// The blank line after the counts is left out, so the reader must notice the section heading
// itself. In the second header the lines end in "\r\n" while the body keeps "\n", so one file
// mixes both endings.
TEST(LegacyArpaText, CountsFollowedDirectlyByTheFirstSectionLoadTheSame) {
  const std::string body = kUnigrams + "\\2-grams:\n-0.75 <s> a\n\\end\\\n";
  for (const std::string& head : {std::string("\\data\\\nngram 1=4\nngram 2=1\n"),
                                  std::string("\\data\\\r\nngram 1=4\r\nngram 2=1\r\n")}) {
    bool ok = false;
    auto multi = load_text<sonaro::multi_arpa_t>(head + body, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(multi->vocab_size(), 4);
    expect_legacy_scores(*multi);
    auto fixed = load_text<sonaro::fixed_arpa_t>(head + body, &ok);
    ASSERT_TRUE(ok);
    expect_legacy_scores(*fixed);
  }
}

TEST(LegacyArpaText, ExponentsAndInfinitiesAreRefusedWithTheParsersMessage) {
  for (const std::string value : {"-1.0e-05", "-inf", "nan", "1,5", "1e999", "xyz"}) {
    SCOPED_TRACE(value);
    const std::string text = "\\data\\\nngram 1=3\n\n\\1-grams:\n-1 <unk>\n" + value + " <s>\n-1 </s>\n\\end\\\n";
    for (int kind = 0; kind < 2; ++kind) {
      try {
        bool ok = false;
        if (kind == 0) {
          load_text<sonaro::multi_arpa_t>(text, &ok);
        } else {
          load_text<sonaro::fixed_arpa_t>(text, &ok);
        }
        ADD_FAILURE() << "loaded";
      } catch (const sonaro::runtime_exception& e) {
        EXPECT_EQ(std::string(e.what()), "LM: ARPA file case.arpa line 6: log-probability '" + value +
                                             "' is refused (Cannot convert string to float: val - '" + value +
                                             "'): '" + value + " <s>'");
      }
    }
  }
}

// The two failures keep different standard exception types: "x" has no digits and gives
// invalid_argument, while 99999999999 is above the int maximum of 2147483647 and gives
// out_of_range. An exception of another type would leave the try block and fail the test.
TEST(LegacyArpaText, CountLinesThatDoNotConvertNameFileLineAndText) {
  bool ok = false;
  try {
    load_text<sonaro::fixed_arpa_t>("\\data\\\nngram x=4\n\n" + kUnigrams, &ok);
    ADD_FAILURE() << "loaded";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()), "LM: ARPA file case.arpa line 2: order 'x' is no number: 'ngram x=4'");
  }
  try {
    load_text<sonaro::multi_arpa_t>("\\data\\\nngram 99999999999=4\n\n" + kUnigrams, &ok);
    ADD_FAILURE() << "loaded";
  } catch (const std::out_of_range& e) {
    EXPECT_EQ(std::string(e.what()),
              "LM: ARPA file case.arpa line 2: order '99999999999' is out of range: 'ngram 99999999999=4'");
  }
}

TEST(LegacyArpaText, HighestCountLineSetsTheOrderWhoseBackOffIsDropped) {
  // Counts name orders 1 then 3: bigram lines below the maximum carry a
  // back-off weight, which is dropped.
  const std::string text = "\\data\\\nngram 1=4\nngram 3=1\n\n" + kUnigrams +
                           "\\2-grams:\n-0.75 <s> a -0.1\n\\3-grams:\n-0.5 <s> a </s>\n\\end\\\n";
  bool ok = false;
  auto lm = load_text<sonaro::multi_arpa_t>(text, &ok);
  ASSERT_TRUE(ok);
  int order = 0;
  sonaro::lm_context_t next;
  EXPECT_EQ(lm->score({1, 0}, lm->word_id("a"), next, order), -0.75f);
  // The history is given most recent word first, so {a, <s>} followed by the sentence end matches
  // the trigram "<s> a </s>".
  EXPECT_EQ(lm->end_score({lm->word_id("a"), 1}, order), -0.5f);
  EXPECT_EQ(order, 3);
}

TEST(LegacyArpaText, MissingFileAndMissingDataAreFalse) {
  sonaro::multi_arpa_t lm;
  EXPECT_FALSE(lm.load_arpa("missing.arpa"));
  bool ok = true;
  load_text<sonaro::fixed_arpa_t>(kUnigrams + "\\end\\\n", &ok);
  EXPECT_FALSE(ok);
}

}  // namespace
