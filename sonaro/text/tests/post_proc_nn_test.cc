/*
 * Tests post_proc_nn_t, made by the factory and run on decoder messages, where it replaces spoken
 * numbers by digits. Each fixture test starts from a newly loaded model, and the configuration
 * prefix given to init decides whether the simple engine is used. The processor has to be bound
 * through load_model and set_model before process can rewrite a message; only the simple
 * configuration gets that far here.
 */
#include "sonaro/text/post_proc_nn.h"

#include <gtest/gtest.h>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/model.h"
#include "sonaro/core/proc_factory.h"
#include "sonaro/text/post_proc.h"
#include "sonaro/text/tests/text_dict_fixture.h"
#include "sonaro/text/text_registration.h"

namespace sonaro::testing {
namespace {

std::shared_ptr<decoder_msg_t> words_message(const std::string& word, int flags) {
  rec_result_t result;
  rec_hypo_t h;
  h.words.push_back(rec_word_t{word, "", 1.0f, 0.0f, 1.0f, 0.5f});
  h.text = word;
  result.hypotheses.push_back(h);
  return std::make_shared<decoder_msg_t>(flags, std::move(result), decoder_trace_t{});
}

// Not a decoder_msg_t, so an enabled processor refuses it.
struct other_msg_t : msg_t {
  int size() const override { return 0; }
};

class PostProcNn : public ::testing::Test {
 protected:
  void SetUp() override {
    register_text_types(proc_factory_t::instance());
    model = std::make_shared<model_t>();
    ASSERT_EQ(model->load(dict_archive(), false, "itn_config.json"), MODEL_OK);
  }
  std::shared_ptr<post_proc_nn_t> make(const std::string& prefix) {
    const auto made = proc_factory_t::instance().create("itn", "post_proc", model);
    EXPECT_EQ(made.code, 0);
    auto proc = std::dynamic_pointer_cast<post_proc_nn_t>(made.proc);
    EXPECT_TRUE(proc);
    // EXPECT does not stop the function, so a failed cast is guarded here and the null pointer
    // then stops the test at its ASSERT_TRUE.
    if (proc) proc->init(prefix, names);
    return proc;
  }

  std::shared_ptr<model_t> model;
  const rec_params_t names{"pipeline", "base", "a"};
};

TEST_F(PostProcNn, SimpleEngineWithoutANetwork) {
  const auto proc = make("itn/");
  ASSERT_TRUE(proc);
  EXPECT_EQ(proc->describe(), "post_proc");
  EXPECT_FALSE(proc->only_final);
  EXPECT_EQ(proc->min_score, 0.5f);
  ASSERT_TRUE(proc->load_model(dict_archive(), names));
  ASSERT_TRUE(proc->set_model(names));
  EXPECT_TRUE(proc->use_simple);
  EXPECT_TRUE(proc->only_final);
  EXPECT_EQ(proc->min_score, 0.85f);

  // Only final messages (4 or 16, not 32) are rewritten.
  const struct {
    int flags;
    const char* text;
  } cases[] = {{4, "5"}, {16, "5"}, {20, "5"}, {0, "пять"}, {1, "пять"}, {36, "пять"}, {48, "пять"}};
  // Bit 32 overrides the final bits: 36 is 32 + 4 and stays as it was. The word's score of 0.5
  // lies below the min_score of 0.85, yet the simple engine still rewrites it.
  for (const auto& c : cases) {
    auto msg = words_message("пять", c.flags);
    EXPECT_EQ(proc->process(msg), msg);
    EXPECT_EQ(msg->result.hypotheses[0].text, c.text) << c.flags;
  }
  ASSERT_TRUE(proc->set_params(model->get_config(), {{"post_nums_only_final", "false"}, {"post_nums_min_score", "0.5"}}));
  EXPECT_EQ(proc->min_score, 0.5f);
  auto partial = words_message("пять", 0);
  proc->process(partial);
  EXPECT_EQ(partial->result.hypotheses[0].text, "5");

  EXPECT_THROW(proc->process(std::make_shared<other_msg_t>()), incorrect_use_exception);
  // Disabled: everything passes, whatever its kind.
  ASSERT_TRUE(proc->set_params(model->get_config(), {{"post_nums_enabled", "false"}}));
  // The same type threw just above; once the processor is disabled it comes back untouched.
  const auto other = std::make_shared<other_msg_t>();
  EXPECT_EQ(proc->process(other), other);

  EXPECT_TRUE(proc->unload_model(names));
  EXPECT_FALSE(model->has_component("text_transforms", "a_simple_inversed_normalization"));
}

TEST_F(PostProcNn, SimpleModeBeforeBinding) {
  const auto proc = make("itn/");
  ASSERT_TRUE(proc);
  EXPECT_FALSE(proc->check_model(names));  // no component yet, but the simple mode is chosen
  EXPECT_TRUE(proc->use_simple);
  try {
    // check_model has already chosen the simple mode, but nothing is bound, so a final message
    // raises an error instead of passing through unchanged.
    proc->process(words_message("пять", 4));
    ADD_FAILURE();
  } catch (const incorrect_use_exception& e) {
    EXPECT_STREQ(e.what(), "ITN error: can't use NN and simple engines...");
  }
}

// With this prefix use_simple is false, and the three binding calls report failure by returning
// false, not by throwing.
TEST_F(PostProcNn, NetworkConfigurationDoesNotBind) {
  const auto proc = make("itn_nn/");
  ASSERT_TRUE(proc);
  EXPECT_FALSE(proc->check_model(names));
  EXPECT_FALSE(proc->use_simple);
  EXPECT_FALSE(proc->set_model(names));
  EXPECT_FALSE(proc->load_model(dict_archive(), names));
}

}  // namespace
}  // namespace sonaro::testing
