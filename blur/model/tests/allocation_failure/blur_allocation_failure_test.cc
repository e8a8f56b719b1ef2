// Every allocation of a handle's life (blur_init, one frame, blur_fini) made
// to fail in turn: each failure must give its call's documented null, leave
// no memory behind beyond what a plain handle's life keeps, and the next
// handle must blur the frame exactly as before.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xnnpack.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "blur/blur_api.h"
#include "sonaro/core/tests/allocation_failure/allocation_failure.h"

namespace {

// What XNNPACK's one-time set-up spanned in this process: its allocation
// points and its answer.
struct XnnpackSetUp {
  std::uint64_t calls = 0;
  std::uint64_t first_point = 0;  // allocations asked before it began
  std::uint64_t points = 0;
  xnn_status status = xnn_status_success;
};
XnnpackSetUp xnnpack_set_up;

using XnnInitialize = xnn_status (*)(const xnn_allocator*);
const auto real_xnn_initialize = reinterpret_cast<XnnInitialize>(dlsym(RTLD_NEXT, "xnn_initialize"));

}  // namespace

// The blur library's call of XNNPACK's set-up lands here first (a program's
// definition comes before a library's), only to be watched.
extern "C" xnn_status xnn_initialize(const xnn_allocator* allocator) {
  ++xnnpack_set_up.calls;
  xnnpack_set_up.first_point = sonaro::testing::allocations_asked();
  xnnpack_set_up.status = real_xnn_initialize(allocator);
  xnnpack_set_up.points = sonaro::testing::allocations_asked() - xnnpack_set_up.first_point;
  return xnnpack_set_up.status;
}

namespace {

using sonaro::testing::allocations_asked;
using sonaro::testing::fail_allocation;
using sonaro::testing::failed_allocations;
using sonaro::testing::heap_bytes_in_use;

constexpr int kWidth = 96, kHeight = 72;
// Heap a failed life and its retry may keep beyond what two plain lives keep.
constexpr std::size_t kLeakSlack = 4096;

std::vector<std::uint8_t> TestFrame() {
  std::vector<std::uint8_t> f(std::size_t{kWidth} * kHeight * 3);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      std::uint8_t* p = f.data() + (std::size_t{static_cast<unsigned>(y)} * kWidth + x) * 3;
      const bool disc = (x - kWidth / 2) * (x - kWidth / 2) + (y - kHeight / 2) * (y - kHeight / 2) < 24 * 24;
      p[0] = static_cast<std::uint8_t>(disc ? 200 : x * 255 / kWidth);
      p[1] = static_cast<std::uint8_t>(disc ? 170 : y * 255 / kHeight);
      p[2] = static_cast<std::uint8_t>(disc ? 150 : (x ^ y) & 0x3f);
    }
  }
  return f;
}

enum class Outcome { kBlurred, kNoHandle, kNoBuffer, kNoFrame };

// A handle made, one frame blurred into `result` (of the frame's size: the
// walk's own allocations stay outside), the handle destroyed.
Outcome LiveOnce(const std::vector<std::uint8_t>& frame, std::vector<std::uint8_t>& result) {
  std::fill(result.begin(), result.end(), 0);
  void* handle = blur_init();
  if (handle == nullptr) return Outcome::kNoHandle;
  Outcome outcome = Outcome::kNoBuffer;
  if (std::uint8_t* in = blur_get_buffer(handle, kWidth, kHeight)) {
    std::copy(frame.begin(), frame.end(), in);
    const std::uint8_t* out = blur_process(handle);
    outcome = out == nullptr ? Outcome::kNoFrame : Outcome::kBlurred;
    if (out != nullptr) std::copy(out, out + frame.size(), result.begin());
  }
  blur_fini(handle);
  return outcome;
}

// blur_init's points, thousands, are sampled every kInitStride-th (a prime,
// out of step with its repeated per-tensor and per-node work); the frame's
// and blur_fini's, a few dozen, are walked every one.
constexpr std::uint64_t kInitStride = 7;

// The first blur_init of a process also sets up XNNPACK (and the processor
// survey under it), once: each of its points is made to fail in a child of
// its own, sampled every kFirstStride-th. The failed call gives null or a
// handle that blurs as a plain one does; a second blur_init then gives a
// handle that blurs the same or, when the one-time set-up is what failed,
// null again; never a crash, never a frame from a quietly slower network.
constexpr std::uint64_t kFirstStride = 29;

bool Blurs(void* handle, const std::vector<std::uint8_t>& frame, const std::vector<std::uint8_t>& clean) {
  std::uint8_t* in = blur_get_buffer(handle, kWidth, kHeight);
  if (in == nullptr) return false;
  std::copy(frame.begin(), frame.end(), in);
  const std::uint8_t* out = blur_process(handle);
  return out != nullptr && std::equal(clean.begin(), clean.end(), out);
}

