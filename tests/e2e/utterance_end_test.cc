// Utterances ended by the neural voice activity processor, end to end: the
// archive's "vad_pipeline" (the network tools/asr_model/vad_net.py trained)
// gives a final result as each utterance of a long stream ends, while the
// stream goes on. The streams are built here from the committed test
// recordings (models/numbers-ru/test, tools/asr_model/make_archive.py) and
// the committed noise (models/numbers-ru/noise, made with sox by
// vad_net.py); platform-host runs them --paced, so each result line says how
// much of the stream had been pushed when it came.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "recognition_harness.h"

namespace utterance_end {
namespace {

using json = nlohmann::ordered_json;

const std::string kHost = PLATFORM_HOST_PATH;
const std::string kComponent = SORVIK1_LIBRARY_PATH;
const std::string kArchive = std::string(SONARO_SOURCE_DIR) + "/models/numbers-ru/numbers.zarc";
const std::string kTestDir = std::string(SONARO_SOURCE_DIR) + "/models/numbers-ru/test";
const std::string kNoiseDir = std::string(SONARO_SOURCE_DIR) + "/models/numbers-ru/noise";
constexpr double kRate = 16000.0;

using e2e::wav_samples;

enum class Pause { kSilence, kHiss, kHum };

struct Placed {
  std::string text;
  double start = 0;  // seconds in the stream
  double end = 0;
};

class StreamBuilder {
 public:
  StreamBuilder() : hiss_(wav_samples(kNoiseDir + "/hiss.wav")), hum_(wav_samples(kNoiseDir + "/hum.wav")) {}

  void pause(double seconds, Pause kind) {
    const auto n = static_cast<std::size_t>(seconds * kRate);
    const std::vector<std::int16_t>* noise = kind == Pause::kHiss ? &hiss_ : kind == Pause::kHum ? &hum_ : nullptr;
    for (std::size_t i = 0; i < n; ++i) samples.push_back(noise ? (*noise)[i % noise->size()] : 0);
  }
  void recording(const std::string& id, const std::string& text) {
    const std::vector<std::int16_t> s = wav_samples(kTestDir + "/" + id + ".wav");
    placed.push_back({text, seconds(), 0});
    samples.insert(samples.end(), s.begin(), s.end());
    placed.back().end = seconds();
  }
  double seconds() const { return static_cast<double>(samples.size()) / kRate; }

  std::vector<std::int16_t> samples;
  std::vector<Placed> placed;

 private:
  std::vector<std::int16_t> hiss_;
  std::vector<std::int16_t> hum_;
};

std::vector<std::pair<std::string, std::string>> transcripts() {
  std::vector<std::pair<std::string, std::string>> rows;
  std::ifstream in(kTestDir + "/transcripts.tsv");
  for (std::string line; std::getline(in, line);) {
    const auto tab = line.find('\t');
    if (tab != std::string::npos) rows.emplace_back(line.substr(0, tab), line.substr(tab + 1));
  }
  return rows;
}

std::vector<json> host_lines(const std::string& wav) {
  const e2e::HostRun r = e2e::run_recognize(
      kHost, kComponent,
      R"(--paced --params '{"pipeline_name": "vad_pipeline", "lm_model": "base"}' --model )" + kArchive + " " + wav);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<json> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(json::parse(line));
  }
  return lines;
}

class UtteranceEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kHost.empty() || kComponent.empty()) GTEST_SKIP() << "platform-host or libsorvik1.so is not part of this build";
  }
};

