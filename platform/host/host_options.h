#pragma once
// The command line of platform-host:
//   platform-host recognize --component <library> --model <archive>
//                 [--workers N] [--open-tasks N] [--chunk-ms N] [--file-task] [--paced]
//                 [--params <json>] [--log-level LEVEL | -v] <wav>...

#include <stdexcept>
#include <map>
#include <string>
#include <vector>

#include "platform/host/log_level.h"

namespace platform_host {

// The largest --workers and --open-tasks (twice the workers, the default).
inline constexpr int kMaxWorkers = 256;
inline constexpr int kMaxOpenTasks = 2 * kMaxWorkers;

struct RecognizeOptions {
  std::string component;  // path of the component library
  std::string model;      // path of the model archive
  int workers = 1;        // recognition workers, 1..kMaxWorkers
  // Stream tasks open at a time, each holding its file's audio and a
  // worker; 0 means twice `workers`, else 1..kMaxOpenTasks.
  int open_tasks = 0;
  int chunk_ms = 100;     // duration of each pushed buffer, at least 1 ms
  bool file_task = false;  // push each file as one buffer
  // Wait for each buffer to be recognised before the next; result lines
  // then say how much of their file was pushed ("pushed", seconds).
  bool paced = false;
  // Recognition parameters of every task ("pipeline_name", "lm_model", ...).
  std::map<std::string, std::string> params;
  LogLevel log_level = LogLevel::kWarning;  // engine log lines shown; -v: kInfo
  std::vector<std::string> wavs;
};

// A command line that cannot be run; what() says why.
class usage_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// `args` are the arguments after "recognize". Throws usage_error.
RecognizeOptions parse_recognize_options(const std::vector<std::string>& args);

// The --help text.
std::string usage_text();

}  // namespace platform_host
