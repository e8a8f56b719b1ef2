#pragma once
// Dictionary files packed into a model archive by the zarc tool, and the
// log lines a test looks for.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "sonaro/core/log.h"
#include "sonaro/core/tests/zarc_test_support.h"

namespace sonaro::dict_test {

// Writes each member into the working directory and packs them all into
// `archive`; answers the archive path.
inline std::string pack(const std::string& archive, const std::map<std::string, std::string>& members) {
  std::vector<std::string> args = {"pack", archive};
  for (const auto& [name, text] : members) {
    const std::string file = "src_" + archive + "/" + name;
    testing::write_file(file, text);
    args.push_back(name + "=" + file);
  }
  EXPECT_EQ(testing::run_zarc(args), 0) << archive;
  return archive;
}

inline std::string data_path(const std::string& name) { return std::string(SONARO_TEST_DATA_DIR) + "/" + name; }

inline bool has_line(const testing::captured_log_t& log, int level, const std::string& text) {
  return std::any_of(log.lines().begin(), log.lines().end(),
                     [&](const auto& l) { return l.first == level && l.second == text; });
}

inline int count_containing(const testing::captured_log_t& log, const std::string& part) {
  return static_cast<int>(std::count_if(log.lines().begin(), log.lines().end(),
                                        [&](const auto& l) { return l.second.find(part) != std::string::npos; }));
}

}  // namespace sonaro::dict_test
