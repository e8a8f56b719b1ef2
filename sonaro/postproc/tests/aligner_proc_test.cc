// The aligner's output lines. Rows are one-hot log-probabilities, so the
// alignment is known by construction and the expected lines follow by hand
// from the word, symbol and pause rules.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/msg.h"
#include "sonaro/core/pipeline_task.h"
#include "sonaro/nn/tests/nn_proc_test_support.h"
#include "sonaro/postproc/aligner_proc.h"
#include "sonaro/postproc/postproc_registration.h"
#include "sonaro/postproc/tests/aligner_test_rows.h"
#include "sonaro/postproc/tests/output_path_cases.h"
#include "sonaro/postproc/tests/postproc_test_support.h"

namespace sonaro {
namespace {

using rows_t = std::vector<std::vector<float>>;

using postproc_test::one_hot;
using postproc_test::read_text;

class AlignerProc : public nn_test::proc_test_t {
 protected:
  void SetUp() override {
    proc_test_t::SetUp();
    register_postproc_types(proc_factory_t::instance());
  }

  std::shared_ptr<model_t> model_with(const std::string& files) {
    return load_model({{"config.json", R"({"time_mark":"true",)" + files + R"(,"pipeline":{}})"}});
  }

  std::shared_ptr<aligner_proc_t> aligner(std::shared_ptr<model_t> m, const std::string& text, float shift = 0.01f) {
    auto p = std::make_shared<aligner_proc_t>(m);
    p->set_parent(std::make_shared<postproc_test::shift_source_t>(m, shift));
    EXPECT_TRUE(p->init("pipeline/processors/al/", rec_params_t{}));
    EXPECT_TRUE(p->set_params(m->get_config(), {{"min_pause", "0.025"}}));  // 2 frames
    auto dict = std::make_shared<postproc_test::tiny_dict_t>();
    dict->spellings = {{"ab", {2, 1}}, {"cd", {3}}, {"odd", {1, 3}}, {"far", {9}}};
    p->dict = dict;
    p->set_task(std::make_shared<file_task_t>(1, "audio.wav", text));
    return p;
  }

