// Request arguments from outside, key by key, through platform-host and the
// engine's request path of both components (libsorvik1.so with
// models/numbers-ru, libsorvik0.so with models/numbers-ru-legacy) on the
// held-out recording te00060 ("триста сорок пять"): a value the engine
// cannot use is refused with its key named, a usable one recognises.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "recognition_harness.h"

namespace {

const std::string kSource = SONARO_SOURCE_DIR;
const std::string kHost = PLATFORM_HOST_PATH;
const std::string kWav = kSource + "/models/numbers-ru/test/te00060.wav";
const std::string kText = "триста сорок пять";

struct component_t {
  const char* name;
  std::string library;
  std::string archive;
  const char* pipeline;   // the streaming pipeline without a voice activity processor
};

const component_t kCurrent{"current", SORVIK1_LIBRARY_PATH, kSource + "/models/numbers-ru/numbers.zarc", "pipeline"};
const component_t kLegacy{"legacy", SORVIK0_LIBRARY_PATH, kSource + "/models/numbers-ru-legacy/numbers.zarc",
                          "stream_pipeline"};

struct run_t {
  e2e::HostRun host;
  long max_rss_kb = 0;
};

// The host on te00060 with the pipeline and the further request arguments
// (JSON members); the memory it took at most.
run_t recognize(const component_t& c, const std::string& pipeline, const std::string& members) {
  const std::string params = "{\"pipeline_name\": \"" + pipeline + "\"" + (members.empty() ? "" : ", " + members) + "}";
  const std::string command = "exec " + kHost + " recognize --component " + c.library + " --params '" + params +
                              "' --model " + c.archive + " " + kWav + " >host.out 2>host.err";
  run_t r;
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return r;
  r.host.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.host.out = e2e::slurp("host.out");
  r.host.err = e2e::slurp("host.err");
  r.max_rss_kb = usage.ru_maxrss;
  return r;
}

std::string repeated(const std::string& name, int times) {
  std::string list = name;
  for (int i = 1; i < times; ++i) list += "," + name;
  return list;
}

class RequestArguments : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kHost.empty() || kCurrent.library.empty() || kLegacy.library.empty())
      GTEST_SKIP() << "platform-host, libsorvik1.so or libsorvik0.so is not part of this build";
  }
};

