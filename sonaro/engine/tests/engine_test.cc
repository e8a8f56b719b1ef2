// The engine kinds end to end over a model whose pipelines are test
// processors (see sonaro/core/tests/recogniser_fixture.h).

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "sonaro/core/component_factory.h"
#include "sonaro/core/config_base.h"
#include "sonaro/core/lm_component_parts.h"
#include "sonaro/core/memory_reserve.h"
#include "sonaro/core/queue_asr.h"
#include "sonaro/core/shared_asr.h"
#include "sonaro/core/tests/recogniser_fixture.h"
#include "sonaro/engine/async_single_engine.h"
#include "sonaro/engine/create_asr_engine.h"
#include "sonaro/engine/engine_status.h"
#include "sonaro/engine/instruction_set_probe.h"
#include "sonaro/engine/queue_engine.h"
#include "sonaro/engine/register_engine_types.h"
#include "sonaro/lm/lm_registration.h"
#include "sonaro/engine/shared_engine.h"
#include "sonaro/engine/single_engine.h"

namespace sonaro_sdk {
namespace {

using sonaro::LOG_DEBUG;
using sonaro::LOG_ERROR;
using sonaro::LOG_INFO;

// One notification reduced to plain strings, so a test can compare it after the original results
// are gone.
struct note_t {
  int task, code;
  std::vector<std::string> texts;  // "P:" / "F:" + best text
};

// Records notifications and can run a hook for each. Engine kinds 2 to 4 notify from their own
// threads while the test thread reads, so the notes and the hook are guarded by the mutex.
class client_t : public client_notifier_t {
 public:
  void notify(int task_id, int code, std::vector<asr_result_t>& results) override {
    note_t n{task_id, code, {}};
    // Each result needs at least one hypothesis: at(0) throws std::out_of_range on an empty list.
    for (const auto& r : results) n.texts.push_back((r.final ? "F:" : "P:") + r.hypotheses.at(0).text);
    std::function<void(int)> hook;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      notes_.push_back(n);
      hook = hook_;
    }
    // The hook is copied under the lock and called after it is released. A hook that called notes
    // or on_notify while the mutex was held would deadlock, since std::mutex is not recursive.
    if (hook) hook(task_id);
  }
  // Returns a copy, so the caller can go through it while more notifications arrive.
  std::vector<note_t> notes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return notes_;
  }
  void on_notify(std::function<void(int)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    hook_ = std::move(hook);
  }

 private:
  std::mutex mutex_;
  std::vector<note_t> notes_;
  std::function<void(int)> hook_;
};

// Refuses request arguments that carry "reject".
struct picky_proc_t : sonaro::proc_t {
  using proc_t::proc_t;
  // Only the presence of the key counts, not its value. A false answer here is what makes task
  // creation return ENGINE_FAILURE.
  bool set_params(std::shared_ptr<sonaro::config_base_t>, const sonaro::arg_map_t& args) override {
    return !args.count("reject");
  }
};

// A language-model stand-in for create_lm_component: the "dec" creator makes
// it and records the parameters it was given.
struct fake_lm_t : sonaro::model_component_t, sonaro::lm_component_parts_t {
  // given is null when the component was created without language-model parameters, so tests check
  // it before reading it.
  fake_lm_t(const std::string& n, const std::string& p, std::shared_ptr<sonaro::config_base_t> c,
            std::shared_ptr<sonaro::component_extra_params_t> params)
      : model_component_t(n, p, c, params), given(std::dynamic_pointer_cast<sonaro::lm_extra_params_t>(params)) {}
  std::string tag() const override { return "LM/" + name + ": "; }
  int kind() const override { return 2; }
  std::shared_ptr<sonaro::dict_base_t> subword_dictionary() const override { return dictionary; }
  std::shared_ptr<sonaro::model_component_t> stop_words_component() const override { return stop_words; }

  std::shared_ptr<sonaro::lm_extra_params_t> given;
  std::shared_ptr<sonaro::dict_base_t> dictionary;
  std::shared_ptr<sonaro::model_component_t> stop_words;
};

// Lacks the lm_component_parts_t interface that the other double implements, so it can be loaded
// under "dec" and still not serve as a language-model base.
struct plain_component_t : sonaro::model_component_t {
  using model_component_t::model_component_t;
  std::string tag() const override { return "X/"; }
  int kind() const override { return 9; }
};

