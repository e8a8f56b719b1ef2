// The alignment search against tools/postproc/make_align_fixtures.py, which
// finds the best walk through each tiny symbol graph by enumerating all.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sonaro/postproc/alignment_search.h"

namespace sonaro {
namespace {

struct align_case_t {
  std::string name;
  bool blk = false;
  std::vector<int32_t> ids;
  std::vector<std::vector<float>> rows;
  bool reachable = false;
  std::vector<int32_t> expected;
};

std::vector<align_case_t> read_cases() {
  std::ifstream in(std::string(SONARO_TEST_DATA_DIR) + "/align_cases.txt");
  EXPECT_TRUE(in.is_open());
  std::vector<align_case_t> cases;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream head(line);
    std::string word;
    align_case_t c;
    int T = 0, C = 0, blk = 0;
    head >> word >> c.name >> word >> blk >> word >> T >> word >> C;
    c.blk = blk != 0;
    std::getline(in, line);
    std::istringstream ids(line);
    ids >> word;
    for (int32_t x; ids >> x;) c.ids.push_back(x);
    for (int t = 0; t < T; ++t) {
      std::getline(in, line);
      std::istringstream row(line);
      c.rows.emplace_back(C);
      for (float& v : c.rows.back()) row >> v;
    }
    std::getline(in, line);
    std::istringstream expect(line);
    expect >> word;
    c.reachable = line.find("none") == std::string::npos;
    for (int32_t s; expect >> s;) c.expected.push_back(s);
    cases.push_back(std::move(c));
  }
  return cases;
}

TEST(AlignmentSearch, FindsTheBestWalkOfEveryFixtureGraph) {
  const std::vector<align_case_t> cases = read_cases();
  ASSERT_GE(cases.size(), 18u);
  alignment_search_t search;  // one record across cases: stale cells must not leak
  for (const align_case_t& c : cases) {
    std::vector<int32_t> out = {99};
    const bool ok = search.build_alignment(make_align_graph(c.ids, c.blk), c.rows, out, 1000.0f);
    EXPECT_EQ(ok, c.reachable) << "case " << c.name;
    EXPECT_EQ(out, c.expected) << "case " << c.name;
  }
}

TEST(AlignmentSearch, GraphShapes) {
  const std::vector<align_symbol_t> off = make_align_graph({3, 4}, false);
  ASSERT_EQ(off.size(), 5u);
  EXPECT_EQ(off[1].id, 3);
  EXPECT_EQ(off[1].next[0], 1);
  EXPECT_EQ(off[1].next[1], 2);
  EXPECT_EQ(off[2].id, 0);
  const std::vector<align_symbol_t> blk = make_align_graph({2, 3}, true);
  ASSERT_EQ(blk.size(), 4u);  // an even id has no blank after it
  EXPECT_EQ(blk[1].id, 2);
  EXPECT_EQ(blk[2].id, 3);
  EXPECT_EQ(blk[2].next[2], 2);
  EXPECT_EQ(blk[3].id, 0);
}

TEST(AlignmentSearch, RefusesWhatItCannotSearch) {
  alignment_search_t search;
  std::vector<int32_t> out;
  const std::vector<std::vector<float>> rows(4, std::vector<float>(3, -1.0f));
  EXPECT_FALSE(search.build_alignment(make_align_graph({1}, false), {}, out, 100.0f));
  EXPECT_FALSE(search.build_alignment({}, rows, out, 100.0f));
  // Id 5 is no column of a three-value row.
  EXPECT_FALSE(search.build_alignment(make_align_graph({5}, false), rows, out, 100.0f));
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(search.build_alignment(make_align_graph({1}, false), rows, out, 100.0f));
}

TEST(AlignmentSearch, ANarrowBeamLosesThePathThatAWideOneKeeps) {
  // Rows favour staying on the blank; the only complete walk must leave it
  // early, through a score far below the frame's best.
  const std::vector<std::vector<float>> rows = {{0.0f, -50.0f}, {0.0f, -50.0f}, {0.0f, -50.0f}};
  alignment_search_t search;
  std::vector<int32_t> out;
  const std::vector<align_symbol_t> graph = make_align_graph({1}, false);
  EXPECT_FALSE(search.build_alignment(graph, rows, out, 10.0f));
  EXPECT_TRUE(search.build_alignment(graph, rows, out, 100.0f));
  EXPECT_EQ(out, (std::vector<int32_t>{0, 1, 0}));
}

}  // namespace
}  // namespace sonaro
