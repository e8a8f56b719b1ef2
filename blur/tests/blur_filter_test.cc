// The blend, the stack blur and the filter's frame handling, without the
// network: a test engine stands in for the segmentation.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>
#include <opencv2/core.hpp>

#include "blur/background_blur_impl.h"
#include "blur/blur_filter_impl.h"
#include "blur/stack_blur.h"
#include "blur/stack_blur_divider.h"
#include "blur/tests/test_helpers.h"

namespace brinell {
namespace {

// An engine whose segmentation succeeds or fails on demand and whose blend
// marks its output, so the filter's handling of both can be seen.
class ScriptedEngine : public BackgroundBlur {
 public:
  bool segment(int, int, const uint8_t*) override {
    ++segments;
    return next_ok;
  }
  bool blend(int width, int height, const uint8_t* sharp, const uint8_t*, uint8_t* dst, float strength,
             float low, float high) override {
    seen_strength = strength;
    seen_low = low;
    seen_high = high;
    for (size_t i = 0; i < size_t(width) * height * 3; ++i) dst[i] = static_cast<uint8_t>(sharp[i] + 1);
    return true;
  }
  bool next_ok = true;
  int segments = 0;
  float seen_strength = 0, seen_low = 0, seen_high = 0;
};

TEST(BlurFilter, ProcessesFramesAndReusesBuffers) {
  auto engine = std::make_unique<ScriptedEngine>();
  ScriptedEngine* e = engine.get();
  BlurFilterImpl filter(std::move(engine));
  EXPECT_EQ(filter.process(), nullptr) << "no buffer requested yet";
  EXPECT_EQ(e->segments, 0);
  uint8_t* in = filter.getBuffer(640, 480);
  ASSERT_NE(in, nullptr);
  std::memset(in, 7, 640 * 480 * 3);
  EXPECT_EQ(filter.getBuffer(640, 480), in);
  EXPECT_EQ(in[640 * 480 * 3 - 1], 7) << "same size keeps the frame";
  uint8_t* out = filter.process();
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out[0], 8);
  EXPECT_EQ(out[640 * 480 * 3 - 1], 8);
  EXPECT_FLOAT_EQ(e->seen_strength, 0.08f);
  EXPECT_FLOAT_EQ(e->seen_low, 0.3f);
  EXPECT_FLOAT_EQ(e->seen_high, 0.95f);
  in[0] = 20;
  EXPECT_EQ(filter.process(), out) << "equal frames reuse the output";
  EXPECT_EQ(out[0], 21);
}

TEST(BlurFilter, FailedFrameGivesNullNotTheLastResult) {
  auto engine = std::make_unique<ScriptedEngine>();
  ScriptedEngine* e = engine.get();
  BlurFilterImpl filter(std::move(engine));
  uint8_t* in = filter.getBuffer(4, 3);
  std::memset(in, 1, 4 * 3 * 3);
  ASSERT_NE(filter.process(), nullptr);
  e->next_ok = false;
  EXPECT_EQ(filter.process(), nullptr);
  ASSERT_NE(filter.getBuffer(5, 3), nullptr);
  EXPECT_EQ(filter.process(), nullptr);
  e->next_ok = true;
  uint8_t* out = filter.process();
  ASSERT_NE(out, nullptr);
  EXPECT_NE(filter.getBuffer(5, 3), nullptr);
}

// Each refused size comes after a frame that was processed: the refusal must
// leave no buffer behind, or process would answer the older frame.
TEST(BlurFilter, RefusesSizesThatAreNotPositiveOrTooLarge) {
  auto engine = std::make_unique<ScriptedEngine>();
  ScriptedEngine* e = engine.get();
  BlurFilterImpl filter(std::move(engine));
  // The last two overflow 64 bits once the three channels are counted.
  const int cases[][2] = {{0, 10},         {10, 0},          {0, 0},
                          {-1, 10},        {10, -4},         {65536, 65536},
                          {2147483647, 2}, {1800000000, 1800000000}, {2147483647, 2147483647}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c[0]) + "x" + std::to_string(c[1]));
    uint8_t* in = filter.getBuffer(4, 3);
    ASSERT_NE(in, nullptr);
    std::memset(in, 1, 4 * 3 * 3);
    ASSERT_NE(filter.process(), nullptr);
    const int before = e->segments;
    EXPECT_EQ(filter.getBuffer(c[0], c[1]), nullptr);
    EXPECT_EQ(filter.process(), nullptr);
    EXPECT_EQ(e->segments, before) << "nothing left to segment";
  }
}

