// The reserve that lets a library which cannot unwind finish its work when
// the heap runs short, driven by the allocation-failure seam.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <new>

#include "platform/reserve/memory_reserve_scope.h"
#include "sonaro/core/tests/allocation_failure/allocation_failure.h"

namespace reserve {
namespace {

using sonaro::testing::fail_allocation;
using sonaro::testing::failed_allocations;

int previous_handler_calls = 0;
void previous_handler() {
  ++previous_handler_calls;
  throw std::bad_alloc();
}

// A call of operator new, not a new-expression, so that it is never elided.
void allocate_and_free() { ::operator delete(::operator new(16)); }

// Spends the reserve held now, as a shortage inside a scope does.
void spend_reserve() {
  const MemoryReserveScope scope;
  fail_allocation(1);
  allocate_and_free();
  ASSERT_TRUE(scope.spent());
}

std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

TEST(MemoryReserve, AShortageInsideAScopeIsMetAndTheScopeSaysSo) {
  const std::uint64_t failed = failed_allocations();
  {
    const MemoryReserveScope scope;
    EXPECT_FALSE(scope.spent());
    fail_allocation(1);
    EXPECT_NO_THROW(allocate_and_free());  // would throw without the reserve
    fail_allocation(0);
    EXPECT_EQ(failed_allocations(), failed + 1);
    EXPECT_TRUE(scope.spent());
  }
  const MemoryReserveScope next;  // takes the reserve again
  EXPECT_FALSE(next.spent());
  fail_allocation(1);
  EXPECT_NO_THROW(allocate_and_free());
  fail_allocation(0);
  EXPECT_TRUE(next.spent());
}

TEST(MemoryReserve, ASecondShortageFallsThroughToThePreviousHandlerRestoredAfterTheLastScope) {
  for (const std::new_handler previous : {&previous_handler, static_cast<std::new_handler>(nullptr)}) {
    SCOPED_TRACE(previous != nullptr ? "with a previous handler" : "without one");
    previous_handler_calls = 0;
    std::set_new_handler(previous);
    {
      const MemoryReserveScope outer;
      {
        const MemoryReserveScope inner;
        fail_allocation(1);
        EXPECT_NO_THROW(allocate_and_free());
        EXPECT_TRUE(inner.spent());
      }
      EXPECT_TRUE(outer.spent());
      fail_allocation(1);
      EXPECT_THROW(allocate_and_free(), std::bad_alloc);
      fail_allocation(0);
      EXPECT_EQ(previous_handler_calls, previous != nullptr ? 1 : 0);
    }
    EXPECT_EQ(std::get_new_handler(), previous);
  }
  std::set_new_handler(nullptr);
}

TEST(MemoryReserve, AReserveTakenAgainCostsNoResidentMemory) {
  spend_reserve();
  const std::size_t before = resident_bytes();
  const MemoryReserveScope scope;
  EXPECT_LT(resident_bytes() - before, MemoryReserveScope::kBytes / 8);
}

}  // namespace
}  // namespace reserve
