// A network whose reset cannot allocate its layers' state gives the engine
// its emergency reserve back before the failure leaves, and works once
// memory is there again.
#include <gtest/gtest.h>

#include <new>

#include "sonaro/core/memory_reserve.h"
#include "sonaro/core/tests/allocation_failure/allocation_failure.h"
#include "sonaro/nn/nn_layer_ids.h"
#include "sonaro/nn/tests/nn_test_support.h"

namespace sonaro {
namespace {

TEST(NetworkReset, AFailedAllocationReleasesTheEngineReserve) {
  for (int level : nn_test::runnable_levels()) {
    // A splice of 64 values over 9 frames: its reset allocates a history.
    auto splice = nn_test::layer_for(
        level, LAYER_CTX_LINEAR, {{"act", "none"}, {"isize", "64"}, {"size", "0"}, {"ctx_size", "9"}, {"stride", "1"}});
    auto net = nn_test::network(level, {splice});
    memory_reserve_t::instance().allocate();
    ASSERT_TRUE(memory_reserve_t::instance().held());
    testing::fail_allocation(1);
    EXPECT_THROW(net->reset(), std::bad_alloc) << "level " << level;
    testing::fail_allocation(0);
    EXPECT_FALSE(memory_reserve_t::instance().held()) << "level " << level;
    memory_reserve_t::instance().allocate();
    net->reset();
    EXPECT_TRUE(memory_reserve_t::instance().held());
  }
}

}  // namespace
}  // namespace sonaro
