// The single recogniser driving pcm plus a stand-in decoder: file tasks,
// result files and extended texts.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/core/single_asr.h"
#include "sonaro/core/tests/archive_fixture.h"
#include "sonaro/core/tests/test_procs.h"
#include "sonaro/frontend/frontend_registration.h"
#include "sonaro/frontend/tests/wav_writer.h"

namespace sonaro {
namespace {

// A file that cannot be opened reads as an empty string, so a missing result file shows up as a
// failed comparison.
std::string read_all(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Keeps the code of each notification but only the latest results, which is enough to examine a
// task after start() returns.
struct last_notifier_t : asr_base_notifier_t {
  void notify(int, int code, task_results_t r) override {
    codes.push_back(code);
    last = std::move(r);
  }
  bool is_cumulative() const override { return false; }
  std::vector<int> codes;
  task_results_t last;
};

class PcmRecognitionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_t::instance().level = 0;
    register_frontend_types(proc_factory_t::instance());
    // Settings are found by member name: "one_second" calls its pcm member "short_pcm" and so gets
    // the size of 16000 frames, while "pcm" in the other pipeline has no block of its own.
    // "result_ext" makes the result of x.wav go to x.wav.rec.
    const std::string path = testing::make_archive(
        "m.zarc", {{"config.json", R"({"version": "v.1.0.0", "rate": 16000,
            "file": {"mode": "FILE", "pcm": {"type": "pcm"}, "dec": {"type": "test_decoder"}},
            "one_second": {"mode": "FILE", "short_pcm": {"type": "pcm"}, "dec": {"type": "test_decoder"}},
            "processors": {"short_pcm": {"size": 16000}},
            "args": {"result_ext": "rec"}})"}});
    model_ = std::make_shared<model_t>();
    ASSERT_EQ(model_->load(path, true, "config.json"), 0);
    wav_ = (std::filesystem::current_path() / "x.wav").string();
    testing::write_file(wav_, testing::wav_bytes(testing::wav_spec_t{}, {7, 8, 9}));
  }
  // The log level is global and has to be put back for the tests that follow.
  void TearDown() override { log_t::instance().level = 2; }
  std::shared_ptr<asr_file_task_t> file_task(const std::string& path, const std::string& pipeline = "file") {
    auto t = std::make_shared<asr_file_task_t>();
    // The first entry selects the pipeline of the archive by name.
    t->params = {pipeline, "base", "base"};
    t->path = path;
    return t;
  }
  std::shared_ptr<model_t> model_;
  std::string wav_;
  testing::scoped_test_procs_t procs_;
};

TEST_F(PcmRecognitionTest, FileTaskWritesResultFileNextToAudio) {
  auto notifier = std::make_shared<last_notifier_t>();
  single_asr_t asr(model_, notifier);
  int id = 0;
  ASSERT_EQ(asr.add_task(file_task(wav_), &id), 0);
  EXPECT_EQ(asr.start(id), 0);
  EXPECT_EQ(read_all(wav_ + ".rec"), "#score:0.50 7 8 9\n");
  ASSERT_FALSE(notifier->last.entries.empty());
  EXPECT_EQ(notifier->last.entries.back().final, 1);
  // The extended text stays empty unless the request asks for it, as the next test does; the score
  // in the result file does not depend on that.
  EXPECT_EQ(notifier->last.entries.back().result.hypotheses[0].ext_text, "");
  EXPECT_EQ(notifier->codes.back(), ASR_IDLE);
}

TEST_F(PcmRecognitionTest, ExtendedTextCarriesScores) {
  auto notifier = std::make_shared<last_notifier_t>();
  single_asr_t asr(model_, notifier);
  int id = 0;
  ASSERT_EQ(asr.add_task(file_task(wav_), &id), 0);
  // Parameters are set by task id, so this has to come after add_task, and before start() for them
  // to affect the result.
  ASSERT_EQ(asr.set_params(id, {{"out_score", "yes"}, {"time_mark", "True"}}), 0);
  EXPECT_EQ(asr.start(id), 0);
  ASSERT_FALSE(notifier->last.entries.empty());
  // The stand-in decoder makes no words: the score prefix alone.
  EXPECT_EQ(notifier->last.entries.back().result.hypotheses[0].ext_text, "#score:0.50 ");
}

TEST_F(PcmRecognitionTest, ResultExtensionThatLeavesTheDirectoryIsRefused) {
  single_asr_t asr(model_, nullptr);
  int id = 0;
  ASSERT_EQ(asr.add_task(file_task(wav_), &id), 0);
  // A refused extension fails the request, as any refused argument does.
  for (const char* bad : {"/../../evil", "x/y", ".."}) {
    // Both a path separator and ".." are refused, since the extension is appended to the audio
    // path and could otherwise name a file elsewhere.
    EXPECT_EQ(asr.set_params(id, {{"result_ext", bad}}), ASR_ERROR) << bad;
  }
  // The refusals concern the request only: the task is still there and runs with its former
  // settings.
  EXPECT_EQ(asr.start(id), 0);
  EXPECT_EQ(read_all(wav_ + ".rec"), "#score:0.50 7 8 9\n");  // the configured extension stays
}

// A request's extension is its task's alone: the next task on the same
// worker writes the model's extension, or none when the model has none.
TEST_F(PcmRecognitionTest, ResultExtensionOfARequestEndsWithItsTask) {
  // This model has no "args" block and so no extension to fall back on.
  const std::string bare = testing::make_archive(
      "bare.zarc", {{"config.json", R"({"version": "v.1.0.0", "rate": 16000,
          "file": {"mode": "FILE", "pcm": {"type": "pcm"}, "dec": {"type": "test_decoder"}}})"}});
  auto without = std::make_shared<model_t>();
  ASSERT_EQ(without->load(bare, true, "config.json"), 0);
  const std::string second = (std::filesystem::current_path() / "second.wav").string();
  testing::write_file(second, testing::wav_bytes(testing::wav_spec_t{}, {4, 5}));
  for (const auto& [model, kept] : {std::pair{model_, std::string("rec")}, std::pair{without, std::string()}}) {
    SCOPED_TRACE(kept.empty() ? "model without an extension" : "model with one");
    // Files left by the previous round are removed first, or the checks below could be met by old
    // results.
    std::filesystem::remove(wav_ + ".req");
    std::filesystem::remove(second + ".req");
    single_asr_t asr(model, nullptr);
    int id = 0;
    ASSERT_EQ(asr.add_task(file_task(wav_), &id), 0);
    ASSERT_EQ(asr.set_params(id, {{"result_ext", "req"}}), 0);
    EXPECT_EQ(asr.start(id), 0);
    EXPECT_EQ(read_all(wav_ + ".req"), "#score:0.50 7 8 9\n");
    id = 0;
    // The second task goes to the same recogniser and sets no parameters, so an extension carried
    // over from the first would show up as second.wav.req.
    ASSERT_EQ(asr.add_task(file_task(second), &id), 0);
    EXPECT_EQ(asr.start(id), 0);
    EXPECT_FALSE(std::filesystem::exists(second + ".req"));
    // For the model without an extension there is no result file to read, and the absence of
    // ".req" above is the whole check.
    if (!kept.empty()) {
      EXPECT_EQ(read_all(second + "." + kept), "#score:0.50 4 5\n");
    }
  }
}

// A recording longer than pcm's "size" is recognised to its end, and a
// start mark past the size is kept: the stand-in decoder's text is every
// sample it was given.
TEST_F(PcmRecognitionTest, FileLongerThanTheSizeIsRecognisedWhole) {
  std::vector<int16_t> samples(3 * 16000);
  // Halving the index keeps the values within 16 bits: the last of the 48000 samples is 23999.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i / 2);
  const std::string path = (std::filesystem::current_path() / "three_seconds.wav").string();
  testing::write_file(path, testing::wav_bytes(testing::wav_spec_t{}, samples));
  // Marks become frames at 16 kHz: "#2.5" starts at 40000 and leaves 8000 of the 48000, and
  // "#0.5#2.5" covers 2 s from frame 8000. With blocks of 16000 frames, the first and last cases
  // need several messages.
  struct { std::string marks; size_t first, count; } cases[] = {
      {"", 0, 48000}, {"#2.5", 40000, 8000}, {"#0.5#2.5", 8000, 32000}};
  for (const auto& c : cases) {
    auto notifier = std::make_shared<last_notifier_t>();
    single_asr_t asr(model_, notifier);
    int id = 0;
    ASSERT_EQ(asr.add_task(file_task(path + c.marks, "one_second"), &id), 0) << c.marks;
    EXPECT_EQ(asr.start(id), 0) << c.marks;
    EXPECT_EQ(notifier->codes.back(), ASR_IDLE) << c.marks;
    ASSERT_FALSE(notifier->last.entries.empty()) << c.marks;
    const auto& last = notifier->last.entries.back();
    EXPECT_EQ(last.final, 1) << c.marks;
    ASSERT_FALSE(last.result.hypotheses.empty()) << c.marks;
    std::string expected;
    // The expected text is the sample values joined by single blanks, with none in front of the
    // first.
    for (size_t i = c.first; i < c.first + c.count; ++i) expected += (expected.empty() ? "" : " ") + std::to_string(i / 2);
    // EXPECT_TRUE on the comparison, with the two lengths as the message, avoids printing texts of
    // many thousand characters on failure.
    EXPECT_TRUE(last.result.hypotheses[0].text == expected)
        << c.marks << ": " << last.result.hypotheses[0].text.size() << " characters, " << expected.size() << " expected";
  }
}

// A result file that cannot be written fails the task with its path and
// reason, and no partial file is left under its name.
TEST_F(PcmRecognitionTest, AResultFileThatCannotBeWrittenFailsTheTask) {
  std::filesystem::create_directories("gone");
  const std::string in_gone = (std::filesystem::current_path() / "gone" / "y.wav").string();
  testing::write_file(in_gone, testing::wav_bytes(testing::wav_spec_t{}, {7, 8, 9}));
  std::filesystem::remove(wav_ + ".rec");
  // A directory under the result file's name makes opening it for writing fail. An ordinary file
  // left there by another test must go first, because the directory could not be created over it.
  std::filesystem::create_directories(wav_ + ".rec");
  const struct {
    std::string wav;
    bool remove_folder;
    std::string failure;
  } cases[] = {
      {wav_, false, "Result file: cannot write '" + wav_ + ".rec': Is a directory"},
      {in_gone, true, "Result file: cannot write '" + in_gone + ".rec': No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wav);
    single_asr_t asr(model_, nullptr);
    int id = 0;
    ASSERT_EQ(asr.add_task(file_task(c.wav), &id), 0);
    // The folder may go only after add_task, which itself fails with -3 when the audio is missing.
    // Removed at this point, it leaves just the writing of the result to fail.
    if (c.remove_folder) std::filesystem::remove_all("gone");
    try {
      asr.start(id);
      ADD_FAILURE() << "no failure";
    } catch (const runtime_exception& e) {
      EXPECT_EQ(e.what(), c.failure);
    }
  }
  // Cleaning up after the failed write must not take away what already stood under that name.
  EXPECT_TRUE(std::filesystem::is_directory(wav_ + ".rec"));
  // The directory is cleared so that the next part can open a real file there and fail later,
  // while writing.
  std::filesystem::remove(wav_ + ".rec");

  // A disk that fills while it is written: the file size limit stands in.
  const auto child = [&] {
    ::signal(SIGXFSZ, SIG_IGN);
    // The result line has 18 bytes, so a limit of 4 stops it partway. SIGXFSZ is ignored above
    // because by default it would end the process, and the write could not return its error. Only
    // the soft limit is lowered, which allows it to be raised again.
    rlimit limit{4, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    single_asr_t asr(model_, nullptr);
    int id = 0;
    // The exit code tells the outcomes apart: 3 if the task was not accepted, 1 if no exception
    // came, 2 if a partial file was left, and 0 if the failure was reported and nothing remains.
    if (asr.add_task(file_task(wav_), &id) != 0) std::_Exit(3);
    try {
      asr.start(id);
    } catch (const runtime_exception& e) {
      // The limit is lifted before the message is printed, since it would also cut off standard
      // error when that goes to a file.
      limit.rlim_cur = RLIM_INFINITY;
      ::setrlimit(RLIMIT_FSIZE, &limit);
      std::fprintf(stderr, "%s\n", e.what());
      std::_Exit(std::filesystem::exists(wav_ + ".rec") ? 2 : 0);
    }
    std::_Exit(1);
  };
  // EXPECT_EXIT runs the lambda in a child process, so the size limit and the ignored signal do
  // not reach the other tests. The pattern is matched against what the child prints to standard
  // error.
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "Result file: cannot write '.*x\\.wav\\.rec': File too large");
}

TEST_F(PcmRecognitionTest, MissingFileFailsTheTask) {
  single_asr_t asr(model_, nullptr);
  int id = 0;
  // The missing file is reported by add_task itself, so no start() is needed to find out, and slot
  // 0 remains idle.
  EXPECT_EQ(asr.add_task(file_task(wav_ + ".absent"), &id), -3);
  EXPECT_EQ(asr.state(0), ASR_IDLE);
}

}  // namespace
}  // namespace sonaro
