// The legacy tables' network processors: a pipeline of the legacy binding
// makes "dnet" (and "vad_nn") over a "dnet" component of the model archive.
// The network and PyTorch's rows come from
// tools/legacy_nn/make_legacy_net_proc_fixtures.py.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sonaro/core/input_file.h"
#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/core/pipeline.h"
#include "sonaro/core/proc_factory.h"
#include "sonaro/core/tests/archive_fixture.h"
#include "sonaro/engine/register_engine_types.h"
#include "sonaro/nn/nn_numpy_tensor.h"
#include "sorvik0/nn/dnet_proc.h"
#include "sorvik0/nn/vad_nn_proc.h"

namespace {

using rows_t = std::vector<std::vector<float>>;

// These fixtures are read from the source tree, by a path built on SONARO_SOURCE_DIR.
std::string net_data(const std::string& name) {
  return std::string(SONARO_SOURCE_DIR) + "/sorvik0/nn/tests/data/" + name;
}

// Binary mode keeps the network's bytes as they are. A file that cannot be opened gives an empty
// string here and no test failure at this point.
std::string bytes_of(const std::string& name) {
  std::ifstream in(net_data(name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

rows_t npy_rows(const std::string& name) {
  rows_t rows;
  auto in = std::make_shared<sonaro::if_t>(net_data(name));
  EXPECT_EQ(sonaro::read_numpy_tensor(in, rows), 2) << name;
  return rows;
}

// A source of 3 values per row, 10 ms apart (the test type "rows3").
class rows3_source_t : public sonaro::proc_t {
 public:
  using proc_t::proc_t;
  // The width agrees with the input size of 3 that the test expects of the "vad_nn" processor
  // placed behind this source.
  int output_size() override { return 3; }
  float frame_shift() override { return 0.01f; }
};

class LegacyNetProcs : public ::testing::Test {
 protected:
  void SetUp() override {
    sonaro::log_t::instance().level = 0;
    sonaro_sdk::register_engine_types();
    // Registration comes before bound() makes a model, because a model's factory copies the
    // creators known at that time. TearDown removes the type again, since this factory is shared
    // by the whole process.
    sonaro::proc_factory_t::instance().register_type(
        "rows3", [](std::shared_ptr<sonaro::model_t> m) { return std::make_shared<rows3_source_t>(m); });
  }
  void TearDown() override { sonaro::proc_factory_t::instance().unregister_type("rows3"); }

  // A pipeline "p" of `config` bound as the legacy worker binds it, after
  // the model loading's preload.
  std::shared_ptr<sonaro::pipeline_t> bound(const std::string& config) {
    // Both networks go into every archive. The "name" in a processor's section selects one:
    // "frame" leads to "frame.numpy".
    const std::string path = sonaro::testing::make_archive(
        "nets.zarc", {{"config.json", config},
                      {"frame.numpy", bytes_of("proc_frame_net.numpy")},
                      {"vad.numpy", bytes_of("proc_vad_net.numpy")}});
    model_ = std::make_shared<sonaro::model_t>();
    EXPECT_EQ(model_->load(path, false, "config.json"), 0);
    // The preloading pipeline is temporary and ends with this function. What it loads stays in the
    // model, where the second pipeline, the one returned, is bound to it.
    sonaro::pipeline_t preload(model_);
    EXPECT_EQ(preload.bind({"p", "base", "base"}, "", sonaro::BIND_PRELOAD, ""), 0);
    auto pipe = std::make_shared<sonaro::pipeline_t>(model_);
    EXPECT_EQ(pipe->bind({"p", "base", "base"}, "", sonaro::BIND_SET_MODEL, ""), 0);
    return pipe;
  }

  std::shared_ptr<sonaro::model_t> model_;
};

TEST_F(LegacyNetProcs, DnetRunsTheModelsNetwork) {
  auto pipe = bound(R"({"p": {"mode": "FILE", "net": {"type": "dnet"}}, "processors": {"net": {"name": "frame"}}})");
  ASSERT_EQ(pipe->procs.size(), 1u);
  auto proc = std::dynamic_pointer_cast<sonaro::dnet_proc_t>(pipe->procs[0].second);
  ASSERT_NE(proc, nullptr);
  // The component's name joins the request's "base" and the processor's "name" with an underscore.
  EXPECT_TRUE(model_->has_component("dnet", "base_frame"));
  EXPECT_EQ(proc->describe(), "dnn(base_frame:3)");
  const rows_t expected = npy_rows("proc_frame_net.expected.npy");
  // MSG_END with all the rows at once lets the single reply be compared with the full set of
  // expected rows.
  auto out = std::dynamic_pointer_cast<sonaro::feat_msg_t>(
      proc->process(std::make_shared<sonaro::feat_msg_t>(sonaro::MSG_END, npy_rows("proc_frame_net.input.npy"))));
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->rows.size(), expected.size());
  for (size_t r = 0; r < expected.size(); ++r)
    for (size_t c = 0; c < expected[r].size(); ++c) EXPECT_NEAR(out->rows[r][c], expected[r][c], 1e-5f) << r;
}

// The voice activity processor before the acoustic network: the network
// only ever sees the speech the processor hands on.
TEST_F(LegacyNetProcs, VadNnMakesItsNetworkAndHandsOnSpeech) {
  // The source has to come first, so the voice activity processor is at index 1 below.
  auto pipe = bound(R"({"p": {"mode": "STREAMER", "src": {"type": "rows3"}, "vad": {"type": "vad_nn"}},
                        "processors": {"vad": {"name": "vad"}}})");
  ASSERT_EQ(pipe->procs.size(), 2u);
  auto proc = std::dynamic_pointer_cast<sonaro::vad_nn_proc_t>(pipe->procs[1].second);
  ASSERT_NE(proc, nullptr);
  EXPECT_EQ(proc->describe(), "vad:nn(base_vad:3)");
  EXPECT_EQ(proc->window, 50);
  EXPECT_EQ(proc->input_size(), 3);
  proc->reset();
  const rows_t voice = npy_rows("proc_vad_voice.npy");
  auto out = std::dynamic_pointer_cast<sonaro::feat_msg_t>(
      proc->process(std::make_shared<sonaro::feat_msg_t>(sonaro::MSG_DATA, voice)));
  ASSERT_NE(out, nullptr);
  // Exact equality, with no tolerance: the network only decides what is speech, and the rows
  // handed on are the input's own values. They all arrive in the reply to a MSG_DATA message,
  // without waiting for the end of the input.
  EXPECT_EQ(out->rows, voice);
}

}  // namespace