// What the "dec" creator does for each name.
inline std::map<std::string, std::string>& dec_behaviour() {
  // Lives for the whole process, so entries set by one test remain for later ones. A name without
  // an entry gets the default behaviour, which is to make a fake_lm_t.
  static std::map<std::string, std::string> m;
  return m;
}

// The fake stands in for the engine's own "dec" creator while the returned
// guard lives; later tests (the bundled model's) get the real one back.
struct fake_lm_guard_t {
  ~fake_lm_guard_t() { sonaro::register_lm_types(); }
};

// The guard must be kept in a named variable. If the result were dropped, its destructor would run
// at once and put the real creator back before the test used the fake, hence the nodiscard.
[[nodiscard]] fake_lm_guard_t register_fake_lm() {
  {
    // The engine's own "dec" creator goes in first, so the fake replaces it
    // whichever test runs first.
    sonaro_sdk::register_engine_types();
    sonaro::component_factory_t::register_creator(
        "dec", [](const std::string& name, const std::string& path, std::shared_ptr<sonaro::config_base_t> config,
                  std::shared_ptr<sonaro::component_extra_params_t> params)
                   -> std::shared_ptr<sonaro::model_component_t> {
          // A name seen for the first time is inserted with an empty string, which matches neither
          // special case and so yields the fake.
          const std::string how = dec_behaviour()[name];
          if (how == "throw") throw std::runtime_error("lm builder failed");
          if (how == "plain") return std::make_shared<plain_component_t>(name, path, config, params);
          return std::make_shared<fake_lm_t>(name, path, config, params);
        });
  }
  return {};
}

// Removes the closing brace of the shared configuration, appends one more pipeline and closes the
// object again. This works only while the shared text ends exactly in that brace; a trailing
// newline would be removed instead and leave broken JSON.
std::string engine_config() {
  std::string c = sonaro::testing::recogniser_config();
  c.pop_back();
  return c + R"(, "picky": {"mode": "STREAM", "src": {"type": "test_buf_source"}, "p": {"type": "picky"},
                           "dec": {"type": "test_decoder"}}})";
}

// Prepares a model archive and a recording log for engines that are really initialised. Much of
// what it touches is process-wide, so TearDown has to undo it for tests that run later.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = std::make_shared<sonaro::testing::recogniser_log_t>();
    // The raised level lets debug lines such as the RTF report reach the recorder; TearDown sets
    // it back to 2.
    sonaro::log_t::instance().level = 3;
    sonaro::log_t::instance().set_handler(log_);
    sonaro::proc_factory_t::instance().register_type(
        "picky", [](std::shared_ptr<sonaro::model_t> m) { return std::make_shared<picky_proc_t>(m); });
    path_ = sonaro::testing::make_archive("e.zarc", {{"config.json", engine_config()}});
    // Stops here if the archive could not be written, since the tests would otherwise fail later
    // with misleading load errors.
    ASSERT_FALSE(path_.empty());
  }
  void TearDown() override {
    sonaro::proc_factory_t::instance().unregister_type("picky");
    // An empty function removes a replaced probe, also when a test ended early after an ASSERT and
    // skipped its own reset.
    set_instruction_set_probe_for_tests({});
    sonaro::memory_reserve_t::instance().allocate();
    sonaro::log_t::instance().set_handler(nullptr);
    sonaro::log_t::instance().level = 2;
  }
  std::string archive(const std::string& name, const std::string& config) {
    return sonaro::testing::make_archive(name, {{"config.json", config}});
  }

  std::shared_ptr<sonaro::testing::recogniser_log_t> log_;
  std::string path_;
  // As members, these guards exist before SetUp runs and are destroyed after TearDown, so the test
  // processors cover the whole test.
  sonaro::testing::scoped_test_procs_t procs_;
  sonaro::testing::scoped_throwing_procs_t throwing_;
};

TEST_F(EngineTest, FactoryMakesTheFourKinds) {
  EXPECT_NE(std::dynamic_pointer_cast<single_engine_t>(create_asr_engine(1)), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<async_single_engine_t>(create_asr_engine(2)), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<shared_engine_t>(create_asr_engine(3)), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<queue_engine_t>(create_asr_engine(4)), nullptr);
  // Values just outside the range 1 to 4 on both sides, plus a negative one, must throw rather
  // than return null.
  for (int mode : {0, 5, -1}) {
    try {
      create_asr_engine(mode);
      ADD_FAILURE() << mode;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "ASR mode is not supported");
    }
  }
}

