#pragma once
// In-place radix-2 complex FFT shared by both feature extractors.
//
// The sequence of float and double operations is fixed: feature values of
// trained models depend on it, so this is not to be swapped for a faster FFT.

#include <cstddef>
#include <vector>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// `data` holds n complex numbers as (real, imaginary) pairs, 2n floats, n a
// power of two. Transforms in place with a positive exponent and no scaling;
// answers the last stage length (2n). Throws incorrect_use_exception when the
// size is not 2 × a power of two. Cost: O(n log n), no allocation.
int fft_in_place(std::vector<float>& data);
int fft_in_place(float* data, std::size_t values);

SONARO_PROFILE_END
}  // namespace sonaro
