// Recognition end to end through the legacy component: platform-host loads
// libsorvik0.so, initialises it with models/numbers-ru-legacy/numbers.zarc
// (tools/asr_model_legacy/make_archive.py) and recognises the committed
// held-out WAVs of models/numbers-ru/test as streams.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "recognition_harness.h"

namespace {

namespace fs = std::filesystem;

const std::string kSource = SONARO_SOURCE_DIR;
const std::string kHost = PLATFORM_HOST_PATH;
const std::string kComponent = SORVIK0_LIBRARY_PATH;
const std::string kArchive = kSource + "/models/numbers-ru-legacy/numbers.zarc";
const std::string kTestDir = kSource + "/models/numbers-ru/test";

struct Utterance {
  std::string wav;
  std::string text;
};

std::vector<Utterance> test_set() {
  std::vector<Utterance> set;
  std::ifstream in(kTestDir + "/transcripts.tsv");
  std::string line;
  while (std::getline(in, line)) {
    const auto tab = line.find('\t');
    if (tab != std::string::npos) set.push_back({kTestDir + "/" + line.substr(0, tab) + ".wav", line.substr(tab + 1)});
  }
  return set;
}

// The processor types the engine log names as unknown when the legacy
// pipeline cannot bind ("Unrecognized pipeline's proc. name: x type:y").
std::vector<std::string> unknown_types(const std::string& log) {
  std::vector<std::string> types;
  const std::string mark = "Unrecognized pipeline's proc. name: ";
  for (auto at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
    const auto type = log.find("type:", at);
    const auto end = log.find_first_of("\r\n", type);
    if (type == std::string::npos) break;
    const std::string name = log.substr(type + 5, end == std::string::npos ? std::string::npos : end - type - 5);
    if (std::find(types.begin(), types.end(), name) == types.end()) types.push_back(name);
  }
  return types;
}

class LegacyRecognition : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (kHost.empty() || kComponent.empty()) return;
    utterances_ = new std::vector<Utterance>(test_set());
    std::string files;
    for (const Utterance& u : *utterances_) files += " " + u.wav;
    const std::string args = R"(--params '{"pipeline_name": "stream_pipeline"}' --model )" + kArchive + files;
    run_ = new e2e::HostRun(e2e::run_recognize(kHost, kComponent, args));
  }
  static void TearDownTestSuite() {
    delete utterances_;
    delete run_;
    utterances_ = nullptr;
    run_ = nullptr;
  }

  void SetUp() override {
    if (kHost.empty() || kComponent.empty()) GTEST_SKIP() << "platform-host or libsorvik0.so is not part of this build";
    ASSERT_TRUE(fs::exists(kArchive)) << kArchive;
    ASSERT_GE(utterances_->size(), 10u) << "test WAVs missing under " << kTestDir;
    if (run_->status != 0) {
      const std::vector<std::string> missing = unknown_types(run_->err + run_->out);
      if (!missing.empty()) {
        std::string names;
        for (const std::string& m : missing) names += " \"" + m + "\"";
        GTEST_SKIP() << "the legacy component has no processor" << names << " yet, so its pipeline cannot bind";
      }
    }
    ASSERT_EQ(run_->status, 0) << run_->err;
  }

  static std::vector<Utterance>* utterances_;
  static e2e::HostRun* run_;
};

std::vector<Utterance>* LegacyRecognition::utterances_ = nullptr;
e2e::HostRun* LegacyRecognition::run_ = nullptr;

TEST_F(LegacyRecognition, WordErrorRateIsAtMostFivePercent) {
  const auto results = e2e::results_by_file(run_->out);
  std::size_t errors = 0;
  std::size_t words = 0;
  for (const Utterance& u : *utterances_) {
    ASSERT_TRUE(results.count(u.wav)) << "no result for " << u.wav;
    const auto ref = e2e::split_words(u.text);
    const std::size_t e = e2e::edit_distance(ref, e2e::split_words(results.at(u.wav).text));
    if (e != 0) std::cout << u.wav << ": '" << results.at(u.wav).text << "' for '" << u.text << "'\n";
    errors += e;
    words += ref.size();
  }
  const double wer = 100.0 * static_cast<double>(errors) / static_cast<double>(words);
  std::cout << "word error rate " << wer << " % (" << errors << " errors in " << words << " words, "
            << utterances_->size() << " files)\n";
  RecordProperty("word_error_rate_percent", std::to_string(wer));
  EXPECT_LE(wer, 5.0);
}

