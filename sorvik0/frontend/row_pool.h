#pragma once
// Row vectors kept between the output messages of a processor, so that a
// warm stream hands out rows without allocating.

#include <cstddef>
#include <utility>
#include <vector>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class row_pool_t {
 public:
  // Moves every row of `rows` into the pool; `rows` is left empty.
  void recycle(std::vector<std::vector<float>>& rows) {
    for (std::vector<float>& r : rows) spare_.push_back(std::move(r));
    rows.clear();
  }
  // A row of `size` values (contents unspecified), from the pool when it has one.
  std::vector<float> take(std::size_t size) {
    if (spare_.empty()) return std::vector<float>(size);
    std::vector<float> r = std::move(spare_.back());
    spare_.pop_back();
    r.resize(size);
    return r;
  }

 private:
  std::vector<std::vector<float>> spare_;
};

SONARO_PROFILE_END
}  // namespace sonaro
