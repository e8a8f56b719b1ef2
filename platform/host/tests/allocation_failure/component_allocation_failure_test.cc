// Every allocation of initialising a recognition component with its bundled
// model made to fail in turn (a sample: every stride-th point), in both
// generations: initialize answers 0 (the failure was absorbed) or 10 (out of
// memory), never another status, a crash or std::terminate; it leaves no
// memory behind, and the next initialize works.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "platform/host/component_host.h"
#include "platform/host/host_callbacks.h"
#include "sonaro/core/tests/allocation_failure/allocation_failure.h"

namespace platform_host {
namespace {

using sonaro::testing::allocations_asked;
using sonaro::testing::fail_allocation;
using sonaro::testing::failed_allocations;
using sonaro::testing::heap_bytes_in_use;

struct Generation {
  const char* library;
  const char* model;
  std::uint64_t stride;  // a prime: the sample does not fall into step with repeated work
};

class ComponentAllocationFailure : public ::testing::TestWithParam<Generation> {};

// Heap kept by a failed initialize and its retry beyond what two plain ones
// keep: the walk tells a leak of the failure apart from what the component
// holds on to across re-initialisation.
constexpr std::size_t kLeakSlack = 4096;

TEST_P(ComponentAllocationFailure, EachPointOfInitializeAnswersTenAndTheNextInitializeWorks) {
  const Generation& g = GetParam();
  const std::string model = g.model;  // made here: its allocation is not initialize's
  std::ostringstream results;
  JsonLinesNotifier notifier(results);
  {
    ComponentHost host(g.library);
    atl::CComPtr<sorvik1::IRecognitionComponent> component = host.create_component();
    ASSERT_EQ(component->initialize(model, 1, &notifier), 0);  // caches filled once
    const auto heap_after = [&] {
      results.str(std::string());
      return heap_bytes_in_use();
    };
    std::size_t plain_pair = 0;
    for (int pair = 0; pair < 4; ++pair) {
      const std::size_t before = heap_after();
      ASSERT_EQ(component->initialize(model, 1, &notifier), 0);
      ASSERT_EQ(component->initialize(model, 1, &notifier), 0);
      const std::size_t after = heap_after();
      plain_pair = std::max(plain_pair, after > before ? after - before : 0);
    }
    const std::uint64_t start = allocations_asked();
    ASSERT_EQ(component->initialize(model, 1, &notifier), 0);
    const std::uint64_t points = allocations_asked() - start;
    std::printf("%llu allocation points, every %llu-th made to fail\n", static_cast<unsigned long long>(points),
                static_cast<unsigned long long>(g.stride));
    int faults = 0;
    int refusals = 0;
    for (std::uint64_t nth = 1; nth <= points && faults < 10; nth += g.stride) {
      const std::size_t before = heap_after();
      const std::uint64_t failed = failed_allocations();
      ::testing::internal::CaptureStderr();
      fail_allocation(nth);
      const std::int32_t status = component->initialize(model, 1, &notifier);
      fail_allocation(0);
      ::testing::internal::GetCapturedStderr();
      const bool injected = failed_allocations() != failed;
      const std::int32_t retry = component->initialize(model, 1, &notifier);
      const std::size_t after = heap_after();
      const std::size_t kept = after > before ? after - before : 0;
      const bool documented = status == 0 || (injected && status == 10);
      const bool sound = documented && retry == 0 && kept <= plain_pair + kLeakSlack;
      EXPECT_TRUE(sound) << "point " << nth << ": status " << status << ", retry " << retry << ", heap kept " << kept
                         << " bytes (two plain initialize keep " << plain_pair << ")";
      if (!sound) ++faults;
      if (status == 10) ++refusals;
    }
    EXPECT_GT(refusals, 0);
    component.reset();
  }
}

INSTANTIATE_TEST_SUITE_P(BothGenerations, ComponentAllocationFailure,
                         ::testing::Values(Generation{SORVIK1_LIBRARY_PATH, CURRENT_MODEL, 2003},
                                           Generation{SORVIK0_LIBRARY_PATH, LEGACY_MODEL, 1009}),
                         [](const auto& info) { return info.index == 0 ? "Current" : "Legacy"; });

}  // namespace
}  // namespace platform_host
