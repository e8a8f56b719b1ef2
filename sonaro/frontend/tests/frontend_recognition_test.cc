// The whole front end (pcm -> torch_feat -> cms) under the single recogniser
// with a stand-in decoder: a file task and a pushed stream give the same rows.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "sonaro/core/single_asr.h"
#include "sonaro/core/string_to_float.h"
#include "sonaro/frontend/cms_computer.h"
#include "sonaro/frontend/tests/frontend_pipeline_fixture.h"
#include "sonaro/frontend/tests/frontend_test_data.h"
#include "sonaro/frontend/tests/wav_writer.h"
#include "sonaro/frontend/torch_feat_computer.h"

namespace sonaro {
namespace {

using test::rows_t;

// The stand-in decoder, also keeping every feature row it is given.
class row_sink_decoder_t : public testing::test_decoder_t {
 public:
  // The sink is shared with the fixture, so the rows outlive the recogniser that owns this
  // decoder.
  row_sink_decoder_t(std::shared_ptr<model_t> m, std::shared_ptr<rows_t> sink_)
      : test_decoder_t(std::move(m)), sink(std::move(sink_)) {}
  std::shared_ptr<msg_t> process(std::shared_ptr<msg_t> in) override {
    // The rows are copied here because the message is moved into the base decoder on the next
    // statement and cannot be read afterwards. Messages of another type add nothing.
    if (auto* feat = dynamic_cast<feat_msg_t*>(in.get())) sink->insert(sink->end(), feat->rows.begin(), feat->rows.end());
    return test_decoder_t::process(std::move(in));
  }
  std::shared_ptr<rows_t> sink;
};

class FrontendRecognitionTest : public test::FrontendPipelineTest {
 protected:
  void SetUp() override {
    FrontendPipelineTest::SetUp();
    // The lambda holds its own shared pointer to the row list, so each decoder it builds, for
    // either pipeline, appends to the one list the test reads.
    proc_factory_t::instance().register_type("row_sink", [sink = sink_](std::shared_ptr<model_t> m) {
      return std::make_shared<row_sink_decoder_t>(m, sink);
    });
    // Both pipelines are built from this one member list, so they differ in mode only and a
    // difference in rows cannot come from their processors.
    const std::string members = R"("pcm": {"type": "pcm"}, "torch": {"type": "torch_feat"},
        "cms": {"type": "cms"}, "dec": {"type": "row_sink"})";
    const std::string path = testing::make_archive(
        "asr.zarc", {{"config.json", R"({"version": "v.1.0.0", "rate": 16000,
            "file": {"mode": "FILE", )" + members + R"(},
            "stream": {"mode": "STREAMER", )" + members + R"(},
            "processors": {"cms": {"ff": 0.0625, "cmn_init": "[-9,-9,-9,-9]", "pitch": "no"}}})"}});
    model_ = std::make_shared<model_t>();
    ASSERT_EQ(model_->load(path, true, "config.json"), 0);
  }
  void TearDown() override {
    // The factory is a process-wide instance, so the type has to go before another test registers
    // it with a row list of its own.
    proc_factory_t::instance().unregister_type("row_sink");
    FrontendPipelineTest::TearDown();
  }
  std::shared_ptr<rows_t> sink_ = std::make_shared<rows_t>();
  testing::scoped_test_procs_t procs_;
};

TEST_F(FrontendRecognitionTest, FileTaskAndStreamTaskGiveTheSameRows) {
  const std::vector<float> signal = test::test_signal();
  std::vector<int16_t> pcm;
  for (float v : signal) {
    // Each sample must be a whole number within 16 bits, or the cast below would change it and the
    // file would hold another signal than the one computed and streamed.
    ASSERT_EQ(v, std::round(v));
    ASSERT_LE(std::abs(v), 32767.0f);
    pcm.push_back(static_cast<int16_t>(v));
  }
  const std::string wav = (std::filesystem::current_path() / "signal.wav").string();
  testing::write_file(wav, testing::wav_bytes(testing::wav_spec_t{}, pcm));

  // The expected rows come from the two computers called directly, with no pipeline between them;
  // the cms values repeat those in the archive.
  rows_t expected = torch_feat_computer_t(torch_feat_settings_t{}).compute(signal);
  // The setting reads through the engine's own decimal conversion.
  cms_computer_t({.columns = 40, .ff = string_to_float("0.0625"), .cmn_init = {-9, -9, -9, -9}}).process(expected);

  {
    single_asr_t asr(model_, nullptr);
    auto task = std::make_shared<asr_file_task_t>();
    task->params = {"file", "base", "base"};
    task->path = wav;
    int id = 0;
    ASSERT_EQ(asr.add_task(task, &id), 0);
    ASSERT_EQ(asr.start(id), 0);
    EXPECT_EQ(asr.state(id), ASR_IDLE);
  }
  // This is a copy, since the loop below clears the shared list before each stream.
  const rows_t from_file = *sink_;
  EXPECT_EQ(from_file, expected);

  for (unsigned seed : {0u, 9u}) {
    SCOPED_TRACE(seed);
    sink_->clear();
    single_asr_t asr(model_, nullptr);
    auto task = std::make_shared<asr_buf_task_t>();
    task->stream = true;
    task->params = {"stream", "base", "base"};
    int id = 0;
    ASSERT_EQ(asr.add_task(task, &id), 0);
    std::size_t done = 0;
    // Seed 0 cuts the signal into 160-sample chunks, the last one shorter if need be; seed 9
    // passes a fixed size of 0 and so gets random sizes from 1 to 1500.
    for (std::size_t s : test::chunk_sizes(signal.size(), seed == 0 ? 160 : 0, seed)) {
      auto chunk = std::make_shared<asr_buf_task_t>();
      chunk->stream = true;
      chunk->samples.assign(signal.begin() + done, signal.begin() + done + s);
      done += s;
      ASSERT_EQ(asr.push(id, chunk), 0);
      ASSERT_EQ(asr.run(id), ASR_OK);
    }
    ASSERT_EQ(asr.end_stream(id, false), 0);
    EXPECT_EQ(asr.state(id), ASR_IDLE);
    // The floats are compared exactly, so chunk borders may not change a value even by rounding.
    EXPECT_EQ(*sink_, from_file);
  }
}

}  // namespace
}  // namespace sonaro
