// The synthesis library speaks, the recognition component listens: every
// held-out phrase of models/numbers-ru-voice/test/phrases.tsv (written by
// tools/tts_model/export.py, never trained on) is synthesised through the C
// interface of libkolvar.so, resampled to 16 kHz by sox, and recognised by
// platform-host with libsorvik1.so and models/numbers-ru/numbers.zarc.
// The "samples" column is the length PyTorch's modules give the phrase when
// they decode it whole and vocode all its frames at once. The same phrases
// written in digits (test/phrases_digits.tsv, tools/tts_model/digit_phrases.py)
// go through the voice's normaliser and must be heard as their words.
// test/short_phrases.tsv holds the shortest inputs, held out as well: lone
// numbers of one or two words, two one-word numbers, and the README's digit
// examples, each with the words it must be heard as.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "kolvar/capi/kolvar_tts.h"
#include "recognition_harness.h"

namespace {

namespace fs = std::filesystem;

const std::string kLoopSource = SONARO_SOURCE_DIR;
const std::string kLoopHost = PLATFORM_HOST_PATH;
const std::string kLoopComponent = SORVIK1_LIBRARY_PATH;
const std::string kVoice = kLoopSource + "/models/numbers-ru-voice";
const std::string kListener = kLoopSource + "/models/numbers-ru/numbers.zarc";
const std::string kSynthTool = KOLVAR_SYNTH_PATH;

struct Phrase {
  std::string id;
  std::string text;           // what the voice is given
  std::string words;          // what it should say
  long one_shot_samples = 0;  // of the words, by PyTorch's modules
};

// The rows of a tab-separated file after its header.
std::vector<std::vector<std::string>> read_rows(const std::string& path) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::vector<std::string> columns;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) columns.push_back(field);
    rows.push_back(std::move(columns));
  }
  return rows;
}

std::vector<Phrase> read_phrases() {
  std::vector<Phrase> phrases;
  for (const auto& row : read_rows(kVoice + "/test/phrases.tsv")) {
    if (row.size() == 3) phrases.push_back({row[0], row[1], row[1], std::stol(row[2])});
  }
  return phrases;
}

std::vector<Phrase> read_short_phrases() {
  std::vector<Phrase> phrases;
  for (const auto& row : read_rows(kVoice + "/test/short_phrases.tsv")) {
    if (row.size() == 4) phrases.push_back({row[0], row[1], row[2], std::stol(row[3])});
  }
  return phrases;
}

// Each digit phrase with the words and length of the phrase of its id.
std::vector<Phrase> read_digit_phrases(const std::vector<Phrase>& phrases) {
  std::map<std::string, const Phrase*> by_id;
  for (const Phrase& p : phrases) by_id[p.id] = &p;
  std::vector<Phrase> digits;
  for (const auto& row : read_rows(kVoice + "/test/phrases_digits.tsv")) {
    const auto found = row.size() == 2 ? by_id.find(row[0]) : by_id.end();
    if (found != by_id.end()) digits.push_back({row[0], row[1], found->second->words, found->second->one_shot_samples});
  }
  return digits;
}

struct Speech {
  std::vector<float> samples;
  std::vector<int> chunks;  // each call's count
  int rate = 0;
  std::string error;
};

// Calls tts_synthesize_chunk until the stream is empty.
Speech speak(tts_pipeline_handle* pipeline, const std::string& text) {
  Speech s;
  tts_stream_handle* stream = nullptr;
  if (tts_create_stream(pipeline, &stream, text.c_str()) != 0) {
    s.error = tts_last_error();
  } else {
    s.rate = tts_stream_sample_rate(stream);
    while (tts_stream_empty(stream) == 0 && s.chunks.size() < 100000) {
      int count = -1;
      const float* chunk = tts_synthesize_chunk(stream, &count);
      if (chunk == nullptr && count == 0 && tts_last_error() != nullptr) {
        s.error = tts_last_error();
        break;
      }
      s.chunks.push_back(count);
      s.samples.insert(s.samples.end(), chunk, chunk + count);
    }
  }
  tts_delete_stream(stream);
  return s;
}

