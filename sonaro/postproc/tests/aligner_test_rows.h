#pragma once
// Helpers of both generations' aligner tests: one-hot network rows, so the
// alignment is known by construction, and the text of an output file.

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sonaro/core/msg.h"

namespace sonaro::postproc_test {

// One row per frame with log(0.97) on the listed class, log(0.01) elsewhere;
// by default the one message of a whole file, which ends its input.
inline std::shared_ptr<feat_msg_t> one_hot(const std::vector<int>& classes, int width = 4,
                                           int flags = MSG_END_EMPTY) {
  std::vector<std::vector<float>> rows;
  for (int c : classes) {
    rows.emplace_back(width, std::log(0.01f));
    rows.back()[static_cast<size_t>(c)] = std::log(0.97f);
  }
  return std::make_shared<feat_msg_t>(flags, std::move(rows));
}

inline std::string read_text(const std::string& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace sonaro::postproc_test
