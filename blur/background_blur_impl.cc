/*
 * Turns a frame into a per-pixel mask with a TensorFlow Lite network, then uses that mask to mix a
 * sharp image with a blurred one. create verifies the model and builds the interpreter. segment
 * scales the frame to the network's input, runs it and stretches the output into mask at frame
 * size. blend only reads mask, so it works from the last successful segment and needs images of
 * that same size.
 */
#include "blur/background_blur_impl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <opencv2/imgproc.hpp>

#include "blur/owning_mat_allocator.h"
#include "blur/stack_blur.h"
#include "blur/tflite/builtin_op_resolver.h"
#include "blur/transpose_conv_bias.h"

namespace brinell {

// Only the size is compared, so an image must be asked for with the same type each time. The
// allocator is set before create because create allocates through it.
void ensureMat(cv::Mat& image, int width, int height, int type) {
  if (!image.empty() && image.rows == height && image.cols == width) return;
  cv::Mat fresh;
  fresh.allocator = owningMatAllocator();
  fresh.create(height, width, type);
  image = fresh;
}

std::unique_ptr<BackgroundBlur> BackgroundBlur::create(const char* bytes, size_t size) {
  std::unique_ptr<BackgroundBlurImpl> engine(new BackgroundBlurImpl);
  engine->model = tflite::FlatBufferModel::VerifyAndBuildFromBuffer(bytes, size, nullptr,
                                                                    tflite::DefaultErrorReporter());
  if (engine->model == nullptr || !engine->initInterpreter()) return nullptr;
  return engine;
}

// Without these resets the members would go in reverse order of declaration, which destroys the
// model before the interpreter built from it.
BackgroundBlurImpl::~BackgroundBlurImpl() {
  interpreter.reset();  // before the builder and the model it was built from
  builder.reset();
  model.reset();
}

bool BackgroundBlurImpl::initInterpreter() {
  tflite::ops::builtin::BuiltinOpResolver resolver;
  if (model->description().find("mlkit") != std::string::npos) {
    resolver.AddCustom("Convolution2DTransposeBias", transposeConvBiasRegistration(), 1);
  }
  interpreter.reset();
  builder = std::make_unique<tflite::InterpreterBuilder>(*model, resolver);
  if ((*builder)(&interpreter) != kTfLiteOk || interpreter == nullptr) return false;
  if (interpreter->inputs().empty() || interpreter->outputs().empty()) return false;
  return interpreter->AllocateTensors() == kTfLiteOk;
}

bool BackgroundBlurImpl::segment(int width, int height, const uint8_t* frame) {
  const TfLiteTensor* input = interpreter->input_tensor(0);
  // The network takes one float image [1, H, W, 3].
  if (input->type != kTfLiteFloat32 || input->dims->size != 4 || input->dims->data[3] != 3) return false;
  const int H = input->dims->data[1], W = input->dims->data[2];
  // inputShape starts with zero height and width, so the first accepted frame resizes the input;
  // later frames skip this while the network's sides stay the same.
  if (inputShape[1] != H || inputShape[2] != W) {
    inputShape[1] = H;
    inputShape[2] = W;
    const std::vector<int> shape(inputShape.begin(), inputShape.end());
    if (interpreter->ResizeInputTensor(interpreter->inputs()[0], shape) != kTfLiteOk ||
        interpreter->AllocateTensors() != kTfLiteOk) {
      return false;
    }
  }
  frameView = cv::Mat(height, width, CV_8UC3, const_cast<uint8_t*>(frame));
  preprocess(frameView, W, H);
  if (interpreter->AllocateTensors() != kTfLiteOk) return false;
  if (!runInference(modelMask)) return false;
  ensureMat(mask, width, height, CV_32FC1);
  cv::resize(modelMask, mask, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
  return true;
}

void BackgroundBlurImpl::preprocess(const cv::Mat& frame, int W, int H) {
  ensureMat(modelInput, W, H, CV_8UC3);
  cv::resize(frame, modelInput, cv::Size(W, H), 0, 0, cv::INTER_LINEAR);
  ensureMat(modelInputFloat, W, H, CV_32FC3);
  // Maps bytes to the range -1 to 1: 0 becomes -1, 51 becomes -0.6 and 255 becomes 1.
  modelInput.convertTo(modelInputFloat, CV_32FC3, 2.0 / 255.0, -1.0);
  float* dst = interpreter->typed_input_tensor<float>(0);
  for (int y = 0; y < H; ++y) {
    const float* src = modelInputFloat.ptr<float>(y);
    for (int x = 0; x < W; ++x, src += 3, dst += 3) {
      dst[0] = src[2];  // the network wants RGB
      dst[1] = src[1];
      dst[2] = src[0];
    }
  }
}

bool BackgroundBlurImpl::runInference(cv::Mat& out) {
  if (interpreter->Invoke() != kTfLiteOk) return false;
  const TfLiteTensor* t = interpreter->tensor(interpreter->outputs()[0]);
  // Three dimensions are enough, so both [1, H, W] and [1, H, W, 1] pass. The byte count checked
  // below bounds the copy.
  if (t == nullptr || t->type != kTfLiteFloat32 || t->dims->size < 3) return false;
  const int H = t->dims->data[1], W = t->dims->data[2];
  if (H <= 0 || W <= 0 || t->bytes < size_t(H) * W * sizeof(float)) return false;
  ensureMat(out, W, H, CV_32FC1);
  for (int y = 0; y < H; ++y) std::memcpy(out.ptr<float>(y), t->data.f + int64_t{y} * W, W * sizeof(float));
  return true;
}

bool BackgroundBlurImpl::blend(int width, int height, const uint8_t* sharp, const uint8_t* toBlur,
                               uint8_t* dst, float strength, float low, float high) {
  const size_t n = size_t(width) * size_t(height) * 3;
  if (mask.empty()) {
    std::memcpy(dst, sharp, n);
    return true;
  }
  // A mask of another size would be read out of bounds.
  if (mask.rows != height || mask.cols != width) return false;
  // The view wraps dst, so the blur lands there and the mix replaces pixels in place. dst must not
  // overlap sharp, which is still read after dst is written; toBlur may be the same image as
  // sharp.
  blurredView = cv::Mat(height, width, CV_8UC3, dst);
  // strength only switches the blur on or off: any positive value gives the same 81 x 81 kernel.
  if (strength > 0) {
    stackBlur(cv::Mat(height, width, CV_8UC3, const_cast<uint8_t*>(toBlur)), blurredView, 81, 81, blurScratch);
  } else {
    std::memcpy(dst, toBlur, n);
  }
  sharpView = cv::Mat(height, width, CV_8UC3, const_cast<uint8_t*>(sharp));
  const float range = high - low;
  // When low equals high no value falls between them, and the 1 just avoids a division by zero.
  const double lo = low, hi = high, rr = 1.0f / (range == 0.0f ? 1.0f : range);
  // The pixel's weight, in double as the mix has always been computed.
  const auto mix = [lo, hi, rr](float mv, const uint8_t* s, uint8_t* b) {
    const double v = std::fabs(static_cast<double>(mv));
    // With low 0.3 and high 0.95, a mask value of 0.625 gives t of about 0.5. A sharp 201 over a
    // blurred 100 is then about 150.5, stored as 150 because the cast drops the fraction.
    double t = v <= lo ? 0.0 : v > hi ? 1.0 : (v - lo) * rr;
    t = std::clamp(t, 0.0, 1.0);
    if (t >= 1.0) {
      // sharp * 1 + 0 * blurred is the sharp pixel exactly
      std::memcpy(b, s, 3);
    } else if (t > 0) {
      for (int c = 0; c < 3; ++c) b[c] = static_cast<uint8_t>(s[c] * t + (1.0 - t) * b[c]);
    }
  };
  // Most of a frame is plain background or plain person: four pixels are
  // told apart at once, with the float comparisons that match the double
  // ones exactly, and only mixed groups go pixel by pixel.
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128 low4 = _mm_set1_ps(low), high4 = _mm_set1_ps(high);
  for (int i = 0; i < height; ++i) {
    const float* m = mask.ptr<float>(i);
    const uint8_t* s = sharpView.ptr<uint8_t>(i);
    uint8_t* b = blurredView.ptr<uint8_t>(i);
    int j = 0;
    for (; j + 4 <= width; j += 4) {
      const __m128 v = _mm_and_ps(_mm_loadu_ps(m + j), magnitude);
      const int blurred = _mm_movemask_ps(_mm_cmple_ps(v, low4));
      // Removing the blurred bits keeps the order of mix, where the low test wins: with low above
      // high, a value between them passes both comparisons.
      const int kept = _mm_movemask_ps(_mm_cmpgt_ps(v, high4)) & ~blurred;
      if (blurred == 0xF) continue;
      if (kept == 0xF) {
        std::memcpy(b + 3 * j, s + 3 * j, 12);
        continue;
      }
      for (int k = j; k < j + 4; ++k) mix(m[k], s + 3 * k, b + 3 * k);
    }
    // A width of 642 leaves two pixels for this loop.
    for (; j < width; ++j) mix(m[j], s + 3 * j, b + 3 * j);
  }
  return true;
}

}  // namespace brinell
