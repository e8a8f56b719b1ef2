#pragma once

#include "sonaro/core/profile.h"
// The matrices that flow between processors and networks: one row per frame,
// features along the columns. Passed as std::shared_ptr<matrix_t>; the last
// holder frees it. Not thread-safe; a matrix belongs to one stream at a time.

namespace sonaro {
SONARO_PROFILE_BEGIN

// Kinds answered by matrix_t::kind().
enum matrix_kind : int { MATRIX_DENSE = 0, MATRIX_ROWS = 1 };

class matrix_t {
 public:
  virtual ~matrix_t();
  virtual int rows() const = 0;
  virtual int cols() const = 0;
  virtual int kind() const = 0;
};

SONARO_PROFILE_END
}  // namespace sonaro
