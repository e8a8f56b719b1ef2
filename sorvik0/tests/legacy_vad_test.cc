// The legacy Gaussian-model voice activity ("vad") and segmentation ("seg")
// processors and the fvad_* shim over Debian's WebRTC detector: scripted
// decisions (a frame's first sample says what the detector answers), and
// speech with silences spoken by espeak-ng through the real detector
// (tools/frontend/make_legacy_vad_speech.py; the same phrases with 2-s
// pauses from tools/frontend/make_legacy_vad_long_pauses.py).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/msg.h"
#include "sonaro/core/tests/wav_samples.h"
#include "sorvik0/frontend/fvad.h"
#include "sorvik0/frontend/gaussian_vad_base.h"
#include "sorvik0/frontend/seg_proc.h"
#include "sorvik0/frontend/vad_proc.h"
#include "sorvik0/tests/legacy_frontend_fixture.h"

namespace {

using sorvik0_test::sample_msg;

// Voiced, unvoiced and invalid frames as the scripted detector reads them.
constexpr float kVoice = 100.0f, kSilence = 0.0f, kInvalid = -100.0f;

int scripted_decision(std::int16_t first) { return first > 0 ? 1 : (first < 0 ? -1 : 0); }

template <class Proc>
class scripted_t : public Proc {
 public:
  using Proc::Proc;
  int reconfigured = 0;
  std::vector<std::vector<std::int16_t>> frames;

 protected:
  void reconfigure_detector() override {
    ++reconfigured;
    sonaro::gaussian_vad_base_t::reconfigure_detector();
  }
  int classify(const std::int16_t* frame, std::size_t length) override {
    frames.emplace_back(frame, frame + length);
    return scripted_decision(frame[0]);
  }
};
using scripted_vad_t = scripted_t<sonaro::vad_proc_t>;
using scripted_seg_t = scripted_t<sonaro::seg_proc_t>;

// Frames of f samples: the first sample the code, the second the frame's
// index (so a segment tells where it starts), the rest 1.
std::vector<float> frames_of(const std::vector<float>& codes, int f) {
  std::vector<float> x;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    x.push_back(codes[i]);
    x.push_back(static_cast<float>(i));
    x.insert(x.end(), static_cast<std::size_t>(f - 2), 1.0f);
  }
  return x;
}

std::vector<float> repeat(std::vector<float> codes, float code, int n) {
  codes.insert(codes.end(), static_cast<std::size_t>(n), code);
  return codes;
}

// The segmentation as the description states it, call by call: every call
// rescans the pending samples with fresh queues and a fresh detector.
class described_seg_t {
 public:
  described_seg_t(int f, int seg_size, int tail, float voiced, float unvoiced)
      : f_(f), seg_size_(seg_size), tail_(tail), voiced_(voiced), unvoiced_(unvoiced) {}
  std::vector<float> call(const std::vector<float>& row, int flags) {
    std::deque<int> window;
    std::deque<std::vector<float>> history;
    bool in_speech = false, ended = false;
    std::vector<float> collection;
    pending_.insert(pending_.end(), row.begin(), row.end());
    const std::size_t n = pending_.size(), f = static_cast<std::size_t>(f_);
    for (std::size_t p = 0; p < n - n % f; p += f) {
      const std::vector<float> frame(pending_.begin() + p, pending_.begin() + p + f);
      window.push_back(scripted_decision(sonaro::gaussian_vad_sample(frame[0])));
      while (window.size() > static_cast<std::size_t>(seg_size_)) window.pop_front();
      history.push_back(frame);
      while (history.size() > static_cast<std::size_t>(tail_)) history.pop_front();
      float sum = 0.0f;
      for (int d : window) sum += static_cast<float>(d);
      if (window.size() != static_cast<std::size_t>(seg_size_)) continue;
      if (in_speech) {
        collection.insert(collection.end(), frame.begin(), frame.end());
        if (static_cast<float>(1.0 - static_cast<double>(sum / static_cast<float>(seg_size_))) >= unvoiced_) {
          pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(p + f));
          ended = true;
          break;
        }
      } else if (sum / static_cast<float>(seg_size_) >= voiced_) {
        for (const auto& h : history) collection.insert(collection.end(), h.begin(), h.end());
        in_speech = true;
      }
    }
    if (flags == 4 || flags == 8) {
      if (collection.empty() || !ended) {
        collection = pending_;
        pending_.clear();
      }
    } else if (!ended) {
      collection.clear();
    }
    return collection;
  }

 private:
  int f_, seg_size_, tail_;
  float voiced_, unvoiced_;
  std::vector<float> pending_;
};

