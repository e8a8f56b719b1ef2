/*
 * Tests the process-wide log along its two routes. With a handler installed, the handler gets the
 * bare text and its level; without one, errors go to stderr and asr.err and other messages to
 * stdout and asr.log, as lines with a time stamp. The later tests cover files that cannot be
 * opened, handlers that log, wait or detach themselves during a call, and messages nobody
 * receives. Level, file switch, directory and handler are shared state, so the fixture sets them
 * before a test and resets them after it.
 */
#include "sonaro/core/log.h"

#include <gtest/gtest.h>

#include "sonaro/core/tests/heap_probe.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

namespace sonaro {
namespace {

struct log_recorded_t : internal_log_handler_t {
  std::vector<std::pair<int, std::string>> lines;
  void log(int level, std::string text) override { lines.emplace_back(level, std::move(text)); }
};

// A file that cannot be opened gives an empty string, so a missing log shows up as a failed
// comparison.
std::string read_all(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// "[YYYY-MM-DD HH:MM:SS] Sonaro: " then the rest of exactly one line.
bool is_one_line(const std::string& s) {
  // In the shape a 'd' stands for a digit and any other character for itself. New fixed text
  // containing a 'd' would therefore be taken as a digit.
  const std::string shape = "[dddd-dd-dd dd:dd:dd] Sonaro: ";
  if (s.size() <= shape.size() || s.back() != '\n') return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    // The cast is needed because isdigit is undefined for negative char values.
    if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(s[i])) : s[i] != shape[i]) return false;
  }
  // The first newline has to be the last character, so two lines run together are refused.
  return s.find('\n') == s.size() - 1;
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A directory named after the test keeps the files of different tests apart. The final slash
    // matters, because file paths are made by simply appending the name.
    dir_ = std::filesystem::current_path().string() + "/logdir_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    std::filesystem::create_directories(dir_);
    log().set_directory_for_tests(dir_);
    log().set_handler(nullptr);
    // Level 2 lets errors and information through and holds back debug messages, which are level
    // 3.
    log().level = 2;
    log().to_file = 1;
  }
  void TearDown() override {
    log().set_handler(nullptr);
    log().set_directory_for_tests("");
    log().level = 2;
    log().to_file = 2;
  }
  static log_t& log() { return log_t::instance(); }
  std::string dir_;
};

// With a handler, the level setting matters just as zero or not zero: a debug message passes at
// level 1, an unknown level 4 passes too, and so does a message at setting -3. Zero silences even
// errors.
TEST_F(LogTest, HandlerReceivesBareTextAtAnyLevelUnlessOff) {
  auto handler = std::make_shared<log_recorded_t>();
  log().set_handler(handler);
  log().level = 1;
  log().write(LOG_DEBUG, "debug text");
  log().write(4, "odd level");
  log().level = -3;
  log().write(LOG_INFO, "negative level passes");
  log().level = 0;
  log().write(LOG_ERROR, "silenced");
  const std::vector<std::pair<int, std::string>> expected = {
      {3, "debug text"}, {4, "odd level"}, {2, "negative level passes"}};
  EXPECT_EQ(handler->lines, expected);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "asr.log"));
}

TEST_F(LogTest, ConsoleAndFilesByLevel) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  log().write(LOG_ERROR, "bad thing");
  log().write(LOG_INFO, "good thing");
  log().write(LOG_DEBUG, "hidden thing");
  log().level = 5;
  // The setting of 5 would admit level 4, but the built-in output drops it, while a handler would
  // receive it.
  log().write(4, "dropped without a handler");
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  log().close_files();

  EXPECT_TRUE(is_one_line(err)) << err;
  EXPECT_NE(err.find("Sonaro: ERROR: bad thing\n"), std::string::npos);
  EXPECT_TRUE(is_one_line(out)) << out;
  EXPECT_NE(out.find("Sonaro: INFO: good thing\n"), std::string::npos);
  // File and console get the same line. The extra newline is the empty line that closing the file
  // adds, so close_files must come before this comparison.
  EXPECT_EQ(read_all(dir_ + "asr.err"), err + "\n");
  EXPECT_EQ(read_all(dir_ + "asr.log"), out + "\n");
}

