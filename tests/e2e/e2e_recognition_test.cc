// Recognition end to end, as the platform runs it: platform-host loads
// libsorvik1.so, initialises it with models/numbers-ru/numbers.zarc and
// recognises the committed held-out WAVs (models/numbers-ru/test, made with
// tools/asr_model/make_archive.py from the synthetic number corpus).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "recognition_harness.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

const std::string kSource = SONARO_SOURCE_DIR;
const std::string kHost = PLATFORM_HOST_PATH;
const std::string kComponent = SORVIK1_LIBRARY_PATH;
const std::string kZarc = ZARC_TOOL_PATH;
const std::string kLegacyComponent = SORVIK0_LIBRARY_PATH;
const std::string kArchive = kSource + "/models/numbers-ru/numbers.zarc";
const std::string kTestDir = kSource + "/models/numbers-ru/test";

using e2e::edit_distance;
using e2e::FileResult;
using e2e::HostRun;
using e2e::results_by_file;
using e2e::shell;
using e2e::slurp;
using e2e::split_words;
using e2e::write_wav16;

HostRun run_host(const std::string& args) { return e2e::run_recognize(kHost, kComponent, args); }

struct Utterance {
  std::string wav;
  std::string text;
  double seconds = 0;
};

// Mono 16-bit: the data chunk's size over 2 bytes per sample.
double wav_seconds(const std::string& path) {
  const std::string bytes = slurp(path);
  const auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::uint32_t size = u32(at + 4);
    if (bytes.compare(at, 4, "data") == 0) return size / 2 / 16000.0;
    at += 8 + size;
  }
  return 0;
}

std::vector<Utterance> test_set() {
  std::vector<Utterance> set;
  std::ifstream in(kTestDir + "/transcripts.tsv");
  std::string line;
  while (std::getline(in, line)) {
    const auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    Utterance u;
    u.wav = kTestDir + "/" + line.substr(0, tab) + ".wav";
    u.text = line.substr(tab + 1);
    u.seconds = wav_seconds(u.wav);
    set.push_back(u);
  }
  return set;
}

std::string wav_list(const std::vector<Utterance>& set) {
  std::string list;
  for (const Utterance& u : set) list += " " + u.wav;
  return list;
}

TEST(WordErrorRate, EditDistanceCountsSubstitutionsInsertionsAndDeletions) {
  const struct {
    const char* ref;
    const char* hyp;
    std::size_t errors;
  } cases[] = {
      {"сто два", "сто два", 0},
      {"сто два", "сто", 1},
      {"сто два", "сто два три", 1},
      {"сто два", "двести два", 1},
      {"сто два три", "три", 2},
      {"", "один", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(edit_distance(split_words(c.ref), split_words(c.hyp)), c.errors)
        << c.ref << " / " << c.hyp;
  }
}

class Recognition : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (kHost.empty() || kComponent.empty()) return;
    utterances_ = new std::vector<Utterance>(test_set());
    baseline_ = new HostRun(run_host("--model " + kArchive + wav_list(*utterances_)));
  }
  static void TearDownTestSuite() {
    delete utterances_;
    delete baseline_;
    utterances_ = nullptr;
    baseline_ = nullptr;
  }

  void SetUp() override {
    if (kHost.empty() || kComponent.empty()) {
      GTEST_SKIP() << "platform-host or libsorvik1.so is not part of this build";
    }
    ASSERT_TRUE(fs::exists(kArchive)) << kArchive;
    ASSERT_GE(utterances_->size(), 10u) << "test WAVs missing under " << kTestDir;
    ASSERT_EQ(baseline_->status, 0) << baseline_->err;
  }

  static const std::vector<Utterance>& utterances() { return *utterances_; }
  static std::map<std::string, FileResult> baseline() { return results_by_file(baseline_->out); }
  static const std::string& baseline_lines() { return baseline_->out; }

  // Final texts of a run over `set`, which must succeed.
  static std::map<std::string, std::string> final_texts(const std::string& options,
                                                        const std::vector<Utterance>& set) {
    const HostRun r = run_host(options + " --model " + kArchive + wav_list(set));
    EXPECT_EQ(r.status, 0) << options << "\n" << r.err;
    std::map<std::string, std::string> texts;
    for (const auto& [file, result] : results_by_file(r.out)) texts[file] = result.text;
    return texts;
  }

  static std::map<std::string, std::string> baseline_texts(const std::vector<Utterance>& set) {
    const auto all = baseline();
    std::map<std::string, std::string> texts;
    for (const Utterance& u : set) texts[u.wav] = all.count(u.wav) ? all.at(u.wav).text : "<none>";
    return texts;
  }

 private:
  static std::vector<Utterance>* utterances_;
  static HostRun* baseline_;
};

