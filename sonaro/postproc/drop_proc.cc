/*
 * Blanks out random parts of feature messages in place, to augment data. Settings are read and
 * checked into locals, then stored together with the time drop's length converted to rows. For
 * each message one draw decides whether anything happens; further draws place a band of columns
 * and a set of row runs. The runs are gathered first and zeroed together, so overlaps cost nothing
 * extra.
 */
#include "sonaro/postproc/drop_proc.h"

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "sonaro/core/config_base.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/model.h"
#include "sonaro/core/ranged_settings.h"
#include "sonaro/core/setting_reader.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

// Yields a multiple of one millionth from 0 to 0.999999, never 1, so a draw scaled by a size stays
// below that size.
float drop_draw() { return static_cast<float>(static_cast<double>(std::rand() % 1000000) * 1e-6); }

// Zeroes values [start, end) of a row, clipped to the row's own width: rows
// narrower than the first must not be written past their end.
void drop_zero_band(std::vector<float>& row, size_t start, size_t end) {
  end = std::min(end, row.size());
  if (start < end) std::fill(row.data() + start, row.data() + end, 0.0f);
}

// Zeroes the union of the runs, each row once however many runs cover it.
void drop_zero_runs(std::vector<std::vector<float>>& rows, std::vector<std::pair<size_t, size_t>>& runs) {
  // The order by start is what makes `done` valid: no later run can begin before an earlier one.
  // Runs [2, 5) and [3, 8) zero rows 2 to 4, then 5 to 7. Every end must be within the row count,
  // which the caller ensures by clipping.
  std::sort(runs.begin(), runs.end());
  size_t done = 0;  // rows below this are zeroed
  for (const auto& [start, end] : runs) {
    for (size_t r = std::max(start, done); r < end; ++r) std::fill(rows[r].begin(), rows[r].end(), 0.0f);
    done = std::max(done, end);
  }
}

// "aug" and "fdrop" shares, "tdrop_s" up to an hour, "rate" (rows a second,
// a root key) 1 .. 192000, "tdrop_count" 0 .. 2^31 - 1 and no more than the
// rows of an hour at the rate.
constexpr numeric_setting_t kDropSettings[] = {
    real_setting("aug", kUnitRange.low, kUnitRange.high),
    real_setting("fdrop", kUnitRange.low, kUnitRange.high),
    real_setting("tdrop_s", kDurationRange.low, kDurationRange.high),
    int_setting("rate", 1, 192000),
    int_setting("tdrop_count", 0, INT32_MAX),
};

}  // namespace

drop_proc_t::~drop_proc_t() = default;

bool drop_proc_t::init(std::string key_prefix, const rec_params_t&) {
  // The prefix has to be stored first, since the setting keys are built from it.
  prefix = std::move(key_prefix);
  return set_params(model->get_config(), {});
}

bool drop_proc_t::set_params(std::shared_ptr<config_base_t> config, const arg_map_t& args) {
  const float new_aug = read_arg_float_setting(*config, kDropSettings, prefix + "aug", args, 0.0f);
  const float new_fdrop = read_arg_float_setting(*config, kDropSettings, prefix + "fdrop", args, 0.0f);
  const float new_tdrop_s = read_arg_float_setting(*config, kDropSettings, prefix + "tdrop_s", args, 0.0f);
  // The rate is a root key: it takes no prefix and is not overridden by the arguments.
  const int rate = read_int_setting(*config, kDropSettings, "rate", 8000);
  const std::string count_path = prefix + "tdrop_count";
  const int new_count = read_arg_int_setting(*config, kDropSettings, count_path, args, 1);
  // At the default rate of 8000 the limit is 8000 x 3600 = 28,800,000 rows.
  const int64_t hour_rows = int64_t{rate} * static_cast<int64_t>(kDurationRange.high);
  check_arg_setting_within(*config, kDropSettings, count_path, args, 0.0, static_cast<double>(hour_rows),
                           "the rows of an hour at a \"rate\" of " + std::to_string(rate));
  // Fields are assigned only after the last check, so an exception thrown above leaves the
  // previous settings whole.
  aug = new_aug;
  fdrop = new_fdrop;
  tdrop_s = new_tdrop_s;
  tdrop_count = new_count;
  // Within the ranges, at most 192000 x 3600 rows.
  tdrop_rows = static_cast<int32_t>(static_cast<float>(rate) * new_tdrop_s);
  return true;
}

numeric_settings_t drop_proc_t::numeric_settings() const { return kDropSettings; }

std::string drop_proc_t::describe() {
  char text[96];
  std::snprintf(text, sizeof text, "drop(%f:%f)", static_cast<double>(fdrop), static_cast<double>(tdrop_s));
  return text;
}

std::shared_ptr<msg_t> drop_proc_t::process(std::shared_ptr<msg_t> msg) {
  auto feat = std::dynamic_pointer_cast<feat_msg_t>(msg);
  if (!feat) throw incorrect_use_exception("drop_proc_t msg casting fail. drop_proc_t need feat msg.");
  std::vector<std::vector<float>>& rows = feat->rows;
  // Returning here spends no draw and keeps `rows.front()` below valid.
  if (rows.empty()) return msg;
  if (drop_draw() > aug) return msg;

  if (fdrop > 0.0f) {
    const size_t w = rows.front().size();
    // The band's width is drawn up to the "fdrop" share of the first row. For 80 values, "fdrop"
    // 0.5 and a draw of 0.5 give 20 values. A start draw of 0.875 gives column 70, so the band is
    // clipped to 70 to 79.
    const int width = static_cast<int>(fdrop * drop_draw() * static_cast<float>(w));
    if (width >= 1) {
      const size_t start = static_cast<size_t>(drop_draw() * static_cast<float>(w));
      const size_t end = std::min(w, start + static_cast<size_t>(width));
      for (auto& row : rows) drop_zero_band(row, start, end);
    }
  }
  if (tdrop_rows > 0) {
    const size_t n = rows.size();
    // The count may be far larger than the message, so the row count bounds the loop.
    const size_t drops = std::min(static_cast<size_t>(tdrop_count), n);
    runs_.clear();
    for (size_t k = 0; k < drops; ++k) {
      // A draw can round the length down to 0. Such an empty run is stored but zeroes nothing.
      const size_t length = static_cast<size_t>(static_cast<float>(tdrop_rows) * drop_draw());
      const size_t start = static_cast<size_t>(static_cast<float>(n) * drop_draw());
      if (start < n) runs_.emplace_back(start, std::min(n, start + length));
    }
    drop_zero_runs(rows, runs_);
  }
  return msg;
}

SONARO_PROFILE_END
}  // namespace sonaro