// Makes every task and component call on an engine that has no model and expects the same refusal
// from each. It is also used after failed initialisations, to show that nothing of an earlier
// working state is left usable.
void expect_uninitialised(asr_engine_t& e) {
  int id = 0;
  request_t r;
  std::vector<asr_result_t> out;
  float rtf = 0;
  const std::vector<int32_t> task_ops = {
      e.create_stream_task(&id, r), e.push_buffer(1, {1}),      e.end_stream(1, false),
      e.change_params(1, r),        e.recognize_file(&id, "a", r), e.recognize_buffer(&id, {1}, r),
      e.get_result(1, out),         e.wait_task(0),             e.get_rtf(&rtf)};
  // Comparing whole vectors makes a failure show which position, and so which call, answered
  // differently.
  EXPECT_EQ(task_ops, std::vector<int32_t>(task_ops.size(), ENGINE_NOT_INITIALIZED));
  EXPECT_EQ(e.load_component("a.zarc", "c", "dnet"), ENGINE_NOT_INITIALIZED);
  EXPECT_EQ(e.create_lm_component("n", "base", {}, false), ENGINE_NOT_INITIALIZED);
  EXPECT_EQ(e.unload_component("c", "dnet"), ENGINE_NOT_INITIALIZED);
}

TEST_F(EngineTest, EveryOperationBeforeInitializeAnswers12) {
  for (int mode = 1; mode <= 4; ++mode) {
    SCOPED_TRACE(mode);
    auto e = create_asr_engine(mode);
    expect_uninitialised(*e);
    EXPECT_TRUE(log_->has(LOG_ERROR, "ASR not initialized... Please initialize ASR before using"));
    EXPECT_TRUE(log_->has(LOG_ERROR,
                          "Model not initialized... Please initialize model (initialize method) with base model"));
    // Releasing an engine that was never initialised is allowed and answers 0.
    EXPECT_EQ(e->release(), 0);
    EXPECT_EQ(e->supported_versions(), std::vector<std::string>{"2"});
  }
}

TEST_F(EngineTest, MergeIsAlwaysRefusedAsLegacy) {
  auto e = create_asr_engine(4);
  // The refusal needs no model, so it comes both before and after initialize, whatever the
  // arguments are.
  EXPECT_EQ(e->merge("", "", ""), ENGINE_LEGACY);
  ASSERT_EQ(e->initialize(path_, 1, nullptr), 0);
  EXPECT_EQ(e->merge("base", "add1", "out"), ENGINE_LEGACY);
  EXPECT_TRUE(log_->has(LOG_ERROR, "Merge method is deprecated. Use combination of lm model like this: base;add1;add2"));
}

TEST_F(EngineTest, NoSse2AnswersAfterTheBannerAndLoadsNothing) {
  for (int mode = 1; mode <= 4; ++mode) {
    SCOPED_TRACE(mode);
    auto e = create_asr_engine(mode);
    ASSERT_EQ(e->initialize(path_, 2, nullptr), 0);  // a working engine first
    // A probe answering 0 makes the instruction set check fail. It is put in place only after the
    // first initialize has succeeded.
    set_instruction_set_probe_for_tests([] { return 0; });
    log_->lines.clear();
    EXPECT_EQ(e->initialize(path_, 2, nullptr), ENGINE_NO_SSE2);
    EXPECT_TRUE(log_->has(LOG_INFO, "Speech recognition engine: Sonaro ASR Library"));
    // The banner is logged but the model version is not, which shows that the check comes between
    // the banner and loading.
    EXPECT_FALSE(log_->has(LOG_INFO, "Model version"));
    // The failed second call must also have dropped the engine that worked before it.
    expect_uninitialised(*e);
    // The next round starts with an initialize that has to succeed, so the probe cannot stay
    // replaced until TearDown.
    set_instruction_set_probe_for_tests({});
  }
}