// Ten recordings (pairs and triples of numbers) joined by pauses of 1 to
// 2 s, some of silence, some of hiss or hum, the stream made up to 60 s with
// a pause: ten final results, in order, each with its transcript (word error
// rate at most 5 % over them), each reported while the stream is at most 1 s
// past its utterance's end, with word times inside the utterance.
TEST_F(UtteranceEnd, EachUtteranceGetsItsFinalResultAsItEnds) {
  const auto rows = transcripts();
  ASSERT_EQ(rows.size(), 20u);
  const double pauses[] = {1.0, 1.5, 2.0, 1.2, 1.8, 1.4, 1.6, 2.0, 1.0, 1.7};
  const Pause kinds[] = {Pause::kSilence, Pause::kHiss, Pause::kSilence, Pause::kHum, Pause::kHiss,
                         Pause::kSilence, Pause::kHum,  Pause::kSilence, Pause::kHiss, Pause::kHum};
  StreamBuilder stream;
  for (int i = 0; i < 10; ++i) {
    stream.pause(pauses[i], kinds[i]);
    const auto& [id, text] = rows[10 + i];
    stream.recording(id, text);
  }
  stream.pause(1.0, Pause::kHiss);
  stream.pause(60.0 - stream.seconds(), Pause::kSilence);
  ASSERT_NEAR(stream.seconds(), 60.0, 0.01);
  e2e::write_wav16("stream.wav", stream.samples);

  std::vector<json> finals;
  for (const json& line : host_lines("stream.wav")) {
    if (line.at("final").get<bool>() && !line.at("hypotheses").empty()) finals.push_back(line);
  }
  ASSERT_EQ(finals.size(), stream.placed.size());
  std::size_t errors = 0;
  std::size_t words = 0;
  for (std::size_t i = 0; i < finals.size(); ++i) {
    const Placed& u = stream.placed[i];
    const json& best = finals[i].at("hypotheses")[0];
    const std::string text = best.at("text").get<std::string>();
    const auto ref = e2e::split_words(u.text);
    const std::size_t e = e2e::edit_distance(ref, e2e::split_words(text));
    if (e != 0) std::cout << "utterance " << i << ": '" << text << "' for '" << u.text << "'\n";
    errors += e;
    words += ref.size();
    const double pushed = finals[i].at("pushed").get<double>();
    std::cout << "utterance " << i << " " << u.start << ".." << u.end << " s: final at " << pushed << " s\n";
    EXPECT_GT(pushed, u.start) << i;
    EXPECT_LE(pushed, u.end + 1.0) << i << ": reported at " << pushed << " s, the utterance ended at " << u.end;
    ASSERT_FALSE(best.at("words").empty()) << i;
    EXPECT_GE(best.at("words").front().at("start").get<double>(), u.start - 0.5) << i;
    EXPECT_LE(best.at("words").back().at("end").get<double>(), u.end + 0.5) << i;
  }
  const double wer = 100.0 * static_cast<double>(errors) / static_cast<double>(words);
  std::cout << "word error rate " << wer << " % (" << errors << " errors in " << words << " words)\n";
  EXPECT_LE(wer, 5.0);
}

// Streams without speech: no line carries a word, partial or final.
TEST_F(UtteranceEnd, SilenceAndNoiseGiveNoWords) {
  const struct {
    const char* name;
    std::vector<std::pair<double, Pause>> parts;
  } cases[] = {
      {"silence.wav", {{10.0, Pause::kSilence}}},
      {"noise.wav", {{2.0, Pause::kHiss}, {2.0, Pause::kHum}, {1.0, Pause::kSilence}, {2.0, Pause::kHiss},
                     {2.0, Pause::kHum}, {1.0, Pause::kHiss}}},
  };
  for (const auto& c : cases) {
    StreamBuilder stream;
    for (const auto& [seconds, kind] : c.parts) stream.pause(seconds, kind);
    e2e::write_wav16(c.name, stream.samples);
    const std::vector<json> lines = host_lines(c.name);
    ASSERT_FALSE(lines.empty()) << c.name;
    EXPECT_TRUE(lines.back().at("final").get<bool>()) << c.name;
    for (const json& line : lines) {
      for (const json& h : line.at("hypotheses")) EXPECT_TRUE(h.at("words").empty()) << c.name << " " << line.dump();
    }
  }
}

}  // namespace
}  // namespace utterance_end
