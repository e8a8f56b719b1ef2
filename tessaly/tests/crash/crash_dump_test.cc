// Crash dumps, in child processes that really crash: a null write, abort, an
// uncaught exception and a stack overflow, each on the main thread and on an
// object thread, must end the process with exit code 1 and leave one dump of
// the exact name in the dump directory.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tessaly/crash_dump_writer.h"
#include "tessaly/crash_handler.h"
#include "tessaly/host_state.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

enum class Fault { kNullWrite, kAbort, kUncaught, kStackOverflow };
enum class Where { kMainThread, kObjectThread };

volatile int neverEqual = -1;

// A real null write, not the sanitizer's report of one.
__attribute__((no_sanitize("undefined"))) void nullWrite() {
  volatile int* volatile target = nullptr;
  *target = 1;
}

void throwOut() { throw std::runtime_error("nobody catches this"); }
void throwThroughNoexcept() noexcept { throwOut(); }

int recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth == neverEqual) return 0;
  return recurse(depth + 1) + frame[0];
}

void fault(Fault f) {
  switch (f) {
    case Fault::kNullWrite: nullWrite(); break;
    case Fault::kAbort: std::abort();
    case Fault::kUncaught: throwThroughNoexcept(); break;
    case Fault::kStackOverflow: recurse(0); break;
  }
}

std::string pidFile(const fs::path& dir) { return (dir / "child.pid").string(); }

// The child's part: set up as the host does, then crash.
void crashChild(const fs::path& dir, Fault f, Where where) {
  host_state().dumpPath = dir.string();
  host_state().componentPath = "/opt/addins/calc.so";
  InstallCrashHandler(true);
  std::ofstream(pidFile(dir)) << ::getpid();
  if (where == Where::kMainThread) {
    fault(f);
  } else {
    std::thread([f] {
      InstallThreadCrashStack();
      fault(f);
    }).join();
  }
  std::_Exit(0);  // not reached
}

struct Dump {
  bool valid = false;
  std::uint32_t streams = 0, flags = 0, signal = 0, pid = 0;
  std::vector<std::uint32_t> kinds;
  std::uint64_t stackBytes = 0;
};

// Reads the format back independently of the writer's code.
Dump readDump(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Dump d;
  if (bytes.size() < 48 || std::memcmp(bytes.data(), "TQDM", 4) != 0) return d;
  auto u32 = [&](std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  auto u64 = [&](std::size_t at) {
    std::uint64_t v;
    std::memcpy(&v, bytes.data() + at, 8);
    return v;
  };
  if (u32(4) != 1) return d;
  d.streams = u32(8);
  d.flags = u32(12);
  d.signal = u32(16);
  d.pid = u32(32);
  std::size_t at = 48;
  for (std::uint32_t i = 0; i < d.streams; ++i) {
    if (at + 24 > bytes.size()) return d;
    const std::uint32_t kind = u32(at);
    const std::uint64_t size = u64(at + 16);
    at += 24;
    if (size > bytes.size() - at) return d;
    d.kinds.push_back(kind);
    if (kind == kDumpStreamStack) d.stackBytes = size;
    at += size;
  }
  d.valid = at == bytes.size();
  return d;
}

class CrashDump : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    UseDirectory(0);
  }
  // Named after the test and case: the child re-runs the test from its
  // start in a new process and must come to the same directory.
  void UseDirectory(int caseNumber) {
    const char* test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = fs::current_path() / (std::string("dumps-") + test + "-" + std::to_string(caseNumber));
    fs::create_directories(dir_);
  }
  std::string childPid() {
    std::ifstream in(pidFile(dir_));
    std::string pid;
    in >> pid;
    return pid;
  }
  std::vector<std::string> dumpNames() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().extension() == ".mdmp") names.push_back(e.path().filename().string());
    return names;
  }
  fs::path dir_;
};

