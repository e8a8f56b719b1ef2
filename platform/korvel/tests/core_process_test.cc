/*
 * Tests the reference-counted process data and the per-thread process context that points to it. A
 * context is built, given its module with construct and its data with init, after which the
 * current-process functions on that thread answer from it. Contexts nest like a stack, and the
 * count of the data shows which of them still hold a reference.
 */
#include "platform/korvel/core_process.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

std::uint32_t count_of(core::VORB_ProcessData* data) {
  return core::VORB_ProcessData::countOf(data)->load();
}

TEST(ProcessData, CountSitsBeforeTheObjectAndTheLastReleaseFrees) {
  // Only differences from this starting count are compared, since other code may hold blocks
  // already.
  const std::int64_t live = nimbra_live_allocations();
  core::VORB_ProcessData* data = core::VORB_ProcessData::create("host");
  EXPECT_EQ(nimbra_live_allocations(), live + 1);
  std::uint32_t word;
  // The count is the four bytes just before the object. Copying them out reads the raw layout
  // without going through countOf, so the two views check each other.
  std::memcpy(&word, reinterpret_cast<unsigned char*>(data) - 4, 4);
  EXPECT_EQ(word, 1u);
  EXPECT_EQ(data->applicationName(), "host");

  core::add_ref(data);
  EXPECT_EQ(count_of(data), 2u);
  core::release(data);
  EXPECT_EQ(count_of(data), 1u);
  EXPECT_EQ(nimbra_live_allocations(), live + 1);
  core::release(data);
  EXPECT_EQ(nimbra_live_allocations(), live);
  // Null is accepted by both calls and does nothing.
  core::release(nullptr);
  core::add_ref(nullptr);
}

TEST(ProcessData, RefsCountCopiesAndMoves) {
  auto owner = core::ProcessDataRef::adopt(core::VORB_ProcessData::create("refs"));
  core::VORB_ProcessData* data = owner.get();
  {
    core::ProcessDataRef copy(owner);
    core::ProcessDataRef moved(std::move(copy));
    EXPECT_EQ(copy.get(), nullptr);
    // The move took over the copy's reference without adding one, so only owner and moved count.
    EXPECT_EQ(count_of(data), 2u);
  }
  EXPECT_EQ(count_of(data), 1u);
}

TEST(Process, NoContextMeansNoProcess) {
  EXPECT_EQ(core::current_process(), nullptr);
  EXPECT_EQ(core::current_process_data(), nullptr);
}

TEST(Process, ContextIsCurrentOnItsThreadAndNests) {
  ModuleDescriptor module{};
  module.name = "probe";
  auto data = core::ProcessDataRef::adopt(core::VORB_ProcessData::create("outer"));
  auto other = core::ProcessDataRef::adopt(core::VORB_ProcessData::create("inner"));
  {
    core::Process outer(core::PoolType{6});
    EXPECT_EQ(outer.poolType(), core::PoolType{6});
    outer.construct(&module);
    outer.init(data.get());
    // One reference belongs to the test and one to the context, which took its own in init.
    EXPECT_EQ(count_of(data.get()), 2u);
    EXPECT_EQ(core::current_process(), outer.process());
    EXPECT_EQ(core::current_process()->module(), &module);
    EXPECT_EQ(core::current_process_data(), data.get());

    // Other threads have contexts of their own.
    std::thread([] { EXPECT_EQ(core::current_process_data(), nullptr); }).join();
    std::thread([&] {
      core::Process temporary(core::PoolType{6});
      temporary.construct(&module);
      temporary.init(data.get());
      EXPECT_EQ(core::current_process_data(), data.get());
    }).join();
    // The other thread's context ended before the join returned, so its reference is gone and the
    // count is back to 2.
    EXPECT_EQ(count_of(data.get()), 2u);

    {
      core::Process inner(core::PoolType{6});
      inner.construct(&module);
      inner.init(other.get());
      EXPECT_EQ(core::current_process_data(), other.get());
      inner.init(nullptr);  // rebinding drops the earlier reference
      EXPECT_EQ(count_of(other.get()), 1u);
      EXPECT_EQ(core::current_process_data(), nullptr);
    }
    // The end of the inner context makes the outer one current again with its data intact.
    EXPECT_EQ(core::current_process_data(), data.get());
  }
  EXPECT_EQ(core::current_process(), nullptr);
  EXPECT_EQ(count_of(data.get()), 1u);
}

}  // namespace