TEST_F(LogTest, EachCloseAppendsEmptyLineAndReopensInAppendMode) {
  log().level = 3;
  ::testing::internal::CaptureStdout();
  log().write(LOG_INFO, "one");
  // Changing the name closes the open file, which adds the empty line; the next write opens the
  // file again at its end, keeping what was there.
  log().set_name("first");
  log().set_name("second");  // nothing open: no extra line
  log().write(LOG_DEBUG, "two");
  log().set_name("third");
  ::testing::internal::GetCapturedStdout();
  const std::string text = read_all(dir_ + "asr.log");
  const size_t one = text.find("INFO: one\n\n");
  const size_t two = text.find("DEBUG: two\n\n");
  ASSERT_NE(one, std::string::npos) << text;
  ASSERT_NE(two, std::string::npos) << text;
  EXPECT_LT(one, two);
  // The text must end right after the second block, so the last close adds one empty line and no
  // more.
  EXPECT_EQ(text.size(), two + std::string("DEBUG: two\n\n").size());
}

// A log file that cannot be written is said once, on the console, with its
// path and reason; the console keeps every line.
TEST_F(LogTest, ALogFileThatCannotBeWrittenIsSaidOnce) {
  // Nobody creates this directory, so opening either file fails with the system's "No such file or
  // directory".
  const std::string gone = dir_ + "gone/";
  log().set_directory_for_tests(gone);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  for (const char* text : {"first", "second", "third"}) {
    log().write(LOG_ERROR, text);
    log().write(LOG_INFO, text);
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  std::vector<std::string> said;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    // Cutting at "ERROR: " drops the time stamp, which differs from run to run. Both complaints
    // are errors and thus appear on stderr, also the one about asr.log.
    if (line.find("log file") != std::string::npos) said.push_back(line.substr(line.find("ERROR: ")));
  }
  EXPECT_EQ(said, (std::vector<std::string>{
                      "ERROR: log file cannot write '" + gone + "asr.err': No such file or directory",
                      "ERROR: log file cannot write '" + gone + "asr.log': No such file or directory"}));
  // Failing files must not cost any console output, so all three messages are looked for on both
  // streams.
  for (const char* text : {"first", "second", "third"}) {
    EXPECT_NE(err.find(std::string("ERROR: ") + text + "\n"), std::string::npos) << err;
    EXPECT_NE(out.find(std::string("INFO: ") + text + "\n"), std::string::npos) << out;
  }
}

TEST_F(LogTest, FileOutputOffWritesConsoleOnly) {
  log().to_file = 0;
  ::testing::internal::CaptureStdout();
  log().write(LOG_INFO, "console only");
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("console only"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "asr.log"));
}

TEST_F(LogTest, BannerEndsWithLibraryAndVersion) {
  auto handler = std::make_shared<log_recorded_t>();
  log().set_handler(handler);
  log().write_banner();
  ASSERT_EQ(handler->lines.size(), 1u);
  EXPECT_EQ(handler->lines[0].first, 2);
  const std::string& t = handler->lines[0].second;
  // Just the end of the banner is compared. The version is spelled out here and has to change
  // along with the library's.
  const std::string tail = "Sonaro ASR Library v.1.1.6";
  ASSERT_GE(t.size(), tail.size());
  EXPECT_EQ(t.substr(t.size() - tail.size()), tail);
}

// The log must not hold a plain lock while it calls the handler, or the nested write would wait
// for itself.
TEST_F(LogTest, HandlerMayLogFromInsideWithoutDeadlock) {
  struct reentrant_t : internal_log_handler_t {
    int depth = 0;
    std::vector<std::string> seen;
    void log(int, std::string text) override {
      seen.push_back(text);
      // The depth check lets the first call alone write again; without it each nested message
      // would cause another without end.
      if (depth++ == 0) log_t::instance().write(LOG_INFO, "nested");
    }
  };
  auto handler = std::make_shared<reentrant_t>();
  log().set_handler(handler);
  log().write(LOG_INFO, "outer");
  EXPECT_EQ(handler->seen, (std::vector<std::string>{"outer", "nested"}));
}

