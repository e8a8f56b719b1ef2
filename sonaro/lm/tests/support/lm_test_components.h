#pragma once
// Shared by the component tests: binary models made by the arpa2bin tool,
// a log recorder, exception texts and the words a lexical tree spells.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>

#include "sonaro/core/log.h"
#include "sonaro/core/tests/config_test_support.h"
#include "sonaro/lm/lextree.h"
#include "lm_test_files.h"

namespace sonaro::lm_test {

// `arpa` converted by the arpa2bin tool into the format its output name
// asks for (".lm.bin" or ".arpa.bin"); the bytes of the result.
inline std::string arpa_to_binary(const std::string& arpa, const std::string& out) {
  write_bytes(out + ".arpa", arpa);
  const std::string command = std::string(SONARO_BINARY_DIR) + "/tools/arpa2bin/arpa2bin '" + out + ".arpa' '" +
                              out + "' >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  return read_bytes(out);
}

// Records the engine log while it lives.
struct log_recorder_t {
  log_recorder_t() : lines(std::make_shared<config_log_recorder_t>()) { log_t::instance().set_handler(lines); }
  ~log_recorder_t() { log_t::instance().set_handler(nullptr); }
  bool has(int level, const std::string& text) const {
    return std::any_of(lines->lines.begin(), lines->lines.end(),
                       [&](const auto& l) { return l.first == level && l.second == text; });
  }
  bool has_containing(int level, const std::string& text) const {
    return std::any_of(lines->lines.begin(), lines->lines.end(),
                       [&](const auto& l) { return l.first == level && l.second.find(text) != std::string::npos; });
  }
  int count(int level) const {
    return static_cast<int>(std::count_if(lines->lines.begin(), lines->lines.end(),
                                          [&](const auto& l) { return l.first == level; }));
  }
  std::shared_ptr<config_log_recorder_t> lines;
};

// The text of the E that `f` throws; a test failure when it throws none.
template <typename E, typename F>
std::string thrown_text(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  ADD_FAILURE() << "nothing thrown";
  return "<none>";
}

// The word id and the sorted spellings of every word end in the tree.
inline std::map<int32_t, std::vector<std::vector<int16_t>>> tree_words(const lextree_t& tree) {
  std::map<int32_t, std::vector<std::vector<int16_t>>> out;
  struct item_t {
    int32_t node;
    std::vector<int16_t> path;
  };
  std::vector<item_t> stack{{0, {}}};
  while (!stack.empty()) {
    item_t it = stack.back();
    stack.pop_back();
    const lextree_node_t& n = tree.nodes[static_cast<size_t>(it.node)];
    if (it.node != 0 && n.word >= 0) out[n.word].push_back(it.path);
    for (int32_t c = 0; c < n.child_count; ++c) {
      item_t child{n.first_child + c, it.path};
      child.path.push_back(static_cast<int16_t>(tree.nodes[static_cast<size_t>(child.node)].symbol));
      stack.push_back(std::move(child));
    }
  }
  for (auto& [id, spellings] : out) std::sort(spellings.begin(), spellings.end());
  return out;
}

}  // namespace sonaro::lm_test
