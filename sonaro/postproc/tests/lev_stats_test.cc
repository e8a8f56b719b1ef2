// Word edit statistics against an independent edit distance: the cases and
// their (N, M, distance, S, I, D) come from tools/postproc/make_lev_cases.py.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sonaro/postproc/lev_stats.h"

namespace sonaro {
namespace {

// Reads edit cases from a tab-separated data file and checks each against both the full statistics
// and the two triples of lev_counts. A loader splits each line, restores the escaped texts and
// hands the cases to the test, whose trace names the failing pair.
struct lev_case_t {
  std::string ref, hyp;
  int n, m, distance, sub, ins, del;
};

std::string unescape_case_text(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Any other backslash is copied as it stands, including one that ends the text.
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 't' || text[i + 1] == 'n')) {
      out.push_back(text[++i] == 't' ? '\t' : '\n');
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::vector<lev_case_t> load_lev_cases() {
  std::ifstream in(std::string(SONARO_TEST_DATA_DIR) + "/lev_cases.txt");
  // A fatal ASSERT needs a void function, so a failed open only records a failure here; the empty
  // list then stops the test at its minimum case count.
  EXPECT_TRUE(in.is_open());
  std::vector<lev_case_t> cases;
  for (std::string line; std::getline(in, line);) {
    // Tabs inside the texts are escaped, so the first two real ones end ref and hyp: "a b", tab,
    // "a" gives a = 3, b = 5 and a hyp of length 1.
    const size_t a = line.find('\t');
    const size_t b = line.find('\t', a + 1);
    lev_case_t c;
    c.ref = unescape_case_text(line.substr(0, a));
    c.hyp = unescape_case_text(line.substr(a + 1, b - a - 1));
    std::istringstream numbers(line.substr(b + 1));
    numbers >> c.n >> c.m >> c.distance >> c.sub >> c.ins >> c.del;
    cases.push_back(c);
  }
  return cases;
}

TEST(LevStats, MatchesTheIndependentEditDistance) {
  const auto cases = load_lev_cases();
  ASSERT_GE(cases.size(), 70u);
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.ref + "' / '" + c.hyp + "'");
    const lev_stats_t s = lev_stats_t::compare(c.ref, c.hyp);
    EXPECT_EQ(s.ref_count, c.n);
    EXPECT_EQ(s.hyp_count, c.m);
    EXPECT_EQ(s.distance, c.distance);
    EXPECT_EQ(s.substitutions, c.sub);
    EXPECT_EQ(s.insertions, c.ins);
    EXPECT_EQ(s.deletions, c.del);

    const auto plain = lev_counts(c.ref, c.hyp, false);
    // Insertions reach this triple only through the distance; with true, the second place holds
    // insertions plus substitutions and the third deletions alone.
    EXPECT_EQ(plain, (std::array<int32_t, 3>{c.n, c.del + c.sub, c.distance}));
    const auto bin = lev_counts(c.ref, c.hyp, true);
    EXPECT_EQ(bin, (std::array<int32_t, 3>{c.n, c.ins + c.sub, c.del}));
  }
}

TEST(LevStats, OneExtraWordAgainstOneWord) {
  EXPECT_EQ(lev_counts("word", "word more", false), (std::array<int32_t, 3>{1, 0, 1}));
  EXPECT_EQ(lev_counts("word", "word more", true), (std::array<int32_t, 3>{1, 1, 0}));
}

}  // namespace
}  // namespace sonaro
