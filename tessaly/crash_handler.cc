#include "tessaly/crash_handler.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "platform/files/checked_file.h"
#include "tessaly/crash_dump_path.h"
#include "tessaly/crash_dump_writer.h"

namespace tessaly {

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
// Room for the handler, sanitizer instrumentation included.
constexpr std::size_t kAltStackSize = 256 * 1024;
constexpr unsigned kSecondCrashWaitSeconds = 30;
constexpr int kMaxDumpNumber = 99;
constexpr std::size_t kPathRoom = 4096;

// Two path buffers: the main thread fills the idle one and then publishes
// it, so a crash never reads one being written.
struct PathBuffers {
  char directory[kPathRoom];
  char prefix[kPathRoom];
  char suffix[kPathRoom];
};
PathBuffers pathBuffers[2];
std::atomic<PathBuffers*> currentPaths{nullptr};
// Built during a crash; only the first crash writes at a time.
char dumpPath[kPathRoom + 64];

std::atomic<bool> terminateAfterDump{false};
std::atomic<bool> installed{false};
std::atomic<std::int32_t> crashCount{0};
bool writeDataSegments = false;
std::terminate_handler previousTerminate = nullptr;

// ---- async-signal-safe text building

std::size_t append(char* out, std::size_t at, std::size_t room, const char* text) {
  while (*text != 0 && at + 1 < room) out[at++] = *text++;
  out[at] = 0;
  return at;
}

std::size_t appendNumber(char* out, std::size_t at, std::size_t room, unsigned long value) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0 && at + 1 < room) out[at++] = digits[--n];
  out[at] = 0;
  return at;
}

std::size_t digitCount(unsigned long value) {
  std::size_t n = 1;
  while (value >= 10) {
    value /= 10;
    ++n;
  }
  return n;
}

// "<prefix><pid><suffix>[.<number>].mdmp", the name after the directory cut
// to fit a file name; false when the whole does not fit.
bool buildDumpPath(const PathBuffers& paths, int number, char* out, std::size_t room) {
  std::size_t at = append(out, 0, room, paths.prefix);
  std::size_t nameStart = at;
  while (nameStart > 0 && out[nameStart - 1] != '/') --nameStart;
  at = appendNumber(out, at, room, static_cast<unsigned long>(::getpid()));
  at = append(out, at, room, paths.suffix);
  const std::size_t tail =
      (number > 1 ? 1 + digitCount(static_cast<unsigned long>(number)) : 0) + sizeof ".mdmp" - 1;
  at = nameStart + DumpNameLength(out + nameStart, at - nameStart, tail);
  out[at] = 0;
  if (number > 1) {
    at = append(out, at, room, ".");
    at = appendNumber(out, at, room, static_cast<unsigned long>(number));
  }
  at = append(out, at, room, ".mdmp");
  return at + 1 < room;
}

