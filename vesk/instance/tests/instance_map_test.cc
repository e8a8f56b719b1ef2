/*
 * Exercises the instance maps both through the typed lookups and through find_or_create()
 * directly. Small types with static key texts stand for instances: one is slow to build, one looks
 * up another while being built, and one counts its destructions. Tests on a local map see creation
 * and destruction order in isolation, while the typed lookups share the process map or the calling
 * thread's map. Instances in the process map outlive the test that made them.
 */
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vesk/instance/ordered_unique_instance_map.h"
#include "vesk/instance/unique_instance.h"

namespace vesk {
namespace {

std::atomic<int> g_slow_constructions{0};

struct SlowSingleton {
  static constexpr const char* kInstanceKeyPrefix = "TEST_";
  static constexpr const char* kInstanceTypeName = "SlowSingleton";
  SlowSingleton() {
    ++g_slow_constructions;
    // Stretches the first construction so that the other threads are likely to ask while it is
    // still running.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
};

struct Inner {
  static constexpr const char* kInstanceKeyPrefix = "";
  static constexpr const char* kInstanceTypeName = "Inner";
  int value = 7;
};

// Its constructor looks up another instance while the map's lock is held.
struct Outer {
  static constexpr const char* kInstanceKeyPrefix = "";
  static constexpr const char* kInstanceTypeName = "Outer";
  Outer() : inner(&get_unique_instance<Inner>()) {}
  Inner* inner;
};

struct PerThread {
  static constexpr const char* kInstanceKeyPrefix = "";
  static constexpr const char* kInstanceTypeName = "PerThread";
  int uses = 0;
};

TEST(InstanceMap, ConcurrentFirstRequestsConstructOnce) {
  std::vector<std::thread> threads;
  std::vector<SlowSingleton*> seen(4);
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&seen, i] { seen[i] = &get_unique_instance<SlowSingleton>(); });
  for (auto& t : threads) t.join();
  // The counter is not reset, and need not be: the instance is process-wide, so one construction
  // is right for the whole run.
  EXPECT_EQ(g_slow_constructions.load(), 1);
  for (auto* p : seen) EXPECT_EQ(p, seen[0]);
}

TEST(InstanceMap, ConstructorMayLookUpFurtherInstances) {
  // Building Outer requests Inner on the same thread, which would wait for itself if the lock
  // could not be taken again.
  Outer& outer = get_unique_instance<Outer>();
  EXPECT_EQ(outer.inner, &get_unique_instance<Inner>());
  EXPECT_EQ(outer.inner->value, 7);
}

TEST(InstanceMap, DestroysInReverseCreationOrder) {
  // Static, so that the lambdas below can reach it without a capture.
  static std::vector<std::string> order;
  order.clear();
  {
    OrderedUniqueInstanceMap map;
    auto make = []() -> void* { return nullptr; };
    map.find_or_create("A", make, [](void*) { order.push_back("A"); }, true);
    map.find_or_create("B", make, [](void*) { order.push_back("B"); }, true);
    // "A" already has an entry, so this call's destroy function is dropped and "A" keeps its first
    // place: destruction gives B, A and no "again".
    map.find_or_create("A", make, [](void*) { order.push_back("again"); }, true);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"B", "A"}));
}

TEST(InstanceMap, CreateFailureLeavesNoEntry) {
  OrderedUniqueInstanceMap map;
  auto fail = []() -> void* { throw std::runtime_error("no"); };
  auto destroy = [](void*) {};
  EXPECT_THROW(map.find_or_create("K", fail, destroy, true), std::runtime_error);
  static int made = 0;
  auto make = []() -> void* { return &++made; };
  // The same key must run its create function again after the throw; made going from 0 to 1 shows
  // that it ran exactly once.
  EXPECT_EQ(map.find_or_create("K", make, destroy, true), &made);
  EXPECT_EQ(made, 1);
}

TEST(InstanceMap, ExportsReturnOneProcessOwnerAndOnePerThread) {
  InstanceMapOwner* process = vesk_get_unique_instance_map_korvel();
  EXPECT_EQ(process, vesk_get_unique_instance_map_korvel());
  ASSERT_TRUE(*process);
  InstanceMapOwner* mine = vesk_get_unique_tls_instance_map_korvel();
  EXPECT_EQ(mine, vesk_get_unique_tls_instance_map_korvel());
  OrderedUniqueInstanceMap* other_map = nullptr;
  InstanceMapOwner* other_process = nullptr;
  // The other thread's map is gone after join(), so other_map is only compared, not dereferenced.
  // This thread's map is alive throughout, so the two addresses cannot coincide by reuse.
  std::thread([&] {
    other_map = vesk_get_unique_tls_instance_map_korvel()->get();
    other_process = vesk_get_unique_instance_map_korvel();
  }).join();
  EXPECT_NE(other_map, mine->get());
  EXPECT_EQ(other_process, process);
}

TEST(InstanceMap, ThreadInstancesAreSeparate) {
  PerThread& mine = get_tls_instance<PerThread>();
  mine.uses = 5;
  EXPECT_EQ(&get_tls_instance<PerThread>(), &mine);
  // Starts at -1, so that the expected 0 can only come from the new thread's own fresh instance,
  // not from the 5 set here.
  int other_uses = -1;
  std::thread([&] { other_uses = get_tls_instance<PerThread>().uses; }).join();
  EXPECT_EQ(other_uses, 0);
}

std::atomic<int> g_thread_instances_destroyed{0};
struct Counted {
  static constexpr const char* kInstanceKeyPrefix = "TEST_";
  static constexpr const char* kInstanceTypeName = "Counted";
  ~Counted() { ++g_thread_instances_destroyed; }
};

TEST(InstanceMap, AThreadsInstancesGoWhenTheThreadEnds) {
  constexpr int kThreads = 3;
  // join() returns after the thread's thread_local objects are destroyed, so the count is final
  // when it is read.
  for (int i = 0; i < kThreads; ++i) std::thread([] { get_tls_instance<Counted>(); }).join();
  EXPECT_EQ(g_thread_instances_destroyed.load(), kThreads);
}

}  // namespace
}  // namespace vesk