std::vector<Utterance>* Recognition::utterances_ = nullptr;
HostRun* Recognition::baseline_ = nullptr;

TEST_F(Recognition, WordErrorRateIsAtMostFivePercent) {
  const auto results = baseline();
  std::size_t errors = 0;
  std::size_t words = 0;
  for (const Utterance& u : utterances()) {
    ASSERT_TRUE(results.count(u.wav)) << "no result for " << u.wav;
    const FileResult& r = results.at(u.wav);
    EXPECT_EQ(r.finals, 1) << u.wav;
    const auto ref = split_words(u.text);
    const std::size_t e = edit_distance(ref, split_words(r.text));
    if (e != 0) std::cout << u.wav << ": '" << r.text << "' for '" << u.text << "'\n";
    errors += e;
    words += ref.size();
  }
  const double wer = 100.0 * static_cast<double>(errors) / static_cast<double>(words);
  std::cout << "word error rate " << wer << " % (" << errors << " errors in " << words
            << " words, " << utterances().size() << " files)\n";
  RecordProperty("word_error_rate_percent", std::to_string(wer));
  EXPECT_LE(wer, 5.0);
}

TEST_F(Recognition, FinalWordsCarryTimesInsideTheAudio) {
  const auto results = baseline();
  for (const Utterance& u : utterances()) {
    const FileResult& r = results.at(u.wav);
    ASSERT_EQ(r.words.size(), split_words(r.text).size()) << u.wav;
    double previous_end = 0;
    for (const json& w : r.words) {
      const double start = w.at("start").get<double>();
      const double end = w.at("end").get<double>();
      EXPECT_GE(start, previous_end - 1e-6) << u.wav << " " << w.dump();
      EXPECT_LE(start, end) << u.wav << " " << w.dump();
      EXPECT_LE(end, u.seconds + 1e-3) << u.wav << " " << w.dump();
      previous_end = end;
    }
    // Speech, not the silence around it, was found.
    if (!r.words.empty()) {
      EXPECT_GT(r.words.back().at("end").get<double>(), 0.0) << u.wav;
    }
  }
}

// A second of silence before a recording moves every word by a second,
// within one network frame (30 ms): the first word's start as well, which
// the word marker the network emits at a stream's first frames must not
// hold at the stream's start.
TEST_F(Recognition, LeadingSilenceMovesEveryWordTime) {
  std::vector<Utterance> set;
  std::string files;
  for (const char* id : {"te00000", "te00020", "te00040", "te00100"}) {
    const std::string padded = std::string("padded_") + id + ".wav";
    e2e::write_after_silence(kTestDir + "/" + id + ".wav", padded, 16000);
    set.push_back({kTestDir + "/" + id + ".wav", "", 0});
    files += " " + padded;
  }
  const HostRun r = run_host("--model " + kArchive + files);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto padded = results_by_file(r.out);
  const auto plain = baseline();
  for (const Utterance& u : set) {
    const std::string name = "padded_" + fs::path(u.wav).filename().string();
    ASSERT_TRUE(padded.count(name)) << name;
    e2e::expect_words_shifted(plain.at(u.wav), padded.at(name), 1.0, 0.03 + 1e-6, name);
  }
}

// The bundled pipelines end their decoding in the confidence processor:
// every final word and phrase carries a confidence in (0, 1], and a model
// that recognises its test files well is mostly sure of them.
TEST_F(Recognition, FinalResultsCarryConfidences) {
  double sum = 0;
  std::size_t words = 0;
  std::istringstream lines(baseline_lines());
  for (std::string line; std::getline(lines, line);) {
    const json j = json::parse(line);
    if (!j.at("final").get<bool>()) continue;
    for (const json& h : j.at("hypotheses")) {
      EXPECT_GT(h.at("score").get<double>(), 0.0) << line;
      EXPECT_LE(h.at("score").get<double>(), 1.0) << line;
      for (const json& w : h.at("words")) {
        const double score = w.at("score").get<double>();
        EXPECT_GT(score, 0.0) << line;
        EXPECT_LE(score, 1.0) << line;
        sum += score;
        ++words;
      }
    }
  }
  ASSERT_GT(words, 0u);
  EXPECT_GT(sum / static_cast<double>(words), 0.7);
}

