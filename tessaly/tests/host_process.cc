/*
 * Starts the program with a merged environment and optional descriptor changes, then collects its
 * exit status by polling. The object owns the child: Wait reaps it once it has ended, and
 * otherwise the destructor kills and reaps it, so no test leaves a process behind.
 */
#include "host_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

extern char** environ;

namespace tessaly::testing {

HostProcess::HostProcess(const std::vector<std::string>& args,
                         const std::vector<std::pair<std::string, std::string>>& env,
                         bool without_console, const std::string& stderr_path) {
  std::vector<std::string> argv_text = {TESSALY32_PATH};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    // The "=" belongs to the comparison: a key "PATH" must not drop an entry such as "PATHS=x".
    for (const auto& [key, value] : env) replaced |= entry.rfind(key + "=", 0) == 0;
    if (!replaced) env_text.push_back(entry);
  }
  for (const auto& [key, value] : env) env_text.push_back(key + "=" + value);
  // These arrays point into the strings above, so both string vectors must be complete first;
  // growing one later could move its strings.
  std::vector<char*> argv, envp;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  if (without_console) {
    ::posix_spawn_file_actions_addclose(&actions, 0);
    ::posix_spawn_file_actions_addclose(&actions, 1);
  }
  if (!stderr_path.empty())
    ::posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0600);
  const int failed = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("cannot start tessaly32");
}

HostProcess::~HostProcess() {
  // Once reaped, the process id may be given to another process, so it must not be signalled
  // again.
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::optional<int> HostProcess::Wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    // WNOHANG returns at once while the child runs, which lets the loop check the deadline every 5
    // ms. A timeout leaves the child running.
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      return std::nullopt;
    }
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace tessaly::testing