TEST_F(CrashDump, EveryFaultOnEitherThreadWritesOneDumpAndExitsWithOne) {
  struct Case {
    Fault fault;
    Where where;
    std::uint32_t signal;  // 0: through terminate
  } cases[] = {
      {Fault::kNullWrite, Where::kMainThread, SIGSEGV},
      {Fault::kAbort, Where::kMainThread, SIGABRT},
      {Fault::kUncaught, Where::kMainThread, 0},
      {Fault::kStackOverflow, Where::kMainThread, SIGSEGV},
      {Fault::kNullWrite, Where::kObjectThread, SIGSEGV},
      {Fault::kAbort, Where::kObjectThread, SIGABRT},
      {Fault::kUncaught, Where::kObjectThread, 0},
      {Fault::kStackOverflow, Where::kObjectThread, SIGSEGV},
  };
  int caseNumber = 0;
  for (const Case& c : cases) {
    UseDirectory(++caseNumber);
    SCOPED_TRACE(dir_.string());
    EXPECT_EXIT(crashChild(dir_, c.fault, c.where), ::testing::ExitedWithCode(1), "");
    const std::string pid = childPid();
    ASSERT_FALSE(pid.empty());
    const std::string expected = "tessaly_crash_tests_" + pid + "_calc.mdmp";
    EXPECT_EQ(dumpNames(), std::vector<std::string>{expected});
    const Dump d = readDump(dir_ / expected);
    ASSERT_TRUE(d.valid);
    EXPECT_EQ(d.signal, c.signal);
    EXPECT_EQ(std::to_string(d.pid), pid);
    EXPECT_EQ(d.flags, 0u);
    EXPECT_EQ(d.kinds, (std::vector<std::uint32_t>{kDumpStreamRegisters, kDumpStreamMemoryMap,
                                                   kDumpStreamStack}));
    EXPECT_GT(d.stackBytes, 0u);
  }
}

void crashAfterAnEarlierDump(const fs::path& dir) {
  host_state().dumpPath = dir.string();
  host_state().componentPath = "calc";
  InstallCrashHandler(true);
  const std::string first = CrashDumpPath();
  std::ofstream(first) << "earlier";
  std::ofstream(pidFile(dir)) << ::getpid();
  nullWrite();
}

TEST_F(CrashDump, AnEarlierDumpIsKept) {
  EXPECT_EXIT(crashAfterAnEarlierDump(dir_), ::testing::ExitedWithCode(1), "");
  const std::string stem = "tessaly_crash_tests_" + childPid() + "_calc";
  std::ifstream first(dir_ / (stem + ".mdmp"));
  std::string content;
  first >> content;
  EXPECT_EQ(content, "earlier");
  EXPECT_TRUE(readDump(dir_ / (stem + ".2.mdmp")).valid);
}

// The crash handler's first use of the path it read is the dump directory's
// mkdir: held there, the crash waits while the main thread goes on.
std::atomic<bool> holdMkdir{false};
std::atomic<bool> mkdirHeld{false};

}  // namespace
}  // namespace tessaly

// The program's definition comes first in symbol lookup.
extern "C" int mkdir(const char* path, mode_t mode) {
  if (tessaly::holdMkdir.load()) {
    tessaly::mkdirHeld = true;
    timespec wait{0, 300 * 1000 * 1000};
    ::nanosleep(&wait, nullptr);
  }
  return static_cast<int>(::syscall(SYS_mkdir, path, mode));
}

