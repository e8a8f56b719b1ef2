// The punctuation processor over the one-hot linear network of
// tools/postproc/make_text_net_fixtures.py, which names the mark after a
// word from its last subword alone: КОТ ".", ТРИ ",", ПЯТЬ "!", СОРОК "?",
// every other token none; so the expected texts follow by hand.

#include "sonaro/postproc/punct_proc.h"

#include <gtest/gtest.h>

#include <sstream>

#include "sonaro/core/exceptions.h"
#include "sonaro/postproc/tests/text_net_test_support.h"

namespace sonaro::text_net_test {
namespace {

class PunctProc : public text_net_test_t {
 protected:
  std::string punct(punct_proc_t& proc, const std::string& text, int flags = 4) {
    auto msg = words_message(blank_words(text), flags);
    EXPECT_EQ(proc.process(msg), msg);
    const rec_hypo_t& h = msg->result.hypotheses[0];
    // The words carry the same marks as the text.
    std::string joined;
    for (const auto& w : h.words) joined += (joined.empty() ? "" : " ") + w.word;
    EXPECT_EQ(joined, h.text);
    return h.text;
  }
};

TEST(Capitalisation, FirstLetterOfRussianAndAsciiWords) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"а", "А"}, {"пять", "Пять"}, {"рыба", "Рыба"}, {"яма", "Яма"}, {"ёлка", "Ёлка"}, {"Ёж", "Ёж"},
               {"Кот", "Кот"}, {"abc", "Abc"}, {"1x", "1x"}, {"x", "x"}, {"", ""}, {"ß", "ß"}};
  for (const auto& c : cases) {
    std::string text = c.in;
    utf8_capitalize_first(text);
    EXPECT_EQ(text, c.out) << c.in;
  }
}

TEST_F(PunctProc, MarksAndCapitalsFromTheNetwork) {
  const auto proc = bound<punct_proc_t>("punct", "punct");
  ASSERT_TRUE(proc);
  EXPECT_EQ(proc->describe(), "punct_proc");
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"кот и кот", "Кот. И кот."},
      {"три пять сорок", "Три, пять! Сорок?"},
      {"и три", "И три."},        // the last word always ends a sentence
      {"и и", "И и."},
      {"сорок кот", "Сорок? Кот."},
      {"ёлка кот", "Ёлка кот."},  // no spelling: the unknown id, no mark
      {"x кот", "x кот."},        // one byte is never capitalised
      {"пять", "Пять!"},
  };
  for (const auto& c : cases) EXPECT_EQ(punct(*proc, c.in), c.out) << c.in;

  auto msg = words_message({"кот", "и"}, 4);
  proc->process(msg);
  EXPECT_EQ(msg->result.hypotheses[0].text2, "кот и");
}

// A word spelt with no subword (empty, punctuation only, not UTF-8) is the
// unknown id, which names no mark, wherever it stands.
TEST_F(PunctProc, WordsWithoutSubwordsAreTheUnknownId) {
  const auto proc = bound<punct_proc_t>("punct", "punct");
  ASSERT_TRUE(proc);
  const struct {
    std::vector<std::string> in;
    const char* out;
  } cases[] = {
      {{"", "кот"}, " кот."},
      {{",", "кот"}, ", кот."},
      {{"\xd1", "кот"}, "\xd1 кот."},
      {{"пять", ""}, "Пять! ."},          // the last word's own row, not "!" again
      {{"сорок", "", "кот"}, "Сорок?  кот."},
      {{""}, "."},
  };
  for (const auto& c : cases) {
    auto msg = words_message(c.in, 4);
    proc->process(msg);
    EXPECT_EQ(msg->result.hypotheses[0].text, c.out) << c.in[0] << "|" << c.in.back();
  }
}

TEST_F(PunctProc, OnlyFinalMessagesByDefault) {
  const auto proc = bound<punct_proc_t>("punct", "punct");
  ASSERT_TRUE(proc);
  EXPECT_TRUE(proc->only_final);
  const struct {
    int flags;
    const char* text;
  } cases[] = {{4, "Кот. И."}, {16, "Кот. И."}, {0, "кот и"}, {2, "кот и"}, {36, "кот и"}, {48, "кот и"}};
  for (const auto& c : cases) EXPECT_EQ(punct(*proc, "кот и", c.flags), c.text) << c.flags;
  EXPECT_THROW(proc->process(std::make_shared<other_msg_t>()), incorrect_use_exception);
  ASSERT_TRUE(proc->set_params(model->get_config(), {{"punct_enabled", "false"}}));
  const auto other = std::make_shared<other_msg_t>();
  EXPECT_EQ(proc->process(other), other);
}

