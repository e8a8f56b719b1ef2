// The legacy aligner: the reference is spelled by the pronunciation
// dictionary of the request's language model (legacy_lev_test_model.h:
// "W" s0 = 2, "0" s1 = 4, "1" s2 = 6, "2" s3 = 8, word-end twins one
// higher), so word ends are the odd ids. Rows are one-hot, so the alignment
// is known by construction and the lines follow by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/msg.h"
#include "sonaro/core/pipeline_task.h"
#include "sonaro/core/tests/zarc_test_support.h"
#include "sonaro/postproc/tests/aligner_test_rows.h"
#include "sonaro/postproc/tests/output_path_cases.h"
#include "sonaro/postproc/tests/postproc_test_support.h"
#include "sorvik0/dict/dict.h"
#include "sorvik0/dict/tests/dict_test_archive.h"
#include "sorvik0/dict/dict_cache.h"
#include "sorvik0/dict/dict_extra_params.h"
#include "sorvik0/post/aligner_proc.h"
#include "sorvik0/tests/legacy_lev_test_model.h"

namespace sonaro {
namespace {

constexpr int kWidth = 22;  // SIL, UNK and ten rules with their twins

using postproc_test::read_text;

std::shared_ptr<feat_msg_t> one_hot(const std::vector<int>& classes) { return postproc_test::one_hot(classes, kWidth); }

const char* const kConfig = R"({"time_mark": "true", "lmodel": "news", "out_word_file": "aw.txt",
  "out_sym_file": "as.txt", "out_vad_file": "av.txt", "pipeline": {}})";

class LegacyAligner : public ::testing::Test {
 protected:
  void SetUp() override { log_t::instance().level = 3; }
  void TearDown() override { log_t::instance().level = 2; }

  // Preloads the dictionary, runs `between` (when given), then binds.
  static std::shared_ptr<aligner_proc_t> bound(const std::shared_ptr<model_t>& m, const std::string& lm_model,
                                               bool expect_bound = true, const std::function<void()>& between = {}) {
    auto p = std::make_shared<aligner_proc_t>(m);
    p->set_parent(std::make_shared<postproc_test::shift_source_t>(m, 0.01f));
    const rec_params_t names{"pipeline", "base", lm_model};
    EXPECT_TRUE(p->init("processors/al/", names));
    p->load_model("", names);
    if (between) between();
    EXPECT_EQ(p->set_model(names), expect_bound);
    return p;
  }
};

TEST_F(LegacyAligner, OddIdsCloseTheReferenceWords) {
  auto m = legacy_post_test::load_model("al.zarc", kConfig);
  ASSERT_TRUE(m);
  ASSERT_TRUE(legacy_post_test::make_lm(*m, "base", "news"));
  auto p = bound(m, "base");
  ASSERT_TRUE(p->dict);
  // "w01" is 2 4 7; "w2" has no entry and the rules spell it unmarked as
  // 2 8, so its last symbol is aligned as the twin 9; "zz" has no rule and
  // becomes "UNK" (1, odd).
  p->set_task(std::make_shared<file_task_t>(1, "rec/a.wav", "w01 w2 zz"));
  auto msg = one_hot({0, 2, 4, 7, 0, 2, 9, 0, 1, 0});
  EXPECT_EQ(p->process(msg), msg);
  EXPECT_EQ(read_text("aw.txt"), "rec/a.wav\tw01:0.01:0.03 w2:0.05:0.06 zz:0.08:0.09 \n");
  EXPECT_EQ(read_text("as.txt0"), "rec/a.wav\t0 2 4 7 0 2 9 0 1 0 \n");
  EXPECT_EQ(read_text("av.txt"), "rec/a.wav\t1 1 1 1 1 1 1 1 1 0 \n");
}

TEST_F(LegacyAligner, AngleWordsOfAMarkingDictionaryCloseNothing) {
  // Preloaded before the language model exists, the dictionary comes from
  // the files, with word-end marks: "W01" is s0 s1 s2_E = 2 4 7.
  auto m = legacy_post_test::load_model("al_files.zarc", kConfig,
                                        {{"news.dic", "W01 s0 s1 s2\n"}, {"news.sym", "s0\ns1\ns2\n"}});
  ASSERT_TRUE(m);
  auto p = bound(m, "base", true, [&] {
    EXPECT_TRUE(m->has_component("dict", "base"));
    EXPECT_TRUE(legacy_post_test::make_lm(*m, "base", "news"));
  });
  ASSERT_TRUE(p->dict);
  EXPECT_TRUE(p->dict->mark_end);
  p->set_task(std::make_shared<file_task_t>(1, "b.wav", "w01 <sil> w01"));
  p->process(one_hot({0, 2, 4, 7, 0, 2, 4, 7, 0}));
  EXPECT_EQ(read_text("aw.txt"), "b.wav\tw01:0.01:0.03 w01:0.05:0.07 \n");
}