// The real engine's blend with a mask set directly.
class BlendProbe : public BackgroundBlurImpl {
 public:
  void setMask(const cv::Mat& m) { mask = m.clone(); }
};

class BlendTest : public ::testing::Test {
 protected:
  // One-pixel frames: sharp value s, blurred value b, mask m.
  int Blend(float m, uint8_t s, uint8_t b, float strength = 0.08f, float low = 0.3f, float high = 0.95f) {
    BlendProbe probe;
    probe.setMask(cv::Mat(1, 1, CV_32FC1, cv::Scalar(m)));
    const uint8_t sharp[3] = {s, s, s}, toBlur[3] = {b, b, b};
    uint8_t dst[3] = {};
    EXPECT_TRUE(probe.blend(1, 1, sharp, toBlur, dst, strength, low, high));
    EXPECT_EQ(dst[0], dst[1]);
    EXPECT_EQ(dst[0], dst[2]);
    return dst[0];
  }
};

TEST_F(BlendTest, WeightsByTheMask) {
  struct Case {
    float mask, low, high;
    int want;
  } cases[] = {
      {0.3f, 0.3f, 0.95f, 100},   // at low: the blurred pixel exactly
      {0.0f, 0.3f, 0.95f, 100},
      {-0.2f, 0.3f, 0.95f, 100},  // the magnitude counts: |-0.2| <= 0.3
      {0.96f, 0.3f, 0.95f, 200},  // above high: the sharp pixel exactly
      {-0.99f, 0.3f, 0.95f, 200},
      {0.625f, 0.3f, 0.95f, 149}, // weight just under one half, truncated
      {0.5f, 0.5f, 0.5f, 100},    // equal thresholds: a hard cut
      {0.51f, 0.5f, 0.5f, 200},
  };
  for (const Case& c : cases) EXPECT_EQ(Blend(c.mask, 200, 100, 0.08f, c.low, c.high), c.want) << c.mask;
}

// A row is weighed four pixels at a time where a group is all background or
// all person: every pixel of a wide frame must come out as it does alone.
TEST_F(BlendTest, WideFramesMixEachPixelAsItDoesAlone) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Groups of four (all below, all above, mixed, signs, NaN), then a tail.
  const std::vector<float> pattern = {0.1f,  0.f,   -0.3f, 0.2f,  0.96f, 1.f,   -0.99f, 5.f,   0.1f, 0.96f, 0.5f,
                                      0.3f,  0.95f, 0.31f, 0.94f, 0.6f,  nan,   0.f,    0.f,   0.f,  1.f,   1.f,
                                      1.f,   -0.f,  0.5f,  0.51f, 0.49f, 0.2f,  0.99f,  0.7f,  0.3f};
  struct Thresholds {
    float low, high;
  } thresholds[] = {{0.3f, 0.95f}, {0.5f, 0.5f}, {0.9f, 0.2f}, {0.0f, 1.0f}};
  const int width = static_cast<int>(pattern.size());
  std::vector<uint8_t> sharp(3 * width), toBlur(3 * width);
  for (int j = 0; j < 3 * width; ++j) {
    sharp[j] = static_cast<uint8_t>(37 * j + 11);
    toBlur[j] = static_cast<uint8_t>(91 * j + 5);
  }
  for (const Thresholds& th : thresholds) {
    BlendProbe probe;
    cv::Mat mask(2, width, CV_32FC1);
    for (int j = 0; j < width; ++j) mask.at<float>(0, j) = mask.at<float>(1, width - 1 - j) = pattern[j];
    probe.setMask(mask);
    std::vector<uint8_t> sharp2(sharp), toBlur2(toBlur);
    sharp2.insert(sharp2.end(), sharp.begin(), sharp.end());
    toBlur2.insert(toBlur2.end(), toBlur.begin(), toBlur.end());
    std::vector<uint8_t> dst(sharp2.size());
    ASSERT_TRUE(probe.blend(width, 2, sharp2.data(), toBlur2.data(), dst.data(), 0.0f, th.low, th.high));
    for (int i = 0; i < 2; ++i) {
      for (int j = 0; j < width; ++j) {
        BlendProbe one;
        one.setMask(cv::Mat(1, 1, CV_32FC1, cv::Scalar(mask.at<float>(i, j))));
        uint8_t want[3];
        const size_t at = 3 * (size_t(i) * width + j);
        ASSERT_TRUE(one.blend(1, 1, &sharp2[at], &toBlur2[at], want, 0.0f, th.low, th.high));
        for (int c = 0; c < 3; ++c) {
          EXPECT_EQ(dst[at + c], want[c]) << "row " << i << " pixel " << j << " low " << th.low << " high " << th.high;
        }
      }
    }
  }
}

