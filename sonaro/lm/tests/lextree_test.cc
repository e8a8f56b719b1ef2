#include "sonaro/lm/lextree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using sonaro::lextree_node_t;
using sonaro::lextree_t;
using sonaro::word_transcription_t;

constexpr float minus_infinity = -std::numeric_limits<float>::infinity();

lextree_t built_tree(const std::vector<word_transcription_t>& list) {
  lextree_t tree;
  tree.build(list);
  tree.optimize();
  return tree;
}

void expect_node(const lextree_t& tree, std::size_t index, const lextree_node_t& expected) {
  ASSERT_LT(index, tree.nodes.size());
  const lextree_node_t& node = tree.nodes[index];
  EXPECT_EQ(node.symbol, expected.symbol) << "node " << index;
  EXPECT_EQ(node.word, expected.word) << "node " << index;
  EXPECT_EQ(node.weight, expected.weight) << "node " << index;
  EXPECT_EQ(node.first_child, expected.first_child) << "node " << index;
  EXPECT_EQ(node.child_count, expected.child_count) << "node " << index;
}

TEST(Lextree, NewTreeHoldsTheRootOnly) {
  const lextree_t tree;
  ASSERT_EQ(tree.nodes.size(), 1u);
  expect_node(tree, 0, {0, 0, 0.0f, 0, 0});
}

TEST(Lextree, EmptyListGivesTheRootOnly) {
  lextree_t tree;
  tree.build({{{7}, 3, -1.0f}});
  tree.build({});  // a new build starts over
  tree.optimize();
  ASSERT_EQ(tree.nodes.size(), 1u);
  expect_node(tree, 0, {0, 0, 0.0f, 0, 0});
}

// Words 3 = [7, 5] (-2.0), 4 = [7] (-1.5), 5 = [7, 5] (-3.0), 6 = [9] (-2.5).
// [7] is entered first as a prefix of [7, 5] and later completed by word 4,
// so it has a childless node without a word before word 4's node; words 3
// and 5 are spelled alike and both leaves carry the later score.
TEST(Lextree, WorkedExample) {
  const std::vector<word_transcription_t> list = {
      {{7, 5}, 3, -2.0f}, {{7}, 4, -1.5f}, {{7, 5}, 5, -3.0f}, {{9}, 6, -2.5f}};
  lextree_t tree;
  tree.build(list);
  ASSERT_EQ(tree.nodes.size(), 6u);
  // Before optimisation child_count holds the end of the children, and
  // both nodes of [7] carry the weight of its table entry.
  expect_node(tree, 0, {0, 0, 0.0f, 1, 4});
  expect_node(tree, 1, {7, -1, -1.5f, 0, 0});
  expect_node(tree, 2, {7, 4, -1.5f, 4, 6});
  expect_node(tree, 3, {9, 6, -2.5f, 0, 0});
  expect_node(tree, 4, {5, 3, -3.0f, 0, 0});
  expect_node(tree, 5, {5, 5, -3.0f, 0, 0});

  tree.optimize();
  ASSERT_EQ(tree.nodes.size(), 6u);
  expect_node(tree, 0, {0, 0, 0.0f, 1, 3});
  expect_node(tree, 1, {7, -1, minus_infinity, 0, 0});
  expect_node(tree, 2, {7, 4, -1.5f, 4, 2});
  expect_node(tree, 3, {9, 6, -2.5f, 0, 0});
  expect_node(tree, 4, {5, 3, -3.0f, 0, 0});
  expect_node(tree, 5, {5, 5, -3.0f, 0, 0});
}

TEST(Lextree, ChildrenInSignedOrderAndRootTakesALargerScore) {
  // -32768 < -1 < 1 < 32767 as signed 16-bit ids; a (made-up) positive
  // score lifts the root above its own 0.
  const lextree_t tree = built_tree({{{32767}, 3, -1.0f}, {{1}, 4, -2.0f}, {{-1}, 5, 0.5f}, {{-32768}, 6, -3.0f}});
  ASSERT_EQ(tree.nodes.size(), 5u);
  expect_node(tree, 0, {0, 0, 0.5f, 1, 4});
  expect_node(tree, 1, {-32768, 6, -3.0f, 0, 0});
  expect_node(tree, 2, {-1, 5, 0.5f, 0, 0});
  expect_node(tree, 3, {1, 4, -2.0f, 0, 0});
  expect_node(tree, 4, {32767, 3, -1.0f, 0, 0});
}

TEST(Lextree, WordNodeKeepsTheLargerOfItsScoreAndItsChildren) {
  const lextree_t tree = built_tree({{{1}, 3, -1.0f}, {{1, 2}, 4, -4.0f}, {{2}, 5, -5.0f}, {{2, 1}, 6, -0.5f}});
  ASSERT_EQ(tree.nodes.size(), 5u);
  expect_node(tree, 1, {1, 3, -1.0f, 3, 1});
  expect_node(tree, 2, {2, 5, -0.5f, 4, 1});
  expect_node(tree, 0, {0, 0, 0.0f, 1, 2});
}