// The network runs forward only, so the decoder reports what it has heard
// while the audio is still arriving (0.1 s pushes): partial results come
// first, then exactly one final result, and nothing after it.
TEST_F(Recognition, PartialResultsArriveBeforeTheOneFinalResult) {
  const auto results = baseline();
  for (const Utterance& u : utterances()) {
    const FileResult& r = results.at(u.wav);
    EXPECT_EQ(r.finals, 1) << u.wav;
    EXPECT_GT(r.partials_before_final, 0) << u.wav;
    EXPECT_EQ(r.lines_after_final, 0) << u.wav;
  }
}

// The baseline pushes 0.1 s buffers; 1 s buffers and one buffer per file
// must end in the same words.
TEST_F(Recognition, ChunkSizeDoesNotChangeTheFinalText) {
  const auto expected = baseline_texts(utterances());
  for (const char* chunk : {"1000", "600000"}) {
    EXPECT_EQ(final_texts(std::string("--chunk-ms ") + chunk, utterances()), expected)
        << "--chunk-ms " << chunk;
  }
}

TEST_F(Recognition, WholeFilePushGivesTheSameText) {
  EXPECT_EQ(final_texts("--file-task", utterances()), baseline_texts(utterances()));
}

// The recognition parameters reach create_stream_task: the default
// pipeline named explicitly gives the baseline, an unknown one is refused.
TEST_F(Recognition, ParamsChooseThePipeline) {
  const std::vector<Utterance> two(utterances().begin(), utterances().begin() + 2);
  EXPECT_EQ(final_texts(R"(--params '{"pipeline_name": "pipeline", "lm_model": "base"}')", two),
            baseline_texts(two));
  const HostRun r = run_host(R"(--params '{"pipeline_name": "no_such_pipeline"}' --model )" + kArchive + " " +
                             two.front().wav);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("create_stream_task for " + two.front().wav + " failed"), std::string::npos) << r.err;
}

// The pipeline that ends in inverse text normalisation (its rule-based
// engine) writes the numbers it recognised in digits. Expected: the
// transcripts with their number words turned into digits by
// tools/asr_model/numbers_ru.py (words_to_digits, written to
// transcripts_itn.tsv by tools/asr_model/add_itn_pipeline.py), for every
// file the baseline pipeline recognised word for word.
TEST_F(Recognition, ItnPipelineWritesNumbersInDigits) {
  std::map<std::string, std::string> digits;
  std::ifstream in(kTestDir + "/transcripts_itn.tsv");
  for (std::string line; std::getline(in, line);) {
    const auto tab = line.find('\t');
    if (tab != std::string::npos) digits[kTestDir + "/" + line.substr(0, tab) + ".wav"] = line.substr(tab + 1);
  }
  ASSERT_EQ(digits.size(), utterances().size());
  const auto texts = final_texts(R"(--params '{"pipeline_name": "itn_pipeline", "lm_model": "base"}')", utterances());
  const auto words = baseline_texts(utterances());
  std::size_t checked = 0;
  for (const Utterance& u : utterances()) {
    ASSERT_TRUE(texts.count(u.wav)) << u.wav;
    if (words.at(u.wav) != u.text) continue;  // misrecognised: no reference
    EXPECT_EQ(texts.at(u.wav), digits.at(u.wav)) << u.wav << " (" << u.text << ")";
    ++checked;
  }
  EXPECT_GE(checked, utterances().size() * 3 / 4);
}

TEST_F(Recognition, FourWorkersGiveWhatOneWorkerGives) {
  const std::vector<Utterance> four(utterances().begin(), utterances().begin() + 4);
  std::map<std::string, std::string> one_at_a_time;
  for (const Utterance& u : four) {
    const auto texts = final_texts("--workers 1", {u});
    one_at_a_time[u.wav] = texts.count(u.wav) ? texts.at(u.wav) : "<none>";
  }
  EXPECT_EQ(final_texts("--workers 4", four), one_at_a_time);
  EXPECT_EQ(one_at_a_time, baseline_texts(four));
}

