#pragma once
// Stacks `window` consecutive rows into one wide row, every `step` rows ("win").

#include <string>
#include <vector>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

struct win_settings_t {
  int columns = 0;  // the source's values per row, >= 0
  int window = 1;   // rows per output row, >= 1
  int step = 1;     // rows between output rows, 1 ... window

  std::string Validate() const;
  std::string ToString() const;
  int output_size() const { return columns * window; }
};

class win_computer_t {
 public:
  // Throws incorrect_use_exception with settings.Validate()'s text.
  explicit win_computer_t(const win_settings_t& settings);

  const win_settings_t& settings() const { return settings_; }

  // One message: every complete window over the buffered rows; rows of an
  // incomplete window stay buffered (the end of the stream changes nothing).
  // `out` is resized to the rows emitted, reusing its rows' storage. Input
  // rows need at least `columns` values (else incorrect_use_exception).
  void process(const std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out);

  // Batch driver: every window of a whole signal.
  static std::vector<std::vector<float>> compute(const win_settings_t& settings,
                                                 const std::vector<std::vector<float>>& rows);

  void reset();
  int buffered_rows() const { return rows_; }

 private:
  win_settings_t settings_;
  std::vector<float> buffer_;  // rows_ x columns
  int rows_ = 0;
};

SONARO_PROFILE_END
}  // namespace sonaro
