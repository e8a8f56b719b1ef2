// The heap a long utterance holds, through the queue engine (the
// component's path) with the committed number model: the committed test
// WAVs one after another as one stream whose utterance never ends, pushed in
// 0.1 s buffers, each waited for. Past the first minute the search works in
// the last few seconds only: what it keeps of the frames before must not
// grow with every token it ever held.

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "sonaro/core/log.h"
#include "sonaro/core/tests/heap_in_use.h"
#include "sonaro/engine/create_asr_engine.h"
#include "sonaro/engine/tests/numbers_stream_audio.h"

namespace sonaro_sdk {
namespace {

class final_counter_t : public client_notifier_t {
 public:
  void notify(int, int code, std::vector<asr_result_t>&) override {
    if (code == 0) ++finals;
  }
  std::atomic<int> finals{0};
};

struct heap_marks_t {
  std::size_t at_minute = 0;  // bytes in use after the first minute
  std::size_t at_end = 0;     // after the last buffer, before the end
  int finals = 0;             // before the end
};

heap_marks_t utterance_heap(const std::string& archive, int seconds) {
  constexpr std::size_t kChunk = sonaro::testing::kNumbersRate / 10;
  const std::size_t minute = std::size_t{60} * sonaro::testing::kNumbersRate;
  const std::vector<float> audio = sonaro::testing::numbers_stream_audio(seconds);
  EXPECT_EQ(audio.size(), std::size_t(seconds) * sonaro::testing::kNumbersRate) << "test WAVs missing";
  sonaro::log_t::instance().level = 0;
  auto client = std::make_shared<final_counter_t>();
  auto engine = create_asr_engine(4);
  EXPECT_EQ(engine->initialize(archive, 1, client), 0);
  int id = 0;
  request_t request;
  EXPECT_EQ(engine->create_stream_task(&id, request), 0);
  heap_marks_t marks;
  std::vector<float> chunk;
  for (std::size_t at = 0; at + kChunk <= audio.size(); at += kChunk) {
    chunk.assign(audio.begin() + static_cast<std::ptrdiff_t>(at),
                 audio.begin() + static_cast<std::ptrdiff_t>(at + kChunk));
    EXPECT_EQ(engine->push_buffer(id, chunk), 0);
    EXPECT_EQ(engine->wait_task(id), 0);
    if (at + kChunk == minute) marks.at_minute = sonaro::testing::heap_bytes_in_use();
  }
  marks.at_end = sonaro::testing::heap_bytes_in_use();
  marks.finals = client->finals.load();
  EXPECT_EQ(engine->end_stream(id, false), 0);
  engine->release();
  return marks;
}

// While a frame of the trace kept every token that survived it, the heap
// grew some 36 KB per second of audio; with one token kept below the search,
// 18-20 KB; with the confidence's posteriors given back there too, about
// 12 KB: the record, its score row and the pointers to it.
TEST(EngineUtteranceMemory, ALongUtteranceKeepsOnePathBelowTheSearch) {
#if defined(__SANITIZE_THREAD__)
  // A heap figure, no race to find: five minutes of audio under the thread
  // checker would only cost its run time.
  GTEST_SKIP() << "measured in the other builds";
#endif
  constexpr int kSeconds = 300;
  const heap_marks_t marks = utterance_heap(sonaro::testing::kNumbersModelDir + "/numbers.zarc", kSeconds);
  ASSERT_EQ(marks.finals, 0) << "the stream should stay one utterance";
  ASSERT_GT(marks.at_minute, 0u);
  const double kb_per_s =
      (static_cast<double>(marks.at_end) - static_cast<double>(marks.at_minute)) / 1024.0 / (kSeconds - 60);
  EXPECT_LT(kb_per_s, 15.0) << "heap growth per audio second after the first minute";
}

}  // namespace
}  // namespace sonaro_sdk