void put_le(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Mono IEEE-float WAV, as the library's samples come.
void write_float_wav(const std::string& path, const std::vector<float>& samples, int rate) {
  std::string h = "RIFF";
  const auto bytes = static_cast<std::uint32_t>(samples.size() * 4);
  put_le(h, 36 + bytes, 4);
  h += "WAVEfmt ";
  put_le(h, 16, 4);
  put_le(h, 3, 2);
  put_le(h, 1, 2);
  put_le(h, static_cast<std::uint32_t>(rate), 4);
  put_le(h, static_cast<std::uint32_t>(rate) * 4, 4);
  put_le(h, 4, 2);
  put_le(h, 32, 2);
  h += "data";
  put_le(h, bytes, 4);
  std::ofstream out(path, std::ios::binary);
  out.write(h.data(), static_cast<std::streamsize>(h.size()));
  for (float f : samples) {
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    std::string b;
    put_le(b, v, 4);
    out.write(b.data(), 4);
  }
}

// The host's own lines, without the engine's log.
std::string host_complaints(const std::string& err) {
  std::istringstream lines(err);
  std::string out;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("platform-host", 0) == 0) out += line + "\n";
  }
  return out;
}

nlohmann::json read_json(const std::string& path) { return nlohmann::json::parse(e2e::slurp(path)); }

// Resamples each phrase's speech, recognises it, and checks the word error
// rate against the phrases' words (at most `max_wer` percent). `tag` keeps
// each set's files apart. Returns how many phrases were heard other than said.
std::size_t expect_understood(const std::vector<Phrase>& phrases, const std::vector<Speech>& speech, const std::string& tag,
                              double max_wer = 10.0) {
  std::string wavs;
  for (std::size_t i = 0; i < phrases.size(); ++i) {
    const std::string name = phrases[i].id + tag;
    write_float_wav(name + ".voice.wav", speech[i].samples, speech[i].rate);
    // No dither, so the recordings and the test's outcome are reproducible.
    const int resampled = e2e::shell("sox -D " + name + ".voice.wav -r 16000 -b 16 -e signed-integer " + name + ".wav");
    EXPECT_EQ(resampled, 0) << name;
    if (resampled != 0) return phrases.size();
    wavs += " " + name + ".wav";
  }
  const e2e::HostRun run = e2e::run_recognize(kLoopHost, kLoopComponent, "--model " + kListener + wavs);
  // A phrase heard as nothing fails the run too; the others still count.
  EXPECT_EQ(run.status, 0) << host_complaints(run.err);
  const auto results = e2e::results_by_file(run.out);
  std::size_t errors = 0;
  std::size_t words = 0;
  std::size_t wrong = 0;
  for (const Phrase& p : phrases) {
    const auto found = results.find(p.id + tag + ".wav");
    const std::string heard = found == results.end() ? "<no result>" : found->second.text;
    const auto said = e2e::split_words(p.words);
    const std::size_t e = e2e::edit_distance(said, e2e::split_words(heard));
    std::cout << (e == 0 ? "ok  " : "ERR ") << p.id << "  given: " << p.text << "\n"
              << "           heard: " << heard << "\n";
    errors += e;
    words += said.size();
    wrong += e != 0;
  }
  const double wer = 100.0 * static_cast<double>(errors) / static_cast<double>(words);
  std::cout << "word error rate " << wer << " % (" << errors << " errors in " << words << " words, "
            << phrases.size() << " phrases)\n";
  ::testing::Test::RecordProperty("word_error_rate_percent" + tag, std::to_string(wer));
  EXPECT_LE(wer, max_wer);
  return wrong;
}