std::vector<float> row_of(const std::shared_ptr<sonaro::msg_t>& msg) {
  const sorvik0_test::rows_t rows = sorvik0_test::rows_of(msg);
  if (rows.size() != 1) throw std::runtime_error("expected one row");
  return rows[0];
}

class GaussianVad : public sorvik0_test::LegacyFrontendTest {
 protected:
  void load_settings(const std::string& root, const std::string& settings) {
    load(R"({"version": "0.5.0", )" + root + R"("p": {"g": {"type": "seg"}}, "processors": {"g": )" + settings +
         "}}");
  }
  template <class T>
  std::shared_ptr<T> made(const std::string& root, const std::string& settings) {
    load_settings(root, settings);
    return make<T>("g");
  }
  template <class T>
  std::string refusal(const std::string& root, const std::string& settings) {
    load_settings(root, settings);
    try {
      std::make_shared<T>(model_)->init("processors/g/", {"p", "base", "base"});
    } catch (const sonaro::incorrect_use_exception& e) {
      return e.what();
    }
    return "accepted";
  }
};

TEST(Fvad, ShimTakesTheDetectorsModesRatesAndFrames) {
  sonaro::fvad_ptr_t vad(sonaro::fvad_new());
  ASSERT_TRUE(vad);
  for (int mode : {0, 1, 2, 3}) EXPECT_EQ(sonaro::fvad_set_mode(vad.get(), mode), 0) << mode;
  for (int mode : {-1, 4}) EXPECT_EQ(sonaro::fvad_set_mode(vad.get(), mode), -1) << mode;
  const std::vector<std::int16_t> silence(480, 0);
  // 10, 20 and 30 ms at each rate; anything else is invalid.
  for (int rate : {8000, 16000, 32000, 48000}) {
    ASSERT_EQ(sonaro::fvad_set_sample_rate(vad.get(), rate), 0);
    for (int ms : {10, 20, 30}) {
      std::vector<std::int16_t> frame(static_cast<std::size_t>(rate / 1000 * ms), 0);
      EXPECT_EQ(sonaro::fvad_process(vad.get(), frame.data(), frame.size()), 0) << rate << " " << ms;
    }
    EXPECT_EQ(sonaro::fvad_process(vad.get(), silence.data(), static_cast<std::size_t>(rate / 100 + 1)), -1);
  }
  for (int rate : {22050, 44100, 0, -8000}) EXPECT_EQ(sonaro::fvad_set_sample_rate(vad.get(), rate), -1) << rate;
  // Still 48 kHz: 480 samples are 10 ms; after a reset 8 kHz again (60 ms).
  EXPECT_EQ(sonaro::fvad_process(vad.get(), silence.data(), 480), 0);
  sonaro::fvad_reset(vad.get());
  EXPECT_EQ(sonaro::fvad_process(vad.get(), silence.data(), 480), -1);
  EXPECT_EQ(sonaro::fvad_process(vad.get(), silence.data(), 240), 0);
  EXPECT_TRUE(sonaro::fvad_frame_supported(16000, 480));
  EXPECT_FALSE(sonaro::fvad_frame_supported(22050, 661));
}

