// The legacy engine's self-test over small model archives: one archive per
// outcome. The test recordings are written here byte by byte; the
// comparison triple comes from the scripted decoder's settings, so the
// rates are known in advance (e.g. 3 errors in 20 words: exactly 15 %).

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sonaro/core/log.h"
#include "sonaro/core/tests/archive_fixture.h"
#include "sonaro/core/tests/recogniser_fixture.h"
#include "sonaro/core/tests/refused_setting_values.h"
#include "sonaro/engine/create_asr_engine.h"
#include "sonaro/engine/engine_base.h"
#include "sonaro/engine/engine_status.h"
#include "sorvik0/core/self_test.h"
#include "sorvik0/tests/legacy_test_procs.h"

namespace {

using sonaro_sdk::asr_result_t;

// Turns small descriptions of a model into archives, initialises an engine on each and compares
// the self-test's answer with the expected status. A fixture_t holds the config pieces and
// members, archive_of packs them once per distinct content, and engine_for builds a new engine on
// the result. What the engine recognised is seen through the notifier, because self_test itself
// returns only a status. The scripted processor types must be registered before an engine binds a
// pipeline, and the global log level is set back to 2 after use.
void put_le(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// A canonical 44-byte header followed by the samples as 16-bit values.
std::string wav_bytes(const std::vector<int16_t>& samples, uint32_t rate = 16000, uint16_t channels = 1,
                      uint16_t bits = 16) {
  // Two bytes per sample whatever bits says, so the 8-bit case differs from a good recording only
  // in its header. Five samples give 10.
  const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
  std::string w = "RIFF";
  // The RIFF size leaves out the first 8 bytes of the file: with 10 data bytes it is 46, for a
  // file of 54.
  put_le(w, 36 + data, 4);
  w += "WAVEfmt ";
  put_le(w, 16, 4);
  // Format 1 is uncompressed PCM, whose format chunk has the 16 bytes announced just before.
  put_le(w, 1, 2);
  put_le(w, channels, 2);
  put_le(w, rate, 4);
  // Bytes per second, then bytes per frame: 32000 and 2 for the defaults, 64000 and 4 for 16-bit
  // stereo at the same rate.
  put_le(w, rate * channels * bits / 8, 4);
  put_le(w, channels * bits / 8, 2);
  put_le(w, bits, 2);
  w += "data";
  put_le(w, data, 4);
  // Negative samples keep their two's complement bits: -3 becomes 0xFFFD and is written as FD FF.
  for (int16_t s : samples) put_le(w, static_cast<uint16_t>(s), 2);
  return w;
}

// Both ends of the 16-bit range are present, and the first and last values differ, so a wrong
// sign, byte order or length shows in the recognition test.
const std::vector<int16_t> kSamples = {-32768, 5, -3, 32767, 12};

// The defaults describe a self-test that just passes; a case changes only the part it is about.
struct fixture_t {
  // Ends with a comma because archive_members puts it straight in front of "version"; an empty
  // string therefore also gives valid JSON.
  std::string test_keys = R"("sdk_test_wav": "test/rec.wav", "sdk_test_wer": "15",)";
  std::string pipeline = R"({"dec": {"type": "script_dec"}})";
  // "$ref" makes the decoder answer with the task's reference text. The errors are counted against
  // n: e2 decides the WER and e1 the WERc, so 3 of 20 is 15 % for both.
  std::string decoder = R"({"texts": "$ref", "n": 20, "e1": 3, "e2": 3})";
  std::map<std::string, std::string> members = {{"test/rec.wav", wav_bytes(kSamples)},
                                                {"test/rec.wav.txt", "hello\r\n\n  world\t\n"}};

  std::map<std::string, std::string> archive_members() const {
    std::map<std::string, std::string> m = members;
    m["config.json"] = "{" + test_keys + R"( "version": "0.5.0", "pipeline": )" + pipeline +
                       R"(, "processors": {"dec": )" + decoder + "}}";
    return m;
  }
};

// Packing is the slow part: every engine kind reuses the archives of the
// fixtures it shares with another test.
std::string archive_of(const fixture_t& f) {
  // Keyed by the full contents, not by a test name, so two fixtures that come out equal share one
  // file.
  static std::map<std::map<std::string, std::string>, std::string> packed;
  const std::map<std::string, std::string> members = f.archive_members();
  auto it = packed.find(members);
  if (it == packed.end()) {
    // The map's size before the insertion numbers the file, which keeps the names distinct within
    // the process.
    const std::string name = "selftest" + std::to_string(packed.size()) + ".zarc";
    it = packed.emplace(members, sonaro::testing::make_archive(name, members)).first;
  }
  return it->second;
}

// Remembers the latest result that has a hypothesis, with its task id. Results without one are
// skipped, so an empty closing report does not wipe out the text. The mutex is needed because a
// queue engine reports from a pool thread.
struct capturing_notifier_t : sonaro_sdk::client_notifier_t {
  void notify(int task_id, int, std::vector<asr_result_t>& results) override {
    std::lock_guard<std::mutex> lock(mutex);
    for (const asr_result_t& r : results) {
      if (!r.hypotheses.empty()) last = {task_id, r};
    }
  }
  std::mutex mutex;
  // Task id 0 stands for no result so far.
  std::pair<int, asr_result_t> last{0, {}};
};

class SelfTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { sonaro::log_t::instance().level = 0; }
  void TearDown() override { sonaro::log_t::instance().level = 2; }

  // Initialises an engine of the parameter's kind on the fixture's archive.
  std::shared_ptr<sonaro_sdk::asr_engine_t> engine_for(const fixture_t& f) {
    const std::string path = archive_of(f);
    // EXPECT and not ASSERT, since a fatal assertion returns without a value and cannot be used in
    // a function that returns one.
    EXPECT_FALSE(path.empty());
    auto engine = sonaro_sdk::create_asr_engine(GetParam());
    EXPECT_EQ(engine->initialize(path, 1, notifier_), sonaro_sdk::ENGINE_OK);
    return engine;
  }
  // The engine is a temporary that is gone when the call ends, so no state passes from one case to
  // the next.
  int run_self_test(const fixture_t& f) { return engine_for(f)->self_test(); }

  sorvik0_test::scoped_legacy_procs_t procs_;
  std::shared_ptr<capturing_notifier_t> notifier_ = std::make_shared<capturing_notifier_t>();
};

TEST_P(SelfTest, AnswersEachOutcome) {
  struct outcome_t {
    const char* what;
    fixture_t fixture;
    int status;
  };
  // Applies one change to a default fixture and returns it, which lets each row state only its
  // difference from the passing setup.
  auto with = [](auto change) {
    fixture_t f;
    change(f);
    return f;
  };
  const outcome_t cases[] = {
      {"rates of exactly the limit pass", fixture_t{}, 0},
      {"a higher limit", with([](fixture_t& f) {
         f.test_keys = R"("sdk_test_wav": "test/rec.wav", "sdk_test_wer": "25",)";
         // 4 of 20 is 20 % and 5 of 20 is exactly the 25 % limit; both would fail under the
         // default of 15.
         f.decoder = R"({"texts": "$ref", "n": 20, "e1": 4, "e2": 5})";
       }),
       0},
      {"default limit 15", with([](fixture_t& f) { f.test_keys = R"("sdk_test_wav": "test/rec.wav",)"; }), 0},
      {"reference named without the extension",
       with([](fixture_t& f) { f.members = {{"test/rec.wav", wav_bytes(kSamples)}, {"test/rec.txt", "hi"}}; }), 0},
      {"WER above the limit",
       with([](fixture_t& f) { f.decoder = R"({"texts": "$ref", "n": 20, "e1": 3, "e2": 4})"; }), 4},
      {"WERc above the limit",
       with([](fixture_t& f) { f.decoder = R"({"texts": "$ref", "n": 20, "e1": 4, "e2": 3})"; }), 4},
      {"no comparison ran", with([](fixture_t& f) { f.decoder = R"({"texts": "$ref"})"; }), 4},
      {"no hypothesis", with([](fixture_t& f) { f.decoder = R"({"texts": ""})"; }), 5},
      {"limit that is no number",
       with([](fixture_t& f) { f.test_keys = R"("sdk_test_wav": "test/rec.wav", "sdk_test_wer": "1e1",)"; }), 5},
      {"pipeline does not bind", with([](fixture_t& f) { f.pipeline = R"({"dec": {"type": "punct"}})"; }), 6},
      {"recording missing", with([](fixture_t& f) { f.members.erase("test/rec.wav"); }), 7},
      {"reference missing", with([](fixture_t& f) { f.members.erase("test/rec.wav.txt"); }), 7},
      {"reference of blanks only",
       with([](fixture_t& f) { f.members["test/rec.wav.txt"] = " \t\r\n\n"; }), 7},
      {"8-bit recording",
       with([](fixture_t& f) { f.members["test/rec.wav"] = wav_bytes(kSamples, 16000, 1, 8); }), 7},
      {"recording of another rate",
       with([](fixture_t& f) { f.members["test/rec.wav"] = wav_bytes(kSamples, 8000); }), 7},
      {"header cut short",
       with([](fixture_t& f) { f.members["test/rec.wav"] = wav_bytes(kSamples).substr(0, 40); }), 7},
      {"not a WAV file", with([](fixture_t& f) { f.members["test/rec.wav"] = std::string(60, 'x'); }), 7},
      {"no test recording configured", with([](fixture_t& f) { f.test_keys.clear(); }), 8},
  };
  for (const outcome_t& c : cases) {
    ::testing::internal::CaptureStderr();
    // A non-fatal check keeps the loop going and lets the captured stderr be collected; returning
    // here would leave the capture switched on.
    EXPECT_EQ(run_self_test(c.fixture), c.status) << c.what;
    ::testing::internal::GetCapturedStderr();
  }
}

TEST_P(SelfTest, RecognisesTheRecordingWithItsReferenceInTheTask) {
  fixture_t f;
  // Stereo is read as interleaved values; the truncated last value is lost.
  f.members["test/rec.wav"] = wav_bytes(kSamples, 16000, 2) + "\x01";
  auto engine = engine_for(f);
  ASSERT_EQ(engine->self_test(), 0);
  std::lock_guard<std::mutex> lock(notifier_->mutex);
  // If no hypothesis was reported, at(0) throws and the test fails here.
  const sonaro_sdk::asr_hypo_t& h = notifier_->last.second.hypotheses.at(0);
  // Each run of blanks and line ends in the reference becomes one space, the trailing run
  // included, hence the space after "world".
  EXPECT_EQ(h.text, "hello world ");
  EXPECT_EQ(h.score, 5.0f);  // samples handed to the pipeline
  // The scripted decoder hands back the first and last sample as the times, which shows that the
  // values arrived unchanged and in order.
  EXPECT_EQ(h.start, -32768.0f);
  EXPECT_EQ(h.end, 12.0f);
}

TEST_P(SelfTest, LeavesNoTaskOrResultsBehind) {
  fixture_t f;
  auto engine = engine_for(f);
  ASSERT_EQ(engine->self_test(), 0);
  int test_task = 0;
  {
    // The lock is confined to this block: the single engine may notify on this same thread during
    // the next self_test, and locking a std::mutex twice there would hang.
    std::lock_guard<std::mutex> lock(notifier_->mutex);
    test_task = notifier_->last.first;
  }
  ASSERT_NE(test_task, 0);
  std::vector<asr_result_t> results;
  // The id was valid during the test, so this answer shows that the task was removed together with
  // its results.
  EXPECT_EQ(engine->get_result(test_task, results), sonaro_sdk::ENGINE_NO_TASK);
  // The worker takes the next test, and a failed one as well.
  EXPECT_EQ(engine->self_test(), 0);
}

TEST_P(SelfTest, WithoutModelOrRecogniser) {
  auto engine = sonaro_sdk::create_asr_engine(GetParam());
  EXPECT_EQ(engine->self_test(), sonaro_sdk::ENGINE_NOT_INITIALIZED);
}

// Each number the test reads from the model, outside its declared range, is
// refused by name as written, and the test fails.
TEST(SelfTestSettings, NumbersOutsideTheirRangesAreRefusedByName) {
  sorvik0_test::scoped_legacy_procs_t procs;
  // The refusal message is part of what is checked, so logging cannot be turned down to 0 as in
  // the other tests.
  sonaro::log_t::instance().level = 1;
  // Walks the engine's own table, so a setting added there is tested without a change here.
  for (const sonaro::numeric_setting_t& setting : sorvik0::kSelfTestSettings) {
    const std::string key(setting.key);
    for (const std::string& value : sonaro::testing::refused_setting_values(setting)) {
      fixture_t f;
      f.test_keys = R"("sdk_test_wav": "test/rec.wav", ")" + key + R"(": ")" + value + "\",";
      auto engine = sonaro_sdk::create_asr_engine(1);
      // The bad value does not stop initialize; it is refused only when the self-test reads it.
      // This check comes before the capture starts, so a failure cannot leave stderr captured.
      ASSERT_EQ(engine->initialize(archive_of(f), 1, nullptr), sonaro_sdk::ENGINE_OK) << key << "=" << value;
      ::testing::internal::CaptureStderr();
      EXPECT_EQ(engine->self_test(), sorvik0::SELF_TEST_RECOGNITION_FAILED) << key << "=" << value;
      const std::string logged = ::testing::internal::GetCapturedStderr();
      // Only the first 40 characters of the value are looked for, so a log line that shortens a
      // long value still matches.
      EXPECT_NE(logged.find("\"" + key + "\": \"" + value.substr(0, 40)), std::string::npos) << logged;
    }
  }
  sonaro::log_t::instance().level = 2;
}

