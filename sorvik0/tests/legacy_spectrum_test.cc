// The legacy spectrum ("fft") and filter-bank ("fbank", "mfcc") processors.
// Reference rows: tools/frontend/make_legacy_frontend_ref.py (numpy, float32
// emulation) on the signal of tools/frontend/frontend_ref_common.py.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/msg.h"
#include "sonaro/core/proc_factory.h"
#include "sorvik0/frontend/fbank_proc.h"
#include "sorvik0/frontend/fft_proc.h"
#include "sorvik0/frontend/seg_proc.h"
#include "sorvik0/frontend/vad_proc.h"
#include "sorvik0/tests/current_generation_side.h"
#include "sorvik0/tests/legacy_frontend_fixture.h"

namespace {

using sorvik0_test::rows_t;
using sorvik0_test::sample_msg;

rows_t reference(const std::string& name) { return sorvik0_test::read_matrix_rows("sorvik0/tests/data/" + name); }

// The reference's FFT runs in double: the weak bins of a frame differ most.
void expect_near_rows(const rows_t& rows, const rows_t& ref, std::size_t count, double tolerance = 1e-3) {
  ASSERT_GE(ref.size(), count);
  ASSERT_EQ(rows.size(), count);
  for (std::size_t r = 0; r < count; ++r) {
    ASSERT_EQ(rows[r].size(), ref[r].size()) << r;
    for (std::size_t c = 0; c < ref[r].size(); ++c) ASSERT_NEAR(rows[r][c], ref[r][c], tolerance) << r << "," << c;
  }
}

std::string config_with(const std::string& pipeline, const std::string& processors, const std::string& root = "") {
  return R"({"version": "0.5.0", )" + root + R"("p": )" + pipeline + R"(, "processors": )" + processors + "}";
}

class LegacyTypes : public sorvik0_test::LegacyFrontendTest {};

TEST_F(LegacyTypes, TheLegacyTableMakesTheFrontEndTypesTheCurrentOneRefuses) {
  const auto& factory = sonaro::proc_factory_t::instance();
  const auto made = [&](const char* type) { return factory.create("p", type, nullptr).proc; };
  EXPECT_TRUE(std::dynamic_pointer_cast<sonaro::fft_proc_t>(made("fft")));
  EXPECT_TRUE(std::dynamic_pointer_cast<sonaro::fbank_proc_t>(made("fbank")));
  EXPECT_TRUE(std::dynamic_pointer_cast<sonaro::fbank_proc_t>(made("mfcc")));
  EXPECT_TRUE(std::dynamic_pointer_cast<sonaro::vad_proc_t>(made("vad")));
  EXPECT_TRUE(std::dynamic_pointer_cast<sonaro::seg_proc_t>(made("seg")));
  for (const char* type : {"fft", "fbank", "mfcc", "vad", "seg"}) EXPECT_EQ(current_side::proc_type_code(type), -11);
}

// ---------------------------------------------------------------- fft

class FftProc : public sorvik0_test::LegacyFrontendTest {
 protected:
  std::shared_ptr<sonaro::fft_proc_t> bind_fft(const std::string& settings) {
    load(config_with(R"({"mode": "STREAM", "spec": {"type": "fft"}})", R"({"spec": )" + settings + "}"));
    if (bind() != 0) return nullptr;
    auto fft = member<sonaro::fft_proc_t>("spec");
    fft->reset();
    return fft;
  }
  // The rows of one message per chunk, in order.
  static rows_t push(sonaro::proc_t& proc, const std::vector<float>& x, const std::vector<std::size_t>& chunks,
                     std::vector<std::size_t>* per_call = nullptr) {
    rows_t rows;
    std::size_t done = 0;
    for (std::size_t c : chunks) {
      auto out = proc.process(sample_msg(sonaro::MSG_DATA, {x.begin() + done, x.begin() + done + c}));
      done += c;
      const rows_t& r = sorvik0_test::rows_of(out);
      if (per_call) per_call->push_back(r.size());
      rows.insert(rows.end(), r.begin(), r.end());
    }
    return rows;
  }
};

TEST_F(FftProc, DefaultsAndThe8kHzRateGiveTheReferenceRows) {
  const std::vector<float> x = sorvik0_test::test_signal();
  const struct {
    const char* settings;
    std::vector<float> signal;
    const char* reference;
    int window, shift, size;
  } cases[] = {
      {"{}", x, "legacy_fft_16k.f32m", 410, 160, 512},
      {R"({"rate": 8000, "fft_size": 256})", sorvik0_test::every_second(x), "legacy_fft_8k.f32m", 205, 80, 256},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    auto fft = bind_fft(c.settings);
    ASSERT_TRUE(fft);
    EXPECT_EQ(fft->input_size(), c.shift);
    EXPECT_EQ(fft->output_size(), c.size);
    EXPECT_EQ(fft->describe(), "fft(" + std::to_string(c.size) + ")");
    EXPECT_FLOAT_EQ(fft->frame_shift(), 0.01f);
    const rows_t ref = reference(c.reference);
    const rows_t rows = push(*fft, c.signal, {c.signal.size()});
    expect_near_rows(rows, ref, ref.size());
    // Frames start every shift while a whole window remains.
    EXPECT_EQ(rows.size(), (c.signal.size() - c.window) / c.shift + 1);
  }
}

TEST_F(FftProc, OneSecondMakes98FramesAndKeepsTheRestPending) {
  auto fft = bind_fft("{}");
  ASSERT_TRUE(fft);
  std::vector<float> x = sorvik0_test::test_signal();
  x.resize(16000, 5.0f);
  EXPECT_EQ(push(*fft, x, {16000}).size(), 98u);
  EXPECT_FLOAT_EQ(fft->processed_time(), 0.98f);
  // 320 samples wait: 90 more complete the frame at 15680.
  EXPECT_EQ(push(*fft, std::vector<float>(89, 1.0f), {89}).size(), 0u);
  EXPECT_EQ(push(*fft, std::vector<float>(1, 1.0f), {1}).size(), 1u);
  EXPECT_FLOAT_EQ(fft->processed_time(), 0.99f);
}

TEST_F(FftProc, ChunksGiveTheRowsOfOnePassEachOnce) {
  auto fft = bind_fft("{}");
  ASSERT_TRUE(fft);
  const std::vector<float> x = sorvik0_test::test_signal();
  const rows_t whole = push(*fft, x, {x.size()});
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    ASSERT_EQ(fft->reset(), 0);
    EXPECT_EQ(fft->processed_time(), 0.0f);
    std::vector<std::size_t> per_call;
    const auto chunks = sorvik0_test::random_chunks(x.size(), seed, seed == 1 ? 160 : 700);
    const rows_t rows = push(*fft, x, chunks, &per_call);
    // Not every row since the reset again: a message carries its own rows.
    EXPECT_EQ(rows, whole);
    std::size_t most = 0;
    for (std::size_t n : per_call) most = std::max(most, n);
    EXPECT_LE(most, 700u / 160 + 1);
  }
  // Carry, pending samples and time start afresh after reset.
  ASSERT_EQ(fft->reset(), 0);
  EXPECT_EQ(push(*fft, x, {x.size()}), whole);
}

