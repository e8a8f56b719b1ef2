#pragma once
// File tasks and streams on a bundled model as a platform runs them, for
// the tests of both generations: a copy of the model repacked with the zarc
// tool so that its pcm processor reads a given number of frames at a time, a
// recording made of bundled test recordings with pauses, and what a task
// gave through the engine's client notifier.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "sonaro/core/log.h"
#include "sonaro/core/tests/wav_samples.h"
#include "sonaro/core/tests/zarc_test_support.h"
#include "sonaro/engine/create_asr_engine.h"
#include "sonaro/engine/engine_status.h"

namespace sonaro::testing {

inline const std::string kBundledRecordings = std::string(SONARO_SOURCE_DIR) + "/models/numbers-ru/test/";
constexpr int kBundledRate = 16000;

struct heard_word_t {
  std::string text;
  float start = 0.0f;
  float end = 0.0f;
  bool operator==(const heard_word_t&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const heard_word_t& w) {
  return out << w.text << ' ' << w.start << '-' << w.end;
}

// What a task gave: its final results (their best hypotheses' words, in
// order) and the client code of every notification.
struct heard_t {
  int finals = 0;
  std::vector<heard_word_t> words;
  std::vector<int> codes;

  std::string text() const {
    std::string t;
    for (const heard_word_t& w : words) t += (t.empty() ? "" : " ") + w.text;
    return t;
  }
};

class heard_client_t : public sonaro_sdk::client_notifier_t {
 public:
  void notify(int task, int code, std::vector<sonaro_sdk::asr_result_t>& results) override {
    std::lock_guard<std::mutex> lock(mutex_);
    heard_t& h = heard_[task];
    h.codes.push_back(code);
    for (const sonaro_sdk::asr_result_t& r : results) {
      if (!r.final) continue;
      ++h.finals;
      if (r.hypotheses.empty()) continue;
      for (const auto& w : r.hypotheses.front().words) h.words.push_back({w.word, w.start, w.end});
    }
  }
  heard_t of(int task) {
    std::lock_guard<std::mutex> lock(mutex_);
    return heard_[task];
  }