// Partial texts seen again are answered from the cache until a final
// message; a cached text that splits into another number of words is
// punctuated afresh.
TEST_F(PunctProc, PartialTextsComeFromTheCacheUntilTheFinalMessage) {
  const auto proc = bound<punct_proc_t>("punct", "punct");
  ASSERT_TRUE(proc);
  ASSERT_TRUE(proc->set_params(model->get_config(), {{"punct_only_final", "false"}}));
  EXPECT_EQ(punct(*proc, "кот и кот", 0), "Кот. И кот.");
  auto net = std::make_shared<nn_test::stand_in_net_t>();
  proc->net = net;
  net->answer = [](const nn_test::rows_t& in) {
    return nn_test::rows_t(in.size(), std::vector<float>{0.0f, -1.0f, -1.0f, -1.0f, -0.5f});  // no marks
  };
  EXPECT_EQ(punct(*proc, "кот и кот", 0), "Кот. И кот.");
  EXPECT_TRUE(net->calls.empty());

  auto two = words_message({"кот", "и"}, 0);
  two->result.hypotheses[0].text = "кот и кот";
  proc->process(two);
  EXPECT_EQ(two->result.hypotheses[0].text, "Кот и.");
  EXPECT_EQ(net->calls.size(), 1u);
  EXPECT_EQ(proc->cache.at("кот и кот"), "Кот. И кот.");  // the earlier entry stays

  EXPECT_EQ(punct(*proc, "кот и кот", 4), "Кот. И кот.");  // still cached, then emptied
  EXPECT_TRUE(proc->cache.empty());
  EXPECT_EQ(punct(*proc, "кот и кот", 0), "Кот и кот.");
  EXPECT_EQ(net->calls.size(), 2u);
  proc->reset();
  EXPECT_TRUE(proc->cache.empty());
}

TEST_F(PunctProc, NoWordsNoNetworkAndWideRowsNameOnlyMarks) {
  const auto proc = bound<punct_proc_t>("punct", "punct");
  ASSERT_TRUE(proc);
  auto net = std::make_shared<nn_test::stand_in_net_t>();
  proc->net = net;
  auto empty = words_message({}, 4);
  empty->result.hypotheses[0].text = "шум";
  proc->process(empty);
  EXPECT_EQ(empty->result.hypotheses[0].text, "");
  EXPECT_TRUE(net->calls.empty());

  // The largest value lies beyond the five marks: the best of the five wins.
  net->answer = [](const nn_test::rows_t& in) {
    return nn_test::rows_t(in.size(), std::vector<float>{-3.0f, -3.0f, -1.0f, -3.0f, -3.0f, 0.0f, 0.0f});
  };
  EXPECT_EQ(punct(*proc, "кот и кот"), "Кот, и, кот.");
  // Too few rows: the hypothesis stays as it came.
  net->answer = [](const nn_test::rows_t&) { return nn_test::rows_t{}; };
  EXPECT_EQ(punct(*proc, "кот и"), "кот и");
}

TEST_F(PunctProc, BindingChecksComponentsAndWidths) {
  for (const char* key : {"punct_narrow_in", "punct_four"}) {
    const auto proc = make<punct_proc_t>(key, "punct");
    ASSERT_TRUE(proc);
    ASSERT_TRUE(proc->load_model(text_net_archive(), names)) << key;
    ASSERT_TRUE(proc->check_model(names)) << key;
    EXPECT_FALSE(proc->set_model(names)) << key;
  }
  const auto proc = make<punct_proc_t>("punct", "punct");
  ASSERT_TRUE(proc);
  {
    testing::captured_log_t log;
    log_t::instance().level = 1;
    EXPECT_FALSE(proc->check_model({"pipeline", "base", "a,b"}));
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines().back().second, "punct component a_p not found for combination: a,b");
  }
  const rec_params_t ab{"pipeline", "base", "a,b"};
  ASSERT_TRUE(proc->load_model(text_net_archive(), ab));
  EXPECT_TRUE(model->has_component("dnet", "b_p"));
  EXPECT_TRUE(model->has_component("dict", "b_p"));
  ASSERT_TRUE(proc->set_model(ab));
  EXPECT_EQ(punct(*proc, "кот и"), "Кот. И.");
  EXPECT_TRUE(proc->copy_model(ab, {"pipeline", "base", "c"}));
  EXPECT_TRUE(model->has_component("dict", "c_p"));
  EXPECT_FALSE(proc->copy_model({"pipeline", "base", "x"}, {"pipeline", "base", "y"}));
  EXPECT_TRUE(proc->unload_model(ab));
  EXPECT_FALSE(model->has_component("dnet", "a_p"));
  EXPECT_FALSE(model->has_component("dict", "b_p"));
  {
    testing::captured_log_t log;
    log_t::instance().level = 1;
    EXPECT_FALSE(proc->set_model({"pipeline", "base", ",;"}));
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines().back().second, "punct proc Empty LM list");
  }
}

}  // namespace
}  // namespace sonaro::text_net_test
