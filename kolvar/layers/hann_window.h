#pragma once

#include "kolvar/layers/matrix.h"

namespace tts::layers {

// w_i = 0.5 - 0.5 cos(2 pi i / N), i < n, with N = n when periodic and n - 1
// when symmetric. A symmetric window needs n != 1.
Vector hann_window(int n, bool periodic);

// Sample i of hann_window(n, periodic), computed alone, equal to the table's.
float hann_sample(int64_t i, int64_t n, bool periodic);

}  // namespace tts::layers