std::map<std::string, std::string> transcripts(const std::string& tsv) {
  std::map<std::string, std::string> texts;
  std::ifstream in(kTestDir + "/" + tsv);
  for (std::string line; std::getline(in, line);) {
    const auto tab = line.find('\t');
    if (tab != std::string::npos) texts[kTestDir + "/" + line.substr(0, tab) + ".wav"] = line.substr(tab + 1);
  }
  return texts;
}

// The pipeline that ends in inverse normalisation by the tagging network
// (tools/asr_model/itn_tagger.py) writes every committed test recording in
// digits exactly as transcripts_itn.tsv has it.
TEST_F(Recognition, ItnNetworkPipelineWritesEveryRecordingInDigits) {
  const auto digits = transcripts("transcripts_itn.tsv");
  ASSERT_EQ(digits.size(), utterances().size());
  const auto texts =
      final_texts(R"(--params '{"pipeline_name": "itn_nn_pipeline", "lm_model": "base"}')", utterances());
  for (const Utterance& u : utterances()) {
    ASSERT_TRUE(texts.count(u.wav)) << u.wav;
    EXPECT_EQ(texts.at(u.wav), digits.at(u.wav)) << u.wav << " (" << u.text << ")";
  }
}

// Every pipeline the archive loads, pushed 0.1 s at a time and as one
// buffer per file: each file ends in exactly one final result, and the
// final texts are the transcripts (in digits where the pipeline ends in
// inverse normalisation) with at most 5 % word errors.
TEST_F(Recognition, EveryLoadedPipelineGivesEachFileItsFinalResult) {
  if (kZarc.empty()) GTEST_SKIP() << "the zarc tool is not part of this build";
  ASSERT_EQ(shell(kZarc + " cat " + kArchive + " config.json >config.json"), 0);
  const json config = json::parse(slurp("config.json"));
  const auto pipelines = split_words(
      [&] {
        std::string names = config.at("pipelines_for_load").get<std::string>();
        std::replace(names.begin(), names.end(), ',', ' ');
        return names;
      }());
  ASSERT_GE(pipelines.size(), 3u) << config.at("pipelines_for_load");
  const std::map<std::string, std::string> references[] = {transcripts("transcripts.tsv"),
                                                           transcripts("transcripts_itn.tsv")};
  for (const std::string& pipeline : pipelines) {
    for (const char* push : {"", "--file-task"}) {
      const std::string options = "--params '{\"pipeline_name\": \"" + pipeline + "\"}' " + push;
      const HostRun r = run_host(options + " --model " + kArchive + wav_list(utterances()));
      ASSERT_EQ(r.status, 0) << options << "\n" << r.err;
      const auto results = results_by_file(r.out);
      std::size_t errors[2] = {0, 0};
      std::size_t words[2] = {0, 0};
      for (const Utterance& u : utterances()) {
        ASSERT_TRUE(results.count(u.wav)) << options << " " << u.wav;
        EXPECT_EQ(results.at(u.wav).finals, 1) << options << " " << u.wav;
        for (int k = 0; k < 2; ++k) {
          const auto ref = split_words(references[k].at(u.wav));
          errors[k] += edit_distance(ref, split_words(results.at(u.wav).text));
          words[k] += ref.size();
        }
      }
      const std::size_t best = errors[0] * words[1] <= errors[1] * words[0] ? 0 : 1;
      EXPECT_LE(100.0 * static_cast<double>(errors[best]) / static_cast<double>(words[best]), 5.0)
          << options << ": " << errors[best] << " errors in " << words[best] << " words";
    }
  }
}

// A narrow beam empties the decoder's token list at some frames, at word
// boundaries most: the search goes on through them, so the words heard
// before such a frame stay in the result (te00160 lost its first three).
TEST_F(Recognition, NarrowBeamKeepsTheWordsBeforeAFrameItEmpties) {
  const auto texts = final_texts(R"(--params '{"beam": 3}')", utterances());
  std::size_t errors = 0;
  std::size_t words = 0;
  for (const Utterance& u : utterances()) {
    ASSERT_TRUE(texts.count(u.wav)) << u.wav;
    const auto ref = split_words(u.text);
    errors += edit_distance(ref, split_words(texts.at(u.wav)));
    words += ref.size();
    if (u.wav.find("te00160") != std::string::npos) {
      EXPECT_EQ(texts.at(u.wav), u.text);
    }
  }
  EXPECT_LE(100.0 * static_cast<double>(errors) / static_cast<double>(words), 15.0)
      << errors << " errors in " << words << " words";
}