class SpeechLoop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!fs::exists(kVoice + "/config.json")) return;
    phrases_ = new std::vector<Phrase>(read_phrases());
    digit_phrases_ = new std::vector<Phrase>(read_digit_phrases(*phrases_));
    short_phrases_ = new std::vector<Phrase>(read_short_phrases());
    if (tts_create_pipeline(&pipeline_, kVoice.c_str()) != 0) {
      pipeline_error_ = new std::string(tts_last_error());
      return;
    }
    speech_ = new std::vector<Speech>();
    for (const Phrase& p : *phrases_) speech_->push_back(speak(pipeline_, p.text));
    digit_speech_ = new std::vector<Speech>();
    for (const Phrase& p : *digit_phrases_) digit_speech_->push_back(speak(pipeline_, p.text));
    short_speech_ = new std::vector<Speech>();
    for (const Phrase& p : *short_phrases_) short_speech_->push_back(speak(pipeline_, p.text));
  }
  static void TearDownTestSuite() {
    tts_delete_pipeline(pipeline_);
    pipeline_ = nullptr;
    delete phrases_;
    delete speech_;
    delete digit_phrases_;
    delete digit_speech_;
    delete short_phrases_;
    delete short_speech_;
    delete pipeline_error_;
    phrases_ = nullptr;
    speech_ = nullptr;
    digit_phrases_ = nullptr;
    digit_speech_ = nullptr;
    short_phrases_ = nullptr;
    short_speech_ = nullptr;
    pipeline_error_ = nullptr;
  }

  void SetUp() override {
    // A missing model is a failure: without it nothing here is checked.
    ASSERT_TRUE(fs::exists(kVoice + "/config.json"))
        << "no synthesis model at " << kVoice << " (tools/tts_model/export.py writes it)";
    ASSERT_EQ(pipeline_error_, nullptr) << kVoice << ": " << *pipeline_error_;
    ASSERT_GE(phrases_->size(), 20u) << "held-out phrases missing from " << kVoice << "/test/phrases.tsv";
    ASSERT_EQ(digit_phrases_->size(), phrases_->size()) << kVoice << "/test/phrases_digits.tsv";
    ASSERT_GE(short_phrases_->size(), 20u) << "short phrases missing from " << kVoice << "/test/short_phrases.tsv";
    for (std::size_t i = 0; i < phrases_->size(); ++i) {
      ASSERT_EQ((*speech_)[i].error, "") << (*phrases_)[i].text;
      ASSERT_EQ((*digit_speech_)[i].error, "") << (*digit_phrases_)[i].text;
    }
    for (std::size_t i = 0; i < short_phrases_->size(); ++i) {
      ASSERT_EQ((*short_speech_)[i].error, "") << (*short_phrases_)[i].text;
    }
    ASSERT_EQ(e2e::shell("sox --version >/dev/null 2>&1"), 0) << "sox is not installed (scripts/install-deps)";
  }

  static const std::vector<Phrase>& phrases() { return *phrases_; }
  static const Speech& speech(std::size_t i) { return (*speech_)[i]; }
  static const std::vector<Speech>& word_speech() { return *speech_; }
  static const std::vector<Phrase>& digit_phrases() { return *digit_phrases_; }
  static const std::vector<Speech>& digit_speech() { return *digit_speech_; }
  static const std::vector<Phrase>& short_phrases() { return *short_phrases_; }
  static const std::vector<Speech>& short_speech() { return *short_speech_; }
  static tts_pipeline_handle* pipeline() { return pipeline_; }

 private:
  static std::vector<Phrase>* phrases_;
  static std::vector<Speech>* speech_;
  static std::vector<Phrase>* digit_phrases_;
  static std::vector<Speech>* digit_speech_;
  static std::vector<Phrase>* short_phrases_;
  static std::vector<Speech>* short_speech_;
  static tts_pipeline_handle* pipeline_;
  static std::string* pipeline_error_;
};

