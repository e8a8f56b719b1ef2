// Status mapping of every engine operation, over a scripted recogniser that
// answers each call with a chosen result or exception.

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/memory_reserve.h"
#include "sonaro/core/tests/recogniser_fixture.h"
#include "sonaro/engine/engine_status.h"
#include "sonaro/engine/queue_engine.h"
#include "sonaro/engine/single_engine.h"

namespace sonaro_sdk {
namespace {

// One value for each kind of failure the engine statuses tell apart, with NONE meaning no throw.
enum throw_kind { NONE, RUNTIME, MISUSE, ALLOC, STD, OTHER };

void raise(throw_kind k) {
  switch (k) {
    case NONE: return;
    case RUNTIME: throw sonaro::runtime_exception("rt");
    case MISUSE: throw sonaro::incorrect_use_exception("mu");
    case ALLOC: throw std::bad_alloc();
    case STD: throw std::out_of_range("stoi");
    // An int does not derive from std::exception, so only a catch-all handler can stop it.
    case OTHER: throw 7;
  }
}

// Most calls go through answer, which looks up the reply by operation name. Tests steer it by
// changing results, throw_in and kind between calls, then read calls, cancelled and last_task to
// see what the engine did.
struct scripted_asr_t : sonaro::asr_base_t {
  scripted_asr_t() : asr_base_t(nullptr, nullptr) {}
  int add_task(std::shared_ptr<sonaro::asr_base_task_t> task, int* id) override {
    last_task = task;
    // The id is assigned before answer can fail, so a refused add still leaves 1001 behind. A
    // caller that already holds a nonzero id keeps it.
    if (*id == 0) *id = 1001;
    return answer("add_task");
  }
  int start(int) override { return answer("start"); }
  int run(int) override { return answer("run"); }
  int push(int, std::shared_ptr<sonaro::asr_base_task_t> task) override {
    last_task = task;
    return answer("push");
  }
  int end_stream(int, bool) override { return answer("end_stream"); }
  int change_lm(int, std::shared_ptr<sonaro::asr_base_task_t> task) override {
    last_task = task;
    return answer("change_lm");
  }
  int state(int) override { return 1; }
  int get_result(int, sonaro::task_results_t& out) override {
    // The output is filled before answer runs, so a scripted failure still leaves two entries in
    // it.
    out.entries.resize(2);
    out.timings = {{"all", 1.5}, {"dec", 0.25}};
    return answer("get_result");
  }
  int wait(int) override { return answer("wait"); }
  // Bypasses answer, so neither a scripted result nor a throw can disturb the clean-up being
  // observed, and the call does not show up in calls.
  int cancel(int id) override {
    cancelled.push_back(id);
    return 0;
  }
  int set_params(int, const std::unordered_map<std::string, std::string>&) override { return answer("set_params"); }
  float get_rtf() override { return 2.5f; }

  // The call is recorded first, then a scripted throw wins over a scripted result. An operation
  // with no entry answers 0, so a table row needs to name only the calls that deviate.
  int answer(const std::string& op) {
    calls.push_back(op);
    if (op == throw_in) raise(kind);
    const auto it = results.find(op);
    return it == results.end() ? 0 : it->second;
  }