// (key, value, component) -> answer: the final text, or exit status 1 with
// the engine's refusal.
TEST_F(RequestArguments, AnswerPerKeyValueAndComponent) {
  const std::string nines60 = "\"0." + std::string(60, '9') + "\"";  // NaN in the float parser
  const std::string nines40 = "\"0." + std::string(40, '9') + "\"";  // inf
  const auto not_finite = [](const std::string& key, const std::string& quoted) {
    return "\"" + key + "\": " + quoted + " is not a finite number";
  };
  struct case_t {
    const component_t* component;
    std::string pipeline;  // empty: the component's streaming pipeline
    std::string members;
    std::string refusal;  // empty: recognised as kText in one final result
  };
  std::vector<case_t> cases;
  for (const component_t* c : {&kCurrent, &kLegacy}) {
    // A repeated name is one component; a name the model lacks is refused.
    cases.push_back({c, "", "\"lm_model\": \"base,base\"", ""});
    cases.push_back({c, "", "\"lm_model\": \"base,nosuch\"", "LM component nosuch not found"});
    // 5 * topn past INT_MAX.
    cases.push_back({c, "", "\"hypo_topn\": 429496730", ""});
    cases.push_back({c, "", "\"hypo_topn\": 2147483647", ""});
    for (const char* key : {"lm_scale", "word_pen", "unk_pen", "selfloop_pen", "am_scale", "beam"})
      cases.push_back({c, "", "\"" + std::string(key) + "\": " + nines60, not_finite(key, nines60)});
    cases.push_back({c, "", "\"lm_scale\": " + nines40, not_finite("lm_scale", nines40)});
    cases.push_back({c, "", "\"max_num_toks\": 3.5", "\"max_num_toks\": \"3.5\" is not an integer"});
    cases.push_back({c, "", "\"max_num_toks\": 4294967302", "\"max_num_toks\": \"4294967302\" is outside the int range"});
    cases.push_back({c, "", "\"hypo_topn\": true", "\"hypo_topn\": \"true\" is not an integer"});
    cases.push_back({c, "", "\"hypo_topn\": \"1\"", ""});  // request arguments are text
  }
  // A key only the legacy stream decoder reads; the current one ignores it.
  cases.push_back({&kLegacy, "", "\"split_mode\": \"VAD\"", ""});
  cases.push_back({&kCurrent, "", "\"split_mode\": \"VAD\"", ""});
  // The current voice activity processor's windows.
  const std::string vad = "vad_pipeline";
  cases.push_back({&kCurrent, vad, "\"final_timeout\": 2", ""});
  cases.push_back({&kCurrent, vad, "\"final_timeout\": 3", ""});
  cases.push_back({&kCurrent, vad, "\"final_timeout\": 1000000",
                   "final_timeout must give 1..360000 frames but gives 100000000"});
  cases.push_back({&kCurrent, vad, "\"final_timeout\": 30000000",
                   "final_timeout of 30000000.000000 s is no frame count"});
  cases.push_back({&kCurrent, vad, "\"final_timeout\": 2147483647", "final_timeout of 2147483520.000000 s is no frame count"});
  cases.push_back({&kCurrent, vad, "\"final_timeout\": \"1000000000000000000\"",
                   "final_timeout of 999999984306749440.000000 s is no frame count"});
  cases.push_back({&kCurrent, vad, "\"final_timeout\": 0", "final_timeout must give 1..360000 frames but gives 0"});
  cases.push_back({&kCurrent, vad, "\"final_timeout\": " + nines60, not_finite("final_timeout", nines60)});
  cases.push_back({&kCurrent, vad, "\"pre_final_timeout\": \"1000000000000000000\"",
                   "pre_final_timeout of 999999984306749440.000000 s is no frame count"});
  cases.push_back({&kCurrent, vad, "\"pre_final_timeout\": 0.3", ""});

  for (const case_t& c : cases) {
    const std::string pipeline = c.pipeline.empty() ? c.component->pipeline : c.pipeline;
    SCOPED_TRACE(std::string(c.component->name) + " " + pipeline + " {" + c.members + "}");
    const run_t r = recognize(*c.component, pipeline, c.members);
    if (!c.refusal.empty()) {
      EXPECT_EQ(r.host.status, 1) << r.host.err;
      EXPECT_NE(r.host.err.find(c.refusal), std::string::npos) << r.host.err;
      continue;
    }
    EXPECT_EQ(r.host.status, 0) << r.host.err;
    const auto results = e2e::results_by_file(r.host.out);
    if (results.count(kWav) != 1) {
      ADD_FAILURE() << "no result: " << r.host.out;
      continue;
    }
    EXPECT_EQ(results.at(kWav).finals, 1) << r.host.out;
    // The legacy sentence format starts the text with a capital letter.
    const std::string& text = results.at(kWav).text;
    EXPECT_TRUE(text == kText || text == "Триста сорок пять") << text;
  }
}

// A name repeated 4,000 times (a 20 KB value) once built one language-model
// copy per entry: about 1 GB. It is one component now, so it costs what the
// name alone costs.
TEST_F(RequestArguments, ARepeatedModelNameCostsNoMoreThanTheName) {
  for (const component_t* c : {&kCurrent, &kLegacy}) {
    SCOPED_TRACE(c->name);
    const run_t once = recognize(*c, c->pipeline, "\"lm_model\": \"base\"");
    const run_t repeated_run = recognize(*c, c->pipeline, "\"lm_model\": \"" + repeated("base", 4000) + "\"");
    ASSERT_EQ(once.host.status, 0) << once.host.err;
    ASSERT_EQ(repeated_run.host.status, 0) << repeated_run.host.err;
    EXPECT_EQ(e2e::results_by_file(repeated_run.host.out).at(kWav).text,
              e2e::results_by_file(once.host.out).at(kWav).text);
    EXPECT_LT(repeated_run.max_rss_kb, once.max_rss_kb + 64 * 1024) << once.max_rss_kb << " KB for one name";
  }
}

}  // namespace
