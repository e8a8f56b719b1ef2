#pragma once
// First- and second-order differences over time ("delta"). Each output row is
// the input row, then d1 = x[i - offset] - x[i + offset] (earlier minus
// later, clamped to the signal), then d2 = d1(i) - d1(i - 1).

#include <string>
#include <vector>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

struct delta_settings_t {
  int columns = 0;  // the source's values per row, >= 0
  int order = 2;    // 0, 1 or 2 difference blocks; higher orders add no more blocks
  int offset = 2;   // rows between the two sides of a difference, >= 1

  std::string Validate() const;
  std::string ToString() const;
  // Values per row as the processor reports them: columns x (order + 1).
  int output_size() const { return columns * (order + 1); }
  // Values per row the computer writes.
  int row_size() const;
};

class delta_computer_t {
 public:
  // Throws incorrect_use_exception with settings.Validate()'s text.
  explicit delta_computer_t(const delta_settings_t& settings);

  const delta_settings_t& settings() const { return settings_; }

  // One message. Rows are emitted once offset + 1 rows of right context have
  // arrived; on a final message every buffered row is emitted (the right side
  // clamped) and the buffer is emptied. `out` is resized to the rows emitted,
  // reusing its rows' storage. Input rows need at least `columns` values
  // (else incorrect_use_exception, nothing changed).
  void process(const std::vector<std::vector<float>>& in, bool final, std::vector<std::vector<float>>& out);

  // Batch driver: all rows of a whole signal, as one final message.
  static std::vector<std::vector<float>> compute(const delta_settings_t& settings,
                                                 const std::vector<std::vector<float>>& rows);

  void reset();
  int buffered_rows() const { return rows_; }
  int position() const { return position_; }

 private:
  const float* buffered(int r) const { return buffer_.data() + static_cast<std::size_t>(r) * settings_.columns; }
  void write_row(int i, int count, float* out) const;

  delta_settings_t settings_;
  std::vector<float> buffer_;  // rows_ x columns
  int rows_ = 0;
  int position_ = 0;           // next buffered row to emit
};

SONARO_PROFILE_END
}  // namespace sonaro