  std::map<std::string, int> results;
  std::string throw_in;
  throw_kind kind = NONE;
  std::vector<std::string> calls;
  std::vector<int> cancelled;
  // Shared ownership keeps the task alive after the engine call returns, so a test can inspect its
  // concrete type and fields.
  std::shared_ptr<sonaro::asr_base_task_t> last_task;
};

using op_t = std::function<int32_t(engine_base_t&)>;

struct op_case_t {
  const char* name;
  op_t call;
  bool cancels;  // cancels task 1001 (or 5) after a failure
};

// The static gives callers an lvalue that outlives the call. Its contents are rebuilt each time,
// so changes made to the request by one engine call cannot leak into the next.
request_t& request() {
  static request_t r;
  r = {{"pipeline_name", "p"}};
  return r;
}

// Calls that create a task start from a local id of 0 and so receive 1001 from the scripted
// recogniser; the others address task 5. The cancellation checks rely on these two numbers.
std::vector<op_case_t> operations() {
  return {
      {"create_stream_task", [](engine_base_t& e) { int id = 0; return e.create_stream_task(&id, request()); }, true},
      {"push_buffer", [](engine_base_t& e) { return e.push_buffer(5, {1.0f}); }, true},
      {"end_stream", [](engine_base_t& e) { return e.end_stream(5, false); }, true},
      {"change_params", [](engine_base_t& e) { return e.change_params(5, request()); }, true},
      {"recognize_file", [](engine_base_t& e) { int id = 0; return e.recognize_file(&id, "a.wav", request()); }, true},
      {"recognize_buffer",
       [](engine_base_t& e) { int id = 0; return e.recognize_buffer(&id, {1.0f}, request()); }, true},
      {"get_result", [](engine_base_t& e) { std::vector<asr_result_t> r; return e.get_result(5, r); }, true},
      {"wait_task", [](engine_base_t& e) { return e.wait_task(5); }, true},
      {"get_rtf", [](engine_base_t& e) { float f = 0; return e.get_rtf(&f); }, false},
  };
}

// Injects the scripted recogniser straight into the engine's asr member, so no model has to be
// loaded and initialize is never called.
class EngineStatusTest : public sonaro::testing::RecogniserTest {
 protected:
  void SetUp() override {
    RecogniserTest::SetUp();
    engine_ = std::make_shared<queue_engine_t>();
    fake_ = std::make_shared<scripted_asr_t>();
    engine_->asr = fake_;
  }
  void TearDown() override {
    engine_->asr.reset();
    // Allocation-failure cases leave the process-wide reserve released; it is taken again here so
    // the next test starts with it held.
    sonaro::memory_reserve_t::instance().allocate();
    RecogniserTest::TearDown();
  }
  // Finds the operation by name and runs it on the fixture's engine. A misspelt name fails the
  // test and returns -1, which no table row expects, so it cannot pass by accident.
  int32_t run(const std::string& name) {
    for (const auto& op : operations()) {
      if (name == op.name) return op.call(*engine_);
    }
    ADD_FAILURE() << "no operation " << name;
    return -1;
  }
  std::shared_ptr<engine_base_t> engine_;
  std::shared_ptr<scripted_asr_t> fake_;
};

struct mapping_t {
  const char* op;
  std::map<std::string, int> results;  // what the recogniser answers
  int32_t expected;
};

// The same low-level code can mean different statuses for different operations. An add_task answer
// of -3 gives 5 for a stream but 7 for a file, and -11 gives 13 for both of those but 5 for a
// buffer. A start answer of 1 is a failure for a stream and success for the one-shot calls, while
// 4 is accepted only for a buffer.
TEST_F(EngineStatusTest, ResultsFromBelowMapToStatuses) {
  const std::vector<mapping_t> table = {
      {"create_stream_task", {}, 0},
      {"create_stream_task", {{"add_task", -5}}, 6},
      {"create_stream_task", {{"add_task", -2}}, 4},
      {"create_stream_task", {{"add_task", -11}}, 13},
      {"create_stream_task", {{"add_task", -3}}, 5},
      {"create_stream_task", {{"add_task", -10}}, 5},
      {"create_stream_task", {{"set_params", -3}}, 8},
      {"create_stream_task", {{"set_params", -1}}, 5},
      {"create_stream_task", {{"start", -1}}, 5},
      {"create_stream_task", {{"start", 1}}, 5},
      {"push_buffer", {{"push", 1}}, 0},
      {"push_buffer", {{"push", 4}}, 0},
      {"push_buffer", {{"push", -3}}, 8},
      {"push_buffer", {{"push", -2}}, 5},
      {"push_buffer", {{"push", -10}}, 5},
      {"end_stream", {}, 0},
      {"end_stream", {{"end_stream", -3}}, 8},
      {"end_stream", {{"end_stream", -1}}, 5},
      {"end_stream", {{"end_stream", 1}}, 5},
      {"change_params", {}, 0},
      {"change_params", {{"change_lm", -3}}, 8},
      {"change_params", {{"change_lm", -5}}, 6},
      {"change_params", {{"change_lm", -2}}, 4},
      {"change_params", {{"change_lm", -10}}, 5},
      {"recognize_file", {}, 0},
      {"recognize_file", {{"add_task", -11}}, 13},
      {"recognize_file", {{"add_task", -5}}, 6},
      {"recognize_file", {{"add_task", -4}}, 9},
      {"recognize_file", {{"add_task", -3}}, 7},
      {"recognize_file", {{"add_task", -2}}, 4},
      {"recognize_file", {{"add_task", -1}}, 5},
      {"recognize_file", {{"set_params", -3}}, 8},
      {"recognize_file", {{"set_params", -1}}, 5},
      {"recognize_file", {{"start", 1}}, 0},
      {"recognize_file", {{"start", 4}}, 5},
      {"recognize_file", {{"start", -1}}, 5},
      {"recognize_buffer", {}, 0},
      {"recognize_buffer", {{"add_task", -5}}, 6},
      {"recognize_buffer", {{"add_task", -2}}, 4},
      {"recognize_buffer", {{"add_task", -11}}, 5},
      {"recognize_buffer", {{"add_task", -4}}, 5},
      {"recognize_buffer", {{"set_params", -3}}, 8},
      {"recognize_buffer", {{"start", 1}}, 0},
      {"recognize_buffer", {{"start", 4}}, 0},
      {"recognize_buffer", {{"start", -1}}, 5},
      {"get_result", {}, 0},
      {"get_result", {{"get_result", -3}}, 8},
      {"get_result", {{"get_result", -1}}, 5},
      {"get_result", {{"get_result", 1}}, 5},
      {"wait_task", {}, 0},
      {"wait_task", {{"wait", -9}}, 10},
      {"wait_task", {{"wait", -5}}, 6},
      {"wait_task", {{"wait", -3}}, 8},
      {"wait_task", {{"wait", -10}}, 12},
      {"wait_task", {{"wait", -1}}, 5},
      {"wait_task", {{"wait", 1}}, 5},
  };
  for (const auto& m : table) {
    // Replaces the whole script, so answers from the previous row cannot linger; the cancellation
    // list is emptied for the same reason.
    fake_->results = m.results;
    fake_->cancelled.clear();
    std::string what = std::string(m.op);
    for (const auto& [k, v] : m.results) what += " " + k + "=" + std::to_string(v);
    EXPECT_EQ(run(m.op), m.expected) << what;
    // A task that took a worker but failed to start is given back.
    const bool took_worker = (m.results.count("set_params") || m.results.count("start")) && m.expected != 0;
    // A start answer of 1 makes create_stream_task return 5 and cancel 1001, while recognize_file
    // returns 0 and cancels nothing. A failed add_task, push or wait must not cancel either, as
    // long as the failure is a returned code rather than an exception.
    EXPECT_EQ(fake_->cancelled, took_worker ? std::vector<int>{1001} : std::vector<int>{}) << what;
  }
}

TEST_F(EngineStatusTest, EmptyRequestSkipsSetParams) {
  request_t none;
  int id = 0;
  ASSERT_EQ(engine_->create_stream_task(&id, none), 0);
  // The exact sequence proves that set_params is left out altogether, not merely called with an
  // empty map.
  EXPECT_EQ(fake_->calls, (std::vector<std::string>{"add_task", "start"}));
  auto* t = dynamic_cast<sonaro::asr_buf_task_t*>(fake_->last_task.get());
  // The cast gives null for another task type, so this must end the test before the fields are
  // read.
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->stream);
  EXPECT_FALSE(t->final);
  // Without any request arguments the task falls back to these default names.
  EXPECT_EQ(t->params, (sonaro::rec_params_t{"pipeline", "base", "base"}));
}

TEST_F(EngineStatusTest, TasksAreBuiltAsTheOperationNeeds) {
  int id = 0;
  request_t r = {{"am_model", "am2"}};
  ASSERT_EQ(engine_->recognize_file(&id, "x.wav", r), 0);
  auto* f = dynamic_cast<sonaro::asr_file_task_t*>(fake_->last_task.get());
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(f->stream);
  EXPECT_EQ(f->path, "x.wav");
  // Only the second name follows the am_model argument; the other two keep their defaults.
  EXPECT_EQ(f->params, (sonaro::rec_params_t{"pipeline", "am2", "base"}));
  ASSERT_EQ(engine_->recognize_buffer(&id, {1, 2}, r), 0);
  auto* b = dynamic_cast<sonaro::asr_buf_task_t*>(fake_->last_task.get());
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(b->stream);
  EXPECT_TRUE(b->final);
  EXPECT_EQ(b->samples, (std::vector<float>{1, 2}));
  ASSERT_EQ(engine_->push_buffer(id, {3}), 0);
  b = dynamic_cast<sonaro::asr_buf_task_t*>(fake_->last_task.get());
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->stream);
  EXPECT_FALSE(b->final);
  // Pushed audio joins an existing task, so its record carries empty parameters instead of the
  // defaults used at creation.
  EXPECT_EQ(b->params, sonaro::rec_params_t{});
}

