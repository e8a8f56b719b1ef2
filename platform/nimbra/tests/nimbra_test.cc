#include "platform/nimbra/nimbra.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <thread>
#include <vector>

#ifdef SONARO_SANITIZED
// The sanitizer runtimes refuse impossible sizes outright unless told to
// answer null; environment options given to the run still take precedence.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}
extern "C" __attribute__((visibility("default"), used)) const char* __tsan_default_options() {
  return "allocator_may_return_null=1";
}
#endif

namespace {

TEST(Nimbra, CountsLiveBlocksAndBytes) {
  const std::int64_t live = nimbra_live_allocations();
  const std::uint64_t bytes = nimbra_allocated_bytes();
  const std::uint64_t freed = nimbra_sized_freed_bytes();

  void* a = nimbra_new(18);
  void* b = nimbra_new_nothrow(34);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  std::memset(a, 0xAB, 18);  // the whole requested size is usable
  std::memset(b, 0xCD, 34);
  EXPECT_EQ(nimbra_live_allocations(), live + 2);
  EXPECT_EQ(nimbra_allocated_bytes(), bytes + 52);

  nimbra_delete_size(a, 18);
  EXPECT_EQ(nimbra_live_allocations(), live + 1);
  EXPECT_EQ(nimbra_sized_freed_bytes(), freed + 18);
  nimbra_delete(b);
  EXPECT_EQ(nimbra_live_allocations(), live);
  EXPECT_EQ(nimbra_sized_freed_bytes(), freed + 18);
}

TEST(Nimbra, NullIsIgnoredByBothDeletes) {
  const std::int64_t live = nimbra_live_allocations();
  const std::uint64_t freed = nimbra_sized_freed_bytes();
  nimbra_delete(nullptr);
  nimbra_delete_size(nullptr, 40);
  EXPECT_EQ(nimbra_live_allocations(), live);
  EXPECT_EQ(nimbra_sized_freed_bytes(), freed);
}

TEST(Nimbra, ZeroSizeGivesADistinctBlock) {
  void* a = nimbra_new(0);
  void* b = nimbra_new(0);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(a, b);
  nimbra_delete(a);
  nimbra_delete(b);
}

TEST(Nimbra, ImpossibleSizeFailsWithoutCounting) {
  const std::int64_t live = nimbra_live_allocations();
  const std::size_t huge = std::numeric_limits<std::size_t>::max() - 64;
  EXPECT_EQ(nimbra_new_nothrow(huge), nullptr);
  EXPECT_THROW(nimbra_new(huge), std::bad_alloc);
  EXPECT_EQ(nimbra_live_allocations(), live);
}

TEST(Nimbra, BlocksAreMallocCompatible) {
  // A host that does not route through nimbra frees a component's blocks
  // with the C runtime (the sanitizers check the pairing); the count then
  // stays one too high, which is why tests compare differences only.
  void* block = nimbra_new(64);
  std::free(block);
  void* foreign = std::malloc(16);
  nimbra_delete(foreign);
}

TEST(Nimbra, CountersStayExactUnderConcurrentUse) {
  const std::int64_t live = nimbra_live_allocations();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 2000; ++i) nimbra_delete_size(nimbra_new(8 + i % 32), 8 + i % 32);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(nimbra_live_allocations(), live);
}

}  // namespace