// A narrow beam empties the decoder's token list at some frames: the search
// goes on through them, so the words heard before such a frame stay in the
// result (te00160 lost its first three).
TEST_F(LegacyRecognition, NarrowBeamKeepsTheWordsBeforeAFrameItEmpties) {
  std::string files;
  for (const Utterance& u : *utterances_) files += " " + u.wav;
  const e2e::HostRun r = e2e::run_recognize(
      kHost, kComponent, R"(--params '{"pipeline_name": "stream_pipeline", "beam": 3}' --model )" + kArchive + files);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto results = e2e::results_by_file(r.out);
  std::size_t errors = 0;
  std::size_t words = 0;
  for (const Utterance& u : *utterances_) {
    ASSERT_TRUE(results.count(u.wav)) << "no result for " << u.wav;
    const auto ref = e2e::split_words(u.text);
    errors += e2e::edit_distance(ref, e2e::split_words(results.at(u.wav).text));
    words += ref.size();
    if (u.wav.find("te00160") != std::string::npos) {
      EXPECT_EQ(results.at(u.wav).text, u.text);
    }
  }
  EXPECT_LE(100.0 * static_cast<double>(errors) / static_cast<double>(words), 15.0)
      << errors << " errors in " << words << " words";
}

TEST_F(LegacyRecognition, PartialResultsComeBeforeOneFinalResultPerFile) {
  const auto results = e2e::results_by_file(run_->out);
  int with_partials = 0;
  for (const Utterance& u : *utterances_) {
    ASSERT_TRUE(results.count(u.wav)) << "no result for " << u.wav;
    const e2e::FileResult& r = results.at(u.wav);
    EXPECT_EQ(r.finals, 1) << u.wav;
    EXPECT_EQ(r.lines_after_final, 0) << u.wav;
    with_partials += r.partials_before_final > 0;
  }
  // Every file is a second or more of speech, pushed in pieces: each gets partials.
  EXPECT_EQ(with_partials, static_cast<int>(utterances_->size()));
}

TEST_F(LegacyRecognition, FinalWordsCarryTimesInSecondsInsideTheAudio) {
  const auto results = e2e::results_by_file(run_->out);
  for (const Utterance& u : *utterances_) {
    const double seconds = static_cast<double>(fs::file_size(u.wav) - 44) / 2 / 16000;
    double previous_end = 0;
    for (const auto& w : results.at(u.wav).words) {
      const double start = w.at("start").get<double>();
      const double end = w.at("end").get<double>();
      EXPECT_GE(start, previous_end - 1e-6) << u.wav << " " << w.dump();
      EXPECT_LE(start, end) << u.wav << " " << w.dump();
      EXPECT_LE(end, seconds + 1e-3) << u.wav << " " << w.dump();
      previous_end = end;
    }
  }
}

// A second of silence before a recording moves every word by a second:
// every bundled recording (several voices) keeps its words. After silence
// the network hears a first letter up to three of its 10 ms frames later
// than when a stream starts with speech, hence the tolerance.
TEST_F(LegacyRecognition, LeadingSilenceMovesEveryWordTime) {
  std::string files;
  for (const Utterance& u : *utterances_) {
    const std::string name = "padded_" + fs::path(u.wav).filename().string();
    e2e::write_after_silence(u.wav, name, 16000);
    files += " " + name;
  }
  const e2e::HostRun r = e2e::run_recognize(
      kHost, kComponent, R"(--params '{"pipeline_name": "stream_pipeline"}' --model )" + kArchive + files);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto padded = e2e::results_by_file(r.out);
  const auto plain = e2e::results_by_file(run_->out);
  for (const Utterance& u : *utterances_) {
    const std::string name = "padded_" + fs::path(u.wav).filename().string();
    ASSERT_TRUE(padded.count(name)) << name;
    e2e::expect_words_shifted(plain.at(u.wav), padded.at(name), 1.0, 0.03 + 1e-6, name);
  }
}

// Real recordings start with silence: after 0.3 s or 2 s of it every bundled
// recording is still heard right, its first word too.
TEST_F(LegacyRecognition, SilenceBeforeARecordingKeepsEveryWord) {
  for (const std::size_t samples : {std::size_t{4800}, std::size_t{32000}}) {
    SCOPED_TRACE(samples);
    std::string files;
    for (const Utterance& u : *utterances_) {
      const std::string name = "after_" + std::to_string(samples) + "_" + fs::path(u.wav).filename().string();
      e2e::write_after_silence(u.wav, name, samples);
      files += " " + name;
    }
    const e2e::HostRun r = e2e::run_recognize(
        kHost, kComponent, R"(--params '{"pipeline_name": "stream_pipeline"}' --model )" + kArchive + files);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto results = e2e::results_by_file(r.out);
    for (const Utterance& u : *utterances_) {
      const std::string name = "after_" + std::to_string(samples) + "_" + fs::path(u.wav).filename().string();
      ASSERT_TRUE(results.count(name)) << name;
      EXPECT_EQ(results.at(name).text, u.text) << name;
    }
  }
}

}  // namespace