 private:
  std::mutex mutex_;
  std::map<int, heard_t> heard_;
};

// A copy of the bundled `archive`, at `copy` in the working directory, whose
// pcm processor reads `frames` frames at a time; empty when that fails.
inline std::string repack_with_block(const std::string& archive, const std::string& copy, int frames) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::current_path() / (copy + ".src");
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string list = (fs::current_path() / (copy + ".list")).string();
  if (run_zarc({"list", archive}, list) != 0) return {};
  std::ifstream names(list);
  for (std::string name; std::getline(names, name);) {
    if (name.empty() || name.back() == '/') continue;
    fs::create_directories((dir / name).parent_path());
    if (run_zarc({"cat", archive, name}, (dir / name).string()) != 0) return {};
  }
  std::string config = read_whole_file(dir / "config.json");
  const std::string plain = "\"pcm\": {}";
  const std::size_t at = config.find(plain);
  if (at == std::string::npos || config.find(plain, at + 1) != std::string::npos) return {};
  config.replace(at, plain.size(), "\"pcm\": {\"size\": " + std::to_string(frames) + "}");
  write_file(dir / "config.json", config);
  const std::string path = (fs::current_path() / copy).string();
  fs::remove(path);
  if (run_zarc({"pack", path, dir.string()}) != 0) return {};
  return path;
}

// A 16 kHz mono 16-bit WAV file of `samples` (16-bit range).
inline std::string mono16_wav(const std::vector<float>& samples) {
  const auto le = [](std::string& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  const auto data = static_cast<uint32_t>(2 * samples.size());
  std::string out = "RIFF";
  le(out, 36 + data, 4);
  out += "WAVEfmt ";
  for (const uint32_t v : {16u, 1u | (1u << 16), uint32_t{kBundledRate}, 2u * kBundledRate, 2u | (16u << 16)}) le(out, v, 4);
  out += "data";
  le(out, data, 4);
  for (const float x : samples) le(out, static_cast<uint16_t>(static_cast<int16_t>(x)), 2);
  return out;
}

struct recording_t {
  std::string wav;             // written in the working directory
  std::vector<float> samples;  // the same, 16-bit range
  std::string text;            // its transcripts, joined
};

// The first `count` bundled recordings in the order of their transcripts,
// 1, 2 and 3 s of silence between them in turn, as `name`.
inline recording_t joined_recordings(std::size_t count, const std::string& name) {
  recording_t r;
  std::ifstream list(kBundledRecordings + "transcripts.tsv");
  std::size_t n = 0;
  for (std::string line; n < count && std::getline(list, line);) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    if (n > 0) r.samples.resize(r.samples.size() + (n - 1) % 3 * kBundledRate + kBundledRate, 0.0f);
    const std::vector<float> s = wav_samples(kBundledRecordings + line.substr(0, tab) + ".wav");
    r.samples.insert(r.samples.end(), s.begin(), s.end());
    r.text += (r.text.empty() ? "" : " ") + line.substr(tab + 1);
    ++n;
  }
  r.wav = (std::filesystem::current_path() / name).string();
  write_file(r.wav, mono16_wav(r.samples));
  return r;
}

// An engine of `kind` with one worker over `archive`, reporting to `client`.
inline std::shared_ptr<sonaro_sdk::asr_engine_t> bundled_engine(int kind, const std::string& archive,
                                                                std::shared_ptr<heard_client_t> client) {
  auto engine = sonaro_sdk::create_asr_engine(kind);
  if (!engine || engine->initialize(archive, 1, std::move(client)) != sonaro_sdk::ENGINE_OK) return nullptr;
  return engine;
}

// `run` on an engine of every kind (1 to 4) over `archive`, each with its
// own client.
template <class Run>
void for_each_engine_kind(const std::string& archive, Run run) {
  for (int kind : {1, 2, 3, 4}) {
    SCOPED_TRACE("engine kind " + std::to_string(kind));
    auto client = std::make_shared<heard_client_t>();
    auto engine = bundled_engine(kind, archive, client);
    ASSERT_TRUE(engine) << archive;
    run(*engine, *client);
  }
}

// The engine log quiet for the guard's life.
struct quiet_engine_log_t {
  quiet_engine_log_t() { log_t::instance().level = 0; }
  ~quiet_engine_log_t() { log_t::instance().level = 2; }
};

// A file task recognised and waited for; its status is reported as a test
// failure. Answers the task's identifier.
inline int recognised_file(sonaro_sdk::asr_engine_t& engine, const std::string& pipeline, const std::string& wav) {
  sonaro_sdk::request_t request{{"pipeline_name", pipeline}};
  int id = 0;
  EXPECT_EQ(engine.recognize_file(&id, wav, request), sonaro_sdk::ENGINE_OK) << wav;
  EXPECT_EQ(engine.wait_task(id), sonaro_sdk::ENGINE_OK) << wav;
  return id;
}

// A stream of `samples` pushed `chunk` at a time (all at once for 0) and
// ended. Answers the task's identifier.
inline int recognised_stream(sonaro_sdk::asr_engine_t& engine, const std::string& pipeline,
                             const std::vector<float>& samples, std::size_t chunk) {
  sonaro_sdk::request_t request{{"pipeline_name", pipeline}};
  int id = 0;
  EXPECT_EQ(engine.create_stream_task(&id, request), sonaro_sdk::ENGINE_OK);
  if (chunk == 0) chunk = std::max<std::size_t>(samples.size(), 1);
  std::vector<float> buffer;
  for (std::size_t at = 0; at < samples.size(); at += chunk) {
    buffer.assign(samples.begin() + static_cast<std::ptrdiff_t>(at),
                  samples.begin() + static_cast<std::ptrdiff_t>(std::min(samples.size(), at + chunk)));
    const int32_t status = engine.push_buffer(id, buffer);
    if (status != sonaro_sdk::ENGINE_OK) {
      ADD_FAILURE() << "push_buffer at sample " << at << ": " << status;
      break;
    }
  }
  EXPECT_EQ(engine.end_stream(id, false), sonaro_sdk::ENGINE_OK);
  return id;
}

// The same audio as one whole buffer (one final pass) on an engine of the
// component's kind over `archive`.
inline heard_t heard_as_one_buffer(const std::string& archive, const std::string& pipeline,
                                   const std::vector<float>& samples) {
  auto client = std::make_shared<heard_client_t>();
  auto engine = bundled_engine(4, archive, client);
  if (!engine) {
    ADD_FAILURE() << archive << " does not initialise";
    return {};
  }
  sonaro_sdk::request_t request{{"pipeline_name", pipeline}};
  int id = 0;
  EXPECT_EQ(engine->recognize_buffer(&id, samples, request), sonaro_sdk::ENGINE_OK);
  EXPECT_EQ(engine->wait_task(id), sonaro_sdk::ENGINE_OK);
  return client->of(id);
}

// A file task longer than the block of `frames` its pcm processor reads, on
// every engine kind: the whole text, one final, the words and times of the
// same audio as one buffer, and the worker free for the next file task.
inline void expect_long_file_recognised_whole(const std::string& archive, const std::string& pipeline, int frames) {
  const std::string blocked = repack_with_block(archive, "block" + std::to_string(frames) + ".zarc", frames);
  ASSERT_FALSE(blocked.empty()) << archive;
  const recording_t longer = joined_recordings(4, "four.wav");
  const recording_t next = joined_recordings(1, "one.wav");
  ASSERT_GT(next.samples.size(), static_cast<std::size_t>(kBundledRate));
  const heard_t whole = heard_as_one_buffer(archive, pipeline, longer.samples);
  ASSERT_EQ(whole.text(), longer.text);
  for_each_engine_kind(blocked, [&](sonaro_sdk::asr_engine_t& engine, heard_client_t& client) {
    for (const recording_t* r : {&longer, &next}) {
      const heard_t file = client.of(recognised_file(engine, pipeline, r->wav));
      EXPECT_EQ(file.text(), r->text) << r->wav;
      EXPECT_EQ(file.finals, 1) << r->wav;
      // The final's code 0 says the worker is free again.
      ASSERT_FALSE(file.codes.empty()) << r->wav;
      EXPECT_EQ(file.codes.back(), 0) << r->wav;
      if (r == &longer) {
        EXPECT_EQ(file.words, whole.words);
      }
    }
  });
}

struct block_case_t {
  const char* pipeline;
  int frames;  // the pcm processor's block
};

inline void expect_long_files_recognised_whole(const std::string& archive, const std::vector<block_case_t>& cases) {
  for (const block_case_t& c : cases) {
    SCOPED_TRACE(std::string(c.pipeline) + ", blocks of " + std::to_string(c.frames));
    expect_long_file_recognised_whole(archive, c.pipeline, c.frames);
  }
}

// A stream on a FILE-mode pipeline pushed in 1, 5, 10 and 100 ms chunks, on
// every engine kind: the words and times of the same audio as one buffer.
inline void expect_chunks_heard_as_one_buffer(const std::string& archive, const std::string& pipeline) {
  const recording_t r = joined_recordings(2, "two.wav");
  const heard_t whole = heard_as_one_buffer(archive, pipeline, r.samples);
  ASSERT_EQ(whole.text(), r.text);
  for_each_engine_kind(archive, [&](sonaro_sdk::asr_engine_t& engine, heard_client_t& client) {
    for (std::size_t ms : {1u, 5u, 10u, 100u}) {
      const heard_t heard = client.of(recognised_stream(engine, pipeline, r.samples, ms * kBundledRate / 1000));
      EXPECT_EQ(heard.words, whole.words) << ms << " ms";
      EXPECT_EQ(heard.finals, 1) << ms << " ms";
    }
  });
}

}  // namespace sonaro::testing
