// Calls on several threads at once (synthesis into RE2 and OpenFst, the add-in
// host's messages) overlap their reserve scopes, and the new-handler in place
// before them must be in place after them.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/reserve/memory_reserve_scope.h"

namespace reserve {
namespace {

void handler_before() { throw std::bad_alloc(); }

TEST(MemoryReserveConcurrency, OverlappingScopesOnManyThreadsLeaveTheHandlerAsTheyFoundIt) {
  constexpr int kThreads = 4, kScopes = 2000;
  std::set_new_handler(handler_before);
  std::atomic<int> spent{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&spent] {
      for (int i = 0; i < kScopes; ++i) {
        const MemoryReserveScope scope;
        const std::string text(64, 'x');  // an allocation while the scope lives
        if (std::get_new_handler() == handler_before || scope.spent()) ++spent;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(spent.load(), 0);
  EXPECT_EQ(std::get_new_handler(), handler_before);
  std::set_new_handler(nullptr);
}

}  // namespace
}  // namespace reserve