// Kinds 1 (single, run on the caller's thread) and 4 (queue, run on the
// pool and waited for in get_result).
INSTANTIATE_TEST_SUITE_P(EngineKinds, SelfTest, ::testing::Values(1, 4));

}  // namespace

namespace {

// Failures while the test task is added reach the engine as exceptions:
// mapped to a status, and the worker is free again afterwards.
TEST(SelfTestFailures, NothingEscapesAndTheWorkerIsFreedAfterwards) {
  sonaro::log_t::instance().level = 0;
  sorvik0_test::scoped_legacy_procs_t procs;
  sonaro::testing::scoped_throwing_procs_t throwing;
  // The status depends on what is thrown, not only on the step: "fragile_params" gives
  // ENGINE_NOT_INITIALIZED although initialize succeeded.
  const std::pair<const char*, int> cases[] = {
      {"fragile_bind", sonaro_sdk::ENGINE_FAILURE},          {"fragile_params", sonaro_sdk::ENGINE_NOT_INITIALIZED},
      {"fragile_check", sonaro_sdk::ENGINE_FAILURE},         {"fragile_reset", sonaro_sdk::ENGINE_OUT_OF_MEMORY},
      {"fragile_start", sonaro_sdk::ENGINE_FAILURE},
  };
  for (const auto& [type, status] : cases) {
    fixture_t f;
    // The failing processor stands before the decoder in the pipeline.
    f.pipeline = std::string(R"({"f": {"type": ")") + type + R"("}, "dec": {"type": "script_dec"}})";
    const std::string path = archive_of(f);
    auto engine = sonaro_sdk::create_asr_engine(1);
    ASSERT_EQ(engine->initialize(path, 1, nullptr), sonaro_sdk::ENGINE_OK);
    EXPECT_EQ(engine->self_test(), status) << type;
    // The same engine, its pipeline now without the failing processor.
    sorvik0_test::scoped_extra_types_t pass({type});
    // Passing on the same engine needs both a free worker and a fresh bind, since the type now has
    // another maker.
    EXPECT_EQ(engine->self_test(), sonaro_sdk::ENGINE_OK) << type;
  }
  sonaro::log_t::instance().level = 2;
}

}  // namespace