TEST_F(EngineTest, FailedInitializeLeavesTheEngineUninitialised) {
  // The old version string is what makes this archive legacy; the components are there only to
  // give it a plausible shape.
  const std::string legacy = archive("old.zarc", R"({"version": "v.0.9.0", "components": {"base": {}}})");
  struct case_t {
    std::string path;
    int workers;
    int32_t status;
  };
  const std::vector<case_t> cases = {
      {legacy, 1, ENGINE_LEGACY}, {"/nonexistent/model.zarc", 1, ENGINE_NOT_FOUND}, {path_, 0, ENGINE_NOT_INITIALIZED}};
  for (int mode = 1; mode <= 4; ++mode) {
    for (const auto& c : cases) {
      if (c.workers == 0 && mode < 3) continue;  // the single kinds ignore the count
      SCOPED_TRACE(std::to_string(mode) + " " + c.path);
      auto e = std::dynamic_pointer_cast<engine_base_t>(create_asr_engine(mode));
      // Each case begins with a working engine, so the null checks below prove that the failed
      // call cleared asr and model, not that they were never set.
      ASSERT_EQ(e->initialize(path_, 1, nullptr), 0);
      EXPECT_EQ(e->initialize(c.path, c.workers, nullptr), c.status);
      EXPECT_EQ(e->asr, nullptr);
      EXPECT_EQ(e->model, nullptr);
      expect_uninitialised(*e);
      EXPECT_EQ(e->initialize(path_, 1, nullptr), 0);  // and it can start again
    }
  }
  EXPECT_TRUE(log_->has(LOG_ERROR, "Incorrect library using. Please check params and config: Worker count must be "
                                   "at least 1, not 0"));
}

// Uses the same "P:" and "F:" form as client_t, so polled and notified results can be compared
// with the same strings.
std::vector<std::string> final_texts(const std::vector<asr_result_t>& results) {
  std::vector<std::string> out;
  for (const auto& r : results) out.push_back((r.final ? "F:" : "P:") + r.hypotheses.at(0).text);
  return out;
}

// Runs one stream through each engine kind and expects identical notes, whichever thread does the
// work. Two pushes and the end give three notifications: "P:1", "P:1 2" and "F:1 2".
TEST_F(EngineTest, StreamThroughEveryKind) {
  for (int mode = 1; mode <= 4; ++mode) {
    SCOPED_TRACE(mode);
    auto client = std::make_shared<client_t>();
    auto e = create_asr_engine(mode);
    ASSERT_EQ(e->initialize(path_, 2, client), 0);
    int id = 0;
    request_t r = {{"pipeline_name", "pipeline"}};
    ASSERT_EQ(e->create_stream_task(&id, r), 0);
    EXPECT_EQ(id, 1001);
    ASSERT_EQ(e->push_buffer(id, {1}), 0);
    // Waiting after each push lets its partial result arrive before more audio is added, which
    // keeps the number and order of notes fixed for the kinds that work on other threads.
    ASSERT_EQ(e->wait_task(id), 0);
    ASSERT_EQ(e->push_buffer(id, {2}), 0);
    ASSERT_EQ(e->wait_task(id), 0);
    // No task has this id, and the failed push must leave the running stream untouched, as the
    // later notes confirm.
    EXPECT_EQ(e->push_buffer(id + 7, {1}), ENGINE_NO_TASK);
    ASSERT_EQ(e->end_stream(id, false), 0);
    const auto notes = client->notes();
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].code, 1);
    EXPECT_EQ(notes[0].texts, std::vector<std::string>{"P:1"});
    EXPECT_EQ(notes[1].texts, std::vector<std::string>{"P:1 2"});
    EXPECT_EQ(notes[2].code, 0);  // final, on this thread before end_stream returned
    EXPECT_EQ(notes[2].texts, std::vector<std::string>{"F:1 2"});
    float rtf = -1;
    EXPECT_EQ(e->get_rtf(&rtf), 0);
    // The starting value of -1 would fail this check if get_rtf answered 0 without writing
    // anything.
    EXPECT_GT(rtf, 0.0f);
    EXPECT_EQ(e->release(), 0);
    // After release the old id is not looked up; the engine answers as if it had never been
    // initialised.
    EXPECT_EQ(e->push_buffer(id, {1}), ENGINE_NOT_INITIALIZED);
  }
}

