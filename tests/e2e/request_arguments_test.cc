// Request arguments from outside, key by key, through platform-host and the
// engine's request path of both components (libsorvik1.so with
// models/numbers-ru, libsorvik0.so with models/numbers-ru-legacy) on the
// held-out recording te00060 ("триста сорок пять"): a value the engine
// cannot use is refused with its key named, a usable one recognises.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "recognition_harness.h"

namespace {

const std::string kSource = SONARO_SOURCE_DIR;
const std::string kHost = PLATFORM_HOST_PATH;
const std::string kZarc = ZARC_TOOL_PATH;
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

// A run refused with exit status 1 and `refusal` on standard error, or,
// with no refusal given, recognised with status 0 and one final result for
// te00060, which is returned.
std::optional<e2e::FileResult> expect_answer(const run_t& r, const std::string& refusal) {
  if (!refusal.empty()) {
    EXPECT_EQ(r.host.status, 1) << r.host.err;
    EXPECT_NE(r.host.err.find(refusal), std::string::npos) << r.host.err;
    return std::nullopt;
  }
  EXPECT_EQ(r.host.status, 0) << r.host.err;
  const auto results = e2e::results_by_file(r.host.out);
  if (results.count(kWav) != 1) {
    ADD_FAILURE() << "no result: " << r.host.out;
    return std::nullopt;
  }
  EXPECT_EQ(results.at(kWav).finals, 1) << r.host.out;
  return results.at(kWav);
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
  const auto outside = [](const std::string& key, const std::string& text, const std::string& range) {
    return "\"" + key + "\": \"" + text + "\" is outside " + range + ", what this processor can use";
  };
  const std::string two63 = "9223372036854775808";
  struct case_t {
    const component_t* component;
    std::string pipeline;  // empty: the component's streaming pipeline
    std::string members;
    std::string refusal;  // empty: recognised as kText in one final result
    std::string text = "";  // when set, the exact final text
  };
  std::vector<case_t> cases;
  for (const component_t* c : {&kCurrent, &kLegacy}) {
    // A repeated name is one component; a name the model lacks is refused.
    cases.push_back({c, "", "\"lm_model\": \"base,base\"", ""});
    cases.push_back({c, "", "\"lm_model\": \"base,nosuch\"", "LM component nosuch not found"});
    // A model name the model lacks is answered with the names it has.
    for (const auto& [key, kind, part] : {std::tuple{"lm_model", "language", "dec"}, std::tuple{"am_model", "acoustic", "am"}}) {
      cases.push_back({c, "", "\"" + std::string(key) + "\": \"nosuch\"",
                       std::string("The model has no ") + kind + " model 'nosuch' (\"" + key + "\") with the part '" +
                           part + "' of pipeline '" + c->pipeline + "'; its " + kind + " models are 'base'\n"});
    }
    // 5 * topn past INT_MAX.
    cases.push_back({c, "", "\"hypo_topn\": 429496730", ""});
    cases.push_back({c, "", "\"hypo_topn\": 2147483647", ""});
    for (const char* key : {"lm_scale", "word_pen", "unk_pen", "selfloop_pen", "am_scale", "beam"})
      cases.push_back({c, "", "\"" + std::string(key) + "\": " + nines60, not_finite(key, nines60)});
    cases.push_back({c, "", "\"lm_scale\": " + nines40, not_finite("lm_scale", nines40)});
    cases.push_back({c, "", "\"max_num_toks\": 3.5", "\"max_num_toks\": \"3.5\" is not an integer"});
    cases.push_back({c, "", "\"max_num_toks\": 4294967302", outside("max_num_toks", "4294967302", "1 .. 32767")});
    cases.push_back({c, "", "\"hypo_topn\": true", "\"hypo_topn\": \"true\" is not an integer"});
    cases.push_back({c, "", "\"hypo_topn\": \"1\"", ""});  // request arguments are text
    // A float the parser refuses names its key; too many digits after the
    // point are said to be that.
    cases.push_back({c, "", "\"beam\": \"1e+18\"",
                     "\"beam\": \"1e+18\" is not a decimal number (digits with an optional point, no exponent)"});
    cases.push_back({c, "", "\"lm_scale\": " + nines40,
                     "40 digits after the point, more than the 38 a float setting can take"});
    // Values the getters take that the network or the decoder cannot use.
    for (const std::string& fade : std::vector<std::string>{"-1", "3.5", "\"7\"", two63}) {
      const std::string text = fade.front() == '"' ? fade.substr(1, fade.size() - 2) : fade;
      cases.push_back({c, "", "\"lstm_fade\": " + fade, outside("lstm_fade", text, "0 .. 1")});
    }
    cases.push_back({c, "", "\"lstm_fade\": 1", ""});
    for (const char* key : {"word_pen", "unk_pen", "selfloop_pen", "add_dict_boost"})
      cases.push_back({c, "", "\"" + std::string(key) + "\": " + two63, outside(key, two63, "-10000 .. 10000")});
    cases.push_back({c, "", "\"lm_scale\": " + two63, outside("lm_scale", two63, "0 .. 10000")});
    cases.push_back({c, "", "\"am_scale\": " + two63, outside("am_scale", two63, "0.001 .. 10000")});
    // Scales that flip or zero the scores: a negative or zero acoustic
    // weight, a negative language-model weight.
    for (const char* scale : {"-1", "0", "0.0009"})
      cases.push_back({c, "", std::string("\"am_scale\": ") + scale, outside("am_scale", scale, "0.001 .. 10000")});
    cases.push_back({c, "", "\"lm_scale\": -1", outside("lm_scale", "-1", "0 .. 10000")});
    cases.push_back({c, "", "\"lm_scale\": 0", ""});
    // A long value is named by its start and its length, not repeated (a
    // command line argument holds at most 128 KiB).
    cases.push_back({c, "", "\"lm_scale\": \"" + std::string(100000, '1') + "\"",
                     "\"lm_scale\": \"" + std::string(64, '1') + "...\" (100000 bytes) is not a finite number"});
    cases.push_back({c, "", "\"hypo_topn\": 0", outside("hypo_topn", "0", "1 .. 2147483647")});
    // A refused result extension fails the task like any other refusal.
    cases.push_back({c, "", "\"result_ext\": \"../../evil\"",
                     "Option 'result_ext' refused: '../../evil' must not contain '/' or '..'"});
  }
  // A fade inside the range is taken (it changes the legacy network's text).
  cases.push_back({&kCurrent, "", "\"lstm_fade\": 0.5", ""});
  // Keys only the current generation reads.
  cases.push_back({&kCurrent, "", "\"rescor_alpha\": " + two63 + ", \"hypo_topn\": 10",
                   outside("rescor_alpha", two63, "0 .. 1")});
  cases.push_back({&kCurrent, "", "\"rescor_alpha\": -0.5", outside("rescor_alpha", "-0.5", "0 .. 1")});
  cases.push_back({&kCurrent, "", "\"hypo_topn_thr\": -" + two63, outside("hypo_topn_thr", "-" + two63, "-10000 .. 10000")});
  cases.push_back({&kCurrent, "", "\"l_att_ctx\": -1", outside("l_att_ctx", "-1", "0 .. 2147483647")});

  // A key only the legacy stream decoder reads: "VAD" capitalises the text
  // and would end it with its mark only on a message flagged final, which
  // only a voice activity processor sends; any other mode ends every
  // segment with its mark. The current one ignores the key.
  cases.push_back({&kLegacy, "", "\"split_mode\": \"VAD\"", "", "Триста сорок пять"});
  cases.push_back({&kLegacy, "", "\"split_mode\": \"NO_SPLIT\"", "", kText});
  cases.push_back({&kLegacy, "", "\"split_mode\": \"SENTENCE\"", "", "Триста сорок пять."});
  cases.push_back({&kCurrent, "", "\"split_mode\": \"VAD\"", "", kText});
  // The current voice activity processor's windows.
  const std::string vad = "vad_pipeline";
  cases.push_back({&kCurrent, vad, "\"final_timeout\": 2", ""});
  cases.push_back({&kCurrent, vad, "\"final_timeout\": 3", ""});
  cases.push_back({&kCurrent, vad, "\"final_timeout\": 1000000", outside("final_timeout", "1000000", "0 .. 3600")});
  cases.push_back({&kCurrent, vad, "\"final_timeout\": 30000000", outside("final_timeout", "30000000", "0 .. 3600")});
  cases.push_back(
      {&kCurrent, vad, "\"final_timeout\": 2147483647", outside("final_timeout", "2147483647", "0 .. 3600")});
  cases.push_back({&kCurrent, vad, "\"final_timeout\": \"1000000000000000000\"",
                   outside("final_timeout", "1000000000000000000", "0 .. 3600")});
  cases.push_back({&kCurrent, vad, "\"final_timeout\": 0", "final_timeout must give 1..360000 frames but gives 0"});
  cases.push_back({&kCurrent, vad, "\"final_timeout\": " + nines60, not_finite("final_timeout", nines60)});
  cases.push_back({&kCurrent, vad, "\"pre_final_timeout\": \"1000000000000000000\"",
                   outside("pre_final_timeout", "1000000000000000000", "-3600 .. 3600")});
  cases.push_back({&kCurrent, vad, "\"pre_final_timeout\": 0.3", ""});
  // A least mean probability past 1 left every number in words, as a success.
  cases.push_back({&kCurrent, "itn_nn_pipeline", "\"post_nums_min_score\": 2",
                   outside("post_nums_min_score", "2", "0 .. 1")});
  cases.push_back({&kCurrent, "itn_nn_pipeline", "\"post_nums_min_score\": -1",
                   outside("post_nums_min_score", "-1", "0 .. 1")});

  for (const case_t& c : cases) {
    const std::string pipeline = c.pipeline.empty() ? c.component->pipeline : c.pipeline;
    SCOPED_TRACE(std::string(c.component->name) + " " + pipeline + " {" + c.members + "}");
    const std::optional<e2e::FileResult> result = expect_answer(recognize(*c.component, pipeline, c.members), c.refusal);
    if (!result) continue;
    // The legacy sentence format starts the text with a capital letter.
    if (!c.text.empty()) {
      EXPECT_EQ(result->text, c.text);
    } else {
      EXPECT_TRUE(result->text == kText || result->text == "Триста сорок пять") << result->text;
    }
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

// The component's model unpacked with the zarc tool into `dir`, changed by
// `edit` (its configuration, and the directory for other members) and
// repacked; its archive path, empty on failure. A string "@@raw@@" that
// `edit` leaves in the configuration is written as the text `raw`, so that
// a number can be given the way a file may write it.
std::string changed_model(const component_t& c, const std::string& dir,
                          const std::function<void(nlohmann::ordered_json&, const std::string&)>& edit,
                          const std::string& raw = "") {
  const std::string archive = dir + ".zarc";
  if (e2e::shell("rm -rf " + dir + " && mkdir -p " + dir + " && " + kZarc + " list " + c.archive + " >" + dir +
                 ".list") != 0)
    return "";
  std::ifstream list(dir + ".list");
  for (std::string name; std::getline(list, name);) {
    if (name.empty() || name.back() == '/') continue;
    const std::string target = dir + "/" + name;
    if (e2e::shell("mkdir -p \"$(dirname " + target + ")\" && " + kZarc + " cat " + c.archive + " " + name + " >" +
                   target) != 0)
      return "";
  }
  nlohmann::ordered_json config = nlohmann::ordered_json::parse(e2e::slurp(dir + "/config.json"));
  edit(config, dir);
  std::string text = config.dump(2);
  if (const size_t at = text.find("\"@@raw@@\""); at != std::string::npos) text.replace(at, 9, raw);
  std::ofstream(dir + "/config.json") << text;
  return e2e::shell("rm -f " + archive + " && " + kZarc + " pack " + archive + " " + dir) == 0 ? archive : "";
}

// The component's model with "drop" before "dnet" in its acoustic
// pipeline; its archive path.
std::string model_with_drop(const component_t& c) {
  return changed_model(c, std::string("drop-") + c.name, [](nlohmann::ordered_json& config, const std::string&) {
    nlohmann::ordered_json& am = config["components"]["base"]["am"];
    nlohmann::ordered_json with_drop = nlohmann::ordered_json::object();
    for (const auto& [name, processor] : am.items()) {
      if (name == "dnet") with_drop["drop"] = {{"type", "drop"}};
      with_drop[name] = processor;
    }
    am = with_drop;
  });
}

// The drop augmentation before the network: settings whose row counts
// overflow an int (undefined behaviour, and in a Release build a drop
// silently skipped) or whose count of drops a message cannot hold are
// refused, naming key and value; usable ones recognise.
TEST_F(RequestArguments, DropSettingsOutsideWhatItCanUseAreRefused) {
  if (kZarc.empty()) GTEST_SKIP() << "the zarc tool is not part of this build";
  struct case_t {
    std::string members;
    std::string refusal;  // empty: status 0 with one final result
  };
  const std::string seconds = "is outside 0 .. 3600, what this processor can use";
  const std::vector<case_t> cases = {
      {"", ""},
      {"\"aug\": 1, \"tdrop_s\": 0.02, \"fdrop\": 0.1", ""},
      {"\"aug\": 1, \"tdrop_s\": 0.01, \"tdrop_count\": 100000", ""},
      {"\"aug\": 1, \"tdrop_s\": 200000", "\"tdrop_s\": \"200000\" " + seconds},
      {"\"aug\": 1, \"tdrop_s\": -9223372036854775808", "\"tdrop_s\": \"-9223372036854775808\" " + seconds},
      {"\"aug\": 1, \"fdrop\": 9223372036854775808",
       "\"fdrop\": \"9223372036854775808\" is outside 0 .. 1, what this processor can use"},
      {"\"aug\": 1, \"tdrop_s\": 0.01, \"tdrop_count\": 2147483647",
       "\"tdrop_count\": \"2147483647\" is outside 0 .. 57600000, what this processor can use"},
  };
  for (const component_t* c : {&kCurrent, &kLegacy}) {
    const std::string archive = model_with_drop(*c);
    ASSERT_FALSE(archive.empty()) << c->name;
    const component_t with_drop{c->name, c->library, archive, c->pipeline};
    for (const case_t& k : cases) {
      SCOPED_TRACE(std::string(c->name) + " {" + k.members + "}");
      expect_answer(recognize(with_drop, c->pipeline, k.members), k.refusal);
    }
  }
}

// Model settings outside what their processors can use, each set in the
// bundled model of the generations that read it: refused at load with one
// line naming the key, the value as written and the range, where they
// crashed the host, ran out of memory or time, or gave wrong results as a
// success. Values as a configuration writes them.
TEST_F(RequestArguments, ModelSettingsOutsideTheirRangesAreRefusedAtLoad) {
  if (kZarc.empty()) GTEST_SKIP() << "the zarc tool is not part of this build";
  const std::string use = ", what this processor can use";
  struct case_t {
    const component_t* component;
    std::string processor;  // under components/base/processors; empty: the network description
    std::string key;
    std::string value;  // JSON text, or the description's stated padding
    std::string refusal;
    const char* pipeline = nullptr;  // the component's streaming one when null
    std::vector<std::pair<std::string, std::string>> beside = {};  // further members of the processor, JSON
  };
  const std::string thirty_nines = "1000000000000000000000000000000";
  std::vector<case_t> cases;
  for (const component_t* c : {&kCurrent, &kLegacy}) {
    const std::string net = "\"components/base/processors/dnet/";
    cases.push_back({c, "dnet", "win", "100000000", net + "win\": \"100000000\" is outside 0 .. 60" + use});
    cases.push_back({c, "dnet", "lookahead", "-1", net + "lookahead\": \"-1\" is outside 0 .. 60" + use});
    const std::string cms = "\"components/base/processors/cms/ff\": \"";
    for (const std::string& ff : {std::string("-1"), std::string("2"), thirty_nines})
      cases.push_back({c, "cms", "ff", ff, cms + ff + "\" is outside 0 .. 0.999" + use});
  }
  const std::string net = "\"components/base/processors/dnet/";
  cases.push_back({&kCurrent, "dnet", "stride", "0", net + "stride\": \"0\" is outside 1 .. 1024" + use});
  cases.push_back({&kCurrent, "dnet", "stride", "-1", net + "stride\": \"-1\" is outside 1 .. 1024" + use});
  cases.push_back({&kCurrent, "dnet", "win", "1000000000000000000000000000000",
                   net + "win\": \"1000000000000000000000000000000\" is outside 0 .. 60" + use});
  const std::string feat = "\"components/base/processors/torch_feat/";
  cases.push_back({&kCurrent, "torch_feat", "fft_size", "268435456",
                   feat + "fft_size\": \"268435456\" is outside 2 .. 65536" + use});
  cases.push_back({&kCurrent, "torch_feat", "fft_size", "4194304",
                   feat + "fft_size\": \"4194304\" is outside 2 .. 65536" + use});
  cases.push_back({&kCurrent, "torch_feat", "frame_shift", "100000000",
                   feat + "frame_shift\": \"100000000\" is outside 0 .. 1" + use});
  cases.push_back({&kCurrent, "torch_feat", "window_len", "100000000",
                   feat + "window_len\": \"100000000\" is outside 0 .. 1" + use});
  // The band's low edge was not bounded at all: below 0 the filter bank
  // took bins before the spectrum.
  cases.push_back({&kCurrent, "torch_feat", "freq_band", "\"[-100,7600]\"",
                   feat + "freq_band\": \"-100\" is outside 0 .. 96000" + use});
  cases.push_back({&kCurrent, "torch_feat", "freq_band", "\"[20,1000000]\"",
                   feat + "freq_band\": \"1000000\" is outside 0 .. 96000" + use});
  // A stated padding of ten million frames filled 4.1 GB; a billion asked for 170.
  for (const char* padding : {"10000000", "1000000000"})
    cases.push_back({&kCurrent, "", "padding", padding,
                     std::string("\"padding\": \"") + padding + "\" is outside 0 .. 1024" + use});
  // A number with an exponent is named by its key as written, not as another
  // key's value.
  cases.push_back({&kCurrent, "stream_dec", "beam", "1e3",
                   "\"components/base/processors/stream_dec/beam\": \"1e3\" is not a decimal number"});
  cases.push_back({&kCurrent, "stream_dec", "selfloop_pen", "0e0",
                   "\"components/base/processors/stream_dec/selfloop_pen\": \"0e0\" is not a decimal number"});
  // The voice activity shares: past them no segment opens or none closes,
  // and the recording came back without its words as a success.
  const std::string vad = "\"components/base/processors/vad_nn/";
  for (const char* key : {"voiced_th", "unvoiced_th"})
    for (const char* share : {"2", "-1"})
      cases.push_back({&kCurrent, "vad_nn", key, share,
                       vad + key + "\": \"" + share + "\" is outside 0 .. 1" + use, "vad_pipeline"});
  // The voicing search's pitch range, each element against its range: a
  // pitch past any rate was taken.
  cases.push_back({&kLegacy, "fbank", "pitch_range", "\"[60,100000]\"",
                   "\"pitch_range\": \"100000\" is outside 0 .. 96000" + use});
  // The extension's transliteration of another language, over the model's
  // own subword models: a chunk length past the int range failed with a
  // bare "stoi argument out of range".
  cases.push_back({&kCurrent, "ext_dict", "en_US",
                   R"({"in_model": "numbers", "out_model": "numbers", "nn": "am", "max_len": "99999999999"})",
                   "/ext_dict/en_US/max_len\": \"99999999999\" is outside 1 .. 65536" + use, nullptr,
                   {{"support_langs", "\"en_US\""}}});
  int n = 0;
  for (const case_t& k : cases) {
    SCOPED_TRACE(std::string(k.component->name) + " " + k.processor + " " + k.key + "=" + k.value);
    const std::string archive = changed_model(
        *k.component, "setting-" + std::to_string(n++), [&](nlohmann::ordered_json& config, const std::string& dir) {
          if (k.processor.empty()) {
            // "vantor:conv1d 40 128 5 3 2 1 1": the fifth number is the padding.
            std::string net_text = e2e::slurp(dir + "/am.numpy");
            const std::string stated = "vantor:conv1d 40 128 5 3 2 1 1";
            const size_t at = net_text.find(stated);
            ASSERT_NE(at, std::string::npos);
            net_text.replace(at, stated.size(), "vantor:conv1d 40 128 5 3 " + k.value + " 1 1");
            std::ofstream(dir + "/am.numpy", std::ios::binary) << net_text;
            return;
          }
          nlohmann::ordered_json& processor = config["components"]["base"]["processors"][k.processor];
          for (const auto& [key, json] : k.beside) processor[key] = nlohmann::ordered_json::parse(json);
          processor[k.key] = "@@raw@@";
        },
        k.value);
    ASSERT_FALSE(archive.empty());
    const char* pipeline = k.pipeline ? k.pipeline : k.component->pipeline;
    const run_t r = recognize({k.component->name, k.component->library, archive, pipeline}, pipeline, "");
    EXPECT_EQ(r.host.status, 1) << r.host.err;
    EXPECT_NE(r.host.err.find(k.refusal), std::string::npos) << r.host.err;
  }
}

// Network layer settings outside their declared ranges in the bundled
// models, as a description line appended to the acoustic network or the
// legacy network's layer index lists: refused at load with one line naming
// the layer, the key, the value as written and the range. Before, the head
// count past an int and the flip indices failed with std::stoi's bare
// "stoi argument out of range" or "stoi", the billion-wide attention on its
// missing tensors without naming the width, and the factor of 10^40 (inf as
// a float) loaded, leaving every task to fail without a word on the cause.
TEST_F(RequestArguments, NetworkLayerSettingsOutsideTheirRangesAreRefusedAtLoad) {
  if (kZarc.empty()) GTEST_SKIP() << "the zarc tool is not part of this build";
  const std::string use = ", what this processor can use";
  struct case_t {
    const component_t* component;
    std::string line;   // appended to am.numpy; empty: `extra` set instead
    std::string extra;  // the legacy dnet's option text
    std::string refusal;
  };
  const std::vector<case_t> cases = {
      {&kCurrent, "vantor:selfatt 256 4294967296", "",
       "nn_attn_layer_t: \"n_heads\": \"4294967296\" is outside 1 .. 1048576" + use},
      {&kCurrent, "vantor:mha size=1000000000;nheads=2", "",
       "nn_attn_layer_t: \"size\": \"1000000000\" is outside 1 .. 1048576" + use},
      {&kCurrent, "vantor:residual add 10000000000000000000000000000000000000000 1", "",
       "nn_residual_layer_t: \"x_scale\": \"10000000000000000000000000000000000000000\" is not a finite number"},
      {&kLegacy, "", "flip=1,x", "DNET_T: \"flip\": \"x\" is not an integer in 0 .. 65535"},
      {&kLegacy, "", "iflip=99999999999", "DNET_T: \"iflip\": \"99999999999\" is outside 0 .. 65535" + use},
  };
  int n = 0;
  for (const case_t& k : cases) {
    SCOPED_TRACE(std::string(k.component->name) + " " + k.line + k.extra);
    const std::string archive = changed_model(
        *k.component, "layer-setting-" + std::to_string(n++),
        [&](nlohmann::ordered_json& config, const std::string& dir) {
          if (k.line.empty()) {
            config["components"]["base"]["processors"]["dnet"]["extra"] = k.extra;
            return;
          }
          std::ofstream(dir + "/am.numpy", std::ios::binary | std::ios::app) << k.line << "\n";
        },
        "");
    ASSERT_FALSE(archive.empty());
    const run_t r = recognize({k.component->name, k.component->library, archive, k.component->pipeline},
                              k.component->pipeline, "");
    EXPECT_EQ(r.host.status, 1) << r.host.err;
    EXPECT_NE(r.host.err.find(k.refusal), std::string::npos) << r.host.err;
  }
}

}  // namespace
