// The segmentation engine: finds the person in a frame and blends the
// blurred background with the sharp person. Frames are packed 8-bit BGR.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace brinell {

class BackgroundBlur {
 public:
  virtual ~BackgroundBlur() = default;
  // Computes the frame-size mask of `frame`; false (mask unchanged) when the
  // network cannot be run.
  virtual bool segment(int width, int height, const uint8_t* frame) = 0;
  // Writes to dst the blurred toBlur where the mask is <= low, sharp where it
  // is > high, a linear mix between. Before any segmentation dst = sharp.
  virtual bool blend(int width, int height, const uint8_t* sharp, const uint8_t* toBlur,
                     uint8_t* dst, float strength, float low, float high) = 0;

  // An engine over model bytes that must outlive it; null when the bytes are
  // not a usable model or its interpreter cannot be set up.
  static std::unique_ptr<BackgroundBlur> create(const char* model, size_t size);
};

}  // namespace brinell