std::vector<Phrase>* SpeechLoop::phrases_ = nullptr;
std::vector<Speech>* SpeechLoop::speech_ = nullptr;
std::vector<Phrase>* SpeechLoop::digit_phrases_ = nullptr;
std::vector<Speech>* SpeechLoop::digit_speech_ = nullptr;
std::vector<Phrase>* SpeechLoop::short_phrases_ = nullptr;
std::vector<Speech>* SpeechLoop::short_speech_ = nullptr;
tts_pipeline_handle* SpeechLoop::pipeline_ = nullptr;
std::string* SpeechLoop::pipeline_error_ = nullptr;

// The README's sequence: kolvar-synth writes the voice's 22,050 Hz float
// samples, which the host refuses naming the rate it needs and the sox
// command that makes it; the resampled float file is recognised.
TEST_F(SpeechLoop, SynthesisToolOutputIsRecognisedAfterResampling) {
  if (kSynthTool.empty()) GTEST_SKIP() << "kolvar-synth is not part of this build";
  ASSERT_EQ(e2e::shell("sox --version >/dev/null 2>&1"), 0) << "sox is not installed (scripts/install-deps)";
  ASSERT_EQ(e2e::shell(kSynthTool + " " + kVoice + " 'триста сорок пять' out.wav >/dev/null"), 0);
  const e2e::HostRun refused = e2e::run_recognize(kLoopHost, kLoopComponent, "--model " + kListener + " out.wav");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("sample rate 22050 Hz, the model wants 16000 Hz; sox makes such a file: sox out.wav "
                             "-r 16000 <out.wav>"),
            std::string::npos)
      << refused.err;
  ASSERT_EQ(e2e::shell("sox -D out.wav -r 16000 out-16k.wav"), 0);
  const e2e::HostRun heard = e2e::run_recognize(kLoopHost, kLoopComponent, "--model " + kListener + " out-16k.wav");
  ASSERT_EQ(heard.status, 0) << host_complaints(heard.err);
  const auto results = e2e::results_by_file(heard.out);
  ASSERT_TRUE(results.count("out-16k.wav")) << heard.out;
  EXPECT_EQ(results.at("out-16k.wav").text, "триста сорок пять");
}

TEST_F(SpeechLoop, RecognitionUnderstandsTheHeldOutPhrases) {
  expect_understood(phrases(), word_speech(), "");
}

TEST_F(SpeechLoop, RecognitionUnderstandsThePhrasesWrittenInDigits) {
  expect_understood(digit_phrases(), digit_speech(), ".digits");
}

// A lone word is a whole utterance, so each item counts: fourteen in fifteen
// must be heard exactly. "1000" and "007" are missed by the recogniser even
// in the corpus voice's own recordings ("ноль ноль"); one more miss is where
// the voice stands ("ноль" before a number; tools/tts_model/README.md).
TEST_F(SpeechLoop, RecognitionUnderstandsTheShortestInputs) {
  const std::size_t wrong = expect_understood(short_phrases(), short_speech(), ".short");
  EXPECT_LE(15 * wrong, short_phrases().size()) << wrong << " of " << short_phrases().size() << " heard wrong";
}

// The normaliser hands the acoustic model exactly the words: a phrase in
// digits sounds as the same phrase in words does.
TEST_F(SpeechLoop, DigitsSoundAsTheirWords) {
  for (std::size_t i = 0; i < digit_phrases().size(); ++i) {
    const Phrase& p = digit_phrases()[i];
    const auto same = std::find_if(phrases().begin(), phrases().end(), [&p](const Phrase& q) { return q.id == p.id; });
    ASSERT_NE(same, phrases().end()) << p.id;
    const std::vector<float>& in_words = speech(static_cast<std::size_t>(same - phrases().begin())).samples;
    const std::vector<float>& in_digits = digit_speech()[i].samples;
    EXPECT_TRUE(in_digits == in_words) << p.text << ": " << in_digits.size() << " samples, " << in_words.size()
                                       << " in words";
  }
}

