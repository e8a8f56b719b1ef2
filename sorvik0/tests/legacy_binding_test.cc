// The legacy pipeline binding and the worker operations around it, with
// the test processors of legacy_test_procs.h scripted by the archive.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/core/pipeline.h"
#include "sonaro/core/proc_factory.h"
#include "sonaro/core/single_asr.h"
#include "sonaro/core/tests/archive_fixture.h"
#include "sonaro/decoding/activation_dec.h"
#include "sonaro/decoding/conf_am_proc.h"
#include "sonaro/decoding/stream_dec.h"
#include "sonaro/engine/register_engine_types.h"
#include "sonaro/frontend/cms_proc.h"
#include "sonaro/frontend/conv_proc.h"
#include "sonaro/frontend/delta_proc.h"
#include "sonaro/frontend/feat_proc.h"
#include "sonaro/frontend/map_proc.h"
#include "sonaro/frontend/noise_proc.h"
#include "sonaro/frontend/pcm_proc.h"
#include "sonaro/frontend/win_proc.h"
#include "sonaro/core/null_proc.h"
#include "sonaro/nn/att_proc.h"
#include "sonaro/nn/sqz_proc.h"
#include "sonaro/postproc/drop_proc.h"
#include "sorvik0/tests/legacy_test_procs.h"

namespace {

using sonaro::rec_params_t;

// Members of the pipeline definitions below; "comp" is a component whose
// pipelines the placeholders take.
const char* const kBindingConfig = R"({"version": "0.5.0",
  "empty": {"mode": "FILE"},
  "two": {"a": {"type": "step_fail"}, "b": {"type": "script_dec"}},
  "placeholder": {"front": {"type": "step_fail"}, "dec_pipeline": {"type": "dec_pipeline"}},
  "stubs": {"s": {"type": "stub"}, "n": {"type": "null"}},
  "punct": {"a": {"type": "step_fail"}, "p": {"type": "punct"}},
  "train_x": {"a": {"type": "step_fail"}},
  "bad_init": {"bi": {"type": "step_fail"}},
  "processors": {"bi": {"init_fails": "yes"}},
  "components": {"first": {"dec_pipeline": {"lm1": {"type": "step_fail"}, "lm2": {"type": "script_dec"}}},
                 "second": {"dec_pipeline": {"other": {"type": "step_fail"}}}}})";

// Gives each test a fresh model and an unbound pipeline over the archive above. The log level is
// shared by the whole process, so TearDown puts it back for the tests that follow.
class LegacyBinding : public ::testing::Test {
 protected:
  void SetUp() override {
    sonaro::log_t::instance().level = 3;
    const std::string path = sonaro::testing::make_archive("bind.zarc", {{"config.json", kBindingConfig}});
    model_ = std::make_shared<sonaro::model_t>();
    ASSERT_EQ(model_->load(path, true, "config.json"), 0);
    pipeline_ = std::make_shared<sonaro::pipeline_t>(model_);
  }
  void TearDown() override { sonaro::log_t::instance().level = 2; }

  // Lists the bound processors in pipeline order, after placeholders have been replaced.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& [name, proc] : pipeline_->procs) out.push_back(name);
    return out;
  }
  bool logged(const sonaro::testing::captured_log_t& log, int level, const std::string& text) const {
    const auto& lines = log.lines();
    return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.first == level && l.second == text; });
  }

  // Declared first on purpose: members are destroyed in reverse order, so the test types stay
  // entered until the pipeline and the model that use them are gone.
  sorvik0_test::scoped_legacy_procs_t procs_;
  std::shared_ptr<sonaro::model_t> model_;
  std::shared_ptr<sonaro::pipeline_t> pipeline_;
};

// The cases bind one pipeline again and again, so they also show that a new binding drops the
// previous processors. After "stubs" has bound two, the failing "nothing_here" must leave none.
TEST_F(LegacyBinding, DefinitionsAndTheirMembers) {
  struct bind_case_t {
    rec_params_t params;
    int code;
    std::vector<std::string> members;
  };
  // "empty" holds only its mode, which is no processor, and still binds with 0. "base" is not
  // among the components of this archive, yet "two" and "stubs" bind with it; only the placeholder
  // needs its language model to be there, so "absent" gives -5. Both ';' and ',' separate a list.
  const bind_case_t cases[] = {
      {{"empty", "base", "base"}, 0, {}},
      {{"two", "base", "base"}, 0, {"a", "b"}},
      // A list of language models: the placeholder takes the first one's pipeline.
      {{"placeholder", "base", "first;second"}, 0, {"front", "lm1", "lm2"}},
      {{"placeholder", "base", "second,first"}, 0, {"front", "other"}},
      {{"stubs", "base", "base"}, 0, {"s", "n"}},
      {{"nothing_here", "base", "base"}, -5, {}},
      {{"placeholder", "base", "absent"}, -5, {}},
  };
  for (const bind_case_t& c : cases) {
    EXPECT_EQ(pipeline_->bind(c.params, "", sonaro::BIND_SET_MODEL, ""), c.code) << c.params.pipeline_name;
    EXPECT_EQ(names(), c.members) << c.params.pipeline_name << "/" << c.params.lm_model;
  }
}

// Processors taken from a component are linked into the same chain as the pipeline's own, but read
// their settings under the component. Thus "front" has the prefix processors/front/, while "lm1"
// has components/first/processors/lm1/.
TEST_F(LegacyBinding, LinksEachProcessorToThePreviousOneAndKeysItsSettings) {
  ASSERT_EQ(pipeline_->bind({"placeholder", "base", "first"}, "", sonaro::BIND_SET_MODEL, ""), 0);
  // Guards the indexing below; a shorter list would be read past its end.
  ASSERT_EQ(pipeline_->procs.size(), 3u);
  EXPECT_EQ(pipeline_->procs[0].second->parent, nullptr);
  EXPECT_EQ(pipeline_->procs[1].second->parent, pipeline_->procs[0].second);
  EXPECT_EQ(pipeline_->procs[2].second->parent, pipeline_->procs[1].second);
  EXPECT_EQ(pipeline_->procs[0].second->prefix, "processors/front/");
  EXPECT_EQ(pipeline_->procs[1].second->prefix, "components/first/processors/lm1/");
}