TEST_F(FftProc, PassesTheFlagsOnAndSilenceGivesZeros) {
  auto fft = bind_fft("{}");
  ASSERT_TRUE(fft);
  for (int flags : {sonaro::MSG_DATA, sonaro::MSG_NO_DATA, sonaro::MSG_END_EMPTY}) {
    auto out = fft->process(sample_msg(flags, std::vector<float>(100, 0.0f)));
    EXPECT_EQ(out->flags, flags);
  }
  auto out = fft->process(sample_msg(sonaro::MSG_END, std::vector<float>(700, 0.0f)));
  const rows_t& rows = sorvik0_test::rows_of(out);
  ASSERT_EQ(rows.size(), 4u);  // 1000 samples pending: frames at 0 ... 480
  for (const auto& r : rows) EXPECT_EQ(r, std::vector<float>(512, 0.0f));
  EXPECT_THROW(fft->process(std::make_shared<sonaro::feat16_msg_t>(0)), sonaro::incorrect_use_exception);
}

TEST_F(FftProc, RefusesSettingsItCannotRun) {
  const struct {
    const char* settings;
    const char* text;
  } refused[] = {
      // 48 kHz with the default window: 1230 samples would not fit 512 points.
      {R"({"rate": 48000})", "window_len 0.025625 gives a window of 1230 samples at rate 48000"},
      {R"({"fft_size": 500})", "fft_size 500 must be a power of two"},
      {R"({"window_len": "0.0001"})", "gives a window of 1 samples"},
      {R"({"rate": 50, "window_len": "1.0", "fft_size": 64})", "rate 50 gives a frame shift of no sample"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.settings);
    try {
      bind_fft(c.settings);
      ADD_FAILURE() << "accepted";
    } catch (const sonaro::incorrect_use_exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
    }
  }
  // Past the bounds every extractor declares, values are refused by their path.
  for (const auto& [settings, refusal] :
       {std::pair{R"({"fft_size": 1048576})", "\"processors/spec/fft_size\": \"1048576\" is outside 2 .. 65536"},
        std::pair{R"({"rate": 0})", "\"processors/spec/rate\": \"0\" is outside 1 .. 192000"}}) {
    try {
      bind_fft(settings);
      ADD_FAILURE() << settings << " accepted";
    } catch (const sonaro::runtime_exception& e) {
      EXPECT_EQ(std::string(e.what()), std::string(refusal) + ", what this processor can use");
    }
  }
  EXPECT_THROW(bind_fft(R"({"window_len": "abc"})"), sonaro::runtime_exception);
  EXPECT_THROW(bind_fft(R"({"freq_band": "[100,x]"})"), sonaro::runtime_exception);
  EXPECT_THROW(bind_fft(R"({"flags": "x"})"), sonaro::runtime_exception);
  // Keys without effect still parse; a pair of another size is ignored.
  auto fft = bind_fft(R"({"freq_band": "[1,2,3]", "flags": 7})");
  ASSERT_TRUE(fft);
  EXPECT_FLOAT_EQ(fft->settings().band_low, 133.33334f);
  EXPECT_EQ(fft->settings().flags, 7);
}