TEST_F(EngineStatusTest, GetResultConvertsAndLogsTimings) {
  std::vector<asr_result_t> out;
  ASSERT_EQ(engine_->get_result(5, out), 0);
  EXPECT_EQ(out.size(), 2u);
  // The scripted entries know no id, so the 5 must come from the argument of get_result.
  EXPECT_EQ(out[0].task_id, 5);
  // The timings filled in by the scripted recogniser are printed with two decimals, so 1.5 becomes
  // 1.50.
  EXPECT_TRUE(log_->has(sonaro::LOG_DEBUG, "\tall:1.50; dec:0.25; \n"));
  float rtf = 0;
  ASSERT_EQ(engine_->get_rtf(&rtf), 0);
  EXPECT_EQ(rtf, 2.5f);
}

// Ties a kind of exception to the status returned and the error line logged.
struct throw_case_t {
  throw_kind kind;
  int32_t status;
  const char* line;
};

// Three kinds share status 5 and can be told apart only by their log line. Misuse answers 12 and
// an allocation failure 10. Both the queue engine and the single engine are held to this table.
const std::vector<throw_case_t>& throw_cases() {
  static const std::vector<throw_case_t> cases = {
      {RUNTIME, 5, "Runtime error: rt"},
      {MISUSE, 12, "Incorrect library using. Please check params and config: mu"},
      {ALLOC, 10, "Out of memory. Please use light model. ex: std::bad_alloc"},
      {STD, 5, "Runtime error: stoi"},
      {OTHER, 5, "Runtime error: unknown exception"},
  };
  return cases;
}