// A handler call may wait for other threads that log (a client releasing the
// engine from its handler joins the engine's threads): their lines reach the
// handler meanwhile, and a handler let go of from inside its own call is gone
// when set_handler returns.
TEST_F(LogTest, OtherThreadsLogWhileAHandlerCallWaitsAndItMayLetGoOfItself) {
  // The results live outside the handler, because the handler is destroyed before the last of them
  // is written.
  struct seen_t {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, second = false, second_while_waiting = false, gone_on_return = false;
    std::weak_ptr<internal_log_handler_t> handler;
  } seen;
  struct waiting_t : internal_log_handler_t {
    explicit waiting_t(seen_t& s) : seen(s) {}
    seen_t& seen;
    void log(int, std::string text) override {
      seen_t& out = seen;  // this handler is gone after set_handler below
      std::unique_lock<std::mutex> lock(out.mutex);
      if (text == "second") {
        out.second = true;
        out.changed.notify_all();
        return;
      }
      out.entered = true;
      out.changed.notify_all();
      // Waiting releases the mutex, so the second call can enter and set its flag. If the log
      // blocked other threads during a handler call, the wait would end after 20 seconds with
      // false, giving a failed test instead of a hang.
      out.second_while_waiting = out.changed.wait_for(lock, std::chrono::seconds(20), [&] { return out.second; });
      lock.unlock();
      log_t::instance().set_handler(nullptr);
      // True just when neither the log nor the call in progress still owns the handler after
      // set_handler returns.
      out.gone_on_return = out.handler.expired();
    }
  };
  auto handler = std::make_shared<waiting_t>(seen);
  seen.handler = handler;
  // Moved, so the test keeps no owning pointer; with one left here the weak pointer would not
  // expire.
  log().set_handler(std::move(handler));
  std::thread first([] { log().write(LOG_INFO, "first"); });
  std::thread second([&] {
    {
      std::unique_lock<std::mutex> lock(seen.mutex);
      // The second message is held until the first call is inside the handler, so the two are sure
      // to overlap.
      seen.changed.wait(lock, [&] { return seen.entered; });
    }
    log().write(LOG_INFO, "second");
  });
  // Both threads use the local "seen" by reference, so they must end before it is read without its
  // mutex and before it goes out of scope.
  first.join();
  second.join();
  EXPECT_TRUE(seen.second_while_waiting);
  EXPECT_TRUE(seen.gone_on_return);
}

TEST_F(LogTest, MessageNobodyReceivesBuildsNothingButEvaluatesItsOperands) {
  // The length matters: a short text could fit into a string's built-in buffer and hide an
  // allocation.
  const char* long_text = "a debug line long enough that any stream holding it must allocate its text";
  int evaluated = 0;
  ::testing::internal::CaptureStdout();
  // Counted from after the capture has started, so that its own allocations are left out.
  const auto before = testing::heap_probe::allocations();
  // The level stops this message, and the one after it is stopped by level 0, yet both increments
  // run. The third message, which is shown, therefore prints 3.
  SONARO_LOG(LOG_DEBUG) << long_text << long_text << ++evaluated;
  log().level = 0;
  SONARO_LOG(LOG_ERROR) << long_text << long_text << ++evaluated;
  // Taken before the level is raised, since a message that is really written may allocate.
  const auto allocations = testing::heap_probe::allocations() - before;
  log().level = 3;
  SONARO_LOG(LOG_DEBUG) << "shown " << ++evaluated;
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(evaluated, 3);
  EXPECT_NE(out.find("DEBUG: shown 3\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("a debug line"), std::string::npos) << out;
}

}  // namespace
}  // namespace sonaro