// ---------------------------------------------------------------- fbank

class FbankProc : public sorvik0_test::LegacyFrontendTest {
 protected:
  std::shared_ptr<sonaro::fbank_proc_t> bind_fbank(const std::string& mode, const std::string& root,
                                                   const std::string& settings = "{}", const char* type = "fbank") {
    load(config_with(R"({"mode": ")" + mode + R"(", "fb": {"type": ")" + type + R"("}})",
                     R"({"fb": )" + settings + "}", root));
    if (bind() != 0) return nullptr;
    auto fb = member<sonaro::fbank_proc_t>("fb");
    fb->reset();
    return fb;
  }
  // Pushes the chunks, one call each, then calls with empty messages until
  // a call hands out no row; every row handed out, in order.
  static rows_t drain(sonaro::proc_t& proc, const std::vector<float>& x, const std::vector<std::size_t>& chunks) {
    rows_t rows;
    std::size_t done = 0;
    auto take = [&](std::shared_ptr<sonaro::msg_t> out) {
      const rows_t& r = sorvik0_test::rows_of(out);
      EXPECT_LE(r.size(), 1u);
      rows.insert(rows.end(), r.begin(), r.end());
      return !r.empty();
    };
    for (std::size_t c : chunks) {
      take(proc.process(sample_msg(sonaro::MSG_DATA, {x.begin() + done, x.begin() + done + c})));
      done += c;
    }
    while (take(proc.process(sample_msg(sonaro::MSG_DATA, {})))) {
    }
    return rows;
  }
};