TEST(GaussianVadSample, TruncatesAndClampsToSixteenBits) {
  const std::pair<float, std::int16_t> cases[] = {
      {0.9f, 0},         {-0.9f, 0},         {1234.99f, 1234},  {-1234.99f, -1234},
      {32767.9f, 32767}, {-32768.9f, -32768}, {40000.0f, 32767}, {-40000.0f, -32768},
      // Wrapped, these would be 1 and -1.
      {65537.0f, 32767}, {-65537.0f, -32768}, {1e30f, 32767},    {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const auto& [x, want] : cases) EXPECT_EQ(sonaro::gaussian_vad_sample(x), want) << x;
}

TEST_F(GaussianVad, VadDecidesEachWholeFrameWithAFreshDetector) {
  auto vad = made<scripted_vad_t>("", "{}");
  EXPECT_EQ(vad->rate(), 8000);
  EXPECT_EQ(vad->frame_length(), 240);
  EXPECT_EQ(vad->mode(), 1);
  EXPECT_EQ(vad->describe(), "seg()");
  // 1000 samples: 4 frames, the last 40 samples ignored.
  std::vector<float> x = frames_of({kVoice, kSilence, kInvalid, kVoice, kVoice}, 240);
  x.resize(1000);
  const int before = vad->reconfigured;
  for (int call = 0; call < 2; ++call) {
    auto out = vad->process(sample_msg(sonaro::MSG_DATA | sonaro::MSG_FINAL, x));
    EXPECT_EQ(out->flags, sonaro::MSG_DATA | sonaro::MSG_FINAL);
    EXPECT_EQ(row_of(out), (std::vector<float>{1.0f, 0.0f, -1.0f, 1.0f}));
    EXPECT_EQ(vad->reconfigured, before + call + 1);
  }
  // Only the first row is read; a message without rows gives no decision.
  auto two = std::make_shared<sonaro::feat_msg_t>(0, std::vector<std::vector<float>>{{}, x});
  EXPECT_TRUE(row_of(vad->process(two)).empty());
  EXPECT_TRUE(row_of(vad->process(std::make_shared<sonaro::feat_msg_t>(0))).empty());
  try {
    vad->process(std::make_shared<sonaro::feat16_msg_t>(0));
    ADD_FAILURE() << "accepted";
  } catch (const sonaro::incorrect_use_exception& e) {
    EXPECT_STREQ(e.what(), "vad_proc_t::proc(...) - error");
  }
}

TEST_F(GaussianVad, DetectorSeesSamplesClampedNotWrapped) {
  auto vad = made<scripted_vad_t>("", "{}");
  std::vector<float> x(240, 0.0f);
  x[0] = 40000.0f;
  x[1] = -40000.0f;
  x[2] = 65537.0f;
  x[3] = -12.7f;
  vad->process(sample_msg(0, x));
  ASSERT_EQ(vad->frames.size(), 1u);
  const auto& f = vad->frames[0];
  EXPECT_EQ(std::vector<std::int16_t>(f.begin(), f.begin() + 4), (std::vector<std::int16_t>{32767, -32768, 32767, -12}));
}

TEST_F(GaussianVad, SettingsTheDetectorCannotRunAreRefusedAtInit) {
  EXPECT_EQ(refusal<sonaro::vad_proc_t>("", R"({"mode": 4})"), "vad_proc_t()::VAD: mode must be 0..3 but received: 4");
  EXPECT_EQ(refusal<sonaro::vad_proc_t>("", R"({"mode": -1})"),
            "vad_proc_t()::VAD: mode must be 0..3 but received: -1");
  EXPECT_EQ(refusal<sonaro::seg_proc_t>("", R"({"mode": -2})"),
            "seg_proc_t()::VAD: mode must be -1..3 but received: -2");
  // Not silently "invalid" for every frame.
  EXPECT_EQ(refusal<sonaro::vad_proc_t>(R"("feat": {"rate": 22050}, )", "{}"),
            "vad_proc_t()::VAD: samplerate must be 8000, 16000, 32000 or 48000 but received: 22050");
  EXPECT_EQ(refusal<sonaro::seg_proc_t>(R"("feat": {"rate": 44100}, )", "{}"),
            "seg_proc_t()::VAD: samplerate must be 8000, 16000, 32000 or 48000 but received: 44100");
  EXPECT_EQ(refusal<sonaro::vad_proc_t>("", R"({"frame": 0.02555})"),
            "vad_proc_t()::VAD: frame must be 10, 20 or 30 ms but received 204 samples at 8000 Hz");
  EXPECT_EQ(refusal<sonaro::seg_proc_t>("", R"({"seg_size": 0.01})"),
            "seg_proc_t()::VAD: seg_size and tail must hold a frame but give 0 and 26 frames");
  EXPECT_THROW(refusal<sonaro::vad_proc_t>("", R"({"frame": "0.0x"})"), sonaro::runtime_exception);
  EXPECT_THROW(refusal<sonaro::seg_proc_t>("", R"({"mode": "one"})"), sonaro::runtime_exception);
  // Passing everything on, a segmentation of any rate is fine.
  EXPECT_EQ(refusal<sonaro::seg_proc_t>(R"("feat": {"rate": 22050}, )", R"({"mode": -1})"), "accepted");
  // Frame lengths as a configuration writes them.
  for (const auto& [frame, samples] : {std::pair<const char*, int>{"0.01", 80}, {"0.02", 160}, {"0.03", 240}}) {
    EXPECT_EQ(made<sonaro::vad_proc_t>("", std::string(R"({"frame": )") + frame + "}")->frame_length(), samples);
  }
  // 16 kHz with 30 ms frames: 480 samples.
  auto seg = made<sonaro::seg_proc_t>(R"("feat": {"rate": 16000}, )", "{}");
  EXPECT_EQ(seg->frame_length(), 480);
  EXPECT_EQ(seg->window_frames(), 26);
  EXPECT_EQ(seg->tail_frames(), 26);
}

TEST_F(GaussianVad, InitLogsItsSettings) {
  sonaro::log_t::instance().level = 2;
  sonaro::testing::captured_log_t log;
  made<sonaro::vad_proc_t>(R"("feat": {"rate": 16000}, )", R"({"mode": 3, "frame": 0.02})");
  made<sonaro::seg_proc_t>("", R"({"voiced_th": 0.25, "unvoiced_th": 0.9, "seg_size": 0.3})");
  std::vector<std::string> lines;
  for (const auto& l : log.lines()) lines.push_back(l.second);
  for (const char* line : {"VAD: samplerate/frame/mode: 16000/320/3", "SEG(vad): samplerate/frame/mode: 8000/240/1",
                           "SEG(vad):   voiced win/threshold: 10/0.25", "SEG(vad): unvoiced win/threshold: 10/0.9"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  }
}

TEST_F(GaussianVad, SegStartsAtAFullWindowAndEndsAfterASilentOne) {
  // 25 voiced frames, then silence: the window is full at frame 25 (25 of
  // 26 voiced), the segment takes frames 0 ... 25 and ends at frame 50,
  // whose window holds no voice.
  auto seg = made<scripted_seg_t>("", "{}");
  EXPECT_EQ(seg->describe(), "seg()");
  const std::vector<float> x = frames_of(repeat(repeat({}, kVoice, 25), kSilence, 60), 240);
  auto first = seg->process(sample_msg(sonaro::MSG_DATA, {x.begin(), x.begin() + 25 * 240}));
  EXPECT_TRUE(row_of(first).empty());
  EXPECT_EQ(seg->pending(), 25u * 240);
  auto out = seg->process(sample_msg(sonaro::MSG_DATA, {x.begin() + 25 * 240, x.end()}));
  EXPECT_EQ(out->flags, sonaro::MSG_DATA);
  EXPECT_EQ(row_of(out), std::vector<float>(x.begin(), x.begin() + 51 * 240));
  EXPECT_EQ(seg->pending(), 34u * 240);
  // The rest is silence: no segment, and it stays pending.
  EXPECT_TRUE(row_of(seg->process(sample_msg(sonaro::MSG_END, {}))).empty());
  EXPECT_EQ(seg->pending(), 34u * 240);

  // Three voiced frames in a full window start a segment; two do not.
  for (int voiced : {2, 3}) {
    ASSERT_EQ(seg->reset(), 0);
    const auto codes = repeat(repeat(repeat({}, kSilence, 26 - voiced), kVoice, voiced), kSilence, 60);
    auto r = seg->process(sample_msg(sonaro::MSG_DATA, frames_of(codes, 240)));
    EXPECT_EQ(row_of(r).size(), voiced == 3 ? 52u * 240 : 0u) << voiced;
  }
}

TEST_F(GaussianVad, SegOpenAtTheEndOfACallWaitsOrFlushesByTheFlags) {
  const std::vector<float> x = frames_of(repeat(repeat(repeat({}, kSilence, 10), kVoice, 40), kSilence, 5), 240);
  const struct {
    int flags;
    bool flushed;
  } cases[] = {{sonaro::MSG_DATA, false}, {sonaro::MSG_END, false}, {sonaro::MSG_END_EMPTY, false},
               {sonaro::MSG_FINAL, true}, {sonaro::MSG_NO_DATA, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    auto seg = made<scripted_seg_t>("", "{}");
    auto out = seg->process(sample_msg(c.flags, x));
    EXPECT_EQ(out->flags, c.flags);
    EXPECT_EQ(row_of(out), c.flushed ? x : std::vector<float>{});
    EXPECT_EQ(seg->pending(), c.flushed ? 0u : x.size());
  }
  // Waiting, the next call finds the segment a single pass finds.
  auto seg = made<scripted_seg_t>("", "{}");
  const std::vector<float> more = frames_of(repeat({}, kSilence, 30), 240);
  seg->process(sample_msg(sonaro::MSG_DATA, x));
  const std::vector<float> waited = row_of(seg->process(sample_msg(sonaro::MSG_DATA, more)));
  auto once = made<scripted_seg_t>("", "{}");
  std::vector<float> all = x;
  all.insert(all.end(), more.begin(), more.end());
  EXPECT_EQ(row_of(once->process(sample_msg(sonaro::MSG_DATA, all))), waited);
  EXPECT_FALSE(waited.empty());
}

TEST_F(GaussianVad, SegCountsInvalidFramesAgainstVoice) {
  // After 26 voiced frames: one invalid and one voiced frame, then silence.
  // With unvoiced threshold 1.0 the window {-1, 1, 0 x 24} ends the segment
  // (1 - 0 / 26) at frame 51; with a silent frame for the invalid one the
  // window first holds no voice at frame 53.
  for (float code : {kInvalid, kSilence}) {
    auto seg = made<scripted_seg_t>("", "{}");
    const auto codes = repeat(repeat(repeat(repeat({}, kVoice, 26), code, 1), kVoice, 1), kSilence, 40);
    const std::vector<float>& out = row_of(seg->process(sample_msg(sonaro::MSG_DATA, frames_of(codes, 240))));
    EXPECT_EQ(out.size(), (code == kInvalid ? 52u : 54u) * 240) << code;
  }
}

TEST_F(GaussianVad, SegModeMinusOnePassesTheMessageItself) {
  auto seg = made<scripted_seg_t>("", R"({"mode": -1})");
  auto in = sample_msg(sonaro::MSG_DATA, std::vector<float>(1000, 7.0f));
  EXPECT_EQ(seg->process(in), in);
  auto other = std::make_shared<sonaro::feat16_msg_t>(0);
  EXPECT_EQ(seg->process(other), other);
  EXPECT_TRUE(seg->frames.empty());
  auto on = made<scripted_seg_t>("", "{}");
  try {
    on->process(other);
    ADD_FAILURE() << "accepted";
  } catch (const sonaro::incorrect_use_exception& e) {
    EXPECT_STREQ(e.what(), "seg_proc_t::proc(...) - error");
  }
}

// Like the real detector on a faint noise floor, calls the first frames after
// every restart voice.
class warming_seg_t : public scripted_seg_t {
 public:
  using scripted_seg_t::scripted_seg_t;

 protected:
  void reconfigure_detector() override {
    since_restart_ = 0;
    scripted_seg_t::reconfigure_detector();
  }
  int classify(const std::int16_t* frame, std::size_t length) override {
    const int d = scripted_seg_t::classify(frame, length);
    return since_restart_++ < 6 ? 1 : d;
  }

 private:
  int since_restart_ = 0;
};

TEST_F(GaussianVad, SegDetectorWarmUpOpensNoSegment) {
  // Pauses of 60 frames (1.8 s): a restarted detector's window fills before
  // the next phrase. Whatever the chunks, the segments are those of a
  // detector without warm-up, one per phrase.
  std::vector<float> codes;
  for (int phrase = 0; phrase < 2; ++phrase) codes = repeat(repeat(codes, kSilence, 60), kVoice, 20);
  const std::vector<float> x = frames_of(repeat(codes, kSilence, 60), 240);
  for (std::size_t step : {std::size_t{800}, x.size()}) {
    SCOPED_TRACE(step);
    auto warming = made<warming_seg_t>("", "{}");
    auto plain = made<scripted_seg_t>("", "{}");
    std::vector<float> starts;
    for (std::size_t done = 0; done < x.size() + 3 * step; done += step) {
      const std::size_t a = std::min(x.size(), done), b = std::min(x.size(), done + step);
      const std::vector<float> row(x.begin() + static_cast<std::ptrdiff_t>(a),
                                   x.begin() + static_cast<std::ptrdiff_t>(b));
      const std::vector<float> out = row_of(warming->process(sample_msg(sonaro::MSG_DATA, row)));
      ASSERT_EQ(out, row_of(plain->process(sample_msg(sonaro::MSG_DATA, row)))) << done;
      if (!out.empty()) starts.push_back(out[1]);
    }
    // Each begins with the window that ends at its phrase's third voiced frame.
    EXPECT_EQ(starts, (std::vector<float>{37.0f, 117.0f}));
  }
}

TEST_F(GaussianVad, SegCallByCallAsDescribedWhateverTheChunks) {
  // Runs of voice, silence and invalid frames; thresholds and windows of a
  // few settings; random chunks, flags 2 and a final flush.
  std::mt19937 gen(47);
  std::vector<float> codes;
  const float kinds[] = {kVoice, kSilence, kSilence, kInvalid};
  while (codes.size() < 900) {
    const float code = kinds[gen() % 4];
    codes.insert(codes.end(), 1 + gen() % (code == kInvalid ? 3 : 45), code);
  }
  const std::vector<float> x = frames_of(codes, 240);
  const struct {
    const char* settings;
    int seg_size, tail;
    float voiced, unvoiced;
  } cases[] = {{"{}", 26, 26, 0.1f, 1.0f},
               {R"({"seg_size": 0.31, "tail": 0.16, "voiced_th": 0.5, "unvoiced_th": 0.7})", 10, 5, 0.5f, 0.7f}};
  for (const auto& c : cases) {
    for (unsigned seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(std::string(c.settings) + " " + std::to_string(seed));
      auto seg = made<scripted_seg_t>("", c.settings);
      ASSERT_EQ(seg->window_frames(), c.seg_size);
      ASSERT_EQ(seg->tail_frames(), c.tail);
      described_seg_t described(240, c.seg_size, c.tail, c.voiced, c.unvoiced);
      std::vector<std::size_t> chunks = sorvik0_test::random_chunks(x.size(), seed, seed == 1 ? 240 : 9000);
      chunks.push_back(0);
      std::size_t done = 0, segments = 0;
      for (std::size_t i = 0; i < chunks.size(); ++i) {
        const int flags = i + 1 == chunks.size() ? sonaro::MSG_NO_DATA : sonaro::MSG_DATA;
        const std::vector<float> row(x.begin() + done, x.begin() + done + chunks[i]);
        done += chunks[i];
        const std::vector<float> want = described.call(row, flags);
        ASSERT_EQ(row_of(seg->process(sample_msg(flags, row))), want) << "call " << i;
        segments += !want.empty();
      }
      EXPECT_GE(segments, 3u);
      // Far fewer frames classified than a rescan of every call would need:
      // each frame once, and the warm-up of every restart (its window heard
      // twice more).
      EXPECT_LE(seg->frames.size(),
                codes.size() + (segments + 1) * 2 * static_cast<std::size_t>(seg->window_frames()));
    }
  }
}

// ---------------------------------------------------------------- speech

struct speech_t {
  std::vector<float> samples;
  std::vector<std::pair<std::size_t, std::size_t>> phrases;  // [first, end)
};

speech_t speech(const std::string& name, int rate) {
  const std::string base = std::string(SONARO_TEST_DATA_DIR) + "/" + name + "_" + std::to_string(rate);
  speech_t s;
  std::ifstream raw(base + ".s16", std::ios::binary);
  std::int16_t v;
  while (raw.read(reinterpret_cast<char*>(&v), 2)) s.samples.push_back(v);
  std::ifstream ranges(base + ".txt");
  std::size_t a, b;
  while (ranges >> a >> b) s.phrases.emplace_back(a, b);
  EXPECT_EQ(s.phrases.size(), 2u) << base;
  return s;
}

// Where the segment's samples are in the signal.
std::pair<std::size_t, std::size_t> locate(const std::vector<float>& signal, const std::vector<float>& segment) {
  const auto at = std::search(signal.begin(), signal.end(), segment.begin(), segment.end());
  EXPECT_NE(at, signal.end());
  const auto first = static_cast<std::size_t>(at - signal.begin());
  return {first, first + segment.size()};
}

TEST_F(GaussianVad, RealDetectorFindsTheSpokenPhrases) {
  // Pauses of about 1 s, and of 2 s: long enough for the detector, restarted
  // after the first segment, to start afresh on the noise floor.
  const struct {
    const char* name;
    int rate;
  } cases[] = {{"legacy_vad_speech", 8000},
               {"legacy_vad_speech", 16000},
               {"legacy_vad_long_pauses", 8000},
               {"legacy_vad_long_pauses", 16000}};
  for (const auto& c : cases) {
    const int rate = c.rate;
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(rate));
    const speech_t s = speech(c.name, rate);
    const std::string root = R"("feat": {"rate": )" + std::to_string(rate) + "}, ";

    // Voice activity: mostly voice inside the phrases, little well outside.
    auto vad = made<sonaro::vad_proc_t>(root, "{}");
    const std::vector<float> decisions = row_of(vad->process(sample_msg(sonaro::MSG_DATA, s.samples)));
    const std::size_t f = static_cast<std::size_t>(vad->frame_length());
    ASSERT_EQ(decisions.size(), s.samples.size() / f);
    std::size_t inside = 0, inside_voiced = 0, outside = 0, outside_voiced = 0;
    const std::size_t margin = static_cast<std::size_t>(rate) / 4;
    for (std::size_t i = 0; i < decisions.size(); ++i) {
      const std::size_t a = i * f, b = a + f;
      bool in = false, near = false;
      for (const auto& [p, q] : s.phrases) {
        in = in || (a >= p && b <= q);
        near = near || (b + margin > p && a < q + margin);
      }
      EXPECT_NE(decisions[i], -1.0f);
      if (in) {
        ++inside;
        inside_voiced += decisions[i] == 1.0f;
      } else if (!near) {
        ++outside;
        outside_voiced += decisions[i] == 1.0f;
      }
    }
    EXPECT_GT(inside_voiced * 10, inside * 6) << inside_voiced << " of " << inside;
    EXPECT_LE(outside_voiced * 10, outside) << outside_voiced << " of " << outside;

    // Segmentation in pushes of 100 ms, then a flush: one segment around
    // each phrase, the second apart from the first.
    std::vector<std::vector<float>> found[2];
    for (int pass = 0; pass < 2; ++pass) {
      auto seg = made<sonaro::seg_proc_t>(root, "{}");
      const std::size_t step = pass == 0 ? static_cast<std::size_t>(rate / 10) : s.samples.size();
      for (std::size_t done = 0; done < s.samples.size(); done += step) {
        const std::size_t end = std::min(s.samples.size(), done + step);
        const auto& out = row_of(seg->process(sample_msg(sonaro::MSG_DATA, {s.samples.begin() + done,
                                                                            s.samples.begin() + end})));
        if (!out.empty()) found[pass].push_back(out);
      }
      // One pass gives at most one segment per call: call until none comes.
      for (int more = 0; more < 3; ++more) {
        const auto& out = row_of(seg->process(sample_msg(sonaro::MSG_DATA, {})));
        if (!out.empty()) found[pass].push_back(out);
      }
    }
    EXPECT_EQ(found[0], found[1]);
    std::string where;
    for (const auto& f : found[0]) {
      const auto [first, end] = locate(s.samples, f);
      where += " [" + std::to_string(first) + ", " + std::to_string(end) + ")";
    }
    ASSERT_EQ(found[0].size(), 2u) << where;
    for (std::size_t k = 0; k < 2; ++k) {
      const auto [first, end] = locate(s.samples, found[0][k]);
      EXPECT_LE(first, s.phrases[k].first) << k;
      EXPECT_GE(end, s.phrases[k].second) << k;
      if (k == 0) {
        EXPECT_LT(end, s.phrases[1].first);
      }
    }
  }
}

// Three held-out recordings with 0.5 s of silence between them (the first
// two phrases 0.85 s apart), pushed in 0.1 s buffers, clean and over faint
// noise: the first segment ends between the first two phrases, where it
// ends for a detector that hears the audio once (2.16 s when clean). A
// detector that heard its warm-up window twice decided otherwise later on
// and found no boundary at all.
TEST_F(GaussianVad, SegWarmUpLeavesTheLaterDecisionsOfOnePass) {
  const std::string dir = std::string(SONARO_SOURCE_DIR) + "/models/numbers-ru/test/";
  std::vector<float> clean;
  for (const char* id : {"te00040", "te00100", "te00160"}) {
    if (!clean.empty()) clean.insert(clean.end(), 8000, 0.0f);
    const std::vector<float> s = sonaro::testing::wav_samples(dir + id + ".wav");
    ASSERT_FALSE(s.empty()) << id;
    clean.insert(clean.end(), s.begin(), s.end());
  }
  // Where the first phrase's voice ends and the second's begins.
  const std::size_t first_file = sonaro::testing::wav_samples(dir + "te00040.wav").size();
  std::size_t first_end = first_file, second_start = first_file + 8000;
  while (first_end > 0 && std::fabs(clean[first_end - 1]) < 100) --first_end;
  while (std::fabs(clean[second_start]) < 100) ++second_start;
  ASSERT_GT(second_start - first_end, 13000u);  // 0.8-0.9 s
  for (const double sd : {0.0, 2.0, 4.0, 8.0}) {
    SCOPED_TRACE(sd);
    std::vector<float> x = clean;
    std::mt19937 gen(83);
    std::normal_distribution<double> noise(0.0, sd);
    if (sd > 0) {
      for (float& v : x) v = static_cast<float>(std::round(v + noise(gen)));
    }
    auto seg = made<sonaro::seg_proc_t>(R"("feat": {"rate": 16000}, )", "{}");
    std::vector<std::pair<std::size_t, std::size_t>> found;
    for (std::size_t done = 0; done < x.size(); done += 1600) {
      const std::size_t end = std::min(x.size(), done + 1600);
      const auto out = row_of(seg->process(sample_msg(sonaro::MSG_DATA, {x.begin() + done, x.begin() + end})));
      if (!out.empty()) found.push_back(locate(x, out));
    }
    const auto rest = row_of(seg->process(sample_msg(sonaro::MSG_FINAL, {})));
    if (!rest.empty()) found.push_back(locate(x, rest));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].first, 0u);
    EXPECT_GT(found[0].second, first_end);
    EXPECT_LT(found[0].second, second_start);
    if (sd == 0.0) {
      EXPECT_EQ(found[0].second, 34560u);  // 2.16 s
    }
    EXPECT_EQ(found[1], std::make_pair(found[0].second, x.size()));
  }
}

}  // namespace