// Audio without words still ends in one final result, with no hypotheses,
// and the run succeeds; the speech beside it is recognised as usual.
TEST_F(Recognition, SilenceEndsInAnEmptyFinalResult) {
  write_wav16("silence.wav", std::vector<std::int16_t>(3 * 16000, 0));
  write_wav16("empty.wav", {});
  const Utterance& speech = utterances().front();
  for (const char* push : {"", "--file-task "}) {
    const HostRun r = run_host(std::string(push) + "--model " + kArchive + " silence.wav empty.wav " + speech.wav);
    ASSERT_EQ(r.status, 0) << push << "\n" << r.err;
    const auto results = results_by_file(r.out);
    for (const char* file : {"silence.wav", "empty.wav"}) {
      ASSERT_TRUE(results.count(file)) << push << file << "\n" << r.out;
      EXPECT_EQ(results.at(file).finals, 1) << push << file;
      EXPECT_EQ(results.at(file).text, "") << push << file;
    }
    EXPECT_EQ(results.at(speech.wav).text, baseline().at(speech.wav).text) << push;
  }
}

// The host keeps only so many tasks open and ends them in the order of the
// files: one open task, a few, and all at once must give the same final
// results (words, scores and times), in the order the files were named.
TEST_F(Recognition, OpenTaskBoundKeepsEveryFinalResultAndItsOrder) {
  const std::vector<Utterance> eight(utterances().begin(), utterances().begin() + 8);
  const auto finals_in_order = [&](const std::string& options) {
    const HostRun r = run_host(options + " --model " + kArchive + wav_list(eight));
    EXPECT_EQ(r.status, 0) << options << "\n" << r.err;
    std::vector<std::pair<std::string, std::string>> finals;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      const json j = json::parse(line);
      if (j.at("final").get<bool>()) finals.emplace_back(j.at("file"), j.at("hypotheses").dump());
    }
    return finals;
  };
  const auto all_open = finals_in_order("--workers 2 --open-tasks 8");
  ASSERT_EQ(all_open.size(), eight.size());
  for (std::size_t i = 0; i < eight.size(); ++i) EXPECT_EQ(all_open[i].first, eight[i].wav);
  for (const char* options : {"--workers 2 --open-tasks 1", "--workers 2 --open-tasks 3", "--workers 2"}) {
    EXPECT_EQ(finals_in_order(options), all_open) << options;
  }
}

// The committed archive unpacked, changed and packed again.
class RepackedModel : public Recognition {
 protected:
  void SetUp() override {
    Recognition::SetUp();
    if (IsSkipped()) return;
    if (kZarc.empty()) GTEST_SKIP() << "the zarc tool is not part of this build";
  }

  // The committed archive's members in ./members, their names returned.
  static std::vector<std::string> unpack() {
    fs::create_directories("members");
    EXPECT_EQ(shell(kZarc + " list " + kArchive + " >members.txt"), 0);
    std::vector<std::string> names;
    std::ifstream in("members.txt");
    std::string name;
    while (std::getline(in, name)) {
      if (name.empty() || name.back() == '/') continue;
      EXPECT_EQ(shell(kZarc + " cat " + kArchive + " " + name + " >members/" + name), 0) << name;
      names.push_back(name);
    }
    return names;
  }

  static void pack(const std::string& archive, const std::string& options) {
    ASSERT_EQ(shell(kZarc + " " + options + " pack " + archive + " members"), 0);
  }
};

// A numbers-to-words dictionary whose number keys carry a sign, a blank or
// letters after the digits is read as it was written: the model loads and
// recognises as the committed one does.
TEST_F(RepackedModel, DictionaryKeysWithSignsBlanksAndSuffixesAreNumbers) {
  unpack();
  json dict = json::parse(slurp("members/num2words_ru.json"));
  dict["UNITS"][" 3"] = dict["UNITS"]["3"];
  dict["UNITS"]["12a"] = dict["UNITS"]["12"];
  dict["NUMORDERED"]["-3"] = "МИНУСТРЕТИЙ";
  std::ofstream("members/num2words_ru.json") << dict.dump(1);
  pack("loose-keys.zarc", "");
  const std::vector<Utterance> two(utterances().begin(), utterances().begin() + 2);
  const std::string options = R"(--params '{"pipeline_name": "itn_pipeline"}')";
  const HostRun committed = run_host(options + " --model " + kArchive + wav_list(two));
  const HostRun loose = run_host(options + " --model loose-keys.zarc" + wav_list(two));
  ASSERT_EQ(committed.status, 0) << committed.err;
  ASSERT_EQ(loose.status, 0) << loose.err;
  EXPECT_EQ(loose.out, committed.out);
}

