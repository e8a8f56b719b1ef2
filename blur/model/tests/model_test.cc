// The real segmentation network: the interpreter (reference kernels and fast
// backend) against tools/blur/make_model_reference.py's independent PyTorch
// evaluation, a colour photograph through the engine, and a photograph
// through the library's four C functions.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "blur/background_blur_impl.h"
#include "blur/embedded_model.h"
#include "blur/tests/test_helpers.h"
#include "blur/tflite/builtin_op_resolver.h"
#include "blur/tflite/interpreter_builder.h"
#include "blur/transpose_conv_bias.h"

namespace brinell {
namespace {

// Debian's python3-skimage data: the cameraman, 512 x 512 gray.
constexpr const char* kCamera = "/usr/lib/python3/dist-packages/skimage/data/camera.png";
// And the cat, 451 x 300 colour.
constexpr const char* kChelsea = "/usr/lib/python3/dist-packages/skimage/data/chelsea.png";

// The inputs make_model_reference.py describes.
std::vector<float> ModelInput(const cv::Mat& gray, int k) {
  // Input k = 0 is the plain picture, 1 its mirror image and 2 the picture with a wave added. The
  // channels are interleaved, so y = 1, c = 2, ch = 1 lands at (256 + 2) * 3 + 1 = 775.
  std::vector<float> x(256 * 256 * 3);
  for (int y = 0; y < 256; ++y) {
    for (int c = 0; c < 256; ++c) {
      // Mirrored, column 0 reads photo column 2 * 255 = 510 and column 255 reads column 0.
      const int src_col = k == 1 ? 255 - c : c;
      // Every second row and column is taken, up to index 510, so gray must be at least 511 pixels
      // each way. Bytes 0 and 255 become -1 and 1.
      const float v = gray.at<uint8_t>(2 * y, 2 * src_col) * (2.0f / 255.0f) - 1.0f;
      for (int ch = 0; ch < 3; ++ch) {
        float add = 0;
        // The phase moves by 1.3 per channel, so this is the one input whose three channels
        // differ. The sum may leave -1..1 by up to 0.3.
        if (k == 2) add = static_cast<float>(0.3 * std::sin(0.05 * y + 0.07 * c + 1.3 * ch));
        x[(y * 256 + c) * 3 + ch] = v + add;
      }
    }
  }
  return x;
}

// A file that cannot be opened yields an empty vector rather than an error, so callers check the
// size before indexing.
std::vector<float> ReadReference(const std::string& name = "model_reference.bin") {
  std::ifstream in(std::string(SONARO_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The division drops a trailing partial float, and the copy is sized by v, so it never reads
  // past raw.
  std::vector<float> v(raw.size() / sizeof(float));
  std::memcpy(v.data(), raw.data(), v.size() * sizeof(float));
  return v;
}

TEST(EmbeddedModel, IsTheFetchedNetwork) {
  const ModelBytes m = embeddedModel();
  EXPECT_EQ(m.size, 249024u);
  EXPECT_EQ(embeddedModel().data, m.data);  // joined once
  auto model = tflite::FlatBufferModel::VerifyAndBuildFromBuffer(m.data, m.size);
  ASSERT_NE(model, nullptr);
  EXPECT_NE(model->description().find("mlkit"), std::string::npos);
}

// Returns void because the ASSERT macros return from the function they stand in. Such a failure
// ends this helper, and the calling test has nothing left to run after it.
template <class Resolver>
void CompareWithEvaluator(bool fast) {
  const cv::Mat gray = cv::imread(kCamera, cv::IMREAD_GRAYSCALE);
  ASSERT_EQ(gray.rows, 512);
  const std::vector<float> reference = ReadReference();
  ASSERT_EQ(reference.size(), 3u * 32 * 32);
  const ModelBytes m = embeddedModel();
  auto model = tflite::FlatBufferModel::VerifyAndBuildFromBuffer(m.data, m.size);
  ASSERT_NE(model, nullptr);
  const std::unique_ptr<tflite::Interpreter> interp = testing::BuildAllocated<Resolver>(*model);
  ASSERT_NE(interp, nullptr);
  // Everything but the custom transposed convolution goes to the fast backend.
  if (fast) {
    EXPECT_EQ(interp->delegated_nodes(), static_cast<int>(interp->nodes_size()) - 1);
  }
  // One interpreter serves all three inputs, so anything left over from an earlier Invoke would
  // show up as a mismatch in a later one.
  for (int k = 0; k < 3; ++k) {
    const std::vector<float> x = ModelInput(gray, k);
    std::memcpy(interp->typed_input_tensor<float>(0), x.data(), x.size() * sizeof(float));
    ASSERT_EQ(interp->Invoke(), kTfLiteOk);
    const float* out = interp->typed_output_tensor<float>(0);
    int high = 0;
    for (int y = 0; y < 32; ++y) {
      for (int c = 0; c < 32; ++c) {
        // The reference holds a 32 x 32 grid per input, taken from every eighth row and column of
        // the 256-wide output. For k = 1, y = 2, c = 3 it is reference[1091] against out[16 * 256
        // + 24] = out[4120].
        const float want = reference[(k * 32 + y) * 32 + c];
        // Counts the reference's cells, not the output's: a reference that was background nearly
        // everywhere could be matched by a network that finds nothing. Over 100 of the 1024 cells
        // must be high.
        high += want > 0.5f;
        ASSERT_NEAR(out[(8 * y) * 256 + 8 * c], want, 2e-3f) << "input " << k << " at " << y << "," << c;
      }
    }
    EXPECT_GT(high, 100) << "the reference should find the person";
  }
}

TEST(RealModel, ReferenceKernelsMatchIndependentEvaluator) {
  CompareWithEvaluator<tflite::ops::builtin::BuiltinOpResolverWithoutDefaultDelegates>(false);
}

TEST(RealModel, FastBackendMatchesIndependentEvaluator) {
  CompareWithEvaluator<tflite::ops::builtin::BuiltinOpResolver>(true);
}

// The engine over the embedded model, with the network's own mask in view.
class SegmentProbe : public BackgroundBlurImpl {
 public:
  bool load() {
    const ModelBytes m = embeddedModel();
    model = tflite::FlatBufferModel::VerifyAndBuildFromBuffer(m.data, m.size);
    // A null model short-circuits here, so initInterpreter runs only once the model is in place.
    return model != nullptr && initInterpreter();
  }
  const cv::Mat& networkMask() const { return modelMask; }
};

// A grey photo cannot tell the frame's BGR from the network's RGB; in this
// cat's colours the order moves a quarter of the mask across 0.5.
TEST(Engine, ColourPhotoMatchesIndependentEvaluator) {
  const cv::Mat chelsea = cv::imread(kChelsea, cv::IMREAD_COLOR);
  ASSERT_EQ(chelsea.type(), CV_8UC3);
  // make_colour_photo_reference.py's crop, already the network's size.
  const cv::Mat frame = chelsea(cv::Rect(97, 22, 256, 256)).clone();
  const std::vector<float> reference = ReadReference("chelsea_reference.bin");
  ASSERT_EQ(reference.size(), 32u * 32);
  SegmentProbe engine;
  ASSERT_TRUE(engine.load());
  // Only a size and a pointer are passed, no row step, hence the clone above: rows of the bare
  // crop would still lie a full photo width apart.
  ASSERT_TRUE(engine.segment(frame.cols, frame.rows, frame.data));
  const cv::Mat& mask = engine.networkMask();
  // The size is settled first because at<float> below reaches row and column 248 and does no
  // bounds check in release builds.
  ASSERT_EQ(mask.rows, 256);
  ASSERT_EQ(mask.cols, 256);
  for (int y = 0; y < 32; ++y) {
    for (int c = 0; c < 32; ++c) {
      ASSERT_NEAR(mask.at<float>(8 * y, 8 * c), reference[y * 32 + c], 2e-3f) << "at " << y << "," << c;
    }
  }
}

// The library as a caller sees it: loaded by path, only its four functions.
class Library : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW resolves every symbol at load, so an unresolved function fails here and not in the
    // middle of a test. RTLD_LOCAL keeps the library's symbols from serving later loads.
    lib_ = dlopen(BRINELL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib_, nullptr) << dlerror();
    init = reinterpret_cast<void* (*)()>(dlsym(lib_, "blur_init"));
    get_buffer = reinterpret_cast<uint8_t* (*)(void*, int32_t, int32_t)>(dlsym(lib_, "blur_get_buffer"));
    process = reinterpret_cast<uint8_t* (*)(void*)>(dlsym(lib_, "blur_process"));
    fini = reinterpret_cast<void (*)(void*)>(dlsym(lib_, "blur_fini"));
    ASSERT_TRUE(init && get_buffer && process && fini);
  }
  void TearDown() override {
    // TearDown also runs after a fatal failure in SetUp, when lib_ may still be null.
    if (lib_ != nullptr) dlclose(lib_);
  }
  void* lib_ = nullptr;
  void* (*init)() = nullptr;
  uint8_t* (*get_buffer)(void*, int32_t, int32_t) = nullptr;
  uint8_t* (*process)(void*) = nullptr;
  void (*fini)(void*) = nullptr;
};

TEST_F(Library, ExportsNothingElse) {
  // These are the mangled C++ names of two internal functions. dlsym on the handle searches the
  // library and its dependencies, not this test program, which calls embeddedModel itself.
  EXPECT_EQ(dlsym(lib_, "_ZN7brinell29transposeConvBiasRegistrationEv"), nullptr);
  EXPECT_EQ(dlsym(lib_, "_ZN7brinell13embeddedModelEv"), nullptr);
}

// Sum of absolute differences between horizontal and vertical neighbours.
double Detail(const cv::Mat& img, const cv::Rect& box) {
  // The loops stop one short of the box's last row and column, so the neighbours at x + 1 and y +
  // 1 stay inside it.
  double sum = 0;
  for (int y = box.y; y < box.y + box.height - 1; ++y) {
    for (int x = box.x; x < box.x + box.width - 1; ++x) {
      for (int c = 0; c < 3; ++c) {
        const int v = img.at<cv::Vec3b>(y, x)[c];
        sum += std::abs(v - img.at<cv::Vec3b>(y, x + 1)[c]) + std::abs(v - img.at<cv::Vec3b>(y + 1, x)[c]);
      }
    }
  }
  return sum;
}

double SharpFraction(const cv::Mat& in, const cv::Mat& out, const cv::Rect& box) {
  // A pixel counts only when all three channels are equal. The box must not be empty, as its area
  // is the divisor.
  int same = 0;
  for (int y = box.y; y < box.y + box.height; ++y)
    for (int x = box.x; x < box.x + box.width; ++x) same += in.at<cv::Vec3b>(y, x) == out.at<cv::Vec3b>(y, x);
  return static_cast<double>(same) / box.area();
}

TEST_F(Library, PhotographKeepsThePersonSharpAndBlursTheBackground) {
  const cv::Mat photo = cv::imread(kCamera, cv::IMREAD_COLOR);  // gray made BGR
  ASSERT_EQ(photo.type(), CV_8UC3);
  void* h = init();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(process(h), nullptr) << "no buffer yet";
  EXPECT_EQ(get_buffer(h, 0, 480), nullptr);
  uint8_t* buf = get_buffer(h, photo.cols, photo.rows);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(get_buffer(h, photo.cols, photo.rows), buf);
  // One copy covers the frame because imread returns rows without gaps: 512 * 512 * 3 = 786432
  // bytes.
  std::memcpy(buf, photo.data, photo.total() * 3);
  uint8_t* out = process(h);
  ASSERT_NE(out, nullptr);
  // Wraps the library's memory without copying, so every measurement on result has to come before
  // fini.
  const cv::Mat result(photo.rows, photo.cols, CV_8UC3, out);
  // Boxes from the reference mask: the man's coat, the sky, the field behind him.
  const cv::Rect person(60, 240, 120, 80), sky(0, 0, 512, 60), field(260, 400, 250, 110);
  // The box has 120 * 80 = 9600 pixels, so more than 9120 must come through unchanged.
  EXPECT_GT(SharpFraction(photo, result, person), 0.95);
  EXPECT_LT(SharpFraction(photo, result, sky), 0.5);
  EXPECT_LT(Detail(result, field), 0.5 * Detail(photo, field));
  EXPECT_LT(Detail(result, sky), Detail(photo, sky));
  // The same size again reuses the output buffer.
  EXPECT_EQ(process(h), out);
  fini(h);
  fini(nullptr);
  EXPECT_EQ(get_buffer(nullptr, 4, 4), nullptr);
  EXPECT_EQ(process(nullptr), nullptr);
}

TEST_F(Library, NonSquareFramesKeepTheirSize) {
  const cv::Mat photo = cv::imread(kCamera, cv::IMREAD_COLOR);
  cv::Mat frame;
  // With unequal sides, a mix-up of width and height can show, which the square photo would hide.
  // Only the returned pointers are checked here, not the pixels.
  cv::resize(photo, frame, cv::Size(640, 480));
  void* h = init();
  ASSERT_NE(h, nullptr);
  uint8_t* buf = get_buffer(h, 640, 480);
  ASSERT_NE(buf, nullptr);
  std::memcpy(buf, frame.data, frame.total() * 3);
  uint8_t* first = process(h);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(get_buffer(h, 640, 480), buf);
  EXPECT_EQ(process(h), first);
  fini(h);
}

}  // namespace
}  // namespace brinell
