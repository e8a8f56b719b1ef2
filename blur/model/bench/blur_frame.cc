// Time per frame of the background blur, step by step, at 640x480 and
// 1280x720: preprocess, inference (reference kernels and XNNPACK), the
// network's custom last layer, mask resize, stack blur (against OpenCV's Gaussian blur of the same size) and
// blend, then the whole frame through the C functions. Single-threaded.
// The PyTorch reference for inference is tools/bench/blur_inference_ref.py.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>
#include <opencv2/imgproc.hpp>

#include "blur/background_blur_impl.h"
#include "blur/blur_api.h"
#include "blur/embedded_model.h"
#include "blur/stack_blur.h"
#include "blur/tflite/builtin_op_resolver.h"
#include "blur/tflite/interpreter_builder.h"
#include "blur/transpose_conv_bias.h"

namespace brinell {
namespace {

// The matrix is newly allocated and so has no row padding, which lets callers pass its data as a
// packed frame.
cv::Mat Frame(int w, int h) {
  cv::Mat f(h, w, CV_8UC3);
  cv::randu(f, 0, 255);
  cv::GaussianBlur(f, f, cv::Size(9, 9), 0);  // some structure, like a photo
  return f;
}

void Sizes(benchmark::internal::Benchmark* b) { b->Args({640, 480})->Args({1280, 720}); }

// Casts down to the implementation so that preprocess, which the interface lacks, can be timed.
// create makes no other class, and release hands ownership to the new pointer.
std::unique_ptr<BackgroundBlurImpl> Engine() {
  const ModelBytes m = embeddedModel();
  std::unique_ptr<BackgroundBlur> e = BackgroundBlur::create(m.data, m.size);
  return std::unique_ptr<BackgroundBlurImpl>(static_cast<BackgroundBlurImpl*>(e.release()));
}

// preprocess fills the network's input tensor, so 256 x 256 must match the sides of that tensor.
// Nothing runs the network here; each iteration overwrites the same input.
void BM_Preprocess(benchmark::State& state) {
  const cv::Mat frame = Frame(state.range(0), state.range(1));
  auto engine = Engine();
  for (auto _ : state) engine->preprocess(frame, 256, 256);
}
BENCHMARK(BM_Preprocess)->Apply(Sizes)->Unit(benchmark::kMillisecond);

// The resolver type selects the kernels, so both variants share this body. Building the
// interpreter and allocating its tensors stay outside the timed loop.
template <class Resolver>
void BM_Inference(benchmark::State& state) {
  const ModelBytes m = embeddedModel();
  auto model = tflite::FlatBufferModel::VerifyAndBuildFromBuffer(m.data, m.size);
  Resolver resolver;
  resolver.AddCustom("Convolution2DTransposeBias", transposeConvBiasRegistration(), 1);
  std::unique_ptr<tflite::Interpreter> interp;
  if (tflite::InterpreterBuilder(*model, resolver)(&interp) != kTfLiteOk || interp->AllocateTensors() != kTfLiteOk) {
    state.SkipWithError("cannot build the interpreter");
    return;
  }
  float* in = interp->typed_input_tensor<float>(0);
  // i % 97 runs from 0 to 96, so the inputs span -1 to 1, the range preprocess produces.
  for (int i = 0; i < 256 * 256 * 3; ++i) in[i] = static_cast<float>(i % 97) / 48.0f - 1.0f;
  for (auto _ : state) benchmark::DoNotOptimize(interp->Invoke());
}
BENCHMARK_TEMPLATE(BM_Inference, tflite::ops::builtin::BuiltinOpResolverWithoutDefaultDelegates)
    ->Name("BM_Inference/reference")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Inference, tflite::ops::builtin::BuiltinOpResolver)
    ->Name("BM_Inference/xnnpack")->Unit(benchmark::kMillisecond);

// The network's last layer alone, at its shape: [1, 128, 128, 16] by
// [1, 2, 2, 16] with stride 2 into [1, 256, 256, 1].
void BM_TransposeConvBias(benchmark::State& state) {
  auto shape = [](std::initializer_list<int> dims) {
    TfLiteIntArray* a = TfLiteIntArrayCreate(static_cast<int>(dims.size()));
    std::copy(dims.begin(), dims.end(), a->data);
    const tflite::RuntimeShape s(a);
    TfLiteIntArrayFree(a);
    return s;
  };
  const tflite::RuntimeShape in_shape = shape({1, 128, 128, 16}), w_shape = shape({1, 2, 2, 16});
  const tflite::RuntimeShape b_shape = shape({1}), out_shape = shape({1, 256, 256, 1});
  std::vector<float> in(128 * 128 * 16), w(64), out(256 * 256);
  // Cycles through 89 values from -1 to 1; the weights below cycle through 7 over the same range.
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i % 89) / 44.0f - 1.0f;
  for (size_t i = 0; i < w.size(); ++i) w[i] = static_cast<float>(i % 7) / 3.0f - 1.0f;
  const float bias = 0.25f;
  tflite::ConvParams params;
  params.stride_height = params.stride_width = 2;
  // With no padding, stride 2 and a kernel 2 wide, 128 inputs give (128 - 1) * 2 + 2 = 256 outputs
  // a side.
  params.padding_values.height = params.padding_values.width = 0;
  for (auto _ : state) {
    transposeConvBias(params, in_shape, in.data(), w_shape, w.data(), b_shape, &bias, out_shape, out.data());
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_TransposeConvBias)->Unit(benchmark::kMillisecond);

// The same scaling as the end of segment, from 256 x 256 to the frame size. big is allocated in
// the first iteration and reused after it.
void BM_MaskResize(benchmark::State& state) {
  cv::Mat small(256, 256, CV_32FC1), big;
  cv::randu(small, 0.0f, 1.0f);
  for (auto _ : state) cv::resize(small, big, cv::Size(state.range(0), state.range(1)), 0, 0, cv::INTER_LINEAR);
}
BENCHMARK(BM_MaskResize)->Apply(Sizes)->Unit(benchmark::kMillisecond);

void BM_StackBlur(benchmark::State& state) {
  const cv::Mat frame = Frame(state.range(0), state.range(1));
  const int k = static_cast<int>(state.range(2));
  cv::Mat work = frame.clone();
  StackBlurScratch scratch;
  for (auto _ : state) {
    // stackBlur works in place, so without a fresh copy each round would blur the previous result.
    // The copy is part of the measured time.
    frame.copyTo(work);
    stackBlur(work, k, k, scratch);
  }
}
BENCHMARK(BM_StackBlur)
    ->Args({640, 480, 21})->Args({640, 480, 81})->Args({640, 480, 161})
    ->Args({1280, 720, 21})->Args({1280, 720, 81})->Args({1280, 720, 161})
    ->Unit(benchmark::kMillisecond);

// The peer: OpenCV's Gaussian blur with the same kernel size.
void BM_OpenCvGaussianBlur(benchmark::State& state) {
  const cv::Mat frame = Frame(state.range(0), state.range(1));
  const int k = static_cast<int>(state.range(2));
  cv::Mat work;
  // A sigma of 0 makes OpenCV derive it from k. The output goes to a separate matrix, so this loop
  // has no copy to pay for, unlike BM_StackBlur.
  for (auto _ : state) cv::GaussianBlur(frame, work, cv::Size(k, k), 0);
}
BENCHMARK(BM_OpenCvGaussianBlur)->Args({640, 480, 81})->Args({1280, 720, 81})->Unit(benchmark::kMillisecond);

// segment runs once, untimed, because blend without a mask would only copy the sharp frame. The
// time depends on that mask: uniform groups of four are skipped or copied whole, mixed ones go
// pixel by pixel.
void BM_Blend(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const cv::Mat frame = Frame(w, h);
  auto engine = Engine();
  if (!engine->segment(w, h, frame.data)) {
    state.SkipWithError("segmentation failed");
    return;
  }
  cv::Mat dst(h, w, CV_8UC3);
  // Strength 0: the mix alone, without the blur measured above.
  for (auto _ : state) engine->blend(w, h, frame.data, frame.data, dst.data, 0.0f, 0.3f, 0.95f);
}
BENCHMARK(BM_Blend)->Apply(Sizes)->Unit(benchmark::kMillisecond);

void BM_WholeFrame(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const cv::Mat frame = Frame(w, h);
  void* handle = blur_init();
  uint8_t* buf = blur_get_buffer(handle, w, h);
  for (auto _ : state) {
    // The copy into the input buffer is timed too: 640 x 480 x 3 = 921600 bytes for the smaller
    // size. buf stays valid across iterations because the size does not change.
    std::memcpy(buf, frame.data, frame.total() * 3);
    benchmark::DoNotOptimize(blur_process(handle));
  }
  blur_fini(handle);
}
BENCHMARK(BM_WholeFrame)->Apply(Sizes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brinell

BENCHMARK_MAIN();
