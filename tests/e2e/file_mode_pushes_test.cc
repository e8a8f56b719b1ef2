// A FILE-mode pipeline fed by platform-host's stream pushes, in both
// components (libsorvik1.so's "file_pipeline", libsorvik0.so's "pipeline"):
// at every --chunk-ms the words and times of each file are those of the
// file pushed as one buffer (--file-task).

#include <gtest/gtest.h>

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "recognition_harness.h"

namespace {

const std::string kPushesSource = SONARO_SOURCE_DIR;
const std::string kPushesHost = PLATFORM_HOST_PATH;
const std::string kPushesRecordings = kPushesSource + "/models/numbers-ru/test/";

struct file_mode_component_t {
  const char* name;
  std::string library;
  std::string archive;
  const char* pipeline;  // in mode FILE
};

// Each file's final words as "text start-end", the scores left out.
std::map<std::string, std::string> final_words(const file_mode_component_t& c, const std::string& push) {
  const std::string wavs = kPushesRecordings + "te00000.wav " + kPushesRecordings + "te00060.wav " +
                           kPushesRecordings + "te00120.wav";
  const e2e::HostRun r = e2e::run_recognize(
      kPushesHost, c.library,
      push + " --params '{\"pipeline_name\": \"" + c.pipeline + "\"}' --model " + c.archive + " " + wavs);
  EXPECT_EQ(r.status, 0) << c.name << " " << push << "\n" << r.err;
  std::map<std::string, std::string> out;
  for (const auto& [file, result] : e2e::results_by_file(r.out)) {
    EXPECT_EQ(result.finals, 1) << c.name << " " << push << " " << file;
    std::string words;
    for (const auto& w : result.words) {
      words += w.at("text").get<std::string>() + " " + w.at("start").dump() + "-" + w.at("end").dump() + "; ";
    }
    out[file] = words;
  }
  EXPECT_EQ(out.size(), 3u) << c.name << " " << push;
  return out;
}

TEST(FileModePushes, EveryChunkSizeGivesTheWordsAndTimesOfOneWholeBuffer) {
  if (kPushesHost.empty()) GTEST_SKIP() << "platform-host or a component is not part of this build";
  const file_mode_component_t components[] = {
      {"current", SORVIK1_LIBRARY_PATH, kPushesSource + "/models/numbers-ru/numbers.zarc", "file_pipeline"},
      {"legacy", SORVIK0_LIBRARY_PATH, kPushesSource + "/models/numbers-ru-legacy/numbers.zarc", "pipeline"},
  };
  for (const file_mode_component_t& c : components) {
    const auto whole = final_words(c, "--file-task");
    ASSERT_EQ(whole.size(), 3u) << c.name;
    for (const char* ms : {"1", "5", "10", "100"}) {
      EXPECT_EQ(final_words(c, std::string("--chunk-ms ") + ms), whole) << c.name << " --chunk-ms " << ms;
    }
  }
}

}  // namespace