  const std::string all_files_ = R"("out_word_file":"w.txt","out_sym_file":"s.txt","out_vad_file":"v.txt")";
};

TEST_F(AlignerProc, WritesWordSymbolAndActivityLines) {
  auto p = aligner(model_with(all_files_), "ab  cd");
  auto msg = one_hot({0, 2, 0, 1, 0, 0, 3, 0});
  EXPECT_EQ(p->process(msg), msg);
  // "ab" spans frames 1..3 and ends at frame 3; "cd" is frame 6 alone, so
  // its end is one frame after its start.
  EXPECT_EQ(read_text("w.txt"), "audio.wav\tab:0.01:0.03 cd:0.06:0.07 \n");
  EXPECT_EQ(read_text("s.txt0"), "audio.wav\t0 2 0 1 0 0 3 0 \n");
  // The blank after the even (word-inner) id 2 belongs to the word.
  EXPECT_EQ(read_text("s.txt"), "audio.wav\t0 2 2 1 0 0 3 0 \n");
  // The one-frame pause before speech is filled, the two-frame pause is
  // not, the final pause stays.
  EXPECT_EQ(read_text("v.txt"), "audio.wav\t1 1 1 1 0 0 1 0 \n");
}

// A file read in blocks: its rows are aligned once, whole, at the message
// that ends the input, as if they had come in one message.
TEST_F(AlignerProc, FileInBlocksIsAlignedOnceWhole) {
  auto p = aligner(model_with(all_files_), "ab  cd");
  for (const auto& block : std::vector<std::vector<int>>{{0, 2, 0}, {1, 0}, {}, {0, 3}}) {
    p->process(one_hot(block, 4, MSG_DATA));
    EXPECT_EQ(read_text("w.txt"), "") << "aligned before the end";
  }
  p->process(one_hot({0}));
  EXPECT_EQ(read_text("w.txt"), "audio.wav\tab:0.01:0.03 cd:0.06:0.07 \n");
  EXPECT_EQ(read_text("s.txt"), "audio.wav\t0 2 2 1 0 0 3 0 \n");
  EXPECT_EQ(read_text("v.txt"), "audio.wav\t1 1 1 1 0 0 1 0 \n");
  // A task left unfinished leaves nothing to the next, which starts with
  // the recogniser's reset.
  p->process(one_hot({0, 2}, 4, MSG_DATA));
  p->set_task(std::make_shared<file_task_t>(2, "audio.wav", "cd"));
  p->reset();
  p->process(one_hot({0, 3, 0}));
  EXPECT_EQ(read_text("s.txt"), "audio.wav\t0 2 2 1 0 0 3 0 \naudio.wav\t0 3 0 \n");
}

TEST_F(AlignerProc, ExtraWordEndsWriteNothing) {
  auto p = aligner(model_with(all_files_), "odd");
  p->process(one_hot({0, 1, 0, 3, 0}));
  EXPECT_EQ(read_text("w.txt"), "audio.wav\todd:0.01:0.02 \n");
}

TEST_F(AlignerProc, NoSymbolFilesWithoutTheirName) {
  for (const char* file : {"s.txt", "s.txt0", "v.txt"}) std::filesystem::remove(file);
  auto p = aligner(model_with(R"("out_word_file":"w.txt")"), "cd");
  p->process(one_hot({0, 3, 0}));
  EXPECT_EQ(read_text("w.txt"), "audio.wav\tcd:0.01:0.02 \n");
  EXPECT_FALSE(std::filesystem::exists("s.txt0"));
  EXPECT_FALSE(std::filesystem::exists("s.txt"));
  EXPECT_FALSE(std::filesystem::exists("v.txt"));
}

TEST_F(AlignerProc, WorkersOfOneModelShareTheFilesWithoutEmptyingThem) {
  auto m = model_with(all_files_);
  auto first = aligner(m, "cd");
  first->process(one_hot({0, 3, 0}));
  // A second worker binding later must not empty what the first wrote.
  auto second = aligner(m, "cd");
  second->process(one_hot({0, 0, 3, 0}));
  EXPECT_EQ(read_text("w.txt"), "audio.wav\tcd:0.01:0.02 \naudio.wav\tcd:0.02:0.03 \n");

  // Appends from several workers never mix within a line.
  const int per_worker = 40;
  std::vector<std::thread> workers;
  for (int w = 0; w < 3; ++w) {
    workers.emplace_back([&, w] {
      auto p = w == 0 ? first : w == 1 ? second : aligner(m, "cd");
      for (int i = 0; i < per_worker; ++i) p->process(one_hot({0, 3, 0}));
    });
  }
  for (auto& t : workers) t.join();
  std::ifstream in("s.txt");
  int lines = 0;
  for (std::string line; std::getline(in, line); ++lines) {
    EXPECT_TRUE(line == "audio.wav\t0 3 0 " || line == "audio.wav\t0 0 3 0 ") << line;
  }
  EXPECT_EQ(lines, 2 + 3 * per_worker);
  // A new model owns its files afresh.
  aligner(model_with(all_files_), "cd");
  EXPECT_EQ(read_text("w.txt"), "");
}

TEST_F(AlignerProc, RefusesOutputPathsOutsideTheWorkingDirectory) {
  std::filesystem::create_directory("sub");
  const postproc_test::outside_links_t outside;
  std::vector<std::string> files = {"/tmp/aligner-escape.txt", "../escape.txt", "sub/../../escape.txt"};
  for (const std::string& link : outside.paths()) files.push_back(link);
  for (const std::string& file : files) {
    auto m = load_model({{"config.json", R"({"time_mark":"true","out_vad_file":")" + file + "\"}"}});
    aligner_proc_t p(m);
    nn_test::scoped_log_t log;
    EXPECT_FALSE(p.init("pipeline/processors/al/", rec_params_t{})) << file;
    EXPECT_FALSE(std::filesystem::exists(file)) << file;
  }
  EXPECT_FALSE(outside.written());
  auto m = load_model({{"config.json", R"({"time_mark":"true","out_vad_file":"sub/v.txt"})"}});
  aligner_proc_t inside(m);
  EXPECT_TRUE(inside.init("pipeline/processors/al/", rec_params_t{}));
  EXPECT_TRUE(std::filesystem::exists("sub/v.txt"));
}

// The raw symbol file (the symbol file's name and "0") is checked like the
// other three: a link there leading out is refused with a log line.
TEST_F(AlignerProc, RefusesEveryOutputFileThatLeadsOut) {
  const postproc_test::outside_links_t outside;
  std::filesystem::create_symlink(outside.folder / "raw.txt", "s0");
  const struct {
    const char* key;
    const char* value;
    const char* refused;
  } cases[] = {{"out_vad_file", "lnk_file", "lnk_file"},
               {"out_word_file", "lnk_file", "lnk_file"},
               {"out_sym_file", "lnk_file", "lnk_file"},
               {"out_sym_file", "s", "s0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.value);
    const std::string config = R"({"time_mark":"true",")" + std::string(c.key) + R"(":")" + c.value + "\"}";
    auto m = load_model({{"config.json", config}});
    aligner_proc_t p(m);
    const postproc_test::error_lines_t errors;
    EXPECT_FALSE(p.init("pipeline/processors/al/", rec_params_t{}));
    EXPECT_EQ(errors.lines(), std::vector<std::string>{std::string("aligner:: output file '") + c.refused +
                                                       "' must be a relative path inside the working directory"});
  }
  std::filesystem::remove("s0");
  EXPECT_FALSE(outside.written());
}

TEST_F(AlignerProc, OutputFileThatCannotBeOpenedIsLoggedOnce) {
  for (const std::string& file : postproc_test::unopenable_paths()) {
    const postproc_test::error_lines_t errors;
    auto p = aligner(model_with(R"("out_word_file":")" + file + "\""), "cd");
    p->process(one_hot({0, 3, 0}));
    p->process(one_hot({0, 3, 0}));
    EXPECT_EQ(errors.lines(), std::vector<std::string>{postproc_test::open_error(file)}) << file;
  }
}

