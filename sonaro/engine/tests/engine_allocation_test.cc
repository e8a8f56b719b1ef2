// How often a push of a stream allocates, through the queue engine (the
// component's path) with the committed number model: the committed test
// WAVs one after another as one stream whose utterance never ends, pushed in
// 0.1 s buffers. A push that hands no result to the client must cost the
// same late in the stream as early on: nothing may copy or rebuild what
// grows with the utterance. Counts are of every thread, bounded, not exact.
// So are the words of results the decoder, the processors and the recogniser
// go over: a partial result revises the last few words of the one before.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sonaro/core/kept_audio.h"
#include "sonaro/core/log.h"
#include "sonaro/core/word_visits.h"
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
  std::uint64_t word_visits = 0;
  bool reported = false;  // the client received results during the push
};

// Mean `cost` of the pushes in [from, to) that did (`reported`) or did not
// hand the client results; `count` gets how many there were.
double mean_of(const std::vector<push_cost_t>& pushes, size_t from, size_t to, bool reported, int& count,
               std::uint64_t push_cost_t::*cost) {
  double sum = 0.0;
  count = 0;
  for (size_t i = from; i < to && i < pushes.size(); ++i) {
    if (pushes[i].reported != reported) continue;
    sum += static_cast<double>(pushes[i].*cost);
    ++count;
  }
  return count ? sum / count : 0.0;
}

struct stream_costs_t {
  std::vector<push_cost_t> pushes;  // one per 0.1 s
  size_t words_before_end = 0;      // of the last result before the end
};

// A stream of `seconds` through the bundled model, each 0.1 s push waited
// for and its allocations counted.
stream_costs_t stream_push_costs(int seconds) {
  constexpr size_t kChunk = sonaro::testing::kNumbersRate / 10;
  stream_costs_t costs;
  const std::vector<float> audio = sonaro::testing::numbers_stream_audio(seconds);
  EXPECT_EQ(audio.size(), size_t(seconds) * sonaro::testing::kNumbersRate) << "test WAVs missing";
  sonaro::log_t::instance().level = 0;
  auto client = std::make_shared<partial_words_client_t>();
  auto engine = create_asr_engine(4);
  EXPECT_EQ(engine->initialize(sonaro::testing::kNumbersModelDir + "/numbers.zarc", 1, client), 0);
  int id = 0;
  request_t request;
  EXPECT_EQ(engine->create_stream_task(&id, request), 0);
  std::vector<float> chunk;
  for (size_t at = 0; at + kChunk <= audio.size(); at += kChunk) {
    chunk.assign(audio.begin() + static_cast<std::ptrdiff_t>(at),
                 audio.begin() + static_cast<std::ptrdiff_t>(at + kChunk));
    const int notes = client->notes.load();
    const std::uint64_t before = sonaro::testing::allocation_count();
    const std::uint64_t visits = sonaro::word_visits();
    EXPECT_EQ(engine->push_buffer(id, chunk), 0);
    EXPECT_EQ(engine->wait_task(id), 0);
    costs.pushes.push_back({sonaro::testing::allocation_count() - before, sonaro::word_visits() - visits,
                            client->notes.load() != notes});
  }
  costs.words_before_end = client->words.load();
  EXPECT_EQ(engine->end_stream(id, false), 0);
  engine->release();
  return costs;
}

// Seconds 1-3 against 17-20 of a 20 s utterance: by then the hypothesis
// holds ten times the words, which a copy or a rebuild of it would show,
// whether in a push that reports nothing or in one that hands the client a
// partial result (it carries the whole hypothesis, but only the words that
// changed may cost storage, or be gone over).
TEST(EngineAllocations, PushesCostTheSameLateInALongUtterance) {
  const stream_costs_t costs = stream_push_costs(20);
  ASSERT_EQ(costs.pushes.size(), 200u);
  EXPECT_GE(costs.words_before_end, 30u) << "the stream should build a long hypothesis";
  const struct {
    const char* name;
    std::uint64_t push_cost_t::*cost;
    double factor;
  } kinds[] = {
      {"allocations", &push_cost_t::allocations, 1.05},
      // A few words change a push, and which is chance: a looser factor.
      {"words of results gone over", &push_cost_t::word_visits, 1.5},
  };
  for (const auto& kind : kinds) {
    double early_sum = 0.0;
    for (const bool reported : {false, true}) {
      SCOPED_TRACE(std::string(kind.name) + (reported ? ", pushes with a partial result" : ", pushes without a result"));
      int early_count = 0, late_count = 0;
      const double early = mean_of(costs.pushes, 10, 30, reported, early_count, kind.cost);
      const double late = mean_of(costs.pushes, 170, 200, reported, late_count, kind.cost);
      ASSERT_GE(early_count, 5);
      ASSERT_GE(late_count, 5);
      EXPECT_LE(late, early * kind.factor + 3.0) << "early " << early << " late " << late;
      if (kind.cost == &push_cost_t::allocations) {
        EXPECT_GT(early, 0.0) << "allocations are not being counted";
      }
      early_sum += early;
    }
    EXPECT_GT(early_sum, 0.0) << kind.name << " are not being counted";
  }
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
