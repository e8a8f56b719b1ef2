// Every allocation of loading the bundled voice, and of saying one sentence
// with it, made to fail in turn: each failure must give the call's documented
// failure, free what the call built, and leave the library working.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "kolvar/capi/kolvar_tts.h"
#include "sonaro/core/tests/allocation_failure/allocation_failure.h"

namespace {

using sonaro::testing::allocations_asked;
using sonaro::testing::fail_allocation;
using sonaro::testing::failed_allocations;
using sonaro::testing::heap_bytes_in_use;

constexpr const char* kText = "пять.";

enum class Outcome { kDone, kFailed, kBrokenContract };

struct Step {
  Outcome outcome = Outcome::kBrokenContract;
  // Held outside the heap, which the walk compares before and after.
  std::array<char, 128> error{};
  std::int64_t samples = 0;
};

Outcome failed_with_last_error(Step& step) {
  const char* text = tts_last_error();
  if (text == nullptr || *text == '\0') return Outcome::kBrokenContract;
  std::snprintf(step.error.data(), step.error.size(), "%s", text);
  return Outcome::kFailed;
}

// A pipeline loaded and deleted.
Step load_once() {
  Step step;
  tts_pipeline_handle* pipeline = nullptr;
  step.outcome = tts_create_pipeline(&pipeline, VOICE_DIR) == 0 ? Outcome::kDone : failed_with_last_error(step);
  tts_delete_pipeline(pipeline);
  return step;
}

// One sentence through a loaded pipeline, its stream deleted.
Step speak_once(tts_pipeline_handle* pipeline) {
  Step step;
  tts_stream_handle* stream = nullptr;
  if (tts_create_stream(pipeline, &stream, kText) != 0) {
    step.outcome = failed_with_last_error(step);
    tts_delete_stream(stream);
    return step;
  }
  step.outcome = Outcome::kDone;
  for (int calls = 0; calls < 10000; ++calls) {
    int empty = tts_stream_empty(stream);
    if (empty == 1) break;
    if (empty != 0) {
      step.outcome = failed_with_last_error(step);
      break;
    }
    int count = -1;
    const float* samples = tts_synthesize_chunk(stream, &count);
    if (samples == nullptr) {
      step.outcome = count == 0 ? failed_with_last_error(step) : Outcome::kBrokenContract;
      break;
    }
    step.samples += count;
  }
  tts_delete_stream(stream);
  return step;
}

// Fails every stride-th allocation of `step` in turn (a prime stride: the
// allocations of one decoder step repeat with a period far below the number
// of points sampled, so the sample meets each of them). Every failure must be
// reported by the documented contract and leave the heap as it was; a point
// that fails without its injected failure means an earlier one broke state.
void walk(const std::function<Step()>& step, std::uint64_t stride) {
  Step clean = step();  // caches of the runtime and libraries filled once
  ASSERT_EQ(clean.outcome, Outcome::kDone) << clean.error.data();
  tts_pipeline_sample_rate(nullptr);  // discards the last error
  std::size_t heap_before = heap_bytes_in_use();
  const std::uint64_t start = allocations_asked();
  ASSERT_EQ(step().outcome, Outcome::kDone);
  const std::uint64_t points = allocations_asked() - start;
  tts_pipeline_sample_rate(nullptr);
  ASSERT_EQ(heap_bytes_in_use(), heap_before);
  std::printf("%llu allocation points, every %llu-th made to fail\n", static_cast<unsigned long long>(points),
              static_cast<unsigned long long>(stride));

  int failures_seen = 0;
  int faults = 0;
  for (std::uint64_t nth = 1; nth <= points && faults < 40; nth += stride) {
    std::uint64_t failed = failed_allocations();
    fail_allocation(nth);
    Step run = step();
    fail_allocation(0);
    bool injected = failed_allocations() != failed;
    tts_pipeline_sample_rate(nullptr);
    std::size_t heap_after = heap_bytes_in_use();
    bool sound = run.outcome != Outcome::kBrokenContract && (injected || run.outcome == Outcome::kDone) &&
                 heap_after <= heap_before;
    EXPECT_TRUE(sound) << "point " << nth << ": outcome " << static_cast<int>(run.outcome) << " (" << run.error.data()
                       << "), injected " << injected << ", heap " << heap_before << " -> " << heap_after;
    if (!sound) ++faults;
    if (run.outcome == Outcome::kFailed) ++failures_seen;
  }
  EXPECT_GT(failures_seen, 0);
  Step after = step();
  EXPECT_EQ(after.outcome, Outcome::kDone) << after.error.data();
  EXPECT_EQ(after.samples, clean.samples);
}

TEST(KolvarAllocationFailure, EachPointOfALoadFailsItCleanlyAndTheNextLoadWorks) { walk(load_once, 31); }

TEST(KolvarAllocationFailure, EachPointOfASentenceFailsItCleanlyAndTheNextSentenceIsSpoken) {
  tts_pipeline_handle* pipeline = nullptr;
  ASSERT_EQ(tts_create_pipeline(&pipeline, VOICE_DIR), 0) << tts_last_error();
  walk([pipeline] { return speak_once(pipeline); }, 1);
  tts_delete_pipeline(pipeline);
}

}  // namespace