void sleepSeconds(unsigned seconds) {
  timespec left{static_cast<time_t>(seconds), 0};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// One line on standard error, from the signal handler.
void sayDumpFailed(int error) {
  const char* parts[] = {"tessaly: the crash dump ", dumpPath, " could not be written: ", ::strerrordesc_np(error),
                         "\n"};
  for (const char* part : parts) {
    if (part != nullptr && ::write(2, part, std::strlen(part)) < 0) return;
  }
}

// Written under a temporary name and named only once whole, so that no cut
// short dump is ever taken for one. True when done (a failure is said);
// false when the name was taken meanwhile.
bool publishDump(const CrashInfo& info) {
  // ".part" in place of ".mdmp": a name cut to the longest allowed still fits.
  static char tempPath[sizeof dumpPath];
  const std::size_t stem = std::strlen(dumpPath) - (sizeof ".mdmp" - 1);
  std::memcpy(tempPath, dumpPath, stem);
  std::memcpy(tempPath + stem, ".part", sizeof ".part");
  const int fd = ::open(tempPath, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    sayDumpFailed(errno);
    return true;
  }
  errno = 0;
  bool written = WriteCrashDumpFile(fd, info, writeDataSegments);
  int error = errno;
  if (::close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (written) error = files::publish_new_file(tempPath, dumpPath);
  if (written && error == 0) return true;
  ::unlink(tempPath);
  if (written && error == EEXIST) return false;
  sayDumpFailed(error != 0 ? error : EIO);
  return true;
}

void writeDump(const CrashInfo& info) {
  const PathBuffers* paths = currentPaths.load(std::memory_order_seq_cst);
  if (paths == nullptr || paths->prefix[0] == 0) return;
  ::mkdir(paths->directory, 0700);
  for (int number = 1; number <= kMaxDumpNumber; ++number) {
    if (!buildDumpPath(*paths, number, dumpPath, sizeof dumpPath)) return;
    // A file of that name is an earlier dump: keep it and take the next name.
    if (::access(dumpPath, F_OK) == 0) continue;
    if (publishDump(info)) return;
  }
}

// A fault just below the stack pointer is the stack running out.
bool isStackOverflow(const CrashInfo& info) {
  constexpr std::uintptr_t kNear = 64 * 1024;
  return info.signal == SIGSEGV && info.faultAddress != 0 &&
         info.faultAddress + kNear > info.stackPointer &&
         info.faultAddress < info.stackPointer + kNear;
}

// True when the process goes on to its default handling.
bool handleCrash(const CrashInfo& info) {
  // Ordered before the read of the dump path (both sequentially consistent,
  // as UpdateCrashDumpPath's publication and its look at the count).
  if (crashCount.fetch_add(1, std::memory_order_seq_cst) != 0) {
    // Another thread is writing its dump and will normally end the process.
    sleepSeconds(kSecondCrashWaitSeconds);
  }
  writeDump(info);
  if (terminateAfterDump.load(std::memory_order_acquire) || isStackOverflow(info)) ::_exit(1);
  return true;
}

void signalHandler(int signal, siginfo_t* si, void* context) {
  CrashInfo info;
  info.signal = signal;
  info.code = si != nullptr ? si->si_code : 0;
  info.faultAddress = si != nullptr ? reinterpret_cast<std::uintptr_t>(si->si_addr) : 0;
  info.context = static_cast<const ucontext_t*>(context);
  if (info.context != nullptr)
    info.stackPointer = static_cast<std::uintptr_t>(info.context->uc_mcontext.gregs[REG_RSP]);
  handleCrash(info);
  // Default handling: the fault repeats, or abort raises again, unhandled.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  if (si == nullptr || si->si_code <= 0) ::raise(signal);
}

[[noreturn]] void terminateHook() {
  CrashInfo info;
  info.stackPointer = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  handleCrash(info);
  if (previousTerminate != nullptr) previousTerminate();
  std::abort();
}

// A thread's alternate stack and the one it had before (a sanitizer's, say).
// Trivially destructible: a thread_local with a destructor has it registered
// on first use, which allocates, and the C library ends the process when that
// allocation fails. The stack is released by a thread-specific key instead.
struct ThreadAltStack {
  void* memory;
  stack_t previous;
  bool previousValid;
};
thread_local ThreadAltStack threadAltStack{};

void releaseThreadAltStack(void* state) {
  auto& s = *static_cast<ThreadAltStack*>(state);
  if (s.previousValid) {
    ::sigaltstack(&s.previous, nullptr);
  } else {
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
  }
  ::munmap(s.memory, kAltStackSize);
  s.memory = nullptr;
}

// The key whose destructor releases a thread's stack; false when the
// process has no key left.
bool altStackKey(pthread_key_t& key) {
  static pthread_key_t made;
  static const bool exists = ::pthread_key_create(&made, releaseThreadAltStack) == 0;
  key = made;
  return exists;
}

}  // namespace

// Without a stack, or a way to release one, the thread goes without: its
// crashes are still dumped, only a stack overflow is not.
void InstallThreadCrashStack() {
  ThreadAltStack& s = threadAltStack;
  pthread_key_t key;
  if (s.memory != nullptr || !altStackKey(key)) return;
  void* memory = ::mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (memory == MAP_FAILED) return;
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = kAltStackSize;
  stack_t previous{};
  if (::sigaltstack(&stack, &previous) != 0) {
    ::munmap(memory, kAltStackSize);
    return;
  }
  s.memory = memory;
  s.previous = previous;
  s.previousValid = (previous.ss_flags & SS_DISABLE) == 0 && previous.ss_sp != nullptr;
  if (::pthread_setspecific(key, &s) != 0) releaseThreadAltStack(&s);
}

void UpdateCrashDumpPath() {
  // A crash reads the buffer published when it began until the process
  // ends, and the idle one may be that buffer after two updates: once a
  // crash has begun, the path stays as it is.
  if (crashCount.load(std::memory_order_seq_cst) != 0) return;
  const CrashDumpPathParts parts = MakeCrashDumpPathParts();
  PathBuffers* current = currentPaths.load(std::memory_order_acquire);
  PathBuffers& idle = current == &pathBuffers[0] ? pathBuffers[1] : pathBuffers[0];
  const bool fits = parts.directory.size() < kPathRoom && parts.prefix.size() < kPathRoom &&
                    parts.suffix.size() < kPathRoom;
  std::memset(&idle, 0, sizeof idle);
  if (fits) {
    std::memcpy(idle.directory, parts.directory.c_str(), parts.directory.size());
    std::memcpy(idle.prefix, parts.prefix.c_str(), parts.prefix.size());
    std::memcpy(idle.suffix, parts.suffix.c_str(), parts.suffix.size());
  }
  currentPaths.store(&idle, std::memory_order_seq_cst);
}

std::string CrashDumpPath() {
  const PathBuffers* paths = currentPaths.load(std::memory_order_acquire);
  if (paths == nullptr || paths->prefix[0] == 0) return std::string();
  std::string path(sizeof dumpPath, '\0');
  if (!buildDumpPath(*paths, 1, path.data(), path.size())) return std::string();
  path.resize(std::strlen(path.c_str()));
  return path;
}

void InstallCrashHandler(bool terminate_after_dump) {
  terminateAfterDump.store(terminate_after_dump, std::memory_order_release);
  UpdateCrashDumpPath();
  if (installed.exchange(true)) return;
  const char* data = std::getenv("TESSALY_DUMP_DATA_SEGMENTS");
  writeDataSegments = data != nullptr && std::strcmp(data, "1") == 0;
  InstallThreadCrashStack();
  struct sigaction action {};
  action.sa_sigaction = signalHandler;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal : kFatalSignals) ::sigaction(signal, &action, nullptr);
  previousTerminate = std::set_terminate(terminateHook);
}

}  // namespace tessaly