TEST_F(FbankProc, FileModeGivesTheReferenceRowsOnePerCall) {
  const std::vector<float> x = sorvik0_test::test_signal();
  const std::vector<float> x8 = sorvik0_test::every_second(x);
  const struct {
    const char* root;
    const char* settings;
    const char* type;
    const std::vector<float>& signal;
    const char* reference;
    int size;
  } cases[] = {
      {"", "{}", "fbank", x, "legacy_fbank_default.f32m", 40},
      // The lower pitch value becomes 78 (two periods in the window); on a
      // new processor the voicing value replaces the 40th mel value.
      {R"("pitch_range": "[60,400]", )", "{}", "mfcc", x, "legacy_fbank_voicing.f32m", 40},
      {R"("rate": 8000, "fft_size": 256, "freq_range": "[60,3800]", )", R"({"nflt": 23, "rnd_vtln": "[0.9,0.9]"})",
       "fbank", x8, "legacy_fbank_warp_8k.f32m", 23},
      // Corners closer than a bin: widened filters, and filters whose three
      // corners meet (value 0, not NaN).
      {R"("freq_range": [100, 600], )", R"({"nflt": 30})", "fbank", x, "legacy_fbank_narrow.f32m", 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reference);
    auto fb = bind_fbank("FILE", c.root, c.settings, c.type);
    ASSERT_TRUE(fb);
    EXPECT_EQ(fb->output_size(), c.size);
    EXPECT_EQ(fb->describe(), "feat(" + std::to_string(c.size) + ")");
    EXPECT_EQ(fb->input_size(), c.signal.size() == x.size() ? 160 : 80);
    // The first call frames everything (the last frames zero-padded) and
    // hands out the first row.
    auto first = fb->process(sample_msg(sonaro::MSG_END, c.signal));
    EXPECT_EQ(first->flags, sonaro::MSG_END);
    const rows_t ref = reference(c.reference);
    EXPECT_EQ(fb->stored_rows(), static_cast<int>(ref.size()));
    EXPECT_EQ(fb->read_position(), 1);
    rows_t rows = sorvik0_test::rows_of(first);
    const rows_t rest = drain(*fb, {}, {});
    rows.insert(rows.end(), rest.begin(), rest.end());
    expect_near_rows(rows, ref, ref.size());
  }
  // 16000 samples in FILE mode: frames at 0, 160, ... 15840.
  auto fb = bind_fbank("FILE", "");
  ASSERT_TRUE(fb);
  fb->process(sample_msg(sonaro::MSG_END, std::vector<float>(16000, 3.0f)));
  EXPECT_EQ(fb->stored_rows(), 100);
}

// A file's blocks or a stream's pushes in FILE mode give the rows of the
// whole input: only the message that ends it zero-pads the last frames.
TEST_F(FbankProc, FileModeChunksGiveTheRowsOfTheWholeInput) {
  const std::vector<float> x = sorvik0_test::test_signal();
  const rows_t ref = reference("legacy_fbank_default.f32m");
  const rows_t whole = [&] {
    auto fb = bind_fbank("FILE", "");
    rows_t rows = sorvik0_test::rows_of(fb->process(sample_msg(sonaro::MSG_END, x)));
    const rows_t& rest = sorvik0_test::rows_of(fb->process(sample_msg(sonaro::MSG_END_EMPTY, {})));
    rows.insert(rows.end(), rest.begin(), rest.end());
    return rows;
  }();
  for (unsigned seed : {4u, 5u, 6u}) {
    SCOPED_TRACE(seed);
    auto fb = bind_fbank("FILE", "");
    ASSERT_TRUE(fb);
    rows_t rows;
    const auto take = [&](int flags, std::vector<float> samples) {
      const rows_t& r = sorvik0_test::rows_of(fb->process(sample_msg(flags, std::move(samples))));
      rows.insert(rows.end(), r.begin(), r.end());
    };
    std::size_t done = 0;
    for (std::size_t c : sorvik0_test::random_chunks(x.size(), seed, 600)) {
      take(sonaro::MSG_DATA, {x.begin() + done, x.begin() + done + c});
      take(sonaro::MSG_NO_DATA, {});
      done += c;
    }
    take(sonaro::MSG_END_EMPTY, {});
    expect_near_rows(rows, ref, ref.size());
    EXPECT_EQ(rows, whole);
  }
}