// Names the recogniser call that throws for each operation. Creating operations throw from start
// rather than add_task, because by then the id is assigned and there is a task to cancel. get_rtf
// has no entry, as the scripted version never goes through answer.
const std::map<std::string, std::string>& first_call() {
  static const std::map<std::string, std::string> m = {
      {"create_stream_task", "start"}, {"push_buffer", "push"},         {"end_stream", "end_stream"},
      {"change_params", "change_lm"},  {"recognize_file", "start"},     {"recognize_buffer", "start"},
      {"get_result", "get_result"},    {"wait_task", "wait"}};
  return m;
}

// Runs each listed operation against each kind of exception, checking the status, the log line,
// the cancellation and the memory reserve together.
TEST_F(EngineStatusTest, ExceptionsFromBelowNeverEscape) {
  for (const auto& op : operations()) {
    if (!first_call().count(op.name)) continue;
    for (const auto& c : throw_cases()) {
      SCOPED_TRACE(std::string(op.name) + " " + c.line);
      // The previous round may have released the reserve; without this the final held check would
      // fail for kinds that leave it alone.
      sonaro::memory_reserve_t::instance().allocate();
      fake_->results.clear();
      fake_->throw_in = first_call().at(op.name);
      fake_->kind = c.kind;
      fake_->cancelled.clear();
      log_->lines.clear();
      int32_t status = -1;
      // The assignment sits inside the macro, so an escaping exception is reported and status
      // keeps its -1.
      EXPECT_NO_THROW(status = op.call(*engine_));
      EXPECT_EQ(status, c.status);
      EXPECT_TRUE(log_->has(sonaro::LOG_ERROR, c.line));
      const std::string name = op.name;
      const bool adds = name == "create_stream_task" || name.rfind("recognize", 0) == 0;
      // Unlike a returned error code, an exception cancels the task even for push, wait and
      // get_result: 1001 for a task just created, otherwise the 5 that was passed in.
      EXPECT_EQ(fake_->cancelled, std::vector<int>{adds ? 1001 : 5});
      // Only an allocation failure gives up the reserve.
      EXPECT_EQ(sonaro::memory_reserve_t::instance().held(), c.kind != ALLOC);
    }
  }
}