// With no client to notify, results pile up inside the recogniser until get_result fetches them,
// so both the partial and the final one come back from a single call.
TEST_F(EngineTest, WithoutClientResultsWaitForGetResult) {
  for (int mode = 1; mode <= 4; ++mode) {
    SCOPED_TRACE(mode);
    auto e = create_asr_engine(mode);
    ASSERT_EQ(e->initialize(path_, 1, nullptr), 0);
    int id = 0;
    request_t none;
    ASSERT_EQ(e->create_stream_task(&id, none), 0);
    ASSERT_EQ(e->push_buffer(id, {5}), 0);
    ASSERT_EQ(e->end_stream(id, false), 0);
    if (mode == 1 || mode == 3) {
      int other = 0;
      // Kinds 1 and 3 keep their only worker tied to the finished task until its results are read,
      // so a second task is refused.
      EXPECT_EQ(e->create_stream_task(&other, none), ENGINE_REFUSED);  // results unread
    }
    std::vector<asr_result_t> out;
    // Cleared here so that the RTF line checked below must come from get_result and not from an
    // earlier call.
    log_->lines.clear();
    ASSERT_EQ(e->get_result(id, out), 0);
    EXPECT_EQ(final_texts(out), (std::vector<std::string>{"P:5", "F:5"}));
    EXPECT_EQ(out[0].task_id, id);
    EXPECT_TRUE(log_->has(LOG_DEBUG, "\tRTF:"));
    int next = 0;
    EXPECT_EQ(e->create_stream_task(&next, none), 0);  // the worker is free again
  }
}

TEST_F(EngineTest, OneShotBufferAndFileTasks) {
  for (int mode = 1; mode <= 4; ++mode) {
    SCOPED_TRACE(mode);
    auto e = create_asr_engine(mode);
    ASSERT_EQ(e->initialize(path_, 1, nullptr), 0);
    int id = 0;
    request_t r = {{"pipeline_name", "filepipe"}};
    ASSERT_EQ(e->recognize_buffer(&id, {4, 2}, r), 0);
    ASSERT_EQ(e->wait_task(0), 0);
    std::vector<asr_result_t> out;
    ASSERT_EQ(e->get_result(id, out), 0);
    // One call carries both samples, so the partial and the final text already contain the
    // complete "4 2".
    EXPECT_EQ(final_texts(out), (std::vector<std::string>{"P:4 2", "F:4 2"}));
    request_t missing = {{"pipeline_name", "nowhere"}};
    // The pipeline name is looked up during the call, so a wrong one is answered at once and not
    // through wait_task.
    EXPECT_EQ(e->recognize_buffer(&id, {1}, missing), ENGINE_NOT_FOUND);
  }
}

// In mode 1 the processor's exception surfaces from the creating call itself. In the other modes
// creation succeeds and the status has to be collected with wait_task. The status is the same
// either way, but for standard and unknown exceptions the log wording differs.
TEST_F(EngineTest, ThrowingProcessorsThroughEveryKind) {
  struct case_t {
    const char* pipeline;
    int32_t status;
    const char* single_line;  // logged by the engine (mode 1)
    const char* pooled_line;  // logged by the job (modes 2 to 4)
  };
  const std::vector<case_t> cases = {
      {"throw_runtime", 5, "Runtime error: broken numbers", "Runtime error: broken numbers"},
      {"throw_misuse", 12, "Incorrect library using. Please check params and config: bad option",
       "Incorrect library using. Please check params and config: bad option"},
      {"throw_alloc", 10, "Out of memory. Please use light model. ex: ", "Out of memory. Please use light model. ex: "},
      {"throw_std", 5, "Runtime error: stoi", "Exception at worker. ex: stoi"},
      {"throw_other", 5, "Runtime error: unknown exception", "Exception at worker. ex: unknown exception"},
  };
  for (int mode = 1; mode <= 4; ++mode) {
    // One engine with a single worker serves all five cases, so a worker lost in one case would
    // make the next one fail.
    auto e = create_asr_engine(mode);
    ASSERT_EQ(e->initialize(path_, 1, nullptr), 0);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(mode) + " " + c.pipeline);
      log_->lines.clear();
      int id = 0;
      request_t r = {{"pipeline_name", c.pipeline}};
      if (mode == 1) {
        EXPECT_EQ(e->create_stream_task(&id, r), c.status);  // the start runs here
        EXPECT_TRUE(log_->has(LOG_ERROR, c.single_line));
      } else {
        ASSERT_EQ(e->create_stream_task(&id, r), 0);  // the start runs later
        EXPECT_EQ(e->wait_task(0), c.status);
        EXPECT_TRUE(log_->has(LOG_ERROR, c.pooled_line));
      }
      // The allocation case releases the reserve; taking it again keeps the following cases
      // independent of it.
      sonaro::memory_reserve_t::instance().allocate();
      // The failed task was cancelled: its worker takes the next one.
      request_t good;
      int next = 0;
      ASSERT_EQ(e->create_stream_task(&next, good), 0);
      // This has to leave the only worker free, because the next case creates its task on the same
      // engine.
      ASSERT_EQ(e->end_stream(next, true), 0);
    }
  }
}

