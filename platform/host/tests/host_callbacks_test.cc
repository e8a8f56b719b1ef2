/*
 * Exercises the two objects that turn what a component reports into text, each writing to a string
 * stream. The notifier turns results into JSON lines and remembers which tasks had a final one;
 * tasks are registered with their file name first, so that lines can name it. The log handler puts
 * the level before each message and drops those less severe than its threshold. Only the notifier
 * is called from several threads here.
 */
#include "platform/host/host_callbacks.h"
#include "platform/host/host_log_handler.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// Only the text of the single hypothesis is set; its other fields keep their defaults.
sorvik1::RecognitionResult result_with(const char16_t* text, bool final) {
  sorvik1::RecognitionResult r;
  r.final = final;
  r.hypotheses.emplace_back().text = vesk::BasicString<char16_t>(text);
  return r;
}

TEST(JsonLinesNotifier, ConcurrentNotificationsGiveWholeLinesNamingTheirFiles) {
  std::ostringstream out;
  platform_host::JsonLinesNotifier notifier(out);
  notifier.add_task(1001, "a.wav");
  notifier.add_task(1002, "b.wav");
  constexpr int kPerThread = 200;
  std::vector<std::thread> threads;
  for (int task : {1001, 1002}) {
    // The task is captured by value, since the loop variable changes while the thread runs. What
    // is captured by reference outlives the threads, as they are joined below.
    threads.emplace_back([&, task] {
      const sorvik1::RecognitionResult partial = result_with(u"a rather long partial text", false);
      for (int i = 0; i < kPerThread; ++i) notifier.Notify(task, &partial);
    });
  }
  // The stream may be read only after both writers are done.
  for (std::thread& t : threads) t.join();
  EXPECT_FALSE(notifier.got_final(1001));

  std::istringstream lines(out.str());
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    const nlohmann::json j = nlohmann::json::parse(line);  // throws on a torn line
    // Name and task must belong together, which catches a line that mixes the notifications of
    // both threads.
    EXPECT_EQ(j["file"], j["task"] == 1001 ? "a.wav" : "b.wav");
    EXPECT_EQ(j["hypotheses"][0]["text"], "a rather long partial text");
    ++count;
  }
  EXPECT_EQ(count, 2 * kPerThread);
}

TEST(JsonLinesNotifier, RemembersFinalResultsPerTask) {
  std::ostringstream out;
  platform_host::JsonLinesNotifier notifier(out);
  notifier.add_task(7, "x.wav");
  const sorvik1::RecognitionResult final = result_with(u"done", true);
  notifier.Notify(7, &final);
  EXPECT_TRUE(notifier.got_final(7));
  // Asking about a task that was not added gives false, not an error.
  EXPECT_FALSE(notifier.got_final(8));
}

TEST(StreamLogHandler, OneLinePerMessageWithItsLevel) {
  std::ostringstream err;
  platform_host::StreamLogHandler handler(err);
  const std::string error = "Arc file not found";
  // This message brings its own line feed and must not get a second one, while the error above has
  // none and gets one.
  const std::string info = "banner\n";
  handler.Log(1, &error);
  handler.Log(2, &info);
  EXPECT_EQ(err.str(), "ERROR: Arc file not found\nINFO: banner\n");
}

// The engine's levels are 1 error, 2 information, 3 debugging.
TEST(StreamLogHandler, ShowsTheLinesAtOrAboveItsLevel) {
  using platform_host::LogLevel;
  // No engine level maps to a warning, so kWarning shows the same lines as kError.
  const std::pair<LogLevel, const char*> cases[] = {
      {LogLevel::kError, "ERROR: e\n"},
      {LogLevel::kWarning, "ERROR: e\n"},
      {LogLevel::kInfo, "ERROR: e\nINFO: i\n"},
      {LogLevel::kDebug, "ERROR: e\nINFO: i\nDEBUG: d\n"},
  };
  const std::string e = "e", i = "i", d = "d";
  for (const auto& [level, shown] : cases) {
    std::ostringstream err;
    platform_host::StreamLogHandler handler(err, level);
    handler.Log(1, &e);
    handler.Log(2, &i);
    handler.Log(3, &d);
    EXPECT_EQ(err.str(), shown) << static_cast<int>(level);
  }
}

TEST(StreamLogHandler, LevelNamesInAnyCase) {
  using platform_host::LogLevel;
  using platform_host::parse_log_level;
  EXPECT_EQ(parse_log_level("warning"), LogLevel::kWarning);
  EXPECT_EQ(parse_log_level("INFO"), LogLevel::kInfo);
  EXPECT_EQ(parse_log_level("Debug"), LogLevel::kDebug);
  EXPECT_EQ(parse_log_level("error"), LogLevel::kError);
  // An unknown or empty name gives no level instead of a default, so the caller can tell it from a
  // valid choice.
  EXPECT_EQ(parse_log_level("verbose"), std::nullopt);
  EXPECT_EQ(parse_log_level(""), std::nullopt);
}

}  // namespace
