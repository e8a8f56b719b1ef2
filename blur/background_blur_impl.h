// The engine over the embedded segmentation network. One thread at a time.
#pragma once

#include <array>
#include <memory>
#include <opencv2/core/mat.hpp>

#include "blur/background_blur.h"
#include "blur/stack_blur.h"
#include "blur/tflite/interpreter_builder.h"

namespace brinell {

// Replaces `image` by a new one when it is empty or of another size.
void ensureMat(cv::Mat& image, int width, int height, int type);

class BackgroundBlurImpl : public BackgroundBlur {
 public:
  ~BackgroundBlurImpl() override;
  bool segment(int width, int height, const uint8_t* frame) override;
  bool blend(int width, int height, const uint8_t* sharp, const uint8_t* toBlur, uint8_t* dst,
             float strength, float low, float high) override;

  bool initInterpreter();
  void preprocess(const cv::Mat& frame, int width, int height);
  bool runInference(cv::Mat& modelMask);

 protected:  // tests set the mask directly to drive the blend
  friend class BackgroundBlur;
  cv::Mat mask;
  std::unique_ptr<tflite::Interpreter> interpreter;
  std::unique_ptr<tflite::FlatBufferModel> model;
  std::unique_ptr<tflite::InterpreterBuilder> builder;
  std::array<int, 4> inputShape{1, 0, 0, 3};
  cv::Mat frameView;
  cv::Mat modelInput;
  cv::Mat modelInputFloat;
  cv::Mat modelMask;
  cv::Mat blurredView;
  cv::Mat sharpView;
  StackBlurScratch blurScratch;
};

}  // namespace brinell
