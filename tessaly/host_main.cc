/*
 * Takes the host process from its arguments to its exit code. The arguments are checked while the
 * console is still usable; then the shared HostState is filled, standard input and output are
 * pointed at /dev/null, and the crash handler is installed. After that a control channel is
 * connected and a control loop serves it until Run returns. The order matters: the crash handler
 * reads HostState, and the loop borrows both the channel and the hosting object, so it is torn
 * down before them.
 */
#include "tessaly/host_main.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/com/com_runtime.h"
#include "vesk/ipc/channel.h"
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
  // Descriptor 2 is left alone, since later failures are still reported on standard error.
  if (std::freopen("/dev/null", "r", stdin) == nullptr) std::fclose(stdin);
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::fclose(stdout);
}

}  // namespace

std::optional<std::uint64_t> ParsePipeNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  // from_chars reports overflow through its error code: 18446744073709551615 is accepted,
  // 18446744073709551616 gives nullopt. Leading zeros are harmless, so "007" yields 7.
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string HostLogPath() {
  const char* tmp = std::getenv("TMP");
  if (tmp == nullptr) return {};
  // The marker file is only tested for existence, never opened here. With TMP=/tmp and process 42,
  // /tmp/tessaly.txt switches logging on and the result is /tmp/tessaly.txt.42, so hosts running
  // side by side get separate logs.
  const std::string marker = std::string(tmp) + "/" + "tessaly" + ".txt";
  struct stat st;
  if (::stat(marker.c_str(), &st) != 0) return {};
  return marker + "." + std::to_string(::getpid());
}

std::string HostUsage() {
  return "usage: tessaly32 <control pipe name> <pipe number> [<crash dump directory>]\n"
         "\n"
         "The add-in host. The platform starts it: it connects as a client to the\n"
         "control pipe <pipe directory>/<pipe number>.<control pipe name>.fifo\n"
         "(retrying for up to 15 seconds), loads the add-in libraries it is told to\n"
         "and serves their objects over pipes of the same number until the platform\n"
         "tells it to stop or closes the control pipe. <pipe number> is a decimal\n"
         "number below 2^64. A crash writes tessaly32_<pid>_<component>.mdmp into the\n"
         "crash dump directory. Standard input and output are closed once it starts.\n"
         "The pipe directory must belong to the user and be closed to others (0700).\n"
         "\n"
         "Environment:\n"
         "  VESK_PIPE_DIR               the pipe directory (default /tmp/vesk-<uid>)\n"
         "  TMP                         when the file $TMP/tessaly.txt exists, the host logs\n"
         "                              to $TMP/tessaly.txt.<pid>\n"
         "  TESSALY_DUMP_DATA_SEGMENTS  1: crash dumps hold the writable data segments too\n"
         "  LANG                        the locale handed to add-ins\n"
         "\n"
         "Exit status: 0 when the platform ended the session, 1 for wrong arguments\n"
         "or a control pipe that cannot be opened.\n";
}

namespace {

int RunHost(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Help must be answered before DetachConsole, after which stdout leads to /dev/null.
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(HostUsage().c_str(), stdout);
    return 0;
  }
  if (args.size() < 2) {
    std::fputs("usage: tessaly32 <control pipe name> <pipe number> [<crash dump directory>] (tessaly32 --help)\n",
               stderr);
    return 1;
  }
  const std::optional<std::uint64_t> pipe_number = ParsePipeNumber(args[1]);
  if (!pipe_number) {
    std::fprintf(stderr,
                 "usage: tessaly32 <control pipe name> <pipe number> [<crash dump directory>]: the pipe number "
                 "'%s' is not a decimal number below 2^64\n",
                 args[1].c_str());
    return 1;
  }
  // Connect refuses such a name once logging is set up; the console is
  // still there to say so now.
  if (!vesk::is_valid_pipe_name(args[0])) {
    std::fprintf(stderr,
                 "usage: tessaly32 <control pipe name> <pipe number> [<crash dump directory>]: the pipe name "
                 "'%s' is empty or holds '/', '\\' or '..'\n",
                 args[0].c_str());
  }
  HostState& state = host_state();
  state.pipeNumber = *pipe_number;
  // Must be stored before InstallCrashHandler, which works out the dump path from HostState at
  // once; a later change would need UpdateCrashDumpPath.
  if (args.size() >= 3) state.dumpPath = args[2];

  DetachConsole();
  InstallCrashHandler(/*terminate_after_dump=*/true);
  auto control = std::make_shared<MsgReadWriter>(state.pipeNumber);
  CoInitialize(nullptr);
  const std::string log_path = HostLogPath();
  // Set before Connect, so that a failed connection can already be logged.
  if (!log_path.empty()) control->SetLogPath(log_path);

  if (!control->Connect(args[0])) {
    control->Log("Cannot open pipe...");
    // Standard error stays open: run by hand, it is where the reason shows.
    std::fprintf(stderr, "tessaly32: Cannot open pipe %s: %s\n",
                 vesk::pipe_path(state.pipeNumber, args[0]).c_str(),
                 control->ConnectFailure().c_str());
    return 1;
  }
  control->Log("Working...");
  // Declared outside the loop's block because its thread count is still needed after the loop is
  // gone.
  AddInObjectHosting hosting;
  {
    // The inner block destroys the loop, which was handed *control by reference, before
    // control.reset() gives up this function's share of the channel.
    ControlLoop loop(*control, hosting, log_path);
    loop.Run();
    loop.ReleaseComponent();
  }
  control.reset();
  if (hosting.RunningThreads() > 0) {
    // _Exit runs no destructors or atexit handlers and need not flush stdio, so buffered output is
    // written out first.
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}

}  // namespace

int HostMain(int argc, char** argv) {
  // What the control loop cannot answer (out of memory before it serves,
  // say) ends the host with a line, not through std::terminate.
  try {
    return RunHost(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tessaly32: %s\n", e.what());
    return 1;
  }
}

}  // namespace tessaly
