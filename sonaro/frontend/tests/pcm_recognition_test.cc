// The single recogniser driving pcm plus a stand-in decoder: file tasks,
// result files and extended texts.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/core/single_asr.h"
#include "sonaro/core/tests/archive_fixture.h"
#include "sonaro/core/tests/test_procs.h"
#include "sonaro/frontend/frontend_registration.h"
#include "sonaro/frontend/tests/wav_writer.h"

namespace sonaro {
namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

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
    const std::string path = testing::make_archive(
        "m.zarc", {{"config.json", R"({"version": "v.1.0.0", "rate": 16000,
            "file": {"mode": "FILE", "pcm": {"type": "pcm"}, "dec": {"type": "test_decoder"}},
            "args": {"result_ext": "rec"}})"}});
    model_ = std::make_shared<model_t>();
    ASSERT_EQ(model_->load(path, true, "config.json"), 0);
    wav_ = (std::filesystem::current_path() / "x.wav").string();
    testing::write_file(wav_, testing::wav_bytes(testing::wav_spec_t{}, {7, 8, 9}));
  }
  void TearDown() override { log_t::instance().level = 2; }
  std::shared_ptr<asr_file_task_t> file_task(const std::string& path) {
    auto t = std::make_shared<asr_file_task_t>();
    t->params = {"file", "base", "base"};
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
  EXPECT_EQ(notifier->last.entries.back().result.hypotheses[0].ext_text, "");
  EXPECT_EQ(notifier->codes.back(), ASR_IDLE);
}

TEST_F(PcmRecognitionTest, ExtendedTextCarriesScores) {
  auto notifier = std::make_shared<last_notifier_t>();
  single_asr_t asr(model_, notifier);
  int id = 0;
  ASSERT_EQ(asr.add_task(file_task(wav_), &id), 0);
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
    EXPECT_EQ(asr.set_params(id, {{"result_ext", bad}}), ASR_ERROR) << bad;
  }
  EXPECT_EQ(asr.start(id), 0);
  EXPECT_EQ(read_all(wav_ + ".rec"), "#score:0.50 7 8 9\n");  // the configured extension stays
}

TEST_F(PcmRecognitionTest, MissingFileFailsTheTask) {
  single_asr_t asr(model_, nullptr);
  int id = 0;
  EXPECT_EQ(asr.add_task(file_task(wav_ + ".absent"), &id), -3);
  EXPECT_EQ(asr.state(0), ASR_IDLE);
}

}  // namespace
}  // namespace sonaro