namespace tessaly {
namespace {

// The main thread changes the component, as type 0 and type 33 do, while an
// object thread's crash is writing its dump.
void crashWhileThePathChanges(const fs::path& dir) {
  host_state().dumpPath = dir.string();
  host_state().componentPath = "/opt/addins/lib0.so";
  InstallCrashHandler(true);
  std::ofstream(pidFile(dir)) << ::getpid();
  holdMkdir = true;
  std::thread([] {
    InstallThreadCrashStack();
    nullWrite();
  }).detach();
  while (!mkdirHeld.load()) std::this_thread::yield();
  for (int i = 1; i <= 4; ++i) {
    host_state().componentPath = "/opt/addins/lib" + std::to_string(i) + ".so";
    UpdateCrashDumpPath();
  }
  for (;;) ::pause();
}

// The dump keeps the name it had when the crash began: later updates never
// rewrite the path the crash is reading.
TEST_F(CrashDump, PathUpdatesDuringACrashLeaveItsPathAlone) {
  EXPECT_EXIT(crashWhileThePathChanges(dir_), ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(dumpNames(),
            std::vector<std::string>{"tessaly_crash_tests_" + childPid() + "_lib0.mdmp"});
}

void crashWithDataSegments(const fs::path& dir) {
  ::setenv("TESSALY_DUMP_DATA_SEGMENTS", "1", 1);
  host_state().dumpPath = dir.string();
  host_state().componentPath.clear();
  InstallCrashHandler(true);
  std::ofstream(pidFile(dir)) << ::getpid();
  std::abort();
}

TEST_F(CrashDump, DataSegmentsOnlyWhenAskedFor) {
  EXPECT_EXIT(crashWithDataSegments(dir_), ::testing::ExitedWithCode(1), "");
  // Without a component the name ends in the underscore.
  const Dump d = readDump(dir_ / ("tessaly_crash_tests_" + childPid() + "_.mdmp"));
  ASSERT_TRUE(d.valid);
  EXPECT_EQ(d.flags, 1u);
  std::size_t segments = 0;
  for (std::uint32_t k : d.kinds) segments += k == kDumpStreamDataSegment;
  EXPECT_GT(segments, 0u);
}

// The file size limit stands in for a disk that fills during the dump.
void crashOnAFullDisk(const fs::path& dir) {
  host_state().dumpPath = dir.string();
  host_state().componentPath = "calc";
  InstallCrashHandler(true);
  std::ofstream(pidFile(dir)) << ::getpid();
  ::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{2048, 2048};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  nullWrite();
}

TEST_F(CrashDump, ADumpCutShortIsRemovedAndSaid) {
  EXPECT_EXIT(crashOnAFullDisk(dir_), ::testing::ExitedWithCode(1),
              "tessaly: the crash dump .*_calc\\.mdmp could not be written: File too large\n");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"child.pid"});
}

TEST(CrashDumpPath, NamedAfterProgramProcessAndComponent) {
  const std::string pid = std::to_string(::getpid());
  const std::string cwd = fs::current_path().string();
  struct Case {
    const char* dumpPath;
    const char* componentPath;
    std::string expected;
  } cases[] = {
      {"/var/dumps", "/opt/addins/calc.so", "/var/dumps/tessaly_crash_tests_" + pid + "_calc.mdmp"},
      {"/var/dumps/", "", "/var/dumps/tessaly_crash_tests_" + pid + "_.mdmp"},
      {"rel/d", "lib.v2.so", cwd + "/rel/d/tessaly_crash_tests_" + pid + "_lib.v2.mdmp"},
      {"", "/a/b", cwd + "/tessaly_crash_tests_" + pid + "_b.mdmp"},
  };
  for (const Case& c : cases) {
    host_state().dumpPath = c.dumpPath;
    host_state().componentPath = c.componentPath;
    UpdateCrashDumpPath();
    EXPECT_EQ(CrashDumpPath(), c.expected) << c.dumpPath;
  }

  // A long component name is cut at its end so that the file name, ".mdmp"
  // included, stays within the system's 255 bytes; a two-byte character is
  // never cut in half.
  const std::string full = "tessaly_crash_tests_" + pid + "_";
  for (const std::string& stem : {std::string(240, 'c'), std::string(250, 'c'), [] {
         std::string s;
         for (int i = 0; i < 130; ++i) s += "\u00e9";
         return s;
       }()}) {
    host_state().dumpPath = "/var/dumps";
    host_state().componentPath = "/opt/" + stem + ".so";
    UpdateCrashDumpPath();
    const std::string path = CrashDumpPath();
    ASSERT_EQ(path.rfind("/var/dumps/", 0), 0u) << path;
    const std::string file = path.substr(std::strlen("/var/dumps/"));
    ASSERT_GE(file.size(), 254u) << file;
    ASSERT_LE(file.size(), 255u) << file;
    const std::string name = file.substr(0, file.size() - 5);
    EXPECT_EQ(file.substr(name.size()), ".mdmp");
    EXPECT_EQ((full + stem).substr(0, name.size()), name);
    // Whole characters only: the name ends on a "c" or on a whole two-byte one.
    EXPECT_TRUE(name.back() == 'c' || name.substr(name.size() - 2) == "\u00e9") << name;
  }
  host_state().dumpPath.clear();
  host_state().componentPath.clear();
}

void crashWithALongComponentName(const fs::path& dir) {
  host_state().dumpPath = dir.string();
  host_state().componentPath = "/opt/addins/" + std::string(240, 'c') + ".so";
  InstallCrashHandler(true);
  std::ofstream(pidFile(dir)) << ::getpid();
  nullWrite();
}

TEST_F(CrashDump, ALongComponentNameStillGetsItsDump) {
  EXPECT_EXIT(crashWithALongComponentName(dir_), ::testing::ExitedWithCode(1), "");
  const std::vector<std::string> names = dumpNames();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].rfind("tessaly_crash_tests_" + childPid() + "_ccc", 0), 0u) << names[0];
  EXPECT_TRUE(readDump(dir_ / names[0]).valid);
}

}  // namespace
}  // namespace tessaly
