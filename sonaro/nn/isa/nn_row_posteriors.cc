#include "sonaro/nn/isa/nn_row_posteriors.h"

#include <cmath>

#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

bool row_posteriors(const float* in, long n, float* out) {
  if (n <= 0) return true;
  const Eigen::Map<const Eigen::ArrayXf> x(in, n);
  Eigen::Map<Eigen::ArrayXf> p(out, n);
  const float top = x.maxCoeff();
  if (!(top >= -80.0f && top <= 80.0f)) return false;
  p = (x - top).exp();
  // At least 1 (the maximum's term); not finite only through a NaN.
  const float sum = p.sum();
  if (!std::isfinite(sum)) return false;
  p /= sum;
  return true;
}

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
