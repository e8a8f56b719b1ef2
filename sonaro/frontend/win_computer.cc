/*
 * Joins runs of consecutive rows into wide rows, message by message or over a whole signal.
 * process() appends the input to one flat buffer, copies out the complete windows and drops the
 * rows no later window needs, so the next call continues where this one stopped. compute() cuts
 * the same windows straight from a full set of rows and leaves an incomplete tail out.
 */
#include "sonaro/frontend/win_computer.h"

#include <algorithm>
#include <sstream>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

void check_width(const std::vector<std::vector<float>>& rows, int columns) {
  for (const auto& row : rows) {
    if (row.size() < static_cast<std::size_t>(columns)) {
      throw incorrect_use_exception("win: a row has " + std::to_string(row.size()) + " values, expected " +
                                    std::to_string(columns));
    }
  }
}

}  // namespace

std::string win_settings_t::Validate() const {
  if (columns < 0) return "win: columns = " + std::to_string(columns) + " is negative";
  if (window < 1) return "win: win = " + std::to_string(window) + " must be at least 1";
  if (step < 1) return "win: step = " + std::to_string(step) + " must be at least 1";
  // A larger step would drop rows that are not buffered yet.
  if (step > window) {
    return "win: step = " + std::to_string(step) + " exceeds the window (win = " + std::to_string(window) + ")";
  }
  return {};
}

std::string win_settings_t::ToString() const {
  std::ostringstream s;
  s << "win_settings_t(columns=" << columns << ", win=" << window << ", step=" << step << ")";
  return s.str();
}

win_computer_t::win_computer_t(const win_settings_t& settings) : settings_(settings) {
  if (std::string problem = settings.Validate(); !problem.empty()) throw incorrect_use_exception(problem);
}

void win_computer_t::process(const std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out) {
  // Checked before anything is buffered, so a short row throws with the earlier state intact.
  check_width(in, settings_.columns);
  const auto c = static_cast<std::size_t>(settings_.columns);
  for (const auto& row : in) buffer_.insert(buffer_.end(), row.begin(), row.begin() + static_cast<std::ptrdiff_t>(c));
  rows_ += static_cast<int>(in.size());
  // With window 3, step 2 and 6 rows this is (6 - 3) / 2 + 1 = 2 windows, starting at rows 0 and
  // 2.
  const int windows = rows_ >= settings_.window ? (rows_ - settings_.window) / settings_.step + 1 : 0;
  const std::size_t width = c * static_cast<std::size_t>(settings_.window);
  out.resize(static_cast<std::size_t>(windows));
  for (int k = 0; k < windows; ++k) {
    const float* first = buffer_.data() + static_cast<std::size_t>(k) * settings_.step * c;
    out[k].assign(first, first + width);
  }
  // In that example 4 rows go, and rows 4 and 5 stay to begin the next window. Since step is at
  // most window, this cannot exceed rows_.
  const int drop = windows * settings_.step;
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(drop) * c));
  rows_ -= drop;
}

std::vector<std::vector<float>> win_computer_t::compute(const win_settings_t& settings,
                                                        const std::vector<std::vector<float>>& rows) {
  // No constructor has checked these settings, and a step of 0 would keep the loop below from
  // ending.
  if (std::string problem = settings.Validate(); !problem.empty()) throw incorrect_use_exception(problem);
  check_width(rows, settings.columns);
  std::vector<std::vector<float>> out;
  // Adding on the left avoids an unsigned subtraction that would wrap when there are fewer rows
  // than one window.
  for (std::size_t b = 0; b + settings.window <= rows.size(); b += settings.step) {
    std::vector<float> row;
    for (int w = 0; w < settings.window; ++w) row.insert(row.end(), rows[b + w].begin(), rows[b + w].begin() + settings.columns);
    out.push_back(std::move(row));
  }
  return out;
}

void win_computer_t::reset() {
  buffer_.clear();
  rows_ = 0;
}

SONARO_PROFILE_END
}  // namespace sonaro
