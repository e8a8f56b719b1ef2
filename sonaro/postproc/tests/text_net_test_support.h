/*
 * Builds a small model archive once and gives each test a fresh model loaded from it, with
 * processors bound on request. The archive joins the inline configuration, fixture files read from
 * disk and networks generated in memory. SetUp() registers the module types before loading the
 * model; after that make() creates and initialises a processor for a configuration key, and
 * bound() also loads and binds it. Tests then turn texts into messages with words_message() and
 * pass them to the processor.
 */
#pragma once
// The model the inverse normalisation and punctuation tests bind to: one
// archive with the tiny vocabularies and networks that
// tools/postproc/make_text_net_fixtures.py writes (words_in.bpe: one subword
// per word of ДВЕСТИ СОРОК ТРИ ПЯТЬ ПРОЦЕНТОВ ШЕСТЬ КОТ И; digits_out.bpe),
// the Russian numbers-to-words dictionary of the text tests, and two
// networks of the wrong widths written here.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/core/msg.h"
#include "sonaro/core/proc_factory.h"
#include "sonaro/core/tests/archive_fixture.h"
#include "sonaro/lm/lm_registration.h"
#include "sonaro/nn/nn_registration.h"
#include "sonaro/nn/tests/nn_proc_test_support.h"
#include "sonaro/postproc/postproc_registration.h"
#include "sonaro/text/text_registration.h"

namespace sonaro::text_net_test {

// Each top-level key is one processor setup that a test picks through make() or bound(); several
// share a type and differ in the network and vocabularies they name. Components "a" and "b" are
// set up alike, so a test can combine them as "a,b". The names given here must match the archive
// members without their extensions: "narrow_in" is narrow_in.numpy.
inline const char* text_net_config = R"({"version": "v.1.0.0",
  "components": {"a": {"processors": {"ext_dict": {"morphems_dict": "num2words_ru.json"}}},
                 "b": {"processors": {"ext_dict": {"morphems_dict": "num2words_ru.json"}}}},
  "itn": {"type": "post_proc"},
  "itn_nn": {"type": "post_proc", "name": "itn", "nn": "itn"},
  "itn_lin": {"type": "post_proc", "name": "lin", "nn": "itn_linear", "in_model": "words_in",
              "dict": "words_in", "out_model": "digits_out"},
  "itn_nounk": {"type": "post_proc", "name": "nounk", "nn": "itn_linear_nounk", "in_model": "words_in_nounk",
                "out_model": "digits_out"},
  "itn_bi": {"type": "post_proc", "name": "bi", "nn": "itn_bilstm", "in_model": "words_in",
             "out_model": "digits_out"},
  "itn_narrow_in": {"type": "post_proc", "name": "nin", "nn": "narrow_in", "in_model": "words_in",
                    "out_model": "digits_out"},
  "itn_narrow_out": {"type": "post_proc", "name": "nout", "nn": "narrow_out", "in_model": "words_in",
                     "out_model": "digits_out"},
  "punct": {"type": "punct", "name": "p", "nn": "punct_linear", "in_model": "words_in", "dict": "words_in"},
  "punct_narrow_in": {"type": "punct", "name": "pnin", "nn": "narrow_in", "in_model": "words_in"},
  "punct_four": {"type": "punct", "name": "p4", "nn": "four_marks", "in_model": "words_in"}
})";

// These sizes must follow the vocabulary files. The deliberately wrong networks are one off from
// them, so a stale number would make their tests pass or fail for another reason.
inline constexpr int in_vocab = 55;   // words_in.bpe
inline constexpr int out_vocab = 20;  // digits_out.bpe

// A linear network of the given widths (weights of no interest).
inline std::string linear_net(int inputs, int outputs) {
  // One weight row per output, each as long as the input. The values are zero because these
  // networks are only used to check widths when binding.
  return nn_test::linear_description(nn_test::rows_t(outputs, std::vector<float>(inputs, 0.0f)),
                                     std::vector<float>(outputs, 0.0f));
}

