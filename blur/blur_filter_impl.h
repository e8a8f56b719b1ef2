/*
 * Keeps one input and one output frame between calls: getBuffer hands out the input for the caller
 * to fill, and process segments it and blends the result into the output.
 */
#pragma once

#include <memory>
#include <opencv2/core/mat.hpp>

#include "blur/background_blur.h"
#include "blur/blur_filter.h"

namespace brinell {

class BlurFilterImpl : public BlurFilter {
 public:
  explicit BlurFilterImpl(std::unique_ptr<BackgroundBlur> engine) : engine(std::move(engine)) {}
  uint8_t* getBuffer(int width, int height) override;
  uint8_t* process() override;

 private:
  std::unique_ptr<BackgroundBlur> engine;
  float blurStrength = 0.08f;
  float lowThreshold = 0.3f;
  float highThreshold = 0.95f;
  cv::Mat input;
  cv::Mat output;
};

}  // namespace brinell