int FirstInitInChild(std::uint64_t nth, const std::vector<std::uint8_t>& frame,
                     const std::vector<std::uint8_t>& clean) {
  fail_allocation(nth);
  void* handle = blur_init();
  fail_allocation(0);
  const bool failed_cleanly = handle == nullptr || Blurs(handle, frame, clean);
  blur_fini(handle);
  void* retry = blur_init();
  const bool retried = retry != nullptr ? Blurs(retry, frame, clean) : handle == nullptr;
  blur_fini(retry);
  return failed_cleanly && retried ? 0 : 1;
}

// Runs first, before this process has set anything up: a child counts the
// points of a plain first blur_init and hands back its frame.
TEST(BlurAllocationFailure, AFirstInitFailingAtAnyPointGivesNullNeverACrash) {
  const std::vector<std::uint8_t> frame = TestFrame();
  std::vector<std::uint8_t> clean(frame.size());
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const pid_t counter = fork();
  ASSERT_GE(counter, 0);
  if (counter == 0) {
    const std::uint64_t start = allocations_asked();
    void* handle = blur_init();
    const std::uint64_t points = allocations_asked() - start;
    const bool ok = handle != nullptr && blur_get_buffer(handle, kWidth, kHeight) != nullptr;
    if (ok) std::copy(frame.begin(), frame.end(), blur_get_buffer(handle, kWidth, kHeight));
    const std::uint8_t* out = ok ? blur_process(handle) : nullptr;
    bool sent = out != nullptr && write(pipe_ends[1], &points, sizeof points) == sizeof points;
    sent = sent && write(pipe_ends[1], out, frame.size()) == static_cast<ssize_t>(frame.size());
    _exit(sent ? 0 : 1);
  }
  close(pipe_ends[1]);
  std::uint64_t points = 0;
  const bool received = read(pipe_ends[0], &points, sizeof points) == sizeof points &&
                        read(pipe_ends[0], clean.data(), clean.size()) == static_cast<ssize_t>(clean.size());
  close(pipe_ends[0]);
  int status = 0;
  ASSERT_EQ(waitpid(counter, &status, 0), counter);
  ASSERT_TRUE(received && WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::printf("%llu points of a first blur_init, every %llu-th made to fail\n",
              static_cast<unsigned long long>(points), static_cast<unsigned long long>(kFirstStride));
  int faults = 0;
  for (std::uint64_t nth = 1; nth <= points && faults < 10; nth += kFirstStride) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(FirstInitInChild(nth, frame, clean));
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const bool sound = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    EXPECT_TRUE(sound) << "point " << nth << ": status " << status;
    if (!sound) ++faults;
  }
}

// A child that fails the point `nth` of its first blur_init, its standard
// error sent to `error_fd`. Exits 0 when XNNPACK's set-up failed and every
// blur_init after it gave null, 2 when the set-up succeeded and the handle
// blurs or the call gave null, 1 otherwise.
int SetUpFailingInChild(std::uint64_t nth, int error_fd) {
  dup2(error_fd, 2);
  const std::vector<std::uint8_t> frame = TestFrame();
  fail_allocation(nth);
  void* handle = blur_init();
  fail_allocation(0);
  if (xnnpack_set_up.status == xnn_status_success) {
    const bool sound = handle == nullptr || blur_get_buffer(handle, kWidth, kHeight) != nullptr;
    blur_fini(handle);
    return sound ? 2 : 1;
  }
  void* retry = blur_init();
  const bool sound = handle == nullptr && retry == nullptr && xnnpack_set_up.calls == 1;
  blur_fini(retry);
  blur_fini(handle);
  return sound ? 0 : 1;
}

