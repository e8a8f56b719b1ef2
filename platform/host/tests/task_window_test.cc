/*
 * Drives run_task_window with a RecordingComponent and compares two records of the run: the calls
 * the component received and the JSON lines the notifier wrote to a string stream. The component
 * calls the notifier from inside end_stream, so a run is complete when run_task_window returns.
 * The same notifier therefore has to be set on the component before the run and also passed to it.
 * While every file is readable, file i is task 1001 + i, which is how the expected values tie
 * tasks to files.
 */
#include "platform/host/task_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "platform/host/tests/recording_component.h"

namespace {

using platform_host::TaskWindowOptions;
using platform_host_test::RecordingComponent;

// File i holds 3 * (i + 1) samples, all of them 100 * i + their index, so
// every pushed buffer says which file and which part it came from.
std::vector<float> window_file_samples(const std::string& path) {
  // The number is what follows the first letter, so paths have to look like those of window_paths:
  // "f2" gives the nine samples 200 to 208. Files keep distinct values while none has more than
  // 100 samples.
  const int i = std::stoi(path.substr(1));
  std::vector<float> v(static_cast<std::size_t>(3 * (i + 1)));
  for (std::size_t k = 0; k < v.size(); ++k) v[k] = static_cast<float>(100 * i) + static_cast<float>(k);
  return v;
}

std::vector<std::string> window_paths(int n) {
  std::vector<std::string> paths;
  for (int i = 0; i < n; ++i) paths.push_back("f" + std::to_string(i));
  return paths;
}

// Given to run_task_window as its status check. The exception it throws is what ends a run early,
// and its text, such as "push_buffer for f1: 8", is what the failure test compares.
void throw_on_failure(std::int32_t status, const std::string& what) {
  if (status != 0) throw std::runtime_error(what + ": " + std::to_string(status));
}

TEST(TaskWindow, KeepsTheBoundReadsEachFileAsItsTaskOpensAndEndsInFileOrder) {
  struct Case {
    std::size_t open_tasks;
    bool whole;
    std::size_t most_open;  // the window fills up to the bound, or to the file count
  };
  // The last case has a bound of 10 but only 7 files, so at most 7 tasks can be open.
  const Case cases[] = {{1, false, 1}, {3, false, 3}, {3, true, 3}, {10, false, 7}};
  const std::vector<std::string> paths = window_paths(7);
  for (const Case& c : cases) {
    SCOPED_TRACE("open_tasks " + std::to_string(c.open_tasks) + (c.whole ? ", whole files" : ""));
    RecordingComponent component;
    std::ostringstream out;
    platform_host::JsonLinesNotifier notifier(out);
    component.notifier = &notifier;
    std::vector<std::size_t> open_at_read;
    const platform_host::SampleReader read = [&](const std::string& path) {
      // Counts the open tasks at the moment a file is read, which shows whether samples are loaded
      // ahead of their turn.
      open_at_read.push_back(component.open.size());
      return window_file_samples(path);
    };
    const TaskWindowOptions options{.open_tasks = c.open_tasks, .chunk = 4, .whole = c.whole,
                                    .params = {{"pipeline_name", "p"}}};
    platform_host::run_task_window(component, paths, options, notifier, read, throw_on_failure);

    EXPECT_EQ(component.most_open, c.most_open);
    ASSERT_EQ(open_at_read.size(), paths.size());
    // Strictly less: a place in the window must be free before the next file is read. With a bound
    // of 1, each read has to find no task open.
    for (std::size_t n : open_at_read) EXPECT_LT(n, c.open_tasks);
    EXPECT_EQ(component.ended, (std::vector<int>{1001, 1002, 1003, 1004, 1005, 1006, 1007}));
    EXPECT_TRUE(component.open.empty());
    for (const auto& request : component.requests) EXPECT_EQ(request.at("pipeline_name"), "p");

    // Joins the buffers of each task in the order they came. As the samples encode file and index,
    // equality with the file's samples rules out a lost, repeated, swapped or misdirected chunk.
    std::map<int, std::vector<float>> received;
    for (const auto& [task, samples] : component.pushes) {
      // The limit of 4 is the chunk size and applies to the chunked cases only; a whole file goes
      // in at its full length.
      EXPECT_LE(samples.size(), c.whole ? samples.size() : 4u);
      received[task].insert(received[task].end(), samples.begin(), samples.end());
    }
    for (std::size_t i = 0; i < paths.size(); ++i) {
      EXPECT_EQ(received[1001 + static_cast<int>(i)], window_file_samples(paths[i])) << paths[i];
    }
    // Each file's final line comes out in the order of the files.
    std::istringstream lines(out.str());
    std::string line;
    std::size_t at = 0;
    while (std::getline(lines, line)) {
      // Stops on a surplus line before paths[at] would be read past its end; the check after the
      // loop catches missing lines.
      ASSERT_LT(at, paths.size());
      EXPECT_NE(line.find("\"file\":\"" + paths[at] + "\""), std::string::npos) << line;
      ++at;
    }
    EXPECT_EQ(at, paths.size());
  }
}

TEST(TaskWindow, PushesOfNewTasksTakeTurnsChunkByChunk) {
  RecordingComponent component;
  std::ostringstream out;
  platform_host::JsonLinesNotifier notifier(out);
  component.notifier = &notifier;
  // f0 (3 samples) and f1 (6) open together; f2 (9) opens once f0 has ended.
  const TaskWindowOptions options{.open_tasks = 2, .chunk = 4, .whole = false, .params = {}};
  platform_host::run_task_window(component, window_paths(3), options, notifier, window_file_samples,
                                 throw_on_failure);
  std::vector<std::pair<int, std::size_t>> order;
  for (const auto& [task, samples] : component.pushes) order.emplace_back(task, samples.size());
  // f0 fits in one push and ends, f1's 6 samples go as 4 and 2, and f2's 9 as 4, 4 and 1. The rest
  // of f1 comes before the first chunk of f2, the task that opened later.
  EXPECT_EQ(order, (std::vector<std::pair<int, std::size_t>>{
                       {1001, 3}, {1002, 4}, {1002, 2}, {1003, 4}, {1003, 4}, {1003, 1}}));
  EXPECT_EQ(component.ended, (std::vector<int>{1001, 1002, 1003}));
}

// Paced: every buffer is waited for before the next, and each line says how
// much of its file was in when it came (4 samples a second here).
TEST(TaskWindow, PacedRunWaitsForEveryBufferAndMarksTheLines) {
  RecordingComponent component;
  std::ostringstream out;
  platform_host::JsonLinesNotifier notifier(out);
  component.notifier = &notifier;
  const TaskWindowOptions options{.open_tasks = 2, .chunk = 4, .whole = false, .paced = true, .sample_rate = 4,
                                  .params = {}};
  platform_host::run_task_window(component, window_paths(2), options, notifier, window_file_samples,
                                 throw_on_failure);
  // The second number is the count of pushes over all tasks at the time of the wait. It has to
  // rise by one each time; two pushes without a wait between them would skip a number.
  EXPECT_EQ(component.waits, (std::vector<std::pair<int, std::size_t>>{{1001, 1}, {1002, 2}, {1002, 3}}));
  std::istringstream lines(out.str());
  std::vector<double> pushed;
  for (std::string line; std::getline(lines, line);) pushed.push_back(nlohmann::json::parse(line).at("pushed"));
  // 3 samples at 4 a second are 0.75 s and 6 are 1.5 s, so each line counts its own file and not
  // the total of the run.
  EXPECT_EQ(pushed, (std::vector<double>{0.75, 1.5}));
}

TEST(TaskWindow, StopsAtAFailureWithoutReadingFurther) {
  struct Case {
    int refuse_task;
    const char* message;
    std::size_t reads;
  };
  // With two tasks open, f0 and f1 have been read when task 1002 is refused, hence 2 reads. Task
  // 1005 is f4, so f0 to f4 have been read and f5 must not be.
  const Case cases[] = {
      {1002, "push_buffer for f1: 8", 2},
      {1005, "push_buffer for f4: 8", 5},
  };
  for (const Case& c : cases) {
    RecordingComponent component;
    std::ostringstream out;
    platform_host::JsonLinesNotifier notifier(out);
    component.notifier = &notifier;
    component.refuse_task = c.refuse_task;
    std::size_t reads = 0;
    const platform_host::SampleReader read = [&](const std::string& path) {
      ++reads;
      return window_file_samples(path);
    };
    try {
      platform_host::run_task_window(component, window_paths(6), {.open_tasks = 2, .chunk = 4, .whole = false, .params = {}},
                                     notifier, read, throw_on_failure);
      // Reached only if the run returns normally, in which case the message check in the handler
      // would be skipped unnoticed.
      ADD_FAILURE() << c.message << ": no failure";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_EQ(reads, c.reads) << c.message;
  }
}

// A file the reader gives nothing for gets no task, wherever it stands,
// and the files after it are recognised all the same.
TEST(TaskWindow, FilesThatDoNotReadAreLeftOutAndTheRunGoesOn) {
  const struct {
    std::set<std::string> unreadable;
    std::vector<std::string> recognised;
  } cases[] = {
      {{"f1"}, {"f0", "f2", "f3", "f4"}},
      {{"f0", "f1", "f2"}, {"f3", "f4"}},
      {{"f3", "f4"}, {"f0", "f1", "f2"}},
      {{"f0", "f1", "f2", "f3", "f4"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unreadable.size());
    RecordingComponent component;
    std::ostringstream out;
    platform_host::JsonLinesNotifier notifier(out);
    component.notifier = &notifier;
    std::vector<std::string> asked;
    const platform_host::SampleReader read = [&](const std::string& path) -> std::optional<std::vector<float>> {
      asked.push_back(path);
      if (c.unreadable.count(path)) return std::nullopt;
      return window_file_samples(path);
    };
    platform_host::run_task_window(component, window_paths(5), {.open_tasks = 2, .chunk = 4, .whole = false, .params = {}},
                                   notifier, read, throw_on_failure);
    // Every path is asked for exactly once and in order, the unreadable ones included.
    EXPECT_EQ(asked, window_paths(5));
    EXPECT_EQ(component.ended.size(), c.recognised.size());
    EXPECT_TRUE(component.open.empty());
    std::istringstream lines(out.str());
    std::vector<std::string> finals;
    // Compared by file name because ids no longer follow the file index: with f1 left out, f2
    // becomes task 1002.
    for (std::string line; std::getline(lines, line);) finals.push_back(nlohmann::json::parse(line).at("file"));
    EXPECT_EQ(finals, c.recognised);
  }
}

// A task the engine ends without a final result (audio without words)
// still gets one, empty, in its place, and the run goes on.
TEST(TaskWindow, ATaskEndedWithoutAFinalResultGetsAnEmptyOne) {
  // The silent task is in turn the first, the middle and the last. Its end_stream still answers 0,
  // so the missing result is not a failure, and its final line cannot come from the component.
  for (const int silent : {1001, 1002, 1003}) {
    RecordingComponent component;
    std::ostringstream out;
    platform_host::JsonLinesNotifier notifier(out);
    component.notifier = &notifier;
    component.silent_task = silent;
    platform_host::run_task_window(component, window_paths(3), {.open_tasks = 2, .chunk = 4, .whole = false, .params = {}},
                                   notifier, window_file_samples, throw_on_failure);
    std::istringstream lines(out.str());
    std::vector<std::string> finals;
    for (std::string line; std::getline(lines, line);) {
      // Only final lines are counted, so other lines in the output would not disturb the check.
      if (line.find("\"final\":true") != std::string::npos) finals.push_back(line);
    }
    ASSERT_EQ(finals.size(), 3u) << silent << "\n" << out.str();
    for (std::size_t i = 0; i < finals.size(); ++i) {
      // Line i must name file i, so the empty result has to stand in its file's place and not
      // after the others.
      EXPECT_NE(finals[i].find("\"file\":\"f" + std::to_string(i) + "\""), std::string::npos) << finals[i];
    }
  }
}

}  // namespace
