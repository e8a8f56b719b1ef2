#include "tessaly/host_main.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/com/com_runtime.h"
#include "tessaly/control_loop.h"
#include "tessaly/crash_handler.h"
#include "tessaly/host_state.h"
#include "tessaly/msg_read_writer.h"
#include "tessaly/add_in_object_hosting.h"

namespace tessaly {

namespace {

// Keeps descriptors 0 and 1 taken, so no later socket lands on them and
// receives stray console output.
void DetachConsole() {
  if (std::freopen("/dev/null", "r", stdin) == nullptr) std::fclose(stdin);
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::fclose(stdout);
}

}  // namespace

std::optional<std::uint64_t> ParsePipeNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string HostLogPath() {
  const char* tmp = std::getenv("TMP");
  if (tmp == nullptr) return {};
  const std::string marker = std::string(tmp) + "/" + "tessaly" + ".txt";
  struct stat st;
  if (::stat(marker.c_str(), &st) != 0) return {};
  return marker + "." + std::to_string(::getpid());
}

int HostMain(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 2) return 1;
  const std::optional<std::uint64_t> pipe_number = ParsePipeNumber(args[1]);
  if (!pipe_number) return 1;
  HostState& state = host_state();
  state.pipeNumber = *pipe_number;
  if (args.size() >= 3) state.dumpPath = args[2];

  DetachConsole();
  InstallCrashHandler(/*terminate_after_dump=*/true);
  auto control = std::make_shared<MsgReadWriter>(state.pipeNumber);
  CoInitialize(nullptr);
  const std::string log_path = HostLogPath();
  if (!log_path.empty()) control->SetLogPath(log_path);

  if (!control->Connect(args[0])) {
    control->Log("Cannot open pipe...");
    return 1;
  }
  control->Log("Working...");
  AddInObjectHosting hosting;
  {
    ControlLoop loop(*control, hosting, log_path);
    loop.Run();
    loop.ReleaseComponent();
  }
  control.reset();
  if (hosting.RunningThreads() > 0) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}

}  // namespace tessaly