TEST_F(AlignerProc, WritesNothingForWhatCannotBeAligned) {
  struct case_t {
    const char* what;
    const char* text;
    std::shared_ptr<feat_msg_t> msg;
    std::string err;
  };
  const case_t cases[] = {
      {"empty reference", "", one_hot({0, 3, 0}), ""},
      {"unknown words only", "zz", one_hot({0, 3, 0}), ""},
      {"no rows", "cd", std::make_shared<feat_msg_t>(MSG_END_EMPTY, rows_t{}), ""},
      {"one frame cannot reach the end", "cd", one_hot({3}), "Error in :audio.wav\n"},
      {"an id outside the row", "far", one_hot({0, 3, 0}), ""},
  };
  for (const case_t& c : cases) {
    std::filesystem::remove("w.txt");
    auto p = aligner(model_with(all_files_), c.text);
    nn_test::scoped_log_t log;
    ::testing::internal::CaptureStderr();
    p->process(c.msg);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err) << c.what;
    EXPECT_EQ(read_text("w.txt"), "") << c.what;
    EXPECT_EQ(read_text("s.txt"), "") << c.what;
  }
}

TEST_F(AlignerProc, RefusesMisuse) {
  auto m = model_with(all_files_);
  for (const float shift : {0.0f, -1.0f}) {
    auto p = aligner(m, "cd", shift);
    EXPECT_THROW(p->process(one_hot({0, 3, 0})), incorrect_use_exception) << shift;
  }
  auto p = aligner(m, "cd");
  bool final = false;
  std::vector<float> samples;
  p->set_task(std::make_shared<buf_task_t>(1, &samples, &final, "cd"));
  try {
    p->process(one_hot({0, 3, 0}));
    ADD_FAILURE() << "a stream task was aligned";
  } catch (const incorrect_use_exception& e) {
    EXPECT_STREQ(e.what(), "aligner_proc_t error...");
  }
  // Messages of other kinds pass without effect.
  auto other = std::make_shared<decoder_msg_t>(0, rec_result_t{}, decoder_trace_t{});
  EXPECT_EQ(p->process(other), other);
  EXPECT_EQ(read_text("w.txt"), "");
}

TEST_F(AlignerProc, NeedsTimeMarksInTheModelConfiguration) {
  auto m = load_model({{"config.json", R"({"pipeline":{}})"}});
  aligner_proc_t p(m);
  ASSERT_TRUE(p.init("pipeline/processors/al/", rec_params_t{}));
  nn_test::scoped_log_t log;
  EXPECT_FALSE(p.set_model(rec_params_t{}));
  EXPECT_TRUE(log.recorder->has(
      LOG_ERROR, "Aligner doesn't work without time marks. Please set flag '-time_mark true'"));
  EXPECT_TRUE(p.set_params(m->get_config(), {{"time_mark", "true"}}));
}

}  // namespace
}  // namespace sonaro

namespace sonaro {
namespace {

// A disk that fills in the middle of the output (the file size limit stands
// in): the line that does not fit fails its task with the file and the
// reason, and so does every later one, even after room comes back, for the
// file has lost a line.
TEST_F(AlignerProc, AWriteFailureInTheMiddleFailsThatTaskAndEveryLaterOne) {
  auto p = aligner(model_with(R"("out_word_file":"w.txt")"), "cd");
  const std::string file = (std::filesystem::current_path() / "w.txt").string();
  const auto child = [&] {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{40, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    int written = 0, failed = 0;
    std::string first;
    for (int i = 0; i < 12; ++i) {
      if (i == 8) {
        limit = {RLIM_INFINITY, RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      try {
        p->process(one_hot({0, 3, 0}));
        written += failed == 0;
      } catch (const runtime_exception& e) {
        if (first.empty()) first = e.what();
        ++failed;
      }
    }
    limit = {RLIM_INFINITY, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::fprintf(stderr, "%s\n", first.c_str());
    std::_Exit(written > 0 && written + failed == 12 && written < 8 ? 0 : 1);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "aligner_out:: cannot write '" + file + "': File too large");
}

}  // namespace
}  // namespace sonaro
