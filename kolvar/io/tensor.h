#pragma once

#include <cstdint>
#include <vector>

namespace tts::io {

// One named entry of a weights file: float data in row-major order over shape.
struct Tensor {
  std::vector<float> data;
  std::vector<int64_t> shape;
};

}  // namespace tts::io
