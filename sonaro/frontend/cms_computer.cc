/*
 * Normalises feature rows in place, column by column: subtract a mean, multiply by an inverse
 * deviation, then optionally apply a running mean and variance. The constructor refuses bad
 * settings and prepares the fixed vectors; process checks the rows, recomputes the vectors from
 * the message if local statistics are on, then normalises row by row. An empty mean or deviation
 * vector means that step is off. The running estimate carries over from row to row and message to
 * message until reset.
 */
#include "sonaro/frontend/cms_computer.h"

#include <cmath>
#include <sstream>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

std::string cms_settings_t::Validate() const {
  // With pitch at least one column is needed, or normalised_columns() would be -1 and turn into a
  // huge size in the cast below.
  if (columns < (pitch ? 1 : 0)) return "cms: columns = " + std::to_string(columns) + " is too few";
  const auto n = static_cast<std::size_t>(normalised_columns());
  if (!var_init.empty() && var_init.size() < n) {
    // Columns without a variance would be multiplied by 0.
    return "cms: var_init has " + std::to_string(var_init.size()) + " values for " + std::to_string(n) +
           " normalised columns";
  }
  return {};
}

std::string cms_settings_t::ToString() const {
  std::ostringstream s;
  s << "cms_settings_t(columns=" << columns << ", pitch=" << pitch << ", ff=" << ff << ", cmn_loc=" << cmn_loc
    << ", var_loc=" << var_loc << ", cmn_init=" << cmn_init.size() << " values, var_init=" << var_init.size()
    << " values)";
  return s.str();
}

cms_computer_t::cms_computer_t(const cms_settings_t& settings) : settings_(settings) {
  if (std::string problem = settings.Validate(); !problem.empty()) throw incorrect_use_exception(problem);
  const auto columns = static_cast<std::size_t>(settings.columns);
  mean_ = settings.cmn_init;
  if (!mean_.empty()) mean_.resize(columns, 0.0f);
  // Stored inverted so that each row needs only a multiplication: a variance of 4 becomes 0.5.
  for (float v : settings.var_init) {
    inverse_deviation_.push_back(static_cast<float>(1.0 / std::sqrt(static_cast<double>(v))));
  }
  // Validate has ensured a value for every normalised column, so the 0 padding can only reach the
  // pitch column, which normalise never touches.
  if (!inverse_deviation_.empty()) inverse_deviation_.resize(columns, 0.0f);
  running_mean_.assign(columns, running_t{settings.ff, 1.0f - settings.ff, 0.0f});
  running_variance_ = running_mean_;
}

// Runs before any state or row is changed, so a throw leaves both as they were. Longer rows pass,
// since values past the normalised columns are not read.
void cms_computer_t::check_rows(const std::vector<std::vector<float>>& rows) const {
  const auto n = static_cast<std::size_t>(settings_.normalised_columns());
  for (const auto& row : rows) {
    // Empty rows are skipped by the normalisation, but not by local statistics.
    if (row.size() >= n || (row.empty() && !settings_.cmn_loc)) continue;
    throw incorrect_use_exception("cms: a row has " + std::to_string(row.size()) + " values, expected " +
                                  std::to_string(n));
  }
}

void cms_computer_t::local_statistics(const std::vector<std::vector<float>>& rows) {
  const auto n = static_cast<std::size_t>(settings_.normalised_columns());
  const bool variance = settings_.var_loc;
  mean_.assign(n, 0.0f);
  if (variance) inverse_deviation_.assign(n, 0.0f);  // sums of squares first
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < n; ++i) {
      mean_[i] += row[i];
      if (variance) inverse_deviation_[i] += row[i] * row[i];
    }
  }
  const float count = static_cast<float>(rows.size());
  for (std::size_t i = 0; i < n; ++i) mean_[i] /= count;
  if (!variance) return;
  for (std::size_t i = 0; i < n; ++i) {
    // Variance as the mean of squares less the squared mean: values 1 and 3 give 5 - 2 * 2 = 1.
    const float sq = inverse_deviation_[i] / count;
    inverse_deviation_[i] = static_cast<float>(1.0 / static_cast<float>(std::sqrt(sq - mean_[i] * mean_[i])));
  }
}

void cms_computer_t::normalise(float* x) {
  const int n = settings_.normalised_columns();
  const bool has_mean = !mean_.empty();
  const bool has_deviation = !inverse_deviation_.empty();
  for (int i = 0; i < n; ++i) {
    if (has_mean) x[i] -= mean_[i];
    if (has_deviation) x[i] *= inverse_deviation_[i];
    // With ff = 0 the running variance would stay at 0 and the division below would divide by it.
    if (settings_.ff == 0.0f) continue;
    running_t& m = running_mean_[i];
    // The new value enters the mean before it is subtracted: with ff = 0.01, a first value of 10
    // makes the mean 0.1 and leaves 9.9.
    m.value = m.weight * x[i] + m.keep * m.value;
    x[i] -= m.value;
    if (!has_deviation) continue;
    running_t& v = running_variance_[i];
    v.value = v.weight * (x[i] * x[i]) + v.keep * v.value;
    x[i] /= static_cast<float>(std::sqrt(v.value));
  }
}

void cms_computer_t::process(std::vector<std::vector<float>>& rows) {
  check_rows(rows);
  if (settings_.cmn_loc) local_statistics(rows);
  for (auto& row : rows) {
    if (!row.empty()) normalise(row.data());
  }
}

// Only the estimates return to 0; weight and keep come from the settings and must survive.
void cms_computer_t::reset() {
  for (auto& r : running_mean_) r.value = 0.0f;
  for (auto& r : running_variance_) r.value = 0.0f;
}

SONARO_PROFILE_END
}  // namespace sonaro