// A phrase list may hold one very long phrase: its spelling must not cost
// memory or stack in proportion to the square of its length.
TEST(Lextree, VeryLongSpelling) {
  word_transcription_t long_word{std::vector<std::int16_t>(50000), 3, -2.0f};
  for (std::size_t i = 0; i < long_word.ids.size(); ++i) long_word.ids[i] = static_cast<std::int16_t>(i % 97 - 48);
  const lextree_t tree = built_tree({long_word});
  ASSERT_EQ(tree.nodes.size(), long_word.ids.size() + 1);
  std::size_t node = 0;
  for (std::int16_t id : long_word.ids) {
    ASSERT_EQ(tree.nodes[node].child_count, 1);
    node = static_cast<std::size_t>(tree.nodes[node].first_child);
    ASSERT_EQ(tree.nodes[node].symbol, id);
    ASSERT_EQ(tree.nodes[node].weight, -2.0f);
  }
  EXPECT_EQ(tree.nodes[node].word, 3);
  EXPECT_EQ(tree.nodes[node].child_count, 0);
}

// The fixture made by tools/lm/lextree_check.py: random spellings, and
// what the tree must hold for them, worked out in Python from the spellings.
struct fixture_t {
  std::vector<word_transcription_t> transcriptions;
  std::vector<std::pair<std::vector<int>, int>> spellings;
  struct prefix_t {
    float best;
    bool has_own;
    float own;
  };
  std::map<std::vector<int>, prefix_t> prefixes;
  std::size_t node_count = 0;
};

std::vector<int> read_ids(std::istringstream& in) {
  std::vector<int> ids;
  for (int id; in >> id;) ids.push_back(id);
  return ids;
}

fixture_t read_fixture() {
  std::ifstream file(SONARO_TEST_DATA_DIR "/lextree_random.txt");
  EXPECT_TRUE(file.is_open());
  fixture_t f;
  for (std::string line; std::getline(file, line);) {
    std::istringstream in(line);
    std::string tag;
    in >> tag;
    if (tag == "T") {
      word_transcription_t t;
      in >> t.word >> t.score;
      for (int id : read_ids(in)) t.ids.push_back(static_cast<std::int16_t>(id));
      f.transcriptions.push_back(t);
    } else if (tag == "S") {
      int word;
      in >> word;
      f.spellings.emplace_back(read_ids(in), word);
    } else if (tag == "P") {
      std::string best, own;
      in >> best >> own;
      f.prefixes[read_ids(in)] = {std::stof(best), own != "-", own != "-" ? std::stof(own) : 0.0f};
    } else if (tag == "N") {
      in >> f.node_count;
    }
  }
  return f;
}

TEST(Lextree, RandomSpellingsAgainstPython) {
  const fixture_t f = read_fixture();
  ASSERT_EQ(f.transcriptions.size(), 600u);
  const lextree_t tree = built_tree(f.transcriptions);
  ASSERT_EQ(tree.nodes.size(), f.node_count);

  // Walk the tree from the root, collecting the nodes of every prefix; each
  // node but the root is reached exactly once, children after their parent
  // and in signed order, and only a prefix's last node has children.
  std::map<std::vector<int>, std::vector<std::size_t>> at_prefix;
  std::vector<int> reached(tree.nodes.size(), 0);
  std::vector<std::pair<std::size_t, std::vector<int>>> pending = {{0, {}}};
  while (!pending.empty()) {
    const auto [index, prefix] = pending.back();
    pending.pop_back();
    const lextree_node_t& node = tree.nodes[index];
    ASSERT_GE(node.child_count, 0);
    if (node.child_count == 0) continue;
    ASSERT_GT(static_cast<std::size_t>(node.first_child), index);
    ASSERT_LE(static_cast<std::size_t>(node.first_child + node.child_count), tree.nodes.size());
    for (std::int32_t k = node.first_child; k < node.first_child + node.child_count; ++k) {
      if (k > node.first_child) {
        ASSERT_LE(tree.nodes[k - 1].symbol, tree.nodes[k].symbol);
      }
      ++reached[k];
      std::vector<int> child_prefix = prefix;
      child_prefix.push_back(tree.nodes[k].symbol);
      at_prefix[child_prefix].push_back(static_cast<std::size_t>(k));
      pending.emplace_back(static_cast<std::size_t>(k), child_prefix);
    }
  }
  for (std::size_t i = 1; i < reached.size(); ++i) EXPECT_EQ(reached[i], 1) << "node " << i;

  for (const auto& [ids, word] : f.spellings) {
    bool found = false;
    for (std::size_t index : at_prefix[ids]) found = found || tree.nodes[index].word == word;
    EXPECT_TRUE(found) << "word " << word;
  }

  ASSERT_EQ(at_prefix.size(), f.prefixes.size());
  for (const auto& [ids, expected] : f.prefixes) {
    const auto found = at_prefix.find(ids);
    ASSERT_NE(found, at_prefix.end());
    const std::vector<std::size_t>& list = found->second;
    // The last node carries the best score below the prefix.
    EXPECT_EQ(tree.nodes[list.back()].weight, expected.best);
    for (std::size_t i = 0; i + 1 < list.size(); ++i) {
      const lextree_node_t& node = tree.nodes[list[i]];
      EXPECT_EQ(node.child_count, 0);
      EXPECT_EQ(node.weight, node.word < 0 ? minus_infinity : expected.own);
      if (node.word >= 0) {
        EXPECT_TRUE(expected.has_own);
      }
    }
  }
}

}  // namespace
