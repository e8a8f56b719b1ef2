// The legacy stream decoder looking its language models up among the
// model's "dec" components: components of a test creator stand for the
// legacy language-model component (the search model of
// sonaro/decoding/tests/data with its tree, symbol count and kind set by the
// test), so that the lookup's checks and their log lines are seen whole.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sonaro/core/component_factory.h"
#include "sonaro/core/config_base.h"
#include "sonaro/core/model.h"
#include "sonaro/decoding/lattice_decoder.h"
#include "sonaro/decoding/stream_dec.h"
#include "sonaro/lm/lm_component_base.h"
#include "sorvik0/decoding/tests/support/legacy_search_model.h"

namespace sonaro {
namespace {

using legacy_test::net_source_t;

using decoding_test::scoped_log_t;

// What the creator makes of a component name: "words5" counts 5 symbols,
// "rules" has no n-gram model (kind -1), any other name 6 symbols.
class fake_lm_component_t : public lm_component_base_t {
 public:
  fake_lm_component_t(const std::string& name_, std::shared_ptr<config_base_t> config_)
      : lm_component_base_t(name_, "", std::move(config_), nullptr) {
    const decoder_source_t s = legacy_test::search_model();
    if (name == "rules") {
      lm_kind = -1;
      return;
    }
    lm = s.lm;
    lextree = s.lextree;
    symbols = name == "words5" ? 5 : 6;
  }
  std::shared_ptr<std::vector<std::pair<char16_t, std::string>>> grapheme_rules() const override { return {}; }
  std::shared_ptr<lm_ext_dict_t> extension_dictionary() const override { return {}; }
  int32_t blank_id() const override { return 0; }
  int32_t symbol_count() const override { return symbols; }
  int32_t symbols = 0;
};


class LegacyStreamComponents : public ::testing::Test {
 protected:
  void SetUp() override {
    component_factory_t::register_creator(
        "dec", [](const std::string& name, const std::string&, std::shared_ptr<config_base_t> config,
                  std::shared_ptr<component_extra_params_t>) -> std::shared_ptr<model_component_t> {
          return std::make_shared<fake_lm_component_t>(name, std::move(config));
        });
    model_ = std::make_shared<model_t>();
    model_->get_config()->set_node("components/base/processors/dec",
                                   R"({"max_num_toks": 500, "beam": 30, "selfloop_pen": -0.5})");
    for (const char* name : {"words", "words5", "rules"}) {
      ASSERT_TRUE(model_->get_component("dec", name, "", nullptr)) << name;
    }
  }

  std::shared_ptr<stream_dec_t> make_proc(const std::string& lm) {
    auto p = std::make_shared<stream_dec_t>(model_);
    p->set_parent(std::make_shared<net_source_t>(model_));
    EXPECT_TRUE(p->init("components/base/processors/dec/", {"pipeline", "base", lm}));
    return p;
  }

  std::shared_ptr<model_t> model_;
};

TEST_F(LegacyStreamComponents, BindsAMatchingComponent) {
  auto p = make_proc("words");
  ASSERT_TRUE(p->set_model({"pipeline", "base", "words"}));
  auto dec = std::dynamic_pointer_cast<lattice_decoder_t>(p->decoder);
  ASSERT_TRUE(dec);
  EXPECT_EQ(dec->lms().size(), 1u);
  EXPECT_EQ(dec->blank_id(), 0);
}

TEST_F(LegacyStreamComponents, RefusesWhatItCannotSearch) {
  const struct {
    const char* lm;
    const char* line;
  } table[] = {
      {"words5", "stream_dec data size and net size are incompatible 6 vs 5"},
      {"words,words5", "stream_dec data size and net size are incompatible 6 vs 5"},
      {"rules", "Using extension LM component (only gr2sym) for ASR. Try use another LM."},
      {"words;missing", "LM component missing not found for combination: words;missing"},
      {",;", "Empty LM list"},
  };
  for (const auto& r : table) {
    auto p = make_proc(r.lm);
    scoped_log_t log;
    EXPECT_FALSE(p->set_model({"pipeline", "base", r.lm})) << r.lm;
    EXPECT_TRUE(log.capture->has(r.line)) << r.lm;
    EXPECT_FALSE(p->decoder) << r.lm;
    EXPECT_EQ(p->change_lm({"pipeline", "base", r.lm}), -5) << r.lm;
  }
}

}  // namespace
}  // namespace sonaro
