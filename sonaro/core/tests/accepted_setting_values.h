#pragma once
// Values inside a declared numeric setting's range that a walk runs: 0 and
// -1 where the range takes them, and the range's own ends. A pair's element
// takes each of them beside the other end of the range, so the pair stays
// ordered. Written as plain decimals, as a configuration or a description
// line may hold them.

#include <algorithm>
#include <string>
#include <vector>

#include "sonaro/core/numeric_setting.h"
#include "sonaro/core/tests/refused_setting_values.h"

namespace sonaro::testing {

inline std::string setting_text(const numeric_setting_t& s, double value) {
  return decimal(value, takes_whole_numbers(s.kind) ? 0 : 6);
}

inline std::vector<double> accepted_setting_numbers(const numeric_setting_t& s) {
  std::vector<double> values;
  for (double v : {0.0, -1.0, s.low, s.high})
    if (v >= s.low && v <= s.high && std::find(values.begin(), values.end(), v) == values.end()) values.push_back(v);
  return values;
}

inline std::vector<std::string> accepted_setting_values(const numeric_setting_t& s) {
  std::vector<std::string> texts;
  for (double v : accepted_setting_numbers(s)) {
    if (!is_pair(s.kind)) {
      texts.push_back(setting_text(s, v));
      continue;
    }
    texts.push_back("[" + setting_text(s, v) + "," + setting_text(s, s.high) + "]");
    texts.push_back("[" + setting_text(s, s.low) + "," + setting_text(s, v) + "]");
  }
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  return texts;
}

}  // namespace sonaro::testing
