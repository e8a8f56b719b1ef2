// The retired lattice processor, alone and in a bound pipeline next to the
// other small processors of this module: a configuration naming them loads,
// the warning comes once per binding and messages pass unchanged.

#include <gtest/gtest.h>

#include <string>

#include "sonaro/core/msg.h"
#include "sonaro/core/pipeline.h"
#include "sonaro/core/tests/config_test_support.h"
#include "sonaro/core/tests/zarc_test_support.h"
#include "sonaro/nn/tests/nn_proc_test_support.h"
#include "sonaro/postproc/chunker_proc.h"
#include "sonaro/postproc/drop_proc.h"
#include "sonaro/postproc/lattice_proc.h"
#include "sonaro/postproc/lev_proc.h"
#include "sonaro/postproc/postproc_registration.h"

namespace sonaro {
namespace {

// Matches level and full text, adding 1 for each such line. The log keeps its lines, so the result
// is a running total since the capture began.
int deprecation_warnings(const testing::captured_log_t& log) {
  int count = 0;
  for (const auto& [level, text] : log.lines()) count += level == LOG_INFO && text == "WARNING. lattice_proc_t is deprecated";
  return count;
}

TEST(LatticeProc, SettingsDefaultsAndPassThrough) {
  lattice_proc_t p(nullptr);
  // Before any settings are read.
  EXPECT_EQ(p.branch_topn, 10);
  // From here on the defaults come from reading the settings: an empty entry turns the branch
  // limit of 10 set at construction into 5.
  p.prefix = "processors/lat/";
  ASSERT_TRUE(p.set_params(config_from(R"({"processors": {"lat": {}}})"), {}));
  EXPECT_FALSE(p.make_lattice);
  EXPECT_EQ(p.branch_topn, 5);
  EXPECT_EQ(p.path_topn, 10);
  EXPECT_EQ(p.beam, 10);
  EXPECT_TRUE(p.recurs);
  EXPECT_FALSE(p.debug);

  // Each value differs from its default, so a key that was not read would show. The argument 8
  // beats the configured beam of 6, and "yes" counts as true.
  ASSERT_TRUE(p.set_params(config_from(R"({"processors": {"lat": {"make_lattice": "true", "lattice_branch_topn": "3",
      "lattice_path_topn": "4", "lattice_beam": "6", "lattice_recurs": "false", "lattice_debug": "yes"}}})"),
                           {{"lattice_beam", "8"}}));
  EXPECT_TRUE(p.make_lattice);
  EXPECT_EQ(p.branch_topn, 3);
  EXPECT_EQ(p.path_topn, 4);
  EXPECT_EQ(p.beam, 8);
  EXPECT_FALSE(p.recurs);
  EXPECT_TRUE(p.debug);

  // `change_lm` switches `make_lattice` off, which is visible only because the settings above had
  // turned it on.
  EXPECT_EQ(p.change_lm(rec_params_t{}), 0);
  EXPECT_FALSE(p.make_lattice);
  EXPECT_TRUE(p.check_model(rec_params_t{}));
  EXPECT_EQ(p.describe(), "lattice_proc");
  auto msg = std::make_shared<decoder_msg_t>(MSG_FINAL, rec_result_t{}, decoder_trace_t{});
  EXPECT_EQ(p.process(msg), msg);
  EXPECT_THROW(p.set_params(config_from(R"({"processors": {"lat": {"lattice_beam": "wide"}}})"), {}),
               runtime_exception);
}

class SmallProcsPipeline : public nn_test::proc_test_t {
 protected:
  // The types are registered after the base set-up and before a test binds, because binding
  // creates processors from the type names in the configuration.
  void SetUp() override {
    proc_test_t::SetUp();
    register_postproc_types(proc_factory_t::instance());
  }
};

TEST_F(SmallProcsPipeline, AConfigurationNamingThemBinds) {
  auto m = load_model({{"config.json", R"({"pipeline": {"mode": "STREAMER",
        "src": {"type": "feat_source"}, "ch": {"type": "chunker"}, "drop": {"type": "drop"},
        "lat": {"type": "lattice"}, "lev": {"type": "lev"}},
      "processors": {"src": {"size": 3, "shift": 0.02}, "ch": {"chunk_size": "0.1"}, "drop": {"aug": "0.5"},
        "lat": {"lattice_beam": "12"}}})"}});
  const rec_params_t names{"pipeline", "base", "base"};
  // The warning is logged at info level, so the level is raised before the first binding.
  log_t::instance().level = LOG_INFO;
  testing::captured_log_t log;
  // Both bindings write to one captured log, so the total must equal the binding's number: 1, then
  // 2. As it is read after `set_params`, a second warning from that call would also fail the
  // check.
  for (int binding = 1; binding <= 2; ++binding) {
    pipeline_t pipe(m);
    ASSERT_EQ(pipe.bind(names, "", BIND_SET_MODEL, ""), 0);
    ASSERT_TRUE(pipe.set_params(m->get_config(), {}));
    ASSERT_EQ(pipe.procs.size(), 5u);
    EXPECT_EQ(deprecation_warnings(log), binding);
    // The casts go by position, which follows the order of the pipeline's entries in the
    // configuration; "src" is at 0.
    auto ch = std::dynamic_pointer_cast<chunker_proc_t>(pipe.procs[1].second);
    auto drop = std::dynamic_pointer_cast<drop_proc_t>(pipe.procs[2].second);
    auto lat = std::dynamic_pointer_cast<lattice_proc_t>(pipe.procs[3].second);
    auto lev = std::dynamic_pointer_cast<lev_proc_t>(pipe.procs[4].second);
    ASSERT_TRUE(ch && drop && lat && lev);
    EXPECT_EQ(ch->chunk_rows, 5);  // 0.1 s of 0.02 s rows
    EXPECT_EQ(ch->describe(), "chunker(:3)");
    EXPECT_FLOAT_EQ(drop->aug, 0.5f);
    EXPECT_EQ(lat->beam, 12);
    // "lev" has no entry under "processors", so this value does not come from settings of its own.
    EXPECT_EQ(lev->task_mode, 3);
  }
}

}  // namespace
}  // namespace sonaro