TEST_F(BlendTest, WithoutMaskCopiesTheSharpFrame) {
  BlendProbe probe;
  const uint8_t sharp[6] = {1, 2, 3, 4, 5, 6}, toBlur[6] = {9, 9, 9, 9, 9, 9};
  uint8_t dst[6] = {};
  ASSERT_TRUE(probe.blend(2, 1, sharp, toBlur, dst, 1.0f, 0.3f, 0.95f));
  EXPECT_EQ(std::memcmp(dst, sharp, 6), 0);
}

TEST_F(BlendTest, StrengthSwitchesTheBlur) {
  // A 1x3 frame to blur with a bright middle; mask 0 everywhere shows the blurred frame.
  BlendProbe probe;
  probe.setMask(cv::Mat(1, 3, CV_32FC1, cv::Scalar(0)));
  const uint8_t sharp[9] = {}, toBlur[9] = {0, 0, 0, 90, 90, 90, 0, 0, 0};
  uint8_t dst[9];
  ASSERT_TRUE(probe.blend(3, 1, sharp, toBlur, dst, 0.0f, 0.3f, 0.95f));
  EXPECT_EQ(std::memcmp(dst, toBlur, 9), 0) << "strength 0: unblurred";
  ASSERT_TRUE(probe.blend(3, 1, sharp, toBlur, dst, 0.08f, 0.3f, 0.95f));
  EXPECT_LT(dst[3], 90);
  EXPECT_GT(dst[0], 0);
}

// The reference's cases (tools/blur/make_stack_blur_reference.py), each
// calling f with the kernel sizes, the input and the expected output.
template <class F>
void ForEachReferenceCase(F f) {
  const std::vector<char> raw = testing::ReadFile(std::string(SONARO_TEST_DATA_DIR) + "/stack_blur.bin");
  for (size_t pos = 0; pos < raw.size();) {
    int32_t head[4];
    std::memcpy(head, raw.data() + pos, sizeof head);
    pos += sizeof head;
    const size_t n = size_t(head[2]) * head[3] * 3;
    ASSERT_LE(pos + 2 * n, raw.size());
    const cv::Mat in(head[2], head[3], CV_8UC3, const_cast<char*>(raw.data() + pos));
    const cv::Mat want(head[2], head[3], CV_8UC3, const_cast<char*>(raw.data() + pos + n));
    f(head[0], head[1], in, want);
    pos += 2 * n;
  }
}

TEST(StackBlur, MatchesIndependentReference) {
  int cases = 0;
  StackBlurScratch shared;  // one scratch through every size, as a stream of frames would use it
  ForEachReferenceCase([&](int kx, int ky, const cv::Mat& in, const cv::Mat& want) {
    cv::Mat img = in.clone();
    stackBlur(img, kx, ky);
    for (size_t i = 0; i < img.total() * 3; ++i) ASSERT_EQ(img.data[i], want.data[i]) << kx << "x" << ky << " at " << i;
    cv::Mat dst;
    stackBlur(in, dst, kx, ky, shared);
    EXPECT_EQ(cv::norm(dst, want, cv::NORM_INF), 0) << kx << "x" << ky << " into another image";
    ++cases;
  });
  EXPECT_EQ(cases, 8);
}

