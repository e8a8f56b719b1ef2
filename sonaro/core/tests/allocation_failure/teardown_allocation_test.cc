// What a recogniser's release runs (its destructors, noexcept) asks for no
// memory: an allocation failing there would end the process.
#include <gtest/gtest.h>

#include <cstdint>
#include <latch>

#include "sonaro/core/tests/allocation_failure/allocation_failure.h"
#include "sonaro/core/thread_pool.h"

namespace sonaro {
namespace {

using sonaro::testing::allocations_asked;

TEST(TeardownAllocations, StoppingAPoolAndDroppingATasksJobsAllocateNothing) {
  thread_pool_t pool(2);
  // Both threads running (a thread's start allocates), each job waiting for
  // the other's.
  std::latch both(2);
  auto a = pool.enqueue([&] { return both.arrive_and_wait(), ASR_OK; }, 1);
  auto b = pool.enqueue([&] { return both.arrive_and_wait(), ASR_OK; }, 2);
  a.get();
  b.get();
  const std::uint64_t before = allocations_asked();
  pool.drop_jobs(7);
  pool.stop();
  pool.drop_jobs(7);
  EXPECT_EQ(allocations_asked(), before);
}

}  // namespace
}  // namespace sonaro
