// The confidence data-set writer ("conf_dset"). The golden line of
// sorvik0/tests/data/conf_dset_golden.txt was computed from the line format
// by tools/legacy_conf_dset/make_dset_golden.py for the trace beside it
// (120 network outputs, the path on symbol 110); the small cases are worked
// out by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/core/msg.h"
#include "sonaro/core/pipeline_task.h"
#include "sonaro/core/tests/archive_fixture.h"
#include "sonaro/engine/register_engine_types.h"
#include "sonaro/postproc/tests/output_path_cases.h"
#include "sorvik0/post/conf_dset_line.h"
#include "sorvik0/post/conf_dset_proc.h"

namespace sonaro {
namespace {

std::string read_conf_text(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::shared_ptr<model_t> model_of(const std::string& archive, const std::string& config) {
  sonaro_sdk::register_engine_types();  // before the model: its factory copies the creators
  auto m = std::make_shared<model_t>();
  EXPECT_EQ(m->load(testing::make_archive(archive, {{"config.json", config}}), false, "config.json"), 0);
  return m;
}

std::shared_ptr<conf_dset_proc_t> writer(const std::shared_ptr<model_t>& m) {
  auto p = std::make_shared<conf_dset_proc_t>(m);
  EXPECT_TRUE(p->init("processors/dset/", rec_params_t{}));
  return p;
}

// A record with the log of `probabilities` and tokens {word, symbol, back}.
std::shared_ptr<frame_data_t> record(const std::vector<float>& probabilities,
                                     const std::vector<std::array<int, 3>>& tokens) {
  auto f = std::make_shared<frame_data_t>();
  for (float v : probabilities) f->scores.push_back(std::log(v));
  for (const auto& [word, symbol, back] : tokens) {
    frame_token_t t;
    t.word = word;
    t.symbol = static_cast<int16_t>(symbol);
    t.back = static_cast<int16_t>(back);
    f->tokens.push_back(t);
  }
  return f;
}

std::shared_ptr<decoder_msg_t> message(decoder_trace_t trace, int32_t r, int32_t e, int hypotheses = 1,
                                       int flags = MSG_FINAL) {
  rec_result_t result;
  for (int i = 0; i < hypotheses; ++i) {
    rec_hypo_t h;
    h.score = 0.75f;
    h.num4 = r;
    h.num6 = e;
    result.hypotheses.push_back(h);
  }
  return std::make_shared<decoder_msg_t>(flags, result, std::move(trace));
}

// Two records over three outputs: a word end (word 4) on symbol 2, after
// symbol 1; the last record's token has passed the word end.
decoder_trace_t small_trace() {
  decoder_trace_t t;
  t.frames = {record({0.2f, 0.5f, 0.3f}, {{0, 1, -1}}), record({0.6f, 0.3f, 0.1f}, {{0, 0, 0}, {4, 2, 0}}),
              record({0.9f, 0.05f, 0.05f}, {{0, 1, 1}})};
  t.last_frame = 2;
  t.best_token = 0;
  return t;
}

TEST(LegacyConfDset, WorkedExamplesOfTheBlocks) {
  std::vector<float> v = {0.5f, 3.0f, 1.0f};
  dset_normalise(v);
  EXPECT_EQ(dset_block(v), "1:6.66667 2:2.22222 ");
  std::vector<float> zeros = {0.0f, 0.0f};
  dset_normalise(zeros);
  EXPECT_EQ(dset_block(zeros), "");
  // 0.6, 0.9, then 1.0 passes 0.98 at the third: all three are kept.
  EXPECT_EQ(dset_frame({0, 2, {std::log(0.1f), std::log(0.6f), std::log(0.3f)}}),
            "#2 1:0.60000 2:0.30000 0:0.10000 ");
  // The first symbol alone passes 0.98; a frame without scores keeps none.
  EXPECT_EQ(dset_frame({0, 1, {std::log(0.005f), std::log(0.99f), std::log(0.005f)}}), "#1 1:0.99000 ");
  EXPECT_EQ(dset_frame({0, 1, {}}), "#1 ");
}

TEST(LegacyConfDset, GoldenLineOfAWideNetwork) {
  std::ifstream in(std::string(SONARO_TEST_DATA_DIR) + "/conf_dset_trace.txt");
  ASSERT_TRUE(in);
  decoder_trace_t trace;
  std::string path;
  int32_t r = 0, e = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream s(line);
    std::string kind;
    s >> kind;
    if (kind == "path") {
      s >> path;
    } else if (kind == "last") {
      s >> trace.last_frame;
    } else if (kind == "best") {
      s >> trace.best_token;
    } else if (kind == "symbols") {
      s >> r >> e;
    } else if (kind == "scores") {
      trace.frames.push_back(std::make_shared<frame_data_t>());
      for (std::string v; s >> v;) trace.frames.back()->scores.push_back(std::stof(v));
    } else if (kind == "token") {
      frame_token_t t;
      int word = 0, symbol = 0, back = 0;
      s >> word >> symbol >> back;
      t.word = word;
      t.symbol = static_cast<int16_t>(symbol);
      t.back = static_cast<int16_t>(back);
      trace.frames.back()->tokens.push_back(t);
    }
  }
  ASSERT_EQ(trace.frames.size(), 6u);
  auto m = model_of("dset_golden.zarc", R"({"out_conf": "golden.conf"})");
  auto p = writer(m);
  p->set_task(std::make_shared<file_task_t>(1, path, ""));
  auto msg = message(trace, r, e);
  EXPECT_EQ(p->process(msg), msg);
  EXPECT_EQ(read_conf_text("golden.conf"), read_conf_text(std::string(SONARO_TEST_DATA_DIR) + "/conf_dset_golden.txt"));
  EXPECT_EQ(msg->result.hypotheses[0].score, 0.0f);
}

TEST(LegacyConfDset, SmallTraceLine) {
  auto m = model_of("dset_small.zarc", "{}");
  auto p = writer(m);
  EXPECT_EQ(p->out_conf, "dset.conf");
  p->set_task(std::make_shared<file_task_t>(1, "a.wav", ""));
  auto msg = message(small_trace(), 10, 2, 2);
  p->process(msg);
  // Counted: record 1 (word end, symbol 2) and record 0 (symbol 1).
  // Posterior sums 0.8, 0.8, 0.4; arg-max counts 1, 1, 0; labels 0, 1, 1;
  // each normalised to ten and its element 0 cleared.
  EXPECT_EQ(read_conf_text("dset.conf"),
            "a.wav\t0.80000\t1:4.00000 2:2.00000 \t1:5.00000 \t1:5.00000 2:5.00000 \t"
            "2 #2 0:0.60000 1:0.30000 2:0.10000 #1 1:0.50000 2:0.30000 0:0.20000 \n");
  EXPECT_EQ(msg->result.hypotheses[0].score, 0.0f);
  EXPECT_EQ(msg->result.hypotheses[1].score, 0.75f);
}

TEST(LegacyConfDset, SqueezeTraceTakesTheWidthFromTheScoredRecords) {
  // An acoustic and a word-end record per frame, as the squeeze decoder
  // writes them: the path's last record, the word end (word 4 on symbol 2),
  // has no scores. The counts are those of the small trace.
  decoder_trace_t t;
  t.frames = {record({0.2f, 0.5f, 0.3f}, {{0, 1, -1}}), record({}, {{0, 1, 0}}),
              record({0.6f, 0.3f, 0.1f}, {{0, 2, 0}}), record({}, {{4, 2, 0}})};
  t.last_frame = 3;
  t.best_token = 0;
  auto m = model_of("dset_sqz.zarc", R"({"out_conf": "sqz.conf"})");
  auto p = writer(m);
  p->set_task(std::make_shared<file_task_t>(1, "a.wav", ""));
  p->process(message(t, 10, 2));
  EXPECT_EQ(read_conf_text("sqz.conf"),
            "a.wav\t0.80000\t1:4.00000 2:2.00000 \t1:5.00000 \t1:5.00000 2:5.00000 \t"
            "4 #2 #2 0:0.60000 1:0.30000 2:0.10000 #1 #1 1:0.50000 2:0.30000 0:0.20000 \n");
}

TEST(LegacyConfDset, MessagesThatWriteNoLine) {
  auto m = model_of("dset_none.zarc", R"({"out_conf": "none.conf"})");
  auto p = writer(m);
  p->set_task(std::make_shared<file_task_t>(1, "a.wav", ""));
  // No symbol comparison (R = 0): no line, but the score is reset.
  auto no_symbols = message(small_trace(), 0, 0);
  p->process(no_symbols);
  EXPECT_EQ(no_symbols->result.hypotheses[0].score, 0.0f);
  // A path without a word end has no frame records.
  decoder_trace_t no_word = small_trace();
  no_word.frames[1]->tokens[1].word = 0;
  auto unworded = message(no_word, 10, 2);
  p->process(unworded);
  EXPECT_EQ(unworded->result.hypotheses[0].score, 0.0f);
  // A path leaving the trace ends there; an empty trace is left alone.
  decoder_trace_t broken = small_trace();
  broken.best_token = 7;
  p->process(message(broken, 10, 2));
  auto empty = message(decoder_trace_t{}, 10, 2);
  p->process(empty);
  EXPECT_EQ(empty->result.hypotheses[0].score, 0.75f);
  auto no_hypotheses = message(small_trace(), 10, 2, 0);
  EXPECT_EQ(p->process(no_hypotheses), no_hypotheses);
  auto other = std::make_shared<feat_msg_t>(0);
  EXPECT_EQ(p->process(other), other);
  EXPECT_EQ(read_conf_text("none.conf"), "");
}

// A file read in blocks gives partial results on the way: only the message
// that ends it (or one that closes an utterance) is an example.
TEST(LegacyConfDset, FileInBlocksGivesOneLine) {
  auto m = model_of("dset_blocks.zarc", R"({"out_conf": "blocks.conf"})");
  auto p = writer(m);
  p->set_task(std::make_shared<file_task_t>(1, "long.wav", ""));
  for (int i = 0; i < 3; ++i) {
    auto partial = message(small_trace(), 4, 2, 1, MSG_DATA);
    p->process(partial);
    EXPECT_EQ(partial->result.hypotheses[0].score, 0.0f) << i;
  }
  EXPECT_EQ(read_conf_text("blocks.conf"), "");
  p->process(message(small_trace(), 4, 1, 1, MSG_END_EMPTY));
  const std::string text = read_conf_text("blocks.conf");
  EXPECT_EQ(text.substr(0, 17), "long.wav\t0.75000\t");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
}

TEST(LegacyConfDset, StreamTasksAreNamedNoName) {
  auto m = model_of("dset_stream.zarc", R"({"out_conf": "stream.conf"})");
  auto p = writer(m);
  p->process(message(small_trace(), 4, 1));
  EXPECT_EQ(read_conf_text("stream.conf").substr(0, 16), "no_name\t0.75000\t");
}

TEST(LegacyConfDset, OneFilePerModelEmptiedOnce) {
  testing::write_file("shared.conf", "old line\n");
  auto m = model_of("dset_shared.zarc", R"({"out_conf": "shared.conf"})");
  auto first = writer(m);
  first->process(message(small_trace(), 4, 1));
  // A second pipeline bound later appends to the same file instead of
  // emptying what the first wrote.
  auto second = writer(m);
  second->process(message(small_trace(), 4, 2));
  const std::string text = read_conf_text("shared.conf");
  EXPECT_EQ(text.find("old line"), std::string::npos);
  EXPECT_NE(text.find("no_name\t0.75000\t"), std::string::npos);
  EXPECT_NE(text.find("no_name\t0.50000\t"), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

TEST(LegacyConfDset, RefusesAFileOutsideTheWorkingDirectory) {
  const postproc_test::outside_links_t outside;
  std::vector<std::string> files = {"/tmp/dset.conf", "../dset.conf", "a/../../dset.conf", ""};
  for (const std::string& link : outside.paths()) files.push_back(link);
  for (const std::string& file : files) {
    auto m = model_of("dset_out.zarc", R"({"out_conf": ")" + file + "\"}");
    auto p = std::make_shared<conf_dset_proc_t>(m);
    EXPECT_FALSE(p->init("processors/dset/", rec_params_t{})) << file;
  }
  EXPECT_FALSE(outside.written());
}

TEST(LegacyConfDset, FileThatCannotBeOpenedIsLoggedOnce) {
  for (const std::string& file : postproc_test::unopenable_paths()) {
    const postproc_test::error_lines_t errors;
    auto m = model_of("dset_unopenable.zarc", R"({"out_conf": ")" + file + "\"}");
    auto p = writer(m);
    p->process(message(small_trace(), 4, 1));
    p->process(message(small_trace(), 4, 1));
    EXPECT_EQ(errors.lines(), std::vector<std::string>{postproc_test::open_error(file)}) << file;
  }
}

}  // namespace
}  // namespace sonaro