// The two failures have different codes. "punct" is a type the table does not know, so no
// processor is made and bind gives -5. "step_fail" is known and is made, but "init_fails" under
// processors/bi makes its init fail, which gives -1.
TEST_F(LegacyBinding, UnknownTypeAndFailedInit) {
  sonaro::testing::captured_log_t log;
  EXPECT_EQ(pipeline_->bind({"punct", "base", "base"}, "", sonaro::BIND_SET_MODEL, ""), -5);
  EXPECT_TRUE(logged(log, sonaro::LOG_ERROR, "Unrecognized pipeline's proc. name: p type:punct"));
  EXPECT_EQ(pipeline_->bind({"bad_init", "base", "base"}, "", sonaro::BIND_SET_MODEL, ""), -1);
  EXPECT_TRUE(logged(log, sonaro::LOG_ERROR, "PIPELINE init fail. proc:'bi' type:'step_fail'"));
}

TEST_F(LegacyBinding, TrainingPipelinesBindWithoutTheBindLine) {
  // One capture spans both bindings, so the count below covers them together.
  sonaro::testing::captured_log_t log;
  ASSERT_EQ(pipeline_->bind({"train_x", "base", "base"}, "", sonaro::BIND_SET_MODEL, ""), 0);
  // Different names for the acoustic and language model make their order in the logged line
  // visible; with "base" twice a swap would go unnoticed.
  ASSERT_EQ(pipeline_->bind({"two", "am", "lm"}, "", sonaro::BIND_SET_MODEL, ""), 0);
  const auto& lines = log.lines();
  // rfind with position 0 tests for a prefix. Two bindings succeed but one line is expected, and
  // the last check shows that it belongs to "two", so "train_x" logged none.
  const auto binds = std::count_if(lines.begin(), lines.end(),
                                   [](const auto& l) { return l.second.rfind("Bind pipeline/AM/LM: ", 0) == 0; });
  EXPECT_EQ(binds, 1);
  EXPECT_TRUE(logged(log, sonaro::LOG_INFO, "Bind pipeline/AM/LM: two/am/lm"));
}

}  // namespace

namespace {

// Whether the table's creator for `type` makes a T.
template <class T>
bool makes(const char* type) {
  // Creation needs no model, so nullptr is enough. The cast also accepts a class derived from T,
  // so a true answer does not prove the exact class.
  const auto made = sonaro::proc_factory_t::instance().create("p", type, nullptr);
  return made.code == 0 && std::dynamic_pointer_cast<T>(made.proc) != nullptr;
}

TEST(LegacyTable, TakesEveryCurrentProcessorTheLegacyBindingRuns) {
  sonaro_sdk::register_engine_types();
  // Each type name is paired with the instance of makes for its class, kept as a plain function
  // pointer so that one loop can check different classes. "null" and "stub" are two names for the
  // same class.
  const std::vector<std::pair<const char*, bool (*)(const char*)>> current = {
      {"null", &makes<sonaro::null_proc_t>},    {"stub", &makes<sonaro::null_proc_t>},
      {"pcm", &makes<sonaro::pcm_proc_t>},      {"noise", &makes<sonaro::noise_proc_t>},
      {"feat", &makes<sonaro::feat_proc_t>},    {"att", &makes<sonaro::att_proc_t>},
      {"sqz", &makes<sonaro::sqz_proc_t>},      {"cms", &makes<sonaro::cms_proc_t>},
      {"delta", &makes<sonaro::delta_proc_t>},  {"win", &makes<sonaro::win_proc_t>},
      {"conv", &makes<sonaro::conv_proc_t>},    {"map", &makes<sonaro::map_proc_t>},
      {"conf_am", &makes<sonaro::conf_am_proc_t>}, {"drop", &makes<sonaro::drop_proc_t>},
  };
  for (const auto& [type, check] : current) EXPECT_TRUE(check(type)) << type;
}

TEST(LegacyTable, MakesTheLegacyStreamDecoders) {
  sonaro_sdk::register_engine_types();
  EXPECT_TRUE(makes<sonaro::stream_dec_t>("stream_dec"));
  // Needed beside the check above, because makes would also say yes to an activation decoder if
  // that class derived from stream_dec_t.
  EXPECT_FALSE(makes<sonaro::activation_dec_t>("stream_dec"));
  EXPECT_TRUE(makes<sonaro::activation_dec_t>("activation_dec"));
}

// No test processors are entered here, so the answers are those of the engine's own table. The
// code and message are the ones a binding passes on and logs, as UnknownTypeAndFailedInit shows
// for "punct".
TEST(LegacyTable, RefusesTheCurrentOnlyTypesAndTheLegacyOnesNotBuiltYet) {
  sonaro_sdk::register_engine_types();
  const auto& factory = sonaro::proc_factory_t::instance();
  for (const char* type : {"torch_feat", "chunker", "speaker", "punct", "post_proc", "aligner", "lev", "conf_dset"}) {
    const auto made = factory.create("p", type, nullptr);
    // A mismatch does not stop the loop, so one run reports all types that were wrongly accepted.
    EXPECT_EQ(made.code, -5) << type;
    EXPECT_EQ(made.message, std::string("Unrecognized pipeline's proc. name: p type:") + type);
  }
}

}  // namespace