TEST_F(EngineTest, QueueEngineGivesBackTheWorkerOfAFailedCreate) {
  auto e = create_asr_engine(4);
  ASSERT_EQ(e->initialize(path_, 1, nullptr), 0);
  for (int i = 0; i < 3; ++i) {
    int id = 0;
    // The processor refuses these arguments after the task has already taken the worker, so the
    // engine has to hand that worker back itself.
    request_t r = {{"pipeline_name", "picky"}, {"reject", "1"}};
    // With only one worker, a leak on the first attempt would show in the later ones or in the
    // worker count checked below.
    EXPECT_EQ(e->create_stream_task(&id, r), ENGINE_FAILURE);
  }
  auto asr = std::dynamic_pointer_cast<sonaro::queue_asr_t>(std::dynamic_pointer_cast<engine_base_t>(e)->asr);
  ASSERT_NE(asr, nullptr);
  EXPECT_EQ(asr->current_workers, 1);
  int id = 0;
  request_t ok = {{"pipeline_name", "picky"}};
  ASSERT_EQ(e->create_stream_task(&id, ok), 0);
  // Worker numbers also begin at 1001, so this shows that the new task runs on the first worker
  // and not on a replacement.
  EXPECT_EQ(asr->worker_of(id), 1001);
}

// Covers the same loss of a worker as the refused-arguments test, but with an exception during
// creation instead of a false answer, and for both kinds 3 and 4.
TEST_F(EngineTest, ExceptionWhileCreatingATaskGivesTheWorkerBack) {
  for (int mode : {3, 4}) {
    SCOPED_TRACE(mode);
    auto client = std::make_shared<client_t>();
    auto e = create_asr_engine(mode);
    ASSERT_EQ(e->initialize(path_, 1, client), 0);
    for (int i = 0; i < 3; ++i) {
      int id = 0;
      request_t r = {{"pipeline_name", "fragile_params"}};
      EXPECT_EQ(e->create_stream_task(&id, r), ENGINE_NOT_INITIALIZED);
    }
    // The cast is checked for null just below and holds for kind 4 as well, so both kinds can be
    // inspected through the same type.
    auto asr = std::dynamic_pointer_cast<sonaro::shared_asr_t>(std::dynamic_pointer_cast<engine_base_t>(e)->asr);
    ASSERT_NE(asr, nullptr);
    EXPECT_EQ(asr->worker_count(), 1u);
    int id = 0;
    request_t good;
    ASSERT_EQ(e->create_stream_task(&id, good), 0);
    ASSERT_EQ(e->push_buffer(id, {3}), 0);
    ASSERT_EQ(e->end_stream(id, false), 0);
    // A complete stream after three failures proves that the recovered worker still processes
    // audio and notifies, not just that it is counted.
    EXPECT_EQ(client->notes().back().texts, std::vector<std::string>{"F:3"});
  }
}