TEST_F(FbankProc, AMessageThatStopsThePullTakesEveryWaitingRow) {
  // The recogniser pulls until a message says no more data for now (or the
  // end): rows still waiting then would come late, or, at the end, never.
  const std::vector<float> x = sorvik0_test::test_signal();
  const rows_t ref = reference("legacy_fbank_default.f32m");
  auto file = bind_fbank("FILE", "");
  ASSERT_TRUE(file);
  // Seconds between rows, for the decoder's times (the sample source has none).
  EXPECT_FLOAT_EQ(file->frame_shift(), 0.01f);
  rows_t rows = sorvik0_test::rows_of(file->process(sample_msg(sonaro::MSG_END, x)));
  ASSERT_EQ(rows.size(), 1u);
  auto last = file->process(sample_msg(sonaro::MSG_END_EMPTY, {}));
  EXPECT_EQ(last->flags, sonaro::MSG_END_EMPTY);
  const rows_t& rest = sorvik0_test::rows_of(last);
  rows.insert(rows.end(), rest.begin(), rest.end());
  expect_near_rows(rows, ref, ref.size());
  EXPECT_EQ(file->read_position(), file->stored_rows());

  // A stream's push: one row with the data, the rest with the message that
  // ends the pull; the stream's rows arrive whole and in order.
  const rows_t whole = [&] {
    auto fb = bind_fbank("STREAMER", "");
    return drain(*fb, x, {x.size()});
  }();
  auto fb = bind_fbank("STREAMER", "");
  ASSERT_TRUE(fb);
  rows_t streamed;
  for (std::size_t done = 0; done < x.size(); done += 1600) {
    const std::vector<float> chunk(x.begin() + done, x.begin() + std::min(x.size(), done + 1600));
    const rows_t& first = sorvik0_test::rows_of(fb->process(sample_msg(sonaro::MSG_DATA, chunk)));
    EXPECT_LE(first.size(), 1u);
    streamed.insert(streamed.end(), first.begin(), first.end());
    const rows_t& later = sorvik0_test::rows_of(fb->process(sample_msg(sonaro::MSG_NO_DATA, {})));
    streamed.insert(streamed.end(), later.begin(), later.end());
    EXPECT_EQ(fb->read_position(), fb->stored_rows()) << done;
  }
  EXPECT_EQ(streamed, whole);
}

TEST_F(FbankProc, StreamingModesFrameWholeWindowsWhateverTheChunks) {
  const std::vector<float> x = sorvik0_test::test_signal();
  const rows_t ref = reference("legacy_fbank_default.f32m");
  for (const char* mode : {"STREAM", "VAD", "SW_STREAMER"}) {
    SCOPED_TRACE(mode);
    auto fb = bind_fbank(mode, "");
    ASSERT_TRUE(fb);
    const rows_t whole = drain(*fb, x, {x.size()});
    // Whole windows only: frames at 0 ... 7520 (the reference's first 48 rows).
    expect_near_rows(whole, ref, 48);
    for (unsigned seed : {4u, 5u}) {
      fb->reset();
      EXPECT_EQ(drain(*fb, x, sorvik0_test::random_chunks(x.size(), seed, 600)), whole) << seed;
    }
  }
  // 1000 samples: frames at 0 ... 480; 360 samples stay for a later window.
  auto fb = bind_fbank("STREAM", "");
  ASSERT_TRUE(fb);
  fb->process(sample_msg(sonaro::MSG_DATA, std::vector<float>(1000, 2.0f)));
  EXPECT_EQ(fb->stored_rows(), 4);
  fb->process(sample_msg(sonaro::MSG_DATA, std::vector<float>(49, 2.0f)));
  EXPECT_EQ(fb->stored_rows(), 4);
  fb->process(sample_msg(sonaro::MSG_DATA, std::vector<float>(1, 2.0f)));
  EXPECT_EQ(fb->stored_rows(), 5);
}

