#pragma once
// Runs the real tessaly32 program for black-box tests.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::testing {

class HostProcess {
 public:
  // Starts tessaly32 with `args` and these environment variables added to
  // (or replacing those of) the test's environment.
  // With `without_console` it starts with descriptors 0 and 1 closed; with
  // a `stderr_path` its standard error goes to that file.
  HostProcess(const std::vector<std::string>& args,
              const std::vector<std::pair<std::string, std::string>>& env,
              bool without_console = false, const std::string& stderr_path = "");
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The exit code; nullopt when it did not end in time or ended by a signal.
  std::optional<int> Wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

}  // namespace tessaly::testing