// Broken models: each refused at initialize with the status for a model that
// cannot be loaded, and a log line that says what is wrong.
class BrokenModel : public RepackedModel {
 protected:
  static void expect_refused(const std::string& archive, const std::string& log_line) {
    const HostRun r = run_host("--model " + archive + " " + utterances().front().wav);
    EXPECT_EQ(r.status, 1) << archive;
    EXPECT_NE(r.err.find("initialize with model " + archive +
                         " failed with status 6 (model or component missing or not loadable)"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(log_line), std::string::npos) << "wanted: " << log_line << "\n" << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
};

TEST_F(BrokenModel, TruncatedArchive) {
  const std::string bytes = slurp(kArchive);
  std::ofstream("truncated.zarc", std::ios::binary).write(bytes.data(), bytes.size() / 2);
  expect_refused("truncated.zarc", "Error:zarc file 'truncated.zarc' is not a zip archive, or is cut short");
  expect_refused("truncated.zarc", "platform-host: the model archive truncated.zarc is not a zip archive, or is cut short");
}

TEST_F(BrokenModel, ArchiveUnderAnotherPassword) {
  unpack();
  pack("other-password.zarc", "--password not-the-engines");
  expect_refused("other-password.zarc",
                 "Model config: the archive 'other-password.zarc' holds 'config.json', which cannot be read with the "
                 "engine's password");
  expect_refused("other-password.zarc",
                 "platform-host: the model archive other-password.zarc cannot be read with the engine's password");
}

TEST_F(BrokenModel, ConfigurationNamingAMissingNetwork) {
  const auto names = unpack();
  ASSERT_NE(std::find(names.begin(), names.end(), "config.json"), names.end());
  json config = json::parse(slurp("members/config.json"));
  config["components"]["base"]["processors"]["dnet"]["name"] = "no_such_net";
  std::ofstream("members/config.json") << config.dump(2);
  pack("missing-net.zarc", "");
  expect_refused("missing-net.zarc", "Base model is not loaded. Check the model's config.");
  const HostRun r = run_host("--model missing-net.zarc " + utterances().front().wav);
  EXPECT_NE(r.err.find("no_such_net"), std::string::npos) << r.err;
}

// The bundled model with "am" taken out of its main pipeline: what is left
// starts with the decoder, which would be run without input. Both engines
// refuse it when the pipeline binds, with one line naming the pipeline and
// what it lacks, and end normally.
TEST_F(BrokenModel, PipelineWithoutItsAcousticStageIsRefusedByBothEngines) {
  const struct {
    std::string component;
    std::string archive;
  } engines[] = {{kComponent, kArchive}, {kLegacyComponent, kSource + "/models/numbers-ru-legacy/numbers.zarc"}};
  const std::string refusal =
      "PIPELINE 'pipeline' has no source: its first processor 'stream_dec' (type 'stream_dec') needs one before it";
  for (const auto& engine : engines) {
    SCOPED_TRACE(engine.component);
    if (engine.component.empty()) continue;
    fs::remove_all("members");
    fs::create_directories("members");
    ASSERT_EQ(shell(kZarc + " list " + engine.archive + " >members.txt"), 0);
    std::ifstream names("members.txt");
    for (std::string name; std::getline(names, name);)
      ASSERT_EQ(shell(kZarc + " cat " + engine.archive + " " + name + " >members/" + name), 0) << name;
    json config = json::parse(slurp("members/config.json"));
    ASSERT_TRUE(config["pipeline"].contains("am"));
    config["pipeline"].erase("am");
    std::ofstream("members/config.json") << config.dump(2);
    fs::remove("no-am.zarc");
    pack("no-am.zarc", "");
    const HostRun r = e2e::run_recognize(kHost, engine.component,
                                         "--model no-am.zarc " + utterances().front().wav);
    EXPECT_GE(r.status, 1) << r.err;
    EXPECT_LT(r.status, 128) << "ended by a signal\n" << r.err;
    const size_t at = r.err.find(refusal);
    EXPECT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(refusal, at + 1), std::string::npos) << "said twice\n" << r.err;
  }
}

}  // namespace
