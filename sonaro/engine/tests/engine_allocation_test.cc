// How often a push of a stream allocates, through the queue engine (the
// component's path) with the committed number model: the committed test
// WAVs one after another as one stream whose utterance never ends, pushed in
// 0.1 s buffers. A push that hands no result to the client must cost the
// same late in the stream as early on: nothing may copy or rebuild what
// grows with the utterance. Counts are of every thread, bounded, not exact.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sonaro/core/kept_audio.h"
#include "sonaro/core/log.h"
#include "sonaro/core/tests/allocation_counter.h"
#include "sonaro/engine/create_asr_engine.h"
#include "sonaro/engine/tests/numbers_stream_audio.h"

namespace sonaro_sdk {
namespace {

class partial_words_client_t : public client_notifier_t {
 public:
  void notify(int, int, std::vector<asr_result_t>& results) override {
    ++notes;
    for (const auto& r : results) {
      if (!r.hypotheses.empty()) words = r.hypotheses.front().words.size();
    }
  }
  std::atomic<int> notes{0};
  std::atomic<size_t> words{0};
};

struct push_cost_t {
  std::uint64_t allocations = 0;
  bool reported = false;  // the client received results during the push
};

double mean_quiet(const std::vector<push_cost_t>& pushes, size_t from, size_t to, int& count) {
  double sum = 0.0;
  count = 0;
  for (size_t i = from; i < to && i < pushes.size(); ++i) {
    if (pushes[i].reported) continue;
    sum += static_cast<double>(pushes[i].allocations);
    ++count;
  }
  return count ? sum / count : 0.0;
}

TEST(EngineAllocations, QuietPushesCostTheSameLateInALongUtterance) {
  constexpr int kSeconds = 20;
  constexpr size_t kChunk = sonaro::testing::kNumbersRate / 10;
  const std::vector<float> audio = sonaro::testing::numbers_stream_audio(kSeconds);
  ASSERT_EQ(audio.size(), size_t{kSeconds} * sonaro::testing::kNumbersRate) << "test WAVs missing";
  sonaro::log_t::instance().level = 0;
  auto client = std::make_shared<partial_words_client_t>();
  auto engine = create_asr_engine(4);
  ASSERT_EQ(engine->initialize(sonaro::testing::kNumbersModelDir + "/numbers.zarc", 1, client), 0);
  int id = 0;
  request_t request;
  ASSERT_EQ(engine->create_stream_task(&id, request), 0);
  std::vector<push_cost_t> pushes;
  std::vector<float> chunk;
  for (size_t at = 0; at + kChunk <= audio.size(); at += kChunk) {
    chunk.assign(audio.begin() + static_cast<std::ptrdiff_t>(at),
                 audio.begin() + static_cast<std::ptrdiff_t>(at + kChunk));
    const int notes = client->notes.load();
    const std::uint64_t before = sonaro::testing::allocation_count();
    ASSERT_EQ(engine->push_buffer(id, chunk), 0);
    ASSERT_EQ(engine->wait_task(id), 0);
    pushes.push_back({sonaro::testing::allocation_count() - before, client->notes.load() != notes});
  }
  const size_t words_before_end = client->words.load();
  ASSERT_EQ(engine->end_stream(id, false), 0);
  engine->release();

  // Seconds 1-3 against 17-20: by then the hypothesis holds ten times the
  // words, which a copy or a rebuild per push would show.
  int early_count = 0, late_count = 0;
  const double early = mean_quiet(pushes, 10, 30, early_count);
  const double late = mean_quiet(pushes, 170, 200, late_count);
  ASSERT_GE(early_count, 5);
  ASSERT_GE(late_count, 5);
  EXPECT_GE(words_before_end, 30u) << "the stream should build a long hypothesis";
  EXPECT_LE(late, early * 1.05 + 3.0) << "early " << early << " late " << late;
  EXPECT_GT(early, 0.0) << "allocations are not being counted";
}

// A platform that pushes each recording whole: the engine's copy of it must
// land in storage its worker kept from the task before, not in a fresh block
// of the pushing thread every task.
// Large allocations on the pushing thread while each of `tasks` stream tasks
// gets `audio` in one push, one task after another on one worker.
std::vector<std::uint64_t> large_allocations_of_whole_pushes(const std::vector<float>& audio, int tasks) {
  sonaro::log_t::instance().level = 0;
  auto client = std::make_shared<partial_words_client_t>();
  auto engine = create_asr_engine(4);
  std::vector<std::uint64_t> large;
  EXPECT_EQ(engine->initialize(sonaro::testing::kNumbersModelDir + "/numbers.zarc", 1, client), 0);
  for (int task = 0; task < tasks; ++task) {
    int id = 0;
    request_t request;
    EXPECT_EQ(engine->create_stream_task(&id, request), 0);
    EXPECT_EQ(engine->wait_task(id), 0);
    // The copy is made before push_buffer returns, on this thread; the
    // pool's recognition meanwhile is not counted.
    const std::uint64_t before = sonaro::testing::large_allocation_count_of_this_thread();
    EXPECT_EQ(engine->push_buffer(id, audio), 0);
    large.push_back(sonaro::testing::large_allocation_count_of_this_thread() - before);
    EXPECT_EQ(engine->end_stream(id, false), 0);
  }
  engine->release();
  return large;
}

TEST(EngineAllocations, AWholeRecordingPushedTaskAfterTaskReusesTheWorkersCopy) {
  const std::vector<float> audio = sonaro::testing::numbers_stream_audio(4);
  ASSERT_EQ(audio.size(), size_t{4} * sonaro::testing::kNumbersRate) << "test WAVs missing";
  ASSERT_GE(audio.size() * sizeof(float), sonaro::testing::kLargeAllocationBytes);
  const std::vector<std::uint64_t> large = large_allocations_of_whole_pushes(audio, 3);
  EXPECT_EQ(large, (std::vector<std::uint64_t>{1, 0, 0})) << "the first task's copy is the one block to make";
}

// The storage kept for the next push is bounded: a long recording's copy is
// given back, so every push of one takes a fresh block.
TEST(EngineAllocations, ALongRecordingsCopyIsNotKept) {
  const std::vector<float> audio = sonaro::testing::numbers_stream_audio(17);
  ASSERT_EQ(audio.size(), size_t{17} * sonaro::testing::kNumbersRate) << "test WAVs missing";
  ASSERT_GT(audio.size(), sonaro::kKeptAudioSamples);
  const std::vector<std::uint64_t> large = large_allocations_of_whole_pushes(audio, 2);
  EXPECT_EQ(large, (std::vector<std::uint64_t>{1, 1}));
}

}  // namespace
}  // namespace sonaro_sdk
