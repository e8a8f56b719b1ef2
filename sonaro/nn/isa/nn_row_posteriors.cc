#include "sonaro/nn/isa/nn_row_posteriors.h"

#include <cmath>

#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

bool row_posteriors(const float* in, long n, float* out) {
  if (n <= 0) return true;
  // Eigen splits a loop over unaligned memory into scalar and vector parts at
  // the buffer's alignment, and the two round exp and the sum differently: the
  // work runs in an aligned buffer of this thread's, so that a row gives the
  // same posteriors wherever its caller keeps it.
  thread_local Eigen::ArrayXf p;
  if (p.size() < n) p.resize(n);
  auto q = p.head(n);
  q = Eigen::Map<const Eigen::ArrayXf>(in, n);
  const float top = q.maxCoeff();
  if (!(top >= -80.0f && top <= 80.0f)) return false;
  q = (q - top).exp();
  // At least 1 (the maximum's term); not finite only through a NaN.
  const float sum = q.sum();
  if (!std::isfinite(sum)) return false;
  Eigen::Map<Eigen::ArrayXf>(out, n) = q / sum;
  return true;
}

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
