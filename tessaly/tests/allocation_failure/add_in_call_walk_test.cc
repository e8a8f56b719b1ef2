// The host loads the full test add-in and serves one call while one chosen
// allocation of its process fails: the host is a child of its own per
// point, driven over its pipes by the fake platform in this process. Each
// message must get its answer or its refusal, the host must never crash,
// terminate or abort, and the same again once the failure is spent must
// succeed whole.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "sonaro/core/tests/allocation_failure/allocation_failure.h"
#include "tessaly/host_main.h"
#include "tessaly/tests/fake_platform.h"

namespace tessaly {
namespace {

using nlohmann::json;
using sonaro::testing::allocations_asked;
using sonaro::testing::fail_allocation;
using sonaro::testing::failed_allocations;
using testing::FakePlatform;
using testing::PeerConnection;
using namespace std::chrono_literals;

constexpr std::uint64_t kPipeNumber = 23;
// The sample: every other point of the faulted session (the host's start,
// the handshake, loading the add-in, describing it and one call: about 810
// under ASan), from the first; about 405 host runs. WALK_FIRST=n starts at
// point n, to read one point's story.
constexpr std::uint64_t kStride = 2;

// Shared with the host's child: its allocations so far and the failures
// injected, kept up to date by a watcher thread of the child, which also
// disarms the failure when asked, so the session after the faulted one
// runs with memory back whatever the point.
struct ChildCounts {
  std::atomic<std::uint64_t> asked;
  std::atomic<std::uint64_t> failed;
  std::atomic<bool> disarm;
  std::atomic<bool> disarmed;
};

// The child's allocations and failures once it has disarmed its failure.
std::pair<std::uint64_t, std::uint64_t> Disarm(ChildCounts& counts) {
  counts.disarm = true;
  for (int i = 0; i < 1000 && !counts.disarmed; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(counts.disarmed);
  return {counts.asked.load(), counts.failed.load()};
}

class Session {
 public:
  explicit Session(FakePlatform& platform) : platform_(platform) {}

  // Handshake, then objects created and called; each object's answers must
  // be the plain ones or its refusals. With `whole`, no refusal is allowed.
  // False when the host went before the handshake, its pipe closed.
  bool Run(int objects, bool whole, const std::string& where) {
    const std::optional<json> hello = Ask(control_, {{"type", 0}, {"version", "8.3"},
                                                     {"AppInfo", {{"AppType", 1}, {"path", FULL_ADDIN_PATH}}}});
    if (!hello) {
      EXPECT_FALSE(whole) << where << ": no handshake";
      EXPECT_TRUE(control_.WaitClosed(5s)) << where << ": no handshake, the pipe is open";
      return false;
    }
    if (whole || (*hello)["result"] == true)
      EXPECT_EQ(*hello, json({{"type", 1}, {"result", true}})) << where;
    else
      EXPECT_EQ(*hello, json({{"type", 1}, {"result", false}})) << where;
    for (int i = 0; i < objects; ++i) CreateAndCall(whole, where + ", object " + std::to_string(i));
    return true;
  }

  PeerConnection& control() { return control_; }
  // False when the host ended before it connected.
  bool Accept(pid_t host) {
    for (int i = 0; i < 250; ++i) {
      control_ = platform_.Accept("ctl", 20ms);
      if (control_.valid()) return true;
      siginfo_t info{};
      if (waitid(P_PID, host, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == host) return false;
    }
    return false;
  }

  // Releases every object still served and stops the host.
  void Stop() {
    for (PeerConnection& data : objects_) {
      if (Send(data, {{"type", 10}})) (void)data.ReadMessage(2s);
      data.Close();
    }
    for (PeerConnection& cb : callbacks_) cb.Close();
    for (int i = 0; i < 200; ++i) {
      const std::optional<json> count = Ask(control_, {{"type", 35}});
      if (!count || (*count)["count"] == 0) break;
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(Send(control_, {{"type", 12}}));
  }

 private:
  // False when the host's end is gone.
  static bool Send(PeerConnection& pipe, const json& message) {
    try {
      pipe.SendMessage(message);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }
  static std::optional<json> Ask(PeerConnection& pipe, const json& request) {
    if (!Send(pipe, request)) return std::nullopt;
    return pipe.ReadMessage(5s);
  }

  void CreateAndCall(bool whole, const std::string& where) {
    const std::string name = "obj" + std::to_string(next_++);
    platform_.Listen(name);
    platform_.Listen(name + "cb");
    Send(control_, {{"type", 4}, {"cls_name", "Full"}, {"name", "x"}, {"locale", "de_DE"},
                          {"langCode", "de"}, {"channel", name}, {"channelCB", name + "cb"},
                          {"addntype", 2}});
    // Served in order: once the count comes, the data pipe is connected or
    // the object dropped.
    const std::optional<json> count = Ask(control_, {{"type", 35}});
    ASSERT_TRUE(count) << where;
    PeerConnection data = platform_.Accept(name, whole ? 5s : 200ms);
    if (!data.valid()) {
      EXPECT_FALSE(whole) << where << ": the object was dropped";
      return;
    }
    const std::optional<json> described = data.ReadMessage(5s);
    if (!described) {
      // The object went with its thread: its pipe closed, nothing half-said.
      EXPECT_FALSE(whole) << where << ": no description";
      EXPECT_TRUE(data.WaitClosed(5s)) << where;
      return;
    }
    if (!described->contains("cls_id")) {
      // The add-in did not load.
      EXPECT_FALSE(whole) << where << ": " << *described;
      EXPECT_EQ(*described, json({{"type", 5}, {"retVal", false}})) << where;
      return;
    }
    if ((*described)["type"] == 5) {
      EXPECT_EQ((*described)["AddnInfo"]["nMethods"], 7) << where;
    } else {
      // Loaded, but its description refused.
      EXPECT_FALSE(whole) << where << ": " << *described;
      EXPECT_EQ((*described)["type"], 11) << where << ": " << *described;
    }
    const json id = (*described)["cls_id"];
    PeerConnection callbacks = platform_.Accept(name + "cb", whole ? 5s : 200ms);
    EXPECT_TRUE(callbacks.valid() || !whole) << where;

    const std::optional<json> reply = Ask(data, {{"type", 2}, {"metNumber", 0}, {"params", {4, 5}}});
    ASSERT_TRUE(reply || !whole) << where << ": the call got no answer";
    const json answer = {{"type", 3}, {"cls_id", id}, {"metNumber", 0}, {"hasRetVal", true},
                         {"result", true}, {"params", {4, 5}}, {"retVal", 9}};
    if (whole || !reply || (*reply)["type"] == 3) {
      if (reply) EXPECT_EQ(*reply, answer) << where;
      else EXPECT_TRUE(data.WaitClosed(5s)) << where << ": the call got no answer, the pipe is open";
    } else {
      EXPECT_EQ((*reply)["type"], 11) << where << ": " << *reply;
      EXPECT_EQ((*reply)["cls_id"], id) << where;
      EXPECT_TRUE((*reply)["error_descr"].is_string()) << where;
    }
    objects_.push_back(std::move(data));
    if (callbacks.valid()) callbacks_.push_back(std::move(callbacks));
  }

  FakePlatform& platform_;
  PeerConnection control_;
  std::vector<PeerConnection> objects_, callbacks_;
  int next_ = 0;
};

constexpr const char* kChildStderr = "walk-host-stderr.txt";

std::string ChildStderr() {
  std::ifstream in(kChildStderr);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Under ASan a thread's start asks the C library for its attributes, which
// allocate: failing that allocation stops the sanitizer's runtime itself, a
// path a plain build does not have.
bool SanitizerStoppedAtAThreadStart(const std::string& stderr_text) {
  return stderr_text.find("AddressSanitizer: CHECK failed") != std::string::npos &&
         stderr_text.find("pthread_getattr_np") != std::string::npos;
}

// The host in a child of its own, its nth allocation from the start made to
// fail (0: none), driven through a session with the fault, then through one
// with memory back. `faulted` gets the allocations the child had asked for
// and the failures injected by the end of the first session.
int HostedRun(std::uint64_t nth, ChildCounts& counts, std::pair<std::uint64_t, std::uint64_t>& faulted,
              bool& served, const std::string& where) {
  served = true;
  const std::filesystem::path pipes = std::filesystem::current_path() / "walk-pipes";
  ::setenv("VESK_PIPE_DIR", pipes.c_str(), 1);
  FakePlatform platform(pipes.string(), kPipeNumber);
  platform.Listen("ctl");
  counts.asked = counts.failed = 0;
  counts.disarm = counts.disarmed = false;
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    const int err = ::open(kChildStderr, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err < 0 || ::dup2(err, 2) < 0) _exit(3);
    std::string program = "tessaly32", pipe = "ctl", number = std::to_string(kPipeNumber);
    char* argv[] = {program.data(), pipe.data(), number.data(), nullptr};
    std::uint64_t start = 0;
    std::atomic<bool> running{false}, started{false};
    // Running before the count begins; it allocates nothing after.
    std::thread([&counts, &start, &running, &started] {
      running = true;
      while (!started) std::this_thread::sleep_for(1ms);
      for (;;) {
        if (counts.disarm && !counts.disarmed) {
          fail_allocation(0);
          counts.disarmed = true;
        }
        counts.asked = allocations_asked() - start;
        counts.failed = failed_allocations();
        std::this_thread::sleep_for(1ms);
      }
    }).detach();
    while (!running) std::this_thread::sleep_for(1ms);
    start = allocations_asked();
    fail_allocation(nth);
    started = true;
    const int rc = HostMain(3, argv);
    counts.failed = failed_allocations();
    _exit(rc);
  }
  {
    Session session(platform);
    // Each session creates one object and calls it once.
    if (session.Accept(child) && session.Run(1, nth == 0, where)) {
      faulted = Disarm(counts);
      session.Run(1, true, where + ", after the failure");
      session.Stop();
    } else {
      // A host that cannot start, or cannot read its first message, says so
      // on standard error and exits.
      EXPECT_NE(nth, 0u) << where << ": the host did not start";
      served = false;
    }
  }
  int status = 0;
  for (int i = 0; i < 500 && waitpid(child, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(10ms);
  if (waitpid(child, &status, WNOHANG) == 0) {
    ::kill(child, SIGKILL);
    waitpid(child, &status, 0);
    ADD_FAILURE() << where << ": the host did not stop";
  }
  if (!served) faulted = {counts.asked.load(), counts.failed.load()};
  return status;
}

TEST(AddInCallAllocationFailure, EachPointOfALoadAndACallIsAnsweredAndTheNextCallWorks) {
  void* shared = mmap(nullptr, sizeof(ChildCounts), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  auto* counts = new (shared) ChildCounts{};
  std::pair<std::uint64_t, std::uint64_t> faulted;
  bool served = false;
  const int plain = HostedRun(0, *counts, faulted, served, "no failure");
  ASSERT_TRUE(WIFEXITED(plain) && WEXITSTATUS(plain) == 0 && served) << "status " << plain;
  const std::uint64_t points = faulted.first;
  ASSERT_GT(points, 100u);
  std::uint64_t hit = 0, runs = 0, sanitizer_stops = 0;
  const char* first = std::getenv("WALK_FIRST");
  for (std::uint64_t nth = first ? std::stoull(first) : 1; nth <= points; nth += kStride, ++runs) {
    const std::string where = "point " + std::to_string(nth) + " of " + std::to_string(points);
    // The session's findings count only for a host the sanitizer let run.
    ::testing::TestPartResultArray findings;
    int status = 0;
    {
      const ::testing::ScopedFakeTestPartResultReporter keep(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &findings);
      status = HostedRun(nth, *counts, faulted, served, where);
    }
    const std::string stderr_text = ChildStderr();
    if (SanitizerStoppedAtAThreadStart(stderr_text)) {
      ++sanitizer_stops;
      continue;
    }
    for (int i = 0; i < findings.size(); ++i) {
      const ::testing::TestPartResult& finding = findings.GetTestPartResult(i);
      ADD_FAILURE_AT(finding.file_name() ? finding.file_name() : "?", finding.line_number()) << finding.message();
    }
    EXPECT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || (!served && WEXITSTATUS(status) == 1)))
        << where << ": status " << status
        << (WIFSIGNALED(status) ? ", signal " + std::to_string(WTERMSIG(status)) : std::string())
        << "\n" << stderr_text;
    hit += faulted.second;
    if (HasFailure()) {  // one point's story is enough to read
      std::fprintf(stderr, "The host's standard error at %s:\n%s", where.c_str(), stderr_text.c_str());
      break;
    }
  }
  // The sample lands on the session's allocations, not past them.
  EXPECT_GT(hit, runs * 9 / 10) << hit << " of " << runs << " runs had their failure";
  EXPECT_LE(sanitizer_stops, runs / 20) << "points that stopped the sanitizer rather than the host";
  munmap(shared, sizeof(ChildCounts));
}

}  // namespace
}  // namespace tessaly