TEST_F(FbankProc, TrimmingKeepsEveryRowNotHandedOut) {
  // 1001 frames in one call: 1001 rows stored, one handed out.
  std::vector<float> x = sorvik0_test::test_signal();
  x.resize(160 * 1000 + 410);
  for (std::size_t i = 8037; i < x.size(); ++i) x[i] = x[i % 8037];
  auto file = bind_fbank("FILE", "");
  ASSERT_TRUE(file);
  const rows_t all = drain(*file, x, {x.size()});
  auto fb = bind_fbank("STREAM", "");
  ASSERT_TRUE(fb);
  rows_t rows = sorvik0_test::rows_of(fb->process(sample_msg(sonaro::MSG_DATA, x)));
  // More than 1000 stored: only the row handed out may go.
  EXPECT_EQ(fb->stored_rows(), 1000);
  EXPECT_EQ(fb->read_position(), 0);
  for (int i = 1; i < 1001; ++i) {
    const rows_t& r = sorvik0_test::rows_of(fb->process(sample_msg(sonaro::MSG_DATA, {})));
    ASSERT_EQ(r.size(), 1u) << i;
    rows.push_back(r[0]);
    EXPECT_EQ(fb->stored_rows() - fb->read_position(), 1000 - i);
  }
  EXPECT_TRUE(sorvik0_test::rows_of(fb->process(sample_msg(sonaro::MSG_DATA, {}))).empty());
  ASSERT_EQ(rows.size(), 1001u);
  EXPECT_EQ(rows, rows_t(all.begin(), all.begin() + 1001));

  // Once more than 1000 rows are stored, at most 500 handed-out rows go.
  fb->reset();
  fb->process(sample_msg(sonaro::MSG_DATA, std::vector<float>(x.begin(), x.begin() + 160 * 700 + 410)));
  for (int i = 1; i < 600; ++i) fb->process(sample_msg(sonaro::MSG_DATA, {}));
  EXPECT_EQ(fb->read_position(), 600);
  fb->process(sample_msg(sonaro::MSG_DATA, std::vector<float>(x.begin() + 160 * 701 + 250, x.end())));
  EXPECT_EQ(fb->stored_rows(), 1001 - 500);
  EXPECT_EQ(fb->read_position(), 601 - 500);
}

TEST_F(FbankProc, WarpFactorIsOneDrawPerInit) {
  // lower + (upper - lower) ((r mod 1024) 2^-10) for one draw r of rand().
  std::vector<float> range;
  for (int k = 0; k < 1024; ++k) range.push_back(0.9f + (1.1f - 0.9f) * (static_cast<float>(k) * (1.0f / 1024.0f)));
  std::srand(47);
  auto fb = bind_fbank("FILE", "", R"({"rnd_vtln": "[0.9,1.1]"})");
  ASSERT_TRUE(fb);
  const float warp = fb->settings().warp;
  EXPECT_NE(std::find(range.begin(), range.end(), warp), range.end()) << warp;
  fb->reset();
  EXPECT_EQ(fb->settings().warp, warp);
  std::srand(47);
  EXPECT_EQ(bind_fbank("FILE", "", R"({"rnd_vtln": "[0.9,1.1]"})")->settings().warp, warp);
  auto plain = bind_fbank("FILE", "", R"({"rnd_vtln": "[0,1.1]"})");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->settings().warp, 1.0f);
}

TEST_F(FbankProc, ASecondInitAfterVoicingLeavesTheLastColumnToIt) {
  load(config_with(R"({"fb": {"type": "fbank"}})", "{}", R"("pitch_range": "[60,400]", )"));
  auto fb = std::make_shared<sonaro::fbank_proc_t>(model_);
  ASSERT_TRUE(fb->init("processors/fb/", {"p", "base", "base"}));
  EXPECT_EQ(fb->settings().mel_filters, 40);
  EXPECT_EQ(fb->settings().pitch_low, 78);
  ASSERT_TRUE(fb->init("processors/fb/", {"p", "base", "base"}));
  EXPECT_EQ(fb->settings().mel_filters, 39);
  EXPECT_EQ(fb->output_size(), 40);
  fb->reset();
  // A silent frame: every mel value 0, and the voicing value 0.
  const rows_t& rows = sorvik0_test::rows_of(fb->process(sample_msg(sonaro::MSG_END, std::vector<float>(800, 0.0f))));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], std::vector<float>(40, 0.0f));
}

