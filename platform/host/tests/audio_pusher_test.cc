/*
 * Runs push_audio on hand-built files against a recording component and compares the exact order
 * and content of the pushed buffers. Samples are ramps, so a wrong offset, length or order shows
 * as a mismatch. A refused push or a failed wait must come back as the result, with the file it
 * happened on. The paced test also follows the announcements and waits that go with each buffer.
 */
#include "platform/host/audio_pusher.h"

#include <gtest/gtest.h>

#include <numeric>
#include <utility>

#include "platform/host/tests/recording_component.h"

namespace {

using platform_host::InputFile;

using PushRecorder = platform_host_test::RecordingComponent;

// Every sample tells its position: ramp(4, 100) is 100, 101, 102, 103, which shares no value with
// ramp(10, 0).
std::vector<float> ramp(std::size_t n, float from) {
  std::vector<float> v(n);
  std::iota(v.begin(), v.end(), from);
  return v;
}

// The range is not checked, so at + n must not pass v.size(). For ramp(10, 0), at 8 and n 2 give
// {8, 9}.
std::vector<float> part(const std::vector<float>& v, std::size_t at, std::size_t n) {
  return {v.begin() + static_cast<std::ptrdiff_t>(at), v.begin() + static_cast<std::ptrdiff_t>(at + n)};
}

TEST(AudioPusher, ChunkDurationInSamples) {
  EXPECT_EQ(platform_host::chunk_samples(16000, 100), 1600u);
  EXPECT_EQ(platform_host::chunk_samples(16000, 25), 400u);
  EXPECT_EQ(platform_host::chunk_samples(16000, 1), 16u);
  // 500 samples a second for 1 ms is half a sample, which would truncate to 0.
  EXPECT_EQ(platform_host::chunk_samples(500, 1), 1u);  // never an empty buffer
}

TEST(AudioPusher, FilesTakeTurnsChunkByChunk) {
  const std::vector<InputFile> files{{"a", ramp(10, 0), 1001}, {"b", ramp(4, 100), 1002},
                                     {"c", {}, 1003}};
  PushRecorder recorder;
  ASSERT_EQ(platform_host::push_audio(recorder, files, 4, false, nullptr), 0);
  // b is used up in the first round, so the second and third chunks of a follow each other. The
  // last one holds just the 2 samples left, without padding, and the empty c is not pushed.
  const std::vector<std::pair<int, std::vector<float>>> expected{
      {1001, part(files[0].samples, 0, 4)},
      {1002, files[1].samples},
      {1001, part(files[0].samples, 4, 4)},
      {1001, part(files[0].samples, 8, 2)}};
  EXPECT_EQ(recorder.pushes, expected);
}

TEST(AudioPusher, FileTaskPushesEachWholeFileOnce) {
  const std::vector<InputFile> files{{"a", ramp(10, 0), 1}, {"b", ramp(3, 50), 2}};
  PushRecorder recorder;
  ASSERT_EQ(platform_host::push_audio(recorder, files, 4, true, nullptr), 0);
  const std::vector<std::pair<int, std::vector<float>>> expected{{1, files[0].samples},
                                                                 {2, files[1].samples}};
  EXPECT_EQ(recorder.pushes, expected);
}

TEST(AudioPusher, StopsAtTheFirstRefusalAndNamesTheFile) {
  const std::vector<InputFile> files{{"a", ramp(8, 0), 1}, {"b", ramp(8, 0), 2}};
  PushRecorder recorder;
  recorder.refuse_task = 2;
  const InputFile* failed = nullptr;
  EXPECT_EQ(platform_host::push_audio(recorder, files, 4, false, &failed), 8);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->path, "b");
  // The first chunk of a and the refused one of b; the second half of a is not sent.
  EXPECT_EQ(recorder.pushes.size(), 2u);
}

// Paced: each buffer is announced with its file's samples in once it is,
// then waited for; a failed wait stops the pushing and names the file.
TEST(AudioPusher, PacedPushesAreAnnouncedAndWaitedFor) {
  const std::vector<InputFile> files{{"a", ramp(10, 0), 1001}, {"b", ramp(4, 100), 1002}};
  PushRecorder recorder;
  std::vector<std::pair<int, std::size_t>> announced;
  int refuse_wait = -1;
  const platform_host::PushPacing pacing{
      [&](int task, std::size_t pushed) { announced.emplace_back(task, pushed); },
      [&](int task) { return task == refuse_wait ? 7 : recorder.wait_task(task); }};
  ASSERT_EQ(platform_host::push_audio(recorder, files, 4, false, nullptr, &pacing), 0);
  using Marks = std::vector<std::pair<int, std::size_t>>;
  // The marks are running totals per file, not buffer sizes: a goes 4, 8, 10.
  EXPECT_EQ(announced, (Marks{{1001, 4}, {1002, 4}, {1001, 8}, {1001, 10}}));
  // One wait per buffer, in push order; the second number rises across both tasks, not per task.
  EXPECT_EQ(recorder.waits, (Marks{{1001, 1}, {1002, 2}, {1001, 3}, {1001, 4}}));

  PushRecorder refused;
  refuse_wait = 1002;
  const platform_host::PushPacing failing{[](int, std::size_t) {}, [&](int task) { return task == 1002 ? 7 : 0; }};
  const InputFile* failed = nullptr;
  // The push for b is accepted and its wait gives 7, which ends the run before the second chunk of
  // a.
  EXPECT_EQ(platform_host::push_audio(refused, files, 4, false, &failed, &failing), 7);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->path, "b");
  EXPECT_EQ(refused.pushes.size(), 2u);
}

}  // namespace
