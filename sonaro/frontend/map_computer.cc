/*
 * Parses a column list, checks it against the source's width where that is known, and copies the
 * chosen columns of each row. The constructor validates the settings and works out how long a row
 * must be for the largest index; process relies on both, testing each row's length once and then
 * indexing without further checks.
 */
#include "sonaro/frontend/map_computer.h"

#include <algorithm>
#include <sstream>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/split_string.h"
#include "sonaro/core/quoted_value.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

std::vector<int> parse_map_indices(const std::string& name, const std::string& text) {
  std::vector<int> indices;
  for (const std::string& item : split_string(text, ",")) {
    // A "-" after the first character joins two indices; one in front is a sign.
    const std::size_t dash = item.find('-', 1);
    const auto index = [&](const std::string& piece) {
      return static_cast<int>(checked_setting(kMapIndex, name, piece));
    };
    // "3-5" splits into 3 and 5, while a lone "7" becomes the range from 7 to 7.
    const int first = index(dash == std::string::npos ? item : item.substr(0, dash));
    const int last = dash == std::string::npos ? first : index(item.substr(dash + 1));
    // A range adds last - first + 1 indices, so >= stands in for the + 1: with 65535 held, one
    // more fits and two do not. Testing before the loop keeps an oversized range from growing the
    // vector, and last >= first keeps a negative difference from becoming a huge unsigned one.
    if (last >= first && indices.size() + static_cast<std::size_t>(last - first) >= kMaxMapIndices) {
      throw runtime_exception("\"" + name + "\": " + quoted_value(text) + " holds more than " +
                              std::to_string(kMaxMapIndices) + " indices");
    }
    for (int i = first; i <= last; ++i) indices.push_back(i);
  }
  return indices;
}

std::string map_settings_t::Validate() const {
  for (int i : indices) {
    // With an unknown width (-1) only negative indices are refused here.
    if (i < 0 || (columns >= 0 && i >= columns)) {
      return "map: index " + std::to_string(i) + " is outside the " + std::to_string(columns) +
             " columns of the source";
    }
  }
  return {};
}

std::string map_settings_t::ToString() const {
  std::ostringstream s;
  s << "map_settings_t(indices=";
  for (std::size_t j = 0; j < indices.size(); ++j) s << (j ? "," : "") << indices[j];
  s << ", columns=" << columns << ")";
  return s.str();
}

map_computer_t::map_computer_t(const map_settings_t& settings) : settings_(settings) {
  if (std::string problem = settings.Validate(); !problem.empty()) throw incorrect_use_exception(problem);
  if (!settings_.indices.empty()) {
    // Indices 0, 1, 2, 5 need rows of 6 values; an empty list leaves needed_ at 0, which any row
    // meets.
    needed_ = static_cast<std::size_t>(*std::max_element(settings_.indices.begin(), settings_.indices.end())) + 1;
  }
}

void map_computer_t::process(const std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out) const {
  // All rows are tested before out is touched, so a throw leaves it as it was.
  for (const auto& row : in) {
    if (row.size() < needed_) {
      throw incorrect_use_exception("map: a row has " + std::to_string(row.size()) + " values, index " +
                                    std::to_string(needed_ - 1) + " is outside it");
    }
  }
  out.resize(in.size());
  for (std::size_t r = 0; r < in.size(); ++r) {
    // in and out must be different objects, since resizing and filling a row in place would lose
    // columns still to be read.
    out[r].resize(settings_.indices.size());
    for (std::size_t j = 0; j < settings_.indices.size(); ++j) out[r][j] = in[r][settings_.indices[j]];
  }
}

SONARO_PROFILE_END
}  // namespace sonaro
