/*
 * Builds the logistic function as a lazy Eigen expression, computed when assigned.
 */
#pragma once

#include "sonaro/core/eigen_checked_resize.h"

namespace tts::layers {

// 1 / (1 + e^-x), element-wise.
template <typename Derived>
auto sigmoid(const Eigen::ArrayBase<Derived>& x) {
  return (1.0f + (-x).exp()).inverse();
}

}  // namespace tts::layers