inline const std::string& text_net_archive() {
  // The lambda runs once per process, so the archive is written a single time and later calls
  // return the same path.
  static const std::string path = [] {
    std::map<std::string, std::string> members{{"config.json", text_net_config}};
    for (const char* f : {"words_in.bpe", "words_in_nounk.bpe", "digits_out.bpe", "itn_linear.numpy",
                          "itn_bilstm.numpy", "itn_linear_nounk.numpy", "punct_linear.numpy"})
      members[f] = nn_test::file_bytes(f);
    members["num2words_ru.json"] =
        testing::read_whole_file(std::string(SONARO_SOURCE_DIR) + "/sonaro/text/tests/data/num2words_ru.json");
    // 54 inputs where the vocabulary has 55 subwords, so binding has to refuse it.
    members["narrow_in.numpy"] = linear_net(in_vocab - 1, out_vocab);
    // 19 outputs for a vocabulary of 20.
    members["narrow_out.numpy"] = linear_net(in_vocab, out_vocab - 1);
    // The input width is right, but there are four outputs where the punctuation processor has
    // five choices per word.
    members["four_marks.numpy"] = linear_net(in_vocab, 4);
    return testing::make_archive("text_nets.zarc", members);
  }();
  return path;
}

// Splitting on whitespace can never yield an empty word; tests that need one pass their list to
// words_message() directly.
inline std::vector<std::string> blank_words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

inline std::shared_ptr<decoder_msg_t> words_message(const std::vector<std::string>& words, int flags) {
  rec_result_t result;
  rec_hypo_t h;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const float t = static_cast<float>(i);
    // Numbers that differ from word to word, so that swapped or wrongly merged words show up: word
    // 1 gets 11.0, 1.0, 1.5 and 0.2.
    h.words.push_back(rec_word_t{words[i], "", 10.0f + t, t, t + 0.5f, 0.1f * (t + 1.0f)});
    // The space depends on the position and not on the text so far, so an empty first word still
    // leaves its separator: {"", "x"} gives " x".
    h.text += (i ? " " : "") + words[i];
  }
  result.hypotheses.push_back(h);
  return std::make_shared<decoder_msg_t>(flags, std::move(result), decoder_trace_t{});
}

// A message that is no decoder message, for checking how a processor treats a type it cannot
// handle.
struct other_msg_t : msg_t {
  int size() const override { return 0; }
};

// A quiet log, the module types registered and the model loaded.
class text_net_test_t : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log is one object for the whole process and some tests raise its level, so the old value
    // is kept here and put back in TearDown().
    saved_level_ = log_t::instance().level.load();
    log_t::instance().level = 0;
    register_nn_components();
    register_lm_types();
    register_text_types(proc_factory_t::instance());
    register_postproc_types(proc_factory_t::instance());
    // A new model for each test, because tests load, copy and unload components in it.
    model = std::make_shared<model_t>();
    ASSERT_FALSE(text_net_archive().empty());
    ASSERT_EQ(model->load(text_net_archive(), false, "config.json"), MODEL_OK);
  }
  void TearDown() override { log_t::instance().level = saved_level_; }

  template <class P>
  std::shared_ptr<P> make(const std::string& key, const std::string& type) {
    // The model is shared with the processor, so a test can look at `model` to see what the
    // processor loaded.
    const auto made = proc_factory_t::instance().create(key, type, model);
    EXPECT_EQ(made.code, 0);
    auto proc = std::dynamic_pointer_cast<P>(made.proc);
    EXPECT_TRUE(proc);
    // Settings are read below the key, for example "punct/". The processor is not bound yet, which
    // lets tests watch check_model() or set_model() fail.
    if (proc) proc->init(key + "/", names);
    return proc;
  }
  // Loaded and bound, or a failed expectation.
  template <class P>
  std::shared_ptr<P> bound(const std::string& key, const std::string& type) {
    auto proc = make<P>(key, type);
    if (!proc) return proc;
    // Loading comes first: set_model() binds to the components that load_model() has put into the
    // model.
    EXPECT_TRUE(proc->load_model(text_net_archive(), names)) << key;
    EXPECT_TRUE(proc->set_model(names)) << key;
    return proc;
  }

  std::shared_ptr<model_t> model;
  // The last name chooses the component, here "a" of the configuration above.
  rec_params_t names{"pipeline", "base", "a"};

 private:
  int saved_level_ = 2;
};

}  // namespace sonaro::text_net_test
