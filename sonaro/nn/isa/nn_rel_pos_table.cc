/*
 * Fills one row of sine and cosine pairs per relative position, from the largest positive down to
 * the largest negative.
 */
#include "sonaro/nn/isa/nn_rel_pos_table.h"

#include <cmath>
#include <vector>
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

std::shared_ptr<dnet_matrix_t> build_rel_pos_table(long n, long d) {
  auto table = std::make_shared<dnet_matrix_t>();
  table->data.resize(2 * n - 1, d);
  const float c = -9.21034050f / static_cast<float>(d);
  // Columns are written in pairs, so an odd d would leave the last one unset.
  std::vector<float> w(static_cast<size_t>(d / 2));
  for (long k = 0; k < d / 2; ++k) w[k] = std::exp(static_cast<float>(2 * k) * c);
  for (long r = 0; r < 2 * n - 1; ++r) {
    // For n = 3 the five rows stand for 2, 1, 0, -1, -2.
    const float p = static_cast<float>((n - 1) - r);
    float* row = table->data.row(r).data();
    for (long k = 0; k < d / 2; ++k) {
      row[2 * k] = std::sin(p * w[k]);
      row[2 * k + 1] = std::cos(p * w[k]);
    }
  }
  return table;
}

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