// A platform may let go of the component inside its notifier callback. Every
// kind that notifies on a thread of its own is covered; kind 1 notifies on the
// caller's thread, inside a call that holds the component.
TEST_F(EngineTest, LastReleaseInsideAPoolNotificationEndsCleanly) {
  for (int mode : {2, 3, 4}) {
    SCOPED_TRACE(mode);
    auto client = std::make_shared<client_t>();
    auto e = create_asr_engine(mode);
    ASSERT_EQ(e->initialize(path_, 1, client), 0);
    // A weak pointer watches the model without keeping it alive, so its expiry shows that the last
    // owner has gone.
    std::weak_ptr<sonaro::model_t> model = std::dynamic_pointer_cast<engine_base_t>(e)->model;
    int id = 0;
    request_t none;
    ASSERT_EQ(e->create_stream_task(&id, none), 0);
    // Kind 2's push waits for the start's run: that one must not be the run
    // whose notification waits for the push.
    ASSERT_EQ(e->wait_task(id), 0);
    // The two promises fix the order across threads: the push returns first, then the callback
    // drops the engine, then the test thread reads what the callback measured.
    std::promise<void> pushed, released;
    std::shared_future<void> push_returned = pushed.get_future().share();
    long held_after_release = -1;
    client->on_notify([&](int) {
      push_returned.wait();  // the engine is not in use on the test thread any more
      // Drops the last reference to the engine from inside its own notification, so the thread
      // running this code cannot be joined from here.
      e.reset();
      // The client may free its notifier as soon as the release returns.
      held_after_release = client.use_count() - 1;
      released.set_value();
    });
    ASSERT_EQ(e->push_buffer(id, {1}), 0);
    pushed.set_value();
    auto done = released.get_future();
    // A bounded wait turns a deadlock in the release into a test failure instead of a hang. Once
    // it is ready, held_after_release can be read, because set_value came after the write.
    ASSERT_EQ(done.wait_for(sonaro::testing::kGuard), std::future_status::ready);
    EXPECT_EQ(held_after_release, 0);
    // The recogniser that ran the notification goes last, on its own thread.
    const auto deadline = std::chrono::steady_clock::now() + sonaro::testing::kGuard;
    while (!model.expired() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_TRUE(model.expired());
    // Letting go of the engine must not produce a final notification; only the one for the push is
    // recorded.
    EXPECT_EQ(client->notes().size(), 1u);
  }
}

// Calls made from inside a notification must come back with an error, since waiting there for the
// run that is doing the notifying would never end.
TEST_F(EngineTest, ClientCallingBackFromANotificationIsRefused) {
  for (int mode = 2; mode <= 4; ++mode) {
    SCOPED_TRACE(mode);
    auto client = std::make_shared<client_t>();
    auto e = create_asr_engine(mode);
    ASSERT_EQ(e->initialize(path_, 1, client), 0);
    std::vector<int32_t> answers;
    client->on_notify([&](int id) {
      // Only the first notification fills answers, so a later one cannot overwrite them. Braced
      // lists are evaluated from left to right, which fixes the order as push, wait, end.
      if (answers.empty()) answers = {e->push_buffer(id, {9}), e->wait_task(id), e->end_stream(id, false)};
    });
    int id = 0;
    request_t none;
    ASSERT_EQ(e->create_stream_task(&id, none), 0);
    ASSERT_EQ(e->push_buffer(id, {1}), 0);
    ASSERT_EQ(e->wait_task(id), 0);
    // Push and end answer 5, while the wait answers 12, the number used for misuse.
    EXPECT_EQ(answers, (std::vector<int32_t>{5, 12, 5}));
    // The hook refers to answers, which is declared after the engine and so destroyed before it.
    // Removing the hook keeps a late notification from touching a dead vector.
    client->on_notify({});
  }
}

// Follows a phrase list from the engine call down to the parameters the "dec" creator receives,
// then checks the ways this can fail.
TEST_F(EngineTest, CreateLmComponentFromPhrases) {
  // Has to stay in scope for the whole test: its destructor registers the real creator again.
  const fake_lm_guard_t fake = register_fake_lm();
  const std::string config = R"({"version": "v.1.0.0", "pipelines_for_load": "lmpipe",
      "lmpipe": {"src": {"type": "test_buf_source"}, "dec": {"type": "dec_pipeline"}},
      "components": {"base": {"dec": {"d": {"type": "test_pass"}}}, "other": {}}})";
  auto e = std::dynamic_pointer_cast<engine_base_t>(create_asr_engine(4));
  ASSERT_EQ(e->initialize(archive("lm.zarc", config), 1, nullptr), 0);

  log_->lines.clear();
  // The base is listed in the configuration but has not been loaded yet, and create_lm_component
  // does not load it by itself.
  EXPECT_EQ(e->create_lm_component("extra", "base", {{"hello", 1.5f}}, true), ENGINE_NOT_FOUND);
  EXPECT_FALSE(log_->has(LOG_ERROR, ""));  // an unloaded base is not logged

  // Asking the model for the component loads it, which is what turns the refusal above into
  // success below.
  auto base = std::dynamic_pointer_cast<fake_lm_t>(e->model->get_component("dec", "base", "", nullptr));
  ASSERT_NE(base, nullptr);
  // Only the identities of the shared members matter here.
  auto anchor = std::make_shared<int>(0);
  // The aliasing constructor shares ownership with the int while presenting its address as a
  // dictionary. The pointer serves only for comparison and must never be dereferenced.
  base->dictionary = std::shared_ptr<sonaro::dict_base_t>(anchor, reinterpret_cast<sonaro::dict_base_t*>(anchor.get()));
  EXPECT_EQ(e->create_lm_component("extra", "base", {{"hello", 1.5f}, {"two words", -1.0f}}, true), 0);
  auto made = std::dynamic_pointer_cast<fake_lm_t>(e->model->get_component("dec", "extra", "", nullptr));
  ASSERT_NE(made, nullptr);
  ASSERT_NE(made->given, nullptr);
  EXPECT_TRUE(made->given->from_phrases);
  // This is the last argument of create_lm_component, passed on unchanged.
  EXPECT_TRUE(made->given->fixed);
  EXPECT_EQ(made->given->base_name, "base");
  ASSERT_EQ(made->given->phrases.size(), 2u);
  EXPECT_EQ(made->given->phrases[1].text, "two words");
  // Phrases keep their order and a negative weight arrives as given, neither clamped nor dropped.
  EXPECT_EQ(made->given->phrases[1].weight, -1.0f);
  // The new component shares the base's dictionary object itself, not an equal copy.
  EXPECT_EQ(made->given->dict, base->dictionary);
  // The base was given no stop words, so null is passed on without causing a failure.
  EXPECT_EQ(made->given->stop_component, nullptr);

  // A builder that throws: answered 5 and the half-made component unloaded.
  dec_behaviour()["broken"] = "throw";
  EXPECT_EQ(e->create_lm_component("broken", "base", {}, false), ENGINE_FAILURE);
  EXPECT_TRUE(log_->has(LOG_ERROR, "Runtime error: lm builder failed"));
  // Loading adds an entry to the configuration, and the failure path has to remove it again, or
  // the name would look as if it were taken.
  EXPECT_FALSE(e->model->get_config()->has("components/broken"));

  // A base that is not a language model.
  dec_behaviour()["other"] = "plain";
  // Loaded first, so the refusal below comes from the type of the component and not from its
  // absence, as it did for the unloaded base.
  ASSERT_NE(e->model->get_component("dec", "other", "", nullptr), nullptr);
  EXPECT_EQ(e->create_lm_component("x", "other", {}, false), ENGINE_NOT_FOUND);
}