TEST_F(EngineStatusTest, FailedAddDoesNotCancelAnotherTask) {
  // The identifier is still 0 when add_task throws: cancelling it would end
  // every task of a pooled recogniser.
  struct throwing_add_t : scripted_asr_t {
    // Throws before writing through the id pointer, unlike the base version, which assigns 1001
    // first.
    int add_task(std::shared_ptr<sonaro::asr_base_task_t>, int*) override { throw sonaro::runtime_exception("x"); }
  };
  auto fake = std::make_shared<throwing_add_t>();
  engine_->asr = fake;
  int id = 0;
  EXPECT_EQ(engine_->create_stream_task(&id, request()), 5);
  EXPECT_TRUE(fake->cancelled.empty());
}

// Here one push_buffer call makes the recogniser both push and run, so failures of either step
// must come back from that same call.
TEST_F(EngineStatusTest, SingleEnginePushRunsOnTheCaller) {
  auto engine = std::make_shared<single_engine_t>();
  engine->asr = fake_;
  const std::vector<mapping_t> table = {
      {"push", {}, 0},
      {"push", {{"push", 1}, {"run", 4}}, 0},
      {"push", {{"run", 1}}, 0},
      {"push", {{"push", -3}}, 8},
      {"push", {{"run", -3}}, 8},
      {"push", {{"run", -1}}, 5},
      {"push", {{"push", -10}}, 5},
  };
  for (const auto& m : table) {
    fake_->results = m.results;
    fake_->calls.clear();
    EXPECT_EQ(engine->push_buffer(5, {1}), m.expected);
  }
  fake_->results.clear();
  for (const auto& c : throw_cases()) {
    // The push itself succeeds with 0, so the exception comes from the second step, after the
    // audio was handed over.
    fake_->throw_in = "run";
    fake_->kind = c.kind;
    fake_->cancelled.clear();
    EXPECT_EQ(engine->push_buffer(5, {1}), c.status) << c.line;
    EXPECT_TRUE(log_->has(sonaro::LOG_ERROR, c.line));
    EXPECT_TRUE(fake_->cancelled.empty());  // this override does not cancel
  }
  engine->asr.reset();
}

}  // namespace
}  // namespace sonaro_sdk