// XNNPACK sets itself up once per process, and a set-up that fails cannot
// be repeated: every point of it is made to fail in a child of its own,
// which must answer that blur_init and every later one with null and say
// why, never crash or run the network on slower kernels.
TEST(BlurAllocationFailure, XnnpackSetUpFailingMakesEveryInitOfTheProcessNull) {
  int counts[2];
  ASSERT_EQ(pipe(counts), 0);
  const pid_t counter = fork();
  ASSERT_GE(counter, 0);
  if (counter == 0) {
    const std::uint64_t start = allocations_asked();
    blur_fini(blur_init());
    const std::uint64_t window[2] = {xnnpack_set_up.first_point - start, xnnpack_set_up.points};
    _exit(xnnpack_set_up.calls == 1 && write(counts[1], window, sizeof window) == sizeof window ? 0 : 1);
  }
  close(counts[1]);
  std::uint64_t window[2] = {};
  const bool received = read(counts[0], window, sizeof window) == sizeof window;
  close(counts[0]);
  int status = 0;
  ASSERT_EQ(waitpid(counter, &status, 0), counter);
  ASSERT_TRUE(received && WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::printf("XNNPACK's set-up: %llu allocation points, from the %llu-th of a first blur_init\n",
              static_cast<unsigned long long>(window[1]), static_cast<unsigned long long>(window[0] + 1));
  int failed_set_ups = 0;
  for (std::uint64_t nth = window[0] + 1; nth <= window[0] + window[1]; ++nth) {
    int errors[2];
    ASSERT_EQ(pipe(errors), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(SetUpFailingInChild(nth, errors[1]));
    close(errors[1]);
    std::string said;
    char buffer[512];
    for (ssize_t got; (got = read(errors[0], buffer, sizeof buffer)) > 0;) said.append(buffer, got);
    close(errors[0]);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const int outcome = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    EXPECT_TRUE(outcome == 0 || outcome == 2) << "point " << nth << ": status " << status << ", said: " << said;
    if (outcome != 0) continue;
    ++failed_set_ups;
    std::size_t reasons = 0;
    for (std::size_t at = 0; (at = said.find("The fast backend cannot be set up.", at)) != std::string::npos; ++at) {
      ++reasons;
    }
    EXPECT_EQ(reasons, 2u) << "point " << nth << " said: " << said;
  }
  std::printf("%d of them made the set-up fail\n", failed_set_ups);
  EXPECT_GT(failed_set_ups, 0);
}

TEST(BlurAllocationFailure, EachPointOfAHandlesLifeFailsItsCallAndTheNextHandleBlurs) {
  const std::vector<std::uint8_t> frame = TestFrame();
  std::vector<std::uint8_t> clean(frame.size()), run(frame.size()), retry(frame.size());
  ASSERT_EQ(LiveOnce(frame, clean), Outcome::kBlurred);  // the model joined, XNNPACK set up once
  std::size_t plain_pair = 0;
  for (int pair = 0; pair < 3; ++pair) {
    const std::size_t before = heap_bytes_in_use();
    ASSERT_EQ(LiveOnce(frame, run), Outcome::kBlurred);
    ASSERT_EQ(LiveOnce(frame, run), Outcome::kBlurred);
    const std::size_t after = heap_bytes_in_use();
    plain_pair = std::max(plain_pair, after > before ? after - before : 0);
  }
  std::uint64_t start = allocations_asked();
  blur_fini(blur_init());
  const std::uint64_t init_points = allocations_asked() - start;
  start = allocations_asked();
  ASSERT_EQ(LiveOnce(frame, run), Outcome::kBlurred);
  ASSERT_EQ(run, clean);
  const std::uint64_t points = allocations_asked() - start;
  std::printf("%llu allocation points, %llu of them blur_init's, sampled every %llu-th\n",
              static_cast<unsigned long long>(points), static_cast<unsigned long long>(init_points),
              static_cast<unsigned long long>(kInitStride));

  int faults = 0;
  int refusals[4] = {};
  for (std::uint64_t nth = 1; nth <= points && faults < 40; nth += nth < init_points ? kInitStride : 1) {
    const std::size_t before = heap_bytes_in_use();
    const std::uint64_t failed = failed_allocations();
    fail_allocation(nth);
    const Outcome outcome = LiveOnce(frame, run);
    fail_allocation(0);
    // A frame that came out at all is the frame a plain handle gives.
    const bool documented = outcome == Outcome::kBlurred ? run == clean : failed_allocations() != failed;
    const Outcome retried = LiveOnce(frame, retry);
    const std::size_t after = heap_bytes_in_use();
    const std::size_t kept = after > before ? after - before : 0;
    const bool sound = documented && retry == clean && kept <= plain_pair + kLeakSlack;
    EXPECT_TRUE(sound) << "point " << nth << ": outcome " << static_cast<int>(outcome) << ", documented "
                       << documented << ", retry " << static_cast<int>(retried) << ", heap kept " << kept
                       << " bytes (two plain lives keep " << plain_pair << ")";
    if (!sound) ++faults;
    ++refusals[static_cast<int>(outcome)];
  }
  std::printf("blurred %d, no handle %d, no buffer %d, no frame %d\n", refusals[0], refusals[1], refusals[2],
              refusals[3]);
  EXPECT_GT(refusals[static_cast<int>(Outcome::kNoHandle)], 0);
  EXPECT_GT(refusals[static_cast<int>(Outcome::kNoFrame)], 0);
}

}  // namespace