TEST(StackBlur, ChannelsAreBlurredAloneWhateverTheirCount) {
  // Channels never mix, so one plane alone, or the three with a fourth
  // beside them, gives the reference's planes.
  ForEachReferenceCase([](int kx, int ky, const cv::Mat& in, const cv::Mat& want) {
    std::vector<cv::Mat> planes, want_planes;
    cv::split(in, planes);
    cv::split(want, want_planes);
    for (int c = 0; c < 3; ++c) {
      cv::Mat plane = planes[c].clone();
      stackBlur(plane, kx, ky);
      EXPECT_EQ(cv::norm(plane, want_planes[c], cv::NORM_INF), 0) << kx << "x" << ky << " plane " << c;
    }
    cv::Mat four;
    cv::merge(std::vector<cv::Mat>{planes[0], planes[1], planes[2], planes[0]}, four);
    stackBlur(four, kx, ky);
    cv::Mat four_want;
    cv::merge(std::vector<cv::Mat>{want_planes[0], want_planes[1], want_planes[2], want_planes[0]}, four_want);
    EXPECT_EQ(cv::norm(four, four_want, cv::NORM_INF), 0) << kx << "x" << ky << " four channels";
  });
}

TEST(StackBlur, ViewIntoALargerImageBlursOnlyItsPixels) {
  ForEachReferenceCase([](int kx, int ky, const cv::Mat& in, const cv::Mat& want) {
    // Rows of the view lie wider apart than its pixels fill.
    cv::Mat frame(in.rows + 4, in.cols + 7, CV_8UC3, cv::Scalar(9, 99, 199));
    cv::Mat view = frame(cv::Rect(5, 2, in.cols, in.rows));
    in.copyTo(view);
    const cv::Mat before = frame.clone();
    stackBlur(view, kx, ky);
    EXPECT_EQ(cv::norm(view, want, cv::NORM_INF), 0) << kx << "x" << ky;
    view.setTo(cv::Scalar(0, 0, 0));
    before(cv::Rect(5, 2, in.cols, in.rows)).setTo(cv::Scalar(0, 0, 0));
    EXPECT_EQ(cv::norm(frame, before, cv::NORM_INF), 0) << kx << "x" << ky << ": pixels outside the view changed";
  });
}

TEST(StackBlurDivider, EveryKernelWeightRoundsAsExactDivision) {
  // Both dividers are monotonic in the sum, so agreeing with exact division
  // on both sides of every step of the quotient is agreeing everywhere.
  // Weights (r + 1)^2 of every kernel that blurs: 3 .. 509.
  for (uint32_t side = 2; side <= 255; ++side) {
    const uint32_t d = side * side;
    const IntegerDivider integer(d);
    const FloatDivider by_float(d);
    const bool float_applies = d <= FloatDivider::kMaxDivisor;
    for (uint32_t q = 0; q <= 255; ++q) {
      for (uint32_t v : {q * d, q * d + d - 1}) {
        ASSERT_EQ(integer(static_cast<int32_t>(v)), q) << "integer, weight " << d << ", sum " << v;
        if (float_applies) {
          ASSERT_EQ(by_float(static_cast<int32_t>(v)), q) << "float, weight " << d << ", sum " << v;
        }
      }
    }
  }
}

TEST(StackBlur, RefusesEvenOrNonPositiveKernels) {
  cv::Mat img(4, 4, CV_8UC3, cv::Scalar(1, 2, 3));
  EXPECT_THROW(stackBlur(img, 4, 3), std::invalid_argument);
  EXPECT_THROW(stackBlur(img, 3, 0), std::invalid_argument);
  EXPECT_THROW(stackBlur(img, 511, 3), std::invalid_argument);
}

TEST(EnsureMat, ReplacesOnlyOnSizeChange) {
  cv::Mat m;
  ensureMat(m, 4, 3, CV_8UC3);
  ASSERT_EQ(m.rows, 3);
  ASSERT_EQ(m.cols, 4);
  uint8_t* data = m.data;
  m.data[0] = 42;
  ensureMat(m, 4, 3, CV_8UC3);
  EXPECT_EQ(m.data, data);
  EXPECT_EQ(m.data[0], 42);
  ensureMat(m, 3, 4, CV_8UC3);
  EXPECT_EQ(m.rows, 4);
}

}  // namespace
}  // namespace brinell