// The prenet's dropout is off in synthesis, and streams keep their own
// decoding and vocoder state: two streams of one text stepped in turn, and
// a stream of a second pipeline, give the first synthesis's samples.
TEST_F(SpeechLoop, SameTextGivesTheSameSamples) {
  tts_pipeline_handle* other = nullptr;
  ASSERT_EQ(tts_create_pipeline(&other, kVoice.c_str()), 0) << tts_last_error();
  for (std::size_t i : {std::size_t{0}, phrases().size() - 1}) {
    const std::string& text = phrases()[i].text;
    tts_stream_handle* a = nullptr;
    tts_stream_handle* b = nullptr;
    ASSERT_EQ(tts_create_stream(pipeline(), &a, text.c_str()), 0);
    ASSERT_EQ(tts_create_stream(pipeline(), &b, text.c_str()), 0);
    std::vector<float> from_a, from_b;
    while (tts_stream_empty(a) == 0 || tts_stream_empty(b) == 0) {
      for (auto [stream, out] : {std::pair{a, &from_a}, std::pair{b, &from_b}}) {
        if (tts_stream_empty(stream) != 0) continue;
        int count = 0;
        const float* chunk = tts_synthesize_chunk(stream, &count);
        out->insert(out->end(), chunk, chunk + count);
      }
    }
    tts_delete_stream(a);
    tts_delete_stream(b);
    EXPECT_EQ(from_a, speech(i).samples) << text;
    EXPECT_EQ(from_b, speech(i).samples) << text;
    EXPECT_EQ(speak(other, text).samples, speech(i).samples) << text;
  }
  tts_delete_pipeline(other);
}

// One sentence per phrase: every call but the last vocodes a full decoder
// chunk (its last overlap frames' samples held back for the cross-fade,
// which the first call gives up and the last gets back), the last call the
// remaining steps; the chunks add up to the whole phrase decoded at once.
TEST_F(SpeechLoop, ChunksAddUpToTheOneShotSynthesis) {
  const auto acoustic = read_json(kVoice + "/acoustic/config.json");
  const auto vocoder = read_json(kVoice + "/vocoder/config.json");
  const long r = acoustic.value("reduction_factor", 1);
  long hop = 1;
  for (const auto& u : vocoder.at("ups")) hop *= u.get<long>();
  const long step = r * hop;
  const long full = acoustic.value("chunk_size", 20) * step;
  const long held = vocoder.value("overlap", 2) * hop;
  ASSERT_GT(full, held);
  std::size_t several = 0;
  const auto check = [&](const std::vector<Phrase>& set, const std::vector<Speech>& said) {
    for (std::size_t i = 0; i < set.size(); ++i) {
      const Phrase& p = set[i];
      const std::vector<int>& c = said[i].chunks;
      ASSERT_FALSE(c.empty()) << p.text;
      const long total = std::accumulate(c.begin(), c.end(), 0L);
      EXPECT_EQ(total, static_cast<long>(said[i].samples.size())) << p.text;
      EXPECT_EQ(total, p.one_shot_samples) << p.text;
      EXPECT_EQ(said[i].rate, acoustic.value("sr", 22050)) << p.text;
      if (c.size() == 1) {
        EXPECT_TRUE(c[0] > 0 && c[0] <= full && c[0] % step == 0) << p.text << ": " << c[0];
        continue;
      }
      ++several;
      EXPECT_EQ(c.front(), full - held) << p.text;
      for (std::size_t k = 1; k + 1 < c.size(); ++k) EXPECT_EQ(c[k], full) << p.text << " call " << k;
      const long last = c.back() - held;
      EXPECT_TRUE(last > 0 && last <= full && last % step == 0) << p.text << ": " << c.back();
    }
  };
  check(phrases(), word_speech());
  check(short_phrases(), short_speech());
  // Long phrases must have exercised the seams.
  EXPECT_GT(several, 0u);
}

}  // namespace
