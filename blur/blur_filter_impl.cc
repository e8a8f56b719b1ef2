#include "blur/blur_filter_impl.h"

#include "blur/background_blur_impl.h"

namespace brinell {
namespace {
// Frames beyond this many bytes are refused: sizes stay far from int overflow.
constexpr int64_t kMaxFrameBytes = int64_t{1} << 30;
}  // namespace

uint8_t* BlurFilterImpl::getBuffer(int width, int height) {
  // Two int sides multiply within 62 bits; times 3 they might not.
  if (width <= 0 || height <= 0 || int64_t{width} * height > kMaxFrameBytes / 3) {
    // No buffer for this size means no frame: process must not answer the
    // one before.
    input.release();
    return nullptr;
  }
  ensureMat(input, width, height, CV_8UC3);
  return input.data;
}

uint8_t* BlurFilterImpl::process() {
  const int width = input.cols, height = input.rows;
  if (width <= 0 || height <= 0) return nullptr;
  // A failed frame gives null: the previous output would pass for this frame's
  // result. The previous output is void from this call on, so the blend
  // writes straight into it.
  if (!engine->segment(width, height, input.data)) return nullptr;
  ensureMat(output, width, height, CV_8UC3);
  if (!engine->blend(width, height, input.data, input.data, output.data, blurStrength, lowThreshold,
                     highThreshold)) {
    return nullptr;
  }
  return output.data;
}

}  // namespace brinell