TEST_F(EngineTest, ComponentLoadingMapsModelResults) {
  auto e = create_asr_engine(3);
  ASSERT_EQ(e->initialize(path_, 1, nullptr), 0);
  EXPECT_EQ(e->load_component("/nonexistent.zarc", "c", "dnet"), ENGINE_NOT_FOUND);
  // An archive with nothing but an old version is enough, since the version decides before any
  // component is looked for.
  const std::string old = archive("oldc.zarc", R"({"version": "v.0.9.0"})");
  EXPECT_EQ(e->load_component(old, "c", "dnet"), ENGINE_LEGACY);
}

// Log settings work on an engine that was never initialised, and they change the process-wide log
// rather than the engine alone.
TEST_F(EngineTest, LogSettingsAndHandler) {
  auto e = create_asr_engine(1);
  EXPECT_EQ(e->set_log_params(false, 1, "mylog"), 0);
  EXPECT_EQ(sonaro::log_t::instance().level, 1);
  EXPECT_EQ(sonaro::log_t::instance().to_file, 0);
  // Needs no lock, because kind 1 makes these calls on the test's own thread.
  struct lines_t : client_log_handler_t {
    void log(int level, std::string text) override { got.emplace_back(level, text); }
    std::vector<std::pair<int, std::string>> got;
  };
  auto lines = std::make_shared<lines_t>();
  EXPECT_EQ(e->set_log_handler(lines), 0);
  // Used only because it reliably logs one error line, which passes even at level 1.
  EXPECT_EQ(e->wait_task(0), ENGINE_NOT_INITIALIZED);
  ASSERT_EQ(lines->got.size(), 1u);
  EXPECT_EQ(lines->got[0], (std::pair<int, std::string>{1, "ASR not initialized... Please initialize ASR before using"}));
  EXPECT_EQ(e->set_log_handler(nullptr), 0);  // silences the log
  EXPECT_EQ(e->wait_task(0), ENGINE_NOT_INITIALIZED);
  // The call still answers its error status, but the former handler must receive nothing more.
  EXPECT_EQ(lines->got.size(), 1u);
}

}  // namespace
}  // namespace sonaro_sdk