TEST_F(LegacyAligner, RefusesADictionaryWithoutWordEndMarks) {
  // A dictionary another user made from the files, without marks, under the
  // language model's name.
  auto m = legacy_post_test::load_model("al_plain.zarc", kConfig,
                                        {{"plain.dic", "W01 s0 s1 s2\n"}, {"plain.sym", "s0\ns1\ns2\n"}});
  ASSERT_TRUE(m);
  ASSERT_TRUE(legacy_post_test::make_lm(*m, "base", "news"));
  auto params = std::make_shared<dict_extra_params_t>();
  params->dict_name = "plain";
  ASSERT_TRUE(m->get_component("dict", "base", "", params));
  log_t::instance().level = LOG_INFO;
  testing::captured_log_t log;
  auto p = bound(m, "base", false);
  EXPECT_FALSE(p->dict);
  EXPECT_TRUE(dict_test::has_line(log, LOG_ERROR, "aligner:: Dict base does not mark word ends with odd symbol ids"));
}

TEST_F(LegacyAligner, LanguageModelsNotFromTheArchiveBindNothing) {
  auto m = legacy_post_test::load_model("al_rules.zarc", kConfig);
  ASSERT_TRUE(m);
  ASSERT_TRUE(legacy_post_test::make_lm(*m, "rules", "other"));
  auto p = bound(m, "rules;missing");
  EXPECT_FALSE(p->dict);
  p->set_task(std::make_shared<file_task_t>(1, "a.wav", "w01"));
  EXPECT_THROW(p->process(one_hot({0, 2, 0})), incorrect_use_exception);
}

TEST_F(LegacyAligner, MalformedReferenceWritesNothing) {
  auto m = legacy_post_test::load_model("al_bad.zarc", kConfig);
  ASSERT_TRUE(m);
  ASSERT_TRUE(legacy_post_test::make_lm(*m, "base", "news"));
  auto p = bound(m, "base");
  p->set_task(std::make_shared<file_task_t>(1, "a.wav", "w01 \xE2\x82"));
  p->process(one_hot({0, 2, 4, 7, 0}));
  EXPECT_EQ(read_text("aw.txt"), "");
}

TEST_F(LegacyAligner, OutputFilesLeadingOutAreRefusedAndUnopenedOnesReported) {
  const postproc_test::outside_links_t outside;
  for (const std::string& file : outside.paths()) {
    auto m = legacy_post_test::load_model("al_out.zarc", R"({"time_mark": "true", "out_word_file": ")" + file + "\"}");
    ASSERT_TRUE(m);
    aligner_proc_t p(m);
    EXPECT_FALSE(p.init("processors/al/", rec_params_t{})) << file;
  }
  EXPECT_FALSE(outside.written());
  for (const std::string& file : postproc_test::unopenable_paths()) {
    const postproc_test::error_lines_t errors;
    auto m = legacy_post_test::load_model("al_unopened.zarc",
                                          R"({"time_mark": "true", "lmodel": "news", "out_word_file": ")" + file + "\"}");
    ASSERT_TRUE(m);
    ASSERT_TRUE(legacy_post_test::make_lm(*m, "base", "news"));
    auto p = bound(m, "base");
    p->set_task(std::make_shared<file_task_t>(1, "a.wav", "w01"));
    p->process(one_hot({0, 2, 4, 7, 0}));
    // (The dictionary's own missing files are reported too.)
    EXPECT_EQ(std::count(errors.lines().begin(), errors.lines().end(), postproc_test::open_error(file)), 1) << file;
  }
}

TEST(LegacyDictMarks, WordFinalSymbolsMustBeTheOddTwins) {
  struct case_t {
    std::vector<std::string> names;
    bool marks;
  };
  for (const case_t& c : {case_t{{"SIL", "UNK", "a", "a_E", "b", "b_E"}, true}, case_t{{"SIL", "UNK"}, true},
                          case_t{{"SIL", "UNK", "a_E", "a"}, false}, case_t{{"SIL", "UNK", "a", "b"}, false},
                          case_t{{"SIL", "UNK", "a", "a_E", "b_E"}, false},
                          case_t{{"SIL", "UNK", "a", "b_E"}, false}}) {
    dict_t d;
    d.symbol_names = c.names;
    EXPECT_EQ(dict_marks_word_ends(d), c.marks) << c.names.size() << " " << c.names.back();
  }
}

}  // namespace
}  // namespace sonaro
