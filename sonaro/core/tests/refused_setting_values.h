#pragma once
// Values outside a declared numeric setting's range, for tests that walk the
// declarations: the extremes of double and int64, 2^31, a fraction for an
// integer key, 0 and -1 where the range excludes them, and the nearest
// values past each bound. Written as plain decimals, as a configuration or a
// description line may hold them.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "sonaro/core/numeric_setting.h"

namespace sonaro::testing {

inline std::string decimal(double value, int digits) {
  char text[512];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

inline std::vector<std::string> refused_setting_values(const numeric_setting_t& s) {
  std::vector<std::string> values = {decimal(std::numeric_limits<double>::max(), 6),
                                     decimal(std::numeric_limits<double>::lowest(), 6), "9223372036854775807",
                                     "-9223372036854775808", "2147483648"};
  if (s.low > 0.0) values.push_back("0");
  if (s.low > -1.0) values.push_back("-1");
  if (takes_whole_numbers(s.kind)) {
    values.push_back("3.5");
    values.push_back(decimal(s.low - 1.0, 0));
    values.push_back(decimal(s.high + 1.0, 0));
  } else {
    const double step = 1e-3;
    values.push_back(decimal(s.low - std::max(std::abs(s.low) * step, step), 6));
    values.push_back(decimal(s.high + std::max(std::abs(s.high) * step, step), 6));
  }
  return values;
}

}  // namespace sonaro::testing
