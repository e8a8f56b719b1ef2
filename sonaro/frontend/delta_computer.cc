/*
 * Turns feature rows into wider rows that also hold differences over time, either as a stream or
 * over a whole signal. In the stream, process appends rows to one flat buffer, has write_row fill
 * the outputs whose right context has arrived, then drops rows that no later output reads. So
 * position_ and rows_ index that shrinking buffer, not the signal. compute applies the same
 * formulas directly to the caller's rows and keeps no state.
 */
#include "sonaro/frontend/delta_computer.h"

#include <algorithm>
#include <sstream>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

// The copies that follow take exactly `columns` values from a row, so a shorter one must be
// stopped here. Longer rows pass, and their extra values are ignored.
void check_width(const std::vector<std::vector<float>>& rows, int columns) {
  for (const auto& row : rows) {
    if (row.size() < static_cast<std::size_t>(columns)) {
      throw incorrect_use_exception("delta: a row has " + std::to_string(row.size()) + " values, expected " +
                                    std::to_string(columns));
    }
  }
}

}  // namespace

// With 13 columns, order 1 gives 26 values, and order 2 or higher gives 39.
int delta_settings_t::row_size() const { return columns * (std::min(order, 2) + 1); }

std::string delta_settings_t::Validate() const {
  if (columns < 0) return "delta: columns = " + std::to_string(columns) + " is negative";
  if (order < 0) return "delta: num = " + std::to_string(order) + " is negative";
  // Offset 0 would reach one row before the buffer for d2.
  if (offset < 1) return "delta: offset = " + std::to_string(offset) + " must be at least 1";
  return {};
}

std::string delta_settings_t::ToString() const {
  std::ostringstream s;
  s << "delta_settings_t(columns=" << columns << ", num=" << order << ", offset=" << offset << ")";
  return s.str();
}

delta_computer_t::delta_computer_t(const delta_settings_t& settings) : settings_(settings) {
  if (std::string problem = settings.Validate(); !problem.empty()) throw incorrect_use_exception(problem);
}

void delta_computer_t::write_row(int i, int count, float* out) const {
  const int c = settings_.columns;
  const int o = settings_.offset;
  const float* x = buffered(i);
  std::copy(x, x + c, out);
  if (settings_.order < 1) return;
  // The left clamp acts only near the signal's start, since process keeps offset + 1 rows before
  // position_. The right clamp acts only on a final message, as other messages hold back rows
  // without full context.
  const float* a = buffered(std::max(i - o, 0));
  const float* b = buffered(std::min(i + o, count - 1));
  for (int d = 0; d < c; ++d) out[c + d] = a[d] - b[d];
  if (settings_.order < 2) return;
  // These are the two sides of d1 for row i - 1, so the previous row's d1 need not be stored.
  const float* pa = buffered(std::max(i - o - 1, 0));
  const float* pb = buffered(std::min(i + o - 1, count - 1));
  for (int d = 0; d < c; ++d) out[2 * c + d] = out[c + d] - (pa[d] - pb[d]);
}

void delta_computer_t::process(const std::vector<std::vector<float>>& in, bool final,
                               std::vector<std::vector<float>>& out) {
  check_width(in, settings_.columns);
  const auto c = static_cast<std::size_t>(settings_.columns);
  for (const auto& row : in) buffer_.insert(buffer_.end(), row.begin(), row.begin() + static_cast<std::ptrdiff_t>(c));
  rows_ += static_cast<int>(in.size());
  // With offset 2 and 10 rows in a first message, last is 6: seven rows go out and three wait.
  const int last = final ? rows_ - 1 : rows_ - settings_.offset - 2;
  const int emitted = std::max(last - position_ + 1, 0);
  out.resize(static_cast<std::size_t>(emitted));
  for (int k = 0; k < emitted; ++k) {
    out[k].resize(static_cast<std::size_t>(settings_.row_size()));
    write_row(position_ + k, rows_, out[k].data());
  }
  if (final) {
    buffer_.clear();
    rows_ = 0;
    return;
  }
  position_ += emitted;
  // Row position_ - offset - 1 is the earliest that d2 still reads. In the same example position_
  // is 7, so 4 rows are dropped, leaving 6 rows with position_ at 3.
  const int drop = position_ - settings_.offset - 1;
  if (drop > 0) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(drop * c));
    rows_ -= drop;
    position_ -= drop;
  }
}

std::vector<std::vector<float>> delta_computer_t::compute(const delta_settings_t& settings,
                                                          const std::vector<std::vector<float>>& rows) {
  if (std::string problem = settings.Validate(); !problem.empty()) throw incorrect_use_exception(problem);
  check_width(rows, settings.columns);
  const int r = static_cast<int>(rows.size());
  const int c = settings.columns;
  const int o = settings.offset;
  // Called only inside the loop, so an empty signal never clamps to an upper bound of -1.
  auto at = [&](int i) { return rows[std::clamp(i, 0, r - 1)].data(); };
  std::vector<std::vector<float>> out(rows.size(), std::vector<float>(static_cast<std::size_t>(settings.row_size())));
  for (int i = 0; i < r; ++i) {
    std::copy(rows[i].begin(), rows[i].begin() + c, out[i].begin());
    for (int d = 0; d < c && settings.order >= 1; ++d) {
      const float d1 = at(i - o)[d] - at(i + o)[d];
      out[i][c + d] = d1;
      if (settings.order >= 2) out[i][2 * c + d] = d1 - (at(i - o - 1)[d] - at(i + o - 1)[d]);
    }
  }
  return out;
}

void delta_computer_t::reset() {
  buffer_.clear();
  rows_ = 0;
  position_ = 0;
}

SONARO_PROFILE_END
}  // namespace sonaro
