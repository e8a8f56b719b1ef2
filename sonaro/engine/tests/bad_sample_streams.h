#pragma once
// Streams with samples no sound source gives (NaN, infinities, 1e30) pushed
// through an engine over a committed model, next to the same stream as the
// engine must hear it (such a sample as 0, a finite one clipped to the
// 16-bit range): the two must give the same final results, and every push
// must succeed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sonaro/core/log.h"
#include "sonaro/core/tests/wav_samples.h"
#include "sonaro/engine/create_asr_engine.h"
#include "sonaro/engine/engine_status.h"

namespace sonaro::testing {

class final_texts_client_t : public sonaro_sdk::client_notifier_t {
 public:
  void notify(int, int, std::vector<sonaro_sdk::asr_result_t>& results) override {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& r : results) {
      if (r.final) finals_.push_back(r.hypotheses.empty() ? "" : r.hypotheses.front().text);
    }
  }
  std::vector<std::string> finals() {
    std::lock_guard<std::mutex> lock(mutex_);
    return finals_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> finals_;
};

struct bad_samples_t {
  const char* name;
  float value;    // what is pushed
  float heard;    // what the engine must take it for
  std::size_t at;  // first position, in samples of the stream
  std::size_t every;  // then every so many samples; 0: once
};

inline constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInf = std::numeric_limits<float>::infinity();

// Two recordings with a second of silence between them (16 kHz).
inline std::vector<float> two_utterances(const std::string& first, const std::string& second) {
  std::vector<float> audio = wav_samples(first);
  audio.resize(audio.size() + 16000, 0.0f);
  const std::vector<float> more = wav_samples(second);
  audio.insert(audio.end(), more.begin(), more.end());
  return audio;
}

// `audio` with the case's samples set to `value`.
inline std::vector<float> with_samples(std::vector<float> audio, const bad_samples_t& c, float value) {
  for (std::size_t i = c.at; i < audio.size(); i += c.every) {
    audio[i] = value;
    if (c.every == 0) break;
  }
  return audio;
}

// The final texts of `audio` pushed in 0.1 s buffers into a stream of
// `pipeline`; every push and the end must succeed.
inline std::vector<std::string> stream_finals(int engine_kind, const std::string& archive,
                                              const std::string& pipeline, const std::vector<float>& audio,
                                              const std::string& label) {
  log_t::instance().level = 0;
  auto client = std::make_shared<final_texts_client_t>();
  auto engine = sonaro_sdk::create_asr_engine(engine_kind);
  EXPECT_EQ(engine->initialize(archive, 1, client), sonaro_sdk::ENGINE_OK) << label;
  int id = 0;
  sonaro_sdk::request_t request{{"pipeline_name", pipeline}};
  EXPECT_EQ(engine->create_stream_task(&id, request), sonaro_sdk::ENGINE_OK) << label;
  constexpr std::size_t kChunk = 1600;
  for (std::size_t at = 0; at < audio.size(); at += kChunk) {
    const std::vector<float> chunk(audio.begin() + static_cast<std::ptrdiff_t>(at),
                                   audio.begin() + static_cast<std::ptrdiff_t>(std::min(at + kChunk, audio.size())));
    EXPECT_EQ(engine->push_buffer(id, chunk), sonaro_sdk::ENGINE_OK) << label << " at " << at;
  }
  EXPECT_EQ(engine->wait_task(id), sonaro_sdk::ENGINE_OK) << label;
  EXPECT_EQ(engine->end_stream(id, false), sonaro_sdk::ENGINE_OK) << label;
  engine->release();
  log_t::instance().level = 2;
  return client->finals();
}

// Every case against its stream as heard; the clean stream must give words.
inline void expect_bad_samples_heard_as_mended(int engine_kind, const std::string& archive,
                                               const std::string& pipeline, const std::vector<float>& audio,
                                               const std::vector<bad_samples_t>& cases) {
  const std::vector<std::string> clean = stream_finals(engine_kind, archive, pipeline, audio, pipeline + " clean");
  std::string words;
  for (const std::string& text : clean) words += text;
  ASSERT_FALSE(words.empty()) << pipeline;
  for (const bad_samples_t& c : cases) {
    const std::string label = pipeline + " " + c.name;
    const auto heard = stream_finals(engine_kind, archive, pipeline, with_samples(audio, c, c.heard), label + " heard");
    const auto pushed = stream_finals(engine_kind, archive, pipeline, with_samples(audio, c, c.value), label);
    EXPECT_EQ(pushed, heard) << label;
  }
}

}  // namespace sonaro::testing
