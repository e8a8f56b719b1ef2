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

// One row per frame with log(0.97) on the listed class, log(0.01) elsewhere.
inline std::shared_ptr<feat_msg_t> one_hot(const std::vector<int>& classes, int width = 4) {
  std::vector<std::vector<float>> rows;
  for (int c : classes) {
    rows.emplace_back(width, std::log(0.01f));
    rows.back()[static_cast<size_t>(c)] = std::log(0.97f);
  }
  return std::make_shared<feat_msg_t>(0, std::move(rows));
}

inline std::string read_text(const std::string& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace sonaro::postproc_test