TEST_F(FbankProc, RefusesSettingsItCannotRun) {
  const struct {
    const char* root;
    const char* settings;
    const char* text;
  } refused[] = {
      {R"("rate": 48000, )", "{}", "gives a window of 1230 samples at rate 48000"},
      {R"("fft_size": 300, )", "{}", "fft_size 300 must be a power of two"},
      {R"("freq_range": "[7000,100]", )", "{}", "freq_range [7000,100] must be two increasing frequencies"},
      {R"("pitch_range": "[60,0]", )", "{}", "pitch_range upper value 0 must be positive"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.text);
    try {
      bind_fbank("FILE", c.root, c.settings);
      ADD_FAILURE() << "accepted";
    } catch (const sonaro::incorrect_use_exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(bind_fbank("FILE", "", R"({"gain": "loud"})"), sonaro::runtime_exception);
  EXPECT_THROW(bind_fbank("FILE", R"("pitch_range": "[x,400]", )"), std::invalid_argument);
  // Counts outside their declared ranges are refused by their key.
  for (const char* nflt : {"0", "99999999999"}) {
    try {
      bind_fbank("FILE", "", std::string(R"({"nflt": ")") + nflt + "\"}");
      ADD_FAILURE() << nflt << " accepted";
    } catch (const sonaro::runtime_exception& e) {
      EXPECT_EQ(std::string(e.what()), std::string("\"processors/fb/nflt\": \"") + nflt +
                                           "\" is outside 1 .. 513, what this processor can use");
    }
  }
  // Each element of a pair against its range, named as written (a text the
  // float reader cannot take keeps the reader's message); the warp
  // range's off form ([0, anything]) and a list of three stay accepted.
  const struct {
    const char* root;
    const char* settings;
    const char* refusal;
  } pairs[] = {
      {"", R"({"rnd_vtln": "[-2,-2]"})", R"("processors/fb/rnd_vtln": "-2" is outside 0.5 .. 2)"},
      {"", R"({"rnd_vtln": "[0.9,1e30]"})", "Cannot convert string to float: val - '1e30'"},
      {"", R"({"rnd_vtln": "[0.9,100000000000000000000000000000]"})",
       R"("processors/fb/rnd_vtln": "100000000000000000000000000000" is outside 0.5 .. 2)"},
      {R"("freq_range": "[-100,3800]", )", "{}", R"("freq_range": "-100" is outside 0 .. 96000)"},
      {R"("freq_range": [60, 100000], )", "{}", R"("freq_range": "100000" is outside 0 .. 96000)"},
      {R"("pitch_range": "[60,3000000000]", )", "{}", R"("pitch_range": "3000000000" is outside 0 .. 96000)"},
      {R"("pitch_range": "[-5,400]", )", "{}", R"("pitch_range": "-5" is outside 0 .. 96000)"},
      {R"("pitch_range": "[60,400.5]", )", "{}", R"("pitch_range": "400.5" is not an integer in 0 .. 96000)"},
  };
  for (const auto& c : pairs) {
    SCOPED_TRACE(c.refusal);
    try {
      bind_fbank("FILE", c.root, c.settings);
      ADD_FAILURE() << "accepted";
    } catch (const sonaro::runtime_exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(bind_fbank("FILE", "", R"({"rnd_vtln": "[0,30]"})")->settings().warp, 1.0f);
  EXPECT_EQ(bind_fbank("FILE", R"("freq_range": "[1,2,3]", )")->settings().band_low, 133.33334f);
}

}  // namespace
